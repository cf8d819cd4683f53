#include "dsp/MoteurTransitoires.h"
#include "dsp/Vecteurs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace bremoni::vecteurs;

namespace
{
bool memesBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// bits4 as the AVX2 loop calls it: from a function built for AVX2, since a
// 256-bit vector passes differently between functions built for other sets.
DRUVINA_CIBLE_AVX2 int bitsDe (const Masque4* masque) { return bits4 (*masque); }
} // namespace

// The level's logarithm against the library's over the whole range a window
// maximum can take, and four lanes giving the scalar's bits.
TEST (Vecteurs, NiveauDbCommeVingtLog10)
{
    std::mt19937_64 alea (7);
    std::uniform_real_distribution<double> exposant (-15.0, 6.0);
    double ecartMax = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        Double4 m;
        for (int l = 0; l < 4; ++l)
            m[l] = std::pow (10.0, exposant (alea));
        const Double4 v = niveauDbDe (m);
        for (int l = 0; l < 4; ++l)
        {
            const double scalaire = niveauDbDe (m[l]);
            ASSERT_TRUE (memesBits (v[l], scalaire)) << m[l];
            ecartMax = std::max (ecartMax, std::abs (scalaire - 20.0 * std::log10 (m[l])));
        }
    }
    EXPECT_LT (ecartMax, 1.0e-12);
    EXPECT_EQ (niveauDbDe (1.0), 0.0);
}

// The gain's exponential: close to the library's within ±12 dB, exactly 1 at
// 0 dB, the library's own outside; two and four lanes give the scalar's bits,
// also when one lane leaves the polynomial's range.
TEST (Vecteurs, GainRapideCommeDixPuissance)
{
    EXPECT_EQ (dbVersGainRapide (0.0), 1.0);
    EXPECT_TRUE (memesBits (dbVersGainRapide (30.0), std::exp (30.0 * ln10 / 20.0)));

    double ecartRelatifMax = 0.0;
    for (double db = -12.0; db <= 12.0; db += 0.0009765625)
        ecartRelatifMax = std::max (ecartRelatifMax, std::abs (dbVersGainRapide (db) / std::pow (10.0, db / 20.0) - 1.0));
    EXPECT_LT (ecartRelatifMax, 1.0e-15);

    const Double4 cas[] = { { -12.0, -3.3, 0.0, 11.99 }, { 1.0e-300, -1.0e-300, 5.5, -7.25 }, { 2.0, 40.0, -2.0, 0.5 } };
    for (const auto& db : cas)
    {
        const Double4 v4 = dbVersGainRapideV (db);
        const Double2 v2 = dbVersGainRapideV (Double2 { db[0], db[1] });
        for (int l = 0; l < 4; ++l)
            EXPECT_TRUE (memesBits (v4[l], dbVersGainRapide (db[l]))) << db[l];
        for (int l = 0; l < 2; ++l)
            EXPECT_TRUE (memesBits (v2[l], dbVersGainRapide (db[l]))) << db[l];
    }
}

// The selects the sample loops rely on: a NaN peak counts as 0, minimum and
// maximum lane by lane, and a mask read as bits.
TEST (Vecteurs, MasquesEtSelections)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Double4 v { -2.0, nan, 0.5, -0.0 };
    const Double4 m = magnitude4 (v);
    EXPECT_EQ (m[0], 2.0);
    EXPECT_EQ (m[1], 0.0);
    EXPECT_EQ (m[2], 0.5);
    EXPECT_FALSE (std::signbit (m[3]));

    const Double4 a { 1.0, 5.0, -1.0, 3.0 }, b { 2.0, 4.0, -2.0, 3.0 };
    const Double4 haut = max4 (a, b), bas = min4 (a, b);
    for (int l = 0; l < 4; ++l)
    {
        EXPECT_EQ (haut[l], std::max (a[l], b[l]));
        EXPECT_EQ (bas[l], std::min (a[l], b[l]));
    }

    const Double2 y { -3.0, nan };
    const Double2 magnitudes = et (nombre (y), valeurAbsolue (y));
    EXPECT_EQ (magnitudes[0], 3.0);
    EXPECT_EQ (magnitudes[1], 0.0);

    if (MoteurTransitoires::avx2Disponible())
    {
        const Masque4 inferieurs = a < b, alternes { 0, -1, 0, -1 };
        EXPECT_EQ (bitsDe (&inferieurs), 0b0001);
        EXPECT_EQ (bitsDe (&alternes), 0b1010);
    }
}
