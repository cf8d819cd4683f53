#include "Essai.h"

#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using bremoni::meneur::Meneur;
using bremoni::reseau::Membre;
using namespace essai;

namespace
{
constexpr int delaiConnexionMs = 4000; // covers one 2 s pause between rounds of attempts
constexpr int delaiMessageMs = 1000;   // a message due within 250-300 ms
constexpr int silenceMs = 700;         // how long a message that must not come is waited for

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sansBornesDeTemps = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sansBornesDeTemps = true;
#else
constexpr bool sansBornesDeTemps = false;
#endif
#else
constexpr bool sansBornesDeTemps = false;
#endif

struct LienProcesseur : ::testing::Test
{
    Meneur meneur;
    std::unique_ptr<DruvinaProcessor> processeur;

    void TearDown() override { processeur.reset(); }

    void ecouter (int decalage = 0) { ASSERT_TRUE (meneur.ecouter (Membre::portDeBase() + decalage)); }

    void brancher (int decalage = 0)
    {
        ecouter (decalage);
        processeur = std::make_unique<DruvinaProcessor>();
        processeur->demarrerLien();
        ASSERT_TRUE (attendreQue ([this] { return recus (meneur, "bonjour").size() == 1; }, delaiConnexionMs));
    }

    juce::RangedAudioParameter& parametre (const char* id) { return *processeur->parametres().getParameter (id); }
    float brut (const char* id) { return parametre (id).convertFrom0to1 (parametre (id).getValue()); }

    size_t combien (const juce::String& type) { return recus (meneur, type).size(); }
};
} // namespace

TEST_F (LienProcesseur, BonjourPuisMemeIdentiteApresReconnexion)
{
    brancher();
    EXPECT_TRUE (processeur->membre().estRelie());

    const auto journal = meneur.journal();
    const auto bonjour = journal.front().message;
    EXPECT_EQ (nomsDesMembres (bonjour),
               juce::StringArray ({ "type", "id", "plugin", "role", "version", "piste", "logiciel", "parametres" }));
    EXPECT_EQ (bonjour["plugin"].toString(), "Druvina");
    EXPECT_EQ (bonjour["role"].toString(), "plugin");
    EXPECT_EQ (bonjour["version"].toString(), "1.0.0");
    EXPECT_EQ (bonjour["piste"].toString(), "");
    EXPECT_EQ (bonjour["logiciel"].toString(), juce::PluginHostType().getHostDescription());
    const auto id = bonjour["id"].toString();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));

    const auto* liste = bonjour["parametres"].getArray();
    ASSERT_NE (liste, nullptr);
    ASSERT_EQ (liste->size(), 7);
    EXPECT_EQ ((*liste)[0]["id"].toString(), "attaque");
    EXPECT_EQ ((*liste)[6]["id"].toString(), "clip");

    // The leader drops the connection: the link mark goes, and the member is back at once.
    const auto fiches = meneur.fiches();
    ASSERT_EQ (fiches.size(), 1u);
    EXPECT_EQ (fiches[0].id, id);
    meneur.fermerConnexions();
    EXPECT_TRUE (attendreQue ([this] { return ! processeur->membre().estRelie(); }, delaiMessageMs));
    // Well under the 2 s pause: the member tries again on its next 250 ms cycle. Under a
    // sanitizer on a busy machine an attempt can outlast its 250 ms and wait out the pause.
    ASSERT_TRUE (attendreQue ([this] { return combien ("bonjour") == 2; }, sansBornesDeTemps ? delaiConnexionMs : 1500));
    const auto apres = meneur.journal();
    EXPECT_EQ (bremoni::reseau::typeDe (apres[journal.size()].message), "bonjour"); // first frame of the new connection
    EXPECT_EQ (apres[journal.size()].message["id"].toString(), id);
    EXPECT_TRUE (processeur->membre().estRelie());
}

TEST_F (LienProcesseur, LeaderSurLeTroisiemePort)
{
    brancher (2);
    EXPECT_TRUE (processeur->membre().estRelie());
}

TEST_F (LienProcesseur, UnParametresParChangementEtParRestauration)
{
    brancher();
    EXPECT_EQ (combien ("parametres"), 0u);

    parametre ("attaque").setValueNotifyingHost (0.9f);
    ASSERT_TRUE (attendreQue ([this] { return combien ("parametres") == 1; }, delaiMessageMs));
    pomper (silenceMs);
    ASSERT_EQ (combien ("parametres"), 1u);
    EXPECT_NEAR ((double) recus (meneur, "parametres")[0]["parametres"][0]["brut"], 80.0, 1e-4);

    juce::MemoryBlock etat;
    processeur->getStateInformation (etat);
    parametre ("attaque").setValueNotifyingHost (0.1f);
    ASSERT_TRUE (attendreQue ([this] { return combien ("parametres") == 2; }, delaiMessageMs));

    processeur->setStateInformation (etat.getData(), (int) etat.getSize());
    ASSERT_TRUE (attendreQue ([this] { return combien ("parametres") == 3; }, delaiMessageMs));
    pomper (silenceMs);
    EXPECT_EQ (combien ("parametres"), 3u);
    EXPECT_NEAR ((double) recus (meneur, "parametres")[2]["parametres"][0]["brut"], 80.0, 1e-4);
    EXPECT_EQ (meneur.fiches()[0].parametres[0]["texte"].toString(), "+80 %");
}

