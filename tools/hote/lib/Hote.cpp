#include "Hote.h"
#include "Ecriture.h"

#include "parametres/ArbreAutonome.h"
#include "parametres/Catalogue.h"
#include "plugin/GardeEtat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace druvina::hote
{
namespace
{
// The VST3 wrapper numbers each parameter from the hash of its ID, top bit cleared.
juce::String numeroVst3 (const juce::String& id) { return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu); }

// JUCE 7.0.5's Windows VST3 hosting opens the module inside the bundle
// (Contents/x86_64-win/Name.vst3), not the bundle folder.
juce::String cheminModule (const juce::File& bundle)
{
#if JUCE_WINDOWS
    const auto module = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
    if (bundle.isDirectory() && module.existsAsFile())
        return module.getFullPathName();
#endif
    return bundle.getFullPathName();
}

// Whether a hosted parameter's ID names the plug-in's parameter id: the VST3
// number above, or the LV2 parameter URI, which ends in ":" and the ID.
bool designe (const juce::String& idHote, const juce::String& id) { return idHote == numeroVst3 (id) || idHote.endsWith (":" + id); }

bool estInstanceLv2 (const juce::AudioPluginInstance& instance) { return instance.getPluginDescription().pluginFormatName == "LV2"; }

// Where an LV2 host's saved state (Turtle text) holds the plug-in's block, in JUCE's base64 form.
constexpr const char* cleEtatLv2 = ":StateString> \"";

bool estLv2 (const juce::File& bundle) { return bundle.hasFileExtension ("lv2"); }

// The plug-in URI that an LV2 bundle's manifest describes: the subject of its
// "a lv2:Plugin" statement.
juce::String uriLv2 (const juce::File& bundle)
{
    const auto manifeste = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    const int plugin = manifeste.indexOf ("a lv2:Plugin");
    if (plugin < 0)
        return {};
    const auto avant = manifeste.substring (0, plugin);
    const int ouvrant = avant.lastIndexOfChar ('<');
    const int fermant = avant.lastIndexOfChar ('>');
    return ouvrant >= 0 && fermant > ouvrant ? avant.substring (ouvrant + 1, fermant) : juce::String();
}

// JUCE's LV2 hosting reads ~/.lv2 and the system folders as it starts, and lilv
// keeps the first bundle it meets for a URI: HOME points nowhere for that
// moment, so the bundle asked for is the one loaded even beside an installed
// copy. Then only the bundle's own folder is searched.
std::unique_ptr<juce::AudioPluginFormat> formatPour (const juce::File& bundle)
{
#if JUCE_PLUGINHOST_LV2
    if (! estLv2 (bundle))
        return std::make_unique<juce::VST3PluginFormat>();

    const juce::String home (juce::CharPointer_UTF8 (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : ""));
    const auto ailleurs = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sans-lv2", "");
    setenv ("HOME", ailleurs.getFullPathName().toRawUTF8(), 1);
    auto format = std::make_unique<juce::LV2PluginFormat>();
    setenv ("HOME", home.toRawUTF8(), 1);

    format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
    return format;
#else
    juce::ignoreUnused (bundle);
    return std::make_unique<juce::VST3PluginFormat>();
#endif
}

bool trouverDescription (const juce::File& bundle, juce::AudioPluginFormat& format, juce::PluginDescription& description,
                         juce::String& erreur)
{
    if (! bundle.exists())
    {
        erreur = "no bundle at " + bundle.getFullPathName();
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, estLv2 (bundle) ? uriLv2 (bundle) : cheminModule (bundle));
    if (descriptions.isEmpty())
    {
        erreur = "no " + format.getName() + " plug-in could be loaded from " + bundle.getFullPathName();
        return false;
    }

    description = *descriptions[0];
    return true;
}
} // namespace

void pomperMessages (int dureeMs)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        mm->runDispatchLoopUntil (dureeMs);
}

juce::PluginDescription decrire (const juce::File& bundle, juce::String& erreur)
{
    juce::PluginDescription description;
    trouverDescription (bundle, *formatPour (bundle), description, erreur);
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence, int tailleBloc, juce::String& erreur)
{
    auto format = formatPour (bundle);
    juce::PluginDescription description;
    if (! trouverDescription (bundle, *format, description, erreur))
        return nullptr;

    auto instance = format->createInstanceFromDescription (description, frequence, tailleBloc, erreur);
    if (instance == nullptr && erreur.isEmpty())
        erreur = "the plug-in could not be instantiated";
    return instance;
}

