#include "dsp/MoteurTransitoires.h"
#include "ReferenceMoteur.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using signaux::Canal;

namespace
{
constexpr double pasUnNombre = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Output sample t must be input sample t − latence, bit for bit (zeros before).
void attendreRetardExact (const Canal& entree, const Canal& sortie, int latence)
{
    for (size_t t = 0; t < sortie.size(); ++t)
    {
        const float attendu = t >= (size_t) latence ? entree[t - (size_t) latence] : 0.0f;
        ASSERT_EQ (0, std::memcmp (&attendu, &sortie[t], sizeof (float))) << "sample " << t;
    }
}

ReglagesMoteur reglages (float attaque, float sustain, float vitesse = 50, int focus = 0, float sortie = 0, float mix = 100,
                         bool clip = false)
{
    return { attaque, sustain, vitesse, focus, sortie, mix, clip };
}
} // namespace

TEST (Moteur, LatenceEtFenetreSelonLaFrequence)
{
    struct Cas
    {
        double frequence;
        int latence;
        uint64_t fenetre;
    };
    const Cas cas[] = { { 48000, 72, 1200 }, { 44100, 66, 1103 },  { 96000, 144, 2400 },      { 8000, 12, 200 }, { 100, 1, 3 },
                        { 0, 72, 1200 },     { -44100, 72, 1200 }, { pasUnNombre, 72, 1200 }, { inf, 72, 1200 } };
    for (const auto& c : cas)
    {
        MoteurTransitoires m;
        EXPECT_EQ (m.latence(), 1);
        m.preparer (c.frequence);
        EXPECT_EQ (m.latence(), c.latence) << c.frequence;
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ (m.detecteur (d).longueurFenetre(), c.fenetre) << c.frequence;
    }
}

// The promise of the neutral path: nothing but the delay, whatever the material.
TEST (Moteur, NeutreOuMixNulDonneLeRetardExact)
{
    const ReglagesMoteur cas[] = { reglages (0, 0), reglages (0, 0, 0, 2), reglages (100, -100, 100, 1, 0, 0),
                                   reglages (-100, 100, 0, 0, 0, 0) };
    for (const auto& r : cas)
        for (int nbCanaux : { 1, 2 })
            for (int taille : { 1, 64, 1000 })
            {
                auto entree = signaux::coups (30000);
                entree.resize ((size_t) nbCanaux);
                auto sortie = entree;
                MoteurTransitoires m;
                m.preparer (44100);
                const auto gains = signaux::traiter (m, sortie, r, taille);
                for (int c = 0; c < nbCanaux; ++c)
                    attendreRetardExact (entree[(size_t) c], sortie[(size_t) c], m.latence());
                for (float g : gains)
                    ASSERT_EQ (g, 1.0f);
            }
}

TEST (Moteur, CoupApresSilenceDonneDouzeDbEnAvance)
{
    constexpr int debut = 5000;
    auto canaux = signaux::coups (12000, 100000, debut);
    const auto entree = canaux;
    MoteurTransitoires m;
    m.preparer (48000);
    const auto gains = signaux::traiter (m, canaux, reglages (100, 0));

    const float plusDouze = (float) std::pow (10.0, 12.0 / 20.0);
    EXPECT_EQ (gains[debut - 1], 1.0f);
    EXPECT_FLOAT_EQ (gains[debut], plusDouze);

    // The boost is in place while the silence before the hit still comes out...
    for (int t = debut; t < debut + m.latence(); ++t)
        EXPECT_EQ (canaux[0][(size_t) t], 0.0f);
    // ...and the hit comes out latence samples later, boosted.
    const size_t arrivee = (size_t) (debut + m.latence());
    EXPECT_NE (entree[0][(size_t) debut], 0.0f);
    EXPECT_FLOAT_EQ (canaux[0][arrivee], entree[0][(size_t) debut] * gains[arrivee]);
    EXPECT_GT (gains[arrivee], 3.0f);
}

