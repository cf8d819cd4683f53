#include "Essai.h"

#include "plugin/DruvinaProcessor.h"
#include "reseau/Membre.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using bremoni::reseau::ConnexionTrames;
using bremoni::reseau::Membre;
using namespace essai;

namespace
{
constexpr int delaiMs = 4000;

// Reads exactly n bytes, pumping the message loop meanwhile; false on end of stream or time-out.
bool lireTout (juce::StreamingSocket& s, void* destination, int n, int ms)
{
    int lus = 0;
    const auto fin = juce::Time::getMillisecondCounterHiRes() + ms;
    while (lus < n && juce::Time::getMillisecondCounterHiRes() < fin)
    {
        pomperUnPeu();
        if (s.waitUntilReady (true, 5) != 1)
            continue;
        const int r = s.read (static_cast<char*> (destination) + lus, n - lus, false);
        if (r <= 0)
            return false;
        lus += r;
    }
    return lus == n;
}

juce::var lireTrame (juce::StreamingSocket& s)
{
    juce::uint32 entete[2];
    if (! lireTout (s, entete, 8, delaiMs) || entete[0] != ConnexionTrames::magieTrame || entete[1] > 100000)
        return {};
    juce::MemoryBlock charge (entete[1]);
    if (! lireTout (s, charge.getData(), (int) entete[1], delaiMs))
        return {};
    return bremoni::reseau::lireCharge (charge);
}

bool ecrireTout (juce::StreamingSocket& s, const juce::MemoryBlock& b)
{
    int ecrits = 0;
    const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    while (ecrits < (int) b.getSize() && juce::Time::getMillisecondCounterHiRes() < fin)
    {
        pomperUnPeu();
        if (s.waitUntilReady (false, 5) != 1)
            continue;
        const int r = s.write (static_cast<const char*> (b.getData()) + ecrits, (int) b.getSize() - ecrits);
        if (r < 0)
            return false;
        ecrits += r;
    }
    return ecrits == (int) b.getSize();
}

bool fermeeParLautreCote (juce::StreamingSocket& s)
{
    char octet;
    return s.waitUntilReady (true, 0) != 0 && s.read (&octet, 1, false) <= 0;
}

juce::MemoryBlock trame (juce::uint32 magie, juce::uint32 taille, const juce::MemoryBlock& charge = {})
{
    const juce::uint32 entete[2] = { magie, taille }; // little-endian machine
    juce::MemoryBlock b (entete, sizeof (entete));
    b.append (charge.getData(), charge.getSize());
    return b;
}

juce::MemoryBlock texte (const juce::String& t) { return { t.toRawUTF8(), t.getNumBytesAsUTF8() }; }
} // namespace

