#pragma once

// What both benchmarks share: the material, the block reader, the CPU clock and
// the delay-and-gain baseline that every figure is divided by, run right after
// the timed loop over as many blocks of the same material.

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace mesure
{
constexpr double frequenceHz = 48000.0;
constexpr int nbCanaux = 2;
constexpr int taillesBloc[] = { 32, 64, 512, 1024 };

// Four seconds of drums: the fixture when it is there, else synthetic hits.
inline const juce::AudioBuffer<float>& materiel()
{
    static const juce::AudioBuffer<float> audio = [] {
        juce::AudioBuffer<float> b;
        const auto fichier = juce::File (DRUVINA_FIXTURES).getChildFile ("batterie.wav");
        juce::WavAudioFormat wav;
        if (fichier.existsAsFile())
            if (std::unique_ptr<juce::AudioFormatReader> lecteur { wav.createReaderFor (fichier.createInputStream().release(), true) })
            {
                b.setSize (nbCanaux, (int) lecteur->lengthInSamples);
                lecteur->read (&b, 0, b.getNumSamples(), 0, true, true);
                return b;
            }
        b.setSize (nbCanaux, 4 * (int) frequenceHz);
        std::mt19937 alea (1);
        std::uniform_real_distribution<float> bruit (-1.0f, 1.0f);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < nbCanaux; ++c)
                b.setSample (c, i, 0.8f * std::exp (-(float) (i % 12000) / 2400.0f) * bruit (alea));
        return b;
    }();
    return audio;
}

// Copies the next block of the material into the work buffer, wrapping around.
struct Lecteur
{
    int position = 0;
    void suivant (juce::AudioBuffer<float>& bloc)
    {
        const auto& m = materiel();
        const int n = bloc.getNumSamples();
        if (position + n > m.getNumSamples())
            position = 0;
        for (int c = 0; c < nbCanaux; ++c)
            bloc.copyFrom (c, 0, m, c, position, n);
        position += n;
    }
};

inline double secondesCpu() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// A 72-sample delay and a gain, nothing else.
struct RetardEtGain
{
    std::vector<float> retards[nbCanaux] = { std::vector<float> (72), std::vector<float> (72) };
    size_t position = 0;

    void traiter (juce::AudioBuffer<float>& bloc) noexcept
    {
        for (int i = 0; i < bloc.getNumSamples(); ++i)
        {
            for (int c = 0; c < nbCanaux; ++c)
            {
                float* x = bloc.getWritePointer (c);
                const float y = retards[c][position];
                retards[c][position] = x[i];
                x[i] = 0.9f * y;
            }
            if (++position == retards[0].size())
                position = 0;
        }
    }
};

// Runs the timed loop, then the baseline over as many blocks of the same material.
template <typename Traitement>
void mesurer (benchmark::State& etat, Traitement&& traitement)
{
    const int taille = (int) etat.range (0);
    juce::AudioBuffer<float> bloc (nbCanaux, taille);
    Lecteur lecteur;
    const double debut = secondesCpu();
    for (auto _ : etat)
    {
        lecteur.suivant (bloc);
        traitement (bloc);
        benchmark::DoNotOptimize (bloc.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    const double duree = secondesCpu() - debut;

    RetardEtGain base;
    Lecteur lecteurBase;
    const double debutBase = secondesCpu();
    for (benchmark::IterationCount i = 0; i < etat.iterations(); ++i)
    {
        lecteurBase.suivant (bloc);
        base.traiter (bloc);
        benchmark::DoNotOptimize (bloc.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    const double dureeBase = secondesCpu() - debutBase;

    const double audio = (double) etat.iterations() * taille / frequenceHz;
    etat.counters["temps_reel"] = benchmark::Counter (audio, benchmark::Counter::kIsRate);
    etat.counters["base_temps_reel"] = audio / dureeBase;
    etat.counters["sur_base"] = dureeBase / duree;
}

inline void tailles (benchmark::internal::Benchmark* b)
{
    for (int t : taillesBloc)
        b->Arg (t);
}
} // namespace mesure
