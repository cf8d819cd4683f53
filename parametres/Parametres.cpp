#include "parametres/Parametres.h"

#include <cmath>
#include <cstring>

namespace bremoni::parametres
{
namespace
{
// What the layout declares, in layout order; the defaults also stand in for a
// parameter that a tree lacks.
struct Description
{
    const char* id;
    const char* nom;
    float min, max, pas, defaut;
    const char* unite;
    juce::String (*texte) (float);
};

const Description descriptions[] = {
    { attaque, "Attack", -100.0f, 100.0f, 1.0f, 0.0f, "%", texteEntierSigne },
    { sustain, "Sustain", -100.0f, 100.0f, 1.0f, 0.0f, "%", texteEntierSigne },
    { vitesse, "Speed", 0.0f, 100.0f, 1.0f, 50.0f, "%", texteEntier },
    { focus, "Focus", 0.0f, 2.0f, 1.0f, 0.0f, nullptr, nullptr },
    { sortie, "Output", -18.0f, 18.0f, 0.1f, 0.0f, "dB", texteUneDecimaleSigne },
    { mix, "Mix", 0.0f, 100.0f, 1.0f, 100.0f, "%", texteEntier },
    { clip, "Clip", 0.0f, 1.0f, 1.0f, 0.0f, nullptr, nullptr },
};

const Description& description (const char* id)
{
    for (const auto& d : descriptions)
        if (std::strcmp (d.id, id) == 0)
            return d;
    jassertfalse; // the set only ever asks for the seven IDs above
    return descriptions[0];
}

std::unique_ptr<juce::RangedAudioParameter> creer (const Description& d)
{
    const juce::ParameterID id { d.id, versionId };
    if (d.id == focus)
        return std::make_unique<juce::AudioParameterChoice> (id, d.nom, juce::StringArray { "Full", "Low", "High" },
                                                             (int) d.defaut);
    if (d.id == clip)
        return std::make_unique<juce::AudioParameterBool> (id, d.nom, d.defaut > 0.5f);

    const auto texte = d.texte;
    return std::make_unique<juce::AudioParameterFloat> (
        id, d.nom, juce::NormalisableRange<float> (d.min, d.max, d.pas, 1.0f), d.defaut,
        juce::AudioParameterFloatAttributes()
            .withLabel (d.unite)
            .withStringFromValueFunction ([texte] (float v, int) { return texte (v); }));
}

// One host gesture: begin, set with notification, end.
void geste (juce::RangedAudioParameter& p, float normalise)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalise));
    p.endChangeGesture();
}
} // namespace

long long arrondiPair (double valeur) noexcept { return std::llrint (valeur); }

juce::String texteEntierSigne (float valeur)
{
    const auto n = arrondiPair (valeur);
    return (n > 0 ? "+" : "") + juce::String (n);
}

juce::String texteEntier (float valeur)
{
    return juce::String (arrondiPair (valeur));
}

juce::String texteUneDecimaleSigne (float valeur)
{
    return (valeur > 0.04f ? "+" : "") + juce::String (valeur, 1);
}

juce::String texteSigne (double valeur, int decimales)
{
    const auto corps = decimales > 0 ? juce::String (std::abs (valeur), decimales).replace (".", ",")
                                     : juce::String ((long long) std::abs (valeur));
    if (valeur > 0.0)
        return "+" + corps;
    if (valeur < 0.0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + corps; // U+2212 minus sign
    return corps;
}

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition()
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    for (const auto& d : descriptions)
        disposition.add (creer (d));
    return disposition;
}

Parametre::Parametre (juce::AudioProcessorValueTreeState& arbre, const char* i)
    : id (i), objet (arbre.getParameter (i)), valeurBrute (arbre.getRawParameterValue (i))
{
    const auto& d = description (i);
    plage = objet != nullptr ? objet->getNormalisableRange() : juce::NormalisableRange<float> (d.min, d.max, d.pas);
    defaut = d.defaut;
}

float Parametre::valeur() const
{
    if (objet == nullptr)
        return defaut;
    return plage.snapToLegalValue (plage.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, objet->getValue())));
}

void Parametre::regler (float valeurEnUnites) const
{
    if (objet == nullptr || ! std::isfinite (valeurEnUnites))
        return;
    const float x = juce::jlimit (plage.start, plage.end, valeurEnUnites);
    geste (*objet, plage.convertTo0to1 (plage.snapToLegalValue (x)));
}

void Parametre::reglerNormalise (float normalise) const
{
    if (objet == nullptr || ! std::isfinite (normalise))
        return;
    geste (*objet, normalise);
}

JeuParametres::JeuParametres (juce::AudioProcessorValueTreeState& arbre)
    : attaque (arbre, parametres::attaque), sustain (arbre, parametres::sustain), vitesse (arbre, parametres::vitesse),
      focus (arbre, parametres::focus), sortie (arbre, parametres::sortie), mix (arbre, parametres::mix),
      clip (arbre, parametres::clip)
{
}

ReglagesMoteur JeuParametres::lireReglages() const noexcept
{
    ReglagesMoteur r;
    r.attaque = std::round (attaque.brut());
    r.sustain = std::round (sustain.brut());
    r.vitesse = std::round (vitesse.brut());
    // Clamped as a float first: converting a NaN or huge float to int is undefined.
    const float f = std::nearbyint (focus.brut());
    r.focus = std::isnan (f) ? 0 : (int32_t) juce::jlimit (focus.plage.start, focus.plage.end, f);
    r.sortieDb = std::round (sortie.brut() * 10.0f) / 10.0f;
    r.mix = std::round (mix.brut());
    r.clip = clip.brut() > 0.5f;
    return r;
}

const Parametre* JeuParametres::trouver (const juce::String& id) const noexcept
{
    for (const auto* p : { &attaque, &sustain, &vitesse, &focus, &sortie, &mix, &clip })
        if (id == p->id)
            return p;
    return nullptr;
}

void JeuParametres::regler (const juce::String& id, float valeurEnUnites) const
{
    if (const auto* p = trouver (id))
        p->regler (valeurEnUnites);
}

std::array<std::pair<const char*, float>, 7> valeursDe (const ReglagesMoteur& r)
{
    return { { { attaque, r.attaque },
               { sustain, r.sustain },
               { vitesse, r.vitesse },
               { focus, (float) r.focus },
               { sortie, r.sortieDb },
               { mix, r.mix },
               { clip, r.clip ? 1.0f : 0.0f } } };
}
} // namespace bremoni::parametres
