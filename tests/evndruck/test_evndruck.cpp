// "Drucken" of dialog 405 on Qt's offscreen platform: reports built from
// logs the real evaluation wrote, printed through the print library onto a
// private CUPS scheduler's PDF queue; pages of the printer's line count, the
// width question and its answers, repeated prints, and every way printing
// can be refused.
#include "druckhelfer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include <cups/cups.h>

#include "evntest.h"
#include "plcodepage.h"
#include "zt48file.h"
#include "zt48prt.h"

namespace
{

// Destination of call j: unique, so the page it lands on can be found.
std::string Ziel(int j)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%13s", ("0891" + std::to_string(1000 + j)).c_str());
    return sz;
}
std::string Marke(int j)
{
    return "0891" + std::to_string(1000 + j);
}

// n calls of extension 11 in March 1996; their sums as the report prints them.
struct Summen {
    unsigned long ulEinheiten = 0;
    long lPfennig = 0;
};
Summen Anrufe(int n)
{
    Summen s;
    for (int j = 0; j < n; ++j) {
        const int iEinheiten = j % 9 + 1;
        const long lPfennig = 12L * iEinheiten;
        char szEinheiten[8], szBetrag[16], szDatum[12];
        std::snprintf(szEinheiten, sizeof szEinheiten, "%5d", iEinheiten);
        std::snprintf(szBetrag, sizeof szBetrag, "%7ld,%02ld DM", lPfennig / 100, lPfennig % 100);
        std::snprintf(szDatum, sizeof szDatum, "%02d.03.96", j % 15 + 1);
        EvnAnruf(11, szDatum, "10:00", Ziel(j), szEinheiten, szBetrag);
        s.ulEinheiten += static_cast<unsigned long>(iEinheiten);
        s.lPfennig += lPfennig;
    }
    return s;
}

std::string SummenText(const Summen &s)
{
    char sz[96];
    std::snprintf(sz, sizeof sz, "Summe der Einheiten: %lu", s.ulEinheiten);
    std::string sText = sz;
    std::snprintf(sz, sizeof sz, "Summe der Gebühren : %ld.%02ld DM", s.lPfennig / 100, s.lPfennig % 100);
    return sText + "\n" + sz;
}

// The font's metrics as the printer's information context gives them.
FONTMETRICS Schrift()
{
    FONTMETRICS fm = {};
    HPS hps = 0;
    EXPECT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    EXPECT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
    EXPECT_EQ(SpoolEndInfo(), 1u);
    return fm;
}

// Where the line's last character ends and where the one before it ends,
// drawn from the left edge, as the printer measures it.
std::pair<LONG, LONG> Breite(const std::string &sZeile)
{
    HPS hps = 0;
    EXPECT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    std::vector<POINTL> aptl(sZeile.size() + 1);
    const POINTL ptl0 = {0, 0};
    EXPECT_TRUE(GpiQueryCharStringPosAt(hps, &ptl0, 0, static_cast<LONG>(sZeile.size()), sZeile.data(),
                                        nullptr, aptl.data()));
    EXPECT_EQ(SpoolEndInfo(), 1u);
    return {aptl[sZeile.size()].x, sZeile.empty() ? 0 : aptl[sZeile.size() - 1].x};
}

// The first word's box on the PDF's first page, in points from the sheet's
// upper-left corner (pdftotext -bbox).
bool ErstesWort(const std::string &sPdf, const std::string &sHtml, double *px, double *py)
{
    const std::string sCmd = "pdftotext -bbox -f 1 -l 1 '" + sPdf + "' '" + sHtml + "'";
    if (std::system(sCmd.c_str()) != 0)
        return false;
    const std::string sText = ReadFileBytes(sHtml);
    std::smatch m;
    const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"");
    if (!std::regex_search(sText, m, re))
        return false;
    *px = std::stod(m[1]);
    *py = std::stod(m[2]);
    return true;
}

class EvnDruck : public DruckTest
{
  protected:
    // A report of extension 11 with n calls, and what was printed last.
    Summen Bericht(int n)
    {
        Summen s = Anrufe(n);
        DialogOeffnen();
        Erstellen(1);
        return s;
    }
};

// On a Legal sheet, so that a page has room for more lines than asked.
class EvnDruckLegal : public EvnDruck
{
  protected:
    std::string StandardQueue() const override { return "pdflegal"; }
};

