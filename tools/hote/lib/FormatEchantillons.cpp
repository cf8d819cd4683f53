/*
 * Maps each Codage to its bit depth and label, parses the --format text, and picks the codage a
 * container can hold. EcrivainQuantifie turns float blocks into left-justified integers block by
 * block, with dither, rounding and clipping, and passes float data straight to the JUCE writer.
 */
#include "FormatEchantillons.h"

#include <cmath>

namespace druvina::hote
{
int bitsDe (Codage codage)
{
    switch (codage)
    {
        case Codage::entier8: return 8;
        case Codage::entier16: return 16;
        case Codage::entier24: return 24;
        case Codage::entier32:
        case Codage::flottant32: return 32;
    }
    // Reached only for a value outside the listed cases.
    return 32;
}

juce::String texteCodage (Codage codage)
{
    return codage == Codage::flottant32 ? juce::String ("32-bit float") : juce::String (bitsDe (codage)) + "-bit";
}

bool lireCodage (const juce::String& texte, Codage& codage)
{
    const auto t = texte.trim().toLowerCase();
    if (t == "16")
        codage = Codage::entier16;
    else if (t == "24")
        codage = Codage::entier24;
    else if (t == "32f")
        codage = Codage::flottant32;
    else
        return false;
    return true;
}

// note is written only when the codage changes; otherwise it keeps what it held.
Codage codagePour (Codage demande, Conteneur sortie, juce::String& note)
{
    if (demande == Codage::flottant32 && sortie == Conteneur::aiff)
    {
        note = "32-bit float written as 32-bit integer (AIFF)";
        return Codage::entier32;
    }
    if (demande == Codage::entier32 && sortie == Conteneur::wav)
    {
        note = "32-bit integer written as 32-bit float (WAV)";
        return Codage::flottant32;
    }
    return demande;
}

Codage codageDe (const juce::AudioFormatReader& lecteur, Conteneur sortie, juce::String& note)
{
    if (lecteur.usesFloatingPointData)
        return codagePour (Codage::flottant32, sortie, note);
    // Any other integer depth, such as 32, falls to entier32, which WAV turns into float.
    switch (lecteur.bitsPerSample)
    {
        case 8: return Codage::entier8;
        case 16: return Codage::entier16;
        case 24: return Codage::entier24;
        default: break;
    }
    return codagePour (Codage::entier32, sortie, note);
}

void enregistrerFormats (juce::AudioFormatManager& formats)
{
    // WAV is the manager's default format.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
}

// entiers holds one row of tailleBloc ints per channel; canaux ends with an extra null pointer
// after the row pointers. A zero seed would keep xorshift at zero forever, so a fixed nonzero
// value replaces it.
EcrivainQuantifie::EcrivainQuantifie (juce::AudioFormatWriter& e, Codage c, int nbCanaux, int t, juce::uint32 graine)
    : ecrivain (e), codage (c), entiers ((size_t) nbCanaux * (size_t) t), canaux ((size_t) nbCanaux + 1, nullptr), tailleBloc (t),
      etat (graine != 0 ? graine : 0x9e3779b9u)
{
    for (int k = 0; k < nbCanaux; ++k)
        canaux[(size_t) k] = entiers.get() + (size_t) k * (size_t) tailleBloc;
}

// xorshift32: uniform in [0, 1).
float EcrivainQuantifie::hasard() noexcept
{
    etat ^= etat << 13;
    etat ^= etat >> 17;
    etat ^= etat << 5;
    // A nonzero state stays nonzero; the top 24 bits fit a float exactly, scaled by 2^-24.
    return (float) (etat >> 8) * (1.0f / 16777216.0f);
}

bool EcrivainQuantifie::ecrire (const juce::AudioBuffer<float>& audio, int n)
{
    if (codage == Codage::flottant32)
        return ecrivain.writeFromAudioSampleBuffer (audio, 0, n);

    // Full scale is 2^(bits-1) steps; JUCE's integer writers take samples left-justified in 32 bits.
    const int bits = bitsDe (codage);
    // For 16 bits: full scale 32768, kept within -32768..32767, shifted left by 16.
    const double pleineEchelle = std::ldexp (1.0, bits - 1);
    const double plusGrand = pleineEchelle - 1.0, plusPetit = -pleineEchelle;
    const int decalage = 32 - bits;
    // canaux has one entry more than the channel count; audio must have that many channels and n
    // samples.
    const int nbCanaux = (int) canaux.size() - 1;
    for (int debut = 0; debut < n; debut += tailleBloc)
    {
        const int m = juce::jmin (tailleBloc, n - debut);
        for (int c = 0; c < nbCanaux; ++c)
        {
            const float* x = audio.getReadPointer (c, debut);
            int* y = entiers.get() + (size_t) c * (size_t) tailleBloc;
            for (int i = 0; i < m; ++i)
            {
                // The difference of two uniform values lies in (-1, 1), with a triangular spread;
                // 32-bit output gets none.
                const double tramage = bits < 32 ? (double) hasard() - (double) hasard() : 0.0;
                // NaN is written as 0; floor of value plus 0.5 rounds halves upward.
                double v = std::isnan (x[i]) ? 0.0 : std::floor ((double) x[i] * pleineEchelle + tramage + 0.5);
                if (v > plusGrand || v < plusPetit)
                {
                    ++ecretes;
                    v = juce::jlimit (plusPetit, plusGrand, v);
                }
                // Multiplying in 64 bits avoids shifting a negative int: -32768 × 65536 gives
                // exactly -2^31.
                y[i] = (int) ((juce::int64) v * ((juce::int64) 1 << decalage));
            }
        }
        // Each pass reuses the same rows, so they are written before the next block fills them.
        if (! ecrivain.write (canaux.data(), m))
            return false;
    }
    return true;
}
} // namespace druvina::hote
