// druvina-host analyse: Auto on a sound file, from the command line.
#include "LancerHote.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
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
    const double parts = (double) v["empreinte"]["partGrave"] + (double) v["empreinte"]["partMedium"]
                       + (double) v["empreinte"]["partAigu"];
    EXPECT_NEAR (parts, 1.0, 1e-9);
    ASSERT_EQ (v["reglages"].size(), 7);
    EXPECT_EQ (v["reglages"][0]["parametre"].toString(), "attaque");
    EXPECT_EQ ((double) v["reglages"][0]["valeur"], 15.0);
    EXPECT_EQ (v["reglages"][6]["parametre"].toString(), "clip");
    EXPECT_EQ ((double) v["reglages"][6]["valeur"] == 1.0, resume.contains ("Clip en service"));

    // The track name; and the whole file instead of the capture.
    const auto nom = juce::JSON::parse (analyser ({ fixture ("batterie"), "--piste", "Snare Top", "--json", "--whole" }).texte);
    EXPECT_EQ ((int) nom["classe"], 1);
    EXPECT_FALSE ((bool) nom["reconnuAuSon"]);
}

TEST (OutilAnalyse, ErreursEtCodes)
{
    const auto dossier = juce::File::createTempFile ("druvina-analyse");
    ASSERT_TRUE (dossier.createDirectory());

    // One second of sound: Auto needs two.
    const auto court = dossier.getChildFile ("court.wav");
    {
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
    texte.replaceWithText ("pas du son");

    const struct { juce::StringArray arguments; int code; const char* dans; } cas[] = {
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
