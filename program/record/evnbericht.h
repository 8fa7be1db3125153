// The text of an itemized call record ("Einzelverbindungsnachweis"): the
// head, one row per listed call of the call list with the name of the number
// called, and the sums of units and amounts. Each row is formatted into the
// caller's buffer and handed to the caller's append step, so the dialog puts
// it into its field and a test or benchmark keeps it as text.
#pragma once
#include <string>

#include "clock.h"
#include "liste.h"
#include "pltypes.h"

// The append step: the row stands in pszZeile (cbZeile bytes, terminated).
typedef void (*PFNEVNZEILE)(PVOID pvZiel, PCSZ pszZeile, ULONG cbZeile);

// What one report is asked for.
struct tEVNAuftragtyp {
    struct date tStartDatum; // the range, both ends included, as the user gave it
    struct date tEndDatum;
    SHORT sTlnNr;        // 10 all extensions, 11..18 one of them
    char szSearchNr[20]; // destination filter; empty: every call
    BOOL blKWShow;       // names of the numbers called are shown
    BOOL blKWGeladen;    // the lookup library holds a loaded configurator file
};

// Room for one row: the dialog's import and export buffer.
enum { CB_EVNZEILE = 255 };

// Told of every listed call after its rows: the call as the list holds it
// (fields terminated) and the name shown under it, empty when none is.
typedef void (*PFNEVNANRUF)(PVOID pvAnruf, const tDatentyp *ptDaten, PCSZ pszName);

// Writes the report of the calls in the call list (ptStartElement up to the
// end marker, walked with ptAktElement) row by row through pfnZeile, each
// row formatted into pszBuffer (cbBuffer bytes, CB_EVNZEILE fits every row).
// Extension names and the phone book come from tSetupDaten. Numbers are read
// and printed in the C locale whatever the process locale is. Returns the
// number of calls listed.
ULONG EVNBericht(const tEVNAuftragtyp *ptAuftrag, PSZ pszBuffer, ULONG cbBuffer, PFNEVNZEILE pfnZeile,
                 PVOID pvZiel);
// The same, and each listed call with its name also handed to pfnAnruf
// (nullptr: nobody is told), for a table of the same calls.
ULONG EVNBerichtAnrufe(const tEVNAuftragtyp *ptAuftrag, PSZ pszBuffer, ULONG cbBuffer, PFNEVNZEILE pfnZeile,
                       PVOID pvZiel, PFNEVNANRUF pfnAnruf, PVOID pvAnruf);

// The message the dialog shows for a failed extraction (GetEVNDaten's
// result 1, 2, 3 or another non-zero value), in code page 850.
PCSZ EVNDatenMeldung(ULONG ulRc);

// An amount text as the sum takes it: the character six places before its
// end removed (the decimal comma of "     12,34 DM"), the rest read as a
// decimal number in the C locale, so in hundredths. A text shorter than six
// characters is read as it stands.
double EVNBetrag(PCSZ pszBetrag);

// The years a record can ask for: the reach of the logs' two-digit years
// (a tens digit of 9 is the 1990s, every other one the 2000s).
enum { EVN_JAHR_ERSTES = 1995, EVN_JAHR_LETZTES = 2089 };

// Why a date of the range cannot be asked for, in code page 850 ("" when it
// can): a year outside EVN_JAHR_ERSTES..EVN_JAHR_LETZTES names that range, a
// day the calendar does not have (31.4., 29.2. outside leap years) says so.
// pszWelches names the field: "Anfangsdatum" or "Enddatum".
std::string EVNDatumFehler(const struct date &tDatum, PCSZ pszWelches);
