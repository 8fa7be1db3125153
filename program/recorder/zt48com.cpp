// The serial link to the telephone system: opening and configuring the port,
// polling it for characters, and the reader thread that assembles the
// characters into lines and hands each line to the evaluation.
#include "zt48com.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "alarm.h"
#include "clock.h"
#include "plcodepage.h"
#include "plmeldung.h"
#include "plthread.h"
#include "zt48file.h"

HFILE hfCOM = HFILE_NONE;
std::mutex mtxCOM;
std::atomic<BOOL> blStopCom{FALSE};
std::atomic<BOOL> blComLogAktiv{FALSE};

namespace
{
// Longest line the telephone system sends; a longer one is cut into pieces.
enum { CCH_ZEILE = 80 };

// Milliseconds between two passes of the reader.
enum { MS_PAUSE = 20 };

// State of the reader thread alone.
char cRx;                      // the character read last
char cRxString[CCH_ZEILE + 1]; // the line being assembled
USHORT usRxAnz;                // characters in cRxString

// Characters taken from the port in one poll: what waits in the receive
// queue, read at once rather than one system call per character.
char achRx[CCH_DURCHGANG];

// The port the reader keeps open, with its settings, and when it tries to
// open it next while none is open. Guarded by mtxCOM.
struct {
    char szPort[8];
    USHORT usBPS;
    UCHAR bDatabits;
    char cParity;
    UCHAR bStopbits;
} tSoll = {"", 9600, 8, 'N', 1};
using Uhr = std::chrono::steady_clock;
Uhr::time_point tNaechsterVersuch;

// Without a port the reader does not poll every 20 ms: it sleeps until the
// next try, and the stop request or a port chosen in the setup wakes it at
// once: on an otherwise idle machine the wake-ups, not the work, cost.
std::mutex mtxWecken;
std::condition_variable cvWecken;
bool fWecken = false;

void Wecken()
{
    {
        std::lock_guard<std::mutex> lock(mtxWecken);
        fWecken = true;
    }
    cvWecken.notify_all();
}

// The watchdog's beat: whom to call, how often at least, and when next.
// Set and read under mtxWecken.
void (*pfnTaktRuf)() = nullptr;
ULONG ulTaktMs = 0;
Uhr::time_point tNaechsterTakt;

// Called every pass: beats when the time has come. A beat is due at half the
// asked interval, so a pass that takes a little longer never misses it.
void Takt()
{
    void (*pfn)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(mtxWecken);
        if (pfnTaktRuf == nullptr || Uhr::now() < tNaechsterTakt)
            return;
        pfn = pfnTaktRuf;
        tNaechsterTakt = Uhr::now() + std::chrono::milliseconds(ulTaktMs / 2);
    }
    pfn();
}

// Sleeps ulMs, or until woken; never past the watchdog's next beat.
void Ruhen(ULONG ulMs)
{
    {
        std::lock_guard<std::mutex> lock(mtxWecken);
        if (pfnTaktRuf != nullptr) {
            auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(tNaechsterTakt - Uhr::now()).count();
            if (ms < 1)
                ms = 1;
            if (static_cast<ULONG>(ms) < ulMs)
                ulMs = static_cast<ULONG>(ms);
        }
    }
    std::unique_lock<std::mutex> lock(mtxWecken);
    cvWecken.wait_for(lock, std::chrono::milliseconds(ulMs), [] { return fWecken || blStopCom != FALSE; });
    fWecken = false;
}

// The state the window shows, and whom to tell of a change. The reader
// tells once, then not again until the state has been read: a busy window
// never finds its queue flooded.
std::mutex mtxZustand;
tComZustandtyp tZustand;
void (*pfnZustandMelden)() = nullptr;
bool fGemeldet = false;

// The port and device that opened last, so that a change of device is told.
// Under mtxZustand.
char szPortZuletzt[8];
char szGeraetZuletzt[CCH_GERAET];

// How the last failure to open a port on this thread came about.
thread_local ULONG ulOeffnenRc = 0;
thread_local int iOeffnenErrno = 0;

// Tells the window, unless it has not yet read the last change. Under mtxZustand.
void Melden()
{
    if (pfnZustandMelden != nullptr && !fGemeldet) {
        fGemeldet = true;
        pfnZustandMelden();
    }
}

