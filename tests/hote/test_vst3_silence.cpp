// The VST3 bundle's silence flags, through the plug-in's own entry points as a
// host calls them (JUCE's hosting neither sets nor reads them): an output of
// zeros is marked silent, an input the host marks silent is taken as silence
// whatever its buffers hold.
#include "Hote.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Steinberg;

namespace
{
// The bundle's module, its processor, prepared for stereo at 48 kHz in blocks of 512.
struct Brut
{
    static constexpr int taille = 512;
    void* module = nullptr;
    IPtr<Vst::IComponent> composant;
    IPtr<Vst::IAudioProcessor> processeur;

    Brut()
    {
        const auto so = juce::File (DRUVINA_VST3).getChildFile ("Contents/x86_64-linux/Druvina.so");
        module = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;
        using Entree = bool (*) (void*);
        using Fabrique = IPluginFactory* (*) ();
        if (auto entree = (Entree) dlsym (module, "ModuleEntry"))
            entree (module);
        auto fabriquer = (Fabrique) dlsym (module, "GetPluginFactory");
        if (fabriquer == nullptr)
            return;
        IPtr<IPluginFactory> fabrique (fabriquer(), false);
        for (int32 i = 0; i < fabrique->countClasses(); ++i)
        {
            PClassInfo info;
            fabrique->getClassInfo (i, &info);
            if (std::strcmp (info.category, kVstAudioEffectClass) != 0)
                continue;
            Vst::IComponent* c = nullptr;
            if (fabrique->createInstance (info.cid, Vst::IComponent::iid, (void**) &c) == kResultOk && c != nullptr)
                composant = IPtr<Vst::IComponent> (c, false);
        }
        if (composant == nullptr || composant->initialize (nullptr) != kResultOk)
            return;
        Vst::IAudioProcessor* p = nullptr;
        composant->queryInterface (Vst::IAudioProcessor::iid, (void**) &p);
        processeur = IPtr<Vst::IAudioProcessor> (p, false);
        if (processeur == nullptr)
            return;
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        processeur->setBusArrangements (&stereo, 1, &stereo, 1);
        composant->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        composant->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup reglage { Vst::kRealtime, Vst::kSample32, taille, 48000.0 };
        processeur->setupProcessing (reglage);
        composant->setActive (true);
        processeur->setProcessing (true);
    }

    ~Brut()
    {
        if (processeur != nullptr)
            processeur->setProcessing (false);
        if (composant != nullptr)
        {
            composant->setActive (false);
            composant->terminate();
        }
        processeur = nullptr;
        composant = nullptr;
        // The module stays loaded: JUCE's statics outlive the instance.
    }

    // One block: x in (both channels), the output into y; returns the output's flags.
    uint64 traiter (const std::vector<float>& x, std::vector<float>& y, uint64 drapeauxEntree)
    {
        std::vector<float> g = x, d = x;
        y.assign (2 * taille, -1.0f);
        float* entrees[2] = { g.data(), d.data() };
        float* sorties[2] = { y.data(), y.data() + taille };
        Vst::AudioBusBuffers entree {}, sortie {};
        entree.numChannels = sortie.numChannels = 2;
        entree.channelBuffers32 = entrees;
        sortie.channelBuffers32 = sorties;
        entree.silenceFlags = drapeauxEntree;
        sortie.silenceFlags = 0xff; // the plug-in writes its own
        Vst::ProcessData donnees {};
        donnees.processMode = Vst::kRealtime;
        donnees.symbolicSampleSize = Vst::kSample32;
        donnees.numSamples = taille;
        donnees.numInputs = donnees.numOutputs = 1;
        donnees.inputs = &entree;
        donnees.outputs = &sortie;
        EXPECT_EQ (processeur->process (donnees), kResultOk);
        return sortie.silenceFlags;
    }
};

bool toutNul (const std::vector<float>& y)
{
    return std::all_of (y.begin(), y.end(), [] (float v) { return v == 0.0f; });
}
} // namespace

TEST (Vst3Silence, SortieNulleMarqueeEtEntreeMarqueePriseCommeSilence)
{
    Brut b;
    ASSERT_NE (b.processeur, nullptr);
    const auto materiel = druvina::hote::boucleBatterie (48000.0, 1.0);
    std::vector<float> x (Brut::taille), y;

    // Sound: not marked; the output is sound.
    for (int k = 0; k < 20; ++k)
    {
        for (int i = 0; i < Brut::taille; ++i)
            x[(size_t) i] = materiel.getSample (0, k * Brut::taille + i);
        EXPECT_EQ (b.traiter (x, y, 0), 0u) << k;
        EXPECT_FALSE (toutNul (y)) << k;
    }

    // Silence: once the delay has given back the last sound, every block is marked.
    std::fill (x.begin(), x.end(), 0.0f);
    uint64 drapeaux = b.traiter (x, y, 0);
    EXPECT_EQ (drapeaux, 0u); // the look-ahead's last sound
    for (int k = 0; k < 10; ++k)
    {
        drapeaux = b.traiter (x, y, 0);
        EXPECT_EQ (drapeaux, 3u) << k;
        EXPECT_TRUE (toutNul (y)) << k;
    }

    // An input marked silent whose buffers hold anything is silence.
    std::fill (x.begin(), x.end(), 0.5f);
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ (b.traiter (x, y, 3), 3u) << k;
        EXPECT_TRUE (toutNul (y)) << k;
    }
    // One channel marked alone is not the bus's silence: its buffers are read.
    b.traiter (x, y, 1);
    EXPECT_EQ (b.traiter (x, y, 1), 0u);
    EXPECT_FALSE (toutNul (y));
}
