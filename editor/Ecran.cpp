#include "editor/Ecran.h"

#include "dsp/HistoriqueEcran.h"
#include "editor/Theme.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
constexpr float plotGauche = 46.0f;          // x of the first column; scale labels sit left of it
constexpr float hautOnde = 34.0f;            // y where the waveform band starts
constexpr float margeOndeVerticale = 104.0f; // H − wave height
constexpr float voieSousBas = 52.0f;         // +12 dB line of the lane, from the bottom edge
constexpr float demiVoiePx = 20.0f;          // ±12 dB in the lane
constexpr float gainPleinDb = 12.0f;
constexpr float niveauPlein = 1.4125375f; // +3 dBFS fills the half height
constexpr int colonnesRecentes = 240;     // 0.6 s of columns behind the readouts
constexpr int fenetreColonnes = 4;        // 10 ms at 2.5 ms per column
constexpr float seuilSon = 0.00001f;      // linear level below which a column is silent
constexpr float seuilGainDb = 0.05f;
constexpr float ecartCouleurPx = 0.25f; // smaller differences stay grey
constexpr float coinCarte = 10.0f;

struct Geometrie
{
    Geometrie (float largeur, float hauteur)
        : largeurPlot (largeur - 60.0f), hauteurOnde (hauteur - margeOndeVerticale), demiHauteur (hauteurOnde / 2.0f),
          centreOnde (hautOnde + demiHauteur), hautVoie (hauteurOnde + voieSousBas), centreVoie (hautVoie + demiVoiePx)
    {}

    // Pixels from the zero line for a linear level: square-root scale, +3 dBFS at the half height.
    float hauteurNiveau (float v) const noexcept { return demiHauteur * std::min (1.0f, std::sqrt (std::max (v, 0.0f) / niveauPlein)); }

    float largeurPlot, hauteurOnde, demiHauteur, centreOnde, hautVoie, centreVoie;
};

const juce::String& texteIndice()
{
    static const juce::String texte (juce::CharPointer_UTF8 ("Joue un son : la forme d'onde d\xc3\xa9"
                                                             "file ici \xe2\x80\x94 en vert ce que Druvina renforce, "
                                                             "en violet ce qu'il creuse."));
    return texte;
}

juce::Font policeBoldMono (float hauteur) { return juce::Font (juce::Font::getDefaultMonospacedFontName(), hauteur, juce::Font::bold); }

// One legend item at the left of the remaining space, which then shrinks from the left.
void legende (juce::Graphics& g, juce::Rectangle<float>& zone, juce::Colour couleur, const juce::String& texte)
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
void lecture (juce::Graphics& g, juce::Rectangle<float>& zone, const juce::Font& police, juce::Colour couleur, const juce::String& texte,
              float marge)
{
    g.setColour (couleur);
    g.setFont (police);
    g.drawText (texte, zone, juce::Justification::centredRight, true);
    zone.removeFromRight (std::min (zone.getWidth(), police.getStringWidthFloat (texte) + marge));
}

// The part of the plot that the columns draw on: the waveform band down to the
// bottom of the gain lane, over the plot's width.
float hautBande (const Geometrie& geo) noexcept { return geo.centreVoie + demiVoiePx - hautOnde; }
juce::Rectangle<int> zoneBande (const Geometrie& geo)
{
    return { (int) plotGauche, (int) hautOnde, std::max (0, (int) geo.largeurPlot), (int) hautBande (geo) };
}

juce::Rectangle<float> ligneHaut (float W) { return { 16.0f, 10.0f, W - 32.0f, 16.0f }; }

// The gain lane's title, written over the band's picture.
juce::Rectangle<float> titreVoie (const Geometrie& geo) { return { 52.0f, geo.hautVoie - 15.0f, 80.0f, 12.0f }; }

// The history's entries at column number k (k ≥ 0), and the largest over the
// 10 ms window ending there.
float lireColonne (const std::array<std::atomic<float>, HistoriqueEcran::nbColonnes>& anneau, int k) noexcept
{
    return anneau[(size_t) (k & HistoriqueEcran::masque)].load (std::memory_order_relaxed);
}

float maxFenetre (const std::array<std::atomic<float>, HistoriqueEcran::nbColonnes>& anneau, int k) noexcept
{
    float v = 0.0f;
    for (int c = k; c > k - fenetreColonnes && c >= 0; --c)
        v = std::max (v, lireColonne (anneau, c));
    return v;
}

