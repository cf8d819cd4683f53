#include "autoreglage/Auto.h"
#include "autoreglage/Proposition.h"
#include "parametres/ArbreAutonome.h"
#include "plugin/DruvinaProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace bremoni::autoreglage;

namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The smallest processor that owns the plug-in's parameter tree.
constexpr double fs = 48000.0;
const juce::String rienEntendu =
    utf8 ("Auto : je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis clique sur Auto.");

struct AutoEssai : ::testing::Test
{
    ArbreAutonome processeur;
    std::unique_ptr<Auto> autoReglage = std::make_unique<Auto>();
    double maintenantMs = 1000.0;
    juce::AudioBuffer<float> recu; // what the analysis was given
    double frequenceRecue = 0.0;
    Resultat reponse;

    void SetUp() override
    {
        autoReglage->horlogeMs = [this] { return maintenantMs; };
        using bremoni::parametres::Cle;
        reponse.reglages = { { Cle::attaque, 30.0f }, { Cle::sustain, -15.0f }, { Cle::vitesse, 60.0f }, { Cle::focus, 1.0f },
                             { Cle::sortie, 0.0f },   { Cle::mix, 100.0f },     { Cle::clip, 1.0f } };
        reponse.resume = "fini";
        autoReglage->analyse = [this] (const juce::AudioBuffer<float>& audio, double f) {
            recu.makeCopyOf (audio);
            frequenceRecue = f;
            return reponse;
        };
    }

    // A mono sine in blocks of the given size, as the audio thread would pass them.
    void jouer (int nbEchantillons, float amplitude, int taille = 512)
    {
        juce::AudioBuffer<float> bloc (1, taille);
        for (int fait = 0; fait < nbEchantillons; fait += taille)
        {
            const int n = std::min (taille, nbEchantillons - fait);
            bloc.setSize (1, n, false, false, true);
            for (int i = 0; i < n; ++i)
                bloc.setSample (0, i, amplitude * (float) std::sin (0.05 * (fait + i)));
            autoReglage->capturer (bloc);
        }
    }

    // Ticks the timer until the worker's result has been taken, with a deadline.
    void attendreLaFinDuCalcul()
    {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (autoReglage->etat() == Auto::Calcul && std::chrono::steady_clock::now() < limite)
        {
            autoReglage->timerCallback();
            std::this_thread::yield();
        }
        ASSERT_NE (autoReglage->etat(), Auto::Calcul);
    }

    float valeur (const char* id)
    {
        auto* p = processeur.arbre.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void regler (const char* id, float v)
    {
        auto* p = processeur.arbre.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    void cliquer() { autoReglage->basculer (processeur.arbre); }
};
} // namespace

TEST_F (AutoEssai, PasEncorePret)
{
    const auto attendu = utf8 ("Auto : le plugin n'est pas encore prêt : relance la lecture.");
    cliquer();
    EXPECT_EQ (autoReglage->etat(), Auto::Echec);
    EXPECT_EQ (autoReglage->lireMessage(), attendu);
    EXPECT_EQ (autoReglage->texteBouton(), "AUTO");

    autoReglage->preparerCapture (fs, 2);
    autoReglage->analyse = nullptr;
    cliquer();
    EXPECT_EQ (autoReglage->etat(), Auto::Echec);
    EXPECT_EQ (autoReglage->lireMessage(), attendu);
}

// A rate no capture can be sized for (past 357,913,941 Hz the length once overflowed
// an int and the resize threw) leaves no capture, as a rate that is not a number does.
TEST_F (AutoEssai, FrequenceSansCapturePossible)
{
    for (double f :
         { 4.0e8, 1.0e6 + 1.0, 1.0e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 0.0, -fs })
    {
        autoReglage->preparerCapture (fs, 2);
        autoReglage->preparerCapture (f, 2);
        EXPECT_EQ (autoReglage->avancement(), 0.0f) << f;
        cliquer();
        EXPECT_EQ (autoReglage->etat(), Auto::Echec) << f;
        EXPECT_EQ (autoReglage->lireMessage(), utf8 ("Auto : le plugin n'est pas encore prêt : relance la lecture.")) << f;
    }
    autoReglage->preparerCapture (1.0e6, 1);
    cliquer();
    EXPECT_EQ (autoReglage->etat(), Auto::Ecoute);
}

TEST_F (AutoEssai, TransportArreteEchoueApres25s)
{
    autoReglage->preparerCapture (fs, 2);
    cliquer();
    EXPECT_EQ (autoReglage->etat(), Auto::Ecoute);
    EXPECT_TRUE (autoReglage->isTimerRunning());
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("LANCE LA LECTURE…"));

