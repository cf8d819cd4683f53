// The editor's controls in a producer's hands, on a real window: the keys on each
// control, Tab's order and the focus mark, the fine drag and wheel, the typed
// value, the right-click menu and what a screen reader sees. Events go through
// the window's peer, as the X server's would.
#include "AffichageEssai.h"
#include "editor/Bouton.h"
#include "editor/BarreEcoute.h"
#include "editor/BoutonAuto.h"
#include "editor/Commande.h"
#include "editor/DruvinaEditor.h"
#include "editor/Interrupteur.h"
#include "editor/Selecteur.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
juce::String u8s (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }

bool servirJusqua (const std::function<bool()>& fait, int delaiMs)
{
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;
    while (! fait() && juce::Time::getMillisecondCounter() < fin)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return fait();
}

struct CompteurGestes : juce::AudioProcessorParameter::Listener
{
    explicit CompteurGestes (juce::AudioProcessorParameter& p) : parametre (p) { parametre.addListener (this); }
    ~CompteurGestes() override { parametre.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changements; }
    void parameterGestureChanged (int, bool debut) override { ++(debut ? debuts : fins); }

    juce::AudioProcessorParameter& parametre;
    int changements = 0, debuts = 0, fins = 0;
};

class Commandes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! preparerAffichageEssai())
            GTEST_SKIP() << "no X display";
        processeur = std::make_unique<DruvinaProcessor>();
        editeur = std::make_unique<DruvinaEditor> (*processeur);
        editeur->addToDesktop (0);
        editeur->setVisible (true);
        servirJusqua ([] { return false; }, 50);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModifierKeys::currentModifiers = {};
        // The window took the X focus, which makes JUCE take the process for the
        // foreground one (tooltips then show under a still pointer): the focus
        // goes back to the screen, as before, and JUCE sees it leave.
        rendreFocusAEcran();
        servirJusqua ([] { return ! juce::Process::isForegroundProcess(); }, 1000);
        editeur.reset();
        processeur.reset();
    }

    template <typename Controle>
    Controle& enfant (const char* id)
    {
        auto* trouve = editeur->findChildWithID (id);
        if (trouve == nullptr) // the listening aids' buttons are in their bar
            if (auto* barre = editeur->findChildWithID ("ecoute"))
                trouve = barre->findChildWithID (id);
        auto* c = dynamic_cast<Controle*> (trouve);
        if (c == nullptr)
            throw std::runtime_error (std::string ("no child ") + id);
        return *c;
    }

    // What takes the keyboard for a control: a knob's slider, else the control itself.
    juce::Component& cibleClavier (const char* id)
    {
        if (auto* bouton = dynamic_cast<DruvinaEditor::Bouton*> (editeur->findChildWithID (id)))
            return bouton->getCurseur();
        return enfant<juce::Component> (id);
    }

    juce::RangedAudioParameter& parametre (const char* id) { return *processeur->parametres().getParameter (id); }
    float brut (const char* id) { return processeur->parametres().getRawParameterValue (id)->load(); }
    void regler (const char* id, float valeur)
    {
        auto& p = parametre (id);
        p.setValueNotifyingHost (p.convertTo0to1 (valeur));
    }

    // A key as the window receives it, then the messages it posts (a text field's Enter and Escape are posted).
    bool touche (const juce::KeyPress& k)
    {
        const bool pris = editeur->getPeer()->handleKeyPress (k);
        servirJusqua ([] { return false; }, 15);
        return pris;
    }

    // A mouse event at a point of the editor, with these buttons and keys held.
    void souris (juce::Point<float> position, juce::ModifierKeys touches)
    {
        juce::ModifierKeys::currentModifiers = touches;
        editeur->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, touches,
                                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                              juce::Time::currentTimeMillis());
    }

    // A press, moves and a release: each move is (dy in pixels, keys held during it).
    void glisser (juce::Point<float> depart, const std::vector<std::pair<float, juce::ModifierKeys::Flags>>& mouvements)
    {
        const auto gauche = juce::ModifierKeys::leftButtonModifier;
        souris (depart, juce::ModifierKeys (gauche));
        auto position = depart;
        for (const auto& [dy, touches] : mouvements)
        {
            // In 2-pixel moves, as a hand gives them.
            for (float fait = 0.0f; std::abs (fait) < std::abs (dy); fait += dy > 0 ? 2.0f : -2.0f)
            {
                position.y += dy > 0 ? 2.0f : -2.0f;
                souris (position, juce::ModifierKeys (gauche | touches));
            }
        }
        souris (position, {});
        servirJusqua ([] { return false; }, 20);
    }

    juce::Point<float> centreDe (juce::Component& c) { return editeur->getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat(); }

    std::unique_ptr<DruvinaProcessor> processeur;
    std::unique_ptr<DruvinaEditor> editeur;
};

