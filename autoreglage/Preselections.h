#pragma once

#include "autoreglage/Empreinte.h"
#include "dsp/MoteurTransitoires.h"
#include "catalogue/Catalogue.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace bremoni::autoreglage
{
// One factory preset: the name hosts show, a stable ASCII identifier (its file's
// and its LV2 URI's), and the seven values in the parameters' own units.
struct Preselection
{
    juce::String nom;
    juce::String identifiant;
    ReglagesMoteur reglages;
};

// The factory presets, in the order hosts list them: the neutral one (every
// default), one per sound class with Auto's proposal for it (before its Clip
// check, named as Auto names the class), then a few that show the range. The
// one table every preset file of both formats is generated from.
const std::vector<Preselection>& preselections();

// The preset whose name or identifier is texte (case-insensitive), or null.
const Preselection* trouverPreselection (const juce::String& texte);

// The .vstpreset file name for a preset named nom: the name as hosts show it, with
// its accents and punctuation, where each character that cannot stand in a file
// name on Linux or Windows becomes the nearest one that can (" / " and the other
// separators a hyphen, a double quote a single one, < > brackets, ? * their
// full-width forms, a control character a space); no leading or trailing space or
// dot, none of Windows' device names, at most 200 bytes of UTF-8 before ".vstpreset".
juce::String nomDeFichierVst3 (const juce::String& nom);
} // namespace bremoni::autoreglage
