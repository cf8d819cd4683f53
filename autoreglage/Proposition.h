#pragma once

#include "autoreglage/Auto.h"
#include "autoreglage/Empreinte.h"
#include "dsp/MoteurTransitoires.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace bremoni::autoreglage
{
// The analysis behind Auto: fingerprint and class, track-name hint, settings
// for the final class, Clip when the engine would peak above -0.3 dBFS, and
// the summary. Samples that are not finite or beyond ±echantillonMaximum are
// left out (read as silence) of all of it, counted in the result and the summary. Runs on the Auto worker thread; keeps no state.
Resultat analyser (const juce::AudioBuffer<float>& audio, double frequence, const juce::String& nomPiste);

// The fixed settings of a final class, Clip off.
ReglagesMoteur proposer (ClasseSon classe);

// Largest absolute output sample of a private engine run with the proposal
// over the first nbCanaux channels of the audio.
float creteApres (const juce::AudioBuffer<float>& audio, double frequence, int nbCanaux, const ReglagesMoteur& proposition);

// True when a peak is above -0.3 dBFS, the level from which Clip is switched on.
bool clipNecessaire (float crete);

// "+25 %", "−15 %" (U+2212), "0 %": rounded to the nearest integer, halves to even.
juce::String texteEnPourcent (float valeur);

// What the summary adds when samples were left out of the analysis: empty for
// none, else " · 1 échantillon invalide écarté" or " · N échantillons invalides écartés".
juce::String texteEcartes (int nombre);

// The one-line summary shown after a successful run.
juce::String rediger (ClasseSon classe, bool reconnuAuSon, const ReglagesMoteur& proposition);
} // namespace bremoni::autoreglage
