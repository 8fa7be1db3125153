// Dialog 405 "Einzelverbindungsnachweis": its template and procedure. The
// user picks the date range, the extension (or the whole system), a
// destination filter and whether names are shown; "Erstellen" extracts the
// calls from the logs and writes the report into the read-only field;
// "Speichern" keeps it as a text file, a table (CSV) or a workbook (xlsx).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "clock.h"
#include "evnbericht.h"
#include "evndaten.h"
#include "evnexport.h"
#include "evnxlsx.h"
#include "liste.h"
#include "plcodepage.h"
#include "util.h"
#include "zt48.h"
#include "zt48file.h"
#include "zt48kw.h"

tEVNDlgtyp tEVNDlg;

namespace
{

const ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
const ULONG SPIN = WS_VISIBLE | WS_TABSTOP | SPBS_NUMERICONLY | SPBS_JUSTLEFT | SPBS_MASTER;

const DLGITEM aDlg405Items[] = {
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON | BS_DEFAULT, DID_OK, "Erstellen", 10, 12,
     51, 14, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, DID_CANCEL, "Abbruch", 146, 12, 51, 14, RGB_NONE},
    {WC_MLE, WS_VISIBLE | WS_TABSTOP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL | MLS_READONLY, EVN_TEXT,
     nullptr, 11, 31, 341, 104, RGB_NONE},
    {WC_SPINBUTTON, SPIN, EVN_STARTTAG, nullptr, 11, 168, 28, 13, RGB_NONE},
    {WC_SPINBUTTON, SPIN, EVN_STARTMONAT, nullptr, 43, 168, 28, 13, RGB_NONE},
    {WC_SPINBUTTON, SPIN, EVN_STARTJAHR, nullptr, 75, 168, 36, 13, RGB_NONE},
    {WC_SPINBUTTON, SPIN, EVN_ENDTAG, nullptr, 127, 168, 28, 13, RGB_NONE},
    {WC_SPINBUTTON, SPIN, EVN_ENDMONAT, nullptr, 159, 168, 28, 13, RGB_NONE},
    {WC_SPINBUTTON, SPIN, EVN_ENDJAHR, nullptr, 191, 168, 36, 13, RGB_NONE},
    {WC_STATIC, TEXT, 108, "Einzelverbindungsnachweis", 12, 136, 115, 8, RGB_NONE},
    {WC_STATIC, TEXT, 109, "Anfangsdatum", 11, 181, 60, 8, RGB_NONE},
    {WC_STATIC, TEXT, 103, "Telefonnummer", 11, 157, 68, 8, RGB_NONE},
    {WC_STATIC, TEXT, 110, "Enddatum", 127, 181, 41, 8, RGB_NONE},
    {WC_LISTBOX, WS_VISIBLE | WS_TABSTOP, EVN_NEBENSTELLE, nullptr, 237, 146, 113, 36, RGB_NONE},
    {WC_STATIC, TEXT, 101, "Nebenstelle", 239, 181, 48, 8, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, EVN_DRUCKEN, "Drucken", 80, 12, 45, 14,
     RGB_NONE},
    {WC_STATIC, WS_VISIBLE | SS_FRAME, 102, nullptr, 5, 8, 352, 183, RGB_NONE},
    {WC_ENTRYFIELD, WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN, EVN_ZIEL, nullptr, 12, 147,
     75, 8, RGB_NONE},
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, EVN_NAMEN, "Namen anzeigen", 127, 147, 80, 10,
     RGB_NONE},
    // On the buttons' row behind "Abbruch", at the row's spacing.
    {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, EVN_SPEICHERN, "Speichern", 216, 12,
     51, 14, RGB_NONE},
};

} // namespace

