#include "Analyse.h"
#include "Hote.h"

#include "autoreglage/Auto.h"
#include "parametres/ArbreAutonome.h"
#include "autoreglage/Empreinte.h"
#include "autoreglage/NomsPistes.h"
#include "autoreglage/Proposition.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace druvina::hote
{
namespace
{
constexpr int tailleBloc = 512;              // samples per block fed to the capture, as a host would
constexpr double attenteMaximumMs = 25000.0; // Auto's wait for sound after the click
constexpr int delaiCalculS = 120;

// Beside the host's own exit codes (Hote.h): the analysis ran and Auto failed; the output says why.

const char* const usage = "usage: druvina-host analyse FILE.wav [--piste NAME] [--whole] [--json]\n"
                          "  Runs Auto on the file as a click on AUTO during playback would: the file is fed\n"
                          "  to the capture in blocks of 512 samples, quiet blocks skipped, at most 6 s kept.\n"
                          "  --piste NAME  the host's track name\n"
                          "  --whole       analyse the whole file instead of the capture\n"
                          "  --json        print one JSON object\n"
                          "  Samples that are not finite or beyond +/-16 (+24 dBFS) are left out (read as silence)\n"
                          "  and counted.\n"
                          "  Exit codes: 0 done, 2 bad options, 3 file missing or unreadable, 5 Auto failed (see erreur).\n";

struct Options
{
    juce::String fichier, piste;
    bool entier = false, json = false;
};

// Empty text on success, else what is wrong with the arguments.
juce::String lireOptions (const juce::StringArray& args, Options& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--piste")
        {
            if (i + 1 >= args.size())
                return "--piste needs a track name";
            o.piste = args[++i];
        }
        else if (a == "--whole")
            o.entier = true;
        else if (a == "--json")
            o.json = true;
        else if (a.startsWith ("--"))
            return "unknown option " + a;
        else if (o.fichier.isEmpty())
            o.fichier = a;
        else
            return "only one file, got " + o.fichier + " and " + a;
    }
    return o.fichier.isEmpty() ? juce::String ("missing FILE") : juce::String();
}

struct Analyse
{
    juce::AudioBuffer<float> audio; // what the analysis was given
    bremoni::autoreglage::Resultat resultat;
};

// The click, the playback through the capture, then the ticks of Auto's timer
// until it settles; the clock jumps past the 25 s wait once the file is over.
Analyse parLaCapture (juce::AudioFormatReader& lecteur, const juce::String& piste)
{
    using namespace bremoni::autoreglage;
    Analyse sortie;
    ArbreAutonome processeur;
    Auto session;
    double maintenantMs = 0.0;
    session.horlogeMs = [&] { return maintenantMs; };
    session.analyse = [&] (const juce::AudioBuffer<float>& audio, double frequence) {
        // Worker thread; Auto joins it before the run settles, and so before this is read.
        sortie.audio.makeCopyOf (audio);
        return analyser (audio, frequence, piste);
    };

    const int nbCanaux = (int) lecteur.numChannels;
    session.preparerCapture (lecteur.sampleRate, juce::jlimit (1, 2, nbCanaux));
    session.basculer (processeur.arbre);

    juce::AudioBuffer<float> bloc (nbCanaux, tailleBloc);
    for (juce::int64 debut = 0; debut < lecteur.lengthInSamples && session.avancement() < 1.0f; debut += tailleBloc)
    {
        const int n = (int) std::min<juce::int64> (tailleBloc, lecteur.lengthInSamples - debut);
        bloc.setSize (nbCanaux, n, false, false, true);
        lecteur.read (&bloc, 0, n, debut, true, true);
        session.capturer (bloc);
    }

    maintenantMs += attenteMaximumMs;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (delaiCalculS);
    do
    {
        session.timerCallback();
        if (session.etat() == Auto::Calcul)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    } while (session.etat() == Auto::Calcul && std::chrono::steady_clock::now() < limite);

    if (session.etat() == Auto::Fait || session.etat() == Auto::Echec)
        sortie.resultat = session.lireIssue();
    else
        sortie.resultat.erreur = "le calcul n'a pas fini";
    return sortie;
}

Analyse entier (juce::AudioFormatReader& lecteur, const juce::String& piste)
{
    Analyse sortie;
    const int n = (int) std::min<juce::int64> (lecteur.lengthInSamples, std::numeric_limits<int>::max());
    sortie.audio.setSize ((int) lecteur.numChannels, n);
    lecteur.read (&sortie.audio, 0, n, 0, true, true);
    sortie.resultat = bremoni::autoreglage::analyser (sortie.audio, lecteur.sampleRate, piste);
    return sortie;
}
} // namespace

