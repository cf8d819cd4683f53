#include "EtatHote.h"
#include "Chargement.h"
#include "Reglages.h"
#include "Rendu.h"

#include "plugin/GardeEtat.h"

#include <cstring>

namespace druvina::hote
{
namespace
{
// Where an LV2 host's saved state (Turtle text) holds the plug-in's block, in JUCE's base64 form.
constexpr const char* cleEtatLv2 = ":StateString> \"";
} // namespace

juce::MemoryBlock lireEtat (juce::AudioPluginInstance& instance)
{
    // The host writes its parameter values to an LV2 plug-in's control ports during a
    // run: one is due before the plug-in's state holds them.
    if (estInstanceLv2 (instance))
        preparer (instance, instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0,
                  instance.getBlockSize() > 0 ? instance.getBlockSize() : 512, 2);
    juce::MemoryBlock etat;
    instance.getStateInformation (etat);
    return etat;
}

void appliquerEtat (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etat)
{
    // lilv and serd read Turtle recursively and trust it (a subject that is not a
    // preset, or deep nesting, crashes them): an LV2 instance never gets the given
    // text, only the plug-in's block taken out of it here, inside Turtle that lilv
    // itself wrote for this instance.
    if (estInstanceLv2 (instance))
    {
        const auto notre = etatHoteDepuisPlugin (instance, etatPluginDepuisHote (etat));
        instance.setStateInformation (notre.getData(), (int) notre.getSize());

        // The Turtle around the block carries this instance's port values, not the
        // state's: the ports are set to the values the plug-in now holds (the state's,
        // or its own when it refused the state), as a host's controls follow the
        // plug-in; it takes them at the run below, the same values.
        juce::MemoryBlock apres;
        instance.getStateInformation (apres);
        const auto bloc = etatPluginDepuisHote (apres);
        if (bremoni::etat::blocXmlAcceptable (bloc.getData(), bloc.getSize()))
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (bloc.getData(), (int) bloc.getSize()))
                for (const auto* enfant : xml->getChildWithTagNameIterator ("PARAM"))
                {
                    juce::String ignoree;
                    reglerParametre (instance, enfant->getStringAttribute ("id"), enfant->getStringAttribute ("value"), ignoree);
                }
    }
    else
        instance.setStateInformation (etat.getData(), (int) etat.getSize());

    // JUCE's LV2 hosting applies a state's port values at the next run: the plug-in
    // runs one silent block with them.
    if (estInstanceLv2 (instance))
        preparer (instance, instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0,
                  instance.getBlockSize() > 0 ? instance.getBlockSize() : 512, 2);
}

juce::MemoryBlock etatPluginDepuisHote (const juce::MemoryBlock& etatHote)
{
    // fromBase64Encoding allocates the size the text announces: only sized text is decoded.
    juce::MemoryBlock bloc;
    const auto decoder = [&bloc] (const juce::String& texte) {
        if (bremoni::etat::base64Acceptable (texte.toRawUTF8(), texte.getNumBytesAsUTF8(), tailleMaxFichierEtat))
            bloc.fromBase64Encoding (texte);
    };
    if (etatHote.getSize() >= 4 && std::memcmp (etatHote.getData(), "VC2!", 4) == 0)
    {
        if (bremoni::etat::blocXmlAcceptable (etatHote.getData(), etatHote.getSize()))
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (etatHote.getData(), (int) etatHote.getSize()))
                if (auto* composant = xml->getChildByName ("IComponent"))
                    decoder (composant->getAllSubText());
        return bloc;
    }

    const auto texte = etatHote.toString();
    const int debut = texte.indexOf (cleEtatLv2);
    if (debut >= 0)
        decoder (texte.substring (debut + (int) std::strlen (cleEtatLv2)).upToFirstOccurrenceOf ("\"", false, false));
    return bloc;
}

