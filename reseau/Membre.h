#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace bremoni::reseau
{
// The link member: one connection to the companion application on 127.0.0.1.
class Membre : public juce::Thread
{
public:
    Membre (const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    std::function<juce::var()> lireParametres;
    std::function<void (const juce::String&, float)> reglerNormalise;
    std::function<void (const juce::String&, float)> reglerBrut;
    juce::String logiciel;

    void envoyer (const juce::var& message);
    void changerPiste (const juce::String& nom);
    juce::String lirePiste() const;
    bool estRelie() const noexcept { return relie.load(); }

private:
    void run() override;

    const juce::String plugin, role, version;
    mutable std::mutex verrou;
    juce::String piste;
    std::atomic<bool> relie { false };
};
} // namespace bremoni::reseau
