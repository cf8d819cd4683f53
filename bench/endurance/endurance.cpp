// A long session with one instance of the built bundle, as a busy project gives
// it: JUCE's VST3 hosting, an audio thread feeding a drum loop in real time (48 kHz,
// blocks of 512), and on the message thread, at moments drawn from a seeded
// generator, automation of every parameter in gestures, track renames (long and
// odd Unicode names among them), state saves and loads (the loaded state must give
// back the saved values), while a hostile leader on 127.0.0.1 (MeneurHostile)
// sends valid and invalid traffic and waits for every answer.
//
// Every few seconds a line (and a CSV row with --csv): elapsed seconds, resident
// memory, threads, open descriptors, requests sent / answered / unanswered, late
// audio blocks. At the end, the slope of memory (its peaks) over the second half and the
// verdict: PASS when memory is flat within the tolerance, threads and descriptors
// no higher in the second half than in the first, every request answered and
// every state loaded back as saved. Exit 0 on PASS, 1 on FAIL, 2 or 4 as druvina-host.
//
// Usage: druvina-endurance [--minutes 30] [--bundle Druvina.vst3] [--csv fichier.csv]
//        [--graine 1] [--intervalle 5] [--tolerance 50]   (tolerance in KB/min)
//        [--seulement automation|renommages|etats|lien]   (one kind of event alone)
// (DRUVINA_ENDURANCE_TRACE=1: every frame both ways but "mesures", and the host's
// moves of the parameters, on stderr.)

#include "Hote.h"
#include "MeneurHostile.h"
#include "../Processus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include <signal.h>

namespace
{
using druvina::endurance::MeneurHostile;

constexpr double frequence = 48000.0;
constexpr int tailleBloc = 512;

// Mean time between two events of each kind, ms (drawn as exponential delays).
constexpr double automationMs = 40.0;
constexpr double renommageMs = 1500.0;
constexpr double sauvegardeMs = 3000.0;
constexpr double chargementMs = 4000.0;
constexpr int etatsGardes = 4;

// A VST3 host hands the name over in a buffer of 128 UTF-16 units: the longest it
// can give is 127 of them (JUCE 7.0.5's hosting would write a longer name past the
// plug-in's buffer, so longer ones are cut here as a real host does).
constexpr int unitesNomMax = 127;

double maintenant() { return juce::Time::getMillisecondCounterHiRes(); }

const bool trace = std::getenv ("DRUVINA_ENDURANCE_TRACE") != nullptr;

struct Releve
{
    double secondes = 0;
    long rssKo = 0, tasKo = 0;
    int fils = 0, descripteurs = 0;
    MeneurHostile::Bilan lien;
    long blocsEnRetard = 0;
    long automations = 0, renommages = 0, sauvegardes = 0, chargements = 0, etatsFaux = 0;
};

// Everything the host does on its message thread, from one timer.
class Ordonnanceur : private juce::Timer
{
public:
    Ordonnanceur (juce::AudioPluginInstance& i, MeneurHostile& m, juce::int64 graine, const juce::String& seulement)
        : instance (i), meneur (m), hasard (graine), seul (seulement)
    {
        const auto t = maintenant();
        for (auto* p : instance.getParameters())
            parametres.push_back ({ p, druvina::hote::idDe (*p), false });
        prochaineAutomation = t + tirer (automationMs);
        prochainRenommage = t + tirer (renommageMs);
        prochaineSauvegarde = t + tirer (sauvegardeMs);
        prochainChargement = t + tirer (chargementMs);
        startTimer (5);
    }

    ~Ordonnanceur() override { stopTimer(); }

    std::atomic<long> automations { 0 }, renommages { 0 }, sauvegardes { 0 }, chargements { 0 }, etatsFaux { 0 };
    juce::StringArray fautes; // message thread

private:
    struct Parametre
    {
        juce::AudioProcessorParameter* p;
        juce::String id;
        bool enGeste;
    };

