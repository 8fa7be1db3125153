// The lookup library: recognises the telephone system's configurator file and
// finds names in its speed-dial table, and finds names in the fax program's
// phone book. Its one piece of state is the configurator file's buffer.
#include "zt48kw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwstr.h"
#include "plcodepage.h"
#include "plfile.h"
#include "pltypes.h"

namespace
{

// Layout of the configurator file: the header, then at 4012 the speed-dial
// table of 200 entries, each a number of 17 and a name of 39 bytes. Neither
// is terminated when it fills its field.
const char szKennung[] = "Daten Konfigurator ZT 48";
constexpr int CCH_KENNUNG = sizeof(szKennung) - 1;
constexpr int OFS_KWTABELLE = 4012;
constexpr int KW_ANZ = 200;
constexpr int CB_KWEINTRAG = 56;
constexpr int CCH_KWNR = 17;
constexpr int CCH_KWNAME = 39;
static_assert(CCH_KENNUNG == 24);
static_assert(OFS_KWTABELLE + KW_ANZ * CB_KWEINTRAG == KW_CB_CFGFILE);
static_assert(CCH_KWNR + CCH_KWNAME == CB_KWEINTRAG && CCH_KWNAME == KW_CCH_NAME);
static_assert(KW_NR_ERSTE + KW_ANZ - 1 == KW_NR_LETZTE);

// Phone-book records: at most six fields of at most 40 characters; fields 3
// and 6 (index 2 and 5) are numbers and keep only their digits.
constexpr int FELD_ANZ = 6;
constexpr int CCH_FELD = 40;
constexpr int FELD_TEL1 = 2;
constexpr int FELD_TEL2 = 5;
constexpr int CB_LESEN = 16384;
static_assert(3 * CCH_FELD + 2 == KW_CCH_PBKNAME);

// Buffer of the configurator file, from KWInit to KWKill.
char *pBuffer = nullptr;
// The loaded configurator file's names are UTF-8 (else code page 850).
bool blCfgUtf8 = false;

// Whether a text is UTF-8, fed in pieces: editors today write a phone book
// in UTF-8, the fax program and the configurator wrote code page 850. A
// file is read as UTF-8 when all of it is valid UTF-8 and some of it is not
// ASCII; a code page 850 text with umlauts is almost never valid UTF-8.
struct Utf8Pruefung {
    int iFolge = 0;            // continuation bytes still due
    bool blUngueltig = false;  // a byte broke the form
    bool blNichtAscii = false; // a byte above 0x7F was seen
    unsigned char chErstes = 0;

