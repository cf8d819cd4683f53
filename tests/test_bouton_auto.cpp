#include "AffichageEssai.h"
#include "Souris.h"
#include "editor/BoutonAuto.h"
#include "editor/Theme.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Etat = bremoni::autoreglage::Auto::Etat;

const juce::String ecoute = juce::CharPointer_UTF8 ("\xc3\x89"
                                                    "COUTE\xe2\x80\xa6 3 s");
const juce::String calcul = juce::CharPointer_UTF8 ("CALCUL\xe2\x80\xa6");

// The button with the run replaced by values the test sets, and the clicks counted.
class BoutonEssai : public DruvinaEditor::BoutonAuto
{
public:
    using BoutonAuto::BoutonAuto;

    Lecture run { "AUTO", 0.0f, Etat::Repos };
    int bascules = 0;

protected:
    Lecture lireRun() const override { return run; }
    void basculerRun() override { ++bascules; }
};

class BoutonAutoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bremoni::theme::paletteCourante = &bremoni::theme::paletteClaire;
        bouton.setSize (178, 30);
    }

    void montrer (juce::String libelle, float progression, int etat)
    {
        bouton.run = { libelle, progression, etat };
        bouton.rafraichir();
    }

    juce::Image rendre() { return bouton.createComponentSnapshot (bouton.getLocalBounds(), true, 1.0f); }

    // A release at (x, y), in the button's coordinates.
    juce::MouseEvent relacher (float x, float y) { return evenementSouris (bouton, { x, y }); }

    std::unique_ptr<DruvinaProcessor> processeur = std::make_unique<DruvinaProcessor>();
    BoutonEssai bouton { *processeur };
};

// The recorded-fraction tint: vert at alpha 0.2 over white.
bool estTeinte (juce::Colour c) { return c.getGreen() > c.getRed() + 20 && c.getRed() < 0xF0; }
bool estVert (juce::Colour c) { return c.getGreen() > c.getRed() + 80 && c.getGreen() > c.getBlue() + 80; }
} // namespace

TEST_F (BoutonAutoTest, LaMoitieEnregistreeRemplitJusquAX89)
{
    montrer (ecoute, 0.5f, Etat::Ecoute);
    const auto image = rendre();
    // 0.5 + 177 × 0.5 = 89: column 88 is covered, column 89 is not.
    EXPECT_TRUE (estTeinte (image.getPixelAt (88, 4))) << image.getPixelAt (88, 4).toDisplayString (true);
    EXPECT_EQ (image.getPixelAt (89, 4), bremoni::theme::paletteClaire.surface);
    EXPECT_TRUE (estVert (image.getPixelAt (88, 27))) << image.getPixelAt (88, 27).toDisplayString (true);
    EXPECT_EQ (image.getPixelAt (89, 27), bremoni::theme::paletteClaire.surface);
}

TEST_F (BoutonAutoTest, RafraichirNeRepeintQueCeQuiSeVoit)
{
    ASSERT_TRUE (bouton.rafraichir() == false) << "the initial face already shows AUTO at rest";

    struct Pas
    {
        juce::String libelle;
        float progression;
        int etat;
        bool repeint;
    };
    for (const auto& p : { Pas { "AUTO", 0.003f, Etat::Repos, false }, Pas { "AUTO", 0.003f, Etat::Ecoute, true }, // state
                           Pas { "AUTO", 0.006f, Etat::Ecoute, false }, // 0.003 since the shown 0.003
                           Pas { "AUTO", 0.008f, Etat::Ecoute, true },  // 0.005 since the shown 0.003
                           Pas { ecoute, 0.008f, Etat::Ecoute, true },  // label
                           Pas { ecoute, 0.008f, Etat::Ecoute, false }, Pas { calcul, 1.0f, Etat::Calcul, true } })
    {
        SCOPED_TRACE ((p.libelle + " " + juce::String (p.progression) + " " + juce::String (p.etat)).toStdString());
        bouton.run = { p.libelle, p.progression, p.etat };
        EXPECT_EQ (bouton.rafraichir(), p.repeint);
    }
}

