// The test pseudo-terminal (see guipty.h).
#include "guipty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "plwin.h"

bool GuiPty::Open(const std::string &sLink)
{
    fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // All three steps must succeed before ptsname may be called; on failure fdMaster can stay open
    // until Close.
    if (fdMaster < 0 || grantpt(fdMaster) != 0 || unlockpt(fdMaster) != 0)
        return false;
    sSlave = ptsname(fdMaster);
    // Raw from the start, so a carriage return written before the program
    // configures the port is not turned into a line feed.
    int fd = open(sSlave.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    close(fd);
    // symlink fails when sLink already exists, so a stale link from an earlier run makes Open
    // answer false.
    return symlink(sSlave.c_str(), sLink.c_str()) == 0;
}

bool GuiPty::Write(const std::string &s) const
{
    size_t i = 0;
    // write may take only part of the text; the loop goes on from where it stopped, retries on
    // EINTR and gives up on an error or a zero return.
    while (i < s.size()) {
        ssize_t n = write(fdMaster, s.data() + i, s.size() - i);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

bool GuiPty::SlaveClosed() const
{
    pollfd pfd{fdMaster, POLLIN, 0};
    // A zero timeout makes this a snapshot: POLLHUP on the master means no descriptor for the
    // slave is open.
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLHUP);
}

void GuiPty::Close()
{
    if (fdMaster >= 0)
        close(fdMaster);
    fdMaster = -1;
}

void GuiSleepMs(int iMs)
{
    // Milliseconds are split into seconds and nanoseconds: 1500 gives 1 s and 500000000 ns.
    timespec ts{iMs / 1000, (iMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void GuiDispatch()
{
    PlDispatchPending();
}
