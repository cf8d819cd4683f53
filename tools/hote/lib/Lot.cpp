/*
 * Renders a batch of audio files through the hosted plug-in, one loaded instance per worker
 * thread, into WAV or AIFF outputs. rendreLot turns the inputs into a Plan by walking folders and
 * pairing each input with its output, refuses clashing or existing outputs before any write, sums
 * durations for the progress line, loads the workers' instances and installs the stop-signal
 * handlers. Lot::executer then has workers claim files by index and render each one with rendreUn
 * into a temporary file, while two finisher threads give finished files their names. The message
 * thread meanwhile runs JUCE's dispatch loop with a timer that reports results. The shared atomic
 * signalRecu makes workers stop between blocks, and the exit code is the first failing file's
 * code, or 128 plus the signal.
 */
#include "Lot.h"

#include "Ecriture.h"
#include "FichierAudio.h"
#include "Hote.h"
#include "Progression.h"
#include "Reglages.h"
#include "Rendu.h"

#include "autoreglage/Empreinte.h"
#include "autoreglage/NomsPistes.h"
#include "autoreglage/Proposition.h"
#include "dsp/Signal.h"
#include "catalogue/Catalogue.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace druvina::hote
{
namespace
{
namespace fs = std::filesystem;

// Auto's capture: at most 6 s of sound, taken a block of 512 at a time.
constexpr double captureMaxS = 6.0;
// It is also the unit of the loudness test in choisirAuto: each block of 512 is either kept whole
// or skipped.
constexpr int blocCapture = 512;
// How often the files done are reported and the progress line redrawn (at most ten times a second).
constexpr int intervalleRapportMs = 100;

// Runs a std::function on JUCE's timer, which calls back on the message thread.
struct Minuteur : juce::Timer
{
    explicit Minuteur (std::function<void()> f) : rappel (std::move (f)) {}
    // Stops the timer in the derived destructor, before the callback member rappel is destroyed,
    // so no tick can reach it while it is being torn down.
    ~Minuteur() override { stopTimer(); }
    void timerCallback() override { rappel(); }
    std::function<void()> rappel;
};
// Threads that flush finished renders to the disk and rename them, and how many renders
// may wait for them (each holds a temporary file that a signal must be able to remove).
constexpr int nbFinisseurs = 2;
// Workers block on placeLibre while this many renders already wait in aFinir, which bounds how
// many finished temporary files exist at once.
constexpr size_t attenteMaxAFinir = 4;

// One input and where it goes; without -o or a single output name, sortie is the input itself
// (rendering in place).
struct Tache
{
    juce::File entree, sortie;
};

// One file's outcome, written only by the thread that holds its index and read by the timer once
// that index has been pushed to finis.
struct Issue
{
    int code = sortieOk;
    juce::String erreur;
    // Set once the output has been opened. resumer counts a file as rendered only if code is
    // sortieOk and this is true, because files never claimed after a stop keep the default Issue,
    // whose code is also sortieOk.
    bool commence = false;
    double secondes = 0.0;
    Codage codage = Codage::flottant32;
    Niveaux avant, apres;
    // The clip count reported by EcrivainQuantifie after the last block.
    juce::int64 ecretes = 0;
    juce::StringArray notes;
    juce::String autoClasse, autoResume, autoRaison; // the class and summary, or why Auto did not choose
    bool reconnuAuSon = false;
    juce::StringPairArray reglages; // parameter ID -> text as the host shows it
    // The render, whole in its temporary file, until a finisher gives it its name.
    std::unique_ptr<Ecriture> aTerminer;
};

// The signal that stops the batch: set by the handler, read by the workers between blocks.
std::atomic<int> signalRecu { 0 };
// The handler only stores the number; workers poll it before each block and before claiming a
// file.
extern "C" void noterSignal (int s) { signalRecu.store (s); }

// rendreLot saves the previous handlers in this order and restores them by the same index, so the
// two loops must walk this array alike.
const int signauxArret[] = { SIGINT, SIGTERM,
#if ! JUCE_WINDOWS
                             SIGHUP, SIGQUIT
#endif
};

// Names the stop signals; any other number comes out as e.g. "signal 10".
juce::String nomSignal (int s)
{
    switch (s)
    {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
#if ! JUCE_WINDOWS
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
#endif
        default: break;
    }
    return "signal " + juce::String (s);
}

// Relative paths on the command line are resolved against the current working directory.
juce::File fichierDe (const juce::String& chemin) { return juce::File::getCurrentWorkingDirectory().getChildFile (chemin); }

// The same file (through links, or another name of it) on the disk.
bool memeFichier (const juce::File& a, const juce::File& b)
{
    // fs::equivalent reports an error when either path does not exist, and the error makes this
    // false, so an output not yet created matches an input only by being equal to it as a path.
    if (a == b)
        return true;
    std::error_code e;
    return fs::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), e) && ! e;
}

// weakly_canonical resolves the existing part of the path and normalises the rest, so outputs that
// do not exist yet still compare equal when written differently; on error the plain full path is
// used.
juce::String canonique (const juce::File& f)
{
    std::error_code e;
    const auto c = fs::weakly_canonical (f.getFullPathName().toStdString(), e);
    return e ? f.getFullPathName() : juce::String (c.string());
}

