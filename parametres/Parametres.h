#pragma once

#include "dsp/MoteurTransitoires.h"
#include "catalogue/Catalogue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <utility>

namespace bremoni::parametres
{
// Parameter IDs by name, from the catalogue: part of the saved state and of the link protocol.
inline constexpr const char* attaque = entree (Cle::attaque).id;
inline constexpr const char* sustain = entree (Cle::sustain).id;
inline constexpr const char* vitesse = entree (Cle::vitesse).id;
inline constexpr const char* focus = entree (Cle::focus).id;
inline constexpr const char* sortie = entree (Cle::sortie).id;
inline constexpr const char* mix = entree (Cle::mix).id;
inline constexpr const char* clip = entree (Cle::clip).id;

// The IDs in layout order: the host's order, the order of the raw value pointers and of the link records.
inline constexpr std::array<const char*, nbParametres> ordre = [] {
    std::array<const char*, nbParametres> ids {};
    for (std::size_t i = 0; i < nbParametres; ++i)
        ids[i] = catalogue[i].id;
    return ids;
}();

inline constexpr int versionId = 1;

// A number as the user reads it in the editor and in Auto's summary: "+" before
// a positive value, the minus sign U+2212 before a negative one, nothing before
// 0; with decimales > 0 that many decimals and a decimal comma. The value is
// written as given: rounding it is the caller's rule.
juce::String texteSigne (double valeur, int decimales = 0); // +25, −15, 0, +3,5

// A number written as text, the whole text: spaces, an optional sign ('+', '-' or
// U+2212), digits with at most one decimal point or comma, an optional exponent, then
// spaces and, when unite is given, optionally that unit (any case). Empty for anything
// else ("", "abc", "12abc", "nan", "inf") and for a number beyond a double's range.
std::optional<double> lireNombre (const juce::String& texte, const juce::String& unite = {});

// The float parameters read their host's text with lireNombre (with their unit), and
// give NaN for a text that is no number: a host's text never becomes a value by
// accident ("abc" was 0), and the VST3 wrapper refuses what is not a value in 0 … 1.
juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition();

// One parameter of a tree: its catalogue entry, its range in its own units, its
// object and the raw atomic the audio thread reads. The object and the atomic
// are null when the tree lacks the ID.
struct Parametre
{
    Parametre (juce::AudioProcessorValueTreeState& arbre, Cle cle);

    // Audio thread: the raw value, or the default when the tree lacks it.
    float brut() const noexcept { return valeurBrute != nullptr ? valeurBrute->load (std::memory_order_relaxed) : defaut; }
    // The current value in units, snapped to the range (what an undo puts back). Message thread.
    float valeur() const;
    // Sets a value in units, clamped and snapped to the range, as one host gesture;
    // a value that is not finite changes nothing. Message thread.
    void regler (float valeurEnUnites) const;
    // The same gesture from a normalised value, clamped to 0 … 1 (the link's "valeur").
    void reglerNormalise (float normalise) const;

    const Entree& entree;
    const char* id;
    juce::RangedAudioParameter* objet;
    std::atomic<float>* valeurBrute;
    juce::NormalisableRange<float> plage;
    float defaut;
};

// The seven parameters of one tree, indexed by their key: what the processor, Auto,
// the link, the editor and the proposal address them through.
class JeuParametres
{
public:
    // Not explicit: a caller that holds only a tree (a test, the offline analysis)
    // hands it where a set is expected, at the price of seven look-ups.
    JeuParametres (juce::AudioProcessorValueTreeState& arbre);

    const Parametre& operator[] (Cle cle) const noexcept { return membres[(size_t) cle]; }
    const std::array<Parametre, nbParametres>& tous() const noexcept { return membres; }

    // Audio thread, once per block: the settings from the raw values rounded to
    // their steps. No lock, no allocation.
    ReglagesMoteur lireReglages() const noexcept;

    // The member whose ID is id, or null.
    const Parametre* trouver (const juce::String& id) const noexcept;
    // Sets a parameter in its units as one gesture; an unknown ID changes nothing.
    void regler (const juce::String& id, float valeurEnUnites) const;
    void regler (Cle cle, float valeurEnUnites) const { (*this)[cle].regler (valeurEnUnites); }

private:
    std::array<Parametre, nbParametres> membres;
};

// A setting's value of one parameter, in the parameter's units (a choice its index, the switch 0 or 1).
float valeurDe (const ReglagesMoteur& reglages, Cle cle) noexcept;
// Sets it, as lireReglages would read that value.
void reglerValeur (ReglagesMoteur& reglages, Cle cle, float valeur) noexcept;

// The inverse of lireReglages: each parameter's value in its units, in layout order.
std::array<std::pair<const char*, float>, nbParametres> valeursDe (const ReglagesMoteur& reglages);
} // namespace bremoni::parametres
