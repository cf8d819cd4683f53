/*
 * Builds the host's parameter layout from the catalogue, and wraps each parameter of a tree in a
 * Parametre that the audio thread reads through a raw atomic and the message thread writes through
 * host gestures. creer turns one catalogue entry into a choice, a switch or a float parameter; a
 * float parameter writes its text with the entry's texte function and reads text back with
 * lireNombre. JeuParametres holds one Parametre per key, built by expanding an index sequence, so
 * membres[cle] is that key's parameter. valeurDe, reglerValeur and valeursDe move values between
 * ReglagesMoteur and the parameters' units.
 */
#include "parametres/Parametres.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace bremoni::parametres
{
namespace
{
std::unique_ptr<juce::RangedAudioParameter> creer (const Entree& e)
{
    const juce::ParameterID id { e.id, versionId };
    switch (e.genre)
    {
        case Genre::choix:
        {
            juce::StringArray noms;
            for (int i = 0; i < e.nbChoix(); ++i)
                noms.add (e.choix[(size_t) i]);
            // The default is an index, truncated by the cast: defaut 1.0f selects the second name.
            return std::make_unique<juce::AudioParameterChoice> (id, e.nom, noms, (int) e.defaut);
        }
        // The switch starts on only when its default is above 0.5.
        case Genre::interrupteur: return std::make_unique<juce::AudioParameterBool> (id, e.nom, e.defaut > 0.5f);
        case Genre::pourcentSigne:
        case Genre::pourcent:
        case Genre::decibels:
        default:
        {
            // The lambda below captures this copy by value, so the formatter keeps it after creer
            // returns.
            const auto texte = e.texte;
            // A skew of 1 maps 0 … 1 linearly onto min … max, with values snapped to steps of pas.
            return std::make_unique<juce::AudioParameterFloat> (id, e.nom, juce::NormalisableRange<float> (e.min, e.max, e.pas, 1.0f),
                                                                e.defaut,
                                                                juce::AudioParameterFloatAttributes()
                                                                    .withLabel (e.unite)
                                                                    .withStringFromValueFunction (
                                                                        [texte] (float v, int) { return juce::String (texte (v)); })
                                                                    .withValueFromStringFunction (
                                                                        [unite = juce::String (e.unite)] (const juce::String& t) {
                                                                            const auto v = lireNombre (t, unite);
                                                                            return v ? (float) *v : std::numeric_limits<float>::quiet_NaN();
                                                                        }));
        }
    }
}

// One host gesture: begin, set with notification, end.
void geste (juce::RangedAudioParameter& p, float normalise)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalise));
    p.endChangeGesture();
}

template <size_t... i>
std::array<Parametre, nbParametres> creerMembres (juce::AudioProcessorValueTreeState& arbre, std::index_sequence<i...>)
{
    // Parametre has a reference member and no default constructor, so the array is
    // brace-initialised: element i is the parameter for cles[i].
    return { { Parametre (arbre, cles[i])... } };
}
} // namespace

std::optional<double> lireNombre (const juce::String& texte, const juce::String& unite)
{
    auto t = texte.trim();
    // The unit is dropped before the sign and separator are normalised: "12 dB" becomes "12", and
    // "−3,5" becomes "-3.5".
    if (unite.isNotEmpty() && t.endsWithIgnoreCase (unite))
        t = t.dropLastCharacters (unite.length()).trimEnd();
    t = t.replace (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), "-").replaceCharacter (',', '.');

    // sign? digits [. digits] ([eE] sign? digits)?, with at least one digit before the exponent
    auto p = t.getCharPointer();
    const auto chiffres = [&p] {
        int n = 0;
        while (juce::CharacterFunctions::isDigit (*p))
            ++p, ++n;
        return n;
    };
    // A sign on its own leaves n at 0 and is refused below.
    if (*p == '+' || *p == '-')
        ++p;
    auto n = chiffres();
    if (*p == '.')
    {
        ++p;
        n += chiffres();
    }
    // ".5" and "5." pass, while "." and "-." have no digit and give nullopt.
    if (n == 0)
        return std::nullopt;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // "1e" and "1e+" are refused.
        if (chiffres() == 0)
            return std::nullopt;
    }
    // Any character left over fails, as in "12abc". "nan" and "inf" have already failed for lack
    // of digits.
    if (! p.isEmpty())
        return std::nullopt;

    // The whole text has matched the grammar, so getDoubleValue reads all of it. "1e400" gives
    // infinity and is refused.
    const auto v = t.getDoubleValue();
    if (! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::String texteSigne (double valeur, int decimales)
{
    // With no decimals the magnitude is truncated by the cast: 2.7 gives "+2", and 0.4 gives "+0".
    const auto corps =
        decimales > 0 ? juce::String (std::abs (valeur), decimales).replace (".", ",") : juce::String ((long long) std::abs (valeur));
    if (valeur > 0.0)
        return "+" + corps;
    if (valeur < 0.0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + corps; // U+2212 minus sign
    // 0 and −0.0 get no sign.
    return corps;
}

juce::AudioProcessorValueTreeState::ParameterLayout creerDisposition()
{
    juce::AudioProcessorValueTreeState::ParameterLayout disposition;
    // The layout follows catalogue order, which ordre and the members' indices share.
    for (const auto& e : catalogue)
        disposition.add (creer (e));
    return disposition;
}

// The initialisers run in member declaration order: id comes from entree, then objet and
// valeurBrute from id, and plage from objet. Reordering the members breaks this chain.
Parametre::Parametre (juce::AudioProcessorValueTreeState& arbre, Cle cle)
    : entree (parametres::entree (cle)), id (entree.id), objet (arbre.getParameter (id)), valeurBrute (arbre.getRawParameterValue (id)),
      plage (objet != nullptr ? objet->getNormalisableRange() : juce::NormalisableRange<float> (entree.min, entree.max, entree.pas)),
      defaut (entree.defaut)
{}

float Parametre::valeur() const
{
    if (objet == nullptr)
        return defaut;
    // For example, a range of 0 … 100 with a step of 1 maps a stored 0.254 to 25.4, which snaps to
    // 25.
    return plage.snapToLegalValue (plage.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, objet->getValue())));
}