int commandeAnalyse (const juce::StringArray& arguments)
{
    using namespace bremoni::autoreglage;

    Options o;
    const auto probleme = lireOptions (arguments, o);
    if (probleme.isNotEmpty())
    {
        std::cerr << "druvina-host analyse: " << probleme << "\n" << usage;
        return sortieUsage;
    }

    const auto fichier = juce::File::getCurrentWorkingDirectory().getChildFile (o.fichier);
    if (! fichier.existsAsFile())
    {
        std::cerr << "druvina-host analyse: no file at " << fichier.getFullPathName() << std::endl;
        return sortieFichier;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::String raison;
    const auto lecteur = ouvrirAudio (formats, fichier.createInputStream(), raison);
    if (lecteur == nullptr)
    {
        std::cerr << "druvina-host analyse: not a readable WAV or AIFF file: " << fichier.getFullPathName() << " (" << raison << ")"
                  << std::endl;
        return sortieFichier;
    }

    const juce::ScopedJuceInitialiser_GUI juce; // Auto's timer needs JUCE's message side
    const double frequence = lecteur->sampleRate;
    const auto a = o.entier ? entier (*lecteur, o.piste) : parLaCapture (*lecteur, o.piste);

    // The fingerprint as the analysis saw it: without the samples it left out.
    juce::AudioBuffer<float> propre;
    propre.makeCopyOf (a.audio);
    const int ecartes = ecarterEchantillons (propre);
    const auto empreinte = mesurerEmpreinte (propre, frequence);
    const auto classeSon = classerSon (empreinte);
    const int categorie = categorieNom (o.piste);
    const auto retenue = classeFinale (categorie, classeSon, empreinte.partGrave);
    const auto& r = a.resultat;

    if (o.json)
    {
        auto* e = new juce::DynamicObject();
        e->setProperty ("partGrave", empreinte.partGrave);
        e->setProperty ("partMedium", empreinte.partMedium);
        e->setProperty ("partAigu", empreinte.partAigu);
        e->setProperty ("tenue", empreinte.tenue);
        e->setProperty ("montee", empreinte.montee);
        e->setProperty ("synchro", empreinte.synchro);

        juce::Array<juce::var> reglages;
        for (const auto& reglage : r.reglages)
        {
            auto* x = new juce::DynamicObject();
            x->setProperty ("parametre", bremoni::parametres::entree (reglage.parametre).id);
            x->setProperty ("valeur", reglage.valeur);
            reglages.add (juce::var (x));
        }

        auto* racine = new juce::DynamicObject();
        racine->setProperty ("empreinte", juce::var (e));
        racine->setProperty ("classeSon", (int) classeSon);
        racine->setProperty ("categorie", categorie);
        racine->setProperty ("classe", (int) retenue.classe);
        racine->setProperty ("reconnuAuSon", retenue.reconnuAuSon);
        racine->setProperty ("reglages", reglages);
        racine->setProperty ("resume", r.resume);
        racine->setProperty ("erreur", r.erreur);
        racine->setProperty ("ecartes", ecartes);
        std::cout << juce::JSON::toString (juce::var (racine), true).toStdString() << std::endl;
    }
    else
    {
        std::cout << "file        " << fichier.getFileName() << " (" << frequence << " Hz, " << (int) lecteur->numChannels << " ch)\n"
                  << "analysed    " << juce::String (a.audio.getNumSamples() / frequence, 3) << " s"
                  << (o.entier ? " (whole file)" : " (captured)") << "\n";
        if (ecartes > 0)
            std::cout << "left out    " << ecartes << (ecartes == 1 ? " sample" : " samples") << " (not finite or beyond +/-"
                      << echantillonMaximum << "), read as silence\n";
        std::cout << "fingerprint grave " << empreinte.partGrave << ", medium " << empreinte.partMedium << ", aigu " << empreinte.partAigu
                  << ", tenue " << empreinte.tenue << ", montee " << empreinte.montee << " dB, synchro " << empreinte.synchro << "\n"
                  << "sound       " << nomDeClasse (classeSon) << "\n"
                  << "track name  \"" << o.piste << "\" (category " << categorie << ")\n"
                  << "class       " << nomDeClasse (retenue.classe) << (retenue.reconnuAuSon ? " (from the sound)" : " (from the name)")
                  << "\n";
        for (const auto& reglage : r.reglages)
            std::cout << "  " << juce::String (bremoni::parametres::entree (reglage.parametre).id).paddedRight (' ', 8) << " "
                      << reglage.valeur << "\n";
        if (r.erreur.isNotEmpty())
            std::cout << "error       " << r.erreur << "\n";
        else
            std::cout << "summary     " << r.resume << "\n";
        std::cout << std::flush;
    }
    return r.erreur.isEmpty() ? sortieOk : sortieEchecAuto;
}
} // namespace druvina::hote
