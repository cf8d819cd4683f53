/*
 * Builds the processor's parameter layout. There are five stepped float parameters, each with a
 * linear range, a unit label and a text function, plus one choice parameter and one bool
 * parameter. Every ID carries versionId.
 */
#include "plugin/Parametres.h"

#include <cmath>

namespace bremoni::parametres
{
namespace
{
    // Nearest integer, ties to even (the default rounding mode).
    int arrondiPair (float valeur) { return (int) std::nearbyint (valeur); }

    // A skew of 1.0 keeps the range linear. The host's maximum text length is ignored, so the text
    // function alone decides the shown value.
    std::unique_ptr<juce::AudioParameterFloat> flottant (const char* id, const char* nom,
                                                         float min, float max, float pas, float defaut,
                                                         const char* unite, juce::String (*texte) (float))
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, versionId }, nom,
            juce::NormalisableRange<float> (min, max, pas, 1.0f), defaut,
            juce::AudioParameterFloatAttributes()
                .withLabel (unite)
                .withStringFromValueFunction ([texte] (float v, int) { return texte (v); }));
    }
}

juce::String texteEntierSigne (float valeur)
{
    const int n = arrondiPair (valeur);
    // For example, 24.5 rounds to 24 (ties go to even) and gives "+24", while -0.4 rounds to 0 and
    // gives "0", with no sign.
    return (n > 0 ? "+" : "") + juce::String (n);
}

juce::String texteEntier (float valeur)
{
    return juce::String (arrondiPair (valeur));
}

juce::String texteUneDecimaleSigne (float valeur)
{
    // Values up to 0.04 get no plus sign. For example, 1.5 gives "+1.5".
    return (valeur > 0.04f ? "+" : "") + juce::String (valeur, 1);
}

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition()
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    disposition.add (flottant (attaque, "Attack", -100.0f, 100.0f, 1.0f, 0.0f, "%", texteEntierSigne));
    disposition.add (flottant (sustain, "Sustain", -100.0f, 100.0f, 1.0f, 0.0f, "%", texteEntierSigne));
    disposition.add (flottant (vitesse, "Speed", 0.0f, 100.0f, 1.0f, 50.0f, "%", texteEntier));
    // The default index 0 selects "Full".
    disposition.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { focus, versionId }, "Focus", juce::StringArray { "Full", "Low", "High" }, 0));
    disposition.add (flottant (sortie, "Output", -18.0f, 18.0f, 0.1f, 0.0f, "dB", texteUneDecimaleSigne));
    disposition.add (flottant (mix, "Mix", 0.0f, 100.0f, 1.0f, 100.0f, "%", texteEntier));
    disposition.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { clip, versionId }, "Clip", false));
    return disposition;
}
} // namespace bremoni::parametres
