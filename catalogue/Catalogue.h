#pragma once

// The one description of the plug-in's seven parameters: what the host's tree, the
// typed set, the engine's clamps, the link, the editor, Auto and the factory presets
// all read. Standard library only, no JUCE: the engine in dsp/ includes it too
// (it is the floor of the layers: scripts/verifier-couches.sh checks that it stays so).
//
// The IDs are part of every saved state and of the link protocol; names, ranges,
// steps, defaults and texts are what hosts have shown and stored: none of them may
// change.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace bremoni::parametres
{
// The parameters in layout order: the host's order, the order of the raw value
// pointers, of the link records and of the LV2 control ports.
enum class Cle : int
{
    attaque,
    sustain,
    vitesse,
    focus,
    sortie,
    mix,
    clip
};

inline constexpr std::size_t nbParametres = 7;

// The Focus choice, by its value.
enum class Focus : std::int32_t
{
    full,
    low,
    high
};

// How a parameter is shown and stepped.
enum class Genre
{
    pourcentSigne, // -100 … +100 %, whole steps
    pourcent,      // 0 … 100 %, whole steps
    choix,         // one of the names of choix, by index
    decibels,      // dB, tenth steps
    interrupteur,  // off / on
};

// Nearest integer, halves to even (the default rounding mode): how every value
// text of the plug-in rounds, for the host and on screen alike.
inline long long arrondiPair (double valeur) noexcept { return std::llrint (valeur); }

// The host's texts of a value (the unit is shown apart by the host).
inline std::string texteEntierSigne (float valeur) // +25, 0, -40
{
    const auto n = arrondiPair (valeur);
    return (n > 0 ? "+" : "") + std::to_string (n);
}

inline std::string texteEntier (float valeur) // 50, 100
{
    return std::to_string (arrondiPair (valeur));
}

inline std::string texteUneDecimaleSigne (float valeur) // +1.5, 0.0, -3.2
{
    char tampon[48];
    std::snprintf (tampon, sizeof (tampon), "%.1f", (double) valeur);
    return (valeur > 0.04f ? "+" : "") + std::string (tampon);
}

struct Entree
{
    Cle cle;
    const char* id;    // the state's and the link's name of the parameter
    const char* nom;   // the host's name
    const char* unite; // the host's unit label, or empty
    float min, max, pas, defaut;
    Genre genre;
    std::array<const char*, 3> choix; // the choices' names (Genre::choix), null past the last
    std::string (*texte) (float);     // the value's text (numeric kinds), else null

    constexpr int nbChoix() const noexcept
    {
        int n = 0;
        while (n < (int) choix.size() && choix[(size_t) n] != nullptr)
            ++n;
        return n;
    }

    // The value as the engine reads it once per block: a number rounded to its step
    // (NaN stays NaN: the engine takes the default for it), a choice to the nearest
    // index within the range (NaN is the first), the switch on above one half.
    float arrondir (float v) const noexcept
    {
        if (genre == Genre::interrupteur)
            return v > 0.5f ? 1.0f : 0.0f;
        if (genre == Genre::choix)
        {
            // Clamped as a float first: converting a NaN or huge float to int is undefined.
            const float i = std::nearbyint (v);
            return std::isnan (i) ? min : (i < min ? min : (i > max ? max : i));
        }
        const float parUnite = std::round (1.0f / pas); // 1 or 10: the step is exact in decimal
        return std::round (v * parUnite) / parUnite;
    }

    // A value clamped to the range, NaN counting as the default: the engine's reading
    // of what it is handed.
    constexpr double borner (double v) const noexcept
    {
        if (v != v)
            return defaut;
        return v < min ? min : (v > max ? max : v);
    }
};

inline constexpr std::array<Entree, nbParametres> catalogue { {
    { Cle::attaque, "attaque", "Attack", "%", -100.0f, 100.0f, 1.0f, 0.0f, Genre::pourcentSigne, {}, texteEntierSigne },
    { Cle::sustain, "sustain", "Sustain", "%", -100.0f, 100.0f, 1.0f, 0.0f, Genre::pourcentSigne, {}, texteEntierSigne },
    { Cle::vitesse, "vitesse", "Speed", "%", 0.0f, 100.0f, 1.0f, 50.0f, Genre::pourcent, {}, texteEntier },
    { Cle::focus, "focus", "Focus", "", 0.0f, 2.0f, 1.0f, 0.0f, Genre::choix, { "Full", "Low", "High" }, nullptr },
    { Cle::sortie, "sortie", "Output", "dB", -18.0f, 18.0f, 0.1f, 0.0f, Genre::decibels, {}, texteUneDecimaleSigne },
    { Cle::mix, "mix", "Mix", "%", 0.0f, 100.0f, 1.0f, 100.0f, Genre::pourcent, {}, texteEntier },
    { Cle::clip, "clip", "Clip", "", 0.0f, 1.0f, 1.0f, 0.0f, Genre::interrupteur, { "Off", "On" }, nullptr },
} };

constexpr const Entree& entree (Cle c) noexcept { return catalogue[(std::size_t) c]; }

// Whether id names a parameter; if so, its key goes to cle.
constexpr bool trouverCle (std::string_view id, Cle& cle) noexcept
{
    for (const auto& e : catalogue)
        if (id == e.id)
        {
            cle = e.cle;
            return true;
        }
    return false;
}

// The keys in layout order, for range-for.
inline constexpr std::array<Cle, nbParametres> cles {
    Cle::attaque, Cle::sustain, Cle::vitesse, Cle::focus, Cle::sortie, Cle::mix, Cle::clip
};

// The text of a value as the host shows it (choices and the switch by name).
inline std::string texteValeur (const Entree& e, float valeur)
{
    if (e.texte != nullptr)
        return e.texte (valeur);
    const int i = (int) e.arrondir (valeur);
    return i >= 0 && i < e.nbChoix() ? e.choix[(std::size_t) i] : std::string();
}

static_assert (
    [] {
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if ((std::size_t) catalogue[i].cle != i || cles[i] != catalogue[i].cle)
                return false;
        return true;
    }(),
    "the catalogue is in layout order, one entry per key");
} // namespace bremoni::parametres
