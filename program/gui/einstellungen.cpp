// What the settings dialogs of "ZT48.ini" share: once a dialog has written
// its section, the recorder takes the file, in this program or, for a
// viewer, in the process that records.
#include "zt48.h"
#include "zustand.h"

void IniUebernehmen(HWND hwnd, PCSZ pszTitel, void (*pfnHier)())
{
    if (!blAnzeiger) {
        pfnHier();
        return;
    }
    // A viewer's recorder runs elsewhere: it is asked to read the file again.
    tZustandGelesen tGelesen;
    int iRc = ZustandNeuLesenLassen(&tGelesen, 10000);
    if (iRc != 0)
        WinMessageBox(HWND_DESKTOP, hwnd,
                      iRc == 1 ? "Die Einstellungen sind gespeichert.\nEs läuft keine Aufzeichnung, die sie "
                                 "übernehmen könnte."
                               : "Die Einstellungen sind gespeichert.\nDie Aufzeichnung antwortet nicht.",
                      pszTitel, 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}
