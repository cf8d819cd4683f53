#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace druvina::hote
{
// Loads a .vst3 bundle through JUCE's VST3 hosting; null with the reason in erreur.
std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence,
                                                          int tailleBloc, juce::String& erreur);
}
