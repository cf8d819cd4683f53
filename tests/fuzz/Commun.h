#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>

// Shared by the fuzz targets: whatever the input did, every parameter must still
// hold a finite value within its range; anything else is a finding.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille);

namespace fuzz
{
inline void verifierParametres (juce::AudioProcessor& processeur)
{
    for (auto* p : processeur.getParameters())
    {
        const float v = p->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
        {
            std::fprintf (stderr, "parameter %s holds %g after the input\n", p->getName (64).toRawUTF8(), (double) v);
            std::abort();
        }
    }
}
} // namespace fuzz
