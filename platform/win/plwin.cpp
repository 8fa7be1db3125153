// The window layer's core over Qt 6: the application (anchor block), the
// message queue and loop, posted messages and signals, the handle table,
// resources, window classes, positions, texts, painting, pointers, alarms
// and the test responder.
#include "plwinintern.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPainter>
#include <QPaintEvent>
#include <QLibraryInfo>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

#include "plcodepage.h"

namespace
{

// The one application object, set by WinInitialize and cleared by WinTerminate; most entry points
// return failure while it is null.
QApplication *pApp = nullptr;
// True between WinCreateMsgQueue and WinDestroyMsgQueue. Only one queue can exist at a time, and
// WinGetMsg and WinPostMsg return FALSE while this is false.
bool fQueue = false;
// Set when a posted WM_QUIT reaches the Poster. WinGetMsg consumes it and returns FALSE once, and
// PlWartenBisPlatziert stops waiting on it.
std::atomic<bool> fQuit{false};
// True only while the QApplication is being constructed, so that InitMessageHandler ends the
// process on a fatal message only in that span.
bool fInInit = false;

// Owns every window record, keyed by handle; erasing an entry destroys its PlWnd, so raw pointers
// from PlFind last only until Forget erases that entry.
std::unordered_map<HWND, std::unique_ptr<PlWnd>> table;
// Counted up and never decremented, so a handle is not handed out twice in a run.
HWND hwndNext = 0x10000; // handles below are fixed windows and flags

// What WinRegisterClass keeps per class name: the window procedure and the class style.
struct ClassDef {
    PFNWP pfn;
    ULONG flStyle;
};
// Built on first use, so the map exists even when a class is registered during another object's
// static initialisation.
std::map<std::string, ClassDef> &Classes()
{
    static std::map<std::string, ClassDef> classes;
    return classes;
}

// Keyed by (type, id). Only the pointer is stored, so the data must stay valid for as long as
// PlResource may hand it out.
std::map<std::pair<ULONG, ULONG>, const void *> &Resources()
{
    static std::map<std::pair<ULONG, ULONG>, const void *> resources;
    return resources;
}

// Copy of the hooks from PlSetResponder; a default-constructed value has no hooks, and WinAlarm
// then beeps instead.
PlResponder responder{};
// Dialogs between PlModalBegin and PlModalEnd; a WM_QUIT rejects each one still listed.
std::vector<QDialog *> modals;

// A posted message on its way through Qt's event queue.
const QEvent::Type PL_MSG_EVENT = static_cast<QEvent::Type>(QEvent::User + 48);
// Qt takes ownership of the event in postEvent and deletes it after delivery, so nothing here
// frees it.
struct MsgEvent : QEvent {
    MsgEvent(HWND h, ULONG m, MPARAM p1, MPARAM p2) : QEvent(PL_MSG_EVENT), hwnd(h), msg(m), mp1(p1), mp2(p2)
    {
    }
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};

// Receives posted messages on the user-interface thread and hands them to
// their windows.
class Poster : public QObject
{
  public:
    // A posted message is handled only here, on the receiver's thread. WM_QUIT is honoured for any
    // handle; any other message is delivered only if its window still exists on arrival, because
    // it may have been destroyed after posting.
    bool event(QEvent *e) override
    {
        if (e->type() != PL_MSG_EVENT)
            return QObject::event(e);
        auto *m = static_cast<MsgEvent *>(e);
        // The dialog list is walked through a copy, so it may change while the dialogs are
        // rejected.
        if (m->msg == WM_QUIT) {
            fQuit = true;
            // A quit ends the loops of open message boxes and file dialogs too.
            for (QDialog *d : std::vector<QDialog *>(modals))
                d->reject();
        } else if (PlFind(m->hwnd)) {
            // Delivered with a synchronous send, so the procedure sees a posted message exactly as
            // it would a sent one.
            WinSendMsg(m->hwnd, m->msg, m->mp1, m->mp2);
        }
        // Returning true marks the event handled, so Qt does not pass it on.
        return true;
    }
};
// Lives from WinCreateMsgQueue to WinDestroyMsgQueue; its thread is the one WinPostMsg compares
// against to decide whether to check the handle at once.
Poster *pPoster = nullptr;

// Signals turned into posted messages: the handler writes the signal's
// number into a pipe, the notifier posts the message.
struct SignalPost {
    // fSet marks the slot as armed; the remaining fields are the message that gets posted when the
    // signal arrives.
    bool fSet = false;
    HWND hwnd = 0;
    ULONG msg = 0;
    MPARAM mp1 = nullptr, mp2 = nullptr;
};
// Indexed by signal number 1 to 64. Slot 0 is never armed, so a byte of 65 or more maps to it and
// posts nothing.
SignalPost signalPosts[65];
// Read and write ends of the signal pipe, or -1 while no pipe exists; created on first use by
// PlPostMsgOnSignal and closed by WinDestroyMsgQueue.
int afdSignal[2] = {-1, -1};
// Watches the read end and calls SignalArrived on the user-interface thread.
QSocketNotifier *pSignalNotifier = nullptr;

// Async-signal-safe: only a write to the pipe.
void SignalHandler(int iSignal)
{
    // Saved and restored because write may change errno while the interrupted code is still
    // relying on its value.
    int iErrno = errno;
    // Signal numbers accepted here go up to 64, so each fits in one byte.
    unsigned char b = static_cast<unsigned char>(iSignal);
    // The pipe is non-blocking: if it is full, the write fails at once and that signal is lost,
    // rather than blocking inside the handler.
    ssize_t r = write(afdSignal[1], &b, 1);
    (void)r;
    errno = iErrno;
}

// On the user-interface thread: posts the message of each signal read from the pipe.
void SignalArrived()
{
    // Reads up to 64 bytes per call until the non-blocking read fails on an empty pipe. Each byte
    // posts one message, so a signal raised twice before the read posts twice.
    unsigned char ab[64];
    ssize_t n;
    while ((n = read(afdSignal[0], ab, sizeof ab)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            const SignalPost &sp = signalPosts[ab[i] < 65 ? ab[i] : 0];
            if (sp.fSet)
                WinPostMsg(sp.hwnd, sp.msg, sp.mp1, sp.mp2);
        }
    }
}

// Qt cannot return from a display it fails to reach: end the process with
// the exit code of a failed start instead of an abort.
QtMessageHandler pfnQtHandlerBefore = nullptr;
// Installed only around QApplication construction. A fatal message there prints the text and calls
// _Exit(1), which skips atexit handlers and raises no abort. Any other message goes to the handler
// that was installed before, or to stderr when there was none.
void InitMessageHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &s)
{
    if (type == QtFatalMsg && fInInit) {
        std::fprintf(stderr, "%s\n", s.toLocal8Bit().constData());
        std::_Exit(1);
    }
    if (pfnQtHandlerBefore)
        pfnQtHandlerBefore(type, ctx, s);
    else
        std::fprintf(stderr, "%s\n", s.toLocal8Bit().constData());
}