// The result of walking the inputs: tasks to render, skipped entries and folders that failed to
// list.
struct Plan
{
    std::vector<Tache> taches;
    juce::StringArray ignores;                                      // "path (reason)"
    std::vector<std::pair<juce::String, juce::String>> echecsListe; // folders that could not be listed
};

// A folder's audio files, sorted by name, walked into its subfolders. Links to folders
// are not followed (a loop of them would never end) and the output folder is never
// taken as input.
void parcourir (const juce::File& dossier, const juce::File& racine, const juce::File& sortie, const juce::String& sortieCanonique,
                Plan& plan)
{
    std::error_code e;
    std::vector<fs::path> noms;
    // Listing stops at the first error; the names gathered so far are then dropped and the whole
    // folder is reported as a failure.
    for (fs::directory_iterator it (dossier.getFullPathName().toStdString(), e), fin; ! e && it != fin; it.increment (e))
        noms.push_back (it->path());
    if (e)
    {
        plan.echecsListe.push_back ({ dossier.getFullPathName(), "cannot list the folder (" + juce::String (e.message()) + ")" });
        return;
    }
    // Sorting full paths fixes the order of the tasks and so the order in which workers claim
    // them.
    std::sort (noms.begin(), noms.end());
    for (const auto& nom : noms)
    {
        const juce::File f (juce::String (nom.string()));
        std::error_code el, ec;
        // symlink_status looks at the link itself, status at what it points to; a dangling link
        // leaves ec set, which the third branch below reports.
        const auto lien = fs::symlink_status (nom, el);
        const auto cible = fs::status (nom, ec);
        if (fs::is_symlink (lien) && fs::is_directory (cible))
            plan.ignores.add (f.getFullPathName() + " (a link to a folder, not followed)");
        else if (fs::is_directory (cible))
        {
            // The output folder is compared by canonical path, so a folder reached through another
            // spelling is still recognised.
            if (sortieCanonique.isNotEmpty() && canonique (f) == sortieCanonique)
                plan.ignores.add (f.getFullPathName() + " (the output folder)");
            else
                parcourir (f, racine, sortie, sortieCanonique, plan);
        }
        else if (ec)
            plan.ignores.add (f.getFullPathName()
                              + (fs::is_symlink (lien) ? " (a link to nothing)" : " (" + juce::String (ec.message()) + ")"));
        else if (! fs::is_regular_file (cible))
            plan.ignores.add (f.getFullPathName() + " (not a regular file)");
        else if (conteneurDe (f) == Conteneur::aucun)
            plan.ignores.add (f.getFullPathName() + " (not an audio file)");
        else
            plan.taches.push_back ({ f, sortie == juce::File() ? f : sortie.getChildFile (f.getRelativePathFrom (racine)) });
    }
}

// A stream that gathers a writer's small writes into large ones for another (one
// system call per block of samples would cost more than the block), and remembers how
// far the file goes, so that chunks can be added after what the writer (which owns
// this stream) has written. A failed write reaches the target's own error report.
class FluxSuivi : public juce::OutputStream
{
public:
    // Neither owns nor closes the target; fin is the caller's variable, updated as bytes are
    // written.
    FluxSuivi (juce::OutputStream& c, juce::int64& f) : cible (c), fin (f) {}
    // Writes out whatever is still buffered, so destroying the writer that owns this stream puts
    // every byte into the target.
    ~FluxSuivi() override { vider(); }

    void flush() override
    {
        vider();
        cible.flush();
    }
    // Buffered bytes belong at the old position, so they are written before seeking; otherwise
    // they would land after the new position.
    bool setPosition (juce::int64 p) override { return vider() && cible.setPosition (p); }
    // The position the writer sees includes bytes not yet passed on.
    juce::int64 getPosition() override { return cible.getPosition() + (juce::int64) tampon.size(); }
    bool write (const void* donnees, size_t taille) override
    {
        tampon.insert (tampon.end(), static_cast<const char*> (donnees), static_cast<const char*> (donnees) + taille);
        // fin keeps the farthest position, so when the writer seeks back to patch its header, fin
        // still marks the end of the data: 1000 bytes written, then a seek to 4, leaves fin at
        // 1000.
        fin = juce::jmax (fin, getPosition());
        // Writes reach the target only when the buffer holds 64 KiB or more, and such a call
        // returns the target's result.
        return tampon.size() < tailleTampon || vider();
    }

private:
    static constexpr size_t tailleTampon = 1 << 16;

    bool vider()
    {
        // An empty buffer counts as success; the buffer is cleared even after a failed write, so
        // those bytes are dropped, not retried.
        const bool ok = tampon.empty() || cible.write (tampon.data(), tampon.size());
        tampon.clear();
        return ok;
    }

    juce::OutputStream& cible;
    juce::int64& fin;
    std::vector<char> tampon;
};

