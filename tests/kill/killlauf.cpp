// The kill run: a writer thread feeds numbered charge lines into the pty at
// a steady rate; the recorder is started, killed at a random moment, started
// again. Every line carries its own number, so afterwards each sent line is
// found in "ZT48.Log" once, or is missing, and every other logged line is the
// rest of a line torn by a kill.
#include "killlauf.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "leitung.h"
#include "spaltenzeile.h"

namespace fs = std::filesystem;

namespace
{
// Line i of the stream; no two alike.
std::string StromZeile(long i)
{
    char sz[64];
    long iRuf = i / 3;
    int iTln = 11 + static_cast<int>(iRuf % 8);
    switch (i % 3) {
    case 0:
        std::snprintf(sz, sizeof(sz), "%13ld", 100000 + i);
        return Zeile(
            {{1, "Verb."}, {11, "Tln " + std::to_string(iTln)}, {20, "05.03.26"}, {30, "14:07"}, {45, sz}});
    case 1:
        std::snprintf(sz, sizeof(sz), "%10ld,%02ld DM", i / 100, i % 100);
        return Zeile({{11, "Einheiten"}, {30, "    1"}, {45, sz}});
    default:
        // Every third line a total: of an extension, every eighth of the whole system.
        std::snprintf(sz, sizeof(sz), "%10ld,%02ld DM", i / 100, i % 100);
        if (iRuf % 8 == 7)
            return Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, "  960"}, {47, sz}});
        return Zeile({{11, "Tln " + std::to_string(iTln)}, {20, "Einheiten"}, {30, "  120"}, {45, sz}});
    }
}

