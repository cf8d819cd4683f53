#pragma once

#include "reseau/ConnexionTrames.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace bremoni::reseau
{
// The link member: one connection to the companion application on 127.0.0.1.
// Its thread tries the six ports from portDeBase() every 2 s while unlinked,
// introduces the instance with "bonjour" on every connection, and while linked
// sends "parametres" when the records change (compared every 250 ms). Nothing is
// queued: what is sent while unlinked is dropped. "regler" from the leader is
// applied on the message thread through reglerNormalise / reglerBrut.
class Membre : public juce::Thread
{
public:
    class Connexion;

    static constexpr int portParDefaut = 47860;
    static constexpr int nbPorts = 6;

    Membre (const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre() override;

    // Installed before the thread starts. lireParametres runs on the member's
    // thread; the two others on the message thread.
    std::function<juce::var()> lireParametres;
    std::function<void (const juce::String&, float)> reglerNormalise;
    std::function<void (const juce::String&, float)> reglerBrut;
    juce::String logiciel; // host description, set before the thread starts

    // Sends one message if linked, drops it otherwise. Any thread but the audio thread.
    void envoyer (const juce::var& message);

    // Stores the host's track name; a new name goes out as "piste" (and in every "bonjour").
    void changerPiste (const juce::String& nom);
    juce::String lirePiste() const;

    bool estRelie() const noexcept { return relie.load(); }
    const juce::String& getIdentifiant() const noexcept { return identifiant; }

    juce::var messageBonjour() const;

    // Message thread: acts on one message from the leader.
    void traiterMessage (const juce::var& message);

    // The first port to try: "BREMONI_PORT_ESSAI" read once per module.
    static int portDeBase();
    // The rule on the variable's text: leading digits as atoi reads them; a value
    // that cannot give nbPorts valid ports above 1024 gives portParDefaut.
    static int lirePort (const char* texte);

private:
    void run() override;
    void relier (std::unique_ptr<Connexion> nouvelle);
    void fermer();
    void ecrire (const juce::var& message); // verrou held

    const juce::String plugin, role, version;
    const bool surFilMessages = true;
    const juce::String identifiant;
    std::unique_ptr<Connexion> connexion;
    mutable std::mutex verrou; // connexion, the writing of frames, piste
    juce::String piste;
    juce::String derniersParametres; // member's thread only
    std::atomic<bool> relie { false };
};

// The member's connection: callbacks on the message thread.
class Membre::Connexion : public ConnexionTrames
{
public:
    Connexion (Membre& membre, bool surFilMessages);
    ~Connexion() override;

private:
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& charge) override;

    Membre& membre;
};
} // namespace bremoni::reseau
