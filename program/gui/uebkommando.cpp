// "zt48 --uebersicht": the month at a glance without a window. It reads the
// settings, the common call log and the monthly sums; the one thing it may
// write is the file --datei names. The page is drawn by the chart layer on
// Qt's offscreen platform, so no display is needed.
#include "uebkommando.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "evnbericht.h"
#include "evnexport.h"
#include "evnkommando.h"
#include "plbild.h"
#include "plcodepage.h"
#include "uebersicht.h"
#include "uebersichtbild.h"
#include "zt48file.h"
#include "zt48kw.h"

// Printed by Lesen for --hilfe or --help, and appended to the program's main --help.
const char szUebKommandoHilfe[] =
    "Aufruf: zt48 --uebersicht MM.JJJJ [--datei NAME]\n"
    "\n"
    "Zeigt den Monat auf einen Blick: Kosten je Nebenstelle gegen den Vormonat,\n"
    "die zwölf Monate bis dahin, die zehn teuersten Ziele und die Gespräche nach\n"
    "Wochentag und Stunde, aus ZT48Tln.log (und ZT48Monat.csv) des aktuellen\n"
    "Verzeichnisses, ohne Fenster, Schnittstelle und Drucker.\n"
    "  MM.JJJJ          der Monat, auch M.JJJJ (Jahre 1995 bis 2089)\n"
    "  --datei NAME     in die Datei NAME schreiben (ersetzt sie atomar), nach der\n"
    "                   Endung: .pdf, .svg oder .png (die Seite wie gedruckt) oder\n"
    "                   .csv (die Zahlen, UTF-8, \";\", CR LF); ohne --datei Text\n"
    "                   auf die Standardausgabe\n"
    "\n"
    "Rückgabewerte wie bei --bericht: 0 erstellt (auch ein Monat ohne Gespräche),\n"
    "2 falscher Aufruf, 4 Keine Log-Datei vorhanden, 8 Ausgabe nicht schreibbar.\n";

namespace
{

// Converts the code page 850 message and adds the "zt48: " prefix. Only a call error adds the
// pointer to the help. It returns iRc so that callers can write "return Fehler(...)".
int Fehler(int iRc, const std::string &sMeldungCp850)
{
    std::string s = "zt48: " + Cp850ToUtf8(sMeldungCp850) + "\n";
    if (iRc == EVNK_AUFRUF)
        s += "Hilfe: zt48 --uebersicht --hilfe\n";
    std::fputs(s.c_str(), stderr);
    return iRc;
}

// A message naming the file as given (any bytes) in place of "\x01".
int DateiFehler(const std::string &sMeldungCp850, const char *pszDatei)
{
    // The name is inserted after the conversion, so its bytes go to stderr unconverted. Only the
    // first "\x01" is replaced, and the result is always EVNK_AUSGABE.
    std::string s = Cp850ToUtf8(sMeldungCp850);
    size_t ul = s.find('\x01');
    if (ul != std::string::npos)
        s.replace(ul, 1, pszDatei);
    std::fputs(("zt48: " + s + "\n").c_str(), stderr);
    return EVNK_AUSGABE;
}

enum Art { ART_TEXT, ART_PDF, ART_SVG, ART_PNG, ART_CSV, ART_UNBEKANNT };

// The kind is the text after the last dot, compared without case, so "Bild.PDF" is ART_PDF. With
// no dot, or with a dot only in a directory part such as "a.d/bild", the kind is ART_UNBEKANNT.
Art ArtDerDatei(const char *pszDatei)
{
    const char *pchPunkt = std::strrchr(pszDatei, '.');
    if (pchPunkt == nullptr || std::strchr(pchPunkt, '/') != nullptr)
        return ART_UNBEKANNT;
    static const struct {
        const char *psz;
        Art e;
    } a[] = {{".pdf", ART_PDF}, {".svg", ART_SVG}, {".png", ART_PNG}, {".csv", ART_CSV}};
    for (const auto &x : a)
        if (strcasecmp(pchPunkt, x.psz) == 0)
            return x.e;
    return ART_UNBEKANNT;
}

// The arguments: the month and the file. EVNK_OK, or the code of the refusal
// (said on stderr); -1 when the help was asked for and given.
int Lesen(int argc, char **argv, int *piJahr, int *piMonat, const char **ppszDatei)
{
    const char *pszMonat = nullptr;
    // The scan starts at 2 because argv[1] is "--uebersicht". The order of the month and --datei
    // is free, and a later --datei replaces an earlier one.
    for (int i = 2; i < argc; ++i) {
        std::string sArg = argv[i];
        if (sArg == "--hilfe" || sArg == "--help") {
            std::fputs(Cp850ToUtf8(szUebKommandoHilfe).c_str(), stdout);
            // The help counts as done (-1) only if stdout could be flushed; otherwise the result
            // is the output error.
            return std::fflush(stdout) == 0 ? -1 : EVNK_AUSGABE;
        } else if (sArg == "--datei") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return Fehler(EVNK_AUFRUF, "Dateiname fehlt zu --datei");
            *ppszDatei = argv[++i];
        } else if (sArg.size() > 1 && sArg[0] == '-') {
            return Fehler(EVNK_AUFRUF, "Unbekannte Option: " + Utf8ToCp850(sArg));
        } else if (pszMonat == nullptr) {
            pszMonat = argv[i];
        } else {
            return Fehler(EVNK_AUFRUF, "Zu viele Angaben: " + Utf8ToCp850(sArg));
        }
    }
    if (pszMonat == nullptr)
        return Fehler(EVNK_AUFRUF, "Monat fehlt (MM.JJJJ)");
    // The month is checked only after the scan, and the file's extension only after the month.
    // Both are checked before any file is read.
    if (!UebMonatLesen(pszMonat, piJahr, piMonat))
        return Fehler(EVNK_AUFRUF, "Monat ungültig: " + Utf8ToCp850(pszMonat) + " (MM.JJJJ, Jahre " +
                                       std::to_string(EVN_JAHR_ERSTES) + " bis " +
                                       std::to_string(EVN_JAHR_LETZTES) + ")");
    if (*ppszDatei != nullptr && ArtDerDatei(*ppszDatei) == ART_UNBEKANNT)
        return Fehler(EVNK_AUFRUF,
                      "Dateiendung unbekannt: " + Utf8ToCp850(*ppszDatei) + " (.pdf, .svg, .png oder .csv)");
    return EVNK_OK;
}