// What a file holds: a log whole CR LF lines, a data file its exact size.
// pblAbgerissen: a log may end in a torn line (the kernel can stop a killed
// process's write at a page boundary); it is counted there, not taken as a
// fault, since the next start cuts it off.
std::string DateiFehler(int *piAbgerissen = nullptr)
{
    for (const auto &e : fs::directory_iterator(".")) {
        std::string sName = e.path().filename().string();
        if (sName == "ZT48Vgb.Dat" || sName == "ZT48Geb.Dat") {
            uintmax_t cb = fs::file_size(e.path());
            if (cb != (sName == "ZT48Vgb.Dat" ? 448u : 315u))
                return sName + " has " + std::to_string(cb) + " bytes";
        } else if (sName.size() > 4 && (sName.ends_with(".log") || sName.ends_with(".Log"))) {
            std::string s = DateiInhalt(sName.c_str());
            if (!s.empty() && !s.ends_with("\r\n")) {
                if (piAbgerissen == nullptr)
                    return sName + " ends in a fragment";
                ++*piAbgerissen;
                s.erase(s.rfind("\r\n") == std::string::npos ? 0 : s.rfind("\r\n") + 2);
            }
            for (size_t i = 0; i < s.size(); ++i)
                if ((s[i] == '\r') != (i + 1 < s.size() && s[i + 1] == '\n') ||
                    (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')))
                    return sName + " has a bare line end at " + std::to_string(i);
        }
    }
    return "";
}

int Temporaere()
{
    int iAnz = 0;
    for (const auto &e : fs::directory_iterator("."))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            ++iAnz;
    return iAnz;
}

// Starts the recorder and waits until its reader runs. pid or -1.
pid_t Starten(const char *pszLeser, int iFsyncMs)
{
    int afd[2];
    if (pipe(afd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(afd[1], STDOUT_FILENO);
        close(afd[0]);
        close(afd[1]);
        std::string sMs = std::to_string(iFsyncMs);
        execl(pszLeser, pszLeser, sMs.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(afd[1]);
    pollfd p = {afd[0], POLLIN, 0};
    char c = 0;
    bool blBereit = pid > 0 && poll(&p, 1, 60000) == 1 && read(afd[0], &c, 1) == 1;
    close(afd[0]);
    if (!blBereit && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}
} // namespace

tKillErgebnis KillLauf(const char *pszLeser, int iKills, int iZeilenProSek, unsigned uSeed, int iFsyncMs)
{
    tKillErgebnis erg;
    Pty pty("COM1");
    if (!pty.Ok()) {
        erg.sFehler = "no pseudo-terminal";
        return erg;
    }
    // Raw from the start: no line editing of what arrives before the first start.
    termios t;
    tcgetattr(pty.fdSlave, &t);
    cfmakeraw(&t);
    tcsetattr(pty.fdSlave, TCSANOW, &t);

    std::atomic<bool> blStop{false};
    std::atomic<long> lGeschrieben{0};
    std::thread schreiber([&] {
        auto tNaechste = std::chrono::steady_clock::now();
        const auto dt = std::chrono::microseconds(1000000 / (iZeilenProSek > 0 ? iZeilenProSek : 1));
        for (long i = 0; !blStop; ++i) {
            if (!pty.Write(StromZeile(i) + "\r\n"))
                break;
            lGeschrieben = i + 1;
            if (iZeilenProSek > 0) {
                tNaechste += dt;
                std::this_thread::sleep_until(tNaechste);
            }
        }
    });

    std::mt19937 zufall(uSeed);
    std::uniform_int_distribution<int> verzug(0, 150); // ms after the reader started
    for (int k = 0; k < iKills && erg.sFehler.empty(); ++k) {
        pid_t pid = Starten(pszLeser, iFsyncMs);
        if (pid < 0) {
            erg.sFehler = "the recorder did not start";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(verzug(zufall)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ++erg.iKills;
        erg.sFehler = DateiFehler(&erg.iAbgerissen);
        erg.iTempMax = std::max(erg.iTempMax, Temporaere());
    }
    // Once more to the end of the stream, then a clean stop. Started before
    // the stream stops: a writer as fast as the line waits for a reader.
    pid_t pid = erg.sFehler.empty() ? Starten(pszLeser, iFsyncMs) : -1;
    if (pid < 0) {
        // Nobody reads any more: the writer must not wait for room.
        int iMaster = pty.fdMaster;
        fcntl(iMaster, F_SETFL, fcntl(iMaster, F_GETFL) | O_NONBLOCK);
    }
    blStop = true;
    schreiber.join();
    erg.lGesendet = lGeschrieben;
    const std::string sLetzte = StromZeile(erg.lGesendet - 1) + "\r\n";
    if (pid > 0) {
        auto tEnde = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!DateiInhalt("ZT48.Log").ends_with(sLetzte) && std::chrono::steady_clock::now() < tEnde)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, SIGTERM);
        int iStatus = 0;
        waitpid(pid, &iStatus, 0);
        if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
            erg.sFehler = "the last run did not end cleanly";
        else if (!DateiInhalt("ZT48.Log").ends_with(sLetzte))
            erg.sFehler = "the last line never reached ZT48.Log";
        else
            erg.sFehler = DateiFehler();
    } else if (erg.sFehler.empty()) {
        erg.sFehler = "the recorder did not start for the last run";
    }
    erg.iTempEnde = Temporaere();

    // Which sent lines reached the log, and what else did.
    std::map<std::string, long> nummer;
    for (long i = 0; i < erg.lGesendet; ++i)
        nummer[StromZeile(i)] = i;
    std::vector<int> gesehen(static_cast<size_t>(erg.lGesendet), 0);
    std::string sLog = DateiInhalt("ZT48.Log");
    long lLetzte = -1;
    for (size_t iAnf = 0, iEnd; (iEnd = sLog.find("\r\n", iAnf)) != std::string::npos; iAnf = iEnd + 2) {
        auto it = nummer.find(sLog.substr(iAnf, iEnd - iAnf));
        if (it == nummer.end()) {
            ++erg.lZerrissen;
            continue;
        }
        if (gesehen[static_cast<size_t>(it->second)]++ > 0)
            ++erg.lDoppelt;
        erg.lVerlorenMax = std::max(erg.lVerlorenMax, it->second - lLetzte - 1);
        lLetzte = it->second;
    }
    // A fragment is never a call: the call logs hold only lines as sent.
    for (const auto &e : fs::directory_iterator(".")) {
        std::string sName = e.path().filename().string();
        if (sName != "ZT48Tln.log" &&
            !(sName.starts_with("Tln") && sName.ends_with(".log") && sName.find("Geb") == std::string::npos))
            continue;
        std::string s = DateiInhalt(sName.c_str());
        for (size_t iAnf = 0, iEnd; (iEnd = s.find("\r\n", iAnf)) != std::string::npos; iAnf = iEnd + 2)
            if (nummer.find(s.substr(iAnf, iEnd - iAnf)) == nummer.end())
                ++erg.lBruchAusgewertet;
    }
    long lFehlend = 0;
    for (int i : gesehen)
        lFehlend += i == 0;
    // Each fragment is the rest of one torn line; the other missing lines were whole.
    erg.lVerloren = std::max(0L, lFehlend - erg.lZerrissen);
    return erg;
}
