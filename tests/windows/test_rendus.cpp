// The Windows build renders the recorded fixtures as the Linux build does: the
// references are the Linux druvina-host's renders of the cases in rendus.txt
// (made by rendus-linux.sh before this runs). The two builds differ in their
// compiler's floating-point choices and their maths libraries, not in the DSP.
#include "Hote.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace druvina::hote;

namespace
{
constexpr float ecartMaxAdmis = 1.0e-5f;
constexpr int tailleBloc = 512; // druvina-host render's default

struct Cas
{
    juce::String fichier;
    juce::StringArray reglages;
};

std::vector<Cas> lireCas()
{
    std::vector<Cas> cas;
    juce::StringArray lignes;
    lignes.addLines (juce::File (DRUVINA_RENDUS_CAS).loadFileAsString());
    for (const auto& ligne : lignes)
    {
        if (ligne.trim().isEmpty() || ligne.startsWithChar ('#'))
            continue;
        auto mots = juce::StringArray::fromTokens (ligne, " ", {});
        mots.removeEmptyStrings();
        cas.push_back ({ mots[0], juce::StringArray (mots.begin() + 1, mots.size() - 1) });
    }
    return cas;
}
} // namespace

TEST (RendusWindows, CommeLeRenduLinux)
{
    const auto cas = lireCas();
    ASSERT_GE (cas.size(), 3u);
    const juce::File references { DRUVINA_RENDUS_LINUX };

    for (size_t n = 0; n < cas.size(); ++n)
    {
        const auto& c = cas[n];
        const auto nom = c.fichier + " " + c.reglages.joinIntoString (" ");
        juce::String erreur;
        juce::AudioBuffer<float> audio, attendu;
        double frequence = 0.0, frequenceAttendue = 0.0;
        ASSERT_TRUE (lireWav (juce::File (DRUVINA_FIXTURES).getChildFile (c.fichier), audio, frequence, erreur)) << erreur;
        ASSERT_TRUE (lireWav (references.getChildFile ("rendu-" + juce::String (n + 1) + ".wav"), attendu, frequenceAttendue, erreur))
            << erreur;

        auto instance = chargerBundle (juce::File (DRUVINA_VST3), frequence, tailleBloc, erreur);
        ASSERT_NE (instance, nullptr) << erreur;
        for (const auto& r : c.reglages)
            ASSERT_TRUE (reglerParametre (*instance, r.upToFirstOccurrenceOf ("=", false, false),
                                          r.fromFirstOccurrenceOf ("=", false, false), erreur))
                << erreur;
        ASSERT_TRUE (preparer (*instance, frequence, tailleBloc, audio.getNumChannels()));
        rendre (*instance, audio, tailleBloc, false);
        instance->releaseResources();

        ASSERT_EQ (audio.getNumChannels(), attendu.getNumChannels()) << nom;
        ASSERT_EQ (audio.getNumSamples(), attendu.getNumSamples()) << nom;
        EXPECT_EQ (frequence, frequenceAttendue) << nom;

        float ecart = 0.0f;
        int ecartes = 0;
        for (int canal = 0; canal < audio.getNumChannels(); ++canal)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const float d = std::abs (audio.getSample (canal, i) - attendu.getSample (canal, i));
                ecart = juce::jmax (ecart, d);
                ecartes += d > 0.0f ? 1 : 0;
            }
        const auto niveau = mesurer (audio);
        std::cout << nom << ": max |windows - linux| " << ecart << ", " << ecartes << " of "
                  << audio.getNumChannels() * audio.getNumSamples() << " samples differ, output peak " << niveau.creteDb << " dBFS"
                  << std::endl;
        EXPECT_LE (ecart, ecartMaxAdmis) << nom;
        // A silent render would agree trivially.
        EXPECT_GT (niveau.creteDb, -40.0f) << nom;
    }
}
