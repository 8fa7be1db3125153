// File services over POSIX, every call through the replaceable table plFile.
#include "plfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
int SysOpen(const char *pszPath, int iFlags, mode_t mode) { return ::open(pszPath, iFlags, mode); }
int SysFsync(int fd) { return ::fsync(fd); }

const PlFileCalls plFileSystem = {SysOpen, ::write, ::read, SysFsync, ::rename, ::close, ::unlink};

std::atomic<unsigned> ulTempCounter{0};

// Writes all cb bytes, resuming after interrupted or partial writes.
int WriteAll(int fd, const void *pv, size_t cb)
{
    const char *p = static_cast<const char *>(pv);
    while (cb > 0) {
        ssize_t n = plFile.pWrite(fd, p, cb);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        cb -= static_cast<size_t>(n);
    }
    return 0;
}

// Makes a rename durable: the directory entry itself must reach the disk.
void SyncDirectoryOf(const char *pszPath)
{
    char szDir[4096];
    const char *pszSlash = std::strrchr(pszPath, '/');
    if (pszSlash == nullptr) {
        std::strcpy(szDir, ".");
    } else {
        size_t cb = static_cast<size_t>(pszSlash - pszPath);
        if (cb == 0)
            cb = 1; // the root directory
        if (cb >= sizeof(szDir))
            return;
        std::memcpy(szDir, pszPath, cb);
        szDir[cb] = '\0';
    }
    int fd = plFile.pOpen(szDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    plFile.pFsync(fd);
    plFile.pClose(fd);
}
} // namespace

PlFileCalls plFile = plFileSystem;

void PlFileReset() { plFile = plFileSystem; }

int PlAppend(const char *pszName, const void *pv, size_t cb)
{
    int fd = plFile.pOpen(pszName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return 1;
    int iRc = 0;
    if (WriteAll(fd, pv, cb) != 0 || plFile.pFsync(fd) != 0)
        iRc = 2;
    if (plFile.pClose(fd) != 0 && iRc == 0)
        iRc = 2;
    return iRc;
}

int PlReplaceBegin(PlReplace *pRep, const char *pszTarget)
{
    int cch = std::snprintf(pRep->szTemp, sizeof(pRep->szTemp), "%s.tmp%ld-%u", pszTarget,
                            static_cast<long>(getpid()), ulTempCounter++);
    pRep->fd = -1;
    if (cch < 0 || static_cast<size_t>(cch) >= sizeof(pRep->szTemp))
        return -1;
    pRep->fd = plFile.pOpen(pRep->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return pRep->fd < 0 ? -1 : 0;
}

int PlReplaceWrite(PlReplace *pRep, const void *pv, size_t cb) { return WriteAll(pRep->fd, pv, cb); }

int PlReplaceCommit(PlReplace *pRep, const char *pszTarget)
{
    if (plFile.pFsync(pRep->fd) != 0) {
        PlReplaceAbandon(pRep);
        return -1;
    }
    int iRcClose = plFile.pClose(pRep->fd);
    pRep->fd = -1;
    if (iRcClose != 0 || plFile.pRename(pRep->szTemp, pszTarget) != 0) {
        plFile.pUnlink(pRep->szTemp);
        return -1;
    }
    SyncDirectoryOf(pszTarget);
    return 0;
}

void PlReplaceAbandon(PlReplace *pRep)
{
    if (pRep->fd >= 0)
        plFile.pClose(pRep->fd);
    pRep->fd = -1;
    plFile.pUnlink(pRep->szTemp);
}

int PlOpenRead(const char *pszName) { return plFile.pOpen(pszName, O_RDONLY | O_CLOEXEC, 0); }

ssize_t PlReadFull(int fd, void *pv, size_t cb)
{
    char *p = static_cast<char *>(pv);
    size_t cbDone = 0;
    while (cbDone < cb) {
        ssize_t n = plFile.pRead(fd, p + cbDone, cb - cbDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        cbDone += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(cbDone);
}

void PlClose(int fd) { plFile.pClose(fd); }
