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
// While unlinked it tries the six ports from portDeBase() every 2 s, introduces
// the instance with "bonjour" on every connection, and while linked sends
// "parametres" when the records change (compared every 250 ms) and the levels
// from mesurer every 300 ms. Nothing is queued: what is sent while unlinked is
// dropped. "regler" from the leader is applied on the message thread through
// reglerNormalise / reglerBrut.
//
// All the members of a process are served by one thread ("Reseau Bremoni", alive
// while a member is started): a round of attempts that finds no leader holds
// every unlinked member back for 2 s, and it sleeps while no member is linked.
//
// What the leader sends costs the link's threads only: frames are read and decoded
// on the reader thread, at most tailleMaxTrameLeader bytes each and
// debitMaxLeader bytes a second (a leader that sends more is dropped), and only
// the settings reach the message thread, the latest per parameter, in one call.
// A leader run by another user is never talked to (the refusal is logged once
// per process); an attempt under way never holds back the member's start or stop.
class Membre
{
public:
    class Connexion;

    static constexpr int portParDefaut = 47860;
    static constexpr int nbPorts = 6;
    // A leader sends "bienvenue" and "regler", a hundred bytes each.
    static constexpr juce::uint32 tailleMaxTrameLeader = 1u << 16;     // bytes of payload
    static constexpr size_t debitMaxLeader = 2 * tailleMaxTrameLeader; // bytes a second
    static constexpr int reglagesEnAttenteMax = 64;                    // parameters waiting for the message thread

    Membre (const juce::String& plugin, const juce::String& role, const juce::String& version);
    ~Membre();

    // Installed before demarrer(). lireParametres, lireValeurs and mesurer run on
    // the link's thread; the two others on the message thread.
    std::function<juce::var()> lireParametres;
    // Optional: the parameters' current values, so that the records are built and
    // compared only when one has moved.
    std::function<void (juce::Array<float>&)> lireValeurs;
    // Optional: called every 300 ms while linked, returns "mesures" to send or a
    // void var. Also called when a link is made, its result dropped, so that the
    // first report covers one cycle only.
    std::function<juce::var()> mesurer;
    std::function<void (const juce::String&, float)> reglerNormalise;
    std::function<void (const juce::String&, float)> reglerBrut;
    juce::String logiciel; // host description, set before demarrer()

    // Joins the process's link service. The destructor (or arreter) leaves it; neither
    // waits longer than a connection attempt under way for this member (250 ms).
    void demarrer();
    void arreter();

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
    class Service;

    class FileReglages;

    // The service's thread.
    bool tenter (int port, prise::Reveil& interruption, const std::function<bool()>& abandonner); // one attempt; true once linked
    void comparerParametres();
    void envoyerMesures();
    void relier (std::unique_ptr<Connexion> nouvelle);
    void fermer();
    void ecrire (const juce::var& message); // verrou held

    const juce::String plugin, role, version;
    const juce::String identifiant;
    std::unique_ptr<Connexion> connexion;
    mutable std::mutex verrou; // connexion, the writing of frames, piste
    juce::String piste;
    juce::String derniersParametres;              // link's thread only
    juce::Array<float> dernieresValeurs, valeurs; // link's thread only
    std::atomic<bool> relie { false };
    std::shared_ptr<Service> service; // while started
    std::shared_ptr<FileReglages> reglages;
};

// The member's connection: callbacks on the reader thread.
class Membre::Connexion : public ConnexionTrames
{
public:
    explicit Connexion (Membre& membre);
    ~Connexion() override;

private:
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& charge) override;

    Membre& membre;
};
} // namespace bremoni::reseau
