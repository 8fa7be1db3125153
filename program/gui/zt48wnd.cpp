// The main window's client: start-up values and data files, the menu
// state of the telephone-system model, the serial port and the reader
// thread, the menu commands, and the orderly shut-down.
#include <cstring>
#include <thread>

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

// Enables item 130 "~Gebühren" with its submenu when fEnable, else disables it.
void GebuehrenMenu(BOOL fEnable)
{
    WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(IDM_GEBUEHREN, TRUE),
               MPFROM2SHORT(MIA_DISABLED, fEnable ? 0 : MIA_DISABLED));
}

// Runs a modal dialog owned by the client, if its procedure is built in.
void Dialog(HWND hwnd, PFNWP pfnDlgProc, ULONG idDlg)
{
    if (pfnDlgProc)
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

    // The port name comes from a file: terminated here whatever the file held.
    char szPort[sizeof tSetupDaten.ComPort + 1] = {};
    std::memcpy(szPort, tSetupDaten.ComPort, sizeof tSetupDaten.ComPort);
    if (ComOpen(&hfCOM, szPort, 9600, 8, 'N', 1) != 0) {
        WinMessageBox(HWND_DESKTOP, hwnd,
                      "ComPort nicht verfügbar!\nIm Setup die richtige Schnittstelle einstellen",
                      "Gebührenerfassung", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_SETUP), MPVOID);
        return;
    }
    int iThread = BeginThread(StartLog, 65536, nullptr);
    iComThreadID = iThread > 0 ? iThread : 0;
}

// The shut-down of "~Beenden" and WM_CLOSE: stop the reader, wait until it
// has closed the port and ended, end the print library, leave the loop.
void Beenden(HWND hwnd)
{
    blStopCom = TRUE;
    // The reader finishes its pass and clears the flag; no messages meanwhile.
    while (blComLogAktiv)
        std::this_thread::yield();
    // Joining also covers a reader started but not yet running.
    if (iComThreadID > 0) {
        JoinThread(iComThreadID);
        iComThreadID = 0;
    }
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
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, szLadeFehler, "Gebührenerfassung", 0, MB_OK | MB_ERROR | MB_MOVEABLE);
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
    case WM_PAINT: {
        HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        GpiErase(hps);
        WinEndPaint(hps);
        return nullptr;
    }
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