// The state a failed open leaves, from its step and errno.
ULONG ZustandAusFehler(ULONG ulRc, int iErrno)
{
    if (ulRc == 1) {
        switch (iErrno) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return COMZ_KEIN_GERAET;
        case EACCES:
        case EPERM:
            return COMZ_KEIN_ZUGRIFF;
        case EBUSY:
            return COMZ_BELEGT;
        default:
            return COMZ_FEHLER;
        }
    }
    return COMZ_KEINE_LEITUNG;
}

// For a device the user may not open: its group when joining that group
// helps (the group may read and write), else its owner and mode.
void ZugriffFuellen(tComZustandtyp *pt)
{
    pt->szGruppe[0] = '\0';
    pt->szBesitzer[0] = '\0';
    pt->ulModus = 0;
    if (pt->ulZustand != COMZ_KEIN_ZUGRIFF)
        return;
    if (!PlGeraetRechte(pt->szGeraet, pt->szBesitzer, sizeof pt->szBesitzer, &pt->ulModus)) {
        pt->szBesitzer[0] = '\0';
        return;
    }
    if ((pt->ulModus & 060) == 060 && !PlGeraetGruppe(pt->szGeraet, pt->szGruppe, sizeof pt->szGruppe))
        pt->szGruppe[0] = '\0';
}

// Sets port, device and state after an open (ulRc as ComOpen); the window
// hears of it when anything differs. Under mtxCOM.
void ZustandNachOeffnen(PCSZ pszPort, ULONG ulRc, int iErrno)
{
    tComZustandtyp t = {};
    std::snprintf(t.szPort, sizeof t.szPort, "%s", pszPort);
    PlPortGeraet(pszPort, t.szGeraet, sizeof t.szGeraet);
    t.iErrno = ulRc == 0 ? 0 : iErrno;
    t.ulZustand = ulRc == 0 ? COMZ_EMPFANG : ZustandAusFehler(ulRc, iErrno);
    ZugriffFuellen(&t);
    char szUrsache[CCH_URSACHE];
    ComUrsache(&t, szUrsache, sizeof szUrsache);
    AlarmPort(ulRc == 0, szUrsache);
    std::lock_guard<std::mutex> lock(mtxZustand);
    // A port that now reads another device than it last did: never silently.
    if (ulRc == 0) {
        if (std::strcmp(t.szPort, szPortZuletzt) == 0 && szGeraetZuletzt[0] != '\0' &&
            std::strcmp(t.szGeraet, szGeraetZuletzt) != 0)
            PlMeldung(MELDUNG_WARNUNG, "zt48: %s: jetzt %s (bisher %s)", t.szPort, t.szGeraet,
                      szGeraetZuletzt);
        std::memcpy(szPortZuletzt, t.szPort, sizeof t.szPort);
        std::memcpy(szGeraetZuletzt, t.szGeraet, sizeof t.szGeraet);
    }
    if (t.ulZustand == tZustand.ulZustand && t.iErrno == tZustand.iErrno &&
        std::strcmp(t.szPort, tZustand.szPort) == 0 && std::strcmp(t.szGeraet, tZustand.szGeraet) == 0 &&
        std::strcmp(t.szGruppe, tZustand.szGruppe) == 0 &&
        std::strcmp(t.szBesitzer, tZustand.szBesitzer) == 0 && t.ulModus == tZustand.ulModus)
        return;
    std::memcpy(tZustand.szPort, t.szPort, sizeof t.szPort);
    std::memcpy(tZustand.szGeraet, t.szGeraet, sizeof t.szGeraet);
    std::memcpy(tZustand.szGruppe, t.szGruppe, sizeof t.szGruppe);
    std::memcpy(tZustand.szBesitzer, t.szBesitzer, sizeof t.szBesitzer);
    tZustand.ulModus = t.ulModus;
    tZustand.iErrno = t.iErrno;
    tZustand.ulZustand = t.ulZustand;
    Melden();
}

