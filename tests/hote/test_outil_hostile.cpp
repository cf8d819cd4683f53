// druvina-host met as a careless user and a hostile machine meet it: what it writes
// over, what it reads a state from, files of many channels, out-of-range settings and
// an editor larger than the screen. Device nodes are made in private folders (as
// root), never the machine's own.
#include "Ecriture.h"
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace druvina::hote;

namespace
{
struct DossierTemporaire
{
    DossierTemporaire() { EXPECT_TRUE (dossier.createDirectory()); }
    ~DossierTemporaire()
    {
        ::chmod (dossier.getFullPathName().toRawUTF8(), 0700);
        dossier.deleteRecursively();
    }
    juce::String chemin (const juce::String& nom) const { return dossier.getChildFile (nom).getFullPathName(); }
    const juce::File dossier = juce::File::createTempFile ("druvina-outil");
};

struct stat etatDe (const juce::String& chemin)
{
    struct stat s
    {};
    if (::lstat (chemin.toRawUTF8(), &s) != 0)
        s.st_mode = 0;
    return s;
}

mode_t typeDe (const juce::String& chemin) { return etatDe (chemin).st_mode & S_IFMT; }

// A device node of the given numbers (1,3: null; 1,5: zero; 1,7: full), when root may make one.
bool noeud (const juce::String& chemin, mode_t type, unsigned majeur, unsigned mineur)
{
    return ::geteuid() == 0 && ::mknod (chemin.toRawUTF8(), type | 0666, makedev (majeur, mineur)) == 0;
}

// Whatever a FIFO receives while the tool runs, read on a thread of its own.
class LecteurFifo
{
public:
    explicit LecteurFifo (const juce::String& c) : chemin (c), fil ([this] { lire(); }) {}
    // What was read, once the tool has ended (a tool that never opened the FIFO frees the reader).
    std::string fin()
    {
        if (! termine.load())
            if (const int d = ::open (chemin.toRawUTF8(), O_WRONLY | O_NONBLOCK); d >= 0)
                ::close (d);
        fil.join();
        return recu;
    }

private:
    void lire()
    {
        const int d = ::open (chemin.toRawUTF8(), O_RDONLY);
        char tampon[65536];
        for (ssize_t n; d >= 0 && (n = ::read (d, tampon, sizeof (tampon))) > 0;)
            recu.append (tampon, (size_t) n);
        if (d >= 0)
            ::close (d);
        termine.store (true);
    }
    const juce::String chemin;
    std::string recu;
    std::atomic<bool> termine { false };
    std::thread fil;
};

bool estUnWav (const void* donnees, size_t taille, int nbCanaux, int nbEchantillons)
{
    juce::AudioBuffer<float> audio;
    double frequence = 0.0;
    juce::String raison;
    return lireWav (std::make_unique<juce::MemoryInputStream> (donnees, taille, false), audio, frequence, raison)
        && audio.getNumChannels() == nbCanaux && audio.getNumSamples() == nbEchantillons;
}

bool estUnWav (const juce::String& chemin, int nbCanaux, int nbEchantillons)
{
    juce::MemoryBlock contenu;
    return juce::File (chemin).loadFileAsData (contenu) && estUnWav (contenu.getData(), contenu.getSize(), nbCanaux, nbEchantillons);
}

constexpr int longueurEntree = 4800; // 0.1 s at 48 kHz
} // namespace

