#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The factory presets and a user's .vstpreset files, for druvina-host.
namespace druvina::hote
{
// Applies a preset to the instance (either format): a factory preset by its name or
// identifier ("Kick", "caisse-claire") sets the seven parameters to the table's values
// as --set would; a path ending in .vstpreset is read as outside input (bounded, this
// plug-in's class ID, chunks inside the file) and its state loaded as a host loads a
// state. False with the reason in erreur, the instance unchanged.
bool appliquerPreselection (juce::AudioPluginInstance& instance, const juce::String& texte, juce::String& erreur);

// The factory presets, one per line: identifier, name and the seven values.
juce::String listerPreselections();
} // namespace druvina::hote