// Opens the chosen port into hfCOM; a port that fails half-way is closed
// again. Under mtxCOM.
ULONG SollOeffnen()
{
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
    tNaechsterVersuch = Uhr::now() + std::chrono::milliseconds(MS_WIEDERHOLUNG);
    ULONG ulRc = ComOpen(&hfCOM, tSoll.szPort, tSoll.usBPS, tSoll.bDatabits, tSoll.cParity, tSoll.bStopbits);
    if (ulRc != 0 && hfCOM != HFILE_NONE) {
        DosClose(hfCOM);
        hfCOM = HFILE_NONE;
    }
    ZustandNachOeffnen(tSoll.szPort, ulRc, iOeffnenErrno);
    return ulRc;
}

// One poll of the port in force. Under mtxCOM, so the setup dialog cannot
// close the handle between the query and the read. *pfVerloren when the
// port hung up or went away: then it is closed here.
ULONG ZeichenHolen(char *pachZiel, ULONG cbMax, bool *pfVerloren)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    ULONG ulRc = 0;
    ULONG cch = ComRead(hfCOM, pachZiel, cbMax, &ulRc);
    if (ulRc == ERROR_READ_FAULT && hfCOM != HFILE_NONE) {
        int iErrno = PlSerialErrno();
        DosClose(hfCOM);
        hfCOM = HFILE_NONE;
        tNaechsterVersuch = Uhr::now() + std::chrono::milliseconds(MS_WIEDERHOLUNG);
        *pfVerloren = true;
        std::lock_guard<std::mutex> lockZ(mtxZustand);
        tZustand.ulZustand = COMZ_VERLOREN;
        tZustand.iErrno = iErrno;
        char szUrsache[CCH_URSACHE];
        ComUrsache(&tZustand, szUrsache, sizeof szUrsache);
        AlarmPort(FALSE, szUrsache);
        Melden();
    }
    return cch;
}

// The state's cause as one line on stderr, with the errno text.
void UrsacheAufStderr()
{
    tComZustandtyp t;
    {
        std::lock_guard<std::mutex> lock(mtxZustand);
        t = tZustand;
    }
    char szUrsache[CCH_URSACHE];
    ComUrsache(&t, szUrsache, sizeof szUrsache);
    if (t.ulZustand == COMZ_EMPFANG)
        std::strncat(szUrsache, ": empfängt wieder", sizeof szUrsache - std::strlen(szUrsache) - 1);
    std::string s = "zt48: " + Cp850ToUtf8(std::string_view(szUrsache));
    if (t.ulZustand != COMZ_EMPFANG)
        s += std::string(": ") + std::strerror(t.iErrno);
    PlMeldung(t.ulZustand == COMZ_EMPFANG ? MELDUNG_INFO : MELDUNG_FEHLER, "%s", s.c_str());
}

// A pass without a port: when its time has come, a new try. The window hears
// of it only when the outcome differs from the last one.
void OhnePort()
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    Uhr::time_point tJetzt = Uhr::now();
    if (hfCOM != HFILE_NONE) {
        // The machine's port is read only until the working directory links
        // in a device of that name: then the name means the link.
        if (tJetzt >= tNaechsterVersuch) {
            tNaechsterVersuch = tJetzt + std::chrono::milliseconds(MS_WIEDERHOLUNG);
            if (PlPortEintragErschienen(tSoll.szPort)) {
                SollOeffnen();
                UrsacheAufStderr();
            }
        }
        return;
    }
    if (tSoll.szPort[0] != '\0' && tJetzt >= tNaechsterVersuch) {
        ULONG ulVorher, ulNachher;
        {
            std::lock_guard<std::mutex> lockZ(mtxZustand);
            ulVorher = tZustand.ulZustand;
        }
        SollOeffnen();
        {
            std::lock_guard<std::mutex> lockZ(mtxZustand);
            ulNachher = tZustand.ulZustand;
        }
        // Told once per change, not every two seconds.
        if (ulNachher != ulVorher)
            UrsacheAufStderr();
        return;
    }
    if (tJetzt >= tNaechsterVersuch)
        tNaechsterVersuch = tJetzt + std::chrono::milliseconds(MS_WIEDERHOLUNG);
}

// How long the reader sleeps before its next pass: the usual pause while a
// port is open, else until the next try.
void Pause()
{
    ULONG ulMs;
    {
        std::lock_guard<std::mutex> lock(mtxCOM);
        if (hfCOM != HFILE_NONE) {
            ulMs = 0;
        } else {
            auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(tNaechsterVersuch - Uhr::now()).count();
            ulMs = ms <= 0 ? 1 : static_cast<ULONG>(ms);
        }
    }
    if (ulMs == 0)
        DosSleep(MS_PAUSE);
    else
        Ruhen(ulMs);
}

