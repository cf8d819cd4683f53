#pragma once

// Small deterministic test signals and helpers shared by the engine and
// processor tests.

#include "dsp/MoteurTransitoires.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace signaux
{
using Canal = std::vector<float>;

// Hits of decaying noise with a low thump, every periode samples, after a
// silence of debut samples. Two channels that differ slightly.
inline std::vector<Canal> coups (int n, int periode = 12000, int debut = 1000, float crete = 0.8f, unsigned graine = 1)
{
    std::mt19937 alea (graine);
    std::uniform_real_distribution<float> bruit (-1.0f, 1.0f);
    std::vector<Canal> c (2, Canal ((size_t) n, 0.0f));
    for (int i = debut; i < n; ++i)
    {
        const int t = (i - debut) % periode;
        const float enveloppe = std::exp (-(float) t / 2400.0f);
        const float sourd = std::sin (2.0f * (float) M_PI * 60.0f * (float) t / 48000.0f);
        const float b = bruit (alea);
        c[0][(size_t) i] = crete * enveloppe * (0.6f * sourd + 0.4f * b);
        c[1][(size_t) i] = crete * enveloppe * (0.6f * sourd + 0.3f * bruit (alea));
    }
    return c;
}

// A sine whose samples repeat exactly every periode samples.
inline Canal sinus (int n, int periode, float amplitude)
{
    Canal c ((size_t) n);
    for (int i = 0; i < n; ++i)
        c[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * (double) (i % periode) / periode);
    return c;
}

// Runs the engine over the channels in blocks of taille samples; returns the gains.
template <typename Moteur>
std::vector<float> traiter (Moteur& m, std::vector<Canal>& canaux, const ReglagesMoteur& r, int taille = 512)
{
    const int n = (int) canaux[0].size();
    std::vector<float> gains ((size_t) n, 0.0f);
    for (int debut = 0; debut < n; debut += taille)
    {
        const int l = std::min (taille, n - debut);
        float* p[2] = { canaux[0].data() + debut, canaux.size() > 1 ? canaux[1].data() + debut : nullptr };
        m.traiter (p, (int) canaux.size(), l, r, gains.data() + debut);
    }
    return gains;
}

inline double db (double g) { return 20.0 * std::log10 (g); }
} // namespace signaux
