#include "reseau/Messages.h"

#include <cmath>
#include <limits>

namespace bremoni::reseau
{
namespace
{
constexpr int decimalesMax = 15;
constexpr double planDb = -150.0;    // lowest level reported, dBFS
constexpr double rmsMinCrest = 1e-9; // below this RMS the crest factor is not formed

// Built once: an Identifier made from text looks the text up in JUCE's global
// string pool, under its lock, which every linked instance would otherwise take
// for every member of every message.
namespace noms
{
const juce::Identifier type ("type"), id ("id"), plugin ("plugin"), role ("role"), version ("version"), piste ("piste"),
    logiciel ("logiciel"), parametres ("parametres"), parametre ("parametre"), valeur ("valeur"), brut ("brut"), entree ("entree"),
    sortie ("sortie"), crest ("crest");
} // namespace noms

juce::var objet (std::initializer_list<std::pair<juce::Identifier, juce::var>> membres)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [nom, valeur] : membres)
        o->setProperty (nom, valeur);
    return juce::var (o);
}

// JUCE 7's JSON writer ignores its decimal limit and writes the shortest
// round-trip text: a double rounded (in decimal) to 15 places first comes out
// with at most 15 decimals.
juce::var arrondi (const juce::var& v)
{
    if (v.isDouble())
    {
        const double d = v;
        return std::isfinite (d) ? juce::var (juce::String (d, decimalesMax).getDoubleValue()) : v;
    }
    if (const auto* liste = v.getArray())
    {
        juce::Array<juce::var> copie;
        for (const auto& e : *liste)
            copie.add (arrondi (e));
        return copie;
    }
    if (auto* o = v.getDynamicObject())
    {
        auto* copie = new juce::DynamicObject();
        for (const auto& p : o->getProperties())
            copie->setProperty (p.name, arrondi (p.value));
        return juce::var (copie);
    }
    return v;
}

float niveauDb (float crete)
{
    if (! (crete > 0.0f))
        return (float) planDb;
    return std::max ((float) planDb, 20.0f * std::log10 (crete));
}
} // namespace

juce::String texteJson (const juce::var& valeur)
{
    const auto texte = juce::JSON::toString (arrondi (valeur), true, decimalesMax);
    if (! texte.contains ("\\a"))
        return texte;

    // JUCE writes U+0007 as "\a", which is no JSON escape: a leader reading JSON by
    // the book would refuse the whole message (a track name can hold the character).
    // Escapes come in pairs, so an escaped backslash never starts one here.
    juce::String strict;
    strict.preallocateBytes (texte.getNumBytesAsUTF8() + 32);
    for (auto c = texte.getCharPointer(); ! c.isEmpty();)
    {
        const auto premier = c.getAndAdvance();
        if (premier != '\\' || c.isEmpty())
        {
            strict << juce::String::charToString (premier);
            continue;
        }
        const auto second = c.getAndAdvance();
        if (second == 'a')
            strict << "\\u0007";
        else
            strict << juce::String::charToString (premier) << juce::String::charToString (second);
    }
    return strict;
}

juce::MemoryBlock chargeDe (const juce::var& message)
{
    const auto texte = texteJson (message);
    return { texte.toRawUTF8(), texte.getNumBytesAsUTF8() };
}

constexpr int chiffresMaxJson = 18;
constexpr int chiffresMaxExposantJson = 4;

