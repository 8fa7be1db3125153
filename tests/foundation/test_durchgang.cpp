// The reader's group commit and the file layer's refusals: passes leave the
// same files as line-by-line saving at a fixed number of flushes, a log line
// is whole or absent, a data file that may not be written is left alone, the
// dialogs never load a file older than the records in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util.h"
#include "clock.h"
#include "evnbericht.h"
#include "evndaten.h"
#include "liste.h"
#include "plfile.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "zt48com.h"
#include "zt48file.h"

namespace fs = std::filesystem;

namespace
{
std::string Erste(int iTln, const std::string &sDatum, const std::string &sZiel)
{
    return Zeile(
        {{1, "Gespraech"}, {11, "Tln " + std::to_string(iTln)}, {20, sDatum}, {30, "14:07"}, {45, sZiel}});
}
std::string Zweite(const std::string &sEinheiten, const std::string &sBetrag)
{
    return Zeile({{11, "Einheiten"}, {30, sEinheiten}, {45, sBetrag}});
}
std::string TlnSumme(int iTln, const std::string &sBetrag)
{
    return Zeile({{11, "Tln " + std::to_string(iTln)}, {20, "Einheiten"}, {30, "  120"}, {45, sBetrag}});
}
std::string Summe(const std::string &sBetrag)
{
    return Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, "  960"}, {47, sBetrag}});
}

// Every file of a directory with its bytes, by name.
std::vector<std::pair<std::string, std::string>> Inhalt(const fs::path &dir)
{
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto &e : fs::directory_iterator(dir))
        v.emplace_back(e.path().filename().string(), ReadFileBytes(e.path().string()));
    std::sort(v.begin(), v.end());
    return v;
}

// Runs the lines on a thread of its own that ends its passes with
// DurchgangEnde, as the reader does; a pass after every cut (line indices).
void InDurchgaengen(const std::vector<std::string> &zeilen, const std::vector<size_t> &schnitte)
{
    std::thread t([&] {
        DurchgangEnde();
        size_t iSchnitt = 0;
        for (size_t i = 0; i < zeilen.size(); ++i) {
            if (iSchnitt < schnitte.size() && schnitte[iSchnitt] == i) {
                DurchgangEnde();
                ++iSchnitt;
            }
            Auswertung(zeilen[i].c_str());
        }
        DurchgangEnde();
    });
    t.join();
}

std::atomic<int> iFsyncs{0};
int FsyncGezaehlt(int fd)
{
    ++iFsyncs;
    return ::fsync(fd);
}

class Durchgang : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Frisch();
        ClockSetFixed(1996, 3, 6, 9, 5);
    }
    void TearDown() override
    {
        PlFileReset();
        ClockUseSystem();
        TempDirTest::TearDown();
    }
    static void Frisch()
    {
        DatenVorbelegen();
        usAktTlnNr = 0;
        tTmpVgbDaten = {};
    }
};
} // namespace

TEST_F(Durchgang, PassesLeaveTheFilesOfLineByLineSaving)
{
    struct Strom {
        const char *pszWas;
        std::vector<std::string> zeilen;
        std::vector<size_t> schnitte;
    } stroeme[] = {
        {"one call per pass", {Erste(12, "05.03.96", "0891"), Zweite("    3", "0,69 DM")}, {}},
        {"a pass boundary inside a call",
         {Erste(12, "05.03.96", "0891"), Zweite("    3", "0,69 DM"), Erste(13, "05.03.96", "0301"),
          Zweite("    4", "0,92 DM")},
         {1, 3}},
        {"totals and whole-system totals",
         {TlnSumme(11, "27,60 DM"), TlnSumme(18, "1,00 DM"), Summe("220,80 DM"), TlnSumme(11, "28,00 DM")},
         {2}},
        {"extensions out of range",
         {Erste(19, "05.03.96", "0891"), Zweite("    3", "0,69 DM"), TlnSumme(10, "9,99 DM"),
          Zweite("    1", "0,23 DM"), Erste(0, "05.03.96", "1"), "Seite 2"},
         {1, 2, 5}},
        {"many calls, totals and other lines in one pass", {}, {}},
    };
    for (int i = 0; i < 60; ++i) {
        stroeme[4].zeilen.push_back(Erste(11 + i % 8, "05.03.96", std::to_string(1000 + i)));
        stroeme[4].zeilen.push_back(Zweite("   " + std::to_string(10 + i), std::to_string(i) + ",23 DM"));
        if (i % 20 == 19) {
            stroeme[4].zeilen.push_back(TlnSumme(11 + i % 8, std::to_string(i) + ",00 DM"));
            stroeme[4].zeilen.push_back(Summe(std::to_string(i) + "0,00 DM"));
            stroeme[4].zeilen.push_back("Seite " + std::to_string(i));
        }
    }

    const fs::path basis = fs::current_path();
    for (const Strom &s : stroeme) {
        SCOPED_TRACE(s.pszWas);
        fs::create_directory(basis / "zeilen");
        fs::create_directory(basis / "durchgaenge");
        fs::current_path(basis / "zeilen");
        Frisch();
        for (const std::string &z : s.zeilen)
            Auswertung(z.c_str());
        std::string sVgb(reinterpret_cast<const char *>(tVgbDaten), sizeof(tVgbDaten));
        std::string sGeb(reinterpret_cast<const char *>(tGebDaten), sizeof(tGebDaten));

        fs::current_path(basis / "durchgaenge");
        Frisch();
        InDurchgaengen(s.zeilen, s.schnitte);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(tVgbDaten), sizeof(tVgbDaten)), sVgb);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(tGebDaten), sizeof(tGebDaten)), sGeb);

        fs::current_path(basis);
        auto zeilen = Inhalt("zeilen");
        EXPECT_GE(zeilen.size(), 2u);
        EXPECT_EQ(Inhalt("durchgaenge"), zeilen);
        fs::remove_all("zeilen");
        fs::remove_all("durchgaenge");
    }
}

