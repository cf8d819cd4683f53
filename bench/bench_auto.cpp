// Auto's analysis of 6 s of stereo 48 kHz audio, the whole chain and its two
// halves, against a plain delay-and-gain pass over the same buffers (the
// baseline that shared machines drift with).
#include "autoreglage/Empreinte.h"
#include "autoreglage/Proposition.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr double frequence = 48000.0;
// 6 s at 48 kHz: 288000 samples per channel.
constexpr int longueur = 6 * 48000;

// Drum-like material: a decaying low thump with noise every 250 ms.
const juce::AudioBuffer<float>& enregistrement()
{
    // Built once, on first use, so generating it stays outside every timed loop.
    static const juce::AudioBuffer<float> audio = [] {
        juce::AudioBuffer<float> b (2, longueur);
        std::mt19937 alea (7);
        std::uniform_real_distribution<float> bruit (-1.0f, 1.0f);
        for (int i = 0; i < longueur; ++i)
        {
            // A hit every 12000 samples (250 ms). t restarts at each hit, so the 60 Hz sine and
            // the decay both start afresh.
            const int t = i % 12000;
            const float enveloppe = std::exp (-(float) t / 2400.0f);
            const float sourd = std::sin (2.0f * juce::MathConstants<float>::pi * 60.0f * (float) t / 48000.0f);
            // Both channels draw from one generator in turn and mix different noise shares (0.4
            // and 0.3), so they are never identical.
            b.setSample (0, i, 0.8f * enveloppe * (0.6f * sourd + 0.4f * bruit (alea)));
            b.setSample (1, i, 0.8f * enveloppe * (0.6f * sourd + 0.3f * bruit (alea)));
        }
        return b;
    }();
    return audio;
}

// The baseline: a one-sample delay with a 0.9 gain over the whole buffer, per channel.
void reference (benchmark::State& etat)
{
    const auto& audio = enregistrement();
    juce::AudioBuffer<float> sortie (2, longueur);
    for (auto _ : etat)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* x = audio.getReadPointer (c);
            float* y = sortie.getWritePointer (c);
            y[0] = 0.0f;
            for (int i = 1; i < longueur; ++i)
                y[i] = 0.9f * x[i - 1];
        }
        // Keeps the output observable so the copy loop is not optimised away.
        benchmark::DoNotOptimize (sortie.getReadPointer (1));
    }
    // Items are samples per channel, the same count in every benchmark here, so their rates
    // compare directly.
    etat.SetItemsProcessed (etat.iterations() * longueur);
}

void analyseComplete (benchmark::State& etat)
{
    const auto& audio = enregistrement();
    for (auto _ : etat)
        benchmark::DoNotOptimize (bremoni::autoreglage::analyser (audio, frequence, "Drums"));
    etat.SetItemsProcessed (etat.iterations() * longueur);
}

void empreinte (benchmark::State& etat)
{
    const auto& audio = enregistrement();
    for (auto _ : etat)
        benchmark::DoNotOptimize (bremoni::autoreglage::mesurerEmpreinte (audio, frequence));
    etat.SetItemsProcessed (etat.iterations() * longueur);
}

void creteApresMoteur (benchmark::State& etat)
{
    const auto& audio = enregistrement();
    // The proposal is built outside the loop; only the engine pass and its peak are timed.
    const auto proposition = bremoni::autoreglage::proposer (bremoni::autoreglage::Batterie);
    for (auto _ : etat)
        benchmark::DoNotOptimize (bremoni::autoreglage::creteApres (audio, frequence, 2, proposition));
    etat.SetItemsProcessed (etat.iterations() * longueur);
}
} // namespace

// All four report in milliseconds, since each iteration covers the full six seconds.
BENCHMARK (reference)->Unit (benchmark::kMillisecond);
BENCHMARK (analyseComplete)->Unit (benchmark::kMillisecond);
BENCHMARK (empreinte)->Unit (benchmark::kMillisecond);
BENCHMARK (creteApresMoteur)->Unit (benchmark::kMillisecond);
