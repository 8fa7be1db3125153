// The link to the telephone system: the evaluation of each line it sends.
#pragma once
#include "pltypes.h"
#include "zt48daten.h"

// Extension of the most recent line that named one ("Tln"); 0 after a
// completed call or a whole-system total. Reader thread only.
extern USHORT usAktTlnNr;

// The pending call: filled by a call's first line, completed and stored by its
// second. Never cleared. Reader thread only.
extern tVbgDatentyp tTmpVgbDaten;

// Evaluates one line of at most 80 characters: logs it, updates the last call
// or a charge total and saves the data file that changed. Takes mtxDaten for
// the whole line. Always 0.
ULONG Auswertung(const char *pszAuswerteString);
