/*
 * A three-segment choice control bound to the Focus parameter through a ParameterAttachment.
 * Clicks, the arrow, Home and End keys, and the accessibility actions all go through choisir or
 * the attachment as one complete gesture. The attachment's callback is the only place that updates
 * choix. survol follows the mouse for painting only, and paint draws the title, the segment band
 * with its chosen and hovered segments, and a caption under each.
 */
#include "editor/Selecteur.h"

#include "editor/BandesControle.h"
#include "parametres/Saisie.h"

using namespace bremoni::theme::bandes;
using bremoni::theme::paletteCourante;

namespace
{
// One segment per Focus choice, captioned with the choice's name in capitals.
constexpr int nbSegments = bremoni::parametres::entree (bremoni::parametres::Cle::focus).nbChoix();
// The captions are matched to the parameter's choices by index, so a change in their count stops
// the build here.
static_assert (nbSegments == 3, "the captions below are one per choice");
const char* const legendes[nbSegments] = { "tout le son", "le corps", "le clic" };
} // namespace

DruvinaEditor::Selecteur::Selecteur (const bremoni::parametres::Parametre& p)
    : parametre (p), attache (*parametre.objet, [this] (float valeur) {
          // Values from the host are rounded and clamped to a segment, so an out-of-range value
          // paints the nearest end rather than indexing past the captions.
          const int nouveau = juce::jlimit (0, nbSegments - 1, juce::roundToInt (valeur));
          const bool change = nouveau != choix;
          choix = nouveau;
          repaint();
          // The control always repaints, but assistive tools are told only when the index actually
          // moved.
          if (change)
              if (auto* acces = getAccessibilityHandler())
                  acces->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
      })
{
    choix = 0;
    survol = -1;
    // The initial update runs the callback once, so choix shows the parameter's current value
    // before the first paint.
    attache.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
    setTitle (parametre.entree.nom);
}

void DruvinaEditor::Selecteur::choisir (int index)
{
    // Because of the clamp, Left at the first segment or Right at the last changes nothing.
    attache.setValueAsCompleteGesture ((float) juce::jlimit (0, nbSegments - 1, index)); // an unchanged value sends nothing
}

bool DruvinaEditor::Selecteur::keyPressed (const juce::KeyPress& k)
{
    const int code = k.getKeyCode();
    // Left and Up step towards the first segment, Right and Down towards the last; any other key
    // returns false so it reaches other handlers.
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        choisir (choix - 1);
    else if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        choisir (choix + 1);
    else if (code == juce::KeyPress::homeKey)
        choisir (0);
    else if (code == juce::KeyPress::endKey)
        choisir (nbSegments - 1);
    else
        return false;
    marque.touche (*this);
    return true;
}

void DruvinaEditor::Selecteur::focusGained (FocusChangeType cause) { marque.gagne (*this, cause); }
void DruvinaEditor::Selecteur::focusLost (FocusChangeType) { marque.perdu (*this); }

std::unique_ptr<juce::AccessibilityHandler> DruvinaEditor::Selecteur::createAccessibilityHandler()
{
    bremoni::commande::Acces a;
    a.role = juce::AccessibilityRole::comboBox;
    // choix is read at call time, so the spoken text follows later changes.
    a.texte = [this] { return juce::String (bremoni::parametres::entree (bremoni::parametres::Cle::focus).choix[(size_t) choix]); };
    a.reglerTexte = [this] (const juce::String& t) {
        // Text is parsed by the parameter's own input rules; text that cannot be parsed changes
        // nothing and reports false.
        const auto v = bremoni::parametres::lireSaisie (parametre.entree, t.toStdString());
        if (v)
            choisir (juce::roundToInt (*v));
        return v.has_value();
    };
    a.valeur = [this] { return (double) choix; };
    a.reglerValeur = [this] (double v) { choisir (juce::roundToInt (v)); };
    a.plage = { 0.0, (double) (nbSegments - 1) };
    a.pas = 1.0;
    // Press cycles through the segments, wrapping from the last back to the first.
    a.actions = juce::AccessibilityActions()
                    .addAction (juce::AccessibilityActionType::focus, [this] { grabKeyboardFocus(); })
                    .addAction (juce::AccessibilityActionType::press, [this] { choisir ((choix + 1) % nbSegments); })
                    .addAction (juce::AccessibilityActionType::showMenu, [this] {
                        // The menu may outlive this control, so the reset callback checks a
                        // SafePointer before choosing the default.
                        juce::Component::SafePointer<Selecteur> moi (this);
                        bremoni::commande::montrerMenu (
                            *this, parametre.objet, getLocalBounds().getCentre(),
                            [moi] {
                                if (moi != nullptr)
                                    moi->choisir ((int) moi->parametre.defaut);
                            },
                            nullptr);
                    });
    return bremoni::commande::creerAcces (*this, std::move (a));
}