// Painting in progress: the client widget inside its paint event.
struct PaintState {
    // Set by PlPaintBegin and cleared by PlPaintEnd. WinBeginPaint creates a real painter only
    // when its window's widget is the one held here.
    QWidget *pw = nullptr;
    QPaintEvent *pe = nullptr;
};
PaintState paint;
// A presentation space: the painter, or none outside a paint event; the area to paint in Qt
// coordinates (y from the top); and the widget drawn on.
struct PsRec {
    std::unique_ptr<QPainter> painter;
    QRect rc;
    QWidget *pw = nullptr;
};
// Erasing a record in WinEndPaint destroys its QPainter, which ends painting on the widget.
std::unordered_map<HPS, PsRec> spaces;
// Starts at 1, so 0 stays free to mean failure from WinBeginPaint.
HPS hpsNext = 1;

// Whether this layer has pushed the wait cursor. It keeps pushes and restores paired one to one.
bool fWaitPointer = false;

// Destroys the record and its children (children first), sending WM_DESTROY.
void Forget(HWND hwnd)
{
    // The children are copied before WM_DESTROY because the procedure, and each recursive Forget,
    // may change the children list. The parent gets WM_DESTROY before any of its children.
    auto it = table.find(hwnd);
    if (it == table.end())
        return;
    std::vector<HWND> children = it->second->children;
    WinSendMsg(hwnd, WM_DESTROY, MPVOID, MPVOID);
    for (HWND c : children)
        Forget(c);
    // WM_DESTROY and the children's removal may have inserted or erased entries, including this
    // one; a rehash or an erase would leave the old iterator stale, so the window is looked up
    // again.
    it = table.find(hwnd);
    if (it == table.end())
        return;
    // Unlinks the window from its parent. A parent that is itself being forgotten is walking its
    // own copy of the list, so that walk is not disturbed.
    if (PlWnd *pParent = PlFind(it->second->hwndParent)) {
        auto &v = pParent->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
    table.erase(it);
}

// What the window manager puts around a top-level window. Known only once
// the window is on the screen: before that, what it put around a window
// already shown, and with none shown the style's title bar over a border.
QMargins FrameMargins(const QWidget *w)
{
    // The frame's extra on each side, measured as the difference between frameGeometry and
    // geometry.
    auto Measured = [](const QWidget *x) {
        QRect f = x->frameGeometry(), g = x->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    };
    if (w->windowFlags() & Qt::FramelessWindowHint)
        return QMargins();
    // Only a created native window can have a measured frame; zero margins mean the window manager
    // has not framed it yet.
    if (w->testAttribute(Qt::WA_WState_Created)) {
        QMargins m = Measured(w);
        if (!m.isNull())
            return m;
    }
    // Borrows the margins of another visible, framed top-level window and assumes the same
    // decoration.
    for (const QWidget *x : QApplication::topLevelWidgets()) {
        if (x == w || !x->isVisible() || (x->windowFlags() & Qt::FramelessWindowHint))
            continue;
        QMargins m = Measured(x);
        if (!m.isNull())
            return m;
    }
    // Last resort from the style: a border width of 4 and a title height of 22 give margins of (4,
    // 26, 4, 4).
    int cxBorder = w->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, w);
    int cyTitle = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, w);
    return QMargins(cxBorder, cyTitle + cxBorder, cxBorder, cxBorder);
}

// The frame of a top-level window in Qt's screen coordinates. Before the
// first show Qt's frame is the bare window, though its place (move) already
// means the frame's corner.
QRect FrameRect(const QWidget *w)
{
    // Once the window is created and framed, the real frame is used. Otherwise the frame is built
    // from pos and the margins: pos (100, 50), size 400×300 and margins (4, 26, 4, 4) give
    // QRect(100, 50, 408, 330).
    if (w->testAttribute(Qt::WA_WState_Created) && w->frameGeometry() != w->geometry())
        return w->frameGeometry();
    QMargins m = FrameMargins(w);
    return QRect(w->pos(), w->size().grownBy(m));
}

