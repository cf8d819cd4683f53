#include "reseau/Membre.h"

#include "reseau/FilPartage.h"
#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <vector>

namespace bremoni::reseau
{
namespace
{
constexpr int delaiConnexionMs = 250; // per port attempt
constexpr int cycleRelieMs = 250;     // parameter comparison while linked
constexpr int cycleNonRelieMs = 2000; // pause after a round of failed attempts
constexpr int cycleMesuresMs = 300;   // levels reported while linked
constexpr int arretFilMs = 3000;
constexpr int portMinExclu = 1024;
constexpr int portMax = 65535;
const char* const variablePort = "BREMONI_PORT_ESSAI";
const char* const hoteLeader = "127.0.0.1";
} // namespace

// The thread that serves every member of the process. A member is worked on
// outside verrou with enCours naming it, so that retirer can wait for that work
// (one connection attempt at most) and nothing else.
class Membre::Service : public juce::Thread
{
public:
    static std::shared_ptr<Service> partage()
    {
        return FilPartage<Service>::obtenir ([] {
            auto* service = new Service();
            service->startThread (juce::Thread::Priority::low);
            return service;
        });
    }

    ~Service() override
    {
        {
            const std::lock_guard<std::mutex> l (verrou);
            arret = true;
        }
        signalThreadShouldExit();
        condition.notify_all();
        interruption.sonner();
        stopThread (arretFilMs);
    }

    void ajouter (Membre& m)
    {
        {
            const std::lock_guard<std::mutex> l (verrou);
            places.push_back ({ &m, 0.0, false });
        }
        condition.notify_all();
    }

    void retirer (Membre& m)
    {
        std::unique_lock<std::mutex> l (verrou);
        enRetrait = &m;
        interruption.sonner(); // an attempt under way for m ends now, not at its time-out
        condition.wait (l, [&] { return enCours != &m; });
        places.erase (std::remove_if (places.begin(), places.end(), [&] (const Place& p) { return p.membre == &m; }), places.end());
        enRetrait = nullptr;
    }

private:
    struct Place
    {
        Membre* membre;
        double prochaineTentative; // ms; due at once when added or when its link is lost
        bool etaitRelie;
    };

    Service() : juce::Thread ("Reseau Bremoni") {}

    Place* trouver (Membre* m)
    {
        for (auto& p : places)
            if (p.membre == m)
                return &p;
        return nullptr;
    }

    // Runs travail on m outside verrou (held by l on entry and on return);
    // false when m has left meanwhile or is leaving.
    template <typename Travail>
    bool travailler (std::unique_lock<std::mutex>& l, Membre* m, Travail&& travail)
    {
        if (trouver (m) == nullptr || enRetrait == m || arret)
            return false;
        enCours = m;
        l.unlock();
        travail();
        l.lock();
        enCours = nullptr;
        condition.notify_all();
        return trouver (m) != nullptr;
    }

    std::vector<Membre*> membres (bool relies) const
    {
        std::vector<Membre*> liste;
        for (const auto& p : places)
            if (p.membre->relie.load() == relies)
                liste.push_back (p.membre);
        return liste;
    }

    // One round over the members due for an attempt: a port that fails for one
    // is not tried again in this round, so with no leader the process makes one
    // attempt per port, however many members wait.
    void ronde (std::unique_lock<std::mutex>& l, const std::vector<Membre*>& dus)
    {
        const int base = portDeBase();
        bool echoue[nbPorts] = {};
        int bon = -1;
        bool unRelie = false;
        for (auto* m : dus)
        {
            bool relieCetteFois = false;
            const bool present = travailler (l, m, [&] {
                for (int k = -1; k < nbPorts && ! relieCetteFois && ! threadShouldExit() && enRetrait.load() != m; ++k)
                {
                    // The port that took the previous member first.
                    const int i = k < 0 ? bon : k;
                    if (i < 0 || echoue[i] || (k >= 0 && i == bon))
                        continue;
                    relieCetteFois = m->tenter (base + i, interruption, [this, m] { return threadShouldExit() || enRetrait.load() == m; });
                    if (relieCetteFois)
                        bon = i;
                    else
                        echoue[i] = true;
                }
                if (! relieCetteFois)
                    m->fermer();
            });
            if (! present)
                continue;
            auto* p = trouver (m);
            p->etaitRelie = relieCetteFois;
            p->prochaineTentative = relieCetteFois ? 0.0 : juce::Time::getMillisecondCounterHiRes() + cycleNonRelieMs;
            unRelie = unRelie || relieCetteFois;
        }
        if (! unRelie)
            pauseJusqua = juce::Time::getMillisecondCounterHiRes() + cycleNonRelieMs;
    }

