// The recorder without a window, the real zt48d on pseudo-terminals: its
// files equal the window program's for the same lines, systemd hears of it
// through a datagram socket of the test, SIGTERM while lines stream ends it
// with whole logs, SIGHUP takes a changed port, its state socket and
// "zt48 --zustand" tell every state with its exit code, and the start's
// refusals end with their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "guiwarten.h"
#include "prozess.h"
#include "plsocket.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "util.h"
#include "einstellen.h"
#include "zt48file.h"
#include "zustand.h"

extern char **environ;

namespace
{

// The exit code of a process that ended by itself, else -1.
int EndeCode(pid_t pid, double dSekunden = 60)
{
    int iStatus = ProzessAbwarten(pid, dSekunden);
    return iStatus != -1 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// A link of the process in /proc ("exe", "cwd"); "" while it has none.
std::string Verweis(pid_t pid, const char *pszName)
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + pszName, ec).string();
}

bool Enthaelt(const std::string &s, const std::string &sTeil)
{
    return s.find(sTeil) != std::string::npos;
}

// Every thread of the process stopped (SIGSTOP has taken effect).
bool Angehalten(pid_t pid)
{
    std::error_code ec;
    int iThreads = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string s = ReadFileBytes(e.path().string() + "/stat");
        size_t i = s.rfind(") ");
        if (i == std::string::npos || i + 2 >= s.size() || s[i + 2] != 'T')
            return false;
        ++iThreads;
    }
    return iThreads > 0;
}

std::string Strom(const std::vector<std::string> &zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    return s;
}

// Every file of a directory with its bytes, but the lock and the terminal's link.
std::vector<std::pair<std::string, std::string>> Dateien(const std::string &sDir)
{
    std::vector<std::pair<std::string, std::string>> a;
    for (const auto &e : std::filesystem::directory_iterator(sDir)) {
        std::string sName = e.path().filename().string();
        if (sName != "COM1" && sName != "COM2" && sName != "ZT48.lck")
            a.emplace_back(sName, ReadFileBytes(e.path().string()));
    }
    std::sort(a.begin(), a.end());
    return a;
}

// The minute of the clock, as the logs stamp the totals.
int Minute()
{
    struct time t;
    gettime(&t);
    struct date d;
    getdate(&d);
    return ((d.da_day * 24) + t.ti_hour) * 60 + t.ti_min;
}

class Dienst : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("CUPS_SERVER", (sDir + "/kein-cups.sock").c_str(), 1);
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
        unsetenv("JOURNAL_STREAM");
    }
    void TearDown() override
    {
        for (pid_t pid : aPids)
            if (kill(pid, SIGKILL) == 0)
                waitpid(pid, nullptr, 0);
        TempDirTest::TearDown();
    }
    // A started program killed at the end should the test fail half-way.
    pid_t Merken(pid_t pid)
    {
        aPids.push_back(pid);
        return pid;
    }
    std::vector<pid_t> aPids;
};

// The same lines through zt48d and through the window program, each on a
// terminal of its own: the same files, byte for byte.
TEST_F(Dienst, WritesTheWindowProgramsFilesByteForByte)
{
    const std::string sStrom = Strom(Verkehrszeilen(600, 5));
    // The totals' logs carry the minute of reception: a run that straddles
    // a minute is run again.
    for (int iVersuch = 0; iVersuch < 3; ++iVersuch) {
        std::filesystem::remove_all("dienst");
        std::filesystem::remove_all("fenster");
        ASSERT_EQ(mkdir("dienst", 0755), 0);
        ASSERT_EQ(mkdir("fenster", 0755), 0);
        Pty ptyD, ptyF;
        ASSERT_TRUE(ptyD.Open("dienst/COM1"));
        ASSERT_TRUE(ptyF.Open("fenster/COM1"));
        pid_t pidD = Merken(ProgrammStarten({ZT48D, "-C", "dienst"}, {}, "dienst.txt"));
        pid_t pidF = Merken(ProgrammStarten({ZT48_PROGRAMM, "-C", "fenster"}, {}, "fenster.txt"));
        ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pidD, ptyD.sSlave) && HaeltOffen(pidF, ptyF.sSlave); },
                            60, false))
            << ReadFileBytes("dienst.txt") << ReadFileBytes("fenster.txt");
        int iMinute = Minute();
        std::thread t([&] { ptyF.Write(sStrom); });
        ASSERT_TRUE(ptyD.Write(sStrom));
        t.join();
        ASSERT_TRUE(WaitFor(
            [&] {
                return ReadFileBytes("dienst/ZT48.Log").size() == sStrom.size() &&
                       ReadFileBytes("fenster/ZT48.Log").size() == sStrom.size();
            },
            120, false));
        ASSERT_EQ(kill(pidD, SIGTERM), 0);
        ASSERT_EQ(kill(pidF, SIGTERM), 0);
        EXPECT_EQ(EndeCode(pidD), 0) << ReadFileBytes("dienst.txt");
        EXPECT_EQ(EndeCode(pidF), 0) << ReadFileBytes("fenster.txt");
        if (Minute() != iMinute)
            continue;
        auto dienst = Dateien("dienst");
        auto fenster = Dateien("fenster");
        EXPECT_EQ(dienst.size(), fenster.size());
        for (size_t i = 0; i < std::min(dienst.size(), fenster.size()); ++i) {
            EXPECT_EQ(dienst[i].first, fenster[i].first);
            EXPECT_TRUE(dienst[i].second == fenster[i].second) << dienst[i].first << " differs";
        }
        std::vector<std::string> namen;
        for (const auto &d : dienst)
            namen.push_back(d.first);
        for (const char *psz : {"ZT48.Log", "ZT48Vgb.Dat", "ZT48Geb.Dat", "Tln11.log", "Summe.log"})
            EXPECT_NE(std::find(namen.begin(), namen.end(), psz), namen.end()) << psz;
        EXPECT_EQ(ReadFileBytes("dienst/ZT48.Log"), sStrom);
        // Its state socket is gone with it.
        EXPECT_FALSE(FileExists("dienst/" ZUSTAND_SOCKET));
        return;
    }
    FAIL() << "every run straddled a minute";
}

