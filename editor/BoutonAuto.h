#pragma once

#include "editor/DruvinaEditor.h"

// The AUTO button in the header. Placeholder until the button lands.
class DruvinaEditor::BoutonAuto : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit BoutonAuto (DruvinaProcessor& p) : processeur (p) {}
    void rafraichir() {}
    void paint (juce::Graphics&) override {}

private:
    DruvinaProcessor& processeur;
};
