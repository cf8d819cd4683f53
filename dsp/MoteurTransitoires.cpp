#include "dsp/MoteurTransitoires.h"

#include <cmath>

void MoteurTransitoires::preparer (double frequence)
{
    if (! (frequence > 0.0 && std::isfinite (frequence)))
        frequence = 48000.0;
    latence_ = std::max (1, (int) std::lround (frequence * 0.0015));
    for (auto& r : retards)
        r.assign ((size_t) latence_, 0.0f);
    positionRetard = 0;
    prepare = true;
}

void MoteurTransitoires::traiter (float* const* canaux, int nbCanaux, int nbEchantillons,
                                  const ReglagesMoteur&, float* gains) noexcept
{
    if (! prepare || canaux == nullptr || nbCanaux <= 0 || nbEchantillons <= 0)
        return;
    const int n = std::min (nbCanaux, 2);
    for (int c = 0; c < n; ++c)
        if (canaux[c] == nullptr)
            return;

    for (int i = 0; i < nbEchantillons; ++i)
    {
        for (int c = 0; c < n; ++c)
        {
            const float y = retards[c][(size_t) positionRetard];
            retards[c][(size_t) positionRetard] = canaux[c][i];
            canaux[c][i] = y;
        }
        if (++positionRetard == latence_)
            positionRetard = 0;
        if (gains != nullptr)
            gains[i] = 1.0f;
    }
}
