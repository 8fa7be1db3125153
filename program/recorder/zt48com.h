// The link to the telephone system: the serial port, the reader thread and
// the evaluation of each line it sends.
#pragma once
#include <atomic>
#include <cstdint>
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

// TRUE when the line begins the way the telephone system's lines begin: the
// keyword of its kind where that kind has it ("Tln" in column 11, where the
// extension's label begins), the units of a whole-system total (columns 32
// to 36) or of a call's second line (30 to 34) right-aligned digits in their
// columns, and the line as long as its amount's columns (to 59, 57). A line
// of no kind counts as whole: it is only logged anyway. The
// first line after a port was opened may be the rest of a line that a kill
// or a stop cut: when it is not whole it is a fragment, never a call.
BOOL ZeileGanz(const char *pszZeile);

// TRUE while a call's first line was the last charge line evaluated: its
// second line is due (a stop waits for it while characters keep coming).
// Reader thread only.
BOOL RufOffen();

// A line received but not evaluated (a fragment, or a line a stop left
// unfinished): logged "as received" in "ZT48.Log" alone, as Auswertung logs
// every line there, and nowhere else.
void ZeileNurProtokollieren(const char *pszZeile);

// ---------------------------------------------------------------------------
// The serial port and the reader thread.

// The open serial port; HFILE_NONE while none is open. Guarded by mtxCOM once
// the reader thread runs: the reader polls through it under the lock, so a
// poll never meets a handle that is being closed or one whose number has
// already been given to another file.
extern HFILE hfCOM;
extern std::mutex mtxCOM;

// Wakes the reader from its wait, so it looks at the stop request, the port
// and the beat anew (any thread).
void ComWecken();

// The stop request: a flag whose setting wakes the reader, so that the stop
// takes at most one pass whatever the reader is waiting for.
class tComStopp
{
  public:
    tComStopp &operator=(BOOL bl);
    operator BOOL() const { return blWert.load(); }
    // As std::atomic<BOOL> has them.
    BOOL load() const { return blWert.load(); }
    void store(BOOL bl) { *this = bl; }

  private:
    std::atomic<BOOL> blWert{FALSE};
};

// Stop request to the reader (set by the window thread) and the reader's
// running flag (set as its first act, cleared as its last, after the port is
// closed). Each is written by one thread and read by the other.
extern tComStopp blStopCom;
extern std::atomic<BOOL> blComLogAktiv;

// The stop request as the shut-down makes it: sets blStopCom (which wakes the
// reader), so the stop takes one pass.
void ComStoppen();

// The reader calls pfnTakt from its own thread at least every ulMs while set
// (nullptr: none); the service's watchdog rides on it.
void ComTakt(ULONG ulMs, void (*pfnTakt)());

// Opens and configures a serial port, the handle going to *phfCOM.
// 0 open and configured; 1 the device cannot be opened (no port is open and
// *phfCOM is HFILE_NONE); 2 the bit rate cannot be set; 3 the line
// characteristics cannot be set, including a parity letter other than N, O,
// E, M, S or a stop-bit count other than 1 or 2. After 2 or 3 the port stays
// open in *phfCOM. Takes no lock: on hfCOM only before the reader starts.
ULONG ComOpen(HFILE *phfCOM, PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);

// How the start-up and the setup dialog choose the port while the reader
// may run: under mtxCOM, closes the port in hfCOM if one is open, makes
// pszCOM with these settings the port the reader keeps open, and opens it
// (ComOpen on hfCOM). A port that fails half-way is closed again, so hfCOM
// holds either a working port or none; the reader then tries it again every
// MS_WIEDERHOLUNG. A port the reader sleeps on is closed once the reader has
// been woken and left its wait, so the device is free when this returns.
// Results as ComOpen; the cause of a failure as ComUrsache tells it.
ULONG ComPortWechseln(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);

// How the setup dialog changes the port: pszCOM is opened while the port
// in force is still read (the reader is never left without its line), and
// takes its place only once it opened (the line the old port cut is
// dropped). A port that cannot be opened changes nothing: the old port stays
// in force, read, and kept to. The port in force with the same settings
// stays as it is. Results as ComOpen; the cause of a failure as ComUrsache
// tells it.
ULONG ComPortVersuchen(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);

// The name of the port the reader keeps to (as last chosen by
// ComPortWechseln), empty before any.
void ComPortInKraft(char *pszPort, size_t cbPort);

// Takes up to cbMax of the characters waiting on the port in one read, as
// the reader does on each read of a pass: the number taken, 0 when none wait or the
// port cannot be asked. Never waits. *pulRc, when given, gets the layer's
// result: ERROR_READ_FAULT when the port hung up or went away.
ULONG ComRead(HFILE hfPort, char *pachZiel, ULONG cbMax, ULONG *pulRc = nullptr);

