#include "reseau/Prise.h"

#include <climits>

#if defined(_WIN32)
 #include <winsock2.h>
#else
 #include <cerrno>
 #include <poll.h>
 #include <sys/socket.h>
#endif

namespace bremoni::reseau::prise
{
namespace
{
// Winsock counts in int, POSIX in size_t; a frame is far below either limit.
int borne (size_t taille)
{
    return taille > (size_t) INT_MAX ? INT_MAX : (int) taille;
}

#if defined(_WIN32)
SOCKET natif (int poignee)
{
    return (SOCKET) (unsigned int) poignee;
}

Transfert echec()
{
    switch (::WSAGetLastError())
    {
        case WSAEINTR:       return { Issue::interrompu, 0 };
        case WSAEWOULDBLOCK: return { Issue::plein, 0 };
        default:             return { Issue::erreur, 0 };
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

void couper (int poignee)
{
#if defined(_WIN32)
    ::shutdown (natif (poignee), SD_BOTH);
#else
    ::shutdown (poignee, SHUT_RDWR);
#endif
}
} // namespace bremoni::reseau::prise
