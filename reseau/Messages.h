#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace bremoni::reseau
{
// The messages between the plug-in (member) and the companion application
// (leader): JSON objects whose "type" names the message, written on one line.

// JSON text of a message or of a member's value, one line, at most 15 decimals.
juce::String texteJson (const juce::var& valeur);

// The frame payload of a message: its JSON text as UTF-8, no terminating zero.
juce::MemoryBlock chargeDe (const juce::var& message);

// JUCE's JSON parser recurses once per nested array or object: no message of the
// link nests deeper than 3, so a payload deeper than profondeurMaxJson is refused
// before it is parsed (and ends the connection that carried it), and so is one
// that is not well-formed UTF-8, holds a run of more than 18 digits before a point or an exponent
// of more than 4 (the parser and its number reader would overflow their integers),
// or has a minus sign that no digit follows (the parser would read past the end,
// or start the number at another character's code).
inline constexpr int profondeurMaxJson = 32;
bool profondeurJsonAcceptable (const char* texte, size_t taille) noexcept;

// Decodes a payload; anything but a JSON object, or a payload nested too deep,
// reads as an empty value.
juce::var lireCharge (const juce::MemoryBlock& charge);

// The "type" of a message as text; empty when there is none.
juce::String typeDe (const juce::var& message);

// Builders, members in protocol order.
juce::var messageBonjour (const juce::String& id, const juce::String& plugin, const juce::String& role, const juce::String& version,
                          const juce::String& piste, const juce::String& logiciel, const juce::var& parametres);
juce::var messageParametres (const juce::var& parametres);
juce::var messagePiste (const juce::String& piste);
juce::var messageBienvenue();
juce::var messageRegler (const juce::String& parametre, double valeur, bool enUnites);

// "mesures" from the collected accumulators: peaks of input and output (linear),
// sum of squares and number of output samples (n > 0). Levels in dBFS, never
// below -150; crest in dB, 0 when it cannot be formed.
juce::var messageMesures (float creteEntree, float creteSortie, double sommeCarres, juce::int64 nbEchantillons);

// A "regler" as the member reads it: "brut" (in the parameter's units) wins over
// "valeur" (normalised); a missing value reads as 0. Empty when the message is
// not "regler" or its value is not a finite 32-bit number.
struct Reglage
{
    juce::String parametre;
    float valeur = 0.0f;
    bool enUnites = false;
};
std::optional<Reglage> lireRegler (const juce::var& message);
} // namespace bremoni::reseau
