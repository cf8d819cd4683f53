/*
 * Builds the factory presets once and looks them up, and turns a preset name into a VST3 preset
 * file name. The list holds a neutral preset from the catalogue defaults, one preset per sound
 * class from proposer, then three fixed settings, each with a display name and an identifier.
 * construire runs only through the function-local static in preselections(), so the references and
 * pointers it hands out stay valid for the rest of the program. nomDeFichierVst3 replaces
 * characters that Windows forbids in file names, trims the ends, caps the length at 200 UTF-8
 * bytes and prefixes device names with an underscore.
 */
#include "autoreglage/Preselections.h"

#include "autoreglage/Proposition.h"
#include "parametres/Parametres.h"

namespace bremoni::autoreglage
{
namespace
{
using parametres::Cle;

ReglagesMoteur parDefaut()
{
    ReglagesMoteur r;
    for (const auto& e : parametres::catalogue)
        parametres::reglerValeur (r, e.cle, e.defaut);
    return r;
}

// Values by key in layout order: attaque, sustain, vitesse, focus, sortie, mix, clip.
ReglagesMoteur valeurs (std::array<float, parametres::nbParametres> v)
{
    ReglagesMoteur r;
    // Each key reads v at its own enumeration value, so an array in another order sets the wrong
    // parameters.
    for (const auto cle : parametres::cles)
        parametres::reglerValeur (r, cle, v[(size_t) cle]);
    return r;
}

const char* identifiantDeClasse (ClasseSon classe)
{
    switch (classe)
    {
        case ClasseSon::kick: return "kick";
        case ClasseSon::caisseClaire: return "caisse-claire";
        case ClasseSon::batterie: return "batterie";
        case ClasseSon::charley: return "charley-percu";
        case ClasseSon::basse: return "basse-808";
        case ClasseSon::voix: break;
    }
    return "voix-instrument";
}

std::vector<Preselection> construire()
{
    std::vector<Preselection> liste;
    // The neutral preset comes first, ahead of the class presets, which follow classesSon.
    liste.push_back ({ "Neutre", "neutre", parDefaut() });
    for (const auto classe : classesSon)
        liste.push_back ({ nomDeClasse (classe), identifiantDeClasse (classe), proposer (classe) });

    const auto utf8 = [] (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); };
    //                                                              attaque sustain vitesse focus sortie mix clip
    liste.push_back ({ "Attaque forte, queue courte", "attaque-forte", valeurs ({ 70.0f, -50.0f, 80.0f, 0.0f, -3.0f, 100.0f, 1.0f }) });
    // Accented names are written as UTF-8 byte escapes and converted through CharPointer_UTF8.
    liste.push_back ({ utf8 ("Pi\xc3\xa8"
                             "ce adoucie"),
                       "piece-adoucie", valeurs ({ -40.0f, 25.0f, 35.0f, 0.0f, 0.0f, 100.0f, 0.0f }) });
    liste.push_back ({ utf8 ("Parall\xc3\xa8le 50 %"), "parallele", valeurs ({ 60.0f, 0.0f, 60.0f, 2.0f, 0.0f, 50.0f, 0.0f }) });
    return liste;
}
} // namespace

const std::vector<Preselection>& preselections()
{
    // The static is initialised once even under concurrent first calls, as C++11 guarantees.
    static const std::vector<Preselection> liste = construire();
    return liste;
}

const Preselection* trouverPreselection (const juce::String& texte)
{
    for (const auto& p : preselections())
        if (p.nom.equalsIgnoreCase (texte) || p.identifiant.equalsIgnoreCase (texte))
            return &p;
    return nullptr;
}

juce::String nomDeFichierVst3 (const juce::String& nom)
{
    // A spaced slash (the sound classes' "Basse / 808") reads best as a spaced hyphen.
    const auto texte = nom.replace (" / ", " - ");
    juce::String propre;
    for (const auto c : texte)
    {
        switch (c)
        {
            case '/':
            case '\\':
            case '|':
            case ':': propre << '-'; break;
            case '"': propre << '\''; break;
            case '<': propre << '('; break;
            case '>': propre << ')'; break;
            case '?': propre << juce::String::charToString ((juce::juce_wchar) 0xFF1F); break;
            case '*': propre << juce::String::charToString ((juce::juce_wchar) 0xFF0A); break;
            // Control characters become spaces, which the trimming below removes at the ends.
            default: propre << juce::String::charToString (c < 0x20 || c == 0x7F ? (juce::juce_wchar) ' ' : c); break;
        }
    }

    // Windows drops a name's trailing dots and spaces; a leading space hides the file in lists.
    constexpr int octetsMax = 200;
    const auto rogner = [] (juce::String s) {
        s = s.trim();
        while (s.endsWithChar ('.'))
            s = s.dropLastCharacters (1).trimEnd();
        return s;
    };
    propre = rogner (propre);
    // Characters are dropped one at a time while counting bytes, so a multi-byte character leaves
    // whole, and each cut is re-trimmed.
    while (propre.getNumBytesAsUTF8() > (size_t) octetsMax)
        propre = rogner (propre.dropLastCharacters (1));
    // A name left empty after cleaning takes a fixed fallback name.
    if (propre.isEmpty())
        propre = "Druvina";

    // CON, PRN, AUX, NUL, COM1 … COM9, LPT1 … LPT9 name devices on Windows, whatever follows their first dot.
    const auto racine = propre.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    const bool appareil = racine == "CON" || racine == "PRN" || racine == "AUX" || racine == "NUL"
        || (racine.length() == 4 && (racine.startsWith ("COM") || racine.startsWith ("LPT")) && racine.getLastCharacter() >= '1'
            && racine.getLastCharacter() <= '9');
    if (appareil)
        propre = "_" + propre;
    // The extension is added after the cap, so the full name can exceed 200 bytes by ".vstpreset".
    return propre + ".vstpreset";
}
} // namespace bremoni::autoreglage
