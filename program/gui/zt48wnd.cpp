// The main window's client: start-up values and data files, the menu
// state of the telephone-system model, the serial port and the reader
// thread with the state socket (or, as a viewer, the watch of another
// recorder), the state of the recording in the client area, the menu
// commands, and the orderly shut-down.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alarm.h"
#include "anzeige.h"
#include "clock.h"
#include "aufzeichnung.h"
#include "plcodepage.h"
#include "plthread.h"
#include "dlguebersicht.h"
#include "zt48.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zt48prt.h"
#include "zustand.h"

HWND hwndFrame;
HWND hwndMenu;
int iComThreadID;
BOOL blSpoolInit;
ULONG fIniQ;
BOOL blAnzeiger = FALSE;

const char pszTitel[] = "Gebührenerfassung für ZT48 und Norvi 415";
// A viewer's titles stay short enough for a window manager to show whole.
const char pszTitelAnzeige[] = "ZT48 - Anzeige";
const char pszTitelAnzeigeFenster[] = "ZT48 - Anzeige (Aufzeichnung im Fenster)";
const char pszTitelAnzeigeKeine[] = "ZT48 - Anzeige (keine Aufzeichnung)";

namespace
{

// The reader's word that the recording's state changed; the window then
// paints the state anew. It never polls.
constexpr ULONG WM_ZUSTAND = WM_USER + 1;
// A client of the state socket asked to read the settings again.
constexpr ULONG WM_NEULESEN = WM_USER + 2;

// The age of the last line is shown in minutes: painted anew once a minute.
constexpr ULONG ID_ALTER = 1;
constexpr ULONG MS_ALTER = 60000;

// Clients' requests to read the settings again are merged: taken at most
// once a second; one that comes sooner waits for this timer.
constexpr ULONG ID_NEULESEN = 2;
constexpr int64_t MS_NEULESEN = 1000;
int64_t llNeuGelesenMs = INT64_MIN / 2;
bool fNeuLesenWartet = false;

int64_t JetztMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void GebuehrenMenu(BOOL fEnable);

// Reads the settings again now, or when a second has passed since the last time.
void NeuLesenGebuendelt(HWND hwnd)
{
    int64_t llRest = llNeuGelesenMs + MS_NEULESEN - JetztMs();
    if (llRest > 0) {
        if (!fNeuLesenWartet) {
            fNeuLesenWartet = true;
            WinStartTimer(0, hwnd, ID_NEULESEN, static_cast<ULONG>(llRest));
        }
        return;
    }
    fNeuLesenWartet = false;
    llNeuGelesenMs = JetztMs();
    AufzeichnungNeuLesen();
    GebuehrenMenu(tSetupDaten.blZT48 == 1);
}

// The client, for the reader's word; 0 while there is none to tell.
std::atomic<HWND> hwndZustand{0};
// A state message waits in the queue: one is enough, however busy the window.
std::atomic<bool> fZustandWartet{false};

// Called by the reader, or a viewer's watch (on their threads), after a
// change of state.
void ZustandGeaendert()
{
    HWND hwnd = hwndZustand.load();
    if (hwnd != NULLHANDLE && !fZustandWartet.exchange(true) && !WinPostMsg(hwnd, WM_ZUSTAND, MPVOID, MPVOID))
        fZustandWartet = false;
}

// The reader's change, also for the state socket's clients.
void AufzeichnungGeaendert()
{
    ZustandAenderung();
    ZustandGeaendert();
}

// Called by the state socket's thread: the window reads the settings again.
void NeuLesenGefragt()
{
    HWND hwnd = hwndZustand.load();
    if (hwnd != NULLHANDLE)
        WinPostMsg(hwnd, WM_NEULESEN, MPVOID, MPVOID);
}

// A viewer's title says where the recording runs.
void AnzeigeTitel(const tZustandGelesen &t, bool fVerbunden)
{
    const char *psz = !fVerbunden            ? pszTitelAnzeigeKeine
                      : t.sRolle == "dienst" ? pszTitelAnzeige
                                             : pszTitelAnzeigeFenster;
    char sz[200] = "";
    WinQueryWindowText(hwndFrame, sizeof sz, sz);
    if (std::strcmp(sz, psz) != 0)
        WinSetWindowText(hwndFrame, psz);
}

// The viewer's lines: who records, then the recorder's state as it sent it.
ULONG AnzeigerZeilen(char aszZeilen[][CCH_ANZEIGEZEILE], ULONG cMax, BOOL *afAlarm)
{
    tZustandGelesen t;
    bool fVerbunden = ZustandGesehen(&t);
    AnzeigeTitel(t, fVerbunden);
    if (cMax == 0)
        return 0;
    if (!fVerbunden)
        std::snprintf(aszZeilen[0], CCH_ANZEIGEZEILE, "Aufzeichnung: beendet, kein Programm zeichnet auf");
    else
        std::snprintf(aszZeilen[0], CCH_ANZEIGEZEILE, "Aufzeichnung: %s (Prozess %ld)",
                      t.sRolle == "dienst" ? "im Dienst" : "in einem anderen Fenster", t.lPid);
    // Nothing records: an alarm as the others, until a recorder answers.
    afAlarm[0] = fVerbunden ? FALSE : TRUE;
    t.tAnzeige.llJetzt = ClockSekunden();
    return 1 + AnzeigeZeilen(&t.tAnzeige, aszZeilen + 1, cMax - 1, afAlarm + 1);
}

// The port failed at the start: told once the window is on the screen, but
// no longer than MS_PLATZIERT after that (a window manager that never maps it).
constexpr ULONG WM_PORTFEHLER = WM_USER + 3;
constexpr ULONG MS_PLATZIERT = 3000;
char szPortFehler[CCH_URSACHE + 96];
// The port named in the setup is the right one, only not usable now (no
// access, held by another program): the setup would not help.
BOOL fPortRichtig = FALSE;

// The watch's word that an alarm began or ended.
constexpr ULONG WM_ALARM = WM_USER + 4;

void AlarmGeaendert()
{
    HWND hwnd = hwndZustand.load();
    if (hwnd != NULLHANDLE)
        WinPostMsg(hwnd, WM_ALARM, MPVOID, MPVOID);
}

// The alarms the desktop has been told of, by kind: when each began (0: none).
int64_t allGemeldet[ALARM_ANZ];
// A viewer told the desktop that no recorder answers.
bool fBeendetGemeldet = false;

// An alarm's kind in words, for the word that it ended.
const char *AlarmWorte(ULONG ulArt)
{
    static const char *const apsz[ALARM_ANZ] = {"keine Zeile", "Schnittstelle nicht offen",
                                                "Schreiben gestört", "wenig freier Platz"};
    return ulArt < ALARM_ANZ ? apsz[ulArt] : "Alarm";
}

// What needs someone at once stays on the desktop until dismissed: the port
// not open, writing failed, the recording ended; the rest is normal.
BOOL Kritisch(ULONG ulArt, const char *pszText)
{
    static const char *const apszKritisch[] = {"nicht offen", "Schreiben gestört", "Aufzeichnung beendet"};
    if (ulArt == ALARM_PORT || ulArt == ALARM_SCHREIBEN)
        return TRUE;
    for (const char *psz : apszKritisch)
        if (std::strstr(pszText, psz) != nullptr)
            return TRUE;
    return FALSE;
}

// Tells the desktop of each alarm that began or ended since the last word.
void AlarmeMelden()
{
    int64_t allJetzt[ALARM_ANZ] = {};
    // A viewer's alarms are those the recorder sent.
    std::vector<tAlarm> alarme;
    if (blAnzeiger) {
        tZustandGelesen t;
        bool fVerbunden = ZustandGesehen(&t);
        if (fVerbunden)
            alarme.assign(t.tAnzeige.aAlarme,
                          t.tAnzeige.aAlarme + std::min<ULONG>(t.tAnzeige.cAlarme, ALARM_ANZ));
        // No recorder answers: nothing records any more.
        if (!fVerbunden && !fBeendetGemeldet)
            PlDesktopMeldung("ZT48: Alarm", "Aufzeichnung beendet");
        else if (fVerbunden && fBeendetGemeldet)
            PlDesktopMeldung("ZT48: Alarm beendet", "Alarm Aufzeichnung beendet beendet");
        fBeendetGemeldet = !fVerbunden;
    } else {
        alarme = AlarmeAktiv();
    }
    for (const tAlarm &a : alarme) {
        allJetzt[a.ulArt] = a.llSeit;
        if (allGemeldet[a.ulArt] != a.llSeit) {
            const std::string sText = Utf8ToCp850(std::string_view(a.szText));
            PlDesktopMeldung("ZT48: Alarm", sText.c_str(), Kritisch(a.ulArt, sText.c_str()));
        }
    }
    for (ULONG i = 0; i < ALARM_ANZ; ++i) {
        if (allGemeldet[i] != 0 && allJetzt[i] == 0) {
            std::string s = std::string(AlarmWorte(i)) + ": wieder in Ordnung";
            PlDesktopMeldung("ZT48: Alarm beendet", s.c_str());
        }
        allGemeldet[i] = allJetzt[i];
    }
}

// Paints the recording's state, one line below the other, from one snapshot.
void Zeichnen(HWND hwnd)
{
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    GpiErase(hps);
    char aszZeilen[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    BOOL afAlarm[ANZEIGE_ZEILEN] = {};
    ULONG cZeilen;
    if (blAnzeiger) {
        cZeilen = AnzeigerZeilen(aszZeilen, ANZEIGE_ZEILEN, afAlarm);
    } else {
        tAnzeigetyp t;
        AnzeigeAbfragen(&t);
        cZeilen = AnzeigeZeilen(&t, aszZeilen, ANZEIGE_ZEILEN, afAlarm);
    }
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    // A margin of one character's height to the left and above.
    RECTL rclMass = {0, 0, 0, swp.cy};
    WinDrawText(hps, 1, "M", &rclMass, CLR_DEFAULT, CLR_DEFAULT, DT_QUERYEXTENT);
    LONG cyZeile = rclMass.yTop - rclMass.yBottom;
    LONG y = swp.cy - cyZeile / 2;
    // A line wider than the window goes on below, broken between words, so
    // an alarm's cause is read whole.
    for (ULONG i = 0; i < cZeilen; ++i) {
        const char *psz = aszZeilen[i];
        LONG cchRest = static_cast<LONG>(std::strlen(psz));
        do {
            RECTL rcl = {cyZeile / 2, y - cyZeile, swp.cx - cyZeile / 2, y};
            LONG cch = WinDrawText(hps, cchRest, psz, &rcl, afAlarm[i] ? CLR_RED : CLR_DEFAULT, CLR_DEFAULT,
                                   DT_LEFT | DT_TOP | DT_TEXTATTRS | DT_WORDBREAK);
            if (cch <= 0)
                break;
            psz += cch;
            cchRest -= cch;
            y -= cyZeile;
        } while (cchRest > 0);
    }
    WinEndPaint(hps);
}

// Enables item 130 "~Gebühren" with its submenu when fEnable, else disables it.
void GebuehrenMenu(BOOL fEnable)
{
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_GEBUEHREN, TRUE),
               MPFROM2SHORT(MIA_DISABLED, fEnable ? 0 : MIA_DISABLED));
}

