// The watch over the recording: the thread that sleeps until the next moment
// an alarm could begin, until the reader reports something, until
// "ZT48.ini" changes or until the alarm command ends; it raises and ends the
// alarms, tells them on stderr and runs the command, one at a time. Files
// are read and free space asked outside the lock the reader takes.
// Compiled with UTF-8 literals: its texts go to stderr, the command and the
// state socket as they are.
#include "util.h"
#include "alarm.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "plcodepage.h"
#include "plfile.h"
#include "plmeldung.h"
#include "plprozess.h"

extern char **environ;

namespace
{
const char *const apszName[ALARM_ANZ] = {"KEINE_ZEILE", "PORT", "SCHREIBEN", "PLATZ"};

// How often free space is looked at while nothing else wakes the watch.
constexpr int64_t SEK_PLATZ = 300;

// Everything below is guarded by mtx.
std::mutex mtx;
std::condition_variable cv;
// Never destroyed: a program that ends without AlarmBeenden must not abort
// on a joinable thread.
std::thread *pthWache = nullptr;
bool fLaeuft = false;
bool fEnde = false;
bool fWecken = false;
int fdWecken = -1;
unsigned long ulAngefordert = 0, ulErledigt = 0;

tUeberwachung tEinst = UeberwachungVorgabe();
std::string sVerzeichnis;

int64_t llStart = 0;
int64_t llLetzteZeile = 0; // 0: none yet
bool fPortOffen = false;
bool fPortGemeldet = false;
int64_t llPortZu = 0;
std::string sPortUrsache;
bool fSchreibFehler = false;
int64_t llSchreibSeit = 0;
std::string sSchreibText;

struct tAktiv {
    bool fAktiv = false;
    tAlarm t = {};
};
tAktiv aAktiv[ALARM_ANZ];

std::vector<void (*)()> beobachter;

int (*pfnPlatz)(const char *, struct statvfs *) = statvfs;
void (*pfnAusgabe)(const char *) = nullptr;

// How long a command may run before it is ended, and how long it then has
// before it is killed.
int iMsBefehlFrist = 60000;
int iMsBefehlKill = 5000;

// Reads of the settings file one at a time (never taken by the reader); the
// file's identity when last read, to notice a change without inotify.
std::mutex mtxDatei;
struct tDateiStand {
    bool fDa = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t cb = 0;
    struct timespec tsM = {};
    bool operator==(const tDateiStand &o) const
    {
        return fDa == o.fDa && dev == o.dev && ino == o.ino && cb == o.cb && tsM.tv_sec == o.tsM.tv_sec &&
               tsM.tv_nsec == o.tsM.tv_nsec;
    }
};
tDateiStand standDatei;                  // under mtxDatei
std::vector<std::string> meldungenDatei; // what the last read told, under mtxDatei

// A warning line, to the seam or stderr (with the journal's priority).
void Ausgeben(int iPrioritaet, const std::string &s)
{
    void (*pfn)(const char *);
    {
        std::lock_guard<std::mutex> lock(mtx);
        pfn = pfnAusgabe;
    }
    if (pfn != nullptr) {
        pfn(s.c_str());
        return;
    }
    PlMeldung(iPrioritaet, "%s", s.c_str());
}

std::string Datum(int64_t llZeit)
{
    time_t t = static_cast<time_t>(llZeit);
    struct tm tm;
    localtime_r(&t, &tm);
    char sz[32];
    std::strftime(sz, sizeof sz, "%d.%m.%Y %H:%M", &tm);
    return sz;
}

tDateiStand StandAus(const struct stat &st)
{
    tDateiStand s;
    s.fDa = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.cb = st.st_size;
    s.tsM = st.st_mtim;
    return s;
}

tDateiStand StandJetzt()
{
    struct stat st;
    return plFile.pLstat(UEBERWACHUNG_DATEI, &st) == 0 ? StandAus(st) : tDateiStand{};
}

// Reads the settings file when fImmer or when it changed, outside mtx, and
// puts what it holds in force. A file that may not be read (a link, a FIFO,
// a device, too large) is named and the settings in force stay.
void DateiPruefen(bool fImmer)
{
    std::vector<std::string> meldungen;
    {
        std::lock_guard<std::mutex> lockDatei(mtxDatei);
        tDateiStand stand = StandJetzt();
        if (!fImmer && stand == standDatei)
            return;
        std::string sText;
        tUeberwachung t = UeberwachungVorgabe();
        bool fNehmen = true;
        struct stat st;
        if (PlDateiLesen(UEBERWACHUNG_DATEI, CB_EINSTELLUNGEN_MAX, &sText, &st) == 0) {
            // The file as it was read: a change after this is noticed anew.
            stand = StandAus(st);
            t = UeberwachungAusText(sText, &meldungen);
        } else if (errno != ENOENT) {
            int iErrno = errno;
            fNehmen = false;
            meldungen.push_back(std::string(UEBERWACHUNG_DATEI) + ": wird nicht gelesen: " +
                                (iErrno == EFBIG ? std::string("größer als 64 KiB")
                                                 : PlOeffnenFehler(UEBERWACHUNG_DATEI, iErrno)) +
                                "; es gelten die bisherigen Einstellungen");
        }
        bool fGleich = stand == standDatei;
        standDatei = stand;
        if (fNehmen) {
            std::lock_guard<std::mutex> lock(mtx);
            tEinst = t;
        }
        // The same file read again (a request just after a change was
        // noticed) tells nothing new.
        if (fGleich && meldungen == meldungenDatei)
            meldungen.clear();
        else
            meldungenDatei = meldungen;
    }
    for (const std::string &s : meldungen)
        Ausgeben(MELDUNG_WARNUNG, "zt48: " + s);
}

// The free space, measured outside mtx.
struct tPlatz {
    bool fGemessen = false;
    unsigned long long ullFrei = 0;
};

// What happened in one weighing, told outside the lock.
struct tEreignis {
    bool fBeginn;
    tAlarm t;
};

// Sets one alarm to its new state; the change is noted in *pe.
void Setzen(ULONG ulArt, bool fAktiv, int64_t llSeit, const std::string &sText, std::vector<tEreignis> *pe)
{
    tAktiv &a = aAktiv[ulArt];
    if (fAktiv == a.fAktiv)
        return;
    if (fAktiv) {
        a.t.ulArt = ulArt;
        a.t.llSeit = llSeit;
        std::snprintf(a.t.szText, sizeof a.t.szText, "%s", sText.c_str());
    }
    a.fAktiv = fAktiv;
    pe->push_back({fAktiv, a.t});
}

// Weighs all four alarms at llJetzt (the free space measured before, outside
// the lock); returns the moment of the next weighing
// that is needed (INT64_MAX: only an event can change anything). Under mtx.
int64_t Wiegen(int64_t llJetzt, const tPlatz &platz, std::vector<tEreignis> *pe)
{
    int64_t llNaechste = INT64_MAX;
    const tUeberwachung &e = tEinst;

    // No line within business hours.
    if (e.ulOhneZeileMinuten == 0) {
        Setzen(ALARM_KEINE_ZEILE, false, 0, "", pe);
    } else {
        int64_t llBezug = std::max(llLetzteZeile, llStart);
        int64_t llFrist = GeschaeftsFrist(e.tZeit, llBezug, static_cast<int64_t>(e.ulOhneZeileMinuten) * 60);
        bool fAktiv = llFrist != INT64_MAX && llJetzt >= llFrist;
        char sz[CCH_ALARMTEXT];
        std::snprintf(sz, sizeof sz, "%s seit %s (mehr als %lu min in der Geschäftszeit %s)",
                      llLetzteZeile != 0 ? "keine Zeile" : "noch keine Zeile", Datum(llBezug).c_str(),
                      static_cast<unsigned long>(e.ulOhneZeileMinuten), GeschaeftszeitText(e.tZeit).c_str());
        Setzen(ALARM_KEINE_ZEILE, fAktiv, llFrist, sz, pe);
        if (!fAktiv)
            llNaechste = std::min(llNaechste, llFrist);
    }

    // The port not open.
    if (e.ulPortMinuten == 0 || fPortOffen) {
        Setzen(ALARM_PORT, false, 0, "", pe);
    } else {
        int64_t llBezug = std::max(llPortZu, llStart);
        int64_t llFrist = llBezug + static_cast<int64_t>(e.ulPortMinuten) * 60;
        bool fAktiv = llJetzt >= llFrist;
        std::string s = "Schnittstelle seit " + Datum(llBezug) + " nicht offen";
        if (!sPortUrsache.empty())
            s += ": " + sPortUrsache;
        Setzen(ALARM_PORT, fAktiv, llFrist, s, pe);
        if (!fAktiv)
            llNaechste = std::min(llNaechste, llFrist);
    }

    // Writing failed: at once.
    Setzen(ALARM_SCHREIBEN, fSchreibFehler, llSchreibSeit, "Schreiben gestört: " + sSchreibText, pe);

    // Free space.
    if (e.ulFreiMB == 0) {
        Setzen(ALARM_PLATZ, false, 0, "", pe);
    } else {
        if (platz.fGemessen) {
            unsigned long long ullFrei = platz.ullFrei;
            unsigned long long ullGrenze = static_cast<unsigned long long>(e.ulFreiMB) * 1024 * 1024;
            char sz[CCH_ALARMTEXT];
            std::snprintf(sz, sizeof sz, "nur noch %llu MB frei (Grenze %lu MB)", ullFrei / (1024 * 1024),
                          static_cast<unsigned long>(e.ulFreiMB));
            Setzen(ALARM_PLATZ, ullFrei < ullGrenze, llJetzt, sz, pe);
        }
        llNaechste = std::min(llNaechste, llJetzt + SEK_PLATZ);
    }
    return llNaechste;
}

// The alarm command: at most one runs; what happens meanwhile is merged into
// the next run, which names the latest change and how many it stands for.
// Only the watch's thread touches this.
struct tBefehl {
    pid_t pid = -1;
    int fdEnde = -1;
    std::string sBefehl;
    std::chrono::steady_clock::time_point tFrist;
    bool fBeendet = false; // SIGTERM sent
    bool fAnstehend = false;
    tEreignis ev = {};
    unsigned long ulZusammen = 0;
} befehl;

// Runs the command directly, never through a shell, the alarm in its
// environment.
void BefehlStarten(const std::string &sBefehl, const tEreignis &ev, unsigned long ulZusammen)
{
    std::vector<std::string> umgebung;
    for (char **pp = environ; pp != nullptr && *pp != nullptr; ++pp)
        if (std::strncmp(*pp, "ZT48_", 5) != 0)
            umgebung.emplace_back(*pp);
    umgebung.push_back(std::string("ZT48_ALARM=") + AlarmName(ev.t.ulArt));
    umgebung.push_back(std::string("ZT48_PHASE=") + (ev.fBeginn ? "BEGINN" : "ENDE"));
    umgebung.push_back(std::string("ZT48_TEXT=") + ev.t.szText);
    umgebung.push_back("ZT48_SEIT=" + AlarmIsoZeit(ev.t.llSeit));
    umgebung.push_back("ZT48_VERZEICHNIS=" + sVerzeichnis);
    umgebung.push_back("ZT48_ZUSAMMENGEFASST=" + std::to_string(ulZusammen));
    std::vector<char *> envp;
    for (std::string &s : umgebung)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string sArg0 = sBefehl;
    char *argv[] = {sArg0.data(), nullptr};
    int fdEnde = -1;
    pid_t pid = PlProzessStarten(sBefehl.c_str(), argv, envp.data(), &fdEnde);
    if (pid < 0) {
        Ausgeben(MELDUNG_WARNUNG,
                 "zt48: Alarmbefehl " + sBefehl + " nicht auszuführen: " + FehlerText(errno));
        return;
    }
    befehl.pid = pid;
    befehl.fdEnde = fdEnde;
    befehl.sBefehl = sBefehl;
    befehl.fBeendet = false;
    befehl.tFrist = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMsBefehlFrist);
}

