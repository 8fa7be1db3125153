// The records, their data files (plain byte images, no header), the logs, and
// the group commit: lines kept until they are safe in every log, flushed
// once per round, data files saved only after their lines.
#include "plcodepage.h"
#include "util.h"
#include "zt48file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <locale.h>
#include <sys/stat.h>

#include "clock.h"
#include "plfile.h"
#include "plmeldung.h"

tVbgDatentyp tVgbDaten[TLN_ANZ];
tGebDatentyp tGebDaten[GEB_ANZ];
tSetuptyp tSetupDaten;
std::mutex mtxDaten;

namespace
{
// What one unit of writing (a round of the log writer, or a single save)
// met, folded into the write state when the unit ends.
struct tEinheit {
    bool blFehler;    // something could not be written
    bool blErfolg;    // something was written
    bool blZeile;     // inside ZeileBeginnen .. ZeileBeenden
    char szText[160]; // the unit's first failure
};
thread_local tEinheit tlsEinheit;
thread_local bool tlsDurchgaenge; // this thread ends its passes with DurchgangEnde
thread_local ULONG tlsStandGesehen;

std::mutex mtxZustand;
tSchreibZustand tZustand;          // under mtxZustand
ULONG ulZustandStand;              // counts changes of tZustand, under mtxZustand
void (*pfnZustandRuf)() = nullptr; // under mtxZustand

// The open pass; only the thread that drives passes touches it.
enum { SAVE_MAX = 4, CCH_NAME = 40 };
struct tSaveOffen {
    char szName[CCH_NAME];
    const void *pvRecords;
    size_t cbRecord;
    int iAnz;
};
struct tDurchgang {
    std::atomic<bool> blOffen; // mtxDaten is held for it
    int iSaves;
    tSaveOffen aSaves[SAVE_MAX];
} tDg;

// Data files that exist but could not be read when last loaded: never
// overwritten by what memory holds instead.
enum { GESPERRT_MAX = 4 };
struct tGesperrt {
    char szName[CCH_NAME];
    int iErrno;
};
std::mutex mtxGesperrt;
tGesperrt aGesperrt[GESPERRT_MAX]; // under mtxGesperrt
int iGesperrt;

// ---------------------------------------------------------------------------
// The journal: every log entry stays in memory until it is safe on the disk
// in its log, so a failed append, flush or close is made good by writing
// the same bytes at the same offset again once the disk answers. The
// evaluation only adds to it and never waits for the disk; a round of the
// log writer (on its own thread while the recorder runs) writes, flushes and
// then saves the data files as they were when their lines were handed in.

// Bytes kept for all logs together: far beyond an hour of the line (about
// 3.5 MB an hour at full speed would be a backlog; a normal hour is a few
// KB). Beyond it the oldest entries are given up and counted missing.
constexpr size_t CB_VORRAT = 1 << 20;

struct tEintrag {
    uint64_t ullZeile; // the received line it belongs to
    long lTag;         // its day of reception, yyyymmdd
    std::string sText; // with its CR LF
};
struct tProtokoll {
    std::string sName;
    std::deque<tEintrag> neu;   // handed in since the last round took them
    std::deque<tEintrag> offen; // taken by the writer, not yet safe
    // Where the first entry of offen goes: the file (device, inode) and
    // the offset. Written by the writer alone.
    bool blOrt = false;
    off_t offOrt = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::atomic<bool> blVerzeichnis{false}; // created: its directory entry not yet flushed
    int iErrno = 0;                         // the last round's failure
    const char *pszWas = nullptr;
};
std::mutex mtxJournal;
std::vector<std::unique_ptr<tProtokoll>> journal; // under mtxJournal
size_t cbVorrat;                                  // bytes of all entries, under mtxJournal
bool blRundeLaeuft;                               // offen is the writer's, under mtxJournal
std::atomic<uint64_t> ullZeilen{0};               // numbers the received lines
thread_local uint64_t tlsZeile;                   // the line being evaluated
std::deque<uint64_t> verlorenZuletzt;             // lines counted missing lately
ULONG ulAufgegeben; // lines given up, not yet in the write state; under mtxJournal

// A data file's records as they were when the pass that changed them ended:
// saved once every line before them is safe.
struct tAbbild {
    std::string sName;
    std::string sDaten;
    size_t cbRecord;
    int iAnz;
    uint64_t ullStand;
};
std::vector<tAbbild> abbilder; // under mtxJournal
uint64_t ullAbbildStand;

// Lines given up, per log and day, for the record's warning.
struct tLuecke {
    std::string sLog;
    long lTag;
    unsigned long ulAnz;
};
std::vector<tLuecke> luecken;  // under mtxJournal
std::string sFehltGeschrieben; // what the file last got (the writer's)

// Rounds one at a time; the writer thread and its wake-up.
std::mutex mtxRunde;
std::mutex mtxSchreiber;
std::condition_variable cvSchreiber;
std::thread thrSchreiber;
bool blSchreiberArbeit, blSchreiberEnde;
std::atomic<bool> blSchreiberLaeuft{false};

long Heute()
{
    struct date d;
    getdate(&d);
    return static_cast<long>(d.da_year) * 10000 + d.da_mon * 100 + d.da_day;
}

// What a file's failure was, in the user's words: a file of the wrong kind
// named as such, a common cause in German.
std::string Ursache(const char *pszName, int iErrno)
{
    std::string s = PlOeffnenFehler(pszName, iErrno);
    return s == std::strerror(iErrno) ? FehlerUrsache(iErrno) : s;
}

// Notes a failure of the unit.
void Fehler(const char *pszName, const char *pszWas, int iErrno)
{
    tEinheit &e = tlsEinheit;
    if (!e.blFehler)
        std::snprintf(e.szText, sizeof(e.szText), "\"%s\" %s (%s)", pszName, pszWas,
                      Ursache(pszName, iErrno).c_str());
    e.blFehler = true;
}

// The lines the journal holds, each counted once however many logs it misses.
ULONG AusstehendeZeilen()
{
    std::vector<uint64_t> v;
    for (const auto &p : journal) {
        for (const tEintrag &e : p->offen)
            v.push_back(e.ullZeile);
        for (const tEintrag &e : p->neu)
            v.push_back(e.ullZeile);
    }
    std::sort(v.begin(), v.end());
    return static_cast<ULONG>(std::unique(v.begin(), v.end()) - v.begin());
}

// Folds the unit into the write state; a unit that wrote without a failure
// ends a failure state only when bZuruecksetzen (the log writer's rounds)
// and nothing waits in the journal.
void EinheitAbschliessen(bool bZuruecksetzen)
{
    tEinheit &e = tlsEinheit;
    ULONG ulAusstehend, ulFehlend;
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        ulAusstehend = AusstehendeZeilen();
        ulFehlend = ulAufgegeben;
        ulAufgegeben = 0;
    }
    void (*pfnRuf)() = nullptr;
    {
        std::lock_guard<std::mutex> lock(mtxZustand);
        bool blGeaendert = ulFehlend != 0 || ulAusstehend != tZustand.ulAusstehend;
        tZustand.ulNichtGeschrieben += ulFehlend;
        tZustand.ulAusstehend = ulAusstehend;
        if (e.blFehler) {
            if (!tZustand.blFehler || std::strcmp(tZustand.szText, e.szText) != 0) {
                tZustand.blFehler = TRUE;
                std::snprintf(tZustand.szText, sizeof(tZustand.szText), "%s", e.szText);
                PlMeldung(MELDUNG_FEHLER, "zt48: %s", Cp850ToUtf8(std::string_view(tZustand.szText)).c_str());
                blGeaendert = true;
            }
        } else if (e.blErfolg && bZuruecksetzen && tZustand.blFehler && ulAusstehend == 0) {
            tZustand.blFehler = FALSE;
            tZustand.szText[0] = '\0';
            PlMeldung(MELDUNG_INFO,
                      "zt48: Protokolle und Daten werden wieder geschrieben (%lu Zeilen fehlen)",
                      static_cast<unsigned long>(tZustand.ulNichtGeschrieben));
            blGeaendert = true;
        }
        if (blGeaendert) {
            ++ulZustandStand;
            pfnRuf = pfnZustandRuf;
        }
    }
    e.blFehler = e.blErfolg = false;
    e.szText[0] = '\0';
    if (pfnRuf != nullptr)
        pfnRuf();
}

