// The window services the program and its print library call: anchor block
// and message queue, window classes and procedures, the main frame window
// with its menu, modal dialogs built from template tables, the controls the
// dialogs use and their messages, message boxes, the standard file dialog,
// pointers and window positions. Built on Qt 6 Widgets.
//
// How it maps to Qt:
// - A window handle (HWND) is a 32-bit number that names one widget in a
//   handle table. The table is one per process: this layer is a shared
//   library, so the program and the libraries it loads see the same windows.
//   Handles are used on the user-interface thread only; WinPostMsg alone may
//   be called from any thread.
// - WinSendMsg calls the window's procedure at once. WinPostMsg queues the
//   message as a Qt event; it is handled by the next message loop that runs
//   (WinGetMsg, a modal dialog's loop, a message box's loop).
// - Positions are in pixels with the origin at the lower-left corner and y
//   growing upward, relative to the window's parent; a top-level window (the
//   main frame, a dialog) is positioned on the screen. Dialog templates give
//   positions and sizes in dialog units: x units of a quarter of the dialog
//   font's average character width, y units of an eighth of its height.
// - Texts cross this interface in code page 850, the logic's code; the layer
//   converts them to and from Unicode at the widget boundary. A character
//   that code page 850 lacks, typed by the user, reads back as '?'.
// - Constants the logic does not fix have values of our own.
#pragma once
#include <cstdint>

#include "pltypes.h"

// ---------------------------------------------------------------------------
// Handles, message parameters, procedures.

typedef ULONG HWND;     // window: widget of the handle table; 0 = none
typedef ULONG HAB;      // anchor block: the process's Qt application
typedef ULONG HMQ;      // message queue of the user-interface thread
typedef ULONG HPS;      // presentation space (here: of a paint)
typedef ULONG HMODULE;  // resource module: 0 = the program itself
typedef ULONG HPOINTER; // mouse pointer
typedef ULONG HRGN;     // region: only 0 (the whole window) is offered
typedef ULONG *PULONG;
typedef LONG IPT; // offset into a multi-line field's text
typedef IPT *PIPT;

#define NULLHANDLE 0UL

// Message parameters and results carry either numbers or pointers.
typedef void *MPARAM;
typedef void *MRESULT;

#define MPVOID ((MPARAM) nullptr)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMP(mp) ((void *)(mp))
#define LONGFROMMP(mp) ((LONG)(ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define LONGFROMMR(mr) ((LONG)(ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr) ((USHORT)(uintptr_t)(mr))

#define EXPENTRY
typedef MRESULT(EXPENTRY *PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

struct RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight;
    LONG yTop;
};
typedef RECTL *PRECTL;

// One message as the message loop returns it.
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
};
typedef QMSG *PQMSG;

// Position and size of a window (WinQueryWindowPos, WinSetWindowPos).
struct SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
};
typedef SWP *PSWP;

// ---------------------------------------------------------------------------
// Fixed windows, queries, flags.

constexpr ULONG HWND_DESKTOP = 1; // the screen: parent of every top-level window
constexpr ULONG HWND_TOP = 3;     // WinSetWindowPos: on top of the siblings
constexpr ULONG HWND_BOTTOM = 4;

// WinQueryWindow
constexpr LONG QW_OWNER = 4;
constexpr LONG QW_PARENT = 5;

// Frame controls, found with WinWindowFromID on the frame.
constexpr ULONG FID_MENU = 0x8005;
constexpr ULONG FID_CLIENT = 0x8008;

// WinQuerySysValue
constexpr LONG SV_CXSCREEN = 20;
constexpr LONG SV_CYSCREEN = 21;

// WinSetWindowPos
constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_ACTIVATE = 0x0080;

// WinAlarm
constexpr ULONG WA_ERROR = 2;

// Window styles, common to all windows (high bits) ...
constexpr ULONG WS_VISIBLE = 0x80000000; // shown (a control without it stays hidden)
constexpr ULONG WS_DISABLED = 0x40000000;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
constexpr ULONG WS_SAVEBITS = 0x04000000;
constexpr ULONG WS_TABSTOP = 0x00020000;
constexpr ULONG WS_GROUP = 0x00010000; // first control of a group (radio buttons)

