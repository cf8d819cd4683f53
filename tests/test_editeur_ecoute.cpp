// The listening aids' bar in the editor: where it sits, and that the mouse,
// the keyboard and the accessibility interface all reach the processor.

#include "AffichageEssai.h"
#include "Souris.h"
#include "editor/BarreEcoute.h"
#include "editor/DruvinaEditor.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's single-message dispatch (Linux run loop); with true it returns when nothing is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Barre = DruvinaEditor::BarreEcoute;
using BoutonEcoute = Barre::BoutonEcoute;

juce::String u8s (const char* texte) { return juce::String (juce::CharPointer_UTF8 (texte)); }

// A key press or an accessible press clicks through a posted message: served
// here until nothing is pending.
void servir()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {}
}

class EditeurEcoute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processeur = std::make_unique<DruvinaProcessor>();
        processeur->setPlayConfigDetails (2, 2, 48000, 512);
        processeur->prepareToPlay (48000, 512);
        editeur = std::make_unique<DruvinaEditor> (*processeur);
        barre = dynamic_cast<Barre*> (editeur->findChildWithID ("ecoute"));
        ASSERT_NE (barre, nullptr);
        // The accessibility interface only exists for what is in a window.
        if (! preparerAffichageEssai())
            GTEST_SKIP() << "no X display";
        editeur->addToDesktop (0);
    }
    void TearDown() override
    {
        editeur.reset();
        processeur.reset();
    }

    // Plays sound through the processor for a while, so that the comparison's gain is measured.
    void jouer (float secondes)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> bloc (2, 512);
        for (int debut = 0; debut < (int) (secondes * 48000.0f); debut += 512)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const int t = (debut + i) % 12000;
                    bloc.setSample (c, i, 0.6f * std::exp (-(float) t / 1500.0f) * (float) std::sin (0.05 * (debut + i)));
                }
            processeur->processBlock (bloc, midi);
        }
    }

    std::unique_ptr<DruvinaProcessor> processeur;
    std::unique_ptr<DruvinaEditor> editeur;
    Barre* barre = nullptr;
};
} // namespace

// The bar takes the header's free space between the feature line and AUTO:
// inside the header, clear of the line's text and of every other control.
TEST_F (EditeurEcoute, LaBarreOccupeLaPlaceLibreDeLEntete)
{
    const auto zone = barre->getBounds();
    EXPECT_EQ (zone, juce::Rectangle<int> (786 - 12 - Barre::largeur, 15, Barre::largeur, 30));
    EXPECT_TRUE (editeur->getZoneEntete().contains (zone));

    const auto finLigne = 16 + 144
        + (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (
            u8s ("les transitoires : l'attaque et la queue de chaque coup, sans seuil")));
    EXPECT_GT (zone.getX(), finLigne + 8) << "clear of the feature line";

    for (auto* autre : editeur->getChildren())
    {
        const bool controle = autre != barre && autre->isVisible() && dynamic_cast<juce::TooltipWindow*> (autre) == nullptr;
        EXPECT_FALSE (controle && autre->getBounds().intersects (zone)) << autre->getComponentID();
    }

    // Each button a tooltip, keyboard focus, and an accessible role with its actions.
    struct Cas
    {
        BoutonEcoute* bouton;
        bool bascule;
    };
    for (const auto& c : { Cas { &barre->boutonDifference(), true }, Cas { &barre->boutonAB(), false },
                           Cas { &barre->boutonCopie(), false }, Cas { &barre->boutonComparaison(), true } })
    {
        const auto id = c.bouton->getComponentID();
        EXPECT_TRUE (c.bouton->getTooltip().isNotEmpty()) << id;
        EXPECT_TRUE (c.bouton->getWantsKeyboardFocus()) << id;
        auto* acces = c.bouton->getAccessibilityHandler();
        ASSERT_NE (acces, nullptr) << id;
        EXPECT_EQ (acces->getRole(), juce::AccessibilityRole::button) << id;
        EXPECT_TRUE (acces->getActions().contains (juce::AccessibilityActionType::press)) << id;
        EXPECT_EQ (acces->getActions().contains (juce::AccessibilityActionType::toggle), c.bascule) << id;
        EXPECT_EQ (acces->getCurrentState().isCheckable(), c.bascule) << id;
        EXPECT_TRUE (acces->getTitle().isNotEmpty()) << id;
        EXPECT_EQ (acces->getHelp(), c.bouton->getTooltip()) << id;
    }
}

