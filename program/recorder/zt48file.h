// The three records kept in memory and mirrored in data files, and the
// appending of lines to the log files.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pltypes.h"
#include "zt48daten.h"

extern tVbgDatentyp tVgbDaten[TLN_ANZ]; // last call of extensions 11..18
extern tGebDatentyp tGebDaten[GEB_ANZ]; // totals of 11..18 and the whole system
extern tSetuptyp tSetupDaten;           // settings

// Guards tVgbDaten, tGebDaten and their data files between the reader thread
// (which updates and saves them) and the dialogs (which reload and show
// them). The save and load functions do not take it themselves. The reader
// holds it from the first line of a pass to the pass's end. A load never
// puts a file over records whose save waits for their lines: those records
// are newer, and memory is the master copy.
extern std::mutex mtxDaten;

// Start-up values of the three records, before their files are loaded.
void DatenVorbelegen();

// Appends one line, ended by CR LF, to a log file: whole or not at all.
// The entry stays in memory until it is safe in the log (see the journal
// below). Outside a pass it is written and flushed at once: 0 safe, 2 kept
// for the next try; in a pass 0 (written at the pass's end or later).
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

// Group commit. The thread that calls DurchgangEnde at the end of each
// pass evaluates its lines in passes: the first line of a pass takes
// mtxDaten, the lines' log entries go into the journal, and the data files
// the pass changed are noted; DurchgangEnde copies their records as they
// are then and releases mtxDaten. It never waits for the disk when the
// log writer runs (ProtokolleStarten): the writer's rounds write each log's
// new entries at their offsets, flush each log once and then save the
// copies, with one directory flush. Without the writer thread the pass's
// own DurchgangEnde makes the round. Returns 1 when the write state (below)
// changed since the thread's previous call, otherwise 0.
ULONG DurchgangEnde();
// Held while the logs are rewritten in place of the writer (a removal of old
// calls): no round writes meanwhile into a file about to be replaced.
std::unique_lock<std::mutex> ProtokollRundenSperren();

// The journal. Every log entry is kept in memory with the place it goes in
// its log until the log's flush and close succeeded (and a new log's
// directory entry was flushed); a failed open, write, flush or close is
// made good by writing the same bytes at the same offset again, so no line
// is doubled. A data file is saved only when every log entry handed in
// before it is safe, so a data file is never ahead of its lines. What is
// kept is bounded (1 MiB for all logs): beyond it the oldest entries are
// given up, each named on stderr, counted in ulNichtGeschrieben and listed
// in FEHLT_DATEI.
//
// ProtokolleStarten starts the log writer's thread (the recorder): a round
// whenever a pass hands something in, and every 2 s while anything waits,
// so a disk that comes back makes everything safe with no line arriving.
// ProtokolleBeenden stops it after the reader ended: one more round, and
// what still cannot be written is given up and said. ProtokolleSichern
// makes a round on the caller's thread: 0 when nothing waits any more.
void ProtokolleStarten();
void ProtokolleBeenden();
ULONG ProtokolleSichern();

// The lines missing from the logs, for the record: "LOG YYYY-MM-DD N" a
// line, the log, the day of reception and how many of that day's lines it
// lacks (given up, or still waiting to be written). The recorder keeps it
// in the working directory whenever the disk takes it, removes it when
// nothing is missing, and at start-up takes what a previous run left as
// missing for good. A file, not the state socket: a gap outlives the
// recorder, and the record is built with no recorder running.
#define FEHLT_DATEI "ZT48Fehlt.txt"
struct tProtokollLuecke {
    std::string sLog;
    long lTag; // yyyymmdd
    unsigned long ulAnz;
};
std::vector<tProtokollLuecke> ProtokollLueckenLesen(const std::string &sText);
void ProtokollLueckenLaden(); // the recorder's start-up

// The evaluation brackets every line with these: in a pass the first line
// opens it, outside one the line takes mtxDaten for itself and is written
// at its end. blLeser: the caller is the reader thread, which ends every
// pass with DurchgangEnde, so its lines are grouped from its very first
// pass on (a backlog waiting at start-up included).
void ZeileBeginnen(BOOL blLeser);
void ZeileBeenden();

// Whether logs and data files are being written. blFehler while the last
// attempt failed or anything waits for the disk (no space, an I/O error, no
// right to write, read-only directory ...); szText names the file and the
// cause; ulAusstehend counts the received lines of which a log entry is
// kept but not yet safe on the disk; ulNichtGeschrieben counts the lines
// given up (missing from a log for good) since start-up or since the count
// was acknowledged (llQuittiert, seconds since the epoch; 0 never). Every
// change of blFehler or of the text is told on stderr once.
struct tSchreibZustand {
    BOOL blFehler;
    ULONG ulNichtGeschrieben;
    ULONG ulAusstehend;
    int64_t llQuittiert;
    char szText[200];
};
void SchreibZustand(tSchreibZustand *pZustand); // thread-safe snapshot
// pfnMelden is called (on the writing thread) after each change of the state.
void SchreibZustandMelden(void (*pfnMelden)());
// The user has seen the lines given up: the count starts again from 0.
void SchreibZustandQuittieren();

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
