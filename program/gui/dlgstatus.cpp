// Dialogs 402 "Aktuelle Gebühren" (the last charged call of each extension)
// and 403 "Summe der Teilnehmergebühren" (the running totals of each
// extension and of the whole telephone system): read-only tables of the
// records, taken afresh on opening and on "Aktualisieren". In the recording
// process the records in memory are the master copy (a file may lag behind
// after a failed save, and is written again from memory); a viewer shows
// the recorder's files.
#include <cstring>
#include <mutex>

#include "zt48.h"
#include "zt48file.h"

namespace
{

// The refresh button of both dialogs.
enum : USHORT { ID_AKTUALISIEREN = 210 };

// First control ids of the columns (row i adds i).
enum : USHORT {
    ID_VGB_ZIEL = 211,
    ID_VGB_DATUM = 221,
    ID_VGB_UHRZEIT = 231,
    ID_VGB_BETRAG = 241,
    ID_GEB_DATUM = 251,
    ID_GEB_UHRZEIT = 261,
    ID_GEB_EINHEITEN = 271,
    ID_GEB_BETRAG = 281,
};

const ULONG TEXT = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
const ULONG KOPF = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER;
const ULONG RAHMEN = WS_VISIBLE | SS_FRAME;
// Only the first row's later fields take typing; nothing typed is ever read.
const ULONG FELD = WS_VISIBLE | ES_RIGHT | ES_AUTOSCROLL | ES_MARGIN;
const ULONG FELD_NUR_LESEN = FELD | ES_READONLY;
const ULONG KNOPF = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// A row of dialog 402: label, destination, date, time, charge.
#define ZEILE402(i, label, y, fl)                                                                            \
    {WC_STATIC, TEXT, 133 + i, label, 8, y, 30, 10, RGB_NONE},                                               \
        {WC_ENTRYFIELD, FELD_NUR_LESEN, ID_VGB_ZIEL + i, nullptr, 40, y, 76, 10, RGB_NONE},                  \
        {WC_ENTRYFIELD, FELD_NUR_LESEN, ID_VGB_DATUM + i, nullptr, 120, y, 44, 10, RGB_NONE},                \
        {WC_ENTRYFIELD, fl, ID_VGB_UHRZEIT + i, nullptr, 168, y, 32, 10, RGB_NONE},                          \
    {                                                                                                        \
        WC_ENTRYFIELD, fl, ID_VGB_BETRAG + i, nullptr, 204, y, 64, 10, RGB_NONE                              \
    }

const DLGITEM aDlg402Items[] = {
    {WC_STATIC, KOPF, 150, "Telefonnummer", 40, 118, 76, 8, RGB_NONE},
    {WC_STATIC, KOPF, 151, "Datum", 120, 118, 44, 8, RGB_NONE},
    {WC_STATIC, KOPF, 152, "Uhrzeit", 168, 118, 32, 8, RGB_NONE},
    {WC_STATIC, KOPF, 153, "Gebühren", 204, 118, 64, 8, RGB_NONE},
    ZEILE402(0, "Tln 11", 106, FELD | WS_TABSTOP),
    ZEILE402(1, "Tln 12", 95, FELD_NUR_LESEN),
    ZEILE402(2, "Tln 13", 84, FELD_NUR_LESEN),
    ZEILE402(3, "Tln 14", 73, FELD_NUR_LESEN),
    ZEILE402(4, "Tln 15", 62, FELD_NUR_LESEN),
    ZEILE402(5, "Tln 16", 51, FELD_NUR_LESEN),
    ZEILE402(6, "Tln 17", 40, FELD_NUR_LESEN),
    ZEILE402(7, "Tln 18", 29, FELD_NUR_LESEN),
    {WC_STATIC, RAHMEN, 101, nullptr, 4, 24, 268, 106, RGB_NONE},
    {WC_BUTTON, KNOPF | WS_GROUP | BS_DEFAULT, DID_OK, "OK", 8, 4, 50, 14, RGB_NONE},
    {WC_BUTTON, KNOPF, ID_AKTUALISIEREN, "Aktualisieren", 64, 4, 66, 14, RGB_NONE},
};

// A row of dialog 403: date, time, units, charge (the label stands apart).
#define ZEILE403(i, y, fl)                                                                                   \
    {WC_ENTRYFIELD, FELD_NUR_LESEN, ID_GEB_DATUM + i, nullptr, 42, y, 44, 10, RGB_NONE},                     \
        {WC_ENTRYFIELD, fl, ID_GEB_UHRZEIT + i, nullptr, 90, y, 32, 10, RGB_NONE},                           \
        {WC_ENTRYFIELD, fl, ID_GEB_EINHEITEN + i, nullptr, 126, y, 36, 10, RGB_NONE},                        \
    {                                                                                                        \
        WC_ENTRYFIELD, fl, ID_GEB_BETRAG + i, nullptr, 166, y, 60, 10, RGB_NONE                              \
    }
#define LABEL403(i, label, y)                                                                                \
    {                                                                                                        \
        WC_STATIC, TEXT, 133 + i, label, 8, y, 30, 10, RGB_NONE                                              \
    }

const DLGITEM aDlg403Items[] = {
    {WC_STATIC, KOPF, 151, "Datum", 42, 150, 44, 8, RGB_NONE},
    {WC_STATIC, KOPF, 152, "Uhrzeit", 90, 150, 32, 8, RGB_NONE},
    {WC_STATIC, KOPF, 153, "Einheiten", 126, 150, 36, 8, RGB_NONE},
    {WC_STATIC, KOPF, 109, "Gebühren", 166, 150, 60, 8, RGB_NONE},
    LABEL403(0, "Tln 11", 138),
    ZEILE403(0, 138, FELD | WS_TABSTOP),
    LABEL403(1, "Tln 12", 127),
    ZEILE403(1, 127, FELD_NUR_LESEN),
    LABEL403(2, "Tln 13", 116),
    ZEILE403(2, 116, FELD_NUR_LESEN),
    LABEL403(3, "Tln 14", 105),
    ZEILE403(3, 105, FELD_NUR_LESEN),
    LABEL403(4, "Tln 15", 94),
    ZEILE403(4, 94, FELD_NUR_LESEN),
    LABEL403(5, "Tln 16", 83),
    ZEILE403(5, 83, FELD_NUR_LESEN),
    LABEL403(6, "Tln 17", 72),
    ZEILE403(6, 72, FELD_NUR_LESEN),
    LABEL403(7, "Tln 18", 61),
    ZEILE403(7, 61, FELD_NUR_LESEN),
    {WC_STATIC, RAHMEN, 107, nullptr, 4, 57, 225, 103, RGB_NONE},
    {WC_STATIC, TEXT, 106, "Anlage", 8, 30, 30, 10, RGB_NONE},
    ZEILE403(8, 30, FELD_NUR_LESEN),
    {WC_STATIC, RAHMEN, 101, nullptr, 4, 26, 225, 18, RGB_NONE},
    {WC_BUTTON, KNOPF | WS_GROUP | BS_DEFAULT, DID_OK, "OK", 8, 4, 50, 14, RGB_NONE},
    {WC_BUTTON, KNOPF, ID_AKTUALISIEREN, "Aktualisieren", 64, 4, 66, 14, RGB_NONE},
};

#undef ZEILE402
#undef ZEILE403
#undef LABEL403

} // namespace

