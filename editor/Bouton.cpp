/*
 * Draws a rotary knob (arc, ticks, body, pointer and numeric readout) over an invisible
 * juce::Slider, curseur, which carries the value, the host attachment, mouse dragging and
 * accessibility. Keys, the typed field, the context menu and accessibility all change the value
 * through reglerValeur, which clamps, snaps to the parameter's range and wraps the change in one
 * drag gesture. The Curseur subclass slows drags and the wheel under a fine modifier and sends
 * keys and focus to its Bouton. A click on the readout opens the text field saisie, which is
 * parsed on Return and closes on Escape or on focus loss. Every size comes from one of two
 * Dimensions sets chosen by grand.
 */
#include "editor/Bouton.h"

#include "parametres/Saisie.h"

#include <cmath>

using bremoni::theme::paletteCourante;
namespace parametres = bremoni::parametres;

namespace
{
// Angles in radians, 0 at 12 o'clock, growing clockwise.
constexpr float debutEchelle = -2.356194f;  // −135°, lower left
// The scale runs from −135° to debutEchelle + etendueEchelle = +135°, leaving the gap at the
// bottom.
constexpr float etendueEchelle = 4.712388f; // 270°
// The slider wants its angles in 0 … 2π (plus the span): the same scale one turn on.
constexpr float debutCurseur = debutEchelle + juce::MathConstants<float>::twoPi;

// Size-dependent geometry, in pixels (fonts: heights in pixels).
struct Dimensions
{
    // Filled positionally by grandes and petites below: moving or inserting a field shifts every
    // value after it.
    float centreY, rayonArc, rayonCorps;
    int coteCurseur;
    float epaisseurArc;
    int graduations;
    float policeNom;
    int hauteurNom;
    float policeEtiquette, ecartEtiquette;
    int stries;
    float epaisseurIndex, epaisseurOmbreIndex;
    float policeValeur, decalageValeur, hauteurValeur;
    int glissementTotal;
    float debutGraduation, longueurMajeure, longueurMineure;
};

// Large knob: centre at y 104, arc radius 58, body 44, slider square 126, 20 tick intervals, 72
// ridges, 320 px drag for the whole range; the readout is centred at 104 + 58 + 28 = 190, spanning
// 178 to 202.
constexpr Dimensions grandes { 104.0f, 58.0f, 44.0f, 126,   7.0f,  20,    15.0f, 20,   11.0f, 20.0f,
                               72,     3.2f,  3.6f,  21.0f, 28.0f, 24.0f, 320,   9.0f, 16.0f, 13.0f };
// Small knob: centre at y 58, arc radius 28, body 20, slider square 66; the readout is centred at
// 58 + 28 + 18 = 104, 13 high.
constexpr Dimensions petites { 58.0f, 28.0f, 20.0f, 66,    4.5f,  10,    11.5f, 16,   9.5f,  13.0f,
                               40,    2.4f,  2.6f,  12.5f, 18.0f, 15.0f, 240,   6.0f, 11.0f, 9.0f };

const Dimensions& dimensions (bool grand) { return grand ? grandes : petites; }

constexpr float facteurFin = 0.1f;                                       // Shift or Ctrl: drag and wheel ten times slower
constexpr int pasParPage = 10;                                           // Page Up/Down: ten steps
constexpr float largeurSaisieGrand = 120.0f, largeurSaisiePetit = 70.0f; // small: clear of the end labels
constexpr float margeSaisie = 3.0f;                                      // the field stands a little taller than the readout's box
// The focus ring's radius beyond the body's: between the body and the arc's inner edge.
constexpr float ecartAnneauGrand = 5.0f, ecartAnneauPetit = 3.5f;

// Shift, Ctrl or Command each count as the fine modifier, for both drag and wheel.
bool estFin (juce::ModifierKeys m) { return m.isShiftDown() || m.isCtrlDown() || m.isCommandDown(); }

juce::Point<float> pointSurCercle (float cx, float cy, float rayon, float angle)
{
    // Sine for x and minus cosine for y because screen y grows downward: angle 0 gives the point
    // straight above, π/2 the point at 3 o'clock.
    return { cx + rayon * std::sin (angle), cy - rayon * std::cos (angle) };
}
} // namespace

