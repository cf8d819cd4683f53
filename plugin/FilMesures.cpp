#include "plugin/DruvinaProcessor.h"

// Placeholder until the link lands: empties the accumulators every 300 ms.
DruvinaProcessor::FilMesures::FilMesures (DruvinaProcessor& p) : juce::Thread ("Druvina mesures"), processeur (p) {}

DruvinaProcessor::FilMesures::~FilMesures() { stopThread (2000); }

void DruvinaProcessor::FilMesures::run()
{
    while (! threadShouldExit())
    {
        wait (300);
        processeur.creteEntree.exchange (0.0f);
        processeur.creteSortie.exchange (0.0f);
        processeur.sommeCarres.exchange (0.0);
        processeur.nbEchantillons.exchange (0);
    }
}
