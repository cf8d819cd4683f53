#pragma once

#include <cstddef>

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
} // namespace bremoni::reseau::prise
