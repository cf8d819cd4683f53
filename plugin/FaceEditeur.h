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

    // The listening aids. Not settings: no parameter, nothing saved or sent on
    // the link; preparing the plug-in again turns them off and forgets the B set.
    // The difference: the output minus the dry input, delayed as the output is.
    virtual void ecouterDifference (bool oui) = 0;
    virtual bool differenceEcoutee() const noexcept = 0;
    // The dry input at the processed sound's loudness over the last 3 s.
    virtual void ecouterComparaison (bool oui) = 0;
    virtual bool comparaisonEcoutee() const noexcept = 0;
    // While a view shows the comparison, both loudnesses are kept measured so
    // that its gain is ready at the first press; one false for every true.
    virtual void mesurerComparaison (bool oui) = 0;
    // The comparison's gain as the audio thread last applied it, dB.
    virtual float gainComparaisonDb() const noexcept = 0;
    // A / B: which set is live (false A, true B), switching (one host gesture per
    // changed parameter) and copying the live set into the other.
    virtual bool reglagesBEnService() = 0;
    virtual void basculerReglagesAB() = 0;
    virtual void copierReglagesAB() = 0;

protected:
    ~FaceEditeur() = default;
};
