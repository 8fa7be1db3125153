// "zt48 --bericht": the itemized call record without a window. It reads the
// settings and the call logs only; the one thing it may write is the file
// that --datei names.
#include "evnkommando.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock.h"
#include "evnbericht.h"
#include "evndaten.h"
#include "evnexport.h"
#include "evnxlsx.h"
#include "liste.h"
#include "plcodepage.h"
#include "util.h"
#include "zt48file.h"
#include "zt48kw.h"

const char szEvnKommandoHilfe[] =
    "Aufruf: zt48 --bericht VON BIS [--nebenstelle N] [--ziel ZIFFERN] [--namen] [--csv|--xlsx] [--datei "
    "NAME]\n"
    "\n"
    "Erstellt den Einzelverbindungsnachweis aus den Log-Dateien und Einstellungen\n"
    "des aktuellen Verzeichnisses, ohne Fenster, Schnittstelle und Drucker; läuft\n"
    "neben einer laufenden Gebührenerfassung (etwa aus cron).\n"
    "  VON BIS          Zeitraum als T.M.JJJJ (Jahre 1995 bis 2089), beide Tage eingeschlossen\n"
    "  --nebenstelle N  11 bis 18, oder alle (Voreinstellung: Gesamtanlage)\n"
    "  --ziel ZIFFERN   nur Ziele, die mit diesen Ziffern beginnen (nur Ziffern, höchstens 19)\n"
    "  --namen          Namen aus der Kurzwahlliste und dem Telefonbuch anzeigen\n"
    "  --csv            Tabelle für Tabellenkalkulationen (UTF-8, \";\", CR LF) statt Text\n"
    "  --xlsx           Excel-Arbeitsmappe (Zellen mit Typen, Summenzeile) statt Text\n"
    "  --datei NAME     in die Datei NAME schreiben (ersetzt sie atomar; Text mit CR LF)\n"
    "                   statt auf die Standardausgabe (Text UTF-8 wie im Dialog); eine\n"
    "                   Verknüpfung wird verfolgt, ein Gerät oder eine FIFO beschrieben;\n"
    "                   Dateien der Gebührenerfassung werden nie überschrieben\n"
    "\n"
    "Rückgabewerte:\n"
    "  0  Nachweis erstellt\n"
    "  2  falscher Aufruf\n"
    "  3  Enddatum ungültig (Anfang nach Ende)\n"
    "  4  Keine Log-Datei vorhanden\n"
    "  5  Nicht genuegend Speicher\n"
    "  6  Keine oder fehlerhafte Daten für diesen Zeitraum\n"
    "  7  Fehler in Funktion GetEvnDaten\n"
    "  8  Ausgabe nicht schreibbar (auch: die Datei ist eine der Gebührenerfassung)\n"
    "  9  Nachweis erstellt, aber Zeilen fehlen (Summen unvollständig; die Warnung nennt sie)\n";

