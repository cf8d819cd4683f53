#pragma once

#include "Metadonnees.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The sample format of a render's output: the input's by default, or the one asked
// for; integer samples are made from the float result with TPDF dither.
namespace druvina::hote
{
enum class Codage
{
    entier8,
    entier16,
    entier24,
    entier32, // AIFF's 32-bit samples (JUCE's AIFF writer has no float)
    flottant32,
};

int bitsDe (Codage codage);
juce::String texteCodage (Codage codage); // "16-bit", "32-bit float"

// --format 16|24|32f.
bool lireCodage (const juce::String& texte, Codage& codage);

// The input's sample format, as the output can hold it in the given container; what
// could not be kept as it was is said in note ("32-bit integer written as 32-bit float").
Codage codageDe (const juce::AudioFormatReader& lecteur, Conteneur sortie, juce::String& note);
// The codage asked for, as the container can hold it (AIFF: 32-bit float as 32-bit integer).
Codage codagePour (Codage demande, Conteneur sortie, juce::String& note);

// The formats the tool reads and writes (WAV and AIFF), each by its extensions.
void enregistrerFormats (juce::AudioFormatManager& formats);

// A writer that takes float blocks: integer codages get TPDF dither (two uniform values
// of one step each, their difference added before rounding) and clip at full scale,
// the clipped samples counted; float passes through. The dither's sequence is fixed by
// graine, so a render is the same every time.
class EcrivainQuantifie
{
public:
    EcrivainQuantifie (juce::AudioFormatWriter& ecrivain, Codage codage, int nbCanaux, int tailleBloc, juce::uint32 graine);

    bool ecrire (const juce::AudioBuffer<float>& audio, int n);

    juce::int64 ecretes = 0; // samples beyond full scale, written at full scale

private:
    float hasard() noexcept;

    juce::AudioFormatWriter& ecrivain;
    const Codage codage;
    juce::HeapBlock<int> entiers;
    std::vector<const int*> canaux;
    const int tailleBloc;
    juce::uint32 etat;
};
} // namespace druvina::hote
