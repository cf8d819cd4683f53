// The link tests run in a process of their own: the member reads its port
// variable once per process, so it is set here, before anything reads it, to a
// base from which six consecutive ports are free.
#include "reseau/Membre.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
bool sixPortsLibres (int base)
{
    for (int p = base; p < base + bremoni::reseau::Membre::nbPorts; ++p)
    {
        juce::StreamingSocket s;
        if (! s.createListener (p, "127.0.0.1"))
            return false;
    }
    return true;
}

int choisirBase()
{
    juce::Random hasard;
    for (int essai = 0; essai < 200; ++essai)
    {
        const int base = 20000 + hasard.nextInt (40000);
        if (sixPortsLibres (base))
            return base;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const int base = choisirBase();
    if (base == 0)
        return 1;
    setenv ("BREMONI_PORT_ESSAI", juce::String (base).toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
