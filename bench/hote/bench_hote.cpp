// The whole processing path as a host meets it: the built bundle loaded through
// juce::VST3PluginFormat, stereo 48 kHz blocks handed to the instance's
// processBlock (so through JUCE's VST3 hosting and the plug-in's VST3 wrapper).
// Same material, settings and delay-and-gain baseline as druvina-bench's
// Processeur: the ratio of the two "sur_base" figures is the boundary's cost.

#include "Hote.h"
#include "bench/Mesure.h"

namespace
{
using namespace mesure;

void ProcesseurHote (benchmark::State& etat)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    const int taille = (int) etat.range (0);
    juce::String erreur;
    auto instance = druvina::hote::chargerBundle (juce::File (DRUVINA_VST3), frequenceHz, taille, erreur);
    if (instance == nullptr || ! druvina::hote::preparer (*instance, frequenceHz, taille, nbCanaux))
    {
        etat.SkipWithError ((erreur.isEmpty() ? juce::String ("the bundle could not be prepared") : erreur).toRawUTF8());
        return;
    }
    for (auto [id, valeur] : { std::pair { "attaque", "60" }, { "sustain", "-40" } })
        druvina::hote::reglerParametre (*instance, id, valeur, erreur);

    juce::MidiBuffer midi;
    mesurer (etat, [&] (juce::AudioBuffer<float>& bloc) { instance->processBlock (bloc, midi); });
    instance->releaseResources();
}
} // namespace

BENCHMARK (ProcesseurHote)->Apply (tailles);
