// Charge-line evaluation with real files in a private working directory and
// a fixed clock (6 March 1996, 09:05).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>

#include "clock.h"
#include "plfile.h"
#include "tempdir.h"
#include "zt48com.h"
#include "zt48file.h"
#include "spaltenzeile.h"

namespace
{
// Builds a call's first line: "Gespraech" in column 1, "Tln <n>" at 11, then date, time and
// destination at 20, 30 and 45, the columns the evaluation reads.
std::string ErsteZeile(const std::string &sTln, const std::string &sDatum, const std::string &sZeit,
                       const std::string &sZiel)
{
    return Zeile({{1, "Gespraech"}, {11, "Tln " + sTln}, {20, sDatum}, {30, sZeit}, {45, sZiel}});
}

// The second line has nothing in column 1; the evaluation recognises it by "Einheiten" at column
// 11, matched with its case, as KeywordsMatchWithCase shows.
std::string ZweiteZeile(const std::string &sEinheiten, const std::string &sBetrag)
{
    return Zeile({{11, "Einheiten"}, {30, sEinheiten}, {45, sBetrag}});
}

// An extension total also starts "Tln" at 11 but has "Einheiten" at 20, where a first line has its
// date.
std::string TlnSumme(const std::string &sTln, const std::string &sEinheiten, const std::string &sBetrag)
{
    return Zeile({{11, "Tln " + sTln}, {20, "Einheiten"}, {30, sEinheiten}, {45, sBetrag}});
}

// In the whole-system total, units and amount stand at 32 and 47, two columns further right than
// in every other line.
std::string AnlagenSumme(const std::string &sEinheiten, const std::string &sBetrag)
{
    return Zeile({{11, "Summe"}, {20, "Einheiten"}, {32, sEinheiten}, {47, sBetrag}});
}

// Ends each line with CR LF, as the logs hold them; an empty list gives an empty string.
std::string Log(std::initializer_list<std::string> zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    return s;
}

// Keeps embedded NULs, so records can be compared byte for byte with the saved data files.
std::string Bytes(const void *pv, size_t cb)
{
    return std::string(static_cast<const char *>(pv), cb);
}

// The fixed clock's reception stamp appended to total lines: a space, 8 date characters, a comma,
// a space and 5 time characters make 16.
const std::string SUFFIX = " 06.03.96, 09:05";

class Auswertung_ : public TempDirTest
{
  protected:
    // Records and the current extension are globals kept between lines, so each test starts from
    // the preset records (every Ziel and Betrag "Keine Daten"), no current extension, an empty
    // pending call and the fixed clock.
    void SetUp() override
    {
        TempDirTest::SetUp();
        DatenVorbelegen();
        usAktTlnNr = 0;
        tTmpVgbDaten = {};
        ClockSetFixed(1996, 3, 6, 9, 5);
    }
    // Undoes file hooks a test installed, such as the open hook below, and the fixed clock before
    // the directory goes.
    void TearDown() override
    {
        PlFileReset();
        ClockUseSystem();
        TempDirTest::TearDown();
    }
    // Evaluates one line as the reader would and expects a return of 0 for every line, recognised
    // or not.
    void Werte(const std::string &s) { EXPECT_EQ(Auswertung(s.c_str()), 0u); }
};
} // namespace

// A first line only remembers the call and its extension; the second line completes it, saves it
// and clears the current extension.
TEST_F(Auswertung_, CallOfExtension12)
{
    const std::string s1 = ErsteZeile("12", "05.03.96", "14:07", "0891234567890");
    const std::string s2 = ZweiteZeile("   12", "      3,36 DM");
    Werte(s1);
    EXPECT_EQ(usAktTlnNr, 12);
    EXPECT_FALSE(FileExists("ZT48Vgb.Dat")) << "the first line alone saves nothing";
    Werte(s2);
    EXPECT_EQ(usAktTlnNr, 0);

    EXPECT_EQ(ReadFileBytes("ZT48.Log"), Log({s1, s2}));
    EXPECT_EQ(ReadFileBytes("Tln12.log"), Log({s1, s2}));
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), Log({s1, s2}));

    // The record index is the extension less 11: 12 is record 1, 13 record 2, 16 record 5.
    const tVbgDatentyp &t = tVgbDaten[1];
    EXPECT_EQ(Bytes(t.TlnNr, 7), std::string(7, '\0'));
    EXPECT_STREQ(t.Datum, "05.03.96");
    EXPECT_STREQ(t.Uhrzeit, "14:07");
    EXPECT_STREQ(t.Ziel, "0891234567890");
    EXPECT_STREQ(t.Einheiten, "   12"); // untrimmed
    EXPECT_STREQ(t.Betrag, "      3,36 DM");
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), Bytes(tVgbDaten, sizeof(tVgbDaten)));
    // Record 0 keeps its preset; only the extension's own record changes.
    EXPECT_STREQ(tVgbDaten[0].Ziel, "Keine Daten");
    EXPECT_FALSE(FileExists("ZT48Geb.Dat"));
}

