#include "parametres/Saisie.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace bremoni::parametres
{
namespace
{
constexpr std::size_t longueurMax = 64; // bytes: a value never needs more

constexpr std::string_view moins = "\xe2\x88\x92";               // U+2212
constexpr std::string_view espacesLarges[] = { "\xc2\xa0",       // U+00A0 no-break space
                                               "\xe2\x80\xaf" }; // U+202F narrow no-break space (French "25 %")

// Drops spaces, tabs and no-break spaces from the front.
std::string_view sansEspacesDevant (std::string_view t)
{
    for (;;)
    {
        if (! t.empty() && (t.front() == ' ' || t.front() == '\t'))
        {
            t.remove_prefix (1);
            continue;
        }
        bool retire = false;
        for (auto e : espacesLarges)
            if (t.substr (0, e.size()) == e)
            {
                t.remove_prefix (e.size());
                retire = true;
            }
        if (! retire)
            return t;
    }
}

std::string_view sansEspacesDerriere (std::string_view t)
{
    for (;;)
    {
        if (! t.empty() && (t.back() == ' ' || t.back() == '\t'))
        {
            t.remove_suffix (1);
            continue;
        }
        bool retire = false;
        for (auto e : espacesLarges)
            if (t.size() >= e.size() && t.substr (t.size() - e.size()) == e)
            {
                t.remove_suffix (e.size());
                retire = true;
            }
        if (! retire)
            return t;
    }
}

char minuscule (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

bool egauxSansCasse (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (minuscule (a[i]) != minuscule (b[i]))
            return false;
    return true;
}

// A signed decimal number at the front of t, with "." or "," as its separator;
// what follows it is left in reste. Digits only: no exponent, no inf or nan.
std::optional<double> lireNombre (std::string_view t, std::string_view& reste)
{
    bool negatif = false;
    if (! t.empty() && (t.front() == '+' || t.front() == '-'))
    {
        negatif = t.front() == '-';
        t.remove_prefix (1);
    }
    else if (t.substr (0, moins.size()) == moins)
    {
        negatif = true;
        t.remove_prefix (moins.size());
    }
    t = sansEspacesDevant (t); // "− 3,5" as some keyboards type it

    std::string chiffres;
    std::size_t i = 0, avant = 0, apres = 0;
    bool separateur = false;
    for (; i < t.size(); ++i)
    {
        const char c = t[i];
        if (c >= '0' && c <= '9')
        {
            chiffres.push_back (c);
            ++(separateur ? apres : avant);
        }
        else if ((c == '.' || c == ',') && ! separateur)
        {
            chiffres.push_back ('.');
            separateur = true;
        }
        else
            break;
    }
    if (avant + apres == 0)
        return std::nullopt;

    // Read in the classic locale whatever the host's is (a French one writes a comma);
    // GCC 10's library, which the Linux release is built with, has no from_chars for double.
    double valeur = 0.0;
    std::istringstream lecture (chiffres);
    lecture.imbue (std::locale::classic());
    lecture >> valeur;
    if (lecture.fail() || lecture.peek() != std::char_traits<char>::eof() || ! std::isfinite (valeur))
        return std::nullopt;
    reste = t.substr (i);
    return negatif ? -valeur : valeur;
}

float borner (const Entree& e, double v) { return (float) (v < e.min ? e.min : (v > e.max ? e.max : v)); }
} // namespace

std::optional<float> lireSaisie (const Entree& e, std::string_view texte)
{
    if (texte.size() > longueurMax)
        return std::nullopt;
    texte = sansEspacesDerriere (sansEspacesDevant (texte));
    if (texte.empty())
        return std::nullopt;

    // Names first: a choice's or the switch's word.
    if (e.genre == Genre::choix)
        for (int i = 0; i < e.nbChoix(); ++i)
            if (egauxSansCasse (texte, e.choix[(std::size_t) i]))
                return (float) i;
    if (e.genre == Genre::interrupteur)
    {
        static constexpr std::string_view eteint[] = { "off", "\xc3\xa9teint", "eteint", "\xc3\x89teint", "non" };
        static constexpr std::string_view allume[] = { "on", "en service", "oui" };
        for (auto mot : eteint)
            if (egauxSansCasse (texte, mot))
                return 0.0f;
        for (auto mot : allume)
            if (egauxSansCasse (texte, mot))
                return 1.0f;
    }

    std::string_view reste;
    const auto nombre = lireNombre (texte, reste);
    if (! nombre)
        return std::nullopt;
    reste = sansEspacesDevant (reste);
    if (! reste.empty() && ! (e.unite[0] != '\0' && egauxSansCasse (reste, e.unite)))
        return std::nullopt;

    switch (e.genre)
    {
        case Genre::choix: return borner (e, std::nearbyint (*nombre)); // an index
        case Genre::interrupteur: return *nombre > 0.5 ? 1.0f : 0.0f;
        case Genre::pourcentSigne:
        case Genre::pourcent:
        case Genre::decibels:
        default: return borner (e, *nombre);
    }
}
} // namespace bremoni::parametres
