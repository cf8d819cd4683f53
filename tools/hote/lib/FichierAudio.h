#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Audio files: opened only when their headers are sound, read and written whole.
namespace druvina::hote
{
// Audio files are opened through this bound: 1 to canauxMaxFichier channels, a
// usable sample rate, and sample data that the file really holds (a header may
// announce gigabytes in a file of a few kilobytes). Null with the reason otherwise.
// Unless enFlux (read a block at a time), the frames must also fit one AudioBuffer.
inline constexpr unsigned int canauxMaxFichier = 64;
std::unique_ptr<juce::AudioFormatReader> ouvrirAudio (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> flux,
                                                      juce::String& raison, bool enFlux = false);

// A file read a block at a time, whatever its length, every read checked. JUCE's
// readers fill what they could not read with silence and report success: here a
// read the system fails, or a file that ends before the frames its header announced
// (cut short while it is read), is an error.
class LectureAudio
{
public:
    // Null with the reason when the file cannot be read (as ouvrirAudio says it).
    // Chunks whose names lie at the offsets in masques are hidden from the readers (Metadonnees.h).
    static std::unique_ptr<LectureAudio> ouvrir (juce::AudioFormatManager& formats, const juce::File& fichier, juce::String& raison,
                                                 const std::vector<juce::int64>& masques = {});
    ~LectureAudio();

    // n frames from debut into the start of tampon (as many channels as the file);
    // false with "cannot read PATH: reason" otherwise.
    bool lire (juce::AudioBuffer<float>& tampon, juce::int64 debut, int n, juce::String& erreur);

    juce::AudioFormatReader& lecteur() const { return *source; }

private:
    class FluxVerifie;
    LectureAudio (const juce::File&, std::unique_ptr<juce::AudioFormatReader>, FluxVerifie&);
    const juce::File fichier;
    std::unique_ptr<juce::AudioFormatReader> source;
    FluxVerifie& flux; // owned by the reader
};

// WAV files (32-bit float on writing, so renders keep every bit).
bool lireWav (const juce::File& fichier, juce::AudioBuffer<float>& audio, double& frequence, juce::String& erreur);
bool lireWav (std::unique_ptr<juce::InputStream> flux, juce::AudioBuffer<float>& audio, double& frequence, juce::String& raison);
bool ecrireWav (const juce::File& fichier, const juce::AudioBuffer<float>& audio, double frequence, juce::String& erreur);
} // namespace druvina::hote
