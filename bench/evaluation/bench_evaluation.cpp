// Lines per second through the evaluation with its real, durable file work
// (every log line and every data file flushed to disk), on a realistic mix of
// calls and totals, beside the telephone system's own line rate and beside
// the bare cost of one durable append measured in the same run. The two are
// measured in turns, a block of lines each, so the disk's moods meet both.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "benchlauf.h"
#include "zt48com.h"
#include "zt48file.h"
#include "spaltenzeile.h"

namespace
{
std::string TlnText(int iTln)
{
    char sz[16];
    std::snprintf(sz, sizeof(sz), "Tln %d", iTln);
    return sz;
}

// Per 20 calls: 40 call lines, then every extension's total and the whole
// system's total, as a telephone system prints them at the end of a period.
std::vector<std::string> Mischung(int iAnzahl)
{
    std::vector<std::string> zeilen;
    char sz[64];
    for (int i = 0; zeilen.size() < static_cast<size_t>(iAnzahl); ++i) {
        int iTln = 11 + i % 8;
        std::snprintf(sz, sizeof(sz), "%02d.%02d.26", 1 + i % 28, 1 + i % 12);
        std::string sDatum = sz;
        std::snprintf(sz, sizeof(sz), "%02d:%02d", i % 24, i % 60);
        std::string sZeit = sz;
        std::snprintf(sz, sizeof(sz), "    0%08d", 30000000 + i * 7919 % 60000000);
        zeilen.push_back(Zeile({{1, "Verb."}, {11, TlnText(iTln)}, {20, sDatum}, {30, sZeit}, {45, sz}}));
        std::snprintf(sz, sizeof(sz), "%5d", 1 + i % 40);
        std::string sEinh = sz;
        std::snprintf(sz, sizeof(sz), "%10d,%02d DM", i % 40 / 8, (i * 12) % 100);
        zeilen.push_back(Zeile({{11, "Einheiten"}, {30, sEinh}, {45, sz}}));
        if (i % 20 == 19) {
            for (int t = 11; t <= 18; ++t)
                zeilen.push_back(
                    Zeile({{11, TlnText(t)}, {20, "Einheiten"}, {30, "  120"}, {45, "     27,60 DM"}}));
            zeilen.push_back(Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, "  960"}, {47, "    220,80 DM"}}));
        }
    }
    zeilen.resize(static_cast<size_t>(iAnzahl));
    return zeilen;
}

double Sekunden(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

int main(int argc, char **argv)
{
    const bool blKurz = BenchKurz(argc, argv);
    const int iZeilen = blKurz ? 200 : 3000;
    const int iBlock = 50;                 // lines a turn
    const double dLineRate = 960.0 / 60.0; // 9600 bit/s, 10 bits a character, ~60 characters a line

    DatenVorbelegen();
    std::vector<std::string> zeilen = Mischung(iZeilen);
    int fd = open("vergleich.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        BenchAbbruch("cannot open vergleich.log: %s", std::strerror(errno));
    close(fd);
    double dAuswertungSek = 0, dAppendSek = 0;
    for (int iAnf = 0; iAnf < iZeilen; iAnf += iBlock) {
        const int iEnde = std::min(iZeilen, iAnf + iBlock);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = iAnf; i < iEnde; ++i)
            Auswertung(zeilen[static_cast<size_t>(i)].c_str());
        dAuswertungSek += Sekunden(t0);

        // Comparison: one durable append (open, write, fsync, close) per line.
        t0 = std::chrono::steady_clock::now();
        for (int i = iAnf; i < iEnde; ++i) {
            const std::string &s = zeilen[static_cast<size_t>(i)];
            fd = open("vergleich.log", O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0 || write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size()) || fsync(fd) != 0)
                BenchAbbruch("durable append to vergleich.log: %s", std::strerror(errno));
            close(fd);
        }
        dAppendSek += Sekunden(t0);
    }
    tSchreibZustand z;
    SchreibZustand(&z);
    if (z.blFehler)
        BenchAbbruch("the evaluation could not write: %s", z.szText);
    double dAuswertung = iZeilen / dAuswertungSek, dAppend = iZeilen / dAppendSek;

    std::printf("evaluation: %d lines, %.0f lines/s with every file durable%s\n", iZeilen, dAuswertung,
                blKurz ? " (smoke run: figures prove nothing)" : "");
    std::printf("  telephone system line rate: %.0f lines/s -> %.1f x the line rate (goal: 20 x)\n",
                dLineRate, dAuswertung / dLineRate);
    std::printf(
        "  one durable append per line, in turns with it: %.0f lines/s -> evaluation costs %.1f durable "
        "appends a line\n",
        dAppend, dAppend / dAuswertung);
    return blKurz || dAuswertung >= 20 * dLineRate ? 0 : 1;
}
