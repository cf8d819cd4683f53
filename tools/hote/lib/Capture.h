#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace druvina::hote
{
// A bare top-level window exactly the size of what it shows, as a host embeds an
// editor: no frame around it. Without content it is an empty black window of the
// given size (what the host's own window costs).
struct Cadre : juce::Component, juce::ComponentListener
{
    explicit Cadre (juce::Component& contenu);
    Cadre (int largeur, int hauteur);
    ~Cadre() override;

    // Opens the window at the top left of the screen. horsEcran: its pixels are also
    // kept off the screen (X11's Composite extension), whole even where the window
    // passes the screen's edge, so that lirePixels can read them.
    void montrer (bool horsEcran = false);
    // What the window shows; an invalid image with the reason otherwise.
    juce::Image lirePixels (juce::String& erreur);

    void paint (juce::Graphics& g) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;

    juce::Component* const contenu;

private:
    bool horsEcranObtenu = false;
};

// The exit code when the X display is lost while the editor is shown: the one for an
// editor that could not be shown (Hote.h's sortiePlugin).
inline constexpr int codeAffichagePerdu = 4;

// Opens the instance's editor in a real window on the X display (Xvfb on a
// machine without a screen), lets it run for dureeMs and returns what the
// window shows, whatever the screen's size. echelle is the content scale (1 or 2).
juce::Image capturerEditeur (juce::AudioPluginInstance& instance, float echelle, int dureeMs, juce::String& erreur);
// The same, written to a PNG file (through Ecriture: a device or a FIFO is written through).
bool capturerEditeur (juce::AudioPluginInstance& instance, const juce::File& png, float echelle, int dureeMs, juce::String& erreur);

// JUCE 7.0.5 windows die with BadAtom on a display without a window manager:
// the window-manager atoms must exist before the first window opens.
bool preparerAffichage (juce::String& erreur);
}
