// The real program end to end, on Qt's offscreen platform in a private
// working directory with a pseudo-terminal as COM1: lines written into the
// terminal land in the logs and data files, and SIGTERM ends the program
// cleanly with everything saved. Also fed by the simulator zt48sim; a second
// copy in the same directory; the port lost and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util.h"
#include "clock.h"
#include "guiwarten.h"
#include "prozess.h"
#include "tempdir.h"
#include "zt48com.h"
#include "zt48daten.h"
#include "zt48file.h"
#include "spaltenzeile.h"

extern char **environ;

namespace
{

// Starts a program with arguments in the working directory, its stderr into
// the file sStderr when one is named; its pid, or -1.
pid_t Starten(const std::vector<std::string> &aArgs, const std::string &sStderr = "")
{
    std::vector<char *> argv;
    for (const std::string &s : aArgs)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!sStderr.empty())
        posix_spawn_file_actions_addopen(&fa, 2, sStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int iRc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return iRc == 0 ? pid : -1;
}

// CPU time the process has used, in milliseconds (clock ticks of /proc).
double CpuMs(pid_t pid)
{
    std::string s = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t i = s.rfind(')');
    if (i == std::string::npos)
        return -1;
    std::vector<std::string> felder;
    size_t j = i + 2;
    while (j < s.size()) {
        size_t k = s.find(' ', j);
        felder.push_back(s.substr(j, k - j));
        if (k == std::string::npos)
            break;
        j = k + 1;
    }
    // Fields 14 and 15 of the whole line: user and system time.
    if (felder.size() < 13)
        return -1;
    return (std::stod(felder[11]) + std::stod(felder[12])) * 1000.0 / sysconf(_SC_CLK_TCK);
}

size_t Zeilen(const std::string &sDatei)
{
    std::string s = ReadFileBytes(sDatei);
    size_t n = 0;
    for (size_t i = s.find("\r\n"); i != std::string::npos; i = s.find("\r\n", i + 2))
        ++n;
    return n;
}

class EndToEnd : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // No scheduler here: the print library gives up at once, and the
        // machine's own printers are never asked.
        setenv("CUPS_SERVER", (sDir + "/kein-cups.sock").c_str(), 1);
    }
};

TEST_F(EndToEnd, LinesLandInLogsAndDataFilesAndSigtermSavesAll)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pid = Starten({ZT48_PROGRAMM});
    ASSERT_GT(pid, 0);

    const std::vector<std::string> zeilen = {
        Zeile({{1, "Gebuehrenausdruck"}, {20, "Anlage ZT 48"}}),
        Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}, {45, "089123456    "}}),
        Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}),
        Zeile({{1, "Stand"}, {11, "Tln 12"}, {20, "Einheiten"}, {30, "   17"}, {45, "      2,04 DM"}}),
        Zeile({{1, "Anlage"}, {11, "Summe"}, {20, "Einheiten"}, {32, "  145"}, {47, "     17,40 DM"}}),
    };
    std::string sAlles;
    for (const std::string &s : zeilen)
        sAlles += s + "\r\n";
    ASSERT_TRUE(pty.Write(sAlles));

    ASSERT_TRUE(WaitFor([] { return Zeilen("Summe.log") == 1; }, 30, false)) << "the program read nothing";
    EXPECT_FALSE(pty.SlaveClosed());

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = ProzessAbwarten(pid, 30);
    ASSERT_NE(iStatus, -1) << "no end after SIGTERM";
    ASSERT_TRUE(WIFEXITED(iStatus)) << "ended by signal " << WTERMSIG(iStatus);
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    EXPECT_TRUE(pty.SlaveClosed());

    EXPECT_EQ(ReadFileBytes("ZT48.Log"), sAlles);
    EXPECT_EQ(ReadFileBytes("Tln12.log"), zeilen[1] + "\r\n" + zeilen[2] + "\r\n");
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), zeilen[1] + "\r\n" + zeilen[2] + "\r\n");
    EXPECT_EQ(Zeilen("Tln12Geb.log"), 1u);
    EXPECT_EQ(ReadFileBytes("Tln12Geb.log").rfind(zeilen[3] + " ", 0), 0u);

    std::string sVgb = ReadFileBytes("ZT48Vgb.Dat");
    ASSERT_EQ(sVgb.size(), 8 * sizeof(tVbgDatentyp));
    tVbgDatentyp t;
    std::memcpy(&t, sVgb.data() + sizeof t, sizeof t);
    EXPECT_STREQ(t.Datum, "05.03.96");
    EXPECT_STREQ(t.Uhrzeit, "14:07");
    EXPECT_STREQ(t.Ziel, "089123456    ");
    EXPECT_STREQ(t.Einheiten, "    3");
    EXPECT_STREQ(t.Betrag, "      0,36 DM");

    std::string sGeb = ReadFileBytes("ZT48Geb.Dat");
    ASSERT_EQ(sGeb.size(), 9 * sizeof(tGebDatentyp));
    tGebDatentyp g;
    std::memcpy(&g, sGeb.data() + sizeof g, sizeof g);
    EXPECT_STREQ(g.Einheiten, "   17");
    EXPECT_STREQ(g.Betrag, "      2,04 DM");
    std::memcpy(&g, sGeb.data() + 8 * sizeof g, sizeof g);
    EXPECT_STREQ(g.Einheiten, "  145");
    EXPECT_STREQ(g.Betrag, "     17,40 DM");
}

