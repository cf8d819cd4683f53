#pragma once

// The waveform screen as it was painted before it kept pictures of its own:
// every frame from scratch, straight from the history. The screen's painting
// is held to this one pixel for pixel.

#include "dsp/HistoriqueEcran.h"
#include "editor/Ecran.h"
#include "editor/Theme.h"

#include <algorithm>
#include <cmath>

namespace reference
{
constexpr float plotGauche = 46.0f;       // x of the first column; scale labels sit left of it
constexpr float margeDroite = 14.0f;      // pixels right of the last column
constexpr float hautOnde = 34.0f;         // y where the waveform band starts
constexpr float margeOndeVerticale = 104.0f; // H − wave height
constexpr float voieSousBas = 52.0f;      // +12 dB line of the lane, from the bottom edge
constexpr float demiVoiePx = 20.0f;       // ±12 dB in the lane
constexpr float gainPleinDb = 12.0f;
constexpr float niveauPlein = 1.4125375f; // +3 dBFS fills the half height
constexpr int colonnesRecentes = 240;     // 0.6 s of columns behind the readouts
constexpr int fenetreColonnes = 4;        // 10 ms at 2.5 ms per column
constexpr float seuilSon = 0.00001f;      // linear level below which a column is silent
constexpr float seuilGainDb = 0.05f;
constexpr float ecartCouleurPx = 0.25f;   // smaller differences stay grey
constexpr float coinCarte = 10.0f;

struct Geometrie
{
    Geometrie (float largeur, float hauteur)
        : largeurPlot (largeur - 60.0f),
          hauteurOnde (hauteur - margeOndeVerticale),
          demiHauteur (hauteurOnde / 2.0f),
          centreOnde (hautOnde + demiHauteur),
          hautVoie (hauteurOnde + voieSousBas),
          centreVoie (hautVoie + demiVoiePx)
    {
    }

    // Pixels from the zero line for a linear level: square-root scale, +3 dBFS at the half height.
    float hauteurNiveau (float v) const noexcept
    {
        return demiHauteur * std::min (1.0f, std::sqrt (std::max (v, 0.0f) / niveauPlein));
    }

    float largeurPlot, hauteurOnde, demiHauteur, centreOnde, hautVoie, centreVoie;
};

inline const juce::String& texteIndice()
{
    static const juce::String texte (juce::CharPointer_UTF8 (
        "Joue un son : la forme d'onde d\xc3\xa9" "file ici \xe2\x80\x94 en vert ce que Druvina renforce, "
        "en violet ce qu'il creuse."));
    return texte;
}

inline juce::Font policeBoldMono (float hauteur)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), hauteur, juce::Font::bold);
}

// One legend item at the left of the remaining space, which then shrinks from the left.
inline void legende (juce::Graphics& g, juce::Rectangle<float>& zone, juce::Colour couleur, const juce::String& texte)
{
    const auto& pal = *bremoni::theme::paletteCourante;
    g.setColour (couleur);
    g.fillRoundedRectangle (zone.getX(), zone.getY() + zone.getHeight() / 2.0f - 4.0f, 8.0f, 8.0f, 2.0f);

    const juce::Font police (11.5f);
    g.setColour (pal.texteSecondaire);
    g.setFont (police);
    g.drawText (texte, zone.withTrimmedLeft (13.0f), juce::Justification::centredLeft, true);
    zone.removeFromLeft (std::min (zone.getWidth(), police.getStringWidthFloat (texte) + 13.0f + 18.0f));
}

// One readout at the right of the remaining space, which then shrinks from the right by its width + marge.
inline void lecture (juce::Graphics& g, juce::Rectangle<float>& zone, const juce::Font& police, juce::Colour couleur,
              const juce::String& texte, float marge)
{
    g.setColour (couleur);
    g.setFont (police);
    g.drawText (texte, zone, juce::Justification::centredRight, true);
    zone.removeFromRight (std::min (zone.getWidth(), police.getStringWidthFloat (texte) + marge));
}

struct Trace
{
    juce::RectangleList<float> gris, violet, vert, barresRenforce, barresCreuse;
    float renforceMaxDb = 0.0f, creuseMinDb = 0.0f, entreeMax = 0.0f;
};

