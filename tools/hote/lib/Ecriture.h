#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace druvina::hote
{
// How an output the user named is written, chosen from what the name is now.
enum class ModeEcriture
{
    refuse,    // not an output: a directory, a block device, a socket, an empty name
    remplacer, // a regular file (through its links) or a new name: a temporary file beside it, renamed over it
    traverser, // a character device, a FIFO or a link to nothing: opened and written in place, never replaced
};

// The choice for a path (as typed, relative to the working directory), with the
// reason of a refusal. Reads the file system and changes nothing.
ModeEcriture choisirEcriture (const juce::String& chemin, juce::String& raison);

// An output the user named (a render's WAV, a state, a snapshot's PNG). The content
// is written whole to a temporary file first, so a failure leaves the named file as
// it was; terminer then renames it over a regular file (keeping its mode, group and
// the links that lead to it) or copies it into a device or a FIFO, which stays what
// it is. Every failed write, including one the system reports late (a full disk), is
// an error.
class Ecriture
{
public:
    explicit Ecriture (const juce::String& chemin);
    ~Ecriture();

    Ecriture (const Ecriture&) = delete;
    Ecriture& operator= (const Ecriture&) = delete;

    // Refuses what is not an output, or makes the temporary file; nothing is touched on failure.
    bool ouvrir (juce::String& erreur);
    // After ouvrir, once: where the content goes (seekable). It may be handed to a writer
    // that owns it; a write that fails there makes terminer fail.
    std::unique_ptr<juce::OutputStream> flux();
    // Makes the written content the output; refuses (changing nothing) after a failed write.
    bool terminer (juce::String& erreur);
    // The message for writes that failed on the stream: "cannot write PATH: reason".
    juce::String echecFlux() const;

    // Whether the output is this process's standard output (/dev/stdout, or what it
    // leads to): the tool's own report then goes to the standard error.
    bool versSortieStandard() const;

    // The path as a message names it.
    juce::String nom() const { return complet; }

    // What ouvrir did that the user should know of, one line each: a temporary
    // folder it could not use, stale temporary files it removed.
    const juce::StringArray& remarques() const { return notes; }

private:
    struct Etat;
    juce::String complet;
    juce::StringArray notes;
    std::unique_ptr<Etat> etat;
};

// Until the process ends, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ remove the
// temporary files of the outputs being written, open and close a FIFO output so that
// its reader sees an end, and end the process with 128 + the signal's number. A
// fault (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) does the same cleanup, then ends
// the process by its signal as it would have.
void installerNettoyageSignaux();

// A link and the private folder that holds only it, kept for the process's life:
// removed when it ends normally, on the signals above and on a fault.
void retirerEnFin (const std::string& lien, const std::string& dossier);

// Whether no process of this PID exists (this one's excepted): what a file named by a
// PID left behind needs before it is removed.
bool processusDisparu (unsigned long pid);

// What those signals do before the process ends, for a handler of another fault
// (the X display lost): async-signal-safe.
void nettoyerSortiesEnCours() noexcept;

// The whole content at once, through an Ecriture.
bool ecrireSortie (const juce::String& chemin, const void* donnees, size_t taille, juce::String& erreur);
} // namespace druvina::hote
