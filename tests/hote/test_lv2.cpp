// The LV2 bundle as Debian's LV2 tools see it, and its renders against the VST3
// bundle's on recorded material.
#include "Hote.h"
#include "LancerHote.h"

#include <gtest/gtest.h>

using namespace druvina::hote;

namespace
{
const juce::File bundleLv2 { DRUVINA_LV2 };
const juce::File bundleVst3 { DRUVINA_VST3 };

// An lilv tool that sees the built bundle only: LV2_PATH is its folder, so an
// installed copy with the same URI does not stand in for it.
SortieHote lancerOutilLv2 (juce::StringArray arguments)
{
    arguments.insert (0, "LV2_PATH=" + bundleLv2.getParentDirectory().getFullPathName());
    arguments.insert (0, "env");
    return lancerProgramme (arguments);
}

juce::File fixture (const char* nom) { return juce::File (DRUVINA_FIXTURES).getChildFile (juce::String (nom) + ".wav"); }

struct Dossier
{
    Dossier() { dossier.createDirectory(); }
    ~Dossier() { dossier.deleteRecursively(); }
    juce::File dossier = juce::File::createTempFile ("druvina-lv2");
};
} // namespace

TEST (OutilsLv2, Lv2infoMontrePortDeLatenceEtInterface)
{
    const auto s = lancerOutilLv2 ({ "lv2info", DRUVINA_LV2URI });
    ASSERT_EQ (s.code, 0) << s.texte;
    const auto& t = s.texte;
    EXPECT_TRUE (t.contains ("Name:              Druvina")) << t;
    EXPECT_TRUE (t.contains ("Author:            Bremoni")) << t;
    EXPECT_TRUE (t.contains ("http://lv2plug.in/ns/ext/state#interface")) << t;

    // The UI: an X11 window from the same library.
    EXPECT_TRUE (t.contains (DRUVINA_LV2URI ":UI")) << t;
    EXPECT_TRUE (t.contains ("http://lv2plug.in/ns/extensions/ui#X11UI")) << t;

    // The latency: an output control port the host reads after each run.
    EXPECT_TRUE (t.contains ("Has latency:       yes")) << t;
    juce::String port;
    for (const auto& bloc : juce::StringArray::fromTokens (t.replace ("\tPort ", "\x01"), "\x01", ""))
        if (bloc.contains ("Symbol:      latency"))
            port = bloc;
    EXPECT_TRUE (port.contains ("http://lv2plug.in/ns/lv2core#OutputPort")) << t;
    EXPECT_TRUE (port.contains ("http://lv2plug.in/ns/lv2core#ControlPort")) << t;
    EXPECT_TRUE (port.contains ("http://lv2plug.in/ns/lv2core#reportsLatency")) << t;
}

// lv2apply with no control given runs the plug-in at its ports' defaults, which
// leave the sound as it is, delayed by the latency the plug-in reports; lv2apply
// does not compensate it.
// It offers the plug-in no host feature and connects neither atom port. Its output
// has the input file's sample format, so the input is given as 32-bit float: a
// 16-bit file would come back requantised.
TEST (OutilsLv2, Lv2applyRendLEntreeRetardeeDeLaLatence)
{
    Dossier d;
    const auto flottant = d.dossier.getChildFile ("entree.wav");
    const auto sortie = d.dossier.getChildFile ("sortie.wav");
    for (const char* nom : { "batterie", "voix" })
    {
        juce::AudioBuffer<float> entree, rendu;
        double fe = 0.0, fs = 0.0;
        juce::String erreur;
        ASSERT_TRUE (lireWav (fixture (nom), entree, fe, erreur)) << erreur;
        ASSERT_TRUE (ecrireWav (flottant, entree, fe, erreur)) << erreur;

        const auto s = lancerOutilLv2 ({ "lv2apply", "-i", flottant.getFullPathName(), "-o", sortie.getFullPathName(), DRUVINA_LV2URI });
        ASSERT_EQ (s.code, 0) << s.texte;
        ASSERT_TRUE (lireWav (sortie, rendu, fs, erreur)) << erreur;
        ASSERT_EQ (fs, fe);
        ASSERT_EQ (rendu.getNumSamples(), entree.getNumSamples());

        // The latency the plug-in reports at this rate, read through JUCE's LV2 hosting.
        auto instance = chargerBundle (bundleLv2, fe, 512, erreur);
        ASSERT_NE (instance, nullptr) << erreur;
        ASSERT_TRUE (preparer (*instance, fe, 512, 2));
        const int latence = instance->getLatencySamples();
        ASSERT_EQ (latence, 72);

        // A mono file goes through both inputs; every output channel is the delayed input.
        for (int c = 0; c < rendu.getNumChannels(); ++c)
        {
            const int ce = juce::jmin (c, entree.getNumChannels() - 1);
            for (int i = 0; i < latence; ++i)
                ASSERT_EQ (rendu.getSample (c, i), 0.0f) << nom << " channel " << c << " at " << i;
            for (int i = latence; i < rendu.getNumSamples(); ++i)
                ASSERT_EQ (rendu.getSample (c, i), entree.getSample (ce, i - latence)) << nom << " channel " << c << " at " << i;
        }
    }
}

