// The engine's promises on real recordings (tests/fixtures, made by
// scripts/fixtures-audio.sh): a drum loop (stereo) and a bass line (mono).

#include "plugin/DruvinaProcessor.h"
#include "parametres/Parametres.h"
#include "ReferenceMoteur.h"
#include "Signaux.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

using signaux::Canal;
namespace ids = bremoni::parametres;

namespace
{
// A decoded recording: one float vector per channel, plus the sample rate from the file.
struct Enregistrement
{
    std::vector<Canal> canaux;
    double frequence = 0;
};

// Returns false when the file is absent or is not readable as WAV, so the caller can skip the test
// instead of failing it.
bool lire (const char* nom, Enregistrement& e)
{
    const auto fichier = juce::File (DRUVINA_FIXTURES).getChildFile (nom);
    if (! fichier.existsAsFile())
        return false;
    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream, and with true it also deletes the stream
    // if opening fails.
    std::unique_ptr<juce::AudioFormatReader> lecteur (wav.createReaderFor (fichier.createInputStream().release(), true));
    if (lecteur == nullptr)
        return false;
    // The whole file is read into one buffer; the length is cast to int.
    juce::AudioBuffer<float> b ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
    lecteur->read (&b, 0, b.getNumSamples(), 0, true, true);
    e.frequence = lecteur->sampleRate;
    for (int c = 0; c < b.getNumChannels(); ++c)
        e.canaux.emplace_back (b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    return true;
}

// As a macro, GTEST_SKIP returns from the test body itself rather than from a helper, and the
// Enregistrement is declared in the caller's scope.
#define LIRE_OU_PASSER(nom, e)                                                                                                             \
    Enregistrement e;                                                                                                                      \
    if (! lire (nom, e))                                                                                                                   \
        GTEST_SKIP() << nom << " missing: run scripts/fixtures-audio.sh";

// The processor with its own layout, parameters set as the host would; the
// recording followed by enough silence for every sample to come out.
std::vector<Canal> parLeProcesseur (const Enregistrement& e, std::initializer_list<std::pair<const char*, float>> reglages,
                                    int taille = 512)
{
    DruvinaProcessor p;
    const int nbCanaux = (int) e.canaux.size();
    // The channel layout and rate are set before prepareToPlay, so the processor prepares for the
    // recording's own rate and channel count.
    p.setPlayConfigDetails (nbCanaux, nbCanaux, e.frequence, taille);
    p.prepareToPlay (e.frequence, taille);
    // Settings are applied after preparing, so they are the ones the first block sees.
    for (const auto& [id, valeur] : reglages)
    {
        auto* parametre = p.parametres().getParameter (id);
        parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
    }
    // Each channel is padded with latency zeros, so the last input sample reaches the output; the
    // output is latency samples longer than the input.
    auto sortie = e.canaux;
    for (auto& c : sortie)
        c.resize (c.size() + (size_t) p.getLatencySamples(), 0.0f);
    const int n = (int) sortie[0].size();
    juce::MidiBuffer midi;
    // The audio is processed in blocks of taille, with a shorter last block: 1000 samples at 512
    // gives 512 then 488. Each block is copied out of sortie and written back to the same place.
    for (int debut = 0; debut < n; debut += taille)
    {
        const int l = std::min (taille, n - debut);
        juce::AudioBuffer<float> bloc (nbCanaux, l);
        for (int c = 0; c < nbCanaux; ++c)
            bloc.copyFrom (c, 0, sortie[(size_t) c].data() + debut, l);
        p.processBlock (bloc, midi);
        for (int c = 0; c < nbCanaux; ++c)
            std::memcpy (sortie[(size_t) c].data() + debut, bloc.getReadPointer (c), sizeof (float) * (size_t) l);
    }
    return sortie;
}

// Peak absolute value over every channel; 0 for silence.
float crete (const std::vector<Canal>& canaux)
{
    float m = 0;
    for (const auto& c : canaux)
        for (float x : c)
            m = std::max (m, std::abs (x));
    return m;
}

// RMS over all channels together, so a stereo file counts twice as many samples. Padded processor
// output also counts its latency zeros.
double efficace (const std::vector<Canal>& canaux)
{
    double s = 0;
    size_t n = 0;
    for (const auto& c : canaux)
    {
        for (float x : c)
            s += (double) x * x;
        n += c.size();
    }
    return std::sqrt (s / (double) n);
}

const char* const fichiers[] = { "batterie.wav", "basse.wav" };
} // namespace

// With clip on, +18 dB of output and sustain 100, the peak must stay at or below full scale and
// still exceed 0.99, which shows the clip is reached.
TEST (MaterielReel, ClipNeDepassePasPleineEchelle)
{
    for (const char* nom : fichiers)
    {
        LIRE_OU_PASSER (nom, e);
        for (float attaque : { 100.0f, 0.0f, -100.0f })
        {
            const auto sortie =
                parLeProcesseur (e, { { ids::attaque, attaque }, { ids::sustain, 100.0f }, { ids::sortie, 18.0f }, { ids::clip, 1.0f } });
            EXPECT_LE (crete (sortie), 1.0f) << nom << " attack " << attaque;
            EXPECT_GT (crete (sortie), 0.99f) << nom;
        }
    }
}

TEST (MaterielReel, NeutreDonneLeRetardExact)
{
    for (const char* nom : fichiers)
    {
        LIRE_OU_PASSER (nom, e);
        for (int taille : { 64, 1000 })
        {
            const auto sortie = parLeProcesseur (e, {}, taille);
            // The latency is read as the growth in length that parLeProcesseur added.
            const size_t latence = sortie[0].size() - e.canaux[0].size();
            for (size_t c = 0; c < e.canaux.size(); ++c)
            {
                // After the latency, the output must match the input bit for bit, and the first
                // latency samples must be zeros. Block sizes of 64 and 1000 test blocks that do
                // not divide the length.
                EXPECT_EQ (0, std::memcmp (sortie[c].data() + latence, e.canaux[c].data(), e.canaux[c].size() * sizeof (float))) << nom;
                EXPECT_EQ (Canal (sortie[c].begin(), sortie[c].begin() + (long) latence), Canal (latence, 0.0f));
            }
        }
    }
}

TEST (MaterielReel, MemesGainsQuaranteDbPlusBas)
{
    for (const char* nom : fichiers)
    {
        LIRE_OU_PASSER (nom, e);
        for (int focus : { 0, 1, 2 })
        {
            auto fort = e.canaux, faible = e.canaux;
            // Scaling by 0.01 lowers the level by 40 dB; the gains must agree within 1e-5
            // relative.
            for (auto& c : faible)
                for (auto& x : c)
                    x *= 0.01f;
            MoteurTransitoires a, b;
            a.preparer (e.frequence);
            b.preparer (e.frequence);
            // The fields are attack, sustain, speed, focus, output, mix and clip, in the order the
            // reglages helper builds them.
            const ReglagesMoteur r { 100, 100, 50, focus, 0, 100, false };
            const auto gFort = signaux::traiter (a, fort, r), gFaible = signaux::traiter (b, faible, r);
            for (size_t t = 0; t < gFort.size(); ++t)
                ASSERT_NEAR (gFaible[t], gFort[t], 1e-5 * gFort[t]) << nom << " focus " << focus << " sample " << t;
        }
    }
}

// The engine stays within 1e-5 of the literal arithmetic on real material,
// with settings that glide from block to block.
TEST (MaterielReel, FideleALaReference)
{
    const ReglagesMoteur suite[] = { { 100, -100, 50, 0, 0, 100, false },
                                     { -70, 100, 90, 1, 6, 80, true },
                                     { 40, 40, 10, 2, -12, 100, false },
                                     { 100, 100, 100, 0, 18, 100, true } };
    for (const char* nom : fichiers)
    {
        LIRE_OU_PASSER (nom, e);
        auto x = e.canaux, y = e.canaux;
        MoteurTransitoires m;
        reference::Moteur r;
        m.preparer (e.frequence);
        r.preparer (e.frequence);
        const int n = (int) x[0].size(), nc = (int) x.size();
        std::vector<float> gm ((size_t) n), gr ((size_t) n);
        // Blocks of 256 samples, with the settings moving to the next entry every 40 blocks: block
        // 85 uses entry 85/40 = 2.
        for (int debut = 0, bloc = 0; debut < n; debut += 256, ++bloc)
        {
            const auto& reg = suite[(size_t) (bloc / 40) % std::size (suite)];
            const int l = std::min (256, n - debut);
            // In mono the second pointer is null.
            float* px[2] = { x[0].data() + debut, nc > 1 ? x[1].data() + debut : nullptr };
            float* py[2] = { y[0].data() + debut, nc > 1 ? y[1].data() + debut : nullptr };
            m.traiter (px, nc, l, reg, gm.data() + debut);
            r.traiter (py, nc, l, reg, gr.data() + debut);
        }
        for (size_t t = 0; t < (size_t) n; ++t)
        {
            // Gains are compared relative to the reference gain. Audio tolerance is relative with
            // a floor of 1, so samples near zero are held to 1e-5 absolute.
            ASSERT_NEAR (gm[t], gr[t], 1e-5 * gr[t]) << nom << " sample " << t;
            for (size_t c = 0; c < (size_t) nc; ++c)
                ASSERT_NEAR (x[c][t], y[c][t], 1e-5 * std::max (1.0f, std::abs (y[c][t]))) << nom << " sample " << t;
        }
    }
}

// Every recording, declared at 44.1, 48 and 96 kHz, with settings that glide
// from block to block: the engine within 1e-5 of the literal arithmetic, and
// its SSE2 build giving the same bits as the one this processor runs (AVX2
// where it has it), so both builds are held to the reference.
TEST (MaterielReel, ToutesLesFixturesAuxTroisFrequencesEtDansLesDeuxJeux)
{
    const ReglagesMoteur suite[] = { { 60, -40, 50, 0, 0, 100, false },
                                     { -100, 100, 0, 1, -6, 50, false },
                                     { 100, 30, 100, 2, 12, 100, true },
                                     { 0, 0, 50, 0, 0, 100, false },
                                     { 40, -100, 70, 1, 3, 90, true } };
    // Counts the files read, so the test skips only when none were found.
    int lus = 0;
    for (const auto& fichier : juce::File (DRUVINA_FIXTURES).findChildFiles (juce::File::findFiles, false, "*.wav"))
    {
        Enregistrement e;
        if (! lire (fichier.getFileName().toRawUTF8(), e))
            continue;
        ++lus;
        // The declared rate ignores the file's own rate; the same samples are processed as if they
        // were at each of the three rates.
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            // At most two channels are processed; any further channels are ignored.
            const int n = (int) e.canaux[0].size(), nc = std::min (2, (int) e.canaux.size());
            MoteurTransitoires m, sse2;
            reference::Moteur r;
            // The SSE2 build is chosen before preparer, as in the other tests.
            sse2.choisirJeu (MoteurTransitoires::Jeu::sse2);
            m.preparer (fs);
            sse2.preparer (fs);
            r.preparer (fs);
            auto x = e.canaux, y = e.canaux, z = e.canaux;
            std::vector<float> gm ((size_t) n), gr ((size_t) n), gs ((size_t) n);
            for (int debut = 0, bloc = 0; debut < n; debut += 300, ++bloc)
            {
                const auto& reg = suite[(size_t) (bloc / 30) % std::size (suite)];
                const int l = std::min (300, n - debut);
                const auto canaux = [&] (std::vector<Canal>& c) {
                    return std::array<float*, 2> { c[0].data() + debut, nc > 1 ? c[1].data() + debut : nullptr };
                };
                m.traiter (canaux (x).data(), nc, l, reg, gm.data() + debut);
                sse2.traiter (canaux (z).data(), nc, l, reg, gs.data() + debut);
                r.traiter (canaux (y).data(), nc, l, reg, gr.data() + debut);
            }
            const auto nom = fichier.getFileName() + " at " + juce::String (fs);
            // The default build and the SSE2 build must agree exactly, for the gains and for the
            // audio.
            ASSERT_EQ (gm, gs) << nom;
            ASSERT_EQ (x, z) << nom;
            for (size_t t = 0; t < (size_t) n; ++t)
            {
                ASSERT_NEAR (gm[t], gr[t], 1e-5 * gr[t]) << nom << " sample " << t;
                for (size_t c = 0; c < (size_t) nc; ++c)
                    ASSERT_NEAR (x[c][t], y[c][t], 1e-5 * std::max (1.0f, std::abs (y[c][t]))) << nom << " sample " << t;
            }
        }
    }
    if (lus == 0)
        GTEST_SKIP() << "no recordings: run scripts/fixtures-audio.sh";
}

