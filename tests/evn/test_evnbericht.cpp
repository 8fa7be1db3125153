// The text of the itemized call record without a window: logs written by the
// real evaluation, calls taken by the real extraction, names from the real
// lookup library; the layouts for all extensions and for one, the filter,
// the sums, the names, the reading of amounts, and a German process locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "evnbericht.h"
#include "evndaten.h"
#include "evntest.h"
#include "liste.h"
#include "zt48file.h"
#include "zt48kw.h"

namespace
{

// Collects the rows as the dialog's field would take them.
void Sammeln(PVOID pv, PCSZ pszZeile, ULONG cbZeile)
{
    EXPECT_LT(cbZeile, static_cast<ULONG>(CB_EVNZEILE));
    EXPECT_EQ(pszZeile[cbZeile], '\0');
    static_cast<std::string *>(pv)->append(pszZeile, cbZeile);
}

class EvnBericht : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        DatenVorbelegen();
        usAktTlnNr = 0;
        ClockSetFixed(1996, 3, 20, 10, 0);
    }
    void TearDown() override
    {
        if (pvSpeicherObj != nullptr)
            listkill();
        KWKill();
        ClockUseSystem();
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        TempDirTest::TearDown();
    }

    // Extracts the calls of sTlnNr in March 1996 and writes their report.
    std::string Bericht(SHORT sTlnNr, const char *pszFilter = "", BOOL blKWShow = FALSE,
                        BOOL blKWGeladen = FALSE)
    {
        tEVNAuftragtyp t = {};
        t.tStartDatum = DatumVon(1996, 3, 1);
        t.tEndDatum = DatumVon(1996, 3, 31);
        t.sTlnNr = sTlnNr;
        std::strcpy(t.szSearchNr, pszFilter);
        t.blKWShow = blKWShow;
        t.blKWGeladen = blKWGeladen;
        EXPECT_EQ(GetEVNDaten(static_cast<USHORT>(sTlnNr), t.tStartDatum, t.tEndDatum), 0u);
        std::string s;
        char szBuffer[CB_EVNZEILE];
        EVNBericht(&t, szBuffer, sizeof szBuffer, Sammeln, &s);
        listkill();
        return s;
    }

    // Three calls of March 1996 and one of April, extensions 11 and 13.
    void DreiAnrufe()
    {
        EvnAnruf(11, "05.03.96", "14:07", "   0891234567", "    3", "      0,24 DM");
        EvnAnruf(13, "06.03.96", "09:15", "      0301234", "  100", "      9,99 DM");
        EvnAnruf(11, "31.03.96", "23:59", "     08977123", "   12", "      1,10 DM");
        EvnAnruf(13, "01.04.96", "00:00", "   0891234567", "    1", "      0,12 DM");
    }
};

TEST_F(EvnBericht, AllExtensionsInSixColumns)
{
    DreiAnrufe();
    EXPECT_EQ(Bericht(10), Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 31.3.1996\n"
                                 "Ausgabe aller Nebenstellen\n"
                                 "\n"
                                 "Nbst.   Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                                 "Tln 11  05.03.96    14:07     0891234567           3        0,24 DM\n"
                                 "Tln 13  06.03.96    09:15        0301234         100        9,99 DM\n"
                                 "Tln 11  31.03.96    23:59       08977123          12        1,10 DM\n"
                                 "\n"
                                 "Summe der Einheiten: 115\n"
                                 "Summe der Gebühren : 11.33 DM\n"));
}

TEST_F(EvnBericht, OneExtensionInFiveColumnsWithItsSetupName)
{
    DreiAnrufe();
    std::strcpy(tSetupDaten.BezTln[2], "Buero Meier");
    EXPECT_EQ(Bericht(13), Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 31.3.1996\n"
                                 "Nebenstelle: 13   Bezeichnung: Buero Meier\n"
                                 "\n"
                                 "Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                                 "06.03.96    09:15        0301234         100        9,99 DM\n"
                                 "\n"
                                 "Summe der Einheiten: 100\n"
                                 "Summe der Gebühren : 9.99 DM\n"));
}