bool InDurchgang()
{
    return tlsDurchgaenge && tDg.blOffen;
}

// The cause a data file is blocked for, or 0.
int Gesperrt(const char *pszName)
{
    std::lock_guard<std::mutex> lock(mtxGesperrt);
    for (int i = 0; i < iGesperrt; ++i)
        if (std::strcmp(aGesperrt[i].szName, pszName) == 0)
            return aGesperrt[i].iErrno;
    return 0;
}

// Notes the outcome of a load: iErrno 0 unblocks the file.
void LadeErgebnis(const char *pszName, int iErrno)
{
    std::lock_guard<std::mutex> lock(mtxGesperrt);
    int i = 0;
    while (i < iGesperrt && std::strcmp(aGesperrt[i].szName, pszName) != 0)
        ++i;
    if (iErrno == 0) {
        if (i < iGesperrt)
            aGesperrt[i] = aGesperrt[--iGesperrt];
        return;
    }
    if (i == iGesperrt) {
        if (iGesperrt == GESPERRT_MAX || std::strlen(pszName) >= CCH_NAME)
            return;
        std::snprintf(aGesperrt[i].szName, CCH_NAME, "%s", pszName);
        ++iGesperrt;
    } else if (aGesperrt[i].iErrno == iErrno) {
        return;
    }
    aGesperrt[i].iErrno = iErrno;
    PlMeldung(MELDUNG_FEHLER, "zt48: \"%s\" kann nicht gelesen werden (%s); die Datei wird nicht gespeichert",
              pszName, Cp850ToUtf8(Ursache(pszName, iErrno)).c_str());
}

