#pragma once

#include "plugin/DruvinaProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in window, 980 × 624. Placeholder until the editor lands; the nested
// controls are each defined in a header of their own (Ecran.h, Bouton.h, …).
class DruvinaEditor : public juce::AudioProcessorEditor
{
public:
    class Ecran;
    class Bouton;
    class Selecteur;
    class Interrupteur;
    class BoutonAuto;

    explicit DruvinaEditor (DruvinaProcessor& p) : juce::AudioProcessorEditor (p) { setSize (980, 624); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF1A1A22)); }
};
