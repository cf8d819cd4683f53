#include "parametres/Saisie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using bremoni::parametres::Cle;
using bremoni::parametres::entree;
using bremoni::parametres::lireSaisie;

// What a producer types into a knob's field, per parameter: units, separators,
// signs, choices by name and index, values out of range (clamped) and text that
// is not a value (refused).
TEST (Saisie, TexteTapeEnValeur)
{
    struct Cas
    {
        Cle cle;
        const char* texte;
        std::optional<float> attendu;
    };
    constexpr auto rien = std::nullopt;
    const Cas cas[] = {
        // Output, in dB: both separators, three signs, with or without the unit.
        { Cle::sortie,
          "\xe2\x88\x92"
          "3,5",
          -3.5f },
        { Cle::sortie, "-3.5 dB", -3.5f },
        { Cle::sortie, "-3.5dB", -3.5f },
        { Cle::sortie, "+3,5 DB", 3.5f },
        { Cle::sortie, "  2  ", 2.0f },
        { Cle::sortie, "\xe2\x88\x92 6", -6.0f },
        { Cle::sortie, ",5", 0.5f },
        { Cle::sortie, "7.", 7.0f },
        { Cle::sortie, "-0", 0.0f },
        { Cle::sortie, "40", 18.0f }, // clamped to the range
        { Cle::sortie, "-99 dB", -18.0f },
        { Cle::sortie, "25 %", rien },  // another parameter's unit
        { Cle::sortie, "3,5,1", rien }, // two separators
        { Cle::sortie, "1e3", rien },   // no exponents
        { Cle::sortie, "inf", rien },
        { Cle::sortie, "nan", rien },
        { Cle::sortie, "--3", rien },
        { Cle::sortie, "dB", rien },
        { Cle::sortie, "", rien },
        { Cle::sortie, "   ", rien },
        { Cle::sortie, "3 dB dB", rien },
        { Cle::sortie, "0x10", rien },
        // Percents: signed and plain, "%" with a space, a no-break space or none.
        { Cle::attaque, "25 %", 25.0f },
        { Cle::attaque, "25%", 25.0f },
        { Cle::attaque, "25\xe2\x80\xaf%", 25.0f },
        { Cle::attaque,
          "\xe2\x88\x92"
          "40 %",
          -40.0f },
        { Cle::attaque, "-150", -100.0f },
        { Cle::attaque, "12,5", 12.5f }, // the knob snaps it to its step
        { Cle::attaque, "25 dB", rien },
        { Cle::attaque, "vingt", rien },
        { Cle::vitesse, "-5", 0.0f },
        { Cle::mix, "100 %", 100.0f },
        { Cle::mix, "1000000000000000000000000000000000000000000000000", 100.0f },
        { Cle::mix, "50 % ;", rien },
        // Focus: a choice's name in any case, or its index from 0.
        { Cle::focus, "Low", 1.0f },
        { Cle::focus, "high", 2.0f },
        { Cle::focus, " FULL ", 0.0f },
        { Cle::focus, "1", 1.0f },
        { Cle::focus, "2", 2.0f },
        { Cle::focus, "7", 2.0f },
        { Cle::focus, "-1", 0.0f },
        { Cle::focus, "Medium", rien },
        { Cle::focus, "1 %", rien },
        // Clip: on and off in words and figures.
        { Cle::clip, "on", 1.0f },
        { Cle::clip, "En service", 1.0f },
        { Cle::clip, "\xc3\x89teint", 0.0f },
        { Cle::clip, "OFF", 0.0f },
        { Cle::clip, "1", 1.0f },
        { Cle::clip, "0", 0.0f },
        { Cle::clip, "peut-\xc3\xaatre", rien },
    };
    for (const auto& c : cas)
    {
        const auto obtenu = lireSaisie (entree (c.cle), c.texte);
        ASSERT_EQ (obtenu.has_value(), c.attendu.has_value()) << entree (c.cle).id << " \"" << c.texte << "\"";
        if (c.attendu)
            EXPECT_FLOAT_EQ (*obtenu, *c.attendu) << entree (c.cle).id << " \"" << c.texte << "\"";
    }

    // A text longer than any value is refused without being read.
    EXPECT_FALSE (lireSaisie (entree (Cle::sortie), std::string (65, '1')));
    EXPECT_FALSE (lireSaisie (entree (Cle::sortie), std::string ("3\0", 2)));
}
