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
#include <string>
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
int SysLstat(const char *pszPath, struct stat *pst)
{
    return ::lstat(pszPath, pst);
}

const PlFileCalls plFileSystem = {SysOpen,  ::write,  ::read,      SysFsync, ::rename, ::close,
                                  ::unlink, SysFstat, ::ftruncate, SysStat,  ::access, ::fchmod,
                                  ::pread,  SysLstat, ::readlink,  ::pwrite};

std::atomic<unsigned> ulTempCounter{0};

// Writes all cb bytes, resuming after interrupted or partial writes: at the
// file's position, or at off when off is not negative.
int WriteAll(int fd, const void *pv, size_t cb, off_t off = -1)
{
    const char *p = static_cast<const char *>(pv);
    while (cb > 0) {
        ssize_t n = off < 0 ? plFile.pWrite(fd, p, cb) : plFile.pPwrite(fd, p, cb, off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // no progress and no reason: a full medium
        if (n <= 0)
            return -1;
        p += n;
        if (off >= 0)
            off += n;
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

mode_t PlNeuerModus(const char *pszPath)
{
    char szDir[4096];
    struct stat st;
    if (DirectoryOf(pszPath, szDir, sizeof(szDir)) && plFile.pStat(szDir, &st) == 0 && (st.st_mode & S_ISGID))
        return 0640;
    return 0600;
}

namespace
{
// fd when it is open on a regular file; else closed, -1 and errno EISDIR
// for a directory, EINVAL for anything else.
int NurGewoehnlich(int fd)
{
    if (fd < 0)
        return -1;
    struct stat st;
    if (plFile.pFstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int iErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        plFile.pClose(fd);
        errno = iErrno;
        return -1;
    }
    return fd;
}
} // namespace

int PlEigeneOeffnen(const char *pszPath, int iFlags, mode_t mode)
{
    return NurGewoehnlich(
        plFile.pOpen(pszPath, iFlags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, mode));
}

const char *PlDateiArt(const char *pszPath)
{
    struct stat st;
    if (plFile.pLstat(pszPath, &st) != 0)
        return nullptr;
    if (S_ISLNK(st.st_mode))
        return "ein symbolischer Verweis";
    if (S_ISDIR(st.st_mode))
        return "ein Verzeichnis";
    if (S_ISFIFO(st.st_mode))
        return "eine FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "ein Geraet";
    if (S_ISSOCK(st.st_mode))
        return "ein Socket";
    return nullptr;
}

std::string PlOeffnenFehler(const char *pszPath, int iErrno)
{
    if (iErrno == ELOOP || iErrno == EISDIR || iErrno == EINVAL)
        if (const char *pszArt = PlDateiArt(pszPath))
            return std::string("keine gewoehnliche Datei, sondern ") + pszArt;
    return std::strerror(iErrno);
}

int PlNeuAnlegen(const char *pszPath, int iFlags, mode_t mode)
{
    int fd = plFile.pOpen(pszPath, iFlags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
    if (fd < 0)
        return -1;
    if (plFile.pFchmod(fd, mode) != 0) {
        int iErrno = errno;
        plFile.pClose(fd);
        plFile.pUnlink(pszPath);
        errno = iErrno;
        return -1;
    }
    return fd;
}

namespace
{
// Opens for reading and writing (with iFlags beside), creating the file
// with the program's mode when missing; *pblNeu tells whether it was created.
int OeffnenOderAnlegen(const char *pszName, int iFlags, bool *pblNeu)
{
    *pblNeu = false;
    for (;;) {
        int fd = PlEigeneOeffnen(pszName, O_RDWR | iFlags, 0);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = PlNeuAnlegen(pszName, O_RDWR | iFlags, PlNeuerModus(pszName));
        if (fd >= 0 || errno != EEXIST) {
            *pblNeu = fd >= 0;
            return fd;
        }
        // Created by someone else in between: open that one.
    }
}
} // namespace

int PlAppendOpen(const char *pszName, bool *pblNeu)
{
    return OeffnenOderAnlegen(pszName, O_APPEND, pblNeu);
}

int PlOpenAppendExisting(const char *pszName)
{
    return PlEigeneOeffnen(pszName, O_RDWR | O_APPEND, 0);
}

int PlAppendWhole(int fd, const void *pv, size_t cb)
{
    struct stat st;
    if (plFile.pFstat(fd, &st) != 0)
        return -1;
    if (WriteAll(fd, pv, cb) == 0)
        return 0;
    // Appends come from one writer, so the length before this one is the cut.
    // A cut that fails leaves a fragment, which the next open's repair
    // (PlAppendRepair) removes; the write's cause is the one told.
    int iErrno = errno;
    if (plFile.pFtruncate(fd, st.st_size) != 0)
        PlAppendRepair(fd);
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

int PlKuerzen(int fd, off_t cb)
{
    return plFile.pFtruncate(fd, cb);
}

int PlSchreibOeffnen(const char *pszName, bool *pblNeu)
{
    return OeffnenOderAnlegen(pszName, O_NOCTTY, pblNeu);
}

int PlSchreibenAn(int fd, const void *pv, size_t cb, off_t off)
{
    if (off < 0) {
        errno = EINVAL;
        return -1;
    }
    return WriteAll(fd, pv, cb, off);
}

int PlSchliessen(int fd)
{
    return plFile.pClose(fd) == 0 ? 0 : -1;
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
    if (iRc == 0 && blNeu && PlSyncDirectoryOf(pszName) != 0) {
        iRc = 2;
        iErrno = errno;
    }
    errno = iErrno;
    return iRc;
}

int PlZielAufloesen(const char *pszPath, char *pszZiel, size_t cbZiel)
{
    if (std::strlen(pszPath) >= cbZiel) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(pszZiel, pszPath);
    // As many links as the kernel follows in one name.
    for (int i = 0; i < 40; ++i) {
        struct stat st;
        if (plFile.pLstat(pszZiel, &st) != 0 || !S_ISLNK(st.st_mode))
            return 0; // missing or not a link: the name it ends at
        char szLink[4096];
        ssize_t cch = plFile.pReadlink(pszZiel, szLink, sizeof(szLink) - 1);
        if (cch < 0)
            return -1;
        if (static_cast<size_t>(cch) >= sizeof(szLink) - 1) {
            errno = ENAMETOOLONG;
            return -1;
        }
        szLink[cch] = '\0';
        char szNeu[4096];
        int cchNeu;
        if (szLink[0] == '/') {
            cchNeu = std::snprintf(szNeu, sizeof(szNeu), "%s", szLink);
        } else {
            // Relative to the directory that holds the link.
            char szDir[4096];
            if (!DirectoryOf(pszZiel, szDir, sizeof(szDir))) {
                errno = ENAMETOOLONG;
                return -1;
            }
            cchNeu = std::snprintf(szNeu, sizeof(szNeu), "%s/%s", szDir, szLink);
        }
        if (cchNeu < 0 || static_cast<size_t>(cchNeu) >= cbZiel ||
            static_cast<size_t>(cchNeu) >= sizeof(szNeu)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::strcpy(pszZiel, szNeu);
    }
    errno = ELOOP;
    return -1;
}

bool PlSelbeDatei(const char *pszZiel, const char *pszDatei)
{
    struct stat stZiel, stDatei;
    bool blZiel = plFile.pStat(pszZiel, &stZiel) == 0;
    bool blDatei = plFile.pStat(pszDatei, &stDatei) == 0;
    if (blZiel && blDatei)
        return stZiel.st_dev == stDatei.st_dev && stZiel.st_ino == stDatei.st_ino;
    if (blZiel || blDatei)
        return false;
    // Neither exists: the same name in the same directory, where the links
    // end, would become it.
    char szZiel[4096], szDatei[4096];
    if (PlZielAufloesen(pszZiel, szZiel, sizeof(szZiel)) != 0 ||
        PlZielAufloesen(pszDatei, szDatei, sizeof(szDatei)) != 0)
        return false;
    const char *pszSlashZ = std::strrchr(szZiel, '/');
    const char *pszSlashD = std::strrchr(szDatei, '/');
    const char *pszBaseZ = pszSlashZ ? pszSlashZ + 1 : szZiel;
    const char *pszBaseD = pszSlashD ? pszSlashD + 1 : szDatei;
    if (std::strcmp(pszBaseZ, pszBaseD) != 0)
        return false;
    char szDirZ[4096], szDirD[4096];
    if (!DirectoryOf(szZiel, szDirZ, sizeof(szDirZ)) || !DirectoryOf(szDatei, szDirD, sizeof(szDirD)))
        return false;
    return plFile.pStat(szDirZ, &stZiel) == 0 && plFile.pStat(szDirD, &stDatei) == 0 &&
           stZiel.st_dev == stDatei.st_dev && stZiel.st_ino == stDatei.st_ino;
}

namespace
{
// The temporary beside pszZiel with the mode the new file gets: the old
// one's permission bits when pstAlt is a regular file (never write
// permission for others, for the group only in a set-group-ID directory),
// else PlNeuerModus. 0 or -1.
int TempAnlegen(PlReplace *pRep, const char *pszZiel, const struct stat *pstAlt)
{
    mode_t mode = PlNeuerModus(pszZiel);
    if (pstAlt != nullptr && S_ISREG(pstAlt->st_mode)) {
        // One writer: nobody but the owner writes what it replaces.
        mode = pstAlt->st_mode & 0777 & ~static_cast<mode_t>(S_IWOTH | S_IWGRP);
    }
    int cch = std::snprintf(pRep->szTemp, sizeof(pRep->szTemp), "%s.tmp%ld-%u", pszZiel,
                            static_cast<long>(getpid()), ulTempCounter++);
    if (cch < 0 || static_cast<size_t>(cch) >= sizeof(pRep->szTemp)) {
        pRep->szTemp[0] = '\0';
        errno = ENAMETOOLONG;
        return -1;
    }
    pRep->fd = PlNeuAnlegen(pRep->szTemp, O_WRONLY, mode);
    if (pRep->fd < 0) {
        pRep->szTemp[0] = '\0';
        return -1;
    }
    return 0;
}

void ReplaceLeeren(PlReplace *pRep)
{
    pRep->fd = -1;
    pRep->blDurch = false;
    pRep->szTemp[0] = '\0';
    pRep->szZiel[0] = '\0';
}
} // namespace

int PlReplaceBegin(PlReplace *pRep, const char *pszTarget)
{
    ReplaceLeeren(pRep);
    if (std::strlen(pszTarget) >= sizeof(pRep->szZiel)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(pRep->szZiel, pszTarget);
    // The name itself is replaced, a link of that name too: a link planted
    // among the program's files never leads its saves elsewhere.
    struct stat st;
    bool blDa = plFile.pLstat(pszTarget, &st) == 0;
    if (!blDa && errno != ENOENT)
        return -1;
    if (blDa && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    // What opening the target for writing would refuse is refused here: the
    // rename would otherwise replace a file this process may not write.
    if (blDa && S_ISREG(st.st_mode) && plFile.pAccess(pszTarget, W_OK) != 0)
        return -1;
    return TempAnlegen(pRep, pRep->szZiel, blDa ? &st : nullptr);
}

int PlReplaceSpeichern(PlReplace *pRep, const char *pszTarget)
{
    ReplaceLeeren(pRep);
    // What the name stands for, its links followed by the kernel (which
    // also knows the links of /proc, such as /dev/stdout on a pipe). What
    // opening the target for writing would refuse is refused here: the
    // rename would otherwise replace a file this process may not write.
    struct stat st;
    bool blDa = plFile.pStat(pszTarget, &st) == 0;
    if (!blDa && errno != ENOENT)
        return -1;
    if (blDa && plFile.pAccess(pszTarget, W_OK) != 0)
        return -1;
    if (blDa && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (blDa && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // A device or a pipe takes the bytes as they come; renaming a file
        // over it would take its place. A FIFO nobody reads is refused
        // rather than waited on.
        int fd = plFile.pOpen(pszTarget, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            int iErrno = errno;
            plFile.pClose(fd);
            errno = iErrno;
            return -1;
        }
        pRep->fd = fd;
        pRep->blDurch = true;
        return 0;
    }
    if (blDa && !S_ISREG(st.st_mode)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // A regular file, or none yet: replaced (or made) where the target's
    // links end, so the links stay.
    if (PlZielAufloesen(pszTarget, pRep->szZiel, sizeof(pRep->szZiel)) != 0)
        return -1;
    return TempAnlegen(pRep, pRep->szZiel, blDa ? &st : nullptr);
}

int PlReplaceWrite(PlReplace *pRep, const void *pv, size_t cb)
{
    return WriteAll(pRep->fd, pv, cb);
}

int PlReplaceFinish(PlReplace *pRep, const char *)
{
    if (pRep->blDurch) {
        int iRc = plFile.pClose(pRep->fd);
        pRep->fd = -1;
        return iRc == 0 ? 0 : -1;
    }
    if (plFile.pFsync(pRep->fd) != 0) {
        int iErrno = errno;
        PlReplaceAbandon(pRep);
        errno = iErrno;
        return -1;
    }
    int iRcClose = plFile.pClose(pRep->fd);
    pRep->fd = -1;
    if (iRcClose != 0 || plFile.pRename(pRep->szTemp, pRep->szZiel) != 0) {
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
    if (!pRep->blDurch && PlSyncDirectoryOf(pRep->szZiel) != 0)
        return -1;
    return 0;
}

void PlReplaceAbandon(PlReplace *pRep)
{
    if (pRep->fd >= 0)
        plFile.pClose(pRep->fd);
    pRep->fd = -1;
    if (!pRep->blDurch && pRep->szTemp[0] != '\0')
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
    int iErrno = errno;
    if (plFile.pClose(fd) != 0 && iRc == 0)
        return -1;
    errno = iErrno;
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
    return PlEigeneOeffnen(pszName, O_RDONLY, 0);
}

int PlOpenReadBenannt(const char *pszName)
{
    return NurGewoehnlich(plFile.pOpen(pszName, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0));
}

int PlDateiLesen(const char *pszName, size_t cbMax, std::string *ps, struct stat *pst)
{
    ps->clear();
    int fd = PlOpenRead(pszName);
    if (fd < 0)
        return -1;
    struct stat st;
    if (plFile.pFstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) > cbMax) {
        int iErrno = errno;
        plFile.pClose(fd);
        errno = static_cast<unsigned long long>(st.st_size) > cbMax ? EFBIG : iErrno;
        return -1;
    }
    // One byte more than allowed tells a file that grew meanwhile.
    ps->resize(cbMax + 1);
    ssize_t cb = PlReadFull(fd, ps->data(), cbMax + 1);
    int iErrno = errno;
    if (pst != nullptr && plFile.pFstat(fd, pst) != 0)
        *pst = st;
    plFile.pClose(fd);
    if (cb < 0 || static_cast<size_t>(cb) > cbMax) {
        ps->clear();
        errno = cb < 0 ? iErrno : EFBIG;
        return -1;
    }
    ps->resize(static_cast<size_t>(cb));
    return 0;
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

int PlGruppenSchreibrechtEntfernen(const char *pszDir)
{
    struct stat stDir;
    if (plFile.pStat(pszDir, &stDir) != 0 || !(stDir.st_mode & S_ISGID) || stDir.st_uid != geteuid())
        return 0;
    int iAnz = 0;
    if (stDir.st_mode & S_IWGRP) {
        int fd = plFile.pOpen(pszDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0) {
            if (plFile.pFchmod(fd, stDir.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) == 0)
                ++iAnz;
            plFile.pClose(fd);
        }
    }
    DIR *pDir = opendir(pszDir);
    if (pDir == nullptr)
        return iAnz;
    while (struct dirent *pEintrag = readdir(pDir)) {
        char szPfad[4096 + 256];
        std::snprintf(szPfad, sizeof(szPfad), "%s/%s", pszDir, pEintrag->d_name);
        struct stat st;
        // Only the program's own regular files; the socket keeps 0660.
        if (plFile.pLstat(szPfad, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            continue;
        int fd = PlEigeneOeffnen(szPfad, O_RDONLY, 0);
        if (fd < 0)
            continue;
        if (plFile.pFchmod(fd, st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)) == 0)
            ++iAnz;
        plFile.pClose(fd);
    }
    closedir(pDir);
    return iAnz;
}
