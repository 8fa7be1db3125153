// The overview's figures against sums computed by hand on a small set of
// calls: calls on both sides of month ends and of the twelve months' range,
// the leap day, extensions and a month without calls, shortened numbers,
// ties among destinations, the monthly sums a retention period leaves in
// "ZT48Monat.csv", names as the record finds them, and the text and CSV.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "evntest.h"
#include "uebersicht.h"
#include "zt48file.h"
#include "zt48kw.h"

namespace
{

class Uebersicht : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        DatenVorbelegen();
        usAktTlnNr = 0;
    }
    void TearDown() override
    {
        KWKill();
        TempDirTest::TearDown();
    }
    // February 2024 and the eleven months before it, and calls outside them.
    void Anrufe()
    {
        EvnAnruf(14, "28.02.23", "10:00", "      0301234", "    1", "      0,12 DM"); // before the range
        EvnAnruf(14, "01.03.23", "10:00", "      0301234", "    4", "      0,48 DM"); // month 0
        EvnAnruf(13, "15.01.24", "12:00", "      0301234", "    7", "      0,84 DM");
        EvnAnruf(11, "31.01.24", "23:59", "   0891234567", "    3", "      0,36 DM");
        EvnAnruf(11, "01.02.24", "00:00", "   0891234567", "    2", "      0,24 DM"); // a Thursday
        EvnAnruf(15, "10.02.24", "09:15", "      0711999", "    2", "      0,24 DM"); // a Saturday
        EvnAnruf(12, "29.02.24", "14:30", "  08912345xxx", "   10", "      1,20 DM"); // the leap day
        EvnAnruf(13, "29.02.24", "15:00", "  08912345xxx", "    5", "      0,60 DM");
        EvnAnruf(12, "01.03.24", "08:00", "      0301234", "  100", "     12,00 DM"); // after the range
        // A garbled month lies within the range as text, but in no month.
        EvnAnruf(16, "01.0/.24", "08:00", "      0301234", "    9", "      9,99 DM");
    }
    static void Gleich(const tUebSumme &t, ULONG ulGespraeche, ULONG ulEinheiten, double dHundertstel,
                       const char *pszWas)
    {
        EXPECT_EQ(t.ulGespraeche, ulGespraeche) << pszWas;
        EXPECT_EQ(t.ulEinheiten, ulEinheiten) << pszWas;
        EXPECT_DOUBLE_EQ(t.dHundertstel, dHundertstel) << pszWas;
    }
};

