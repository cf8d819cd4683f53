#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

// Hosting helpers shared by druvina-host and the host-level tests: everything
// here goes through JUCE's VST3 or LV2 hosting (by the bundle's extension,
// .vst3 or .lv2), the way a DAW sees the plug-in.
namespace druvina::hote
{
// Exit codes of druvina-host, stable for scripts.
enum CodeSortie
{
    sortieOk = 0,
    sortieUsage = 2,     // bad arguments, unknown parameter or value
    sortieFichier = 3,   // missing bundle, unreadable or unwritable file
    sortiePlugin = 4,    // the plug-in failed to load, process or show its editor
    sortieEchecAuto = 5, // analyse: Auto ended in failure (the reason is printed)
};

// Loads the bundle through juce::VST3PluginFormat or juce::LV2PluginFormat; null with the reason in erreur.
std::unique_ptr<juce::AudioPluginInstance> chargerBundle (const juce::File& bundle, double frequence, int tailleBloc, juce::String& erreur);

// The plug-in's description as the format reports it (name, vendor, version, category).
juce::PluginDescription decrire (const juce::File& bundle, juce::String& erreur);

// The hosted parameter whose plug-in ID is id ("attaque", …), matched through the VST3
// parameter number the wrapper derives from the ID or the LV2 parameter URI; null when there is none.
juce::AudioProcessorParameter* trouverParametre (juce::AudioPluginInstance& instance, const juce::String& id);

// The plug-in ID of a hosted parameter among the known ones, or its VST3 number.
juce::String idDe (const juce::AudioProcessorParameter& parametre);

// Sets a parameter from a text in its own units ("25", "-3.5", "High", "1"), as one gesture.
// A number outside the parameter's range (or not whole for a choice or a switch) is
// refused, with the range in erreur, never clamped.
bool reglerParametre (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& valeur, juce::String& erreur);

// Renders the buffer through the instance in blocks of tailleBloc (bypassed through the
// host's bypass parameter if asked). The instance must be prepared with the buffer's layout.
void rendre (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int tailleBloc, bool contourne);

// How long a host waits for the plug-in's asynchronous notifications (latency, parameters).
inline constexpr int delaiNotificationsMs = 100;

// Runs the message loop for a while when called on the message thread.
void pomperMessages (int dureeMs);

// Prepares the instance for rate, block size and channel count (1 or 2) as a host would;
// the latency is known on return (an LV2 plug-in has run one silent block for it). A
// plug-in with fixed stereo ports (LV2) is prepared in stereo for a mono source: Rendu
// then feeds the source to both inputs, as LV2 hosts do, and keeps the first output.
bool preparer (juce::AudioPluginInstance& instance, double frequence, int tailleBloc, int nbCanaux);

// The host's state of the instance, holding every parameter change made through the host
// (an LV2 instance runs a silent block first: that is when it receives them).
juce::MemoryBlock lireEtat (juce::AudioPluginInstance& instance);

// Loads a host state into the instance; on return the host's parameters show it (an LV2
// instance has been prepared again and has run a silent block for that).
// Either format's state is applied (the plug-in's block is the same in both); false,
// with nothing applied, when it holds no block the plug-in reads (another product's,
// or no state at all): such a state is refused, never "loaded".
bool appliquerEtat (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etat);

// The plug-in's own state block inside the host's state (VST3: binary XML; LV2: Turtle
// with the block in base64), and the reverse: a host state for this instance's format
// that carries the given plug-in block, as a DAW hands it back on load.
juce::MemoryBlock etatPluginDepuisHote (const juce::MemoryBlock& etatHote);
juce::MemoryBlock etatHoteDepuisPlugin (juce::AudioPluginInstance& instance, const juce::MemoryBlock& etatPlugin);

// The host's state files (JUCE's hosting format: XML around the component's state in
// base64) are read whole, so they are bounded first: no more than a state can be is
// read, from a file or from a stream with no end (a pipe, a device), XML that JUCE's parser takes in bounded depth, and base64 blocks whose
// announced size fits the text that follows (JUCE allocates that size as written).
inline constexpr size_t tailleMaxFichierEtat = 4u << 20;
bool etatHoteLisible (const void* donnees, size_t taille, juce::String& raison);
bool lireFichierEtat (const juce::File& fichier, juce::MemoryBlock& etat, juce::String& erreur);

// Audio files are opened through this bound: 1 to canauxMaxFichier channels, a
// usable sample rate, and sample data that the file really holds (a header may
// announce gigabytes in a file of a few kilobytes). Null with the reason otherwise.
inline constexpr unsigned int canauxMaxFichier = 64;
std::unique_ptr<juce::AudioFormatReader> ouvrirAudio (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> flux,
                                                      juce::String& raison);

// WAV files (32-bit float on writing, so renders keep every bit).
bool lireWav (const juce::File& fichier, juce::AudioBuffer<float>& audio, double& frequence, juce::String& erreur);
bool lireWav (std::unique_ptr<juce::InputStream> flux, juce::AudioBuffer<float>& audio, double& frequence, juce::String& raison);
bool ecrireWav (const juce::File& fichier, const juce::AudioBuffer<float>& audio, double frequence, juce::String& erreur);

// A short stereo drum loop made here (kick, snare, hats) for demonstrations.
juce::AudioBuffer<float> boucleBatterie (double frequence, double secondes);

// Levels of the finite samples; the others (NaN, ±Inf) are counted apart, so one bad
// sample neither hides the rest nor passes for silence.
struct Niveaux
{
    float creteDb = -150.0f;
    float rmsDb = -150.0f;
    juce::int64 nonFinis = 0;
    juce::int64 finis = 0;
};
Niveaux mesurer (const juce::AudioBuffer<float>& audio, int debut = 0);

// The levels of audio seen a block at a time.
struct CumulNiveaux
{
    void ajouter (const juce::AudioBuffer<float>& audio, int debut = 0);
    Niveaux niveaux() const;

    double somme = 0.0;
    float crete = 0.0f;
    juce::int64 compte = 0; // finite samples
    juce::int64 nonFinis = 0;
};

// Renders a stream of blocks through the instance (prepared with their layout), in
// place, as rendre does for a whole buffer.
class Rendu
{
public:
    Rendu (juce::AudioPluginInstance& instance, int tailleBloc, bool contourne);
    // A block of at most tailleBloc samples.
    void traiter (juce::AudioBuffer<float>& audio);

    CumulNiveaux entree, sortie;
    const bool contourne;

private:
    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> bloc;
    juce::MidiBuffer midi;
};
} // namespace druvina::hote
