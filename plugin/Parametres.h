#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace bremoni::parametres
{
// Parameter IDs: part of the saved state and of the link protocol, never to be renamed.
inline constexpr const char* attaque = "attaque";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* vitesse = "vitesse";
inline constexpr const char* focus   = "focus";
inline constexpr const char* sortie  = "sortie";
inline constexpr const char* mix     = "mix";
inline constexpr const char* clip    = "clip";

// Layout order: the host's order, the order of the raw value pointers and of the link records.
inline constexpr std::array<const char*, 7> ordre { attaque, sustain, vitesse, focus, sortie, mix, clip };

inline constexpr int versionId = 1;

// Host texts of the values (the unit label is shown separately by the host).
juce::String texteEntierSigne (float valeur);   // +25, 0, -40
juce::String texteEntier (float valeur);        // 50, 100
juce::String texteUneDecimaleSigne (float valeur); // +1.5, 0.0, -3.2

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition();
} // namespace bremoni::parametres
