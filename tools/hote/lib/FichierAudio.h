#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Audio files: opened only when their headers are sound, read and written whole.
namespace druvina::hote
{
// Audio files are opened through this bound: 1 to canauxMaxFichier channels, a
// usable sample rate, and sample data that the file really holds (a header may
// announce gigabytes in a file of a few kilobytes). Null with the reason otherwise.
inline constexpr unsigned int canauxMaxFichier = 64;
std::unique_ptr<juce::AudioFormatReader> ouvrirAudio (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> flux,
                                                      juce::String& raison);

// WAV files (32-bit float on writing, so renders keep every bit).
bool lireWav (const juce::File& fichier, juce::AudioBuffer<float>& audio, double& frequence, juce::String& erreur);
bool lireWav (std::unique_ptr<juce::InputStream> flux, juce::AudioBuffer<float>& audio, double& frequence, juce::String& raison);
bool ecrireWav (const juce::File& fichier, const juce::AudioBuffer<float>& audio, double frequence, juce::String& erreur);
} // namespace druvina::hote