    maintenantMs += 24999.0;
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->etat(), Auto::Ecoute);

    maintenantMs += 1.0;
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->etat(), Auto::Echec);
    EXPECT_EQ (autoReglage->lireMessage(), rienEntendu);
    EXPECT_FALSE (autoReglage->isTimerRunning());
    EXPECT_EQ (recu.getNumSamples(), 0);
}

TEST_F (AutoEssai, TroisSecondesDeSonEntreDesSilences)
{
    autoReglage->preparerCapture (fs, 2);
    cliquer();

    jouer (48000, 0.0009f); // under 0.001: not sound
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("LANCE LA LECTURE…"));
    EXPECT_EQ (autoReglage->avancement(), 0.0f);

    jouer (57600, 0.5f, 480);
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("ÉCOUTE… 5 s"));
    jouer (48000, 0.0f);
    jouer (144000 - 57600, 0.5f, 480);
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("ÉCOUTE… 3 s"));

    maintenantMs += 10000.0;
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->etat(), Auto::Ecoute);

    maintenantMs += 15000.0;
    autoReglage->timerCallback();
    attendreLaFinDuCalcul();
    EXPECT_EQ (autoReglage->etat(), Auto::Fait);
    EXPECT_EQ (frequenceRecue, fs);

    // The 3 s of sound, the mono blocks in both channels of the stereo capture.
    ASSERT_EQ (recu.getNumChannels(), 2);
    ASSERT_EQ (recu.getNumSamples(), 144000);
    juce::AudioBuffer<float> attendu (1, 144000);
    for (int i = 0; i < 144000; ++i)
        attendu.setSample (0, i, 0.5f * (float) std::sin (0.05 * (i < 57600 ? i : i - 57600)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 144000; i += 997)
            ASSERT_EQ (recu.getSample (c, i), attendu.getSample (0, i)) << c << " " << i;
}

TEST_F (AutoEssai, UnPeuMoinsDeDeuxSecondesNeSuffitPas)
{
    autoReglage->preparerCapture (fs, 1);
    cliquer();
    jouer (95999, 0.5f);
    maintenantMs += 25000.0;
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->lireMessage(), rienEntendu);
}

TEST_F (AutoEssai, SuccesPuisAnnulation)
{
    regler ("sortie", 3.5f);
    regler ("mix", 50.0f);
    regler ("vitesse", 20.0f);
    std::map<juce::String, float> avant;
    for (auto* id : bremoni::parametres::ordre)
        avant[id] = valeur (id);

    autoReglage->preparerCapture (fs, 2);
    cliquer();
    jouer (288000 + 5000, 0.5f); // the capture fills: no need to wait for the clock
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("CALCUL…"));
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->etat(), Auto::Calcul);
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("CALCUL…"));
    attendreLaFinDuCalcul();

    EXPECT_EQ (autoReglage->etat(), Auto::Fait);
    EXPECT_EQ (recu.getNumSamples(), 288000);
    EXPECT_EQ (autoReglage->lireMessage(), "fini");
    EXPECT_EQ (autoReglage->texteBouton(), "ANNULER L'AUTO");
    EXPECT_FALSE (autoReglage->isTimerRunning());
    EXPECT_EQ (valeur ("attaque"), 30.0f);
    EXPECT_EQ (valeur ("sustain"), -15.0f);
    EXPECT_EQ (valeur ("vitesse"), 60.0f);
    EXPECT_EQ (valeur ("focus"), 1.0f);
    EXPECT_EQ (valeur ("sortie"), 0.0f);
    EXPECT_EQ (valeur ("mix"), 100.0f);
    EXPECT_EQ (valeur ("clip"), 1.0f);

    regler ("attaque", -70.0f); // the user moves a knob meanwhile
    cliquer();
    EXPECT_EQ (autoReglage->etat(), Auto::Repos);
    EXPECT_EQ (autoReglage->lireMessage(), utf8 ("Réglages d'avant l'Auto remis."));
    for (auto* id : bremoni::parametres::ordre)
        EXPECT_NEAR (valeur (id), avant[id], 1e-4) << id;

    cliquer(); // a new run
    EXPECT_EQ (autoReglage->etat(), Auto::Ecoute);
    EXPECT_TRUE (autoReglage->lireMessage().isEmpty());
}