// Reaps the command when it has ended and tells a failure; then starts the
// next run when changes wait. On time: ends a command that runs too long.
void BefehlPflegen(const std::string &sBefehl)
{
    if (befehl.pid >= 0) {
        int iStatus = 0;
        if (PlProzessEnde(befehl.pid, befehl.fdEnde, &iStatus)) {
            befehl.pid = -1;
            befehl.fdEnde = -1;
            if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) != 0)
                Ausgeben(MELDUNG_WARNUNG, "zt48: Alarmbefehl " + befehl.sBefehl + " endete mit " +
                                              std::to_string(WEXITSTATUS(iStatus)));
            else if (WIFSIGNALED(iStatus))
                Ausgeben(MELDUNG_WARNUNG, "zt48: Alarmbefehl " + befehl.sBefehl + " durch Signal " +
                                              std::to_string(WTERMSIG(iStatus)) + " beendet");
        } else if (std::chrono::steady_clock::now() >= befehl.tFrist) {
            if (!befehl.fBeendet) {
                Ausgeben(MELDUNG_WARNUNG, "zt48: Alarmbefehl " + befehl.sBefehl + " läuft länger als " +
                                              std::to_string(iMsBefehlFrist / 1000) + " s und wird beendet");
                PlProzessSignal(befehl.pid, SIGTERM);
                befehl.fBeendet = true;
                befehl.tFrist = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMsBefehlKill);
            } else {
                PlProzessSignal(befehl.pid, SIGKILL);
                befehl.tFrist = std::chrono::steady_clock::now() + std::chrono::hours(1);
            }
        }
    }
    if (befehl.pid < 0 && befehl.fAnstehend) {
        befehl.fAnstehend = false;
        unsigned long ul = befehl.ulZusammen;
        befehl.ulZusammen = 0;
        if (!sBefehl.empty())
            BefehlStarten(sBefehl, befehl.ev, ul);
    }
}

