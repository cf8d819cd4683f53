#pragma once

#include <juce_core/juce_core.h>

#include <memory>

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

private:
    struct Etat;
    juce::String complet;
    std::unique_ptr<Etat> etat;
};

// The whole content at once, through an Ecriture.
bool ecrireSortie (const juce::String& chemin, const void* donnees, size_t taille, juce::String& erreur);
} // namespace druvina::hote
