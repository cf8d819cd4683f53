// What the open editor costs a host: the built bundle through JUCE's VST3 hosting,
// played in real time (48 kHz, blocks of 512, a drum loop, Attack +60 %, Sustain
// −40 %) on an audio thread of
// its own, the host's message thread asleep until a message comes, as a DAW runs
// it. Each run plays the same seconds twice, with the window closed and then with
// an empty window of the editor's size (what the host's own window costs), and
// with the editor open in that window (on the X display: Xvfb on a machine without
// a screen), and prints, as % of one core:
//   message  the host's message thread (where the plug-in's timers, painting and
//            X11 upload run once the editor has attached to the host's run loop)
//   reste    the process's other threads but the audio thread
//   X        the X server (found by the display's number), when it can be read
//   reveils  the message thread's wake-ups a second
// and the median of each over the runs.
//
// Usage: druvina-bench-editeur [--secondes 20] [--essais 3] [--echelle 1] [--bundle Druvina.vst3]
//        [--sans-audio] (the editor over a silent host: nothing should move)
//        [--detail] (each thread's share, by name, under each line)
//        [--image editeur.png] (at the end, what the window shows after 3 s of playing)

#include "Capture.h"
#include "Hote.h"
#include "../Processus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace
{
constexpr double frequence = 48000.0;
constexpr int tailleBloc = 512;

using processus::changements;
using processus::cpuStat;
using processus::secondesCpu;
using processus::servirMessages;

// The X server that serves $DISPLAY (an Xvfb or Xorg whose arguments name the display), 0 if none is found.
pid_t serveurX()
{
    const juce::String affichage = juce::String (std::getenv ("DISPLAY")).upToFirstOccurrenceOf (".", false, false);
    if (affichage.isEmpty())
        return 0;
    for (const auto& d : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! d.getFileName().containsOnly ("0123456789"))
            continue;
        // /proc files report no size: read to the end.
        std::ifstream f (d.getChildFile ("cmdline").getFullPathName().toStdString());
        std::string brut ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
        std::replace (brut.begin(), brut.end(), '\0', '\n'); // before JUCE's strings, which end at a zero
        juce::StringArray arguments;
        arguments.addTokens (juce::String::fromUTF8 (brut.data(), (int) brut.size()), "\n", "");
        arguments.removeEmptyStrings();
        const auto programme = juce::File::createFileWithoutCheckingPath (arguments[0]).getFileName();
        if ((programme == "Xvfb" || programme == "Xorg" || programme == "X") && arguments.contains (affichage))
            return (pid_t) d.getFileName().getIntValue();
    }
    return 0;
}

// CPU seconds of every thread of the process, by thread id, with the thread's name.
std::map<std::string, std::pair<std::string, double>> cpuParFil()
{
    std::map<std::string, std::pair<std::string, double>> fils;
    for (const auto& t : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        std::ifstream f (t.getChildFile ("comm").getFullPathName().toStdString());
        std::string nom;
        std::getline (f, nom);
        fils[t.getFileName().toStdString()] = { nom, cpuStat (t.getChildFile ("stat").getFullPathName().toStdString()) };
    }
    return fils;
}

bool detail = false; // --detail: each thread's share of the open editor's run

struct Mesure
{
    double message = 0, reste = 0, x = 0, reveils = 0;
};

Mesure median (std::vector<Mesure> runs)
{
    const auto milieu = [&runs] (double Mesure::*champ) {
        std::sort (runs.begin(), runs.end(), [champ] (const Mesure& a, const Mesure& b) { return a.*champ < b.*champ; });
        return runs[runs.size() / 2].*champ;
    };
    return { milieu (&Mesure::message), milieu (&Mesure::reste), milieu (&Mesure::x), milieu (&Mesure::reveils) };
}

// The audio thread: the loop through the instance in real time until fin.
class Lecture
{
public:
    Lecture (juce::AudioPluginInstance& i, const juce::AudioBuffer<float>& m, bool silence)
        : instance (i), materiel (m), muet (silence), fil ([this] { jouer(); })
    {}
    ~Lecture()
    {
        fin.store (true);
        fil.join();
    }
    std::atomic<double> cpu { 0.0 };

private:
    void jouer()
    {
        juce::AudioBuffer<float> bloc (2, tailleBloc);
        juce::MidiBuffer midi;
        const auto debut = std::chrono::steady_clock::now();
        const double cpu0 = secondesCpu (CLOCK_THREAD_CPUTIME_ID);
        int position = 0;
        for (long k = 1; ! fin.load(); ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                if (muet)
                    bloc.clear (ch, 0, tailleBloc);
                else
                    bloc.copyFrom (ch, 0, materiel, ch, position, tailleBloc);
            instance.processBlock (bloc, midi);
            position = (position + tailleBloc) % (materiel.getNumSamples() - tailleBloc);
            cpu.store (secondesCpu (CLOCK_THREAD_CPUTIME_ID) - cpu0);
            std::this_thread::sleep_until (debut + std::chrono::microseconds ((long long) ((double) k * tailleBloc / frequence * 1e6)));
        }
    }

    juce::AudioPluginInstance& instance;
    const juce::AudioBuffer<float>& materiel;
    const bool muet;
    std::atomic<bool> fin { false };
    std::thread fil;
};