juce::AudioProcessorParameter* trouverParametre (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* p : instance.getParameters())
        if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (designe (hp->getParameterID(), id))
                return p;
    return nullptr;
}

juce::String idDe (const juce::AudioProcessorParameter& parametre)
{
    const auto* hp = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parametre);
    if (hp == nullptr)
        return {};

    for (const auto& e : bremoni::parametres::catalogue)
        if (designe (hp->getParameterID(), e.id))
            return e.id;
    return hp->getParameterID();
}

namespace
{
struct Plage
{
    float min = 0.0f, max = 0.0f;
    bool entiere = false; // a choice or a switch: whole numbers only
};

// A parameter's range in its own units as the plug-in's parameter set declares it
// (the table its layout is made from, not what a host format makes of it); false for
// an ID the set does not have.
bool plageDe (const juce::String& id, Plage& plage)
{
    ArbreAutonome arbre;
    const bremoni::parametres::JeuParametres jeu (arbre.arbre);
    const auto* p = jeu.trouver (id);
    if (p == nullptr)
        return false;
    plage.min = p->plage.start;
    plage.max = p->plage.end;
    plage.entiere =
        dynamic_cast<juce::AudioParameterChoice*> (p->objet) != nullptr || dynamic_cast<juce::AudioParameterBool*> (p->objet) != nullptr;
    return true;
}

// A number given for id, within its range; the reason otherwise.
bool nombreDansPlage (const juce::String& id, const juce::String& texte, juce::String& erreur)
{
    Plage plage;
    if (! plageDe (id, plage))
        return true;
    char* fin = nullptr;
    const double v = std::strtod (texte.toRawUTF8(), &fin);
    const auto bornes = " (" + juce::String (plage.min) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa6 "))
        + juce::String (plage.max) + (plage.entiere ? ", whole numbers)" : ")");
    if (fin == nullptr || *fin != '\0')
        erreur = "value \"" + texte + "\" is not a number";
    else if (! (v >= plage.min && v <= plage.max) || (plage.entiere && v != std::floor (v)))
        erreur = "value " + texte + " out of range for \"" + id + "\"" + bornes;
    else
        return true;
    return false;
}
} // namespace

bool reglerParametre (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valeur, juce::String& erreur)
{
    auto* p = trouverParametre (instance, id);
    if (p == nullptr)
    {
        erreur = "unknown parameter \"" + id + "\"";
        return false;
    }

    const auto texte = valeur.trim();
    const bool numerique = texte.isNotEmpty() && texte.retainCharacters ("+-0123456789.eE") == texte;
    float normalise = 0.0f;
    if (numerique && ! nombreDansPlage (id, texte, erreur))
        return false;

    // A choice or a switch of the plug-in's is given by its index. The catalogue says
    // which they are: JUCE's VST3 hosting lists no value texts, so a hosted choice looks
    // like an integer parameter, whose number would be read as a text ("1" is no
    // choice's name: the first choice).
    namespace pa = bremoni::parametres;
    pa::Cle cle {};
    const bool parIndex = pa::trouverCle (id.toStdString(), cle)
        && (pa::entree (cle).genre == pa::Genre::choix || pa::entree (cle).genre == pa::Genre::interrupteur);

    // An integer parameter (an LV2 lv2:integer port: discrete, neither a switch nor a
    // list of names) takes the number as its value, not as an index.
    const bool entier = ! parIndex && p->isDiscrete() && ! p->isBoolean() && p->getAllValueStrings().isEmpty();

    if (numerique && (parIndex || (p->isDiscrete() && ! entier)))
    {
        const int pas = parIndex ? pa::entree (cle).nbChoix() : juce::jmax (2, p->getNumSteps());
        const double index = texte.getDoubleValue();
        if (index < 0.0 || index > pas - 1 || index != std::floor (index))
        {
            erreur = "value " + texte + " out of range for \"" + id + "\"";
            return false;
        }
        normalise = (float) (index / (pas - 1));
    }
    else if (numerique || p->isDiscrete())
    {
        normalise = p->getValueForText (texte);
        if (! numerique && p->getText (normalise, 64).compareIgnoreCase (texte) != 0)
        {
            erreur = "value \"" + texte + "\" not understood for \"" + id + "\"";
            return false;
        }
    }
    else
    {
        erreur = "value \"" + texte + "\" is not a number";
        return false;
    }

    p->beginChangeGesture();
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalise));
    p->endChangeGesture();
    return true;
}

