#pragma once

#include <juce_core/juce_core.h>

// Runs a program with the given arguments (the first is the program) and
// collects what it printed (standard output and error together) and its exit code.
struct SortieHote
{
    int code = -1;
    juce::String texte;
};

inline SortieHote lancerProgramme (const juce::StringArray& arguments)
{
    juce::ChildProcess processus;
    SortieHote s;
    if (! processus.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return s;
    s.texte = processus.readAllProcessOutput();
    processus.waitForProcessToFinish (60000);
    s.code = (int) processus.getExitCode();
    return s;
}

// The built druvina-host.
inline SortieHote lancerHote (juce::StringArray arguments)
{
    arguments.insert (0, DRUVINA_HOST);
    return lancerProgramme (arguments);
}
