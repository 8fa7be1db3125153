// One recorder per working directory: an advisory lock (flock) on a lock
// file there, held until the process ends. The kernel drops it when the
// process dies, so no stale lock survives a crash.
#pragma once
#include "pltypes.h"

enum : ULONG {
    SPERRE_GENOMMEN = 0, // the lock is ours
    SPERRE_BELEGT = 1,   // another process holds it
    SPERRE_FEHLER = 2    // the lock cannot be had at all (errno kept): nothing may record
};

// Creates pszDatei when missing (mode 0600 whatever the umask and the
// directory; never truncated; an existing file of ours is narrowed to 0600
// once the lock is ours) and takes an exclusive lock on it without waiting. A symbolic link
// of that name is never followed (ELOOP); a directory (EISDIR) or anything
// but a regular file (EINVAL) is no lock. The descriptor stays open, not
// inherited by child processes, for the rest of the process.
ULONG PlSperreNehmen(PCSZ pszDatei);