// An input as JUCE's readers may see it: its corrupt metadata chunks hidden from them,
// every read checked.
std::unique_ptr<LectureAudio> ouvrirEntree (juce::AudioFormatManager& formats, const juce::File& fichier, InventaireMeta& inventaire,
                                            juce::String& erreur)
{
    // FLAC inputs are refused here, before any stream is opened.
    if (conteneurDe (fichier) == Conteneur::flac)
    {
        erreur = "FLAC is not read by this build of the tool: " + fichier.getFullPathName();
        return nullptr;
    }
    // This stream serves only the chunk inventory and is released before LectureAudio reopens the
    // file.
    auto flux = fichier.createInputStream();
    if (flux == nullptr)
    {
        erreur = fichier.existsAsFile() ? "cannot read " + fichier.getFullPathName() : "no file at " + fichier.getFullPathName();
        return nullptr;
    }
    inventaire = inventorier (*flux);
    flux.reset();
    juce::String raison;
    // The inventory's masks go to the reader so that the corrupt chunks found are hidden from
    // JUCE's parsers.
    auto lecture = LectureAudio::ouvrir (formats, fichier, raison, inventaire.masques);
    if (lecture == nullptr)
        erreur = "not a readable audio file: " + fichier.getFullPathName() + " (" + raison + ")";
    return lecture;
}

// Auto's outcome for one file; resultat and classe are meaningful only when raison is empty.
struct ChoixAuto
{
    bremoni::autoreglage::Resultat resultat;
    bremoni::autoreglage::ClasseRetenue classe;
    juce::String raison; // why Auto did not choose, empty when it did
};

// Auto on a file as the button does on a track: its sound (blocks that reach the
// capture's threshold) up to 6 s, analysed with the file's name as the track name.
ChoixAuto choisirAuto (LectureAudio& lecture, const juce::String& piste)
{
    const auto& lecteur = lecture.lecteur();
    using namespace bremoni::autoreglage;
    ChoixAuto choix;
    // At most two channels are captured, although each block is read with all of the file's
    // channels.
    const int nbCanaux = juce::jmin (2, (int) lecteur.numChannels);
    const double frequence = lecteur.sampleRate;
    // The capture size in samples: 6 s at 44100 Hz gives 264600.
    const int maximum = (int) std::ceil (captureMaxS * frequence);
    juce::AudioBuffer<float> son (nbCanaux, maximum), bloc ((int) lecteur.numChannels, blocCapture);
    int n = 0;
    // Reading stops at the end of the file or once the capture is full.
    for (juce::int64 debut = 0; debut < lecteur.lengthInSamples && n < maximum; debut += blocCapture)
    {
        // The last block may be short: a 1000-sample file gives blocks of 512 and 488.
        const int m = (int) juce::jmin<juce::int64> (blocCapture, lecteur.lengthInSamples - debut);
        // A read failure leaves the reader's message in raison and resultat untouched, which
        // rendreUn uses to treat it as a file error.
        if (! lecture.lire (bloc, debut, m, choix.raison))
            return choix;
        // A block is kept when any sample of the captured channels passes echantillonValable and
        // has a magnitude of at least seuilSon; otherwise it is skipped.
        bool fort = false;
        for (int c = 0; c < nbCanaux && ! fort; ++c)
            for (int i = 0; i < m && ! fort; ++i)
            {
                const float x = bloc.getSample (c, i);
                fort = echantillonValable (x) && std::abs (x) >= bremoni::signal::seuilSon;
            }
        if (! fort)
            continue;
        // The last kept block is cut to the room left, so n never exceeds maximum.
        const int k = juce::jmin (m, maximum - n);
        for (int c = 0; c < nbCanaux; ++c)
            son.copyFrom (c, n, bloc, c, 0, k);
        n += k;
    }
    // Below sonMinimumAutoS of kept sound Auto is skipped with a reason that gives the
    // milliseconds found against those needed.
    if (n == 0)
        choix.raison = "too quiet for Auto (no sample reaches -60 dBFS)";
    else if (n < (int) (sonMinimumAutoS * frequence))
        choix.raison = "too short for Auto (" + juce::String (n * 1000.0 / frequence, 0) + " ms of sound, "
            + juce::String ((int) (sonMinimumAutoS * 1000.0)) + " needed)";
    if (choix.raison.isNotEmpty())
        return choix;

    // Shrinks the capture to the n samples actually kept, keeping their contents.
    son.setSize (nbCanaux, n, true);
    choix.resultat = analyser (son, frequence, piste);
    if (choix.resultat.erreur.isNotEmpty())
    {
        choix.raison = "Auto failed (" + choix.resultat.erreur + ")";
        return choix;
    }
    ecarterEchantillons (son);
    const auto empreinte = mesurerEmpreinte (son, frequence);
    // The class combines the category found in the track name with the class measured from the
    // sound and its low-frequency share.
    choix.classe = classeFinale (categorieNom (piste), classerSon (empreinte), empreinte.partGrave);
    return choix;
}

// Each worker owns its instance and format manager, so workers never share plug-in state.
struct Travailleur
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Read right after loading, before any file, and restored before each file, so Auto's changes
    // for one file do not carry into the next.
    std::vector<float> base; // the batch's settings, normalised, parameter by parameter
    juce::AudioFormatManager formats;
};