TEST (Moteur, MemeGainsQuaranteDbPlusBas)
{
    for (int focus : { 0, 1, 2 })
    {
        auto fort = signaux::coups (48000, 7000);
        auto faible = fort;
        for (auto& c : faible)
            for (auto& x : c)
                x *= 0.01f;
        MoteurTransitoires a, b;
        a.preparer (48000);
        b.preparer (48000);
        const auto r = reglages (100, 100, 50, focus);
        const auto gFort = signaux::traiter (a, fort, r);
        const auto gFaible = signaux::traiter (b, faible, r);
        for (size_t t = 0; t < gFort.size(); ++t)
            ASSERT_NEAR (gFort[t], gFaible[t], 1e-5 * gFort[t]) << "focus " << focus << " sample " << t;
    }
}

// A steady sine of a whole number of samples per period settles on a gain of
// exactly 1, whatever the settings.
TEST (Moteur, SinusStableDonneUnGainDeUnExactement)
{
    const ReglagesMoteur cas[] = { reglages (100, 100), reglages (-100, -100, 0, 1, 6, 50), reglages (100, -100, 100, 2, -6, 100, true) };
    for (const auto& r : cas)
    {
        // At speed 0 the slow envelope needs seconds to come within 1e-9 dB of
        // the level after the onset of the low-passed tone.
        std::vector<Canal> canaux { signaux::sinus (12 * 48000, 48, 0.5f) };
        MoteurTransitoires m;
        m.preparer (48000);
        const auto gains = signaux::traiter (m, canaux, r);
        for (size_t t = 11 * 48000; t < gains.size(); ++t)
            ASSERT_EQ (gains[t], 1.0f) << "focus " << r.focus << " sample " << t;
    }
}

// The tail of a hit: the difference falls to −8 dB, which sustain ±100 turns into ±12 dB.
TEST (Moteur, SustainDonneDouzeDbSurLaQueue)
{
    for (float sustain : { 100.0f, -100.0f })
    {
        auto canaux = signaux::coups (48000, 100000);
        MoteurTransitoires m;
        m.preparer (48000);
        const auto gains = signaux::traiter (m, canaux, reglages (0, sustain));
        const auto [bas, haut] = std::minmax_element (gains.begin(), gains.end());
        const double extreme = signaux::db (sustain > 0 ? *haut : *bas);
        EXPECT_NEAR (extreme, sustain > 0 ? 12.0 : -12.0, 0.01);
        EXPECT_LE (std::abs (extreme), 12.0 + 1e-4);
        EXPECT_EQ (sustain > 0 ? *bas : *haut, 1.0f); // the attack is left alone
    }
}

// Whatever the settings and material, the transient gain stays within ±12 dB.
TEST (Moteur, GainToujoursDansPlusOuMoinsDouzeDb)
{
    for (float attaque : { 100.0f, -100.0f })
        for (float sustain : { 100.0f, -100.0f })
            for (int focus : { 0, 1, 2 })
            {
                auto canaux = signaux::coups (40000, 3000, 100, 1.0f, 7);
                MoteurTransitoires m;
                m.preparer (48000);
                for (float g : signaux::traiter (m, canaux, reglages (attaque, sustain, 100, focus)))
                {
                    ASSERT_LE (g, std::pow (10.0, 12.0 / 20.0) * (1 + 1e-6));
                    ASSERT_GE (g, std::pow (10.0, -12.0 / 20.0) * (1 - 1e-6));
                }
            }
}

// One gain for both channels, driven by the louder one: a hit on the left only
// shapes a steady tone on the right.
TEST (Moteur, LesDeuxCanauxRecoiventLeMemeGain)
{
    auto canaux = signaux::coups (30000, 8000);
    canaux[1] = signaux::sinus (30000, 48, 0.05f);
    const auto entree = canaux;
    MoteurTransitoires m;
    m.preparer (48000);
    const auto gains = signaux::traiter (m, canaux, reglages (100, -100));

    const int L = m.latence();
    int faconnes = 0;
    for (size_t t = (size_t) L; t < gains.size(); ++t)
        for (size_t c = 0; c < 2; ++c)
        {
            const float x = entree[c][t - (size_t) L];
            ASSERT_NEAR (canaux[c][t], x * gains[t], 1e-6f * std::abs (x * gains[t])) << c << " " << t;
            faconnes += c == 1 && gains[t] != 1.0f && x != 0.0f;
        }
    EXPECT_GT (faconnes, 10000);

    // Mono gives the same gains as stereo with a silent second channel.
    auto mono = std::vector<Canal> { entree[0] };
    auto stereo = std::vector<Canal> { entree[0], Canal (entree[0].size(), 0.0f) };
    MoteurTransitoires a, b;
    a.preparer (48000);
    b.preparer (48000);
    EXPECT_EQ (signaux::traiter (a, mono, reglages (100, 100)), signaux::traiter (b, stereo, reglages (100, 100)));
    EXPECT_EQ (mono[0], stereo[0]);
}

