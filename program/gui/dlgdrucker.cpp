// Dialog 302 "Drucker - Auswahl": the print library's queue list, from
// which the user chooses the printer for the rest of the run and edits its
// job properties; its template and its procedure dpQueryQInfo.
#include "zt48.h"
#include "zt48prt.h"

namespace
{

const ULONG ID_LISTE = 310;
const ULONG ID_EINSTELLUNGEN = 311;
// Posted at opening when the print service does not answer: the dialog
// says why its list is empty once it is on the screen.
const ULONG ID_DIENST = 312;

const DLGITEM aDlg302Items[] = {
    {WC_LISTBOX, WS_VISIBLE | WS_TABSTOP, ID_LISTE, nullptr, 13, 27, 176, 35, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, DID_OK, "OK", 14, 8, 38, 13, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, DID_CANCEL, "Abbruch", 60, 8, 38, 13, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, ID_EINSTELLUNGEN, "Einstellungen", 104, 8, 86, 13,
     RGB_NONE},
};

// Set once "Einstellungen" was pressed in this opening: Cancel then still
// reports a change, the job properties stay edited.
ULONG fVisitedJobProp = 0;
// List box 310, which the print library fills with the queues.
HWND hwndListBox = NULLHANDLE;

// Says, when the print service does not answer, that and why; FALSE then.
BOOL DienstDa(HWND hwndDlg)
{
    char szGrund[320];
    if (PlSplServiceProblem(szGrund, sizeof szGrund) == 0)
        return TRUE;
    WinMessageBox(HWND_DESKTOP, hwndDlg, szGrund, "Fehler", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    return FALSE;
}

} // namespace

extern const DLGTEMPLATE dlg302 = {
    DLG_DRUCKER,
    "Drucker - Auswahl",
    FS_DLGBORDER | FS_MOUSEALIGN | WS_SAVEBITS | WS_CLIPSIBLINGS,
    FCF_TITLEBAR | FCF_SYSMENU,
    99,
    84,
    202,
    68,
    aDlg302Items,
    sizeof aDlg302Items / sizeof aDlg302Items[0],
};

MRESULT EXPENTRY dpQueryQInfo(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        fVisitedJobProp = 0;
        hwndListBox = WinWindowFromID(hwndDlg, ID_LISTE);
        cwCenter(hwndDlg, WinQueryWindow(hwndDlg, QW_OWNER));
        // Setup mode lasts until the main window ends it after the dialog.
        SpoolBeginSetup(hwndListBox);
        if (SHORT1FROMMR(WinSendMsg(hwndListBox, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) == 0)
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(ID_DIENST), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        // Enter or a double click on a queue chooses it, as OK does.
        if (SHORT1FROMMP(mp1) == ID_LISTE && SHORT2FROMMP(mp1) == LN_ENTER)
            WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            SpoolSetDef();
            WinDismissDlg(hwndDlg, TRUE);
            break;
        case DID_CANCEL:
            WinDismissDlg(hwndDlg, fVisitedJobProp ? TRUE : FALSE);
            break;
        case ID_EINSTELLUNGEN:
            // Without a print service there is nothing to set: it says why.
            if (SpoolJobProp() == 0 && DienstDa(hwndDlg))
                WinAlarm(HWND_DESKTOP, WA_ERROR);
            fVisitedJobProp = 1;
            break;
        case ID_DIENST:
            DienstDa(hwndDlg);
            break;
        default:
            break;
        }
        return MRFROMLONG(0);
    default:
        return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
    }
}
