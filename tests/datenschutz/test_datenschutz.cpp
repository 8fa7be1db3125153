// Privacy end to end through the real programs on a pseudo-terminal: with
// numbers shortened and excluded, no full number of a covered call is found
// anywhere (files, the state socket, stderr, the record as text, CSV and
// workbook), every other one is, and the sums stay; with a retention period
// the recorder's start removes old calls and keeps their monthly sums, and a
// kill at each step of that removal loses nothing and counts nothing twice;
// "zt48 --datenschutz-anwenden" on logs written before the switch, by itself
// and through a running recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "guiwarten.h"
#include "plsocket.h"
#include "prozess.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "zt48daten.h"
#include "zustand.h"

namespace fs = std::filesystem;

namespace
{

int EndeCode(pid_t pid)
{
    int iStatus = ProzessAbwarten(pid, 120);
    return iStatus != -1 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// A process stopped at a stop point (state T in /proc).
bool Angehalten(pid_t pid)
{
    std::string s = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t k = s.rfind(')');
    return k != std::string::npos && k + 2 < s.size() && s[k + 2] == 'T';
}

std::string Feld(const std::string &sBlock, const std::string &sSchluessel)
{
    std::string sSuche = "\n" + sSchluessel + "=";
    size_t i = ("\n" + sBlock).find(sSuche);
    if (i == std::string::npos)
        return "";
    size_t a = i + sSuche.size() - 1;
    return sBlock.substr(a, sBlock.find('\n', a) - a);
}

// Waits until the recorder has made its first removal run.
bool ErsterLauf()
{
    return WaitFor([] { return std::atol(Feld(ZustandsBlock(), "datenschutz_laeufe").c_str()) >= 1; }, 60,
                   false);
}

std::string Strom(const std::vector<std::string> &zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    return s;
}

size_t Zeilen(const std::string &s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Every byte of every file below a directory but the settings (whose
// exceptions name the numbers never to be stored).
std::string AlleBytes(const std::string &sDir)
{
    std::string s;
    for (const auto &e : fs::recursive_directory_iterator(sDir))
        if (e.is_regular_file() && e.path().filename() != "ZT48.ini")
            s += ReadFileBytes(e.path().string()) + "\n";
    return s;
}

bool Enthaelt(const std::string &s, const std::string &sTeil)
{
    return s.find(sTeil) != std::string::npos;
}

class Datenschutz : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("JOURNAL_STREAM");
        unsetenv("ZT48_HALT");
    }
    void TearDown() override
    {
        for (pid_t pid : aPids)
            if (kill(pid, SIGKILL) == 0)
                waitpid(pid, nullptr, 0);
        TempDirTest::TearDown();
    }
    pid_t Merken(pid_t pid)
    {
        aPids.push_back(pid);
        return pid;
    }
    // Runs zt48 with the arguments in sDir: its exit code; stdout in *psAus.
    int Zt48(const std::vector<std::string> &args, std::string *psAus = nullptr, const std::string &sIn = ".")
    {
        std::vector<std::string> a = {ZT48_PROGRAMM, "-C", sIn};
        a.insert(a.end(), args.begin(), args.end());
        int iRc = EndeCode(ProgrammStarten(a, {}, sDir + "/zt48-stderr.txt", 0, sDir + "/zt48-stdout.txt"));
        if (psAus != nullptr)
            *psAus = ReadFileBytes(sDir + "/zt48-stdout.txt");
        return iRc;
    }
    std::vector<pid_t> aPids;
};

// ---------------------------------------------------------------------------
// Shortening and exceptions.

TEST_F(Datenschutz, CoveredNumbersReachNothingOthersEverywhereSumsUnchanged)
{
    ASSERT_EQ(mkdir("buero", 0755), 0);
    ASSERT_EQ(mkdir("roh", 0755), 0);
    const std::vector<std::string> zeilen = Verkehrszeilen(200, 7);
    // The calls sent: extension, full number.
    struct tRuf {
        int iTln;
        std::string sNummer;
    };
    std::vector<tRuf> rufe;
    for (const std::string &z : zeilen)
        if (Enthaelt(z, "Tln") && !Enthaelt(z, "Einheiten")) {
            std::string s = z.substr(44, 13);
            rufe.push_back({std::atoi(z.substr(14, 2).c_str()), s.substr(0, s.find(' '))});
        }
    ASSERT_GT(rufe.size(), 60u);
    // Excluded: a call of 12 by its whole number, one of 13 by a prefix that
    // no other number of the stream begins with.
    std::string sGanz, sVorwahl;
    for (const tRuf &r : rufe) {
        if (r.iTln == 12 && sGanz.empty())
            sGanz = r.sNummer;
        if (r.iTln == 13 && sVorwahl.empty()) {
            std::string s = r.sNummer.substr(0, 7);
            if (std::count_if(rufe.begin(), rufe.end(),
                              [&](const tRuf &q) { return q.sNummer.rfind(s, 0) == 0; }) == 1)
                sVorwahl = s;
        }
    }
    ASSERT_FALSE(sGanz.empty());
    ASSERT_FALSE(sVorwahl.empty());
    WriteFileBytes("buero/ZT48.ini",
                   "[Datenschutz]\nKuerzenStellen=3\nKuerzenNebenstellen=15,16\nAusnahmen=" + sGanz + ", " +
                       sVorwahl + "\nAufbewahrungMonate=0\n");
    auto gedeckt = [&](const tRuf &r) {
        return r.iTln == 15 || r.iTln == 16 || r.sNummer == sGanz || r.sNummer.rfind(sVorwahl, 0) == 0;
    };

    Pty pty;
    ASSERT_TRUE(pty.Open("buero/COM1"));
    pid_t pid = Merken(ProgrammStarten({ZT48D, "-C", "buero"}, {}, sDir + "/stderr.txt"));
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, pty.sSlave); }, 60, false))
        << ReadFileBytes("stderr.txt");
    // Every block the state socket pushes while the lines come.
    std::string sBloecke;
    std::mutex mtx;
    std::atomic<bool> fEnde{false};
    int fd = -1;
    ASSERT_TRUE(WaitFor([&] { return (fd = PlSockVerbinden("buero/" ZUSTAND_SOCKET)) >= 0; }, 30, false));
    std::thread th([&] {
        std::string sRest, sBlock;
        while (!fEnde && PlSockBlockLesen(fd, &sRest, &sBlock, 200) >= 0) {
            std::lock_guard<std::mutex> lock(mtx);
            sBloecke += sBlock;
        }
    });
    // A line at a time, so the socket's blocks show many of them.
    for (size_t i = 0; i < zeilen.size(); ++i) {
        ASSERT_TRUE(pty.Write(zeilen[i] + "\r\n"));
        ASSERT_TRUE(WaitFor([&] { return Zeilen(ReadFileBytes("buero/ZT48.Log")) == i + 1; }, 60, false));
    }
    ASSERT_TRUE(WaitFor([&] { return Zeilen(ReadFileBytes("buero/ZT48.Log")) == zeilen.size(); }, 60, false));
    std::string sZustand;
    Zt48({"--zustand"}, &sZustand, "buero");
    EXPECT_TRUE(Enthaelt(sZustand, "Datenschutz: Zielnummern gekürzt um 3 Stellen (Nebenstellen 15, 16)"))
        << sZustand;
    fEnde = true;
    th.join();
    PlSockTrennen(fd);
    kill(pid, SIGTERM);
    EXPECT_EQ(EndeCode(pid), 0);

    // The same calls unshortened, as the call logs would hold them.
    std::string sRoh;
    std::map<int, std::string> tln;
    int iAkt = 0;
    for (const std::string &z : zeilen) {
        bool fTln = Enthaelt(z, "Tln"), fEinheiten = Enthaelt(z, "Einheiten");
        if (fTln)
            iAkt = std::atoi(z.substr(14, 2).c_str());
        bool fErste = fTln && !fEinheiten, fZweite = !fTln && !Enthaelt(z, "Summe") && fEinheiten;
        if (fErste || fZweite) {
            sRoh += z + "\r\n";
            tln[iAkt] += z + "\r\n";
        }
    }
    WriteFileBytes("roh/ZT48Tln.log", sRoh);
    for (const auto &[i, s] : tln)
        WriteFileBytes("roh/Tln" + std::to_string(i) + ".log", s);

    // The record in every form, from the recorded and from the raw logs.
    std::string sText, sRohText, sCsv;
    ASSERT_EQ(
        Zt48({"--bericht", "1.1.2026", "31.12.2026", "--nebenstelle", "alle", "--namen"}, &sText, "buero"),
        0);
    ASSERT_EQ(Zt48({"--bericht", "1.1.2026", "31.12.2026", "--nebenstelle", "alle"}, &sRohText, "roh"), 0);
    ASSERT_EQ(Zt48({"--bericht", "1.1.2026", "31.12.2026", "--csv", "--datei", sDir + "/bericht.csv"},
                   nullptr, "buero"),
              0);
    ASSERT_EQ(Zt48({"--bericht", "1.1.2026", "31.12.2026", "--xlsx", "--datei", sDir + "/bericht.xlsx"},
                   nullptr, "buero"),
              0);
    ASSERT_EQ(std::system("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile('bericht.xlsx'); "
                          "sys.stdout.buffer.write(b''.join(z.read(n) for n in z.namelist()))\" > xlsx.txt"),
              0);
    sCsv = ReadFileBytes("bericht.csv");
    std::string sXlsx = ReadFileBytes("xlsx.txt");
    ASSERT_FALSE(sXlsx.empty());

    // The sums: the last two lines of the report.
    auto summen = [](const std::string &s) { return s.substr(s.find("Summe der Einheiten")); };
    EXPECT_EQ(summen(sText), summen(sRohText));

    const std::string sAlles = AlleBytes("buero") + sBloecke + ReadFileBytes("stderr.txt") + sText + sCsv +
                               sXlsx + ReadFileBytes("zt48-stderr.txt");
    ASSERT_TRUE(Enthaelt(sBloecke, "letzte_zeile="));
    int iGedeckt = 0;
    for (const tRuf &r : rufe) {
        SCOPED_TRACE(std::to_string(r.iTln) + " " + r.sNummer);
        if (gedeckt(r)) {
            ++iGedeckt;
            EXPECT_FALSE(Enthaelt(sAlles, r.sNummer));
        } else {
            EXPECT_TRUE(Enthaelt(ReadFileBytes("buero/ZT48.Log"), r.sNummer));
            EXPECT_TRUE(Enthaelt(ReadFileBytes("buero/Tln" + std::to_string(r.iTln) + ".log"), r.sNummer));
            EXPECT_TRUE(Enthaelt(sText, r.sNummer));
            EXPECT_TRUE(Enthaelt(sCsv, r.sNummer));
            EXPECT_TRUE(Enthaelt(sXlsx, r.sNummer));
        }
    }
    EXPECT_GT(iGedeckt, 20);
    // Columns and lengths stay: each line as long as the one sent.
    std::string sLog = ReadFileBytes("buero/ZT48.Log");
    size_t i = 0;
    for (const std::string &z : zeilen) {
        size_t j = sLog.find("\r\n", i);
        ASSERT_NE(j, std::string::npos);
        EXPECT_EQ(j - i, z.size());
        i = j + 2;
    }
}