DruvinaEditor::Bouton::Bouton (const parametres::Parametre& p, const juce::String& n, bool g, int t, Format format,
                               const juce::String& gauche, const juce::String& droite, const juce::String& sous)
    : parametre (p), nom (n), etiquetteGauche (gauche), etiquetteDroite (droite), sousTitre (sous), grand (g), teinte (t),
      formatValeur (std::move (format))
{
    const auto& d = dimensions (grand);
    curseur.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // Ends at debutCurseur + 270°, i.e. the same −135° … +135° scale as the drawing, with
    // stop-at-end so the pointer never wraps past either end.
    curseur.setRotaryParameters (debutCurseur, debutCurseur + etendueEchelle, true);
    curseur.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // Alt with a double-click returns to the default; without a parameter object there is no
    // default to return to.
    if (parametre.objet != nullptr)
        curseur.setDoubleClickReturnValue (true, parametre.defaut, juce::ModifierKeys::altModifier);
    // The number of pixels of vertical drag that cover the whole range: 320 on a large knob, 240
    // on a small one.
    curseur.setMouseDragSensitivity (d.glissementTotal);
    // The fine modifiers are ours (slowed drag); the slider's own swap to velocity mode is off.
    curseur.setVelocityModeParameters (1.0, 1, 0.0, false);
    curseur.setWantsKeyboardFocus (true);
    curseur.setTitle (parametre.entree.nom);
    // The slider draws nothing of its own; Bouton::paint draws the whole knob from the slider's
    // value.
    curseur.setLookAndFeel (&bremoni::theme::sansDessin);
    // Repaints on every value change, including those the host makes through the attachment.
    curseur.onValueChange = [this] { repaint(); };
    addAndMakeVisible (curseur);

    // No attachment without a parameter object; the slider then changes nothing outside this
    // component.
    if (parametre.objet != nullptr)
        attache = std::make_unique<juce::SliderParameterAttachment> (*parametre.objet, curseur, nullptr);
    // The slider's texts are the readout's, and what a screen reader reads.
    curseur.textFromValueFunction = [this] (double v) { return formatValeur ? formatValeur (v) : juce::String (v); };

    saisie.setMultiLine (false);
    saisie.setJustification (juce::Justification::centred);
    saisie.setSelectAllWhenFocused (true);
    // The typed text is limited to 64 characters.
    saisie.setInputRestrictions (64);
    saisie.setTitle (parametre.entree.nom);
    saisie.onReturnKey = [this] { validerSaisie(); };
    saisie.onEscapeKey = [this] {
        fermerSaisie();
        curseur.grabKeyboardFocus();
    };
    // Losing focus closes the field without applying it: only Return sets the value.
    saisie.onFocusLost = [this] { fermerSaisie(); };
    addChildComponent (saisie);

    setMouseCursor (juce::MouseCursor::IBeamCursor); // over the readout, the only part of the knob itself that takes clicks
}

DruvinaEditor::Bouton::~Bouton()
{
    // Unset before the slider is destroyed with the other members, and the attachment released
    // before the slider it drives.
    curseur.setLookAndFeel (nullptr);
    attache.reset();
}

void DruvinaEditor::Bouton::setTooltip (const juce::String& texte)
{
    // Set on the slider too, because the slider covers the knob's centre and receives the hover
    // there.
    juce::SettableTooltipClient::setTooltip (texte);
    curseur.setTooltip (texte);
}

juce::String DruvinaEditor::Bouton::pourcentSigne (double valeur)
{
    return parametres::texteSigne ((double) parametres::arrondiPair (valeur)) + " %";
}

juce::String DruvinaEditor::Bouton::pourcent (double valeur) { return juce::String (parametres::arrondiPair (valeur)) + " %"; }

