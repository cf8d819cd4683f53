// prepareToPlay with any rate, block size and channel count a host might hand
// over, then a few blocks of audio: nothing may abort or allocate the impossible,
// the reported latency stays what a usable rate gives, and the output is finite.
#include "Commun.h"
#include "ProcesseurFuzz.h"

#include "dsp/Signal.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::processeur();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    // A rate (8 bytes, any double), a block size (4 bytes, any int), a channel byte,
    // then the samples, as floats, of the blocks to run.
    if (taille < 13)
        return 0;
    double frequence;
    int32_t bloc;
    std::memcpy (&frequence, donnees, sizeof (frequence));
    std::memcpy (&bloc, donnees + 8, sizeof (bloc));
    const int nbCanaux = 1 + donnees[12] % 2;
    donnees += 13;
    taille -= 13;

    auto& p = fuzz::processeur();
    p.setPlayConfigDetails (nbCanaux, nbCanaux, frequence, bloc);
    p.prepareToPlay (frequence, bloc);

    const double utile = bremoni::signal::frequenceUtilisable (frequence);
    const int latence = (int) std::max (1L, std::lround (utile * 0.0015));
    if (p.getLatencySamples() != latence)
    {
        std::fprintf (stderr, "latency %d at %g Hz, %d expected\n", p.getLatencySamples(), frequence, latence);
        std::abort();
    }

    // Blocks as long as the host said, within what a test can run: the size the
    // host announced is not what it must send.
    const int longueur = std::clamp (bloc, 1, 4096);
    const auto nbEchantillons = taille / sizeof (float);
    juce::AudioBuffer<float> tampon (nbCanaux, longueur);
    juce::MidiBuffer midi;
    size_t lu = 0;
    for (int tour = 0; tour < 4; ++tour)
    {
        for (int c = 0; c < nbCanaux; ++c)
            for (int i = 0; i < longueur; ++i)
            {
                float x = 0.0f;
                if (nbEchantillons > 0)
                    std::memcpy (&x, donnees + sizeof (float) * (lu++ % nbEchantillons), sizeof (float));
                tampon.setSample (c, i, std::isfinite (x) ? std::clamp (x, -1.0e6f, 1.0e6f) : 0.0f);
            }
        p.processBlock (tampon, midi);
        for (int c = 0; c < nbCanaux; ++c)
            for (int i = 0; i < longueur; ++i)
                if (! std::isfinite (tampon.getSample (c, i)))
                {
                    std::fprintf (stderr, "sample %d of channel %d is %g at %g Hz\n", i, c, (double) tampon.getSample (c, i), frequence);
                    std::abort();
                }
    }
    fuzz::verifierParametres (p);
    return 0;
}