// ---------------------------------------------------------------------------
// Retention.

// Logs of 30 months up to this one: three extensions' calls, totals and
// other lines; what must stay and what the monthly sums must say.
struct tBestand {
    std::map<std::string, std::string> alt; // the files before
    std::map<std::string, std::string> neu; // the logs after (calls of kept months)
    std::string sMonat;                     // ZT48Monat.csv expected
    std::vector<std::string> jetzt;         // lines sent to the recorder, this month
};

tBestand Bestand()
{
    struct date d;
    getdate(&d);
    long lHeute = static_cast<long>(d.da_year) * 12 + d.da_mon - 1;
    long lErster = lHeute - 3;
    tBestand b;
    struct tS {
        int n = 0;
        long e = 0, c = 0;
    };
    std::map<std::pair<long, int>, tS> summen;
    auto logzeile = [&](const std::string &sDatei, const std::string &z, bool fBleibt) {
        b.alt[sDatei] += z + "\r\n";
        if (fBleibt)
            b.neu[sDatei] += z + "\r\n";
    };
    int iNr = 0;
    for (long m = lHeute - 29; m <= lHeute; ++m) {
        int iJahr = static_cast<int>(m / 12), iMon = static_cast<int>(m % 12) + 1;
        bool fBleibt = m >= lErster;
        for (int iTln : {11, 12, 15}) {
            for (int k = 0; k < 2; ++k) {
                ++iNr;
                char szDatum[16], szNr[16], szE[8], szB[16];
                std::snprintf(szDatum, sizeof szDatum, "%02d.%02d.%02d", 3 + k * 10, iMon, iJahr % 100);
                std::snprintf(szNr, sizeof szNr, "0301%06d", iNr);
                std::snprintf(szE, sizeof szE, "%5d", iNr % 17 + 1);
                std::snprintf(szB, sizeof szB, "%7d,%02d DM", iNr % 9, iNr % 100);
                std::string z1 = Zeile({{1, "Verb."},
                                        {11, "Tln " + std::to_string(iTln)},
                                        {20, szDatum},
                                        {30, "10:15"},
                                        {45, szNr}});
                std::string z2 = Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, szE}, {45, szB}});
                for (const std::string &z : {z1, z2}) {
                    logzeile("ZT48.Log", z, fBleibt);
                    logzeile("ZT48Tln.log", z, fBleibt);
                    logzeile("Tln" + std::to_string(iTln) + ".log", z, fBleibt);
                }
                if (!fBleibt) {
                    tS &s = summen[{m, iTln}];
                    ++s.n;
                    s.e += iNr % 17 + 1;
                    s.c += (iNr % 9) * 100 + iNr % 100;
                }
            }
            // A total and another line between the calls stay wherever they stand.
            std::string zt =
                Zeile({{1, "Stand"}, {11, "Tln " + std::to_string(iTln)}, {20, "Einheiten"}, {30, "  100"}}) +
                " 01.01.26, 10:00";
            logzeile("ZT48.Log", zt.substr(0, 34), true);
            logzeile("Tln" + std::to_string(iTln) + "Geb.log", zt, true);
            logzeile("ZT48Geb.log", zt, true);
        }
        logzeile("ZT48.Log", "Stoerung der Leitung", true);
    }
    b.sMonat = "\xEF\xBB\xBFNebenstelle;Monat;Gespräche;Einheiten;Betrag\r\n";
    for (const auto &[k, s] : summen) {
        char sz[100];
        std::snprintf(sz, sizeof sz, "%d;%04ld-%02ld;%d;%ld;%ld,%02ld\r\n", k.second, k.first / 12,
                      k.first % 12 + 1, s.n, s.e, s.c / 100, s.c % 100);
        b.sMonat += sz;
    }
    // Calls of this month sent while the removal runs.
    char szDatum[16];
    std::snprintf(szDatum, sizeof szDatum, "01.%02d.%02d", d.da_mon, d.da_year % 100);
    for (int k = 0; k < 4; ++k) {
        std::string z1 = Zeile({{1, "Verb."},
                                {11, "Tln 12"},
                                {20, szDatum},
                                {30, "11:1" + std::to_string(k)},
                                {45, "0777" + std::to_string(k)}});
        std::string z2 = Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    2"}, {45, "      0,24 DM"}});
        b.jetzt.push_back(z1);
        b.jetzt.push_back(z2);
    }
    // The last calls: 11's is old, 12's recent.
    tVbgDatentyp av[TLN_ANZ] = {};
    for (auto &v : av) {
        std::strcpy(v.Datum, "00.00.00");
        std::strcpy(v.Uhrzeit, "00:00");
        std::strcpy(v.Ziel, "Keine Daten");
        std::strcpy(v.Einheiten, "0");
        std::strcpy(v.Betrag, "0,00 DM");
    }
    tVbgDatentyp vAlt = av[0];
    char sz[32];
    std::snprintf(sz, sizeof sz, "03.%02ld.%02ld", (lHeute - 20) % 12 + 1, (lHeute - 20) / 12 % 100);
    std::memcpy(av[0].Datum, sz, 8);
    std::strcpy(av[0].Ziel, "    030100001");
    std::snprintf(sz, sizeof sz, "03.%02d.%02d", d.da_mon, d.da_year % 100);
    std::memcpy(av[1].Datum, sz, 8);
    std::strcpy(av[1].Ziel, "    030100002");
    b.alt["ZT48Vgb.Dat"] = std::string(reinterpret_cast<const char *>(av), sizeof av);
    av[0] = vAlt;
    b.neu["ZT48Vgb.Dat"] = std::string(reinterpret_cast<const char *>(av), sizeof av);
    b.alt["ZT48Geb.Dat"] = std::string(315, 'G');
    for (const auto &[s, v] : b.alt)
        if (b.neu.find(s) == b.neu.end())
            b.neu[s] = v;
    return b;
}