bool preparer (juce::AudioPluginInstance& instance, double frequence, int tailleBloc, int nbCanaux)
{
    // The silent run only makes the plug-in write its latency port: a short block does.
    constexpr int blocSilencieuxMax = 512;

    const auto disposition = [] (const juce::AudioChannelSet& ensemble) {
        juce::AudioProcessor::BusesLayout d;
        d.inputBuses.add (ensemble);
        d.outputBuses.add (ensemble);
        return d;
    };
    if (! instance.setBusesLayout (disposition (nbCanaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo()))
        && ! (nbCanaux == 1 && instance.setBusesLayout (disposition (juce::AudioChannelSet::stereo()))))
        return false;

    const int latenceAvant = instance.getLatencySamples();

    // JUCE's LV2 hosting makes a new plug-in on every prepare and gives it the state of
    // the ports as they were at the last run: values set on the parameters since then
    // would be lost. They are set again, and reach the ports in the silent block below.
    std::vector<float> valeurs;
    for (auto* p : instance.getParameters())
        valeurs.push_back (p->getValue());

    instance.prepareToPlay (frequence, tailleBloc);

    if (estInstanceLv2 (instance))
    {
        for (size_t i = 0; i < valeurs.size(); ++i)
            if (instance.getParameters()[(int) i]->getValue() != valeurs[i])
                instance.getParameters()[(int) i]->setValueNotifyingHost (valeurs[i]);

        // An LV2 plug-in reports its latency on an output port, which the host reads
        // after a run: one silent block, then a fresh plug-in at the same settings
        // (JUCE's LV2 hosting makes a new one on every prepare), the latency known.
        juce::AudioBuffer<float> silence (juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                                          juce::jmin (tailleBloc, blocSilencieuxMax));
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
        instance.releaseResources();
        instance.prepareToPlay (frequence, tailleBloc);
        return true;
    }

    // The plug-in reports a latency change from its own message thread and the host
    // side takes it on ours: let both run before anyone reads the latency.
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiNotificationsMs * 5;
    pomperMessages (delaiNotificationsMs);
    while (instance.getLatencySamples() == latenceAvant && juce::Time::getMillisecondCounter() < fin)
        pomperMessages (10);
    return true;
}

Rendu::Rendu (juce::AudioPluginInstance& i, int tailleBloc, bool c)
    : contourne (c), instance (i), bloc (juce::jmax (1, i.getTotalNumInputChannels(), i.getTotalNumOutputChannels()), tailleBloc)
{
    if (auto* bypass = instance.getBypassParameter())
        bypass->setValueNotifyingHost (contourne ? 1.0f : 0.0f);
}

void Rendu::traiter (juce::AudioBuffer<float>& audio)
{
    const int n = audio.getNumSamples();
    entree.ajouter (audio);
    bloc.setSize (bloc.getNumChannels(), n, false, false, true);
    for (int c = 0; c < bloc.getNumChannels(); ++c)
        bloc.copyFrom (c, 0, audio, juce::jmin (c, audio.getNumChannels() - 1), 0, n);

    instance.processBlock (bloc, midi);
    midi.clear();

    for (int c = 0; c < audio.getNumChannels(); ++c)
        audio.copyFrom (c, 0, bloc, juce::jmin (c, bloc.getNumChannels() - 1), 0, n);
    sortie.ajouter (audio);
}

void rendre (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int tailleBloc, bool contourne)
{
    Rendu rendu (instance, tailleBloc, contourne);
    for (int debut = 0; debut < audio.getNumSamples(); debut += tailleBloc)
    {
        const int n = juce::jmin (tailleBloc, audio.getNumSamples() - debut);
        juce::AudioBuffer<float> vue (audio.getArrayOfWritePointers(), audio.getNumChannels(), debut, n);
        rendu.traiter (vue);
    }
}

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

