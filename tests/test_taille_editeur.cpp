// The window's own size: the user's settings file (where it lies, what it
// accepts, how it is written), the size chosen from the menu and the corner,
// remembered across editors, the host's scale on top, and the picture at each size.
#include "AffichageEssai.h"
#include "editor/DruvinaEditor.h"
#include "editor/Ecran.h"
#include "editor/PoigneeTaille.h"
#include "editor/PreferencesEditeur.h"
#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
bool servirJusqua (const std::function<bool()>& fait, int delaiMs)
{
    const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;
    while (! fait() && juce::Time::getMillisecondCounter() < fin)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return fait();
}

// An environment variable set for one test, put back as it was after.
struct VariableTemporaire
{
    VariableTemporaire (const char* n, const char* valeur) : nom (n)
    {
        if (const char* v = std::getenv (nom))
            ancienne = v, avait = true;
        if (valeur != nullptr)
            ::setenv (nom, valeur, 1);
        else
            ::unsetenv (nom);
    }
    ~VariableTemporaire()
    {
        if (avait)
            ::setenv (nom, ancienne.c_str(), 1);
        else
            ::unsetenv (nom);
    }
    const char* nom;
    std::string ancienne;
    bool avait = false;
};

// A configuration folder of the test's own, emptied between tests.
class Taille : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dossier.getFile().createDirectory();
        ASSERT_EQ (PreferencesEditeur::fichier(), fichier());
    }
    void TearDown() override { dossier.getFile().deleteRecursively(); }

    juce::TemporaryFile dossier;
    VariableTemporaire xdg { "XDG_CONFIG_HOME", dossier.getFile().getFullPathName().toRawUTF8() };
    juce::File fichier() const { return dossier.getFile().getChildFile ("Bremoni").getChildFile ("Druvina.conf"); }
};
} // namespace

