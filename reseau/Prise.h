#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The few raw socket calls the link makes, in one form for POSIX and Winsock.
// A handle is what juce::StreamingSocket::getRawSocketHandle() returns.
namespace bremoni::reseau::prise
{
// What became of one send or receive.
enum class Issue
{
    octets,     // some bytes moved (Transfert::octets > 0)
    interrompu, // a signal cut the call short: call again
    plein,      // nothing could move without waiting (send buffer full, nothing to read)
    fin,        // the peer closed its side (receive only)
    erreur,
};

struct Transfert
{
    Issue issue;
    size_t octets;
};

// Waits until the socket can be read (lecture) or written. 1 ready, 0 time-out, -1 error.
int attendre (int poignee, bool lecture, int ms);

// At most taille bytes, without waiting for more than what has arrived.
Transfert recevoir (int poignee, char* destination, size_t taille);

// At most taille bytes, never blocking: a full send buffer gives Issue::plein.
// A peer that has closed gives Issue::erreur, never a signal that ends the process.
Transfert envoyerSansAttendre (int poignee, const char* donnees, size_t taille);

// Waits until one of n sockets can be read, has closed or has failed, at most ms
// (-1: no limit). prets[i] tells whether poignees[i] is one of them. The number
// ready, 0 on time-out, -1 on error.
int attendreLecture (const int* poignees, bool* prets, size_t n, int ms);

// Wakes a thread waiting in attendreLecture: its handle is one more socket to wait on,
// readable once sonner() has been called, until vider().
class Reveil
{
public:
    Reveil();
    ~Reveil();
    bool estValide() const noexcept { return lecture >= 0; }
    int poignee() const noexcept { return lecture; }
    void sonner() noexcept; // any thread
    void vider() noexcept;  // the waiting thread

private:
    int lecture = -1, ecriture = -1;
    Reveil (const Reveil&) = delete;
    Reveil& operator= (const Reveil&) = delete;
};

// Shuts both directions down: a reader blocked on the socket wakes up with the end of stream.
void couper (int poignee);

// Closes a handle this code opened itself.
void fermer (int poignee);

// A TCP connection to an IPv4 address given as text ("127.0.0.1") and a port,
// established within ms. The wait also ends early when interruption's socket
// becomes readable and abandonner() says so (when it does not, the wake-up is
// emptied and the wait goes on), so that whoever wants the attempt over never
// waits for its time-out. The connected handle (non-blocking, no delay on small
// writes, not inherited by child processes), or -1.
int connecter (const char* adresse, int port, int ms, Reveil* interruption, const std::function<bool()>& abandonner);

// The next connection waiting on a listening socket, or -1 when there is none
// (never waits).
int accepter (int ecoute);

// Who runs the program at the other end of a TCP connection on this machine
// (the loopback), as the system tells it: on Linux the owner of that end's
// socket in /proc/net/tcp and tcp6, on Windows the user of the process that the
// system's TCP table names as its owner.
struct AutreBout
{
    enum class Verdict
    {
        memeUtilisateur,
        autreUtilisateur,
        inconnu, // the system would not say: treated as another user's
    } verdict;
    std::string qui; // the owner as the system names it ("uid 65534", "pid 4242"), for a log line
};
AutreBout autreBout (int poignee);
} // namespace bremoni::reseau::prise