extern const DLGTEMPLATE dlg402 = {
    DLG_AKTGEBUEHREN,
    "Aktuelle Gebühren",
    WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR,
    30,
    30,
    276,
    135,
    aDlg402Items,
    sizeof aDlg402Items / sizeof aDlg402Items[0],
};
extern const DLGTEMPLATE dlg403 = {
    DLG_TLNGEBSUMMEN,
    "Summe der Teilnehmergebühren",
    WS_VISIBLE | WS_SAVEBITS | FS_DLGBORDER,
    FCF_TITLEBAR,
    30,
    30,
    233,
    167,
    aDlg403Items,
    sizeof aDlg403Items / sizeof aDlg403Items[0],
};

namespace
{

// The limit of a field that shows a record's text field of cb bytes.
template <size_t cb> void Limit(HWND hwnd, ULONG id, const char (&)[cb])
{
    WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(cb - 1), MPVOID);
}

// Shows a record's text field; one read from a damaged file may lack its
// terminator, so at most the field's size less one is taken.
template <size_t cb> void Text(HWND hwnd, ULONG id, const char (&ach)[cb])
{
    char sz[cb];
    size_t cch = strnlen(ach, cb - 1);
    std::memcpy(sz, ach, cch);
    sz[cch] = '\0';
    WinSetDlgItemText(hwnd, id, sz);
}

