// Mutex semaphores over pthreads: private to the process, unnamed, and
// recursive for their owner as the logic expects (each request by the owner
// needs its own release). Results: 0 done, non-zero failed (values our own).
#pragma once
#include "pltypes.h"

typedef ULONG HMTX; // 0 never names a semaphore

enum : ULONG {
    SEM_IMMEDIATE_RETURN = 0,          // do not wait
    SEM_INDEFINITE_WAIT = 0xFFFFFFFFu, // wait without limit
    DC_SEM_SHARED = 0x0001             // shared between processes: not offered here
};

enum : ULONG {
    ERROR_SEM_INVALID_HANDLE = 6, // no such semaphore
    ERROR_SEM_BUSY = 301,         // closing a semaphore that is owned
    ERROR_SEM_NOT_OWNER = 288,    // release by a thread that does not own it
    ERROR_SEM_TIMEOUT = 640,      // the wait ran out
    ERROR_SEM_NOT_SUPPORTED = 50, // named or shared semaphores
    ERROR_SEM_TOO_MANY = 100      // no free semaphore left in the process
};

// Creates a mutex semaphore (pthread mutex, recursive, error-checking);
// fState TRUE makes the calling thread its owner at once. Named (pszName not
// null) and shared semaphores are refused.
ULONG DosCreateMutexSem(PCSZ pszName, HMTX *phmtx, ULONG flAttr, BOOL fState);
// Waits for ownership: SEM_INDEFINITE_WAIT blocks (pthread_mutex_lock), other
// values are milliseconds (pthread_mutex_timedlock).
ULONG DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
// Gives one request back; only the owner may (pthread_mutex_unlock).
ULONG DosReleaseMutexSem(HMTX hmtx);
// Destroys a semaphore nobody owns (pthread_mutex_destroy).
ULONG DosCloseMutexSem(HMTX hmtx);