// ... class styles ...
constexpr ULONG CS_SIZEREDRAW = 0x0004;

// ... frame styles and frame creation flags (which controls a frame gets).
constexpr ULONG FS_DLGBORDER = 0x0004;
constexpr ULONG FS_MOUSEALIGN = 0x0008;

constexpr ULONG FCF_TITLEBAR = 0x0001;
constexpr ULONG FCF_SYSMENU = 0x0002;
constexpr ULONG FCF_MENU = 0x0004;
constexpr ULONG FCF_SIZEBORDER = 0x0008;
constexpr ULONG FCF_MINBUTTON = 0x0010;
constexpr ULONG FCF_MAXBUTTON = 0x0020;
constexpr ULONG FCF_SHELLPOSITION = 0x0400; // the window system chooses position and size
constexpr ULONG FCF_TASKLIST = 0x0800;      // listed in the task list under the title
constexpr ULONG FCF_ICON = 0x4000;          // icon resource with the frame's resource id

// ---------------------------------------------------------------------------
// Messages.

constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;  // mp1 control data, mp2 0; a non-zero result fails the creation
constexpr ULONG WM_DESTROY = 0x0002; // the window is about to be destroyed
constexpr ULONG WM_SIZE = 0x0007;    // mp1 MPFROM2SHORT(old cx, old cy), mp2 MPFROM2SHORT(new cx, new cy)
constexpr ULONG WM_COMMAND = 0x0020; // mp1 MPFROMSHORT(command), mp2 MPFROM2SHORT(CMDSRC_*, pointer used)
constexpr ULONG WM_CONTROL = 0x0030; // mp1 MPFROM2SHORT(control id, notification), mp2 the control's handle
constexpr ULONG WM_INITDLG = 0x003B; // mp1 the control to get the focus, mp2 creation data
constexpr ULONG WM_PAINT = 0x0023;   // the window needs painting (WinBeginPaint ... WinEndPaint)
constexpr ULONG WM_CLOSE = 0x0029;   // close request (system menu, window manager); default: post WM_QUIT
constexpr ULONG WM_QUIT = 0x002A;    // ends the message loop: WinGetMsg returns FALSE
constexpr ULONG WM_TIMER = 0x0024;   // mp1 MPFROMSHORT(timer id), from WinStartTimer
constexpr ULONG WM_USER = 0x1000;    // first message number free for the program

// Sources of WM_COMMAND (low half of mp2).
constexpr USHORT CMDSRC_OTHER = 0;
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_ACCELERATOR = 3;

// Results of dialogs and of the file dialog.
constexpr ULONG DID_OK = 1;
constexpr ULONG DID_CANCEL = 2;
constexpr ULONG DID_ERROR = 0xFFFF;

// ---------------------------------------------------------------------------
// Controls: class names, styles, messages, notifications.

#define WC_STATIC "PlStatic"         // text (QLabel), frame rectangle (QFrame), bitmap
#define WC_BUTTON "PlButton"         // QPushButton, QCheckBox, QRadioButton
#define WC_ENTRYFIELD "PlEntryField" // single-line entry field (QLineEdit)
#define WC_LISTBOX "PlListBox"       // list box, single selection (QListWidget)
#define WC_SPINBUTTON "PlSpinButton" // numeric spin button (QSpinBox)
#define WC_MLE "PlMle"               // multi-line field (QPlainTextEdit, fixed pitch)
#define WC_BILD "PlBild"             // the overview's charts (plbild.h), with tooltips

// Buttons
constexpr ULONG BS_PUSHBUTTON = 0;
constexpr ULONG BS_CHECKBOX = 1;
constexpr ULONG BS_AUTOCHECKBOX = 2; // checks and unchecks itself when clicked
constexpr ULONG BS_RADIOBUTTON = 3;
constexpr ULONG BS_AUTORADIOBUTTON = 4; // checks itself and unchecks the others of its group
constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
constexpr ULONG BS_DEFAULT = 0x0400;    // push button that the Enter key presses
constexpr ULONG BM_CLICK = 0x0120;      // acts as a user's click: checks, notifies (BN_CLICKED) or commands
constexpr ULONG BM_QUERYCHECK = 0x0124; // result: 0 unchecked, 1 checked
constexpr ULONG BM_SETCHECK = 0x0125;   // mp1 0 or 1; result: the previous state
constexpr USHORT BN_CLICKED = 1;

