/*
 * Builds and drives the plugin's main window. The constructor creates the waveform screen, five
 * knobs, the FOCUS selector, the CLIP switch, the AUTO button, the listening bar and the resize
 * grip; it wires their texts from a table indexed by parameter key and fixes the Tab order. The
 * layout is fixed in editor coordinates, and the whole editor is scaled by the host's factor times
 * the user's chosen size. A heartbeat, battre, polls the processor for the link state, the
 * auto-tuning message, AUTO's face and new waveform columns; display refreshes pace it when they
 * arrive, and a timer does otherwise. paint draws the background picture, the header, the knob
 * card and the status line.
 */
#include "editor/DruvinaEditor.h"

#include "editor/BarreEcoute.h"
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/Ecran.h"
#include "editor/FondEditeur.h"
#include "editor/Interrupteur.h"
#include "editor/PoigneeTaille.h"
#include "editor/PreferencesEditeur.h"
#include "editor/Selecteur.h"
#include "plugin/DruvinaProcessor.h" // createEditor only: the editor sees FaceEditeur

#if DRUVINA_DONNEES_BINAIRES
#include "BinaryData.h"
#endif

#include <cmath>

using namespace bremoni::theme;

namespace
{
// 33 ms gives about 30 heartbeats a second.
constexpr int periodeTimerMs = 33;
constexpr int periodeGardeMs = 250; // the timer's period while the window's refresh paces the ticks
constexpr int ticksParSondage = 30; // dark-mode poll about once a second
constexpr int etatEchec = bremoni::autoreglage::Auto::Echec;

// Builds a juce::String from a UTF-8 literal; the texts below hold escaped UTF-8 bytes.
juce::String utf8 (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }

const char* const infobulleEcran = "La forme d'onde qui d\xc3\xa9"
                                   "file : en gris le son tel qu'il arrive, en VERT ce que Druvina renforce, "
                                   "en VIOLET ce qu'il creuse. En dessous, le gain des transitoires, coup par coup (\xc2\xb1"
                                   "12 dB).";
constexpr const char* infobulleAttaque =
    "Attack : l'attaque de chaque coup. Vers PUNCH, le clic du kick et le claquement de la caisse claire "
    "ressortent ; vers SOFT, les attaques s'adoucissent. Sans seuil : \xc3\xa7"
    "a marche pareil sur un son fort "
    "ou faible.";
constexpr const char* infobulleSustain =
    "Sustain : la queue de chaque coup. Vers SHORT, un son plus sec et plus court (la queue d'une 808, la "
    "r\xc3\xa9sonance d'un tom, la pi\xc3\xa8"
    "ce) ; vers LONG, plus de corps et de longueur.";
constexpr const char* infobulleVitesse = "Speed : la vitesse de la d\xc3\xa9tection. FAST pour les percussions s\xc3\xa8"
                                         "ches (seul le tout d\xc3\xa9"
                                         "but "
                                         "du coup est renforc\xc3\xa9), SLOW pour les sons plus longs (basse, piano, guitare).";
constexpr const char* infobulleSortie = "Output : le volume de sortie (pour comparer \xc3\xa0 volume \xc3\xa9gal).";
constexpr const char* infobulleMix =
    "Mix : le m\xc3\xa9lange avec le son d'origine (traitement parall\xc3\xa8le). DRY = le son sans Druvina, "
    "WET = tout trait\xc3\xa9.";
constexpr const char* infobulleFocus = "Focus : ce que Druvina \xc3\xa9"
                                       "coute pour rep\xc3\xa9rer les coups (le son, lui, n'est jamais filtr\xc3\xa9). "
                                       "FULL : tout le son ; LOW : le corps, le grave (kick, 808) ; HIGH : le clic, l'aigu (caisse claire, "
                                       "charleston).";
constexpr const char* infobulleClip = "Clip : une s\xc3\xa9"
                                      "curit\xc3\xa9 douce qui emp\xc3\xaa"
                                      "che une attaque pouss\xc3\xa9"
                                      "e de d\xc3\xa9passer "
                                      "0 dBFS. Rien ne change sous \xe2\x88\x92"
                                      "3 dBFS.";
const char* const infobulleAuto = "Auto : lance la lecture et clique. Il \xc3\xa9"
                                  "coute ta piste 6 secondes, puis r\xc3\xa8gle les boutons "
                                  "d'apr\xc3\xa8s le son. Clique encore pour revenir aux r\xc3\xa9glages d'avant.";

// What the editor shows of each parameter, by its key: the title, the tooltip and,
// for a knob, the words at its two ends (null: the range's ends) and its subtitle.
struct TexteCommande
{
    bremoni::parametres::Cle cle;
    const char* titre;
    const char* infobulle;
    const char* gauche;
    const char* droite;
    const char* sousTitre;
};

using bremoni::parametres::Cle;
// Each entry must sit at its key's index, which the static_assert below checks at compile time, so
// that texteCommande can index by the key's value.
constexpr std::array<TexteCommande, bremoni::parametres::nbParametres> textesCommandes { {
    { Cle::attaque, "ATTACK", infobulleAttaque, "SOFT", "PUNCH",
      "le d\xc3\xa9"
      "but de chaque coup" },
    { Cle::sustain, "SUSTAIN", infobulleSustain, "SHORT", "LONG", "la queue de chaque coup" },
    { Cle::vitesse, "SPEED", infobulleVitesse, "SLOW", "FAST", "" },
    { Cle::focus, "FOCUS", infobulleFocus, nullptr, nullptr, "" },
    { Cle::sortie, "OUTPUT", infobulleSortie, nullptr, nullptr, "" },
    { Cle::mix, "MIX", infobulleMix, "DRY", "WET", "" },
    { Cle::clip, "CLIP", infobulleClip, nullptr, nullptr, "" },
} };

constexpr const TexteCommande& texteCommande (Cle c) { return textesCommandes[(size_t) c]; }

static_assert (
    [] {
        for (size_t i = 0; i < textesCommandes.size(); ++i)
            if ((size_t) textesCommandes[i].cle != i)
                return false;
        return true;
    }(),
    "one text per parameter, in the catalogue's order");

const char* const ligneFonction = "les transitoires : l'attaque et la queue de chaque coup, sans seuil";

// Without embedded binary data, the background gets a null pointer and a size of 0.
std::unique_ptr<FondEditeur> creerFond()
{
#if DRUVINA_DONNEES_BINAIRES
    return std::make_unique<FondEditeur> (DonneesDruvina::fond_jpg, (std::size_t) DonneesDruvina::fond_jpgSize);
#else
    return std::make_unique<FondEditeur> (nullptr, 0);
#endif
}
} // namespace

