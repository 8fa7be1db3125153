// Pseudo-terminal and charge-line helpers for the serial tests and benchmark.
#include "ptyhelfer.h"
#include "spaltenzeile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// A failed open, grant or unlock leaves fdMaster at -1. A failed symlink, for example because
// pszLink already exists, closes the slave and sets fdSlave to -1, so callers test the
// descriptors.
Pty::Pty(const char *pszLink)
{
    fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fdMaster < 0)
        return;
    if (grantpt(fdMaster) != 0 || unlockpt(fdMaster) != 0) {
        close(fdMaster);
        fdMaster = -1;
        return;
    }
    char szName[256];
    // A failed name lookup returns with the master still open and sSlave empty.
    if (ptsname_r(fdMaster, szName, sizeof(szName)) != 0)
        return;
    sSlave = szName;
    // The slave stays open here, non-blocking, because Wartend and WartenBisWartend read its queue
    // through this descriptor.
    fdSlave = open(szName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fdSlave >= 0 && symlink(szName, pszLink) != 0) {
        close(fdSlave);
        fdSlave = -1;
    }
}

Pty::~Pty()
{
    if (fdSlave >= 0)
        close(fdSlave);
    if (fdMaster >= 0)
        close(fdMaster);
}

// Loops over partial writes: when 100 bytes yield 60, the next call writes the remaining 40 from
// offset 60. EINTR retries; any other error or a zero-byte write gives false.
bool Pty::Schreiben(const std::string &sBytes)
{
    size_t cbDone = 0;
    while (cbDone < sBytes.size()) {
        ssize_t n = write(fdMaster, sBytes.data() + cbDone, sBytes.size() - cbDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        cbDone += static_cast<size_t>(n);
    }
    return true;
}

int Pty::Wartend() const
{
    // poll moves what the master wrote into the slave's queue first, so the
    // count is not 0 merely because the bytes are still on their way.
    pollfd pfd{fdSlave, POLLIN, 0};
    poll(&pfd, 1, 0);
    int iAnz = 0;
    // -1 when the ioctl fails, as on a slave that never opened.
    return ioctl(fdSlave, FIONREAD, &iAnz) == 0 ? iAnz : -1;
}

bool Pty::WartenBisWartend(int iAnz, int iMs) const
{
    auto tEnde = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    // A failing count of -1 keeps the loop waiting until iMs runs out. The 1 ms sleep between
    // polls bounds how late the deadline is noticed.
    while (Wartend() < iAnz) {
        if (std::chrono::steady_clock::now() > tEnde)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

namespace
{
} // namespace

// Two lines per call, plus nine summary lines after every 20th call. A pass can overshoot iAnzahl
// by up to ten lines, which the resize below removes.
std::vector<std::string> Ladungszeilen(int iAnzahl)
{
    std::vector<std::string> zeilen;
    char sz[64];
    for (int i = 0; zeilen.size() < static_cast<size_t>(iAnzahl); ++i) {
        int iTln = 11 + i % 8;
        std::snprintf(sz, sizeof(sz), "Tln %d", iTln);
        std::string sTln = sz;
        std::snprintf(sz, sizeof(sz), "%02d.%02d.26", 1 + i % 28, 1 + i % 12);
        std::string sDatum = sz;
        std::snprintf(sz, sizeof(sz), "%02d:%02d", i % 24, i % 60);
        std::string sZeit = sz;
        // For i = 2 the number is 30015838, printed after four spaces and a 0.
        std::snprintf(sz, sizeof(sz), "    0%08d", 30000000 + i * 7919 % 60000000);
        zeilen.push_back(Zeile({{1, "Verb."}, {11, sTln}, {20, sDatum}, {30, sZeit}, {45, sz}}));
        std::snprintf(sz, sizeof(sz), "%5d", 1 + i % 40);
        std::string sEinh = sz;
        std::snprintf(sz, sizeof(sz), "%10d,%02d DM", i % 40 / 8, (i * 12) % 100);
        zeilen.push_back(Zeile({{11, "Einheiten"}, {30, sEinh}, {45, sz}}));
        if (i % 20 == 19) {
            for (int t = 11; t <= 18; ++t) {
                std::snprintf(sz, sizeof(sz), "Tln %d", t);
                zeilen.push_back(Zeile({{11, sz}, {20, "Einheiten"}, {30, "  120"}, {45, "     27,60 DM"}}));
            }
            zeilen.push_back(Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, "  960"}, {47, "    220,80 DM"}}));
        }
    }
    zeilen.resize(static_cast<size_t>(iAnzahl));
    return zeilen;
}

// CR LF follows every line, the last included, so an empty vector gives an empty string.
std::string AufDerLeitung(const std::vector<std::string> &zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    return s;
}

std::string DateiInhalt(const char *pszName)
{
    std::string s;
    FILE *pf = std::fopen(pszName, "rb");
    if (pf == nullptr)
        return s;
    char ach[65536];
    size_t n;
    while ((n = std::fread(ach, 1, sizeof(ach), pf)) > 0)
        s.append(ach, n);
    std::fclose(pf);
    return s;
}

// Polls stat every 2 ms until the deadline; a missing file counts as not reached yet.
bool WartenBisGroesse(const char *pszName, size_t cb, int iMs)
{
    auto tEnde = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    for (;;) {
        struct stat st;
        if (stat(pszName, &st) == 0 && static_cast<size_t>(st.st_size) >= cb)
            return true;
        if (std::chrono::steady_clock::now() > tEnde)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
