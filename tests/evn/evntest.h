// Helpers of the itemized call record tests: calls logged through the real
// evaluation, the lookup library's input files, and a German locale made in
// a private directory (LOCPATH), so no system setting is touched.
#pragma once
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "kwtestfiles.h"
#include "plcodepage.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "zt48com.h"

// One charged call as the telephone system prints it, handed to the
// evaluation line by line: it writes "Tln<n>.log" and "ZT48Tln.log".
// Ziel is the 13-character destination field, Betrag the 13-character amount.
inline void EvnAnruf(int iTln, const std::string &sDatum, const std::string &sZeit, const std::string &sZiel,
                     const std::string &sEinheiten, const std::string &sBetrag)
{
    Auswertung(
        Zeile({{1, "Gespraech"}, {11, "Tln " + std::to_string(iTln)}, {20, sDatum}, {30, sZeit}, {45, sZiel}})
            .c_str());
    Auswertung(Zeile({{11, "Einheiten"}, {30, sEinheiten}, {45, sBetrag}}).c_str());
}

inline std::string Cp850(const char *pszUtf8)
{
    return Utf8ToCp850(std::string(pszUtf8));
}

// Makes de_DE.UTF-8 in sDir/locale with localedef (the Debian package
// "locales" brings its sources) and points LOCPATH there. False when it
// cannot be made; the tests then fail with the reason.
inline bool DeutschesLocaleAnlegen(const std::string &sDir)
{
    std::string sPfad = sDir + "/locale";
    std::string sBefehl =
        "mkdir -p '" + sPfad + "' && localedef -i de_DE -f UTF-8 '" + sPfad + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(sBefehl.c_str()) != 0)
        return false;
    return setenv("LOCPATH", sPfad.c_str(), 1) == 0;
}

// One run of the program: its exit code (-1: it did not exit normally) and
// what it wrote to its standard output and error output.
struct tLauf {
    int iRc;
    std::string sAus, sFehler;
};

// Runs the program with aArgs in the working directory, with no display to
// reach (a window toolkit brought up would fail), its output caught in
// files outside the directory. pszAus: a file to take the standard output
// instead (e.g. /dev/full).
inline tLauf ZT48Lauf(const std::vector<std::string> &aArgs, const char *pszAus = nullptr)
{
    std::vector<std::string> aEnv;
    for (char **pp = environ; *pp; ++pp) {
        std::string s = *pp;
        if (s.rfind("DISPLAY=", 0) != 0 && s.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            s.rfind("QT_QPA_PLATFORM=", 0) != 0)
            aEnv.push_back(s);
    }
    aEnv.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char *> argv, envp;
    for (const std::string &s : aArgs)
        argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    for (const std::string &s : aEnv)
        envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);

    char szAus[] = "/tmp/zt48lauf-aus-XXXXXX", szFehler[] = "/tmp/zt48lauf-err-XXXXXX";
    int fdAus = mkstemp(szAus), fdFehler = mkstemp(szFehler);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pszAus)
        posix_spawn_file_actions_addopen(&fa, 1, pszAus, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, fdAus, 1);
    posix_spawn_file_actions_adddup2(&fa, fdFehler, 2);
    tLauf t{-1, "", ""};
    pid_t pid;
    int iStatus = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0 &&
        waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus))
        t.iRc = WEXITSTATUS(iStatus);
    posix_spawn_file_actions_destroy(&fa);
    close(fdAus);
    close(fdFehler);
    t.sAus = ReadFileBytes(szAus);
    t.sFehler = ReadFileBytes(szFehler);
    unlink(szAus);
    unlink(szFehler);
    return t;
}
