// The reader on a pseudo-terminal linked as COM1, fed a backlog as fast as
// the line takes it, with every file durable: characters per second from the
// first byte written to the last line logged, beside the telephone system's
// line rate (9600 bit/s, 960 characters/s) and beside line-by-line saving
// (the evaluation alone, every line flushed on its own) in the same run; the
// same with every flush to disk delayed by 30 ms, as on the disks offices
// have, with the flushes per line; and kill -9 of a recorder at random
// moments while lines stream: the lines taken from the kernel but never logged.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "killlauf.h"
#include "plfile.h"
#include "plthread.h"
#include "leitung.h"
#include "zt48com.h"
#include "zt48file.h"

namespace
{
double Sekunden(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A fresh working directory for one measurement.
void Verzeichnis(const char *pszName)
{
    std::filesystem::remove_all(pszName);
    std::filesystem::create_directory(pszName);
    std::filesystem::current_path(pszName);
    DatenVorbelegen();
    usAktTlnNr = 0;
}

std::atomic<long> lFlushes{0};
int iVerzugMs = 0;
int FsyncGezaehlt(int fd)
{
    ++lFlushes;
    if (iVerzugMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(iVerzugMs));
    return ::fsync(fd);
}

struct tLauf {
    double dZeichenProSek = 0;
    double dFlushesProZeile = 0;
    bool blGanz = false;
};

// The reader thread on the burst through a pty.
tLauf Leser(const char *pszDir, const std::string &sLeitung, size_t iZeilen)
{
    const std::filesystem::path pfadStart = std::filesystem::current_path();
    Verzeichnis(pszDir);
    tLauf l;
    {
        Pty pty("COM1");
        if (!pty.Ok() || ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1) != 0) {
            std::fprintf(stderr, "bench_serial: no pseudo-terminal as COM1\n");
            std::exit(2);
        }
        blStopCom = FALSE;
        lFlushes = 0;
        int iThread = BeginThread(StartLog, 65536, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        bool fGeschrieben = pty.Write(sLeitung);
        bool fAngekommen = WartenBisGroesse("ZT48.Log", sLeitung.size(), 3600 * 1000);
        l.dZeichenProSek = static_cast<double>(sLeitung.size()) / Sekunden(t0);
        blStopCom = TRUE;
        JoinThread(iThread);
        l.dFlushesProZeile = static_cast<double>(lFlushes) / static_cast<double>(iZeilen);
        l.blGanz = fGeschrieben && fAngekommen && DateiInhalt("ZT48.Log") == sLeitung;
    }
    std::filesystem::current_path(pfadStart);
    return l;
}

// Line-by-line saving: the evaluation alone, no pass, the first iZeilen lines.
tLauf ZeileFuerZeile(const char *pszDir, const std::vector<std::string> &zeilen, size_t iZeilen)
{
    const std::filesystem::path pfadStart = std::filesystem::current_path();
    Verzeichnis(pszDir);
    tLauf l;
    lFlushes = 0;
    size_t cch = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < iZeilen; ++i) {
        Auswertung(zeilen[i].c_str());
        cch += zeilen[i].size() + 2;
    }
    l.dZeichenProSek = static_cast<double>(cch) / Sekunden(t0);
    l.dFlushesProZeile = static_cast<double>(lFlushes) / static_cast<double>(iZeilen);
    l.blGanz = true;
    std::filesystem::current_path(pfadStart);
    return l;
}
} // namespace