// The program ends: a command still running is ended and reaped.
void BefehlEnden()
{
    befehl.fAnstehend = false;
    befehl.ulZusammen = 0;
    if (befehl.pid < 0)
        return;
    PlProzessSignal(befehl.pid, SIGTERM);
    auto tKill = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMsBefehlKill);
    int iStatus;
    bool fKill = false;
    while (!PlProzessEnde(befehl.pid, befehl.fdEnde, &iStatus)) {
        if (!fKill && std::chrono::steady_clock::now() >= tKill) {
            PlProzessSignal(befehl.pid, SIGKILL);
            fKill = true;
        }
        pollfd p = {befehl.fdEnde, POLLIN, 0};
        poll(&p, befehl.fdEnde >= 0 ? 1 : 0, 20);
    }
    befehl.pid = -1;
    befehl.fdEnde = -1;
}

// Tells the begins and ends: stderr, the command, the listeners.
void Erzaehlen(const std::vector<tEreignis> &ereignisse)
{
    if (ereignisse.empty())
        return;
    std::string sBefehl;
    std::vector<void (*)()> an;
    {
        std::lock_guard<std::mutex> lock(mtx);
        sBefehl = tEinst.sBefehl;
        an = beobachter;
    }
    for (const tEreignis &ev : ereignisse) {
        std::string sName = AlarmName(ev.t.ulArt);
        if (ev.fBeginn)
            Ausgeben(MELDUNG_WARNUNG,
                     "zt48: Alarm " + sName + " seit " + AlarmIsoZeit(ev.t.llSeit) + ": " + ev.t.szText);
        else
            Ausgeben(MELDUNG_INFO,
                     "zt48: Alarm " + sName + " beendet (seit " + AlarmIsoZeit(ev.t.llSeit) + ")");
        if (!sBefehl.empty()) {
            befehl.fAnstehend = true;
            befehl.ev = ev;
            ++befehl.ulZusammen;
        }
    }
    BefehlPflegen(sBefehl);
    for (auto pfn : an)
        pfn();
}

