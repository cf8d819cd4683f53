#include "reseau/Membre.h"

#include "reseau/Messages.h"

#include <cstdlib>

namespace bremoni::reseau
{
namespace
{
constexpr int delaiConnexionMs = 250;  // per port attempt
constexpr int cycleRelieMs = 250;      // parameter comparison while linked
constexpr int cycleNonRelieMs = 2000;  // pause after a round of failed attempts
constexpr int arretFilMs = 3000;
constexpr int portMinExclu = 1024;
constexpr int portMax = 65535;
const char* const variablePort = "BREMONI_PORT_ESSAI";
const char* const hoteLeader = "127.0.0.1";
} // namespace

Membre::Membre (const juce::String& p, const juce::String& r, const juce::String& v)
    : juce::Thread ("Reseau Bremoni"), plugin (p), role (r), version (v), identifiant (juce::Uuid().toString())
{
}

Membre::~Membre()
{
    signalThreadShouldExit();
    notify();
    stopThread (arretFilMs);
    fermer();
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

void Membre::run()
{
    while (! threadShouldExit())
    {
        if (relie.load())
        {
            if (lireParametres)
            {
                const auto parametres = lireParametres();
                const auto texte = texteJson (parametres);
                if (texte != derniersParametres)
                {
                    derniersParametres = texte;
                    envoyer (messageParametres (parametres));
                }
            }
            wait (cycleRelieMs);
            continue;
        }

        const int base = portDeBase();
        for (int port = base; port < base + nbPorts && ! threadShouldExit(); ++port)
        {
            auto nouvelle = std::make_unique<Connexion> (*this, surFilMessages);
            if (nouvelle->connectToSocket (hoteLeader, port, delaiConnexionMs))
            {
                relier (std::move (nouvelle));
                break;
            }
        }

        if (! relie.load())
            fermer();

        wait (relie.load() ? cycleRelieMs : cycleNonRelieMs);
    }
}

Membre::Connexion::Connexion (Membre& m, bool surFil) : ConnexionTrames (surFil), membre (m) {}

Membre::Connexion::~Connexion()
{
    disconnect();
}

void Membre::Connexion::connectionLost()
{
    membre.relie.exchange (false);
}

void Membre::Connexion::messageReceived (const juce::MemoryBlock& charge)
{
    membre.traiterMessage (lireCharge (charge));
}
} // namespace bremoni::reseau
