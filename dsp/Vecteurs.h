#pragma once

// The lane layer under every sample loop of dsp/: one double, two- and
// four-lane doubles and four-lane floats, with their masks, loads, selects,
// maxima and magnitudes written once over the lane type, and the inlined
// logarithm and exponential of the level and the gain. Every function gives,
// lane by lane, the same bits as its scalar form, so that the SSE2 and AVX2
// builds of the engine agree exactly. Nothing here knows about detectors.

#include "dsp/JeuInstructions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if DRUVINA_AVX2_POSSIBLE && ! defined(__clang__)
#include <immintrin.h>
#endif

// Vectors wider than the build's target pass differently between functions
// that are not inlined; here they never leave one.
#if ! defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Helpers the sample loops must inline whatever the optimiser thinks of them.
#define DRUVINA_EN_LIGNE inline __attribute__ ((always_inline))

namespace bremoni::vecteurs
{
inline constexpr double ln10 = 2.302585092994045684017991454684364208;

// 10^(G/20) for the per-sample transient gain, inlined: within ±12 dB
// (|x| < 1.4) e^x = 2^n · e^r with |r| ≤ ln2/2 and a degree-12 Taylor polynomial,
// good to a few ulp. x = 0 gives exactly 1, like any x too small to move 1.0.
// Outside that range (never reached by the envelopes' limits) the library's exp.
inline double dbVersGainRapide (double db) noexcept
{
    const double x = db * ln10 / 20.0;
    constexpr double log2e = 1.442695040888963407359924681001892137;
    constexpr double ln2Haut = 6.93147180369123816490e-01; // ln 2 split so n · ln2Haut is exact
    constexpr double ln2Bas = 1.90821492927058770002e-10;
    if (! (std::abs (x) < 1.4))
        return std::exp (x);

    const double t = x * log2e;
    const int n = (int) (t + (t >= 0.0 ? 0.5 : -0.5));
    const double r = (x - n * ln2Haut) - n * ln2Bas;

    // Estrin's scheme keeps the dependency chain short.
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const double p01 = 1.0 + r, p23 = 1.0 / 2 + r * (1.0 / 6), p45 = 1.0 / 24 + r * (1.0 / 120);
    const double p67 = 1.0 / 720 + r * (1.0 / 5040), p89 = 1.0 / 40320 + r * (1.0 / 362880);
    const double p1011 = 1.0 / 3628800 + r * (1.0 / 39916800), p12 = 1.0 / 479001600;
    const double p03 = p01 + r2 * p23, p47 = p45 + r2 * p67, p811 = p89 + r2 * p1011;
    const double p07 = p03 + r4 * p47, p812 = p811 + r4 * p12;
    const double e = p07 + r8 * p812;

    static constexpr double puissances[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };
    return e * puissances[n + 2];
}

// The lane types: one double, Double2 (the two channels of a stereo pair, lane 0
// the left one, or two detectors), Double4 (the AVX2 build's lanes, see the
// engine) and Float4 (four samples of the audio). A comparison gives a mask
// (all-ones or all-zero lanes; a bool for one double) that ?:, &&, || and !
// take as they take a bool, so one text serves every width.
using Double2 = double __attribute__ ((vector_size (16)));
using Double4 = double __attribute__ ((vector_size (32)));
using Float4 = float __attribute__ ((vector_size (16)));
using Masque2 = long long __attribute__ ((vector_size (16)));
using Masque4 = long long __attribute__ ((vector_size (32)));

// Per lane type: the element, the number of lanes and the integer vector as wide.
template <typename V>
struct Voies
{
    using Element = V;
    static constexpr int nombre = 1;
};
template <>
struct Voies<Double2>
{
    using Element = double;
    using Entiers = Masque2;
    static constexpr int nombre = 2;
};
template <>
struct Voies<Double4>
{
    using Element = double;
    using Entiers = Masque4;
    static constexpr int nombre = 4;
};
template <>
struct Voies<Float4>
{
    using Element = float;
    using Entiers = int __attribute__ ((vector_size (16)));
    static constexpr int nombre = 4;
};

// v in every lane.
template <typename V>
DRUVINA_EN_LIGNE V diffuser (typename Voies<V>::Element v) noexcept
{
    if constexpr (Voies<V>::nombre == 1)
        return v;
    else if constexpr (Voies<V>::nombre == 2)
        return V { v, v };
    else
        return V { v, v, v, v };
}
DRUVINA_EN_LIGNE Double2 double2 (double v) noexcept { return diffuser<Double2> (v); }
DRUVINA_EN_LIGNE Double4 double4 (double v) noexcept { return diffuser<Double4> (v); }

// Lanes from and to memory of their element type, at any alignment.
template <typename V>
DRUVINA_EN_LIGNE V charger (const typename Voies<V>::Element* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}
template <typename V>
DRUVINA_EN_LIGNE void ranger (typename Voies<V>::Element* p, V v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// |v|: the sign bit cleared, a NaN stays NaN.
template <typename V>
DRUVINA_EN_LIGNE V valeurAbsolue (V v) noexcept
{
    if constexpr (Voies<V>::nombre == 1)
        return std::abs (v);
    else
    {
        using E = typename Voies<V>::Entiers;
        return (V) (~(E) diffuser<V> (-0.0f) & (E) v);
    }
}

// std::max (a, b) and std::min (a, b) lane by lane: a < b ? b : a and
// b < a ? b : a (a NaN in b never wins).
template <typename V>
DRUVINA_EN_LIGNE V maximum (V a, V b) noexcept
{
    return a < b ? b : a;
}
template <typename V>
DRUVINA_EN_LIGNE V minimum (V a, V b) noexcept
{
    return b < a ? b : a;
}
// |v|, with 0 for NaN (a NaN never compares greater).
template <typename V>
DRUVINA_EN_LIGNE V magnitude (V v) noexcept
{
    return maximum (V {}, valeurAbsolue (v));
}

// The four-lane forms by their own names.
DRUVINA_EN_LIGNE Double4 max4 (Double4 a, Double4 b) noexcept { return maximum (a, b); }
DRUVINA_EN_LIGNE Double4 min4 (Double4 a, Double4 b) noexcept { return minimum (a, b); }
DRUVINA_EN_LIGNE Double4 magnitude4 (Double4 v) noexcept { return magnitude (v); }

// The largest and the smallest of four lanes, as std::max and std::min in pairs.
DRUVINA_EN_LIGNE float maximumDesVoies (Float4 v) noexcept { return std::max (std::max (v[0], v[1]), std::max (v[2], v[3])); }
DRUVINA_EN_LIGNE float minimumDesVoies (Float4 v) noexcept { return std::min (std::min (v[0], v[1]), std::min (v[2], v[3])); }

// Lanes 0–1 and 2–3 of four floats as doubles (exact).
DRUVINA_EN_LIGNE Double2 doublesBas (Float4 v) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtps_pd (v);
#else
    return Double2 { v[0], v[1] };
#endif
}
DRUVINA_EN_LIGNE Double2 doublesHaut (Float4 v) noexcept
{
#if defined(__SSE2__)
    return _mm_cvtps_pd (_mm_movehl_ps (v, v));
#else
    return Double2 { v[2], v[3] };
#endif
}

// The SSE2 forms of two two-lane selects, and the portable ones.
#if defined(__SSE2__)
inline Double2 et (Double2 masque, Double2 v) noexcept { return _mm_and_pd (masque, v); }
inline Double2 nombre (Double2 a) noexcept { return _mm_cmpord_pd (a, a); }
#else
inline Double2 et (Double2 masque, Double2 v) noexcept { return (Double2) ((Masque2) masque & (Masque2) v); }
inline Double2 nombre (Double2 a) noexcept { return (Double2) (a == a); }
#endif

// Lanes i, j, k, l of the eight of a and b. GCC before 12 (the Linux release
// build's GCC 10) has only its own builtin for this, which clang lacks.
#if __has_builtin(__builtin_shufflevector)
#define DRUVINA_MELANGER4(a, b, i, j, k, l) __builtin_shufflevector (a, b, i, j, k, l)
#else
#define DRUVINA_MELANGER4(a, b, i, j, k, l) __builtin_shuffle (a, b, Masque4 { i, j, k, l })
#endif

// m = 2^(e − 2^52 − 1023) · f with f within [1, 2), for a positive normal m, one
// value or four lanes; integer operations, exact in every build.
inline void decomposer (double m, double& e, double& f) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &m, sizeof bits);
    const uint64_t bitsExposant = (bits >> 52) | 0x4330000000000000ull;
    const uint64_t bitsMantisse = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    std::memcpy (&e, &bitsExposant, sizeof e);
    std::memcpy (&f, &bitsMantisse, sizeof f);
}

