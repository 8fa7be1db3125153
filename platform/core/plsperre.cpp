// The working directory's recorder lock over flock(2).
#include "plsperre.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plfile.h"

namespace
{
// Opens the lock file without following a link, creating it 0600 when it is
// missing. Opening never waits (a FIFO planted there). fd or -1.
int SperreOeffnen(PCSZ pszDatei)
{
    const int iFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (;;) {
        int fd = plFile.pOpen(pszDatei, iFlags, 0);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno != ENOENT) {
            // A directory the user may only read: a lock on the existing
            // file still keeps a second copy out.
            if (errno == EACCES || errno == EROFS || errno == EPERM) {
                int iErrno = errno;
                fd = plFile.pOpen(pszDatei, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
                if (fd < 0)
                    errno = iErrno;
            }
            return fd;
        }
        fd = PlNeuAnlegen(pszDatei, iFlags, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST && errno != EINTR)
            return -1;
        // Made by another process in between: open that one.
    }
}
} // namespace

ULONG PlSperreNehmen(PCSZ pszDatei)
{
    int fd = SperreOeffnen(pszDatei);
    if (fd < 0)
        return SPERRE_FEHLER;
    // Only a regular file is a lock: a device, FIFO or socket of that name
    // is someone else's.
    struct stat st;
    int iRcStat = plFile.pFstat(fd, &st);
    if (iRcStat != 0 || !S_ISREG(st.st_mode)) {
        int iErrno = iRcStat != 0 ? errno : EINVAL;
        plFile.pClose(fd);
        errno = iErrno;
        return SPERRE_FEHLER;
    }
    int iRc;
    do
        iRc = flock(fd, LOCK_EX | LOCK_NB);
    while (iRc != 0 && errno == EINTR);
    if (iRc != 0) {
        int iErrno = errno;
        plFile.pClose(fd);
        errno = iErrno;
        return iErrno == EWOULDBLOCK ? SPERRE_BELEGT : SPERRE_FEHLER;
    }
    // Nobody else may hold it: a lock others can open they can take, and
    // then nothing records. An old lock of a group gets narrowed.
    if ((st.st_mode & 077) != 0 && st.st_uid == geteuid())
        plFile.pFchmod(fd, 0600);
    // Held open, unused, until the process ends.
    return SPERRE_GENOMMEN;
}
