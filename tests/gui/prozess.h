// What the end-to-end tests of the real programs share: the charge lines a
// telephone system prints, and waiting for a started program to end.
#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

// The charge lines of iAnzahl lines' worth of traffic, as the telephone
// system prints them: a call's two lines, and after every iStandAlle calls
// an extension's and the whole system's totals.
std::vector<std::string> Verkehrszeilen(int iAnzahl, int iStandAlle);

// Waits up to dSekunden for the process to end: its wait status, or -1 when
// it did not end (then it is killed).
int ProzessAbwarten(pid_t pid, double dSekunden);

// True when the process holds the file sPfad open (its /proc/PID/fd).
bool HaeltOffen(pid_t pid, const std::string &sPfad);

// Starts a program with extra environment entries ("NAME=value", each in
// place of the inherited one), its stdout and stderr into files when named,
// as another user when uid is given; its pid, or -1.
pid_t ProgrammStarten(const std::vector<std::string> &aArgs, const std::vector<std::string> &aEnv = {},
                      const std::string &sStderr = "", uid_t uid = 0, const std::string &sStdout = "");

// One block from the state socket of a directory; "" when none answers.
std::string ZustandsBlock(const std::string &sDir = ".");