// Static controls; the DT_ flags align their text.
constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_GROUPBOX = 0x0002;
constexpr ULONG SS_FRAME = 0x0004;  // a framing rectangle
constexpr ULONG SS_BITMAP = 0x0006; // text "#n": bitmap resource n, scaled to fit
constexpr ULONG SS_TYPEMASK = 0x000F;
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_RIGHT = 0x0200;
constexpr ULONG DT_TOP = 0x0000;
constexpr ULONG DT_VCENTER = 0x0400;
constexpr ULONG DT_BOTTOM = 0x0800;
constexpr ULONG DT_WORDBREAK = 0x4000;
constexpr ULONG DT_MNEMONIC = 0x2000; // "~" marks the mnemonic letter

// Entry fields
constexpr ULONG ES_LEFT = 0x0000;
constexpr ULONG ES_CENTER = 0x0001;
constexpr ULONG ES_RIGHT = 0x0002;
constexpr ULONG ES_AUTOSCROLL = 0x0004;
constexpr ULONG ES_MARGIN = 0x0008; // drawn with a border
constexpr ULONG ES_READONLY = 0x0040;
constexpr ULONG EM_SETTEXTLIMIT = 0x0143; // mp1 MPFROMSHORT(limit in characters); result TRUE
constexpr ULONG EM_QUERYREADONLY = 0x014C;
constexpr USHORT EN_CHANGE = 4;

// List boxes
constexpr ULONG LS_MULTIPLESEL = 0x0001;
constexpr ULONG LM_QUERYITEMCOUNT = 0x0160; // result: number of items
// mp1 MPFROMSHORT(position or LIT_END), mp2 MPFROMP(text); result: position or LIT_ERROR
constexpr ULONG LM_INSERTITEM = 0x0161;
constexpr ULONG LM_SETTOPINDEX = 0x0162; // mp1 position shown first
// mp1 position, mp2 TRUE select / FALSE deselect; result TRUE, FALSE bad position
constexpr ULONG LM_SELECTITEM = 0x0164;
constexpr ULONG LM_QUERYSELECTION = 0x0165; // mp1 LIT_FIRST; result: selected position or LIT_NONE
// mp1 MPFROM2SHORT(position, buffer size), mp2 buffer; result: length copied
constexpr ULONG LM_QUERYITEMTEXT = 0x0168;
constexpr ULONG LM_DELETEALL = 0x016E; // result TRUE
constexpr SHORT LIT_NONE = -1;         // no item selected
constexpr SHORT LIT_MEMERROR = -2;     // no room for the item
constexpr SHORT LIT_ERROR = -3;        // bad position or text
constexpr SHORT LIT_END = -4;          // LM_INSERTITEM: after the last item
constexpr SHORT LIT_SORTASCENDING = -5;
constexpr SHORT LIT_FIRST = -6; // LM_QUERYSELECTION: the first selected item
constexpr USHORT LN_SELECT = 1;
constexpr USHORT LN_ENTER = 5;

// Spin buttons (numeric only in this program)
constexpr ULONG SPBS_NUMERICONLY = 0x0001;
constexpr ULONG SPBS_READONLY = 0x0004;
constexpr ULONG SPBS_MASTER = 0x0010; // has its own arrows
constexpr ULONG SPBS_JUSTLEFT = 0x0000;
constexpr ULONG SPBS_JUSTRIGHT = 0x0040;
constexpr ULONG SPBM_SETLIMITS = 0x0200;       // mp1 upper limit, mp2 lower limit (LONG); result TRUE
constexpr ULONG SPBM_SETCURRENTVALUE = 0x0201; // mp1 value (LONG), clamped to the limits; result TRUE
// mp1 LONG * receiving the value, mp2 MPFROM2SHORT(0, SPBQ_*); result TRUE when valid
constexpr ULONG SPBM_QUERYVALUE = 0x0202;
constexpr USHORT SPBQ_UPDATEIFVALID = 0; // take a typed value when it is valid
constexpr USHORT SPBQ_ALWAYSUPDATE = 1;  // take the value shown, clamped to the limits
constexpr USHORT SPBN_CHANGE = 0x20C;