// What the service manager hears through NOTIFY_SOCKET: ready once the port
// is read, the state in one line on every change, the watchdog's beat at
// the asked cadence from the reader, and the stop.
TEST_F(Dienst, TellsTheServiceManagerReadyStatusWatchdogAndStop)
{
    int fdNotify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fdNotify, 0);
    sockaddr_un adr = {};
    adr.sun_family = AF_UNIX;
    std::string sNotify = sDir + "/notify";
    std::strcpy(adr.sun_path, sNotify.c_str());
    ASSERT_EQ(bind(fdNotify, reinterpret_cast<sockaddr *>(&adr), sizeof adr), 0);
    // Each message stamped by the kernel as it arrives, so a test that reads
    // late does not see gaps the service never made.
    int iEin = 1;
    ASSERT_EQ(setsockopt(fdNotify, SOL_SOCKET, SO_TIMESTAMPNS, &iEin, sizeof iEin), 0);

    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    const long lWachhundMs = 1000;
    pid_t pid = Merken(ProgrammStarten(
        {ZT48D}, {"NOTIFY_SOCKET=" + sNotify, "WATCHDOG_USEC=" + std::to_string(lWachhundMs * 1000)},
        "err.txt"));
    ASSERT_GT(pid, 0);

    // Each message with the moment it came.
    struct tNachricht {
        std::string s;
        long long llNs; // arrival, CLOCK_REALTIME
    };
    std::vector<tNachricht> alle;
    auto Empfangen = [&](auto fnFertig) {
        return WaitFor(
            [&] {
                char ach[4096];
                alignas(cmsghdr) char achKontroll[CMSG_SPACE(sizeof(timespec))];
                for (;;) {
                    iovec iov = {ach, sizeof ach};
                    msghdr msg = {};
                    msg.msg_iov = &iov;
                    msg.msg_iovlen = 1;
                    msg.msg_control = achKontroll;
                    msg.msg_controllen = sizeof achKontroll;
                    ssize_t n = recvmsg(fdNotify, &msg, MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    long long llNs = 0;
                    for (cmsghdr *pc = CMSG_FIRSTHDR(&msg); pc != nullptr; pc = CMSG_NXTHDR(&msg, pc))
                        if (pc->cmsg_level == SOL_SOCKET && pc->cmsg_type == SCM_TIMESTAMPNS) {
                            timespec ts;
                            std::memcpy(&ts, CMSG_DATA(pc), sizeof ts);
                            llNs = ts.tv_sec * 1000000000LL + ts.tv_nsec;
                        }
                    alle.push_back({std::string(ach, static_cast<size_t>(n)), llNs});
                }
                return fnFertig();
            },
            60, false);
    };
    auto Gekommen = [&](const std::string &sTeil) {
        return std::any_of(alle.begin(), alle.end(),
                           [&](const tNachricht &m) { return Enthaelt(m.s, sTeil); });
    };
    ASSERT_TRUE(Empfangen([&] { return Gekommen("READY=1"); })) << ReadFileBytes("err.txt");
    // Ready only with the port open and the reader running.
    EXPECT_TRUE(HaeltOffen(pid, pty.sSlave));
    ASSERT_TRUE(Empfangen([&] { return Gekommen("STATUS=COM1 (" + pty.sSlave + "): empfaengt, 0 Zeilen"); }));

    std::string sZeile = Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}});
    ASSERT_TRUE(pty.Write(sZeile + "\r\n"));
    EXPECT_TRUE(Empfangen(
        [&] { return Gekommen("STATUS=COM1 (" + pty.sSlave + "): empfaengt, 1 Zeilen, die letzte "); }));

    // Six beats after the first: none later than the interval asked for.
    auto Schlaege = [&] {
        std::vector<long long> a;
        for (const tNachricht &m : alle)
            if (m.s == "WATCHDOG=1")
                a.push_back(m.llNs);
        return a;
    };
    ASSERT_TRUE(Empfangen([&] { return Schlaege().size() >= 7; }));
    auto a = Schlaege();
    for (size_t i = 1; i < a.size(); ++i) {
        EXPECT_GT(a[i], 0) << "beat " << i << " without its arrival time";
        EXPECT_LT((a[i] - a[i - 1]) / 1000000, lWachhundMs) << "beat " << i;
    }

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
    EXPECT_TRUE(Empfangen([&] { return Gekommen("STOPPING=1"); }));
    close(fdNotify);
}

// SIGTERM while a long stream comes in: exit 0, the port closed, and the
// log holds exactly the whole lines of what the recorder took from the
// kernel (the rest the test reads itself afterwards). Started through
// "zt48 --dienst", which becomes zt48d.
TEST_F(Dienst, SigtermWhileLinesStreamLogsEveryLineTaken)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    pid_t pid = Merken(ProgrammStarten({ZT48_PROGRAMM, "--dienst"}, {"DISPLAY="}, "err.txt"));
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false))
        << ReadFileBytes("err.txt");
    EXPECT_EQ(std::filesystem::path(Verweis(pid, "exe")).filename(), "zt48d");

    const std::string sStrom = Strom(Verkehrszeilen(30000, 5));
    const std::string sEnde = "\x01STROMENDE\x01";
    std::thread tSchreiber([&] { pty.Write(sStrom + sEnde); });
    // Well into the stream, far from its end.
    ASSERT_TRUE(WaitFor([] { return ReadFileBytes("ZT48.Log").size() > 20000; }, 60, false));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_EQ(EndeCode(pid), 0) << ReadFileBytes("err.txt");

    // What the recorder did not take, read here to the stream's end.
    std::string sRest;
    ASSERT_TRUE(WaitFor(
        [&] {
            char ach[65536];
            ssize_t n;
            while ((n = read(pty.fdSlave, ach, sizeof ach)) > 0)
                sRest.append(ach, static_cast<size_t>(n));
            return sRest.size() >= sEnde.size() &&
                   sRest.compare(sRest.size() - sEnde.size(), sEnde.size(), sEnde) == 0;
        },
        60, false));
    tSchreiber.join();
    size_t cbGenommen = sStrom.size() + sEnde.size() - sRest.size();
    ASSERT_LT(cbGenommen, sStrom.size()) << "the stream ended before the signal";
    // The line in progress was finished, nothing of the next one taken.
    EXPECT_EQ(sStrom[cbGenommen - 1], '\r');
    EXPECT_EQ(sRest, sStrom.substr(cbGenommen) + sEnde);
    // Whole lines: up to the last carriage return taken, with its line feed.
    size_t iCr = sStrom.rfind('\r', cbGenommen - 1);
    ASSERT_NE(iCr, std::string::npos);
    EXPECT_TRUE(ReadFileBytes("ZT48.Log") == sStrom.substr(0, iCr + 2))
        << ReadFileBytes("ZT48.Log").size() << " bytes logged, " << iCr + 2 << " expected";
    EXPECT_FALSE(FileExists(ZUSTAND_SOCKET));
    EXPECT_TRUE(Enthaelt(ReadFileBytes("err.txt"), "zt48: beendet"));
}

// "empfängt" when the port opens for the first time, also when the device
// was missing at the start; "empfängt wieder" only when it returns after it
// was read and lost.
TEST_F(Dienst, SaysReceivingAtTheFirstOpenAndAgainOnlyAfterALoss)
{
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM1"), 0);
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock(), "zustand=kein_geraet"); }, 60, false));
    ASSERT_EQ(unlink("COM1"), 0);
    Pty pty1;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false));
    std::string sErr = ReadFileBytes("err.txt");
    EXPECT_TRUE(Enthaelt(sErr, "(" + pty1.sSlave + "): empfängt\n")) << sErr;
    EXPECT_FALSE(Enthaelt(sErr, "wieder")) << sErr;

    // The line goes away (the master closed), then another takes its name.
    pty1.Close();
    ASSERT_TRUE(WaitFor([] { return !Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false));
    ASSERT_EQ(unlink("COM1"), 0);
    Pty pty2;
    ASSERT_TRUE(pty2.Open("COM1"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false));
    sErr = ReadFileBytes("err.txt");
    EXPECT_TRUE(Enthaelt(sErr, "(" + pty2.sSlave + "): empfängt wieder\n")) << sErr;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}

