/*
 * Applies a preset to a hosted instance and lists the factory presets. appliquerPreselection takes
 * one of two paths by the text's ending. A .vstpreset path is size-checked, read and parsed by
 * preselection::lireFichier; blocProcesseur cuts the wrapper's private trailer from the state,
 * which is then loaded. Any other text is looked up among the factory presets by name or
 * identifier, and every catalogue parameter is set through reglerParametre. listerPreselections
 * prints the same values, formatted by texteValeur, that the factory path would set.
 */
#include "Preselection.h"

#include "Hote.h"
#include "autoreglage/Preselections.h"
#include "parametres/Parametres.h"
#include "plugin/FichierVstPreset.h"

#include <cstring>

namespace druvina::hote
{
namespace
{
using namespace bremoni;

// The processor's own block inside the VST3 wrapper's component state: without the
// wrapper's private trailer (a zero, its tree, the tree's size, "JUCEPrivateData").
juce::MemoryBlock blocProcesseur (const std::vector<uint8_t>& etat)
{
    static constexpr char marque[] = "JUCEPrivateData";
    const size_t longueurMarque = sizeof (marque) - 1;
    size_t taille = etat.size();
    // Only a state at least as long as the marker plus the 16 fixed bytes before it (8 for the
    // size, 8 more) is examined; a shorter state or one without the marker is returned whole.
    if (taille >= longueurMarque + 16 && std::memcmp (etat.data() + taille - longueurMarque, marque, longueurMarque) == 0)
    {
        uint64_t prive = 0;
        // The 8 bytes just before the marker are read as a little-endian size, the last byte
        // shifted in first.
        for (int i = 7; i >= 0; --i)
            prive = (prive << 8) | etat[taille - longueurMarque - 8 + (size_t) i];
        // A stated size larger than what lies before the trailer leaves the state whole instead of
        // wrapping taille. Example: a 100-byte state with a 20-byte tree: 20 <= 100 - 15 - 16 =
        // 69, so taille becomes 100 - 20 - 15 - 16 = 49.
        if (prive <= taille - longueurMarque - 16)
            taille -= (size_t) prive + longueurMarque + 16;
    }
    return { etat.data(), taille };
}

// Whole values are written without decimals ("2", not "2.0") so reglerParametre's index paths
// accept them; 0.5 stays "0.5".
juce::String texteValeur (float v) { return v == std::round (v) ? juce::String ((int) v) : juce::String (v); }
} // namespace

bool appliquerPreselection (juce::AudioPluginInstance& instance, const juce::String& texte, juce::String& erreur)
{
    if (texte.endsWithIgnoreCase (".vstpreset"))
    {
        const auto fichier = juce::File::getCurrentWorkingDirectory().getChildFile (texte);
        if (! fichier.existsAsFile())
            return (erreur = "no file at " + fichier.getFullPathName()), false;
        if (fichier.getSize() > (juce::int64) preselection::tailleMaxFichier)
            return (erreur = fichier.getFullPathName() + ": larger than a preset of this plug-in can be"), false;
        juce::MemoryBlock donnees;
        if (! fichier.loadFileAsData (donnees))
            return (erreur = "cannot read " + fichier.getFullPathName()), false;
        std::vector<uint8_t> etat;
        std::string raison;
        if (! preselection::lireFichier ((const uint8_t*) donnees.getData(), donnees.getSize(), etat, raison))
            return (erreur = fichier.getFullPathName() + ": " + juce::String (raison)), false;
        appliquerEtat (instance, etatHoteDepuisPlugin (instance, blocProcesseur (etat)));
        return true;
    }

    const autoreglage::Preselection* p = nullptr;
    // The first preset whose name or identifier matches wins; memeNom ignores case, so "KICK"
    // finds "Kick".
    for (const auto& candidate : autoreglage::preselections())
        if (p == nullptr && (memeNom (candidate.nom, texte) || memeNom (candidate.identifiant, texte)))
            p = &candidate;
    if (p == nullptr)
        return (erreur = "no factory preset named \"" + texte + "\" (see druvina-host presets)"), false;
    // Stops at the first parameter refused, with reglerParametre's reason in erreur.
    for (const auto& e : parametres::catalogue)
        if (! reglerParametre (instance, e.id, texteValeur (parametres::valeurDe (p->reglages, e.cle)), erreur))
            return false;
    return true;
}

juce::String listerPreselections()
{
    juce::String texte;
    for (const auto& p : autoreglage::preselections())
    {
        texte << p.identifiant.paddedRight (' ', 16) << "  " << p.nom;
        juce::StringArray valeurs;
        for (const auto& e : parametres::catalogue)
            valeurs.add (juce::String (e.id) + "=" + texteValeur (parametres::valeurDe (p.reglages, e.cle)));
        texte << "\n    " << valeurs.joinIntoString (" ") << "\n";
    }
    return texte;
}
} // namespace druvina::hote
