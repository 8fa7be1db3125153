// The main window's text about the recording, built from one snapshot.
#include "anzeige.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "clock.h"
#include "datenschutz.h"
#include "plcodepage.h"

void AnzeigeAbfragen(tAnzeigetyp *pt)
{
    // The flag first: a reader that has ended has also said so in the state.
    pt->fReaderAktiv = blComLogAktiv.load();
    ComZustandAbfragen(&pt->tCom);
    SchreibZustand(&pt->tSchreib);
    pt->llJetzt = ClockSekunden();
    std::vector<tAlarm> alarme = AlarmeAktiv();
    pt->cAlarme = 0;
    for (const tAlarm &a : alarme)
        if (pt->cAlarme < ALARM_ANZ)
            pt->aAlarme[pt->cAlarme++] = a;
    std::snprintf(pt->szDatenschutz, sizeof pt->szDatenschutz, "%s",
                  Utf8ToCp850(DatenschutzRegel(DatenschutzInKraft())).c_str());
}

namespace
{
// How long ago the last line came, in the coarsest unit that still says it:
// the window repaints once a minute, not every second.
void Alter(int64_t llSekunden, char *psz, size_t cb)
{
    if (llSekunden < 60)
        std::snprintf(psz, cb, "vor weniger als 1 min");
    else if (llSekunden < 120 * 60)
        std::snprintf(psz, cb, "vor %lld min", static_cast<long long>(llSekunden / 60));
    else if (llSekunden < 48 * 3600)
        std::snprintf(psz, cb, "vor %lld h", static_cast<long long>(llSekunden / 3600));
    else
        std::snprintf(psz, cb, "vor %lld Tagen", static_cast<long long>(llSekunden / 86400));
}

// The state as the second line tells it; a port that is not open says how
// often the reader tries again (a countdown would wake the window every
// second while nothing happens).
void ZustandText(const tAnzeigetyp *pt, char *psz, size_t cb)
{
    const tComZustandtyp &t = pt->tCom;
    const char *pszText;
    switch (t.ulZustand) {
    case COMZ_EMPFANG:
        // Open is not yet receiving: a wrong port or a silent line opens too.
        pszText = t.fLetzte ? "empfängt" : "offen, noch keine Zeile";
        break;
    case COMZ_GESCHLOSSEN:
        pszText = "nicht geöffnet";
        break;
    case COMZ_VERLOREN:
        pszText = "Verbindung verloren";
        break;
    case COMZ_KEIN_GERAET:
        pszText = "Gerät nicht vorhanden";
        break;
    case COMZ_KEIN_ZUGRIFF:
        pszText = "kein Zugriff";
        break;
    case COMZ_BELEGT:
        pszText = "von einem anderen Programm belegt";
        break;
    case COMZ_KEINE_LEITUNG:
        pszText = "keine serielle Schnittstelle";
        break;
    case COMZ_FEHLER:
        pszText = "nicht zu öffnen";
        break;
    default:
        pszText = "keine Aufzeichnung";
        break;
    }
    // A reader that is not running never records, whatever the port did last.
    if (!pt->fReaderAktiv || t.ulZustand == COMZ_AUS) {
        std::snprintf(psz, cb, "Zustand: keine Aufzeichnung");
        return;
    }
    int n = std::snprintf(psz, cb, "Zustand: %s", pszText);
    if (t.ulZustand == COMZ_EMPFANG && t.fLetzte && n >= 0 && static_cast<size_t>(n) < cb) {
        char szAlter[40];
        Alter(pt->llJetzt > t.llLetzteZeit ? pt->llJetzt - t.llLetzteZeit : 0, szAlter, sizeof szAlter);
        n += std::snprintf(psz + n, cb - static_cast<size_t>(n), ", letzte Zeile %s", szAlter);
    } else if (t.ulZustand == COMZ_KEIN_ZUGRIFF && t.szGruppe[0] != '\0' && n >= 0 &&
               static_cast<size_t>(n) < cb)
        n += std::snprintf(psz + n, cb - static_cast<size_t>(n), " (Gruppe %s)", t.szGruppe);
    else if (t.ulZustand == COMZ_KEIN_ZUGRIFF && t.szBesitzer[0] != '\0' && n >= 0 &&
             static_cast<size_t>(n) < cb)
        n += std::snprintf(psz + n, cb - static_cast<size_t>(n), " (%s, Rechte %04lo)", t.szBesitzer,
                           static_cast<unsigned long>(t.ulModus));
    else if (t.ulZustand == COMZ_FEHLER && n >= 0 && static_cast<size_t>(n) < cb)
        n += std::snprintf(psz + n, cb - static_cast<size_t>(n), " (Fehler %d)", t.iErrno);
    if (t.ulZustand != COMZ_EMPFANG && t.szPort[0] != '\0' && n >= 0 && static_cast<size_t>(n) < cb)
        std::snprintf(psz + n, cb - static_cast<size_t>(n), ", neuer Versuch alle %d s",
                      MS_WIEDERHOLUNG / 1000);
}
} // namespace

