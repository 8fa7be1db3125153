// The program's resources: the main window's menu, its icon, the logo
// bitmap and every dialog template, registered with the window layer in one
// place. Each template is defined beside its dialog procedure.
#include "zt48.h"

extern const DLGTEMPLATE dlg302; // dlgdrucker.cpp
extern const DLGTEMPLATE dlg401; // dlgprog.cpp
extern const DLGTEMPLATE dlg402; // dlgstatus.cpp
extern const DLGTEMPLATE dlg403; // dlgstatus.cpp
extern const DLGTEMPLATE dlg404; // dlgsetup.cpp
extern const DLGTEMPLATE dlg405; // dlgevn.cpp
extern const DLGTEMPLATE dlg406; // dlgueberwachung.cpp
extern const DLGTEMPLATE dlg407; // dlguebersicht.cpp

namespace
{

const MENUITEMDEF aMenuItems[] = {
    {IDM_DATEI, 0, MIS_TEXT | MIS_SUBMENU, 0, "~Datei"},
    {IDM_BEENDEN, IDM_DATEI, MIS_TEXT, 0, "~Beenden"},
    {IDM_EINSTELLUNGEN, 0, MIS_TEXT | MIS_SUBMENU, 0, "~Einstellungen"},
    {IDM_SETUP, IDM_EINSTELLUNGEN, MIS_TEXT, 0, "~Setup"},
    {IDM_DRUCKER, IDM_EINSTELLUNGEN, MIS_TEXT, 0, "~Drucker"},
    {IDM_UEBERWACHUNG, IDM_EINSTELLUNGEN, MIS_TEXT, 0, "~Überwachung"},
    {IDM_VERBINDUNGEN, 0, MIS_TEXT | MIS_SUBMENU, 0, "~Verbindungen"},
    {IDM_STATUS, IDM_VERBINDUNGEN, MIS_TEXT, 0, "~Status"},
    {IDM_EVN, IDM_VERBINDUNGEN, MIS_TEXT, 0, "~Einzelnachweis"},
    {IDM_UEBERSICHT, IDM_VERBINDUNGEN, MIS_TEXT, 0, "Ü~bersicht"},
    {IDM_GEBUEHREN, 0, MIS_TEXT | MIS_SUBMENU, 0, "~Gebühren"},
    {IDM_TEILNEHMER, IDM_GEBUEHREN, MIS_TEXT, 0, "~Teilnehmer"},
    {IDM_INFO, 0, MIS_TEXT | MIS_SUBMENU, 0, "~Info"},
    {IDM_PROGINFO, IDM_INFO, MIS_TEXT, 0, "~Programm Info"},
};
const MENUTEMPLATE menuMain = {aMenuItems, sizeof aMenuItems / sizeof aMenuItems[0]};

const DLGTEMPLATE *const apDialoge[] = {&dlg302, &dlg401, &dlg402, &dlg403,
                                        &dlg404, &dlg405, &dlg406, &dlg407};

} // namespace

void ZT48Resources()
{
    WinAddResource(RT_MENU, ID_RESOURCE, &menuMain);
    WinAddResource(RT_POINTER, ID_RESOURCE, ":/zt48/zt48.png");
    WinAddResource(RT_BITMAP, ID_LOGO, ":/zt48/logo.png");
    for (const DLGTEMPLATE *pDlg : apDialoge)
        WinAddResource(RT_DIALOG, pDlg->idDlg, pDlg);
}
