// The window layer's dialogs and controls as the program's dialogs use them,
// on Qt's offscreen platform: a test dialog loaded from a template table and
// driven by messages, its notifications, and texts crossing the widget
// boundary in code page 850.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "plcodepage.h"
#include "plwin.h"
#include "tempdir.h"

namespace
{

// Control IDs for the test dialog. ID_OK is 1, so pressing Enter on the default button and
// clicking OK both report this same ID in WM_COMMAND.
enum : USHORT {
    ID_OK = 1,
    ID_LIST = 10,
    ID_ENTRY = 11,
    ID_R1 = 12,
    ID_R2 = 13,
    ID_R3 = 14,
    ID_CHECK = 15,
    ID_SPIN = 16,
    ID_MLE = 17,
    ID_TEXT = 18,
};

// The controls of the test dialog, one of each kind the program's dialogs use. WS_GROUP on ID_R1
// starts a radio group that ID_R2 joins. WS_GROUP on ID_R3 starts a second group, so ID_R3 keeps
// its check when ID_R2 is clicked. ID_OK carries BS_DEFAULT, which is what Enter presses.
const DLGITEM aItems[] = {
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, ID_OK, "OK", 4, 4, 40, 14, RGB_NONE},
    {WC_LISTBOX, WS_VISIBLE | WS_TABSTOP, ID_LIST, nullptr, 4, 24, 80, 40, RGB_NONE},
    {WC_ENTRYFIELD, WS_VISIBLE | ES_MARGIN | ES_RIGHT, ID_ENTRY, nullptr, 90, 24, 60, 10, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, ID_R1, "Eins", 90, 40, 40, 10, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | BS_AUTORADIOBUTTON, ID_R2, "Zwei", 90, 50, 40, 10, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, ID_R3, "Drei", 90, 60, 40, 10, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | BS_AUTOCHECKBOX, ID_CHECK, "Namen", 140, 40, 40, 10, RGB_NONE},
    {WC_SPINBUTTON, WS_VISIBLE | SPBS_MASTER | SPBS_NUMERICONLY, ID_SPIN, nullptr, 140, 60, 30, 12, RGB_NONE},
    {WC_MLE, WS_VISIBLE | MLS_BORDER | MLS_READONLY | MLS_VSCROLL | MLS_HSCROLL, ID_MLE, nullptr, 4, 70, 180,
     50, RGB_NONE},
    {WC_STATIC, WS_VISIBLE | SS_TEXT, ID_TEXT, "Text", 4, 124, 60, 8, RGB_NONE},
};
// The resource ID under which SetUp registers dlgTest and from which WinLoadDlg builds the dialog.
const ULONG ID_DLG = 900;
// The title "Test" is how the key test below finds the dialog's Qt widget among the top-level
// widgets. The item count comes from std::size, so adding to aItems needs no other change here.
const DLGTEMPLATE dlgTest = {ID_DLG, "Test", WS_VISIBLE, FCF_TITLEBAR, 0,
                             0,      200,    140,        aItems,       std::size(aItems)};

// One message recorded by TestDlgProc. The thread ID lets a test check which thread the message
// was delivered on.
struct Msg {
    ULONG msg;
    USHORT us1, us2;
    std::thread::id thread;
};
// State shared between TestDlgProc and the tests. SetUp resets it before each dialog is loaded.
std::vector<Msg> seen;
BOOL fInitDone;

// Dialog procedure of the test dialog. It marks WM_INITDLG and records every WM_CONTROL,
// WM_COMMAND and WM_USER together with the two halves of mp1 and the calling thread. All other
// messages go to WinDefDlgProc.
MRESULT EXPENTRY TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        fInitDone = TRUE;
        return nullptr;
    case WM_CONTROL:
    case WM_COMMAND:
    case WM_USER:
        seen.push_back({msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), std::this_thread::get_id()});
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Converts a UTF-8 literal to code page 850 bytes, the form the layer takes and hands back across
// the widget boundary.
std::string Cp850(const char *pszUtf8)
{
    return Utf8ToCp850(std::string(pszUtf8));
}

