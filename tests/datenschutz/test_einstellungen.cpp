// The [Datenschutz] settings and the shortening of one line, in process:
// good, missing and bad values (named with their key, the default taken),
// the section written beside the others without touching them, the rule as
// the window tells it, and the shortening of a line by its columns.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alarm.h"
#include "clock.h"
#include "datenschutz.h"
#include "plfile.h"
#include "spaltenzeile.h"
#include "tempdir.h"

namespace
{
using DatenschutzEinstellungen = TempDirTest;

TEST_F(DatenschutzEinstellungen, GoodMissingAndBadValues)
{
    // Nothing in the file: all off.
    std::vector<std::string> m;
    tDatenschutz t = DatenschutzLesen("ZT48.ini", &m);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(t.ulKuerzenStellen, 0u);
    EXPECT_EQ(t.ulAufbewahrungMonate, 0u);
    EXPECT_TRUE(t.ausnahmen.empty());
    EXPECT_EQ(DatenschutzRegel(t), "");

    WriteFileBytes("ZT48.ini",
                   "[Ueberwachung]\nKuerzenStellen=5\n[Datenschutz]\nKuerzenStellen = 3\n"
                   "KuerzenNebenstellen=15, 16\nAusnahmen=0800111, 0891234567\nAufbewahrungMonate=3\n");
    t = DatenschutzLesen("ZT48.ini", &m);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(t.ulKuerzenStellen, 3u);
    EXPECT_EQ(DatenschutzNebenstellenText(t), "15,16");
    EXPECT_EQ(DatenschutzAusnahmenText(t), "0800111,0891234567");
    EXPECT_EQ(t.ulAufbewahrungMonate, 3u);
    EXPECT_EQ(DatenschutzRegel(t), "Zielnummern gekürzt um 3 Stellen (Nebenstellen 15, 16); 2 Nummern nie "
                                   "gespeichert; Einzelverbindungen 3 Monate nach Monatsende gelöscht");

    const struct {
        const char *pszZeile;
        const char *pszMeldung;
    } faelle[] = {
        {"KuerzenStellen=7", "ZT48.ini: KuerzenStellen=7 ist ungültig, es gilt 0 (0 bis 6)"},
        {"KuerzenStellen=-1", "ZT48.ini: KuerzenStellen=-1 ist ungültig, es gilt 0 (0 bis 6)"},
        {"KuerzenNebenstellen=15,19",
         "ZT48.ini: KuerzenNebenstellen=15,19 ist ungültig, es gilt alle (11 bis 18)"},
        {"KuerzenNebenstellen=15,,16",
         "ZT48.ini: KuerzenNebenstellen=15,,16 ist ungültig, es gilt alle (11 bis 18)"},
        {"Ausnahmen=0800-111",
         "ZT48.ini: Ausnahmen=0800-111 ist ungültig, es gilt keine (nur Ziffern, durch Kommas "
         "getrennt)"},
        {"AufbewahrungMonate=121", "ZT48.ini: AufbewahrungMonate=121 ist ungültig, es gilt 0 (0 bis 120)"},
        {"Aufbewahrung=3", "ZT48.ini: unbekannter Schlüssel Aufbewahrung in [Datenschutz]"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszZeile);
        WriteFileBytes("ZT48.ini", std::string("[Datenschutz]\n") + f.pszZeile + "\n");
        m.clear();
        t = DatenschutzLesen("ZT48.ini", &m);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0], f.pszMeldung);
        EXPECT_EQ(DatenschutzRegel(t), "");
    }
    // A range of extensions; one alone.
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nKuerzenStellen=1\nKuerzenNebenstellen=11-13,18\n");
    EXPECT_EQ(DatenschutzNebenstellenText(DatenschutzLesen("ZT48.ini", nullptr)), "11,12,13,18");
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nKuerzenStellen=1\nKuerzenNebenstellen=15\n");
    EXPECT_EQ(DatenschutzRegel(DatenschutzLesen("ZT48.ini", nullptr)),
              "Zielnummern gekürzt um 1 Stelle (Nebenstelle 15)");
}

