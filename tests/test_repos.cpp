// The engine's settled-silence path: the same bits as the sample loop over any
// mix of sound and silence, taken only where nothing still moves; the display
// and the measurements of the processor unchanged by it.

#include "dsp/MoteurTransitoires.h"
#include "plugin/DruvinaProcessor.h"
#include "ReferenceMoteur.h"
#include "Signaux.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

using signaux::Canal;

namespace
{
std::vector<Canal> lireFixture (const juce::File& fichier)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> lecteur (wav.createReaderFor (fichier.createInputStream().release(), true));
    if (lecteur == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
    lecteur->read (&b, 0, b.getNumSamples(), 0, true, true);
    std::vector<Canal> c;
    for (int k = 0; k < b.getNumChannels(); ++k)
        c.emplace_back (b.getReadPointer (k), b.getReadPointer (k) + b.getNumSamples());
    return c;
}

std::vector<juce::File> fixtures()
{
    auto f = juce::File (DRUVINA_FIXTURES).findChildFiles (juce::File::findFiles, false, "*.wav");
    f.sort();
    return { f.begin(), f.end() };
}

bool memesBits (const std::vector<Canal>& a, const std::vector<Canal>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), a[c].size() * sizeof (float)) != 0)
            return false;
    return true;
}

// The engine with the settled-silence path, the engine without it and the
// literal one, given the same blocks.
struct Trois
{
    MoteurTransitoires avec, sans;
    reference::Moteur litteral;
    std::vector<Canal> yAvec, ySans, yLitteral;
    std::vector<float> gAvec, gSans, gLitteral;
    int repos = 0;  // blocks that took the path
    int chutes = 0; // blocks given back as silence while the envelopes still fell

    Trois (double fs, MoteurTransitoires::Jeu jeu)
    {
        avec.choisirJeu (jeu);
        sans.choisirJeu (jeu);
        sans.permettreRepos (false);
        avec.preparer (fs);
        sans.preparer (fs);
        litteral.preparer (fs);
    }

    // Samples debut … debut + l − 1 of x through all three (nc channels).
    void bloc (const std::vector<Canal>& x, int debut, int l, int nc, const ReglagesMoteur& r, bool avecLitteral)
    {
        if (yAvec.empty())
        {
            yAvec = ySans = yLitteral = x;
            gAvec.assign (x[0].size(), 0.0f);
            gSans = gLitteral = gAvec;
        }
        const auto canaux = [&] (std::vector<Canal>& y) {
            return std::array<float*, 2> { y[0].data() + debut, nc > 1 ? y[1].data() + debut : nullptr };
        };
        avec.traiter (canaux (yAvec).data(), nc, l, r, gAvec.data() + debut);
        repos += avec.dernierBlocAuRepos() ? 1 : 0;
        chutes += avec.dernierBlocSilencieux() && ! avec.dernierBlocAuRepos() ? 1 : 0;
        sans.traiter (canaux (ySans).data(), nc, l, r, gSans.data() + debut);
        if (avecLitteral)
            litteral.traiter (canaux (yLitteral).data(), nc, l, r, gLitteral.data() + debut);
    }

    void verifier (const std::string& nom, bool avecLitteral) const
    {
        ASSERT_TRUE (memesBits (yAvec, ySans)) << nom;
        ASSERT_TRUE (memesBits ({ gAvec }, { gSans })) << nom;
        if (! avecLitteral)
            return;
        for (size_t t = 0; t < gAvec.size(); ++t)
        {
            ASSERT_NEAR (gAvec[t], gLitteral[t], 1e-5 * gLitteral[t]) << nom << " sample " << t;
            for (size_t c = 0; c < yAvec.size(); ++c)
                ASSERT_NEAR (yAvec[c][t], yLitteral[c][t], 1e-5 * std::max (1.0f, std::abs (yLitteral[c][t]))) << nom << " sample " << t;
        }
    }
};

