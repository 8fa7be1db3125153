// The settings file "ZT48.ini": its [Ueberwachung] read with inih from text
// the platform layer read (never through a link, never waiting), lines
// longer than the library's taken here; any section's keys written back
// with the rest of the file kept. Compiled with UTF-8 literals.
#include "ueberwachung.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ini.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plfile.h"

namespace
{
// Longest threshold taken, in minutes or MB: a year, a terabyte.
constexpr unsigned long ULGRENZE = 1000000;

// Sections of the file that other parts of the program read.
const char *const apszAndereAbschnitte[] = {"Datenschutz"};

// Parse state passed to Eintrag as inih's user pointer: the values so far, the message list
// (nullptr for none), and the unknown sections already reported, so each is named once.
struct tLesen {
    tUeberwachung t;
    std::vector<std::string> *pMeldungen;
    std::vector<std::string> unbekannt; // sections named already
};

// Reports a rejected value with the default now in force; silent when no message list was given.
void Melden(tLesen *pl, const char *pszSchluessel, const char *pszWert, const std::string &sVorgabe)
{
    if (pl->pMeldungen != nullptr)
        pl->pMeldungen->push_back(std::string("ZT48.ini: ") + pszSchluessel + "=" + pszWert +
                                  " ist ungültig, es gilt " + sVorgabe);
}

// Blanks around the digits are allowed, a sign or other text is not: "  30 " gives 30, while "-1",
// "30min" and "1000001" (above ULGRENZE) fail. *pul is written only on success.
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

// inih's handler, also called for the long lines after the parse. It returns 1 every time, so no
// entry stops the parse or is counted as a line inih cannot read.
int Eintrag(void *pUser, const char *pszAbschnitt, const char *pszName, const char *pszWert)
{
    auto *pl = static_cast<tLesen *>(pUser);
    if (strcasecmp(pszAbschnitt, "Ueberwachung") != 0) {
        // Sections in apszAndereAbschnitte pass silently; any other is reported once. The known
        // names match case-insensitively, but the check for already reported names is exact.
        bool fBekannt = false;
        for (const char *psz : apszAndereAbschnitte)
            fBekannt = fBekannt || strcasecmp(pszAbschnitt, psz) == 0;
        std::string sAbschnitt = pszAbschnitt;
        if (!fBekannt && pl->pMeldungen != nullptr &&
            std::find(pl->unbekannt.begin(), pl->unbekannt.end(), sAbschnitt) == pl->unbekannt.end()) {
            pl->unbekannt.push_back(sAbschnitt);
            pl->pMeldungen->push_back("ZT48.ini: unbekannter Abschnitt [" + sAbschnitt + "]");
        }
        return 1;
    }
    std::string sVorgabe;
    // An empty default marks a key UeberwachungWertLesen doesn't know; otherwise the field already
    // holds its default and Melden names it.
    if (!UeberwachungWertLesen(pszName, pszWert, &pl->t, &sVorgabe) && pl->pMeldungen != nullptr) {
        if (sVorgabe.empty())
            pl->pMeldungen->push_back(std::string("ZT48.ini: unbekannter Schlüssel ") + pszName +
                                      " in [Ueberwachung]");
        else
            Melden(pl, pszName, pszWert, sVorgabe);
    }
    return 1;
}

// Blanks at both ends off.
std::string Getrimmt(const std::string &s)
{
    // Blank, tab and CR are trimmed, so CRLF lines read like LF ones; an all-blank string gives
    // "".
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The text handed to inih line by line. The library takes lines of a fixed
// length; a longer one is taken here as inih would take it (the key, the
// value up to an inline comment) and inih gets an empty line in its place.
struct tStrom {
    // Lines are read from *ps at offset i. sAbschnitt is the last header seen, tracked for every
    // line so a long line is filed under its section; lang collects those long lines.
    const std::string *ps;
    size_t i = 0;
    std::string sAbschnitt;
    struct tLang {
        std::string sAbschnitt, sName, sWert;
    };
    std::vector<tLang> lang;
};

// Reader in fgets style for ini_parse_stream: each call fills psz with one line including its
// '\n', and nullptr ends the text.
char *StromLesen(char *psz, int iMax, void *pv)
{
    auto *p = static_cast<tStrom *>(pv);
    const std::string &s = *p->ps;
    if (p->i >= s.size() || iMax < 2)
        return nullptr;
    size_t j = s.find('\n', p->i);
    size_t cch = (j == std::string::npos ? s.size() : j + 1) - p->i;
    std::string sZeile = s.substr(p->i, cch);
    p->i += cch;
    std::string sKern = Getrimmt(sZeile.substr(0, sZeile.find('\n')));
    if (!sKern.empty() && sKern[0] == '[' && sKern.find(']') != std::string::npos)
        p->sAbschnitt = Getrimmt(sKern.substr(1, sKern.find(']') - 1));
    // A line is passed through only if it and its NUL fit into iMax bytes: with iMax 200, lines up
    // to 198 bytes.
    if (cch < static_cast<size_t>(iMax) - 1) {
        std::memcpy(psz, sZeile.data(), cch);
        psz[cch] = '\0';
        return psz;
    }
    // A long line is split as the parser splits: key before the first '=' or ':', value cut at a
    // ';' that opens it or follows a blank, both trimmed. Comment lines and lines with neither
    // sign are dropped.
    size_t k = sKern.find_first_of("=:");
    if (k != std::string::npos && sKern[0] != ';' && sKern[0] != '#') {
        std::string sWert = sKern.substr(k + 1);
        for (size_t m = 0; m < sWert.size(); ++m)
            if (sWert[m] == ';' && (m == 0 || sWert[m - 1] == ' ' || sWert[m - 1] == '\t')) {
                sWert.resize(m);
                break;
            }
        p->lang.push_back({p->sAbschnitt, Getrimmt(sKern.substr(0, k)), Getrimmt(sWert)});
    }
    // inih gets an empty line instead, so it neither sees nor truncates the long text.
    std::strcpy(psz, "\n");
    return psz;
}

// The key of a line "key=value" (or "key: value") outside comments, or "".
std::string ZeilenSchluessel(const std::string &sZeile)
{
    // Same split at the first '=' or ':' as the parser, so "Befehl = /x" yields "Befehl";
    // comments, headers and lines without either sign give "".
    std::string s = Getrimmt(sZeile);
    if (s.empty() || s[0] == ';' || s[0] == '#' || s[0] == '[')
        return "";
    size_t k = s.find_first_of("=:");
    return k == std::string::npos ? "" : Getrimmt(s.substr(0, k));
}

// The section a header line opens, or nullptr-like "" with false.
bool AbschnittZeile(const std::string &sZeile, std::string *psName)
{
    // Text between '[' and the first ']', trimmed: "  [Ueberwachung] ; x" gives "Ueberwachung";
    // *psName is left unchanged on false.
    std::string s = Getrimmt(sZeile);
    if (s.empty() || s[0] != '[' || s.find(']') == std::string::npos)
        return false;
    *psName = Getrimmt(s.substr(1, s.find(']') - 1));
    return true;
}
} // namespace

tUeberwachung UeberwachungVorgabe()
{
    // Defaults: 240 minutes without a line, Monday to Friday 08:00-18:00, 5 port minutes, 100 MB
    // free, and Befehl left empty.
    tUeberwachung t;
    t.ulOhneZeileMinuten = 240;
    t.tZeit = {{true, true, true, true, true, false, false}, 8 * 60, 18 * 60};
    t.ulPortMinuten = 5;
    t.ulFreiMB = 100;
    return t;
}

bool UeberwachungWertLesen(const char *pszSchluessel, const char *pszWert, tUeberwachung *pt,
                           std::string *psVorgabe)
{
    // Keys match case-insensitively. On a bad value the field is set to its default, not left as
    // it was, and *psVorgabe shows that default; an unknown key returns false with *psVorgabe
    // empty.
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
        // An empty Befehl is accepted and means no command; a relative path is refused without
        // touching the file system.
        if (pt->sBefehl.empty())
            return true;
        std::string sGrund = pt->sBefehl[0] == '/' ? BefehlPruefen(pszWert) : "nur ein absoluter Pfad";
        if (sGrund.empty())
            return true;
        pt->sBefehl.clear();
        *psVorgabe = "kein Befehl (" + sGrund + ")";
        return false;
    }
    return false;
}

