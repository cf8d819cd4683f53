/*
 * Classifies track names by keyword and merges that category with the class found from the sound.
 * Names are folded to lowercase byte by byte and tested against keyword groups in a fixed order,
 * where the first match wins. Bus names are caught before any instrument word, so "kick bus" is
 * NomBus. classeFinale then keeps the name's class, except when the name gives no hint or a kick,
 * bass or sub name meets a sound with less than 10% of its energy below 150 Hz.
 */
#include "autoreglage/NomsPistes.h"

#include "autoreglage/Empreinte.h"

namespace bremoni::autoreglage
{
namespace
{
// The C locale's isalpha, whatever locale the host has set: bytes of
// multi-byte UTF-8 characters are not letters.
bool lettreAscii (unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
} // namespace

// Only A-Z bytes change, so multi-byte UTF-8 sequences pass through unchanged.
std::string minusculesAscii (std::string texte)
{
    for (auto& c : texte)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return texte;
}

bool contientUn (const std::string& texte, std::initializer_list<std::string_view> mots)
{
    for (auto mot : mots)
        if (std::string_view (texte).find (mot) != std::string_view::npos)
            return true;
    return false;
}

bool commencePar (const std::string& texte, std::initializer_list<std::string_view> mots)
{
    for (auto mot : mots)
        if (std::string_view (texte).substr (0, mot.size()) == mot)
            return true;
    return false;
}

bool rimEnDebutDeMot (const std::string& texte)
{
    if (texte.size() < 3)
        return false;
    // Every occurrence is checked: in "trim rim" the match at 1 follows 't' and is rejected, and
    // the match at 5 follows a space and is accepted.
    for (auto pos = texte.find ("rim"); pos != std::string::npos; pos = texte.find ("rim", pos + 1))
        if (pos == 0 || ! lettreAscii ((unsigned char) texte[pos - 1]))
            return true;
    return false;
}

bool estBus (const std::string& nom)
{
    // estBus folds its own copy because it can be called on raw names; categorieNom passes text
    // that is already folded.
    const auto b = minusculesAscii (nom);
    // Any name containing a slash counts as a bus.
    return contientUn (b, { "st out", "stereo out", "master", "/", "bus", "aux", "somme", "sum", "stack", "group" })
        || commencePar (b, { "out ", "out1", "output", "grp", "fx bus" });
}

int categorieNom (const juce::String& nom)
{
    const auto s = nom.trim();
    if (s.isEmpty())
        return NomAucun;
    const auto b = minusculesAscii (s.toStdString());

    if (estBus (b))
        return NomBus;
    // Kick words are tested before snare words, so "kick snare" is NomKick, and "bd" counts only
    // at the start.
    if (contientUn (b, { "kick", "kck", "kic" }) || commencePar (b, { "bd" }))
        return NomKick;
    if (contientUn (b, { "snare", "snr", "clap", "clp", "snap" }) || rimEnDebutDeMot (b) || commencePar (b, { "sn" }))
        return NomCaisse;
    // Kit words come before hat words, so "drum hh" is NomBatterie.
    if (contientUn (b, { "kit", "drum", "drm", "batterie", "loop", "break" }))
        return NomBatterie;
    if (contientUn (b, { "hh", "h-h", "hat", "cym", "ride", "crash", "shak", "shk", "tamb", "perc", "conga", "bongo", "toms" }))
        return NomCharley;
    // Sub comes before bass, so "808 bass" is NomSub; classeFinale maps both to Basse.
    if (contientUn (b, { "sub", "808" }))
        return NomSub;
    if (contientUn (b, { "bass", "bss" }))
        return NomBasse;
    // Choir words come before voice words, so "back vox" is NomChoeurs.
    if (contientUn (b, { "choir", "choeur", "ch\xc5\x93ur" /* chœur */, "bvox", "bgv", "back", "adlib", "ad lib", "harmo" }))
        return NomChoeurs;
    if (contientUn (b, { "vox", "voc", "voix", "vocal", "chant", "rap" }))
        return NomVoix;
    if (contientUn (b, { "fx", "riser", "sweep", "impact", "noise", "uplift", "downlift", "whoosh", "atmo", "amb" }))
        return NomEffet;
    if (contientUn (b,
                    { "pad", "string", "str", "violin", "viol", "cello", "chord", "piano", "pno", "keys", "organ", "orgue", "harp", "glsp",
                      "glock", "bell", "orch", "rhodes" }))
        return NomNappe;
    if (contientUn (b,
                    { "lead", "trmpt", "trump", "trp", "sax", "flute", "flsolo", "solo", "gtr", "guit", "pluck", "brass", "brs", "horn",
                      "tbn", "trombone", "melo", "arp" }))
        return NomSolo;
    return NomAucun;
}

ClasseRetenue classeFinale (int categorie, ClasseSon classeSon, double partGrave)
{
    constexpr double graveMinimumPourLeNom = 0.1; // below it the sound has almost nothing under 150 Hz

    const bool nomGrave = categorie == NomKick || categorie == NomBasse || categorie == NomSub;
    // A kick, bass or sub name on a sound with partGrave 0.05 gives the sound's class, marked as
    // decided by the sound.
    if (nomGrave && partGrave < graveMinimumPourLeNom)
        return { classeSon, true };

    switch (categorie)
    {
        case NomKick: return { Kick, false };
        case NomCaisse: return { CaisseClaire, false };
        case NomCharley: return { Charley, false };
        case NomBasse:
        case NomSub: return { Basse, false };
        case NomVoix:
        case NomChoeurs:
        case NomSolo:
        case NomNappe:
        case NomEffet: return { Voix, false };
        case NomBatterie: return { Batterie, false };
        // NomAucun, NomBus and any other value fall back to the sound's class.
        default: return { classeSon, true };
    }
}
} // namespace bremoni::autoreglage
