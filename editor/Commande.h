#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the editor's controls share beyond their look: the keyboard focus mark,
// the right-click menu of a parameter, and their face for screen readers.
// Message thread only.
namespace bremoni::commande
{
// Whether a control shows its focus mark: only when the focus came by the
// keyboard (Tab) or a key has acted since, so a mouse click leaves the picture
// as it was. The control calls these from its focus and key handlers.
class MarqueFocus
{
public:
    void gagne (juce::Component& c, juce::Component::FocusChangeType cause);
    void perdu (juce::Component& c);
    void touche (juce::Component& c);
    bool visible() const noexcept { return montre; }

private:
    bool montre = false;
};

// The mark itself: a ring (knobs) or an outline (the other controls), in the palette's green.
void dessinerAnneauFocus (juce::Graphics& g, juce::Point<float> centre, float rayon);
void dessinerCadreFocus (juce::Graphics& g, juce::Rectangle<float> zone, float coin);

// Our own menu for a parameter, where the host offers none: "Valeur par défaut",
// and "Saisir une valeur…" when saisir is given.
juce::PopupMenu menuCommande (std::function<void()> defaut, std::function<void()> saisir);

// A right-click on controle at position (its coordinates): the host's menu for
// parametre when the host offers one (VST3 hosts through IComponentHandler3),
// else menuCommande. Returns true when the host's menu was shown.
bool montrerMenu (juce::Component& controle, const juce::AudioProcessorParameter* parametre, juce::Point<int> position,
                  std::function<void()> defaut, std::function<void()> saisir);

// A control as a screen reader sees it: role, title (the component's), value as
// text with its unit, and what can be done. Empty functions are absent features.
struct Acces
{
    juce::AccessibilityRole role = juce::AccessibilityRole::unspecified;
    std::function<juce::String()> texte;                   // the value as shown, with its unit
    std::function<bool (const juce::String&)> reglerTexte; // false when the text is not a value
    std::function<double()> valeur;                        // numeric value, in the parameter's units
    std::function<void (double)> reglerValeur;             // one host gesture, clamped
    juce::Range<double> plage;                             // of valeur
    double pas = 0.0;                                      // increment and decrement step
    std::function<juce::AccessibleState (juce::AccessibleState)> etat;
    juce::AccessibilityActions actions;
};

std::unique_ptr<juce::AccessibilityHandler> creerAcces (juce::Component& controle, Acces description);
} // namespace bremoni::commande