// Replaces the file by the records, one record per write, index 0 first.
// bVerzeichnis: flush the directory too (the round does it once for all).
ULONG SaveRecords(const char *pszFileName, const void *pvRecords, size_t cbRecord, int iAnz,
                  bool bVerzeichnis)
{
    if (int iErrno = Gesperrt(pszFileName)) {
        Fehler(pszFileName, "wird nicht gespeichert, beim Laden nicht lesbar", iErrno);
        return 1;
    }
    PlReplace rep;
    if (PlReplaceBegin(&rep, pszFileName) != 0) {
        Fehler(pszFileName, "kann nicht geschrieben werden", errno);
        return 1;
    }
    const char *pRecord = static_cast<const char *>(pvRecords);
    for (int i = 0; i < iAnz; ++i, pRecord += cbRecord) {
        if (PlReplaceWrite(&rep, pRecord, cbRecord) != 0) {
            int iErrno = errno;
            PlReplaceAbandon(&rep);
            Fehler(pszFileName, "kann nicht geschrieben werden", iErrno);
            return 2;
        }
    }
    int iRc = bVerzeichnis ? PlReplaceCommit(&rep, pszFileName) : PlReplaceFinish(&rep, pszFileName);
    if (iRc != 0) {
        Fehler(pszFileName, "kann nicht geschrieben werden", errno);
        return 2;
    }
    tlsEinheit.blErfolg = true;
    return 0;
}

// Whether a data file's records in memory are newer than the file: a save
// of them waits for its lines. Under mtxJournal.
bool AbbildWartet(const char *pszName)
{
    for (const tAbbild &a : abbilder)
        if (a.sName == pszName)
            return true;
    return false;
}

// Anything the journal still has to write. Under mtxJournal.
bool JournalVoll()
{
    if (!abbilder.empty())
        return true;
    for (const auto &p : journal)
        if (!p->neu.empty() || !p->offen.empty() || p->blVerzeichnis)
            return true;
    return false;
}

// The records as they are now, to be saved after their lines. Under mtxJournal.
void AbbildAblegen(const char *pszName, const void *pvRecords, size_t cbRecord, int iAnz)
{
    tAbbild a{pszName,
              std::string(static_cast<const char *>(pvRecords), cbRecord * static_cast<size_t>(iAnz)),
              cbRecord, iAnz, ++ullAbbildStand};
    for (tAbbild &b : abbilder)
        if (b.sName == a.sName) {
            b = std::move(a);
            return;
        }
    abbilder.push_back(std::move(a));
}

void Wecken();
ULONG Runde();

// A save now, or, in a pass, once at its end with the records as they are
// then; either way never before the lines that led to it are safe.
ULONG Save(const char *pszFileName, const void *pvRecords, size_t cbRecord, int iAnz)
{
    if (int iErrno = Gesperrt(pszFileName)) {
        Fehler(pszFileName, "wird nicht gespeichert, beim Laden nicht lesbar", iErrno);
        if (!tlsEinheit.blZeile && !InDurchgang())
            EinheitAbschliessen(false);
        return 1;
    }
    if (InDurchgang()) {
        for (int i = 0; i < tDg.iSaves && i < SAVE_MAX; ++i)
            if (std::strcmp(tDg.aSaves[i].szName, pszFileName) == 0 && tDg.aSaves[i].pvRecords == pvRecords)
                return 0;
        if (tDg.iSaves < SAVE_MAX && std::strlen(pszFileName) < CCH_NAME) {
            tSaveOffen &s = tDg.aSaves[tDg.iSaves++];
            std::snprintf(s.szName, CCH_NAME, "%s", pszFileName);
            s.pvRecords = pvRecords;
            s.cbRecord = cbRecord;
            s.iAnz = iAnz;
            return 0;
        }
    }
    {
        std::unique_lock<std::mutex> lock(mtxJournal);
        if (tlsEinheit.blZeile || InDurchgang() || JournalVoll()) {
            // Lines wait for the disk: the records follow them (a line's at
            // its end, a pass's at its end, anyone else's now).
            AbbildAblegen(pszFileName, pvRecords, cbRecord, iAnz);
            lock.unlock();
            if (!tlsEinheit.blZeile && !InDurchgang())
                Wecken();
            return 0;
        }
    }
    ULONG ulRc = SaveRecords(pszFileName, pvRecords, cbRecord, iAnz, true);
    EinheitAbschliessen(false);
    return ulRc;
}

// Reads the records straight into place; a record at which the file ends keeps
// what was read into its front and its earlier contents behind. Records whose
// save waits for their lines are newer than the file: memory is the master
// copy, and they stay.
ULONG LoadRecords(const char *pszFileName, void *pvRecords, size_t cbRecord, int iAnz)
{
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        if (AbbildWartet(pszFileName))
            return 0;
    }
    int fd = PlOpenRead(pszFileName);
    if (fd < 0) {
        // Missing is the first start; anything else is a file we must not lose.
        LadeErgebnis(pszFileName, errno == ENOENT ? 0 : errno);
        return 1;
    }
    char *pRecord = static_cast<char *>(pvRecords);
    for (int i = 0; i < iAnz; ++i, pRecord += cbRecord) {
        ssize_t cb = PlReadFull(fd, pRecord, cbRecord);
        if (cb != static_cast<ssize_t>(cbRecord)) {
            // A short file is whole up to its end; a read error is not.
            LadeErgebnis(pszFileName, cb < 0 ? (errno != 0 ? errno : EIO) : 0);
            PlClose(fd);
            return 2;
        }
    }
    PlClose(fd);
    LadeErgebnis(pszFileName, 0);
    return 0;
}