// Multi-line fields. The text is exchanged through an import and export
// buffer that the caller owns (MLM_SETIMPORTEXPORT).
constexpr ULONG MLS_WORDWRAP = 0x0001;
constexpr ULONG MLS_BORDER = 0x0002;
constexpr ULONG MLS_VSCROLL = 0x0004;
constexpr ULONG MLS_HSCROLL = 0x0008;
constexpr ULONG MLS_READONLY = 0x0010;
constexpr ULONG MLS_IGNORETAB = 0x0020;
constexpr ULONG MLM_QUERYTEXTLENGTH = 0x01B3; // result: number of characters
// result: lines; a final line feed starts no new line, an empty text has 1
constexpr ULONG MLM_QUERYLINECOUNT = 0x01B7;
// mp1 line (0-based); result: offset of its first character, -1 no such line
constexpr ULONG MLM_CHARFROMLINE = 0x01BB;
constexpr ULONG MLM_QUERYREADONLY = 0x01C0;
constexpr ULONG MLM_FORMAT = 0x01C5;          // mp1 MLFIE_*: how line ends are exchanged
constexpr ULONG MLM_SETIMPORTEXPORT = 0x01C6; // mp1 the buffer, mp2 its size in bytes; result TRUE
// mp1 PIPT where to insert (advanced), mp2 bytes to take from the buffer; result: bytes taken
constexpr ULONG MLM_IMPORT = 0x01C7;
// mp1 PIPT first character (advanced), mp2 PULONG characters wanted (decreased by
// those copied); result: bytes copied, no terminator
constexpr ULONG MLM_EXPORT = 0x01C8;
constexpr ULONG MLM_DELETE = 0x01CA; // mp1 first offset, mp2 number of characters; result: number deleted
constexpr ULONG MLFIE_CFTEXT = 0;    // CR LF in the buffer is a line break
constexpr ULONG MLFIE_NOTRANS = 1;   // LF in the buffer is a line break, nothing translated
constexpr USHORT MLN_CHANGE = 0x0007;

// The chart control (WC_BILD). mp1 a const PlBild * (plbild.h), copied;
// nullptr shows an empty page. Result TRUE.
constexpr ULONG BLM_SETBILD = 0x0300;
// Test seam: mp1 MPFROM2SHORT(x, y) in the control's pixels from its
// upper-left corner, mp2 a buffer of CB_BLTIPP bytes for the tooltip there
// (code page 850, empty: none). Result: its length.
constexpr ULONG BLM_QUERYTIPP = 0x0301;
enum { CB_BLTIPP = 256 };

// Menus (the frame's menu bar, FID_MENU)
constexpr ULONG MIS_TEXT = 0x0001;
constexpr ULONG MIS_SUBMENU = 0x0010;
constexpr ULONG MIS_SEPARATOR = 0x0004;
constexpr USHORT MIA_CHECKED = 0x2000;
constexpr USHORT MIA_DISABLED = 0x4000;
// mp1 MPFROM2SHORT(item, TRUE: search submenus), mp2 MPFROM2SHORT(mask, values);
// result TRUE, FALSE no such item
constexpr ULONG MM_SETITEMATTR = 0x0192;
// mp1 MPFROM2SHORT(item, TRUE: search submenus), mp2 mask; result: attributes & mask
constexpr ULONG MM_QUERYITEMATTR = 0x0193;

// Presentation parameters
constexpr ULONG PP_FOREGROUNDCOLOR = 1;
constexpr ULONG PP_BACKGROUNDCOLOR = 3;
#define RGB_NONE (-1L) // DLGITEM::lForeground: the style's colour

// System pointers
constexpr LONG SPTR_ARROW = 1;
constexpr LONG SPTR_WAIT = 3;

// ---------------------------------------------------------------------------
// Resources: dialog templates, menus, icons, bitmaps. The program registers
// its resources once at start (WinAddResource) before it uses them; hmod 0
// in WinDlgBox and WinCreateStdWindow names them.

constexpr ULONG RT_POINTER = 1;
constexpr ULONG RT_BITMAP = 2;
constexpr ULONG RT_MENU = 3;
constexpr ULONG RT_DIALOG = 5;

