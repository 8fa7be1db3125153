// Evaluation of the telephone system's charge lines: which kind a line is, the
// fixed columns cut out of it, the records it updates and the logs it reaches.
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "util.h"
#include "zt48com.h"
#include "zt48file.h"

USHORT usAktTlnNr = 0;
tVbgDatentyp tTmpVgbDaten = {};

namespace
{
// A call's first line was the last charge line: its second is due.
bool fRufOffen = false;
} // namespace

namespace
{
// Longest line the telephone system sends, and the suffix added to totals.
enum { CCH_ZEILE = 80, CCH_SUFFIX = 16 };

// Reception date dd.mm.yy from the workstation's clock.
void EmpfangsDatum(char szDatum[16])
{
    struct date tDatum;
    getdate(&tDatum);
    std::snprintf(szDatum, 16, "%d.%d.%d", tDatum.da_day, tDatum.da_mon, tDatum.da_year);
    if (tDatum.da_day < 10)
        strins(szDatum, '0', 0);
    if (tDatum.da_mon < 10)
        strins(szDatum, '0', 3);
    strdel(szDatum, 6); // drop the century
    strdel(szDatum, 6);
}

// Reception time hh:mm from the workstation's clock.
void EmpfangsZeit(char szZeit[16])
{
    struct time tZeit;
    gettime(&tZeit);
    std::snprintf(szZeit, 16, "%d:%d", tZeit.ti_hour, tZeit.ti_min);
    if (tZeit.ti_hour < 10)
        strins(szZeit, '0', 0);
    if (tZeit.ti_min < 10)
        strins(szZeit, '0', 3);
}

bool TlnGueltig(USHORT usTlnNr)
{
    return usTlnNr >= TLN_ERSTE && usTlnNr <= TLN_LETZTE;
}

// The text of a total line as logged: the line, a blank, date, ", ", time.
void MitSuffix(char *pszLog, size_t cbLog, const char *pszZeile, const char *pszDatum, const char *pszZeit)
{
    std::snprintf(pszLog, cbLog, "%s %s, %s", pszZeile, pszDatum, pszZeit);
}

void LogTln(const char *pszFormat, USHORT usTlnNr, const char *pszZeile)
{
    char szName[32];
    std::snprintf(szName, sizeof(szName), pszFormat, usTlnNr);
    WriteLog(szName, pszZeile, 0);
}
} // namespace

namespace
{
// A number right-aligned in cch columns from iSpalte (counted from 1):
// blanks, then at least one digit up to the field's last column.
bool Zahlenfeld(const char *pszZeile, size_t iSpalte, size_t cch)
{
    if (std::strlen(pszZeile) < iSpalte - 1 + cch)
        return false;
    bool fZiffer = false;
    for (size_t i = 0; i < cch; ++i) {
        char c = pszZeile[iSpalte - 1 + i];
        if (c >= '0' && c <= '9')
            fZiffer = true;
        else if (c != ' ' || fZiffer)
            return false;
    }
    return fZiffer;
}
} // namespace

BOOL ZeileGanz(const char *pszZeile)
{
    // The same order of kinds as the evaluation's.
    if (std::strstr(pszZeile, "Tln") != nullptr)
        return std::strlen(pszZeile) >= 13 && std::strncmp(pszZeile + 10, "Tln", 3) == 0 ? TRUE : FALSE;
    // The units in their columns, and the amount's columns reached: the
    // rest of a cut line is shorter by the cut.
    if (std::strstr(pszZeile, "Summe") != nullptr)
        return Zahlenfeld(pszZeile, 32, 5) && std::strlen(pszZeile) >= 47 + 13 - 1 ? TRUE : FALSE;
    if (std::strstr(pszZeile, "Einheiten") != nullptr)
        return Zahlenfeld(pszZeile, 30, 5) && std::strlen(pszZeile) >= 45 + 13 - 1 ? TRUE : FALSE;
    return TRUE;
}

BOOL RufOffen()
{
    return fRufOffen ? TRUE : FALSE;
}

