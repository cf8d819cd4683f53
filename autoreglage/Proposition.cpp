#include "autoreglage/Proposition.h"

#include "autoreglage/Empreinte.h"
#include "autoreglage/NomsPistes.h"

#include <cmath>

namespace bremoni::autoreglage
{
namespace
{
constexpr int tailleBlocMoteur = 1024; // samples per engine call in the peak check
constexpr double seuilClipDbfs = -0.3;
constexpr double creteMinimum = 1e-12;
constexpr int focusLow = 1;
} // namespace

ReglagesMoteur proposer (int classe)
{
    struct Valeurs { float attaque, sustain, vitesse; int focus; };
    Valeurs v;
    switch (classe)
    {
        case Kick:         v = { 30.0f, -15.0f, 60.0f, 1 }; break;
        case CaisseClaire: v = { 25.0f, -10.0f, 70.0f, 0 }; break;
        case Batterie:     v = { 15.0f, 0.0f, 60.0f, 0 }; break;
        case Charley:      v = { 15.0f, 0.0f, 60.0f, 0 }; break;
        case Basse:        v = { 10.0f, -20.0f, 40.0f, 1 }; break;
        default:           v = { 10.0f, 0.0f, 50.0f, 0 }; break;
    }

    ReglagesMoteur r;
    r.attaque = v.attaque;
    r.sustain = v.sustain;
    r.vitesse = v.vitesse;
    r.focus = v.focus;
    r.sortieDb = 0.0f;
    r.mix = 100.0f;
    r.clip = false;
    return r;
}

float creteApres (const juce::AudioBuffer<float>& audio, double frequence, int nbCanaux,
                  const ReglagesMoteur& proposition)
{
    const int kc = std::min (nbCanaux, std::min (audio.getNumChannels(), 2));
    const int n = audio.getNumSamples();
    if (kc < 1 || n < 1)
        return 0.0f;

    MoteurTransitoires moteur;
    moteur.preparer (frequence);
    juce::AudioBuffer<float> travail (kc, tailleBlocMoteur);

    float crete = 0.0f;
    for (int o = 0; o < n; o += tailleBlocMoteur)
    {
        const int bloc = std::min (tailleBlocMoteur, n - o);
        for (int c = 0; c < kc; ++c)
            travail.copyFrom (c, 0, audio, c, o, bloc);
        moteur.traiter (travail.getArrayOfWritePointers(), kc, bloc, proposition, nullptr);
        for (int c = 0; c < kc; ++c)
            crete = std::max (crete, travail.getMagnitude (c, 0, bloc));
    }
    return crete;
}

bool clipNecessaire (float crete)
{
    return 20.0 * std::log10 (std::max (creteMinimum, (double) crete)) > seuilClipDbfs;
}

juce::String texteEnPourcent (float valeur)
{
    // nearbyint in the default rounding mode: halves go to the even integer.
    const auto n = (long long) std::nearbyint ((double) valeur);
    juce::String signe;
    if (n > 0)
        signe = "+";
    else if (n < 0)
        signe = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")); // U+2212 minus sign
    return signe + juce::String (std::llabs (n)) + " %";
}

juce::String rediger (int classe, bool reconnuAuSon, const ReglagesMoteur& r)
{
    auto texte = nomDeClasse (classe);
    if (reconnuAuSon)
        texte << " (reconnu au son)";
    texte << " : Attack " << texteEnPourcent (r.attaque);
    if (std::nearbyint ((double) r.sustain) != 0.0)
    {
        texte << ", Sustain " << texteEnPourcent (r.sustain);
        if (classe == Basse)
            texte << " (une queue plus courte)";
    }
    if (classe == CaisseClaire)
        texte << ", Speed 70";
    if (r.focus == focusLow)
        texte << (classe == Kick ? ", Focus Low (le corps)" : ", Focus Low");
    if (r.clip)
        texte << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 Clip en service")); // U+00B7 middle dot
    return texte;
}

Resultat analyser (const juce::AudioBuffer<float>& audio, double frequence, const juce::String& nomPiste)
{
    Resultat resultat;
    if (audio.getNumSamples() < 1 || audio.getNumChannels() < 1)
    {
        resultat.erreur = "je n'ai rien entendu";
        return resultat;
    }
    const int kc = std::min (audio.getNumChannels(), 2);

    const auto empreinte = mesurerEmpreinte (audio, frequence);
    const int classeSon = classerSon (empreinte);
    const auto retenue = classeFinale (categorieNom (nomPiste), classeSon, empreinte.partGrave);

    auto r = proposer (retenue.classe);
    r.clip = clipNecessaire (creteApres (audio, frequence, kc, r));

    resultat.reglages = {
        { "attaque", r.attaque },
        { "sustain", r.sustain },
        { "vitesse", r.vitesse },
        { "focus", (float) r.focus },
        { "sortie", r.sortieDb },
        { "mix", r.mix },
        { "clip", r.clip ? 1.0f : 0.0f },
    };
    resultat.resume = rediger (retenue.classe, retenue.reconnuAuSon, r);
    return resultat;
}
} // namespace bremoni::autoreglage
