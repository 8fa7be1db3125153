// One recorder per working directory: an advisory lock (flock) on a lock
// file there, held until the process ends. The kernel drops it when the
// process dies, so no stale lock survives a crash.
#pragma once
#include "pltypes.h"

enum : ULONG {
    SPERRE_GENOMMEN = 0, // the lock is ours
    SPERRE_BELEGT = 1,   // another process holds it
    SPERRE_FEHLER = 2    // the file can neither be created nor opened (errno kept)
};

// Creates pszDatei when missing (mode 0644, never truncated) and takes an
// exclusive lock on it without waiting. The descriptor stays open, not
// inherited by child processes, for the rest of the process.
ULONG PlSperreNehmen(PCSZ pszDatei);