TEST_F(Durchgang, FlushesPerPassDependOnTheFilesNotTheLines)
{
    plFile.pFsync = FsyncGezaehlt;
    // Calls of 11 and 12 touch four logs (ZT48.Log, Tln11.log, Tln12.log,
    // ZT48Tln.log) and one data file: four log flushes, the data file's own
    // flush and one directory flush, whatever the number of lines.
    for (int iAnrufe : {1, 5, 50}) {
        std::vector<std::string> zeilen;
        for (int i = 0; i < iAnrufe; ++i) {
            zeilen.push_back(Erste(11 + i % 2, "05.03.96", std::to_string(i)));
            zeilen.push_back(Zweite("    1", "0,23 DM"));
        }
        if (iAnrufe == 1)
            zeilen.push_back(Erste(12, "05.03.96", "2")); // the second log of the pass
        iFsyncs = 0;
        InDurchgaengen(zeilen, {});
        // The first pass creates the logs: their directory entries are
        // flushed before any data file is saved.
        EXPECT_EQ(iFsyncs, 4 + 1 + 1 + (iAnrufe == 1 ? 1 : 0)) << iAnrufe << " calls";
    }
    // A total besides: its two new logs and their directory, the second data
    // file; still one directory flush for the data files.
    iFsyncs = 0;
    InDurchgaengen({Erste(11, "05.03.96", "1"), Zweite("    1", "0,23 DM"), TlnSumme(11, "1,00 DM")}, {});
    EXPECT_EQ(iFsyncs, 5 + 1 + 2 + 1);
    // Outside a pass every line is flushed on its own, as before.
    iFsyncs = 0;
    Auswertung(Erste(11, "05.03.96", "1").c_str());
    EXPECT_EQ(iFsyncs, 3);
}

// A pass that touches many logs flushes them side by side: each is
// flushed once, and a log whose flush fails is the one named, whichever
// thread flushed it; its lines are kept and the data file waits for them.
int FsyncTln13Scheitert(int fd)
{
    ++iFsyncs;
    char szPfad[64], szZiel[4096];
    std::snprintf(szPfad, sizeof szPfad, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(szPfad, szZiel, sizeof szZiel - 1);
    if (n > 0 && std::string(szZiel, static_cast<size_t>(n)).ends_with("/Tln13.log")) {
        errno = ENOSPC;
        return -1;
    }
    return ::fsync(fd);
}

TEST_F(Durchgang, ManyLogsFlushedOnceEachAndAFailedOneKept)
{
    // Calls of 11 .. 16: ZT48.Log, ZT48Tln.log and six extension logs.
    std::vector<std::string> zeilen;
    for (int iTln = 11; iTln <= 16; ++iTln) {
        zeilen.push_back(Erste(iTln, "05.03.96", std::to_string(iTln)));
        zeilen.push_back(Zweite("    1", "0,23 DM"));
    }
    struct Fall {
        const char *pszName;
        int (*pfnFsync)(int);
        bool blFehler;
    } const faelle[] = {{"all flushed", FsyncGezaehlt, false},
                        {"Tln13.log fails", FsyncTln13Scheitert, true}};
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        fs::create_directory(f.pszName);
        fs::current_path(f.pszName);
        DatenVorbelegen();
        plFile.pFsync = f.pfnFsync;
        iFsyncs = 0;
        InDurchgaengen(zeilen, {});
        // Eight logs and their new directory entries; the call data file
        // and its directory only when every log is safe, else the list of
        // lines missing for the record (FEHLT_DATEI) and its directory.
        EXPECT_EQ(iFsyncs, 8 + 1 + 2);
        EXPECT_EQ(FileExists("ZT48Vgb.Dat"), !f.blFehler) << "a data file is never ahead of its lines";
        tSchreibZustand z;
        SchreibZustand(&z);
        EXPECT_EQ(z.blFehler != FALSE, f.blFehler);
        EXPECT_EQ(z.ulAusstehend, f.blFehler ? 2u : 0u);
        if (f.blFehler) {
            EXPECT_NE(std::string(z.szText).find("Tln13.log"), std::string::npos) << z.szText;
        }
        // The disk answers again: the kept lines follow, once.
        PlFileReset();
        EXPECT_EQ(ProtokolleSichern(), 0u);
        SchreibZustand(&z);
        EXPECT_FALSE(z.blFehler);
        EXPECT_EQ(z.ulAusstehend, 0u);
        EXPECT_EQ(z.ulNichtGeschrieben, 0u);
        EXPECT_TRUE(FileExists("ZT48Vgb.Dat"));
        for (int iTln = 11; iTln <= 16; ++iTln)
            EXPECT_EQ(ReadFileBytes("Tln" + std::to_string(iTln) + ".log"),
                      zeilen[2 * (iTln - 11)] + "\r\n" + zeilen[2 * (iTln - 11) + 1] + "\r\n");
        fs::current_path("..");
    }
}

