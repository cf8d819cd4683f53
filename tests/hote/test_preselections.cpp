// The factory presets as hosts find them: the .vstpreset files loaded through JUCE's
// VST3 hosting into the built module, and the LV2 presets listed and applied by jalv
// (through lilv, whose state restore sets the ports and hands the plug-in its state).
// Each gives exactly the values of the table they were generated from.
#include "Hote.h"
#include "LancerHote.h"
#include "autoreglage/Preselections.h"
#include "parametres/Parametres.h"
#include "plugin/FichierVstPreset.h"

#include <gtest/gtest.h>

#include <map>

using namespace druvina::hote;
using namespace bremoni;

namespace
{
const juce::File bundleVst3 { DRUVINA_VST3 };
const juce::File bundleLv2 { DRUVINA_LV2 };
const juce::File dossierPresets { DRUVINA_PRESETS_VST3 };
const juce::File dossierEssais { DRUVINA_ESSAIS_HOTE };

juce::File fichierDe (const autoreglage::Preselection& p) { return dossierPresets.getChildFile (autoreglage::nomDeFichierVst3 (p.nom)); }

// The hosted parameter's value in its own units, on its step.
float valeurHote (juce::AudioPluginInstance& instance, const parametres::Entree& e)
{
    auto* p = trouverParametre (instance, e.id);
    if (p == nullptr)
        return -999.0f;
    return e.arrondir (e.min + p->getValue() * (e.max - e.min));
}

void attendreValeurs (juce::AudioPluginInstance& instance, const ReglagesMoteur& attendu, const juce::String& quoi)
{
    for (const auto& e : parametres::catalogue)
        EXPECT_EQ (valeurHote (instance, e), parametres::valeurDe (attendu, e.cle)) << quoi << ": " << e.id;
}

bool charger (juce::AudioPluginInstance& instance, const juce::MemoryBlock& fichier)
{
    // What VST3PluginFormat::setStateFromVSTPresetFile does: the SDK's preset reader
    // checks the class ID and hands the component state to the module.
    struct Visiteur : juce::ExtensionsVisitor
    {
        explicit Visiteur (const juce::MemoryBlock& f) : fichier (f) {}
        void visitVST3Client (const VST3Client& client) override { ok = client.setPreset (fichier); }
        const juce::MemoryBlock& fichier;
        bool ok = false;
    } visiteur (fichier);
    instance.getExtensions (visiteur);
    const bool ok = visiteur.ok;
    pomperMessages (delaiNotificationsMs);
    return ok;
}
} // namespace

TEST (Preselections, TableDansLesLimites)
{
    const auto& liste = autoreglage::preselections();
    EXPECT_LE (liste.size(), 12u);
    juce::StringArray noms, identifiants;
    for (const auto& p : liste)
    {
        noms.addIfNotAlreadyThere (p.nom);
        identifiants.addIfNotAlreadyThere (p.identifiant);
        for (const auto& e : parametres::catalogue)
        {
            const float v = parametres::valeurDe (p.reglages, e.cle);
            EXPECT_TRUE (v >= e.min && v <= e.max && e.arrondir (v) == v) << p.nom << " " << e.id;
        }
    }
    EXPECT_EQ ((size_t) noms.size(), liste.size());
    EXPECT_EQ ((size_t) identifiants.size(), liste.size());
}

