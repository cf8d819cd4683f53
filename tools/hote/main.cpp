#include "Hote.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
        return 2;
    juce::String erreur;
    auto instance = druvina::hote::chargerBundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), 48000.0, 512, erreur);
    if (instance == nullptr)
    {
        std::cerr << erreur << std::endl;
        return 1;
    }
    std::cout << instance->getName() << std::endl;
    return 0;
}
