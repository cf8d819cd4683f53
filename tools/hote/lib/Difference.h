#pragma once

#include "Hote.h"

#include <vector>

namespace druvina::hote
{
// render --delta: what the plug-in changes, alone. Each block's output minus
// the input delayed by the latency the plug-in reports (the output lines up
// with that delay): neutral settings give digital silence, and what Attack
// adds to a hit comes out alone, as the editor's Δ plays it. Inactive, it only
// hands the block to the plug-in.
class Difference
{
public:
    // latence < 0: inactive.
    Difference (int nbCanaux, int latence)
        : actif (latence >= 0), retards ((size_t) nbCanaux, std::vector<float> ((size_t) std::max (latence, 0), 0.0f))
    {}

    void rendre (Rendu& rendu, juce::AudioBuffer<float>& bloc)
    {
        if (! actif)
            return rendu.traiter (bloc);
        entree.makeCopyOf (bloc);
        rendu.traiter (bloc);
        for (int c = 0; c < std::min (bloc.getNumChannels(), (int) retards.size()); ++c)
        {
            auto& ligne = retards[(size_t) c];
            const float* x = entree.getReadPointer (c);
            float* y = bloc.getWritePointer (c);
            size_t p = position;
            for (int i = 0; i < bloc.getNumSamples(); ++i)
            {
                float seche = x[i];
                if (! ligne.empty())
                {
                    std::swap (seche, ligne[p]);
                    p = p + 1 == ligne.size() ? 0 : p + 1;
                }
                y[i] -= seche;
            }
        }
        if (! retards.empty() && ! retards[0].empty())
            position = (position + (size_t) bloc.getNumSamples()) % retards[0].size();
        sortie.ajouter (bloc);
    }

    bool estActive() const noexcept { return actif; }
    // The levels of what was written (the difference), active only.
    CumulNiveaux sortie;

private:
    const bool actif;
    std::vector<std::vector<float>> retards; // per channel, the last latence input samples
    size_t position = 0;
    juce::AudioBuffer<float> entree;
};
} // namespace druvina::hote
