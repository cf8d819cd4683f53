#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace druvina::hote
{
// Opens the instance's editor in a real window on the X display (Xvfb on a
// machine without a screen), lets it run for dureeMs and writes what the
// window shows to a PNG. echelle is the content scale (1 or 2).
bool capturerEditeur (juce::AudioPluginInstance& instance, const juce::File& png, float echelle, int dureeMs,
                      juce::String& erreur);

// JUCE 7.0.5 windows die with BadAtom on a display without a window manager:
// the window-manager atoms must exist before the first window opens.
bool preparerAffichage (juce::String& erreur);
}