    struct Etat
    {
        juce::MemoryBlock donnees;
        std::map<juce::String, juce::String> valeurs;
    };

    // The parameter values in the plug-in's own block of a host state, as written.
    // (The host's cached values are no measure: JUCE's hosting keeps the value it
    // set last, unsnapped, unless the plug-in reports a change.)
    static std::map<juce::String, juce::String> valeursEtat (const juce::MemoryBlock& etatHote)
    {
        std::map<juce::String, juce::String> v;
        const auto bloc = druvina::hote::etatPluginDepuisHote (etatHote);
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bloc.getData(), (int) bloc.getSize()))
            for (const auto* p : xml->getChildWithTagNameIterator ("PARAM"))
                v[p->getStringAttribute ("id")] = p->getStringAttribute ("value");
        return v;
    }

    bool permis (const char* genre) const { return seul.isEmpty() || seul == genre; }

    double tirer (double moyenneMs) { return moyenneMs * -std::log (1.0 - hasard.nextDouble() * 0.999); }

    void timerCallback() override
    {
        const auto t = maintenant();
        const auto reserve = meneur.parametreReserve();
        if (t >= prochaineAutomation && permis ("automation"))
        {
            automatiser (reserve);
            prochaineAutomation = t + tirer (automationMs);
        }
        if (t >= prochainRenommage && permis ("renommages"))
        {
            renommer();
            prochainRenommage = t + tirer (renommageMs);
        }
        if (t >= prochaineSauvegarde && permis ("etats"))
        {
            sauvegarder();
            prochaineSauvegarde = t + tirer (sauvegardeMs);
        }
        // A state load sets every parameter: not while the leader waits to see one set.
        if (t >= prochainChargement && reserve.isEmpty() && permis ("etats"))
        {
            charger();
            prochainChargement = t + tirer (chargementMs);
        }
    }

    // One step of a gesture: it begins, moves, or ends, as a hand on a control does.
    void automatiser (const juce::String& reserve)
    {
        for (auto& p : parametres)
            if (p.enGeste && p.id == reserve)
            {
                p.p->endChangeGesture();
                p.enGeste = false;
            }

        auto& p = parametres[(size_t) hasard.nextInt ((int) parametres.size())];
        if (p.id == reserve)
            return;
        if (! p.enGeste)
        {
            p.p->beginChangeGesture();
            p.enGeste = true;
        }
        const auto v = hasard.nextFloat();
        if (trace)
            std::fprintf (stderr, "%.0f host %s %g\n", maintenant(), p.id.toRawUTF8(), (double) v);
        p.p->setValueNotifyingHost (v);
        if (hasard.nextInt (4) == 0)
        {
            p.p->endChangeGesture();
            p.enGeste = false;
        }
        ++automations;
    }

    juce::String nomAuHasard()
    {
        static const juce::juce_wchar familles[][2] = {
            { 0x20, 0x7e },       // ASCII
            { 0xc0, 0x17f },      // Latin accents
            { 0x391, 0x3c9 },     // Greek
            { 0x410, 0x44f },     // Cyrillic
            { 0x5d0, 0x5ea },     // Hebrew (right to left)
            { 0x627, 0x64a },     // Arabic
            { 0x300, 0x36f },     // combining marks, alone or after anything
            { 0x200b, 0x200f },   // zero-width and direction marks
            { 0x4e00, 0x4fff },   // CJK
            { 0x1f300, 0x1f64f }, // emoji (two UTF-16 units each)
            { 0x1, 0x1f },        // control characters
            { 0xfeff, 0xfeff },   // byte-order mark
        };
        constexpr int nbFamilles = (int) (sizeof (familles) / sizeof (familles[0]));

        const int classe = hasard.nextInt (10);
        const int longueur = classe < 5 ? 1 + hasard.nextInt (16) : classe < 8 ? 16 + hasard.nextInt (64) : 200 + hasard.nextInt (2000);
        const int famille = hasard.nextInt (nbFamilles);
        juce::String nom;
        for (int i = 0; i < longueur; ++i)
        {
            const auto& f = familles[hasard.nextInt (3) == 0 ? hasard.nextInt (nbFamilles) : famille];
            nom += juce::String::charToString (f[0] + (juce::juce_wchar) hasard.nextInt ((int) (f[1] - f[0]) + 1));
        }

        // Cut to what a VST3 host hands over, never between the halves of a pair.
        int unites = 0;
        auto fin = nom.getCharPointer();
        for (auto c = nom.getCharPointer(); ! c.isEmpty(); ++c)
        {
            unites += *c >= 0x10000 ? 2 : 1;
            if (unites > unitesNomMax)
                break;
            fin = c + 1;
        }
        return juce::String (nom.getCharPointer(), fin);
    }

    void renommer()
    {
        auto nom = nomAuHasard();
        if (nom == dernierNom || nom.isEmpty())
            return;
        dernierNom = nom;
        juce::AudioProcessor::TrackProperties proprietes;
        proprietes.name = nom;
        if (hasard.nextBool())
            proprietes.colour = juce::Colour ((juce::uint32) hasard.nextInt());
        // Awaited first: the member sends "piste" from inside the call.
        meneur.pisteDonnee (nom);
        instance.updateTrackProperties (proprietes);
        ++renommages;
    }

    void sauvegarder()
    {
        Etat e;
        instance.getStateInformation (e.donnees);
        e.valeurs = valeursEtat (e.donnees);
        if (e.valeurs.size() != 7)
        {
            ++etatsFaux;
            fautes.add ("a saved state with " + juce::String ((int) e.valeurs.size()) + " parameters");
        }
        etats.push_back (std::move (e));
        if ((int) etats.size() > etatsGardes)
            etats.erase (etats.begin());
        ++sauvegardes;
    }

    void charger()
    {
        if (etats.empty())
            return;
        for (auto& p : parametres)
            if (p.enGeste)
            {
                p.p->endChangeGesture();
                p.enGeste = false;
            }
        const auto& e = etats[(size_t) hasard.nextInt ((int) etats.size())];
        if (trace)
            std::fprintf (stderr, "%.0f host state loaded\n", maintenant());
        instance.setStateInformation (e.donnees.getData(), (int) e.donnees.getSize());
        ++chargements;

        // Saved again at once, it must hold what was loaded.
        juce::MemoryBlock relu;
        instance.getStateInformation (relu);
        const auto apres = valeursEtat (relu);
        juce::StringArray ecarts;
        for (const auto& [id, valeur] : e.valeurs)
            if (apres.count (id) == 0 || apres.at (id) != valeur)
                ecarts.add (id + " " + (apres.count (id) != 0 ? apres.at (id) : juce::String ("missing")) + " for " + valeur);
        if (! ecarts.isEmpty())
        {
            ++etatsFaux;
            fautes.add ("state loaded back with " + ecarts.joinIntoString (", "));
        }
    }

    juce::AudioPluginInstance& instance;
    MeneurHostile& meneur;
    juce::Random hasard;
    const juce::String seul;
    std::vector<Parametre> parametres;
    std::vector<Etat> etats;
    juce::String dernierNom;
    double prochaineAutomation = 0, prochainRenommage = 0, prochaineSauvegarde = 0, prochainChargement = 0;
};

