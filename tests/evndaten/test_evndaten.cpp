// Extraction of the itemized record from call logs: written by hand where a
// test needs an odd line, and by the real evaluation where it matters that
// the logs are exactly what the program writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "evndaten.h"
#include "liste.h"
#include "plfile.h"
#include "tempdir.h"
#include "zt48com.h"
#include "zt48file.h"
#include "spaltenzeile.h"

namespace
{
std::string Erste(const std::string &sTln, const std::string &sDatum, const std::string &sZeit = "14:07",
                  const std::string &sZiel = "   0891234567")
{
    return Zeile({{1, "Gespraech"}, {11, "Tln " + sTln}, {20, sDatum}, {30, sZeit}, {45, sZiel}});
}

std::string Zweite(const std::string &sEinheiten = "   12", const std::string &sBetrag = "      3,36 DM")
{
    return Zeile({{11, "Einheiten"}, {30, sEinheiten}, {45, sBetrag}});
}

// A log as the evaluation lays it out: each line ended by CR LF.
void LogSchreiben(const std::string &sName, const std::vector<std::string> &zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    WriteFileBytes(sName, s);
}

// A record in the list, its fields side by side; the whole field bytes are
// checked separately where padding matters.
struct Ruf {
    std::string sTln, sDatum, sZeit, sZiel, sEinheiten, sBetrag;
    bool operator==(const Ruf &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Ruf &r)
{
    return os << '[' << r.sTln << '|' << r.sDatum << '|' << r.sZeit << '|' << r.sZiel << '|' << r.sEinheiten
              << '|' << r.sBetrag << ']';
}

std::vector<tDatentyp> Saetze()
{
    std::vector<tDatentyp> saetze;
    for (ptAktElement = ptStartElement; ptAktElement->ptNext != nullptr; ptAktElement = ptAktElement->ptNext)
        saetze.push_back(ptAktElement->tDaten);
    return saetze;
}

std::vector<Ruf> Rufe()
{
    std::vector<Ruf> rufe;
    for (const tDatentyp &t : Saetze())
        rufe.push_back({t.TlnNr, t.Datum, t.Uhrzeit, t.Ziel, t.Einheiten, t.Betrag});
    return rufe;
}

// A field's bytes behind its text are all zero: no line end, no earlier line.
testing::AssertionResult NullenDahinter(const char *pch, size_t cb)
{
    for (size_t i = std::strlen(pch); i < cb; ++i)
        if (pch[i] != '\0')
            return testing::AssertionFailure() << "byte " << i << " is " << static_cast<int>(pch[i]);
    return testing::AssertionSuccess();
}

class Evn : public TempDirTest
{
  protected:
    void TearDown() override
    {
        if (pvSpeicherObj != nullptr)
            listkill();
        PlFileReset();
        ClockUseSystem();
        TempDirTest::TearDown();
    }
    ULONG Holen(USHORT usTln, struct date tVon, struct date tBis) { return GetEVNDaten(usTln, tVon, tBis); }
};
} // namespace

TEST_F(Evn, SameDayRangeTakesExactlyThatDay)
{
    LogSchreiben("Tln12.log",
                 {Erste("12", "04.03.96", "23:59"), Zweite("    1"), Erste("12", "05.03.96", "00:00"),
                  Zweite("    2"), Erste("12", "05.03.96", "23:59"), Zweite("    3"),
                  Erste("12", "06.03.96", "00:00"), Zweite("    4")});
    ASSERT_EQ(Holen(12, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    std::vector<Ruf> rufe = Rufe();
    ASSERT_EQ(rufe.size(), 2u);
    EXPECT_EQ(rufe[0], (Ruf{"Tln 12", "05.03.96", "00:00", "   0891234567", "    2", "      3,36 DM"}));
    EXPECT_EQ(rufe[1].sZeit, "23:59");
    EXPECT_EQ(rufe[1].sEinheiten, "    3");
}

TEST_F(Evn, TwoDigitYearsLieIn1990To2089)
{
    struct Fall {
        const char *pszLog; // date as logged
        struct date tVon, tBis;
        bool blDrin;
    } faelle[] = {
        {"05.03.96", DatumVon(1996, 3, 5), DatumVon(1996, 3, 5), true},
        {"05.03.96", DatumVon(2096, 3, 5), DatumVon(2096, 3, 5), false},
        {"05.03.00", DatumVon(2000, 3, 5), DatumVon(2000, 3, 5), true},
        {"05.03.00", DatumVon(1900, 3, 5), DatumVon(1900, 3, 5), false},
        {"31.12.89", DatumVon(2089, 12, 31), DatumVon(2089, 12, 31), true},
        {"31.12.89", DatumVon(1990, 1, 1), DatumVon(1999, 12, 31), false},
        {"01.01.90", DatumVon(1990, 1, 1), DatumVon(1999, 12, 31), true},
        {"31.12.99", DatumVon(1990, 1, 1), DatumVon(1999, 12, 31), true},
        {"01.01.00", DatumVon(1990, 1, 1), DatumVon(1999, 12, 31), false},
        {"15.07.26", DatumVon(2026, 7, 1), DatumVon(2026, 7, 31), true},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(std::string(f.pszLog) + " from " + std::to_string(f.tVon.da_year));
        LogSchreiben("Tln11.log", {Erste("11", f.pszLog), Zweite()});
        ULONG ulRc = Holen(11, f.tVon, f.tBis);
        EXPECT_EQ(ulRc, f.blDrin ? 0u : 3u);
        if (ulRc == 0) {
            ASSERT_EQ(Rufe().size(), 1u);
            EXPECT_EQ(Rufe()[0].sDatum, f.pszLog) << "the date stays as logged";
            listkill();
        }
        EXPECT_EQ(pvSpeicherObj, nullptr);
    }
}

TEST_F(Evn, NothingFoundLeavesNoList)
{
    struct Fall {
        const char *pszName;
        std::vector<std::string> zeilen;
    } faelle[] = {
        {"leer", {}},
        {"alle draussen", {Erste("13", "28.02.96"), Zweite(), Erste("13", "01.04.96"), Zweite()}},
        {"zweite ohne erste", {Zweite(), Zweite()}},
        {"nur andere Zeilen", {"Seite 2", "", Zeile({{11, "TLN 13"}, {20, "05.03.96"}}), "einheiten"}},
        {"erste ohne zweite", {Erste("13", "05.03.96")}},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        LogSchreiben("Tln13.log", f.zeilen);
        EXPECT_EQ(Holen(13, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), 3u);
        EXPECT_EQ(pvSpeicherObj, nullptr);
        EXPECT_EQ(ptStartElement, nullptr);
    }
}

TEST_F(Evn, MissingLogGivesOne)
{
    LogSchreiben("Tln12.log", {Erste("12", "05.03.96"), Zweite()});
    EXPECT_EQ(Holen(13, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), 1u);
    EXPECT_EQ(pvSpeicherObj, nullptr);
    EXPECT_EQ(Holen(10, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), 1u)
        << "all extensions read ZT48Tln.log";
    EXPECT_EQ(pvSpeicherObj, nullptr);
    EXPECT_EQ(Holen(12, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), 0u);
}

TEST_F(Evn, MissingSecondLineTakesTheNextCallsUnits)
{
    LogSchreiben("Tln14.log",
                 {Erste("14", "05.03.96", "10:00", "   0301111111"),
                  Erste("14", "05.04.96", "11:00", "   0302222222"), Zweite("    7", "      1,61 DM"),
                  Erste("14", "06.03.96", "12:00", "   0303333333"), Zweite("    8", "      1,84 DM")});
    ASSERT_EQ(Holen(14, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), 0u);
    EXPECT_EQ(Rufe(), (std::vector<Ruf>{
                          {"Tln 14", "05.03.96", "10:00", "   0301111111", "    7", "      1,61 DM"},
                          {"Tln 14", "06.03.96", "12:00", "   0303333333", "    8", "      1,84 DM"},
                      }));
}

TEST_F(Evn, LoneSecondLineIsIgnored)
{
    LogSchreiben("Tln15.log", {Zweite("   99"), Erste("15", "05.03.96"), Zweite("    1"), Zweite("   98")});
    ASSERT_EQ(Holen(15, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    std::vector<Ruf> rufe = Rufe();
    ASSERT_EQ(rufe.size(), 1u);
    EXPECT_EQ(rufe[0].sEinheiten, "    1");
}

TEST_F(Evn, LineWithBothKeywordsIsFirstAndSecondLine)
{
    const std::string sBeide =
        Zeile({{1, "Einheiten"}, {11, "Tln 16"}, {20, "05.03.96"}, {30, "   42"}, {45, "     12,34 DM"}});
    LogSchreiben("Tln16.log", {sBeide, Zweite("    5")});
    ASSERT_EQ(Holen(16, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    EXPECT_EQ(Rufe(),
              (std::vector<Ruf>{{"Tln 16", "05.03.96", "   42", "     12,34 DM", "   42", "     12,34 DM"}}));
}

TEST_F(Evn, FlagsStartAfreshOnEveryCall)
{
    // The first extraction ends with a first line waiting for its second.
    LogSchreiben("Tln17.log", {Erste("17", "05.03.96"), Zweite(), Erste("17", "06.03.96", "08:15")});
    ASSERT_EQ(Holen(17, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), 0u);
    EXPECT_EQ(Rufe().size(), 1u);
    EXPECT_STREQ(tTmpVbgDaten.Uhrzeit, "08:15") << "the pending call is kept";
    listkill();
    // The next one must not complete it with a second line at its start.
    LogSchreiben("Tln18.log", {Zweite("    9"), Erste("18", "01.01.99"), Zweite()});
    EXPECT_EQ(Holen(18, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), 3u);
    EXPECT_EQ(pvSpeicherObj, nullptr);
}

TEST_F(Evn, EveryCallInLogOrder)
{
    std::vector<std::string> zeilen;
    for (int i = 0; i < 2600; ++i) {
        char szZiel[16];
        std::snprintf(szZiel, sizeof(szZiel), "%13d", i);
        zeilen.push_back(Erste("11", "05.03.96", "14:07", szZiel));
        zeilen.push_back(Zweite());
    }
    LogSchreiben("Tln11.log", zeilen);
    ASSERT_EQ(Holen(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    std::vector<Ruf> rufe = Rufe();
    ASSERT_EQ(rufe.size(), 2600u);
    for (int i = 0; i < 2600; ++i)
        EXPECT_EQ(std::stoi(rufe[static_cast<size_t>(i)].sZiel), i);
}

TEST_F(Evn, LineEndIsNotPartOfTheLineAndShortFieldsAreZeroFilled)
{
    // The second line ends inside the amount's columns; the first line of the
    // log is longer, so its bytes would lie behind the short line's end.
    const std::string sZweite = Zeile({{11, "Einheiten"}, {30, "    3"}, {45, "0,69"}});
    const std::string sKurzeEinheiten = Zeile({{11, "Einheiten"}, {30, "  1"}});
    for (const char *pszEnde : {"\r\n", "\n"}) {
        SCOPED_TRACE(pszEnde[0] == '\r' ? "CR LF" : "LF");
        std::string sLog = Erste("12", "05.03.96", "14:07", "XXXXXXXXXXXXXXXXXXXXXXX") + pszEnde + sZweite +
                           pszEnde + Erste("12", "05.03.96", "14:08", "   0891") + pszEnde + sKurzeEinheiten +
                           pszEnde;
        WriteFileBytes("Tln12.log", sLog);
        ASSERT_EQ(Holen(12, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
        std::vector<tDatentyp> saetze = Saetze();
        ASSERT_EQ(saetze.size(), 2u);
        EXPECT_STREQ(saetze[0].Ziel, "XXXXXXXXXXXXX");
        EXPECT_STREQ(saetze[0].Betrag, "0,69");
        EXPECT_TRUE(NullenDahinter(saetze[0].Betrag, sizeof(saetze[0].Betrag)));
        EXPECT_STREQ(saetze[1].Ziel, "   0891");
        EXPECT_TRUE(NullenDahinter(saetze[1].Ziel, sizeof(saetze[1].Ziel)));
        EXPECT_STREQ(saetze[1].Einheiten, "  1");
        EXPECT_TRUE(NullenDahinter(saetze[1].Einheiten, sizeof(saetze[1].Einheiten)));
        EXPECT_STREQ(saetze[1].Betrag, "");
        EXPECT_TRUE(NullenDahinter(saetze[1].Betrag, sizeof(saetze[1].Betrag)));
        listkill();
    }
}

TEST_F(Evn, LongLinesArriveInPiecesOf79Characters)
{
    // 80 characters (the longest the telephone system sends): the 80th comes
    // as a piece of its own and is no line of any kind.
    std::string s80 = Erste("12", "05.03.96");
    s80.resize(80, '-');
    // 79 characters and 78: the line feed makes the piece 80 or 79 characters.
    std::string s79 = Zweite("    4");
    s79.resize(79, '=');
    std::string s78 = Zweite("    5");
    s78.resize(78, '=');
    // A keyword is seen only within one piece: "Einheiten" in columns 71 to
    // 79 makes a second line, in columns 72 to 80 it is cut in two.
    std::string sGeteilt = Zeile({{30, "   77"}, {72, "Einheiten"}});
    std::string sGanz = Zeile({{30, "    6"}, {71, "Einheiten"}});
    // A line far longer than any the system writes: its second piece (from
    // column 80 on) holds "Einheiten" and so is a second line of its own,
    // whose fields lie past its end.
    std::string sLang = Erste("12", "05.03.96", "09:00");
    sLang.resize(79, ' ');
    sLang += "Einheiten";
    LogSchreiben("Tln12.log", {s80, s79, Erste("12", "05.03.96", "08:00"), sGeteilt, sGanz, sLang,
                               Erste("12", "05.03.96", "10:00"), s78});
    ASSERT_EQ(Holen(12, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    std::vector<tDatentyp> saetze = Saetze();
    ASSERT_EQ(saetze.size(), 4u);
    EXPECT_STREQ(saetze[0].Einheiten, "    4");
    EXPECT_STREQ(saetze[1].Uhrzeit, "08:00");
    EXPECT_STREQ(saetze[1].Einheiten, "    6");
    EXPECT_STREQ(saetze[2].Uhrzeit, "09:00");
    EXPECT_STREQ(saetze[2].Einheiten, "") << "the piece is shorter than column 30";
    EXPECT_TRUE(NullenDahinter(saetze[2].Einheiten, sizeof(saetze[2].Einheiten)));
    EXPECT_TRUE(NullenDahinter(saetze[2].Betrag, sizeof(saetze[2].Betrag)));
    EXPECT_STREQ(saetze[3].Uhrzeit, "10:00");
    EXPECT_STREQ(saetze[3].Einheiten, "    5");
}

TEST_F(Evn, TlnLineTooShortForADateIsOutsideEveryRange)
{
    // Ends before column 26, the tens digit of the year: changes nothing.
    // A line with both keywords that short still serves as a second line.
    const std::vector<std::string> kurze = {"Tln", Zeile({{11, "Tln 12"}, {20, "05.03."}}),
                                            Zeile({{11, "Tln 12"}, {20, "05.03.9"}}).substr(0, 25)};
    for (const std::string &sKurz : kurze) {
        SCOPED_TRACE(sKurz);
        LogSchreiben("Tln12.log", {Erste("12", "05.03.96", "10:00"), sKurz, Zweite("    6")});
        ASSERT_EQ(Holen(12, DatumVon(1900, 1, 1), DatumVon(2099, 12, 31)), 0u);
        std::vector<tDatentyp> saetze = Saetze();
        ASSERT_EQ(saetze.size(), 1u);
        EXPECT_STREQ(saetze[0].Uhrzeit, "10:00");
        EXPECT_STREQ(saetze[0].Einheiten, "    6");
        listkill();
    }
    // Ending in column 26, the date has a one-digit year: 05.03.9 becomes
    // 1990305, which sorts between 19900101 and 19991231.
    LogSchreiben("Tln12.log", {Zeile({{11, "Tln 12"}, {20, "05.03.9"}}), Zweite("    7")});
    ASSERT_EQ(Holen(12, DatumVon(1990, 1, 1), DatumVon(1999, 12, 31)), 0u);
    ASSERT_EQ(Saetze().size(), 1u);
    EXPECT_STREQ(Saetze()[0].Datum, "05.03.9");
    listkill();
    EXPECT_EQ(Holen(12, DatumVon(1996, 1, 1), DatumVon(1999, 12, 31)), 3u);

    LogSchreiben("Tln12.log", {"Tln Einheiten"});
    EXPECT_EQ(Holen(12, DatumVon(1900, 1, 1), DatumVon(2099, 12, 31)), 3u);
    LogSchreiben("Tln12.log", {Erste("12", "05.03.96", "10:00"), "Tln Einheiten"});
    ASSERT_EQ(Holen(12, DatumVon(1900, 1, 1), DatumVon(2099, 12, 31)), 0u);
    ASSERT_EQ(Saetze().size(), 1u);
    EXPECT_STREQ(Saetze()[0].Uhrzeit, "10:00");
    EXPECT_STREQ(Saetze()[0].Einheiten, "") << "columns past the short line's end";
}

TEST_F(Evn, LogEndingAtABlockBoundary)
{
    // Logs whose last call ends, without a line end, exactly where a block
    // of reading ends (or just past it): the call is found whole, and no
    // byte outside the reader's buffer is touched.
    const std::string sRuf = Erste("12", "05.03.96") + "\r\n" + Zweite("    8");
    for (size_t cbLog : {size_t{65536}, size_t{65536 + 32}, size_t{65536 + 1}, size_t{2 * 65536}}) {
        SCOPED_TRACE(cbLog);
        std::string sLog;
        while (sLog.size() + 80 + sRuf.size() < cbLog)
            sLog += std::string(77, 'x') + "\r\n";
        sLog += std::string(cbLog - sLog.size() - sRuf.size() - 2, 'y') + "\r\n" + sRuf;
        ASSERT_EQ(sLog.size(), cbLog);
        WriteFileBytes("Tln12.log", sLog);
        ASSERT_EQ(Holen(12, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
        ASSERT_EQ(Saetze().size(), 1u);
        EXPECT_STREQ(Saetze()[0].Einheiten, "    8");
        listkill();
    }
}

TEST_F(Evn, ZeroByteEndsTheLine)
{
    std::string sLog = Erste("12", "05.03.96") + "\r\n" + Zeile({{1, "x"}}) + std::string(1, '\0') +
                       "Einheiten\r\n" + Zweite("    2") + "\r\n";
    WriteFileBytes("Tln12.log", sLog);
    ASSERT_EQ(Holen(12, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    ASSERT_EQ(Saetze().size(), 1u);
    EXPECT_STREQ(Saetze()[0].Einheiten, "    2") << "the keyword behind the zero byte is not seen";
}

namespace
{
int iLesenBisFehler; // reads that succeed before the next one fails
ssize_t LesenMitFehler(int fd, void *pv, size_t cb)
{
    if (iLesenBisFehler-- <= 0) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, pv, cb);
}
} // namespace

TEST_F(Evn, ReadErrorGivesNoHalfRecord)
{
    // Enough calls that the log takes more than one block to read.
    std::vector<std::string> zeilen;
    for (int i = 0; i < 2000; ++i) {
        zeilen.push_back(Erste("11", "05.03.96"));
        zeilen.push_back(Zweite());
    }
    LogSchreiben("Tln11.log", zeilen);
    for (int iGut : {0, 1}) {
        SCOPED_TRACE(iGut);
        iLesenBisFehler = iGut;
        plFile.pRead = LesenMitFehler;
        EXPECT_EQ(Holen(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 1u);
        EXPECT_EQ(pvSpeicherObj, nullptr);
        PlFileReset();
    }
    EXPECT_EQ(Holen(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    EXPECT_EQ(Saetze().size(), 2000u);
}

namespace
{
// A read that hands out a few bytes at a time, as a pipe or a slow disk may.
ssize_t LesenStueckweise(int fd, void *pv, size_t cb)
{
    return ::read(fd, pv, cb < 7 ? cb : 7);
}
} // namespace

TEST_F(Evn, ShortReadsGiveTheSameRecord)
{
    // Calls across several blocks of reading, the line ends falling anywhere
    // in the reads: the record is the one a whole read gives.
    std::vector<std::string> zeilen;
    for (int i = 0; i < 1500; ++i) {
        zeilen.push_back(Erste("11", i % 3 == 0 ? "05.03.96" : "06.03.96", "10:00", std::to_string(i)));
        zeilen.push_back(Zweite(std::to_string(i % 100000)));
    }
    LogSchreiben("Tln11.log", zeilen);
    ASSERT_EQ(Holen(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    const std::vector<tDatentyp> ganz = Saetze();
    listkill();
    ASSERT_EQ(ganz.size(), 500u);
    plFile.pRead = LesenStueckweise;
    ASSERT_EQ(Holen(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5)), 0u);
    PlFileReset();
    const std::vector<tDatentyp> stueckweise = Saetze();
    ASSERT_EQ(stueckweise.size(), ganz.size());
    for (size_t i = 0; i < ganz.size(); ++i)
        EXPECT_EQ(std::memcmp(&stueckweise[i], &ganz[i], sizeof(tDatentyp)), 0) << i;
}

namespace
{
// In a forked child: caps the address space at what the process uses now
// and ulKbMehr KiB more, so that a larger reservation fails. False when the
// cap cannot be set.
bool AdressraumBegrenzen(unsigned long ulKbMehr)
{
    std::ifstream in("/proc/self/status");
    std::string sZeile;
    unsigned long ulKb = 0;
    while (std::getline(in, sZeile))
        if (sZeile.rfind("VmSize:", 0) == 0)
            ulKb = std::stoul(sZeile.substr(7));
    in.close();
    struct rlimit rl = {};
    rl.rlim_cur = rl.rlim_max = (ulKb + ulKbMehr) * 1024;
    return ulKb != 0 && setrlimit(RLIMIT_AS, &rl) == 0;
}
} // namespace

TEST_F(Evn, NoMemoryForTheListGivesTwo)
{
    LogSchreiben("Tln11.log", {Erste("11", "05.03.96"), Zweite()});
    // In a child whose address space is capped at what it already uses, the
    // list's region cannot be reserved.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!AdressraumBegrenzen(16))
            _exit(100);
        ULONG ulRc = GetEVNDaten(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5));
        _exit(static_cast<int>(ulRc) + (pvSpeicherObj == nullptr ? 0 : 50));
    }
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 2);
}

// Memory that runs out while the list grows ends the record with 2 and no
// list, never with the calls read so far: in a child whose address space has
// room for the list's first region but not for the next, a log that fits the
// first region still gives its record.
TEST_F(Evn, NoMemoryToGrowGivesTwoNotACutRecord)
{
    struct Fall {
        int iAnrufe;
        int iErwartet; // GetEVNDaten's result; +50 when a list was left behind
    } faelle[] = {{300, 0}, {3000, 2}};
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.iAnrufe);
        std::vector<std::string> zeilen;
        for (int i = 0; i < f.iAnrufe; ++i) {
            zeilen.push_back(Erste("11", "05.03.96"));
            zeilen.push_back(Zweite());
        }
        LogSchreiben("Tln11.log", zeilen);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The first region takes 36,000 bytes, the next twice that.
            if (!AdressraumBegrenzen(56))
                _exit(100);
            ULONG ulRc = GetEVNDaten(11, DatumVon(1996, 3, 5), DatumVon(1996, 3, 5));
            if (ulRc == 0 && pvSpeicherObj != nullptr) {
                int iAnz = 0;
                for (ptAktElement = ptStartElement; ptAktElement->ptNext; ptAktElement = ptAktElement->ptNext)
                    ++iAnz;
                if (iAnz != f.iAnrufe)
                    _exit(99);
                listkill();
            }
            _exit(static_cast<int>(ulRc) + (pvSpeicherObj == nullptr ? 0 : 50));
        }
        int iStatus = 0;
        ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(iStatus));
        EXPECT_EQ(WEXITSTATUS(iStatus), f.iErwartet);
    }
}

TEST_F(Evn, LogsAsTheEvaluationWritesThem)
{
    DatenVorbelegen();
    usAktTlnNr = 0;
    tTmpVgbDaten = {};
    ClockSetFixed(1996, 3, 6, 9, 5);
    struct Anruf {
        int iTln;
        const char *pszDatum, *pszZeit, *pszZiel, *pszEinheiten, *pszBetrag;
    } anrufe[] = {
        {12, "28.02.96", "23:10", "   0891234567", "    3", "      0,69 DM"},
        {11, "01.03.96", "08:00", "  00441712345", "   40", "      9,20 DM"},
        {18, "05.03.96", "14:07", "        12345", "    1", "      0,23 DM"},
        {12, "31.03.96", "23:59", "   0301234567", "  123", "     28,29 DM"},
        {15, "01.04.96", "00:00", "   0401234567", "    2", "      0,46 DM"},
    };
    for (const Anruf &a : anrufe) {
        char szTln[8];
        std::snprintf(szTln, sizeof(szTln), "%d", a.iTln);
        std::string s1 = Erste(szTln, a.pszDatum, a.pszZeit, a.pszZiel);
        if (a.iTln == 18)
            s1.resize(80, '.'); // the longest line the telephone system sends
        Auswertung(s1.c_str());
        Auswertung(Zweite(a.pszEinheiten, a.pszBetrag).c_str());
        // Totals in between reach other logs only.
        Auswertung(
            Zeile(
                {{11, "Tln " + std::string(szTln)}, {20, "Einheiten"}, {30, "  999"}, {45, "    999,99 DM"}})
                .c_str());
        Auswertung(Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, "  999"}, {47, "    999,99 DM"}}).c_str());
        Auswertung("Seite 1");
    }

    ASSERT_EQ(Holen(10, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), 0u);
    EXPECT_EQ(Rufe(), (std::vector<Ruf>{
                          {"Tln 11", "01.03.96", "08:00", "  00441712345", "   40", "      9,20 DM"},
                          {"Tln 18", "05.03.96", "14:07", "        12345", "    1", "      0,23 DM"},
                          {"Tln 12", "31.03.96", "23:59", "   0301234567", "  123", "     28,29 DM"},
                      }));
    listkill();

    ASSERT_EQ(Holen(12, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), 0u);
    EXPECT_EQ(Rufe(), (std::vector<Ruf>{
                          {"Tln 12", "28.02.96", "23:10", "   0891234567", "    3", "      0,69 DM"},
                          {"Tln 12", "31.03.96", "23:59", "   0301234567", "  123", "     28,29 DM"},
                      }));
    listkill();

    EXPECT_EQ(Holen(13, DatumVon(1996, 1, 1), DatumVon(1996, 12, 31)), 1u)
        << "extension 13 has no call logged";
    EXPECT_EQ(Holen(15, DatumVon(1996, 3, 1), DatumVon(1996, 3, 31)), 3u);
}