// A line was evaluated: counted, its text and time kept for the window.
void ZeileGezaehlt(const char *pszZeile)
{
    struct time t;
    gettime(&t);
    int64_t llJetzt = ClockSekunden();
    struct date d;
    getdate(&d);
    std::lock_guard<std::mutex> lock(mtxZustand);
    ++tZustand.ulZeilen;
    tZustand.fLetzte = TRUE;
    tZustand.llLetzteZeit = llJetzt;
    tZustand.bStunde = t.ti_hour;
    tZustand.bMinute = t.ti_min;
    tZustand.bSekunde = t.ti_sec;
    tZustand.usJahr = static_cast<USHORT>(d.da_year);
    tZustand.bMonat = static_cast<UCHAR>(d.da_mon);
    tZustand.bTag = static_cast<UCHAR>(d.da_day);
    std::snprintf(tZustand.szLetzteZeile, sizeof tZustand.szLetzteZeile, "%s", pszZeile);
    AlarmZeile();
    Melden();
}

// Adds one received character to the line; a carriage return or the 80th
// character ends the line, and a line that is not empty is evaluated.
void ZeichenAnfuegen(char c)
{
    // Only 0x20 .. 0x7F are kept: control characters and the upper half
    // are noise on this line.
    if (static_cast<signed char>(c) >= ' ')
        cRxString[usRxAnz++] = c;
    cRxString[usRxAnz] = '\0';
    if (c == '\r' || usRxAnz >= CCH_ZEILE) {
        if (cRxString[0] != '\0') {
            // The evaluation may extend the buffer's text: counted first.
            ZeileGezaehlt(cRxString);
            Auswertung(cRxString);
        }
        usRxAnz = 0;
    }
}

// Closes the port in force, if any; the reader's last word on the port.
void ComSchliessen()
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
}
// ComOpen's steps.
ULONG ComOeffnen(HFILE *phfCOM, PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);

} // namespace