// Gives an entry up: counted missing (each line once), named on stderr and
// kept in the list of gaps. Under mtxJournal.
void Aufgeben(const std::string &sLog, const tEintrag &e, const char *pszWarum)
{
    std::string sText = e.sText.substr(0, e.sText.size() >= 2 ? e.sText.size() - 2 : 0);
    PlMeldung(MELDUNG_FEHLER, "zt48: \"%s\": Zeile nicht protokolliert (%s): %s", sLog.c_str(), pszWarum,
              sText.c_str());
    cbVorrat -= e.sText.size();
    if (std::find(verlorenZuletzt.begin(), verlorenZuletzt.end(), e.ullZeile) == verlorenZuletzt.end()) {
        ++ulAufgegeben;
        verlorenZuletzt.push_back(e.ullZeile);
        if (verlorenZuletzt.size() > 64)
            verlorenZuletzt.pop_front();
    }
    for (tLuecke &l : luecken)
        if (l.sLog == sLog && l.lTag == e.lTag) {
            ++l.ulAnz;
            return;
        }
    luecken.push_back({sLog, e.lTag, 1});
}

// Keeps the journal within CB_VORRAT by giving up the oldest entries; while
// a round writes, only what it has not taken. Under mtxJournal.
void Begrenzen()
{
    while (cbVorrat > CB_VORRAT) {
        tProtokoll *pAelteste = nullptr;
        std::deque<tEintrag> *pQueue = nullptr;
        for (const auto &p : journal) {
            for (std::deque<tEintrag> *q : {&p->offen, &p->neu}) {
                if (q == &p->offen && blRundeLaeuft)
                    continue;
                if (!q->empty() && (pQueue == nullptr || q->front().ullZeile < pQueue->front().ullZeile)) {
                    pAelteste = p.get();
                    pQueue = q;
                }
                if (!q->empty())
                    break; // offen is older than neu
            }
        }
        if (pQueue == nullptr)
            return;
        Aufgeben(pAelteste->sName, pQueue->front(), "kein Platz mehr im Speicher");
        pQueue->pop_front();
    }
}

const char szNichtZuOeffnen[] = "kann nicht geoeffnet werden";

tProtokoll &ProtokollVon(const char *pszName)
{
    for (const auto &p : journal)
        if (p->sName == pszName)
            return *p;
    journal.push_back(std::make_unique<tProtokoll>());
    journal.back()->sName = pszName;
    return *journal.back();
}

// Writes what the writer took of one log at its place, flushes and closes
// it. True when it is safe in the file (its directory entry aside).
bool ProtokollSchreiben(tProtokoll &p)
{
    std::string s;
    for (const tEintrag &e : p.offen)
        s += e.sText;
    auto scheitern = [&p](const char *pszWas, int iErrno) {
        p.pszWas = pszWas;
        p.iErrno = iErrno != 0 ? iErrno : EIO;
        return false;
    };
    p.iErrno = 0;
    if (s.empty())
        return true;
    bool blNeu = false;
    int fd = PlSchreibOeffnen(p.sName.c_str(), &blNeu);
    if (fd < 0)
        return scheitern(szNichtZuOeffnen, errno);
    if (blNeu) {
        p.blVerzeichnis = true;
        p.blOrt = false;
    }
    auto schliessen = [fd](const char *pszWas, int iErrno, tProtokoll &pp) {
        PlClose(fd);
        pp.pszWas = pszWas;
        pp.iErrno = iErrno != 0 ? iErrno : EIO;
        return false;
    };
    struct stat st;
    if (plFile.pFstat(fd, &st) != 0)
        return schliessen("kann nicht geschrieben werden", errno, p);
    if (!p.blOrt || st.st_dev != p.dev || st.st_ino != p.ino || st.st_size < p.offOrt) {
        // First written in this run, or replaced or cut meanwhile: after
        // the last whole line of what the file holds now.
        long cb = PlAppendRepair(fd);
        if (cb < 0 || plFile.pFstat(fd, &st) != 0)
            return schliessen("kann nicht geschrieben werden", errno, p);
        if (cb > 0)
            PlMeldung(MELDUNG_WARNUNG, "zt48: \"%s\": unvollstaendige letzte Zeile (%ld Bytes) entfernt",
                      p.sName.c_str(), cb);
        p.blOrt = true;
        p.offOrt = st.st_size;
        p.dev = st.st_dev;
        p.ino = st.st_ino;
    }
    if (PlSchreibenAn(fd, s.data(), s.size(), p.offOrt) != 0) {
        // No fragment stays for a reader to take as a line.
        int iErrno = errno;
        PlKuerzen(fd, p.offOrt);
        return schliessen("kann nicht geschrieben werden", iErrno, p);
    }
    const off_t offEnde = p.offOrt + static_cast<off_t>(s.size());
    if (st.st_size > offEnde && PlKuerzen(fd, offEnde) != 0)
        return schliessen("kann nicht gekuerzt werden", errno, p);
    if (PlSync(fd) != 0)
        return schliessen("kann nicht auf die Platte geschrieben werden", errno, p);
    if (PlSchliessen(fd) != 0)
        return scheitern("kann nicht geschlossen werden", errno);
    return true;
}

