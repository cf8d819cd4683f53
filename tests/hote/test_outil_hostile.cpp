// druvina-host met as a careless user and a hostile machine meet it: what it writes
// over, what it reads a state from, files of many channels, out-of-range settings and
// an editor larger than the screen. Device nodes are made in private folders (as
// root), never the machine's own.
#include "Ecriture.h"
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// A WAV file of 8- or 16-bit PCM samples whose data is a hole (no disk used): a
// header announcing trames frames, RIFF or RF64, and the file's length to match.
void wavCreux (const juce::String& chemin, int nbCanaux, int bits, juce::uint64 trames, bool rf64)
{
    juce::MemoryOutputStream e;
    const auto octetsParTrame = (juce::uint64) nbCanaux * (juce::uint64) bits / 8;
    const auto donnees = trames * octetsParTrame;
    const auto ecrireFormat = [&] {
        e.write ("fmt ", 4);
        e.writeInt (16);
        e.writeShort (1);
        e.writeShort ((short) nbCanaux);
        e.writeInt (48000);
        e.writeInt ((int) (48000 * octetsParTrame));
        e.writeShort ((short) octetsParTrame);
        e.writeShort ((short) bits);
    };
    if (rf64)
    {
        e.write ("RF64", 4);
        e.writeInt (-1);
        e.write ("WAVE", 4);
        e.write ("ds64", 4);
        e.writeInt (28);
        e.writeInt64 ((juce::int64) (donnees + 72)); // everything after "RF64" and its size
        e.writeInt64 ((juce::int64) donnees);
        e.writeInt64 ((juce::int64) trames);
        e.writeInt (0);
        ecrireFormat();
        e.write ("data", 4);
        e.writeInt (-1);
    }
    else
    {
        e.write ("RIFF", 4);
        e.writeInt ((int) (juce::uint32) (donnees + 36));
        e.write ("WAVE", 4);
        ecrireFormat();
        e.write ("data", 4);
        e.writeInt ((int) (juce::uint32) donnees);
    }
    const int f = ::open (chemin.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (f, 0);
    EXPECT_EQ (::write (f, e.getData(), e.getDataSize()), (ssize_t) e.getDataSize());
    EXPECT_EQ (::ftruncate (f, (off_t) (e.getDataSize() + donnees)), 0);
    ::close (f);
}

// The built tool run in the background, its output in a file: its process ID for
// signals, and how it ended as a shell reports it (128 + the signal that ended it).
class OutilEnFond
{
public:
    explicit OutilEnFond (const juce::StringArray& arguments, const juce::String& journal)
    {
        std::vector<std::string> mots;
        for (const auto& a : arguments)
            mots.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& m : mots)
            argv.push_back (m.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, journal.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }
    ~OutilEnFond()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            fin();
        }
    }

    int fin()
    {
        int etat = 0;
        rusage usage {};
        if (pid <= 0 || ::wait4 (pid, &etat, 0, &usage) != pid)
            return -1;
        pid = -1;
        memoireMaxKo = usage.ru_maxrss;
        return WIFEXITED (etat) ? WEXITSTATUS (etat) : 128 + WTERMSIG (etat);
    }

    pid_t pid = -1;
    long memoireMaxKo = 0; // the process's peak resident memory, once it has ended
};

// An X server of the test's own (Xvfb), started on a free display number.
struct XvfbPrive
{
    XvfbPrive (const char* ecran = "1600x1200x24")
    {
        if (! juce::File ("/usr/bin/Xvfb").existsAsFile()
            || ! xvfb.start ({ "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", ecran, "-nolisten", "tcp", "-noreset" },
                             juce::ChildProcess::wantStdOut))
            return;
        char c = 0;
        while (xvfb.readProcessOutput (&c, 1) == 1 && c != '\n')
            numero += juce::String::charToString (c);
        if (! numero.containsOnly ("0123456789"))
            numero.clear();
    }
    ~XvfbPrive() { xvfb.kill(); }
    juce::String affichage() const { return ":" + numero; }

    juce::ChildProcess xvfb;
    juce::String numero; // empty when there is no server
};

// The tool's own druvina-host, through a shell line ($0 is the tool).
juce::StringArray parLeShell (const juce::String& ligne) { return { "/bin/sh", "-c", ligne, DRUVINA_HOST }; }

// The temporary files of the tool's outputs in a folder.
juce::Array<juce::File> temporaires (const juce::File& dossier)
{
    return dossier.findChildFiles (juce::File::findFiles, false, ".druvina-*");
}