// Pixel rectangle of a window relative to its parent, y from the bottom.
bool WindowRect(PlWnd *p, SWP *pswp)
{
    // Flips Qt's top-origin y: on a 1080-pixel screen, a frame with top 50 and height 330 gets y =
    // 1080 − 380 = 700.
    QWidget *w = p->pw;
    if (!w)
        return false;
    if (w->isWindow()) {
        QRect rc = FrameRect(w);
        pswp->x = rc.x();
        pswp->y = PlScreen().height() - (rc.y() + rc.height());
        pswp->cx = rc.width();
        pswp->cy = rc.height();
    } else {
        QWidget *parent = w->parentWidget();
        // A child with no parent widget is measured against the screen height.
        int hParent = parent ? parent->height() : PlScreen().height();
        pswp->x = w->x();
        pswp->y = hParent - (w->y() + w->height());
        pswp->cx = w->width();
        pswp->cy = w->height();
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared pieces.

PlWnd *PlFind(HWND hwnd)
{
    // Null for any handle not in the table.
    auto it = table.find(hwnd);
    return it == table.end() ? nullptr : it->second.get();
}

// Gives the window a fresh handle, tags its widget so PlHwndOf can map it back, and links it into
// a known parent's children. The table takes ownership, and the returned pointer stays valid until
// Forget erases the record.
PlWnd *PlNewWindow(PlKind kind, QWidget *pw, HWND hwndParent, HWND hwndOwner, ULONG id, ULONG flStyle,
                   PFNWP pfn)
{
    auto p = std::make_unique<PlWnd>();
    p->hwnd = hwndNext++;
    p->kind = kind;
    p->pw = pw;
    p->hwndParent = hwndParent;
    p->hwndOwner = hwndOwner;
    p->id = id;
    p->flStyle = flStyle;
    p->pfn = pfn;
    // This tag lets WinQueryFocus walk from Qt's focus widget back to a handle.
    if (pw)
        pw->setProperty("plHwnd", QVariant::fromValue<qulonglong>(p->hwnd));
    if (PlWnd *pParent = PlFind(hwndParent))
        pParent->children.push_back(p->hwnd);
    PlWnd *pRaw = p.get();
    table.emplace(p->hwnd, std::move(p));
    return pRaw;
}

// Returns 0 for a null widget or one that carries no handle tag.
HWND PlHwndOf(const QWidget *pw)
{
    if (!pw)
        return 0;
    QVariant v = pw->property("plHwnd");
    return v.isValid() ? static_cast<HWND>(v.toULongLong()) : 0;
}

// The top-level widget holding the owner's widget, or null when the owner is unknown or has no
// widget.
QWidget *PlOwnerWindow(HWND hwndOwner)
{
    PlWnd *p = PlFind(hwndOwner);
    return p && p->pw ? p->pw->window() : nullptr;
}

// Falls back to 800×600 when there is no screen, so every y flip still has a height to work with.
QRect PlScreen()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 800, 600);
}

// Converts through UTF-8. A null pointer gives an empty string.
QString PlFromCp850(PCSZ psz)
{
    if (!psz)
        return QString();
    return QString::fromStdString(Cp850ToUtf8(std::string_view(psz)));
}

// Takes exactly cch bytes, so the text need not be null-terminated.
QString PlFromCp850(const char *pch, size_t cch)
{
    return QString::fromStdString(Cp850ToUtf8(std::string_view(pch, cch)));
}

std::string PlToCp850(const QString &s)
{
    return Utf8ToCp850(s.toStdString());
}

// Ampersands are doubled first so they stay literal, then each '~' becomes Qt's mnemonic marker:
// "Save ~As & Exit" becomes "Save &As && Exit". In the other order the new markers would be
// doubled as well.
QString PlMnemonicText(PCSZ psz)
{
    QString s = PlFromCp850(psz);
    s.replace(QLatin1Char('&'), QLatin1String("&&"));
    s.replace(QLatin1Char('~'), QLatin1Char('&'));
    return s;
}

const void *PlResource(ULONG ulType, ULONG idRes)
{
    auto it = Resources().find({ulType, idRes});
    return it == Resources().end() ? nullptr : it->second;
}

// A reference to the stored copy, so its contents change with the next PlSetResponder.
const PlResponder &PlTestResponder()
{
    return responder;
}

bool PlQuitPending()
{
    return fQuit;
}

// Must be paired with PlModalEnd, or a later WM_QUIT would reject a dialog that is already gone.
void PlModalBegin(QDialog *pDlg)
{
    modals.push_back(pDlg);
}

// Removes every entry of the dialog, so it also undoes duplicate begins.
void PlModalEnd(QDialog *pDlg)
{
    modals.erase(std::remove(modals.begin(), modals.end(), pDlg), modals.end());
}

// Sent synchronously: mp1 packs the control id with the notification code, and mp2 carries the
// control's handle. Nothing is sent if the owner is unknown or is still being built.
void PlNotify(PlWnd *pCtl, USHORT usCode)
{
    PlWnd *pOwner = PlFind(pCtl->hwndOwner);
    if (!pOwner || pOwner->fBuilding)
        return;
    WinSendMsg(pOwner->hwnd, WM_CONTROL, MPFROM2SHORT(pCtl->id, usCode), MPFROMLONG(pCtl->hwnd));
}

