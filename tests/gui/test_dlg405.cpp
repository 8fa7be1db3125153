// Dialog 405 as the user meets it: entry field and list box tall enough for
// their font (at scale factors 1 and 2), Home and End in the list box, and
// the window enlarged for the report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "tempdir.h"
#include "zt48.h"
#include "zt48file.h"

namespace
{

QWidget *Widget(HWND hwnd)
{
    for (QWidget *w : QApplication::allWidgets())
        if (w->property("plHwnd").toULongLong() == hwnd)
            return w;
    return nullptr;
}

class Dlg405 : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, 0u);
        ZT48Resources();
        DatenVorbelegen();
        hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr);
        ASSERT_NE(hwndDlg, 0u);
        pDlg = qobject_cast<QDialog *>(Widget(hwndDlg));
        ASSERT_NE(pDlg, nullptr);
    }
    void TearDown() override
    {
        WinDestroyWindow(hwndDlg);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        TempDirTest::TearDown();
    }
    QWidget *Control(ULONG id) { return Widget(WinWindowFromID(hwndDlg, id)); }
    // Pixels of y dialog units in the dialog's font.
    int DuY(int du) { return static_cast<int>(std::lround(du * pDlg->fontMetrics().height() / 8.0)); }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndDlg = 0;
    QDialog *pDlg = nullptr;
};

// Run by itself at the scale factor it finds, and by AtScaleFactorTwo again
// in a child process at scale factor 2.
TEST_F(Dlg405, EntryAndListBoxFitTheirFont)
{
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") +
                 (std::getenv("QT_SCALE_FACTOR") ? std::getenv("QT_SCALE_FACTOR") : "1") +
                 " QT_FONT_DPI=" + (std::getenv("QT_FONT_DPI") ? std::getenv("QT_FONT_DPI") : "-"));
    auto *pZiel = qobject_cast<QLineEdit *>(Control(EVN_ZIEL));
    ASSERT_NE(pZiel, nullptr);
    EXPECT_GE(pZiel->height(), pZiel->minimumSizeHint().height());
    // Grown to its font, the filter covers neither the report's heading
    // below it nor its own label or the date fields above it.
    QWidget *pUeber = Control(108), *pLabel = Control(103), *pDatum = Control(EVN_STARTTAG);
    ASSERT_TRUE(pUeber && pLabel && pDatum);
    EXPECT_LE(pZiel->geometry().bottom(), pUeber->geometry().top() - 1);
    EXPECT_LE(pLabel->geometry().bottom(), pZiel->geometry().top() - 1);
    EXPECT_LE(pDatum->geometry().bottom(), pLabel->geometry().top() - 1);
    EXPECT_LE(pUeber->geometry().bottom(), Control(EVN_TEXT)->geometry().top());

    auto *pListe = qobject_cast<QListWidget *>(Control(EVN_NEBENSTELLE));
    ASSERT_NE(pListe, nullptr);
    ASSERT_EQ(pListe->count(), 9);
    int cyRow = pListe->sizeHintForRow(0);
    ASSERT_GT(cyRow, 0);
    int cyView = pListe->viewport()->height();
    EXPECT_EQ(cyView % cyRow, 0) << cyView << " / " << cyRow;
    int cRows = cyView / cyRow;
    EXPECT_GE(cRows, 1);
    // The last row shown is whole, the next one not shown at all.
    EXPECT_LE(pListe->visualItemRect(pListe->item(cRows - 1)).bottom(), cyView - 1);
    EXPECT_GE(pListe->visualItemRect(pListe->item(cRows)).top(), cyView);
    // Whole rows that fit stay inside the template's rectangle.
    EXPECT_LE(pListe->height(), DuY(36));
    EXPECT_EQ(pListe->y(), pDlg->height() - DuY(146 + 36));
}

// Again in a child process: at scale factor 2, and with a font of 144 dpi.
TEST(Dlg405Scale, AtScaleFactorTwoAndAt144Dpi)
{
    for (const char *pszEnv : {"QT_SCALE_FACTOR=2", "QT_FONT_DPI=144"}) {
        SCOPED_TRACE(pszEnv);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            putenv(const_cast<char *>(pszEnv));
            char szSelf[4096];
            ssize_t n = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
            if (n <= 0)
                _exit(99);
            szSelf[n] = '\0';
            execl(szSelf, szSelf, "--gtest_filter=Dlg405.EntryAndListBoxFitTheirFont", nullptr);
            _exit(98);
        }
        int iStatus = 0;
        ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(iStatus));
        EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    }
}