// Half a second of the recording from its first sound on, every channel.
std::vector<Canal> extrait (const std::vector<Canal>& e, int longueur)
{
    size_t debut = 0;
    while (debut < e[0].size() && std::abs (e[0][debut]) < 0.01f)
        ++debut;
    debut = std::min (debut, e[0].size() - (size_t) longueur);
    std::vector<Canal> x;
    for (const auto& c : e)
        x.emplace_back (c.begin() + (long) debut, c.begin() + (long) debut + longueur);
    return x;
}

// Silence samples after the sound until the path is first taken, in blocks of taille.
int jusquAuRepos (const std::vector<Canal>& son, double fs, const ReglagesMoteur& r, int nc, int taille)
{
    MoteurTransitoires m;
    m.preparer (fs);
    auto x = son;
    signaux::traiter (m, x, r, taille);
    std::vector<Canal> silence ((size_t) nc);
    for (int fait = 0; fait < 60 * (int) fs; fait += taille)
    {
        for (auto& c : silence)
            c.assign ((size_t) taille, 0.0f); // the block before came out in it
        float* p[2] = { silence[0].data(), nc > 1 ? silence[1].data() : nullptr };
        m.traiter (p, nc, taille, r, nullptr);
        if (m.dernierBlocAuRepos())
            return fait;
    }
    return -1;
}
} // namespace

// Every recording cut by silences of lengths around the time the engine takes
// to settle (just short of it, at it, just past it, and far past it), each
// Focus, at 44.1, 48 and 96 kHz, mono and as recorded: the same bits with and
// without the path, in both instruction sets, and the literal engine's output.
TEST (Repos, SilencesAutourDuTempsDeRepos)
{
    const auto fichiers = fixtures();
    if (fichiers.empty())
        GTEST_SKIP() << "no recordings: run scripts/fixtures-audio.sh";
    constexpr int taille = 256;
    int essais = 0, chutes = 0;
    for (const auto& fichier : fichiers)
        for (double fs : { 44100.0, 48000.0, 96000.0 })
            for (int focus : { 0, 1, 2 })
            {
                const auto e = lireFixture (fichier);
                ASSERT_FALSE (e.empty());
                const ReglagesMoteur r { 60.0f, -40.0f, focus == 1 ? 75.0f : 100.0f, focus, 0.0f, 100.0f, focus == 2 };
                const auto son = extrait (e, (int) (0.25 * fs));
                const int nbCanaux = focus == 1 ? 1 : (int) std::min<size_t> (2, son.size());
                const int repos = jusquAuRepos (son, fs, r, nbCanaux, taille);
                ASSERT_GT (repos, 0) << fichier.getFileName() << " " << fs << " focus " << focus;

                // Sound, silence of each length, sound again …, then a last long silence.
                std::vector<Canal> x ((size_t) nbCanaux);
                const auto ajouter = [&] (int silence) {
                    for (size_t c = 0; c < x.size(); ++c)
                    {
                        x[c].insert (x[c].end(), son[std::min (c, son.size() - 1)].begin(), son[std::min (c, son.size() - 1)].end());
                        x[c].insert (x[c].end(), (size_t) silence, 0.0f);
                    }
                };
                for (int silence : { 1, 100, repos - taille - 1, repos - 1, repos, repos + 1, repos + 37, repos + taille,
                                     repos + 3 * taille + 5, 2 * repos })
                    ajouter (std::max (1, silence));

                for (auto jeu : { MoteurTransitoires::Jeu::avx2, MoteurTransitoires::Jeu::sse2 })
                {
                    Trois t (fs, jeu);
                    const bool avecLitteral = jeu == MoteurTransitoires::Jeu::sse2;
                    const int n = (int) x[0].size();
                    for (int debut = 0; debut < n; debut += taille)
                        t.bloc (x, debut, std::min (taille, n - debut), nbCanaux, r, avecLitteral);
                    const auto nom = (fichier.getFileName() + " at " + juce::String (fs) + ", focus " + juce::String (focus)).toStdString();
                    t.verifier (nom, avecLitteral);
                    EXPECT_GT (t.repos, 0) << nom;
                    chutes += t.chutes;
                    ++essais;
                }
            }
    EXPECT_GT (essais, 0);
    EXPECT_GT (chutes, 1000); // a band filter's last state can outlast the envelopes' fall: not in every case
}

