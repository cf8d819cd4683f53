#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace bremoni::autoreglage
{
// Sound classes recognised from a fingerprint; also the final classes of a proposal
// and the factory presets named after them.
enum class ClasseSon : int
{
    kick,
    caisseClaire,
    batterie,
    charley,
    basse,
    voix
};

inline constexpr ClasseSon Kick = ClasseSon::kick;
inline constexpr ClasseSon CaisseClaire = ClasseSon::caisseClaire;
inline constexpr ClasseSon Batterie = ClasseSon::batterie;
inline constexpr ClasseSon Charley = ClasseSon::charley;
inline constexpr ClasseSon Basse = ClasseSon::basse;
inline constexpr ClasseSon Voix = ClasseSon::voix;

// Every class, in the order above.
inline constexpr ClasseSon classesSon[] = { Kick, CaisseClaire, Batterie, Charley, Basse, Voix };

// The fingerprint of a recording. The defaults are the neutral fingerprint,
// used when the audio is too short or holds no band energy.
struct Empreinte
{
    double partGrave = 0.0;  // share of the band energy below 150 Hz
    double partMedium = 0.0; // share between 150 Hz and 5 kHz
    double partAigu = 0.0;   // share above 5 kHz
    double tenue = 1.0;      // share of active frames held within 10 dB of the recent maximum
    double montee = 0.0;     // median rise into a hit, dB
    double synchro = 1.0;    // share of the energy above 150 Hz that comes with the low hits
};

// One second-order section in double precision, coefficients divided by a0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

// Butterworth low- or high-pass section (Q = 1/sqrt 2), zero state.
Biquad concevoirBiquad (double frequenceCoupure, double frequence, bool passeHaut);

// Transposed direct form II; updates the section's state.
double filtrer (Biquad& section, double x);

// Largest sample magnitude the analysis takes as sound: 16, +24 dBFS. Floating-
// point chains carry peaks above full scale, a hot bus a few dB, a careless one
// +20 dBFS; beyond +24 dBFS a sample is a fault upstream (a denormal burst blown
// up, a filter run away, a bad conversion), and one such sample decides the class
// alone: in a full-scale drum loop, one sample at +33 dBFS (45) turns the loop
// into a hi-hat, one at +24 dBFS still leaves it a loop.
inline constexpr float echantillonMaximum = 16.0f;

// True for a sample the analysis takes: finite and within ±echantillonMaximum.
inline bool echantillonValable (float x) noexcept { return std::abs (x) <= echantillonMaximum; } // NaN compares false

// Sets every sample that is not valable to 0 in the first two channels (what the
// analysis reads), the way the engine's detection counts a NaN as silence, and
// returns how many were set.
int ecarterEchantillons (juce::AudioBuffer<float>& audio) noexcept;

// Time-domain fingerprint of the first two channels. Runs on the Auto worker thread.
Empreinte mesurerEmpreinte (const juce::AudioBuffer<float>& audio, double frequence);

ClasseSon classerSon (const Empreinte& empreinte);

// Display name of a class.
juce::String nomDeClasse (ClasseSon classe);
} // namespace bremoni::autoreglage
