// Charge lines and process ends for the end-to-end tests (see prozess.h).
#include "prozess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guiwarten.h"
#include "plsocket.h"
#include "spaltenzeile.h"

extern char **environ;

std::vector<std::string> Verkehrszeilen(int iAnzahl, int iStandAlle)
{
    std::vector<std::string> zeilen;
    char sz[64];
    // The loop counts lines, not calls: each call adds two lines and a totals call four, so it can
    // overshoot; with iAnzahl 5 and iStandAlle 2, i=0 gives 2 lines and i=1 gives 6.
    for (int i = 0; zeilen.size() < static_cast<size_t>(iAnzahl); ++i) {
        std::string sTln = "Tln " + std::to_string(11 + i % 8);
        std::snprintf(sz, sizeof sz, "%02d.%02d.26", 1 + i % 28, 1 + i % 12);
        std::string sDatum = sz;
        std::snprintf(sz, sizeof sz, "%02d:%02d", i % 24, i % 60);
        std::string sZeit = sz;
        // By precedence this is 30000000 + (i*7919 % 60000000), an eight-digit number behind the
        // leading 0.
        std::snprintf(sz, sizeof sz, "0%08d    ", 30000000 + i * 7919 % 60000000);
        zeilen.push_back(Zeile({{1, "Verb."}, {11, sTln}, {20, sDatum}, {30, sZeit}, {45, sz}}));
        std::snprintf(sz, sizeof sz, "%5d", 1 + i % 40);
        std::string sEinh = sz;
        // For i=13: 13%40/8 = 1 and 156%100 = 56, so the amount reads "1,56 DM" with the whole
        // units right-aligned in ten places.
        std::snprintf(sz, sizeof sz, "%10d,%02d DM", i % 40 / 8, (i * 12) % 100);
        zeilen.push_back(Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, sEinh}, {45, sz}}));
        // With iStandAlle 3 the totals follow calls i = 2, 5, 8, ...
        if (i % iStandAlle == iStandAlle - 1) {
            std::snprintf(sz, sizeof sz, "%5d", 100 + i);
            zeilen.push_back(
                Zeile({{1, "Stand"}, {11, sTln}, {20, "Einheiten"}, {30, sz}, {45, "     27,60 DM"}}));
            zeilen.push_back(
                Zeile({{1, "Anlage"}, {11, "Summe"}, {20, "Einheiten"}, {32, sz}, {47, "    220,80 DM"}}));
        }
    }
    // Cuts the overshoot, so the count is exact even when it ends in the middle of a call.
    zeilen.resize(static_cast<size_t>(iAnzahl));
    return zeilen;
}

int ProzessAbwarten(pid_t pid, double dSekunden)
{
    int iStatus = 0;
    // waitpid with WNOHANG is polled every 10 ms; no events are dispatched, since this is another
    // process.
    if (WaitFor([&] { return waitpid(pid, &iStatus, WNOHANG) == pid; }, dSekunden, false))
        return iStatus;
    // Killed and reaped, so no zombie is left behind when the wait times out.
    kill(pid, SIGKILL);
    waitpid(pid, &iStatus, 0);
    return -1;
}

bool HaeltOffen(pid_t pid, const std::string &sPfad)
{
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/fd",
             std::filesystem::directory_options::skip_permission_denied, ec)) {
        std::error_code ec2;
        // Each entry of /proc/PID/fd is a symlink to an open file; the comparison is exact, so
        // sPfad must be the absolute path the kernel reports. An unreadable directory gives an
        // empty loop and false.
        if (std::filesystem::read_symlink(e.path(), ec2).string() == sPfad)
            return true;
    }
    return false;
}

pid_t ProgrammStarten(const std::vector<std::string> &aArgs, const std::vector<std::string> &aEnv,
                      const std::string &sStderr, uid_t uid, const std::string &sStdout)
{
    std::vector<std::string> env;
    for (char **pp = environ; *pp != nullptr; ++pp)
        env.push_back(*pp);
    for (const std::string &s : aEnv) {
        // The name keeps its '=', so "TERM=x" removes TERM but leaves TERMINFO.
        std::string sName = s.substr(0, s.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string &e) { return e.rfind(sName, 0) == 0; }),
                  env.end());
        env.push_back(s);
    }
    // The pointers point into aArgs and env, which live until execve has copied them.
    std::vector<char *> argv, envp;
    for (const std::string &s : aArgs)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    for (const std::string &s : env)
        envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);
    // Opened before the fork with O_CLOEXEC; the dup2 copies in the child have no close-on-exec
    // flag, so only 1 and 2 survive the exec.
    int fdErr = sStderr.empty() ? -1 : open(sStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int fdOut = sStdout.empty() ? -1 : open(sStdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    pid_t pid = fork();
    if (pid == 0) {
        if (fdErr >= 0)
            dup2(fdErr, 2);
        if (fdOut >= 0)
            dup2(fdOut, 1);
        // Supplementary groups and the group must go before setuid, which takes away the right to
        // change them; uid serves as the group id too. Exit 126 means the switch failed, 127 that
        // execve failed.
        if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its copies; the child holds the files through 1 and 2.
    if (fdErr >= 0)
        close(fdErr);
    if (fdOut >= 0)
        close(fdOut);
    // -1 when fork failed.
    return pid;
}

std::string ZustandsBlock(const std::string &sDir)
{
    // "" both when nothing listens on ZT48.sock in sDir and when no whole block arrives within the
    // 10000 given to PlSockBlockLesen.
    int fd = PlSockVerbinden((sDir + "/ZT48.sock").c_str());
    if (fd < 0)
        return "";
    std::string sRest, sBlock;
    int iRc = PlSockBlockLesen(fd, &sRest, &sBlock, 10000);
    // Disconnected in either case before the answer is chosen.
    PlSockTrennen(fd);
    return iRc == 0 ? sBlock : "";
}
