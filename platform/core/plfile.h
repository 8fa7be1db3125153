// File services for the data files and logs, over POSIX open/write/fsync/rename.
// Every system call goes through the table plFile, so tests can make a single
// call fail the way a full or refusing disk would (as root, permissions never do).
#pragma once
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct PlFileCalls {
    int (*pOpen)(const char *pszPath, int iFlags, mode_t mode);
    ssize_t (*pWrite)(int fd, const void *pv, size_t cb);
    ssize_t (*pRead)(int fd, void *pv, size_t cb);
    int (*pFsync)(int fd);
    int (*pRename)(const char *pszFrom, const char *pszTo);
    int (*pClose)(int fd);
    int (*pUnlink)(const char *pszPath);
    int (*pFstat)(int fd, struct stat *pst);
    int (*pFtruncate)(int fd, off_t cb);
    int (*pStat)(const char *pszPath, struct stat *pst);
    int (*pAccess)(const char *pszPath, int iMode);
    int (*pFchmod)(int fd, mode_t mode);
    ssize_t (*pPread)(int fd, void *pv, size_t cb, off_t off);
    int (*pLstat)(const char *pszPath, struct stat *pst);
    ssize_t (*pReadlink)(const char *pszPath, char *pch, size_t cb);
    ssize_t (*pPwrite)(int fd, const void *pv, size_t cb, off_t off);
};

// The calls in use; tests replace entries and restore them with PlFileReset.
extern PlFileCalls plFile;
void PlFileReset();

// The mode a file the program creates gets, whatever the umask: 0600, or
// 0640 where the directory of pszPath has its set-group-ID bit (a directory
// whose group reads what its one writer keeps). New files are opened with it
// and then given it by fchmod, which the umask does not narrow.
mode_t PlNeuerModus(const char *pszPath);

// Opens one of the program's own files (open(2) with iFlags and mode): never
// through a symbolic link (ELOOP), never as a controlling terminal, never
// waiting (a FIFO), and only a regular file (a directory EISDIR, anything
// else EINVAL). fd or -1, errno kept. Every open of a log, data file or
// settings file goes through here.
int PlEigeneOeffnen(const char *pszPath, int iFlags, mode_t mode);

// What pszPath is when it is no regular file ("eine FIFO", "ein Geraet",
// "ein symbolischer Verweis", ...; ASCII), else nullptr.
const char *PlDateiArt(const char *pszPath);

// The cause of a failed open for people: what the file is when that was the
// refusal ("keine gewoehnliche Datei, sondern eine FIFO"), else strerror.
std::string PlOeffnenFehler(const char *pszPath, int iErrno);

// Creates pszPath exclusively (O_CREAT | O_EXCL | O_CLOEXEC beside iFlags)
// with mode, whatever the umask; a file that cannot be given its mode is
// removed again. fd or -1, errno kept.
int PlNeuAnlegen(const char *pszPath, int iFlags, mode_t mode);

// Appends cb bytes as one write to the file, creating it when missing, and
// flushes them to disk before closing. 0 done, 1 cannot open, 2 write or flush
// failed (an append that could not be written whole has been cut back).
int PlAppend(const char *pszName, const void *pv, size_t cb);

// The same in steps, for appends whose flush comes later: open for reading
// and appending (creating the file when missing; *pblNeu tells whether it
// was created, so its directory entry needs a flush too), repair, append
// whole, flush, close. errno tells the cause.
int PlAppendOpen(const char *pszName, bool *pblNeu); // fd or -1
int PlOpenAppendExisting(const char *pszName);       // fd or -1, never creates
// Appends all cb bytes or none: a write that stops short (no space, quota,
// I/O error) is cut back to the file's length before it, so no fragment is
// left for the next append to be glued onto. 0 written, -1 not written.
int PlAppendWhole(int fd, const void *pv, size_t cb);
int PlSync(int fd); // 0 or -1
// Cuts the file open in fd to cb bytes. 0 or -1.
int PlKuerzen(int fd, off_t cb);

