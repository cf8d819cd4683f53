/*
 * Builds the listening bar's four buttons and keeps them in step with the processor, which holds
 * the real state. Each BoutonEcoute paints itself from the current palette according to its Genre,
 * and passes key and focus events to its focus mark so the frame shows only after keyboard use.
 * The bar ties each button's onClick to a processor call, then polls the processor every 100 ms
 * through rafraichir, which writes the state back into the buttons without notifications and
 * repaints only what changed. The comparison button handles the mouse itself to tell a click from
 * a hold. Loudness measurement is switched on in the bar's constructor and off in its destructor.
 */
#include "editor/BarreEcoute.h"

#include "editor/Theme.h"

using bremoni::theme::paletteCourante;

namespace
{
using Genre = DruvinaEditor::BarreEcoute::BoutonEcoute::Genre;

// Polling interval of rafraichir: a change made in the processor outside the bar shows on the
// buttons within this many milliseconds.
constexpr int periodeRafraichissementMs = 100;
constexpr float coin = 7.0f;
constexpr float hauteurLibelle = 11.5f;

// The texts below hold their accented characters as escaped UTF-8 bytes, so they go through this
// wrapper before becoming juce::String.
juce::String utf8 (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }

const char* const texteDelta = "\xce\x94"; // U+0394
const char *const flecheAB = "A \xe2\x86\x92 B", *const flecheBA = "B \xe2\x86\x92 A";

const char* const infobulleDifference =
    "Diff\xc3\xa9rence : n'\xc3\xa9"
    "coute que ce que Druvina change (la sortie moins le son d'origine). Aux r\xc3\xa9glages neutres, le silence.";
const char* const infobulleAB = "A / B : deux r\xc3\xa9glages \xc3\xa0 comparer. Clique pour passer de l'un \xc3\xa0 l'autre ; "
                                "AUTO et les pr\xc3\xa9r\xc3\xa9glages changent celui qui est en service.";
const char* const infobulleCopie = "Copie le r\xc3\xa9glage en service dans l'autre.";
const char* const infobulleComparaison =
    "Dry \xc3\xa0 volume \xc3\xa9gal : le son d'origine, mis au volume du son trait\xc3\xa9 (mesur\xc3\xa9 sur les 3 derni\xc3\xa8res "
    "secondes, \xc2\xb1"
    "12 dB au plus), pour juger sans \xc3\xaatre tromp\xc3\xa9 par le niveau. Maintiens pour \xc3\xa9"
    "couter, ou clique pour basculer.";
} // namespace

