/*
 * Implements the raw socket calls declared in Prise.h, with one body for Winsock and one for POSIX
 * behind the same signatures. Sends and receives are turned into a Transfert whose Issue reports
 * bytes moved, interruption, a full buffer, end of stream or error. Waits use poll or WSAPoll, and
 * a Reveil (a pipe, or a loopback UDP socket on Windows) gives a waiting thread one more handle
 * that another thread can make readable. connecter races a deadline against that wake-up.
 * autreBout builds the two ends of a connection as Bout values and looks for the system table row
 * whose local end is our remote end, to learn who owns the peer.
 */
#include "reseau/Prise.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which windows.h would otherwise precede with the old winsock.h.
#include <iphlpapi.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

// Steady-clock time in milliseconds as a double; only differences of it are used, to turn
// connect's ms into a deadline that survives several waits.
double maintenantMs() { return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One end of a connection as both systems' tables can be compared with it: the
// address as IPv6 (an IPv4 address mapped, ::ffff:a.b.c.d, as a dual-stack
// socket shows it) and the port.
struct Bout
{
    // Bytes in network order; an IPv4 address is stored as ::ffff:a.b.c.d so that it compares
    // equal to the same end seen through a dual-stack IPv6 socket or an IPv6 table row.
    unsigned char adresse[16] {};
    // Host byte order, already converted with ntohs or parsed from hexadecimal.
    unsigned port = 0;

    bool operator== (const Bout& b) const noexcept { return port == b.port && std::memcmp (adresse, b.adresse, 16) == 0; }
};

void adresseIPv4 (Bout& b, const void* octets)
{
    std::memset (b.adresse, 0, 10);
    b.adresse[10] = b.adresse[11] = 0xff;
    std::memcpy (b.adresse + 12, octets, 4);
}

// Any family other than IPv4 or IPv6 gives false, and extremites then fails, so autreBout reports
// inconnu.
bool boutDe (const sockaddr_storage& a, Bout& b)
{
    if (a.ss_family == AF_INET)
    {
        const auto& v4 = reinterpret_cast<const sockaddr_in&> (a);
        adresseIPv4 (b, &v4.sin_addr);
        b.port = ntohs (v4.sin_port);
        return true;
    }
    if (a.ss_family == AF_INET6)
    {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&> (a);
        std::memcpy (b.adresse, &v6.sin6_addr, 16);
        b.port = ntohs (v6.sin6_port);
        return true;
    }
    return false;
}

#if defined(_WIN32)
// Handles travel as int throughout this file; this casts one back to the Winsock type through
// unsigned int, the reverse of the casts made when a socket is returned.
SOCKET natif (int poignee) { return (SOCKET) (unsigned int) poignee; }

// Shared by recevoir and envoyerSansAttendre once the call has failed: it reads the last Winsock
// error to choose between retry, plein and erreur.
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
// Reads errno right after the failing call, so nothing may run in between that could change it.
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

// Turns the poll count into 1, 0 or -1. Only the POSIX branch retries when a signal interrupts the
// wait.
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

// A positive count is bytes received and 0 is the peer's orderly close. Anything else goes through
// echec, so a non-blocking socket with nothing to read gives plein.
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
    // The flag stays set after this call, so every later recv on the same socket is non-blocking
    // too.
    if (::ioctlsocket (natif (poignee), (long) FIONBIO, &nonBloquant) != 0)
        return { Issue::erreur, 0 };
    const int r = ::send (natif (poignee), donnees, borne (taille), 0);
#else
    // MSG_NOSIGNAL: a peer that has closed gives EPIPE instead of killing the process.
    const auto r = ::send (poignee, donnees, (size_t) borne (taille), MSG_NOSIGNAL | MSG_DONTWAIT);
#endif
    if (r > 0)
        return { Issue::octets, (size_t) r };
    // A send that moves nothing without reporting an error, including a call with taille 0, reads
    // as erreur rather than plein.
    return r == 0 ? Transfert { Issue::erreur, 0 } : echec();
}

// Any revents counts as ready, including hang-up or error flags, so a closed or failed socket
// wakes the caller just as data does. On failure every prets[i] is false.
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
    // Bound to the loopback with port 0, so the system picks the port. getsockname then reads that
    // port back, and connect points the socket at itself, so a plain send reaches its own receive
    // queue.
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
        // On any failure the handles stay -1 and estValide() is false; connecter then waits
        // without a wake-up.
        return;
    }
    // The same socket serves both ends, which is why the destructor closes only lecture.
    lecture = ecriture = (int) (unsigned int) s;
}