// The watch's thread: weighs, tells, sleeps until the next moment that
// matters, until woken, until the settings file changes or the command ends.
void Wache()
{
    int fdDatei = PlVerzeichnisBeobachten(sVerzeichnis.c_str());
    int64_t llPlatzGemessen = INT64_MIN;
    std::unique_lock<std::mutex> lock(mtx);
    while (!fEnde) {
        int64_t llJetzt = ClockSekunden();
        bool fPlatz = tEinst.ulFreiMB != 0;
        lock.unlock();
        DateiPruefen(false);
        tPlatz platz;
        if (fPlatz) {
            struct statvfs st;
            int (*pfn)(const char *, struct statvfs *);
            {
                std::lock_guard<std::mutex> l(mtx);
                pfn = pfnPlatz;
            }
            if (pfn(".", &st) == 0) {
                platz.fGemessen = true;
                platz.ullFrei = static_cast<unsigned long long>(st.f_bavail) *
                                static_cast<unsigned long long>(st.f_frsize);
            }
            llPlatzGemessen = llJetzt;
        }
        lock.lock();
        std::vector<tEreignis> ereignisse;
        int64_t llNaechste = Wiegen(llJetzt, platz, &ereignisse);
        unsigned long ulDurchgang = ulAngefordert;
        fWecken = false;
        std::string sBefehl = tEinst.sBefehl;
        lock.unlock();
        Erzaehlen(ereignisse);
        BefehlPflegen(sBefehl);
        lock.lock();
        ulErledigt = std::max(ulErledigt, ulDurchgang);
        cv.notify_all();
        if (fEnde || fWecken)
            continue;
        (void)llPlatzGemessen;
        // The time to sleep, in real milliseconds.
        int64_t llMs = llNaechste == INT64_MAX ? -1 : std::max<int64_t>(llNaechste - llJetzt, 1) * 1000;
        if (befehl.pid >= 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(befehl.tFrist -
                                                                            std::chrono::steady_clock::now())
                          .count();
            ms = std::max<int64_t>(ms, 1);
            // Without a descriptor for its end, looked at now and then.
            if (befehl.fdEnde < 0)
                ms = std::min<int64_t>(ms, 100);
            llMs = llMs < 0 ? ms : std::min<int64_t>(llMs, ms);
        }
        int fdW = fdWecken;
        lock.unlock();
        pollfd ap[3] = {{fdW, POLLIN, 0}, {fdDatei, POLLIN, 0}, {befehl.fdEnde, POLLIN, 0}};
        int iRc = poll(ap, 3, llMs < 0 ? -1 : static_cast<int>(std::min<int64_t>(llMs, INT_MAX)));
        if (iRc > 0 && (ap[0].revents & POLLIN)) {
            uint64_t u;
            ssize_t n = read(fdW, &u, sizeof u);
            (void)n;
        }
        if (iRc > 0 && (ap[1].revents & POLLIN) && PlBeobachtungBetrifft(fdDatei, UEBERWACHUNG_DATEI))
            DateiPruefen(false);
        lock.lock();
    }
    lock.unlock();
    BefehlEnden();
    if (fdDatei >= 0)
        close(fdDatei);
    lock.lock();
}