    void Weiter(const char *pch, size_t cb)
    {
        size_t i = 0;
        while (i < cb && !blUngueltig) {
            // Runs of ASCII, the bulk of any phone book, eight bytes at a time.
            if (iFolge == 0) {
                uint64_t ull;
                while (i + sizeof ull <= cb &&
                       (std::memcpy(&ull, pch + i, sizeof ull), (ull & 0x8080808080808080ull) == 0))
                    i += sizeof ull;
                if (i == cb)
                    break;
            }
            Byte(static_cast<unsigned char>(pch[i++]));
        }
    }
    void Byte(unsigned char ch)
    {
        if (iFolge > 0) {
            // The second byte narrows the range (no overlong forms, no
            // surrogates, nothing above U+10FFFF).
            unsigned char chUnten = 0x80, chOben = 0xBF;
            if (chErstes != 0) {
                if (chErstes == 0xE0)
                    chUnten = 0xA0;
                else if (chErstes == 0xED)
                    chOben = 0x9F;
                else if (chErstes == 0xF0)
                    chUnten = 0x90;
                else if (chErstes == 0xF4)
                    chOben = 0x8F;
                chErstes = 0;
            }
            if (ch < chUnten || ch > chOben)
                blUngueltig = true;
            --iFolge;
            return;
        }
        if (ch < 0x80)
            return;
        blNichtAscii = true;
        if (ch >= 0xC2 && ch <= 0xDF)
            iFolge = 1;
        else if (ch >= 0xE0 && ch <= 0xEF)
            iFolge = 2;
        else if (ch >= 0xF0 && ch <= 0xF4)
            iFolge = 3;
        else
            blUngueltig = true;
        chErstes = ch;
    }
    // Whether a byte begins a character: in a text that is UTF-8 so far, a
    // continuation byte does not, so a field's length counts characters.
    bool NeuesZeichen(char ch) const
    {
        return blUngueltig || (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }
    // A whole text that ends here is UTF-8 with more than ASCII in it.
    bool Utf8() const { return !blUngueltig && iFolge == 0 && blNichtAscii; }
};

// A name as the logic keeps it: a UTF-8 name (blUtf8) turned into code page
// 850 in place, a character it lacks shown as "?"; a name cut inside a
// character (a full field) loses that character. A code page 850 name stays.
void NameDecodieren(char *pszName, bool blUtf8)
{
    if (!blUtf8)
        return;
    std::string s(pszName);
    size_t cch = s.size(), i = cch;
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80)
        --i;
    if (i > 0 && static_cast<unsigned char>(s[i - 1]) >= 0xC0) {
        unsigned char ch = static_cast<unsigned char>(s[i - 1]);
        size_t cbZeichen = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : 2;
        if (cch - (i - 1) < cbZeichen)
            s.resize(i - 1);
    }
    std::string sCp850 = Utf8ToCp850(s);
    std::memcpy(pszName, sCp850.c_str(), sCp850.size() + 1); // never longer than the UTF-8
}

// Whether the configurator file's speed-dial names are UTF-8: all of them
// valid (a full field may end inside a character) and one not ASCII.
bool KonfiguratorUtf8(const char *pchBuffer)
{
    bool blNichtAscii = false;
    for (int k = 0; k < KW_ANZ; ++k) {
        const char *pchName = pchBuffer + OFS_KWTABELLE + k * CB_KWEINTRAG + CCH_KWNR;
        size_t cch = strnlen(pchName, CCH_KWNAME);
        Utf8Pruefung p;
        p.Weiter(pchName, cch);
        if (p.blUngueltig || (p.iFolge > 0 && cch < CCH_KWNAME))
            return false;
        blNichtAscii = blNichtAscii || p.blNichtAscii;
    }
    return blNichtAscii;
}

// The number looked up as the prefix match sees it: without leading blanks
// and no longer than the match looks. Stripping it once keeps a long run of
// blanks from costing a pass per entry or record.
void NummerVorbereiten(char *pszNummer, const char *pszSearch)
{
    size_t cch = strnlen(pszSearch, 254);
    std::memcpy(pszNummer, pszSearch, cch);
    pszNummer[cch] = '\0';
    while (pszNummer[0] == ' ')
        strdel(pszNummer, 0);
}

// Opens a file named in code page 850; -1 when it cannot be opened.
int DateiOeffnen(const char *pszFileName)
{
    char szSysName[PL_CB_SYSPATH];
    if (PlFileNameToSystem(pszFileName, szSysName, sizeof(szSysName)) != 0)
        return -1;
    return PlOpenRead(szSysName);
}

} // namespace

ULONG KWInit(void)
{
    // A second KWInit without its KWKill would otherwise lose the first buffer.
    std::free(pBuffer);
    // Zeroed, so a table that was never loaded holds only free entries.
    pBuffer = static_cast<char *>(std::calloc(1, KW_CB_CFGFILE));
    return pBuffer == nullptr ? 1 : 0;
}

ULONG KWKill(void)
{
    std::free(pBuffer);
    pBuffer = nullptr;
    return 0;
}

ULONG KWReadFile(const char *pszFileName)
{
    if (pBuffer == nullptr)
        return 1;
    int fd = DateiOeffnen(pszFileName);
    if (fd < 0)
        return 1;
    ssize_t cbGelesen = PlReadFull(fd, pBuffer, KW_CB_CFGFILE);
    PlClose(fd);
    if (cbGelesen != KW_CB_CFGFILE)
        return 2;
    if (std::memcmp(pBuffer, szKennung, CCH_KENNUNG) != 0)
        return 3;
    blCfgUtf8 = KonfiguratorUtf8(pBuffer);
    return 0;
}

