/*
 * Drives DruvinaProcessor as a host would, through the Processeur helper: preparer sets channel
 * layout and sample rate, regler moves parameters through the host-facing path, and traiter feeds
 * whole signals in blocks of a chosen size and collects the result. The tests tie the reported
 * latency to the sample rate, check how raw parameter values are rounded on read, and require a
 * bit-exact delayed copy when settings are neutral or mix is zero. They also show that block size
 * and bypass switching leave audio and display history as one continuous run would. Out-of-range
 * rates, an unprepared processor and the measurement accumulators are checked the same way.
 */
#include "plugin/DruvinaProcessor.h"
#include "parametres/Parametres.h"
#include "Signaux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using signaux::Canal;
namespace ids = bremoni::parametres;

namespace
{
struct Processeur
{
    // Each Processeur owns a fresh processor, so no parameter, delay or display state carries over
    // between cases.
    std::unique_ptr<DruvinaProcessor> p = std::make_unique<DruvinaProcessor>();

    // The layout is set before prepareToPlay so the processor is prepared for the requested
    // channel count.
    void preparer (double frequence, int canaux = 2)
    {
        p->setPlayConfigDetails (canaux, canaux, frequence, 512);
        p->prepareToPlay (frequence, 512);
    }

    // Through the parameter object, as the host would.
    void regler (const char* id, float valeur)
    {
        auto* parametre = p->parametres().getParameter (id);
        // convertTo0to1 maps a value in the parameter's own units to the normalised range
        // setValueNotifyingHost expects, so callers pass plain values such as -100 or 80.
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    }

    // Runs the channels through in blocks of taille; returns them processed.
    std::vector<Canal> traiter (std::vector<Canal> canaux, int taille = 512, bool contourne = false)
    {
        // The length comes from channel 0, so every channel must be at least as long; with 20000
        // samples and taille 4096 the last block holds 20000 − 4 × 4096 = 3616 samples.
        const int n = (int) canaux[0].size();
        juce::MidiBuffer midi;
        for (int debut = 0; debut < n; debut += taille)
        {
            const int l = std::min (taille, n - debut);
            juce::AudioBuffer<float> bloc ((int) canaux.size(), l);
            for (int c = 0; c < (int) canaux.size(); ++c)
                bloc.copyFrom (c, 0, canaux[(size_t) c].data() + debut, l);
            if (contourne)
                p->processBlockBypassed (bloc, midi);
            else
                p->processBlock (bloc, midi);
            // Results go back at the same offset, so the returned signal lines up sample for
            // sample with the input.
            for (int c = 0; c < (int) canaux.size(); ++c)
                std::memcpy (canaux[(size_t) c].data() + debut, bloc.getReadPointer (c), sizeof (float) * (size_t) l);
        }
        return canaux;
    }
};

// Bit patterns are compared with memcmp, so the first latence samples must be +0.0 and every later
// one the input's exact value; a -0.0 fails even though == would accept it.
bool retardExact (const Canal& entree, const Canal& sortie, int latence, size_t depuis = 0)
{
    for (size_t t = depuis; t < sortie.size(); ++t)
    {
        const float attendu = t >= (size_t) latence ? entree[t - (size_t) latence] : 0.0f;
        if (std::memcmp (&attendu, &sortie[t], sizeof (float)) != 0)
            return false;
    }
    return true;
}

// Takes the half-open range [debut, fin) of every channel.
std::vector<Canal> morceau (const std::vector<Canal>& c, size_t debut, size_t fin)
{
    std::vector<Canal> r;
    for (const auto& canal : c)
        r.emplace_back (canal.begin() + (long) debut, canal.begin() + (long) fin);
    return r;
}
} // namespace

