// The VST3 module against hosts that break the format's rules: blocks longer than
// the maximum they announced, counts and arrays that do not match, absurd setups,
// state streams that never end or lie about what they read or stored. Through
// JUCE's hosting where it can say it (a block longer than prepared), through the
// module's own interfaces where it cannot.
#include "Hote.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <climits>
#include <cmath>
#include <cstring>

using namespace druvina::hote;
using namespace Steinberg;

namespace
{
const juce::File bundle { DRUVINA_VST3 };
constexpr double frequence = 48000.0;

std::unique_ptr<juce::AudioPluginInstance> charger()
{
    juce::String erreur;
    auto instance = chargerBundle (bundle, frequence, 512, erreur);
    EXPECT_NE (instance, nullptr) << erreur;
    return instance;
}

// Noise with hits: the engine's envelopes have something to do in every piece.
juce::AudioBuffer<float> signalEssai (int longueur)
{
    juce::AudioBuffer<float> audio (2, longueur);
    juce::Random aleatoire (7);
    for (int i = 0; i < longueur; ++i)
    {
        const float coup = (i % 6000) < 40 ? 0.9f : 0.0f;
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, coup + 0.05f * (aleatoire.nextFloat() - 0.5f));
    }
    return audio;
}

// The module's component and audio processor behind a JUCE-hosted instance.
struct Interfaces
{
    Vst::IComponent* composant = nullptr;
    Vst::IAudioProcessor* processeur = nullptr;

    explicit Interfaces (juce::AudioPluginInstance& instance)
    {
        struct Visiteur : juce::ExtensionsVisitor
        {
            Vst::IComponent* composant = nullptr;
            void visitVST3Client (const VST3Client& client) override { composant = client.getIComponentPtr(); }
        } visiteur;
        instance.getExtensions (visiteur);
        composant = visiteur.composant;
        if (composant != nullptr)
            composant->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processeur));
    }

    ~Interfaces()
    {
        if (processeur != nullptr)
            processeur->release();
    }

    // Stereo in and out, the given maximum block, active and processing.
    void preparer (int32 blocMax)
    {
        composant->setActive (false);
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        ASSERT_EQ (processeur->setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue);
        composant->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        composant->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        Vst::ProcessSetup reglage { Vst::kRealtime, Vst::kSample32, blocMax, frequence };
        ASSERT_EQ (processeur->setupProcessing (reglage), kResultOk);
        composant->setActive (true);
        processeur->setProcessing (true);
    }
};

// Host buffers with a guard band after each channel, filled with a value no
// processing writes: what is past numSamples must still hold it afterwards.
constexpr float temoin = 12345.0f;
constexpr int bandeGarde = 256;

struct TamponsHote
{
    int longueur;
    std::vector<std::vector<float>> entrees, sorties;
    std::vector<float*> pointeursEntree, pointeursSortie;
    Vst::AudioBusBuffers busEntree {}, busSortie {};
    Vst::ProcessData donnees {};

    TamponsHote (const juce::AudioBuffer<float>& signal, int canauxSortie = 2) : longueur (signal.getNumSamples())
    {
        for (int c = 0; c < 2; ++c)
        {
            entrees.emplace_back ((size_t) (longueur + bandeGarde), temoin);
            std::copy_n (signal.getReadPointer (c), longueur, entrees.back().begin());
        }
        for (int c = 0; c < canauxSortie; ++c)
            sorties.emplace_back ((size_t) (longueur + bandeGarde), temoin);
        for (auto& e : entrees)
            pointeursEntree.push_back (e.data());
        for (auto& s : sorties)
            pointeursSortie.push_back (s.data());

        busEntree.numChannels = 2;
        busEntree.channelBuffers32 = pointeursEntree.data();
        busSortie.numChannels = canauxSortie;
        busSortie.channelBuffers32 = pointeursSortie.data();
        donnees.processMode = Vst::kRealtime;
        donnees.symbolicSampleSize = Vst::kSample32;
        donnees.numSamples = longueur;
        donnees.numInputs = 1;
        donnees.numOutputs = 1;
        donnees.inputs = &busEntree;
        donnees.outputs = &busSortie;
    }

    bool gardesIntactes() const
    {
        for (const auto* canaux : { &entrees, &sorties })
            for (const auto& c : *canaux)
                if (std::any_of (c.begin() + longueur, c.end(), [] (float v) { return v != temoin; }))
                    return false;
        return true;
    }

    bool sortiesIntactes() const
    {
        for (const auto& c : sorties)
            if (std::any_of (c.begin(), c.end(), [] (float v) { return v != temoin; }))
                return false;
        return true;
    }