Reveil::~Reveil()
{
    if (lecture >= 0)
        ::closesocket (natif (lecture));
}

// The result is ignored: a wake-up that cannot be queued is not reported.
void Reveil::sonner() noexcept
{
    const char octet = 1;
    ::send (natif (ecriture), &octet, 1, 0);
}

// The socket is non-blocking, so the loop stops as soon as recv fails on an empty queue.
void Reveil::vider() noexcept
{
    char tampon[64];
    while (::recv (natif (lecture), tampon, (int) sizeof (tampon), 0) > 0)
    {}
}
#else
// Both pipe ends are made non-blocking, so sonner never blocks on a full pipe and vider stops when
// the pipe is empty. Both are also marked close-on-exec.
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
    // lecture and ecriture are set together only after every call has succeeded, so checking
    // lecture alone covers both.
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

// Negative handles are ignored, so a handle that was never opened, -1, may be passed.
void fermer (int poignee)
{
    if (poignee < 0)
        return;
#if defined(_WIN32)
    ::closesocket (natif (poignee));
#else
    ::close (poignee);
#endif
}

namespace
{
// The two ends of a connected socket: this process's and the other's.
bool extremites (int poignee, Bout& ici, Bout& labas)
{
    // Both ends must resolve to IPv4 or IPv6 addresses, or the whole call fails.
    sockaddr_storage a {}, b {};
#if defined(_WIN32)
    int ta = (int) sizeof (a), tb = (int) sizeof (b);
    const SOCKET s = natif (poignee);
#else
    socklen_t ta = sizeof (a), tb = sizeof (b);
    const int s = poignee;
#endif
    return ::getsockname (s, (sockaddr*) &a, &ta) == 0 && ::getpeername (s, (sockaddr*) &b, &tb) == 0 && boutDe (a, ici)
        && boutDe (b, labas);
}
} // namespace

#if defined(_WIN32)
int connecter (const char* adresse, int port, int ms, Reveil* interruption, const std::function<bool()>& abandonner)
{
    sockaddr_in cible {};
    cible.sin_family = AF_INET;
    cible.sin_port = htons ((u_short) port);
    cible.sin_addr.s_addr = ::inet_addr (adresse);
    if (port <= 0 || port > 65535 || cible.sin_addr.s_addr == INADDR_NONE)
        return -1;

    const SOCKET s = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return -1;
    ::SetHandleInformation ((HANDLE) s, HANDLE_FLAG_INHERIT, 0);
    u_long nonBloquant = 1;
    const BOOL oui = TRUE;
    ::setsockopt (s, IPPROTO_TCP, TCP_NODELAY, (const char*) &oui, sizeof (oui));
    if (::ioctlsocket (s, (long) FIONBIO, &nonBloquant) != 0)
    {
        ::closesocket (s);
        return -1;
    }
    // A connect that completes at once, as a loopback connection can, returns the socket without
    // waiting.
    if (::connect (s, (const sockaddr*) &cible, sizeof (cible)) == 0)
        return (int) (unsigned int) s;
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
    {
        ::closesocket (s);
        return -1;
    }

    // select, not WSAPoll: WSAPoll does not report a refused connection on every
    // Windows release; select names it among the exceptions.
    const bool avecReveil = interruption != nullptr && interruption->estValide();
    const double limite = maintenantMs() + ms;
    for (;;)
    {
        const double reste = limite - maintenantMs();
        if (reste <= 0.0)
            break;
        fd_set ecriture, exceptions, lecture;
        FD_ZERO (&ecriture);
        FD_ZERO (&exceptions);
        FD_ZERO (&lecture);
        FD_SET (s, &ecriture);
        FD_SET (s, &exceptions);
        if (avecReveil)
            FD_SET (natif (interruption->poignee()), &lecture);
        // Splits the remaining milliseconds into seconds and microseconds: 2500.4 ms gives tv_sec
        // 2 and tv_usec fmod(2500400, 1e6) = 500400.
        timeval attente { (long) (reste / 1000.0), (long) std::fmod (reste * 1000.0, 1.0e6) };
        // Winsock ignores the first argument of select, so 0 is passed.
        const int r = ::select (0, &lecture, &ecriture, &exceptions, &attente);
        // A time-out or a failure of select ends the attempt, and the socket is closed below.
        if (r <= 0)
            break;
        // Exceptions are checked before writability, so a refused connection is never taken for a
        // success.
        if (FD_ISSET (s, &exceptions))
            break;
        if (FD_ISSET (s, &ecriture))
            return (int) (unsigned int) s;
        // When abandonner declines, or is empty, the wake-up is emptied so that the next select
        // does not return at once on the same byte.
        if (avecReveil && FD_ISSET (natif (interruption->poignee()), &lecture))
        {
            if (abandonner && abandonner())
                break;
            interruption->vider();
        }
    }
    ::closesocket (s);
    return -1;
}

