#include "plugin/LectureEtat.h"

#include "plugin/GardeEtat.h"
#include "parametres/Parametres.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>

namespace bremoni::etat
{
namespace
{
// The tree-state's own names for a parameter's child and its properties.
const juce::Identifier typeEnfant { "PARAM" }, proprieteId { "id" }, proprieteValeur { "value" };
} // namespace

juce::ValueTree lireArbreEtat (const void* donnees, size_t taille, const juce::AudioProcessorValueTreeState& parametres)
{
    // JUCE's XML parser recurses once per nested element and trusts what it reads:
    // only text the scanner takes reaches it.
    if (taille > (size_t) std::numeric_limits<int>::max() || ! blocXmlAcceptable (donnees, taille))
        return {};
    const auto xml = juce::AudioProcessor::getXmlFromBinary (donnees, (int) taille);
    const auto type = parametres.state.getType();
    if (xml == nullptr || ! xml->hasTagName (type.toString()))
        return {};

    // In the parameter's own precision, as the tree-state writes a value.
    const auto& ordre = parametres::ordre;
    std::array<std::optional<float>, ordre.size()> valeurs;
    for (const auto* enfant : xml->getChildIterator())
    {
        if (! enfant->hasTagName (typeEnfant.toString()))
            continue;
        const auto id = enfant->getStringAttribute (proprieteId);
        const auto k =
            (size_t) std::distance (ordre.begin(), std::find_if (ordre.begin(), ordre.end(), [&] (const char* i) { return id == i; }));
        const auto* param = k < ordre.size() ? parametres.getParameter (ordre[k]) : nullptr;
        if (param == nullptr)
            continue;

        if (! enfant->hasAttribute (proprieteValeur))
            valeurs[k] = param->convertFrom0to1 (param->getDefaultValue());
        else if (const auto v = parametres::lireNombre (enfant->getStringAttribute (proprieteValeur)))
        {
            // Within the range, which the parameter would clamp it to anyway: the tree
            // never holds a value that turns infinite in a float.
            const auto& plage = param->getNormalisableRange();
            valeurs[k] = (float) juce::jlimit ((double) plage.start, (double) plage.end, *v);
        }
        else
            valeurs[k] = param->convertFrom0to1 (param->getValue());
    }

    // The children in the order the tree-state makes them (by id), so that a state
    // saved, loaded and saved again is the same text.
    std::array<size_t, ordre.size()> rangs;
    std::iota (rangs.begin(), rangs.end(), size_t { 0 });
    std::sort (rangs.begin(), rangs.end(), [&] (size_t a, size_t b) { return std::strcmp (ordre[a], ordre[b]) < 0; });

    juce::ValueTree arbre (type);
    for (const auto k : rangs)
        if (const auto* param = parametres.getParameter (ordre[k]))
        {
            juce::ValueTree enfant (typeEnfant);
            enfant.setProperty (proprieteId, ordre[k], nullptr);
            enfant.setProperty (proprieteValeur, valeurs[k].value_or (param->convertFrom0to1 (param->getDefaultValue())), nullptr);
            arbre.appendChild (enfant, nullptr);
        }
    return arbre;
}
void ecrireEtat (juce::AudioProcessorValueTreeState& parametres, juce::MemoryBlock& destination)
{
    const auto etat = parametres.copyState();
    if (const auto xml = etat.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}
} // namespace bremoni::etat
