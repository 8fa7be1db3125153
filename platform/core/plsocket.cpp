// The pushing local stream socket over Unix domain sockets, poll(2) and
// eventfd(2); the server's thread is a std::thread of its own.
#include "plsocket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// One connected client: what it sent that has no line end yet, and what waits
// to be sent to it.
struct tKlient {
    int fd;
    std::string sEingang;
    std::string sAusgang;
    uid_t uid;
};

// Longest line a client may send; a longer one drops it.
enum { CCH_KLIENTZEILE = 4096 };

bool AdresseSetzen(PCSZ pszPfad, sockaddr_un *pAdr)
{
    std::memset(pAdr, 0, sizeof *pAdr);
    pAdr->sun_family = AF_UNIX;
    if (std::strlen(pszPfad) >= sizeof pAdr->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(pAdr->sun_path, pszPfad);
    return true;
}

// Sends what it can without waiting. false when the client is gone or has
// let too much pile up.
bool Senden(tKlient &k)
{
    while (!k.sAusgang.empty()) {
        ssize_t n = send(k.fd, k.sAusgang.data(), k.sAusgang.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            k.sAusgang.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    return k.sAusgang.size() <= PL_SOCK_RUECKSTAU;
}

// Takes what the client sent; each whole line goes to the owner. false when
// the client has closed or misbehaves.
bool Empfangen(tKlient &k, const PlSockRufe &tRufe)
{
    char ach[1024];
    ssize_t n = recv(k.fd, ach, sizeof ach, MSG_DONTWAIT);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0)
        return false;
    k.sEingang.append(ach, static_cast<size_t>(n));
    size_t i;
    while ((i = k.sEingang.find('\n')) != std::string::npos) {
        std::string sZeile = k.sEingang.substr(0, i);
        k.sEingang.erase(0, i + 1);
        if (!sZeile.empty() && sZeile.back() == '\r')
            sZeile.pop_back();
        std::string sAntwort;
        if (tRufe.pfnAnfrage != nullptr)
            sAntwort = tRufe.pfnAnfrage(sZeile, k.uid);
        if (!sAntwort.empty())
            k.sAusgang += sAntwort;
        else if (tRufe.pfnZeile != nullptr)
            tRufe.pfnZeile(sZeile);
    }
    return k.sEingang.size() <= CCH_KLIENTZEILE;
}

} // namespace

struct PlSockServer {
    int fdHoeren = -1;
    int fdWecken = -1;
    // Kept for the moment no descriptor is left: closed, it lets one more
    // client in to be told and closed, so the listening socket never stays
    // readable with nobody to take it.
    int fdReserve = -1;
    // No descriptor even so: the listening socket rests until a client leaves.
    bool fHoerenRuht = false;
    std::atomic<bool> fEnde{false};
    std::string sPfad;
    PlSockRufe tRufe{};
    std::thread thr;
    std::vector<tKlient> aKlienten;
    // How many clients there are, for PlSockKlienten; counted before a new
    // client's text is made, so a change after that wakes the server.
    std::atomic<size_t> cKlienten{0};
    // A wake-up with a change to push; one without only asks for a round.
    std::atomic<bool> fSchieben{false};
    // Rounds of the loop, for a watchdog that asks whether it still runs.
    std::atomic<uint64_t> ulRunden{0};

    void Laufen();
    void Annehmen();
};

namespace
{
// The peer's user id of a connected local socket; (uid_t)-1 when unknown.
uid_t Partner(int fd)
{
    ucred cr{};
    socklen_t cb = sizeof cr;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cr, &cb) != 0)
        return static_cast<uid_t>(-1);
    return cr.uid;
}

// Tells a client it is one too many and closes it; never waits.
void Abweisen(int fd)
{
    static const char szText[] = "zu viele Verbindungen\n";
    ssize_t n = send(fd, szText, sizeof szText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    close(fd);
}
} // namespace

