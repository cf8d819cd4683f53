// The built bundles, loaded through JUCE's VST3 and LV2 hosting as a DAW loads
// them: every test of the table runs on both formats.
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

#include <cfloat>

#include <cmath>
#include <map>
#include <optional>

using namespace druvina::hote;

namespace
{
// What differs between the formats as a host sees them.
struct Format
{
    // Used by the instantiation at the bottom as each test's name suffix, so it must stay a valid
    // gtest name.
    const char* nom;
    // Path of the built bundle, taken from the build's DRUVINA_VST3 or DRUVINA_LV2 definition.
    juce::File bundle;
    // The category decrire must report; the tool's info command is also expected to print it.
    const char* categorie;
    const char* version; // JUCE's LV2 hosting leaves the version empty
    bool monoAccepte;    // LV2: the ports are fixed at two channels
    bool textesDuPlugin; // LV2 carries no value texts: the host writes the numbers itself
    bool vueHoteFidele;  // LV2: a value restored to its default may not reach the host's view
};

// One row per format the suite runs on, and the LV2 row exists only when the build defines
// DRUVINA_LV2. Fields follow Format's order: name, bundle, category, version, then the three
// flags.
const Format formats[] = {
    { "VST3", juce::File (DRUVINA_VST3), "Fx|Dynamics", "1.0.0", true, true, true },
#ifdef DRUVINA_LV2 // the Windows build has no LV2 bundle
    { "LV2", juce::File (DRUVINA_LV2), "Dynamics Plugin", "", false, false, false },
#endif
};

// Parameterised fixture: each TEST_P below runs once for every row of formats.
class Bundle : public ::testing::TestWithParam<Format>
{
protected:
    // A reference into the test's parameter, which lives for the whole test.
    const juce::File& bundle = GetParam().bundle;

    // Loads a fresh instance at 48 kHz with 512-sample blocks. It uses EXPECT rather than ASSERT
    // because gtest's fatal assertions only compile in functions returning void, so each caller
    // repeats the null check with ASSERT_NE before using the instance.
    std::unique_ptr<juce::AudioPluginInstance> charger()
    {
        juce::String erreur;
        auto instance = chargerBundle (bundle, 48000.0, 512, erreur);
        EXPECT_NE (instance, nullptr) << erreur;
        return instance;
    }
};

// Normalised values of every parameter except the wrapper's bypass, in the host's order. Comparing
// two of these vectors compares the seven settings.
std::vector<float> valeursNormalisees (juce::AudioPluginInstance& instance)
{
    std::vector<float> v;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            v.push_back (p->getValue());
    return v;
}

// Sets one parameter from its text through reglerParametre and reports the error text it fills in
// on failure.
void regler (juce::AudioPluginInstance& instance, const char* id, const char* valeur)
{
    juce::String erreur;
    ASSERT_TRUE (reglerParametre (instance, id, valeur, erreur)) << erreur;
}

// Moves all seven parameters away from the defaults that ParametresEtLeursTextes checks. It then
// pumps the message loop so their notifications are delivered before the caller reads state. The
// -7.3 output is the value the state tests look for.
void reglagesNonParDefaut (juce::AudioPluginInstance& instance)
{
    regler (instance, "attaque", "37");
    regler (instance, "sustain", "-64");
    regler (instance, "vitesse", "12");
    regler (instance, "focus", "High");
    regler (instance, "sortie", "-7.3");
    regler (instance, "mix", "41");
    regler (instance, "clip", "1");
    pomperMessages (delaiNotificationsMs);
}

// The plug-in's own block with the given XML, as the host would hand it back.
juce::MemoryBlock blocEtat (const juce::String& xml, int longueur)
{
    // Layout: a 32-bit header word, a 32-bit text length, the UTF-8 text, then a zero byte. The
    // length comes from the caller and not from xml, so a test can announce a size that does not
    // match the text.
    juce::MemoryOutputStream flux;
    flux.writeInt (0x21324356);
    flux.writeInt (longueur);
    flux << xml;
    // Terminates the text, since JUCE's String stream operator writes the bytes without a
    // terminator.
    flux.writeByte (0);
    return flux.getMemoryBlock();
}

// A parameter's value as the plug-in's own state block holds it; NaN when absent.
double valeurDansBloc (const juce::MemoryBlock& bloc, const char* id)
{
    // getXmlFromBinary returns null for an unreadable block, which falls through to NaN, and so
    // does an id that no PARAM child matches. EXPECT_NEAR against NaN always fails.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (bloc.getData(), (int) bloc.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value");
    return std::nan ("");
}

// Counts only the notifications whose details flag a latency change; parameter notifications are
// ignored.
struct CompteurLatence : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++changements;
    }
    int changements = 0;
};
} // namespace

