#pragma once

#include "dsp/MoteurTransitoires.h"

#include <array>
#include <vector>

// The listening aids, applied to the engine's output run by run: the
// difference (the output minus the dry input delayed by the look-ahead, so
// that only what the engine changes is heard) and the comparison (the delayed
// dry input brought to the processed sound's loudness over the last 3 s).
// Neither is a setting: the processor switches them from the editor's flags.
// Each fades in and out over the engine's 5 ms smoothing time, in a straight
// line that ends exactly on: fully on, the output is exactly the aid's. With
// both off and settled the output is left exactly as the engine wrote it.
// preparer: message thread while no block runs (allocates). avant, apres:
// audio thread, no lock, no allocation.
class AidesEcoute
{
public:
    struct Commandes
    {
        bool difference = false;
        bool comparaison = false;
        // Keep the loudness of both sounds measured, so that the comparison's
        // gain is ready when it is switched on (the editor is open).
        bool mesurer = false;
    };

    // Seconds over which both loudnesses are taken, in 100 ms slices.
    static constexpr double dureeMesureS = 3.0;
    static constexpr int nbTranchesMesure = 30;
    // dB: the comparison's gain never goes further from 0 dB.
    static constexpr double gainMaxDb = 12.0;

    // For the engine's rate and look-ahead, runs of up to tailleMax samples.
    // Everything back to off, the measurements forgotten, the gain at 0 dB.
    void preparer (double frequence, int latence, int tailleMax);

    // Before the engine processes a run (channels 0 and, with nbCanaux 2, 1):
    // takes the dry input the run will output, delayed, from the engine's
    // delay lines and the run itself. False when the aids have nothing to do
    // with this run (all off and settled, or not prepared for it): apres must
    // then not be called, and the run stays as the engine leaves it.
    bool avant (const MoteurTransitoires& moteur, const float* const* canaux, int nbCanaux, int n, const Commandes& c) noexcept;
    // After the engine: measures, then mixes the aids into the run in place.
    void apres (float* const* canaux, int nbCanaux, int n) noexcept;

    // The comparison's gain as applied to the last sample, in dB.
    float gainDb() const noexcept;
    // Whether the output last differed from the engine's (an aid on, or gliding out).
    bool audibles() const noexcept { return difference != 0.0 || comparaison != 0.0; }

private:
    void finirTranche() noexcept;

    bool prepare = false;
    int latence = 0, tailleMax = 0;
    double pasFondu = 1.0; // an aid's fade, per sample
    double coefGain = 1.0; // the comparison gain's glide, per sample
    // Samples handled at once while no aid fades, and what is left of the
    // gain's distance to its target after m of them, m = 0 … taillePaquet.
    static constexpr int taillePaquet = 64;
    std::array<double, taillePaquet + 1> declins {};
    int echantillonsParTranche = 1;

    // The dry input of the run, delayed: [0, latence) from the engine's line, then the run.
    std::array<std::vector<float>, 2> seches;
    int nbCanauxRun = 0;

    // Smoothed amounts, 0 … 1, and their targets.
    double difference = 0.0, comparaison = 0.0;
    double cibleDifference = 0.0, cibleComparaison = 0.0;
    double gain = 1.0, cibleGain = 1.0; // linear
    bool mesure = false;

    // Sums of squares of the processed and the dry sound: the slice being
    // filled, and the last nbTranchesMesure slices in a ring.
    double sommeTraitee = 0.0, sommeSeche = 0.0;
    int echantillonsTranche = 0;
    std::array<double, nbTranchesMesure> tranchesTraitees {}, tranchesSeches {};
    int prochaineTranche = 0, nbTranches = 0;
};
