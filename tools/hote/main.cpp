// druvina-host: a command-line host that loads a Druvina .vst3 or .lv2 bundle
// through JUCE's VST3 or LV2 hosting, the way a DAW does.

#include "Analyse.h"
#include "Capture.h"
#include "Difference.h"
#include "Ecriture.h"
#include "Hote.h"
#include "Lot.h"
#include "Preselection.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

using namespace druvina::hote;

namespace
{
// Printed whole by main for --help, -h or help (exit 0), and for an empty command line (exit with
// the usage code).
const char* const aide = R"(usage: druvina-host [--bundle PATH.vst3|PATH.lv2] COMMAND [ARGUMENTS]

The bundle defaults to $DRUVINA_VST3, else the first Druvina bundle found in
~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3, ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2
(on Windows: %CommonProgramFiles%\VST3\Druvina.vst3); a .lv2 bundle is loaded
through LV2 hosting.

commands:
  info                                  identity, buses, latency and parameters as a host sees them
  render IN.wav OUT.wav [options]       render a WAV file through the plug-in (32-bit float output)
      --rate HZ        run the plug-in at this rate, 1000 … 1000000 (default: the file's; no resampling)
      --block N        block size, 1 … 65536 (default 512)
      --bypass         process through the host's bypass
      --delta          write the difference: the output minus the input delayed by the latency
      --state FILE     load a state file first
      --preset NAME    apply a factory preset first (see presets), or a .vstpreset file
  render IN… -o OUTDIR [options]        render many files and folders (folders walked, their tree kept
  render IN… --in-place [options]       under OUTDIR; only .wav/.aif/.aiff files taken, the rest listed
                                        as skipped); also render IN OUT with any option below
      --jobs N         workers, each with one plug-in instance (default: the number of cores)
      --format F       16, 24 or 32f (default: the input's; 16 and 24 with TPDF dither, clipped
                       samples counted); WAV or AIFF by the output's extension, the input's
                       loop points, markers and metadata chunks carried where the output holds them
      --auto           Auto on each file (its name as the track name); --set keeps those settings
      --in-place       render each file over itself (written whole, then renamed)
      --overwrite      replace outputs that exist (refused otherwise, before anything is written)
      --json           one JSON line per file on the standard output
      --quiet          no progress line, no line per rendered file
                       (the progress line is drawn on the standard error when it is a terminal)
  state save FILE [--preset NAME] [--set ID=VALUE]...
                                        write the plug-in's state as the host stores it
  presets                               the factory presets (identifier, name, values); both
                                        bundles hold them (.vstpreset files, pset:Preset in LV2)
  state load FILE                       load a state file, then print the parameters
  snapshot OUT.png [options]            open the editor in a real window and write a PNG of it
      --scale S        content scale, 1 … 4 (default 1); needs a 24-bit screen
      --feed IN.wav    render this file through the plug-in first, so the screen shows it
      --wait MS        how long the window runs before the picture (default 1500)
  analyse FILE.wav [--piste NAME] [--whole] [--json]
                                        what Auto would do with this sound (offline, no bundle)
  demo                                  render a generated drum loop and print what the plug-in did

  --set ID=VALUE   (render, state save, snapshot) set a parameter in its own units first:
                   attaque=25 sortie=-3.5 focus=High (or 2) clip=1

render takes mono or stereo files, of any length (RF64 included), every read checked. Outputs go
through a temporary file: a regular file is replaced whole (mode and group kept) from
.druvina-PID-XXXXXXXX.tmp beside it; a device or a FIFO is written through from an unnamed file of
$TMPDIR (else /tmp; else the output's folder), and a FIFO's reader always sees an end; a directory
is never an output. Signals, a lost display and crashes remove the temporary file; a later run
removes those a killed run left. Choice, switch and preset names ignore case (accents count).

exit codes: 0 ok, 2 usage (bad arguments, unknown parameter, value not a number or out of range),
3 file (missing bundle, unreadable file or failed read, more than 2 channels, an output that cannot
be written or is a directory, a WAV size the format cannot hold), 4 plug-in (failed to load,
process or show its editor; no X display for the window system, as when out of file descriptors;
the display lost during snapshot), 5 Auto failed (analyse; the reason is printed), 128 + N when
signal N (INT, TERM, HUP, QUIT, XFSZ) ended it; a crash ends by its signal (SIGSEGV: 139);
a batch refused before anything is written is a usage error (2); a batch ends with the code of its
first failure, every other file rendered, or 128 + the signal that stopped it (the files done are whole)
)";

// The command line as lireArguments splits it; positionnels[0] is the command word, the rest its
// operands in order.
struct Arguments
{
    juce::StringArray positionnels;
    juce::StringArray reglages; // ID=VALUE
    // Keyed by option name; set replaces, so an option given twice keeps its last value.
    juce::StringPairArray options;
    juce::StringArray drapeaux;
};

// Every usage error goes through here, so each one ends with the hint to --help and the usage exit
// code.
int erreurUsage (const juce::String& message)
{
    std::cerr << "druvina-host: " << message << "\n(see druvina-host --help)" << std::endl;
    return sortieUsage;
}

// Returns the code it is given so callers can write return echec (…) in one step.
int echec (int code, const juce::String& message)
{
    std::cerr << "druvina-host: " << message << std::endl;
    return code;
}

// Opens an output, printing what the user should know of on the way (a temporary
// folder that could not be used, stale temporary files removed).
bool ouvrirSortie (Ecriture& sortie, juce::String& erreur)
{
    const bool ouverte = sortie.ouvrir (erreur);
    for (const auto& remarque : sortie.remarques())
        std::cerr << "druvina-host: " << remarque << std::endl;
    return ouverte;
}

juce::String etatRefuse (const juce::String& fichier)
{
    return fichier + " holds no state of Druvina's: nothing loaded, the settings are unchanged";
}

// Words are matched in order. A value is taken as the next word whatever it looks like ("--rate
// --block" sets --rate to "--block"), and a word with one dash that is not -o counts as
// positional.
bool lireArguments (const juce::StringArray& mots, Arguments& a, juce::String& erreur)
{
    static const juce::StringArray avecValeur { "--rate", "--block",  "--state", "--scale", "--feed",
                                                "--wait", "--preset", "-o",      "--jobs",  "--format" };
    static const juce::StringArray sansValeur { "--bypass", "--delta", "--in-place", "--overwrite", "--json", "--quiet", "--auto" };

    for (int i = 0; i < mots.size(); ++i)
    {
        const auto& mot = mots[i];
        if (mot == "--set")
        {
            // --set must be followed by a word containing '='; "--set attaque" alone is refused.
            if (i + 1 >= mots.size() || ! mots[i + 1].containsChar ('='))
            {
                erreur = "--set needs ID=VALUE";
                return false;
            }
            a.reglages.add (mots[++i]);
        }
        else if (avecValeur.contains (mot))
        {
            if (i + 1 >= mots.size())
            {
                erreur = mot + " needs a value";
                return false;
            }
            a.options.set (mot, mots[++i]);
        }
        else if (sansValeur.contains (mot))
            a.drapeaux.add (mot);
        else if (mot.startsWith ("--"))
        {
            erreur = "unknown option " + mot;
            return false;
        }
        else
            a.positionnels.add (mot);
    }
    return true;
}

// The rates the plug-in runs at as given (the files the tool reads have the same
// bounds), and the largest block a host hands it: a host prepares with the block
// size, and an LV2 one runs a silent block of that size while preparing.
constexpr double frequenceMinHz = 1000.0, frequenceMaxHz = 1.0e6;
// 65536 samples, the largest --block accepted by both render paths.
constexpr double blocMax = 65536.0;

// A number written whole (blanks around it allowed), within [min, max]; an integer if asked.
bool lireNombre (const juce::String& texte, double min, double max, double& valeur, bool entier = false)
{
    // Blanks around the number are dropped before parsing, so " 512 " is accepted.
    const auto t = texte.trim();
    const auto* debut = t.toRawUTF8();
    char* fin = nullptr;
    const double v = std::strtod (debut, &fin);
    // strtod must consume the whole text: "12abc" fails, "1e3" reads as 1000. The negated range
    // test also rejects NaN, and with entier a value such as 512.5 is refused.
    if (t.isEmpty() || fin == nullptr || *fin != '\0' || ! (v >= min && v <= max) || (entier && v != std::floor (v)))
        return false;
    valeur = v;
    return true;
}

// Relative paths resolve against the working directory; absolute ones are kept as given.
juce::File fichierDe (const juce::String& chemin) { return juce::File::getCurrentWorkingDirectory().getChildFile (chemin); }

juce::File bundleParDefaut()
{
    // DRUVINA_VST3 wins when set, even if nothing exists there; the load then fails with that
    // path.
    const auto env = juce::SystemStats::getEnvironmentVariable ("DRUVINA_VST3", {});
    if (env.isNotEmpty())
        return fichierDe (env);
#if JUCE_WINDOWS
    const auto communs = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files");
    return juce::File (communs).getChildFile ("VST3").getChildFile ("Druvina.vst3");
#else
    // The user's bundle first, then the ones a package or install.sh --system put
    // in the system folders (VST3, then LV2); when none is there, the error names
    // the user's VST3 folder.
    const auto maison = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::File candidats[] = {
        maison.getChildFile (".vst3/Druvina.vst3"),    juce::File ("/usr/local/lib/vst3/Druvina.vst3"),
        juce::File ("/usr/lib/vst3/Druvina.vst3"),     maison.getChildFile (".lv2/Druvina.lv2"),
        juce::File ("/usr/local/lib/lv2/Druvina.lv2"), juce::File ("/usr/lib/lv2/Druvina.lv2"),
    };
    for (const auto& candidat : candidats)
        if (candidat.isDirectory())
            return candidat;
    // With no bundle found, the first candidate is returned so the load error names the user's
    // VST3 folder.
    return candidats[0];
#endif
}

int appliquerReglages (juce::AudioPluginInstance& instance, const juce::StringArray& reglages)
{
    for (const auto& r : reglages)
    {
        juce::String erreur;
        // The ID is the text before the first '=', trimmed; the value is all that follows, so
        // "a=b=c" gives the value "b=c".
        if (! reglerParametre (instance, r.upToFirstOccurrenceOf ("=", false, false).trim(), r.fromFirstOccurrenceOf ("=", false, false),
                               erreur))
            return erreurUsage (erreur);
    }
    return sortieOk;
}

// --preset NAME|FILE.vstpreset: a factory preset or a user's preset file, before any --set.
int appliquerPreselectionDemandee (juce::AudioPluginInstance& instance, const Arguments& a)
{
    if (! a.options.containsKey ("--preset"))
        return sortieOk;
    juce::String erreur;
    if (appliquerPreselection (instance, a.options["--preset"], erreur))
        return sortieOk;
    // A .vstpreset that cannot be read or parsed is a file error (3); an unknown factory preset
    // name is a usage error (2).
    return a.options["--preset"].endsWithIgnoreCase (".vstpreset") ? echec (sortieFichier, erreur) : erreurUsage (erreur);
}

void afficherParametres (juce::AudioPluginInstance& instance)
{
    for (auto* p : instance.getParameters())
    {
        // The host's bypass parameter is not one of the plug-in's own settings, so it is left out
        // of the listing.
        if (p == instance.getBypassParameter())
            continue;
        const auto label = p->getLabel();
        // Each value is shown through the parameter's own text at a normalised value, so the range
        // is the text at 0 and at 1.
        auto texte = [&] (float v) { return p->getText (v, 64) + (label.isNotEmpty() ? " " + label : juce::String()); };
        std::cout << "  " << idDe (*p).paddedRight (' ', 8) << "  " << p->getName (40).paddedRight (' ', 8) << "  "
                  << texte (p->getValue()).paddedRight (' ', 9) << "  range " << texte (0.0f) << " … " << texte (1.0f) << ", default "
                  << texte (p->getDefaultValue()) << (p->isDiscrete() ? ", " + juce::String (p->getNumSteps()) + " steps" : juce::String())
                  << "\n";
    }
}

// The plug-in takes mono or stereo: a file of more channels is refused rather than
// rendered with some of them left out.
bool canauxAcceptes (int nbCanaux, const juce::File& fichier, juce::String& erreur)
{
    // Zero channels is refused too, not only more than two.
    if (nbCanaux >= 1 && nbCanaux <= 2)
        return true;
    erreur = fichier.getFullPathName() + " has " + juce::String (nbCanaux)
        + " channels: the plug-in takes 1 or 2 (mono or stereo); split the file or mix it down first";
    return false;
}

// A level in dBFS, or "none" when no sample was finite (all NaN or infinite is not silence).
juce::String texteNiveau (const Niveaux& n, float db)
{
    // "none" only when every sample was non-finite; an empty buffer (no samples at all) still
    // shows Niveaux's default of -150.00.
    return n.finis == 0 && n.nonFinis > 0 ? juce::String ("none") : juce::String (db, 2);
}

// Two decimals, and no "-0.00" for a change that rounds to nothing.
juce::String texteEcartDb (float ecart) { return juce::String (std::round (ecart * 100.0f) / 100.0f + 0.0f, 2); }

std::unique_ptr<juce::AudioPluginInstance> charger (const juce::File& bundle, double frequence, int bloc, int& code)
{
    juce::String erreur;
    auto instance = chargerBundle (bundle, frequence, bloc, erreur);
    if (instance == nullptr)
    {
        // A bundle that exists but fails to load is a plug-in error (4); a missing path is a file
        // error (3).
        code = bundle.exists() ? sortiePlugin : sortieFichier;
        std::cerr << "druvina-host: " << erreur << std::endl;
    }
    return instance;
}

int commandeInfo (const juce::File& bundle)
{
    int code = sortieOk;
    auto instance = charger (bundle, 48000.0, 512, code);
    if (instance == nullptr)
        return code;

    juce::String erreur;
    const auto d = decrire (bundle, erreur);
    std::cout << d.name << " " << d.version << " by " << d.manufacturerName << " (" << d.pluginFormatName << ", " << d.category << ", "
              << (d.isInstrument ? "instrument" : "effect") << ")\n";
    std::cout << "bundle: " << bundle.getFullPathName() << "\n";

    auto nomBus = [] (const juce::AudioProcessor::Bus* bus) {
        return bus == nullptr ? juce::String ("none") : "\"" + bus->getName() + "\" " + bus->getCurrentLayout().getDescription();
    };
    std::cout << "buses: in " << nomBus (instance->getBus (true, 0)) << ", out " << nomBus (instance->getBus (false, 0)) << "; midi in "
              << (instance->acceptsMidi() ? "yes" : "no") << ", midi out " << (instance->producesMidi() ? "yes" : "no") << "\n";

    juce::StringArray dispositions;
    // Each layout is only checked for support, never applied, so the instance keeps its own
    // layout.
    for (auto [nom, entree, sortie] : { std::tuple { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
                                        std::tuple { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
                                        std::tuple { "mono→stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() } })
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (entree);
        l.outputBuses.add (sortie);
        dispositions.add (juce::String (juce::CharPointer_UTF8 (nom))
                          + (instance->checkBusesLayoutSupported (l) ? " accepted" : " refused"));
    }
    std::cout << "layouts: " << dispositions.joinIntoString (", ") << "\n";

    juce::StringArray latences;
    // Prepared at each rate in turn and released after reading the latency, because it may differ
    // by rate.
    for (double f : { 44100.0, 48000.0, 96000.0 })
    {
        preparer (*instance, f, 512, 2);
        latences.add (juce::String (instance->getLatencySamples()) + " samples at " + juce::String ((int) f) + " Hz");
        instance->releaseResources();
    }
    std::cout << "latency: " << latences.joinIntoString (", ") << "; tail " << instance->getTailLengthSeconds() << " s\n";
    // Shows the program count and the name of program 0 only.
    std::cout << "programs: " << instance->getNumPrograms() << " (\"" << instance->getProgramName (0) << "\")\n";
    std::cout << "parameters:\n";
    afficherParametres (*instance);
    return sortieOk;
}

// Options that only the batch has: with any of them, or with a folder or more than one
// input, render goes through the batch.
bool demandeUnLot (const Arguments& a)
{
    for (const auto* o : { "-o", "--jobs", "--format" })
        if (a.options.containsKey (o))
            return true;
    for (const auto* d : { "--in-place", "--overwrite", "--json", "--quiet", "--auto" })
        if (a.drapeaux.contains (d))
            return true;
    // positionnels still holds "render", so three words means one IN and one OUT; any other count,
    // or a folder as IN, goes to the batch.
    return a.positionnels.size() != 3 || fichierDe (a.positionnels[1]).isDirectory();
}

int commandeLot (const juce::File& bundle, const Arguments& a)
{
    OptionsLot o;
    // Drops the command word; the rest are the inputs, and for "IN OUT" the second is moved out
    // below.
    o.entrees = juce::StringArray (a.positionnels.begin() + 1, a.positionnels.size() - 1);
    o.dossierSortie = a.options["-o"];
    o.surPlace = a.drapeaux.contains ("--in-place");
    o.ecraser = a.drapeaux.contains ("--overwrite");
    o.json = a.drapeaux.contains ("--json");
    o.silencieux = a.drapeaux.contains ("--quiet");
    o.autoReglage = a.drapeaux.contains ("--auto");
    o.contourne = a.drapeaux.contains ("--bypass");
    if (o.entrees.isEmpty())
        return erreurUsage ("render needs files or folders to render");
    if (o.surPlace && a.options.containsKey ("-o"))
        return erreurUsage ("--in-place and -o exclude each other");
    if (a.options.containsKey ("--rate"))
        return erreurUsage ("--rate is for one file (render IN OUT)");
    if (a.drapeaux.contains ("--delta"))
        return erreurUsage ("--delta is for one file (render IN OUT)");
    if (! o.surPlace && ! a.options.containsKey ("-o"))
    {
        // Reached when a batch-only option such as --json is given for one file: exactly IN and
        // OUT are allowed, IN not a folder.
        if (o.entrees.size() != 2 || fichierDe (o.entrees[0]).isDirectory())
            return erreurUsage ("render needs -o OUTDIR for several files or a folder (or --in-place)");
        // The second operand becomes the single output and is removed from the inputs.
        o.sortieUnique = o.entrees[1];
        o.entrees.remove (1);
    }
    if (a.options.containsKey ("--format"))
    {
        Codage c {};
        if (! lireCodage (a.options["--format"], c))
            return erreurUsage ("--format must be 16, 24 or 32f");
        o.codage = c;
    }
    double nombre = 0.0;
    if (a.options.containsKey ("--jobs"))
    {
        if (! lireNombre (a.options["--jobs"], 1.0, 256.0, nombre, true))
            return erreurUsage ("--jobs must be a whole number from 1 to 256");
        o.travailleurs = (int) nombre;
    }
    if (a.options.containsKey ("--block"))
    {
        if (! lireNombre (a.options["--block"], 1.0, blocMax, nombre, true))
            return erreurUsage ("--block must be a whole number of samples from 1 to " + juce::String ((int) blocMax));
        o.tailleBloc = (int) nombre;
    }
    for (const auto& r : a.reglages)
        o.fixes.add (r.upToFirstOccurrenceOf ("=", false, false).trim());

    // The state file is read once: every worker's instance gets the same settings.
    juce::MemoryBlock etat;
    juce::String erreur;
    // Read and checked before any worker starts, so a bad state file fails once, with a file
    // error.
    if (a.options.containsKey ("--state") && ! lireFichierEtat (fichierDe (a.options["--state"]), etat, erreur))
        return echec (sortieFichier, erreur);
    // Captures a, etat and o by reference, so it is valid only while this function runs, which
    // rendreLot's call keeps true. Each call loads a fresh instance and applies, in order, the
    // state, the preset, then --set.
    o.charger = [&] (int& code) -> std::unique_ptr<juce::AudioPluginInstance> {
        auto instance = charger (bundle, 48000.0, o.tailleBloc, code);
        if (instance == nullptr)
            return nullptr;
        if (a.options.containsKey ("--state") && ! appliquerEtat (*instance, etat))
        {
            code = echec (sortieFichier, etatRefuse (a.options["--state"]));
            return nullptr;
        }
        // code is assigned inside the test so the failing step's exit code is what the worker
        // sees.
        if ((code = appliquerPreselectionDemandee (*instance, a)) != sortieOk
            || (code = appliquerReglages (*instance, a.reglages)) != sortieOk)
            return nullptr;
        return instance;
    };
    return rendreLot (o);
}

// The bytes JUCE's WAV writer puts around the data of a file without metadata
// (RIFF, WAVE, a JUNK chunk kept for a ds64, fmt, the data chunk's header). It
// switches to RF64 only once the data itself passes 4 GiB, so data within these
// bytes under that limit would get a RIFF size that wraps.
constexpr juce::uint64 enteteWavJuce = 104, limiteRiff = 0xffffffffull;

// Example in stereo at 4 bytes per sample: 536870899 frames give 4294967192 bytes, and 4294967192
// + 96 <= 0xffffffff, so they pass; 536870900 frames give 4294967200 bytes, which fail. Only data
// of 4294967200 … 4294967295 bytes is refused.
bool tailleWavEcrite (juce::int64 trames, int nbCanaux, juce::String& erreur)
{
    const auto donnees = (juce::uint64) trames * (juce::uint64) nbCanaux * sizeof (float);
    // Data of 4 GiB or more goes to RF64, so only the narrow band just under the limit is refused.
    if (donnees >= (juce::uint64) 1 << 32 || donnees + enteteWavJuce - 8 <= limiteRiff)
        return true;
    erreur = "the output's data (" + juce::String ((juce::int64) donnees)
        + " bytes) would lie within a header's length of 4 GiB, where the WAV writer cannot size it (neither RIFF nor RF64): "
          "render a few frames more or less";
    return false;
}

// Streams the file through the instance a block at a time (through difference, when
// given, for render --delta), and the rendered blocks to ecrivain when there is one;
// 0, or the exit code with its message printed.
int rendreFichier (LectureAudio& lecture, Rendu& rendu, int bloc, juce::AudioFormatWriter* ecrivain, const Ecriture* sortie,
                   Difference* difference = nullptr)
{
    const auto& lecteur = lecture.lecteur();
    const int nbCanaux = (int) lecteur.numChannels;
    // One buffer reused for every block; setSize below keeps its memory, so the last, shorter
    // block costs no allocation.
    juce::AudioBuffer<float> tampon (nbCanaux, bloc);
    juce::String erreur;
    for (juce::int64 debut = 0; debut < lecteur.lengthInSamples; debut += bloc)
    {
        // The last block holds what remains: 1000 samples in blocks of 512 give 512, then 488.
        const int n = (int) juce::jmin<juce::int64> (bloc, lecteur.lengthInSamples - debut);
        tampon.setSize (nbCanaux, n, false, false, true);
        // A failed read stops the render with a file error at that block.
        if (! lecture.lire (tampon, debut, n, erreur))
            return echec (sortieFichier, erreur);
        if (difference != nullptr)
            difference->rendre (rendu, tampon);
        else
            rendu.traiter (tampon);
        // The block was processed in place, so tampon now holds the rendered samples; sortie must
        // be given whenever ecrivain is.
        if (ecrivain != nullptr && ! ecrivain->writeFromAudioSampleBuffer (tampon, 0, n))
            return echec (sortieFichier, sortie->echecFlux());
    }
    return sortieOk;
}

// A WAV file to stream through the plug-in, of 1 or 2 channels; null with the message printed and code set.
std::unique_ptr<LectureAudio> ouvrirEntree (const juce::String& chemin, int& code)
{
    // Set to the file error first, so every null return carries it; callers read code only when
    // null comes back.
    code = sortieFichier;
    const auto fichier = fichierDe (chemin);
    if (! fichier.existsAsFile())
    {
        echec (code, "no file at " + fichier.getFullPathName());
        return nullptr;
    }
    juce::AudioFormatManager formats;
    // Only WAV is registered, so other containers fail here as unreadable.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    juce::String erreur;
    auto lecture = LectureAudio::ouvrir (formats, fichier, erreur);
    if (lecture == nullptr)
        echec (code, "not a readable WAV file: " + fichier.getFullPathName() + " (" + erreur + ")");
    else if (! canauxAcceptes ((int) lecture->lecteur().numChannels, fichier, erreur))
    {
        echec (code, erreur);
        // A file of the wrong channel count is closed and null returned, as for an unreadable one.
        lecture.reset();
    }
    return lecture;
}

// Checks run in order: the input is opened, the options are read, the WAV size is checked and the
// output is opened before the plug-in loads, so bad arguments or paths fail without loading it.
int commandeRender (const juce::File& bundle, const Arguments& a)
{
    if (demandeUnLot (a))
        return commandeLot (bundle, a);
    if (a.positionnels.size() != 3)
        return erreurUsage ("render needs IN.wav and OUT.wav");

    // The file is streamed through, one block at a time: memory stays flat whatever its length.
    int code = sortieOk;
    const auto lecture = ouvrirEntree (a.positionnels[1], code);
    if (lecture == nullptr)
        return code;
    const auto& lecteur = lecture->lecteur();
    // The plug-in runs at the file's rate unless --rate is given; the samples are not resampled
    // either way.
    double frequence = lecteur.sampleRate;
    juce::String erreur;

    double blocDemande = 512.0;
    if (a.options.containsKey ("--rate") && ! lireNombre (a.options["--rate"], frequenceMinHz, frequenceMaxHz, frequence))
        return erreurUsage ("--rate must be a number of Hz from " + juce::String (frequenceMinHz) + " to " + juce::String (frequenceMaxHz));
    if (a.options.containsKey ("--block") && ! lireNombre (a.options["--block"], 1.0, blocMax, blocDemande, true))
        return erreurUsage ("--block must be a whole number of samples from 1 to " + juce::String ((int) blocMax));
    const int bloc = (int) blocDemande;
    const int nbCanaux = (int) lecteur.numChannels;
    if (! tailleWavEcrite (lecteur.lengthInSamples, nbCanaux, erreur))
        return echec (sortieFichier, erreur);

    // Refused before the plug-in loads: a directory, a block device, an empty name.
    Ecriture sortie (a.positionnels[2]);
    if (! ouvrirSortie (sortie, erreur))
        return echec (sortieFichier, erreur);

    // Loaded at the rate and block size it will run at.
    auto instance = charger (bundle, frequence, bloc, code);
    if (instance == nullptr)
        return code;

    if (a.options.containsKey ("--state"))
    {
        juce::MemoryBlock etat;
        if (! lireFichierEtat (fichierDe (a.options["--state"]), etat, erreur))
            return echec (sortieFichier, erreur);
        if (! appliquerEtat (*instance, etat))
            return echec (sortieFichier, etatRefuse (a.options["--state"]));
    }
    if ((code = appliquerPreselectionDemandee (*instance, a)) != sortieOk)
        return code;
    if ((code = appliquerReglages (*instance, a.reglages)) != sortieOk)
        return code;

    // Prepared only after the state, preset and --set values are applied, so preparer sees the
    // final parameter values.
    if (! preparer (*instance, frequence, bloc, nbCanaux))
        return echec (sortiePlugin, "the plug-in refused a " + juce::String (nbCanaux) + "-channel layout");

    // Written to a temporary file first, so OUT may be IN and a failure keeps OUT as it was.
    Rendu rendu (*instance, bloc, a.drapeaux.contains ("--bypass"));
    // -1 when --delta is absent; otherwise the difference is computed against the input delayed by
    // the latency just prepared.
    Difference difference (nbCanaux, a.drapeaux.contains ("--delta") ? instance->getLatencySamples() : -1);
    {
        std::unique_ptr<juce::OutputStream> flux = sortie.flux();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain (
            flux != nullptr ? wav.createWriterFor (flux.get(), frequence, (unsigned int) nbCanaux, 32, {}, 0) : nullptr);
        if (ecrivain == nullptr)
            return echec (sortieFichier, sortie.echecFlux());
        // Once the writer exists it owns the stream and deletes it, so this pointer gives it up;
        // without a writer the unique_ptr keeps ownership.
        flux.release();
        code = rendreFichier (*lecture, rendu, bloc, ecrivain.get(), &sortie, &difference);
    }
    // Released before the success check, so the instance is released on every path past this
    // point.
    instance->releaseResources();
    if (code != sortieOk)
        return code;
    if (! sortie.terminer (erreur))
        return echec (sortieFichier, erreur);

    // With --delta the output levels are those of the difference, not of the plain rendered
    // output.
    const auto avant = rendu.entree.niveaux(), apres = (difference.estActive() ? difference.sortie : rendu.sortie).niveaux();
    // When the output is the standard output, the report goes to the standard error so it does not
    // mix with the audio bytes.
    auto& rapport = sortie.versSortieStandard() ? std::cerr : std::cout;
    rapport << "rendered " << lecteur.lengthInSamples << " samples x " << nbCanaux << " at " << frequence << " Hz, block " << bloc
            << (rendu.contourne ? ", bypassed" : "") << (a.drapeaux.contains ("--delta") ? ", difference" : "") << ", latency "
            << instance->getLatencySamples() << " samples\n"
            << "peak " << texteNiveau (avant, avant.creteDb) << " -> " << texteNiveau (apres, apres.creteDb) << " dBFS, rms "
            << texteNiveau (avant, avant.rmsDb) << " -> " << texteNiveau (apres, apres.rmsDb) << " dBFS\n";
    if (avant.nonFinis > 0 || apres.nonFinis > 0)
        rapport << "non-finite samples (NaN or infinite, left out of the levels): " << avant.nonFinis << " in, " << apres.nonFinis
                << " out\n";
    return sortieOk;
}

int commandeEtat (const juce::File& bundle, const Arguments& a)
{
    // Exactly "state save FILE" or "state load FILE"; the preset and --set apply only to save.
    if (a.positionnels.size() != 3 || (a.positionnels[1] != "save" && a.positionnels[1] != "load"))
        return erreurUsage ("state needs save FILE or load FILE");

    int code = sortieOk;
    auto instance = charger (bundle, 48000.0, 512, code);
    if (instance == nullptr)
        return code;

    const auto fichier = fichierDe (a.positionnels[2]);
    if (a.positionnels[1] == "save")
    {
        if ((code = appliquerPreselectionDemandee (*instance, a)) != sortieOk)
            return code;
        if ((code = appliquerReglages (*instance, a.reglages)) != sortieOk)
            return code;
        // Read after the preset and --set, so the file holds the settings they gave.
        const auto etat = lireEtat (*instance);
        juce::String erreur;
        Ecriture sortie (a.positionnels[2]);
        if (! ouvrirSortie (sortie, erreur))
            return echec (sortieFichier, erreur);
        bool ecrit = false;
        {
            const auto flux = sortie.flux();
            ecrit = flux != nullptr && flux->write (etat.getData(), etat.getSize());
        }
        if (! ecrit)
            return echec (sortieFichier, sortie.echecFlux());
        if (! sortie.terminer (erreur))
            return echec (sortieFichier, erreur);
        (sortie.versSortieStandard() ? std::cerr : std::cout) << "saved " << etat.getSize() << " bytes to " << sortie.nom() << "\n";
    }
    else
    {
        juce::MemoryBlock etat;
        juce::String erreur;
        if (! lireFichierEtat (fichier, etat, erreur))
            return echec (sortieFichier, erreur);
        // A file read whole but refused by the instance leaves the settings unchanged and is
        // reported as a file error.
        if (! appliquerEtat (*instance, etat))
            return echec (sortieFichier, etatRefuse (a.positionnels[2]));
        std::cout << "loaded " << etat.getSize() << " bytes\nparameters:\n";
        afficherParametres (*instance);
    }
    return sortieOk;
}

int commandeSnapshot (const juce::File& bundle, const Arguments& a)
{
    if (a.positionnels.size() != 2)
        return erreurUsage ("snapshot needs OUT.png");

    // A text that does not parse as a number reads as 0, so a bad --scale fails the 1 … 4 check
    // below.
    const float echelle = a.options.containsKey ("--scale") ? a.options["--scale"].getFloatValue() : 1.0f;
    const int attente = a.options.containsKey ("--wait") ? a.options["--wait"].getIntValue() : 1500;
    if (! (echelle >= 1.0f && echelle <= 4.0f) || attente < 0)
        return erreurUsage ("--scale must be within 1 … 4 and --wait not negative");

    // The fed file is streamed through like a render's, its output dropped.
    juce::String erreur;
    int code = sortieOk;
    std::unique_ptr<LectureAudio> lecture;
    if (a.options.containsKey ("--feed") && (lecture = ouvrirEntree (a.options["--feed"], code)) == nullptr)
        return code;
    // The fed file's rate when there is one, else 48 kHz.
    const double frequence = lecture != nullptr ? lecture->lecteur().sampleRate : 48000.0;

    // The output is opened before the plug-in loads, so a bad path fails first.
    Ecriture sortie (a.positionnels[1]);
    if (! ouvrirSortie (sortie, erreur))
        return echec (sortieFichier, erreur);

    constexpr int bloc = 512;
    auto instance = charger (bundle, frequence, bloc, code);
    if (instance == nullptr)
        return code;
    if ((code = appliquerReglages (*instance, a.reglages)) != sortieOk)
        return code;

    // The fed file's channel count, or mono with no feed; preparer's result is not checked here.
    preparer (*instance, frequence, bloc, lecture != nullptr ? (int) lecture->lecteur().numChannels : 1);
    if (lecture != nullptr)
    {
        Rendu rendu (*instance, bloc, false);
        // No writer and no output: the rendered audio only drives the plug-in's display.
        if ((code = rendreFichier (*lecture, rendu, bloc, nullptr, nullptr)) != sortieOk)
            return code;
    }

    // Opens the editor in a window, runs it for attente ms at echelle and returns an invalid image
    // with the reason in erreur on failure.
    const auto image = capturerEditeur (*instance, echelle, attente, erreur);
    if (! image.isValid())
        return echec (sortiePlugin, erreur);
    bool ecrit = false;
    {
        const auto flux = sortie.flux();
        juce::PNGImageFormat png;
        ecrit = flux != nullptr && png.writeImageToStream (image, *flux);
    }
    if (! ecrit)
        return echec (sortieFichier, sortie.echecFlux());
    if (! sortie.terminer (erreur))
        return echec (sortieFichier, erreur);
    (sortie.versSortieStandard() ? std::cerr : std::cout)
        << "wrote " << sortie.nom() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return sortieOk;
}

int commandeDemo (const juce::File& bundle)
{
    constexpr double frequence = 48000.0;
    constexpr int bloc = 512;
    // Generated once; each trial works on its own copy, so every setting is measured against the
    // same input.
    const auto boucle = boucleBatterie (frequence, 4.0);

    int code = sortieOk;
    auto instance = charger (bundle, frequence, bloc, code);
    if (instance == nullptr)
        return code;

    juce::String erreur;
    const auto d = decrire (bundle, erreur);
    std::cout << "loaded " << d.name << " " << d.version << " by " << d.manufacturerName << " (" << d.category << ") from "
              << bundle.getFullPathName() << "\n";

    const auto entree = mesurer (boucle);
    std::cout << "generated drum loop, 4 s stereo at 48 kHz: peak " << juce::String (entree.creteDb, 2) << " dBFS, rms "
              << juce::String (entree.rmsDb, 2) << " dBFS\n";

    const std::pair<const char*, juce::StringArray> essais[] = {
        { "default settings", {} },
        { "Attack +100", { "attaque=100" } },
        { "Sustain -100", { "sustain=-100" } },
        { "Attack +100, Output +6 dB, Clip on", { "attaque=100", "sortie=6", "clip=1" } },
    };
    for (const auto& [nom, reglages] : essais)
    {
        // Every parameter goes back to its default first, so a trial's settings do not carry into
        // the next.
        for (auto* p : instance->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
        if ((code = appliquerReglages (*instance, reglages)) != sortieOk)
            return code;

        auto audio = boucle;
        // Prepared, rendered and released again for each trial, so each one starts from a freshly
        // prepared instance.
        preparer (*instance, frequence, bloc, 2);
        rendre (*instance, audio, bloc, false);
        instance->releaseResources();
        const auto n = mesurer (audio);
        // Shown as the change from the input's levels, in dB.
        std::cout << "  " << juce::String (nom).paddedRight (' ', 36) << " peak " << texteEcartDb (n.creteDb - entree.creteDb)
                  << " dB, rms " << texteEcartDb (n.rmsDb - entree.rmsDb) << " dB, latency " << instance->getLatencySamples()
                  << " samples\n";
    }
    return sortieOk;
}
} // namespace

int main (int argc, char** argv)
{
    // Installed before anything can create a temporary output.
    installerNettoyageSignaux();
    juce::StringArray mots;
    for (int i = 1; i < argc; ++i)
        mots.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    if (mots.isEmpty() || mots[0] == "--help" || mots[0] == "-h" || mots[0] == "help")
    {
        std::cout << aide;
        // An empty command line prints the help but exits with the usage code; an explicit request
        // exits 0.
        return mots.isEmpty() ? sortieUsage : sortieOk;
    }

    juce::File bundle = bundleParDefaut();
    // --bundle is recognised only as the first word; anywhere else lireArguments rejects it as an
    // unknown option.
    if (mots[0] == "--bundle")
    {
        if (mots.size() < 2)
            return erreurUsage ("--bundle needs a path");
        bundle = fichierDe (mots[1]);
        mots.removeRange (0, 2);
    }
    if (mots.isEmpty())
        return erreurUsage ("no command");

    // The analysis runs on our own code and needs no bundle.
    if (mots[0] == "analyse")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return commandeAnalyse (juce::StringArray (mots.begin() + 1, mots.size() - 1));
    }

    Arguments a;
    juce::String erreur;
    if (! lireArguments (mots, a, erreur))
        return erreurUsage (erreur);

    // Before JUCE opens the display (here and in the plug-in), so both see the atoms.
    if (a.positionnels[0] == "snapshot" && ! preparerAffichage (erreur))
        return echec (sortiePlugin, erreur);

    // Created only after the display is prepared for snapshot, so JUCE opens the display
    // afterwards.
    juce::ScopedJuceInitialiser_GUI juce;
    // With no positional word, StringArray's operator[] gives an empty string, which ends at
    // "unknown command".
    const auto& commande = a.positionnels[0];

    if (commande == "info")
        return commandeInfo (bundle);
    if (commande == "render")
        return commandeRender (bundle, a);
    if (commande == "state")
        return commandeEtat (bundle, a);
    if (commande == "snapshot")
        return commandeSnapshot (bundle, a);
    if (commande == "demo")
        return commandeDemo (bundle);
    if (commande == "presets")
    {
        std::cout << listerPreselections();
        return sortieOk;
    }
    return erreurUsage ("unknown command \"" + commande + "\"");
}