// Posted rather than sent, so the owner handles the command after the current event ends. The
// source is given as CMDSRC_PUSHBUTTON with FALSE for the pointer flag.
void PlCommand(PlWnd *pCtl)
{
    PlWnd *pOwner = PlFind(pCtl->hwndOwner);
    if (!pOwner || pOwner->fBuilding)
        return;
    WinPostMsg(pOwner->hwnd, WM_COMMAND, MPFROMSHORT(pCtl->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

// ---------------------------------------------------------------------------
// Resources and classes.

BOOL WinAddResource(ULONG ulType, ULONG idRes, const void *pData)
{
    // Null data is refused; adding the same type and id again replaces the earlier pointer.
    if (!pData)
        return FALSE;
    Resources()[{ulType, idRes}] = pData;
    return TRUE;
}

// Refuses an empty name or a null procedure; registering a name again replaces its procedure and
// style.
BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG)
{
    if (!pszClassName || !*pszClassName || !pfnWndProc)
        return FALSE;
    Classes()[pszClassName] = {pfnWndProc, flStyle};
    return TRUE;
}

// The procedure of a registered class; nullptr when unknown.
static PFNWP ClassProc(PCSZ pszClass)
{
    // A null name is looked up as the empty string, which registration never stores, so it yields
    // nullptr.
    auto it = Classes().find(pszClass ? pszClass : "");
    return it == Classes().end() ? nullptr : it->second.pfn;
}

// ---------------------------------------------------------------------------
// Anchor block and queue.

HAB WinQueryAnchorBlock(HWND)
{
    // There is only one anchor block: 1 while the application exists, otherwise 0.
    return pApp != nullptr ? 1 : 0;
}

// A second call returns 1 without creating another application. With no platform or display
// variable set, it returns 0 rather than letting Qt fail.
HAB WinInitialize(ULONG)
{
    if (pApp)
        return 1;
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return 0;
    // Static because QApplication keeps referring to argc and argv, so they must outlive it.
    static int argc = 1;
    static char szName[] = "zt48";
    static char *argv[] = {szName, nullptr};
    fInInit = true;
    // The handler is swapped in only for the constructor and restored straight after.
    pfnQtHandlerBefore = qInstallMessageHandler(InitMessageHandler);
    pApp = new QApplication(argc, argv);
    qInstallMessageHandler(pfnQtHandlerBefore);
    fInInit = false;
    // Closing the last window does not quit; the program ends through WM_QUIT and its own loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("zt48"));
    // Qt's own dialogs (the file dialog) speak German like the rest of the
    // program, whatever the user's locale. Without the translations installed
    // they stay English, which is no reason not to run.
    auto *pTranslator = new QTranslator(pApp);
    if (pTranslator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(pTranslator);
    return 1;
}

// Destroys leftover top-level windows, runs the pending deferred deletes, restores the cursor and
// the queue, and only then deletes the application.
BOOL WinTerminate(HAB)
{
    if (!pApp)
        return FALSE;
    // Windows the program left behind go with the application.
    std::vector<HWND> tops;
    // Windows without a parent in the table are collected first, because WinDestroyWindow erases
    // table entries while the loop runs.
    for (auto &[h, p] : table)
        if (!PlFind(p->hwndParent))
            tops.push_back(h);
    for (HWND h : tops)
        WinDestroyWindow(h);
    // Deletes the widgets queued by deleteLater now, while the QApplication still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (fWaitPointer) {
        QApplication::restoreOverrideCursor();
        fWaitPointer = false;
    }
    // Returns FALSE and does nothing when no queue exists.
    WinDestroyMsgQueue(1);
    delete pApp;
    pApp = nullptr;
    return TRUE;
}

// Requires a nonzero anchor block and the application. It refuses a second queue and clears any
// quit left over from before.
HMQ WinCreateMsgQueue(HAB hab, LONG)
{
    if (!hab || !pApp || fQueue)
        return 0;
    pPoster = new Poster;
    fQueue = true;
    fQuit = false;
    return 1;
}

// The notifier goes before the pipe is closed, so its descriptor is never watched after closing.
// Each armed signal is reset to its default action, and the Poster's unsent events are dropped
// before it is deleted.
BOOL WinDestroyMsgQueue(HMQ)
{
    if (!fQueue)
        return FALSE;
    delete pSignalNotifier;
    pSignalNotifier = nullptr;
    for (int i = 0; i < 65; ++i) {
        if (signalPosts[i].fSet) {
            std::signal(i, SIG_DFL);
            signalPosts[i] = SignalPost{};
        }
    }
    if (afdSignal[0] >= 0) {
        close(afdSignal[0]);
        close(afdSignal[1]);
        afdSignal[0] = afdSignal[1] = -1;
    }
    QCoreApplication::removePostedEvents(pPoster);
    delete pPoster;
    pPoster = nullptr;
    fQueue = false;
    return TRUE;
}

// Never returns a real message. It runs Qt's events, waiting until at least one arrives, during
// which posted messages reach their windows through the Poster. It then returns WM_NULL with TRUE.
// A pending quit yields WM_QUIT with FALSE once and clears the flag, so a later loop can run
// again.
BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND, ULONG, ULONG)
{
    *pqmsg = QMSG{};
    if (!fQueue)
        return FALSE;
    // When a quit is already pending it skips the wait, which could otherwise block until some
    // unrelated event came in.
    if (!fQuit)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (fQuit) {
        fQuit = false;
        pqmsg->msg = WM_QUIT;
        return FALSE;
    }
    pqmsg->msg = WM_NULL;
    return TRUE;
}

// The WM_NULL from WinGetMsg dispatches nothing.
MRESULT WinDispatchMsg(HAB, PQMSG pqmsg)
{
    if (!pqmsg || !pqmsg->hwnd || pqmsg->msg == WM_NULL)
        return nullptr;
    return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

// Calls the window procedure directly; an unknown window, or one without a procedure, gives
// nullptr.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pfn)
        return nullptr;
    return p->pfn(hwnd, msg, mp1, mp2);
}

// An unknown id gives handle 0, so the send returns nullptr.
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinSendMsg(WinWindowFromID(hwndDlg, idItem), msg, mp1, mp2);
}

// On the Poster's thread the handle is checked at once; from other threads it is checked only on
// delivery. WM_QUIT is accepted with any handle.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (!fQueue || !pPoster)
        return FALSE;
    if (msg != WM_QUIT && QThread::currentThread() == pPoster->thread() && !PlFind(hwnd))
        return FALSE;
    QCoreApplication::postEvent(pPoster, new MsgEvent(hwnd, msg, mp1, mp2));
    return TRUE;
}

namespace
{
// The running timers by window and id; each belongs to its window's widget.
std::map<std::pair<HWND, ULONG>, QPointer<QTimer>> timers;
} // namespace

// One QTimer per window and id, parented to the widget so it dies with it. The QPointer then turns
// null, and the next start creates a new timer. Starting a running timer restarts it with the new
// interval. The result is the id, or 0 on failure.
ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return 0;
    QPointer<QTimer> &pt = timers[{hwnd, idTimer}];
    if (!pt) {
        pt = new QTimer(p->pw);
        // The record can be forgotten while its widget waits for deleteLater, so the timer checks
        // that the window still exists.
        QObject::connect(pt, &QTimer::timeout, [hwnd, idTimer] {
            if (PlFind(hwnd))
                WinSendMsg(hwnd, WM_TIMER, MPFROMSHORT(idTimer), MPVOID);
        });
    }
    pt->start(static_cast<int>(dtTimeout));
    return idTimer;
}

// deleteLater, so a call made from inside the timer's own timeout does not delete the timer while
// it is emitting.
BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer)
{
    auto it = timers.find({hwnd, idTimer});
    if (it == timers.end())
        return FALSE;
    if (it->second)
        it->second->deleteLater();
    timers.erase(it);
    return TRUE;
}

// Needs the queue and a signal from 1 to 64. The pipe and notifier are made once; arming the same
// signal again replaces its message. SA_RESTART makes interrupted system calls resume instead of
// failing with EINTR.
BOOL PlPostMsgOnSignal(int iSignal, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (!fQueue || iSignal <= 0 || iSignal >= 65)
        return FALSE;
    if (afdSignal[0] < 0) {
        if (pipe2(afdSignal, O_CLOEXEC | O_NONBLOCK) != 0)
            return FALSE;
        pSignalNotifier = new QSocketNotifier(afdSignal[0], QSocketNotifier::Read);
        QObject::connect(pSignalNotifier, &QSocketNotifier::activated, [] { SignalArrived(); });
    }
    signalPosts[iSignal] = {true, hwnd, msg, mp1, mp2};
    struct sigaction sa {
    };
    sa.sa_handler = SignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(iSignal, &sa, nullptr) == 0 ? TRUE : FALSE;
}