// Writes the logs of a round. A backlog's round touches many logs; their
// flushes wait for the disk side by side, so the journal can take them in
// one commit, instead of one after another. A few logs, as one call
// touches, are written by this thread alone.
void LogsSchreiben(const std::vector<tProtokoll *> &logs, std::vector<char> &ok)
{
    enum { PARALLEL_AB = 5, FAEDEN = 4 };
    ok.assign(logs.size(), 0);
    if (logs.size() < PARALLEL_AB) {
        for (size_t i = 0; i < logs.size(); ++i)
            ok[i] = ProtokollSchreiben(*logs[i]);
        return;
    }
    std::atomic<size_t> iNaechster{0};
    auto arbeiten = [&] {
        for (size_t i; (i = iNaechster++) < logs.size();)
            ok[i] = ProtokollSchreiben(*logs[i]);
    };
    std::vector<std::thread> faeden;
    try {
        for (int k = 1; k < FAEDEN; ++k)
            faeden.emplace_back(arbeiten);
    } catch (const std::system_error &) {
        // No thread to be had: this one does it all.
    }
    arbeiten();
    for (std::thread &t : faeden)
        t.join();
}

// The directory of a name ("" for the working directory).
std::string VerzeichnisVon(const std::string &s)
{
    size_t i = s.rfind('/');
    return i == std::string::npos ? std::string() : s.substr(0, i);
}

// The gaps as the file keeps them: "LOG YYYY-MM-DD ANZAHL" a line, the
// lines given up and those still waiting. Under mtxJournal.
std::string FehltText()
{
    std::vector<tLuecke> alle = luecken;
    for (const auto &p : journal)
        for (const std::deque<tEintrag> *q : {&p->offen, &p->neu})
            for (const tEintrag &e : *q) {
                bool blDa = false;
                for (tLuecke &l : alle)
                    if (l.sLog == p->sName && l.lTag == e.lTag) {
                        ++l.ulAnz;
                        blDa = true;
                        break;
                    }
                if (!blDa)
                    alle.push_back({p->sName, e.lTag, 1});
            }
    std::sort(alle.begin(), alle.end(), [](const tLuecke &a, const tLuecke &b) {
        return std::tie(a.sLog, a.lTag) < std::tie(b.sLog, b.lTag);
    });
    std::string s;
    char sz[96];
    for (const tLuecke &l : alle) {
        std::snprintf(sz, sizeof sz, " %04ld-%02ld-%02ld %lu\n", l.lTag / 10000, l.lTag / 100 % 100,
                      l.lTag % 100, l.ulAnz);
        s += l.sLog + sz;
    }
    return s;
}

// Brings FEHLT_DATEI up to date; tried again each round until it succeeds.
// True when the file says s.
bool FehltSchreiben(const std::string &s)
{
    if (s == sFehltGeschrieben)
        return true;
    if (s.empty()) {
        if ((plFile.pUnlink(FEHLT_DATEI) == 0 || errno == ENOENT) && PlSyncDirectoryOf(FEHLT_DATEI) == 0) {
            sFehltGeschrieben.clear();
            return true;
        }
        return false;
    }
    PlReplace rep;
    if (PlReplaceBegin(&rep, FEHLT_DATEI) != 0)
        return false;
    if (PlReplaceWrite(&rep, s.data(), s.size()) != 0) {
        PlReplaceAbandon(&rep);
        return false;
    }
    if (PlReplaceCommit(&rep, FEHLT_DATEI) != 0)
        return false;
    sFehltGeschrieben = s;
    return true;
}

