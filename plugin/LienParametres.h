#pragma once

#include "parametres/Parametres.h"
#include "reseau/Membre.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace bremoni::lien
{
// The parameter records that the link reports: one per ranged parameter of the
// processor, in its parameter order. Any thread (reads the parameters' atomics).
juce::var lireParametres (juce::AudioProcessor& processeur);

// One record: "id", "nom", "valeur", "brut", "texte", "pas".
juce::var enregistrement (const juce::RangedAudioParameter& parametre);

// Set a parameter from the link as one host gesture, clamped to its range; an
// unknown ID or a value that is not finite changes nothing. Message thread.
void reglerNormalise (const parametres::JeuParametres& jeu, const juce::String& id, float valeur);
void reglerBrut (const parametres::JeuParametres& jeu, const juce::String& id, float valeur);

// Installs the three callbacks on the member, bound to the processor and its parameters.
void brancher (reseau::Membre& membre, juce::AudioProcessor& processeur, const parametres::JeuParametres& jeu);
} // namespace bremoni::lien
