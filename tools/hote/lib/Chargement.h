#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loading a bundle through JUCE's VST3 or LV2 hosting (by its extension, .vst3 or .lv2).
namespace druvina::hote
{
// Loads the bundle through juce::VST3PluginFormat or juce::LV2PluginFormat; null with the reason in erreur.
std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence, int tailleBloc, juce::String& erreur);

// The plug-in's description as the format reports it (name, vendor, version, category).
juce::PluginDescription decrire (const juce::File& bundle, juce::String& erreur);

// Whether an instance is hosted through LV2 (JUCE's LV2 hosting needs runs where VST3 does not).
bool estInstanceLv2 (const juce::AudioPluginInstance& instance);
} // namespace druvina::hote