juce::String DruvinaEditor::Bouton::decibels (double valeur) { return bremoni::theme::texteDbSigne (valeur) + " dB"; }

void DruvinaEditor::Bouton::resized()
{
    const auto& d = dimensions (grand);
    const float cote = (float) d.coteCurseur;
    // Centres the slider square on the knob's axis and on centreY: large knob 160 wide gives x =
    // round(80 − 63) = 17, y = round(104 − 63) = 41.
    curseur.setBounds (juce::roundToInt ((float) getWidth() / 2.0f - cote / 2.0f), juce::roundToInt (d.centreY - cote / 2.0f),
                       d.coteCurseur, d.coteCurseur);
    const float largeur = juce::jmin ((float) getWidth(), grand ? largeurSaisieGrand : largeurSaisiePetit);
    // The field is at most 120 (large) or 70 (small) wide and margeSaisie taller on each side than
    // the readout: 24 + 6 = 30 on a large knob.
    saisie.setBounds (zoneValeur().withSizeKeepingCentre (largeur, d.hauteurValeur + 2.0f * margeSaisie).getSmallestIntegerContainer());
}

juce::Rectangle<float> DruvinaEditor::Bouton::zoneValeur() const
{
    const auto& d = dimensions (grand);
    // The same box paint computes for the readout; the two must stay in step or clicks would miss
    // the drawn text.
    const float centreValeur = d.centreY + d.rayonArc + d.decalageValeur;
    return { 0.0f, centreValeur - d.hauteurValeur / 2.0f, (float) getWidth(), d.hauteurValeur };
}

bool DruvinaEditor::Bouton::hitTest (int x, int y)
{
    const juce::Point<int> p (x, y);
    // Only the slider square, the readout strip and the open field take the mouse; clicks on the
    // title or end labels fall through to what lies behind.
    return curseur.getBounds().contains (p) || zoneValeur().contains (p.toFloat())
        || (saisie.isVisible() && saisie.getBounds().contains (p));
}

void DruvinaEditor::Bouton::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the slider square reach Curseur, its child, so this only sees the readout strip
    // and other hit areas.
    if (e.mods.isPopupMenu())
        montrerMenu (e.getPosition());
    else if (zoneValeur().contains (e.position))
        ouvrirSaisie();
}

void DruvinaEditor::Bouton::ouvrirSaisie()
{
    // Without a parameter object there is nothing to parse into, so the field never opens.
    if (parametre.objet == nullptr)
        return;
    const auto& p = *paletteCourante;
    const auto& d = dimensions (grand);
    saisie.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), d.policeValeur, juce::Font::bold));
    // The colours are set at each opening so the field follows the palette in force at that
    // moment.
    saisie.setColour (juce::TextEditor::backgroundColourId, p.surface);
    saisie.setColour (juce::TextEditor::textColourId, p.texte);
    saisie.setColour (juce::TextEditor::outlineColourId, p.vert);
    saisie.setColour (juce::TextEditor::focusedOutlineColourId, p.vert);
    saisie.setColour (juce::TextEditor::highlightColourId, p.vert.withAlpha ((juce::uint8) 0x40));
    saisie.setColour (juce::TextEditor::highlightedTextColourId, p.texte);
    saisie.setColour (juce::CaretComponent::caretColourId, p.texte);
    saisie.setIndents (4, 0);
    saisie.setText (texteValeur(), false);
    saisie.setVisible (true);
    saisie.grabKeyboardFocus();
    // Selected after taking focus so typing replaces the whole value.
    saisie.selectAll();
}

bool DruvinaEditor::Bouton::validerSaisie()
{
    const auto valeur = parametres::lireSaisie (parametre.entree, saisie.getText().toStdString());
    // An unreadable entry keeps the field open and selects it again for retyping.
    if (! valeur)
    {
        saisie.selectAll();
        return false;
    }
    // Closed first, then focus returns to the slider; the onFocusLost that follows finds the field
    // hidden and does nothing.
    fermerSaisie();
    reglerValeur (*valeur);
    curseur.grabKeyboardFocus();
    return true;
}