// Opens the port and sets 9600 8N1 (or what the caller asks), step by step,
// each failed step reported by its number. The port is held exclusively: a second reader of the same line
// would tear lines apart between the two.
ULONG ComOpen(HFILE *phfCOM, PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    ULONG ulRc = ComOeffnen(phfCOM, pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
    ulOeffnenRc = ulRc;
    iOeffnenErrno = ulRc == 0 ? 0 : PlSerialErrno();
    if (ulRc == 3 && iOeffnenErrno == 0)
        iOeffnenErrno = EINVAL;
    return ulRc;
}

namespace
{
ULONG ComOeffnen(HFILE *phfCOM, PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    ULONG ulAction = 0;
    if (DosOpen(pszCOM, phfCOM, &ulAction, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL |
                    OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE,
                nullptr) != 0)
        return 1;

    ULONG cbParm = sizeof(usBPS);
    if (DosDevIOCtl(*phfCOM, IOCTL_ASYNC, ASYNC_SETBAUDRATE, &usBPS, sizeof(usBPS), &cbParm, nullptr, 0,
                    nullptr) != 0)
        return 2;

    // A letter or count the line cannot have is refused before anything of
    // the line's characteristics is touched.
    LINECONTROL tComParm;
    tComParm.bDataBits = bPDatabits;
    switch (cPParity) {
    case 'N':
        tComParm.bParity = 0;
        break;
    case 'O':
        tComParm.bParity = 1;
        break;
    case 'E':
        tComParm.bParity = 2;
        break;
    case 'M':
        tComParm.bParity = 3;
        break;
    case 'S':
        tComParm.bParity = 4;
        break;
    default:
        return 3;
    }
    switch (bPStopbits) {
    case 1:
        tComParm.bStopBits = 0;
        break;
    case 2:
        tComParm.bStopBits = 2;
        break;
    default:
        return 3;
    }
    cbParm = sizeof(tComParm);
    if (DosDevIOCtl(*phfCOM, IOCTL_ASYNC, ASYNC_SETLINECTRL, &tComParm, sizeof(tComParm), &cbParm, nullptr, 0,
                    nullptr) != 0)
        return 3;
    return 0;
}
} // namespace

// Replaces the port in force while the reader may be polling it.
ULONG ComPortWechseln(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    std::snprintf(tSoll.szPort, sizeof tSoll.szPort, "%s", pszCOM);
    tSoll.usBPS = usBPS;
    tSoll.bDatabits = bPDatabits;
    tSoll.cParity = cPParity;
    tSoll.bStopbits = bPStopbits;
    ULONG ulRc = SollOeffnen();
    Wecken();
    return ulRc;
}

void ComStoppen()
{
    {
        std::lock_guard<std::mutex> lock(mtxWecken);
        blStopCom = TRUE;
    }
    cvWecken.notify_all();
}

// Asks the receive queue first, so that the read never waits.
ULONG ComRead(HFILE hfPort, char *pachZiel, ULONG cbMax, ULONG *pulRc)
{
    RXQUEUE rx = {};
    ULONG cbData = sizeof(rx);
    ULONG ulRc = 0;
    if (pulRc != nullptr)
        *pulRc = 0;
    if (cbMax == 0)
        return 0;
    ulRc =
        DosDevIOCtl(hfPort, IOCTL_ASYNC, ASYNC_GETINQUECOUNT, nullptr, 0, nullptr, &rx, sizeof(rx), &cbData);
    if (ulRc == 0 && rx.cch > 0) {
        ULONG cbGelesen = 0;
        ulRc = DosRead(hfPort, pachZiel, rx.cch < cbMax ? rx.cch : cbMax, &cbGelesen);
        if (ulRc == 0) {
            if (pulRc != nullptr)
                *pulRc = 0;
            return cbGelesen;
        }
    }
    if (pulRc != nullptr)
        *pulRc = ulRc;
    return 0;
}

// One character at most.
// The reader thread. A pass takes everything waiting, not one character:
// the telephone system prints a stored backlog back to back when the link
// returns, and a reader slower than the line loses lines once the kernel's
// buffers are full (there is no flow control). The cap per pass keeps a pass,
// and so the way to a stop, short while a backlog keeps streaming in.
//
// A port that hangs up or goes away (a USB adapter pulled) is closed, and the
// line it cut is dropped, as at a stop; the reader then opens the chosen port
// again every MS_WIEDERHOLUNG, so no restart is ever needed to record.
ULONG ComLog()
{
    blComLogAktiv = TRUE;
    cRxString[0] = '\0';
    usRxAnz = 0;
    {
        std::lock_guard<std::mutex> lock(mtxCOM);
        std::lock_guard<std::mutex> lockZ(mtxZustand);
        if (hfCOM != HFILE_NONE)
            tZustand.ulZustand = COMZ_EMPFANG;
        else if (tZustand.ulZustand == COMZ_AUS || tZustand.ulZustand == COMZ_EMPFANG)
            tZustand.ulZustand = COMZ_GESCHLOSSEN;
        tNaechsterVersuch = Uhr::now() + std::chrono::milliseconds(MS_WIEDERHOLUNG);
        Melden();
    }
    do {
        Takt();
        Pause();
        ULONG cchDurchgang = 0, cch;
        bool fVerloren = false;
        while (cchDurchgang < CCH_DURCHGANG &&
               (cch = ZeichenHolen(achRx, CCH_DURCHGANG - cchDurchgang, &fVerloren)) > 0) {
            for (ULONG i = 0; i < cch; ++i) {
                cRx = achRx[i];
                ZeichenAnfuegen(cRx);
            }
            cchDurchgang += cch;
        }
        // The pass's lines reach the disk together; a change in writing them
        // is the window's business as much as the port's.
        if (DurchgangEnde() != 0) {
            tSchreibZustand tSchreib;
            SchreibZustand(&tSchreib);
            AlarmSchreiben(tSchreib.blFehler, tSchreib.szText);
            std::lock_guard<std::mutex> lockZ(mtxZustand);
            Melden();
        }
        if (fVerloren) {
            UrsacheAufStderr();
            usRxAnz = 0;
            cRxString[0] = '\0';
        } else {
            OhnePort();
        }
    } while (blStopCom == FALSE);
    ComSchliessen();
    {
        std::lock_guard<std::mutex> lockZ(mtxZustand);
        tZustand.ulZustand = COMZ_AUS;
        Melden();
    }
    blComLogAktiv = FALSE;
    return 0;
}

// Thread entry: the reader takes no argument.
void StartLog(void *pArg)
{
    (void)pArg;
    ComLog();
}

void ComPortInKraft(char *pszPort, size_t cbPort)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    std::snprintf(pszPort, cbPort, "%s", tSoll.szPort);
}

