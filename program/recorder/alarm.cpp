// The watch over the recording: business hours, the settings file, and the
// thread that sleeps until the next moment an alarm could begin (or until the
// reader reports something), raises and ends the alarms, tells them on
// stderr and runs the alarm command. Compiled with UTF-8 literals: its texts
// go to stderr, the command and the state socket as they are.
#include "util.h"
#include "alarm.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <ini.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "plcodepage.h"
#include "plmeldung.h"

extern char **environ;

namespace
{
const char *const apszTag[TAGE_WOCHE] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
const char *const apszName[ALARM_ANZ] = {"KEINE_ZEILE", "PORT", "SCHREIBEN", "PLATZ"};

constexpr int64_t TAG = 86400;
constexpr int64_t JAHR = 400 * TAG;
// How often free space is looked at while nothing else wakes the watch.
constexpr int64_t SEK_PLATZ = 300;
// Longest threshold taken, in minutes or MB: a year, a terabyte.
constexpr unsigned long ULGRENZE = 1000000;

// ---------------------------------------------------------------------------
// Business hours.

// Midnight of the local day that contains llZeit, moved by iTage days.
int64_t Mitternacht(int64_t llZeit, int iTage, int *piWochentag)
{
    time_t t = static_cast<time_t>(llZeit);
    struct tm tm;
    localtime_r(&t, &tm);
    tm.tm_mday += iTage;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    time_t tMitte = mktime(&tm);
    if (piWochentag != nullptr)
        *piWochentag = (tm.tm_wday + 6) % 7;
    return static_cast<int64_t>(tMitte);
}

// A local moment: the day of llMitternacht, iMinuten after its midnight
// (1440 and more run into the next day), daylight saving taken into account.
int64_t Zeitpunkt(int64_t llMitternacht, int iMinuten)
{
    time_t t = static_cast<time_t>(llMitternacht);
    struct tm tm;
    localtime_r(&t, &tm);
    tm.tm_hour = 0;
    tm.tm_min = iMinuten;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// The business span that starts on the day iTage from llZeit's day; false
// when that day has none.
bool Spanne(const tGeschaeftszeit &t, int64_t llZeit, int iTage, int64_t *pllAnf, int64_t *pllEnde)
{
    int iWochentag = 0;
    int64_t llMitte = Mitternacht(llZeit, iTage, &iWochentag);
    if (!t.afTag[iWochentag] || t.iVon == t.iBis)
        return false;
    *pllAnf = Zeitpunkt(llMitte, t.iVon);
    *pllEnde = Zeitpunkt(llMitte, t.iVon < t.iBis ? t.iBis : t.iBis + 1440);
    return *pllEnde > *pllAnf;
}

// Reads "HH:MM" (24:00 only as bEnde) into minutes.
bool UhrzeitLesen(const char *&p, bool fEnde, int *piMin)
{
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && p[2] == ':' && p[3] >= '0' &&
          p[3] <= '9' && p[4] >= '0' && p[4] <= '9'))
        return false;
    int h = (p[0] - '0') * 10 + (p[1] - '0');
    int m = (p[3] - '0') * 10 + (p[4] - '0');
    if (m > 59 || h > 24 || (h == 24 && (m != 0 || !fEnde)))
        return false;
    *piMin = h * 60 + m;
    p += 5;
    return true;
}

int TagLesen(const char *&p)
{
    for (int i = 0; i < TAGE_WOCHE; ++i)
        if (strncasecmp(p, apszTag[i], 2) == 0) {
            p += 2;
            return i;
        }
    return -1;
}

// ---------------------------------------------------------------------------
// The settings file.

struct tLesen {
    tUeberwachung t;
    std::vector<std::string> *pMeldungen;
};

void Melden(tLesen *pl, const char *pszSchluessel, const char *pszWert, const std::string &sVorgabe)
{
    if (pl->pMeldungen != nullptr)
        pl->pMeldungen->push_back(std::string("ZT48.ini: ") + pszSchluessel + "=" + pszWert +
                                  " ist ungültig, es gilt " + sVorgabe);
}

bool ZahlLesen(const char *psz, ULONG *pul)
{
    while (*psz == ' ' || *psz == '\t')
        ++psz;
    if (*psz < '0' || *psz > '9')
        return false;
    char *pEnde = nullptr;
    errno = 0;
    unsigned long ul = std::strtoul(psz, &pEnde, 10);
    while (*pEnde == ' ' || *pEnde == '\t')
        ++pEnde;
    if (errno != 0 || *pEnde != '\0' || ul > ULGRENZE)
        return false;
    *pul = static_cast<ULONG>(ul);
    return true;
}