// Takes one waiting client: beyond PL_SOCK_KLIENTEN_MAX in all or
// PL_SOCK_JE_BENUTZER of one user it is told and closed.
void PlSockServer::Annehmen()
{
    int fd = accept4(fdHoeren, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        if (fdReserve >= 0) {
            close(fdReserve);
            fdReserve = -1;
            fd = accept4(fdHoeren, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                Abweisen(fd);
            fdReserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                return;
        }
        fHoerenRuht = true;
        return;
    }
    if (fd < 0)
        return;
    uid_t uid = Partner(fd);
    size_t cSelber = 0;
    for (const tKlient &k : aKlienten)
        cSelber += k.uid == uid;
    if (aKlienten.size() >= PL_SOCK_KLIENTEN_MAX || cSelber >= PL_SOCK_JE_BENUTZER) {
        Abweisen(fd);
        return;
    }
    cKlienten = aKlienten.size() + 1;
    tKlient k{fd, {}, tRufe.pfnText(), uid};
    if (Senden(k))
        aKlienten.push_back(std::move(k));
    else
        close(fd);
}

// The server's loop: new clients get the text at once, a wake-up sends it to
// all; a client that is gone or does not keep up is closed.
void PlSockServer::Laufen()
{
    std::vector<pollfd> aPoll;
    while (!fEnde.load()) {
        aPoll.clear();
        aPoll.push_back({fdWecken, POLLIN, 0});
        // A resting listener is looked at again after a second at most.
        aPoll.push_back({fHoerenRuht ? -1 : fdHoeren, POLLIN, 0});
        for (const tKlient &k : aKlienten)
            aPoll.push_back({k.fd, static_cast<short>(POLLIN | (k.sAusgang.empty() ? 0 : POLLOUT)), 0});
        if (poll(aPoll.data(), aPoll.size(), fHoerenRuht ? 1000 : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        std::vector<bool> aWeg(aKlienten.size(), false);
        // Clients first, with the descriptors poll saw.
        for (size_t i = 0; i < aKlienten.size(); ++i) {
            short sRe = aPoll[i + 2].revents;
            if (sRe & (POLLIN | POLLHUP | POLLERR))
                aWeg[i] = !Empfangen(aKlienten[i], tRufe);
            if (!aWeg[i] && (sRe & POLLOUT || !aKlienten[i].sAusgang.empty()))
                aWeg[i] = !Senden(aKlienten[i]);
        }
        bool fFrisch = fHoerenRuht;
        for (size_t i = aKlienten.size(); i-- > 0;)
            if (aWeg[i]) {
                close(aKlienten[i].fd);
                aKlienten.erase(aKlienten.begin() + static_cast<long>(i));
                fHoerenRuht = false;
            }
        // A second passed or a client left: the listener is heard again.
        if (fFrisch) {
            fHoerenRuht = false;
            if (fdReserve < 0)
                fdReserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        if (aPoll[0].revents & POLLIN) {
            uint64_t u;
            if (read(fdWecken, &u, sizeof u) < 0 && errno != EAGAIN)
                break;
            if (fEnde.load())
                break;
            if (fSchieben.exchange(false)) {
                std::string sText = tRufe.pfnText();
                for (size_t i = aKlienten.size(); i-- > 0;) {
                    aKlienten[i].sAusgang += sText;
                    if (!Senden(aKlienten[i])) {
                        close(aKlienten[i].fd);
                        aKlienten.erase(aKlienten.begin() + static_cast<long>(i));
                    }
                }
            }
        }
        if (aPoll[1].revents & POLLIN)
            Annehmen();
        cKlienten = aKlienten.size();
        ++ulRunden;
    }
}

PlSockServer *PlSockStarten(PCSZ pszPfad, PlSockRufe tRufe)
{
    sockaddr_un adr;
    if (!AdresseSetzen(pszPfad, &adr))
        return nullptr;
    auto *p = new PlSockServer;
    p->sPfad = pszPfad;
    p->tRufe = tRufe;
    p->fdHoeren = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    p->fdWecken = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    p->fdReserve = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int iErrno = 0;
    if (p->fdHoeren < 0 || p->fdWecken < 0) {
        iErrno = errno;
    } else {
        // Bound under a name of its own, given 0660, then moved into place in
        // one step: a client never finds a half-made socket, and the umask,
        // which other threads' files depend on, is never touched. Only a
        // socket left behind is replaced; any other file of that name is
        // someone's.
        std::string sNeu = std::string(pszPfad) + "." + std::to_string(getpid());
        sockaddr_un adrNeu;
        struct stat st;
        if (lstat(pszPfad, &st) == 0 && !S_ISSOCK(st.st_mode)) {
            iErrno = EEXIST;
        } else if (!AdresseSetzen(sNeu.c_str(), &adrNeu)) {
            iErrno = errno;
        } else {
            unlink(sNeu.c_str());
            if (bind(p->fdHoeren, reinterpret_cast<sockaddr *>(&adrNeu), sizeof adrNeu) != 0) {
                iErrno = errno;
            } else if (chmod(sNeu.c_str(), 0660) != 0 || listen(p->fdHoeren, 16) != 0 ||
                       rename(sNeu.c_str(), pszPfad) != 0) {
                iErrno = errno;
                unlink(sNeu.c_str());
            }
        }
    }
    if (iErrno != 0) {
        if (p->fdHoeren >= 0)
            close(p->fdHoeren);
        if (p->fdWecken >= 0)
            close(p->fdWecken);
        if (p->fdReserve >= 0)
            close(p->fdReserve);
        delete p;
        errno = iErrno;
        return nullptr;
    }
    p->thr = std::thread([p] { p->Laufen(); });
    return p;
}

void PlSockWecken(PlSockServer *pServer)
{
    if (pServer == nullptr)
        return;
    pServer->fSchieben = true;
    uint64_t u = 1;
    ssize_t n = write(pServer->fdWecken, &u, sizeof u);
    (void)n; // a full counter has a wake-up pending anyway
}

size_t PlSockKlienten(PlSockServer *pServer)
{
    return pServer == nullptr ? 0 : pServer->cKlienten.load();
}

void PlSockBeenden(PlSockServer *pServer)
{
    if (pServer == nullptr)
        return;
    pServer->fEnde = true;
    PlSockWecken(pServer);
    pServer->thr.join();
    for (const tKlient &k : pServer->aKlienten)
        close(k.fd);
    close(pServer->fdHoeren);
    close(pServer->fdWecken);
    if (pServer->fdReserve >= 0)
        close(pServer->fdReserve);
    unlink(pServer->sPfad.c_str());
    delete pServer;
}

int PlSockVerbinden(PCSZ pszPfad)
{
    sockaddr_un adr;
    if (!AdresseSetzen(pszPfad, &adr))
        return -1;
    // Never waits for a server whose queue is full (one that never accepts):
    // tried for a second, then given up.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int iRc;
    for (int iVersuch = 0;; ++iVersuch) {
        iRc = connect(fd, reinterpret_cast<sockaddr *>(&adr), sizeof adr);
        if (iRc == 0 || errno == EINTR)
            if (iRc == 0)
                break;
        if (iRc != 0 && errno == EAGAIN && iVersuch < 20) {
            poll(nullptr, 0, 50);
            continue;
        }
        if (iRc != 0 && errno != EINTR)
            break;
    }
    if (iRc == 0) {
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
            iRc = -1;
    }
    if (iRc != 0) {
        int iErrno = errno;
        close(fd);
        errno = iErrno;
        return -1;
    }
    return fd;
}

int PlSockBlockLesen(int fd, std::string *psRest, std::string *psBlock, int iMs)
{
    using Uhr = std::chrono::steady_clock;
    Uhr::time_point tEnde = Uhr::now() + std::chrono::milliseconds(iMs < 0 ? 0 : iMs);
    for (;;) {
        // A block ends with an empty line: two line ends in a row, or a line
        // end at the very start (a block without lines).
        size_t cb = 0;
        if (!psRest->empty() && (*psRest)[0] == '\n')
            cb = 1;
        else if (size_t i = psRest->find("\n\n"); i != std::string::npos)
            cb = i + 2;
        if (cb > 0) {
            *psBlock = psRest->substr(0, cb);
            psRest->erase(0, cb);
            return 0;
        }
        int iWarten = -1;
        if (iMs >= 0) {
            // Asked once more even when the time is up: what has arrived counts.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tEnde - Uhr::now()).count();
            iWarten = ms > 0 ? static_cast<int>(ms) : 0;
        }
        pollfd p = {fd, POLLIN, 0};
        int iRc = poll(&p, 1, iWarten);
        if (iRc < 0 && errno == EINTR)
            continue;
        if (iRc < 0)
            return 1;
        if (iRc == 0)
            return 2;
        char ach[4096];
        ssize_t n = recv(fd, ach, sizeof ach, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        psRest->append(ach, static_cast<size_t>(n));
        if (psRest->size() > PL_SOCK_BLOCK_MAX && psRest->find("\n\n") == std::string::npos)
            return 3;
    }
}

int PlSockPartner(int fd, unsigned *puid)
{
    uid_t uid = Partner(fd);
    if (uid == static_cast<uid_t>(-1))
        return -1;
    *puid = uid;
    return 0;
}

bool PlSockZeileSenden(int fd, const std::string &sZeile)
{
    std::string s = sZeile + "\n";
    size_t i = 0;
    while (i < s.size()) {
        ssize_t n = send(fd, s.data() + i, s.size() - i, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

void PlSockAbbrechen(int fd)
{
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void PlSockTrennen(int fd)
{
    if (fd >= 0)
        close(fd);
}

uint64_t PlSockRunde(PlSockServer *pServer)
{
    if (pServer == nullptr)
        return 0;
    uint64_t ul = pServer->ulRunden.load();
    uint64_t u = 1;
    ssize_t n = write(pServer->fdWecken, &u, sizeof u);
    (void)n; // a full counter has a wake-up pending anyway
    return ul;
}
