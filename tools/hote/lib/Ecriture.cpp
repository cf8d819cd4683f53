#include "Ecriture.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
#else
namespace
{
juce::String raisonSysteme (int code) { return juce::String (std::strerror (code)); }
} // namespace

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
        if (::access (e.cible.c_str(), W_OK) != 0 && errno != ENOENT)
            return e.echec (erreur, complet, raisonSysteme (errno));
        // The content waits in an unnamed file of the temporary folder: what is written
        // through gets a finished WAV header, and nothing at all if the work fails.
        auto modele =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("druvina-XXXXXX").getFullPathName().toStdString();
        e.descripteur = ::mkstemp (modele.data());
        if (e.descripteur < 0)
            return e.echec (erreur, complet, juce::String ("no temporary file (") + raisonSysteme (errno) + ")");
        ::unlink (modele.c_str());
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

    // A short name beside the target, whatever the target's length (a name may take all of NAME_MAX).
    const auto slash = e.cible.rfind ('/');
    const auto dossier = slash == std::string::npos ? std::string (".") : e.cible.substr (0, slash + 1);
    juce::Random hasard;
    for (int essai = 0; essai < 100 && e.descripteur < 0; ++essai)
    {
        e.temporaire = dossier + ".druvina-" + juce::String::toHexString (hasard.nextInt()).paddedLeft ('0', 8).toStdString() + ".tmp";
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