    void run() override
    {
        std::unique_lock<std::mutex> l (verrou);
        double prochainsParametres = 0.0, prochainesMesures = 0.0; // 0: nobody linked
        while (! arret)
        {
            double maintenant = juce::Time::getMillisecondCounterHiRes();

            // A lost link is noticed on the next 250 ms cycle, and tried again at once.
            bool suivis = false;
            for (auto& p : places)
            {
                if (p.etaitRelie && ! p.membre->relie.load())
                {
                    p.etaitRelie = false;
                    p.prochaineTentative = maintenant;
                }
                suivis = suivis || p.etaitRelie;
            }

            if (suivis && prochainsParametres > 0.0 && maintenant >= prochainsParametres)
            {
                prochainsParametres = maintenant + cycleRelieMs;
                for (auto* m : membres (true))
                    travailler (l, m, [m] { m->comparerParametres(); });
            }
            if (suivis && prochainesMesures > 0.0 && maintenant >= prochainesMesures)
            {
                prochainesMesures = maintenant + cycleMesuresMs;
                for (auto* m : membres (true))
                    travailler (l, m, [m] { m->envoyerMesures(); });
            }

            if (maintenant >= pauseJusqua)
            {
                std::vector<Membre*> dus;
                for (const auto& p : places)
                    if (! p.membre->relie.load() && p.prochaineTentative <= maintenant)
                        dus.push_back (p.membre);
                if (! dus.empty())
                    ronde (l, dus);
            }

            // Next wake-up: the linked cycles while someone is linked, the next attempt
            // otherwise; nothing at all when no member is started.
            maintenant = juce::Time::getMillisecondCounterHiRes();
            double reveil = 0.0;
            const auto plusTot = [&reveil] (double t) { reveil = reveil == 0.0 ? t : std::min (reveil, t); };
            bool relies = false;
            for (const auto& p : places)
            {
                if (p.membre->relie.load())
                    relies = true;
                else
                    plusTot (std::max (p.prochaineTentative, pauseJusqua));
            }
            if (relies)
            {
                if (prochainsParametres == 0.0)
                    prochainsParametres = maintenant + cycleRelieMs;
                if (prochainesMesures == 0.0)
                    prochainesMesures = maintenant + cycleMesuresMs;
                plusTot (prochainsParametres);
                plusTot (prochainesMesures);
            }
            else
                prochainsParametres = prochainesMesures = 0.0;

            if (arret)
                break;
            if (reveil == 0.0)
                condition.wait (l);
            else if (reveil > maintenant)
                condition.wait_for (l, std::chrono::microseconds ((juce::int64) ((reveil - maintenant) * 1000.0)));
        }
    }

    std::mutex verrou; // places, enCours, pauseJusqua, arret
    std::condition_variable condition;
    std::vector<Place> places;
    Membre* enCours = nullptr;
    std::atomic<Membre*> enRetrait { nullptr };
    double pauseJusqua = 0.0; // ms: no attempt before, after a round that found no leader
    bool arret = false;
    prise::Reveil interruption; // rung when an attempt under way may have to end
};

// The settings from the leader on their way to the message thread: decoded on the
// reader thread, the latest per parameter kept, and one message-thread call at a
// time applies them all. membre is null once the member is gone; the call holds
// verrou while it applies them, so the member's destructor waits for it.
class Membre::FileReglages
{
public:
    explicit FileReglages (Membre& m) : membre (&m) {}

