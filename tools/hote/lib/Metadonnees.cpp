/*
 * Reads the chunk list of a WAV (RIFF or RF64) or AIFF file and sorts out the metadata chunks that
 * can be carried into a rendered output. Chunks with a body that does not match its own counts and
 * sizes are not kept: their names and reasons are gathered, and their header offsets are recorded.
 * The masking stream uses those offsets to rewrite each such chunk's type as JUNK while the file
 * is read, so the reader meets a type it does not parse. Once the output is written, blocsPour
 * chooses which kept chunks suit its container, and ajouterBlocs appends them and patches the
 * container's size field.
 */
#include "Metadonnees.h"

#include "plugin/GardeEtat.h"

#include <cstring>

namespace druvina::hote
{
namespace
{
// Packs four characters low byte first, so the value equals what readInt returns for those bytes
// in file order, in RIFF and AIFF alike; "RIFF" gives 0x46464952.
constexpr juce::uint32 nomBloc (const char* nom)
{
    return (juce::uint32) (juce::uint8) nom[0] | ((juce::uint32) (juce::uint8) nom[1] << 8) | ((juce::uint32) (juce::uint8) nom[2] << 16)
        | ((juce::uint32) (juce::uint8) nom[3] << 24);
}

// Reverses nomBloc for messages. A byte outside printable ASCII becomes '?', so a damaged type
// still prints as four visible characters.
juce::String texteNom (juce::uint32 type)
{
    char nom[5] = {};
    for (int k = 0; k < 4; ++k)
    {
        const auto c = (char) ((type >> (8 * k)) & 0xff);
        nom[k] = c >= 0x20 && c < 0x7f ? c : '?';
    }
    return juce::String (nom);
}

// A metadata chunk larger than this is not metadata a sample carries: it is dropped.
constexpr juce::int64 tailleMaxBlocMeta = 1 << 20;

// The caller must ensure that o + 4 bytes exist in the block.
juce::uint32 lireLE32 (const juce::MemoryBlock& b, size_t o)
{
    const auto* p = static_cast<const juce::uint8*> (b.getData()) + o;
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}
// Big-endian, as in AIFF. The caller must ensure that o + 2 bytes exist.
juce::uint32 lireBE16 (const juce::MemoryBlock& b, size_t o)
{
    const auto* p = static_cast<const juce::uint8*> (b.getData()) + o;
    return (juce::uint32) p[1] | ((juce::uint32) p[0] << 8);
}

// Sub-chunks (name, little-endian length, body) filling a LIST after its 4-byte type;
// empty text when they do.
juce::String sousBlocsWav (const juce::MemoryBlock& b, bool adtl)
{
    // Starts after the 4-byte list type, which defautWav has already checked is present.
    size_t o = 4;
    while (o + 8 <= b.getSize())
    {
        const auto type = lireLE32 (b, o);
        const auto longueur = (size_t) lireLE32 (b, o + 4);
        // The subtraction cannot wrap here, because the loop condition guarantees o + 8 <= size.
        if (longueur > b.getSize() - o - 8)
            return texteNom (type) + " sub-chunk past the chunk's end";
        if (adtl && (type == nomBloc ("labl") || type == nomBloc ("note")) && longueur < 4)
            return texteNom (type) + " sub-chunk shorter than its cue identifier";
        if (adtl && type == nomBloc ("ltxt") && longueur < 20)
            return "ltxt sub-chunk shorter than its fixed fields";
        // Odd bodies are followed by a pad byte. A 5-byte body at o = 4 moves o to 4 + 8 + 5 + 1 =
        // 18.
        o += 8 + longueur + (longueur & 1);
    }
    // Leftover bytes fewer than a header's 8 count as a truncated header, except a single byte,
    // which is taken as padding. If the last pad byte lies past the end (o > size), nothing is
    // reported.
    return o < b.getSize() && o + 8 > b.getSize() && o + 1 != b.getSize() ? juce::String ("a truncated sub-chunk header") : juce::String();
}

// Why a WAV metadata chunk cannot be used as JUCE's reader uses it, or empty.
juce::String defautWav (juce::uint32 type, const juce::MemoryBlock& b)
{
    const auto n = b.getSize();
    if (type == nomBloc ("smpl"))
    {
        if (n < 36)
            return "shorter than its fixed fields";
        // smpl has 36 fixed bytes and 24 per loop, with the loop count at offset 28. The product
        // is taken in 64 bits so a huge count cannot wrap. Two loops need n >= 84.
        if ((juce::uint64) lireLE32 (b, 28) * 24 > n - 36)
            return juce::String (lireLE32 (b, 28)) + " loops announced in " + juce::String ((int) n) + " bytes";
    }
    else if (type == nomBloc ("cue "))
    {
        if (n < 4)
            return "shorter than its count";
        // cue has a count at offset 0, then 24 bytes per point.
        if ((juce::uint64) lireLE32 (b, 0) * 24 > n - 4)
            return juce::String (lireLE32 (b, 0)) + " cue points announced in " + juce::String ((int) n) + " bytes";
    }
    else if (type == nomBloc ("LIST"))
    {
        if (n < 4)
            return "shorter than its list type";
        // A LIST is valid when its sub-chunks exactly fill it. Under adtl, the labl, note and ltxt
        // sub-chunks also need their fixed fields.
        return sousBlocsWav (b, lireLE32 (b, 0) == nomBloc ("adtl"));
    }
    else if (type == nomBloc ("iXML") || type == nomBloc ("axml"))
    {
        if (! bremoni::etat::xmlAcceptable (static_cast<const char*> (b.getData()), n))
            return "not XML the reader takes safely (nested deeper than " + juce::String (bremoni::etat::profondeurMaxXml)
                + ", too many elements or malformed)";
    }
    else if (type == nomBloc ("bext") && n < 602)
        return "shorter than its fixed fields";
    else if (type == nomBloc ("acid") && n < 24)
        return "shorter than its fixed fields";
    else if ((type == nomBloc ("inst") || type == nomBloc ("INST")) && n < 7)
        return "shorter than its fixed fields";
    return {};
}

bool estMetaWav (juce::uint32 type)
{
    // Only these types are kept or masked. Other chunks, such as fmt and data, are walked past
    // untouched.
    for (const auto* nom : { "bext", "iXML", "axml", "smpl", "inst", "INST", "cue ", "LIST", "acid" })
        if (type == nomBloc (nom))
            return true;
    return false;
}

// MARK: a count, then per marker an identifier, a position and a Pascal string padded
// to an even size. COMT: a count, then per comment a time, a marker, a length and the
// text padded to an even size.
juce::String defautAiff (juce::uint32 type, const juce::MemoryBlock& b)
{
    const auto n = b.getSize();
    const bool marques = type == nomBloc ("MARK");
    if (marques || type == nomBloc ("COMT"))
    {
        if (n < 2)
            return "shorter than its count";
        const auto nombre = lireBE16 (b, 0);
        size_t o = 2;
        for (juce::uint32 i = 0; i < nombre; ++i)
        {
            // MARK fixed part: a 2-byte identifier and a 4-byte position. COMT fixed part: a
            // 4-byte time, a 2-byte marker and a 2-byte length.
            const size_t fixe = marques ? 6 : 8;
            // For MARK the extra byte ensures the Pascal string's count byte exists before it is
            // read at o + 6.
            if (o + fixe + (marques ? 1 : 0) > n)
                return juce::String (nombre) + " entries announced in " + juce::String ((int) n) + " bytes";
            // The Pascal string spans its count byte plus its characters. A MARK named "ab" takes
            // 6 + 3 + 1 pad = 10 bytes.
            const size_t texte = marques ? (size_t) static_cast<const juce::uint8*> (b.getData())[o + 6] + 1 : lireBE16 (b, o + 6);
            o += fixe + texte + (texte & 1);
            if (o > n)
                return juce::String (nombre) + " entries announced in " + juce::String ((int) n) + " bytes";
        }
    }
    else if (type == nomBloc ("INST") && n < 20)
        return "shorter than its fixed fields";
    return {};
}

bool estMetaAiff (juce::uint32 type)
{
    for (const auto* nom : { "MARK", "INST", "COMT", "NAME", "AUTH", "(c) ", "ANNO" })
        if (type == nomBloc (nom))
            return true;
    return false;
}

// A LIST is shown with its list type, as LIST/INFO, so different lists can be told apart.
juce::String nomAffiche (juce::uint32 type, const juce::MemoryBlock& b)
{
    if (type == nomBloc ("LIST") && b.getSize() >= 4)
        return "LIST/" + texteNom (lireLE32 (b, 0));
    return texteNom (type);
}

// Passes every call through to the wrapped stream. On each read, it overwrites whichever of the
// four type bytes at each masked offset fall within the bytes just read.
class FluxMasque : public juce::InputStream
{
public:
    FluxMasque (std::unique_ptr<juce::InputStream> f, std::vector<juce::int64> m) : source (std::move (f)), masques (std::move (m)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 p) override { return source->setPosition (p); }

