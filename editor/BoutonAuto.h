#pragma once

#include "editor/Commande.h"
#include "editor/DruvinaEditor.h"

// The AUTO button in the header. Mirrors the listening run of autoReglage
// (label, recorded fraction, state) and toggles it on a click released over the
// button, or on Enter or Space when it has the keyboard focus. Holds no state of
// the run itself. Message thread only.
class DruvinaEditor::BoutonAuto : public bremoni::theme::ControleSurvole
{
public:
    // What the face shows of the run: the button's label, the recorded fraction, the run's state.
    struct Lecture
    {
        juce::String libelle;
        float progression = 0.0f;
        int etat = 0;
    };

    explicit BoutonAuto (FaceEditeur& p);
    ~BoutonAuto() override;

    // Re-reads the run; repaints and returns true only when something visible changed.
    bool rafraichir();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& k) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // What a click does: starts, stops or undoes the run, then shows it.
    void appuyer();
    bool marqueFocusVisible() const noexcept { return marque.visible(); }

protected:
    // The run as the face needs it, and the click's action; overridden only by tests.
    virtual Lecture lireRun() const;
    virtual void basculerRun();

private:
    FaceEditeur& processeur;
    juce::String libelle { "AUTO" };
    float progression = 0.0f;
    int etatAffiche = 0;
    bremoni::commande::MarqueFocus marque;
    bool pressionMenu = false; // a right-click is no click on the button

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoutonAuto)
};