extern const DLGTEMPLATE dlg405 = {
    DLG_EVN,
    "Einzelverbindungsnachweis",
    WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR | FCF_SIZEBORDER,
    8,
    33,
    365,
    197,
    aDlg405Items,
    sizeof aDlg405Items / sizeof aDlg405Items[0],
};
namespace
{

// Years the date fields offer: the reach of the logs' two-digit years.
constexpr LONG JAHR_ERSTES = EVN_JAHR_ERSTES;
constexpr LONG JAHR_LETZTES = EVN_JAHR_LETZTES;

// The date range of the last "Erstellen".
struct date tStartDatum, tEndDatum;
// The configurator file is loaded in the lookup library for speed-dial names.
BOOL blKWGeladen;
// The calls the field's report lists, for "Speichern".
tEVNAnrufe aAnrufe;

// The choices of the last opening, offered again at the next one in the same
// run: the extension's entry ("Gesamtanlage" at first), "Namen anzeigen" and
// the destination filter.
SHORT sGewaehlt = 0;
BOOL blNamenGewaehlt = FALSE;
char szZielGewaehlt[20] = "";

// Keeps the dialog's choices for the next opening.
void ChoicesKeep(HWND hwnd)
{
    sGewaehlt = static_cast<SHORT>(SHORT1FROMMR(
        WinSendDlgItemMsg(hwnd, EVN_NEBENSTELLE, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    blNamenGewaehlt = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, EVN_NAMEN, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    WinQueryDlgItemText(hwnd, EVN_ZIEL, sizeof szZielGewaehlt, szZielGewaehlt);
}

// The destination filter's entry field grows to its font's height; it stands
// between the report's heading (108) below it and its own label (103) above
// it, so it goes just above the heading and its label above it, as far as
// the date fields leave room.
void FilterPlace(HWND hwnd)
{
    SWP swpUeber, swpFeld, swpLabel, swpDatum;
    if (!WinQueryWindowPos(WinWindowFromID(hwnd, 108), &swpUeber) ||
        !WinQueryWindowPos(WinWindowFromID(hwnd, EVN_ZIEL), &swpFeld) ||
        !WinQueryWindowPos(WinWindowFromID(hwnd, 103), &swpLabel) ||
        !WinQueryWindowPos(WinWindowFromID(hwnd, EVN_STARTTAG), &swpDatum))
        return;
    LONG yFeld = std::max(swpFeld.y, swpUeber.y + swpUeber.cy);
    WinSetWindowPos(WinWindowFromID(hwnd, EVN_ZIEL), HWND_TOP, swpFeld.x, yFeld, 0, 0, SWP_MOVE);
    LONG yLabel = std::max(swpLabel.y, std::min(yFeld + swpFeld.cy, swpDatum.y - swpLabel.cy));
    WinSetWindowPos(WinWindowFromID(hwnd, 103), HWND_TOP, swpLabel.x, yLabel, 0, 0, SWP_MOVE);
}

// A message box of the dialog: title "Fehler", OK, movable, the given icon.
void Meldung(HWND hwnd, PCSZ pszText, ULONG flIcon)
{
    WinMessageBox(HWND_DESKTOP, hwnd, pszText, "Fehler", 0, MB_OK | flIcon | MB_MOVEABLE);
}

// The value a spin button shows.
LONG Wert(HWND hwnd, ULONG id)
{
    LONG l = 0;
    WinSendDlgItemMsg(hwnd, id, SPBM_QUERYVALUE, MPFROMP(&l), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
    return l;
}

void Setzen(HWND hwnd, ULONG id, LONG lUnten, LONG lOben, LONG lWert)
{
    WinSendDlgItemMsg(hwnd, id, SPBM_SETLIMITS, MPFROMLONG(lOben), MPFROMLONG(lUnten));
    WinSendDlgItemMsg(hwnd, id, SPBM_SETCURRENTVALUE, MPFROMLONG(lWert), MPVOID);
}

// The append step of the report: the row stands in the field's import
// buffer and goes in at the insertion point, which moves on behind it.
void Anhaengen(PVOID pvZiel, PCSZ, ULONG cbZeile)
{
    HWND hwndText = *static_cast<HWND *>(pvZiel);
    WinSendMsg(hwndText, MLM_IMPORT, MPFROMP(&tEVNDlg.ipt), MPFROMLONG(cbZeile));
}

// Opening: pointers, the configurator file for speed-dial names, the date
// fields from the first of this month to today, the field, the extensions.
void Oeffnen(HWND hwnd)
{
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
    tEVNDlg.hptrWait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    tEVNDlg.hptrSystem = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
    tEVNDlg.ipt = 0;
    struct date tHeute;
    getdate(&tHeute);

    // The names come from a file: terminated here whatever the file held.
    char szCfg[sizeof tSetupDaten.szCfgFileName + 1] = {};
    std::memcpy(szCfg, tSetupDaten.szCfgFileName, sizeof tSetupDaten.szCfgFileName);
    blKWGeladen = FALSE;
    if (KWInit() == 0) {
        if (KWReadFile(szCfg) == 0)
            blKWGeladen = TRUE;
        else
            KWKill();
    }
    if (!blKWGeladen && tSetupDaten.szPbkFileName[0] == '\0')
        WinEnableControl(hwnd, EVN_NAMEN, FALSE);

    Setzen(hwnd, EVN_STARTTAG, 1, 31, 1);
    Setzen(hwnd, EVN_STARTMONAT, 1, 12, tHeute.da_mon);
    Setzen(hwnd, EVN_STARTJAHR, JAHR_ERSTES, JAHR_LETZTES, tHeute.da_year);
    Setzen(hwnd, EVN_ENDTAG, 1, 31, tHeute.da_day);
    Setzen(hwnd, EVN_ENDMONAT, 1, 12, tHeute.da_mon);
    Setzen(hwnd, EVN_ENDJAHR, JAHR_ERSTES, JAHR_LETZTES, tHeute.da_year);

    WinSendDlgItemMsg(hwnd, EVN_TEXT, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), MPVOID);
    WinSendDlgItemMsg(hwnd, EVN_TEXT, MLM_SETIMPORTEXPORT, MPFROMP(tEVNDlg.szBuffer),
                      MPFROMLONG(sizeof tEVNDlg.szBuffer));

    WinSendDlgItemMsg(hwnd, EVN_NEBENSTELLE, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("Gesamtanlage"));
    for (int i = 0; i < TLN_ANZ; ++i) {
        char szBez[sizeof tSetupDaten.BezTln[i] + 1] = {};
        std::memcpy(szBez, tSetupDaten.BezTln[i], sizeof tSetupDaten.BezTln[i]);
        WinSendDlgItemMsg(hwnd, EVN_NEBENSTELLE, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(szBez));
    }
    // An entry is chosen from the start, so the first "Erstellen" builds a
    // report; the last opening's choices come back.
    if (sGewaehlt >= 0)
        WinSendDlgItemMsg(hwnd, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(sGewaehlt), MPFROMLONG(TRUE));
    if (blNamenGewaehlt && WinIsWindowEnabled(WinWindowFromID(hwnd, EVN_NAMEN)))
        WinSendDlgItemMsg(hwnd, EVN_NAMEN, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSetDlgItemText(hwnd, EVN_ZIEL, szZielGewaehlt);
    FilterPlace(hwnd);
}

// A larger window goes to the report: the field and the frame around it
// grow, what stands below the field stays at the bottom, everything above it
// moves with the upper edge.
void Groesse(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    LONG dx = static_cast<LONG>(SHORT1FROMMP(mp2)) - SHORT1FROMMP(mp1);
    LONG dy = static_cast<LONG>(SHORT2FROMMP(mp2)) - SHORT2FROMMP(mp1);
    const DLGITEM *pFeld = nullptr;
    for (const DLGITEM &it : aDlg405Items)
        if (it.id == EVN_TEXT)
            pFeld = &it;
    for (const DLGITEM &it : aDlg405Items) {
        HWND hwndItem = WinWindowFromID(hwnd, it.id);
        SWP swp;
        if (!WinQueryWindowPos(hwndItem, &swp))
            continue;
        bool fUmFeld = it.x <= pFeld->x && it.y <= pFeld->y && it.x + it.cx >= pFeld->x + pFeld->cx &&
                       it.y + it.cy >= pFeld->y + pFeld->cy;
        if (fUmFeld)
            WinSetWindowPos(hwndItem, HWND_TOP, swp.x, swp.y, swp.cx + dx, swp.cy + dy, SWP_MOVE | SWP_SIZE);
        else if (it.y >= pFeld->y + pFeld->cy)
            WinSetWindowPos(hwndItem, HWND_TOP, swp.x, swp.y + dy, 0, 0, SWP_MOVE);
    }
}

// "Erstellen": checks the range and the choice, extracts the calls and
// writes the report into the emptied field.
void Erstellen(HWND hwnd)
{
    WinEnableControl(hwnd, EVN_DRUCKEN, FALSE);
    WinEnableControl(hwnd, EVN_SPEICHERN, FALSE);

    tEVNAuftragtyp tAuftrag = {};
    tStartDatum.da_day = static_cast<int8_t>(Wert(hwnd, EVN_STARTTAG));
    tStartDatum.da_mon = static_cast<int8_t>(Wert(hwnd, EVN_STARTMONAT));
    tStartDatum.da_year = Wert(hwnd, EVN_STARTJAHR);
    tEndDatum.da_day = static_cast<int8_t>(Wert(hwnd, EVN_ENDTAG));
    tEndDatum.da_mon = static_cast<int8_t>(Wert(hwnd, EVN_ENDMONAT));
    tEndDatum.da_year = Wert(hwnd, EVN_ENDJAHR);
    WinQueryDlgItemText(hwnd, EVN_ZIEL, sizeof tAuftrag.szSearchNr, tAuftrag.szSearchNr);
    tAuftrag.blKWShow = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, EVN_NAMEN, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;

    // The fields know no calendar: a day that does not exist would be
    // compared as text and find nothing, or find a damaged line.
    for (std::string sFehler :
         {EVNDatumFehler(tStartDatum, "Anfangsdatum"), EVNDatumFehler(tEndDatum, "Enddatum")}) {
        if (!sFehler.empty()) {
            Meldung(hwnd, sFehler.c_str(), MB_ERROR);
            return;
        }
    }
    char szStart[16], szEnde[16];
    DateToStr(szStart, tStartDatum, 0);
    DateToStr(szEnde, tEndDatum, 0);
    if (std::strcmp(szStart, szEnde) > 0) {
        Meldung(hwnd, "Enddatum ungültig", MB_ERROR);
        return;
    }
    SHORT sAuswahl = static_cast<SHORT>(SHORT1FROMMR(
        WinSendDlgItemMsg(hwnd, EVN_NEBENSTELLE, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    if (sAuswahl < 0) {
        Meldung(hwnd, "Keine Nebenstelle ausgewählt", MB_ERROR);
        return;
    }
    tAuftrag.sTlnNr = static_cast<SHORT>(10 + sAuswahl);

    HWND hwndText = WinWindowFromID(hwnd, EVN_TEXT);
    LONG cch = LONGFROMMR(WinSendMsg(hwndText, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID));
    WinSendMsg(hwndText, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(cch));

    ULONG ulRc = GetEVNDaten(static_cast<USHORT>(tAuftrag.sTlnNr), tStartDatum, tEndDatum);
    if (ulRc != 0) {
        Meldung(hwnd, EVNDatenMeldung(ulRc), ulRc == 1 || ulRc == 3 ? MB_INFORMATION : MB_ERROR);
        return;
    }

    WinSetPointer(HWND_DESKTOP, tEVNDlg.hptrWait);
    WinSendMsg(hwndText, MLM_SETIMPORTEXPORT, MPFROMP(tEVNDlg.szBuffer), MPFROMLONG(sizeof tEVNDlg.szBuffer));
    tEVNDlg.ipt = 0;
    tAuftrag.tStartDatum = tStartDatum;
    tAuftrag.tEndDatum = tEndDatum;
    tAuftrag.blKWGeladen = blKWGeladen;
    aAnrufe.clear();
    // Lines missing from the log make short sums: said first, in the record.
    std::string sLuecke = EVNLueckenText(static_cast<USHORT>(tAuftrag.sTlnNr), tStartDatum, tEndDatum);
    for (size_t i = 0; i < sLuecke.size();) {
        size_t j = sLuecke.find('\n', i);
        std::string sZeile = sLuecke.substr(i, j - i) + "\n";
        std::snprintf(tEVNDlg.szBuffer, sizeof tEVNDlg.szBuffer, "%s", sZeile.c_str());
        Anhaengen(&hwndText, tEVNDlg.szBuffer, static_cast<ULONG>(std::strlen(tEVNDlg.szBuffer)));
        i = j + 1;
    }
    EVNBerichtAnrufe(&tAuftrag, tEVNDlg.szBuffer, sizeof tEVNDlg.szBuffer, Anhaengen, &hwndText,
                     EVNAnrufeSammeln, &aAnrufe);
    listkill();
    WinSetPointer(HWND_DESKTOP, tEVNDlg.hptrSystem);
    WinEnableControl(hwnd, EVN_DRUCKEN, TRUE);
    WinEnableControl(hwnd, EVN_SPEICHERN, TRUE);
}

// The kind of file a name's extension stands for (.txt, .csv or .xlsx, in
// any case); -1 for a name without one, -2 for another extension.
int Art(const char *pszName)
{
    const char *pszLetzter = std::strrchr(pszName, '/');
    pszLetzter = pszLetzter ? pszLetzter + 1 : pszName;
    const char *pszPunkt = std::strrchr(pszLetzter, '.');
    if (pszPunkt == nullptr || pszPunkt == pszLetzter)
        return -1;
    if (strcasecmp(pszPunkt, ".txt") == 0)
        return EVN_ALS_TEXT;
    if (strcasecmp(pszPunkt, ".csv") == 0)
        return EVN_ALS_CSV;
    if (strcasecmp(pszPunkt, ".xlsx") == 0)
        return EVN_ALS_XLSX;
    return -2;
}

// "Speichern": asks for the file and its kind, proposing a name that says
// the range, adds the kind's extension to a name without one, asks before
// replacing a file, and writes the report's text (UTF-8, CR LF), its table
// or its workbook atomically.
void Speichern(HWND hwnd)
{
    char szText[] = "Text (*.txt)";
    char szCsv[] = "CSV (*.csv)";
    char szXlsx[] = "Excel-Arbeitsmappe (*.xlsx)";
    PSZ apszTypen[] = {szText, szCsv, szXlsx, nullptr};
    static const char *const apszEndung[] = {".txt", ".csv", ".xlsx"};
    FILEDLG fild;
    std::memset(&fild, 0, sizeof fild);
    fild.cbSize = sizeof fild;
    fild.fl = FDS_CENTER | FDS_SAVEAS_DIALOG;
    fild.pszTitle = "Einzelverbindungsnachweis speichern";
    fild.pszOKButton = "Speichern";
    fild.papszITypeList = apszTypen;
    fild.pszIType = szText;
    std::snprintf(fild.szFullFile, sizeof fild.szFullFile, "EVN-%04d-%02d-%02d-bis-%04d-%02d-%02d%s",
                  static_cast<int>(tStartDatum.da_year), tStartDatum.da_mon, tStartDatum.da_day,
                  static_cast<int>(tEndDatum.da_year), tEndDatum.da_mon, tEndDatum.da_day,
                  apszEndung[EVN_ALS_TEXT]);
    if (!WinFileDlg(HWND_DESKTOP, hwnd, &fild) || fild.lReturn != DID_OK)
        return;

    char szName[CCHMAXPATH + 8];
    std::snprintf(szName, sizeof szName, "%.*s", CCHMAXPATH - 1, fild.szFullFile);
    // A name that says its kind is taken at its word; without an extension
    // it gets the chosen kind's.
    int iArt = Art(szName);
    if (iArt < 0) {
        bool blOhne = iArt == -1;
        iArt = EVN_ALS_TEXT;
        for (int i = 0; apszTypen[i] != nullptr; ++i)
            if (fild.pszIType != nullptr && std::strcmp(fild.pszIType, apszTypen[i]) == 0)
                iArt = i;
        if (blOhne)
            std::strcat(szName, apszEndung[iArt]);
    }

    char szSystem[PL_CB_SYSPATH];
    if (PlFileNameToSystem(szName, szSystem, sizeof szSystem) != 0) {
        Meldung(hwnd, EVNSpeicherFehler(szName, ENAMETOOLONG).c_str(), MB_ERROR);
        return;
    }
    // The program's own files are never a save's target: the record would
    // take the place of the calls it was made from.
    if (std::string sEigene = EVNEigeneDatei(szSystem); !sEigene.empty()) {
        Meldung(hwnd, EVNEigeneDateiMeldung(szName, sEigene).c_str(), MB_ERROR);
        return;
    }
    if (EVNDateiVorhanden(szSystem)) {
        std::string sFrage =
            std::string("Die Datei ") + szName + " besteht bereits.\nSoll sie ersetzt werden?";
        if (WinMessageBox(HWND_DESKTOP, hwnd, sFrage.c_str(), "Einzelverbindungsnachweis", 0,
                          MB_YESNO | MB_QUERY | MB_DEFBUTTON2 | MB_MOVEABLE) != MBID_YES)
            return;
    }

    WinSetPointer(HWND_DESKTOP, tEVNDlg.hptrWait);
    std::string sInhalt;
    int iErrno = 0;
    if (iArt == EVN_ALS_CSV) {
        sInhalt = EVNCsvTabelle(aAnrufe);
    } else if (iArt == EVN_ALS_XLSX) {
        iErrno = EVNXlsxMappe(aAnrufe, &sInhalt);
    } else {
        HWND hwndText = WinWindowFromID(hwnd, EVN_TEXT);
        std::string sFeld(static_cast<size_t>(WinQueryWindowTextLength(hwndText)) + 1, '\0');
        sFeld.resize(
            static_cast<size_t>(WinQueryWindowText(hwndText, static_cast<LONG>(sFeld.size()), sFeld.data())));
        sInhalt = EVNTextDatei(sFeld.data(), sFeld.size());
    }
    if (iErrno == 0)
        iErrno = EVNDateiSchreiben(szSystem, sInhalt);
    WinSetPointer(HWND_DESKTOP, tEVNDlg.hptrSystem);
    if (iErrno != 0)
        Meldung(hwnd, EVNSpeicherFehler(szName, iErrno).c_str(), MB_ERROR);
}

} // namespace

MRESULT EXPENTRY DlgEVN(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        Oeffnen(hwnd);
        return nullptr;
    case WM_SIZE:
        Groesse(hwnd, mp1, mp2);
        return nullptr;
    case WM_CONTROL:
        // A double click or Enter on an extension builds its report at once.
        if (SHORT1FROMMP(mp1) == EVN_NEBENSTELLE && SHORT2FROMMP(mp1) == LN_ENTER)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            Erstellen(hwnd);
            break;
        case DID_CANCEL:
            ChoicesKeep(hwnd);
            KWKill();
            WinDismissDlg(hwnd, TRUE);
            break;
        case EVN_DRUCKEN:
            EVNDrucken(hwnd);
            break;
        case EVN_SPEICHERN:
            Speichern(hwnd);
            break;
        default:
            break;
        }
        return nullptr;
    case WM_DESTROY:
        // A dialog ended without "Abbruch" (the program shutting down) must
        // not keep the library's buffer for the next one.
        KWKill();
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
