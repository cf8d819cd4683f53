/*
 * Tests FluxColonnes, which turns runs of detection levels and gains into display columns in a
 * HistoriqueEcran ring. preparer sets the samples per column from the sample rate, and the delay
 * applied to the level from the look-ahead. ajouter accepts runs of any length and carries an
 * unfinished column across runs. Each finished column gets input and output levels and its highest
 * and lowest gain in dB, at the ring slot given by colonnesEcrites, which then advances.
 */
#include "dsp/HistoriqueEcran.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Owns the history and reads its atomics back, masking the column count into a ring index.
struct Flux
{
    std::unique_ptr<HistoriqueEcran> historique = std::make_unique<HistoriqueEcran>();
    FluxColonnes flux;

    void ajouter (const std::vector<float>& detection, const std::vector<float>& gains)
    {
        flux.ajouter (detection.data(), gains.data(), (int) detection.size(), *historique);
    }
    float entree (int k) const { return historique->niveauEntree[(size_t) (k & HistoriqueEcran::masque)].load(); }
    float sortie (int k) const { return historique->niveauSortie[(size_t) (k & HistoriqueEcran::masque)].load(); }
    float haut (int k) const { return historique->gainHautDb[(size_t) (k & HistoriqueEcran::masque)].load(); }
    float bas (int k) const { return historique->gainBasDb[(size_t) (k & HistoriqueEcran::masque)].load(); }
    int colonnes() const { return historique->colonnesEcrites.load(); }
};
} // namespace

TEST (FluxColonnes, EchantillonsParColonneSelonLaFrequence)
{
    struct Cas
    {
        double frequence;
        int attendu;
    };
    // At 48 kHz a column is 120 samples and at 44.1 kHz 110; 1 kHz and 600 Hz both give 2, and 200
    // Hz gives 1, never less. Zero, negative, NaN and infinite rates keep the default of 120.
    const Cas cas[] = { { 48000, 120 },
                        { 44100, 110 },
                        { 96000, 240 },
                        { 200, 1 },
                        { 1000, 2 },
                        { 600, 2 },
                        { 0, 120 },
                        { -1, 120 },
                        { std::numeric_limits<double>::quiet_NaN(), 120 },
                        { std::numeric_limits<double>::infinity(), 120 } };
    for (const auto& c : cas)
    {
        FluxColonnes f;
        EXPECT_EQ (f.echantillonsParColonne(), 120);
        f.preparer (c.frequence, 72);
        EXPECT_EQ (f.echantillonsParColonne(), c.attendu) << c.frequence;
    }
}

TEST (FluxColonnes, HistoriqueNeufANul)
{
    Flux f;
    EXPECT_EQ (f.colonnes(), 0);
    for (int k = 0; k < HistoriqueEcran::nbColonnes; ++k)
        ASSERT_TRUE (f.entree (k) == 0 && f.sortie (k) == 0 && f.haut (k) == 0 && f.bas (k) == 0);
}

// The level is delayed by the look-ahead so that it lines up with the gain of
// the same output samples; a column may span several runs.
TEST (FluxColonnes, ColonnesAlignees)
{
    Flux f;
    f.flux.preparer (48000, 72);
    // 480 samples make four columns of 120; the gain is 1 everywhere except two samples.
    std::vector<float> detection (480, 0.0f), gains (480, 1.0f);
    detection[10] = 0.5f;  // comes out at 82: column 0
    detection[100] = 0.8f; // comes out at 172: column 1
    gains[172] = 2.0f;
    gains[250] = 0.25f; // column 2

    // The first 70 samples finish no column, so the next run must continue that same column.
    f.ajouter (std::vector<float> (detection.begin(), detection.begin() + 70), std::vector<float> (gains.begin(), gains.begin() + 70));
    EXPECT_EQ (f.colonnes(), 0);
    f.ajouter (std::vector<float> (detection.begin() + 70, detection.end()), std::vector<float> (gains.begin() + 70, gains.end()));
    ASSERT_EQ (f.colonnes(), 4);

    EXPECT_EQ (f.entree (0), 0.5f);
    EXPECT_EQ (f.sortie (0), 0.5f);
    EXPECT_EQ (f.haut (0), 0.0f);
    EXPECT_EQ (f.bas (0), 0.0f);

    EXPECT_EQ (f.entree (1), 0.8f);
    // The output level is the delayed level times the gain of the same sample, 0.8 × 2 = 1.6, and
    // the high gain is 20·log10(2) ≈ 6.02 dB.
    EXPECT_EQ (f.sortie (1), 1.6f);
    EXPECT_NEAR (f.haut (1), 6.0206f, 1e-4);
    EXPECT_EQ (f.bas (1), 0.0f);

    EXPECT_EQ (f.entree (2), 0.0f);
    // Column 2 has no level, only the 0.25 gain at sample 250: 20·log10(0.25) ≈ -12.04 dB.
    EXPECT_NEAR (f.bas (2), -12.0412f, 1e-4);
    EXPECT_EQ (f.haut (2), 0.0f);
}