// One round: the logs' new entries are written where they belong and
// flushed, each log once; the directories of new logs are flushed; then,
// only when every log is safe, the data files are saved as their passes
// left them, with one directory flush. What fails stays for the next
// round. 0 when nothing waits any more.
ULONG Runde()
{
    std::lock_guard<std::mutex> lockRunde(mtxRunde);
    std::vector<tProtokoll *> logs;
    std::vector<tAbbild> saves;
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        for (const auto &p : journal) {
            for (tEintrag &e : p->neu)
                p->offen.push_back(std::move(e));
            p->neu.clear();
            if (!p->offen.empty() || p->blVerzeichnis)
                logs.push_back(p.get());
        }
        Begrenzen();
        blRundeLaeuft = true;
        saves = abbilder;
    }
    std::vector<char> ok;
    LogsSchreiben(logs, ok);
    // New logs' directory entries, one flush per directory.
    std::vector<std::string> dirsOk, dirsFehler;
    for (size_t i = 0; i < logs.size(); ++i) {
        tProtokoll &p = *logs[i];
        if (!ok[i]) {
            Fehler(p.sName.c_str(), p.pszWas, p.iErrno);
            continue;
        }
        if (!p.blVerzeichnis)
            continue;
        std::string sDir = VerzeichnisVon(p.sName);
        if (std::find(dirsOk.begin(), dirsOk.end(), sDir) == dirsOk.end() &&
            std::find(dirsFehler.begin(), dirsFehler.end(), sDir) == dirsFehler.end()) {
            if (PlSyncDirectoryOf(p.sName.c_str()) == 0)
                dirsOk.push_back(sDir);
            else {
                dirsFehler.push_back(sDir);
                Fehler(p.sName.c_str(), "Verzeichnis kann nicht gesichert werden", errno);
            }
        }
        if (std::find(dirsOk.begin(), dirsOk.end(), sDir) != dirsOk.end())
            p.blVerzeichnis = false;
        else
            ok[i] = 0;
    }
    bool blAlleSicher = true;
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        for (size_t i = 0; i < logs.size(); ++i) {
            tProtokoll &p = *logs[i];
            if (!ok[i]) {
                blAlleSicher = false;
                continue;
            }
            size_t cb = 0;
            for (const tEintrag &e : p.offen)
                cb += e.sText.size();
            if (cb > 0)
                tlsEinheit.blErfolg = true;
            p.offOrt += static_cast<off_t>(cb);
            cbVorrat -= cb;
            p.offen.clear();
        }
        blRundeLaeuft = false;
        Begrenzen();
    }
    // The data files never get ahead of their lines.
    if (blAlleSicher && !saves.empty()) {
        std::vector<const tAbbild *> gespeichert;
        for (const tAbbild &a : saves)
            if (SaveRecords(a.sName.c_str(), a.sDaten.data(), a.cbRecord, a.iAnz, false) == 0)
                gespeichert.push_back(&a);
        if (!gespeichert.empty() && PlSyncDirectoryOf(gespeichert.front()->sName.c_str()) != 0) {
            Fehler(gespeichert.front()->sName.c_str(), "Verzeichnis kann nicht gesichert werden", errno);
            gespeichert.clear();
        }
        std::lock_guard<std::mutex> lock(mtxJournal);
        for (const tAbbild *pa : gespeichert)
            for (auto it = abbilder.begin(); it != abbilder.end(); ++it)
                if (it->sName == pa->sName && it->ullStand == pa->ullStand) {
                    abbilder.erase(it);
                    break;
                }
    }
    std::string sFehlt;
    bool blWartet;
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        sFehlt = FehltText();
        blWartet = JournalVoll();
    }
    // The list for the record is tried again with everything else.
    if (!FehltSchreiben(sFehlt))
        blWartet = true;
    EinheitAbschliessen(true);
    return blWartet ? 1 : 0;
}

// The writer thread: a round when woken, and every MS_NEUER_VERSUCH while
// something waits, so a disk that comes back makes everything safe without
// anything else happening.
constexpr auto MS_NEUER_VERSUCH = std::chrono::milliseconds(2000);

void Schreiber()
{
    std::unique_lock<std::mutex> lock(mtxSchreiber);
    bool blWartet = false;
    while (!blSchreiberEnde) {
        if (!blSchreiberArbeit) {
            if (blWartet)
                cvSchreiber.wait_for(lock, MS_NEUER_VERSUCH,
                                     [] { return blSchreiberArbeit || blSchreiberEnde; });
            else
                cvSchreiber.wait(lock, [] { return blSchreiberArbeit || blSchreiberEnde; });
            if (blSchreiberEnde)
                break;
        }
        blSchreiberArbeit = false;
        lock.unlock();
        blWartet = Runde() != 0;
        lock.lock();
    }
}

// Hands the journal to the writer thread, or, where none runs, writes it now.
void Wecken()
{
    if (!blSchreiberLaeuft) {
        Runde();
        return;
    }
    std::lock_guard<std::mutex> lock(mtxSchreiber);
    blSchreiberArbeit = true;
    cvSchreiber.notify_one();
}
} // namespace

std::unique_lock<std::mutex> ProtokollRundenSperren()
{
    return std::unique_lock<std::mutex>(mtxRunde);
}

void DatenVorbelegen()
{
    for (int i = 0; i < TLN_ANZ; ++i) {
        std::strcpy(tVgbDaten[i].Datum, "00.00.00");
        std::strcpy(tVgbDaten[i].Uhrzeit, "00:00");
        std::strcpy(tVgbDaten[i].Ziel, "Keine Daten");
        std::strcpy(tVgbDaten[i].Einheiten, "0");
        std::strcpy(tVgbDaten[i].Betrag, "0,00 DM");
        std::snprintf(tSetupDaten.BezTln[i], sizeof(tSetupDaten.BezTln[i]), "Tln %d", i + TLN_ERSTE);
    }
    for (int i = 0; i < GEB_ANZ; ++i) {
        std::strcpy(tGebDaten[i].Datum, "00.00.00");
        std::strcpy(tGebDaten[i].Uhrzeit, "00:00");
        std::strcpy(tGebDaten[i].Einheiten, "0");
        std::strcpy(tGebDaten[i].Betrag, "Keine Daten");
    }
    tSetupDaten.ComPortNr = 1;
    std::strcpy(tSetupDaten.ComPort, "COM1");
    tSetupDaten.blZT48 = 1;
    tSetupDaten.szCfgFileName[0] = '\0';
    tSetupDaten.szPbkFileName[0] = '\0';
}

ULONG WriteLog(const char *pszLogFileName, const char *pszLogEintrag, USHORT usMode)
{
    (void)usMode;
    // Text and line end go out in one piece, so a reader never meets half a line.
    tEintrag e{tlsEinheit.blZeile ? tlsZeile : ++ullZeilen, Heute(), std::string(pszLogEintrag) + "\r\n"};
    bool blAllein = !InDurchgang() && !tlsEinheit.blZeile;
    tProtokoll *p;
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        p = &ProtokollVon(pszLogFileName);
        cbVorrat += e.sText.size();
        p->neu.push_back(std::move(e));
        Begrenzen();
    }
    if (!blAllein)
        return 0;
    // A line on its own is safe, or kept, when this returns.
    Runde();
    std::lock_guard<std::mutex> lock(mtxJournal);
    if (p->neu.empty() && p->offen.empty())
        return 0;
    return p->pszWas == szNichtZuOeffnen ? 1 : 2;
}