// Every generated file loads through JUCE's VST3 hosting (the SDK's preset reader,
// the module's setState), moves the seven parameters to the table's values, and holds
// the component state the module itself then writes.
TEST (Preselections, ChaqueVstPresetDonneLesValeursDeLaTable)
{
    juce::String erreur;
    auto instance = chargerBundle (bundleVst3, 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    ASSERT_TRUE (preparer (*instance, 48000.0, 512, 2));

    EXPECT_EQ (dossierPresets.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), (int) autoreglage::preselections().size());
    // Named as hosts list them, punctuation and accents kept.
    for (const char* nom : { "Attaque forte, queue courte",
                             "Pi\xc3\xa8"
                             "ce adoucie",
                             "Parall\xc3\xa8le 50 %", "Basse - 808" })
        EXPECT_TRUE (dossierPresets.getChildFile (juce::String (juce::CharPointer_UTF8 (nom)) + ".vstpreset").existsAsFile()) << nom;
    for (const auto& p : autoreglage::preselections())
    {
        juce::MemoryBlock fichier;
        ASSERT_TRUE (fichierDe (p).loadFileAsData (fichier)) << fichierDe (p).getFullPathName();
        ASSERT_TRUE (charger (*instance, fichier)) << p.nom;
        attendreValeurs (*instance, p.reglages, p.nom);

        // The file's component state is byte for byte what the module's getState now writes.
        std::vector<uint8_t> etat;
        std::string raison;
        ASSERT_TRUE (preselection::lireFichier ((const uint8_t*) fichier.getData(), fichier.getSize(), etat, raison)) << raison;
        const auto composant = etatPluginDepuisHote (lireEtat (*instance));
        EXPECT_TRUE (composant.getSize() == etat.size() && std::memcmp (composant.getData(), etat.data(), etat.size()) == 0)
            << p.nom << ": " << composant.getSize() << " bytes from the module, " << etat.size() << " in the file";

        const std::string octets ((const char*) fichier.getData(), fichier.getSize());
        EXPECT_NE (octets.find ("<Attr id=\"PlugInCategory\" value=\"Fx|Dynamics\""), std::string::npos) << p.nom;
        EXPECT_NE (octets.find ("<Attr id=\"Name\" value=\"" + p.nom.toStdString() + "\""), std::string::npos) << p.nom;
    }
}

// A file cut short, or made for another plug-in, is refused by the host and leaves
// the module as it was; druvina-host's own reader refuses those and an oversized one
// (larger than any preset, or a chunk announced past the file's end).
TEST (Preselections, FichiersAbimesRefusesSansRienChanger)
{
    juce::String erreur;
    auto instance = chargerBundle (bundleVst3, 48000.0, 512, erreur);
    ASSERT_NE (instance, nullptr) << erreur;
    ASSERT_TRUE (preparer (*instance, 48000.0, 512, 2));

    const auto& liste = autoreglage::preselections();
    const auto& kick = *autoreglage::trouverPreselection ("kick");
    const auto& autre = liste.back();
    juce::MemoryBlock fichierKick, bon;
    ASSERT_TRUE (fichierDe (kick).loadFileAsData (fichierKick));
    ASSERT_TRUE (fichierDe (autre).loadFileAsData (bon));

    // Cut within the header, the state or the chunk list's entry for the state (a file
    // cut only in its last entry, the meta information's, still holds a whole state).
    std::vector<std::pair<const char*, juce::MemoryBlock>> abimes;
    for (const size_t n : { (size_t) 0, (size_t) 20, preselection::tailleEntete, bon.getSize() / 2, bon.getSize() - 30 })
        abimes.push_back ({ "truncated", juce::MemoryBlock (bon.getData(), n) });
    auto autreClasse = bon;
    ((char*) autreClasse.getData())[8 + 31] = 'F';
    abimes.push_back ({ "another class ID", autreClasse });

    for (const auto& [quoi, donnees] : abimes)
    {
        ASSERT_TRUE (charger (*instance, fichierKick));
        EXPECT_FALSE (charger (*instance, donnees)) << quoi << " " << donnees.getSize();
        attendreValeurs (*instance, kick.reglages, juce::String (quoi) + " " + juce::String (donnees.getSize()));

        std::vector<uint8_t> etat;
        std::string raison;
        EXPECT_FALSE (preselection::lireFichier ((const uint8_t*) donnees.getData(), donnees.getSize(), etat, raison)) << quoi;
        EXPECT_TRUE (etat.empty());
    }

    // For the tool's reader, also a file missing its last byte, one past the bound, and
    // a state chunk announced past the end.
    std::vector<uint8_t> etat;
    std::string raison;
    EXPECT_FALSE (preselection::lireFichier ((const uint8_t*) bon.getData(), bon.getSize() - 1, etat, raison));
    std::vector<uint8_t> grand ((const uint8_t*) bon.getData(), (const uint8_t*) bon.getData() + bon.getSize());
    grand.resize (preselection::tailleMaxFichier + 1, 0);
    EXPECT_FALSE (preselection::lireFichier (grand.data(), grand.size(), etat, raison));
    std::vector<uint8_t> longChunk ((const uint8_t*) bon.getData(), (const uint8_t*) bon.getData() + bon.getSize());
    // The list's first entry ("Comp") is 8 bytes into the list; its size 12 bytes into the entry.
    uint64_t debutListe = 0;
    std::memcpy (&debutListe, longChunk.data() + 40, 8);
    const uint64_t enorme = 0x7fffffffffffffffull;
    std::memcpy (longChunk.data() + debutListe + 8 + 12, &enorme, 8);
    EXPECT_FALSE (preselection::lireFichier (longChunk.data(), longChunk.size(), etat, raison));
    EXPECT_TRUE (etat.empty());

    // The good file reads, and its state is what the module was given.
    EXPECT_TRUE (preselection::lireFichier ((const uint8_t*) bon.getData(), bon.getSize(), etat, raison)) << raison;
    EXPECT_FALSE (etat.empty());
}