// Detection bands: second-order filters (Q = 1/√2) at 150 Hz and 2 kHz, the
// audio itself unfiltered.
TEST (Moteur, BandesDeDetection)
{
    struct Cas
    {
        int mode;
        double frequence;
        double attenduDb;
    };
    const Cas cas[] = { { 1, 4000, -57.4 }, { 1, 50, 0.0 }, { 2, 4000, -0.25 }, { 2, 100, -52.1 }, { 0, 4000, 0.0 } };
    constexpr double fs = 48000;
    for (const auto& c : cas)
    {
        MoteurTransitoires::Detecteur d (c.mode);
        d.preparer (c.mode, fs);
        d.reinitialiser();
        const MoteurTransitoires::Coefficients coefs;
        for (uint64_t t = 0; t < 48000; ++t)
        {
            const double x = std::sin (2 * M_PI * c.frequence * (double) t / fs);
            const double paire[2] = { x, 0.0 };
            d.traiter<2> (paire, coefs);
        }
        EXPECT_NEAR (d.niveau(), c.attenduDb, 0.5) << "mode " << c.mode << " at " << c.frequence << " Hz";
    }
}

TEST (Moteur, ClipNeDepassePasUnEtLaisseLeBas)
{
    // Hot material at +18 dB: nothing above full scale, very hot samples at exactly 1.
    auto canaux = signaux::coups (30000, 5000, 100, 1.0f);
    MoteurTransitoires m;
    m.preparer (48000);
    signaux::traiter (m, canaux, reglages (100, 100, 50, 0, 18, 100, true));
    float crete = 0;
    for (const auto& c : canaux)
        for (float x : c)
            crete = std::max (crete, std::abs (x));
    EXPECT_LE (crete, 1.0f);
    EXPECT_EQ (crete, 1.0f);

    // Below 0.7 the clipper is transparent: the neutral path stays bit-exact.
    auto doux = signaux::coups (30000, 5000, 100, 0.69f);
    const auto entree = doux;
    MoteurTransitoires n;
    n.preparer (48000);
    signaux::traiter (n, doux, reglages (0, 0, 50, 0, 0, 100, true));
    attendreRetardExact (entree[0], doux[0], n.latence());
    attendreRetardExact (entree[1], doux[1], n.latence());
}

// Switching Clip or Focus mid-stream glides: at the switch the output hardly
// differs from the unswitched one, and a little later it is the switched one.
TEST (Moteur, BasculerClipOuFocusSansMarche)
{
    struct Cas
    {
        ReglagesMoteur avant, apres;
    };
    const Cas cas[] = { { reglages (0, 0, 50, 0, 6), reglages (0, 0, 50, 0, 6, 100, true) },
                        { reglages (0, 0, 50, 0, 6, 100, true), reglages (0, 0, 50, 0, 6) },
                        { reglages (100, 100, 50, 0), reglages (100, 100, 50, 2) },
                        { reglages (-100, 100, 50, 1), reglages (-100, 100, 50, 0) } };
    constexpr int bascule = 24000, apres = 14400;
    for (const auto& c : cas)
    {
        auto source = signaux::coups (bascule + apres, 6000, 100, 1.0f, 3);
        auto sans = source, avec = source, toujours = source;
        MoteurTransitoires a, b, d;
        a.preparer (48000);
        b.preparer (48000);
        d.preparer (48000);
        signaux::traiter (a, sans, c.avant, 480);
        signaux::traiter (d, toujours, c.apres, 480);
        // b switches at the start of the block that begins at `bascule`.
        std::vector<Canal> premier { Canal (avec[0].begin(), avec[0].begin() + bascule),
                                     Canal (avec[1].begin(), avec[1].begin() + bascule) };
        std::vector<Canal> second { Canal (avec[0].begin() + bascule, avec[0].end()), Canal (avec[1].begin() + bascule, avec[1].end()) };
        signaux::traiter (b, premier, c.avant, 480);
        signaux::traiter (b, second, c.apres, 480);

        double ecartMax = 0;
        for (size_t t = 0; t < second[0].size(); ++t)
            ecartMax = std::max (ecartMax, (double) std::abs (second[0][t] - sans[0][(size_t) bascule + t]));
        const double premierEcart = std::abs (second[0][0] - sans[0][(size_t) bascule]);
        EXPECT_GT (ecartMax, 0.01);
        EXPECT_LT (premierEcart, 0.01 * ecartMax);
        // Once settled the switched engine is the engine that always had the new settings.
        EXPECT_EQ (second[0].back(), toujours[0].back());
    }
}

