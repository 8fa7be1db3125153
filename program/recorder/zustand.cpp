// The recording's state as a text block: built from the recorder's snapshot,
// served on the state socket, read back by viewers and "zt48 --zustand".
#include "util.h"
#include "zustand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "alarm.h"
#include "einstellen.h"
#include "clock.h"
#include "datenschutz.h"
#include "plcodepage.h"
#include "pldienst.h"
#include "plmeldung.h"
#include "plsocket.h"

namespace
{

// The block of one snapshot.
std::string BlockAus(const tAnzeigetyp &t);

// The code words of the states, in the order of COMZ_.
const char *const apszZustand[] = {"aus",          "geschlossen", "empfaengt",     "verloren", "kein_geraet",
                                   "kein_zugriff", "belegt",      "keine_leitung", "fehler"};
// The number of code words, so a state number can index apszZustand only below it; any larger
// state becomes "fehler" in the block and "aus" in the status line.
constexpr ULONG C_ZUSTAENDE = sizeof apszZustand / sizeof apszZustand[0];

// The server, its owner's role and the count of settings read again.
std::mutex mtxServer;
// Guarded by mtxServer: nullptr while nothing is served. ZustandServieren sets it and
// ZustandServierenBeenden takes it away.
PlSockServer *pServer = nullptr;
// Set by ZustandServieren and read on the server's thread by ServerText and BlockAus, hence
// atomic; the value decides both the rolle key and whether STATUS lines are sent.
std::atomic<ULONG> ulRolle{ZUSTAND_FENSTER};
// Raised by ZustandNeuGelesen and published as neu_gelesen; ZustandNeuLesenLassen treats the first
// block with a higher count as the answer to its request.
std::atomic<unsigned long> ulNeuGelesen{0};
// Set under mtxServer when serving starts and called from ServerZeile; while it is null a
// NEU-LESEN line is ignored.
void (*pfnNeuLesenRuf)() = nullptr;

// A value on one line: line ends become blanks.
std::string Wert(std::string s)
{
    // A line end inside a value would start a new "key=value" line, or an empty line that ends the
    // block early, so every value written into the block goes through here.
    for (char &c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

std::string Utf8(const char *pszCp850)
{
    return Wert(Cp850ToUtf8(std::string_view(pszCp850)));
}

// The service's state in one line for its manager; sent only when it differs
// from the last one. On the server's thread alone.
void StatusMelden(const tAnzeigetyp &t, const std::string &sZustand)
{
    static std::string sVorher;
    char sz[CCH_GERAET + 200];
    // An empty port shows as "-"; for example port "ttyS0", 12 lines and state empfaengt give
    // "ttyS0 (GERAET): empfaengt, 12 Zeilen".
    std::snprintf(sz, sizeof sz, "%s (%s): %s, %lu Zeilen", t.tCom.szPort[0] ? t.tCom.szPort : "-",
                  t.tCom.szGeraet, sZustand.c_str(), static_cast<unsigned long>(t.tCom.ulZeilen));
    std::string s = Utf8(sz);
    if (t.tCom.fLetzte) {
        std::snprintf(sz, sizeof sz, ", die letzte %04u-%02u-%02uT%02u:%02u:%02u", unsigned(t.tCom.usJahr),
                      unsigned(t.tCom.bMonat), unsigned(t.tCom.bTag), unsigned(t.tCom.bStunde),
                      unsigned(t.tCom.bMinute), unsigned(t.tCom.bSekunde));
        s += sz;
    }
    if (t.tCom.ulBruchstuecke > 0)
        s += ", " + std::to_string(t.tCom.ulBruchstuecke) + Utf8(" Bruchstücke");
    if (t.tSchreib.blFehler)
        s += Utf8(", Schreiben gestört: ") + Utf8(t.tSchreib.szText);
    // Lines missing from the logs stay said until acknowledged.
    if (t.tSchreib.ulAusstehend + t.tSchreib.ulNichtGeschrieben != 0)
        s += ", nicht protokollierte Zeilen: " +
             std::to_string(t.tSchreib.ulAusstehend + t.tSchreib.ulNichtGeschrieben);
    // An active alarm comes first: "empfaengt" alone would hide it.
    std::string sAlarme;
    // Also bounded by ALARM_ANZ, so a count larger than the array reads no entries past it.
    for (ULONG i = 0; i < t.cAlarme && i < ALARM_ANZ; ++i)
        sAlarme +=
            std::string("ALARM ") + AlarmName(t.aAlarme[i].ulArt) + ": " + Wert(t.aAlarme[i].szText) + "; ";
    s = sAlarme + s;
    // The static sVorher keeps the last line between calls, so a wake-up that changed nothing
    // sends no STATUS line.
    if (s != sVorher) {
        sVorher = s;
        PlDienstMelden("STATUS=" + s);
    }
}

// The server's text: the block, and for a service its status line.
std::string ServerText()
{
    // A fresh snapshot for every text. The block and the status line come from the same snapshot,
    // so they cannot disagree.
    tAnzeigetyp t;
    AnzeigeAbfragen(&t);
    std::string sBlock = BlockAus(t);
    if (ulRolle.load() == ZUSTAND_DIENST) {
        // A reader that is not running counts as "aus", whatever state the port last had.
        ULONG ul = t.fReaderAktiv ? t.tCom.ulZustand : COMZ_AUS;
        StatusMelden(t, ul < C_ZUSTAENDE ? apszZustand[ul] : "aus");
    }
    return sBlock;
}

// Lines from clients. A line that matches none of the three words, or NEU-LESEN without a
// callback, is dropped without an answer.
void ServerZeile(const std::string &sZeile)
{
    if (sZeile == "NEU-LESEN" && pfnNeuLesenRuf != nullptr)
        pfnNeuLesenRuf();
    else if (sZeile == "QUITTIEREN") {
        SchreibZustandQuittieren();
        // After acknowledging, the clients get a new block so that nicht_geschrieben shows as
        // reset.
        ZustandAenderung();
    } else if (sZeile == "DATENSCHUTZ-ANWENDEN")
        DatenschutzAnfordern();
}

// One "key=value" of a block, or "" when missing.
std::string Feld(const std::string &sBlock, const char *pszSchluessel)
{
    // Walks the block one line at a time and matches the key only at the start of a line, so
    // "fehler" never matches inside "nicht_geschrieben=". For "zeilen=12" it returns "12". The
    // first match wins, and a missing key gives the same "" as an empty value.
    std::string sSuche = std::string(pszSchluessel) + "=";
    size_t i = 0;
    while (i < sBlock.size()) {
        size_t j = sBlock.find('\n', i);
        if (j == std::string::npos)
            j = sBlock.size();
        if (sBlock.compare(i, sSuche.size(), sSuche) == 0)
            return sBlock.substr(i + sSuche.size(), j - i - sSuche.size());
        i = j + 1;
    }
    return "";
}

// Tells a key with an empty value from a missing key: true when "key=" starts the block or follows
// a line end.
bool FeldDa(const std::string &sBlock, const char *pszSchluessel)
{
    std::string s = std::string(pszSchluessel) + "=";
    return sBlock.compare(0, s.size(), s) == 0 || sBlock.find("\n" + s) != std::string::npos;
}

// A UTF-8 value into a code page 850 buffer of the snapshot.
void Cp850Setzen(const std::string &sUtf8, char *psz, size_t cb)
{
    // snprintf cuts the text to cb-1 bytes and always ends it with a null, so a long value cannot
    // overrun the snapshot's buffer.
    std::string s = Utf8ToCp850(sUtf8);
    std::snprintf(psz, cb, "%s", s.c_str());
}

// "2026-12-17T09:05:00+01:00" (the offset may be missing: local time) as
// seconds since the epoch; 0 when it is none.
int64_t IsoZeitLesen(const std::string &s)
{
    // strptime reads the date and time; p points at what follows, which may be an offset.
    struct tm tm = {};
    const char *p = strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (p == nullptr)
        return 0;
    int iVorz = 0, iH = 0, iM = 0;
    // With an explicit offset the fields are taken as UTC and the offset is removed:
    // "T09:05:00+01:00" gives the epoch seconds of 08:05 UTC.
    if ((p[0] == '+' || p[0] == '-') && std::sscanf(p + 1, "%2d:%2d", &iH, &iM) == 2) {
        iVorz = p[0] == '+' ? 1 : -1;
        return static_cast<int64_t>(timegm(&tm)) - iVorz * (iH * 3600 + iM * 60);
    }
    // Without an offset the time is local; tm_isdst -1 lets mktime decide whether daylight saving
    // time applies.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// The lines "alarm=NAME SEIT TEXT" of a block into the snapshot.
void AlarmeLesen(const std::string &sBlock, tAnzeigetyp *pa)
{
    // The count starts at 0, so alarms from an earlier block never survive. At most ALARM_ANZ
    // lines are taken.
    pa->cAlarme = 0;
    size_t i = 0;
    while (i < sBlock.size() && pa->cAlarme < ALARM_ANZ) {
        size_t j = sBlock.find('\n', i);
        if (j == std::string::npos)
            j = sBlock.size();
        if (sBlock.compare(i, 6, "alarm=") == 0) {
            std::string sZeile = sBlock.substr(i + 6, j - i - 6);
            // k1 is the blank after NAME and k2 the blank after SEIT, so the text after k2 keeps
            // any blanks of its own. "PORT <time> port gone" gives the text "port gone".
            size_t k1 = sZeile.find(' ');
            size_t k2 = k1 == std::string::npos ? k1 : sZeile.find(' ', k1 + 1);
            std::string sName = sZeile.substr(0, k1);
            // Only names that AlarmName knows are taken; a line with an unknown name is skipped.
            for (ULONG ulArt = 0; ulArt < ALARM_ANZ; ++ulArt)
                if (sName == AlarmName(ulArt)) {
                    tAlarm &a = pa->aAlarme[pa->cAlarme++];
                    // Clears the slot first, so a line without a time or text leaves llSeit at 0
                    // and szText empty.
                    a = tAlarm{};
                    a.ulArt = ulArt;
                    if (k1 != std::string::npos)
                        a.llSeit =
                            IsoZeitLesen(sZeile.substr(k1 + 1, k2 == std::string::npos ? k2 : k2 - k1 - 1));
                    if (k2 != std::string::npos)
                        std::snprintf(a.szText, sizeof a.szText, "%s", sZeile.substr(k2 + 1).c_str());
                }
        }
        i = j + 1;
    }
}

// Connects to the recorder of the working directory and makes sure it is
// one: the process at the other end is root or the directory's owner (a
// process that took the socket's name is neither). fd, or -1 with the cause
// in *psGrund (UTF-8).
} // namespace

// Compares the peer's user with the owner of ".", the working directory; user 0 is always
// accepted. On every failure the socket is closed and -1 is returned.
int ZustandVerbinden(std::string *psGrund)
{
    int fd = PlSockVerbinden(ZUSTAND_SOCKET);
    if (fd < 0) {
        *psGrund = std::string(ZUSTAND_SOCKET) + ": " + FehlerText(errno);
        return -1;
    }
    struct stat st;
    unsigned uid = 0;
    // A failed stat or a failed peer query also rejects, because the || stops before the uid test.
    if (stat(".", &st) != 0 || PlSockPartner(fd, &uid) != 0 || (uid != 0 && uid != st.st_uid)) {
        *psGrund = std::string(ZUSTAND_SOCKET) + ": der Prozess am Socket (Benutzer " + std::to_string(uid) +
                   ") ist nicht die Aufzeichnung dieses Verzeichnisses";
        PlSockTrennen(fd);
        return -1;
    }
    return fd;
}

namespace
{
// The viewer's watch: its thread, the last state, the connection in use.
std::mutex mtxBeobachten;
std::condition_variable cvBeobachten;
bool fBeobachtenEnde = false;
// Kept so that ZustandBeobachtenBeenden can abort a read that blocks with no timeout; it is -1
// while not connected.
int fdBeobachten = -1;
// True only after a valid block has arrived on the current connection, not just after connecting.
bool fVerbunden = false;
tZustandGelesen tGesehen;
std::thread thrBeobachten;

// Each round connects, publishes the fd under the lock, and reads blocks with no timeout. It
// stores each valid block and calls pfnNeu, then cleans up when the read fails. Between rounds it
// waits MS_WIEDERHOLUNG unless ending is asked for.
void Beobachten(void (*pfnNeu)())
{
    bool fErst = true;
    for (;;) {
        std::string sGrund;
        int fd = ZustandVerbinden(&sGrund);
        {
            std::lock_guard<std::mutex> lock(mtxBeobachten);
            // The flag is checked under the same lock that ZustandBeobachtenBeenden holds. A
            // connection made after the stop was asked for is closed unused instead of being
            // registered where no abort would reach it.
            if (fBeobachtenEnde) {
                PlSockTrennen(fd);
                return;
            }
            fdBeobachten = fd;
        }
        std::string sRest, sBlock;
        while (fd >= 0 && PlSockBlockLesen(fd, &sRest, &sBlock, -1) == 0) {
            tZustandGelesen t;
            // A block without a zustand key is skipped and the next one is read.
            if (!ZustandLesen(sBlock, &t))
                continue;
            {
                std::lock_guard<std::mutex> lock(mtxBeobachten);
                tGesehen = t;
                fVerbunden = true;
            }
            pfnNeu();
        }
        bool fWarVerbunden;
        {
            std::lock_guard<std::mutex> lock(mtxBeobachten);
            // The close goes through fdBeobachten under the lock, so it and an abort from
            // ZustandBeobachtenBeenden act on the same fd.
            PlSockTrennen(fdBeobachten);
            fdBeobachten = -1;
            fWarVerbunden = fVerbunden;
            fVerbunden = false;
        }
        // A recorder that ends shows at once as a recording that stopped.
        if (fWarVerbunden || fErst)
            pfnNeu();
        fErst = false;
        std::unique_lock<std::mutex> lock(mtxBeobachten);
        // The predicate catches an end that was asked for before the wait began, so the thread
        // returns without another connect.
        if (cvBeobachten.wait_for(lock, std::chrono::milliseconds(MS_WIEDERHOLUNG),
                                  [] { return fBeobachtenEnde; }))
            return;
    }
}

} // namespace

// The same block the server sends, from a fresh snapshot, but without the STATUS side effect that
// ServerText has in the service role.
std::string ZustandBlock()
{
    tAnzeigetyp t;
    AnzeigeAbfragen(&t);
    return BlockAus(t);
}

namespace
{
// The privacy rule in force, and the runs of removal and their last
// requested result (one line a key, repeated).
std::string DatenschutzBlock(const tAnzeigetyp &t)
{
    tDatenschutzStand d = DatenschutzStand();
    std::string s = "datenschutz=" + Utf8(t.szDatenschutz) + "\n";
    s += "datenschutz_laeufe=" + std::to_string(d.ulLaeufe) + "\n";
    s += "datenschutz_angewandt=" + std::to_string(d.ulAngewandt) + "\n";
    s += "datenschutz_rc=" + std::to_string(d.iRc) + "\n";
    // Each line of d.sText becomes one datenschutz_ergebnis line. "a\nb" gives two lines, a
    // trailing line end adds no empty one, and an empty text gives none.
    for (size_t i = 0; i < d.sText.size();) {
        size_t j = d.sText.find('\n', i);
        s += "datenschutz_ergebnis=" + Wert(d.sText.substr(i, j == std::string::npos ? j : j - i)) + "\n";
        i = j == std::string::npos ? d.sText.size() : j + 1;
    }
    return s;
}

// Writes the keys in a fixed order from one snapshot. Keys whose value is empty are still written,
// except besitzer, rechte and quittiert, which are left out when they have no value.
std::string BlockAus(const tAnzeigetyp &t)
{
    const tComZustandtyp &c = t.tCom;
    ULONG ul = t.fReaderAktiv ? c.ulZustand : COMZ_AUS;
    if (ul >= C_ZUSTAENDE)
        ul = COMZ_FEHLER;
    std::string s;
    s += "port=" + Utf8(c.szPort) + "\n";
    s += "geraet=" + Utf8(c.szGeraet) + "\n";
    s += std::string("zustand=") + apszZustand[ul] + "\n";
    std::string sUrsache;
    // A cause is given only for failure states; for aus, empfaengt and geschlossen the key is
    // written empty.
    if (ul != COMZ_AUS && ul != COMZ_EMPFANG && ul != COMZ_GESCHLOSSEN) {
        char sz[CCH_GERAET + 160];
        ComUrsache(&c, sz, sizeof sz);
        sUrsache = Utf8(sz);
        if (c.iErrno != 0)
            sUrsache += ": " + FehlerText(c.iErrno);
    }
    s += "ursache=" + Wert(sUrsache) + "\n";
    s += "gruppe=" + Utf8(c.szGruppe) + "\n";
    if (c.szBesitzer[0] != '\0') {
        char szRechte[16];
        // The mode is written as four octal digits, for example 0660, which ZustandLesen reads
        // back in base 8.
        std::snprintf(szRechte, sizeof szRechte, "%04lo", static_cast<unsigned long>(c.ulModus));
        s += "besitzer=" + Utf8(c.szBesitzer) + "\n";
        s += std::string("rechte=") + szRechte + "\n";
    }
    s += "fehler=" + std::to_string(c.iErrno) + "\n";
    s += "zeilen=" + std::to_string(c.ulZeilen) + "\n";
    s += "bruchstuecke=" + std::to_string(c.ulBruchstuecke) + "\n";
    char sz[64] = "";
    // sz stays "" without a last line, so letzte_zeit and letzte_zeile are then written empty.
    if (c.fLetzte)
        std::snprintf(sz, sizeof sz, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(c.usJahr), unsigned(c.bMonat),
                      unsigned(c.bTag), unsigned(c.bStunde), unsigned(c.bMinute), unsigned(c.bSekunde));
    s += std::string("letzte_zeit=") + sz + "\n";
    s += "letzte_zeile=" + (c.fLetzte ? Utf8(c.szLetzteZeile) : std::string()) + "\n";
    s += "schreiben=" + (t.tSchreib.blFehler ? Utf8(t.tSchreib.szText) : std::string("ok")) + "\n";
    s += "nicht_geschrieben=" + std::to_string(t.tSchreib.ulNichtGeschrieben) + "\n";
    s += "ausstehend=" + std::to_string(t.tSchreib.ulAusstehend) + "\n";
    // 0 means never acknowledged, and then the key is left out.
    if (t.tSchreib.llQuittiert != 0)
        s += "quittiert=" + AlarmIsoZeit(t.tSchreib.llQuittiert) + "\n";
    // Each active alarm: its name, since when, what is wrong (UTF-8).
    for (ULONG i = 0; i < t.cAlarme && i < ALARM_ANZ; ++i)
        s += std::string("alarm=") + AlarmName(t.aAlarme[i].ulArt) + " " + AlarmIsoZeit(t.aAlarme[i].llSeit) +
             " " + Wert(t.aAlarme[i].szText) + "\n";
    s += "neu_gelesen=" + std::to_string(ulNeuGelesen.load()) + "\n";
    s += DatenschutzBlock(t);
    s += "pid=" + std::to_string(getpid()) + "\n";
    s += std::string("rolle=") + (ulRolle.load() == ZUSTAND_DIENST ? "dienst" : "fenster") + "\n";
    // The empty line ends the block; readers split the stream of pushed blocks at it.
    s += "\n";
    return s;
}
} // namespace

void ZustandAenderung()
{
    // Holding mtxServer keeps ZustandServierenBeenden from taking the server away between the
    // check and the wake-up.
    std::lock_guard<std::mutex> lock(mtxServer);
    // A service tells its manager every change; a window with nobody
    // watching spares the server a wake-up a line.
    if (ulRolle.load() == ZUSTAND_DIENST || PlSockKlienten(pServer) > 0)
        PlSockWecken(pServer);
}

void ZustandNeuGelesen()
{
    // Raised before the wake-up, so the block it causes already carries the new count.
    ++ulNeuGelesen;
    ZustandAenderung();
}

bool ZustandServieren(ULONG ulRolleNeu, void (*pfnNeuLesen)())
{
    std::lock_guard<std::mutex> lock(mtxServer);
    // A second call while serving changes nothing, and the first role and callback stay.
    if (pServer != nullptr)
        return true;
    ulRolle = ulRolleNeu;
    pfnNeuLesenRuf = pfnNeuLesen;
    // The socket gets three callbacks: ServerText for the block, ServerZeile for lines from
    // clients, and EinstellenAnnehmen.
    pServer = PlSockStarten(ZUSTAND_SOCKET, {ServerText, ServerZeile, EinstellenAnnehmen});
    if (pServer == nullptr) {
        PlMeldung(MELDUNG_FEHLER, "zt48: %s: %s: der Zustand ist nicht abzufragen", ZUSTAND_SOCKET,
                  FehlerText(errno).c_str());
        return false;
    }
    // The manager hears of the state at once.
    PlSockWecken(pServer);
    return true;
}

void ZustandServierenBeenden()
{
    PlSockServer *p;
    {
        // The pointer is cleared under the lock, but PlSockBeenden runs after the lock is
        // released. While the server ends, its thread can still take mtxServer through
        // ZustandAenderung after QUITTIEREN.
        std::lock_guard<std::mutex> lock(mtxServer);
        p = pServer;
        pServer = nullptr;
    }
    PlSockBeenden(p);
}

bool ZustandServerLebt()
{
    // Statics shared between calls and touched only under mtxServer. They hold the server and the
    // round seen last.
    static PlSockServer *pLetzter = nullptr;
    static uint64_t ulLetzte = 0;
    std::lock_guard<std::mutex> lock(mtxServer);
    if (pServer == nullptr)
        return true;
    uint64_t ul = PlSockRunde(pServer);
    // A new server counts as alive. Rounds 7 and then 7 again give false, and 7 and then 8 give
    // true.
    bool fLebt = pServer != pLetzter || ul != ulLetzte;
    pLetzter = pServer;
    ulLetzte = ul;
    return fLebt;
}

bool ZustandLesen(const std::string &sBlock, tZustandGelesen *pt)
{
    // A block without zustand leaves *pt untouched; every other key may be missing.
    if (!FeldDa(sBlock, "zustand"))
        return false;
    *pt = tZustandGelesen();
    tAnzeigetyp &a = pt->tAnzeige;
    a = tAnzeigetyp();
    pt->sZustand = Feld(sBlock, "zustand");
    ULONG ul = COMZ_FEHLER;
    // An unknown code word stays COMZ_FEHLER, and only "aus" marks the reader as not running.
    for (ULONG i = 0; i < C_ZUSTAENDE; ++i)
        if (pt->sZustand == apszZustand[i])
            ul = i;
    a.tCom.ulZustand = ul;
    a.fReaderAktiv = ul != COMZ_AUS;
    Cp850Setzen(Feld(sBlock, "port"), a.tCom.szPort, sizeof a.tCom.szPort);
    Cp850Setzen(Feld(sBlock, "geraet"), a.tCom.szGeraet, sizeof a.tCom.szGeraet);
    Cp850Setzen(Feld(sBlock, "gruppe"), a.tCom.szGruppe, sizeof a.tCom.szGruppe);
    a.tCom.iErrno = std::atoi(Feld(sBlock, "fehler").c_str());
    a.tCom.ulZeilen = std::strtoul(Feld(sBlock, "zeilen").c_str(), nullptr, 10);
    a.tCom.ulBruchstuecke = std::strtoul(Feld(sBlock, "bruchstuecke").c_str(), nullptr, 10);
    pt->sLetzteZeit = Feld(sBlock, "letzte_zeit");
    unsigned uJ, uMo, uT, uH, uMi, uS;
    // Only a time with all six numbers sets fLetzte and reads letzte_zeile; otherwise both stay
    // empty.
    if (std::sscanf(pt->sLetzteZeit.c_str(), "%u-%u-%uT%u:%u:%u", &uJ, &uMo, &uT, &uH, &uMi, &uS) == 6) {
        a.tCom.fLetzte = TRUE;
        a.tCom.usJahr = static_cast<USHORT>(uJ);
        a.tCom.bMonat = static_cast<UCHAR>(uMo);
        a.tCom.bTag = static_cast<UCHAR>(uT);
        a.tCom.bStunde = static_cast<UCHAR>(uH);
        a.tCom.bMinute = static_cast<UCHAR>(uMi);
        a.tCom.bSekunde = static_cast<UCHAR>(uS);
        a.tCom.llLetzteZeit = IsoZeitLesen(pt->sLetzteZeit);
        Cp850Setzen(Feld(sBlock, "letzte_zeile"), a.tCom.szLetzteZeile, sizeof a.tCom.szLetzteZeile);
    }
    Cp850Setzen(Feld(sBlock, "besitzer"), a.tCom.szBesitzer, sizeof a.tCom.szBesitzer);
    a.tCom.ulModus = std::strtoul(Feld(sBlock, "rechte").c_str(), nullptr, 8);
    AlarmeLesen(sBlock, &a);
    // The time of reading, not a time taken from the block.
    a.llJetzt = ClockSekunden();
    pt->sSchreiben = Feld(sBlock, "schreiben");
    // Both "ok" and a missing key mean that writing works.
    if (pt->sSchreiben != "ok" && !pt->sSchreiben.empty()) {
        a.tSchreib.blFehler = TRUE;
        Cp850Setzen(pt->sSchreiben, a.tSchreib.szText, sizeof a.tSchreib.szText);
    }
    a.tSchreib.ulNichtGeschrieben = std::strtoul(Feld(sBlock, "nicht_geschrieben").c_str(), nullptr, 10);
    a.tSchreib.ulAusstehend = std::strtoul(Feld(sBlock, "ausstehend").c_str(), nullptr, 10);
    if (FeldDa(sBlock, "quittiert"))
        a.tSchreib.llQuittiert = IsoZeitLesen(Feld(sBlock, "quittiert"));
    pt->sUrsache = Feld(sBlock, "ursache");
    pt->sRolle = Feld(sBlock, "rolle");
    pt->lPid = std::atol(Feld(sBlock, "pid").c_str());
    pt->ulNeuGelesen = std::strtoul(Feld(sBlock, "neu_gelesen").c_str(), nullptr, 10);
    Cp850Setzen(Feld(sBlock, "datenschutz"), a.szDatenschutz, sizeof a.szDatenschutz);
    return true;
}

int ZustandEndeCode(const tZustandGelesen &t)
{
    // A writing failure is critical whatever the port's state.
    if (t.tAnzeige.tSchreib.blFehler)
        return 2;
    int iCode;
    // Lines given up warn until acknowledged.
    switch (t.tAnzeige.tCom.ulZustand) {
    case COMZ_EMPFANG:
        iCode = 0;
        break;
    case COMZ_AUS:
    case COMZ_GESCHLOSSEN:
        iCode = 1;
        break;
    default:
        iCode = 2;
        break;
    }
    // Each later step only raises the code through max. For example, empfaengt with 3 lines given
    // up is 1, and an additional PORT alarm makes it 2.
    if (t.tAnzeige.tSchreib.ulNichtGeschrieben != 0)
        iCode = std::max(iCode, 1);
    // An alarm: silence and space warn, the port and writing are critical.
    for (ULONG i = 0; i < t.tAnzeige.cAlarme && i < ALARM_ANZ; ++i) {
        ULONG ulArt = t.tAnzeige.aAlarme[i].ulArt;
        iCode = std::max(iCode, ulArt == ALARM_PORT || ulArt == ALARM_SCHREIBEN ? 2 : 1);
    }
    return iCode;
}

std::string ZustandText(const tZustandGelesen &t)
{
    std::string s;
    char sz[64];
    std::snprintf(sz, sizeof sz, " (Prozess %ld)", t.lPid);
    s +=
        std::string("Aufzeichnung: ") + (t.sRolle == "dienst" ? "im Dienst" : "in einem Fenster") + sz + "\n";
    char asz[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    // AnzeigeZeilen writes the alarm lines first, then the lines of the state.
    ULONG c = AnzeigeZeilen(&t.tAnzeige, asz, ANZEIGE_ZEILEN);
    for (ULONG i = 0; i < c; ++i) {
        s += Cp850ToUtf8(std::string_view(asz[i])) + "\n";
        // The alarms' lines come first.
        ULONG iZeile = i - std::min<ULONG>(i, t.tAnzeige.cAlarme);
        if (i < t.tAnzeige.cAlarme)
            continue;
        if (iZeile == 1 && !t.sUrsache.empty())
            s += "Ursache: " + t.sUrsache + "\n";
        if (iZeile == 2 && t.tAnzeige.tCom.fLetzte)
            s += "Zeit der letzten Zeile: " + t.sLetzteZeit + "\n";
    }
    return s;
}

std::string ZustandZugangText()
{
    return "Zustand unbekannt. Den Zustand fragen root und die Mitglieder der Gruppe zt48 ab "
           "(aufnehmen mit: adduser BENUTZER zt48, dann neu anmelden).\n";
}

int ZustandKommando()
{
    std::string sGrund;
    int fd = ZustandVerbinden(&sGrund);
    if (fd < 0) {
        std::printf("%s%s\n", Cp850ToUtf8("Keine Aufzeichnung erreichbar: ").c_str(), sGrund.c_str());
        // An access error gets the text on the zt48 group; any other failure gets only "unknown".
        // Both exit with 3.
        if (sGrund.find(FehlerText(EACCES)) != std::string::npos)
            std::printf("%s", ZustandZugangText().c_str());
        else
            std::printf("Zustand unbekannt.\n");
        return 3;
    }
    std::string sRest, sBlock;
    tZustandGelesen t;
    // The recorder answers on connect; one that does not, or sends no
    // whole block, is as good as none.
    int iRc = PlSockBlockLesen(fd, &sRest, &sBlock, MS_ZUSTAND_FRIST);
    PlSockTrennen(fd);
    if (iRc != 0 || !ZustandLesen(sBlock, &t)) {
        std::printf("%s%s: %s\nZustand unbekannt.\n", Cp850ToUtf8("Keine Aufzeichnung erreichbar: ").c_str(),
                    ZUSTAND_SOCKET,
                    iRc == 2   ? "keine Antwort in 5 s"
                    : iRc == 3 ? "mehr als 64 KiB ohne einen ganzen Zustand"
                               : "keine Antwort");
        return 3;
    }
    std::printf("%s", ZustandText(t).c_str());
    return ZustandEndeCode(t);
}

// The first block gives the current neu_gelesen count; then NEU-LESEN is sent. A greeting of 4
// means blocks still showing 4 are skipped and the first showing 5 is the answer. A failed read
// returns its own code, a failed connect returns 1.
int ZustandNeuLesenLassen(tZustandGelesen *pt, int iMs)
{
    std::string sGrund;
    int fd = ZustandVerbinden(&sGrund);
    if (fd < 0)
        return 1;
    std::string sRest, sBlock;
    tZustandGelesen t;
    int iRc = PlSockBlockLesen(fd, &sRest, &sBlock, iMs);
    // A greeting that is not a valid block ends with 1 before anything is sent.
    if (iRc == 0 && !ZustandLesen(sBlock, &t))
        iRc = 1;
    if (iRc == 0 && !PlSockZeileSenden(fd, "NEU-LESEN"))
        iRc = 1;
    unsigned long ulVorher = t.ulNeuGelesen;
    // Blocks pushed for other changes meanwhile are not the answer.
    while (iRc == 0) {
        iRc = PlSockBlockLesen(fd, &sRest, &sBlock, iMs);
        if (iRc == 0 && ZustandLesen(sBlock, &t) && t.ulNeuGelesen > ulVorher) {
            *pt = t;
            break;
        }
    }
    PlSockTrennen(fd);
    return iRc;
}

int ZustandQuittierenLassen()
{
    int fd = PlSockVerbinden(ZUSTAND_SOCKET);
    if (fd < 0)
        return 1;
    // The recorder's first block read first: it greets each client with
    // one, and a client gone before that is dropped unread.
    std::string sRest, sBlock;
    int iRc =
        PlSockBlockLesen(fd, &sRest, &sBlock, MS_WIEDERHOLUNG) == 0 && PlSockZeileSenden(fd, "QUITTIEREN")
            ? 0
            : 1;
    PlSockTrennen(fd);
    return iRc;
}

void ZustandBeobachten(void (*pfnNeu)())
{
    // One watch at a time.
    if (thrBeobachten.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mtxBeobachten);
        // Reset before the thread starts, so an end flag left by an earlier watch does not stop
        // the new one at once.
        fBeobachtenEnde = false;
        fVerbunden = false;
    }
    thrBeobachten = std::thread(Beobachten, pfnNeu);
}

bool ZustandGesehen(tZustandGelesen *pt)
{
    std::lock_guard<std::mutex> lock(mtxBeobachten);
    // Before any block has arrived, tGesehen is default-built and the copy then reads as "aus".
    if (fVerbunden) {
        *pt = tGesehen;
        return true;
    }
    // What the recorder said last stays to be seen, as a recording that has
    // stopped.
    *pt = tGesehen;
    pt->sZustand = "aus";
    pt->sUrsache.clear();
    pt->tAnzeige.fReaderAktiv = FALSE;
    pt->tAnzeige.tCom.ulZustand = COMZ_AUS;
    return false;
}

void ZustandBeobachtenBeenden()
{
    {
        std::lock_guard<std::mutex> lock(mtxBeobachten);
        // Setting the flag and aborting the fd under one lock means Beobachten either sees the
        // flag before it registers a connection, or has its registered read aborted.
        fBeobachtenEnde = true;
        PlSockAbbrechen(fdBeobachten);
    }
    // Wakes a thread that is waiting between connects, so it ends without waiting out
    // MS_WIEDERHOLUNG.
    cvBeobachten.notify_all();
    if (thrBeobachten.joinable())
        thrBeobachten.join();
}
