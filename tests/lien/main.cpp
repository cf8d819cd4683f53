// The link tests run in a process of their own: the member reads its port
// variable once per process, so it is set here, before anything reads it, to a
// base from which six consecutive ports are free. The base is drawn below the
// system's ephemeral range: a port in that range may be taken later by the local
// end of any outgoing connection (the tests' own clients included), and a test
// that listens on all six ports would then fail to bind one.
#include "Etranger.h"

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

// The first ephemeral port, from the kernel's setting (32768 by default).
int debutPortsEphemeres()
{
    const int debut = juce::File ("/proc/sys/net/ipv4/ip_local_port_range").loadFileAsString().getIntValue();
    return debut > 0 ? debut : 32768;
}

int choisirBase()
{
    constexpr int plancher = 10000;
    const int plafond = juce::jmax (plancher + 1000, debutPortsEphemeres()) - bremoni::reseau::Membre::nbPorts;
    juce::Random hasard;
    for (int essai = 0; essai < 200; ++essai)
    {
        const int base = plancher + hasard.nextInt (plafond - plancher);
        if (sixPortsLibres (base))
            return base;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Run again as another user by a test: a role, not the tests.
    if (const int role = essai::etranger::lancerRole (argc, argv); role >= 0)
        return role;

    ::testing::InitGoogleTest (&argc, argv);

    const int base = choisirBase();
    if (base == 0)
        return 1;
    setenv ("BREMONI_PORT_ESSAI", juce::String (base).toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
