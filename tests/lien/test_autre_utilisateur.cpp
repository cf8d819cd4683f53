// Loopback TCP is open to every local account: a program of another user on the
// link's port must neither lead this user's plug-ins nor be led by this user's
// leader. The other user is nobody, through this test program run again as
// nobody (Etranger.h); the tests need root, as in the test command.
#include "Essai.h"
#include "Etranger.h"

#include "plugin/DruvinaProcessor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using bremoni::meneur::Meneur;
using bremoni::reseau::Membre;
using namespace essai;

namespace
{
constexpr int delaiMs = 4000;

// What the plug-in logs, kept for the test.
struct Journal : juce::Logger
{
    Journal() { juce::Logger::setCurrentLogger (this); }
    ~Journal() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> l (verrou);
        lignes.add (message);
    }

    int combien (const juce::String& texte)
    {
        const std::lock_guard<std::mutex> l (verrou);
        int n = 0;
        for (const auto& ligne : lignes)
            n += ligne.contains (texte) ? 1 : 0;
        return n;
    }

    juce::String tout()
    {
        const std::lock_guard<std::mutex> l (verrou);
        return lignes.joinIntoString ("\n");
    }

    std::mutex verrou;
    juce::StringArray lignes;
};

// The bytes nobody's listener has received over all its connections (its last line).
juce::int64 octetsRecus (const etranger::Programme& p)
{
    const auto lignes = juce::StringArray::fromLines (p.texte().trimEnd());
    return lignes.isEmpty() ? -1 : lignes[lignes.size() - 1].fromLastOccurrenceOf ("octets ", false, false).getLargeIntValue();
}
} // namespace

// nobody listens on the first port, greets and sends a "regler": the plug-in never
// says a word to it, takes no setting from it, logs the refusal once over several
// rounds, and links to this user's leader on the next port.
TEST (LienAutreUtilisateur, LeMembreNeSuitQueLeLeaderDeSonUtilisateur)
{
    if (! etranger::possible())
        GTEST_SKIP() << "running a program as another user needs root and setpriv";

    etranger::Programme etranger;
    ASSERT_TRUE (etranger.lancer ({ "--ecouteur-etranger", juce::String (Membre::portDeBase()) }));
    ASSERT_TRUE (etranger.attendreTexte ("pret", delaiMs)) << etranger.texte();

    Journal journal;
    auto processeur = std::make_unique<DruvinaProcessor>();
    auto& attaque = *processeur->parametres().getParameter ("attaque");
    const float avant = attaque.getValue();
    processeur->demarrerLien();

    // Two rounds of attempts at least (one every 2 s).
    ASSERT_TRUE (attendreQue ([&] { return etranger.lignesQuiCommencentPar ("connexion ") >= 2; }, 3 * delaiMs)) << etranger.texte();
    pomper (300); // a setting would have arrived by now
    EXPECT_FALSE (processeur->membre().estRelie());
    EXPECT_EQ (attaque.getValue(), avant);
    EXPECT_EQ (octetsRecus (etranger), 0) << etranger.texte();
    EXPECT_EQ (journal.combien ("n'est pas de cet utilisateur"), 1) << journal.tout();
    EXPECT_EQ (journal.combien ("127.0.0.1:" + juce::String (Membre::portDeBase()) + " n'est pas de cet utilisateur (uid 65534)"), 1)
        << journal.tout();

    Meneur meneur;
    ASSERT_TRUE (meneur.ecouter (Membre::portDeBase() + 1));
    ASSERT_TRUE (attendreQue ([&] { return recus (meneur, "bonjour").size() == 1; }, delaiMs));
    EXPECT_TRUE (processeur->membre().estRelie());
    ASSERT_TRUE (meneur.regler ({}, "attaque", 0.25, false));
    EXPECT_TRUE (attendreQue ([&] { return std::abs (attaque.getValue() - 0.25f) < 1e-6f; }, delaiMs));
    processeur.reset();
    EXPECT_EQ (octetsRecus (etranger), 0) << etranger.texte();
}