namespace
{

constexpr SHORT TLN_ALLE = 10; // the number that stands for all extensions
// A message (code page 850) on the standard error output; returns iRc.
int Fehler(int iRc, const std::string &sMeldung)
{
    std::string s = "zt48: " + Cp850ToUtf8(sMeldung) + "\n";
    if (iRc == EVNK_AUFRUF)
        s += "Hilfe: zt48 --bericht --hilfe\n";
    std::fputs(s.c_str(), stderr);
    return iRc;
}

// A whole number of at most four digits that is the whole text.
bool Zahl(const char *psz, size_t cchMax, int *pi)
{
    size_t cch = std::strlen(psz);
    if (cch == 0 || cch > cchMax)
        return false;
    int i = 0;
    for (size_t k = 0; k < cch; ++k) {
        if (psz[k] < '0' || psz[k] > '9')
            return false;
        i = i * 10 + (psz[k] - '0');
    }
    *pi = i;
    return true;
}

// T.M.JJJJ as digits; whether that day exists is asked afterwards.
bool Datum(const char *psz, struct date *pt)
{
    char sz[16];
    if (std::strlen(psz) >= sizeof sz)
        return false;
    std::strcpy(sz, psz);
    char *pchPunkt1 = std::strchr(sz, '.');
    char *pchPunkt2 = pchPunkt1 ? std::strchr(pchPunkt1 + 1, '.') : nullptr;
    if (!pchPunkt2)
        return false;
    *pchPunkt1 = *pchPunkt2 = '\0';
    int iTag, iMonat, iJahr;
    if (!Zahl(sz, 2, &iTag) || !Zahl(pchPunkt1 + 1, 2, &iMonat) || !Zahl(pchPunkt2 + 1, 4, &iJahr))
        return false;
    pt->da_day = static_cast<int8_t>(iTag);
    pt->da_mon = static_cast<int8_t>(iMonat);
    pt->da_year = iJahr;
    return true;
}

// The report's rows collected as the dialog's field would hold them.
void Sammeln(PVOID pvText, PCSZ pszZeile, ULONG cbZeile)
{
    static_cast<std::string *>(pvText)->append(pszZeile, cbZeile);
}

// What the command line asks for.
struct tEvnAufruf {
    tEVNAuftragtyp tAuftrag = {};
    BOOL blCsv = FALSE, blXlsx = FALSE;
    const char *pszDatei = nullptr;
    const char *apszDatum[2] = {nullptr, nullptr};
    int iDaten = 0;
};

// One option with its value, if any, at argv[*pi]: -1 when taken, else the
// exit code (the help printed, or a wrong call named).
int OptionLesen(int argc, char **argv, int *pi, tEvnAufruf *pa)
{
    int &i = *pi;
    tEVNAuftragtyp &tAuftrag = pa->tAuftrag;
    std::string sArg = argv[i];
    bool blWert = sArg == "--nebenstelle" || sArg == "--ziel" || sArg == "--datei";
    if (blWert && i + 1 >= argc)
        return Fehler(EVNK_AUFRUF, "Wert fehlt zu " + sArg);
    if (sArg == "--hilfe" || sArg == "--help") {
        std::fputs(Cp850ToUtf8(szEvnKommandoHilfe).c_str(), stdout);
        return std::fflush(stdout) == 0 ? EVNK_OK : EVNK_AUSGABE;
    } else if (sArg == "--nebenstelle") {
        std::string sWert = argv[++i];
        int iTln = 0;
        if (sWert == "alle")
            tAuftrag.sTlnNr = TLN_ALLE;
        else if (Zahl(sWert.c_str(), 2, &iTln) && iTln >= TLN_ERSTE && iTln <= TLN_LETZTE)
            tAuftrag.sTlnNr = static_cast<SHORT>(iTln);
        else
            return Fehler(EVNK_AUFRUF,
                          "Nebenstelle ungültig: " + Utf8ToCp850(sWert) + " (11 bis 18 oder alle)");
    } else if (sArg == "--ziel") {
        // A number is dialled as digits; anything else would match no call.
        std::string sWert = argv[++i];
        if (sWert.size() >= sizeof tAuftrag.szSearchNr ||
            sWert.find_first_not_of("0123456789") != std::string::npos)
            return Fehler(EVNK_AUFRUF,
                          "Ziel ungültig: " + Utf8ToCp850(sWert) + " (nur Ziffern, höchstens 19)");
        std::strcpy(tAuftrag.szSearchNr, sWert.c_str());
    } else if (sArg == "--namen") {
        tAuftrag.blKWShow = TRUE;
    } else if (sArg == "--csv") {
        pa->blCsv = TRUE;
    } else if (sArg == "--xlsx") {
        pa->blXlsx = TRUE;
    } else if (sArg == "--datei") {
        pa->pszDatei = argv[++i];
        if (*pa->pszDatei == '\0')
            return Fehler(EVNK_AUFRUF, "Dateiname fehlt zu --datei");
    } else if (sArg.size() > 1 && sArg[0] == '-') {
        return Fehler(EVNK_AUFRUF, "Unbekannte Option: " + Utf8ToCp850(sArg));
    } else if (pa->iDaten < 2) {
        pa->apszDatum[pa->iDaten++] = argv[i];
    } else {
        return Fehler(EVNK_AUFRUF, "Zu viele Angaben: " + Utf8ToCp850(sArg));
    }
    return -1;
}

// The whole command line read and checked: -1 when the record is to be
// made, else the exit code.
int AufrufLesen(int argc, char **argv, tEvnAufruf *pa)
{
    pa->tAuftrag.sTlnNr = TLN_ALLE;
    for (int i = 2; i < argc; ++i)
        if (int iRc = OptionLesen(argc, argv, &i, pa); iRc >= 0)
            return iRc;
    tEVNAuftragtyp &tAuftrag = pa->tAuftrag;
    if (pa->blCsv && pa->blXlsx)
        return Fehler(EVNK_AUFRUF, "--csv und --xlsx schließen sich aus");
    if (pa->iDaten < 2)
        return Fehler(EVNK_AUFRUF, pa->iDaten == 0 ? "Anfangs- und Enddatum fehlen" : "Enddatum fehlt");
    if (!Datum(pa->apszDatum[0], &tAuftrag.tStartDatum))
        return Fehler(EVNK_AUFRUF, "Anfangsdatum ungültig: " + Utf8ToCp850(pa->apszDatum[0]) + " (T.M.JJJJ)");
    if (!Datum(pa->apszDatum[1], &tAuftrag.tEndDatum))
        return Fehler(EVNK_AUFRUF, "Enddatum ungültig: " + Utf8ToCp850(pa->apszDatum[1]) + " (T.M.JJJJ)");
    for (std::string sFehler : {EVNDatumFehler(tAuftrag.tStartDatum, "Anfangsdatum"),
                                EVNDatumFehler(tAuftrag.tEndDatum, "Enddatum")})
        if (!sFehler.empty())
            return Fehler(EVNK_AUFRUF, sFehler);
    char szStart[16], szEnde[16];
    DateToStr(szStart, tAuftrag.tStartDatum, 0);
    DateToStr(szEnde, tAuftrag.tEndDatum, 0);
    if (std::strcmp(szStart, szEnde) > 0)
        return Fehler(EVNK_ENDDATUM, "Enddatum ungültig");
    return -1;
}

// The settings as the recorder starts with them (extension names,
// configurator file and phone book), then the calls of the range: -1, or
// the exit code of what failed.
int AnrufeHolen(tEVNAuftragtyp *pt)
{
    DatenVorbelegen();
    SetupDatenLoad("ZT48Cfg.Dat");
    if (pt->blKWShow) {
        char szCfg[sizeof tSetupDaten.szCfgFileName + 1] = {};
        std::memcpy(szCfg, tSetupDaten.szCfgFileName, sizeof tSetupDaten.szCfgFileName);
        if (KWInit() == 0) {
            if (KWReadFile(szCfg) == 0)
                pt->blKWGeladen = TRUE;
            else
                KWKill();
        }
    }
    ULONG ulRc = GetEVNDaten(static_cast<USHORT>(pt->sTlnNr), pt->tStartDatum, pt->tEndDatum);
    if (ulRc == 0)
        return -1;
    KWKill();
    int iRc = ulRc == 1   ? EVNK_KEINLOG
              : ulRc == 2 ? EVNK_SPEICHER
              : ulRc == 3 ? EVNK_KEINEDATEN
                          : EVNK_FEHLER;
    return Fehler(iRc, EVNDatenMeldung(ulRc));
}

// A message about the file the user named, the name as given (whatever
// code page 850 can write of it).
int DateiFehler(const std::string &sMeldungCp850, const char *pszDatei)
{
    std::string sMeldung = Cp850ToUtf8(sMeldungCp850);
    sMeldung.replace(sMeldung.find('\x01'), 1, pszDatei);
    std::fputs(("zt48: " + sMeldung + "\n").c_str(), stderr);
    return EVNK_AUSGABE;
}

// The record as its file holds it (the text's lines end in CR LF there),
// written to the file or standard output; iRcGut when it all went out.
int Ausgeben(const tEvnAufruf &a, const std::string &sText, const tEVNAnrufe &aAnrufe, int iRcGut)
{
    std::string sInhalt;
    if (a.blCsv) {
        sInhalt = EVNCsvTabelle(aAnrufe);
    } else if (a.blXlsx) {
        int iErrno = EVNXlsxMappe(aAnrufe, &sInhalt);
        if (iErrno != 0)
            return Fehler(EVNK_AUSGABE, "Arbeitsmappe nicht erstellt: " + EVNFehlerUrsache(iErrno));
    } else {
        sInhalt = a.pszDatei != nullptr ? EVNTextDatei(sText.data(), sText.size()) : Cp850ToUtf8(sText);
    }
    if (a.pszDatei != nullptr) {
        int iErrno = EVNDateiSchreiben(a.pszDatei, sInhalt);
        return iErrno != 0 ? DateiFehler(EVNSpeicherFehler("\x01", iErrno), a.pszDatei) : iRcGut;
    }
    errno = 0;
    if (std::fwrite(sInhalt.data(), 1, sInhalt.size(), stdout) != sInhalt.size() || std::fflush(stdout) != 0)
        return Fehler(EVNK_AUSGABE,
                      "Standardausgabe nicht schreibbar: " + EVNFehlerUrsache(errno != 0 ? errno : EIO));
    return iRcGut;
}

} // namespace