juce::MemoryBlock etatHoteDepuisPlugin (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etatPlugin)
{
    if (estInstanceLv2 (instance))
    {
        // The host's own state with the plug-in's block replaced: the rest (the
        // ports, the URIs) stays as the host writes it.
        juce::MemoryBlock modele;
        instance.getStateInformation (modele);
        const auto texte = modele.toString();
        const int debut = texte.indexOf (cleEtatLv2) + (int) std::strlen (cleEtatLv2);
        const int fin = texte.indexOf (debut, "\"");
        const auto etat = texte.substring (0, debut) + etatPlugin.toBase64Encoding() + texte.substring (fin);
        return { etat.toRawUTF8(), etat.getNumBytesAsUTF8() };
    }

    juce::XmlElement etat ("VST3PluginState");
    etat.createNewChildElement ("IComponent")->addTextElement (etatPlugin.toBase64Encoding());
    juce::MemoryBlock bloc;
    juce::AudioProcessor::copyXmlToBinary (etat, bloc);
    return bloc;
}

bool etatHoteLisible (const void* donnees, size_t taille, juce::String& raison)
{
    const auto base64Borne = [] (const juce::String& texte) {
        return bremoni::etat::base64Acceptable (texte.toRawUTF8(), texte.getNumBytesAsUTF8(), tailleMaxFichierEtat);
    };
    if (taille > tailleMaxFichierEtat)
    {
        raison = "larger than " + juce::String (tailleMaxFichierEtat >> 20) + " MB";
        return false;
    }

    // An LV2 host's state: Turtle text whose plug-in block is base64 after cleEtatLv2.
    if (taille < 4 || std::memcmp (donnees, "VC2!", 4) != 0)
    {
        if (! bremoni::etat::utf8Valide (donnees, taille))
        {
            raison = "not a host state (an LV2 state is UTF-8 text, and this is not well-formed UTF-8)";
            return false;
        }
        const auto texte = juce::String::fromUTF8 (static_cast<const char*> (donnees), (int) taille);
        const int debut = texte.indexOf (cleEtatLv2);
        if (debut < 0
            || ! base64Borne (texte.substring (debut + (int) std::strlen (cleEtatLv2)).upToFirstOccurrenceOf ("\"", false, false)))
        {
            raison = "not a host state (neither JUCE's binary XML nor an LV2 state with a sized base64 block)";
            return false;
        }
        return true;
    }

    if (! bremoni::etat::blocXmlAcceptable (donnees, taille))
    {
        raison =
            "not a host state (JUCE's binary XML nested deeper than " + juce::String (bremoni::etat::profondeurMaxXml) + " or malformed)";
        return false;
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (donnees, (int) taille);
    if (xml == nullptr)
    {
        raison = "not a host state (its XML does not parse)";
        return false;
    }
    for (const char* bloc : { "IComponent", "IEditController" })
        if (const auto* enfant = xml->getChildByName (bloc); enfant != nullptr && ! base64Borne (enfant->getAllSubText()))
        {
            raison = juce::String ("not a host state (its ") + bloc + " block is not sized base64)";
            return false;
        }
    return true;
}

bool lireFichierEtat (const juce::File& fichier, juce::MemoryBlock& etat, juce::String& erreur)
{
    if (! fichier.exists() || fichier.isDirectory())
    {
        erreur = (fichier.isDirectory() ? "a directory, not a state file: " : "no file at ") + fichier.getFullPathName();
        return false;
    }

    // The bound holds for what is read, whatever the file says of its size: a pipe or
    // a device reports none and may never end. One byte more than a state can hold
    // tells a file too large.
    juce::String raison;
    juce::FileInputStream flux (fichier);
    etat.reset();
    if (! flux.openedOk())
        raison = "cannot be read (" + flux.getStatus().getErrorMessage() + ")";
    else
    {
        juce::MemoryOutputStream lu (etat, false);
        lu.writeFromInputStream (flux, (juce::int64) tailleMaxFichierEtat + 1);
    }
    if (raison.isEmpty() && flux.getStatus().failed())
        raison = "cannot be read (" + flux.getStatus().getErrorMessage() + ")";
    else if (raison.isEmpty() && etat.getSize() > tailleMaxFichierEtat)
        raison = "larger than " + juce::String (tailleMaxFichierEtat >> 20) + " MB";
    else if (raison.isEmpty())
        etatHoteLisible (etat.getData(), etat.getSize(), raison);

    if (raison.isNotEmpty())
    {
        erreur = "bad state file " + fichier.getFullPathName() + ": " + raison;
        etat.reset();
        return false;
    }
    return true;
}
} // namespace druvina::hote
