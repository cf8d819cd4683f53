#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The progress line of a render on a terminal: files done of the total, seconds of
// audio done of the total, the speed in times real time and the time left, drawn on
// the standard error and redrawn in place at most ten times a second.
namespace druvina::hote
{
class Progression
{
public:
    // Draws nothing unless actif (the standard error is a terminal and --quiet was not given).
    Progression (bool actif, int totalFichiers, double totalSecondes);

    // Any thread: a finished file, audio rendered (in seconds).
    void fichierFini() noexcept { fichiers.fetch_add (1); }
    void audioFait (double secondes) noexcept;

    // The line as it reads now (also when inactive, for tests).
    juce::String texte() const;

    // Main thread: redraws when 100 ms have passed since the last drawing (or always
    // when force); efface clears the line before other output is written to the terminal.
    void dessiner (bool force = false);
    void effacer();
    // Main thread, at the end: the last state stays on the terminal, on a line of its own.
    void terminer();

    bool estActive() const noexcept { return actif; }

    // Whether the process's standard error is a terminal.
    static bool erreurEstTerminal();

private:
    const bool actif;
    const int totalFichiers;
    const double totalSecondes;
    const double debutMs;
    double dernierDessinMs = -1.0e9;
    bool affichee = false;
    std::atomic<int> fichiers { 0 };
    std::atomic<juce::int64> microsecondesAudio { 0 };
};
} // namespace druvina::hote
