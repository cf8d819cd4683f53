/*
 * Turns the processor's parameters into records for the link and lets the link read and set them.
 * enregistrement builds one record per ranged parameter, lireParametres collects them in the
 * catalogue's order, and brancher installs lambdas on the member that call these and the setters.
 * The lambdas hold references, so the processor and the parameter set must outlive the member's
 * use of them.
 */
#include "plugin/LienParametres.h"

namespace bremoni::lien
{
namespace
{
constexpr int longueurNomMax = 40;

// Built once: an Identifier made from text looks the text up in JUCE's global string pool, under its lock.
const juce::Identifier idId ("id"), idNom ("nom"), idValeur ("valeur"), idBrut ("brut"), idTexte ("texte"), idPas ("pas");
} // namespace

juce::var enregistrement (const juce::RangedAudioParameter& p)
{
    const float valeur = p.getValue();
    // The normalised value is clamped to 0..1 before conversion, so "brut" stays inside the
    // parameter's range even if getValue strays.
    const float brut = p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, valeur));

    auto texte = p.getCurrentValueAsText();
    const auto unite = p.getLabel();
    // The label is appended only when the text lacks it: "+25" with label "%" becomes "+25 %", and
    // a text already ending in "%" stays as it is.
    if (unite.isNotEmpty() && ! texte.endsWith (unite))
        texte << " " << unite;

    auto* o = new juce::DynamicObject();
    o->setProperty (idId, p.getParameterID());
    o->setProperty (idNom, p.getName (longueurNomMax));
    o->setProperty (idValeur, (double) valeur);
    o->setProperty (idBrut, (double) brut);
    o->setProperty (idTexte, texte);
    o->setProperty (idPas, p.getNumSteps());
    return juce::var (o);
}

juce::var lireParametres (juce::AudioProcessor& processeur)
{
    // The catalogue's parameters in its order, each as the processor holds it.
    juce::Array<juce::var> liste;
    // Catalogue first, processor second, so records follow the catalogue's order. An entry with no
    // matching ranged parameter yields no record.
    for (const auto& e : parametres::catalogue)
        for (auto* p : processeur.getParameters())
            if (const auto* r = dynamic_cast<const juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == e.id)
                liste.add (enregistrement (*r));
    return liste;
}

void reglerNormalise (const parametres::JeuParametres& jeu, const juce::String& id, float valeur)
{
    if (const auto* p = jeu.trouver (id))
        p->reglerNormalise (valeur);
}

void reglerBrut (const parametres::JeuParametres& jeu, const juce::String& id, float valeur) { jeu.regler (id, valeur); }

void brancher (reseau::Membre& membre, juce::AudioProcessor& processeur, const parametres::JeuParametres& jeu)
{
    membre.lireParametres = [&processeur] { return lireParametres (processeur); };
    // Every processor parameter is included, ranged or not, in the processor's own order.
    // clearQuick empties the array and keeps its storage for the next call.
    membre.lireValeurs = [&processeur] (juce::Array<float>& valeurs) {
        valeurs.clearQuick();
        for (auto* p : processeur.getParameters())
            valeurs.add (p->getValue());
    };
    membre.reglerNormalise = [&jeu] (const juce::String& id, float v) { reglerNormalise (jeu, id, v); };
    membre.reglerBrut = [&jeu] (const juce::String& id, float v) { reglerBrut (jeu, id, v); };
}
} // namespace bremoni::lien