// The processor's factory for its editor; the editor then reaches the processor only through
// FaceEditeur.
juce::AudioProcessorEditor* DruvinaProcessor::createEditor() { return new DruvinaEditor (*this); }

// Any change that suivi reports re-applies the theme; the lambda ignores the flag it is passed.
DruvinaEditor::DruvinaEditor (FaceEditeur& p)
    : juce::AudioProcessorEditor (p.processeurAudio()), processeur (p), suivi ([this] (bool) { appliquerTheme(); })
{
    paletteCourante = &paletteClaire;
    fond = creerFond();
    // The background picture covers every pixel: what holds the window need not
    // paint under it (nor, scaled, composite its own fill there first).
    setOpaque (true);

    ecran = std::make_unique<Ecran> (processeur);
    ecran->setComponentID ("ecran");
    ecran->setTooltip (utf8 (infobulleEcran));
    addAndMakeVisible (*ecran);

    const auto& jeu = processeur.jeuParametres();
    // A knob's look follows its parameter's kind: the signed percents big and
    // coloured by sign, the output in its own colour, the other percents green.
    const auto creerBouton = [&] (Cle cle) {
        const auto& parametre = jeu[cle];
        const auto& t = texteCommande (cle);
        const auto genre = parametre.entree.genre;
        const bool signe = genre == bremoni::parametres::Genre::pourcentSigne;
        const bool decibels = genre == bremoni::parametres::Genre::decibels;
        // A signed-percent parameter gives a big knob coloured by sign and read by pourcentSigne.
        // A decibel parameter gives a small knob in the output tint, read by decibels. Any other
        // gives a small green knob read by pourcent. Where the table has a null end word, the
        // range's ends as printed by texteSigne label the knob's two sides.
        auto bouton =
            std::make_unique<Bouton> (parametre, t.titre, signe, signe ? Bouton::parSigne : (decibels ? Bouton::sortie : Bouton::vert),
                                      signe ? &Bouton::pourcentSigne : (decibels ? &Bouton::decibels : &Bouton::pourcent),
                                      t.gauche != nullptr ? juce::String (t.gauche)
                                                          : bremoni::parametres::texteSigne (parametre.plage.start),
                                      t.droite != nullptr ? juce::String (t.droite) : bremoni::parametres::texteSigne (parametre.plage.end),
                                      utf8 (t.sousTitre));
        bouton->setTooltip (utf8 (t.infobulle));
        return bouton;
    };
    boutonAttaque = creerBouton (Cle::attaque);
    boutonSustain = creerBouton (Cle::sustain);
    boutonVitesse = creerBouton (Cle::vitesse);
    boutonSortie = creerBouton (Cle::sortie);
    boutonMix = creerBouton (Cle::mix);

    const std::pair<Bouton*, Cle> boutons[] = {
        { boutonAttaque.get(), Cle::attaque }, { boutonSustain.get(), Cle::sustain }, { boutonVitesse.get(), Cle::vitesse },
        { boutonSortie.get(), Cle::sortie },   { boutonMix.get(), Cle::mix },
    };
    // Each knob takes its parameter's id as its component ID.
    for (const auto& [bouton, cle] : boutons)
    {
        bouton->setComponentID (jeu[cle].id);
        addAndMakeVisible (*bouton);
    }

    // FOCUS and CLIP use their own control types rather than knobs, but take their texts from the
    // same table.
    selecteurFocus = std::make_unique<Selecteur> (jeu[Cle::focus]);
    selecteurFocus->setComponentID (jeu[Cle::focus].id);
    selecteurFocus->setTooltip (utf8 (texteCommande (Cle::focus).infobulle));
    addAndMakeVisible (*selecteurFocus);
    interrupteurClip = std::make_unique<Interrupteur> (jeu[Cle::clip]);
    interrupteurClip->setComponentID (jeu[Cle::clip].id);
    interrupteurClip->setTooltip (utf8 (texteCommande (Cle::clip).infobulle));
    addAndMakeVisible (*interrupteurClip);

    boutonAuto = std::make_unique<BoutonAuto> (processeur);
    boutonAuto->setComponentID ("auto");
    boutonAuto->setTooltip (utf8 (infobulleAuto));
    boutonAuto->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (*boutonAuto);

    barreEcoute = std::make_unique<BarreEcoute> (processeur);
    barreEcoute->setComponentID ("ecoute");
    addAndMakeVisible (*barreEcoute);

    // Tab and Shift-Tab go round the controls in reading order: the listening aids and
    // AUTO in the header, the knobs left to right, then FOCUS and CLIP. The editor takes the
    // keyboard only when one of them is clicked, so the host keeps its shortcuts.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    {
        int ordre = 0;
        // Order numbers start at 1 and follow the listed order.
        for (juce::Component* c : std::initializer_list<juce::Component*> { barreEcoute.get(), boutonAuto.get(), boutonAttaque.get(),
                                                                            boutonSustain.get(), boutonVitesse.get(), boutonSortie.get(),
                                                                            boutonMix.get(), selecteurFocus.get(), interrupteurClip.get() })
            c->setExplicitFocusOrder (++ordre);
    }

    poignee = std::make_unique<PoigneeTaille> (*this);
    poignee->setComponentID ("poignee");
    poignee->setAccessible (false); // the background's menu offers the same sizes to a screen reader
    addAndMakeVisible (*poignee);

    if (&getLookAndFeel() != &apparence)
        setLookAndFeel (&apparence);
    // appliquerTheme runs after every child exists, so its sendLookAndFeelChange reaches each of
    // them.
    appliquerTheme();

    setSize (largeurFenetre, hauteurFenetre);
    // The layout is for 980 × 624 in the editor's own coordinates, whatever the window's
    // size: a holder that fits the editor to its own window (the LV2 client does, when a
    // host such as jalv keeps its window larger after the editor shrank) cannot stretch it.
    setResizeLimits (largeurFenetre, hauteurFenetre, largeurFenetre, hauteurFenetre);
    // The size this user chose last; the host's scale comes later, through setScaleFactor.
    taille = PreferencesEditeur::lireTaille();
    // For example, with echelleHote at 1 and a saved size of 125, the editor scales by 1.25,
    // within echelleMin..echelleMax.
    AudioProcessorEditor::setScaleFactor (echelleTotale());
    // Both pacers start here. The timer runs at 33 ms until the refresh attachment's first call
    // switches it to the slower guard period.
    startTimer (periodeTimerMs);
    rafraichissement = std::make_unique<juce::VBlankAttachment> (this, [this] { surRafraichissement(); });
}