// SIGTERM in the middle of a line: the recorder takes the rest of the line
// while it keeps coming, so the call is whole in every log and data file,
// once (a next line, untouched, waits for the next start). A line whose
// rest does not come is logged as received in "ZT48.Log" alone; its rest,
// the first line of the next start, is a fragment: counted, never a call.
TEST_F(Dienst, SigtermInTheMiddleOfALineFinishesTheLine)
{
    const std::string sErste =
        Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}, {45, "089123456    "}});
    const std::string sZweite =
        Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}});
    const std::string sRuf = sErste + "\r\n" + sZweite + "\r\n";
    const size_t cchErste = sErste.size() + 2;
    const struct {
        size_t iSchnitt; // characters sent before the signal
        bool fRestKommt;
    } faelle[] = {
        {1, true},
        {14, true},
        {sErste.size(), true}, // all but the carriage return
        {cchErste + 1, true},
        {cchErste + 35, true},
        {sRuf.size() - 2, true},
        {5, false}, // its rest, "Tln" out of place, is a fragment
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::to_string(f.iSchnitt) + (f.fRestKommt ? "" : ", no rest"));
        const std::string sD = sDir + "/s" + std::to_string(f.iSchnitt) + (f.fRestKommt ? "" : "x");
        ASSERT_EQ(mkdir(sD.c_str(), 0755), 0);
        Pty pty((sD + "/COM1").c_str());
        ASSERT_TRUE(pty.Ok());
        pid_t pid = Merken(ProgrammStarten({ZT48D, "-C", sD}, {}, sD + ".err"));
        ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(sD), "zustand=empfaengt"); }, 60, false));
        // The recorder has taken the first characters when the signal comes:
        // held while they arrive, then let go until the line is empty.
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(WaitFor([&] { return Angehalten(pid); }, 60, false));
        ASSERT_TRUE(pty.Write(sRuf.substr(0, f.iSchnitt)));
        ASSERT_TRUE(pty.WartenBisWartend(static_cast<int>(f.iSchnitt), 60000)) << pty.Wartend();
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        ASSERT_TRUE(WaitFor([&] { return pty.Wartend() == 0; }, 60, false));
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        if (f.fRestKommt) {
            ASSERT_TRUE(pty.Write(sRuf.substr(f.iSchnitt)));
        }
        ASSERT_EQ(EndeCode(pid), 0) << ReadFileBytes(sD + ".err");
        if (!f.fRestKommt) {
            EXPECT_EQ(ReadFileBytes(sD + "/ZT48.Log"), sRuf.substr(0, f.iSchnitt) + "\r\n");
            EXPECT_FALSE(FileExists(sD + "/ZT48Tln.log"));
            ASSERT_TRUE(pty.Write(sRuf.substr(f.iSchnitt)));
        } else {
            // The line in progress was finished, and the call with it.
            EXPECT_EQ(ReadFileBytes(sD + "/ZT48.Log"), sRuf);
            EXPECT_EQ(ReadFileBytes(sD + "/ZT48Tln.log"), sRuf);
        }
        // The next start reads what is left and one more call.
        ASSERT_TRUE(pty.Write(sRuf));
        pid = Merken(ProgrammStarten({ZT48D, "-C", sD}, {}, sD + ".err"));
        const std::string sErwartet =
            f.fRestKommt ? sRuf + sRuf : sRuf.substr(0, f.iSchnitt) + "\r\n" + sRuf.substr(f.iSchnitt) + sRuf;
        ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(sD + "/ZT48.Log") == sErwartet; }, 60, false))
            << ReadFileBytes(sD + "/ZT48.Log");
        const std::string sBlock = ZustandsBlock(sD);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        ASSERT_EQ(EndeCode(pid), 0);
        // The call whole, once per call sent, in every log it belongs to. A
        // second line whose first never came is one without an extension.
        const std::string sOhne = f.fRestKommt ? "" : sZweite + "\r\n";
        EXPECT_EQ(ReadFileBytes(sD + "/ZT48Tln.log"), sOhne + sRuf + (f.fRestKommt ? sRuf : ""));
        EXPECT_EQ(ReadFileBytes(sD + "/Tln12.log"), f.fRestKommt ? sRuf + sRuf : sRuf);
        EXPECT_EQ(ReadFileBytes(sD + "/Tln0.log"), sOhne);
        std::string sVgb = ReadFileBytes(sD + "/ZT48Vgb.Dat");
        EXPECT_TRUE(Enthaelt(sVgb, "089123456") && Enthaelt(sVgb, "      0,36 DM"));
        EXPECT_TRUE(Enthaelt(sBlock, f.fRestKommt ? "bruchstuecke=0\n" : "bruchstuecke=1\n")) << sBlock;
        if (!f.fRestKommt) {
            EXPECT_TRUE(Enthaelt(ReadFileBytes(sD + ".err"), "nicht ausgewertet, nur in ZT48.Log"));
        }
    }
}

// SIGHUP after the port was changed in the settings: the new port is opened
// and read, the old one let go, and the state says so.
TEST_F(Dienst, SighupOpensTheChangedPort)
{
    Pty pty1, pty2;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_TRUE(pty2.Open("COM2"));
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, pty1.sSlave); }, 60, false)) << ReadFileBytes("err.txt");

    DatenVorbelegen();
    tSetupDaten.ComPortNr = 2;
    std::strcpy(tSetupDaten.ComPort, "COM2");
    ASSERT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_TRUE(
        WaitFor([&] { return HaeltOffen(pid, pty2.sSlave) && !HaeltOffen(pid, pty1.sSlave); }, 60, false));
    // The port opens before the rereading is done: its answer is the count.
    std::string sBlock;
    EXPECT_TRUE(WaitFor([&] { return Enthaelt(sBlock = ZustandsBlock(), "neu_gelesen=1\n"); }, 60, false))
        << sBlock;
    EXPECT_TRUE(Enthaelt(sBlock, "port=COM2\ngeraet=" + pty2.sSlave + "\nzustand=empfaengt\n")) << sBlock;

    std::string sZeile = Zeile({{1, "Verb."}, {11, "Tln 13"}, {20, "05.03.96"}, {30, "14:07"}});
    ASSERT_TRUE(pty2.Write(sZeile + "\r\n"));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes("Tln13.log") == sZeile + "\r\n"; }, 60, false));
    // Another SIGHUP with the same port changes nothing but the count.
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "neu_gelesen=2\n"); }, 60, false));
    EXPECT_TRUE(HaeltOffen(pid, pty2.sSlave));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}