// A total's date and time come from the clock, not from the line; it goes to the Geb logs and data
// file only.
TEST_F(Auswertung_, ExtensionTotalGetsReceptionDateAndSuffix)
{
    const std::string s = TlnSumme("12", "  345", "    115,92 DM");
    Werte(s);
    const tGebDatentyp &t = tGebDaten[1];
    EXPECT_STREQ(t.Datum, "06.03.96");
    EXPECT_STREQ(t.Uhrzeit, "09:05");
    EXPECT_STREQ(t.Einheiten, "  345");
    EXPECT_STREQ(t.Betrag, "    115,92 DM");
    EXPECT_EQ(usAktTlnNr, 12);
    EXPECT_EQ(SUFFIX.size(), 16u);
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), Log({s}));
    EXPECT_EQ(ReadFileBytes("Tln12Geb.log"), Log({s + SUFFIX}));
    EXPECT_EQ(ReadFileBytes("ZT48Geb.log"), Log({s + SUFFIX}));
    EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), Bytes(tGebDaten, sizeof(tGebDaten)));
    EXPECT_FALSE(FileExists("Tln12.log"));
    EXPECT_FALSE(FileExists("ZT48Tln.log"));
}

// Year, day, month, hour and minute are two digits each, zero padded: 2000-01-01 00:00 gives
// "01.01.00" and "00:00". Record 8 holds the whole-system total.
TEST_F(Auswertung_, ReceptionDateAndTimeArePadded)
{
    struct Fall {
        int iJahr, iMon, iTag, iStd, iMin;
        const char *pszDatum, *pszZeit;
    } faelle[] = {
        {2000, 1, 1, 0, 0, "01.01.00", "00:00"},
        {1999, 12, 31, 23, 59, "31.12.99", "23:59"},
        {2026, 12, 16, 9, 30, "16.12.26", "09:30"},
    };
    for (const Fall &f : faelle) {
        ClockSetFixed(f.iJahr, f.iMon, f.iTag, f.iStd, f.iMin);
        Werte(AnlagenSumme("    1", "1,00 DM"));
        EXPECT_STREQ(tGebDaten[8].Datum, f.pszDatum);
        EXPECT_STREQ(tGebDaten[8].Uhrzeit, f.pszZeit);
    }
}

TEST_F(Auswertung_, WholeSystemTotalTwoColumnsFurtherRight)
{
    Werte(ErsteZeile("15", "05.03.96", "14:07", "0301234"));
    ASSERT_EQ(usAktTlnNr, 15);
    const std::string s = AnlagenSumme(" 1234", "    401,00 DM");
    Werte(s);
    EXPECT_STREQ(tGebDaten[8].Einheiten, " 1234");
    EXPECT_STREQ(tGebDaten[8].Betrag, "    401,00 DM");
    EXPECT_STREQ(tGebDaten[8].Datum, "06.03.96");
    EXPECT_EQ(usAktTlnNr, 0) << "the current extension is forgotten";
    EXPECT_EQ(ReadFileBytes("Summe.log"), Log({s + SUFFIX}));
    EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), Bytes(tGebDaten, sizeof(tGebDaten)));
    // A second line now has no extension: logged under 0, no record touched.
    const std::string s2 = ZweiteZeile("    2", "      0,46 DM");
    Werte(s2);
    EXPECT_EQ(ReadFileBytes("Tln0.log"), Log({s2}));
    // Every record, 0 included, keeps its preset, since a second line without extension stores
    // nothing.
    for (const tVbgDatentyp &t : tVgbDaten)
        EXPECT_STREQ(t.Ziel, "Keine Daten");
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), Bytes(tVgbDaten, sizeof(tVgbDaten)));
}

