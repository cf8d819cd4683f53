/*
 * Runs one AUTO session as a small state machine whose state (Repos, Ecoute, Calcul, Fait, Echec)
 * sits in an atomic. preparerCapture sizes a capture buffer; while `arme` is set, the audio
 * thread's capturer appends only the blocks that hold sound, and the timer polls `position` on the
 * message thread until the buffer is full or the wait runs out. The recorded part is copied into
 * `copie` and analysed on a worker thread, which signals through `pret`. The timer then joins the
 * worker, saves the current values in `avant`, applies the result and moves to Fait, from which
 * another click restores `avant`. The status text and the failure reason share one mutex so that
 * other threads can read them.
 */
#include "autoreglage/Auto.h"

#include "autoreglage/Empreinte.h"

#include "dsp/Signal.h"

#include <cmath>

namespace bremoni::autoreglage
{
namespace
{
// Six seconds of sound fill the capture: at 48 kHz that is ceil(48000 * 6) = 288000 samples per
// channel.
constexpr double dureeCaptureS = 6.0;
constexpr double ecartFrequenceHz = 0.5;
constexpr int periodeMs = 100;
// Listening ends after 25 s of clock time even if the capture is not full, and the run is kept
// only if at least sonMinimumS of sound was recorded, e.g. 96000 samples at 48 kHz.
constexpr double attenteMaximumS = 25.0;
constexpr double sonMinimumS = 2.0;

juce::String texte (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); }
} // namespace

Auto::Auto() = default;

Auto::~Auto()
{
    // The timer stops first so that no tick starts a new worker while the destructor waits; a
    // std::thread destroyed while still joinable would terminate the program.
    stopTimer();
    if (fil.joinable())
        fil.join();
}

void Auto::preparerCapture (double f, int nbCanaux)
{
    const std::lock_guard<std::mutex> verrou (verrouMessage);
    nbCanaux = juce::jlimit (1, 2, nbCanaux);
    // A rate that is not a positive number, or too high to size a capture for, leaves
    // no capture, so a click reports "not ready".
    const int n = (f > 0.0 && f <= bremoni::signal::frequenceMax) ? (int) std::ceil (f * dureeCaptureS) : 0;

    // Only a rate change of more than half a hertz, a new channel count or a new length disarms
    // the run and rewinds it, so a drift from 48000 to 48000.3 leaves a running session untouched.
    if (std::abs (f - frequence) > ecartFrequenceHz || nbCanaux != capture.getNumChannels() || n != longueur())
    {
        arme = false;
        // A rate drift that keeps the same size keeps the buffer; only a size change reallocates
        // it.
        if (n != capture.getNumSamples() || nbCanaux != capture.getNumChannels())
            capture.setSize (nbCanaux, n);
        frequence = f;
        position = 0;
    }
}

void Auto::capturer (const juce::AudioBuffer<float>& bloc) noexcept
{
    if (! arme.load())
        return;

    const int n = bloc.getNumSamples();
    const int debut = position.load();
    const int reste = longueur() - debut;
    const int nbCanauxBloc = bloc.getNumChannels();
    if (n <= 0 || reste <= 0 || nbCanauxBloc <= 0)
        return;

    // One NaN or absurd sample in a silent block is no sound to record.
    bool son = false;
    // Scanning stops at the first valid sample at or above signal::seuilSon in any channel. A
    // block without one is dropped whole, so the silence between hits does not use up the 6 s.
    for (int c = 0; c < nbCanauxBloc && ! son; ++c)
    {
        const float* x = bloc.getReadPointer (c);
        for (int i = 0; i < n && ! son; ++i)
            son = echantillonValable (x[i]) && std::abs (x[i]) >= signal::seuilSon;
    }
    if (! son)
        return;

    // The copy is capped at what remains: with 100 samples left, a 512-sample block copies 100 and
    // fills the capture.
    const int k = std::min (reste, n);
    // A mono block feeds both channels of a stereo capture through min(c, nbCanauxBloc - 1);
    // channels of the block beyond the capture's are ignored.
    for (int c = 0; c < capture.getNumChannels(); ++c)
        capture.copyFrom (c, debut, bloc, std::min (c, nbCanauxBloc - 1), 0, k);

    const int fin = debut + k;
    position.store (fin);
    // Disarming when full lets the timer see position == longueur() and start the calculation.
    if (fin >= longueur())
        arme = false;
}

void Auto::basculer (juce::AudioProcessorValueTreeState& arbre)
{
    // jeu wraps the last tree passed in and is rebuilt only when that pointer changes.
    if (arbreParametres != &arbre)
    {
        arbreParametres = &arbre;
        jeu.emplace (arbre);
    }

    switch (etat_.load())
    {
        case Repos:
        case Echec:
            // A run needs both a capture sized by preparerCapture with a usable rate and an
            // installed analysis.
            if (longueur() == 0 || ! analyse)
            {
                echouer (texte ("le plugin n'est pas encore prêt : relance la lecture"));
                return;
            }
            position = 0;
            afficher ({});
            debutMs = horlogeMs();
            etat_ = Ecoute;
            arme = true; // last: the audio thread never records into a run whose position is stale
            startTimer (periodeMs);
            return;

        case Ecoute:
            arme = false;
            etat_ = Repos;
            stopTimer();
            afficher (texte ("Auto arrêté."));
            return;

        case Fait:
            appliquer (avant);
            avant.clear();
            etat_ = Repos;
            afficher (texte ("Réglages d'avant l'Auto remis."));
            return;

        // Clicks during Calcul are ignored while the worker still reads copie and writes resultat.
        case Calcul:
        default: return;
    }
}

