// The main window's client: start-up values and data files, the menu
// state of the telephone-system model, the serial port and the reader
// thread, the state of the recording in the client area, the menu commands,
// and the orderly shut-down.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alarm.h"
#include "anzeige.h"
#include "plcodepage.h"
#include "plthread.h"
#include "zt48.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zt48prt.h"

HWND hwndFrame;
HWND hwndMenu;
int iComThreadID;
BOOL blSpoolInit;
ULONG fIniQ;

namespace
{

// The reader's word that the recording's state changed; the window then
// paints the state anew. It never polls.
constexpr ULONG WM_ZUSTAND = WM_USER + 1;

// The age of the last line is shown in minutes: painted anew once a minute.
constexpr ULONG ID_ALTER = 1;
constexpr ULONG MS_ALTER = 60000;

// The client, for the reader's word; 0 while there is none to tell.
std::atomic<HWND> hwndZustand{0};

// Called by the reader (on its thread) after a change of state.
void ZustandGeaendert()
{
    HWND hwnd = hwndZustand.load();
    if (hwnd != NULLHANDLE)
        WinPostMsg(hwnd, WM_ZUSTAND, MPVOID, MPVOID);
}

// The port failed at the start: told once the window is on the screen, but
// no longer than MS_PLATZIERT after that (a window manager that never maps it).
constexpr ULONG WM_PORTFEHLER = WM_USER + 3;
constexpr ULONG MS_PLATZIERT = 3000;
char szPortFehler[CCH_URSACHE + 96];

// The watch's word that an alarm began or ended.
constexpr ULONG WM_ALARM = WM_USER + 2;

void AlarmGeaendert()
{
    HWND hwnd = hwndZustand.load();
    if (hwnd != NULLHANDLE)
        WinPostMsg(hwnd, WM_ALARM, MPVOID, MPVOID);
}

// The alarms the desktop has been told of, by kind: when each began (0: none).
int64_t allGemeldet[ALARM_ANZ];

// Tells the desktop of each alarm that began or ended since the last word.
void AlarmeMelden()
{
    int64_t allJetzt[ALARM_ANZ] = {};
    std::vector<tAlarm> alarme = AlarmeAktiv();
    for (const tAlarm &a : alarme) {
        allJetzt[a.ulArt] = a.llSeit;
        if (allGemeldet[a.ulArt] != a.llSeit)
            PlDesktopMeldung("ZT48: Alarm", Utf8ToCp850(std::string_view(a.szText)).c_str());
    }
    for (ULONG i = 0; i < ALARM_ANZ; ++i) {
        if (allGemeldet[i] != 0 && allJetzt[i] == 0) {
            std::string s = std::string("Alarm ") + AlarmName(i) + " beendet";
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
    tAnzeigetyp t;
    AnzeigeAbfragen(&t);
    char aszZeilen[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    BOOL afAlarm[ANZEIGE_ZEILEN];
    ULONG cZeilen = AnzeigeZeilen(&t, aszZeilen, ANZEIGE_ZEILEN, afAlarm);
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    // A margin of one character's height to the left and above.
    RECTL rclMass = {0, 0, 0, swp.cy};
    WinDrawText(hps, 1, "M", &rclMass, CLR_DEFAULT, CLR_DEFAULT, DT_QUERYEXTENT);
    LONG cyZeile = rclMass.yTop - rclMass.yBottom;
    LONG y = swp.cy - cyZeile / 2;
    for (ULONG i = 0; i < cZeilen; ++i) {
        RECTL rcl = {cyZeile / 2, y - cyZeile, swp.cx, y};
        WinDrawText(hps, -1, aszZeilen[i], &rcl, afAlarm[i] ? CLR_RED : CLR_DEFAULT, CLR_DEFAULT,
                    DT_LEFT | DT_TOP | DT_TEXTATTRS);
        y -= cyZeile;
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
    ComZustandMelden(ZustandGeaendert);
    WinStartTimer(0, hwnd, ID_ALTER, MS_ALTER);
    // The watch first, so that it hears of the port's first opening.
    AlarmBeobachten(AlarmGeaendert);
    AlarmStarten();

    // The port name comes from a file: terminated here whatever the file held.
    // The reader runs whether or not the port opens: it tries again every
    // two seconds, also the port chosen later in the setup.
    char szPort[sizeof tSetupDaten.ComPort + 1] = {};
    std::memcpy(szPort, tSetupDaten.ComPort, sizeof tSetupDaten.ComPort);
    BOOL fPortOffen = ComPortWechseln(szPort, 9600, 8, 'N', 1) == 0;
    char szUrsache[CCH_URSACHE] = "";
    if (!fPortOffen)
        ComUrsacheMelden(szPort, szUrsache, sizeof szUrsache);
    int iThread = BeginThread(StartLog, 65536, nullptr);
    iComThreadID = iThread > 0 ? iThread : 0;
    if (iComThreadID == 0)
        std::fputs("zt48: der Lese-Thread laesst sich nicht starten: es wird nichts aufgezeichnet\n", stderr);
    // Told once the main window stands on the screen: the box and the setup
    // then appear over it, not where a window not yet placed seemed to be.
    if (!fPortOffen) {
        std::snprintf(szPortFehler, sizeof szPortFehler, "%s\n%s",
                      "ComPort nicht verfügbar!\nIm Setup die richtige Schnittstelle einstellen", szUrsache);
        WinPostMsg(hwnd, WM_PORTFEHLER, MPVOID, MPVOID);
    }
}

// The port failed at the start: the message, then the setup.
void PortFehlerZeigen(HWND hwnd)
{
    PlWartenBisPlatziert(hwnd, MS_PLATZIERT);
    WinMessageBox(HWND_DESKTOP, hwnd, szPortFehler, "Gebührenerfassung", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_SETUP), MPVOID);
}

// The shut-down of "~Beenden" and WM_CLOSE: stop the reader, wait until it
// has closed the port and ended, end the print library, leave the loop.
void Beenden(HWND hwnd)
{
    ComStoppen();
    // The reader finishes its pass and clears the flag; no messages meanwhile.
    while (blComLogAktiv)
        std::this_thread::yield();
    // Joining also covers a reader started but not yet running.
    if (iComThreadID > 0) {
        JoinThread(iComThreadID);
        iComThreadID = 0;
    }
    ComZustandMelden(nullptr);
    hwndZustand = NULLHANDLE;
    AlarmBeenden();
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
    case IDM_STATUS:
        Dialog(hwnd, DlgAktGebuehren, DLG_AKTGEBUEHREN);
        break;
    case IDM_EVN:
        Dialog(hwnd, DlgEVN, DLG_EVN);
        break;
    case IDM_TEILNEHMER:
        Dialog(hwnd, DlgTlnGebSummen, DLG_TLNGEBSUMMEN);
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
    blStopCom = FALSE;
    blComLogAktiv = FALSE;
    DateienAufraeumen();
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        DatenVorbelegen();
        VgbDatenLoad("ZT48Vgb.Dat");
        TlnGebDatenLoad("ZT48Geb.Dat");
    }
    SetupDatenLoad("ZT48Cfg.Dat");
    char szLadeFehler[600];
    if (DatenLadeFehler(szLadeFehler, sizeof(szLadeFehler)) != 0)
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
    case WM_TIMER:
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        return nullptr;
    case WM_PORTFEHLER:
        PortFehlerZeigen(hwnd);
        return nullptr;
    case WM_ALARM:
        AlarmeMelden();
        WinInvalidateRegion(hwnd, NULLHANDLE, FALSE);
        return nullptr;
    case WM_DESTROY:
        // Nothing more is told to a window that is going.
        if (hwndZustand.load() == hwnd) {
            ComZustandMelden(nullptr);
            hwndZustand = NULLHANDLE;
            AlarmBeenden();
            AlarmNichtMehrBeobachten(AlarmGeaendert);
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