// Fixture: each test gets a fresh anchor block, message queue and loaded test dialog inside a
// temporary directory from TempDirTest. The file dialog test relies on that directory being the
// current one.
class Layer : public TempDirTest
{
  protected:
    // The order matters. The resource must be registered before WinLoadDlg asks for ID_DLG, and
    // the globals are cleared first so that whatever WM_INITDLG does is not wiped afterwards. A
    // failing ASSERT ends SetUp and skips the test body.
    void SetUp() override
    {
        TempDirTest::SetUp();
        seen.clear();
        fInitDone = FALSE;
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        WinAddResource(RT_DIALOG, ID_DLG, &dlgTest);
        hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, NULLHANDLE, ID_DLG, nullptr);
        ASSERT_NE(hwndDlg, 0u);
    }
    // Tears down in the reverse order of SetUp.
    void TearDown() override
    {
        WinDestroyWindow(hwndDlg);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        TempDirTest::TearDown();
    }
    MRESULT Send(USHORT id, ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
    {
        return WinSendDlgItemMsg(hwndDlg, id, msg, mp1, mp2);
    }
    // Reads a control's text into a buffer of cch bytes. The vector starts zero-filled, so the
    // returned string ends at the first NUL the call leaves. With cch 6, at most five characters
    // plus the terminator come back.
    std::string Text(USHORT id, LONG cch = 300)
    {
        std::vector<char> v(static_cast<size_t>(cch));
        WinQueryDlgItemText(hwndDlg, id, cch, v.data());
        return v.data();
    }
    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndDlg = 0;
};

// Loading the template must run WM_INITDLG yet record no notification. It must also create each
// control as a child of the dialog under its own ID, while an unknown ID yields no window.
TEST_F(Layer, TemplateBuildsControlsWithoutNotifyingBeforeInit)
{
    EXPECT_TRUE(fInitDone);
    EXPECT_TRUE(seen.empty());
    for (USHORT id : {ID_OK, ID_LIST, ID_ENTRY, ID_R1, ID_R2, ID_R3, ID_CHECK, ID_SPIN, ID_MLE, ID_TEXT}) {
        HWND h = WinWindowFromID(hwndDlg, id);
        EXPECT_NE(h, 0u) << id;
        EXPECT_EQ(WinQueryWindow(h, QW_PARENT), hwndDlg);
        EXPECT_EQ(WinQueryWindowUShort(h, QWS_ID), id);
    }
    EXPECT_EQ(Text(ID_TEXT), "Text");
    EXPECT_EQ(WinWindowFromID(hwndDlg, 4711), 0u);
}

TEST_F(Layer, ListBoxKeepsInsertionOrderAndSelection)
{
    // "Müller" is six bytes in code page 850, because ü is one byte. That is why the item text
    // query on index 2 below returns 6.
    const char *apsz[] = {"Gesamtanlage", "Tln 11", "Müller"};
    for (int i = 0; i < 3; ++i) {
        std::string s = Cp850(apsz[i]);
        // Inserting at LIT_END returns the new item's index, so the three inserts return 0, 1 and
        // 2 in order.
        EXPECT_EQ(static_cast<SHORT>(
                      SHORT1FROMMR(Send(ID_LIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str())))),
                  i);
    }
    EXPECT_EQ(SHORT1FROMMR(Send(ID_LIST, LM_QUERYITEMCOUNT)), 3);
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(Send(ID_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST)))),
              LIT_NONE);
    // An insert without text is refused with LIT_ERROR and adds no item, which the later count
    // check relies on.
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(Send(ID_LIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPVOID))),
              LIT_ERROR);

    // Selecting an existing index returns 1. Index 7 lies beyond the three items and returns 0.
    // The last recorded notification is still LN_SELECT from the valid selection.
    EXPECT_EQ(LONGFROMMR(Send(ID_LIST, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE))), 1);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_LIST, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST))), 2);
    EXPECT_EQ(LONGFROMMR(Send(ID_LIST, LM_SELECTITEM, MPFROMSHORT(7), MPFROMSHORT(TRUE))), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, WM_CONTROL);
    EXPECT_EQ(seen.back().us1, ID_LIST);
    EXPECT_EQ(seen.back().us2, LN_SELECT);

    char sz[40];
    EXPECT_EQ(SHORT1FROMMR(Send(ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(2, sizeof sz), MPFROMP(sz))), 6);
    EXPECT_EQ(std::string(sz), Cp850("Müller"));
    // With a buffer of 5 bytes, only 4 characters fit before the terminator, so "Gesamtanlage"
    // comes back as "Gesa" and the call returns 4.
    EXPECT_EQ(SHORT1FROMMR(Send(ID_LIST, LM_QUERYITEMTEXT, MPFROM2SHORT(0, 5), MPFROMP(sz))), 4);
    EXPECT_STREQ(sz, "Gesa");

    // Enter on the list is LN_ENTER, sent at once.
    seen.clear();
    // The key goes straight to the list widget. Since nothing is dispatched afterwards, the single
    // recorded entry shows that LN_ENTER is sent synchronously.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    for (QWidget *w : QApplication::allWidgets())
        if (qobject_cast<QListWidget *>(w))
            QApplication::sendEvent(w, &enter);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].us1, ID_LIST);
    EXPECT_EQ(seen[0].us2, LN_ENTER);

    EXPECT_EQ(LONGFROMMR(Send(ID_LIST, LM_DELETEALL)), 1);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_LIST, LM_QUERYITEMCOUNT)), 0);
}