void Auto::timerCallback()
{
    switch (etat_.load())
    {
        case Ecoute:
        {
            if (position.load() < longueur() && (horlogeMs() - debutMs) / 1000.0 < attenteMaximumS)
                return;

            arme = false; // before anything is read from the capture
            const int enregistre = position.load();
            // With 2 s at 44100 Hz, fewer than 88200 recorded samples count as nothing heard.
            if (enregistre < (int) (sonMinimumS * frequence))
            {
                echouer (texte ("je n'ai rien entendu : lance la lecture d'un passage où ta piste joue, puis clique sur Auto"));
                return;
            }

            etat_ = Calcul;
            // copie holds exactly the recorded samples, so the analysis never sees the unfilled
            // tail of the capture.
            copie.setSize (capture.getNumChannels(), enregistre);
            for (int c = 0; c < capture.getNumChannels(); ++c)
                copie.copyFrom (c, 0, capture, c, 0, enregistre);

            // The previous worker is joined before fil is reassigned, because assigning to a
            // joinable std::thread terminates the program.
            if (fil.joinable())
                fil.join();
            try
            {
                fil = std::thread ([this, f = frequence] { calculer (f); });
            }
            catch (const std::system_error&)
            {
                echouer (texte ("le calcul a échoué"));
            }
            return;
        }

        case Calcul:
        {
            if (! pret.load())
                return;
            // The worker sets pret only after resultat is written, so once pret reads true the
            // result is complete and join returns at once.
            fil.join();
            pret = false;

            if (resultat.erreur.isNotEmpty())
            {
                echouer (resultat.erreur);
                return;
            }

            // The value of each proposed parameter is saved before appliquer, in the proposal's
            // order, for the undo click.
            avant.clear();
            if (jeu.has_value())
                for (const auto& r : resultat.reglages)
                    avant.push_back ({ r.parametre, (*jeu)[r.parametre].valeur() });
            appliquer (resultat.reglages);
            afficher (resultat.resume);
            etat_ = Fait;
            stopTimer();
            return;
        }

        default: stopTimer(); return;
    }
}

void Auto::calculer (double frequenceCopie)
{
    Resultat r;
    try
    {
        r = analyse (copie, frequenceCopie);
    }
    catch (...)
    {
        // Nothing escapes the worker: a failed analysis is a failed run.
        r = Resultat();
        r.erreur = texte ("le calcul a échoué");
    }
    // resultat is written before pret is raised; the message thread reads it only after it sees
    // pret.
    resultat = std::move (r);
    pret = true;
}

void Auto::appliquer (const std::vector<Reglage>& liste)
{
    if (jeu.has_value())
        for (const auto& r : liste)
            jeu->regler (r.parametre, r.valeur);
}

void Auto::echouer (const juce::String& pourquoi)
{
    arme = false;
    {
        const std::lock_guard<std::mutex> verrou (verrouMessage);
        raison = pourquoi;
    }
    // The status line gets the "Auto : " prefix and the full stop, while raison keeps the bare
    // text for lireIssue.
    afficher ("Auto : " + pourquoi + ".");
    etat_ = Echec;
    stopTimer();
}

Resultat Auto::lireIssue() const
{
    switch (etat_.load())
    {
        case Fait: return resultat;
        case Echec:
        {
            const std::lock_guard<std::mutex> verrou (verrouMessage);
            Resultat r;
            r.erreur = raison;
            return r;
        }
        default: return {};
    }
}

void Auto::afficher (const juce::String& t)
{
    const std::lock_guard<std::mutex> verrou (verrouMessage);
    message = t;
}

juce::String Auto::lireMessage() const
{
    const std::lock_guard<std::mutex> verrou (verrouMessage);
    return message;
}

float Auto::avancement() const noexcept
{
    const int n = longueur();
    return n > 0 ? (float) position.load() / (float) n : 0.0f;
}

juce::String Auto::texteBouton() const
{
    switch (etat_.load())
    {
        case Ecoute:
        {
            // The seconds left are rounded up: at half progress ceil(0.5 * 6) = 3 s. A full
            // capture shows CALCUL… before the timer has switched state.
            const int s = (int) std::ceil ((1.0f - avancement()) * (float) dureeCaptureS);
            if (s <= 0)
                return texte ("CALCUL…");
            if (position.load() == 0)
                return texte ("LANCE LA LECTURE…");
            return texte ("ÉCOUTE… ") + juce::String (s) + " s";
        }
        case Calcul: return texte ("CALCUL…");
        case Fait: return "ANNULER L'AUTO";
        default: return "AUTO";
    }
}
} // namespace bremoni::autoreglage