void ZeileBeginnen(BOOL blLeser)
{
    if (blLeser && !tlsDurchgaenge && !tDg.blOffen)
        tlsDurchgaenge = true;
    if (!tlsDurchgaenge) {
        mtxDaten.lock();
    } else if (!tDg.blOffen) {
        mtxDaten.lock();
        tDg.blOffen = true;
    }
    tlsEinheit.blZeile = true;
    tlsZeile = ++ullZeilen;
}

void ZeileBeenden()
{
    tlsEinheit.blZeile = false;
    if (!tlsDurchgaenge) {
        mtxDaten.unlock();
        // Outside a pass a line is written at once.
        Runde();
    }
}

ULONG DurchgangEnde()
{
    tlsDurchgaenge = true;
    if (tDg.blOffen) {
        // The records as the pass leaves them; saved once its lines are safe.
        {
            std::lock_guard<std::mutex> lock(mtxJournal);
            for (int i = 0; i < tDg.iSaves; ++i) {
                const tSaveOffen &s = tDg.aSaves[i];
                AbbildAblegen(s.szName, s.pvRecords, s.cbRecord, s.iAnz);
            }
        }
        tDg.iSaves = 0;
        tDg.blOffen = false;
        mtxDaten.unlock();
        Wecken();
    }
    std::lock_guard<std::mutex> lock(mtxZustand);
    ULONG ulRc = ulZustandStand != tlsStandGesehen ? 1 : 0;
    tlsStandGesehen = ulZustandStand;
    return ulRc;
}

void SchreibZustand(tSchreibZustand *pZustand)
{
    std::lock_guard<std::mutex> lock(mtxZustand);
    *pZustand = tZustand;
}

void SchreibZustandMelden(void (*pfnMelden)())
{
    std::lock_guard<std::mutex> lock(mtxZustand);
    pfnZustandRuf = pfnMelden;
}

void SchreibZustandQuittieren()
{
    void (*pfnRuf)();
    {
        std::lock_guard<std::mutex> lock(mtxZustand);
        if (tZustand.ulNichtGeschrieben == 0)
            return;
        PlMeldung(MELDUNG_INFO, "zt48: %lu nicht protokollierte Zeilen quittiert",
                  static_cast<unsigned long>(tZustand.ulNichtGeschrieben));
        tZustand.ulNichtGeschrieben = 0;
        tZustand.llQuittiert = ClockSekunden();
        ++ulZustandStand;
        pfnRuf = pfnZustandRuf;
    }
    if (pfnRuf != nullptr)
        pfnRuf();
}

void ProtokolleStarten()
{
    std::lock_guard<std::mutex> lock(mtxSchreiber);
    if (blSchreiberLaeuft)
        return;
    blSchreiberEnde = false;
    blSchreiberArbeit = true; // what waits from before, at once
    try {
        thrSchreiber = std::thread(Schreiber);
        blSchreiberLaeuft = true;
    } catch (const std::system_error &) {
        // Without the thread every pass writes its lines itself.
        PlMeldung(MELDUNG_WARNUNG,
                  "zt48: kein eigener Faden fuer die Protokolle; der Leser schreibt sie selbst");
    }
}

ULONG ProtokolleSichern()
{
    return Runde();
}

void ProtokolleBeenden()
{
    {
        std::lock_guard<std::mutex> lock(mtxSchreiber);
        if (!blSchreiberLaeuft)
            return;
        blSchreiberEnde = true;
        cvSchreiber.notify_one();
    }
    thrSchreiber.join();
    blSchreiberLaeuft = false;
    // The last lines get one more try; what still cannot be written is
    // given up and said, never silently dropped.
    if (Runde() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mtxJournal);
        for (const auto &p : journal) {
            for (std::deque<tEintrag> *q : {&p->offen, &p->neu}) {
                for (const tEintrag &e : *q)
                    Aufgeben(p->sName, e, "beim Beenden nicht zu schreiben");
                q->clear();
            }
        }
        FehltSchreiben(FehltText());
    }
    EinheitAbschliessen(false);
}

void ProtokollLueckenLaden()
{
    int fd = PlOpenRead(FEHLT_DATEI);
    if (fd < 0)
        return;
    std::string s;
    char ach[4096];
    for (ssize_t n; (n = PlReadFull(fd, ach, sizeof ach)) > 0;)
        s.append(ach, static_cast<size_t>(n));
    PlClose(fd);
    std::lock_guard<std::mutex> lock(mtxJournal);
    luecken.clear();
    // What a recorder that ended without writing kept is missing for good.
    for (const tProtokollLuecke &l : ProtokollLueckenLesen(s))
        luecken.push_back({l.sLog, l.lTag, l.ulAnz});
    sFehltGeschrieben = s;
}

