#pragma once

#include "plugin/DruvinaProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Placeholder window until the editor lands.
class DruvinaEditor : public juce::AudioProcessorEditor
{
public:
    explicit DruvinaEditor (DruvinaProcessor& p) : juce::AudioProcessorEditor (p) { setSize (980, 624); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF1A1A22)); }
};