// One control of a dialog template. Positions and sizes in dialog units,
// x from the dialog's left edge, y from its lower edge.
struct DLGITEM {
    PCSZ pszClass; // WC_*
    ULONG flStyle; // WS_* | the class's styles
    USHORT id;     // control id (several controls may share one)
    PCSZ pszText;  // code page 850; nullptr for none
    SHORT x, y, cx, cy;
    LONG lForeground; // PP_FOREGROUNDCOLOR as 0xRRGGBB, or RGB_NONE
};

// A dialog: its frame, title and controls in tab order.
struct DLGTEMPLATE {
    USHORT idDlg;
    PCSZ pszTitle;       // code page 850
    ULONG flStyle;       // WS_* | FS_*
    ULONG flCreateFlags; // FCF_TITLEBAR, FCF_SYSMENU ...
    SHORT x, y, cx, cy;  // dialog units
    const DLGITEM *pItems;
    ULONG cItems;
};

// One item of a menu; idParent 0 puts it on the menu bar, otherwise into the
// submenu with that id (listed earlier). Items appear in table order.
struct MENUITEMDEF {
    USHORT id;
    USHORT idParent;
    ULONG afStyle;      // MIS_TEXT, MIS_SUBMENU, MIS_SEPARATOR
    USHORT afAttribute; // MIA_DISABLED, MIA_CHECKED at the start
    PCSZ pszText;       // code page 850, "~" before the mnemonic letter
};
struct MENUTEMPLATE {
    const MENUITEMDEF *pItems;
    ULONG cItems;
};

// Registers a resource of the program: RT_DIALOG a DLGTEMPLATE *, RT_MENU a
// MENUTEMPLATE *, RT_POINTER and RT_BITMAP the path of an image (a Qt resource
// path such as ":/zt48/zt48.png" or a file). The data must live as long as the
// process. A later registration of the same type and id replaces the earlier.
// TRUE done, FALSE no data.
BOOL WinAddResource(ULONG ulType, ULONG idRes, const void *pData);

// ---------------------------------------------------------------------------
// Anchor block, message queue, message loop.

// Brings up the window system: creates the Qt application and loads Qt's
// German translations (qtbase_de) whatever the locale, since every text of
// the program is German. 0 when no display
// can be reached (none named by DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
// A display that is named but refuses the connection ends the process with
// exit code 1 (Qt cannot return from that failure).
HAB WinInitialize(ULONG flOptions);
// The anchor block the windows of this process belong to (0 before WinInitialize).
HAB WinQueryAnchorBlock(HWND hwnd);
// Ends the window system: destroys the Qt application. TRUE.
BOOL WinTerminate(HAB hab);

// The message queue of the calling thread (the user-interface thread);
// cmsg is ignored (Qt's queue has no fixed size). 0 without WinInitialize or
// when a queue exists already.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

// Waits for and handles the next events (Qt's event loop; posted messages
// reach their window procedures in the course of it). FALSE once WM_QUIT has
// been posted (the quit message is then taken out), TRUE otherwise with
// pqmsg->msg WM_NULL. The window filters are ignored.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
// The messages WinGetMsg returns have been dispatched already; a message
// with a window is sent to it. Result of the procedure.
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);

// Calls the window's procedure at once. 0 for an unknown window.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
// Queues the message for the window (any thread). WM_QUIT may go to any
// window or to NULLHANDLE. FALSE without a queue, or for an unknown window
// when called on the user-interface thread.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Posts msg to hwnd whenever the process receives the signal (for instance
// SIGTERM and SIGINT as WM_CLOSE to the main window, so they take the orderly
// shut-down). The handler only writes to a pipe; the message is posted on the
// user-interface thread. Needs the queue. TRUE done.
BOOL PlPostMsgOnSignal(int iSignal, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Sends WM_TIMER with idTimer to hwnd every dtTimeout ms on the
// user-interface thread until WinStopTimer or the window's end; a timer
// started again for the same window and id is restarted. idTimer, or 0.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// For a shown top-level window (or one inside it): handles events until the
// window stands on the screen where the window manager put it (exposed), so
// that its place is known, at most ulMsMax ms. TRUE when it does; FALSE for
// a hidden or unknown window, after the time, or once a quit is pending.
BOOL PlWartenBisPlatziert(HWND hwnd, ULONG ulMsMax);

// Handles every event that is already waiting (posted messages included),
// without waiting for more. For tests that drive windows without a loop.
void PlDispatchPending();

// ---------------------------------------------------------------------------
// Windows.

// A class of client windows: its procedure. FALSE for an empty name or no
// procedure.
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);