std::vector<tProtokollLuecke> ProtokollLueckenLesen(const std::string &sText)
{
    std::vector<tProtokollLuecke> v;
    size_t i = 0;
    while (i < sText.size()) {
        size_t j = sText.find('\n', i);
        if (j == std::string::npos)
            j = sText.size();
        std::string sZeile = sText.substr(i, j - i);
        i = j + 1;
        char szLog[64];
        int iJahr, iMonat, iTag;
        unsigned long ulAnz;
        if (std::sscanf(sZeile.c_str(), "%63s %d-%d-%d %lu", szLog, &iJahr, &iMonat, &iTag, &ulAnz) == 5)
            v.push_back({szLog, static_cast<long>(iJahr) * 10000 + iMonat * 100 + iTag, ulAnz});
    }
    return v;
}

void DateienAufraeumen()
{
    ProtokollLueckenLaden();
    for (const char *pszName : {"ZT48Vgb.Dat", "ZT48Geb.Dat", "ZT48Cfg.Dat"})
        PlReplaceLeftovers(pszName);
    // Every log the evaluation may write: extension numbers are two digits.
    auto reparieren = [](const char *pszName) {
        int fd = PlOpenAppendExisting(pszName);
        if (fd < 0)
            return;
        long cb = PlAppendRepair(fd);
        if (cb > 0)
            PlMeldung(MELDUNG_WARNUNG, "zt48: \"%s\": %s (%ld Bytes) entfernt", pszName,
                      Cp850ToUtf8("unvollständige letzte Zeile").c_str(), cb);
        PlClose(fd);
    };
    for (const char *pszName : {"ZT48.Log", "ZT48Tln.log", "ZT48Geb.log", "Summe.log"})
        reparieren(pszName);
    char szName[32];
    for (unsigned u = 0; u < 100; ++u) {
        std::snprintf(szName, sizeof(szName), "Tln%u.log", u);
        reparieren(szName);
        std::snprintf(szName, sizeof(szName), "Tln%uGeb.log", u);
        reparieren(szName);
    }
}

ULONG DatenLadeFehler(char *pszText, size_t cbText)
{
    std::lock_guard<std::mutex> lock(mtxGesperrt);
    size_t cch = 0;
    pszText[0] = '\0';
    for (int i = 0; i < iGesperrt && cch < cbText; ++i) {
        int n =
            std::snprintf(pszText + cch, cbText - cch, "Die Datei \"%s\" kann nicht gelesen werden (%s).\n",
                          aGesperrt[i].szName, Ursache(aGesperrt[i].szName, aGesperrt[i].iErrno).c_str());
        if (n < 0)
            break;
        cch += static_cast<size_t>(n);
    }
    if (iGesperrt > 0 && cch < cbText)
        std::snprintf(pszText + cch, cbText - cch,
                      "Sie wird erst wieder gespeichert, wenn sie gelesen werden kann.");
    return iGesperrt > 0 ? 1 : 0;
}

ULONG VgbDatenSave(const char *pszFileName)
{
    return Save(pszFileName, tVgbDaten, sizeof(tVgbDaten[0]), TLN_ANZ);
}

ULONG VgbDatenLoad(const char *pszFileName)
{
    return LoadRecords(pszFileName, tVgbDaten, sizeof(tVgbDaten[0]), TLN_ANZ);
}

ULONG TlnGebDatenSave(const char *pszFileName)
{
    return Save(pszFileName, tGebDaten, sizeof(tGebDaten[0]), GEB_ANZ);
}

ULONG TlnGebDatenLoad(const char *pszFileName)
{
    return LoadRecords(pszFileName, tGebDaten, sizeof(tGebDaten[0]), GEB_ANZ);
}

// The settings are saved at once always: the setup dialog is no pass.
ULONG SetupDatenSave(const char *pszFileName)
{
    ULONG ulRc = SaveRecords(pszFileName, &tSetupDaten, sizeof(tSetupDaten), 1, true);
    if (!tlsEinheit.blZeile)
        EinheitAbschliessen(false);
    return ulRc;
}

ULONG SetupDatenLoad(const char *pszFileName)
{
    return LoadRecords(pszFileName, &tSetupDaten, sizeof(tSetupDaten), 1);
}

std::string SperreFehlerText(const char *pszDatei, int iErrno)
{
    const char *pszUrsache;
    switch (iErrno) {
    case ELOOP:
        pszUrsache = "sie ist eine symbolische Verknüpfung";
        break;
    case EISDIR:
        pszUrsache = "sie ist ein Verzeichnis";
        break;
    case EINVAL:
        pszUrsache = "sie ist keine gewöhnliche Datei";
        break;
    case EACCES:
    case EPERM:
        pszUrsache = "keine Berechtigung";
        break;
    case EROFS:
        pszUrsache = "Dateisystem nur lesbar";
        break;
    case ENOSPC:
        pszUrsache = "kein Platz mehr auf dem Datenträger";
        break;
    case ENOENT:
    case ENOTDIR:
        pszUrsache = "Verzeichnis nicht vorhanden";
        break;
    default:
        pszUrsache = nullptr;
        break;
    }
    const std::string sUrsache = pszUrsache != nullptr ? pszUrsache : FehlerUrsache(iErrno);
    return std::string("Die Sperrdatei ") + pszDatei + " ist nicht benutzbar: " + sUrsache +
           ". Ohne sie wird nicht aufgezeichnet.";
}
