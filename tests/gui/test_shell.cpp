// The application shell on Qt's offscreen platform, in a private working
// directory with a pseudo-terminal as COM1: start-up values and the menu
// state of the model, the missing port, the shut-down with and without a
// reader, signals, cwCenter's placement, FileDlg and the program information
// dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "guiwarten.h"
#include "plcodepage.h"
#include "plthread.h"
#include "shellstart.h"
#include "tempdir.h"
#include "zt48.h"
#include "zt48com.h"
#include "zt48file.h"
#include "spaltenzeile.h"

namespace
{

struct Box {
    HWND hwndOwner;
    std::string sText, sTitle;
    ULONG flStyle;
};
std::vector<Box> boxes;
std::vector<ULONG> commands; // WM_COMMAND numbers the client received
PFNWP pfnClientBefore = nullptr;

ULONG AnswerBox(HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle)
{
    boxes.push_back({hwndOwner, pszText, pszTitle, flStyle});
    return MBID_OK;
}

// Watches the commands that reach the client, then hands them on.
MRESULT EXPENTRY WatchClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND)
        commands.push_back(SHORT1FROMMP(mp1));
    return pfnClientBefore(hwnd, msg, mp1, mp2);
}

std::string Cp850(const char *pszUtf8)
{
    return Utf8ToCp850(std::string(pszUtf8));
}

class Shell : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        boxes.clear();
        commands.clear();
        ASSERT_NO_FATAL_FAILURE(ShellStarten(&hab, &hmq, AnswerBox));
    }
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
        PlSetResponder(nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        TempDirTest::TearDown();
    }

    // The main window as main() creates it.
    void Create()
    {
        ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                   FCF_ICON | FCF_SHELLPOSITION | FCF_TASKLIST;
        EXPECT_EQ(fl, 0x4C3Fu);
        std::string sTitle = Cp850("Gebührenerfassung für ZT48 und Norvi 415");
        hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "ZT48", sTitle.c_str(), WS_VISIBLE,
                                  NULLHANDLE, ID_RESOURCE, &hwndClient);
        ASSERT_NE(hwnd, 0u);
        ASSERT_NE(hwndClient, 0u);
    }

    // Runs the message loop until it ends; false when it did not end in time.
    bool RunLoop(double dSekunden = 10)
    {
        auto t0 = std::chrono::steady_clock::now();
        QMSG qmsg;
        while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
            WinDispatchMsg(hab, &qmsg);
            if (std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(dSekunden))
                return false;
        }
        return true;
    }

    bool MenuDisabled(USHORT id)
    {
        MRESULT mr =
            WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED));
        return (SHORT1FROMMR(mr) & MIA_DISABLED) != 0;
    }

    void SaveSettings(int32_t blZT48, const char *pszPort)
    {
        DatenVorbelegen();
        tSetupDaten.blZT48 = blZT48;
        std::strcpy(tSetupDaten.ComPort, pszPort);
        ASSERT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
        std::memset(&tSetupDaten, 0, sizeof tSetupDaten);
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
    HWND hwndClient = 0;
};

