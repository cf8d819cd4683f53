#include "AffichageEssai.h"
#include "Souris.h"
#include "editor/Bouton.h"
#include "editor/BoutonAuto.h"
#include "editor/DruvinaEditor.h"
#include "editor/Ecran.h"
#include "editor/FondEditeur.h"
#include "editor/Interrupteur.h"
#include "editor/Selecteur.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <malloc.h>

namespace juce
{
// JUCE's single-message dispatch (Linux run loop); with true it returns when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Serves the message loop until fait() holds or delaiMs has passed; fait()'s last answer.
bool servirJusqua (const std::function<bool()>& fait, int delaiMs)
{
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;
    while (! fait() && juce::Time::getMillisecondCounter() < fin)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return fait();
}

juce::String u8s (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }

// Counts the gestures and value changes that a parameter reports to the host.
struct CompteurGestes : juce::AudioProcessorParameter::Listener
{
    explicit CompteurGestes (juce::AudioProcessorParameter& p) : parametre (p) { parametre.addListener (this); }
    ~CompteurGestes() override { parametre.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changements; }
    void parameterGestureChanged (int, bool debut) override { ++(debut ? debuts : fins); }

    juce::AudioProcessorParameter& parametre;
    int changements = 0, debuts = 0, fins = 0;
};

class Editeur : public ::testing::Test
{
protected:
    void SetUp() override { processeur = std::make_unique<DruvinaProcessor>(); }

    void TearDown() override
    {
        editeur.reset();
        processeur.reset();
    }

    DruvinaEditor& ouvrir()
    {
        editeur = std::make_unique<DruvinaEditor> (*processeur);
        return *editeur;
    }

    template <typename Controle>
    Controle& enfant (const char* id)
    {
        auto* c = dynamic_cast<Controle*> (editeur->findChildWithID (id));
        if (c == nullptr)
            throw std::runtime_error (std::string ("no child ") + id);
        return *c;
    }

    juce::RangedAudioParameter& parametre (const char* id) { return *processeur->parametres().getParameter (id); }
    float brut (const char* id) { return processeur->parametres().getRawParameterValue (id)->load(); }

    // A host setting a parameter in its own units.
    void regler (const char* id, float valeur)
    {
        auto& p = parametre (id);
        p.setValueNotifyingHost (p.convertTo0to1 (valeur));
    }

    std::unique_ptr<DruvinaProcessor> processeur;
    std::unique_ptr<DruvinaEditor> editeur;
};

juce::File dossierImages()
{
    const auto variable = juce::SystemStats::getEnvironmentVariable ("DRUVINA_IMAGES", {});
    // Beside the test binary, in the build tree, unless told otherwise.
    auto dossier = variable.isNotEmpty()
        ? juce::File (variable)
        : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("images-editeur");
    dossier.createDirectory();
    return dossier;
}

void ecrirePng (const juce::Image& image, const juce::String& nom)
{
    auto fichier = dossierImages().getChildFile (nom);
    fichier.deleteFile();
    juce::FileOutputStream flux (fichier);
    ASSERT_TRUE (flux.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, flux));
}

float luminance (juce::Colour c) { return c.getPerceivedBrightness() * 255.0f; }
} // namespace