// The section's keys are set in its place; the other sections, every comment
// and key stay byte for byte, and the alarms' writer keeps this one.
TEST_F(DatenschutzEinstellungen, WritingKeepsTheOtherSections)
{
    const std::string sVorn = "; vom Administrator\n[Ueberwachung]\nFreiMB=7\n\n";
    const std::string sHinten = "; fremd\n[Andere]\nSchluessel=Wert\n";
    WriteFileBytes("ZT48.ini", sVorn + "; alt\n[Datenschutz]\nKuerzenStellen=1\n" + sHinten);
    tDatenschutz t = DatenschutzVorgabe();
    t.ulKuerzenStellen = 2;
    t.ausnahmen = {"110"};
    t.ulAufbewahrungMonate = 6;
    std::string sFehler;
    ASSERT_TRUE(DatenschutzSchreiben("ZT48.ini", t, &sFehler)) << sFehler;
    std::string s = ReadFileBytes("ZT48.ini");
    EXPECT_EQ(s.substr(0, sVorn.size()), sVorn);
    EXPECT_EQ(s.substr(s.size() - sHinten.size()), sHinten);
    // Comments stay where the administrator put them.
    EXPECT_NE(s.find("; alt\n[Datenschutz]\n"), std::string::npos) << s;
    tDatenschutz t2 = DatenschutzLesen("ZT48.ini", nullptr);
    EXPECT_EQ(t2.ulKuerzenStellen, 2u);
    EXPECT_EQ(DatenschutzAusnahmenText(t2), "110");
    EXPECT_EQ(t2.ulAufbewahrungMonate, 6u);
    EXPECT_EQ(UeberwachungLesen("ZT48.ini", nullptr).ulFreiMB, 7u);

    // The alarms' settings written: this section stays as it was, once.
    tUeberwachung u = UeberwachungLesen("ZT48.ini", nullptr);
    u.ulFreiMB = 9;
    ASSERT_TRUE(UeberwachungSchreiben("ZT48.ini", u, &sFehler)) << sFehler;
    ASSERT_TRUE(UeberwachungSchreiben("ZT48.ini", u, &sFehler)) << sFehler;
    s = ReadFileBytes("ZT48.ini");
    EXPECT_EQ(DatenschutzLesen("ZT48.ini", nullptr).ulAufbewahrungMonate, 6u);
    EXPECT_EQ(UeberwachungLesen("ZT48.ini", nullptr).ulFreiMB, 9u);
    EXPECT_EQ(s.find("[Ueberwachung]"), s.rfind("[Ueberwachung]"));
    EXPECT_EQ(s.find("Überwachung der Aufzeichnung"), s.rfind("Überwachung der Aufzeichnung"));
    EXPECT_EQ(s.substr(s.size() - sHinten.size()), sHinten);
}

TEST(DatenschutzZeile, ShortensTheDestinationOfFirstLinesOnly)
{
    tDatenschutz t = DatenschutzVorgabe();
    t.ulKuerzenStellen = 3;
    t.afKuerzenTln[12 - 11] = false;
    t.ausnahmen = {"0800111"};
    auto erste = [](const char *pszTln, const std::string &sZiel) {
        return Zeile({{1, "Verb."}, {11, pszTln}, {20, "05.03.26"}, {30, "14:07"}, {45, sZiel}});
    };
    const struct {
        std::string sVor, sNach;
    } faelle[] = {
        {erste("Tln 15", "  08912345678"), erste("Tln 15", "  08912345xxx")},
        {erste("Tln 15", "0891234567   "), erste("Tln 15", "0891234xxx   ")},
        // A number running past the field's last column counts whole.
        {erste("Tln 15", "08912345678901234"), erste("Tln 15", "08912345678901xxx")},
        {erste("Tln 15", "12"), erste("Tln 15", "xx")},
        {erste("Tln 12", "  08912345678"), erste("Tln 12", "  08912345678")},
        // An exception: the whole number, of any extension.
        {erste("Tln 12", "   08001112222"), erste("Tln 12", "   xxxxxxxxxxx")},
        {erste("Tln 15", "0800111"), erste("Tln 15", "xxxxxxx")},
        // Totals and second lines hold no number.
        {Zeile({{1, "Stand"}, {11, "Tln 15"}, {20, "Einheiten"}, {30, "  120"}, {45, "     27,60 DM"}}),
         Zeile({{1, "Stand"}, {11, "Tln 15"}, {20, "Einheiten"}, {30, "  120"}, {45, "     27,60 DM"}})},
        {Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}),
         Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}})},
        {erste("Tln 15", ""), erste("Tln 15", "")},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.sVor);
        char sz[100] = {};
        std::snprintf(sz, sizeof sz, "%s", f.sVor.c_str());
        EXPECT_EQ(DatenschutzZeileAnwenden(t, sz), f.sVor != f.sNach);
        EXPECT_EQ(std::string(sz), f.sNach);
        // Applied again: nothing more changes.
        EXPECT_FALSE(DatenschutzZeileAnwenden(t, sz));
    }
    EXPECT_TRUE(DatenschutzGekuerzt("  08912345xxx"));
    EXPECT_FALSE(DatenschutzGekuerzt("  08912345678"));
}

