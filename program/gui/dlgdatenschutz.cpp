// Dialog 408 "Datenschutz": shortened numbers, numbers never recorded and
// the retention period, kept in section [Datenschutz] of "ZT48.ini" and
// taken by the recorder at once.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "datenschutz.h"
#include "einstellen.h"
#include "plcodepage.h"
#include "zt48.h"
#include "zustand.h"

namespace
{
const ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
const ULONG FELD = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN;
const ULONG KNOPF = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

const DLGITEM aDlg408Items[] = {
    {WC_STATIC, TEXT, 531, "Zielnummern kürzen um Stellen (0 bis 6)", 8, 112, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, DS_KUERZEN, nullptr, 194, 112, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 532, "für die Nebenstellen (leer: alle)", 8, 96, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, DS_NEBENSTELLEN, nullptr, 194, 96, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 533, "Nie speichern (Nummern, Vorwahlen)", 8, 80, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, DS_AUSNAHMEN, nullptr, 194, 80, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 534, "Einzelverbindungen aufbewahren (Monate)", 8, 64, 182, 10, RGB_NONE},
    {WC_ENTRYFIELD, FELD, DS_AUFBEWAHRUNG, nullptr, 194, 64, 155, 10, RGB_NONE},
    {WC_STATIC, TEXT, 535, "0 schaltet ab. Gespeichert in ZT48.ini; Monatssummen in ZT48Monat.csv.", 8, 40,
     341, 10, RGB_NONE},
    {WC_STATIC, TEXT, 536, "Vorhandene Protokolle: zt48 --datenschutz-anwenden", 8, 28, 341, 10, RGB_NONE},
    {WC_BUTTON, KNOPF | WS_GROUP | BS_DEFAULT, DID_OK, "OK", 6, 4, 50, 14, RGB_NONE},
    {WC_BUTTON, KNOPF, DID_CANCEL, "Abbruch", 62, 4, 50, 14, RGB_NONE},
};

// The fields in order, with the key each edits in the file.
const struct {
    USHORT id;
    const char *pszSchluessel;
    const char *pszName; // as the dialog names it in a message
} felder[] = {
    {DS_KUERZEN, "KuerzenStellen", "Zielnummern kürzen"},
    {DS_NEBENSTELLEN, "KuerzenNebenstellen", "Nebenstellen"},
    {DS_AUSNAHMEN, "Ausnahmen", "Nie speichern"},
    {DS_AUFBEWAHRUNG, "AufbewahrungMonate", "Aufbewahren"},
};

void Fehler(HWND hwnd, const std::string &sText)
{
    WinMessageBox(HWND_DESKTOP, hwnd, sText.c_str(), "Fehler", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

void Start(HWND hwnd)
{
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
    tDatenschutz t = DatenschutzLesen("ZT48.ini", nullptr);
    const std::string werte[] = {
        std::to_string(t.ulKuerzenStellen),
        DatenschutzNebenstellenText(t),
        DatenschutzAusnahmenText(t),
        std::to_string(t.ulAufbewahrungMonate),
    };
    for (size_t i = 0; i < sizeof felder / sizeof felder[0]; ++i) {
        WinSendDlgItemMsg(hwnd, felder[i].id, EM_SETTEXTLIMIT, MPFROMSHORT(255), MPVOID);
        WinSetDlgItemText(hwnd, felder[i].id, werte[i].c_str());
    }
}

// A viewer's change goes to the recorder, which checks the sender, writes
// the file and answers; true when it took it.
bool AnDieAufzeichnung(HWND hwnd, const std::vector<std::pair<std::string, std::string>> &werte)
{
    return EinstellungenSenden(hwnd, EinstellenDatenschutzZeile(werte), "Datenschutz",
                               "Den Datenschutz ändern nur root und die Mitglieder der Gruppe zt48-admin");
}

// "OK": every field checked as the file's reader checks it; the first bad
// one is named and keeps the dialog open. Then the file, then the recorder;
// a viewer sends them to the recorder.
void Ok(HWND hwnd)
{
    tDatenschutz t = DatenschutzVorgabe();
    std::vector<std::pair<std::string, std::string>> werte;
    for (const auto &f : felder) {
        char sz[256] = "";
        WinQueryDlgItemText(hwnd, f.id, sizeof sz, sz);
        std::string sWert = Cp850ToUtf8(std::string_view(sz));
        werte.emplace_back(f.pszSchluessel, sWert);
        std::string sVorgabe;
        if (!DatenschutzWertLesen(f.pszSchluessel, sWert.c_str(), &t, &sVorgabe)) {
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
    if (!DatenschutzSchreiben("ZT48.ini", t, &sFehler)) {
        Fehler(hwnd, "Die Einstellungen lassen sich nicht speichern:\n" + Utf8ToCp850(sFehler));
        return;
    }
    DatenschutzEinstellungenLesen();
    ZustandAenderung();
    WinDismissDlg(hwnd, DID_OK);
}
} // namespace

extern const DLGTEMPLATE dlg408 = {
    DLG_DATENSCHUTZ,
    "Datenschutz",
    WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR,
    30,
    30,
    370,
    132,
    aDlg408Items,
    sizeof aDlg408Items / sizeof aDlg408Items[0],
};

MRESULT EXPENTRY DlgDatenschutz(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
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
