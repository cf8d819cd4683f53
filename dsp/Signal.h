#pragma once

#include <cmath>

// Rules about the audio the plug-in is given, shared by the engine, the display
// feed, Auto's capture and the measurements.
namespace bremoni::signal
{
// Hz: what everything runs at when the host gives no usable rate.
inline constexpr double frequenceDeSecours = 48000.0;

// Hz: the highest rate anything is sized for, above the highest that hosts offer
// (768 kHz). Sizes follow the rate: at this one Auto's 6 s capture already holds
// 12 million samples, and past a few hundred MHz its length overflows an int.
inline constexpr double frequenceMax = 1.0e6;

// The host's sample rate when it is a positive number up to frequenceMax, else
// 48000 Hz: a rate nothing could be sized for is as unusable as NaN.
inline double frequenceUtilisable (double frequence) noexcept
{
    return frequence > 0.0 && frequence <= frequenceMax ? frequence : frequenceDeSecours;
}

// Linear peak (-60 dBFS) that a block must pass to count as sound: Auto records
// a block that reaches it, the measurements note a block that exceeds it.
inline constexpr float seuilSon = 0.001f;
} // namespace bremoni::signal