TEST (PreferencesEditeur, LeFichierEstDansLeDossierDeConfigurationDeLUtilisateur)
{
    const auto maison = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Cas
    {
        const char* xdg;
        juce::File attendu;
    };
    const Cas cas[] = {
        { "/srv/conf", juce::File ("/srv/conf/Bremoni/Druvina.conf") },
        { nullptr, maison.getChildFile (".config/Bremoni/Druvina.conf") },
        { "", maison.getChildFile (".config/Bremoni/Druvina.conf") },
        { "relatif/conf", maison.getChildFile (".config/Bremoni/Druvina.conf") }, // not absolute: ignored, as XDG says
    };
    for (const auto& c : cas)
    {
        VariableTemporaire xdg ("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ (PreferencesEditeur::fichier(), c.attendu) << (c.xdg != nullptr ? c.xdg : "(unset)");
    }
}

TEST (PreferencesEditeur, TailleProche)
{
    const std::pair<double, int> cas[] = { { 100.0, 100 }, { 0.0, 75 },       { -50.0, 75 },    { 87.4, 75 },   { 87.6, 100 },
                                           { 137.0, 125 }, { 138.0, 150 },    { 174.0, 150 },   { 176.0, 200 }, { 1.0e9, 200 },
                                           { NAN, 100 },   { INFINITY, 200 }, { -INFINITY, 75 } };
    for (const auto& [pourcent, attendu] : cas)
        EXPECT_EQ (PreferencesEditeur::tailleProche (pourcent), attendu) << pourcent;
}

TEST_F (Taille, EcrireEtRelireChaqueTaille)
{
    EXPECT_EQ (PreferencesEditeur::lireTaille(), 100) << "no file yet";
    for (const int t : PreferencesEditeur::tailles)
    {
        ASSERT_TRUE (PreferencesEditeur::ecrireTaille (t)) << t;
        EXPECT_EQ (PreferencesEditeur::lireTaille(), t);
    }
    // A size not offered is refused, the file left as it was.
    for (const int t : { 0, 90, -100, 175, 1000 })
    {
        EXPECT_FALSE (PreferencesEditeur::ecrireTaille (t)) << t;
        EXPECT_EQ (PreferencesEditeur::lireTaille(), 200) << t;
    }
    // Written through a temporary file renamed over the old one: nothing else stays in the folder.
    EXPECT_EQ (fichier().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                                     "*"),
               1);
    EXPECT_EQ (fichier().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// Whatever lies in the file, reading gives an offered size and never fails: a
// line "taille=N" with N offered is taken, anything else is ignored.
TEST_F (Taille, UnFichierQuiNEstPasLeNotreDonneLaTailleParDefaut)
{
    struct Cas
    {
        std::string contenu;
        int attendu;
    };
    const Cas cas[] = {
        { "taille=150\n", 150 },
        { "# a comment\r\ntaille = 125\r\n", 125 },
        { "autre=3\ntaille=abc\ntaille=75\n", 75 },
        { "taille=0150", 150 },
        { "", 100 },
        { "taille=", 100 },
        { "taille=90", 100 },
        { "taille=-150", 100 },
        { "taille=1.5e2", 100 },
        { "taille=99999999999999999999", 100 },
        { "tailles=150", 100 },
        { std::string ("taille=150\0\n", 12), 100 },
        { "\xff\xfe\x00t\x00\x61", 100 },
        { "taille=200\n" + std::string (5000, '#'), 100 }, // larger than any file of ours
        { std::string (4000, '\n') + "taille=200", 200 },
    };
    fichier().getParentDirectory().createDirectory();
    for (const auto& c : cas)
    {
        ASSERT_TRUE (fichier().replaceWithData (c.contenu.data(), c.contenu.size()));
        EXPECT_EQ (PreferencesEditeur::lireTaille(), c.attendu) << juce::String (c.contenu.substr (0, 40));
    }
}

// What is not a regular file is neither read nor replaced: a folder, a FIFO (read
// without waiting for a writer); a link to a file is followed and stays a link.
TEST_F (Taille, CeQuiNEstPasUnFichierOrdinaireResteEnPlace)
{
    const auto f = fichier();
    f.getParentDirectory().createDirectory();

    ASSERT_TRUE (f.createDirectory());
    EXPECT_EQ (PreferencesEditeur::lireTaille(), 100);
    EXPECT_FALSE (PreferencesEditeur::ecrireTaille (150));
    EXPECT_TRUE (f.isDirectory());
    f.deleteRecursively();

    ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (PreferencesEditeur::lireTaille(), 100);
    EXPECT_FALSE (PreferencesEditeur::ecrireTaille (150));
    struct stat etat
    {};
    ASSERT_EQ (::lstat (f.getFullPathName().toRawUTF8(), &etat), 0);
    EXPECT_TRUE (S_ISFIFO (etat.st_mode));
    f.deleteFile();

    const auto vrai = dossier.getFile().getChildFile ("dotfiles/Druvina.conf");
    vrai.getParentDirectory().createDirectory();
    ASSERT_TRUE (vrai.replaceWithText ("taille=75\n"));
    ASSERT_TRUE (vrai.createSymbolicLink (f, true));
    EXPECT_EQ (PreferencesEditeur::lireTaille(), 75);
    EXPECT_TRUE (PreferencesEditeur::ecrireTaille (125));
    EXPECT_TRUE (f.isSymbolicLink());
    EXPECT_EQ (PreferencesEditeur::lireTaille (vrai), 125);

    // A folder that does not exist yet is made.
    f.getParentDirectory().deleteRecursively();
    EXPECT_TRUE (PreferencesEditeur::ecrireTaille (200));
    EXPECT_EQ (PreferencesEditeur::lireTaille(), 200);
}

TEST_F (Taille, ChoisieAuMenuRetenueParLEditeurSuivantHorsDeLEtat)
{
    DruvinaProcessor processeur;
    juce::MemoryBlock etatAvant;
    processeur.getStateInformation (etatAvant);
    {
        DruvinaEditor editeur (processeur);
        EXPECT_EQ (editeur.getTaille(), 100);
        EXPECT_TRUE (editeur.getTransform().isIdentity());

        // The menu: a header, then the five sizes, the current one ticked.
        auto menu = editeur.menuTaille();
        std::vector<std::pair<juce::String, bool>> entrees;
        std::function<void()> choix150;
        for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
        {
            const auto& entree = i.getItem();
            if (entree.isSectionHeader)
            {
                EXPECT_EQ (entree.text, juce::String (juce::CharPointer_UTF8 ("Taille de la fen\xc3\xaatre")));
                continue;
            }
            entrees.push_back ({ entree.text, entree.isTicked });
            if (entree.text == "150 %")
                choix150 = entree.action;
        }
        const std::vector<std::pair<juce::String, bool>> attendues { { "75 %", false },
                                                                     { "100 %", true },
                                                                     { "125 %", false },
                                                                     { "150 %", false },
                                                                     { "200 %", false } };
        EXPECT_EQ (entrees, attendues);
        ASSERT_TRUE (choix150 != nullptr);
        choix150();

        EXPECT_EQ (editeur.getTaille(), 150);
        EXPECT_EQ (editeur.getBounds(), juce::Rectangle<int> (0, 0, 980, 624)) << "the layout does not change";
        EXPECT_EQ (editeur.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1470, 936));
        EXPECT_EQ (PreferencesEditeur::lireTaille(), 150);

        // A holder fitting the editor to a window the host kept larger changes nothing.
        editeur.setBoundsConstrained ({ 0, 0, 2613, 1664 });
        EXPECT_EQ (editeur.getBounds(), juce::Rectangle<int> (0, 0, 980, 624));
        EXPECT_FALSE (editeur.isResizable()) << "the host is not offered to resize it";
    }
    {
        DruvinaProcessor autre; // another instance opens at the size last chosen
        DruvinaEditor editeur (autre);
        EXPECT_EQ (editeur.getTaille(), 150);
        EXPECT_EQ (editeur.getBoundsInParent().getWidth(), 1470);
    }
    juce::MemoryBlock etatApres;
    processeur.getStateInformation (etatApres);
    EXPECT_EQ (etatAvant, etatApres) << "the size is no part of the plug-in's state";
}

// The host's scale multiplies the window's own size, within sane bounds.
TEST_F (Taille, LEchelleDeLHoteSAjoute)
{
    DruvinaProcessor processeur;
    DruvinaEditor editeur (processeur);
    struct Cas
    {
        float hote;
        int taille;
        juce::Rectangle<int> attendu;
    };
    const Cas cas[] = {
        { 1.0f, 75, { 0, 0, 735, 468 } },    { 1.0f, 125, { 0, 0, 1225, 780 } },  { 2.0f, 150, { 0, 0, 2940, 1872 } },
        { 1.5f, 200, { 0, 0, 2940, 1872 } }, { 4.0f, 200, { 0, 0, 3920, 2496 } }, { 0.25f, 75, { 0, 0, 490, 312 } },
        { NAN, 125, { 0, 0, 1225, 780 } },   { -2.0f, 100, { 0, 0, 980, 624 } },  { INFINITY, 100, { 0, 0, 980, 624 } },
    };
    for (const auto& c : cas)
    {
        editeur.changerTaille (c.taille);
        editeur.setScaleFactor (c.hote);
        EXPECT_EQ (editeur.getBoundsInParent(), c.attendu) << c.hote << " × " << c.taille << " %";
    }
}

TEST (PoigneeTaille, LaTailleViseeSuitLaDiagonale)
{
    const juce::Rectangle<float> fenetre (10.0f, 20.0f, 980.0f, 624.0f);
    struct Cas
    {
        int depart;
        juce::Point<float> deplacement;
        int attendu;
    };
    const Cas cas[] = {
        { 100, { 0.0f, 0.0f }, 100 },     { 100, { 245.0f, 156.0f }, 125 },  { 100, { 490.0f, 312.0f }, 150 },
        { 100, { 980.0f, 624.0f }, 200 }, { 100, { -245.0f, -156.0f }, 75 }, { 100, { -2000.0f, -2000.0f }, 75 },
        { 100, { 490.0f, 0.0f }, 125 },   { 150, { 0.0f, 0.0f }, 150 },      { 100, { 20.0f, 10.0f }, 100 },
    };
    for (const auto& c : cas)
        EXPECT_EQ (DruvinaEditor::PoigneeTaille::tailleVisee (c.depart, fenetre, c.deplacement), c.attendu)
            << c.depart << " + " << c.deplacement.toString();
    EXPECT_EQ (DruvinaEditor::PoigneeTaille::tailleVisee (125, {}, { 500.0f, 500.0f }), 125) << "no window on the screen";
}

// Dragging the corner as the mouse does: the events come in the grip's own
// coordinates as the window scales under it; each step picks the nearest size.
TEST_F (Taille, LaPoigneeChangeLaTaille)
{
    DruvinaProcessor processeur;
    DruvinaEditor editeur (processeur);
    juce::Component support;
    support.addAndMakeVisible (editeur);
    support.setSize (1960, 1248);
    auto* poignee = dynamic_cast<DruvinaEditor::PoigneeTaille*> (editeur.findChildWithID ("poignee"));
    ASSERT_NE (poignee, nullptr);
    EXPECT_EQ (poignee->getBounds(), juce::Rectangle<int> (964, 608, 16, 16));

    const auto debut = poignee->localPointToGlobal (juce::Point<float> (8.0f, 8.0f));
    const auto evenement = [&] (juce::Point<float> ecran) {
        const auto maintenant = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), poignee->getLocalPoint (nullptr, ecran), {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, poignee, poignee, maintenant,
                                 poignee->getLocalPoint (nullptr, debut), maintenant, 1, false);
    };
    poignee->mouseDown (evenement (debut));
    const std::pair<juce::Point<float>, int> pas[] = {
        { { 100.0f, 60.0f }, 100 },  { { 250.0f, 150.0f }, 125 },  { { 500.0f, 320.0f }, 150 },
        { { 980.0f, 600.0f }, 200 }, { { -250.0f, -150.0f }, 75 }, { { 0.0f, 0.0f }, 100 },
    };
    for (const auto& [deplacement, attendue] : pas)
    {
        poignee->mouseDrag (evenement (debut + deplacement));
        EXPECT_EQ (editeur.getTaille(), attendue) << deplacement.toString();
    }
    poignee->mouseUp (evenement (debut));
    EXPECT_EQ (PreferencesEditeur::lireTaille(), 100);
    support.removeChildComponent (&editeur);
}