TEST_F(Durchgang, DialogReloadWaitsForThePassAndSeesItsCall)
{
    const std::string sErste = Erste(14, "05.03.96", "0891234567");
    const std::string sZweite = Zweite("    7", "      1,61 DM");
    std::promise<void> ausgewertet, weiter;
    std::thread leser([&] {
        DurchgangEnde();
        Auswertung(sErste.c_str());
        Auswertung(sZweite.c_str());
        ausgewertet.set_value();
        weiter.get_future().wait();
        DurchgangEnde();
    });
    ausgewertet.get_future().wait();
    // The call is in memory, not yet in the file: no dialog may load now.
    EXPECT_FALSE(mtxDaten.try_lock());
    EXPECT_FALSE(FileExists("ZT48Vgb.Dat"));

    std::string sGesehen;
    std::thread dialog([&] {
        std::lock_guard<std::mutex> lock(mtxDaten);
        VgbDatenLoad("ZT48Vgb.Dat");
        sGesehen = tVgbDaten[3].Ziel;
    });
    weiter.set_value();
    leser.join();
    dialog.join();
    EXPECT_EQ(sGesehen, "0891234567");
}

namespace
{
int OpenSchreibenNurLesbar(const char *pszPfad, int iFlags, mode_t mode)
{
    if (iFlags & (O_WRONLY | O_RDWR | O_CREAT)) {
        errno = EROFS;
        return -1;
    }
    return ::open(pszPfad, iFlags, mode);
}
} // namespace