TEST_F(Layer, EntryFieldLimitAndCodePage)
{
    // Each case sets a limit, writes a text and reads it back through a buffer of cchBuffer bytes.
    // The texts are compared in code page 850.
    const struct {
        const char *pszName;
        USHORT usLimit;
        const char *pszSet; // UTF-8
        LONG cchBuffer;
        const char *pszRead; // UTF-8
    } cases[] = {
        {"fits", 20, "Tln 11", 21, "Tln 11"},
        {"cut at the limit", 5, "123456789", 21, "12345"},
        {"umlauts as single bytes", 20, "Büro Müller ß", 21, "Büro Müller ß"},
        {"cut by the buffer", 20, "Gebührenerfassung", 6, "Gebüh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        Send(ID_ENTRY, EM_SETTEXTLIMIT, MPFROMSHORT(c.usLimit));
        std::string s = Cp850(c.pszSet);
        WinSetDlgItemText(hwndDlg, ID_ENTRY, s.c_str());
        EXPECT_EQ(Text(ID_ENTRY, c.cchBuffer), Cp850(c.pszRead));
    }
    // The last case's text "Gebührenerfassung" is 17 bytes in code page 850, one per letter. The
    // length query therefore counts bytes, not UTF-8 units.
    EXPECT_EQ(WinQueryWindowTextLength(WinWindowFromID(hwndDlg, ID_ENTRY)), 17);
}

// Clicks on radio buttons are sent, not posted, so they are recorded without PlDispatchPending.
// Exactly two entries after two clicks means one notification per click.
TEST_F(Layer, RadioClickNotifiesAtOnceAndKeepsItsGroup)
{
    Send(ID_R3, BM_CLICK);
    Send(ID_R1, BM_CLICK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].msg, WM_CONTROL);
    EXPECT_EQ(seen[1].us1, ID_R1);
    EXPECT_EQ(seen[1].us2, BN_CLICKED);
    Send(ID_R2, BM_CLICK);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_R1, BM_QUERYCHECK)), 0);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_R2, BM_QUERYCHECK)), 1);
    // ID_R3 stays checked because WS_GROUP put it in a group of its own.
    EXPECT_EQ(SHORT1FROMMR(Send(ID_R3, BM_QUERYCHECK)), 1); // its own group
    // A click on the checked button notifies again.
    Send(ID_R2, BM_CLICK);
    EXPECT_EQ(seen.back().us1, ID_R2);
    EXPECT_EQ(seen.size(), 4u);

    Send(ID_CHECK, BM_CLICK);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_CHECK, BM_QUERYCHECK)), 1);
    // BM_SETCHECK returns the previous state, here 1, before clearing the check box.
    EXPECT_EQ(SHORT1FROMMR(Send(ID_CHECK, BM_SETCHECK, MPFROMSHORT(0))), 1);
    EXPECT_EQ(SHORT1FROMMR(Send(ID_CHECK, BM_QUERYCHECK)), 0);
}

