#pragma once

#include "Meneur.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// The leader's terminal side: the lines it prints from what members send, and
// the console commands it reads. Pure functions, any thread.
namespace bremoni::meneur
{
// Text from a member made safe for one terminal line: every control character
// (C0, DEL, C1) becomes a visible escape (\n, \r, \t, \x1b, \x7f, \x9b…), and a
// backslash is doubled, so what a member sends can neither drive the terminal
// nor pass for a line of the leader's own.
juce::String echapper (const juce::String& texte);

// What the leader prints for a message, on as many lines as it holds ("bonjour"
// takes two), every member's text escaped; tete is the line's start ("[3] ").
juce::String texteMessage (const juce::String& tete, const juce::var& message);

// The lines of "liste" for one member.
juce::StringArray lignesFiche (const Meneur::Fiche& fiche);

// Largest magnitude "brut" takes: far beyond any parameter's units, and within
// what the link writes and reads back to its 15 decimals (its text of a larger
// double can come back as another number).
inline constexpr double brutMaximum = 1.0e9;

// A number as the console takes it: the whole token a decimal number (sign,
// digits, point, exponent); hexadecimal, "inf", "nan" and trailing text are
// refused. One beyond the double range reads as an infinity, which no range holds.
std::optional<double> lireNombre (const std::string& mot);

struct Commande
{
    enum Sorte
    {
        Rien,
        Liste,
        Regler,
        Quitter,
        Aide,
        Refus
    };
    Sorte sorte = Rien;
    juce::String prefixe, parametre; // Regler; an empty prefix for "-"
    double valeur = 0.0;
    bool enUnites = false;
    juce::String raison; // Refus: what is wrong, one line
};

// One console line: "liste", "quitter", "aide", "regler <id> <parametre>
// valeur <0..1>" or "regler <id> <parametre> brut <x>" with |x| ≤ brutMaximum.
// Anything else is Aide (an unknown word) or Refus (a "regler" that does not
// hold, with the reason and the range).
Commande lireCommande (const std::string& ligne);

// The port the leader listens on, and why, from --port's text (null when not
// given) and the port variable's text (null when unset).
struct ChoixPort
{
    int port = 0;
    juce::String pourquoi; // for the start line
    juce::String erreur;   // a --port that is no port a member looks for: exit 2
};
ChoixPort choisirPort (const char* optionPort, const char* variable);
} // namespace bremoni::meneur