TEST_F (LienProcesseur, PisteAvantConnexionPuisUneSeuleFois)
{
    processeur = std::make_unique<DruvinaProcessor>();
    processeur->demarrerLien();
    juce::AudioProcessor::TrackProperties proprietes;
    proprietes.name = juce::CharPointer_UTF8 ("Caisse claire \xc3\xa9");
    processeur->updateTrackProperties (proprietes);

    ecouter();
    ASSERT_TRUE (attendreQue ([this] { return combien ("bonjour") == 1; }, delaiConnexionMs));
    EXPECT_EQ (recus (meneur, "bonjour")[0]["piste"].toString(), proprietes.name);
    EXPECT_EQ (combien ("piste"), 0u);

    proprietes.name = "Kick";
    processeur->updateTrackProperties (proprietes);
    processeur->updateTrackProperties (proprietes);
    ASSERT_TRUE (attendreQue ([this] { return combien ("piste") == 1; }, delaiMessageMs));
    pomper (silenceMs);
    EXPECT_EQ (combien ("piste"), 1u);
    EXPECT_EQ (meneur.fiches()[0].piste, "Kick");
    EXPECT_EQ (processeur->membre().lirePiste(), "Kick");
}

// Each case is followed by a marker setting on "vitesse"; once the marker has
// been applied, the case (sent before it on the same connection) has been too.
TEST_F (LienProcesseur, Regler)
{
    brancher();

    // Every setting from the link is one host gesture.
    struct Gestes : juce::AudioProcessorListener
    {
        int debuts = 0, fins = 0, changements = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changements; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++debuts; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++fins; }
    } gestes;
    processeur->addListener (&gestes);

    const struct
    {
        const char* json;
        const char* id;
        float attendu; // raw value of id afterwards
    } cas[] = {
        { R"({"type":"regler","parametre":"attaque","brut":25})", "attaque", 25.0f },
        { R"({"type":"regler","parametre":"attaque","valeur":0.75})", "attaque", 50.0f },
        { R"({"type":"regler","parametre":"attaque","valeur":0.75,"brut":-40})", "attaque", -40.0f },
        { R"({"type":"regler","parametre":"attaque"})", "attaque", -100.0f },
        { R"({"type":"regler","parametre":"mix","brut":-500})", "mix", 0.0f },
        { R"({"type":"regler","parametre":"mix","valeur":1.5})", "mix", 100.0f },
        { R"({"type":"regler","parametre":"sortie","brut":"-3.24"})", "sortie", -3.2f },
        { R"({"type":"regler","parametre":"clip","valeur":true})", "clip", 1.0f },
        // Ignored: nothing changes.
        { R"({"type":"regler","parametre":"inconnu","brut":10})", "mix", 100.0f },
        { R"({"type":"regler","parametre":"Mix","brut":10})", "mix", 100.0f },
        { R"({"type":"Regler","parametre":"mix","brut":10})", "mix", 100.0f },
        { R"({"type":"regler ","parametre":"mix","brut":10})", "mix", 100.0f },
        { R"({"type":"regler","parametre":"mix","brut":"nan"})", "mix", 100.0f },
        { R"({"type":"regler","parametre":"mix","valeur":"-inf"})", "mix", 100.0f },
        { R"({"type":"bienvenue"})", "mix", 100.0f },
    };

    int repere = 1;
    for (const auto& c : cas)
    {
        meneur.diffuser (juce::JSON::parse (c.json));
        ASSERT_TRUE (meneur.regler ({}, "vitesse", repere, true));
        ASSERT_TRUE (attendreQue ([&] { return brut ("vitesse") == (float) repere; }, delaiMessageMs)) << c.json;
        EXPECT_NEAR (brut (c.id), c.attendu, 1e-4) << c.json;
        ++repere;
    }

    processeur->removeListener (&gestes);
    const int reglagesAppliques = 8 + (repere - 1); // the eight cases that set something, and the markers
    EXPECT_EQ (gestes.debuts, reglagesAppliques);
    EXPECT_EQ (gestes.fins, reglagesAppliques);
}