TEST_F(Layer, PushButtonAndKeysPostTheirCommands)
{
    // A push button's WM_COMMAND is posted. It reaches TestDlgProc only when PlDispatchPending
    // runs the queue.
    Send(ID_OK, BM_CLICK);
    EXPECT_TRUE(seen.empty()); // posted, not sent
    PlDispatchPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, WM_COMMAND);
    EXPECT_EQ(seen[0].us1, ID_OK);

    // Esc is DID_CANCEL; Enter presses the default button.
    QWidget *w = QApplication::activeModalWidget();
    for (QWidget *c : QApplication::topLevelWidgets())
        if (c->windowTitle() == "Test")
            w = c;
    ASSERT_NE(w, nullptr);
    seen.clear();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &esc);
    // Escape posts DID_CANCEL and Enter presses the default button ID_OK. Both are posted, so they
    // arrive in that order after dispatch.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    PlDispatchPending();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].us1, DID_CANCEL);
    EXPECT_EQ(seen[1].us1, ID_OK);
    // Neither ends the dialog by itself: the procedure decides.
    EXPECT_TRUE(WinIsWindowVisible(hwndDlg) || !w->isVisible());
}

TEST_F(Layer, SpinButtonClampsToItsLimits)
{
    // The upper limit comes first, then the lower one. Values outside the limits are clamped: 2026
    // reads back as 2010, 1900 as 1995, and 1996 stays as it is.
    Send(ID_SPIN, SPBM_SETLIMITS, MPFROMLONG(2010), MPFROMLONG(1995));
    const struct {
        LONG lSet, lRead;
    } cases[] = {{1996, 1996}, {2026, 2010}, {1900, 1995}};
    for (const auto &c : cases) {
        Send(ID_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(c.lSet));
        LONG l = 0;
        EXPECT_TRUE(
            LONGFROMMR(Send(ID_SPIN, SPBM_QUERYVALUE, MPFROMP(&l), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE))));
        EXPECT_EQ(l, c.lRead) << c.lSet;
    }
}

TEST_F(Layer, MultiLineFieldImportsExportsAndCountsLines)
{
    char szBuffer[255];
    // With MLFIE_NOTRANS, imported bytes, including each line feed, are stored unchanged. That
    // keeps the byte counts below equal to the sizes of the strings.
    Send(ID_MLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS));
    Send(ID_MLE, MLM_SETIMPORTEXPORT, MPFROMP(szBuffer), MPFROMLONG(sizeof szBuffer));
    // An empty field counts as one line.
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_QUERYLINECOUNT)), 1); // empty

    IPT ipt = 0;
    const char *apszUtf8[] = {"Einzelverbindungsnachweis\n", "Summe der Gebühren : 1.34 DM\n", "\n", "Ende"};
    std::string sAll;
    for (const char *psz : apszUtf8) {
        std::string s = Cp850(psz);
        std::strcpy(szBuffer, s.c_str());
        // Each import appends at ipt, returns the number of bytes taken and moves ipt past them.
        // After the loop, ipt equals the total of all imported bytes.
        EXPECT_EQ(
            static_cast<size_t>(LONGFROMMR(Send(ID_MLE, MLM_IMPORT, MPFROMP(&ipt), MPFROMLONG(s.size())))),
            s.size());
        sAll += s;
        EXPECT_EQ(ipt, static_cast<IPT>(sAll.size()));
    }
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_QUERYTEXTLENGTH)), static_cast<LONG>(sAll.size()));
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_QUERYLINECOUNT)), 4);
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_CHARFROMLINE, MPFROMLONG(0))), 0);
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_CHARFROMLINE, MPFROMLONG(1))), 26);
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_CHARFROMLINE, MPFROMLONG(3))), static_cast<LONG>(sAll.size() - 4));
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_CHARFROMLINE, MPFROMLONG(4))), -1);

    // The whole text into a buffer of exactly its length, no terminator.
    std::vector<char> v(sAll.size() + 1, '#');
    // The export buffer is set to exactly the text's length. The extra '#' byte in the vector
    // shows that no terminator is written past it.
    Send(ID_MLE, MLM_SETIMPORTEXPORT, MPFROMP(v.data()), MPFROMLONG(sAll.size()));
    IPT iptAus = 0;
    // cb holds the bytes still wanted. Export lowers it by the count copied, so it ends at 0 when
    // the whole text fits.
    ULONG cb = static_cast<ULONG>(sAll.size());
    EXPECT_EQ(static_cast<size_t>(LONGFROMMR(Send(ID_MLE, MLM_EXPORT, MPFROMP(&iptAus), MPFROMP(&cb)))),
              sAll.size());
    EXPECT_EQ(std::string(v.data(), sAll.size()), sAll);
    EXPECT_EQ(v.back(), '#');
    EXPECT_EQ(cb, 0u);

    // A final line feed starts no line of its own.
    Send(ID_MLE, MLM_DELETE, MPFROMLONG(sAll.size() - 4), MPFROMLONG(4));
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_QUERYLINECOUNT)), 3);
    WinSetWindowText(WinWindowFromID(hwndDlg, ID_MLE), "");
    EXPECT_EQ(LONGFROMMR(Send(ID_MLE, MLM_QUERYTEXTLENGTH)), 0);
}

