// A session as a producer holds one: N tracks of the built bundle in one host
// process (JUCE's VST3 hosting), played in real time (48 kHz, blocks of 512 or --bloc, one
// audio thread), without a leader and linked to druvina-leader, against Debian's
// swh transient mangler through JUCE's LV2 hosting (two mono instances a track)
// when swh-lv2 is installed. What it prints, per configuration and N:
//   audio     % of one core spent by the audio thread
//   reste     % of one core spent by every other thread of the process
//   fils      threads the instances added to the process
//   reveils   wake-ups a second of those other threads (context switches)
//   memoire   resident memory the instances added, KB
//   fin       time to destroy them all, ms
// and then per instance (the slope between the smallest and largest N) with the
// ratio to the peer, because a busy machine moves absolute figures.
//
// Usage: druvina-bench-seance [--pistes 16,128] [--secondes 8] [--essais 1] [--bloc 512] [--bundle Druvina.vst3]
//                             [--sans-meneur] [--cas druvina,druvina+meneur,swh] [--detail]
//                             [--melange [--et Druvina.vst3] [--activite 25 [--cycle 4]]]
// (--essais: runs of each case, the median of each figure printed; --bloc: samples a
// block, 1 … 4096; --sans-meneur: leaves the linked case out, for the audio thread's
// figures alone; --cas: only those cases, e.g. a long linked session to watch the
// leader's memory; --detail: each run's wake-ups by thread name, above its line;
// --melange: every group in one session, the audio thread's time counted per group
// and printed against swh, --et adding a second build as a group of its own;
// --activite P: each track plays for P % of every cycle (--cycle, 4 s) and is
// digital silence the rest, the tracks' turns spread evenly over the cycle, 0
// for silence throughout).
// (--bundle: another build of the plug-in, to compare two builds on one machine).

#include "Hote.h"
#include "../Processus.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr double frequence = 48000.0;
int tailleBloc = 512;        // --bloc
double activite = 100.0;     // --activite: % of the time each track plays
double cycleActiviteS = 4.0; // --cycle
const char* const bundleSwh = "/usr/lib/lv2/transient-swh.lv2";
const char* const uriSwh = "http://plugin.org.uk/swh-plugins/transient";

using processus::changements;
using processus::cpuStat;
using processus::nbFils;
using processus::portLibre;
using processus::rssKo;
using processus::secondesCpu;
using processus::servirMessages;

std::unique_ptr<juce::AudioPluginInstance> charger (const juce::File& bundle, juce::String& erreur)
{
    if (bundle.getFullPathName() != bundleSwh)
        return druvina::hote::chargerBundle (bundle, frequence, tailleBloc, erreur);

    // swh's manifest names its plug-ins with a prefix: found by URI, with one world for all.
    static juce::LV2PluginFormat format;
    static const auto description = [] {
        juce::OwnedArray<juce::PluginDescription> d;
        format.findAllTypesForFile (d, uriSwh);
        return d.isEmpty() ? juce::PluginDescription() : *d[0];
    }();
    return format.createInstanceFromDescription (description, frequence, tailleBloc, erreur);
}