int Eintrag(void *pUser, const char *pszAbschnitt, const char *pszName, const char *pszWert)
{
    auto *pl = static_cast<tLesen *>(pUser);
    if (strcasecmp(pszAbschnitt, "Ueberwachung") != 0)
        return 1;
    std::string sVorgabe;
    if (!UeberwachungWertLesen(pszName, pszWert, &pl->t, &sVorgabe) && pl->pMeldungen != nullptr) {
        if (sVorgabe.empty())
            pl->pMeldungen->push_back(std::string("ZT48.ini: unbekannter Schlüssel ") + pszName +
                                      " in [Ueberwachung]");
        else
            Melden(pl, pszName, pszWert, sVorgabe);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The watch.

// Everything below is guarded by mtx.
std::mutex mtx;
std::condition_variable cv;
// Never destroyed: a program that ends without AlarmBeenden must not abort
// on a joinable thread.
std::thread *pthWache = nullptr;
bool fLaeuft = false;
bool fEnde = false;
bool fWecken = false;
unsigned long ulAngefordert = 0, ulErledigt = 0;

tUeberwachung tEinst = UeberwachungVorgabe();
bool fDateiDa = false;
struct timespec tsDatei = {};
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

// Reads the settings file when it is new, changed or gone. Under mtx; the
// messages are told by the caller.
void DateiPruefen(bool fImmer, std::vector<std::string> *pMeldungen)
{
    struct stat st;
    bool fDa = stat("ZT48.ini", &st) == 0;
    if (!fImmer && fDa == fDateiDa &&
        (!fDa || (st.st_mtim.tv_sec == tsDatei.tv_sec && st.st_mtim.tv_nsec == tsDatei.tv_nsec)))
        return;
    fDateiDa = fDa;
    tsDatei = fDa ? st.st_mtim : timespec{};
    tEinst = UeberwachungLesen("ZT48.ini", pMeldungen);
}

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

// Weighs all four alarms at llJetzt; returns the moment of the next weighing
// that is needed (INT64_MAX: only an event can change anything). Under mtx.
int64_t Wiegen(int64_t llJetzt, std::vector<tEreignis> *pe)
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
        struct statvfs st;
        if (pfnPlatz(".", &st) == 0) {
            unsigned long long ullFrei =
                static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_frsize);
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

// Waits for the command's end on a thread of its own and tells a failure.
void BefehlAbwarten(pid_t pid, std::string sBefehl)
{
    std::thread([pid, sBefehl] {
        int iStatus = 0;
        pid_t r;
        do
            r = waitpid(pid, &iStatus, 0);
        while (r < 0 && errno == EINTR);
        if (r < 0)
            return;
        if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) != 0)
            Ausgeben(MELDUNG_WARNUNG,
                     "zt48: Alarmbefehl " + sBefehl + " endete mit " + std::to_string(WEXITSTATUS(iStatus)));
        else if (WIFSIGNALED(iStatus))
            Ausgeben(MELDUNG_WARNUNG, "zt48: Alarmbefehl " + sBefehl + " durch Signal " +
                                          std::to_string(WTERMSIG(iStatus)) + " beendet");
    }).detach();
}

// Runs the command directly, never through a shell, the alarm in its
// environment; its input is /dev/null, its output goes where ours does.
void BefehlAusfuehren(const std::string &sBefehl, const tEreignis &ev)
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
    std::vector<char *> envp;
    for (std::string &s : umgebung)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string sArg0 = sBefehl;
    char *argv[] = {sArg0.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The service blocks its signals for its own use: the command starts
    // with none blocked and every one at its default, as from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t leer, alle;
    sigemptyset(&leer);
    sigfillset(&alle);
    posix_spawnattr_setsigmask(&attr, &leer);
    posix_spawnattr_setsigdefault(&attr, &alle);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int iRc = posix_spawn(&pid, sBefehl.c_str(), &fa, &attr, argv, envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (iRc != 0) {
        Ausgeben(MELDUNG_WARNUNG, "zt48: Alarmbefehl " + sBefehl + " nicht auszuführen: " + FehlerText(iRc));
        return;
    }
    BefehlAbwarten(pid, sBefehl);
}

// Tells the begins and ends: stderr, the command, the listeners.
void Erzaehlen(const std::vector<tEreignis> &ereignisse, const std::vector<std::string> &meldungen)
{
    for (const std::string &s : meldungen)
        Ausgeben(MELDUNG_WARNUNG, "zt48: " + s);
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
        if (!sBefehl.empty())
            BefehlAusfuehren(sBefehl, ev);
    }
    for (auto pfn : an)
        pfn();
}

