// The VST3 module against hosts that break the format's rules: blocks longer than
// the maximum they announced, counts and arrays that do not match, absurd setups,
// state streams that never end or lie about what they read or stored. Through
// JUCE's hosting where it can say it (a block longer than prepared), through the
// module's own interfaces where it cannot.
#include "Hote.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <dlfcn.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <atomic>
#include <limits>
#include <map>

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

namespace
{
// The module as a host that calls the format's interfaces itself: the factory, then a
// component and its controller, initialised and connected to each other directly.
struct ModuleBrut
{
    IPtr<IPluginFactory> fabrique;
    TUID classeComposant {}, classeControleur {};
    IPtr<Vst::IComponent> composant;
    IPtr<Vst::IEditController> controleur;

    static IPluginFactory* ouvrirFabrique()
    {
        const auto so = juce::File (DRUVINA_VST3).getChildFile ("Contents/x86_64-linux/Druvina.so");
        // Stays loaded: JUCE's statics outlive the instances.
        auto* module = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return nullptr;
        if (auto entree = (bool (*) (void*)) dlsym (module, "ModuleEntry"))
            entree (module);
        auto fabriquer = (IPluginFactory * (*) ()) dlsym (module, "GetPluginFactory");
        return fabriquer != nullptr ? fabriquer() : nullptr;
    }

    // hote: the context given to both (null: none), as a host's IHostApplication.
    explicit ModuleBrut (bool connecter = true, FUnknown* hote = nullptr) : fabrique (ouvrirFabrique(), false)
    {
        if (fabrique == nullptr)
            return;
        for (int32 i = 0; i < fabrique->countClasses(); ++i)
        {
            PClassInfo info;
            if (fabrique->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (classeComposant, info.cid, sizeof (TUID));
        }
        composant = creer<Vst::IComponent> (classeComposant);
        if (composant == nullptr || composant->initialize (hote) != kResultOk)
            return;
        composant->getControllerClassId (classeControleur);
        controleur = creer<Vst::IEditController> (classeControleur);
        if (controleur == nullptr || controleur->initialize (hote) != kResultOk)
            return;
        if (connecter)
        {
            auto a = point (composant), b = point (controleur);
            a->connect (b);
            b->connect (a);
        }
    }

    template <typename Interface>
    IPtr<Interface> creer (const TUID classe)
    {
        Interface* objet = nullptr;
        if (fabrique->createInstance (classe, Interface::iid, (void**) &objet) != kResultOk)
            return {};
        return IPtr<Interface> (objet, false);
    }

    template <typename Objet>
    static IPtr<Vst::IConnectionPoint> point (const IPtr<Objet>& objet)
    {
        Vst::IConnectionPoint* p = nullptr;
        objet->queryInterface (Vst::IConnectionPoint::iid, (void**) &p);
        return IPtr<Vst::IConnectionPoint> (p, false);
    }

    // The controller's text of a normalised value, or "" when it gives none.
    juce::String texte (Vst::ParamID id, Vst::ParamValue valeur)
    {
        Vst::String128 t {};
        if (controleur->getParamStringByValue (id, valeur, t) != kResultTrue)
            return {};
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (t)));
    }

    // The ID of each of our parameters by its host name (JUCE's bypass and program too).
    std::map<juce::String, Vst::ParamID> identifiants()
    {
        std::map<juce::String, Vst::ParamID> ids;
        for (int32 i = 0; i < controleur->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controleur->getParameterInfo (i, info) == kResultTrue)
                ids[juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)))] =
                    info.id;
        }
        return ids;
    }

    ~ModuleBrut()
    {
        if (composant != nullptr && controleur != nullptr)
        {
            auto a = point (composant), b = point (controleur);
            a->disconnect (b);
            b->disconnect (a);
        }
        if (controleur != nullptr)
            controleur->terminate();
        if (composant != nullptr)
            composant->terminate();
    }
};

// What a host or a peer may put in a message: any ID, an integer attribute, or no
// attribute list at all.
class MessageEssai : public Vst::IMessage, public Vst::IAttributeList
{
public:
    std::string id = "JuceVST3EditController";
    bool avecAttributs = true;
    std::map<std::string, int64> entiers;
    std::atomic<int> references { 1 };

