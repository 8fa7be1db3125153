// The reader on a pseudo-terminal linked as COM1, fed a backlog as fast as
// the line takes it, with every file durable: characters per second from the
// first byte written to the last line logged, beside the telephone system's
// line rate (9600 bit/s, 960 characters/s) and beside line-by-line saving
// (the evaluation alone, every line flushed on its own) in the same run; the
// same with every flush to disk delayed by 30 ms, as on the disks offices
// have, with the flushes per line; the latency from a call's last byte to the
// call durable in "ZT48Vgb.Dat", beside the same writes made directly; the
// window program idle and at one line a second (wake-ups and CPU time of all
// its threads, from /proc), beside `cat` reading a line of its own at the
// same moments; and kill -9 of a recorder at random moments while lines
// stream, at 64 lines a second and as fast as the line takes them: the lines
// taken from the kernel but never logged.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "benchlauf.h"
#include "killlauf.h"
#include "plfile.h"
#include "plthread.h"
#include "leitung.h"
#include "zt48com.h"
#include "zt48file.h"

extern char **environ;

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

// ---------------------------------------------------------------------------
// Latency: a call's two lines in one write, until the directory flush that
// follows the rename of "ZT48Vgb.Dat" has returned on the reader's thread.

std::mutex mtxDauerhaft;
std::condition_variable cvDauerhaft;
std::thread::id idLeser;                          // whose flushes are waited for
bool fVgbUmbenannt = false;                       // under mtxDauerhaft
std::chrono::steady_clock::time_point tDauerhaft; // under mtxDauerhaft
long lDauerhaft = 0;                              // under mtxDauerhaft

int RenameBeobachtet(const char *pszVon, const char *pszNach)
{
    int iRc = ::rename(pszVon, pszNach);
    if (iRc == 0 && std::string(pszNach).ends_with("ZT48Vgb.Dat") && std::this_thread::get_id() == idLeser) {
        std::lock_guard<std::mutex> lock(mtxDauerhaft);
        fVgbUmbenannt = true;
    }
    return iRc;
}

int FsyncBeobachtet(int fd)
{
    int iRc = ::fsync(fd);
    struct stat st;
    if (std::this_thread::get_id() == idLeser && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::lock_guard<std::mutex> lock(mtxDauerhaft);
        if (fVgbUmbenannt) {
            fVgbUmbenannt = false;
            tDauerhaft = std::chrono::steady_clock::now();
            ++lDauerhaft;
            cvDauerhaft.notify_all();
        }
    }
    return iRc;
}

void LeserEinstieg(void *)
{
    idLeser = std::this_thread::get_id();
    ComLog();
}

struct tLatenz {
    double dLeser = 0, dDirekt = 0; // medians, seconds
    double dLeserMax = 0;
};

// The i-th call, its two lines as the telephone system sends them.
std::string Anruf(int i)
{
    char sz1[96], sz2[96];
    std::snprintf(sz1, sizeof sz1, "Verb.     Tln %d   06.03.96  14:%02d              0301%06d", 11 + i % 8,
                  i % 60, i);
    std::snprintf(sz2, sizeof sz2, "          Einheiten              %d                   %d,%02d DM",
                  1 + i % 9, i / 100, i % 100);
    return std::string(sz1) + "\r\n" + sz2 + "\r\n";
}

