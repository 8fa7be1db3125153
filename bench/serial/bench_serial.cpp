// A backlog of 1 MiB of charge lines written into a pseudo-terminal linked as
// COM1 as fast as the line takes them, read by the real reader thread and
// evaluated with every file durable: characters per second from the first
// byte written to the last line logged, beside the telephone system's line
// rate (9600 bit/s, 960 characters/s) and beside the evaluation alone over the
// same lines in the same run (the reader's own share of the time).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plthread.h"
#include "ptyhelfer.h"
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
} // namespace

int main()
{
    const double dLeitung = 960.0; // characters/s at 9600 bit/s, 10 bits a character
    const size_t CB_STOSS = 1 << 20;

    std::vector<std::string> zeilen;
    for (int iAnz = 12000; AufDerLeitung(zeilen).size() < CB_STOSS; iAnz += 500)
        zeilen = Ladungszeilen(iAnz);
    const std::string sLeitung = AufDerLeitung(zeilen);
    const std::filesystem::path pfadStart = std::filesystem::current_path();

    // The reader on the line.
    Verzeichnis("leser");
    double dLeser = 0;
    bool fGanz = false;
    {
        Pty pty("COM1");
        if (!pty.Ok() || ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1) != 0) {
            std::fprintf(stderr, "bench_serial: no pseudo-terminal as COM1\n");
            return 2;
        }
        blStopCom = FALSE;
        int iThread = BeginThread(StartLog, 65536, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        bool fGeschrieben = pty.Schreiben(sLeitung);
        bool fAngekommen = WartenBisGroesse("ZT48.Log", sLeitung.size(), 3600 * 1000);
        dLeser = static_cast<double>(sLeitung.size()) / Sekunden(t0);
        blStopCom = TRUE;
        JoinThread(iThread);
        fGanz = fGeschrieben && fAngekommen && DateiInhalt("ZT48.Log") == sLeitung;
    }
    std::filesystem::current_path(pfadStart);

    // Comparison: the evaluation alone, the same lines, the same disk.
    Verzeichnis("auswertung");
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &s : zeilen)
        Auswertung(s.c_str());
    double dAuswertung = static_cast<double>(sLeitung.size()) / Sekunden(t0);
    std::filesystem::current_path(pfadStart);

    std::printf("reader: %zu lines, %zu characters through the pty, %s\n", zeilen.size(), sLeitung.size(),
                fGanz ? "all logged whole and in order" : "LINES LOST OR OUT OF ORDER");
    std::printf("  reader:         %8.0f characters/s with every file durable\n", dLeser);
    std::printf("  line rate:      %8.0f characters/s -> reader at %.1f x the line rate (goal: 10 x)\n",
                dLeitung, dLeser / dLeitung);
    std::printf("  one character a 20 ms pass:  %4.0f characters/s at most\n", 1000.0 / 20);
    std::printf(
        "  evaluation alone, same lines, same run: %8.0f characters/s -> reader keeps %.0f %% of it\n",
        dAuswertung, 100.0 * dLeser / dAuswertung);
    return fGanz && dLeser >= 10 * dLeitung ? 0 : 1;
}