inline Trace parcourirColonnes (const HistoriqueEcran& historique, float largeur, float hauteur)
{
    const Geometrie geo (largeur, hauteur);
    Trace trace;

    const int n = std::max (0, (int) geo.largeurPlot);
    const int N = historique.colonnesEcrites.load (std::memory_order_acquire);
    const int recentes = std::min (colonnesRecentes, n);

    // At most one grey rectangle and one bar of each kind per column, two green or two violet.
    for (auto* liste : { &trace.gris, &trace.barresRenforce, &trace.barresCreuse })
        liste->ensureStorageAllocated (n);
    for (auto* liste : { &trace.violet, &trace.vert })
        liste->ensureStorageAllocated (2 * n);

    // The counter was loaded with acquire: the entries below it are at least as new as their count.
    const auto lire = [] (const auto& anneau, int k)
    { return anneau[(size_t) (k & HistoriqueEcran::masque)].load (std::memory_order_relaxed); };

    for (int j = 0; j < n; ++j)
    {
        // The newest column, N − 1, lands on the last pixel.
        const int k = j - n + N;
        if (k < 0)
            continue;

        const float x = plotGauche + (float) j;

        float entree = 0.0f, sortie = 0.0f;
        for (int c = k; c > k - fenetreColonnes && c >= 0; --c)
        {
            entree = std::max (entree, lire (historique.niveauEntree, c));
            sortie = std::max (sortie, lire (historique.niveauSortie, c));
        }
        const float hautDb = lire (historique.gainHautDb, k);
        const float basDb = lire (historique.gainBasDb, k);

        trace.entreeMax = std::max (trace.entreeMax, entree);

        const float a = geo.hauteurNiveau (entree);
        const float b = geo.hauteurNiveau (sortie);
        const float m = std::min (a, b);
        if (m > 0.0f)
            trace.gris.addWithoutMerging ({ x, geo.centreOnde - m, 1.0f, 2.0f * m });

        if (b > a + ecartCouleurPx)
        {
            const float d = b - a;
            trace.vert.addWithoutMerging ({ x, geo.centreOnde - b, 1.0f, d });
            trace.vert.addWithoutMerging ({ x, geo.centreOnde + a, 1.0f, d });
        }
        else if (a > b + ecartCouleurPx)
        {
            const float d = a - b;
            trace.violet.addWithoutMerging ({ x, geo.centreOnde - a, 1.0f, d });
            trace.violet.addWithoutMerging ({ x, geo.centreOnde + b, 1.0f, d });
        }

        if (entree > seuilSon)
        {
            if (hautDb > seuilGainDb)
            {
                const float h = std::min (gainPleinDb, hautDb) / gainPleinDb * demiVoiePx;
                trace.barresRenforce.addWithoutMerging ({ x, geo.centreVoie - h, 1.0f, h });
            }
            if (basDb < -seuilGainDb)
            {
                const float h = std::min (gainPleinDb, -basDb) / gainPleinDb * demiVoiePx;
                trace.barresCreuse.addWithoutMerging ({ x, geo.centreVoie, 1.0f, h });
            }
            if (j >= n - recentes)
            {
                trace.renforceMaxDb = std::max (trace.renforceMaxDb, hautDb);
                trace.creuseMinDb = std::min (trace.creuseMinDb, basDb);
            }
        }
    }
    return trace;
}