// Wakes the thread. Under mtx.
void WeckenGesperrt()
{
    fWecken = true;
    if (fdWecken >= 0) {
        uint64_t u = 1;
        ssize_t n = write(fdWecken, &u, sizeof u);
        (void)n; // a full counter has a wake-up pending anyway
    }
}
} // namespace

// ---------------------------------------------------------------------------

const char *AlarmName(ULONG ulArt)
{
    return ulArt < ALARM_ANZ ? apszName[ulArt] : "?";
}

std::string AlarmIsoZeit(int64_t llZeit)
{
    time_t t = static_cast<time_t>(llZeit);
    struct tm tm;
    localtime_r(&t, &tm);
    char sz[40];
    std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = sz;
    // +0100 as +01:00
    if (s.size() >= 5)
        s.insert(s.size() - 2, ":");
    return s;
}

void AlarmStarten()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (fLaeuft)
            return;
        char sz[PATH_MAX];
        sVerzeichnis = getcwd(sz, sizeof sz) != nullptr ? sz : ".";
        llStart = ClockSekunden();
        llLetzteZeile = 0;
        if (!fPortGemeldet)
            llPortZu = llStart;
        for (tAktiv &a : aAktiv)
            a.fAktiv = false;
        fEnde = false;
        fWecken = false;
        fLaeuft = true;
        fdWecken = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    DateiPruefen(true);
    std::lock_guard<std::mutex> lock(mtx);
    // The file was read and told above: the thread reads it again only when it changes.
    pthWache = new std::thread(Wache);
}

