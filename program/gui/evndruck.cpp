// "Drucken" of the itemized call record dialog (405): prints the report text
// that the dialog's field shows through the print library.
#include "zt48.h"

void EVNDrucken(HWND hwndDlg)
{
    // Printing the report comes with the print job's page layout; until then
    // the button leaves the dialog as it is.
    (void)hwndDlg;
}
