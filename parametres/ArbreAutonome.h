#pragma once

#include "parametres/Parametres.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's seven parameters in a tree of their own, outside any host: what
// Auto applies its settings to when it runs offline (druvina-host analyse), and
// what tests set parameters on. The processor around the tree does nothing else.
class ArbreAutonome : public juce::AudioProcessor
{
public:
    ArbreAutonome() : arbre (*this, nullptr, "DRUVINA", bremoni::parametres::creerDisposition()) {}

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "Druvina"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState arbre;
};
