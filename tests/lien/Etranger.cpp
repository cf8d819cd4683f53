/*
 * Runs this test program again as the user nobody in one of two roles, and drives such a run from
 * the tests. lancerRole picks the role from argv; ecouteur and membre speak the link's framing
 * over loopback sockets and print one fact per line to stdout. Programme::lancer points that
 * stdout into its temporary file, which the tests read back through texte, lignesQuiCommencentPar
 * and attendreTexte. attendreFin reaps a role that ends, and the destructor kills one still
 * running and deletes the copied program's folder.
 */
#include "Etranger.h"

#include "reseau/ConnexionTrames.h"
#include "reseau/Messages.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace essai::etranger
{
namespace
{
// Only the listener's accept loop uses this bound.
constexpr int dureeRoleMs = 60000; // a role never outlives this, even if nobody kills it
constexpr uid_t uidNobody = 65534;

// Flushing each line matters because stdout is a file that the parent reads while the role is
// still running.
void dire (const std::string& ligne)
{
    std::printf ("%s\n", ligne.c_str());
    std::fflush (stdout);
}

double maintenant() { return juce::Time::getMillisecondCounterHiRes(); }

sockaddr_in adresse (int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return a;
}

// A frame is two 32-bit words in host byte order, the magic then the payload size, followed by the
// payload. It returns true only when one send takes every byte, and MSG_NOSIGNAL keeps a closed
// peer from raising SIGPIPE.
bool ecrireTrame (int s, const juce::var& message)
{
    const auto charge = bremoni::reseau::chargeDe (message);
    const juce::uint32 entete[2] = { bremoni::reseau::ConnexionTrames::magieTrame, (juce::uint32) charge.getSize() };
    juce::MemoryBlock trame (entete, sizeof (entete));
    trame.append (charge.getData(), charge.getSize());
    return ::send (s, trame.getData(), trame.getSize(), MSG_NOSIGNAL) == (ssize_t) trame.getSize();
}

// Reads until the peer closes or ms pass: the bytes read.
size_t lireJusquaFermeture (int s, int ms, bool& fermee)
{
    size_t total = 0;
    fermee = false;
    const double fin = maintenant() + ms;
    while (! fermee && maintenant() < fin)
    {
        pollfd p { s, POLLIN, 0 };
        // The 20 ms poll timeout lets the loop recheck the deadline when nothing arrives.
        if (::poll (&p, 1, 20) <= 0)
            continue;
        char tampon[4096];
        const auto n = ::recv (s, tampon, sizeof (tampon), 0);
        // A return of 0 (peer closed) and an error both end the read as closed.
        if (n <= 0)
            fermee = true;
        else
            total += (size_t) n;
    }
    return total;
}

int ecouteur (int port)
{
    const int e = ::socket (AF_INET, SOCK_STREAM, 0);
    const int oui = 1;
    ::setsockopt (e, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof (oui));
    auto a = adresse (port);
    if (::bind (e, (sockaddr*) &a, sizeof (a)) != 0 || ::listen (e, 16) != 0)
    {
        dire ("erreur " + std::string (std::strerror (errno)));
        return 1;
    }
    dire ("pret");

    // Whoever connects is greeted as a leader greets, and told to set a parameter.
    int connexions = 0;
    size_t octets = 0;
    const double fin = maintenant() + dureeRoleMs;
    while (maintenant() < fin)
    {
        pollfd p { e, POLLIN, 0 };
        // The 100 ms timeout keeps the deadline checked while no one connects.
        if (::poll (&p, 1, 100) <= 0)
            continue;
        const int s = ::accept (e, nullptr, nullptr);
        if (s < 0)
            continue;
        ++connexions;
        ecrireTrame (s, bremoni::reseau::messageBienvenue());
        ecrireTrame (s, bremoni::reseau::messageRegler ("attaque", 1.0, false));
        bool fermee = false;
        // octets accumulates over all connections, so each printed line carries the running total,
        // and the last line holds the whole count.
        octets += lireJusquaFermeture (s, 1000, fermee);
        ::close (s);
        dire ("connexion " + std::to_string (connexions) + " octets " + std::to_string (octets));
    }
    return 0;
}

int membre (int port, int fois)
{
    for (int i = 0; i < fois; ++i)
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        auto a = adresse (port);
        if (::connect (s, (sockaddr*) &a, sizeof (a)) != 0)
        {
            dire ("erreur " + std::string (std::strerror (errno)));
            ::close (s);
            return 1;
        }
        ecrireTrame (s,
                     bremoni::reseau::messageBonjour ("0123456789abcdef0123456789abcdef", "Druvina", "plugin", "1.0.0", "Piste de nobody",
                                                      "", juce::var (juce::Array<juce::var>())));
        bool fermee = false;
        const auto octets = lireJusquaFermeture (s, 3000, fermee);
        ::close (s);
        // fermee tells whether the leader closed the connection within the 3 s or left it open.
        dire ("essai " + std::to_string (i + 1) + " recus " + std::to_string (octets) + (fermee ? " fermee" : " ouverte"));
    }
    dire ("fin");
    return 0;
}
} // namespace

