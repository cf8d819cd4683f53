/*
 * Turns what members send into single terminal lines, and turns console lines into commands.
 * Member text goes through echapper, which doubles backslashes and escapes control characters,
 * before it is printed. Whole JSON messages get the same escaping, without the doubling.
 * lireCommande splits a line into whitespace tokens and refuses bytes that are not strict UTF-8
 * before building any JUCE string from them. It then checks a "regler" word by word, using
 * lireNombre, which accepts only a whole decimal token. choisirPort picks the listening port from
 * --port or from the port variable, and writes the reason shown on the start line.
 */
#include "Console.h"

#include "reseau/Membre.h"
#include "reseau/Messages.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace bremoni::meneur
{
namespace
{
constexpr int portMembreMin = 1025;  // the lowest port a member looks on
constexpr int portMembreMax = 65535; // the highest: a base of 65535 - (nbPorts - 1) reaches it
// Only named in the reasons choisirPort writes; the caller reads the variable and passes its text
// in.
const char* const variablePort = "BREMONI_PORT_ESSAI";

// Covers C0 (below 0x20), DEL (0x7f) and C1 (0x80 to 0x9f) code points.
bool controle (juce::juce_wchar c) noexcept { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// doublerBarres: a backslash doubled too; JSON text has its own escapes already.
juce::String sansControles (const juce::String& texte, bool doublerBarres)
{
    juce::String sortie;
    // Reserves the input's size up front, since escapes only make the output longer.
    sortie.preallocateBytes (texte.getNumBytesAsUTF8());
    // The loop walks by code point, not by byte, so a two-byte UTF-8 C1 character such as U+009B
    // arrives as one c and is caught by controle.
    for (auto p = texte.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Order matters: \n, \r and \t get their short escapes before the generic check. Every
        // other control code point becomes \x with two lowercase hex digits, so ESC (0x1b) gives
        // \x1b and 0x07 gives \x07 through the left padding.
        if (c == '\\' && doublerBarres)
            sortie << "\\\\";
        else if (c == '\n')
            sortie << "\\n";
        else if (c == '\r')
            sortie << "\\r";
        else if (c == '\t')
            sortie << "\\t";
        else if (controle (c))
            sortie << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            sortie << juce::String::charToString (c);
    }
    return sortie;
}

// The id cut to its first 8 characters, for the bonjour line; lignesFiche prints ids whole.
juce::String court (const juce::String& id) { return id.substring (0, 8); }

juce::String texteParametres (const juce::var& parametres)
{
    juce::StringArray morceaux;
    // Anything but an array gives an empty string. Each record prints as id=texte with both sides
    // escaped, and records are joined by ", ", e.g. "a=1, b=2".
    if (const auto* liste = parametres.getArray())
        for (const auto& p : *liste)
            morceaux.add (echapper (p["id"].toString()) + "=" + echapper (p["texte"].toString()));
    return morceaux.joinIntoString (", ");
}

// The fallback form for a message with no short form of its own. Raw control characters in the
// text still become visible escapes, so the message stays on one line.
juce::String json (const juce::var& v) { return sansControles (reseau::texteJson (v), false); }

// The token as the refusal quotes it (whatever the terminal let through, escaped).
juce::String cite (const std::string& mot) { return "\"" + echapper (juce::String::fromUTF8 (mot.c_str())) + "\""; }

// Accepts an optional sign, then digits with an optional point (at least one digit in all), then
// an optional exponent with at least one digit, and nothing after. "+1.5e-3", "-.5" and "5." pass.
// "." (no digit), "1e" (empty exponent), "0x10" and "1.5x" fail, the last two because text is left
// over and i != n.
bool decimal (const std::string& mot)
{
    size_t i = 0;
    const size_t n = mot.size();
    // Consumes a run of digits starting at i and returns how many it took.
    const auto chiffres = [&] {
        const size_t debut = i;
        while (i < n && mot[i] >= '0' && mot[i] <= '9')
            ++i;
        return i - debut;
    };
    if (i < n && (mot[i] == '+' || mot[i] == '-'))
        ++i;
    size_t mantisse = chiffres();
    if (i < n && mot[i] == '.')
    {
        ++i;
        mantisse += chiffres();
    }
    if (mantisse == 0)
        return false;
    if (i < n && (mot[i] == 'e' || mot[i] == 'E'))
    {
        ++i;
        if (i < n && (mot[i] == '+' || mot[i] == '-'))
            ++i;
        if (chiffres() == 0)
            return false;
    }
    return i == n;
}
} // namespace

juce::String echapper (const juce::String& texte) { return sansControles (texte, true); }

// Types with a short form are matched in turn; any other type prints as escaped JSON after tete.
juce::String texteMessage (const juce::String& tete, const juce::var& message)
{
    const auto type = reseau::typeDe (message);
    const auto champ = [&] (const char* nom) { return echapper (message[nom].toString()); };
    if (type == "bonjour")
        return tete + "bonjour " + echapper (court (message["id"].toString())) + " " + champ ("plugin") + " " + champ ("version")
            + " piste \"" + champ ("piste") + "\" logiciel \"" + champ ("logiciel") + "\"\n    " + texteParametres (message["parametres"]);
    if (type == "parametres")
        return tete + "parametres " + texteParametres (message["parametres"]);
    if (type == "piste")
        return tete + "piste \"" + champ ("piste") + "\"";
    // The levels are read as numbers, so they need no escaping. Levels take one decimal and crest
    // two, e.g. -12.345 prints as -12.3.
    if (type == "mesures")
        return tete + "entree " + juce::String ((double) message["entree"], 1) + " dB, sortie "
            + juce::String ((double) message["sortie"], 1) + " dB, crest " + juce::String ((double) message["crest"], 2) + " dB";
    return tete + json (message);
}

// The first line holds the connection number in brackets and the identity fields, all escaped, and
// the second the parameters. A third line appears only when a "mesures" message has been kept in
// autres.
juce::StringArray lignesFiche (const Meneur::Fiche& f)
{
    juce::StringArray lignes;
    lignes.add ("[" + juce::String (f.connexion) + "] " + echapper (f.id) + " " + echapper (f.plugin) + " " + echapper (f.version) + " ("
                + echapper (f.role) + ") piste \"" + echapper (f.piste) + "\" logiciel \"" + echapper (f.logiciel) + "\"");
    lignes.add ("    " + texteParametres (f.parametres));
    const auto m = f.autres.find ("mesures");
    if (m != f.autres.end())
        lignes.add ("    mesures " + json (m->second));
    return lignes;
}

std::optional<double> lireNombre (const std::string& mot)
{
    if (! decimal (mot))
        return std::nullopt;
    // strtod in the C locale (the leader sets none): a value below the double range
    // comes back as the nearest one (0 or a subnormal), one above it as an infinity.
    return std::strtod (mot.c_str(), nullptr);
}

namespace
{
// Well-formed UTF-8 without a zero byte: no stray continuation, no overlong form,
// no surrogate, nothing past U+10FFFF, no sequence cut at the end.
bool estUtf8Strict (const std::string& texte) noexcept
{
    const auto* o = reinterpret_cast<const unsigned char*> (texte.data());
    const size_t n = texte.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned char c = o[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t suite = 0;
        // Only the second byte is narrowed, and only after the lead bytes that allow overlong
        // forms, surrogates or values past U+10FFFF: E0 needs A0..BF, ED 80..9F, F0 90..BF and F4
        // 80..8F.
        unsigned char basMin = 0x80, basMax = 0xbf; // the second byte's range
        // C0 and C1 could only start overlong two-byte forms, and F5..FF go past U+10FFFF, so they
        // fall to the final else together with stray continuation bytes 80..BF.
        if (c >= 0xc2 && c <= 0xdf)
            suite = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            suite = 2;
            basMin = c == 0xe0 ? 0xa0 : 0x80;
            basMax = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            suite = 3;
            basMin = c == 0xf0 ? 0x90 : 0x80;
            basMax = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        // A sequence cut short fails before any byte past the end is read. For a lone C3 at the
        // end, n - i = 1 = suite. The third and fourth bytes then only need to be 80..BF.
        if (n - i <= suite || o[i + 1] < basMin || o[i + 1] > basMax)
            return false;
        for (size_t k = 2; k <= suite; ++k)
            if ((o[i + k] & 0xc0) != 0x80)
                return false;
        i += suite + 1;
    }
    return true;
}
} // namespace

Commande lireCommande (const std::string& ligne)
{
    // Tokens are split on whitespace, so runs of spaces or tabs count as one separator, and a
    // blank line yields no token and returns Rien.
    std::istringstream flux (ligne);
    std::vector<std::string> mots;
    for (std::string mot; flux >> mot;)
        mots.push_back (mot);

    Commande c;
    if (mots.empty())
        return c;
    // Sets Refus with its reason and returns the command, so each check ends the parse in one
    // return.
    const auto refus = [&c] (const juce::String& raison) {
        c.sorte = Commande::Refus;
        c.raison = raison;
        return c;
    };

    // JUCE's UTF-8 strings trust their bytes (a stray lead byte writes past the copy,
    // and its own check stops at the first zero): a line is read as text only once
    // every byte of it is known to be UTF-8.
    if (! estUtf8Strict (ligne))
        return refus ("la ligne n'est pas du texte UTF-8");

    // liste and quitter take no extra word. Any line not starting with regler, e.g. "liste 2" or
    // "aide", becomes Aide.
    if (mots[0] == "liste" && mots.size() == 1)
        c.sorte = Commande::Liste;
    else if (mots[0] == "quitter" && mots.size() == 1)
        c.sorte = Commande::Quitter;
    else if (mots[0] != "regler")
        c.sorte = Commande::Aide;
    else
    {
        // The checks run in a fixed order (word count, mode, extra text, number, range), so the
        // reason names the first problem. "regler ab gain valeur" has 4 words and reports 1
        // missing.
        if (mots.size() < 5)
            return refus ("regler <id> <parametre> valeur <0..1> | brut <x> : il manque " + juce::String ((int) (5 - mots.size()))
                          + " mot(s)");
        const auto& mode = mots[3];
        if (mode != "valeur" && mode != "brut")
            return refus ("mode " + cite (mode) + " inconnu : valeur (normalisee, de 0 a 1) ou brut");
        c.enUnites = mode == "brut";
        // The range text is built once and quoted by both later refusals.
        const juce::String plage = c.enUnites ? "brut va de -1e9 a 1e9" : "valeur va de 0 a 1";
        if (mots.size() > 5)
            return refus ("texte en trop apres " + cite (mots[4]) + " : " + cite (mots[5]));
        const auto v = lireNombre (mots[4]);
        if (! v.has_value())
            return refus (cite (mots[4]) + " n'est pas un nombre decimal (" + plage + ")");
        // A token like 1e400 reads as an infinity and fails either range here.
        if (c.enUnites ? ! (std::abs (*v) <= brutMaximum) : ! (*v >= 0.0 && *v <= 1.0))
            return refus (cite (mots[4]) + " hors plage : " + plage);
        c.sorte = Commande::Regler;
        // A "-" id stands for the empty prefix, which Meneur::regler accepts only when exactly one
        // member is connected.
        c.prefixe = mots[1] == "-" ? juce::String() : juce::String::fromUTF8 (mots[1].c_str());
        c.parametre = juce::String::fromUTF8 (mots[2].c_str());
        c.valeur = *v;
    }
    return c;
}

// --port, when given, wins over the variable even if the variable is set.
ChoixPort choisirPort (const char* optionPort, const char* variable)
{
    ChoixPort choix;
    if (optionPort != nullptr)
    {
        const std::string texte (optionPort);
        // At most five digits and nothing else, so atoi cannot overflow, and a sign, space or
        // empty text leaves port 0, which is out of range. "65536" passes the digit test but fails
        // the range; "0080" reads as 80 and fails too.
        bool entier = ! texte.empty() && texte.size() <= 5;
        for (const char ch : texte)
            entier = entier && ch >= '0' && ch <= '9';
        const int port = entier ? std::atoi (optionPort) : 0;
        if (port < portMembreMin || port > portMembreMax)
        {
            choix.erreur = "--port " + cite (texte) + " : un port de " + juce::String (portMembreMin) + " a " + juce::String (portMembreMax)
                + " (ceux ou les membres cherchent)";
            return choix;
        }
        // The member tries nbPorts ports from its base, a base being at most
        // portMembreMax - (nbPorts - 1): the bases that reach this port.
        const int baseMax = std::min (port, portMembreMax - (reseau::Membre::nbPorts - 1));
        // For --port 1025, baseMin stays 1025, since no base lies below portMembreMin.
        const int baseMin = std::max (portMembreMin, port - (reseau::Membre::nbPorts - 1));
        choix.port = port;
        choix.pourquoi = "--port ; trouve par les membres dont " + juce::String (variablePort) + " va de " + juce::String (baseMin) + " a "
            + juce::String (baseMax);
        return choix;
    }

    // Without --port, the port is the one reseau::Membre::lirePort reads from the same text.
    choix.port = reseau::Membre::lirePort (variable);
    if (variable == nullptr)
        choix.pourquoi = "port par defaut, " + juce::String (variablePort) + " absent";
    else if (choix.port != reseau::Membre::portParDefaut || std::strtol (variable, nullptr, 10) == reseau::Membre::portParDefaut)
        choix.pourquoi = juce::String (variablePort);
    else
        choix.pourquoi = "port par defaut : " + juce::String (variablePort) + " " + cite (variable) + " n'est pas un port de "
            + juce::String (portMembreMin) + " a " + juce::String (portMembreMax - (reseau::Membre::nbPorts - 1));
    return choix;
}
} // namespace bremoni::meneur
