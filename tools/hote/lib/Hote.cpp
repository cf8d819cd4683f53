#include "Hote.h"

#include "plugin/GardeEtat.h"

#include <cmath>

namespace druvina::hote
{
namespace
{
const char* const idsConnus[] = { "attaque", "sustain", "vitesse", "focus", "sortie", "mix", "clip" };

// The VST3 wrapper numbers each parameter from the hash of its ID, top bit cleared.
juce::String numeroVst3 (const juce::String& id)
{
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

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

bool trouverDescription (const juce::File& bundle, juce::PluginDescription& description, juce::String& erreur)
{
    if (! bundle.exists())
    {
        erreur = "no bundle at " + bundle.getFullPathName();
        return false;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, cheminModule (bundle));
    if (descriptions.isEmpty())
    {
        erreur = "no VST3 plug-in could be loaded from " + bundle.getFullPathName();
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
    trouverDescription (bundle, description, erreur);
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence,
                                                          int tailleBloc, juce::String& erreur)
{
    juce::PluginDescription description;
    if (! trouverDescription (bundle, description, erreur))
        return nullptr;

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (description, frequence, tailleBloc, erreur);
    if (instance == nullptr && erreur.isEmpty())
        erreur = "the plug-in could not be instantiated";
    return instance;
}

juce::AudioProcessorParameter* trouverParametre (juce::AudioPluginInstance& instance, const juce::String& id)
{
    const auto numero = numeroVst3 (id);
    for (auto* p : instance.getParameters())
        if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hp->getParameterID() == numero)
                return p;
    return nullptr;
}

juce::String idDe (const juce::AudioProcessorParameter& parametre)
{
    const auto* hp = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parametre);
    if (hp == nullptr)
        return {};

    for (auto* id : idsConnus)
        if (numeroVst3 (id) == hp->getParameterID())
            return id;
    return hp->getParameterID();
}

bool reglerParametre (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valeur,
                      juce::String& erreur)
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