std::string BefehlPruefen(const char *pszPfad)
{
    struct stat st;
    // lstat looks at a link itself, so a symbolic link is refused rather than followed; a failing
    // lstat gives strerror's text, such as for a missing file.
    if (lstat(pszPfad, &st) != 0)
        return std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "ein symbolischer Verweis";
    if (!S_ISREG(st.st_mode))
        return "keine gewöhnliche Datei";
    // The owner must be root or the effective user, and neither group nor others may write the
    // file; access then checks execute permission with the real user's rights.
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        const struct passwd *pw = getpwuid(geteuid());
        return "gehört Benutzer " + std::to_string(st.st_uid) + ", nicht root oder " +
               (pw != nullptr ? std::string(pw->pw_name) : std::to_string(geteuid()));
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "auch für andere schreibbar";
    if (access(pszPfad, X_OK) != 0)
        return "nicht ausführbar";
    return "";
}

tUeberwachung UeberwachungAusText(const std::string &sText, std::vector<std::string> *pMeldungen)
{
    tLesen l{UeberwachungVorgabe(), pMeldungen, {}};
    tStrom strom;
    strom.ps = &sText;
    // Long lines are applied after the parse, so their value wins over a short line with the same
    // key wherever it stands. inih returns 0, the number of the first line it couldn't read, or a
    // negative value when reading itself failed.
    int iRc = ini_parse_stream(StromLesen, &strom, Eintrag, &l);
    for (const tStrom::tLang &e : strom.lang)
        Eintrag(&l, e.sAbschnitt.c_str(), e.sName.c_str(), e.sWert.c_str());
    if (iRc > 0 && pMeldungen != nullptr)
        pMeldungen->push_back(std::string("ZT48.ini: Zeile ") + std::to_string(iRc) + " ist nicht zu lesen");
    else if (iRc < 0 && pMeldungen != nullptr)
        pMeldungen->push_back("ZT48.ini: nicht zu lesen");
    return l.t;
}

