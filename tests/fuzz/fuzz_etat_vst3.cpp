// The whole state path as a host drives it: the input is the component state a
// project would hold; JUCE's VST3 hosting hands it to the built bundle through
// IComponent::setState, so the wrapper's own reading runs before ours.
#include "Commun.h"
#include "Hote.h"

namespace
{
juce::AudioPluginInstance* instance = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    juce::String erreur;
    static auto chargee = druvina::hote::chargerBundle (juce::File (DRUVINA_VST3), 48000.0, 512, erreur);
    if (chargee == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", DRUVINA_VST3, erreur.toRawUTF8());
        std::abort();
    }
    instance = chargee.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    const auto etat = druvina::hote::etatHoteDepuisPlugin (juce::MemoryBlock (donnees, taille));
    instance->setStateInformation (etat.getData(), (int) etat.getSize());
    fuzz::verifierParametres (*instance);
    return 0;
}