TEST_F (AutoEssai, ClicPendantLeCalculIgnore)
{
    std::atomic<bool> libre { false };
    autoReglage->analyse = [&] (const juce::AudioBuffer<float>&, double) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! libre && std::chrono::steady_clock::now() < limite)
            std::this_thread::yield();
        return reponse;
    };
    autoReglage->preparerCapture (fs, 2);
    cliquer();
    jouer (288000, 0.5f);
    autoReglage->timerCallback();
    ASSERT_EQ (autoReglage->etat(), Auto::Calcul);

    cliquer();
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->etat(), Auto::Calcul);
    EXPECT_EQ (valeur ("attaque"), 0.0f);

    libre = true;
    attendreLaFinDuCalcul();
    EXPECT_EQ (autoReglage->etat(), Auto::Fait);
}

TEST_F (AutoEssai, EchecsDuCalcul)
{
    const struct
    {
        std::function<Resultat (const juce::AudioBuffer<float>&, double)> analyse;
        const char* message;
    } cas[] = {
        { [] (const juce::AudioBuffer<float>&, double) -> Resultat { throw std::runtime_error ("panne"); }, "Auto : le calcul a échoué." },
        { [] (const juce::AudioBuffer<float>&, double) {
             Resultat r;
             r.erreur = "je n'ai rien entendu";
             return r;
         },
          "Auto : je n'ai rien entendu." },
    };
    regler ("attaque", 40.0f);
    autoReglage->preparerCapture (fs, 2);
    for (const auto& c : cas)
    {
        autoReglage->analyse = c.analyse;
        cliquer();
        jouer (288000, 0.5f);
        autoReglage->timerCallback();
        attendreLaFinDuCalcul();
        EXPECT_EQ (autoReglage->etat(), Auto::Echec);
        EXPECT_EQ (autoReglage->lireMessage(), utf8 (c.message));
        EXPECT_EQ (valeur ("attaque"), 40.0f);
        EXPECT_FALSE (autoReglage->isTimerRunning());
    }
}

TEST_F (AutoEssai, ArretEtPreparationPendantLEcoute)
{
    autoReglage->preparerCapture (fs, 2);
    cliquer();
    cliquer();
    EXPECT_EQ (autoReglage->etat(), Auto::Repos);
    EXPECT_EQ (autoReglage->lireMessage(), utf8 ("Auto arrêté."));
    EXPECT_FALSE (autoReglage->isTimerRunning());

    // The same preparation leaves the run alone; another rate disarms it for good.
    cliquer();
    jouer (48000, 0.5f);
    autoReglage->preparerCapture (fs, 2);
    EXPECT_EQ (autoReglage->avancement(), 48000.0f / 288000.0f);
    autoReglage->preparerCapture (44100.0, 2);
    EXPECT_EQ (autoReglage->avancement(), 0.0f);
    jouer (288000, 0.5f);
    EXPECT_EQ (autoReglage->texteBouton(), utf8 ("LANCE LA LECTURE…"));
    maintenantMs += 25000.0;
    autoReglage->timerCallback();
    EXPECT_EQ (autoReglage->etat(), Auto::Echec);
    EXPECT_EQ (autoReglage->lireMessage(), rienEntendu);
}

