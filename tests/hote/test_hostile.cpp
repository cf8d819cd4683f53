// Hostile and corrupted input from outside, met the way users meet it: a project's
// saved state handed to the built bundle by a host, and bad files given to the tool.
#include "Hote.h"
#include "LancerHote.h"
#include "tests/EtatsForges.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace druvina::hote;

namespace
{
// These tests load only the VST3 bundle in process; the LV2 bundle is reached through the tool.
const juce::File bundle { DRUVINA_VST3 };

// Unlike the bundle tests' helper, this includes the bypass parameter, so a state that switches
// bypass is caught too.
std::vector<float> valeurs (juce::AudioPluginInstance& instance)
{
    std::vector<float> v;
    for (auto* p : instance.getParameters())
        v.push_back (p->getValue());
    return v;
}

// Length of the identifier that closes the wrapper's state.
constexpr size_t tailleIdentifiant = 15; // "JUCEPrivateData"

// The component's state split as the wrapper writes it: our block, a zero, the
// private tree, the tree's size, the identifier.
struct EtatComposant
{
    // notreBloc is the plug-in's block and arbre is the private tree that lies between the zero
    // and the size.
    juce::MemoryBlock notreBloc, arbre;

    // Expects a state as the wrapper writes it. It reads the 8-byte little-endian tree size just
    // before the identifier and cuts both pieces using it. For example, a 100-byte block and a
    // 50-byte tree make 181 bytes: the size is read at 181 − 15 − 8 = 158, the tree starts at 158
    // − 50 = 108, and our block is 181 − 15 − 16 − 50 = 100 bytes.
    explicit EtatComposant (const juce::MemoryBlock& complet)
    {
        const auto* octets = static_cast<const char*> (complet.getData());
        const auto taille = complet.getSize();
        const auto tailleArbre = (size_t) juce::ByteOrder::littleEndianInt64 (octets + taille - tailleIdentifiant - 8);
        notreBloc.append (octets, taille - tailleIdentifiant - 16 - tailleArbre);
        arbre.append (octets + taille - tailleIdentifiant - 8 - tailleArbre, tailleArbre);
    }

    // Rebuilds the same layout from any block and tree. The size is written separately from the
    // tree, so a case can announce a size the tree does not have.
    juce::MemoryBlock avec (const juce::MemoryBlock& bloc, const juce::MemoryBlock& arbreDonne, juce::uint64 tailleAnnoncee) const
    {
        juce::MemoryOutputStream flux;
        flux << bloc;
        // The 8-byte zero between our block and the tree.
        flux.writeInt64 (0);
        flux << arbreDonne;
        // MemoryOutputStream writes it little-endian, matching the read in the constructor.
        flux.writeInt64 ((juce::int64) tailleAnnoncee);
        flux << "JUCEPrivateData";
        return flux.getMemoryBlock();
    }
};

// The same layout as a plug-in block, but with the text's true UTF-8 length.
juce::MemoryBlock blocXml (const juce::String& xml)
{
    juce::MemoryOutputStream flux;
    flux.writeInt (0x21324356);
    flux.writeInt ((int) xml.getNumBytesAsUTF8());
    flux << xml;
    flux.writeByte (0);
    return flux.getMemoryBlock();
}

// A WAV header (16-bit PCM) with the given channel count and data size, followed by
// reel bytes of samples.
juce::MemoryBlock wavForge (int nbCanaux, juce::uint32 tailleDonnees, size_t reel)
{
    // A 44-byte header: RIFF and its size, a 16-byte fmt chunk for 16-bit PCM, then the data
    // chunk's header.
    juce::MemoryOutputStream flux;
    flux << "RIFF";
    // The RIFF size counts the 36 header bytes after it plus the sample bytes actually written, so
    // only the data chunk's size can lie.
    flux.writeInt ((int) (36 + reel));
    flux << "WAVEfmt ";
    flux.writeInt (16);
    flux.writeShort (1);
    flux.writeShort ((short) nbCanaux);
    flux.writeInt (48000);
    flux.writeInt (48000 * 2 * nbCanaux);
    flux.writeShort ((short) (2 * nbCanaux));
    flux.writeShort (16);
    flux << "data";
    // The announced data size, which may exceed the reel bytes that follow.
    flux.writeInt ((int) tailleDonnees);
    // reel zero bytes, that is silence.
    juce::MemoryBlock echantillons (reel, true);
    flux << echantillons;
    return flux.getMemoryBlock();
}
} // namespace

