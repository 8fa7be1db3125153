// The serial link to the telephone system: opening and configuring the port,
// polling it for characters, and the reader thread that assembles the
// characters into lines and hands each line to the evaluation.
#include "util.h"
#include "zt48com.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "alarm.h"
#include "clock.h"
#include "datenschutz.h"
#include "plcodepage.h"
#include "plmeldung.h"
#include "plthread.h"
#include "zt48file.h"

HFILE hfCOM = HFILE_NONE;
std::mutex mtxCOM;
tComStopp blStopCom;
std::atomic<BOOL> blComLogAktiv{FALSE};

namespace
{
// Longest line the telephone system sends; a longer one is cut into pieces.
enum { CCH_ZEILE = 80 };

// Longest a pass gathers characters before its lines are committed, and the
// reader's pace when it has no wake-up to sleep on.
enum { MS_DURCHGANG = 20 };

// How long an orderly stop waits for the line being received: until no
// character has come for a second, five in all (a line takes about 80 ms at
// 9600 bit/s), looking every few milliseconds.
enum { MS_STOPP_STILLE = 1000, MS_STOPP_HOECHSTENS = 5000, MS_STOPP_TAKT = 5 };

// State of the reader thread alone.
char cRx;                      // the character read last
char cRxString[CCH_ZEILE + 1]; // the line being assembled
USHORT usRxAnz;                // characters in cRxString

// Characters taken from the port in one read: a few lines at most, so that
// what a kill takes from the kernel unevaluated stays below a line.
char achRx[CCH_LESEN];

// The number of the port last opened (counted under mtxCOM), and the number
// of the port whose characters the line being assembled holds. Reader only.
ULONG ulPortNr = 0;
ULONG ulPortNrZeile = 0;

// No line has ended yet since the port was opened: the next to end may be
// the rest of one cut by a kill, a stop or the change of port. Reader only.
bool fErsteZeile = true;

// When the reader last took characters from the port. Reader only.
std::chrono::steady_clock::time_point tLetztesZeichen;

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

// The reader sleeps in the port's wait until characters arrive, the next try
// to open is due, or someone wakes it (stop, port change, settings, the
// beat's interval): on an otherwise idle machine the wake-ups, not the work,
// cost. Created once; HFILE_NONE when the system gives none, and then the
// reader looks every MS_DURCHGANG.
HFILE Wecker()
{
    static HFILE hWecker = [] {
        HFILE h = HFILE_NONE;
        PlWeckerAnlegen(&h);
        return h;
    }();
    return hWecker;
}

// The port the reader sleeps on in its wait (HFILE_NONE: none). A port must
// not be closed under the wait: the wait would keep the device open beyond
// the close (its lock and exclusive hold with it) until it returns. So a
// thread that closes the port wakes the reader and waits until it has left
// the wait. Set under mtxCOM, cleared without it; under mtxWarten.
std::mutex mtxWarten;
std::condition_variable cvWarten;
HFILE hfWartet = HFILE_NONE;

// Before the port in hfCOM is closed by a thread other than the reader: waits
// until the reader sleeps on it no more. Under mtxCOM.
void NichtMehrWarten()
{
    std::unique_lock<std::mutex> lock(mtxWarten);
    while (hfWartet != HFILE_NONE && hfWartet == hfCOM) {
        ComWecken();
        cvWarten.wait(lock);
    }
}

// The beat for the service's watchdog, and when it was last called
// (min: a beat newly set, due at once).
std::mutex mtxTakt;
ULONG ulTaktMs = 0;
void (*pfnTaktRuf)() = nullptr;
Uhr::time_point tTaktLetzter = Uhr::time_point::min();

// The state the window shows, and whom to tell of a change. The reader
// tells once, then not again until the state has been read: a busy window
// never finds its queue flooded.
std::mutex mtxZustand;
tComZustandtyp tZustand;
void (*pfnZustandMelden)() = nullptr;
bool fGemeldet = false;
// The port was read and then lost, and its return is not told yet.
bool blVerlorGehabt = false;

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
    NichtMehrWarten();
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
    ++ulPortNr;
    tNaechsterVersuch = Uhr::now() + std::chrono::milliseconds(MS_WIEDERHOLUNG);
    ULONG ulRc = ComOpen(&hfCOM, tSoll.szPort, tSoll.usBPS, tSoll.bDatabits, tSoll.cParity, tSoll.bStopbits);
    if (ulRc != 0 && hfCOM != HFILE_NONE) {
        DosClose(hfCOM);
        hfCOM = HFILE_NONE;
    }
    ZustandNachOeffnen(tSoll.szPort, ulRc, iOeffnenErrno);
    return ulRc;
}