// Tab into the list box with nothing selected: Home selects the first
// entry, End the last.
TEST_F(Dlg405, HomeAndEndSelectInAListWithoutSelection)
{
    WinShowWindow(hwndDlg, TRUE);
    QWidget *pListe = Control(EVN_NEBENSTELLE);
    ASSERT_NE(pListe, nullptr);
    const struct {
        Qt::Key key;
        SHORT sExpected;
    } cases[] = {{Qt::Key_Home, 0}, {Qt::Key_End, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sExpected);
        WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
        ASSERT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                      hwndDlg, EVN_NEBENSTELLE, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))),
                  LIT_NONE);
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(pListe, &focus);
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(pListe, &key);
        EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                      hwndDlg, EVN_NEBENSTELLE, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))),
                  c.sExpected);
    }
}

// The report is read with the keys though it cannot be changed: Ctrl+End
// reaches its last line, Ctrl+Home its first, and typing changes nothing.
TEST_F(Dlg405, CtrlHomeAndCtrlEndInTheReport)
{
    WinShowWindow(hwndDlg, TRUE);
    auto *pText = qobject_cast<QPlainTextEdit *>(Control(EVN_TEXT));
    ASSERT_NE(pText, nullptr);
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += "Zeile " + std::to_string(i) + "\n";
    WinSetWindowText(WinWindowFromID(hwndDlg, EVN_TEXT), s.c_str());
    pText->setFocus();
    QScrollBar *pBar = pText->verticalScrollBar();
    const struct {
        Qt::Key key;
        bool fEnde;
    } cases[] = {{Qt::Key_End, true}, {Qt::Key_Home, false}, {Qt::Key_End, true}};
    for (const auto &c : cases) {
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::ControlModifier);
        QApplication::sendEvent(pText, &key);
        QApplication::processEvents();
        EXPECT_EQ(pText->textCursor().atEnd(), c.fEnde);
        EXPECT_EQ(pText->textCursor().atStart(), !c.fEnde);
        EXPECT_EQ(pBar->value(), c.fEnde ? pBar->maximum() : pBar->minimum());
    }
    EXPECT_GT(pBar->maximum(), 0);
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(pText, &x);
    EXPECT_EQ(pText->toPlainText().toStdString(), s);
}

// Enlarged, the report field takes all the extra room; what stands above it
// keeps its place under the upper edge, the buttons below it stay at the
// bottom; the template's size is the smallest.
TEST_F(Dlg405, EnlargedTheReportFieldTakesTheExtraRoom)
{
    WinShowWindow(hwndDlg, TRUE);
    PlDispatchPending();
    const QSize sizeTemplate = pDlg->size();
    EXPECT_EQ(pDlg->minimumSize(), sizeTemplate);
    EXPECT_GT(pDlg->maximumWidth(), sizeTemplate.width());

    const ULONG aOben[] = {EVN_STARTTAG, EVN_ENDJAHR, EVN_NEBENSTELLE, EVN_ZIEL, EVN_NAMEN, 108, 109, 101};
    const ULONG aUnten[] = {DID_OK, DID_CANCEL, EVN_DRUCKEN};
    std::map<ULONG, QRect> vorher;
    for (ULONG id : aOben)
        vorher[id] = Control(id)->geometry();
    for (ULONG id : aUnten)
        vorher[id] = Control(id)->geometry();
    QRect rcFeld = Control(EVN_TEXT)->geometry();
    QRect rcRahmen = Control(102)->geometry();

    for (QSize d : {QSize(120, 200), QSize(0, 37), QSize(55, 0), QSize(0, 0)}) {
        SCOPED_TRACE(std::to_string(d.width()) + "x" + std::to_string(d.height()));
        pDlg->resize(sizeTemplate + d);
        PlDispatchPending();
        ASSERT_EQ(pDlg->size(), sizeTemplate + d);
        EXPECT_EQ(Control(EVN_TEXT)->geometry(), QRect(rcFeld.topLeft(), rcFeld.size() + d));
        EXPECT_EQ(Control(102)->geometry(), QRect(rcRahmen.topLeft(), rcRahmen.size() + d));
        for (ULONG id : aOben)
            EXPECT_EQ(Control(id)->geometry(), vorher[id]) << id;
        for (ULONG id : aUnten)
            EXPECT_EQ(Control(id)->geometry(), vorher[id].translated(0, d.height())) << id;
    }
    pDlg->resize(10, 10);
    PlDispatchPending();
    EXPECT_EQ(pDlg->size(), sizeTemplate);
    EXPECT_EQ(Control(EVN_TEXT)->geometry(), rcFeld);
}

} // namespace