TEST_F(Shell, StartsWithDefaultsWithoutDataFilesAndReadsCom1)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    Create();

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(hwndFrame, hwnd);
    EXPECT_EQ(hwndMenu, WinWindowFromID(hwnd, FID_MENU));
    EXPECT_STREQ(tSetupDaten.ComPort, "COM1");
    EXPECT_EQ(tSetupDaten.ComPortNr, 1);
    EXPECT_EQ(int32_t(tSetupDaten.blZT48), 1);
    EXPECT_STREQ(tSetupDaten.szCfgFileName, "");
    EXPECT_STREQ(tSetupDaten.szPbkFileName, "");
    for (int i = 0; i < TLN_ANZ; ++i) {
        EXPECT_EQ(std::string(tSetupDaten.BezTln[i]), "Tln " + std::to_string(11 + i));
        EXPECT_STREQ(tVgbDaten[i].Ziel, "Keine Daten");
        EXPECT_STREQ(tVgbDaten[i].Betrag, "0,00 DM");
    }
    EXPECT_STREQ(tGebDaten[TLN_GESAMT].Betrag, "Keine Daten");
    EXPECT_FALSE(MenuDisabled(IDM_GEBUEHREN));
    EXPECT_FALSE(MenuDisabled(IDM_TEILNEHMER));
    EXPECT_GT(iComThreadID, 0);

    // A call of extension 12 reaches the data file through the reader.
    pty.Write(Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}, {45, "089123456    "}}) +
              "\r\n" + Zeile({{11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}) + "\r\n");
    ASSERT_TRUE(WaitFor([] { return ReadFileBytes("ZT48Vgb.Dat").size() == sizeof tVgbDaten; }, 10, true));
    std::string sVgb = ReadFileBytes("ZT48Vgb.Dat");
    tVbgDatentyp t;
    std::memcpy(&t, sVgb.data() + sizeof(tVbgDatentyp), sizeof t);
    EXPECT_STREQ(t.Datum, "05.03.96");
    EXPECT_STREQ(t.Betrag, "      0,36 DM");

    // "~Beenden": the reader closes the port and ends, the loop ends.
    EXPECT_FALSE(pty.SlaveClosed());
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    ASSERT_TRUE(RunLoop());
    EXPECT_FALSE(blComLogAktiv);
    EXPECT_TRUE(blStopCom);
    EXPECT_EQ(iComThreadID, 0);
    EXPECT_TRUE(pty.SlaveClosed());
}

TEST_F(Shell, ModelFlagSetsGebuehrenMenuAtStartAndAfterSetup)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    SaveSettings(0, "COM1");
    Create();
    EXPECT_EQ(int32_t(tSetupDaten.blZT48), 0);
    EXPECT_TRUE(MenuDisabled(IDM_GEBUEHREN));
    EXPECT_TRUE(MenuDisabled(IDM_TEILNEHMER));
    EXPECT_FALSE(MenuDisabled(IDM_STATUS));

    // After the setup command only the flag 1 enables the menu. The dialog
    // reloads the settings file and is left with "Abbruch".
    const struct {
        int32_t blZT48;
        bool fDisabled;
    } cases[] = {{1, false}, {2, true}, {1, false}, {0, true}, {-1, true}};
    PlResponder r{};
    r.pfnMessageBox = AnswerBox;
    r.pfnDialog = [](HWND hwndDlg, ULONG) {
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    PlSetResponder(&r);
    for (const auto &c : cases) {
        tSetuptyp t = tSetupDaten;
        t.blZT48 = c.blZT48;
        WriteFileBytes("ZT48Cfg.Dat", std::string(reinterpret_cast<const char *>(&t), sizeof t));
        WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_SETUP), MPFROM2SHORT(CMDSRC_MENU, FALSE));
        EXPECT_EQ(MenuDisabled(IDM_GEBUEHREN), c.fDisabled) << "blZT48 " << c.blZT48;
        EXPECT_EQ(MenuDisabled(IDM_TEILNEHMER), c.fDisabled) << "blZT48 " << c.blZT48;
    }
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    EXPECT_TRUE(RunLoop());
}

