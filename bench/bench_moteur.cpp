// Realtime factor of the transient engine and of the whole processBlock:
// seconds of stereo 48 kHz audio per CPU second (counter "temps_reel"),
// against a plain delay-and-gain loop over the same buffers in the same run.

#include "plugin/DruvinaProcessor.h"
#include "plugin/Parametres.h"
#include "tests/ReferenceMoteur.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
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

void compterTempsReel (benchmark::State& etat, int taille)
{
    etat.counters["temps_reel"] = benchmark::Counter ((double) etat.iterations() * taille / frequenceHz,
                                                      benchmark::Counter::kIsRate);
}

// The baseline: a 72-sample delay and a gain, nothing else.
void Base (benchmark::State& etat)
{
    const int taille = (int) etat.range (0);
    juce::AudioBuffer<float> bloc (nbCanaux, taille);
    std::vector<float> retards[nbCanaux] = { std::vector<float> (72), std::vector<float> (72) };
    size_t position = 0;
    Lecteur lecteur;
    for (auto _ : etat)
    {
        lecteur.suivant (bloc);
        for (int i = 0; i < taille; ++i)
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
        benchmark::DoNotOptimize (bloc.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    compterTempsReel (etat, taille);
}

void Moteur (benchmark::State& etat)
{
    const int taille = (int) etat.range (0);
    juce::AudioBuffer<float> bloc (nbCanaux, taille);
    std::vector<float> gains ((size_t) taille);
    MoteurTransitoires moteur;
    moteur.preparer (frequenceHz);
    const ReglagesMoteur reglages { 60, -40, 50, 0, 0, 100, false };
    Lecteur lecteur;
    for (auto _ : etat)
    {
        lecteur.suivant (bloc);
        moteur.traiter (bloc.getArrayOfWritePointers(), nbCanaux, taille, reglages, gains.data());
        benchmark::DoNotOptimize (bloc.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    compterTempsReel (etat, taille);
}

// The literal rendering of the arithmetic that the tests hold the engine to.
void Reference (benchmark::State& etat)
{
    const int taille = (int) etat.range (0);
    juce::AudioBuffer<float> bloc (nbCanaux, taille);
    std::vector<float> gains ((size_t) taille);
    reference::Moteur moteur;
    moteur.preparer (frequenceHz);
    const ReglagesMoteur reglages { 60, -40, 50, 0, 0, 100, false };
    Lecteur lecteur;
    for (auto _ : etat)
    {
        lecteur.suivant (bloc);
        moteur.traiter (bloc.getArrayOfWritePointers(), nbCanaux, taille, reglages, gains.data());
        benchmark::DoNotOptimize (bloc.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    compterTempsReel (etat, taille);
}

void Processeur (benchmark::State& etat)
{
    const int taille = (int) etat.range (0);
    juce::AudioBuffer<float> bloc (nbCanaux, taille);
    juce::MidiBuffer midi;
    DruvinaProcessor p;
    p.setPlayConfigDetails (nbCanaux, nbCanaux, frequenceHz, taille);
    p.prepareToPlay (frequenceHz, taille);
    for (auto [id, valeur] : { std::pair { bremoni::parametres::attaque, 60.0f }, { bremoni::parametres::sustain, -40.0f } })
    {
        auto* parametre = p.parametres.getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    }
    Lecteur lecteur;
    for (auto _ : etat)
    {
        lecteur.suivant (bloc);
        p.processBlock (bloc, midi);
        benchmark::DoNotOptimize (bloc.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    compterTempsReel (etat, taille);
}

void tailles (benchmark::internal::Benchmark* b)
{
    for (int t : taillesBloc)
        b->Arg (t);
}

// Console output as usual, plus the realtime factors kept for the summary.
class Rapporteur : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> facteurs;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // One figure per benchmark: the median when repeated, else the run itself.
        for (const auto& r : runs)
        {
            const auto it = r.counters.find ("temps_reel");
            if (it == r.counters.end())
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                facteurs[r.run_name.str()] = it->second.value;
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                facteurs[r.benchmark_name()] = it->second.value;
        }
    }
};
} // namespace

BENCHMARK (Base)->Apply (tailles);
BENCHMARK (Moteur)->Apply (tailles);
BENCHMARK (Reference)->Arg (512);
BENCHMARK (Processeur)->Apply (tailles);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    materiel();
    benchmark::Initialize (&argc, argv);
    Rapporteur rapporteur;
    benchmark::RunSpecifiedBenchmarks (&rapporteur);

    std::cout << "\nRealtime factor (s of stereo 48 kHz audio per CPU s) and ratio to the baseline:\n";
    for (int t : taillesBloc)
    {
        const auto facteur = [&] (const char* nom) {
            const auto it = rapporteur.facteurs.find (std::string (nom) + "/" + std::to_string (t));
            return it != rapporteur.facteurs.end() ? it->second : std::nan ("");
        };
        const double base = facteur ("Base"), moteur = facteur ("Moteur"), processeur = facteur ("Processeur");
        std::cout << "  block " << t << ": baseline " << base << "x, engine " << moteur << "x, processBlock "
                  << processeur << "x, processBlock/baseline " << processeur / base << "\n";
    }
    if (const auto it = rapporteur.facteurs.find ("Reference/512"); it != rapporteur.facteurs.end())
        std::cout << "  literal engine at 512: " << it->second << "x; engine/literal "
                  << rapporteur.facteurs["Moteur/512"] / it->second << "\n";
    benchmark::Shutdown();
    return 0;
}