// Waits (bounded) until a temporary file of the tool in dossier holds more than octets.
bool attendreTemporaire (const juce::File& dossier, juce::int64 octets)
{
    for (int i = 0; i < 4000; ++i)
    {
        for (const auto& f : temporaires (dossier))
            if (f.getSize() > octets)
                return true;
        juce::Thread::sleep (5);
    }
    return false;
}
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

// A render whose reads fail partway (the system's EIO), or whose input is cut short
// while it is read, ends in error: no silence where the reads failed, nothing under
// the output's name, no temporary file left.
TEST (OutilHostile, LecturesQuiEchouent)
{
    DossierTemporaire d;
    const auto entree = d.chemin ("long.wav");
    wavCreux (entree, 2, 16, (juce::uint64) 48000 * 60 * 20, false); // 20 minutes, a hole on disk
    const auto sortie = d.chemin ("sortie.wav");
    const bool strace = juce::File ("/usr/bin/strace").existsAsFile();

    struct Cas
    {
        const char* nom;
        std::function<int (juce::String&)> lancer; // the exit code, what the tool printed
        const char* dans;
    };
    const Cas cas[] = {
        { "reads of the input fail with EIO from the 40th on",
          [&] (juce::String& texte) {
              // Only the input's reads are touched (-P): the bundle loads as usual.
              const auto r =
                  lancerProgramme ({ "/usr/bin/strace", "-f", "-qq", "-o", d.chemin ("strace.txt"), "-P", entree, "-e", "trace=read", "-e",
                                     "inject=read:error=EIO:when=40+", DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie });
              texte = r.texte;
              return r.code;
          },
          "Input/output error" },
        { "the input cut to 2 MB once 8 MB are read",
          [&] (juce::String& texte) {
              OutilEnFond outil ({ DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, d.chemin ("journal.txt"));
              // Where the tool's descriptor of the input stands, read from /proc.
              bool coupe = false;
              for (int i = 0; i < 20000 && ! coupe; ++i)
              {
                  const juce::File fds ("/proc/" + juce::String (outil.pid) + "/fd");
                  for (const auto& fd : fds.findChildFiles (juce::File::findFiles, false))
                      if (fd.getLinkedTarget().getFullPathName() == entree)
                      {
                          const auto info =
                              juce::File ("/proc/" + juce::String (outil.pid) + "/fdinfo/" + fd.getFileName()).loadFileAsString();
                          if (info.fromFirstOccurrenceOf ("pos:", false, false).trim().getLargeIntValue() > (8 << 20))
                              coupe = ::truncate (entree.toRawUTF8(), 2 << 20) == 0;
                      }
                  juce::Thread::sleep (1);
              }
              EXPECT_TRUE (coupe) << "the input was not seen being read";
              const int code = outil.fin();
              texte = juce::File (d.chemin ("journal.txt")).loadFileAsString();
              return code;
          },
          "before the frames its header announces" },
    };
    for (const auto& c : cas)
    {
        if (juce::String (c.dans) == "Input/output error" && ! strace)
            continue;
        juce::String texte;
        EXPECT_EQ (c.lancer (texte), sortieFichier) << c.nom << "\n" << texte;
        EXPECT_TRUE (texte.contains ("cannot read " + entree) && texte.contains (c.dans)) << c.nom << "\n" << texte;
        EXPECT_FALSE (juce::File (sortie).exists()) << c.nom;
        EXPECT_TRUE (temporaires (d.dossier).isEmpty()) << c.nom;
    }
}

// Signals that end a render remove its temporary file and end the tool with 128 + the
// signal; a later render removes the temporary files a killed run left (a process
// that no longer exists, nothing holding the file's lock), and only those.
TEST (OutilHostile, SignauxPendantUnRendu)
{
    DossierTemporaire d;
    const auto entree = d.chemin ("long.wav");
    wavCreux (entree, 2, 16, (juce::uint64) 48000 * 60 * 60, false); // an hour
    const auto sortie = d.chemin ("sortie.wav");

    struct Cas
    {
        const char* nom;
        juce::StringArray arguments;
        int signal; // sent once the temporary file holds 1 MB; 0: none sent
        int code;
    };
    const auto rendu = juce::String ("exec \"$0\" --bundle '") + DRUVINA_VST3 + "' render '" + entree + "' '" + sortie + "'";
    const Cas cas[] = {
        { "SIGINT", { DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, SIGINT, 128 + SIGINT },
        { "SIGTERM", { DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, SIGTERM, 128 + SIGTERM },
        { "SIGHUP", { DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, SIGHUP, 128 + SIGHUP },
        { "SIGQUIT", { DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, SIGQUIT, 128 + SIGQUIT },
        { "SIGXFSZ from a 4 MB file size limit", parLeShell ("ulimit -f 4096; " + rendu), 0, 128 + SIGXFSZ },
        { "the same limit with SIGXFSZ ignored: the write fails", parLeShell ("ulimit -f 4096; trap '' XFSZ; " + rendu), 0, sortieFichier },
    };
    for (const auto& c : cas)
    {
        OutilEnFond outil (c.arguments, d.chemin ("journal.txt"));
        if (c.signal != 0)
        {
            EXPECT_TRUE (attendreTemporaire (d.dossier, 1 << 20)) << c.nom;
            ::kill (outil.pid, c.signal);
        }
        EXPECT_EQ (outil.fin(), c.code) << c.nom << "\n" << juce::File (d.chemin ("journal.txt")).loadFileAsString();
        EXPECT_TRUE (temporaires (d.dossier).isEmpty()) << c.nom;
        EXPECT_FALSE (juce::File (sortie).exists()) << c.nom;
    }

    // (Written first: this process's own writes into the folder would remove what is left.)
    juce::String erreur;
    ASSERT_TRUE (ecrireWav (juce::File (d.chemin ("court.wav")), boucleBatterie (48000.0, 0.1), 48000.0, erreur)) << erreur;

    // Left by SIGKILL: removed by the next render into the folder. A process that
    // still runs (this one), or one holding the file's lock, keeps its file.
    OutilEnFond tue ({ DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, d.chemin ("journal.txt"));
    ASSERT_TRUE (attendreTemporaire (d.dossier, 1 << 20));
    ::kill (tue.pid, SIGKILL);
    EXPECT_EQ (tue.fin(), 128 + SIGKILL);
    ASSERT_EQ (temporaires (d.dossier).size(), 1);
    const auto abandonne = temporaires (d.dossier)[0];

    const auto vivant = d.dossier.getChildFile (".druvina-" + juce::String (::getpid()) + "-0123abcd.tmp");
    EXPECT_TRUE (vivant.replaceWithText ("vivant"));
    const auto verrouille = d.dossier.getChildFile (
        ".druvina-" + abandonne.getFileName().fromFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("-", false, false)
        + "-89abcdef.tmp");
    EXPECT_TRUE (verrouille.replaceWithText ("verrou"));
    const int verrou = ::open (verrouille.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_EQ (::flock (verrou, LOCK_EX), 0);

    const auto r = lancerHote ({ "--bundle", DRUVINA_VST3, "render", d.chemin ("court.wav"), d.chemin ("court-sortie.wav") });
    EXPECT_EQ (r.code, sortieOk) << r.texte;
    EXPECT_TRUE (r.texte.contains ("removed " + abandonne.getFullPathName())) << r.texte;
    EXPECT_FALSE (abandonne.exists());
    EXPECT_TRUE (vivant.exists());
    EXPECT_TRUE (verrouille.exists());
    ::close (verrou);
}

// Sizes at the WAV format's limits, from files whose data is a hole on disk: an
// output whose data lies within a header's length under 4 GiB is refused before
// anything is written (the WAV writer's RIFF size would wrap); on either side, and
// from an RF64 input of 2^31 frames or more, the render streams (stopped once its
// temporary file has grown).
TEST (OutilHostile, TaillesWavAuxLimites)
{
    struct Cas
    {
        juce::uint64 trames;
        int nbCanaux;
        bool rf64;
        bool refuse;
    };
    const Cas cas[] = {
        { 536870899, 2, false, false }, // data + header just fits RIFF
        { 536870900, 2, false, true },
        { 536870911, 2, false, true },
        { 1073741800, 1, false, true },
        { 1073741823, 1, false, true },
        { 536870912, 2, false, false },             // 4 GiB of data: RF64
        { (juce::uint64) 1 << 31, 1, true, false }, // 2^31 frames
        { ((juce::uint64) 1 << 31) + 12345, 2, true, false },
    };
    for (const auto& c : cas)
    {
        DossierTemporaire d;
        const auto entree = d.chemin ("entree.wav"), sortie = d.chemin ("sortie.wav");
        wavCreux (entree, c.nbCanaux, 8, c.trames, c.rf64);
        const auto nom = juce::String ((juce::int64) c.trames) + " frames x " + juce::String (c.nbCanaux) + (c.rf64 ? " RF64" : " RIFF");
        OutilEnFond outil ({ DRUVINA_HOST, "--bundle", DRUVINA_VST3, "render", entree, sortie }, d.chemin ("journal.txt"));
        if (c.refuse)
        {
            EXPECT_EQ (outil.fin(), sortieFichier) << nom;
            EXPECT_TRUE (juce::File (d.chemin ("journal.txt")).loadFileAsString().contains ("within a header's length of 4 GiB")) << nom;
        }
        else
        {
            EXPECT_TRUE (attendreTemporaire (d.dossier, 4 << 20)) << nom << "\n"
                                                                  << juce::File (d.chemin ("journal.txt")).loadFileAsString();
            ::kill (outil.pid, SIGTERM);
            EXPECT_EQ (outil.fin(), 128 + SIGTERM) << nom;
        }
        EXPECT_FALSE (juce::File (sortie).exists()) << nom;
        EXPECT_TRUE (temporaires (d.dossier).isEmpty()) << nom;
    }
}

// A FIFO output's content waits in an unnamed temporary file: in TMPDIR, or beside
// the FIFO when TMPDIR cannot hold one (named in the message). Whatever happens the
// FIFO is opened and closed, so its reader sees an end: the whole WAV, or nothing
// when the render failed (its temporary file could not grow).
TEST (OutilHostile, SortieFifoEtDossierTemporaire)
{
    DossierTemporaire d;
    const auto entree = d.chemin ("boucle.wav");
    juce::String erreur;
    ASSERT_TRUE (ecrireWav (juce::File (entree), boucleBatterie (48000.0, 0.1), 48000.0, erreur)) << erreur;
    const auto longue = d.chemin ("longue.wav");
    wavCreux (longue, 2, 16, 48000 * 60, false);
    juce::File (d.chemin ("tmp")).createDirectory();
    juce::File (d.chemin ("un-fichier")).replaceWithText ("x");

    struct Cas
    {
        const char* nom;
        const char* tmpdir; // relative to the test's folder when it starts with "@"
        const char* limite; // a shell prefix
        const char* source;
        int code;
        const char* dans; // in the tool's messages
    };
    const Cas cas[] = {
        { "TMPDIR a folder", "@tmp", "", "boucle.wav", sortieOk, "rendered" },
        { "TMPDIR missing", "@absent", "", "boucle.wav", sortieOk, "TMPDIR (\"" },
        { "TMPDIR a file", "@un-fichier", "", "boucle.wav", sortieOk, "it is not a folder" },
        { "TMPDIR relative", "tmp", "", "boucle.wav", sortieOk, "it is a relative path" },
        { "TMPDIR where nothing can be made", "/proc", "", "boucle.wav", sortieOk, "cannot hold a temporary file" },
        { "the temporary file stopped by a file size limit", "@tmp", "ulimit -f 1024; ", "longue.wav", 128 + SIGXFSZ, "" },
        { "the same, SIGXFSZ ignored", "@tmp", "ulimit -f 1024; trap '' XFSZ; ", "longue.wav", sortieFichier, "File too large" },
    };
    int numero = 0;
    for (const auto& c : cas)
    {
        const auto fifo = d.chemin ("tube-" + juce::String (++numero));
        ASSERT_EQ (::mkfifo (fifo.toRawUTF8(), 0600), 0);
        const juce::String tmpdir = c.tmpdir[0] == '@' ? d.chemin (c.tmpdir + 1) : juce::String (c.tmpdir);
        LecteurFifo lecteur (fifo);
        OutilEnFond outil (parLeShell (juce::String (c.limite) + "TMPDIR='" + tmpdir + "' exec \"$0\" --bundle '" + DRUVINA_VST3
                                       + "' render '" + d.chemin (c.source) + "' '" + fifo + "'"),
                           d.chemin ("journal.txt"));
        const int code = outil.fin();
        const auto recu = lecteur.fin();
        const auto texte = juce::File (d.chemin ("journal.txt")).loadFileAsString();
        EXPECT_EQ (code, c.code) << c.nom << "\n" << texte;
        EXPECT_TRUE (texte.contains (c.dans)) << c.nom << "\n" << texte;
        if (c.code == sortieOk)
        {
            EXPECT_TRUE (estUnWav (recu.data(), recu.size(), 2, longueurEntree)) << c.nom << ": " << recu.size() << " bytes";
            EXPECT_EQ (texte.contains ("TMPDIR"), juce::String (c.dans) != "rendered") << c.nom << "\n" << texte;
        }
        else
            EXPECT_TRUE (recu.empty()) << c.nom;
        EXPECT_EQ (typeDe (fifo), (mode_t) S_IFIFO);
    }
    EXPECT_TRUE (juce::File (d.chemin ("tmp")).findChildFiles (juce::File::findFiles, false).isEmpty());
}

// Choices, the switch and factory presets are found by name whatever the case, in
// any script; accents are part of the name.
TEST (OutilHostile, NomsSansEgardALaCasse)
{
    const auto utf8 = [] (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); };
    struct Cas
    {
        juce::StringArray options;
        int code;
        const char* ligne;
        const char* texte;
    };
    const Cas cas[] = {
        { { "--set", "focus=high" }, sortieOk, "focus", "High" },
        { { "--set", "focus=LOW" }, sortieOk, "focus", "Low" },
        { { "--set", "focus=fUlL" }, sortieOk, "focus", "Full" },
        { { "--set", "clip=on" }, sortieOk, "clip", "On" },
        { { "--set", "clip=OFF" }, sortieOk, "clip", "Off" },
        { { "--preset",
            utf8 ("PI\xc3\x88"
                  "CE ADOUCIE") },
          sortieOk,
          "vitesse",
          "35" },
        { { "--preset",
            utf8 ("pi\xc3\xa8"
                  "ce adoucie") },
          sortieOk,
          "vitesse",
          "35" },
        { { "--preset", "PIECE-ADOUCIE" }, sortieOk, "vitesse", "35" },
        { { "--preset", "piece adoucie" }, sortieUsage, nullptr, "no factory preset named" },
        { { "--set", utf8 ("focus=h\xc3\xadgh") }, sortieUsage, nullptr, "not understood for \"focus\"" },
        { { "--set", "focus=medium" }, sortieUsage, nullptr, "(Full, Low, High, or 0 to 2)" },
    };
    DossierTemporaire d;
    for (const juce::String b : { DRUVINA_VST3, DRUVINA_LV2 })
        for (const auto& c : cas)
        {
            juce::StringArray arguments { "--bundle", b, "state", "save", d.chemin ("etat") };
            arguments.addArray (c.options);
            const auto r = lancerHote (arguments);
            const auto nom = b + " " + c.options.joinIntoString (" ");
            ASSERT_EQ (r.code, c.code) << nom << "\n" << r.texte;
            if (c.ligne == nullptr)
            {
                EXPECT_TRUE (r.texte.contains (c.texte)) << nom << "\n" << r.texte;
                continue;
            }
            const auto charge = lancerHote ({ "--bundle", b, "state", "load", d.chemin ("etat") });
            juce::String ligne;
            for (const auto& l : juce::StringArray::fromLines (charge.texte))
                if (l.trim().startsWith (juce::String (c.ligne) + " "))
                    ligne = l.trim().fromFirstOccurrenceOf (" ", false, false).trim().fromFirstOccurrenceOf (" ", false, false).trim();
            EXPECT_TRUE (ligne.startsWith (c.texte)) << nom << "\n" << charge.texte;
        }
}

// A bundle named inside a folder of other things is the only one LV2 hosting reads.
TEST (OutilHostile, BundleSeulDansSonDossier)
{
    DossierTemporaire d;
    ASSERT_EQ (::symlink (DRUVINA_LV2, d.chemin ("Druvina.lv2").toRawUTF8()), 0);
    juce::File (d.chemin ("Casse.lv2")).createDirectory();
    juce::File (d.chemin ("Casse.lv2/manifest.ttl"))
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:casse> a lv2:Plugin ; rdfs:seeAlso <absent.ttl> .\n");
    juce::File (d.chemin ("Vide.lv2")).createDirectory();
    juce::File (d.chemin ("notes.txt")).replaceWithText ("pas un bundle");

    const auto r = lancerHote ({ "--bundle", d.chemin ("Druvina.lv2"), "info" });
    EXPECT_EQ (r.code, sortieOk) << r.texte;
    EXPECT_TRUE (r.texte.contains ("Druvina")) << r.texte;
    EXPECT_FALSE (r.texte.contains ("error")) << r.texte;
}

// The tool's own side of snapshot on a hostile machine: too few file descriptors for
// JUCE's window system to open the display, the X server killed while the editor is
// shown, little address space. Each ends with a documented code (a clean error for
// the first two, exit 4), and leaves no temporary file and nothing under the PNG's name.
TEST (OutilHostile, CaptureSurUneMachineHostile)
{
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "no Xvfb";
    DossierTemporaire d;
    const auto png = d.chemin ("editeur.png");

    struct Cas
    {
        const char* nom;
        const char* limite; // a shell prefix
        bool tuerLeServeur;
        std::vector<int> codes;
        std::vector<const char*> dans; // one of them is said
    };
    const Cas cas[] = {
        // Twelve descriptors run out while the plug-in loads (its threads and link) or,
        // if it got that far, when the host opens the display: a clean error either way.
        { "ulimit -n 12", "ulimit -n 12; ", false, { sortiePlugin }, { "could not open the X display", "no VST3 plug-in could be loaded" } },
        { "the X server killed during the capture", "", true, { sortiePlugin }, { "the X display was lost" } },
        // Where memory runs out decides how the tool ends: an error, or a crash in the
        // plug-in's painting, which still removes the temporary file.
        { "ulimit -v 80000", "ulimit -v 80000; ", false, { sortieOk, sortiePlugin, 128 + SIGSEGV, 128 + SIGABRT }, { "" } },
        { "ulimit -v 200000", "ulimit -v 200000; ", false, { sortieOk, sortiePlugin, 128 + SIGSEGV, 128 + SIGABRT }, { "" } },
    };
    for (const auto& c : cas)
    {
        XvfbPrive x;
        ASSERT_FALSE (x.numero.isEmpty());
        OutilEnFond outil (parLeShell (juce::String (c.limite) + "DISPLAY=" + x.affichage() + " exec \"$0\" --bundle '" + DRUVINA_VST3
                                       + "' snapshot '" + png + "' --wait " + (c.tuerLeServeur ? "20000" : "500")),
                           d.chemin ("journal.txt"));
        if (c.tuerLeServeur)
        {
            // Once the editor runs (its window's temporary PNG name exists), the server goes.
            EXPECT_TRUE (attendreTemporaire (d.dossier, -1));
            juce::Thread::sleep (1500);
            x.xvfb.kill();
        }
        const int code = outil.fin();
        const auto texte = juce::File (d.chemin ("journal.txt")).loadFileAsString();
        EXPECT_NE (std::find (c.codes.begin(), c.codes.end(), code), c.codes.end()) << c.nom << ": " << code << "\n" << texte;
        EXPECT_TRUE (std::any_of (c.dans.begin(), c.dans.end(), [&] (const char* t) { return texte.contains (t); })) << c.nom << "\n"
                                                                                                                     << texte;
        EXPECT_TRUE (temporaires (d.dossier).isEmpty()) << c.nom;
        EXPECT_EQ (juce::File (png).exists(), code == sortieOk) << c.nom;
        juce::File (png).deleteFile();
    }
}

// snapshot --feed streams the file through the plug-in as render does: ten minutes of
// stereo (230 MB as the floats a whole read would hold) leave the peak resident memory
// where a tenth of a second leaves it.
TEST (OutilHostile, CaptureNourrieEnFlux)
{
    XvfbPrive x;
    if (x.numero.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    DossierTemporaire d;
    wavCreux (d.chemin ("court.wav"), 2, 16, 4800, false);
    wavCreux (d.chemin ("long.wav"), 2, 16, (juce::uint64) 48000 * 600, false);

    std::map<juce::String, juce::int64> memoire;
    for (const juce::String source : { "court.wav", "long.wav" })
    {
        OutilEnFond outil (parLeShell ("DISPLAY=" + x.affichage() + " exec \"$0\" --bundle '" + DRUVINA_VST3 + "' snapshot '"
                                       + d.chemin ("editeur.png") + "' --wait 100 --feed '" + d.chemin (source) + "'"),
                           d.chemin ("journal.txt"));
        EXPECT_EQ (outil.fin(), sortieOk) << source << "\n" << juce::File (d.chemin ("journal.txt")).loadFileAsString();
        memoire[source] = outil.memoireMaxKo;
    }
    EXPECT_GT (memoire["court.wav"], 0);
    EXPECT_LT (memoire["long.wav"], memoire["court.wav"] + 40 * 1024)
        << memoire["court.wav"] << " kB, then " << memoire["long.wav"] << " kB";
}