// Runs non-input events in slices of at most 50 ms until the top-level window is exposed, ulMsMax
// milliseconds pass, or a quit is pending. The QPointer notices a window deleted meanwhile.
// Returns whether it is exposed.
BOOL PlWartenBisPlatziert(HWND hwnd, ULONG ulMsMax)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return FALSE;
    QPointer<QWidget> pw = p->pw->window();
    if (!pw || !pw->isVisible())
        return FALSE;
    auto platziert = [&pw] { return pw && pw->windowHandle() != nullptr && pw->windowHandle()->isExposed(); };
    QDeadlineTimer frist(static_cast<qint64>(ulMsMax));
    // The user's input waits: nothing may be clicked in a window not yet shown.
    while (!platziert() && !frist.hasExpired() && !fQuit)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents,
                                        50);
    return platziert() ? TRUE : FALSE;
}

// Delivers the posted events, posted messages included, then runs whatever is pending without
// waiting.
void PlDispatchPending()
{
    if (!pApp)
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------------------
// Windows.

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND, ULONG id, PVOID, PVOID)
{
    // y counts from the parent's bottom: with a parent 300 high, y = 20 and cy = 40 give a Qt top
    // of 300 − 60 = 240. The class is tried as a control first and, when that yields no window, as
    // a registered client class.
    if (!pApp)
        return 0;
    PlWnd *pParent = PlFind(hwndParent);
    // The parent must be the desktop or a window that still exists.
    if (hwndParent != HWND_DESKTOP && !pParent)
        return 0;
    QWidget *pwParent = pParent ? pParent->pw.data() : nullptr;
    int hParent = pwParent ? pwParent->height() : PlScreen().height();
    QRect rc(x, hParent - (y + cy), cx, cy);
    PlWnd *p = PlCreateControl(pszClass, pwParent, hwndParent, hwndOwner, id, flStyle, pszName, rc);
    // A top-level window's size is its frame's.
    if (p && !pwParent)
        WinSetWindowPos(p->hwnd, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
    if (!p) {
        p = PlCreateClient(pszClass, pwParent, hwndParent, hwndOwner, id, flStyle);
        if (!p)
            return 0;
        p->pw->setGeometry(rc);
        if (!pwParent)
            WinSetWindowPos(p->hwnd, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
        // A nonzero WM_CREATE result refuses creation: the window is destroyed and 0 is returned.
        if (WinSendMsg(p->hwnd, WM_CREATE, MPVOID, MPVOID)) {
            WinDestroyWindow(p->hwnd);
            return 0;
        }
        if (flStyle & WS_VISIBLE)
            p->pw->show();
    }
    return p->hwnd;
}

// The QPointer is taken before Forget erases the record. The widget is hidden now and deleted
// later, so it is not deleted in the middle of an event it is handling; Qt deletes its child
// widgets along with it.
BOOL WinDestroyWindow(HWND hwnd)
{
    PlWnd *p = PlFind(hwnd);
    if (!p)
        return FALSE;
    QPointer<QWidget> pw = p->pw;
    Forget(hwnd);
    if (pw) {
        pw->hide();
        pw->deleteLater();
    }
    return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd)
{
    return PlFind(hwnd) ? TRUE : FALSE;
}

// WM_CLOSE ends the application by posting WM_QUIT; WM_PAINT fills the update area with the window
// brush; every other message gives nullptr.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM)
{
    switch (msg) {
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return nullptr;
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        GpiErase(hps);
        WinEndPaint(hps);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Returns the previous procedure so the new one can pass messages on to it; a null procedure is
// refused.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !pfnwp)
        return nullptr;
    PFNWP pfnOld = p->pfn;
    p->pfn = pfnwp;
    return pfnOld;
}

// Only QW_PARENT and QW_OWNER are answered; any other code gives 0.
HWND WinQueryWindow(HWND hwnd, LONG lCode)
{
    PlWnd *p = PlFind(hwnd);
    if (!p)
        return 0;
    switch (lCode) {
    case QW_PARENT:
        return p->hwndParent;
    case QW_OWNER:
        return p->hwndOwner;
    default:
        return 0;
    }
}

// Searches direct children only, in creation order, and returns the first one with a matching id.
HWND WinWindowFromID(HWND hwndParent, ULONG id)
{
    PlWnd *p = PlFind(hwndParent);
    if (!p)
        return 0;
    for (HWND c : p->children) {
        PlWnd *pc = PlFind(c);
        if (pc && pc->id == id)
            return c;
    }
    return 0;
}

// Only QWS_ID is answered; any other index gives 0.
USHORT WinQueryWindowUShort(HWND hwnd, LONG index)
{
    PlWnd *p = PlFind(hwnd);
    return p && index == QWS_ID ? static_cast<USHORT>(p->id) : 0;
}

// The result is cleared first. The desktop reports the screen size at (0, 0).
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp)
{
    if (!pswp)
        return FALSE;
    *pswp = SWP{};
    pswp->hwnd = hwnd;
    if (hwnd == HWND_DESKTOP) {
        pswp->cx = PlScreen().width();
        pswp->cy = PlScreen().height();
        return TRUE;
    }
    PlWnd *p = PlFind(hwnd);
    return p && WindowRect(p, pswp) ? TRUE : FALSE;
}

// The size is set before the move, because the y flip uses the new height. For a top-level window
// the cx of 408 with side margins of 4 becomes a client width of 400. With a 1080-pixel screen, y
// = 100 and a frame height of 330, the window moves to top 1080 − 430 = 650.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return FALSE;
    QWidget *w = p->pw;
    if ((fl & SWP_SIZE) && w->isWindow()) {
        QMargins m = FrameMargins(w);
        w->resize(std::max(0, cx - m.left() - m.right()), std::max(0, cy - m.top() - m.bottom()));
    } else if (fl & SWP_SIZE) {
        w->resize(cx, cy);
    }
    if (fl & SWP_MOVE) {
        if (w->isWindow()) {
            int hFrame = FrameRect(w).height();
            w->move(x, PlScreen().height() - (y + hFrame));
        } else {
            QWidget *parent = w->parentWidget();
            int hParent = parent ? parent->height() : PlScreen().height();
            w->move(x, hParent - (y + w->height()));
        }
    }
    // Only HWND_TOP and HWND_BOTTOM affect the stacking order.
    if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_TOP)
        w->raise();
    if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_BOTTOM)
        w->lower();
    // Show comes before hide, so SWP_SHOW together with SWP_HIDE leaves the window hidden.
    if (fl & SWP_SHOW)
        w->show();
    if (fl & SWP_HIDE)
        w->hide();
    if (fl & SWP_ACTIVATE)
        w->activateWindow();
    return TRUE;
}