DruvinaEditor::~DruvinaEditor()
{
    // The refresh callback and the timer stop first, so neither can run during teardown. The
    // look-and-feel is detached before apparence is destroyed with the other members.
    rafraichissement.reset();
    stopTimer();
    setLookAndFeel (nullptr);
    fond.reset();
    // Then, by declaration order: suivi, infobulles, apparence, messageAffiche, and the
    // children in reverse order of creation.
}

void DruvinaEditor::appliquerTheme()
{
    // Every call resets to the light scheme and palette, whatever suivi reported. It then
    // recolours tooltips and popup menus and notifies every child.
    apparence.setColourScheme (juce::LookAndFeel_V4::getLightColourScheme());
    paletteCourante = &paletteClaire;
    const auto& p = *paletteCourante;
    apparence.setColour (juce::TooltipWindow::backgroundColourId, p.surface);
    apparence.setColour (juce::TooltipWindow::textColourId, p.texte);
    apparence.setColour (juce::TooltipWindow::outlineColourId, p.bordureControle);
    apparence.setColour (juce::PopupMenu::backgroundColourId, p.surface);
    apparence.setColour (juce::PopupMenu::textColourId, p.texte);
    apparence.setColour (juce::PopupMenu::highlightedBackgroundColourId, p.surfaceSurvol);
    apparence.setColour (juce::PopupMenu::highlightedTextColourId, p.texte);
    sendLookAndFeelChange();
    repaint();
}

void DruvinaEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    juce::ignoreUnused (H);
    // The zones are fixed offsets in the 980 × 624 layout, and only their widths follow W. For
    // example, W = 980 gives a 948-wide header, screen and card.
    zoneEntete = { 16, 12, W - 32, 36 };
    zoneEcran = { 16, 56, W - 32, 236 };
    zoneBoutons = { 16, 302, W - 32, 252 };
    zoneStatut = { 22, 560, W - 44, 18 };

    constexpr int largeurAuto = 178, hauteurAuto = 30;
    ecran->setBounds (zoneEcran);
    // AUTO sits at the header's right edge, centred vertically (36 − 30) / 2 = 3 pixels below its
    // top. For example, x = 16 + 948 − 178 = 786 at 980 wide.
    boutonAuto->setBounds (zoneEntete.getRight() - largeurAuto, zoneEntete.getY() + (36 - hauteurAuto) / 2, largeurAuto, hauteurAuto);

    const int bx = zoneBoutons.getX(), by = zoneBoutons.getY();
    // The knob boxes are offsets inside the card. The two big knobs sit left of the vertical
    // divider at 506, the three small ones in a row to its right, and FOCUS and CLIP below the
    // horizontal divider at 156.
    boutonAttaque->setBounds (bx + 24, by + 10, 226, 236);
    boutonSustain->setBounds (bx + 254, by + 10, 226, 236);
    boutonVitesse->setBounds (bx + 526, by + 14, 136, 128);
    boutonSortie->setBounds (bx + 662, by + 14, 136, 128);
    boutonMix->setBounds (bx + 798, by + 14, 136, 128);
    selecteurFocus->setBounds (bx + 542, by + 170, 228, 72);
    interrupteurClip->setBounds (bx + 794, by + 170, 124, 72);

    const auto ombreDe = [] (juce::Rectangle<int> r, float rayon) {
        return FondEditeur::Ombre { (float) r.getX(), (float) r.getY(), (float) r.getWidth(), (float) r.getHeight(), rayon };
    };
    // The listening aids in the header's free space, between the feature line and AUTO.
    constexpr int ecartAuto = 12;
    // The bar ends 12 pixels left of AUTO and shares its top, so it must be placed after AUTO.
    barreEcoute->setBounds (boutonAuto->getX() - ecartAuto - BarreEcoute::largeur, boutonAuto->getY(), BarreEcoute::largeur,
                            BarreEcoute::hauteur);

    // Shadows go under the screen, the card, AUTO and each child of the listening bar. The
    // children's bounds are moved into editor coordinates by adding the bar's position, so this
    // runs only after barreEcoute is placed.
    std::vector<FondEditeur::Ombre> ombres { ombreDe (zoneEcran, 10.0f), ombreDe (zoneBoutons, 10.0f),
                                             ombreDe (boutonAuto->getBounds(), 7.0f) };
    for (auto* bouton : barreEcoute->getChildren())
        ombres.push_back (ombreDe (bouton->getBounds() + barreEcoute->getPosition(), 7.0f));
    fond->changerOmbres (std::move (ombres));
    // The grip fills the bottom-right square of side PoigneeTaille::cote.
    poignee->setBounds (W - PoigneeTaille::cote, H - PoigneeTaille::cote, PoigneeTaille::cote, PoigneeTaille::cote);
}