inline void decomposer (Double4 m, Double4& e, Double4& f) noexcept
{
    using Bits4 = unsigned long long __attribute__ ((vector_size (32)));
    const Bits4 bits = (Bits4) m;
    e = (Double4) ((bits >> 52) | 0x4330000000000000ull);
    f = (Double4) ((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
}

// 20 · log10 (m) for a positive normal m (a window maximum, 1e-15 … 1e6), the
// level of every detector: m = 2^e · f with f within [√½, √2), and
// ln f = 2 atanh (s), s = (f − 1) / (f + 1), |s| ≤ 0.172, by its series up to
// s^17, whose remainder is below 1e-15 of ln f. T is double or Double4: the same
// operations lane by lane, so that both builds of the engine give the same
// bits. Inlined, with no call: a call would spill the sample loop's registers.
template <typename T>
inline __attribute__ ((always_inline)) T niveauDbDe (T m) noexcept
{
    constexpr double racineDeDeux = 1.41421356237309504880168872420969808;
    constexpr double biais = 4503599627370496.0 + 1023.0;  // 2^52 + the exponent's bias
    constexpr double ln2Haut = 6.93147180369123816490e-01; // ln 2 split so e · ln2Haut is exact
    constexpr double ln2Bas = 1.90821492927058770002e-10;

    T e, f;
    decomposer (m, e, f);
    e = e - biais;
    const auto grand = f > racineDeDeux;
    f = grand ? f * 0.5 : f;
    e = grand ? e + 1.0 : e;

    // Estrin's scheme keeps the dependency chain short.
    const T s = (f - 1.0) / (f + 1.0);
    const T z = s * s, z2 = z * z, z4 = z2 * z2;
    const T p01 = (1.0 / 3) + z * (1.0 / 5), p23 = (1.0 / 7) + z * (1.0 / 9);
    const T p45 = (1.0 / 11) + z * (1.0 / 13), p67 = (1.0 / 15) + z * (1.0 / 17);
    const T serie = (p01 + z2 * p23) + z4 * (p45 + z2 * p67);
    const T deuxS = s + s;
    const T lnF = deuxS + deuxS * (z * serie);
    return (e * ln2Haut + (e * ln2Bas + lnF)) * (20.0 / ln10);
}

// Bit i set where lane i of the mask is set. Built for AVX2 only: the loop
// that uses it inlines it (flatten), so no other build ever calls it. Clang
// refuses a call that passes a 256-bit vector between functions built for
// different instruction sets: its builds take the portable form.
#if DRUVINA_AVX2_POSSIBLE && ! defined(__clang__)
inline __attribute__ ((target ("avx2"))) int bits4 (Masque4 masque) noexcept { return _mm256_movemask_pd ((__m256d) masque); }
#else
DRUVINA_EN_LIGNE int bits4 (Masque4 masque) noexcept
{
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= (masque[i] != 0 ? 1 : 0) << i;
    return bits;
}
#endif

// Whether any lane of a mask is set (a mask of one double is a bool).
DRUVINA_EN_LIGNE bool auMoinsUne (bool masque) noexcept { return masque; }
template <typename M>
DRUVINA_EN_LIGNE bool auMoinsUne (M masque) noexcept
{
    if constexpr (sizeof (M) == sizeof (Masque4))
        return bits4 ((Masque4) masque) != 0;
    else
        return (((Masque2) masque)[0] | ((Masque2) masque)[1]) != 0;
}

// 10^(G/20) on two or four values (V: Double2 or Double4), as dbVersGainRapide:
// e^x = 2^n · e^r, n the nearest integer (by the 1.5 · 2^52 rounding, so no
// conversion instruction is needed), 2^n built from its bits. Lane by lane the
// same operations whatever the width. A lane outside the polynomial's range
// sends them all to the scalar function.
template <typename V>
DRUVINA_EN_LIGNE V dbVersGainRapideV (V db) noexcept
{
    constexpr int largeur = (int) (sizeof (V) / sizeof (double));
    using Entiers = typename Voies<V>::Entiers;
    const V x = db * ln10 / 20.0;
    constexpr double log2e = 1.442695040888963407359924681001892137;
    constexpr double ln2Haut = 6.93147180369123816490e-01;
    constexpr double ln2Bas = 1.90821492927058770002e-10;
    constexpr double arrondisseur = 6755399441055744.0; // 1.5 · 2^52
    const auto dedans = (x < 1.4) & (x > -1.4);
    bool tous = true;
    for (int i = 0; i < largeur; ++i)
        tous &= dedans[i] != 0;
    if (! tous)
    {
        V h {};
        for (int i = 0; i < largeur; ++i)
            h[i] = dbVersGainRapide (db[i]);
        return h;
    }

    const V decale = x * log2e + arrondisseur;
    const V n = decale - arrondisseur;
    const Entiers entiers = (Entiers) decale - (Entiers) (V {} + arrondisseur);
    const V r = (x - n * ln2Haut) - n * ln2Bas;

    const V r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    const V p01 = 1.0 + r, p23 = 1.0 / 2 + r * (1.0 / 6), p45 = 1.0 / 24 + r * (1.0 / 120);
    const V p67 = 1.0 / 720 + r * (1.0 / 5040), p89 = 1.0 / 40320 + r * (1.0 / 362880);
    const V p1011 = 1.0 / 3628800 + r * (1.0 / 39916800), p12 = V {} + 1.0 / 479001600;
    const V p03 = p01 + r2 * p23, p47 = p45 + r2 * p67, p811 = p89 + r2 * p1011;
    const V p07 = p03 + r4 * p47, p812 = p811 + r4 * p12;
    const V e = p07 + r8 * p812;
    return e * (V) ((entiers + 1023) << 52);
}
} // namespace bremoni::vecteurs
