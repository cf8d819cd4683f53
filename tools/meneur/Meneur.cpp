/*
 * Runs the leader's side of the link. A listening thread accepts loopback connections and hands
 * each socket to accueillir, which wraps it in a numbered Connexion and greets it. Each
 * connection's reader passes messages to recevoir, which updates that member's record and the
 * journal under verrou, then calls surMessage outside it. A lost connection goes through perdre
 * and is parked in fermees, to be destroyed later by the next accueillir or by the destructor,
 * never by its own reader. verrouAccueil is always taken before verrou when both are held, so
 * accepting and closing never interleave.
 */
#include "Meneur.h"

#include "reseau/Messages.h"
#include "reseau/Prise.h"

namespace bremoni::meneur
{
namespace
{
// How long the destructor waits for the listening thread to end.
constexpr int arretMs = 2000;
const char* const hoteEcoute = "127.0.0.1";
} // namespace

class Meneur::Connexion : public reseau::ConnexionTrames
{
public:
    Connexion (Meneur& m, int n) : reseau::ConnexionTrames (false), meneur (m), numero (n) {}
    ~Connexion() override { disconnect(); }

    Meneur& meneur;
    const int numero;

private:
    // Both run on the reader thread; after perdre returns, fermees keeps this object alive.
    void connectionLost() override { meneur.perdre (*this); }
    void messageReceived (const juce::MemoryBlock& charge) override { meneur.recevoir (*this, reseau::lireCharge (charge)); }
};

class Meneur::Ecoute : public juce::Thread
{
public:
    explicit Ecoute (Meneur& m) : juce::Thread ("Meneur ecoute"), meneur (m) {}
    ~Ecoute() override
    {
        // The exit flag is set first, then reveil is rung, so the untimed wait in run returns and
        // sees the flag before stopThread's 2000 ms run out.
        signalThreadShouldExit();
        reveil.sonner();
        stopThread (arretMs);
    }

    juce::StreamingSocket socket;

private:
    // Sleeps until a member knocks or the leader stops: no time-out.
    void run() override
    {
        // Slot 0 is the listening socket and slot 1 the wake-up handle; after each wait, prets
        // says which of them is readable.
        const int poignees[2] = { socket.getRawSocketHandle(), reveil.poignee() };
        bool prets[2] = {};
        while (! threadShouldExit())
        {
            // A failed wait ends the thread, and no more members are accepted.
            if (reseau::prise::attendreLecture (poignees, prets, 2, -1) < 0)
                break;
            // Checked again after waking, so a stop that arrives during the wait skips accepting.
            if (threadShouldExit())
                break;
            // Drains reveil so the next wait blocks again.
            if (prets[1])
                reveil.vider();
            if (! prets[0])
                continue;
            // Accepts every pending connection in one wake, until accepter returns a negative
            // handle.
            for (int nouvelle; (nouvelle = reseau::prise::accepter (poignees[0])) >= 0;)
                meneur.accueillir (nouvelle);
        }
    }

    Meneur& meneur;
    reseau::prise::Reveil reveil;
};

// A journal size of 0 becomes 1, so recevoir always keeps at least the latest message.
Meneur::Meneur (size_t j) : journalMax (juce::jmax ((size_t) 1, j)) {}

Meneur::~Meneur()
{
    // The listening thread stops first, so no connection can be added while the others close.
    ecoute.reset();
    fermerConnexions();
    // fermees is emptied under verrou, but its connections are destroyed when restes goes out of
    // scope, after the lock is released.
    std::vector<std::unique_ptr<Connexion>> restes;
    {
        const std::lock_guard<std::mutex> l (verrou);
        restes.swap (fermees);
    }
}

bool Meneur::ecouter (int port)
{
    auto e = std::make_unique<Ecoute> (*this);
    if (! e->socket.createListener (port, hoteEcoute))
        return false;

    // The bound port is stored before the thread starts, so with port 0 port() reports the port
    // the system chose.
    portEcoute.store (e->socket.getBoundPort());
    ecoute = std::move (e);
    ecoute->startThread();
    return true;
}

void Meneur::accueillir (int poignee)
{
    // Held throughout, so fermerConnexions cannot swap the list between adding this connection and
    // rolling it back.
    const std::lock_guard<std::mutex> accueil (verrouAccueil);
    std::vector<std::unique_ptr<Connexion>> aDetruire;
    Connexion* c = nullptr;
    {
        const std::lock_guard<std::mutex> l (verrou);
        // Connections closed earlier are taken here and destroyed at aDetruire.clear(), outside
        // verrou, on the accepting thread rather than on their own reader.
        aDetruire.swap (fermees);
        // The record exists from the start with only its number, so fiches lists a connection
        // before its bonjour arrives.
        connexions.push_back (std::make_unique<Connexion> (*this, numeroSuivant++));
        c = connexions.back().get();
        parConnexion[c->numero].connexion = c->numero;
    }
    aDetruire.clear();

    if (! c->adopterSocket (poignee))
    {
        // A failed adoption undoes the record, the list entry and the number, so the next
        // connection reuses that number. An empty refus() is not counted. A non-empty one is
        // counted every time but reported once per owner, since set insert returns true only the
        // first time.
        const auto qui = c->refus();
        bool signaler = false;
        {
            const std::lock_guard<std::mutex> l (verrou);
            // The last one, never started: connections are added under verrouAccueil only.
            parConnexion.erase (c->numero);
            connexions.pop_back();
            --numeroSuivant;
            if (qui.isNotEmpty())
            {
                ++refusees;
                signaler = refusSignales.insert (qui).second;
            }
        }
        // Called after verrou is released.
        if (signaler && surRefus)
            surRefus (qui);
        return;
    }
    // Bienvenue goes out before surConnexion reports the connection open.
    c->sendMessage (reseau::chargeDe (reseau::messageBienvenue()));
    if (surConnexion)
        surConnexion (c->numero, true);
}

int Meneur::nbRefus() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return refusees;
}

