// Dialog 302 "Drucker - Auswahl" on Qt's offscreen platform, over the print
// library as the program binds it and a private CUPS scheduler: the queue
// list, the dialog's results, job properties kept after Cancel, and the
// main window's command 112 that ends setup mode afterwards.
#include <gtest/gtest.h>
#include <cups/cups.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cupsfixture.h"
#include "guiwarten.h"
#include "plcodepage.h"
#include "plthread.h"
#include "tempdir.h"
#include "zt48.h"
#include "zt48com.h"
#include "zt48prt.h"

namespace
{
const ULONG ID_LISTE = 310;
const ULONG ID_EINSTELLUNGEN = 311;

// What the person at the screen does with dialog 302, and with the
// job-properties dialog ("" cancels it, else the media item to choose).
std::function<void(HWND)> fnSkript;
std::string sJobPropMedia;
int cJobProp = 0;
int cAlarme = 0;
HWND hwndOwner302 = 0;

// Text of a list item as UTF-8.
std::string ItemText(HWND hwndList, SHORT i)
{
    char sz[256] = "";
    WinSendMsg(hwndList, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
    return Cp850ToUtf8(sz);
}

std::vector<std::string> Items(HWND hwndList)
{
    std::vector<std::string> a;
    const SHORT n = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(hwndList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (SHORT i = 0; i < n; ++i)
        a.push_back(ItemText(hwndList, i));
    return a;
}

SHORT Selection(HWND hwndList)
{
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendMsg(hwndList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
}

// Selects item i of the dialog's list; LIT_NONE takes the selection away.
void Waehle(HWND hwndDlg, SHORT i)
{
    const HWND hwndList = WinWindowFromID(hwndDlg, ID_LISTE);
    if (i == LIT_NONE)
        WinSendMsg(hwndList, LM_SELECTITEM, MPFROMSHORT(Selection(hwndList)), MPFROMLONG(FALSE));
    else
        WinSendMsg(hwndList, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE));
}

// A push button pressed: its command reaches the dialog.
void Druecke(HWND hwndDlg, ULONG idButton)
{
    WinSendDlgItemMsg(hwndDlg, idButton, BM_CLICK, MPVOID, MPVOID);
    PlDispatchPending();
}

void Antworten(HWND hwndDlg, ULONG idDlg)
{
    if (idDlg == DLG_JOBPROP) {
        ++cJobProp;
        const HWND hwndMedia = WinWindowFromID(hwndDlg, DID_JP_MEDIA);
        const std::vector<std::string> a = Items(hwndMedia);
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] == sJobPropMedia)
                WinSendMsg(hwndMedia, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE));
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(sJobPropMedia.empty() ? DID_CANCEL : DID_OK),
                   MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return;
    }
    ASSERT_EQ(idDlg, DLG_DRUCKER);
    hwndOwner302 = WinQueryWindow(hwndDlg, QW_OWNER);
    if (fnSkript)
        fnSkript(hwndDlg);
}

void Alarm(ULONG)
{
    ++cAlarme;
}

// Message boxes the dialog showed: owner, text (UTF-8) and title.
struct Meldung {
    HWND hwndOwner;
    std::string sText, sTitel;
};
std::vector<Meldung> aMeldungen;
ULONG Box(HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG)
{
    aMeldungen.push_back({hwndOwner, Cp850ToUtf8(pszText), Cp850ToUtf8(pszTitle)});
    return MBID_OK;
}

class Drucker : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fnSkript = nullptr;
        sJobPropMedia.clear();
        cJobProp = cAlarme = 0;
        hwndOwner302 = 0;
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        ZT48Resources();
        PlResponder r{};
        r.pfnDialog = Antworten;
        r.pfnAlarm = Alarm;
        r.pfnMessageBox = Box;
        PlSetResponder(&r);
        aMeldungen.clear();
        ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "pdfa4")) << cups.Error();
    }
    void TearDown() override
    {
        if (iComThreadID > 0) {
            blStopCom = TRUE;
            JoinThread(iComThreadID);
            iComThreadID = 0;
        }
        if (hwnd)
            WinDestroyWindow(hwnd);
        SpoolEndSetup();
        SpoolTerminate();
        PlPrfUseCups();
        PlSetResponder(nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        cups.Stop();
        TempDirTest::TearDown();
    }
    // The print library as main() starts it.
    void Init()
    {
        fIniQ = 0;
        blSpoolInit = SpoolInitialize(hab, nullptr, &fIniQ) ? TRUE : FALSE;
        ASSERT_TRUE(blSpoolInit);
    }
    // The dialog as the main window runs it, and the end of setup mode after it.
    ULONG Auswahl(std::function<void(HWND)> fn)
    {
        fnSkript = std::move(fn);
        const ULONG ulResult =
            WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, dpQueryQInfo, NULLHANDLE, DLG_DRUCKER, nullptr);
        ulEndSetup = SpoolEndSetup();
        return ulResult;
    }
    // True when a print job can be opened (the library is idle); it is discarded.
    static bool DruckenMoeglich()
    {
        HPS hps = 0;
        if (SpoolBeginSpool("c", "d", "COP=1", 0, &hps, FALSE) == 0)
            return false;
        EXPECT_EQ(SpoolAbortSpool(), 1u);
        return true;
    }
    PrivateCups cups;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
    ULONG ulEndSetup = 0; // SpoolEndSetup's answer after the last Auswahl
};
} // namespace

