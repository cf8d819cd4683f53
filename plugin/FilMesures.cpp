#include "plugin/DruvinaProcessor.h"

#include "reseau/Messages.h"

namespace
{
constexpr int cycleMs = 300;
constexpr int arretMs = 2000;
constexpr double silenceApresMs = 1000.0; // no report once the last sound is this old
} // namespace

DruvinaProcessor::FilMesures::FilMesures (DruvinaProcessor& p) : juce::Thread ("Druvina mesures"), processeur (p) {}

DruvinaProcessor::FilMesures::~FilMesures() { stopThread (arretMs); }

void DruvinaProcessor::FilMesures::run()
{
    while (! threadShouldExit())
    {
        wait (cycleMs);
        if (threadShouldExit())
            break;

        const double maintenant = juce::Time::getMillisecondCounterHiRes();

        // Collected every cycle, reported or not, so that a report covers one cycle only.
        const auto r = processeur.releverMesures();

        if (! processeur.membre.estRelie() || maintenant - r.dernierSon >= silenceApresMs || r.nbEchantillons <= 0)
            continue;

        processeur.membre.envoyer (
            bremoni::reseau::messageMesures (r.creteEntree, r.creteSortie, r.sommeCarres, r.nbEchantillons));
    }
}