// Each point is converted to Qt's global coordinates and back: (10, 20) in a widget 300 high
// becomes local (10, 280), is mapped to global, then mapped into the target and flipped by the
// target's height.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt)
{
    if (!pptl || cwpt < 0)
        return FALSE;
    PlWnd *pFrom = hwndFrom == HWND_DESKTOP ? nullptr : PlFind(hwndFrom);
    PlWnd *pTo = hwndTo == HWND_DESKTOP ? nullptr : PlFind(hwndTo);
    if ((hwndFrom != HWND_DESKTOP && (!pFrom || !pFrom->pw)) ||
        (hwndTo != HWND_DESKTOP && (!pTo || !pTo->pw)))
        return FALSE;
    int cyScreen = PlScreen().height();
    for (LONG i = 0; i < cwpt; ++i) {
        // Through Qt's global coordinates, y from the top.
        QPoint pt(pptl[i].x, cyScreen - pptl[i].y);
        if (pFrom)
            pt = pFrom->pw->mapToGlobal(QPoint(pptl[i].x, pFrom->pw->height() - pptl[i].y));
        if (pTo) {
            pt = pTo->pw->mapFromGlobal(pt);
            pptl[i] = {pt.x(), pTo->pw->height() - pt.y()};
        } else {
            pptl[i] = {pt.x(), cyScreen - pt.y()};
        }
    }
    return TRUE;
}

namespace
{

// The user's settings file; read afresh, so a changed XDG_CONFIG_HOME counts.
QString SettingsFile()
{
    // Looked up again on each call, under the generic configuration location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zt48/zt48.conf");
}

// The application name and key form the group "App/Key" for the stored values.
QString SettingsKey(PCSZ pszAppName, PCSZ pszKeyName)
{
    return PlFromCp850(pszAppName) + QLatin1Char('/') + PlFromCp850(pszKeyName);
}

// Whether a window whose frame stands at rc can be taken by its title bar:
// a strip along its top edge lies on some screen.
bool TitleOnScreen(const QRect &rc)
{
    // Checks a strip 16 pixels high along the frame's top. The strip counts when some screen's
    // available area holds all 16 rows over at least 64 pixels, or the frame's full width when it
    // is narrower. A frame at x = −1000, 800 wide, ends at x = −201 and fails.
    QRect rcTitle(rc.left(), rc.top(), rc.width(), 16);
    for (QScreen *s : QGuiApplication::screens()) {
        QRect rcOn = rcTitle.intersected(s->availableGeometry());
        if (rcOn.width() >= std::min(64, rc.width()) && rcOn.height() >= 16)
            return true;
    }
    return false;
}

} // namespace

QString PlSettingsFile()
{
    return SettingsFile();
}

// Stores the frame's top-left corner, the normal client size and whether the window is maximised.
// For a maximised or minimised window the corner is derived from normalGeometry minus the margins.
// The result reflects the settings' status after sync.
BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw || !p->pw->isWindow() || !pszAppName || !pszKeyName)
        return FALSE;
    QWidget *w = p->pw;
    // A maximised window keeps the place it returns to.
    bool fNormal = !w->isMaximized() && !w->isMinimized();
    QRect rcNormal = fNormal ? w->geometry() : w->normalGeometry();
    QMargins m = FrameMargins(w);
    QPoint ptFrame = fNormal ? FrameRect(w).topLeft() : rcNormal.topLeft() - QPoint(m.left(), m.top());
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    QString sKey = SettingsKey(pszAppName, pszKeyName);
    settings.setValue(sKey + QStringLiteral("/Platz"), ptFrame);
    settings.setValue(sKey + QStringLiteral("/Groesse"), rcNormal.size());
    settings.setValue(sKey + QStringLiteral("/Maximiert"), w->isMaximized());
    settings.sync();
    return settings.status() == QSettings::NoError ? TRUE : FALSE;
}

// Without a valid, non-empty stored size it changes nothing and returns FALSE.
BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw || !p->pw->isWindow() || !pszAppName || !pszKeyName)
        return FALSE;
    QWidget *w = p->pw;
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    QString sKey = SettingsKey(pszAppName, pszKeyName);
    QSize size = settings.value(sKey + QStringLiteral("/Groesse")).toSize();
    if (!size.isValid() || size.isEmpty())
        return FALSE;
    // Never larger than the screen it comes to, never smaller than its content.
    QRect rcScreen = PlScreen();
    // A saved 2000×1200 on a 1920×1080 screen becomes 1920×1080, then grows again to the minimum
    // size hint if that is larger.
    size = size.boundedTo(rcScreen.size()).expandedTo(w->minimumSizeHint());
    w->resize(size);
    QVariant vPlatz = settings.value(sKey + QStringLiteral("/Platz"));
    if (vPlatz.isValid()) {
        QPoint pt = vPlatz.toPoint();
        // A stored corner is used only if the title bar would be reachable there; otherwise the
        // window keeps its current place.
        if (TitleOnScreen(QRect(pt, size.grownBy(FrameMargins(w)))))
            w->move(pt);
    }
    // Maximising comes after the resize, so the restored size is the one the window returns to.
    if (settings.value(sKey + QStringLiteral("/Maximiert")).toBool())
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
    return TRUE;
}