TEST_F(EndToEnd, SimulatorFeedsTheProgram)
{
    pid_t pidSim = Starten({ZT48_SIMULATOR, "-d", ".", "-n", "5", "-i", "0", "-f", "-q", "-s", "48"});
    ASSERT_GT(pidSim, 0);
    ASSERT_TRUE(WaitFor([] { return access("COM1", F_OK) == 0; }, 10, false));
    pid_t pid = Starten({ZT48_PROGRAMM});
    ASSERT_GT(pid, 0);

    // The simulator ends once the program has read all it sent.
    int iSim = ProzessAbwarten(pidSim, 60);
    ASSERT_TRUE(iSim != -1 && WIFEXITED(iSim) && WEXITSTATUS(iSim) == 0);
    EXPECT_TRUE(WaitFor([] { return Zeilen("ZT48Tln.log") == 10 && Zeilen("Summe.log") == 1; }, 30, false));
    EXPECT_EQ(Zeilen("ZT48.Log"), 1u + 5 * 3 + 1);
    EXPECT_EQ(Zeilen("ZT48Geb.log"), 5u);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = ProzessAbwarten(pid, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat").size(), 8 * sizeof(tVbgDatentyp));
    EXPECT_FALSE(FileExists("COM1")); // the simulator took its link away
}

// The port message waits for an answer when the signal comes: the program
// still ends cleanly.
TEST_F(EndToEnd, SigtermWhileThePortMessageWaits)
{
    WriteFileBytes("COM1", "no terminal");
    pid_t pid = Starten({ZT48_PROGRAMM}, "stderr.txt");
    ASSERT_GT(pid, 0);
    // The cause goes to stderr just before the message comes up.
    std::string sZeile = "zt48: COM1 (" + sDir + "/COM1): keine serielle Schnittstelle: ";
    ASSERT_TRUE(
        WaitFor([&] { return ReadFileBytes("stderr.txt").find(sZeile) != std::string::npos; }, 30, false))
        << ReadFileBytes("stderr.txt");
    GuiSleepMs(200);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = ProzessAbwarten(pid, 30);
    ASSERT_NE(iStatus, -1);
    ASSERT_TRUE(WIFEXITED(iStatus)) << "ended by signal " << WTERMSIG(iStatus);
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

// A second copy in the same directory says so and opens as a viewer,
// touching no file and never the port; ended, it leaves the first recording.
// The first reads the whole stream, no line torn, and its data files are
// those of the evaluation alone.
TEST_F(EndToEnd, SecondCopyInTheSameDirectoryOnlyShows)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pidA = Starten({ZT48_PROGRAMM}, "a.txt");
    ASSERT_GT(pidA, 0);
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pidA, pty.sSlave); }, 30, false));

    pid_t pidB = Starten({ZT48_PROGRAMM}, "b.txt");
    ASSERT_GT(pidB, 0);
    ASSERT_TRUE(WaitFor(
        [] {
            return ReadFileBytes("b.txt").find(
                       "zt48: Die Gebührenerfassung läuft in diesem Verzeichnis bereits; "
                       "dieses Fenster zeigt sie an.") != std::string::npos;
        },
        30, false))
        << ReadFileBytes("b.txt");
    EXPECT_FALSE(HaeltOffen(pidB, pty.sSlave));
    ASSERT_EQ(kill(pidB, SIGTERM), 0);
    int iStatus = ProzessAbwarten(pidB, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    EXPECT_EQ(kill(pidA, 0), 0) << "the recorder ended with its viewer";
    std::vector<std::string> dateien;
    for (const auto &e : std::filesystem::directory_iterator("."))
        dateien.push_back(e.path().filename().string());
    std::sort(dateien.begin(), dateien.end());
    EXPECT_EQ(dateien, (std::vector<std::string>{"COM1", "ZT48.lck", "ZT48.sock", "a.txt", "b.txt"}));

    const std::vector<std::string> zeilen = Verkehrszeilen(2000, 20);
    std::string sStrom;
    for (const std::string &z : zeilen)
        sStrom += z + "\r\n";
    ASSERT_TRUE(pty.Write(sStrom));
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log").size() >= sStrom.size(); }, 120, false));
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), sStrom);
    ASSERT_EQ(kill(pidA, SIGTERM), 0);
    iStatus = ProzessAbwarten(pidA, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);

    // The same lines evaluated here, in a directory of their own.
    ASSERT_EQ(mkdir("allein", 0755), 0);
    ASSERT_EQ(chdir("allein"), 0);
    DatenVorbelegen();
    for (const std::string &z : zeilen) {
        char sz[128];
        std::snprintf(sz, sizeof sz, "%s", z.c_str());
        Auswertung(sz);
    }
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), ReadFileBytes("allein/ZT48Vgb.Dat"));
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), ReadFileBytes("allein/ZT48Tln.log"));
    // The totals carry the time of reception: compared without it.
    std::string sGeb = ReadFileBytes("ZT48Geb.Dat"), sGebAllein = ReadFileBytes("allein/ZT48Geb.Dat");
    ASSERT_EQ(sGeb.size(), 9 * sizeof(tGebDatentyp));
    ASSERT_EQ(sGebAllein.size(), sGeb.size());
    for (int i = 0; i < 9; ++i) {
        tGebDatentyp g, gAllein;
        std::memcpy(&g, sGeb.data() + i * sizeof g, sizeof g);
        std::memcpy(&gAllein, sGebAllein.data() + i * sizeof g, sizeof g);
        EXPECT_EQ(std::string(g.Einheiten, sizeof g.Einheiten),
                  std::string(gAllein.Einheiten, sizeof g.Einheiten));
        EXPECT_EQ(std::string(g.Betrag, sizeof g.Betrag), std::string(gAllein.Betrag, sizeof g.Betrag));
    }
}

