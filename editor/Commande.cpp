/*
 * Implements the helpers the controls share: the focus-mark state, the two ways of drawing the
 * mark, the fallback parameter menu and the screen-reader handler. creerAcces moves a control's
 * Acces description into a shared pointer held by the handler and, when the control has a text
 * value, by its value interface too, so the description lives as long as either holder. The value
 * interface forwards reads and writes to the description's functions. The handler reports the
 * control's tooltip as help and lets the description adjust the reported state.
 */
#include "editor/Commande.h"

#include "editor/Theme.h"

#include <cmath>
#include <memory>

namespace bremoni::commande
{
namespace
{
constexpr float epaisseurMarque = 2.0f;
constexpr juce::uint8 alphaMarque = 0xE6;

juce::String utf8 (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }

class ValeurAccessible : public juce::AccessibilityValueInterface
{
public:
    // acces is declared first, so it binds to *a before a is moved into proprietaire. proprietaire
    // then keeps the pointee alive for that reference.
    explicit ValeurAccessible (std::shared_ptr<const Acces> a) : acces (*a), proprietaire (std::move (a)) {}

    // The value counts as writable when either setter is present, so a control with only a text
    // setter is still editable.
    bool isReadOnly() const override { return ! acces.reglerTexte && ! acces.reglerValeur; }
    double getCurrentValue() const override { return acces.valeur ? acces.valeur() : 0.0; }
    juce::String getCurrentValueAsString() const override { return acces.texte ? acces.texte() : juce::String(); }

    void setValue (double v) override
    {
        // Non-finite values are dropped, and the rest are clamped to plage before the control sees
        // them. For example, 150 on a range of 0..100 becomes 100.
        if (acces.reglerValeur && std::isfinite (v))
            acces.reglerValeur (acces.plage.clipValue (v));
    }

    void setValueAsString (const juce::String& t) override
    {
        if (acces.reglerTexte)
            acces.reglerTexte (t);
    }

    AccessibleValueRange getRange() const override
    {
        // Without a numeric getter, the range is left empty rather than built from an unset plage.
        if (! acces.valeur)
            return {};
        return { { acces.plage.getStart(), acces.plage.getEnd() }, acces.pas };
    }

private:
    const Acces& acces;
    std::shared_ptr<const Acces> proprietaire;
};

class GestionnaireAcces : public juce::AccessibilityHandler
{
public:
    GestionnaireAcces (juce::Component& c, std::shared_ptr<const Acces> a)
        : juce::AccessibilityHandler (c, a->role, a->actions, interfaces (a)), acces (std::move (a))
    {}

    juce::AccessibleState getCurrentState() const override
    {
        auto etat = juce::AccessibilityHandler::getCurrentState();
        return acces->etat ? acces->etat (etat) : etat;
    }

    juce::String getHelp() const override
    {
        // Controls that are not tooltip clients give no help text.
        if (auto* infobulle = dynamic_cast<juce::TooltipClient*> (&const_cast<juce::Component&> (getComponent())))
            return infobulle->getTooltip();
        return {};
    }

private:
    // A value only where the control has one to show (not the Auto button).
    static Interfaces interfaces (const std::shared_ptr<const Acces>& a)
    {
        // Only the text getter decides: a description with valeur but no texte still gets no value
        // interface.
        if (! a->texte)
            return {};
        return { std::make_unique<ValeurAccessible> (a) };
    }

    std::shared_ptr<const Acces> acces;
};
} // namespace

void MarqueFocus::gagne (juce::Component& c, juce::Component::FocusChangeType cause)
{
    // Back from the control's own text field, or given by the window (the host
    // focusing it), the mark stays as it was; only a change is repainted.
    const bool avant = montre;
    // For example, a Tab onto the control after a click turns false into true, and one repaint
    // follows.
    if (cause == juce::Component::focusChangedByTabKey)
        montre = true;
    else if (cause == juce::Component::focusChangedByMouseClick)
        montre = false;
    if (montre != avant)
        c.repaint();
}

void MarqueFocus::perdu (juce::Component& c)
{
    // Repaints only when a mark was showing, so that it gets erased.
    if (montre)
        c.repaint();
    montre = false;
}

void MarqueFocus::touche (juce::Component& c)
{
    // Only the first key after a focus given by the mouse repaints; later keys find montre already
    // true.
    if (! montre)
        c.repaint();
    montre = true;
}

void dessinerAnneauFocus (juce::Graphics& g, juce::Point<float> centre, float rayon)
{
    g.setColour (theme::paletteCourante->vert.withAlpha (alphaMarque));
    // The stroke is centred on the radius, so half of its 2-pixel width falls outside the circle.
    g.drawEllipse (juce::Rectangle<float> (2.0f * rayon, 2.0f * rayon).withCentre (centre), epaisseurMarque);
}

void dessinerCadreFocus (juce::Graphics& g, juce::Rectangle<float> zone, float coin)
{
    g.setColour (theme::paletteCourante->vert.withAlpha (alphaMarque));
    // Shrinking by half the stroke keeps the whole 2-pixel stroke inside zone, so the component's
    // edge does not clip it.
    g.drawRoundedRectangle (zone.reduced (epaisseurMarque / 2.0f), coin, epaisseurMarque);
}

juce::PopupMenu menuCommande (std::function<void()> defaut, std::function<void()> saisir)
{
    juce::PopupMenu menu;
    // The first item is always present; the second appears only when saisir is set.
    menu.addItem (utf8 ("Valeur par d\xc3\xa9"
                        "faut"),
                  std::move (defaut));
    if (saisir)
        menu.addItem (utf8 ("Saisir une valeur\xe2\x80\xa6"), std::move (saisir));
    return menu;
}

bool montrerMenu (juce::Component& controle, const juce::AudioProcessorParameter* parametre, juce::Point<int> position,
                  std::function<void()> defaut, std::function<void()> saisir)
{
    // The host is asked only when the control sits inside a plugin editor and a parameter is
    // given. The host's menu gets the click converted to the editor's coordinates.
    auto* editeur = controle.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editeur != nullptr && parametre != nullptr)
        if (auto* contexte = editeur->getHostContext())
            if (auto menuHote = contexte->getContextMenuForParameter (parametre))
            {
                menuHote->showNativeMenu (editeur->getLocalPoint (&controle, position));
                return true;
            }

    // The fallback menu opens at a 1×1 screen rectangle at the click, and is parented to the
    // editor when there is one.
    auto options =
        juce::PopupMenu::Options().withTargetScreenArea (juce::Rectangle<int> (1, 1).withPosition (controle.localPointToGlobal (position)));
    if (editeur != nullptr)
        options = options.withParentComponent (editeur);
    menuCommande (std::move (defaut), std::move (saisir)).showMenuAsync (options);
    return false;
}

std::unique_ptr<juce::AccessibilityHandler> creerAcces (juce::Component& controle, Acces description)
{
    return std::make_unique<GestionnaireAcces> (controle, std::make_shared<const Acces> (std::move (description)));
}
} // namespace bremoni::commande
