// Our own setStateInformation, as every plug-in format calls it.
#include "Commun.h"
#include "plugin/DruvinaProcessor.h"

namespace
{
DruvinaProcessor* processeur = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static DruvinaProcessor unique;
    processeur = &unique;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    processeur->setStateInformation (donnees, (int) taille);
    fuzz::verifierParametres (*processeur);
    return 0;
}
