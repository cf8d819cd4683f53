/*
 * Keeps the other A / B set as a copy of values and swaps it with the live parameters, reading and
 * writing them through JeuParametres.
 */
#include "parametres/ReglagesAB.h"

namespace bremoni::parametres
{
ReglagesAB::Valeurs ReglagesAB::lire() const
{
    Valeurs v {};
    for (size_t i = 0; i < nbParametres; ++i)
        v[i] = jeu.tous()[i].valeur();
    return v;
}

ReglagesAB::Valeurs ReglagesAB::autre() const { return autre_.has_value() ? *autre_ : lire(); }

void ReglagesAB::basculer()
{
    const Valeurs enService = lire();
    // When no set has been stored, the target is the live set, so no parameter is set.
    const Valeurs cible = autre_.value_or (enService);
    for (size_t i = 0; i < nbParametres; ++i)
        if (cible[i] != enService[i])
            jeu.tous()[i].regler (cible[i]);
    autre_ = enService;
    b = ! b;
}

void ReglagesAB::copier() { autre_ = lire(); }

void ReglagesAB::oublier() noexcept
{
    b = false;
    autre_.reset();
}
} // namespace bremoni::parametres