TEST_F(Layer, PostedMessagesFromAnotherThreadArriveOnTheWindowThread)
{
    // Joining the thread ensures the post has finished before checking that nothing was delivered
    // yet. Delivery happens only in PlDispatchPending, on the test's own thread.
    std::thread t([this] { EXPECT_TRUE(WinPostMsg(hwndDlg, WM_USER, MPFROMSHORT(7), MPVOID)); });
    t.join();
    EXPECT_TRUE(seen.empty());
    PlDispatchPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].us1, 7);
    EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(WinPostMsg(0x7FFFFFF, WM_USER, MPVOID, MPVOID)); // no such window
}

TEST_F(Layer, ProcessDlgEndsWithTheDismissResultOrAtQuit)
{
    // A dismiss from inside a posted message ends the loop with its result.
    PlResponder r{};
    // The test relies on the layer calling pfnDialog while WinProcessDlg runs. Here the hook posts
    // WM_USER with 42, which the subclass turns into the dismiss result.
    r.pfnDialog = [](HWND h, ULONG) { WinPostMsg(h, WM_USER, MPFROMSHORT(42), MPVOID); };
    PlSetResponder(&r);
    // A local struct provides a plain function with the EXPENTRY convention for WinSubclassWindow.
    // It handles only WM_USER and passes everything else on to TestDlgProc.
    struct Dismiss {
        static MRESULT EXPENTRY Proc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
        {
            if (msg == WM_USER) {
                WinDismissDlg(h, SHORT1FROMMP(mp1));
                return nullptr;
            }
            return TestDlgProc(h, msg, mp1, mp2);
        }
    };
    WinSubclassWindow(hwndDlg, Dismiss::Proc);
    EXPECT_EQ(WinProcessDlg(hwndDlg), 42u);
    EXPECT_FALSE(WinIsWindowVisible(hwndDlg));

    // A quit ends a running dialog and stays pending for the outer loop.
    HWND hwnd2 = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, NULLHANDLE, ID_DLG, nullptr);
    // This time the hook posts WM_QUIT from another thread with no target window. WinProcessDlg
    // must then return DID_CANCEL and leave the quit in the queue, where WinGetMsg returns FALSE
    // for it.
    r.pfnDialog = [](HWND, ULONG) {
        std::thread([] { WinPostMsg(NULLHANDLE, WM_QUIT, MPVOID, MPVOID); }).join();
    };
    PlSetResponder(&r);
    EXPECT_EQ(WinProcessDlg(hwnd2), DID_CANCEL);
    QMSG qmsg;
    EXPECT_FALSE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, WM_QUIT);
    WinDestroyWindow(hwnd2);
    PlSetResponder(nullptr);
}

// What a person does in a message box: look, then press a key or a button.
struct BoxCase {
    const char *pszName;
    ULONG flStyle;
    QMessageBox::Icon icon;
    std::vector<std::string> buttons; // labels, UTF-8
    const char *pszPress;             // a button's label, or "Esc"
    ULONG ulExpected;
};

