#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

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

// How many of the n samples of x, counted back from the last, are digital
// silence: +0.0f, every bit clear (−0.0f, dither and denormals are not). n when
// the whole block is silence; a block of sound stops the count at its last sample.
inline int zerosFinaux (const float* x, int n) noexcept
{
    // Runs of 16 samples, their bits or-ed (a few vector instructions), from the end.
    int i = n;
    for (; i >= 16; i -= 16)
    {
        uint32_t ou = 0;
        for (int k = i - 16; k < i; ++k)
        {
            uint32_t b;
            std::memcpy (&b, x + k, sizeof b);
            ou |= b;
        }
        if (ou != 0)
            break;
    }
    for (; i > 0; --i)
    {
        uint32_t b;
        std::memcpy (&b, x + i - 1, sizeof b);
        if (b != 0)
            break;
    }
    return n - i;
}
} // namespace bremoni::signal
