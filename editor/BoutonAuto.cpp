/*
 * Draws and drives the header's AUTO button. It caches the run's label, recorded fraction and
 * state as read through lireRun, and rafraichir compares a fresh reading with that cache, so the
 * editor's periodic tick repaints only on a visible change. A click released over the button,
 * Enter, Space and the screen reader's press action all go through appuyer, which toggles the run
 * through basculerRun and re-reads at once. paint picks its look from the cached state: a filled
 * gradient when done, otherwise an outlined surface with a green progress fill while listening or
 * computing, and a spark beside the label at rest or after failure.
 */
#include "editor/BoutonAuto.h"

#include "editor/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using Etat = bremoni::autoreglage::Auto::Etat;

constexpr float coin = 7.0f;
// The 0.004 threshold is 1/250 of the width, so on a 178-pixel button a smaller step would move
// the fill by less than a pixel (0.004 × 178 ≈ 0.7).
constexpr float pasProgression = 0.004f; // smaller steps of the recorded fraction do not repaint
constexpr float hauteurBarre = 3.0f;
constexpr float hauteurLibelle = 11.5f;
constexpr juce::uint8 alphaRemplissage = 0x33;
constexpr juce::uint8 alphaContourActif = 242; // progress shown or mouse over
constexpr juce::uint8 alphaContourRepos = 178;
// The outer radius makes the four long points and the inner radius the four notches between them.
constexpr float rayonEtincelle = 6.0f, rayonCreux = 1.8f;
constexpr float decalageEtincelle = 13.0f; // from the label's left edge to the spark's centre
constexpr float decalageLibelle = 8.0f;    // the label moves right by this when the spark is drawn

// A four-pointed star, long points up, right, down and left.
juce::Path etincelle (float cx, float cy)
{
    juce::Path p;
    // Eight vertices alternate between the outer and inner radius every 45 degrees. At i = 0, sin
    // 0 = 0 and −cos 0 = −1, so the first long point sits straight above the centre, because y
    // grows downward.
    for (int i = 0; i < 8; ++i)
    {
        const float a = (float) i * juce::MathConstants<float>::pi / 4.0f;
        const float r = i % 2 == 0 ? rayonEtincelle : rayonCreux;
        const juce::Point<float> sommet (cx + std::sin (a) * r, cy - std::cos (a) * r);
        if (i == 0)
            p.startNewSubPath (sommet);
        else
            p.lineTo (sommet);
    }
    p.closeSubPath();
    return p;
}
} // namespace

// The button takes the keyboard focus so that Tab reaches it. The description starts as the
// default label, and rafraichir keeps it in step afterwards.
DruvinaEditor::BoutonAuto::BoutonAuto (FaceEditeur& p) : processeur (p)
{
    setWantsKeyboardFocus (true);
    setTitle ("Auto");
    setDescription (libelle);
}
DruvinaEditor::BoutonAuto::~BoutonAuto() = default;

// Gathers the three values the face depends on. Tests override this to feed in chosen readings.
DruvinaEditor::BoutonAuto::Lecture DruvinaEditor::BoutonAuto::lireRun() const
{
    const auto& run = processeur.autoReglage();
    return { run.texteBouton(), run.avancement(), run.etat() };
}

void DruvinaEditor::BoutonAuto::basculerRun() { processeur.basculerAuto(); }

bool DruvinaEditor::BoutonAuto::rafraichir()
{
    const Lecture l = lireRun();
    // Returns early when the label and state match and the fraction moved by no more than
    // pasProgression. For example, a cached 0.500 against a reading of 0.503 gives no repaint,
    // while 0.505 does.
    if (l.libelle == libelle && std::abs (l.progression - progression) <= pasProgression && l.etat == etatAffiche)
        return false;

    if (l.libelle != libelle)
        setDescription (l.libelle); // what a screen reader reads beside the title
    libelle = l.libelle;
    // The fraction is stored even when only the label or state changed, so the next comparison
    // starts from what is actually drawn.
    progression = l.progression;
    etatAffiche = l.etat;
    repaint();
    return true;
}

void DruvinaEditor::BoutonAuto::appuyer()
{
    // Re-reading right after the toggle shows the new state at once, rather than on the editor's
    // next call to rafraichir.
    basculerRun();
    rafraichir();
}

// Remembers whether the press was a popup-menu press, so that mouseUp can ignore it.
void DruvinaEditor::BoutonAuto::mouseDown (const juce::MouseEvent& e) { pressionMenu = e.mods.isPopupMenu(); }

void DruvinaEditor::BoutonAuto::mouseUp (const juce::MouseEvent& e)
{
    // Acting on release lets a press dragged off the button cancel itself.
    if (std::exchange (pressionMenu, false) || ! contains (e.getPosition().toFloat()))
        return;
    appuyer();
}

bool DruvinaEditor::BoutonAuto::keyPressed (const juce::KeyPress& k)
{
    // Only Return and Space act. Other keys return false, so they go on to the parent and the
    // host's shortcuts.
    if (k.getKeyCode() != juce::KeyPress::returnKey && k.getKeyCode() != juce::KeyPress::spaceKey)
        return false;
    appuyer();
    // A key press makes the focus mark visible even when the focus arrived by a mouse click.
    marque.touche (*this);
    return true;
}