// Only the screen width and height are known; any other value gives 0.
LONG WinQuerySysValue(HWND, LONG iSysValue)
{
    switch (iSysValue) {
    case SV_CXSCREEN:
        return PlScreen().width();
    case SV_CYSCREEN:
        return PlScreen().height();
    default:
        return 0;
    }
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return FALSE;
    p->pw->setVisible(fShow != FALSE);
    return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd)
{
    PlWnd *p = PlFind(hwnd);
    return p && p->pw && p->pw->isVisible() ? TRUE : FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return FALSE;
    p->pw->setEnabled(fEnable != FALSE);
    return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd)
{
    PlWnd *p = PlFind(hwnd);
    return p && p->pw && p->pw->isEnabled() ? TRUE : FALSE;
}

// Focus often sits on an inner Qt widget of a control, so the search climbs to the first ancestor
// that carries a handle.
HWND WinQueryFocus(HWND)
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (HWND h = PlHwndOf(w))
            return h;
    return 0;
}

// A null text is set as empty text.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return FALSE;
    PlSetWindowText(p, PlFromCp850(pszText ? pszText : ""));
    return TRUE;
}

// Copies at most cchBufferMax − 1 bytes and always terminates the buffer: with a buffer of 5 and
// the text "Hallo Welt" it writes "Hall" and returns 4.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer)
{
    if (!pchBuffer || cchBufferMax <= 0)
        return 0;
    pchBuffer[0] = '\0';
    PlWnd *p = PlFind(hwnd);
    if (!p)
        return 0;
    std::string s = PlWindowText(p);
    size_t cch = std::min(s.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, s.data(), cch);
    pchBuffer[cch] = '\0';
    return static_cast<LONG>(cch);
}

// The full byte length, not limited by any buffer.
LONG WinQueryWindowTextLength(HWND hwnd)
{
    PlWnd *p = PlFind(hwnd);
    return p ? static_cast<LONG>(PlWindowText(p).size()) : 0;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText)
{
    return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer)
{
    return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

// The first four bytes are read as 0xRRGGBB: 0x00FF8000 becomes (255, 128, 0). Any other parameter
// id gives FALSE.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw || !pbParam || cbParam < sizeof(ULONG))
        return FALSE;
    ULONG rgb;
    std::memcpy(&rgb, pbParam, sizeof rgb);
    QColor c((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    QPalette pal = p->pw->palette();
    if (id == PP_FOREGROUNDCOLOR) {
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::ButtonText, c);
        pal.setColor(QPalette::Text, c);
    } else if (id == PP_BACKGROUNDCOLOR) {
        pal.setColor(QPalette::Window, c);
        pal.setColor(QPalette::Base, c);
        // Without auto-fill, the widget would not paint the Window colour behind itself.
        p->pw->setAutoFillBackground(true);
    } else {
        return FALSE;
    }
    p->pw->setPalette(pal);
    return TRUE;
}

// The rectangle counts up from the bottom, with exclusive right and top edges. In a widget 100
// high, xLeft 0, yBottom 10, xRight 50 and yTop 40 become Qt points (0, 60) to (49, 89).
BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return FALSE;
    if (prcl) {
        int h = p->pw->height();
        p->pw->update(
            QRect(QPoint(prcl->xLeft, h - prcl->yTop), QPoint(prcl->xRight - 1, h - prcl->yBottom - 1)));
    } else {
        p->pw->update();
    }
    // findChildren searches recursively, so every descendant is repainted, not just direct
    // children.
    if (fIncludeChildren)
        for (QWidget *c : p->pw->findChildren<QWidget *>())
            c->update();
    return TRUE;
}

// Only a null region, meaning the whole window, is accepted; any real region gives FALSE.
BOOL WinInvalidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren)
{
    if (hrgn)
        return FALSE;
    return WinInvalidateRect(hwnd, nullptr, fIncludeChildren);
}

// Called by the client widget around its WM_PAINT.
void PlPaintBegin(QWidget *pw, QPaintEvent *pe)
{
    // Marks which widget is inside its paint event, and with which event, for WinBeginPaint.
    paint.pw = pw;
    paint.pe = pe;
}
void PlPaintEnd()
{
    paint = PaintState{};
}

// Each call returns a new handle for a known window. Inside that widget's paint event it gets a
// painter and the update rectangle; otherwise it gets no painter and an empty rectangle, so
// drawing through it does nothing.
HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return 0;
    HPS hps = hpsNext++;
    PsRec &rec = spaces[hps];
    rec.pw = p->pw;
    if (paint.pw == p->pw && paint.pe) {
        rec.painter = std::make_unique<QPainter>(p->pw.data());
        rec.rc = paint.pe->rect();
    }
    // Converted back to bottom-origin: an update rectangle of 200×100 at (0, 0) in a widget 100
    // high gives xLeft 0, xRight 200, yTop 100, yBottom 0.
    if (prclPaint) {
        int h = p->pw->height();
        prclPaint->xLeft = rec.rc.left();
        prclPaint->xRight = rec.rc.right() + 1;
        prclPaint->yTop = h - rec.rc.top();
        prclPaint->yBottom = h - (rec.rc.bottom() + 1);
    }
    return hps;
}

// Without a painter it draws nothing but still returns TRUE.
BOOL GpiErase(HPS hps)
{
    auto it = spaces.find(hps);
    if (it == spaces.end())
        return FALSE;
    if (it->second.painter && it->second.pw)
        it->second.painter->fillRect(it->second.rc, it->second.pw->palette().brush(QPalette::Window));
    return TRUE;
}

BOOL WinEndPaint(HPS hps)
{
    return spaces.erase(hps) ? TRUE : FALSE;
}

// The responder's hook takes precedence and works even before WinInitialize.
BOOL WinAlarm(HWND, ULONG rgfType)
{
    if (responder.pfnAlarm) {
        responder.pfnAlarm(rgfType);
        return TRUE;
    }
    if (!pApp)
        return FALSE;
    QApplication::beep();
    return TRUE;
}

// Only the arrow and wait pointers exist, and each handle is simply its id.
HPOINTER WinQuerySysPointer(HWND, LONG lId, BOOL)
{
    return lId == SPTR_ARROW || lId == SPTR_WAIT ? static_cast<HPOINTER>(lId) : 0;
}