void AlarmBeenden()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (!fLaeuft)
            return;
        fEnde = true;
        WeckenGesperrt();
    }
    pthWache->join();
    std::lock_guard<std::mutex> lock(mtx);
    delete pthWache;
    pthWache = nullptr;
    fLaeuft = false;
    if (fdWecken >= 0)
        close(fdWecken);
    fdWecken = -1;
    for (tAktiv &a : aAktiv)
        a.fAktiv = false;
    ulErledigt = ulAngefordert;
    cv.notify_all();
}

void AlarmZeile()
{
    int64_t llJetzt = ClockSekunden();
    std::lock_guard<std::mutex> lock(mtx);
    llLetzteZeile = llJetzt;
    if (aAktiv[ALARM_KEINE_ZEILE].fAktiv)
        WeckenGesperrt();
}

void AlarmPort(BOOL fOffen, const char *pszUrsache)
{
    int64_t llJetzt = ClockSekunden();
    std::lock_guard<std::mutex> lock(mtx);
    bool fVorher = fPortOffen, fGemeldetVorher = fPortGemeldet;
    fPortGemeldet = true;
    fPortOffen = fOffen != FALSE;
    sPortUrsache = fOffen || pszUrsache == nullptr ? "" : Cp850ToUtf8(std::string_view(pszUrsache));
    if (!fPortOffen && (fVorher || !fGemeldetVorher))
        llPortZu = llJetzt;
    if (fPortOffen != fVorher || !fGemeldetVorher)
        WeckenGesperrt();
}

void AlarmSchreiben(BOOL fFehler, const char *pszText)
{
    int64_t llJetzt = ClockSekunden();
    std::lock_guard<std::mutex> lock(mtx);
    if (fFehler && !fSchreibFehler)
        llSchreibSeit = llJetzt;
    if ((fFehler != FALSE) != fSchreibFehler)
        WeckenGesperrt();
    fSchreibFehler = fFehler != FALSE;
    sSchreibText = fFehler && pszText != nullptr ? Cp850ToUtf8(std::string_view(pszText)) : "";
}

void AlarmEinstellungenLesen()
{
    DateiPruefen(true);
    std::lock_guard<std::mutex> lock(mtx);
    WeckenGesperrt();
}

tUeberwachung AlarmEinstellungen()
{
    std::lock_guard<std::mutex> lock(mtx);
    return tEinst;
}

std::vector<tAlarm> AlarmeAktiv()
{
    std::lock_guard<std::mutex> lock(mtx);
    std::vector<tAlarm> v;
    for (const tAktiv &a : aAktiv)
        if (a.fAktiv)
            v.push_back(a.t);
    return v;
}

void AlarmBeobachten(void (*pfn)())
{
    std::lock_guard<std::mutex> lock(mtx);
    beobachter.push_back(pfn);
}

void AlarmNichtMehrBeobachten(void (*pfn)())
{
    std::lock_guard<std::mutex> lock(mtx);
    beobachter.erase(std::remove(beobachter.begin(), beobachter.end(), pfn), beobachter.end());
}

void AlarmPruefenJetzt()
{
    std::unique_lock<std::mutex> lock(mtx);
    if (!fLaeuft)
        return;
    unsigned long ul = ++ulAngefordert;
    WeckenGesperrt();
    cv.wait(lock, [ul] { return ulErledigt >= ul; });
}

void AlarmPlatzAbfrage(int (*pfn)(const char *, struct statvfs *))
{
    std::lock_guard<std::mutex> lock(mtx);
    pfnPlatz = pfn != nullptr ? pfn : statvfs;
}

void AlarmAusgabe(void (*pfn)(const char *))
{
    std::lock_guard<std::mutex> lock(mtx);
    pfnAusgabe = pfn;
}

void AlarmBefehlFristen(int iMsLauf, int iMsKill)
{
    std::lock_guard<std::mutex> lock(mtx);
    iMsBefehlFrist = iMsLauf > 0 ? iMsLauf : 60000;
    iMsBefehlKill = iMsKill > 0 ? iMsKill : 5000;
}