TEST_F (AutoEssai, LaDestructionAttendLeCalcul)
{
    std::atomic<bool> commence { false }, termine { false };
    autoReglage->analyse = [&] (const juce::AudioBuffer<float>&, double) {
        commence = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        termine = true;
        return Resultat();
    };
    autoReglage->preparerCapture (fs, 2);
    cliquer();
    jouer (288000, 0.5f);
    autoReglage->timerCallback();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! commence && std::chrono::steady_clock::now() < limite)
        std::this_thread::yield();
    ASSERT_TRUE (commence);

    autoReglage.reset();
    EXPECT_TRUE (termine);
}

namespace
{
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

// The host plays the sound in a loop (a mono one on both sides) through
// processBlock until the capture is full, then the run's timer ticks back to
// back until the analysis has ended, within bounds.
void jouerPuisAnalyser (DruvinaProcessor& p, const juce::AudioBuffer<float>& son)
{
    auto& a = p.autoReglage();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> bloc (2, 512);
    for (int debut = 0; a.avancement() < 1.0f && debut < 20 * 48000; debut += 512)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                bloc.setSample (c, i, son.getSample (juce::jmin (c, son.getNumChannels() - 1), (debut + i) % son.getNumSamples()));
        p.processBlock (bloc, midi);
    }

    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    do
    {
        a.timerCallback();
        std::this_thread::yield();
    } while (a.etat() != Auto::Fait && a.etat() != Auto::Echec && std::chrono::steady_clock::now() < limite);
}
} // namespace

// The whole click through the processor: the host plays a recorded kick on a
// track named "Kick In", Auto listens through processBlock, analyses, turns
// the knobs and says so; the second click puts everything back.
TEST (AutoProcesseur, DuClicAuResultat)
{
    const auto kick = lireFixture ("kick");
    ASSERT_GT (kick.getNumSamples(), 0);

    DruvinaProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    juce::AudioProcessor::TrackProperties piste;
    piste.name = "Kick In";
    p.updateTrackProperties (piste);
    const auto valeur = [&] (const char* id) {
        auto* q = p.parametres().getParameter (id);
        return q->convertFrom0to1 (q->getValue());
    };

    auto& a = p.autoReglage();
    a.basculer (p.parametres());
    jouerPuisAnalyser (p, kick);

    ASSERT_EQ (a.etat(), Auto::Fait) << a.lireMessage();
    EXPECT_TRUE (a.lireMessage().startsWith (utf8 ("Kick : Attack +30 %, Sustain −15 %, Focus Low (le corps)"))) << a.lireMessage();
    EXPECT_EQ (valeur ("attaque"), 30.0f);
    EXPECT_EQ (valeur ("sustain"), -15.0f);
    EXPECT_EQ (valeur ("vitesse"), 60.0f);
    EXPECT_EQ (valeur ("focus"), 1.0f);
    EXPECT_EQ (p.lireReglages().attaque, 30.0f); // what the audio thread reads from its next block

    a.basculer (p.parametres());
    EXPECT_EQ (valeur ("attaque"), 0.0f);
    EXPECT_EQ (valeur ("sustain"), 0.0f);
    EXPECT_EQ (valeur ("vitesse"), 50.0f);
    EXPECT_EQ (valeur ("focus"), 0.0f);
    EXPECT_EQ (valeur ("clip"), 0.0f);
}

// The outcome as data, beside the status line that shows it: the result once
// done, the reason alone once failed (even one that holds " : " or a full stop).
TEST_F (AutoEssai, IssueEnDonnees)
{
    EXPECT_TRUE (autoReglage->lireIssue().erreur.isEmpty());

    autoReglage->preparerCapture (fs, 1);
    cliquer();
    jouer (288000, 0.5f);
    autoReglage->timerCallback();
    attendreLaFinDuCalcul();
    ASSERT_EQ (autoReglage->etat(), Auto::Fait);
    const auto fait = autoReglage->lireIssue();
    EXPECT_EQ (fait.resume, "fini");
    EXPECT_TRUE (fait.erreur.isEmpty());
    ASSERT_EQ (fait.reglages.size(), reponse.reglages.size());
    EXPECT_EQ (fait.reglages[4].parametre, bremoni::parametres::Cle::sortie);

    cliquer(); // undo: no run to report any more
    EXPECT_TRUE (autoReglage->lireIssue().reglages.empty());

    reponse = {};
    reponse.erreur = "rien : vraiment rien.";
    cliquer();
    jouer (288000, 0.5f);
    autoReglage->timerCallback();
    attendreLaFinDuCalcul();
    ASSERT_EQ (autoReglage->etat(), Auto::Echec);
    EXPECT_EQ (autoReglage->lireMessage(), "Auto : rien : vraiment rien..");
    EXPECT_EQ (autoReglage->lireIssue().erreur, "rien : vraiment rien.");
    EXPECT_TRUE (autoReglage->lireIssue().reglages.empty());
}