// Sound and silence at random (silences up to twice the settling time), blocks
// of random sizes, mono and stereo blocks mixed, settings that change and
// glide: the same bits with and without the path, both instruction sets.
TEST (Repos, MotifAleatoireMemesBits)
{
    std::mt19937 alea (29);
    const ReglagesMoteur suite[] = { { 100, 100, 100, 0, 0, 100, false },
                                     { -60, 80, 50, 1, 3, 70, false },
                                     { 30, -100, 25, 2, 12, 100, true },
                                     { 0, 0, 50, 1, 0, 100, false } };
    for (double fs : { 44100.0, 96000.0 })
    {
        const int n = (int) (40 * fs);
        auto coups = signaux::coups (n, 5000, 0, 0.9f, 3);
        std::vector<Canal> x { Canal ((size_t) n, 0.0f), Canal ((size_t) n, 0.0f) };
        for (int i = 0; i < n;)
        {
            const int son = (int) (alea() % (uint32_t) (0.3 * fs)), silence = (int) (alea() % (uint32_t) (4 * fs));
            for (int k = i; k < std::min (n, i + son); ++k)
                x[0][(size_t) k] = coups[0][(size_t) k], x[1][(size_t) k] = coups[1][(size_t) k];
            i += son + silence;
        }
        for (auto jeu : { MoteurTransitoires::Jeu::avx2, MoteurTransitoires::Jeu::sse2 })
        {
            Trois t (fs, jeu);
            for (int debut = 0, bloc = 0; debut < n; ++bloc)
            {
                const int l = std::min (n - debut, 1 + (int) (alea() % 2048));
                const int nc = alea() % 8 == 0 ? 1 : 2;
                t.bloc (x, debut, l, nc, suite[(size_t) (debut / (int) (7 * fs)) % std::size (suite)], false);
                debut += l;
            }
            t.verifier ("random pattern at " + std::to_string (fs), false);
            EXPECT_GT (t.repos, 100);
            EXPECT_GT (t.chutes, 100);
        }
    }
}