ULONG KWSearch(const char *pszSearchTelNr, char *pszName, USHORT *pusKWNr)
{
    pszName[0] = '\0';
    if (pBuffer == nullptr)
        return 1;
    char szNummer[255];
    NummerVorbereiten(szNummer, pszSearchTelNr);
    for (int k = 0; k < KW_ANZ; ++k) {
        const char *pEintrag = pBuffer + OFS_KWTABELLE + k * CB_KWEINTRAG;
        char szKWNr[CCH_KWNR + 1];
        size_t cch = strnlen(pEintrag, CCH_KWNR);
        std::memcpy(szKWNr, pEintrag, cch);
        szKWNr[cch] = '\0';
        if (StrSearch(szKWNr, szNummer)) {
            cch = strnlen(pEintrag + CCH_KWNR, CCH_KWNAME);
            std::memcpy(pszName, pEintrag + CCH_KWNR, cch);
            pszName[cch] = '\0';
            NameDecodieren(pszName, blCfgUtf8);
            *pusKWNr = static_cast<USHORT>(KW_NR_ERSTE + k);
            return 0;
        }
    }
    return 1;
}

ULONG KWSearchPbk(const char *pszFileName, const char *pszSearchString, char *pszName)
{
    pszName[0] = '\0';
    // Room for 40 characters of UTF-8.
    char szFeld[FELD_ANZ][4 * CCH_FELD + 1];
    int cchFeld[FELD_ANZ] = {};
    // The current field: its number, where it is written, its length in
    // bytes and in characters.
    int iFeld = 0;
    char *pchFeld = szFeld[0];
    int cch = 0, cchZeichen = 0;
    Utf8Pruefung tUtf8;
    bool blNummer = false;
    char szNummer[255];
    NummerVorbereiten(szNummer, pszSearchString);

    int fd = DateiOeffnen(pszFileName);
    if (fd < 0)
        return 1;
    char achBlock[CB_LESEN];
    for (;;) {
        ssize_t cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock));
        if (cbBlock < 0) {
            // A read error is not the end of the file: nothing was searched.
            PlClose(fd);
            return 1;
        }
        if (cbBlock == 0)
            break;
        tUtf8.Weiter(achBlock, static_cast<size_t>(cbBlock));
        for (ssize_t i = 0; i < cbBlock; ++i) {
            char ch = achBlock[i];
            if (ch == '\n')
                continue;
            if (ch == '\r') {
                cchFeld[iFeld] = cch;
                for (int f = 0; f < FELD_ANZ; ++f)
                    szFeld[f][cchFeld[f]] = '\0';
                if (StrSearch(szFeld[FELD_TEL1], szNummer) || StrSearch(szFeld[FELD_TEL2], szNummer)) {
                    char szName[3 * sizeof szFeld[0]];
                    std::snprintf(szName, sizeof(szName), "%s %s %s", szFeld[4], szFeld[0], szFeld[1]);
                    while (szName[0] == ' ')
                        strdel(szName, 0);
                    // The file's encoding is known only from all of it.
                    while (!tUtf8.blUngueltig && (cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock))) > 0)
                        tUtf8.Weiter(achBlock, static_cast<size_t>(cbBlock));
                    PlClose(fd);
                    // A read error there: what was read decides.
                    bool blUtf8 = cbBlock < 0 ? !tUtf8.blUngueltig && tUtf8.blNichtAscii : tUtf8.Utf8();
                    NameDecodieren(szName, blUtf8);
                    size_t cbName = strnlen(szName, KW_CCH_PBKNAME);
                    std::memcpy(pszName, szName, cbName);
                    pszName[cbName] = '\0';
                    return 0;
                }
                for (int f = 0; f < FELD_ANZ; ++f)
                    cchFeld[f] = 0;
                iFeld = 0;
                pchFeld = szFeld[0];
                cch = cchZeichen = 0;
                blNummer = false;
            } else if (ch == ',') {
                cchFeld[iFeld] = cch;
                if (++iFeld == FELD_ANZ) {
                    PlClose(fd);
                    return 2;
                }
                pchFeld = szFeld[iFeld];
                cch = cchZeichen = 0;
                blNummer = iFeld == FELD_TEL1 || iFeld == FELD_TEL2;
            } else {
                // The length test comes first, also for a byte that is dropped.
                bool blZeichen = tUtf8.NeuesZeichen(ch);
                if ((blZeichen && cchZeichen == CCH_FELD) || cch == 4 * CCH_FELD) {
                    PlClose(fd);
                    return 3;
                }
                if (blNummer && (ch < '0' || ch > '9'))
                    continue;
                pchFeld[cch++] = ch;
                cchZeichen += blZeichen ? 1 : 0;
            }
        }
    }
    PlClose(fd);
    return 0;
}
