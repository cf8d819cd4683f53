// The whole state path as a host drives it: the input is the component state a
// project would hold; JUCE's VST3 hosting hands it to the built bundle through
// IComponent::setState, so the wrapper's own reading runs before ours.
#include "Commun.h"
#include "Hote.h"

namespace
{
const juce::ScopedJuceInitialiser_GUI* messages = nullptr;
juce::AudioPluginInstance* instance = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Kept for the whole process and never destroyed: at exit JUCE's own statics may
    // already be gone.
    messages = new juce::ScopedJuceInitialiser_GUI();
    juce::String erreur;
    instance = druvina::hote::chargerBundle (juce::File (DRUVINA_VST3), 48000.0, 512, erreur).release();
    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", DRUVINA_VST3, erreur.toRawUTF8());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    const auto etat = druvina::hote::etatHoteDepuisPlugin (*instance, juce::MemoryBlock (donnees, taille));
    instance->setStateInformation (etat.getData(), (int) etat.getSize());
    fuzz::verifierParametres (*instance);
    return 0;
}
