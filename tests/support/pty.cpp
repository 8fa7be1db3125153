// The test pseudo-terminal (see pty.h).
#include "pty.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// A new pair with its slave's name; the master's descriptor, -1 on failure.
int NeuesPaar(std::string *psSlave)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char szName[256];
    // grantpt and unlockpt must succeed before the slave can be opened; on any failure the master
    // is closed.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, szName, sizeof(szName)) != 0) {
        close(fd);
        return -1;
    }
    *psSlave = szName;
    return fd;
}

} // namespace

Pty::Pty(const char *pszLink)
{
    fdMaster = NeuesPaar(&sSlave);
    if (fdMaster < 0)
        return;
    // If the open or the symlink fails, fdSlave is -1 and Ok() reports false.
    fdSlave = open(sSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fdSlave >= 0 && symlink(sSlave.c_str(), pszLink) != 0) {
        close(fdSlave);
        fdSlave = -1;
    }
}

bool Pty::Open(const std::string &sLink)
{
    fdMaster = NeuesPaar(&sSlave);
    if (fdMaster < 0)
        return false;
    // The slave is opened only briefly to set raw mode, since the settings stay with the terminal;
    // closing it lets SlaveClosed see the program's own close.
    int fd = open(sSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    close(fd);
    // Fails when sLink already exists.
    return symlink(sSlave.c_str(), sLink.c_str()) == 0;
}

bool Pty::Write(const std::string &sBytes) const
{
    size_t cbDone = 0;
    while (cbDone < sBytes.size()) {
        // The master is blocking, so write waits while the line is full; partial writes continue
        // and EINTR retries.
        ssize_t n = write(fdMaster, sBytes.data() + cbDone, sBytes.size() - cbDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        cbDone += static_cast<size_t>(n);
    }
    return true;
}

bool Pty::SlaveClosed() const
{
    pollfd pfd{fdMaster, POLLIN, 0};
    // A zero timeout makes this a snapshot; while fdSlave is held, the master never reports a
    // hangup.
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP);
}

int Pty::Wartend() const
{
    // poll moves what the master wrote into the slave's queue first, so the
    // count is not 0 merely because the bytes are still on their way.
    pollfd pfd{fdSlave, POLLIN, 0};
    poll(&pfd, 1, 0);
    int iAnz = 0;
    // FIONREAD gives -1 when fdSlave is not held, as after Open.
    return ioctl(fdSlave, FIONREAD, &iAnz) == 0 ? iAnz : -1;
}

bool Pty::WartenBisWartend(int iAnz, int iMs) const
{
    auto tEnde = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    // A -1 from Wartend keeps the loop waiting until the time is up.
    while (Wartend() < iAnz) {
        if (std::chrono::steady_clock::now() > tEnde)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Pty::Close()
{
    if (fdSlave >= 0)
        close(fdSlave);
    // Resetting to -1 makes a later Close or the destructor harmless; the link is not removed.
    fdSlave = -1;
    if (fdMaster >= 0)
        close(fdMaster);
    fdMaster = -1;
}