tUeberwachung UeberwachungLesen(const char *pszDatei, std::vector<std::string> *pMeldungen)
{
    std::string sText;
    // A missing file gives the defaults silently; any other failure is reported and also gives the
    // defaults. errno is saved before the message is built.
    if (PlDateiLesen(pszDatei, CB_EINSTELLUNGEN_MAX, &sText) != 0) {
        int iErrno = errno;
        if (iErrno != ENOENT && pMeldungen != nullptr)
            pMeldungen->push_back(
                std::string(pszDatei) + ": wird nicht gelesen: " +
                (iErrno == EFBIG ? std::string("größer als 64 KiB") : PlOeffnenFehler(pszDatei, iErrno)) +
                "; es gelten die Vorgaben");
        return UeberwachungVorgabe();
    }
    return UeberwachungAusText(sText, pMeldungen);
}

std::vector<std::pair<std::string, std::string>> UeberwachungSchluessel(const tUeberwachung &t)
{
    // Keys absent from the file get appended in this order.
    return {{"OhneZeileMinuten", std::to_string(t.ulOhneZeileMinuten)},
            {"Geschaeftszeit", GeschaeftszeitText(t.tZeit)},
            {"PortMinuten", std::to_string(t.ulPortMinuten)},
            {"FreiMB", std::to_string(t.ulFreiMB)},
            {"Befehl", t.sBefehl}};
}

bool UeberwachungSchreiben(const char *pszDatei, const tUeberwachung &t, std::string *pFehler)
{
    // Rewrites only [Ueberwachung]; the header comment goes on top only when the file doesn't
    // exist yet.
    return IniDateiSetzen(pszDatei, "Ueberwachung", UeberwachungSchluessel(t), pFehler,
                          "Überwachung der Aufzeichnung (0 schaltet einen Alarm ab)");
}

