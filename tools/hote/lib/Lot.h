#pragma once

#include "FormatEchantillons.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

// druvina-host render over many files: files and folders in (folders walked with their
// tree kept), one output per audio file, rendered by as many workers as asked, each
// with one plug-in instance loaded once and prepared again for every file.
namespace druvina::hote
{
struct OptionsLot
{
    juce::StringArray entrees;  // files and folders as typed
    juce::String dossierSortie; // -o DIR
    juce::String sortieUnique;  // render IN OUT with batch options: the one output named
    bool surPlace = false;      // --in-place
    bool ecraser = false;       // --overwrite
    bool json = false;          // --json
    bool silencieux = false;    // --quiet
    bool autoReglage = false;   // --auto
    bool contourne = false;     // --bypass
    int travailleurs = 0;       // --jobs; 0: the number of cores
    int tailleBloc = 512;
    std::optional<Codage> codage; // --format
    juce::StringArray fixes;      // parameter IDs given by --set, which Auto leaves alone

    // Loads one instance with the batch's settings (state, preset, --set), on the
    // message thread; null with the exit code set (and the reason printed) on failure.
    std::function<std::unique_ptr<juce::AudioPluginInstance> (int& code)> charger;
};

// Runs the batch; returns the exit code: 0 when every file was rendered, else the code
// of the first failure (2 before anything was rendered for a refused batch, 3 a file,
// 4 the plug-in), 128 + the signal when interrupted.
int rendreLot (const OptionsLot& options);

// Seconds of sound Auto needs in a file: the fingerprint's twelve 5 ms frames.
inline constexpr double sonMinimumAutoS = 0.06;
} // namespace druvina::hote