TEST_F (Editeur, DispositionA980Sur624)
{
    auto& e = ouvrir();
    EXPECT_EQ (e.getWidth(), 980);
    EXPECT_EQ (e.getHeight(), 624);
    EXPECT_FALSE (e.isResizable());

    struct Cas
    {
        const char* id;
        juce::Rectangle<int> attendu;
    };
    const Cas cas[] = {
        { "auto", { 786, 15, 178, 30 } },      { "ecran", { 16, 56, 948, 236 } },     { "attaque", { 40, 312, 226, 236 } },
        { "sustain", { 270, 312, 226, 236 } }, { "vitesse", { 542, 316, 136, 128 } }, { "sortie", { 678, 316, 136, 128 } },
        { "mix", { 814, 316, 136, 128 } },     { "focus", { 558, 472, 228, 72 } },    { "clip", { 810, 472, 124, 72 } },
    };
    for (const auto& c : cas)
        EXPECT_EQ (enfant<juce::Component> (c.id).getBounds(), c.attendu) << c.id;

    EXPECT_EQ (e.getZoneEntete(), juce::Rectangle<int> (16, 12, 948, 36));
    EXPECT_EQ (e.getZoneStatut(), juce::Rectangle<int> (22, 560, 936, 18));

    // The sliders cover the dials; settings that decide how the knobs feel under the mouse.
    struct CasBouton
    {
        const char* id;
        juce::Rectangle<int> carre;
        int glissement;
        double defaut;
    };
    const CasBouton boutons[] = {
        { "attaque", { 50, 41, 126, 126 }, 320, 0.0 }, { "sustain", { 50, 41, 126, 126 }, 320, 0.0 },
        { "vitesse", { 35, 25, 66, 66 }, 240, 50.0 },  { "sortie", { 35, 25, 66, 66 }, 240, 0.0 },
        { "mix", { 35, 25, 66, 66 }, 240, 100.0 },
    };
    for (const auto& b : boutons)
    {
        auto& bouton = enfant<DruvinaEditor::Bouton> (b.id);
        auto& curseur = bouton.getCurseur();
        EXPECT_EQ (curseur.getBounds(), b.carre) << b.id;
        EXPECT_EQ (curseur.getMouseDragSensitivity(), b.glissement) << b.id;
        EXPECT_DOUBLE_EQ (curseur.getDoubleClickReturnValue(), b.defaut) << b.id;
        EXPECT_EQ (curseur.getTooltip(), bouton.getTooltip()) << b.id; // the tip shows over the dial too
    }
}

TEST_F (Editeur, SelecteurUnGestePourUnChoixNouveau)
{
    ouvrir();
    auto& selecteur = enfant<DruvinaEditor::Selecteur> ("focus");
    CompteurGestes compteur (parametre ("focus"));
    const float milieuLow = 228.0f * 1.5f / 3.0f;

    // Title and caption bands, and the edges of the control band, do nothing.
    for (float y : { 8.0f, 21.0f, 54.0f, 64.0f })
        selecteur.mouseDown (evenementSouris (selecteur, { milieuLow, y }));
    EXPECT_EQ (compteur.debuts, 0);
    EXPECT_EQ (brut ("focus"), 0.0f);

    selecteur.mouseDown (evenementSouris (selecteur, { milieuLow, 38.0f }));
    EXPECT_EQ (brut ("focus"), 1.0f);
    EXPECT_EQ (selecteur.getChoix(), 1);
    EXPECT_EQ (compteur.debuts, 1);
    EXPECT_EQ (compteur.fins, 1);
    EXPECT_EQ (compteur.changements, 1);

    selecteur.mouseDown (evenementSouris (selecteur, { milieuLow, 38.0f }));
    EXPECT_EQ (compteur.debuts, 1);
    EXPECT_EQ (compteur.changements, 1);

    selecteur.mouseDown (evenementSouris (selecteur, { 227.0f, 53.0f }));
    EXPECT_EQ (brut ("focus"), 2.0f);
}

TEST_F (Editeur, SelecteurSurvol)
{
    ouvrir();
    auto& selecteur = enfant<DruvinaEditor::Selecteur> ("focus");
    EXPECT_EQ (selecteur.getSurvol(), -1);
    selecteur.mouseMove (evenementSouris (selecteur, { 200.0f, 30.0f }));
    EXPECT_EQ (selecteur.getSurvol(), 2);
    selecteur.mouseMove (evenementSouris (selecteur, { 200.0f, 60.0f }));
    EXPECT_EQ (selecteur.getSurvol(), -1);
    selecteur.mouseMove (evenementSouris (selecteur, { 10.0f, 30.0f }));
    EXPECT_EQ (selecteur.getSurvol(), 0);
    selecteur.mouseExit (evenementSouris (selecteur, { 10.0f, 30.0f }));
    EXPECT_EQ (selecteur.getSurvol(), -1);
}

