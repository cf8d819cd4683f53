/*
 * Defines the two palettes and the pointer to the one in use, the title font and the text helpers
 * shared by the painted controls, and Suivi. Suivi compares the system's dark-mode state with the
 * last one it saw and calls its rappel only when the two differ. The listener callback and the
 * editor's timer both go through sonder, so a change is reported once whichever of them notices it
 * first.
 */
#include "editor/Theme.h"

#include "parametres/Parametres.h"

#include <cmath>

namespace bremoni::theme
{
namespace
{
// Shorthand that keeps each palette entry to one short call.
juce::Colour c (juce::uint32 argb) { return juce::Colour (argb); }
} // namespace

// Entries in declaration order; the values are ARGB words.
const Palette paletteClaire {
    c (0xFFFFFFFF), c (0xFFDDDBE6), c (0xFFD0CDDC), c (0xFFEEEDF4), c (0xFF17151F), c (0xFF4B485E), c (0xFF6D6A80), c (0xFF6D6A80),
    c (0xFF6D6A80), c (0xFFB7B4C6), c (0xFFC93A45), c (0xFFFFFFFF), c (0xFFFAF9FC), c (0xFFFDFDFF), c (0xFFF6F5FA), c (0x22167A03),
    c (0x4A167A03), c (0xFF7A8676), c (0xFFE6E4EE), c (0xFF2BB10B), c (0xFF7CCF57), c (0xFF8F4FF2), c (0xFF177A06), c (0xFF177A06),
    c (0xFF6B2FD3), c (0xFF9BE47A), c (0xFF3FC81A), c (0xFF061006), c (0x40FFFFFF), c (0xFFD6D4DF), c (0x332A2640), c (0xFFFFFFFF),
    c (0xFFD3D1DC), c (0x1A000000), c (0x08000000), c (0x382A2640), c (0xFFFFFFFF), c (0xFFE1DFE9), c (0xBFFFFFFF), c (0x1F000000),
    c (0xFF4B485E), c (0xFF000000), 0.12f,          c (0x00FFFFFF), c (0xFFE3E1EA), c (0xFFE3E1EA), c (0x00FFFFFF), c (0xFF0B1220),
    c (0xFF36C414), c (0xFF167A03),
};

// Positional like the light palette: an entry added to or moved in Palette shifts every later
// value, and doseIndex is the one float among the colours.
const Palette paletteSombre {
    c (0xFF101410), c (0xFF1F271F), c (0xFF2D382D), c (0xFF2D382D), c (0xFFE7EEE5), c (0xFFC2CCBF), c (0x8CE7EEE5), c (0x73E7EEE5),
    c (0x99E7EEE5), c (0x80E7EEE5), c (0xFFF37474), c (0xFF141A14), c (0xFF0A0D0A), c (0xFF0A0F0A), c (0xFF030503), c (0x1739FF14),
    c (0x3039FF14), c (0xFF8F9F8B), c (0xFF1C231C), c (0xFF39FF14), c (0xFFB8FF8A), c (0xFFB36BFF), c (0xFF39FF14), c (0xFFB8FF8A),
    c (0xFFB36BFF), c (0xFFB8FF8A), c (0xFF39FF14), c (0xFF061006), c (0x33FFFFFF), c (0xFF253025), c (0x73000000), c (0xFF343C34),
    c (0xFF050605), c (0x1CFFFFFF), c (0x08FFFFFF), c (0xB2000000), c (0xFF3D463D), c (0xFF0C0F0C), c (0x14FFFFFF), c (0x80000000),
    c (0xFFF1F5F0), c (0xFFFFFFFF), 0.45f,          c (0x0FFFFFFF), c (0x8C000000), c (0x73000000), c (0x0DFFFFFF), c (0xFFFFFFFF),
    c (0xFFB8FF8A), c (0xFF39FF14),
};

// Points at the dark palette until the first editor selects the light one.
const Palette* paletteCourante = &paletteSombre;

SansDessin sansDessin;

bool estSombre() { return juce::Desktop::getInstance().isDarkModeActive(); }

juce::Font policeTitre (float hauteur)
{
    constexpr float crenageTitre = 0.16f; // extra kerning, as a fraction of the height
    juce::Font police (hauteur, juce::Font::bold);
    police.setExtraKerningFactor (crenageTitre);
    return police;
}

void dessinerTitre (juce::Graphics& g, const juce::Component& controle, const juce::String& titre, int hauteurBande, float hauteurPolice)
{
    // paletteCourante is read at each paint, so a palette switch shows on the next repaint.
    g.setColour (paletteCourante->texte);
    g.setFont (policeTitre (hauteurPolice));
    g.drawText (titre, 0, 0, controle.getWidth(), juce::jmin (controle.getHeight(), hauteurBande), juce::Justification::centred, true);
}

juce::String texteDbSigne (double x)
{
    // Rounding to tenths first, for example −12.04 to −12.0, settles the shown digit before
    // formatting.
    return parametres::texteSigne (std::round (10.0 * x) / 10.0, 1); // halves go away from zero: 0.05 → 0.1
}

// Formats with a point, then swaps it for a comma: 1.46 gives 1,5.
juce::String texteUneDecimale (double x) { return juce::String (x, 1).replace (".", ","); }

// sombre starts at the current state, so only a later change reaches rappel.
Suivi::Suivi (std::function<void (bool)> r) : rappel (std::move (r)), sombre (estSombre())
{
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

// Unregistering in the destructor stops the desktop from calling a destroyed listener.
Suivi::~Suivi() { juce::Desktop::getInstance().removeDarkModeSettingListener (this); }

void Suivi::darkModeSettingChanged() { sonder(); }

void Suivi::sonder()
{
    const bool s = estSombre();
    if (s == sombre)
        return;
    sombre = s;
    // rappel may be empty; the new state is still recorded.
    if (rappel)
        rappel (s);
}
} // namespace bremoni::theme
