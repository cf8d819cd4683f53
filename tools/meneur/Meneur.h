#pragma once

#include "reseau/ConnexionTrames.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace bremoni::meneur
{
// A companion leader: listens on 127.0.0.1, greets every connection with
// "bienvenue" and keeps one record per connected member and a journal of the
// latest messages. A member run by another user is refused before anything is
// read from it or sent to it; each such user is reported once (surRefus). Callbacks run on the link's reader thread (one for all the
// connections); every public function may be called from any thread.
class Meneur
{
public:
    struct Fiche
    {
        int connexion = 0; // number of the connection, from 1
        juce::String id, plugin, role, version, piste, logiciel;
        juce::var parametres;                     // the latest parameter records
        std::map<juce::String, juce::var> autres; // latest message of every other type, whole
        juce::Time derniere;                      // time of the latest message
    };

    struct Recu
    {
        int connexion = 0;
        juce::var message;
    };

    static constexpr size_t journalParDefaut = 4096; // messages: about 1.5 MB at most

    explicit Meneur (size_t journalMax = journalParDefaut);
    ~Meneur();

    // Listens on 127.0.0.1; port 0 takes any free port. False if the port is taken.
    bool ecouter (int port);
    int port() const noexcept { return portEcoute.load(); }

    std::vector<Fiche> fiches() const;
    std::vector<Recu> journal() const; // the latest journalMax messages received, in order of arrival
    size_t nombreRecus() const;        // every message received since the start
    int nbConnexionsOuvertes() const;

    // Sends "regler" to the member whose id starts with prefixe (exactly one must
    // match, or to the only member when prefixe is empty). False when none matches.
    bool regler (const juce::String& prefixe, const juce::String& parametre, double valeur, bool enUnites);

    // Sends any message to every open connection.
    void diffuser (const juce::var& message);

    // Closes every connection (the members will connect again).
    void fermerConnexions();

    // Called after every change of the records or of the journal (reader threads).
    std::function<void (const Recu&)> surMessage;
    std::function<void (int connexion, bool ouverte)> surConnexion;
    // A connection refused (another user's program), with who it was: once per
    // owner, however often it knocks.
    std::function<void (const juce::String& qui)> surRefus;
    int nbRefus() const; // every connection refused since the start

private:
    class Connexion;
    class Ecoute;

    void accueillir (int poignee);
    void recevoir (Connexion& c, const juce::var& message);
    void perdre (Connexion& c);

    std::mutex verrouAccueil;  // taken before verrou: accepting against closing
    mutable std::mutex verrou; // connexions, fiches, journal
    std::vector<std::unique_ptr<Connexion>> connexions;
    std::vector<std::unique_ptr<Connexion>> fermees; // destroyed outside their own reader thread
    std::map<int, Fiche> parConnexion;
    const size_t journalMax;
    std::deque<Recu> recus;
    size_t nbRecus = 0;
    int numeroSuivant = 1;
    int refusees = 0;                     // under verrou
    std::set<juce::String> refusSignales; // under verrou
    std::atomic<int> portEcoute { 0 };
    std::unique_ptr<Ecoute> ecoute;
};
} // namespace bremoni::meneur
