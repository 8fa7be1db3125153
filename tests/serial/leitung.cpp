// Charge-line helpers for the serial tests and benchmark (see leitung.h).
#include "leitung.h"
#include "spaltenzeile.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

// Each pass of i adds a call line and a units line, and when i % 20 is 19 also eight per-extension
// lines and a total line; the loop runs until at least iAnzahl lines exist. Example: iAnzahl 3 has
// 4 lines after i = 1, which are cut back to 3.
std::vector<std::string> Ladungszeilen(int iAnzahl)
{
    std::vector<std::string> zeilen;
    char sz[64];
    for (int i = 0; zeilen.size() < static_cast<size_t>(iAnzahl); ++i) {
        int iTln = 11 + i % 8;
        std::snprintf(sz, sizeof(sz), "Tln %d", iTln);
        std::string sTln = sz;
        std::snprintf(sz, sizeof(sz), "%02d.%02d.26", 1 + i % 28, 1 + i % 12);
        std::string sDatum = sz;
        std::snprintf(sz, sizeof(sz), "%02d:%02d", i % 24, i % 60);
        std::string sZeit = sz;
        // The number is 30000000 plus (i * 7919) % 60000000, padded to eight digits after a
        // leading 0; for i = 1 it reads 030007919.
        std::snprintf(sz, sizeof(sz), "    0%08d", 30000000 + i * 7919 % 60000000);
        zeilen.push_back(Zeile({{1, "Verb."}, {11, sTln}, {20, sDatum}, {30, sZeit}, {45, sz}}));
        std::snprintf(sz, sizeof(sz), "%5d", 1 + i % 40);
        std::string sEinh = sz;
        // i % 40 / 8 gives the whole part, 0 to 4, and (i * 12) % 100 gives the cents.
        std::snprintf(sz, sizeof(sz), "%10d,%02d DM", i % 40 / 8, (i * 12) % 100);
        zeilen.push_back(Zeile({{11, "Einheiten"}, {30, sEinh}, {45, sz}}));
        if (i % 20 == 19) {
            for (int t = 11; t <= 18; ++t) {
                std::snprintf(sz, sizeof(sz), "Tln %d", t);
                zeilen.push_back(Zeile({{11, sz}, {20, "Einheiten"}, {30, "  120"}, {45, "     27,60 DM"}}));
            }
            zeilen.push_back(Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, "  960"}, {47, "    220,80 DM"}}));
        }
    }
    // Cuts off what the last pass added beyond iAnzahl, so exactly iAnzahl lines come back.
    zeilen.resize(static_cast<size_t>(iAnzahl));
    return zeilen;
}

std::string AufDerLeitung(const std::vector<std::string> &zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    return s;
}

std::string DateiInhalt(const char *pszName)
{
    std::string s;
    FILE *pf = std::fopen(pszName, "rb");
    if (pf == nullptr)
        return s;
    char ach[65536];
    size_t n;
    // Binary mode keeps CR LF as written; chunks of 64 KiB are appended until fread returns 0.
    while ((n = std::fread(ach, 1, sizeof(ach), pf)) > 0)
        s.append(ach, n);
    std::fclose(pf);
    return s;
}

bool WartenBisGroesse(const char *pszName, size_t cb, int iMs)
{
    auto tEnde = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    for (;;) {
        struct stat st;
        // A missing file counts as not reached. The size check comes before the deadline, so even
        // iMs 0 succeeds for a file that is already large enough.
        if (stat(pszName, &st) == 0 && static_cast<size_t>(st.st_size) >= cb)
            return true;
        if (std::chrono::steady_clock::now() > tEnde)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