TEST_F(Shell, MissingPortShowsMessagePostsSetupAndEndsAtOnce)
{
    // Not a terminal: the port fails at the bit rate.
    WriteFileBytes("COM1", "no terminal");
    const std::string sCom1 = std::string(sDir) + "/COM1";
    // Told only once the main window is shown: the box and the setup then
    // appear over it, never where a window not yet placed seemed to be.
    PlResponder r{};
    static bool fSichtbar;
    static std::vector<SWP> setupPlatz;
    fSichtbar = false;
    setupPlatz.clear();
    r.pfnMessageBox = [](HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle) {
        fSichtbar = WinIsWindowVisible(hwndFrame) != FALSE;
        return AnswerBox(hwndOwner, pszText, pszTitle, flStyle);
    };
    r.pfnDialog = [](HWND hwndDlg, ULONG) {
        SWP swp;
        WinQueryWindowPos(hwndDlg, &swp);
        setupPlatz.push_back(swp);
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
    };
    PlSetResponder(&r);
    Create();
    EXPECT_TRUE(boxes.empty());
    // The reader runs all the same: it tries the port again and again.
    EXPECT_GT(iComThreadID, 0);

    pfnClientBefore = WinSubclassWindow(hwndClient, WatchClient);
    ASSERT_TRUE(WaitFor([] { return !commands.empty(); }, 10, true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(fSichtbar);
    EXPECT_EQ(boxes[0].sText,
              Cp850(("ComPort nicht verfügbar!\nIm Setup die richtige Schnittstelle einstellen\n"
                     "COM1 (" +
                     sCom1 + "): keine serielle Schnittstelle")
                        .c_str()));
    EXPECT_EQ(boxes[0].sTitle, Cp850("Gebührenerfassung"));
    EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
    EXPECT_EQ(boxes[0].hwndOwner, hwndClient);

    // The setup command is posted after the box; its dialog stands over the
    // main window, and "Abbruch" tries no port: the stored one stays in
    // force, without a word.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], IDM_SETUP);
    ASSERT_EQ(setupPlatz.size(), 1u);
    SWP swpFrame;
    WinQueryWindowPos(hwnd, &swpFrame);
    LONG xMitte = setupPlatz[0].x + setupPlatz[0].cx / 2, yMitte = setupPlatz[0].y + setupPlatz[0].cy / 2;
    EXPECT_GE(xMitte, swpFrame.x);
    EXPECT_LE(xMitte, swpFrame.x + swpFrame.cx);
    EXPECT_GE(yMitte, swpFrame.y);
    EXPECT_LE(yMitte, swpFrame.y + swpFrame.cy);
    EXPECT_EQ(boxes.size(), 1u);

    auto t0 = std::chrono::steady_clock::now();
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    ASSERT_TRUE(RunLoop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(iComThreadID, 0);
    EXPECT_FALSE(blComLogAktiv);
}

// WM_CLOSE (window manager) and SIGTERM take the same way out as "~Beenden".
TEST_F(Shell, CloseAndSignalsStopTheRunningReader)
{
    const struct {
        const char *pszName;
        bool fSignal;
    } cases[] = {{"WM_CLOSE", false}, {"SIGTERM", true}, {"the frame's close button", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        Pty pty;
        unlink("COM1");
        ASSERT_TRUE(pty.Open("COM1"));
        Create();
        ASSERT_GT(iComThreadID, 0);
        ASSERT_TRUE(WaitFor([] { return blComLogAktiv.load() != 0; }, 5, true));
        if (c.fSignal) {
            ASSERT_TRUE(PlPostMsgOnSignal(SIGTERM, hwndClient, WM_CLOSE, MPVOID, MPVOID));
            raise(SIGTERM);
        } else if (std::string(c.pszName) == "the frame's close button") {
            QWidget *frame = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle().startsWith(QString::fromUtf8("Gebührenerfassung")))
                    frame = w;
            ASSERT_NE(frame, nullptr);
            EXPECT_FALSE(frame->close()); // the program decides, not Qt
        } else {
            WinPostMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
        }
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(RunLoop());
        // One poll of the reader and a little more; the bound only tells a
        // prompt end from one that waits on something.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_FALSE(blComLogAktiv);
        EXPECT_EQ(iComThreadID, 0);
        EXPECT_TRUE(pty.SlaveClosed());
        WinDestroyWindow(hwnd);
        hwnd = 0;
    }
}

// A logout while a dialog is open: the dialog ends, the reader stops, and
// the program leaves its loop.
TEST_F(Shell, SignalWhileADialogIsOpenEndsEverything)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    Create();
    ASSERT_TRUE(PlPostMsgOnSignal(SIGTERM, hwndClient, WM_CLOSE, MPVOID, MPVOID));
    PlResponder r{};
    r.pfnDialog = [](HWND, ULONG) { raise(SIGTERM); };
    PlSetResponder(&r);
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PROGINFO), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    ASSERT_TRUE(RunLoop());
    EXPECT_TRUE(blStopCom);
    EXPECT_FALSE(blComLogAktiv);
    EXPECT_EQ(iComThreadID, 0);
    EXPECT_TRUE(pty.SlaveClosed());
}

// Top-level windows of a given place and size, for cwCenter.
HWND Fenster(LONG x, LONG y, LONG cx, LONG cy)
{
    return WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", SS_TEXT, x, y, cx, cy, HWND_DESKTOP, HWND_TOP, 0,
                           nullptr, nullptr);
}