    MessageEssai() = default;
    virtual ~MessageEssai() = default;

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Counted for the ones the module gets from the host; one on the test's stack is
    // never released.
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto n = --references;
        if (n == 0)
            delete this;
        return (uint32) n;
    }

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID (FIDString nouveau) override { id = nouveau != nullptr ? nouveau : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return avecAttributs ? this : nullptr; }

    tresult PLUGIN_API setInt (AttrID cle, int64 valeur) override
    {
        entiers[cle] = valeur;
        return kResultTrue;
    }
    tresult PLUGIN_API getInt (AttrID cle, int64& valeur) override
    {
        const auto i = entiers.find (cle);
        if (i == entiers.end())
            return kResultFalse;
        valeur = i->second;
        return kResultTrue;
    }
    tresult PLUGIN_API setFloat (AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat (AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString (AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString (AttrID, Vst::TChar*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API setBinary (AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary (AttrID, const void*&, uint32&) override { return kResultFalse; }
};

// The host's side a module meets: its messages come from here.
class HoteEssai : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID demande, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (demande, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (demande, FUnknown::iid))
        {
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // outlives the modules of its test
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getName (Vst::String128 nom) override
    {
        nom[0] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID demande, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (demande, Vst::IMessage::iid))
        {
            auto* message = new MessageEssai();
            message->id.clear();
            *obj = static_cast<Vst::IMessage*> (message);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
};

// What a host puts between a controller and its component when it does not connect
// them directly: here it keeps the last message it was sent, to hand on later.
class ProxyEssai : public Vst::IConnectionPoint
{
public:
    IPtr<Vst::IMessage> recu;

    tresult PLUGIN_API queryInterface (const TUID demande, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (demande, Vst::IConnectionPoint::iid) || FUnknownPrivate::iidEqual (demande, FUnknown::iid))
        {
            *obj = static_cast<Vst::IConnectionPoint*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // on the test's stack
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API connect (IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        recu = message;
        return kResultOk;
    }
};

std::vector<Vst::TChar> versVst (const juce::String& texte)
{
    std::vector<Vst::TChar> t;
    for (auto p = texte.toUTF16(); ! p.isEmpty(); ++p)
        t.push_back ((Vst::TChar) *p);
    t.push_back (0);
    return t;
}
} // namespace

// The factory answers class indexes out of range and null arguments with errors, and
// still makes the classes it has.
TEST (Vst3HorsRegles, FabriqueArgumentsInvalides)
{
    ModuleBrut m (false);
    ASSERT_NE (m.fabrique, nullptr);
    IPtr<IPluginFactory2> f2;
    IPtr<IPluginFactory3> f3;
    {
        IPluginFactory2* p2 = nullptr;
        IPluginFactory3* p3 = nullptr;
        ASSERT_EQ (m.fabrique->queryInterface (IPluginFactory2::iid, (void**) &p2), kResultOk);
        ASSERT_EQ (m.fabrique->queryInterface (IPluginFactory3::iid, (void**) &p3), kResultOk);
        f2 = IPtr<IPluginFactory2> (p2, false);
        f3 = IPtr<IPluginFactory3> (p3, false);
    }
    const auto n = m.fabrique->countClasses();
    ASSERT_GE (n, 2);

    for (const int32 index : { -1, n, n + 1, INT_MAX, INT_MIN })
    {
        SCOPED_TRACE (index);
        PClassInfo info;
        PClassInfo2 info2;
        PClassInfoW infoW;
        EXPECT_EQ (m.fabrique->getClassInfo (index, &info), kInvalidArgument);
        EXPECT_EQ (f2->getClassInfo2 (index, &info2), kInvalidArgument);
        EXPECT_EQ (f3->getClassInfoUnicode (index, &infoW), kInvalidArgument);
    }
    EXPECT_EQ (m.fabrique->getClassInfo (0, nullptr), kInvalidArgument);
    EXPECT_EQ (f2->getClassInfo2 (0, nullptr), kInvalidArgument);
    EXPECT_EQ (f3->getClassInfoUnicode (0, nullptr), kInvalidArgument);
    EXPECT_EQ (m.fabrique->getFactoryInfo (nullptr), kInvalidArgument);

    TUID inconnue {};
    std::memset (inconnue, 0x5a, sizeof (TUID));
    void* sentinelle = reinterpret_cast<void*> (0x1234);
    struct Cas
    {
        const char* nom;
        const char* classe;
        const char* interface;
        bool sortie;
        tresult attendu;
    };
    for (const auto& c : { Cas { "no class ID", nullptr, Vst::IComponent::iid, true, kInvalidArgument },
                           Cas { "no interface ID", m.classeComposant, nullptr, true, kInvalidArgument },
                           Cas { "nowhere to put it", m.classeComposant, Vst::IComponent::iid, false, kInvalidArgument },
                           Cas { "a class it does not have", inconnue, Vst::IComponent::iid, true, kNoInterface },
                           Cas { "an interface the class does not have", m.classeComposant, IPluginFactory::iid, true, kNoInterface } })
    {
        SCOPED_TRACE (c.nom);
        void* objet = sentinelle;
        EXPECT_EQ (m.fabrique->createInstance (c.classe, c.interface, c.sortie ? &objet : nullptr), c.attendu);
        if (c.sortie)
        {
            EXPECT_EQ (objet, nullptr);
        }
    }

    EXPECT_NE (m.creer<Vst::IComponent> (m.classeComposant), nullptr);
    EXPECT_NE (m.creer<Vst::IEditController> (m.classeControleur), nullptr);
}

// The controller's parameter calls: an index or an ID that is not ours, a text that is
// no value and a value that is no number are errors, never an exception or a NaN
// kept; every value in 0 … 1 has a readable text.
TEST (Vst3HorsRegles, ControleurParametresEtTextesHorsRegles)
{
    ModuleBrut m;
    ASSERT_NE (m.controleur, nullptr);
    const auto n = m.controleur->getParameterCount();
    ASSERT_GE (n, 7);

    for (const int32 index : { -1, n, n + 1, INT_MAX, INT_MIN })
    {
        Vst::ParameterInfo info {};
        EXPECT_EQ (m.controleur->getParameterInfo (index, info), kInvalidArgument) << index;
    }

    const auto ids = m.identifiants();
    const char* noms[] = { "Attack", "Sustain", "Speed", "Focus", "Output", "Mix", "Clip" };
    for (const auto* nom : noms)
        ASSERT_EQ (ids.count (nom), 1u) << nom;

    // Texts that are no value are refused, for every kind of parameter.
    for (const auto* nom : noms)
        for (const char* texte : { "nan", "NaN", "abc", "", "inf", "-inf", "1e999", "12abc" })
        {
            auto t = versVst (texte);
            Vst::ParamValue v = 0.25;
            EXPECT_NE (m.controleur->getParamValueByString (ids.at (nom), t.data(), v), kResultTrue) << nom << " \"" << texte << "\"";
            EXPECT_EQ (v, 0.25) << nom << " \"" << texte << "\"";
        }

    // What the controller writes, it reads back.
    struct CasTexte
    {
        const char* nom;
        const char* texte;
        double attendu;
    };
    for (const auto& c : { CasTexte { "Attack", "+50", 0.75 }, CasTexte { "Attack", "-100", 0.0 }, CasTexte { "Mix", "40", 0.4 },
                           CasTexte { "Output", "0.0", 0.5 }, CasTexte { "Focus", "Low", 0.5 }, CasTexte { "Focus", "high", 1.0 } })
    {
        auto t = versVst (c.texte);
        Vst::ParamValue v = -1.0;
        EXPECT_EQ (m.controleur->getParamValueByString (ids.at (c.nom), t.data(), v), kResultTrue) << c.nom << " " << c.texte;
        EXPECT_NEAR (v, c.attendu, 1.0e-6) << c.nom << " " << c.texte;
    }
    Vst::ParamValue v = 0.0;
    EXPECT_EQ (m.controleur->getParamValueByString (ids.at ("Mix"), nullptr, v), kInvalidArgument);
    EXPECT_EQ (m.controleur->getParamStringByValue (ids.at ("Mix"), 0.5, nullptr), kInvalidArgument);

    for (const auto& [nom, id] : ids)
    {
        SCOPED_TRACE (nom);
        const auto avant = m.controleur->getParamNormalized (id);
        for (const double nonNombre : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity() })
        {
            EXPECT_NE (m.controleur->setParamNormalized (id, nonNombre), kResultTrue);
            EXPECT_EQ (m.controleur->getParamNormalized (id), avant);
            EXPECT_EQ (m.texte (id, nonNombre), "");
        }
        for (const double valeur : { 0.0, 0.3, 1.0, -0.5, 1.5, 1.0e-300 })
        {
            const auto t = m.texte (id, valeur);
            EXPECT_TRUE (t.isNotEmpty() && ! t.containsIgnoreCase ("nan") && ! t.contains ("9223372036854775808")) << valeur << ": " << t;
        }
        const auto t = m.texte (id, m.controleur->getParamNormalized (id));
        EXPECT_TRUE (t.isNotEmpty() && ! t.containsIgnoreCase ("nan")) << t;
    }
}

// The component acts only on its own controller's introduction, as a controller
// connected through a host's proxy sends it: a message with no attributes, another ID,
// garbage or the address of anything but a controller of this module waiting for its
// processor changes nothing, and the real one still joins the two.
TEST (Vst3HorsRegles, NotifyNeCroitQueSonControleur)
{
    HoteEssai hote;
    ModuleBrut m (false, &hote);
    ASSERT_NE (m.controleur, nullptr);
    auto pointComposant = ModuleBrut::point (m.composant), pointControleur = ModuleBrut::point (m.controleur);
    ASSERT_NE (pointComposant, nullptr);
    ASSERT_NE (pointControleur, nullptr);

    ProxyEssai proxy;
    ASSERT_EQ (pointControleur->connect (&proxy), kResultOk);
    ASSERT_NE (proxy.recu, nullptr) << "the controller did not introduce itself";
    const auto introduction = proxy.recu;
    int64 adresse = 0;
    ASSERT_EQ (introduction->getAttributes()->getInt ("JuceVST3EditController", adresse), kResultTrue);
    ASSERT_EQ (m.controleur->getParameterCount(), 0);

    ModuleBrut autre; // a controller already joined to its own processor
    ASSERT_NE (autre.controleur, nullptr);
    int surLaPile = 0;
    const auto avec = [] (int64 valeur, const char* id = "JuceVST3EditController") {
        return [valeur, id] (MessageEssai& msg) {
            msg.id = id;
            msg.entiers["JuceVST3EditController"] = valeur;
        };
    };
    struct Cas
    {
        const char* nom;
        std::function<void (MessageEssai&)> former;
    };
    const Cas cas[] = {
        { "no attribute list", [] (MessageEssai& msg) { msg.avecAttributs = false; } },
        { "no value", [] (MessageEssai&) {} },
        { "zero", avec (0) },
        { "garbage", avec ((int64) 0xdeadbeefcafe) },
        { "the address of a test variable", avec ((int64) (intptr_t) &surLaPile) },
        { "the address of the component", avec ((int64) (intptr_t) m.composant.get()) },
        { "the controller's interface, not its object", avec ((int64) (intptr_t) m.controleur.get()) },
        { "another ID with the controller's address", avec (adresse, "AutreMessage") },
        { "the address of a controller that has its processor", avec ((int64) (intptr_t) autre.controleur.get()) },
    };
    for (const auto& c : cas)
    {
        MessageEssai msg;
        c.former (msg);
        EXPECT_NE (pointComposant->notify (&msg), kResultTrue) << c.nom;
        EXPECT_EQ (m.controleur->getParameterCount(), 0) << c.nom << ": a controller joined by a message that was not its own";
    }
    EXPECT_EQ (pointComposant->notify (nullptr), kInvalidArgument);

    // The controller's own introduction, handed on by the host.
    EXPECT_EQ (pointComposant->notify (introduction), kResultTrue);
    EXPECT_GE (m.controleur->getParameterCount(), 7);
    EXPECT_NE (pointComposant->notify (introduction), kResultTrue) << "taken twice";
    pointControleur->disconnect (&proxy);
}

// A state the plug-in does not read (another product's root, an LV2 host's Turtle, no
// block at all) is refused with an error and the settings stay; a value that is no
// number leaves its parameter as it was while the others load.
TEST (Vst3HorsRegles, EtatIlliblePasPrisPourUnSucces)
{
    ModuleBrut m;
    ASSERT_NE (m.composant, nullptr);
    const auto bloc = [] (const juce::String& racine, const juce::String& enfants) {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<" + racine + ">" + enfants + "</" + racine + ">"), b);
        return b;
    };
    const auto etatDe = [&] {
        FluxEssai f;
        EXPECT_EQ (m.composant->getState (&f), kResultOk);
        return f.ecrit.getMemoryBlock();
    };
    const auto valeurDe = [&] (const char* id) {
        const auto etat = etatDe();
        const auto xml = juce::AudioProcessor::getXmlFromBinary (etat.getData(), (int) etat.getSize());
        if (xml != nullptr)
            for (const auto* p : xml->getChildWithTagNameIterator ("PARAM"))
                if (p->getStringAttribute ("id") == id)
                    return p->getDoubleAttribute ("value", -999.0);
        return -999.0;
    };
    const auto charger = [&] (const juce::MemoryBlock& contenu) {
        FluxEssai f;
        f.contenu = contenu;
        f.tailleAnnoncee = (int64) contenu.getSize();
        return m.composant->setState (&f);
    };

    ASSERT_EQ (charger (bloc ("DRUVINA", "<PARAM id=\"attaque\" value=\"37\"/><PARAM id=\"sustain\" value=\"-20\"/>")), kResultTrue);
    const auto regle = etatDe();

    const juce::String turtle = "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n<> state:state [ <urn:bremoni:druvina#etat> "
                                "\"VkMyIVgAAAA8P3htbCB2ZXJzaW9uPSIxLjAiPz4=\" ] .\n";
    struct Cas
    {
        const char* nom;
        juce::MemoryBlock contenu;
    };
    const Cas refuses[] = {
        { "another product's root", bloc ("AUTREPRODUIT", "<PARAM id=\"attaque\" value=\"5\"/>") },
        { "an LV2 host's Turtle", juce::MemoryBlock (turtle.toRawUTF8(), turtle.getNumBytesAsUTF8()) },
        { "only the wrapper's trailer's magic", juce::MemoryBlock ("JUCEPrivateData", 15) },
    };
    for (const auto& c : refuses)
    {
        EXPECT_EQ (charger (c.contenu), kResultFalse) << c.nom;
        EXPECT_EQ (etatDe(), regle) << c.nom;
    }

    EXPECT_EQ (charger (bloc ("DRUVINA",
                              "<PARAM id=\"attaque\" value=\"abc\"/><PARAM id=\"sustain\" value=\"\"/>"
                              "<PARAM id=\"mix\" value=\"40\"/>")),
               kResultTrue);
    EXPECT_EQ (valeurDe ("attaque"), 37.0);
    EXPECT_EQ (valeurDe ("sustain"), -20.0);
    EXPECT_EQ (valeurDe ("mix"), 40.0);
}

namespace
{
struct VueEssai
{
    IPtr<IPlugView> vue;
    IPtr<IPlugViewContentScaleSupport> echelle;

    explicit VueEssai (ModuleBrut& m)
    {
        if (auto* v = m.controleur->createView (Vst::ViewType::kEditor))
        {
            vue = IPtr<IPlugView> (v, false);
            IPlugViewContentScaleSupport* e = nullptr;
            vue->queryInterface (IPlugViewContentScaleSupport::iid, (void**) &e);
            echelle = IPtr<IPlugViewContentScaleSupport> (e, false);
        }
    }

    ViewRect taille() const
    {
        ViewRect r {};
        EXPECT_EQ (vue->getSize (&r), kResultTrue);
        return r;
    }
};
} // namespace

// The view takes only sizes the editor can have and scales a screen can: huge or
// reversed rectangles leave it at a size it can be, a scale that is no number, zero,
// tiny or huge is refused, and the next view opens as the first did.
TEST (Vst3HorsRegles, VueTaillesEtEchellesHorsRegles)
{
    ModuleBrut m;
    ASSERT_NE (m.controleur, nullptr);
    ViewRect initiale {};
    {
        VueEssai v (m);
        ASSERT_NE (v.vue, nullptr);
        ASSERT_NE (v.echelle, nullptr);
        initiale = v.taille();
        const auto largeur = initiale.right - initiale.left, hauteur = initiale.bottom - initiale.top;
        ASSERT_GT (largeur, 0);
        ASSERT_GT (hauteur, 0);

        for (ViewRect r :
             { ViewRect { 0, 0, 100000, 100000 }, ViewRect { 0, 0, 32768, 32768 }, ViewRect { INT_MIN, INT_MIN, INT_MAX, INT_MAX },
               ViewRect { 0, 0, -500, -500 }, ViewRect { 100, 100, 0, 0 }, ViewRect { 0, 0, 0, 0 } })
        {
            SCOPED_TRACE (juce::String (r.left) + "," + juce::String (r.top) + " " + juce::String (r.right) + ","
                          + juce::String (r.bottom));
            EXPECT_EQ (v.vue->onSize (&r), kResultTrue);
            const auto t = v.taille();
            EXPECT_LE (t.right - t.left, 8192);
            EXPECT_LE (t.bottom - t.top, 8192);
            EXPECT_GE (t.right - t.left, 0);
            EXPECT_GE (t.bottom - t.top, 0);
        }
        EXPECT_EQ (v.vue->onSize (nullptr), kInvalidArgument);
        ViewRect retour { 0, 0, largeur, hauteur };
        EXPECT_EQ (v.vue->onSize (&retour), kResultTrue);

        for (const float e : { 1000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 0.0f, 1.0e-30f, -2.0f })
        {
            EXPECT_EQ (v.echelle->setContentScaleFactor (e), kInvalidArgument) << e;
            const auto t = v.taille();
            EXPECT_EQ (t.right - t.left, largeur) << e;
            EXPECT_EQ (t.bottom - t.top, hauteur) << e;
        }
        EXPECT_EQ (v.echelle->setContentScaleFactor (1.0f), kResultTrue);
    }
    {
        VueEssai suivante (m);
        ASSERT_NE (suivante.vue, nullptr);
        const auto t = suivante.taille();
        EXPECT_EQ (t.right - t.left, initiale.right - initiale.left);
        EXPECT_EQ (t.bottom - t.top, initiale.bottom - initiale.top);
        EXPECT_EQ (suivante.echelle->setContentScaleFactor (2.0f), kResultTrue);
        const auto double_ = suivante.taille();
        EXPECT_NEAR (double_.right - double_.left, 2 * (initiale.right - initiale.left), 2);
    }
}

// A host may release the view last: after terminating and releasing the component and
// the controller, without removed() first. The editor goes without touching a freed
// processor.
TEST (Vst3HorsRegles, VueLibereeApresComposantEtControleur)
{
    IPtr<IPlugView> vue;
    {
        ModuleBrut m;
        ASSERT_NE (m.controleur, nullptr);
        VueEssai v (m);
        ASSERT_NE (v.vue, nullptr);
        vue = v.vue;
        ViewRect r { 0, 0, 640, 400 };
        vue->onSize (&r);
    }
    // The component and the controller are terminated and released here.
    EXPECT_EQ (vue->removed(), kResultTrue);
    vue = nullptr;

    {
        ModuleBrut m;
        ASSERT_NE (m.controleur, nullptr);
        VueEssai v (m);
        ASSERT_NE (v.vue, nullptr);
        vue = v.vue;
    }
    vue = nullptr; // no removed()
    ModuleBrut apres;
    EXPECT_NE (apres.controleur, nullptr);
}