void Parametre::regler (float valeurEnUnites) const
{
    if (objet == nullptr || ! std::isfinite (valeurEnUnites))
        return;
    // The value is clamped before snapping, so 150 on 0 … 100 becomes 100, which is normalised 1.
    const float x = juce::jlimit (plage.start, plage.end, valeurEnUnites);
    geste (*objet, plage.convertTo0to1 (plage.snapToLegalValue (x)));
}

void Parametre::reglerNormalise (float normalise) const
{
    if (objet == nullptr || ! std::isfinite (normalise))
        return;
    // geste clamps the value to 0 … 1, so an out-of-range value lands on an end.
    geste (*objet, normalise);
}

JeuParametres::JeuParametres (juce::AudioProcessorValueTreeState& arbre)
    : membres (creerMembres (arbre, std::make_index_sequence<nbParametres>()))
{}

ReglagesMoteur JeuParametres::lireReglages() const noexcept
{
    ReglagesMoteur r;
    for (const auto& p : membres)
        reglerValeur (r, p.entree.cle, p.entree.arrondir (p.brut()));
    return r;
}

const Parametre* JeuParametres::trouver (const juce::String& id) const noexcept
{
    for (const auto& p : membres)
        if (id == p.id)
            return &p;
    return nullptr;
}

void JeuParametres::regler (const juce::String& id, float valeurEnUnites) const
{
    if (const auto* p = trouver (id))
        p->regler (valeurEnUnites);
}

float valeurDe (const ReglagesMoteur& r, Cle cle) noexcept
{
    switch (cle)
    {
        case Cle::attaque: return r.attaque;
        case Cle::sustain: return r.sustain;
        case Cle::vitesse: return r.vitesse;
        case Cle::focus: return (float) r.focus;
        case Cle::sortie: return r.sortieDb;
        case Cle::mix: return r.mix;
        case Cle::clip: return r.clip ? 1.0f : 0.0f;
    }
    // This is reached only when cle holds no named enumerator.
    return 0.0f;
}

void reglerValeur (ReglagesMoteur& r, Cle cle, float valeur) noexcept
{
    switch (cle)
    {
        case Cle::attaque: r.attaque = valeur; break;
        case Cle::sustain: r.sustain = valeur; break;
        case Cle::vitesse: r.vitesse = valeur; break;
        // focus is rounded through its entry again, so reglerValeur after valeurDe gives back the
        // same integer.
        case Cle::focus: r.focus = (int32_t) entree (Cle::focus).arrondir (valeur); break;
        case Cle::sortie: r.sortieDb = valeur; break;
        case Cle::mix: r.mix = valeur; break;
        // The 0.5 threshold reads valeurDe's 0 / 1 encoding of the switch.
        case Cle::clip: r.clip = valeur > 0.5f; break;
    }
}

std::array<std::pair<const char*, float>, nbParametres> valeursDe (const ReglagesMoteur& r)
{
    std::array<std::pair<const char*, float>, nbParametres> valeurs;
    for (const auto& e : catalogue)
        valeurs[(size_t) e.cle] = { e.id, valeurDe (r, e.cle) };
    return valeurs;
}
} // namespace bremoni::parametres
