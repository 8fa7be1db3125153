// Program entry: brings up the window system and the print library, creates
// the main window and runs the message loop until the shut-down ends it.
// Exit codes: 0 a normal end; 1 .. 4 the window system, message queue,
// window class or main window could not be set up; 6 the directory's lock
// cannot be had at all (a link, a directory, no right to create it), so
// nothing records. Where another copy records in the working directory
// already, the window opens as its viewer. "--dienst" runs the recorder
// without a window (zt48d) in this process's place; "--zustand" asks the
// directory's recorder for its state.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "datenschutz.h"
#include "util.h"
#include "evnkommando.h"
#include "kommandozeile.h"
#include "plcodepage.h"
#include "plsperre.h"
#include "zt48.h"
#include "zt48com.h"
#include "zt48file.h"
#include "zt48prt.h"
#include "zustand.h"
#include "plprogramm.h"
#include "uebkommando.h"

#ifndef ZT48_DIENST_RELATIV
#error "ZT48_DIENST_RELATIV: where zt48d is installed, relative to zt48"
#endif

#if defined(__SANITIZE_ADDRESS__)
// Qt's desktop integration keeps a D-Bus connection whose buffer libdbus
// never frees; that is libdbus's, not ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif

namespace
{
// A viewer asked for that may not enter the recorder's directory: a window
// that says why and what to do, for a start from the desktop.
int KeinZugang(const char *pszDir, int iErrno)
{
    std::string sText = std::string("Die Aufzeichnung in ") + pszDir +
                        " ist für diesen Benutzer nicht zu sehen (" + std::strerror(iErrno) +
                        ").\n\nEin Administrator nimmt den Benutzer in die Gruppe zt48 auf:\n"
                        "    adduser BENUTZER zt48\n"
                        "danach einmal ab- und wieder anmelden.";
    std::fprintf(stderr, "zt48: %s\n", sText.c_str());
    HAB hab = WinInitialize(0);
    if (!hab)
        return 2;
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, Utf8ToCp850(sText).c_str(), "Gebührenerfassung", 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
    if (hmq)
        WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    // Only shows, never records: the desktop's start in the service's directory.
    bool fNurAnzeige = false;
    const char *pszDir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--anzeige") == 0)
            fNurAnzeige = true;
        if ((std::strcmp(argv[i], "-C") == 0 || std::strcmp(argv[i], "--verzeichnis") == 0) && i + 1 < argc)
            pszDir = argv[i + 1];
    }
    // The working directory first, for every mode alike.
    if (int iEnde = Verzeichnis(&argc, argv); iEnde >= 0) {
        if (fNurAnzeige && iEnde == 2 && pszDir != nullptr && access(pszDir, F_OK) == 0)
            return KeinZugang(pszDir, access(pszDir, X_OK) != 0 ? errno : EACCES);
        return iEnde;
    }
    // The itemized record from the command line needs no display, port, lock
    // or print library: it runs before any of them is touched.
    if (argc > 1 && std::strcmp(argv[1], "--bericht") == 0)
        return EvnKommando(argc, argv);
    // So does the overview; its page is drawn without a display.
    if (argc > 1 && std::strcmp(argv[1], "--uebersicht") == 0)
        return UebKommando(argc, argv);
    // The state needs no display either.
    if (argc == 2 && std::strcmp(argv[1], "--zustand") == 0)
        return ZustandKommando();
    if (argc == 2 && std::strcmp(argv[1], "--datenschutz-anwenden") == 0)
        return DatenschutzKommando();
    // The recorder without a window is a program of its own, which loads no
    // window or print library at all.
    if (argc > 1 && std::strcmp(argv[1], "--dienst") == 0) {
        // zt48d judges what follows.
        argv[1] = argv[0];
        PlProgrammAusfuehren("zt48d", ZT48_DIENST_RELATIV, argv + 1);
        std::fprintf(stderr, "zt48: zt48d: %s\n", FehlerText(errno).c_str());
        return 7;
    }
    // --help, --version and what the program does not know end here, before
    // any window, port or file.
    if (int iEnde = Kommandozeile(argc, argv); iEnde >= 0)
        return iEnde;
    HAB hab = WinInitialize(0);
    if (!hab) {
        // Without a display there is nothing to beep on: the terminal's bell.
        std::fputs(
            Cp850ToUtf8("\azt48: keine grafische Oberfläche erreichbar (DISPLAY nicht gesetzt)\n").c_str(),
            stderr);
        return 1;
    }
    blSpoolInit = SpoolInitialize(hab, nullptr, &fIniQ) ? TRUE : FALSE;
    if (!blSpoolInit)
        WinAlarm(HWND_DESKTOP, WA_ERROR);

    HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (!hmq) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        SpoolTerminate();
        WinTerminate(hab);
        return 2;
    }
    ZT48Resources();
    if (!WinRegisterClass(hab, "ZT48", ClientWndProc, CS_SIZEREDRAW, 0)) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        SpoolTerminate();
        WinTerminate(hab);
        return 3;
    }
    // A signal during the start-up (the port message may be waiting for an
    // answer) ends the loop before it begins; the shut-down follows it below.
    for (int iSignal : {SIGTERM, SIGINT, SIGHUP})
        PlPostMsgOnSignal(iSignal, NULLHANDLE, WM_QUIT, MPVOID, MPVOID);
    // One recorder per working directory, before any data file is read: a
    // second copy would read the same line and rewrite the same files.
    // Where another copy records, this one shows what it records: it never
    // opens the port and never writes a log or data file.
    ULONG ulSperre = fNurAnzeige ? SPERRE_BELEGT : PlSperreNehmen("ZT48.lck");
    if (fNurAnzeige) {
        blAnzeiger = TRUE;
    } else if (ulSperre == SPERRE_BELEGT) {
        blAnzeiger = TRUE;
        std::fprintf(stderr, "zt48: %s (ZT48.lck)\n",
                     Cp850ToUtf8("Die Gebührenerfassung läuft in diesem Verzeichnis bereits; "
                                 "dieses Fenster zeigt sie an.")
                         .c_str());
    }
    if (ulSperre != SPERRE_GENOMMEN && !blAnzeiger) {
        // Without the lock a second copy could read the same port and
        // rewrite the same files: nothing records.
        std::string sText = SperreFehlerText("ZT48.lck", errno);
        std::fprintf(stderr, "zt48: %s\n", Cp850ToUtf8(sText).c_str());
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, sText.c_str(), "Gebührenerfassung", 0,
                      MB_OK | MB_ERROR | MB_MOVEABLE);
        SpoolTerminate();
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 6;
    }
    ULONG flFrame = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                    FCF_ICON | FCF_SHELLPOSITION | FCF_TASKLIST;
    HWND hwndClient = NULLHANDLE;
    // Shown once it stands where the user left it in the last run.
    HWND hwnd = WinCreateStdWindow(HWND_DESKTOP, 0, &flFrame, "ZT48", blAnzeiger ? pszTitelAnzeige : pszTitel,
                                   WS_VISIBLE, NULLHANDLE, ID_RESOURCE, &hwndClient);
    if (!hwnd) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        SpoolTerminate();
        WinTerminate(hab);
        return 4;
    }
    WinRestoreWindowPos("ZT48", "Hauptfenster", hwnd);
    WinShowWindow(hwnd, TRUE);
    // A logout, kill or Ctrl+C takes the same way out as "~Beenden".
    for (int iSignal : {SIGTERM, SIGINT, SIGHUP})
        PlPostMsgOnSignal(iSignal, hwndClient, WM_CLOSE, MPVOID, MPVOID);

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    if (!blStopCom)
        WinSendMsg(hwndClient, WM_CLOSE, MPVOID, MPVOID);
    WinStoreWindowPos("ZT48", "Hauptfenster", hwnd);

    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
