// Pictures of the screen and the AUTO button to look at, not checks: disabled,
// run with --gtest_also_run_disabled_tests --gtest_filter='*Apercu*'. They write
// PNGs into $DRUVINA_APERCUS (default: the temporary folder).
#include "Souris.h"
#include "editor/BoutonAuto.h"
#include "editor/Ecran.h"
#include "editor/Theme.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Resolves the output folder: $DRUVINA_APERCUS taken relative to the working directory when set,
// the temporary folder otherwise.
juce::File dossierApercus()
{
    const auto chemin = juce::SystemStats::getEnvironmentVariable ("DRUVINA_APERCUS", {});
    auto dossier = chemin.isEmpty() ? juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    : juce::File::getCurrentWorkingDirectory().getChildFile (chemin);
    // Creates the folder if needed so the stream below can open; if that fails, it shows up as
    // openedOk() returning false.
    dossier.createDirectory();
    return dossier;
}

bool ecrirePng (const juce::Image& image, const juce::String& nom)
{
    const auto fichier = dossierApercus().getChildFile (nom);
    // JUCE's FileOutputStream appends to an existing file, so an old picture is deleted first
    // rather than having the new one written after it.
    fichier.deleteFile();
    juce::FileOutputStream flux (fichier);
    return flux.openedOk() && juce::PNGImageFormat().writeImageToStream (image, flux);
}

// Drum-like columns at 120 bpm: kick and snare in turn on the beats, a hi-hat on
// every eighth, each hit boosted on its attack and cut in its tail, as a punchy,
// shortened setting would do.
void remplirBatterie (HistoriqueEcran& historique, int nbColonnes)
{
    constexpr int croche = 100; // columns of 2.5 ms: an eighth note at 120 bpm
    // A fixed seed makes every run draw the same noise, so successive PNGs can be compared.
    juce::Random aleatoire (42);
    // Gain curve in dB over a hit's age t in columns: at t = 0 it is +7.5 dB; at t = 20 the attack
    // term has fallen to about 0.14 and the tail term is about −4.85, giving roughly −4.7 dB.
    const auto gainDb = [] (float t) {
        const float attaque = 7.5f * std::exp (-t / 5.0f);
        const float queue = -7.0f * (1.0f - std::exp (-t / 10.0f)) * std::exp (-t / 90.0f);
        return attaque + queue;
    };
    for (int k = 0; k < nbColonnes; ++k)
    {
        // coup counts eighths: even ones fall on the beat, a kick when coup % 4 is 0 and a snare
        // when it is 2, while odd ones are hi-hats; for example, k = 250 gives coup 2 and t = 50,
        // so a snare 50 columns old.
        const int coup = k / croche;
        const float t = (float) (k % croche);
        const bool temps = coup % 2 == 0;
        const bool caisse = coup % 4 == 2;
        const float crete = ! temps ? 0.16f : caisse ? 0.6f : 0.9f;
        const float decroissance = ! temps ? 6.0f : caisse ? 22.0f : 34.0f;
        // Random spread of ±25 % on snare and hi-hat, ±5 % on kick.
        const float bruit = 1.0f + (caisse || ! temps ? 0.5f : 0.1f) * (aleatoire.nextFloat() - 0.5f);
        // The first column is at half level (t = 0 gives 0.5), and from the next column on it
        // decays exponentially.
        const float entree = crete * std::min (1.0f, (t + 1.0f) / 2.0f) * std::exp (-t / decroissance) * bruit;
        // Gains at the column's start and end, so the larger one sets the output level and both
        // bound the column.
        const float g0 = gainDb (t), g1 = gainDb (t + 1.0f);

        historique.ecrireColonne (k, entree, entree * std::pow (10.0f, std::max (g0, g1) / 20.0f), std::max (g0, g1), std::min (g0, g1));
    }
    // Set after the loop so that all written columns count as filled.
    historique.colonnesEcrites = nbColonnes;
}

// Reads its label, progress and state from the public run field, so each face can be drawn without
// a live Auto; toggling does nothing.
class BoutonApercu : public DruvinaEditor::BoutonAuto
{
public:
    using BoutonAuto::BoutonAuto;
    Lecture run { "AUTO", 0.0f, 0 };

protected:
    Lecture lireRun() const override { return run; }
    void basculerRun() override {}
};
} // namespace