// The card, the level lines of the waveform and of the gain lane, and their labels.
void dessinerFond (juce::Graphics& g, float W, float H)
{
    const auto& pal = *bremoni::theme::paletteCourante;
    const Geometrie geo (W, H);

    // Card.
    g.setGradientFill (juce::ColourGradient::vertical (pal.ecranHaut, 0.0f, pal.ecranBas, H));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, coinCarte);
    g.setColour (pal.bordureCarte);
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), coinCarte, 1.0f);

    g.setFont (juce::Font (10.0f));
    const auto ligne = [&] (float y) {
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
        const juce::String libelle =
            niveauDb == 0 ? juce::String ("0 dB") : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + juce::String (-niveauDb);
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
    const auto etiquetteVoie = [&] (const juce::String& texte, float y) {
        g.drawText (texte, juce::Rectangle<float> (4.0f, y, 38.0f, 12.0f), juce::Justification::centredRight, true);
    };
    etiquetteVoie ("+12", geo.hautVoie - 6.0f);
    etiquetteVoie ("0", geo.centreVoie - 6.0f);
    etiquetteVoie (juce::CharPointer_UTF8 ("\xe2\x88\x92"
                                           "12"),
                   geo.hautVoie + 2.0f * demiVoiePx - 6.0f);
}

// The five kinds of rectangles, each as one list.
void dessinerTrace (juce::Graphics& g, const DruvinaEditor::Ecran::Trace& trace)
{
    const auto& pal = *bremoni::theme::paletteCourante;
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
}

// Legend, from the left.
void dessinerLegende (juce::Graphics& g, float W)
{
    const auto& pal = *bremoni::theme::paletteCourante;
    auto zoneLegende = ligneHaut (W);
    legende (g, zoneLegende, pal.son, "le son");
    legende (g, zoneLegende, pal.vert, juce::CharPointer_UTF8 ("renforc\xc3\xa9"));
    legende (g, zoneLegende, pal.violet, juce::CharPointer_UTF8 ("creus\xc3\xa9"));
}
} // namespace

DruvinaEditor::Ecran::Ecran (FaceEditeur& p) : processeur (p)
{
    // The card's picture carries what the editor paints behind its corners, so the
    // editor need not paint under the screen each time new columns arrive.
    setOpaque (true);
}
DruvinaEditor::Ecran::~Ecran() = default;

juce::String DruvinaEditor::Ecran::texteRenforce (float renforceMaxDb)
{
    return renforceMaxDb > seuilGainDb ? bremoni::theme::texteDbSigne (renforceMaxDb) + " dB" : juce::String ("0,0 dB");
}

juce::String DruvinaEditor::Ecran::texteCreuse (float creuseMinDb)
{
    return creuseMinDb < -seuilGainDb ? bremoni::theme::texteDbSigne (creuseMinDb) + " dB" : juce::String ("0,0 dB");
}

DruvinaEditor::Ecran::Trace DruvinaEditor::Ecran::parcourirColonnes (const HistoriqueEcran& historique, float largeur, float hauteur)
{
    Trace trace;
    parcourir (historique, largeur, hauteur, historique.colonnesEcrites.load (std::memory_order_acquire), 0, trace);
    return trace;
}