// jalv lists every preset of the bundle by its name (through lilv), and applying one
// (lilv's state restore: the port values, then the plug-in's state) sets the seven
// controls to the table's values.
TEST (Preselections, JalvListeEtAppliqueChaquePreset)
{
    juce::String commandes = "presets\n";
    for (const auto& p : autoreglage::preselections())
        commandes << "preset " DRUVINA_LV2URI ":preset:" << p.identifiant << "\ncontrols\n";
    const juce::String ligne = "printf '" + commandes.replace ("\n", "\\n").replace ("%", "%%") + "' | LV2_PATH='"
        + bundleLv2.getParentDirectory().getFullPathName() + "' '" + dossierEssais.getChildFile ("avec-jack.sh").getFullPathName()
        + "' jalv '" DRUVINA_LV2URI "'";
    const auto s = lancerProgramme ({ "timeout", "-k2", "120", "bash", "-c", ligne });
    ASSERT_EQ (s.code, 0) << s.texte;

    for (const auto& p : autoreglage::preselections())
        EXPECT_TRUE (s.texte.contains (DRUVINA_LV2URI ":preset:" + p.identifiant + " (" + p.nom + ")")) << p.nom << "\n" << s.texte;

    // After each "preset", jalv prints the controls twice (on applying, then for
    // "controls"), after what it prints on starting: the last two blocks per preset.
    auto blocs = juce::StringArray::fromTokens (s.texte, "\n", "");
    std::vector<std::map<juce::String, float>> lus;
    std::map<juce::String, float> courant;
    for (auto l : blocs)
    {
        l = l.trimCharactersAtStart ("> ");
        if (! l.matchesWildcard ("* = *", false) || l.containsChar (':'))
            continue;
        const auto symbole = l.upToFirstOccurrenceOf (" = ", false, false).trim();
        courant[symbole] = l.fromFirstOccurrenceOf (" = ", false, false).getFloatValue();
        if (symbole == "clip")
        {
            lus.push_back (courant);
            courant.clear();
        }
    }
    const auto& liste = autoreglage::preselections();
    ASSERT_GE (lus.size(), 2 * liste.size()) << s.texte;
    const size_t debut = lus.size() - 2 * liste.size();
    for (size_t i = 0; i < liste.size(); ++i)
        for (const auto& e : parametres::catalogue)
        {
            const auto& l = lus[debut + 2 * i + 1];
            EXPECT_EQ (l.count (e.id) ? l.at (e.id) : -999.0f, parametres::valeurDe (liste[i].reglages, e.cle))
                << liste[i].nom << " " << e.id;
        }
}