// Runs a modal dialog owned by the client.
void Dialog(HWND hwnd, PFNWP pfnDlgProc, ULONG idDlg)
{
    WinDlgBox(HWND_DESKTOP, hwnd, pfnDlgProc, NULLHANDLE, idDlg, nullptr);
}

// The window's creation: start-up values, data files, the menu for the
// model, and the serial port with its reader thread.
void Erstellen(HWND hwnd)
{
    hwndFrame = WinQueryWindow(hwnd, QW_PARENT);
    hwndMenu = WinWindowFromID(hwndFrame, FID_MENU);
    VarInit();
    if (tSetupDaten.blZT48 == 0)
        GebuehrenMenu(FALSE);

    hwndZustand = hwnd;
    fZustandWartet = false;
    WinStartTimer(0, hwnd, ID_ALTER, MS_ALTER);
    // A viewer watches the recorder's socket; it reconnects by itself.
    if (blAnzeiger) {
        ZustandBeobachten(ZustandGeaendert);
        return;
    }
    // The desktop hears of the recorder's alarms (the watch starts with the reader).
    AlarmBeobachten(AlarmGeaendert);

    // The reader runs whether or not the port opens: it tries again every
    // two seconds, also the port chosen later in the setup.
    char szUrsache[CCH_URSACHE] = "";
    int iThread = 0;
    BOOL fPortOffen = AufzeichnungHochfahren(ZUSTAND_FENSTER, AufzeichnungGeaendert, NeuLesenGefragt,
                                             szUrsache, sizeof szUrsache, &iThread) == 0;
    iComThreadID = iThread;
    // Told once the main window stands on the screen: the box and the setup
    // then appear over it, not where a window not yet placed seemed to be.
    if (!fPortOffen) {
        tComZustandtyp t;
        ComZustandAbfragen(&t);
        fPortRichtig = t.ulZustand == COMZ_KEIN_ZUGRIFF || t.ulZustand == COMZ_BELEGT ? TRUE : FALSE;
        std::snprintf(szPortFehler, sizeof szPortFehler, "%s\n%s",
                      fPortRichtig
                          ? "ComPort nicht verfügbar!"
                          : "ComPort nicht verfügbar!\nIm Setup die richtige Schnittstelle einstellen",
                      szUrsache);
        WinPostMsg(hwnd, WM_PORTFEHLER, MPVOID, MPVOID);
    }
}