void BestandAnlegen(const tBestand &b)
{
    for (const auto &[s, v] : b.alt)
        WriteFileBytes(s, v);
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nFreiMB=0\n\n[Datenschutz]\nAufbewahrungMonate=3\n");
}

// The files after the removal and the lines of this month.
void BestandPruefen(const tBestand &b)
{
    for (const auto &[s, v] : b.neu) {
        SCOPED_TRACE(s);
        std::string sErwartet = v;
        if (s == "ZT48.Log" || s == "ZT48Tln.log" || s == "Tln12.log")
            sErwartet += Strom(b.jetzt);
        if (s == "ZT48Vgb.Dat") {
            // 12's last call is now one of this month.
            EXPECT_EQ(ReadFileBytes(s).substr(0, 56), v.substr(0, 56));
            continue;
        }
        EXPECT_EQ(ReadFileBytes(s), sErwartet);
    }
    EXPECT_EQ(ReadFileBytes("ZT48Monat.csv"), b.sMonat);
    EXPECT_FALSE(FileExists("ZT48Datenschutz.jrn"));
    for (const auto &e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().string().find(".dsneu"), std::string::npos) << e.path();
}

TEST_F(Datenschutz, StartRemovesOldCallsFromEveryLogAndKeepsTheirSums)
{
    const tBestand b = Bestand();
    BestandAnlegen(b);
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ASSERT_TRUE(pty.Write(Strom(b.jetzt)));
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, sDir + "/stderr.txt"));
    ASSERT_TRUE(ErsterLauf()) << ReadFileBytes("stderr.txt");
    ASSERT_TRUE(WaitFor([&] { return Enthaelt(ReadFileBytes("Tln12.log"), b.jetzt.back()); }, 60, false));
    EXPECT_TRUE(Enthaelt(Feld(ZustandsBlock(), "datenschutz"), "Einzelverbindungen 3 Monate"))
        << ZustandsBlock();
    kill(pid, SIGTERM);
    EXPECT_EQ(EndeCode(pid), 0);
    BestandPruefen(b);
    EXPECT_TRUE(Enthaelt(ReadFileBytes("stderr.txt"), "ZT48Monat.csv: 78 Monatssummen"))
        << ReadFileBytes("stderr.txt");
    EXPECT_TRUE(Enthaelt(ReadFileBytes("ZT48.ini"), "FreiMB=0"));

    // A second start finds nothing more to do and counts nothing twice.
    pid = Merken(ProgrammStarten({ZT48D}, {}, sDir + "/stderr.txt"));
    ASSERT_TRUE(ErsterLauf());
    kill(pid, SIGTERM);
    EXPECT_EQ(EndeCode(pid), 0);
    BestandPruefen(b);
}