TEST_F(Shell, CwCenterCentresAndKeepsOnScreen)
{
    LONG W = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG H = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    ASSERT_GT(W, 400);
    ASSERT_GT(H, 300);
    const struct {
        const char *pszName;
        LONG ox, oy, ocx, ocy; // owner
        LONG cx, cy;           // dialog
        LONG x, y;             // expected corner
    } cases[] = {
        {"centred", 100, 100, 400, 300, 200, 100, 200, 200},
        {"odd sizes drop the remainder", 10, 10, 101, 101, 51, 51, 35, 35},
        {"off the lower-left edges", 0, 0, 100, 100, 300, 300, 0, 0},
        {"off the upper-right edges", W - 100, H - 100, 100, 100, 300, 200, W - 300, H - 200},
        {"larger than the screen", 0, 0, W, H, W + 100, H + 50, -100, -50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        HWND hwndOwner = Fenster(c.ox, c.oy, c.ocx, c.ocy);
        HWND hwndDlg = Fenster(0, 0, c.cx, c.cy);
        ASSERT_NE(cwCenter(hwndDlg, hwndOwner), 0);
        SWP swp;
        ASSERT_TRUE(WinQueryWindowPos(hwndDlg, &swp));
        EXPECT_EQ(swp.x, c.x);
        EXPECT_EQ(swp.y, c.y);
        EXPECT_EQ(swp.cx, c.cx);
        EXPECT_EQ(swp.cy, c.cy);
        WinDestroyWindow(hwndDlg);
        WinDestroyWindow(hwndOwner);
    }
}

// With the client as owner, the dialog stands over the client wherever the
// main window stands, and still whole on the screen near each edge.
TEST_F(Shell, CwCenterOnTheClientFollowsTheFrame)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    Create();
    LONG W = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG H = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP swpFrame;
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swpFrame));
    QWidget *pwClient = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->property("plHwnd").toULongLong() == hwndClient)
            pwClient = w;
    ASSERT_NE(pwClient, nullptr);
    const LONG cxDlg = 300, cyDlg = 200;
    const struct {
        const char *pszName;
        LONG x, y; // the frame's lower-left corner
    } cases[] = {
        {"lower-left corner", 0, 0},
        {"middle", (W - swpFrame.cx) / 2, (H - swpFrame.cy) / 2},
        {"right edge", W - swpFrame.cx, 40},
        {"upper edge", 30, H - swpFrame.cy},
        {"half off to the left", -swpFrame.cx / 2, 100},
        {"half off to the right, above", W - swpFrame.cx / 3, H - swpFrame.cy / 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        WinSetWindowPos(hwnd, HWND_TOP, c.x, c.y, 0, 0, SWP_MOVE);
        PlDispatchPending();
        // The client's rectangle on the screen as Qt has it, y from the bottom.
        QPoint ptTop = pwClient->mapToGlobal(QPoint(0, 0));
        LONG xClient = ptTop.x(), yClient = H - (ptTop.y() + pwClient->height());
        LONG ix = xClient + pwClient->width() / 2 - cxDlg / 2;
        LONG iy = yClient + pwClient->height() / 2 - cyDlg / 2;
        ix = std::min<LONG>(std::max<LONG>(ix, 0), W - cxDlg);
        iy = std::min<LONG>(std::max<LONG>(iy, 0), H - cyDlg);

        HWND hwndDlg = Fenster(0, 0, cxDlg, cyDlg);
        EXPECT_NE(cwCenter(hwndDlg, hwndClient), 0);
        SWP swp;
        ASSERT_TRUE(WinQueryWindowPos(hwndDlg, &swp));
        EXPECT_EQ(swp.x, ix);
        EXPECT_EQ(swp.y, iy);
        EXPECT_EQ(swp.cx, cxDlg);
        EXPECT_EQ(swp.cy, cyDlg);
        // The position the client reports stays relative to the frame.
        SWP swpClient;
        ASSERT_TRUE(WinQueryWindowPos(hwndClient, &swpClient));
        EXPECT_EQ(swpClient.x, 0);
        EXPECT_EQ(swpClient.y, 0);
        WinDestroyWindow(hwndDlg);
    }
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    EXPECT_TRUE(RunLoop());
}

