#pragma once

#include "editor/DruvinaEditor.h"

// The CLIP switch bound to the Clip switch parameter. Laid out for a height
// of 72: title band 0–16, control band 22–54, caption 58–71. It toggles on a
// release inside the control band, wherever the press was; one complete host
// gesture per toggle. Message thread only.
class DruvinaEditor::Interrupteur : public bremoni::theme::ControleSurvole
{
public:
    explicit Interrupteur (const bremoni::parametres::Parametre& parametre);
    ~Interrupteur() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool estActif() const noexcept { return actif; }

private:
    juce::ParameterAttachment attache;
    bool actif = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Interrupteur)
};