// What a window shows at each size, read back from the X server, is a whole paint
// of the editor at that scale, the waveform scrolling and the grip at rest: the
// picture is the same, scaled.
TEST_F (Taille, LaFenetreMontreLaMemeImageAChaqueTaille)
{
    if (! preparerAffichageEssai())
        GTEST_SKIP() << "no X display";

    DruvinaProcessor processeur;
    auto& historique = processeur.historique();
    int N = historique.colonnesEcrites.load();
    const auto colonne = [&historique] (int k) {
        const float t = (float) (k % 97);
        const float entree = 0.8f * std::exp (-t / 25.0f);
        const float hautDb = 9.0f * std::exp (-t / 6.0f) - 5.0f * (1.0f - std::exp (-t / 12.0f));
        historique.ecrireColonne (k, entree, entree * std::pow (10.0f, hautDb / 20.0f), hautDb, hautDb - 0.5f);
    };

    for (const int taille : { 100, 150, 200, 75 })
    {
        ASSERT_TRUE (PreferencesEditeur::ecrireTaille (taille));
        DruvinaEditor editeur (processeur);
        auto* ecran = dynamic_cast<DruvinaEditor::Ecran*> (editeur.findChildWithID ("ecran"));
        ASSERT_NE (ecran, nullptr);
        juce::Component support;
        support.setOpaque (true);
        support.addAndMakeVisible (editeur);
        support.setSize (editeur.getBoundsInParent().getWidth(), editeur.getBoundsInParent().getHeight());
        support.addToDesktop (0);
        support.setVisible (true);

        for (int frame = 0; frame < 30; ++frame)
        {
            for (int k = N; k < N + 14; ++k)
                colonne (k);
            N += 14;
            historique.colonnesEcrites.store (N);
            ASSERT_TRUE (servirJusqua ([&] { return ecran->colonnesVues == N; }, 2000)) << taille << " %, frame " << frame;
        }
        servirJusqua ([] { return false; }, 150);

        const auto fenetre = lireFenetreEssai (support.getPeer()->getNativeHandle());
        ASSERT_TRUE (fenetre.isValid());
        EXPECT_EQ (fenetre.getWidth(), 980 * taille / 100);
        EXPECT_EQ (fenetre.getHeight(), 624 * taille / 100);
        const auto attendu = support.createComponentSnapshot (support.getLocalBounds(), true, 1.0f);
        // At a whole scale every pixel is the whole paint's (one level for rounding).
        // At a fractional one, the band's last device column, half on the newest
        // column, may round up to two levels apart as the repaints cut it.
        int differents = 0, ecartMax = 0;
        std::set<int> colonnesDifferentes;
        for (int y = 0; y < fenetre.getHeight(); ++y)
            for (int x = 0; x < fenetre.getWidth(); ++x)
            {
                const auto a = attendu.getPixelAt (x, y), b = fenetre.getPixelAt (x, y);
                const int ecart = std::max (
                    { std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
                ecartMax = std::max (ecartMax, ecart);
                if (ecart > 1)
                {
                    ++differents;
                    colonnesDifferentes.insert (x);
                }
            }
        if (taille % 100 == 0)
            EXPECT_EQ (differents, 0) << taille << " %: up to " << ecartMax << " levels apart";
        else
        {
            EXPECT_LE (ecartMax, 2) << taille << " %";
            EXPECT_LE (colonnesDifferentes.size(), 1u) << taille << " %: " << differents << " pixels";
        }

        if (taille == 150)
        {
            const auto dossierImages = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("images-editeur");
            dossierImages.createDirectory();
            auto png = dossierImages.getChildFile ("editeur-150.png");
            png.deleteFile();
            juce::FileOutputStream flux (png);
            EXPECT_TRUE (flux.openedOk() && juce::PNGImageFormat().writeImageToStream (fenetre, flux));
        }
        support.removeFromDesktop();
        support.removeChildComponent (&editeur);
    }
}
