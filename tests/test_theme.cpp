/*
 * Checks the editor's theme helpers: number texts with a comma as decimal separator and their sign
 * rules, the button labels built on them, chosen colours of the light and dark palettes, the title
 * font, the dark-mode follower that calls back only on a real change, and where the logo places
 * its icon and name. Each test writes its expected values by hand and compares whole strings,
 * exact ARGB words or sampled pixels.
 */
#include "Souris.h"
#include "editor/Bouton.h"
#include "editor/Theme.h"

#include <gtest/gtest.h>

using namespace bremoni::theme;

namespace
{
// Expected texts are written as UTF-8 byte strings, so they are read through CharPointer_UTF8 and
// their multi-byte sequences compare as the same characters the formatters produce.
juce::String u8s (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }
} // namespace

TEST (Theme, TextesDesNombres)
{
    struct Cas
    {
        double x;
        const char* attendu;
    };
    // Values that round to zero at one decimal, including -0.04 and -0.0, print with no sign at
    // all; -7.25 is exact in binary, so its "7,3" shows a half rounding away from zero here,
    // unlike the even rounding of the button percentages.
    const Cas dbSigne[] = {
        { 3.46, "+3,5" },
        { -12.0,
          "\xe2\x88\x92"
          "12,0" },
        { -0.04, "0,0" },
        { 0.04, "0,0" },
        { -0.0, "0,0" },
        { 0.05, "+0,1" },
        { -7.25,
          "\xe2\x88\x92"
          "7,3" },
        { 18.0, "+18,0" },
    };
    for (const auto& c : dbSigne)
        EXPECT_EQ (texteDbSigne (c.x), u8s (c.attendu)) << c.x;

    EXPECT_EQ (texteUneDecimale (1.5), "1,5");
    // 1.4966 must round up to 1,5 rather than be cut to 1,4.
    EXPECT_EQ (texteUneDecimale (66.0 * 1000.0 / 44100.0), "1,5"); // 1.4966
    EXPECT_EQ (texteUneDecimale (2.0), "2,0");
}