// A leader (or any local program on the port) sending an oversized or foreign
// frame: the member closes that connection without allocating it, and connects again.
// A member takes frames of Membre::tailleMaxTrameLeader at most (the leader's own
// bound, ConnexionTrames::tailleMaxTrame, is for what members send).
TEST (LienTrames, TrameRefuseeFermeEtReconnecte)
{
    juce::StreamingSocket ecoute;
    ASSERT_TRUE (ecoute.createListener (Membre::portDeBase(), "127.0.0.1"));
    Membre membre ("Druvina", "plugin", "1.0.0");
    membre.demarrer();

    const auto accepter = [&] {
        attendreQue ([&] { return ecoute.waitUntilReady (true, 0) == 1; }, delaiMs);
        return std::unique_ptr<juce::StreamingSocket> (ecoute.waitForNextConnection());
    };

    const juce::MemoryBlock mauvaises[] = {
        trame (ConnexionTrames::magieTrame, 0xFFFFFFF0u),
        trame (ConnexionTrames::magieTrame, Membre::tailleMaxTrameLeader + 1),
        trame (ConnexionTrames::magieTrame, ConnexionTrames::tailleMaxTrame),
        texte ("GARBAGE!{\"type\":\"regler\"}"),
        trame (juce::ByteOrder::swap (ConnexionTrames::magieTrame), 2, texte ("{}")),
        // Nested deeper than any message: JSON's parser would recurse once per level.
        trame (ConnexionTrames::magieTrame, 60000, texte (juce::String::repeatedString ("[", 60000))),
        trame (ConnexionTrames::magieTrame, 60000, texte (juce::String::repeatedString ("{\"a\":", 12000))),
        // Malformed UTF-8: JUCE's parser would read past the end of the payload.
        trame (ConnexionTrames::magieTrame, 12, juce::MemoryBlock ("{\"a\":\"\xff\xff\xff\xff\"}", 12)),
        // A number of 40 digits: JUCE's parser would overflow its 64-bit integer.
        trame (ConnexionTrames::magieTrame, 49, texte ("{\"type\":" + juce::String::repeatedString ("8", 40) + "}")),
        // An exponent of 10 digits: JUCE's number reader would overflow its int.
        trame (ConnexionTrames::magieTrame, 21, texte ("{\"type\":1e5888888988}")),
        // A minus sign at the end: JUCE's parser would read past the text; before
        // another character, it would start the number at that character's code.
        trame (ConnexionTrames::magieTrame, 4, texte ("[1,-")),
        trame (ConnexionTrames::magieTrame, 29, texte ("{\"type\":-#333333333333333333}")),
        // A frame cut short: 20 of the 1,000 bytes it announces, then nothing.
        trame (ConnexionTrames::magieTrame, 1000, texte ("{\"type\":\"regler\",\"pa")),
    };
    for (const auto& mauvaise : mauvaises)
    {
        const auto s = accepter();
        ASSERT_NE (s, nullptr);
        const auto bonjour = lireTrame (*s);
        ASSERT_EQ (bremoni::reseau::typeDe (bonjour), "bonjour");
        EXPECT_EQ (bonjour["id"].toString(), membre.getIdentifiant());
        ASSERT_TRUE (attendreQue ([&] { return membre.estRelie(); }, delaiMs));

        ASSERT_TRUE (ecrireTout (*s, mauvaise));
        EXPECT_TRUE (attendreQue ([&] { return fermeeParLautreCote (*s); }, delaiMs));
        // Unlinked, or already knocking again (the link is tried again within 250 ms,
        // which a slow machine can take to look).
        EXPECT_TRUE (attendreQue ([&] { return ! membre.estRelie() || ecoute.waitUntilReady (true, 0) == 1; }, delaiMs));
    }

    // At the bound, and with a payload that is not JSON: read, ignored, the link stays.
    const auto s = accepter();
    ASSERT_NE (s, nullptr);
    ASSERT_EQ (bremoni::reseau::typeDe (lireTrame (*s)), "bonjour");
    juce::String grand ("{\"type\":\"autre\",\"x\":\"");
    grand << juce::String::repeatedString ("a", (int) Membre::tailleMaxTrameLeader - grand.length() - 2) << "\"}";
    ASSERT_EQ ((size_t) grand.getNumBytesAsUTF8(), (size_t) Membre::tailleMaxTrameLeader);
    for (const auto& bonne :
         { trame (ConnexionTrames::magieTrame, Membre::tailleMaxTrameLeader, texte (grand)),
           trame (ConnexionTrames::magieTrame, 5, texte ("{{{{{")),
           trame (ConnexionTrames::magieTrame, 24, texte ("{\"type\":\"x\",\"v\":1.5e-05}")),
           // A small value as a leader's JSON writer gives it: 19 digits after the point.
           trame (ConnexionTrames::magieTrame, 61, texte ("{\"type\":\"x\",\"parametre\":\"mix\",\"valeur\":0.0005245259962975979}")),
           trame (ConnexionTrames::magieTrame, 0) })
        ASSERT_TRUE (ecrireTout (*s, bonne));
    pomper (500);
    EXPECT_TRUE (membre.estRelie());
    EXPECT_FALSE (fermeeParLautreCote (*s));
}

// Writing to a leader that has gone: an error return (no SIGPIPE), and the member tries again.
TEST (LienTrames, EcritureVersUnLeaderParti)
{
    juce::StreamingSocket ecoute;
    ASSERT_TRUE (ecoute.createListener (Membre::portDeBase(), "127.0.0.1"));
    Membre membre ("Druvina", "plugin", "1.0.0");
    membre.demarrer();

    ASSERT_TRUE (attendreQue ([&] { return ecoute.waitUntilReady (true, 0) == 1; }, delaiMs));
    {
        std::unique_ptr<juce::StreamingSocket> s (ecoute.waitForNextConnection());
        ASSERT_EQ (bremoni::reseau::typeDe (lireTrame (*s)), "bonjour");
    }
    // Sent without pumping: connectionLost cannot run, only the failed write can unlink.
    const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
    while (membre.estRelie() && juce::Time::getMillisecondCounterHiRes() < fin)
    {
        membre.envoyer (bremoni::reseau::messagePiste ("x"));
        juce::Thread::sleep (5);
    }
    EXPECT_FALSE (membre.estRelie());
    EXPECT_TRUE (attendreQue ([&] { return ecoute.waitUntilReady (true, 0) == 1; }, delaiMs));
}