// The main window's place and size between runs: kept in the user's
// settings, not in the working directory; a place off every screen gives way
// to the window system's choice.
TEST_F(Shell, MainWindowKeepsItsPlaceAndSize)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    const LONG W = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG H = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    auto Inhalt = [] {
        std::vector<std::string> v;
        for (const auto &e : std::filesystem::directory_iterator("."))
            v.push_back(e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    // A main window as main() brings it up: restored before it is shown.
    auto Starten = [&]() -> bool {
        ULONG fl = 0x4C3F;
        std::string sTitle = Cp850("Gebührenerfassung für ZT48 und Norvi 415");
        hwnd = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "ZT48", sTitle.c_str(), WS_VISIBLE, NULLHANDLE,
                                  ID_RESOURCE, &hwndClient);
        EXPECT_NE(hwnd, 0u);
        BOOL f = WinRestoreWindowPos("ZT48", "Hauptfenster", hwnd);
        WinShowWindow(hwnd, TRUE);
        PlDispatchPending();
        return f != FALSE;
    };
    auto Beenden = [&] {
        WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
        EXPECT_TRUE(RunLoop());
        WinDestroyWindow(hwnd);
        hwnd = 0;
        pty.Close();
        unlink("COM1");
        ASSERT_TRUE(pty.Open("COM1"));
    };

    EXPECT_FALSE(Starten()) << "nothing stored yet";
    SWP swpErst;
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swpErst));
    std::vector<std::string> vorher = Inhalt();
    WinSetWindowPos(hwnd, HWND_TOP, 60, 50, swpErst.cx + 40, swpErst.cy + 30, SWP_MOVE | SWP_SIZE);
    PlDispatchPending();
    SWP swpGesetzt;
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swpGesetzt));
    ASSERT_TRUE(WinStoreWindowPos("ZT48", "Hauptfenster", hwnd));
    EXPECT_EQ(Inhalt(), vorher);
    EXPECT_TRUE(FileExists(sDir + ".config/zt48/zt48.conf"));
    Beenden();

    EXPECT_TRUE(Starten());
    SWP swp;
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swp));
    EXPECT_EQ(swp.x, swpGesetzt.x);
    EXPECT_EQ(swp.y, swpGesetzt.y);
    EXPECT_EQ(swp.cx, swpGesetzt.cx);
    EXPECT_EQ(swp.cy, swpGesetzt.cy);

    // Left far off the screen (a monitor that is gone): the size stays, the
    // place is the window system's again, on the screen.
    WinSetWindowPos(hwnd, HWND_TOP, W + 500, -H, 0, 0, SWP_MOVE);
    PlDispatchPending();
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swp));
    ASSERT_EQ(swp.x, W + 500);
    ASSERT_TRUE(WinStoreWindowPos("ZT48", "Hauptfenster", hwnd));
    Beenden();
    EXPECT_TRUE(Starten());
    ASSERT_TRUE(WinQueryWindowPos(hwnd, &swp));
    EXPECT_EQ(swp.cx, swpGesetzt.cx);
    EXPECT_EQ(swp.cy, swpGesetzt.cy);
    EXPECT_GE(swp.x, 0);
    EXPECT_LE(swp.x + swp.cx, W);
    EXPECT_LE(swp.y + swp.cy, H);
    EXPECT_GE(swp.y + swp.cy, 0);
    Beenden();
}

