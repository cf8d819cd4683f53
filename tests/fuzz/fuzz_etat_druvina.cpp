// Our own setStateInformation, as every plug-in format calls it. Whatever the
// input, the tree-state holds our format and nothing else afterwards: the state
// it saves is the root with no attribute and seven PARAM children with an id and
// a finite value each, whatever tags, attributes or references the input carried.
#include "Commun.h"
#include "ProcesseurFuzz.h"

#include "parametres/Parametres.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::processeur();
    return 0;
}

namespace
{
void verifierEtatSauve (DruvinaProcessor& p)
{
    juce::MemoryBlock bloc;
    p.getStateInformation (bloc);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bloc.getData(), (int) bloc.getSize());
    bool conforme = xml != nullptr && xml->getTagName() == "DRUVINA" && xml->getNumAttributes() == 0
        && xml->getNumChildElements() == (int) bremoni::parametres::ordre.size();
    for (const auto* id : bremoni::parametres::ordre)
    {
        const auto* enfant = conforme ? xml->getChildByAttribute ("id", id) : nullptr;
        conforme = enfant != nullptr && enfant->getTagName() == "PARAM" && enfant->getNumAttributes() == 2
            && std::isfinite (enfant->getDoubleAttribute ("value")) && enfant->getNumChildElements() == 0;
    }
    if (! conforme)
    {
        std::fprintf (stderr, "the saved state is not ours:\n%s\n", bloc.toString().toRawUTF8());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    fuzz::processeur().setStateInformation (donnees, (int) taille);
    fuzz::verifierParametres (fuzz::processeur());
    verifierEtatSauve (fuzz::processeur());
    return 0;
}