// 143 calls make a report of 150 lines (4 head rows, the calls, 3 sum rows).
// The printer's line count cuts the pages; a printer that reports none gets
// as many lines as its printable height holds at the line pitch. Every page
// repeats the 4 head rows and ends with a blank line and its number, so a
// page holds its line count less 6 calls; the sums go whole onto the last
// call's page or the next one.
TEST_F(EvnDruckLegal, PagesHoldThePrintersLineCount)
{
    SpoolStart();
    const Summen s = Bericht(143);
    const std::vector<std::string> aZeilen = Zeilen();
    ASSERT_EQ(aZeilen.size(), 150u);
    const FONTMETRICS fm = Schrift();
    ASSERT_GT(fm.lMaxBaselineExt, 0);
    const LONG lHoehe = hcInfoDef.yPels / fm.lMaxBaselineExt;
    ASSERT_GT(lHoehe, 66) << "the Legal queue's printable height holds fewer lines than the test needs";
    const LONG lBerichtet = alCaps[CAPS_HEIGHT_IN_CHARS];

    const struct {
        LONG lCapsZeilen; // what the printer reports
        LONG lProSeite;   // lines a page then holds
    } faelle[] = {{66, 66}, {0, lHoehe}, {lBerichtet, lBerichtet}, {53, 53}};
    size_t cJobs = 0;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.lCapsZeilen);
        alCaps[CAPS_HEIGHT_IN_CHARS] = f.lCapsZeilen;
        Drucken();
        const std::vector<CupsJobInfo> aJobs = FertigeJobs();
        ASSERT_EQ(aJobs.size(), ++cJobs);
        EXPECT_TRUE(Abgegeben(aJobs.back().iId));
        EXPECT_EQ(aJobs.back().sTitle, "Einvelverbindungsnachweiss");
        EXPECT_EQ(aJobs.back().iState, IPP_JSTATE_COMPLETED);

        const int iAnrufe = static_cast<int>(f.lProSeite) - 6;
        const int iRest = 143 % iAnrufe;
        const LONG nSeiten = (143 + iAnrufe - 1) / iAnrufe + (iRest == 0 || iRest + 3 > iAnrufe ? 1 : 0);
        EXPECT_EQ(PdfPages(Pdf()), nSeiten);
        const std::vector<std::string> aSeiten = PdfTextSeiten(Pdf());
        ASSERT_EQ(aSeiten.size(), static_cast<size_t>(nSeiten));
        // Call j stands on its page and on no other.
        for (int j = 0; j < 143; ++j) {
            const size_t iSeite = static_cast<size_t>(j / iAnrufe);
            for (size_t p = 0; p < aSeiten.size(); ++p)
                EXPECT_EQ(Enthaelt(aSeiten[p], Marke(j)), p == iSeite) << "call " << j << ", page " << p;
        }
        for (size_t p = 0; p < aSeiten.size(); ++p) {
            const std::string sSeite = Kompakt(aSeiten[p]);
            EXPECT_TRUE(Enthaelt(sSeite, "Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996")) << p;
            EXPECT_TRUE(Enthaelt(sSeite, "Nebenstelle: 11 Bezeichnung: Tln 11")) << p;
            EXPECT_TRUE(Enthaelt(sSeite, "Datum Zeit Telefonnummer Einheiten Gebühren")) << p;
            EXPECT_TRUE(
                Enthaelt(sSeite, "Seite " + std::to_string(p + 1) + " von " + std::to_string(nSeiten)))
                << sSeite;
        }
        const std::string sSummen = SummenText(s);
        EXPECT_TRUE(Enthaelt(aSeiten.back(), sSummen.substr(0, sSummen.find('\n')))) << aSeiten.back();
        EXPECT_TRUE(Enthaelt(aSeiten.back(), sSummen.substr(sSummen.find('\n') + 1))) << aSeiten.back();
    }
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
    EXPECT_TRUE(DruckenAn());
    EXPECT_EQ(Zeilen(), aZeilen);
}