// One read of the port in force. Under mtxCOM, so the setup dialog cannot
// close the handle between the query and the read. *pfVerloren when the
// port hung up or went away: then it is closed here. *pulNr gets the number
// of the port read.
ULONG ZeichenHolen(char *pachZiel, ULONG cbMax, bool *pfVerloren, ULONG *pulNr)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    ULONG ulRc = 0;
    *pulNr = ulPortNr;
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
        blVerlorGehabt = true;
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
    // "wieder" only once the line had been read and was lost; the first open
    // of a port that was missing at the start is no return.
    if (t.ulZustand == COMZ_EMPFANG) {
        bool fWieder;
        {
            std::lock_guard<std::mutex> lock(mtxZustand);
            fWieder = blVerlorGehabt;
            blVerlorGehabt = false;
        }
        std::strncat(szUrsache, fWieder ? ": empfängt wieder" : ": empfängt",
                     sizeof szUrsache - std::strlen(szUrsache) - 1);
    }
    std::string s = "zt48: " + Cp850ToUtf8(std::string_view(szUrsache));
    if (t.ulZustand != COMZ_EMPFANG)
        s += ": " + FehlerText(t.iErrno);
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

// Milliseconds from now to t, at least 0.
ULONG MsBis(Uhr::time_point t)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Uhr::now()).count();
    return ms <= 0 ? 0 : static_cast<ULONG>(ms);
}

// Calls the beat when half its interval has passed since the last call, so
// that a pass of up to half the interval still keeps its promise; how long
// the reader may sleep until the next call is due (PL_WARTEN_IMMER: no beat).
ULONG TaktPruefen()
{
    ULONG ulMs;
    void (*pfn)();
    Uhr::time_point tLetzter;
    {
        std::lock_guard<std::mutex> lock(mtxTakt);
        ulMs = ulTaktMs;
        pfn = pfnTaktRuf;
        tLetzter = tTaktLetzter;
    }
    if (pfn == nullptr || ulMs == 0)
        return PL_WARTEN_IMMER;
    const auto halb = std::chrono::milliseconds(ulMs / 2);
    if (tLetzter == Uhr::time_point::min() || Uhr::now() >= tLetzter + halb) {
        const Uhr::time_point tAlt = tLetzter;
        pfn();
        tLetzter = Uhr::now();
        // A beat set anew meanwhile is due at once still.
        std::lock_guard<std::mutex> lock(mtxTakt);
        if (tTaktLetzter == tAlt)
            tTaktLetzter = tLetzter;
    }
    return MsBis(tLetzter + halb);
}