// druvina-host lists the table; a render with each class's preset (both bundles) equals
// the render with --set of the same values, bit for bit; a user's file that is not a
// preset of this plug-in is refused with the file's exit code and writes nothing.
TEST (Preselections, OutilListeRendEtRefuse)
{
    const auto liste = lancerHote ({ "presets" });
    ASSERT_EQ (liste.code, 0) << liste.texte;
    for (const auto& p : autoreglage::preselections())
        EXPECT_TRUE (liste.texte.contains (p.identifiant.paddedRight (' ', 16) + "  " + p.nom + "\n")) << liste.texte;

    const juce::File entree = juce::File (DRUVINA_FIXTURES).getChildFile ("batterie.wav");
    const auto dossier = juce::File::createTempFile ("druvina-presets");
    ASSERT_TRUE (dossier.createDirectory());
    const auto a = dossier.getChildFile ("a.wav"), b = dossier.getChildFile ("b.wav");
    const auto texteValeur = [] (float v) { return v == std::round (v) ? juce::String ((int) v) : juce::String (v); };

    for (const auto& bundle : { bundleVst3, bundleLv2 })
        for (const auto classe : autoreglage::classesSon)
        {
            const auto& p = *autoreglage::trouverPreselection (autoreglage::nomDeClasse (classe));
            juce::StringArray avecSet { "--bundle", bundle.getFullPathName(), "render", entree.getFullPathName(), b.getFullPathName() };
            for (const auto& e : parametres::catalogue)
                avecSet.addArray ({ "--set", juce::String (e.id) + "=" + texteValeur (parametres::valeurDe (p.reglages, e.cle)) });
            const auto r1 = lancerHote (
                { "--bundle", bundle.getFullPathName(), "render", entree.getFullPathName(), a.getFullPathName(), "--preset", p.nom });
            const auto r2 = lancerHote (avecSet);
            ASSERT_EQ (r1.code, 0) << r1.texte;
            ASSERT_EQ (r2.code, 0) << r2.texte;
            juce::MemoryBlock da, db;
            a.loadFileAsData (da);
            b.loadFileAsData (db);
            EXPECT_TRUE (da.getSize() > 1000 && da == db) << p.nom << " " << bundle.getFileName();
        }

    juce::MemoryBlock kick;
    ASSERT_TRUE (fichierDe (*autoreglage::trouverPreselection ("kick")).loadFileAsData (kick));
    const auto coupe = dossier.getChildFile ("coupe.vstpreset");
    coupe.replaceWithData (kick.getData(), kick.getSize() / 2);
    const auto sortie = dossier.getChildFile ("jamais.wav");
    for (const auto& bundle : { bundleVst3, bundleLv2 })
    {
        const auto r = lancerHote ({ "--bundle", bundle.getFullPathName(), "render", entree.getFullPathName(), sortie.getFullPathName(),
                                     "--preset", coupe.getFullPathName() });
        EXPECT_EQ (r.code, sortieFichier) << r.texte;
        EXPECT_FALSE (sortie.exists());
        const auto inconnu = lancerHote ({ "--bundle", bundle.getFullPathName(), "state", "save",
                                           dossier.getChildFile ("e.bin").getFullPathName(), "--preset", "Inconnu" });
        EXPECT_EQ (inconnu.code, sortieUsage) << inconnu.texte;

        // A user's file loads like the factory one: the state it carries.
        const auto etat = dossier.getChildFile ("etat.bin");
        const auto s = lancerHote ({ "--bundle", bundle.getFullPathName(), "state", "save", etat.getFullPathName(), "--preset",
                                     fichierDe (*autoreglage::trouverPreselection ("basse-808")).getFullPathName() });
        ASSERT_EQ (s.code, 0) << s.texte;
        const auto l = lancerHote ({ "--bundle", bundle.getFullPathName(), "state", "load", etat.getFullPathName() });
        EXPECT_TRUE (l.texte.contains ("Sustain   -20") && l.texte.contains ("Focus     Low")) << l.texte;
    }
    dossier.deleteRecursively();
}