TEST (FluxColonnes, GainsBornesAMoinsSoixante)
{
    struct Cas
    {
        float gain;
        float haut, bas;
    };
    // Gains of 0, 1e-5 (-100 dB) and -1 all give -60 dB on both traces.
    const Cas cas[] = { { 0.0f, -60.0f, -60.0f },
                        { 1e-5f, -60.0f, -60.0f },
                        { -1.0f, -60.0f, -60.0f },
                        { 1.0f, 0.0f, 0.0f },
                        { 1e9f, 180.0f, 120.0f } };
    for (const auto& c : cas)
    {
        Flux f;
        f.flux.preparer (48000, 0);
        f.ajouter (std::vector<float> (120, 0.1f), std::vector<float> (120, c.gain));
        ASSERT_EQ (f.colonnes(), 1);
        EXPECT_FLOAT_EQ (f.haut (0), c.haut) << c.gain;
        EXPECT_FLOAT_EQ (f.bas (0), c.bas) << c.gain;
    }
}

// Past the largest count the ring goes on at 2048: same index sequence, never
// again below 2048.
TEST (FluxColonnes, CompteurRepartA2048)
{
    Flux f;
    // At 200 Hz each sample is a whole column.
    f.flux.preparer (200, 0);
    // One below the int32 maximum: the next two columns land in slots 2046 and 2047, and the
    // counter then goes on at 2048 instead of overflowing.
    f.historique->colonnesEcrites.store (std::numeric_limits<int32_t>::max() - 1);
    f.ajouter ({ 0.1f, 0.2f }, { 1.0f, 1.0f });
    EXPECT_EQ (f.colonnes(), 2048);
    EXPECT_EQ (f.historique->niveauEntree[2046].load(), 0.1f);
    EXPECT_EQ (f.historique->niveauEntree[2047].load(), 0.2f);
    // The next columns wrap to slots 0 and 1, and the count reaches 2050.
    f.ajouter ({ 0.3f, 0.4f }, { 1.0f, 1.0f });
    EXPECT_EQ (f.colonnes(), 2050);
    EXPECT_EQ (f.historique->niveauEntree[0].load(), 0.3f);
    EXPECT_EQ (f.historique->niveauEntree[1].load(), 0.4f);
}

// preparer empties the column in progress and the delay; the history stays.
TEST (FluxColonnes, PreparerRecommenceLaColonne)
{
    Flux f;
    f.flux.preparer (48000, 72);
    // 240 samples fill two columns; the next 100 leave a column in progress with 0.9 levels.
    f.ajouter (std::vector<float> (240, 0.9f), std::vector<float> (240, 0.5f));
    ASSERT_EQ (f.colonnes(), 2);
    f.ajouter (std::vector<float> (100, 0.9f), std::vector<float> (100, 0.5f));

    // At 44.1 kHz a column is 110 samples, so the next run finishes exactly one.
    f.flux.preparer (44100, 66);
    f.ajouter (std::vector<float> (110, 0.0f), std::vector<float> (110, 1.0f));
    EXPECT_EQ (f.colonnes(), 3);
    EXPECT_EQ (f.entree (2), 0.0f); // nothing of the old column or of the old delay
    EXPECT_EQ (f.bas (2), 0.0f);
    // Columns already written are kept.
    EXPECT_EQ (f.entree (1), 0.9f);
}