// An LV2 host gives no track name (JUCE's LV2 client never calls
// updateTrackProperties): Auto decides from the sound alone, says so, and the run
// ends as soon as the analysis does: with the session clock stopped, nothing can
// be waiting for a name to come.
TEST (AutoProcesseur, SansNomDePisteCommeEnLv2)
{
    const auto batterie = lireFixture ("batterie");
    ASSERT_EQ (batterie.getNumChannels(), 2);

    DruvinaProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    auto& a = p.autoReglage();
    a.horlogeMs = [] { return 1000.0; };
    a.basculer (p.parametres());
    jouerPuisAnalyser (p, batterie);

    ASSERT_EQ (a.etat(), Auto::Fait) << a.lireMessage();
    EXPECT_TRUE (a.lireMessage().startsWith (utf8 ("Batterie (reconnu au son) : Attack +15 %"))) << a.lireMessage();
    EXPECT_EQ (p.parametres().getParameter ("attaque")->convertFrom0to1 (p.parametres().getParameter ("attaque")->getValue()), 15.0f);
}

// A silent stretch with one bad sample from upstream is no sound: the capture
// does not record it, so it cannot take the place of the track's sound.
TEST_F (AutoEssai, UnEchantillonInvalideNEstPasDuSon)
{
    autoReglage->preparerCapture (fs, 2);
    cliquer();
    juce::AudioBuffer<float> bloc (2, 512);
    for (const float v :
         { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::max(), 1e30f })
    {
        bloc.clear();
        bloc.setSample (1, 100, v);
        autoReglage->capturer (bloc);
        EXPECT_EQ (autoReglage->avancement(), 0.0f) << v;
    }
    bloc.setSample (0, 3, 0.01f); // a quiet sound beside it is recorded, the bad sample with it
    autoReglage->capturer (bloc);
    EXPECT_GT (autoReglage->avancement(), 0.0f);
}

// The AUTO click on a drum loop that an upstream plug-in spoils with one NaN per
// pass (on one side): the same class and settings as the clean loop, and the
// status line says how much was left out.
TEST (AutoProcesseur, UnNanEnAmont)
{
    auto batterie = lireFixture ("batterie");
    ASSERT_EQ (batterie.getNumChannels(), 2);

    const auto jouer = [] (const juce::AudioBuffer<float>& son) {
        DruvinaProcessor p;
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        auto& a = p.autoReglage();
        a.horlogeMs = [] { return 1000.0; };
        a.basculer (p.parametres());
        jouerPuisAnalyser (p, son);
        return std::make_pair (a.etat(), a.lireIssue());
    };
    const auto [etatPropre, propre] = jouer (batterie);
    ASSERT_EQ (etatPropre, Auto::Fait) << propre.erreur;
    batterie.setSample (1, 20000, std::numeric_limits<float>::quiet_NaN());
    const auto [etat, r] = jouer (batterie);
    ASSERT_EQ (etat, Auto::Fait) << r.erreur;

    // The loop (4 s) passes once and a half in the 6 s capture: the NaN once or twice.
    EXPECT_GE (r.ecartes, 1);
    EXPECT_LE (r.ecartes, 2);
    EXPECT_EQ (r.resume, propre.resume + texteEcartes (r.ecartes));
    EXPECT_TRUE (r.resume.startsWith ("Batterie (reconnu au son)")) << r.resume;
    ASSERT_EQ (r.reglages.size(), propre.reglages.size());
    for (size_t i = 0; i < r.reglages.size(); ++i)
        EXPECT_EQ (r.reglages[i].valeur, propre.reglages[i].valeur) << bremoni::parametres::entree (r.reglages[i].parametre).id;
}