struct FileAnswer {
    BOOL fRan;
    LONG lReturn;
    const char *pszFile;
};
FileAnswer fileAnswer;
FILEDLG fildSeen;

BOOL AnswerFile(HWND, PFILEDLG pfild)
{
    fildSeen = *pfild;
    if (fileAnswer.fRan) {
        pfild->lReturn = fileAnswer.lReturn;
        std::strcpy(pfild->szFullFile, fileAnswer.pszFile);
    }
    return fileAnswer.fRan;
}

TEST_F(Shell, FileDlgCopiesTheChoiceOnlyOnOk)
{
    const struct {
        const char *pszName;
        FileAnswer answer;
        ULONG ulResult;
        bool fCopied;
    } cases[] = {
        {"OK", {TRUE, DID_OK, "/home/anna/Telefon/ZT48.CFG"}, 1, true},
        {"cancel", {TRUE, DID_CANCEL, "/somewhere/else.CFG"}, 2, false},
        {"dialog failed to run", {FALSE, 0, ""}, 2, false},
        {"unusable name", {TRUE, static_cast<LONG>(DID_ERROR), "x"}, 2, false},
    };
    PlResponder r{};
    r.pfnFileDlg = AnswerFile;
    PlSetResponder(&r);
    HWND hwndOwner = Fenster(10, 10, 200, 100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        fileAnswer = c.answer;
        // Behind the old name's terminator lie bytes that must stay as they are.
        char szAuswahl[CCHMAXPATH];
        std::memset(szAuswahl, 'x', sizeof szAuswahl);
        std::strcpy(szAuswahl, "alt.CFG");
        char szVorher[CCHMAXPATH];
        std::memcpy(szVorher, szAuswahl, sizeof szVorher);

        std::string sTitel = Cp850("Anlagen CFG-File auswählen");
        ULONG ul =
            FileDlg(hwndOwner, sTitel.c_str(), "OK", FDS_CENTER | FDS_OPEN_DIALOG, "ZT48.CFG", szAuswahl);
        EXPECT_EQ(ul, c.ulResult);
        EXPECT_EQ(fildSeen.cbSize, sizeof(FILEDLG));
        EXPECT_EQ(fildSeen.fl, 0x101u);
        EXPECT_STREQ(fildSeen.pszTitle, sTitel.c_str());
        EXPECT_STREQ(fildSeen.pszOKButton, "OK");
        EXPECT_EQ(fildSeen.pfnDlgProc, nullptr);
        if (c.fCopied) {
            EXPECT_STREQ(szAuswahl, c.answer.pszFile);
            size_t n = std::strlen(c.answer.pszFile);
            EXPECT_EQ(0, std::memcmp(szAuswahl + n + 1, szVorher + n + 1, sizeof szAuswahl - n - 1));
        } else {
            EXPECT_EQ(0, std::memcmp(szAuswahl, szVorher, sizeof szAuswahl));
        }
    }
    WinDestroyWindow(hwndOwner);
}

// The initial name of the file dialog is Filter, whatever the answer.
TEST_F(Shell, FileDlgStartsWithTheFilterName)
{
    PlResponder r{};
    r.pfnFileDlg = AnswerFile;
    PlSetResponder(&r);
    fileAnswer = {TRUE, DID_CANCEL, ""};
    char szAuswahl[CCHMAXPATH] = "";
    FileDlg(HWND_DESKTOP, "Telefonbuch", "OK", FDS_CENTER | FDS_OPEN_DIALOG, "default.pbk", szAuswahl);
    EXPECT_STREQ(fildSeen.szFullFile, "default.pbk");
}

