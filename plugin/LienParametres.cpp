#include "plugin/LienParametres.h"

#include <cmath>

namespace bremoni::lien
{
namespace
{
constexpr int longueurNomMax = 40;

void regler (juce::RangedAudioParameter& p, float normalise)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalise));
    p.endChangeGesture();
}
} // namespace

juce::var enregistrement (const juce::RangedAudioParameter& p)
{
    const float valeur = p.getValue();
    const float brut = p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, valeur));

    auto texte = p.getCurrentValueAsText();
    const auto unite = p.getLabel();
    if (unite.isNotEmpty() && ! texte.endsWith (unite))
        texte << " " << unite;

    auto* o = new juce::DynamicObject();
    o->setProperty ("id", p.getParameterID());
    o->setProperty ("nom", p.getName (longueurNomMax));
    o->setProperty ("valeur", (double) valeur);
    o->setProperty ("brut", (double) brut);
    o->setProperty ("texte", texte);
    o->setProperty ("pas", p.getNumSteps());
    return juce::var (o);
}

juce::var lireParametres (juce::AudioProcessor& processeur)
{
    juce::Array<juce::var> liste;
    for (auto* p : processeur.getParameters())
        if (const auto* r = dynamic_cast<const juce::RangedAudioParameter*> (p))
            liste.add (enregistrement (*r));
    return liste;
}

void reglerNormalise (juce::AudioProcessorValueTreeState& parametres, const juce::String& id, float valeur)
{
    auto* p = parametres.getParameter (id);
    if (p == nullptr || ! std::isfinite (valeur))
        return;
    regler (*p, valeur);
}

void reglerBrut (juce::AudioProcessorValueTreeState& parametres, const juce::String& id, float valeur)
{
    auto* p = parametres.getParameter (id);
    if (p == nullptr || ! std::isfinite (valeur))
        return;

    const auto& plage = p->getNormalisableRange();
    const float borne = plage.snapToLegalValue (juce::jlimit (plage.start, plage.end, valeur));
    regler (*p, plage.convertTo0to1 (borne));
}

void brancher (reseau::Membre& membre, juce::AudioProcessor& processeur, juce::AudioProcessorValueTreeState& parametres)
{
    membre.lireParametres = [&processeur] { return lireParametres (processeur); };
    membre.reglerNormalise = [&parametres] (const juce::String& id, float v) { reglerNormalise (parametres, id, v); };
    membre.reglerBrut = [&parametres] (const juce::String& id, float v) { reglerBrut (parametres, id, v); };
}
} // namespace bremoni::lien