// Context switches of every thread, by thread id, with the thread's name.
std::map<juce::String, std::pair<juce::String, long>> changementsParFil()
{
    std::map<juce::String, std::pair<juce::String, long>> fils;
    for (const auto& t : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        fils[t.getFileName()] = { t.getChildFile ("comm").loadFileAsString().trim(),
                                  changements (t.getChildFile ("status").getFullPathName().toStdString()) };
    return fils;
}

long changementsProcessus()
{
    long total = 0;
    for (const auto& [tid, fil] : changementsParFil())
        total += fil.second;
    return total;
}

bool detail = false; // --detail: wake-ups a second by thread name

void afficherDetail (const std::map<juce::String, std::pair<juce::String, long>>& avant, double duree)
{
    std::map<juce::String, std::pair<int, long>> parNom; // name → threads, switches
    for (const auto& [tid, fil] : changementsParFil())
    {
        const auto a = avant.find (tid);
        auto& n = parNom[fil.first];
        ++n.first;
        n.second += fil.second - (a != avant.end() ? a->second.second : 0);
    }
    for (const auto& [nom, n] : parNom)
        std::printf ("      %-28s x%-4d %9.1f reveils/s\n", nom.toRawUTF8(), n.first, (double) n.second / duree);
}

// CPU seconds of another process (/proc/pid/stat, user + system).
double cpuProcessus (pid_t pid) { return cpuStat ("/proc/" + std::to_string (pid) + "/stat"); }

struct Resultat
{
    double audio = 0, reste = 0, reveils = 0, finMs = 0;
    long fils = 0, memoireKo = 0;
};

struct Config
{
    juce::String nom;
    juce::File bundle;
    int instancesParPiste;
    bool meneur;
};

Resultat jouer (const Config& c, int pistes, double secondes, const juce::AudioBuffer<float>& materiel)
{
    Resultat r;
    const int nbCanaux = c.instancesParPiste == 2 ? 1 : 2;
    const long filsAvant = nbFils();
    const long rssAvant = rssKo ("/proc/self/status");

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < pistes * c.instancesParPiste; ++i)
    {
        juce::String erreur;
        auto inst = charger (c.bundle, erreur);
        if (inst != nullptr && c.instancesParPiste == 2)
            inst->prepareToPlay (frequence, tailleBloc); // mono in, mono out: nothing to choose
        else if (inst != nullptr && ! druvina::hote::preparer (*inst, frequence, tailleBloc, nbCanaux))
            inst.reset();
        if (inst == nullptr)
        {
            std::cerr << c.nom << ": " << erreur << std::endl;
            return r;
        }
        instances.push_back (std::move (inst));
    }
    // Settled: links made, first notifications handled.
    servirMessages (2500);

    std::atomic<bool> fin { false };
    double cpuAudio = 0.0;
    long changementsAudio = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> bloc (nbCanaux, tailleBloc);
        juce::MidiBuffer midi;
        const auto status = "/proc/self/task/" + std::to_string ((int) gettid()) + "/status";
        const long changements0 = changements (status);
        const double cpu0 = secondesCpu (CLOCK_THREAD_CPUTIME_ID);
        const auto debut = std::chrono::steady_clock::now();
        int position = 0;
        for (long k = 1; ! fin.load(); ++k)
        {
            for (auto& inst : instances)
            {
                for (int ch = 0; ch < nbCanaux; ++ch)
                    bloc.copyFrom (ch, 0, materiel, ch, position, tailleBloc);
                inst->processBlock (bloc, midi);
            }
            position = (position + tailleBloc) % (materiel.getNumSamples() - tailleBloc);
            std::this_thread::sleep_until (debut + std::chrono::microseconds ((long long) ((double) k * tailleBloc / frequence * 1e6)));
        }
        cpuAudio = secondesCpu (CLOCK_THREAD_CPUTIME_ID) - cpu0;
        changementsAudio = changements (status) - changements0;
    });

    const double cpu0 = secondesCpu (CLOCK_PROCESS_CPUTIME_ID);
    const long changements0 = changementsProcessus();
    const auto parFil0 = changementsParFil();
    const auto t0 = std::chrono::steady_clock::now();
    servirMessages ((int) (secondes * 1000.0));
    fin.store (true);
    audio.join();
    const double duree = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    const double cpu = secondesCpu (CLOCK_PROCESS_CPUTIME_ID) - cpu0;

    r.audio = 100.0 * cpuAudio / duree;
    r.reste = 100.0 * (cpu - cpuAudio) / duree;
    r.reveils = (double) (changementsProcessus() - changements0 - changementsAudio) / duree;
    r.fils = nbFils() - filsAvant - 0;
    r.memoireKo = rssKo ("/proc/self/status") - rssAvant;
    if (detail)
        afficherDetail (parFil0, duree);

    const auto d = std::chrono::steady_clock::now();
    instances.clear();
    r.finMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - d).count();
    servirMessages (200);
    return r;
}

