#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// The metadata chunks of a WAV or AIFF file (loop points, markers and their labels,
// broadcast and iXML data, acid, LIST/INFO; AIFF markers, loops and comments), carried
// byte for byte from an input to the render of it, and the chunks that JUCE's readers
// must never see because they are corrupt.
namespace druvina::hote
{
enum class Conteneur
{
    aucun,
    wav,
    aiff,
    flac,
};

// By the file's extension, case ignored: .wav/.wave, .aif/.aiff/.aifc, .flac.
Conteneur conteneurDe (const juce::File& fichier);
juce::String nomConteneur (Conteneur conteneur);

// One metadata chunk as it lies in the file: its four-letter name and its bytes.
struct BlocMeta
{
    juce::String nom; // "smpl", "cue ", "LIST/adtl", "MARK", …
    juce::uint32 type = 0;
    juce::MemoryBlock octets; // the chunk's body, without its header
};

// What the walk of an input found: the chunks to carry, the corrupt ones (left out
// and named with their reason), and where their names lie in the file so that a
// reader can be shown the file with them renamed to a chunk every reader skips.
struct InventaireMeta
{
    Conteneur conteneur = Conteneur::aucun;
    std::vector<BlocMeta> blocs;
    juce::StringArray ecartes;        // "iXML (nested deeper than 16)", …
    std::vector<juce::int64> masques; // file offsets of the chunk names to hide
};

// Walks a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) stream's chunks. Every chunk the
// readers parse for metadata is checked the way those readers use it (counts against
// its length, sub-chunks within it, XML the bounded scanner takes); the stream's
// position is restored. Other content is left to the readers.
InventaireMeta inventorier (juce::InputStream& flux);

// The input stream as JUCE's readers may see it: the corrupt chunks' names replaced
// by "JUNK" (WAV) or "JUNK" (AIFF), which both readers skip.
std::unique_ptr<juce::InputStream> fluxMasque (std::unique_ptr<juce::InputStream> flux, const std::vector<juce::int64>& masques);

// Appends the chunks after the audio of a finished WAV or AIFF written by JUCE's
// writers (whose size field is at byte 4) and corrects that size. longueur is where
// the file ends. False when the file cannot hold them (an RF64 file, or a size past
// 4 GiB); the stream is then left as it was.
bool ajouterBlocs (juce::OutputStream& flux, juce::int64 longueur, Conteneur conteneur, const std::vector<BlocMeta>& blocs);

// Which chunks of an input can go to an output of the given container; the rest are
// named in perdus ("smpl, cue  (WAV chunks, not held by AIFF)").
std::vector<BlocMeta> blocsPour (const InventaireMeta& inventaire, Conteneur sortie, juce::String& perdus);
} // namespace druvina::hote
