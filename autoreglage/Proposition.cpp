/*
 * Turns a recording into Auto's result. analyser copies at most two channels, sets invalid samples
 * aside, fingerprints and classifies the sound, then weighs that class against the track name's
 * category. proposer builds the settings from a fixed per-class table, and creteApres runs a
 * private engine over the audio so clipNecessaire can decide Clip. rediger then writes the French
 * summary. Clip has to be set after proposer, which leaves it at its default.
 */
#include "autoreglage/Proposition.h"

#include "autoreglage/Empreinte.h"
#include "autoreglage/NomsPistes.h"
#include "parametres/Parametres.h"

#include <cmath>

namespace bremoni::autoreglage
{
namespace
{
// The last block is shorter. For example, 2500 samples run as 1024, 1024 and 452.
constexpr int tailleBlocMoteur = 1024; // samples per engine call in the peak check
constexpr double seuilClipDbfs = -0.3;
// Floor for the level conversion, so a silent peak reads as -240 dB rather than the logarithm of
// zero.
constexpr double creteMinimum = 1e-12;

// Attack and sustain in percent, then speed and focus, per final class.
struct Valeurs
{
    float attaque, sustain, vitesse;
    parametres::Focus focus;
};

Valeurs valeursDeClasse (ClasseSon classe)
{
    using parametres::Focus;
    switch (classe)
    {
        case ClasseSon::kick: return { 30.0f, -15.0f, 60.0f, Focus::low };
        case ClasseSon::caisseClaire: return { 25.0f, -10.0f, 70.0f, Focus::full };
        case ClasseSon::batterie: return { 15.0f, 0.0f, 60.0f, Focus::full };
        case ClasseSon::charley: return { 15.0f, 0.0f, 60.0f, Focus::full };
        case ClasseSon::basse: return { 10.0f, -20.0f, 40.0f, Focus::low };
        // Voix, and any class not listed, gets the fallback values below.
        case ClasseSon::voix: break;
    }
    return { 10.0f, 0.0f, 50.0f, Focus::full };
}
} // namespace

ReglagesMoteur proposer (ClasseSon classe)
{
    using parametres::Cle;
    const auto v = valeursDeClasse (classe);
    // Output, Mix and Clip at their defaults (Clip is decided after, by the peak check).
    ReglagesMoteur r;
    // Every catalogue key starts at its default; only the four class values are overwritten after.
    for (const auto& e : parametres::catalogue)
        parametres::reglerValeur (r, e.cle, e.defaut);
    parametres::reglerValeur (r, Cle::attaque, v.attaque);
    parametres::reglerValeur (r, Cle::sustain, v.sustain);
    parametres::reglerValeur (r, Cle::vitesse, v.vitesse);
    // Focus is stored as the float of its enumerator.
    parametres::reglerValeur (r, Cle::focus, (float) v.focus);
    return r;
}

float creteApres (const juce::AudioBuffer<float>& audio, double frequence, int nbCanaux, const ReglagesMoteur& proposition)
{
    // At most two channels, and never more than the caller asks for or the buffer has. With no
    // channel or no sample the peak is 0.
    const int kc = std::min (nbCanaux, std::min (audio.getNumChannels(), 2));
    const int n = audio.getNumSamples();
    if (kc < 1 || n < 1)
        return 0.0f;

    // A fresh engine, prepared at the audio's rate, so no earlier state shapes the peak.
    MoteurTransitoires moteur;
    moteur.preparer (frequence);
    // The engine works in place and the input is const, so each block is copied into this reused
    // buffer first.
    juce::AudioBuffer<float> travail (kc, tailleBlocMoteur);

    float crete = 0.0f;
    for (int o = 0; o < n; o += tailleBlocMoteur)
    {
        const int bloc = std::min (tailleBlocMoteur, n - o);
        for (int c = 0; c < kc; ++c)
            travail.copyFrom (c, 0, audio, c, o, bloc);
        // nullptr: no per-sample gains are wanted here.
        moteur.traiter (travail.getArrayOfWritePointers(), kc, bloc, proposition, nullptr);
        for (int c = 0; c < kc; ++c)
            crete = std::max (crete, travail.getMagnitude (c, 0, bloc));
    }
    return crete;
}

// Example: a peak of 0.97 is about -0.26 dBFS, so Clip is on; 0.96 is about -0.35 dBFS, so it
// stays off.
bool clipNecessaire (float crete) { return 20.0 * std::log10 (std::max (creteMinimum, (double) crete)) > seuilClipDbfs; }

juce::String texteEnPourcent (float valeur) { return parametres::texteSigne ((double) parametres::arrondiPair (valeur)) + " %"; }

juce::String texteEcartes (int nombre)
{
    if (nombre <= 0)
        return {};
    // The literals are split after each \xc3\xa9 because the following "c" is a hex digit and
    // would otherwise be read into the escape.
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + juce::String (nombre)
        + juce::String (juce::CharPointer_UTF8 (nombre == 1 ? " \xc3\xa9"
                                                              "chantillon invalide \xc3\xa9"
                                                              "cart\xc3\xa9"
                                                            : " \xc3\xa9"
                                                              "chantillons invalides \xc3\xa9"
                                                              "cart\xc3\xa9s"));
}

juce::String rediger (ClasseSon classe, bool reconnuAuSon, const ReglagesMoteur& r)
{
    auto texte = nomDeClasse (classe);
    if (reconnuAuSon)
        texte << " (reconnu au son)";
    texte << " : Attack " << texteEnPourcent (r.attaque);
    // Sustain is named only when it rounds to a non-zero percent.
    if (parametres::arrondiPair (r.sustain) != 0)
    {
        texte << ", Sustain " << texteEnPourcent (r.sustain);
        if (classe == Basse)
            texte << " (une queue plus courte)";
    }
    // The snare's speed is named whatever the settings passed in: it is the table's.
    if (classe == CaisseClaire)
        texte << ", Speed " << parametres::texteEntier (valeursDeClasse (CaisseClaire).vitesse).c_str();
    // Focus is compared as the integer of its enumerator.
    if (r.focus == (int32_t) parametres::Focus::low)
        texte << (classe == Kick ? ", Focus Low (le corps)" : ", Focus Low");
    if (r.clip)
        texte << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 Clip en service")); // U+00B7 middle dot
    return texte;
}

Resultat analyser (const juce::AudioBuffer<float>& audio, double frequence, const juce::String& nomPiste)
{
    Resultat resultat;
    // No samples or no channels yields only the error text; reglages stays empty.
    if (audio.getNumSamples() < 1 || audio.getNumChannels() < 1)
    {
        resultat.erreur = "je n'ai rien entendu";
        return resultat;
    }
    const int kc = std::min (audio.getNumChannels(), 2);

    // The first two channels are all that is read below.
    juce::AudioBuffer<float> propre (kc, audio.getNumSamples());
    for (int c = 0; c < kc; ++c)
        propre.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
    // Works on the copy, so the caller's buffer is never altered; the count feeds the summary.
    resultat.ecartes = ecarterEchantillons (propre);

    const auto empreinte = mesurerEmpreinte (propre, frequence);
    const auto classeSon = classerSon (empreinte);
    const auto retenue = classeFinale (categorieNom (nomPiste), classeSon, empreinte.partGrave);

    auto r = proposer (retenue.classe);
    // The peak check uses the cleaned copy and the proposal with Clip still off.
    r.clip = clipNecessaire (creteApres (propre, frequence, kc, r));

    // One entry per key, in the order of parametres::cles.
    for (const auto cle : parametres::cles)
        resultat.reglages.push_back ({ cle, parametres::valeurDe (r, cle) });
    resultat.resume = rediger (retenue.classe, retenue.reconnuAuSon, r) + texteEcartes (resultat.ecartes);
    return resultat;
}
} // namespace bremoni::autoreglage