void DruvinaEditor::BoutonAuto::focusGained (FocusChangeType cause) { marque.gagne (*this, cause); }
void DruvinaEditor::BoutonAuto::focusLost (FocusChangeType) { marque.perdu (*this); }

std::unique_ptr<juce::AccessibilityHandler> DruvinaEditor::BoutonAuto::createAccessibilityHandler()
{
    // No value functions are set, so the handler exposes no value interface, only the button role
    // and its two actions.
    bremoni::commande::Acces a;
    a.role = juce::AccessibilityRole::button;
    a.actions = juce::AccessibilityActions()
                    .addAction (juce::AccessibilityActionType::focus, [this] { grabKeyboardFocus(); })
                    .addAction (juce::AccessibilityActionType::press, [this] { appuyer(); });
    return bremoni::commande::creerAcces (*this, std::move (a));
}

void DruvinaEditor::BoutonAuto::paint (juce::Graphics& g)
{
    const auto& pal = *bremoni::theme::paletteCourante;
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // One pixel comes off the size and the rectangle is offset by half a pixel, so a 1-pixel
    // outline lands on whole pixels. The max keeps a zero-sized component from giving a negative
    // rectangle.
    const float w = std::max (W - 1.0f, 0.0f);
    const float h = std::max (H - 1.0f, 0.0f);
    const juce::Rectangle<float> F (0.5f, 0.5f, w, h);
    const juce::Font police = bremoni::theme::policeTitre (hauteurLibelle);
    g.setFont (police);

    // The finished state draws a filled button and returns early, with no outline, progress or
    // spark.
    if (etatAffiche == Etat::Fait)
    {
        g.setGradientFill (juce::ColourGradient (pal.actifHaut, 0.5f, 0.5f, pal.actifBas, w + 0.5f, h + 0.5f, false));
        g.fillRoundedRectangle (F, coin);
        if (estSurvole())
        {
            g.setColour (pal.refletActif);
            g.fillRoundedRectangle (F, coin);
        }
        g.setColour (pal.texteSurActif);
        g.drawText (libelle, juce::Rectangle<float> (0.0f, 0.0f, W, H), juce::Justification::centred, true);
        if (marque.visible())
            bremoni::commande::dessinerCadreFocus (g, getLocalBounds().toFloat(), coin);
        return;
    }

    g.setColour (estSurvole() ? pal.surfaceSurvol : pal.surface);
    g.fillRoundedRectangle (F, coin);

    // Progress shows while listening, where it is the recorded fraction, and while computing,
    // where it is always full.
    const bool avecProgression = etatAffiche == Etat::Ecoute || etatAffiche == Etat::Calcul;
    if (avecProgression)
    {
        // jlimit keeps a reading outside 0..1 from spilling past the edges. For example, with w =
        // 177 and p = 0.5, the tint covers 88.5 pixels from the left.
        const float p = etatAffiche == Etat::Calcul ? 1.0f : juce::jlimit (0.0f, 1.0f, progression);
        juce::Graphics::ScopedSaveState etat (g);
        juce::Path contour;
        contour.addRoundedRectangle (F, coin);
        // Clipping to the rounded outline keeps the square-cornered tint and bar inside the
        // corners.
        g.reduceClipRegion (contour);
        g.setColour (pal.vert.withAlpha (alphaRemplissage));
        g.fillRect (juce::Rectangle<float> (0.5f, 0.5f, std::max (w * p, 0.0f), h));
        g.setColour (pal.vert);
        // The 3-pixel bar runs along the bottom edge with the same width as the tint.
        g.fillRect (juce::Rectangle<float> (0.5f, 0.5f + h - hauteurBarre, w * p, hauteurBarre));
    }

    g.setColour (pal.vert.withAlpha (avecProgression || estSurvole() ? alphaContourActif : alphaContourRepos));
    g.drawRoundedRectangle (F, coin, 1.0f);

    const float tw = police.getStringWidthFloat (libelle);
    // At rest and after failure, the spark is placed decalageEtincelle to the left of where a
    // centred label would begin (half the button minus half the text width). The label then shifts
    // right by decalageLibelle, so the pair stays roughly centred.
    const bool avecEtincelle = etatAffiche == Etat::Repos || etatAffiche == Etat::Echec;
    if (avecEtincelle)
    {
        g.setColour (pal.vert);
        g.fillPath (etincelle (w / 2.0f + 0.5f - tw / 2.0f - decalageEtincelle, h / 2.0f + 0.5f));
    }

    g.setColour (pal.texte);
    g.drawText (libelle, juce::Rectangle<float> (avecEtincelle ? decalageLibelle : 0.0f, 0.0f, W, H), juce::Justification::centred, true);
    if (marque.visible())
        bremoni::commande::dessinerCadreFocus (g, getLocalBounds().toFloat(), coin);
}