// Only destinations beginning with the filter (leading blanks ignored) are
// listed and summed: 3 and 12 units, 0,24 and 1,10 DM.
TEST_F(EvnBericht, FilterListsAndSumsOnlyMatchingCalls)
{
    DreiAnrufe();
    EXPECT_EQ(Bericht(11, "089"), Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 31.3.1996\n"
                                        "Nebenstelle: 11   Bezeichnung: Tln 11\n"
                                        "Suche nach Ziel: 089\n"
                                        "\n"
                                        "Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                                        "05.03.96    14:07     0891234567           3        0,24 DM\n"
                                        "31.03.96    23:59       08977123          12        1,10 DM\n"
                                        "\n"
                                        "Summe der Einheiten: 15\n"
                                        "Summe der Gebühren : 1.34 DM\n"));
    std::string s = Bericht(10, "0891");
    EXPECT_NE(s.find("Suche nach Ziel: 0891\n"), std::string::npos);
    EXPECT_NE(s.find(Cp850("Summe der Einheiten: 3\nSumme der Gebühren : 0.24 DM\n")), std::string::npos)
        << s;
    s = Bericht(10, "0892");
    EXPECT_EQ(s.find("Tln 1"), std::string::npos) << s;
    EXPECT_NE(s.find(Cp850("Summe der Einheiten: 0\nSumme der Gebühren : 0.00 DM\n")), std::string::npos)
        << s;
}

// The amount loses the character six places before its end and is read as
// a number of hundredths; a text shorter than six characters as it stands.
TEST_F(EvnBericht, AmountsAsTheSumReadsThem)
{
    struct Fall {
        const char *pszBetrag;
        double dHundertstel;
    } faelle[] = {
        {"      0,24 DM", 24},
        {"     12,34 DM", 1234},
        {"1,10 DM", 110},
        {"0.24 DM", 24},
        {"  -0,50 DM", -50},
        {"12345", 12345},
        {"  7", 7},
        {"", 0},
        {"123456", 23456},
        {"abc,de DM", 0},
        {"1.234,56 DM", 1.23456},
    };
    for (const Fall &f : faelle)
        EXPECT_DOUBLE_EQ(EVNBetrag(f.pszBetrag), f.dHundertstel) << '"' << f.pszBetrag << '"';
}

// Units are read as digits only: a damaged units field with a sign adds
// nothing, and the total never wraps around.
TEST_F(EvnBericht, UnitsWithASignAddNothing)
{
    EvnAnruf(12, "10.03.96", "12:00", "   0891234567", "    3", "      0,24 DM");
    EvnAnruf(12, "11.03.96", "12:00", "   0891234567", "   12", "      1,10 DM");
    EvnAnruf(12, "12.03.96", "12:00", "   0891234567", "  -20", "      0,00 DM");
    std::string s = Bericht(12);
    EXPECT_NE(s.find("\nSumme der Einheiten: 15\n"), std::string::npos) << s;
}

// The sum of whole hundredths is exact however large: ten amounts of
// 99999,99 DM add up to 999999.90 DM (single precision made it 999999.94).
TEST_F(EvnBericht, SumOfLargeAmountsIsExact)
{
    for (int i = 0; i < 10; ++i)
        EvnAnruf(12, "10.03.96", "12:00", "   0891234567", "    1", "  99999,99 DM");
    std::string s = Bericht(12);
    EXPECT_NE(s.find("Summe der Einheiten: 10\n" + Cp850("Summe der Gebühren : 999999.90 DM\n")),
              std::string::npos)
        << s;
}

