// Dialog 407 "Übersicht" on Qt's offscreen platform, driven by messages: it
// opens on the current month with the charts, their tooltips and the table,
// goes a month back and forth, grows with its frame and closes; "Drucken"
// gives one A4 page through the print library and a private CUPS scheduler.
#include <gtest/gtest.h>

#include <QWidget>
#include <cups/cups.h>

#include <string>

#include "dlguebersicht.h"
#include "druckhelfer.h"
#include "evntest.h"
#include "zt48.h"
#include "zt48file.h"
#include "zt48prt.h"

namespace
{

// The control's text in code page 850.
std::string Text(HWND hwndDlg, ULONG id)
{
    // The 64 KiB buffer bounds what is read; the table text of a month must fit into it.
    char sz[65536];
    WinQueryDlgItemText(hwndDlg, id, sizeof sz, sz);
    return sz;
}

// Every tooltip the charts give on a grid of points, joined by "\n".
std::string Tipps(HWND hwndDlg)
{
    // The tooltips are gathered on every third pixel of the chart window, row by row from y = 0. A
    // tip is added only if its text plus "\n" is not yet in s, so each tip appears once, in the
    // order it was first hit.
    HWND hwndBild = WinWindowFromID(hwndDlg, UEBD_BILD);
    SWP swp;
    WinQueryWindowPos(hwndBild, &swp);
    std::string s;
    for (LONG y = 0; y < swp.cy; y += 3)
        for (LONG x = 0; x < swp.cx; x += 3) {
            char sz[CB_BLTIPP];
            // BLM_QUERYTIPP gets the point packed in mp1 and the buffer in mp2; a result above
            // zero means a tip was written to sz.
            if (LONGFROMMR(WinSendMsg(hwndBild, BLM_QUERYTIPP, MPFROM2SHORT(x, y), MPFROMP(sz))) > 0 &&
                s.find(std::string(sz) + "\n") == std::string::npos)
                s += std::string(sz) + "\n";
        }
    return s;
}

class DlgUeb : public TempDirTest
{
  protected:
    void SetUp() override
    {
        // The temporary directory comes first so the preset data files land in it; the fixed clock
        // makes the dialog open on February 2024.
        TempDirTest::SetUp();
        DatenVorbelegen();
        usAktTlnNr = 0;
        ClockSetFixed(2024, 2, 20, 10, 0);
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        ZT48Resources();
    }
    void TearDown() override
    {
        // Tests that destroy the dialog themselves set hwndDlg to 0, so it is not destroyed twice;
        // the dialog goes before the message queue and anchor block.
        if (hwndDlg)
            WinDestroyWindow(hwndDlg);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        ClockUseSystem();
        TempDirTest::TearDown();
    }
    void Druecken(USHORT id)
    {
        // WinSendMsg is synchronous: the dialog has handled the button before the call returns, so
        // the checks can follow at once.
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    }
    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndDlg = 0;
};

TEST_F(DlgUeb, OpensOnTheCurrentMonthChangesMonthAndCloses)
{
    // One February call and one in the last minute of January, whose 1234,56 DM must appear with a
    // thousands dot as "1.234,56 DM".
    EvnAnruf(12, "29.02.24", "14:30", "  08912345xxx", "   10", "      1,20 DM");
    EvnAnruf(11, "31.01.24", "23:59", "   0891234567", "    3", "   1234,56 DM");
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgUebersicht, NULLHANDLE, DLG_UEBERSICHT, nullptr);
    ASSERT_NE(hwndDlg, 0u);
    // The month reads as year times 100 plus month: 202402 here, and 0 once the dialog is gone.
    EXPECT_EQ(UebersichtDlgMonat(), 202402);
    EXPECT_EQ(Text(hwndDlg, UEBD_MONAT), Cp850("Februar 2024"));
    std::string sTabelle = Text(hwndDlg, UEBD_TABELLE);
    EXPECT_NE(sTabelle.find(Cp850("Übersicht Februar 2024")), std::string::npos) << sTabelle;
    EXPECT_NE(sTabelle.find("1,20 DM"), std::string::npos) << sTabelle;
    EXPECT_NE(sTabelle.find(Cp850("1.234,56 DM")), std::string::npos) << sTabelle;
    // Every bar and cell can be read as text in its tooltip.
    std::string sTipps = Tipps(hwndDlg);
    // 29.02.2024 was a Thursday and 14:30 falls in hour 14, hence the cell "Do, 14 Uhr".
    for (const char *psz :
         {"Nebenstelle 12 Tln 12, Februar 2024: 1,20 DM", "Nebenstelle 11 Tln 11, Januar 2024: 1.234,56 DM",
          "Januar 2024 (1 Gespräche): 1.234,56 DM", "Do, 14 Uhr: 1 Gespräche", "08912345xxx: 1,20 DM"})
        EXPECT_NE(sTipps.find(Cp850(psz)), std::string::npos) << psz << "\n" << sTipps;

