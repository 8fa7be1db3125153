// Phone-book search over a book of 10,000 records with the match in the last
// record: KWSearchPbk measured in-process, beside `grep -c` for the same
// number over the same file measured as a whole process, in the same run.
// The goal is a search no slower than grep's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "zt48kw.h"

extern char **environ;

namespace
{

const char szBuch[] = "bench.pbk";
const char szNummer[] = "0891234567";
const int iRecords = 10000;
const int iRunden = 31;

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
    if (pf == nullptr || std::fwrite(s.data(), 1, s.size(), pf) != s.size() || std::fclose(pf) != 0) {
        std::perror(szBuch);
        return 0;
    }
    return s.size();
}

double Sekunden(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One `grep -c` over the book as a whole process, its output to a file;
// the seconds it took, or a negative number when it did not run as expected.
double GrepLauf(const char *pszDatei)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "grep.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    char *argv[] = {const_cast<char *>("grep"), const_cast<char *>("-c"), const_cast<char *>(szNummer),
                    const_cast<char *>(pszDatei), nullptr};
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    int iStatus = 0;
    bool blOk =
        posix_spawnp(&pid, "grep", &fa, nullptr, argv, environ) == 0 && waitpid(pid, &iStatus, 0) == pid;
    double d = Sekunden(t0);
    posix_spawn_file_actions_destroy(&fa);
    // grep exits with 1 when it counted no line, which is no failure here.
    return blOk && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) <= 1 ? d : -1;
}

} // namespace

int main()
{
    size_t cb = BuchSchreiben();
    if (cb == 0)
        return 1;

    FILE *pfLeer = std::fopen("leer.pbk", "wb");
    if (pfLeer == nullptr || std::fclose(pfLeer) != 0)
        return 1;

    std::vector<double> vKW, vGrep, vGrepLeer;
    for (int i = 0; i < iRunden; ++i) {
        char szName[KW_CCH_PBKNAME + 1];
        auto t0 = std::chrono::steady_clock::now();
        uint32_t ulRc = KWSearchPbk(szBuch, szNummer, szName);
        vKW.push_back(Sekunden(t0));
        if (ulRc != 0 || std::string(szName) != "Buero Meier Anna") {
            std::fprintf(stderr, "KWSearchPbk: result %u, name \"%s\"\n", ulRc, szName);
            return 1;
        }
        double dGrepLeer = GrepLauf("leer.pbk");
        double dGrep = GrepLauf(szBuch);
        if (dGrep < 0 || dGrepLeer < 0) {
            std::fprintf(stderr, "grep -c did not run\n");
            return 1;
        }
        vGrep.push_back(dGrep);
        vGrepLeer.push_back(dGrepLeer);
    }
    FILE *pf = std::fopen("grep.out", "r");
    int iTreffer = -1;
    if (pf == nullptr || std::fscanf(pf, "%d", &iTreffer) != 1 || iTreffer != 1) {
        std::fprintf(stderr, "grep -c found %d lines, expected 1\n", iTreffer);
        return 1;
    }
    std::fclose(pf);

    double dKW = Median(vKW), dGrep = Median(vGrep);
    std::printf("phone-book search: %d records, %zu bytes, match in the last record, median of %d runs\n",
                iRecords, cb, iRunden);
    std::printf("  KWSearchPbk (in-process): %.3f ms  (%.0f MB/s)\n", dKW * 1e3, cb / dKW / 1e6);
    std::printf("  grep -c (whole process):  %.3f ms\n", dGrep * 1e3);
    std::printf("  grep -c over an empty file (process start alone): %.3f ms\n", Median(vGrepLeer) * 1e3);
    std::printf("  -> grep takes %.2f x the library's time (goal: >= 1.0, no slower than grep)\n",
                dGrep / dKW);
    return dKW <= dGrep ? 0 : 1;
}