namespace
{
// Names of the files opened for writing (successfully), in order, temporaries as "<target>~".
std::vector<std::string> geoeffnet;
// Logs only successful opens that can write; a path containing ".tmp" is logged as the text before
// it plus "~", so a temporary for ZT48Vgb.Dat appears as "ZT48Vgb.Dat~".
int OpenMitProtokoll(const char *pszPfad, int iFlags, mode_t mode)
{
    int fd = ::open(pszPfad, iFlags, mode);
    if (fd >= 0 && (iFlags & (O_WRONLY | O_RDWR))) {
        std::string s(pszPfad);
        size_t iTmp = s.find(".tmp");
        geoeffnet.push_back(iTmp == std::string::npos ? s : s.substr(0, iTmp) + "~");
    }
    return fd;
}
} // namespace

TEST_F(Auswertung_, FilesAreWrittenInOrder)
{
    struct Fall {
        std::string sZeile;
        std::vector<std::string> dateien;
    } faelle[] = {
        {ErsteZeile("12", "05.03.96", "14:07", "0891"), {"ZT48.Log", "Tln12.log", "ZT48Tln.log"}},
        {ZweiteZeile("    1", "0,23 DM"), {"ZT48.Log", "Tln12.log", "ZT48Tln.log", "ZT48Vgb.Dat~"}},
        {TlnSumme("17", "    1", "0,23 DM"), {"ZT48.Log", "Tln17Geb.log", "ZT48Geb.log", "ZT48Geb.Dat~"}},
        // The logs first: a data file is never ahead of its lines.
        {AnlagenSumme("    1", "0,23 DM"), {"ZT48.Log", "Summe.log", "ZT48Geb.Dat~"}},
        {"Seite 2", {"ZT48.Log"}},
    };
    // Every line reaches ZT48.Log first, then its extension's log, then the collective log, and a
    // data file only through its temporary, last; unrecognised lines touch ZT48.Log alone.
    plFile.pOpen = OpenMitProtokoll;
    for (const Fall &f : faelle) {
        geoeffnet.clear();
        Werte(f.sZeile);
        EXPECT_EQ(geoeffnet, f.dateien) << f.sZeile;
    }
    PlFileReset();
}

TEST_F(Auswertung_, FailedSaveDoesNotStopTheLog)
{
    // A directory in the data file's place makes every save fail.
    std::filesystem::create_directory("ZT48Geb.Dat");
    const std::string s = AnlagenSumme("    7", "2,00 DM");
    Werte(s);
    // The record in memory and Summe.log are still updated although the save fails.
    EXPECT_STREQ(tGebDaten[8].Einheiten, "    7");
    EXPECT_EQ(ReadFileBytes("Summe.log"), Log({s + SUFFIX}));
}

// "Tln 14" at column 11 makes this a first line; "Summe" in column 1 does not make it a system
// total, so Summe.log stays absent and record 8 keeps its preset.
TEST_F(Auswertung_, TlnWinsOverSumme)
{
    const std::string s =
        Zeile({{1, "Summe"}, {11, "Tln 14"}, {20, "01.02.96"}, {30, "10:00"}, {45, "040111"}});
    Werte(s);
    EXPECT_EQ(usAktTlnNr, 14);
    EXPECT_STREQ(tTmpVgbDaten.Ziel, "040111");
    EXPECT_EQ(ReadFileBytes("Tln14.log"), Log({s}));
    EXPECT_FALSE(FileExists("Summe.log"));
    EXPECT_STREQ(tGebDaten[8].Betrag, "Keine Daten");
}