// Every kind of name the output can be given, to render and to state save: a regular
// file is replaced whole (mode and group kept), a device, a FIFO or what a link
// leads to is written through and stays what it is, a directory is never an output.
TEST (OutilHostile, CiblesDEcriture)
{
    for (const juce::String commande : { "render", "state" })
    {
        DossierTemporaire d;
        const auto entree = d.chemin ("boucle.wav");
        juce::String erreur;
        ASSERT_TRUE (ecrireWav (juce::File (entree), boucleBatterie (48000.0, 0.1), 48000.0, erreur)) << erreur;
        const bool racine = ::geteuid() == 0;

        // Made before each case: the name the output is given.
        struct Cas
        {
            const char* nom;
            std::function<juce::String()> preparer; // the name, or empty to skip the case here
            int code;
            const char* dans;
            std::function<void (const juce::String&)> verifier;
        };
        const auto fichierAvec = [&] (const char* nom, mode_t mode) {
            return [&d, nom, mode, racine] {
                const auto c = d.chemin (nom);
                juce::File (c).replaceWithText ("ancien");
                ::chmod (c.toRawUTF8(), mode);
                if (racine)
                {
                    EXPECT_EQ (::chown (c.toRawUTF8(), 0, 4321), 0);
                }
                return c;
            };
        };
        const auto resteDuType = [] (mode_t type) { return [type] (const juce::String& c) { EXPECT_EQ (typeDe (c), type) << c; }; };
        const auto wavRegulier = [] (const juce::String& c) {
            EXPECT_EQ (typeDe (c), (mode_t) S_IFREG);
            EXPECT_TRUE (estUnWav (c, 2, longueurEntree)) << c;
        };
        const auto nomLong = [&] (int octets) {
            return [&d, octets] { return d.chemin (juce::String::repeatedString ("n", octets - 4) + ".wav"); };
        };

        const Cas cas[] = {
            { "new name", [&] { return d.chemin ("neuf.wav"); }, sortieOk, "rendered", wavRegulier },
            { "regular file, mode 0640 and group kept", fichierAvec ("existant.wav", 0640), sortieOk, "rendered",
              [&] (const juce::String& c) {
                  wavRegulier (c);
                  const auto s = etatDe (c);
                  EXPECT_EQ (s.st_mode & 07777, 0640u);
                  if (racine)
                  {
                      EXPECT_EQ (s.st_gid, 4321u);
                  }
              } },
            { "the input itself", [&] { return entree; }, sortieOk, "rendered", wavRegulier },
            { "link to a regular file",
              [&] {
                  const auto cible = fichierAvec ("cible.wav", 0604)();
                  const auto lien = d.chemin ("lien.wav");
                  EXPECT_EQ (::symlink (cible.toRawUTF8(), lien.toRawUTF8()), 0);
                  return lien;
              },
              sortieOk, "rendered",
              [&] (const juce::String& c) {
                  EXPECT_EQ (typeDe (c), (mode_t) S_IFLNK);
                  wavRegulier (d.chemin ("cible.wav"));
                  EXPECT_EQ (etatDe (d.chemin ("cible.wav")).st_mode & 07777, 0604u);
              } },
            { "link to nothing",
              [&] {
                  const auto lien = d.chemin ("pendant.wav");
                  EXPECT_EQ (::symlink ("vise.wav", lien.toRawUTF8()), 0);
                  return lien;
              },
              sortieOk, "rendered",
              [&] (const juce::String& c) {
                  EXPECT_EQ (typeDe (c), (mode_t) S_IFLNK);
                  wavRegulier (d.chemin ("vise.wav"));
              } },
            { "null device", [&] { return noeud (d.chemin ("nul"), S_IFCHR, 1, 3) ? d.chemin ("nul") : juce::String(); }, sortieOk,
              "rendered", resteDuType (S_IFCHR) },
            { "full device", [&] { return noeud (d.chemin ("plein"), S_IFCHR, 1, 7) ? d.chemin ("plein") : juce::String(); }, sortieFichier,
              "No space left on device", resteDuType (S_IFCHR) },
            { "block device", [&] { return noeud (d.chemin ("bloc"), S_IFBLK, 7, 0) ? d.chemin ("bloc") : juce::String(); }, sortieFichier,
              "a block device is never an output", resteDuType (S_IFBLK) },
            { "empty directory",
              [&] {
                  juce::File (d.chemin ("vide")).createDirectory();
                  return d.chemin ("vide");
              },
              sortieFichier, "a directory is never an output", resteDuType (S_IFDIR) },
            { "non-empty directory",
              [&] {
                  juce::File (d.chemin ("rempli/dedans")).create();
                  return d.chemin ("rempli");
              },
              sortieFichier, "a directory is never an output",
              [&] (const juce::String& c) {
                  EXPECT_EQ (typeDe (c), (mode_t) S_IFDIR);
                  EXPECT_EQ (typeDe (c + "/dedans"), (mode_t) S_IFREG);
              } },
            { "link to a directory",
              [&] {
                  juce::File (d.chemin ("vise-dossier")).createDirectory();
                  EXPECT_EQ (::symlink ("vise-dossier", d.chemin ("lien-dossier").toRawUTF8()), 0);
                  return d.chemin ("lien-dossier");
              },
              sortieFichier, "a directory is never an output", resteDuType (S_IFLNK) },
            { "a new name ending in /", [&] { return d.chemin ("absent") + "/"; }, sortieFichier, "cannot write",
              [&] (const juce::String&) { EXPECT_EQ (typeDe (d.chemin ("absent")), (mode_t) 0); } },
            { "in a missing folder", [&] { return d.chemin ("absent/sortie.wav"); }, sortieFichier, "No such file or directory",
              resteDuType (0) },
            { "empty name", [] { return juce::String ("\"\""); }, sortieFichier, "an empty name is not a file", nullptr },
            { "244-byte new name", nomLong (244), sortieOk, "rendered", wavRegulier },
            { "255-byte new name", nomLong (255), sortieOk, "rendered", wavRegulier },
            { "255-byte existing name",
              [&] {
                  const auto c = nomLong (255)();
                  juce::File (c).replaceWithText ("ancien");
                  return c;
              },
              sortieOk, "rendered", wavRegulier },
        };

        for (const auto& c : cas)
        {
            auto chemin = c.preparer();
            if (chemin.isEmpty())
                continue; // a device node needs root
            if (chemin == "\"\"")
                chemin = {};
            const bool rendu = commande == "render";
            juce::StringArray arguments { "--bundle", DRUVINA_VST3 };
            arguments.addArray (rendu ? juce::StringArray { "render", entree, chemin } : juce::StringArray { "state", "save", chemin });
            // JUCE's ChildProcess drops empty arguments: a shell passes this one.
            const auto r = chemin.isNotEmpty() ? lancerHote (arguments)
                                               : lancerProgramme ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" ''", DRUVINA_HOST, "--bundle",
                                                                    DRUVINA_VST3, rendu ? "render" : "state", rendu ? entree : "save" });
            EXPECT_EQ (r.code, c.code) << commande << ": " << c.nom << "\n" << r.texte;
            EXPECT_TRUE (r.texte.contains (rendu || c.code != sortieOk ? c.dans : "saved")) << commande << ": " << c.nom << "\n" << r.texte;
            if (c.verifier != nullptr && rendu)
                c.verifier (chemin);
            else if (c.verifier != nullptr && c.code != sortieOk)
                c.verifier (chemin);
        }
        if (commande != "render")
            continue;

        // A FIFO gets the whole WAV, header sizes included, and stays a FIFO.
        const auto fifo = d.chemin ("tube");
        ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
        LecteurFifo lecteur (fifo);
        const auto r = lancerHote ({ "--bundle", DRUVINA_VST3, "render", entree, fifo });
        const auto recu = lecteur.fin();
        EXPECT_EQ (r.code, sortieOk) << r.texte;
        EXPECT_TRUE (estUnWav (recu.data(), recu.size(), 2, longueurEntree)) << recu.size() << " bytes";
        EXPECT_EQ (typeDe (fifo), (mode_t) S_IFIFO);

        // "." in an empty working directory, which the tool once removed.
        const auto ici = juce::File::getCurrentWorkingDirectory();
        juce::File (d.chemin ("cwd-vide")).createDirectory();
        juce::File (d.chemin ("cwd-vide")).setAsCurrentWorkingDirectory();
        const auto point = lancerHote ({ "--bundle", DRUVINA_VST3, "render", entree, "." });
        ici.setAsCurrentWorkingDirectory();
        EXPECT_EQ (point.code, sortieFichier) << point.texte;
        EXPECT_EQ (typeDe (d.chemin ("cwd-vide")), (mode_t) S_IFDIR);
        EXPECT_TRUE (juce::File (d.chemin ("cwd-vide")).findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());

        // No temporary file is left beside the outputs.
        for (const auto& f : d.dossier.findChildFiles (juce::File::findFiles, false, ".druvina-*"))
            ADD_FAILURE() << "left behind: " << f.getFullPathName();
    }
}