// The watch's thread: weighs, tells, sleeps until the next moment that
// matters or until woken.
void Wache()
{
    std::unique_lock<std::mutex> lock(mtx);
    while (!fEnde) {
        std::vector<std::string> meldungen;
        DateiPruefen(false, &meldungen);
        std::vector<tEreignis> ereignisse;
        int64_t llJetzt = ClockSekunden();
        int64_t llNaechste = Wiegen(llJetzt, &ereignisse);
        unsigned long ulDurchgang = ulAngefordert;
        fWecken = false;
        lock.unlock();
        Erzaehlen(ereignisse, meldungen);
        lock.lock();
        ulErledigt = std::max(ulErledigt, ulDurchgang);
        cv.notify_all();
        if (fEnde || fWecken)
            continue;
        int64_t llWarten = llNaechste == INT64_MAX ? INT64_MAX : std::max<int64_t>(llNaechste - llJetzt, 1);
        auto pred = [] { return fEnde || fWecken; };
        if (llWarten == INT64_MAX)
            cv.wait(lock, pred);
        else
            cv.wait_for(lock, std::chrono::seconds(llWarten), pred);
    }
}

// Wakes the thread. Under mtx.
void WeckenGesperrt()
{
    fWecken = true;
    cv.notify_all();
}
} // namespace

// ---------------------------------------------------------------------------

tUeberwachung UeberwachungVorgabe()
{
    tUeberwachung t;
    t.ulOhneZeileMinuten = 240;
    t.tZeit = {{true, true, true, true, true, false, false}, 8 * 60, 18 * 60};
    t.ulPortMinuten = 5;
    t.ulFreiMB = 100;
    return t;
}

bool GeschaeftszeitLesen(const char *psz, tGeschaeftszeit *pt)
{
    tGeschaeftszeit t = {};
    const char *p = psz;
    while (*p == ' ' || *p == '\t')
        ++p;
    for (;;) {
        int iVon = TagLesen(p);
        if (iVon < 0)
            return false;
        int iBis = iVon;
        if (*p == '-') {
            ++p;
            iBis = TagLesen(p);
            if (iBis < 0)
                return false;
        }
        for (int i = iVon;; i = (i + 1) % TAGE_WOCHE) {
            t.afTag[i] = true;
            if (i == iBis)
                break;
        }
        if (*p != ',')
            break;
        ++p;
    }
    if (*p != ' ' && *p != '\t')
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!UhrzeitLesen(p, false, &t.iVon) || *p++ != '-' || !UhrzeitLesen(p, true, &t.iBis))
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0' || t.iVon == t.iBis)
        return false;
    *pt = t;
    return true;
}