// Repeated wait requests push the cursor once, so a single arrow undoes them. An arrow restores
// only what this layer has pushed.
BOOL WinSetPointer(HWND, HPOINTER hptr)
{
    if (!pApp)
        return FALSE;
    if (hptr == SPTR_WAIT) {
        if (!fWaitPointer)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        fWaitPointer = true;
        return TRUE;
    }
    if (hptr == SPTR_ARROW) {
        if (fWaitPointer)
            QApplication::restoreOverrideCursor();
        fWaitPointer = false;
        return TRUE;
    }
    return FALSE;
}

// A null pointer clears every hook.
void PlSetResponder(const PlResponder *pResponder)
{
    responder = pResponder ? *pResponder : PlResponder{};
}

// Registered classes for the frame code.
PFNWP PlClassProc(PCSZ pszClass)
{
    return ClassProc(pszClass);
}

// ---------------------------------------------------------------------------
// Text in a client window's paint.

namespace
{
// What WinDrawText drew while PlPaintedText renders a window.
bool fTextAufzeichnen = false;
// Each drawn line's CP850 bytes followed by a newline; the red recording keeps only the CLR_RED
// lines.
std::string sTextAufgezeichnet;
std::string sRotAufgezeichnet;
} // namespace

// A negative cchText means the text is null-terminated. DT_QUERYEXTENT only measures, setting the
// right edge from the text width and the bottom from one line height. CP850 is single-byte, so a
// character index into s equals a byte offset into lpchText.
LONG WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG, ULONG flCmd)
{
    auto it = spaces.find(hps);
    if (it == spaces.end() || !it->second.pw || !lpchText || !prcl)
        return 0;
    size_t cch = cchText < 0 ? std::strlen(lpchText) : static_cast<size_t>(cchText);
    QString s = PlFromCp850(lpchText, cch);
    QWidget *pw = it->second.pw;
    QFontMetrics fm(pw->font());
    int h = pw->height();
    if (flCmd & DT_QUERYEXTENT) {
        prcl->xRight = prcl->xLeft + fm.horizontalAdvance(s);
        prcl->yBottom = prcl->yTop - fm.height();
        return static_cast<LONG>(cch);
    }
    // Draws the longest prefix, ending at a space or at the end of the text, that fits the width.
    // It returns the bytes used plus the spaces that follow, so the caller can move on: for "ab cd
    // ef" with room for "ab cd", it draws 5 and returns 6.
    if (flCmd & DT_WORDBREAK) {
        const int cxBreite = static_cast<int>(prcl->xRight - prcl->xLeft);
        qsizetype cchPasst = 0;
        for (qsizetype i = 0; i <= s.size(); ++i)
            if ((i == s.size() || s[i] == ' ') && fm.horizontalAdvance(s.left(i)) <= cxBreite)
                cchPasst = i;
        if (cchPasst == 0) // one word wider than the line: as much of it as fits
            while (cchPasst < s.size() && fm.horizontalAdvance(s.left(cchPasst + 1)) <= cxBreite)
                ++cchPasst;
        // At least one character is consumed, even when none fits, so a caller that loops over the
        // lines always advances.
        if (cchPasst == 0)
            cchPasst = std::min<qsizetype>(1, s.size());
        qsizetype cchWeiter = cchPasst;
        while (cchWeiter < s.size() && s[cchWeiter] == ' ')
            ++cchWeiter;
        s.truncate(cchPasst);
        cch = static_cast<size_t>(cchWeiter);
        if (it->second.painter) {
            QRect rc(QPoint(prcl->xLeft, h - prcl->yTop), QPoint(prcl->xRight - 1, h - prcl->yBottom - 1));
            it->second.painter->setFont(pw->font());
            it->second.painter->setPen(clrFore == CLR_RED ? QColor(Qt::red)
                                                          : pw->palette().color(QPalette::WindowText));
            it->second.painter->drawText(rc, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
            if (fTextAufzeichnen) {
                sTextAufgezeichnet += std::string(lpchText, static_cast<size_t>(cchPasst)) + "\n";
                if (clrFore == CLR_RED)
                    sRotAufgezeichnet += std::string(lpchText, static_cast<size_t>(cchPasst)) + "\n";
            }
        }
        return static_cast<LONG>(cch);
    }
    // Without word breaking the whole text is drawn on one line, and every byte counts as
    // consumed.
    if (it->second.painter) {
        QRect rc(QPoint(prcl->xLeft, h - prcl->yTop), QPoint(prcl->xRight - 1, h - prcl->yBottom - 1));
        it->second.painter->setFont(pw->font());
        it->second.painter->setPen(clrFore == CLR_RED ? QColor(Qt::red)
                                                      : pw->palette().color(QPalette::WindowText));
        it->second.painter->drawText(rc, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
        if (fTextAufzeichnen) {
            sTextAufgezeichnet += std::string(lpchText, cch) + "\n";
            if (clrFore == CLR_RED)
                sRotAufgezeichnet += std::string(lpchText, cch) + "\n";
        }
    }
    return static_cast<LONG>(cch);
}

namespace
{
// Renders the window and copies one of the recordings.
LONG Aufzeichnen(HWND hwnd, PSZ pszText, LONG cbMax, bool fRot)
{
    // grab renders the widget synchronously, so its paint runs WinDrawText while recording is on.
    // Bad arguments give −1; otherwise the result is the byte count, truncated to cbMax − 1 and
    // terminated.
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw || !pszText || cbMax <= 0)
        return -1;
    fTextAufzeichnen = true;
    sTextAufgezeichnet.clear();
    sRotAufgezeichnet.clear();
    (void)p->pw->grab();
    fTextAufzeichnen = false;
    const std::string &s = fRot ? sRotAufgezeichnet : sTextAufgezeichnet;
    size_t cb = std::min(s.size(), static_cast<size_t>(cbMax - 1));
    std::memcpy(pszText, s.data(), cb);
    pszText[cb] = '\0';
    return static_cast<LONG>(cb);
}
} // namespace

// Every line drawn during one render.
LONG PlPaintedText(HWND hwnd, PSZ pszText, LONG cbMax)
{
    return Aufzeichnen(hwnd, pszText, cbMax, false);
}

// Only the lines drawn in CLR_RED.
LONG PlPaintedRedText(HWND hwnd, PSZ pszText, LONG cbMax)
{
    return Aufzeichnen(hwnd, pszText, cbMax, true);
}