// For example, a host factor of 1.5 and taille 125 give 1.875 before the clamp to
// echelleMin..echelleMax.
float DruvinaEditor::echelleTotale() const noexcept { return juce::jlimit (echelleMin, echelleMax, echelleHote * (float) taille / 100.0f); }

void DruvinaEditor::setScaleFactor (float nouvelle)
{
    // A non-finite, zero or negative factor counts as 1. A valid factor is clamped before it is
    // combined with the user's size.
    echelleHote = std::isfinite (nouvelle) && nouvelle > 0.0f ? juce::jlimit (echelleMin, echelleMax, nouvelle) : 1.0f;
    AudioProcessorEditor::setScaleFactor (echelleTotale());
}

void DruvinaEditor::changerTaille (int pourcent)
{
    // The request snaps to the nearest offered size. An unchanged result does nothing, not even
    // write the preference.
    const int nouvelle = PreferencesEditeur::tailleProche ((double) pourcent);
    if (nouvelle == taille)
        return;
    taille = nouvelle;
    // The wrapper that holds the editor sees its bounds in its own space change and
    // resizes the host's window (VST3 resizeView, LV2 ui:resize).
    AudioProcessorEditor::setScaleFactor (echelleTotale());
    // The size is stored after the scale is applied, so the next editor opens at this size.
    PreferencesEditeur::ecrireTaille (taille);
}

