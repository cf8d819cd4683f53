// Painting cost of the waveform screen and of the whole editor, against the
// 33 ms period of the editor's timer. Repere is a plain copy of a window-sized
// image in the same process: read the others as ratios to it when the machine drifts.
#include "editor/Ecran.h"
#include "plugin/DruvinaProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// The processor and the editor need JUCE's message side; the benchmark's thread is its message thread.
void demarrerJuce() { static const juce::ScopedJuceInitialiser_GUI juce; }

// A hit every 100 columns (0.25 s): boosted attack, cut tail.
void remplirCoups (HistoriqueEcran& historique, int nbColonnes)
{
    for (int k = 0; k < nbColonnes; ++k)
    {
        const float t = (float) (k % 100);
        const float entree = 0.8f * std::exp (-t / 30.0f);
        const auto gainDb = [] (float u) { return 7.0f * std::exp (-u / 5.0f) - 6.0f * (1.0f - std::exp (-u / 10.0f)); };
        const float g0 = gainDb (t), g1 = gainDb (t + 1.0f);
        historique.ecrireColonne (k, entree, entree * std::pow (10.0f, std::max (g0, g1) / 20.0f), std::max (g0, g1), std::min (g0, g1));
    }
    historique.colonnesEcrites = nbColonnes;
}

// zone: the part that a repaint asks for, as the window's clip; empty for the whole component.
// echelle: device pixels per pixel, as on a high-density screen. avantChaque: what
// happens between two frames.
// format: RGB like the backing image of an X11 window without transparency.
void peindre (benchmark::State& etat, juce::Component& c, juce::Rectangle<int> zone = {}, int echelle = 1,
              const std::function<void()>& avantChaque = {}, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    juce::Image image (format, c.getWidth() * echelle, c.getHeight() * echelle, true);
    {
        // The first frame after opening builds what later ones reuse: not timed.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) echelle));
        c.paintEntireComponent (g, false);
    }
    for (auto _ : etat)
    {
        if (avantChaque)
            avantChaque();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) echelle));
        if (! zone.isEmpty())
            g.reduceClipRegion (zone);
        c.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
    etat.counters["part_33ms"] = benchmark::Counter (33.0e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

static void Repere (benchmark::State& etat)
{
    juce::Image source (juce::Image::RGB, 980, 624, true);
    juce::Image image (juce::Image::ARGB, 980, 624, true);
    for (auto _ : etat)
    {
        juce::Graphics g (image);
        g.drawImageAt (source, 0, 0);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
}
BENCHMARK (Repere)->Unit (benchmark::kMicrosecond);

static void EcranParcoursColonnes (benchmark::State& etat)
{
    demarrerJuce();
    auto processeur = std::make_unique<DruvinaProcessor>();
    remplirCoups (processeur->historique(), 5000);
    for (auto _ : etat)
        benchmark::DoNotOptimize (DruvinaEditor::Ecran::parcourirColonnes (processeur->historique(), 948.0f, 236.0f));
}
BENCHMARK (EcranParcoursColonnes)->Unit (benchmark::kMicrosecond);

static void EcranPeint (benchmark::State& etat)
{
    demarrerJuce();
    bremoni::theme::paletteCourante = &bremoni::theme::paletteClaire;
    auto processeur = std::make_unique<DruvinaProcessor>();
    if (etat.range (0) != 0)
        remplirCoups (processeur->historique(), 5000);
    DruvinaEditor::Ecran ecran (*processeur);
    ecran.setSize (948, 236);
    peindre (etat, ecran);
}
BENCHMARK (EcranPeint)->Arg (0)->Arg (1)->ArgName ("son")->Unit (benchmark::kMicrosecond);

static void EditeurPeint (benchmark::State& etat)
{
    demarrerJuce();
    auto processeur = std::make_unique<DruvinaProcessor>();
    remplirCoups (processeur->historique(), 5000);
    std::unique_ptr<juce::AudioProcessorEditor> editeur (processeur->createEditor());
    peindre (etat, *editeur);
}
BENCHMARK (EditeurPeint)->Unit (benchmark::kMicrosecond);

// What one timer tick costs when new columns arrived: the editor repaints the screen's area only.
static void EditeurZoneEcran (benchmark::State& etat)
{
    demarrerJuce();
    auto processeur = std::make_unique<DruvinaProcessor>();
    remplirCoups (processeur->historique(), 5000);
    std::unique_ptr<juce::AudioProcessorEditor> editeur (processeur->createEditor());
    peindre (etat, *editeur, { 16, 56, 948, 236 });
}
BENCHMARK (EditeurZoneEcran)->Unit (benchmark::kMicrosecond);

// A frame while the host plays: 13 new columns (33 ms at 2.5 ms a column) since
// the last one, then the editor repaints what the timer asks of the screen (its
// zonesARepeindre); at scale 1 and 2, into an ARGB image and into an RGB one like
// an X11 window's.
static void EcranDefile (benchmark::State& etat)
{
    demarrerJuce();
    auto processeur = std::make_unique<DruvinaProcessor>();
    remplirCoups (processeur->historique(), 5000);
    std::unique_ptr<juce::AudioProcessorEditor> editeur (processeur->createEditor());
    auto* ecran = dynamic_cast<DruvinaEditor::Ecran*> (editeur->findChildWithID ("ecran"));
    auto& h = processeur->historique();
    const int echelle = (int) etat.range (0);
    juce::Image image (etat.range (1) != 0 ? juce::Image::RGB : juce::Image::ARGB, editeur->getWidth() * echelle,
                       editeur->getHeight() * echelle, true);
    const auto peindreZones = [&] (const juce::RectangleList<int>& zones) {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) echelle));
        g.reduceClipRegion (zones);
        editeur->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    };
    peindreZones (editeur->getLocalBounds()); // the first frame builds what later ones reuse: not timed
    for (auto _ : etat)
    {
        const int debut = h.colonnesEcrites.load();
        for (int k = debut; k < debut + 13; ++k)
        {
            const auto i = (size_t) (k & HistoriqueEcran::masque), source = (size_t) ((k - 100) & HistoriqueEcran::masque);
            h.niveauEntree[i] = h.niveauEntree[source].load();
            h.niveauSortie[i] = h.niveauSortie[source].load();
            h.gainHautDb[i] = h.gainHautDb[source].load();
            h.gainBasDb[i] = h.gainBasDb[source].load();
        }
        h.colonnesEcrites = debut + 13;
        auto zones = ecran->zonesARepeindre (debut + 13);
        zones.offsetAll (ecran->getPosition());
        peindreZones (zones);
    }
    etat.counters["part_33ms"] = benchmark::Counter (33.0e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (EcranDefile)->ArgsProduct ({ { 1, 2 }, { 0, 1 } })->ArgNames ({ "echelle", "rgb" })->Unit (benchmark::kMicrosecond);
