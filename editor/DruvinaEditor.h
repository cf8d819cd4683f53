#pragma once

#include "editor/Theme.h"
#include "plugin/FaceEditeur.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FondEditeur;

// The plug-in window: 980 × 624 in its own coordinates, a background picture
// with the card shadows, the header, the knob card, the status line and the
// painted controls. It is shown at a size of the user's own (75 to 200 %, on
// top of the host's scale), chosen from the background's right-click menu or
// by dragging the bottom-right corner and remembered for the next windows
// (PreferencesEditeur): the whole picture scales, the layout does not change. Message thread only; the host may destroy and recreate it at any
// time while the processor lives on. Each nested control has its own header.
class DruvinaEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    class Ecran;
    class Bouton;
    class Selecteur;
    class Interrupteur;
    class BoutonAuto;
    class PoigneeTaille;
    class BarreEcoute;

    static constexpr int largeurFenetre = 980;
    static constexpr int hauteurFenetre = 624;

    explicit DruvinaEditor (FaceEditeur& p);
    ~DruvinaEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override; // right-click on the background: the size menu

    // The host's scale (the VST3 and LV2 wrappers call this): the window is shown
    // at that scale times its own size, within echelleMin … echelleMax.
    void setScaleFactor (float echelleHote) override;

    // The window's own size in percent (one of PreferencesEditeur::tailles).
    int getTaille() const noexcept { return taille; }
    // Shows the window at the offered size nearest to pourcent, tells the host its
    // new size (through the wrapper that holds it) and remembers the size for the
    // windows opened after; nothing when it is the size already shown.
    void changerTaille (int pourcent);
    // The scale the window is shown at: the host's times its own size, bounded.
    float echelleTotale() const noexcept;

    // The background's right-click menu: the offered sizes, the current one ticked.
    juce::PopupMenu menuTaille();

    static constexpr float echelleMin = 0.5f, echelleMax = 4.0f;

    // Re-selects the light palette and pushes its colours into the look-and-feel.
    void appliquerTheme();
    void dessinerCarteBoutons (juce::Graphics& g);

    // Texts of the status line, kept free of painting so that they can be checked alone.
    // Latency in ms with one decimal; 1,5 while the host has not given a sample rate.
    static juce::String texteLatence (int latenceEchantillons, double frequence);
    // The left-hand text; shorter while an Auto message takes the right-hand side.
    static juce::String texteStatut (const juce::String& latence, bool relie, bool avecMessage);
    // Colour of the Auto message for a run state (Auto::Etat).
    static juce::Colour couleurMessage (int etatAuto);

    // The left-hand status text for the processor's current latency and link state.
    juce::String texteStatutActuel (bool avecMessage) const;

    juce::Rectangle<int> getZoneEntete() const noexcept { return zoneEntete; }
    juce::Rectangle<int> getZoneEcran() const noexcept { return zoneEcran; }
    juce::Rectangle<int> getZoneBoutons() const noexcept { return zoneBoutons; }
    juce::Rectangle<int> getZoneStatut() const noexcept { return zoneStatut; }

    // The Auto message last announced to screen readers (it is announced when it changes).
    const juce::String& getDerniereAnnonce() const noexcept { return derniereAnnonce; }

private:
    void timerCallback() override;
    // One tick of the 33 ms cadence: the dark-mode poll, the status line, the AUTO button, the screen.
    void battre();
    // On a window, the display's refresh paces the ticks: a tick in the same message
    // as the repaint it asks for, and no timer message between frames.
    void surRafraichissement();
    void dessinerEntete (juce::Graphics& g);
    void dessinerStatut (juce::Graphics& g);

    FaceEditeur& processeur; // all the editor sees of the processor

    // Children, in creation order: destroyed in reverse after the members below.
    std::unique_ptr<Ecran> ecran;
    std::unique_ptr<Bouton> boutonAttaque, boutonSustain, boutonVitesse, boutonSortie, boutonMix;
    std::unique_ptr<Selecteur> selecteurFocus;
    std::unique_ptr<Interrupteur> interrupteurClip;
    std::unique_ptr<BoutonAuto> boutonAuto;
    std::unique_ptr<PoigneeTaille> poignee;
    std::unique_ptr<BarreEcoute> barreEcoute; // the listening aids, left of AUTO

    juce::String messageAffiche, derniereAnnonce;
    juce::LookAndFeel_V4 apparence;
    juce::TooltipWindow infobulles { this, 500 };
    bremoni::theme::Suivi suivi;
    std::unique_ptr<FondEditeur> fond;

    int taille = 100;         // percent, the window's own size
    float echelleHote = 1.0f; // the host's last scale, sanitised
    bool relieAffiche = false;
    juce::Rectangle<int> zoneEntete, zoneEcran, zoneBoutons, zoneStatut;
    int compteurTicks = 0;

    // The timer ticks until the window's refresh takes over; it then only watches
    // that the refreshes go on (a window taken off the screen has none).
    double prochainBattement = 0.0, dernierRafraichissement = 0.0, periodeRafraichissement = 0.0; // ms
    std::unique_ptr<juce::VBlankAttachment> rafraichissement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DruvinaEditor)
};
