// What can be typed on the leader's console: the input is one line, read by the
// console's parser. A command it accepts must hold a finite number within its
// range, and every reason it gives must be one line with no control character.
#include "Console.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    using bremoni::meneur::Commande;
    const std::string ligne (reinterpret_cast<const char*> (donnees), taille);
    const auto c = bremoni::meneur::lireCommande (ligne);

    if (c.sorte == Commande::Regler
        && (! std::isfinite (c.valeur)
            || (c.enUnites ? std::abs (c.valeur) > bremoni::meneur::brutMaximum : c.valeur < 0.0 || c.valeur > 1.0)))
    {
        std::fprintf (stderr, "accepted %g (%s)\n", c.valeur, c.enUnites ? "brut" : "valeur");
        std::abort();
    }
    for (auto p = c.raison.getCharPointer(); ! p.isEmpty();)
    {
        const auto ch = p.getAndAdvance();
        if (ch < 0x20 || (ch >= 0x7f && ch <= 0x9f))
        {
            std::fprintf (stderr, "control character %d in the reason\n", (int) ch);
            std::abort();
        }
    }
    if (const auto n = bremoni::meneur::lireNombre (ligne); n.has_value() && std::isnan (*n))
    {
        std::fprintf (stderr, "a number read as NaN\n");
        std::abort();
    }
    return 0;
}
