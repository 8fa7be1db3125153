// Mutex semaphores over pthread mutexes, kept in a fixed table whose slot
// numbers (plus one) are the handles, so a handle stays a 32-bit value.
#include "plsem.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <pthread.h>

namespace
{
enum { SEM_SLOTS = 64 };

struct SemSlot {
    bool fInUse;
    pthread_mutex_t mtx;
};

std::mutex mtxTable; // guards the slots' fInUse flags
SemSlot aSlots[SEM_SLOTS];

// The slot a handle names, or null when the handle names none.
SemSlot *SlotOf(HMTX hmtx)
{
    if (hmtx == 0 || hmtx > SEM_SLOTS)
        return nullptr;
    std::lock_guard<std::mutex> lock(mtxTable);
    SemSlot *pSlot = &aSlots[hmtx - 1];
    return pSlot->fInUse ? pSlot : nullptr;
}
} // namespace

ULONG DosCreateMutexSem(PCSZ pszName, HMTX *phmtx, ULONG flAttr, BOOL fState)
{
    if (phmtx == nullptr || pszName != nullptr || (flAttr & DC_SEM_SHARED) != 0)
        return ERROR_SEM_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(mtxTable);
    for (ULONG i = 0; i < SEM_SLOTS; ++i) {
        if (aSlots[i].fInUse)
            continue;
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        int rc = pthread_mutex_init(&aSlots[i].mtx, &attr);
        pthread_mutexattr_destroy(&attr);
        if (rc != 0)
            return ERROR_SEM_TOO_MANY;
        if (fState)
            pthread_mutex_lock(&aSlots[i].mtx);
        aSlots[i].fInUse = true;
        *phmtx = i + 1;
        return 0;
    }
    return ERROR_SEM_TOO_MANY;
}

ULONG DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout)
{
    SemSlot *pSlot = SlotOf(hmtx);
    if (pSlot == nullptr)
        return ERROR_SEM_INVALID_HANDLE;
    int rc;
    if (ulTimeout == SEM_INDEFINITE_WAIT) {
        rc = pthread_mutex_lock(&pSlot->mtx);
    } else if (ulTimeout == SEM_IMMEDIATE_RETURN) {
        rc = pthread_mutex_trylock(&pSlot->mtx);
    } else {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += ulTimeout / 1000;
        ts.tv_nsec += static_cast<long>(ulTimeout % 1000) * 1000000L;
        if (ts.tv_nsec >= 1000000000L) {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000L;
        }
        rc = pthread_mutex_timedlock(&pSlot->mtx, &ts);
    }
    if (rc == 0)
        return 0;
    return (rc == EBUSY || rc == ETIMEDOUT) ? ERROR_SEM_TIMEOUT : ERROR_SEM_INVALID_HANDLE;
}

ULONG DosReleaseMutexSem(HMTX hmtx)
{
    SemSlot *pSlot = SlotOf(hmtx);
    if (pSlot == nullptr)
        return ERROR_SEM_INVALID_HANDLE;
    // A recursive mutex refuses an unlock by a thread that does not own it.
    return pthread_mutex_unlock(&pSlot->mtx) == 0 ? 0u : static_cast<ULONG>(ERROR_SEM_NOT_OWNER);
}

ULONG DosCloseMutexSem(HMTX hmtx)
{
    SemSlot *pSlot = SlotOf(hmtx);
    if (pSlot == nullptr)
        return ERROR_SEM_INVALID_HANDLE;
    // Another owner makes the try fail; an own hold makes the destroy fail.
    if (pthread_mutex_trylock(&pSlot->mtx) != 0)
        return ERROR_SEM_BUSY;
    pthread_mutex_unlock(&pSlot->mtx);
    std::lock_guard<std::mutex> lock(mtxTable);
    if (pthread_mutex_destroy(&pSlot->mtx) != 0)
        return ERROR_SEM_BUSY;
    pSlot->fInUse = false;
    return 0;
}