int accepter (int ecoute)
{
    u_long nonBloquant = 1;
    // The listener stays non-blocking from here on, so accept returns INVALID_SOCKET instead of
    // waiting when no connection is queued.
    if (::ioctlsocket (natif (ecoute), (long) FIONBIO, &nonBloquant) != 0)
        return -1;
    const SOCKET s = ::accept (natif (ecoute), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return -1;
    ::SetHandleInformation ((HANDLE) s, HANDLE_FLAG_INHERIT, 0);
    const BOOL oui = TRUE;
    ::setsockopt (s, IPPROTO_TCP, TCP_NODELAY, (const char*) &oui, sizeof (oui));
    return (int) (unsigned int) s;
}

namespace
{
// The user of a process's access token, or an empty vector.
std::vector<unsigned char> utilisateurDe (HANDLE processus)
{
    // The SID bytes are copied out of the token buffer so they outlive it; autreBout then compares
    // two users byte for byte.
    std::vector<unsigned char> sid;
    HANDLE jeton = nullptr;
    if (! ::OpenProcessToken (processus, TOKEN_QUERY, &jeton))
        return sid;
    // The first call passes no buffer and only reports the size the second call needs.
    DWORD taille = 0;
    ::GetTokenInformation (jeton, TokenUser, nullptr, 0, &taille);
    std::vector<unsigned char> tampon (taille);
    if (taille > 0 && ::GetTokenInformation (jeton, TokenUser, tampon.data(), taille, &taille))
    {
        const auto* utilisateur = reinterpret_cast<const TOKEN_USER*> (tampon.data());
        if (::IsValidSid (utilisateur->User.Sid))
        {
            const auto* debut = static_cast<const unsigned char*> (utilisateur->User.Sid);
            sid.assign (debut, debut + ::GetLengthSid (utilisateur->User.Sid));
        }
    }
    ::CloseHandle (jeton);
    return sid;
}

// The system's table of TCP connections of one family with their owning processes.
template <typename Table>
std::vector<unsigned char> tableTcp (ULONG famille)
{
    // At most four attempts. The first passes no buffer to learn the size, and each retry
    // allocates that size plus room for 16 more rows. Any error other than an insufficient buffer
    // stops at once, and giving up yields an empty vector.
    std::vector<unsigned char> tampon;
    for (int essai = 0; essai < 4; ++essai)
    {
        DWORD taille = (DWORD) tampon.size();
        const DWORD r =
            ::GetExtendedTcpTable (tampon.empty() ? nullptr : tampon.data(), &taille, FALSE, famille, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (r == NO_ERROR && ! tampon.empty())
            return tampon;
        if (r != ERROR_INSUFFICIENT_BUFFER && r != NO_ERROR)
            break;
        tampon.assign (taille + 16 * sizeof (typename Table::Ligne), 0); // connections may appear meanwhile
    }
    return {};
}

// Tag types that only name a row type, so tableTcp can size its margin for each family.
struct TableIPv4
{
    using Ligne = MIB_TCPROW_OWNER_PID;
};
struct TableIPv6
{
    using Ligne = MIB_TCP6ROW_OWNER_PID;
};

// The process that owns the socket whose local end is labas and remote end ici; 0 if none.
DWORD processusDe (const Bout& ici, const Bout& labas)
{
    // The row wanted belongs to the peer's socket, so its local end must equal our remote end
    // labas and its remote end our local end ici. The IPv4 table is searched first, then the IPv6
    // one, and rows with pid 0 are skipped.
    const auto v4 = tableTcp<TableIPv4> (AF_INET);
    if (! v4.empty())
    {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*> (v4.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i)
        {
            const auto& l = t->table[i];
            Bout local, distant;
            adresseIPv4 (local, &l.dwLocalAddr);
            adresseIPv4 (distant, &l.dwRemoteAddr);
            // The port sits in the low 16 bits of the DWORD in network order, hence the cast to
            // u_short before ntohs.
            local.port = ntohs ((u_short) l.dwLocalPort);
            distant.port = ntohs ((u_short) l.dwRemotePort);
            if (local == labas && distant == ici && l.dwOwningPid != 0)
                return l.dwOwningPid;
        }
    }
    const auto v6 = tableTcp<TableIPv6> (AF_INET6);
    if (! v6.empty())
    {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*> (v6.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i)
        {
            const auto& l = t->table[i];
            Bout local, distant;
            std::memcpy (local.adresse, l.ucLocalAddr, 16);
            std::memcpy (distant.adresse, l.ucRemoteAddr, 16);
            local.port = ntohs ((u_short) l.dwLocalPort);
            distant.port = ntohs ((u_short) l.dwRemotePort);
            if (local == labas && distant == ici && l.dwOwningPid != 0)
                return l.dwOwningPid;
        }
    }
    return 0;
}
} // namespace

AutreBout autreBout (int poignee)
{
    Bout ici, labas;
    if (! extremites (poignee, ici, labas))
        return { AutreBout::Verdict::inconnu, "une connexion sans adresse" };

    // 0 means no row of either table matched, for instance when the peer's socket is not on this
    // machine.
    const DWORD pid = processusDe (ici, labas);
    if (pid == 0)
        return { AutreBout::Verdict::inconnu, "un processus que le systeme ne nomme pas" };
    const std::string qui = "pid " + std::to_string (pid);
    // A connection to our own process is judged as the same user without reading any token.
    if (pid == ::GetCurrentProcessId())
        return { AutreBout::Verdict::memeUtilisateur, qui };

    const auto nous = utilisateurDe (::GetCurrentProcess());
    const HANDLE processus = ::OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (processus == nullptr)
        return { AutreBout::Verdict::inconnu, qui };
    const auto eux = utilisateurDe (processus);
    ::CloseHandle (processus);
    // Failing to read either SID leaves the verdict inconnu rather than guessing.
    if (nous.empty() || eux.empty())
        return { AutreBout::Verdict::inconnu, qui };
    return { nous == eux ? AutreBout::Verdict::memeUtilisateur : AutreBout::Verdict::autreUtilisateur, qui };
}
#else
int connecter (const char* adresse, int port, int ms, Reveil* interruption, const std::function<bool()>& abandonner)
{
    sockaddr_in cible {};
    cible.sin_family = AF_INET;
    cible.sin_port = htons ((uint16_t) port);
    // inet_pton accepts only a full dotted IPv4 address, so host names and short forms return -1
    // before any socket is made.
    if (port <= 0 || port > 65535 || ::inet_pton (AF_INET, adresse, &cible.sin_addr) != 1)
        return -1;

    // Non-blocking and close-on-exec are set in the same call that creates the socket.
    const int s = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const int oui = 1;
    ::setsockopt (s, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof (oui));
    if (::connect (s, (const sockaddr*) &cible, sizeof (cible)) == 0)
        return s;
    // EINTR is treated like EINPROGRESS: the attempt goes on in the background and the wait below
    // settles it.
    if (errno != EINPROGRESS && errno != EINTR)
    {
        ::close (s);
        return -1;
    }

    const bool avecReveil = interruption != nullptr && interruption->estValide();
    const double limite = maintenantMs() + ms;
    for (;;)
    {
        const double reste = limite - maintenantMs();
        if (reste <= 0.0)
            break;
        // With no valid Reveil the second entry has descriptor -1, which poll skips.
        pollfd p[2] = { { s, POLLOUT, 0 }, { avecReveil ? interruption->poignee() : -1, POLLIN, 0 } };
        // Rounded up so that a remainder below 1 ms waits 1 ms instead of polling with 0 and
        // spinning.
        const int r = ::poll (p, 2, (int) std::ceil (reste));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        // Writability or an error flag only says the attempt has ended; SO_ERROR tells whether it
        // succeeded or was refused.
        if (p[0].revents != 0)
        {
            int erreur = 0;
            socklen_t taille = sizeof (erreur);
            if (::getsockopt (s, SOL_SOCKET, SO_ERROR, &erreur, &taille) == 0 && erreur == 0)
                return s;
            break;
        }
        if (p[1].revents != 0)
        {
            if (abandonner && abandonner())
                break;
            interruption->vider();
        }
    }
    ::close (s);
    return -1;
}

int accepter (int ecoute)
{
    // Never waits: the listener is non-blocking from now on, so a connection that
    // went away between the wait and this call cannot hold the caller.
    ::fcntl (ecoute, F_SETFL, ::fcntl (ecoute, F_GETFL) | O_NONBLOCK);
    int s;
    // Retried only on EINTR. With nothing queued the non-blocking listener gives EAGAIN and the
    // call returns -1.
    do
        s = ::accept4 (ecoute, nullptr, nullptr, SOCK_CLOEXEC);
    while (s < 0 && errno == EINTR);
    if (s < 0)
        return -1;
    const int oui = 1;
    ::setsockopt (s, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof (oui));
    return s;
}

namespace
{
// "0100007F:0CEA" as /proc/net/tcp writes an end (the address's 32-bit words as
// the machine holds them, in hexadecimal; the port in hexadecimal); tcp6 writes
// four words.
bool lireBout (const char* adresse, unsigned port, Bout& b)
{
    // Only 8 hexadecimal digits (IPv4) or 32 (IPv6) are accepted.
    const size_t n = std::strlen (adresse);
    if (n != 8 && n != 32)
        return false;
    unsigned char octets[16];
    for (size_t mot = 0; mot < n / 8; ++mot)
    {
        char hex[9] {};
        std::memcpy (hex, adresse + 8 * mot, 8);
        // Each word is stored back in machine order, which restores the bytes as the kernel held
        // them: "0100007F" parses to 0x0100007F, and on a little-endian machine the memcpy yields
        // 7F 00 00 01, which is 127.0.0.1.
        const auto valeur = (uint32_t) std::strtoul (hex, nullptr, 16);
        std::memcpy (octets + 4 * mot, &valeur, 4);
    }
    if (n == 8)
        adresseIPv4 (b, octets);
    else
        std::memcpy (b.adresse, octets, 16);
    // The port arrives already parsed by sscanf from hexadecimal: "0CEA" gives 3306.
    b.port = port;
    return true;
}

// The TCP state numbers that /proc/net/tcp writes for TIME_WAIT and LISTEN.
constexpr unsigned etatTimeWait = 0x06, etatEcoute = 0x0A;

// The owner of the socket whose local end is labas and remote end ici, from one of the tables.
bool chercherProprietaire (const char* table, const Bout& ici, const Bout& labas, unsigned& uid)
{
    // The "e" mode opens the file close-on-exec.
    FILE* f = std::fopen (table, "re");
    if (f == nullptr)
        return false;
    char ligne[512];
    bool trouve = false;
    while (! trouve && std::fgets (ligne, sizeof (ligne), f) != nullptr)
    {
        char local[33], distant[33];
        unsigned portLocal = 0, portDistant = 0, etat = 0, proprietaire = 0;
        // Skips the slot number, reads the local and remote address:port pairs and the state,
        // skips the queue, timer and retransmit fields, then reads the uid. Lines that do not
        // yield six fields, such as the header, are passed over.
        if (std::sscanf (ligne, " %*u: %32[0-9A-Fa-f]:%x %32[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %u", local, &portLocal, distant,
                         &portDistant, &etat, &proprietaire)
            != 6)
            continue;
        // A socket in TIME_WAIT is nobody's (the table writes 0 for it).
        Bout l, d;
        // Listening sockets are excluded as well, so only a connected socket whose ends mirror
        // ours can supply the uid.
        if (etat != etatTimeWait && etat != etatEcoute && lireBout (local, portLocal, l) && lireBout (distant, portDistant, d) && l == labas
            && d == ici)
        {
            uid = proprietaire;
            trouve = true;
        }
    }
    std::fclose (f);
    return trouve;
}
} // namespace

// The other end's socket, not the listening one: it is the very socket this
// connection reaches (a listener's accepted sockets carry its owner), whatever
// else listens on the port.
AutreBout autreBout (int poignee)
{
    Bout ici, labas;
    if (! extremites (poignee, ici, labas))
        return { AutreBout::Verdict::inconnu, "une connexion sans adresse" };

    unsigned uid = 0;
    // tcp6 is read only when tcp has no matching row.
    if (! chercherProprietaire ("/proc/net/tcp", ici, labas, uid) && ! chercherProprietaire ("/proc/net/tcp6", ici, labas, uid))
        return { AutreBout::Verdict::inconnu, "une prise absente de /proc/net/tcp" };
    // The uid is compared with the effective uid of this process, not its real uid.
    return { uid == (unsigned) ::geteuid() ? AutreBout::Verdict::memeUtilisateur : AutreBout::Verdict::autreUtilisateur,
             "uid " + std::to_string (uid) };
}
#endif
} // namespace bremoni::reseau::prise
