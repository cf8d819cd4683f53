// The window's own size as hosts meet it, through JUCE's VST3 and LV2 hosting on
// a real X display: the editor opens at the size the user chose last, and a drag
// of its bottom-right corner, made with the X server's own test pointer as a
// user's mouse would, resizes the host's window (VST3 resizeView, LV2 ui:resize)
// and is remembered.
#include "Capture.h"
#include "Hote.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

using namespace druvina::hote;

namespace
{
juce::File fichierReglages()
{
    const char* dossier = std::getenv ("XDG_CONFIG_HOME"); // the run's own (support/principal.cpp)
    return juce::File (juce::String (dossier != nullptr ? dossier : "")).getChildFile ("Bremoni/Druvina.conf");
}

// The pointer of the X server's test extension, on a connection of the test's own.
struct Pointeur
{
    Pointeur() : affichage (XOpenDisplay (nullptr)) {}
    ~Pointeur()
    {
        if (affichage != nullptr)
            XCloseDisplay (affichage);
    }
    bool pret() const
    {
        int evenement = 0, erreur = 0, majeure = 0, mineure = 0;
        return affichage != nullptr && XTestQueryExtension (affichage, &evenement, &erreur, &majeure, &mineure);
    }
    void aller (juce::Point<int> p)
    {
        XTestFakeMotionEvent (affichage, -1, p.x, p.y, CurrentTime);
        XFlush (affichage);
        pomperMessages (40);
    }
    void bouton (bool presse)
    {
        XTestFakeButtonEvent (affichage, 1, presse ? True : False, CurrentTime);
        XFlush (affichage);
        pomperMessages (60);
    }
    Display* affichage;
};
} // namespace

TEST (TailleHotes, LaFenetreSOuvreALaTailleChoisieEtSuitLaPoignee)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";
    juce::String erreur;
    ASSERT_TRUE (preparerAffichage (erreur)) << erreur;
    Pointeur pointeur;
    if (! pointeur.pret())
        GTEST_SKIP() << "no XTest on this display";

    for (const char* bundle : { DRUVINA_VST3, DRUVINA_LV2 })
    {
        SCOPED_TRACE (bundle);
        ASSERT_TRUE (fichierReglages().getParentDirectory().createDirectory());
        ASSERT_TRUE (fichierReglages().replaceWithText ("taille=150\n"));

        auto instance = chargerBundle (juce::File (bundle), 48000.0, 512, erreur);
        ASSERT_NE (instance, nullptr) << erreur;
        std::unique_ptr<juce::AudioProcessorEditor> editeur (instance->createEditorIfNeeded());
        ASSERT_NE (editeur, nullptr);
        {
            Cadre cadre (*editeur);
            cadre.montrer();
            pomperMessages (500);
            EXPECT_EQ (cadre.getWidth(), 1470);
            EXPECT_EQ (cadre.getHeight(), 936);

            // The corner is at the window's bottom right (the window sits at the
            // screen's top left); pulled by half the window's size: 200 %.
            const juce::Point<int> coin (1470 - 6, 936 - 6);
            pointeur.aller (coin);
            pointeur.bouton (true);
            for (int pas = 1; pas <= 10; ++pas)
                pointeur.aller (coin + juce::Point<int> (49 * pas, 31 * pas));
            pointeur.bouton (false);
            pomperMessages (500);
            EXPECT_EQ (cadre.getWidth(), 1960);
            EXPECT_EQ (cadre.getHeight(), 1248);
            const auto image = cadre.lirePixels (erreur);
            EXPECT_EQ (image.getWidth(), 1960) << erreur;
            EXPECT_EQ (fichierReglages().loadFileAsString().fromFirstOccurrenceOf ("taille=", false, false).trim(), "200");

            // And back down to 75 %.
            const juce::Point<int> autreCoin (1960 - 6, 1248 - 6);
            pointeur.aller (autreCoin);
            pointeur.bouton (true);
            for (int pas = 1; pas <= 10; ++pas)
                pointeur.aller (autreCoin - juce::Point<int> (123 * pas, 78 * pas));
            pointeur.bouton (false);
            pomperMessages (500);
            EXPECT_EQ (cadre.getWidth(), 735);
            EXPECT_EQ (cadre.getHeight(), 468);
            pointeur.aller ({ 2000, 1500 });
        }
        editeur.reset();
        instance.reset();
        pomperMessages (100);
    }
    fichierReglages().deleteFile();
}