    int read (void* destination, int taille) override
    {
        const auto debut = source->getPosition();
        const int lu = source->read (destination, taille);
        // The test runs byte by byte, so a type split across two reads is still fully rewritten.
        for (const auto m : masques)
            for (juce::int64 k = 0; k < 4; ++k)
                if (m + k >= debut && m + k < debut + lu)
                    static_cast<char*> (destination)[m + k - debut] = "JUNK"[k];
        return lu;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    const std::vector<juce::int64> masques;
};
} // namespace

Conteneur conteneurDe (const juce::File& fichier)
{
    if (fichier.hasFileExtension ("wav;wave"))
        return Conteneur::wav;
    if (fichier.hasFileExtension ("aif;aiff;aifc"))
        return Conteneur::aiff;
    if (fichier.hasFileExtension ("flac"))
        return Conteneur::flac;
    return Conteneur::aucun;
}

juce::String nomConteneur (Conteneur conteneur)
{
    switch (conteneur)
    {
        case Conteneur::wav: return "WAV";
        case Conteneur::aiff: return "AIFF";
        case Conteneur::flac: return "FLAC";
        case Conteneur::aucun: break;
    }
    return "no audio format";
}

// Reads the header from the stream's current position and puts the position back before returning.
// A stream of fewer than 12 bytes yields an empty inventory.
InventaireMeta inventorier (juce::InputStream& flux)
{
    InventaireMeta inv;
    const auto depart = flux.getPosition();
    const auto taille = flux.getTotalLength();
    if (taille < 12)
        return inv;

    // RF64 is walked as WAV; both use little-endian chunk lengths.
    const auto premier = (juce::uint32) flux.readInt();
    const bool wav = premier == nomBloc ("RIFF") || premier == nomBloc ("RF64");
    if (wav || premier == nomBloc ("FORM"))
    {
        flux.readInt(); // the container's size: the walk stops at the file's end instead
        const auto forme = (juce::uint32) flux.readInt();
        if (wav && forme == nomBloc ("WAVE"))
            inv.conteneur = Conteneur::wav;
        else if (! wav && (forme == nomBloc ("AIFF") || forme == nomBloc ("AIFC")))
            inv.conteneur = Conteneur::aiff;
    }

    while (inv.conteneur != Conteneur::aucun && flux.getPosition() + 8 <= taille)
    {
        const auto position = flux.getPosition();
        const auto type = (juce::uint32) flux.readInt();
        // The length is read unsigned, so values of 2^31 or more stay positive and fail the check
        // below rather than going negative.
        const juce::int64 longueur = wav ? (juce::uint32) flux.readInt() : (juce::uint32) flux.readIntBigEndian();
        const auto debut = flux.getPosition();
        // An RF64 data chunk's length is in ds64 (0xffffffff here): nothing after it is walked.
        if (longueur > taille - debut)
            break;
        if (wav ? estMetaWav (type) : estMetaAiff (type))
        {
            BlocMeta bloc;
            bloc.type = type;
            juce::String defaut;
            // A chunk over the limit is not read at all, but it is still masked and listed as
            // dropped.
            if (longueur > tailleMaxBlocMeta)
                defaut = "larger than " + juce::String ((int) (tailleMaxBlocMeta >> 10)) + " KB";
            else if (flux.readIntoMemoryBlock (bloc.octets, (ssize_t) longueur) != (size_t) longueur)
                defaut = "cannot be read whole";
            else
                defaut = wav ? defautWav (type, bloc.octets) : defautAiff (type, bloc.octets);
            bloc.nom = nomAffiche (type, bloc.octets);
            if (defaut.isEmpty())
                inv.blocs.push_back (std::move (bloc));
            else
            {
                // The offset stored is the chunk header's, where the four type bytes begin.
                inv.ecartes.add (bloc.nom.trimEnd() + " (" + defaut + ")");
                inv.masques.push_back (position);
            }
        }
        // Seeks from debut rather than trusting the current position, because a short read may
        // have stopped early. A 7-byte body puts the next chunk at debut + 8.
        flux.setPosition (debut + longueur + (longueur & 1));
    }
    flux.setPosition (depart);
    return inv;
}

std::unique_ptr<juce::InputStream> fluxMasque (std::unique_ptr<juce::InputStream> flux, const std::vector<juce::int64>& masques)
{
    if (masques.empty() || flux == nullptr)
        return flux;
    return std::make_unique<FluxMasque> (std::move (flux), masques);
}

// Appends after the first longueur bytes: a pad byte if longueur is odd, then each chunk as
// header, body and pad. The container size at offset 4 is then rewritten. With longueur 1000 and
// one 21-byte chunk, fin = 1000 + 8 + 21 + 1 = 1030, and the size written is 1022.
bool ajouterBlocs (juce::OutputStream& flux, juce::int64 longueur, Conteneur conteneur, const std::vector<BlocMeta>& blocs)
{
    if (blocs.empty())
        return true;
    const bool wav = conteneur == Conteneur::wav;
    juce::int64 fin = longueur + (longueur & 1);
    for (const auto& b : blocs)
        fin += 8 + (juce::int64) b.octets.getSize() + (juce::int64) (b.octets.getSize() & 1);
    // The size field counts what follows it: 32 bits unsigned in RIFF, signed in AIFF.
    const juce::int64 tailleMax = wav ? (juce::int64) 0xffffffffLL : (juce::int64) 0x7fffffffLL;
    // FLAC and unknown containers, or a total beyond the size field's range, return false before
    // anything is written.
    if (conteneur == Conteneur::flac || conteneur == Conteneur::aucun || fin - 8 > tailleMax)
        return false;

    bool ok = flux.setPosition (longueur);
    if (ok && (longueur & 1) != 0)
        ok = flux.writeByte (0);
    for (const auto& b : blocs)
    {
        const auto n = (int) b.octets.getSize();
        // The type is written with writeInt to restore nomBloc's file-order bytes. The length is
        // little-endian for WAV and big-endian for AIFF.
        ok = ok && flux.writeInt ((int) b.type) && (wav ? flux.writeInt (n) : flux.writeIntBigEndian (n))
            && flux.write (b.octets.getData(), b.octets.getSize()) && ((n & 1) == 0 || flux.writeByte (0));
    }
    ok = ok && flux.setPosition (4) && (wav ? flux.writeInt ((int) (juce::uint32) (fin - 8)) : flux.writeIntBigEndian ((int) (fin - 8)));
    // Leaves the stream at the new end whether or not the writes succeeded.
    flux.setPosition (fin);
    return ok;
}

// Chunks pass through only when the output keeps the source's container. Otherwise none are
// returned, and perdus gets each distinct name once, as "smpl, LIST/INFO (WAV chunks, not held by
// FLAC)". perdus is left untouched when nothing is lost.
std::vector<BlocMeta> blocsPour (const InventaireMeta& inventaire, Conteneur sortie, juce::String& perdus)
{
    if (inventaire.blocs.empty() || sortie == inventaire.conteneur)
        return inventaire.blocs;
    juce::StringArray noms;
    for (const auto& b : inventaire.blocs)
        noms.addIfNotAlreadyThere (b.nom.trimEnd());
    perdus =
        noms.joinIntoString (", ") + " (" + nomConteneur (inventaire.conteneur) + " chunks, not held by " + nomConteneur (sortie) + ")";
    return {};
}
} // namespace druvina::hote
