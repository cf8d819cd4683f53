#pragma once

#include "editor/Commande.h"
#include "editor/DruvinaEditor.h"

// The CLIP switch bound to the Clip switch parameter. Laid out for a height
// of 72: title band 0–16, control band 22–54, caption 58–71. It toggles on a
// release inside the control band, wherever the press was; one complete host
// gesture per toggle, as is Space (or Enter) when it has the keyboard focus.
// Message thread only.
class DruvinaEditor::Interrupteur : public bremoni::theme::ControleSurvole
{
public:
    explicit Interrupteur (const bremoni::parametres::Parametre& parametre);
    ~Interrupteur() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& k) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool estActif() const noexcept { return actif; }
    // On or off as one gesture.
    void basculer();
    bool marqueFocusVisible() const noexcept { return marque.visible(); }

private:
    const bremoni::parametres::Parametre& parametre;
    juce::ParameterAttachment attache;
    bremoni::commande::MarqueFocus marque;
    bool pressionMenu = false; // the press was the menu's button: its release toggles nothing
    bool actif = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Interrupteur)
};
