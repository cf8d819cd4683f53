// The listening aids through the processor, as the editor drives them: the
// difference, the comparison at the processed sound's loudness, and A / B.

#include "parametres/Parametres.h"
#include "plugin/DruvinaProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace
{
namespace ids = bremoni::parametres;
constexpr int frequence = 48000;
constexpr int taille = 512;
constexpr int latence = 72; // at 48 kHz

juce::AudioBuffer<float> lireFixture (const char* nom)
{
    juce::AudioBuffer<float> son;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> lecteur (
        wav.createReaderFor (juce::File (DRUVINA_FIXTURES).getChildFile (juce::String (nom) + ".wav").createInputStream().release(), true));
    if (lecteur != nullptr)
    {
        son.setSize ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
        lecteur->read (&son, 0, son.getNumSamples(), 0, true, true);
    }
    return son;
}

// The sound played fois times in a row.
juce::AudioBuffer<float> enBoucle (const juce::AudioBuffer<float>& son, int fois)
{
    juce::AudioBuffer<float> b (son.getNumChannels(), son.getNumSamples() * fois);
    for (int f = 0; f < fois; ++f)
        for (int c = 0; c < son.getNumChannels(); ++c)
            b.copyFrom (c, f * son.getNumSamples(), son, c, 0, son.getNumSamples());
    return b;
}

// The input delayed by the latency, as the output lines up with it.
juce::AudioBuffer<float> retarder (const juce::AudioBuffer<float>& son)
{
    juce::AudioBuffer<float> b (son.getNumChannels(), son.getNumSamples());
    b.clear();
    for (int c = 0; c < son.getNumChannels(); ++c)
        b.copyFrom (c, latence, son, c, 0, son.getNumSamples() - latence);
    return b;
}

void regler (DruvinaProcessor& p, const char* id, float valeur)
{
    auto* parametre = p.parametres().getParameter (id);
    parametre->setValueNotifyingHost (parametre->convertTo0to1 (valeur));
}

std::unique_ptr<DruvinaProcessor> prepare (const std::map<const char*, float>& valeurs = {})
{
    auto p = std::make_unique<DruvinaProcessor>();
    p->setPlayConfigDetails (2, 2, frequence, taille);
    p->prepareToPlay (frequence, taille);
    for (const auto& [id, v] : valeurs)
        regler (*p, id, v);
    return p;
}

// Plays the sound through processBlock in blocks of taille; avantBloc (block
// number) runs before each block, as the editor would between two blocks.
juce::AudioBuffer<float> jouer (DruvinaProcessor& p, const juce::AudioBuffer<float>& son, const std::function<void (int)>& avantBloc = {})
{
    juce::AudioBuffer<float> sortie (son);
    juce::MidiBuffer midi;
    for (int debut = 0, bloc = 0; debut < sortie.getNumSamples(); debut += taille, ++bloc)
    {
        if (avantBloc)
            avantBloc (bloc);
        const int n = std::min (taille, sortie.getNumSamples() - debut);
        juce::AudioBuffer<float> vue (sortie.getArrayOfWritePointers(), sortie.getNumChannels(), debut, n);
        p.processBlock (vue, midi);
    }
    return sortie;
}

// The largest sample-to-sample jump of either channel within [debut, fin).
float plusGrandSaut (const juce::AudioBuffer<float>& b, int debut, int fin)
{
    float saut = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = std::max (1, debut); i < std::min (fin, b.getNumSamples()); ++i)
            saut = std::max (saut, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
    return saut;
}

// Mean square of both channels over [debut, fin).
double carreMoyen (const juce::AudioBuffer<float>& b, int debut, int fin)
{
    double somme = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = debut; i < fin; ++i)
            somme += (double) b.getSample (c, i) * b.getSample (c, i);
    return somme / ((double) b.getNumChannels() * (fin - debut));
}
} // namespace

// Neutral settings: the output is the input delayed, so the difference is
// digital silence once the aid has faded in (within the first block). Keeping
// the loudness measured (the editor open) changes no output bit.
TEST (Ecoute, LaDifferenceANeutreEstUnSilenceExact)
{
    const auto batterie = lireFixture ("batterie");
    ASSERT_EQ (batterie.getNumChannels(), 2);

    auto p = prepare();
    p->ecouterDifference (true);
    const auto difference = jouer (*p, batterie);
    int nonNuls = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = taille; i < difference.getNumSamples(); ++i)
            nonNuls += difference.getSample (c, i) != 0.0f;
    EXPECT_EQ (nonNuls, 0);
    EXPECT_GT (plusGrandSaut (difference, 0, taille), 0.0f) << "the first block fades in";

    auto normal = prepare ({ { ids::attaque, 60.0f }, { ids::sustain, -30.0f } });
    auto mesure = prepare ({ { ids::attaque, 60.0f }, { ids::sustain, -30.0f } });
    mesure->mesurerComparaison (true);
    const auto a = jouer (*normal, batterie), b = jouer (*mesure, batterie);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()), 0);
}