// The reader thread's body: it sleeps until characters arrive on hfCOM (or
// it is woken), then makes a pass: it takes what arrives, at most CCH_LESEN
// a read and CCH_DURCHGANG a pass, for at most about 20 ms or until the
// queue is empty with no line half assembled, assembles the characters into
// lines of at most 80 characters and evaluates each; after each pass it
// tests blStopCom. A pass's lines reach the disk together at its end
// (DurchgangEnde), so the cap is a few receive queues: a backlog costs a
// handful of flushes per pass, and a pass stays short. The small reads keep
// what a kill takes from the kernel unevaluated below a line. A port that
// hangs up or goes away is closed and its unfinished line dropped, as is the
// unfinished line of a port replaced by ComPortWechseln; while no port is
// open the reader opens the chosen one again every MS_WIEDERHOLUNG (the name
// resolved afresh), sleeping in between. While the port open is the machine's
// own one (no link of that name in the working directory), it looks every
// MS_WIEDERHOLUNG whether a link has appeared, and opens that in its place.
// Every change of device is told on stderr. The first line after a port was
// opened that is not whole (ZeileGanz) is a fragment: logged in "ZT48.Log"
// alone and counted (ulBruchstuecke). On the stop request it finishes the
// line being received, and a call whose second line is due, while their
// characters keep coming (until a second without one, five in all; a line
// still unfinished is logged as received, as a fragment), commits, closes
// the port, clears blComLogAktiv and returns 0.
enum { CCH_DURCHGANG = 4 * CB_RXQUEUE, CCH_LESEN = 256 };
enum { MS_WIEDERHOLUNG = 2000 };
ULONG ComLog();

// ---------------------------------------------------------------------------
// The state of the recording, as the main window shows it.

enum : ULONG {
    COMZ_AUS = 0,       // no reader runs: not started, or stopped
    COMZ_GESCHLOSSEN,   // no port chosen or open yet
    COMZ_EMPFANG,       // the port is open and read
    COMZ_VERLOREN,      // the port hung up or went away while being read
    COMZ_KEIN_GERAET,   // no such device
    COMZ_KEIN_ZUGRIFF,  // the user may not open the device
    COMZ_BELEGT,        // another program holds the device
    COMZ_KEINE_LEITUNG, // not a serial line, or it refuses the settings
    COMZ_FEHLER,        // any other failure to open
};

enum { CCH_COMZEILE = 80, CCH_GERAET = 256, CCH_GRUPPE = 64 };

// Room for a cause line (ComUrsache): the device and the longest advice.
enum { CCH_URSACHE = CCH_GERAET + 2 * CCH_GRUPPE + 320 };

struct tComZustandtyp {
    ULONG ulZustand; // COMZ_
    int iErrno;      // behind a failure
    char szPort[8];  // "COM1" ..
    char szGeraet[CCH_GERAET];
    // For COMZ_KEIN_ZUGRIFF: the device's group when that group may read and
    // write it (joining it helps), else empty, and then its owner
    // ("user:group") and permission bits for the administrator's advice.
    char szGruppe[CCH_GRUPPE];
    char szBesitzer[2 * CCH_GRUPPE];
    ULONG ulModus;
    ULONG ulZeilen;       // lines evaluated since the start
    ULONG ulBruchstuecke; // lines received but not evaluated since the start (fragments)
    BOOL fLetzte;         // the time and text below are set
    UCHAR bStunde, bMinute, bSekunde;
    int64_t llLetzteZeit; // the same moment, seconds since the epoch
    USHORT usJahr;        // the date of the last line
    UCHAR bMonat, bTag;
    char szLetzteZeile[CCH_COMZEILE + 1];
};

// A consistent copy of the state.
void ComZustandAbfragen(tComZustandtyp *pt);

// The function the reader calls after a change of state (on its thread, at
// most once until the next ComZustandAbfragen); nullptr for none. When this
// returns, no call of the previous function is running or will follow.
void ComZustandMelden(void (*pfnMelden)());

// The line that names the device and the cause of the last failure to open
// a port on this thread, for the message boxes: "COM1 (/dev/ttyUSB0): kein
// Zugriff ...". The same line goes to stderr with the errno text.
void ComUrsacheMelden(PCSZ pszPort, char *pszZeile, size_t cbZeile);

// The cause of a state as one line (without the errno text).
void ComUrsache(const tComZustandtyp *pt, char *pszZeile, size_t cbZeile);

// Entry of the reader thread (started with a stack of 65,536 bytes, no
// argument): runs ComLog.
void StartLog(void *pArg);