TEST_F(Uebersicht, SumsByExtensionMonthWeekdayAndDestination)
{
    Anrufe();
    tUebersicht u;
    ASSERT_EQ(UebersichtBerechnen(2024, 2, FALSE, &u), 0u);
    const int FEB = 11, JAN = 10, DEZ = 9, MAERZ23 = 0;
    // The chosen month per extension; 16 to 18 made no call.
    Gleich(u.aTln[0][FEB], 1, 2, 24, "11 Februar");
    Gleich(u.aTln[1][FEB], 1, 10, 120, "12 Februar");
    Gleich(u.aTln[2][FEB], 1, 5, 60, "13 Februar");
    Gleich(u.aTln[4][FEB], 1, 2, 24, "15 Februar");
    for (int t : {3, 5, 6, 7, static_cast<int>(UEB_TLN_SONSTIGE)})
        Gleich(u.aTln[t][FEB], 0, 0, 0, "ohne Gespräche");
    Gleich(u.aMonat[FEB], 4, 19, 228, "Februar");
    // Across the month's end: the last minute of January stays there.
    Gleich(u.aTln[0][JAN], 1, 3, 36, "11 Januar");
    Gleich(u.aTln[2][JAN], 1, 7, 84, "13 Januar");
    Gleich(u.aMonat[JAN], 2, 10, 120, "Januar");
    // A month without calls, and the first month of the twelve; the call
    // before it and the one after February count nowhere.
    Gleich(u.aMonat[DEZ], 0, 0, 0, "Dezember");
    Gleich(u.aTln[3][MAERZ23], 1, 4, 48, "14 März 2023");
    ULONG ulAlle = 0;
    for (const tUebSumme &m : u.aMonat)
        ulAlle += m.ulGespraeche;
    EXPECT_EQ(ulAlle, 7u);

    // Weekday by hour: 1.2.2024 and 29.2.2024 were Thursdays, 10.2. a Saturday.
    ULONG ulFeld = 0;
    for (const auto &w : u.aulWocheStunde)
        for (ULONG ul : w)
            ulFeld += ul;
    EXPECT_EQ(ulFeld, 4u);
    EXPECT_EQ(u.aulWocheStunde[3][0], 1u);
    EXPECT_EQ(u.aulWocheStunde[3][14], 1u);
    EXPECT_EQ(u.aulWocheStunde[3][15], 1u);
    EXPECT_EQ(u.aulWocheStunde[5][9], 1u);

    // The shortened number is one destination; equal amounts go by number.
    ASSERT_EQ(u.aZiele.size(), 3u);
    EXPECT_EQ(u.aZiele[0].sNummer, "08912345xxx");
    Gleich(u.aZiele[0].tSumme, 2, 15, 180, "08912345xxx");
    EXPECT_EQ(u.aZiele[1].sNummer, "0711999");
    EXPECT_EQ(u.aZiele[2].sNummer, "0891234567");

    // Changes against last month: "neu" against a month without calls.
    EXPECT_EQ(UebAenderung(u.aTln[0][JAN], u.aTln[0][FEB]), "-33,3 %");
    EXPECT_EQ(UebAenderung(u.aTln[1][JAN], u.aTln[1][FEB]), "neu");
    EXPECT_EQ(UebAenderung(u.aTln[2][JAN], u.aTln[2][FEB]), "-28,6 %");
    EXPECT_EQ(UebAenderung(u.aMonat[JAN], u.aMonat[FEB]), "+90,0 %");
    EXPECT_EQ(UebAenderung(u.aTln[5][JAN], u.aTln[5][FEB]), "-");
}

// A month without any call is an overview of zeros, not an error; without
// the log there is nothing to show.
TEST_F(Uebersicht, MonthWithoutCallsIsZerosAndNoLogIsAnError)
{
    tUebersicht u;
    EXPECT_EQ(UebersichtBerechnen(2024, 2, FALSE, &u), 1u);
    Anrufe();
    ASSERT_EQ(UebersichtBerechnen(2026, 6, FALSE, &u), 0u);
    for (const tUebSumme &m : u.aMonat)
        EXPECT_EQ(m.ulGespraeche, 0u);
    EXPECT_TRUE(u.aZiele.empty());
    EXPECT_FALSE(u.blMonatsdatei);
    std::string s = UebersichtText(u);
    EXPECT_NE(s.find(Cp850("Übersicht Juni 2026\n")), std::string::npos) << s;
    EXPECT_NE(s.find("(keine Gespr"), std::string::npos) << s;
}

// Monthly sums of removed calls are added; the header, damaged rows and
// months outside the twelve are not. They stand in for a missing log.
TEST_F(Uebersicht, MonthlySumsFileAddsRemovedCalls)
{
    const std::string sCsv = "\xEF\xBB\xBFNebenstelle;Monat;Gespr\xC3\xA4"
                             "che;Einheiten;Betrag\r\n"
                             "12;2023-06;3;30;3,60\r\n"
                             "99;2023-07;1;1;0,10\r\n"
                             "11;2022-01;5;5;9,99\r\n"
                             "13;2023-08;x;1;1,00\r\n"
                             "\"14\";2024-02;2;20;1.234,00\r\n"
                             "15;2024-02;2;20;-1,50\r\n";
    WriteFileBytes("ZT48Monat.csv", sCsv);
    tUebersicht u;
    ASSERT_EQ(UebersichtBerechnen(2024, 2, FALSE, &u), 0u);
    EXPECT_TRUE(u.blMonatsdatei);
    Gleich(u.aTln[1][3], 3, 30, 360, "12 Juni 2023");
    Gleich(u.aTln[UEB_TLN_SONSTIGE][4], 1, 1, 10, "sonstige Juli 2023");
    Gleich(u.aTln[2][5], 0, 0, 0, "beschädigte Zeile");
    Gleich(u.aTln[3][11], 0, 0, 0, "Tausenderpunkt gilt nicht");
    Gleich(u.aTln[4][11], 2, 20, -150, "negativer Betrag");

    Anrufe();
    ASSERT_EQ(UebersichtBerechnen(2024, 2, FALSE, &u), 0u);
    Gleich(u.aMonat[11], 6, 39, 78, "Februar: Log und Monatssummen");
    EXPECT_NE(UebersichtText(u).find("ZT48Monat.csv"), std::string::npos);
}

