// Dialog 407 "Übersicht": its template and procedure. The figures of the
// chosen month come from the record code, the page from the chart layer;
// a table beside the charts holds every value as text.
#include "dlguebersicht.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <algorithm>

#include "clock.h"
#include "evnbericht.h"
#include "plbild.h"
#include "plgpibild.h"
#include "uebersicht.h"
#include "uebersichtbild.h"
#include "zt48.h"
#include "zt48file.h"
#include "zt48kw.h"
#include "zt48prt.h"

namespace
{

// Style shared by every push button of the template; the defaults and groups add their own flags.
const ULONG KNOPF = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Placed with y growing upward: the month row at the top, the charts under it, the text table
// below those, then the buttons at the bottom, which Groesse keeps in place.
const DLGITEM aDlg407Items[] = {
    {WC_BUTTON, KNOPF | WS_GROUP, UEBD_ZURUECK, "<", 8, 292, 20, 14, RGB_NONE},
    {WC_STATIC, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER, UEBD_MONAT, nullptr, 30, 292, 90, 14,
     RGB_NONE},
    {WC_BUTTON, KNOPF, UEBD_VOR, ">", 122, 292, 20, 14, RGB_NONE},
    {WC_BILD, WS_VISIBLE, UEBD_BILD, nullptr, 6, 76, 428, 212, RGB_NONE},
    {WC_MLE, WS_VISIBLE | WS_TABSTOP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL | MLS_READONLY, UEBD_TABELLE,
     nullptr, 6, 28, 428, 44, RGB_NONE},
    {WC_BUTTON, KNOPF | BS_DEFAULT, DID_CANCEL, "Schließen", 8, 8, 51, 14, RGB_NONE},
    {WC_BUTTON, KNOPF, UEBD_DRUCKEN, "Drucken", 64, 8, 51, 14, RGB_NONE},
};

} // namespace

// The item count comes from the array's size, so an added item needs no other change here.
extern const DLGTEMPLATE dlg407 = {
    DLG_UEBERSICHT,
    "Übersicht",
    WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER,
    8,
    8,
    440,
    310,
    aDlg407Items,
    sizeof aDlg407Items / sizeof aDlg407Items[0],
};