TEST_F (Editeur, InterrupteurBasculeAuRelachementDansSaBande)
{
    ouvrir();
    auto& clip = enfant<DruvinaEditor::Interrupteur> ("clip");
    CompteurGestes compteur (parametre ("clip"));

    // Released in the title or caption band, or beside the control: nothing.
    for (auto position : { juce::Point<float> (60.0f, 8.0f), juce::Point<float> (60.0f, 60.0f), juce::Point<float> (124.0f, 38.0f),
                           juce::Point<float> (-1.0f, 38.0f), juce::Point<float> (60.0f, 54.0f) })
        clip.mouseUp (evenementSouris (clip, position));
    EXPECT_EQ (brut ("clip"), 0.0f);
    EXPECT_EQ (compteur.debuts, 0);

    clip.mouseUp (evenementSouris (clip, { 60.0f, 38.0f }));
    EXPECT_EQ (brut ("clip"), 1.0f);
    EXPECT_TRUE (clip.estActif());
    EXPECT_EQ (compteur.debuts, 1);
    EXPECT_EQ (compteur.fins, 1);

    clip.mouseUp (evenementSouris (clip, { 0.0f, 22.0f }));
    EXPECT_EQ (brut ("clip"), 0.0f);
    EXPECT_FALSE (clip.estActif());
}

