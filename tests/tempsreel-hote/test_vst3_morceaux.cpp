// The VST3 module's audio thread allocates nothing, also when a host sends a block
// longer than it prepared the plug-in for and the wrapper processes it in pieces.
// The C allocator is replaced in this executable (and exported to the module loaded
// with dlopen); an allocation on the thread that calls process() is counted while
// the call runs.
#include "Hote.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <cerrno>

using namespace druvina::hote;
using namespace Steinberg;

// The overrides below call glibc's own entry points directly, so a replaced malloc never calls
// itself.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}

namespace
{
// Both are thread-local, so only the thread that sets surveille counts, and allocations on the
// module's other threads leave its counter alone. They are plain values, so counting allocates
// nothing.
thread_local bool surveille = false;
thread_local int allocations = 0;

void compter() noexcept
{
    if (surveille)
        ++allocations;
}

// Resets the counter, watches the calling thread only while f runs, and returns how many
// allocation calls f made. For example, a process() that calls malloc twice returns 2. Frees are
// not overridden here, so only allocations are seen.
template <typename Fonction>
int allocationsPendant (Fonction&& f)
{
    allocations = 0;
    surveille = true;
    f();
    surveille = false;
    return allocations;
}
} // namespace

extern "C"
{
    // Each override counts first, then hands the request to glibc unchanged.
    void* malloc (size_t n) noexcept
    {
        compter();
        return __libc_malloc (n);
    }

    void* calloc (size_t n, size_t taille) noexcept
    {
        compter();
        return __libc_calloc (n, taille);
    }

    void* realloc (void* p, size_t n) noexcept
    {
        compter();
        return __libc_realloc (p, n);
    }

    void* memalign (size_t alignement, size_t n) noexcept
    {
        compter();
        return __libc_memalign (alignement, n);
    }

    // Passed on to the same memalign entry point as memalign itself.
    void* aligned_alloc (size_t alignement, size_t n) noexcept
    {
        compter();
        return __libc_memalign (alignement, n);
    }

    int posix_memalign (void** resultat, size_t alignement, size_t n) noexcept
    {
        compter();
        *resultat = __libc_memalign (alignement, n);
        // 0 on success and ENOMEM when glibc returns null, as posix_memalign reports errors
        // through its result rather than errno.
        return *resultat != nullptr ? 0 : ENOMEM;
    }
}

TEST (Vst3TempsReel, UnBlocPlusLongQueLAnnonceNAllouePas)
{
    juce::String erreur;
    auto instance = chargerBundle (juce::File (DRUVINA_VST3), 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;

    // Takes the module's raw IComponent through the hosted instance's VST3 extensions, so the test
    // calls the VST3 interfaces directly and picks the block sizes itself.
    struct Visiteur : juce::ExtensionsVisitor
    {
        Vst::IComponent* composant = nullptr;
        void visitVST3Client (const VST3Client& client) override { composant = client.getIComponentPtr(); }
    } visiteur;
    instance->getExtensions (visiteur);
    ASSERT_NE (visiteur.composant, nullptr);
    Vst::IAudioProcessor* processeur = nullptr;
    // The reference taken by queryInterface is given back by release at the end.
    visiteur.composant->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processeur));
    ASSERT_NE (processeur, nullptr);

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    ASSERT_EQ (processeur->setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue);
    visiteur.composant->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    visiteur.composant->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    // The counter sees what the module allocates: preparing for a larger block does.
    Vst::ProcessSetup reglage { Vst::kRealtime, Vst::kSample32, 4096, 48000.0 };
    EXPECT_GT (allocationsPendant ([&] { processeur->setupProcessing (reglage); }), 0);
    reglage.maxSamplesPerBlock = 512;
    // The announced maximum drops back to 512 after the 4096 setup, so each 32768-sample block
    // below is 64 times what the module was prepared for.
    ASSERT_EQ (processeur->setupProcessing (reglage), kResultOk);
    visiteur.composant->setActive (true);
    processeur->setProcessing (true);

    constexpr int longueur = 32768;
    std::vector<float> canaux[4];
    float* entrees[2];
    float* sorties[2];
    for (int c = 0; c < 4; ++c)
    {
        canaux[c].assign (longueur, 0.0f);
        // Each channel gets a 30-sample burst at 0.8 every 4000 samples, over low noise within
        // ±0.06.
        for (int i = 0; i < longueur; ++i)
            canaux[c][(size_t) i] = (i % 4000) < 30 ? 0.8f : 0.01f * (float) ((i * 7919) % 13 - 6);
        (c < 2 ? entrees[c] : sorties[c - 2]) = canaux[c].data();
    }
    Vst::AudioBusBuffers busEntree {}, busSortie {};
    busEntree.numChannels = busSortie.numChannels = 2;
    busEntree.channelBuffers32 = entrees;
    busSortie.channelBuffers32 = sorties;
    Vst::ProcessData donnees {};
    donnees.processMode = Vst::kRealtime;
    donnees.symbolicSampleSize = Vst::kSample32;
    donnees.numInputs = donnees.numOutputs = 1;
    donnees.inputs = &busEntree;
    donnees.outputs = &busSortie;

    // Long and normal blocks alternate, so nothing may be allocated on the first long block, nor
    // when the next one returns to 512.
    for (const int taille : { 512, 32768, 512, 32768 })
    {
        SCOPED_TRACE (taille);
        donnees.numSamples = taille;
        tresult resultat = kResultFalse;
        // The result is stored inside the watched call and checked afterwards, so only process()
        // itself is counted.
        EXPECT_EQ (allocationsPendant ([&] { resultat = processeur->process (donnees); }), 0);
        EXPECT_EQ (resultat, kResultOk);
    }

    // Processing stops and the component is deactivated before release, in the reverse order of
    // the setup.
    processeur->setProcessing (false);
    visiteur.composant->setActive (false);
    processeur->release();
}
