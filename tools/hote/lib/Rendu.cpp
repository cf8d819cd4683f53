#include "Rendu.h"
#include "Chargement.h"

#include <cmath>

namespace druvina::hote
{
void pomperMessages (int dureeMs)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        mm->runDispatchLoopUntil (dureeMs);
}

bool preparer (juce::AudioPluginInstance& instance, double frequence, int tailleBloc, int nbCanaux, bool attendreLatence)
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
    if (! attendreLatence)
        return true;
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
