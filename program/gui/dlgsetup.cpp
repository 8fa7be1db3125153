// Dialog 404 "Setup": the serial port, the telephone-system model, the
// extension names, the configurator file and the fax phone book, edited in
// a working copy of the settings and saved only when the user agrees.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "plcodepage.h"

#include "zt48.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zt48kw.h"
#include "einstellen.h"
#include "zustand.h"

namespace
{

// Longest extension name, and longest file name the settings can hold.
enum : USHORT {
    CCH_NAME = sizeof tSetupDaten.BezTln[0] - 1,
    CCH_DATEI = sizeof tSetupDaten.szCfgFileName - 1,
};

const ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
const ULONG RAHMEN = WS_VISIBLE | SS_FRAME;
const ULONG FELD = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN;
const ULONG RADIO = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
const ULONG KNOPF = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// In tab order: ports, names, model and configurator file, phone book, buttons.
const DLGITEM aDlg404Items[] = {
    {WC_STATIC, TEXT, 105, "COM Port", 12, 150, 56, 8, RGB_NONE},
    {WC_BUTTON, RADIO | WS_GROUP, 290, "COM 1", 14, 136, 54, 10, RGB_NONE},
    {WC_BUTTON, RADIO, 291, "COM 2", 14, 124, 54, 10, RGB_NONE},
    {WC_BUTTON, RADIO, 292, "COM 3", 14, 112, 54, 10, RGB_NONE},
    {WC_BUTTON, RADIO, 293, "COM 4", 14, 100, 54, 10, RGB_NONE},
    {WC_STATIC, RAHMEN, 106, nullptr, 6, 96, 70, 68, RGB_NONE},

    {WC_STATIC, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER, 116, "Nebenstellen - Bezeichnung", 86, 152,
     261, 8, RGB_NONE},
    {WC_STATIC, TEXT, 101, "Tln 11", 88, 138, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 301, nullptr, 120, 138, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 102, "Tln 12", 88, 126, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 302, nullptr, 120, 126, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 104, "Tln 13", 88, 114, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 303, nullptr, 120, 114, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 103, "Tln 14", 88, 102, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 304, nullptr, 120, 102, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 107, "Tln 15", 222, 138, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 305, nullptr, 254, 138, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 108, "Tln 16", 222, 126, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 306, nullptr, 254, 126, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 109, "Tln 17", 222, 114, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 307, nullptr, 254, 114, 92, 10, RGB_NONE},
    {WC_STATIC, TEXT, 110, "Tln 18", 222, 102, 30, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 308, nullptr, 254, 102, 92, 10, RGB_NONE},
    {WC_STATIC, RAHMEN, 115, nullptr, 82, 96, 269, 68, RGB_NONE},

    {WC_BUTTON, RADIO | WS_GROUP, 311, "Kavro ZT48", 12, 76, 62, 10, RGB_NONE},
    {WC_BUTTON, RADIO, 312, "Norvi 415", 12, 62, 62, 10, RGB_NONE},
    {WC_STATIC, TEXT | WS_DISABLED, 313, "Konfigurationsfile der ZT48", 82, 76, 160, 9, RGB_NONE},
    {WC_ENTRYFIELD, FELD | WS_DISABLED, 309, nullptr, 82, 62, 208, 10, RGB_NONE},
    {WC_BUTTON, KNOPF | WS_DISABLED, 310, "Suchen", 296, 61, 48, 12, RGB_NONE},
    {WC_STATIC, RAHMEN, 111, nullptr, 6, 56, 345, 36, RGB_NONE},

    {WC_STATIC, TEXT, 113, "Telefonbuch", 12, 30, 64, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, 314, nullptr, 82, 30, 208, 10, RGB_NONE},
    {WC_BUTTON, KNOPF, 315, "Suchen", 296, 29, 48, 12, RGB_NONE},
    {WC_STATIC, RAHMEN, 117, nullptr, 6, 24, 345, 28, RGB_NONE},

    {WC_BUTTON, KNOPF | WS_GROUP | BS_DEFAULT, DID_OK, "OK", 6, 4, 50, 14, RGB_NONE},
    {WC_BUTTON, KNOPF, DID_CANCEL, "Abbruch", 62, 4, 50, 14, RGB_NONE},
};

} // namespace