TEST (Theme, TextesDesBoutons)
{
    using B = DruvinaEditor::Bouton;
    struct Cas
    {
        juce::String obtenu;
        const char* attendu;
    };
    // decibels gives the same text as texteDbSigne with " dB" appended, pourcentSigne rounds to a
    // whole number, and pourcent adds no plus sign to positive values.
    const Cas cas[] = {
        { B::pourcentSigne (35.0), "+35 %" },
        { B::pourcentSigne (-20.0),
          "\xe2\x88\x92"
          "20 %" },
        { B::pourcentSigne (0.0), "0 %" },
        { B::pourcentSigne (0.5), "0 %" },  // halves go to even
        { B::pourcentSigne (-0.4), "0 %" }, // never a sign on zero
        { B::pourcentSigne (2.5), "+2 %" },
        { B::pourcent (50.0), "50 %" },
        { B::pourcent (100.0), "100 %" },
        { B::decibels (3.46), "+3,5 dB" },
        { B::decibels (0.0), "0,0 dB" },
        { B::decibels (-18.0),
          "\xe2\x88\x92"
          "18,0 dB" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (c.obtenu, u8s (c.attendu));
}

// Entries spread over the record, so that a shifted initialiser shows up.
TEST (Theme, PalettesDansLOrdre)
{
    EXPECT_EQ (paletteClaire.surface.getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (paletteSombre.surface.getARGB(), 0xFF101410u);
    EXPECT_EQ (paletteClaire.texteErreur.getARGB(), 0xFFC93A45u);
    EXPECT_EQ (paletteSombre.texteVertClair.getARGB(), 0xFFB8FF8Au);
    EXPECT_EQ (paletteClaire.refletActif.getARGB(), 0x40FFFFFFu);
    EXPECT_EQ (paletteSombre.ombreBouton.getARGB(), 0x73000000u);
    EXPECT_EQ (paletteClaire.teinteIndex.getARGB(), 0xFF000000u);
    EXPECT_FLOAT_EQ (paletteClaire.doseIndex, 0.12f);
    EXPECT_FLOAT_EQ (paletteSombre.doseIndex, 0.45f);
    EXPECT_EQ (paletteClaire.refletCarte.getARGB(), 0x00FFFFFFu);
    EXPECT_EQ (paletteSombre.separateurHorizontal.getARGB(), 0x73000000u);
    EXPECT_EQ (paletteClaire.logoNom.getARGB(), 0xFF0B1220u);
    EXPECT_EQ (paletteSombre.logoHaut.getARGB(), 0xFF39FF14u);
}

TEST (Theme, PoliceTitre)
{
    // The title font takes the height as given, is bold, and carries an extra kerning factor of
    // 0.16.
    const auto police = policeTitre (11.5f);
    EXPECT_FLOAT_EQ (police.getHeight(), 11.5f);
    EXPECT_TRUE (police.isBold());
    EXPECT_FLOAT_EQ (police.getExtraKerningFactor(), 0.16f);
}

TEST (Theme, SuiviNAppelleQueSurUnChangement)
{
    std::vector<bool> appels;
    // The callback only records each bool it receives, so the vector holds both the number and the
    // order of calls.
    Suivi suivi ([&appels] (bool s) { appels.push_back (s); });
    // Construction reads the system state into sombre, so a fresh follower agrees with estSombre.
    EXPECT_EQ (suivi.sombre, estSombre());

    // With no change notice and sombre matching the system, polling must stay silent.
    suivi.sonder();
    EXPECT_TRUE (appels.empty());

    suivi.sombre = ! estSombre(); // as if the system had switched since the last look
    suivi.darkModeSettingChanged();
    // After the notice and one poll there is exactly one call, and it carries the current system
    // value, not the stale one stored in sombre.
    suivi.sonder();
    ASSERT_EQ (appels.size(), 1u);
    EXPECT_EQ (appels[0], estSombre());
}

// The logo starts at its left x, the icon spans 91 design units and the name follows it.
TEST (Theme, LogoPlaceSonIconeEtSonNom)
{
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        // The Graphics is scoped so it is destroyed, and its drawing finished, before any pixel is
        // read.
        juce::Graphics g (image);
        dessinerLogo (g, 10.0f, 20.0f, 15.0f, juce::Colours::white, 1.0f, juce::Colours::red, juce::Colours::red);
    }
    // A column counts as inked when any pixel is more than half opaque; with rougeSeulement it
    // must also have green below 100, which white name pixels never do, so only icon ink passes.
    const auto colonneEncree = [&image] (int x, bool rougeSeulement) {
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 128 && (! rougeSeulement || c.getGreen() < 100))
                return true;
        }
        return false;
    };
    // One design unit is 15 × 1.5 / 80 = 0.28125 pixels, so the 91-unit icon ends near x 35.6, the
    // bar at 86 units falls in column 34, the gap check lands in column 37 and the name check in
    // column 42.
    const float e = 15.0f * 1.5f / 80.0f;
    EXPECT_FALSE (colonneEncree (8, false));
    EXPECT_TRUE (colonneEncree (11, true));                                             // first bar
    EXPECT_TRUE (colonneEncree ((int) (10.0f + 86.0f * e), true));                      // last bar
    EXPECT_FALSE (colonneEncree ((int) (10.0f + 91.0f * e + 2.0f), false));             // gap before the name
    EXPECT_TRUE (colonneEncree ((int) (10.0f + 91.0f * e + 0.35f * 15.0f) + 2, false)); // "D"

    // Only the hit (bar 1, up to design y = 10) reaches 30 units above the centre line.
    bool pointe = false;
    // The sampled row is round(20 − 30 × 0.28125) = 12; any of columns 12 to 17 more than half
    // opaque there counts as the tip.
    for (int x = 12; x < 18; ++x)
        pointe = pointe || image.getPixelAt (x, juce::roundToInt (20.0f - 30.0f * e)).getAlpha() > 128;
    EXPECT_TRUE (pointe);
}
