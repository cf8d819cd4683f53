#include "FichierAudio.h"
#include "Metadonnees.h"
#include "Ecriture.h"

#include "plugin/GardeEtat.h"

#include <cmath>
#include <cstring>

namespace druvina::hote
{
namespace
{
constexpr juce::uint32 nomBloc (const char (&nom)[5])
{
    return (juce::uint32) (juce::uint8) nom[0] | ((juce::uint32) (juce::uint8) nom[1] << 8) | ((juce::uint32) (juce::uint8) nom[2] << 16)
        | ((juce::uint32) (juce::uint8) nom[3] << 24);
}

bool blocHorsFichier (juce::int64 longueur, juce::int64 debut, juce::int64 tailleFichier, juce::String& raison)
{
    if (longueur <= tailleFichier - debut)
        return false;
    raison = "a header announcing a chunk of " + juce::String (longueur) + " bytes, more than the file holds";
    return true;
}

bool canauxLisibles (unsigned int canaux, juce::String& raison)
{
    if (canaux >= 1 && canaux <= canauxMaxFichier)
        return true;
    raison = juce::String (canaux) + " channels (1 to " + juce::String (canauxMaxFichier) + " are read)";
    return false;
}

juce::String nomDe (juce::uint32 type)
{
    char nom[5] = {};
    for (int k = 0; k < 4; ++k)
        nom[k] = (char) ((type >> (8 * k)) & 0xff);
    return juce::String (nom);
}

// The format chunk, from just after its length: the channel count, and the sample
// size of float data. JUCE reads float samples as 32-bit whatever size the header
// gives, so 16-bit "float" data would come out as garbage, NaN and 3e38 peaks.
bool formatWavLisible (juce::InputStream& flux, juce::int64 longueur, juce::String& raison)
{
    constexpr int formatFlottant = 3, formatExtensible = 0xfffe;
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as it lies in the file.
    constexpr juce::uint8 sousFormatFlottant[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

    const auto format = (juce::uint16) flux.readShort();
    if (! canauxLisibles ((unsigned int) (juce::uint16) flux.readShort(), raison))
        return false;
    flux.skipNextBytes (10); // rate, bytes per second, block alignment
    const auto bits = (juce::uint16) flux.readShort();

    bool flottant = format == formatFlottant;
    if (format == formatExtensible && longueur >= 40)
    {
        flux.skipNextBytes (8); // extension size, valid bits, channel mask
        juce::uint8 sousFormat[16] = {};
        flux.read (sousFormat, sizeof (sousFormat));
        flottant = std::memcmp (sousFormat, sousFormatFlottant, sizeof (sousFormat)) == 0;
    }
    if (flottant && bits != 32)
    {
        raison = juce::String (bits) + "-bit float samples (only 32-bit float is read)";
        return false;
    }
    return true;
}

// JUCE parses iXML and axml chunks with its recursive XML reader: their text must be
// what the state's own XML scanner takes (bounded depth, size and counts).
bool xmlDeBlocLisible (juce::InputStream& flux, juce::uint32 type, juce::int64 longueur, juce::String& raison)
{
    juce::MemoryBlock texte;
    if (longueur <= (juce::int64) bremoni::etat::tailleMaxEtat)
    {
        flux.readIntoMemoryBlock (texte, (ssize_t) longueur);
        if (bremoni::etat::xmlAcceptable (static_cast<const char*> (texte.getData()), texte.getSize()))
            return true;
    }
    raison = "an " + nomDe (type) + " chunk of " + juce::String (longueur) + " bytes that is not XML the reader takes safely (larger than "
        + juce::String ((int) (bremoni::etat::tailleMaxEtat >> 10)) + " KB, nested deeper than "
        + juce::String (bremoni::etat::profondeurMaxXml) + " or malformed)";
    return false;
}

// JUCE's AIFF reader makes metadata entries for as many markers or comments as the
// chunk announces, reading past its end if need be: each takes at least 8 bytes
// (MARK: identifier, position, a padded text of at least 2; COMT: time, marker, length).
bool compteAiffLisible (juce::InputStream& flux, juce::uint32 type, juce::int64 longueur, juce::String& raison)
{
    constexpr juce::int64 octetsMinParEntree = 8;
    const auto nombre = (juce::int64) (juce::uint16) flux.readShortBigEndian();
    if (longueur >= 2 && nombre * octetsMinParEntree <= longueur - 2)
        return true;
    raison = "a " + nomDe (type) + " chunk announcing " + juce::String (nombre) + " entries in " + juce::String (longueur) + " bytes";
    return false;
}

// JUCE's AIFF reader walks a "cate" chunk's tags (its bytes after a 4-byte header) in
// steps of 50 or 118 bytes, reading each tag's first three bytes and its text up to a
// zero byte without checking the chunk's end. Tags are padded with zeros, so a chunk
// whose last three bytes are zeros keeps every such read within it.
bool categoriesAiffLisibles (juce::InputStream& flux, juce::int64 longueur, juce::String& raison)
{
    constexpr juce::int64 entete = 4, fin = 3;
    bool lisible = longueur >= entete;
    if (lisible && longueur > entete)
    {
        const auto nbFin = juce::jmin (fin, longueur - entete);
        flux.setPosition (flux.getPosition() + longueur - nbFin);
        for (juce::int64 i = 0; i < nbFin; ++i)
            lisible = lisible && flux.readByte() == 0;
    }
    if (! lisible)
        raison = "a cate chunk of " + juce::String (longueur) + " bytes"
            + (longueur < entete ? ", shorter than its header" : " whose tags are not padded with zeros");
    return lisible;
}

// JUCE's WAV and AIFF readers trust a header's sizes: they allocate a metadata chunk's
// announced length as written, and the WAV reader builds a channel layout one channel
// at a time (past a few hundred it names channel types that do not exist). The chunks
// are walked here first, the way those readers walk them, and the file is refused
// unless every chunk lies within it and every format chunk announces at most
// canauxMaxFichier channels. Other files are left to the readers.
bool blocsAudioAcceptables (juce::InputStream& flux, juce::String& raison)
{
    const auto depart = flux.getPosition();
    const auto taille = flux.getTotalLength();
    const auto verdict = [&] (bool acceptable) {
        flux.setPosition (depart);
        return acceptable;
    };
    if (taille < 0)
        return verdict (true);

    const auto premier = (juce::uint32) flux.readInt();
    if (premier == nomBloc ("RIFF") || premier == nomBloc ("RF64"))
    {
        const bool rf64 = premier == nomBloc ("RF64");
        const auto longueurRiff = (juce::uint32) flux.readInt();
        const auto debutRiff = flux.getPosition();
        if ((juce::uint32) flux.readInt() != nomBloc ("WAVE"))
            return verdict (true);

        juce::uint64 fin = (juce::uint64) longueurRiff + (juce::uint64) debutRiff;
        juce::int64 donneesRf64 = 0;
        if (rf64)
        {
            if ((juce::uint32) flux.readInt() != nomBloc ("ds64"))
                return verdict (true);
            const auto longueur = (juce::uint32) flux.readInt();
            if (longueur < 28)
                return verdict (true);
            const auto finBloc = flux.getPosition() + longueur + (longueur & 1);
            fin = (juce::uint64) flux.readInt64() + (juce::uint64) debutRiff;
            donneesRf64 = flux.readInt64();
            flux.setPosition (finBloc);
        }

        while ((juce::uint64) flux.getPosition() < fin && ! flux.isExhausted())
        {
            const auto type = (juce::uint32) flux.readInt();
            juce::int64 longueur = (juce::uint32) flux.readInt();
            const auto debut = flux.getPosition();
            if (rf64 && type == nomBloc ("data") && donneesRf64 > 0)
                longueur = donneesRf64;
            if (blocHorsFichier (longueur, debut, taille, raison))
                return verdict (false);
            if (type == nomBloc ("fmt ") && ! formatWavLisible (flux, longueur, raison))
                return verdict (false);
            if ((type == nomBloc ("iXML") || type == nomBloc ("axml")) && ! xmlDeBlocLisible (flux, type, longueur, raison))
                return verdict (false);
            flux.setPosition (debut + longueur + (longueur & 1));
        }
    }
    else if (premier == nomBloc ("FORM"))
    {
        const auto longueurForme = flux.readIntBigEndian();
        const auto fin = flux.getPosition() + longueurForme;
        const auto forme = (juce::uint32) flux.readInt();
        if (forme != nomBloc ("AIFF") && forme != nomBloc ("AIFC"))
            return verdict (true);

        while (flux.getPosition() < fin && ! flux.isExhausted())
        {
            const auto type = (juce::uint32) flux.readInt();
            const juce::int64 longueur = (juce::uint32) flux.readIntBigEndian();
            const auto debut = flux.getPosition();
            if (blocHorsFichier (longueur, debut, taille, raison))
                return verdict (false);
            if (type == nomBloc ("COMM") && ! canauxLisibles ((unsigned int) flux.readShortBigEndian(), raison))
                return verdict (false);
            if ((type == nomBloc ("MARK") || type == nomBloc ("COMT")) && ! compteAiffLisible (flux, type, longueur, raison))
                return verdict (false);
            if (type == nomBloc ("cate") && ! categoriesAiffLisibles (flux, longueur, raison))
                return verdict (false);
            const auto finBloc = debut + longueur;
            flux.setPosition (finBloc + (finBloc & 1));
        }
    }
    return verdict (true);
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> ouvrirAudio (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> flux,
                                                      juce::String& raison, bool enFlux)
{
    if (flux != nullptr && ! blocsAudioAcceptables (*flux, raison))
        return nullptr;

    const auto tailleFichier = flux != nullptr ? flux->getTotalLength() : (juce::int64) -1;
    std::unique_ptr<juce::AudioFormatReader> lecteur (formats.createReaderFor (std::move (flux)));
    if (lecteur == nullptr)
    {
        raison = "not a readable audio file";
        return nullptr;
    }

    if (! canauxLisibles (lecteur->numChannels, raison))
        return nullptr;

    const auto octetsParTrame = (juce::int64) lecteur->numChannels * (juce::int64) ((lecteur->bitsPerSample + 7) / 8);
    if (! std::isfinite (lecteur->sampleRate) || lecteur->sampleRate < 1000.0 || lecteur->sampleRate > 1.0e6)
        raison = "a sample rate of " + juce::String (lecteur->sampleRate) + " Hz";
    else if (lecteur->bitsPerSample < 8 || lecteur->bitsPerSample > 64)
        raison = juce::String (lecteur->bitsPerSample) + "-bit samples";
    else if (lecteur->lengthInSamples <= 0)
        raison = "no samples";
    else if (tailleFichier >= 0 && lecteur->lengthInSamples > tailleFichier / octetsParTrame)
        raison = "a header announcing " + juce::String (lecteur->lengthInSamples) + " samples, more than the file holds";
    else if (! enFlux && lecteur->lengthInSamples > std::numeric_limits<int>::max())
        raison = juce::String (lecteur->lengthInSamples) + " samples, more than are read at once (2^31 - 1)";
    else
        return lecteur;
    return nullptr;
}

// The file's stream as the reader sees it, which notes the first read that came
// short: once armed (after the header is parsed, when every frame asked for lies
// within what the file held at opening), any short read is a fault.
class LectureAudio::FluxVerifie : public juce::InputStream
{
public:
    explicit FluxVerifie (std::unique_ptr<juce::FileInputStream> s) : source (std::move (s)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int taille) override
    {
        int lu = 0;
        while (lu < taille)
        {
            const int n = source->read (static_cast<char*> (destination) + lu, taille - lu);
            if (n <= 0)
                break;
            lu += n;
        }
        if (arme && lu < taille && faute.isEmpty())
            faute = source->getStatus().failed() ? source->getStatus().getErrorMessage()
                                                 : "the file ends at byte " + juce::String (source->getPosition())
                    + ", before the frames its header announces (was it cut short while it was read?)";
        return lu;
    }

    bool arme = false;
    juce::String faute;

private:
    std::unique_ptr<juce::FileInputStream> source;
};

LectureAudio::LectureAudio (const juce::File& f, std::unique_ptr<juce::AudioFormatReader> l, FluxVerifie& v)
    : fichier (f), source (std::move (l)), flux (v)
{
    flux.arme = true;
}

LectureAudio::~LectureAudio() = default;

std::unique_ptr<LectureAudio> LectureAudio::ouvrir (juce::AudioFormatManager& formats, const juce::File& fichier, juce::String& raison,
                                                    const std::vector<juce::int64>& masques)
{
    auto fichierFlux = std::make_unique<juce::FileInputStream> (fichier);
    if (fichierFlux->failedToOpen())
    {
        raison = fichierFlux->getStatus().getErrorMessage();
        return nullptr;
    }
    auto flux = std::make_unique<FluxVerifie> (std::move (fichierFlux));
    auto& verifie = *flux;
    auto lecteur = ouvrirAudio (formats, fluxMasque (std::move (flux), masques), raison, true);
    if (lecteur == nullptr)
        return nullptr;
    return std::unique_ptr<LectureAudio> (new LectureAudio (fichier, std::move (lecteur), verifie));
}

bool LectureAudio::lire (juce::AudioBuffer<float>& tampon, juce::int64 debut, int n, juce::String& erreur)
{
    if (flux.faute.isEmpty())
        source->read (&tampon, 0, n, debut, true, true);
    if (flux.faute.isEmpty())
        return true;
    erreur = "cannot read " + fichier.getFullPathName() + ": " + flux.faute;
    return false;
}

bool lireWav (std::unique_ptr<juce::InputStream> flux, juce::AudioBuffer<float>& audio, double& frequence, juce::String& raison)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    const auto lecteur = ouvrirAudio (formats, std::move (flux), raison);
    if (lecteur == nullptr)
        return false;

    audio.setSize ((int) lecteur->numChannels, (int) lecteur->lengthInSamples);
    lecteur->read (&audio, 0, (int) lecteur->lengthInSamples, 0, true, true);
    frequence = lecteur->sampleRate;
    return true;
}

bool lireWav (const juce::File& fichier, juce::AudioBuffer<float>& audio, double& frequence, juce::String& erreur)
{
    if (! fichier.existsAsFile())
    {
        erreur = "no file at " + fichier.getFullPathName();
        return false;
    }

    juce::String raison;
    if (lireWav (fichier.createInputStream(), audio, frequence, raison))
        return true;
    erreur = "not a readable WAV file: " + fichier.getFullPathName() + " (" + raison + ")";
    return false;
}

bool ecrireWav (const juce::File& fichier, const juce::AudioBuffer<float>& audio, double frequence, juce::String& erreur)
{
    Ecriture ecriture (fichier.getFullPathName());
    if (! ecriture.ouvrir (erreur))
        return false;
    bool ecrit = false;
    {
        auto flux = ecriture.flux();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain (
            wav.createWriterFor (flux.get(), frequence, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (ecrivain != nullptr)
        {
            flux.release();
            ecrit = ecrivain->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
    }
    if (! ecrit)
    {
        erreur = ecriture.echecFlux();
        return false;
    }
    return ecriture.terminer (erreur);
}
} // namespace druvina::hote
