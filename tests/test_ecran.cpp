#include "editor/Ecran.h"
#include "editor/Theme.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
constexpr float largeurEditeur = 948.0f; // the screen inside the 980-pixel editor: 888 columns
constexpr float hauteurEcran = 236.0f;
constexpr int colonnesPlot = 888;
constexpr float centreOnde = 100.0f; // 34 + (236 − 104) / 2
constexpr float centreVoie = 204.0f; // 236 − 52 + 20

const juce::String moins = juce::CharPointer_UTF8 ("\xe2\x88\x92");

// The levels of one column, written the way the audio thread does: values, then the counter.
struct Colonne
{
    float entree = 0.0f, sortie = 0.0f, hautDb = 0.0f, basDb = 0.0f;
};

class EcranTest : public ::testing::Test
{
protected:
    void SetUp() override { bremoni::theme::paletteCourante = &bremoni::theme::paletteClaire; }

    void ecrire (int k, Colonne c) { historique().ecrireColonne (k, c.entree, c.sortie, c.hautDb, c.basDb); }

    // Columns [debut, fin) with the same values; the counter ends at fin if it was below.
    void remplir (int debut, int fin, Colonne c)
    {
        for (int k = debut; k < fin; ++k)
            ecrire (k, c);
        if (historique().colonnesEcrites.load() < fin)
            historique().colonnesEcrites = fin;
    }

    HistoriqueEcran& historique() { return processeur->historique(); }

    DruvinaEditor::Ecran::Trace tracer (float largeur = largeurEditeur)
    {
        return DruvinaEditor::Ecran::parcourirColonnes (historique(), largeur, hauteurEcran);
    }

    juce::Image rendre()
    {
        DruvinaEditor::Ecran ecran (*processeur);
        ecran.setSize ((int) largeurEditeur, (int) hauteurEcran);
        return ecran.createComponentSnapshot (ecran.getLocalBounds(), true, 1.0f);
    }

    std::unique_ptr<DruvinaProcessor> processeur = std::make_unique<DruvinaProcessor>();
};

bool estVert (juce::Colour c) { return c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60; }
bool estViolet (juce::Colour c) { return c.getBlue() > c.getGreen() + 60 && c.getRed() > c.getGreen() + 20; }
bool estSombre (juce::Colour c) { return c.getRed() < 0x80 && c.getGreen() < 0x80 && c.getBlue() < 0x80; }
// Ink of texteDiscret (0x6D6A80) and darker greys.
bool estGrisFonce (juce::Colour c)
{
    return c.getRed() < 0xA0 && c.getBlue() < 0xB0 && std::abs (c.getRed() - c.getGreen()) < 30 && c.getBlue() - c.getGreen() < 40;
}

