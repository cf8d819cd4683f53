#pragma once

#include "dsp/MoteurTransitoires.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>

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

// Nearest integer, halves to even (the default rounding mode): how every value
// text of the plug-in rounds, for the host and on screen alike.
long long arrondiPair (double valeur) noexcept;

// Host texts of the values (the unit label is shown separately by the host).
juce::String texteEntierSigne (float valeur);   // +25, 0, -40
juce::String texteEntier (float valeur);        // 50, 100
juce::String texteUneDecimaleSigne (float valeur); // +1.5, 0.0, -3.2

// A number as the user reads it in the editor and in Auto's summary: "+" before
// a positive value, the minus sign U+2212 before a negative one, nothing before
// 0; with decimales > 0 that many decimals and a decimal comma. The value is
// written as given: rounding it is the caller's rule.
juce::String texteSigne (double valeur, int decimales = 0); // +25, −15, 0, +3,5

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition();

// One parameter of a tree: its ID, its range and default in its own units, its
// object and the raw atomic the audio thread reads. The object and the atomic
// are null when the tree lacks the ID.
struct Parametre
{
    Parametre (juce::AudioProcessorValueTreeState& arbre, const char* id);

    // Audio thread: the raw value, or the default when the tree lacks it.
    float brut() const noexcept { return valeurBrute != nullptr ? valeurBrute->load (std::memory_order_relaxed) : defaut; }
    // The current value in units, snapped to the range (what an undo puts back). Message thread.
    float valeur() const;
    // Sets a value in units, clamped and snapped to the range, as one host gesture;
    // a value that is not finite changes nothing. Message thread.
    void regler (float valeurEnUnites) const;
    // The same gesture from a normalised value, clamped to 0 … 1 (the link's "valeur").
    void reglerNormalise (float normalise) const;

    const char* id;
    juce::RangedAudioParameter* objet;
    std::atomic<float>* valeurBrute;
    juce::NormalisableRange<float> plage;
    float defaut;
};

// The seven parameters of one tree, by name: what the processor, Auto, the link,
// the editor and the proposal address them through.
class JeuParametres
{
public:
    // Not explicit: a caller that holds only a tree (a test, the offline analysis)
    // hands it where a set is expected, at the price of seven look-ups.
    JeuParametres (juce::AudioProcessorValueTreeState& arbre);

    // Audio thread, once per block: the settings from the raw values rounded to
    // their steps. No lock, no allocation.
    ReglagesMoteur lireReglages() const noexcept;

    // The member whose ID is id, or null.
    const Parametre* trouver (const juce::String& id) const noexcept;
    // Sets a parameter in its units as one gesture; an unknown ID changes nothing.
    void regler (const juce::String& id, float valeurEnUnites) const;

    Parametre attaque, sustain, vitesse, focus, sortie, mix, clip;
};

// The inverse of lireReglages: each parameter's value in its units, in layout order.
std::array<std::pair<const char*, float>, 7> valeursDe (const ReglagesMoteur& reglages);
} // namespace bremoni::parametres