TEST_F (BoutonAutoTest, LeClicAgitAuRelachementSurLeBouton)
{
    // Whether the release point is on the button is asked of the window, so the button needs one.
    if (! preparerAffichageEssai())
        GTEST_SKIP() << "no X display";
    juce::Component fenetre;
    fenetre.setBounds (100, 100, 300, 80);
    fenetre.addAndMakeVisible (bouton);
    bouton.setTopLeftPosition (60, 25);
    fenetre.addToDesktop (0);
    fenetre.setVisible (true);

    bouton.mouseUp (relacher (200.0f, 15.0f));
    bouton.mouseUp (relacher (89.0f, -3.0f));
    EXPECT_EQ (bouton.bascules, 0) << "released off the button";

    bouton.mouseUp (relacher (177.0f, 29.0f));
    EXPECT_EQ (bouton.bascules, 1);

    // In Calcul the run ignores the click; the face stays full.
    montrer (calcul, 0.2f, Etat::Calcul);
    bouton.mouseUp (relacher (89.0f, 15.0f));
    EXPECT_EQ (bouton.bascules, 2);
    EXPECT_FALSE (bouton.rafraichir());
    const auto image = rendre();
    EXPECT_TRUE (estVert (image.getPixelAt (170, 27)));
    EXPECT_TRUE (estTeinte (image.getPixelAt (170, 4)));
}

TEST_F (BoutonAutoTest, FacesDesEtats)
{
    // At rest: white body, the spark left of the label, no fill.
    montrer ("AUTO", 0.0f, Etat::Repos);
    const auto repos = rendre();
    EXPECT_EQ (repos.getPixelAt (20, 15), juce::Colour (0xFFFFFFFF));
    EXPECT_FALSE (estVert (repos.getPixelAt (60, 27)));
    int etincelle = 0;
    for (int x = 40; x < 89; ++x)
        etincelle += estVert (repos.getPixelAt (x, 15)) ? 1 : 0;
    EXPECT_GE (etincelle, 5) << "spark drawn left of the label";

    // Under the mouse: the hover body and the stronger outline.
    bouton.mouseEnter (relacher (20.0f, 15.0f));
    const auto survol = rendre();
    EXPECT_EQ (survol.getPixelAt (20, 15), bremoni::theme::paletteClaire.surfaceSurvol);
    EXPECT_LT (survol.getPixelAt (89, 0).getRed(), repos.getPixelAt (89, 0).getRed());
    bouton.mouseExit (relacher (200.0f, 15.0f));

    // After a failure the face is the rest face.
    montrer ("AUTO", 0.0f, Etat::Echec);
    const auto echec = rendre();
    for (const juce::Point<int> p : { juce::Point<int> (20, 15), { 50, 15 }, { 60, 27 }, { 0, 15 } })
        EXPECT_EQ (echec.getPixelAt (p.x, p.y), repos.getPixelAt (p.x, p.y));

    // Done: the active gradient everywhere, lighter top-left, darker bottom-right.
    montrer ("ANNULER L'AUTO", 0.0f, Etat::Fait);
    const auto fait = rendre();
    const auto hautGauche = fait.getPixelAt (8, 8), basDroite = fait.getPixelAt (170, 22);
    EXPECT_TRUE (estVert (basDroite)) << basDroite.toDisplayString (true);
    EXPECT_GT (hautGauche.getRed(), basDroite.getRed());
    EXPECT_GT (hautGauche.getBrightness(), basDroite.getBrightness());

    // A progress beyond 1 is drawn full, not past the button.
    montrer (ecoute, 1.7f, Etat::Ecoute);
    const auto plein = rendre();
    EXPECT_TRUE (estVert (plein.getPixelAt (172, 27)));
    EXPECT_EQ (plein.getPixelAt (177, 27).getAlpha(), 0) << "outside the rounded corner";
}
