// Child processes over posix_spawn, pidfd_open and waitpid; a directory's
// changes over inotify.
#include "plprozess.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t PlProzessStarten(const char *pszPfad, char *const argv[], char *const envp[], int *pfdEnde)
{
    *pfdEnde = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only the input is replaced; output and error stay the caller's descriptors.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t leer, alle;
    sigemptyset(&leer);
    sigfillset(&alle);
    posix_spawnattr_setsigmask(&attr, &leer);
    posix_spawnattr_setsigdefault(&attr, &alle);
    // The mask and the defaults take effect only with these flags; without them the child would
    // inherit blocked and ignored signals.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int iRc = posix_spawn(&pid, pszPfad, &fa, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (iRc != 0) {
        // posix_spawn returns its error instead of setting errno.
        errno = iRc;
        return -1;
    }
#ifdef SYS_pidfd_open
    *pfdEnde = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // When pidfd_open fails, *pfdEnde stays -1 and the caller polls PlProzessEnde instead;
    // close-on-exec keeps the descriptor out of later children.
    if (*pfdEnde >= 0)
        fcntl(*pfdEnde, F_SETFD, FD_CLOEXEC);
#endif
    return pid;
}

bool PlProzessEnde(pid_t pid, int fdEnde, int *piStatus)
{
    pid_t r;
    do
        r = waitpid(pid, piStatus, WNOHANG);
    while (r < 0 && errno == EINTR);
    // With WNOHANG, 0 means the child still runs; fdEnde then stays open for the next poll.
    if (r == 0)
        return false;
    if (r < 0)
        *piStatus = 0; // reaped by someone else: nothing to tell
    if (fdEnde >= 0)
        close(fdEnde);
    return true;
}

int PlProzessSignal(pid_t pid, int iSignal)
{
    return kill(pid, iSignal);
}

int PlVerzeichnisBeobachten(const char *pszVerzeichnis)
{
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    if (inotify_add_watch(fd, pszVerzeichnis,
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB |
                              IN_MODIFY) < 0) {
        int iErrno = errno;
        close(fd);
        errno = iErrno;
        return -1;
    }
    return fd;
}

bool PlBeobachtungBetrifft(int fd, const char *pszName)
{
    bool fBetrifft = false;
    // Aligned so each record can be read in place as an inotify_event.
    alignas(inotify_event) char ach[4096];
    for (;;) {
        ssize_t n = read(fd, ach, sizeof ach);
        if (n < 0 && errno == EINTR)
            continue;
        // On this non-blocking descriptor, reading goes on until the queue is empty (EAGAIN), so
        // every waiting event is consumed and the descriptor is no longer readable.
        if (n <= 0)
            return fBetrifft;
        for (ssize_t i = 0; i < n;) {
            const auto *pe = reinterpret_cast<const inotify_event *>(ach + i);
            // An overflow counts as a match: the lost events may have named the file.
            if ((pe->mask & IN_Q_OVERFLOW) || (pe->len > 0 && std::strcmp(pe->name, pszName) == 0))
                fBetrifft = true;
            // Each record is the fixed header followed by len bytes of padded name.
            i += static_cast<ssize_t>(sizeof(inotify_event) + pe->len);
        }
    }
}
