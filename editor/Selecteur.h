#pragma once

#include "editor/Commande.h"
#include "editor/DruvinaEditor.h"

// The FOCUS selector: three segments bound to the Focus choice parameter.
// Laid out for a height of 72: title band 0–16, segments 22–54, captions 58–71.
// A click on a segment, or Left/Right when it has the keyboard focus, is one
// complete host gesture. Message thread only.
class DruvinaEditor::Selecteur : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Selecteur (const bremoni::parametres::Parametre& parametre);
    ~Selecteur() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& k) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // A choice by index, clamped, as one gesture (an unchanged one sends nothing).
    void choisir (int index);
    bool marqueFocusVisible() const noexcept { return marque.visible(); }

    // Index of the segment under a point of the control band, −1 for none.
    int segmentEn (juce::Point<float> position) const noexcept;

    int getChoix() const noexcept { return choix; }
    int getSurvol() const noexcept { return survol; }

private:
    const bremoni::parametres::Parametre& parametre;
    juce::ParameterAttachment attache;
    bremoni::commande::MarqueFocus marque;
    int choix = 0;   // 0 Full, 1 Low, 2 High
    int survol = -1; // segment under the mouse

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selecteur)
};