// Opening shows one item per queue, a queue without description under its
// name, the default selected; printing waits until setup mode has ended.
TEST_F(Drucker, OpeningListsTheQueuesWithTheDefaultSelected)
{
    PlPrfSetSpoolerQueue("pdfletter;"); // the fixture restores it
    Init();
    const HWND hwndDlg =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, dpQueryQInfo, NULLHANDLE, DLG_DRUCKER, nullptr);
    ASSERT_NE(hwndDlg, 0u);
    char szTitel[64] = "";
    WinQueryWindowText(hwndDlg, sizeof szTitel, szTitel);
    EXPECT_STREQ(szTitel, "Drucker - Auswahl");
    const HWND hwndList = WinWindowFromID(hwndDlg, ID_LISTE);
    EXPECT_EQ(Items(hwndList), (std::vector<std::string>{"PDF A4", "PDF Letter", "pdfplain"}));
    EXPECT_EQ(Selection(hwndList), 1);
    for (ULONG id : {DID_OK, DID_CANCEL, ID_EINSTELLUNGEN})
        EXPECT_NE(WinWindowFromID(hwndDlg, id), 0u) << id;
    EXPECT_FALSE(DruckenMoeglich());

    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_EQ(WinProcessDlg(hwndDlg), 0u);
    WinDestroyWindow(hwndDlg);
    EXPECT_FALSE(DruckenMoeglich());
    EXPECT_EQ(SpoolEndSetup(), 1u);
    EXPECT_TRUE(DruckenMoeglich());
    EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");
}

// The dialog's result and the default it leaves, for each way out.
TEST_F(Drucker, ResultsAndTheDefault)
{
    Init();
    struct Case {
        const char *pszName;
        std::function<void(HWND)> fn;
        ULONG ulResult;
        const char *pszDefault;
        int cAlarme;
        int cJobProp;
    } aCases[] = {
        {"OK", [](HWND h) { Waehle(h, 1), Druecke(h, DID_OK); }, 1, "pdfletter", 0, 0},
        {"double click",
         [](HWND h) {
             Waehle(h, 2);
             WinSendMsg(h, WM_CONTROL, MPFROM2SHORT(ID_LISTE, LN_ENTER),
                        MPFROMLONG(WinWindowFromID(h, ID_LISTE)));
             PlDispatchPending();
         },
         1, "pdfplain", 0, 0},
        {"Cancel alone", [](HWND h) { Waehle(h, 1), Druecke(h, DID_CANCEL); }, 0, "pdfplain", 0, 0},
        {"Cancel after Einstellungen",
         [](HWND h) { Waehle(h, 0), Druecke(h, ID_EINSTELLUNGEN), Druecke(h, DID_CANCEL); }, 1, "pdfplain", 0,
         1},
        {"Einstellungen without selection",
         [](HWND h) {
             Waehle(h, LIT_NONE);
             Druecke(h, ID_EINSTELLUNGEN);
             // The dialog stays open after the beep.
             EXPECT_TRUE(WinIsWindowVisible(h));
             Druecke(h, DID_CANCEL);
         },
         1, "pdfplain", 1, 0},
        {"OK without selection", [](HWND h) { Waehle(h, LIT_NONE), Druecke(h, DID_OK); }, 1, "pdfplain", 0,
         0},
        {"close box", [](HWND h) { WinSendMsg(h, WM_CLOSE, MPVOID, MPVOID), PlDispatchPending(); }, 0,
         "pdfplain", 0, 0},
    };
    for (const Case &c : aCases) {
        SCOPED_TRACE(c.pszName);
        cAlarme = cJobProp = 0;
        EXPECT_EQ(Auswahl(c.fn), c.ulResult);
        EXPECT_STREQ(prqInfoDef.pszName, c.pszDefault);
        EXPECT_EQ(cAlarme, c.cAlarme);
        EXPECT_EQ(cJobProp, c.cJobProp);
        EXPECT_EQ(ulEndSetup, 1u);
        EXPECT_TRUE(DruckenMoeglich());
    }
}