// Creates the main frame (a Qt main window) with the controls that
// flCreateFlags ask for (menu RT_MENU idResources, icon RT_POINTER
// idResources) and its client window of the registered class, whose
// WM_CREATE runs inside this call. The frame is shown when flStyle has
// WS_VISIBLE. Returns the frame (*phwndClient the client), 0 on failure: an
// unknown class, a missing menu resource, or WM_CREATE answering non-zero.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                        HWND *phwndClient);

// Creates one window: a control of a WC_* class, or a client of a registered
// class, as a child of hwndParent (HWND_DESKTOP: a top-level window). Position
// and size in pixels; pCtlData and pPresParams are not used. 0 on failure.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                     PVOID pPresParams);

// Destroys the window and its children (WM_DESTROY to each first); their
// handles become invalid. FALSE for an unknown window.
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);

// Default handling of a message that a window procedure does not handle:
// WM_CLOSE posts WM_QUIT; everything else answers 0.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Puts another procedure in the window's place; returns the old one (0 for
// an unknown window). The new procedure passes on what it does not handle.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

// QW_PARENT, QW_OWNER; 0 when there is none.
HWND WinQueryWindow(HWND hwnd, LONG lCode);
// The child of hwndParent with the given id (FID_MENU, FID_CLIENT on a frame); 0 none.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
// The window's id; 0 for an unknown window.
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
constexpr LONG QWS_ID = -1;

// A top-level window's position and size are those of its frame, title bar
// and borders included; before its first show the frame is taken from a
// window already shown (or, with none, from the style's title bar), since
// the window manager adds it only once the window is on the screen.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// Maps cwpt points from the coordinates of hwndFrom to those of hwndTo
// (either may be HWND_DESKTOP, the screen), over QWidget::mapToGlobal and
// mapFromGlobal. A window's coordinates count from its lower-left corner;
// the desktop's and a top-level window's parent's are screen coordinates.
// FALSE for an unknown window.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt);
// The place and size of a main frame, kept between runs in the user's
// settings (QSettings in $XDG_CONFIG_HOME/zt48/zt48.conf, group pszAppName,
// key pszKeyName); nothing is written into the working directory.
// WinRestoreWindowPos is for a frame not yet shown: it takes the stored
// size, and the stored place only while the window's title bar would still
// lie on a screen; otherwise the window system chooses the place. FALSE when
// nothing usable was stored (or could be written).
BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);
BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);
// Size of the screen in pixels (SV_CXSCREEN, SV_CYSCREEN); 0 for other values.
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
#define WinEnableControl(hwndDlg, id, fEnable) WinEnableWindow(WinWindowFromID((hwndDlg), (id)), (fEnable))
HWND WinQueryFocus(HWND hwndDesktop);

// Texts of windows and controls, in code page 850. The query copies at most
// cchBufferMax - 1 bytes and a terminator and returns the bytes copied.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PSZ pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);

// Presentation parameter: PP_FOREGROUNDCOLOR or PP_BACKGROUNDCOLOR, pValue a
// ULONG 0xRRGGBB.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);

// Asks for a repaint of the whole window (prcl nullptr) or a part; with
// fIncludeChildren its controls are repainted too.
BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren);
// hrgn must be 0: the whole window.
BOOL WinInvalidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren);

// Painting a client window inside its WM_PAINT: a presentation space on the
// widget, the area to repaint, erasing it to the window's background colour.
// Outside WM_PAINT the space paints nothing.
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL GpiErase(HPS hps);
BOOL WinEndPaint(HPS hps);

// A desktop notification (texts in code page 850) over the session's
// D-Bus, org.freedesktop.Notifications. FALSE when no session bus or no
// notification service is there; the call is sent, never waited for.
// fKritisch: urgency critical, shown until dismissed; else normal.
BOOL PlDesktopMeldung(PCSZ pszTitel, PCSZ pszText, BOOL fKritisch = FALSE);