int lancerRole (int argc, char** argv)
{
    // The roles return only 0 or 1, so -1 unambiguously means no role and main goes on to run the
    // tests.
    if (argc >= 3 && std::strcmp (argv[1], "--ecouteur-etranger") == 0)
        return ecouteur (std::atoi (argv[2]));
    if (argc >= 4 && std::strcmp (argv[1], "--membre-etranger") == 0)
        return membre (std::atoi (argv[2]), std::atoi (argv[3]));
    return -1;
}

// Both root and setpriv are needed to drop to another uid.
bool possible() { return ::geteuid() == 0 && juce::File ("/usr/bin/setpriv").existsAsFile(); }

bool Programme::lancer (const juce::StringArray& arguments)
{
    // A copy of this program in a folder nobody can reach, whatever the build tree's rights.
    char modele[] = "/tmp/druvina-etranger-XXXXXX";
    // mkdtemp creates the folder with mode 0700, and the chmod below opens it to nobody.
    if (::mkdtemp (modele) == nullptr)
        return false;
    dossier = juce::File (modele);
    const auto copie = dossier.getChildFile ("druvina_tests_lien");
    // /proc/self/exe links to the running binary, so the copy is exactly this test program.
    if (! juce::File ("/proc/self/exe").getLinkedTarget().copyFileTo (copie) || ::chmod (modele, 0755) != 0
        || ::chmod (copie.getFullPathName().toRawUTF8(), 0755) != 0)
        return false;

    const auto chemin = sortie.getFile().getFullPathName().toStdString();
    const auto programme = copie.getFullPathName().toStdString();
    // setpriv sets the real and effective uid and gid to 65534 and clears supplementary groups
    // before it runs the copy.
    std::vector<std::string> mots {
        "/usr/bin/setpriv", "--reuid=" + std::to_string (uidNobody), "--regid=" + std::to_string (uidNobody), "--clear-groups", "--",
        programme
    };
    for (const auto& a : arguments)
        mots.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& m : mots)
        argv.push_back (m.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The file actions run in the child before setpriv drops privileges, so the output file is
    // opened as this user and nobody only writes into the inherited descriptor.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Routing stderr to the same file makes setpriv's own errors show up in texte.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    const int r = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // Resetting pid to -1 keeps the destructor from killing a process that was never started.
    if (r != 0)
        pid = -1;
    return r == 0;
}

int Programme::lignesQuiCommencentPar (const juce::String& debut) const
{
    int n = 0;
    // The whole file is reread on each call, so the count includes every line written so far.
    for (const auto& l : juce::StringArray::fromLines (texte()))
        n += l.startsWith (debut) ? 1 : 0;
    return n;
}

bool Programme::attendreTexte (const juce::String& attendu, int ms)
{
    const double fin = maintenant() + ms;
    while (! texte().contains (attendu))
    {
        if (maintenant() >= fin)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

bool Programme::attendreFin (int ms)
{
    const double fin = maintenant() + ms;
    while (maintenant() < fin)
    {
        // Once the child is reaped, pid becomes -1 so the destructor will not signal a pid the
        // system may reuse.
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            return true;
        }
        juce::Thread::sleep (10);
    }
    return false;
}

Programme::~Programme()
{
    // The blocking waitpid after SIGKILL reaps the child, so no zombie outlives the test.
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
    if (dossier.isDirectory())
        dossier.deleteRecursively();
}
} // namespace essai::etranger
