// The application shell: the main window's procedure, the start-up values,
// the window helpers every dialog uses, the program information dialog, and
// the program's resource ids (menu, dialogs, icon, logo).
#pragma once
#include <string>

#include "plwin.h"

// Resources of the main window (menu, icon) and the logo bitmap.
enum : ULONG { ID_RESOURCE = 1, ID_LOGO = 1 };

// Menu items; the item ids are the command numbers.
enum : USHORT {
    IDM_DATEI = 100,
    IDM_BEENDEN = 101,
    IDM_EINSTELLUNGEN = 110,
    IDM_SETUP = 111,
    IDM_DRUCKER = 112,
    IDM_UEBERWACHUNG = 113,
    IDM_DATENSCHUTZ = 114,
    IDM_VERBINDUNGEN = 120,
    IDM_STATUS = 121,
    IDM_EVN = 122,
    IDM_UEBERSICHT = 123,
    IDM_QUITTIEREN = 124, // the lines missing from the logs have been seen
    IDM_GEBUEHREN = 130,
    IDM_TEILNEHMER = 131,
    IDM_INFO = 190,
    IDM_PROGINFO = 191,
};

// Dialog templates.
enum : ULONG {
    DLG_DRUCKER = 302,
    DLG_PROGINFO = 401,
    DLG_AKTGEBUEHREN = 402,
    DLG_TLNGEBSUMMEN = 403,
    DLG_SETUP = 404,
    DLG_EVN = 405,
    DLG_UEBERWACHUNG = 406,
    DLG_DATENSCHUTZ = 408,
};

// The main frame and its menu bar, set when the client window is created.
extern HWND hwndFrame;
extern HWND hwndMenu;
// Identifier of the reader thread; 0 while none was started.
extern int iComThreadID;
// Result of SpoolInitialize: printing is possible when non-zero.
extern BOOL blSpoolInit;
// Handed to SpoolInitialize: 0, no stored queue description.
extern ULONG fIniQ;
// TRUE when another program records in the working directory and this
// window only shows it (a viewer): no port, no log or data file written.
extern BOOL blAnzeiger;

// The main window's titles: recording here, and as a viewer while the
// recording runs in the service, in another window, or nowhere.
extern const char pszTitel[];
extern const char pszTitelAnzeige[];
extern const char pszTitelAnzeigeFenster[];
extern const char pszTitelAnzeigeKeine[];

// Registers the menu, icon, logo and every dialog template of the program
// with the window layer; before the main window or a dialog is created.
void ZT48Resources();

// Procedure of the window class "ZT48", the main window's client: start-up
// at WM_CREATE, the menu commands, and the orderly shut-down on "~Beenden",
// WM_CLOSE (window manager, SIGTERM, SIGINT, SIGHUP).
MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Resets the thread flags, sets the start-up values of all records and loads
// "ZT48Vgb.Dat", "ZT48Geb.Dat" and "ZT48Cfg.Dat" from the current directory;
// a viewer only loads them. Always 0.
ULONG VarInit();

// Places hWnd centred over hWndParent's rectangle (taken as reported,
// relative to its own parent), kept on the screen: the lower-left edges
// first, then the upper-right ones. Non-zero when the window was moved.
USHORT cwCenter(HWND hWnd, HWND hWndParent);

// Runs the standard file dialog owned by hwnd with the title, the OK button's
// text, the FDS_ flags and the initial name Filter. 1 (DID_OK) when a file was
// chosen, its full name then in Auswahl (room for CCHMAXPATH bytes); 2
// otherwise, Auswahl unchanged. The owner is repainted in both cases.
ULONG FileDlg(HWND hwnd, PCSZ Titel, PCSZ pszOKButton, ULONG Flags, PCSZ Filter, PSZ Auswahl);

