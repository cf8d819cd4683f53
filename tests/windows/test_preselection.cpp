// Under Wine, the Windows bundle loads a factory preset file (the one the zip ships,
// as the native build generated it) through JUCE's VST3 hosting and gives the table's values.
#include "Hote.h"
#include "autoreglage/Preselections.h"
#include "parametres/Parametres.h"

#include <gtest/gtest.h>

using namespace druvina::hote;
using namespace bremoni;

TEST (PreselectionWindows, UnFichierDonneSesValeurs)
{
    juce::String erreur;
    auto instance = chargerBundle (juce::File (DRUVINA_VST3), 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    ASSERT_TRUE (preparer (*instance, 48000.0, 512, 2));

    const auto& p = *autoreglage::trouverPreselection ("basse-808");
    juce::MemoryBlock fichier;
    ASSERT_TRUE (juce::File (DRUVINA_PRESETS_VST3).getChildFile ("Basse - 808.vstpreset").loadFileAsData (fichier));

    struct Visiteur : juce::ExtensionsVisitor
    {
        explicit Visiteur (const juce::MemoryBlock& f) : donnees (f) {}
        void visitVST3Client (const VST3Client& client) override { ok = client.setPreset (donnees); }
        const juce::MemoryBlock& donnees;
        bool ok = false;
    } visiteur (fichier);
    instance->getExtensions (visiteur);
    ASSERT_TRUE (visiteur.ok);
    pomperMessages (delaiNotificationsMs);

    for (const auto& e : parametres::catalogue)
    {
        auto* parametre = trouverParametre (*instance, e.id);
        ASSERT_NE (parametre, nullptr) << e.id;
        EXPECT_EQ (e.arrondir (e.min + parametre->getValue() * (e.max - e.min)), parametres::valeurDe (p.reglages, e.cle)) << e.id;
    }
}