// A state is read up to its bound and no further, from whatever the name is: a
// device that never ends, a FIFO fed forever, or fed one sound state.
TEST (OutilHostile, EtatDUnFluxSansFin)
{
    DossierTemporaire d;
    const auto ignore = std::signal (SIGPIPE, SIG_IGN); // the writer below outlives its reader

    const auto etatSain = d.chemin ("sain.state");
    ASSERT_EQ (lancerHote ({ "--bundle", DRUVINA_VST3, "state", "save", etatSain, "--set", "attaque=37" }).code, sortieOk);
    juce::MemoryBlock sain;
    ASSERT_TRUE (juce::File (etatSain).loadFileAsData (sain));

    // Writes the content into the FIFO, again and again if asked, until the reader leaves.
    const auto ecrivain = [] (juce::String fifo, juce::MemoryBlock contenu, bool sansFin) {
        return std::thread ([=] {
            const int f = ::open (fifo.toRawUTF8(), O_WRONLY);
            do
                if (::write (f, contenu.getData(), contenu.getSize()) < 0)
                    break;
            while (sansFin);
            ::close (f);
        });
    };

    struct Cas
    {
        const char* nom;
        juce::MemoryBlock contenu;
        bool sansFin;
        int code;
        const char* dans;
    };
    const Cas cas[] = {
        { "zeros without end", juce::MemoryBlock (65536, true), true, sortieFichier, "larger than 4 MB" },
        { "a sound state", sain, false, sortieOk, "Attack" },
    };
    for (const juce::String commande : { "load", "render" })
        for (const auto& c : cas)
        {
            const auto fifo = d.chemin ("etat-" + commande + "-" + juce::String (c.sansFin ? 1 : 0));
            ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
            auto fil = ecrivain (fifo, c.contenu, c.sansFin);
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            const auto r = commande == "load" ? lancerHote ({ "--bundle", DRUVINA_VST3, "state", "load", fifo })
                                              : lancerHote ({ "--bundle", DRUVINA_VST3, "render", DRUVINA_FIXTURES "/kick.wav",
                                                              d.chemin ("sortie.wav"), "--state", fifo });
            fil.join();
            EXPECT_EQ (r.code, c.code) << commande << ": " << c.nom << "\n" << r.texte;
            EXPECT_TRUE (r.texte.contains (commande == "render" && c.code == sortieOk ? "rendered" : c.dans))
                << commande << ": " << c.nom << "\n"
                << r.texte;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 20000.0) << c.nom;
        }

    if (noeud (d.chemin ("zero"), S_IFCHR, 1, 5))
    {
        const auto r = lancerHote ({ "--bundle", DRUVINA_VST3, "state", "load", d.chemin ("zero") });
        EXPECT_EQ (r.code, sortieFichier) << r.texte;
        EXPECT_TRUE (r.texte.contains ("larger than 4 MB")) << r.texte;
    }
    EXPECT_EQ (lancerHote ({ "--bundle", DRUVINA_VST3, "state", "load", d.dossier.getFullPathName() }).code, sortieFichier);
    std::signal (SIGPIPE, ignore);
}