// Δ and DRY through the accessibility interface and the keyboard; DRY by the
// mouse as a toggle on a click and as a hold on a long press.
TEST_F (EditeurEcoute, DifferenceEtComparaisonParLaSourisLeClavierEtLAcces)
{
    auto& delta = barre->boutonDifference();
    delta.getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::toggle);
    EXPECT_TRUE (processeur->differenceEcoutee());
    EXPECT_TRUE (delta.getAccessibilityHandler()->getCurrentState().isChecked());
    EXPECT_TRUE (delta.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    servir();
    EXPECT_FALSE (processeur->differenceEcoutee());
    EXPECT_TRUE (delta.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    servir();
    EXPECT_TRUE (processeur->differenceEcoutee());

    auto& dry = barre->boutonComparaison();
    const juce::Point<float> milieu (50.0f, 15.0f);
    dry.mouseDown (evenementSouris (dry, milieu));
    EXPECT_TRUE (processeur->comparaisonEcoutee()) << "heard from the press on";
    dry.mouseUp (evenementSouris (dry, milieu));
    EXPECT_TRUE (processeur->comparaisonEcoutee()) << "a click leaves it on";
    dry.mouseDown (evenementSouris (dry, milieu));
    dry.mouseUp (evenementSouris (dry, milieu));
    EXPECT_FALSE (processeur->comparaisonEcoutee()) << "a second click turns it off";

    dry.mouseDown (evenementSouris (dry, milieu));
    juce::Thread::sleep ((int) Barre::appuiLongMs + 50);
    EXPECT_TRUE (processeur->comparaisonEcoutee());
    dry.mouseUp (evenementSouris (dry, milieu));
    EXPECT_FALSE (processeur->comparaisonEcoutee()) << "a hold ends with its release";

    dry.getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    servir();
    EXPECT_TRUE (processeur->comparaisonEcoutee());

    // Preparing again turns both off; the bar shows it at its next refresh.
    processeur->prepareToPlay (48000, 512);
    barre->rafraichir();
    EXPECT_FALSE (delta.getToggleState());
    EXPECT_FALSE (dry.getToggleState());
}

// A / B and the copy from the keyboard and the accessibility interface: the
// live set is shown and named, the copy's label follows it.
TEST_F (EditeurEcoute, ABEtCopie)
{
    auto& ab = barre->boutonAB();
    auto& copie = barre->boutonCopie();
    EXPECT_FALSE (ab.bEnService);
    EXPECT_EQ (copie.libelle, u8s ("A \xe2\x86\x92 B"));

    auto* attaque = processeur->parametres().getParameter ("attaque");
    attaque->setValueNotifyingHost (attaque->convertTo0to1 (50.0f));
    EXPECT_TRUE (ab.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    servir();
    EXPECT_TRUE (processeur->reglagesBEnService());
    EXPECT_TRUE (ab.bEnService);
    EXPECT_EQ (copie.libelle, u8s ("B \xe2\x86\x92 A"));
    EXPECT_TRUE (ab.getAccessibilityHandler()->getTitle().endsWith ("B en service"));

    attaque->setValueNotifyingHost (attaque->convertTo0to1 (-20.0f));
    ab.getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    servir();
    EXPECT_FALSE (processeur->reglagesBEnService());
    EXPECT_EQ (processeur->jeuParametres()[bremoni::parametres::Cle::attaque].valeur(), 50.0f);

    copie.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); // A → B
    servir();
    ab.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
    servir();
    EXPECT_EQ (processeur->jeuParametres()[bremoni::parametres::Cle::attaque].valeur(), 50.0f);
}

// The gain as the editor writes dB, and the readout following the measure.
TEST_F (EditeurEcoute, LeGainAffiche)
{
    EXPECT_EQ (Barre::texteGain (1.84f), u8s ("+1,8 dB"));
    EXPECT_EQ (Barre::texteGain (-0.44f),
               u8s ("\xe2\x88\x92"
                    "0,4 dB"));
    EXPECT_EQ (Barre::texteGain (-0.04f), u8s ("0,0 dB"));
    EXPECT_EQ (Barre::texteGain (12.0f), u8s ("+12,0 dB"));

    auto& dry = barre->boutonComparaison();
    EXPECT_EQ (dry.texteGain, u8s ("0,0 dB"));
    auto* sortie = processeur->parametres().getParameter ("sortie");
    sortie->setValueNotifyingHost (sortie->convertTo0to1 (4.0f));
    jouer (3.5f); // measured while the editor shows the bar
    barre->rafraichir();
    EXPECT_EQ (dry.texteGain, u8s ("+4,0 dB"));
    EXPECT_TRUE (dry.getAccessibilityHandler()->getTitle().endsWith ("+4,0 dB"));
}

// Pictures to look at (beside the test binary, in images-editeur/): the whole
// editor with the aids in use, and the header alone at scale 2 (the README's).
TEST_F (EditeurEcoute, Images)
{
    auto* sortie = processeur->parametres().getParameter ("sortie");
    sortie->setValueNotifyingHost (sortie->convertTo0to1 (-3.0f));
    auto* attaque = processeur->parametres().getParameter ("attaque");
    attaque->setValueNotifyingHost (attaque->convertTo0to1 (60.0f));
    jouer (3.5f);
    processeur->ecouterDifference (true);
    processeur->basculerReglagesAB();
    barre->rafraichir();
    editeur->setSize (editeur->getWidth(), editeur->getHeight());

    const auto dossier = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("images-editeur");
    dossier.createDirectory();
    const auto ecrire = [&] (const juce::Image& image, const char* nom) {
        auto fichier = dossier.getChildFile (nom);
        fichier.deleteFile();
        juce::FileOutputStream flux (fichier);
        ASSERT_TRUE (flux.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, flux));
    };
    ecrire (editeur->createComponentSnapshot (editeur->getLocalBounds(), true, 1.0f), "ecoute-editeur-1x.png");
    const auto entete = editeur->createComponentSnapshot (editeur->getLocalBounds().withHeight (56).withTrimmedLeft (420), true, 2.0f);
    ecrire (entete, "ecoute-entete-2x.png");

    // The bar's pixels are the theme's: Δ lit (the active gradient), DRY's body the surface.
    const auto delta = barre->boutonDifference().getBounds() + barre->getPosition();
    const auto image = editeur->createComponentSnapshot (delta, true, 1.0f);
    const auto centre = image.getPixelAt (image.getWidth() / 2 - 8, image.getHeight() / 2);
    EXPECT_GT (centre.getGreen(), centre.getRed()) << "the active gradient is green";
}
