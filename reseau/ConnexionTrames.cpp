#include "reseau/ConnexionTrames.h"
#include "reseau/FilPartage.h"
#include "reseau/Prise.h"

#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace bremoni::reseau
{
namespace
{
constexpr int arretLecteurMs = 2000;
constexpr size_t tailleEntete = 8;
} // namespace

// One connection as the reader sees it. verrou is held while the reader works on
// the socket and while a callback runs, so disconnect(), which takes it to detach
// the connection, never returns while either is under way, and afterwards the
// reader never touches the socket again. Queued message-thread callbacks hold a
// reference and find cible null once the connection is gone.
struct ConnexionTrames::Entree
{
    Entree (ConnexionTrames* c, int p, bool surFil, Bornes b) : cible (c), poignee (p), surFilMessages (surFil), bornes (b) {}

    std::mutex verrou;
    ConnexionTrames* cible; // under verrou; null once detached
    bool detachee = false;  // under verrou
    const int poignee;
    const bool surFilMessages;
    const Bornes bornes;

    // What the peer may still send before its rate is exceeded, refilled at
    // bornes.octetsParSeconde up to one second's worth: reader thread only.
    double credit = -1.0; // bytes; -1 until the first read
    double creditMs = 0.0;

    // The frame being read: reader thread only.
    char entete[tailleEntete] {};
    size_t lusEntete = 0;
    juce::uint32 taille = 0;
    juce::MemoryBlock charge;
    size_t lusCharge = 0;
    double limiteMs = 0.0; // when the frame begun must be whole; 0 between frames
};

// The process's reader: one thread, one wait over every open connection and a
// wake-up socket. It sleeps without a time-out unless some frame is half read.
// Shared by the open connections; the last one to close stops it.
class ConnexionTrames::Lecteur : public juce::Thread
{
public:
    static std::shared_ptr<Lecteur> partage()
    {
        return FilPartage<Lecteur>::obtenir ([] {
            auto* lecteur = new Lecteur();
            lecteur->startThread();
            return lecteur;
        });
    }

    ~Lecteur() override
    {
        signalThreadShouldExit();
        reveil.sonner();
        stopThread (arretLecteurMs);
    }

    void ajouter (std::shared_ptr<Entree> e)
    {
        {
            const std::lock_guard<std::mutex> l (verrouListe);
            entrees.push_back (std::move (e));
            ++generation;
        }
        reveil.sonner();
    }

    // After this the reader never touches e's socket again and no callback of it
    // runs. From one of e's own callbacks (on this thread, e locked) it only marks it.
    void retirer (const std::shared_ptr<Entree>& e)
    {
        {
            const std::lock_guard<std::mutex> l (verrouListe);
            entrees.erase (std::remove (entrees.begin(), entrees.end(), e), entrees.end());
            ++generation;
        }
        reveil.sonner();

        if (getCurrentThreadId() == getThreadId() && enCours == e.get())
        {
            e->detachee = true;
            e->cible = nullptr;
            return;
        }
        const std::lock_guard<std::mutex> l (e->verrou);
        e->detachee = true;
        e->cible = nullptr;
    }

private:
    Lecteur() : juce::Thread ("Bremoni lecture") {} // at most 15 characters, or Linux keeps no name

    void run() override
    {
        std::vector<std::shared_ptr<Entree>> vues;
        std::vector<int> poignees;
        std::unique_ptr<bool[]> pretsBruts;
        juce::uint64 generationVue = ~(juce::uint64) 0;

        while (! threadShouldExit())
        {
            {
                const std::lock_guard<std::mutex> l (verrouListe);
                if (generation != generationVue)
                {
                    vues = entrees;
                    generationVue = generation;
                }
            }
            poignees.assign (1, reveil.poignee());
            double limite = 0.0;
            for (const auto& e : vues)
            {
                poignees.push_back (e->poignee);
                if (e->limiteMs > 0.0 && (limite == 0.0 || e->limiteMs < limite))
                    limite = e->limiteMs;
            }

            int attenteMs = -1;
            if (limite > 0.0)
                attenteMs = juce::jmax (0, (int) std::ceil (limite - juce::Time::getMillisecondCounterHiRes()));

            pretsBruts.reset (new bool[poignees.size()]);
            if (prise::attendreLecture (poignees.data(), pretsBruts.get(), poignees.size(), attenteMs) < 0)
                juce::Thread::sleep (1); // a socket closed under the wait: the list is about to change
            if (pretsBruts[0])
                reveil.vider();

            const double maintenant = juce::Time::getMillisecondCounterHiRes();
            for (size_t i = 0; i < vues.size() && ! threadShouldExit(); ++i)
                if (pretsBruts[i + 1] || (vues[i]->limiteMs > 0.0 && maintenant >= vues[i]->limiteMs))
                    traiter (vues[i]);
        }
    }

    // One read on a socket that is ready (or whose frame is late).
    void traiter (const std::shared_ptr<Entree>& e)
    {
        const std::lock_guard<std::mutex> l (e->verrou);
        if (e->detachee)
            return;
        enCours = e.get();
        if (! lire (e))
        {
            prise::couper (e->poignee);
            {
                const std::lock_guard<std::mutex> l2 (verrouListe);
                entrees.erase (std::remove (entrees.begin(), entrees.end(), e), entrees.end());
                ++generation;
            }
            if (e->cible != nullptr)
            {
                e->cible->connecte.store (false);
                livrer (e, [] (ConnexionTrames& c) { c.connectionLost(); });
            }
            e->detachee = true;
        }
        enCours = nullptr;
    }

    // False when the connection must end: end of stream, an error, a frame refused or late.
    bool lire (const std::shared_ptr<Entree>& pe)
    {
        auto& e = *pe;
        // A connection may stay quiet for as long as it likes between frames, but a
        // frame once begun must arrive whole in time: a peer that stops halfway
        // would otherwise hold the link for ever.
        if (e.limiteMs > 0.0 && juce::Time::getMillisecondCounterHiRes() >= e.limiteMs)
            return false;

        const bool dansEntete = e.lusEntete < tailleEntete;
        char* destination = dansEntete ? e.entete + e.lusEntete : static_cast<char*> (e.charge.getData()) + e.lusCharge;
        const size_t voulus = dansEntete ? tailleEntete - e.lusEntete : e.taille - e.lusCharge;
        const auto r = prise::recevoir (e.poignee, destination, voulus);
        if (r.issue == prise::Issue::fin || r.issue == prise::Issue::erreur)
            return false;
        if (r.issue != prise::Issue::octets)
            return true;
        if (! depenser (e, r.octets))
            return false;

        if (dansEntete)
        {
            if (e.lusEntete == 0)
                e.limiteMs = juce::Time::getMillisecondCounterHiRes() + delaiTrameMaxMs;
            e.lusEntete += r.octets;
            if (e.lusEntete < tailleEntete)
                return true;
            if (! lireEntete (e.entete, e.taille, e.bornes.tailleMaxTrame))
                return false;
            if (e.taille > 0)
            {
                e.charge.setSize (e.taille, false);
                e.lusCharge = 0;
                return true;
            }
        }
        else
        {
            e.lusCharge += r.octets;
            if (e.lusCharge < e.taille)
                return true;
            if (! profondeurJsonAcceptable (static_cast<const char*> (e.charge.getData()), e.taille))
                return false;
        }

        // A whole frame.
        juce::MemoryBlock charge;
        charge.swapWith (e.charge);
        e.lusEntete = 0;
        e.limiteMs = 0.0;
        if (e.taille > 0 && e.cible != nullptr)
            livrer (pe, [m = std::move (charge)] (ConnexionTrames& c) { c.messageReceived (m); });
        return true;
    }

    // A peer that sends faster than its connection's rate is dropped after about a
    // second's worth: what it costs the reader (and whoever the frames go to) is bounded.
    static bool depenser (Entree& e, size_t octets)
    {
        if (e.bornes.octetsParSeconde == 0)
            return true;
        const double plafond = (double) juce::jmax (e.bornes.octetsParSeconde, (size_t) e.bornes.tailleMaxTrame + tailleEntete);
        const double maintenant = juce::Time::getMillisecondCounterHiRes();
        if (e.credit < 0.0)
            e.credit = plafond;
        else
            e.credit = juce::jmin (plafond, e.credit + (maintenant - e.creditMs) * (double) e.bornes.octetsParSeconde / 1000.0);
        e.creditMs = maintenant;
        e.credit -= (double) octets;
        return e.credit >= 0.0;
    }

    prise::Reveil reveil;
    std::mutex verrouListe; // entrees, generation
    std::vector<std::shared_ptr<Entree>> entrees;
    juce::uint64 generation = 0;
    Entree* enCours = nullptr; // the entry being worked on: reader thread only
};

bool ConnexionTrames::lireEntete (const char* entete, juce::uint32& taille, juce::uint32 tailleMax) noexcept
{
    taille = juce::ByteOrder::littleEndianInt (entete + 4);
    return juce::ByteOrder::littleEndianInt (entete) == magieTrame && taille <= tailleMax;
}

ConnexionTrames::ConnexionTrames (bool surFil) : ConnexionTrames (surFil, Bornes()) {}

ConnexionTrames::ConnexionTrames (bool surFil, Bornes b) : surFilMessages (surFil), bornes (b) {}

ConnexionTrames::~ConnexionTrames() { disconnect(); }

bool ConnexionTrames::connectToSocket (const juce::String& hote, int port, int timeoutMs, prise::Reveil* interruption,
                                       const std::function<bool()>& abandonner)
{
    disconnect();
    refusPair.clear();
    const int poignee = prise::connecter (hote.toRawUTF8(), port, timeoutMs, interruption, abandonner);
    return poignee >= 0 && verifierEtDemarrer (poignee);
}

bool ConnexionTrames::adopterSocket (int poignee)
{
    disconnect();
    refusPair.clear();
    return poignee >= 0 && verifierEtDemarrer (poignee);
}

// Before the reader sees the socket: nothing from a foreign peer is ever read,
// and nothing is written to it.
bool ConnexionTrames::verifierEtDemarrer (int poignee)
{
    const auto bout = prise::autreBout (poignee);
    if (bout.verdict != prise::AutreBout::Verdict::memeUtilisateur)
    {
        refusPair = juce::String (bout.qui) + (bout.verdict == prise::AutreBout::Verdict::inconnu ? ", un utilisateur inconnu" : "");
        prise::fermer (poignee);
        return false;
    }
    demarrer (poignee);
    return true;
}

void ConnexionTrames::demarrer (int poignee)
{
    {
        const std::lock_guard<std::mutex> l (verrouEcriture);
        socket = poignee;
    }
    connecte.store (true);
    entree = std::make_shared<Entree> (this, poignee, surFilMessages, bornes);
    lecteur = Lecteur::partage();
    lecteur->ajouter (entree);
    livrer (entree, [] (ConnexionTrames& c) { c.connectionMade(); });
}

void ConnexionTrames::disconnect()
{
    if (entree != nullptr)
        lecteur->retirer (entree);

    {
        const std::lock_guard<std::mutex> l (verrouEcriture);
        prise::fermer (socket);
        socket = -1;
        connecte.store (false);
    }

    entree.reset();
    // From the reader's own callback the reader stays referenced: it cannot join itself.
    if (lecteur != nullptr && juce::Thread::getCurrentThreadId() != lecteur->getThreadId())
        lecteur.reset();
}

bool ConnexionTrames::sendMessage (const juce::MemoryBlock& charge)
{
    const std::lock_guard<std::mutex> l (verrouEcriture);
    if (socket < 0 || ! connecte.load())
        return false;

    const juce::uint32 entete[2] = { juce::ByteOrder::swapIfBigEndian (magieTrame),
                                     juce::ByteOrder::swapIfBigEndian ((juce::uint32) charge.getSize()) };
    juce::MemoryBlock trame (entete, sizeof (entete));
    trame.append (charge.getData(), charge.getSize());

    const int poignee = socket;
    if (ecrireTout (poignee, static_cast<const char*> (trame.getData()), trame.getSize()))
        return true;

    // A partial frame may be on the wire: the stream is unusable from here on.
    prise::couper (poignee);
    connecte.store (false);
    return false;
}

// Writes that never block and a bounded wait between them: a peer that stops
// reading cannot hold the writer for more than attenteEcritureMaxMs.
bool ConnexionTrames::ecrireTout (int poignee, const char* donnees, size_t taille)
{
    const auto limite = juce::Time::getMillisecondCounter() + (juce::uint32) attenteEcritureMaxMs;
    size_t ecrits = 0;
    while (ecrits < taille)
    {
        const auto r = prise::envoyerSansAttendre (poignee, donnees + ecrits, taille - ecrits);
        if (r.issue == prise::Issue::octets || r.issue == prise::Issue::interrompu)
        {
            ecrits += r.octets;
            continue;
        }
        if (r.issue == prise::Issue::plein)
        {
            const auto maintenant = juce::Time::getMillisecondCounter();
            if (maintenant >= limite || prise::attendre (poignee, false, (int) (limite - maintenant)) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Called with the entry locked, or before it is known to the reader.
void ConnexionTrames::livrer (const std::shared_ptr<Entree>& e, std::function<void (ConnexionTrames&)> appel)
{
    if (! e->surFilMessages)
    {
        if (e->cible != nullptr)
            appel (*e->cible);
        return;
    }

    juce::MessageManager::callAsync ([e, f = std::move (appel)] {
        const std::lock_guard<std::mutex> l (e->verrou);
        if (e->cible != nullptr)
            f (*e->cible);
    });
}
} // namespace bremoni::reseau