TEST_P (Bundle, IdentiteEtBus)
{
    juce::String erreur;
    // decrire reads the description without creating an instance; the checks after charger need a
    // live one.
    const auto d = decrire (bundle, erreur);
    EXPECT_EQ (d.name, "Druvina");
    EXPECT_EQ (d.manufacturerName, "Bremoni");
    EXPECT_EQ (d.version, GetParam().version);
    EXPECT_EQ (d.category, GetParam().categorie);
    EXPECT_FALSE (d.isInstrument);

    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Druvina");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    // ASSERT, because the getBus calls below index bus 0 in each direction.
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Entree");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Sortie");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    using CS = juce::AudioChannelSet;
    // Each tuple holds the input layout, the output layout and whether the plug-in must accept
    // them. Stereo to stereo is always accepted and mono to mono only where monoAccepte; a
    // mono-to-stereo change and 5.1 are never accepted.
    for (auto [entree, sortie, accepte] :
         { std::tuple { CS::mono(), CS::mono(), GetParam().monoAccepte }, std::tuple { CS::stereo(), CS::stereo(), true },
           std::tuple { CS::mono(), CS::stereo(), false }, std::tuple { CS::create5point1(), CS::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (entree);
        l.outputBuses.add (sortie);
        EXPECT_EQ (instance->checkBusesLayoutSupported (l), accepte) << entree.getDescription() << " -> " << sortie.getDescription();
    }
}

TEST_P (Bundle, ParametresEtLeursTextes)
{
    auto instance = charger();
    ASSERT_NE (instance, nullptr);

    // The two arrays pair up by index: a parameter's ID and the name the host shows for it.
    const char* ids[] = { "attaque", "sustain", "vitesse", "focus", "sortie", "mix", "clip" };
    const char* noms[] = { "Attack", "Sustain", "Speed", "Focus", "Output", "Mix", "Clip" };
    std::vector<juce::AudioProcessorParameter*> liste;
    for (auto* p : instance->getParameters())
        if (p != instance->getBypassParameter())
            liste.push_back (p);
    // ASSERT, since the loops below index liste up to 6.
    ASSERT_EQ (liste.size(), 7u);
    // The host finds each parameter by the number the wrapper derives from its ID
    // (VST3) or by its port's symbol (LV2), in layout order.
    for (size_t i = 0; i < 7; ++i)
    {
        // idDe gives the ID as this host derives it.
        EXPECT_EQ (idDe (*liste[i]), ids[i]);
        ASSERT_NE (trouverParametre (*instance, ids[i]), nullptr) << ids[i];
        // 40 is the maximum length passed to getName, which is more than any of these names needs.
        EXPECT_EQ (trouverParametre (*instance, ids[i])->getName (40), noms[i]);
    }
    // Reorders by ID so that liste[i] matches ids[i] even if the check above failed; the defaults
    // loop relies on this pairing.
    for (size_t i = 0; i < 7; ++i)
        liste[i] = trouverParametre (*instance, ids[i]); // from here on, in layout order

    struct Cas
    {
        const char* id;
        // The value in 0..1 as the host passes it, which the parameter maps through its range.
        float normalise;
        const char* texte;
    };
    // The plug-in's own texts through VST3; through LV2 the host's: the value in the
    // parameter's units, and the choices' labels from the manifest's scale points.
    const bool propres = GetParam().textesDuPlugin;
    // Worked values: attaque spans -100..100, so 0.625 gives 0.625×200−100 = +25 and 0.25 gives
    // −50. sortie spans −18..18 dB, so 18.1/36 gives +0.1, which LV2's float arithmetic prints as
    // 0.100002.
    const Cas cas[] = {
        { "attaque", 0.625f, propres ? "+25" : "25" },
        { "attaque", 0.5f, "0" },
        { "attaque", 0.25f, "-50" },
        { "attaque", 1.0f, propres ? "+100" : "100" },
        { "sortie", 0.5f, propres ? "0.0" : "0" },
        { "sortie", 18.1f / 36.0f, propres ? "+0.1" : "0.100002" },
        { "sortie", 17.9f / 36.0f, "-0.1" },
        { "sortie", 1.0f, propres ? "+18.0" : "18" },
        { "vitesse", 1.0f, "100" },
        { "mix", 1.0f, "100" },
        { "focus", 0.5f, "Low" },
        { "focus", 1.0f, "High" },
        { "clip", 0.0f, "Off" },
        { "clip", 1.0f, "On" },
    };
    // 64 is the maximum text length requested.
    for (const auto& c : cas)
        EXPECT_EQ (trouverParametre (*instance, c.id)->getText (c.normalise, 64), c.texte) << c.id << " at " << c.normalise;

    // Through LV2 the units are not reported, so both labels are empty.
    EXPECT_EQ (trouverParametre (*instance, "attaque")->getLabel(), propres ? "%" : "");
    EXPECT_EQ (trouverParametre (*instance, "sortie")->getLabel(), propres ? "dB" : "");

    // Defaults as the host reads them, and the ranges' ends in the parameters' units.
    const char* defauts[] = { "0", "0", "50", "Full", propres ? "0.0" : "0", "100", "Off" };
    // Both arrays follow ids order. defauts holds the text of a fresh instance's current value,
    // that is its default; minimums holds the text at normalised 0, the low end of each range,
    // which for focus and clip is the first choice.
    const char* minimums[] = { "-100", "-100", "0", "Full", propres ? "-18.0" : "-18", "0", "Off" };
    for (size_t i = 0; i < 7; ++i)
    {
        // liste is in ids order here thanks to the reordering above.
        EXPECT_EQ (liste[i]->getText (liste[i]->getValue(), 64), defauts[i]) << ids[i];
        EXPECT_EQ (liste[i]->getText (0.0f, 64), minimums[i]) << ids[i];
    }
    // Three choices, so the normalised values 0, 0.5 and 1 pick Full, Low and High, as the table
    // above shows.
    EXPECT_EQ (trouverParametre (*instance, "focus")->getNumSteps(), 3);
}

TEST_P (Bundle, LatenceAnnonceeAuHote)
{
    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    // Registered before the first preparer, so the notifications of both rate changes are counted.
    CompteurLatence compteur;
    instance->addListener (&compteur);

    // The change reaches the host asynchronously, as in a DAW: wait for it, within bounds.
    const auto latenceAttendue = [&] (int attendue) {
        // A 3000 ms ceiling with 10 ms pumps. The lambda returns whatever latency it reads at the
        // end, so on timeout the EXPECT prints the actual value instead of waiting forever.
        const auto fin = juce::Time::getMillisecondCounter() + 3000;
        while (instance->getLatencySamples() != attendue && juce::Time::getMillisecondCounter() < fin)
            pomperMessages (10);
        return instance->getLatencySamples();
    };

    ASSERT_TRUE (preparer (*instance, 44100.0, 512, 2));
    // At 44.1 kHz the reported latency is 66 samples; at 48 kHz it is 72.
    EXPECT_EQ (latenceAttendue (66), 66);
    ASSERT_TRUE (preparer (*instance, 48000.0, 512, 2));
    EXPECT_EQ (latenceAttendue (72), 72);
    // Lets any late notification of the rate change arrive before the count is taken, so the
    // comparison below measures only what the same-rate preparation adds.
    pomperMessages (500);
    const int apres48k = compteur.changements;
    // Only one or more notifications is required; the number sent per change is not checked.
    EXPECT_GE (apres48k, 1);

    // Preparing again at the same rate tells the host nothing new.
    instance->releaseResources();
    // A different block size at the same rate must keep the latency at 72 and send no latency
    // notification.
    ASSERT_TRUE (preparer (*instance, 48000.0, 256, 2));
    pomperMessages (500);
    EXPECT_EQ (instance->getLatencySamples(), 72);
    EXPECT_EQ (compteur.changements, apres48k);

    // Removed before compteur goes out of scope at the end of the test.
    instance->removeListener (&compteur);
}

TEST_P (Bundle, ReglagesNeutresEtBypassRetardentSansToucher)
{
    auto instance = charger();
    ASSERT_NE (instance, nullptr);

    // One second of stereo at 48 kHz.
    juce::AudioBuffer<float> entree (2, 48000);
    // A fixed seed, so every run feeds the same noise, drawn uniformly in −0.5..0.5.
    juce::Random hasard (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < entree.getNumSamples(); ++i)
            entree.setSample (c, i, (hasard.nextFloat() * 2.0f - 1.0f) * 0.5f);

    // The first pass processes the neutral defaults normally and the second does the same with
    // bypass on. Both must give exactly the delayed input.
    for (bool contourne : { false, true })
    {
        // 480-sample blocks split the 48000 samples into 100 whole blocks.
        ASSERT_TRUE (preparer (*instance, 48000.0, 480, 2));
        const int latence = instance->getLatencySamples();
        ASSERT_EQ (latence, 72);
        // A copy, because rendre processes in place and entree remains the reference for both
        // passes.
        auto sortie = entree;
        rendre (*instance, sortie, 480, contourne);

        for (int c = 0; c < 2; ++c)
        {
            // The first 72 output samples come before the input reaches the output, and they must
            // be exact zeros.
            for (int i = 0; i < latence; ++i)
                ASSERT_EQ (sortie.getSample (c, i), 0.0f) << "bypass " << contourne;
            // Exact equality with no tolerance: at neutral settings and under bypass the samples
            // must pass through unchanged, only shifted by the latency.
            for (int i = latence; i < sortie.getNumSamples(); ++i)
                ASSERT_EQ (sortie.getSample (c, i), entree.getSample (c, i - latence)) << "bypass " << contourne << " at " << i;
        }
        // Released before the next pass prepares the instance again.
        instance->releaseResources();
    }
}

TEST_P (Bundle, EtatRestaureParLHote)
{
    auto source = charger();
    ASSERT_NE (source, nullptr);
    reglagesNonParDefaut (*source);
    // lireEtat gives the state as the host stores it; etatPluginDepuisHote takes out the block the
    // plug-in itself wrote inside it.
    const auto etat = lireEtat (*source);

    const auto blocPlugin = etatPluginDepuisHote (etat);
    // More than the eight header bytes plus the terminator, so some text is present.
    ASSERT_GT (blocPlugin.getSize(), 9u);
    // The block begins with the four characters VC2!.
    EXPECT_EQ (std::memcmp (blocPlugin.getData(), "VC2!", 4), 0);
    // reglagesNonParDefaut set -7.3; the tolerance covers float storage of the value.
    EXPECT_NEAR (valeurDansBloc (blocPlugin, "sortie"), -7.3, 1e-6);

    auto cible = charger();
    ASSERT_NE (cible, nullptr);
    // A second, untouched instance, as when a project is reopened.
    appliquerEtat (*cible, etat);
    pomperMessages (delaiNotificationsMs);
    // Byte-for-byte equality: restoring the state and saving it again gives back the same plug-in
    // block.
    EXPECT_EQ (etatPluginDepuisHote (lireEtat (*cible)), blocPlugin);
    EXPECT_EQ (valeursNormalisees (*cible), valeursNormalisees (*source));
    // The restored output shows the same text on both formats, because a negative value has no
    // plus sign that could differ.
    EXPECT_EQ (trouverParametre (*cible, "sortie")->getText (trouverParametre (*cible, "sortie")->getValue(), 64), "-7.3");
}

TEST_P (Bundle, EtatsIllisiblesNeChangentRien)
{
    // A well-formed state that sets attaque to 5, used as the base of several cases.
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DRUVINA><PARAM id=\"attaque\" value=\"5\"/></DRUVINA>";
    struct Cas
    {
        const char* nom;
        juce::MemoryBlock bloc;
    };
    // Each block is unreadable in its own way, and none may change the settings or the saved
    // block. The cases are: a header claiming 16 bytes of text with nothing after it; a header
    // that announces no text although text follows; text whose exact length of 14 bytes is correct
    // but which is not XML; well-formed XML with another root; and text cut inside the PARAM
    // element while announcing 1 MiB.
    const Cas cas[] = {
        { "eight bytes", juce::MemoryBlock ("VC2!\x10\0\0\0", 8) },
        { "wrong magic",
          [&] {
              auto b = blocEtat (xml, xml.getNumBytesAsUTF8());
              // Alters one byte of the header word and leaves the length and text intact.
              static_cast<char*> (b.getData())[1] = 'X';
              return b;
          }() },
        { "length 0", blocEtat (xml, 0) },
        { "not XML", blocEtat ("pas du XML <<<", 14) },
        { "other root", blocEtat (xml.replace ("DRUVINA", "AUTRE"), xml.getNumBytesAsUTF8()) },
        { "length past the end, unparsable", blocEtat (xml.upToFirstOccurrenceOf ("value", false, false), 1 << 20) },
    };

    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    reglagesNonParDefaut (*instance);
    // The reference for both checks: after each case, the saved block and the values must still
    // match these.
    const auto blocAvant = etatPluginDepuisHote (lireEtat (*instance));
    const auto avant = valeursNormalisees (*instance);

    for (const auto& c : cas)
    {
        // Wraps the plug-in block in the host's envelope, so it reaches the plug-in by the same
        // path as a project's state.
        const auto etat = etatHoteDepuisPlugin (*instance, c.bloc);
        appliquerEtat (*instance, etat);
        pomperMessages (delaiNotificationsMs);
        EXPECT_EQ (etatPluginDepuisHote (lireEtat (*instance)), blocAvant) << c.nom;
        EXPECT_EQ (valeursNormalisees (*instance), avant) << c.nom;
    }

    // The same route takes a good block: the test above would pass on a host that ignores every state.
    const auto bon = etatHoteDepuisPlugin (*instance, blocEtat (xml.replace ("DRUVINA", "druvina"), xml.getNumBytesAsUTF8()));
    // This state's root is in lower case; the next test's upper-case roots are read as well.
    appliquerEtat (*instance, bon);
    pomperMessages (delaiNotificationsMs);
    const auto blocApres = etatPluginDepuisHote (lireEtat (*instance));
    // Exact equality: the value is stored as it was written.
    EXPECT_EQ (valeurDansBloc (blocApres, "attaque"), 5.0);
    EXPECT_EQ (valeurDansBloc (blocApres, "mix"), 100.0); // absent from the block: back to its default
    // Through LV2 a value restored to its default may not appear in the host's view, so this check
    // runs only where vueHoteFidele is set.
    if (GetParam().vueHoteFidele)
    {
        auto* attaque = trouverParametre (*instance, "attaque");
        // The plug-in's own text marks a positive attack with a plus sign.
        EXPECT_EQ (attaque->getText (attaque->getValue(), 64), "+5");
        auto* mix = trouverParametre (*instance, "mix");
        EXPECT_EQ (mix->getText (mix->getValue(), 64), "100");
    }
}

// Hostile shapes of our own XML, as a project could hold them: each is refused
// (nothing changes) or read as our format, so that only the seven values reach the
// plug-in and what it saves next is our format again, saved at once.
TEST_P (Bundle, EtatsHostilesRefusesOuNettoyes)
{
    using Valeurs = std::map<juce::String, double>;
    // attendu maps IDs to the values the next save must hold, and only the IDs listed are checked.
    struct Cas
    {
        const char* nom;
        juce::String xml;
        std::optional<Valeurs> attendu;
    }; // no values: refused
    // Builds a state whose root carries the given attribute text and holds the given children.
    const auto etat = [] (const juce::String& racine, const juce::String& enfants) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DRUVINA" + racine + ">" + enfants + "</DRUVINA>";
    };
    std::string attributs; // juce::String grows by copying: 40,000 appends would take a minute
    for (int k = 0; k < 40000; ++k)
        attributs += " a" + std::to_string (k) + "=\"x\"";
    // The expected values show two rules. An ID missing from the state, including one under a tag
    // other than PARAM or given only as base64:value, returns to its default (attaque 0, sortie 0,
    // mix 100). A PARAM whose value is NaN leaves that parameter as it was before the load, which
    // is −7.3 for sortie.
    const Cas cas[] = {
        { "base64: attribute of size -1 on the root", etat (" base64:a=\"-1.\"", "<PARAM id=\"attaque\" value=\"5\"/>"),
          Valeurs { { "attaque", 5 }, { "mix", 100 }, { "sortie", 0 } } },
        { "base64: attribute announcing 1 GB on a PARAM", etat ("", "<PARAM id=\"attaque\" value=\"5\" base64:a=\"1000000000.\"/>"),
          Valeurs { { "attaque", 5 } } },
        { "base64:value", etat ("", "<PARAM id=\"attaque\" base64:value=\"4.AAAAAB\"/><PARAM id=\"mix\" value=\"20\"/>"),
          Valeurs { { "attaque", 0 }, { "mix", 20 } } },
        { "NaN under other tags",
          etat ("", "<P id=\"attaque\" value=\"nan\"/><X id=\"sortie\" value=\"nan\"/><PARAM id=\"mix\" value=\"20\"/>"),
          Valeurs { { "attaque", 0 }, { "sortie", 0 }, { "mix", 20 } } },
        { "NaN in a PARAM keeps the current value", etat ("", "<PARAM id=\"sortie\" value=\"nan\"/><PARAM id=\"attaque\" value=\"9\"/>"),
          Valeurs { { "sortie", -7.3 }, { "attaque", 9 } } },
        { "40,000 extra attributes on the root", etat (attributs, "<PARAM id=\"mix\" value=\"20\"/>"), Valeurs { { "mix", 20 } } },
        { "children and attributes inside a PARAM",
          etat ("", "<PARAM id=\"attaque\" value=\"5\" note=\"x\"><PARAM id=\"mix\" value=\"1\"/><Q base64:q=\"-1.\"/></PARAM>"),
          Valeurs { { "attaque", 5 }, { "mix", 100 } } },
        { "a DOCTYPE with an entity", "<!DOCTYPE d [<!ENTITY e \"5\">]>" + etat ("", "<PARAM id=\"attaque\" value=\"&e;\"/>"), {} },
        { "an unknown entity", etat ("", "<PARAM id=\"attaque\" value=\"&cinq;\"/>"), {} },
    };

    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    reglagesNonParDefaut (*instance);
    // Holds the non-default settings that every case starts from.
    const auto blocAvant = etatPluginDepuisHote (lireEtat (*instance));
    ASSERT_NEAR (valeurDansBloc (blocAvant, "sortie"), -7.3, 1e-6);

    for (const auto& c : cas)
    {
        // Restores the non-default state before each case. This keeps the expected values
        // independent of earlier cases and makes "keeps the current value" mean −7.3.
        appliquerEtat (*instance, etatHoteDepuisPlugin (*instance, blocAvant));
        // The forged text goes in with its true UTF-8 length, so only the XML itself is hostile.
        appliquerEtat (*instance, etatHoteDepuisPlugin (*instance, blocEtat (c.xml, (int) c.xml.getNumBytesAsUTF8())));
        pomperMessages (delaiNotificationsMs);

        // The timing covers only the save, the step that attributes kept from the load would slow
        // down.
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto apres = etatPluginDepuisHote (lireEtat (*instance));
        // A save that kept the attributes took 10 s at 40,000 of them.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 5000.0) << c.nom;

        // No expected values means the state is refused, so the saved block must be exactly the
        // one from before the case.
        if (! c.attendu)
        {
            EXPECT_EQ (apres, blocAvant) << c.nom;
            continue;
        }
        for (const auto& [id, valeur] : *c.attendu)
            EXPECT_NEAR (valeurDansBloc (apres, id.toRawUTF8()), valeur, 1e-6) << c.nom << ": " << id;

        // Our format again: the root bare, seven PARAM children with an id and a value each.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (apres.getData(), (int) apres.getSize());
        // The save is parsed again to check its shape and not just its values.
        ASSERT_NE (xml, nullptr) << c.nom;
        // The root carries no attributes, so none of the 40,000 survive.
        EXPECT_EQ (xml->getNumAttributes(), 0) << c.nom;
        // Exactly the seven parameters: nested or extra elements from the load are gone.
        EXPECT_EQ (xml->getNumChildElements(), 7) << c.nom;
        for (auto* enfant : xml->getChildIterator())
        {
            EXPECT_EQ (enfant->getTagName(), "PARAM") << c.nom;
            // Only id and value remain; attributes such as note or base64:a are dropped.
            EXPECT_EQ (enfant->getNumAttributes(), 2) << c.nom;
            EXPECT_EQ (enfant->getNumChildElements(), 0) << c.nom;
            // A NaN from the load never reaches the saved block.
            EXPECT_TRUE (std::isfinite (enfant->getDoubleAttribute ("value"))) << c.nom;
        }
        // A size bound: nothing bulky from the hostile input is carried into the save.
        EXPECT_LT (apres.getSize(), 1024u) << c.nom;
    }
}