// A kill at each step of a removal: every log whole, old or new; after the
// next start nothing lost, no month missing or counted twice.
TEST_F(Datenschutz, KillAtEveryStepOfARemovalLosesNothing)
{
    const tBestand b = Bestand();
    // The temporaries, the journal, each of the six renames, the journal's end.
    std::vector<std::string> punkte = {"ds-vorbereitet", "ds-journal"};
    for (int i = 1; i <= 6; ++i)
        punkte.push_back("ds-umbenannt:" + std::to_string(i));
    punkte.push_back("ds-ersetzt");
    for (const std::string &sPunkt : punkte) {
        SCOPED_TRACE(sPunkt);
        for (const auto &e : fs::directory_iterator("."))
            fs::remove_all(e.path());
        BestandAnlegen(b);
        Pty pty;
        ASSERT_TRUE(pty.Open("COM1"));
        ASSERT_TRUE(pty.Write(Strom(b.jetzt)));
        pid_t pid = Merken(ProgrammStarten({ZT48D}, {"ZT48_HALT=" + sPunkt}, sDir + "/stderr.txt"));
        ASSERT_TRUE(WaitFor([&] { return Angehalten(pid); }, 60, false)) << ReadFileBytes("stderr.txt");
        for (const auto &[s, v] : b.alt) {
            if (s == "ZT48Vgb.Dat" || s == "ZT48Geb.Dat")
                continue;
            std::string sIst = ReadFileBytes(s);
            const std::string &sNeu = b.neu.at(s);
            EXPECT_TRUE(sIst == v || sIst == sNeu || sIst == v + Strom(b.jetzt) ||
                        sIst == sNeu + Strom(b.jetzt))
                << s;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = Merken(ProgrammStarten({ZT48D}, {}, sDir + "/stderr.txt"));
        ASSERT_TRUE(ErsterLauf()) << ReadFileBytes("stderr.txt");
        ASSERT_TRUE(WaitFor([&] { return Enthaelt(ReadFileBytes("Tln12.log"), b.jetzt.back()); }, 60, false));
        kill(pid, SIGTERM);
        EXPECT_EQ(EndeCode(pid), 0);
        BestandPruefen(b);
        EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), b.alt.at("ZT48Geb.Dat"));
    }
}

