// The three records kept in memory and mirrored in data files, and the
// appending of lines to the log files.
#pragma once
#include <mutex>
#include <string>

#include "pltypes.h"
#include "zt48daten.h"

extern tVbgDatentyp tVgbDaten[TLN_ANZ]; // last call of extensions 11..18
extern tGebDatentyp tGebDaten[GEB_ANZ]; // totals of 11..18 and the whole system
extern tSetuptyp tSetupDaten;           // settings

// Guards tVgbDaten, tGebDaten and their data files between the reader thread
// (which updates and saves them) and the dialogs (which reload and show
// them). The save and load functions do not take it themselves. The reader
// holds it from the first line of a pass until the pass's saves are done, so
// a dialog never loads a file older than the records in memory.
extern std::mutex mtxDaten;

// Start-up values of the three records, before their files are loaded.
void DatenVorbelegen();

// Appends one line, ended by CR LF, to a log file: whole or not at all.
// Outside a pass it is flushed to disk at once, in a pass at its end.
// 0 written; 1 the file cannot be opened; 2 writing failed.
ULONG WriteLog(const char *pszLogFileName, const char *pszLogEintrag, USHORT usMode);

// Saves replace the file whole and atomically: 0 written; 1 the file cannot
// be created, or it exists and may not be written, or it could not be read
// when it was last loaded (it is left alone until a load succeeds); 2 a
// record cannot be written (the old file stays untouched). In a pass the
// save is made once, at the pass's end, with the records as they are then.
// Loads: 0 all read; 1 the file cannot be opened; 2 a record cannot be read
// whole (the records before it and the bytes read into it are taken over).
ULONG VgbDatenSave(const char *pszFileName);
ULONG VgbDatenLoad(const char *pszFileName);
ULONG TlnGebDatenSave(const char *pszFileName);
ULONG TlnGebDatenLoad(const char *pszFileName);
ULONG SetupDatenSave(const char *pszFileName);
ULONG SetupDatenLoad(const char *pszFileName);

// Group commit of the reader thread. The thread that calls DurchgangEnde at
// the end of each pass evaluates its lines in passes: the first line of a
// pass takes mtxDaten, the lines' log entries are written at once but
// flushed only here, once per log file touched, and each data file the pass
// changed is saved once, with one directory flush for all; then mtxDaten is
// released. The files are the same as with line-by-line saving; only the
// moment of the flush moves. Returns 1 when the write state (below) changed
// since the thread's previous call, otherwise 0.
ULONG DurchgangEnde();

// The evaluation brackets every line with these: in a pass the first line
// opens it, outside one the line takes mtxDaten for itself. blLeser: the
// caller is the reader thread, which ends every pass with DurchgangEnde, so
// its lines are grouped from its very first pass on (a backlog waiting at
// start-up included). A line of which some log entry could not be written
// is counted as not logged.
void ZeileBeginnen(BOOL blLeser);
void ZeileBeenden();

// Whether logs and data files are being written. blFehler while the last
// attempt failed (no space, no right to write, read-only directory ...);
// szText names the file and the cause; ulNichtGeschrieben counts the
// received lines since start-up of which a log entry is missing. Every
// change of blFehler or of the text is told on stderr once.
struct tSchreibZustand {
    BOOL blFehler;
    ULONG ulNichtGeschrieben;
    char szText[200];
};
void SchreibZustand(tSchreibZustand *pZustand); // thread-safe snapshot

// At start-up, before the data files are loaded: removes temporary files of
// the data files left by processes that no longer exist, and cuts a last
// line that a killed program left torn (without its CR LF) off each log.
void DateienAufraeumen();

// After the start-up's loads: the data files that exist but could not be
// read, with the cause, as a text for the user (empty when none). 1 when
// there is something to tell, otherwise 0.
ULONG DatenLadeFehler(char *pszText, size_t cbText);

// Why the recorder lock (plsperre) cannot be had, as the message that the
// recorder gives before it ends without recording: the file and the cause
// (an errno), code page 850.
std::string SperreFehlerText(const char *pszDatei, int iErrno);
