#include "plugin/DruvinaProcessor.h"

#include "reseau/Messages.h"

namespace
{
constexpr double silenceApresMs = 1000.0; // no report once the last sound is this old
} // namespace

juce::var DruvinaProcessor::mesurer()
{
    const double maintenant = juce::Time::getMillisecondCounterHiRes();

    // Collected on every call, reported or not, so that a report covers one cycle only.
    const auto r = releverMesures();

    if (maintenant - r.dernierSon >= silenceApresMs || r.nbEchantillons <= 0)
        return {};
    return bremoni::reseau::messageMesures (r.creteEntree, r.creteSortie, r.sommeCarres, r.nbEchantillons);
}
