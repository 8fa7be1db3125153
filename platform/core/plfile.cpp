// File services over POSIX, every call through the replaceable table plFile.
#include "plfile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
int SysOpen(const char *pszPath, int iFlags, mode_t mode)
{
    return ::open(pszPath, iFlags, mode);
}
int SysFsync(int fd)
{
    return ::fsync(fd);
}
int SysFstat(int fd, struct stat *pst)
{
    return ::fstat(fd, pst);
}
int SysStat(const char *pszPath, struct stat *pst)
{
    return ::stat(pszPath, pst);
}

const PlFileCalls plFileSystem = {SysOpen,  ::write,     ::read,  SysFsync, ::rename, ::close, ::unlink,
                                  SysFstat, ::ftruncate, SysStat, ::access, ::fchmod, ::pread};

std::atomic<unsigned> ulTempCounter{0};

// Writes all cb bytes, resuming after interrupted or partial writes.
int WriteAll(int fd, const void *pv, size_t cb)
{
    const char *p = static_cast<const char *>(pv);
    while (cb > 0) {
        ssize_t n = plFile.pWrite(fd, p, cb);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // no progress and no reason: a full medium
        if (n <= 0)
            return -1;
        p += n;
        cb -= static_cast<size_t>(n);
    }
    return 0;
}

// The directory part of a path ("." for a bare name); false when too long.
bool DirectoryOf(const char *pszPath, char *pszDir, size_t cbDir)
{
    const char *pszSlash = std::strrchr(pszPath, '/');
    if (pszSlash == nullptr) {
        std::snprintf(pszDir, cbDir, ".");
        return true;
    }
    size_t cb = static_cast<size_t>(pszSlash - pszPath);
    if (cb == 0)
        cb = 1; // the root directory
    if (cb >= cbDir)
        return false;
    std::memcpy(pszDir, pszPath, cb);
    pszDir[cb] = '\0';
    return true;
}
} // namespace

PlFileCalls plFile = plFileSystem;

void PlFileReset()
{
    plFile = plFileSystem;
}

