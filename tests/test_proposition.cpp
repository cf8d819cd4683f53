/*
 * Tests the automatic setting proposal. proposer gives the settings for a sound class, rediger
 * writes the summary, and clipNecessaire sets the clip switch from a peak level. analyser runs the
 * whole chain on a buffer and an optional track name, and returns an error text, seven settings
 * and a summary. Sine tones and recordings from the fixtures directory check three things: the
 * class chosen from the sound, when a track name overrides it, and how non-finite or out-of-range
 * samples are discarded by ecarterEchantillons and reported in the summary.
 */
#include "autoreglage/Empreinte.h"
#include "autoreglage/NomsPistes.h"
#include "autoreglage/Proposition.h"
#include "plugin/DruvinaProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bremoni::autoreglage;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Writes the same sine into every channel. The length is secondes × fs rounded to the nearest
// sample, so 3 s at 48 kHz gives 144000 samples.
juce::AudioBuffer<float> sinus (double hz, double amplitude, double secondes, double fs, int canaux)
{
    juce::AudioBuffer<float> b (canaux, (int) std::lround (secondes * fs));
    for (int c = 0; c < canaux; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * hz * i / fs)));
    return b;
}

// A decoded recording with its sample rate. When the file cannot be read, frequence stays 0 and
// audio stays empty.
struct Enregistrement
{
    juce::AudioBuffer<float> audio;
    double frequence = 0.0;
};

// Reads nom.wav from the DRUVINA_FIXTURES directory and keeps at most the first ceil(6 × rate)
// samples, which is 288000 at 48 kHz. On failure it returns the empty record, which callers catch
// by asserting a positive sample count.
Enregistrement lireFixture (const char* nom)
{
    Enregistrement e;
    const auto fichier = juce::File (DRUVINA_FIXTURES).getChildFile (juce::String (nom) + ".wav");
    juce::WavAudioFormat wav;
    // With the true argument, the stream is deleted if opening fails; on success the reader owns
    // the stream, and the unique_ptr owns the reader.
    std::unique_ptr<juce::AudioFormatReader> lecteur (wav.createReaderFor (fichier.createInputStream().release(), true));
    if (lecteur == nullptr)
        return e;
    e.frequence = lecteur->sampleRate;
    const int n = (int) std::min<juce::int64> (lecteur->lengthInSamples, (juce::int64) std::ceil (6.0 * e.frequence));
    e.audio.setSize ((int) lecteur->numChannels, n);
    // Reads n samples from position 0 of the file into the buffer; the two true flags have both
    // left and right channels filled.
    lecteur->read (&e.audio, 0, n, 0, true, true);
    return e;
}
} // namespace

TEST (Proposition, Resumes)
{
    // Forces clip on over a class's proposal, to check that rediger appends the clip clause last.
    const auto avecClip = [] (ClasseSon classe) {
        auto r = proposer (classe);
        r.clip = true;
        return r;
    };
    // A summary names the class, adds "(reconnu au son)" when the sound decided the class, then
    // lists the settings it mentions. The minus sign in the expected text is not ASCII, hence the
    // utf8 conversion.
    const struct
    {
        ClasseSon classe;
        bool auSon;
        ReglagesMoteur r;
        const char* attendu;
    } cas[] = {
        { Kick, false, proposer (Kick), "Kick : Attack +30 %, Sustain −15 %, Focus Low (le corps)" },
        { CaisseClaire, true, proposer (CaisseClaire), "Caisse claire (reconnu au son) : Attack +25 %, Sustain −10 %, Speed 70" },
        { Batterie, false, proposer (Batterie), "Batterie : Attack +15 %" },
        { Charley, false, avecClip (Charley), "Charley / percu : Attack +15 % · Clip en service" },
        { Basse, false, proposer (Basse), "Basse / 808 : Attack +10 %, Sustain −20 % (une queue plus courte), Focus Low" },
        { Basse, true, proposer (Basse), "Basse / 808 (reconnu au son) : Attack +10 %, Sustain −20 % (une queue plus courte), Focus Low" },
        { Voix, false, proposer (Voix), "Voix / instrument : Attack +10 %" },
    };
    for (const auto& c : cas)
        EXPECT_EQ (rediger (c.classe, c.auSon, c.r), utf8 (c.attendu)) << c.attendu;

    // Every proposal leaves output at 0 dB, mix at 100 and clip off; clip is set afterwards from
    // the peak level.
    for (const auto classe : classesSon)
    {
        const auto r = proposer (classe);
        EXPECT_EQ (r.sortieDb, 0.0f);
        EXPECT_EQ (r.mix, 100.0f);
        EXPECT_FALSE (r.clip);
    }
}

