// The main frame window over QMainWindow: its menu bar built from a menu
// template, its icon, and the client window of a registered class that
// receives the frame's messages (WM_CREATE, WM_SIZE, WM_PAINT, WM_COMMAND
// from the menu, WM_CLOSE from the window manager).
#include "plwinintern.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QResizeEvent>

namespace
{

// The frame: a close request from the window manager goes to the client as
// WM_CLOSE; the window stays until the program destroys it.
class FrameWidget : public QMainWindow
{
  public:
    void closeEvent(QCloseEvent *e) override
    {
        e->ignore();
        HWND hwndFrame = PlHwndOf(this);
        HWND hwndClient = WinWindowFromID(hwndFrame, FID_CLIENT);
        WinSendMsg(hwndClient ? hwndClient : hwndFrame, WM_CLOSE, MPVOID, MPVOID);
    }
};

// A client window: paints and resizes through its window procedure.
class ClientWidget : public QWidget
{
  public:
    explicit ClientWidget(QWidget *parent) : QWidget(parent) {}
    void paintEvent(QPaintEvent *e) override
    {
        PlPaintBegin(this, e);
        WinSendMsg(PlHwndOf(this), WM_PAINT, MPVOID, MPVOID);
        PlPaintEnd();
    }
    void resizeEvent(QResizeEvent *e) override
    {
        QSize o = e->oldSize().isValid() ? e->oldSize() : QSize(0, 0);
        WinSendMsg(PlHwndOf(this), WM_SIZE, MPFROM2SHORT(o.width(), o.height()),
                   MPFROM2SHORT(e->size().width(), e->size().height()));
    }
};

// Sets an attribute on a menu entry; a submenu passes it on to its items,
// so disabling a submenu disables everything in it.
void SetMenuAttr(PlWnd *pMenu, USHORT id, USHORT usMask, USHORT usValue)
{
    PlMenuEntry &e = pMenu->menu[id];
    e.afAttribute = static_cast<USHORT>((e.afAttribute & ~usMask) | (usValue & usMask));
    if (e.pAction) {
        if (usMask & MIA_DISABLED)
            e.pAction->setEnabled(!(e.afAttribute & MIA_DISABLED));
        if (usMask & MIA_CHECKED) {
            e.pAction->setCheckable(true);
            e.pAction->setChecked(e.afAttribute & MIA_CHECKED);
        }
    }
    if (e.pSubmenu && (usMask & MIA_DISABLED)) {
        for (auto &[idChild, child] : pMenu->menu)
            if (child.idParent == id)
                SetMenuAttr(pMenu, idChild, MIA_DISABLED, usValue);
    }
}

// Builds the menu bar from its template; false when an item names a parent
// that is not a submenu listed before it.
bool BuildMenu(PlWnd *pMenu, QMenuBar *bar, const MENUTEMPLATE *pt, HWND hwndFrame)
{
    for (ULONG i = 0; i < pt->cItems; ++i) {
        const MENUITEMDEF &d = pt->pItems[i];
        QMenu *parentMenu = nullptr;
        if (d.idParent) {
            auto it = pMenu->menu.find(d.idParent);
            if (it == pMenu->menu.end() || !it->second.pSubmenu)
                return false;
            parentMenu = it->second.pSubmenu;
        }
        PlMenuEntry e;
        e.idParent = d.idParent;
        if (d.afStyle & MIS_SEPARATOR) {
            e.pAction = parentMenu ? parentMenu->addSeparator() : bar->addSeparator();
        } else if (d.afStyle & MIS_SUBMENU) {
            e.pSubmenu = parentMenu ? parentMenu->addMenu(PlMnemonicText(d.pszText))
                                    : bar->addMenu(PlMnemonicText(d.pszText));
            e.pAction = e.pSubmenu->menuAction();
        } else {
            e.pAction = parentMenu ? parentMenu->addAction(PlMnemonicText(d.pszText))
                                   : bar->addAction(PlMnemonicText(d.pszText));
            USHORT id = d.id;
            // Menu commands are posted to the client, as a click's command is.
            QObject::connect(e.pAction, &QAction::triggered, [hwndFrame, id] {
                HWND hwndClient = WinWindowFromID(hwndFrame, FID_CLIENT);
                WinPostMsg(hwndClient ? hwndClient : hwndFrame, WM_COMMAND, MPFROMSHORT(id),
                           MPFROM2SHORT(CMDSRC_MENU, FALSE));
            });
        }
        pMenu->menu[d.id] = e;
        if (d.afAttribute)
            SetMenuAttr(pMenu, d.id, d.afAttribute, d.afAttribute);
    }
    return true;
}

} // namespace

