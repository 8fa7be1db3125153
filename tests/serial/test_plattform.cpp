// The platform services under the serial link: threads with a sized stack that
// can be joined, sleeping, the device I/O control's refusals, and waiting on
// a port with a wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "plserial.h"
#include "plthread.h"
#include "leitung.h"
#include "tempdir.h"

namespace
{
struct Lauf {
    std::atomic<bool> fFertig{false};
    size_t cbStapel = 0;
    std::atomic<int> iSelbst{0}; // the thread's own identifier, to try joining itself
    int iSelbstJoin = 0;
};

void Einstieg(void *pv)
{
    Lauf *pLauf = static_cast<Lauf *>(pv);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &pLauf->cbStapel);
        pthread_attr_destroy(&attr);
    }
    DosSleep(20);
    pLauf->fFertig = true;
}

TEST(Thread, RunsWithItsStackAndIsWaitedFor)
{
    Lauf lauf;
    int iThread = BeginThread(Einstieg, 65536, &lauf);
    ASSERT_GT(iThread, 0);
    EXPECT_EQ(JoinThread(iThread), 0);
    EXPECT_TRUE(lauf.fFertig); // the join waited for the end
    // The size asked for, not the system's default of megabytes (a thread
    // sanitizer adds its own share).
    EXPECT_GE(lauf.cbStapel, 65536u);
    EXPECT_LT(lauf.cbStapel, 1024u * 1024u);
    EXPECT_EQ(JoinThread(iThread), -1); // already joined
    EXPECT_EQ(JoinThread(iThread + 1000), -1);
    EXPECT_EQ(BeginThread(nullptr, 65536, nullptr), -1);
}

void SichSelbstErwarten(void *pv)
{
    Lauf *pLauf = static_cast<Lauf *>(pv);
    while (pLauf->iSelbst == 0)
        DosSleep(1);
    pLauf->iSelbstJoin = JoinThread(pLauf->iSelbst);
}

TEST(Thread, DoesNotWaitForItself)
{
    Lauf lauf;
    int iThread = BeginThread(SichSelbstErwarten, 65536, &lauf);
    ASSERT_GT(iThread, 0);
    lauf.iSelbst = iThread;
    EXPECT_EQ(JoinThread(iThread), 0);
    EXPECT_EQ(lauf.iSelbstJoin, -1);
}

TEST(Thread, DosSleepSleepsAtLeast)
{
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DosSleep(20), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
}

class DevIOCtl : public TempDirTest
{
};

TEST_F(DevIOCtl, RefusesWhatDoesNotFit)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    HFILE hf;
    ULONG ulAction;
    ASSERT_EQ(DosOpen("COM1", &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READWRITE, nullptr),
              0u);
    WriteFileBytes("datei", "x");
    HFILE hfDatei;
    ASSERT_EQ(DosOpen("datei", &hfDatei, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY, nullptr),
              0u);
    HFILE hfZu;
    ASSERT_EQ(DosOpen("datei", &hfZu, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY, nullptr),
              0u);
    ASSERT_EQ(DosClose(hfZu), 0u);

    USHORT usBPS = 9600;
    LINECONTROL lc = {8, 0, 0};
    RXQUEUE rx;
    struct Fall {
        const char *pszName;
        HFILE h;
        ULONG ulKategorie, ulFunktion;
        PVOID pParm;
        ULONG cbParm;
        PVOID pData;
        ULONG cbData;
        ULONG ulErwartet;
    } const faelle[] = {
        {"Bitrate", hf, IOCTL_ASYNC, ASYNC_SETBAUDRATE, &usBPS, 2, nullptr, 0, 0},
        {"Linie", hf, IOCTL_ASYNC, ASYNC_SETLINECTRL, &lc, 3, nullptr, 0, 0},
        {"Empfang", hf, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, &rx, 4, 0},
        {"FremdeKategorie", hf, 5, ASYNC_SETBAUDRATE, &usBPS, 2, nullptr, 0, ERROR_INVALID_FUNCTION},
        {"FremdeFunktion", hf, IOCTL_ASYNC, 0x40, &usBPS, 2, nullptr, 0, ERROR_INVALID_FUNCTION},
        {"ParameterZuKurz", hf, IOCTL_ASYNC, ASYNC_SETLINECTRL, &lc, 2, nullptr, 0, ERROR_INVALID_DATA},
        {"DatenZuKurz", hf, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, &rx, 2, ERROR_INVALID_DATA},
        {"KeinTerminal", hfDatei, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, &rx, 4, ERROR_BAD_COMMAND},
        {"Geschlossen", hfZu, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, &rx, 4, ERROR_INVALID_HANDLE},
        {"Keiner", HFILE_NONE, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, &rx, 4, ERROR_INVALID_HANDLE},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        ULONG cbParm = 99, cbData = 99;
        EXPECT_EQ(DosDevIOCtl(f.h, f.ulKategorie, f.ulFunktion, f.pParm, f.cbParm, &cbParm, f.pData, f.cbData,
                              &cbData),
                  f.ulErwartet);
    }

    // The receive count and the queue's size.
    ASSERT_TRUE(pty.Write("12345"));
    ASSERT_TRUE(pty.WartenBisWartend(5, 60000));
    ULONG cbData = 0;
    ASSERT_EQ(
        DosDevIOCtl(hf, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, nullptr, &rx, sizeof(rx), &cbData), 0u);
    EXPECT_EQ(cbData, 4u);
    EXPECT_EQ(rx.cch, 5);
    EXPECT_EQ(rx.cb, CB_RXQUEUE);
    EXPECT_EQ(DosClose(hf), 0u);
    EXPECT_EQ(DosClose(hfDatei), 0u);
    EXPECT_EQ(DosClose(hf), ERROR_INVALID_HANDLE);
}
} // namespace