void DruvinaEditor::Bouton::fermerSaisie()
{
    // Guarded so the several paths that close the field (Return, Escape, focus loss) can each call
    // it.
    if (saisie.isVisible())
        saisie.setVisible (false);
}

void DruvinaEditor::Bouton::reglerValeur (double valeur)
{
    // Non-finite input, or a slider with an empty range, leaves the value alone.
    if (! std::isfinite (valeur) || curseur.getMaximum() <= curseur.getMinimum())
        return;
    // Through the slider inside a drag notification: the attachment wraps it in one host gesture.
    const auto borne = juce::jlimit (curseur.getMinimum(), curseur.getMaximum(), valeur);
    // Clamped then snapped: with a 0 … 100 range in steps of 1, an entry of 150.4 becomes 100.
    const auto cible = (double) parametre.plage.snapToLegalValue ((float) borne);
    if (std::abs (cible - curseur.getValue()) < 1.0e-6)
        return; // no empty gesture for the host
    // The gesture starts here and ends when geste leaves scope, after the synchronous change has
    // reached the attachment.
    juce::Slider::ScopedDragNotification geste (curseur);
    curseur.setValue (cible, juce::sendNotificationSync);
}

void DruvinaEditor::Bouton::montrerMenu (juce::Point<int> position)
{
    // The menu's actions run later; the SafePointer turns them into no-ops if the knob has been
    // destroyed by then.
    juce::Component::SafePointer<Bouton> moi (this);
    bremoni::commande::montrerMenu (
        *this, parametre.objet, position,
        [moi] {
            if (moi != nullptr)
                moi->reglerValeur (moi->parametre.plage.snapToLegalValue (moi->parametre.defaut));
        },
        [moi] {
            if (moi != nullptr)
                moi->ouvrirSaisie();
        });
}

bool DruvinaEditor::Bouton::touche (const juce::KeyPress& k)
{
    const int code = k.getKeyCode();
    // One step is the slider's interval, or a hundredth of the range when it has none: a −12 … 12
    // range with no interval moves 0.24 per arrow and 2.4 per page.
    const double pas = curseur.getInterval() > 0.0 ? curseur.getInterval() : (curseur.getMaximum() - curseur.getMinimum()) / 100.0;
    const double v = curseur.getValue();
    // Shift asks for finer arrows; the step is already the finest value the parameter holds.
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        reglerValeur (v + pas);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        reglerValeur (v - pas);
    else if (code == juce::KeyPress::pageUpKey)
        reglerValeur (v + pasParPage * pas);
    else if (code == juce::KeyPress::pageDownKey)
        reglerValeur (v - pasParPage * pas);
    else if (code == juce::KeyPress::homeKey)
        reglerValeur (curseur.getMinimum());
    else if (code == juce::KeyPress::endKey)
        reglerValeur (curseur.getMaximum());
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        reglerValeur (parametre.plage.snapToLegalValue (parametre.defaut));
    else if (code == juce::KeyPress::returnKey)
        ouvrirSaisie();
    else
        return false;
    // Reached only for a handled key; the mark then shows the focus ring, and unhandled keys
    // return false so they travel on.
    marque.touche (*this);
    return true;
}

void DruvinaEditor::Bouton::Curseur::mouseDown (const juce::MouseEvent& e)
{
    // A right press opens the menu at the same point in Bouton's coordinates and is remembered, so
    // its drag and release are ignored.
    clicDroit = e.mods.isPopupMenu();
    if (clicDroit)
    {
        bouton.montrerMenu (bouton.getLocalPoint (this, e.getPosition()));
        return;
    }
    // The virtual pointer starts where the real one pressed, since the slider measures drags from
    // the press.
    derniere = virtuelle = e.position;
    juce::Slider::mouseDown (e);
}