// Each of these, from a saved project, once crashed or exhausted the host.
TEST (EtatHostile, UnEtatCorrompuNeChangeRienEtNeCouteRien)
{
    juce::String erreur;
    auto instance = chargerBundle (bundle, 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    // Three settings away from their defaults, so a state that resets them would show.
    for (const auto& [id, valeur] : { std::pair { "attaque", "37" }, { "sustain", "-64" }, { "clip", "1" } })
        ASSERT_TRUE (reglerParametre (*instance, id, valeur, erreur)) << erreur;
    pomperMessages (delaiNotificationsMs);
    // The snapshot that every case must leave unchanged.
    const auto avant = valeurs (*instance);

    juce::MemoryBlock etatHote;
    instance->getStateInformation (etatHote);
    // Taken apart so that each case can swap one piece and keep the rest intact.
    const EtatComposant sain (etatPluginDepuisHote (etatHote));
    // The cases that reuse the tree need it to be non-empty.
    ASSERT_GT (sain.arbre.getSize(), 0u);
    const auto& b = sain.notreBloc;

    struct Cas
    {
        const char* nom;
        juce::MemoryBlock composant;
    };
    // Sizes and trees are forged around an intact plug-in block, and none may change a value. "One
    // past the data" announces one byte more than everything before the size field: the block, the
    // 8-byte zero and the tree.
    const Cas cas[] = {
        { "trailer size 0x7fffffff", sain.avec (b, sain.arbre, 0x7fffffff) },
        { "trailer size one past the data", sain.avec (b, sain.arbre, sain.arbre.getSize() + b.getSize() + 9) },
        { "trailer size 2^64 - 1", sain.avec (b, sain.arbre, ~(juce::uint64) 0) },
        { "Bypass as an array of 100,000,000",
          [&] {
              // arbrePriveForge builds a private tree from the given bytes, and each case's name
              // says what the forged tree announces.
              const auto a = arbrePriveForge ({ 1, 6, 7, 4, 0x00, 0xe1, 0xf5, 0x05 });
              return sain.avec (b, a, a.getSize());
          }() },
        { "Bypass as an array of 0x7fffffff",
          [&] {
              const auto a = arbrePriveForge ({ 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f });
              return sain.avec (b, a, a.getSize());
          }() },
        { "property count 0x7fffffff",
          [&] {
              const auto a = arbrePriveForge ({ 1, 1, 2 }, 0x7fffffff);
              return sain.avec (b, a, a.getSize());
          }() },
        { "40,000 nested elements in our XML",
          [&] {
              // A valid PARAM followed by 40,000 nested empty elements, all closed, with the tree
              // and size left intact.
              const auto xml = "<DRUVINA><PARAM id=\"attaque\" value=\"5\"/>" + juce::String::repeatedString ("<a>", 40000)
                  + juce::String::repeatedString ("</a>", 40000) + "</DRUVINA>";
              return sain.avec (blocXml (xml), sain.arbre, sain.arbre.getSize());
          }() },
    };

    for (const auto& c : cas)
    {
        const auto etat = etatHoteDepuisPlugin (*instance, c.composant);
        // Calls setStateInformation directly, the call a host makes when a project loads.
        instance->setStateInformation (etat.getData(), (int) etat.getSize());
        pomperMessages (delaiNotificationsMs);
        EXPECT_EQ (valeurs (*instance), avant) << c.nom;
    }

    // The same route still takes a sound state, so the cases above were not ignored wholesale.
    const auto bon = etatHoteDepuisPlugin (*instance,
                                           sain.avec (blocXml ("<DRUVINA><PARAM id=\"attaque\" value=\"5\"/></DRUVINA>"), sain.arbre,
                                                      sain.arbre.getSize()));
    // The good state is built with blocXml around the intact tree and size.
    instance->setStateInformation (bon.getData(), (int) bon.getSize());
    pomperMessages (delaiNotificationsMs);
    auto* attaque = trouverParametre (*instance, "attaque");
    // The good state's value reaches the host's view as +5.
    EXPECT_EQ (attaque->getText (attaque->getValue(), 64), "+5");
}

// The tool answers a bad file with its file error, at once, and allocates nothing for it.
TEST (EtatHostile, FichiersHostilesDeLOutil)
{
    const auto dossier = juce::File::createTempFile ("druvina-hostile");
    ASSERT_TRUE (dossier.createDirectory());
    // Writes contenu to a file in the test directory and returns the file's path.
    const auto fichier = [&] (const char* nom, const juce::MemoryBlock& contenu) {
        const auto f = dossier.getChildFile (nom);
        EXPECT_TRUE (f.replaceWithData (contenu.getData(), contenu.getSize()));
        return f.getFullPathName();
    };
    // A VST3PluginState document whose IComponent text is the given string, in JUCE's binary XML,
    // as a state file holds it.
    const auto etatIComposant = [] (const juce::String& texte) {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (texte);
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (xml, b);
        return b;
    };

    // In JUCE's base64 text, the number before the dot announces the decoded size: −1 here and two
    // billion below, each followed by only four characters of data.
    const auto etatMoins1 = fichier ("moins1.st", etatIComposant ("-1.AAAA"));
    const auto etatEnorme = fichier ("enorme.st", etatIComposant ("2000000000.AAAA"));
    // 40,000 opening tags that are never closed, given as a plug-in block.
    const auto etatProfond = fichier ("profond.st", blocXml (juce::String::repeatedString ("<a>", 40000)));
    // 65535 channels and a data chunk announcing 0xF0000000 bytes, with only 4096 present.
    const auto wav65535 = fichier ("canaux.wav", wavForge (65535, 0xF0000000u, 4096));
    // Two channels and the same announced size, with 38000 bytes present.
    const auto wav4Go = fichier ("4go.wav", wavForge (2, 0xF0000000u, 38000));
    // Forged by scripts/creer-corpus-fuzz.py for the fuzzer; its first byte picks the reader.
    const auto duCorpus = [&] (const char* nom, const char* extension) {
        juce::MemoryBlock contenu;
        juce::File (DRUVINA_CORPUS "/fuzz_fichiers_hote").getChildFile (nom).loadFileAsData (contenu);
        // Drops the reader-selecting first byte, so the file holds only what the reader sees.
        contenu.removeSection (0, 1);
        return fichier ((juce::String (nom) + extension).toRawUTF8(), contenu);
    };
    const auto wav253 = duCorpus ("wav-extensible-253-canaux", ".wav");
    const auto wavBext = duCorpus ("wav-bext-4go", ".wav");
    const auto aiffInst = duCorpus ("aiff-inst-4go", ".aiff");
    const auto sortie = dossier.getChildFile ("sortie.wav").getFullPathName();
    // The deep iXML corpus file with its first iXML chunk ID renamed axml, so the same content
    // reaches the axml check.
    const auto wavAxmlProfond = [&] {
        juce::MemoryBlock wav;
        juce::File (DRUVINA_CORPUS "/fuzz_fichiers_hote").getChildFile ("wav-ixml-profond").loadFileAsData (wav);
        wav.removeSection (0, 1);
        const auto* debut = static_cast<const char*> (wav.getData());
        const auto* i = std::search (debut, debut + wav.getSize(), "iXML", "iXML" + 4);
        wav.copyFrom ("axml", (size_t) (i - debut), 4);
        return fichier ("axml.wav", wav);
    }();
    const juce::String b = bundle.getFullPathName();

    struct Cas
    {
        juce::StringArray arguments;
        const char* dans;
    };
    // Every case must end with the file-error code and name the problem; a bad --state given to
    // render is refused just as state load refuses it.
    const Cas cas[] = {
        { { "--bundle", b, "state", "load", etatMoins1 }, "bad state file" },
        { { "--bundle", b, "state", "load", etatEnorme }, "bad state file" },
        { { "--bundle", b, "state", "load", etatProfond }, "bad state file" },
        { { "--bundle", b, "render", DRUVINA_FIXTURES "/kick.wav", sortie, "--state", etatMoins1 }, "bad state file" },
        { { "--bundle", b, "render", wav65535, sortie }, "channels (1 to 64 are read)" },
        { { "--bundle", b, "render", wav4Go, sortie }, "more than the file holds" },
        { { "analyse", wav65535 }, "channels (1 to 64 are read)" },
        { { "analyse", wav4Go }, "more than the file holds" },
        { { "--bundle", b, "render", wav253, sortie }, "253 channels (1 to 64 are read)" },
        { { "analyse", wav253 }, "253 channels (1 to 64 are read)" },
        { { "--bundle", b, "render", wavBext, sortie }, "a chunk of 4294967280 bytes, more than the file holds" },
        { { "analyse", aiffInst }, "a chunk of 4294967280 bytes, more than the file holds" },
        // Metadata JUCE's readers would parse recursively or trust: refused before they see it.
        { { "--bundle", b, "render", duCorpus ("wav-ixml-profond", ".wav"), sortie }, "an iXML chunk of" },
        { { "analyse", duCorpus ("wav-ixml-profond", ".wav") }, "an iXML chunk of" },
        { { "analyse", wavAxmlProfond }, "an axml chunk of" },
        { { "--bundle", b, "render", duCorpus ("wav-flottant-16-extensible", ".wav"), sortie }, "16-bit float samples" },
        { { "analyse", duCorpus ("wav-flottant-16", ".wav") }, "16-bit float samples" },
        { { "analyse", duCorpus ("aiff-mark-65535", ".aiff") }, "a MARK chunk announcing 65535 entries in 8 bytes" },
        { { "analyse", duCorpus ("aiff-comt-65535", ".aiff") }, "a COMT chunk announcing 65535 entries in 8 bytes" },
        { { "analyse", duCorpus ("aiff-cate-tronque", ".aiff") }, "a cate chunk of 107 bytes whose tags are not padded" },
        { { "--bundle", b, "state", "load", fichier ("sans-chaine.ttl", juce::MemoryBlock ("<> a <x> .", 10)) }, "bad state file" },
    };
    for (const auto& c : cas)
    {
        const auto r = lancerHote (c.arguments);
        EXPECT_EQ (r.code, sortieFichier) << c.arguments.joinIntoString (" ") << "\n" << r.texte;
        EXPECT_TRUE (r.texte.contains (c.dans)) << c.arguments.joinIntoString (" ") << "\n" << r.texte;
    }

    // Sound files of the same shapes are still read.
    EXPECT_EQ (lancerHote ({ "--bundle", b, "render", duCorpus ("wav-extensible", ".wav"), sortie }).code, 0);
    // Control cases: well-formed files of the same shapes must still be read, so the refusals
    // above are not blanket. render must exit 0, and analyse must only avoid the file error.
    EXPECT_NE (lancerHote ({ "analyse", duCorpus ("aiff", ".aiff") }).code, sortieFichier);
    EXPECT_EQ (lancerHote ({ "--bundle", b, "render", duCorpus ("wav-axml", ".wav"), sortie }).code, 0);
    EXPECT_NE (lancerHote ({ "analyse", duCorpus ("aiff-mark", ".aiff") }).code, sortieFichier);
    EXPECT_NE (lancerHote ({ "analyse", duCorpus ("aiff-cate", ".aiff") }).code, sortieFichier);
    dossier.deleteRecursively();
}

// Rates and block sizes the tool hands the plug-in: out of bounds is a usage error,
// at once, on both formats; the extremes within bounds render.
TEST (EtatHostile, FrequencesEtBlocsExtremesDeLOutil)
{
    const auto dossier = juce::File::createTempFile ("druvina-extremes");
    ASSERT_TRUE (dossier.createDirectory());
    const auto entree = dossier.getChildFile ("boucle.wav").getFullPathName();
    const auto sortie = dossier.getChildFile ("sortie.wav").getFullPathName();
    juce::String erreur;
    // A 0.1 s loop keeps each of the 32 runs short.
    ASSERT_TRUE (ecrireWav (juce::File (entree), boucleBatterie (48000.0, 0.1), 48000.0, erreur)) << erreur;

    // Both bundles get the same cases.
    for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
    {
        struct Cas
        {
            const char* option;
            const char* valeur;
            int code;
        };
        // The accepted ranges are rate 1000 to 1000000 and block 1 to 65536, both ends included.
        // One step past an end, non-numbers, infinities, negatives, trailing text and a fractional
        // block are usage errors.
        const Cas cas[] = {
            { "--rate", "4e8", sortieUsage },  { "--rate", "1000001", sortieUsage },   { "--rate", "nan", sortieUsage },
            { "--rate", "inf", sortieUsage },  { "--rate", "-48000", sortieUsage },    { "--rate", "48000abc", sortieUsage },
            { "--rate", "999", sortieUsage },  { "--block", "99999999", sortieUsage }, { "--block", "0", sortieUsage },
            { "--block", "-5", sortieUsage },  { "--block", "1.5", sortieUsage },      { "--block", "65537", sortieUsage },
            { "--rate", "1000000", sortieOk }, { "--rate", "1000", sortieOk },         { "--block", "65536", sortieOk },
            { "--block", "1", sortieOk },
        };
        for (const auto& c : cas)
        {
            const juce::StringArray arguments { "--bundle", b, "render", entree, sortie, c.option, c.valeur };
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            const auto r = lancerHote (arguments);
            EXPECT_EQ (r.code, c.code) << arguments.joinIntoString (" ") << "\n" << r.texte;
            if (c.code == sortieUsage)
            {
                // The usage message names the option, for example "--rate must be".
                EXPECT_TRUE (r.texte.contains (juce::String (c.option) + " must be")) << r.texte;
            }
            // --block 99999999 once ran two silent blocks of that size on the LV2 bundle: 20 s, 2.3 GB.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 20000.0) << arguments.joinIntoString (" ");
        }
    }
    dossier.deleteRecursively();
}

// An LV2 state's Turtle is never handed to lilv: the state string is taken out by the
// tool and loaded inside Turtle that lilv wrote. Shapes that crashed lilv or overflowed
// serd's stack load their state string like a sound file does.
TEST (EtatHostile, TurtleDUnEtatLv2)
{
    const auto dossier = juce::File::createTempFile ("druvina-turtle");
    ASSERT_TRUE (dossier.createDirectory());
    // Copies a corpus file without its first byte, appends suite, and saves the result as a .ttl
    // file.
    const auto duCorpus = [&] (const char* nom, const juce::String& suite = {}) {
        juce::MemoryBlock contenu;
        juce::File (DRUVINA_CORPUS "/fuzz_fichiers_hote").getChildFile (nom).loadFileAsData (contenu);
        contenu.removeSection (0, 1);
        contenu.append (suite.toRawUTF8(), suite.getNumBytesAsUTF8());
        const auto f = dossier.getChildFile (juce::String (nom) + ".ttl");
        EXPECT_TRUE (f.replaceWithData (contenu.getData(), contenu.getSize()));
        return f.getFullPathName();
    };
    // The first two files are plain; the last two append deep nesting after the corpus state.
    const std::pair<const char*, juce::String> cas[] = {
        { "as a host writes it", duCorpus ("lv2") },
        { "subject not a preset", duCorpus ("lv2-sans-preset") },
        { "50,000 nested (", duCorpus ("lv2", "<> <a> " + juce::String::repeatedString ("(", 50000)) },
        { "200,000 nested [", duCorpus ("lv2", "<> <a> " + juce::String::repeatedString ("[", 200000)) },
    };
    for (const auto& [nom, fichier] : cas)
    {
        // state load prints the loaded settings, and Attack 37 shows that the state string was
        // read.
        const auto r = lancerHote ({ "--bundle", DRUVINA_LV2, "state", "load", fichier });
        EXPECT_EQ (r.code, sortieOk) << nom << "\n" << r.texte;
        // The corpus state: Attack 37, Output -7.3 (LV2 shows the numbers).
        EXPECT_TRUE (r.texte.contains ("Attack    37")) << nom << "\n" << r.texte;
    }
    dossier.deleteRecursively();
}

// Each build loads the other's state (the same block inside another envelope), never
// every default; a state the plug-in cannot read (another product's) is refused with
// an error, not reported as loaded, and a render given it writes nothing.
TEST (EtatHostile, EtatDeLAutreFormatRefuse)
{
    const auto dossier = juce::File::createTempFile ("druvina-formats");
    ASSERT_TRUE (dossier.createDirectory());
    // Saves a state with attaque at 37 through the given bundle and returns the file's path.
    const auto etatDe = [&] (const char* b, const char* nom) {
        const auto f = dossier.getChildFile (nom);
        const auto r = lancerHote ({ "--bundle", b, "state", "save", f.getFullPathName(), "--set", "attaque=37" });
        EXPECT_EQ (r.code, sortieOk) << r.texte;
        return f.getFullPathName();
    };
    const auto etatVst3 = etatDe (DRUVINA_VST3, "etat.vst3state"), etatLv2 = etatDe (DRUVINA_LV2, "etat.ttl");
    juce::MemoryBlock autreProduit;
    // A plug-in block whose root names another product, placed inside a VST3 envelope like the
    // saved states.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<AUTREPRODUIT><PARAM id=\"attaque\" value=\"5\"/></AUTREPRODUIT>"),
                                           autreProduit);
    juce::XmlElement enveloppe ("VST3PluginState");
    // The IComponent text is the block in JUCE's base64.
    enveloppe.createNewChildElement ("IComponent")->addTextElement (autreProduit.toBase64Encoding());
    juce::MemoryBlock etatAutre;
    juce::AudioProcessor::copyXmlToBinary (enveloppe, etatAutre);
    const auto autre = dossier.getChildFile ("autre.vst3state");
    ASSERT_TRUE (autre.replaceWithData (etatAutre.getData(), etatAutre.getSize()));

    struct Cas
    {
        const char* bundle;
        juce::String etat;
        bool lu;
    };
    const auto sortie = dossier.getChildFile ("sortie.wav");
    // Four cross-format and same-format loads that must be read, then the other product's state on
    // each bundle, which must be refused.
    for (const auto& c : { Cas { DRUVINA_VST3, etatLv2, true }, Cas { DRUVINA_LV2, etatVst3, true }, Cas { DRUVINA_VST3, etatVst3, true },
                           Cas { DRUVINA_LV2, etatLv2, true }, Cas { DRUVINA_VST3, autre.getFullPathName(), false },
                           Cas { DRUVINA_LV2, autre.getFullPathName(), false } })
    {
        // A label for failure messages: the bundle's extension and the state's path.
        const juce::String quoi = juce::String (c.bundle).fromLastOccurrenceOf (".", false, false) + " given " + c.etat;
        const auto r = lancerHote ({ "--bundle", c.bundle, "state", "load", c.etat });
        if (c.lu)
        {
            EXPECT_EQ (r.code, sortieOk) << quoi << "\n" << r.texte;
            // VST3 prints its own +37, while LV2 prints the bare number 37.
            EXPECT_TRUE (r.texte.contains ("Attack    +37") || r.texte.contains ("Attack    37")) << quoi << "\n" << r.texte;
            continue;
        }
        EXPECT_EQ (r.code, sortieFichier) << quoi << "\n" << r.texte;
        // Neither a parameter listing nor a line starting with loaded may appear.
        EXPECT_FALSE (r.texte.contains ("parameters:") || r.texte.startsWith ("loaded")) << quoi << "\n" << r.texte;
        EXPECT_TRUE (r.texte.contains ("nothing loaded, the settings are unchanged")) << quoi << "\n" << r.texte;
        // A render given the refused state must also fail with a file error.
        const auto rendu =
            lancerHote ({ "--bundle", c.bundle, "render", DRUVINA_FIXTURES "/kick.wav", sortie.getFullPathName(), "--state", c.etat });
        EXPECT_EQ (rendu.code, sortieFichier) << quoi << "\n" << rendu.texte;
        // Only refused cases render, so a sortie.wav found here cannot come from an earlier case.
        EXPECT_FALSE (sortie.exists()) << quoi;
    }
    dossier.deleteRecursively();
}