DruvinaEditor::Selecteur::~Selecteur() = default;

int DruvinaEditor::Selecteur::segmentEn (juce::Point<float> position) const noexcept
{
    // Points in the title or caption bands hit no segment.
    if (position.y < hautControle || position.y >= basControle)
        return -1;
    // Example: a width of 240 gives segments of 80; x = 80 is segment 1, while x = 240 lies past
    // the last segment and gives −1.
    const float largeurSegment = (float) getWidth() / (float) nbSegments;
    for (int i = 0; i < nbSegments; ++i)
    {
        const float debut = (float) i * largeurSegment;
        if (position.x >= debut && position.x < debut + largeurSegment)
            return i;
    }
    return -1;
}

void DruvinaEditor::Selecteur::mouseMove (const juce::MouseEvent& e)
{
    const int segment = segmentEn (e.position);
    // Repainting only when the segment changes keeps plain mouse movement cheap.
    if (segment != survol)
    {
        survol = segment;
        repaint();
    }
}

void DruvinaEditor::Selecteur::mouseExit (const juce::MouseEvent&)
{
    survol = -1;
    repaint();
}

void DruvinaEditor::Selecteur::mouseDown (const juce::MouseEvent& e)
{
    // A popup-menu click opens the parameter's menu at the click and selects nothing.
    if (e.mods.isPopupMenu())
    {
        juce::Component::SafePointer<Selecteur> moi (this);
        bremoni::commande::montrerMenu (
            *this, parametre.objet, e.getPosition(),
            [moi] {
                if (moi != nullptr)
                    moi->choisir ((int) moi->parametre.defaut);
            },
            nullptr);
        return;
    }
    const int segment = segmentEn (e.position);
    // Clicks outside the control band, where segmentEn gives −1, are ignored.
    if (segment >= 0)
        attache.setValueAsCompleteGesture ((float) segment); // an unchanged value sends nothing
}

void DruvinaEditor::Selecteur::paint (juce::Graphics& g)
{
    const auto& p = *paletteCourante;
    const float w = (float) getWidth();
    const float hauteurBande = basControle - hautControle;

    bremoni::theme::dessinerTitre (g, *this, "FOCUS", hauteurTitre, 11.5f);

    g.setColour (p.surface);
    g.fillRoundedRectangle (0.0f, hautControle, w, hauteurBande, coinControle);

    const float s = w / (float) nbSegments;
    for (int i = 0; i < nbSegments; ++i)
    {
        const float x = (float) i * s;
        // Each highlight is inset 2 px inside its segment, with its width clamped at zero for very
        // narrow controls.
        const juce::Rectangle<float> pastille (x + 2.0f, hautControle + 2.0f, juce::jmax (s - 4.0f, 0.0f), hauteurBande - 4.0f);
        juce::Colour couleurLibelle = p.texteSecondaire;
        // The chosen segment takes the active gradient; hover only highlights a segment that is
        // not chosen.
        if (i == choix)
        {
            g.setGradientFill (juce::ColourGradient (p.actifHaut, x, hautControle, p.actifBas, x + s, basControle, false));
            g.fillRoundedRectangle (pastille, 5.5f);
            couleurLibelle = p.texteSurActif;
        }
        else if (i == survol)
        {
            g.setColour (p.surfaceSurvol.withAlpha ((juce::uint8) 0xB2));
            g.fillRoundedRectangle (pastille, 5.5f);
            couleurLibelle = p.texte;
        }

        g.setColour (couleurLibelle);
        g.setFont (bremoni::theme::policeTitre (11.0f));
        g.drawText (juce::String (bremoni::parametres::entree (bremoni::parametres::Cle::focus).choix[(size_t) i]).toUpperCase(),
                    juce::Rectangle<float> (x, hautControle, s, hauteurBande), juce::Justification::centred, true);

        g.setColour (i == choix ? p.texteVertClair.withAlpha ((juce::uint8) 0xE6) : p.texteDiscret);
        g.setFont (juce::Font (10.5f));
        g.drawText (legendes[i], juce::Rectangle<float> (x, hautLegende, s, hauteurLegende), juce::Justification::centred, true);
    }

    g.setColour (p.bordureControle);
    // The half-pixel offset makes the one-pixel border land on whole pixels.
    g.drawRoundedRectangle (0.5f, hautControle + 0.5f, juce::jmax (w - 1.0f, 0.0f), hauteurBande - 1.0f, coinControle, 1.0f);

    // The focus frame is drawn last, over the border, and only when marque reports it visible.
    if (marque.visible())
        bremoni::commande::dessinerCadreFocus (g, { 0.0f, hautControle, w, hauteurBande }, coinControle);
}
