// Window helpers that every dialog of the program uses: placing a dialog
// over its owner, and the standard file-open dialog.
#include <cstring>

#include "zt48.h"

USHORT cwCenter(HWND hWnd, HWND hWndParent)
{
    LONG ScreenWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG ScreenHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP DlgSwp, ParentSwp;
    WinQueryWindowPos(hWnd, &DlgSwp);
    WinQueryWindowPos(hWndParent, &ParentSwp);

    // The owner's place is reported relative to its own parent (the client's
    // inside the main frame): on the screen it is somewhere else.
    POINTL ptlParent = {ParentSwp.x, ParentSwp.y};
    WinMapWindowPoints(WinQueryWindow(hWndParent, QW_PARENT), HWND_DESKTOP, &ptlParent, 1);
    LONG SrcX = ptlParent.x + ParentSwp.cx / 2;
    LONG SrcY = ptlParent.y + ParentSwp.cy / 2;
    LONG ix = SrcX - DlgSwp.cx / 2;
    LONG iy = SrcY - DlgSwp.cy / 2;
    if (ix < 0)
        ix = 0;
    if (iy < 0)
        iy = 0;
    // Second, so a window larger than the screen keeps its upper-right edge on it.
    if (ix + DlgSwp.cx > ScreenWidth)
        ix = ScreenWidth - DlgSwp.cx;
    if (iy + DlgSwp.cy > ScreenHeight)
        iy = ScreenHeight - DlgSwp.cy;
    return static_cast<USHORT>(WinSetWindowPos(hWnd, HWND_TOP, ix, iy, 0, 0, SWP_MOVE | SWP_ZORDER));
}

ULONG FileDlg(HWND hwnd, PCSZ Titel, PCSZ pszOKButton, ULONG Flags, PCSZ Filter, PSZ Auswahl)
{
    FILEDLG fild;
    std::memset(&fild, 0, sizeof fild);
    fild.cbSize = sizeof fild;
    fild.fl = Flags;
    fild.pszTitle = Titel;
    fild.pszOKButton = pszOKButton;
    std::strncpy(fild.szFullFile, Filter ? Filter : "", CCHMAXPATH - 1);

    HWND hwndDlg = WinFileDlg(HWND_DESKTOP, hwnd, &fild);
    if (hwndDlg && fild.lReturn == DID_OK) {
        // The name and its terminator only: the bytes behind it stay as they were.
        size_t cch = strnlen(fild.szFullFile, CCHMAXPATH - 1);
        std::memcpy(Auswahl, fild.szFullFile, cch);
        Auswahl[cch] = '\0';
        WinInvalidateRect(hwnd, nullptr, TRUE);
        return DID_OK;
    }
    WinInvalidateRect(hwnd, nullptr, TRUE);
    return DID_CANCEL;
}