ULONG AnzeigeZeilen(const tAnzeigetyp *pt, char aszZeilen[][CCH_ANZEIGEZEILE], ULONG cZeilenMax,
                    BOOL *afAlarm)
{
    char aszAlle[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    ULONG c = 0;
    // The alarms first, where the eye falls; their texts are UTF-8.
    for (ULONG i = 0; i < pt->cAlarme && i < ALARM_ANZ; ++i) {
        const tAlarm &a = pt->aAlarme[i];
        time_t tSeit = static_cast<time_t>(a.llSeit);
        struct tm tm;
        localtime_r(&tSeit, &tm);
        char szSeit[32];
        std::strftime(szSeit, sizeof szSeit, "%d.%m.%Y %H:%M", &tm);
        // Since when first: a long text may run past the window's edge.
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Alarm seit %s: %s", szSeit,
                      Utf8ToCp850(std::string_view(a.szText)).c_str());
    }
    const ULONG cAlarmZeilen = c;
    const tComZustandtyp &t = pt->tCom;
    if (t.szPort[0] != '\0')
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Schnittstelle: %s (%s)", t.szPort, t.szGeraet);
    else
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Schnittstelle: keine gewählt");
    ZustandText(pt, aszAlle[c++], CCH_ANZEIGEZEILE);
    if (t.fLetzte)
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE,
                      "Empfangene Zeilen seit Start: %lu, die letzte um %02u:%02u:%02u",
                      static_cast<unsigned long>(t.ulZeilen), unsigned(t.bStunde), unsigned(t.bMinute),
                      unsigned(t.bSekunde));
    else
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Empfangene Zeilen seit Start: 0");
    if (t.fLetzte)
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Letzte Zeile: %s", t.szLetzteZeile);
    if (t.ulBruchstuecke > 0)
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Bruchstücke seit Start: %lu (nur in ZT48.Log)",
                      static_cast<unsigned long>(t.ulBruchstuecke));
    const unsigned long ulFehlen =
        static_cast<unsigned long>(pt->tSchreib.ulAusstehend) + pt->tSchreib.ulNichtGeschrieben;
    if (pt->tSchreib.blFehler) {
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE,
                      "Schreiben gestört: %s; nicht protokollierte Zeilen: %lu", pt->tSchreib.szText,
                      ulFehlen);
    } else if (ulFehlen != 0) {
        // Given up for good: said until the user acknowledges it.
        char szSeit[40] = "Start";
        if (pt->tSchreib.llQuittiert != 0) {
            time_t t = static_cast<time_t>(pt->tSchreib.llQuittiert);
            struct tm tm;
            localtime_r(&t, &tm);
            std::strftime(szSeit, sizeof szSeit, "%d.%m.%Y %H:%M", &tm);
        }
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE,
                      "Nicht protokollierte Zeilen seit %s: %lu (Verbindungen - Quittieren)", szSeit,
                      ulFehlen);
    }
    if (pt->szDatenschutz[0] != '\0')
        std::snprintf(aszAlle[c++], CCH_ANZEIGEZEILE, "Datenschutz: %s", pt->szDatenschutz);
    ULONG n = c < cZeilenMax ? c : cZeilenMax;
    for (ULONG i = 0; i < n; ++i) {
        std::memcpy(aszZeilen[i], aszAlle[i], CCH_ANZEIGEZEILE);
        if (afAlarm != nullptr)
            afAlarm[i] = i < cAlarmZeilen ? TRUE : FALSE;
    }
    return n;
}
