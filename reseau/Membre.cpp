#include "reseau/Membre.h"

namespace bremoni::reseau
{
// Placeholder until the link lands: keeps the track name and never connects.
Membre::Membre (const juce::String& p, const juce::String& r, const juce::String& v)
    : juce::Thread ("Reseau Bremoni"), plugin (p), role (r), version (v)
{
}

Membre::~Membre() { stopThread (3000); }

void Membre::envoyer (const juce::var&) {}

void Membre::changerPiste (const juce::String& nom)
{
    const std::lock_guard<std::mutex> l (verrou);
    piste = nom;
}

juce::String Membre::lirePiste() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return piste;
}

void Membre::run()
{
    while (! threadShouldExit())
        wait (2000);
}
} // namespace bremoni::reseau