tLatenz Latenz(const char *pszDir, int iAnrufe)
{
    const std::filesystem::path pfadStart = std::filesystem::current_path();
    Verzeichnis(pszDir);
    tLatenz l;
    plFile.pRename = RenameBeobachtet;
    plFile.pFsync = FsyncBeobachtet;
    std::vector<double> vLeser, vDirekt;
    {
        Pty pty("COM1");
        if (!pty.Ok() || ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1) != 0)
            BenchAbbruch("no pseudo-terminal as COM1");
        blStopCom = FALSE;
        int iThread = BeginThread(LeserEinstieg, 65536, nullptr);
        if (iThread <= 0)
            BenchAbbruch("the reader thread did not start");
        for (int i = 0; i < iAnrufe; ++i) {
            // Through the reader: from the last byte handed to the line.
            std::unique_lock<std::mutex> lock(mtxDauerhaft);
            const long lVorher = lDauerhaft;
            lock.unlock();
            if (!pty.Write(Anruf(2 * i)))
                BenchAbbruch("the pseudo-terminal refused the call");
            auto t0 = std::chrono::steady_clock::now();
            lock.lock();
            if (!cvDauerhaft.wait_for(lock, std::chrono::seconds(60), [&] { return lDauerhaft > lVorher; }))
                BenchAbbruch("call %d never became durable in ZT48Vgb.Dat", 2 * i);
            double d = std::chrono::duration<double>(tDauerhaft - t0).count();
            lock.unlock();
            vLeser.push_back(d);
            l.dLeserMax = std::max(l.dLeserMax, d);
        }
        ComStoppen();
        JoinThread(iThread);
    }
    // Directly, once the reader has ended (one thread drives the passes):
    // the same lines evaluated and their pass committed on this thread.
    DurchgangEnde();
    for (int i = 0; i < iAnrufe; ++i) {
        std::string sAnruf = Anruf(2 * i + 1);
        std::string sZeile1 = sAnruf.substr(0, sAnruf.find('\r'));
        std::string sZeile2 = sAnruf.substr(sAnruf.find('\n') + 1);
        sZeile2.resize(sZeile2.size() - 2);
        auto t0 = std::chrono::steady_clock::now();
        Auswertung(sZeile1.c_str());
        Auswertung(sZeile2.c_str());
        DurchgangEnde();
        vDirekt.push_back(Sekunden(t0));
    }
    tSchreibZustand z;
    SchreibZustand(&z);
    if (z.blFehler)
        BenchAbbruch("the latency run could not write: %s", z.szText);
    PlFileReset();
    l.dLeser = BenchMedian(vLeser);
    l.dDirekt = BenchMedian(vDirekt);
    std::filesystem::current_path(pfadStart);
    return l;
}

// ---------------------------------------------------------------------------
// The window program idle and at one line a second, beside cat.

struct tStand {
    long lWecken = 0;   // voluntary context switches of all threads
    double dCpuSek = 0; // time on a CPU of all threads
};

tStand Stand(pid_t pid)
{
    tStand st;
    const std::string sTasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(sTasks, ec)) {
        std::ifstream fStatus(e.path() / "status");
        for (std::string s; std::getline(fStatus, s);)
            if (s.starts_with("voluntary_ctxt_switches:"))
                st.lWecken += std::atol(s.c_str() + std::strlen("voluntary_ctxt_switches:"));
        std::ifstream fSched(e.path() / "schedstat");
        double dNs = 0;
        if (fSched >> dNs)
            st.dCpuSek += dNs / 1e9;
    }
    if (ec)
        BenchAbbruch("cannot read %s: %s", sTasks.c_str(), ec.message().c_str());
    return st;
}