// The shaped sound through LV2 is the VST3 build's: the same file and settings
// rendered by druvina-host through each format agree sample by sample.
TEST (OutilsLv2, RendusLv2EtVst3Concordent)
{
    Dossier d;
    struct Cas
    {
        const char* fixture;
        juce::StringArray reglages;
    };
    const Cas cas[] = {
        { "batterie", { "--set", "attaque=60", "--set", "sustain=-40" } },
        { "kick", { "--set", "attaque=-80", "--set", "vitesse=90", "--set", "focus=Low" } },
        { "voix", { "--set", "sustain=70", "--set", "sortie=6", "--set", "mix=50", "--set", "clip=1" } },
        { "caisse", { "--set", "attaque=100", "--set", "focus=High", "--block", "64" } },
    };

    for (const auto& c : cas)
    {
        // Stereo from the mono recordings (the LV2 ports are two channels): the right
        // side is the left one quieter and a little later, so the sides differ.
        juce::AudioBuffer<float> source;
        double frequenceSource = 0.0;
        juce::String erreurSource;
        ASSERT_TRUE (lireWav (fixture (c.fixture), source, frequenceSource, erreurSource)) << erreurSource;
        if (source.getNumChannels() == 1)
        {
            source.setSize (2, source.getNumSamples(), true, true);
            source.clear (1, 0, source.getNumSamples());
            source.addFrom (1, 37, source, 0, 0, source.getNumSamples() - 37, 0.6f);
        }
        const auto entree = d.dossier.getChildFile ("entree.wav");
        ASSERT_TRUE (ecrireWav (entree, source, frequenceSource, erreurSource)) << erreurSource;

        juce::AudioBuffer<float> rendus[2];
        const juce::File bundles[] = { bundleVst3, bundleLv2 };
        for (int f = 0; f < 2; ++f)
        {
            const auto sortie = d.dossier.getChildFile ("rendu" + juce::String (f) + ".wav");
            juce::StringArray arguments { "--bundle", bundles[f].getFullPathName(), "render", entree.getFullPathName(),
                                          sortie.getFullPathName() };
            arguments.addArray (c.reglages);
            const auto s = lancerHote (arguments);
            ASSERT_EQ (s.code, 0) << s.texte;
            double frequence = 0.0;
            juce::String erreur;
            ASSERT_TRUE (lireWav (sortie, rendus[f], frequence, erreur)) << erreur;
        }

        ASSERT_EQ (rendus[0].getNumChannels(), rendus[1].getNumChannels()) << c.fixture;
        ASSERT_EQ (rendus[0].getNumSamples(), rendus[1].getNumSamples()) << c.fixture;
        double ecartMax = 0.0, crete = 0.0;
        for (int ch = 0; ch < rendus[0].getNumChannels(); ++ch)
            for (int i = 0; i < rendus[0].getNumSamples(); ++i)
            {
                ecartMax = std::max (ecartMax, (double) std::abs (rendus[0].getSample (ch, i) - rendus[1].getSample (ch, i)));
                crete = std::max (crete, (double) std::abs (rendus[0].getSample (ch, i)));
            }
        EXPECT_LE (ecartMax, 1e-6) << c.fixture << " " << c.reglages.joinIntoString (" ");
        EXPECT_GT (crete, 0.01) << c.fixture; // the renders hold sound, not two silences
    }
}
