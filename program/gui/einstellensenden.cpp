// What the settings dialogs of "ZT48.ini" share in a viewer: the change goes
// to the recorder, which checks the sender, writes the file and answers.
#include "einstellen.h"
#include "plcodepage.h"
#include "zt48.h"

bool EinstellungenSenden(HWND hwnd, const std::string &sZeile, PCSZ pszTitel, PCSZ pszVerboten)
{
    std::string sGrund;
    ULONG ulRc = EinstellenSenden(sZeile, &sGrund);
    if (ulRc == EINSTELLEN_OK)
        return true;
    std::string sText = ulRc == EINSTELLEN_VERBOTEN    ? std::string(pszVerboten) + ":\n"
                        : ulRc == EINSTELLEN_ABGELEHNT ? "Die Aufzeichnung lehnt die Einstellungen ab:\n"
                                                       : "Es läuft keine Aufzeichnung, die die Einstellungen "
                                                         "übernehmen könnte.\n";
    WinMessageBox(HWND_DESKTOP, hwnd, (sText + Utf8ToCp850(sGrund)).c_str(), pszTitel, 0,
                  MB_OK | MB_ERROR | MB_MOVEABLE);
    return false;
}
