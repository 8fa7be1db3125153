// File services for the data files and logs, over POSIX open/write/fsync/rename.
// Every system call goes through the table plFile, so tests can make a single
// call fail the way a full or refusing disk would (as root, permissions never do).
#pragma once
#include <cstddef>
#include <sys/types.h>

struct PlFileCalls {
    int (*pOpen)(const char *pszPath, int iFlags, mode_t mode);
    ssize_t (*pWrite)(int fd, const void *pv, size_t cb);
    ssize_t (*pRead)(int fd, void *pv, size_t cb);
    int (*pFsync)(int fd);
    int (*pRename)(const char *pszFrom, const char *pszTo);
    int (*pClose)(int fd);
    int (*pUnlink)(const char *pszPath);
};

// The calls in use; tests replace entries and restore them with PlFileReset.
extern PlFileCalls plFile;
void PlFileReset();

// Appends cb bytes as one write to the file, creating it when missing, and
// flushes them to disk before closing. 0 done, 1 cannot open, 2 write or flush failed.
int PlAppend(const char *pszName, const void *pv, size_t cb);

// Replacing a file whole: create a temporary beside the target, write to it,
// then commit (flush, rename over the target, flush the directory) or abandon.
// A failure anywhere leaves the target as it was.
struct PlReplace {
    int fd;
    char szTemp[4096];
};
int PlReplaceBegin(PlReplace *pRep, const char *pszTarget); // 0 or -1
int PlReplaceWrite(PlReplace *pRep, const void *pv, size_t cb); // 0 or -1
int PlReplaceCommit(PlReplace *pRep, const char *pszTarget); // 0 or -1
void PlReplaceAbandon(PlReplace *pRep);

// Reading a whole file piece by piece.
int PlOpenRead(const char *pszName); // fd or -1
// Reads up to cb bytes, fewer only at the end of the file; -1 on error.
ssize_t PlReadFull(int fd, void *pv, size_t cb);
void PlClose(int fd);