void DruvinaEditor::Bouton::Curseur::mouseDrag (const juce::MouseEvent& e)
{
    if (clicDroit)
        return;
    // The slider measures from where the press was: it is handed a pointer that
    // moves a tenth as far while a fine modifier is down, so pressing or letting
    // go of the modifier mid-drag never makes the value jump.
    virtuelle += (e.position - derniere) * (estFin (e.mods) ? facteurFin : 1.0f);
    derniere = e.position;
    juce::Slider::mouseDrag (e.withNewPosition (virtuelle));
}

void DruvinaEditor::Bouton::Curseur::mouseUp (const juce::MouseEvent& e)
{
    if (clicDroit)
    {
        clicDroit = false;
        return;
    }
    // The release is given the virtual position too, so the slider ends at the value the last drag
    // set.
    juce::Slider::mouseUp (e.withNewPosition (virtuelle));
}

void DruvinaEditor::Bouton::Curseur::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& molette)
{
    if (! estFin (e.mods))
    {
        juce::Slider::mouseWheelMove (e, molette);
        return;
    }
    // Only the wheel's deltas are scaled, by facteurFin, leaving the event itself unchanged.
    auto lente = molette;
    lente.deltaX *= facteurFin;
    lente.deltaY *= facteurFin;
    juce::Slider::mouseWheelMove (e, lente);
}

// Every key goes to Bouton::touche; the slider's own key handling never runs.
bool DruvinaEditor::Bouton::Curseur::keyPressed (const juce::KeyPress& k) { return bouton.touche (k); }

// The mark lives on Bouton because Bouton::paint draws the focus ring around the body.
void DruvinaEditor::Bouton::Curseur::focusGained (FocusChangeType cause) { bouton.marque.gagne (bouton, cause); }

void DruvinaEditor::Bouton::Curseur::focusLost (FocusChangeType) { bouton.marque.perdu (bouton); }

std::unique_ptr<juce::AccessibilityHandler> DruvinaEditor::Bouton::Curseur::createAccessibilityHandler()
{
    bremoni::commande::Acces a;
    a.role = juce::AccessibilityRole::slider;
    // A screen reader hears the same text the readout shows.
    a.texte = [this] { return bouton.texteValeur(); };
    a.reglerTexte = [this] (const juce::String& t) {
        // Typed values from accessibility are parsed as the field parses them, then applied
        // through reglerValeur with its clamp, snap and gesture; the result tells whether the text
        // was read.
        const auto v = parametres::lireSaisie (bouton.parametre.entree, t.toStdString());
        if (v)
            bouton.reglerValeur (*v);
        return v.has_value();
    };
    a.valeur = [this] { return getValue(); };
    a.reglerValeur = [this] (double v) { bouton.reglerValeur (v); };
    // Range and step are copied when the handler is created, not read again later.
    a.plage = { getMinimum(), getMaximum() };
    a.pas = getInterval();
    a.actions = juce::AccessibilityActions()
                    .addAction (juce::AccessibilityActionType::focus, [this] { grabKeyboardFocus(); })
                    .addAction (juce::AccessibilityActionType::showMenu,
                                [this] { bouton.montrerMenu (bouton.getLocalPoint (this, getLocalBounds().getCentre())); });
    return bremoni::commande::creerAcces (*this, std::move (a));
}