// 1 to 8 channels on both bundles: mono and stereo render with as many channels out
// (a mono file on the LV2 bundle's stereo ports as LV2 hosts feed it, and the same
// sound as the VST3 bundle's mono), more are refused rather than dropped.
TEST (OutilHostile, NombresDeCanaux)
{
    DossierTemporaire d;
    const auto boucle = boucleBatterie (48000.0, 0.25);
    std::map<juce::String, juce::AudioBuffer<float>> monos;

    for (int n = 1; n <= 8; ++n)
    {
        // The sound on the last channel only: a render that kept channels 1-2 would be silence.
        juce::AudioBuffer<float> audio (n, boucle.getNumSamples());
        audio.clear();
        audio.copyFrom (n - 1, 0, boucle, 0, 0, boucle.getNumSamples());
        const auto entree = d.chemin (juce::String (n) + "-canaux.wav");
        juce::String erreur;
        ASSERT_TRUE (ecrireWav (juce::File (entree), audio, 48000.0, erreur)) << erreur;

        for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
        {
            const auto sortie = d.chemin ("sortie.wav");
            juce::File (sortie).deleteFile();
            const auto r = lancerHote ({ "--bundle", b, "render", entree, sortie });
            const auto contexte = juce::String (n) + " channels, " + b;
            if (n > 2)
            {
                EXPECT_EQ (r.code, sortieFichier) << contexte << "\n" << r.texte;
                EXPECT_TRUE (r.texte.contains ("has " + juce::String (n) + " channels: the plug-in takes 1 or 2")) << r.texte;
                EXPECT_FALSE (juce::File (sortie).exists()) << contexte;
                continue;
            }
            juce::AudioBuffer<float> rendu;
            double frequence = 0.0;
            EXPECT_EQ (r.code, sortieOk) << contexte << "\n" << r.texte;
            ASSERT_TRUE (lireWav (juce::File (sortie), rendu, frequence, erreur)) << contexte << ": " << erreur;
            EXPECT_EQ (rendu.getNumChannels(), n) << contexte;
            EXPECT_GT (rendu.getMagnitude (n - 1, 0, rendu.getNumSamples()), 0.1f) << contexte;
            if (n == 1)
                monos[b] = rendu;
        }
    }

    // The formats agree on a mono file.
    const auto& vst3 = monos[DRUVINA_VST3];
    const auto& lv2 = monos[DRUVINA_LV2];
    ASSERT_EQ (vst3.getNumSamples(), lv2.getNumSamples());
    float ecart = 0.0f;
    for (int i = 0; i < vst3.getNumSamples(); ++i)
        ecart = juce::jmax (ecart, std::abs (vst3.getSample (0, i) - lv2.getSample (0, i)));
    EXPECT_LT (ecart, 1.0e-5f);
}

