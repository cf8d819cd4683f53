#pragma once

#include "autoreglage/Auto.h"
#include "dsp/HistoriqueEcran.h"
#include "parametres/Parametres.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the editor sees of the plug-in, and all it sees: the parameter set it
// draws and drives, the display feed it paints, Auto's run, the link's state and
// the latency it reports. The processor implements it; the editor holds this
// face and nothing else of it. Message thread.
class FaceEditeur
{
public:
    // The processor as JUCE's editor base class knows it (the editor's owner).
    virtual juce::AudioProcessor& processeurAudio() noexcept = 0;

    virtual const bremoni::parametres::JeuParametres& jeuParametres() const noexcept = 0;
    // Written by the audio thread, read by the editor's painting.
    virtual const HistoriqueEcran& historique() const noexcept = 0;

    // Auto's run: its state, button text, progress and message, read only.
    virtual const bremoni::autoreglage::Auto& autoReglage() const noexcept = 0;
    // Starts a run, or stops the one going on (Auto's button).
    virtual void basculerAuto() = 0;

    // Whether the link has a leader.
    virtual bool estRelie() const noexcept = 0;

    // The latency reported to the host, in samples, and the sample rate it is at
    // (0 before the host prepares the plug-in).
    virtual int latenceEchantillons() const noexcept = 0;
    virtual double frequenceEchantillonnage() const noexcept = 0;

protected:
    ~FaceEditeur() = default;
};