namespace
{
// The plug-in's block as its reader takes it: JUCE's binary XML envelope around a tree
// of the plug-in's own root. Anything else the plug-in refuses, keeping its settings.
bool blocDuPlugin (const juce::MemoryBlock& bloc)
{
    if (! bremoni::etat::blocXmlAcceptable (bloc.getData(), bloc.getSize()))
        return false;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bloc.getData(), (int) bloc.getSize());
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("DRUVINA");
}
} // namespace

bool appliquerEtat (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etat)
{
    // The plug-in keeps its settings when it refuses a state, and JUCE's VST3 hosting
    // drops one that is not in its envelope without a word: a state with no block of
    // this plug-in's inside (another product's, or no state at all) is refused here,
    // so that nobody reports it as loaded.
    const auto blocPlugin = etatPluginDepuisHote (etat);
    if (! blocDuPlugin (blocPlugin))
        return false;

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
    {
        // A state of the LV2 build carries the same block: it reaches the VST3 build in
        // JUCE's envelope, as the LV2 build gets a VST3 one in its Turtle above.
        const bool enveloppeVst3 = etat.getSize() >= 4 && std::memcmp (etat.getData(), "VC2!", 4) == 0;
        const auto notre = enveloppeVst3 ? etat : etatHoteDepuisPlugin (instance, blocPlugin);
        instance.setStateInformation (notre.getData(), (int) notre.getSize());
    }

    // JUCE's LV2 hosting applies a state's port values at the next run: the plug-in
    // runs one silent block with them.
    if (estInstanceLv2 (instance))
        preparer (instance, instance.getSampleRate() > 0.0 ? instance.getSampleRate() : 48000.0,
                  instance.getBlockSize() > 0 ? instance.getBlockSize() : 512, 2);
    return true;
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

namespace
{
constexpr juce::uint32 nomBloc (const char (&nom)[5])
{
    return (juce::uint32) (juce::uint8) nom[0] | ((juce::uint32) (juce::uint8) nom[1] << 8) | ((juce::uint32) (juce::uint8) nom[2] << 16)
        | ((juce::uint32) (juce::uint8) nom[3] << 24);
}

bool blocHorsFichier (juce::int64 longueur, juce::int64 debut, juce::int64 tailleFichier, juce::String& raison)
{
    if (longueur <= tailleFichier - debut)
        return false;
    raison = "a header announcing a chunk of " + juce::String (longueur) + " bytes, more than the file holds";
    return true;
}

bool canauxLisibles (unsigned int canaux, juce::String& raison)
{
    if (canaux >= 1 && canaux <= canauxMaxFichier)
        return true;
    raison = juce::String (canaux) + " channels (1 to " + juce::String (canauxMaxFichier) + " are read)";
    return false;
}

juce::String nomDe (juce::uint32 type)
{
    char nom[5] = {};
    for (int k = 0; k < 4; ++k)
        nom[k] = (char) ((type >> (8 * k)) & 0xff);
    return juce::String (nom);
}

// The format chunk, from just after its length: the channel count, and the sample
// size of float data. JUCE reads float samples as 32-bit whatever size the header
// gives, so 16-bit "float" data would come out as garbage, NaN and 3e38 peaks.
bool formatWavLisible (juce::InputStream& flux, juce::int64 longueur, juce::String& raison)
{
    constexpr int formatFlottant = 3, formatExtensible = 0xfffe;
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as it lies in the file.
    constexpr juce::uint8 sousFormatFlottant[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

    const auto format = (juce::uint16) flux.readShort();
    if (! canauxLisibles ((unsigned int) (juce::uint16) flux.readShort(), raison))
        return false;
    flux.skipNextBytes (10); // rate, bytes per second, block alignment
    const auto bits = (juce::uint16) flux.readShort();

    bool flottant = format == formatFlottant;
    if (format == formatExtensible && longueur >= 40)
    {
        flux.skipNextBytes (8); // extension size, valid bits, channel mask
        juce::uint8 sousFormat[16] = {};
        flux.read (sousFormat, sizeof (sousFormat));
        flottant = std::memcmp (sousFormat, sousFormatFlottant, sizeof (sousFormat)) == 0;
    }
    if (flottant && bits != 32)
    {
        raison = juce::String (bits) + "-bit float samples (only 32-bit float is read)";
        return false;
    }
    return true;
}

// JUCE parses iXML and axml chunks with its recursive XML reader: their text must be
// what the state's own XML scanner takes (bounded depth, size and counts).
bool xmlDeBlocLisible (juce::InputStream& flux, juce::uint32 type, juce::int64 longueur, juce::String& raison)
{
    juce::MemoryBlock texte;
    if (longueur <= (juce::int64) bremoni::etat::tailleMaxEtat)
    {
        flux.readIntoMemoryBlock (texte, (ssize_t) longueur);
        if (bremoni::etat::xmlAcceptable (static_cast<const char*> (texte.getData()), texte.getSize()))
            return true;
    }
    raison = "an " + nomDe (type) + " chunk of " + juce::String (longueur) + " bytes that is not XML the reader takes safely (larger than "
        + juce::String ((int) (bremoni::etat::tailleMaxEtat >> 10)) + " KB, nested deeper than "
        + juce::String (bremoni::etat::profondeurMaxXml) + " or malformed)";
    return false;
}

// JUCE's AIFF reader makes metadata entries for as many markers or comments as the
// chunk announces, reading past its end if need be: each takes at least 8 bytes
// (MARK: identifier, position, a padded text of at least 2; COMT: time, marker, length).
bool compteAiffLisible (juce::InputStream& flux, juce::uint32 type, juce::int64 longueur, juce::String& raison)
{
    constexpr juce::int64 octetsMinParEntree = 8;
    const auto nombre = (juce::int64) (juce::uint16) flux.readShortBigEndian();
    if (longueur >= 2 && nombre * octetsMinParEntree <= longueur - 2)
        return true;
    raison = "a " + nomDe (type) + " chunk announcing " + juce::String (nombre) + " entries in " + juce::String (longueur) + " bytes";
    return false;
}

// JUCE's AIFF reader walks a "cate" chunk's tags (its bytes after a 4-byte header) in
// steps of 50 or 118 bytes, reading each tag's first three bytes and its text up to a
// zero byte without checking the chunk's end. Tags are padded with zeros, so a chunk
// whose last three bytes are zeros keeps every such read within it.
bool categoriesAiffLisibles (juce::InputStream& flux, juce::int64 longueur, juce::String& raison)
{
    constexpr juce::int64 entete = 4, fin = 3;
    bool lisible = longueur >= entete;
    if (lisible && longueur > entete)
    {
        const auto nbFin = juce::jmin (fin, longueur - entete);
        flux.setPosition (flux.getPosition() + longueur - nbFin);
        for (juce::int64 i = 0; i < nbFin; ++i)
            lisible = lisible && flux.readByte() == 0;
    }
    if (! lisible)
        raison = "a cate chunk of " + juce::String (longueur) + " bytes"
            + (longueur < entete ? ", shorter than its header" : " whose tags are not padded with zeros");
    return lisible;
}

// JUCE's WAV and AIFF readers trust a header's sizes: they allocate a metadata chunk's
// announced length as written, and the WAV reader builds a channel layout one channel
// at a time (past a few hundred it names channel types that do not exist). The chunks
// are walked here first, the way those readers walk them, and the file is refused
// unless every chunk lies within it and every format chunk announces at most
// canauxMaxFichier channels. Other files are left to the readers.
bool blocsAudioAcceptables (juce::InputStream& flux, juce::String& raison)
{
    const auto depart = flux.getPosition();
    const auto taille = flux.getTotalLength();
    const auto verdict = [&] (bool acceptable) {
        flux.setPosition (depart);
        return acceptable;
    };
    if (taille < 0)
        return verdict (true);

    const auto premier = (juce::uint32) flux.readInt();
    if (premier == nomBloc ("RIFF") || premier == nomBloc ("RF64"))
    {
        const bool rf64 = premier == nomBloc ("RF64");
        const auto longueurRiff = (juce::uint32) flux.readInt();
        const auto debutRiff = flux.getPosition();
        if ((juce::uint32) flux.readInt() != nomBloc ("WAVE"))
            return verdict (true);

        juce::uint64 fin = (juce::uint64) longueurRiff + (juce::uint64) debutRiff;
        juce::int64 donneesRf64 = 0;
        if (rf64)
        {
            if ((juce::uint32) flux.readInt() != nomBloc ("ds64"))
                return verdict (true);
            const auto longueur = (juce::uint32) flux.readInt();
            if (longueur < 28)
                return verdict (true);
            const auto finBloc = flux.getPosition() + longueur + (longueur & 1);
            fin = (juce::uint64) flux.readInt64() + (juce::uint64) debutRiff;
            donneesRf64 = flux.readInt64();
            flux.setPosition (finBloc);
        }

        while ((juce::uint64) flux.getPosition() < fin && ! flux.isExhausted())
        {
            const auto type = (juce::uint32) flux.readInt();
            juce::int64 longueur = (juce::uint32) flux.readInt();
            const auto debut = flux.getPosition();
            if (rf64 && type == nomBloc ("data") && donneesRf64 > 0)
                longueur = donneesRf64;
            if (blocHorsFichier (longueur, debut, taille, raison))
                return verdict (false);
            if (type == nomBloc ("fmt ") && ! formatWavLisible (flux, longueur, raison))
                return verdict (false);
            if ((type == nomBloc ("iXML") || type == nomBloc ("axml")) && ! xmlDeBlocLisible (flux, type, longueur, raison))
                return verdict (false);
            flux.setPosition (debut + longueur + (longueur & 1));
        }
    }
    else if (premier == nomBloc ("FORM"))
    {
        const auto longueurForme = flux.readIntBigEndian();
        const auto fin = flux.getPosition() + longueurForme;
        const auto forme = (juce::uint32) flux.readInt();
        if (forme != nomBloc ("AIFF") && forme != nomBloc ("AIFC"))
            return verdict (true);

        while (flux.getPosition() < fin && ! flux.isExhausted())
        {
            const auto type = (juce::uint32) flux.readInt();
            const juce::int64 longueur = (juce::uint32) flux.readIntBigEndian();
            const auto debut = flux.getPosition();
            if (blocHorsFichier (longueur, debut, taille, raison))
                return verdict (false);
            if (type == nomBloc ("COMM") && ! canauxLisibles ((unsigned int) flux.readShortBigEndian(), raison))
                return verdict (false);
            if ((type == nomBloc ("MARK") || type == nomBloc ("COMT")) && ! compteAiffLisible (flux, type, longueur, raison))
                return verdict (false);
            if (type == nomBloc ("cate") && ! categoriesAiffLisibles (flux, longueur, raison))
                return verdict (false);
            const auto finBloc = debut + longueur;
            flux.setPosition (finBloc + (finBloc & 1));
        }
    }
    return verdict (true);
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> ouvrirAudio (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> flux,
                                                      juce::String& raison)
{
    if (flux != nullptr && ! blocsAudioAcceptables (*flux, raison))
        return nullptr;

    const auto tailleFichier = flux != nullptr ? flux->getTotalLength() : (juce::int64) -1;
    std::unique_ptr<juce::AudioFormatReader> lecteur (formats.createReaderFor (std::move (flux)));
    if (lecteur == nullptr)
    {
        raison = "not a readable audio file";
        return nullptr;
    }

    if (! canauxLisibles (lecteur->numChannels, raison))
        return nullptr;

    const auto octetsParTrame = (juce::int64) lecteur->numChannels * (juce::int64) ((lecteur->bitsPerSample + 7) / 8);
    if (! std::isfinite (lecteur->sampleRate) || lecteur->sampleRate < 1000.0 || lecteur->sampleRate > 1.0e6)
        raison = "a sample rate of " + juce::String (lecteur->sampleRate) + " Hz";
    else if (lecteur->bitsPerSample < 8 || lecteur->bitsPerSample > 64)
        raison = juce::String (lecteur->bitsPerSample) + "-bit samples";
    else if (lecteur->lengthInSamples <= 0)
        raison = "no samples";
    else if (lecteur->lengthInSamples > std::numeric_limits<int>::max()
             || (tailleFichier >= 0 && lecteur->lengthInSamples > tailleFichier / octetsParTrame))
        raison = "a header announcing " + juce::String (lecteur->lengthInSamples) + " samples, more than the file holds";
    else
        return lecteur;
    return nullptr;
}

bool lireWav (std::unique_ptr<juce::InputStream> flux, juce::AudioBuffer<float>& audio, double& frequence, juce::String& raison)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    const auto lecteur = ouvrirAudio (formats, std::move (flux), raison);
    if (lecteur == nullptr)
        return false;

    audio.setSize ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
    lecteur->read (&audio, 0, (int) lecteur->lengthInSamples, 0, true, true);
    frequence = lecteur->sampleRate;
    return true;
}

bool lireWav (const juce::File& fichier, juce::AudioBuffer<float>& audio, double& frequence, juce::String& erreur)
{
    if (! fichier.existsAsFile())
    {
        erreur = "no file at " + fichier.getFullPathName();
        return false;
    }

    juce::String raison;
    if (lireWav (fichier.createInputStream(), audio, frequence, raison))
        return true;
    erreur = "not a readable WAV file: " + fichier.getFullPathName() + " (" + raison + ")";
    return false;
}

bool ecrireWav (const juce::File& fichier, const juce::AudioBuffer<float>& audio, double frequence, juce::String& erreur)
{
    Ecriture ecriture (fichier.getFullPathName());
    if (! ecriture.ouvrir (erreur))
        return false;
    bool ecrit = false;
    {
        auto flux = ecriture.flux();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain (
            wav.createWriterFor (flux.get(), frequence, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (ecrivain != nullptr)
        {
            flux.release();
            ecrit = ecrivain->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
    }
    if (! ecrit)
    {
        erreur = ecriture.echecFlux();
        return false;
    }
    return ecriture.terminer (erreur);
}

juce::AudioBuffer<float> boucleBatterie (double frequence, double secondes)
{
    const int n = (int) std::lround (frequence * secondes);
    juce::AudioBuffer<float> audio (2, n);
    audio.clear();
    juce::Random hasard (1234);

    const double croche = 60.0 / 110.0 / 2.0; // eighth notes at 110 BPM
    const double pi2 = juce::MathConstants<double>::twoPi;

    for (int pas = 0; pas * croche < secondes; ++pas)
    {
        const int debut = (int) std::lround (pas * croche * frequence);
        const bool kick = pas % 4 == 0 || pas % 8 == 5;
        const bool caisse = pas % 4 == 2;

        for (int i = 0; debut + i < n && i < (int) (0.4 * frequence); ++i)
        {
            const double t = i / frequence;
            double g = 0.0, d = 0.0;

            if (kick)
            {
                const double phase = pi2 * (50.0 * t + (120.0 - 50.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
                const double k = 0.7 * std::sin (phase) * std::exp (-t / 0.12);
                g += k;
                d += k;
            }
            if (caisse)
            {
                const double bruit = hasard.nextDouble() * 2.0 - 1.0;
                const double s = 0.45 * bruit * std::exp (-t / 0.07) + 0.35 * std::sin (pi2 * 190.0 * t) * std::exp (-t / 0.05);
                g += 0.8 * s;
                d += 0.9 * s;
            }
            const double bruitHat = hasard.nextDouble() * 2.0 - 1.0;
            const double hat = 0.18 * bruitHat * std::exp (-t / 0.015);
            g += hat * 0.7;
            d += hat;

            audio.addSample (0, debut + i, (float) g);
            audio.addSample (1, debut + i, (float) d);
        }
    }
    return audio;
}

void CumulNiveaux::ajouter (const juce::AudioBuffer<float>& audio, int debut)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = juce::jmax (0, debut); i < audio.getNumSamples(); ++i)
        {
            const float y = audio.getSample (c, i);
            if (! std::isfinite (y))
            {
                ++nonFinis;
                continue;
            }
            crete = juce::jmax (crete, std::abs (y));
            somme += (double) y * y;
            ++compte;
        }
}

Niveaux CumulNiveaux::niveaux() const
{
    Niveaux niveaux;
    if (crete > 0.0f)
        niveaux.creteDb = juce::Decibels::gainToDecibels (crete, -150.0f);
    if (compte > 0 && somme > 0.0)
        niveaux.rmsDb = (float) juce::jmax (-150.0, 10.0 * std::log10 (somme / (double) compte));
    niveaux.nonFinis = nonFinis;
    niveaux.finis = compte;
    return niveaux;
}

Niveaux mesurer (const juce::AudioBuffer<float>& audio, int debut)
{
    CumulNiveaux cumul;
    cumul.ajouter (audio, debut);
    return cumul.niveaux();
}
} // namespace druvina::hote