// The render summary counts samples that are not numbers, in and out, and leaves them
// out of the levels: one NaN does not make a loop "-150 dBFS", all NaN is not silence.
TEST (OutilHostile, ResumeDesEchantillonsNonFinis)
{
    DossierTemporaire d;
    auto un = boucleBatterie (48000.0, 0.1);
    un.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    un.setSample (1, 200, std::numeric_limits<float>::infinity());
    juce::AudioBuffer<float> tous (1, 4800);
    for (int i = 0; i < tous.getNumSamples(); ++i)
        tous.setSample (0, i, std::numeric_limits<float>::quiet_NaN());

    struct Cas
    {
        const char* nom;
        const juce::AudioBuffer<float>& audio;
        const char* dans;
        const char* pas;
    };
    const Cas cas[] = {
        { "one NaN and one +Inf", un, "non-finite samples (NaN or infinite, left out of the levels): 2 in", "-150.00 ->" },
        { "all NaN", tous, "peak none -> ", "rms -150.00 ->" },
    };
    for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
        for (const auto& c : cas)
        {
            juce::String erreur;
            ASSERT_TRUE (ecrireWav (juce::File (d.chemin ("entree.wav")), c.audio, 48000.0, erreur)) << erreur;
            const auto r = lancerHote ({ "--bundle", b, "render", d.chemin ("entree.wav"), d.chemin ("sortie.wav") });
            EXPECT_EQ (r.code, sortieOk) << c.nom << "\n" << r.texte;
            EXPECT_TRUE (r.texte.contains (c.dans)) << c.nom << "\n" << r.texte;
            EXPECT_FALSE (r.texte.contains (c.pas)) << c.nom << "\n" << r.texte;
        }
}

// A value outside a parameter's range is refused like one that is not a number, on
// both bundles, naming the range; the ends of each range are taken.
TEST (OutilHostile, ReglagesHorsPlage)
{
    struct Cas
    {
        const char* reglage;
        int code;
        const char* dans;
    };
    const Cas cas[] = {
        { "attaque=1e308", sortieUsage, "out of range for \"attaque\" (-100" },
        { "attaque=101", sortieUsage, "out of range" },
        { "sustain=-100.5", sortieUsage, "out of range" },
        { "sortie=18.1", sortieUsage, "out of range for \"sortie\" (-18" },
        { "vitesse=-1", sortieUsage, "out of range" },
        { "mix=1e3", sortieUsage, "out of range" },
        { "focus=3", sortieUsage, "out of range for \"focus\" (0" },
        { "focus=-1", sortieUsage, "out of range" },
        { "focus=1.5", sortieUsage, "whole numbers" },
        { "clip=2", sortieUsage, "out of range for \"clip\" (0" },
        { "clip=0.5", sortieUsage, "whole numbers" },
        { "clip=-1", sortieUsage, "out of range" },
        // LV2 carries no value texts: the words differ, the refusal does not.
        { "attaque=nan", sortieUsage, "value \"nan\"" },
        { "attaque=5abc", sortieUsage, "value \"5abc\"" },
        { "attaque=1e5e", sortieUsage, "\"1e5e\" is not a number" },
        { "attaque=-100", sortieOk, "saved" },
        { "sortie=18", sortieOk, "saved" },
        { "focus=2", sortieOk, "saved" },
        { "clip=1", sortieOk, "saved" },
    };
    DossierTemporaire d;
    for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
        for (const auto& c : cas)
        {
            const auto r = lancerHote ({ "--bundle", b, "state", "save", d.chemin ("etat"), "--set", c.reglage });
            EXPECT_EQ (r.code, c.code) << b << " " << c.reglage << "\n" << r.texte;
            EXPECT_TRUE (r.texte.contains (c.dans)) << b << " " << c.reglage << "\n" << r.texte;
        }
}

