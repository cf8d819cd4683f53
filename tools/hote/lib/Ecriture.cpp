#include "Ecriture.h"

#if ! JUCE_WINDOWS
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace druvina::hote
{
namespace
{
juce::File fichierDe (const juce::String& chemin) { return juce::File::getCurrentWorkingDirectory().getChildFile (chemin); }

// A name that ends in a separator names a directory, existing or not.
bool nommeUnDossier (const juce::String& chemin)
{
    return chemin.endsWithChar ('/') || chemin.endsWithChar (juce::File::getSeparatorChar());
}
} // namespace

#if JUCE_WINDOWS
// Windows has no device nodes or FIFOs among the names a user gives here: a
// directory is refused, anything else is replaced through a temporary file.
ModeEcriture choisirEcriture (const juce::String& chemin, juce::String& raison)
{
    if (chemin.isEmpty())
        raison = "an empty name is not a file";
    else if (nommeUnDossier (chemin) || fichierDe (chemin).isDirectory())
        raison = "a directory is never an output";
    else
        return ModeEcriture::remplacer;
    return ModeEcriture::refuse;
}

struct Ecriture::Etat
{
    juce::String tel; // the name as given
    std::unique_ptr<juce::TemporaryFile> temporaire;
};

Ecriture::Ecriture (const juce::String& chemin)
    : complet (chemin.isEmpty() ? juce::String ("\"\"") : fichierDe (chemin).getFullPathName()), etat (std::make_unique<Etat>())
{
    etat->tel = chemin;
}

Ecriture::~Ecriture() = default;

bool Ecriture::ouvrir (juce::String& erreur)
{
    juce::String raison;
    if (choisirEcriture (etat->tel, raison) == ModeEcriture::refuse)
    {
        erreur = "cannot write " + complet + ": " + raison;
        return false;
    }
    etat->temporaire = std::make_unique<juce::TemporaryFile> (juce::File (complet));
    return true;
}

std::unique_ptr<juce::OutputStream> Ecriture::flux()
{
    auto f = etat->temporaire != nullptr ? etat->temporaire->getFile().createOutputStream() : nullptr;
    return std::unique_ptr<juce::OutputStream> (f.release());
}

juce::String Ecriture::echecFlux() const { return "cannot write " + complet; }

bool Ecriture::versSortieStandard() const { return false; }

bool Ecriture::terminer (juce::String& erreur)
{
    if (etat->temporaire != nullptr && etat->temporaire->overwriteTargetFileWithTemporary())
        return true;
    erreur = "cannot write " + complet;
    return false;
}

void installerNettoyageSignaux() {}
void nettoyerSortiesEnCours() noexcept {}
void retirerEnFin (const std::string&, const std::string&) {}
bool processusDisparu (unsigned long) { return false; }
#else
namespace
{
juce::String raisonSysteme (int code) { return juce::String (std::strerror (code)); }

// What a signal's handler finishes for an output being written: its temporary file
// removed, a FIFO opened and closed so that its reader sees an end. Fixed storage,
// filled and emptied by the thread that writes, read by the handler (which may only
// make async-signal-safe calls).
struct Nettoyage
{
    std::atomic<bool> pris { false };  // held by an Ecriture
    std::atomic<bool> actif { false }; // the handler acts on it
    char temporaire[PATH_MAX] {};
    char fifo[PATH_MAX] {};
    char dossier[PATH_MAX] {}; // an empty folder removed after the file
};
// One per output being written at once: a batch's workers (at most 256), the renders
// waiting to be renamed and the ones being renamed.
Nettoyage nettoyages[272];

Nettoyage* reserverNettoyage()
{
    for (auto& n : nettoyages)
        if (bool libre = false; n.pris.compare_exchange_strong (libre, true))
        {
            n.temporaire[0] = n.fifo[0] = n.dossier[0] = '\0';
            return &n;
        }
    return nullptr;
}

void noter (char (&destination)[PATH_MAX], const std::string& chemin)
{
    if (chemin.size() < sizeof (destination))
        std::memcpy (destination, chemin.c_str(), chemin.size() + 1);
}

extern "C" void surSignalFatal (int numero)
{
    nettoyerSortiesEnCours();
    ::_exit (128 + numero);
}

// A fault (a crash, an abort on memory exhausted): the same cleanup, then the
// signal's own action (SA_RESETHAND), core dump included.
extern "C" void surFaute (int numero)
{
    nettoyerSortiesEnCours();
    ::raise (numero);
}

// Opening a FIFO's write end without waiting, then closing it: a reader already
// waiting sees an end; with none, nothing happens.
void finirFifo (const char* chemin)
{
    const int d = ::open (chemin, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (d >= 0)
        ::close (d);
}

// The temporary files beside the outputs are ".druvina-PID-XXXXXXXX.tmp", locked by
// their writer for as long as it writes.
constexpr const char* prefixeTemporaire = ".druvina-";

// Removes from dossier the temporary files a killed process of this tool left
// (SIGKILL, a power cut): this tool's name pattern, the PID of a process that no
// longer exists, the user's own regular file, and no lock held on it (so neither a
// PID reused since nor a writer in another PID namespace loses a live file).
void retirerAbandonnes (const std::string& dossier, juce::StringArray& notes)
{
    DIR* d = ::opendir (dossier.c_str());
    if (d == nullptr)
        return;
    while (const auto* entree = ::readdir (d))
    {
        unsigned long pid = 0;
        char hasard[9] = {};
        int fin = 0;
        if (std::sscanf (entree->d_name, ".druvina-%lu-%8[0-9a-f].tmp%n", &pid, hasard, &fin) != 2 || fin == 0
            || entree->d_name[fin] != '\0' || std::strlen (hasard) != 8 || ! processusDisparu (pid))
            continue;
        const auto chemin = dossier + entree->d_name;
        const int f = ::open (chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (f < 0)
            continue;
        struct stat s
        {};
        if (::fstat (f, &s) == 0 && S_ISREG (s.st_mode) && s.st_uid == ::geteuid() && ::flock (f, LOCK_EX | LOCK_NB) == 0
            && ::unlink (chemin.c_str()) == 0)
            notes.add ("removed " + juce::String (chemin) + " (" + juce::File::descriptionOfSizeInBytes (s.st_size)
                       + "), a temporary file left by process " + juce::String ((juce::int64) pid) + ", which no longer exists");
        ::close (f);
    }
    ::closedir (d);
}

// An unnamed temporary file in dossier: its descriptor, or -1 with errno set.
int fichierSansNom (const std::string& dossier)
{
    auto modele = dossier + (dossier.empty() || dossier.back() != '/' ? "/" : "") + "druvina-" + std::to_string (::getpid()) + "-XXXXXX";
    const int d = ::mkstemp (modele.data());
    if (d >= 0)
        ::unlink (modele.c_str());
    return d;
}

// Why TMPDIR's value cannot hold a temporary file (errno-style reasons are the system's).
juce::String defautDossierTemporaire (const char* valeur)
{
    if (valeur[0] != '/')
        return "it is a relative path";
    struct stat s
    {};
    if (::stat (valeur, &s) != 0)
        return errno == ENOENT ? juce::String ("it does not exist") : raisonSysteme (errno);
    if (! S_ISDIR (s.st_mode))
        return "it is not a folder";
    return {};
}
} // namespace

void nettoyerSortiesEnCours() noexcept
{
    for (auto& n : nettoyages)
        if (n.actif.load())
        {
            if (n.temporaire[0] != '\0')
                ::unlink (n.temporaire);
            if (n.dossier[0] != '\0')
                ::rmdir (n.dossier);
            if (n.fifo[0] != '\0')
                finirFifo (n.fifo);
        }
}

void retirerEnFin (const std::string& lien, const std::string& dossier)
{
    auto* n = reserverNettoyage();
    if (n == nullptr)
        return;
    noter (n->temporaire, lien);
    noter (n->dossier, dossier);
    n->actif.store (true);
    static const bool enregistre = std::atexit (nettoyerSortiesEnCours) == 0;
    juce::ignoreUnused (enregistre);
}

bool processusDisparu (unsigned long pid)
{
    return pid != 0 && pid != (unsigned long) ::getpid() && pid <= (unsigned long) std::numeric_limits<pid_t>::max()
        && ::kill ((pid_t) pid, 0) != 0 && errno == ESRCH;
}

void installerNettoyageSignaux()
{
    static const int signaux[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ };
    struct sigaction action
    {};
    action.sa_handler = surSignalFatal;
    sigemptyset (&action.sa_mask);
    for (const int s : signaux)
        sigaddset (&action.sa_mask, s);
    for (const int s : signaux)
    {
        // A signal the caller ignores (nohup, a background job) stays ignored.
        struct sigaction avant
        {};
        if (::sigaction (s, nullptr, &avant) == 0 && avant.sa_handler != SIG_IGN)
            ::sigaction (s, &action, nullptr);
    }

    struct sigaction faute
    {};
    faute.sa_handler = surFaute;
    faute.sa_flags = static_cast<int> (SA_RESETHAND | SA_NODEFER);
    sigemptyset (&faute.sa_mask);
    for (const int s : { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL })
    {
        // Only where nothing else listens (a sanitizer's handler reports the fault itself).
        struct sigaction avant
        {};
        if (::sigaction (s, nullptr, &avant) == 0 && avant.sa_handler == SIG_DFL && (avant.sa_flags & SA_SIGINFO) == 0)
            ::sigaction (s, &faute, nullptr);
    }
}

ModeEcriture choisirEcriture (const juce::String& chemin, juce::String& raison)
{
    if (chemin.isEmpty())
    {
        raison = "an empty name is not a file";
        return ModeEcriture::refuse;
    }
    const auto c = fichierDe (chemin).getFullPathName().toStdString();

    struct stat lien
    {
    }, cible {};
    if (::lstat (c.c_str(), &lien) != 0)
    {
        if (errno == ENOENT && ! nommeUnDossier (chemin))
            return ModeEcriture::remplacer; // a new name (a missing folder fails when the file is made)
        raison = errno == ENOENT ? "no such directory" : raisonSysteme (errno);
        return ModeEcriture::refuse;
    }
    if (::stat (c.c_str(), &cible) != 0)
    {
        // A link to nothing: writing through it makes the file it names, the link stays.
        if (S_ISLNK (lien.st_mode) && errno == ENOENT && ! nommeUnDossier (chemin))
            return ModeEcriture::traverser;
        raison = raisonSysteme (errno);
        return ModeEcriture::refuse;
    }

    if (S_ISREG (cible.st_mode) && ! nommeUnDossier (chemin))
        return ModeEcriture::remplacer;
    if ((S_ISCHR (cible.st_mode) || S_ISFIFO (cible.st_mode)) && ! nommeUnDossier (chemin))
        return ModeEcriture::traverser;

    if (S_ISDIR (cible.st_mode))
        raison = "a directory is never an output";
    else if (S_ISBLK (cible.st_mode))
        raison = "a block device is never an output";
    else if (S_ISSOCK (cible.st_mode))
        raison = "a socket is never an output";
    else
        raison = "not a directory";
    return ModeEcriture::refuse;
}

namespace
{
// Writes every byte or reports why not.
bool toutEcrire (int descripteur, const void* donnees, size_t taille, int& erreur)
{
    const auto* octets = static_cast<const char*> (donnees);
    while (taille > 0)
    {
        const auto n = ::write (descripteur, octets, taille);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            erreur = n < 0 ? errno : EIO;
            return false;
        }
        octets += n;
        taille -= (size_t) n;
    }
    return true;
}

// An unbuffered, seekable stream over a descriptor it does not own. A writer that
// owns the stream (JUCE's WAV writer writes its header from its destructor) cannot
// report a failure: the first one is kept in erreur, which outlives the stream.
class FluxDescripteur : public juce::OutputStream
{
public:
    FluxDescripteur (int d, std::shared_ptr<int> e) : descripteur (d), erreur (std::move (e)) {}

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 nouvelle) override
    {
        if (::lseek (descripteur, (off_t) nouvelle, SEEK_SET) < 0)
            return noter (errno);
        position = nouvelle;
        return true;
    }

    bool write (const void* donnees, size_t taille) override
    {
        int e = 0;
        if (! toutEcrire (descripteur, donnees, taille, e))
            return noter (e);
        position += (juce::int64) taille;
        return true;
    }

private:
    bool noter (int e)
    {
        if (*erreur == 0)
            *erreur = e;
        return false;
    }

    const int descripteur;
    std::shared_ptr<int> erreur;
    juce::int64 position = 0;
};
} // namespace

struct Ecriture::Etat
{
    ModeEcriture mode = ModeEcriture::refuse;
    std::string cible;      // the file renamed over, or opened at the end
    std::string temporaire; // the temporary file's name while it has one
    int descripteur = -1;   // the temporary file
    bool versSortieStandard = false;
    bool fifo = false; // the output is a FIFO: opened and closed whatever happens
    bool fifoOuverte = false;
    Nettoyage* nettoyage = reserverNettoyage();
    std::shared_ptr<int> erreurFlux = std::make_shared<int> (0);

    bool echec (juce::String& erreur, const juce::String& complet, const juce::String& raison)
    {
        erreur = "cannot write " + complet + ": " + raison;
        return false;
    }
};

Ecriture::Ecriture (const juce::String& chemin)
    : complet (chemin.isEmpty() ? juce::String ("\"\"") : fichierDe (chemin).getFullPathName()), etat (std::make_unique<Etat>())
{
    // The choice reads the name as given: "" and "dir/" must not become the working directory or "dir".
    etat->cible = chemin.toStdString();
}

Ecriture::~Ecriture()
{
    if (etat->descripteur >= 0)
        ::close (etat->descripteur);
    if (! etat->temporaire.empty())
        ::unlink (etat->temporaire.c_str());
    // A reader waiting on the FIFO is never left blocked: it sees an end, empty on failure.
    if (etat->fifo && ! etat->fifoOuverte)
        finirFifo (etat->cible.c_str());
    if (auto* n = etat->nettoyage)
    {
        n->actif.store (false);
        n->pris.store (false);
    }
}

bool Ecriture::ouvrir (juce::String& erreur)
{
    juce::String raison;
    auto& e = *etat;
    e.mode = choisirEcriture (juce::String (e.cible), raison);
    if (e.mode == ModeEcriture::refuse)
        return e.echec (erreur, complet, raison);
    e.cible = complet.toStdString();
    struct stat cible
    {
    }, sortie {};
    e.versSortieStandard = ::stat (e.cible.c_str(), &cible) == 0 && ::fstat (STDOUT_FILENO, &sortie) == 0 && cible.st_dev == sortie.st_dev
        && cible.st_ino == sortie.st_ino;

    if (e.mode == ModeEcriture::traverser)
    {
        struct stat type
        {};
        e.fifo = ::stat (e.cible.c_str(), &type) == 0 && S_ISFIFO (type.st_mode);
        if (e.fifo && e.nettoyage != nullptr)
        {
            noter (e.nettoyage->fifo, e.cible);
            e.nettoyage->actif.store (true);
        }
        if (::access (e.cible.c_str(), W_OK) != 0 && errno != ENOENT)
            return e.echec (erreur, complet, raisonSysteme (errno));
        // The content waits in an unnamed file of the temporary folder (TMPDIR, else
        // /tmp), else of the output's own folder: what is written through gets a
        // finished WAV header, and nothing at all if the work fails.
        const char* tmpdir = std::getenv ("TMPDIR");
        const bool tmpdirDonne = tmpdir != nullptr && tmpdir[0] != '\0';
        const std::string temporaire = tmpdirDonne ? tmpdir : "/tmp";
        juce::String defaut = tmpdirDonne ? defautDossierTemporaire (tmpdir) : juce::String();
        if (defaut.isEmpty() && (e.descripteur = fichierSansNom (temporaire)) < 0)
            defaut = raisonSysteme (errno);
        if (e.descripteur >= 0)
            return true;

        const auto nomDefaut = tmpdirDonne ? "TMPDIR (\"" + juce::String (tmpdir) + "\")" : juce::String ("/tmp (TMPDIR is not set)");
        const auto slash = e.cible.rfind ('/');
        const auto dossier = slash == std::string::npos || slash == 0 ? std::string ("/") : e.cible.substr (0, slash);
        if ((e.descripteur = fichierSansNom (dossier)) < 0)
            return e.echec (erreur, complet,
                            "no temporary file: " + nomDefaut + ": " + defaut + "; " + juce::String (dossier) + ": "
                                + raisonSysteme (errno));
        notes.add (nomDefaut + " cannot hold a temporary file (" + defaut + "): " + complet + " waits in one in " + juce::String (dossier)
                   + " instead");
        return true;
    }

    // A link leads to the file that is replaced; the link itself stays.
    struct stat existant
    {};
    if (::stat (e.cible.c_str(), &existant) == 0)
    {
        if (char* reel = ::realpath (e.cible.c_str(), nullptr))
        {
            e.cible = reel;
            std::free (reel);
        }
        // Replacing a file the user may not write would undo its protection.
        if (::access (e.cible.c_str(), W_OK) != 0)
            return e.echec (erreur, complet, raisonSysteme (errno));
    }

    // A short name beside the target, whatever the target's length (a name may take
    // all of NAME_MAX), with this process's ID: a later run can tell it was left.
    const auto slash = e.cible.rfind ('/');
    const auto dossier = slash == std::string::npos ? std::string ("./") : e.cible.substr (0, slash + 1);
    retirerAbandonnes (dossier, notes);
    juce::Random hasard;
    for (int essai = 0; essai < 100 && e.descripteur < 0; ++essai)
    {
        e.temporaire = dossier + prefixeTemporaire + std::to_string (::getpid()) + "-"
            + juce::String::toHexString (hasard.nextInt()).paddedLeft ('0', 8).toStdString() + ".tmp";
        e.descripteur = ::open (e.temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (e.descripteur < 0 && errno != EEXIST)
            break;
    }
    if (e.descripteur < 0)
    {
        const int erreurOuverture = errno;
        e.temporaire.clear();
        return e.echec (erreur, complet, raisonSysteme (erreurOuverture));
    }
    ::flock (e.descripteur, LOCK_EX | LOCK_NB);
    if (e.nettoyage != nullptr)
    {
        noter (e.nettoyage->temporaire, e.temporaire);
        e.nettoyage->actif.store (true);
    }
    return true;
}

std::unique_ptr<juce::OutputStream> Ecriture::flux()
{
    jassert (etat->descripteur >= 0);
    return std::make_unique<FluxDescripteur> (etat->descripteur, etat->erreurFlux);
}

juce::String Ecriture::echecFlux() const
{
    return "cannot write " + complet + (*etat->erreurFlux != 0 ? juce::String (": ") + raisonSysteme (*etat->erreurFlux) : juce::String());
}

bool Ecriture::versSortieStandard() const { return etat->versSortieStandard; }

bool Ecriture::terminer (juce::String& erreur)
{
    auto& e = *etat;
    if (e.descripteur < 0)
        return e.echec (erreur, complet, "not opened");
    if (*e.erreurFlux != 0)
        return e.echec (erreur, complet, raisonSysteme (*e.erreurFlux));

    if (e.mode == ModeEcriture::traverser)
    {
        const int sortie = ::open (e.cible.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        if (sortie < 0)
            return e.echec (erreur, complet, raisonSysteme (errno));
        e.fifoOuverte = true;
        int code = 0;
        char tampon[1 << 16];
        if (::lseek (e.descripteur, 0, SEEK_SET) < 0)
            code = errno;
        while (code == 0)
        {
            const auto n = ::read (e.descripteur, tampon, sizeof (tampon));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                code = errno;
            if (n <= 0 || ! toutEcrire (sortie, tampon, (size_t) n, code))
                break;
        }
        if (::close (sortie) != 0 && code == 0)
            code = errno;
        return code == 0 || e.echec (erreur, complet, raisonSysteme (code));
    }

    // On disk before it takes the name: a full disk or a failing device is reported
    // here, with the old file still in place.
    if (::fsync (e.descripteur) != 0)
        return e.echec (erreur, complet, raisonSysteme (errno));

    struct stat existant
    {};
    if (::lstat (e.cible.c_str(), &existant) == 0)
    {
        // Something else took the name while the content was written: it is not replaced.
        if (! S_ISREG (existant.st_mode))
            return e.echec (erreur, complet, "it is no longer a regular file");
        // The owner only when root may give it; the group when the user belongs to it.
        if (::fchown (e.descripteur, ::geteuid() == 0 ? existant.st_uid : (uid_t) -1, existant.st_gid) != 0)
            ::fchown (e.descripteur, (uid_t) -1, existant.st_gid);
        if (::fchmod (e.descripteur, existant.st_mode & 07777) != 0)
            return e.echec (erreur, complet, raisonSysteme (errno));
    }

    const int fermeture = ::close (e.descripteur);
    e.descripteur = -1;
    if (fermeture != 0)
        return e.echec (erreur, complet, raisonSysteme (errno));
    if (::rename (e.temporaire.c_str(), e.cible.c_str()) != 0)
        return e.echec (erreur, complet, raisonSysteme (errno));
    if (e.nettoyage != nullptr)
        e.nettoyage->actif.store (false);
    e.temporaire.clear();
    return true;
}
#endif

bool ecrireSortie (const juce::String& chemin, const void* donnees, size_t taille, juce::String& erreur)
{
    Ecriture ecriture (chemin);
    if (! ecriture.ouvrir (erreur))
        return false;
    bool ecrit = false;
    {
        const auto flux = ecriture.flux();
        ecrit = flux != nullptr && flux->write (donnees, taille);
    }
    if (ecrit)
        return ecriture.terminer (erreur);
    erreur = ecriture.echecFlux();
    return false;
}
} // namespace druvina::hote
