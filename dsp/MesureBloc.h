#pragma once

// The processor's measurements of a block, four samples at a time: the input
// level the display lines up with the gains, the peaks and the sum of squares
// the reports are made of. Four running maxima and sums (lane k takes samples
// k, k + 4, k + 8 …), so that successive samples do not wait on each other; a
// NaN never wins a maximum.

#include "dsp/Vecteurs.h"

namespace bremoni::mesure
{
using namespace bremoni::vecteurs;

// Sample by sample the louder channel's magnitude (|left|, or the larger of
// |left| and |right| when droite is given) into detection; the running maxima
// of those are raised in cretes.
inline void niveauxEntree (const float* gauche, const float* droite, int n, float* detection, Float4& cretes) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 d = valeurAbsolue (charger<Float4> (gauche + i));
        if (droite != nullptr)
            d = maximum (d, valeurAbsolue (charger<Float4> (droite + i)));
        ranger (detection + i, d);
        cretes = maximum (cretes, d);
    }
    for (; i < n; ++i)
    {
        float d = std::abs (gauche[i]);
        if (droite != nullptr)
            d = std::max (d, std::abs (droite[i]));
        detection[i] = d;
        cretes[0] = maximum (cretes[0], d);
    }
}

struct CreteEtSomme
{
    float crete = 0.0f; // linear
    double somme = 0.0; // sum of the squares, in double
};

// The peak and the sum of squares of n samples of each of nbCanaux channels.
inline CreteEtSomme creteEtSommeCarres (const float* const* canaux, int nbCanaux, int n) noexcept
{
    Double2 sommesBas {}, sommesHaut {};
    Float4 cretes {};
    for (int c = 0; c < nbCanaux; ++c)
    {
        const float* y = canaux[c];
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const Float4 v = charger<Float4> (y + i);
            cretes = maximum (cretes, valeurAbsolue (v));
            const Double2 bas = doublesBas (v), haut = doublesHaut (v);
            sommesBas += bas * bas;
            sommesHaut += haut * haut;
        }
        for (; i < n; ++i)
        {
            cretes[0] = std::max (cretes[0], std::abs (y[i]));
            sommesBas[0] += (double) y[i] * (double) y[i];
        }
    }
    return { maximumDesVoies (cretes), (sommesBas[0] + sommesBas[1]) + (sommesHaut[0] + sommesHaut[1]) };
}
} // namespace bremoni::mesure