int main()
{
    const double dLeitung = 960.0; // characters/s at 9600 bit/s, 10 bits a character
    const size_t CB_STOSS = 1 << 20, CB_STOSS_LANGSAM = 1 << 16;
    plFile.pFsync = FsyncGezaehlt;

    std::vector<std::string> zeilen;
    for (int iAnz = 12000; AufDerLeitung(zeilen).size() < CB_STOSS; iAnz += 500)
        zeilen = Ladungszeilen(iAnz);
    const std::string sLeitung = AufDerLeitung(zeilen);
    size_t iZeilenLangsam = 0;
    for (size_t cb = 0; cb < CB_STOSS_LANGSAM; cb += zeilen[iZeilenLangsam++].size() + 2) {
    }
    const std::vector<std::string> zeilenLangsam(zeilen.begin(),
                                                 zeilen.begin() + static_cast<long>(iZeilenLangsam));
    const std::string sLeitungLangsam = AufDerLeitung(zeilenLangsam);

    tLauf leser = Leser("leser", sLeitung, zeilen.size());
    tLauf einzeln = ZeileFuerZeile("einzeln", zeilen, 2000);
    iVerzugMs = 30;
    tLauf leserLangsam = Leser("leser30", sLeitungLangsam, zeilenLangsam.size());
    tLauf einzelnLangsam = ZeileFuerZeile("einzeln30", zeilen, 60);
    iVerzugMs = 0;
    PlFileReset();

    // kill -9 of the windowless recorder beside this program.
    char szSelbst[4096] = {};
    ssize_t cch = readlink("/proc/self/exe", szSelbst, sizeof(szSelbst) - 1);
    std::string sLeser =
        std::filesystem::path(std::string(szSelbst, cch > 0 ? static_cast<size_t>(cch) : 0)).parent_path() /
        "kill_leser";
    const std::filesystem::path pfadStart = std::filesystem::current_path();
    Verzeichnis("kill");
    tKillErgebnis kill = KillLauf(sLeser.c_str(), 200, 64, 1234);
    std::filesystem::current_path(pfadStart);
    double dVerlorenProKill = kill.iKills > 0 ? static_cast<double>(kill.lVerloren) / kill.iKills : 1e9;

    std::printf("reader: %zu lines, %zu characters through the pty, %s\n", zeilen.size(), sLeitung.size(),
                leser.blGanz ? "all logged whole and in order" : "LINES LOST OR OUT OF ORDER");
    std::printf("  reader, flush per pass:      %8.0f characters/s, %.3f flushes a line\n",
                leser.dZeichenProSek, leser.dFlushesProZeile);
    std::printf("  line-by-line saving:         %8.0f characters/s, %.3f flushes a line (first 2000 lines)\n",
                einzeln.dZeichenProSek, einzeln.dFlushesProZeile);
    std::printf(
        "  line rate:                   %8.0f characters/s -> reader at %.1f x the line rate (goal: 10 x),"
        " %.1f x line-by-line (goal: >= 1)\n",
        dLeitung, leser.dZeichenProSek / dLeitung, leser.dZeichenProSek / einzeln.dZeichenProSek);
    std::printf("every flush delayed by 30 ms, %zu lines, %zu characters, %s\n", zeilenLangsam.size(),
                sLeitungLangsam.size(),
                leserLangsam.blGanz ? "all logged whole and in order" : "LINES LOST OR OUT OF ORDER");
    std::printf("  reader, flush per pass:      %8.0f characters/s -> %.1f x the line rate (goal: 3 x), "
                "%.3f flushes a line (goal: <= 0.2)\n",
                leserLangsam.dZeichenProSek, leserLangsam.dZeichenProSek / dLeitung,
                leserLangsam.dFlushesProZeile);
    std::printf(
        "  line-by-line saving:         %8.0f characters/s -> %.2f x the line rate, %.3f flushes a line "
        "(first 60 lines)\n",
        einzelnLangsam.dZeichenProSek, einzelnLangsam.dZeichenProSek / dLeitung,
        einzelnLangsam.dFlushesProZeile);
    std::printf(
        "kill -9: %d kills at random moments, %ld lines streamed at 64 lines/s: %ld whole lines taken from "
        "the "
        "kernel and never logged, %.2f a kill (goal: <= 1), at most %ld at once; %ld torn in assembly; "
        "%ld logged twice; %d logs ended in a torn line after a kill (cut off at the next start); files %s; "
        "temporaries at most %d, %d left\n",
        kill.iKills, kill.lGesendet, kill.lVerloren, dVerlorenProKill, kill.lVerlorenMax, kill.lZerrissen,
        kill.lDoppelt, kill.iAbgerissen, kill.sFehler.empty() ? "whole" : kill.sFehler.c_str(), kill.iTempMax,
        kill.iTempEnde);

    bool fZiele = leser.blGanz && leserLangsam.blGanz && kill.sFehler.empty() && kill.lDoppelt == 0 &&
                  leser.dZeichenProSek >= 10 * dLeitung && leser.dZeichenProSek >= einzeln.dZeichenProSek &&
                  leserLangsam.dZeichenProSek >= 3 * dLeitung && leserLangsam.dFlushesProZeile <= 0.2 &&
                  dVerlorenProKill <= 1.0;
    return fZiele ? 0 : 1;
}
