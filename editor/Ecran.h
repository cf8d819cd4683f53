#pragma once

#include "editor/DruvinaEditor.h"

// The scrolling waveform and the gain lane. Placeholder until the screen lands.
class DruvinaEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Ecran (DruvinaProcessor& p) : processeur (p) {}
    void paint (juce::Graphics&) override {}

    int colonnesVues = -1; // colonnesEcrites when the editor last asked for a repaint

private:
    DruvinaProcessor& processeur;
};
