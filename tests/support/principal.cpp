// Test entry point: JUCE's GUI runtime is up for the whole run and the main
// thread is the message thread, as in a host.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The user's own settings (the editor's size) are read from and written to a
    // configuration folder of this run's own, by the tests and by the hosts they start.
    const auto configuration = juce::File::createTempFile ("config");
    configuration.createDirectory();
#if JUCE_WINDOWS
    _putenv_s ("APPDATA", configuration.getFullPathName().toRawUTF8());
#else
    ::setenv ("XDG_CONFIG_HOME", configuration.getFullPathName().toRawUTF8(), 1);
#endif
    int resultat = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        resultat = RUN_ALL_TESTS();
    }
    configuration.deleteRecursively();
    return resultat;
}