int EvnKommando(int argc, char **argv)
{
    tEvnAufruf a;
    if (int iRc = AufrufLesen(argc, argv, &a); iRc >= 0)
        return iRc;
    tEVNAuftragtyp &tAuftrag = a.tAuftrag;
    if (int iRc = AnrufeHolen(&tAuftrag); iRc >= 0)
        return iRc;
    // The program's own files are never a save's target: the record would
    // take the place of the calls it was made from.
    if (a.pszDatei != nullptr) {
        std::string sEigene = EVNEigeneDatei(a.pszDatei);
        if (!sEigene.empty()) {
            listkill();
            KWKill();
            return DateiFehler(EVNEigeneDateiMeldung("\x01", sEigene), a.pszDatei);
        }
    }
    // Lines the recorder could not (yet) write make short sums: said, never
    // printed as if complete.
    const std::string sLuecke =
        EVNLueckenText(static_cast<USHORT>(tAuftrag.sTlnNr), tAuftrag.tStartDatum, tAuftrag.tEndDatum);
    if (!sLuecke.empty())
        std::fputs(Cp850ToUtf8("zt48: " + sLuecke).c_str(), stderr);
    std::string sText;
    tEVNAnrufe aAnrufe;
    char szBuffer[CB_EVNZEILE];
    EVNBerichtAnrufe(&tAuftrag, szBuffer, sizeof szBuffer, Sammeln, &sText,
                     a.blCsv || a.blXlsx ? EVNAnrufeSammeln : nullptr, &aAnrufe);
    listkill();
    KWKill();
    return Ausgeben(a, sText, aAnrufe, sLuecke.empty() ? EVNK_OK : EVNK_LUECKE);
}