namespace
{

// What the open dialog shows.
struct tUebDlgtyp {
    // Month runs 1 to 12, as Zeigen and Blaettern count months as iJahr * 12 + iMonat.
    int iJahr, iMonat;
    // TRUE only when both KWInit and KWReadFile succeeded; only then does WM_DESTROY call KWKill.
    BOOL blKWGeladen;
    tUebersicht u;
    // Drucken prints this same picture, so the printed page matches the month on screen.
    PlBild b;
    // Places at the opening, in pixels, and how far the dialog grew since.
    SWP swpBild, swpTabelle, aswpOben[3];
    // Sums of every WM_SIZE change since opening, so each resize places the controls from their
    // opening positions rather than from the last one.
    LONG lDx, lDy;
    bool blOffen;
};
// One static state for the dialog: only one open copy of it is kept track of.
tUebDlgtyp tDlg;

// The figures of the chosen month into the charts, the table and the title.
void Zeigen(HWND hwnd)
{
    // The wait pointer stays until the arrow is set at the end, across computing and drawing.
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    ULONG ulRc = UebersichtBerechnen(tDlg.iJahr, tDlg.iMonat, tDlg.blKWGeladen, &tDlg.u);
    tDlg.b = UebersichtBild(tDlg.u);
    std::string sText = UebersichtText(tDlg.u);
    // A missing log still shows the table, with this note in front.
    if (ulRc != 0)
        sText = "Keine Log-Datei vorhanden\n\n" + sText;
    WinSendDlgItemMsg(hwnd, UEBD_BILD, BLM_SETBILD, MPFROMP(&tDlg.b), MPVOID);
    WinSetDlgItemText(hwnd, UEBD_TABELLE, sText.c_str());
    std::string sMonat = std::string(UebMonatsname(tDlg.iMonat)) + " " + std::to_string(tDlg.iJahr);
    WinSetDlgItemText(hwnd, UEBD_MONAT, sMonat.c_str());
    // Back is off in January of the first year; forward is off in December of the last.
    WinEnableControl(hwnd, UEBD_ZURUECK, tDlg.iJahr * 12 + tDlg.iMonat > EVN_JAHR_ERSTES * 12 + 1);
    WinEnableControl(hwnd, UEBD_VOR, tDlg.iJahr * 12 + tDlg.iMonat < EVN_JAHR_LETZTES * 12 + 12);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

void Oeffnen(HWND hwnd)
{
    struct date tHeute;
    getdate(&tHeute);
    // Only the year is clamped; the month stays today's, even when the year was moved.
    tDlg.iJahr = std::min<int>(std::max<int>(tHeute.da_year, EVN_JAHR_ERSTES), EVN_JAHR_LETZTES);
    tDlg.iMonat = tHeute.da_mon;
    tDlg.lDx = tDlg.lDy = 0;
    tDlg.blOffen = true;
    // One byte more than the setup field, zeroed, so a name that fills the whole field still ends
    // for KWReadFile.
    char szCfg[sizeof tSetupDaten.szCfgFileName + 1] = {};
    std::memcpy(szCfg, tSetupDaten.szCfgFileName, sizeof tSetupDaten.szCfgFileName);
    tDlg.blKWGeladen = FALSE;
    if (KWInit() == 0) {
        if (KWReadFile(szCfg) == 0)
            tDlg.blKWGeladen = TRUE;
        else
            KWKill();
    }
    // Opening positions, taken before any WM_SIZE, are the base Groesse always works from.
    WinQueryWindowPos(WinWindowFromID(hwnd, UEBD_BILD), &tDlg.swpBild);
    WinQueryWindowPos(WinWindowFromID(hwnd, UEBD_TABELLE), &tDlg.swpTabelle);
    const USHORT aidOben[3] = {UEBD_ZURUECK, UEBD_MONAT, UEBD_VOR};
    for (int i = 0; i < 3; ++i)
        WinQueryWindowPos(WinWindowFromID(hwnd, aidOben[i]), &tDlg.aswpOben[i]);
    WinSendDlgItemMsg(hwnd, UEBD_TABELLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), MPVOID);
    Zeigen(hwnd);
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
}

// A larger dialog gives the charts and the table under them its new width,
// the charts two thirds of the new height and the table the rest; the
// month's row stays on top.
void Groesse(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    // mp1 carries the old size and mp2 the new one: growing from 440 to 500 wide adds 60 to lDx.
    tDlg.lDx += static_cast<LONG>(SHORT1FROMMP(mp2)) - SHORT1FROMMP(mp1);
    tDlg.lDy += static_cast<LONG>(SHORT2FROMMP(mp2)) - SHORT2FROMMP(mp1);
    // With lDy 90, the table grows by 30, and the charts move up 30 and grow by 60.
    const LONG dyTabelle = tDlg.lDy / 3;
    const SWP &b = tDlg.swpBild, &t = tDlg.swpTabelle;
    WinSetWindowPos(WinWindowFromID(hwnd, UEBD_BILD), HWND_TOP, b.x, b.y + dyTabelle, b.cx + tDlg.lDx,
                    b.cy + tDlg.lDy - dyTabelle, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(WinWindowFromID(hwnd, UEBD_TABELLE), HWND_TOP, t.x, t.y, t.cx + tDlg.lDx,
                    t.cy + dyTabelle, SWP_MOVE | SWP_SIZE);
    const USHORT aidOben[3] = {UEBD_ZURUECK, UEBD_MONAT, UEBD_VOR};
    // Only moved: the size given is ignored under SWP_MOVE.
    for (int i = 0; i < 3; ++i)
        WinSetWindowPos(WinWindowFromID(hwnd, aidOben[i]), HWND_TOP, tDlg.aswpOben[i].x,
                        tDlg.aswpOben[i].y + tDlg.lDy, 0, 0, SWP_MOVE);
}

void Blaettern(HWND hwnd, int iSchritt)
{
    // Months counted from zero: January 2023 back one gives 24275, so year 2022, month 24275 % 12
    // + 1 = 12.
    int iMonate = tDlg.iJahr * 12 + tDlg.iMonat - 1 + iSchritt;
    // A step past the range does nothing; Zeigen has disabled its button there already.
    if (iMonate / 12 < EVN_JAHR_ERSTES || iMonate / 12 > EVN_JAHR_LETZTES)
        return;
    tDlg.iJahr = iMonate / 12;
    tDlg.iMonat = iMonate % 12 + 1;
    Zeigen(hwnd);
}

void NichtMoeglich(HWND hwnd)
{
    char szText[400] = "Drucken nicht möglich";
    char szGrund[320];
    if (PlSplServiceProblem(szGrund, sizeof szGrund) != 0)
        std::snprintf(szText, sizeof szText, "Drucken nicht möglich.\n%s", szGrund);
    WinMessageBox(HWND_DESKTOP, hwnd, szText, "Fehler", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// "Drucken": the page as one job on the current printer.
void Drucken(HWND hwnd)
{
    HPS hpsPrn = 0;
    // No job is begun when the spooler was never initialised.
    if (!blSpoolInit || !SpoolBeginSpool("Printer Capabilities", "Übersicht", "COP=1", 0, &hpsPrn, FALSE)) {
        NichtMoeglich(hwnd);
        return;
    }
    // A failed drawing aborts the open job before the message.
    if (!GpiBildZeichnen(hpsPrn, &tDlg.b)) {
        SpoolAbortSpool();
        NichtMoeglich(hwnd);
        return;
    }
    USHORT usJobId = 0;
    if (!SpoolEndSpool(&usJobId)) {
        NichtMoeglich(hwnd);
        return;
    }
    char szText[400];
    std::snprintf(szText, sizeof szText, "Die Übersicht ist an den Drucker %s übergeben (Auftrag %u).",
                  prqInfoDef.pszName != nullptr ? prqInfoDef.pszName : "", static_cast<unsigned>(usJobId));
    WinMessageBox(HWND_DESKTOP, hwnd, szText, "Drucken", 0, MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

} // namespace

LONG UebersichtDlgMonat()
{
    // March 2024 gives 202403.
    return tDlg.blOffen ? tDlg.iJahr * 100 + tDlg.iMonat : 0;
}

MRESULT EXPENTRY DlgUebersicht(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        Oeffnen(hwnd);
        return nullptr;
    case WM_SIZE:
        Groesse(hwnd, mp1, mp2);
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case UEBD_ZURUECK:
            Blaettern(hwnd, -1);
            break;
        case UEBD_VOR:
            Blaettern(hwnd, 1);
            break;
        case UEBD_DRUCKEN:
            Drucken(hwnd);
            break;
        case DID_CANCEL:
            WinDismissDlg(hwnd, TRUE);
            break;
        default:
            break;
        }
        return nullptr;
    case WM_DESTROY:
        // Reset so the next opening starts unloaded; blOffen false makes UebersichtDlgMonat answer
        // 0.
        if (tDlg.blKWGeladen)
            KWKill();
        tDlg.blKWGeladen = FALSE;
        tDlg.blOffen = false;
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