const char* const ordreTab[] = { "ecoute-difference", "ecoute-ab", "ecoute-copie", "ecoute-dry", "auto",  "attaque",
                                 "sustain",           "vitesse",   "sortie",       "mix",        "focus", "clip" };
constexpr int nbTab = (int) std::size (ordreTab);

bool marqueVisible (juce::Component& c)
{
    if (auto* b = dynamic_cast<DruvinaEditor::Bouton*> (&c))
        return b->marqueFocusVisible();
    if (auto* s = dynamic_cast<DruvinaEditor::Selecteur*> (&c))
        return s->marqueFocusVisible();
    if (auto* i = dynamic_cast<DruvinaEditor::Interrupteur*> (&c))
        return i->marqueFocusVisible();
    if (auto* a = dynamic_cast<DruvinaEditor::BoutonAuto*> (&c))
        return a->marqueFocusVisible();
    if (auto* e = dynamic_cast<DruvinaEditor::BarreEcoute::BoutonEcoute*> (&c))
        return e->marqueFocusVisible();
    return false;
}
} // namespace

// Every key each control answers, from a given value: the value after it and
// the host gestures it made (one per change, none when nothing changes).
TEST_F (Commandes, ToucheParCommande)
{
    using K = juce::KeyPress;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Cas
    {
        const char* id;
        float depart;
        K touche;
        float attendu;
        int gestes;
    };
    const Cas cas[] = {
        { "attaque", 0.0f, K (K::upKey), 1.0f, 1 },           { "attaque", 0.0f, K (K::rightKey), 1.0f, 1 },
        { "attaque", 0.0f, K (K::upKey, shift, 0), 1.0f, 1 }, { "attaque", 5.0f, K (K::downKey), 4.0f, 1 },
        { "attaque", 5.0f, K (K::leftKey), 4.0f, 1 },         { "attaque", 0.0f, K (K::pageUpKey), 10.0f, 1 },
        { "attaque", 95.0f, K (K::pageUpKey), 100.0f, 1 },    { "attaque", 30.0f, K (K::homeKey), -100.0f, 1 },
        { "attaque", 30.0f, K (K::endKey), 100.0f, 1 },       { "attaque", 30.0f, K (K::deleteKey), 0.0f, 1 },
        { "attaque", 100.0f, K (K::endKey), 100.0f, 0 },      { "attaque", 30.0f, K ('a', {}, 'a'), 30.0f, 0 },
        { "sustain", -20.0f, K (K::backspaceKey), 0.0f, 1 },  { "vitesse", 50.0f, K (K::downKey), 49.0f, 1 },
        { "vitesse", 0.0f, K (K::downKey), 0.0f, 0 },         { "sortie", 0.0f, K (K::upKey), 0.1f, 1 },
        { "sortie", 0.0f, K (K::pageDownKey), -1.0f, 1 },     { "sortie", -3.5f, K (K::backspaceKey), 0.0f, 1 },
        { "mix", 30.0f, K (K::deleteKey), 100.0f, 1 },        { "mix", 30.0f, K (K::homeKey), 0.0f, 1 },
        { "focus", 0.0f, K (K::rightKey), 1.0f, 1 },          { "focus", 1.0f, K (K::leftKey), 0.0f, 1 },
        { "focus", 2.0f, K (K::rightKey), 2.0f, 0 },          { "focus", 0.0f, K (K::leftKey), 0.0f, 0 },
        { "clip", 0.0f, K (K::spaceKey), 1.0f, 1 },           { "clip", 1.0f, K (K::spaceKey), 0.0f, 1 },
        { "clip", 0.0f, K (K::returnKey), 1.0f, 1 },          { "clip", 0.0f, K (K::upKey), 0.0f, 0 },
    };
    for (const auto& c : cas)
    {
        regler (c.id, c.depart);
        servirJusqua ([] { return false; }, 5); // the controls follow the host asynchronously
        auto& cible = cibleClavier (c.id);
        cible.grabKeyboardFocus();
        ASSERT_TRUE (servirJusqua ([&] { return cible.hasKeyboardFocus (false); }, 1000)) << c.id;
        CompteurGestes compteur (parametre (c.id));
        touche (c.touche);
        const auto quoi = juce::String (c.id) + " from " + juce::String (c.depart) + ", key " + c.touche.getTextDescription();
        EXPECT_NEAR (brut (c.id), c.attendu, 1.0e-4f) << quoi;
        EXPECT_EQ (compteur.debuts, c.gestes) << quoi;
        EXPECT_EQ (compteur.fins, c.gestes) << quoi;
    }
}