TEST_P (Bundle, OutilCodesDeSortieEtRendu)
{
    // createTempFile gives an unused name, which is turned into a directory holding this test's
    // files.
    const auto dossier = juce::File::createTempFile ("druvina-hote");
    ASSERT_TRUE (dossier.createDirectory());
    const auto entree = dossier.getChildFile ("boucle.wav");
    const auto sortie = dossier.getChildFile ("sortie.wav");
    juce::String erreur;
    // One second of the drum loop at 48 kHz, the input of the render cases.
    ASSERT_TRUE (ecrireWav (entree, boucleBatterie (48000.0, 1.0), 48000.0, erreur)) << erreur;
    const juce::String b = bundle.getFullPathName();

    struct Cas
    {
        juce::StringArray arguments;
        int code;
        const char* dans;
    };
    // Each case gives the tool's arguments, the expected exit code and a text the output must
    // contain. An absent bundle keeps the bundle's own extension, because substring (1) drops the
    // dot that getFileExtension returns. An unknown ID or an unknown focus label is a usage error,
    // while the tool's own executable given as input exists but is not a WAV, which is a file
    // error.
    const Cas cas[] = {
        { { "--bundle", b, "info" }, sortieOk, GetParam().categorie },
        { { "--bundle", dossier.getChildFile ("absent." + bundle.getFileExtension().substring (1)).getFullPathName(), "info" },
          sortieFichier,
          "no bundle" },
        { { "--bundle", b, "render", entree.getFullPathName(), sortie.getFullPathName(), "--set", "attaque=60" }, sortieOk, "rendered" },
        { { "--bundle", b, "render", entree.getFullPathName(), sortie.getFullPathName(), "--set", "inconnu=3" },
          sortieUsage,
          "unknown parameter" },
        { { "--bundle", b, "render", entree.getFullPathName(), sortie.getFullPathName(), "--set", "focus=Moyen" },
          sortieUsage,
          "not understood" },
        { { "--bundle", b, "render", dossier.getChildFile ("absent.wav").getFullPathName(), sortie.getFullPathName() },
          sortieFichier,
          "no file" },
        { { "--bundle", b, "render", DRUVINA_HOST, sortie.getFullPathName() }, sortieFichier, "not a readable WAV" },
        { { "--bundle", b, "frobnicate" }, sortieUsage, "unknown command" },
    };

    for (const auto& c : cas)
    {
        // lancerHote runs the tool with these arguments and returns its exit code and output text.
        const auto r = lancerHote (c.arguments);
        EXPECT_EQ (r.code, c.code) << c.arguments.joinIntoString (" ") << "\n" << r.texte;
        EXPECT_TRUE (r.texte.contains (c.dans)) << c.arguments.joinIntoString (" ") << "\n" << r.texte;
    }

    // sortie.wav comes from the attaque=60 case, so the failing renders after it must have left
    // that file readable.
    juce::AudioBuffer<float> rendu;
    double frequence = 0.0;
    ASSERT_TRUE (lireWav (sortie, rendu, frequence, erreur)) << erreur;
    // The same length and rate as the one-second input.
    EXPECT_EQ (rendu.getNumSamples(), 48000);
    EXPECT_EQ (frequence, 48000.0);
    dossier.deleteRecursively();
}