void DruvinaEditor::Ecran::parcourir (const HistoriqueEcran& historique, float largeur, float hauteur, int N, int jDebut, Trace& trace)
{
    const Geometrie geo (largeur, hauteur);
    const int n = std::max (0, (int) geo.largeurPlot);
    const int recentes = std::min (colonnesRecentes, n);

    // At most one grey rectangle and one bar of each kind per column, two green or two violet.
    const int nbColonnes = std::max (0, n - jDebut);
    for (auto* liste : { &trace.gris, &trace.barresRenforce, &trace.barresCreuse })
        liste->ensureStorageAllocated (nbColonnes);
    for (auto* liste : { &trace.violet, &trace.vert })
        liste->ensureStorageAllocated (2 * nbColonnes);

    for (int j = jDebut; j < n; ++j)
    {
        // The newest column, N − 1, lands on the last pixel.
        const int k = j - n + N;
        if (k < 0)
            continue;

        const float x = plotGauche + (float) j;
        const float entree = maxFenetre (historique.niveauEntree, k);
        const float sortie = maxFenetre (historique.niveauSortie, k);
        const float hautDb = lireColonne (historique.gainHautDb, k);
        const float basDb = lireColonne (historique.gainBasDb, k);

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
}

DruvinaEditor::Ecran::Lectures DruvinaEditor::Ecran::lire (const HistoriqueEcran& historique, int n, int N)
{
    Lectures l;
    // Every drawn column's window: the column numbers from the oldest one's − 3 to N − 1.
    float sortieMax = 0.0f;
    for (int k = std::max (0, N - n - (fenetreColonnes - 1)); k < N; ++k)
    {
        l.entreeMax = std::max (l.entreeMax, lireColonne (historique.niveauEntree, k));
        sortieMax = std::max (sortieMax, lireColonne (historique.niveauSortie, k));
    }
    l.niveauMax = std::max (l.entreeMax, sortieMax);
    for (int k = std::max (0, N - n); k < N; ++k)
        l.gainMaxDb = std::max ({ l.gainMaxDb, lireColonne (historique.gainHautDb, k), -lireColonne (historique.gainBasDb, k) });

    for (int j = n - std::min (colonnesRecentes, n); j < n; ++j)
    {
        const int k = j - n + N;
        if (k >= 0 && maxFenetre (historique.niveauEntree, k) > seuilSon)
        {
            l.renforceMaxDb = std::max (l.renforceMaxDb, lireColonne (historique.gainHautDb, k));
            l.creuseMinDb = std::min (l.creuseMinDb, lireColonne (historique.gainBasDb, k));
        }
    }
    return l;
}

int DruvinaEditor::Ecran::colonnesAPeindre() const
{
    return colonnesVues >= 0 ? colonnesVues : processeur.historique().colonnesEcrites.load (std::memory_order_acquire);
}

void DruvinaEditor::Ecran::montrer (int N)
{
    auto zones = zonesARepeindre (N);
    montrerParLeServeur (N, zones);
    for (const auto& zone : zones)
        repaint (zone);
}

void DruvinaEditor::Ecran::montrerParLeServeur (int N, juce::RectangleList<int>& zones)
{
    // Only once paint has made the pictures for this size and palette, and only
    // rows of the band with nothing written over them: not while the hint shows.
    const Geometrie geo ((float) getWidth(), (float) getHeight());
    const auto bande = zoneBande (geo);
    if (echelleImages < 1 || tailleImages != getLocalBounds() || paletteImages != bremoni::theme::paletteCourante
        || lecturesVues.entreeMax < seuilSon)
        return;
    juce::RectangleList<int> lignes;
    const auto titre = titreVoie (geo).getSmallestIntegerContainer();
    for (const auto& zone : zones)
    {
        // Rows beyond the band (the margins of the gain lane's zone) stay with the repaint.
        const auto dedans = zone.getIntersection (bande);
        if (! dedans.isEmpty() && ! dedans.intersects (titre))
            lignes.addWithoutMerging (dedans);
    }
    if (lignes.isEmpty())
        return;

    mettreAJourColonnes (N);
    if (bandeServeur.montrer (*this, colonnes, bande, echelleImages, N, lignes))
    {
        zones.subtract (lignes);
        ++framesParServeur;
    }
}

juce::RectangleList<int> DruvinaEditor::Ecran::zonesARepeindre (int N)
{
    juce::RectangleList<int> zones;
    const Geometrie geo ((float) getWidth(), (float) getHeight());
    const int n = std::max (0, (int) geo.largeurPlot);
    const auto nouvelles = lire (processeur.historique(), n, N);
    const auto avant = lecturesVues;
    const bool premiere = colonnesVues < 0;
    colonnesVues = N;
    lecturesVues = nouvelles;

    // The hint's box may reach beyond the plot on a narrow screen: it comes and goes with the whole card.
    if (premiere || (avant.entreeMax < seuilSon) != (nouvelles.entreeMax < seuilSon) || n <= 0)
    {
        zones.add (getLocalBounds());
        return zones;
    }

    // The readouts' line, only when a text or its colour changes.
    const auto lignes = [] (const Lectures& l) {
        return std::make_tuple (texteRenforce (l.renforceMaxDb), texteCreuse (l.creuseMinDb), l.renforceMaxDb > seuilGainDb,
                                l.creuseMinDb < -seuilGainDb);
    };
    if ((avant.renforceMaxDb != nouvelles.renforceMaxDb || avant.creuseMinDb != nouvelles.creuseMinDb)
        && lignes (avant) != lignes (nouvelles))
        zones.add (ligneHaut ((float) getWidth()).getSmallestIntegerContainer().expanded (1));

    // The columns scroll: the waveform's band as far as either frame reaches from
    // the zero line (beyond, both frames show the card and its lines), with the
    // hint's box while it shows, and the gain lane as far as either frame's bars reach.
    // Frames whose columns are all silent draw no column at all: the same picture.
    constexpr float marge = 2.0f; // antialiased edges of the rectangles and of the lines
    if (avant.niveauMax <= 0.0f && nouvelles.niveauMax <= 0.0f)
    {
        zones.clipTo (getLocalBounds());
        return zones;
    }
    const float portee = std::max ({ geo.hauteurNiveau (avant.niveauMax), geo.hauteurNiveau (nouvelles.niveauMax),
                                     nouvelles.entreeMax < seuilSon ? 15.0f : 0.0f })
        + marge;
    const float haut = std::max (hautOnde, std::floor (geo.centreOnde - portee));
    const float bas = std::min (hautOnde + geo.hauteurOnde + 1.0f, std::ceil (geo.centreOnde + portee) + 1.0f);
    zones.add (juce::Rectangle<float> (plotGauche, haut, (float) n, bas - haut).getSmallestIntegerContainer());
    if (avant.entreeMax > seuilSon || nouvelles.entreeMax > seuilSon) // gain bars only where there is sound
    {
        const float barre = std::min (gainPleinDb, std::max (avant.gainMaxDb, nouvelles.gainMaxDb)) / gainPleinDb * demiVoiePx + marge;
        zones.add (
            juce::Rectangle<float> (plotGauche, geo.centreVoie - barre, (float) n, 2.0f * barre + 1.0f).getSmallestIntegerContainer());
    }
    zones.clipTo (getLocalBounds());
    return zones;
}

void DruvinaEditor::Ecran::paint (juce::Graphics& g)
{
    // The pictures line up with the device pixels only at a whole scale.
    const float echelle = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int e = juce::roundToInt (echelle);
    const Geometrie geo ((float) getWidth(), (float) getHeight());
    if (e < 1 || std::abs (echelle - (float) e) > 1.0e-3f || (int) geo.largeurPlot <= 0 || hautBande (geo) <= 0.0f)
    {
        peindreDirectement (g);
        return;
    }

    if (e != echelleImages || getLocalBounds() != tailleImages || paletteImages != bremoni::theme::paletteCourante)
        preparerImages (e);

    const int N = colonnesAPeindre();
    mettreAJourColonnes (N);

    const auto inverse = juce::AffineTransform::scale (1.0f / (float) e);
    const auto bande = zoneBande (geo);
    {
        juce::Graphics::ScopedSaveState etat (g);
        g.excludeClipRegion (bande);
        g.drawImageTransformed (fond, inverse);
    }
    g.drawImageTransformed (colonnes, inverse.translated ((float) bande.getX(), (float) bande.getY()));

    peindreTextes (g, N == colonnesVues ? lecturesVues : lire (processeur.historique(), (int) geo.largeurPlot, N));
}

void DruvinaEditor::Ecran::preparerImages (int e)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto bande = zoneBande (Geometrie (W, H));

    fond = juce::Image (juce::Image::ARGB, getWidth() * e, getHeight() * e, true);
    {
        juce::Graphics gf (fond);
        gf.addTransform (juce::AffineTransform::scale ((float) e));
        peindreDerriere (gf);
        dessinerFond (gf, W, H);
        dessinerLegende (gf, W);
    }
    colonnes = juce::Image (juce::Image::RGB, bande.getWidth() * e, bande.getHeight() * e, false);
    echelleImages = e;
    tailleImages = getLocalBounds();
    paletteImages = bremoni::theme::paletteCourante;
    colonnesDessinees = -1;
    bandeServeur.oublier();
}