TEST (Proposition, TexteEnPourcent)
{
    // Rounding goes to the nearest whole number, with halves to even: 2.5 gives +2, 3.5 gives +4,
    // and -0.5 gives an unsigned 0.
    EXPECT_EQ (texteEnPourcent (-0.5f), "0 %");
    EXPECT_EQ (texteEnPourcent (2.5f), "+2 %");
    EXPECT_EQ (texteEnPourcent (3.5f), "+4 %");
    EXPECT_EQ (texteEnPourcent (-15.0f), utf8 ("−15 %"));
}

TEST (Proposition, ClipAuDessusDeMoins03Dbfs)
{
    // The largest float peak that is still at or under -0.3 dBFS leaves Clip off; the next one switches it on.
    auto limite = (float) std::pow (10.0, -0.3 / 20.0);
    // First steps down until the level is at or under -0.3 dB, then steps up while the next float
    // still is. This leaves limite as the largest float at most -0.3 dBFS, whichever way the
    // initial conversion rounded.
    while (20.0 * std::log10 ((double) limite) > -0.3)
        limite = std::nextafter (limite, 0.0f);
    while (20.0 * std::log10 ((double) std::nextafter (limite, 1.0f)) <= -0.3)
        limite = std::nextafter (limite, 1.0f);
    EXPECT_FALSE (clipNecessaire (limite));
    EXPECT_TRUE (clipNecessaire (std::nextafter (limite, 1.0f)));
    EXPECT_FALSE (clipNecessaire (0.0f));

    // End to end: a full-scale tone needs the safety, a quiet one does not.
    const auto fort = analyser (sinus (1000.0, 1.0, 2.0, 48000.0, 2), 48000.0, {});
    // Seven settings in parameter order, with clip at index 6.
    ASSERT_EQ (fort.reglages.size(), 7u);
    EXPECT_EQ (fort.reglages[6].valeur, 1.0f);
    EXPECT_TRUE (fort.resume.endsWith (utf8 (" · Clip en service")));
    const auto doux = analyser (sinus (1000.0, 0.1, 2.0, 48000.0, 2), 48000.0, {});
    EXPECT_EQ (doux.reglages[6].valeur, 0.0f);
}

TEST (Proposition, Analyser)
{
    // A buffer with no channels and a buffer with zero samples both give this error text, with no
    // settings and no summary.
    EXPECT_EQ (analyser (juce::AudioBuffer<float>(), 48000.0, "Kick").erreur, "je n'ai rien entendu");
    const auto vide = analyser (juce::AudioBuffer<float> (2, 0), 48000.0, "Kick");
    EXPECT_EQ (vide.erreur, "je n'ai rien entendu");
    EXPECT_TRUE (vide.reglages.empty());
    EXPECT_TRUE (vide.resume.isEmpty());

    const auto basse = sinus (60.0, 0.3, 3.0, 48000.0, 1);
    // With an empty name the sound decides, and a 60 Hz tone is classed as bass.
    const auto auSon = analyser (basse, 48000.0, {});
    EXPECT_TRUE (auSon.erreur.isEmpty());
    EXPECT_EQ (auSon.resume, utf8 ("Basse / 808 (reconnu au son) : Attack +10 %, Sustain −20 % (une queue plus courte), Focus Low"));

    const char* ordre[] = { "attaque", "sustain", "vitesse", "focus", "sortie", "mix", "clip" };
    // Plain values in the order of ordre. vitesse is set to 40 although the bass summary does not
    // mention Speed.
    const float valeurs[] = { 10.0f, -20.0f, 40.0f, 1.0f, 0.0f, 100.0f, 0.0f };
    ASSERT_EQ (auSon.reglages.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_STREQ (bremoni::parametres::entree (auSon.reglages[i].parametre).id, ordre[i]);
        EXPECT_EQ (auSon.reglages[i].valeur, valeurs[i]) << ordre[i];
    }

    // A kick name is trimmed and then overrides the sound's bass class, and a pad name gives Voix.
    // A bus name counts as no hint, so its summary equals the sound-only one.
    EXPECT_EQ (analyser (basse, 48000.0, "  Kick In ").resume, utf8 ("Kick : Attack +30 %, Sustain −15 %, Focus Low (le corps)"));
    EXPECT_EQ (analyser (basse, 48000.0, "Pad").resume, "Voix / instrument : Attack +10 %");
    EXPECT_EQ (analyser (basse, 48000.0, "Bass Bus").resume, auSon.resume);
}