// render --delta writes what the plug-in changes alone: digital silence at
// neutral settings; at Attack +100, added to the input delayed by the
// latency, the normal output again (to float rounding).
TEST_P (Bundle, OutilRendLaDifference)
{
    const auto dossier = juce::File::createTempFile ("druvina-delta");
    ASSERT_TRUE (dossier.createDirectory());
    const auto entree = dossier.getChildFile ("boucle.wav");
    juce::String erreur;
    ASSERT_TRUE (ecrireWav (entree, boucleBatterie (48000.0, 1.0), 48000.0, erreur)) << erreur;
    const juce::String b = bundle.getFullPathName();

    // Renders the loop into the file nom with the extra options, checks the exit code and returns
    // the audio read back.
    const auto rendre = [&] (const char* nom, juce::StringArray options) {
        const auto fichier = dossier.getChildFile (nom);
        juce::StringArray arguments { "--bundle", b, "render", entree.getFullPathName(), fichier.getFullPathName() };
        arguments.addArray (options);
        const auto r = lancerHote (arguments);
        EXPECT_EQ (r.code, sortieOk) << r.texte;
        juce::AudioBuffer<float> audio;
        double frequence = 0.0;
        juce::String e;
        EXPECT_TRUE (lireWav (fichier, audio, frequence, e)) << e;
        return audio;
    };
    // The defaults with --delta, which must be all zeros.
    const auto neutre = rendre ("neutre.wav", { "--delta" });
    // Attack at +100 is the setting whose delta is checked, and y is its normal output.
    const auto y = rendre ("normal.wav", { "--set", "attaque=100" });
    const auto d = rendre ("delta.wav", { "--set", "attaque=100", "--delta" });
    juce::AudioBuffer<float> x;
    double frequence = 0.0;
    ASSERT_TRUE (lireWav (entree, x, frequence, erreur)) << erreur;
    ASSERT_EQ (neutre.getNumSamples(), x.getNumSamples());
    ASSERT_EQ (d.getNumSamples(), x.getNumSamples());

    // The latency reported at 48 kHz in LatenceAnnonceeAuHote; the dry signal is shifted by it.
    constexpr int latence = 72;
    int nonNuls = 0;
    double ecartMax = 0.0, energie = 0.0;
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = 0; i < x.getNumSamples(); ++i)
        {
            // Counted over every channel and sample, so a single non-zero sample fails the test.
            nonNuls += neutre.getSample (c, i) != 0.0f;
            // Before the latency has passed, the delayed dry signal is silence.
            const float seche = i >= latence ? x.getSample (c, i - latence) : 0.0f;
            // Two float epsilons relative to the larger magnitude, to allow for float rounding.
            // For example, when y is 0.5 the tolerance is about 1.2e-7.
            const double tolerance = 2.0 * FLT_EPSILON * std::max (std::abs (y.getSample (c, i)), std::abs (seche));
            // The error minus its tolerance: ecartMax stays at or below 0 only when every sample
            // is within tolerance.
            ecartMax = std::max (ecartMax, std::abs ((double) (d.getSample (c, i) + seche) - y.getSample (c, i)) - tolerance);
            // The delta's energy. Being above 0.1 shows that Attack +100 changes the signal, so a
            // silent delta cannot satisfy the equality above.
            energie += (double) d.getSample (c, i) * d.getSample (c, i);
        }
    EXPECT_EQ (nonNuls, 0);
    EXPECT_LE (ecartMax, 0.0);
    EXPECT_GT (energie, 0.1);
    dossier.deleteRecursively();
}

// Names each instance after Format::nom, giving for example Formats/Bundle.IdentiteEtBus/VST3.
INSTANTIATE_TEST_SUITE_P (Formats, Bundle, ::testing::ValuesIn (formats),
                          [] (const ::testing::TestParamInfo<Format>& cas) { return std::string (cas.param.nom); });
