#include "Reglages.h"

#include "parametres/ArbreAutonome.h"
#include "parametres/Catalogue.h"

#include <cmath>
#include <cstdlib>

#if ! JUCE_WINDOWS
#include <clocale>
#include <cwctype>
#include <locale.h>
#endif

namespace druvina::hote
{
namespace
{
// The VST3 wrapper numbers each parameter from the hash of its ID, top bit cleared.
juce::String numeroVst3 (const juce::String& id) { return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu); }

// Whether a hosted parameter's ID names the plug-in's parameter id: the VST3
// number above, or the LV2 parameter URI, which ends in ":" and the ID.
bool designe (const juce::String& idHote, const juce::String& id) { return idHote == numeroVst3 (id) || idHote.endsWith (":" + id); }
} // namespace

juce::AudioProcessorParameter* trouverParametre (juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* p : instance.getParameters())
        if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (designe (hp->getParameterID(), id))
                return p;
    return nullptr;
}

juce::String idDe (const juce::AudioProcessorParameter& parametre)
{
    const auto* hp = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parametre);
    if (hp == nullptr)
        return {};

    for (const auto& e : bremoni::parametres::catalogue)
        if (designe (hp->getParameterID(), e.id))
            return e.id;
    return hp->getParameterID();
}

namespace
{
struct Plage
{
    float min = 0.0f, max = 0.0f;
    bool entiere = false; // a choice or a switch: whole numbers only
};

// A parameter's range in its own units as the plug-in's parameter set declares it
// (the table its layout is made from, not what a host format makes of it); false for
// an ID the set does not have.
bool plageDe (const juce::String& id, Plage& plage)
{
    ArbreAutonome arbre;
    const bremoni::parametres::JeuParametres jeu (arbre.arbre);
    const auto* p = jeu.trouver (id);
    if (p == nullptr)
        return false;
    plage.min = p->plage.start;
    plage.max = p->plage.end;
    plage.entiere =
        dynamic_cast<juce::AudioParameterChoice*> (p->objet) != nullptr || dynamic_cast<juce::AudioParameterBool*> (p->objet) != nullptr;
    return true;
}

// A number given for id, within its range; the reason otherwise.
bool nombreDansPlage (const juce::String& id, const juce::String& texte, juce::String& erreur)
{
    Plage plage;
    if (! plageDe (id, plage))
        return true;
    char* fin = nullptr;
    const double v = std::strtod (texte.toRawUTF8(), &fin);
    const auto bornes = " (" + juce::String (plage.min) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa6 "))
        + juce::String (plage.max) + (plage.entiere ? ", whole numbers)" : ")");
    if (fin == nullptr || *fin != '\0')
        erreur = "value \"" + texte + "\" is not a number";
    else if (! (v >= plage.min && v <= plage.max) || (plage.entiere && v != std::floor (v)))
        erreur = "value " + texte + " out of range for \"" + id + "\"" + bornes;
    else
        return true;
    return false;
}
} // namespace

namespace
{
// A character's lower case, Unicode's: JUCE's (towlower) follows the process's
// locale, which is "C" unless the host sets one, where only A to Z have cases.
juce::juce_wchar minuscule (juce::juce_wchar c)
{
#if ! JUCE_WINDOWS
    static const locale_t unicode = ::newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
    if (unicode != (locale_t) nullptr)
        return (juce::juce_wchar)::towlower_l ((wint_t) c, unicode);
#endif
    // Latin-1 by hand where no such locale is installed.
    constexpr juce::juce_wchar multiplication = 0xd7;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != multiplication))
        return c + 0x20;
    return juce::CharacterFunctions::toLowerCase (c);
}
} // namespace

bool memeNom (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer(), q = b.getCharPointer();
    for (;;)
    {
        const auto x = p.getAndAdvance(), y = q.getAndAdvance();
        if (x != y && minuscule (x) != minuscule (y))
            return false;
        if (x == 0)
            return true;
    }
}

bool reglerParametre (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valeur, juce::String& erreur)
{
    auto* p = trouverParametre (instance, id);
    if (p == nullptr)
    {
        erreur = "unknown parameter \"" + id + "\"";
        return false;
    }

    const auto texte = valeur.trim();
    const bool numerique = texte.isNotEmpty() && texte.retainCharacters ("+-0123456789.eE") == texte;
    float normalise = 0.0f;
    if (numerique && ! nombreDansPlage (id, texte, erreur))
        return false;

    // A choice or a switch of the plug-in's is given by its index. The catalogue says
    // which they are: JUCE's VST3 hosting lists no value texts, so a hosted choice looks
    // like an integer parameter, whose number would be read as a text ("1" is no
    // choice's name: the first choice).
    namespace pa = bremoni::parametres;
    pa::Cle cle {};
    const bool parIndex = pa::trouverCle (id.toStdString(), cle)
        && (pa::entree (cle).genre == pa::Genre::choix || pa::entree (cle).genre == pa::Genre::interrupteur);

    // An integer parameter (an LV2 lv2:integer port: discrete, neither a switch nor a
    // list of names) takes the number as its value, not as an index.
    const bool entier = ! parIndex && p->isDiscrete() && ! p->isBoolean() && p->getAllValueStrings().isEmpty();

    if (! numerique && parIndex)
    {
        // By its name in the plug-in's own words, whatever the format shows of it.
        const auto& e = pa::entree (cle);
        int index = -1;
        for (int i = 0; i < e.nbChoix() && index < 0; ++i)
            if (memeNom (juce::String (juce::CharPointer_UTF8 (e.choix[(size_t) i])), texte))
                index = i;
        if (index < 0)
        {
            juce::StringArray noms;
            for (int i = 0; i < e.nbChoix(); ++i)
                noms.add (e.choix[(size_t) i]);
            erreur = "value \"" + texte + "\" not understood for \"" + id + "\" (" + noms.joinIntoString (", ") + ", or 0 to "
                + juce::String (e.nbChoix() - 1) + ")";
            return false;
        }
        normalise = (float) index / (float) (e.nbChoix() - 1);
    }
    else if (numerique && (parIndex || (p->isDiscrete() && ! entier)))
    {
        const int pas = parIndex ? pa::entree (cle).nbChoix() : juce::jmax (2, p->getNumSteps());
        const double index = texte.getDoubleValue();
        if (index < 0.0 || index > pas - 1 || index != std::floor (index))
        {
            erreur = "value " + texte + " out of range for \"" + id + "\"";
            return false;
        }
        normalise = (float) (index / (pas - 1));
    }
    else if (numerique || p->isDiscrete())
    {
        normalise = p->getValueForText (texte);
        if (! numerique && ! memeNom (p->getText (normalise, 64), texte))
        {
            erreur = "value \"" + texte + "\" not understood for \"" + id + "\"";
            return false;
        }
    }
    else
    {
        erreur = "value \"" + texte + "\" is not a number";
        return false;
    }

    p->beginChangeGesture();
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalise));
    p->endChangeGesture();
    return true;
}
} // namespace druvina::hote
