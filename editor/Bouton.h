#pragma once

#include "editor/DruvinaEditor.h"

#include <functional>
#include <memory>

// A rotary knob for one continuous parameter, big (ATTACK, SUSTAIN) or small.
// A transparent slider over the dial does the mouse work and is attached to
// the parameter; the knob paints everything itself from the current palette.
// Message thread only.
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

private:
    juce::Slider curseur;
    std::unique_ptr<juce::SliderParameterAttachment> attache;
    juce::String nom, etiquetteGauche, etiquetteDroite, sousTitre;
    bool grand;
    int teinte;
    Format formatValeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bouton)
};