    bool sortiesFinies() const
    {
        for (const auto& c : sorties)
            if (std::any_of (c.begin(), c.begin() + longueur, [] (float v) { return ! std::isfinite (v); }))
                return false;
        return true;
    }
};

// A state stream as hosts get them wrong: endless, counting more than it read,
// announcing any size, storing nothing.
class FluxEssai : public IBStream, public ISizeableStream
{
public:
    juce::MemoryBlock contenu;
    bool sansFin = false;      // reads never end: 'x' forever
    int32 surcompte = 1;       // each read reports this many times what it copied
    int64 tailleAnnoncee = -1; // ISizeableStream's size; -1: no such interface
    enum class Ecriture
    {
        normale,
        refusee,
        rienEcrit
    } ecriture = Ecriture::normale;
    int64 octetsLus = 0;
    juce::MemoryOutputStream ecrit;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        if (tailleAnnoncee >= 0 && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // on the test's stack
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* tampon, int32 n, int32* lus) override
    {
        int32 copies = 0;
        if (sansFin)
        {
            std::memset (tampon, 'x', (size_t) n);
            copies = n;
        }
        else
        {
            copies = (int32) juce::jmin ((int64) n, (int64) contenu.getSize() - position);
            std::memcpy (tampon, static_cast<const char*> (contenu.getData()) + position, (size_t) copies);
            position += copies;
        }
        octetsLus += copies;
        if (lus != nullptr)
            *lus = copies * surcompte;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* tampon, int32 n, int32* ecrits) override
    {
        if (ecriture == Ecriture::refusee)
            return kResultFalse;
        if (ecriture == Ecriture::normale)
            ecrit.write (tampon, (size_t) n);
        if (ecrits != nullptr)
            *ecrits = ecriture == Ecriture::normale ? n : 0;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32, int64* resultat) override
    {
        position = pos;
        if (resultat != nullptr)
            *resultat = pos;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize (int64& taille) override
    {
        taille = tailleAnnoncee;
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    int64 position = 0;
};
} // namespace

// A host may send a block longer than the maximum it prepared the plug-in for (some
// do on offline renders). It is processed in pieces of the prepared size: the output
// is what blocks of that size give, bypassed or not, with the same latency.
TEST (Vst3HorsRegles, UnBlocPlusLongQueLAnnonceDonneLeMemeSon)
{
    struct Cas
    {
        int blocPrepare, blocHote;
        bool contourne;
    };
    for (const auto& cas : { Cas { 512, 32768, false }, Cas { 64, 65536, false }, Cas { 512, 32768, true } })
    {
        SCOPED_TRACE (juce::String (cas.blocHote) + " after " + juce::String (cas.blocPrepare) + (cas.contourne ? ", bypassed" : ""));
        auto reference = charger(), essai = charger();
        ASSERT_TRUE (reference && essai);
        ASSERT_TRUE (preparer (*reference, frequence, cas.blocPrepare, 2));
        ASSERT_TRUE (preparer (*essai, frequence, cas.blocPrepare, 2));

        const auto entree = signalEssai (cas.blocHote);
        auto attendu = entree, obtenu = entree;
        rendre (*reference, attendu, cas.blocPrepare, cas.contourne);
        rendre (*essai, obtenu, cas.blocHote, cas.contourne);

        EXPECT_EQ (essai->getLatencySamples(), reference->getLatencySamples());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < cas.blocHote; ++i)
                ASSERT_EQ (obtenu.getSample (c, i), attendu.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

// What no host may send gets an error and nothing is written; buffers that do not
// match the buses are survived; nothing is ever read or written past numSamples.
TEST (Vst3HorsRegles, DonneesDeProcessMalFormees)
{
    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    Interfaces vst (*instance);
    ASSERT_NE (vst.processeur, nullptr);
    vst.preparer (512);

    struct Cas
    {
        const char* nom;
        std::function<void (TamponsHote&)> abimer;
        tresult attendu; // kResultOk: processed; otherwise nothing may be written
        int canauxSortie = 2;
    };
    const Cas cas[] = {
        { "a well-formed block", [] (TamponsHote&) {}, kResultOk },
        { "negative sample count", [] (TamponsHote& t) { t.donnees.numSamples = -512; }, kInvalidArgument },
        { "sample count INT_MIN", [] (TamponsHote& t) { t.donnees.numSamples = INT_MIN; }, kInvalidArgument },
        { "one input bus announced, no array", [] (TamponsHote& t) { t.donnees.inputs = nullptr; }, kInvalidArgument },
        { "one output bus announced, no array", [] (TamponsHote& t) { t.donnees.outputs = nullptr; }, kInvalidArgument },
        { "negative bus count", [] (TamponsHote& t) { t.donnees.numInputs = -1; }, kInvalidArgument },
        { "negative channel count", [] (TamponsHote& t) { t.busSortie.numChannels = -2; }, kInvalidArgument },
        { "input channel array null", [] (TamponsHote& t) { t.busEntree.channelBuffers32 = nullptr; }, kResultOk },
        { "output channel array null", [] (TamponsHote& t) { t.busSortie.channelBuffers32 = nullptr; }, kResultOk },
        { "one input channel pointer null", [] (TamponsHote& t) { t.pointeursEntree[1] = nullptr; }, kResultOk },
        { "one output channel pointer null", [] (TamponsHote& t) { t.pointeursSortie[0] = nullptr; }, kResultOk },
        { "one input channel for a stereo bus", [] (TamponsHote& t) { t.busEntree.numChannels = 1; }, kResultOk },
        { "three output channels for a stereo bus", [] (TamponsHote& t) { t.busSortie.numChannels = 3; }, kResultOk, 3 },
        { "a second input bus the plug-in does not have", [] (TamponsHote& t) { t.donnees.numInputs = 2; }, kResultOk },
        { "no buses, 512 samples", [] (TamponsHote& t) { t.donnees.numInputs = t.donnees.numOutputs = 0; }, kResultOk },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        TamponsHote t (signalEssai (512), c.canauxSortie);
        Vst::AudioBusBuffers deuxBus[2] { t.busEntree, {} };
        c.abimer (t);
        if (t.donnees.numInputs == 2 && t.donnees.inputs != nullptr)
        {
            deuxBus[0] = t.busEntree;
            t.donnees.inputs = deuxBus;
        }

        EXPECT_EQ (vst.processeur->process (t.donnees), c.attendu);
        EXPECT_TRUE (t.gardesIntactes());
        if (c.attendu != kResultOk)
        {
            EXPECT_TRUE (t.sortiesIntactes());
        }
        else if (t.busSortie.channelBuffers32 != nullptr && t.pointeursSortie[0] != nullptr)
        {
            EXPECT_TRUE (t.sortiesFinies());
        }
    }

    // The instance still processes a well-formed block afterwards.
    TamponsHote t (signalEssai (512));
    EXPECT_EQ (vst.processeur->process (t.donnees), kResultOk);
    EXPECT_FALSE (t.sortiesIntactes());
}

// Arrangements with arrays missing or counts beyond the plug-in's buses are refused;
// a maximum block of INT_MAX is taken as the largest prepared size (no allocation of
// INT_MAX samples), and blocks beyond it are processed in pieces; no block or no
// usable rate is refused and the previous setup holds.
TEST (Vst3HorsRegles, ArrangementsEtReglagesAbsurdes)
{
    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    Interfaces vst (*instance);
    ASSERT_NE (vst.processeur, nullptr);
    vst.composant->setActive (false);

    Vst::SpeakerArrangement stereo[5] = { Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo,
                                          Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo };
    struct CasBus
    {
        const char* nom;
        Vst::SpeakerArrangement* entrees;
        int32 nbEntrees;
        Vst::SpeakerArrangement* sorties;
        int32 nbSorties;
        tresult attendu;
    };
    for (const auto& c : { CasBus { "no input array for one bus", nullptr, 1, stereo, 1, kInvalidArgument },
                           CasBus { "no output array for one bus", stereo, 1, nullptr, 1, kInvalidArgument },
                           CasBus { "no arrays for 1,000 buses", nullptr, 1000, nullptr, 1000, kInvalidArgument },
                           CasBus { "a negative count", stereo, -1, stereo, 1, kInvalidArgument },
                           CasBus { "five input buses for one", stereo, 5, stereo, 1, kResultFalse },
                           CasBus { "stereo in and out", stereo, 1, stereo, 1, kResultTrue } })
    {
        SCOPED_TRACE (c.nom);
        EXPECT_EQ (vst.processeur->setBusArrangements (c.entrees, c.nbEntrees, c.sorties, c.nbSorties), c.attendu);
    }

    struct CasReglage
    {
        const char* nom;
        int32 blocMax;
        double frequence;
        tresult attendu;
    };
    for (const auto& c :
         { CasReglage { "no block", 0, frequence, kInvalidArgument }, CasReglage { "a negative block", -512, frequence, kInvalidArgument },
           CasReglage { "a rate of 0", 512, 0.0, kInvalidArgument }, CasReglage { "a NaN rate", 512, std::nan (""), kInvalidArgument },
           CasReglage { "a block of INT_MAX", INT_MAX, frequence, kResultOk } })
    {
        SCOPED_TRACE (c.nom);
        Vst::ProcessSetup reglage { Vst::kRealtime, Vst::kSample32, c.blocMax, c.frequence };
        EXPECT_EQ (vst.processeur->setupProcessing (reglage), c.attendu);
    }

    // After INT_MAX, blocks of 40,000 (beyond the largest prepared size) through the
    // raw interface give what blocks of 512 give through JUCE's hosting.
    vst.preparer (INT_MAX);
    const auto entree = signalEssai (80000);
    auto reference = charger();
    ASSERT_NE (reference, nullptr);
    ASSERT_TRUE (preparer (*reference, frequence, 512, 2));
    auto attendu = entree;
    rendre (*reference, attendu, 512, false);

    for (int debut = 0; debut < entree.getNumSamples(); debut += 40000)
    {
        const juce::AudioBuffer<float> morceau (const_cast<float* const*> (entree.getArrayOfReadPointers()), 2, debut, 40000);
        TamponsHote t (morceau);
        ASSERT_EQ (vst.processeur->process (t.donnees), kResultOk);
        EXPECT_TRUE (t.gardesIntactes());
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 40000; ++i)
                ASSERT_EQ (t.sorties[(size_t) c][(size_t) i], attendu.getSample (c, debut + i)) << c << ", " << debut + i;
    }
}

// A state stream that never ends is read no further than a state can be, and refused;
// one that counts more than it copied is read for what it holds; a stream that stores
// nothing, or refuses, makes getState fail.
TEST (Vst3HorsRegles, FluxDEtatMenteurs)
{
    auto instance = charger();
    ASSERT_NE (instance, nullptr);
    juce::String erreur;
    ASSERT_TRUE (reglerParametre (*instance, "attaque", "37", erreur)) << erreur;
    pomperMessages (delaiNotificationsMs);
    Interfaces vst (*instance);
    ASSERT_NE (vst.composant, nullptr);

    FluxEssai sain;
    ASSERT_EQ (vst.composant->getState (&sain), kResultOk);
    const auto etat = sain.ecrit.getMemoryBlock();
    ASSERT_GT (etat.getSize(), 0u);

    // At most the largest state (our block and the wrapper's trailer, about 1.1 MB)
    // and one read more.
    constexpr int64 lectureMax = (1 << 20) + (1 << 16) + 64 + 4096;

    struct Cas
    {
        const char* nom;
        bool sansFin;
        int32 surcompte;
        int64 taille;
        tresult attendu;
    };
    for (const auto& c : { Cas { "endless, no size", true, 1, -1, kResultFalse },
                           Cas { "endless, announcing 2^40 bytes", true, 1, (int64) 1 << 40, kResultFalse },
                           Cas { "endless, announcing 100 MB - 1", true, 1, 100 * 1024 * 1024 - 1, kResultFalse },
                           Cas { "endless, counting 1,000 times what it read", true, 1000, -1, kResultFalse },
                           Cas { "a state, counted 16 times over, no size", false, 16, -1, kResultTrue },
                           Cas { "a state, counted 16 times over, its size", false, 16, -2, kResultTrue } })
    {
        SCOPED_TRACE (c.nom);
        auto autre = charger();
        ASSERT_NE (autre, nullptr);
        Interfaces cible (*autre);
        FluxEssai flux;
        flux.sansFin = c.sansFin;
        flux.surcompte = c.surcompte;
        flux.contenu = etat;
        flux.tailleAnnoncee = c.taille == -2 ? (int64) etat.getSize() : c.taille;

        EXPECT_EQ (cible.composant->setState (&flux), c.attendu);
        EXPECT_LE (flux.octetsLus, lectureMax);

        FluxEssai relu;
        ASSERT_EQ (cible.composant->getState (&relu), kResultOk);
        if (c.attendu == kResultTrue)
        {
            EXPECT_EQ (relu.ecrit.getMemoryBlock(), etat);
        }
        else
        {
            EXPECT_NE (relu.ecrit.getMemoryBlock(), etat);
        }
    }

    for (const auto ecriture : { FluxEssai::Ecriture::refusee, FluxEssai::Ecriture::rienEcrit })
    {
        FluxEssai flux;
        flux.ecriture = ecriture;
        EXPECT_NE (vst.composant->getState (&flux), kResultOk);
    }
}