    Druecken(UEBD_ZURUECK);
    EXPECT_EQ(UebersichtDlgMonat(), 202401);
    EXPECT_EQ(Text(hwndDlg, UEBD_MONAT), Cp850("Januar 2024"));
    sTabelle = Text(hwndDlg, UEBD_TABELLE);
    EXPECT_NE(sTabelle.find(Cp850("Übersicht Januar 2024")), std::string::npos) << sTabelle;
    EXPECT_NE(sTabelle.find("   1 0891234567"), std::string::npos) << sTabelle;
    // From January two steps forward pass February and reach March, which has no calls.
    Druecken(UEBD_VOR);
    Druecken(UEBD_VOR);
    EXPECT_EQ(Text(hwndDlg, UEBD_MONAT), Cp850("März 2024"));
    EXPECT_NE(Text(hwndDlg, UEBD_TABELLE).find("(keine Gespr"), std::string::npos);

    // A larger frame gives the charts and the table the room.
    WinShowWindow(hwndDlg, TRUE);
    // The messages queued by showing the window are handled before positions are read, so the
    // sizes compared are those after layout.
    PlDispatchPending();
    SWP swpVorher, swpBild, swpTabelle;
    WinQueryWindowPos(hwndDlg, &swpVorher);
    WinQueryWindowPos(WinWindowFromID(hwndDlg, UEBD_BILD), &swpBild);
    WinQueryWindowPos(WinWindowFromID(hwndDlg, UEBD_TABELLE), &swpTabelle);
    // The frame grows by 300 wide and 150 high; the chart and the table must each gain the full
    // width and together the full height.
    WinSetWindowPos(hwndDlg, HWND_TOP, 0, 0, swpVorher.cx + 300, swpVorher.cy + 150, SWP_SIZE);
    PlDispatchPending();
    SWP swpBild2, swpTabelle2;
    WinQueryWindowPos(WinWindowFromID(hwndDlg, UEBD_BILD), &swpBild2);
    WinQueryWindowPos(WinWindowFromID(hwndDlg, UEBD_TABELLE), &swpTabelle2);
    EXPECT_EQ(swpBild2.cx, swpBild.cx + 300);
    EXPECT_EQ(swpTabelle2.cx, swpTabelle.cx + 300);
    EXPECT_EQ(swpBild2.cy + swpTabelle2.cy, swpBild.cy + swpTabelle.cy + 150);

    // Cancel only hides the dialog; the test destroys it and clears hwndDlg so TearDown skips it.
    Druecken(DID_CANCEL);
    EXPECT_FALSE(WinIsWindowVisible(hwndDlg));
    WinDestroyWindow(hwndDlg);
    hwndDlg = 0;
    EXPECT_EQ(UebersichtDlgMonat(), 0);
}

// Without a log the dialog says so and shows zeros.
TEST_F(DlgUeb, WithoutLogSaysSo)
{
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgUebersicht, NULLHANDLE, DLG_UEBERSICHT, nullptr);
    ASSERT_NE(hwndDlg, 0u);
    std::string s = Text(hwndDlg, UEBD_TABELLE);
    // rfind with position 0 checks that the table text begins with the message.
    EXPECT_EQ(s.rfind("Keine Log-Datei vorhanden\n", 0), 0u) << s;
}

class UebDruck : public DruckTest
{
};

TEST_F(UebDruck, PrintsOneA4Page)
{
    // A single call in March 1996; the page heading expects that month.
    EvnAnruf(12, "05.03.96", "14:30", "      0301234", "   10", "      1,20 DM");
    // The spooler is started before the dialog is loaded and the print command is sent.
    SpoolStart();
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgUebersicht, NULLHANDLE, DLG_UEBERSICHT, nullptr);
    ASSERT_NE(hwndDlg, 0u);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(UEBD_DRUCKEN), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    const std::vector<CupsJobInfo> aJobs = FertigeJobs();
    ASSERT_EQ(aJobs.size(), 1u);
    EXPECT_EQ(aJobs[0].iState, IPP_JSTATE_COMPLETED);
    // Exactly one message box, and its text names the printer and the number of the one finished
    // job.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sText, Cp850(("Die Übersicht ist an den Drucker pdfa4 übergeben (Auftrag " +
                                     std::to_string(aJobs[0].iId) + ").")
                                        .c_str()));
    EXPECT_EQ(PdfPages(Pdf()), 1);
    const std::vector<std::string> aSeiten = PdfTextSeiten(Pdf());
    ASSERT_EQ(aSeiten.size(), 1u);
    for (const char *psz : {"Übersicht März 1996: 1 Gespräche, 1,20 DM", "Kosten je Nebenstelle", "0301234"})
        EXPECT_TRUE(Enthaelt(aSeiten[0], psz)) << psz << "\n" << aSeiten[0];
    // Once printing has returned, no job may still be reported as started.
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
}

} // namespace