std::vector<bool> visibleAfter;

// Drives dialog 401 like a person: Esc (which leaves it open), then the
// window's close, which ends it as "OK" does, or Enter.
bool fProgInfoSchliessen;
void DriveProgInfo(HWND hwndDlg, ULONG idDlg)
{
    EXPECT_EQ(idDlg, DLG_PROGINFO);
    QWidget *w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &esc);
    PlDispatchPending();
    visibleAfter.push_back(WinIsWindowVisible(hwndDlg));
    if (fProgInfoSchliessen) {
        WinSendMsg(hwndDlg, WM_CLOSE, MPVOID, MPVOID);
        PlDispatchPending();
        visibleAfter.push_back(WinIsWindowVisible(hwndDlg));
        return;
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
}

TEST_F(Shell, ProgramInfoShowsVersionInRedAndIgnoresEsc)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    Create();
    PlResponder r{};
    r.pfnDialog = DriveProgInfo;
    PlSetResponder(&r);
    visibleAfter.clear();
    fProgInfoSchliessen = true;

    ULONG ul = WinDlgBox(HWND_DESKTOP, hwndClient, DlgProgInfo, NULLHANDLE, DLG_PROGINFO, nullptr);
    EXPECT_EQ(ul, 1u);
    EXPECT_EQ(visibleAfter, (std::vector<bool>{true, false}));

    // The texts and the red version line.
    HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, hwndClient, DlgProgInfo, NULLHANDLE, DLG_PROGINFO, nullptr);
    ASSERT_NE(hwndDlg, 0u);
    EXPECT_EQ(WinQueryWindow(hwndDlg, QW_OWNER), hwndClient);
    char sz[100];
    WinQueryDlgItemText(hwndDlg, 102, sizeof sz, sz);
    EXPECT_EQ(std::string(sz), "Version " ZT48_VERSION);
    WinQueryDlgItemText(hwndDlg, 101, sizeof sz, sz);
    EXPECT_EQ(std::string(sz), Cp850("Gebührenerfassung für Kavro ZT 48 und Norvi 415"));
    bool fRed = false;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *l = qobject_cast<QLabel *>(w); l && l->text() == QStringLiteral("Version " ZT48_VERSION))
            fRed = l->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
    EXPECT_TRUE(fRed);
    WinDestroyWindow(hwndDlg);

    // From the menu, too, ended by Enter.
    visibleAfter.clear();
    fProgInfoSchliessen = false;
    WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_PROGINFO), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    PlDispatchPending();
    EXPECT_EQ(visibleAfter, (std::vector<bool>{true}));
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    EXPECT_TRUE(RunLoop());
}

// Commands whose dialogs are not part of this build do nothing.
std::vector<ULONG> dialogeGezeigt; // dialog ids in the order the responder saw them

TEST_F(Shell, EachCommandRunsItsDialogAndOthersNothing)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    Create();
    PlResponder r{};
    r.pfnMessageBox = AnswerBox;
    r.pfnDialog = [](HWND hwndDlg, ULONG idDlg) {
        dialogeGezeigt.push_back(idDlg);
        WinDismissDlg(hwndDlg, 1);
    };
    PlSetResponder(&r);
    dialogeGezeigt.clear();
    for (USHORT id :
         std::vector<USHORT>{IDM_SETUP, IDM_DRUCKER, IDM_STATUS, IDM_EVN, IDM_TEILNEHMER, IDM_PROGINFO, 4711})
        EXPECT_EQ(WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(id), MPVOID), nullptr);
    EXPECT_EQ(dialogeGezeigt, (std::vector<ULONG>{DLG_SETUP, DLG_DRUCKER, DLG_AKTGEBUEHREN, DLG_EVN,
                                                  DLG_TLNGEBSUMMEN, DLG_PROGINFO}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(WinIsWindow(hab, hwnd));
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    EXPECT_TRUE(RunLoop());
}

} // namespace
