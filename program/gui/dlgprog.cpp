// Dialog 401 "Programm Info": the program's title, logo, version (in red)
// and the makers' notice, and its procedure, which only "OK" ends.
#include "zt48.h"

namespace
{

// The styles below are shared by the items. This one is left-aligned text centred vertically.
// TEXT_MITTE is the same but centred horizontally, and RAHMEN is a plain frame.
const ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
const ULONG TEXT_MITTE = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER;
const ULONG RAHMEN = WS_VISIBLE | SS_FRAME;

// The items go in tab order, so "OK" comes first as the only tab stop. The three frames carry no
// text and enclose the title, the notice with the logo, and the closing line.
const DLGITEM aDlg401Items[] = {
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, DID_OK, "OK", 104, 4, 46, 14,
     RGB_NONE},
    {WC_STATIC, TEXT_MITTE, 101, "Gebührenerfassung für Kavro ZT 48 und Norvi 415", 8, 107, 238, 10,
     RGB_NONE},
    {WC_STATIC, WS_VISIBLE | SS_BITMAP, 1, "#1", 10, 49, 46, 46, RGB_NONE},
    {WC_STATIC, TEXT_MITTE, 102, "Version " ZT48_VERSION, 6, 39, 54, 9, 0xFF0000},
    {WC_STATIC, TEXT, 103, "Erfasst die Gebühren der Telefonanlage", 64, 89, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT, 104, "über die serielle Schnittstelle, führt", 64, 81, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT, 105, "die Summen je Nebenstelle und erstellt", 64, 73, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT, 106, "Einzelverbindungsnachweise.", 64, 65, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT, 107, "Entwickelt vom ZT48-Projekt,", 64, 55, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT, 108, "Linux-Ausgabe mit Qt 6 und CUPS.", 64, 47, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT, 113, "Daten und Protokolle: Arbeitsverzeichnis.", 64, 39, 180, 8, RGB_NONE},
    {WC_STATIC, TEXT_MITTE, 109, "Fragen und Fehlerberichte: siehe README des Projekts", 8, 24, 238, 8,
     RGB_NONE},
    {WC_STATIC, RAHMEN, 110, nullptr, 4, 103, 246, 18, RGB_NONE},
    {WC_STATIC, RAHMEN, 111, nullptr, 4, 36, 246, 64, RGB_NONE},
    {WC_STATIC, RAHMEN, 112, nullptr, 4, 21, 246, 13, RGB_NONE},
};

} // namespace

// The item count comes from the array's size, so adding or removing an item needs no other change.
extern const DLGTEMPLATE dlg401 = {
    DLG_PROGINFO, "Programm Info", WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,      FCF_TITLEBAR, 40, 40, 254,
    125,          aDlg401Items,    sizeof aDlg401Items / sizeof aDlg401Items[0],
};

MRESULT EXPENTRY DlgProgInfo(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        // The dialog is centred on its owner as it opens.
        cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
        return nullptr;
    case WM_COMMAND:
        // Only "OK" and Enter end it; Esc (DID_CANCEL) leaves it open.
        if (SHORT1FROMMP(mp1) == DID_OK)
            WinDismissDlg(hwnd, TRUE);
        // Every WM_COMMAND ends here without reaching WinDefDlgProc. That is why DID_CANCEL from
        // Esc has no effect.
        return nullptr;
    default:
        // All other messages get the default dialog handling.
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