// Names as the record finds them: the speed-dial table, then the phone
// book; none for a shortened number.
TEST_F(Uebersicht, DestinationNamesAsTheRecordFindsThem)
{
    std::string sCfg = KonfiguratorDatei();
    KWEintragSetzen(&sCfg, 3, "089", "Zentrale");
    WriteFileBytes("anlage.cfg", sCfg);
    WriteFileBytes("default.pbk", "Schulz,Hans,030/1234,,Firma,\r\nMeier,,089 12345,,Shortened,\r\n");
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    Anrufe();
    ASSERT_EQ(KWInit(), 0u);
    ASSERT_EQ(KWReadFile("anlage.cfg"), 0u);
    tUebersicht u;
    ASSERT_EQ(UebersichtBerechnen(2024, 1, TRUE, &u), 0u);
    ASSERT_EQ(u.aZiele.size(), 2u);
    EXPECT_EQ(u.aZiele[0].sNummer, "0301234");
    EXPECT_EQ(u.aZiele[0].sName, "Firma Schulz Hans");
    EXPECT_EQ(u.aZiele[1].sName, "Zentrale");
    ASSERT_EQ(UebersichtBerechnen(2024, 2, TRUE, &u), 0u);
    EXPECT_EQ(u.aZiele[0].sNummer, "08912345xxx");
    EXPECT_EQ(u.aZiele[0].sName, "");
}

// More than ten destinations: the ten dearest, in order.
TEST_F(Uebersicht, TopTenOfMany)
{
    for (int i = 1; i <= 14; ++i) {
        char szZiel[16], szBetrag[16];
        std::snprintf(szZiel, sizeof szZiel, "%13d", 5550000 + i);
        std::snprintf(szBetrag, sizeof szBetrag, "%7d,%02d DM", i, 0);
        EvnAnruf(11, "03.05.25", "10:00", szZiel, "    1", szBetrag);
    }
    tUebersicht u;
    ASSERT_EQ(UebersichtBerechnen(2025, 5, FALSE, &u), 0u);
    ASSERT_EQ(u.aZiele.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(u.aZiele[i].sNummer, std::to_string(5550014 - i));
    EXPECT_DOUBLE_EQ(u.aZiele[0].tSumme.dHundertstel, 1400);
}

// Amounts and months in German form; months read as MM.JJJJ or M.JJJJ.
TEST_F(Uebersicht, GermanFormsAndMonthArgument)
{
    EXPECT_EQ(UebBetrag(123456), "1.234,56 DM");
    EXPECT_EQ(UebBetrag(5), "0,05 DM");
    EXPECT_EQ(UebBetrag(-100000050), "-1.000.000,50 DM");
    struct {
        const char *psz;
        bool bl;
        int iJahr, iMonat;
    } const aFaelle[] = {{"02.2024", true, 2024, 2}, {"2.2024", true, 2024, 2}, {"12.1995", true, 1995, 12},
                         {"1.2089", true, 2089, 1},  {"13.2024", false, 0, 0},  {"0.2024", false, 0, 0},
                         {"1.1994", false, 0, 0},    {"1.2090", false, 0, 0},   {"1.24", false, 0, 0},
                         {"012.2024", false, 0, 0},  {"a.2024", false, 0, 0},   {"2024", false, 0, 0}};
    for (const auto &f : aFaelle) {
        int iJahr = 0, iMonat = 0;
        EXPECT_EQ(UebMonatLesen(f.psz, &iJahr, &iMonat), f.bl) << f.psz;
        if (f.bl) {
            EXPECT_EQ(iJahr, f.iJahr) << f.psz;
            EXPECT_EQ(iMonat, f.iMonat) << f.psz;
        }
    }
}

} // namespace
