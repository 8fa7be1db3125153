// End to end, in one process as the program runs: calls written into a
// pseudo-terminal linked as COM1 are read by the main window's reader
// thread and evaluated into the logs; the menu's "~Einzelnachweis" opens
// dialog 405, the person at the screen builds the record of one extension
// and prints it; the private scheduler's PDF holds every call and the sums.
#include "druckhelfer.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <cups/cups.h>

#include "guiwarten.h"
#include "plcodepage.h"
#include "plthread.h"
#include "spaltenzeile.h"
#include "zt48com.h"
#include "zt48prt.h"

namespace
{

// One call as the telephone system prints it on its port.
struct Anruf {
    int iTln;
    const char *pszDatum, *pszZeit, *pszZiel, *pszEinheiten, *pszBetrag;
};

std::string Leitungszeilen(const Anruf &a)
{
    return Zeile({{1, "Verb."},
                  {11, "Tln " + std::to_string(a.iTln)},
                  {20, a.pszDatum},
                  {30, a.pszZeit},
                  {45, a.pszZiel}}) +
           "\r\n" + Zeile({{1, "Gebuehr"}, {11, "Einheiten"}, {30, a.pszEinheiten}, {45, a.pszBetrag}}) +
           "\r\n";
}

size_t LogZeilen(const std::string &sDatei)
{
    const std::string s = ReadFileBytes(sDatei);
    size_t n = 0;
    for (size_t i = s.find("\r\n"); i != std::string::npos; i = s.find("\r\n", i + 2))
        ++n;
    return n;
}

// What the person does with dialog 405: extension 12, "Erstellen",
// "Drucken", "Abbruch". The field's text is kept for the test.
std::string sBericht;
bool fDruckenWarAn = false;

void Person(HWND hwndDlg, ULONG idDlg)
{
    if (idDlg != DLG_EVN)
        return;
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
    WinSendDlgItemMsg(hwndDlg, DID_OK, BM_CLICK, MPVOID, MPVOID);
    PlDispatchPending();
    fDruckenWarAn = WinIsWindowEnabled(WinWindowFromID(hwndDlg, EVN_DRUCKEN));
    HWND hwndText = WinWindowFromID(hwndDlg, EVN_TEXT);
    sBericht.assign(static_cast<size_t>(WinQueryWindowTextLength(hwndText)) * 3 + 1, '\0');
    sBericht.resize(static_cast<size_t>(
        WinQueryWindowText(hwndText, static_cast<LONG>(sBericht.size()), sBericht.data())));
    WinSendDlgItemMsg(hwndDlg, EVN_DRUCKEN, BM_CLICK, MPVOID, MPVOID);
    PlDispatchPending();
    WinSendDlgItemMsg(hwndDlg, DID_CANCEL, BM_CLICK, MPVOID, MPVOID);
}

class DruckEndToEnd : public DruckTest
{
  protected:
    void TearDown() override
    {
        // A test that failed half-way must not leave the reader running.
        if (iComThreadID > 0) {
            blStopCom = TRUE;
            JoinThread(iComThreadID);
            iComThreadID = 0;
        }
        if (hwnd)
            WinDestroyWindow(hwnd);
        DruckTest::TearDown();
    }
    // Runs the message loop until it ends; false when it did not end in time.
    bool Schleife(double dSekunden = 30)
    {
        const auto t0 = std::chrono::steady_clock::now();
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
            WinDispatchMsg(hab, &qmsg);
            if (std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(dSekunden))
                return false;
        }
        return true;
    }
    HWND hwnd = 0;
    HWND hwndClient = 0;
};