// Job properties edited on another queue survive Cancel and take effect
// when that queue is chosen with OK in a later opening.
TEST_F(Drucker, EditedQueueTakesEffectWhenChosenLater)
{
    Init();
    sJobPropMedia = "A5";
    EXPECT_EQ(Auswahl([](HWND h) { Waehle(h, 1), Druecke(h, ID_EINSTELLUNGEN), Druecke(h, DID_CANCEL); }),
              1u);
    EXPECT_EQ(cJobProp, 1);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfa4");
    EXPECT_STREQ(hcInfoDef.szFormname, "iso_a4_210x297mm");

    EXPECT_EQ(Auswahl([](HWND h) {
                  EXPECT_EQ(Selection(WinWindowFromID(h, ID_LISTE)), 0);
                  Waehle(h, 1), Druecke(h, DID_OK);
              }),
              1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");
    EXPECT_STREQ(hcInfoDef.szFormname, "iso_a5_148x210mm");
    EXPECT_EQ(alCaps[CAPS_WIDTH], hcInfoDef.xPels);

    // Edited on the default itself, the form follows before the dialog closes.
    sJobPropMedia = "Legal";
    EXPECT_EQ(Auswahl([](HWND h) {
                  Druecke(h, ID_EINSTELLUNGEN);
                  EXPECT_STREQ(hcInfoDef.szFormname, "na_legal_8.5x14in");
                  Druecke(h, DID_CANCEL);
              }),
              1u);
    EXPECT_STREQ(hcInfoDef.szFormname, "na_legal_8.5x14in");
}

// The library did not start with the program (the service was down then):
// the opening asks the service again and starts it, so the list shows the
// queues and "Einstellungen" reaches the selected one.
TEST_F(Drucker, WithoutPrintLibraryTheOpeningStartsIt)
{
    blSpoolInit = FALSE;
    EXPECT_EQ(Auswahl([](HWND h) {
                  EXPECT_EQ(Items(WinWindowFromID(h, ID_LISTE)),
                            (std::vector<std::string>{"PDF A4", "PDF Letter", "pdfplain"}));
                  EXPECT_EQ(Selection(WinWindowFromID(h, ID_LISTE)), 0);
                  Druecke(h, DID_OK);
              }),
              1u);
    EXPECT_TRUE(blSpoolInit);
    EXPECT_EQ(ulEndSetup, 1u);
    EXPECT_TRUE(aMeldungen.empty());
    EXPECT_STREQ(prqInfoDef.pszName, "pdfa4");
}

// Each opening asks the service afresh: a queue gone since the start is no
// longer offered, the printer chosen before stays chosen; a service without
// any printer says "Keine Drucker eingerichtet"; a service stopped since
// the start leaves the list empty instead of showing what it once had.
TEST_F(Drucker, EachOpeningAsksTheServiceAfresh)
{
    Init();
    // "PDF Letter" chosen, then its queue disappears; "pdfplain" is chosen.
    EXPECT_EQ(Auswahl([](HWND h) { Waehle(h, 2), Druecke(h, DID_OK); }), 1u);
    ASSERT_STREQ(prqInfoDef.pszName, "pdfplain");
    ASSERT_TRUE(cups.RemoveQueue("pdfletter"));
    EXPECT_EQ(
        Auswahl([](HWND h) {
            EXPECT_EQ(Items(WinWindowFromID(h, ID_LISTE)), (std::vector<std::string>{"PDF A4", "pdfplain"}));
            EXPECT_EQ(Selection(WinWindowFromID(h, ID_LISTE)), 1);
            Druecke(h, DID_CANCEL);
        }),
        0u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfplain");
    EXPECT_TRUE(aMeldungen.empty());

    ASSERT_TRUE(cups.RemoveQueue("pdfa4"));
    ASSERT_TRUE(cups.RemoveQueue("pdfplain"));
    EXPECT_EQ(Auswahl([](HWND h) {
                  PlDispatchPending();
                  EXPECT_TRUE(Items(WinWindowFromID(h, ID_LISTE)).empty());
                  Druecke(h, DID_OK);
              }),
              1u);
    ASSERT_EQ(aMeldungen.size(), 1u);
    EXPECT_EQ(aMeldungen[0].sText, "Keine Drucker eingerichtet");
    EXPECT_FALSE(blSpoolInit);
    aMeldungen.clear();

    const std::string sKeiner = sDir + "/kein-cups.sock";
    cups.Stop();
    ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "pdfa4")) << cups.Error();
    Init();
    cupsSetServer(sKeiner.c_str());
    EXPECT_EQ(Auswahl([](HWND h) {
                  PlDispatchPending();
                  EXPECT_TRUE(Items(WinWindowFromID(h, ID_LISTE)).empty());
                  Druecke(h, DID_OK);
              }),
              1u);
    cupsSetServer(cups.Socket().c_str());
    ASSERT_EQ(aMeldungen.size(), 1u);
    EXPECT_EQ(
        aMeldungen[0].sText.rfind("Keine Drucker: kein Druckdienst erreichbar unter " + sKeiner + ".\n", 0),
        0u)
        << aMeldungen[0].sText;
}

