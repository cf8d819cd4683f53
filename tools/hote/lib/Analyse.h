#pragma once

#include <juce_core/juce_core.h>

namespace druvina::hote
{
// druvina-host analyse FILE.wav [--piste NAME] [--whole] [--json]: what Auto would do with a file.
// Returns the process exit code.
int commandeAnalyse (const juce::StringArray& arguments);
}