// Pixels of the region for which the predicate holds.
int compter (const juce::Image& image, juce::Rectangle<int> zone, bool (*predicat) (juce::Colour))
{
    int n = 0;
    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        for (int x = zone.getX(); x < zone.getRight(); ++x)
            n += predicat (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

const juce::Rectangle<int> zoneIndice { 46 + 444 - 200, (int) centreOnde - 10, 400, 20 };
const juce::Rectangle<int> zonePlot { 46, 34, colonnesPlot, 236 - 34 };
} // namespace

TEST_F (EcranTest, HistoriqueVideMontreLIndiceEtDesLecturesNulles)
{
    const auto trace = tracer();
    for (const auto* liste : { &trace.gris, &trace.violet, &trace.vert, &trace.barresRenforce, &trace.barresCreuse })
        EXPECT_TRUE (liste->isEmpty());
    EXPECT_EQ (DruvinaEditor::Ecran::texteRenforce (trace.renforceMaxDb), "0,0 dB");
    EXPECT_EQ (DruvinaEditor::Ecran::texteCreuse (trace.creuseMinDb), "0,0 dB");
    EXPECT_LT (trace.entreeMax, 0.00001f);

    const auto image = rendre();
    EXPECT_GT (compter (image, zoneIndice, estSombre), 50) << "the hint text is drawn in the middle of the plot";
    const juce::Rectangle<int> lectures (600, 10, 332, 16);
    EXPECT_EQ (compter (image, lectures, estVert) + compter (image, lectures, estViolet), 0) << "zero readouts are drawn in texteDiscret";
    EXPECT_GT (compter (image, lectures, estGrisFonce), 10);
}

TEST_F (EcranTest, LecturesSurLesColonnesRecentesAvecSon)
{
    remplir (0, 2000, { 0.3f, 0.3f, 0.0f, 0.0f });
    // Older than the newest 240 columns: ignored by the readouts, still drawn as bars.
    remplir (2000 - 241, 2000 - 240, { 0.3f, 0.6f, 9.0f, -9.0f });
    // Silent over their whole 10 ms window, among the newest: neither readout nor bar.
    remplir (1900, 1903, {});
    remplir (1903, 1910, { 0.0f, 0.0f, 11.0f, -11.0f });
    remplir (1990, 1991, { 0.3f, 0.6f, 3.46f, 0.0f });
    remplir (1995, 1996, { 0.3f, 0.1f, 0.0f, -2.04f });

    const auto trace = tracer();
    EXPECT_FLOAT_EQ (trace.renforceMaxDb, 3.46f);
    EXPECT_FLOAT_EQ (trace.creuseMinDb, -2.04f);
    EXPECT_EQ (DruvinaEditor::Ecran::texteRenforce (trace.renforceMaxDb), "+3,5 dB");
    EXPECT_EQ (DruvinaEditor::Ecran::texteCreuse (trace.creuseMinDb), moins + "2,0 dB");
    EXPECT_EQ (trace.barresRenforce.getNumRectangles(), 2);
    EXPECT_EQ (trace.barresCreuse.getNumRectangles(), 2);

    // Within ±0.05 dB the readouts stay at zero.
    remplir (0, 2000, { 0.3f, 0.3f, 0.04f, -0.05f });
    const auto presqueNeutre = tracer();
    EXPECT_EQ (DruvinaEditor::Ecran::texteRenforce (presqueNeutre.renforceMaxDb), "0,0 dB");
    EXPECT_EQ (DruvinaEditor::Ecran::texteCreuse (presqueNeutre.creuseMinDb), "0,0 dB");
    EXPECT_TRUE (presqueNeutre.barresRenforce.isEmpty());
    EXPECT_TRUE (presqueNeutre.barresCreuse.isEmpty());
}

TEST_F (EcranTest, HauteurDesBarresDeGain)
{
    struct Cas
    {
        float hautDb, basDb;
        float hauteurRenforce, hauteurCreuse; // pixels, 0 = no bar
    };
    for (const auto c : { Cas { 0.0f, 0.0f, 0.0f, 0.0f }, Cas { 6.0f, -3.0f, 10.0f, 5.0f }, Cas { 12.0f, -12.0f, 20.0f, 20.0f },
                          Cas { 20.0f, -60.0f, 20.0f, 20.0f }, Cas { 0.05f, -0.05f, 0.0f, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.hautDb).toStdString() + " / " + juce::String (c.basDb).toStdString());
        historique().colonnesEcrites = 0;
        remplir (0, 1, { 0.5f, 0.5f, c.hautDb, c.basDb });
        const auto trace = tracer();

        ASSERT_EQ (trace.barresRenforce.getNumRectangles(), c.hauteurRenforce > 0.0f ? 1 : 0);
        ASSERT_EQ (trace.barresCreuse.getNumRectangles(), c.hauteurCreuse > 0.0f ? 1 : 0);
        if (c.hauteurRenforce > 0.0f)
        {
            const auto r = trace.barresRenforce.getRectangle (0);
            EXPECT_EQ (r, juce::Rectangle<float> (46.0f + colonnesPlot - 1, centreVoie - c.hauteurRenforce, 1.0f, c.hauteurRenforce));
        }
        if (c.hauteurCreuse > 0.0f)
        {
            const auto r = trace.barresCreuse.getRectangle (0);
            EXPECT_EQ (r, juce::Rectangle<float> (46.0f + colonnesPlot - 1, centreVoie, 1.0f, c.hauteurCreuse));
        }
    }
}

TEST_F (EcranTest, SortieEgaleALEntreeNeDessineQueDuGris)
{
    // A hit and its decay at neutral settings: the output is the input, the gain 0 dB.
    for (int k = 0; k < 1200; ++k)
    {
        const float v = 0.9f * std::exp (-(float) (k % 200) / 40.0f);
        remplir (k, k + 1, { v, v, 0.0f, 0.0f });
    }
    // A quarter pixel or less of difference stays grey: 0.1 % louder is about 0.03 px at the top.
    remplir (1190, 1200, { 0.9f, 0.9f * 1.001f, 0.0f, 0.0f });
    const auto trace = tracer();
    EXPECT_EQ (trace.gris.getNumRectangles(), colonnesPlot);
    EXPECT_TRUE (trace.vert.isEmpty());
    EXPECT_TRUE (trace.violet.isEmpty());
    EXPECT_TRUE (trace.barresRenforce.isEmpty());
    EXPECT_TRUE (trace.barresCreuse.isEmpty());

    const auto image = rendre();
    EXPECT_EQ (compter (image, zonePlot, estVert), 0);
    EXPECT_EQ (compter (image, zonePlot, estViolet), 0);
    EXPECT_EQ (compter (image, zoneIndice, estSombre), 0) << "no hint once sound is drawn";
}

TEST_F (EcranTest, LaFenetreDe10msEtLesColonnesEncoreVides)
{
    // Three columns written: the plot's first 885 pixels are empty.
    remplir (0, 1, { 0.0f, 0.0f, 0.0f, 0.0f });
    remplir (1, 2, { 0.5f, 0.5f, 0.0f, 0.0f });
    remplir (2, 3, { 0.0f, 0.0f, 0.0f, 0.0f });
    const auto trace = tracer();
    // The loud column 1 shows in itself and in the two newer columns within its 10 ms window.
    ASSERT_EQ (trace.gris.getNumRectangles(), 2);
    EXPECT_FLOAT_EQ (trace.gris.getBounds().getX(), 46.0f + colonnesPlot - 2);
    EXPECT_FLOAT_EQ (trace.gris.getBounds().getRight(), 46.0f + colonnesPlot);
}

TEST_F (EcranTest, EcranEtroitPrendLesLecturesSurToutLePlot)
{
    constexpr float largeur = 200.0f; // 140 columns
    remplir (0, 1000, { 0.3f, 0.3f, 0.0f, 0.0f });
    remplir (1000 - 140, 1000 - 139, { 0.3f, 0.6f, 7.0f, -4.0f }); // the oldest drawn column

    const auto etroit = tracer (largeur);
    EXPECT_FLOAT_EQ (etroit.renforceMaxDb, 7.0f);
    EXPECT_FLOAT_EQ (etroit.creuseMinDb, -4.0f);

    // One column further back is off the narrow plot.
    remplir (1000 - 140, 1000 - 139, { 0.3f, 0.3f, 0.0f, 0.0f });
    remplir (1000 - 141, 1000 - 140, { 0.3f, 0.6f, 7.0f, -4.0f });
    const auto horsPlot = tracer (largeur);
    EXPECT_FLOAT_EQ (horsPlot.renforceMaxDb, 0.0f);
    EXPECT_FLOAT_EQ (horsPlot.creuseMinDb, 0.0f);
}

TEST_F (EcranTest, VertEtVioletAuxBonsPixels)
{
    // Columns 0..99 boosted (0.25 → 0.5), 100..199 cut (0.5 → 0.25), and the newest 100 silent.
    remplir (0, 100, { 0.25f, 0.5f, 6.0f, 0.0f });
    remplir (100, 200, { 0.5f, 0.25f, 0.0f, -6.0f });
    remplir (200, 300, {});

    // height(0.25) = 66 · √(0.25 / 1.4125) ≈ 27.8 px, height(0.5) ≈ 39.3 px.
    const int xRenforce = 46 + colonnesPlot - 300 + 50;
    const int xCreuse = 46 + colonnesPlot - 300 + 150;
    const auto image = rendre();

    for (const int y : { (int) centreOnde - 34, (int) centreOnde + 33 })
    {
        EXPECT_TRUE (estVert (image.getPixelAt (xRenforce, y))) << image.getPixelAt (xRenforce, y).toDisplayString (true);
        EXPECT_TRUE (estViolet (image.getPixelAt (xCreuse, y))) << image.getPixelAt (xCreuse, y).toDisplayString (true);
    }
    // Inside the smaller of the two levels both are grey.
    for (const int x : { xRenforce, xCreuse })
    {
        const auto c = image.getPixelAt (x, (int) centreOnde - 10);
        EXPECT_FALSE (estVert (c) || estViolet (c)) << c.toDisplayString (true);
    }
    // Gain lane: +6 dB is 10 pixels up, −6 dB 10 pixels down.
    EXPECT_TRUE (estVert (image.getPixelAt (xRenforce, (int) centreVoie - 5)));
    EXPECT_TRUE (estViolet (image.getPixelAt (xCreuse, (int) centreVoie + 5)));
    EXPECT_FALSE (estVert (image.getPixelAt (xRenforce, (int) centreVoie - 12)));
    EXPECT_FALSE (estViolet (image.getPixelAt (xCreuse, (int) centreVoie + 12)));
    // The readouts show in their colours: the cut in texteViolet, the boost in texteVert.
    const juce::Rectangle<int> lectures (600, 10, 332, 16);
    EXPECT_GT (compter (image, lectures, estVert), 10);
    EXPECT_GT (compter (image, lectures, estViolet), 10);
    // The newest columns are silent: nothing coloured there.
    const juce::Rectangle<int> silence (46 + colonnesPlot - 90, 34, 90, 202);
    EXPECT_EQ (compter (image, silence, estVert) + compter (image, silence, estViolet), 0);
}

namespace
{
// Largest difference of one channel between two pictures of the same size, and
// how many pixels differ at all.
struct Ecart
{
    int max = 0, pixels = 0;
};

Ecart comparer (const juce::Image& a, const juce::Image& b)
{
    Ecart e;
    // Pixel by pixel through the bitmaps: a frame's comparison runs for every frame of the tests below.
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    const bool memeFormat = a.getFormat() == b.getFormat();
    for (int y = 0; y < a.getHeight(); ++y)
    {
        if (memeFormat && std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) == 0)
            continue;
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = pa.getPixelColour (x, y), q = pb.getPixelColour (x, y);
            const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            e.max = std::max (e.max, d);
            e.pixels += d > 0 ? 1 : 0;
        }
    }
    return e;
}
} // namespace

