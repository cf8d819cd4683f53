#pragma once

#include "plugin/DruvinaProcessor.h"

namespace fuzz
{
// The one processor a target drives for its whole run, made on the first call
// (from LLVMFuzzerInitialize, on the thread that runs the inputs), after JUCE's
// message side. Neither is destroyed: at exit, JUCE's own statics may already be
// gone, and the run ends with the process anyway.
inline DruvinaProcessor& processeur()
{
    static const auto* messages = new juce::ScopedJuceInitialiser_GUI();
    static auto* unique = new DruvinaProcessor();
    juce::ignoreUnused (messages);
    return *unique;
}
} // namespace fuzz
