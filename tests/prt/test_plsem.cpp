// Mutex semaphores: ownership, recursion by the owner, waits with a limit,
// release by a stranger, and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plsem.h"

// The owner may request again and must release as often.
TEST(PlSem, OwnerRequestsRecursively)
{
    HMTX hmtx = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, FALSE), 0u);
    ASSERT_NE(hmtx, 0u);
    EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT), 0u);
    EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_IMMEDIATE_RETURN), 0u);
    EXPECT_EQ(DosCloseMutexSem(hmtx), ERROR_SEM_BUSY);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), 0u);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), 0u);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), ERROR_SEM_NOT_OWNER);
    EXPECT_EQ(DosCloseMutexSem(hmtx), 0u);
    EXPECT_EQ(DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT), ERROR_SEM_INVALID_HANDLE);
}

// Another thread waits while the semaphore is owned: a limited wait runs
// out, a release by the stranger is refused, an unlimited wait gets it once
// the owner lets go.
TEST(PlSem, OtherThreadsWait)
{
    HMTX hmtx = 0;
    ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtx, 0, TRUE), 0u); // owned at once
    ULONG rcTimed = 99, rcRelease = 99, rcWait = 99;
    std::atomic<bool> fGot{false};
    std::thread t([&] {
        rcTimed = DosRequestMutexSem(hmtx, 50);
        rcRelease = DosReleaseMutexSem(hmtx);
        rcWait = DosRequestMutexSem(hmtx, SEM_INDEFINITE_WAIT);
        fGot = true;
        DosReleaseMutexSem(hmtx);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fGot);
    EXPECT_EQ(DosReleaseMutexSem(hmtx), 0u);
    t.join();
    EXPECT_EQ(rcTimed, ERROR_SEM_TIMEOUT);
    EXPECT_EQ(rcRelease, ERROR_SEM_NOT_OWNER);
    EXPECT_EQ(rcWait, 0u);
    EXPECT_TRUE(fGot);
    EXPECT_EQ(DosCloseMutexSem(hmtx), 0u);
}

// Named and shared semaphores are not offered.
TEST(PlSem, RefusesNamedAndShared)
{
    HMTX hmtx = 0;
    EXPECT_EQ(DosCreateMutexSem("\\SEM32\\X", &hmtx, 0, FALSE), ERROR_SEM_NOT_SUPPORTED);
    EXPECT_EQ(DosCreateMutexSem(nullptr, &hmtx, DC_SEM_SHARED, FALSE), ERROR_SEM_NOT_SUPPORTED);
    EXPECT_EQ(hmtx, 0u);
}