TEST_F(Durchgang, ReadOnlyDirectoryIsToldOnceAndCounted)
{
    std::vector<ULONG> geaendert;
    tSchreibZustand zFehler = {}, zWieder = {};
    testing::internal::CaptureStderr();
    std::thread leser([&] {
        geaendert.push_back(DurchgangEnde());
        plFile.pOpen = OpenSchreibenNurLesbar;
        for (int i = 0; i < 5; ++i) {
            Auswertung(Erste(12, "05.03.96", "1").c_str());
            Auswertung(Zweite("    1", "0,23 DM").c_str());
            geaendert.push_back(DurchgangEnde());
        }
        SchreibZustand(&zFehler);
        PlFileReset();
        Auswertung("Seite 3");
        geaendert.push_back(DurchgangEnde());
        SchreibZustand(&zWieder);
    });
    leser.join();
    const std::string sStderr = testing::internal::GetCapturedStderr();
    // First failing pass changes the state; the same failure again only
    // raises the count of kept lines; the recovery writes them and changes
    // the state back. The user is told
    // each change of state once, not each line.
    EXPECT_EQ(sStderr, "zt48: \"ZT48.Log\" kann nicht geoeffnet werden (" + FehlerText(EROFS) +
                           ")\nzt48: Protokolle und Daten werden wieder geschrieben (0 Zeilen fehlen)\n");
    EXPECT_EQ(geaendert, (std::vector<ULONG>{0, 1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(zFehler.blFehler);
    EXPECT_NE(std::strstr(zFehler.szText, "\"ZT48.Log\""), nullptr) << zFehler.szText;
    EXPECT_NE(std::strstr(zFehler.szText, FehlerUrsache(EROFS).c_str()), nullptr) << zFehler.szText;
    EXPECT_EQ(zFehler.ulAusstehend, 10u);
    EXPECT_EQ(zFehler.ulNichtGeschrieben, 0u) << "kept, not lost";
    EXPECT_FALSE(zWieder.blFehler);
    EXPECT_EQ(zWieder.ulAusstehend, 0u);
    EXPECT_EQ(zWieder.ulNichtGeschrieben, 0u);
    // The kept lines came first, once each, then the data file.
    std::string sAnrufe;
    for (int i = 0; i < 5; ++i)
        sAnrufe += Erste(12, "05.03.96", "1") + "\r\n" + Zweite("    1", "0,23 DM") + "\r\n";
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), sAnrufe + "Seite 3\r\n");
    EXPECT_EQ(ReadFileBytes("Tln12.log"), sAnrufe);
    EXPECT_TRUE(FileExists("ZT48Vgb.Dat"));
}

namespace
{
int AccessVerweigert(const char *, int)
{
    errno = EACCES;
    return -1;
}
int LesenVerweigert(const char *pszPfad, int iFlags, mode_t mode)
{
    if ((iFlags & O_ACCMODE) == O_RDONLY && !(iFlags & O_DIRECTORY)) {
        errno = EACCES;
        return -1;
    }
    return ::open(pszPfad, iFlags, mode);
}
} // namespace

TEST_F(Durchgang, SaveLeavesATargetItMayNotWriteAlone)
{
    const std::string sAlt(448, 'A');
    WriteFileBytes("ZT48Vgb.Dat", sAlt);
    ASSERT_EQ(chmod("ZT48Vgb.Dat", 0444), 0);
    plFile.pAccess = AccessVerweigert;
    EXPECT_EQ(VgbDatenSave("ZT48Vgb.Dat"), 1u);
    PlFileReset();
    struct stat st;
    ASSERT_EQ(stat("ZT48Vgb.Dat", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), sAlt);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);

    // Where it may write, the new file keeps the old one's mode.
    ASSERT_EQ(chmod("ZT48Vgb.Dat", 0640), 0);
    EXPECT_EQ(VgbDatenSave("ZT48Vgb.Dat"), 0u);
    ASSERT_EQ(stat("ZT48Vgb.Dat", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat").size(), 448u);
}

TEST_F(Durchgang, AnotherUserCannotReplaceRootsFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string sAlt(315, 'G');
    WriteFileBytes("ZT48Geb.Dat", sAlt);
    ASSERT_EQ(chmod("ZT48Geb.Dat", 0), 0);
    ASSERT_EQ(chmod(".", 0777), 0); // the other user could create a temporary here
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        _exit(static_cast<int>(TlnGebDatenSave("ZT48Geb.Dat")));
    }
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 1);
    struct stat st;
    ASSERT_EQ(stat("ZT48Geb.Dat", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), sAlt);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(Durchgang, UnreadableDataFileIsNotOverwrittenByDefaults)
{
    const std::string sAlt(448, 'V');
    WriteFileBytes("ZT48Vgb.Dat", sAlt);
    char szText[600];
    EXPECT_EQ(DatenLadeFehler(szText, sizeof(szText)), 0u);

    plFile.pOpen = LesenVerweigert;
    EXPECT_EQ(VgbDatenLoad("ZT48Vgb.Dat"), 1u);
    PlFileReset();
    ASSERT_EQ(DatenLadeFehler(szText, sizeof(szText)), 1u);
    EXPECT_NE(std::strstr(szText, "\"ZT48Vgb.Dat\""), nullptr) << szText;
    EXPECT_NE(std::strstr(szText, FehlerUrsache(EACCES).c_str()), nullptr) << szText;

    // A call while it is blocked: logged, but the file keeps its contents.
    Auswertung(Erste(12, "05.03.96", "1").c_str());
    Auswertung(Zweite("    1", "0,23 DM").c_str());
    InDurchgaengen({Erste(13, "05.03.96", "1"), Zweite("    1", "0,23 DM")}, {});
    EXPECT_EQ(VgbDatenSave("ZT48Vgb.Dat"), 1u);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), sAlt);
    const std::string sAnruf = Erste(12, "05.03.96", "1") + "\r\n" + Zweite("    1", "0,23 DM") + "\r\n";
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log").size(), 2 * sAnruf.size());
    tSchreibZustand z;
    SchreibZustand(&z);
    EXPECT_TRUE(z.blFehler);
    EXPECT_NE(std::strstr(z.szText, "\"ZT48Vgb.Dat\""), nullptr) << z.szText;
    EXPECT_EQ(z.ulNichtGeschrieben, 0u) << "every line was logged";

    // Once it loads again, saves go through.
    EXPECT_EQ(VgbDatenLoad("ZT48Vgb.Dat"), 0u);
    EXPECT_EQ(DatenLadeFehler(szText, sizeof(szText)), 0u);
    EXPECT_EQ(VgbDatenSave("ZT48Vgb.Dat"), 0u);
}