// At Attack +100 the difference is the hits' fronts alone: added to the
// delayed input it gives the normal output back, to float rounding.
TEST (Ecoute, LaDifferencePlusLeSonSecDonneLaSortie)
{
    const auto batterie = lireFixture ("batterie");
    const std::map<const char*, float> reglages { { ids::attaque, 100.0f } };
    auto normal = prepare (reglages), avecDifference = prepare (reglages);
    avecDifference->ecouterDifference (true);
    const auto y = jouer (*normal, batterie);
    const auto d = jouer (*avecDifference, batterie);
    const auto x = retarder (batterie);

    double ecartMax = 0.0, energieDifference = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = taille; i < y.getNumSamples(); ++i)
        {
            const float somme = d.getSample (c, i) + x.getSample (c, i);
            const double tolerance = 2.0 * FLT_EPSILON * std::max (std::abs (y.getSample (c, i)), std::abs (x.getSample (c, i)));
            ecartMax = std::max (ecartMax, std::abs ((double) somme - y.getSample (c, i)) - tolerance);
            energieDifference += (double) d.getSample (c, i) * d.getSample (c, i);
        }
    EXPECT_LE (ecartMax, 0.0);
    EXPECT_GT (energieDifference, 1.0) << "Attack +100 adds something to hear";
}

