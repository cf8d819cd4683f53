// druvina-host analyse: Auto on a sound file, from the command line.
#include "LancerHote.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Puts the analyse subcommand in front of the arguments and runs the host through lancerHote; the
// array is taken by value, so the caller's copy is left as it was.
SortieHote analyser (juce::StringArray arguments)
{
    arguments.insert (0, "analyse");
    return lancerHote (arguments);
}

juce::String fixture (const char* nom)
{
    return juce::File (DRUVINA_FIXTURES).getChildFile (juce::String (nom) + ".wav").getFullPathName();
}
} // namespace

TEST (OutilAnalyse, JsonDUnEnregistrement)
{
    const auto s = analyser ({ fixture ("batterie"), "--json" });
    ASSERT_EQ (s.code, 0) << s.texte;
    const auto v = juce::JSON::parse (s.texte);
    ASSERT_TRUE (v.isObject()) << s.texte;
    EXPECT_EQ ((int) v["classeSon"], 2);
    EXPECT_EQ ((int) v["categorie"], 11);
    EXPECT_EQ ((int) v["classe"], 2);
    EXPECT_TRUE ((bool) v["reconnuAuSon"]);
    const auto resume = v["resume"].toString();
    EXPECT_TRUE (resume.startsWith ("Batterie (reconnu au son) : Attack +15 %")) << resume;
    EXPECT_EQ (v["erreur"].toString(), "");
    // The three band shares of the fingerprint must add up to one, within 1e-9.
    const double parts = (double) v["empreinte"]["partGrave"] + (double) v["empreinte"]["partMedium"] + (double) v["empreinte"]["partAigu"];
    EXPECT_NEAR (parts, 1.0, 1e-9);
    ASSERT_EQ (v["reglages"].size(), 7);
    EXPECT_EQ (v["reglages"][0]["parametre"].toString(), "attaque");
    EXPECT_EQ ((double) v["reglages"][0]["valeur"], 15.0);
    EXPECT_EQ (v["reglages"][6]["parametre"].toString(), "clip");
    // Clip and the summary must agree: the value is 1.0 exactly when the summary mentions Clip en
    // service.
    EXPECT_EQ ((double) v["reglages"][6]["valeur"] == 1.0, resume.contains ("Clip en service"));

    // The track name; and the whole file instead of the capture.
    const auto nom = juce::JSON::parse (analyser ({ fixture ("batterie"), "--piste", "Snare Top", "--json", "--whole" }).texte);
    // With a track name and the whole file, classe changes to 1 and the result is no longer marked
    // as recognised from the sound.
    EXPECT_EQ ((int) nom["classe"], 1);
    EXPECT_FALSE ((bool) nom["reconnuAuSon"]);
}