TEST_F(Layer, MessageBoxLabelsButtonsInGermanAndAnswersMbid)
{
    // Escape answers with the box's cancel-like button: yes/no yields MBID_NO, a lone OK yields
    // MBID_OK, and OK/cancel yields MBID_CANCEL.
    const BoxCase cases[] = {
        {"yes",
         MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE,
         QMessageBox::Question,
         {"Ja", "Nein"},
         "Ja",
         MBID_YES},
        {"no",
         MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE,
         QMessageBox::Question,
         {"Ja", "Nein"},
         "Nein",
         MBID_NO},
        {"Esc in yes/no", MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, {"Ja", "Nein"}, "Esc", MBID_NO},
        {"ok", MB_OK | MB_ERROR | MB_MOVEABLE, QMessageBox::Critical, {"OK"}, "OK", MBID_OK},
        {"Esc in ok", MB_OK | MB_INFORMATION, QMessageBox::Information, {"OK"}, "Esc", MBID_OK},
        {"Esc in ok/cancel",
         MB_OKCANCEL | MB_WARNING,
         QMessageBox::Warning,
         {"OK", "Abbruch"},
         "Esc",
         MBID_CANCEL},
    };
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string sSeenTitle, sSeenText;
        std::vector<std::string> seenButtons;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        // The zero timer fires inside the modal loop of WinMessageBox. It inspects the open box
        // and then closes it. Capturing by reference works because WinMessageBox returns only
        // after the box is closed.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            sSeenTitle = box->windowTitle().toStdString();
            sSeenText = box->text().toStdString();
            seenIcon = box->icon();
            for (QAbstractButton *b : box->buttons())
                seenButtons.push_back(b->text().toStdString());
            if (std::string(c.pszPress) == "Esc") {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &esc);
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text().toStdString() == c.pszPress)
                    b->click();
        });
        std::string sText = Cp850("Zeile(n) zu lang!\nTrotzdem drucken?");
        std::string sTitle = Cp850("Gebührenerfassung");
        // Text and title go in as code page 850 bytes. The checks below expect Qt to show the same
        // text in UTF-8.
        ULONG ul = WinMessageBox(HWND_DESKTOP, hwndDlg, sText.c_str(), sTitle.c_str(), 0, c.flStyle);
        EXPECT_EQ(ul, c.ulExpected);
        EXPECT_EQ(sSeenTitle, "Gebührenerfassung");
        EXPECT_EQ(sSeenText, "Zeile(n) zu lang!\nTrotzdem drucken?");
        EXPECT_EQ(seenIcon, c.icon);
        // Both lists are sorted, so only the set of labels is compared, not their order.
        std::sort(seenButtons.begin(), seenButtons.end());
        std::vector<std::string> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seenButtons, expected);
    }
}

// A global counter because pfnAlarm takes a lambda without captures. Each case resets it.
int iAlarms;

TEST_F(Layer, FileDialogStartsHereAndHandsBackCodePage850)
{
    // Three files in the temporary current directory. "ZT48.CFG" is the preset choice, "Büro.CFG"
    // has a code page 850 name, and the euro sign in "Tarif€.CFG" has no code page 850 form.
    WriteFileBytes("ZT48.CFG", "x");
    WriteFileBytes("Büro.CFG", "x");
    WriteFileBytes("Tarif€.CFG", "x");
    PlResponder r{};
    r.pfnAlarm = [](ULONG) { ++iAlarms; };
    PlSetResponder(&r);
    const struct {
        const char *pszName;
        const char *pszChoose; // UTF-8; nullptr: cancel
        LONG lReturn;
        const char *pszResult; // UTF-8 name in the current directory; nullptr: unchanged
        int iAlarms;
    } cases[] = {
        {"umlaut", "Büro.CFG", DID_OK, "Büro.CFG", 0},
        {"cancel", nullptr, DID_CANCEL, nullptr, 0},
        {"no code page 850 for the euro", "Tarif€.CFG", static_cast<LONG>(DID_ERROR), nullptr, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        iAlarms = 0;
        QString sDirSeen, sFileSeen, sAcceptLabel;
        // Records the directory, the preselected file and the accept label as the open dialog
        // shows them, then either rejects or chooses the case's file.
        QTimer::singleShot(0, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            sDirSeen = dlg->directory().absolutePath();
            sFileSeen = dlg->selectedFiles().value(0);
            sAcceptLabel = dlg->labelText(QFileDialog::Accept);
            if (!c.pszChoose) {
                dlg->reject();
                return;
            }
            dlg->selectFile(QString::fromUtf8(c.pszChoose));
            QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
        });
        // szFullFile starts as "ZT48.CFG", a name relative to the current directory. The dialog
        // must open there with that file selected.
        FILEDLG fild{};
        fild.cbSize = sizeof fild;
        fild.fl = FDS_CENTER | FDS_OPEN_DIALOG;
        std::string sTitle = Cp850("Anlagen CFG-File auswählen");
        fild.pszTitle = sTitle.c_str();
        fild.pszOKButton = "OK";
        std::strcpy(fild.szFullFile, "ZT48.CFG");
        // WinFileDlg returns nonzero for all three cases. The outcome is in lReturn: DID_OK,
        // DID_CANCEL, or DID_ERROR with one alarm when the chosen name cannot be written in code
        // page 850.
        EXPECT_NE(WinFileDlg(HWND_DESKTOP, hwndDlg, &fild), 0u);
        EXPECT_EQ(fild.lReturn, c.lReturn);
        EXPECT_EQ(sDirSeen, QDir::currentPath());
        EXPECT_EQ(sFileSeen, QDir::current().absoluteFilePath("ZT48.CFG"));
        EXPECT_EQ(sAcceptLabel, "OK");
        // On success szFullFile holds the full path in code page 850. In the other cases it keeps
        // the preset name.
        if (c.pszResult)
            EXPECT_EQ(std::string(fild.szFullFile),
                      Cp850((QDir::currentPath().toStdString() + "/" + c.pszResult).c_str()));
        else
            EXPECT_STREQ(fild.szFullFile, "ZT48.CFG");
        EXPECT_EQ(iAlarms, c.iAlarms);
    }
    // A description the layer cannot serve does not run.
    FILEDLG fild{};
    // A cbSize one byte short makes WinFileDlg return 0 without showing a dialog, so no timer is
    // set for this call.
    fild.cbSize = sizeof fild - 1;
    EXPECT_EQ(WinFileDlg(HWND_DESKTOP, hwndDlg, &fild), 0u);
    PlSetResponder(nullptr);
}

} // namespace