TEST_F(DruckEndToEnd, CallsFromTheSerialLineArePrintedWithTheirSums)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));

    // main(): the print library, the class, the main window with its reader.
    SpoolStart();
    ASSERT_TRUE(WinRegisterClass(hab, "ZT48", ClientWndProc, CS_SIZEREDRAW, 0));
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
               FCF_ICON | FCF_SHELLPOSITION | FCF_TASKLIST;
    const std::string sTitel = Utf8ToCp850("Gebührenerfassung für ZT48 und Norvi 415");
    hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "ZT48", sTitel.c_str(), WS_VISIBLE, NULLHANDLE,
                              ID_RESOURCE, &hwndClient);
    ASSERT_NE(hwnd, 0u);
    ASSERT_GT(iComThreadID, 0) << "the reader did not start on COM1";

    // The telephone system prints five calls of extension 12 and one of 14,
    // a total line between them, and one call of 12 outside March.
    const Anruf anrufe[] = {
        {12, "01.03.96", "08:05", "   0891234567", "    3", "      0,36 DM"},
        {14, "02.03.96", "09:10", "      0301234", "   40", "      4,80 DM"},
        {12, "04.03.96", "12:00", "   0697654321", "   12", "      1,44 DM"},
        {12, "09.03.96", "17:45", "        11880", "    1", "      0,12 DM"},
        {12, "14.03.96", "23:59", "  00431234567", "  125", "     15,00 DM"},
        {12, "15.03.96", "00:01", "   0402222222", "    7", "      0,84 DM"},
        {12, "16.03.96", "10:00", "   0891111111", "    9", "      1,08 DM"},
    };
    std::string sLeitung;
    for (const Anruf &a : anrufe) {
        sLeitung += Leitungszeilen(a);
        if (&a == &anrufe[1])
            sLeitung +=
                Zeile(
                    {{1, "Stand"}, {11, "Tln 14"}, {20, "Einheiten"}, {30, "   40"}, {45, "      4,80 DM"}}) +
                "\r\n";
    }
    ASSERT_TRUE(pty.Write(sLeitung));
    ASSERT_TRUE(
        WaitFor([] { return LogZeilen("Tln12.log") == 12 && LogZeilen("ZT48Tln.log") == 14; }, 30, true))
        << "the reader did not evaluate the calls";

    // "~Einzelnachweis" from the menu; the person builds and prints the
    // record of extension 12 from 1.3.1996 to today, 15.3.1996.
    PlResponder r{};
    r.pfnMessageBox = [](HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle) -> ULONG {
        DruckTest::boxes.push_back({hwndOwner, pszText, pszTitle, flStyle});
        return MBID_OK;
    };
    r.pfnDialog = Person;
    PlSetResponder(&r);
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_EVN), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    PlDispatchPending();
    EXPECT_TRUE(fDruckenWarAn);

    // The spooler's job: the record's text, every call of 12 in the range,
    // none other, and the sums 148 units and 17.76 DM.
    const std::vector<CupsJobInfo> aJobs = FertigeJobs();
    ASSERT_EQ(aJobs.size(), 1u);
    // The one message says where the job went.
    ASSERT_EQ(boxes.size(), 1u) << boxes.front().sText;
    EXPECT_EQ(Cp850ToUtf8(boxes[0].sText), "Der Einzelverbindungsnachweis ist an den Drucker pdfa4 (PDF A4) "
                                           "übergeben (Auftrag " +
                                               std::to_string(aJobs[0].iId) + ").");
    EXPECT_EQ(aJobs[0].sTitle, "Einvelverbindungsnachweiss");
    EXPECT_EQ(aJobs[0].sQueue, "pdfa4");
    EXPECT_EQ(aJobs[0].iState, IPP_JSTATE_COMPLETED);
    const std::string sPdf = Kompakt(PdfText(Pdf()));
    EXPECT_EQ(PdfPages(Pdf()), 1);
    EXPECT_TRUE(Enthaelt(sPdf, "Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996")) << sPdf;
    EXPECT_TRUE(Enthaelt(sPdf, "Nebenstelle: 12 Bezeichnung: Tln 12")) << sPdf;
    EXPECT_TRUE(Enthaelt(sPdf, "Datum Zeit Telefonnummer Einheiten Gebühren")) << sPdf;
    for (const Anruf &a : anrufe) {
        const bool fImBericht = a.iTln == 12 && std::strcmp(a.pszDatum, "16.03.96") != 0;
        const std::string sZeile = std::string(a.pszDatum) + "    " + a.pszZeit + "  " + a.pszZiel +
                                   "       " + a.pszEinheiten + "  " + a.pszBetrag;
        // The report row as the field shows it, and the row in the PDF.
        EXPECT_EQ(Enthaelt(sBericht, sZeile), fImBericht) << sZeile;
        EXPECT_EQ(Enthaelt(sPdf, Kompakt(sZeile)), fImBericht) << sZeile << "\n" << sPdf;
    }
    EXPECT_TRUE(Enthaelt(sPdf, "Summe der Einheiten: 148")) << sPdf;
    EXPECT_TRUE(Enthaelt(sPdf, "Summe der Gebühren : 17.76 DM")) << sPdf;

    // "~Beenden": the reader ends, the library is terminated, the loop ends.
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    ASSERT_TRUE(Schleife());
    EXPECT_EQ(iComThreadID, 0);
    EXPECT_TRUE(pty.SlaveClosed());
}

} // namespace