juce::PopupMenu DruvinaEditor::menuTaille()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (utf8 ("Taille de la fen\xc3\xaatre"));
    for (const int t : PreferencesEditeur::tailles)
        menu.addItem (juce::String (t) + " %", true, t == taille, [editeur = juce::Component::SafePointer<DruvinaEditor> (this), t] {
            if (editeur != nullptr)
                editeur->changerTaille (t);
        });
    return menu;
}

void DruvinaEditor::mouseDown (const juce::MouseEvent& e)
{
    // Only popup-menu presses that no child took reach here; they open the size menu at the click.
    if (e.mods.isPopupMenu())
        menuTaille().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
            juce::Rectangle<int> (1, 1).withPosition (e.getScreenPosition())));
}

void DruvinaEditor::paint (juce::Graphics& g)
{
    // The background goes first, then the header, card and status line over it; the children paint
    // after the parent.
    fond->dessiner (g, getWidth(), getHeight());
    dessinerEntete (g);
    dessinerCarteBoutons (g);
    dessinerStatut (g);
}

void DruvinaEditor::dessinerEntete (juce::Graphics& g)
{
    const auto& P = paletteSombre; // the header lies on the picture
    constexpr float tailleLogo = 15.0f;
    constexpr int retraitLigne = 144;
    dessinerLogo (g, (float) zoneEntete.getX(), (float) (zoneEntete.getY() + zoneEntete.getHeight() / 2), tailleLogo, P.logoNom, 1.0f,
                  P.logoBas, P.logoHaut);

    g.setColour (P.texteDiscret);
    g.setFont (juce::Font (12.0f));
    // The text starts 144 pixels into the header, past the logo, and jmax keeps its width from
    // going negative.
    g.drawText (utf8 (ligneFonction),
                juce::Rectangle<int> (zoneEntete.getX() + retraitLigne, zoneEntete.getY(),
                                      juce::jmax (0, zoneEntete.getWidth() - retraitLigne), zoneEntete.getHeight()),
                juce::Justification::centredLeft, false);
}

void DruvinaEditor::dessinerCarteBoutons (juce::Graphics& g)
{
    const auto& p = *paletteCourante;
    const auto carte = zoneBoutons.toFloat();
    constexpr float coin = 10.0f;

    // A vertical gradient runs from the card's top to its bottom.
    g.setGradientFill (juce::ColourGradient (p.carteHaut, 0.0f, carte.getY(), p.carteBas, 0.0f, carte.getBottom(), false));
    g.fillRoundedRectangle (carte, coin);

    {
        juce::Graphics::ScopedSaveState etat (g);
        g.reduceClipRegion (zoneBoutons);
        // A faint green radial halo, 130 pixels in radius and fading to transparent, is clipped to
        // the card behind each big knob, centred 96 pixels below the knob's top.
        constexpr float rayonHalo = 130.0f;
        for (auto* bouton : { boutonAttaque.get(), boutonSustain.get() })
        {
            const juce::Point<float> centre ((float) bouton->getX() + (float) bouton->getWidth() / 2.0f, (float) bouton->getY() + 96.0f);
            g.setGradientFill (juce::ColourGradient (p.vert.withAlpha ((juce::uint8) 0x12), centre, p.vert.withAlpha ((juce::uint8) 0),
                                                     centre.translated (rayonHalo, 0.0f), true));
            g.fillEllipse (juce::Rectangle<float> (2.0f * rayonHalo, 2.0f * rayonHalo).withCentre (centre));
        }
    }

    const float x = carte.getX(), y = carte.getY(), w = carte.getWidth(), h = carte.getHeight();
    g.setColour (p.bordureCarte);
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), coin, 1.0f);

    // The highlight line is inset 10 pixels on each side and is drawn only when the card is wider
    // than 20 pixels.
    if (x + w - 10.0f > x + 10.0f)
    {
        g.setColour (p.refletCarte);
        g.fillRect (x + 10.0f, y + 1.0f, w - 20.0f, 1.0f);
    }

    // Each divider is a 1-pixel line with a highlight line beside it. The horizontal divider runs
    // from 24 pixels right of the vertical one to 24 pixels before the card's right edge. For
    // example, w = 948 gives a line from x + 530 to x + 924, 394 pixels long.
    constexpr float ecartDiviseurV = 506.0f, ecartDiviseurH = 156.0f, marge = 20.0f, retrait = 24.0f;
    const float X = x + ecartDiviseurV;
    if (h - 2.0f * marge > 0.0f)
    {
        g.setColour (p.separateurVertical);
        g.fillRect (X, y + marge, 1.0f, h - 2.0f * marge);
        g.setColour (p.refletSeparateur);
        g.fillRect (X + 1.0f, y + marge, 1.0f, h - 2.0f * marge);
    }
    const float Y = y + ecartDiviseurH;
    const float debutH = X + retrait, finH = x + w - retrait;
    if (finH - debutH > 0.0f)
    {
        g.setColour (p.separateurHorizontal);
        g.fillRect (debutH, Y, finH - debutH, 1.0f);
        g.setColour (p.refletSeparateur);
        g.fillRect (debutH, Y + 1.0f, finH - debutH, 1.0f);
    }
}