TEST_F(Durchgang, StaleTemporariesOfDeadProcessesAreRemoved)
{
    pid_t pidTot = fork();
    ASSERT_GE(pidTot, 0);
    if (pidTot == 0)
        _exit(0);
    ASSERT_EQ(waitpid(pidTot, nullptr, 0), pidTot);

    const std::string sTot = std::to_string(pidTot), sIch = std::to_string(getpid());
    const std::vector<std::string> weg = {"ZT48Vgb.Dat.tmp" + sTot + "-0", "ZT48Geb.Dat.tmp" + sTot + "-17",
                                          "ZT48Cfg.Dat.tmp" + sTot + "-3"};
    const std::vector<std::string> bleiben = {
        "ZT48Vgb.Dat.tmp" + sIch + "-1", // this process's own
        "ZT48Vgb.Dat.tmp1-2",            // a living process's
        "ZT48Vgb.Dat.tmp" + sTot + "-x", // not a name we make
        "ZT48Vgb.Dat.tmpabc",
        "Tln11.log.tmp" + sTot + "-0",
        "ZT48Vgb.Dat",
    };
    for (const std::string &s : weg)
        WriteFileBytes(s, "x");
    for (const std::string &s : bleiben)
        WriteFileBytes(s, "x");
    DateienAufraeumen();
    for (const std::string &s : weg)
        EXPECT_FALSE(FileExists(s)) << s;
    for (const std::string &s : bleiben)
        EXPECT_TRUE(FileExists(s)) << s;
}

TEST_F(Durchgang, TornLastLineIsCutOffBeforeTheNextAppend)
{
    const std::string sGanz = Erste(13, "05.03.96", "1") + "\r\n";
    const std::string sFetzen = "Gespraech Tln 18   05.03.";
    const std::string sNeu = Zweite("    1", "0,23 DM");
    // Appends line by line, in a pass, and the start-up's sweep of every log.
    WriteFileBytes("ZT48.Log", sGanz + sFetzen);
    EXPECT_EQ(WriteLog("ZT48.Log", sNeu.c_str(), 0), 0u);
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), sGanz + sNeu + "\r\n");

    WriteFileBytes("ZT48Tln.log", sGanz + sFetzen + "\r"); // torn between CR and LF
    InDurchgaengen({"Seite 1"}, {});
    WriteFileBytes("ZT48.Log", sFetzen);
    std::thread([&] {
        DurchgangEnde();
        ZeileBeginnen(FALSE);
        WriteLog("ZT48Tln.log", sNeu.c_str(), 0);
        WriteLog("ZT48.Log", sNeu.c_str(), 0);
        ZeileBeenden();
        DurchgangEnde();
    }).join();
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), sGanz + sNeu + "\r\n");
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), sNeu + "\r\n");

    const std::string sLang(300, 'x'); // no line of ours: left alone
    WriteFileBytes("Tln18.log", sGanz + sFetzen);
    WriteFileBytes("Tln18Geb.log", sGanz);
    WriteFileBytes("Summe.log", sFetzen);
    WriteFileBytes("Tln7.log", sGanz + sLang);
    WriteFileBytes("Andere.log", sFetzen);
    DateienAufraeumen();
    EXPECT_EQ(ReadFileBytes("Tln18.log"), sGanz);
    EXPECT_EQ(ReadFileBytes("Tln18Geb.log"), sGanz);
    EXPECT_EQ(ReadFileBytes("Summe.log"), "");
    EXPECT_EQ(ReadFileBytes("Tln7.log"), sGanz + sLang);
    EXPECT_EQ(ReadFileBytes("Andere.log"), sFetzen);
}

namespace
{
// The seam's write of a disk that is full but for a few bytes now and then:
// every write gets its first 20 bytes written, then no space.
std::atomic<bool> blTeil{true};
ssize_t PwriteBisVoll(int fd, const void *pv, size_t cb, off_t off)
{
    if (!blTeil.exchange(!blTeil)) {
        errno = ENOSPC;
        return -1;
    }
    return ::pwrite(fd, pv, std::min<size_t>(cb, 20), off);
}

// The calls of extension iTln in the itemized record read from one log
// (10: the whole system's), as "extension|destination|amount".
std::vector<std::string> Anrufe(USHORT usLog, int iTln)
{
    std::vector<std::string> v;
    if (GetEVNDaten(usLog, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)) != 0)
        return v;
    for (ptAktElement = ptStartElement; ptAktElement->ptNext != nullptr; ptAktElement = ptAktElement->ptNext)
        if (std::string(ptAktElement->tDaten.TlnNr) == "Tln " + std::to_string(iTln))
            v.push_back(std::string(ptAktElement->tDaten.TlnNr) + "|" + ptAktElement->tDaten.Ziel + "|" +
                        ptAktElement->tDaten.Betrag);
    listkill();
    return v;
}