TEST_F (Editeur, DoubleClicEtAltClicRamenentAuDefaut)
{
    ouvrir();
    regler ("mix", 30.0f);
    auto& mix = enfant<DruvinaEditor::Bouton> ("mix").getCurseur();
    ASSERT_DOUBLE_EQ (mix.getValue(), 30.0);

    CompteurGestes compteur (parametre ("mix"));
    mix.mouseDoubleClick (evenementSouris (mix, { 33.0f, 33.0f }, {}, 2));
    EXPECT_FLOAT_EQ (brut ("mix"), 100.0f);
    EXPECT_EQ (compteur.debuts, 1);
    EXPECT_EQ (compteur.fins, 1);

    regler ("attaque", 25.0f);
    auto& attaque = enfant<DruvinaEditor::Bouton> ("attaque").getCurseur();
    attaque.mouseDown (evenementSouris (attaque, { 63.0f, 63.0f },
                                        juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier)));
    attaque.mouseUp (evenementSouris (attaque, { 63.0f, 63.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    EXPECT_FLOAT_EQ (brut ("attaque"), 0.0f);
}

TEST_F (Editeur, LHoteDeplaceLesControles)
{
    regler ("focus", 2.0f); // before the editor opens: shown at once
    regler ("clip", 1.0f);
    ouvrir();
    EXPECT_EQ (enfant<DruvinaEditor::Selecteur> ("focus").getChoix(), 2);
    EXPECT_TRUE (enfant<DruvinaEditor::Interrupteur> ("clip").estActif());

    regler ("focus", 1.0f);
    regler ("clip", 0.0f);
    regler ("attaque", -40.0f);
    regler ("sortie", 3.46f);
    EXPECT_EQ (enfant<DruvinaEditor::Selecteur> ("focus").getChoix(), 1);
    EXPECT_FALSE (enfant<DruvinaEditor::Interrupteur> ("clip").estActif());
    EXPECT_EQ (enfant<DruvinaEditor::Bouton> ("attaque").texteValeur(),
               u8s ("\xe2\x88\x92"
                    "40 %"));
    EXPECT_EQ (enfant<DruvinaEditor::Bouton> ("sortie").texteValeur(), "+3,5 dB");
    EXPECT_EQ (enfant<DruvinaEditor::Bouton> ("vitesse").texteValeur(), "50 %");
}

TEST_F (Editeur, TextesDeLaLigneDEtat)
{
    const auto long15 = u8s ("Ind\xc3\xa9pendant du niveau, sans seuil \xc2\xb7 latence 1,5 ms (compens\xc3\xa9"
                             "e par le logiciel)");
    const auto relie = u8s (" \xc2\xb7 reli\xc3\xa9 \xc3\xa0 Vistrane");

    struct Cas
    {
        juce::String obtenu, attendu;
    };
    const Cas cas[] = {
        { DruvinaEditor::texteLatence (0, 0.0), "1,5" },
        { DruvinaEditor::texteLatence (72, 48000.0), "1,5" },
        { DruvinaEditor::texteLatence (66, 44100.0), "1,5" },
        { DruvinaEditor::texteLatence (100, 48000.0), "2,1" },
        { DruvinaEditor::texteStatut ("1,5", false, false), long15 },
        { DruvinaEditor::texteStatut ("1,5", true, false), long15 + relie },
        { DruvinaEditor::texteStatut ("1,5", false, true), u8s ("Sans seuil \xc2\xb7 latence 1,5 ms") },
        { DruvinaEditor::texteStatut ("1,5", true, true), u8s ("Sans seuil \xc2\xb7 latence 1,5 ms") + relie },
    };
    for (const auto& c : cas)
        EXPECT_EQ (c.obtenu, c.attendu);

    EXPECT_EQ (DruvinaEditor::couleurMessage (bremoni::autoreglage::Auto::Echec), bremoni::theme::paletteSombre.texteErreur);
    EXPECT_EQ (DruvinaEditor::couleurMessage (bremoni::autoreglage::Auto::Fait), bremoni::theme::paletteSombre.texteVertClair);

    // Through the processor: before any preparation, then at two rates.
    auto& e = ouvrir();
    EXPECT_EQ (e.texteStatutActuel (false), long15);
    processeur->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processeur->getLatencySamples(), 72);
    EXPECT_EQ (e.texteStatutActuel (false), long15);
    processeur->prepareToPlay (44100.0, 512);
    EXPECT_EQ (processeur->getLatencySamples(), 66);
    EXPECT_EQ (e.texteStatutActuel (true), u8s ("Sans seuil \xc2\xb7 latence 1,5 ms"));
}

TEST_F (Editeur, LeTimerSuitLesColonnes)
{
    auto& e = ouvrir();
    auto& ecran = enfant<DruvinaEditor::Ecran> ("ecran");
    processeur->historique().colonnesEcrites.store (7);
    static_cast<juce::Timer&> (e).timerCallback(); // one tick, without a message loop
    EXPECT_EQ (ecran.colonnesVues, 7);
    EXPECT_TRUE (e.isTimerRunning());
    EXPECT_EQ (e.getTimerInterval(), 33);
}

// On a window the display's refresh paces the ticks: the timer then only watches
// (every 250 ms) that the refreshes go on, and the screen still follows the
// columns. Off the screen there is no refresh: the 33 ms timer ticks again.
TEST_F (Editeur, SurUneFenetreLeRafraichissementCadenceLesTicks)
{
    if (! preparerAffichageEssai())
        GTEST_SKIP() << "no X display";
    auto& e = ouvrir();
    auto& ecran = enfant<DruvinaEditor::Ecran> ("ecran");
    e.addToDesktop (0);
    e.setVisible (true);

    EXPECT_TRUE (servirJusqua ([&] { return e.getTimerInterval() == 250; }, 5000)) << e.getTimerInterval();
    processeur->historique().colonnesEcrites.store (50);
    EXPECT_TRUE (servirJusqua ([&] { return ecran.colonnesVues == 50; }, 2000));
    EXPECT_EQ (e.getTimerInterval(), 250);

    e.removeFromDesktop();
    EXPECT_TRUE (servirJusqua ([&] { return e.getTimerInterval() == 33; }, 5000)) << e.getTimerInterval();
    processeur->historique().colonnesEcrites.store (60);
    EXPECT_TRUE (servirJusqua ([&] { return ecran.colonnesVues == 60; }, 2000));
}

// A dark-mode change only refreshes: the light palette again, its colours in the look-and-feel.
TEST_F (Editeur, LeThemeRevientAuClair)
{
    using namespace bremoni::theme;
    auto& e = ouvrir();
    EXPECT_EQ (paletteCourante, &paletteClaire);
    paletteCourante = &paletteSombre;
    e.appliquerTheme();
    EXPECT_EQ (paletteCourante, &paletteClaire);
    const auto& apparence = e.getLookAndFeel();
    EXPECT_EQ (apparence.findColour (juce::TooltipWindow::backgroundColourId), paletteClaire.surface);
    EXPECT_EQ (apparence.findColour (juce::TooltipWindow::outlineColourId), paletteClaire.bordureControle);
    EXPECT_EQ (apparence.findColour (juce::PopupMenu::highlightedBackgroundColourId), paletteClaire.surfaceSurvol);
    EXPECT_EQ (&enfant<DruvinaEditor::Bouton> ("mix").getLookAndFeel(), &apparence);
}

TEST (FondEditeur, ImageIlliblePlate)
{
    const char illisible[] = "pas une image";
    for (auto* donnees : { static_cast<const void*> (illisible), static_cast<const void*> (nullptr) })
    {
        FondEditeur fond (donnees, donnees != nullptr ? sizeof (illisible) : 0);
        juce::Image image (juce::Image::RGB, 98, 62, true);
        {
            juce::Graphics g (image);
            fond.dessiner (g, 98, 62);
        }
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), FondEditeur::couleurSansImage);
        EXPECT_EQ (image.getPixelAt (97, 61).getARGB(), FondEditeur::couleurSansImage);
    }
}