TEST (Apercu, DISABLED_Ecran)
{
    bremoni::theme::paletteCourante = &bremoni::theme::paletteClaire;
    auto processeur = std::make_unique<DruvinaProcessor>();
    DruvinaEditor::Ecran ecran (*processeur);
    ecran.setSize (948, 236);

    // On the editor's dark background, as it sits in the window.
    const auto rendre = [&] {
        // Canvas 32 px larger than the 948×236 screen, leaving a 16 px margin on each side.
        juce::Image image (juce::Image::RGB, 980, 268, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF1A1A22));
        g.drawImageAt (ecran.createComponentSnapshot (ecran.getLocalBounds(), true, 1.0f), 16, 16);
        return image;
    };

    EXPECT_TRUE (ecrirePng (rendre(), "ecran-vide.png"));
    remplirBatterie (processeur->historique(), 3000);
    EXPECT_TRUE (ecrirePng (rendre(), "ecran.png"));
    // Snapshot at double scale, without the surrounding background.
    EXPECT_TRUE (ecrirePng (ecran.createComponentSnapshot (ecran.getLocalBounds(), true, 2.0f), "ecran-2x.png"));
}

TEST (Apercu, DISABLED_BoutonAuto)
{
    bremoni::theme::paletteCourante = &bremoni::theme::paletteClaire;
    auto processeur = std::make_unique<DruvinaProcessor>();
    BoutonApercu bouton (*processeur);
    bouton.setSize (178, 30);

    struct Face
    {
        juce::String libelle;
        float progression;
        int etat;
        bool survol;
    };
    const Face faces[] = {
        { "AUTO", 0.0f, 0, false },
        { "AUTO", 0.0f, 0, true },
        { juce::CharPointer_UTF8 ("LANCE LA LECTURE\xe2\x80\xa6"), 0.0f, 1, false },
        { juce::CharPointer_UTF8 ("\xc3\x89"
                                  "COUTE\xe2\x80\xa6 4 s"),
          0.35f, 1, false },
        { juce::CharPointer_UTF8 ("\xc3\x89"
                                  "COUTE\xe2\x80\xa6 1 s"),
          0.85f, 1, true },
        { juce::CharPointer_UTF8 ("CALCUL\xe2\x80\xa6"), 1.0f, 2, false },
        { "ANNULER L'AUTO", 0.0f, 3, false },
        { "ANNULER L'AUTO", 0.0f, 3, true },
        { "AUTO", 0.0f, 4, false },
    };

    constexpr int echelle = 2;
    // Width (178 + 24) × 2 = 404; height 9 faces × 80 + 16 = 736.
    juce::Image image (juce::Image::RGB, (178 + 24) * echelle, (int) std::size (faces) * 40 * echelle + 16, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF1A1A22));
    int y = 8;
    for (const auto& f : faces)
    {
        bouton.run = { f.libelle, f.progression, f.etat };
        // Called after run is set so that the button picks up the new Lecture.
        bouton.rafraichir();
        if (f.survol)
            bouton.mouseEnter (evenementSouris (bouton, { 10.0f, 10.0f }));
        else
            bouton.mouseExit (evenementSouris (bouton, { 10.0f, 10.0f }));
        // Drawn at x = 24, with face i at y = 8 + 80 i.
        g.drawImageAt (bouton.createComponentSnapshot (bouton.getLocalBounds(), true, (float) echelle), 12 * echelle, y);
        y += 40 * echelle;
    }
    EXPECT_TRUE (ecrirePng (image, "bouton-auto.png"));
}

TEST (Apercu, DISABLED_Editeur)
{
    auto processeur = std::make_unique<DruvinaProcessor>();
    // The history is filled before the editor is built, so its screen opens already showing the
    // columns.
    remplirBatterie (processeur->historique(), 3000);
    std::unique_ptr<juce::AudioProcessorEditor> editeur (processeur->createEditor());
    EXPECT_TRUE (ecrirePng (editeur->createComponentSnapshot (editeur->getLocalBounds(), true, 1.0f), "editeur.png"));
}