void DruvinaEditor::Ecran::mettreAJourColonnes (int N)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto bande = zoneBande (Geometrie (W, H));
    const int n = bande.getWidth(), e = echelleImages;

    // Columns never change once written (the ring holds more than the plot shows):
    // the picture moves left by the new columns and only those are drawn.
    int jDebut = 0;
    const int nouvelles = N - colonnesDessinees;
    if (colonnesDessinees >= 0 && nouvelles >= 0 && nouvelles < n)
    {
        if (nouvelles == 0)
            return;
        colonnes.moveImageSection (0, 0, nouvelles * e, 0, (n - nouvelles) * e, colonnes.getHeight());
        jDebut = n - nouvelles;
    }

    juce::Graphics gc (colonnes);
    gc.reduceClipRegion (jDebut * e, 0, (n - jDebut) * e, colonnes.getHeight());
    gc.drawImageAt (fond, -bande.getX() * e, -bande.getY() * e); // opaque there: a copy
    gc.addTransform (juce::AffineTransform::translation ((float) -bande.getX(), (float) -bande.getY()).scaled ((float) e));
    Trace trace;
    parcourir (processeur.historique(), W, H, N, jDebut, trace);
    dessinerTrace (gc, trace);
    colonnesDessinees = N;
}

void DruvinaEditor::Ecran::peindreDerriere (juce::Graphics& g)
{
    if (auto* parent = getParentComponent())
    {
        juce::Graphics::ScopedSaveState etat (g);
        g.addTransform (juce::AffineTransform::translation ((float) -getX(), (float) -getY()));
        g.reduceClipRegion (getBounds());
        parent->paint (g);
    }
}

