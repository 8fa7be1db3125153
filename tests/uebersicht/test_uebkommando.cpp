// "zt48 --uebersicht" as the real program with no display: a month's sums
// equal the whole-system record of that month extension by extension on a
// generated year; the files read back (PDF text, SVG as XML, PNG size, CSV
// with Python's csv module); wrong calls, the program's own files and a
// failing output; and the record's workbook with its sheet "Übersicht".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "evntest.h"
#include "zt48file.h"

namespace
{

// The program path is put in front as the first argument, as a command line would have it.
std::vector<std::string> Aufruf(std::vector<std::string> aArgs)
{
    aArgs.insert(aArgs.begin(), ZT48_PROGRAMM);
    return aArgs;
}

// The two lines of a call as the log holds them.
std::string LogAnruf(int iTln, const std::string &sDatum, const std::string &sZeit, const std::string &sZiel,
                     int iEinheiten, long lHundertstel)
{
    // "%13s" right-aligns the destination in 13 characters and "%5d" the units; the amount is
    // split into whole and hundredths, e.g. 123456 gives "   1234,56 DM".
    char szZiel[16], szEinheiten[8], szBetrag[48];
    std::snprintf(szZiel, sizeof szZiel, "%13s", sZiel.c_str());
    std::snprintf(szEinheiten, sizeof szEinheiten, "%5d", iEinheiten);
    std::snprintf(szBetrag, sizeof szBetrag, "%7ld,%02ld DM", lHundertstel / 100, lHundertstel % 100);
    // The first line carries extension, date, time and destination, the second the units and
    // amount; both end in CRLF.
    return Zeile({{1, "Gespraech"},
                  {11, "Tln " + std::to_string(iTln)},
                  {20, sDatum},
                  {30, sZeit},
                  {45, szZiel}}) +
           "\r\n" + Zeile({{11, "Einheiten"}, {30, szEinheiten}, {45, szBetrag}}) + "\r\n";
}

// A year of calls (2025) from a fixed seed, some lines of other kinds between.
void JahrSchreiben()
{
    std::string s;
    // A fixed seed and a linear congruential step with unsigned wraparound give the same sequence
    // on every run, so the generated year and the sums compared below never change.
    unsigned uZufall = 12345;
    auto zufall = [&uZufall](unsigned n) {
        uZufall = uZufall * 1103515245u + 12345u;
        return (uZufall >> 16) % n;
    };
    // 2025 is no leap year, so February has 28 days.
    static const int aiTage[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) {
        // Each month gets 40 to 79 calls, July none, so that the record for July fails and the
        // overview must still give zeros.
        int cAnrufe = m == 7 ? 0 : 40 + static_cast<int>(zufall(40)); // July: none
        for (int i = 0; i < cAnrufe; ++i) {
            char szDatum[16], szZeit[8];
            std::snprintf(szDatum, sizeof szDatum, "%02u.%02d.25", 1 + zufall(aiTage[m - 1]), m);
            std::snprintf(szZeit, sizeof szZeit, "%02u:%02u", zufall(24), zufall(60));
            int iEinheiten = 1 + static_cast<int>(zufall(300));
            // Twelve hundredths per unit; about one call in ten gets 1234,56 DM added, so the sums
            // cross the thousands.
            long lBetrag = iEinheiten * 12L + (zufall(10) == 0 ? 123456 : 0);
            s += LogAnruf(11 + static_cast<int>(zufall(7)), szDatum, szZeit,
                          "0" + std::to_string(zufall(99999)), iEinheiten, lBetrag);
            // About one call in twenty is followed by a line of another kind; the sums compared
            // below count only calls.
            if (zufall(20) == 0)
                s += "Summe Tln 12   Einheiten   1234\r\n";
        }
    }
    WriteFileBytes("ZT48Tln.log", s);
}

// The rows of a CSV (";", the quotes around a field dropped: no field read
// here holds one), BOM removed.
std::vector<std::vector<std::string>> CsvZeilen(std::string s)
{
    // A UTF-8 BOM at the start is dropped so that the first field of the header reads clean.
    if (s.rfind("\xEF\xBB\xBF", 0) == 0)
        s.erase(0, 3);
    std::vector<std::vector<std::string>> a;
    std::istringstream in(s);
    std::string sZeile;
    // getline splits at "\n", so the "\r" of a CRLF line is removed by hand.
    while (std::getline(in, sZeile)) {
        if (!sZeile.empty() && sZeile.back() == '\r')
            sZeile.pop_back();
        // Starting with one empty field makes "a;;b" three fields, the middle one empty; quotes
        // are dropped, so "\"14\"" reads as 14.
        std::vector<std::string> f(1);
        for (char ch : sZeile)
            if (ch == ';')
                f.emplace_back();
            else if (ch != '"')
                f.back().push_back(ch);
        a.push_back(f);
    }
    return a;
}

// The part before the comma counts as whole units and the part after as hundredths: "1234,56"
// gives 1234 * 100 + 56 = 123456.
long Hundertstel(std::string s)
{
    size_t k = s.find(',');
    return std::atol(s.substr(0, k).c_str()) * 100 + std::atol(s.substr(k + 1).c_str());
}

class UebKommando : public TempDirTest
{
};

// Each month's sums per extension equal the record of that month for the
// whole system; a month without calls is zeros and exits 0.
TEST_F(UebKommando, MonthSumsEqualTheRecordOnAGeneratedYear)
{
    JahrSchreiben();
    static const int aiTage[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) {
        // Keyed by the extension as the CSV writes it; the pair counts calls and sums hundredths.
        std::map<std::string, std::pair<long, long>> mapBericht; // extension: calls, hundredths
        // The record covers the month from its first to its last day.
        tLauf b =
            ZT48Lauf(Aufruf({"--bericht", "1." + std::to_string(m) + ".2025",
                             std::to_string(aiTage[m - 1]) + "." + std::to_string(m) + ".2025", "--csv"}));
        // For July the record exits 6, the map stays empty and every extension is compared with
        // zero.
        if (m == 7) {
            EXPECT_EQ(b.iRc, 6) << b.sFehler;
        } else {
            ASSERT_EQ(b.iRc, 0) << b.sFehler;
            std::vector<std::vector<std::string>> a = CsvZeilen(b.sAus);
            // Row 0 is the header; each further row is one call, its extension in column 0 and its
            // amount in column 6.
            for (size_t i = 1; i < a.size(); ++i) {
                ++mapBericht[a[i][0]].first;
                mapBericht[a[i][0]].second += Hundertstel(a[i][6]);
            }
        }
        tLauf u = ZT48Lauf(Aufruf({"--uebersicht", std::to_string(m) + ".2025", "--datei", "u.csv"}));
        ASSERT_EQ(u.iRc, 0) << u.sFehler;
        std::vector<std::vector<std::string>> a = CsvZeilen(ReadFileBytes("u.csv"));
        // The header and the eight extension rows must be there at least.
        ASSERT_GE(a.size(), 9u);
        for (size_t i = 1; i <= 8; ++i) {
            const std::string &sTln = a[i][0];
            // mapBericht's operator[] inserts a zero pair for an extension without calls, so such
            // a row must show 0 calls and 0,00.
            EXPECT_EQ(std::atol(a[i][3].c_str()), mapBericht[sTln].first) << m << " " << sTln;
            EXPECT_EQ(Hundertstel(a[i][5]), mapBericht[sTln].second) << m << " " << sTln;
        }
    }
}

class UebDateien : public TempDirTest
{
  protected:
    void SetUp() override
    {
        // February 2024 holds three calls, 17 units and 2,04 DM, two of them to the shortened
        // number (1,20 + 0,60 = 1,80 DM); the fourth call falls in the last minute of January with
        // 1234,56 DM.
        TempDirTest::SetUp();
        std::string s = LogAnruf(12, "29.02.24", "14:30", "08912345xxx", 10, 120) +
                        LogAnruf(13, "29.02.24", "15:00", "08912345xxx", 5, 60) +
                        LogAnruf(11, "01.02.24", "00:00", "0891234567", 2, 24) +
                        LogAnruf(11, "31.01.24", "23:59", "0891234567", 3, 123456);
        WriteFileBytes("ZT48Tln.log", s);
    }
    // Runs a Python script on the file; its output.
    std::string Python(const std::string &sSkript, const std::string &sDatei)
    {
        WriteFileBytes("lesen.py", sSkript);
        // PYTHONIOENCODING makes the umlauts come out as UTF-8 whatever the locale; stderr goes
        // into the same file so a failing script shows why.
        std::string sBefehl =
            "PYTHONIOENCODING=utf-8 /usr/bin/python3 lesen.py " + sDatei + " > gelesen.txt 2>&1";
        EXPECT_EQ(std::system(sBefehl.c_str()), 0) << ReadFileBytes("gelesen.txt");
        return ReadFileBytes("gelesen.txt");
    }
};

// The same page as PDF, SVG and PNG, and the figures as CSV, read back.
TEST_F(UebDateien, FilesReadBack)
{
    // The upper-case ".PNG" must be accepted too; writing a file prints nothing on either output.
    for (const char *psz : {"u.pdf", "u.svg", "u.PNG", "u.csv"}) {
        tLauf t = ZT48Lauf(Aufruf({"--uebersicht", "02.2024", "--datei", psz}));
        ASSERT_EQ(t.iRc, 0) << psz << t.sFehler;
        EXPECT_EQ(t.sAus, "") << psz;
        EXPECT_EQ(t.sFehler, "") << psz;
    }
    // pdfinfo gives the page count and size, pdftotext the page's text in layout order.
    ASSERT_EQ(std::system("pdfinfo u.pdf > info.txt && pdftotext -layout u.pdf text.txt"), 0);
    std::string sInfo = ReadFileBytes("info.txt"), sText = ReadFileBytes("text.txt");
    EXPECT_NE(sInfo.find("Pages:"), std::string::npos) << sInfo;
    EXPECT_NE(sInfo.find(" 1\n", sInfo.find("Pages:")), std::string::npos) << sInfo;
    EXPECT_NE(sInfo.find("(A4)"), std::string::npos) << sInfo;
    for (const char *psz :
         {"Übersicht Februar 2024: 3 Gespräche, 2,04 DM", "Kosten je Nebenstelle",
          "Kosten der letzten zwölf Monate", "Gespräche nach Wochentag und Stunde",
          "Die zehn teuersten Ziele", "08912345xxx", "1,80 DM", "1.500,00 DM", "Januar 2024"})
        EXPECT_NE(sText.find(psz), std::string::npos) << psz << "\n" << sText;

    // ElementTree writes tags with their namespace in braces, hence endswith('}text') and the
    // expected root tag.
    std::string sSvg = Python("import sys, xml.etree.ElementTree as ET\n"
                              "r = ET.parse(sys.argv[1]).getroot()\n"
                              "print(r.tag, r.get('width'), r.get('height'))\n"
                              "for e in r.iter():\n"
                              "    if e.tag.endswith('}text') and e.text and e.text.strip():\n"
                              "        print('T', e.text.strip())\n",
                              "u.svg");
    EXPECT_NE(sSvg.find("{http://www.w3.org/2000/svg}svg"), std::string::npos) << sSvg;
    for (const char *psz : {"T Übersicht Februar 2024: 3 Gespräche, 2,04 DM", "T 08912345xxx", "T 1,80 DM",
                            "T Nebenstelle", "T Monat", "T Stunde", "T Do", "T 1.500,00 DM"})
        EXPECT_NE(sSvg.find(psz), std::string::npos) << psz << "\n" << sSvg;

    // The script checks the PNG signature and prints the big-endian width and height stored at
    // bytes 16 to 24.
    std::string sPng = Python("import sys, struct\n"
                              "b = open(sys.argv[1], 'rb').read()\n"
                              "assert b[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
                              "print(*struct.unpack('>II', b[16:24]))\n",
                              "u.PNG");
    EXPECT_EQ(sPng, "1240 1754\n");

    // The script requires the BOM and that every "\n" follows a "\r"; csv with utf-8-sig and ";"
    // reads the rows, and "|" joins the fields for comparison.
    std::string sCsv =
        Python("import sys, csv\n"
               "b = open(sys.argv[1], 'rb').read()\n"
               "assert b.startswith(b'\\xef\\xbb\\xbf') and b'\\r\\n' in b and b.count(b'\\n') == "
               "b.count(b'\\r\\n')\n"
               "for r in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), "
               "delimiter=';'):\n"
               "    print('|'.join(r))\n",
               "u.csv");
    // Extension 11 had 24 hundredths in February against 123456 in January: (24 - 123456) / 123456
    // rounds to "-100,0 %". 12 had nothing in January, hence "neu", and 18 nothing in either
    // month, hence "-". The Thursday row holds 1 at hours 0, 14 and 15.
    for (const char *psz :
         {"Nebenstelle|Name der Nebenstelle|Monat|Gespräche|Einheiten|Betrag|Gespräche Vormonat|Einheiten "
          "Vormonat|Betrag Vormonat|Änderung\n11|Tln 11|2024-02|1|2|0,24|1|3|1234,56|-100,0 %\n"
          "12|Tln 12|2024-02|1|10|1,20|0|0|0,00|neu\n",
          "18|Tln 18|2024-02|0|0|0,00|0|0|0,00|-\n\nMonat|Gespräche|Einheiten|Betrag\n2023-03|0|0|0,00\n",
          "2024-01|1|3|1234,56\n2024-02|3|17|2,04\n\nRang|Telefonnummer|Name|Gespräche|Einheiten|Betrag\n"
          "1|08912345xxx||2|15|1,80\n2|0891234567||1|2|0,24\n\nWochentag|0 Uhr|1 Uhr|",
          "\nDo|1|0|0|0|0|0|0|0|0|0|0|0|0|0|1|1|0|0|0|0|0|0|0|0\n"})
        EXPECT_NE(sCsv.find(psz), std::string::npos) << psz << "\n" << sCsv;

    // Without --datei: the text on the standard output.
    tLauf t = ZT48Lauf(Aufruf({"--uebersicht", "2.2024"}));
    // Without --datei the text goes to the standard output; "2.2024" works as well as "02.2024".
    ASSERT_EQ(t.iRc, 0) << t.sFehler;
    EXPECT_NE(t.sAus.find("Übersicht Februar 2024\n"), std::string::npos) << t.sAus;
    EXPECT_NE(t.sAus.find("   1 08912345xxx"), std::string::npos) << t.sAus;
}

// Wrong calls exit 2 and say why; a missing log 4; the program's own files
// and an unwritable output 8; nothing is written then.
TEST_F(UebDateien, RefusalsAndExitCodes)
{
    struct {
        std::vector<std::string> aArgs;
        int iRc;
        const char *pszMeldung;
    } const aFaelle[] = {
        {{"--uebersicht"}, 2, "Monat fehlt (MM.JJJJ)"},
        {{"--uebersicht", "13.2024"}, 2, "Monat ungültig: 13.2024 (MM.JJJJ, Jahre 1995 bis 2089)"},
        {{"--uebersicht", "1.1994"}, 2, "Monat ungültig: 1.1994"},
        {{"--uebersicht", "1.2024", "2.2024"}, 2, "Zu viele Angaben: 2.2024"},
        {{"--uebersicht", "1.2024", "--datei"}, 2, "Dateiname fehlt zu --datei"},
        {{"--uebersicht", "1.2024", "--format"}, 2, "Unbekannte Option: --format"},
        {{"--uebersicht", "1.2024", "--datei", "u.txt"},
         2,
         "Dateiendung unbekannt: u.txt (.pdf, .svg, .png oder .csv)"},
        {{"--uebersicht", "1.2024", "--datei", "eigen.csv"}, 8, "ZT48Tln.log"},
        {{"--uebersicht", "1.2024", "--datei", "ZT48Monat.csv"}, 8, "ZT48Monat.csv"},
        {{"--uebersicht", "6.2030"}, 0, ""},
    };
    // Through the link, writing "eigen.csv" would overwrite the log, so the refusal names
    // "ZT48Tln.log".
    ASSERT_EQ(symlink("ZT48Tln.log", "eigen.csv"), 0);
    // A monthly sums file with only its header, so that it exists as one of the program's own
    // files.
    const std::string sMonat = "\xEF\xBB\xBFNebenstelle;Monat;Gespr\xC3\xA4"
                               "che;Einheiten;Betrag\r\n";
    WriteFileBytes("ZT48Monat.csv", sMonat);
    const std::string sLog = ReadFileBytes("ZT48Tln.log");
    for (const auto &f : aFaelle) {
        tLauf t = ZT48Lauf(Aufruf(f.aArgs));
        EXPECT_EQ(t.iRc, f.iRc) << f.aArgs.back() << t.sFehler;
        // An empty expected message is always found, so the last case checks only the exit code.
        EXPECT_NE(t.sFehler.find(f.pszMeldung), std::string::npos) << t.sFehler;
        if (f.iRc == 2) {
            EXPECT_NE(t.sFehler.find("zt48 --uebersicht --hilfe"), std::string::npos) << t.sFehler;
        }
    }
    // After all the cases the log and the monthly sums file are unchanged byte for byte, and the
    // refused output was not created.
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), sLog);
    EXPECT_EQ(ReadFileBytes("ZT48Monat.csv"), sMonat);
    EXPECT_EQ(access("u.txt", F_OK), -1);

    // Writes to /dev/full fail, and the run must report the standard output and exit 8.
    tLauf t = ZT48Lauf(Aufruf({"--uebersicht", "2.2024"}), "/dev/full");
    EXPECT_EQ(t.iRc, 8) << t.sFehler;
    EXPECT_NE(t.sFehler.find("Standardausgabe nicht schreibbar"), std::string::npos) << t.sFehler;

    t = ZT48Lauf(Aufruf({"--uebersicht", "--hilfe"}));
    EXPECT_EQ(t.iRc, 0);
    EXPECT_NE(t.sAus.find("Aufruf: zt48 --uebersicht MM.JJJJ [--datei NAME]"), std::string::npos) << t.sAus;

    // The monthly sums alone stand in for a log that is gone; neither: exit 4.
    unlink("ZT48Tln.log");
    // With the log gone, the monthly sums file alone still gives an overview and exit 0.
    t = ZT48Lauf(Aufruf({"--uebersicht", "2.2024"}));
    EXPECT_EQ(t.iRc, 0) << t.sFehler;
    unlink("ZT48Monat.csv");
    // With neither file the run exits 4 and does not create the requested output file.
    t = ZT48Lauf(Aufruf({"--uebersicht", "2.2024", "--datei", "u.pdf"}));
    EXPECT_EQ(t.iRc, 4);
    EXPECT_NE(t.sFehler.find("Keine Log-Datei vorhanden"), std::string::npos) << t.sFehler;
    EXPECT_EQ(access("u.pdf", F_OK), -1);
}