// Ardour 7 (its headless Lua tool, dummy backend) lists every preset of the bundle for
// the plug-in, and its load_preset (what its preset menu does) moves the seven
// controls to the table's values.
TEST (Preselections, ArdourListeEtAppliqueChaquePreset)
{
    const auto dossier = juce::File::createTempFile ("druvina-ardour");
    ASSERT_TRUE (dossier.getChildFile ("config").createDirectory());
    const auto s = lancerProgramme (
        { "env", "LV2_PATH=" + bundleLv2.getParentDirectory().getFullPathName(),
          "XDG_CONFIG_HOME=" + dossier.getChildFile ("config").getFullPathName(), "XDG_CACHE_HOME=" + dossier.getFullPathName(),
          "DRUVINA_SESSION=" + dossier.getChildFile ("session").getFullPathName(), "DRUVINA_URI=" DRUVINA_LV2URI, "timeout", "-k2", "120",
          "ardour7-lua", dossierEssais.getChildFile ("ardour/presets.lua").getFullPathName() });
    dossier.deleteRecursively();
    ASSERT_TRUE (s.texte.contains ("\nfin")) << s.texte;

    std::map<juce::String, std::map<juce::String, float>> valeurs;
    juce::StringArray listes;
    for (const auto& ligne : juce::StringArray::fromLines (s.texte))
    {
        const auto mots = juce::StringArray::fromTokens (ligne, " ", "");
        if (mots.size() == 2 && mots[0] == "liste")
            listes.add (mots[1]);
        else if (mots.size() == 4 && mots[0] == "valeur")
            valeurs[mots[1]][mots[2]] = mots[3].getFloatValue();
    }
    EXPECT_EQ ((size_t) listes.size(), autoreglage::preselections().size()) << s.texte;
    for (const auto& p : autoreglage::preselections())
    {
        const juce::String uri = DRUVINA_LV2URI ":preset:" + p.identifiant;
        EXPECT_TRUE (listes.contains (uri)) << uri;
        for (const auto& e : parametres::catalogue)
        {
            const auto& v = valeurs[uri];
            EXPECT_EQ (v.count (e.id) ? v.at (e.id) : -999.0f, parametres::valeurDe (p.reglages, e.cle)) << p.nom << " " << e.id;
        }
    }
}