// Every state the recorder can be in, as the socket sends it and as
// "zt48 --zustand" prints it with its exit code; and no recorder at all.
TEST_F(Dienst, ZustandTellsEveryStateWithItsExitCode)
{
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    passwd *pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    const uid_t uidNobody = pw->pw_uid;

    struct tFall {
        const char *pszName;
        // Makes the directory's port and files; returns what must stay alive.
        std::function<std::shared_ptr<void>(const std::string &sDir)> fnVorbereiten;
        uid_t uid;
        const char *pszZustand; // the code word on the socket
        const char *pszText;    // a part of what --zustand prints
        int iEnde;
        const char *pszBlock; // a further part the block must hold first
    };
    auto PtyAls = [](const std::string &sLink) {
        auto p = std::make_shared<Pty>();
        EXPECT_TRUE(p->Open(sLink));
        return p;
    };
    const tFall faelle[] = {
        // Open, no line yet: said so, and no reason to warn (the alarm for
        // silence does that, within business hours).
        {"receiving", [&](const std::string &d) { return PtyAls(d + "/COM1"); }, 0, "empfaengt",
         "Zustand: offen, noch keine Zeile\n", 0, "port=COM1"},
        {"no device",
         [](const std::string &d) {
             EXPECT_EQ(symlink("/nirgends/ttyUSB0", (d + "/COM1").c_str()), 0);
             return std::shared_ptr<void>();
         },
         0, "kein_geraet", "Ursache: COM1 (/nirgends/ttyUSB0): Gerät nicht vorhanden", 2, "port=COM1"},
        // A terminal's group may not read it: no group to join is named, but
        // the owner, the rights and what an administrator can do.
        {"no access", [&](const std::string &d) { return PtyAls(d + "/COM1"); }, uidNobody, "kein_zugriff",
         "kein Zugriff für nobody - das Pseudo-Terminal gehört", 2, "fehler=13\n"},
        {"in use",
         [&](const std::string &d) {
             auto p = PtyAls(d + "/COM1");
             // Held by another program under the same kind of lock.
             int fd = open(p->sSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
             return std::shared_ptr<void>(new int(fd), [p](int *pfd) {
                 close(*pfd);
                 delete pfd;
             });
         },
         0, "belegt", "von einem anderen Programm belegt", 2, "port=COM1"},
        {"not a serial line",
         [](const std::string &d) {
             EXPECT_EQ(symlink("/dev/null", (d + "/COM1").c_str()), 0);
             return std::shared_ptr<void>();
         },
         0, "keine_leitung", "Zustand: keine serielle Schnittstelle", 2, "geraet=/dev/null"},
        {"any other failure",
         [](const std::string &d) {
             EXPECT_EQ(mkdir((d + "/COM1").c_str(), 0755), 0);
             return std::shared_ptr<void>();
         },
         0, "fehler", "Zustand: nicht zu öffnen (Fehler 21)", 2, "fehler=21"},
        {"writing fails",
         [&](const std::string &d) {
             auto p = PtyAls(d + "/COM1");
             EXPECT_EQ(mkdir((d + "/ZT48.Log").c_str(), 0755), 0);
             p->Write("Verb.     Tln 12   05.03.96  14:07\r\n");
             return std::shared_ptr<void>(p);
         },
         0, "empfaengt\n", "Schreiben gestört: ", 2, "ausstehend=1\n"},
    };
    for (const tFall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        std::string sD = sDir + "/" + f.pszName;
        ASSERT_EQ(mkdir(sD.c_str(), 0777), 0);
        ASSERT_EQ(chmod(sD.c_str(), 0777), 0);
        // A recorder is trusted as the directory's owner (or root).
        ASSERT_EQ(chown(sD.c_str(), f.uid, static_cast<gid_t>(-1)), 0);
        auto halten = f.fnVorbereiten(sD);
        pid_t pid = Merken(ProgrammStarten({ZT48D, "-C", sD}, {}, sD + ".err", f.uid));
        ASSERT_TRUE(WaitFor(
            [&] {
                std::string s = ZustandsBlock(sD);
                return Enthaelt(s, std::string("zustand=") + f.pszZustand) && Enthaelt(s, f.pszBlock);
            },
            60, false))
            << ZustandsBlock(sD) << ReadFileBytes(sD + ".err");
        pid_t pidZ = ProgrammStarten({ZT48_PROGRAMM, "--zustand", "-C", sD}, {}, "", 0, sD + ".out");
        EXPECT_EQ(EndeCode(pidZ), f.iEnde) << ReadFileBytes(sD + ".out");
        std::string sOut = ReadFileBytes(sD + ".out");
        EXPECT_TRUE(Enthaelt(sOut, f.pszText)) << sOut;
        EXPECT_TRUE(Enthaelt(sOut, "Aufzeichnung: im Dienst (Prozess " + std::to_string(pid) + ")\n"))
            << sOut;
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_EQ(EndeCode(pid), 0);
        // The socket goes with its recorder: no recorder, exit 3.
        pidZ = ProgrammStarten({ZT48_PROGRAMM, "--zustand", "-C", sD}, {}, "", 0, sD + ".out");
        EXPECT_EQ(EndeCode(pidZ), 3);
        EXPECT_TRUE(Enthaelt(ReadFileBytes(sD + ".out"), "Keine Aufzeichnung erreichbar"))
            << ReadFileBytes(sD + ".out");
    }

    // A socket left by a recorder that died: nobody answers (3); the next
    // recorder takes its place.
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(FileExists(ZUSTAND_SOCKET));
    EXPECT_EQ(EndeCode(ProgrammStarten({ZT48_PROGRAMM, "--zustand"}, {}, "", 0, "out.txt")), 3);
    EXPECT_TRUE(Enthaelt(ReadFileBytes("out.txt"), FehlerText(ECONNREFUSED))) << ReadFileBytes("out.txt");
    pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false))
        << ReadFileBytes("err.txt");
    struct stat st;
    ASSERT_EQ(lstat(ZUSTAND_SOCKET, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}

// No state outlives a recorder: one killed (kill -9, as a watchdog kills)
// leaves its pseudo-terminal free, also while another program keeps the
// terminal open as the simulator or a network serial server does, and the
// next recorder, under the service's own unprivileged user, reads it at
// once. While a recorder lives, a second one (another directory, the same
// device) is refused; a terminal another program holds under the usual
// lock stays refused to each of them.
TEST_F(Dienst, KilledRecorderLeavesItsPortFreeAndOthersStayOut)
{
    passwd *pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    const uid_t uidNobody = pw->pw_uid;
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    for (const char *psz : {"a", "b", "c"}) {
        ASSERT_EQ(mkdir(psz, 0755), 0);
        ASSERT_EQ(chown(psz, uidNobody, uidNobody), 0);
    }
    Pty pty, ptyAnderer;
    ASSERT_TRUE(pty.Open("a/COM1"));
    ASSERT_TRUE(ptyAnderer.Open("c/COM1"));
    ASSERT_EQ(symlink(pty.sSlave.c_str(), "b/COM1"), 0);
    for (const Pty *p : {&pty, &ptyAnderer})
        ASSERT_EQ(chown(p->sSlave.c_str(), uidNobody, uidNobody), 0);
    // The terminal's other holder, as the simulator keeps it; the other
    // program holds its own under the lock that serial programs take.
    int fdHalter = open(pty.sSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fdHalter, 0);
    int fdAnderer = open(ptyAnderer.sSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fdAnderer, 0);
    ASSERT_EQ(flock(fdAnderer, LOCK_EX | LOCK_NB), 0);

    pid_t pidAnderer = Merken(ProgrammStarten({ZT48D, "-C", sDir + "/c"}, {}, "c.err", uidNobody));
    for (int iRunde = 0; iRunde < 3; ++iRunde) {
        SCOPED_TRACE(iRunde);
        pid_t pid = Merken(ProgrammStarten({ZT48D, "-C", sDir + "/a"}, {}, "a.err", uidNobody));
        ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, pty.sSlave); }, 60, false))
            << ReadFileBytes("a.err");
        std::string sZeile = Zeile({{1, "Verb."},
                                    {11, "Tln 12"},
                                    {20, "05.03.96"},
                                    {30, "14:07"},
                                    {45, std::to_string(1000 + iRunde)}});
        ASSERT_TRUE(pty.Write(sZeile + "\r\n"));
        ASSERT_TRUE(WaitFor([&] { return Enthaelt(ReadFileBytes("a/ZT48Tln.log"), sZeile); }, 60, false))
            << ReadFileBytes("a.err");
        // A second recorder on the same terminal, from another directory.
        pid_t pidZweiter = Merken(ProgrammStarten({ZT48D, "-C", sDir + "/b"}, {}, "b.err", uidNobody));
        EXPECT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock("b"), "zustand=belegt"); }, 60, false))
            << ZustandsBlock("b");
        ASSERT_EQ(kill(pidZweiter, SIGTERM), 0);
        EXPECT_EQ(EndeCode(pidZweiter), 0);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        waitpid(pid, nullptr, 0);
        // Nothing of it is left on the terminal: anyone may open it again.
        pid_t pidOeffnen = fork();
        if (pidOeffnen == 0) {
            if (setresuid(uidNobody, uidNobody, uidNobody) != 0)
                _exit(2);
            _exit(open(pty.sSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
        }
        EXPECT_EQ(EndeCode(pidOeffnen), 0) << "the terminal stays exclusive after the kill";
        EXPECT_TRUE(Enthaelt(ZustandsBlock("c"), "zustand=belegt")) << ZustandsBlock("c");
    }
    EXPECT_EQ(ReadFileBytes("c/ZT48.Log"), "");
    ASSERT_EQ(kill(pidAnderer, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pidAnderer), 0);
    close(fdHalter);
    close(fdAnderer);
}

