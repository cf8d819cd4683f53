// The LV2 state path as a host drives it: JUCE's LV2 hosting hands a state to the
// built bundle through lilv, and JUCE's LV2 client decodes its state string before
// our setStateInformation reads the block. The first byte chooses what the input
// is: the plug-in's block (sent as base64, as a host saved it), or the state string
// itself, as a corrupted project holds it. The Turtle around it is always the one
// lilv wrote for this instance: Turtle from outside never reaches lilv in our tools.
#include "Commun.h"
#include "Hote.h"

#include <sanitizer/lsan_interface.h>

namespace
{
const juce::ScopedJuceInitialiser_GUI* messages = nullptr;
juce::AudioPluginInstance* instance = nullptr;
juce::String modele; // the host's state text, with the state string's place marked
constexpr const char* cle = ":StateString> \"";
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    messages = new juce::ScopedJuceInitialiser_GUI();
    juce::String erreur;
    // The host side lives for the whole run and JUCE's LV2 hosting loses a few of
    // lilv's collections while scanning: only what each input allocates is checked.
    __lsan_disable();
    instance = druvina::hote::chargerBundle (juce::File (DRUVINA_LV2), 48000.0, 512, erreur).release();
    __lsan_enable();
    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", DRUVINA_LV2, erreur.toRawUTF8());
        std::abort();
    }
    juce::MemoryBlock etat;
    instance->getStateInformation (etat);
    modele = etat.toString();
    if (! modele.contains (cle))
    {
        std::fprintf (stderr, "no state string in the host's state:\n%s\n", modele.toRawUTF8());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    if (taille < 1)
        return 0;
    const juce::MemoryBlock reste (donnees + 1, taille - 1);

    juce::MemoryBlock etat;
    if (donnees[0] % 2 == 0)
        etat = druvina::hote::etatHoteDepuisPlugin (*instance, reste);
    else
    {
        // Printable ASCII (what a state string holds), written as a Turtle string.
        juce::String chaine;
        for (size_t i = 0; i < reste.getSize(); ++i)
        {
            const auto c = (char) reste[i];
            if (c < 0x20 || c > 0x7e)
                continue;
            if (c == '"' || c == '\\')
                chaine << '\\';
            chaine << juce::String::charToString ((juce::juce_wchar) c);
        }
        const int debut = modele.indexOf (cle) + (int) std::strlen (cle);
        const int fin = modele.indexOf (debut, "\"");
        const auto texte = modele.substring (0, debut) + chaine + modele.substring (fin);
        etat = juce::MemoryBlock (texte.toRawUTF8(), texte.getNumBytesAsUTF8());
    }
    instance->setStateInformation (etat.getData(), (int) etat.getSize());
    fuzz::verifierParametres (*instance);
    return 0;
}
