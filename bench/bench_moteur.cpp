// Realtime factor of the transient engine and of the whole processBlock:
// seconds of stereo 48 kHz audio per CPU second (counter "temps_reel"). Each
// benchmark then runs a plain delay-and-gain loop over the same buffers for as
// many blocks, right after, and reports its own speed over that baseline's
// (counter "sur_base"), so the drift of a shared machine cancels out.

#include "bench/Mesure.h"
#include "plugin/DruvinaProcessor.h"
#include "parametres/Parametres.h"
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

// The sample loop as built for this processor (AVX2 where it has it), then as
// built for SSE2 alone (sse2Seul).
void moteurAvec (benchmark::State& etat, bool sse2Seul)
{
    std::vector<float> gains ((size_t) etat.range (0));
    MoteurTransitoires moteur;
    if (sse2Seul)
        moteur.choisirJeu (MoteurTransitoires::Jeu::sse2);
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

void Moteur (benchmark::State& etat) { moteurAvec (etat, false); }
void MoteurSse2 (benchmark::State& etat) { moteurAvec (etat, true); }

// The engine after the sound: a quarter of a second of the loop, then 2.75 s of
// digital silence, again and again (the envelopes fall for about 2.8 s at speed
// 50); with the paths that give silence back without the sample loop, and
// without them (MoteurApresLeSonSansRepos) for comparison.
void moteurApresLeSon (benchmark::State& etat, bool permis)
{
    std::vector<float> gains ((size_t) etat.range (0));
    MoteurTransitoires moteur;
    moteur.permettreRepos (permis);
    moteur.preparer (frequenceHz);
    const ReglagesMoteur reglages { 60, -40, 50, 0, 0, 100, false };
    const auto cycle = (int64_t) (3.0 * frequenceHz), son = (int64_t) (0.25 * frequenceHz);
    int64_t position = 0;
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) {
        if (position % cycle >= son)
            bloc.clear();
        position += bloc.getNumSamples();
        moteur.traiter (bloc.getArrayOfWritePointers(), nbCanaux, bloc.getNumSamples(), reglages, gains.data());
    });
}

void MoteurApresLeSon (benchmark::State& etat) { moteurApresLeSon (etat, true); }
void MoteurApresLeSonSansRepos (benchmark::State& etat) { moteurApresLeSon (etat, false); }

// The listening aid on in processBlock (aucune: all off, as Processeur).
enum class Aide
{
    aucune,
    difference,
    comparaison
};

void processeurAvec (benchmark::State& etat, bool sse2Seul, Aide aide = Aide::aucune)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    const int taille = (int) etat.range (0);
    juce::MidiBuffer midi;
    DruvinaProcessor p;
    if (sse2Seul)
        p.moteur().choisirJeu (MoteurTransitoires::Jeu::sse2);
    p.setPlayConfigDetails (nbCanaux, nbCanaux, frequenceHz, taille);
    p.prepareToPlay (frequenceHz, taille);
    for (auto [id, valeur] : { std::pair { bremoni::parametres::attaque, 60.0f }, { bremoni::parametres::sustain, -40.0f } })
    {
        auto* parametre = p.parametres().getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    }
    // The comparison as the editor runs it: both loudnesses measured, the dry sound heard.
    p.ecouterDifference (aide == Aide::difference);
    p.ecouterComparaison (aide == Aide::comparaison);
    p.mesurerComparaison (aide == Aide::comparaison);
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) { p.processBlock (bloc, midi); });
}

void Processeur (benchmark::State& etat) { processeurAvec (etat, false); }
void ProcesseurSse2 (benchmark::State& etat) { processeurAvec (etat, true); }
void ProcesseurDifference (benchmark::State& etat) { processeurAvec (etat, false, Aide::difference); }
void ProcesseurComparaison (benchmark::State& etat) { processeurAvec (etat, false, Aide::comparaison); }

} // namespace

BENCHMARK (Base)->Apply (tailles);
BENCHMARK (Moteur)->Apply (tailles);
BENCHMARK (MoteurSse2)->Arg (512);
BENCHMARK (MoteurApresLeSon)->Arg (512);
BENCHMARK (MoteurApresLeSonSansRepos)->Arg (512);
BENCHMARK (Reference)->Arg (512);
BENCHMARK (Processeur)->Apply (tailles);
BENCHMARK (ProcesseurSse2)->Arg (32)->Arg (512);
BENCHMARK (ProcesseurDifference)->Arg (32)->Arg (512);
BENCHMARK (ProcesseurComparaison)->Arg (32)->Arg (512);