void DruvinaEditor::Bouton::paint (juce::Graphics& g)
{
    const auto& p = *paletteCourante;
    const auto& d = dimensions (grand);
    const float cx = (float) getWidth() / 2.0f, cy = d.centreY;
    const float R = d.rayonArc, Rb = d.rayonCorps;

    const double v = curseur.getValue();
    const bool bipolaire = curseur.getMinimum() < 0.0 && curseur.getMaximum() > 0.0;
    // Maps a value onto the scale: proportion 0 gives −135°, 1 gives +135°.
    const auto angleDe = [this] (double x) { return (float) curseur.valueToProportionOfLength (x) * etendueEchelle + debutEchelle; };
    const float a = angleDe (v);
    // A range spanning zero draws its arc from zero's angle, others from the scale's start.
    // Example: −12 … 12 with v = 6 gives proportion 0.75, a = 0.75 × 4.712 − 2.356 ≈ 1.178 rad,
    // and r = 0 at 12 o'clock.
    const float r = bipolaire ? angleDe (0.0) : debutEchelle;

    // parSigne takes green at or above zero and violet below; vert takes green; any other tint
    // takes the light green.
    const juce::Colour K = teinte == parSigne ? (v >= 0.0 ? p.vert : p.violet) : teinte == vert ? p.vert : p.vertClair;
    const juce::PathStrokeType traitArrondi (d.epaisseurArc, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    bremoni::theme::dessinerTitre (g, *this, nom, d.hauteurNom, d.policeNom);

    juce::Path piste;
    // The rail covers the whole scale, from −135° to +135°.
    piste.addCentredArc (cx, cy, R, R, 0.0f, debutEchelle, -debutEchelle, true);
    g.setColour (p.rail);
    g.strokePath (piste, traitArrondi);

    // Within 0.01 rad of the reference the knob is drawn as at rest.
    const bool arcVisible = std::abs (a - r) >= 0.01f;
    if (arcVisible)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, R, R, 0.0f, juce::jmin (a, r), juce::jmax (a, r), true);
        // Large knobs get two wider translucent strokes (22 and 13 px) under the arc as a glow.
        if (grand)
        {
            g.setColour (K.withAlpha ((juce::uint8) 0x1A));
            g.strokePath (arc, juce::PathStrokeType (22.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (K.withAlpha ((juce::uint8) 0x2E));
            g.strokePath (arc, juce::PathStrokeType (13.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setColour (K);
        g.strokePath (arc, traitArrondi);
    }

    // graduations + 1 ticks, ends included; the middle one is major only on a bipolar range with
    // an even count, e.g. i = 10 of 20 on a large knob.
    for (int i = 0; i <= d.graduations; ++i)
    {
        const float theta = (float) i * etendueEchelle / (float) d.graduations + debutEchelle;
        const bool majeure = i == 0 || i == d.graduations || (bipolaire && i * 2 == d.graduations);
        const float debut = R + d.debutGraduation;
        const float fin = R + (majeure ? d.longueurMajeure : d.longueurMineure);
        g.setColour (majeure ? p.texteSecondaire : p.graduation);
        g.drawLine (juce::Line<float> (pointSurCercle (cx, cy, debut, theta), pointSurCercle (cx, cy, fin, theta)), majeure ? 1.6f : 1.0f);
    }

    {
        const float rho = R + d.ecartEtiquette;
        g.setColour (p.texteDiscret);
        g.setFont (juce::Font (d.policeEtiquette, juce::Font::bold));
        // The end labels sit past each end of the scale, 14 px outward and 8 px down, in 60 × 14
        // boxes.
        const auto gauche = pointSurCercle (cx, cy, rho, debutEchelle) + juce::Point<float> (-14.0f, 8.0f);
        const auto droite = pointSurCercle (cx, cy, rho, -debutEchelle) + juce::Point<float> (14.0f, 8.0f);
        g.drawText (etiquetteGauche, juce::Rectangle<float> (60.0f, 14.0f).withCentre (gauche), juce::Justification::centred, false);
        g.drawText (etiquetteDroite, juce::Rectangle<float> (60.0f, 14.0f).withCentre (droite), juce::Justification::centred, false);
    }

    g.setColour (p.ombreBouton);
    // The shadow is 2.15 body radii wide, shifted down by 0.14 of a radius.
    g.fillEllipse (juce::Rectangle<float> (2.15f * Rb, 2.15f * Rb).withCentre ({ cx, cy + 0.14f * Rb }));

    g.setGradientFill (juce::ColourGradient (p.corpsHaut, cx - Rb, cy - Rb, p.corpsBas, cx + Rb, cy + Rb, false));
    g.fillEllipse (cx - Rb, cy - Rb, 2.0f * Rb, 2.0f * Rb);

    // Radial ridges between 0.84 and 0.985 of the body radius, alternating two colours: 72 on a
    // large knob, 40 on a small one.
    for (int i = 0; i < d.stries; ++i)
    {
        const float theta = juce::MathConstants<float>::twoPi * (float) i / (float) d.stries;
        g.setColour ((i % 2) == 0 ? p.strieA : p.strieB);
        g.drawLine (juce::Line<float> (pointSurCercle (cx, cy, 0.84f * Rb, theta), pointSurCercle (cx, cy, 0.985f * Rb, theta)), 1.0f);
    }

    // The cap covers 0.78 of the body radius.
    const float rc = 0.78f * Rb;
    g.setColour (p.bordCapuchon);
    g.drawEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc, 1.2f);
    g.setGradientFill (
        juce::ColourGradient (p.capuchonCentre, cx - 0.35f * rc, cy - 0.45f * rc, p.capuchonBord, cx + 0.6f * rc, cy + 0.7f * rc, true));
    g.fillEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc);
    g.setColour (p.refletCapuchon);
    g.fillEllipse (juce::Rectangle<float> (0.9f * rc, 0.5f * rc).withCentre ({ cx - 0.3f * rc, cy - 0.45f * rc }));

    {
        // The pointer runs from 0.24 to 0.92 of the body radius along the value's angle.
        const juce::Line<float> index (pointSurCercle (cx, cy, 0.24f * Rb, a), pointSurCercle (cx, cy, 0.92f * Rb, a));
        const auto tracer = [&g] (juce::Line<float> ligne, float epaisseur) {
            juce::Path chemin;
            chemin.startNewSubPath (ligne.getStart());
            chemin.lineTo (ligne.getEnd());
            g.strokePath (chemin, juce::PathStrokeType (epaisseur, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        };
        if (grand && arcVisible)
        {
            g.setColour (K.withAlpha ((juce::uint8) 0x59));
            tracer (index, 7.0f);
        }
        g.setColour (p.ombreIndex);
        // Its shadow is the same line shifted 0.8 px right and down.
        tracer ({ index.getStart() + juce::Point<float> (0.8f, 0.8f), index.getEnd() + juce::Point<float> (0.8f, 0.8f) },
                d.epaisseurOmbreIndex);
        // At rest the pointer takes the neutral colour; otherwise the arc's colour blended with
        // the index tint.
        g.setColour (arcVisible ? K.interpolatedWith (p.teinteIndex, p.doseIndex) : p.indexRepos);
        tracer (index, d.epaisseurIndex);
    }

    if (marque.visible())
        bremoni::commande::dessinerAnneauFocus (g, { cx, cy }, Rb + (grand ? ecartAnneauGrand : ecartAnneauPetit));

    {
        juce::Colour couleur;
        // A bipolar knob at rest reads in the secondary colour; the sortie tint in plain text;
        // otherwise violet for a negative parSigne value and green for the rest.
        if (bipolaire && ! arcVisible)
            couleur = p.texteSecondaire;
        else if (teinte == sortie)
            couleur = p.texte;
        else
            couleur = (teinte == parSigne && v < 0.0) ? p.texteViolet : p.texteVert;
        g.setColour (couleur);
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), d.policeValeur, juce::Font::bold));
        // The same box as zoneValeur, recomputed here from cy, which equals centreY.
        const float centreValeur = cy + R + d.decalageValeur;
        g.drawText (texteValeur(),
                    juce::Rectangle<float> (0.0f, centreValeur - d.hauteurValeur / 2.0f, (float) getWidth(), d.hauteurValeur),
                    juce::Justification::centred, true);

        if (sousTitre.isNotEmpty())
        {
            g.setColour (p.texteDiscret);
            g.setFont (juce::Font (11.5f));
            // The subtitle's 14 px box is centred 21 px below the readout's centre.
            g.drawText (sousTitre, juce::Rectangle<float> (0.0f, centreValeur + 21.0f - 7.0f, (float) getWidth(), 14.0f),
                        juce::Justification::centred, true);
        }
    }
}
