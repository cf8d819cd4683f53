#pragma once

// What the benchmarks and the soak read of their own process on Linux (/proc),
// and how they run the host's message thread.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace juce
{
// JUCE's single-message dispatch (Linux run loop): with false, it sleeps until a message comes.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace processus
{
// Resident memory in KB (/proc/…/status VmRSS).
inline long rssKo (const juce::String& status = "/proc/self/status")
{
    std::ifstream f (status.toStdString());
    std::string ligne;
    while (std::getline (f, ligne))
        if (ligne.rfind ("VmRSS:", 0) == 0)
            return std::atol (ligne.substr (6).c_str());
    return 0;
}

// Bytes the allocator has handed out and not got back, in KB, every arena: unlike the
// resident memory, blind to pages the allocator keeps for itself.
inline long tasKo()
{
    const auto m = mallinfo2();
    return (long) ((m.uordblks + m.hblkhd) / 1024);
}

inline double secondesCpu (clockid_t horloge)
{
    timespec t {};
    clock_gettime (horloge, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// User + system seconds from a /proc/…/stat file (fields 14 and 15).
inline double cpuStat (const std::string& chemin)
{
    std::ifstream f (chemin);
    std::string texte ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    const auto apres = texte.rfind (')');
    if (apres == std::string::npos)
        return 0.0;
    std::istringstream champs (texte.substr (apres + 2));
    std::string champ;
    double utime = 0, stime = 0;
    for (int i = 3; champs >> champ; ++i)
    {
        if (i == 14)
            utime = std::atof (champ.c_str());
        if (i == 15)
        {
            stime = std::atof (champ.c_str());
            break;
        }
    }
    return (utime + stime) / (double) sysconf (_SC_CLK_TCK);
}

// Context switches of one thread (/proc/…/status), voluntary and not.
inline long changements (const std::string& status)
{
    std::ifstream f (status);
    std::string ligne;
    long total = 0;
    while (std::getline (f, ligne))
        if (ligne.rfind ("voluntary_ctxt_switches:", 0) == 0 || ligne.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::atol (ligne.substr (ligne.find (':') + 1).c_str());
    return total;
}

inline int nbFils() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

// Open file descriptors; the one that lists them is left out.
inline int nbDescripteurs()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFiles | juce::File::findDirectories) - 1;
}

// The host's message thread for ms, as a DAW runs it: asleep until there is a
// message (JUCE's own runDispatchLoopUntil looks every millisecond, which would
// hide what the plug-ins add).
inline void servirMessages (int ms)
{
    std::atomic<bool> fin { false };
    std::thread minuterie ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        fin.store (true);
        juce::MessageManager::callAsync ([] {});
    });
    while (! fin.load())
        juce::dispatchNextMessageOnSystemQueue (false);
    minuterie.join();
}

// A base port with the five after it free on 127.0.0.1 (the member tries six).
inline int portLibre()
{
    juce::Random hasard;
    for (int essai = 0; essai < 200; ++essai)
    {
        const int base = 20000 + hasard.nextInt (40000);
        bool libres = true;
        for (int p = base; p < base + 6 && libres; ++p)
        {
            juce::StreamingSocket s;
            libres = s.createListener (p, "127.0.0.1");
        }
        if (libres)
            return base;
    }
    return 0;
}
} // namespace processus