TEST (OutilAnalyse, ErreursEtCodes)
{
    // createTempFile only picks an unused name. createDirectory turns it into the working
    // directory, which deleteRecursively removes at the end.
    const auto dossier = juce::File::createTempFile ("druvina-analyse");
    ASSERT_TRUE (dossier.createDirectory());

    // One second of sound: Auto needs two.
    const auto court = dossier.getChildFile ("court.wav");
    {
        // 48000 samples at 48 kHz is one second of mono sine at amplitude 0.5. That is half of the
        // two seconds Auto needs.
        juce::AudioBuffer<float> b (1, 48000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain (
            wav.createWriterFor (court.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (ecrivain, nullptr);
        ecrivain->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }
    const auto texte = dossier.getChildFile ("texte.wav");
    // The file has a .wav name but text inside, so it reaches the unreadable-file error rather
    // than the missing-file one.
    texte.replaceWithText ("pas du son");

    const struct
    {
        juce::StringArray arguments;
        int code;
        const char* dans;
    } cas[] = {
        { { court.getFullPathName(), "--json" }, 5, "je n'ai rien entendu" },
        { { dossier.getChildFile ("absent.wav").getFullPathName() }, 3, "no file" },
        { { texte.getFullPathName() }, 3, "not a readable" },
        { { fixture ("kick"), "--vite" }, 2, "unknown option" },
        { { fixture ("kick"), "--piste" }, 2, "--piste needs" },
        { {}, 2, "missing FILE" },
    };
    for (const auto& c : cas)
    {
        const auto s = analyser (c.arguments);
        EXPECT_EQ (s.code, c.code) << c.arguments.joinIntoString (" ") << "\n" << s.texte;
        EXPECT_TRUE (s.texte.contains (c.dans)) << c.arguments.joinIntoString (" ") << "\n" << s.texte;
    }
    dossier.deleteRecursively();
}

namespace
{
// A fixture as 32-bit float, with one sample of channel 0 replaced by v.
juce::File fixtureAvec (const juce::File& dossier, const char* nom, float v)
{
    juce::WavAudioFormat wav;
    // The reader is made with deleteStreamWhenDone set, so it owns the input stream. Any failure
    // returns an empty File, which the caller's existsAsFile check catches.
    std::unique_ptr<juce::AudioFormatReader> lecteur (wav.createReaderFor (juce::File (fixture (nom)).createInputStream().release(), true));
    if (lecteur == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
    lecteur->read (&b, 0, b.getNumSamples(), 0, true, true);
    // Overwrites sample 20000 of channel 0, so the fixture must be longer than 20000 samples.
    b.setSample (0, 20000, v);
    // The bad value is part of the file name, so each value gets its own file in the directory.
    const auto f = dossier.getChildFile (juce::String (nom) + "-" + juce::String (v) + ".wav");
    std::unique_ptr<juce::AudioFormatWriter> ecrivain (
        wav.createWriterFor (f.createOutputStream().release(), lecteur->sampleRate, (unsigned int) b.getNumChannels(), 32, {}, 0));
    if (ecrivain == nullptr || ! ecrivain->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()))
        return {};
    return f;
}
} // namespace

// One bad sample in 20,000 from upstream: the class, the fingerprint and Clip of
// the clean file, exit 0, and the output says what was left out.
TEST (OutilAnalyse, EchantillonsNonFinisOuAbsurdes)
{
    const auto dossier = juce::File::createTempFile ("druvina-analyse");
    ASSERT_TRUE (dossier.createDirectory());
    // The suffix the summary of a file with one left-out sample gains over the clean file's
    // summary; it is compared exactly below.
    const auto un = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 1 \xc3\xa9"
                                                          "chantillon invalide \xc3\xa9"
                                                          "cart\xc3\xa9"));

    for (const char* nom : { "batterie", "voix" })
    {
        // Reference analyses of the clean fixture, once for the capture and once with --whole.
        // Each altered copy is held against the one of its own mode.
        const auto propre = juce::JSON::parse (analyser ({ fixture (nom), "--json" }).texte);
        const auto propreEntier = juce::JSON::parse (analyser ({ fixture (nom), "--json", "--whole" }).texte);
        ASSERT_TRUE (propre.isObject() && propreEntier.isObject()) << nom;
        EXPECT_EQ ((int) propre["ecartes"], 0);
        // The loop needs Clip, the voice does not: an infinite sample must not switch it on.
        EXPECT_EQ ((double) propre["reglages"][6]["valeur"], juce::String (nom) == "batterie" ? 1.0 : 0.0);
        // Five bad values: NaN, both infinities and two huge finite ones. The text output's rule,
        // not finite or beyond +/-16, makes the largest float and 1e30 count as left out too.
        for (const float v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(), 1e30f })
        {
            const auto f = fixtureAvec (dossier, nom, v);
            ASSERT_TRUE (f.existsAsFile()) << nom << " " << v;
            // The whole file goes the same way as the capture: once is enough to show it.
            for (const juce::StringArray& options : { juce::StringArray(), juce::StringArray ({ "--whole" }) })
            {
                // --whole runs only with NaN. Each bad file is analysed once as a capture, and the
                // NaN file also as a whole.
                if (options.contains ("--whole") && ! std::isnan (v))
                    continue;
                auto arguments = options;
                arguments.insert (0, f.getFullPathName());
                arguments.add ("--json");
                const auto s = analyser (arguments);
                const auto trace = juce::String (nom) + " " + juce::String (v) + " " + options.joinIntoString (" ");
                // options is empty for the capture, so the capture reference is chosen; otherwise
                // the whole-file one.
                const auto& reference = options.isEmpty() ? propre : propreEntier;
                ASSERT_EQ (s.code, 0) << trace << "\n" << s.texte;
                const auto j = juce::JSON::parse (s.texte);
                ASSERT_TRUE (j.isObject()) << trace << "\n" << s.texte;
                // Exactly one sample is left out. Apart from that, the result must match the clean
                // file: same class, finite fingerprint, same Clip, and the summary plus the
                // suffix.
                EXPECT_EQ ((int) j["ecartes"], 1) << trace;
                EXPECT_EQ ((int) j["classeSon"], (int) reference["classeSon"]) << trace;
                for (const char* partie : { "partGrave", "partMedium", "partAigu", "tenue", "montee", "synchro" })
                {
                    // A NaN would come out as null, an infinity as a word: neither is a double here.
                    EXPECT_TRUE (j["empreinte"][partie].isDouble() || j["empreinte"][partie].isInt()) << trace << " " << partie;
                    EXPECT_TRUE (std::isfinite ((double) j["empreinte"][partie])) << trace << " " << partie;
                }
                // Index 6 of reglages is clip, as the first test checks by name.
                EXPECT_EQ ((double) j["reglages"][6]["valeur"], (double) reference["reglages"][6]["valeur"]) << trace; // clip
                EXPECT_EQ (j["resume"].toString(), reference["resume"].toString() + un) << trace;
            }
        }
        // The text output says it too.
        const auto s = analyser ({ fixtureAvec (dossier, nom, std::numeric_limits<float>::infinity()).getFullPathName() });
        EXPECT_EQ (s.code, 0);
        // The text form must give the count and the rule, matched exactly, spacing included.
        EXPECT_TRUE (s.texte.contains ("left out    1 sample (not finite or beyond +/-16)")) << s.texte;
        EXPECT_TRUE (s.texte.contains ("summary     " + propre["resume"].toString() + un)) << s.texte;
    }
    dossier.deleteRecursively();
}
