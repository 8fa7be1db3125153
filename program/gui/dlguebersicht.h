// Dialog 407 "Übersicht": the month at a glance over the main window.
#pragma once
#include "plwin.h"

enum : USHORT { DLG_UEBERSICHT = 407 };

// Controls of dialog 407 (DID_CANCEL "Schließen").
enum : USHORT {
    UEBD_ZURUECK = 701, // the month before
    UEBD_MONAT = 702,   // the month shown, as text
    UEBD_VOR = 703,     // the month after
    UEBD_BILD = 704,    // the four charts
    UEBD_TABELLE = 705, // every value as text
    UEBD_DRUCKEN = 706,
};

// Procedure of dialog 407: opens on the current month, "<" and ">" go a
// month back and forth, "Drucken" prints the page, "Schließen" ends it. It
// only reads the logs, so it serves a viewer as well.
MRESULT EXPENTRY DlgUebersicht(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The month the dialog shows (for tests): year * 100 + month, 0 when closed.
LONG UebersichtDlgMonat();
