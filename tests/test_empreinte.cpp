#include "autoreglage/Empreinte.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace bremoni::autoreglage;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

juce::AudioBuffer<float> sinus (double hz, double amplitude, double secondes, double fs, int canaux = 1)
{
    juce::AudioBuffer<float> b (canaux, (int) std::lround (secondes * fs));
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * hz * i / fs)));
    return b;
}

void attendreNeutre (const Empreinte& p)
{
    EXPECT_EQ (p.partGrave, 0.0);
    EXPECT_EQ (p.partMedium, 0.0);
    EXPECT_EQ (p.partAigu, 0.0);
    EXPECT_EQ (p.tenue, 1.0);
    EXPECT_EQ (p.montee, 0.0);
    EXPECT_EQ (p.synchro, 1.0);
}
} // namespace

TEST (Empreinte, SonsTenus)
{
    const auto grave = mesurerEmpreinte (sinus (60.0, 0.5, 2.0, 48000.0), 48000.0);
    EXPECT_GT (grave.partGrave, 0.95);
    EXPECT_GT (grave.tenue, 0.95);
    EXPECT_NEAR (grave.partGrave + grave.partMedium + grave.partAigu, 1.0, 1e-12);
    EXPECT_EQ (classerSon (grave), Basse);

    const auto medium = mesurerEmpreinte (sinus (1000.0, 0.5, 2.0, 48000.0), 48000.0);
    EXPECT_GT (medium.partMedium, 0.95);
    EXPECT_GT (medium.tenue, 0.95);
    EXPECT_EQ (classerSon (medium), Voix);
}

TEST (Empreinte, ClicsAigus)
{
    // A 1 ms burst at 10 kHz every 500 ms over 3 s.
    constexpr double fs = 48000.0;
    juce::AudioBuffer<float> b (1, (int) (3.0 * fs));
    b.clear();
    for (int debut = 0; debut < b.getNumSamples(); debut += (int) (0.5 * fs))
        for (int i = 0; i < 48 && debut + i < b.getNumSamples(); ++i)
            b.setSample (0, debut + i, (float) (0.8 * std::sin (2.0 * pi * 10000.0 * i / fs) * std::exp (-i / 16.0)));

    const auto p = mesurerEmpreinte (b, fs);
    EXPECT_LT (p.tenue, 0.55);
    EXPECT_GE (p.montee, 12.0);
    EXPECT_LT (p.partGrave, 0.15);
    EXPECT_GT (p.partAigu, p.partMedium);
    EXPECT_EQ (classerSon (p), Charley);
}

TEST (Empreinte, TropCourtOuMuet)
{
    const auto ton = [] (int n, double fs) {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, (float) (0.5 * std::sin (2.0 * pi * 1000.0 * i / fs)));
        return mesurerEmpreinte (b, fs);
    };

    // 12 frames are the least that is analysed: 240 samples each at 48 kHz,
    // 221 at 44.1 kHz (220.5 rounded away from zero).
    attendreNeutre (ton (12 * 240 - 1, 48000.0));
    EXPECT_EQ (classerSon (ton (12 * 240 - 1, 48000.0)), Voix);
    EXPECT_GT (ton (12 * 240, 48000.0).partMedium, 0.5);
    attendreNeutre (ton (12 * 221 - 1, 44100.0));
    EXPECT_GT (ton (12 * 221, 44100.0).partMedium, 0.5);

    juce::AudioBuffer<float> muet (2, 48000);
    muet.clear();
    attendreNeutre (mesurerEmpreinte (muet, 48000.0));
    attendreNeutre (mesurerEmpreinte (juce::AudioBuffer<float>(), 48000.0));
    attendreNeutre (mesurerEmpreinte (sinus (1000.0, 0.5, 1.0, 48000.0), 0.0));
}

