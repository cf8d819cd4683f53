/*
 * Tracks and draws a render's progress line. Worker threads add to two atomic counters (files
 * finished, microseconds of audio); the main thread calls dessiner often, effacer before writing
 * any other line, and terminer once at the end. texte builds the line from the counters and the
 * time since construction, adding speed and time left once those can be estimated. The line is
 * redrawn in place on the standard error by returning to the line's start and erasing it.
 */
#include "Progression.h"

#include <cmath>
#include <iostream>

#if ! JUCE_WINDOWS
#include <unistd.h>
#endif

namespace druvina::hote
{
namespace
{
// Ten redraws a second: the line keeps up with the eye without flooding a slow terminal.
constexpr double intervalleDessinMs = 100.0;

// Rounds to whole seconds, negatives to 0, and drops seconds past an hour: 3725 gives "1 h 02
// min", 125 gives "2 min 05 s".
juce::String duree (double secondes)
{
    const auto s = (juce::int64) std::llround (juce::jmax (0.0, secondes));
    if (s >= 3600)
        return juce::String (s / 3600) + " h " + juce::String ((s / 60) % 60).paddedLeft ('0', 2) + " min";
    if (s >= 60)
        return juce::String (s / 60) + " min " + juce::String (s % 60).paddedLeft ('0', 2) + " s";
    return juce::String (s) + " s";
}
} // namespace

Progression::Progression (bool a, int f, double s)
    : actif (a), totalFichiers (f), totalSecondes (s), debutMs (juce::Time::getMillisecondCounterHiRes())
{}

// Seconds are stored as an integer count of microseconds so any thread can add them with a plain
// atomic fetch_add.
void Progression::audioFait (double secondes) noexcept { microsecondesAudio.fetch_add ((juce::int64) std::llround (secondes * 1.0e6)); }

juce::String Progression::texte() const
{
    // Each block's duration is rounded to the microsecond: the sum may pass the total by a hair.
    const double fait = juce::jmin (totalSecondes, (double) microsecondesAudio.load() * 1.0e-6);
    const double ecoule = (juce::Time::getMillisecondCounterHiRes() - debutMs) * 1.0e-3;
    auto t = juce::String (fichiers.load()) + "/" + juce::String (totalFichiers) + " files, " + juce::String (fait, 1) + "/"
        + juce::String (totalSecondes, 1) + " s of audio";
    // Speed and time left appear only after 0.2 s and some audio done, which avoids dividing by
    // zero and wild first estimates.
    if (ecoule > 0.2 && fait > 0.0)
    {
        // Example: 30 s of a 60 s total done in 2 s gives 15x, shown as "15", and (60 - 30) / 15 =
        // 2 s left.
        const double vitesse = fait / ecoule;
        t << ", " << (vitesse < 10.0 ? juce::String (vitesse, 1) : juce::String (juce::roundToInt (vitesse))) << "x real time, "
          << duree ((totalSecondes - fait) / vitesse) << " left";
    }
    return t;
}

void Progression::dessiner (bool force)
{
    if (! actif)
        return;
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    // dernierDessinMs starts at -1e9, so the first call always draws.
    if (! force && maintenant - dernierDessinMs < intervalleDessinMs)
        return;
    dernierDessinMs = maintenant;
    // "\r" returns to the line's start and "\x1b[K" erases to its end, so a shorter line leaves no
    // trailing characters.
    std::cerr << "\r\x1b[K" << texte() << std::flush;
    affichee = true;
}

void Progression::effacer()
{
    if (actif && affichee)
        std::cerr << "\r\x1b[K" << std::flush;
    affichee = false;
}

void Progression::terminer()
{
    if (! actif)
        return;
    dessiner (true);
    // The newline keeps the last state on screen; affichee is cleared so a later effacer does not
    // erase it.
    std::cerr << std::endl;
    affichee = false;
}

bool Progression::erreurEstTerminal()
{
#if JUCE_WINDOWS
    // On Windows this always reports no terminal, so the progress line is never drawn there.
    return false;
#else
    return ::isatty (STDERR_FILENO) != 0;
#endif
}
} // namespace druvina::hote