// An error beep (QApplication::beep), or the test responder's count.
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// Pointers: the system's arrow and wait pointers. WinSetPointer shows the
// wait pointer over the whole application until the arrow is set again.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG lId, BOOL fCopy);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptr);

// ---------------------------------------------------------------------------
// Dialogs.

// Loads the dialog template idDlg (RT_DIALOG, hmod 0) as a QDialog owned by
// hwndOwner, with its controls, and sends it WM_INITDLG (mp2 pCreateParams).
// The dialog is not shown and no loop runs: tests drive it with messages.
// Entry fields and list boxes get at least the height their font needs (a
// list box a whole number of rows): inside the template's rectangle where
// that fits, grown downwards where not. A template with FCF_SIZEBORDER makes
// a dialog the user can enlarge (never below the template's size); its
// controls keep their places relative to the lower-left corner, as in every
// window, and the procedure gets WM_SIZE to lay them out anew.
// 0 when the template is unknown.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Shows the dialog modally (Qt::ApplicationModal: every other window of the
// program refuses input) and runs its loop (QCoreApplication::processEvents) until WinDismissDlg, or until
// WM_QUIT is posted (then DID_CANCEL and the quit stays pending for the outer loop). The result.
ULONG WinProcessDlg(HWND hwndDlg);
// WinLoadDlg, WinProcessDlg, WinDestroyWindow. DID_ERROR when the template is unknown.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams);
// Ends the dialog's loop with ulResult and hides the dialog. FALSE for a window that is no dialog.
BOOL WinDismissDlg(HWND hwndDlg, ULONG ulResult);

// Default handling in dialogs: WM_COMMAND dismisses the dialog with the
// command's number; WM_CLOSE becomes WM_COMMAND DID_CANCEL; everything else 0.
// Keys: Esc gives WM_COMMAND DID_CANCEL (CMDSRC_ACCELERATOR), Enter the command
// of the focused push button or else of the default one, both posted.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------------------
// Message boxes.

constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
constexpr ULONG MB_YESNO = 0x0004;
constexpr ULONG MB_BUTTONMASK = 0x000F;
constexpr ULONG MB_ICONQUESTION = 0x0010;
constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
constexpr ULONG MB_ICONASTERISK = 0x0030;
constexpr ULONG MB_ICONHAND = 0x0040;
constexpr ULONG MB_ICONMASK = 0x00F0;
constexpr ULONG MB_QUERY = MB_ICONQUESTION;
constexpr ULONG MB_WARNING = MB_ICONEXCLAMATION;
constexpr ULONG MB_INFORMATION = MB_ICONASTERISK;
constexpr ULONG MB_ERROR = MB_ICONHAND;
constexpr ULONG MB_DEFBUTTON2 = 0x0100;
constexpr ULONG MB_MOVEABLE = 0x4000; // the box can be moved (Qt's boxes always can)
constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_ERROR = 0xFFFF;

// Shows a modal message box (texts in code page 850, "\n" breaks the line)
// owned by hwndOwner and returns the button pressed (MBID_*). The box has no
// minimise or maximise button and is wide enough to show its whole title. The buttons are
// labelled in German ("OK", "Ja", "Nein", "Abbruch" ...). Esc answers
// MBID_CANCEL where a cancel button exists, else MBID_NO in a box with "Nein",
// else MBID_OK in a box with only OK; otherwise the box stays open. While a
// quit is pending no box is shown: MBID_ERROR.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, USHORT idWindow,
                    ULONG flStyle);

// ---------------------------------------------------------------------------
// The standard file dialog (QFileDialog).

enum { CCHMAXPATH = 260 };
constexpr ULONG FDS_CENTER = 0x00000001;      // centred in its parent
constexpr ULONG FDS_OPEN_DIALOG = 0x00000100; // choose an existing file to open
constexpr ULONG FDS_SAVEAS_DIALOG = 0x00000200;

