#pragma once

// The VST3 preset file (.vstpreset): a 48-byte header ("VST3", format version 1,
// the component's class ID as 32 ASCII hex digits, the chunk list's offset), the
// data chunks, then the chunk list ("List", a count, then per chunk its ID, offset
// and size). All integers little-endian. Druvina's files hold the component state
// ("Comp", what the module's getState writes) and the meta information ("Info",
// XML with the name and category). Standard library only: the generator at build
// time and druvina-host both use it; a file read here is outside input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace bremoni::preselection
{
// The module's component class as the VST3 wrapper declares it (0xABCDEF01,
// 0x9182FAEB, then the manufacturer's and the plug-in's four-letter codes "Brmn"
// and "Drvn"), written as the SDK writes a class ID in a preset file.
inline constexpr std::string_view idClasseVst3 = "ABCDEF019182FAEB42726D6E4472766E";

// No preset of this plug-in comes near this: a larger file is refused before it is read.
inline constexpr size_t tailleMaxFichier = 1u << 20;

inline constexpr size_t tailleEntete = 48;

namespace detail
{
inline void ecrire32 (std::vector<uint8_t>& o, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        o.push_back ((uint8_t) (v >> (8 * i)));
}

inline void ecrire64 (std::vector<uint8_t>& o, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        o.push_back ((uint8_t) (v >> (8 * i)));
}

inline uint64_t lire (const uint8_t* p, int octets)
{
    uint64_t v = 0;
    for (int i = octets - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace detail

// The XML meta information of a preset: its name and category.
inline std::string infoXml (const std::string& nomUtf8, std::string_view categorie = "Fx|Dynamics")
{
    std::string nom;
    for (const char c : nomUtf8)
    {
        switch (c)
        {
            case '&': nom += "&amp;"; break;
            case '<': nom += "&lt;"; break;
            case '>': nom += "&gt;"; break;
            case '"': nom += "&quot;"; break;
            default: nom += c;
        }
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n"
           "\t<Attr id=\"MediaType\" value=\"VstPreset\" type=\"string\" flags=\"writeProtected\"/>\n"
           "\t<Attr id=\"PlugInName\" value=\"Druvina\" type=\"string\" flags=\"writeProtected\"/>\n"
           "\t<Attr id=\"PlugInCategory\" value=\""
        + std::string (categorie)
        + "\" type=\"string\" flags=\"writeProtected\"/>\n"
          "\t<Attr id=\"Name\" value=\""
        + nom
        + "\" type=\"string\" flags=\"writeProtected\"/>\n"
          "</MetaInfo>\n";
}

// A whole preset file for a component state and its meta information.
inline std::vector<uint8_t> ecrireFichier (const std::vector<uint8_t>& etat, const std::string& info,
                                           std::string_view idClasse = idClasseVst3)
{
    std::vector<uint8_t> o;
    o.insert (o.end(), { 'V', 'S', 'T', '3' });
    detail::ecrire32 (o, 1);
    o.insert (o.end(), idClasse.begin(), idClasse.end());
    o.resize (4 + 4 + 32, '0');
    const uint64_t debutEtat = tailleEntete, debutInfo = debutEtat + etat.size();
    const uint64_t debutListe = debutInfo + info.size();
    detail::ecrire64 (o, debutListe);
    o.insert (o.end(), etat.begin(), etat.end());
    o.insert (o.end(), info.begin(), info.end());
    o.insert (o.end(), { 'L', 'i', 's', 't' });
    detail::ecrire32 (o, 2);
    o.insert (o.end(), { 'C', 'o', 'm', 'p' });
    detail::ecrire64 (o, debutEtat);
    detail::ecrire64 (o, etat.size());
    o.insert (o.end(), { 'I', 'n', 'f', 'o' });
    detail::ecrire64 (o, debutInfo);
    detail::ecrire64 (o, info.size());
    return o;
}

// Reads a preset file of this plug-in: the whole file within tailleMaxFichier, the
// header, this class ID, a chunk list inside the file whose chunks lie inside the
// file before it, and a component state. On success etat is that state; otherwise
// erreur says why and etat is untouched.
inline bool lireFichier (const uint8_t* donnees, size_t taille, std::vector<uint8_t>& etat, std::string& erreur)
{
    if (donnees == nullptr || taille < tailleEntete)
        return (erreur = "too short for a .vstpreset"), false;
    if (taille > tailleMaxFichier)
        return (erreur = "larger than a preset of this plug-in can be"), false;
    if (std::memcmp (donnees, "VST3", 4) != 0)
        return (erreur = "not a .vstpreset (no VST3 header)"), false;
    if (std::string_view ((const char*) donnees + 8, 32) != idClasseVst3)
        return (erreur = "a preset of another plug-in"), false;

    const uint64_t debutListe = detail::lire (donnees + 40, 8);
    if (debutListe < tailleEntete || debutListe > taille || taille - debutListe < 8 || std::memcmp (donnees + debutListe, "List", 4) != 0)
        return (erreur = "its chunk list is missing or outside the file"), false;
    const uint64_t nombre = detail::lire (donnees + debutListe + 4, 4);
    constexpr uint64_t tailleEntree = 4 + 8 + 8;
    if (nombre > (taille - debutListe - 8) / tailleEntree)
        return (erreur = "its chunk list is cut short"), false;

    for (uint64_t i = 0; i < nombre; ++i)
    {
        const uint8_t* e = donnees + debutListe + 8 + i * tailleEntree;
        const uint64_t debut = detail::lire (e + 4, 8), longueur = detail::lire (e + 12, 8);
        if (debut < tailleEntete || debut > debutListe || longueur > debutListe - debut)
            return (erreur = "a chunk lies outside the file"), false;
        if (std::memcmp (e, "Comp", 4) == 0)
        {
            if (longueur == 0)
                return (erreur = "its component state is empty"), false;
            etat.assign (donnees + debut, donnees + debut + longueur);
            return true;
        }
    }
    return (erreur = "no component state"), false;
}
} // namespace bremoni::preselection