// Every port's accept queue full: each attempt lasts its whole 250 ms. The
// plug-in is unloaded in the middle of a round and must be gone in time.
TEST (LienTrames, DechargementPendantUneTentative)
{
    std::vector<int> ecoutes;
    std::vector<std::unique_ptr<juce::StreamingSocket>> clients;
    for (int p = Membre::portDeBase(); p < Membre::portDeBase() + Membre::nbPorts; ++p)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
        int oui = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof (oui));
        sockaddr_in adresse {};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons ((uint16_t) p);
        adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ASSERT_EQ (::bind (fd, (sockaddr*) &adresse, sizeof (adresse)), 0) << "port " << p << ": " << std::strerror (errno);
        ASSERT_EQ (::listen (fd, 0), 0) << std::strerror (errno);
        ecoutes.push_back (fd);
        for (int i = 0; i < 4; ++i)
        {
            auto c = std::make_unique<juce::StreamingSocket>();
            if (! c->connect ("127.0.0.1", p, 100))
                break;
            clients.push_back (std::move (c));
        }
    }
    juce::StreamingSocket essai;
    ASSERT_FALSE (essai.connect ("127.0.0.1", Membre::portDeBase(), 100)) << "accept queue not full";

    auto processeur = std::make_unique<DruvinaProcessor>();
    processeur->demarrerLien();
    pomper (600);
    EXPECT_FALSE (processeur->membre().estRelie());
    const auto debut = juce::Time::getMillisecondCounterHiRes();
    processeur.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 3000.0);

    // The attempt under way is abandoned, not waited for: a host that loads and
    // unloads the plug-in (a scan, a render per file) never pays its 250 ms. Ten
    // instances, each unloaded while its first attempt waits on a full queue,
    // against the 2.5 s that waiting for each would take at least.
    const auto debutDix = juce::Time::getMillisecondCounterHiRes();
    double attente = 0.0;
    for (int i = 0; i < 10; ++i)
    {
        auto p = std::make_unique<DruvinaProcessor>();
        p->demarrerLien();
        const auto t = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (20);
        attente += juce::Time::getMillisecondCounterHiRes() - t;
        p.reset();
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debutDix - attente, 1250.0);

    clients.clear();
    for (const int fd : ecoutes)
        ::close (fd);
}

// A leader that never stops sending, frames at the member's bound or small
// "regler" as fast as the socket takes them: the member hangs up after about a
// second's worth of its rate, so what such a peer costs the link's reader (and
// the host's CPU) is bounded, and it connects again as after any lost link.
TEST (LienTrames, UnLeaderQuiInondeEstLache)
{
    juce::StreamingSocket ecoute;
    ASSERT_TRUE (ecoute.createListener (Membre::portDeBase(), "127.0.0.1"));
    Membre membre ("Druvina", "plugin", "1.0.0");
    membre.demarrer();

    juce::String grand ("{\"type\":\"autre\",\"x\":\"");
    grand << juce::String::repeatedString ("a", (int) Membre::tailleMaxTrameLeader - grand.length() - 2) << "\"}";
    const auto regler = bremoni::reseau::texteJson (bremoni::reseau::messageRegler ("attaque", 0.5, false));
    for (const auto& message : { grand, regler })
    {
        ASSERT_TRUE (attendreQue ([&] { return ecoute.waitUntilReady (true, 0) == 1; }, delaiMs));
        std::unique_ptr<juce::StreamingSocket> s (ecoute.waitForNextConnection());
        ASSERT_NE (s, nullptr);
        ASSERT_EQ (bremoni::reseau::typeDe (lireTrame (*s)), "bonjour");

        // Frames back to back in one buffer; written without waiting, never with SIGPIPE.
        juce::MemoryBlock rafale;
        while (rafale.getSize() < (1u << 20))
            rafale.append (trame (ConnexionTrames::magieTrame, (juce::uint32) message.getNumBytesAsUTF8(), texte (message)).getData(),
                           8 + message.getNumBytesAsUTF8());
        size_t ecrits = 0, position = 0;
        bool fermee = false;
        const auto fin = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (! fermee && juce::Time::getMillisecondCounterHiRes() < fin)
        {
            if (s->waitUntilReady (false, 10) != 1)
                continue;
            const auto n = ::send (s->getRawSocketHandle(), static_cast<const char*> (rafale.getData()) + position,
                                   rafale.getSize() - position, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
            {
                ecrits += (size_t) n;
                position = (position + (size_t) n) % rafale.getSize();
            }
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                fermee = true;
        }
        EXPECT_TRUE (fermee) << ecrits << " bytes written in 5 s, the member still reading";
    }
    EXPECT_TRUE (attendreQue ([&] { return ecoute.waitUntilReady (true, 0) == 1; }, delaiMs)) << "no new attempt";
}

// The port is read once per process, from the variable set before the first use.
TEST (LienTrames, PortDeBaseLuUneFois)
{
    const int base = Membre::portDeBase();
    EXPECT_EQ (juce::String (std::getenv ("BREMONI_PORT_ESSAI")).getIntValue(), base);
    setenv ("BREMONI_PORT_ESSAI", "1", 1);
    EXPECT_EQ (Membre::portDeBase(), base);
    setenv ("BREMONI_PORT_ESSAI", juce::String (base).toRawUTF8(), 1);
}