// The slope of y over x by least squares.
double pente (const std::vector<std::pair<double, double>>& points)
{
    const double n = (double) points.size();
    if (n < 2)
        return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points)
    {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return d > 0.0 ? (n * sxy - sx * sy) / d : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    double minutes = 30.0, intervalle = 5.0, tolerance = 50.0;
    juce::int64 graine = 1;
    juce::String seulement; // one kind of event alone, to find what a figure comes from
    juce::File bundle (DRUVINA_VST3), csv;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String a (argv[i]), v (argv[i + 1]);
        if (a == "--minutes")
            minutes = v.getDoubleValue();
        else if (a == "--bundle")
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (a == "--csv")
            csv = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (a == "--graine")
            graine = v.getLargeIntValue();
        else if (a == "--intervalle")
            intervalle = v.getDoubleValue();
        else if (a == "--tolerance")
            tolerance = v.getDoubleValue();
        else if (a == "--seulement" && juce::StringArray { "automation", "renommages", "etats", "lien" }.contains (v))
            seulement = v;
        else
        {
            std::fprintf (stderr, "unknown option %s\n", argv[i]);
            return druvina::hote::sortieUsage;
        }
    }
    // A VST3 bundle: JUCE's LV2 hosting hands over no track name, and an LV2 state
    // load there needs the audio thread to stop for its silent runs.
    if (! bundle.hasFileExtension ("vst3"))
    {
        std::fprintf (stderr, "druvina-endurance runs a .vst3 bundle\n");
        return druvina::hote::sortieUsage;
    }
    if ((argc - 1) % 2 != 0 || ! (minutes > 0.0 && minutes <= 24 * 60) || ! (intervalle >= 0.5) || ! (tolerance >= 0.0))
    {
        std::fprintf (stderr,
                      "usage: druvina-endurance [--minutes N] [--bundle B.vst3] [--csv F] [--graine N] "
                      "[--intervalle s] [--tolerance KB/min] [--seulement automation|renommages|etats|lien]\n");
        return druvina::hote::sortieUsage;
    }

    // Before the bundle is first loaded: the plug-in reads its port once.
    const int port = processus::portLibre();
    setenv ("BREMONI_PORT_ESSAI", juce::String (port).toRawUTF8(), 1);
    signal (SIGPIPE, SIG_IGN);

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::String erreur;
    auto instance = druvina::hote::chargerBundle (bundle, frequence, tailleBloc, erreur);
    if (instance == nullptr || ! druvina::hote::preparer (*instance, frequence, tailleBloc, 2))
    {
        std::fprintf (stderr, "%s: %s\n", bundle.getFullPathName().toRawUTF8(),
                      erreur.isNotEmpty() ? erreur.toRawUTF8() : "cannot be prepared in stereo");
        return druvina::hote::sortiePlugin;
    }

    MeneurHostile meneur (graine);
    if (! meneur.demarrer (port))
    {
        std::fprintf (stderr, "port %d is taken\n", port);
        return druvina::hote::sortieFichier;
    }

    std::unique_ptr<juce::FileOutputStream> sortieCsv;
    if (csv != juce::File())
    {
        csv.deleteFile();
        sortieCsv = csv.createOutputStream();
        if (sortieCsv == nullptr)
        {
            std::fprintf (stderr, "cannot write %s\n", csv.getFullPathName().toRawUTF8());
            return druvina::hote::sortieFichier;
        }
        *sortieCsv << "secondes,rss_ko,tas_ko,fils,descripteurs,envoyes,repondus,sans_reponse,ignores,invalides,connexions,"
                      "recus,fautes_lien,blocs_en_retard,automations,renommages,sauvegardes,chargements,etats_faux\n";
        sortieCsv->flush();
    }

    // The audio thread: one block every 512 samples of wall time. A block that ends
    // after the next one was due is late; the clock then starts again from there,
    // as a driver does after an underrun.
    const auto materiel = druvina::hote::boucleBatterie (frequence, 4.0);
    std::atomic<bool> fin { false };
    std::atomic<long> blocsEnRetard { 0 }, blocs { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> bloc (2, tailleBloc);
        juce::MidiBuffer midi;
        const auto periode = std::chrono::duration<double> (tailleBloc / frequence);
        auto debut = std::chrono::steady_clock::now();
        int position = 0;
        for (long k = 1; ! fin.load(); ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                bloc.copyFrom (ch, 0, materiel, ch, position, tailleBloc);
            instance->processBlock (bloc, midi);
            midi.clear();
            position = (position + tailleBloc) % (materiel.getNumSamples() - tailleBloc);
            ++blocs;
            const auto du = debut + std::chrono::duration_cast<std::chrono::steady_clock::duration> (periode * (double) k);
            if (std::chrono::steady_clock::now() > du)
            {
                ++blocsEnRetard;
                debut = std::chrono::steady_clock::now();
                k = 0;
                continue;
            }
            std::this_thread::sleep_until (du);
        }
    });

    std::vector<Releve> releves;
    juce::StringArray fautes;
    const auto t0 = maintenant();
    {
        Ordonnanceur ordonnanceur (*instance, meneur, graine * 7919 + 1, seulement);
        if (seulement.isNotEmpty() && seulement != "lien")
            meneur.arreter(); // the leader only answers
        std::printf ("%8s %9s %9s %5s %5s %8s %8s %8s %8s %8s %6s\n", "secondes", "rss_ko", "tas_ko", "fils", "fd", "envoyes", "repondus",
                     "sans_rep", "invalide", "connex", "retard");
        const int nbReleves = juce::jmax (1, (int) std::ceil (minutes * 60.0 / intervalle));
        for (int r = 1; r <= nbReleves; ++r)
        {
            const auto echeance = t0 + juce::jmin (r * intervalle, minutes * 60.0) * 1000.0;
            processus::servirMessages (juce::jmax (0, (int) (echeance - maintenant())));

            Releve v;
            v.secondes = (maintenant() - t0) / 1000.0;
            v.rssKo = processus::rssKo();
            v.tasKo = processus::tasKo();
            v.fils = processus::nbFils();
            v.descripteurs = processus::nbDescripteurs();
            v.lien = meneur.bilan();
            v.blocsEnRetard = blocsEnRetard.load();
            v.automations = ordonnanceur.automations.load();
            v.renommages = ordonnanceur.renommages.load();
            v.sauvegardes = ordonnanceur.sauvegardes.load();
            v.chargements = ordonnanceur.chargements.load();
            v.etatsFaux = ordonnanceur.etatsFaux.load();
            releves.push_back (v);

            std::printf ("%8.1f %9ld %9ld %5d %5d %8ld %8ld %8ld %8ld %8ld %6ld\n", v.secondes, v.rssKo, v.tasKo, v.fils, v.descripteurs,
                         v.lien.envoyes, v.lien.repondus, v.lien.sansReponse, v.lien.invalides, v.lien.connexions, v.blocsEnRetard);
            for (const auto& f : meneur.fautesRecentes())
                std::printf ("    link: %s\n", f.toRawUTF8());
            for (const auto& f : ordonnanceur.fautes)
                std::printf ("    host: %s\n", f.toRawUTF8());
            fautes.addArray (ordonnanceur.fautes);
            ordonnanceur.fautes.clear();
            std::fflush (stdout);

            if (sortieCsv != nullptr)
            {
                *sortieCsv << juce::String (v.secondes, 1) << "," << (juce::int64) v.rssKo << "," << (juce::int64) v.tasKo << "," << v.fils
                           << "," << v.descripteurs << "," << (juce::int64) v.lien.envoyes << "," << (juce::int64) v.lien.repondus << ","
                           << (juce::int64) v.lien.sansReponse << "," << (juce::int64) v.lien.ignores << ","
                           << (juce::int64) v.lien.invalides << "," << (juce::int64) v.lien.connexions << "," << (juce::int64) v.lien.recus
                           << "," << (juce::int64) v.lien.fautes << "," << (juce::int64) v.blocsEnRetard << ","
                           << (juce::int64) v.automations << "," << (juce::int64) v.renommages << "," << (juce::int64) v.sauvegardes << ","
                           << (juce::int64) v.chargements << "," << (juce::int64) v.etatsFaux << "\n";
                sortieCsv->flush();
            }
        }
    }
    fin.store (true);
    audio.join();

    // Requests still in flight at the end are given their delay.
    meneur.arreter();
    processus::servirMessages (MeneurHostile::delaiReponseMs + 3500);
    const auto bilan = meneur.bilan();
    for (const auto& f : meneur.fautesRecentes())
        std::printf ("    link: %s\n", f.toRawUTF8());

    // The verdict, on the second half (the first holds the warm-up: allocator pools,
    // the link's first connection, JUCE's caches).
    std::vector<std::pair<double, double>> memoire, tas;
    int filsAvant = 0, fdAvant = 0, filsApres = 0, fdApres = 0;
    const double milieu = releves.back().secondes / 2.0;
    long rssMax = 0;
    for (const auto& v : releves)
    {
        // Resident memory as its highest so far: a 1 MiB frame's buffers come and go
        // (the allocator gives them back or not), a leak only raises the peaks.
        rssMax = std::max (rssMax, v.rssKo);
        if (v.secondes >= milieu)
        {
            memoire.push_back ({ v.secondes / 60.0, (double) rssMax });
            tas.push_back ({ v.secondes / 60.0, (double) v.tasKo });
            filsApres = std::max (filsApres, v.fils);
            fdApres = std::max (fdApres, v.descripteurs);
        }
        else
        {
            filsAvant = std::max (filsAvant, v.fils);
            fdAvant = std::max (fdAvant, v.descripteurs);
        }
    }
    if (filsAvant == 0)
    {
        filsAvant = filsApres;
        fdAvant = fdApres;
    }
    const double penteKoMin = pente (memoire);
    const bool memoirePlate = penteKoMin <= tolerance;
    const bool filsStables = filsApres <= filsAvant && fdApres <= fdAvant;
    const bool toutRepondu = bilan.sansReponse == 0 && bilan.envoyes == bilan.repondus && bilan.fautes == 0;
    const bool etatsJustes = releves.back().etatsFaux == 0 && releves.back().chargements > 0;

    const auto& d = releves.back();
    std::printf ("\n%.1f min, %ld blocks (%ld late), %ld automation steps, %ld renames, %ld saves, %ld loads\n", d.secondes / 60.0,
                 blocs.load(), d.blocsEnRetard, d.automations, d.renommages, d.sauvegardes, d.chargements);
    std::printf ("link: %ld requests, %ld answered, %ld unanswered, %ld ignored messages, %ld invalid frames, "
                 "%ld connections, %ld frames received, %ld faults\n",
                 bilan.envoyes, bilan.repondus, bilan.sansReponse, bilan.ignores, bilan.invalides, bilan.connexions, bilan.recus,
                 bilan.fautes);
    std::printf ("%-6s memory: %+.1f KB/min over the second half (its peaks; tolerance %.0f), %ld KB at the end; "
                 "allocated: %+.1f KB/min, %ld KB at the end\n",
                 memoirePlate ? "PASS" : "FAIL", penteKoMin, tolerance, d.rssKo, pente (tas), d.tasKo);
    std::printf ("%-6s threads %d, descriptors %d at most in the second half (%d, %d in the first)\n", filsStables ? "PASS" : "FAIL",
                 filsApres, fdApres, filsAvant, fdAvant);
    std::printf ("%-6s every request answered, no fault on the link\n", toutRepondu ? "PASS" : "FAIL");
    std::printf ("%-6s every state loaded back as saved (%ld loads)\n", etatsJustes ? "PASS" : "FAIL", d.chargements);
    const bool reussi = memoirePlate && filsStables && toutRepondu && etatsJustes;
    std::printf ("%s\n", reussi ? "PASS" : "FAIL");
    std::fflush (stdout);

    instance.reset();
    return reussi ? 0 : 1;
}
