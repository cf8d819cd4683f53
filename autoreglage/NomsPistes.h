#pragma once

#include "autoreglage/Empreinte.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace bremoni::autoreglage
{
// Name categories of a track, from its name's keywords.
inline constexpr int NomKick = 0;
inline constexpr int NomCaisse = 1;
inline constexpr int NomCharley = 2;
inline constexpr int NomBasse = 3;
inline constexpr int NomSub = 4;
inline constexpr int NomVoix = 5;
inline constexpr int NomChoeurs = 6;
inline constexpr int NomSolo = 7;
inline constexpr int NomNappe = 8;
inline constexpr int NomEffet = 9;
inline constexpr int NomBatterie = 10;
inline constexpr int NomAucun = 11; // empty name or no keyword: the sound decides
inline constexpr int NomBus = 12;   // bus, master, group, output: the sound decides

// The class a run ends with, and whether the sound (not the name) decided it.
struct ClasseRetenue
{
    ClasseSon classe = ClasseSon::kick;
    bool reconnuAuSon = false;
};

// Category of a track name, byte-wise on its UTF-8 with only A-Z folded.
int categorieNom (const juce::String& nom);

// True for bus, master, group and output tracks (folds its own copy).
bool estBus (const std::string& nom);

// The name's class, unless the name gives no hint or a kick/bass/sub name
// contradicts a sound with almost nothing below 150 Hz.
ClasseRetenue classeFinale (int categorie, ClasseSon classeSon, double partGrave);

// Byte helpers on UTF-8 text: only the ASCII letters A-Z are changed.
std::string minusculesAscii (std::string texte);
bool contientUn (const std::string& texte, std::initializer_list<std::string_view> mots);
bool commencePar (const std::string& texte, std::initializer_list<std::string_view> mots);

// "rim" at position 0 or after a byte that is not an ASCII letter.
bool rimEnDebutDeMot (const std::string& texte);
} // namespace bremoni::autoreglage