// Starts argv in the working directory with stdin from pszEingabe (or
// /dev/null), output to files; its pid.
pid_t Starten(const std::vector<std::string> &argv, const char *pszEingabe)
{
    std::vector<char *> args;
    for (const std::string &s : argv)
        args.push_back(const_cast<char *>(s.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, pszEingabe, O_RDONLY | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (argv[0].substr(argv[0].rfind('/') + 1) + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "stderr.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    int iRc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (iRc != 0)
        BenchAbbruch("cannot start %s: %s", argv[0].c_str(), std::strerror(iRc));
    return pid;
}

void Roh(const Pty &pty)
{
    termios t;
    tcgetattr(pty.fdSlave, &t);
    cfmakeraw(&t);
    tcsetattr(pty.fdSlave, TCSANOW, &t);
}

struct tRuhe {
    double dWeckenProSek = 0, dCpuSekProStunde = 0, dWeckenProZeile = 0;
    double dCatWeckenProSek = 0, dCatCpuSekProStunde = 0, dCatWeckenProZeile = 0;
};

// The window program in pszDir (COM1 a pty) and cat (its own pty), both
// idle for iSekunden, then iZeilen lines iMsAbstand apart to each.
tRuhe Ruhe(const char *pszDir, int iSekunden, int iZeilen, int iMsAbstand)
{
    const std::filesystem::path pfadStart = std::filesystem::current_path();
    std::filesystem::create_directories(pszDir);
    std::filesystem::current_path(pszDir);
    tRuhe r;
    {
        Pty pty("COM1"), ptyCat("CAT");
        if (!pty.Ok() || !ptyCat.Ok())
            BenchAbbruch("no pseudo-terminals for the program and cat");
        Roh(pty);
        Roh(ptyCat);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pid_t pid = Starten({ZT48_PROGRAMM}, "/dev/null");
        pid_t pidCat = Starten({"cat"}, "CAT");
        // Both read: a first line has arrived.
        const std::string sErste = Anruf(0);
        if (!pty.Write(sErste) || !ptyCat.Write(sErste) ||
            !WartenBisGroesse("ZT48.Log", sErste.size(), 60000) ||
            !WartenBisGroesse("cat.out", sErste.size(), 60000))
            BenchAbbruch("the program or cat does not read its line (see %s/stderr.txt)", pszDir);
        // Settled: the window has drawn what the first line told it.
        std::this_thread::sleep_for(std::chrono::milliseconds(iMsAbstand));

        tStand a = Stand(pid), aCat = Stand(pidCat);
        std::this_thread::sleep_for(std::chrono::seconds(iSekunden));
        tStand b = Stand(pid), bCat = Stand(pidCat);
        r.dWeckenProSek = static_cast<double>(b.lWecken - a.lWecken) / iSekunden;
        r.dCpuSekProStunde = (b.dCpuSek - a.dCpuSek) / iSekunden * 3600;
        r.dCatWeckenProSek = static_cast<double>(bCat.lWecken - aCat.lWecken) / iSekunden;
        r.dCatCpuSekProStunde = (bCat.dCpuSek - aCat.dCpuSek) / iSekunden * 3600;

        std::string sAlles = sErste;
        a = Stand(pid);
        aCat = Stand(pidCat);
        auto tNaechste = std::chrono::steady_clock::now();
        for (int i = 1; i <= iZeilen; ++i) {
            const std::string sZeile = Anruf(i).substr(0, Anruf(i).find('\n') + 1);
            if (!pty.Write(sZeile) || !ptyCat.Write(sZeile))
                BenchAbbruch("a pseudo-terminal refused a line");
            sAlles += sZeile;
            tNaechste += std::chrono::milliseconds(iMsAbstand);
            std::this_thread::sleep_until(tNaechste);
        }
        if (!WartenBisGroesse("ZT48.Log", sAlles.size(), 60000) ||
            !WartenBisGroesse("cat.out", sAlles.size(), 60000))
            BenchAbbruch("the program or cat lost a line");
        b = Stand(pid);
        bCat = Stand(pidCat);
        r.dWeckenProZeile = static_cast<double>(b.lWecken - a.lWecken) / iZeilen;
        r.dCatWeckenProZeile = static_cast<double>(bCat.lWecken - aCat.lWecken) / iZeilen;

        kill(pid, SIGTERM);
        kill(pidCat, SIGTERM);
        int iStatus = 0;
        waitpid(pid, &iStatus, 0);
        waitpid(pidCat, nullptr, 0);
        if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
            BenchAbbruch("the program did not end cleanly on SIGTERM (see %s/stderr.txt)", pszDir);
    }
    std::filesystem::current_path(pfadStart);
    return r;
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
        if (!pty.Ok() || ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1) != 0)
            BenchAbbruch("no pseudo-terminal as COM1");
        blStopCom = FALSE;
        lFlushes = 0;
        int iThread = BeginThread(StartLog, 65536, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        bool fGeschrieben = pty.Write(sLeitung);
        bool fAngekommen = WartenBisGroesse("ZT48.Log", sLeitung.size(), 3600 * 1000);
        // Logged is not yet durable: the reader's last pass ends before it stops.
        ComStoppen();
        JoinThread(iThread);
        l.dZeichenProSek = static_cast<double>(sLeitung.size()) / Sekunden(t0);
        tSchreibZustand z;
        SchreibZustand(&z);
        if (z.blFehler)
            BenchAbbruch("the reader could not write: %s", z.szText);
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

int main(int argc, char **argv)
{
    const bool blKurz = BenchKurz(argc, argv);
    const double dLeitung = 960.0; // characters/s at 9600 bit/s, 10 bits a character
    const size_t CB_STOSS = blKurz ? 1 << 16 : 1 << 20, CB_STOSS_LANGSAM = blKurz ? 1 << 13 : 1 << 16;
    const int iRuheSek = blKurz ? 1 : 30, iRuheZeilen = blKurz ? 2 : 20, iAnrufe = blKurz ? 5 : 60,
              iKills = blKurz ? 5 : 200;
    plFile.pFsync = FsyncGezaehlt;

    std::vector<std::string> zeilen;
    for (int iAnz = 500; AufDerLeitung(zeilen).size() < CB_STOSS; iAnz += 500)
        zeilen = Ladungszeilen(iAnz);
    const std::string sLeitung = AufDerLeitung(zeilen);
    size_t iZeilenLangsam = 0;
    for (size_t cb = 0; cb < CB_STOSS_LANGSAM; cb += zeilen[iZeilenLangsam++].size() + 2) {
    }
    const std::vector<std::string> zeilenLangsam(zeilen.begin(),
                                                 zeilen.begin() + static_cast<long>(iZeilenLangsam));
    const std::string sLeitungLangsam = AufDerLeitung(zeilenLangsam);
    const size_t iEinzeln = std::min<size_t>(blKurz ? 100 : 2000, zeilen.size()),
                 iEinzelnLangsam = blKurz ? 10 : 60;

    tLauf leser = Leser("leser", sLeitung, zeilen.size());
    tLauf einzeln = ZeileFuerZeile("einzeln", zeilen, iEinzeln);
    iVerzugMs = 30;
    tLauf leserLangsam = Leser("leser30", sLeitungLangsam, zeilenLangsam.size());
    tLauf einzelnLangsam = ZeileFuerZeile("einzeln30", zeilen, iEinzelnLangsam);
    iVerzugMs = 0;
    PlFileReset();

    tLatenz latenz = Latenz("latenz", iAnrufe);

    // The window program on a disk where flushes never wait (tmpfs): its
    // own wake-ups; and on the benchmark's disk, where each flush waits.
    char szTmpfs[] = "/dev/shm/zt48bench.XXXXXX";
    const bool blTmpfs = mkdtemp(szTmpfs) != nullptr;
    const int iMsAbstand = blKurz ? 200 : 1000;
    tRuhe ruhe = Ruhe(blTmpfs ? szTmpfs : "ruhe", iRuheSek, iRuheZeilen, iMsAbstand);
    if (blTmpfs)
        std::filesystem::remove_all(szTmpfs);
    tRuhe ruheDisk = Ruhe("ruhe-platte", blKurz ? 1 : 10, blKurz ? 2 : 10, iMsAbstand);

    // kill -9 of the windowless recorder beside this program.
    char szSelbst[4096] = {};
    ssize_t cch = readlink("/proc/self/exe", szSelbst, sizeof(szSelbst) - 1);
    std::string sLeser =
        std::filesystem::path(std::string(szSelbst, cch > 0 ? static_cast<size_t>(cch) : 0)).parent_path() /
        "kill_leser";
    const std::filesystem::path pfadStart = std::filesystem::current_path();
    Verzeichnis("kill");
    tKillErgebnis kill = KillLauf(sLeser.c_str(), iKills, 64, 1234);
    std::filesystem::current_path(pfadStart);
    Verzeichnis("kill-schnell");
    tKillErgebnis killSchnell = KillLauf(sLeser.c_str(), iKills, 0, 4321);
    std::filesystem::current_path(pfadStart);
    auto proKill = [](const tKillErgebnis &k) {
        return k.iKills > 0 ? static_cast<double>(k.lVerloren) / k.iKills : 1e9;
    };
    double dVerlorenProKill = proKill(kill), dVerlorenProKillSchnell = proKill(killSchnell);

    if (blKurz)
        std::printf("(smoke run: figures prove nothing)\n");
    std::printf("reader: %zu lines, %zu characters through the pty (until the last pass is durable), %s\n",
                zeilen.size(), sLeitung.size(),
                leser.blGanz ? "all logged whole and in order" : "LINES LOST OR OUT OF ORDER");
    std::printf("  reader, flush per pass:      %8.0f characters/s, %.3f flushes a line\n",
                leser.dZeichenProSek, leser.dFlushesProZeile);
    std::printf("  line-by-line saving:         %8.0f characters/s, %.3f flushes a line (first %zu lines)\n",
                einzeln.dZeichenProSek, einzeln.dFlushesProZeile, iEinzeln);
    std::printf(
        "  line rate:                   %8.0f characters/s -> reader at %.1f x the line rate (goal: 10 x),"
        " %.1f x line-by-line (goal: >= 1)\n",
        dLeitung, leser.dZeichenProSek / dLeitung, leser.dZeichenProSek / einzeln.dZeichenProSek);
    std::printf("every flush delayed by 30 ms, %zu lines, %zu characters, %s\n", zeilenLangsam.size(),
                sLeitungLangsam.size(),
                leserLangsam.blGanz ? "all logged whole and in order" : "LINES LOST OR OUT OF ORDER");
    std::printf("  reader, flush per pass:      %8.0f characters/s -> %.1f x the line rate (goal: >= 30 x), "
                "%.3f flushes a line (goal: <= 0.2)\n",
                leserLangsam.dZeichenProSek, leserLangsam.dZeichenProSek / dLeitung,
                leserLangsam.dFlushesProZeile);
    std::printf(
        "  line-by-line saving:         %8.0f characters/s -> %.2f x the line rate, %.3f flushes a line "
        "(first %zu lines)\n",
        einzelnLangsam.dZeichenProSek, einzelnLangsam.dZeichenProSek / dLeitung,
        einzelnLangsam.dFlushesProZeile, iEinzelnLangsam);
    std::printf("latency, a call's last byte to the call durable in ZT48Vgb.Dat, %d calls: median %.2f ms "
                "(max %.2f ms); the same writes made directly: median %.2f ms -> %.2f x (goal: <= 2)\n",
                iAnrufe, latenz.dLeser * 1e3, latenz.dLeserMax * 1e3, latenz.dDirekt * 1e3,
                latenz.dLeser / latenz.dDirekt);
    auto ruheDrucken = [](const char *pszWo, const tRuhe &r, int iSek, int iZeilen, bool blZiel) {
        std::printf("window program, all threads, %s:\n", pszWo);
        std::printf("  no line arriving (%d s): %.2f wake-ups/s%s, %.3f CPU s/hour%s; cat beside it: %.2f "
                    "wake-ups/s, %.3f CPU s/hour\n",
                    iSek, r.dWeckenProSek, blZiel ? " (goal: <= 1)" : "", r.dCpuSekProStunde,
                    blZiel ? " (goal: <= 1)" : "", r.dCatWeckenProSek, r.dCatCpuSekProStunde);
        std::printf("  one line a second (%d lines): %.2f wake-ups a line%s; cat beside it: %.2f a line\n",
                    iZeilen, r.dWeckenProZeile, blZiel ? " (goal: <= 3)" : "", r.dCatWeckenProZeile);
    };
    ruheDrucken(blTmpfs ? "working directory on tmpfs (flushes never wait)" : "working directory on the disk",
                ruhe, iRuheSek, iRuheZeilen, true);
    ruheDrucken("working directory on the benchmark's disk (each flush waits: a wake-up)", ruheDisk,
                blKurz ? 1 : 10, blKurz ? 2 : 10, false);
    auto killDrucken = [](const char *pszWie, const tKillErgebnis &k, double dProKill) {
        std::printf(
            "kill -9, lines %s: %d kills at random moments, %ld lines streamed: %ld whole lines taken "
            "from the kernel and never logged, %.2f a kill (goal: <= 1), at most %ld at once; %ld torn "
            "in assembly (%.2f a kill), %ld of them evaluated as calls (goal: 0); %ld logged twice; %d "
            "logs ended in a torn line after a kill (cut off at the next start); files %s; temporaries "
            "at most %d, %d left\n",
            pszWie, k.iKills, k.lGesendet, k.lVerloren, dProKill, k.lVerlorenMax, k.lZerrissen,
            k.iKills > 0 ? static_cast<double>(k.lZerrissen) / k.iKills : 0.0, k.lBruchAusgewertet,
            k.lDoppelt, k.iAbgerissen, k.sFehler.empty() ? "whole" : k.sFehler.c_str(), k.iTempMax,
            k.iTempEnde);
    };
    killDrucken("at 64 a second", kill, dVerlorenProKill);
    killDrucken("as fast as the line takes them", killSchnell, dVerlorenProKillSchnell);

    bool fGanz = leser.blGanz && leserLangsam.blGanz && kill.sFehler.empty() && kill.lDoppelt == 0 &&
                 killSchnell.sFehler.empty() && killSchnell.lDoppelt == 0 && kill.lBruchAusgewertet == 0 &&
                 killSchnell.lBruchAusgewertet == 0;
    if (!fGanz)
        BenchAbbruch("lines lost, out of order or doubled, fragments evaluated, or files broken (see above)");
    bool fZiele = leser.dZeichenProSek >= 10 * dLeitung && leser.dZeichenProSek >= einzeln.dZeichenProSek &&
                  leserLangsam.dZeichenProSek >= 30 * dLeitung && leserLangsam.dFlushesProZeile <= 0.2 &&
                  latenz.dLeser <= 2 * latenz.dDirekt && ruhe.dWeckenProSek <= 1 &&
                  ruhe.dCpuSekProStunde <= 1 && ruhe.dWeckenProZeile <= 3 && dVerlorenProKill <= 1.0 &&
                  dVerlorenProKillSchnell <= 1.0;
    return blKurz || fZiele ? 0 : 1;
}
