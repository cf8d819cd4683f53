#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The screen's band of columns kept in the X server that shows the window, so
// that a frame sends the server only its new columns: a pixmap holds the columns
// as a ring (column k in slot k mod n), only the new ones are written into it,
// and the server copies the band's rows from it into the window. What the window
// shows is the same as when JUCE paints the band: the pixels of the screen's picture.
// A pixmap is whole whatever covers the window: where the window is covered the
// copy draws nothing, and the expose that follows repaints there through JUCE.
//
// Message thread only. Off Linux, without an X peer, or when the band does not
// land on whole device pixels of the window at the picture's scale, montrer draws
// nothing and says so: the screen then repaints through JUCE.
class BandeServeur
{
public:
    BandeServeur();
    ~BandeServeur();

    // Shows, in the window of ecran's peer, the rows `lignes` (ecran's pixels,
    // inside `bande`) of the band `bande` whose picture is `colonnes`: `echelle`
    // device pixels per pixel, the newest column N − 1 at its right edge. The
    // columns the pixmap already holds are not sent again. True when drawn.
    bool montrer (juce::Component& ecran, const juce::Image& colonnes, juce::Rectangle<int> bande, int echelle, int N,
                  const juce::RectangleList<int>& lignes);

    // The picture changed otherwise than by new columns (size, scale, palette):
    // the next montrer sends it whole.
    void oublier() noexcept;

private:
    struct Etat;
    std::unique_ptr<Etat> etat;

    JUCE_DECLARE_NON_COPYABLE (BandeServeur)
};