// The start's refusals, each with its exit code, before the port is touched;
// what the running service has loaded; its messages in the journal.
TEST_F(Dienst, StartRefusalsEndWithTheirCodes)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pidErster = Merken(ProgrammStarten({ZT48D}, {}, "erster.txt"));
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pidErster, pty.sSlave); }, 60, false));
    // A small service: no window, print or lookup library is even loaded.
    std::string sMaps = ReadFileBytes("/proc/" + std::to_string(pidErster) + "/maps");
    ASSERT_NE(sMaps, "");
    for (const char *psz : {"libQt", "libcups", "libZT48PRT", "libzt48kw", "libX11", "libxcb"})
        EXPECT_FALSE(Enthaelt(sMaps, psz)) << psz;
    ASSERT_EQ(mkdir("gesperrt", 0755), 0);
    ASSERT_EQ(mkdir("gesperrt/ZT48.lck", 0755), 0);
    const struct {
        const char *pszName;
        std::vector<std::string> args;
        int iEnde;
        const char *pszMeldung;
    } faelle[] = {
        {"another recorder", {ZT48D}, 10, "läuft in diesem Verzeichnis bereits"},
        {"the lock cannot be taken", {ZT48D, "-C", "gesperrt"}, 11, "ZT48.lck"},
        {"no such directory", {ZT48D, "-C", "/nirgends/zt48"}, 12, "/nirgends/zt48"},
        {"an unknown argument", {ZT48D, "--fenster"}, 2, "unbekanntes Argument '--fenster'"},
        {"another recorder, through zt48",
         {ZT48_PROGRAMM, "--dienst"},
         10,
         "läuft in diesem Verzeichnis bereits"},
        {"an unknown argument, through zt48",
         {ZT48_PROGRAMM, "--dienst", "--fenster"},
         2,
         "zt48: unbekanntes Argument '--fenster'"},
        {"-C through zt48", {ZT48_PROGRAMM, "-C", "gesperrt", "--dienst"}, 11, "ZT48.lck"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        pid_t pid = ProgrammStarten(f.args, {}, "err.txt");
        EXPECT_EQ(EndeCode(pid), f.iEnde);
        EXPECT_TRUE(Enthaelt(ReadFileBytes("err.txt"), f.pszMeldung)) << ReadFileBytes("err.txt");
    }
    // A journal on stderr: every line with its priority.
    struct stat st;
    int fd = open("journal.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    std::string sJournal = "JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "gesperrt/COM1"), 0);
    ASSERT_EQ(rmdir("gesperrt/ZT48.lck"), 0);
    // stderr into the very file the variable names (truncating keeps its inode).
    pid_t pid = ProgrammStarten({ZT48D, "-C", "gesperrt"}, {sJournal}, "journal.txt");
    Merken(pid);
    ASSERT_TRUE(
        WaitFor([] { return Enthaelt(ZustandsBlock("gesperrt"), "zustand=kein_geraet"); }, 60, false));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
    std::string sJ = ReadFileBytes("journal.txt");
    EXPECT_TRUE(Enthaelt(sJ, "<3>zt48: COM1 (/nirgends/ttyUSB0): Gerät nicht vorhanden")) << sJ;
    EXPECT_TRUE(Enthaelt(sJ, "<6>zt48: beendet\n")) << sJ;
    size_t cZeilen = 0;
    for (size_t i = 0; i < sJ.size(); i = sJ.find('\n', i) + 1, ++cZeilen)
        EXPECT_EQ(sJ[i], '<') << sJ.substr(i, sJ.find('\n', i) - i);
    EXPECT_GE(cZeilen, 2u);
}

// The desktop start opens the service's directory wherever the service is
// installed, as a viewer only, also while the service is down (it never
// records there itself); a user who may not enter it is told why and what
// to do; without the service it records in the user's data directory.
TEST_F(Dienst, DesktopStartOpensTheServicesDirectoryWhileItRecords)
{
    ASSERT_EQ(mkdir("dienst", 0755), 0);
    Pty pty;
    ASSERT_TRUE(pty.Open("dienst/COM1"));
    const std::vector<std::string> env = {"ZT48_DIENST_VERZEICHNIS=" + sDir + "/dienst",
                                          "XDG_DATA_HOME=" + sDir + "/daten"};
    const std::vector<std::string> envOhne = {"ZT48_DIENST_VERZEICHNIS=" + sDir + "/kein-dienst",
                                              "XDG_DATA_HOME=" + sDir + "/daten"};
    auto Verzeichnis = [](pid_t pid) { return Verweis(pid, "cwd"); };
    pid_t pidD = Merken(ProgrammStarten({ZT48D, "-C", "dienst"}, {}, "dienst.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock("dienst"), "zustand=empfaengt"); }, 60, false));
    const struct {
        const char *pszName;
        bool fDienst;
        const std::vector<std::string> *pEnv;
        std::string sVerzeichnis;
        bool fZeichnetAuf;
    } faelle[] = {
        {"the service records", true, &env, sDir + "/dienst", false},
        {"the service is down", false, &env, sDir + "/dienst", false},
        {"no service installed", false, &envOhne, sDir + "/daten/zt48", true},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        if (!f.fDienst && pidD > 0) {
            kill(pidD, SIGTERM);
            EXPECT_EQ(EndeCode(pidD), 0);
            pidD = 0;
        }
        pid_t pid = Merken(ProgrammStarten({"/bin/sh", ZT48_START}, *f.pEnv, "start.txt"));
        ASSERT_TRUE(WaitFor(
            [&] {
                return std::filesystem::path(Verweis(pid, "exe")).filename() == "zt48" &&
                       Verzeichnis(pid) == f.sVerzeichnis;
            },
            60, false))
            << Verzeichnis(pid) << ReadFileBytes("start.txt");
        // Its SIGTERM taken as the window's close, once it stands.
        ASSERT_TRUE(WaitFor(
            [&] {
                std::string sStatus = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
                size_t i = sStatus.find("SigCgt:\t");
                return i != std::string::npos &&
                       (std::stoull(sStatus.substr(i + 8, 16), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
            },
            60, false));
        if (!f.fZeichnetAuf) {
            // A viewer: no port, no lock, no socket of its own.
            EXPECT_FALSE(HaeltOffen(pid, pty.sSlave));
            if (!f.fDienst) {
                EXPECT_FALSE(FileExists(f.sVerzeichnis + "/" ZUSTAND_SOCKET));
                EXPECT_FALSE(HaeltOffen(pid, f.sVerzeichnis + "/ZT48.lck"));
            }
        } else {
            // Recording there: it serves its state.
            EXPECT_TRUE(WaitFor([&] { return FileExists(f.sVerzeichnis + "/" ZUSTAND_SOCKET); }, 60, false));
        }
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_EQ(EndeCode(pid), 0) << ReadFileBytes("start.txt");
    }
    // A user who may not enter: told why and what to do.
    ASSERT_EQ(chmod("dienst", 0700), 0);
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    pid_t pid = Merken(ProgrammStarten({"/bin/sh", ZT48_START}, env, sDir + "/kein.txt", 65534));
    EXPECT_TRUE(WaitFor([&] { return Enthaelt(ReadFileBytes(sDir + "/kein.txt"), "in die Gruppe zt48 auf"); },
                        60, false))
        << ReadFileBytes(sDir + "/kein.txt");
    kill(pid, SIGTERM);
    EndeCode(pid);
}

} // namespace

namespace
{
// The service's own alarm, end to end: a free-space threshold above what the
// file system has raises it at the start (the command runs with the alarm in
// its environment, --zustand warns); the file changed and SIGHUP end it.
TEST_F(Dienst, AlarmRunsTheCommandAndWarnsUntilTheSettingsChange)
{
    struct statvfs st;
    ASSERT_EQ(statvfs(".", &st), 0);
    unsigned long long ullFreiMB = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / (1024 * 1024);
    if (ullFreiMB > 990000)
        GTEST_SKIP() << "more than 990000 MB free: no threshold above it can be set";
    const std::string sGrenze = std::to_string(ullFreiMB + 10000);
    const std::string sSkript = sDir + "/alarm.sh";
    WriteFileBytes(sSkript, "#!/bin/sh\n"
                            "env | grep '^ZT48_' | sort > \"$ZT48_VERZEICHNIS/env.tmp\"\n"
                            "mv \"$ZT48_VERZEICHNIS/env.tmp\" \"$ZT48_VERZEICHNIS/env.$ZT48_PHASE\"\n");
    ASSERT_EQ(chmod(sSkript.c_str(), 0755), 0);
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nFreiMB=" + sGrenze + "\nBefehl=" + sSkript + "\n");
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    // The service manager's status line names the alarm.
    int fdNotify = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fdNotify, 0);
    sockaddr_un adr = {};
    adr.sun_family = AF_UNIX;
    const std::string sNotify = sDir + "/notify";
    std::strcpy(adr.sun_path, sNotify.c_str());
    ASSERT_EQ(bind(fdNotify, reinterpret_cast<sockaddr *>(&adr), sizeof adr), 0);
    pid_t pid =
        Merken(ProgrammStarten({ZT48D, "-C", sDir}, {"NOTIFY_SOCKET=" + sNotify}, sDir + "/dienst.err"));
    std::string sStatus;
    EXPECT_TRUE(WaitFor(
        [&] {
            char ach[4096];
            ssize_t n;
            while ((n = recv(fdNotify, ach, sizeof ach, 0)) > 0)
                sStatus += std::string(ach, static_cast<size_t>(n)) + "\n";
            return Enthaelt(sStatus, "STATUS=ALARM PLATZ: nur noch ");
        },
        60, false))
        << sStatus;
    close(fdNotify);

    ASSERT_TRUE(WaitFor([] { return Enthaelt(ZustandsBlock(), "\nalarm=PLATZ "); }, 60, false))
        << ZustandsBlock();
    ASSERT_TRUE(WaitFor([] { return FileExists("env.BEGINN"); }, 60, false));
    std::string sEnv = ReadFileBytes("env.BEGINN");
    EXPECT_TRUE(Enthaelt(sEnv, "ZT48_ALARM=PLATZ\nZT48_PHASE=BEGINN\nZT48_SEIT=")) << sEnv;
    EXPECT_TRUE(Enthaelt(sEnv, " MB frei (Grenze " + sGrenze + " MB)\nZT48_VERZEICHNIS=" + sDir + "\n"))
        << sEnv;
    pid_t pidZ = ProgrammStarten({ZT48_PROGRAMM, "--zustand", "-C", sDir}, {}, "", 0, sDir + "/zustand.out");
    EXPECT_EQ(EndeCode(pidZ), 1) << ReadFileBytes("zustand.out");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("zustand.out"), "\nAlarm seit ")) << ReadFileBytes("zustand.out");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("dienst.err"), "zt48: Alarm PLATZ seit "))
        << ReadFileBytes("dienst.err");

    // Replaced whole, as an editor saves it: the recorder notices the change
    // at once and must never read the file half written.
    WriteFileBytes("ZT48.ini.neu", "[Ueberwachung]\nFreiMB=0\nBefehl=" + sSkript + "\n");
    ASSERT_EQ(rename("ZT48.ini.neu", "ZT48.ini"), 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_TRUE(WaitFor([] { return FileExists("env.ENDE"); }, 60, false));
    EXPECT_TRUE(Enthaelt(ReadFileBytes("env.ENDE"), "ZT48_PHASE=ENDE\n")) << ReadFileBytes("env.ENDE");
    EXPECT_FALSE(Enthaelt(ZustandsBlock(), "\nalarm=")) << ZustandsBlock();
    pidZ = ProgrammStarten({ZT48_PROGRAMM, "--zustand", "-C", sDir}, {}, "", 0, sDir + "/zustand.out");
    EXPECT_EQ(EndeCode(pidZ), 0) << ReadFileBytes("zustand.out");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("dienst.err"), "zt48: Alarm PLATZ beendet (seit "))
        << ReadFileBytes("dienst.err");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}
