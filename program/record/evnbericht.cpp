// The text of an itemized call record: head rows, one row per listed call
// with the name of the number called (speed-dial table first, then the fax
// phone book), and the sums. The window toolkit sets the process locale
// from the environment; a German one would print the total with a decimal
// comma and read amounts differently, so numbers go through the C locale.
#include "evnbericht.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <locale.h>

#include "datenschutz.h"
#include "liste.h"
#include "util.h"
#include "zt48file.h"
#include "zt48kw.h"

namespace
{
constexpr SHORT TLN_ALLE = 10; // the number that stands for all extensions

// The C locale, made once for the process and kept to its end.
locale_t CLocale()
{
    static const locale_t lc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return lc;
}

// Formats one row into the buffer in the C locale and hands it on.
__attribute__((format(printf, 5, 6))) void Zeile(PSZ pszBuffer, ULONG cbBuffer, PFNEVNZEILE pfnZeile,
                                                 PVOID pvZiel, PCSZ pszFormat, ...)
{
    locale_t lcVorher = uselocale(CLocale());
    va_list args;
    va_start(args, pszFormat);
    int cch = std::vsnprintf(pszBuffer, cbBuffer, pszFormat, args);
    va_end(args);
    uselocale(lcVorher);
    if (cch < 0)
        return;
    ULONG cb = static_cast<ULONG>(cch) < cbBuffer ? static_cast<ULONG>(cch) : cbBuffer - 1;
    pfnZeile(pvZiel, pszBuffer, cb);
}

// A text as the report shows it: control characters (from the serial line,
// the phone book or the settings) become '?', so none reaches a terminal or
// the field as a command.
template <size_t N> void Sichtbar(char (&ach)[N])
{
    for (char &ch : ach) {
        if (ch == '\0')
            break;
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    }
}

// A text field of a record, which a damaged file may leave unterminated:
// its length up to the terminator or the field's end.
template <size_t N> int Laenge(const char (&ach)[N])
{
    return static_cast<int>(strnlen(ach, N));
}
} // namespace

double EVNBetrag(PCSZ pszBetrag)
{
    char szDummy[CB_EVNZEILE];
    std::snprintf(szDummy, sizeof(szDummy), "%s", pszBetrag);
    int cch = static_cast<int>(std::strlen(szDummy));
    if (cch >= 6)
        strdel(szDummy, cch - 6);
    return strtod_l(szDummy, nullptr, CLocale());
}

PCSZ EVNDatenMeldung(ULONG ulRc)
{
    switch (ulRc) {
    case 1:
        return "Keine Log-Datei vorhanden";
    case 2:
        return "Nicht genuegend Speicher";
    case 3:
        return "Keine oder fehlerhafte Daten für diesen Zeitraum";
    default:
        return "Fehler in Funktion GetEvnDaten";
    }
}

ULONG EVNBericht(const tEVNAuftragtyp *ptAuftrag, PSZ pszBuffer, ULONG cbBuffer, PFNEVNZEILE pfnZeile,
                 PVOID pvZiel)
{
    return EVNBerichtAnrufe(ptAuftrag, pszBuffer, cbBuffer, pfnZeile, pvZiel, nullptr, nullptr);
}