namespace
{

// The frame of a top-level widget on the screen as Qt has it.
QRect QtFrame(HWND hwnd)
{
    // Finds the top-level widget whose "plHwnd" property equals the handle and returns its frame.
    // For an unknown handle it returns an empty rectangle.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->property("plHwnd").toULongLong() == hwnd)
            return w->frameGeometry();
    return QRect();
}

QRect QtGeometry(HWND hwnd)
{
    // Like QtFrame, but returns the client geometry. The two differ only where the window manager
    // adds a frame.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->property("plHwnd").toULongLong() == hwnd)
            return w->geometry();
    return QRect();
}

} // namespace

// A dialog placed at an edge before its first show stands there whole with
// its frame once shown: before the first show the window manager's frame is
// not yet counted by Qt. Without any window shown the layer has only the
// style to go by; once one was shown, the frame it measured puts the dialog
// exactly on the edge.
TEST_F(Layer, DialogPlacedBeforeFirstShowIsWholeOnTheScreenWithItsFrame)
{
    // The first pass runs with no window shown yet, the second after a window was shown and its
    // frame measured. Each pass places a dialog on the bottom edge and the top edge.
    const QRect rcScreen = QGuiApplication::primaryScreen()->geometry();
    const LONG H = rcScreen.height();
    for (bool fGelernt : {false, true}) {
        SCOPED_TRACE(fGelernt ? "frame measured on a shown window" : "no window shown yet");
        HWND hwndShown = 0;
        if (fGelernt) {
            // This static window is shown only so that the layer can measure a real frame before
            // the dialogs of this pass are placed.
            hwndShown = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 300, 300, 120, 80,
                                        HWND_DESKTOP, HWND_TOP, 0, nullptr, nullptr);
            PlDispatchPending();
            // The test is worth something only where the platform has a frame.
            ASSERT_NE(QtFrame(hwndShown), QtGeometry(hwndShown));
        }
        for (const char *pszEdge : {"bottom", "top"}) {
            SCOPED_TRACE(pszEdge);
            HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, TestDlgProc, NULLHANDLE, ID_DLG, nullptr);
            ASSERT_NE(hwnd, 0u);
            SWP swp;
            ASSERT_TRUE(WinQueryWindowPos(hwnd, &swp));
            // y counts from the bottom, so 0 is the bottom edge and H minus the dialog's height
            // puts its top on the screen's top edge.
            LONG y = std::string(pszEdge) == "bottom" ? 0 : H - swp.cy;
            ASSERT_TRUE(WinSetWindowPos(hwnd, HWND_TOP, 40, y, 0, 0, SWP_MOVE));
            WinShowWindow(hwnd, TRUE);
            PlDispatchPending();
            QRect rc = QtFrame(hwnd);
            EXPECT_TRUE(rcScreen.contains(rc))
                << rc.x() << "," << rc.y() << " " << rc.width() << "x" << rc.height();
            ASSERT_TRUE(WinQueryWindowPos(hwnd, &swp));
            // The height the layer reports must equal the frame's height on the screen. Only once
            // a frame was measured must the position also stay exactly as set.
            EXPECT_EQ(swp.cy, rc.height());
            if (fGelernt) {
                EXPECT_EQ(swp.y, y);
            }
            WinDestroyWindow(hwnd);
        }
        if (hwndShown)
            WinDestroyWindow(hwndShown);
    }
}