// Counts brackets outside strings the way the parser meets them: a string opens
// at either quote and closes at the same unescaped quote; text past a zero byte
// is never parsed. Where the parser would stop on an error instead, counting on
// can only overestimate the depth.
bool profondeurJsonAcceptable (const char* texte, size_t taille) noexcept
{
    // JUCE's text iterators trust a lead byte's length: malformed UTF-8 would walk them
    // past the payload's end.
    if (taille > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (texte, (int) taille))
        return false;

    int profondeur = 0, chiffres = 0, chiffresExposant = -1;
    bool fraction = false;
    char guillemet = 0;
    for (size_t i = 0; i < taille && texte[i] != 0; ++i)
    {
        const char c = texte[i];
        // The parser gathers a number's digits in a 64-bit integer before it looks for a
        // point or an exponent: more than 18 in a row overflow it (no message has them).
        // From the point on, its number reader keeps 18 significant digits and skips the
        // rest: a fraction may be any length (a leader's JSON writer gives 0.0005 and
        // its like 19 digits or more).
        const bool chiffre = guillemet == 0 && c >= '0' && c <= '9';
        fraction = (fraction && chiffre) || (guillemet == 0 && c == '.' && chiffres > 0);
        chiffres = chiffre && ! fraction ? chiffres + 1 : 0;
        if (chiffres > chiffresMaxJson)
            return false;

        // Its number reader gathers an exponent's digits in an int.
        if (chiffresExposant >= 0)
        {
            if (chiffre && ++chiffresExposant > chiffresMaxExposantJson)
                return false;
            const bool signe = (c == '+' || c == '-') && (texte[i - 1] == 'e' || texte[i - 1] == 'E');
            if (! chiffre && ! signe)
                chiffresExposant = -1;
        }
        if (guillemet == 0 && (c == 'e' || c == 'E'))
            chiffresExposant = 0;

        // After a minus sign and any blanks, the parser takes the next character as a
        // digit without looking: at the end of the text it reads past it, and any
        // other character starts the number at its code, which the digits after it
        // can overflow. JSON has a digit there.
        if (guillemet == 0 && c == '-')
        {
            size_t j = i + 1;
            while (j < taille && (texte[j] == ' ' || (texte[j] >= 9 && texte[j] <= 13)))
                ++j;
            if (j >= taille || texte[j] < '0' || texte[j] > '9')
                return false;
        }

        if (guillemet != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == guillemet)
                guillemet = 0;
        }
        else if (c == '"' || c == '\'')
            guillemet = c;
        else if (c == '[' || c == '{')
        {
            if (++profondeur > profondeurMaxJson)
                return false;
        }
        else if ((c == ']' || c == '}') && profondeur > 0)
            --profondeur;
    }
    return true;
}

juce::var lireCharge (const juce::MemoryBlock& charge)
{
    if (! profondeurJsonAcceptable (static_cast<const char*> (charge.getData()), charge.getSize()))
        return {};
    const auto texte = juce::String::fromUTF8 (static_cast<const char*> (charge.getData()), (int) charge.getSize());
    auto v = juce::JSON::parse (texte);
    return v.isObject() ? v : juce::var();
}

juce::String typeDe (const juce::var& message)
{
    return message.isObject() && message.hasProperty (noms::type) ? message[noms::type].toString() : juce::String();
}

juce::var messageBonjour (const juce::String& id, const juce::String& plugin, const juce::String& role, const juce::String& version,
                          const juce::String& piste, const juce::String& logiciel, const juce::var& parametres)
{
    return objet ({ { noms::type, "bonjour" },
                    { noms::id, id },
                    { noms::plugin, plugin },
                    { noms::role, role },
                    { noms::version, version },
                    { noms::piste, piste },
                    { noms::logiciel, logiciel },
                    { noms::parametres, parametres } });
}

juce::var messageParametres (const juce::var& parametres)
{
    return objet ({ { noms::type, "parametres" }, { noms::parametres, parametres } });
}

juce::var messagePiste (const juce::String& piste) { return objet ({ { noms::type, "piste" }, { noms::piste, piste } }); }

juce::var messageBienvenue() { return objet ({ { noms::type, "bienvenue" } }); }

juce::var messageRegler (const juce::String& parametre, double valeur, bool enUnites)
{
    return objet ({ { noms::type, "regler" }, { noms::parametre, parametre }, { enUnites ? noms::brut : noms::valeur, valeur } });
}

juce::var messageMesures (float creteEntree, float creteSortie, double sommeCarres, juce::int64 nbEchantillons)
{
    const double rms = nbEchantillons > 0 ? std::sqrt (sommeCarres / (double) nbEchantillons) : 0.0;
    const double crest = creteSortie > 0.0f && rms > rmsMinCrest ? 20.0 * std::log10 ((double) creteSortie / rms) : 0.0;

    return objet ({ { noms::type, "mesures" },
                    { noms::entree, (double) niveauDb (creteEntree) },
                    { noms::sortie, (double) niveauDb (creteSortie) },
                    { noms::crest, crest } });
}

std::optional<Reglage> lireRegler (const juce::var& message)
{
    if (typeDe (message) != "regler")
        return std::nullopt;

    Reglage r;
    r.enUnites = message.hasProperty (noms::brut);
    r.parametre = message[noms::parametre].toString();
    r.valeur = (float) (double) message[r.enUnites ? noms::brut : noms::valeur];

    // NaN or infinity (a "nan" string, 1e999, a double beyond float) must never reach a parameter.
    if (! std::isfinite (r.valeur))
        return std::nullopt;
    return r;
}
} // namespace bremoni::reseau
