// druvina-host's readers of outside files. The first byte chooses the reader: an
// audio file (WAV through render's reader, WAV or AIFF through analyse's) or a
// host state file (JUCE's binary XML or an LV2 state's Turtle), which, once
// accepted, has the plug-in's block taken out of it as the tool does.
#include "Commun.h"
#include "Hote.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    if (taille < 1)
        return 0;
    const auto* reste = donnees + 1;
    const auto n = taille - 1;
    juce::String raison;

    switch (donnees[0] % 3)
    {
        case 0:
        {
            juce::AudioBuffer<float> audio;
            double frequence = 0.0;
            druvina::hote::lireWav (std::make_unique<juce::MemoryInputStream> (reste, n, false), audio, frequence, raison);
            break;
        }
        case 1:
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            if (auto lecteur = druvina::hote::ouvrirAudio (formats, std::make_unique<juce::MemoryInputStream> (reste, n, false), raison))
            {
                juce::AudioBuffer<float> audio ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
                lecteur->read (&audio, 0, (int) lecteur->lengthInSamples, 0, true, true);
            }
            break;
        }
        default:
        {
            // Once accepted, the plug-in's block is taken out as the tool does before
            // any hosting sees the state: from JUCE's binary XML, or from an LV2
            // state's Turtle by our own reader.
            if (druvina::hote::etatHoteLisible (reste, n, raison))
                druvina::hote::etatPluginDepuisHote (juce::MemoryBlock (reste, n));
            break;
        }
    }
    return 0;
}