class Lot
{
public:
    // issues has one slot per task so each thread writes its own slot without a lock; options is
    // held by reference and must outlive the Lot.
    Lot (const OptionsLot& o, std::vector<Tache> t) : options (o), taches (std::move (t)), issues (taches.size()) {}

    // One file through one worker's instance; the instance is prepared for it and released after.
    Issue rendreUn (Travailleur& t, const Tache& tache, Progression& progression)
    {
        Issue issue;
        // Moves issue out, so every call to it must be returned at once, as each use here does.
        auto echec = [&issue] (int code, const juce::String& erreur) {
            issue.code = code;
            issue.erreur = erreur;
            return std::move (issue);
        };
        auto& instance = *t.instance;

        InventaireMeta inventaire;
        juce::String erreur;
        const auto lecture = ouvrirEntree (t.formats, tache.entree, inventaire, erreur);
        if (lecture == nullptr)
            return echec (sortieFichier, erreur);
        const auto* lecteur = &lecture->lecteur();
        const int nbCanaux = (int) lecteur->numChannels;
        if (nbCanaux < 1 || nbCanaux > 2)
            return echec (sortieFichier,
                          tache.entree.getFullPathName() + " has " + juce::String (nbCanaux)
                              + " channels: the plug-in takes 1 or 2 (mono or stereo)");
        // The output container follows the output's extension; only WAV and AIFF are written.
        const auto conteneur = conteneurDe (tache.sortie);
        if (conteneur != Conteneur::wav && conteneur != Conteneur::aiff)
            return echec (sortieFichier,
                          "cannot write " + tache.sortie.getFullPathName() + ": "
                              + (conteneur == Conteneur::flac ? juce::String ("FLAC is not written by this build of the tool")
                                                              : juce::String ("its name ends in neither .wav nor .aif/.aiff")));
        const double frequence = lecteur->sampleRate;
        issue.secondes = (double) lecteur->lengthInSamples / frequence;

        juce::String note;
        // An explicit format is checked against the container by codagePour; otherwise codageDe
        // derives one from the input, and either may leave a note.
        issue.codage = options.codage.has_value() ? codagePour (*options.codage, conteneur, note) : codageDe (*lecteur, conteneur, note);
        if (note.isNotEmpty())
            issue.notes.add (note);
        for (const auto& e : inventaire.ecartes)
            issue.notes.add ("corrupt chunk dropped: " + e);
        juce::String perdus;
        // Chunks from the input that the output container can carry; the ones it cannot are named
        // in perdus.
        const auto blocs = blocsPour (inventaire, conteneur, perdus);
        if (perdus.isNotEmpty())
            issue.notes.add ("metadata not carried: " + perdus);

        // The batch's settings, then Auto's choice for this file over those it may change.
        for (size_t i = 0; i < t.base.size(); ++i)
            if (auto* p = instance.getParameters()[(int) i]; p->getValue() != t.base[i])
                p->setValueNotifyingHost (t.base[i]);
        if (options.autoReglage)
        {
            const auto choix = choisirAuto (*lecture, tache.entree.getFileNameWithoutExtension());
            // A read failure inside Auto fails the file; any other reason only skips Auto and the
            // file is rendered with the batch's settings.
            if (choix.resultat.erreur.isEmpty() && choix.raison.startsWith ("cannot read"))
                return echec (sortieFichier, choix.raison);
            if (choix.raison.isNotEmpty())
                issue.autoRaison = choix.raison + ": rendered with the settings given";
            else
            {
                issue.autoClasse = bremoni::autoreglage::nomDeClasse (choix.classe.classe);
                issue.reconnuAuSon = choix.classe.reconnuAuSon;
                issue.autoResume = choix.resultat.resume;
                for (const auto& r : choix.resultat.reglages)
                {
                    const juce::String id (bremoni::parametres::entree (r.parametre).id);
                    juce::String ignoree;
                    // Parameters named in options.fixes keep the batch's value; a refused value is
                    // ignored.
                    if (! options.fixes.contains (id))
                        reglerParametre (instance, id, juce::String (r.valeur), ignoree);
                }
            }
        }
        // Only the JSON line shows them: each text is a round trip through the message
        // thread in JUCE's VST3 hosting.
        if (options.json)
            for (auto* p : instance.getParameters())
                if (p != instance.getBypassParameter())
                    issue.reglages.set (idDe (*p), p->getText (p->getValue(), 64).trim());

        // Prepares for this file's rate and channel count; a refusal fails only this file.
        if (! preparer (instance, frequence, options.tailleBloc, nbCanaux, false))
            return echec (sortiePlugin, "the plug-in refused a " + juce::String (nbCanaux) + "-channel layout");

        // Nested output folders under -o are created here; a failure shows up when the output is
        // opened.
        tache.sortie.getParentDirectory().createDirectory();
        auto sortie = std::make_unique<Ecriture> (tache.sortie.getFullPathName());
        const bool ouverte = sortie->ouvrir (erreur);
        // The remarks are taken whether or not opening succeeded.
        issue.notes.addArray (sortie->remarques()); // a temporary folder not used, stale temporary files removed
        if (! ouverte)
            return echec (sortieFichier, erreur);
        issue.commence = true;

        // The Rendu measures levels on both sides of the plug-in, read into avant and apres at the
        // end.
        Rendu rendu (instance, options.tailleBloc, options.contourne);
        bool ecrit = false, lu = true;
        // The end of the audio data, kept up to date by FluxSuivi and used afterwards to append
        // chunks.
        juce::int64 fin = 0;
        {
            auto flux = sortie->flux();
            std::unique_ptr<juce::AudioFormatWriter> ecrivain;
            if (flux != nullptr)
            {
                std::unique_ptr<juce::AudioFormat> format;
                if (conteneur == Conteneur::wav)
                    format = std::make_unique<juce::WavAudioFormat>();
                else
                    format = std::make_unique<juce::AiffAudioFormat>();
                // If the writer is created it takes ownership of the stream, so the pointer is
                // released; if not, the unique_ptr deletes it.
                auto suivi = std::make_unique<FluxSuivi> (*flux, fin);
                ecrivain.reset (format->createWriterFor (suivi.get(), frequence, (unsigned int) nbCanaux, bitsDe (issue.codage), {}, 0));
                if (ecrivain != nullptr)
                    suivi.release();
            }
            if (ecrivain == nullptr)
                return echec (sortieFichier, sortie->echecFlux());

            // Seeded with the hash of the input's file name, which is the same on each run over a
            // file of that name.
            EcrivainQuantifie quantifie (*ecrivain, issue.codage, nbCanaux, options.tailleBloc,
                                         (juce::uint32) tache.entree.getFileName().hashCode());
            juce::AudioBuffer<float> tampon (nbCanaux, options.tailleBloc);
            ecrit = true;
            // Stops at the end of the input or at the first failed write.
            for (juce::int64 debut = 0; ecrit && debut < lecteur->lengthInSamples; debut += options.tailleBloc)
            {
                // Checked before every block, so a stop leaves the file unnamed after at most one
                // more block.
                if (signalRecu.load() != 0)
                    return echec (sortieFichier, "stopped by " + nomSignal (signalRecu.load()) + ", nothing written");
                const int n = (int) juce::jmin<juce::int64> (options.tailleBloc, lecteur->lengthInSamples - debut);
                // The last short block shrinks the buffer without reallocating it.
                tampon.setSize (nbCanaux, n, false, false, true);
                lu = lecture->lire (tampon, debut, n, erreur);
                if (! lu)
                    break;
                rendu.traiter (tampon);
                ecrit = quantifie.ecrire (tampon, n);
                progression.audioFait (n / frequence);
            }
            issue.ecretes = quantifie.ecretes;
            // Deleting the writer finishes its header and deletes the FluxSuivi, whose destructor
            // flushes the buffered bytes; only then is fin final, so chunks are appended after
            // this.
            ecrivain.reset(); // the header, with the final sizes
            // Chunks are appended only after a whole render was read and written.
            if (ecrit && lu && ! ajouterBlocs (*flux, fin, conteneur, blocs))
                issue.notes.add ("metadata not carried: the file is too large for its chunks");
        }
        // Releases the instance prepared for this file before the next one prepares it again.
        instance.releaseResources();
        if (! lu)
            return echec (sortieFichier, erreur + ", nothing written");
        if (! ecrit)
            return echec (sortieFichier, sortie->echecFlux());
        // The named output is left to a finisher, which flushes and renames it.
        issue.aTerminer = std::move (sortie);
        if (issue.ecretes > 0)
            issue.notes.add (juce::String (issue.ecretes) + (issue.ecretes == 1 ? " sample" : " samples") + " clipped at full scale");
        issue.avant = rendu.entree.niveaux();
        issue.apres = rendu.sortie.niveaux();
        return issue;
    }

