#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host's state of an instance: read, applied, checked before it is read from a file.
namespace druvina::hote
{
// The host's state of the instance, holding every parameter change made through the host
// (an LV2 instance runs a silent block first: that is when it receives them).
juce::MemoryBlock lireEtat (juce::AudioPluginInstance& instance);

// Loads a host state into the instance; on return the host's parameters show it (an LV2
// instance has been prepared again and has run a silent block for that).
void appliquerEtat (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etat);

// The plug-in's own state block inside the host's state (VST3: binary XML; LV2: Turtle
// with the block in base64), and the reverse: a host state for this instance's format
// that carries the given plug-in block, as a DAW hands it back on load.
juce::MemoryBlock etatPluginDepuisHote (const juce::MemoryBlock& etatHote);
juce::MemoryBlock etatHoteDepuisPlugin (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etatPlugin);

// The host's state files (JUCE's hosting format: XML around the component's state in
// base64) are read whole, so they are bounded first: no more than a state can be is
// read, from a file or from a stream with no end (a pipe, a device), XML that JUCE's parser takes in bounded depth, and base64 blocks whose
// announced size fits the text that follows (JUCE allocates that size as written).
inline constexpr size_t tailleMaxFichierEtat = 4u << 20;
bool etatHoteLisible (const void* donnees, size_t taille, juce::String& raison);
bool lireFichierEtat (const juce::File& fichier, juce::MemoryBlock& etat, juce::String& erreur);
} // namespace druvina::hote