std::string GeschaeftszeitText(const tGeschaeftszeit &t)
{
    // Days as runs: Mo-Fr, Mo,Mi,Fr.
    std::string s;
    for (int i = 0; i < TAGE_WOCHE;) {
        if (!t.afTag[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < TAGE_WOCHE && t.afTag[j + 1])
            ++j;
        if (!s.empty())
            s += ",";
        s += apszTag[i];
        if (j > i)
            s += std::string("-") + apszTag[j];
        i = j + 1;
    }
    char sz[32];
    std::snprintf(sz, sizeof sz, " %02d:%02d-%02d:%02d", t.iVon / 60, t.iVon % 60, t.iBis / 60, t.iBis % 60);
    return (s.empty() ? std::string("-") : s) + sz;
}

bool UeberwachungWertLesen(const char *pszSchluessel, const char *pszWert, tUeberwachung *pt,
                           std::string *psVorgabe)
{
    const tUeberwachung v = UeberwachungVorgabe();
    struct {
        const char *pszName;
        ULONG tUeberwachung::*pul;
    } const zahlen[] = {
        {"OhneZeileMinuten", &tUeberwachung::ulOhneZeileMinuten},
        {"PortMinuten", &tUeberwachung::ulPortMinuten},
        {"FreiMB", &tUeberwachung::ulFreiMB},
    };
    psVorgabe->clear();
    for (const auto &z : zahlen)
        if (strcasecmp(pszSchluessel, z.pszName) == 0) {
            if (ZahlLesen(pszWert, &(pt->*z.pul)))
                return true;
            pt->*z.pul = v.*z.pul;
            *psVorgabe = std::to_string(v.*z.pul);
            return false;
        }
    if (strcasecmp(pszSchluessel, "Geschaeftszeit") == 0) {
        if (GeschaeftszeitLesen(pszWert, &pt->tZeit))
            return true;
        pt->tZeit = v.tZeit;
        *psVorgabe = GeschaeftszeitText(v.tZeit);
        return false;
    }
    if (strcasecmp(pszSchluessel, "Befehl") == 0) {
        // Run without a shell: a path, never a command line to search for.
        pt->sBefehl = pszWert;
        if (pt->sBefehl.empty() || pt->sBefehl[0] == '/')
            return true;
        pt->sBefehl.clear();
        *psVorgabe = "kein Befehl (nur ein absoluter Pfad)";
        return false;
    }
    return false;
}

tUeberwachung UeberwachungLesen(const char *pszDatei, std::vector<std::string> *pMeldungen)
{
    tLesen l{UeberwachungVorgabe(), pMeldungen};
    int iRc = ini_parse(pszDatei, Eintrag, &l);
    if (iRc > 0 && pMeldungen != nullptr)
        pMeldungen->push_back(std::string("ZT48.ini: Zeile ") + std::to_string(iRc) + " ist nicht zu lesen");
    else if (iRc < -1 && pMeldungen != nullptr)
        pMeldungen->push_back("ZT48.ini: nicht zu lesen");
    return l.t;
}

bool UeberwachungSchreiben(const char *pszDatei, const tUeberwachung &t, std::string *pFehler)
{
    std::string s = "; Überwachung der Aufzeichnung (0 schaltet einen Alarm ab)\n"
                    "[Ueberwachung]\n";
    s += "OhneZeileMinuten=" + std::to_string(t.ulOhneZeileMinuten) + "\n";
    s += "Geschaeftszeit=" + GeschaeftszeitText(t.tZeit) + "\n";
    s += "PortMinuten=" + std::to_string(t.ulPortMinuten) + "\n";
    s += "FreiMB=" + std::to_string(t.ulFreiMB) + "\n";
    s += "Befehl=" + t.sBefehl + "\n";
    std::string sTmp = std::string(pszDatei) + ".neu";
    // As the program's other files: the user's own, or the group's in a
    // set-group-ID directory (the service's, which its viewers edit too).
    struct stat stDir;
    std::string sDir = std::string(pszDatei).find('/') != std::string::npos
                           ? std::string(pszDatei).substr(0, std::string(pszDatei).rfind('/') + 1)
                           : std::string(".");
    mode_t mode = stat(sDir.c_str(), &stDir) == 0 && (stDir.st_mode & S_ISGID) ? 0660 : 0600;
    int fd = open(sTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 && fchmod(fd, mode) != 0) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        *pFehler = sTmp + ": " + FehlerText(errno);
        return false;
    }
    bool fOk = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size()) && fsync(fd) == 0;
    int iErrno = errno;
    if (close(fd) != 0 && fOk) {
        fOk = false;
        iErrno = errno;
    }
    if (fOk && rename(sTmp.c_str(), pszDatei) != 0) {
        fOk = false;
        iErrno = errno;
    }
    if (!fOk) {
        unlink(sTmp.c_str());
        *pFehler = std::string(pszDatei) + ": " + FehlerText(iErrno);
    }
    return fOk;
}

int64_t GeschaeftsSekunden(const tGeschaeftszeit &t, int64_t llVon, int64_t llBis)
{
    if (llBis <= llVon)
        return 0;
    llVon = std::max(llVon, llBis - JAHR);
    int64_t llSumme = 0;
    // From the day before: a span across midnight may have begun then.
    for (int i = -1;; ++i) {
        int64_t llAnf, llEnde;
        if (Mitternacht(llVon, i, nullptr) >= llBis)
            break;
        if (!Spanne(t, llVon, i, &llAnf, &llEnde))
            continue;
        int64_t a = std::max(llAnf, llVon), b = std::min(llEnde, llBis);
        if (b > a)
            llSumme += b - a;
    }
    return llSumme;
}

int64_t GeschaeftsFrist(const tGeschaeftszeit &t, int64_t llVon, int64_t llSekunden)
{
    if (llSekunden <= 0)
        return llVon;
    int64_t llRest = llSekunden;
    for (int i = -1; i < 400; ++i) {
        int64_t llAnf, llEnde;
        if (!Spanne(t, llVon, i, &llAnf, &llEnde))
            continue;
        int64_t a = std::max(llAnf, llVon);
        if (llEnde <= a)
            continue;
        if (llEnde - a >= llRest)
            return a + llRest;
        llRest -= llEnde - a;
    }
    return INT64_MAX;
}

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
    std::vector<std::string> meldungen;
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
        DateiPruefen(true, &meldungen);
        fEnde = false;
        fWecken = false;
        fLaeuft = true;
    }
    for (const std::string &s : meldungen)
        Ausgeben(MELDUNG_WARNUNG, "zt48: " + s);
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
        cv.notify_all();
    }
    pthWache->join();
    std::lock_guard<std::mutex> lock(mtx);
    delete pthWache;
    pthWache = nullptr;
    fLaeuft = false;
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
    std::vector<std::string> meldungen;
    {
        std::lock_guard<std::mutex> lock(mtx);
        DateiPruefen(true, &meldungen);
        WeckenGesperrt();
    }
    for (const std::string &s : meldungen)
        Ausgeben(MELDUNG_WARNUNG, "zt48: " + s);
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