// nobody's member knocks three times: this user's leader greets it with nothing,
// keeps no record of it, and reports the refusal once.
TEST (LienAutreUtilisateur, LeLeaderRefuseLesMembresDUnAutreUtilisateur)
{
    if (! etranger::possible())
        GTEST_SKIP() << "running a program as another user needs root and setpriv";

    Meneur meneur;
    std::mutex verrou;
    juce::StringArray refus;
    meneur.surRefus = [&] (const juce::String& qui) {
        const std::lock_guard<std::mutex> l (verrou);
        refus.add (qui);
    };
    ASSERT_TRUE (meneur.ecouter (Membre::portDeBase() + 2));

    etranger::Programme etranger;
    ASSERT_TRUE (etranger.lancer ({ "--membre-etranger", juce::String (meneur.port()), "3" }));
    ASSERT_TRUE (etranger.attendreFin (4 * delaiMs)) << etranger.texte();
    const auto texte = etranger.texte();
    EXPECT_TRUE (texte.contains ("essai 1 recus 0 fermee\nessai 2 recus 0 fermee\nessai 3 recus 0 fermee\nfin")) << texte;

    // The leader closes a refused connection before it counts it.
    EXPECT_TRUE (attendreQue ([&] { return meneur.nbRefus() == 3; }, delaiMs)) << meneur.nbRefus();
    EXPECT_EQ (meneur.nombreRecus(), 0u);
    for (const auto& f : meneur.fiches())
        ADD_FAILURE() << "a member kept: " << f.connexion << " " << f.id << " " << f.piste << " " << f.logiciel;
    EXPECT_EQ (meneur.nbConnexionsOuvertes(), 0);
    const std::lock_guard<std::mutex> l (verrou);
    EXPECT_EQ (refus, juce::StringArray ("uid 65534"));
}

// The same through the built druvina-leader: its console says the refusal once, in
// one line, and shows nobody's member neither as a connection nor as a message.
TEST (LienAutreUtilisateur, LaConsoleDuLeaderDitLeRefusUneFois)
{
    if (! etranger::possible())
        GTEST_SKIP() << "running a program as another user needs root and setpriv";

    const int port = Membre::portDeBase() + 3;
    juce::TemporaryFile sortie;
    int tube[2];
    ASSERT_EQ (pipe (tube), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, tube[0], 0);
    posix_spawn_file_actions_addclose (&actions, tube[1]);
    const auto chemin = sortie.getFile().getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 1, chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    const std::string p = std::to_string (port);
    char* const arguments[] = { (char*) DRUVINA_LEADER, (char*) "--port", (char*) p.c_str(), nullptr };
    pid_t leader = -1;
    ASSERT_EQ (posix_spawn (&leader, DRUVINA_LEADER, &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    close (tube[0]);
    const auto texte = [&] { return sortie.getFile().loadFileAsString(); };
    EXPECT_TRUE (attendreQue ([&] { return texte().startsWith ("ecoute sur"); }, delaiMs)) << texte();

    etranger::Programme etranger;
    ASSERT_TRUE (etranger.lancer ({ "--membre-etranger", juce::String (port), "3" }));
    ASSERT_TRUE (etranger.attendreFin (4 * delaiMs)) << etranger.texte();
    EXPECT_TRUE (etranger.texte().contains ("essai 3 recus 0 fermee\nfin")) << etranger.texte();

    EXPECT_TRUE (write (tube[1], "quitter\n", 8) == 8);
    int etat = 0;
    EXPECT_EQ (waitpid (leader, &etat, 0), leader);
    close (tube[1]);
    const auto lignes = juce::StringArray::fromLines (texte().trimEnd());
    EXPECT_EQ (lignes.size(), 2) << texte();
    EXPECT_EQ (lignes[1], "refuse : un membre d'un autre utilisateur (uid 65534) ; ses connexions sont fermees sans un mot") << texte();
}