// Sleeps until characters wait on the port in force, the next try to open
// is due while none is open, the beat is due, or the reader is woken. The
// handle is looked at after the wake-up was cleared by the last wait, so a
// port changed since then has set it again and the wait returns at once.
void Warten(ULONG ulTaktMs)
{
    HFILE hf;
    ULONG ulMs = ulTaktMs;
    {
        std::lock_guard<std::mutex> lock(mtxCOM);
        hf = hfCOM;
        // With no port, the next try; on the machine's port, the next look
        // for a link of that name in the working directory.
        if ((hf == HFILE_NONE && tSoll.szPort[0] != '\0') ||
            (hf != HFILE_NONE && PlPortMaschine(tSoll.szPort)))
            ulMs = std::min(ulMs, std::max<ULONG>(MsBis(tNaechsterVersuch), 1));
        if (blStopCom != FALSE)
            return;
        std::lock_guard<std::mutex> lockW(mtxWarten);
        hfWartet = hf;
    }
    if (Wecker() == HFILE_NONE)
        ulMs = std::min<ULONG>(ulMs, MS_DURCHGANG);
    ULONG ulGrund = 0;
    if (PlPortWarten(hf, Wecker(), ulMs, &ulGrund) != 0)
        DosSleep(MS_DURCHGANG);
    {
        std::lock_guard<std::mutex> lockW(mtxWarten);
        hfWartet = HFILE_NONE;
    }
    cvWarten.notify_all();
}

