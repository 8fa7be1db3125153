// Inside the window layer: the handle table, the record of each window, the
// text conversion at the widget boundary, and the pieces the layer's source
// files share. Not for the logic.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "plwin.h"

class QAction;
class QButtonGroup;
class QDialog;
class QMenu;

enum class PlKind { Frame, Client, Menu, Dialog, Static, Button, Entry, ListBox, Spin, Mle, Bild };

// One entry of a frame's menu.
struct PlMenuEntry {
    QAction *pAction = nullptr; // the item, or the submenu's title
    QMenu *pSubmenu = nullptr;  // for MIS_SUBMENU
    USHORT idParent = 0;
    USHORT afAttribute = 0;
};

// Everything the layer knows of one window.
struct PlWnd {
    HWND hwnd = 0;
    PlKind kind = PlKind::Static;
    ULONG id = 0;
    ULONG flStyle = 0;
    HWND hwndParent = 0;
    HWND hwndOwner = 0;
    PFNWP pfn = nullptr;
    QPointer<QWidget> pw;
    std::vector<HWND> children; // in creation order

    // Dialogs
    bool fDismissed = false;
    ULONG ulResult = 0;
    bool fBuilding = false; // no notifications while the template is built

    // Multi-line fields
    char *pImpExp = nullptr;
    ULONG cbImpExp = 0;
    ULONG ulFormat = MLFIE_CFTEXT;

    // Menus
    std::map<USHORT, PlMenuEntry> menu;
};

// The handle table (user-interface thread only).
PlWnd *PlFind(HWND hwnd);
PlWnd *PlNewWindow(PlKind kind, QWidget *pw, HWND hwndParent, HWND hwndOwner, ULONG id, ULONG flStyle,
                   PFNWP pfn);
// The handle of the widget, 0 when it has none.
HWND PlHwndOf(const QWidget *pw);
// The widget a top-level window owned by hwndOwner takes as its Qt parent
// (the owner's window), nullptr for the desktop.
QWidget *PlOwnerWindow(HWND hwndOwner);
// Screen geometry (the primary screen).
QRect PlScreen();
// The user's settings file ($XDG_CONFIG_HOME/zt48/zt48.conf), read afresh.
QString PlSettingsFile();
// A modal window that the window manager minimises comes straight back,
// with its owner: minimised, it would take the program out of sight while
// it still holds every other window. (Some window managers, openbox among
// them, offer minimise on dialogs whatever the window's hints say.)
void PlNoMinimise(QWidget *w);

// Code page 850 <-> Qt's Unicode.
QString PlFromCp850(PCSZ psz);
QString PlFromCp850(const char *pch, size_t cch);
std::string PlToCp850(const QString &s);
// A menu or button text: "~" marks the mnemonic (Qt's "&").
QString PlMnemonicText(PCSZ psz);

// Resources registered by the program.
const void *PlResource(ULONG ulType, ULONG idRes);

// The responder installed by a test (entries may be nullptr).
const PlResponder &PlTestResponder();

// True once WM_QUIT has been posted and not yet taken by WinGetMsg.
bool PlQuitPending();
// Message boxes and file dialogs that run their own loop register here, so
// that a quit ends them.
void PlModalBegin(QDialog *pDlg);
void PlModalEnd(QDialog *pDlg);

// Sends WM_CONTROL from a control to its owner, unless its dialog is still
// being built.
void PlNotify(PlWnd *pCtl, USHORT usCode);
// Posts WM_COMMAND from a push button to its owner.
void PlCommand(PlWnd *pCtl);

// Built-in procedures of the frame, menu and controls.
MRESULT EXPENTRY PlFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY PlMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY PlControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Creates one control of a WC_ class on pwParent (nullptr: top level); the
// geometry in Qt pixels. nullptr for an unknown class.
PlWnd *PlCreateControl(PCSZ pszClass, QWidget *pwParent, HWND hwndParent, HWND hwndOwner, ULONG id,
                       ULONG flStyle, PCSZ pszText, const QRect &rc);
// A client window of a registered class; nullptr for an unknown class.
PlWnd *PlCreateClient(PCSZ pszClass, QWidget *pwParent, HWND hwndParent, HWND hwndOwner, ULONG id,
                      ULONG flStyle);

// The procedure of a registered class; nullptr when unknown.
PFNWP PlClassProc(PCSZ pszClass);
// The client widget brackets its WM_PAINT with these, so WinBeginPaint can
// paint on it.
class QPaintEvent;
void PlPaintBegin(QWidget *pw, QPaintEvent *pe);
void PlPaintEnd();

// The chart control (plwinbild.cpp): its widget and its procedure.
QWidget *PlNewBild(QWidget *pwParent, ULONG flStyle, PCSZ pszText);
MRESULT PlBildProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM mp2);

// Text of a control as the logic sees it, and setting it.
std::string PlWindowText(PlWnd *p);
void PlSetWindowText(PlWnd *p, const QString &s);
