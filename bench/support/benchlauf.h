// What every benchmark shares: the short smoke mode the test suite runs,
// a reason on stderr for every early exit, another program's run timed as a
// whole process, and medians.
#pragma once
#include <string>
#include <vector>

// True when the program was started with --smoke: small sizes and few runs,
// so that the test suite sees it run; its figures then prove nothing and no
// goal decides the exit status.
bool BenchKurz(int argc, char **argv);

// Ends the benchmark with status 2, saying why on stderr ("bench_x: ...").
[[noreturn]] void BenchAbbruch(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Seconds on the monotonic clock.
double BenchJetzt();

// Runs argv (searched in PATH) with standard input from pszEingabe and
// standard output to pszAusgabe; the wall time in seconds from the spawn to
// its end, or -1 when it could not run or ended with a status above
// iStatusMax.
double BenchProzess(const std::vector<std::string> &argv, const char *pszAusgabe = "/dev/null",
                    int iStatusMax = 0, const char *pszEingabe = "/dev/null");

// Why the last BenchProzess failed.
const char *BenchProzessWarum();

double BenchMedian(std::vector<double> v);
