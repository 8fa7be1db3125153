// What an office may keep of its calls: the [Datenschutz] settings, the
// shortening of destination numbers before a line reaches anything, and
// the removal of old calls from the logs with their monthly sums kept in
// "ZT48Monat.csv". Compiled with UTF-8 literals: its texts go to stderr,
// the state socket and the CSV as they are.
#include "datenschutz.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <ini.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include "alarm.h"
#include "clock.h"
#include "plfile.h"
#include "plhalt.h"
#include "plmeldung.h"
#include "plsocket.h"
#include "plsperre.h"
#include "util.h"
#include "zt48file.h"
#include "zustand.h"

namespace
{
// Per extension and month sums of the calls removed from the logs; the run rebuilds it whole from
// its old rows plus the new sums.
const char *const pszMonat = "ZT48Monat.csv";
// Lists each temporary and the target it replaces; while it stands whole, a start finishes the
// renames.
const char *const pszJournal = "ZT48Datenschutz.jrn";
// Appended to a target's name for its new content; DatenschutzAufraeumen removes such files when
// no whole journal names them.
const char *const pszTempEndung = ".dsneu";
// The mark MonateText puts first and MonateLesen strips before the header.
const char szBom[] = "\xEF\xBB\xBF";
// MonateLesen skips the first line whatever it holds, so this wording does not matter for reading.
const char szKopf[] = "Nebenstelle;Monat;Gespräche;Einheiten;Betrag\r\n";

// Columns of a call's first line: the extension, the date, the destination.
enum { SP_TLN = 15, SP_DATUM = 20, SP_ZIEL = 45, CCH_ZIEL = 13 };

// ---------------------------------------------------------------------------
// Settings.

void Leer(const char *&p)
{
    // Skips blanks and tabs only, moving the caller's pointer.
    while (*p == ' ' || *p == '\t')
        ++p;
}

// A whole number 0 .. ulMax, blanks around it allowed.
bool ZahlLesen(const char *psz, ULONG ulMax, ULONG *pul)
{
    // The digit check before strtoul rejects a sign, which strtoul would otherwise accept and
    // wrap. " 12 " gives 12; "12a", "" and a value above ulMax give false and leave *pul
    // unchanged.
    Leer(psz);
    if (*psz < '0' || *psz > '9')
        return false;
    char *pEnde = nullptr;
    errno = 0;
    unsigned long ul = std::strtoul(psz, &pEnde, 10);
    const char *p = pEnde;
    Leer(p);
    // errno catches an overflow of unsigned long; p must stand at the end, so trailing text fails.
    if (errno != 0 || *p != '\0' || ul > ulMax)
        return false;
    *pul = static_cast<ULONG>(ul);
    return true;
}

// Items separated by commas, each trimmed; an empty text gives none.
bool Liste(const char *psz, std::vector<std::string> *pv)
{
    // "a, b" gives {"a","b"}; "" or "  " gives none and true; "a,,b" or "a," holds an empty item
    // and gives false, *pv keeping the items before it.
    pv->clear();
    std::string s = psz;
    if (s.find_first_not_of(" \t") == std::string::npos)
        return true;
    size_t i = 0;
    for (;;) {
        size_t j = s.find(',', i);
        // With npos, substr takes the rest of the text for the last item.
        std::string sTeil = s.substr(i, j == std::string::npos ? std::string::npos : j - i);
        size_t a = sTeil.find_first_not_of(" \t"), b = sTeil.find_last_not_of(" \t");
        if (a == std::string::npos)
            return false;
        pv->push_back(sTeil.substr(a, b - a + 1));
        if (j == std::string::npos)
            return true;
        i = j + 1;
    }
}

// Single numbers and ranges "from-to": "11-13,15" marks 11, 12, 13 and 15. Each must lie in
// TLN_ERSTE..TLN_LETZTE with from <= to. An empty list marks every extension. On failure afTln is
// untouched, because marks are collected in af first.
bool NebenstellenLesen(const char *psz, bool afTln[TLN_ANZ])
{
    std::vector<std::string> v;
    if (!Liste(psz, &v))
        return false;
    bool af[TLN_ANZ] = {};
    for (const std::string &s : v) {
        ULONG ulVon = 0, ulBis = 0;
        size_t k = s.find('-');
        if (k == std::string::npos) {
            if (!ZahlLesen(s.c_str(), TLN_LETZTE, &ulVon))
                return false;
            ulBis = ulVon;
        } else if (!ZahlLesen(s.substr(0, k).c_str(), TLN_LETZTE, &ulVon) ||
                   !ZahlLesen(s.substr(k + 1).c_str(), TLN_LETZTE, &ulBis)) {
            return false;
        }
        if (ulVon < TLN_ERSTE || ulBis < ulVon)
            return false;
        for (ULONG u = ulVon; u <= ulBis; ++u)
            af[u - TLN_ERSTE] = true;
    }
    for (int i = 0; i < TLN_ANZ; ++i)
        afTln[i] = v.empty() || af[i];
    return true;
}

// Each exception is up to 20 digits and nothing else; *pv changes only when every item passes.
bool AusnahmenLesen(const char *psz, std::vector<std::string> *pv)
{
    std::vector<std::string> v;
    if (!Liste(psz, &v))
        return false;
    for (const std::string &s : v)
        if (s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
    *pv = v;
    return true;
}

bool AlleTln(const tDatenschutz &t)
{
    return std::all_of(t.afKuerzenTln, t.afKuerzenTln + TLN_ANZ, [](bool f) { return f; });
}

// The settings being built and where warnings go, passed through the ini parser's user pointer.
struct tLesen {
    tDatenschutz t;
    std::vector<std::string> *pMeldungen;
};

// Called by ini_parse_string for each name=value; returning 1 keeps the parse going, so a bad
// value only warns and keeps the default. Other sections are ignored. An empty sVorgabe means
// DatenschutzWertLesen did not know the key.
int Eintrag(void *pUser, const char *pszAbschnitt, const char *pszName, const char *pszWert)
{
    auto *pl = static_cast<tLesen *>(pUser);
    if (strcasecmp(pszAbschnitt, "Datenschutz") != 0)
        return 1;
    std::string sVorgabe;
    if (!DatenschutzWertLesen(pszName, pszWert, &pl->t, &sVorgabe) && pl->pMeldungen != nullptr) {
        if (sVorgabe.empty())
            pl->pMeldungen->push_back(std::string("ZT48.ini: unbekannter Schlüssel ") + pszName +
                                      " in [Datenschutz]");
        else
            pl->pMeldungen->push_back(std::string("ZT48.ini: ") + pszName + "=" + pszWert +
                                      " ist ungültig, es gilt " + sVorgabe);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Shortening.

bool Ziffer(char c)
{
    return c >= '0' && c <= '9';
}

// The destination of a call's first line: the characters from the first
// one that is not blank in its columns up to the next blank (a number may
// run on past the field's last column).
bool ZielSpanne(const char *pszZeile, size_t cchZeile, size_t *pAnf, size_t *pEnde)
{
    // Searches from index 44 over at most 13 columns for the first non-blank; an all-blank field
    // or a line ending first gives no destination.
    size_t i = SP_ZIEL - 1;
    while (i < cchZeile && i < SP_ZIEL - 1 + CCH_ZIEL && pszZeile[i] == ' ')
        ++i;
    if (i >= cchZeile || i >= SP_ZIEL - 1 + CCH_ZIEL)
        return false;
    // The end is the next blank or the line's end, not the field's last column.
    size_t j = i;
    while (j < cchZeile && pszZeile[j] != ' ')
        ++j;
    *pAnf = i;
    *pEnde = j;
    return true;
}

// An exception is a prefix of the number as the telephone system sent it;
// an 'x' already on disk counts as any digit (the safe side).
bool Ausgenommen(const tDatenschutz &t, const char *pch, size_t cch)
{
    // Exception "0800" matches "08001234" and "08xx1234"; it is skipped for a number shorter than
    // itself, such as "080".
    for (const std::string &s : t.ausnahmen) {
        if (s.empty() || s.size() > cch)
            continue;
        bool f = true;
        for (size_t i = 0; i < s.size() && f; ++i)
            f = pch[i] == s[i] || pch[i] == 'x';
        if (f)
            return true;
    }
    return false;
}

// Shortening or exception on the characters of one destination.
bool ZielKuerzen(const tDatenschutz &t, bool fKuerzen, char *pch, size_t cch)
{
    bool fGeaendert = false;
    // An excepted number turns every character into 'x', whatever the extension or digit count.
    // The result says whether anything changed, so callers rewrite only then.
    if (Ausgenommen(t, pch, cch)) {
        for (size_t i = 0; i < cch; ++i)
            if (pch[i] != 'x') {
                pch[i] = 'x';
                fGeaendert = true;
            }
        return fGeaendert;
    }
    if (!fKuerzen)
        return false;
    // The last digits, counting those already shortened, so a second run
    // changes nothing more.
    ULONG ulRest = t.ulKuerzenStellen;
    // With 3 digits, "030123456" becomes "030123xxx"; run again, the three trailing 'x' use up
    // ulRest and nothing changes. Characters other than digits and 'x' are passed over without
    // counting.
    for (size_t i = cch; i > 0 && ulRest > 0; --i) {
        char &c = pch[i - 1];
        if (c == 'x') {
            --ulRest;
        } else if (Ziffer(c)) {
            c = 'x';
            fGeaendert = true;
            --ulRest;
        }
    }
    return fGeaendert;
}

// Zero digits turns off shortening only; ZielKuerzen still applies exceptions before it looks at
// fKuerzen.
bool TlnKuerzen(const tDatenschutz &t, USHORT usTlnNr)
{
    if (t.ulKuerzenStellen == 0)
        return false;
    if (usTlnNr >= TLN_ERSTE && usTlnNr <= TLN_LETZTE)
        return t.afKuerzenTln[usTlnNr - TLN_ERSTE];
    // A number the extension list cannot name: shortened when all are.
    return AlleTln(t);
}

// The kind of a line as the evaluation sees it.
enum eArt { ART_ANDERE, ART_TLN_SUMME, ART_ERSTE, ART_SUMME, ART_ZWEITE };

// Same order of tests as Auswertung: "Tln" wins over "Summe", so a line with both is a first line
// or an extension total; "Einheiten" alone marks a call's second line.
eArt Art(const std::string &s)
{
    // The evaluation looks at the line's first 80 characters.
    std::string sZeile = s.substr(0, 80);
    bool fTln = sZeile.find("Tln") != std::string::npos;
    bool fEinheiten = sZeile.find("Einheiten") != std::string::npos;
    if (fTln)
        return fEinheiten ? ART_TLN_SUMME : ART_ERSTE;
    if (sZeile.find("Summe") != std::string::npos)
        return ART_SUMME;
    return fEinheiten ? ART_ZWEITE : ART_ANDERE;
}

// The field of a line at a 1-based column, short where the line ends.
std::string Feld(const std::string &s, size_t ulSpalte, size_t cch)
{
    // A column past the end gives an empty field; substr itself shortens a field that runs over
    // the end.
    return ulSpalte - 1 < s.size() ? s.substr(ulSpalte - 1, cch) : std::string();
}

// Only a call's first line changes, and only inside its destination's span, so the line's length
// never changes. The extension in columns 15-16 is read with the global one-argument ZahlLesen,
// not this file's three-argument one.
bool ZeileKuerzen(const tDatenschutz &t, std::string *ps)
{
    if (Art(*ps) != ART_ERSTE)
        return false;
    size_t a, b;
    if (!ZielSpanne(ps->data(), ps->size(), &a, &b))
        return false;
    USHORT usTln = static_cast<USHORT>(::ZahlLesen(Feld(*ps, SP_TLN, 2).c_str()));
    return ZielKuerzen(t, TlnKuerzen(t, usTln), ps->data() + a, b - a);
}

// ---------------------------------------------------------------------------
// Months and sums.

// dd.mm.yy as the month index JJJJ * 12 + MM - 1 with the extraction's
// century (a tens digit of 9 the 1990s, the rest the 2000s); -1 for a date
// that is none.
long MonatAusDatum(const std::string &s)
{
    // Needs at least 8 characters, dots at indices 2 and 5 and digits elsewhere.
    if (s.size() < 8 || s[2] != '.' || s[5] != '.')
        return -1;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!Ziffer(s[i]))
            return -1;
    // "15.03.24" gives month 3, year 2024, index 2024*12+2 = 24290; "15.03.98" gives 1998. Month
    // 00 or 13 gives -1, so "00.00.00" never counts as old.
    int iMon = (s[3] - '0') * 10 + (s[4] - '0');
    int iJahr = (s[6] - '0') * 10 + (s[7] - '0');
    if (iMon < 1 || iMon > 12)
        return -1;
    iJahr += s[6] == '9' ? 1900 : 2000;
    return static_cast<long>(iJahr) * 12 + iMon - 1;
}

// The amount in hundredths as the record's sum reads it.
long long Hundertstel(const std::string &sBetrag)
{
    // For the field "     12,34 DM" the character six from the end is the comma; "     1234 DM"
    // remains and strtod reads 1234 hundredths. Parsing uses the "C" locale, or plain strtod when
    // newlocale fails; a non-finite result counts 0.
    std::string s = sBetrag.substr(0, 79);
    if (s.size() >= 6)
        s.erase(s.size() - 6, 1);
    locale_t lc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    double d = lc ? strtod_l(s.c_str(), nullptr, lc) : std::strtod(s.c_str(), nullptr);
    if (lc)
        freelocale(lc);
    return std::isfinite(d) ? std::llround(d) : 0;
}

// One month of one extension: calls counted, units and amount in hundredths added up.
struct tSumme {
    unsigned long ulGespraeche = 0;
    unsigned long long ullEinheiten = 0;
    long long llHundertstel = 0;
};
// Key: extension * 100000 + month index.
using tSummen = std::map<std::pair<long, int>, tSumme>; // (month, extension)

// 1234 gives "12,34", 5 gives "0,05", -1234 gives "-12,34". Negating as unsigned keeps the
// smallest long long from overflowing.
std::string BetragText(long long ll)
{
    unsigned long long u =
        ll < 0 ? 0ull - static_cast<unsigned long long>(ll) : static_cast<unsigned long long>(ll);
    char sz[40];
    std::snprintf(sz, sizeof sz, "%s%llu,%02llu", ll < 0 ? "-" : "", u / 100, u % 100);
    return sz;
}

// The reverse of BetragText: one comma with exactly two digits after it, an optional leading
// minus. "12,34" gives 1234, "-0,05" gives -5; "12,3" and "1.234,56" give false.
bool BetragLesen(const std::string &s, long long *pll)
{
    size_t k = s.find(',');
    if (k == std::string::npos || s.size() != k + 3)
        return false;
    bool fMinus = !s.empty() && s[0] == '-';
    std::string sGanz = s.substr(fMinus ? 1 : 0, k - (fMinus ? 1 : 0));
    if (sGanz.empty() || sGanz.find_first_not_of("0123456789") != std::string::npos || !Ziffer(s[k + 1]) ||
        !Ziffer(s[k + 2]))
        return false;
    long long ll = std::stoll(sGanz) * 100 + (s[k + 1] - '0') * 10 + (s[k + 2] - '0');
    *pll = fMinus ? -ll : ll;
    return true;
}

// ---------------------------------------------------------------------------
// Files.

bool DateiLesen(const std::string &sName, std::string *ps, int *piErrno)
{
    // Reads the file whole in 64 KiB pieces; a piece shorter than the buffer ends it. On failure
    // the errno is in *piErrno and *ps may hold a part.
    ps->clear();
    int fd = PlOpenRead(sName.c_str());
    if (fd < 0) {
        *piErrno = errno;
        return false;
    }
    char ach[65536];
    for (;;) {
        ssize_t cb = PlReadFull(fd, ach, sizeof ach);
        if (cb < 0) {
            *piErrno = errno != 0 ? errno : EIO;
            PlClose(fd);
            return false;
        }
        ps->append(ach, static_cast<size_t>(cb));
        if (static_cast<size_t>(cb) < sizeof ach)
            break;
    }
    PlClose(fd);
    return true;
}

bool Da(const std::string &sName)
{
    struct stat st;
    return plFile.pLstat(sName.c_str(), &st) == 0;
}

// Writes the new content beside the target under a name of its own, with
// the target's permissions, flushed to disk. 0 or errno.
int TempSchreiben(const std::string &sZiel, const std::string &sInhalt)
{
    // The temporary takes the target's permission bits masked with 0770; a target that is missing
    // or not a regular file gets PlNeuerModus's mode. An earlier temporary is removed first. A
    // write of zero bytes ends as ENOSPC; on any failure the temporary is removed, so only fully
    // written, synced ones remain.
    std::string sTemp = sZiel + pszTempEndung;
    struct stat st;
    mode_t mode = plFile.pStat(sZiel.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0770)
                                                                               : PlNeuerModus(sZiel.c_str());
    plFile.pUnlink(sTemp.c_str());
    int fd = PlNeuAnlegen(sTemp.c_str(), O_WRONLY | O_NOFOLLOW, mode);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    size_t cbFertig = 0;
    int iErrno = 0;
    while (cbFertig < sInhalt.size()) {
        ssize_t cb = plFile.pWrite(fd, sInhalt.data() + cbFertig, sInhalt.size() - cbFertig);
        if (cb <= 0) {
            iErrno = cb < 0 && errno != 0 ? errno : ENOSPC;
            break;
        }
        cbFertig += static_cast<size_t>(cb);
    }
    if (iErrno == 0 && plFile.pFsync(fd) != 0)
        iErrno = errno != 0 ? errno : EIO;
    if (plFile.pClose(fd) != 0 && iErrno == 0)
        iErrno = errno != 0 ? errno : EIO;
    if (iErrno != 0)
        plFile.pUnlink(sTemp.c_str());
    return iErrno;
}

// Every file a replacement may touch: the call logs and the sums.
std::vector<std::string> Kandidaten()
{
    // Tln0.log to Tln99.log are all listed; DatenschutzAnwenden skips missing ones and gives sums
    // only to those in the extension range.
    std::vector<std::string> v = {"ZT48.Log", "ZT48Tln.log"};
    for (unsigned u = 0; u < 100; ++u)
        v.push_back("Tln" + std::to_string(u) + ".log");
    v.push_back(pszMonat);
    return v;
}

// Renames what the journal lists; a temporary already gone was renamed
// before. 0 or the errno of the first failure.
int JournalAusfuehren(const std::vector<std::pair<std::string, std::string>> &eintraege)
{
    // A temporary already gone counts as renamed, so running one journal twice repeats nothing.
    // Every entry is tried after a failure and the first errno kept; then the journal's directory
    // is synced.
    int iErrno = 0;
    for (const auto &e : eintraege) {
        if (!Da(e.first))
            continue;
        if (plFile.pRename(e.first.c_str(), e.second.c_str()) != 0 && iErrno == 0)
            iErrno = errno != 0 ? errno : EIO;
        PlHaltepunkt("ds-umbenannt");
    }
    if (PlSyncDirectoryOf(pszJournal) != 0 && iErrno == 0)
        iErrno = errno != 0 ? errno : EIO;
    return iErrno;
}

// One log's new content.
struct tLog {
    std::string sName;
    std::string sNeu;
    ULONG ulGekuerzt = 0;
    ULONG ulEntfernt = 0;
};

// Goes through one call log: shortens first lines (fKuerzen), drops the
// calls of months before lErster (a first line and the second line that
// completes it), and adds what it drops to *pSummen under iTln (0: no sums).
// A first line still waiting for its second line at the end stays: its
// call is not complete yet.
void LogBearbeiten(const tDatenschutz &t, bool fKuerzen, long lErster, const std::string &sAlt, int iTln,
                   tSummen *pSummen, tLog *pl)
{
    // One line of the old content by byte range, whether it goes, and its shortened text if any.
    struct tTeil {
        size_t a, b; // the line with its end
        bool fWeg;
        std::string sNeu;
    };
    std::vector<tTeil> teile;
    size_t i = 0;
    long lOffen = -1; // the first line waiting for its second
    long lOffenMonat = -1;
    while (i < sAlt.size()) {
        // Lines end in "\r\n"; a last piece without it is treated as ART_ANDERE and kept
        // unchanged.
        size_t j = sAlt.find("\r\n", i);
        size_t e = j == std::string::npos ? sAlt.size() : j + 2;
        std::string sZeile = sAlt.substr(i, (j == std::string::npos ? sAlt.size() : j) - i);
        tTeil tt{i, e, false, std::string()};
        bool fGanz = j != std::string::npos;
        eArt art = fGanz ? Art(sZeile) : ART_ANDERE;
        if (art == ART_ERSTE) {
            if (fKuerzen) {
                std::string s = sZeile;
                if (ZeileKuerzen(t, &s)) {
                    tt.sNeu = s + "\r\n";
                    ++pl->ulGekuerzt;
                }
            }
            // A newer first line replaces a pending one; the older stays, since no second line is
            // paired with it.
            lOffen = static_cast<long>(teile.size());
            long lMonat = MonatAusDatum(Feld(sZeile, SP_DATUM, 8));
            // The pending month stays -1 unless retention is on, the date valid and before
            // lErster; a first line with a bad date is never removed.
            lOffenMonat = lErster >= 0 && lMonat >= 0 && lMonat < lErster ? lMonat : -1;
        } else if (art == ART_ZWEITE && lOffen >= 0) {
            if (lOffenMonat >= 0) {
                // Both lines of the call go together; total lines between them do not end the
                // pairing.
                teile[static_cast<size_t>(lOffen)].fWeg = true;
                tt.fWeg = true;
                ++pl->ulEntfernt;
                // Only per-extension logs add sums: Auswertung writes the same call to ZT48.Log
                // and ZT48Tln.log as well, which would count it twice more.
                if (iTln != 0 && pSummen != nullptr) {
                    tSumme &s = (*pSummen)[{lOffenMonat, iTln}];
                    ++s.ulGespraeche;
                    // Units at columns 30-34 and amount at 45-57 of the second line, the columns
                    // Auswertung stores.
                    s.ullEinheiten += ::ZahlLesen(Feld(sZeile, 30, 5).c_str());
                    s.llHundertstel += Hundertstel(Feld(sZeile, 45, 13));
                }
            }
            lOffen = -1;
            lOffenMonat = -1;
        }
        teile.push_back(tt);
        i = e;
    }
    pl->sNeu.clear();
    pl->sNeu.reserve(sAlt.size());
    // Kept lines are copied byte for byte, shortened ones in their new form, so an untouched log
    // comes out identical and DatenschutzAnwenden can skip it.
    for (const tTeil &tt : teile) {
        if (tt.fWeg)
            continue;
        if (!tt.sNeu.empty())
            pl->sNeu += tt.sNeu;
        else
            pl->sNeu.append(sAlt, tt.a, tt.b - tt.a);
    }
}

// Reads "ZT48Monat.csv" into *pSummen; false when it exists and cannot be read.
bool MonateLesen(tSummen *pSummen, std::string *pFehler)
{
    std::string s;
    int iErrno = 0;
    // A missing file is an empty start; any other read error stops the run.
    if (!DateiLesen(pszMonat, &s, &iErrno)) {
        if (iErrno == ENOENT)
            return true;
        *pFehler = std::string(pszMonat) + ": " + std::strerror(iErrno);
        return false;
    }
    if (s.compare(0, 3, szBom) == 0)
        s.erase(0, 3);
    size_t i = 0;
    bool fKopf = true;
    while (i < s.size()) {
        size_t j = s.find('\n', i);
        std::string sZeile = s.substr(i, (j == std::string::npos ? s.size() : j) - i);
        i = j == std::string::npos ? s.size() : j + 1;
        if (!sZeile.empty() && sZeile.back() == '\r')
            sZeile.pop_back();
        // The first line is skipped as header whatever it holds; later blank lines are passed
        // over.
        if (fKopf) {
            fKopf = false;
            continue;
        }
        if (sZeile.empty())
            continue;
        std::vector<std::string> f;
        size_t a = 0;
        for (;;) {
            size_t b = sZeile.find(';', a);
            f.push_back(sZeile.substr(a, b == std::string::npos ? std::string::npos : b - a));
            if (b == std::string::npos)
                break;
            a = b + 1;
        }
        long long llBetrag = 0;
        int iJahr = 0, iMon = 0;
        // A row needs five fields, a month "YYYY-MM" and an amount BetragLesen accepts; any other
        // row stops reading so the file is not rewritten without it. "12;2024-03;5;40;12,34" adds
        // 5 calls, 40 units and 1234 hundredths under month 24290, extension 12.
        if (f.size() != 5 || std::sscanf(f[1].c_str(), "%4d-%2d", &iJahr, &iMon) != 2 || iMon < 1 ||
            iMon > 12 || !BetragLesen(f[4], &llBetrag)) {
            *pFehler = std::string(pszMonat) + ": Zeile nicht zu lesen: " + sZeile;
            return false;
        }
        // Rows with the same month and extension add up, and merge into one on the next write.
        tSumme &t = (*pSummen)[{static_cast<long>(iJahr) * 12 + iMon - 1, std::atoi(f[0].c_str())}];
        t.ulGespraeche += std::strtoul(f[2].c_str(), nullptr, 10);
        t.ullEinheiten += std::strtoull(f[3].c_str(), nullptr, 10);
        t.llHundertstel += llBetrag;
    }
    return true;
}

std::string MonateText(const tSummen &summen)
{
    // Map order: ascending month, then extension within it. Index 24290 prints as 2024-03.
    std::string s = szBom;
    s += szKopf;
    for (const auto &[k, v] : summen) {
        char sz[160];
        std::snprintf(sz, sizeof sz, "%d;%04ld-%02ld;%lu;%llu;%s\r\n", k.second, k.first / 12,
                      k.first % 12 + 1, v.ulGespraeche, v.ullEinheiten, BetragText(v.llHundertstel).c_str());
        s += sz;
    }
    return s;
}

// The journal: the temporaries and their targets, then "ENDE". Only a
// journal that ends so counts.
bool JournalLesen(std::vector<std::pair<std::string, std::string>> *pe)
{
    // A journal that cannot be read counts as absent.
    std::string s;
    int iErrno = 0;
    if (!DateiLesen(pszJournal, &s, &iErrno))
        return false;
    pe->clear();
    size_t i = 0;
    bool fEnde = false;
    while (i < s.size()) {
        size_t j = s.find('\n', i);
        // A last line without '\n' means the journal was cut off: it does not count.
        if (j == std::string::npos)
            return false;
        std::string sZeile = s.substr(i, j - i);
        i = j + 1;
        if (sZeile == "ENDE") {
            fEnde = true;
            break;
        }
        size_t k = sZeile.find('\t');
        // Lines without a tab, such as the "ZT48 Datenschutz" heading, are skipped.
        if (k == std::string::npos)
            continue;
        pe->emplace_back(sZeile.substr(0, k), sZeile.substr(k + 1));
    }
    return fEnde;
}

void ErgebnisDatei(tDatenschutzErgebnis *pe, const std::string &sName, ULONG ulGekuerzt, ULONG ulEntfernt)
{
    pe->dateien.push_back({sName, ulGekuerzt, ulEntfernt});
}

// ---------------------------------------------------------------------------
// The thread of the recorder.

// Never destroyed: a program that ends without DatenschutzBeenden leaves
// the thread waiting on them.
std::mutex &mtx = *new std::mutex;
std::condition_variable &cv = *new std::condition_variable;
tDatenschutz &tEinst = *new tDatenschutz(DatenschutzVorgabe()); // under mtx
std::thread *pthFaden = nullptr;
// fLaeuft: the thread exists; fEnde asks it to stop; fAnfrage: a requested run with shortening;
// fSofort: an immediate removal run after a retention change. All under mtx.
bool fLaeuft = false, fEnde = false, fAnfrage = false, fSofort = false;
tDatenschutzStand &tStand = *new tDatenschutzStand; // under mtx
// Seconds of the last line DatenschutzZeile saw; atomic because the reader writes it and Faden
// reads it without mtx.
std::atomic<int64_t> llLetzteZeile{0};
// Held by the reader for a pass, by a removal for its run; before mtxDaten.
std::mutex mtxDurchgang;

// Quiet: no line for so long; and how long the daily run waits for quiet.
constexpr int64_t SEK_RUHE = 30;
constexpr int64_t SEK_HOECHSTENS = 3600;

// The caller holds mtx.
void EinstellungenLesenGesperrt(std::vector<std::string> *pMeldungen)
{
    tEinst = DatenschutzLesen("ZT48.ini", pMeldungen);
}

void Melden(const std::vector<std::string> &meldungen)
{
    for (const std::string &s : meldungen)
        PlMeldung(MELDUNG_WARNUNG, "zt48: %s", s.c_str());
}

// One run under mtxDaten, between the reader's passes.
tDatenschutzErgebnis Lauf(const tDatenschutz &t, bool fKuerzen)
{
    // Today's date fixes the retention cut-off for the whole run.
    struct date tHeute;
    getdate(&tHeute);
    tDatenschutzErgebnis e;
    {
        // Taken in this order, so a run starts only between the reader's passes and no pass starts
        // while logs are replaced.
        std::lock_guard<std::mutex> lockDg(mtxDurchgang);
        std::lock_guard<std::mutex> lock(mtxDaten);
        // The lines the reader took are on disk before their logs are
        // rewritten, and no round writes into a file being replaced.
        ProtokolleSichern();
        auto lockRunden = ProtokollRundenSperren();
        // fKuerzen is false for due and fSofort runs: they only remove old calls.
        e = DatenschutzAnwenden(t, tHeute, fKuerzen);
        // Memory records the run changed are saved here; a failed save is only reported.
        if (e.fVgb && VgbDatenSave("ZT48Vgb.Dat") != 0)
            e.fehler.push_back("ZT48Vgb.Dat: nicht zu speichern");
    }
    return e;
}

// The next local midnight after llJetzt.
int64_t NaechsterTag(int64_t llJetzt)
{
    // 23:30 on 31 January gives 1 February 00:00: mktime normalises the overflowing day, and
    // tm_isdst -1 lets it pick the offset at that midnight.
    time_t tt = static_cast<time_t>(llJetzt);
    struct tm tm;
    localtime_r(&tt, &tm);
    tm.tm_mday += 1;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

// Holds mtx except while running Lauf or calling out, and sleeps on cv between checks. fFaellig
// true with llWartetSeit 0 makes the first pass run at once.
void Faden()
{
    std::unique_lock<std::mutex> lock(mtx);
    bool fFaellig = true; // at start
    int64_t llFaellig = 0, llWartetSeit = 0;
    while (!fEnde) {
        int64_t llJetzt = ClockSekunden();
        bool fAngefragt = fAnfrage;
        // Due once the midnight in llFaellig is reached; llWartetSeit starts the wait for quiet.
        if (!fAngefragt && !fSofort && !fFaellig && llJetzt >= llFaellig) {
            fFaellig = true;
            llWartetSeit = llJetzt;
        }
        // The daily run waits for a quiet line, the first and a requested one not.
        bool fRuhig = llJetzt - llLetzteZeile.load() >= SEK_RUHE ||
                      llJetzt - llWartetSeit >= SEK_HOECHSTENS || llWartetSeit == 0;
        // A requested run also shortens; a due or fSofort run only removes, and does nothing when
        // retention is 0, yet still counts in ulLaeufe and sets the next midnight.
        if (fAngefragt || fSofort || (fFaellig && fRuhig)) {
            fAnfrage = fSofort = fFaellig = false;
            llWartetSeit = 0;
            // A copy, so mtx is free during the run and DatenschutzZeile and the setters are not
            // held up.
            tDatenschutz t = tEinst;
            lock.unlock();
            tDatenschutzErgebnis e;
            if (fAngefragt || t.ulAufbewahrungMonate > 0)
                e = Lauf(t, fAngefragt);
            std::string sText = DatenschutzErgebnisText(e);
            if (!e.dateien.empty() || !e.fehler.empty())
                PlMeldung(e.fehler.empty() ? MELDUNG_INFO : MELDUNG_FEHLER, "zt48: Datenschutz: %s",
                          sText.c_str());
            lock.lock();
            ++tStand.ulLaeufe;
            // Only requested runs set the result UeberAufzeichnung waits for through
            // datenschutz_angewandt.
            if (fAngefragt) {
                ++tStand.ulAngewandt;
                tStand.iRc = e.fehler.empty() ? 0 : 1;
                tStand.sText = sText;
            }
            llFaellig = NaechsterTag(ClockSekunden());
            // ZustandAenderung is called with mtx released.
            lock.unlock();
            ZustandAenderung();
            lock.lock();
            continue;
        }
        // While due but not quiet, checks every 5 seconds; otherwise sleeps towards midnight, at
        // most 10 minutes at a time. An end, a request or fSofort wakes it early.
        int64_t llWarten = fFaellig ? 5 : std::max<int64_t>(llFaellig - llJetzt, 1);
        cv.wait_for(lock, std::chrono::seconds(std::min<int64_t>(llWarten, 600)),
                    [] { return fEnde || fAnfrage || fSofort; });
    }
}

// One "key=value" of a state block, "" when missing; every value of a
// repeated key into *pAlle when given.
std::string BlockFeld(const std::string &sBlock, const std::string &sSchluessel,
                      std::vector<std::string> *pAlle = nullptr)
{
    // In "a=1\nb=2\nb=3\n", "b" gives "2"; with pAlle it collects "2" and "3" and returns "3". A
    // missing key gives "".
    std::string sSuche = sSchluessel + "=", sWert;
    size_t i = 0;
    while (i < sBlock.size()) {
        size_t j = sBlock.find('\n', i);
        if (j == std::string::npos)
            j = sBlock.size();
        if (sBlock.compare(i, sSuche.size(), sSuche) == 0) {
            sWert = sBlock.substr(i + sSuche.size(), j - i - sSuche.size());
            if (pAlle == nullptr)
                return sWert;
            pAlle->push_back(sWert);
        }
        i = j + 1;
    }
    return sWert;
}

// Through the recorder: NEU-LESEN first (the file may have changed just
// now), then the request; the block that counts one more run is the answer.
int UeberAufzeichnung()
{
    // 3 when the recorder cannot be reached or stops answering, else 0 or 1 from datenschutz_rc.
    int fd = PlSockVerbinden(ZUSTAND_SOCKET);
    if (fd < 0) {
        std::fprintf(stderr, "zt48: %s: %s: die Aufzeichnung ist nicht zu erreichen\n", ZUSTAND_SOCKET,
                     std::strerror(errno));
        return 3;
    }
    std::string sRest, sBlock;
    int iRc = PlSockBlockLesen(fd, &sRest, &sBlock, 10000);
    auto zahl = [&](const char *psz) { return std::strtoul(BlockFeld(sBlock, psz).c_str(), nullptr, 10); };
    // The run is done when datenschutz_angewandt grows, the settings reread when neu_gelesen
    // grows. The first block must carry datenschutz_angewandt.
    unsigned long ulVorher = zahl("datenschutz_angewandt"), ulGelesen = zahl("neu_gelesen");
    bool fOk =
        iRc == 0 && !BlockFeld(sBlock, "datenschutz_angewandt").empty() && PlSockZeileSenden(fd, "NEU-LESEN");
    // The settings read again first, then the run with them.
    while (fOk && (fOk = PlSockBlockLesen(fd, &sRest, &sBlock, 10000) == 0) &&
           zahl("neu_gelesen") <= ulGelesen) {
    }
    if (!fOk || !PlSockZeileSenden(fd, "DATENSCHUTZ-ANWENDEN")) {
        PlSockTrennen(fd);
        std::fprintf(stderr, "zt48: %s: die Aufzeichnung antwortet nicht\n", ZUSTAND_SOCKET);
        return 3;
    }
    // Blocks arrive on state changes; those showing no new applied run are skipped.
    for (;;) {
        // A large directory takes its time; the recorder tells the end.
        iRc = PlSockBlockLesen(fd, &sRest, &sBlock, 600000);
        if (iRc != 0)
            break;
        if (std::strtoul(BlockFeld(sBlock, "datenschutz_angewandt").c_str(), nullptr, 10) > ulVorher)
            break;
    }
    PlSockTrennen(fd);
    if (iRc != 0) {
        std::fprintf(stderr, "zt48: %s: die Aufzeichnung antwortet nicht\n", ZUSTAND_SOCKET);
        return 3;
    }
    std::vector<std::string> zeilen;
    // Every datenschutz_ergebnis value of the final block, printed in order.
    BlockFeld(sBlock, "datenschutz_ergebnis", &zeilen);
    for (const std::string &s : zeilen)
        std::printf("%s\n", s.c_str());
    std::printf("(durch die Aufzeichnung, Prozess %s)\n", BlockFeld(sBlock, "pid").c_str());
    return std::atoi(BlockFeld(sBlock, "datenschutz_rc").c_str()) == 0 ? 0 : 1;
}
} // namespace

// ---------------------------------------------------------------------------

tDatenschutz DatenschutzVorgabe()
{
    // No shortening, every extension selected, no retention.
    tDatenschutz t;
    t.ulKuerzenStellen = 0;
    for (bool &f : t.afKuerzenTln)
        f = true;
    t.ulAufbewahrungMonate = 0;
    return t;
}

// For a known key, an invalid value resets that field to the default and describes the default in
// *psVorgabe; an unknown key gives false with *psVorgabe empty.
bool DatenschutzWertLesen(const char *pszSchluessel, const char *pszWert, tDatenschutz *pt,
                          std::string *psVorgabe)
{
    const tDatenschutz v = DatenschutzVorgabe();
    psVorgabe->clear();
    if (strcasecmp(pszSchluessel, "KuerzenStellen") == 0) {
        if (ZahlLesen(pszWert, KUERZEN_MAX, &pt->ulKuerzenStellen))
            return true;
        pt->ulKuerzenStellen = v.ulKuerzenStellen;
        *psVorgabe = std::to_string(v.ulKuerzenStellen) + " (0 bis 6)";
        return false;
    }
    if (strcasecmp(pszSchluessel, "AufbewahrungMonate") == 0) {
        if (ZahlLesen(pszWert, AUFBEWAHRUNG_MAX, &pt->ulAufbewahrungMonate))
            return true;
        pt->ulAufbewahrungMonate = v.ulAufbewahrungMonate;
        *psVorgabe = std::to_string(v.ulAufbewahrungMonate) + " (0 bis 120)";
        return false;
    }
    if (strcasecmp(pszSchluessel, "KuerzenNebenstellen") == 0) {
        if (NebenstellenLesen(pszWert, pt->afKuerzenTln))
            return true;
        std::copy(v.afKuerzenTln, v.afKuerzenTln + TLN_ANZ, pt->afKuerzenTln);
        *psVorgabe = "alle (11 bis 18)";
        return false;
    }
    if (strcasecmp(pszSchluessel, "Ausnahmen") == 0) {
        if (AusnahmenLesen(pszWert, &pt->ausnahmen))
            return true;
        pt->ausnahmen = v.ausnahmen;
        *psVorgabe = "keine (nur Ziffern, durch Kommas getrennt)";
        return false;
    }
    return false;
}

std::string DatenschutzNebenstellenText(const tDatenschutz &t)
{
    // An all-selected set is written as an empty value, which NebenstellenLesen reads back as all.
    if (AlleTln(t))
        return "";
    std::string s;
    for (int i = 0; i < TLN_ANZ; ++i)
        if (t.afKuerzenTln[i])
            s += (s.empty() ? "" : ",") + std::to_string(i + TLN_ERSTE);
    return s;
}

std::string DatenschutzAusnahmenText(const tDatenschutz &t)
{
    std::string s;
    for (const std::string &a : t.ausnahmen)
        s += (s.empty() ? "" : ",") + a;
    return s;
}

tDatenschutz DatenschutzLesen(const char *pszDatei, std::vector<std::string> *pMeldungen)
{
    tLesen l{DatenschutzVorgabe(), pMeldungen};
    // Read as the alarms' section is: never through a link, never waiting, bounded.
    std::string sText;
    int iRc = 0;
    // A failure other than a missing file warns and keeps the defaults; EFBIG gets its own text.
    if (PlDateiLesen(pszDatei, CB_EINSTELLUNGEN_MAX, &sText) != 0) {
        const int iErrno = errno;
        if (iErrno != ENOENT && pMeldungen != nullptr)
            pMeldungen->push_back(
                std::string(pszDatei) + ": wird nicht gelesen: " +
                (iErrno == EFBIG ? std::string("größer als 64 KiB") : PlOeffnenFehler(pszDatei, iErrno)) +
                "; es gelten die Vorgaben");
    } else
        iRc = ini_parse_string(sText.c_str(), Eintrag, &l);
    // ini_parse_string gives the first bad line's number as a positive value and a memory failure
    // as -2.
    if (iRc > 0 && pMeldungen != nullptr)
        pMeldungen->push_back(std::string("ZT48.ini: Zeile ") + std::to_string(iRc) + " ist nicht zu lesen");
    else if (iRc < -1 && pMeldungen != nullptr)
        pMeldungen->push_back("ZT48.ini: nicht zu lesen");
    // No shortening without extensions to shorten for.
    if (std::none_of(l.t.afKuerzenTln, l.t.afKuerzenTln + TLN_ANZ, [](bool f) { return f; }))
        std::fill(l.t.afKuerzenTln, l.t.afKuerzenTln + TLN_ANZ, true);
    return l.t;
}

bool DatenschutzSchreiben(const char *pszDatei, const tDatenschutz &t, std::string *pFehler)
{
    // The four keys in the text forms DatenschutzWertLesen accepts.
    return IniDateiSetzen(pszDatei, "Datenschutz",
                          {{"KuerzenStellen", std::to_string(t.ulKuerzenStellen)},
                           {"KuerzenNebenstellen", DatenschutzNebenstellenText(t)},
                           {"Ausnahmen", DatenschutzAusnahmenText(t)},
                           {"AufbewahrungMonate", std::to_string(t.ulAufbewahrungMonate)}},
                          pFehler);
}

// "" when nothing is on. 3 digits for 12 and 13 gives "Zielnummern gekürzt um 3 Stellen
// (Nebenstellen 12, 13)"; for 12 alone sTln is "12", two characters, so the singular.
std::string DatenschutzRegel(const tDatenschutz &t)
{
    std::string s;
    if (t.ulKuerzenStellen > 0) {
        s = "Zielnummern gekürzt um " + std::to_string(t.ulKuerzenStellen) +
            (t.ulKuerzenStellen == 1 ? " Stelle" : " Stellen");
        if (!AlleTln(t)) {
            std::string sTln;
            for (int i = 0; i < TLN_ANZ; ++i)
                if (t.afKuerzenTln[i])
                    sTln += (sTln.empty() ? "" : ", ") + std::to_string(i + TLN_ERSTE);
            s += std::string(" (Nebenstelle") + (sTln.size() > 2 ? "n " : " ") + sTln + ")";
        }
    }
    if (!t.ausnahmen.empty())
        s += (s.empty() ? "" : "; ") + std::to_string(t.ausnahmen.size()) +
             (t.ausnahmen.size() == 1 ? " Nummer nie gespeichert" : " Nummern nie gespeichert");
    if (t.ulAufbewahrungMonate > 0)
        s += (s.empty() ? "" : "; ") + std::string("Einzelverbindungen ") +
             std::to_string(t.ulAufbewahrungMonate) + " Monate nach Monatsende gelöscht";
    return s;
}

// The length never changes, so copying s's bytes back needs no terminator and stays within the
// line.
bool DatenschutzZeileAnwenden(const tDatenschutz &t, char *pszZeile)
{
    std::string s = pszZeile;
    if (!ZeileKuerzen(t, &s))
        return false;
    std::memcpy(pszZeile, s.data(), s.size());
    return true;
}

bool DatenschutzZielAnwenden(const tDatenschutz &t, USHORT usTlnNr, char *pszZiel)
{
    // The destination is the first run of non-blank characters of the field.
    size_t cch = std::strlen(pszZiel);
    size_t a = 0;
    while (a < cch && pszZiel[a] == ' ')
        ++a;
    size_t b = a;
    while (b < cch && pszZiel[b] != ' ')
        ++b;
    if (a == b)
        return false;
    // The start-up value names no number.
    if (std::strcmp(pszZiel + a, "Keine Daten") == 0)
        return false;
    return ZielKuerzen(t, TlnKuerzen(t, usTlnNr), pszZiel + a, b - a);
}

bool DatenschutzGekuerzt(const char *pszZiel)
{
    return std::strchr(pszZiel, 'x') != nullptr;
}

// March 2024 with 3 months gives 24290 - 3 = 24287, December 2023: calls of November 2023 and
// earlier go. -1 means no removal.
long DatenschutzErsterMonat(const tDatenschutz &t, const struct date &tHeute)
{
    if (t.ulAufbewahrungMonate == 0)
        return -1;
    return static_cast<long>(tHeute.da_year) * 12 + tHeute.da_mon - 1 -
           static_cast<long>(t.ulAufbewahrungMonate);
}

// New contents are built in memory, written beside their targets, committed by the journal, then
// renamed. A stop before the journal is whole leaves the old files; after it,
// DatenschutzAufraeumen finishes the renames at the next start.
tDatenschutzErgebnis DatenschutzAnwenden(const tDatenschutz &t, const struct date &tHeute, bool fKuerzen)
{
    tDatenschutzErgebnis e;
    const long lErster = DatenschutzErsterMonat(t, tHeute);
    // Shortening is on only when asked and a digit count or an exception could change something.
    const bool fKuerzenAn = fKuerzen && (t.ulKuerzenStellen > 0 || !t.ausnahmen.empty());
    if (lErster < 0 && !fKuerzenAn)
        return e;

    // The new contents, all in memory first.
    std::vector<tLog> logs;
    tSummen neu;
    ULONG ulGekuerztEinzel = 0, ulEntferntEinzel = 0;
    ULONG ulGekuerztAlle = 0, ulEntferntAlle = 0, ulGekuerztTln = 0, ulEntferntTln = 0;
    for (const std::string &sName : Kandidaten()) {
        // The sums file is no log: it is rebuilt from neu below.
        if (sName == pszMonat)
            continue;
        std::string sAlt;
        int iErrno = 0;
        if (!DateiLesen(sName, &sAlt, &iErrno)) {
            if (iErrno != ENOENT)
                e.fehler.push_back(sName + ": nicht zu lesen: " + std::strerror(iErrno));
            continue;
        }
        int iTln = 0;
        // Only TlnN.log in the extension range give sums; other files pass 0.
        if (std::sscanf(sName.c_str(), "Tln%d.log", &iTln) != 1 || iTln < TLN_ERSTE || iTln > TLN_LETZTE)
            iTln = 0;
        tLog l;
        l.sName = sName;
        LogBearbeiten(t, fKuerzenAn, lErster, sAlt, iTln, &neu, &l);
        if (sName == "ZT48.Log") {
            ulGekuerztEinzel = std::max(ulGekuerztEinzel, l.ulGekuerzt);
            ulEntferntEinzel = std::max(ulEntferntEinzel, l.ulEntfernt);
        } else if (sName == "ZT48Tln.log") {
            ulGekuerztAlle = l.ulGekuerzt;
            ulEntferntAlle = l.ulEntfernt;
        } else {
            ulGekuerztTln += l.ulGekuerzt;
            ulEntferntTln += l.ulEntfernt;
        }
        // Only changed logs are rewritten.
        if (l.sNeu != sAlt)
            logs.push_back(std::move(l));
    }
    // Each call stands in several logs: counted once, where most of them stand.
    e.ulGekuerzt = std::max({ulGekuerztEinzel, ulGekuerztAlle, ulGekuerztTln});
    e.ulEntfernt = std::max({ulEntferntEinzel, ulEntferntAlle, ulEntferntTln});

    // The sums: what the file holds and what goes now.
    std::string sMonatNeu;
    if (!neu.empty()) {
        tSummen alle;
        std::string sFehler;
        if (!MonateLesen(&alle, &sFehler)) {
            // Without its sums no call may go: nothing is changed.
            e.fehler.push_back(sFehler + "; nichts geändert");
            e.ulGekuerzt = e.ulEntfernt = 0;
            return e;
        }
        for (const auto &[k, v] : neu) {
            tSumme &s = alle[k];
            s.ulGespraeche += v.ulGespraeche;
            s.ullEinheiten += v.ullEinheiten;
            s.llHundertstel += v.llHundertstel;
        }
        // Counts new (month, extension) keys, not months.
        e.ulMonate = static_cast<ULONG>(neu.size());
        sMonatNeu = MonateText(alle);
    }

    // The last calls in memory.
    for (int i = 0; i < TLN_ANZ; ++i) {
        // A record older than the cut-off goes back to the start-up values; otherwise its
        // destination is shortened in place when shortening is on. The caller saves these when
        // fVgb is set.
        tVbgDatentyp &v = tVgbDaten[i];
        // The fields are not taken as terminated: each is copied into a buffer one longer.
        char szDatum[sizeof v.Datum + 1] = {};
        std::memcpy(szDatum, v.Datum, sizeof v.Datum);
        long lMonat = MonatAusDatum(szDatum);
        if (lErster >= 0 && lMonat >= 0 && lMonat < lErster) {
            std::memset(&v, 0, sizeof v);
            std::strcpy(v.Datum, "00.00.00");
            std::strcpy(v.Uhrzeit, "00:00");
            std::strcpy(v.Ziel, "Keine Daten");
            std::strcpy(v.Einheiten, "0");
            std::strcpy(v.Betrag, "0,00 DM");
            e.fVgb = true;
        } else if (fKuerzenAn) {
            char szZiel[sizeof v.Ziel + 1] = {};
            std::memcpy(szZiel, v.Ziel, sizeof v.Ziel);
            if (DatenschutzZielAnwenden(t, static_cast<USHORT>(i + TLN_ERSTE), szZiel)) {
                std::memcpy(v.Ziel, szZiel, sizeof v.Ziel);
                e.fVgb = true;
            }
        }
    }
    // No log changed: memory changes are still reported through fVgb.
    if (logs.empty())
        return e;

    // Every new file beside its target, then the journal, which makes them
    // the files; then the renames; then the journal goes.
    std::vector<std::pair<std::string, std::string>> eintraege;
    auto schreiben = [&](const std::string &sZiel, const std::string &sInhalt) {
        int iErrno = TempSchreiben(sZiel, sInhalt);
        if (iErrno != 0) {
            e.fehler.push_back(sZiel + ": nicht zu schreiben: " + std::strerror(iErrno));
            return false;
        }
        eintraege.emplace_back(sZiel + pszTempEndung, sZiel);
        return true;
    };
    // The sums file comes first; a failed temporary stops the ones after it.
    bool fOk = sMonatNeu.empty() || schreiben(pszMonat, sMonatNeu);
    for (size_t i = 0; fOk && i < logs.size(); ++i)
        fOk = schreiben(logs[i].sName, logs[i].sNeu);
    PlHaltepunkt("ds-vorbereitet");
    std::string sJournal = "ZT48 Datenschutz\n";
    for (const auto &p : eintraege)
        sJournal += p.first + "\t" + p.second + "\n";
    sJournal += "ENDE\n";
    PlReplace rep;
    // The journal is written only when every temporary was.
    if (fOk && (PlReplaceBegin(&rep, pszJournal) != 0 ||
                PlReplaceWrite(&rep, sJournal.data(), sJournal.size()) != 0 ||
                PlReplaceCommit(&rep, pszJournal) != 0)) {
        e.fehler.push_back(std::string(pszJournal) + ": nicht zu schreiben: " + std::strerror(errno));
        fOk = false;
    }
    if (!fOk) {
        // Nothing changed: the old files stand.
        for (const auto &p : eintraege)
            plFile.pUnlink(p.first.c_str());
        e.ulMonate = 0;
        e.ulEntfernt = 0;
        e.ulGekuerzt = 0;
        e.fVgb = false;
        return e;
    }
    PlHaltepunkt("ds-journal");
    int iErrno = JournalAusfuehren(eintraege);
    if (iErrno != 0) {
        // The journal stays: the next start finishes what is left.
        e.fehler.push_back(std::string("Ersetzen der Protokolle unvollständig (") + std::strerror(iErrno) +
                           "); der nächste Start schließt es ab");
    } else {
        PlHaltepunkt("ds-ersetzt");
        // Removing the journal marks the run done; a stop before this only repeats renames already
        // made.
        plFile.pUnlink(pszJournal);
        PlSyncDirectoryOf(pszJournal);
    }
    if (!sMonatNeu.empty())
        ErgebnisDatei(&e, pszMonat, 0, 0);
    for (const tLog &l : logs)
        ErgebnisDatei(&e, l.sName, l.ulGekuerzt, l.ulEntfernt);
    return e;
}

void DatenschutzAufraeumen()
{
    PlReplaceLeftovers(pszJournal);
    std::vector<std::pair<std::string, std::string>> eintraege;
    // A whole journal means every temporary was complete: the renames are finished now.
    if (JournalLesen(&eintraege)) {
        int iErrno = JournalAusfuehren(eintraege);
        if (iErrno == 0) {
            plFile.pUnlink(pszJournal);
            PlSyncDirectoryOf(pszJournal);
            PlMeldung(MELDUNG_INFO, "zt48: %s: unterbrochenes Löschen alter Gespräche abgeschlossen",
                      pszJournal);
        } else {
            PlMeldung(MELDUNG_FEHLER,
                      "zt48: %s: unterbrochenes Löschen alter Gespräche nicht abzuschließen: %s", pszJournal,
                      std::strerror(iErrno));
        }
        return;
    }
    // A journal that never stood whole changed nothing: away with what was prepared.
    bool fReste = Da(pszJournal);
    if (fReste)
        plFile.pUnlink(pszJournal);
    for (const std::string &s : Kandidaten()) {
        std::string sTemp = s + pszTempEndung;
        if (Da(sTemp)) {
            plFile.pUnlink(sTemp.c_str());
            fReste = true;
        }
    }
    if (fReste)
        PlMeldung(MELDUNG_INFO, "zt48: abgebrochenes Löschen alter Gespräche verworfen; es wird wiederholt");
}

std::string DatenschutzErgebnisText(const tDatenschutzErgebnis &e)
{
    std::string s;
    for (const auto &d : e.dateien) {
        if (d.sName == pszMonat) {
            s += d.sName + ": " + std::to_string(e.ulMonate) + " Monatssummen hinzugefügt\n";
            continue;
        }
        s += d.sName + ":";
        if (d.ulGekuerzt > 0)
            s += " " + std::to_string(d.ulGekuerzt) + " Nummern gekürzt";
        if (d.ulEntfernt > 0)
            s += std::string(d.ulGekuerzt > 0 ? "," : "") + " " + std::to_string(d.ulEntfernt) +
                 " Gespräche entfernt";
        s += "\n";
    }
    if (e.fVgb)
        s += "ZT48Vgb.Dat: letzte Verbindungen angepasst\n";
    // The totals line is always present, then one line per error.
    s += "Gespräche gekürzt: " + std::to_string(e.ulGekuerzt) +
         ", entfernt: " + std::to_string(e.ulEntfernt) + ", Monate summiert: " + std::to_string(e.ulMonate) +
         "\n";
    for (const std::string &f : e.fehler)
        s += "nicht geändert: " + f + "\n";
    return s;
}

void DatenschutzStarten()
{
    std::vector<std::string> meldungen;
    {
        std::lock_guard<std::mutex> lock(mtx);
        // A second call while the thread runs does nothing.
        if (fLaeuft)
            return;
        EinstellungenLesenGesperrt(&meldungen);
        fEnde = fAnfrage = fSofort = false;
        fLaeuft = true;
        pthFaden = new std::thread(Faden);
    }
    Melden(meldungen);
}

void DatenschutzBeenden()
{
    {
        std::lock_guard<std::mutex> lock(mtx);
        if (!fLaeuft)
            return;
        fEnde = true;
        cv.notify_all();
    }
    // Joined with mtx released, since Faden needs mtx to see fEnde and leave.
    pthFaden->join();
    std::lock_guard<std::mutex> lock(mtx);
    delete pthFaden;
    pthFaden = nullptr;
    fLaeuft = false;
}

void DatenschutzEinstellungenLesen()
{
    std::vector<std::string> meldungen;
    // Read outside the lock the reader takes for every line.
    tDatenschutz tNeu = DatenschutzLesen("ZT48.ini", &meldungen);
    {
        std::lock_guard<std::mutex> lock(mtx);
        ULONG ulVorher = tEinst.ulAufbewahrungMonate;
        tEinst = tNeu;
        // Retention newly set or changed starts a removal at once, without waiting for quiet;
        // setting it to 0 or leaving it does not.
        if (tEinst.ulAufbewahrungMonate != 0 && tEinst.ulAufbewahrungMonate != ulVorher) {
            fSofort = true;
            cv.notify_all();
        }
    }
    Melden(meldungen);
}

tDatenschutz DatenschutzInKraft()
{
    std::lock_guard<std::mutex> lock(mtx);
    return tEinst;
}

void DatenschutzZeile(char *pszZeile)
{
    // Stamped for every line, even with shortening off, so the due run sees the line busy.
    llLetzteZeile = ClockSekunden();
    tDatenschutz t;
    {
        std::lock_guard<std::mutex> lock(mtx);
        // Nothing to do: the line stays untouched and the settings are not copied.
        if (tEinst.ulKuerzenStellen == 0 && tEinst.ausnahmen.empty())
            return;
        t = tEinst;
    }
    DatenschutzZeileAnwenden(t, pszZeile);
}

void DatenschutzDurchgangBeginnen()
{
    // The reader holds this for a pass; Lauf takes it first, so a run waits for the pass to end.
    mtxDurchgang.lock();
}

void DatenschutzDurchgangBeenden()
{
    mtxDurchgang.unlock();
}

void DatenschutzAnfordern()
{
    std::lock_guard<std::mutex> lock(mtx);
    fAnfrage = true;
    cv.notify_all();
}

tDatenschutzStand DatenschutzStand()
{
    std::lock_guard<std::mutex> lock(mtx);
    return tStand;
}

// When ZT48.lck is held by a running recorder, the request goes through it; when free, this
// process runs the same steps itself, holding the lock. 0, 1, or UeberAufzeichnung's result.
int DatenschutzKommando()
{
    ULONG ulSperre = PlSperreNehmen("ZT48.lck");
    if (ulSperre == SPERRE_BELEGT)
        return UeberAufzeichnung();
    if (ulSperre != SPERRE_GENOMMEN) {
        std::fprintf(stderr, "zt48: ZT48.lck: %s: nichts geändert\n", std::strerror(errno));
        return 1;
    }
    // By itself, as the recorder would: an interrupted run finished first.
    std::vector<std::string> meldungen;
    tDatenschutz t = DatenschutzLesen("ZT48.ini", &meldungen);
    Melden(meldungen);
    DatenschutzAufraeumen();
    DateienAufraeumen();
    DatenVorbelegen();
    ULONG ulVgb = VgbDatenLoad("ZT48Vgb.Dat");
    char szFehler[600];
    bool fVgbGesperrt = DatenLadeFehler(szFehler, sizeof szFehler) != 0;
    struct date tHeute;
    getdate(&tHeute);
    tDatenschutzErgebnis e;
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        e = DatenschutzAnwenden(t, tHeute, true);
        // Records changed in memory are not saved when ZT48Vgb.Dat was not loaded.
        if (e.fVgb && (ulVgb != 0 || fVgbGesperrt)) {
            // A file that was not read is not written from start-up values.
            if (fVgbGesperrt)
                e.fehler.push_back("ZT48Vgb.Dat: nicht zu lesen, nicht geändert");
            e.fVgb = false;
        } else if (e.fVgb && VgbDatenSave("ZT48Vgb.Dat") != 0) {
            e.fehler.push_back("ZT48Vgb.Dat: nicht zu speichern");
            e.fVgb = false;
        }
    }
    std::printf("%s", DatenschutzErgebnisText(e).c_str());
    if (!e.fehler.empty()) {
        for (const std::string &f : e.fehler)
            std::fprintf(stderr, "zt48: %s\n", f.c_str());
        return 1;
    }
    return 0;
}