struct FILEDLG {
    ULONG cbSize; // sizeof(FILEDLG)
    ULONG fl;     // FDS_*
    ULONG ulUser;
    LONG lReturn;                // out: DID_OK, DID_CANCEL or DID_ERROR
    LONG lSRC;                   // out: 0, or why the dialog could not run
    PCSZ pszTitle;               // code page 850; nullptr: a title of the dialog's own
    PCSZ pszOKButton;            // code page 850; nullptr: "OK"
    PFNWP pfnDlgProc;            // not offered: must be nullptr
    PSZ pszIType;                // in: type offered first; out: the one chosen (an entry of the list)
    PSZ *papszITypeList;         // types as name filters ("Text (*.txt)"), nullptr-ended; or nullptr
    PSZ pszIDrive;               // not offered
    PSZ *papszIDriveList;        // not offered
    HMODULE hMod;                // not offered
    char szFullFile[CCHMAXPATH]; // in: initial name (a plain name: in the current directory); out: chosen
                                 // full name
    USHORT usDlgId;              // not offered
    SHORT x, y;                  // not used: the dialog is centred
};
typedef FILEDLG *PFILEDLG;

// Runs the file dialog modally, owned by hwndOwner. Returns non-zero when the
// dialog ran; then pfild->lReturn holds DID_OK (szFullFile the chosen file in
// code page 850, pszIType the chosen type) or DID_CANCEL. The save dialog
// (FDS_SAVEAS_DIALOG) does not ask before replacing a file: its caller does.
// A save dialog with a plain name starts in the folder saved to last (kept
// in the user's settings), at first in the documents folder (XDG); it shows
// the files' details, stands over hwndOwner, and a type chosen changes the
// extension of the name filled in.
// A chosen name that code page 850 cannot write, or longer than 259 bytes,
// gives DID_ERROR and leaves szFullFile unchanged.
// 0 when the description is bad (cbSize, a dialog procedure of its own).
HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);

// ---------------------------------------------------------------------------
// Test seam: answers that stand in for the person at the screen. Every entry
// may be nullptr (then a person answers, or the beep sounds). Texts are
// handed over in code page 850 as the logic gave them.
struct PlResponder {
    // A message box: returns the MBID_* pressed.
    ULONG (*pfnMessageBox)(HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle);
    // A file dialog: fills lReturn and szFullFile; FALSE when the dialog could not run.
    BOOL (*pfnFileDlg)(HWND hwndOwner, PFILEDLG pfild);
    // A modal dialog has been shown and its loop is about to run: the test
    // drives it with messages and ends it with WinDismissDlg (or posts them).
    void (*pfnDialog)(HWND hwndDlg, ULONG idDlg);
    // An alarm (WinAlarm) instead of the beep.
    void (*pfnAlarm)(ULONG rgfType);
};
// Installs the responder (copied); nullptr removes it.
void PlSetResponder(const PlResponder *pResponder);

// ---------------------------------------------------------------------------
// Text in a client window's paint (the main window's recording state).

constexpr ULONG DT_QUERYEXTENT = 0x0002; // measure only: prcl gets the text's extent
constexpr ULONG DT_TEXTATTRS = 0x0040;   // the window's own text and background colours
constexpr LONG CLR_DEFAULT = -3;
constexpr LONG CLR_RED = 2; // WinDrawText: the text in red (an alarm)

// Draws cchText bytes of lpchText (code page 850; -1: up to the terminator)
// as one line at the upper-left corner of prcl, in the window's own font,
// inside WM_PAINT (QPainter::drawText). With DT_QUERYEXTENT nothing is drawn
// and prcl is shrunk to the text's extent from its upper-left corner.
// DT_WORDBREAK draws only the words that fit into prcl's width (at least one
// character) and returns their bytes with the blanks after them, so the
// caller draws the rest on the next line.
// Returns the number of bytes drawn or measured; 0 for a bad space.
LONG WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd);

// Test seam: renders the window now (as a paint would) and copies the texts
// WinDrawText drew in it, each ended by "\n", into pszText (code page 850,
// at most cbMax - 1 bytes and a terminator). The bytes copied; -1 for an
// unknown window. PlPaintedRedText: the same for the texts drawn in red.
LONG PlPaintedText(HWND hwnd, PSZ pszText, LONG cbMax);
LONG PlPaintedRedText(HWND hwnd, PSZ pszText, LONG cbMax);
