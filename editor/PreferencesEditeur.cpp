/*
 * Keeps one size line in a per-user file. fichier picks the path from the environment; lireTaille
 * reads at most octetsMax bytes through lireCourt and takes the first line tailleDeLigne accepts;
 * ecrireTaille writes a fresh file beside the target and renames it over the target. tailleProche
 * and estTailleOfferte tie any percentage to the fixed list tailles, which every read and write
 * checks against.
 */
#include "editor/PreferencesEditeur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const char* const cleTaille = "taille";

namespace fs = std::filesystem;

fs::path cheminDe (const juce::File& f) { return fs::u8path (f.getFullPathName().toStdString()); }

// The whole file when it is a regular one of at most octetsMax bytes; nothing otherwise.
// On Linux the file is opened without waiting (a FIFO put there must not block the
// editor) and judged by what was opened, not by its name.
std::optional<std::string> lireCourt (const juce::File& f)
{
    const auto limite = (size_t) PreferencesEditeur::octetsMax;
#if JUCE_WINDOWS
    std::error_code erreur;
    const auto chemin = cheminDe (f);
    if (! fs::is_regular_file (chemin, erreur) || fs::file_size (chemin, erreur) > limite || erreur)
        return std::nullopt;
    juce::FileInputStream flux (f);
    if (! flux.openedOk())
        return std::nullopt;
    // One byte more than the limit is asked for, so a file that grew since its size was checked
    // shows up as too long rather than being cut short.
    std::string texte (limite + 1, '\0');
    const auto lus = flux.read (texte.data(), (int) texte.size());
    if (lus < 0 || (size_t) lus > limite)
        return std::nullopt;
    texte.resize ((size_t) lus);
    return texte;
#else
    // O_NONBLOCK keeps open from waiting on a FIFO; fstat on the opened descriptor then rejects
    // it, as it rejects anything but a regular file.
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> resultat;
    struct stat etat
    {};
    if (::fstat (fd, &etat) == 0 && S_ISREG (etat.st_mode) && etat.st_size >= 0 && (size_t) etat.st_size <= limite)
    {
        std::string texte (limite + 1, '\0');
        size_t lus = 0;
        for (;;)
        {
            const auto n = ::read (fd, texte.data() + lus, texte.size() - lus);
            // Reading stops when read returns zero at the end of the file, fails (a would-block
            // included), or fills the buffer; only the first case, with at most limite bytes,
            // yields text.
            if (n > 0 && (lus += (size_t) n) < texte.size())
                continue;
            if (n == 0 && lus <= limite) // grown past the limit since fstat: not taken either
            {
                texte.resize (lus);
                resultat = std::move (texte);
            }
            break;
        }
    }
    ::close (fd);
    return resultat;
#endif
}

// A line "taille=NNN": the number when it is one of the offered sizes.
std::optional<int> tailleDeLigne (juce::String ligne)
{
    ligne = ligne.trim();
    if (! ligne.startsWith (cleTaille))
        return std::nullopt;
    // An '=' must come right after the key, so "tailles=100" is refused rather than read.
    auto valeur = ligne.substring ((int) std::strlen (cleTaille)).trimStart();
    if (! valeur.startsWithChar ('='))
        return std::nullopt;
    valeur = valeur.substring (1).trim();
    // At most four digits keeps getIntValue from overflowing; "taille = 0125" passes and gives
    // 125.
    if (valeur.isEmpty() || valeur.length() > 4 || ! valeur.containsOnly ("0123456789"))
        return std::nullopt;
    const int n = valeur.getIntValue();
    return PreferencesEditeur::estTailleOfferte (n) ? std::optional<int> (n) : std::nullopt;
}
} // namespace

