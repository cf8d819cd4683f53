#pragma once

#include "editor/DruvinaEditor.h"

// The corner that resizes the window: dragged, it picks the offered size (see
// PreferencesEditeur) nearest to where the corner is pulled, the aspect kept.
// Invisible at rest, so that the window looks the same at every size; under the
// mouse it shows three short diagonal strokes in the theme's discreet colour.
// Message thread only.
class DruvinaEditor::PoigneeTaille : public juce::Component
{
public:
    explicit PoigneeTaille (DruvinaEditor& editeur);

    static constexpr int cote = 16; // px, in the editor's own coordinates

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override { repaint(); }

    // The size, in percent, for a corner pulled by `deplacement` screen pixels from
    // a window of `depart` screen pixels shown at `tailleDepart` percent: the mean of
    // the two directions' growth, so that a diagonal pull follows the mouse.
    static int tailleVisee (int tailleDepart, juce::Rectangle<float> depart, juce::Point<float> deplacement) noexcept;

private:
    DruvinaEditor& editeur;
    int tailleDepart = 100;
    juce::Rectangle<float> depart; // the window on the screen when the drag began

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PoigneeTaille)
};