TEST (Proposition, ProcesseurLitLeNomDeLaPiste)
{
    DruvinaProcessor processeur;
    // The name given to membre().changerPiste reaches the processor's analysis, so a snare name
    // overrides the class of the 60 Hz tone.
    processeur.membre().changerPiste ("Snare Top");
    ASSERT_TRUE (processeur.autoReglage().analyse);
    // analyse is a callable held by autoReglage(); the ASSERT_TRUE above stops the test before an
    // empty one would be called.
    const auto r = processeur.autoReglage().analyse (sinus (60.0, 0.3, 3.0, 48000.0, 2), 48000.0);
    EXPECT_TRUE (r.erreur.isEmpty());
    EXPECT_EQ (r.resume, utf8 ("Caisse claire : Attack +25 %, Sustain −10 %, Speed 70"));
}

// Real recordings: each one is recognised from its sound alone, and its track
// name gives the same class; the values of the fingerprint are printed for the record.
TEST (Proposition, Enregistrements)
{
    const struct
    {
        const char* fichier;
        const char* piste;
        ClasseSon classe;
    } cas[] = {
        { "kick", "Kick In", Kick },       { "caisse", "Snare Top", CaisseClaire }, { "charley", "HH", Charley },
        { "batterie", "Drums", Batterie }, { "basse", "Bass DI", Basse },           { "piano", "Piano", Voix },
        { "voix", "Lead Vox", Voix },
    };
    for (const auto& c : cas)
    {
        // Tags each failure with the fixture name, since the loop runs over seven recordings.
        SCOPED_TRACE (c.fichier);
        const auto e = lireFixture (c.fichier);
        ASSERT_GT (e.audio.getNumSamples(), 0);

        const auto p = mesurerEmpreinte (e.audio, e.frequence);
        // The fingerprint alone, passed to classerSon, must already give the expected class.
        EXPECT_EQ (classerSon (p), c.classe);
        const auto sansNom = analyser (e.audio, e.frequence, {});
        const auto avecNom = analyser (e.audio, e.frequence, c.piste);
        EXPECT_TRUE (sansNom.erreur.isEmpty());
        EXPECT_EQ (sansNom.reglages.size(), 7u);
        // Without a name the summary must mark the class as recognised by sound; with the track
        // name, the same class appears without that mark.
        EXPECT_TRUE (sansNom.resume.startsWith (nomDeClasse (c.classe) + " (reconnu au son) :")) << sansNom.resume;
        EXPECT_TRUE (avecNom.resume.startsWith (nomDeClasse (c.classe) + " :")) << avecNom.resume;
        // Printed for reference only; nothing in this output is asserted.
        std::cout << c.fichier << ": grave " << p.partGrave << ", medium " << p.partMedium << ", aigu " << p.partAigu << ", tenue "
                  << p.tenue << ", montee " << p.montee << ", synchro " << p.synchro << "\n  " << sansNom.resume << "\n  " << avecNom.resume
                  << std::endl;
    }

    // A hi-hat on a track named Kick: almost nothing below 150 Hz, so the sound wins.
    const auto charley = lireFixture ("charley");
    EXPECT_TRUE (analyser (charley.audio, charley.frequence, "Kick").resume.startsWith ("Charley / percu (reconnu au son) :"));
}

