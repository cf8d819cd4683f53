/*
 * Binds an on/off switch to its parameter through a ParameterAttachment. The attachment callback
 * is the only place actif changes: it repaints and notifies accessibility. Mouse release, Space or
 * Return, accessibility toggle/press and the menu's reset all set the value as one complete
 * gesture, and the callback then reflects it. paint derives every colour and the state text from
 * actif and the hover and focus states.
 */
#include "editor/Interrupteur.h"

#include "editor/BandesControle.h"

#include <utility>

using namespace bremoni::theme::bandes;
using bremoni::theme::paletteCourante;

namespace
{
juce::String texteEtat (bool actif)
{
    return actif ? juce::String ("En service") : juce::String (juce::CharPointer_UTF8 ("\xc3\x89teint"));
}
} // namespace

DruvinaEditor::Interrupteur::Interrupteur (const bremoni::parametres::Parametre& p)
    : parametre (p), attache (*parametre.objet, [this] (float valeur) {
          // Any value above 0.5 counts as on, so 0.6 and 1.0 both light the switch.
          const bool nouveau = valeur > 0.5f;
          const bool change = nouveau != actif;
          actif = nouveau;
          repaint();
          // Repaint happens on every callback, but the accessibility event is sent only when the
          // state really flips.
          if (change)
              if (auto* acces = getAccessibilityHandler())
                  acces->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
      })
{
    // Starting from off means the first update counts as a change only when the parameter is
    // already on.
    actif = false;
    attache.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setTitle (parametre.entree.nom);
}

void DruvinaEditor::Interrupteur::basculer() { attache.setValueAsCompleteGesture (actif ? 0.0f : 1.0f); }

void DruvinaEditor::Interrupteur::mouseDown (const juce::MouseEvent& e)
{
    pressionMenu = e.mods.isPopupMenu();
    if (! pressionMenu)
        return;
    // The menu's action can run after this component is gone, so it holds a SafePointer and checks
    // it first.
    juce::Component::SafePointer<Interrupteur> moi (this);
    bremoni::commande::montrerMenu (
        *this, parametre.objet, e.getPosition(),
        [moi] {
            // Resetting toggles only when the state differs from the default: default 1.0 with the
            // switch off turns it on, while a switch already at its default sends no gesture.
            if (moi != nullptr && moi->actif != (moi->parametre.defaut > 0.5f))
                moi->basculer();
        },
        nullptr);
}

bool DruvinaEditor::Interrupteur::keyPressed (const juce::KeyPress& k)
{
    // Other keys return false so they travel on to the parent components.
    if (k.getKeyCode() != juce::KeyPress::spaceKey && k.getKeyCode() != juce::KeyPress::returnKey)
        return false;
    basculer();
    marque.touche (*this);
    return true;
}

void DruvinaEditor::Interrupteur::focusGained (FocusChangeType cause) { marque.gagne (*this, cause); }
void DruvinaEditor::Interrupteur::focusLost (FocusChangeType) { marque.perdu (*this); }

std::unique_ptr<juce::AccessibilityHandler> DruvinaEditor::Interrupteur::createAccessibilityHandler()
{
    bremoni::commande::Acces a;
    a.role = juce::AccessibilityRole::toggleButton;
    // The text is read at query time, so a screen reader hears the current state rather than the
    // one at creation.
    a.texte = [this] { return texteEtat (actif); };
    a.etat = [this] (juce::AccessibleState etat) {
        etat = etat.withCheckable();
        return actif ? etat.withChecked() : etat;
    };
    a.actions = juce::AccessibilityActions()
                    .addAction (juce::AccessibilityActionType::focus, [this] { grabKeyboardFocus(); })
                    .addAction (juce::AccessibilityActionType::toggle, [this] { basculer(); })
                    .addAction (juce::AccessibilityActionType::press, [this] { basculer(); });
    return bremoni::commande::creerAcces (*this, std::move (a));
}

DruvinaEditor::Interrupteur::~Interrupteur() = default;

void DruvinaEditor::Interrupteur::mouseUp (const juce::MouseEvent& e)
{
    // exchange clears the flag and returns its old value, so only the release following a menu
    // press is skipped.
    if (std::exchange (pressionMenu, false))
        return;
    const auto position = e.position;
    // Only where the release lands matters; a release over the title or the caption toggles
    // nothing, even after a press inside the band.
    if (position.x >= 0.0f && position.x < (float) getWidth() && position.y >= hautControle && position.y < basControle)
        attache.setValueAsCompleteGesture (actif ? 0.0f : 1.0f);
}

void DruvinaEditor::Interrupteur::paint (juce::Graphics& g)
{
    const auto& p = *paletteCourante;
    const float w = (float) getWidth();
    const float hauteurBande = basControle - hautControle;

    bremoni::theme::dessinerTitre (g, *this, "CLIP", hauteurTitre, 11.5f);

    g.setColour (estSurvole() ? p.surfaceSurvol : p.surface);
    g.fillRoundedRectangle (0.0f, hautControle, w, hauteurBande, coinControle);

    g.setColour (actif ? p.vert.withAlpha ((juce::uint8) 0xCC) : p.bordureControle);
    // The half-pixel inset centres the one-pixel stroke on pixel rows and columns; the width is
    // clamped so a very narrow switch never gets a negative rectangle.
    g.drawRoundedRectangle (0.5f, hautControle + 0.5f, juce::jmax (w - 1.0f, 0.0f), hauteurBande - 1.0f, coinControle, 1.0f);

    // Glow and thumb share the centre (20, 38).
    if (actif)
    {
        g.setColour (p.vert.withAlpha ((juce::uint8) 0x40));
        g.fillEllipse (11.0f, 29.0f, 18.0f, 18.0f);
    }
    g.setColour (actif ? p.vert : p.curseurEteint);
    g.fillEllipse (15.5f, 33.5f, 9.0f, 9.0f);

    g.setColour (actif ? p.texte : p.texteSecondaire);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // The text begins at x 34, past the glow, which ends at x 29.
    g.drawText (texteEtat (actif), juce::Rectangle<float> (34.0f, hautControle, juce::jmax (w - 34.0f, 0.0f), hauteurBande),
                juce::Justification::centredLeft, true);

    g.setColour (actif ? p.texteVertClair.withAlpha ((juce::uint8) 0xE6) : p.texteDiscret);
    g.setFont (juce::Font (10.5f));
    g.drawText ("jamais au-dessus de 0 dBFS", juce::Rectangle<float> (0.0f, hautLegende, w, hauteurLegende), juce::Justification::centred,
                true);

    if (marque.visible())
        bremoni::commande::dessinerCadreFocus (g, { 0.0f, hautControle, w, hauteurBande }, coinControle);
}