// A child process under another user id and group list: runs fn and exits
// with what it returns (99 when the change of user fails).
int AlsBenutzer(uid_t uid, gid_t gid, const std::vector<gid_t> &gruppen, const std::function<int()> &fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(gruppen.size(), gruppen.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(99);
        _exit(fn());
    }
    int iStatus = ProzessAbwarten(pid, 120);
    return iStatus != -1 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// A member of the service's group, as the README tells the administrator
// to make the office's users: reads the logs and asks the state, but can
// neither write, delete, rename, link nor take the lock.
TEST_F(Dienst, AMemberOfTheGroupReadsButNeverWritesTheRecord)
{
    constexpr uid_t DIENST = 65533, MITGLIED = 65532;
    constexpr gid_t GRUPPE = 65531;
    const std::string sD = sDir + "/dienst";
    ASSERT_EQ(mkdir(sD.c_str(), 0700), 0);
    ASSERT_EQ(chown(sD.c_str(), DIENST, GRUPPE), 0);
    ASSERT_EQ(chmod(sD.c_str(), 02750), 0);
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    auto pty = std::make_unique<Pty>((sD + "/COM1").c_str());
    ASSERT_TRUE(pty->Ok());
    ASSERT_EQ(chmod(pty->sSlave.c_str(), 0666), 0);
    int fdErr = open((sDir + "/dienst.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = Merken(fork());
    if (pid == 0) {
        dup2(fdErr, 2);
        gid_t g = GRUPPE;
        if (setgroups(1, &g) != 0 || setresgid(GRUPPE, GRUPPE, GRUPPE) != 0 ||
            setresuid(DIENST, DIENST, DIENST) != 0)
            _exit(99);
        execl(ZT48D, ZT48D, "-C", sD.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fdErr);
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(sD), "zustand=empfaengt"); }, 60, false))
        << ReadFileBytes(sDir + "/dienst.err");
    ASSERT_TRUE(pty->Write(Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}}) + "\r\n"));
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(sD + "/Tln12.log").size() > 0; }, 60, false))
        << ReadFileBytes(sDir + "/dienst.err");
    struct stat st;
    for (const char *psz : {"ZT48.Log", "Tln12.log"}) {
        ASSERT_EQ(stat((sD + "/" + psz).c_str(), &st), 0) << psz;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << psz;
    }
    ASSERT_EQ(stat((sD + "/ZT48.lck").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((sD + "/" ZUSTAND_SOCKET).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    const struct {
        const char *pszWas;
        std::function<bool()> fnVersuch; // true: it worked
    } versuche[] = {
        {"append to a log", [&] { return open((sD + "/Tln12.log").c_str(), O_WRONLY | O_APPEND) >= 0; }},
        {"replace a data file",
         [&] {
             int fd = open((sD + "/neu").c_str(), O_WRONLY | O_CREAT, 0644);
             return fd >= 0 || rename((sD + "/ZT48.Log").c_str(), (sD + "/ZT48Geb.Dat").c_str()) == 0;
         }},
        {"delete a log", [&] { return unlink((sD + "/ZT48.Log").c_str()) == 0; }},
        {"plant a link", [&] { return symlink("/etc/passwd", (sD + "/Tln13.log").c_str()) == 0; }},
        {"take the lock",
         [&] {
             int fd = open((sD + "/ZT48.lck").c_str(), O_RDONLY);
             return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
         }},
    };
    for (const auto &v : versuche) {
        SCOPED_TRACE(v.pszWas);
        EXPECT_EQ(AlsBenutzer(MITGLIED, MITGLIED, {GRUPPE}, [&] { return v.fnVersuch() ? 1 : 0; }), 0);
    }
    // What a member may: read the logs, ask the state.
    EXPECT_EQ(AlsBenutzer(MITGLIED, MITGLIED, {GRUPPE},
                          [&] {
                              return ReadFileBytes(sD + "/Tln12.log").find("Tln 12") != std::string::npos ? 0
                                                                                                          : 1;
                          }),
              0);
    EXPECT_EQ(AlsBenutzer(MITGLIED, MITGLIED, {GRUPPE},
                          [&] {
                              if (chdir(sD.c_str()) != 0)
                                  return 2;
                              std::string sRest, sBlock;
                              tZustandGelesen t;
                              return ZustandNeuLesenLassen(&t, 10000) == 0 ? 0 : 1;
                          }),
              0);
    // Outside the group: the state is unknown, and who may ask is said.
    pid_t pidZ =
        ProgrammStarten({ZT48_PROGRAMM, "--zustand", "-C", sD}, {}, "", MITGLIED, sDir + "/zustand.out");
    EXPECT_EQ(EndeCode(pidZ), 3);
    EXPECT_TRUE(Enthaelt(ReadFileBytes(sDir + "/zustand.out"), "Gruppe zt48"))
        << ReadFileBytes(sDir + "/zustand.out");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0) << ReadFileBytes(sDir + "/dienst.err");
}

// The recorder logs every line while 2,000 clients connect under a limit of
// 1,024 descriptors, and while "ZT48.ini" is a FIFO or a link to /dev/zero
// and a reload is asked.
TEST_F(Dienst, ClientsAndSettingsNeverStopTheReader)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    struct rlimit rlVorher;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rlVorher), 0);
    struct rlimit rl = rlVorher;
    rl.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rlVorher), 0);
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false))
        << ReadFileBytes("err.txt");

    // 2,000 clients of another user (in the socket's group), held open.
    int afdBereit[2], afdEnde[2];
    ASSERT_EQ(pipe(afdBereit), 0);
    ASSERT_EQ(pipe(afdEnde), 0);
    pid_t pidFlut = Merken(fork());
    if (pidFlut == 0) {
        close(afdBereit[0]);
        close(afdEnde[1]);
        struct rlimit r = {4096, 4096};
        gid_t g = 0;
        if (setrlimit(RLIMIT_NOFILE, &r) != 0 || setgroups(1, &g) != 0 || setresgid(0, 0, 0) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        int iDa = 0;
        for (int i = 0; i < 2000; ++i)
            iDa += PlSockVerbinden(ZUSTAND_SOCKET) >= 0;
        char c = iDa > 0 ? 'x' : 'n';
        if (write(afdBereit[1], &c, 1) != 1)
            _exit(97);
        while (read(afdEnde[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(afdBereit[1]);
    close(afdEnde[0]);
    char c = 0;
    ASSERT_EQ(read(afdBereit[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    close(afdBereit[0]);

    std::vector<std::string> zeilen;
    std::string sLog;
    auto schreiben = [&](int iVon, int iBis) {
        for (int i = iVon; i < iBis; ++i) {
            std::string z =
                Zeile({{1, "Verb."}, {11, "Tln " + std::to_string(10 + i)}, {20, "05.03.96"}, {30, "14:07"}});
            sLog += z + "\r\n";
            ASSERT_TRUE(pty.Write(z + "\r\n"));
        }
    };
    schreiben(0, 5);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log") == sLog; }, 60, false))
        << ReadFileBytes("err.txt");
    // A FIFO as the settings, and a reload.
    ASSERT_EQ(mkfifo("ZT48.ini", 0644), 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    schreiben(5, 10);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log") == sLog; }, 60, false))
        << ReadFileBytes("err.txt");
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "neu_gelesen=1\n"); }, 60, false));
    // A link to /dev/zero, and a reload.
    ASSERT_EQ(unlink("ZT48.ini"), 0);
    ASSERT_EQ(symlink("/dev/zero", "ZT48.ini"), 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    schreiben(10, 15);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log") == sLog; }, 60, false))
        << ReadFileBytes("err.txt");
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "neu_gelesen=2\n"); }, 60, false));
    std::string sErr = ReadFileBytes("err.txt");
    EXPECT_TRUE(Enthaelt(sErr, "ZT48.ini: wird nicht gelesen: keine gewoehnliche Datei, sondern eine FIFO"))
        << sErr;
    EXPECT_TRUE(Enthaelt(
        sErr, "ZT48.ini: wird nicht gelesen: keine gewoehnliche Datei, sondern ein symbolischer Verweis"))
        << sErr;
    close(afdEnde[1]);
    EXPECT_EQ(EndeCode(pidFlut), 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid, 30), 0) << "a SIGTERM is taken";
}