// What a log holds when it holds every line of the calls once: all of them
// (iTln 0) or those of one extension.
std::string LogVon(const std::vector<std::vector<std::string>> &teile, int iTln)
{
    std::string s;
    for (const auto &t : teile)
        for (size_t i = 0; i < t.size(); ++i)
            if (iTln == 0 ||
                (i + 1 < t.size() && t[i].find("Tln " + std::to_string(iTln)) != std::string::npos))
                s += t[i] + "\r\n" + (iTln == 0 ? "" : t[i + 1] + "\r\n");
    return s;
}

std::string Bytes(const void *pv, size_t cb)
{
    return std::string(static_cast<const char *>(pv), cb);
}
} // namespace

TEST_F(Durchgang, FullDiskForAFewCallsThenEveryLogHoldsEveryCall)
{
    const std::vector<std::string> vorher = {Erste(11, "05.03.96", "   0891234567"),
                                             Zweite("    2", "      0,46 DM")};
    const std::vector<std::string> waehrend = {
        Erste(13, "05.03.96", "   0301234567"), Zweite("    4", "      0,92 DM"),
        Erste(11, "05.03.96", "   0201234567"), Zweite("    9", "      2,07 DM")};
    const std::vector<std::string> danach = {Erste(11, "05.03.96", "   0401234567"),
                                             Zweite("    5", "      1,15 DM")};
    for (bool blDurchgang : {false, true}) {
        SCOPED_TRACE(blDurchgang ? "in passes" : "line by line");
        fs::create_directory("d");
        fs::current_path("d");
        Frisch();
        auto werte = [&](const std::vector<std::string> &zeilen) {
            if (blDurchgang)
                InDurchgaengen(zeilen, {});
            else
                for (const std::string &s : zeilen)
                    Auswertung(s.c_str());
        };
        werte(vorher);
        const std::string sVgbVorher = ReadFileBytes("ZT48Vgb.Dat");
        // Each log gets a fragment of its lines, to be cut back.
        blTeil = true;
        plFile.pPwrite = PwriteBisVoll;
        werte(waehrend);
        tSchreibZustand z;
        SchreibZustand(&z);
        EXPECT_TRUE(z.blFehler);
        EXPECT_NE(std::strstr(z.szText, FehlerUrsache(ENOSPC).c_str()), nullptr) << z.szText;
        EXPECT_EQ(z.ulAusstehend, 4u);
        EXPECT_EQ(z.ulNichtGeschrieben, 0u) << "kept, not lost";
        EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), sVgbVorher) << "no data file ahead of its lines";
        EXPECT_EQ(ReadFileBytes("ZT48.Log"), LogVon({vorher}, 0)) << "no fragment left";
        // The record learns of the gap while it lasts.
        const std::string sFehlt = ReadFileBytes(FEHLT_DATEI);
        EXPECT_NE(sFehlt.find("Tln13.log 1996-03-06 2\n"), std::string::npos) << sFehlt;
        EXPECT_NE(EVNLueckenText(13, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), "");
        EXPECT_EQ(EVNLueckenText(13, DatumVon(1996, 4, 1), DatumVon(1996, 12, 31)), "")
            << "a range the gap does not touch";
        EXPECT_EQ(EVNLueckenText(12, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), "");

        PlFileReset();
        werte(danach);
        SchreibZustand(&z);
        EXPECT_FALSE(z.blFehler) << "space returned";
        EXPECT_EQ(z.ulAusstehend, 0u);
        EXPECT_FALSE(FileExists(FEHLT_DATEI)) << "nothing is missing any more";
        EXPECT_EQ(EVNLueckenText(13, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), "");

        EXPECT_EQ(ReadFileBytes("ZT48.Log"), LogVon({vorher, waehrend, danach}, 0));
        EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), LogVon({vorher, waehrend, danach}, 0));
        EXPECT_EQ(ReadFileBytes("Tln11.log"), LogVon({vorher, waehrend, danach}, 11));
        EXPECT_EQ(ReadFileBytes("Tln13.log"), LogVon({vorher, waehrend, danach}, 13));
        for (int iTln : {11, 13})
            EXPECT_EQ(Anrufe(static_cast<USHORT>(iTln), iTln), Anrufe(10, iTln)) << iTln;
        EXPECT_EQ(Anrufe(11, 11).size(), 3u);
        EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), Bytes(tVgbDaten, sizeof(tVgbDaten)));
        fs::current_path("..");
        fs::remove_all("d");
    }
}

