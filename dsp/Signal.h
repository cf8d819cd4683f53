#pragma once

#include <cmath>

// Rules about the audio the plug-in is given, shared by the engine, the display
// feed, Auto's capture and the measurements.
namespace bremoni::signal
{
// Hz: what everything runs at when the host gives no usable rate.
inline constexpr double frequenceDeSecours = 48000.0;

// The host's sample rate when it is a positive finite number, else 48000 Hz.
inline double frequenceUtilisable (double frequence) noexcept
{
    return frequence > 0.0 && std::isfinite (frequence) ? frequence : frequenceDeSecours;
}

// Linear peak (-60 dBFS) that a block must pass to count as sound: Auto records
// a block that reaches it, the measurements note a block that exceeds it.
inline constexpr float seuilSon = 0.001f;
} // namespace bremoni::signal
