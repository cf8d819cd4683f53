#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's parameters as a host sees them, named by the plug-in's own IDs.
namespace druvina::hote
{
// The hosted parameter whose plug-in ID is id ("attaque", …), matched through the VST3
// parameter number the wrapper derives from the ID or the LV2 parameter URI; null when there is none.
juce::AudioProcessorParameter* trouverParametre (juce::AudioPluginInstance& instance, const juce::String& id);

// The plug-in ID of a hosted parameter among the known ones, or its VST3 number.
juce::String idDe (const juce::AudioProcessorParameter& parametre);

// Sets a parameter from a text in its own units ("25", "-3.5", "High", "1"), as one gesture.
// A number outside the parameter's range (or not whole for a choice or a switch) is
// refused, with the range in erreur, never clamped.
bool reglerParametre (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valeur, juce::String& erreur);

// Whether two names are the same but for case, in any script ("PIÈCE ADOUCIE" is
// "Pièce adoucie"); accents are kept ("piece" is not "pièce").
bool memeNom (const juce::String& a, const juce::String& b);
} // namespace druvina::hote