// A log written at known offsets, so that bytes whose flush failed can be
// written again at the same place (after a writeback error the kernel marks
// the pages clean: only writing them again puts them on the disk). Opens
// for reading and writing without O_APPEND, creating the file when missing
// (*pblNeu: its directory entry needs a flush). fd or -1, errno kept.
int PlSchreibOeffnen(const char *pszName, bool *pblNeu);
// Writes all cb bytes at off, resuming after partial or interrupted writes.
// 0 or -1 (errno kept; what was written stays, for the caller to cut back).
int PlSchreibenAn(int fd, const void *pv, size_t cb, off_t off);
// Closes fd and tells whether the close reported a failure (a network file
// system reports its writeback errors there). 0 or -1.
int PlSchliessen(int fd);
// Cuts a last line that lacks its CR LF off the file open in fd: what a
// process killed in the middle of an append (the kernel may stop a write at
// a page boundary) left behind, so the next line is not glued onto it.
// Returns the bytes cut (0 when the file ends whole), -1 on failure.
long PlAppendRepair(int fd);

// Replacing a file whole: create a temporary beside the target, write to it,
// then commit (flush, rename over the target, flush the directory) or abandon.
// A failure anywhere leaves the target as it was. A regular file that this
// process may not write is refused at the beginning, as opening it for
// writing would be; a directory is refused (EISDIR). The new file takes the
// old one's permission bits only when the old one is a regular file, and
// never write permission for the group or others (one writer); a file that
// did not exist gets PlNeuerModus.
// PlReplaceBegin is for the program's own files: the name itself is
// replaced, a symbolic link of that name included, so a planted link never
// leads a save elsewhere.
// PlReplaceSpeichern is for a file the user names: a symbolic link is
// followed and the file it names is replaced in that file's directory, the
// link stays; a character device or a FIFO is written through (opened for
// writing, never replaced; a FIFO without a reader is refused with ENXIO);
// any other kind of file is refused (EOPNOTSUPP).
struct PlReplace {
    int fd;
    bool blDurch;      // written through to a device or FIFO
    char szZiel[4096]; // the name that is replaced
    char szTemp[4096];
};
int PlReplaceBegin(PlReplace *pRep, const char *pszTarget);     // 0 or -1
int PlReplaceSpeichern(PlReplace *pRep, const char *pszTarget); // 0 or -1
int PlReplaceWrite(PlReplace *pRep, const void *pv, size_t cb); // 0 or -1
int PlReplaceCommit(PlReplace *pRep, const char *pszTarget);    // 0 or -1
// Commit without the directory flush, for several replacements that share
// one PlSyncDirectoryOf afterwards.
int PlReplaceFinish(PlReplace *pRep, const char *pszTarget); // 0 or -1
void PlReplaceAbandon(PlReplace *pRep);
// Follows the symbolic links of pszPath to the name they end at, which need
// not exist (a dangling link ends at the name it holds). 0, or -1 with errno
// (ELOOP, ENAMETOOLONG, or what reading a link gave).
int PlZielAufloesen(const char *pszPath, char *pszZiel, size_t cbZiel);

// Whether writing to pszZiel would write the file pszDatei: both, their
// links followed, are the same file (device and inode, so another spelling
// or a hard link counts too), or, where that file does not exist yet, the
// same name in the same directory.
bool PlSelbeDatei(const char *pszZiel, const char *pszDatei);

// Flushes the directory entry of pszPath (after renames and new files). 0 or -1.
// PlReplaceCommit fails too when this flush fails: the file is replaced, but
// the replacement is not yet safe on the disk.
int PlSyncDirectoryOf(const char *pszPath);

// Removes temporaries of pszTarget ("<target>.tmp<pid>-<n>") left by
// processes that no longer exist; those of living processes stay. Returns
// the number removed.
int PlReplaceLeftovers(const char *pszTarget);

// In a set-group-ID directory of this process's own (the service's): takes
// the write bit of the group and of others from the directory and from every
// regular file of this process's in it, which an earlier installation gave
// its group. Returns how many were narrowed.
int PlGruppenSchreibrechtEntfernen(const char *pszDir);

// Reading a whole file piece by piece (opened as PlEigeneOeffnen does).
int PlOpenRead(const char *pszName); // fd or -1
// The same for a file the user names (a phone book): its links are
// followed, but it too must be a regular file and is never waited for.
int PlOpenReadBenannt(const char *pszName); // fd or -1
// Reads a whole file of at most cbMax bytes into *ps. 0, or -1 with errno
// (EFBIG when it is longer). *pst (when given): the file as it was read.
int PlDateiLesen(const char *pszName, size_t cbMax, std::string *ps, struct stat *pst = nullptr);
// Reads up to cb bytes, fewer only at the end of the file; -1 on error.
ssize_t PlReadFull(int fd, void *pv, size_t cb);
void PlClose(int fd);