Mesure mesurer (const Lecture& lecture, double secondes, pid_t x)
{
    const auto status = "/proc/self/task/" + std::to_string (gettid()) + "/status";
    const double message0 = secondesCpu (CLOCK_THREAD_CPUTIME_ID), processus0 = secondesCpu (CLOCK_PROCESS_CPUTIME_ID);
    const double audio0 = lecture.cpu.load();
    const double x0 = x != 0 ? cpuStat ("/proc/" + std::to_string (x) + "/stat") : 0.0;
    const long changements0 = changements (status);
    const auto fils0 = detail ? cpuParFil() : decltype (cpuParFil()) {};
    const auto t0 = std::chrono::steady_clock::now();

    servirMessages ((int) (secondes * 1000.0));

    const double duree = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    Mesure m;
    m.message = 100.0 * (secondesCpu (CLOCK_THREAD_CPUTIME_ID) - message0) / duree;
    m.reste = 100.0 * (secondesCpu (CLOCK_PROCESS_CPUTIME_ID) - processus0 - (lecture.cpu.load() - audio0)) / duree - m.message;
    m.x = x != 0 ? 100.0 * (cpuStat ("/proc/" + std::to_string (x) + "/stat") - x0) / duree : -1.0;
    m.reveils = (double) (changements (status) - changements0) / duree;
    if (detail)
        for (const auto& [tid, fil] : cpuParFil())
        {
            const auto avant = fils0.find (tid);
            const double part = 100.0 * (fil.second - (avant != fils0.end() ? avant->second.second : 0.0)) / duree;
            if (part >= 0.05)
                std::printf ("      %-8s %-24s %6.2f %%\n", tid.c_str(), fil.first.c_str(), part);
        }
    return m;
}

void afficher (const char* nom, const Mesure& m)
{
    std::printf ("%-22s %9.2f %8.2f %8.2f %10.0f\n", nom, m.message, m.reste, m.x, m.reveils);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    double secondes = 20.0;
    int essais = 3;
    float echelle = 1.0f;
    bool silence = false;
    juce::File bundle (DRUVINA_VST3), image;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]), v (i + 1 < argc ? argv[i + 1] : "");
        if (a == "--sans-audio")
            silence = true;
        else if (a == "--detail")
            detail = true;
        else if (a == "--secondes" && ++i)
            secondes = v.getDoubleValue();
        else if (a == "--essais" && ++i)
            essais = juce::jmax (1, v.getIntValue());
        else if (a == "--echelle" && ++i)
            echelle = v.getFloatValue();
        else if (a == "--bundle" && ++i)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (a == "--image" && ++i)
            image = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else
        {
            std::cerr << "usage: druvina-bench-editeur [--secondes 20] [--essais 3] [--echelle 1] [--bundle B] [--sans-audio]\n";
            return 2;
        }
    }

    juce::String erreur;
    if (! druvina::hote::preparerAffichage (erreur))
    {
        std::cerr << erreur << std::endl;
        return 1;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    auto instance = druvina::hote::chargerBundle (bundle, frequence, tailleBloc, erreur);
    if (instance == nullptr || ! druvina::hote::preparer (*instance, frequence, tailleBloc, 2))
    {
        std::cerr << bundle.getFullPathName() << ": " << erreur << std::endl;
        return 1;
    }
    // Shaping as a producer would on drums, so that the screen shows boosts, cuts and gain bars.
    for (const auto& [id, valeur] : { std::pair<const char*, const char*> { "attaque", "60" }, { "sustain", "-40" } })
        if (! druvina::hote::reglerParametre (*instance, id, valeur, erreur))
        {
            std::cerr << erreur << std::endl;
            return 1;
        }
    const auto materiel = druvina::hote::boucleBatterie (frequence, 4.0);
    const pid_t x = serveurX();
    if (x == 0)
        std::cout << "the X server's process was not found: X reads -1\n";

    std::printf ("%-22s %9s %8s %8s %10s   (%% of one core; %.0f s each, %s)\n", "", "message%", "reste%", "X%", "reveils/s", secondes,
                 silence ? "silence" : "drum loop");
    std::vector<Mesure> fermes, fenetres, ouverts;
    for (int e = 0; e < essais; ++e)
    {
        Lecture lecture (*instance, materiel, silence);
        servirMessages (1000); // settled: the first notifications handled
        fermes.push_back (mesurer (lecture, secondes, x));
        afficher ("editor closed", fermes.back());
        {
            druvina::hote::Cadre cadre (980, 624);
            cadre.montrer();
            servirMessages (1500);
            fenetres.push_back (mesurer (lecture, secondes, x));
            afficher ("empty host window", fenetres.back());
        }

        std::unique_ptr<juce::AudioProcessorEditor> editeur (instance->createEditorIfNeeded());
        if (editeur == nullptr)
        {
            std::cerr << "the plug-in gave no editor\n";
            return 1;
        }
        editeur->setScaleFactor (echelle);
        {
            druvina::hote::Cadre cadre (*editeur);
            cadre.montrer();
            servirMessages (1500); // the window mapped, the first frames painted
            ouverts.push_back (mesurer (lecture, secondes, x));
            afficher ("editor open", ouverts.back());
        }
        editeur.reset();
        servirMessages (300);
    }
    if (image != juce::File())
    {
        Lecture lecture (*instance, materiel, silence);
        if (! druvina::hote::capturerEditeur (*instance, image, echelle, 3000, erreur))
            std::cerr << image.getFullPathName() << ": " << erreur << std::endl;
    }
    std::printf ("median of %d\n", essais);
    afficher ("editor closed", median (fermes));
    afficher ("empty host window", median (fenetres));
    afficher ("editor open", median (ouverts));
    const auto f = median (fenetres), o = median (ouverts);
    std::printf ("%-22s %9.2f %8.2f %8.2f %10.0f\n", "open - empty window", o.message - f.message, o.reste - f.reste, o.x - f.x,
                 o.reveils - f.reveils);
    return 0;
}
