// Phone-book search over a book of 10,000 records with the match in the last
// record: KWSearchPbk measured in-process, once on a book just changed (read
// from the file) and once on a book searched before (kept), beside `grep -c`
// for the same number over the same file as a whole process, less grep's
// own start (grep over an empty file), all in the same run, the runs
// interleaved. The goal is a search no slower than grep's work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "benchlauf.h"
#include "zt48kw.h"

namespace
{

const char szBuch[] = "bench.pbk";
const char szNummer[] = "0891234567";
const int iRecords = 10000;

// A Faxworks-like book: name, first name, number with separators, a note,
// a company and a fax number; none but the last record holds the number.
size_t BuchSchreiben()
{
    std::string s;
    char sz[256];
    for (int i = 0; i < iRecords - 1; ++i) {
        std::snprintf(sz, sizeof(sz),
                      "Nachname%d,Vorname%d,030 %03d %04d,Kunde seit %d,Firma %d GmbH,+49 30 %07d\r\n", i,
                      i % 97, i % 1000, (i * 7919) % 10000, 1980 + i % 40, i % 500, (i * 104729) % 10000000);
        s += sz;
    }
    s += "Meier,Anna,0891234567,,Buero,\r\n";
    FILE *pf = std::fopen(szBuch, "wb");
    if (pf == nullptr || std::fwrite(s.data(), 1, s.size(), pf) != s.size() || std::fclose(pf) != 0)
        BenchAbbruch("cannot write %s", szBuch);
    return s.size();
}

// Gives the book other times, as an edit an hour ago would: the library
// reads it anew.
void BuchGeaendert(int i)
{
    const struct timespec t[2] = {{time(nullptr) - 3600 - i, 0}, {time(nullptr) - 3600 - i, 0}};
    if (utimensat(AT_FDCWD, szBuch, t, 0) != 0)
        BenchAbbruch("cannot set the times of %s", szBuch);
}

// One search, checked; its seconds.
double Suche()
{
    char szName[KW_CCH_PBKNAME + 1];
    double t0 = BenchJetzt();
    uint32_t ulRc = KWSearchPbk(szBuch, szNummer, szName);
    double t = BenchJetzt() - t0;
    if (ulRc != 0 || std::string(szName) != "Buero Meier Anna")
        BenchAbbruch("KWSearchPbk: result %u, name \"%s\"", ulRc, szName);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    const bool blKurz = BenchKurz(argc, argv);
    const int iRunden = blKurz ? 3 : 31;
    size_t cb = BuchSchreiben();
    FILE *pfLeer = std::fopen("leer.pbk", "wb");
    if (pfLeer == nullptr || std::fclose(pfLeer) != 0)
        BenchAbbruch("cannot write leer.pbk");

    std::vector<double> vKW, vKWGehalten, vGrep, vGrepLeer;
    for (int i = 0; i < iRunden; ++i) {
        BuchGeaendert(i);
        vKW.push_back(Suche());
        Suche(); // searched again: from now on kept
        vKWGehalten.push_back(Suche());
        double dGrepLeer = BenchProzess({"grep", "-c", szNummer, "leer.pbk"}, "/dev/null", 1);
        double dGrep = BenchProzess({"grep", "-c", szNummer, szBuch}, "grep.out", 1);
        if (dGrep < 0 || dGrepLeer < 0)
            BenchAbbruch("grep -c did not run");
        vGrep.push_back(dGrep);
        vGrepLeer.push_back(dGrepLeer);
    }
    FILE *pf = std::fopen("grep.out", "r");
    int iTreffer = -1;
    if (pf == nullptr || std::fscanf(pf, "%d", &iTreffer) != 1 || iTreffer != 1)
        BenchAbbruch("grep -c found %d lines, expected 1", iTreffer);
    std::fclose(pf);

    double dKW = BenchMedian(vKW), dKWGehalten = BenchMedian(vKWGehalten), dGrep = BenchMedian(vGrep),
           dGrepLeer = BenchMedian(vGrepLeer);
    // grep's work: each run less the start measured beside it.
    std::vector<double> vGrepArbeit;
    for (size_t i = 0; i < vGrep.size(); ++i)
        vGrepArbeit.push_back(vGrep[i] - vGrepLeer[i]);
    double dGrepArbeit = BenchMedian(vGrepArbeit);
    std::printf("phone-book search: %d records, %zu bytes, match in the last record, median of %d runs%s\n",
                iRecords, cb, iRunden, blKurz ? " (smoke run: figures prove nothing)" : "");
    std::printf("  KWSearchPbk, book just changed (in-process): %.3f ms  (%.0f MB/s)\n", dKW * 1e3,
                cb / dKW / 1e6);
    std::printf("  KWSearchPbk, book kept (in-process):         %.4f ms\n", dKWGehalten * 1e3);
    std::printf("  grep -c (whole process):                     %.3f ms\n", dGrep * 1e3);
    std::printf("  grep -c over an empty file (its start):      %.3f ms\n", dGrepLeer * 1e3);
    std::printf("  grep's work (each run less its start):       %.3f ms\n", dGrepArbeit * 1e3);
    std::printf(
        "  -> grep's work takes %.2f x the search of a changed book (goal: >= 1.0), %.0f x the search "
        "of a kept one\n",
        dGrepArbeit / dKW, dGrepArbeit / dKWGehalten);
    return blKurz || dKW <= dGrepArbeit ? 0 : 1;
}
