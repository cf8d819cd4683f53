// Realtime factor of the transient engine and of the whole processBlock:
// seconds of stereo 48 kHz audio per CPU second (counter "temps_reel"). Each
// benchmark then runs a plain delay-and-gain loop over the same buffers for as
// many blocks, right after, and reports its own speed over that baseline's
// (counter "sur_base"), so the drift of a shared machine cancels out.

#include "bench/Mesure.h"
#include "plugin/DruvinaProcessor.h"
#include "plugin/Parametres.h"
#include "tests/ReferenceMoteur.h"

namespace
{
using namespace mesure;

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

} // namespace

BENCHMARK (Base)->Apply (tailles);
BENCHMARK (Moteur)->Apply (tailles);
BENCHMARK (Reference)->Arg (512);
BENCHMARK (Processeur)->Apply (tailles);
