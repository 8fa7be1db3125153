// Resident memory of the recorder without a window (zt48d) beside the window
// program (on Qt's offscreen platform) in the same run: each records the same
// lines from a pseudo-terminal of its own; the goal is zt48d at most a third.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty.h"
#include "spaltenzeile.h"

extern char **environ;

namespace
{

// VmRSS of the process in kB, or -1.
long ResidentKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string s;
    while (std::getline(f, s))
        if (s.rfind("VmRSS:", 0) == 0)
            return std::atol(s.c_str() + 6);
    return -1;
}

long Groesse(const std::string &sDatei)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(sDatei, ec);
    return ec ? -1 : static_cast<long>(n);
}

// Waits (up to two minutes) for the condition, checking every 10 ms.
template <class F> bool Warten(F fn)
{
    for (int i = 0; i < 12000; ++i) {
        if (fn())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fn();
}

struct tLauf {
    long lKb = -1;
    bool fOk = false;
};

// Runs the program in a fresh directory, feeds it the lines, measures its
// resident memory once they are logged, and ends it.
tLauf Messen(const char *pszName, std::vector<std::string> args, const std::string &sLeitung)
{
    tLauf l;
    std::filesystem::remove_all(pszName);
    std::filesystem::create_directory(pszName);
    std::string sDir = std::filesystem::absolute(pszName).string();
    Pty pty;
    if (!pty.Open(sDir + "/COM1"))
        return l;
    args.push_back("-C");
    args.push_back(sDir);
    std::vector<char *> argv;
    for (std::string &s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, (sDir + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int iRc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (iRc != 0)
        return l;
    bool fGelesen = Warten([&] { return std::filesystem::exists(sDir + "/ZT48.sock"); }) &&
                    pty.Write(sLeitung) &&
                    Warten([&] { return Groesse(sDir + "/ZT48.Log") == static_cast<long>(sLeitung.size()); });
    l.lKb = ResidentKb(pid);
    kill(pid, SIGTERM);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    l.fOk = fGelesen && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
    return l;
}

} // namespace

int main()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No printer is ever asked for.
    setenv("CUPS_SERVER", "/nirgends/cups.sock", 1);
    std::string sLeitung;
    for (int i = 0; i < 500; ++i) {
        char sz[32];
        std::snprintf(sz, sizeof sz, "%02d:%02d", i % 24, i % 60);
        sLeitung += Zeile({{1, "Verb."},
                           {11, "Tln " + std::to_string(11 + i % 8)},
                           {20, "05.03.26"},
                           {30, sz},
                           {45, "089123456    "}}) +
                    "\r\n";
        sLeitung += Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}) + "\r\n";
    }
    tLauf dienst = Messen("dienst", {ZT48D}, sLeitung);
    tLauf fenster = Messen("fenster", {ZT48_PROGRAMM}, sLeitung);
    double dAnteil =
        fenster.lKb > 0 ? static_cast<double>(dienst.lKb) / static_cast<double>(fenster.lKb) : 1e9;
    std::printf("resident memory after %zu characters recorded: zt48d %ld kB%s, window program (offscreen) "
                "%ld kB%s\n",
                sLeitung.size(), dienst.lKb, dienst.fOk ? "" : " (RUN FAILED)", fenster.lKb,
                fenster.fOk ? "" : " (RUN FAILED)");
    std::printf("  zt48d at %.3f of the window program (goal: <= 0.333)\n", dAnteil);
    return dienst.fOk && fenster.fOk && dAnteil <= 1.0 / 3.0 ? 0 : 1;
}