// What ends a wait on a port: characters, a hang-up, the wake-up (cleared by
// the wait it ends), or the time. Each case prepares the line, then waits;
// those that expect an event wait for ever, so a lost event hangs the test.
TEST_F(DevIOCtl, PortWaitEndsForTheRightReason)
{
    HFILE hWecker;
    ASSERT_EQ(PlWeckerAnlegen(&hWecker), 0u);
    struct Fall {
        const char *pszName;
        bool fZeichen, fWecken, fAufgelegt, fPort;
        ULONG ulMs, ulErwartet;
    } const faelle[] = {
        {"Nichts", false, false, false, true, 0, PLW_ZEIT},
        {"Zeichen", true, false, false, true, PL_WARTEN_IMMER, PLW_ZEICHEN},
        {"Geweckt", false, true, false, true, PL_WARTEN_IMMER, PLW_WECKER},
        {"GewecktOhnePort", false, true, false, false, PL_WARTEN_IMMER, PLW_WECKER},
        {"ZeichenUndGeweckt", true, true, false, true, PL_WARTEN_IMMER, PLW_ZEICHEN | PLW_WECKER},
        {"Aufgelegt", false, false, true, true, PL_WARTEN_IMMER, PLW_ZEICHEN},
        {"OhnePortNurDieZeit", false, false, false, false, 1, PLW_ZEIT},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        Pty pty("COM1");
        ASSERT_TRUE(pty.Ok());
        HFILE hf;
        ULONG ulAction;
        ASSERT_EQ(DosOpen("COM1", &hf, &ulAction, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READWRITE, nullptr),
                  0u);
        // Raw, as the link always runs: a character is input without a line end.
        USHORT usBPS = 9600;
        ASSERT_EQ(DosDevIOCtl(hf, IOCTL_ASYNC, ASYNC_SETBAUDRATE, &usBPS, 2, nullptr, nullptr, 0, nullptr),
                  0u);
        if (f.fZeichen) {
            ASSERT_TRUE(pty.Write("x"));
            ASSERT_TRUE(pty.WartenBisWartend(1, 60000));
        }
        if (f.fWecken) {
            // Twice: a wake-up set more than once is still one.
            ASSERT_EQ(PlWeckerSetzen(hWecker), 0u);
            ASSERT_EQ(PlWeckerSetzen(hWecker), 0u);
        }
        if (f.fAufgelegt) {
            close(pty.fdSlave);
            pty.fdSlave = -1;
            close(pty.fdMaster);
            pty.fdMaster = -1;
        }
        ULONG ulGrund = 99;
        EXPECT_EQ(PlPortWarten(f.fPort ? hf : HFILE_NONE, hWecker, f.ulMs, &ulGrund), 0u);
        EXPECT_EQ(ulGrund, f.ulErwartet);
        // The wake-up is cleared, the characters stay.
        EXPECT_EQ(PlPortWarten(f.fPort ? hf : HFILE_NONE, hWecker, 0, &ulGrund), 0u);
        EXPECT_EQ(ulGrund, f.ulErwartet & ~PLW_WECKER);
        DosClose(hf);
        unlink("COM1");
    }
    EXPECT_EQ(PlWeckerSetzen(HFILE_NONE), ERROR_INVALID_HANDLE);
}

// A wake-up set from another thread ends a wait that began before it.
TEST(Wecker, WakesAWaitingThread)
{
    HFILE hWecker;
    ASSERT_EQ(PlWeckerAnlegen(&hWecker), 0u);
    std::atomic<ULONG> ulGrund{99};
    std::atomic<bool> fBeginnt{false};
    std::thread t([&] {
        ULONG ul = 0;
        fBeginnt = true;
        PlPortWarten(HFILE_NONE, hWecker, PL_WARTEN_IMMER, &ul);
        ulGrund = ul;
    });
    while (!fBeginnt)
        std::this_thread::yield();
    ASSERT_EQ(PlWeckerSetzen(hWecker), 0u);
    t.join();
    EXPECT_EQ(ulGrund.load(), PLW_WECKER);
}