std::string IniAbschnittSetzen(const std::string &sText, const char *pszAbschnitt,
                               const std::vector<std::pair<std::string, std::string>> &werte)
{
    // The lines with their ends as they are.
    std::vector<std::string> zeilen;
    // Split into lines, each keeping its ending; only the last may lack '\n', which is then added
    // so appended lines start on a line of their own.
    for (size_t i = 0; i < sText.size();) {
        size_t j = sText.find('\n', i);
        size_t cch = (j == std::string::npos ? sText.size() : j + 1) - i;
        zeilen.push_back(sText.substr(i, cch));
        i += cch;
    }
    if (!zeilen.empty() && zeilen.back().back() != '\n')
        zeilen.back() += "\n";
    // The section's span: [iAnf, iEnde), the header at iAnf - 1.
    size_t iAnf = zeilen.size(), iEnde = zeilen.size();
    bool fDa = false;
    // The first header matching case-insensitively opens the span and the next header of any name
    // closes it. Without a match, iAnf equals the line count and every line is copied unchanged.
    for (size_t i = 0; i < zeilen.size(); ++i) {
        std::string sName;
        if (!AbschnittZeile(zeilen[i], &sName))
            continue;
        if (fDa) {
            iEnde = i;
            break;
        }
        if (strcasecmp(sName.c_str(), pszAbschnitt) == 0) {
            fDa = true;
            iAnf = i + 1;
        }
    }
    std::vector<bool> gesetzt(werte.size(), false);
    std::vector<std::string> neu(zeilen.begin(), zeilen.begin() + static_cast<long>(iAnf));
    size_t iNachLetztem = neu.size(); // where a missing key goes
    bool fFortsetzungWeg = false;
    // Inside the span, only the first occurrence of a key of werte is replaced in place; later
    // duplicates and the indented continuation lines after a replaced key are dropped. Other lines
    // stay.
    for (size_t i = iAnf; i < iEnde; ++i) {
        const std::string &z = zeilen[i];
        // A continuation line (leading blanks) belongs to the key above it.
        if (!z.empty() && (z[0] == ' ' || z[0] == '\t') && !Getrimmt(z).empty() && fFortsetzungWeg)
            continue;
        fFortsetzungWeg = false;
        std::string sSchluessel = ZeilenSchluessel(z);
        size_t k = werte.size();
        for (size_t m = 0; m < werte.size() && !sSchluessel.empty(); ++m)
            if (strcasecmp(sSchluessel.c_str(), werte[m].first.c_str()) == 0)
                k = m;
        if (k < werte.size()) {
            fFortsetzungWeg = true;
            if (gesetzt[k])
                continue; // said once only
            gesetzt[k] = true;
            neu.push_back(werte[k].first + "=" + werte[k].second + "\n");
        } else {
            neu.push_back(z);
        }
        // iNachLetztem follows the last key line, so missing keys go after it and trailing blank
        // or comment lines stay last: "[U]\nA=1\n\n; c\n" with A=2 and B=3 becomes
        // "[U]\nA=2\nB=3\n\n; c\n".
        if (!sSchluessel.empty() || k < werte.size())
            iNachLetztem = neu.size();
    }
    std::vector<std::string> fehlend;
    for (size_t m = 0; m < werte.size(); ++m)
        if (!gesetzt[m])
            fehlend.push_back(werte[m].first + "=" + werte[m].second + "\n");
    // A missing section is appended after a blank line, unless the text already ends with one, and
    // its keys follow its header.
    if (!fDa) {
        if (!neu.empty() && !Getrimmt(neu.back()).empty())
            neu.push_back("\n");
        neu.push_back(std::string("[") + pszAbschnitt + "]\n");
        iNachLetztem = neu.size();
    }
    neu.insert(neu.begin() + static_cast<long>(iNachLetztem), fehlend.begin(), fehlend.end());
    for (size_t i = iEnde; i < zeilen.size(); ++i)
        neu.push_back(zeilen[i]);
    std::string s;
    for (const std::string &z : neu)
        s += z;
    return s;
}

bool IniDateiSetzen(const char *pszDatei, const char *pszAbschnitt,
                    const std::vector<std::pair<std::string, std::string>> &werte, std::string *pFehler,
                    const char *pszKopf)
{
    std::string sAlt, sKopf;
    // ENOENT starts from an empty text; any other read error fails before anything is written.
    if (PlDateiLesen(pszDatei, CB_EINSTELLUNGEN_MAX, &sAlt) != 0) {
        if (errno != ENOENT) {
            int iErrno = errno;
            *pFehler =
                std::string(pszDatei) + ": " +
                (iErrno == EFBIG ? std::string("größer als 64 KiB") : PlOeffnenFehler(pszDatei, iErrno));
            return false;
        }
        if (pszKopf != nullptr)
            sKopf = std::string("; ") + pszKopf + "\n";
    }
    std::string sNeu = sKopf + IniAbschnittSetzen(sAlt, pszAbschnitt, werte);
    PlReplace rep;
    if (PlReplaceBegin(&rep, pszDatei) != 0) {
        *pFehler = std::string(pszDatei) + ": " + std::strerror(errno);
        return false;
    }
    // A failed write abandons the replacement; errno is saved before PlReplaceAbandon so the
    // message names the write's error.
    if (PlReplaceWrite(&rep, sNeu.data(), sNeu.size()) != 0) {
        int iErrno = errno;
        PlReplaceAbandon(&rep);
        *pFehler = std::string(pszDatei) + ": " + std::strerror(iErrno);
        return false;
    }
    if (PlReplaceCommit(&rep, pszDatei) != 0) {
        *pFehler = std::string(pszDatei) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
