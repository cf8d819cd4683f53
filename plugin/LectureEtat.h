#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

// A saved state is read as Druvina writes it, never handed to JUCE's generic
// ValueTree reader: that one keeps every tag and attribute it meets, decodes
// "base64:" attributes by allocating the size they announce, and the tree-state
// then takes any child carrying a parameter's id as that parameter's value.
namespace bremoni::etat
{
// The tree-state's new tree for a saved block, built from scratch: the tree-state's
// type, then one PARAM child per parameter (id, value in the parameter's units), by
// id as the tree-state orders them, and nothing else. The block must pass blocXmlAcceptable and its root must be the
// tree-state's type in any case. Of its direct children only the PARAM ones (in any
// case) whose id is one of the parameters' count; when an id comes more than once
// the last holds. A parameter without such a child, or whose child has no value,
// gets its default; a value that is not a finite number as a whole (empty, a word,
// a number followed by anything) keeps the current value, and a finite one is clamped to the parameter's range (where the
// parameter would put it) and kept in a float's precision, as the tree-state keeps it. Everything else in the text is ignored. Returns an invalid tree
// when the block is refused, so that nothing changes. Message thread.
juce::ValueTree lireArbreEtat (const void* donnees, size_t taille, const juce::AudioProcessorValueTreeState& parametres);

// A processor whose saved state can be refused: the VST3 wrapper hands a host's state
// to it through this, so that a state the processor does not read reaches the host as
// an error, not as a success that changed nothing.
class ChargeurEtat
{
public:
    virtual ~ChargeurEtat() = default;

    // True when the block was read and applied; false when it was refused, and nothing
    // changed. Message thread.
    virtual bool chargerEtat (const void* donnees, int taille) = 0;
};

// The processor's saved block for the tree-state's present values: the tree as XML in
// JUCE's binary envelope. What a host stores (the wrappers add their own framing) and
// what the factory presets hold. Message thread.
void ecrireEtat (juce::AudioProcessorValueTreeState& parametres, juce::MemoryBlock& destination);
} // namespace bremoni::etat