// Switching the difference on and off, or the comparison, glides: around the
// switch no jump beyond the sound's own. A sine at Output +6 dB, whose
// difference is the sine itself, would jump by its amplitude without the fade.
TEST (Ecoute, PasDeMarcheALaBascule)
{
    constexpr int n = 40 * taille, periode = 480; // 100 Hz
    juce::AudioBuffer<float> sinus (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            sinus.setSample (c, i, 0.5f * (float) std::sin (2.0 * M_PI * (i % periode) / periode + 0.3));

    constexpr int blocMarche = 10, blocArret = 25;
    auto p = prepare ({ { ids::sortie, 6.0f } });
    const auto sortie = jouer (*p, sinus, [&] (int bloc) {
        if (bloc == blocMarche || bloc == blocArret)
            p->ecouterDifference (bloc == blocMarche);
    });
    const float propre = plusGrandSaut (sortie, 2 * taille, blocMarche * taille - 10);
    for (int bloc : { blocMarche, blocArret })
        EXPECT_LE (plusGrandSaut (sortie, bloc * taille - 64, bloc * taille + 600), 1.25f * propre) << "block " << bloc;

    // The comparison, on and off over a drum loop at Attack +100.
    const auto batterie = lireFixture ("batterie");
    auto q = prepare ({ { ids::attaque, 100.0f }, { ids::sortie, -9.0f } });
    q->mesurerComparaison (true);
    const auto normal = jouer (*prepare ({ { ids::attaque, 100.0f }, { ids::sortie, -9.0f } }), batterie);
    const int blocs[] = { 200, 260 };
    const auto compare = jouer (*q, batterie, [&] (int bloc) {
        if (bloc == blocs[0] || bloc == blocs[1])
            q->ecouterComparaison (bloc == blocs[0]);
    });
    const float saut = plusGrandSaut (normal, 0, normal.getNumSamples());
    for (int bloc : blocs)
        EXPECT_LE (plusGrandSaut (compare, bloc * taille - 64, bloc * taille + 600), saut) << "block " << bloc;
}

// The comparison plays the dry sound at the processed sound's loudness over
// the last 3 s: its gain is within 0.5 dB of the ratio measured offline on
// the normal output, the output is the delayed input times that gain, and the
// gain stops at +12 dB.
TEST (Ecoute, LaComparaisonEstAuVolumeDuSonTraite)
{
    const auto son = enBoucle (lireFixture ("batterie"), 2);
    const int n = son.getNumSamples();
    const auto x = retarder (son);

    struct Cas
    {
        float attaque, sortie;
    };
    for (const Cas cas : { Cas { 100.0f, 0.0f }, Cas { -60.0f, 3.5f }, Cas { 40.0f, -10.0f } })
    {
        const std::map<const char*, float> reglages { { ids::attaque, cas.attaque }, { ids::sortie, cas.sortie } };
        const auto y = jouer (*prepare (reglages), son);
        auto p = prepare (reglages);
        p->mesurerComparaison (true);
        // Measured from the start, heard for the last half second.
        const int debutEcoute = (n - frequence / 2) / taille;
        const auto sortie = jouer (*p, son, [&] (int bloc) {
            if (bloc == debutEcoute)
                p->ecouterComparaison (true);
        });

        const double horsLigneDb = 10.0 * std::log10 (carreMoyen (y, n - 3 * frequence, n) / carreMoyen (x, n - 3 * frequence, n));
        const double appliqueDb = p->gainComparaisonDb();
        EXPECT_NEAR (appliqueDb, horsLigneDb, 0.5) << "Attack " << cas.attaque << ", Output " << cas.sortie;
        EXPECT_GT (std::abs (horsLigneDb), 1.0) << "a case where the loudness differs";

        const double entendueDb = 10.0 * std::log10 (carreMoyen (sortie, n - frequence / 4, n) / carreMoyen (x, n - frequence / 4, n));
        EXPECT_NEAR (entendueDb, appliqueDb, 0.25);
    }

    auto fort = prepare ({ { ids::attaque, 100.0f }, { ids::sortie, 18.0f } });
    fort->ecouterComparaison (true);
    jouer (*fort, son);
    EXPECT_FLOAT_EQ (fort->gainComparaisonDb(), 12.0f);
}

// A / B: switching twice gives back the same seven values and the same output
// bits; the host sees one gesture per parameter that changes, none for the
// others; "A → B" copies the live set; preparing again forgets B.
TEST (Ecoute, ABDeuxFoisRendLesMemesValeursEtLesMemesBits)
{
    struct Gestes : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++debuts[i]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++fins[i]; }
        std::map<int, int> debuts, fins;
    };
    const auto batterie = lireFixture ("batterie");
    auto p = prepare ({ { ids::attaque, 60.0f }, { ids::sustain, -25.0f }, { ids::focus, 1.0f }, { ids::sortie, -2.3f } });
    const auto& jeu = p->jeuParametres();
    const auto lire = [&] {
        std::array<float, ids::nbParametres> v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = jeu.tous()[i].valeur();
        return v;
    };
    const auto a = lire();
    const auto sortieA = jouer (*p, batterie);

    Gestes gestes;
    p->addListener (&gestes);
    EXPECT_FALSE (p->reglagesBEnService());
    p->basculerReglagesAB(); // B starts as a copy of A
    EXPECT_TRUE (p->reglagesBEnService());
    EXPECT_EQ (lire(), a);
    EXPECT_TRUE (gestes.debuts.empty());

    regler (*p, ids::attaque, -40.0f);
    regler (*p, ids::clip, 1.0f);
    regler (*p, ids::mix, 70.0f);
    const auto b = lire();
    p->basculerReglagesAB();
    EXPECT_FALSE (p->reglagesBEnService());
    EXPECT_EQ (lire(), a);
    const std::map<int, int> une { { (int) ids::Cle::attaque, 1 }, { (int) ids::Cle::mix, 1 }, { (int) ids::Cle::clip, 1 } };
    EXPECT_EQ (gestes.debuts, une);
    EXPECT_EQ (gestes.fins, une);

    p->basculerReglagesAB();
    EXPECT_EQ (lire(), b);
    p->basculerReglagesAB();
    EXPECT_EQ (lire(), a);
    p->removeListener (&gestes);

    p->prepareToPlay (frequence, taille);
    const auto sortieRevenue = jouer (*p, batterie);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (sortieA.getReadPointer (c), sortieRevenue.getReadPointer (c),
                                sizeof (float) * (size_t) batterie.getNumSamples()),
                   0);

    // "A → B": the live set becomes the other's, and switching then changes nothing.
    p->basculerReglagesAB();
    regler (*p, ids::vitesse, 80.0f);
    p->copierReglagesAB();
    const auto live = lire();
    p->basculerReglagesAB();
    EXPECT_EQ (lire(), live);

    // Preparing again forgets B and puts A back as the live set's name.
    EXPECT_FALSE (p->reglagesBEnService());
    p->basculerReglagesAB();
    EXPECT_TRUE (p->reglagesBEnService());
    p->prepareToPlay (frequence, taille);
    EXPECT_FALSE (p->reglagesBEnService());
}

// The aids are no settings: not parameters, not in the saved state; preparing
// again turns them off.
TEST (Ecoute, LesAidesNeSontPasDesReglages)
{
    auto p = prepare ({ { ids::attaque, 30.0f } });
    juce::MemoryBlock avant;
    p->getStateInformation (avant);
    p->ecouterDifference (true);
    p->ecouterComparaison (true);
    p->basculerReglagesAB();
    juce::MemoryBlock pendant;
    p->getStateInformation (pendant);
    EXPECT_EQ (avant, pendant);
    EXPECT_EQ (p->getParameters().size(), (int) ids::nbParametres);

    p->prepareToPlay (frequence, taille);
    EXPECT_FALSE (p->differenceEcoutee());
    EXPECT_FALSE (p->comparaisonEcoutee());
    EXPECT_EQ (p->gainComparaisonDb(), 0.0f);
}
