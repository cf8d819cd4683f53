#pragma once

#include "plugin/DruvinaProcessor.h"

namespace fuzz
{
// The one processor a target drives for its whole run, made on the first call
// (from LLVMFuzzerInitialize, on the thread that runs the inputs), after JUCE's
// message side and destroyed before it.
inline DruvinaProcessor& processeur()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static DruvinaProcessor unique;
    return unique;
}
} // namespace fuzz