//==============================================================================
DruvinaEditor::BarreEcoute::BoutonEcoute::BoutonEcoute (Genre g, const juce::String& nom) : juce::Button (nom), genre (g)
{
    // Only difference and comparaison keep an on/off state; ab and copie are plain presses whose
    // look comes from the fields rafraichir sets.
    setToggleable (genre == Genre::difference || genre == Genre::comparaison);
    setClickingTogglesState (genre == Genre::difference || genre == Genre::comparaison);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

bool DruvinaEditor::BarreEcoute::BoutonEcoute::keyPressed (const juce::KeyPress& touche)
{
    // Marks the focus as keyboard-driven before anything else, so the focus frame appears even for
    // keys the button ignores.
    marque.touche (*this);
    if (touche.isKeyCode (juce::KeyPress::spaceKey))
    {
        // Space clicks here; every other key, Return included, goes to juce::Button's own
        // handling.
        triggerClick();
        return true;
    }
    return juce::Button::keyPressed (touche); // Return
}

void DruvinaEditor::BarreEcoute::BoutonEcoute::focusGained (FocusChangeType cause)
{
    // The mark decides from the cause whether the frame shows, so a mouse click that gives focus
    // shows no frame.
    marque.gagne (*this, cause);
    juce::Button::focusGained (cause);
}

void DruvinaEditor::BarreEcoute::BoutonEcoute::focusLost (FocusChangeType cause)
{
    // Clears the mark before the base class so the next paint draws no frame.
    marque.perdu (*this);
    juce::Button::focusLost (cause);
}

void DruvinaEditor::BarreEcoute::BoutonEcoute::mouseDown (const juce::MouseEvent& e)
{
    // Only the comparison button bypasses juce::Button's mouse handling; the base class is never
    // told of its press, so its toggle never flips on a click by itself.
    if (genre != Genre::comparaison)
        return juce::Button::mouseDown (e);
    // Heard from the press on, so that a hold compares at once.
    debutAppui = juce::Time::getMillisecondCounterHiRes();
    // The state before the press decides in mouseUp whether the release means a click or the end
    // of a hold.
    etaitEnService = getToggleState();
    if (! etaitEnService)
        setToggleState (true, juce::sendNotification);
}

void DruvinaEditor::BarreEcoute::BoutonEcoute::mouseUp (const juce::MouseEvent& e)
{
    if (genre != Genre::comparaison)
        return juce::Button::mouseUp (e);
    // A click on it while on switches it off; a hold ends with its release.
    const bool tenu = juce::Time::getMillisecondCounterHiRes() - debutAppui >= appuiLongMs;
    if (getToggleState() && (etaitEnService ? contains (e.getPosition()) : tenu))
        setToggleState (false, juce::sendNotification);
}

void DruvinaEditor::BarreEcoute::BoutonEcoute::paintButton (juce::Graphics& g, bool survol, bool enfonce)
{
    const auto& p = *paletteCourante;
    const float W = (float) getWidth(), H = (float) getHeight();
    // Inset by half a pixel so the 1 px border lies on pixel centres; jmax keeps the size
    // non-negative for a button smaller than one pixel.
    const juce::Rectangle<float> corps (0.5f, 0.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f));
    const bool actif = getToggleState();

    // Fills with the active gradient, then on hover lays the reflection colour over it with the
    // same shape.
    const auto remplirActif = [&] (juce::Rectangle<float> r, float c) {
        g.setGradientFill (juce::ColourGradient (p.actifHaut, r.getX(), r.getY(), p.actifBas, r.getRight(), r.getBottom(), false));
        g.fillRoundedRectangle (r, c);
        if (survol)
        {
            g.setColour (p.refletActif);
            g.fillRoundedRectangle (r, c);
        }
    };

    if (actif)
        remplirActif (corps, coin);
    else
    {
        g.setColour (survol || enfonce ? p.surfaceSurvol : p.surface);
        g.fillRoundedRectangle (corps, coin);
    }
    // A lit button gets a green border at alpha 0xCC; an unlit one the plain control border.
    g.setColour (actif ? p.vert.withAlpha ((juce::uint8) 0xCC) : p.bordureControle);
    g.drawRoundedRectangle (corps, coin, 1.0f);

    const auto texte = actif ? p.texteSurActif : p.texte;
    switch (genre)
    {
        case Genre::difference:
            g.setColour (texte);
            g.setFont (juce::Font (16.0f, juce::Font::bold));
            g.drawText (utf8 (texteDelta), getLocalBounds(), juce::Justification::centred, false);
            break;

        case Genre::ab:
        {
            // The live set on the active gradient, the other as a plain label.
            const float moitie = W / 2.0f;
            for (int i = 0; i < 2; ++i)
            {
                // Half i = 0 is A and i = 1 is B; the lit half is the one matching bEnService,
                // e.g. bEnService false lights A.
                const bool enService = (i == 1) == bEnService;
                const juce::Rectangle<float> zone ((float) i * moitie, 0.0f, moitie, H);
                if (enService)
                    remplirActif (zone.reduced (2.0f), 5.5f);
                g.setColour (enService ? p.texteSurActif : p.texteSecondaire);
                g.setFont (bremoni::theme::policeTitre (hauteurLibelle));
                g.drawText (i == 0 ? "A" : "B", zone, juce::Justification::centred, false);
            }
            break;
        }

        case Genre::copie:
            g.setColour (texte);
            g.setFont (juce::Font (11.5f, juce::Font::bold));
            g.drawText (libelle, getLocalBounds(), juce::Justification::centred, false);
            break;

        case Genre::comparaison:
        {
            constexpr float marge = 10.0f, largeurNom = 34.0f;
            g.setColour (texte);
            g.setFont (bremoni::theme::policeTitre (hauteurLibelle));
            g.drawText ("DRY", juce::Rectangle<float> (marge, 0.0f, largeurNom, H), juce::Justification::centredLeft, false);
            // A readout in the knobs' colours: green above 0 dB, violet below, discreet at 0.
            const bool zero = texteGain.startsWith ("0");
            g.setColour (actif ? p.texteSurActif : (zero ? p.texteDiscret : (gainDb > 0.0f ? p.texteVert : p.texteViolet)));
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::bold));
            g.drawText (texteGain, juce::Rectangle<float> (marge + largeurNom, 0.0f, juce::jmax (0.0f, W - 2.0f * marge - largeurNom), H),
                        juce::Justification::centredRight, false);
            break;
        }
    }

    // Drawn last so the focus frame sits on top of the fill, the border and the text.
    if (marque.visible())
        bremoni::commande::dessinerCadreFocus (g, getLocalBounds().toFloat(), coin);
}

