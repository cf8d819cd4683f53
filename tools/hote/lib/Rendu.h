#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Preparing an instance as a host does and rendering audio through it, with the levels seen.
namespace druvina::hote
{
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
// A caller that never reads the latency (a batch, preparing again for every file) skips
// the wait for the VST3 notification; any thread may call it then.
bool preparer (juce::AudioPluginInstance& instance, double frequence, int tailleBloc, int nbCanaux, bool attendreLatence = true);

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
