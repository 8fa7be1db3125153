// What an office may keep of its calls: destination numbers shortened by
// their last digits, numbers never recorded, and a retention period after
// which single calls leave the logs and only their monthly sums per
// extension stay ("ZT48Monat.csv"). Settings in section [Datenschutz] of
// "ZT48.ini"; all off by default. No window: the service runs it too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pltypes.h"
#include "zt48daten.h"

// ---------------------------------------------------------------------------
// Settings.

enum { KUERZEN_MAX = 6, AUFBEWAHRUNG_MAX = 120 };

struct tDatenschutz {
    ULONG ulKuerzenStellen;             // 0: nothing shortened
    bool afKuerzenTln[TLN_ANZ];         // extensions 11..18 it applies to
    std::vector<std::string> ausnahmen; // prefixes (digits) never recorded
    ULONG ulAufbewahrungMonate;         // 0: kept for ever
};

// All off: nothing shortened (for all extensions once switched on), no
// exceptions, calls kept.
tDatenschutz DatenschutzVorgabe();

// Takes one setting as the file names it ("KuerzenStellen" 0..6,
// "KuerzenNebenstellen" a list like "15,16" or "11-14" (empty: all),
// "Ausnahmen" digits separated by commas, "AufbewahrungMonate" 0..120) into
// *pt. false for a bad value (the default then in *pt, its text in
// *psVorgabe) or an unknown key (*psVorgabe empty).
bool DatenschutzWertLesen(const char *pszSchluessel, const char *pszWert, tDatenschutz *pt,
                          std::string *psVorgabe);

// The settings' texts as the file and the dialog hold them.
std::string DatenschutzNebenstellenText(const tDatenschutz &t);
std::string DatenschutzAusnahmenText(const tDatenschutz &t);

// Reads [Datenschutz] of the settings file: a missing file or key keeps the
// default; a bad value is named with its key in *pMeldungen (UTF-8) and its
// default used.
tDatenschutz DatenschutzLesen(const char *pszDatei, std::vector<std::string> *pMeldungen);

// Writes [Datenschutz] into the settings file, its other sections kept.
// false with the cause in *pFehler (UTF-8).
bool DatenschutzSchreiben(const char *pszDatei, const tDatenschutz &t, std::string *pFehler);

// The rule in force in one line (UTF-8), empty when all is off:
// "Zielnummern gekürzt um 3 Stellen (Nebenstellen 15, 16)", the exceptions
// and the retention period after it.
std::string DatenschutzRegel(const tDatenschutz &t);

// ---------------------------------------------------------------------------
// Shortening.

// Applies shortening and exceptions to one line as the telephone system
// sent it, in place: a call's first line ("Tln", no "Einheiten") gets the
// last digits of its destination (columns 45 on) replaced by 'x', or, for
// an exception, every character of it. Length and columns stay. true when
// the line changed.
bool DatenschutzZeileAnwenden(const tDatenschutz &t, char *pszZeile);

// The same for a stored destination field of extension usTlnNr.
bool DatenschutzZielAnwenden(const tDatenschutz &t, USHORT usTlnNr, char *pszZiel);

// True when a destination was shortened or excluded (holds an 'x'): no
// name is looked up for it.
bool DatenschutzGekuerzt(const char *pszZiel);

// ---------------------------------------------------------------------------
// Removal of old calls, and the shortening of what is on disk.

// What one run changed.
struct tDatenschutzErgebnis {
    struct tDatei {
        std::string sName;
        ULONG ulGekuerzt; // lines whose number was shortened or excluded
        ULONG ulEntfernt; // calls removed
    };
    std::vector<tDatei> dateien;     // the files changed
    ULONG ulGekuerzt = 0;            // calls shortened (each counted once)
    ULONG ulEntfernt = 0;            // calls removed (each counted once)
    ULONG ulMonate = 0;              // months summed into "ZT48Monat.csv"
    bool fVgb = false;               // "ZT48Vgb.Dat" changed
    std::vector<std::string> fehler; // what could not be changed (UTF-8)
};

// The first month kept for today (JJJJ * 12 + MM - 1), or -1 when calls are
// kept for ever.
long DatenschutzErsterMonat(const tDatenschutz &t, const struct date &tHeute);

// Applies the settings to the files of the working directory: with
// fKuerzen the numbers of existing call lines (and of the last calls in
// tVgbDaten) are shortened, and the calls of months before the first kept
// one leave every call log, their sums going into "ZT48Monat.csv"; old last
// calls in tVgbDaten go back to their start-up values (the caller saves
// "ZT48Vgb.Dat" when fVgb). The caller holds mtxDaten and is the one
// writer of the directory. A journal makes the replacement of the files
// one step: a kill at any moment leaves the old files or, once the journal
// stands, the new ones at the next start (DatenschutzAufraeumen).
tDatenschutzErgebnis DatenschutzAnwenden(const tDatenschutz &t, const struct date &tHeute, bool fKuerzen);

// At start, before any log or data file is read: finishes a replacement
// whose journal stands, or removes the leftovers of one that never got so
// far. Said on stderr when it did anything.
void DatenschutzAufraeumen();

// The result as lines for people (UTF-8, each ended by a line end).
std::string DatenschutzErgebnisText(const tDatenschutzErgebnis &e);

// ---------------------------------------------------------------------------
// In the recorder.

// Reads the settings (said on stderr when bad) and starts the thread that
// removes old calls at start and once a day at a quiet moment; before the
// reader starts. Ends it again.
void DatenschutzStarten();
void DatenschutzBeenden();

// Reads [Datenschutz] again (the settings dialog, NEU-LESEN, SIGHUP); a
// retention period newly set is applied at once.
void DatenschutzEinstellungenLesen();

// The settings in force (a copy; any thread).
tDatenschutz DatenschutzInKraft();

// The reader's hook: shortens the line just assembled, before it is
// counted, shown or evaluated.
void DatenschutzZeile(char *pszZeile);

// The reader brackets each pass with these: a removal waits for the pass's
// end, and a pass for the removal's before it takes a character from the
// port, so what a kill during a removal takes stays in the port's queue.
void DatenschutzDurchgangBeginnen();
void DatenschutzDurchgangBeenden();

// A client of the state socket asks for DatenschutzAnwenden with
// shortening; the thread does it and the state tells the result.
void DatenschutzAnfordern();

// For the state block: runs of the thread done so far (the daily removal
// and requested ones), and the last requested run's number, exit code (0
// everything changed, 1 something could not be) and text (UTF-8 lines).
struct tDatenschutzStand {
    unsigned long ulLaeufe = 0;
    unsigned long ulAngewandt = 0;
    int iRc = 0;
    std::string sText;
};
tDatenschutzStand DatenschutzStand();

// "zt48 --datenschutz-anwenden": through the recorder of the working
// directory when one runs, by itself under the directory's lock otherwise.
// Prints what changed; 0 done, 1 something could not be changed, 3 no
// recorder answered and the lock is held.
int DatenschutzKommando();
