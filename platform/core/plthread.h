// Threads and sleeping for the logic: starting a thread with a stack of a
// given size, waiting for its end, and pausing the calling thread. Built on
// pthreads (pthread_create with a sized stack, pthread_join) and nanosleep.
#pragma once
#include "pltypes.h"

// Starts pfnStart(pArg) on a new thread whose stack holds cbStack bytes
// (raised to the system's minimum if smaller). Returns the thread's
// identifier, a number above 0, or -1 when the thread cannot be started.
// The thread ends when pfnStart returns.
int BeginThread(void (*pfnStart)(void *), ULONG cbStack, void *pArg);

// Waits until the thread has ended and releases its identifier. 0 done;
// -1 when the identifier names no started, not yet joined thread, or when a
// thread tries to join itself.
int JoinThread(int iThreadID);

// Pauses the calling thread for at least ulMillisekunden (nanosleep, resumed
// after signals). Always 0.
ULONG DosSleep(ULONG ulMillisekunden);