// The record's workbook: a second sheet with the range's sums per extension
// and a native column chart of the amounts.
TEST_F(UebDateien, WorkbookHasOverviewSheetWithChart)
{
    tLauf t = ZT48Lauf(Aufruf({"--bericht", "1.1.2024", "29.2.2024", "--xlsx", "--datei", "t.xlsx"}));
    ASSERT_EQ(t.iRc, 0) << t.sFehler;
    // The script prints the sheet names and the rows of "Übersicht", then checks in the package's
    // XML for a column bar chart over E2:E9 (amounts) and A2:A9 (extensions) and for a drawing
    // that holds the chart.
    std::string s = Python("import sys, zipfile, openpyxl\n"
                           "wb = openpyxl.load_workbook(sys.argv[1])\n"
                           "print(wb.sheetnames)\n"
                           "for r in wb['Übersicht'].iter_rows(values_only=True):\n"
                           "    print(r)\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "c = z.read('xl/charts/chart1.xml').decode()\n"
                           "print('barChart' in c, '<c:barDir val=\"col\"/>' in c)\n"
                           "print(\"'Übersicht'!$E$2:$E$9\" in c, \"'Übersicht'!$A$2:$A$9\" in c)\n"
                           "d = z.read('xl/drawings/drawing1.xml').decode()\n"
                           "print('chart' in d)\n",
                           "t.xlsx");
    // Extension 11 holds both calls of the range: 3 + 2 = 5 units and 1234,56 + 0,24 = 1234,80 DM,
    // written as the number 1234.8.
    EXPECT_NE(s.find("['Einzelverbindungsnachweis', 'Übersicht']\n"
                     "('Nebenstelle', 'Name der Nebenstelle', 'Gespräche', 'Einheiten', 'Betrag')\n"
                     "(11, 'Tln 11', 2, 5, 1234.8)\n(12, 'Tln 12', 1, 10, 1.2)\n(13, 'Tln 13', 1, 5, 0.6)\n"
                     "(14, 'Tln 14', 0, 0, 0)\n"),
              std::string::npos)
        << s;
    // The sum row holds formulas over rows 2 to 9, the eight extensions, not computed values.
    EXPECT_NE(
        s.find("('Summe', None, '=SUM(C2:C9)', '=SUM(D2:D9)', '=SUM(E2:E9)')\nTrue True\nTrue True\nTrue\n"),
        std::string::npos)
        << s;
}

} // namespace