    if (p->isDiscrete() && numerique)
    {
        // A choice or a switch given by its index.
        const int pas = juce::jmax (2, p->getNumSteps());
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
    const auto ensemble = nbCanaux == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout disposition;
    disposition.inputBuses.add (ensemble);
    disposition.outputBuses.add (ensemble);
    if (! instance.setBusesLayout (disposition))
        return false;

    const int latenceAvant = instance.getLatencySamples();
    instance.prepareToPlay (frequence, tailleBloc);

    // The plug-in reports a latency change from its own message thread and the host
    // side takes it on ours: let both run before anyone reads the latency.
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiNotificationsMs * 5;
    pomperMessages (delaiNotificationsMs);
    while (instance.getLatencySamples() == latenceAvant && juce::Time::getMillisecondCounter() < fin)
        pomperMessages (10);
    return true;
}

void rendre (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int tailleBloc, bool contourne)
{
    if (auto* bypass = instance.getBypassParameter())
        bypass->setValueNotifyingHost (contourne ? 1.0f : 0.0f);

    const int nbCanaux = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> bloc (juce::jmax (1, nbCanaux), tailleBloc);
    juce::MidiBuffer midi;

    for (int debut = 0; debut < audio.getNumSamples(); debut += tailleBloc)
    {
        const int n = juce::jmin (tailleBloc, audio.getNumSamples() - debut);
        bloc.setSize (bloc.getNumChannels(), n, false, false, true);
        for (int c = 0; c < bloc.getNumChannels(); ++c)
            bloc.copyFrom (c, 0, audio, juce::jmin (c, audio.getNumChannels() - 1), debut, n);

        instance.processBlock (bloc, midi);
        midi.clear();

        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.copyFrom (c, debut, bloc, juce::jmin (c, bloc.getNumChannels() - 1), 0, n);
    }
}

juce::MemoryBlock etatPluginDepuisHote (const juce::MemoryBlock& etatHote)
{
    juce::MemoryBlock bloc;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (etatHote.getData(), (int) etatHote.getSize()))
        if (auto* composant = xml->getChildByName ("IComponent"))
            bloc.fromBase64Encoding (composant->getAllSubText());
    return bloc;
}

juce::MemoryBlock etatHoteDepuisPlugin (const juce::MemoryBlock& etatPlugin)
{
    juce::XmlElement etat ("VST3PluginState");
    etat.createNewChildElement ("IComponent")->addTextElement (etatPlugin.toBase64Encoding());
    juce::MemoryBlock bloc;
    juce::AudioProcessor::copyXmlToBinary (etat, bloc);
    return bloc;
}

bool etatHoteLisible (const void* donnees, size_t taille, juce::String& raison)
{
    if (taille > tailleMaxFichierEtat || ! bremoni::etat::blocXmlAcceptable (donnees, taille))
    {
        raison = "not a host state (expected JUCE's binary XML, at most " + juce::String (tailleMaxFichierEtat >> 20)
                 + " MB, nested at most " + juce::String (bremoni::etat::profondeurMaxXml) + " deep)";
        return false;
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (donnees, (int) taille);
    if (xml == nullptr)
    {
        raison = "not a host state (its XML does not parse)";
        return false;
    }
    for (const char* bloc : { "IComponent", "IEditController" })
        if (const auto* enfant = xml->getChildByName (bloc))
            if (const auto texte = enfant->getAllSubText();
                ! bremoni::etat::base64Acceptable (texte.toRawUTF8(), texte.getNumBytesAsUTF8(), tailleMaxFichierEtat))
            {
                raison = juce::String ("not a host state (its ") + bloc + " block is not sized base64)";
                return false;
            }
    return true;
}

bool lireFichierEtat (const juce::File& fichier, juce::MemoryBlock& etat, juce::String& erreur)
{
    if (! fichier.existsAsFile())
    {
        erreur = "no file at " + fichier.getFullPathName();
        return false;
    }
    juce::String raison;
    if (fichier.getSize() > (juce::int64) tailleMaxFichierEtat)
        raison = "larger than " + juce::String (tailleMaxFichierEtat >> 20) + " MB";
    else if (! fichier.loadFileAsData (etat))
        raison = "cannot be read";
    else
        etatHoteLisible (etat.getData(), etat.getSize(), raison);

    if (raison.isNotEmpty())
    {
        erreur = "bad state file " + fichier.getFullPathName() + ": " + raison;
        return false;
    }
    return true;
}

std::unique_ptr<juce::AudioFormatReader> ouvrirAudio (juce::AudioFormatManager& formats,
                                                      std::unique_ptr<juce::InputStream> flux, juce::String& raison)
{
    const auto tailleFichier = flux != nullptr ? flux->getTotalLength() : (juce::int64) -1;
    std::unique_ptr<juce::AudioFormatReader> lecteur (formats.createReaderFor (std::move (flux)));
    if (lecteur == nullptr)
    {
        raison = "not a readable audio file";
        return nullptr;
    }

    const auto octetsParTrame = (juce::int64) lecteur->numChannels * (juce::int64) ((lecteur->bitsPerSample + 7) / 8);
    if (lecteur->numChannels < 1 || lecteur->numChannels > canauxMaxFichier)
        raison = juce::String (lecteur->numChannels) + " channels (1 to " + juce::String (canauxMaxFichier)
                 + " are read)";
    else if (! std::isfinite (lecteur->sampleRate) || lecteur->sampleRate < 1000.0 || lecteur->sampleRate > 1.0e6)
        raison = "a sample rate of " + juce::String (lecteur->sampleRate) + " Hz";
    else if (lecteur->bitsPerSample < 8 || lecteur->bitsPerSample > 64)
        raison = juce::String (lecteur->bitsPerSample) + "-bit samples";
    else if (lecteur->lengthInSamples <= 0)
        raison = "no samples";
    else if (lecteur->lengthInSamples > std::numeric_limits<int>::max()
             || (tailleFichier >= 0 && lecteur->lengthInSamples > tailleFichier / octetsParTrame))
        raison = "a header announcing " + juce::String (lecteur->lengthInSamples)
                 + " samples, more than the file holds";
    else
        return lecteur;
    return nullptr;
}

bool lireWav (std::unique_ptr<juce::InputStream> flux, juce::AudioBuffer<float>& audio, double& frequence,
              juce::String& raison)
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

bool ecrireWav (const juce::File& fichier, const juce::AudioBuffer<float>& audio, double frequence,
                juce::String& erreur)
{
    fichier.deleteFile();
    auto flux = fichier.createOutputStream();
    if (flux == nullptr)
    {
        erreur = "cannot write " + fichier.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> ecrivain (
        wav.createWriterFor (flux.get(), frequence, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (ecrivain == nullptr)
    {
        erreur = "cannot write WAV to " + fichier.getFullPathName();
        return false;
    }
    flux.release();
    return ecrivain->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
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

Niveaux mesurer (const juce::AudioBuffer<float>& audio, int debut)
{
    double somme = 0.0;
    float crete = 0.0f;
    int64_t compte = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = juce::jmax (0, debut); i < audio.getNumSamples(); ++i)
        {
            const float y = audio.getSample (c, i);
            crete = juce::jmax (crete, std::abs (y));
            somme += (double) y * y;
            ++compte;
        }

    Niveaux niveaux;
    if (crete > 0.0f)
        niveaux.creteDb = juce::Decibels::gainToDecibels (crete, -150.0f);
    if (compte > 0 && somme > 0.0)
        niveaux.rmsDb = (float) juce::jmax (-150.0, 10.0 * std::log10 (somme / (double) compte));
    return niveaux;
}
} // namespace druvina::hote
