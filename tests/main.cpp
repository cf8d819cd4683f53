#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor and the editor's controls need JUCE's message side (timers,
// the message manager); this thread is the message thread for every test.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
