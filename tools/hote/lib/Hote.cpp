#include "Hote.h"

namespace druvina::hote
{
std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence,
                                                          int tailleBloc, juce::String& erreur)
{
    if (! bundle.exists())
    {
        erreur = "no bundle at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    if (descriptions.isEmpty())
    {
        erreur = "no VST3 plug-in in " + bundle.getFullPathName();
        return nullptr;
    }

    return format.createInstanceFromDescription (*descriptions[0], frequence, tailleBloc, erreur);
}
}
