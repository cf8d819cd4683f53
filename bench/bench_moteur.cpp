// Realtime factor of the transient engine and of the whole processBlock:
// seconds of stereo 48 kHz audio per CPU second (counter "temps_reel"). Each
// benchmark then runs a plain delay-and-gain loop over the same buffers for as
// many blocks, right after, and reports its own speed over that baseline's
// (counter "sur_base"), so the drift of a shared machine cancels out.

#include "plugin/DruvinaProcessor.h"
#include "plugin/Parametres.h"
#include "tests/ReferenceMoteur.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <cstring>
#include <random>

namespace
{
constexpr double frequenceHz = 48000.0;
constexpr int nbCanaux = 2;
constexpr int taillesBloc[] = { 32, 64, 512, 1024 };

// Four seconds of drums: the fixture when it is there, else synthetic hits.
const juce::AudioBuffer<float>& materiel()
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

double secondesCpu() noexcept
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

// The baseline on its own, for reference.
void Base (benchmark::State& etat)
{
    RetardEtGain base;
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) { base.traiter (bloc); });
}

void Moteur (benchmark::State& etat)
{
    std::vector<float> gains ((size_t) etat.range (0));
    MoteurTransitoires moteur;
    moteur.preparer (frequenceHz);
    const ReglagesMoteur reglages { 60, -40, 50, 0, 0, 100, false };
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) {
        moteur.traiter (bloc.getArrayOfWritePointers(), nbCanaux, bloc.getNumSamples(), reglages, gains.data());
    });
}

// The literal rendering of the arithmetic that the tests hold the engine to.
void Reference (benchmark::State& etat)
{
    std::vector<float> gains ((size_t) etat.range (0));
    reference::Moteur moteur;
    moteur.preparer (frequenceHz);
    const ReglagesMoteur reglages { 60, -40, 50, 0, 0, 100, false };
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) {
        moteur.traiter (bloc.getArrayOfWritePointers(), nbCanaux, bloc.getNumSamples(), reglages, gains.data());
    });
}

void Processeur (benchmark::State& etat)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    const int taille = (int) etat.range (0);
    juce::MidiBuffer midi;
    DruvinaProcessor p;
    p.setPlayConfigDetails (nbCanaux, nbCanaux, frequenceHz, taille);
    p.prepareToPlay (frequenceHz, taille);
    for (auto [id, valeur] : { std::pair { bremoni::parametres::attaque, 60.0f }, { bremoni::parametres::sustain, -40.0f } })
    {
        auto* parametre = p.parametres.getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    }
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) { p.processBlock (bloc, midi); });
}

void tailles (benchmark::internal::Benchmark* b)
{
    for (int t : taillesBloc)
        b->Arg (t);
}

} // namespace

BENCHMARK (Base)->Apply (tailles);
BENCHMARK (Moteur)->Apply (tailles);
BENCHMARK (Reference)->Arg (512);
BENCHMARK (Processeur)->Apply (tailles);
