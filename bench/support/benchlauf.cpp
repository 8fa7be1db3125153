// The benchmarks' shared helpers (see benchlauf.h).
#include "benchlauf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Handed to posix_spawnp so the child starts with this process's environment.
extern char **environ;

namespace
{
// Reason for the last BenchProzess. Every call that reaches the spawn resets it to "program: ", so
// after a success it holds only that prefix.
std::string sWarum;
}

const char *BenchProzessWarum()
{
    // The pointer stays valid only until the next BenchProzess reassigns sWarum.
    return sWarum.c_str();
}

bool BenchKurz(int argc, char **argv)
{
    // Starts at 1 to skip the program name; --smoke counts wherever it stands among the arguments.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0)
            return true;
    return false;
}

void BenchAbbruch(const char *pszFormat, ...)
{
    // Flushes stdout first, so that figures already printed come before the reason when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", program_invocation_short_name);
    va_list args;
    va_start(args, pszFormat);
    std::vfprintf(stderr, pszFormat, args);
    va_end(args);
    std::fputc('\n', stderr);
    // Status 2 sets an abort apart from the status 1 that the benchmarks use for a missed goal.
    std::exit(2);
}

double BenchJetzt()
{
    // The steady clock's epoch is arbitrary, so only differences between two calls mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double BenchProzess(const std::vector<std::string> &argv, const char *pszAusgabe, int iStatusMax,
                    const char *pszEingabe)
{
    // The pointers point into the caller's strings, and posix_spawnp needs the null pointer that
    // follows them as the list's end.
    std::vector<char *> args;
    for (const std::string &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, pszEingabe, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, pszAusgabe, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The clock starts before the spawn, so the timed span includes starting the program.
    double t0 = BenchJetzt();
    pid_t pid;
    int iRc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    sWarum = argv[0] + ": ";
    if (iRc != 0) {
        sWarum += std::strerror(iRc);
        return -1;
    }
    int iStatus = 0;
    pid_t p;
    // A wait interrupted by a signal is retried; any other failure leaves p at -1 and is reported
    // below.
    while ((p = waitpid(pid, &iStatus, 0)) < 0 && errno == EINTR) {
    }
    if (p != pid) {
        sWarum += std::string("waitpid: ") + std::strerror(errno);
        return -1;
    }
    double t = BenchJetzt() - t0;
    // An exit status up to iStatusMax counts as success; with iStatusMax 1, a program that exits 1
    // is still timed. A program killed by a signal always fails.
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) <= iStatusMax)
        return t;
    sWarum += WIFEXITED(iStatus) ? "exit status " + std::to_string(WEXITSTATUS(iStatus))
                                 : "signal " + std::to_string(WTERMSIG(iStatus));
    return -1;
}

double BenchMedian(std::vector<double> v)
{
    // With no samples the median is 0.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // For an even count this takes the upper middle: {4,1,3,2} sorts to {1,2,3,4} and gives v[2] =
    // 3. v is a by-value copy, so the caller's order is kept.
    return v[v.size() / 2];
}
