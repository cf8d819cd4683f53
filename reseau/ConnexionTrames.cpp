#include "reseau/ConnexionTrames.h"
#include "reseau/Prise.h"

#include "reseau/Messages.h"

#include <juce_events/juce_events.h>

namespace bremoni::reseau
{
namespace
{
constexpr int pasAttenteLectureMs = 100; // how often the reader looks at its stop request
constexpr int arretLecteurMs = 2000;
constexpr size_t tailleEntete = 8;
} // namespace

// Lets a queued callback find out whether its connection still exists; the
// mutex is held while a callback runs, so a connection is never destroyed
// under a running callback.
struct ConnexionTrames::Jeton
{
    explicit Jeton (ConnexionTrames* c) : cible (c) {}
    std::mutex verrou;
    ConnexionTrames* cible;
};

class ConnexionTrames::Lecteur : public juce::Thread
{
public:
    explicit Lecteur (ConnexionTrames& c) : juce::Thread ("Reseau Bremoni lecture"), connexion (c) {}
    ~Lecteur() override { stopThread (arretLecteurMs); }

    int poignee = -1;               // set before the thread starts, constant while it runs
    std::atomic<bool> fermetureVoulue { false };

private:
    // Reads exactly taille bytes; false at end of stream, on error, on a stop request
    // or once the clock passes limiteMs (0: no limit).
    bool lireExactement (char* destination, size_t taille, double limiteMs = 0.0)
    {
        size_t lus = 0;
        while (lus < taille)
        {
            if (threadShouldExit() || fermetureVoulue.load())
                return false;
            if (limiteMs > 0.0 && juce::Time::getMillisecondCounterHiRes() >= limiteMs)
                return false;

            const int pret = prise::attendre (poignee, true, pasAttenteLectureMs);
            if (pret < 0)
                return false;
            if (pret == 0)
                continue;

            const auto r = prise::recevoir (poignee, destination + lus, taille - lus);
            if (r.issue == prise::Issue::fin || r.issue == prise::Issue::erreur)
                return false;
            lus += r.octets;
        }
        return true;
    }

    void run() override
    {
        for (;;)
        {
            // A connection may stay quiet for as long as it likes between frames, but a
            // frame once begun must arrive whole in time: a peer that stops halfway
            // would otherwise hold the link for ever.
            char entete[tailleEntete];
            if (! lireExactement (entete, 1))
                break;
            const auto limite = juce::Time::getMillisecondCounterHiRes() + delaiTrameMaxMs;
            if (! lireExactement (entete + 1, tailleEntete - 1, limite))
                break;

            juce::uint32 taille = 0;
            if (! lireEntete (entete, taille))
                break;

            if (taille == 0)
                continue;

            juce::MemoryBlock charge (taille, false);
            if (! lireExactement (static_cast<char*> (charge.getData()), taille, limite))
                break;
            if (! profondeurJsonAcceptable (static_cast<const char*> (charge.getData()), taille))
                break;

            connexion.signalerMessage (std::move (charge));
        }

        if (! fermetureVoulue.load())
        {
            prise::couper (poignee);
            connexion.signalerPerte();
        }
    }

    ConnexionTrames& connexion;
};

bool ConnexionTrames::lireEntete (const char* entete, juce::uint32& taille) noexcept
{
    taille = juce::ByteOrder::littleEndianInt (entete + 4);
    return juce::ByteOrder::littleEndianInt (entete) == magieTrame && taille <= tailleMaxTrame;
}

ConnexionTrames::ConnexionTrames (bool surFil)
    : surFilMessages (surFil), jeton (std::make_shared<Jeton> (this)), lecteur (std::make_unique<Lecteur> (*this))
{
}

ConnexionTrames::~ConnexionTrames()
{
    disconnect();
}

bool ConnexionTrames::connectToSocket (const juce::String& hote, int port, int timeoutMs)
{
    disconnect();
    auto s = std::make_unique<juce::StreamingSocket>();
    if (! s->connect (hote, port, timeoutMs))
        return false;

    demarrer (std::move (s));
    return true;
}

bool ConnexionTrames::adopterSocket (std::unique_ptr<juce::StreamingSocket> s)
{
    disconnect();
    if (s == nullptr || ! s->isConnected())
        return false;

    demarrer (std::move (s));
    return true;
}

void ConnexionTrames::demarrer (std::unique_ptr<juce::StreamingSocket> s)
{
    const int poignee = s->getRawSocketHandle();
    {
        const std::lock_guard<std::mutex> l (verrouEcriture);
        socket = std::move (s);
    }
    connecte.store (true);
    lecteur->poignee = poignee;
    lecteur->fermetureVoulue.store (false);
    lecteur->startThread();
    livrer ([] (ConnexionTrames& c) { c.connectionMade(); });
}

void ConnexionTrames::disconnect()
{
    if (juce::Thread::getCurrentThreadId() == lecteur->getThreadId())
    {
        // Called from one of our own callbacks: the reader cannot join itself.
        lecteur->fermetureVoulue.store (true);
        const std::lock_guard<std::mutex> l (verrouEcriture);
        if (socket != nullptr)
            prise::couper (socket->getRawSocketHandle());
        connecte.store (false);
        return;
    }

    {
        const std::lock_guard<std::mutex> l (jeton->verrou);
        jeton->cible = nullptr;
    }

    lecteur->fermetureVoulue.store (true);
    lecteur->stopThread (arretLecteurMs);

    {
        const std::lock_guard<std::mutex> l (verrouEcriture);
        socket.reset();
        connecte.store (false);
    }

    jeton = std::make_shared<Jeton> (this);
}

bool ConnexionTrames::sendMessage (const juce::MemoryBlock& charge)
{
    const std::lock_guard<std::mutex> l (verrouEcriture);
    if (socket == nullptr || ! connecte.load())
        return false;

    const juce::uint32 entete[2] = { juce::ByteOrder::swapIfBigEndian (magieTrame),
                                     juce::ByteOrder::swapIfBigEndian ((juce::uint32) charge.getSize()) };
    juce::MemoryBlock trame (entete, sizeof (entete));
    trame.append (charge.getData(), charge.getSize());

    const int poignee = socket->getRawSocketHandle();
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

void ConnexionTrames::signalerPerte()
{
    connecte.store (false);
    livrer ([] (ConnexionTrames& c) { c.connectionLost(); });
}

void ConnexionTrames::signalerMessage (juce::MemoryBlock charge)
{
    livrer ([m = std::move (charge)] (ConnexionTrames& c) { c.messageReceived (m); });
}

void ConnexionTrames::livrer (std::function<void (ConnexionTrames&)> appel)
{
    const auto appeler = [] (Jeton& j, const std::function<void (ConnexionTrames&)>& f) {
        const std::lock_guard<std::mutex> l (j.verrou);
        if (j.cible != nullptr)
            f (*j.cible);
    };

    if (surFilMessages)
        juce::MessageManager::callAsync ([j = jeton, f = std::move (appel), appeler] { appeler (*j, f); });
    else
        appeler (*jeton, appel);
}
} // namespace bremoni::reseau