// Names: a speed-dial name wins over the phone book; a speed-dial entry with
// an empty name gives way to the phone book; without the configurator file
// only phone-book names; with names not shown, none at all.
TEST_F(EvnBericht, NamesFromSpeedDialThenPhoneBook)
{
    std::string sCfg = KonfiguratorDatei();
    KWEintragSetzen(&sCfg, 3, "089", "Zentrale");
    KWEintragSetzen(&sCfg, 5, "0301", "");
    WriteFileBytes("anlage.cfg", sCfg);
    WriteFileBytes("default.pbk", "Meier,Anna,089 123 4567,,Buero,\r\n"
                                  "Schulz,Hans,030/1234,,Firma,\r\n"
                                  "Kunde,,,,,040 111\r\n");
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    EvnAnruf(14, "05.03.96", "14:07", "   0891234567", "    3", "      0,24 DM");
    EvnAnruf(14, "06.03.96", "09:15", "      0301234", "    2", "      0,46 DM");
    EvnAnruf(14, "07.03.96", "10:00", "     04011199", "    1", "      0,12 DM");
    EvnAnruf(14, "08.03.96", "11:00", "      0555123", "    1", "      0,12 DM");
    ASSERT_EQ(KWInit(), 0u);
    ASSERT_EQ(KWReadFile("anlage.cfg"), 0u);

    const std::string sRufe[] = {
        "05.03.96    14:07     0891234567           3        0,24 DM\n",
        "06.03.96    09:15        0301234           2        0,46 DM\n",
        "07.03.96    10:00       04011199           1        0,12 DM\n",
        "08.03.96    11:00        0555123           1        0,12 DM\n",
    };
    std::string s = Bericht(14, "", TRUE, TRUE);
    EXPECT_NE(s.find(sRufe[0] + "Zentrale Kurzwahl 703\n" + sRufe[1] + "Firma Schulz Hans\n" + sRufe[2] +
                     "Kunde \n" + sRufe[3] + "\nSumme"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("Meier"), std::string::npos) << s;
    // Built twice, the same names.
    EXPECT_EQ(Bericht(14, "", TRUE, TRUE), s);

    s = Bericht(14, "", FALSE, TRUE);
    EXPECT_NE(s.find(sRufe[0] + sRufe[1] + sRufe[2] + sRufe[3] + "\nSumme"), std::string::npos) << s;

    s = Bericht(14, "", TRUE, FALSE);
    EXPECT_NE(s.find(sRufe[0] + "Buero Meier Anna\n" + sRufe[1] + "Firma Schulz Hans\n"), std::string::npos)
        << s;
    EXPECT_EQ(s.find("Kurzwahl"), std::string::npos) << s;

    // No phone book set: speed-dial names only.
    tSetupDaten.szPbkFileName[0] = '\0';
    s = Bericht(14, "", TRUE, TRUE);
    EXPECT_NE(s.find(sRufe[0] + "Zentrale Kurzwahl 703\n" + sRufe[1] + sRufe[2] + sRufe[3]),
              std::string::npos)
        << s;
}

// A damaged phone book only costs the names.
TEST_F(EvnBericht, BadPhoneBookGivesNoNames)
{
    WriteFileBytes("default.pbk", "a,b,c,d,e,f,g\r\nMeier,Anna,089,,Buero,\r\n");
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    EvnAnruf(14, "05.03.96", "14:07", "   0891234567", "    3", "      0,24 DM");
    std::string s = Bericht(14, "", TRUE, FALSE);
    EXPECT_NE(s.find("0,24 DM\n\nSumme der Einheiten: 3\n"), std::string::npos) << s;
}

// Under a German process locale (as the window toolkit sets it from the
// environment) the total keeps its decimal point and amounts read the same.
TEST_F(EvnBericht, GermanLocaleChangesNeitherTotalNorAmounts)
{
    ASSERT_TRUE(DeutschesLocaleAnlegen(sDir)) << "localedef de_DE.UTF-8 failed: run scripts/install-deps";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // The hazard is real in this process: plain formatting writes a comma.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    char sz[16];
    std::snprintf(sz, sizeof sz, "%1.2f", 1.34);
    ASSERT_STREQ(sz, "1,34");

    DreiAnrufe();
    std::string s = Bericht(11);
    EXPECT_NE(s.find("Summe der Einheiten: 15\n" + Cp850("Summe der Gebühren : 1.34 DM\n")),
              std::string::npos)
        << s;
    EXPECT_DOUBLE_EQ(EVNBetrag("1.234,56 DM"), 1.23456);
    EXPECT_DOUBLE_EQ(EVNBetrag("     12,34 DM"), 1234);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",") << "the process locale is left as it was";
}

} // namespace
