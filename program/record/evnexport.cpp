// The itemized call record as a file. The text file is what the field
// shows; the table is made for German spreadsheets (byte-order mark, ";",
// decimal comma) and holds the same calls as the report, in its order.
#include "evnexport.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <locale.h>

#include "evnbericht.h"
#include "plcodepage.h"
#include "plfile.h"
#include "util.h"
#include "zt48file.h"

namespace
{

// The text between leading and trailing blanks.
std::string Getrimmt(PCSZ psz)
{
    std::string s(psz);
    size_t ulAnfang = s.find_first_not_of(' ');
    if (ulAnfang == std::string::npos)
        return std::string();
    size_t ulEnde = s.find_last_not_of(' ');
    return s.substr(ulAnfang, ulEnde - ulAnfang + 1);
}

bool Ziffer(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The extension's number: the digits that end its text ("Tln 11" gives 11);
// a text without them as it stands.
std::string Nebenstelle(PCSZ pszTlnNr)
{
    std::string s = Getrimmt(pszTlnNr);
    size_t ul = s.size();
    while (ul > 0 && Ziffer(s[ul - 1]))
        --ul;
    return ul < s.size() ? s.substr(ul) : s;
}

// dd.mm.yy with the century of the extraction's window: a tens digit of 9 is
// the 1990s, every other one the 2000s. A damaged date stays as it is.
std::string Datum(PCSZ pszDatum)
{
    std::string s = Getrimmt(pszDatum);
    if (s.size() != 8 || s[2] != '.' || s[5] != '.')
        return s;
    for (size_t ul : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!Ziffer(s[ul]))
            return s;
    return s.substr(0, 6) + (s[6] == '9' ? "19" : "20") + s.substr(6);
}

// The amount as the record's text has it, without the currency: digits, a
// comma (a point becomes one) and two decimals. A text of another shape is
// read as the report's sum reads it.
std::string Betrag(PCSZ pszBetrag)
{
    std::string s = Getrimmt(pszBetrag);
    size_t ul = s.size();
    while (ul > 0 && !Ziffer(s[ul - 1]))
        --ul;
    s.resize(ul);
    size_t ulZiffern = !s.empty() && s[0] == '-' ? 1 : 0; // where the digits begin
    bool blForm = s.size() >= ulZiffern + 4 && (s[s.size() - 3] == ',' || s[s.size() - 3] == '.');
    for (size_t i = ulZiffern; blForm && i < s.size(); ++i)
        if (i != s.size() - 3 && !Ziffer(s[i]))
            blForm = false;
    if (blForm) {
        s[s.size() - 3] = ',';
        return s;
    }
    long long llHundertstel = std::llround(EVNBetrag(pszBetrag));
    char sz[32];
    unsigned long long ullBetrag = llHundertstel < 0 ? 0ull - static_cast<unsigned long long>(llHundertstel)
                                                     : static_cast<unsigned long long>(llHundertstel);
    std::snprintf(sz, sizeof sz, "%s%llu,%02llu", llHundertstel < 0 ? "-" : "", ullBetrag / 100,
                  ullBetrag % 100);
    return sz;
}

// How a field stands in the row.
enum tFeldart {
    FELD_TEXT,   // quoted always
    FELD_BETRAG, // a number with a decimal comma: quoted always
    FELD_ZAHL,   // a whole number: as it is
};

// One field of a row, UTF-8. Text and amounts are always quoted: a
// spreadsheet's import that splits at commas and tabs as well as at ";"
// then moves no column ("1,20", "Meier, Anna"). A text field that a
// spreadsheet would take as a formula (it begins with = + - @, a tab or a
// carriage return) gets a leading apostrophe, which makes it text there;
// other control characters than tab and line breaks become '?', so none
// reaches a terminal that shows the table. Amounts and whole numbers stay
// numbers, a negative amount included.
void Feld(std::string *psCsv, const std::string &sCp850, bool blLetztes, tFeldart eArt = FELD_TEXT)
{
    // A damaged number is text, with all that text needs.
    if (eArt == FELD_ZAHL && sCp850.find_first_not_of("0123456789") != std::string::npos)
        eArt = FELD_TEXT;
    const bool blText = eArt == FELD_TEXT;
    std::string s = Cp850ToUtf8(sCp850);
    for (char &ch : s)
        if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') || ch == 0x7F)
            ch = '?';
    if (blText && !s.empty() && s[0] != '\0' && std::strchr("=+-@\t\r", s[0]) != nullptr)
        s.insert(0, 1, '\'');
    if (eArt != FELD_ZAHL) {
        std::string sQuote = "\"";
        for (char ch : s) {
            if (ch == '"')
                sQuote += '"';
            sQuote += ch;
        }
        s = sQuote + '"';
    }
    *psCsv += s;
    *psCsv += blLetztes ? "\r\n" : ";";
}

// The cause of a failed write in the user's words.
PCSZ Ursache(int iErrno)
{
    switch (iErrno) {
    case ENOSPC:
        return "kein Platz mehr auf dem Datenträger";
    case EDQUOT:
        return "Speicherkontingent erschöpft";
    case EACCES:
    case EPERM:
        return "keine Schreibberechtigung";
    case EROFS:
        return "Dateisystem nur lesbar";
    case ENOENT:
        return "Verzeichnis nicht vorhanden";
    case ENOTDIR:
        return "ein Teil des Pfads ist kein Verzeichnis";
    case EISDIR:
        return "der Name ist ein Verzeichnis";
    case ENAMETOOLONG:
        return "Dateiname zu lang";
    case EIO:
        return "Ein-/Ausgabefehler";
    case ENXIO:
        return "niemand nimmt die Daten an (Gerät fehlt oder FIFO ohne Leser)";
    case EOPNOTSUPP:
        return "keine gewöhnliche Datei, kein Zeichengerät und keine FIFO";
    case ELOOP:
        return "zu viele symbolische Verknüpfungen";
    default:
        return nullptr;
    }
}

} // namespace

std::string EVNTextDatei(const char *pchText, size_t cchText)
{
    std::string s;
    s.reserve(cchText + cchText / 16);
    for (size_t i = 0; i < cchText; ++i) {
        if (pchText[i] == '\n')
            s += '\r';
        s += pchText[i];
    }
    return Cp850ToUtf8(s);
}

void EVNCsvKopf(std::string *psCsv)
{
    *psCsv += "\xEF\xBB\xBF";
    *psCsv += "Nebenstelle;Datum;Uhrzeit;Telefonnummer;Name;Einheiten;Betrag;Name der Nebenstelle\r\n";
}

void EVNCsvAnruf(std::string *psCsv, const tDatentyp *ptDaten, PCSZ pszName)
{
    char szEinheiten[16];
    std::snprintf(szEinheiten, sizeof szEinheiten, "%" PRIu32, ZahlLesen(ptDaten->Einheiten));
    Feld(psCsv, Nebenstelle(ptDaten->TlnNr), false, FELD_ZAHL);
    Feld(psCsv, Datum(ptDaten->Datum), false);
    Feld(psCsv, Getrimmt(ptDaten->Uhrzeit), false);
    Feld(psCsv, Getrimmt(ptDaten->Ziel), false);
    Feld(psCsv, pszName != nullptr ? pszName : "", false);
    Feld(psCsv, szEinheiten, false, FELD_ZAHL);
    Feld(psCsv, Betrag(ptDaten->Betrag), false, FELD_BETRAG);
    Feld(psCsv, EVNAnrufFelder(ptDaten).sNebenstelleName, true);
}

void EVNCsvFeld(std::string *psCsv, const std::string &sCp850, bool blLetztes, bool blText)
{
    // Numbers quoted as the record's amounts are: a decimal comma moves no column.
    Feld(psCsv, sCp850, blLetztes, blText ? FELD_TEXT : FELD_BETRAG);
}

void EVNCsvSammeln(PVOID pvCsv, const tDatentyp *ptDaten, PCSZ pszName)
{
    EVNCsvAnruf(static_cast<std::string *>(pvCsv), ptDaten, pszName);
}

std::string EVNEigeneDatei(const char *pszSysName)
{
    auto trifft = [pszSysName](const char *pszEigene) { return PlSelbeDatei(pszSysName, pszEigene); };
    for (const char *pszEigene :
         {"ZT48Tln.log", "ZT48.Log", "ZT48Geb.log", "Summe.log", "ZT48Vgb.Dat", "ZT48Geb.Dat", "ZT48Cfg.Dat",
          "ZT48.ini", "ZT48.lck", "ZT48.sock", "ZT48Monat.csv"})
        if (trifft(pszEigene))
            return pszEigene;
    // Every log the evaluation may write: extension numbers are two digits.
    char szName[32];
    for (unsigned u = 0; u < 100; ++u)
        for (const char *pszMuster : {"Tln%u.log", "Tln%uGeb.log"}) {
            std::snprintf(szName, sizeof szName, pszMuster, u);
            if (trifft(szName))
                return szName;
        }
    // The phone book and the configurator file the settings name.
    for (const auto *pach : {&tSetupDaten.szPbkFileName, &tSetupDaten.szCfgFileName}) {
        std::string sName(*pach, strnlen(*pach, sizeof *pach));
        char szSystem[PL_CB_SYSPATH];
        if (!sName.empty() && PlFileNameToSystem(sName.c_str(), szSystem, sizeof szSystem) == 0 &&
            trifft(szSystem))
            return sName;
    }
    return std::string();
}

std::string EVNEigeneDateiMeldung(PCSZ pszDatei, const std::string &sEigene)
{
    return std::string("Die Datei ") + pszDatei + " wird nicht überschrieben: sie ist die Datei " + sEigene +
           " der Gebührenerfassung.";
}

BOOL EVNDateiVorhanden(const char *pszSysName)
{
    struct stat st;
    return lstat(pszSysName, &st) == 0;
}

int EVNDateiSchreiben(const char *pszSysName, const std::string &sInhalt)
{
    PlReplace tRep;
    errno = 0;
    if (PlReplaceSpeichern(&tRep, pszSysName) != 0)
        return errno != 0 ? errno : EIO;
    if (PlReplaceWrite(&tRep, sInhalt.data(), sInhalt.size()) != 0) {
        int iErrno = errno != 0 ? errno : EIO;
        PlReplaceAbandon(&tRep);
        return iErrno;
    }
    errno = 0;
    if (PlReplaceCommit(&tRep, pszSysName) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

std::string EVNFehlerUrsache(int iErrno)
{
    if (PCSZ pszUrsache = Ursache(iErrno))
        return pszUrsache;
    return FehlerUrsache(iErrno);
}

std::string EVNSpeicherFehler(PCSZ pszDatei, int iErrno)
{
    return std::string("Die Datei ") + pszDatei +
           " konnte nicht gespeichert werden: " + EVNFehlerUrsache(iErrno) + ".";
}

tEVNFelder EVNAnrufFelder(const tDatentyp *ptDaten)
{
    tEVNFelder t;
    t.sNebenstelle = Nebenstelle(ptDaten->TlnNr);
    if (t.sNebenstelle.size() == 2 && Ziffer(t.sNebenstelle[0]) && Ziffer(t.sNebenstelle[1])) {
        int iTln = std::atoi(t.sNebenstelle.c_str());
        if (iTln >= TLN_ERSTE && iTln <= TLN_LETZTE) {
            const char(&achBez)[21] = tSetupDaten.BezTln[iTln - TLN_ERSTE];
            t.sNebenstelleName = Getrimmt(std::string(achBez, strnlen(achBez, sizeof achBez)).c_str());
        }
    }
    t.sDatum = Datum(ptDaten->Datum);
    t.sUhrzeit = Getrimmt(ptDaten->Uhrzeit);
    t.sZiel = Getrimmt(ptDaten->Ziel);
    t.sEinheiten = std::to_string(ZahlLesen(ptDaten->Einheiten));
    t.sBetrag = Betrag(ptDaten->Betrag);
    return t;
}