// Sleeps while the pass gathers: until the wake-up or the pass's end, not on
// the port, so a line that trickles in at the line's rate costs a few
// wake-ups rather than one a character. False when woken.
bool Sammeln(Uhr::time_point tEnde)
{
    ULONG ulGrund = 0;
    if (PlPortWarten(HFILE_NONE, Wecker(), MsBis(tEnde), &ulGrund) != 0)
        DosSleep(MS_DURCHGANG);
    return (ulGrund & PLW_WECKER) == 0;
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

// A line received but not evaluated: logged as received, counted, said.
void Bruchstueck(const char *pszZeile, const char *pszWarum)
{
    ZeileNurProtokollieren(pszZeile);
    std::string s = std::string(pszWarum) + " nicht ausgewertet, nur in ZT48.Log: " + pszZeile;
    PlMeldung(MELDUNG_WARNUNG, "zt48: %s", Cp850ToUtf8(std::string_view(s)).c_str());
    std::lock_guard<std::mutex> lock(mtxZustand);
    ++tZustand.ulBruchstuecke;
    AlarmZeile();
    Melden();
}

// The write state changed (on the thread that wrote): the alarm and the
// window hear of it.
void SchreibenGeaendert()
{
    tSchreibZustand tSchreib;
    SchreibZustand(&tSchreib);
    AlarmSchreiben(tSchreib.blFehler, tSchreib.szText);
    std::lock_guard<std::mutex> lockZ(mtxZustand);
    Melden();
}

// Adds one received character to the line; a carriage return or the 80th
// character ends the line, and a line that is not empty is evaluated, but
// for the rest of a cut line as the first after the port was opened.
void ZeichenAnfuegen(char c)
{
    // Only 0x20 .. 0x7F are kept: control characters and the upper half
    // are noise on this line.
    if (static_cast<signed char>(c) >= ' ')
        cRxString[usRxAnz++] = c;
    cRxString[usRxAnz] = '\0';
    if (c == '\r' || usRxAnz >= CCH_ZEILE) {
        if (cRxString[0] != '\0') {
            // Shortened before anything sees it, a fragment too.
            DatenschutzZeile(cRxString);
            if (fErsteZeile && !ZeileGanz(cRxString)) {
                Bruchstueck(cRxString, "Bruchstück einer Zeile");
            } else {
                // The evaluation may extend the buffer's text: counted first.
                ZeileGezaehlt(cRxString);
                Auswertung(cRxString);
            }
            fErsteZeile = false;
        }
        usRxAnz = 0;
    }
}

// The pass's lines reach the disk together; a change in writing them is the
// window's business as much as the port's.
void Festschreiben()
{
    if (DurchgangEnde() != 0)
        SchreibenGeaendert();
}

// Drops the line being assembled: the rest of it will never come.
void ZeileVerwerfen()
{
    usRxAnz = 0;
    cRxString[0] = '\0';
}

// One pass: reads what the port brings, at most CCH_LESEN a read, until the
// queue is empty with no line half assembled, MS_DURCHGANG have passed, or
// CCH_DURCHGANG characters were taken; then commits the pass's lines. A half
// line waits for its rest within the pass, sleeping, so that a line arriving
// at the line's rate is committed whole in one pass. Characters of a port
// other than the one the half line came from drop it first. True when the
// port hung up or went away.
bool Durchgang()
{
    const Uhr::time_point tEnde = Uhr::now() + std::chrono::milliseconds(MS_DURCHGANG);
    ULONG cchDurchgang = 0;
    bool fVerloren = false;
    while (cchDurchgang < CCH_DURCHGANG) {
        ULONG ulNr = 0;
        ULONG cchMax = CCH_DURCHGANG - cchDurchgang;
        ULONG cch = ZeichenHolen(achRx, cchMax < CCH_LESEN ? cchMax : static_cast<ULONG>(CCH_LESEN),
                                 &fVerloren, &ulNr);
        if (cch > 0) {
            if (ulNr != ulPortNrZeile) {
                ZeileVerwerfen();
                ulPortNrZeile = ulNr;
                fErsteZeile = true;
            }
            for (ULONG i = 0; i < cch; ++i) {
                cRx = achRx[i];
                ZeichenAnfuegen(cRx);
            }
            tLetztesZeichen = Uhr::now();
            cchDurchgang += cch;
            continue;
        }
        if (fVerloren || usRxAnz == 0 || Uhr::now() >= tEnde || !Sammeln(tEnde))
            break;
    }
    Festschreiben();
    return fVerloren;
}

// At an orderly stop, the line being received is finished, and a call
// whose first line came is given its second: the characters are taken one a
// read (nothing of a next line is taken) as long as they keep coming, until
// MS_STOPP_STILLE without one or MS_STOPP_HOECHSTENS in all; a line that
// ended is evaluated, one still unfinished is logged as received and
// counted; then both are committed. A line silent for MS_STOPP_STILLE stops
// at once.
void ZeileZuEnde()
{
    const Uhr::time_point tSpaetestens = Uhr::now() + std::chrono::milliseconds(MS_STOPP_HOECHSTENS);
    Uhr::time_point tStille = tLetztesZeichen + std::chrono::milliseconds(MS_STOPP_STILLE);
    bool fVerloren = false;
    while ((usRxAnz > 0 || RufOffen()) && !fVerloren && Uhr::now() < std::min(tStille, tSpaetestens)) {
        TaktPruefen();
        char c;
        ULONG ulNr = 0;
        if (ZeichenHolen(&c, 1, &fVerloren, &ulNr) == 1) {
            if (ulNr != ulPortNrZeile)
                break; // another port: the rest of the line never comes
            ZeichenAnfuegen(c);
            tStille = Uhr::now() + std::chrono::milliseconds(MS_STOPP_STILLE);
        } else if (!fVerloren) {
            {
                std::lock_guard<std::mutex> lock(mtxCOM);
                if (hfCOM == HFILE_NONE)
                    break; // no port, no rest
            }
            DosSleep(MS_STOPP_TAKT);
        }
    }
    if (usRxAnz > 0) {
        Bruchstueck(cRxString, "Beim Beenden unvollständige Zeile");
        ZeileVerwerfen();
    }
    Festschreiben();
}

// Closes the port in force, if any; the reader's last word on the port.
void ComSchliessen()
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = HFILE_NONE;
}
// One change of port at a time (the setup, the settings read again).
std::mutex mtxWechsel;
void SollSetzen(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);
ULONG Wechseln(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits);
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
    std::lock_guard<std::mutex> lockW(mtxWechsel);
    return Wechseln(pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
}