PlWnd *PlCreateClient(PCSZ pszClass, QWidget *pwParent, HWND hwndParent, HWND hwndOwner, ULONG id,
                      ULONG flStyle)
{
    PFNWP pfn = PlClassProc(pszClass);
    if (!pfn)
        return nullptr;
    auto *w = new ClientWidget(pwParent);
    return PlNewWindow(PlKind::Client, w, hwndParent, hwndOwner, id, flStyle, pfn);
}

MRESULT EXPENTRY PlFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The frame hands commands and close requests on to its client.
    if (msg == WM_COMMAND || msg == WM_CLOSE) {
        if (HWND hwndClient = WinWindowFromID(hwnd, FID_CLIENT))
            return WinSendMsg(hwndClient, msg, mp1, mp2);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The menu bar's messages: item attributes.
MRESULT EXPENTRY PlMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PlWnd *p = PlFind(hwnd);
    if (!p)
        return nullptr;
    USHORT id = SHORT1FROMMP(mp1);
    bool fSubmenus = SHORT2FROMMP(mp1) != 0;
    auto it = p->menu.find(id);
    if (it == p->menu.end() || (!fSubmenus && it->second.idParent != 0))
        return msg == MM_SETITEMATTR ? MRFROMLONG(FALSE) : nullptr;
    switch (msg) {
    case MM_SETITEMATTR:
        SetMenuAttr(p, id, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return MRFROMLONG(TRUE);
    case MM_QUERYITEMATTR:
        return MRFROMSHORT(it->second.afAttribute & SHORT1FROMMP(mp2));
    default:
        return nullptr;
    }
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE, ULONG idResources, HWND *phwndClient)
{
    if (phwndClient)
        *phwndClient = 0;
    if (!qApp || hwndParent != HWND_DESKTOP || !PlClassProc(pszClientClass))
        return 0;
    ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
    const MENUTEMPLATE *ptMenu = nullptr;
    if (fl & FCF_MENU) {
        ptMenu = static_cast<const MENUTEMPLATE *>(PlResource(RT_MENU, idResources));
        if (!ptMenu)
            return 0;
    }

    auto *w = new FrameWidget;
    PlWnd *pFrame = PlNewWindow(PlKind::Frame, w, HWND_DESKTOP, 0, idResources, flStyle, PlFrameProc);
    HWND hwndFrame = pFrame->hwnd;
    w->setWindowTitle(PlFromCp850(pszTitle));
    Qt::WindowFlags wf = Qt::Window | Qt::CustomizeWindowHint;
    if (fl & FCF_TITLEBAR)
        wf |= Qt::WindowTitleHint;
    if (fl & FCF_SYSMENU)
        wf |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (fl & FCF_MINBUTTON)
        wf |= Qt::WindowMinimizeButtonHint;
    if (fl & FCF_MAXBUTTON)
        wf |= Qt::WindowMaximizeButtonHint;
    w->setWindowFlags(wf);
    if (fl & FCF_ICON) {
        if (auto pszIcon = static_cast<const char *>(PlResource(RT_POINTER, idResources))) {
            QIcon icon(QString::fromUtf8(pszIcon));
            w->setWindowIcon(icon);
            QApplication::setWindowIcon(icon);
        }
    }
    if (ptMenu) {
        PlWnd *pMenu = PlNewWindow(PlKind::Menu, w->menuBar(), hwndFrame, hwndFrame, FID_MENU, 0, PlMenuProc);
        if (!BuildMenu(pMenu, w->menuBar(), ptMenu, hwndFrame)) {
            WinDestroyWindow(hwndFrame);
            return 0;
        }
    }
    PlWnd *pClient = PlCreateClient(pszClientClass, w, hwndFrame, hwndFrame, FID_CLIENT, flClientStyle);
    w->setCentralWidget(pClient->pw);
    HWND hwndClient = pClient->hwnd;
    // The window system's first place, in a size that shows the menu whole.
    w->resize(std::max(560, w->menuBar()->sizeHint().width() + 40), 360);

    if (WinSendMsg(hwndClient, WM_CREATE, MPVOID, MPVOID)) {
        WinDestroyWindow(hwndFrame);
        return 0;
    }
    if (!PlFind(hwndFrame))
        return 0;
    if (flStyle & WS_VISIBLE)
        w->show();
    if (phwndClient)
        *phwndClient = hwndClient;
    return hwndFrame;
}