// Every pixel of the editor's picture is painted from something written: painted twice
// over memory the allocator fills differently (glibc's perturbation byte), at whole and
// fractional scales, the two pictures are the same to the bit. The background's edge
// column was once left partly covered by the scaled photo, over memory nobody wrote.
TEST_F (Editeur, RienNeVientDeMemoireNonEcrite)
{
    auto& e = ouvrir();
    const auto peindre = [&e] (float echelle, int octet) {
        mallopt (M_PERTURB, octet);
        e.resized(); // the background is rendered again, in freshly allocated memory
        juce::Image image (juce::Image::RGB, juce::roundToInt (980.0f * echelle), juce::roundToInt (624.0f * echelle), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (echelle));
            e.paintEntireComponent (g, false);
        }
        mallopt (M_PERTURB, 0);
        return image;
    };
    for (const float echelle : { 1.0f, 1.25f, 1.5f, 2.0f, 3.0f })
    {
        const auto a = peindre (echelle, 0x11), b = peindre (echelle, 0xEE);
        int differents = 0, colonne = -1;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    ++differents;
                    colonne = x;
                }
        EXPECT_EQ (differents, 0) << "scale " << echelle << ", last in column " << colonne << " of " << a.getWidth();
    }
}

// Snapshots at 1× and 2×, at rest and with settings moved; the PNGs are for looking at.
TEST_F (Editeur, Images)
{
    auto& e = ouvrir();
    const auto prendre = [&e] (float echelle) { return e.createComponentSnapshot (e.getLocalBounds(), true, echelle); };

    auto repos = prendre (1.0f);
    ASSERT_EQ (repos.getWidth(), 980);
    ecrirePng (repos, "editeur-repos-1x.png");
    auto repos2 = prendre (2.0f);
    ASSERT_EQ (repos2.getWidth(), 1960);
    ASSERT_EQ (repos2.getHeight(), 1248);
    ecrirePng (repos2, "editeur-repos-2x.png");

    // The header and status texts lie on the picture, which is dark there; the card is light.
    EXPECT_LT (luminance (repos.getPixelAt (500, 4)), 60.0f);
    EXPECT_LT (luminance (repos.getPixelAt (500, 600)), 60.0f);
    EXPECT_GT (luminance (repos.getPixelAt (510, 330)), 230.0f);

    regler ("attaque", -40.0f);
    regler ("sortie", 3.46f);
    regler ("focus", 2.0f);
    regler ("clip", 1.0f);
    auto regle = prendre (1.0f);
    ecrirePng (regle, "editeur-regle-1x.png");
    ecrirePng (prendre (2.0f), "editeur-regle-2x.png");

    // The ATTACK arc runs violet from 12 o'clock toward the value; the clip thumb turns green.
    const auto violet = regle.getPixelAt (40 + 113 - 20, 312 + 104 - 55);
    EXPECT_GT (violet.getBlue(), violet.getGreen());
    const auto pouce = regle.getPixelAt (810 + 20, 472 + 38);
    EXPECT_GT (pouce.getGreen(), 150);
    EXPECT_LT (pouce.getRed(), 100);
}

// The editor says it is opaque, so the window that holds it neither clears nor
// fills under it: painted into a transparent picture, at a whole and a fractional
// scale, it must leave no pixel with any transparency.
TEST_F (Editeur, OpaqueCouvreChaquePixel)
{
    auto& e = ouvrir();
    ASSERT_TRUE (e.isOpaque());
    for (const float echelle : { 1.0f, 1.25f, 2.0f })
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (980.0f * echelle), juce::roundToInt (624.0f * echelle), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (echelle));
            e.paintEntireComponent (g, false);
        }
        int transparents = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                transparents += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;
        EXPECT_EQ (transparents, 0) << "scale " << echelle;
    }
}