void Meneur::recevoir (Connexion& c, const juce::var& message)
{
    Recu recu { c.numero, message };
    {
        const std::lock_guard<std::mutex> l (verrou);
        recus.push_back (recu);
        // The journal drops from the front: with journalMax 2 and messages a, b, c it holds b, c,
        // while nbRecus counts 3.
        while (recus.size() > journalMax)
            recus.pop_front();
        ++nbRecus;

        // operator[] creates the record if none exists for this number.
        auto& f = parConnexion[c.numero];
        f.connexion = c.numero;
        f.derniere = juce::Time::getCurrentTime();

        const auto type = reseau::typeDe (message);
        // bonjour overwrites every identity field and the parameters; parametres and piste each
        // update one field. Any other type is kept whole under its type name, replacing the
        // previous message of that type.
        if (type == "bonjour")
        {
            f.id = message["id"].toString();
            f.plugin = message["plugin"].toString();
            f.role = message["role"].toString();
            f.version = message["version"].toString();
            f.piste = message["piste"].toString();
            f.logiciel = message["logiciel"].toString();
            f.parametres = message["parametres"];
        }
        else if (type == "parametres")
            f.parametres = message["parametres"];
        else if (type == "piste")
            f.piste = message["piste"].toString();
        else
            f.autres[type] = message;
    }

    // Called outside verrou, so the callback may call fiches or journal.
    if (surMessage)
        surMessage (recu);
}

// Runs on the connection's own reader thread, so the Connexion is moved to fermees rather than
// destroyed here, and c stays valid for the callback below.
void Meneur::perdre (Connexion& c)
{
    {
        const std::lock_guard<std::mutex> l (verrou);
        parConnexion.erase (c.numero);
        for (auto i = connexions.begin(); i != connexions.end(); ++i)
            if (i->get() == &c)
            {
                fermees.push_back (std::move (*i));
                connexions.erase (i);
                break;
            }
    }

    if (surConnexion)
        surConnexion (c.numero, false);
}

std::vector<Meneur::Fiche> Meneur::fiches() const
{
    const std::lock_guard<std::mutex> l (verrou);
    std::vector<Fiche> liste;
    // Copies come out ordered by connection number, as the map keeps them.
    for (const auto& [n, f] : parConnexion)
        liste.push_back (f);
    return liste;
}

std::vector<Meneur::Recu> Meneur::journal() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return { recus.begin(), recus.end() };
}

size_t Meneur::nombreRecus() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return nbRecus;
}

int Meneur::nbConnexionsOuvertes() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return (int) connexions.size();
}

bool Meneur::regler (const juce::String& prefixe, const juce::String& parametre, double valeur, bool enUnites)
{
    // The payload is built before verrou is taken.
    const auto charge = reseau::chargeDe (reseau::messageRegler (parametre, valeur, enUnites));

    const std::lock_guard<std::mutex> l (verrou);
    Connexion* cible = nullptr;
    int trouves = 0;
    // An empty prefix matches every connection with a record, including one with no bonjour yet
    // (empty id), while a non-empty prefix never matches an empty id. With ids ab12… and ac34…,
    // "a" matches 2 and sends nothing, while "ab" matches 1.
    for (const auto& c : connexions)
    {
        const auto f = parConnexion.find (c->numero);
        if (f != parConnexion.end() && f->second.id.startsWith (prefixe))
        {
            cible = c.get();
            ++trouves;
        }
    }

    // False for zero or several matches, and when the send fails.
    return trouves == 1 && cible->sendMessage (charge);
}

void Meneur::diffuser (const juce::var& message)
{
    const auto charge = reseau::chargeDe (message);
    const std::lock_guard<std::mutex> l (verrou);
    for (const auto& c : connexions)
        c->sendMessage (charge);
}

void Meneur::fermerConnexions()
{
    const std::lock_guard<std::mutex> accueil (verrouAccueil);
    std::vector<std::unique_ptr<Connexion>> aFermer;
    {
        const std::lock_guard<std::mutex> l (verrou);
        // Swapping empties the list at once, and the records go with it, so regler finds nothing
        // until members connect again. aFermer's connections are destroyed on return, with
        // verrouAccueil still held.
        aFermer.swap (connexions);
        parConnexion.clear();
    }
    // Outside verrou: a reader's callback may be waiting for it.
}
} // namespace bremoni::meneur