namespace
{
// Failures of the disk as the seams make them, each for a number of tries.
// A failed log flush loses what the kernel held (after a writeback error
// the pages are clean and may never reach the disk): the file is cut back
// to what its last good flush made safe, so only writing the bytes again
// brings them back.
std::atomic<int> iFehlschlaege{0};
std::map<ino_t, off_t> sicherBis;
std::mutex mtxSicher;

bool IstLog(int fd)
{
    char szPfad[64], szZiel[4096];
    std::snprintf(szPfad, sizeof szPfad, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(szPfad, szZiel, sizeof szZiel - 1);
    std::string s(szZiel, n > 0 ? static_cast<size_t>(n) : 0);
    return s.ends_with(".log") || s.ends_with(".Log");
}
int FsyncLogEio(int fd)
{
    struct stat st;
    if (!IstLog(fd) || fstat(fd, &st) != 0)
        return ::fsync(fd);
    std::lock_guard<std::mutex> lock(mtxSicher);
    if (iFehlschlaege > 0) {
        --iFehlschlaege;
        EXPECT_EQ(::ftruncate(fd, sicherBis[st.st_ino]), 0);
        errno = EIO;
        return -1;
    }
    sicherBis[st.st_ino] = st.st_size;
    return ::fsync(fd);
}
int CloseEio(int fd)
{
    bool blLog = IstLog(fd);
    int iRc = ::close(fd);
    if (blLog && iFehlschlaege > 0) {
        --iFehlschlaege;
        errno = EIO;
        return -1;
    }
    return iRc;
}
int FsyncVerzeichnisEio(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && iFehlschlaege > 0) {
        --iFehlschlaege;
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
} // namespace

TEST_F(Durchgang, FailedFlushesAreWrittenAgainUntilEveryLineIsSafeOnce)
{
    struct Fall {
        const char *pszWas;
        void (*pfnEinbauen)();
        int iFehlschlaege; // tries that fail
        bool blNeueLogs;   // the logs are created by the failing pass
        const char *pszText;
    } const faelle[] = {
        {"log flush EIO once", [] { plFile.pFsync = FsyncLogEio; }, 1, false, "kann nicht auf die Platte"},
        {"log flush EIO twice", [] { plFile.pFsync = FsyncLogEio; }, 2, false, "kann nicht auf die Platte"},
        {"log flush EIO for a while", [] { plFile.pFsync = FsyncLogEio; }, 60, false,
         "kann nicht auf die Platte"},
        {"close fails", [] { plFile.pClose = CloseEio; }, 1, false, "kann nicht geschlossen werden"},
        {"directory flush fails", [] { plFile.pFsync = FsyncVerzeichnisEio; }, 1, true,
         "Verzeichnis kann nicht gesichert werden"},
    };
    const std::vector<std::string> vorher = {Erste(11, "05.03.96", "1"), Zweite("    1", "0,23 DM")};
    const std::vector<std::string> pass = {Erste(12, "05.03.96", "2"), Zweite("    2", "0,46 DM"),
                                           Erste(11, "05.03.96", "3"), Zweite("    3", "0,69 DM"),
                                           TlnSumme(12, "0,46 DM")};
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszWas);
        fs::create_directory("d");
        fs::current_path("d");
        Frisch();
        sicherBis.clear();
        if (!f.blNeueLogs)
            InDurchgaengen(vorher, {});
        const std::string sVgb = ReadFileBytes("ZT48Vgb.Dat"), sGeb = ReadFileBytes("ZT48Geb.Dat");
        // What the earlier pass made safe.
        for (const auto &e : fs::directory_iterator(".")) {
            struct stat st;
            ASSERT_EQ(stat(e.path().c_str(), &st), 0);
            sicherBis[st.st_ino] = st.st_size;
        }
        iFehlschlaege = f.iFehlschlaege;
        f.pfnEinbauen();
        InDurchgaengen(pass, {});
        int iRunden = 1;
        while (iFehlschlaege > 0 && iRunden < 200) {
            // While it fails: in error, counted, the data files as before.
            tSchreibZustand z;
            SchreibZustand(&z);
            EXPECT_TRUE(z.blFehler);
            EXPECT_NE(std::strstr(z.szText, f.pszText), nullptr) << z.szText;
            EXPECT_EQ(z.ulAusstehend, pass.size());
            EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), sVgb);
            EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), sGeb);
            ProtokolleSichern(); // as the writer's timer does
            ++iRunden;
        }
        EXPECT_EQ(ProtokolleSichern(), 0u);
        PlFileReset();
        tSchreibZustand z;
        SchreibZustand(&z);
        EXPECT_FALSE(z.blFehler) << z.szText;
        EXPECT_EQ(z.ulAusstehend, 0u);
        EXPECT_EQ(z.ulNichtGeschrieben, 0u);
        // Every line in every log once, and the data files caught up.
        const std::vector<std::vector<std::string>> alle =
            f.blNeueLogs ? std::vector<std::vector<std::string>>{pass}
                         : std::vector<std::vector<std::string>>{vorher, pass};
        EXPECT_EQ(ReadFileBytes("ZT48.Log"), LogVon(alle, 0));
        EXPECT_EQ(ReadFileBytes("Tln11.log"), LogVon(alle, 11));
        EXPECT_EQ(Anrufe(12, 12), Anrufe(10, 12));
        EXPECT_EQ(Anrufe(11, 11), Anrufe(10, 11));
        EXPECT_EQ(Anrufe(12, 12).size(), 1u);
        EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), Bytes(tVgbDaten, sizeof(tVgbDaten)));
        EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), Bytes(tGebDaten, sizeof(tGebDaten)));
        fs::current_path("..");
        fs::remove_all("d");
    }
}

