#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The processor and the editor need JUCE's message side; this thread is the
// message thread for every benchmark.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