// "zt48 --zustand" trusts only the directory's owner or root at the socket
// and gives up on a server that never answers or never ends its block:
// exit 3 within 5 s.
TEST_F(Dienst, ZustandGivesUpOnFakeAndSilentServers)
{
    ASSERT_EQ(chmod(sDir.c_str(), 0777), 0);
    const struct {
        const char *pszWas;
        uid_t uid;             // the fake server's user
        const char *pszSenden; // what it sends on accepting; nullptr: it never accepts
        const char *pszGrund;
    } faelle[] = {
        {"another user's server", 65534, "port=COM1\nzustand=empfaengt\n\n", "ist nicht die Aufzeichnung"},
        {"silent", 0, nullptr, "ZT48.sock: "},
        {"accepts but says nothing", 0, "", "keine Antwort in 5 s"},
        {"never ends its block", 0, "x", "mehr als 64 KiB"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszWas);
        unlink(ZUSTAND_SOCKET);
        int afd[2];
        ASSERT_EQ(pipe(afd), 0);
        pid_t pidS = Merken(fork());
        if (pidS == 0) {
            close(afd[0]);
            if (f.uid != 0 && (setresgid(f.uid, f.uid, f.uid) != 0 || setresuid(f.uid, f.uid, f.uid) != 0))
                _exit(99);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un adr = {};
            adr.sun_family = AF_UNIX;
            std::strcpy(adr.sun_path, ZUSTAND_SOCKET);
            if (bind(fd, reinterpret_cast<sockaddr *>(&adr), sizeof adr) != 0 || listen(fd, 0) != 0)
                _exit(98);
            char c = 'x';
            if (write(afd[1], &c, 1) != 1)
                _exit(97);
            if (f.pszSenden == nullptr) {
                // Its queue full: a client's connect would wait.
                for (int i = 0; i < 4; ++i) {
                    int fdK = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    connect(fdK, reinterpret_cast<sockaddr *>(&adr), sizeof adr);
                }
                pause();
            }
            int fdK = accept(fd, nullptr, nullptr);
            std::string s = f.pszSenden;
            if (s == "x")
                for (;;)
                    if (send(fdK, std::string(4096, 'x').data(), 4096, MSG_NOSIGNAL) < 0)
                        _exit(0);
            if (!s.empty() && send(fdK, s.data(), s.size(), MSG_NOSIGNAL) < 0)
                _exit(96);
            pause();
            _exit(0);
        }
        close(afd[1]);
        char c;
        ASSERT_EQ(read(afd[0], &c, 1), 1);
        close(afd[0]);
        auto tAnf = std::chrono::steady_clock::now();
        pid_t pidZ = ProgrammStarten({ZT48_PROGRAMM, "--zustand"}, {}, "", 0, "zustand.out");
        EXPECT_EQ(EndeCode(pidZ), 3) << ReadFileBytes("zustand.out");
        EXPECT_LT(std::chrono::steady_clock::now() - tAnf, std::chrono::seconds(20));
        EXPECT_TRUE(Enthaelt(ReadFileBytes("zustand.out"), f.pszGrund)) << ReadFileBytes("zustand.out");
        EXPECT_TRUE(Enthaelt(ReadFileBytes("zustand.out"), "Zustand unbekannt"))
            << ReadFileBytes("zustand.out");
        kill(pidS, SIGKILL);
        waitpid(pidS, nullptr, 0);
    }
}
// Many clients asking to read the settings again are merged: at most one
// reading a second. A line end in a device's name never forges a line of
// the journal.
TEST_F(Dienst, RereadRequestsMergedAndControlCharactersEscaped)
{
    ASSERT_EQ(symlink("/dev/zt48-fehlt\nzt48d: gefaelscht", "COM1"), 0);
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "zustand=kein_geraet"); }, 60, false))
        << ReadFileBytes("err.txt");
    auto tAnf = std::chrono::steady_clock::now();
    std::vector<int> fds;
    // Seven of root's eight: the eighth asks for the count.
    for (int i = 0; i < 7; ++i)
        fds.push_back(PlSockVerbinden(ZUSTAND_SOCKET));
    for (int n = 0; n < 200; ++n)
        for (int fd : fds)
            ASSERT_TRUE(PlSockZeileSenden(fd, "NEU-LESEN"));
    auto neuGelesen = [] {
        std::string s = ZustandsBlock();
        size_t i = s.find("neu_gelesen=");
        return i == std::string::npos ? 0ul : std::strtoul(s.c_str() + i + 12, nullptr, 10);
    };
    ASSERT_TRUE(WaitFor([&] { return neuGelesen() >= 1; }, 60, false));
    double dSek = std::chrono::duration<double>(std::chrono::steady_clock::now() - tAnf).count();
    EXPECT_LE(neuGelesen(), static_cast<unsigned long>(dSek) + 2) << "1,400 requests in " << dSek << " s";
    for (int fd : fds)
        PlSockTrennen(fd);
    std::string sErr = ReadFileBytes("err.txt");
    EXPECT_TRUE(Enthaelt(sErr, "zt48-fehlt\\nzt48d: gefaelscht")) << sErr;
    EXPECT_FALSE(Enthaelt(sErr, "\nzt48d: gefaelscht")) << sErr;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}