ULONG EVNBerichtAnrufe(const tEVNAuftragtyp *ptAuftrag, PSZ pszBuffer, ULONG cbBuffer, PFNEVNZEILE pfnZeile,
                       PVOID pvZiel, PFNEVNANRUF pfnAnruf, PVOID pvAnruf)
{
    const tEVNAuftragtyp &a = *ptAuftrag;
    ULONG ulSummeEinheiten = 0;
    // In hundredths; double precision keeps every sum of whole hundredths
    // exact, where single precision went wrong past 167,772.16 DM.
    double flSummeGebuehren = 0;
    ULONG ulAnzahl = 0;
    char szKWName[KW_CCH_PBKNAME + 1];
    USHORT usKWNr = 0;
    char szPbk[sizeof tSetupDaten.szPbkFileName + 1] = {};
    std::memcpy(szPbk, tSetupDaten.szPbkFileName, sizeof tSetupDaten.szPbkFileName);

    Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "Einzelverbindungsnachweis vom %i.%i.%i bis zum %i.%i.%i\n",
          a.tStartDatum.da_day, a.tStartDatum.da_mon, a.tStartDatum.da_year, a.tEndDatum.da_day,
          a.tEndDatum.da_mon, a.tEndDatum.da_year);
    if (a.sTlnNr == TLN_ALLE) {
        Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "Ausgabe aller Nebenstellen\n");
    } else if (a.sTlnNr >= TLN_ERSTE && a.sTlnNr <= TLN_LETZTE) {
        char achBez[sizeof tSetupDaten.BezTln[0] + 1] = {};
        std::memcpy(achBez, tSetupDaten.BezTln[a.sTlnNr - TLN_ERSTE], sizeof tSetupDaten.BezTln[0]);
        Sichtbar(achBez);
        Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "Nebenstelle: %i   Bezeichnung: %s\n", a.sTlnNr, achBez);
    }
    if (a.szSearchNr[0] != '\0') {
        char szSuche[sizeof a.szSearchNr + 1] = {};
        std::memcpy(szSuche, a.szSearchNr, sizeof a.szSearchNr);
        Sichtbar(szSuche);
        Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "Suche nach Ziel: %s\n", szSuche);
    }
    if (a.sTlnNr == TLN_ALLE)
        Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel,
              "\nNbst.   Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n");
    else
        Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel,
              "\nDatum       Zeit   Telefonnummer   Einheiten       Gebühren\n");

    for (ptAktElement = ptStartElement; ptAktElement != nullptr && ptAktElement->ptNext != nullptr;
         ptAktElement = ptAktElement->ptNext) {
        // The fields as cut from the log; terminated here whatever the list holds.
        tDatentyp t = ptAktElement->tDaten;
        t.TlnNr[sizeof t.TlnNr - 1] = '\0';
        t.Datum[sizeof t.Datum - 1] = '\0';
        t.Uhrzeit[sizeof t.Uhrzeit - 1] = '\0';
        t.Ziel[sizeof t.Ziel - 1] = '\0';
        t.Einheiten[sizeof t.Einheiten - 1] = '\0';
        t.Betrag[sizeof t.Betrag - 1] = '\0';

        if (StrSearch(a.szSearchNr, t.Ziel) != 1)
            continue;
        ++ulAnzahl;
        ulSummeEinheiten += ZahlLesen(t.Einheiten);
        flSummeGebuehren += EVNBetrag(t.Betrag);

        tDatentyp tZeile = t;
        Sichtbar(tZeile.TlnNr);
        Sichtbar(tZeile.Datum);
        Sichtbar(tZeile.Uhrzeit);
        Sichtbar(tZeile.Ziel);
        Sichtbar(tZeile.Einheiten);
        Sichtbar(tZeile.Betrag);
        if (a.sTlnNr == TLN_ALLE)
            Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "%s  %s    %s  %s       %s  %s\n", tZeile.TlnNr,
                  tZeile.Datum, tZeile.Uhrzeit, tZeile.Ziel, tZeile.Einheiten, tZeile.Betrag);
        else
            Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "%s    %s  %s       %s  %s\n", tZeile.Datum,
                  tZeile.Uhrzeit, tZeile.Ziel, tZeile.Einheiten, tZeile.Betrag);

        szKWName[0] = '\0';
        char szZeigen[sizeof szKWName];
        // A shortened number names nobody: its name is not looked up.
        if (a.blKWShow && !DatenschutzGekuerzt(t.Ziel)) {
            if (a.blKWGeladen && KWSearch(t.Ziel, szKWName, &usKWNr) == 0 && szKWName[0] != '\0') {
                std::memcpy(szZeigen, szKWName, sizeof szZeigen);
                Sichtbar(szZeigen);
                Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "%s Kurzwahl %i\n", szZeigen, usKWNr);
            } else if (KWSearchPbk(szPbk, t.Ziel, szKWName) == 0 && szKWName[0] != '\0') {
                std::memcpy(szZeigen, szKWName, sizeof szZeigen);
                Sichtbar(szZeigen);
                Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "%s\n", szZeigen);
            } else {
                szKWName[0] = '\0'; // a search that failed may leave a part behind
            }
        }
        if (pfnAnruf != nullptr)
            pfnAnruf(pvAnruf, &t, szKWName);
    }

    Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "\nSumme der Einheiten: %u\n", ulSummeEinheiten);
    Zeile(pszBuffer, cbBuffer, pfnZeile, pvZiel, "Summe der Gebühren : %1.2f DM\n", flSummeGebuehren / 100);
    return ulAnzahl;
}

std::string EVNDatumFehler(const struct date &tDatum, PCSZ pszWelches)
{
    char sz[160];
    int iJahr = tDatum.da_year, iMonat = tDatum.da_mon, iTag = tDatum.da_day;
    if (iJahr < EVN_JAHR_ERSTES || iJahr > EVN_JAHR_LETZTES) {
        std::snprintf(sz, sizeof sz, "%s ungültig: %i.%i.%i (nur die Jahre %i bis %i)", pszWelches, iTag,
                      iMonat, iJahr, static_cast<int>(EVN_JAHR_ERSTES), static_cast<int>(EVN_JAHR_LETZTES));
        return sz;
    }
    static const int aiTage[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool blSchaltjahr = (iJahr % 4 == 0 && iJahr % 100 != 0) || iJahr % 400 == 0;
    if (iMonat < 1 || iMonat > 12 || iTag < 1 ||
        iTag > aiTage[iMonat - 1] + (iMonat == 2 && blSchaltjahr ? 1 : 0)) {
        std::snprintf(sz, sizeof sz, "%s ungültig: %i.%i.%i gibt es nicht", pszWelches, iTag, iMonat, iJahr);
        return sz;
    }
    return std::string();
}