    // Reader thread. A parameter beyond reglagesEnAttenteMax waiting is dropped:
    // the plug-in has seven, and no leader of ours names more.
    static void ajouter (const std::shared_ptr<FileReglages>& f, Reglage r)
    {
        {
            const std::lock_guard<std::mutex> l (f->verrou);
            if (f->membre == nullptr)
                return;
            auto meme =
                std::find_if (f->enAttente.begin(), f->enAttente.end(), [&] (const Reglage& a) { return a.parametre == r.parametre; });
            if (meme != f->enAttente.end())
                *meme = std::move (r);
            else if ((int) f->enAttente.size() < reglagesEnAttenteMax)
                f->enAttente.push_back (std::move (r));
            if (f->programme)
                return;
            f->programme = true;
        }
        juce::MessageManager::callAsync ([f] { f->appliquer(); });
    }

    void oublier()
    {
        const std::lock_guard<std::mutex> l (verrou);
        membre = nullptr;
        enAttente.clear();
    }

private:
    void appliquer()
    {
        const std::lock_guard<std::mutex> l (verrou);
        programme = false;
        if (membre == nullptr)
            return;
        const auto liste = std::move (enAttente);
        enAttente.clear();
        for (const auto& r : liste)
        {
            const auto& rappel = r.enUnites ? membre->reglerBrut : membre->reglerNormalise;
            if (rappel)
                rappel (r.parametre, r.valeur);
        }
    }