TEST(DatenschutzMonat, FirstKeptMonat)
{
    tDatenschutz t = DatenschutzVorgabe();
    EXPECT_EQ(DatenschutzErsterMonat(t, DatumVon(2026, 12, 17)), -1);
    t.ulAufbewahrungMonate = 3;
    // On 17.12.2026 September stays, August goes.
    EXPECT_EQ(DatenschutzErsterMonat(t, DatumVon(2026, 12, 17)), 2026L * 12 + 8);
    EXPECT_EQ(DatenschutzErsterMonat(t, DatumVon(2027, 1, 1)), 2026L * 12 + 9);
}
} // namespace

namespace
{
// Logs of one old call (August 2026) and one kept (September), for a run
// on 17.12.2026 with three months.
class DatenschutzErsetzen : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        const std::string sAlt =
            Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "31.08.26"}, {30, "10:00"}, {45, "0301"}});
        const std::string sNeu =
            Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "01.09.26"}, {30, "10:00"}, {45, "0302"}});
        const std::string s2 =
            Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, "    4"}, {45, "      1,20 DM"}});
        sVorher = sAlt + "\r\n" + s2 + "\r\n" + sNeu + "\r\n" + s2 + "\r\n";
        sNachher = sNeu + "\r\n" + s2 + "\r\n";
        for (const char *psz : {"ZT48.Log", "ZT48Tln.log", "Tln12.log"})
            WriteFileBytes(psz, sVorher);
        t = DatenschutzVorgabe();
        t.ulAufbewahrungMonate = 3;
    }
    void TearDown() override
    {
        PlFileReset();
        TempDirTest::TearDown();
    }
    std::string sVorher, sNachher;
    tDatenschutz t;
};

int iUmbenennungen = 0;
int UmbenennenZweimal(const char *pszVon, const char *pszNach)
{
    if (++iUmbenennungen > 2) {
        errno = EIO;
        return -1;
    }
    return rename(pszVon, pszNach);
}

ssize_t SchreibenVoll(int, const void *, size_t)
{
    errno = ENOSPC;
    return -1;
}

// A rename that fails half-way: the journal stays, the result says so, and
// the next start finishes the replacement; the sums are there once.
TEST_F(DatenschutzErsetzen, FailedRenameIsFinishedAtTheNextStart)
{
    iUmbenennungen = 0;
    plFile.pRename = UmbenennenZweimal;
    tDatenschutzErgebnis e = DatenschutzAnwenden(t, DatumVon(2026, 12, 17), false);
    PlFileReset();
    ASSERT_EQ(e.fehler.size(), 1u);
    EXPECT_NE(e.fehler[0].find("der nächste Start schließt es ab"), std::string::npos) << e.fehler[0];
    EXPECT_TRUE(FileExists("ZT48Datenschutz.jrn"));
    DatenschutzAufraeumen();
    EXPECT_FALSE(FileExists("ZT48Datenschutz.jrn"));
    for (const char *psz : {"ZT48.Log", "ZT48Tln.log", "Tln12.log"})
        EXPECT_EQ(ReadFileBytes(psz), sNachher) << psz;
    EXPECT_EQ(ReadFileBytes("ZT48Monat.csv"),
              "\xEF\xBB\xBFNebenstelle;Monat;Gespräche;Einheiten;Betrag\r\n12;2026-08;1;4;1,20\r\n");
    // Run again: nothing more goes, nothing is counted twice.
    e = DatenschutzAnwenden(t, DatumVon(2026, 12, 17), false);
    EXPECT_TRUE(e.dateien.empty());
    EXPECT_EQ(ReadFileBytes("ZT48Monat.csv"),
              "\xEF\xBB\xBFNebenstelle;Monat;Gespräche;Einheiten;Betrag\r\n12;2026-08;1;4;1,20\r\n");
}

// A full disk while the new files are written: nothing changes, no
// temporary is left, the cause is named.
TEST_F(DatenschutzErsetzen, FullDiskChangesNothing)
{
    plFile.pWrite = SchreibenVoll;
    tDatenschutzErgebnis e = DatenschutzAnwenden(t, DatumVon(2026, 12, 17), false);
    PlFileReset();
    ASSERT_EQ(e.fehler.size(), 1u);
    EXPECT_EQ(e.fehler[0], std::string("ZT48Monat.csv: nicht zu schreiben: ") + std::strerror(ENOSPC));
    EXPECT_EQ(e.ulEntfernt, 0u);
    for (const char *psz : {"ZT48.Log", "ZT48Tln.log", "Tln12.log"})
        EXPECT_EQ(ReadFileBytes(psz), sVorher) << psz;
    EXPECT_FALSE(FileExists("ZT48Monat.csv"));
    EXPECT_FALSE(FileExists("ZT48Datenschutz.jrn"));
    EXPECT_FALSE(FileExists("ZT48Monat.csv.dsneu"));
    EXPECT_FALSE(FileExists("ZT48.Log.dsneu"));
}
} // namespace
