// The itemized call record as an Excel workbook: one sheet with a typed
// cell per field, the header frozen with a filter, and a sum row.
#pragma once
#include <string>
#include <vector>

#include "liste.h"
#include "pltypes.h"

// A listed call as the report lists it, with the name shown under it
// (code page 850, empty: none).
struct tEVNAnruf {
    tDatentyp tDaten;
    std::string sName;
};
typedef std::vector<tEVNAnruf> tEVNAnrufe;

// A PFNEVNANRUF that appends the call to the tEVNAnrufe at pvAnrufe.
void EVNAnrufeSammeln(PVOID pvAnrufe, const tDatentyp *ptDaten, PCSZ pszName);

// The table of the calls as CSV (what EVNCsvKopf and EVNCsvAnruf give).
std::string EVNCsvTabelle(const tEVNAnrufe &aAnrufe);

// The workbook of the calls, as the bytes of an .xlsx file, into *psMappe.
// Columns: Nebenstelle, Name der Nebenstelle, Datum (a date shown
// TT.MM.JJJJ), Uhrzeit (a time), Telefonnummer (text, so its leading zero
// stays), Name, Einheiten (a whole number), Betrag (two decimals); damaged
// fields stay text. Then a row with the sums of units and amounts.
// 0 done, else an errno (the library could not write its file).
int EVNXlsxMappe(const tEVNAnrufe &aAnrufe, std::string *psMappe);
