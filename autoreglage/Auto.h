#pragma once

#include "parametres/Parametres.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bremoni::autoreglage
{
// One parameter value, in the parameter's own units (a choice is its index, a switch 0 or 1).
struct Reglage
{
    parametres::Cle parametre = parametres::Cle::attaque;
    float valeur = 0.0f;
};

// What the analysis returns: values to apply in order, the summary, or an error (no prefix, no full stop).
struct Resultat
{
    std::vector<Reglage> reglages;
    juce::String resume;
    juce::String erreur;
    int ecartes = 0; // samples left out of the analysis (ecarterEchantillons)
};

// The listening session behind the AUTO button: records up to 6 s of sound from
// the audio thread, analyses it on a worker thread, applies the proposal as host
// gestures and keeps the previous values for undo. Everything runs on the
// message thread except capturer (audio thread) and calculer (the worker).
class Auto : public juce::Timer
{
public:
    enum Etat
    {
        Repos = 0,
        Ecoute = 1,
        Calcul = 2,
        Fait = 3,
        Echec = 4
    };

    Auto();
    ~Auto() override;

    // Sizes the capture for 6 s; a run in progress goes on when nothing changes.
    void preparerCapture (double frequence, int nbCanaux);
    // Audio thread: records the block if armed and its peak reaches 0.001, samples that
    // the analysis leaves out (echantillonValable) not counted. No lock, no allocation.
    void capturer (const juce::AudioBuffer<float>& bloc) noexcept;
    // The AUTO click: starts, stops or undoes.
    void basculer (juce::AudioProcessorValueTreeState& arbre);

    juce::String texteBouton() const;
    float avancement() const noexcept;
    int etat() const noexcept { return etat_.load(); }
    juce::String lireMessage() const;
    // The outcome of the last run as data: its result once it is done (Fait), the
    // reason alone once it failed (Echec, the reason the status line shows between
    // "Auto : " and the full stop), an empty one otherwise.
    Resultat lireIssue() const;

    // Drives a run, every 100 ms while one is active (public as juce::Timer's override, so tests can tick it).
    void timerCallback() override;

    // The analysis, installed by the processor; called on the worker thread.
    std::function<Resultat (const juce::AudioBuffer<float>&, double)> analyse;

    // Milliseconds of the session clock (message thread); tests replace it to
    // run the 25 s rule without waiting.
    std::function<double()> horlogeMs { [] { return juce::Time::getMillisecondCounterHiRes(); } };

private:
    void appliquer (const std::vector<Reglage>& liste);
    void echouer (const juce::String& raison);
    void afficher (const juce::String& texte);
    void calculer (double frequenceCopie);
    int longueur() const noexcept { return capture.getNumSamples(); }

    mutable std::mutex verrouMessage;
    juce::AudioBuffer<float> capture;
    juce::AudioBuffer<float> copie;
    double frequence = 0.0;
    double debutMs = 0.0;
    std::atomic<int> position { 0 };
    std::atomic<bool> arme { false };
    std::atomic<bool> pret { false };
    std::atomic<int> etat_ { Repos };
    juce::AudioProcessorValueTreeState* arbreParametres = nullptr;
    std::optional<parametres::JeuParametres> jeu; // of arbreParametres
    std::thread fil;
    Resultat resultat;
    std::vector<Reglage> avant;
    juce::String message;
    juce::String raison; // of the last failure
};
} // namespace bremoni::autoreglage
