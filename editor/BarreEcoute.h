#pragma once

#include "editor/Commande.h"
#include "editor/DruvinaEditor.h"

// The listening aids in the header, left of AUTO: the difference (Δ), the two
// sets A / B, the copy of the live set into the other ("A → B") and the dry
// sound at the processed sound's loudness ("DRY" and the gain it applies).
// Each is a button in the theme's look that the mouse, the keyboard (Return or
// Space on the focused button) and the accessibility interface drive, with a
// tooltip. The aids' state lives in the processor: the bar shows it again on
// its own timer (preparing the plug-in turns them off). Message thread.
class DruvinaEditor::BarreEcoute : public juce::Component, private juce::Timer
{
public:
    class BoutonEcoute;

    static constexpr int hauteur = 30;
    static constexpr int largeurDifference = 34, largeurAB = 54, largeurCopie = 58, largeurComparaison = 116, ecart = 6;
    static constexpr int largeur = largeurDifference + largeurAB + largeurCopie + largeurComparaison + 3 * ecart;
    // A press on DRY held at least this long is a hold: the release ends it. A
    // shorter one switches DRY on until the next click.
    static constexpr double appuiLongMs = 300.0;

    explicit BarreEcoute (FaceEditeur& p);
    ~BarreEcoute() override;

    void resized() override;

    // Shows the processor's state again; true when something visible changed.
    bool rafraichir();

    // The text of the comparison's gain, as the editor's readouts write dB: "+1,8 dB", "−0,4 dB".
    static juce::String texteGain (float gainDb);

    BoutonEcoute& boutonDifference() noexcept { return *difference; }
    BoutonEcoute& boutonAB() noexcept { return *ab; }
    BoutonEcoute& boutonCopie() noexcept { return *copie; }
    BoutonEcoute& boutonComparaison() noexcept { return *comparaison; }

private:
    void timerCallback() override;

    FaceEditeur& processeur;
    std::unique_ptr<BoutonEcoute> difference, ab, copie, comparaison;
    float gainAffiche = 0.0f; // dB, to 0.1

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarreEcoute)
};

// One button of the bar, painted in the theme's look; a toggle shows its state
// as the active gradient. Return and Space press it like a click.
class DruvinaEditor::BarreEcoute::BoutonEcoute : public juce::Button
{
public:
    enum class Genre
    {
        difference,  // toggles Δ
        ab,          // A and B side by side, the live one lit; a press switches
        copie,       // a plain press
        comparaison, // toggles DRY on a click, or holds it while pressed
    };

    BoutonEcoute (Genre genre, const juce::String& nom);

    void paintButton (juce::Graphics& g, bool survol, bool enfonce) override;
    bool keyPressed (const juce::KeyPress& touche) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    bool marqueFocusVisible() const noexcept { return marque.visible(); }

    const Genre genre;
    bool bEnService = false; // ab: which set is live
    juce::String libelle;    // copie: "A → B" or "B → A"
    juce::String texteGain;  // comparaison: the readout
    float gainDb = 0.0f;     // comparaison: its sign gives the readout's colour

private:
    double debutAppui = 0.0;
    bool etaitEnService = false;
    bremoni::commande::MarqueFocus marque; // shown as the other controls show theirs: after a key, never after a click

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoutonEcoute)
};
