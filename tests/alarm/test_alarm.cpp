// The watch over the recording: business hours (across midnight, the
// weekend, a change of daylight saving), the settings file, each alarm's
// begin and end on a fixed clock, the alarm command's environment and its
// failures, and the reader's reports from a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarm.h"
#include "clock.h"
#include "plthread.h"
#include "pty.h"
#include "tempdir.h"
#include "zt48com.h"
#include "zt48file.h"

namespace
{
const int MS_GEDULD = 60000;

bool WartenBis(const std::function<bool()> &fn, int iMs = MS_GEDULD)
{
    auto tEnde = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fn()) {
        if (std::chrono::steady_clock::now() > tEnde)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Local time of the zone the tests run in: the office's, with its change of
// daylight saving.
int64_t Zeit(int iJahr, int iMon, int iTag, int iStunde, int iMin)
{
    struct tm tm = {};
    tm.tm_year = iJahr - 1900;
    tm.tm_mon = iMon - 1;
    tm.tm_mday = iTag;
    tm.tm_hour = iStunde;
    tm.tm_min = iMin;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

class Zeitzone
{
  public:
    Zeitzone()
    {
        const char *psz = std::getenv("TZ");
        fVorher = psz != nullptr;
        sVorher = fVorher ? psz : "";
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    ~Zeitzone()
    {
        if (fVorher)
            setenv("TZ", sVorher.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool fVorher = false;
    std::string sVorher;
};

// ---------------------------------------------------------------------------
// Business hours.

TEST(Geschaeftszeit, ReadsDaysAsRangesOrListsAndOneTimeRange)
{
    const struct {
        const char *pszEingabe;
        const char *pszText; // nullptr: refused
    } faelle[] = {
        {"Mo-Fr 08:00-18:00", "Mo-Fr 08:00-18:00"},
        {"  mo-fr   08:00-18:00 ", "Mo-Fr 08:00-18:00"},
        {"Mo,Mi,Fr 07:30-12:00", "Mo,Mi,Fr 07:30-12:00"},
        {"Mo-So 00:00-24:00", "Mo-So 00:00-24:00"},
        {"Mo-Fr 22:00-06:00", "Mo-Fr 22:00-06:00"},
        {"Sa-Mo 10:00-14:00", "Mo,Sa-So 10:00-14:00"},
        {"Di 09:00-10:00", "Di 09:00-10:00"},
        {"Mo-Fr 08:00-24:01", nullptr},
        {"Mo-Fr 24:00-08:00", nullptr},
        {"Mo-Fr 08:00-08:00", nullptr},
        {"Mo-Fr 8:00-18:00", nullptr},
        {"Mo-Fr 08:60-18:00", nullptr},
        {"Mo-Fx 08:00-18:00", nullptr},
        {"Mo-Fr", nullptr},
        {"08:00-18:00", nullptr},
        {"Mo-Fr 08:00-18:00 Sa", nullptr},
        {"Mo,,Fr 08:00-18:00", nullptr},
        {"", nullptr},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszEingabe);
        tGeschaeftszeit t = {};
        bool fOk = GeschaeftszeitLesen(f.pszEingabe, &t);
        EXPECT_EQ(fOk, f.pszText != nullptr);
        if (fOk && f.pszText != nullptr) {
            EXPECT_EQ(GeschaeftszeitText(t), f.pszText);
        }
    }
}

// 2026-12-18 is a Friday; 2026-03-29 a Sunday on which the clocks go forward.
TEST(Geschaeftszeit, CountsOnlyInsideAcrossMidnightAndTheWeekend)
{
    Zeitzone tz;
    const struct {
        const char *pszZeit;
        int64_t llVon, llBis;
        int64_t llSekunden;
    } faelle[] = {
        // Office hours: Friday's last hour and Monday's first.
        {"Mo-Fr 08:00-18:00", Zeit(2026, 12, 18, 17, 0), Zeit(2026, 12, 21, 9, 0), 2 * 3600},
        {"Mo-Fr 08:00-18:00", Zeit(2026, 12, 19, 9, 0), Zeit(2026, 12, 20, 23, 0), 0},
        {"Mo-Fr 08:00-18:00", Zeit(2026, 12, 14, 8, 0), Zeit(2026, 12, 21, 8, 0), 5 * 10 * 3600},
        // Nights: Friday's night runs into Saturday, none starts at the
        // weekend, so Monday's early hours do not count.
        {"Mo-Fr 22:00-06:00", Zeit(2026, 12, 18, 23, 0), Zeit(2026, 12, 19, 12, 0), 7 * 3600},
        {"Mo-Fr 22:00-06:00", Zeit(2026, 12, 19, 23, 0), Zeit(2026, 12, 21, 5, 0), 0},
        {"Mo-Fr 22:00-06:00", Zeit(2026, 12, 21, 5, 0), Zeit(2026, 12, 21, 23, 0), 3600},
        // Always: wall time, the short night of daylight saving included.
        {"Mo-So 00:00-24:00", Zeit(2026, 3, 28, 12, 0), Zeit(2026, 3, 29, 12, 0), 23 * 3600},
        {"Sa,So 00:00-24:00", Zeit(2026, 12, 18, 12, 0), Zeit(2026, 12, 21, 12, 0), 48 * 3600},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.pszZeit) + " from " + AlarmIsoZeit(f.llVon));
        tGeschaeftszeit t;
        ASSERT_TRUE(GeschaeftszeitLesen(f.pszZeit, &t));
        EXPECT_EQ(GeschaeftsSekunden(t, f.llVon, f.llBis), f.llSekunden);
        // The deadline for that much business time is the end itself, or the
        // end of the last span that counted.
        if (f.llSekunden > 0) {
            int64_t llFrist = GeschaeftsFrist(t, f.llVon, f.llSekunden);
            EXPECT_LE(llFrist, f.llBis);
            EXPECT_EQ(GeschaeftsSekunden(t, f.llVon, llFrist), f.llSekunden);
        }
    }

    tGeschaeftszeit t;
    ASSERT_TRUE(GeschaeftszeitLesen("Mo-Fr 08:00-18:00", &t));
    // 240 minutes from Friday 17:00: one hour on Friday, three on Monday.
    EXPECT_EQ(AlarmIsoZeit(GeschaeftsFrist(t, Zeit(2026, 12, 18, 17, 0), 240 * 60)),
              "2026-12-21T11:00:00+01:00");
    // From Saturday night, one hour of nights: Monday 23:00.
    ASSERT_TRUE(GeschaeftszeitLesen("Mo-Fr 22:00-06:00", &t));
    EXPECT_EQ(AlarmIsoZeit(GeschaeftsFrist(t, Zeit(2026, 12, 19, 23, 0), 3600)), "2026-12-21T23:00:00+01:00");
    // No business day at all: never.
    tGeschaeftszeit tNie = {};
    tNie.iVon = 0;
    tNie.iBis = 1440;
    EXPECT_EQ(GeschaeftsFrist(tNie, Zeit(2026, 12, 18, 17, 0), 60), INT64_MAX);
}

// ---------------------------------------------------------------------------
// The settings file.

class Einstellungen : public TempDirTest
{
};

// Characters of a UTF-8 text.
size_t Zeichen(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST_F(Einstellungen, GoodMissingAndBadValues)
{
    const tUeberwachung v = UeberwachungVorgabe();
    EXPECT_EQ(v.ulOhneZeileMinuten, 240u);
    EXPECT_EQ(GeschaeftszeitText(v.tZeit), "Mo-Fr 08:00-18:00");
    EXPECT_EQ(v.ulPortMinuten, 5u);
    EXPECT_EQ(v.ulFreiMB, 100u);
    EXPECT_EQ(v.sBefehl, "");

    const struct {
        const char *pszName;
        const char *pszDatei; // nullptr: no file
        ULONG ulOhneZeile, ulPort, ulFrei;
        const char *pszZeit;
        const char *pszBefehl;
        std::vector<std::string> meldungen;
    } faelle[] = {
        {"missing file", nullptr, 240, 5, 100, "Mo-Fr 08:00-18:00", "", {}},
        {"empty file", "", 240, 5, 100, "Mo-Fr 08:00-18:00", "", {}},
        {"all good",
         "[Ueberwachung]\nOhneZeileMinuten=30\nGeschaeftszeit=Mo,Mi 07:00-12:00\nPortMinuten=0\nFreiMB=5\n"
         "Befehl=/bin/true\n",
         30,
         0,
         5,
         "Mo,Mi 07:00-12:00",
         "/bin/true",
         {}},
        {"some keys, others default", "[Ueberwachung]\nFreiMB=0\n", 240, 5, 0, "Mo-Fr 08:00-18:00", "", {}},
        {"other sections ignored, unknown ones named once, known ones not",
         "[Sonst]\nFreiMB=7\nX=1\n[Datenschutz]\nA=1\n[Ueberwachung]\nPortMinuten=2\n",
         240,
         2,
         100,
         "Mo-Fr 08:00-18:00",
         "",
         {"ZT48.ini: unbekannter Abschnitt [Sonst]"}},
        {"a command nobody vouches for is refused when read",
         "[Ueberwachung]\nBefehl=/tmp\n",
         240,
         5,
         100,
         "Mo-Fr 08:00-18:00",
         "",
         {"ZT48.ini: Befehl=/tmp ist ungültig, es gilt kein Befehl (keine gewöhnliche Datei)"}},
        {"bad values named, defaults used",
         "[Ueberwachung]\nOhneZeileMinuten=viel\nGeschaeftszeit=immer\nPortMinuten=-3\nFreiMB=12MB\n"
         "Befehl=mail.sh\n",
         240,
         5,
         100,
         "Mo-Fr 08:00-18:00",
         "",
         {"ZT48.ini: OhneZeileMinuten=viel ist ungültig, es gilt 240",
          "ZT48.ini: Geschaeftszeit=immer ist ungültig, es gilt Mo-Fr 08:00-18:00",
          "ZT48.ini: PortMinuten=-3 ist ungültig, es gilt 5",
          "ZT48.ini: FreiMB=12MB ist ungültig, es gilt 100",
          "ZT48.ini: Befehl=mail.sh ist ungültig, es gilt kein Befehl (nur ein absoluter Pfad)"}},
        {"unknown key and broken line",
         "[Ueberwachung]\nFreiMb=50\nPortMinten=1\nkaputt\n",
         240,
         5,
         50,
         "Mo-Fr 08:00-18:00",
         "",
         {"ZT48.ini: unbekannter Schlüssel PortMinten in [Ueberwachung]",
          "ZT48.ini: Zeile 4 ist nicht zu lesen"}},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        unlink("ZT48.ini");
        if (f.pszDatei != nullptr)
            WriteFileBytes("ZT48.ini", f.pszDatei);
        std::vector<std::string> meldungen;
        tUeberwachung t = UeberwachungLesen("ZT48.ini", &meldungen);
        EXPECT_EQ(t.ulOhneZeileMinuten, f.ulOhneZeile);
        EXPECT_EQ(t.ulPortMinuten, f.ulPort);
        EXPECT_EQ(t.ulFreiMB, f.ulFrei);
        EXPECT_EQ(GeschaeftszeitText(t.tZeit), f.pszZeit);
        EXPECT_EQ(t.sBefehl, f.pszBefehl);
        EXPECT_EQ(meldungen, f.meldungen);
    }
}

TEST_F(Einstellungen, WrittenFileReadsBackTheSame)
{
    tUeberwachung t = UeberwachungVorgabe();
    t.ulOhneZeileMinuten = 90;
    ASSERT_TRUE(GeschaeftszeitLesen("Mo-Sa 06:00-22:00", &t.tZeit));
    t.ulPortMinuten = 0;
    t.ulFreiMB = 2048;
    // The longest value the dialog takes: 255 characters, umlauts among
    // them, in directories of their own (a name has at most 255 bytes).
    std::string sPfad = sDir;
    while (Zeichen(sPfad) < 255 - 2) {
        sPfad += "/" + std::string(std::min<size_t>(40, 255 - 2 - Zeichen(sPfad)), 'x');
        for (int i = 0; i < 20 && Zeichen(sPfad) < 255 - 2; ++i)
            sPfad += "ü";
        ASSERT_EQ(mkdir(sPfad.c_str(), 0755), 0) << sPfad;
    }
    sPfad += "/a";
    while (Zeichen(sPfad) < 255)
        sPfad += "ä";
    ASSERT_EQ(Zeichen(sPfad), 255u);
    WriteFileBytes(sPfad, "#!/bin/sh\n");
    ASSERT_EQ(chmod(sPfad.c_str(), 0755), 0);
    t.sBefehl = sPfad;
    std::string sFehler;
    ASSERT_TRUE(UeberwachungSchreiben("ZT48.ini", t, &sFehler)) << sFehler;
    EXPECT_FALSE(FileExists("ZT48.ini.neu"));
    std::vector<std::string> meldungen;
    tUeberwachung r = UeberwachungLesen("ZT48.ini", &meldungen);
    EXPECT_TRUE(meldungen.empty());
    EXPECT_EQ(r.ulOhneZeileMinuten, 90u);
    EXPECT_EQ(GeschaeftszeitText(r.tZeit), "Mo-Sa 06:00-22:00");
    EXPECT_EQ(r.ulPortMinuten, 0u);
    EXPECT_EQ(r.ulFreiMB, 2048u);
    EXPECT_EQ(r.sBefehl, sPfad);
    EXPECT_NE(ReadFileBytes("ZT48.ini").find("[Ueberwachung]\nOhneZeileMinuten=90\n"), std::string::npos);
    // The user's own file, whatever the umask; the group reads it in a
    // set-group-ID directory, but only its owner writes it.
    struct stat st;
    ASSERT_EQ(stat("ZT48.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(mkdir("dienst", 02770), 0);
    ASSERT_EQ(chmod("dienst", 02770), 0);
    ASSERT_TRUE(UeberwachungSchreiben("dienst/ZT48.ini", t, &sFehler)) << sFehler;
    ASSERT_EQ(stat("dienst/ZT48.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A directory that cannot take the file: the cause, the old file kept.
    EXPECT_FALSE(UeberwachungSchreiben("fehlt/ZT48.ini", t, &sFehler));
    EXPECT_NE(sFehler.find("fehlt/ZT48.ini"), std::string::npos) << sFehler;
}

// Writing one section keeps the file's comments, order, other sections and
// keys it does not know; a key said twice is said once; a missing section
// comes at the end.
TEST_F(Einstellungen, WritingASectionKeepsTheRestOfTheFile)
{
    const std::vector<std::pair<std::string, std::string>> werte = {{"PortMinuten", "3"}, {"Befehl", ""}};
    const struct {
        const char *pszName;
        const char *pszVorher;
        const char *pszNachher;
    } faelle[] = {
        {"keys in place, comments and other sections kept",
         "; Kopf\n[Datenschutz]\nKuerzen=4 ; vier\n\n[Ueberwachung]\n# Minuten\nPortMinuten = 9\n"
         "FreiMB=5\nSonst=1\n\n; Ende\n[Weiter]\nA=b\n",
         "; Kopf\n[Datenschutz]\nKuerzen=4 ; vier\n\n[Ueberwachung]\n# Minuten\nPortMinuten=3\n"
         "FreiMB=5\nSonst=1\nBefehl=\n\n; Ende\n[Weiter]\nA=b\n"},
        {"a repeated key once, its continuation with it",
         "[ueberwachung]\nBefehl=/a\n  weiter\nPortMinuten=1\nbefehl=/b\n",
         "[ueberwachung]\nBefehl=\nPortMinuten=3\n"},
        {"no section: added at the end", "[Datenschutz]\nKuerzen=4",
         "[Datenschutz]\nKuerzen=4\n\n[Ueberwachung]\nPortMinuten=3\nBefehl=\n"},
        {"empty file", "", "[Ueberwachung]\nPortMinuten=3\nBefehl=\n"},
        {"CR LF lines stay", "[Ueberwachung]\r\nFreiMB=5\r\n",
         "[Ueberwachung]\r\nFreiMB=5\r\nPortMinuten=3\nBefehl=\n"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        EXPECT_EQ(IniAbschnittSetzen(f.pszVorher, "Ueberwachung", werte), f.pszNachher);
    }
    // Through the file: replaced whole, the rest kept, read back.
    WriteFileBytes("ZT48.ini", faelle[0].pszVorher);
    std::string sFehler;
    ASSERT_TRUE(IniDateiSetzen("ZT48.ini", "Ueberwachung", werte, &sFehler)) << sFehler;
    EXPECT_EQ(ReadFileBytes("ZT48.ini"), faelle[0].pszNachher);
    std::vector<std::string> meldungen;
    EXPECT_EQ(UeberwachungLesen("ZT48.ini", &meldungen).ulPortMinuten, 3u);
    EXPECT_EQ(meldungen, (std::vector<std::string>{"ZT48.ini: unbekannter Schlüssel Sonst in [Ueberwachung]",
                                                   "ZT48.ini: unbekannter Abschnitt [Weiter]"}));
    // A file that is no regular file is neither read nor replaced.
    ASSERT_EQ(unlink("ZT48.ini"), 0);
    ASSERT_EQ(mkfifo("ZT48.ini", 0600), 0);
    EXPECT_FALSE(IniDateiSetzen("ZT48.ini", "Ueberwachung", werte, &sFehler));
    EXPECT_NE(sFehler.find("FIFO"), std::string::npos) << sFehler;
    struct stat st;
    ASSERT_EQ(lstat("ZT48.ini", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---------------------------------------------------------------------------
// The watch on a fixed clock.

std::mutex mtxAusgabe;
std::vector<std::string> ausgabe;
void Ausgabe(const char *psz)
{
    std::lock_guard<std::mutex> lock(mtxAusgabe);
    ausgabe.emplace_back(psz);
}
std::vector<std::string> AusgabeBisher()
{
    std::lock_guard<std::mutex> lock(mtxAusgabe);
    return ausgabe;
}
// Lines told so far that hold sTeil.
int Gesagt(const std::string &sTeil)
{
    int n = 0;
    for (const std::string &s : AusgabeBisher())
        if (s.find(sTeil) != std::string::npos)
            ++n;
    return n;
}

unsigned long long ullFrei = 1ull << 40;
int Platz(const char *, struct statvfs *pst)
{
    *pst = {};
    pst->f_frsize = 4096;
    pst->f_bsize = 4096;
    pst->f_bavail = ullFrei / 4096;
    return 0;
}

std::atomic<int> iAenderungen{0};
void Geaendert()
{
    ++iAenderungen;
}

std::string Aktiv()
{
    std::string s;
    for (const tAlarm &a : AlarmeAktiv())
        s += std::string(s.empty() ? "" : " ") + AlarmName(a.ulArt);
    return s;
}

class Wache : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(mtxAusgabe);
            ausgabe.clear();
        }
        ullFrei = 1ull << 40;
        AlarmAusgabe(Ausgabe);
        AlarmPlatzAbfrage(Platz);
        AlarmPort(TRUE, nullptr);
        AlarmSchreiben(FALSE, nullptr);
        Stellen(2026, 12, 17, 9, 0); // a Thursday
        AlarmBeobachten(Geaendert);
    }
    void TearDown() override
    {
        AlarmBeenden();
        AlarmNichtMehrBeobachten(Geaendert);
        AlarmAusgabe(nullptr);
        AlarmPlatzAbfrage(nullptr);
        ClockUseSystem();
        TempDirTest::TearDown();
    }
    void Stellen(int iJahr, int iMon, int iTag, int iStunde, int iMin)
    {
        ClockSetFixed(iJahr, iMon, iTag, iStunde, iMin);
    }
    Zeitzone tz;
};

// Each alarm begins when its cause has lasted its set time and ends with the
// cause; each is told once when it begins and once when it ends.
TEST_F(Wache, EachAlarmBeginsAndEnds)
{
    const struct {
        const char *pszName;
        const char *pszIni;
        std::function<void()> fnUrsache; // at 09:00
        int iMinBis;                     // minutes until it begins
        std::function<void()> fnEnde;
        const char *pszSeit;
        const char *pszText;
    } faelle[] = {
        {"KEINE_ZEILE", "OhneZeileMinuten=10\nGeschaeftszeit=Mo-So 00:00-24:00\n", [] {}, 10,
         [] { AlarmZeile(); }, "2026-12-17T09:10:00+01:00",
         "noch keine Zeile seit 17.12.2026 09:00 (mehr als 10 min in der Geschäftszeit Mo-So 00:00-24:00)"},
        {"PORT", "PortMinuten=3\n", [] { AlarmPort(FALSE, "COM1 (/dev/ttyUSB0): Ger\x84t nicht vorhanden"); },
         3, [] { AlarmPort(TRUE, nullptr); }, "2026-12-17T09:03:00+01:00",
         "Schnittstelle seit 17.12.2026 09:00 nicht offen: COM1 (/dev/ttyUSB0): Gerät nicht vorhanden"},
        {"SCHREIBEN", "", [] { AlarmSchreiben(TRUE, "ZT48.Log: kein Platz"); }, 0,
         [] { AlarmSchreiben(FALSE, nullptr); }, "2026-12-17T09:00:00+01:00",
         "Schreiben gestört: ZT48.Log: kein Platz"},
        {"PLATZ", "FreiMB=100\n", [] { ullFrei = 99ull << 20; }, 0, [] { ullFrei = 100ull << 20; },
         "2026-12-17T09:00:00+01:00", "nur noch 99 MB frei (Grenze 100 MB)"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        AlarmBeenden();
        Stellen(2026, 12, 17, 9, 0);
        // Only this alarm is on.
        std::string sIni =
            std::string("[Ueberwachung]\nOhneZeileMinuten=0\nPortMinuten=0\nFreiMB=0\n") + f.pszIni;
        WriteFileBytes("ZT48.ini", sIni);
        AlarmStarten();
        f.fnUrsache();
        AlarmPruefenJetzt();
        if (f.iMinBis > 0) {
            EXPECT_EQ(Aktiv(), "");
            Stellen(2026, 12, 17, 9, f.iMinBis - 1);
            AlarmPruefenJetzt();
            EXPECT_EQ(Aktiv(), "");
            Stellen(2026, 12, 17, 9, f.iMinBis);
            AlarmPruefenJetzt();
        }
        int iVorher = iAenderungen;
        std::vector<tAlarm> aktiv = AlarmeAktiv();
        ASSERT_EQ(aktiv.size(), 1u);
        EXPECT_STREQ(AlarmName(aktiv[0].ulArt), f.pszName);
        EXPECT_EQ(AlarmIsoZeit(aktiv[0].llSeit), f.pszSeit);
        EXPECT_STREQ(aktiv[0].szText, f.pszText);
        std::string sBeginn =
            std::string("zt48: Alarm ") + f.pszName + " seit " + f.pszSeit + ": " + f.pszText;
        EXPECT_EQ(Gesagt(sBeginn), 1);
        // Still there later: not told again.
        Stellen(2026, 12, 17, 11, 0);
        AlarmPruefenJetzt();
        EXPECT_EQ(Aktiv(), f.pszName);
        EXPECT_EQ(Gesagt(std::string("zt48: Alarm ") + f.pszName + " seit"), 1);

        f.fnEnde();
        AlarmPruefenJetzt();
        EXPECT_EQ(Aktiv(), "");
        EXPECT_GT(iAenderungen.load(), iVorher);
        EXPECT_EQ(Gesagt(std::string("zt48: Alarm ") + f.pszName + " beendet (seit " + f.pszSeit + ")"), 1);
    }
}

// The time without a line counts only within business hours: Friday's last
// half hour and Monday's first half hour make the hour.
TEST_F(Wache, NoLineCountsOnlyInBusinessHours)
{
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nOhneZeileMinuten=60\nPortMinuten=0\nFreiMB=0\n");
    Stellen(2026, 12, 18, 17, 0);
    AlarmStarten();
    Stellen(2026, 12, 18, 17, 30);
    AlarmZeile(); // Friday 17:30
    Stellen(2026, 12, 18, 17, 59);
    AlarmPruefenJetzt();
    Stellen(2026, 12, 21, 8, 29); // Monday
    AlarmPruefenJetzt();
    EXPECT_EQ(Aktiv(), "");
    Stellen(2026, 12, 21, 8, 30);
    AlarmPruefenJetzt();
    ASSERT_EQ(Aktiv(), "KEINE_ZEILE");
    EXPECT_EQ(AlarmIsoZeit(AlarmeAktiv()[0].llSeit), "2026-12-21T08:30:00+01:00");
    EXPECT_STREQ(
        AlarmeAktiv()[0].szText,
        "keine Zeile seit 18.12.2026 17:30 (mehr als 60 min in der Geschäftszeit Mo-Fr 08:00-18:00)");
}

// The settings file replaced whole, as an editor saves it: the watch,
// which notices changes at once, never meets it half written.
void Ersetzen(const std::string &sInhalt)
{
    WriteFileBytes("ZT48.ini.neu", sInhalt);
    ASSERT_EQ(rename("ZT48.ini.neu", "ZT48.ini"), 0);
}

// A changed file is taken without a restart: switched off, the alarm ends.
TEST_F(Wache, ChangedSettingsTakenWithoutRestart)
{
    Ersetzen("[Ueberwachung]\nPortMinuten=1\nFreiMB=0\n");
    AlarmStarten();
    AlarmPort(FALSE, "COM1 (/dev/ttyS0): Verbindung verloren");
    Stellen(2026, 12, 17, 9, 1);
    AlarmPruefenJetzt();
    EXPECT_EQ(Aktiv(), "PORT");

    Ersetzen("[Ueberwachung]\nPortMinuten=0\nFreiMB=0\nOhneZeileMinuten=7\n");
    struct timespec ts[2] = {{0, UTIME_NOW}, {12345, 0}}; // a modification time of its own
    ASSERT_EQ(utimensat(AT_FDCWD, "ZT48.ini", ts, 0), 0);
    AlarmPruefenJetzt();
    EXPECT_EQ(Aktiv(), "");
    EXPECT_EQ(AlarmEinstellungen().ulOhneZeileMinuten, 7u);

    // Read on request, bad values told.
    Ersetzen("[Ueberwachung]\nPortMinuten=1x\nFreiMB=0\n");
    AlarmEinstellungenLesen();
    AlarmPruefenJetzt();
    EXPECT_EQ(AlarmEinstellungen().ulPortMinuten, 5u);
    EXPECT_EQ(Aktiv(), "");
    Stellen(2026, 12, 17, 9, 5);
    AlarmPruefenJetzt();
    EXPECT_EQ(Aktiv(), "PORT");
    EXPECT_EQ(Gesagt("zt48: ZT48.ini: PortMinuten=1x ist ungültig, es gilt 5"), 1)
        << ::testing::PrintToString(AusgabeBisher());
}

// The command: run directly with the alarm in its environment, at the begin
// and at the end; its failure is told and changes nothing else.
TEST_F(Wache, CommandGetsTheAlarmInItsEnvironment)
{
    const std::string sSkript = sDir + "/alarm.sh";
    WriteFileBytes(sSkript, "#!/bin/sh\n"
                            "env | grep '^ZT48_' | sort > \"$ZT48_VERZEICHNIS/env.tmp\"\n"
                            "mv \"$ZT48_VERZEICHNIS/env.tmp\" \"$ZT48_VERZEICHNIS/env.$ZT48_PHASE\"\n");
    ASSERT_EQ(chmod(sSkript.c_str(), 0755), 0);
    setenv("ZT48_ALARM", "vom Aufrufer", 1); // never handed on as it was
    WriteFileBytes("ZT48.ini",
                   "[Ueberwachung]\nPortMinuten=0\nFreiMB=0\nOhneZeileMinuten=0\nBefehl=" + sSkript + "\n");
    AlarmStarten();
    AlarmSchreiben(TRUE, "ZT48.Log: Schreibfehler");
    AlarmPruefenJetzt();
    ASSERT_TRUE(WartenBis([] { return FileExists("env.BEGINN"); }));
    EXPECT_EQ(ReadFileBytes("env.BEGINN"), "ZT48_ALARM=SCHREIBEN\n"
                                           "ZT48_PHASE=BEGINN\n"
                                           "ZT48_SEIT=2026-12-17T09:00:00+01:00\n"
                                           "ZT48_TEXT=Schreiben gestört: ZT48.Log: Schreibfehler\n"
                                           "ZT48_VERZEICHNIS=" +
                                               sDir +
                                               "\n"
                                               "ZT48_ZUSAMMENGEFASST=1\n");
    Stellen(2026, 12, 17, 9, 5);
    AlarmSchreiben(FALSE, nullptr);
    AlarmPruefenJetzt();
    ASSERT_TRUE(WartenBis([] { return FileExists("env.ENDE"); }));
    EXPECT_NE(ReadFileBytes("env.ENDE").find("ZT48_PHASE=ENDE\nZT48_SEIT=2026-12-17T09:00:00+01:00\n"),
              std::string::npos);
    unsetenv("ZT48_ALARM");
    EXPECT_EQ(Gesagt("Alarmbefehl"), 0);
}

// The command starts with no signal blocked, whatever the recorder's threads
// block (the service blocks its signals for signalfd). Not a shell script:
// the shell clears its mask when it starts and would hide the fault.
TEST_F(Wache, CommandStartsWithNoSignalBlocked)
{
    const std::string sSkript = sDir + "/signale.py";
    WriteFileBytes(sSkript, "#!/usr/bin/python3\n"
                            "import os\n"
                            "d = os.environ['ZT48_VERZEICHNIS']\n"
                            "z = [l for l in open('/proc/self/status') if l.startswith('SigBlk')][0]\n"
                            "open(d + '/signale.tmp', 'w').write(z)\n"
                            "os.rename(d + '/signale.tmp', d + '/signale.' + os.environ['ZT48_PHASE'])\n");
    ASSERT_EQ(chmod(sSkript.c_str(), 0755), 0);
    WriteFileBytes("ZT48.ini",
                   "[Ueberwachung]\nPortMinuten=0\nFreiMB=0\nOhneZeileMinuten=0\nBefehl=" + sSkript + "\n");
    sigset_t sigs, sigsVorher;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGHUP);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sigs, &sigsVorher), 0);
    AlarmStarten(); // its thread inherits the mask
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &sigsVorher, nullptr), 0);
    AlarmSchreiben(TRUE, "ZT48.Log: Schreibfehler");
    AlarmPruefenJetzt();
    ASSERT_TRUE(WartenBis([] { return FileExists("signale.BEGINN"); }));
    EXPECT_EQ(ReadFileBytes("signale.BEGINN"), "SigBlk:\t0000000000000000\n");
    EXPECT_EQ(Gesagt("Alarmbefehl"), 0) << ::testing::PrintToString(AusgabeBisher());
}

// A command that fails is told each time and changes nothing else; one
// that cannot be the command is refused when the file is read, named with
// the reason, and never run.
TEST_F(Wache, FailingCommandIsToldNeverFatal)
{
    const std::string sSkript = sDir + "/fehler.sh";
    WriteFileBytes(sSkript, "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(chmod(sSkript.c_str(), 0755), 0);
    const std::string sFremd = sDir + "/fremd.sh";
    WriteFileBytes(sFremd, "#!/bin/sh\ntouch " + sDir + "/geschah\n");
    ASSERT_EQ(chmod(sFremd.c_str(), 0755), 0);
    ASSERT_EQ(chown(sFremd.c_str(), 65534, 65534), 0);
    const std::string sGruppe = sDir + "/gruppe.sh";
    WriteFileBytes(sGruppe, "#!/bin/sh\ntouch " + sDir + "/geschah\n");
    ASSERT_EQ(chmod(sGruppe.c_str(), 0775), 0);
    const struct {
        std::string sBefehl;
        std::string sMeldung;
        bool fLaeuft; // told at each run; else once when read
    } faelle[] = {
        {sSkript, "zt48: Alarmbefehl " + sSkript + " endete mit 3", true},
        {sDir + "/fehlt",
         "zt48: ZT48.ini: Befehl=" + sDir +
             "/fehlt ist ungültig, es gilt kein Befehl (No such file or directory)",
         false},
        // Never through a shell: the whole value is the program's path.
        {"/bin/echo x; touch " + sDir + "/geschah",
         "zt48: ZT48.ini: Befehl=/bin/echo x; touch " + sDir +
             "/geschah ist ungültig, es gilt kein Befehl (No such file or directory)",
         false},
        {sFremd,
         "zt48: ZT48.ini: Befehl=" + sFremd +
             " ist ungültig, es gilt kein Befehl (gehört Benutzer 65534, nicht root oder root)",
         false},
        {sGruppe,
         "zt48: ZT48.ini: Befehl=" + sGruppe +
             " ist ungültig, es gilt kein Befehl (auch für andere schreibbar)",
         false},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.sBefehl);
        AlarmBeenden();
        WriteFileBytes("ZT48.ini", "[Ueberwachung]\nPortMinuten=0\nFreiMB=0\nOhneZeileMinuten=0\nBefehl=" +
                                       f.sBefehl + "\n");
        AlarmStarten();
        EXPECT_EQ(Gesagt(f.sMeldung), f.fLaeuft ? 0 : 1) << ::testing::PrintToString(AusgabeBisher());
        AlarmSchreiben(TRUE, "ZT48.Log: Schreibfehler");
        AlarmPruefenJetzt();
        if (f.fLaeuft)
            EXPECT_TRUE(WartenBis([&] { return Gesagt(f.sMeldung) == 1; }))
                << ::testing::PrintToString(AusgabeBisher());
        EXPECT_EQ(Aktiv(), "SCHREIBEN");
        AlarmSchreiben(FALSE, nullptr);
        AlarmPruefenJetzt();
        EXPECT_EQ(Aktiv(), "");
        if (f.fLaeuft)
            EXPECT_TRUE(WartenBis([&] { return Gesagt(f.sMeldung) == 2; }));
        AlarmBeenden(); // a running command is reaped
        EXPECT_EQ(Gesagt(f.sMeldung), f.fLaeuft ? 2 : 1);
    }
    EXPECT_FALSE(FileExists("geschah"));
}

// An alarm that flaps 100 times with a slow command: at most one command
// runs at a time, the changes meanwhile are merged into the next run (which
// names the latest and how many it stands for), and none is lost.
TEST_F(Wache, FlappingAlarmRunsOneSlowCommandAtATime)
{
    const std::string sSkript = sDir + "/langsam.sh";
    WriteFileBytes(sSkript, "#!/bin/sh\n"
                            "d=\"$ZT48_VERZEICHNIS\"\n"
                            "mkdir \"$d/laeuft\" 2>/dev/null || touch \"$d/zugleich\"\n"
                            "sleep 0.2\n"
                            "echo \"$ZT48_ZUSAMMENGEFASST $ZT48_PHASE\" >> \"$d/laeufe\"\n"
                            "rmdir \"$d/laeuft\"\n");
    ASSERT_EQ(chmod(sSkript.c_str(), 0755), 0);
    WriteFileBytes("ZT48.ini",
                   "[Ueberwachung]\nPortMinuten=0\nFreiMB=0\nOhneZeileMinuten=0\nBefehl=" + sSkript + "\n");
    AlarmStarten();
    for (int i = 0; i < 100; ++i) {
        AlarmSchreiben(TRUE, "ZT48.Log: Schreibfehler");
        AlarmPruefenJetzt();
        AlarmSchreiben(FALSE, nullptr);
        AlarmPruefenJetzt();
    }
    // Every change accounted for, the last run names the end.
    auto summe = [] {
        std::string s = ReadFileBytes("laeufe");
        unsigned long ul = 0;
        size_t i = 0;
        while (i < s.size()) {
            ul += std::strtoul(s.c_str() + i, nullptr, 10);
            i = s.find('\n', i);
            i = i == std::string::npos ? s.size() : i + 1;
        }
        return ul;
    };
    ASSERT_TRUE(WartenBis([&] { return summe() == 200; })) << ReadFileBytes("laeufe");
    std::string s = ReadFileBytes("laeufe");
    EXPECT_EQ(s.substr(s.rfind(' ', s.size() - 2)), " ENDE\n");
    EXPECT_LT(std::count(s.begin(), s.end(), '\n'), 100) << "changes were merged";
    EXPECT_FALSE(FileExists("zugleich")) << "two commands ran at once";
}

// A command that runs too long is ended: SIGTERM, then SIGKILL when it
// ignores that, each said.
TEST_F(Wache, CommandRunningTooLongIsEnded)
{
    const std::string sSkript = sDir + "/haengt.sh";
    WriteFileBytes(sSkript, "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 1; done\n");
    ASSERT_EQ(chmod(sSkript.c_str(), 0755), 0);
    WriteFileBytes("ZT48.ini",
                   "[Ueberwachung]\nPortMinuten=0\nFreiMB=0\nOhneZeileMinuten=0\nBefehl=" + sSkript + "\n");
    AlarmBefehlFristen(300, 300);
    AlarmStarten();
    AlarmSchreiben(TRUE, "ZT48.Log: Schreibfehler");
    AlarmPruefenJetzt();
    EXPECT_TRUE(WartenBis([&] {
        return Gesagt("zt48: Alarmbefehl " + sSkript + " durch Signal 9 beendet") == 1;
    })) << ::testing::PrintToString(AusgabeBisher());
    EXPECT_EQ(Gesagt("zt48: Alarmbefehl " + sSkript + " läuft länger als 0 s und wird beendet"), 1);
    AlarmBefehlFristen(0, 0);
}

// A change of the file is taken within 2 s without a reload and without
// the next weighing.
TEST_F(Wache, ChangeOfTheFileTakenAtOnce)
{
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nFreiMB=0\n");
    AlarmStarten();
    ASSERT_EQ(AlarmEinstellungen().ulFreiMB, 0u);
    WriteFileBytes("ZT48.neu", "[Ueberwachung]\nFreiMB=0\nOhneZeileMinuten=33\n");
    ASSERT_EQ(rename("ZT48.neu", "ZT48.ini"), 0);
    EXPECT_TRUE(WartenBis([] { return AlarmEinstellungen().ulOhneZeileMinuten == 33; }, 2000));
}

// The reader's own reports: a real port that goes away raises the port alarm
// with the reader's cause; the lines it took end "no line".
TEST_F(Wache, ReaderReportsReachTheWatch)
{
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nOhneZeileMinuten=5\nGeschaeftszeit=Mo-So 00:00-24:00\n"
                               "PortMinuten=2\nFreiMB=0\n");
    DatenVorbelegen();
    blStopCom = FALSE;
    auto pty = std::make_unique<Pty>("COM1");
    ASSERT_TRUE(pty->Ok());
    AlarmStarten();
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    int iThread = BeginThread(StartLog, 65536, nullptr);
    ASSERT_GT(iThread, 0);
    Stellen(2026, 12, 17, 9, 5);
    AlarmPruefenJetzt();
    EXPECT_EQ(Aktiv(), "KEINE_ZEILE");
    ASSERT_TRUE(pty->Write("Zeile\r\n"));
    EXPECT_TRUE(WartenBis([] { return Aktiv().empty(); }));

    ASSERT_EQ(unlink("COM1"), 0);
    pty.reset();
    ASSERT_TRUE(WartenBis([] {
        tComZustandtyp t;
        ComZustandAbfragen(&t);
        return t.ulZustand == COMZ_VERLOREN || t.ulZustand == COMZ_KEIN_GERAET;
    }));
    Stellen(2026, 12, 17, 9, 7);
    AlarmPruefenJetzt();
    ASSERT_EQ(Aktiv(), "PORT");
    std::string sText = AlarmeAktiv()[0].szText;
    EXPECT_EQ(sText.rfind("Schnittstelle seit 17.12.2026 09:05 nicht offen: COM1 (", 0), 0u) << sText;
    ComStoppen();
    EXPECT_EQ(JoinThread(iThread), 0);
    hfCOM = HFILE_NONE;
}
} // namespace