//==============================================================================
DruvinaEditor::BarreEcoute::BarreEcoute (FaceEditeur& p) : processeur (p)
{
    difference = std::make_unique<BoutonEcoute> (Genre::difference, utf8 ("Diff\xc3\xa9rence"));
    ab = std::make_unique<BoutonEcoute> (Genre::ab, utf8 ("R\xc3\xa9glages A / B"));
    copie = std::make_unique<BoutonEcoute> (Genre::copie, utf8 ("Copier le r\xc3\xa9glage en service"));
    comparaison = std::make_unique<BoutonEcoute> (Genre::comparaison, utf8 ("Dry \xc3\xa0 volume \xc3\xa9gal"));

    const std::pair<BoutonEcoute*, const char*> boutons[] = {
        { difference.get(), infobulleDifference },
        { ab.get(), infobulleAB },
        { copie.get(), infobulleCopie },
        { comparaison.get(), infobulleComparaison },
    };
    // Paired with boutons by index, so both arrays must keep the same order.
    const char* const ids[] = { "ecoute-difference", "ecoute-ab", "ecoute-copie", "ecoute-dry" };
    for (size_t i = 0; i < std::size (boutons); ++i)
    {
        auto& [bouton, infobulle] = boutons[i];
        bouton->setComponentID (ids[i]);
        bouton->setTooltip (utf8 (infobulle));
        addAndMakeVisible (*bouton);
    }

    // difference and comparaison pass on the toggle state the click just set; ab calls rafraichir
    // at once so the lit half and the copy label change without waiting for the timer.
    difference->onClick = [this] { processeur.ecouterDifference (difference->getToggleState()); };
    comparaison->onClick = [this] { processeur.ecouterComparaison (comparaison->getToggleState()); };
    ab->onClick = [this] {
        processeur.basculerReglagesAB();
        rafraichir();
    };
    copie->onClick = [this] { processeur.copierReglagesAB(); };

    // The gain is ready at the first press: both loudnesses are measured while the bar shows.
    processeur.mesurerComparaison (true);
    // libelle and texteGain start empty, and rafraichir's isEmpty tests make this first call fill
    // them.
    rafraichir();
    startTimer (periodeRafraichissementMs);
}

DruvinaEditor::BarreEcoute::~BarreEcoute()
{
    // Stops polling before turning measurement off, so no refresh runs between the two.
    stopTimer();
    processeur.mesurerComparaison (false);
}

void DruvinaEditor::BarreEcoute::resized()
{
    // Lays the buttons left to right with ecart between them: x = 0, 40, 100, 164, the last ending
    // at 280, which is largeur.
    int x = 0;
    for (auto [bouton, l] : { std::pair { difference.get(), largeurDifference }, std::pair { ab.get(), largeurAB },
                              std::pair { copie.get(), largeurCopie }, std::pair { comparaison.get(), largeurComparaison } })
    {
        bouton->setBounds (x, 0, l, getHeight());
        x += l + ecart;
    }
}

juce::String DruvinaEditor::BarreEcoute::texteGain (float gainDb) { return bremoni::theme::texteDbSigne (gainDb) + " dB"; }

bool DruvinaEditor::BarreEcoute::rafraichir()
{
    bool change = false;
    const auto suivre = [&] (BoutonEcoute& b, bool etat) {
        if (b.getToggleState() != etat)
        {
            // Written without notification so syncing to the processor does not fire onClick and
            // send the same state straight back.
            b.setToggleState (etat, juce::dontSendNotification);
            change = true;
        }
    };
    suivre (*difference, processeur.differenceEcoutee());
    suivre (*comparaison, processeur.comparaisonEcoutee());

    const bool b = processeur.reglagesBEnService();
    // The empty libelle forces the first call through even when B's state matches the default
    // false.
    if (b != ab->bEnService || copie->libelle.isEmpty())
    {
        ab->bEnService = b;
        ab->setTitle (utf8 (b ? "R\xc3\xa9glages A / B : B en service" : "R\xc3\xa9glages A / B : A en service"));
        copie->libelle = utf8 (b ? flecheBA : flecheAB);
        copie->setTitle (utf8 (b ? "Copier B dans A" : "Copier A dans B"));
        ab->repaint();
        copie->repaint();
        change = true;
    }

    // Rounded to 0.1 dB, e.g. 1.84 gives 18.4, rounds to 18, and shows 1.8; drift below that step
    // leaves gainAffiche equal and causes no repaint every 100 ms.
    const float gain = std::round (10.0f * processeur.gainComparaisonDb()) / 10.0f;
    if (gain != gainAffiche || comparaison->texteGain.isEmpty())
    {
        gainAffiche = gain;
        comparaison->gainDb = gain;
        comparaison->texteGain = texteGain (gain);
        comparaison->setTitle (utf8 ("Dry \xc3\xa0 volume \xc3\xa9gal, ") + comparaison->texteGain);
        comparaison->repaint();
        change = true;
    }
    return change;
}

void DruvinaEditor::BarreEcoute::timerCallback() { rafraichir(); }