    std::mutex verrou;
    Membre* membre;
    std::vector<Reglage> enAttente;
    bool programme = false;
};

Membre::Membre (const juce::String& p, const juce::String& r, const juce::String& v)
    : plugin (p), role (r), version (v), identifiant (juce::Uuid().toString()), reglages (std::make_shared<FileReglages> (*this))
{}

Membre::~Membre()
{
    arreter();
    fermer();
    reglages->oublier();
}

void Membre::demarrer()
{
    if (service != nullptr)
        return;
    service = Service::partage();
    service->ajouter (*this);
}

void Membre::arreter()
{
    if (service == nullptr)
        return;
    service->retirer (*this);
    service.reset();
}

int Membre::lirePort (const char* texte)
{
    // As atoi reads it (spaces, a sign, leading digits), saturated so that no
    // text can overflow.
    long valeur = 0;
    bool chiffres = false, negatif = false;
    if (texte != nullptr)
    {
        const char* c = texte;
        while (*c == ' ' || (*c >= '\t' && *c <= '\r'))
            ++c;
        if (*c == '+' || *c == '-')
            negatif = *c++ == '-';
        for (; *c >= '0' && *c <= '9'; ++c)
        {
            chiffres = true;
            valeur = std::min (valeur * 10 + (*c - '0'), (long) portMax + 1);
        }
    }

    if (! chiffres || negatif || valeur <= portMinExclu || valeur > portMax - (nbPorts - 1))
        return portParDefaut;
    return (int) valeur;
}

int Membre::portDeBase()
{
    static const int port = lirePort (std::getenv (variablePort));
    return port;
}

juce::var Membre::messageBonjour() const
{
    const auto parametres = lireParametres ? lireParametres() : juce::var (juce::Array<juce::var>());
    return reseau::messageBonjour (identifiant, plugin, role, version, lirePiste(), logiciel, parametres);
}

void Membre::ecrire (const juce::var& message)
{
    if (connexion == nullptr || ! relie.load())
        return;

    // A failed write means the leader is gone: back to trying ports.
    if (! connexion->sendMessage (chargeDe (message)))
        relie.store (false);
}

void Membre::envoyer (const juce::var& message)
{
    const std::lock_guard<std::mutex> l (verrou);
    ecrire (message);
}

void Membre::changerPiste (const juce::String& nom)
{
    {
        const std::lock_guard<std::mutex> l (verrou);
        if (nom == piste)
            return;
        piste = nom;
    }
    envoyer (messagePiste (nom));
}

juce::String Membre::lirePiste() const
{
    const std::lock_guard<std::mutex> l (verrou);
    return piste;
}

void Membre::traiterMessage (const juce::var& message)
{
    const auto reglage = lireRegler (message);
    if (! reglage.has_value())
        return;

    const auto& rappel = reglage->enUnites ? reglerBrut : reglerNormalise;
    if (rappel)
        rappel (reglage->parametre, reglage->valeur);
}

// The previous connection is destroyed before the new one is installed, and
// outside verrou: its queued connectionLost can then never clear the new link,
// and a message-thread callback that is running is never waited for under verrou.
// "bonjour" is written under the same hold of verrou that sets relie, so no
// other thread's message can go out before it on this connection.
void Membre::relier (std::unique_ptr<Connexion> nouvelle)
{
    fermer();
    // What was measured while unlinked is dropped: the first report covers one cycle.
    if (mesurer)
        mesurer();
    if (lireValeurs)
        lireValeurs (dernieresValeurs);
    const auto parametres = lireParametres ? lireParametres() : juce::var (juce::Array<juce::var>());

    const std::lock_guard<std::mutex> l (verrou);
    connexion = std::move (nouvelle);
    derniersParametres = texteJson (parametres);
    const auto bonjour = reseau::messageBonjour (identifiant, plugin, role, version, piste, logiciel, parametres);
    // Linked before the bonjour leaves, so that whoever sees it arrive also sees the link;
    // no other message can overtake it, since sending takes verrou, held here. If the reader
    // has already lost the connection, its connectionLost may have run before the last line.
    relie.store (true);
    relie.store (connexion->sendMessage (chargeDe (bonjour)) && connexion->isConnected());
}

void Membre::fermer()
{
    std::unique_ptr<Connexion> ancienne;
    {
        const std::lock_guard<std::mutex> l (verrou);
        ancienne = std::move (connexion);
    }
    // ancienne is destroyed here, once verrou is free.
}

bool Membre::tenter (int port, prise::Reveil& interruption, const std::function<bool()>& abandonner)
{
    auto nouvelle = std::make_unique<Connexion> (*this);
    if (! nouvelle->connectToSocket (hoteLeader, port, delaiConnexionMs, &interruption, abandonner))
    {
        // Said once per process: the other user's program stays on its port, and every
        // round of attempts meets it again.
        static std::atomic<bool> refusSignale { false };
        if (nouvelle->refus().isNotEmpty() && ! refusSignale.exchange (true))
            juce::Logger::writeToLog (plugin + " : le programme qui ecoute sur " + hoteLeader + ":" + juce::String (port)
                                      + " n'est pas de cet utilisateur (" + nouvelle->refus() + ") ; le lien n'y va pas");
        return false;
    }
    relier (std::move (nouvelle));
    return relie.load();
}

void Membre::comparerParametres()
{
    if (! relie.load() || ! lireParametres)
        return;

    // The values first: the records are built and written out only when one has moved.
    if (lireValeurs)
    {
        lireValeurs (valeurs);
        if (valeurs == dernieresValeurs)
            return;
        dernieresValeurs.swapWith (valeurs);
    }

    const auto parametres = lireParametres();
    const auto texte = texteJson (parametres);
    if (texte != derniersParametres)
    {
        derniersParametres = texte;
        envoyer (messageParametres (parametres));
    }
}

void Membre::envoyerMesures()
{
    if (! relie.load() || ! mesurer)
        return;
    const auto message = mesurer();
    if (! message.isVoid())
        envoyer (message);
}

// Callbacks on the reader thread: the leader's frames are decoded there, and only
// what they set goes on to the message thread.
Membre::Connexion::Connexion (Membre& m) : ConnexionTrames (false, { tailleMaxTrameLeader, debitMaxLeader }), membre (m) {}

Membre::Connexion::~Connexion() { disconnect(); }

void Membre::Connexion::connectionLost() { membre.relie.exchange (false); }

void Membre::Connexion::messageReceived (const juce::MemoryBlock& charge)
{
    if (auto reglage = lireRegler (lireCharge (charge)))
        FileReglages::ajouter (membre.reglages, std::move (*reglage));
}
} // namespace bremoni::reseau
