// The program's command line with the real binary: --help, --version and
// what it does not know answer at once, with their exit codes, and touch
// neither a window nor the port nor any file. The display is there
// (offscreen) and COM1 is a terminal, so a program that went on into its
// window would open both and write its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guiwarten.h"
#include "tempdir.h"

extern char **environ;

namespace
{

struct Lauf {
    int iExit = -1; // -1: did not end in time
    std::string sOut, sErr;
};

// Everything a pipe gives until its writer is gone.
std::string Lesen(int fd)
{
    std::string s;
    char ab[4096];
    ssize_t n;
    while ((n = read(fd, ab, sizeof ab)) > 0)
        s.append(ab, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Runs the program with the arguments in the working directory.
Lauf Starten(const std::vector<std::string> &aArgs)
{
    Lauf lauf;
    int afdOut[2], afdErr[2];
    if (pipe(afdOut) != 0 || pipe(afdErr) != 0)
        return lauf;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, afdOut[1], 1);
    posix_spawn_file_actions_adddup2(&fa, afdErr[1], 2);
    posix_spawn_file_actions_addclose(&fa, afdOut[0]);
    posix_spawn_file_actions_addclose(&fa, afdErr[0]);
    std::vector<std::string> args = {ZT48_PROGRAMM};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    std::vector<char *> argv;
    for (std::string &s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    int iErr = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(afdOut[1]);
    close(afdErr[1]);
    if (iErr != 0) {
        close(afdOut[0]);
        close(afdErr[0]);
        return lauf;
    }
    // A program that went into its window would never end: it is killed
    // after a generous while, which ends its pipes too.
    int iStatus = 0;
    bool fEnde = false;
    for (int i = 0; i < 3000 && !fEnde; ++i) {
        if (waitpid(pid, &iStatus, WNOHANG) == pid)
            fEnde = true;
        else
            GuiSleepMs(10);
    }
    if (!fEnde) {
        kill(pid, SIGKILL);
        waitpid(pid, &iStatus, 0);
    }
    lauf.sOut = Lesen(afdOut[0]);
    lauf.sErr = Lesen(afdErr[0]);
    if (fEnde && WIFEXITED(iStatus))
        lauf.iExit = WEXITSTATUS(iStatus);
    return lauf;
}

std::vector<std::string> Inhalt(const std::string &sDir)
{
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(sDir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

bool Enthaelt(const std::string &s, const std::string &sTeil)
{
    return s.find(sTeil) != std::string::npos;
}

class Kommandozeile : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("CUPS_SERVER", (sDir + "/kein-cups.sock").c_str(), 1);
    }
};

TEST_F(Kommandozeile, AnswersAndEndsWithoutWindowPortOrFile)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    const std::vector<std::string> vorher = Inhalt(sDir);
    const std::string sHilfe[] = {
        "Aufruf: zt48 [-C VERZEICHNIS] [--anzeige | --dienst | --zustand | --datenschutz-anwenden | --help |",
        "              --version]",
        "  -C VERZEICHNIS",
        "  --dienst",
        "  --zustand",
        "aktuellen Verzeichnis",
        "COM1 .. COM4",
        "/dev/ttyS0 .. /dev/ttyS3",
        "Rückgabewerte:",
        "  0  normales Ende",
        "  2  falscher Aufruf",
        "  10  --dienst: ein anderes zt48 zeichnet in diesem Verzeichnis bereits auf"};
    const struct {
        const char *pszName;
        std::vector<std::string> args;
        int iExit;
        std::vector<std::string> out, err; // parts each must hold; empty: nothing at all
    } cases[] = {
        {"--help", {"--help"}, 0, {std::begin(sHilfe), std::end(sHilfe)}, {}},
        {"-h", {"-h"}, 0, {std::begin(sHilfe), std::end(sHilfe)}, {}},
        {"--version", {"--version"}, 0, {"zt48 " ZT48_VERSION "\n"}, {}},
        {"unknown option", {"--verbose"}, 2, {}, {"zt48: unbekannte Option '--verbose'", "Aufruf: zt48"}},
        {"unknown after --help", {"--help", "-x"}, 2, {}, {"unbekannte Option '-x'"}},
        {"an argument", {"COM2"}, 2, {}, {"überzähliges Argument 'COM2'", "Aufruf: zt48"}},
        {"an argument after --", {"--", "--help"}, 2, {}, {"überzähliges Argument '--help'"}},
        {"-C without a directory", {"-C"}, 2, {}, {"zt48: -C ohne Verzeichnis"}},
        {"-C into nothing", {"-C", "/nirgends/zt48"}, 2, {}, {"zt48: /nirgends/zt48: nicht vorhanden"}},
        {"--verzeichnis= with help", {"--verzeichnis=/", "--help"}, 0, {"Aufruf: zt48"}, {}},
        {"--zustand without a recorder",
         {"--zustand"},
         3,
         {"Keine Aufzeichnung erreichbar: ZT48.sock: nicht vorhanden\n"},
         {}},
        {"--zustand elsewhere", {"-C", "/", "--zustand"}, 3, {"Keine Aufzeichnung erreichbar"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        Lauf lauf = Starten(c.args);
        ASSERT_NE(lauf.iExit, -1) << "did not end: went on into its window";
        EXPECT_EQ(lauf.iExit, c.iExit);
        for (const std::string &s : c.out)
            EXPECT_TRUE(Enthaelt(lauf.sOut, s)) << s << "\n" << lauf.sOut;
        for (const std::string &s : c.err)
            EXPECT_TRUE(Enthaelt(lauf.sErr, s)) << s << "\n" << lauf.sErr;
        if (c.out.empty()) {
            EXPECT_EQ(lauf.sOut, "");
        }
        if (c.err.empty()) {
            EXPECT_EQ(lauf.sErr, "");
        }
        EXPECT_EQ(Inhalt(sDir), vorher);
        EXPECT_FALSE(std::filesystem::exists(sDir + ".config"));
    }
    EXPECT_EQ(Starten({"--version"}).sOut, "zt48 " ZT48_VERSION "\n");
}

} // namespace