// What the two extreme settings do to the drum loop, in figures: attack +100
// raises the peaks, sustain −100 takes the body out.
TEST (MaterielReel, BatterieAttaqueEtSustainEnChiffres)
{
    LIRE_OU_PASSER ("batterie.wav", e);
    const double creteEntree = crete (e.canaux), efficaceEntree = efficace (e.canaux);
    const auto attaque = parLeProcesseur (e, { { ids::attaque, 100.0f } });
    const auto sustain = parLeProcesseur (e, { { ids::sustain, -100.0f } });

    // All four figures are in dB relative to the input's peak or RMS. They are printed and
    // recorded as test properties so reports can show them.
    const double creteAttaque = signaux::db (crete (attaque) / creteEntree);
    const double efficaceAttaque = signaux::db (efficace (attaque) / efficaceEntree);
    const double creteSustain = signaux::db (crete (sustain) / creteEntree);
    const double efficaceSustain = signaux::db (efficace (sustain) / efficaceEntree);
    std::cout << "batterie, attack +100: peak " << creteAttaque << " dB, RMS " << efficaceAttaque << " dB\n"
              << "batterie, sustain -100: peak " << creteSustain << " dB, RMS " << efficaceSustain << " dB\n";
    RecordProperty ("crete_attaque_db", std::to_string (creteAttaque));
    RecordProperty ("efficace_attaque_db", std::to_string (efficaceAttaque));
    RecordProperty ("crete_sustain_db", std::to_string (creteSustain));
    RecordProperty ("efficace_sustain_db", std::to_string (efficaceSustain));

    // Attack +100 must raise the peak by more than 3 dB but by no more than 12 dB, and raise it
    // more than the RMS.
    EXPECT_GT (creteAttaque, 3.0);
    EXPECT_LE (creteAttaque, 12.0 + 1e-3);
    EXPECT_GT (creteAttaque, efficaceAttaque);
    // Sustain -100 must lower the RMS by at least 0.3 dB, must not raise the peak beyond 1e-3 dB,
    // and must leave the peak change above the RMS change.
    EXPECT_LT (efficaceSustain, -0.3);
    EXPECT_LE (creteSustain, 1e-3);
    EXPECT_GT (creteSustain, efficaceSustain);
}
