// The itemized call record as a file: the report's text (UTF-8, CR LF), the
// table of its calls for German spreadsheets (CSV), and the atomic write
// that both the dialog's "Speichern" and the command line use.
#pragma once
#include <string>

#include "liste.h"
#include "pltypes.h"

// The kinds of file a record is saved as.
enum : USHORT { EVN_ALS_TEXT = 0, EVN_ALS_CSV = 1, EVN_ALS_XLSX = 2 };

// The report text (code page 850, lines ended by a line feed, as the field
// holds it) as the text file has it: UTF-8, every line ended by CR LF.
std::string EVNTextDatei(const char *pchText, size_t cchText);

// The table's start: the byte-order mark and the header row
// Nebenstelle;Datum;Uhrzeit;Telefonnummer;Name;Einheiten;Betrag;Name der
// Nebenstelle (the last one new, so older readers keep their columns).
void EVNCsvKopf(std::string *psCsv);
// One listed call as a row: the extension as its number, the date as
// dd.mm.yyyy (two-digit years as the extraction reads them), the time, the
// number without its padding, the name (code page 850, empty: none), the
// units as a whole number and the amount with a decimal comma, no currency.
// Every field but the extension's and the units' numbers is quoted (RFC
// 4180), so an import that also
// splits at commas or tabs keeps the columns; a text
// field beginning with = + - @, a tab or a carriage return gets a leading
// apostrophe so that no spreadsheet runs it as a formula; control
// characters other than tab and line breaks become '?'.
// Last comes the extension's name from the setup (empty for a damaged number).
void EVNCsvAnruf(std::string *psCsv, const tDatentyp *ptDaten, PCSZ pszName);
// One field of a row as the table writes it (code page 850 in, UTF-8 out),
// followed by ";" or, for the last, CR LF; a text field (blText) is guarded
// against formulas, a number is not.
void EVNCsvFeld(std::string *psCsv, const std::string &sCp850, bool blLetztes, bool blText = true);
// A PFNEVNANRUF that appends the row to the std::string at pvCsv.
void EVNCsvSammeln(PVOID pvCsv, const tDatentyp *ptDaten, PCSZ pszName);

// The program's own file that writing to pszSysName (the file system's name)
// would hit: a log, a data file, the settings, the lock, the state socket,
// or the phone book or configurator file the settings name; compared by
// device and inode, so another spelling or a link counts too. The name of
// that file (code page 850), empty when it is none of them.
std::string EVNEigeneDatei(const char *pszSysName);
// The message that refuses such a save, naming both files, code page 850.
std::string EVNEigeneDateiMeldung(PCSZ pszDatei, const std::string &sEigene);

// Whether a file of that name (the file system's) exists.
BOOL EVNDateiVorhanden(const char *pszSysName);

// Writes the bytes as the whole file of that name (the file system's): a
// temporary beside it, flushed, renamed over it. 0 done, else the errno of
// the failed step; the old file is then whole and no temporary is left.
int EVNDateiSchreiben(const char *pszSysName, const std::string &sInhalt);

// The cause of a failed write (an errno) in the user's words, code page 850.
std::string EVNFehlerUrsache(int iErrno);
// The message of a failed save, naming the file (code page 850) and the
// cause (an errno), in code page 850.
std::string EVNSpeicherFehler(PCSZ pszDatei, int iErrno);

// One listed call's cells as the table shows them (code page 850): the
// extension's number, its name from the setup, the date dd.mm.yyyy, the
// time, the number without padding, the units as a whole number and the
// amount with a decimal comma; damaged fields as they stand.
struct tEVNFelder {
    std::string sNebenstelle, sNebenstelleName, sDatum, sUhrzeit, sZiel, sEinheiten, sBetrag;
};
tEVNFelder EVNAnrufFelder(const tDatentyp *ptDaten);
