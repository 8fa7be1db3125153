// Dialog 406 "Überwachung": the alarms' settings, kept in "ZT48.ini" in the
// working directory, edited here and taken by the recorder at once.
#include <cerrno>
#include <cstdio>
#include <string>

#include "alarm.h"
#include "plcodepage.h"
#include "plprogramm.h"
#include "util.h"
#include "zt48.h"
#include "einstellen.h"
#include "zustand.h"

namespace
{
const ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
const ULONG FELD = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN;
const ULONG KNOPF = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

const DLGITEM aDlg406Items[] = {
    {WC_STATIC, TEXT, 511, "Keine Zeile in der Geschäftszeit (min)", 8, 112, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, UEB_OHNEZEILE, nullptr, 194, 112, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 512, "Geschäftszeit (Mo-Fr 08:00-18:00)", 8, 96, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, UEB_GESCHAEFTSZEIT, nullptr, 194, 96, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 513, "Schnittstelle nicht offen (min)", 8, 80, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, UEB_PORT, nullptr, 194, 80, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 514, "Freier Platz unter (MB)", 8, 64, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, UEB_FREI, nullptr, 194, 64, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 515, "Alarmbefehl (absoluter Pfad)", 8, 48, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, UEB_BEFEHL, nullptr, 194, 48, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 516, "0 schaltet einen Alarm ab. Gespeichert in ZT48.ini.", 8, 28, 341, 10, RGB_NONE},
    {WC_BUTTON, KNOPF | WS_GROUP | BS_DEFAULT, DID_OK, "OK", 6, 4, 50, 14, RGB_NONE},
    {WC_BUTTON, KNOPF, DID_CANCEL, "Abbruch", 62, 4, 50, 14, RGB_NONE},
};

// The fields in order, with the key each edits in the file.
const struct {
    USHORT id;
    const char *pszSchluessel;
    const char *pszName; // as the dialog names it in a message
} felder[] = {
    {UEB_OHNEZEILE, "OhneZeileMinuten", "Keine Zeile"},
    {UEB_GESCHAEFTSZEIT, "Geschaeftszeit", "Geschäftszeit"},
    {UEB_PORT, "PortMinuten", "Schnittstelle nicht offen"},
    {UEB_FREI, "FreiMB", "Freier Platz"},
    {UEB_BEFEHL, "Befehl", "Alarmbefehl"},
};

void Fehler(HWND hwnd, const std::string &sText)
{
    WinMessageBox(HWND_DESKTOP, hwnd, sText.c_str(), "Fehler", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// The file's settings (defaults where it has none) into the fields; the
// file is UTF-8, the fields code page 850.
void Start(HWND hwnd)
{
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
    tUeberwachung t = UeberwachungLesen("ZT48.ini", nullptr);
    const std::string werte[] = {
        std::to_string(t.ulOhneZeileMinuten), GeschaeftszeitText(t.tZeit), std::to_string(t.ulPortMinuten),
        std::to_string(t.ulFreiMB),           Utf8ToCp850(t.sBefehl),
    };
    for (size_t i = 0; i < sizeof felder / sizeof felder[0]; ++i) {
        WinSendDlgItemMsg(hwnd, felder[i].id, EM_SETTEXTLIMIT, MPFROMSHORT(255), MPVOID);
        WinSetDlgItemText(hwnd, felder[i].id, werte[i].c_str());
    }
}

// A viewer's settings go to the recorder, which checks them (the command as
// its user sees it), writes the file itself and answers.
bool AnDieAufzeichnung(HWND hwnd, const std::string (&werte)[5])
{
    return EinstellungenSenden(
        hwnd, EinstellenUeberwachungZeile(werte[0], werte[1], werte[2], werte[3], werte[4]), "Überwachung",
        "Die Überwachung ändern nur root und die Mitglieder der Gruppe zt48-admin");
}

// "OK": every field checked as the file's reader checks it; the first bad
// one is named and keeps the dialog open. Then the file, then the recorder;
// a viewer sends them to the recorder (the command is then the recorder's
// to judge).
void Ok(HWND hwnd)
{
    tUeberwachung t = UeberwachungVorgabe();
    std::string werte[5];
    size_t i = 0;
    for (const auto &f : felder) {
        char sz[256] = "";
        WinQueryDlgItemText(hwnd, f.id, sizeof sz, sz);
        std::string sWert = Cp850ToUtf8(std::string_view(sz));
        werte[i++] = sWert;
        // A command that cannot run would fail only at the next alarm, unseen.
        if (f.id == UEB_BEFEHL && !blAnzeiger && !sWert.empty() && sWert[0] == '/')
            if (int iErrno = PlAusfuehrbar(sWert.c_str())) {
                Fehler(hwnd, "Der Alarmbefehl " + std::string(sz) + " ist nicht auszuführen: " +
                                 (iErrno == EISDIR ? std::string("keine Datei") : FehlerUrsache(iErrno)) +
                                 ".\nEin ausführbares Programm mit seinem ganzen Pfad angeben.");
                return;
            }
        std::string sVorgabe;
        bool fBefehlDesAnderen = blAnzeiger && f.id == UEB_BEFEHL && (sWert.empty() || sWert[0] == '/');
        if (!fBefehlDesAnderen && !UeberwachungWertLesen(f.pszSchluessel, sWert.c_str(), &t, &sVorgabe)) {
            Fehler(hwnd, std::string("Ungültiger Wert bei \"") + f.pszName + "\": " + sz);
            return;
        }
    }
    if (blAnzeiger) {
        if (AnDieAufzeichnung(hwnd, werte))
            WinDismissDlg(hwnd, DID_OK);
        return;
    }
    std::string sFehler;
    if (!UeberwachungSchreiben("ZT48.ini", t, &sFehler)) {
        Fehler(hwnd, "Die Einstellungen lassen sich nicht speichern:\n" + Utf8ToCp850(sFehler));
        return;
    }
    AlarmEinstellungenLesen();
    WinDismissDlg(hwnd, DID_OK);
}
} // namespace

extern const DLGTEMPLATE dlg406 = {
    DLG_UEBERWACHUNG,
    "Überwachung",
    WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR,
    30,
    30,
    370,
    132,
    aDlg406Items,
    sizeof aDlg406Items / sizeof aDlg406Items[0],
};

MRESULT EXPENTRY DlgUeberwachung(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        Start(hwnd);
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            Ok(hwnd);
            break;
        case DID_CANCEL:
            WinDismissDlg(hwnd, DID_CANCEL);
            break;
        default:
            break;
        }
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