// Enter or Space on the focused AUTO button drives the run as a click does.
TEST_F (Commandes, EntreeEtEspaceSurAuto)
{
    processeur->prepareToPlay (48000.0, 512);
    auto& bouton = enfant<DruvinaEditor::BoutonAuto> ("auto");
    bouton.grabKeyboardFocus();
    ASSERT_TRUE (servirJusqua ([&] { return bouton.hasKeyboardFocus (false); }, 1000));
    EXPECT_TRUE (touche (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (processeur->autoReglage().etat(), bremoni::autoreglage::Auto::Ecoute);
    EXPECT_TRUE (touche (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (processeur->autoReglage().etat(), bremoni::autoreglage::Auto::Repos);
}

// Tab and Shift-Tab go round the controls (the listening aids, AUTO, the seven
// settings) in reading order, each showing
// its mark while it has the focus; a click gives the focus without the mark.
TEST_F (Commandes, TabDansLOrdreDeLectureAvecMarque)
{
    // Nothing has the keyboard until the editor is clicked: the host keeps its keys.
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_FALSE (editeur->getWantsKeyboardFocus());

    souris (centreDe (enfant<juce::Component> ("clip")).translated (0.0f, -30.0f), {}); // the title band: nothing to do
    auto& clip = enfant<DruvinaEditor::Interrupteur> ("clip");
    clip.grabKeyboardFocus();
    ASSERT_TRUE (servirJusqua ([&] { return clip.hasKeyboardFocus (false); }, 1000));

    for (const bool arriere : { false, true })
    {
        for (int pas = 0; pas <= nbTab; ++pas)
        {
            const int i = arriere ? (nbTab - pas) % nbTab : pas % nbTab; // forward from CLIP, backward from the second
            touche (juce::KeyPress (juce::KeyPress::tabKey, arriere ? juce::ModifierKeys::shiftModifier : 0, 0));
            auto& attendu = cibleClavier (ordreTab[i]);
            EXPECT_TRUE (attendu.hasKeyboardFocus (false)) << (arriere ? "Shift-Tab " : "Tab ") << pas << ": " << ordreTab[i];
            EXPECT_TRUE (marqueVisible (enfant<juce::Component> (ordreTab[i]))) << ordreTab[i];
            for (auto* autre : ordreTab)
            {
                if (autre != ordreTab[i])
                    EXPECT_FALSE (marqueVisible (enfant<juce::Component> (autre))) << autre << " beside " << ordreTab[i];
            }
        }
        if (! arriere)
        {
            // Now on the first again (after a whole round and one); one Tab on to the
            // second then back, so Shift-Tab starts from there.
            touche (juce::KeyPress (juce::KeyPress::tabKey));
            ASSERT_TRUE (cibleClavier (ordreTab[1]).hasKeyboardFocus (false));
        }
    }

    // A click on a knob takes the focus there, without the mark; a key then shows it.
    auto& mix = enfant<DruvinaEditor::Bouton> ("mix");
    const auto centreMix = centreDe (mix.getCurseur());
    souris (centreMix, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    souris (centreMix, {});
    EXPECT_TRUE (mix.getCurseur().hasKeyboardFocus (false));
    EXPECT_FALSE (mix.marqueFocusVisible());
    touche (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (mix.marqueFocusVisible());
    EXPECT_FLOAT_EQ (brut ("mix"), 99.0f);
}

// The mark is drawn only while a control has it: the picture with nothing
// focused is the picture of an editor no key has touched.
TEST_F (Commandes, LaMarqueSeVoitEtDisparait)
{
    const auto image = [this] { return editeur->createComponentSnapshot (editeur->getLocalBounds(), true, 1.0f); };
    const auto avant = image();
    const auto differents = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> zone) {
        int n = 0;
        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    enfant<juce::Component> ("clip").grabKeyboardFocus();
    touche (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)); // to FOCUS
    touche (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)); // to MIX
    touche (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)); // to OUTPUT
    ASSERT_TRUE (enfant<DruvinaEditor::Bouton> ("sortie").marqueFocusVisible());
    const auto marque = image();
    const auto zoneSortie = enfant<juce::Component> ("sortie").getBounds();
    EXPECT_GT (differents (avant, marque, zoneSortie), 100);
    EXPECT_EQ (differents (avant, marque, editeur->getLocalBounds().withTrimmedTop (zoneSortie.getBottom())), 0);
    // The ring is the palette's green, around the dial's body.
    const auto anneau = marque.getPixelAt (zoneSortie.getX() + 68, zoneSortie.getY() + 58 - 23);
    EXPECT_GT (anneau.getGreen(), anneau.getRed() + 40) << anneau.toDisplayString (true);

    juce::Component::unfocusAllComponents();
    servirJusqua ([] { return false; }, 10);
    EXPECT_EQ (differents (avant, image(), editeur->getLocalBounds()), 0);
}

// Shift or Ctrl makes a knob's drag ten times finer, also when pressed or let go
// in the middle of a drag (the value never jumps); one gesture per drag.
TEST_F (Commandes, GlisserFinAvecShiftOuCtrl)
{
    using M = juce::ModifierKeys;
    struct Cas
    {
        const char* id;
        std::vector<std::pair<float, M::Flags>> mouvements; // dy (negative: up), keys held
        float attendu;
    };
    // ATTACK: 320 px for 200 %; MIX: 240 px for 100 %.
    const Cas cas[] = {
        { "attaque", { { -32.0f, M::noModifiers } }, 20.0f },
        { "attaque", { { -32.0f, M::shiftModifier } }, 2.0f },
        { "attaque", { { -32.0f, M::ctrlModifier } }, 2.0f },
        { "attaque", { { -16.0f, M::noModifiers }, { -32.0f, M::shiftModifier } }, 12.0f },
        { "attaque", { { -32.0f, M::shiftModifier }, { -16.0f, M::noModifiers } }, 12.0f },
        { "attaque", { { 48.0f, M::shiftModifier } }, -3.0f },
        { "mix", { { 24.0f, M::noModifiers } }, 40.0f },
        { "mix", { { 24.0f, M::shiftModifier } }, 49.0f },
    };
    for (const auto& c : cas)
    {
        regler (c.id, juce::String (c.id) == "mix" ? 50.0f : 0.0f);
        servirJusqua ([] { return false; }, 5);
        CompteurGestes compteur (parametre (c.id));
        glisser (centreDe (enfant<DruvinaEditor::Bouton> (c.id).getCurseur()), c.mouvements);
        EXPECT_NEAR (brut (c.id), c.attendu, 1.0e-4f) << c.id << ", case " << (&c - cas);
        EXPECT_EQ (compteur.debuts, 1) << c.id;
        EXPECT_EQ (compteur.fins, 1) << c.id;
    }
}

// The wheel: Shift slows it about tenfold, never below one step.
TEST_F (Commandes, MoletteFineAvecShift)
{
    auto& sortie = enfant<DruvinaEditor::Bouton> ("sortie").getCurseur();
    const auto centre = centreDe (sortie);
    const auto tourner = [&] (juce::ModifierKeys touches) {
        regler ("sortie", 0.0f);
        servirJusqua ([] { return false; }, 5);
        souris (centre, touches);
        juce::MouseWheelDetails molette {};
        molette.deltaY = 0.5f;
        editeur->getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centre, juce::Time::currentTimeMillis(),
                                              molette);
        return brut ("sortie");
    };
    const float normal = tourner ({});
    const float fin = tourner (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_GT (normal, 1.0f);
    EXPECT_GE (fin, 0.1f - 1.0e-4f);
    EXPECT_NEAR (normal / fin, 10.0f, 1.5f) << normal << " dB against " << fin << " dB";
}

// A click on a readout opens the field over it in the theme's look; Enter
// applies what was typed as one gesture, clamped and shown; text that is no
// value keeps the field open with its text selected; Escape and a click
// elsewhere cancel.
TEST_F (Commandes, ValeurTapee)
{
    auto& sortie = enfant<DruvinaEditor::Bouton> ("sortie");
    auto& saisie = sortie.getSaisie();
    const auto lireReadout = editeur->getLocalArea (&sortie, sortie.zoneValeur().toNearestInt()).getCentre().toFloat();
    const auto cliquer = [this] (juce::Point<float> p) {
        souris (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        souris (p, {});
        servirJusqua ([] { return false; }, 15); // a field's loss of focus is posted
    };
    const auto taper = [this] (const juce::String& texte) {
        for (auto c : texte)
            touche (juce::KeyPress (0, {}, c));
    };
    CompteurGestes compteur (parametre ("sortie"));

    cliquer (lireReadout);
    ASSERT_TRUE (sortie.saisieOuverte());
    EXPECT_TRUE (saisie.hasKeyboardFocus (false));
    EXPECT_EQ (saisie.getText(), "0,0 dB");
    EXPECT_EQ (saisie.getHighlightedRegion().getLength(), saisie.getTotalNumChars()); // typing replaces it
    EXPECT_EQ (saisie.findColour (juce::TextEditor::backgroundColourId), bremoni::theme::paletteClaire.surface);
    EXPECT_EQ (saisie.findColour (juce::TextEditor::outlineColourId), bremoni::theme::paletteClaire.vert);

    taper (u8s ("\xe2\x88\x92"
                "3,5"));
    EXPECT_EQ (saisie.getText(),
               u8s ("\xe2\x88\x92"
                    "3,5"));
    touche (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (sortie.saisieOuverte());
    EXPECT_FLOAT_EQ (brut ("sortie"), -3.5f);
    EXPECT_EQ (sortie.texteValeur(),
               u8s ("\xe2\x88\x92"
                    "3,5 dB"));
    EXPECT_EQ (compteur.debuts, 1);
    EXPECT_EQ (compteur.fins, 1);
    EXPECT_TRUE (sortie.getCurseur().hasKeyboardFocus (false)); // back on the knob

    // Enter on the focused knob opens it too; garbage is refused and kept, selected.
    touche (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (sortie.saisieOuverte());
    taper ("3 dB de plus");
    touche (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (sortie.saisieOuverte());
    EXPECT_EQ (saisie.getText(), "3 dB de plus");
    EXPECT_EQ (saisie.getHighlightedRegion().getLength(), saisie.getTotalNumChars());
    EXPECT_EQ (compteur.debuts, 1);

    // Out of range: clamped, and the readout shows it.
    taper ("40");
    touche (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (sortie.saisieOuverte());
    EXPECT_FLOAT_EQ (brut ("sortie"), 18.0f);
    EXPECT_EQ (sortie.texteValeur(), "+18,0 dB");
    EXPECT_EQ (compteur.debuts, 2);

    // Escape cancels.
    cliquer (lireReadout);
    taper ("5");
    touche (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (sortie.saisieOuverte());
    EXPECT_FLOAT_EQ (brut ("sortie"), 18.0f);

    // A click on another control cancels.
    cliquer (lireReadout);
    taper ("5");
    cliquer (centreDe (enfant<DruvinaEditor::Bouton> ("mix").getCurseur()));
    EXPECT_FALSE (sortie.saisieOuverte());
    EXPECT_FLOAT_EQ (brut ("sortie"), 18.0f);
    EXPECT_EQ (compteur.debuts, 2);

    // Percent knobs take their unit, with or without a space.
    auto& attaque = enfant<DruvinaEditor::Bouton> ("attaque");
    cliquer (editeur->getLocalArea (&attaque, attaque.zoneValeur().toNearestInt()).getCentre().toFloat());
    ASSERT_TRUE (attaque.saisieOuverte());
    taper ("25 %");
    touche (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FLOAT_EQ (brut ("attaque"), 25.0f);
}

// With no host menu (no VST3 host here), a right-click gives our menu and
// changes nothing by itself; its items set the default or open the field.
TEST_F (Commandes, ClicDroitMenuANous)
{
    const auto menu = bremoni::commande::menuCommande ([] {}, [] {});
    juce::StringArray textes;
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        textes.add (i.getItem().text);
    ASSERT_EQ (textes.size(), 2);
    EXPECT_EQ (textes[0],
               u8s ("Valeur par d\xc3\xa9"
                    "faut"));
    EXPECT_EQ (textes[1], u8s ("Saisir une valeur\xe2\x80\xa6"));

    regler ("mix", 30.0f);
    regler ("clip", 1.0f);
    servirJusqua ([] { return false; }, 5);
    const auto droit = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    for (auto* id : { "mix", "clip", "focus" })
    {
        auto& c = cibleClavier (id);
        const auto p = centreDe (c);
        souris (p, droit);
        souris (p, {});
        EXPECT_TRUE (servirJusqua ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 1000)) << id;
    }
    EXPECT_FLOAT_EQ (brut ("mix"), 30.0f);
    EXPECT_FLOAT_EQ (brut ("clip"), 1.0f);
    EXPECT_FALSE (enfant<DruvinaEditor::Bouton> ("mix").saisieOuverte());

    // The items' actions, as the knob builds them.
    auto& mix = enfant<DruvinaEditor::Bouton> ("mix");
    CompteurGestes compteur (parametre ("mix"));
    mix.montrerMenu ({ 68, 58 });
    juce::PopupMenu::dismissAllActiveMenus();
    mix.reglerValeur (100.0);
    EXPECT_FLOAT_EQ (brut ("mix"), 100.0f);
    EXPECT_EQ (compteur.debuts, 1);
}

// What a screen reader finds on each control: its role, title and value text,
// and that its actions reach the parameter.
TEST_F (Commandes, CeQuUnLecteurDEcranTrouve)
{
    using R = juce::AccessibilityRole;
    struct Cas
    {
        const char* id;
        R role;
        const char* titre;
        const char* valeur; // null: no value
        const char* tapee;  // set as text, null: none
        float attendu;
        const char* valeurApres;
    };
    const Cas cas[] = {
        { "attaque", R::slider, "Attack", "0 %",
          "\xe2\x88\x92"
          "40 %",
          -40.0f,
          "\xe2\x88\x92"
          "40 %" },
        { "sustain", R::slider, "Sustain", "0 %", "+25", 25.0f, "+25 %" },
        { "vitesse", R::slider, "Speed", "50 %", "75 %", 75.0f, "75 %" },
        { "sortie", R::slider, "Output", "0,0 dB", "-3.5 dB", -3.5f,
          "\xe2\x88\x92"
          "3,5 dB" },
        { "mix", R::slider, "Mix", "100 %", "pas un nombre", 100.0f, "100 %" },
        { "focus", R::comboBox, "Focus", "Full", "High", 2.0f, "High" },
        { "clip", R::toggleButton, "Clip", "\xc3\x89teint", nullptr, 0.0f, nullptr },
        { "auto", R::button, "Auto", nullptr, nullptr, 0.0f, nullptr },
    };
    for (const auto& c : cas)
    {
        auto* h = cibleClavier (c.id).getAccessibilityHandler();
        ASSERT_NE (h, nullptr) << c.id;
        EXPECT_EQ (h->getRole(), c.role) << c.id;
        EXPECT_EQ (h->getTitle(), c.titre) << c.id;
        EXPECT_TRUE (h->getHelp().isNotEmpty()) << c.id; // the tooltip
        EXPECT_TRUE (h->getActions().contains (juce::AccessibilityActionType::focus)) << c.id;
        auto* v = h->getValueInterface();
        ASSERT_EQ (v != nullptr, c.valeur != nullptr) << c.id;
        if (v == nullptr)
            continue;
        EXPECT_EQ (v->getCurrentValueAsString(), u8s (c.valeur)) << c.id;
        if (c.tapee == nullptr)
            continue;
        CompteurGestes compteur (parametre (c.id));
        v->setValueAsString (u8s (c.tapee));
        EXPECT_FLOAT_EQ (brut (c.id), c.attendu) << c.id;
        EXPECT_EQ (v->getCurrentValueAsString(), u8s (c.valeurApres)) << c.id;
        EXPECT_EQ (compteur.debuts, compteur.changements > 0 ? 1 : 0) << c.id;
    }

    // Increment and decrement: the value by one step of the range the reader is given.
    for (auto* id : { "attaque", "sortie", "focus" })
    {
        auto* v = cibleClavier (id).getAccessibilityHandler()->getValueInterface();
        const auto plage = v->getRange();
        ASSERT_TRUE (plage.isValid()) << id;
        const double avant = v->getCurrentValue();
        v->setValue (avant - plage.getInterval());
        EXPECT_NEAR (brut (id), avant - plage.getInterval(), 1.0e-4) << id;
        v->setValue (plage.getMinimumValue() - 50.0); // clamped
        EXPECT_NEAR (brut (id), plage.getMinimumValue(), 1.0e-4) << id;
    }
    EXPECT_NEAR (cibleClavier ("sortie").getAccessibilityHandler()->getValueInterface()->getRange().getInterval(), 0.1, 1.0e-6);

    // The switch toggles and says it is checked; the button presses.
    auto* clip = cibleClavier ("clip").getAccessibilityHandler();
    EXPECT_TRUE (clip->getCurrentState().isCheckable());
    EXPECT_FALSE (clip->getCurrentState().isChecked());
    ASSERT_TRUE (clip->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (brut ("clip"), 1.0f);
    EXPECT_TRUE (clip->getCurrentState().isChecked());
    EXPECT_EQ (clip->getValueInterface()->getCurrentValueAsString(), "En service");

    // AUTO pressed with the host not yet playing fails at once; its status line is announced.
    ASSERT_TRUE (cibleClavier ("auto").getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (processeur->autoReglage().etat(), bremoni::autoreglage::Auto::Echec);
    EXPECT_TRUE (servirJusqua ([this] { return editeur->getDerniereAnnonce().isNotEmpty(); }, 2000));
    EXPECT_EQ (editeur->getDerniereAnnonce(), processeur->autoReglage().lireMessage());
}

// Pictures for looking at (and for the README): the focus mark reached by Tab
// on OUTPUT, and the field open over its readout with a value being typed, at 1×
// and 2×, written beside the test binary.
TEST_F (Commandes, Images)
{
    const auto ecrire = [this] (const juce::String& nom) {
        for (const float echelle : { 1.0f, 2.0f })
        {
            const auto image = editeur->createComponentSnapshot (editeur->getLocalBounds(), true, echelle);
            auto dossier = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("images-editeur");
            dossier.createDirectory();
            auto fichier = dossier.getChildFile (nom + (echelle > 1.0f ? "-2x.png" : "-1x.png"));
            fichier.deleteFile();
            juce::FileOutputStream flux (fichier);
            ASSERT_TRUE (flux.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, flux));
        }
    };
    regler ("attaque", 35.0f);
    regler ("sortie", 2.0f);
    servirJusqua ([] { return false; }, 10);

    enfant<juce::Component> ("clip").grabKeyboardFocus();
    for (int i = 0; i < 3; ++i)
        touche (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    auto& sortie = enfant<DruvinaEditor::Bouton> ("sortie");
    ASSERT_TRUE (sortie.marqueFocusVisible());
    ecrire ("editeur-focus");

    touche (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (sortie.saisieOuverte());
    for (auto c : u8s ("\xe2\x88\x92"
                       "3,5"))
        touche (juce::KeyPress (0, {}, c));
    ecrire ("editeur-saisie");
}
