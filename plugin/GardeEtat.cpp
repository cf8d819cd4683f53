#include "plugin/GardeEtat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace bremoni::etat
{
namespace
{
// ---------------------------------------------------------------------------
// XML. The scanner follows XmlDocument's reading closely enough that it never
// sees fewer nested elements than the parser would: a tag is a name, attributes
// written name="value" or name='value', then > or />; anything else inside a
// tag makes the parser stop that element and read what follows as content, so
// the scanner refuses it instead of guessing. Names are ASCII, as ours are.

bool estBlanc (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool estCaractereNom (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

struct Texte
{
    const char* debut;
    size_t taille;
    size_t i = 0;

    bool fini() const noexcept { return i >= taille; }
    char courant() const noexcept { return fini() ? '\0' : debut[i]; }
    bool commencePar (const char* motif) const noexcept
    {
        const auto n = std::strlen (motif);
        return taille - i >= n && std::memcmp (debut + i, motif, n) == 0;
    }
    // Moves past the next occurrence of motif; false when there is none.
    bool passerApres (const char* motif) noexcept
    {
        const auto n = std::strlen (motif);
        for (; i + n <= taille; ++i)
            if (std::memcmp (debut + i, motif, n) == 0)
            {
                i += n;
                return true;
            }
        return false;
    }
    void passerBlancs() noexcept
    {
        while (! fini() && estBlanc (debut[i]))
            ++i;
    }
    bool lireNom() noexcept
    {
        const auto depart = i;
        while (! fini() && estCaractereNom (debut[i]))
            ++i;
        return i > depart;
    }
};

// JUCE reads a number attribute with String::getDoubleValue, whose reader gathers
// an exponent's digits in an int: ten or more overflow it. A value that reads as a
// number (blanks, a sign, digits and points, then e or E and an optional sign) may
// have at most chiffresMaxExposant exponent digits; ours have two at most.
constexpr int chiffresMaxExposant = 4;

class LectureNombre
{
public:
    // Takes the value's characters in turn; false once its exponent is too long.
    bool suivant (uint32_t c) noexcept
    {
        const bool chiffre = c >= '0' && c <= '9';
        switch (etape)
        {
            case Etape::blancs:
                // Characters past ASCII count as blanks here: some are, to the reader.
                if (c == ' ' || (c >= 9 && c <= 13) || c >= 0x80)
                    return true;
                etape = Etape::mantisse;
                if (c == '+' || c == '-')
                    return true;
                [[fallthrough]];
            case Etape::mantisse:
                if (chiffre || c == '.')
                {
                    mantisse = mantisse || chiffre;
                    return true;
                }
                etape = mantisse && (c == 'e' || c == 'E') ? Etape::signeExposant : Etape::fini;
                return true;
            case Etape::signeExposant:
                etape = Etape::exposant;
                if (c == '+' || c == '-')
                    return true;
                [[fallthrough]];
            case Etape::exposant:
                if (! chiffre)
                    etape = Etape::fini;
                return ! chiffre || ++chiffresExposant <= chiffresMaxExposant;
            case Etape::fini: break;
        }
        return true;
    }

private:
    enum class Etape
    {
        blancs,
        mantisse,
        signeExposant,
        exposant,
        fini
    };
    Etape etape = Etape::blancs;
    bool mantisse = false;
    int chiffresExposant = 0;
};

// A reference as XmlDocument reads it, from its '&': one of the five named
// entities (in any case), &#NNN; (up to 12 digits) or &#xHH; (up to 8). Gives its
// length through the ';' and the character it stands for, or 0 for anything else:
// the parser would take all up to the next ';' as an entity's name, wherever that
// is, and expand it, even as markup.
size_t longueurReference (const char* p, size_t n, uint32_t& code) noexcept
{
    const auto nomme = [&] (const char* nom) {
        const auto k = std::strlen (nom);
        if (n < k + 2 || p[k + 1] != ';')
            return false;
        for (size_t j = 0; j < k; ++j)
            if ((p[j + 1] | 0x20) != nom[j])
                return false;
        return true;
    };
    struct Entite
    {
        const char* nom;
        char caractere;
    };
    for (const auto& e :
         { Entite { "amp", '&' }, Entite { "lt", '<' }, Entite { "gt", '>' }, Entite { "quot", '"' }, Entite { "apos", '\'' } })
        if (nomme (e.nom))
        {
            code = (uint32_t) e.caractere;
            return std::strlen (e.nom) + 2;
        }

    if (n < 4 || p[1] != '#')
        return 0;
    const bool hexa = p[2] == 'x' || p[2] == 'X';
    const size_t debut = hexa ? 3 : 2, chiffresMax = hexa ? 8 : 12;
    uint64_t valeur = 0;
    size_t i = debut;
    for (; i < n && p[i] != ';'; ++i)
    {
        const char c = p[i];
        int chiffre = -1;
        if (c >= '0' && c <= '9')
            chiffre = c - '0';
        else if (hexa && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            chiffre = (c | 0x20) - 'a' + 10;
        if (chiffre < 0 || i - debut >= chiffresMax)
            return 0;
        valeur = valeur * (hexa ? 16 : 10) + (uint64_t) chiffre;
    }
    if (i == debut || i >= n)
        return 0;
    code = valeur > 0x10ffff ? 0x10ffff : (uint32_t) valeur;
    return i + 1;
}

bool valeurAttributAcceptable (const char* p, size_t n) noexcept
{
    LectureNombre nombre;
    for (size_t i = 0; i < n; ++i)
    {
        uint32_t c = (unsigned char) p[i];
        if (c == '&')
        {
            const auto longueur = longueurReference (p + i, n - i, c);
            if (longueur == 0)
                return false;
            i += longueur - 1;
        }
        if (! nombre.suivant (c))
            return false;
    }
    return true;
}

enum class FinBalise
{
    ouverte,
    fermee,
    refusee
};

// From just after '<' of an opening tag to just after its '>'.
FinBalise lireBalise (Texte& t) noexcept
{
    t.passerBlancs();
    if (! t.lireNom())
        return FinBalise::refusee;

    for (;;)
    {
        t.passerBlancs();
        if (t.commencePar ("/>"))
        {
            t.i += 2;
            return FinBalise::fermee;
        }
        if (t.courant() == '>')
        {
            ++t.i;
            return FinBalise::ouverte;
        }
        if (! t.lireNom())
            return FinBalise::refusee;
        t.passerBlancs();
        if (t.courant() != '=')
            return FinBalise::refusee;
        ++t.i;
        t.passerBlancs();
        const char guillemet = t.courant();
        if (guillemet != '"' && guillemet != '\'')
            return FinBalise::refusee;
        ++t.i;
        const auto* fin = static_cast<const char*> (std::memchr (t.debut + t.i, guillemet, t.taille - t.i));
        if (fin == nullptr)
            return FinBalise::refusee;
        const auto longueur = (size_t) (fin - (t.debut + t.i));
        if (! valeurAttributAcceptable (t.debut + t.i, longueur))
            return FinBalise::refusee;
        t.i += longueur + 1;
    }
}

// ---------------------------------------------------------------------------
// ValueTree binary form, read the way ValueTree::readFromStream and
// var::readFromStream read it.

struct Octets
{
    const uint8_t* p;
    size_t reste;

    bool octet (uint8_t& o) noexcept
    {
        if (reste < 1)
            return false;
        o = *p++;
        --reste;
        return true;
    }
    bool sauter (size_t n) noexcept
    {
        if (n > reste)
            return false;
        p += n;
        reste -= n;
        return true;
    }
    // OutputStream::writeCompressedInt: a byte giving the length (and the sign in
    // its top bit), then that many little-endian bytes. Negative values refused.
    bool entierCompresse (size_t& valeur) noexcept
    {
        uint8_t entete;
        if (! octet (entete))
            return false;
        const int n = entete & 0x7f;
        if (n > 4 || n > (int) reste)
            return false;
        uint32_t v = 0;
        for (int k = 0; k < n; ++k)
            v |= (uint32_t) p[k] << (8 * k);
        sauter ((size_t) n);
        if ((entete & 0x80) != 0 && v != 0)
            return false;
        valeur = v;
        return true;
    }
    // A count: each counted item takes at least one byte, so more items than
    // bytes left cannot be genuine.
    bool compte (size_t& n) noexcept { return entierCompresse (n) && n <= reste; }
    bool chaine() noexcept
    {
        const void* zero = std::memchr (p, 0, reste);
        if (zero == nullptr)
            return false;
        return sauter ((size_t) (static_cast<const uint8_t*> (zero) - p) + 1);
    }
};

// var::writeToStream's markers.
enum : uint8_t
{
    marqueurEntier = 1,
    marqueurVrai = 2,
    marqueurFaux = 3,
    marqueurDouble = 4,
    marqueurChaine = 5,
    marqueurEntier64 = 6,
    marqueurTableau = 7,
    marqueurBinaire = 8,
};

bool variante (Octets& o, int profondeur) noexcept
{
    size_t nbOctets = 0;
    if (! o.entierCompresse (nbOctets) || nbOctets > o.reste)
        return false;
    if (nbOctets == 0)
        return true;

    uint8_t marqueur;
    o.octet (marqueur);
    switch (marqueur)
    {
        case marqueurEntier: return o.sauter (4);
        case marqueurEntier64:
        case marqueurDouble: return o.sauter (8);
        case marqueurVrai:
        case marqueurFaux: return true;
        case marqueurTableau:
        {
            size_t n = 0;
            if (profondeur >= profondeurMaxArbre || ! o.compte (n))
                return false;
            for (size_t k = 0; k < n; ++k)
                if (! variante (o, profondeur + 1))
                    return false;
            return true;
        }
        default: return o.sauter (nbOctets - 1); // strings, binary blocks and unknown kinds
    }
}

bool arbre (Octets& o, int profondeur) noexcept
{
    if (profondeur >= profondeurMaxArbre || o.reste == 0 || *o.p == 0 || ! o.chaine())
        return false;

    size_t nbProprietes = 0;
    if (! o.compte (nbProprietes))
        return false;
    for (size_t k = 0; k < nbProprietes; ++k)
        if (o.reste == 0 || *o.p == 0 || ! o.chaine() || ! variante (o, profondeur + 1))
            return false;

    size_t nbEnfants = 0;
    if (! o.compte (nbEnfants))
        return false;
    for (size_t k = 0; k < nbEnfants; ++k)
        if (! arbre (o, profondeur + 1))
            return false;
    return true;
}

constexpr uint32_t magieXml = 0x21324356; // AudioProcessor::copyXmlToBinary's "VC2!"
constexpr char identifiantPrive[] = "JUCEPrivateData";

uint32_t lireLE32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
} // namespace

bool xmlAcceptable (const char* texte, size_t taille) noexcept
{
    // An empty text may come as a null pointer (an empty chunk), which memchr must not see.
    if (const void* zero = taille > 0 ? std::memchr (texte, 0, taille) : nullptr)
        taille = (size_t) (static_cast<const char*> (zero) - texte);
    if (taille > tailleMaxEtat || ! utf8Valide (texte, taille))
        return false;

    Texte t { texte, taille };
    int profondeur = 0, elements = 0;
    while (! t.fini())
    {
        if (t.courant() == '&')
        {
            uint32_t code = 0;
            const auto longueur = longueurReference (t.debut + t.i, t.taille - t.i, code);
            if (longueur == 0)
                return false;
            t.i += longueur;
            continue;
        }
        if (t.courant() != '<')
        {
            ++t.i;
            continue;
        }
        // The parser looks for a comment's, a CDATA section's or a processing
        // instruction's end only after its opening ("<!-->" opens a comment, "<?>" an
        // instruction): so does this walk, or the two would part ways there.
        if (t.commencePar ("<!--"))
        {
            t.i += 4;
            if (! t.passerApres ("-->"))
                return false;
        }
        else if (t.commencePar ("<![CDATA["))
        {
            t.i += 9;
            if (! t.passerApres ("]]>"))
                return false;
        }
        else if (t.commencePar ("<?"))
        {
            // Inside an element the parser skips a processing instruction, then steps back
            // before it to read text and loops for ever: only the header's place is safe.
            t.i += 2;
            if (profondeur > 0 || ! t.passerApres ("?>"))
                return false;
        }
        else if (t.commencePar ("<!"))
        {
            return false; // a DOCTYPE: never in our states, and the parser would load it
        }
        else if (t.commencePar ("</"))
        {
            if (--profondeur < 0 || ! t.passerApres (">"))
                return false;
        }
        else
        {
            ++t.i;
            const auto fin = lireBalise (t);
            if (fin == FinBalise::refusee || ++elements > elementsMaxXml)
                return false;
            if (fin == FinBalise::ouverte && ++profondeur > profondeurMaxXml)
                return false;
        }
    }
    return true;
}

bool blocXmlAcceptable (const void* donnees, size_t taille) noexcept
{
    const auto* octets = static_cast<const uint8_t*> (donnees);
    if (donnees == nullptr || taille <= 8 || taille > tailleMaxEtat + 8 || lireLE32 (octets) != magieXml)
        return false;
    const auto longueur = lireLE32 (octets + 4);
    if (longueur == 0 || longueur > 0x7fffffffu)
        return false;
    return xmlAcceptable (reinterpret_cast<const char*> (octets + 8), std::min<size_t> (taille - 8, longueur));
}

bool arbreBinaireAcceptable (const void* donnees, size_t taille) noexcept
{
    if (donnees == nullptr || taille > tailleMaxDonneesPrivees)
        return false;
    Octets o { static_cast<const uint8_t*> (donnees), taille };
    return arbre (o, 0);
}

bool base64Acceptable (const char* texte, size_t taille, size_t tailleMax) noexcept
{
    if (texte == nullptr)
        return false;
    if (const void* zero = std::memchr (texte, 0, taille))
        taille = (size_t) (static_cast<const char*> (zero) - texte);

    for (size_t i = 0; i < taille; ++i)
        if ((unsigned char) texte[i] >= 0x80)
            return false; // base64 is ASCII; anything else would be walked as UTF-8

    constexpr size_t chiffresMax = 9; // what an int holds for certain
    size_t point = 0;
    uint64_t annonce = 0;
    for (; point < taille && texte[point] != '.'; ++point)
    {
        if (point >= chiffresMax || texte[point] < '0' || texte[point] > '9')
            return false;
        annonce = annonce * 10 + (uint64_t) (texte[point] - '0');
    }
    if (point == 0 || point == taille)
        return false;
    const auto portee = (uint64_t) (taille - point - 1) * 6 / 8 + 1;
    return annonce <= portee && annonce <= tailleMax;
}

bool etatHoteAcceptable (const void* donnees, size_t taille) noexcept
{
    const auto* octets = static_cast<const uint8_t*> (donnees);
    constexpr size_t tailleIdentifiant = sizeof (identifiantPrive) - 1;
    if (donnees == nullptr)
        return false;
    if (taille < tailleIdentifiant + sizeof (uint64_t)
        || std::memcmp (octets + taille - tailleIdentifiant, identifiantPrive, tailleIdentifiant) != 0)
        return true; // no trailer: the whole block is the plug-in's

    uint64_t taillePrivee = 0;
    for (size_t k = 0; k < sizeof (uint64_t); ++k)
        taillePrivee |= (uint64_t) octets[taille - tailleIdentifiant - sizeof (uint64_t) + k] << (8 * k);

    // In front of the tree: the zero that the wrapper writes first; behind it, its size and the identifier.
    const size_t avant = taille - tailleIdentifiant - sizeof (uint64_t);
    if (taillePrivee > tailleMaxDonneesPrivees || taillePrivee + sizeof (uint64_t) > avant)
        return false;
    return taillePrivee == 0 || arbreBinaireAcceptable (octets + avant - taillePrivee, (size_t) taillePrivee);
}
bool utf8Valide (const void* texte, size_t n) noexcept
{
    const auto* p = static_cast<const unsigned char*> (texte);
    for (size_t i = 0; i < n;)
    {
        const unsigned c = p[i];
        size_t suite = 0;
        unsigned min = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if (c >= 0xc2 && c <= 0xdf)
        {
            suite = 1;
            min = 0x80;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            suite = 2;
            min = 0x800;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            suite = 3;
            min = 0x10000;
        }
        else
            return false;
        if (n - i <= suite)
            return false;
        unsigned point = c & (0x3fu >> suite);
        for (size_t k = 1; k <= suite; ++k)
        {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (p[i + k] & 0x3fu);
        }
        if (point < min || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += suite + 1;
    }
    return true;
}

} // namespace bremoni::etat
