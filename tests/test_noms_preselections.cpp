#include "autoreglage/Preselections.h"

#include <gtest/gtest.h>

#include <set>

using bremoni::autoreglage::nomDeFichierVst3;

namespace
{
juce::String u8s (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }
} // namespace

// A preset's file is named as the preset, its punctuation kept; what Linux or
// Windows cannot hold in a file name becomes the nearest character that it can.
TEST (NomsPreselections, LeNomDuFichierEstCeluiDeLaPreselection)
{
    const std::pair<const char*, const char*> cas[] = {
        { "Attaque forte, queue courte", "Attaque forte, queue courte" },
        { "Pi\xc3\xa8"
          "ce adoucie",
          "Pi\xc3\xa8"
          "ce adoucie" },
        { "Parall\xc3\xa8le 50 % ; #1 @ [x] {y} & 'z' = +3 dB!", "Parall\xc3\xa8le 50 % ; #1 @ [x] {y} & 'z' = +3 dB!" },
        { "Basse / 808", "Basse - 808" },
        { "A/B\\C|D", "A-B-C-D" },
        { "Auto : rapide", "Auto - rapide" },
        { "Le \"gros\" <kick>", "Le 'gros' (kick)" },
        { "Quoi ? Tout *", "Quoi \xef\xbc\x9f Tout \xef\xbc\x8a" },
        { "Tab\there\nnew", "Tab here new" },
        { "  Fin...  ", "Fin" },
        { "...", "Druvina" },
        { "", "Druvina" },
        { "CON", "_CON" },
        { "nul.grave", "_nul.grave" },
        { "com7", "_com7" },
        { "Con brio", "Con brio" },
        { "COM0", "COM0" },
        { "LPT10", "LPT10" },
    };
    for (const auto& [nom, attendu] : cas)
        EXPECT_EQ (nomDeFichierVst3 (u8s (nom)), u8s (attendu) + ".vstpreset") << nom;
}

TEST (NomsPreselections, UnNomTropLongEstCoupeEntreDeuxCaracteres)
{
    juce::String nom;
    for (int i = 0; i < 150; ++i)
        nom << u8s ("\xc3\xa9"); // two bytes each
    const auto fichier = nomDeFichierVst3 (nom + " fin");
    EXPECT_EQ (fichier, nom.substring (0, 100) + ".vstpreset");
    EXPECT_LE (fichier.getNumBytesAsUTF8(), (size_t) 200 + 10);
}

// Every factory preset has a file of its own, a legal one for both systems.
TEST (NomsPreselections, ChaquePreselectionDUsineASonFichier)
{
    std::set<juce::String> noms;
    for (const auto& p : bremoni::autoreglage::preselections())
    {
        const auto fichier = nomDeFichierVst3 (p.nom);
        EXPECT_TRUE (noms.insert (fichier.toLowerCase()).second) << fichier; // Windows ignores case
        EXPECT_FALSE (fichier.containsAnyOf ("/\\:*?\"<>|")) << fichier;
    }
}
