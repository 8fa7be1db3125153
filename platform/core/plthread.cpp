// Threads over pthreads: a small table maps the logic's thread identifiers to
// pthread handles so that they can be joined; sleeping over nanosleep.
#include "plthread.h"

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>

#include <pthread.h>
#include <time.h>

namespace
{
std::mutex mtxThreads;
std::map<int, pthread_t> threads; // started, not yet joined
int iLetzteID = 0;

struct Start {
    void (*pfnStart)(void *);
    void *pArg;
};

// Entry of every thread: hands over to the logic's entry.
void *Einstieg(void *pv)
{
    Start start = *static_cast<Start *>(pv);
    delete static_cast<Start *>(pv);
    start.pfnStart(start.pArg);
    return nullptr;
}
} // namespace

int BeginThread(void (*pfnStart)(void *), ULONG cbStack, void *pArg)
{
    if (pfnStart == nullptr)
        return -1;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return -1;
    size_t cb = cbStack < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : cbStack;
    int iRc = pthread_attr_setstacksize(&attr, cb);
    Start *pStart = new Start{pfnStart, pArg};
    pthread_t thread;
    std::lock_guard<std::mutex> lock(mtxThreads);
    if (iRc == 0)
        iRc = pthread_create(&thread, &attr, Einstieg, pStart);
    pthread_attr_destroy(&attr);
    if (iRc != 0) {
        delete pStart;
        return -1;
    }
    iLetzteID = iLetzteID == INT_MAX ? 1 : iLetzteID + 1;
    threads[iLetzteID] = thread;
    return iLetzteID;
}

int JoinThread(int iThreadID)
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(mtxThreads);
        auto it = threads.find(iThreadID);
        if (it == threads.end() || pthread_equal(it->second, pthread_self()))
            return -1;
        thread = it->second;
        threads.erase(it);
    }
    return pthread_join(thread, nullptr) == 0 ? 0 : -1;
}

ULONG DosSleep(ULONG ulMillisekunden)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ulMillisekunden / 1000);
    ts.tv_nsec = static_cast<long>(ulMillisekunden % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return 0;
}