// --melange: the groups' instances in one session, N tracks each, played in
// turn by the one audio thread within every block (the order turned round from
// block to block), each group's share of that thread's CPU time counted apart.
// A machine whose speed drifts moves every group alike, so the ratios hold where
// separate runs disagree. Returns each group's % of one core.
std::vector<double> jouerMelange (const std::vector<Config>& groupes, int pistes, double secondes, const juce::AudioBuffer<float>& materiel)
{
    std::vector<std::vector<std::unique_ptr<juce::AudioPluginInstance>>> instances (groupes.size());
    for (size_t g = 0; g < groupes.size(); ++g)
        for (int i = 0; i < pistes * groupes[g].instancesParPiste; ++i)
        {
            juce::String erreur;
            auto inst = charger (groupes[g].bundle, erreur);
            const int nbCanaux = groupes[g].instancesParPiste == 2 ? 1 : 2;
            if (inst != nullptr && groupes[g].instancesParPiste == 2)
                inst->prepareToPlay (frequence, tailleBloc);
            else if (inst != nullptr && ! druvina::hote::preparer (*inst, frequence, tailleBloc, nbCanaux))
                inst.reset();
            if (inst == nullptr)
            {
                std::cerr << groupes[g].nom << ": " << erreur << std::endl;
                return {};
            }
            instances[g].push_back (std::move (inst));
        }
    servirMessages (2500);

    std::atomic<bool> fin { false };
    std::vector<double> cpu (groupes.size(), 0.0);
    std::thread audio ([&] {
        juce::AudioBuffer<float> bloc (2, tailleBloc);
        juce::MidiBuffer midi;
        const auto debut = std::chrono::steady_clock::now();
        int position = 0;
        for (long k = 1; ! fin.load(); ++k)
        {
            for (size_t n = 0; n < groupes.size(); ++n)
            {
                const size_t g = k % 2 == 0 ? n : groupes.size() - 1 - n;
                const int nbCanaux = groupes[g].instancesParPiste == 2 ? 1 : 2;
                const double t0 = secondesCpu (CLOCK_THREAD_CPUTIME_ID);
                for (size_t i = 0; i < instances[g].size(); ++i)
                {
                    auto& inst = instances[g][i];
                    // Track p's turn starts p / pistes of the way into each cycle.
                    const double piste = (double) (i / (size_t) groupes[g].instancesParPiste);
                    const double phase = std::fmod ((double) k * tailleBloc / frequence / cycleActiviteS + piste / pistes, 1.0);
                    const bool joue = phase * 100.0 < activite;
                    for (int ch = 0; ch < nbCanaux; ++ch)
                        if (joue)
                            bloc.copyFrom (ch, 0, materiel, ch, position, tailleBloc);
                        else
                            bloc.clear (ch, 0, tailleBloc);
                    juce::AudioBuffer<float> vue (bloc.getArrayOfWritePointers(), nbCanaux, tailleBloc);
                    inst->processBlock (vue, midi);
                }
                cpu[g] += secondesCpu (CLOCK_THREAD_CPUTIME_ID) - t0;
            }
            position = (position + tailleBloc) % (materiel.getNumSamples() - tailleBloc);
            std::this_thread::sleep_until (debut + std::chrono::microseconds ((long long) ((double) k * tailleBloc / frequence * 1e6)));
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    servirMessages ((int) (secondes * 1000.0));
    fin.store (true);
    audio.join();
    const double duree = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    for (auto& c : cpu)
        c = 100.0 * c / duree;
    instances.clear();
    servirMessages (200);
    return cpu;
}

// Each figure's median over the runs (an odd count gives a run's own figure).
Resultat median (std::vector<Resultat> runs)
{
    const auto milieu = [&runs] (auto champ) {
        std::sort (runs.begin(), runs.end(), [champ] (const Resultat& a, const Resultat& b) { return a.*champ < b.*champ; });
        return runs[runs.size() / 2].*champ;
    };
    Resultat r;
    r.audio = milieu (&Resultat::audio);
    r.reste = milieu (&Resultat::reste);
    r.reveils = milieu (&Resultat::reveils);
    r.finMs = milieu (&Resultat::finMs);
    r.fils = milieu (&Resultat::fils);
    r.memoireKo = milieu (&Resultat::memoireKo);
    return r;
}

pid_t lancerMeneur (const juce::String& chemin, int port)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string c = chemin.toStdString(), p = std::to_string (port);
    char* arguments[] = { const_cast<char*> (c.c_str()), const_cast<char*> ("--port"), const_cast<char*> (p.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawn (&pid, c.c_str(), &actions, nullptr, arguments, environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

} // namespace

int main (int argc, char** argv)
{
    juce::Array<int> listePistes { 16, 128 };
    double secondes = 8.0;
    int essais = 1;
    juce::File bundle (DRUVINA_VST3);
    juce::StringArray cas;
    bool sansMeneur = false, melange = false;
    juce::File autreBundle;
    for (int i = 1; i < argc; ++i)
    {
        detail = detail || juce::String (argv[i]) == "--detail";
        sansMeneur = sansMeneur || juce::String (argv[i]) == "--sans-meneur";
        melange = melange || juce::String (argv[i]) == "--melange";
    }
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String a (argv[i]), v (argv[i + 1]);
        if (a == "--detail" || a == "--sans-meneur" || a == "--melange")
        {
            --i;
            continue;
        }
        if (a == "--pistes")
        {
            listePistes.clear();
            for (const auto& t : juce::StringArray::fromTokens (v, ",", ""))
                listePistes.add (t.getIntValue());
        }
        else if (a == "--secondes")
            secondes = v.getDoubleValue();
        else if (a == "--bloc")
            tailleBloc = juce::jlimit (1, 4096, v.getIntValue());
        else if (a == "--essais")
            essais = juce::jmax (1, v.getIntValue());
        else if (a == "--bundle")
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (a == "--cas")
            cas = juce::StringArray::fromTokens (v, ",", "");
        else if (a == "--et")
            autreBundle = juce::File::getCurrentWorkingDirectory().getChildFile (v);
        else if (a == "--cycle")
            cycleActiviteS = juce::jmax (0.1, v.getDoubleValue());
        else if (a == "--activite")
            activite = juce::jlimit (0.0, 100.0, v.getDoubleValue());
    }

    // Before the bundle is first loaded: the plug-in reads its port once.
    const int port = portLibre();
    setenv ("BREMONI_PORT_ESSAI", juce::String (port).toRawUTF8(), 1);
    signal (SIGPIPE, SIG_IGN);

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto materiel = druvina::hote::boucleBatterie (frequence, 4.0);

    if (melange)
    {
        std::vector<Config> groupes { { "druvina", bundle, 1, false } };
        if (autreBundle != juce::File())
            groupes.push_back ({ "druvina(--et)", autreBundle, 1, false });
        if (juce::File (bundleSwh).isDirectory())
            groupes.push_back ({ "swh", juce::File (bundleSwh), 2, false });
        for (const int pistes : listePistes)
        {
            std::vector<std::vector<double>> runs;
            for (int e = 0; e < essais; ++e)
                runs.push_back (jouerMelange (groupes, pistes, secondes, materiel));
            std::printf ("%d tracks of each, blocks of %d, each track playing %g %% of the time, audio %% of a core (median of %d):\n",
                         pistes, tailleBloc, activite, essais);
            std::vector<double> medianes;
            for (size_t g = 0; g < groupes.size(); ++g)
            {
                std::vector<double> v;
                for (const auto& r : runs)
                    v.push_back (r.empty() ? 0.0 : r[g]);
                std::sort (v.begin(), v.end());
                medianes.push_back (v[v.size() / 2]);
            }
            for (size_t g = 0; g < groupes.size(); ++g)
            {
                std::printf ("  %-15s %8.2f", groupes[g].nom.toRawUTF8(), medianes[g]);
                if (groupes.back().nom == "swh" && g + 1 < groupes.size())
                {
                    std::printf ("   %.2fx swh (runs:", medianes[g] / medianes.back());
                    for (const auto& r : runs)
                        if (! r.empty())
                            std::printf (" %.2f", r[g] / r.back());
                    std::printf (")");
                }
                std::printf ("\n");
            }
            std::fflush (stdout);
        }
        return 0;
    }

    std::vector<Config> configs { { "druvina", bundle, 1, false } };
    if (! sansMeneur)
        configs.push_back ({ "druvina+meneur", bundle, 1, true });
    const bool avecSwh = juce::File (bundleSwh).isDirectory();
    if (avecSwh)
        configs.push_back ({ "swh", juce::File (bundleSwh), 2, false });
    else
        std::cout << "swh-lv2 is not installed: no peer, absolute figures only\n";

    std::map<juce::String, std::map<int, Resultat>> resultats;
    std::printf ("%-15s %6s %8s %8s %5s %9s %9s %9s %12s\n", "", "pistes", "audio%", "reste%", "fils", "reveils/s", "memoireKo", "finMs",
                 "meneur");
    if (! cas.isEmpty())
        configs.erase (std::remove_if (configs.begin(), configs.end(), [&cas] (const Config& c) { return ! cas.contains (c.nom); }),
                       configs.end());
    for (const auto& c : configs)
        for (const int pistes : listePistes)
        {
            pid_t meneur = 0;
            double cpuMeneur0 = 0.0;
            long rssMeneur0 = 0;
            if (c.meneur)
            {
                meneur = lancerMeneur (DRUVINA_MENEUR, port);
                juce::Thread::sleep (300);
                cpuMeneur0 = cpuProcessus (meneur);
                rssMeneur0 = rssKo ("/proc/" + juce::String (meneur) + "/status");
            }
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            std::vector<Resultat> runs;
            for (int e = 0; e < essais; ++e)
                runs.push_back (jouer (c, pistes, secondes, materiel));
            const auto r = median (runs);
            resultats[c.nom][pistes] = r;
            juce::String texteMeneur ("-");
            if (meneur != 0)
            {
                const double duree = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
                texteMeneur = juce::String (100.0 * (cpuProcessus (meneur) - cpuMeneur0) / duree, 2) + "% "
                    + juce::String (rssKo ("/proc/" + juce::String (meneur) + "/status") - rssMeneur0) + "KB";
                kill (meneur, SIGTERM);
                waitpid (meneur, nullptr, 0);
            }
            std::printf ("%-15s %6d %8.2f %8.2f %5ld %9.0f %9ld %9.1f %12s\n", c.nom.toRawUTF8(), pistes, r.audio, r.reste, r.fils,
                         r.reveils, r.memoireKo, r.finMs, texteMeneur.toRawUTF8());
            std::fflush (stdout);
        }

    if (listePistes.size() < 2 || ! cas.isEmpty())
        return 0;
    const int n0 = listePistes.getFirst(), n1 = listePistes.getLast();
    const auto pente = [&] (const juce::String& nom, double Resultat::*champ) {
        const auto& r = resultats[nom];
        return (r.at (n1).*champ - r.at (n0).*champ) / (double) (n1 - n0);
    };
    std::printf ("\nper track (slope %d..%d)   audio%%    reste%%    reveils/s  finMs\n", n0, n1);
    for (const auto& c : configs)
    {
        std::printf ("%-24s %8.4f %9.4f %9.2f %9.3f", c.nom.toRawUTF8(), pente (c.nom, &Resultat::audio), pente (c.nom, &Resultat::reste),
                     pente (c.nom, &Resultat::reveils), pente (c.nom, &Resultat::finMs));
        if (avecSwh && c.nom != "swh")
            std::printf ("   audio %.2fx swh", pente (c.nom, &Resultat::audio) / pente ("swh", &Resultat::audio));
        std::printf ("\n");
    }
    if (avecSwh)
    {
        std::printf ("reste at %d tracks above swh:", n1);
        for (const auto& c : configs)
            if (c.nom != "swh")
                std::printf (" %s %.2f %%", c.nom.toRawUTF8(), resultats[c.nom][n1].reste - resultats["swh"][n1].reste);
        std::printf ("\n");
    }
    return 0;
}
