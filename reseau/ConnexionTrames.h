#pragma once

#include "reseau/Prise.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace bremoni::reseau
{
// One TCP connection carrying framed messages: each frame is the magic number
// and the payload length (both unsigned 32-bit little-endian) followed by the
// payload. One reader thread per process ("Bremoni lecture", alive while
// any connection is open) waits on every connection's socket at once, with no
// time-out unless a frame is half read, reads whole frames and hands them to
// messageReceived; a frame with a wrong magic number or announcing more
// than the connection's bound ends the connection before anything is allocated, and
// so do a frame that takes longer than delaiTrameMaxMs from its first byte to its
// last, a payload nested deeper than any message of the link, and a peer that
// sends faster than the connection's rate.
//
// The link is open to every local account: a connection whose other end is not a
// program of this process's user is refused (closed, nothing read or written)
// before it is used, whichever side opened it.
//
// Callbacks run on the message thread when surFilMessages is true (queued
// callbacks of a destroyed connection are dropped), otherwise on the reader
// thread. A derived class must call disconnect() in its destructor so that no
// callback reaches it half destroyed.
class ConnexionTrames
{
public:
    static constexpr juce::uint32 magieTrame = 0x4252454D;
    static constexpr juce::uint32 tailleMaxTrame = 1u << 20; // bytes of payload
    static constexpr int attenteEcritureMaxMs = 1000;        // a peer that reads nothing for this long is dropped
    static constexpr int delaiTrameMaxMs = 3000;             // a frame begun and not finished for this long is dropped

    // What one connection takes from its peer.
    struct Bornes
    {
        juce::uint32 tailleMaxTrame = ConnexionTrames::tailleMaxTrame; // bytes of payload
        // Bytes a second, on average over a second, headers included; a frame of
        // tailleMaxTrame always fits. 0: no limit.
        size_t octetsParSeconde = 0;
    };

    // A frame's 8-byte header: true with the payload length when the magic number
    // matches and the length is within tailleMax.
    static bool lireEntete (const char* entete, juce::uint32& taille, juce::uint32 tailleMax = tailleMaxTrame) noexcept;

    explicit ConnexionTrames (bool surFilMessages);
    ConnexionTrames (bool surFilMessages, Bornes bornes);
    virtual ~ConnexionTrames();

    // Opens a TCP connection to an IPv4 address; at most timeoutMs for it to be
    // established. An attempt ends early when interruption's socket is rung and
    // abandonner() agrees (see prise::connecter). False also when the other end is
    // another user's (refus() says whose). Any thread.
    bool connectToSocket (const juce::String& hote, int port, int timeoutMs, prise::Reveil* interruption = nullptr,
                          const std::function<bool()>& abandonner = {});

    // Takes over a socket that is already connected (a listener's accepted
    // socket), or closes it: false, also when the other end is another user's.
    bool adopterSocket (int poignee);

    // Why the last connectToSocket or adopterSocket refused the other end; empty
    // when it did not (a connection that could not be made is no refusal).
    const juce::String& refus() const noexcept { return refusPair; }

    // Writes one frame. False if not connected or the write failed; a failed
    // write shuts the socket down, so the reader reports the connection lost.
    // Safe from any thread; frames never interleave.
    bool sendMessage (const juce::MemoryBlock& charge);

    // Stops reading and closes the socket, without connectionLost; waits for a
    // callback of this connection that is running on another thread, never for a
    // time-out. Any thread, also the reader's own callbacks; never from a
    // message-thread callback of this connection.
    void disconnect();

    bool isConnected() const noexcept { return connecte.load(); }

protected:
    virtual void connectionMade() {}
    virtual void connectionLost() {}
    virtual void messageReceived (const juce::MemoryBlock&) {}

private:
    class Lecteur;
    struct Entree;

    bool verifierEtDemarrer (int poignee);
    void demarrer (int poignee);
    static void livrer (const std::shared_ptr<Entree>& entree, std::function<void (ConnexionTrames&)> appel);
    bool ecrireTout (int poignee, const char* donnees, size_t taille);

    const bool surFilMessages;
    const Bornes bornes;
    std::shared_ptr<Lecteur> lecteur; // while connected
    std::shared_ptr<Entree> entree;   // this connection's place in the reader, while connected
    std::mutex verrouEcriture;        // guards socket and the writing of frames
    int socket = -1;                  // owned
    std::atomic<bool> connecte { false };
    juce::String refusPair;

    JUCE_DECLARE_NON_COPYABLE (ConnexionTrames)
};
} // namespace bremoni::reseau