// A choice and the switch given by their index land on that choice, in both formats
// (JUCE's VST3 hosting lists no value texts, where "1" once read as a name: Full).
TEST (OutilHostile, ChoixParIndex)
{
    struct Cas
    {
        const char* reglage;
        const char* ligne;
        const char* texte;
    };
    const Cas cas[] = {
        { "focus=0", "focus", "Full" },  { "focus=1", "focus", "Low" }, { "focus=2", "focus", "High" },
        { "focus=Low", "focus", "Low" }, { "clip=1", "clip", "On" },
    };
    DossierTemporaire d;
    for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
        for (const auto& c : cas)
        {
            ASSERT_EQ (lancerHote ({ "--bundle", b, "state", "save", d.chemin ("etat"), "--set", c.reglage }).code, sortieOk);
            const auto r = lancerHote ({ "--bundle", b, "state", "load", d.chemin ("etat") });
            ASSERT_EQ (r.code, sortieOk) << r.texte;
            juce::String ligne;
            for (const auto& l : juce::StringArray::fromLines (r.texte))
                if (l.trim().startsWith (juce::String (c.ligne) + " "))
                    ligne = l;
            EXPECT_TRUE (ligne.fromFirstOccurrenceOf (c.ligne, false, false)
                             .trim()
                             .fromFirstOccurrenceOf (" ", false, false)
                             .trim()
                             .startsWith (c.texte))
                << b << " " << c.reglage << "\n"
                << r.texte;
        }
}

// The editor's picture on a screen smaller than the editor (800 x 600, scale 1 and 2):
// drawn whole from pixels kept off the screen, where reading the screen back once
// ended the tool on an X error.
TEST (OutilHostile, CaptureSurUnPetitEcran)
{
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "no Xvfb";

    juce::ChildProcess xvfb;
    ASSERT_TRUE (xvfb.start ({ "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset" },
                             juce::ChildProcess::wantStdOut));
    juce::String numero;
    char c = 0;
    while (xvfb.readProcessOutput (&c, 1) == 1 && c != '\n')
        numero += juce::String::charToString (c);
    ASSERT_TRUE (numero.containsOnly ("0123456789") && numero.isNotEmpty()) << numero;

    const juce::String avant = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    ::setenv ("DISPLAY", (":" + numero).toRawUTF8(), 1);
    DossierTemporaire d;
    for (const auto& [echelle, largeur, hauteur] : { std::tuple { "1", 980, 624 }, std::tuple { "2", 1960, 1248 } })
        for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
        {
            const auto png = d.chemin (juce::String ("editeur-") + echelle + ".png");
            const auto r = lancerHote ({ "--bundle", b, "snapshot", png, "--scale", echelle, "--wait", "800" });
            EXPECT_EQ (r.code, sortieOk) << b << " scale " << echelle << "\n" << r.texte;
            const auto image = juce::ImageFileFormat::loadFrom (juce::File (png));
            ASSERT_TRUE (image.isValid()) << b << " scale " << echelle;
            EXPECT_EQ (image.getWidth(), largeur);
            EXPECT_EQ (image.getHeight(), hauteur);
            // Painted past the screen's edge too: the bottom right corner is not one flat colour.
            // (Through JUCE's LV2 hosting the editor is not always painted yet after the wait,
            // on any screen: only its size is checked there.)
            if (b == DRUVINA_LV2)
                continue;
            bool varie = false;
            const auto coin = image.getPixelAt (largeur - 1, hauteur - 1);
            for (int y = hauteur - 200; y < hauteur && ! varie; ++y)
                for (int x = largeur - 300; x < largeur && ! varie; ++x)
                    varie = image.getPixelAt (x, y) != coin;
            EXPECT_TRUE (varie) << b << " scale " << echelle;
        }
    const auto dossier = lancerHote ({ "--bundle", DRUVINA_VST3, "snapshot", d.dossier.getFullPathName() });
    EXPECT_EQ (dossier.code, sortieFichier) << dossier.texte;

    if (avant.isNotEmpty())
        ::setenv ("DISPLAY", avant.toRawUTF8(), 1);
    else
        ::unsetenv ("DISPLAY");
    xvfb.kill();
}
