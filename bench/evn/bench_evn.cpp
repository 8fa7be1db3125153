// Building an itemized record from a call log of 1,000,000 lines (calls of
// all extensions over twelve years), for one month and for the whole range,
// beside an awk program that pairs the lines and tests the dates the same way
// and beside `wc -l` (the cost of reading the file at all), in one run, each
// of them less its start-up (the same command over an empty log). Also how
// much the process grows during an extraction beyond the nodes of the calls
// it holds (every call of the range is held), for a small and the large log.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchlauf.h"
#include "evndaten.h"
#include "liste.h"

namespace
{
int iZeilen = 1000000;
int iLaeufe = 5; // each figure is the best of these

// Writes a call log as the evaluation does: two lines per call, CR LF, the
// calls of extensions 11..18 in date order from 1 January 1994 to the end of
// 2005 (both two-digit year windows). Returns false when it cannot write.
bool LogErzeugen(const char *pszName, int iZeilen)
{
    FILE *pf = std::fopen(pszName, "wb");
    if (pf == nullptr)
        return false;
    const int iTage = 12 * 365;
    const int iAnrufe = iZeilen / 2;
    unsigned uZufall = 12345;
    for (int i = 0; i < iAnrufe; ++i) {
        uZufall = uZufall * 1103515245u + 12345u;
        int iTag = static_cast<int>(static_cast<long long>(i) * iTage / iAnrufe);
        int iJahr = 1994 + iTag / 365, iJahrTag = iTag % 365;
        int iMon = 1 + iJahrTag / 31 % 12, iMonTag = 1 + iJahrTag % 28;
        int iTln = 11 + static_cast<int>(uZufall >> 16) % 8;
        char sz1[96], sz2[96];
        std::snprintf(sz1, sizeof(sz1), "Gespraech Tln %d   %02d.%02d.%02d  %02d:%02d          %13u\r\n",
                      iTln, iMonTag, iMon, iJahr % 100, static_cast<int>(uZufall >> 8) % 24,
                      static_cast<int>(uZufall >> 4) % 60, 30000000u + (uZufall >> 3) % 60000000u);
        unsigned uEinh = 1 + (uZufall >> 12) % 200;
        std::snprintf(sz2, sizeof(sz2), "          Einheiten           %5u          %7u,%02u DM\r\n", uEinh,
                      uEinh * 23 / 100, uEinh * 23 % 100);
        if (std::fputs(sz1, pf) < 0 || std::fputs(sz2, pf) < 0) {
            std::fclose(pf);
            return false;
        }
    }
    return std::fclose(pf) == 0;
}

// Runs a command with its output going to pszAusgabe; its wall time in
// seconds less that of the same command over an empty log (its start-up),
// the best of both over iLaeufe runs; ends the benchmark when it fails.
double Befehl(std::vector<std::string> argv, const char *pszAusgabe = "/dev/null")
{
    double d = 1e9, dStart = 1e9;
    for (int i = 0; i < iLaeufe; ++i) {
        std::vector<std::string> leer = argv;
        leer.back() = "leer.log";
        double dl = BenchProzess(leer);
        if (dl < 0)
            BenchAbbruch("%s over an empty log did not run: %s", argv[0].c_str(), BenchProzessWarum());
        double dv = BenchProzess(argv, pszAusgabe);
        if (dv < 0)
            BenchAbbruch("%s did not run: %s", argv[0].c_str(), BenchProzessWarum());
        d = std::min(d, dv);
        dStart = std::min(dStart, dl);
    }
    return d - dStart;
}

// The calls the last extraction put into the list.
int Anzahl()
{
    int n = 0;
    for (const tListentyp *pt = ptStartElement; pt != nullptr && pt->ptNext != nullptr; pt = pt->ptNext)
        ++n;
    return n;
}

// One extraction of all extensions: its time in seconds and the calls found.
double Extraktion(struct date tVon, struct date tBis, int *piAnz)
{
    double t0 = BenchJetzt();
    ULONG ulRc = GetEVNDaten(10, tVon, tBis);
    double t = BenchJetzt() - t0;
    *piAnz = ulRc == 0 ? Anzahl() : -static_cast<int>(ulRc);
    if (ulRc == 0)
        listkill();
    return t;
}

// kB of a line of /proc/self/status ("VmRSS:", "VmHWM:").
long StatusKb(const char *pszFeld)
{
    FILE *pf = std::fopen("/proc/self/status", "r");
    if (pf == nullptr)
        return -1;
    char sz[256];
    long lKb = -1;
    while (std::fgets(sz, sizeof(sz), pf) != nullptr)
        if (std::strncmp(sz, pszFeld, std::strlen(pszFeld)) == 0)
            lKb = std::atol(sz + std::strlen(pszFeld));
    std::fclose(pf);
    return lKb;
}

// How far the resident size rises above its level before one extraction, in
// a child forked from this process, so that every log starts from the same
// state; *piAnz the calls it held.
long WachstumKb(struct date tVon, struct date tBis, int *piAnz)
{
    int aiPipe[2];
    if (pipe(aiPipe) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(aiPipe[0]);
        long al[2] = {-1, 0};
        long lVorher = StatusKb("VmRSS:");
        FILE *pf = std::fopen("/proc/self/clear_refs", "w"); // "5" resets the peak
        if (pf != nullptr && std::fputs("5", pf) >= 0 && std::fclose(pf) == 0) {
            int iAnz;
            Extraktion(tVon, tBis, &iAnz);
            al[0] = iAnz > 0 ? StatusKb("VmHWM:") - lVorher : -1;
            al[1] = iAnz;
        }
        _exit(write(aiPipe[1], al, sizeof(al)) == sizeof(al) ? 0 : 1);
    }
    close(aiPipe[1]);
    long al[2] = {-1, 0};
    if (pid < 0 || read(aiPipe[0], al, sizeof(al)) != sizeof(al))
        al[0] = -1;
    long lKb = al[0];
    *piAnz = static_cast<int>(al[1]);
    close(aiPipe[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return lKb;
}

// The number awk printed into a file.
long Zahl(const char *pszDatei)
{
    FILE *pf = std::fopen(pszDatei, "r");
    long l = -1;
    if (pf != nullptr) {
        if (std::fscanf(pf, "%ld", &l) != 1)
            l = -1;
        std::fclose(pf);
    }
    return l;
}

// Pairs the lines and tests the dates as the extraction does, and cuts the
// same fields; prints the number of calls found.
const char *AWK_PROGRAMM =
    "/Tln/ { d = substr($0, 20, 8)\n"
    "  k = (substr(d, 7, 1) == \"9\" ? \"19\" : \"20\") substr(d, 7, 2) substr(d, 4, 2) "
    "substr(d, 1, 2)\n"
    "  if (k >= s && k <= e) { g = 1; t = substr($0, 11, 6); dt = d; u = substr($0, 30, 5); "
    "z = substr($0, 45, 13) } }\n"
    "/Einheiten/ && g { g = 0; n++; ei = substr($0, 30, 5); b = substr($0, 45, 13) }\n"
    "END { print n + 0 }\n";
} // namespace

int main(int argc, char **argv)
{
    if (BenchKurz(argc, argv)) {
        iZeilen = 40000;
        iLaeufe = 1;
    }
    FILE *pfLeer = std::fopen("leer.log", "wb");
    if (pfLeer == nullptr || std::fclose(pfLeer) != 0)
        BenchAbbruch("cannot write leer.log");
    // A small log first: the awk program must find what the extraction finds
    // (fewer calls than the list holds), else it is no fair comparison.
    if (!LogErzeugen("ZT48Tln.log", 20000))
        BenchAbbruch("cannot write ZT48Tln.log");
    int iAnzKlein = 0;
    Extraktion(DatumVon(1999, 3, 1), DatumVon(1999, 3, 31), &iAnzKlein);
    Befehl({"awk", "-v", "s=19990301", "-v", "e=19990331", AWK_PROGRAMM, "ZT48Tln.log"}, "awk.out");
    long lAwkKlein = Zahl("awk.out");
    std::remove("awk.out");
    if (iAnzKlein <= 0 || lAwkKlein != iAnzKlein)
        BenchAbbruch("awk finds %ld calls, the extraction %d: not the same work", lAwkKlein, iAnzKlein);
    int iKlein = 0, iGross = 0;
    long lKleinKb = WachstumKb(DatumVon(1994, 1, 1), DatumVon(2005, 12, 31), &iKlein);
    if (!LogErzeugen("ZT48Tln.log", iZeilen))
        BenchAbbruch("cannot write ZT48Tln.log");
    long lGrossKb = WachstumKb(DatumVon(1994, 1, 1), DatumVon(2005, 12, 31), &iGross);
    // What the held calls' nodes take (the sub-allocator carves in steps of 8).
    const long CB_KNOTEN = (sizeof(tListentyp) + 7) / 8 * 8;
    long lKleinListeKb = iKlein * CB_KNOTEN / 1024, lGrossListeKb = iGross * CB_KNOTEN / 1024;

    // The whole range holds all 500,000 calls: its time is held against awk
    // only; a month's record against reading the file at all.
    struct Bereich {
        const char *pszName;
        struct date tVon, tBis;
        const char *pszVon, *pszBis;
        bool blWcZiel;
    } bereiche[] = {
        {"one month (March 1999)", DatumVon(1999, 3, 1), DatumVon(1999, 3, 31), "19990301", "19990331", true},
        {"whole range (1994-2005)", DatumVon(1994, 1, 1), DatumVon(2005, 12, 31), "19940101", "20051231",
         false},
    };

    // Warm the page cache, then measure.
    Befehl({"wc", "-l", "ZT48Tln.log"});
    double dWc = Befehl({"wc", "-l", "ZT48Tln.log"});
    std::printf("log: %d lines; wc -l, less its start: %.1f ms%s\n", iZeilen, dWc * 1e3,
                iLaeufe == 1 ? " (smoke run: figures prove nothing)" : "");
    bool blZiele = true;
    for (const Bereich &b : bereiche) {
        double dEvn = 1e9;
        int iAnz = 0;
        for (int i = 0; i < iLaeufe; ++i)
            dEvn = std::min(dEvn, Extraktion(b.tVon, b.tBis, &iAnz));
        double dAwk = Befehl({"awk", "-v", std::string("s=") + b.pszVon, "-v", std::string("e=") + b.pszBis,
                              AWK_PROGRAMM, "ZT48Tln.log"});
        if (iAnz <= 0)
            BenchAbbruch("the extraction found nothing (%d)", iAnz);
        bool blGut = dEvn < dAwk && (!b.blWcZiel || dEvn <= 3 * dWc);
        blZiele = blZiele && blGut;
        std::printf("GetEVNDaten, %s: %.1f ms, %d calls in the list\n"
                    "  awk, same pairing and date test, less its start: %.1f ms -> %.1f x faster than awk "
                    "(goal: > 1)\n"
                    "  wc -l, less its start: %.1f ms -> %.2f x the time of wc -l (%s)%s\n",
                    b.pszName, dEvn * 1e3, iAnz, dAwk * 1e3, dAwk / dEvn, dWc * 1e3, dEvn / dWc,
                    b.blWcZiel ? "goal: <= 3" : "no goal: every call is held", blGut ? "" : "  GOAL MISSED");
    }
    bool blSpeicher = lKleinKb >= 0 && lGrossKb >= 0 && lKleinKb - lKleinListeKb <= 1024 &&
                      lGrossKb - lGrossListeKb <= 1024;
    std::printf("growth during an extraction: %ld KiB for %d calls (20,000-line log), %ld KiB for %d calls "
                "(%d-line log); beyond the calls' nodes %ld and %ld KiB (goal: <= 1024)%s\n",
                lKleinKb, iKlein, lGrossKb, iGross, iZeilen, lKleinKb - lKleinListeKb,
                lGrossKb - lGrossListeKb, blSpeicher ? "" : "  GOAL MISSED");
    std::remove("ZT48Tln.log");
    std::remove("leer.log");
    if (lKleinKb < 0 || lGrossKb < 0)
        BenchAbbruch("the growth during an extraction could not be measured");
    return iLaeufe == 1 || (blZiele && blSpeicher) ? 0 : 1;
}