void ZeileNurProtokollieren(const char *pszZeile)
{
    ZeileBeginnen(blComLogAktiv);
    WriteLog("ZT48.Log", pszZeile, 0);
    ZeileBeenden();
}

ULONG Auswertung(const char *pszAuswerteString)
{
    // Holds mtxDaten for the line, or, while the reader runs (only it
    // evaluates then), from the first line of a pass to the pass's end.
    ZeileBeginnen(blComLogAktiv);

    // Fields are cut from a zero-filled copy: a line shorter than a field's
    // columns gives a short field, never bytes of an earlier line.
    char szZeile[CCH_ZEILE + 64] = {};
    std::strncpy(szZeile, pszAuswerteString, CCH_ZEILE);
    char szLog[CCH_ZEILE + CCH_SUFFIX + 1 + 64];
    char szNr[3], szDatum[16], szZeit[16];

    WriteLog("ZT48.Log", pszAuswerteString, 0);

    if (std::strstr(szZeile, "Tln") != nullptr) {
        strmid(szNr, szZeile, 15, 2);
        USHORT usTlnNr = static_cast<USHORT>(ZahlLesen(szNr));
        usAktTlnNr = usTlnNr;
        if (std::strstr(szZeile, "Einheiten") != nullptr) {
            // Extension total.
            EmpfangsDatum(szDatum);
            EmpfangsZeit(szZeit);
            if (TlnGueltig(usTlnNr)) {
                tGebDatentyp *pGeb = &tGebDaten[usTlnNr - TLN_ERSTE];
                std::strcpy(pGeb->Datum, szDatum);
                std::strcpy(pGeb->Uhrzeit, szZeit);
                strmid(pGeb->Einheiten, szZeile, 30, 5);
                strmid(pGeb->Betrag, szZeile, 45, 13);
            }
            MitSuffix(szLog, sizeof(szLog), pszAuswerteString, szDatum, szZeit);
            LogTln("Tln%uGeb.log", usTlnNr, szLog);
            WriteLog("ZT48Geb.log", szLog, 0);
            TlnGebDatenSave("ZT48Geb.Dat");
            fRufOffen = false;
        } else {
            // A call's first line.
            strmid(tTmpVgbDaten.Datum, szZeile, 20, 8);
            strmid(tTmpVgbDaten.Uhrzeit, szZeile, 30, 5);
            strmid(tTmpVgbDaten.Ziel, szZeile, 45, 13);
            LogTln("Tln%u.log", usTlnNr, pszAuswerteString);
            WriteLog("ZT48Tln.log", pszAuswerteString, 0);
            fRufOffen = true;
        }
    } else if (std::strstr(szZeile, "Summe") != nullptr) {
        // Whole-system total.
        EmpfangsDatum(szDatum);
        EmpfangsZeit(szZeit);
        tGebDatentyp *pGeb = &tGebDaten[TLN_GESAMT];
        std::strcpy(pGeb->Datum, szDatum);
        std::strcpy(pGeb->Uhrzeit, szZeit);
        strmid(pGeb->Einheiten, szZeile, 32, 5);
        strmid(pGeb->Betrag, szZeile, 47, 13);
        MitSuffix(szLog, sizeof(szLog), pszAuswerteString, szDatum, szZeit);
        TlnGebDatenSave("ZT48Geb.Dat");
        WriteLog("Summe.log", szLog, 0);
        usAktTlnNr = 0;
        fRufOffen = false;
    } else if (std::strstr(szZeile, "Einheiten") != nullptr) {
        // A call's second line completes the pending call.
        LogTln("Tln%u.log", usAktTlnNr, pszAuswerteString);
        WriteLog("ZT48Tln.log", pszAuswerteString, 0);
        strmid(tTmpVgbDaten.Einheiten, szZeile, 30, 5);
        strmid(tTmpVgbDaten.Betrag, szZeile, 45, 13);
        if (TlnGueltig(usAktTlnNr))
            tVgbDaten[usAktTlnNr - TLN_ERSTE] = tTmpVgbDaten;
        VgbDatenSave("ZT48Vgb.Dat");
        usAktTlnNr = 0;
        fRufOffen = false;
    }
    ZeileBeenden();
    return 0;
}
