#pragma once

#include <juce_graphics/juce_graphics.h>

// Runs once before main, before JUCE starts; tests that need a real window (a
// component with a peer) check its result.
// JUCE 7.0.5 windows die with BadAtom on a display without a window manager,
// so the window-manager atoms are interned before the first window opens, on
// a connection that stays open so that the server keeps them.
// False when there is no X display (the test should then skip).
bool preparerAffichageEssai();

// What the X server shows of a window (an X window id, as a peer's native
// handle gives it): its pixels inside the screen, read through X on a connection
// of the test's own, opaque. Invalid when they cannot be read.
juce::Image lireFenetreEssai (void* fenetre);

// The X keyboard focus handed back to the screen (the pointer's window), as it
// is before any window takes it.
void rendreFocusAEcran();