// A record of 3 pages with a filter and a name under every call, on a
// printer of 26 lines a page: 5 head rows and the number's 2 lines leave 19,
// an odd count, so a break by lines would put a name line first on page 2.
// Each page stands alone: the whole heading, its number, whole calls.
TEST_F(EvnDruck, EveryPageCarriesTheHeadingItsNumberAndWholeCalls)
{
    SpoolStart();
    std::string sPbk;
    for (int j = 0; j < 20; ++j)
        sPbk += (j == 9 ? std::string("Özdemir,Ümit,") : "Name" + std::to_string(j) + ",Vorname,") +
                Marke(j) + ",," + (j == 9 ? "Straßenbau GmbH" : "Firma") + ",\r\n";
    WriteFileBytes("default.pbk", sPbk);
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    const Summen s = Anrufe(20);
    DialogOeffnen();
    WinSetDlgItemText(hwndDlg, EVN_ZIEL, "0891");
    WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_SETCHECK, MPFROMSHORT(TRUE), MPVOID);
    Erstellen(1);
    const std::string sText = Text();
    ASSERT_EQ(Zeilen().size(), 5u + 2 * 20 + 3) << sText;
    alCaps[CAPS_HEIGHT_IN_CHARS] = 26;
    Drucken();
    ASSERT_EQ(FertigeJobs().size(), 1u);
    EXPECT_EQ(Text(), sText) << "printing changed the report";

    const std::vector<std::string> aSeiten = PdfTextSeiten(Pdf());
    ASSERT_EQ(aSeiten.size(), 3u);
    const std::string sName9 = "Straßenbau GmbH Özdemir Ümit";
    for (size_t p = 0; p < aSeiten.size(); ++p) {
        SCOPED_TRACE(p);
        const std::string sSeite = Kompakt(aSeiten[p]);
        // The heading in its order, then a call (a date first), never a name.
        const std::vector<std::string> aKopf = {"Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n",
                                                "Nebenstelle: 11 Bezeichnung: Tln 11\n",
                                                "Suche nach Ziel: 0891\n",
                                                "Datum Zeit Telefonnummer Einheiten Gebühren\n"};
        size_t pos = 0;
        for (const std::string &sKopf : aKopf) {
            size_t i = sSeite.find(sKopf, pos);
            ASSERT_NE(i, std::string::npos) << sKopf << " in\n" << sSeite;
            pos = i + sKopf.size();
        }
        while (pos < sSeite.size() && (sSeite[pos] == '\n' || sSeite[pos] == ' '))
            ++pos;
        EXPECT_TRUE(std::regex_search(sSeite.substr(pos, 9), std::regex("^[0-9]{2}\\.03\\.96 ")))
            << sSeite.substr(pos);
        EXPECT_TRUE(Enthaelt(sSeite, "Seite " + std::to_string(p + 1) + " von 3")) << sSeite;
        // Every call on the page has its name on the same page.
        for (int j = 0; j < 20; ++j)
            if (Enthaelt(sSeite, Marke(j)))
                EXPECT_TRUE(Enthaelt(sSeite, j == 9 ? sName9 : "Firma Name" + std::to_string(j) + " Vorname"))
                    << "call " << j;
    }
    // 19 lines a page hold 9 calls with their names; the sums follow the last.
    EXPECT_TRUE(Enthaelt(aSeiten[0], Marke(8)) && !Enthaelt(aSeiten[0], Marke(9)));
    EXPECT_TRUE(Enthaelt(Kompakt(aSeiten[1]), sName9));
    EXPECT_TRUE(Enthaelt(aSeiten[2], Marke(19)));
    const std::string sSummen = SummenText(s);
    EXPECT_TRUE(Enthaelt(aSeiten[2], sSummen.substr(0, sSummen.find('\n')))) << aSeiten[2];
}

// More calls than the old 499-call list held: every one of them is printed,
// once, and the sums on the last page cover them all.
TEST_F(EvnDruck, EveryCallOfALargeRecordIsPrinted)
{
    SpoolStart();
    const int iAnz = 620;
    const Summen s = Bericht(iAnz);
    ASSERT_EQ(Zeilen().size(), static_cast<size_t>(4 + iAnz + 3));
    Drucken();
    const std::vector<CupsJobInfo> aJobs = FertigeJobs();
    ASSERT_EQ(aJobs.size(), 1u);
    EXPECT_TRUE(Abgegeben(aJobs.back().iId));
    EXPECT_EQ(aJobs.back().iState, IPP_JSTATE_COMPLETED);
    const std::vector<std::string> aSeiten = PdfTextSeiten(Pdf());
    ASSERT_GT(aSeiten.size(), 1u);
    std::string sAlle;
    for (const std::string &sSeite : aSeiten)
        sAlle += sSeite + "\n";
    for (int j = 0; j < iAnz; ++j) {
        const size_t ul = sAlle.find(Marke(j));
        EXPECT_NE(ul, std::string::npos) << "call " << j;
        EXPECT_EQ(sAlle.find(Marke(j), ul + 1), std::string::npos) << "call " << j << " printed twice";
    }
    const std::string sSummen = SummenText(s);
    EXPECT_TRUE(Enthaelt(aSeiten.back(), sSummen.substr(0, sSummen.find('\n')))) << aSeiten.back();
    EXPECT_TRUE(Enthaelt(aSeiten.back(), sSummen.substr(sSummen.find('\n') + 1))) << aSeiten.back();
}

