#pragma once

#include "Chargement.h"
#include "EtatHote.h"
#include "FichierAudio.h"
#include "Reglages.h"
#include "Rendu.h"

// Hosting helpers shared by druvina-host and the host-level tests: everything
// goes through JUCE's VST3 or LV2 hosting (by the bundle's extension, .vst3 or
// .lv2), the way a DAW sees the plug-in. Each job has its own header: loading
// the bundle (Chargement.h), parameters (Reglages.h), preparing and rendering
// (Rendu.h), the host's state (EtatHote.h), audio files (FichierAudio.h), outputs
// (Ecriture.h).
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
} // namespace druvina::hote
