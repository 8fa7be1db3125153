// The recorder without a window, the real zt48d on pseudo-terminals: its
// files equal the window program's for the same lines, systemd hears of it
// through a datagram socket of the test, SIGTERM while lines stream ends it
// with whole logs, SIGHUP takes a changed port, its state socket and
// "zt48 --zustand" tell every state with its exit code, and the start's
// refusals end with their codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "zt48file.h"
#include "zustand.h"

extern char **environ;

namespace
{

// Starts a program in the working directory with extra environment entries,
// its stdout and stderr into files when named, as another user when uid is
// given; its pid, or -1.
pid_t Starten(const std::vector<std::string> &aArgs, const std::vector<std::string> &aEnv = {},
              const std::string &sStderr = "", uid_t uid = 0, const std::string &sStdout = "")
{
    std::vector<std::string> env;
    for (char **pp = environ; *pp != nullptr; ++pp)
        env.push_back(*pp);
    for (const std::string &s : aEnv) {
        std::string sName = s.substr(0, s.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string &e) { return e.rfind(sName, 0) == 0; }),
                  env.end());
        env.push_back(s);
    }
    std::vector<char *> argv, envp;
    for (const std::string &s : aArgs)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    for (const std::string &s : env)
        envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);
    int fdErr = sStderr.empty() ? -1 : open(sStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int fdOut = sStdout.empty() ? -1 : open(sStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    pid_t pid = fork();
    if (pid == 0) {
        if (fdErr >= 0)
            dup2(fdErr, 2);
        if (fdOut >= 0)
            dup2(fdOut, 1);
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (fdErr >= 0)
        close(fdErr);
    if (fdOut >= 0)
        close(fdOut);
    return pid;
}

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

// One block from the state socket of a directory; "" when none answers.
std::string Block(const std::string &sDir = ".")
{
    int fd = PlSockVerbinden((sDir + "/" ZUSTAND_SOCKET).c_str());
    if (fd < 0)
        return "";
    std::string sRest, sBlock;
    int iRc = PlSockBlockLesen(fd, &sRest, &sBlock, 10000);
    PlSockTrennen(fd);
    return iRc == 0 ? sBlock : "";
}

bool Enthaelt(const std::string &s, const std::string &sTeil)
{
    return s.find(sTeil) != std::string::npos;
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
        pid_t pidD = Merken(Starten({ZT48D, "-C", "dienst"}, {}, "dienst.txt"));
        pid_t pidF = Merken(Starten({ZT48_PROGRAMM, "-C", "fenster"}, {}, "fenster.txt"));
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
    pid_t pid = Merken(
        Starten({ZT48D}, {"NOTIFY_SOCKET=" + sNotify, "WATCHDOG_USEC=" + std::to_string(lWachhundMs * 1000)},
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
    pid_t pid = Merken(Starten({ZT48_PROGRAMM, "--dienst"}, {"DISPLAY="}, "err.txt"));
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(Block(), "zustand=empfaengt"); }, 60, false))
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
    EXPECT_EQ(sRest, sStrom.substr(cbGenommen) + sEnde);
    // Whole lines: up to the last carriage return taken, with its line feed.
    size_t iCr = sStrom.rfind('\r', cbGenommen - 1);
    ASSERT_NE(iCr, std::string::npos);
    EXPECT_TRUE(ReadFileBytes("ZT48.Log") == sStrom.substr(0, iCr + 2))
        << ReadFileBytes("ZT48.Log").size() << " bytes logged, " << iCr + 2 << " expected";
    EXPECT_FALSE(FileExists(ZUSTAND_SOCKET));
    EXPECT_TRUE(Enthaelt(ReadFileBytes("err.txt"), "zt48d: beendet"));
}

// SIGHUP after the port was changed in the settings: the new port is opened
// and read, the old one let go, and the state says so.
TEST_F(Dienst, SighupOpensTheChangedPort)
{
    Pty pty1, pty2;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_TRUE(pty2.Open("COM2"));
    pid_t pid = Merken(Starten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, pty1.sSlave); }, 60, false)) << ReadFileBytes("err.txt");

    DatenVorbelegen();
    tSetupDaten.ComPortNr = 2;
    std::strcpy(tSetupDaten.ComPort, "COM2");
    ASSERT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_TRUE(
        WaitFor([&] { return HaeltOffen(pid, pty2.sSlave) && !HaeltOffen(pid, pty1.sSlave); }, 60, false));
    std::string sBlock = Block();
    EXPECT_TRUE(Enthaelt(sBlock, "port=COM2\ngeraet=" + pty2.sSlave + "\nzustand=empfaengt\n")) << sBlock;
    EXPECT_TRUE(Enthaelt(sBlock, "neu_gelesen=1\n")) << sBlock;

    std::string sZeile = Zeile({{1, "Verb."}, {11, "Tln 13"}, {20, "05.03.96"}, {30, "14:07"}});
    ASSERT_TRUE(pty2.Write(sZeile + "\r\n"));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes("Tln13.log") == sZeile + "\r\n"; }, 60, false));
    // Another SIGHUP with the same port changes nothing but the count.
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(Block(), "neu_gelesen=2\n"); }, 60, false));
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
         0, "empfaengt\n", "Schreiben gestört: ", 2, "nicht_geschrieben=1\n"},
    };
    for (const tFall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        std::string sD = sDir + "/" + f.pszName;
        ASSERT_EQ(mkdir(sD.c_str(), 0777), 0);
        ASSERT_EQ(chmod(sD.c_str(), 0777), 0);
        auto halten = f.fnVorbereiten(sD);
        pid_t pid = Merken(Starten({ZT48D, "-C", sD}, {}, sD + ".err", f.uid));
        ASSERT_TRUE(WaitFor(
            [&] {
                std::string s = Block(sD);
                return Enthaelt(s, std::string("zustand=") + f.pszZustand) && Enthaelt(s, f.pszBlock);
            },
            60, false))
            << Block(sD) << ReadFileBytes(sD + ".err");
        pid_t pidZ = Starten({ZT48_PROGRAMM, "--zustand", "-C", sD}, {}, "", 0, sD + ".out");
        EXPECT_EQ(EndeCode(pidZ), f.iEnde) << ReadFileBytes(sD + ".out");
        std::string sOut = ReadFileBytes(sD + ".out");
        EXPECT_TRUE(Enthaelt(sOut, f.pszText)) << sOut;
        EXPECT_TRUE(Enthaelt(sOut, "Aufzeichnung: im Dienst (Prozess " + std::to_string(pid) + ")\n"))
            << sOut;
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_EQ(EndeCode(pid), 0);
        // The socket goes with its recorder: no recorder, exit 3.
        pidZ = Starten({ZT48_PROGRAMM, "--zustand", "-C", sD}, {}, "", 0, sD + ".out");
        EXPECT_EQ(EndeCode(pidZ), 3);
        EXPECT_TRUE(Enthaelt(ReadFileBytes(sD + ".out"), "Keine Aufzeichnung erreichbar"))
            << ReadFileBytes(sD + ".out");
    }

    // A socket left by a recorder that died: nobody answers (3); the next
    // recorder takes its place.
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pid = Merken(Starten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(Block(), "zustand=empfaengt"); }, 60, false));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(FileExists(ZUSTAND_SOCKET));
    EXPECT_EQ(EndeCode(Starten({ZT48_PROGRAMM, "--zustand"}, {}, "", 0, "out.txt")), 3);
    EXPECT_TRUE(Enthaelt(ReadFileBytes("out.txt"), "niemand nimmt die Verbindung an"))
        << ReadFileBytes("out.txt");
    pid = Merken(Starten({ZT48D}, {}, "err.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(Block(), "zustand=empfaengt"); }, 60, false))
        << ReadFileBytes("err.txt");
    struct stat st;
    ASSERT_EQ(lstat(ZUSTAND_SOCKET, &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}

// The start's refusals, each with its exit code, before the port is touched;
// what the running service has loaded; its messages in the journal.
TEST_F(Dienst, StartRefusalsEndWithTheirCodes)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pidErster = Merken(Starten({ZT48D}, {}, "erster.txt"));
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
        {"another recorder", {ZT48D}, 5, "läuft in diesem Verzeichnis bereits"},
        {"the lock cannot be taken", {ZT48D, "-C", "gesperrt"}, 6, "ZT48.lck"},
        {"no such directory", {ZT48D, "-C", "/nirgends/zt48"}, 7, "/nirgends/zt48"},
        {"an unknown argument", {ZT48D, "--fenster"}, 2, "unbekanntes Argument '--fenster'"},
        {"another recorder, through zt48",
         {ZT48_PROGRAMM, "--dienst"},
         5,
         "läuft in diesem Verzeichnis bereits"},
        {"an unknown argument, through zt48",
         {ZT48_PROGRAMM, "--dienst", "--fenster"},
         2,
         "zt48d: unbekanntes Argument '--fenster'"},
        {"-C through zt48", {ZT48_PROGRAMM, "-C", "gesperrt", "--dienst"}, 6, "ZT48.lck"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        pid_t pid = Starten(f.args, {}, "err.txt");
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
    pid_t pid = Starten({ZT48D, "-C", "gesperrt"}, {sJournal}, "journal.txt");
    Merken(pid);
    ASSERT_TRUE(WaitFor([] { return Enthaelt(Block("gesperrt"), "zustand=kein_geraet"); }, 60, false));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
    std::string sJ = ReadFileBytes("journal.txt");
    EXPECT_TRUE(Enthaelt(sJ, "<3>zt48: COM1 (/nirgends/ttyUSB0): Gerät nicht vorhanden")) << sJ;
    EXPECT_TRUE(Enthaelt(sJ, "<6>zt48d: beendet\n")) << sJ;
    size_t cZeilen = 0;
    for (size_t i = 0; i < sJ.size(); i = sJ.find('\n', i) + 1, ++cZeilen)
        EXPECT_EQ(sJ[i], '<') << sJ.substr(i, sJ.find('\n', i) - i);
    EXPECT_GE(cZeilen, 2u);
}

// The desktop start opens the service's directory while a recorder answers
// there (the window then only shows), else the user's data directory.
TEST_F(Dienst, DesktopStartOpensTheServicesDirectoryWhileItRecords)
{
    ASSERT_EQ(mkdir("dienst", 0755), 0);
    Pty pty;
    ASSERT_TRUE(pty.Open("dienst/COM1"));
    const std::vector<std::string> env = {"ZT48_DIENST_VERZEICHNIS=" + sDir + "/dienst",
                                          "XDG_DATA_HOME=" + sDir + "/daten"};
    auto Verzeichnis = [](pid_t pid) { return Verweis(pid, "cwd"); };
    pid_t pidD = Merken(Starten({ZT48D, "-C", "dienst"}, {}, "dienst.txt"));
    ASSERT_TRUE(WaitFor([] { return Enthaelt(Block("dienst"), "zustand=empfaengt"); }, 60, false));
    const struct {
        const char *pszName;
        bool fDienst;
        std::string sVerzeichnis;
        const char *pszMeldung;
    } faelle[] = {
        {"the service records", true, sDir + "/dienst", "dieses Fenster zeigt sie an"},
        {"no service", false, sDir + "/daten/zt48", nullptr},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        if (!f.fDienst && pidD > 0) {
            kill(pidD, SIGTERM);
            EXPECT_EQ(EndeCode(pidD), 0);
            pidD = 0;
        }
        pid_t pid = Merken(Starten({"/bin/sh", ZT48_START}, env, "start.txt"));
        ASSERT_TRUE(WaitFor(
            [&] {
                return std::filesystem::path(Verweis(pid, "exe")).filename() == "zt48" &&
                       Verzeichnis(pid) == f.sVerzeichnis;
            },
            60, false))
            << Verzeichnis(pid) << ReadFileBytes("start.txt");
        if (f.pszMeldung != nullptr) {
            EXPECT_TRUE(
                WaitFor([&] { return Enthaelt(ReadFileBytes("start.txt"), f.pszMeldung); }, 60, false))
                << ReadFileBytes("start.txt");
            EXPECT_FALSE(HaeltOffen(pid, pty.sSlave));
        } else {
            // Recording there: it serves its state.
            EXPECT_TRUE(WaitFor([&] { return FileExists(f.sVerzeichnis + "/" ZUSTAND_SOCKET); }, 60, false));
        }
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_EQ(EndeCode(pid), 0) << ReadFileBytes("start.txt");
    }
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
    pid_t pid = Merken(Starten({ZT48D, "-C", sDir}, {}, sDir + "/dienst.err"));

    ASSERT_TRUE(WaitFor([] { return Enthaelt(Block(), "\nalarm=PLATZ "); }, 60, false)) << Block();
    ASSERT_TRUE(WaitFor([] { return FileExists("env.BEGINN"); }, 60, false));
    std::string sEnv = ReadFileBytes("env.BEGINN");
    EXPECT_TRUE(Enthaelt(sEnv, "ZT48_ALARM=PLATZ\nZT48_PHASE=BEGINN\nZT48_SEIT=")) << sEnv;
    EXPECT_TRUE(Enthaelt(sEnv, " MB frei (Grenze " + sGrenze + " MB)\nZT48_VERZEICHNIS=" + sDir + "\n"))
        << sEnv;
    pid_t pidZ = Starten({ZT48_PROGRAMM, "--zustand", "-C", sDir}, {}, "", 0, sDir + "/zustand.out");
    EXPECT_EQ(EndeCode(pidZ), 1) << ReadFileBytes("zustand.out");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("zustand.out"), "\nAlarm seit ")) << ReadFileBytes("zustand.out");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("dienst.err"), "zt48: Alarm PLATZ seit "))
        << ReadFileBytes("dienst.err");

    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nFreiMB=0\nBefehl=" + sSkript + "\n");
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_TRUE(WaitFor([] { return FileExists("env.ENDE"); }, 60, false));
    EXPECT_TRUE(Enthaelt(ReadFileBytes("env.ENDE"), "ZT48_PHASE=ENDE\n")) << ReadFileBytes("env.ENDE");
    EXPECT_FALSE(Enthaelt(Block(), "\nalarm=")) << Block();
    pidZ = Starten({ZT48_PROGRAMM, "--zustand", "-C", sDir}, {}, "", 0, sDir + "/zustand.out");
    EXPECT_EQ(EndeCode(pidZ), 0) << ReadFileBytes("zustand.out");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("dienst.err"), "zt48: Alarm PLATZ beendet (seit "))
        << ReadFileBytes("dienst.err");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(EndeCode(pid), 0);
}
} // namespace