// The pseudo-terminal's master goes (the adapter pulled): the program says so
// on stderr, idles, and reads the new terminal linked as COM1 by itself.
TEST_F(EndToEnd, PortLostIdlesAndComesBack)
{
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(pty->Open("COM1"));
    std::string sAlt = pty->sSlave;
    pid_t pid = Starten({ZT48_PROGRAMM}, "stderr.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, sAlt); }, 30, false));
    std::string sVorher = Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}}) + "\r\n";
    ASSERT_TRUE(pty->Write(sVorher));
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log") == sVorher; }, 30, false));

    // The adapter's link stays, naming a device that is gone.
    ASSERT_EQ(unlink("COM1"), 0);
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM1"), 0);
    pty.reset();
    ASSERT_TRUE(WaitFor([&] { return !HaeltOffen(pid, sAlt); }, 30, false));
    std::string sVerloren = "zt48: COM1 (" + sAlt + "): Verbindung verloren: ";
    EXPECT_TRUE(
        WaitFor([&] { return ReadFileBytes("stderr.txt").find(sVerloren) != std::string::npos; }, 30, false))
        << ReadFileBytes("stderr.txt");

    // Lost, the whole program idles: under 1 % of a CPU.
    double dVorher = CpuMs(pid);
    GuiSleepMs(5000);
    double dCpu = CpuMs(pid) - dVorher;
    EXPECT_LT(dCpu, 50.0);
    std::printf("CPU of the program over 5 s with the port lost: %.0f ms\n", dCpu);

    ASSERT_EQ(unlink("COM1"), 0);
    Pty ptyNeu;
    ASSERT_TRUE(ptyNeu.Open("COM1"));
    std::string sNachher = Zeile({{1, "Verb."}, {11, "Tln 13"}, {20, "06.03.96"}, {30, "09:15"}}) + "\r\n";
    ASSERT_TRUE(ptyNeu.Write(sNachher));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log") == sVorher + sNachher; }, 30, false));

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = ProzessAbwarten(pid, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

// A user outside the device's group: stderr names the device, the group
// and what to do, and the program still runs (the reader keeps trying).
TEST_F(EndToEnd, NoAccessNamesTheDeviceAndTheGroup)
{
    group *pgr = getgrnam("dialout");
    ASSERT_NE(pgr, nullptr) << "no group dialout on this machine";
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ASSERT_EQ(chown(pty.sSlave.c_str(), 0, pgr->gr_gid), 0);
    ASSERT_EQ(chmod(pty.sSlave.c_str(), 0660), 0);
    // Root's file modes stop nothing: the program runs as nobody, in a
    // directory it may write.
    ASSERT_EQ(chmod(sDir.c_str(), 0777), 0);
    int fdFehler = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fdFehler, 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fdFehler, 2);
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(99);
        char *argv[] = {const_cast<char *>(ZT48_PROGRAMM), nullptr};
        execve(argv[0], argv, environ);
        _exit(98);
    }
    close(fdFehler);
    ASSERT_GT(pid, 0);
    std::string sZeile =
        "zt48: COM1 (" + pty.sSlave +
        "): kein Zugriff für nobody - ein Administrator nimmt den Benutzer mit \"adduser nobody dialout\" in "
        "die Gruppe auf; danach neu anmelden: " +
        FehlerText(EACCES) + "\n";
    EXPECT_TRUE(
        WaitFor([&] { return ReadFileBytes("stderr.txt").find(sZeile) != std::string::npos; }, 30, false))
        << ReadFileBytes("stderr.txt");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = ProzessAbwarten(pid, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus)) << iStatus;
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

TEST_F(EndToEnd, NoDisplayEndsWithExitCode1)
{
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    pid_t pid = Starten({ZT48_PROGRAMM});
    ASSERT_GT(pid, 0);
    int iStatus = ProzessAbwarten(pid, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 1);
}

} // namespace
