#pragma once

// The engine's level detection, written once over the lane type V (one double,
// Double2 or Double4, see dsp/Vecteurs.h): the band filter's step, the sliding
// maximum of the peaks, their level in dB and the fast and slow envelopes. The
// mono, stereo and AVX2 sample loops are instances of these steps; the lanes
// are channels, detectors or both, as each loop lays them out. Lane by lane
// every width does the same operations in the same order, so all give the same
// bits. All inlined: a call would spill the sample loops' registers.

#include "dsp/Vecteurs.h"

#include <cstdint>

namespace bremoni::detection
{
using namespace bremoni::vecteurs;

inline constexpr double etatFiltreMax = 1.0e15;  // a filter state at or above this has run away
inline constexpr double etatFiltreMin = 1.0e-25; // below this a state is flushed to 0
inline constexpr double picMax = 1.0e6;
inline constexpr double picMin = 1.0e-15; // a window maximum at or below: silence
inline constexpr double niveauSilenceDb = -300.0;
inline constexpr double rapideSousNiveauMaxDb = 30.0;
inline constexpr double accrocheEnveloppeDb = 1.0e-9;
inline constexpr double lenteSousRapideMaxDb = 12.0;
inline constexpr double lenteSurRapideMaxDb = 8.0;

// Coefficients of a state variable filter (k = 1/Q), in every lane.
template <typename V>
struct Filtre
{
    V k, a1, a2, a3;
};

// One step of the state variable filter (trapezoidal integration, topology-
// preserving form) from states s1, s2; returns the low-pass output where
// passeBas is set (a mask, or a bool for every lane), the high-pass one
// elsewhere. A runaway state (≥ 1e15, NaN included) restarts from silence,
// with its partner; tiny states are flushed.
template <typename V, typename M>
DRUVINA_EN_LIGNE V filtrer (V x, V& s1, V& s2, const Filtre<V>& f, M passeBas) noexcept
{
    const V b3 = x - s2;
    const V b1 = f.a1 * s1 + f.a2 * b3;
    const V b2 = s2 + f.a2 * s1 + f.a3 * b3;
    const V n1 = 2.0 * b1 - s1;
    const V n2 = 2.0 * b2 - s2;
    const V m1 = valeurAbsolue (n1), m2 = valeurAbsolue (n2);
    const auto sains = m1 < etatFiltreMax && m2 < etatFiltreMax;
    s1 = m1 < etatFiltreMin || ! sains ? V {} : n1;
    s2 = m2 < etatFiltreMin || ! sains ? V {} : n2;
    return passeBas ? b2 : x - f.k * b1 - b2;
}

// The sliding maximum over the last W peaks, in blocks of W samples, in one
// array of W + 1 entries of V: below the position j in the block, the current
// block's peaks; from it on, the maxima of the previous block's suffixes (max
// of its samples i … W − 1, [W] = 0). Sample j reads entry j + 1 and overwrites
// entry j, which no later sample of the block reads: one array serves both,
// and the loop touches half the memory (a session runs many instances). The
// part of the window in the previous block comes from its suffix maxima, the
// part in the current block from its running maximum maxBloc: exactly the
// maximum of the same W peaks, with no data-dependent branch. At the block's
// end (finBloc) its peaks become the suffix maxima, in place.
template <typename V>
DRUVINA_EN_LIGNE V maximumGlissant (V p, typename Voies<V>::Element* fenetre, uint64_t j, bool finBloc, uint64_t W, V& maxBloc) noexcept
{
    constexpr int L = Voies<V>::nombre;
    ranger (fenetre + L * j, p);
    maxBloc = maximum (maxBloc, p);
    const V m = maximum (charger<V> (fenetre + L * (j + 1)), maxBloc);
    if (finBloc)
    {
        V s {};
        for (uint64_t i = W; i-- > 0;)
        {
            s = maximum (s, charger<V> (fenetre + L * i));
            ranger (fenetre + L * i, s);
        }
        maxBloc = V {};
    }
    return m;
}

// Level in dB of the window maximum m, whose last one is picCache: the
// logarithm only when a maximum moved. A lane that did not move gets the level
// it had, the same function of the same maximum.
template <typename V>
DRUVINA_EN_LIGNE void niveauDe (V m, V& picCache, V& niveau) noexcept
{
    if (auMoinsUne (m != picCache))
    {
        niveau = m > picMin ? niveauDbDe (m) : diffuser<V> (niveauSilenceDb);
        picCache = m;
    }
}

// The envelopes' coefficients, in every lane.
template <typename V>
struct CoefficientsEnveloppes
{
    V monteeRapide, descenteRapide, monteeLente, descenteLente;
};

// Fast (F) and slow (S) envelopes of the level; returns fast − slow, within
// −8 … +12 dB. The fast one's floor binds only on the way up: on the way down
// it stays between its last value and the level, far above it. Each envelope
// snaps to the level within 1e-9 dB; the slow one stays within 12 dB below and
// 8 dB above the fast one.
template <typename V>
DRUVINA_EN_LIGNE V enveloppes (V niveau, V& F, V& S, const CoefficientsEnveloppes<V>& c) noexcept
{
    F += (niveau - F) * (niveau > F ? c.monteeRapide : c.descenteRapide);
    F = maximum (F, niveau - rapideSousNiveauMaxDb);
    F = valeurAbsolue (niveau - F) < accrocheEnveloppeDb ? niveau : F;

    S += (niveau - S) * (niveau > S ? c.monteeLente : c.descenteLente);
    S = valeurAbsolue (niveau - S) < accrocheEnveloppeDb ? niveau : S;
    S = maximum (minimum (S, F + lenteSurRapideMaxDb), F - lenteSousRapideMaxDb);
    return F - S;
}
} // namespace bremoni::detection