juce::File PreferencesEditeur::fichier()
{
    const auto absolu = [] (const char* variable) {
        const auto valeur = juce::SystemStats::getEnvironmentVariable (variable, {});
        return juce::File::isAbsolutePath (valeur) ? juce::File (valeur) : juce::File();
    };
#if JUCE_WINDOWS
    auto dossier = absolu ("APPDATA");
    if (dossier == juce::File())
        dossier = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#else
    // The XDG rule: an unset, empty or relative XDG_CONFIG_HOME means ~/.config.
    auto dossier = absolu ("XDG_CONFIG_HOME");
    if (dossier == juce::File())
        dossier = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
#endif
    // A folder that resolves to the filesystem root is refused, as is an unknown one.
    if (dossier == juce::File() || dossier.isRoot())
        return {};
    return dossier.getChildFile ("Bremoni").getChildFile ("Druvina.conf");
}

int PreferencesEditeur::lireTaille (const juce::File& fichierLu)
{
    if (fichierLu == juce::File())
        return tailleParDefaut;
    const auto texte = lireCourt (fichierLu);
    // A NUL byte marks a binary file, which is treated like a missing one.
    if (! texte.has_value() || texte->find ('\0') != std::string::npos)
        return tailleParDefaut;
    const auto contenu = juce::String::fromUTF8 (texte->data(), (int) texte->size());
    // Lines that do not hold an offered size are skipped; the first one that does wins.
    for (const auto& ligne : juce::StringArray::fromLines (contenu))
        if (const auto taille = tailleDeLigne (ligne))
            return *taille;
    return tailleParDefaut;
}

bool PreferencesEditeur::ecrireTaille (const juce::File& fichierEcrit, int taille)
{
    if (fichierEcrit == juce::File() || ! estTailleOfferte (taille))
        return false;

    // A link is followed: the file it names is the one replaced, the link stays.
    std::error_code erreur;
    auto chemin = cheminDe (fichierEcrit);
    if (fs::is_symlink (fs::symlink_status (chemin, erreur)))
    {
        // weakly_canonical resolves the link chain, so the rename below replaces the file the link
        // names and not the link itself.
        chemin = fs::weakly_canonical (chemin, erreur);
        if (erreur)
            return false;
    }
    const auto etat = fs::status (chemin, erreur);
    if (fs::exists (etat) && ! fs::is_regular_file (etat))
        return false;
    const juce::File cible (juce::String (juce::CharPointer_UTF8 (chemin.u8string().c_str())));
    if (! cible.getParentDirectory().createDirectory())
        return false;

    // The temporary file sits in the target's folder so that the final rename stays on one
    // filesystem; an early return lets it be deleted without touching the target.
    juce::TemporaryFile temporaire (cible, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream flux (temporaire.getFile());
        if (! flux.openedOk() || ! flux.setPosition (0) || ! flux.truncate().wasOk())
            return false;
        flux << "# Druvina: the editor's own size, in percent (75, 100, 125, 150 or 200).\n" << cleTaille << '=' << taille << '\n';
        flux.flush();
        if (flux.getStatus().failed())
            return false;
    }
    // The stream was closed on leaving the block above, so the whole content is written before it
    // replaces the target.
    return temporaire.overwriteTargetFileWithTemporary();
}

int PreferencesEditeur::tailleProche (double pourcent) noexcept
{
    if (std::isnan (pourcent))
        return tailleParDefaut;
    // Clamping first sends 50 to 75 and 300 to 200; the strict comparison keeps the earlier,
    // smaller size on a tie, so 112.5 gives 100 and 175 gives 150.
    pourcent = std::clamp (pourcent, (double) tailles.front(), (double) tailles.back());
    int meilleure = tailles.front();
    for (const int t : tailles)
        if (std::abs ((double) t - pourcent) < std::abs ((double) meilleure - pourcent))
            meilleure = t;
    return meilleure;
}

bool PreferencesEditeur::estTailleOfferte (int pourcent) noexcept
{
    return std::find (tailles.begin(), tailles.end(), pourcent) != tailles.end();
}
