// druvina-host render over a sample library, through the built tool and both bundles:
// folders in and out with their tree, the input's sample format and metadata kept,
// hostile files and trees, refusals before anything is written, interruptions, a
// disk that fills, and Auto choosing per file.
#include "FormatEchantillons.h"
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace druvina::hote;

namespace
{
struct Dossier
{
    Dossier() { EXPECT_TRUE (racine.createDirectory()); }
    ~Dossier() { racine.deleteRecursively(); }
    juce::File operator() (const juce::String& chemin) const
    {
        const auto f = racine.getChildFile (chemin);
        f.getParentDirectory().createDirectory();
        return f;
    }
    const juce::File racine = juce::File::createTempFile ("druvina-lot");
};

const juce::String bundles[] = { DRUVINA_VST3, DRUVINA_LV2 };

// RIFF chunks written by hand, so that the files hold exactly what a case needs.
juce::MemoryBlock bloc (const char* type, const juce::MemoryBlock& corps)
{
    juce::MemoryOutputStream s;
    s.write (type, 4);
    s.writeInt ((int) corps.getSize());
    s << corps;
    if ((corps.getSize() & 1) != 0)
        s.writeByte (0);
    return s.getMemoryBlock();
}

// A decaying tone of the given format (1 PCM, 3 float), with extra chunks before the data.
void ecrireWavBrut (const juce::File& f, int canaux, int bits, int format, int trames, const juce::MemoryBlock& extra = {},
                    float amplitude = 0.5f)
{
    juce::MemoryOutputStream donnees;
    for (int i = 0; i < trames; ++i)
        for (int c = 0; c < canaux; ++c)
        {
            const double x = amplitude * std::sin (i * 0.05) * std::exp (-i / 8000.0);
            if (format == 3 && bits == 64)
                donnees.writeDouble (x);
            else if (format == 3)
                donnees.writeFloat ((float) x);
            else if (bits == 8)
                donnees.writeByte ((char) (juce::uint8) (128 + std::lround (x * 127)));
            else if (bits == 16)
                donnees.writeShort ((short) std::lround (x * 32767));
            else if (bits == 24)
            {
                const auto v = (int) std::lround (x * 8388607);
                donnees.write (&v, 3);
            }
            else
                donnees.writeInt ((int) std::lround (x * 2147483647.0));
        }
    juce::MemoryOutputStream fmt;
    fmt.writeShort ((short) format);
    fmt.writeShort ((short) canaux);
    fmt.writeInt (48000);
    fmt.writeInt (48000 * canaux * bits / 8);
    fmt.writeShort ((short) (canaux * bits / 8));
    fmt.writeShort ((short) bits);
    juce::MemoryOutputStream corps;
    corps.write ("WAVE", 4);
    corps << bloc ("fmt ", fmt.getMemoryBlock()) << extra << bloc ("data", donnees.getMemoryBlock());
    juce::MemoryOutputStream fichier;
    fichier.write ("RIFF", 4);
    fichier.writeInt ((int) corps.getDataSize());
    fichier << corps.getMemoryBlock();
    ASSERT_TRUE (f.replaceWithData (fichier.getData(), fichier.getDataSize()));
}

juce::MemoryBlock smpl (int debut, int fin)
{
    juce::MemoryOutputStream s;
    for (int v : { 0, 0, 20833, 60, 0, 0, 0, 1, 0, 0, 0, debut, fin, 0, 0 })
        s.writeInt (v);
    return bloc ("smpl", s.getMemoryBlock());
}

juce::MemoryBlock reperesAvecNoms()
{
    juce::MemoryOutputStream cue, adtl;
    cue.writeInt (2);
    for (int k : { 1, 2 })
    {
        cue.writeInt (k);
        cue.writeInt (k * 1000);
        cue.write ("data", 4);
        cue.writeInt (0);
        cue.writeInt (0);
        cue.writeInt (k * 1000);
    }
    adtl.write ("adtl", 4);
    for (int k : { 1, 2 })
    {
        juce::MemoryOutputStream l;
        l.writeInt (k);
        l.writeString (k == 1 ? "Attaque" : "Queue");
        adtl << bloc ("labl", l.getMemoryBlock());
    }
    juce::MemoryOutputStream tout;
    tout << bloc ("cue ", cue.getMemoryBlock()) << bloc ("LIST", adtl.getMemoryBlock());
    return tout.getMemoryBlock();
}

struct Lu
{
    bool ok = false;
    unsigned bits = 0;
    bool flottant = false;
    juce::int64 trames = 0;
    juce::StringPairArray meta;
};

Lu lire (const juce::File& f)
{
    juce::AudioFormatManager formats;
    enregistrerFormats (formats);
    Lu lu;
    if (std::unique_ptr<juce::AudioFormatReader> l { formats.createReaderFor (f) })
    {
        lu = { true, l->bitsPerSample, l->usesFloatingPointData, l->lengthInSamples, l->metadataValues };
        juce::AudioBuffer<float> b ((int) l->numChannels, (int) l->lengthInSamples);
        lu.ok = l->read (&b, 0, b.getNumSamples(), 0, true, true);
    }
    return lu;
}

juce::MemoryBlock contenu (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

juce::MemoryBlock joindre (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    juce::MemoryBlock m (a);
    m.append (b.getData(), b.getSize());
    return m;
}

// Every temporary file the tool may have left under a folder.
int temporaires (const juce::File& dossier) { return dossier.findChildFiles (juce::File::findFiles, true, ".druvina-*").size(); }
} // namespace

// A tree of formats and metadata, rendered into another tree: each output keeps its
// input's sample format and its loop points, markers and labels; what is not audio is
// listed as skipped; 32-bit integer and float stay 32-bit (as float), 64-bit float is a
// failure of its own while the others are rendered.
TEST (Lot, ArbreFormatsEtMetadonnees)
{
    for (const auto& b : bundles)
    {
        SCOPED_TRACE (b);
        Dossier d;
        ecrireWavBrut (d ("in/a16.wav"), 2, 16, 1, 24000);
        ecrireWavBrut (d ("in/boucles/profond/b24.wav"), 1, 24, 1, 24001, smpl (1200, 20000));
        juce::MemoryOutputStream info;
        info.write ("INFO", 4);
        info << bloc ("INAM", juce::MemoryBlock ("Coup sec", 9));
        const auto ixml = juce::String ("<BWFXML><PROJECT>Banque de coups</PROJECT></BWFXML>");
        ecrireWavBrut (d ("in/reperes.wav"), 2, 24, 1, 24000,
                       joindre (joindre (reperesAvecNoms(), bloc ("LIST", info.getMemoryBlock())),
                                bloc ("iXML", juce::MemoryBlock (ixml.toRawUTF8(), ixml.getNumBytesAsUTF8()))));
        ecrireWavBrut (d ("in/u8.wav"), 1, 8, 1, 12000);
        ecrireWavBrut (d ("in/i32.wav"), 1, 32, 1, 12000);
        ecrireWavBrut (d ("in/f32.wav"), 2, 32, 3, 12000);
        ecrireWavBrut (d ("in/f64.wav"), 1, 64, 3, 12000);
        d ("in/notes.txt").replaceWithText ("pas de l'audio");
        {
            // AIFF 24-bit with a loop, through JUCE's own writer.
            juce::AiffAudioFormat aiff;
            juce::StringPairArray meta;
            meta.set ("NumCueLoops", "0");
            auto flux = d ("in/c24.aif").createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> w (aiff.createWriterFor (flux.release(), 48000, 1, 24, meta, 0));
            juce::AudioBuffer<float> x (1, 9000);
            for (int i = 0; i < 9000; ++i)
                x.setSample (0, i, 0.3f * std::sin (i * 0.03f));
            w->writeFromAudioSampleBuffer (x, 0, 9000);
        }

        const auto r =
            lancerHote ({ "--bundle", b, "render", d ("in").getFullPathName(), "-o", d ("out").getFullPathName(), "--jobs", "2" });
        EXPECT_EQ (r.code, sortieFichier) << r.texte;
        EXPECT_TRUE (r.texte.contains ("notes.txt (not an audio file)")) << r.texte;
        EXPECT_TRUE (r.texte.contains ("64-bit float samples")) << r.texte;
        EXPECT_TRUE (r.texte.contains ("rendered 7 of 8 files")) << r.texte;

        struct Attendu
        {
            const char* chemin;
            unsigned bits;
            bool flottant;
        };
        for (const auto& [chemin, bits, flottant] :
             { Attendu { "a16.wav", 16, false }, Attendu { "boucles/profond/b24.wav", 24, false }, Attendu { "reperes.wav", 24, false },
               Attendu { "u8.wav", 8, false }, Attendu { "i32.wav", 32, true }, Attendu { "f32.wav", 32, true },
               Attendu { "c24.aif", 24, false } })
        {
            SCOPED_TRACE (chemin);
            const auto lu = lire (d ("out").getChildFile (chemin));
            EXPECT_TRUE (lu.ok);
            EXPECT_EQ (lu.bits, bits);
            EXPECT_EQ (lu.flottant, flottant);
        }
        EXPECT_TRUE (r.texte.contains ("32-bit integer written as 32-bit float")) << r.texte;
        EXPECT_FALSE (d ("out/f64.wav").exists());
        EXPECT_FALSE (d ("out/notes.txt").exists());

        const auto boucle = lire (d ("out/boucles/profond/b24.wav"));
        EXPECT_EQ (boucle.trames, 24001);
        EXPECT_EQ (boucle.meta["NumSampleLoops"], "1");
        EXPECT_EQ (boucle.meta["Loop0Start"], "1200");
        EXPECT_EQ (boucle.meta["Loop0End"], "20000");
        const auto reperes = lire (d ("out/reperes.wav"));
        EXPECT_EQ (reperes.meta["NumCuePoints"], "2");
        EXPECT_EQ (reperes.meta["Cue1Offset"], "2000");
        EXPECT_EQ (reperes.meta["CueLabel0Text"], "Attaque");
        EXPECT_EQ (reperes.meta["CueLabel1Text"], "Queue");
        // The other chunks go across byte for byte.
        const auto octets = contenu (d ("out/reperes.wav"));
        const auto* debut = static_cast<const char*> (octets.getData());
        for (const std::string texte : { "LIST", "INFOINAM", "Coup sec", "iXML", "<BWFXML><PROJECT>Banque de coups</PROJECT></BWFXML>" })
            EXPECT_NE (std::search (debut, debut + octets.getSize(), texte.begin(), texte.end()), debut + octets.getSize()) << texte;
        EXPECT_EQ (temporaires (d ("out")), 0);

        // sox reads the render as 24-bit too, when it is installed.
        if (juce::File ("/usr/bin/sox").existsAsFile())
        {
            const auto sox = lancerProgramme ({ "/usr/bin/sox", "--i", "-b", d ("out/boucles/profond/b24.wav").getFullPathName() });
            EXPECT_TRUE (sox.texte.trim() == "24") << sox.texte;
        }
    }
}

// Files and trees that must not stop a batch: each failure is named and the rest is
// rendered; corrupt metadata chunks are dropped and named, the audio still rendered; the
// output folder inside the input folder is never read as input; links to folders are not
// followed (a loop of them would never end).
TEST (Lot, EntreesHostiles)
{
    for (const auto& b : bundles)
    {
        SCOPED_TRACE (b);
        Dossier d;
        ecrireWavBrut (d ("in/bon.wav"), 2, 16, 1, 12000);
        d ("in/faux.wav").replaceWithText ("RIFF, mais pas de WAVE ici");
        juce::MemoryOutputStream profond;
        for (int i = 0; i < 200; ++i)
            profond << "<a>";
        ecrireWavBrut (d ("in/ixml.wav"), 1, 16, 1, 12000, bloc ("iXML", profond.getMemoryBlock()));
        juce::MemoryOutputStream cueFaux;
        cueFaux.writeInt (100000);
        ecrireWavBrut (d ("in/cue.wav"), 1, 24, 1, 12000, joindre (bloc ("cue ", cueFaux.getMemoryBlock()), smpl (10, 900)));
        d ("in/sous").createDirectory();
        ASSERT_EQ (::symlink ("..", d ("in/sous/boucle").getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink ("absent.wav", d ("in/mort.wav").getFullPathName().toRawUTF8()), 0);
        if (::geteuid() != 0)
        {
            ecrireWavBrut (d ("in/illisible.wav"), 1, 16, 1, 1000);
            ::chmod (d ("in/illisible.wav").getFullPathName().toRawUTF8(), 0);
        }
        // An earlier render inside the input folder: never taken as input again.
        ecrireWavBrut (d ("in/rendus/ancien.wav"), 1, 16, 1, 1000);

        const auto r = lancerHote (
            { "--bundle", b, "render", d ("in").getFullPathName(), "-o", d ("in/rendus").getFullPathName(), "--jobs", "2", "--overwrite" });
        EXPECT_EQ (r.code, sortieFichier) << r.texte;
        for (const char* attendu : { "faux.wav: not a readable audio file", "corrupt chunk dropped: iXML (not XML",
                                     "corrupt chunk dropped: cue (100000 cue points", "boucle (a link to a folder, not followed)",
                                     "mort.wav (a link to nothing)", "rendus (the output folder)" })
            EXPECT_TRUE (r.texte.contains (attendu)) << attendu << "\n" << r.texte;
        if (::geteuid() != 0)
        {
            EXPECT_TRUE (r.texte.contains ("illisible.wav: cannot read")) << r.texte;
        }
        EXPECT_TRUE (lire (d ("in/rendus/bon.wav")).ok);
        EXPECT_TRUE (lire (d ("in/rendus/ixml.wav")).ok);
        const auto cue = lire (d ("in/rendus/cue.wav"));
        EXPECT_TRUE (cue.ok);
        EXPECT_EQ (cue.meta["Loop0End"], "900"); // the sound chunk beside the corrupt one is kept
        EXPECT_FALSE (d ("in/rendus/rendus").exists());
        EXPECT_FALSE (d ("in/rendus/faux.wav").exists());
    }
}

// Refused before anything is written, the inputs untouched.
TEST (Lot, RefusAvantEcriture)
{
    Dossier d;
    ecrireWavBrut (d ("a/x.wav"), 1, 16, 1, 4800);
    ecrireWavBrut (d ("b/x.wav"), 1, 16, 1, 4800);
    ecrireWavBrut (d ("sortie/x.wav"), 1, 16, 1, 100);
    const auto avant = contenu (d ("a/x.wav"));
    const auto avantSortie = contenu (d ("sortie/x.wav"));

    struct Cas
    {
        juce::StringArray arguments;
        const char* message;
    };
    const Cas cas[] = {
        { { d ("a/x.wav").getFullPathName(), d ("b/x.wav").getFullPathName(), "-o", d ("c").getFullPathName() },
          "two inputs would be rendered to" },
        { { d ("a").getFullPathName(), "-o", d ("a").getFullPathName() }, "would replace its input" },
        { { d ("a/x.wav").getFullPathName(), d ("a/x.wav").getFullPathName(), "--format", "24" }, "would replace its input" },
        { { d ("a/x.wav").getFullPathName(), "-o", d ("sortie").getFullPathName() }, "exists (nothing was written" },
        { { d ("a/x.wav").getFullPathName(), "--in-place", "-o", d ("c").getFullPathName() }, "exclude each other" },
        { { d ("a/x.wav").getFullPathName(), "-o", d ("c").getFullPathName(), "--format", "12" }, "--format must be" },
        { { d ("a").getFullPathName() }, "needs -o OUTDIR" },
    };
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        juce::StringArray arguments { "--bundle", DRUVINA_VST3, "render" };
        arguments.addArray (c.arguments);
        const auto r = lancerHote (arguments);
        EXPECT_EQ (r.code, sortieUsage) << r.texte;
        EXPECT_TRUE (r.texte.contains (c.message)) << r.texte;
        EXPECT_FALSE (d ("c").exists());
        EXPECT_EQ (contenu (d ("a/x.wav")), avant);
        EXPECT_EQ (contenu (d ("sortie/x.wav")), avantSortie);
    }

    // In place: each file is replaced whole by its render, in its own format.
    const auto r = lancerHote ({ "--bundle", DRUVINA_VST3, "render", d ("a").getFullPathName(), "--in-place", "--set", "attaque=100" });
    EXPECT_EQ (r.code, sortieOk) << r.texte;
    EXPECT_NE (contenu (d ("a/x.wav")), avant);
    EXPECT_EQ (lire (d ("a/x.wav")).bits, 16u);
    EXPECT_EQ (temporaires (d ("a")), 0);
}

namespace
{
// Starts the tool with a file-size limit (SIGXFSZ ignored, so writes past it fail as a
// full disk does); returns its process ID.
pid_t demarrer (const juce::StringArray& arguments, const juce::File& journal, rlim_t limiteOctets = RLIM_INFINITY)
{
    const auto cheminJournal = journal.getFullPathName().toStdString();
    std::vector<std::string> mots { DRUVINA_HOST };
    for (const auto& a : arguments)
        mots.push_back (a.toStdString());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        std::vector<char*> argv;
        for (auto& m : mots)
            argv.push_back (m.data());
        argv.push_back (nullptr);
        const rlimit limite { limiteOctets, limiteOctets };
        ::setrlimit (RLIMIT_FSIZE, &limite);
        std::signal (SIGXFSZ, SIG_IGN);
        const int sortie = ::open (cheminJournal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (sortie, 1);
        ::dup2 (sortie, 2);
        ::execv (mots[0].c_str(), argv.data());
        ::_exit (127);
    }
    return pid;
}

int attendre (pid_t pid)
{
    int etat = 0;
    ::waitpid (pid, &etat, 0);
    return WIFEXITED (etat) ? WEXITSTATUS (etat) : 1000 + WTERMSIG (etat);
}

// Every output in the folder is a whole file of the expected length.
void sortiesEntieres (const juce::File& dossier, juce::int64 trames, int& nombre)
{
    nombre = 0;
    for (const auto& f : dossier.findChildFiles (juce::File::findFiles, true, "*.wav"))
    {
        const auto lu = lire (f);
        EXPECT_TRUE (lu.ok) << f.getFullPathName();
        EXPECT_EQ (lu.trames, trames) << f.getFullPathName();
        ++nombre;
    }
    EXPECT_EQ (temporaires (dossier), 0);
}
} // namespace

// SIGINT halfway and a disk that fills halfway: the files done are whole, nothing
// half-written is left under an output's name, no temporary file is left.
TEST (Lot, InterrompuOuDisquePlein)
{
    Dossier d;
    constexpr int nbFichiers = 120, trames = 48000;
    for (int i = 0; i < nbFichiers; ++i)
        ecrireWavBrut (d ("in/" + juce::String (i).paddedLeft ('0', 3) + ".wav"), 2, 24, 1, trames);

    const auto sortie = d ("out");
    const pid_t pid =
        demarrer ({ "--bundle", DRUVINA_VST3, "render", d ("in").getFullPathName(), "-o", sortie.getFullPathName(), "--jobs", "2" },
                  d ("interrompu.txt"));
    for (int essai = 0; essai < 600 && sortie.findChildFiles (juce::File::findFiles, false, "*.wav").size() < 10; ++essai)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::kill (pid, SIGINT);
    EXPECT_EQ (attendre (pid), 128 + SIGINT);
    EXPECT_TRUE (d ("interrompu.txt").loadFileAsString().contains ("stopped by SIGINT")) << d ("interrompu.txt").loadFileAsString();
    int faits = 0;
    sortiesEntieres (sortie, trames, faits);
    EXPECT_GE (faits, 10);
    EXPECT_LT (faits, nbFichiers);

    // Writes that fail partway, as on a full disk: a size limit that the short files pass
    // and the long ones (2.9 MB) meet halfway.
    for (int i = 0; i < 8; ++i)
        ecrireWavBrut (d ("mixte/" + juce::String (i) + ".wav"), 2, 24, 1, i % 2 == 0 ? trames : 10 * trames);
    const auto plein = d ("plein");
    const auto p =
        demarrer ({ "--bundle", DRUVINA_VST3, "render", d ("mixte").getFullPathName(), "-o", plein.getFullPathName(), "--jobs", "2" },
                  d ("plein.txt"), 1500000);
    EXPECT_EQ (attendre (p), sortieFichier);
    EXPECT_TRUE (d ("plein.txt").loadFileAsString().contains ("failed 4:")) << d ("plein.txt").loadFileAsString();
    sortiesEntieres (plein, trames, faits);
    EXPECT_EQ (faits, 4);
}

// Auto on each file: a kick folder and a snare folder come out with their own classes,
// --set keeps its settings fixed, a silent file is rendered with the settings given.
TEST (Lot, AutoParFichier)
{
    for (const auto& b : bundles)
    {
        SCOPED_TRACE (b);
        Dossier d;
        ASSERT_TRUE (juce::File (DRUVINA_FIXTURES "/kick.wav").copyFileTo (d ("in/kicks/Kick_03.wav")));
        ASSERT_TRUE (juce::File (DRUVINA_FIXTURES "/caisse.wav").copyFileTo (d ("in/snares/Snare_01.wav")));
        ecrireWavBrut (d ("in/silence.wav"), 1, 16, 1, 4800, {}, 0.0f);

        const auto r = lancerHote ({ "--bundle", b, "render", d ("in").getFullPathName(), "-o", d ("out").getFullPathName(), "--auto",
                                     "--json", "--set", "sortie=-3" });
        EXPECT_EQ (r.code, sortieOk) << r.texte;
        std::map<juce::String, juce::var> parFichier;
        for (const auto& ligne : juce::StringArray::fromLines (r.texte))
            if (ligne.startsWith ("{"))
            {
                const auto v = juce::JSON::parse (ligne);
                parFichier[juce::File (v["input"].toString()).getFileName()] = v;
            }
        ASSERT_EQ (parFichier.size(), 3u) << r.texte;
        EXPECT_EQ (parFichier["Kick_03.wav"]["auto"]["class"].toString(), "Kick") << r.texte;
        EXPECT_EQ (parFichier["Snare_01.wav"]["auto"]["class"].toString(), "Caisse claire") << r.texte;
        EXPECT_EQ (parFichier["Kick_03.wav"]["settings"]["attaque"].toString().removeCharacters ("+").getIntValue(), 30) << r.texte;
        for (const auto* f : { "Kick_03.wav", "Snare_01.wav", "silence.wav" })
            EXPECT_EQ (parFichier[f]["settings"]["sortie"].toString().getDoubleValue(), -3.0) << f << "\n" << r.texte;
        EXPECT_TRUE (parFichier["silence.wav"]["auto"]["skipped"].toString().startsWith ("too quiet for Auto")) << r.texte;
        EXPECT_EQ (parFichier["silence.wav"]["settings"]["attaque"].toString().removeCharacters ("+").getIntValue(), 0) << r.texte;
    }
}
