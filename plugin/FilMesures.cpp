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
        const float pe = processeur.creteEntree.exchange (0.0f);
        const float ps = processeur.creteSortie.exchange (0.0f);
        const double s = processeur.sommeCarres.exchange (0.0);
        const int64_t n = processeur.nbEchantillons.exchange (0);

        if (! processeur.membre.estRelie() || maintenant - processeur.dernierSon.load() >= silenceApresMs || n <= 0)
            continue;

        processeur.membre.envoyer (bremoni::reseau::messageMesures (pe, ps, s, n));
    }
}