// The leader's settings are decoded on the link's thread, and the message thread
// gets them in one call with the latest value of each parameter: a burst of a
// thousand "regler" sent while the message thread is busy costs it a few changes,
// not a thousand, and leaves the last values.
TEST_F (LienProcesseur, UneRafaleDeReglagesArriveEnUnAppel)
{
    brancher();
    struct Changements : juce::AudioProcessorListener
    {
        std::atomic<int> gestes { 0 };
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestes; }
    } changements;
    processeur->addListener (&changements);

    constexpr int n = 500;
    for (int i = 1; i <= n; ++i)
    {
        ASSERT_TRUE (meneur.regler ({}, "attaque", (double) i / n, false));
        ASSERT_TRUE (meneur.regler ({}, "mix", (double) (n - i) / n, false));
    }
    juce::Thread::sleep (300); // the message thread is busy: the member reads on its own
    ASSERT_TRUE (
        attendreQue ([&] { return parametre ("attaque").getValue() == 1.0f && parametre ("mix").getValue() == 0.0f; }, delaiMessageMs));
    pomper (100);
    processeur->removeListener (&changements);
    EXPECT_LE (changements.gestes.load(), 20) << "of " << 2 * n << " settings";
    EXPECT_TRUE (processeur->membre().estRelie());
}

namespace
{
// Feeds the processor blocks of a periodic signal, one per call, keeping the phase.
struct Source
{
    DruvinaProcessor& processeur;
    std::function<float (int)> signal; // sample at index i
    int indice = 0;
    juce::AudioBuffer<float> tampon { 2, 480 };
    juce::MidiBuffer midi;

    void bloc()
    {
        for (int i = 0; i < tampon.getNumSamples(); ++i, ++indice)
            for (int c = 0; c < 2; ++c)
                tampon.setSample (c, i, signal (indice));
        processeur.processBlock (tampon, midi);
    }
};

constexpr int periode = 48; // 1 kHz at 48 kHz: a sample falls on each peak
float carre (int i) { return (i % periode) < periode / 2 ? 1.0f : -1.0f; }
float sinus (int i) { return (float) std::sin (juce::MathConstants<double>::twoPi * (i % periode) / periode); }
float silence (int) { return 0.0f; }
} // namespace

TEST_F (LienProcesseur, Mesures)
{
    brancher();
    processeur->prepareToPlay (48000.0, 480);
    Source source { *processeur, carre, 0, { 2, 480 }, {} };

    // A few reports: the first ones may hold the look-ahead's leading zeros.
    const auto mesuresApres = [&] (size_t n) {
        return attendreQue (
            [&] {
                source.bloc();
                return combien ("mesures") >= n;
            },
            4000);
    };
    ASSERT_TRUE (mesuresApres (3));
    auto m = recus (meneur, "mesures").back();
    EXPECT_EQ (nomsDesMembres (m), juce::StringArray ({ "type", "entree", "sortie", "crest" }));
    EXPECT_NEAR ((double) m["entree"], 0.0, 1e-3);
    EXPECT_NEAR ((double) m["sortie"], 0.0, 1e-3);
    EXPECT_NEAR ((double) m["crest"], 0.0, 0.02);

    source.signal = sinus;
    ASSERT_TRUE (mesuresApres (combien ("mesures") + 3));
    m = recus (meneur, "mesures").back();
    EXPECT_NEAR ((double) m["sortie"], 0.0, 1e-3);
    EXPECT_NEAR ((double) m["crest"], 3.0103, 0.02);

    // Silence playing: reports of silence for one second after the last sound, then none.
    source.signal = silence;
    const auto debutSilence = combien ("mesures");
    attendreQue (
        [&] {
            source.bloc();
            return false;
        },
        1400);
    const auto toutes = recus (meneur, "mesures");
    ASSERT_GT (toutes.size(), debutSilence);
    bool silenceVue = false;
    for (auto k = debutSilence; k < toutes.size(); ++k)
        silenceVue = silenceVue
            || ((double) toutes[k]["sortie"] == -150.0 && (double) toutes[k]["crest"] == 0.0 && (double) toutes[k]["entree"] == -150.0);
    EXPECT_TRUE (silenceVue);
    auto avant = combien ("mesures");
    attendreQue (
        [&] {
            source.bloc();
            return false;
        },
        silenceMs);
    EXPECT_EQ (combien ("mesures"), avant);

    // Host stopped right after sound: once the last blocks are reported, no block, no report.
    source.signal = sinus;
    ASSERT_TRUE (mesuresApres (combien ("mesures") + 1));
    pomper (350);
    avant = combien ("mesures");
    pomper (500);
    EXPECT_EQ (combien ("mesures"), avant);
}

