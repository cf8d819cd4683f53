#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bremoni::autoreglage
{
// One parameter value, in the parameter's own units (a choice is its index, a switch 0 or 1).
struct Reglage
{
    juce::String parametre;
    float valeur = 0.0f;
};

// What the analysis returns: values to apply in order, the summary, or an error (no prefix, no full stop).
struct Resultat
{
    std::vector<Reglage> reglages;
    juce::String resume;
    juce::String erreur;
};

// The listening session behind the AUTO button. Everything runs on the message
// thread except capturer (audio thread) and calculer (the worker thread).
class Auto : public juce::Timer
{
public:
    enum Etat { Repos = 0, Ecoute = 1, Calcul = 2, Fait = 3, Echec = 4 };

    Auto();
    ~Auto() override;

    void preparerCapture (double frequence, int nbCanaux);
    void capturer (const juce::AudioBuffer<float>& bloc) noexcept;
    void basculer (juce::AudioProcessorValueTreeState& arbre);

    juce::String texteBouton() const;
    float avancement() const noexcept;
    int etat() const noexcept { return etat_.load(); }
    juce::String lireMessage() const;

    std::function<Resultat (const juce::AudioBuffer<float>&, double)> analyse;

private:
    void timerCallback() override;

    mutable std::mutex verrouMessage;
    juce::AudioBuffer<float> capture;
    double frequence = 0.0;
    std::atomic<int> position { 0 };
    std::atomic<bool> arme { false };
    std::atomic<int> etat_ { Repos };
    juce::String message;
};
} // namespace bremoni::autoreglage