TEST_F(Durchgang, LinesBeyondTheBoundAreGivenUpOldestFirstAndTheCountStays)
{
    // The disk refuses every log for longer than the kept bytes last.
    plFile.pFsync = [](int fd) {
        if (IstLog(fd)) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    const std::string sErste = Erste(11, "05.03.96", "1");
    testing::internal::CaptureStderr();
    std::thread([&] {
        DurchgangEnde();
        // Three logs a first line of 49 bytes: past 1 MiB after some 7100 lines.
        for (int i = 0; i < 9000; ++i) {
            Auswertung((sErste + std::to_string(i % 10)).c_str());
            if (i % 500 == 0)
                DurchgangEnde();
        }
        DurchgangEnde();
    }).join();
    const std::string sStderr = testing::internal::GetCapturedStderr();
    tSchreibZustand z;
    SchreibZustand(&z);
    EXPECT_TRUE(z.blFehler);
    EXPECT_GT(z.ulNichtGeschrieben, 0u);
    // The logs give up lines one by one: a line may be kept in one log and
    // given up in another at the bound's edge.
    EXPECT_LE(z.ulAusstehend, (size_t{1} << 20) / ((sErste.size() + 3) * 3) + 1);
    EXPECT_GE(z.ulAusstehend + z.ulNichtGeschrieben, 9000u) << "every line either kept or counted";
    EXPECT_LE(z.ulAusstehend + z.ulNichtGeschrieben, 9002u);
    EXPECT_NE(sStderr.find("\"Tln11.log\": Zeile nicht protokolliert"), std::string::npos);
    // The disk answers: what was kept is safe, the newest lines, and the
    // count of lines given up stays until acknowledged.
    PlFileReset();
    EXPECT_EQ(ProtokolleSichern(), 0u);
    tSchreibZustand zDanach;
    SchreibZustand(&zDanach);
    EXPECT_FALSE(zDanach.blFehler);
    EXPECT_EQ(zDanach.ulNichtGeschrieben, z.ulNichtGeschrieben);
    const std::string sLog = ReadFileBytes("Tln11.log");
    EXPECT_EQ(sLog.size(), z.ulAusstehend * (sErste.size() + 3));
    EXPECT_TRUE(sLog.ends_with(sErste + "9\r\n"));
    EXPECT_NE(EVNLueckenText(11, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), "") << "the gap stays said";
    SchreibZustandQuittieren();
    SchreibZustand(&zDanach);
    EXPECT_EQ(zDanach.ulNichtGeschrieben, 0u);
    EXPECT_NE(zDanach.llQuittiert, 0);
}

// The writer thread tries again by itself: a disk that comes back makes
// every kept line safe and saves the data file with no further line.
TEST_F(Durchgang, WriterThreadRetriesUntilTheDiskAnswers)
{
    // Three logs a round: more failures than the rounds a pass starts.
    iFehlschlaege = 9;
    plFile.pFsync = FsyncLogEio;
    ProtokolleStarten();
    const std::vector<std::string> zeilen = {Erste(14, "05.03.96", "0891"), Zweite("    7", "1,61 DM")};
    InDurchgaengen(zeilen, {});
    // The pass ended without waiting for the disk; the writer keeps trying.
    auto sicher = [] {
        tSchreibZustand z;
        SchreibZustand(&z);
        return iFehlschlaege == 0 && !z.blFehler && z.ulAusstehend == 0;
    };
    const auto tEnde = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sicher() && std::chrono::steady_clock::now() < tEnde)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sicher());
    ProtokolleBeenden();
    PlFileReset();
    EXPECT_EQ(ReadFileBytes("Tln14.log"), LogVon({zeilen}, 14));
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), LogVon({zeilen}, 0));
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), Bytes(tVgbDaten, sizeof(tVgbDaten)));
}
