// The link to the telephone system: the serial port, the reader thread and
// the evaluation of each line it sends.
#pragma once
#include <atomic>
#include <mutex>

#include "plserial.h"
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
// the whole line; on the running reader for its whole pass, until
// DurchgangEnde has flushed and saved (so no lock that the reader's port
// polls take, mtxCOM, may be held while taking mtxDaten). Always 0.
ULONG Auswertung(const char *pszAuswerteString);

// ---------------------------------------------------------------------------
// The serial port and the reader thread.

// The open serial port; HFILE_NONE while none is open. Guarded by mtxCOM once
// the reader thread runs: the reader polls through it under the lock, so a
// poll never meets a handle that is being closed or one whose number has
// already been given to another file.
extern HFILE hfCOM;
extern std::mutex mtxCOM;

// Stop request to the reader (set by the window thread) and the reader's
// running flag (set as its first act, cleared as its last, after the port is
// closed). Each is written by one thread and read by the other.
extern std::atomic<BOOL> blStopCom;
extern std::atomic<BOOL> blComLogAktiv;

// Opens and configures a serial port, the handle going to *phfCOM.
// 0 open and configured; 1 the device cannot be opened (no port is open and
// *phfCOM is HFILE_NONE); 2 the bit rate cannot be set; 3 the line
// characteristics cannot be set, including a parity letter other than N, O,
// E, M, S or a stop-bit count other than 1 or 2. After 2 or 3 the port stays
// open in *phfCOM. Takes no lock: on hfCOM only before the reader starts.
ULONG ComOpen(HFILE *phfCOM, PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);

// How the setup dialog changes the port while the reader may run: under
// mtxCOM, closes the port in hfCOM if one is open and opens pszCOM in its place
// (ComOpen on hfCOM). The reader reads the new port from its next poll on;
// while none is open it finds nothing. Results as ComOpen.
ULONG ComPortWechseln(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);

// Takes one character from the port if one waits: 1 read into *pComChar,
// 0 none waiting or the port cannot be asked. Never waits.
UCHAR CharComRead(HFILE hfPort, char *pComChar);

// Takes up to cbMax of the characters waiting on the port in one read, as
// the reader does on each poll: the number taken, 0 when none wait or the
// port cannot be asked. Never waits.
ULONG ComRead(HFILE hfPort, char *pachZiel, ULONG cbMax);

// The reader thread's body: every 20 ms it takes the characters waiting on
// hfCOM (at most CCH_DURCHGANG a pass), assembles them character by character
// into lines of at most 80 characters and evaluates each; after each pass it
// tests blStopCom. On
// the stop request it closes the port, clears blComLogAktiv and returns 0.
// A pass's lines reach the disk together at its end (DurchgangEnde), so the
// cap is a few receive queues: a backlog costs a handful of flushes per
// pass, each read is still at most one queue, and a pass stays short.
enum { CCH_DURCHGANG = 4 * CB_RXQUEUE };
ULONG ComLog();

// Entry of the reader thread (started with a stack of 65,536 bytes, no
// argument): runs ComLog.
void StartLog(void *pArg);