// Every line starts at the left edge of the printable area, and the first
// one's tallest characters touch its top edge: the A4 queue's area begins
// 18 points from the left and 36 from the top.
TEST_F(EvnDruck, FirstLineStartsAtTheTopLeftOfThePrintableArea)
{
    SpoolStart();
    Bericht(3);
    Drucken();
    ASSERT_EQ(FertigeJobs().size(), 1u);
    double x = 0, y = 0;
    ASSERT_TRUE(ErstesWort(Pdf(), sDir + "/woerter.html", &x, &y));
    EXPECT_NEAR(x, 18.0, 1.0);
    EXPECT_NEAR(y, 36.0, 2.0);
}

// The width test against the page width in pels: a line that ends exactly
// there passes, one character more asks once; No discards the job and leaves
// everything as it was, Yes prints every line unchanged.
TEST_F(EvnDruck, LinesWiderThanThePageAskOnce)
{
    SpoolStart();
    const Summen s = Bericht(4);
    const std::vector<std::string> aZeilen = Zeilen();
    const std::string sText = Text();
    LONG lBreit = 0, lBreitOhneLetztes = 0;
    for (const std::string &sZeile : aZeilen) {
        const auto [lEnde, lVorletztes] = Breite(sZeile);
        if (lEnde > lBreit) {
            lBreit = lEnde;
            lBreitOhneLetztes = lVorletztes;
        }
    }
    ASSERT_GT(lBreitOhneLetztes, 0);

    const struct {
        const char *pszFall;
        LONG lSeitenbreite;
        ULONG ulAntwort;
        size_t cFragen;
        bool fGedruckt;
    } faelle[] = {
        {"ends exactly at the page width", lBreit, MBID_NO, 0, true},
        {"one character more, No", lBreitOhneLetztes, MBID_NO, 1, false},
        {"one character more, Yes", lBreitOhneLetztes, MBID_YES, 1, true},
        {"every line too wide, No", 1, MBID_NO, 1, false},
        {"every line too wide, Yes", 1, MBID_YES, 1, true},
    };
    size_t cJobs = 0;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszFall);
        boxes.clear();
        alCaps[CAPS_WIDTH] = f.lSeitenbreite;
        ulAntwortFrage = f.ulAntwort;
        Drucken();
        ASSERT_EQ(boxes.size(), f.cFragen + (f.fGedruckt ? 1 : 0));
        if (f.cFragen) {
            EXPECT_EQ(boxes[0].sText, "Zeile(n) zu lang! Trotzdem drucken?");
            EXPECT_EQ(boxes[0].sTitle, "Fehler");
            EXPECT_EQ(boxes[0].flStyle, MB_YESNO | MB_QUERY | MB_MOVEABLE);
            EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
        }
        EXPECT_EQ(SpoolIsJobStarted(), 0u);
        EXPECT_EQ(Text(), sText);
        EXPECT_TRUE(DruckenAn());
        if (f.fGedruckt)
            ++cJobs;
        const std::vector<CupsJobInfo> aJobs = FertigeJobs();
        ASSERT_EQ(aJobs.size(), cJobs);
        if (!f.fGedruckt)
            continue;
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<long>(f.cFragen));
        EXPECT_TRUE(Abgegeben(aJobs.back().iId));
        // Every line, the wide ones whole: the page's margin still shows them.
        const std::string sPdf = PdfText(Pdf());
        for (int j = 0; j < 4; ++j)
            EXPECT_TRUE(Enthaelt(sPdf, Marke(j))) << sPdf;
        EXPECT_TRUE(Enthaelt(sPdf, "Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996")) << sPdf;
        const std::string sSummen = SummenText(s);
        EXPECT_TRUE(Enthaelt(sPdf, sSummen.substr(sSummen.find('\n') + 1))) << sPdf;
    }
}

// The same report printed twice: two jobs of the same name and the same pages.
TEST_F(EvnDruck, TwoPrintsGiveTwoIdenticalJobs)
{
    SpoolStart();
    Bericht(70);
    std::vector<std::string> aPdfs;
    for (int i = 0; i < 2; ++i) {
        Drucken();
        const std::vector<CupsJobInfo> aJobs = FertigeJobs();
        ASSERT_EQ(aJobs.size(), static_cast<size_t>(i + 1));
        EXPECT_TRUE(Abgegeben(aJobs.back().iId));
        aPdfs.push_back(PdfText(Pdf()));
    }
    const std::vector<CupsJobInfo> aJobs = FertigeJobs();
    EXPECT_NE(aJobs[0].iId, aJobs[1].iId);
    for (const CupsJobInfo &job : aJobs) {
        EXPECT_EQ(job.sTitle, "Einvelverbindungsnachweiss");
        EXPECT_EQ(job.sQueue, "pdfa4");
        EXPECT_EQ(job.iState, IPP_JSTATE_COMPLETED);
    }
    EXPECT_FALSE(aPdfs[0].empty());
    EXPECT_EQ(aPdfs[0], aPdfs[1]);
    EXPECT_TRUE(boxes.empty());
}

