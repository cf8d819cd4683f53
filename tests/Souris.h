#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A mouse event on a component, at a position in its own coordinates.
inline juce::MouseEvent evenementSouris (juce::Component& cible, juce::Point<float> position, juce::ModifierKeys touches = {},
                                         int clics = 1)
{
    const auto maintenant = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, touches, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &cible, &cible, maintenant, position, maintenant, clics, false);
}
