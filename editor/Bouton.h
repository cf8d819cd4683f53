#pragma once

#include "editor/Commande.h"
#include "editor/DruvinaEditor.h"

#include <functional>
#include <memory>

// A rotary knob for one continuous parameter, big (ATTACK, SUSTAIN) or small.
// A transparent slider over the dial does the mouse work and is attached to
// the parameter; the knob paints everything itself from the current palette.
// Shift or Ctrl slows the drag and the wheel tenfold. The slider takes the
// keyboard focus (arrows, Page Up/Down, Home/End, Delete, Enter); a click on the
// readout or Enter opens a text field over it, for a value typed in the
// parameter's units. Message thread only.
class DruvinaEditor::Bouton : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Teinte
    {
        parSigne = 0,
        vert = 1,
        sortie = 2
    };
    using Format = std::function<juce::String (double)>;

    Bouton (const bremoni::parametres::Parametre& parametre, const juce::String& nom, bool grand, int teinte, Format formatValeur,
            const juce::String& etiquetteGauche, const juce::String& etiquetteDroite, const juce::String& sousTitre);
    ~Bouton() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The knob itself ignores the mouse, so its tip also goes on the slider that lies under it.
    void setTooltip (const juce::String& texte) override;

    // Readout texts. n = the value rounded to the nearest integer, halves to even.
    static juce::String pourcentSigne (double valeur); // +35 %, −20 %, 0 %
    static juce::String pourcent (double valeur);      // 50 %
    static juce::String decibels (double valeur);      // +3,5 dB

    juce::Slider& getCurseur() noexcept { return curseur; }
    juce::String texteValeur() const { return formatValeur ? formatValeur (curseur.getValue()) : juce::String(); }

    // Only the slider's square and the readout take the mouse; elsewhere clicks go to the editor.
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The text field over the readout: opened with the readout's text selected;
    // Enter applies (one host gesture), Escape or a click elsewhere cancels.
    void ouvrirSaisie();
    bool saisieOuverte() const noexcept { return saisie.isVisible(); }
    juce::TextEditor& getSaisie() noexcept { return saisie; }
    // What Enter does: false (field kept open, its text selected) when the text is not a value.
    bool validerSaisie();
    void fermerSaisie();

    // A value in the parameter's units as one host gesture, clamped and snapped.
    void reglerValeur (double valeur);
    // The right-click menu at a point of the knob: the host's, else ours.
    void montrerMenu (juce::Point<int> position);
    bool marqueFocusVisible() const noexcept { return marque.visible(); }

    // Where the readout is drawn, in the knob's coordinates.
    juce::Rectangle<float> zoneValeur() const;

private:
    // The slider with the fine modifiers, the keys and the screen reader's face.
    class Curseur : public juce::Slider
    {
    public:
        explicit Curseur (Bouton& b) : bouton (b) {}
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& molette) override;
        bool keyPressed (const juce::KeyPress& touche) override;
        void focusGained (FocusChangeType cause) override;
        void focusLost (FocusChangeType cause) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        Bouton& bouton;
        // The drag as the slider sees it: the mouse's moves, slowed while a fine modifier is held.
        juce::Point<float> derniere, virtuelle;
        bool clicDroit = false;
    };

    bool touche (const juce::KeyPress& k);

    const bremoni::parametres::Parametre& parametre;
    Curseur curseur { *this };
    juce::TextEditor saisie;
    bremoni::commande::MarqueFocus marque;
    std::unique_ptr<juce::SliderParameterAttachment> attache;
    juce::String nom, etiquetteGauche, etiquetteDroite, sousTitre;
    bool grand;
    int teinte;
    Format formatValeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bouton)
};