inline void peindreEcran (juce::Graphics& g, const HistoriqueEcran& historique, float W, float H)
{
    const auto& pal = *bremoni::theme::paletteCourante;
    const Geometrie geo (W, H);

    // Card.
    g.setGradientFill (juce::ColourGradient::vertical (pal.ecranHaut, 0.0f, pal.ecranBas, H));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, coinCarte);
    g.setColour (pal.bordureCarte);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), coinCarte, 1.0f);

    g.setFont (juce::Font (10.0f));
    const auto ligne = [&] (float y)
    {
        if (geo.largeurPlot > 0.0f)
            g.fillRect (plotGauche, (float) juce::roundToInt (y), geo.largeurPlot, 1.0f);
    };

    // Level lines and their labels.
    for (const int niveauDb : { 0, -6, -12, -24 })
    {
        const float a = niveauDb <= -100 ? 0.0f : std::pow (10.0f, (float) niveauDb / 20.0f);
        const float decalage = geo.hauteurNiveau (a);
        g.setColour (niveauDb > -1 ? pal.grilleZero : pal.grille);
        ligne (geo.centreOnde - decalage);
        ligne (geo.centreOnde + decalage);

        g.setColour (pal.texteEchelle);
        const juce::String libelle = niveauDb == 0 ? juce::String ("0 dB")
                                                    : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (-niveauDb);
        g.drawText (libelle, juce::Rectangle<float> (4.0f, geo.centreOnde - decalage - 7.0f, 38.0f, 13.0f),
                    juce::Justification::centredRight, true);
    }
    g.setColour (pal.grille);
    ligne (geo.centreOnde);

    // Gain lane lines and labels.
    for (const float niveauDb : { -12.0f, -6.0f, 6.0f, 12.0f })
        ligne (geo.centreVoie - niveauDb / gainPleinDb * demiVoiePx);
    g.setColour (pal.grilleZero);
    ligne (geo.centreVoie);

    g.setColour (pal.texteEchelle);
    const auto etiquetteVoie = [&] (const juce::String& texte, float y)
    { g.drawText (texte, juce::Rectangle<float> (4.0f, y, 38.0f, 12.0f), juce::Justification::centredRight, true); };
    etiquetteVoie ("+12", geo.hautVoie - 6.0f);
    etiquetteVoie ("0", geo.centreVoie - 6.0f);
    etiquetteVoie (juce::CharPointer_UTF8 ("\xe2\x88\x92" "12"), geo.hautVoie + 2.0f * demiVoiePx - 6.0f);

    // Columns.
    const Trace trace = parcourirColonnes (historique, W, H);
    g.setColour (pal.son.withAlpha ((juce::uint8) 0x8C));
    g.fillRectList (trace.gris);
    g.setColour (pal.violet.withAlpha ((juce::uint8) 0x8C));
    g.fillRectList (trace.violet);
    g.setColour (pal.vert);
    g.fillRectList (trace.vert);
    g.setColour (pal.vert.withAlpha ((juce::uint8) 0xD9));
    g.fillRectList (trace.barresRenforce);
    g.setColour (pal.violet.withAlpha ((juce::uint8) 0xCC));
    g.fillRectList (trace.barresCreuse);

    // Legend, from the left.
    const juce::Rectangle<float> ligneHaut (16.0f, 10.0f, W - 32.0f, 16.0f);
    auto zoneLegende = ligneHaut;
    legende (g, zoneLegende, pal.son, "le son");
    legende (g, zoneLegende, pal.vert, juce::CharPointer_UTF8 ("renforc\xc3\xa9"));
    legende (g, zoneLegende, pal.violet, juce::CharPointer_UTF8 ("creus\xc3\xa9"));

    // Readouts, from the right: cut value, "creusé", boost value, "renforcé".
    auto zoneLectures = ligneHaut;
    const juce::Font policeValeur = policeBoldMono (12.0f);
    const juce::Font policeNom (11.0f);
    const bool creuse = trace.creuseMinDb < -seuilGainDb;
    const bool renforce = trace.renforceMaxDb > seuilGainDb;
    lecture (g, zoneLectures, policeValeur, creuse ? pal.texteViolet : pal.texteDiscret,
             DruvinaEditor::Ecran::texteCreuse (trace.creuseMinDb), 10.0f);
    lecture (g, zoneLectures, policeNom, pal.texteDiscret, juce::CharPointer_UTF8 ("creus\xc3\xa9 "), 16.0f);
    lecture (g, zoneLectures, policeValeur, renforce ? pal.texteVert : pal.texteDiscret,
             DruvinaEditor::Ecran::texteRenforce (trace.renforceMaxDb), 10.0f);
    lecture (g, zoneLectures, policeNom, pal.texteDiscret, juce::CharPointer_UTF8 ("renforc\xc3\xa9 "), 0.0f);

    // Lane title.
    g.setColour (pal.texteVoie);
    g.setFont (bremoni::theme::policeTitre (9.0f));
    g.drawText ("GAIN", juce::Rectangle<float> (52.0f, geo.hautVoie - 15.0f, 80.0f, 12.0f),
                juce::Justification::centredLeft, true);

    // Hint while nothing has been heard in the drawn columns.
    if (trace.entreeMax < seuilSon)
    {
        const juce::Font police (13.0f);
        const float bw = police.getStringWidthFloat (texteIndice()) + 36.0f;
        const juce::Rectangle<float> boite (plotGauche + geo.largeurPlot / 2.0f - bw / 2.0f, geo.centreOnde - 15.0f,
                                            bw, 30.0f);
        g.setColour (pal.ecranHaut);
        g.fillRoundedRectangle (boite, 15.0f);
        g.setColour (pal.bordureControle);
        g.drawRoundedRectangle (boite.getX() + 0.5f, boite.getY() + 0.5f, std::max (bw - 1.0f, 0.0f), 29.0f, 15.0f,
                                1.0f);
        g.setColour (pal.texteSecondaire);
        g.setFont (police);
        g.drawText (texteIndice(), boite, juce::Justification::centred, true);
    }
}
} // namespace reference