    int executer (std::vector<Travailleur>& travailleurs, double totalSecondes)
    {
        // The progress line is drawn only when stderr is a terminal and --quiet is not given.
        const bool progresActif = ! options.silencieux && Progression::erreurEstTerminal();
        Progression progression (progresActif, (int) taches.size(), totalSecondes);
        const auto debutMs = juce::Time::getMillisecondCounterHiRes();

        // Workers render into temporary files; finishers give them their names (the
        // flush to the disk before the rename waits on the device, not on the processor,
        // so it runs beside the next renders instead of between them).
        std::atomic<size_t> suivant { 0 };
        std::mutex verrou, verrouAFinir;
        std::condition_variable aFinirPret, placeLibre;
        std::deque<size_t> finis, aFinir;
        std::vector<std::thread> fils;
        // actifs counts workers and finishers and ends the dispatch loop at zero;
        // travailleursActifs counts workers only and tells finishers when no more work can come.
        std::atomic<int> travailleursActifs { (int) travailleurs.size() }, actifs { (int) travailleurs.size() + nbFinisseurs };
        // Queues an index for the timer to report; the lock is shared with the timer's swap.
        const auto fini = [&] (size_t i) {
            const std::lock_guard<std::mutex> l (verrou);
            finis.push_back (i);
        };
        for (auto& t : travailleurs)
            fils.emplace_back ([&, tr = &t] {
                // After a signal no new file is claimed; files never claimed keep a default Issue.
                for (size_t i; signalRecu.load() == 0 && (i = suivant.fetch_add (1)) < taches.size();)
                {
                    issues[i] = rendreUn (*tr, taches[i], progression);
                    // A file with nothing to finish (a failure) is reported right away.
                    if (issues[i].aTerminer == nullptr)
                    {
                        progression.fichierFini();
                        fini (i);
                        continue;
                    }
                    std::unique_lock<std::mutex> l (verrouAFinir);
                    // Waits for room in aFinir; a finisher's pop wakes it through placeLibre.
                    placeLibre.wait (l, [&] { return aFinir.size() < attenteMaxAFinir; });
                    aFinir.push_back (i);
                    aFinirPret.notify_one();
                }
                {
                    // The decrement is made under the finishers' lock, so a finisher cannot test
                    // its condition, miss this change and sleep through the notification.
                    const std::lock_guard<std::mutex> l (verrouAFinir);
                    travailleursActifs.fetch_sub (1);
                    aFinirPret.notify_all();
                }
                actifs.fetch_sub (1);
            });
        for (int k = 0; k < nbFinisseurs; ++k)
            fils.emplace_back ([&] {
                for (;;)
                {
                    size_t i = 0;
                    {
                        std::unique_lock<std::mutex> l (verrouAFinir);
                        // Wakes when a render is waiting or when no worker remains.
                        aFinirPret.wait (l, [&] { return ! aFinir.empty() || travailleursActifs.load() == 0; });
                        // Empty here means every worker is done, so the finisher exits.
                        if (aFinir.empty())
                            break;
                        i = aFinir.front();
                        aFinir.pop_front();
                        placeLibre.notify_one();
                    }
                    // Only this finisher took index i from the queue, so the issue is read and
                    // written without a lock.
                    auto& issue = issues[i];
                    juce::String erreur;
                    // A failed flush or rename turns a finished render into a file failure.
                    if (! issue.aTerminer->terminer (erreur))
                    {
                        issue.code = sortieFichier;
                        issue.erreur = erreur;
                    }
                    issue.aTerminer.reset();
                    progression.fichierFini();
                    fini (i);
                }
                actifs.fetch_sub (1);
            });

        // The message loop runs, waiting on messages rather than polling: JUCE's VST3
        // hosting takes the message thread's lock to prepare an instance and to read or
        // set a parameter's text, and a worker waits for it. A timer reports the files
        // done and redraws the progress line, and ends the loop once every thread is done.
        int code = sortieOk;
        // Swaps the finished indices out under the lock and reports them outside it, so printing
        // never holds up the threads.
        Minuteur minuteur ([&] {
            std::deque<size_t> lot;
            {
                const std::lock_guard<std::mutex> l (verrou);
                lot.swap (finis);
            }
            if (! lot.empty())
                progression.effacer();
            for (const auto i : lot)
            {
                rapporter (i);
                // The first failing code reported becomes the batch's code.
                if (issues[i].code != sortieOk && code == sortieOk)
                    code = issues[i].code;
            }
            progression.dessiner (! lot.empty());
            // Tested under the same lock as fini: threads queue their last index before lowering
            // actifs, so actifs at zero and finis empty means nothing is left to report.
            const std::lock_guard<std::mutex> l (verrou);
            if (actifs.load() == 0 && finis.empty())
            {
                minuteur.stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        });
        minuteur.startTimer (intervalleRapportMs);
        // Blocks until the timer calls stopDispatchLoop; the threads are joined only after that.
        juce::MessageManager::getInstance()->runDispatchLoop();
        for (auto& f : fils)
            f.join();
        progression.terminer();
        resumer ((juce::Time::getMillisecondCounterHiRes() - debutMs) / 1000.0);
        if (signalRecu.load() != 0)
            return 128 + signalRecu.load();
        return code;
    }

    juce::StringArray ignores;
    std::vector<std::pair<juce::String, juce::String>> echecsAvant; // listed as failures before any render

private:
    static juce::String niveau (const Niveaux& n, float db)
    {
        // "none" when the measure saw no finite sample but some non-finite ones; otherwise the
        // level to two decimals.
        return n.finis == 0 && n.nonFinis > 0 ? juce::String ("none") : juce::String (db, 2);
    }

    // Failures go to stderr as text or to stdout as a JSON line; --quiet hides only successful
    // text lines.
    void rapporter (size_t i)
    {
        const auto& t = taches[i];
        const auto& is = issues[i];
        if (is.code != sortieOk)
        {
            if (options.json)
                std::cout << ligneJson (t, is) << std::endl;
            else
                std::cerr << "failed " << t.entree.getFullPathName() << ": " << is.erreur << std::endl;
            return;
        }
        if (options.json)
        {
            std::cout << ligneJson (t, is) << std::endl;
            return;
        }
        if (options.silencieux)
            return;
        juce::String ligne;
        ligne << t.sortie.getFullPathName() << ": " << texteCodage (is.codage) << ", " << juce::String (is.secondes, 3) << " s, peak "
              << niveau (is.avant, is.avant.creteDb) << " -> " << niveau (is.apres, is.apres.creteDb) << " dBFS";
        if (is.autoResume.isNotEmpty())
            ligne << "; Auto: " << is.autoResume;
        else if (is.autoRaison.isNotEmpty())
            ligne << "; " << is.autoRaison;
        for (const auto& n : is.notes)
            ligne << "; " << n;
        std::cout << ligne << std::endl;
    }

    juce::String ligneJson (const Tache& t, const Issue& is) const
    {
        // The objects are reference-counted once wrapped in a var, which frees them when the last
        // var goes.
        auto* o = new juce::DynamicObject();
        o->setProperty ("input", t.entree.getFullPathName());
        o->setProperty ("output", t.sortie.getFullPathName());
        if (is.code != sortieOk)
        {
            o->setProperty ("error", is.erreur);
            o->setProperty ("code", is.code);
            // toString with true puts the whole object on one line, one line per file.
            return juce::JSON::toString (juce::var (o), true);
        }
        o->setProperty ("format", texteCodage (is.codage));
        o->setProperty ("seconds", is.secondes);
        auto* r = new juce::DynamicObject();
        for (int k = 0; k < is.reglages.size(); ++k)
            r->setProperty (is.reglages.getAllKeys()[k], is.reglages.getAllValues()[k]);
        o->setProperty ("settings", juce::var (r));
        // dBFS to the hundredth, as the text line gives them.
        const auto db = [] (float x) { return std::round ((double) x * 100.0) / 100.0; };
        auto* n = new juce::DynamicObject();
        n->setProperty ("peakIn", db (is.avant.creteDb));
        n->setProperty ("peakOut", db (is.apres.creteDb));
        n->setProperty ("rmsIn", db (is.avant.rmsDb));
        n->setProperty ("rmsOut", db (is.apres.rmsDb));
        o->setProperty ("levels", juce::var (n));
        o->setProperty ("clipped", is.ecretes);
        if (options.autoReglage)
        {
            auto* a = new juce::DynamicObject();
            if (is.autoResume.isNotEmpty())
            {
                a->setProperty ("class", is.autoClasse);
                a->setProperty ("fromSound", is.reconnuAuSon);
                a->setProperty ("summary", is.autoResume);
            }
            else
                a->setProperty ("skipped", is.autoRaison);
            o->setProperty ("auto", juce::var (a));
        }
        juce::Array<juce::var> notes;
        for (const auto& x : is.notes)
            notes.add (x);
        o->setProperty ("notes", notes);
        return juce::JSON::toString (juce::var (o), true);
    }

    void resumer (double secondesEcoulees)
    {
        int reussis = 0;
        double audio = 0.0;
        juce::StringArray echecs;
        // Listing failures from the walk come first, before the per-file failures.
        for (const auto& [chemin, raison] : echecsAvant)
            echecs.add (chemin + ": " + raison);
        for (size_t i = 0; i < taches.size(); ++i)
        {
            // Unclaimed files (ok but not commenced) count neither as rendered nor as failed.
            if (issues[i].code == sortieOk && issues[i].commence)
            {
                ++reussis;
                audio += issues[i].secondes;
            }
            else if (issues[i].code != sortieOk)
                echecs.add (taches[i].entree.getFullPathName() + ": " + issues[i].erreur);
        }
        auto& e = std::cerr;
        if (! options.silencieux)
        {
            e << "rendered " << reussis << " of " << taches.size() << (taches.size() == 1 ? " file" : " files") << " ("
              << juce::String (audio, 1) << " s of audio) in " << juce::String (secondesEcoulees, 1) << " s";
            // Real-time factor: 120 s of audio in 30 s gives 4.0x.
            if (secondesEcoulees > 0.0 && audio > 0.0)
                e << ", " << juce::String (audio / secondesEcoulees, 1) << "x real time";
            e << "\n";
            if (! ignores.isEmpty())
            {
                e << "skipped " << ignores.size() << ":\n";
                for (const auto& x : ignores)
                    e << "  " << x << "\n";
            }
        }
        if (! echecs.isEmpty())
        {
            e << "failed " << echecs.size() << ":\n";
            for (const auto& x : echecs)
                e << "  " << x << "\n";
        }
        if (const int s = signalRecu.load(); s != 0)
        {
            // Files cut short by the signal are found by the prefix of their error text.
            juce::StringArray enCours;
            for (size_t i = 0; i < taches.size(); ++i)
                if (issues[i].erreur.startsWith ("stopped by"))
                    enCours.add (taches[i].entree.getFullPathName());
            e << "stopped by " << nomSignal (s) << ": " << reussis << " of " << taches.size()
              << " files rendered, each whole; not written: " << (taches.size() - (size_t) reussis)
              << (enCours.isEmpty() ? juce::String() : " (stopped in " + enCours.joinIntoString (", ") + ")") << "\n";
        }
        e << std::flush;
    }

    const OptionsLot& options;
    std::vector<Tache> taches;
    std::vector<Issue> issues;
};

// Reports a refusal and returns the usage code; nothing has been written at that point.
int refuser (const juce::String& message)
{
    std::cerr << "druvina-host: " << message << std::endl;
    return sortieUsage;
}
} // namespace