// Settings are clamped to their ranges and NaN replaced by the neutral value.
TEST (Moteur, ReglagesHorsBornesOuNan)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Cas
    {
        ReglagesMoteur donne, equivalent;
    };
    const Cas cas[] = { { reglages (fnan, fnan, fnan, 0, fnan, fnan), reglages (0, 0, 50, 0, 0, 100) },
                        { reglages (1000, -1000, 300, 9, 40, 500), reglages (100, -100, 100, 2, 18, 100) },
                        { reglages (-1e30f, 1e30f, -5, -3, -1e9f, -1), reglages (-100, 100, 0, 0, -18, 0) } };
    for (const auto& c : cas)
    {
        auto x = signaux::coups (20000, 5000), y = x;
        MoteurTransitoires a, b;
        a.preparer (48000);
        b.preparer (48000);
        EXPECT_EQ (signaux::traiter (a, x, c.donne), signaux::traiter (b, y, c.equivalent));
        EXPECT_EQ (x, y);
    }
}

TEST (Moteur, AppelsInvalidesNeTouchentRien)
{
    Canal g (64, 0.5f), d (64, 0.25f), gains (64, -1.0f);
    float* canaux[2] = { g.data(), d.data() };
    float* manquant[2] = { g.data(), nullptr };

    MoteurTransitoires pasPret;
    pasPret.traiter (canaux, 2, 64, {}, gains.data());

    MoteurTransitoires m;
    m.preparer (48000);
    m.traiter (nullptr, 2, 64, {}, gains.data());
    m.traiter (canaux, 0, 64, {}, gains.data());
    m.traiter (canaux, 2, 0, {}, gains.data());
    m.traiter (canaux, 2, -5, {}, gains.data());
    m.traiter (manquant, 2, 64, {}, gains.data());

    EXPECT_EQ (g, Canal (64, 0.5f));
    EXPECT_EQ (d, Canal (64, 0.25f));
    EXPECT_EQ (gains, Canal (64, -1.0f));

    // A missing second pointer is fine in mono; a third channel is never touched.
    Canal troisieme (64, 0.75f);
    float* trois[3] = { g.data(), d.data(), troisieme.data() };
    m.traiter (manquant, 1, 64, {}, gains.data());
    EXPECT_EQ (g, Canal (64, 0.0f)); // the first 64 of 72 delayed samples
    EXPECT_EQ (gains, Canal (64, 1.0f));
    m.traiter (trois, 3, 64, {}, nullptr);
    EXPECT_EQ (troisieme, Canal (64, 0.75f));
}

// NaN and infinite input: delayed to the output as they are, ignored (NaN) or
// bounded (infinity) by the detection, and the engine recovers.
TEST (Moteur, EchantillonsNonFinis)
{
    for (int focus : { 0, 1, 2 })
        for (double mauvais : { pasUnNombre, inf })
        {
            auto canaux = signaux::coups (20000, 5000);
            canaux[0][10000] = (float) mauvais;
            MoteurTransitoires m;
            m.preparer (48000);
            const auto gains = signaux::traiter (m, canaux, reglages (100, 100, 50, focus));
            const size_t sortie = 10000 + (size_t) m.latence();
            EXPECT_EQ (std::isnan (canaux[0][sortie]), std::isnan (mauvais));
            EXPECT_EQ (std::isinf (canaux[0][sortie]), std::isinf (mauvais));
            for (size_t t = 0; t < gains.size(); ++t)
                ASSERT_TRUE (t == sortie || (std::isfinite (canaux[0][t]) && std::isfinite (canaux[1][t]))) << t;
            for (float x : gains)
                ASSERT_TRUE (std::isfinite (x));
        }
}

