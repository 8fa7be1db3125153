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
// fields stay text. Then a row with the sums of units and amounts over the
// rows the filter shows (SUBTOTAL, its value stored). A record longer than a
// sheet (1,048,576 rows) continues on sheets "Einzelverbindungsnachweis 2",
// 3 ..., each with the header and its own sum row; the last one then has the
// sum of all sheets below. Printed, a sheet is landscape and one page wide,
// with the header on every page and the file's name and the page in the
// footer. 0 done, else an errno (the library failed anywhere: then
// *psMappe is empty, never a workbook that lacks a call).
int EVNXlsxMappe(const tEVNAnrufe &aAnrufe, std::string *psMappe);

// Tests: the rows a sheet holds (at least 4); 0 restores the format's limit.
void EVNXlsxBlattZeilen(unsigned long ulZeilen);
