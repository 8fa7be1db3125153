// Helpers of the package and service-unit tests: a shell command run to its
// end with its exit code and everything it printed, and a quoting helper.
#pragma once
#include <cstdio>
#include <string>

#include <sys/wait.h>

struct tBefehl {
    int iRc;          // exit code; -1 when it did not end normally
    std::string sAus; // standard output and error output together
};

// Runs sBefehl with /bin/sh, both outputs caught.
inline tBefehl Befehl(const std::string &sBefehl)
{
    tBefehl t{-1, ""};
    FILE *pf = popen(("exec 2>&1; " + sBefehl).c_str(), "r");
    if (!pf)
        return t;
    char ach[4096];
    size_t n;
    while ((n = fread(ach, 1, sizeof ach, pf)) > 0)
        t.sAus.append(ach, n);
    int iStatus = pclose(pf);
    if (iStatus != -1 && WIFEXITED(iStatus))
        t.iRc = WEXITSTATUS(iStatus);
    return t;
}

// s in single quotes for the shell.
inline std::string Sh(const std::string &s)
{
    std::string r = "'";
    for (char c : s)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

inline bool Vorhanden(const char *pszProgramm)
{
    return Befehl(std::string("command -v ") + pszProgramm).iRc == 0;
}