// The new port is opened beside the old one, outside mtxCOM, so the reader
// keeps reading the old one meanwhile (and while a message about a failure
// is shown). Only a port that opened takes the old one's place.
ULONG ComPortVersuchen(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    std::lock_guard<std::mutex> lockW(mtxWechsel);
    {
        std::lock_guard<std::mutex> lock(mtxCOM);
        // The port in force with its settings: its line goes on unbroken.
        if (hfCOM != HFILE_NONE && strcasecmp(tSoll.szPort, pszCOM) == 0 && tSoll.usBPS == usBPS &&
            tSoll.bDatabits == bPDatabits && tSoll.cParity == cPParity && tSoll.bStopbits == bPStopbits)
            return 0;
    }
    HFILE hfNeu = HFILE_NONE;
    ULONG ulRc = ComOpen(&hfNeu, pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
    if (ulRc != 0) {
        if (hfNeu != HFILE_NONE)
            DosClose(hfNeu);
        // Another name of the device in force, which this process holds
        // itself: that one is let go first, as only one can hold it.
        char szGeraet[CCH_GERAET];
        PlPortGeraet(pszCOM, szGeraet, sizeof szGeraet);
        tComZustandtyp t;
        {
            std::lock_guard<std::mutex> lockZ(mtxZustand);
            t = tZustand;
        }
        if (ulRc == 1 && iOeffnenErrno == EBUSY && t.ulZustand == COMZ_EMPFANG &&
            std::strcmp(szGeraet, t.szGeraet) == 0)
            return Wechseln(pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
        return ulRc;
    }
    std::lock_guard<std::mutex> lock(mtxCOM);
    NichtMehrWarten();
    if (hfCOM != HFILE_NONE)
        DosClose(hfCOM);
    hfCOM = hfNeu;
    ++ulPortNr;
    SollSetzen(pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
    tNaechsterVersuch = Uhr::now() + std::chrono::milliseconds(MS_WIEDERHOLUNG);
    ZustandNachOeffnen(tSoll.szPort, 0, 0);
    ComWecken();
    return 0;
}

namespace
{
// Makes pszCOM the port the reader keeps to. Under mtxCOM.
void SollSetzen(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    std::snprintf(tSoll.szPort, sizeof tSoll.szPort, "%s", pszCOM);
    tSoll.usBPS = usBPS;
    tSoll.bDatabits = bPDatabits;
    tSoll.cParity = cPParity;
    tSoll.bStopbits = bPStopbits;
}

// Closes the port in force and opens pszCOM in its place. Under mtxWechsel.
ULONG Wechseln(PCSZ pszCOM, USHORT usBPS, UCHAR bPDatabits, char cPParity, UCHAR bPStopbits)
{
    std::lock_guard<std::mutex> lock(mtxCOM);
    SollSetzen(pszCOM, usBPS, bPDatabits, cPParity, bPStopbits);
    ULONG ulRc = SollOeffnen();
    ComWecken();
    return ulRc;
}
} // namespace

void ComWecken()
{
    if (Wecker() != HFILE_NONE)
        PlWeckerSetzen(Wecker());
}

void ComStoppen()
{
    blStopCom = TRUE;
}

tComStopp &tComStopp::operator=(BOOL bl)
{
    blWert = bl;
    if (bl != FALSE)
        ComWecken();
    return *this;
}

void ComTakt(ULONG ulMs, void (*pfnTakt)())
{
    {
        std::lock_guard<std::mutex> lock(mtxTakt);
        ulTaktMs = ulMs;
        pfnTaktRuf = pfnTakt;
        tTaktLetzter = Uhr::time_point::min();
    }
    ComWecken();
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

// The reader thread. A pass takes everything waiting, not one character:
// the telephone system prints a stored backlog back to back when the link
// returns, and a reader slower than the line loses lines once the kernel's
// buffers are full (there is no flow control). The cap per pass keeps a pass,
// and so the way to a stop, short while a backlog keeps streaming in.
//
// A port that hangs up or goes away (a USB adapter pulled) is closed, and the
// line it cut is dropped; the reader then opens the chosen port again every
// MS_WIEDERHOLUNG, so no restart is ever needed to record. The first line
// after any opening may be the rest of a cut line: a fragment is only logged.
ULONG ComLog()
{
    blComLogAktiv = TRUE;
    SchreibZustandMelden(SchreibenGeaendert);
    ZeileVerwerfen();
    fErsteZeile = true;
    {
        std::lock_guard<std::mutex> lock(mtxCOM);
        ulPortNrZeile = ulPortNr;
        std::lock_guard<std::mutex> lockZ(mtxZustand);
        if (hfCOM != HFILE_NONE)
            tZustand.ulZustand = COMZ_EMPFANG;
        else if (tZustand.ulZustand == COMZ_AUS || tZustand.ulZustand == COMZ_EMPFANG)
            tZustand.ulZustand = COMZ_GESCHLOSSEN;
        tNaechsterVersuch = Uhr::now() + std::chrono::milliseconds(MS_WIEDERHOLUNG);
        Melden();
    }
    // A stop requested before the start still makes one pass.
    do {
        Warten(TaktPruefen());
        DatenschutzDurchgangBeginnen();
        bool fVerloren = Durchgang();
        DatenschutzDurchgangBeenden();
        if (fVerloren) {
            UrsacheAufStderr();
            ZeileVerwerfen();
        } else {
            OhnePort();
        }
    } while (blStopCom == FALSE);
    ZeileZuEnde();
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

// The advice on missing access, naming the user and the command: a group
// is named only where joining it gives access; udev rules only for a real
// serial device, as a pseudo-terminal's rights are its creator's.
static void ZugriffRaten(const tComZustandtyp *pt, const char *pszPort, char *pszZeile, size_t cbZeile)
{
    char szBenutzer[CCH_GRUPPE];
    PlBenutzerName(szBenutzer, sizeof szBenutzer);
    if (pt->szGruppe[0] != '\0')
        std::snprintf(pszZeile, cbZeile,
                      "%s (%s): kein Zugriff für %s - ein Administrator nimmt den Benutzer mit \"adduser %s "
                      "%s\" in die Gruppe auf; danach neu anmelden",
                      pszPort, pt->szGeraet, szBenutzer, szBenutzer, pt->szGruppe);
    else if (pt->szBesitzer[0] != '\0' && PlGeraetPseudoTerminal(pt->szGeraet))
        std::snprintf(
            pszZeile, cbZeile,
            "%s (%s): kein Zugriff für %s - das Pseudo-Terminal gehört %s mit den Rechten %04lo; "
            "ZT48 als sein Besitzer starten oder das Programm, das es anlegt, die Rechte geben lassen",
            pszPort, pt->szGeraet, szBenutzer, pt->szBesitzer, static_cast<unsigned long>(pt->ulModus));
    else if (pt->szBesitzer[0] != '\0')
        std::snprintf(pszZeile, cbZeile,
                      "%s (%s): kein Zugriff für %s - das Gerät gehört %s mit den Rechten %04lo; ein "
                      "Administrator kann es per udev-Regel der Gruppe \"dialout\" (0660) geben und den "
                      "Benutzer mit \"adduser %s dialout\" aufnehmen",
                      pszPort, pt->szGeraet, szBenutzer, pt->szBesitzer,
                      static_cast<unsigned long>(pt->ulModus), szBenutzer);
    else
        std::snprintf(pszZeile, cbZeile, "%s (%s): kein Zugriff für %s", pszPort, pt->szGeraet, szBenutzer);
}

void ComUrsache(const tComZustandtyp *pt, char *pszZeile, size_t cbZeile)
{
    const char *pszPort = pt->szPort[0] != '\0' ? pt->szPort : "-";
    switch (pt->ulZustand) {
    case COMZ_KEIN_GERAET:
        std::snprintf(pszZeile, cbZeile, "%s (%s): Gerät nicht vorhanden", pszPort, pt->szGeraet);
        break;
    case COMZ_KEIN_ZUGRIFF:
        ZugriffRaten(pt, pszPort, pszZeile, cbZeile);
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
              FehlerText(t.iErrno).c_str());
}