TEST (Traitement, LatenceAnnonceeSelonLaFrequence)
{
    struct Cas
    {
        double frequence;
        int latence;
    };
    // The latency is 1.5 ms in samples: 44100 × 0.0015 = 66.15 gives 66, 48000 gives 72 and 96000
    // gives 144, while a zero, NaN, negative or infinite rate reports the 48 kHz figure.
    const Cas cas[] = { { 44100, 66 },
                        { 48000, 72 },
                        { 96000, 144 },
                        { 0, 72 },
                        { std::numeric_limits<double>::quiet_NaN(), 72 },
                        { -48000, 72 },
                        { std::numeric_limits<double>::infinity(), 72 } };
    for (const auto& c : cas)
    {
        Processeur p;
        p.preparer (c.frequence);
        EXPECT_EQ (p.p->getLatencySamples(), c.latence) << c.frequence;
    }
}

// The raw value the tree holds is used rounded to the parameter's step.
TEST (Traitement, LireReglagesArrondit)
{
    Processeur p;
    // brut writes the stored raw value directly, skipping the parameter's own range handling, so
    // any snapping seen comes from lireReglages.
    auto brut = [&] (const char* id, float v) { p.p->parametres().getRawParameterValue (id)->store (v); };
    brut (ids::attaque, 12.3f);
    brut (ids::sustain, -40.5f);
    brut (ids::vitesse, 49.5f);
    brut (ids::focus, 1.5f);
    brut (ids::sortie, -0.06f);
    brut (ids::mix, 99.5f);
    brut (ids::clip, 0.5f);
    auto r = p.p->lireReglages();
    EXPECT_EQ (r.attaque, 12.0f);
    // -40.5 reads as -41 and 49.5 as 50 here, whereas focus ties below go to the even integer.
    EXPECT_EQ (r.sustain, -41.0f);
    EXPECT_EQ (r.vitesse, 50.0f);
    EXPECT_EQ (r.focus, 2);
    // sortie snaps to tenths, so -0.06 becomes -0.1.
    EXPECT_FLOAT_EQ (r.sortieDb, -0.1f);
    EXPECT_EQ (r.mix, 100.0f);
    // clip stays off at exactly 0.5 and turns on at 0.51, so only values above one half enable it.
    EXPECT_FALSE (r.clip);

    brut (ids::focus, 2.5f); // ties to even
    brut (ids::clip, 0.51f);
    r = p.p->lireReglages();
    EXPECT_EQ (r.focus, 2);
    EXPECT_TRUE (r.clip);
    brut (ids::focus, 0.5f);
    EXPECT_EQ (p.p->lireReglages().focus, 0);
    // focus is held within 0 to 2: NaN reads as 0 and 1e30 as 2.
    brut (ids::focus, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (p.p->lireReglages().focus, 0);
    brut (ids::focus, 1e30f);
    EXPECT_EQ (p.p->lireReglages().focus, 2);
}

TEST (Traitement, NeutreOuMixNulDonneLeRetardExact)
{
    for (int canaux : { 1, 2 })
        for (bool mixNul : { false, true })
            for (int taille : { 1, 100, 4096 })
            {
                Processeur p;
                p.preparer (48000, canaux);
                if (mixNul)
                {
                    // Strong shaping with mix at 0 must still leave only the delayed input, bit
                    // for bit.
                    p.regler (ids::attaque, 100);
                    p.regler (ids::sustain, -100);
                    p.regler (ids::mix, 0);
                }
                auto entree = signaux::coups (20000, 4000);
                // The generated channels are cut to the channel count under test.
                entree.resize ((size_t) canaux);
                const auto sortie = p.traiter (entree, taille);
                for (size_t c = 0; c < (size_t) canaux; ++c)
                    EXPECT_TRUE (retardExact (entree[c], sortie[c], 72)) << canaux << " " << mixNul << " " << taille;
            }
}

// Mono layout: the second channel of a wider buffer is cleared.
TEST (Traitement, CanauxEnTropEffaces)
{
    Processeur p;
    p.preparer (48000, 1);
    // The buffer has two channels although the layout prepared is mono.
    juce::AudioBuffer<float> bloc (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            bloc.setSample (c, i, 0.5f);
    juce::MidiBuffer midi;
    p.p->processBlock (bloc, midi);
    EXPECT_EQ (bloc.getMagnitude (1, 0, 256), 0.0f);
    // Channel 0 is delayed by 72 samples: sample 71 is still silent and sample 72 carries the
    // first 0.5.
    EXPECT_EQ (bloc.getSample (0, 71), 0.0f);
    EXPECT_EQ (bloc.getSample (0, 72), 0.5f);
}

// The block size, and the runs of 1024 inside a block, change nothing: not the
// audio, not the display.
TEST (Traitement, DecoupageSansEffet)
{
    const auto entree = signaux::coups (30000, 3500);
    std::vector<std::vector<Canal>> sorties;
    std::vector<std::vector<float>> ecrans;
    for (int taille : { 4096, 1024, 333, 1 })
    {
        Processeur p;
        p.preparer (48000);
        p.regler (ids::attaque, 100);
        p.regler (ids::sustain, -50);
        p.regler (ids::focus, 1);
        sorties.push_back (p.traiter (entree, taille));
        std::vector<float> ecran;
        // One display column per 120 samples, so 30000 samples give 250 columns whatever the block
        // size.
        const int n = p.p->historique().colonnesEcrites.load();
        EXPECT_EQ (n, 30000 / 120);
        for (int k = 0; k < n; ++k)
            for (auto* anneau : { &p.p->historique().niveauEntree, &p.p->historique().niveauSortie, &p.p->historique().gainHautDb,
                                  &p.p->historique().gainBasDb })
                ecran.push_back ((*anneau)[(size_t) k].load());
        ecrans.push_back (ecran);
    }
    for (size_t i = 1; i < sorties.size(); ++i)
    {
        EXPECT_EQ (sorties[i], sorties[0]);
        EXPECT_EQ (ecrans[i], ecrans[0]);
    }
    // Shaping is really active, so equal outputs across block sizes are not trivially the input.
    EXPECT_NE (sorties[0][0], entree[0]);
}

// Bypass runs the engine at neutral settings: the delay stays, the shaping
// glides out and back in, the display scrolls and the measurements rest.
TEST (Traitement, ContournementGardeLeRetardEtGlisse)
{
    const auto entree = signaux::coups (72000, 4000);
    Processeur p;
    p.preparer (48000);
    p.regler (ids::attaque, 100);
    p.regler (ids::sustain, 100);
    p.regler (ids::vitesse, 80);

    // The same path driven directly: the shaping settings, then neutral ones.
    MoteurTransitoires m;
    m.preparer (48000);
    // actif matches the attaque 100, sustain 100 and vitesse 80 given to the processor; neutre
    // keeps vitesse and zeroes the first two values.
    const ReglagesMoteur actif { 100, 100, 80, 0, 0, 100, false }, neutre { 0, 0, 80, 0, 0, 100, false };
    auto attendu = entree;
    auto bout = [&] (size_t a, size_t b, const ReglagesMoteur& r) {
        auto x = morceau (attendu, a, b);
        signaux::traiter (m, x, r);
        for (size_t c = 0; c < 2; ++c)
            std::copy (x[c].begin(), x[c].end(), attendu[c].begin() + (long) a);
    };
    // The cuts 24064 = 47 × 512 and 48128 = 94 × 512 fall on traiter's default block edges, so
    // bypass begins and ends exactly where the reference switches.
    bout (0, 24064, actif);
    bout (24064, 48128, neutre);
    bout (48128, 72000, actif);

    auto sortie = morceau (entree, 0, 72000);
    const auto s1 = p.traiter (morceau (entree, 0, 24064));
    const float creteAvant = p.p->lireMesures().creteSortie;
    const int64_t nbAvant = p.p->lireMesures().nbEchantillons;
    const auto s2 = p.traiter (morceau (entree, 24064, 48128), 512, true);
    // While bypassed the output peak and sample count do not move.
    EXPECT_EQ (p.p->lireMesures().creteSortie, creteAvant);
    EXPECT_EQ (p.p->lireMesures().nbEchantillons, nbAvant);
    // The display keeps scrolling through bypass: 48128 / 120 gives 401 columns.
    EXPECT_EQ (p.p->historique().colonnesEcrites.load(), 48128 / 120);
    const auto s3 = p.traiter (morceau (entree, 48128, 72000));
    for (size_t c = 0; c < 2; ++c)
    {
        std::copy (s1[c].begin(), s1[c].end(), sortie[c].begin());
        std::copy (s2[c].begin(), s2[c].end(), sortie[c].begin() + 24064);
        std::copy (s3[c].begin(), s3[c].end(), sortie[c].begin() + 48128);
        EXPECT_EQ (sortie[c], attendu[c]);
    }

    // The shaping fades out rather than stopping: just after the switch the
    // output is still shaped, 150 ms later it is the delayed input exactly.
    bool encoreFaconne = false;
    // 480 samples are the first 10 ms at 48 kHz after bypass starts.
    for (size_t t = 24064; t < 24064 + 480; ++t)
        encoreFaconne = encoreFaconne || sortie[0][t] != entree[0][t - 72];
    EXPECT_TRUE (encoreFaconne);
    // 7200 samples are 150 ms; ASSERT stops at the first mismatch instead of reporting every later
    // sample.
    for (size_t t = 24064 + 7200; t < 48128; ++t)
        ASSERT_EQ (sortie[0][t], entree[0][t - 72]) << t;
}

TEST (Traitement, FrequenceNulleCommeQuaranteHuitKilohertz)
{
    const auto entree = signaux::coups (24000, 5000);
    Processeur zero, ref;
    zero.preparer (0.0);
    ref.preparer (48000);
    for (auto* p : { &zero, &ref })
        p->regler (ids::attaque, 60);
    // Rate 0 must give the same output as 48 kHz, and 24000 / 120 = 200 columns for both.
    EXPECT_EQ (zero.traiter (entree), ref.traiter (entree));
    EXPECT_EQ (zero.p->historique().colonnesEcrites.load(), 200);
    EXPECT_EQ (ref.p->historique().colonnesEcrites.load(), 200);
}

// Rates nothing can be sized for run as 48 kHz does, without trying to allocate
// for them (4e8 Hz once overflowed the capture's length); the highest usable rate
// and the lowest positive ones still run as given.
TEST (Traitement, FrequencesExtremes)
{
    const auto entree = signaux::coups (24000, 5000);
    Processeur ref;
    ref.preparer (48000);
    ref.regler (ids::attaque, 60);
    const auto attendu = ref.traiter (entree);

    // Above 1e6 Hz, and for infinities, NaN and negative rates, latency is 72 and the output
    // matches the 48 kHz run exactly.
    for (double f :
         { 1.0e6 + 1.0, 3.6e8, 4.0e8, 1.0e12, 1.0e300, std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -48000.0 })
    {
        Processeur p;
        p.preparer (f);
        p.regler (ids::attaque, 60);
        EXPECT_EQ (p.p->getLatencySamples(), 72) << f;
        EXPECT_EQ (p.traiter (entree), attendu) << f;
    }

    // 1e6 Hz runs as given with 1e6 × 0.0015 = 1500 samples of latency; at 1 Hz and below the
    // latency stays at one sample, and only finiteness of the output is checked.
    for (auto [f, latence] : { std::pair { 1.0e6, 1500 }, { 1.0, 1 }, { 1.0e-300, 1 }, { std::numeric_limits<double>::denorm_min(), 1 } })
    {
        Processeur p;
        p.preparer (f);
        p.regler (ids::attaque, 60);
        EXPECT_EQ (p.p->getLatencySamples(), latence) << f;
        for (const auto& canal : p.traiter (entree))
            for (float x : canal)
                ASSERT_TRUE (std::isfinite (x)) << f;
    }
}

// Before the first preparation a block passes through untouched and undelayed.
TEST (Traitement, AvantPreparationRienNeChange)
{
    Processeur p;
    auto entree = signaux::coups (2048, 4000, 10);
    // The returned signal equals the input with no delay and no shaping.
    EXPECT_EQ (p.traiter (entree), entree);
}

TEST (Traitement, Mesures)
{
    Processeur p;
    p.preparer (48000);
    p.regler (ids::sortie, -6);

    // A quiet block: the accumulators rise, dernierSon does not move.
    std::vector<Canal> calme { Canal (480, 0.001f), Canal (480, -0.0005f) };
    const auto calmeSorti = p.traiter (calme, 480);
    // The quiet block leaves dernierSon at 0 while the peaks and counts still accumulate.
    EXPECT_EQ (p.p->lireMesures().dernierSon, 0.0);
    EXPECT_EQ (p.p->lireMesures().creteEntree, 0.001f);
    // 960 is 480 samples × 2 channels, so every channel sample is counted.
    EXPECT_EQ (p.p->lireMesures().nbEchantillons, 960);

    // A loud block: input peak, output peak and sum of squares of what came out.
    auto fort = signaux::coups (480, 4000, 0, 0.9f);
    // A negative sample sets the input peak, so peaks are taken on absolute values.
    fort[1][100] = -0.95f;
    const auto sortie = p.traiter (fort, 480);
    EXPECT_GT (p.p->lireMesures().dernierSon, 0.0);
    EXPECT_EQ (p.p->lireMesures().creteEntree, 0.95f);
    double somme = 0;
    float crete = 0;
    // The expected output peak and sum of squares cover both blocks' output, summed in double as
    // the processor's total is compared with a relative tolerance.
    for (const std::vector<Canal>* bloc : { &calmeSorti, &sortie })
        for (const auto& c : *bloc)
            for (float y : c)
            {
                crete = std::max (crete, std::abs (y));
                somme += (double) y * y;
            }
    EXPECT_EQ (p.p->lireMesures().creteSortie, crete);
    EXPECT_NEAR (p.p->lireMesures().sommeCarres, somme, 1e-12 * somme);
    // 1920 is 4 × 480: two blocks of two channels.
    EXPECT_EQ (p.p->lireMesures().nbEchantillons, 1920);

    // Non-finite output (72 samples after non-finite input) leaves the output
    // measurements as they were; the input ones still move.
    for (float mauvais : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        std::vector<Canal> bloc { Canal (480, 0.0f), Canal (480, 0.0f) };
        // The bad value sits late in the block so that, 72 samples on, it comes out at 470 + 72 −
        // 480 = 62 of the next block.
        bloc[0][470] = mauvais;
        p.traiter (bloc, 480);
        // The reset is the measurement thread's: dernierSon is only ever read, so it must move past its last value.
        const double sonAvant = p.p->releverMesures().dernierSon;
        const float creteSortie = p.p->lireMesures().creteSortie;
        const double sommeCarres = p.p->lireMesures().sommeCarres;
        const int64_t nb = p.p->lireMesures().nbEchantillons;
        bloc[0][470] = 0.5f;
        const auto chaud = p.traiter (bloc, 480);
        // This confirms the bad sample really reached the output before checking that the output
        // measurements ignored it.
        ASSERT_FALSE (std::isfinite (chaud[0][470 + 72 - 480]));
        EXPECT_EQ (p.p->lireMesures().creteSortie, creteSortie);
        EXPECT_EQ (p.p->lireMesures().sommeCarres, sommeCarres);
        EXPECT_EQ (p.p->lireMesures().nbEchantillons, nb);
        EXPECT_GT (p.p->lireMesures().dernierSon, 0.0);
        EXPECT_GT (p.p->lireMesures().dernierSon, sonAvant);
        // The input peak is 0.5, this block's own peak, because the accumulators restarted at
        // releverMesures after the bad value had entered.
        EXPECT_EQ (p.p->lireMesures().creteEntree, 0.5f);
        p.traiter (std::vector<Canal> (2, Canal (480, 0.0f)), 480); // flush the delay
    }
}