// No print service reachable: instead of an empty list without a word, the
// dialog says so, naming the scheduler's address and the error, and so does
// "Einstellungen" instead of a beep.
TEST_F(Drucker, WithoutPrintServiceTheDialogSaysWhy)
{
    const std::string sKeiner = sDir + "/kein-cups.sock";
    cupsSetServer(sKeiner.c_str());
    fIniQ = 0;
    blSpoolInit = SpoolInitialize(hab, nullptr, &fIniQ) ? TRUE : FALSE;
    EXPECT_FALSE(blSpoolInit);
    static HWND hwndDlg302;
    EXPECT_EQ(Auswahl([](HWND h) {
                  hwndDlg302 = h;
                  PlDispatchPending();
                  EXPECT_TRUE(Items(WinWindowFromID(h, ID_LISTE)).empty());
                  EXPECT_EQ(aMeldungen.size(), 1u);
                  Druecke(h, ID_EINSTELLUNGEN);
                  Druecke(h, DID_OK);
              }),
              1u);
    cupsSetServer(cups.Socket().c_str());
    ASSERT_EQ(aMeldungen.size(), 2u);
    for (const Meldung &m : aMeldungen) {
        EXPECT_EQ(m.sText.rfind("Keine Drucker: kein Druckdienst erreichbar unter " + sKeiner + ".\n", 0), 0u)
            << m.sText;
        EXPECT_NE(m.sText.find("systemctl start cups"), std::string::npos) << "the next step is named";
        EXPECT_EQ(m.sTitel, "Fehler");
        EXPECT_EQ(m.hwndOwner, hwndDlg302);
    }
    EXPECT_EQ(cAlarme, 0);
    EXPECT_EQ(cJobProp, 0);

    // With the service back, an empty list says nothing.
    aMeldungen.clear();
    EXPECT_EQ(Auswahl([](HWND h) { PlDispatchPending(), Druecke(h, DID_OK); }), 1u);
    EXPECT_TRUE(aMeldungen.empty());
}

// Paper sizes by the names people know them by ("A4", "Letter"); sizes
// without a name are not offered.
TEST_F(Drucker, PaperSizesByTheirNames)
{
    Init();
    static std::vector<std::string> aMedien;
    PlResponder r{};
    r.pfnAlarm = Alarm;
    r.pfnMessageBox = Box;
    r.pfnDialog = [](HWND hwndDlg, ULONG idDlg) {
        if (idDlg == DLG_JOBPROP) {
            aMedien = Items(WinWindowFromID(hwndDlg, DID_JP_MEDIA));
            WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
            return;
        }
        Antworten(hwndDlg, idDlg);
    };
    PlSetResponder(&r);
    EXPECT_EQ(Auswahl([](HWND h) { Druecke(h, ID_EINSTELLUNGEN), Druecke(h, DID_CANCEL); }), 1u);
    ASSERT_FALSE(aMedien.empty());
    for (const char *psz : {"A4", "A5", "Letter", "Legal"})
        EXPECT_NE(std::find(aMedien.begin(), aMedien.end(), psz), aMedien.end()) << psz;
    for (const std::string &s : aMedien) {
        EXPECT_EQ(s.find(" x "), std::string::npos) << s;
        EXPECT_FALSE(s.empty());
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(s[0]))) << s;
    }
}

// "~Einstellungen" / "~Drucker" in the main window: the dialog is owned by
// the client, and setup mode ends afterwards whatever the result.
TEST_F(Drucker, MainWindowCommandEndsSetupMode)
{
    Init();
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ASSERT_TRUE(WinRegisterClass(hab, "ZT48", ClientWndProc, CS_SIZEREDRAW, 0));
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_ICON | FCF_SHELLPOSITION;
    HWND hwndClient = 0;
    hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "ZT48", "ZT48", WS_VISIBLE, NULLHANDLE,
                              ID_RESOURCE, &hwndClient);
    ASSERT_NE(hwnd, 0u);

    const std::function<void(HWND)> aSkripte[] = {
        [](HWND h) { Waehle(h, 1), Druecke(h, DID_OK); },
        [](HWND h) { Waehle(h, 2), Druecke(h, DID_CANCEL); },
        [](HWND h) { Druecke(h, ID_EINSTELLUNGEN), Druecke(h, DID_CANCEL); },
    };
    for (const auto &fn : aSkripte) {
        fnSkript = fn;
        hwndOwner302 = 0;
        WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_DRUCKER), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        EXPECT_EQ(hwndOwner302, hwndClient);
        EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");
        EXPECT_TRUE(DruckenMoeglich());
        EXPECT_EQ(SpoolEndSetup(), 0u);
    }
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}
