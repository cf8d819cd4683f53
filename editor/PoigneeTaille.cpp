/*
 * Resizes by drag: mouseDown records the editor's percentage and screen rectangle, and each
 * mouseDrag turns the total travel since the press into a snapped percentage, asking the editor to
 * change only when that percentage differs.
 */
#include "editor/PoigneeTaille.h"

#include "editor/PreferencesEditeur.h"

DruvinaEditor::PoigneeTaille::PoigneeTaille (DruvinaEditor& e) : editeur (e)
{
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    setRepaintsOnMouseActivity (false);
}

void DruvinaEditor::PoigneeTaille::paint (juce::Graphics& g)
{
    if (! isMouseOverOrDragging())
        return;
    g.setColour (bremoni::theme::paletteSombre.texteDiscret);
    const float c = (float) cote;
    for (const float retrait : { 4.0f, 8.0f, 12.0f })
        g.drawLine (c - 3.0f, retrait, retrait, c - 3.0f, 1.0f);
}

void DruvinaEditor::PoigneeTaille::mouseDown (const juce::MouseEvent&)
{
    // Each step is measured from the press, so it snaps afresh instead of drifting from the step
    // before.
    tailleDepart = editeur.getTaille();
    depart = editeur.getScreenBounds().toFloat(); // through the scales of the editor and of what holds it
    repaint();
}

void DruvinaEditor::PoigneeTaille::mouseDrag (const juce::MouseEvent& e)
{
    const auto taille = tailleVisee (tailleDepart, depart, e.getScreenPosition().toFloat() - e.getMouseDownScreenPosition().toFloat());
    if (taille != editeur.getTaille())
        editeur.changerTaille (taille);
}

int DruvinaEditor::PoigneeTaille::tailleVisee (int tailleDepart, juce::Rectangle<float> depart, juce::Point<float> deplacement) noexcept
{
    // An empty starting rectangle would divide by zero, so the size stays put.
    if (depart.getWidth() <= 0.0f || depart.getHeight() <= 0.0f)
        return tailleDepart;
    // Example: 980 × 624 at 100 pulled by (98, 62.4) grows 1.1 both ways, asks for 110 and snaps
    // to 100; pulled by (245, 156) it grows 1.25 and gets 125.
    const double croissance = ((double) (depart.getWidth() + deplacement.x) / (double) depart.getWidth()
                               + (double) (depart.getHeight() + deplacement.y) / (double) depart.getHeight())
        / 2.0;
    return PreferencesEditeur::tailleProche ((double) tailleDepart * croissance);
}