juce::String DruvinaEditor::texteLatence (int latenceEchantillons, double frequence)
{
    constexpr double latenceNominaleMs = 1.5;
    // Converts samples to milliseconds; for example, 96 samples at 48000 Hz gives 2.0. With a rate
    // of 0 or below, the nominal 1.5 ms is passed on instead.
    return texteUneDecimale (frequence > 0.0 ? (double) latenceEchantillons * 1000.0 / frequence : latenceNominaleMs);
}

juce::String DruvinaEditor::texteStatut (const juce::String& latence, bool relie, bool avecMessage)
{
    // With a message showing, the shorter form leaves room for it; the link suffix is appended to
    // both forms.
    const juce::String suffixe = relie ? utf8 (" \xc2\xb7 reli\xc3\xa9 \xc3\xa0 Vistrane") : juce::String();
    if (avecMessage)
        return utf8 ("Sans seuil \xc2\xb7 latence ") + latence + " ms" + suffixe;
    return utf8 ("Ind\xc3\xa9pendant du niveau, sans seuil \xc2\xb7 latence ") + latence
        + utf8 (" ms (compens\xc3\xa9"
                "e par le logiciel)")
        + suffixe;
}

juce::Colour DruvinaEditor::couleurMessage (int etatAuto)
{
    // Failure uses the palette's error text colour, and every other state the light green one.
    return etatAuto == etatEchec ? paletteSombre.texteErreur : paletteSombre.texteVertClair;
}

juce::String DruvinaEditor::texteStatutActuel (bool avecMessage) const
{
    return texteStatut (texteLatence (processeur.latenceEchantillons(), processeur.frequenceEchantillonnage()), processeur.estRelie(),
                        avecMessage);
}

void DruvinaEditor::dessinerStatut (juce::Graphics& g)
{
    // The message is read once, and whether it is empty decides both the status text's form and
    // how the line is split.
    const auto message = processeur.autoReglage().lireMessage();
    const auto texte = texteStatutActuel (message.isNotEmpty());
    int largeurGauche = zoneStatut.getWidth();

    if (message.isNotEmpty())
    {
        constexpr int ecartMessage = 24;
        // The left part is sized to the status text in the 11-point font plus a 24-pixel gap, and
        // the message fills the rest, right-aligned. Without a message, the status text takes the
        // whole width.
        largeurGauche = (int) std::ceil (juce::Font (11.0f).getStringWidthFloat (texte)) + ecartMessage;
        g.setColour (couleurMessage (processeur.autoReglage().etat()));
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawFittedText (message,
                          juce::Rectangle<int> (zoneStatut.getX() + largeurGauche, zoneStatut.getY(),
                                                juce::jmax (0, zoneStatut.getWidth() - largeurGauche), zoneStatut.getHeight()),
                          juce::Justification::centredRight, 1, 0.8f);
    }

    g.setColour (paletteSombre.texteDiscret);
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (texte, juce::Rectangle<int> (zoneStatut.getX(), zoneStatut.getY(), largeurGauche, zoneStatut.getHeight()),
                      juce::Justification::centredLeft, 1, 0.85f);
}