int rendreLot (const OptionsLot& options)
{
    Plan plan;
    const bool versDossier = options.dossierSortie.isNotEmpty();
    const auto dossierSortie = versDossier ? fichierDe (options.dossierSortie) : juce::File();
    // -o must name a folder or a path that does not exist yet.
    if (versDossier && dossierSortie.existsAsFile())
        return refuser ("-o names a file, not a folder: " + dossierSortie.getFullPathName());
    const auto sortieCanonique = versDossier ? canonique (dossierSortie) : juce::String();

    for (const auto& e : options.entrees)
    {
        const auto f = fichierDe (e);
        // A folder given on the command line is its own root, so its subfolders are recreated
        // under -o.
        if (f.isDirectory())
        {
            const auto racine = f;
            parcourir (f, racine, dossierSortie, sortieCanonique, plan);
        }
        else if (options.sortieUnique.isNotEmpty())
            plan.taches.push_back ({ f, fichierDe (options.sortieUnique) });
        else
            plan.taches.push_back ({ f, versDossier ? dossierSortie.getChildFile (f.getFileName()) : f });
    }

    // Refused before anything is written: an input as its own output (unless in place),
    // two inputs onto one output, outputs already there (unless --overwrite).
    std::map<juce::String, juce::String> parSortie;
    // Outputs are keyed by canonical path, so two spellings of one output collide here.
    for (const auto& t : plan.taches)
    {
        const auto nom = canonique (t.sortie);
        if (const auto deja = parSortie.find (nom); deja != parSortie.end())
            return refuser ("two inputs would be rendered to " + t.sortie.getFullPathName() + ": " + deja->second + " and "
                            + t.entree.getFullPathName() + " (nothing was written)");
        parSortie[nom] = t.entree.getFullPathName();
        if (! options.surPlace && memeFichier (t.entree, t.sortie))
            return refuser ("the output would replace its input " + t.entree.getFullPathName()
                            + " (nothing was written; --in-place renders files over themselves)");
        // An existing output blocks the batch unless --overwrite or --in-place is given.
        if (! options.surPlace && ! options.ecraser && t.sortie.exists())
            return refuser ("the output " + t.sortie.getFullPathName() + " exists (nothing was written; --overwrite replaces outputs)");
    }
    // In place each output is its input, so an input that is the same file as another task's
    // output means two inputs are one file; fs::equivalent also catches names that canonical paths
    // do not unify.
    if (options.surPlace)
        for (const auto& t : plan.taches)
            for (const auto& u : plan.taches)
                if (&t != &u && memeFichier (t.entree, u.sortie))
                    return refuser ("two inputs are the same file: " + t.entree.getFullPathName() + " (nothing was written)");

    // The total for the progress line, from the headers.
    double totalSecondes = 0.0;
    {
        // Headers are read with a separate format manager; an unreadable input adds nothing and
        // fails later in its worker.
        juce::AudioFormatManager formats;
        enregistrerFormats (formats);
        for (const auto& t : plan.taches)
        {
            InventaireMeta inventaire;
            juce::String ignoree;
            if (const auto l = ouvrirEntree (formats, t.entree, inventaire, ignoree))
                totalSecondes += (double) l->lecteur().lengthInSamples / l->lecteur().sampleRate;
        }
    }

    Lot lot (options, plan.taches);
    lot.ignores = plan.ignores;
    lot.echecsAvant = plan.echecsListe;
    // With no task the batch ends as a file error, listing what was skipped or failed to list.
    if (plan.taches.empty())
    {
        std::cerr << "druvina-host: no audio file to render" << (plan.ignores.isEmpty() ? "" : " (everything found was skipped)") << "\n";
        for (const auto& x : plan.ignores)
            std::cerr << "  skipped " << x << "\n";
        for (const auto& [c, r] : plan.echecsListe)
            std::cerr << "  failed " << c << ": " << r << "\n";
        return sortieFichier;
    }

    const int nbCoeurs = juce::jmax (1, juce::SystemStats::getNumCpus());
    // The worker count is limited to the number of files: 3 files on 8 cores give 3 workers; a
    // --workers value of 0 or less means one per core.
    const int nb = juce::jlimit (1, (int) plan.taches.size(), options.travailleurs > 0 ? options.travailleurs : nbCoeurs);
    std::vector<Travailleur> travailleurs ((size_t) nb);
    for (auto& t : travailleurs)
    {
        int code = sortieOk;
        // A load failure returns its code at once; the instances already loaded are destroyed with
        // the vector.
        t.instance = options.charger (code);
        if (t.instance == nullptr)
            return code;
        enregistrerFormats (t.formats);
        for (auto* p : t.instance->getParameters())
            t.base.push_back (p->getValue());
    }

    // Cleared so a signal from an earlier batch in the same process does not stop this one.
    signalRecu.store (0);
    std::vector<void (*) (int)> anciens;
    // The previous handlers are kept to be restored once the batch ends.
    for (const int s : signauxArret)
        anciens.push_back (std::signal (s, noterSignal));
    int code = lot.executer (travailleurs, totalSecondes);
    for (size_t k = 0; k < anciens.size(); ++k)
        std::signal (signauxArret[k], anciens[k]);
    // A folder that could not be listed makes the batch fail even when every render succeeded.
    if (code == sortieOk && ! plan.echecsListe.empty())
        code = sortieFichier;
    return code;
}
} // namespace druvina::hote