// The figures with the settings and names as the record has them.
ULONG Berechnen(int iJahr, int iMonat, tUebersicht *pUeb)
{
    // Defaults first, then ZT48Cfg.Dat over them, so settings missing from the file keep their
    // defaults.
    DatenVorbelegen();
    SetupDatenLoad("ZT48Cfg.Dat");
    // One byte longer and zeroed, so the name stays terminated even when it fills the whole field.
    char szCfg[sizeof tSetupDaten.szCfgFileName + 1] = {};
    std::memcpy(szCfg, tSetupDaten.szCfgFileName, sizeof tSetupDaten.szCfgFileName);
    BOOL blKW = FALSE;
    // The KW list is optional. If it cannot be set up or read, the figures are computed without
    // it. KWKill runs only after a successful KWInit.
    if (KWInit() == 0) {
        if (KWReadFile(szCfg) == 0)
            blKW = TRUE;
        else
            KWKill();
    }
    // Nonzero is reported by UebKommando as no log file.
    ULONG ulRc = UebersichtBerechnen(iJahr, iMonat, blKW, pUeb);
    if (blKW)
        KWKill();
    return ulRc;
}

// The file's bytes of that kind; 0, or an errno.
int Inhalt(const tUebersicht &u, Art e, std::string *ps)
{
    // CSV and text cannot fail and return 0; the image kinds pass on PlBildDatei's errno. Only the
    // text is converted from code page 850.
    switch (e) {
    case ART_CSV:
        *ps = UebersichtCsv(u);
        return 0;
    case ART_PDF:
        return PlBildDatei(UebersichtBild(u), PLBILD_PDF, ps);
    case ART_SVG:
        return PlBildDatei(UebersichtBild(u), PLBILD_SVG, ps);
    case ART_PNG:
        return PlBildDatei(UebersichtBild(u), PLBILD_PNG, ps);
    default:
        *ps = Cp850ToUtf8(UebersichtText(u));
        return 0;
    }
}

} // namespace

// The steps run in order: parse, compute, refuse the program's own files, build the content,
// write. Nothing is written before the content is complete. After the help, Lesen's -1 becomes
// EVNK_OK.
int UebKommando(int argc, char **argv)
{
    int iJahr = 0, iMonat = 0;
    const char *pszDatei = nullptr;
    int iRc = Lesen(argc, argv, &iJahr, &iMonat, &pszDatei);
    if (iRc != EVNK_OK)
        return iRc < 0 ? EVNK_OK : iRc;
    tUebersicht u;
    if (Berechnen(iJahr, iMonat, &u) != 0)
        return Fehler(EVNK_KEINLOG, "Keine Log-Datei vorhanden");
    // The program's own files are never a save's target.
    if (pszDatei != nullptr) {
        // A non-empty result names one of the program's own files, and the call is refused before
        // any content is built.
        std::string sEigene = EVNEigeneDatei(pszDatei);
        if (!sEigene.empty())
            return DateiFehler(EVNEigeneDateiMeldung("\x01", sEigene), pszDatei);
    }
    std::string sInhalt;
    int iErrno = Inhalt(u, pszDatei != nullptr ? ArtDerDatei(pszDatei) : ART_TEXT, &sInhalt);
    if (iErrno != 0)
        return Fehler(EVNK_AUSGABE, "Übersicht nicht erstellt: " + EVNFehlerUrsache(iErrno));
    if (pszDatei != nullptr) {
        iErrno = EVNDateiSchreiben(pszDatei, sInhalt);
        return iErrno == 0 ? EVNK_OK : DateiFehler(EVNSpeicherFehler("\x01", iErrno), pszDatei);
    }
    // Cleared so that an errno left from earlier calls is not reported. A failed write that sets
    // no errno is reported as EIO.
    errno = 0;
    if (std::fwrite(sInhalt.data(), 1, sInhalt.size(), stdout) != sInhalt.size() || std::fflush(stdout) != 0)
        return Fehler(EVNK_AUSGABE,
                      "Standardausgabe nicht schreibbar: " + EVNFehlerUrsache(errno != 0 ? errno : EIO));
    return EVNK_OK;
}