void DruvinaEditor::Ecran::peindreDirectement (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    peindreDerriere (g); // opaque: the corners too
    dessinerFond (g, W, H);
    Trace trace;
    parcourir (processeur.historique(), W, H, colonnesAPeindre(), 0, trace);
    dessinerTrace (g, trace);
    dessinerLegende (g, W);
    peindreTextes (g, { trace.renforceMaxDb, trace.creuseMinDb, trace.entreeMax, 0.0f, 0.0f });
}

void DruvinaEditor::Ecran::peindreTextes (juce::Graphics& g, const Lectures& lectures)
{
    const auto& pal = *bremoni::theme::paletteCourante;
    const float W = (float) getWidth();
    const Geometrie geo (W, (float) getHeight());

    // Readouts, from the right: cut value, "creusé", boost value, "renforcé".
    auto zoneLectures = ligneHaut (W);
    const juce::Font policeValeur = policeBoldMono (12.0f);
    const juce::Font policeNom (11.0f);
    const bool creuse = lectures.creuseMinDb < -seuilGainDb;
    const bool renforce = lectures.renforceMaxDb > seuilGainDb;
    lecture (g, zoneLectures, policeValeur, creuse ? pal.texteViolet : pal.texteDiscret, texteCreuse (lectures.creuseMinDb), 10.0f);
    lecture (g, zoneLectures, policeNom, pal.texteDiscret, juce::CharPointer_UTF8 ("creus\xc3\xa9 "), 16.0f);
    lecture (g, zoneLectures, policeValeur, renforce ? pal.texteVert : pal.texteDiscret, texteRenforce (lectures.renforceMaxDb), 10.0f);
    lecture (g, zoneLectures, policeNom, pal.texteDiscret, juce::CharPointer_UTF8 ("renforc\xc3\xa9 "), 0.0f);

    // Lane title.
    g.setColour (pal.texteVoie);
    g.setFont (bremoni::theme::policeTitre (9.0f));
    g.drawText ("GAIN", titreVoie (geo), juce::Justification::centredLeft, true);

    // Hint while nothing has been heard in the drawn columns.
    if (lectures.entreeMax < seuilSon)
    {
        const juce::Font police (13.0f);
        const float bw = police.getStringWidthFloat (texteIndice()) + 36.0f;
        const juce::Rectangle<float> boite (plotGauche + geo.largeurPlot / 2.0f - bw / 2.0f, geo.centreOnde - 15.0f, bw, 30.0f);
        g.setColour (pal.ecranHaut);
        g.fillRoundedRectangle (boite, 15.0f);
        g.setColour (pal.bordureControle);
        g.drawRoundedRectangle (boite.getX() + 0.5f, boite.getY() + 0.5f, std::max (bw - 1.0f, 0.0f), 29.0f, 15.0f, 1.0f);
        g.setColour (pal.texteSecondaire);
        g.setFont (police);
        g.drawText (texteIndice(), boite, juce::Justification::centred, true);
    }
}