// Procedure of dialog 401 "Programm Info": only "OK" (or Enter) ends it.
MRESULT EXPENTRY DlgProgInfo(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Procedure of dialog 302 "Drucker - Auswahl": the print library's queues in
// list box 310; OK (or Enter, a double click) makes the selected one the
// default, "Einstellungen" edits its job properties. 1 after OK, and after
// "Abbruch" when "Einstellungen" was pressed; 0 otherwise. The library stays
// in setup mode until the caller's SpoolEndSetup.
MRESULT EXPENTRY dpQueryQInfo(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Procedure of dialog 404 "Setup": port, model, extension names,
// configurator file and phone book; 1 after "OK", 2 after "Abbruch".
MRESULT EXPENTRY DlgSetup(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Controls of dialog 404.
enum : USHORT {
    SETUP_COM1 = 290, // the port's radio buttons, COM1 .. COM4
    SETUP_COM2 = 291,
    SETUP_COM3 = 292,
    SETUP_COM4 = 293,
    SETUP_NAME11 = 301, // the extensions' names, ... 308 for extension 18
    SETUP_CFGFILE = 309,
    SETUP_CFGSUCHEN = 310,
    SETUP_KAVRO = 311,
    SETUP_NORVI = 312,
    SETUP_CFGTEXT = 313,
    SETUP_PBKFILE = 314,
    SETUP_PBKSUCHEN = 315,
};

// Procedure of dialog 406 "Überwachung": the alarms' settings in "ZT48.ini";
// "OK" checks every field (a bad one is named and the dialog stays), writes
// the file and has the recorder read it again; 1 after "OK", 2 after
// "Abbruch".
MRESULT EXPENTRY DlgUeberwachung(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Controls of dialog 406.
enum : USHORT {
    UEB_OHNEZEILE = 501,
    UEB_GESCHAEFTSZEIT = 502,
    UEB_PORT = 503,
    UEB_FREI = 504,
    UEB_BEFEHL = 505,
};

// A viewer's change of settings (a line of the recorder's protocol) sent to
// the recorder; its refusal, or that none answers, shown in a box titled
// pszTitel (pszVerboten when the user may not change them). true when taken.
bool EinstellungenSenden(HWND hwnd, const std::string &sZeile, PCSZ pszTitel, PCSZ pszVerboten);

// Procedure of dialog 408 "Datenschutz": shortening, exceptions and
// retention in "ZT48.ini" [Datenschutz]; "OK" checks every field (a bad one
// is named and the dialog stays), writes the section and has the recorder
// read it again; 1 after "OK", 2 after "Abbruch".
MRESULT EXPENTRY DlgDatenschutz(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Controls of dialog 408.
enum : USHORT {
    DS_KUERZEN = 521,
    DS_NEBENSTELLEN = 522,
    DS_AUSNAHMEN = 523,
    DS_AUFBEWAHRUNG = 524,
};

// Procedures of dialogs 402 "Aktuelle Gebühren" (last call of each
// extension) and 403 "Summe der Teilnehmergebühren" (running totals): both
// reload their data file on opening and on "Aktualisieren"; only "OK" or
// Enter ends them.
MRESULT EXPENTRY DlgAktGebuehren(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY DlgTlnGebSummen(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Controls of dialog 405 "Einzelverbindungsnachweis" (1 "Erstellen", 2 "Abbruch").
enum : USHORT {
    EVN_STARTTAG = 310,
    EVN_STARTMONAT = 311,
    EVN_STARTJAHR = 312,
    EVN_ENDTAG = 313,
    EVN_ENDMONAT = 314,
    EVN_ENDJAHR = 315,
    EVN_TEXT = 316,        // the report
    EVN_NEBENSTELLE = 317, // "Gesamtanlage" and the eight extensions
    EVN_DRUCKEN = 318,
    EVN_ZIEL = 319,  // destination filter
    EVN_NAMEN = 320, // "Namen anzeigen"
    EVN_SPEICHERN = 321,
};

// What dialog 405 keeps between its messages and shares with its printing:
// the report field's import and export buffer, its insertion point, and the
// wait and arrow pointers fetched at the opening.
struct tEVNDlgtyp {
    char szBuffer[255];
    IPT ipt;
    HPOINTER hptrWait;
    HPOINTER hptrSystem;
};
extern tEVNDlgtyp tEVNDlg;

// Procedure of dialog 405 "Einzelverbindungsnachweis": builds the itemized
// call record of a date range for one extension or all into its field.
MRESULT EXPENTRY DlgEVN(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// "Drucken" of dialog 405: prints the report its field shows.
void EVNDrucken(HWND hwndDlg);