TEST (Empreinte, CoupsEtPlateaux)
{
    // Frames of constant level on silence, 240 samples each at 48 kHz, so the
    // 20 ms envelope is exact: one loud frame gives a flat top four frames long.
    constexpr double fs = 48000.0;
    constexpr int a = 240;
    const auto signal = [] (std::initializer_list<std::pair<int, std::vector<double>>> impulsions) {
        juce::AudioBuffer<float> b (1, 200 * a);
        b.clear();
        for (const auto& [trame, energies] : impulsions)
            for (size_t k = 0; k < energies.size(); ++k)
                for (int i = 0; i < a; ++i)
                    b.setSample (0, (trame + (int) k) * a + i, (float) std::sqrt (energies[k] / a));
        return b;
    };
    // Peak level in dB of each pulse shape, and its rise from silence (-200 dB).
    const double norme = 4.0 * a;
    const auto niveau = [&] (double p) { return 10.0 * std::log10 (p / norme + 1e-20); };
    const double monteeA = niveau (1.0) + 200.0;         // one frame of energy 1: flat top
    const double monteeB = niveau (10.0 * 0.01) + 200.0; // ramp 0.01, 0.02, 0.03, 0.04: one peak
    const double monteeC = niveau (10.0 * 0.001) + 200.0;

    // One hit: its rise.
    EXPECT_NEAR (mesurerEmpreinte (signal ({ { 30, { 1.0 } } }), fs).montee, monteeA, 1e-4);

    // Two hits: the larger rise.
    EXPECT_NEAR (mesurerEmpreinte (signal ({ { 30, { 0.01, 0.02, 0.03, 0.04 } }, { 90, { 1.0 } } }), fs).montee, monteeA, 1e-4);

    // Three hits: the middle rise. Were the flat top counted more than once,
    // the median would move to the flat top's rise.
    const auto p =
        mesurerEmpreinte (signal ({ { 30, { 0.001, 0.002, 0.003, 0.004 } }, { 90, { 0.01, 0.02, 0.03, 0.04 } }, { 150, { 1.0 } } }), fs);
    EXPECT_NEAR (p.montee, monteeB, 1e-4);
    EXPECT_GT (monteeB, monteeC);
}

TEST (Empreinte, TroisiemeCanalIgnore)
{
    auto deux = sinus (60.0, 0.5, 1.0, 48000.0, 2);
    juce::AudioBuffer<float> trois (3, deux.getNumSamples());
    for (int c = 0; c < 2; ++c)
        trois.copyFrom (c, 0, deux, c, 0, deux.getNumSamples());
    const auto aigu = sinus (10000.0, 0.9, 1.0, 48000.0);
    trois.copyFrom (2, 0, aigu, 0, 0, aigu.getNumSamples());

    const auto p2 = mesurerEmpreinte (deux, 48000.0);
    const auto p3 = mesurerEmpreinte (trois, 48000.0);
    EXPECT_EQ (p3.partGrave, p2.partGrave);
    EXPECT_EQ (p3.partAigu, p2.partAigu);
    EXPECT_EQ (p3.tenue, p2.tenue);
    EXPECT_EQ (p3.synchro, p2.synchro);
}

TEST (Empreinte, Classement)
{
    const auto percussif = [] (double g, double m, double a, double s) {
        Empreinte p;
        p.partGrave = g;
        p.partMedium = m;
        p.partAigu = a;
        p.tenue = 0.3;
        p.montee = 20.0;
        p.synchro = s;
        return classerSon (p);
    };
    EXPECT_EQ (percussif (0.9, 0.08, 0.02, 0.1), Kick); // almost no highs
    EXPECT_EQ (percussif (0.6, 0.3, 0.1, 0.8), Kick);   // highs come with the lows
    EXPECT_EQ (percussif (0.4, 0.4, 0.2, 0.3), Batterie);
    EXPECT_EQ (percussif (0.6, 0.3, 0.1, 0.7 - 1e-9), Batterie);
    EXPECT_EQ (percussif (0.1, 0.3, 0.6, 0.9), Charley);
    EXPECT_EQ (percussif (0.1, 0.6, 0.3, 0.9), CaisseClaire);

    Empreinte tenu;
    tenu.partGrave = 0.5;
    tenu.tenue = 0.55;
    tenu.montee = 30.0;
    EXPECT_EQ (classerSon (tenu), Basse);
    EXPECT_EQ (classerSon (Empreinte()), Voix);

    EXPECT_EQ (nomDeClasse (Charley), "Charley / percu");
    EXPECT_EQ (nomDeClasse (static_cast<ClasseSon> (17)), "Voix / instrument");
}