TEST (Moteur, FrequenceNulleCommeQuaranteHuitKilohertz)
{
    auto a = signaux::coups (20000, 5000), b = a;
    MoteurTransitoires zero, reference;
    zero.preparer (0.0);
    reference.preparer (48000);
    EXPECT_EQ (zero.frequence(), 48000.0);
    EXPECT_EQ (signaux::traiter (zero, a, reglages (50, -50)), signaux::traiter (reference, b, reglages (50, -50)));
    EXPECT_EQ (a, b);
}

// preparer starts again from silence and adopts the next settings at once.
TEST (Moteur, PreparerRepartDeZero)
{
    auto a = signaux::coups (20000, 5000), b = a, c = a;
    MoteurTransitoires m, neuf;
    m.preparer (44100);
    signaux::traiter (m, c, reglages (-100, 100, 0, 1, 12, 30, true));
    m.preparer (48000);
    neuf.preparer (48000);
    EXPECT_EQ (signaux::traiter (m, a, reglages (100, 0)), signaux::traiter (neuf, b, reglages (100, 0)));
    EXPECT_EQ (a, b);
}

// The engine against the literal rendering of its arithmetic, on varied
// material with settings that change between blocks (glides of every value,
// focus and speed changes), mono and stereo, several block sizes.
TEST (Moteur, FideleALaReference)
{
    const ReglagesMoteur suite[] = { reglages (100, 100, 50, 0),
                                     reglages (-60, 80, 0, 1, 3, 70),
                                     reglages (-60, 80, 100, 2, -7.5f, 70, true),
                                     reglages (30, -100, 25, 0, 12, 100, true),
                                     reglages (0, 0, 50, 1),
                                     reglages (100, -100, 75, 2, 18, 40) };
    for (double fs : { 48000.0, 44100.0, 96000.0 })
        for (int nbCanaux : { 1, 2 })
            for (int taille : { 37, 512 })
            {
                auto x = signaux::coups (60000, 4100, 300, 1.0f, (unsigned) taille);
                for (size_t i = 0; i < x[0].size(); ++i) // a tone under the hits keeps every band busy
                    x[0][i] += 0.05f * (float) std::sin (2 * M_PI * 3000.0 * (double) i / fs);
                x.resize ((size_t) nbCanaux);
                auto y = x;
                MoteurTransitoires m;
                reference::Moteur r;
                m.preparer (fs);
                r.preparer (fs);
                const int n = (int) x[0].size();
                std::vector<float> gm ((size_t) n), gr ((size_t) n);
                for (int debut = 0, bloc = 0; debut < n; debut += taille, ++bloc)
                {
                    const auto& reg = suite[(size_t) (debut / 10000) % std::size (suite)];
                    const int l = std::min (taille, n - debut);
                    float* px[2] = { x[0].data() + debut, nbCanaux > 1 ? x[1].data() + debut : nullptr };
                    float* py[2] = { y[0].data() + debut, nbCanaux > 1 ? y[1].data() + debut : nullptr };
                    m.traiter (px, nbCanaux, l, reg, gm.data() + debut);
                    r.traiter (py, nbCanaux, l, reg, gr.data() + debut);
                }
                for (size_t t = 0; t < (size_t) n; ++t)
                {
                    ASSERT_NEAR (gm[t], gr[t], 1e-5 * gr[t]) << fs << " Hz, " << nbCanaux << " ch, sample " << t;
                    for (size_t c = 0; c < (size_t) nbCanaux; ++c)
                        ASSERT_NEAR (x[c][t], y[c][t], 1e-5 * std::max (1.0f, std::abs (y[c][t]))) << t;
                }
            }
}