void ComTakt(ULONG ulMs, void (*pfnTakt)())
{
    {
        std::lock_guard<std::mutex> lock(mtxWecken);
        pfnTaktRuf = pfnTakt;
        ulTaktMs = ulMs;
        tNaechsterTakt = Uhr::now();
    }
    Wecken();
}

void ComZustandAbfragen(tComZustandtyp *pt)
{
    std::lock_guard<std::mutex> lock(mtxZustand);
    *pt = tZustand;
    fGemeldet = false;
}

void ComZustandMelden(void (*pfnMelden)())
{
    std::lock_guard<std::mutex> lock(mtxZustand);
    pfnZustandMelden = pfnMelden;
    fGemeldet = false;
}

void ComUrsache(const tComZustandtyp *pt, char *pszZeile, size_t cbZeile)
{
    const char *pszPort = pt->szPort[0] != '\0' ? pt->szPort : "-";
    switch (pt->ulZustand) {
    case COMZ_KEIN_GERAET:
        std::snprintf(pszZeile, cbZeile, "%s (%s): Gerät nicht vorhanden", pszPort, pt->szGeraet);
        break;
    case COMZ_KEIN_ZUGRIFF:
        // A group is named only where joining it gives access.
        if (pt->szGruppe[0] != '\0')
            std::snprintf(
                pszZeile, cbZeile,
                "%s (%s): kein Zugriff - den Benutzer in die Gruppe \"%s\" aufnehmen und neu anmelden",
                pszPort, pt->szGeraet, pt->szGruppe);
        else if (pt->szBesitzer[0] != '\0')
            std::snprintf(
                pszZeile, cbZeile,
                "%s (%s): kein Zugriff - das Gerät gehört %s mit den Rechten %04lo; ein Administrator "
                "kann es per udev-Regel der Gruppe \"dialout\" (0660) geben und den Benutzer in die "
                "Gruppe aufnehmen",
                pszPort, pt->szGeraet, pt->szBesitzer, static_cast<unsigned long>(pt->ulModus));
        else
            std::snprintf(pszZeile, cbZeile, "%s (%s): kein Zugriff", pszPort, pt->szGeraet);
        break;
    case COMZ_BELEGT:
        std::snprintf(pszZeile, cbZeile, "%s (%s): von einem anderen Programm belegt", pszPort, pt->szGeraet);
        break;
    case COMZ_KEINE_LEITUNG:
        std::snprintf(pszZeile, cbZeile, "%s (%s): keine serielle Schnittstelle", pszPort, pt->szGeraet);
        break;
    case COMZ_VERLOREN:
        std::snprintf(pszZeile, cbZeile, "%s (%s): Verbindung verloren", pszPort, pt->szGeraet);
        break;
    case COMZ_FEHLER:
        std::snprintf(pszZeile, cbZeile, "%s (%s): nicht zu öffnen (Fehler %d)", pszPort, pt->szGeraet,
                      pt->iErrno);
        break;
    default:
        std::snprintf(pszZeile, cbZeile, "%s (%s)", pszPort, pt->szGeraet);
        break;
    }
}

void ComUrsacheMelden(PCSZ pszPort, char *pszZeile, size_t cbZeile)
{
    tComZustandtyp t = {};
    std::snprintf(t.szPort, sizeof t.szPort, "%s", pszPort);
    PlPortGeraet(pszPort, t.szGeraet, sizeof t.szGeraet);
    t.iErrno = iOeffnenErrno;
    t.ulZustand = ulOeffnenRc == 0 ? COMZ_EMPFANG : ZustandAusFehler(ulOeffnenRc, iOeffnenErrno);
    ZugriffFuellen(&t);
    ComUrsache(&t, pszZeile, cbZeile);
    PlMeldung(MELDUNG_FEHLER, "zt48: %s: %s", Cp850ToUtf8(std::string_view(pszZeile)).c_str(),
              std::strerror(t.iErrno));
}
