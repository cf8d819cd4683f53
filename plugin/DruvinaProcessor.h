#pragma once

#include "autoreglage/Auto.h"
#include "dsp/AidesEcoute.h"
#include "dsp/AccumulateursMesure.h"
#include "dsp/HistoriqueEcran.h"
#include "dsp/MoteurTransitoires.h"
#include "parametres/Parametres.h"
#include "parametres/ReglagesAB.h"
#include "plugin/FaceEditeur.h"
#include "plugin/LectureEtat.h"
#include "reseau/Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

// The object the host creates: owns and wires the parameters, the engine, the
// display feed, the link and Auto. Message thread for everything except
// processBlock / processBlockBypassed (audio thread). The editor sees it through
// FaceEditeur only.
class DruvinaProcessor : public juce::AudioProcessor, public FaceEditeur, public bremoni::etat::ChargeurEtat
{
public:
    // Samples per engine run; sizes the scratch arrays, which live on the audio
    // thread's stack: shared by every instance it runs, they stay in its cache.
    static constexpr int tailleTranche = 1024;

    DruvinaProcessor();
    ~DruvinaProcessor() override;

    // Joins the process's link service, once the processor is whole: the link's
    // thread calls back into it (its parameters, its measurements) from then on.
    // The plug-in's creation (createPluginFilter) calls it; a processor made
    // otherwise (tests, tools) stays off the link unless it is called. Again: no effect.
    void demarrerLien();

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock; // double precision: the framework's defaults
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    // Defined beside the editor (editor/DruvinaEditor.cpp): the shell never
    // includes the editor, which reads the shell.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* donnees, int taille) override;
    bool chargerEtat (const void* donnees, int taille) override;
    void updateTrackProperties (const TrackProperties& proprietes) override;
    bool isBusesLayoutSupported (const BusesLayout& disposition) const override;

    // The settings of a block, from the raw parameter values rounded to their steps.
    ReglagesMoteur lireReglages() const noexcept;

    // FaceEditeur: what the editor reads and drives.
    juce::AudioProcessor& processeurAudio() noexcept override { return *this; }
    const bremoni::parametres::JeuParametres& jeuParametres() const noexcept override { return jeuParametres_; }
    const HistoriqueEcran& historique() const noexcept override { return historique_; }
    const bremoni::autoreglage::Auto& autoReglage() const noexcept override { return autoReglage_; }
    void basculerAuto() override;
    bool estRelie() const noexcept override { return membre_.estRelie(); }
    int latenceEchantillons() const noexcept override { return getLatencySamples(); }
    double frequenceEchantillonnage() const noexcept override { return getSampleRate(); }
    void ecouterDifference (bool oui) override { difference.store (oui, std::memory_order_relaxed); }
    bool differenceEcoutee() const noexcept override { return difference.load (std::memory_order_relaxed); }
    void ecouterComparaison (bool oui) override { comparaison.store (oui, std::memory_order_relaxed); }
    bool comparaisonEcoutee() const noexcept override { return comparaison.load (std::memory_order_relaxed); }
    void mesurerComparaison (bool oui) override { mesuresDemandees.fetch_add (oui ? 1 : -1, std::memory_order_relaxed); }
    float gainComparaisonDb() const noexcept override { return gainComparaison.load (std::memory_order_relaxed); }
    bool reglagesBEnService() override { return reglagesAB().bEnService(); }
    void basculerReglagesAB() override { reglagesAB().basculer(); }
    void copierReglagesAB() override { reglagesAB().copier(); }

    // The parts themselves, for the tests, the benchmarks and the fuzz targets.
    juce::AudioProcessorValueTreeState& parametres() noexcept { return parametres_; }
    MoteurTransitoires& moteur() noexcept { return moteur_; }
    bremoni::reseau::Membre& membre() noexcept { return membre_; }
    HistoriqueEcran& historique() noexcept { return historique_; }
    bremoni::autoreglage::Auto& autoReglage() noexcept { return autoReglage_; }

    // The measurement accumulators (dernierSon in ms of getMillisecondCounterHiRes):
    // raised by the audio thread's block processing only. relever reads and resets
    // them (mesurer, every cycle while linked); lireMesures only reads.
    AccumulateursMesure::Releve releverMesures() noexcept { return mesures.relever(); }
    AccumulateursMesure::Releve lireMesures() const noexcept { return mesures.lire(); }

    // The link's measurement cycle (its thread, every 300 ms while linked): collects
    // the accumulators and gives "mesures" when sound was heard in the last second
    // and blocks were processed, a void var otherwise.
    juce::var mesurer();

private:
    juce::AudioProcessorValueTreeState parametres_;
    // The seven parameters by name, with the raw values the audio thread reads.
    const bremoni::parametres::JeuParametres jeuParametres_ { parametres_ };
    MoteurTransitoires moteur_;
    bremoni::reseau::Membre membre_;
    HistoriqueEcran historique_;
    AccumulateursMesure mesures;

    int canauxTraites() const noexcept;
    // Clears the channels past the processed ones; the processed count, or 0 when the block cannot be worked on.
    int commencerBloc (juce::AudioBuffer<float>& tampon) noexcept;
    // Asks for the memory the block will touch all at once, so that it comes in
    // together: in a session of many instances it has left the cache since this
    // instance's last block, and fetched one miss after another it costs more
    // than the engine's arithmetic.
    void annoncer() const noexcept;
    // Runs the engine over the block, then the listening aids when asked; returns the input's peak.
    float traiterBloc (juce::AudioBuffer<float>& tampon, int nbCanaux, const ReglagesMoteur& reglages, bool avecAides) noexcept;
    void mesurerApres (const juce::AudioBuffer<float>& tampon, int nbCanaux) noexcept;
    bool blocSilencieux = false; // the engine gave back the last traiterBloc's silence without its loop

    // The listening aids: switched by the editor (message thread), read once per
    // block by the audio thread; prepareToPlay turns them off.
    AidesEcoute aides;
    std::atomic<bool> difference { false }, comparaison { false };
    std::atomic<int> mesuresDemandees { 0 };
    std::atomic<float> gainComparaison { 0.0f }; // dB, written by the audio thread
    // A / B lives on the message thread; prepareToPlay only counts, and the set
    // is forgotten at its next use.
    bremoni::parametres::ReglagesAB& reglagesAB();
    bremoni::parametres::ReglagesAB reglagesAB_ { jeuParametres_ };
    std::atomic<uint32_t> preparations { 0 };
    uint32_t preparationsVues = 0;

    FluxColonnes fluxColonnes;
    bremoni::autoreglage::Auto autoReglage_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DruvinaProcessor)
};