// A viewer's change of the watch goes over the socket: root (and the group
// zt48-admin) may, a mere member of the group is refused with the reason;
// the recorder checks the values, writes the file keeping the rest of it
// and takes it at once.
TEST_F(Dienst, SettingsThroughTheRecorderOnlyForAdmins)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    WriteFileBytes("ZT48.ini", "; Kommentar\n[Datenschutz]\nKuerzen=3\n[Ueberwachung]\nFreiMB=0\n");
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(), "zustand=empfaengt"); }, 60, false))
        << ReadFileBytes("err.txt");
    ASSERT_EQ(chmod(ZUSTAND_SOCKET, 0666), 0); // the member connects; the recorder judges
    std::string sGrund;
    auto senden = [](const std::string &sZeile, std::string *ps) { return EinstellenSenden(sZeile, ps); };
    // A member of the group only: refused, nothing written.
    std::string sVorher = ReadFileBytes("ZT48.ini");
    EXPECT_EQ(
        AlsBenutzer(
            65534, 65534, {},
            [&] {
                std::string g;
                ULONG ul = senden(EinstellenUeberwachungZeile("9", "Mo-Fr 08:00-18:00", "0", "0", ""), &g);
                return ul == EINSTELLEN_VERBOTEN && g == "nur für Mitglieder der Gruppe zt48-admin" ? 0 : 1;
            }),
        0);
    EXPECT_EQ(ReadFileBytes("ZT48.ini"), sVorher);
    // A bad value: refused with its reason.
    EXPECT_EQ(senden(EinstellenUeberwachungZeile("9", "Mo-Fr 08:00-18:00", "0", "0", "/tmp"), &sGrund),
              EINSTELLEN_ABGELEHNT);
    EXPECT_TRUE(Enthaelt(sGrund, "Befehl=/tmp ist ungültig")) << sGrund;
    // Root: taken, the rest of the file kept.
    EXPECT_EQ(senden(EinstellenUeberwachungZeile("9", "Mo-Fr 08:00-18:00", "0", "0", ""), &sGrund),
              EINSTELLEN_OK)
        << sGrund;
    EXPECT_EQ(ReadFileBytes("ZT48.ini"),
              "; Kommentar\n[Datenschutz]\nKuerzen=3\n[Ueberwachung]\nFreiMB=0\n"
              "OhneZeileMinuten=9\nGeschaeftszeit=Mo-Fr 08:00-18:00\nPortMinuten=0\n"
              "Befehl=\n");
    // A member of zt48-admin, where the group database has one.
    if (const struct group *pg = getgrnam("zt48-admin"); pg != nullptr && pg->gr_mem[0] != nullptr) {
        const struct passwd *pw = getpwnam(pg->gr_mem[0]);
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(
            AlsBenutzer(pw->pw_uid, pw->pw_gid, {pg->gr_gid},
                        [&] {
                            std::string g;
                            return senden(EinstellenUeberwachungZeile("8", "Mo-Fr 08:00-18:00", "0", "0", ""),
                                          &g) == EINSTELLEN_OK
                                       ? 0
                                       : 1;
                        }),
            0);
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}
// Files planted under the names the recorder opens (a link to another
// user's file, a link to a device, a FIFO, a directory): none is written,
// read, truncated or waited on; each is named with what it is, and every
// line still reaches the logs the recorder may write.
TEST_F(Dienst, PlantedFilesAreNeitherWrittenReadNorWaitedOn)
{
    const char *const apszNamen[] = {"ZT48.Log",    "Tln12.log",   "ZT48Vgb.Dat",
                                     "ZT48Geb.Dat", "ZT48Cfg.Dat", "ZT48.ini"};
    const struct {
        const char *pszArt;
        std::function<void(const std::string &)> fnPflanzen;
        const char *pszGenannt;
    } arten[] = {
        {"a link to another user's file",
         [this](const std::string &p) { ASSERT_EQ(symlink((sDir + "/geheim").c_str(), p.c_str()), 0); },
         "symbolischer Verweis"},
        {"a link to a device", [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "symbolischer Verweis"},
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }, "eine FIFO"},
        {"a directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "Verzeichnis"},
    };
    WriteFileBytes("geheim", "privater Schluessel\n");
    ASSERT_EQ(chown("geheim", 65534, 65534), 0);
    ASSERT_EQ(chmod("geheim", 0600), 0);
    int i = 0;
    for (const char *pszName : apszNamen)
        for (const auto &a : arten) {
            SCOPED_TRACE(std::string(pszName) + ": " + a.pszArt);
            std::string sD = sDir + "/d" + std::to_string(i++);
            ASSERT_EQ(mkdir(sD.c_str(), 0700), 0);
            a.fnPflanzen(sD + "/" + pszName);
            Pty pty((sD + "/COM1").c_str());
            ASSERT_TRUE(pty.Ok());
            pid_t pid = Merken(ProgrammStarten({ZT48D, "-C", sD}, {}, sD + ".err"));
            ASSERT_TRUE(WaitFor([&] { return Enthaelt(ZustandsBlock(sD), "zustand=empfaengt"); }, 60, false))
                << ReadFileBytes(sD + ".err");
            std::string z = Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}});
            ASSERT_TRUE(pty.Write(z + "\r\n"));
            // The line reaches a log that is not planted.
            const std::string sLog = std::string(pszName) == "Tln12.log" ? "ZT48.Log" : "Tln12.log";
            EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(sD + "/" + sLog) == z + "\r\n"; }, 60, false))
                << ReadFileBytes(sD + ".err");
            ASSERT_EQ(kill(pid, SIGTERM), 0);
            EXPECT_EQ(EndeCode(pid, 30), 0) << "never waiting";
            EXPECT_EQ(ReadFileBytes("geheim"), "privater Schluessel\n");
            struct stat st;
            ASSERT_EQ(lstat((sD + "/" + pszName).c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode)) << "the planted file stays what it was";
            std::string sErr = ReadFileBytes(sD + ".err");
            EXPECT_TRUE(Enthaelt(sErr, a.pszGenannt) || std::string(pszName) == "ZT48Cfg.Dat") << sErr;
            EXPECT_FALSE(Enthaelt(sErr, "privater")) << sErr;
        }
}
} // namespace