// Start and refresh of dialog 402: the last calls (a viewer reloads
// "ZT48Vgb.Dat") fill every row. The records are copied under their lock,
// so no row is half updated.
void AktGebuehrenFuellen(HWND hwnd)
{
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
    tVbgDatentyp aVgb[TLN_ANZ];
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        if (blAnzeiger)
            VgbDatenLoad("ZT48Vgb.Dat");
        std::memcpy(aVgb, tVgbDaten, sizeof aVgb);
    }
    for (int i = 0; i < TLN_ANZ; ++i) {
        const tVbgDatentyp &t = aVgb[i];
        Limit(hwnd, ID_VGB_ZIEL + i, t.Ziel);
        Limit(hwnd, ID_VGB_DATUM + i, t.Datum);
        Limit(hwnd, ID_VGB_UHRZEIT + i, t.Uhrzeit);
        Limit(hwnd, ID_VGB_BETRAG + i, t.Betrag);
        Text(hwnd, ID_VGB_ZIEL + i, t.Ziel);
        Text(hwnd, ID_VGB_DATUM + i, t.Datum);
        Text(hwnd, ID_VGB_UHRZEIT + i, t.Uhrzeit);
        Text(hwnd, ID_VGB_BETRAG + i, t.Betrag);
    }
}

// Start and refresh of dialog 403: the totals (a viewer reloads
// "ZT48Geb.Dat") fill every row, "Anlage" included.
void TlnGebSummenFuellen(HWND hwnd)
{
    cwCenter(hwnd, WinQueryWindow(hwnd, QW_OWNER));
    tGebDatentyp aGeb[GEB_ANZ];
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        if (blAnzeiger)
            TlnGebDatenLoad("ZT48Geb.Dat");
        std::memcpy(aGeb, tGebDaten, sizeof aGeb);
    }
    for (int i = 0; i < GEB_ANZ; ++i) {
        const tGebDatentyp &t = aGeb[i];
        Limit(hwnd, ID_GEB_DATUM + i, t.Datum);
        Limit(hwnd, ID_GEB_UHRZEIT + i, t.Uhrzeit);
        Limit(hwnd, ID_GEB_EINHEITEN + i, t.Einheiten);
        Limit(hwnd, ID_GEB_BETRAG + i, t.Betrag);
        Text(hwnd, ID_GEB_DATUM + i, t.Datum);
        Text(hwnd, ID_GEB_UHRZEIT + i, t.Uhrzeit);
        Text(hwnd, ID_GEB_EINHEITEN + i, t.Einheiten);
        Text(hwnd, ID_GEB_BETRAG + i, t.Betrag);
    }
}

// The commands both dialogs share: "OK" and Enter end it, "Aktualisieren"
// runs the start again through the queue, Esc does nothing.
void Befehl(HWND hwnd, USHORT usBefehl)
{
    if (usBefehl == DID_OK)
        WinDismissDlg(hwnd, DID_OK);
    else if (usBefehl == ID_AKTUALISIEREN)
        WinPostMsg(hwnd, WM_INITDLG, MPVOID, MPVOID);
}

} // namespace

MRESULT EXPENTRY DlgAktGebuehren(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        AktGebuehrenFuellen(hwnd);
        return nullptr;
    case WM_COMMAND:
        Befehl(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY DlgTlnGebSummen(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        TlnGebSummenFuellen(hwnd);
        return nullptr;
    case WM_COMMAND:
        Befehl(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