// The screen keeps pictures between frames and draws only the columns that
// arrived: frame after frame, through every kind of step of the counter, it
// shows what a new screen painting everything from scratch shows, at scales 1
// and 2, in both palettes, at the editor's width and on a narrow screen. A
// pixel may differ by one level per channel (the card's gradient and its
// antialiased corners are painted once into a picture and then copied), never
// more. The last frame at the editor's width is held to a reference picture
// (tests/references/, reviewed by eye), with the same tolerance: rewrite them
// with DRUVINA_ECRIRE_REFERENCES=1 when the look changes on purpose.
TEST_F (EcranTest, ImagesGardeesCommePeintureComplete)
{
    // A hit every 97 columns: boosted attack, cut tail; column k as a function of k.
    const auto colonne = [] (int k) {
        const float t = (float) (k % 97);
        const float entree = 0.8f * std::exp (-t / 25.0f) * (k % 5 == 0 ? 0.5f : 1.0f);
        const float hautDb = 9.0f * std::exp (-t / 6.0f) - 5.0f * (1.0f - std::exp (-t / 12.0f));
        return Colonne { entree, entree * std::pow (10.0f, hautDb / 20.0f), hautDb, hautDb - 0.5f };
    };
    const auto avancer = [&] (int nouvelles) {
        const int debut = historique().colonnesEcrites.load();
        for (int k = debut; k < debut + nouvelles; ++k)
            ecrire (k, colonne (k));
        historique().colonnesEcrites = debut + nouvelles;
    };

    const auto peindre = [] (int echelle, int largeur, juce::Component& ecran) {
        juce::Image image (juce::Image::ARGB, largeur * echelle, (int) hauteurEcran * echelle, false);
        {
            juce::Graphics g (image);
            // What lies behind the card's corners: not a flat colour.
            g.setGradientFill (juce::ColourGradient (juce::Colours::darkred, 0, 0, juce::Colours::navy, (float) largeur, 0, false));
            g.fillAll();
            g.addTransform (juce::AffineTransform::scale ((float) echelle));
            ecran.paintEntireComponent (g, false);
        }
        return image;
    };

    const bool ecrireReferences = std::getenv ("DRUVINA_ECRIRE_REFERENCES") != nullptr;
    for (const auto* palette : { &bremoni::theme::paletteClaire, &bremoni::theme::paletteSombre })
        for (const int echelle : { 1, 2 })
            for (const int largeur : { (int) largeurEditeur, 200 })
            {
                bremoni::theme::paletteCourante = palette;
                historique().colonnesEcrites = 0;
                DruvinaEditor::Ecran ecran (*processeur);
                ecran.setSize (largeur, (int) hauteurEcran);
                juce::Image obtenu;
                for (const int pas : { 0, 500, 1, 13, 0, 300, largeur - 61, largeur - 60, 5000 })
                {
                    avancer (pas);
                    DruvinaEditor::Ecran neuf (*processeur);
                    neuf.setSize (largeur, (int) hauteurEcran);
                    const auto attendu = peindre (echelle, largeur, neuf);
                    obtenu = peindre (echelle, largeur, ecran);
                    const auto ecart = comparer (attendu, obtenu);
                    ASSERT_LE (ecart.max, 1) << "scale " << echelle << ", width " << largeur << ", " << historique().colonnesEcrites.load()
                                             << " columns, " << ecart.pixels << " pixels differ";
                }

                if (largeur != (int) largeurEditeur)
                    continue;
                const auto fichier =
                    juce::File (DRUVINA_REFERENCES)
                        .getChildFile (juce::String ("ecran-") + (palette == &bremoni::theme::paletteClaire ? "claire" : "sombre") + "-x"
                                       + juce::String (echelle) + ".png");
                if (ecrireReferences)
                {
                    fichier.deleteFile();
                    juce::FileOutputStream flux (fichier);
                    ASSERT_TRUE (flux.openedOk() && juce::PNGImageFormat().writeImageToStream (obtenu, flux)) << fichier.getFullPathName();
                    continue;
                }
                const auto reference = juce::ImageFileFormat::loadFrom (fichier);
                ASSERT_TRUE (reference.isValid()) << fichier.getFullPathName();
                ASSERT_EQ (reference.getBounds(), obtenu.getBounds()) << fichier.getFileName();
                const auto ecart = comparer (reference, obtenu);
                EXPECT_LE (ecart.max, 1) << fichier.getFileName() << ": " << ecart.pixels << " pixels differ";
            }
}