// Every refusal shows "Drucken nicht möglich", opens no job, leaves the
// library idle and the dialog as it was; once the cause is gone, the same
// report prints.
class EvnDruckVerweigert : public EvnDruck
{
  protected:
    // Presses "Drucken" and checks what the refusal left.
    void Verweigert(const char *pszTitel)
    {
        const std::string sText = Text();
        Drucken();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].sText, Cp850("Drucken nicht möglich"));
        EXPECT_EQ(boxes[0].sTitle, pszTitel);
        EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
        EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
        EXPECT_EQ(SpoolIsJobStarted(), 0u);
        EXPECT_TRUE(FertigeJobs().empty());
        EXPECT_EQ(Text(), sText);
        EXPECT_TRUE(DruckenAn());
        boxes.clear();
    }
    // Prints the report once more: one job, and the message saying so.
    void DruecktWieder()
    {
        Drucken();
        const std::vector<CupsJobInfo> aJobs = FertigeJobs();
        ASSERT_EQ(aJobs.size(), 1u);
        EXPECT_TRUE(Abgegeben(aJobs[0].iId));
    }
};

// The library found no scheduler at start-up.
TEST_F(EvnDruckVerweigert, LibraryNotInitialised)
{
    cupsSetServer((sDir + "/kein-cups.sock").c_str());
    fIniQ = 0;
    blSpoolInit = SpoolInitialize(hab, nullptr, &fIniQ) ? TRUE : FALSE;
    cupsSetServer(cups.Socket().c_str());
    ASSERT_FALSE(blSpoolInit);
    Bericht(5);
    Verweigert("Fehler SpoolInitialize");
}

// No print service reachable: the message says so, with the scheduler's
// address and the error, whatever step failed.
TEST_F(EvnDruckVerweigert, NoPrintServiceSaysWhereAndWhy)
{
    const std::string sKeiner = sDir + "/kein-cups.sock";
    struct Fall {
        bool fInitialisiert; // the library started while the service still answered
        const char *pszTitel;
    } faelle[] = {{false, "Fehler SpoolInitialize"}, {true, "Fehler"}};
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszTitel);
        if (f.fInitialisiert)
            SpoolStart();
        cupsSetServer(sKeiner.c_str());
        if (!f.fInitialisiert) {
            fIniQ = 0;
            blSpoolInit = SpoolInitialize(hab, nullptr, &fIniQ) ? TRUE : FALSE;
            ASSERT_FALSE(blSpoolInit);
        }
        if (hwndDlg == 0)
            Bericht(5);
        boxes.clear();
        Drucken();
        cupsSetServer(cups.Socket().c_str());
        ASSERT_EQ(boxes.size(), 1u);
        const std::string sText = Cp850ToUtf8(boxes[0].sText);
        EXPECT_EQ(sText,
                  "Drucken nicht möglich: kein Druckdienst erreichbar unter " + sKeiner +
                      ".\nDen Druckdienst starten (systemctl start cups) oder seine Adresse (CUPS_SERVER, "
                      "/etc/cups/client.conf) richtigstellen.");
        EXPECT_EQ(boxes[0].sTitle, f.pszTitel);
        EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
        EXPECT_EQ(SpoolIsJobStarted(), 0u);
        EXPECT_TRUE(FertigeJobs().empty());
    }
}

// The library serves another activity: no information context.
TEST_F(EvnDruckVerweigert, InformationContextRefused)
{
    SpoolStart();
    Bericht(5);
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    Verweigert("Fehler");
    ASSERT_EQ(SpoolEndInfo(), 1u);
    DruecktWieder();
}

// The job's document cannot be opened.
TEST_F(EvnDruckVerweigert, JobRefused)
{
    SpoolStart();
    Bericht(5);
    setenv("TMPDIR", (sDir + "/fehlt").c_str(), 1);
    Verweigert("Fehler");
    unsetenv("TMPDIR");
    DruecktWieder();
}

// The scheduler refuses the finished job: no success is pretended.
TEST_F(EvnDruckVerweigert, HandOverRefused)
{
    SpoolStart();
    Bericht(5);
    ASSERT_TRUE(cups.RemoveQueue("pdfa4"));
    Verweigert("Fehler");
}

} // namespace