// Only digital silence is silence: −0.0, a denormal or dither-level noise in a
// settled engine run the loop (and give its bits); +0.0 again settles at once.
TEST (Repos, SeulLeSilenceNumerique)
{
    MoteurTransitoires m, sans;
    sans.permettreRepos (false);
    m.preparer (48000);
    sans.preparer (48000);
    const ReglagesMoteur r { 100, 100, 100, 0, 0, 100, false };
    const auto bloc = [&] (float v, int nc) {
        std::vector<Canal> a ((size_t) nc, Canal (512, v)), b = a;
        if (v != 0.0f && nc > 1)
            a[1][300] = b[1][300] = -v; // dither: both signs
        float* pa[2] = { a[0].data(), nc > 1 ? a[1].data() : nullptr };
        float* pb[2] = { b[0].data(), nc > 1 ? b[1].data() : nullptr };
        std::vector<float> ga (512), gb (512);
        m.traiter (pa, nc, 512, r, ga.data());
        sans.traiter (pb, nc, 512, r, gb.data());
        EXPECT_TRUE (memesBits (a, b)) << v;
        EXPECT_TRUE (memesBits ({ ga }, { gb })) << v;
        return m.dernierBlocAuRepos();
    };
    int blocs = 0;
    while (! bloc (0.0f, 2))
        ASSERT_LT (++blocs, 1000);
    for (float v : { -0.0f, 1.0e-40f, 6.0e-8f, 1.0f / 32768.0f })
    {
        EXPECT_FALSE (bloc (v, 2)) << v;
        EXPECT_FALSE (bloc (v, 1)) << v;
    }
    blocs = 0;
    while (! bloc (0.0f, 2))
        ASSERT_LT (++blocs, 1000);

    // −0.0 or NaN as the last sample of a block leaves the detectors at silence
    // but is still in the delay line when the silence after it comes: that block
    // runs the loop and gives it back, the same bits.
    for (float v : { -0.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        std::vector<Canal> a (2, Canal (512, 0.0f)), b;
        a[1][511] = v;
        for (int k = 0; k < 2; ++k, a.assign (2, Canal (512, 0.0f)))
        {
            b = a;
            float* pa[2] = { a[0].data(), a[1].data() };
            float* pb[2] = { b[0].data(), b[1].data() };
            m.traiter (pa, 2, 512, r, nullptr);
            sans.traiter (pb, 2, 512, r, nullptr);
            EXPECT_TRUE (memesBits (a, b)) << v << " block " << k;
            EXPECT_FALSE (m.dernierBlocSilencieux()) << v << " block " << k;
        }
        blocs = 0;
        while (! bloc (0.0f, 2))
            ASSERT_LT (++blocs, 1000);
    }
}

// The processor over drums then a long silence: with the path its output, the
// display's columns and the measurements are those of the sample loop; the
// columns keep coming, the measurements report silence.
TEST (Repos, ProcesseurEcranEtMesures)
{
    auto a = std::make_unique<DruvinaProcessor>(), b = std::make_unique<DruvinaProcessor>();
    b->moteur().permettreRepos (false);
    for (auto* p : { a.get(), b.get() })
    {
        p->setPlayConfigDetails (2, 2, 48000, 512);
        p->prepareToPlay (48000, 512);
    }
    auto x = signaux::coups (48000, 9000, 100, 0.9f);
    for (auto& c : x)
        c.resize (512 * 470, 0.0f);
    juce::MidiBuffer midi;
    int reposA = 0;
    for (int debut = 0; debut < (int) x[0].size(); debut += 512)
    {
        juce::AudioBuffer<float> ba (2, 512), bb (2, 512);
        for (int c = 0; c < 2; ++c)
        {
            ba.copyFrom (c, 0, x[(size_t) c].data() + debut, 512);
            bb.copyFrom (c, 0, x[(size_t) c].data() + debut, 512);
        }
        a->processBlock (ba, midi);
        b->processBlock (bb, midi);
        reposA += a->moteur().dernierBlocAuRepos() ? 1 : 0;
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (ba.getReadPointer (c), bb.getReadPointer (c), 512 * sizeof (float)), 0) << debut;
    }
    EXPECT_GT (reposA, 50);

    const auto& ha = a->historique();
    const auto& hb = b->historique();
    ASSERT_EQ (ha.colonnesEcrites.load(), hb.colonnesEcrites.load());
    EXPECT_EQ (ha.colonnesEcrites.load(), 512 * 470 / 120);
    for (size_t k = 0; k < (size_t) HistoriqueEcran::nbColonnes; ++k)
    {
        EXPECT_EQ (ha.niveauEntree[k].load(), hb.niveauEntree[k].load()) << k;
        EXPECT_EQ (ha.niveauSortie[k].load(), hb.niveauSortie[k].load()) << k;
        EXPECT_EQ (ha.gainHautDb[k].load(), hb.gainHautDb[k].load()) << k;
        EXPECT_EQ (ha.gainBasDb[k].load(), hb.gainBasDb[k].load()) << k;
    }

    const auto ma = a->releverMesures(), mb = b->releverMesures();
    EXPECT_EQ (ma.creteEntree, mb.creteEntree);
    EXPECT_EQ (ma.creteSortie, mb.creteSortie);
    EXPECT_EQ (ma.sommeCarres, mb.sommeCarres);
    EXPECT_EQ (ma.nbEchantillons, mb.nbEchantillons);

    // Settled silence alone: the measurements say silence, the count goes on.
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    a->processBlock (silence, midi);
    ASSERT_TRUE (a->moteur().dernierBlocAuRepos());
    const auto m = a->releverMesures();
    EXPECT_EQ (m.creteEntree, 0.0f);
    EXPECT_EQ (m.creteSortie, 0.0f);
    EXPECT_EQ (m.sommeCarres, 0.0);
    EXPECT_EQ (m.nbEchantillons, 1024);
}
