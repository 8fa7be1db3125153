// The records, their data files (plain byte images, no header) and the logs.
#include "zt48file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "plfile.h"

tVbgDatentyp tVgbDaten[TLN_ANZ];
tGebDatentyp tGebDaten[GEB_ANZ];
tSetuptyp tSetupDaten;
std::mutex mtxDaten;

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
    return static_cast<ULONG>(PlAppend(pszLogFileName, sZeile.data(), sZeile.size()));
}

namespace {
// Replaces the file by the records, one record per write, index 0 first.
ULONG SaveRecords(const char *pszFileName, const void *pvRecords, size_t cbRecord, int iAnz)
{
    PlReplace rep;
    if (PlReplaceBegin(&rep, pszFileName) != 0)
        return 1;
    const char *pRecord = static_cast<const char *>(pvRecords);
    for (int i = 0; i < iAnz; ++i, pRecord += cbRecord) {
        if (PlReplaceWrite(&rep, pRecord, cbRecord) != 0) {
            PlReplaceAbandon(&rep);
            return 2;
        }
    }
    return PlReplaceCommit(&rep, pszFileName) == 0 ? 0 : 2;
}

// Reads the records straight into place; a record at which the file ends keeps
// what was read into its front and its earlier contents behind.
ULONG LoadRecords(const char *pszFileName, void *pvRecords, size_t cbRecord, int iAnz)
{
    int fd = PlOpenRead(pszFileName);
    if (fd < 0)
        return 1;
    char *pRecord = static_cast<char *>(pvRecords);
    for (int i = 0; i < iAnz; ++i, pRecord += cbRecord) {
        if (PlReadFull(fd, pRecord, cbRecord) != static_cast<ssize_t>(cbRecord)) {
            PlClose(fd);
            return 2;
        }
    }
    PlClose(fd);
    return 0;
}
} // namespace

ULONG VgbDatenSave(const char *pszFileName)
{
    return SaveRecords(pszFileName, tVgbDaten, sizeof(tVgbDaten[0]), TLN_ANZ);
}

ULONG VgbDatenLoad(const char *pszFileName)
{
    return LoadRecords(pszFileName, tVgbDaten, sizeof(tVgbDaten[0]), TLN_ANZ);
}

ULONG TlnGebDatenSave(const char *pszFileName)
{
    return SaveRecords(pszFileName, tGebDaten, sizeof(tGebDaten[0]), GEB_ANZ);
}

ULONG TlnGebDatenLoad(const char *pszFileName)
{
    return LoadRecords(pszFileName, tGebDaten, sizeof(tGebDaten[0]), GEB_ANZ);
}

ULONG SetupDatenSave(const char *pszFileName)
{
    return SaveRecords(pszFileName, &tSetupDaten, sizeof(tSetupDaten), 1);
}

ULONG SetupDatenLoad(const char *pszFileName)
{
    return LoadRecords(pszFileName, &tSetupDaten, sizeof(tSetupDaten), 1);
}