namespace
{
// True only when all six fingerprint values are finite.
bool empreinteFinie (const Empreinte& e)
{
    for (const double v : { e.partGrave, e.partMedium, e.partAigu, e.tenue, e.montee, e.synchro })
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

// One bad sample from upstream in a recording: whatever it is, the analysis
// reads it as silence, decides as for the clean recording (class and Clip), and
// says that it left it out; a sample at the bound is sound.
TEST (Proposition, EchantillonsNonFinisOuAbsurdes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto un = utf8 (" · 1 échantillon invalide écarté");
    for (const char* nom : { "batterie", "voix" })
    {
        const auto propre = lireFixture (nom);
        // More than 20000 samples are needed, because each bad value is written at sample 20000 of
        // channel 0.
        ASSERT_GT (propre.audio.getNumSamples(), 20000) << nom;
        const auto reference = analyser (propre.audio, propre.frequence, {});
        ASSERT_TRUE (reference.erreur.isEmpty()) << nom;
        EXPECT_EQ (reference.ecartes, 0) << nom;
        // The loop needs Clip, the voice does not: an infinite sample must not switch it on.
        EXPECT_EQ (reference.resume.contains ("Clip en service"), juce::String (nom) == "batterie") << reference.resume;

        // Each value goes into a fresh copy of the clean recording. Every value but the last must
        // count as one discarded sample; echantillonMaximum itself is kept as sound.
        const struct
        {
            float v;
            int ecartes;
        } cas[] = {
            { nan, 1 },
            { inf, 1 },
            { -inf, 1 },
            { std::numeric_limits<float>::max(), 1 },
            { 1e30f, 1 },
            { -17.0f, 1 },
            { echantillonMaximum, 0 },
        };
        for (const auto& c : cas)
        {
            auto audio = propre.audio;
            audio.setSample (0, 20000, c.v);
            const auto r = analyser (audio, propre.frequence, {});
            const auto trace = juce::String (nom) + " " + juce::String (c.v);
            ASSERT_TRUE (r.erreur.isEmpty()) << trace;
            EXPECT_EQ (r.ecartes, c.ecartes) << trace;
            if (c.ecartes == 0)
            {
                // Kept: it is sound, and may well decide Clip.
                EXPECT_FALSE (r.resume.contains (utf8 ("écarté"))) << trace;
                continue;
            }
            // The same settings, Clip included, and the same summary, with the clause.
            ASSERT_EQ (r.reglages.size(), reference.reglages.size()) << trace;
            for (size_t i = 0; i < r.reglages.size(); ++i)
                EXPECT_EQ (r.reglages[i].valeur, reference.reglages[i].valeur)
                    << trace << " " << bremoni::parametres::entree (r.reglages[i].parametre).id;
            // The discard clause is appended after the rest of the summary, after the clip clause
            // when there is one.
            EXPECT_EQ (r.resume, reference.resume + un) << trace;

            auto lu = audio;
            // ecarterEchantillons cleans its argument in place and returns the count, so lu is
            // then the cleaned copy.
            EXPECT_EQ (ecarterEchantillons (lu), c.ecartes) << trace;
            const auto e = mesurerEmpreinte (lu, propre.frequence);
            EXPECT_TRUE (empreinteFinie (e)) << trace;
            // The class measured from the cleaned copy must match the class of the untouched
            // recording.
            EXPECT_EQ (classerSon (e), classerSon (mesurerEmpreinte (propre.audio, propre.frequence))) << trace;
        }
    }
    // No clause when nothing was discarded, and the plural form for several samples.
    EXPECT_EQ (texteEcartes (0), "");
    EXPECT_EQ (texteEcartes (3), utf8 (" · 3 échantillons invalides écartés"));
}

// What is left out, where: the two channels the analysis reads, every sample
// that is not finite or beyond ±echantillonMaximum; a third channel, denormals
// and the bound itself stay.
TEST (Proposition, EcarterEchantillons)
{
    // Three channels of four samples each; only the first two channels are cleaned.
    juce::AudioBuffer<float> b (3, 4);
    const float lignes[3][4] = {
        { std::numeric_limits<float>::quiet_NaN(), -echantillonMaximum, 1e-40f, 16.5f },
        { -std::numeric_limits<float>::infinity(), 0.5f, -std::numeric_limits<float>::max(), 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.0f, 0.0f },
    };
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i)
            b.setSample (c, i, lignes[c][i]);
    // Four samples go: NaN and 16.5 in channel 0, minus infinity and the lowest float in channel
    // 1. The denormal 1e-40 and -echantillonMaximum stay; each discarded sample becomes 0.
    EXPECT_EQ (ecarterEchantillons (b), 4);
    const float attendu[2][4] = { { 0.0f, -echantillonMaximum, 1e-40f, 0.0f }, { 0.0f, 0.5f, 0.0f, 0.0f } };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (b.getSample (c, i), attendu[c][i]) << c << " " << i;
    // Channel 2 is left untouched, NaN and 1e30 included.
    EXPECT_TRUE (std::isnan (b.getSample (2, 0)));
    EXPECT_EQ (b.getSample (2, 1), 1e30f);
}