// On a window the screen's scrolling rows go through the X server (the columns
// kept in a pixmap there, copied into the window) rather than JUCE's repaint.
// What the window shows, read back through X, must be what a whole paint shows:
// frame after frame of hits, at scale 1 and inside a holder that scales the
// editor by 2 (as the VST3 wrapper does), after another window covered part of
// the screen for a few frames and went away, and after the scale changed.
TEST_F (Editeur, LaBandeDefileDansLeServeurX)
{
    if (! preparerAffichageEssai())
        GTEST_SKIP() << "no X display";

    struct Support : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (couleur); }
        juce::Colour couleur = juce::Colours::black;
    };
    // Hits every 97 columns whose loudness moves from hit to hit.
    const auto colonne = [this] (int k) {
        const float t = (float) (k % 97);
        const float entree = (0.15f + 0.85f * (float) ((k / 97) % 7) / 6.0f) * std::exp (-t / 25.0f);
        const float hautDb = 9.0f * std::exp (-t / 6.0f) - 5.0f * (1.0f - std::exp (-t / 12.0f));
        processeur->historique().ecrireColonne (k, entree, entree * std::pow (10.0f, hautDb / 20.0f), hautDb, hautDb - 0.5f);
    };

    for (const int echelle : { 1, 2 })
    {
        auto& e = ouvrir();
        auto& ecran = enfant<DruvinaEditor::Ecran> ("ecran");
        Support support;
        support.setOpaque (true);
        support.addAndMakeVisible (e);
        e.setTransform (juce::AffineTransform::scale ((float) echelle));
        support.setBounds (0, 0, e.getWidth() * echelle, e.getHeight() * echelle);
        support.addToDesktop (0);
        support.setVisible (true);

        int N = processeur->historique().colonnesEcrites.load();
        const auto avancer = [&] (int frames) {
            for (int frame = 0; frame < frames; ++frame)
            {
                const int pas = frame % 5 == 4 ? 1 : 13 + frame % 3;
                for (int k = N; k < N + pas; ++k)
                    colonne (k);
                N += pas;
                processeur->historique().colonnesEcrites.store (N);
                ASSERT_TRUE (servirJusqua ([&] { return ecran.colonnesVues == N; }, 2000)) << "frame " << frame;
            }
            servirJusqua ([] { return false; }, 150); // the paints and uploads that follow the last tick
        };
        const auto verifier = [&] (const char* quand) {
            const auto fenetre = lireFenetreEssai (support.getPeer()->getNativeHandle());
            ASSERT_TRUE (fenetre.isValid()) << quand;
            const auto attendu = support.createComponentSnapshot (support.getLocalBounds(), true, 1.0f);
            int differents = 0, ecartMax = 0;
            for (int y = 0; y < fenetre.getHeight(); ++y)
                for (int x = 0; x < fenetre.getWidth(); ++x)
                {
                    const auto a = attendu.getPixelAt (x, y), b = fenetre.getPixelAt (x, y);
                    const int ecart = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                  std::abs (a.getBlue() - b.getBlue()) });
                    ecartMax = std::max (ecartMax, ecart);
                    differents += ecart > 1 ? 1 : 0;
                }
            if (differents > 0)
                ecrirePng (fenetre, juce::String ("serveur-x") + juce::String (echelle) + "-" + quand + ".png");
            EXPECT_EQ (differents, 0) << "scale " << echelle << ", " << quand << ": up to " << ecartMax << " levels apart";
        };

        avancer (40);
        EXPECT_GT (ecran.framesParServeur, 20) << "scale " << echelle;
        verifier ("defile");

        Support cache;
        cache.couleur = juce::Colours::magenta;
        cache.setOpaque (true);
        const auto zone = support.getLocalArea (&ecran, ecran.getLocalBounds()).reduced (100 * echelle, 40 * echelle);
        cache.setBounds (zone + support.getScreenPosition());
        cache.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        cache.setVisible (true);
        avancer (10);
        cache.removeFromDesktop();
        avancer (10);
        verifier ("decouvert");

        // The host changes the scale: the window resizes and the pictures are made again.
        const int autre = 3 - echelle;
        e.setTransform (juce::AffineTransform::scale ((float) autre));
        support.setSize (e.getWidth() * autre, e.getHeight() * autre);
        avancer (15);
        verifier ("redimensionne");

        support.removeFromDesktop();
        support.removeChildComponent (&e);
        e.setTransform ({});
    }
}
