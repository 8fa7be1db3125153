// The records, their data files (plain byte images, no header), the logs, and
// the reader's group commit: lines written at once, flushed once per pass.
#include "util.h"
#include "zt48file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <locale.h>

#include "plcodepage.h"
#include "plfile.h"
#include "plmeldung.h"

tVbgDatentyp tVgbDaten[TLN_ANZ];
tGebDatentyp tGebDaten[GEB_ANZ];
tSetuptyp tSetupDaten;
std::mutex mtxDaten;

namespace
{
// What one unit of writing (a pass, a line outside a pass, or a single save)
// met, folded into the write state when the unit ends.
struct tEinheit {
    bool blFehler;     // something could not be written
    bool blErfolg;     // something was written
    bool blZeile;      // inside ZeileBeginnen .. ZeileBeenden
    bool blZeileFehlt; // the current line misses a log entry
    ULONG ulFehlend;   // lines of this unit that miss a log entry
    char szText[160];  // the unit's first failure
};
thread_local tEinheit tlsEinheit;
thread_local bool tlsDurchgaenge; // this thread ends its passes with DurchgangEnde
thread_local ULONG tlsStandGesehen;

std::mutex mtxZustand;
tSchreibZustand tZustand; // under mtxZustand
ULONG ulZustandStand;     // counts changes of tZustand, under mtxZustand

// The open pass; only the thread that drives passes touches it.
enum { LOG_MAX = 24, SAVE_MAX = 4, CCH_NAME = 40 };
struct tLogOffen {
    char szName[CCH_NAME];
    int fd;
    bool blNeu;
};
struct tSaveOffen {
    char szName[CCH_NAME];
    const void *pvRecords;
    size_t cbRecord;
    int iAnz;
};
struct tDurchgang {
    std::atomic<bool> blOffen; // mtxDaten is held for it
    int iLogs;
    tLogOffen aLogs[LOG_MAX];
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

// Notes a failure of the unit; blLog: a log entry of the current line is missing.
void Fehler(const char *pszName, const char *pszWas, int iErrno, bool blLog = false)
{
    tEinheit &e = tlsEinheit;
    if (!e.blFehler)
        std::snprintf(e.szText, sizeof(e.szText), "\"%s\" %s (%s)", pszName, pszWas,
                      FehlerUrsache(iErrno).c_str());
    e.blFehler = true;
    if (e.blZeile && blLog)
        e.blZeileFehlt = true;
}

// Folds the unit into the write state; a unit that wrote without a failure
// ends a failure state only when bZuruecksetzen (the reader's units).
void EinheitAbschliessen(bool bZuruecksetzen)
{
    tEinheit &e = tlsEinheit;
    if (!e.blFehler && !e.blErfolg && e.ulFehlend == 0)
        return;
    std::lock_guard<std::mutex> lock(mtxZustand);
    bool blGeaendert = e.ulFehlend != 0;
    tZustand.ulNichtGeschrieben += e.ulFehlend;
    if (e.blFehler) {
        if (!tZustand.blFehler || std::strcmp(tZustand.szText, e.szText) != 0) {
            tZustand.blFehler = TRUE;
            std::snprintf(tZustand.szText, sizeof(tZustand.szText), "%s", e.szText);
            PlMeldung(MELDUNG_FEHLER, "zt48: %s", Cp850ToUtf8(std::string_view(tZustand.szText)).c_str());
            blGeaendert = true;
        }
    } else if (e.blErfolg && bZuruecksetzen && tZustand.blFehler) {
        tZustand.blFehler = FALSE;
        tZustand.szText[0] = '\0';
        PlMeldung(MELDUNG_INFO, "zt48: Protokolle und Daten werden wieder geschrieben (%lu Zeilen fehlen)",
                  static_cast<unsigned long>(tZustand.ulNichtGeschrieben));
        blGeaendert = true;
    }
    if (blGeaendert)
        ++ulZustandStand;
    e.blFehler = e.blErfolg = false;
    e.ulFehlend = 0;
    e.szText[0] = '\0';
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
              pszName, FehlerText(iErrno).c_str());
}

// Replaces the file by the records, one record per write, index 0 first.
// bVerzeichnis: flush the directory too (the pass does it once for all).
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

// A save now, or, in a pass, once at its end with the records as they are then.
ULONG Save(const char *pszFileName, const void *pvRecords, size_t cbRecord, int iAnz)
{
    if (!InDurchgang()) {
        ULONG ulRc = SaveRecords(pszFileName, pvRecords, cbRecord, iAnz, true);
        if (!tlsEinheit.blZeile)
            EinheitAbschliessen(false);
        return ulRc;
    }
    if (int iErrno = Gesperrt(pszFileName)) {
        Fehler(pszFileName, "wird nicht gespeichert, beim Laden nicht lesbar", iErrno);
        return 1;
    }
    for (int i = 0; i < tDg.iSaves && i < SAVE_MAX; ++i)
        if (std::strcmp(tDg.aSaves[i].szName, pszFileName) == 0 && tDg.aSaves[i].pvRecords == pvRecords)
            return 0;
    if (tDg.iSaves == SAVE_MAX || std::strlen(pszFileName) >= CCH_NAME)
        return SaveRecords(pszFileName, pvRecords, cbRecord, iAnz, true);
    tSaveOffen &s = tDg.aSaves[tDg.iSaves++];
    std::snprintf(s.szName, CCH_NAME, "%s", pszFileName);
    s.pvRecords = pvRecords;
    s.cbRecord = cbRecord;
    s.iAnz = iAnz;
    return 0;
}

// Reads the records straight into place; a record at which the file ends keeps
// what was read into its front and its earlier contents behind.
ULONG LoadRecords(const char *pszFileName, void *pvRecords, size_t cbRecord, int iAnz)
{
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

// Opens a log for appending; a last line left torn by a killed program is
// cut off first and said on stderr. fd or -1 (errno kept).
int LogOeffnen(const char *pszName, bool *pblNeu)
{
    int fd = PlAppendOpen(pszName, pblNeu);
    if (fd < 0 || *pblNeu)
        return fd;
    long cb = PlAppendRepair(fd);
    if (cb > 0)
        PlMeldung(MELDUNG_WARNUNG, "zt48: \"%s\": %s (%ld Bytes) entfernt", pszName,
                  Cp850ToUtf8("unvollständige letzte Zeile").c_str(), cb);
    return fd;
}

// Appends one line durably at once. 0, 1 cannot open, 2 cannot write or flush.
ULONG LogSofort(const char *pszName, const std::string &sZeile)
{
    bool blNeu;
    int fd = LogOeffnen(pszName, &blNeu);
    if (fd < 0)
        return 1;
    ULONG ulRc = PlAppendWhole(fd, sZeile.data(), sZeile.size()) == 0 && PlSync(fd) == 0 ? 0 : 2;
    int iErrno = errno;
    PlClose(fd);
    if (ulRc == 0 && blNeu)
        PlSyncDirectoryOf(pszName);
    errno = iErrno;
    return ulRc;
}

// The open log of the pass, opened on its first line; nullptr when the pass
// keeps no more (the append is then made durable at once).
tLogOffen *LogDesDurchgangs(const char *pszName, int *piErrno)
{
    for (int i = 0; i < tDg.iLogs; ++i)
        if (std::strcmp(tDg.aLogs[i].szName, pszName) == 0)
            return &tDg.aLogs[i];
    if (tDg.iLogs == LOG_MAX || std::strlen(pszName) >= CCH_NAME)
        return nullptr;
    tLogOffen &l = tDg.aLogs[tDg.iLogs];
    l.fd = LogOeffnen(pszName, &l.blNeu);
    if (l.fd < 0) {
        *piErrno = errno;
        return nullptr;
    }
    std::snprintf(l.szName, CCH_NAME, "%s", pszName);
    ++tDg.iLogs;
    return &l;
}

// Flushes the directory of each name once.
void VerzeichnisseSichern(const char *const *ppszNamen, int iAnz)
{
    for (int i = 0; i < iAnz; ++i) {
        const char *pszSlash = std::strrchr(ppszNamen[i], '/');
        size_t cchDir = pszSlash == nullptr ? 0 : static_cast<size_t>(pszSlash - ppszNamen[i]);
        bool blSchon = false;
        for (int j = 0; j < i && !blSchon; ++j) {
            const char *pszSlashJ = std::strrchr(ppszNamen[j], '/');
            size_t cchDirJ = pszSlashJ == nullptr ? 0 : static_cast<size_t>(pszSlashJ - ppszNamen[j]);
            blSchon = cchDir == cchDirJ && std::strncmp(ppszNamen[i], ppszNamen[j], cchDir) == 0;
        }
        if (!blSchon && PlSyncDirectoryOf(ppszNamen[i]) != 0)
            Fehler(ppszNamen[i], "Verzeichnis kann nicht gesichert werden", errno);
    }
}
} // namespace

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
    // Text and line end go out in one write, so a reader never meets half a line.
    std::string sZeile(pszLogEintrag);
    sZeile += "\r\n";
    ULONG ulRc;
    if (InDurchgang()) {
        int iErrno = 0;
        tLogOffen *pLog = LogDesDurchgangs(pszLogFileName, &iErrno);
        if (pLog == nullptr && iErrno != 0) {
            Fehler(pszLogFileName, "kann nicht geöffnet werden", iErrno, true);
            return 1;
        }
        if (pLog != nullptr)
            ulRc = PlAppendWhole(pLog->fd, sZeile.data(), sZeile.size()) == 0 ? 0 : 2;
        else
            ulRc = LogSofort(pszLogFileName, sZeile);
    } else {
        ulRc = LogSofort(pszLogFileName, sZeile);
    }
    if (ulRc == 0)
        tlsEinheit.blErfolg = true;
    else
        Fehler(pszLogFileName, ulRc == 1 ? "kann nicht geöffnet werden" : "kann nicht geschrieben werden",
               errno, true);
    if (!InDurchgang() && !tlsEinheit.blZeile)
        EinheitAbschliessen(false);
    return ulRc;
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
    tlsEinheit.blZeileFehlt = false;
}

