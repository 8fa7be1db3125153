// The working directory's recorder lock over flock(2).
#include "plsperre.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ULONG PlSperreNehmen(PCSZ pszDatei)
{
    int fd;
    do
        fd = open(pszDatei, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    // A directory the user may only read: a lock on the existing file still
    // keeps a second copy out.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = open(pszDatei, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return SPERRE_FEHLER;
    int iRc;
    do
        iRc = flock(fd, LOCK_EX | LOCK_NB);
    while (iRc != 0 && errno == EINTR);
    if (iRc != 0) {
        int iErrno = errno;
        close(fd);
        errno = iErrno;
        return iErrno == EWOULDBLOCK ? SPERRE_BELEGT : SPERRE_FEHLER;
    }
    // Held open, unused, until the process ends.
    return SPERRE_GENOMMEN;
}