// The total switches the current extension to 13 while the pending call from 12's first line
// stays, so the second line stores that call in record 2.
TEST_F(Auswertung_, SecondLineAfterExtensionTotalCountsFor13)
{
    Werte(ErsteZeile("12", "04.03.96", "08:00", "0711999"));
    Werte(TlnSumme("13", "   10", "      2,30 DM"));
    Werte(ZweiteZeile("    3", "      0,69 DM"));
    EXPECT_STREQ(tVgbDaten[2].Ziel, "0711999") << "the most recent first line's call";
    EXPECT_STREQ(tVgbDaten[2].Einheiten, "    3");
    EXPECT_STREQ(tVgbDaten[1].Ziel, "Keine Daten");
    EXPECT_TRUE(FileExists("Tln13.log"));
}

TEST_F(Auswertung_, KeywordsMatchWithCase)
{
    const std::string sAndere[] = {
        Zeile({{11, "TLN 12"}, {20, "05.03.96"}}),
        Zeile({{11, "einheiten"}, {30, "    1"}}),
        Zeile({{11, "summe"}, {32, "    1"}}),
        "",
        "Gebuehrenliste Seite 1",
    };
    std::string sLog;
    for (const std::string &s : sAndere) {
        Werte(s);
        sLog += s + "\r\n";
    }
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), sLog);
    // One entry in the working directory means no line here created any file but ZT48.Log.
    EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 1"), 0) << "other lines reach ZT48.Log only";
}

TEST_F(Auswertung_, ShortLinesGiveShortFieldsNeverOldRemains)
{
    Werte(ErsteZeile("16", "05.03.96", "14:07", "0891234567890"));
    Werte(ZweiteZeile("    5", "      1,15 DM"));
    // A first line that ends in the middle of the destination column.
    const std::string sKurz = ErsteZeile("16", "07.03.96", "11:11", "0301");
    Werte(sKurz);
    EXPECT_STREQ(tTmpVgbDaten.Ziel, "0301");
    // Fields take only what the line holds: units of three characters, no amount column at all,
    // giving an empty Betrag rather than the 1,15 DM left from the earlier call.
    Werte(Zeile({{11, "Einheiten"}, {30, "  2"}}));
    EXPECT_STREQ(tVgbDaten[5].Ziel, "0301");
    EXPECT_STREQ(tVgbDaten[5].Einheiten, "  2");
    EXPECT_STREQ(tVgbDaten[5].Betrag, "");
}

// Extension 99 has no record: the logs are written and the data file saved, but its bytes equal
// the preset.
TEST_F(Auswertung_, ExtensionsOutsideTheRangeTouchNoRecord)
{
    const std::string sVgb = Bytes(tVgbDaten, sizeof(tVgbDaten));
    const std::string sGeb = Bytes(tGebDaten, sizeof(tGebDaten));
    const std::string sTotal = TlnSumme("99", "   10", "      2,30 DM");
    Werte(sTotal);
    EXPECT_EQ(usAktTlnNr, 99);
    EXPECT_EQ(ReadFileBytes("Tln99Geb.log"), Log({sTotal + SUFFIX}));
    EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), sGeb) << "saved, unchanged";
    // An extension label without digits reads as 0.
    const std::string sErste = ErsteZeile("xx", "05.03.96", "14:07", "0891");
    Werte(sErste);
    EXPECT_EQ(usAktTlnNr, 0);
    Werte(ZweiteZeile("    1", "      0,23 DM"));
    EXPECT_EQ(ReadFileBytes("Tln0.log"), Log({sErste, ZweiteZeile("    1", "      0,23 DM")}));
    EXPECT_EQ(Bytes(tVgbDaten, sizeof(tVgbDaten)), sVgb);
    EXPECT_EQ(Bytes(tGebDaten, sizeof(tGebDaten)), sGeb);
    EXPECT_EQ(ReadFileBytes("ZT48Vgb.Dat"), sVgb);
}

TEST_F(Auswertung_, LongestLineWithSuffixIsLoggedWhole)
{
    std::string s = TlnSumme("18", "99999", "  99999,99 DM");
    // Padded to 80 characters with '-', so with the 16-character suffix a 96-character line must
    // reach ZT48Geb.log whole; record 7 is extension 18.
    s.resize(80, '-');
    Werte(s);
    EXPECT_EQ(ReadFileBytes("ZT48Geb.log"), Log({s + SUFFIX}));
    EXPECT_STREQ(tGebDaten[7].Betrag, "  99999,99 DM");
}