// The editor's timer repaints only the parts of the card that the new columns
// change (the waveform as far as it reaches, the gain lane, the readouts when
// their text moves, the whole card when the hint comes or goes). A window that
// repaints just those parts, frame after frame, through loud and quiet hits,
// silence long enough for the hint and sound again, shows what a new screen
// painting everything shows (one level per channel, as above); and a frame of
// ordinary hits repaints well under the whole card.
TEST_F (EcranTest, LesZonesRepeintesSuffisent)
{
    // Hits every 97 columns whose loudness moves from hit to hit; columns from 1500 to 2500 silent.
    const auto colonne = [] (int k) {
        if (k >= 1500 && k < 2500)
            return Colonne {};
        const float t = (float) (k % 97);
        const float crete = 0.15f + 0.85f * (float) ((k / 97) % 7) / 6.0f;
        const float entree = crete * std::exp (-t / 25.0f);
        const float hautDb = ((k / 97) % 3 == 0 ? 14.0f : 6.0f) * std::exp (-t / 6.0f) - 5.0f * (1.0f - std::exp (-t / 12.0f));
        return Colonne { entree, entree * std::pow (10.0f, hautDb / 20.0f), hautDb, hautDb - 0.5f };
    };

    const int largeur = (int) largeurEditeur;
    const auto fondDerriere = [largeur] (juce::Graphics& g) {
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkred, 0, 0, juce::Colours::navy, (float) largeur, 0, false));
        g.fillAll();
    };
    for (const int echelle : { 1, 2 })
    {
        historique().colonnesEcrites = 0;
        DruvinaEditor::Ecran ecran (*processeur), entier (*processeur);
        ecran.setSize (largeur, (int) hauteurEcran);
        entier.setSize (largeur, (int) hauteurEcran);
        juce::Image fenetre (juce::Image::ARGB, largeur * echelle, (int) hauteurEcran * echelle, true);
        double aireOrdinaire = 0.0;
        int framesOrdinaires = 0;

        for (int frame = 0; frame < 260; ++frame)
        {
            const int pas = frame % 5 == 4 ? 1 : 13 + frame % 3; // about 33 ms at 2.5 ms a column
            const int debut = historique().colonnesEcrites.load();
            for (int k = debut; k < debut + pas; ++k)
                ecrire (k, colonne (k));
            historique().colonnesEcrites = debut + pas;

            const auto zones = ecran.zonesARepeindre (debut + pas);
            ASSERT_EQ (ecran.colonnesVues, debut + pas);
            {
                juce::Graphics g (fenetre);
                g.addTransform (juce::AffineTransform::scale ((float) echelle));
                g.reduceClipRegion (zones);
                fondDerriere (g);
                ecran.paintEntireComponent (g, false);
            }
            if (debut > 400 && debut < 1400)
            {
                double aire = 0.0;
                for (const auto& r : zones)
                    aire += (double) r.getWidth() * r.getHeight();
                aireOrdinaire += aire;
                ++framesOrdinaires;
            }

            // A whole paint: the test above holds it to a new screen's.
            juce::Image attendu (juce::Image::ARGB, largeur * echelle, (int) hauteurEcran * echelle, true);
            {
                juce::Graphics g (attendu);
                g.addTransform (juce::AffineTransform::scale ((float) echelle));
                fondDerriere (g);
                entier.paintEntireComponent (g, false);
            }
            const auto ecart = comparer (attendu, fenetre);
            ASSERT_LE (ecart.max, 1) << "scale " << echelle << ", frame " << frame << ", " << debut + pas << " columns, " << ecart.pixels
                                     << " pixels differ";
        }
        ASSERT_GT (framesOrdinaires, 0);
        EXPECT_LT (aireOrdinaire / framesOrdinaires, 0.8 * largeur * hauteurEcran);
    }
}