int PlAppendOpen(const char *pszName, bool *pblNeu)
{
    *pblNeu = false;
    int fd = plFile.pOpen(pszName, O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = plFile.pOpen(pszName, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    *pblNeu = fd >= 0;
    return fd;
}

int PlOpenAppendExisting(const char *pszName)
{
    return plFile.pOpen(pszName, O_RDWR | O_APPEND | O_CLOEXEC, 0);
}

int PlAppendWhole(int fd, const void *pv, size_t cb)
{
    struct stat st;
    if (plFile.pFstat(fd, &st) != 0)
        return -1;
    if (WriteAll(fd, pv, cb) == 0)
        return 0;
    // Appends come from one writer, so the length before this one is the cut.
    int iErrno = errno;
    plFile.pFtruncate(fd, st.st_size);
    errno = iErrno;
    return -1;
}

long PlAppendRepair(int fd)
{
    // A line is at most 96 characters and its CR LF; a longer tail without a
    // line end is not a torn line of ours and stays.
    constexpr off_t CB_ENDE = 256;
    struct stat st;
    if (plFile.pFstat(fd, &st) != 0)
        return -1;
    if (st.st_size == 0)
        return 0;
    off_t cbEnde = st.st_size < CB_ENDE ? st.st_size : CB_ENDE;
    char ach[CB_ENDE];
    if (plFile.pPread(fd, ach, static_cast<size_t>(cbEnde), st.st_size - cbEnde) != cbEnde)
        return -1;
    if (cbEnde >= 2 && ach[cbEnde - 2] == '\r' && ach[cbEnde - 1] == '\n')
        return 0;
    off_t i = cbEnde - 1;
    while (i > 0 && !(ach[i - 1] == '\r' && ach[i] == '\n'))
        --i;
    off_t cbBleibt;
    if (i > 0)
        cbBleibt = st.st_size - cbEnde + i + 1;
    else if (st.st_size == cbEnde)
        cbBleibt = 0;
    else
        return 0;
    if (plFile.pFtruncate(fd, cbBleibt) != 0)
        return -1;
    return static_cast<long>(st.st_size - cbBleibt);
}

int PlSync(int fd)
{
    return plFile.pFsync(fd);
}

int PlAppend(const char *pszName, const void *pv, size_t cb)
{
    bool blNeu;
    int fd = PlAppendOpen(pszName, &blNeu);
    if (fd < 0)
        return 1;
    int iRc = 0;
    if (PlAppendWhole(fd, pv, cb) != 0 || plFile.pFsync(fd) != 0)
        iRc = 2;
    int iErrno = errno;
    if (plFile.pClose(fd) != 0 && iRc == 0) {
        iRc = 2;
        iErrno = errno;
    }
    if (iRc == 0 && blNeu)
        PlSyncDirectoryOf(pszName);
    errno = iErrno;
    return iRc;
}

int PlReplaceBegin(PlReplace *pRep, const char *pszTarget)
{
    pRep->fd = -1;
    pRep->szTemp[0] = '\0';
    // What opening the target for writing would refuse is refused here: the
    // rename would otherwise replace a file this process may not write.
    struct stat st;
    bool blDa = plFile.pStat(pszTarget, &st) == 0;
    if (!blDa && errno != ENOENT)
        return -1;
    if (blDa && plFile.pAccess(pszTarget, W_OK) != 0)
        return -1;
    int cch = std::snprintf(pRep->szTemp, sizeof(pRep->szTemp), "%s.tmp%ld-%u", pszTarget,
                            static_cast<long>(getpid()), ulTempCounter++);
    if (cch < 0 || static_cast<size_t>(cch) >= sizeof(pRep->szTemp)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    pRep->fd = plFile.pOpen(pRep->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (pRep->fd < 0)
        return -1;
    if (blDa && plFile.pFchmod(pRep->fd, st.st_mode & 07777) != 0) {
        int iErrno = errno;
        PlReplaceAbandon(pRep);
        errno = iErrno;
        return -1;
    }
    return 0;
}

int PlReplaceWrite(PlReplace *pRep, const void *pv, size_t cb)
{
    return WriteAll(pRep->fd, pv, cb);
}

int PlReplaceFinish(PlReplace *pRep, const char *pszTarget)
{
    if (plFile.pFsync(pRep->fd) != 0) {
        int iErrno = errno;
        PlReplaceAbandon(pRep);
        errno = iErrno;
        return -1;
    }
    int iRcClose = plFile.pClose(pRep->fd);
    pRep->fd = -1;
    if (iRcClose != 0 || plFile.pRename(pRep->szTemp, pszTarget) != 0) {
        int iErrno = errno;
        plFile.pUnlink(pRep->szTemp);
        errno = iErrno;
        return -1;
    }
    return 0;
}

int PlReplaceCommit(PlReplace *pRep, const char *pszTarget)
{
    if (PlReplaceFinish(pRep, pszTarget) != 0)
        return -1;
    PlSyncDirectoryOf(pszTarget);
    return 0;
}

void PlReplaceAbandon(PlReplace *pRep)
{
    if (pRep->fd >= 0)
        plFile.pClose(pRep->fd);
    pRep->fd = -1;
    plFile.pUnlink(pRep->szTemp);
}

int PlSyncDirectoryOf(const char *pszPath)
{
    char szDir[4096];
    if (!DirectoryOf(pszPath, szDir, sizeof(szDir)))
        return -1;
    int fd = plFile.pOpen(szDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int iRc = plFile.pFsync(fd);
    plFile.pClose(fd);
    return iRc;
}

int PlReplaceLeftovers(const char *pszTarget)
{
    char szDir[4096];
    if (!DirectoryOf(pszTarget, szDir, sizeof(szDir)))
        return 0;
    const char *pszSlash = std::strrchr(pszTarget, '/');
    const char *pszBase = pszSlash != nullptr ? pszSlash + 1 : pszTarget;
    char szPrefix[512];
    int cchPrefix = std::snprintf(szPrefix, sizeof(szPrefix), "%s.tmp", pszBase);
    if (cchPrefix < 0 || static_cast<size_t>(cchPrefix) >= sizeof(szPrefix))
        return 0;
    DIR *pDir = opendir(szDir);
    if (pDir == nullptr)
        return 0;
    int iAnz = 0;
    while (struct dirent *pEintrag = readdir(pDir)) {
        const char *pszName = pEintrag->d_name;
        if (std::strncmp(pszName, szPrefix, static_cast<size_t>(cchPrefix)) != 0)
            continue;
        // "<pid>-<n>" and nothing else: any other name is not ours.
        char *pszEnde;
        long lPid = std::strtol(pszName + cchPrefix, &pszEnde, 10);
        if (pszEnde == pszName + cchPrefix || *pszEnde != '-' || lPid <= 0)
            continue;
        const char *pszZahl = pszEnde + 1;
        std::strtoul(pszZahl, &pszEnde, 10);
        if (pszEnde == pszZahl || *pszEnde != '\0')
            continue;
        if (lPid == static_cast<long>(getpid()) || kill(static_cast<pid_t>(lPid), 0) == 0 || errno != ESRCH)
            continue; // its writer may still be at work
        char szPfad[4096 + 256];
        std::snprintf(szPfad, sizeof(szPfad), "%s/%s", szDir, pszName);
        if (plFile.pUnlink(szPfad) == 0)
            ++iAnz;
    }
    closedir(pDir);
    return iAnz;
}

int PlOpenRead(const char *pszName)
{
    return plFile.pOpen(pszName, O_RDONLY | O_CLOEXEC, 0);
}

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

void PlClose(int fd)
{
    plFile.pClose(fd);
}