// Ardour 7.3 applies a VST3 preset from its preset menu by calling setComponentState
// while it holds a lock its own restartComponent takes: the plug-in calls nothing of
// the host's from inside, so every factory preset loads (in the same session, one
// after the other, twice over) and moves the parameters to the table's values.
// Through Ardour's headless Lua tool, the bundle scanned by Ardour's own scanner.
TEST (Preselections, ArdourChargeChaquePresetVst3SansSeFiger)
{
    const auto normalise = [] (const autoreglage::Preselection& p, const parametres::Entree& e) {
        return (parametres::valeurDe (p.reglages, e.cle) - e.min) / (e.max - e.min);
    };
    const auto nomFichier = [] (const autoreglage::Preselection& p) {
        return autoreglage::nomDeFichierVst3 (p.nom).upToLastOccurrenceOf (".vstpreset", false, false);
    };
    juce::StringArray attenduParPreset;
    for (const auto& p : autoreglage::preselections())
    {
        juce::StringArray v;
        for (const auto& e : parametres::catalogue)
            v.add (juce::String (normalise (p, e), 6));
        attenduParPreset.add (nomFichier (p) + "=" + v.joinIntoString (","));
    }
    const auto attendus = attenduParPreset.joinIntoString (";");

    const auto dossier = juce::File::createTempFile ("druvina-ardour-vst3");
    const auto maison = dossier.getChildFile ("maison");
    const auto vst3 = maison.getChildFile (".vst3");
    ASSERT_TRUE (dossier.getChildFile ("config").createDirectory());
    ASSERT_TRUE (vst3.getChildFile ("presets/Bremoni").createDirectory());
    // Copied as a user installs them (cp keeps the module executable, which Ardour asks of it).
    ASSERT_EQ (lancerProgramme ({ "cp", "-R", bundleVst3.getFullPathName(), vst3.getFullPathName() }).code, 0);
    // Ardour's scanner dates its cache file to the module's time in whole seconds, and
    // Ardour then takes a module whose time has a fraction of a second for a newer one
    // (and lists it as updated, not usable): the copy gets whole seconds, as a bundle
    // unpacked from an archive has.
    ASSERT_EQ (lancerProgramme ({ "find", vst3.getChildFile (bundleVst3.getFileName()).getFullPathName(), "-exec", "touch", "-h", "-d",
                                  "@1700000000", "{}", "+" })
                   .code,
               0);
    ASSERT_EQ (lancerProgramme ({ "cp", "-R", dossierPresets.getFullPathName(), vst3.getChildFile ("presets/Bremoni").getFullPathName() })
                   .code,
               0);
    const juce::StringArray environnement { "env",
                                            "HOME=" + maison.getFullPathName(),
                                            "XDG_CONFIG_HOME=" + dossier.getChildFile ("config").getFullPathName(),
                                            "XDG_CACHE_HOME=" + dossier.getFullPathName(),
                                            "DRUVINA_SESSION=" + dossier.getChildFile ("session").getFullPathName(),
                                            "DRUVINA_TOURS=2",
                                            "DRUVINA_ATTENDU=" + attendus };

    auto scan = environnement;
    scan.addArray ({ "LD_LIBRARY_PATH=/usr/lib/ardour7", "timeout", "-k2", "60", "/usr/lib/ardour7/ardour-vst3-scanner", "-q",
                     vst3.getChildFile (bundleVst3.getFileName()).getFullPathName() });
    const auto s0 = lancerProgramme (scan);
    ASSERT_EQ (s0.code, 0) << s0.texte;

    auto lua = environnement;
    lua.addArray ({ "timeout", "-k2", "120", "ardour7-lua", dossierEssais.getChildFile ("ardour/presets-vst3.lua").getFullPathName() });
    const auto s = lancerProgramme (lua);
    dossier.deleteRecursively();
    ASSERT_TRUE (s.texte.contains ("\nfin")) << "Ardour did not come back from a preset load (timeout: " << s.code << ")\n" << s.texte;

    std::map<juce::String, std::map<juce::String, float>> valeurs;
    juce::StringArray listes;
    int charges = 0;
    for (const auto& ligne : juce::StringArray::fromLines (s.texte))
    {
        if (ligne.startsWith ("liste "))
            listes.add (ligne.fromFirstOccurrenceOf (" ", false, false));
        else if (ligne.startsWith ("charge "))
            ++charges;
        else if (ligne.startsWith ("valeur "))
        {
            // valeur NAME PARAMETER VALUE: the preset's name has spaces, the last two words do not.
            const auto reste = ligne.fromFirstOccurrenceOf (" ", false, false);
            const auto valeur = reste.fromLastOccurrenceOf (" ", false, false);
            const auto avant = reste.upToLastOccurrenceOf (" ", false, false);
            valeurs[avant.upToLastOccurrenceOf (" ", false, false)][avant.fromLastOccurrenceOf (" ", false, false)] =
                valeur.getFloatValue();
        }
    }
    const auto& tableau = autoreglage::preselections();
    EXPECT_EQ ((size_t) listes.size(), tableau.size()) << s.texte;
    EXPECT_EQ ((size_t) charges, 2 * tableau.size()) << s.texte;
    for (const auto& p : tableau)
    {
        const auto nom = nomFichier (p);
        EXPECT_TRUE (listes.contains (nom)) << nom;
        for (const auto& e : parametres::catalogue)
        {
            const auto& v = valeurs[nom];
            EXPECT_NEAR (v.count (e.nom) ? v.at (e.nom) : -999.0f, normalise (p, e), 1.0e-4f) << p.nom << " " << e.nom;
        }
    }
}
