#include "Analyse.h"

#include <iostream>

namespace druvina::hote
{
int commandeAnalyse (const juce::StringArray&)
{
    std::cerr << "analyse: not available in this build" << std::endl;
    return 2;
}
}
