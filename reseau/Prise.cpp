#include "reseau/Prise.h"

#include <climits>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace bremoni::reseau::prise
{
namespace
{
// Winsock counts in int, POSIX in size_t; a frame is far below either limit.
int borne (size_t taille) { return taille > (size_t) INT_MAX ? INT_MAX : (int) taille; }

#if defined(_WIN32)
SOCKET natif (int poignee) { return (SOCKET) (unsigned int) poignee; }

Transfert echec()
{
    switch (::WSAGetLastError())
    {
        case WSAEINTR: return { Issue::interrompu, 0 };
        case WSAEWOULDBLOCK: return { Issue::plein, 0 };
        default: return { Issue::erreur, 0 };
    }
}
#else
Transfert echec()
{
    if (errno == EINTR)
        return { Issue::interrompu, 0 };
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return { Issue::plein, 0 };
    return { Issue::erreur, 0 };
}
#endif
} // namespace

int attendre (int poignee, bool lecture, int ms)
{
#if defined(_WIN32)
    WSAPOLLFD p {};
    p.fd = natif (poignee);
    p.events = lecture ? POLLRDNORM : POLLWRNORM;
    const int r = ::WSAPoll (&p, 1, ms);
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
#else
    pollfd p { poignee, (short) (lecture ? POLLIN : POLLOUT), 0 };
    for (;;)
    {
        const int r = ::poll (&p, 1, ms);
        if (r >= 0)
            return r == 0 ? 0 : 1;
        if (errno != EINTR)
            return -1;
    }
#endif
}

Transfert recevoir (int poignee, char* destination, size_t taille)
{
#if defined(_WIN32)
    const int r = ::recv (natif (poignee), destination, borne (taille), 0);
#else
    const auto r = ::recv (poignee, destination, (size_t) borne (taille), 0);
#endif
    if (r > 0)
        return { Issue::octets, (size_t) r };
    if (r == 0)
        return { Issue::fin, 0 };
    return echec();
}

Transfert envoyerSansAttendre (int poignee, const char* donnees, size_t taille)
{
#if defined(_WIN32)
    // Winsock has no per-call non-blocking flag, and no SIGPIPE to avoid: the
    // socket itself is made non-blocking (the reader waits with attendre before
    // every recv, so it does not mind).
    u_long nonBloquant = 1;
    if (::ioctlsocket (natif (poignee), (long) FIONBIO, &nonBloquant) != 0)
        return { Issue::erreur, 0 };
    const int r = ::send (natif (poignee), donnees, borne (taille), 0);
#else
    // MSG_NOSIGNAL: a peer that has closed gives EPIPE instead of killing the process.
    const auto r = ::send (poignee, donnees, (size_t) borne (taille), MSG_NOSIGNAL | MSG_DONTWAIT);
#endif
    if (r > 0)
        return { Issue::octets, (size_t) r };
    return r == 0 ? Transfert { Issue::erreur, 0 } : echec();
}

int attendreLecture (const int* poignees, bool* prets, size_t n, int ms)
{
#if defined(_WIN32)
    std::vector<WSAPOLLFD> p (n);
    for (size_t i = 0; i < n; ++i)
        p[i] = { natif (poignees[i]), POLLRDNORM, 0 };
    const int r = ::WSAPoll (p.data(), (ULONG) n, ms);
#else
    std::vector<pollfd> p (n);
    for (size_t i = 0; i < n; ++i)
        p[i] = { poignees[i], POLLIN, 0 };
    int r;
    do
        r = ::poll (p.data(), (nfds_t) n, ms);
    while (r < 0 && errno == EINTR);
#endif
    for (size_t i = 0; i < n; ++i)
        prets[i] = r > 0 && p[i].revents != 0;
    return r < 0 ? -1 : r;
}

#if defined(_WIN32)
// Winsock polls sockets only: a UDP socket that sends to itself on the loopback.
Reveil::Reveil()
{
    const SOCKET s = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return;
    sockaddr_in adresse {};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    int taille = sizeof (adresse);
    u_long nonBloquant = 1;
    if (::bind (s, (sockaddr*) &adresse, sizeof (adresse)) != 0 || ::getsockname (s, (sockaddr*) &adresse, &taille) != 0
        || ::connect (s, (sockaddr*) &adresse, sizeof (adresse)) != 0 || ::ioctlsocket (s, (long) FIONBIO, &nonBloquant) != 0)
    {
        ::closesocket (s);
        return;
    }
    lecture = ecriture = (int) (unsigned int) s;
}

Reveil::~Reveil()
{
    if (lecture >= 0)
        ::closesocket (natif (lecture));
}

void Reveil::sonner() noexcept
{
    const char octet = 1;
    ::send (natif (ecriture), &octet, 1, 0);
}

void Reveil::vider() noexcept
{
    char tampon[64];
    while (::recv (natif (lecture), tampon, (int) sizeof (tampon), 0) > 0)
    {}
}
#else
Reveil::Reveil()
{
    int bouts[2];
    if (::pipe (bouts) != 0)
        return;
    for (const int b : bouts)
    {
        ::fcntl (b, F_SETFL, ::fcntl (b, F_GETFL) | O_NONBLOCK);
        ::fcntl (b, F_SETFD, FD_CLOEXEC);
    }
    lecture = bouts[0];
    ecriture = bouts[1];
}

Reveil::~Reveil()
{
    if (lecture >= 0)
    {
        ::close (lecture);
        ::close (ecriture);
    }
}

void Reveil::sonner() noexcept
{
    // A full pipe already wakes the reader: the byte that does not fit is not needed.
    const char octet = 1;
    [[maybe_unused]] const auto r = ::write (ecriture, &octet, 1);
}

void Reveil::vider() noexcept
{
    char tampon[64];
    while (::read (lecture, tampon, sizeof (tampon)) > 0)
    {}
}
#endif

void couper (int poignee)
{
#if defined(_WIN32)
    ::shutdown (natif (poignee), SD_BOTH);
#else
    ::shutdown (poignee, SHUT_RDWR);
#endif
}
} // namespace bremoni::reseau::prise