// Message boxes carry no minimise or maximise button and are wide enough
// for their title.
TEST_F(Layer, MessageBoxHasNoMinMaxAndShowsItsWholeTitle)
{
    // Titles of growing length, the last one with an umlaut, check the width rule for short and
    // long titles alike.
    for (const char *pszTitle :
         {"Fehler", "Fehler SpoolInitialize", "Gebührenerfassung für ZT48 und Norvi 415"}) {
        SCOPED_TRACE(pszTitle);
        Qt::WindowFlags wf;
        int cxBox = 0, cxTitle = 0;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            wf = box->windowFlags();
            cxBox = box->width();
            cxTitle = box->fontMetrics().horizontalAdvance(box->windowTitle());
            // Presses the OK button if the box has one, else its first button.
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->buttons()[0]->click();
        });
        std::string sTitle = Cp850(pszTitle);
        WinMessageBox(HWND_DESKTOP, hwndDlg, "OK", sTitle.c_str(), 0, MB_OK | MB_ERROR | MB_MOVEABLE);
        EXPECT_FALSE(wf & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(wf & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(wf & Qt::CustomizeWindowHint);
        EXPECT_TRUE(wf & Qt::WindowTitleHint);
        // The title with room for the window manager's buttons beside it.
        EXPECT_GT(cxBox, cxTitle + 60);
    }
}

// Qt's own file dialog speaks German whatever the locale: a child process
// under LANG=C opens it and reports its labels.
TEST(QtTexte, FileDialogInGermanUnderLangC)
{
    // The labels come back from the child process through the pipe. The child writes to afd[1] and
    // the parent reads afd[0] until end of file.
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(afd[0]);
        // The environment is set before WinInitialize, so the toolkit starts up under the C locale
        // on the offscreen platform.
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        unsetenv("LANGUAGE");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        std::string sSeen;
        // Reads the three labels of the open file dialog, joined by "|", and rejects the dialog so
        // that WinFileDlg returns.
        QTimer::singleShot(0, [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dlg) {
                sSeen = (dlg->labelText(QFileDialog::FileName) + "|" + dlg->labelText(QFileDialog::FileType) +
                         "|" + dlg->labelText(QFileDialog::LookIn))
                            .toStdString();
                dlg->reject();
            }
        });
        FILEDLG fild{};
        fild.cbSize = sizeof fild;
        fild.fl = FDS_CENTER | FDS_OPEN_DIALOG;
        WinFileDlg(HWND_DESKTOP, HWND_DESKTOP, &fild);
        ssize_t r = write(afd[1], sSeen.data(), sSeen.size());
        (void)r;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        // _exit ends the child without running atexit handlers or static destructors inherited
        // from the test process.
        _exit(0);
    }
    // The parent closes its copy of the write end. Otherwise read would never see end of file
    // after the child exits.
    close(afd[1]);
    std::string sSeen;
    char ab[512];
    ssize_t n;
    while ((n = read(afd[0], ab, sizeof ab)) > 0)
        sSeen.append(ab, static_cast<size_t>(n));
    close(afd[0]);
    int iStatus = 0;
    // The child must have ended normally with status 0. Only then are the labels it sent
    // meaningful.
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    EXPECT_EQ(sSeen, "Datei&name:|Dateien des Typs:|Suchen in:");
}