void ZeileBeenden()
{
    tEinheit &e = tlsEinheit;
    if (e.blZeileFehlt)
        ++e.ulFehlend;
    e.blZeile = e.blZeileFehlt = false;
    if (!tlsDurchgaenge) {
        mtxDaten.unlock();
        EinheitAbschliessen(true);
    }
}

// Flushes the pass's logs. A backlog's pass touches many logs; their
// flushes wait for the disk side by side, so the journal can take them in
// one commit, instead of one after another. A few logs, as one call
// touches, are flushed by this thread alone. *piErrno gets each failure's
// errno, 0 for a success.
void LogsSichern(int *piErrno)
{
    enum { PARALLEL_AB = 5, FAEDEN = 4 };
    auto sichern = [piErrno](int i) {
        errno = 0;
        piErrno[i] = PlSync(tDg.aLogs[i].fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
    };
    if (tDg.iLogs < PARALLEL_AB) {
        for (int i = 0; i < tDg.iLogs; ++i)
            sichern(i);
        return;
    }
    std::atomic<int> iNaechster{0};
    auto arbeiten = [&] {
        for (int i; (i = iNaechster++) < tDg.iLogs;)
            sichern(i);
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

ULONG DurchgangEnde()
{
    tlsDurchgaenge = true;
    if (tDg.blOffen) {
        // Logs first: a data file is never ahead of the lines it came from.
        const char *apszVerzeichnis[LOG_MAX + SAVE_MAX];
        int iVerzeichnis = 0;
        int aiErrno[LOG_MAX];
        LogsSichern(aiErrno);
        for (int i = 0; i < tDg.iLogs; ++i) {
            tLogOffen &l = tDg.aLogs[i];
            if (aiErrno[i] != 0)
                Fehler(l.szName, "kann nicht auf die Platte geschrieben werden", aiErrno[i]);
            PlClose(l.fd);
            if (l.blNeu)
                apszVerzeichnis[iVerzeichnis++] = l.szName;
        }
        for (int i = 0; i < tDg.iSaves; ++i) {
            const tSaveOffen &s = tDg.aSaves[i];
            if (SaveRecords(s.szName, s.pvRecords, s.cbRecord, s.iAnz, false) == 0)
                apszVerzeichnis[iVerzeichnis++] = s.szName;
        }
        VerzeichnisseSichern(apszVerzeichnis, iVerzeichnis);
        tDg.iLogs = 0;
        tDg.iSaves = 0;
        tDg.blOffen = false;
        mtxDaten.unlock();
    }
    EinheitAbschliessen(true);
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

void DateienAufraeumen()
{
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
                          aGesperrt[i].szName, FehlerUrsache(aGesperrt[i].iErrno).c_str());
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