// Levels heard before the link are not reported: the first report after linking
// covers the last cycle only.
TEST_F (LienProcesseur, LePremierReleveApresLeLienCouvreUnCycle)
{
    processeur = std::make_unique<DruvinaProcessor>();
    processeur->demarrerLien();
    processeur->prepareToPlay (48000.0, 480);
    Source source { *processeur, carre, 0, { 2, 480 }, {} };
    for (int i = 0; i < 10; ++i)
        source.bloc();
    EXPECT_GT (processeur->lireMesures().creteEntree, 0.0f);
    pomper (400);
    EXPECT_FALSE (processeur->membre().estRelie());

    ecouter();
    ASSERT_TRUE (attendreQue ([this] { return combien ("bonjour") == 1; }, delaiConnexionMs));
    source.signal = [] (int i) { return 0.25f * sinus (i); };
    ASSERT_TRUE (attendreQue (
        [&] {
            source.bloc();
            return combien ("mesures") >= 1;
        },
        4000));
    EXPECT_NEAR ((double) recus (meneur, "mesures")[0]["entree"], 20.0 * std::log10 (0.25), 0.05);
}

// Many instances in one process, as a large session holds them: each links and
// introduces itself, follows its own "regler", reports its own levels, comes back
// when the leader restarts, and the whole lot closes without waiting on anything.
TEST (LienNombreux, SoixanteQuatreInstances)
{
    constexpr int nb = 64;
    auto meneur = std::make_unique<Meneur>();
    ASSERT_TRUE (meneur->ecouter (Membre::portDeBase()));

    std::vector<std::unique_ptr<DruvinaProcessor>> processeurs;
    for (int i = 0; i < nb; ++i)
    {
        processeurs.push_back (std::make_unique<DruvinaProcessor>());
        processeurs.back()->demarrerLien();
    }

    const auto tousPresents = [&] (Meneur& m) {
        const auto fiches = m.fiches();
        std::set<juce::String> ids;
        for (const auto& f : fiches)
            ids.insert (f.id);
        for (const auto& p : processeurs)
            if (ids.count (p->membre().getIdentifiant()) == 0)
                return false;
        return true;
    };
    ASSERT_TRUE (attendreQue ([&] { return tousPresents (*meneur); }, delaiConnexionMs));

    // Each its own setting, by its own id.
    for (int i = 0; i < nb; ++i)
        ASSERT_TRUE (meneur->regler (processeurs[(size_t) i]->membre().getIdentifiant(), "mix", i, true));
    const auto mix = [&] (int i) {
        auto* p = processeurs[(size_t) i]->parametres().getParameter ("mix");
        return p->convertFrom0to1 (p->getValue());
    };
    EXPECT_TRUE (attendreQue (
        [&] {
            for (int i = 0; i < nb; ++i)
                if (mix (i) != (float) i)
                    return false;
            return true;
        },
        delaiMessageMs * 4));

    // Each its own level: instance i plays at 1 / (1 + i % 4).
    std::vector<Source> sources;
    sources.reserve (nb);
    for (int i = 0; i < nb; ++i)
    {
        processeurs[(size_t) i]->prepareToPlay (48000.0, 480);
        const float niveau = 1.0f / (float) (1 + i % 4);
        sources.push_back ({ *processeurs[(size_t) i], [niveau] (int k) { return niveau * carre (k); }, 0, { 2, 480 }, {} });
    }
    const auto niveauxVus = [&] {
        for (auto& s : sources)
            s.bloc();
        std::map<juce::String, double> entrees;
        for (const auto& f : meneur->fiches())
            if (f.autres.count ("mesures") != 0)
                entrees[f.id] = (double) f.autres.at ("mesures")["entree"];
        for (int i = 0; i < nb; ++i)
        {
            const auto e = entrees.find (processeurs[(size_t) i]->membre().getIdentifiant());
            if (e == entrees.end() || std::abs (e->second - 20.0 * std::log10 (1.0 / (1 + i % 4))) > 0.01)
                return false;
        }
        return true;
    };
    EXPECT_TRUE (attendreQue (niveauxVus, 4000));

    // The leader restarts on the same port: every instance is back.
    meneur.reset();
    pomper (100);
    for (const auto& p : processeurs)
        EXPECT_FALSE (p->membre().estRelie());
    meneur = std::make_unique<Meneur>();
    ASSERT_TRUE (meneur->ecouter (Membre::portDeBase()));
    ASSERT_TRUE (attendreQue ([&] { return tousPresents (*meneur); }, delaiConnexionMs));
    EXPECT_EQ (meneur->nbConnexionsOuvertes(), nb);

    // Nothing in the teardown waits for a time-out: a reader's poll or a thread's
    // join used to cost about 70 ms for each linked instance. Sanitized builds run
    // too slowly for the bound to mean anything.
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    processeurs.clear();
    if (! sansBornesDeTemps)
    {
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 2000.0);
    }
    EXPECT_TRUE (attendreQue ([&] { return meneur->nbConnexionsOuvertes() == 0; }, delaiMessageMs));
}