// ---------------------------------------------------------------------------
// What is on disk.

TEST_F(Datenschutz, ApplyCommandShortensLogsWrittenBeforeTheSwitch)
{
    const std::string z15 =
        Zeile({{1, "Verb."}, {11, "Tln 15"}, {20, "05.03.26"}, {30, "14:07"}, {45, "  08912345678"}});
    const std::string z12 =
        Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.26"}, {30, "14:08"}, {45, "  04012345678"}});
    const std::string z2 = Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}});
    auto anlegen = [&] {
        WriteFileBytes("ZT48.Log", Strom({z15, z2, z12, z2}));
        WriteFileBytes("ZT48Tln.log", Strom({z15, z2, z12, z2}));
        WriteFileBytes("Tln15.log", Strom({z15, z2}));
        WriteFileBytes("Tln12.log", Strom({z12, z2}));
        tVbgDatentyp av[TLN_ANZ] = {};
        std::strcpy(av[4].Datum, "05.03.26");
        std::strcpy(av[4].Ziel, "  08912345678");
        WriteFileBytes("ZT48Vgb.Dat", std::string(reinterpret_cast<const char *>(av), sizeof av));
    };
    auto gekuerzt = [&](size_t cZeilenNeu) {
        EXPECT_FALSE(Enthaelt(AlleBytes("."), "08912345678"));
        EXPECT_TRUE(Enthaelt(ReadFileBytes("Tln15.log"), "  08912345xxx\r\n"));
        EXPECT_TRUE(Enthaelt(ReadFileBytes("ZT48Vgb.Dat"), "  08912345xxx"));
        EXPECT_EQ(ReadFileBytes("Tln12.log"), Strom({z12, z2}));
        EXPECT_EQ(ReadFileBytes("ZT48.Log").size(),
                  Strom({z15, z2, z12, z2}).size() + cZeilenNeu * Strom({z15, z2}).size());
    };

    // By itself.
    anlegen();
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nKuerzenStellen=3\nKuerzenNebenstellen=15\n");
    std::string sAus;
    EXPECT_EQ(Zt48({"--datenschutz-anwenden"}, &sAus), 0) << ReadFileBytes("zt48-stderr.txt");
    EXPECT_TRUE(Enthaelt(sAus, "Tln15.log: 1 Nummern gekürzt")) << sAus;
    EXPECT_TRUE(Enthaelt(sAus, "Gespräche gekürzt: 1, entfernt: 0, Monate summiert: 0")) << sAus;
    gekuerzt(0);
    // Again: nothing more to change.
    EXPECT_EQ(Zt48({"--datenschutz-anwenden"}, &sAus), 0);
    EXPECT_TRUE(Enthaelt(sAus, "Gespräche gekürzt: 0, entfernt: 0")) << sAus;

    // Through the recorder, the setting made while it runs.
    std::filesystem::remove("ZT48.ini");
    anlegen();
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pid = Merken(ProgrammStarten({ZT48D}, {}, sDir + "/stderr.txt"));
    ASSERT_TRUE(WaitFor([&] { return HaeltOffen(pid, pty.sSlave); }, 60, false));
    EXPECT_EQ(Feld(ZustandsBlock(), "datenschutz"), "");
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nKuerzenStellen=3\nKuerzenNebenstellen=15\n");
    EXPECT_EQ(Zt48({"--datenschutz-anwenden"}, &sAus), 0) << ReadFileBytes("zt48-stderr.txt");
    EXPECT_TRUE(Enthaelt(sAus, "Tln15.log: 1 Nummern gekürzt")) << sAus;
    EXPECT_TRUE(Enthaelt(sAus, "(durch die Aufzeichnung, Prozess " + std::to_string(pid) + ")")) << sAus;
    gekuerzt(0);
    EXPECT_EQ(Feld(ZustandsBlock(), "datenschutz"), "Zielnummern gekürzt um 3 Stellen (Nebenstelle 15)");
    // A new call of 15 is shortened on its way in.
    ASSERT_TRUE(pty.Write(Strom({z15, z2})));
    ASSERT_TRUE(WaitFor([&] { return Zeilen(ReadFileBytes("Tln15.log")) == 4; }, 60, false));
    kill(pid, SIGTERM);
    EXPECT_EQ(EndeCode(pid), 0);
    gekuerzt(1);

    // Sums that cannot be read: nothing goes, and the command says why.
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nAufbewahrungMonate=1\n");
    WriteFileBytes("ZT48Monat.csv", "Nebenstelle;Monat;Gespräche;Einheiten;Betrag\r\nkaputt\r\n");
    const std::string sVorher = ReadFileBytes("Tln15.log");
    EXPECT_EQ(Zt48({"--datenschutz-anwenden"}, &sAus), 1);
    EXPECT_TRUE(Enthaelt(ReadFileBytes("zt48-stderr.txt"), "ZT48Monat.csv: Zeile nicht zu lesen: kaputt"))
        << ReadFileBytes("zt48-stderr.txt");
    EXPECT_EQ(ReadFileBytes("Tln15.log"), sVorher);
}

} // namespace