extern const DLGTEMPLATE dlg404 = {
    DLG_SETUP, "Setup",      WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,      FCF_TITLEBAR, 30, 30, 357,
    170,       aDlg404Items, sizeof aDlg404Items / sizeof aDlg404Items[0],
};
namespace
{

// The dialog's working copy of the settings: filled from the settings in
// force at each start, taken over only on the answer Yes.
tSetuptyp tTempSetupDaten;

// Sets a field's limit, then its text: a text from a file may lack its
// terminator, so at most the field's limit is taken.
void FeldSetzen(HWND hwnd, USHORT id, USHORT cchLimit, const char *pchText)
{
    char sz[CCH_DATEI + 1];
    size_t cch = strnlen(pchText, cchLimit);
    std::memcpy(sz, pchText, cch);
    sz[cch] = '\0';
    WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(cchLimit), MPVOID);
    WinSetDlgItemText(hwnd, id, sz);
}

// Shows one of the dialog's two error messages.
void Fehler(HWND hwnd, PCSZ pszText)
{
    WinMessageBox(HWND_DESKTOP, hwnd, pszText, "Fehler", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// Opens the port of a settings record in place of the one in force; the
// reader keeps to it from now on. FALSE when it cannot be opened.
BOOL PortVon(const tSetuptyp &t)
{
    char szPort[sizeof t.ComPort + 1] = {};
    std::memcpy(szPort, t.ComPort, sizeof t.ComPort);
    return ComPortWechseln(szPort, 9600, 8, 'N', 1) == 0;
}

// Opens the working copy's port in place of the one in force, which is read
// until the new one opened. FALSE when it cannot be opened: the port in
// force stays, and the message names the device and the cause.
BOOL PortOeffnen(HWND hwnd)
{
    char szPort[sizeof tTempSetupDaten.ComPort + 1] = {};
    std::memcpy(szPort, tTempSetupDaten.ComPort, sizeof tTempSetupDaten.ComPort);
    if (ComPortVersuchen(szPort, 9600, 8, 'N', 1) == 0)
        return TRUE;
    char szUrsache[CCH_URSACHE];
    ComUrsacheMelden(szPort, szUrsache, sizeof szUrsache);
    char szText[CCH_URSACHE + 96];
    std::snprintf(szText, sizeof szText, "%s\n%s", "Ungültigen ComPort ausgewählt!\nBitte ändern", szUrsache);
    Fehler(hwnd, szText);
    return FALSE;
}

// TRUE when the file is a configurator file of the telephone system. Without
// the lookup library's buffer the file cannot be read, so it counts as bad.
BOOL CfgPruefen(const char *pchFileName)
{
    char szName[CCH_DATEI + 1];
    size_t cch = strnlen(pchFileName, CCH_DATEI);
    std::memcpy(szName, pchFileName, cch);
    szName[cch] = '\0';
    BOOL fOk = FALSE;
    if (KWInit() == 0)
        fOk = KWReadFile(szName) == 0;
    KWKill();
    return fOk;
}

// The radio buttons: the port, or the model with its configurator file.
void Auswahl(HWND hwnd, USHORT id)
{
    if (id >= SETUP_COM1 && id <= SETUP_COM1 + 3) {
        tTempSetupDaten.ComPortNr = static_cast<uint16_t>(id - SETUP_COM1 + 1);
        std::memcpy(tTempSetupDaten.ComPort, "COM", 3);
        tTempSetupDaten.ComPort[3] = static_cast<char>('1' + (id - SETUP_COM1));
        tTempSetupDaten.ComPort[4] = '\0';
    } else if (id == SETUP_KAVRO) {
        tTempSetupDaten.blZT48 = 1;
        WinEnableControl(hwnd, SETUP_CFGTEXT, TRUE);
        WinEnableControl(hwnd, SETUP_CFGFILE, TRUE);
        WinEnableControl(hwnd, SETUP_CFGSUCHEN, TRUE);
        FeldSetzen(hwnd, SETUP_CFGFILE, CCH_DATEI, tTempSetupDaten.szCfgFileName);
    } else if (id == SETUP_NORVI) {
        tTempSetupDaten.blZT48 = 0;
        WinEnableControl(hwnd, SETUP_CFGTEXT, FALSE);
        WinEnableControl(hwnd, SETUP_CFGFILE, FALSE);
        WinEnableControl(hwnd, SETUP_CFGSUCHEN, FALSE);
        tTempSetupDaten.szCfgFileName[0] = '\0';
        FeldSetzen(hwnd, SETUP_CFGFILE, CCH_DATEI, "");
    }
}

// Settings answered No: in force for this run, not in the file; the next
// opening shows them instead of the file's.
BOOL fNurDieserLauf = FALSE;

// Start: the settings in force, reloaded unless they hold for this run
// only, become the working copy and fill the controls; the clicks take the
// same way as a user's.
void Start(HWND hwnd)
{
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
    if (!fNurDieserLauf)
        SetupDatenLoad("ZT48Cfg.Dat");
    tTempSetupDaten = tSetupDaten;
    for (int i = 0; i < TLN_ANZ; ++i)
        FeldSetzen(hwnd, static_cast<USHORT>(SETUP_NAME11 + i), CCH_NAME, tTempSetupDaten.BezTln[i]);
    FeldSetzen(hwnd, SETUP_CFGFILE, CCH_DATEI, tTempSetupDaten.szCfgFileName);
    FeldSetzen(hwnd, SETUP_PBKFILE, CCH_DATEI, tTempSetupDaten.szPbkFileName);
    if (tTempSetupDaten.ComPortNr >= 1 && tTempSetupDaten.ComPortNr <= 4)
        WinSendDlgItemMsg(hwnd, SETUP_COM1 + tTempSetupDaten.ComPortNr - 1, BM_CLICK, MPVOID, MPVOID);
    if (tTempSetupDaten.blZT48 == 1)
        WinSendDlgItemMsg(hwnd, SETUP_KAVRO, BM_CLICK, MPVOID, MPVOID);
    else if (tTempSetupDaten.blZT48 == 0)
        WinSendDlgItemMsg(hwnd, SETUP_NORVI, BM_CLICK, MPVOID, MPVOID);
}

// "Suchen" for the configurator file: the chosen file, or the one already
// set when the choice is cancelled, must pass the check.
void CfgSuchen(HWND hwnd)
{
    FileDlg(hwnd, "Anlagen CFG-File auswählen", "OK", FDS_CENTER | FDS_OPEN_DIALOG, "ZT48.CFG",
            tTempSetupDaten.szCfgFileName);
    if (!CfgPruefen(tTempSetupDaten.szCfgFileName)) {
        Fehler(hwnd, "Ungültiges CFG - File!\nBitte ändern");
        tTempSetupDaten.szCfgFileName[0] = '\0';
    }
    FeldSetzen(hwnd, SETUP_CFGFILE, CCH_DATEI, tTempSetupDaten.szCfgFileName);
}

// "Suchen" for the phone book; it is not checked.
void PbkSuchen(HWND hwnd)
{
    FileDlg(hwnd, "Telefonbuch (Faxworks kompatibel) auswählen", "OK", FDS_CENTER | FDS_OPEN_DIALOG,
            "default.pbk", tTempSetupDaten.szPbkFileName);
    FeldSetzen(hwnd, SETUP_PBKFILE, CCH_DATEI, tTempSetupDaten.szPbkFileName);
}

// A viewer's settings go to the recorder, which checks the sender, opens
// the port (or keeps the one it reads), writes the file itself and answers.
// TRUE when it took them.
BOOL AnDieAufzeichnung(HWND hwnd)
{
    std::string sGrund;
    ULONG ulRc = EinstellenSenden(EinstellenSetupZeile(&tTempSetupDaten, sizeof tTempSetupDaten), &sGrund);
    std::string sText;
    switch (ulRc) {
    case EINSTELLEN_OK:
        sText = "Die Aufzeichnung hat die Einstellungen übernommen.";
        break;
    case EINSTELLEN_VERBOTEN:
        sText = "Die Einstellungen ändern nur root und die Mitglieder der Gruppe zt48-admin:\n" +
                Utf8ToCp850(sGrund);
        break;
    case EINSTELLEN_ABGELEHNT:
        sText = "Die Aufzeichnung lehnt die Einstellungen ab:\n" + Utf8ToCp850(sGrund);
        break;
    default:
        sText =
            "Es läuft keine Aufzeichnung, die die Einstellungen übernehmen könnte.\n" + Utf8ToCp850(sGrund);
        break;
    }
    WinMessageBox(HWND_DESKTOP, hwnd, sText.c_str(), "Einstellungen", 0,
                  MB_OK | (ulRc == EINSTELLEN_OK ? MB_INFORMATION : MB_ERROR) | MB_MOVEABLE);
    return ulRc == EINSTELLEN_OK;
}

// "OK": the chosen port first, then the typed texts and the configurator
// check; a changed working copy is saved only on the answer Yes. A viewer
// opens no port: the recorder takes the saved settings over.
void Ok(HWND hwnd)
{
    if (!blAnzeiger && !PortOeffnen(hwnd))
        return;
    for (int i = 0; i < TLN_ANZ; ++i)
        WinQueryDlgItemText(hwnd, SETUP_NAME11 + i, sizeof tTempSetupDaten.BezTln[i],
                            tTempSetupDaten.BezTln[i]);
    WinQueryDlgItemText(hwnd, SETUP_CFGFILE, sizeof tTempSetupDaten.szCfgFileName,
                        tTempSetupDaten.szCfgFileName);
    if (tTempSetupDaten.szCfgFileName[0] != '\0' && !CfgPruefen(tTempSetupDaten.szCfgFileName)) {
        Fehler(hwnd, "Ungültiges CFG - File!\nBitte ändern");
        tTempSetupDaten.szCfgFileName[0] = '\0';
        return;
    }
    WinQueryDlgItemText(hwnd, SETUP_PBKFILE, sizeof tTempSetupDaten.szPbkFileName,
                        tTempSetupDaten.szPbkFileName);
    // The whole stored record, the bytes behind each terminator included.
    // No keeps the changes for this run, the names as the port, unsaved.
    if (std::memcmp(&tTempSetupDaten, &tSetupDaten, sizeof tSetupDaten) != 0 &&
        WinMessageBox(HWND_DESKTOP, hwnd, "Sollen die Einstellungen gespeichert werden?",
                      "Einstellungen speichern", 0, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE) != MBID_YES) {
        tSetupDaten = tTempSetupDaten;
        fNurDieserLauf = TRUE;
    } else if (std::memcmp(&tTempSetupDaten, &tSetupDaten, sizeof tSetupDaten) != 0) {
        fNurDieserLauf = FALSE;
        // A viewer writes nothing in the recorder's directory.
        if (blAnzeiger) {
            if (AnDieAufzeichnung(hwnd))
                tSetupDaten = tTempSetupDaten;
        } else {
            tSetupDaten = tTempSetupDaten;
            SetupDatenSave("ZT48Cfg.Dat");
        }
    }
    WinDismissDlg(hwnd, DID_OK);
}

// "Abbruch" and Esc: nothing changes, the port included. Whatever was
// clicked, or opened by an "OK" that went no further, the port of the stored
// settings is the one read afterwards, so the recording and the settings
// never disagree; it is opened again only when another is in force (a
// working port keeps its line). Should it fail, the reader keeps trying it
// and the main window says so.
void Abbruch(HWND hwnd)
{
    if (blAnzeiger) {
        WinDismissDlg(hwnd, DID_CANCEL);
        return;
    }
    char szGespeichert[sizeof tSetupDaten.ComPort + 1] = {};
    std::memcpy(szGespeichert, tSetupDaten.ComPort, sizeof tSetupDaten.ComPort);
    char szInKraft[sizeof tSetupDaten.ComPort + 1] = {};
    ComPortInKraft(szInKraft, sizeof szInKraft);
    if (strcasecmp(szGespeichert, szInKraft) != 0)
        PortVon(tSetupDaten);
    WinDismissDlg(hwnd, DID_CANCEL);
}

} // namespace

MRESULT EXPENTRY DlgSetup(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        Start(hwnd);
        return nullptr;
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == BN_CLICKED)
            Auswahl(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            Ok(hwnd);
            break;
        case DID_CANCEL:
            Abbruch(hwnd);
            break;
        case SETUP_CFGSUCHEN:
            CfgSuchen(hwnd);
            break;
        case SETUP_PBKSUCHEN:
            PbkSuchen(hwnd);
            break;
        default:
            break;
        }
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