// The port failed at the start: the message, then the setup, unless the
// port is right and only the access or another program stands in the way.
void PortFehlerZeigen(HWND hwnd)
{
    PlWartenBisPlatziert(hwnd, MS_PLATZIERT);
    WinMessageBox(HWND_DESKTOP, hwnd, szPortFehler, "Gebührenerfassung", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    if (!fPortRichtig)
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_SETUP), MPVOID);
}

// The shut-down of "~Beenden" and WM_CLOSE: stop the reader, wait until it
// has closed the port and ended, end the print library, leave the loop.
void Beenden(HWND hwnd)
{
    if (blAnzeiger) {
        // The recording goes on without its viewer.
        blStopCom = TRUE;
        ZustandBeobachtenBeenden();
    } else {
        ComStoppen();
        // The reader finishes its pass and clears the flag; no messages meanwhile.
        while (blComLogAktiv)
            std::this_thread::yield();
        // Joining also covers a reader started but not yet running.
        AufzeichnungHerunterfahren(iComThreadID);
        iComThreadID = 0;
    }
    hwndZustand = NULLHANDLE;
    AlarmNichtMehrBeobachten(AlarmGeaendert);
    SpoolTerminate();
    WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
}

// The menu commands.
void Befehl(HWND hwnd, USHORT usBefehl)
{
    switch (usBefehl) {
    case IDM_BEENDEN:
        Beenden(hwnd);
        break;
    case IDM_SETUP:
        Dialog(hwnd, DlgSetup, DLG_SETUP);
        GebuehrenMenu(tSetupDaten.blZT48 == 1);
        break;
    case IDM_DRUCKER:
        // Setup mode ends here, whatever the dialog's result.
        Dialog(hwnd, dpQueryQInfo, DLG_DRUCKER);
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        SpoolEndSetup();
        break;
    case IDM_UEBERWACHUNG:
        Dialog(hwnd, DlgUeberwachung, DLG_UEBERWACHUNG);
        break;
    case IDM_DATENSCHUTZ:
        Dialog(hwnd, DlgDatenschutz, DLG_DATENSCHUTZ);
        break;
    case IDM_STATUS:
        Dialog(hwnd, DlgAktGebuehren, DLG_AKTGEBUEHREN);
        break;
    case IDM_EVN:
        Dialog(hwnd, DlgEVN, DLG_EVN);
        break;
    case IDM_UEBERSICHT:
        Dialog(hwnd, DlgUebersicht, DLG_UEBERSICHT);
        break;
    case IDM_TEILNEHMER:
        Dialog(hwnd, DlgTlnGebSummen, DLG_TLNGEBSUMMEN);
        break;
    case IDM_QUITTIEREN:
        // The recorder keeps the count; a viewer asks it to start again.
        if (blAnzeiger) {
            if (ZustandQuittierenLassen() != 0)
                WinMessageBox(HWND_DESKTOP, hwnd, "Kein Programm zeichnet in diesem Verzeichnis auf.",
                              "Gebührenerfassung", 0, MB_OK | MB_INFORMATION);
        } else {
            SchreibZustandQuittieren();
        }
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        break;
    case IDM_PROGINFO:
        Dialog(hwnd, DlgProgInfo, DLG_PROGINFO);
        break;
    default:
        break;
    }
}

} // namespace

