#pragma once

#include <juce_core/juce_core.h>

// The VST3 wrapper's private tree ("JUCEPrivateData" with its "Bypass" property)
// with the property's value given byte by byte, the way a corrupted or forged
// project would hold it, then no children.
inline juce::MemoryBlock arbrePriveForge (std::initializer_list<int> octetsBypass, int nbProprietes = 1)
{
    juce::MemoryOutputStream flux;
    flux.writeString ("JUCEPrivateData");
    flux.writeCompressedInt (nbProprietes);
    flux.writeString ("Bypass");
    for (int o : octetsBypass)
        flux.writeByte ((char) o);
    flux.writeCompressedInt (0);
    return flux.getMemoryBlock();
}
