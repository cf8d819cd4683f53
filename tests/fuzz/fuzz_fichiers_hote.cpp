// druvina-host's readers of outside files. The first byte chooses the reader: an
// audio file (WAV through render's reader, WAV or AIFF through analyse's) or a
// host state file, which, once accepted, goes on to JUCE's own decoding exactly as
// the VST3 hosting decodes it.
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
            if (! druvina::hote::etatHoteLisible (reste, n, raison))
                break;
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (reste, (int) n))
                for (const char* bloc : { "IComponent", "IEditController" })
                    if (auto* enfant = xml->getChildByName (bloc))
                    {
                        juce::MemoryBlock decode;
                        decode.fromBase64Encoding (enfant->getAllSubText());
                    }
            break;
        }
    }
    return 0;
}