void DruvinaEditor::timerCallback()
{
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    // While the timer runs at its guard period, display refreshes drive battre and the timer only
    // checks that they still arrive. Once none has come for 2 × 250 = 500 ms, the timer returns to
    // 33 ms and beats by itself.
    if (getTimerInterval() != periodeTimerMs)
    {
        // Watching: the refreshes still come, nothing to do.
        if (maintenant - dernierRafraichissement < 2.0 * periodeGardeMs)
            return;
        startTimer (periodeTimerMs);
    }
    // Recording the next due time stops a refresh that arrives soon after from beating a second
    // time.
    prochainBattement = maintenant + periodeTimerMs;
    battre();
}

void DruvinaEditor::surRafraichissement()
{
    const double maintenant = juce::Time::getMillisecondCounterHiRes();
    // The measured refresh period is clamped to 1..33 ms. The first call has no earlier time, so
    // it only records one.
    if (dernierRafraichissement > 0.0)
        periodeRafraichissement = juce::jlimit (1.0, (double) periodeTimerMs, maintenant - dernierRafraichissement);
    dernierRafraichissement = maintenant;
    // Any refresh moves the timer to its 250 ms guard period, which hands the pacing to the
    // display.
    if (getTimerInterval() != periodeGardeMs)
        startTimer (periodeGardeMs);

    // The refresh nearest to each 33 ms step: every second one at 60 Hz, every
    // fourth at 120 Hz, and at 100 Hz three or four in turn (33 ms on average).
    if (maintenant + periodeRafraichissement / 2.0 < prochainBattement)
        return;
    // Normally the deadline advances by exactly 33 ms, keeping a 33 ms average. When more than 33
    // ms have passed since it, the schedule restarts from now instead of beating again to catch
    // up. For example, due at 100 and a refresh at 105 gives 133 next, while a refresh at 150
    // gives 183.
    prochainBattement =
        maintenant - prochainBattement < (double) periodeTimerMs ? prochainBattement + periodeTimerMs : maintenant + periodeTimerMs;
    battre();
}

void DruvinaEditor::battre()
{
    // The count wraps at ticksParSondage, so suivi is polled on every 30th beat.
    if (++compteurTicks >= ticksParSondage)
    {
        compteurTicks = 0;
        suivi.sonder();
    }

    const bool relie = processeur.estRelie();
    // Only the status line is repainted, and only when the link state changed.
    if (relie != relieAffiche)
    {
        relieAffiche = relie;
        repaint (zoneStatut);
    }

    // AUTO repaints itself only when its reading changed.
    boutonAuto->rafraichir();

    auto message = processeur.autoReglage().lireMessage();
    if (message != messageAffiche)
    {
        messageAffiche = std::move (message);
        repaint (zoneStatut);
        // Each new non-empty message is announced once to screen readers at medium priority. A
        // message that clears to empty repaints the status line but announces nothing.
        if (messageAffiche.isNotEmpty())
        {
            derniereAnnonce = messageAffiche;
            juce::AccessibilityHandler::postAnnouncement (derniereAnnonce, juce::AccessibilityHandler::AnnouncementPriority::medium);
        }
    }

    // The count is read once per beat, and the screen is told only when it differs from the
    // columns the screen last showed.
    const int colonnes = processeur.historique().colonnesEcrites.load (std::memory_order_acquire);
    if (colonnes != ecran->colonnesVues)
        ecran->montrer (colonnes);
}