ULONG VarInit()
{
    if (blAnzeiger) {
        AnzeigeVorbereiten();
        return 0;
    }
    char szLadeFehler[600];
    if (AufzeichnungVorbereiten(szLadeFehler, sizeof(szLadeFehler)) != 0)
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, szLadeFehler, "Gebührenerfassung", 0,
                      MB_OK | MB_ERROR | MB_MOVEABLE);
    return 0;
}

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        Erstellen(hwnd);
        return nullptr;
    case WM_SIZE:
        return nullptr;
    case WM_PAINT:
        Zeichnen(hwnd);
        return nullptr;
    case WM_ZUSTAND:
        fZustandWartet = false;
        if (blAnzeiger)
            AlarmeMelden();
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        return nullptr;
    case WM_TIMER:
        if (SHORT1FROMMP(mp1) == ID_NEULESEN) {
            WinStopTimer(0, hwnd, ID_NEULESEN);
            fNeuLesenWartet = false;
            if (!blAnzeiger)
                NeuLesenGebuendelt(hwnd);
            return nullptr;
        }
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        return nullptr;
    case WM_PORTFEHLER:
        PortFehlerZeigen(hwnd);
        return nullptr;
    case WM_ALARM:
        AlarmeMelden();
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        return nullptr;
    case WM_NEULESEN:
        if (!blAnzeiger)
            NeuLesenGebuendelt(hwnd);
        return nullptr;
    case WM_DESTROY:
        // Nothing more is told to a window that is going.
        if (hwndZustand.load() == hwnd) {
            hwndZustand = NULLHANDLE;
            if (blAnzeiger) {
                ZustandBeobachtenBeenden();
            } else {
                ComZustandMelden(nullptr);
                ZustandServierenBeenden();
                AlarmNichtMehrBeobachten(AlarmGeaendert);
                AlarmBeenden();
            }
        }
        return nullptr;
    case WM_COMMAND:
        Befehl(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_CLOSE:
        Beenden(hwnd);
        return nullptr;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
