// Memory regions with sub-allocation: a region is reserved address space
// (mmap, PROT_READ|PROT_WRITE, MAP_NORESERVE) whose pages the kernel commits
// as they are first touched; sub-allocation carves blocks out of it.
// Results: 0 done, non-zero failed (the values are our own).
#pragma once
#include "pltypes.h"

// Flags of our own; only their meaning matters to the callers.
enum : ULONG {
    PAG_READ = 0x0001,
    PAG_WRITE = 0x0002,
    PAG_COMMIT = 0x0010,       // pages usable at once (all pages are, on Linux)
    DOSSUB_INIT = 0x0001,      // set up the region's sub-allocation state
    DOSSUB_SPARSE_OBJ = 0x0004 // the sub-allocator commits pages itself
};

enum : ULONG {
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DOSSUB_NOMEM = 310 // the region has no room left
};

ULONG DosAllocMem(PVOID *ppb, ULONG cb, ULONG flag);
ULONG DosFreeMem(PVOID pb);
ULONG DosSubSetMem(PVOID pbBase, ULONG flag, ULONG cb);
ULONG DosSubAllocMem(PVOID pbBase, PVOID *ppb, ULONG cb);
ULONG DosSubUnsetMem(PVOID pbBase);
