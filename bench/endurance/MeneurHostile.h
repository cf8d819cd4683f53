#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace druvina::endurance
{
// A leader on 127.0.0.1 for one member (the hosted plug-in), with frames written
// here byte by byte: valid requests whose answer it waits for, valid messages the
// member must ignore, and invalid traffic (garbage, truncated, oversized, badly
// encoded or nested frames) after which the member must connect again. One thread;
// its actions and their moments come from a seeded generator.
//
// What counts as answered:
//   "regler" (valeur or brut)   a "parametres" or "bonjour" record of that parameter at the value
//   a track name the host gave  a "piste" or "bonjour" carrying it
//   a frame that ends the link  a new connection and its "bonjour"
// each within delaiReponseMs (a frame cut short: the member's own 3 s delay on top).
class MeneurHostile : private juce::Thread
{
public:
    static constexpr int delaiReponseMs = 3000;

    struct Bilan
    {
        long envoyes = 0; // requests that expect an answer or an effect
        long repondus = 0;
        long sansReponse = 0; // …whose answer did not come in time
        long ignores = 0;     // valid messages that must change nothing
        long invalides = 0;   // invalid frames sent
        long connexions = 0;  // connections accepted
        long recus = 0;       // frames received
        long fautes = 0;      // frames that are not the link's, connections lost unasked
    };

    explicit MeneurHostile (juce::int64 graine);
    ~MeneurHostile() override;

    // Listens on 127.0.0.1:port and starts the thread. False if the port is taken.
    bool demarrer (int port);

    // No new request from now on; those in flight still get their delay.
    void arreter();

    // The host has given the track this name (message thread, after updateTrackProperties).
    void pisteDonnee (const juce::String& nom);

    // The parameter the leader is about to set or waits to see set: the host leaves it
    // alone meanwhile (an automation of it in flight would hide the answer).
    juce::String parametreReserve() const;

    Bilan bilan() const;

    // What went wrong since the last call, one line each.
    juce::StringArray fautesRecentes();

private:
    struct Attente
    {
        enum Genre
        {
            reglage,
            piste,
            reconnexion
        } genre;
        juce::String id;       // reglage: the parameter; piste: the name
        bool enUnites = false; // reglage: compared on "brut", else on "valeur"
        double valeur = 0.0, tolerance = 0.0;
        int generation = 0;  // the connection it was made on
        double limite = 0.0; // ms (Time::getMillisecondCounterHiRes), 0 until the link is up
        juce::String description;
    };

    void run() override;
    void accepter();
    void lire();
    void traiter (const juce::var& message);
    void agir();
    void verifierDelais();
    void perdreConnexion (bool demande);
    bool envoyerTrame (const void* donnees, size_t taille);
    bool envoyerMessage (const juce::String& json);
    bool envoyerEntete (juce::uint32 magie, juce::uint32 taille);
    void faute (const juce::String& texte);
    void reglerAuHasard (bool enUnites);
    void envoyerIgnore();
    void envoyerInvalide();
    static bool satisfait (const Attente& a, const juce::String& type, const juce::var& message);

    juce::Random hasard;
    std::atomic<bool> arret { false };
    int ecoute = -1, connexion = -1;
    juce::MemoryBlock tampon; // bytes of the frame being read
    bool bonjourRecu = false; // on the current connection
    bool condamnee = false;   // a frame that ends it has been sent
    int generation = 0;
    double prochaineAction = 0.0;
    juce::String idReserve; // chosen, regler not sent yet
    double envoiReserve = 0.0;
    bool reglageEnUnites = false;
    juce::var derniersParametres;                          // the member's latest records
    std::vector<std::pair<juce::String, double>> brutsVus; // legal values in units seen, per parameter

    mutable std::mutex verrou; // attentes, bilan, fautes, reserve, the generation
    std::vector<Attente> attentes;
    Bilan compte;
    juce::StringArray fautes;
    juce::String reserve;
};
} // namespace druvina::endurance
