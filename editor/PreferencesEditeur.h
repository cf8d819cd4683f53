#pragma once

#include <juce_core/juce_core.h>

#include <array>

// What one user chose for every Druvina window, kept outside any project: the
// editor's own size, in percent on top of the host's scale. A small text file in
// the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config, on Linux;
// %APPDATA% on Windows), under Bremoni/Druvina.conf. Reading never fails: a
// missing, oversized or garbled file gives the default. Writing goes through a
// temporary file renamed over the old one, so that a reader never sees half a
// file. Message thread (any one thread at a time; the file is shared by every
// instance of every process, the last writer wins).
class PreferencesEditeur
{
public:
    // The sizes offered, smallest first: each gives the window whole pixels
    // (980 × 624 times a quarter step).
    static constexpr std::array<int, 5> tailles { 75, 100, 125, 150, 200 };
    static constexpr int tailleParDefaut = 100;
    static constexpr juce::int64 octetsMax = 4096; // a longer file is not ours

    // The file for the current user; a default File when no configuration folder is known.
    static juce::File fichier();

    // The size remembered in fichierLu (tailleParDefaut whatever goes wrong).
    static int lireTaille (const juce::File& fichierLu);
    static int lireTaille() { return lireTaille (fichier()); }

    // Remembers taille (one of tailles) in fichierEcrit; false, with nothing
    // changed, when it cannot be written or when the path holds something other
    // than a regular file (a folder, a device, a FIFO is never replaced).
    static bool ecrireTaille (const juce::File& fichierEcrit, int taille);
    static bool ecrireTaille (int taille) { return ecrireTaille (fichier(), taille); }

    // The offered size nearest to a percentage (ties to the smaller); NaN gives the default.
    static int tailleProche (double pourcent) noexcept;
    static bool estTailleOfferte (int pourcent) noexcept;
};
