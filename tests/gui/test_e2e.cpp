// The real program end to end, on Qt's offscreen platform in a private
// working directory with a pseudo-terminal as COM1: lines written into the
// terminal land in the logs and data files, and SIGTERM ends the program
// cleanly with everything saved. Also fed by the simulator zt48sim.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guipty.h"
#include "tempdir.h"
#include "zt48daten.h"
#include "spaltenzeile.h"

extern char **environ;

namespace
{

// Starts a program with arguments in the working directory; its pid, or -1.
pid_t Starten(const std::vector<std::string> &aArgs)
{
    std::vector<char *> argv;
    for (const std::string &s : aArgs)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Waits up to dSekunden for the process; its wait status, or -1 when it
// did not end (then it is killed).
int Warten(pid_t pid, double dSekunden)
{
    int iStatus = 0;
    for (int i = 0; i < static_cast<int>(dSekunden * 100); ++i) {
        if (waitpid(pid, &iStatus, WNOHANG) == pid)
            return iStatus;
        GuiSleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &iStatus, 0);
    return -1;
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
    GuiPty pty;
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
    int iStatus = Warten(pid, 30);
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
    int iSim = Warten(pidSim, 60);
    ASSERT_TRUE(iSim != -1 && WIFEXITED(iSim) && WEXITSTATUS(iSim) == 0);
    EXPECT_TRUE(WaitFor([] { return Zeilen("ZT48Tln.log") == 10 && Zeilen("Summe.log") == 1; }, 30, false));
    EXPECT_EQ(Zeilen("ZT48.Log"), 1u + 5 * 3 + 1);
    EXPECT_EQ(Zeilen("ZT48Geb.log"), 5u);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = Warten(pid, 30);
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
    pid_t pid = Starten({ZT48_PROGRAMM});
    ASSERT_GT(pid, 0);
    // The port is held open once the start-up has tried it (a file is no
    // terminal, but it opens): the message is up then.
    std::string sCom1 = sDir + "/COM1";
    auto fnPortOffen = [pid, sCom1] {
        std::string sFds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto &e : std::filesystem::directory_iterator(
                 sFds, std::filesystem::directory_options::skip_permission_denied)) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec).string() == sCom1)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(fnPortOffen, 30, false));
    GuiSleepMs(200);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int iStatus = Warten(pid, 30);
    ASSERT_NE(iStatus, -1);
    ASSERT_TRUE(WIFEXITED(iStatus)) << "ended by signal " << WTERMSIG(iStatus);
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

TEST_F(EndToEnd, NoDisplayEndsWithExitCode1)
{
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    pid_t pid = Starten({ZT48_PROGRAMM});
    ASSERT_GT(pid, 0);
    int iStatus = Warten(pid, 30);
    ASSERT_TRUE(iStatus != -1 && WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 1);
}

} // namespace
