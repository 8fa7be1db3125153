// The lookup library: recognises the telephone system's configurator file and
// finds names in its speed-dial table, and finds names in the fax program's
// phone book. Its state is the configurator file's buffer and the phone book
// it read last, kept while that file is unchanged.
#include "zt48kw.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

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
// Room for 40 characters of UTF-8 in a field, and for a name built of three.
constexpr int CB_FELD = 4 * CCH_FELD;
constexpr int KW_CB_ROHNAME = 3 * (CB_FELD + 1);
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
    return PlOpenReadBenannt(szSysName);
}

// The name of a record: "field5 field1 field2" without leading blanks.
void NameBilden(char szFeld[FELD_ANZ][CB_FELD + 1], char *pszName, size_t cbName)
{
    // Built by hand: a kept book builds one for every record.
    size_t cch = 0;
    auto anhaengen = [&](const char *psz) {
        size_t c = std::min(std::strlen(psz), cbName - 1 - cch);
        std::memcpy(pszName + cch, psz, c);
        cch += c;
    };
    anhaengen(szFeld[4]);
    anhaengen(" ");
    anhaengen(szFeld[0]);
    anhaengen(" ");
    anhaengen(szFeld[1]);
    size_t cchBlank = 0;
    while (cchBlank < cch && pszName[cchBlank] == ' ')
        ++cchBlank;
    std::memmove(pszName, pszName + cchBlank, cch - cchBlank);
    pszName[cch - cchBlank] = '\0';
}

// Reads the phone book open in fd record by record and hands each record's
// fields to fnSatz until it returns true; *ptUtf8 follows the bytes read so
// far, so a field's length counts characters in a book of UTF-8. 0 to the
// end or stopped; 1 a read error (the rest was not read); 2 a record has
// more than six fields; 3 a field is longer than 40 characters (the records
// before it were handed on).
template <class F> ULONG SaetzeLesen(int fd, Utf8Pruefung *ptUtf8, F fnSatz)
{
    char szFeld[FELD_ANZ][CB_FELD + 1];
    int cchFeld[FELD_ANZ] = {};
    // The current field: its number, where it is written, its length in
    // bytes and in characters.
    int iFeld = 0;
    char *pchFeld = szFeld[0];
    int cch = 0, cchZeichen = 0;
    bool blNummer = false;
    char achBlock[CB_LESEN];
    for (;;) {
        ssize_t cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock));
        if (cbBlock < 0)
            return 1;
        if (cbBlock == 0)
            return 0;
        ptUtf8->Weiter(achBlock, static_cast<size_t>(cbBlock));
        for (ssize_t i = 0; i < cbBlock; ++i) {
            char ch = achBlock[i];
            if (ch == '\n')
                continue;
            if (ch == '\r') {
                cchFeld[iFeld] = cch;
                for (int f = 0; f < FELD_ANZ; ++f)
                    szFeld[f][cchFeld[f]] = '\0';
                if (fnSatz(szFeld))
                    return 0;
                for (int f = 0; f < FELD_ANZ; ++f)
                    cchFeld[f] = 0;
                iFeld = 0;
                pchFeld = szFeld[0];
                cch = cchZeichen = 0;
                blNummer = false;
            } else if (ch == ',') {
                cchFeld[iFeld] = cch;
                if (++iFeld == FELD_ANZ)
                    return 2;
                pchFeld = szFeld[iFeld];
                cch = cchZeichen = 0;
                blNummer = iFeld == FELD_TEL1 || iFeld == FELD_TEL2;
            } else {
                // The length test comes first, also for a byte that is dropped.
                bool blZeichen = ptUtf8->NeuesZeichen(ch);
                if ((blZeichen && cchZeichen == CCH_FELD) || cch == CB_FELD)
                    return 3;
                if (blNummer && (ch < '0' || ch > '9'))
                    continue;
                pchFeld[cch++] = ch;
                cchZeichen += blZeichen ? 1 : 0;
            }
        }
    }
}

// A name as read (the book's own bytes) as the caller gets it: decoded to
// code page 850 and cut to the name's room.
void NameAusgeben(const char *pszRoh, bool blUtf8, char *pszName)
{
    char szName[KW_CB_ROHNAME];
    std::strcpy(szName, pszRoh);
    NameDecodieren(szName, blUtf8);
    size_t cbName = strnlen(szName, KW_CCH_PBKNAME);
    std::memcpy(pszName, szName, cbName);
    pszName[cbName] = '\0';
}

// A phone book read whole for repeated searches: each record's name (all
// names in one buffer, each ended by a zero), the first record holding each
// number of field 3 or 6, and what a search that finds none of them returns.
struct tBuch {
    std::string sNamen;
    std::vector<uint32_t> namen; // where each record's name begins in sNamen
    // The numbers back to back, and an open-addressing table over them: a
    // few flat arrays rather than a node per number.
    struct tNummer {
        uint32_t ofs, cch, iSatz;
    };
    std::string sZiffern;
    std::vector<tNummer> nummern;
    std::vector<uint32_t> tabelle; // index into nummern + 1; 0 free
    ULONG ulEnde = 0;
    bool blUtf8 = false; // the names are UTF-8, else code page 850

    static uint32_t Streuwert(const char *pch, size_t cch)
    {
        uint32_t u = 2166136261u;
        for (size_t i = 0; i < cch; ++i)
            u = (u ^ static_cast<unsigned char>(pch[i])) * 16777619u;
        return u;
    }
    // The first record holding the number pch[0 .. cch), or namen.size().
    size_t Erster(const char *pch, size_t cch) const
    {
        if (tabelle.empty())
            return namen.size();
        const size_t maske = tabelle.size() - 1;
        for (size_t i = Streuwert(pch, cch) & maske; tabelle[i] != 0; i = (i + 1) & maske) {
            const tNummer &n = nummern[tabelle[i] - 1];
            if (n.cch == cch && std::memcmp(sZiffern.data() + n.ofs, pch, cch) == 0)
                return n.iSatz;
        }
        return namen.size();
    }
    // After the last record: the table over the numbers, the first record
    // of each number kept.
    void Verzeichnen()
    {
        size_t cbTabelle = 16;
        while (cbTabelle < 2 * nummern.size())
            cbTabelle *= 2;
        tabelle.assign(cbTabelle, 0);
        const size_t maske = cbTabelle - 1;
        for (size_t k = 0; k < nummern.size(); ++k) {
            const tNummer &n = nummern[k];
            const char *pch = sZiffern.data() + n.ofs;
            size_t i = Streuwert(pch, n.cch) & maske;
            for (; tabelle[i] != 0; i = (i + 1) & maske) {
                const tNummer &m = nummern[tabelle[i] - 1];
                if (m.cch == n.cch && std::memcmp(sZiffern.data() + m.ofs, pch, n.cch) == 0)
                    break;
            }
            if (tabelle[i] == 0)
                tabelle[i] = static_cast<uint32_t>(k + 1);
        }
    }
};

// Which file a book was read from: device, inode, size and both times, and
// the file's name as the system spells it.
struct tDateiStand {
    std::string sName;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t cb = -1;
    struct timespec tMod = {}, tAend = {};
    bool operator==(const tDateiStand &b) const
    {
        return sName == b.sName && dev == b.dev && ino == b.ino && cb == b.cb &&
               tMod.tv_sec == b.tMod.tv_sec && tMod.tv_nsec == b.tMod.tv_nsec &&
               tAend.tv_sec == b.tAend.tv_sec && tAend.tv_nsec == b.tAend.tv_nsec;
    }
};

// A single look-up reads the file up to its match, as ever. A file searched
// a second time while unchanged is read whole into a tBuch and kept while it
// stays the same, so a record of many calls reads it once. A file changed
// less than S_UNSICHER seconds before it is read may change again within the
// same modification time: it is never kept.
enum { S_UNSICHER = 2 };
std::mutex mtxBuch;
bool blGesehen = false; // stGesehen was searched once
tDateiStand stGesehen;
bool blGehalten = false; // buchGehalten is the book of stGehalten
tDateiStand stGehalten;
tBuch buchGehalten;

// The stand of a file from its status; false when the file changed so
// lately that it must not be kept.
bool StandHolen(const struct stat &st, tDateiStand *pst)
{
    pst->dev = st.st_dev;
    pst->ino = st.st_ino;
    pst->cb = st.st_size;
    pst->tMod = st.st_mtim;
    pst->tAend = st.st_ctim;
    struct timespec tJetzt;
    clock_gettime(CLOCK_REALTIME, &tJetzt);
    // A change now would give the file this modification time again only
    // while it is recent; any other change shows in it.
    return tJetzt.tv_sec - st.st_mtim.tv_sec >= S_UNSICHER;
}

// The kept book of the file named pszSysName, read whole now when the file
// was searched once before and is unchanged; nullptr when the file is to be
// searched as it is read. Under mtxBuch. A kept book needs one look at the
// file's status; the book is read from the descriptor it was told by.
const tBuch *GehaltenesBuch(const char *pszSysName)
{
    struct stat stPfad;
    tDateiStand st;
    st.sName = pszSysName;
    if (stat(pszSysName, &stPfad) == 0 && blGehalten && StandHolen(stPfad, &st) && st == stGehalten)
        return &buchGehalten;
    int fd = PlOpenReadBenannt(pszSysName);
    struct stat stFd;
    if (fd < 0 || fstat(fd, &stFd) != 0 || !StandHolen(stFd, &st)) {
        if (fd >= 0)
            PlClose(fd);
        blGesehen = blGehalten = false;
        return nullptr;
    }
    if (!blGesehen || !(st == stGesehen)) {
        PlClose(fd);
        blGesehen = true;
        stGesehen = st;
        return nullptr;
    }
    blGehalten = false;
    buchGehalten = tBuch();
    tBuch &b = buchGehalten;
    b.sNamen.reserve(static_cast<size_t>(stFd.st_size));
    auto merken = [&b](const char *pszNummer) {
        size_t cch = std::strlen(pszNummer);
        if (cch == 0)
            return;
        b.nummern.push_back({static_cast<uint32_t>(b.sZiffern.size()), static_cast<uint32_t>(cch),
                             static_cast<uint32_t>(b.namen.size())});
        b.sZiffern.append(pszNummer, cch);
    };
    Utf8Pruefung tUtf8;
    b.ulEnde = SaetzeLesen(fd, &tUtf8, [&](char szFeld[FELD_ANZ][CB_FELD + 1]) {
        merken(szFeld[FELD_TEL1]);
        merken(szFeld[FELD_TEL2]);
        char szName[KW_CB_ROHNAME];
        NameBilden(szFeld, szName, sizeof(szName));
        b.namen.push_back(static_cast<uint32_t>(b.sNamen.size()));
        b.sNamen.append(szName, std::strlen(szName) + 1);
        return false;
    });
    // A book that ends in a broken record still answers from the records
    // before it; its encoding is known only from all of it.
    ssize_t cbBlock = 0;
    if (b.ulEnde == 2 || b.ulEnde == 3) {
        char achBlock[CB_LESEN];
        while (!tUtf8.blUngueltig && (cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock))) > 0)
            tUtf8.Weiter(achBlock, static_cast<size_t>(cbBlock));
    }
    b.blUtf8 = b.ulEnde == 1 || cbBlock < 0 ? !tUtf8.blUngueltig && tUtf8.blNichtAscii : tUtf8.Utf8();
    PlClose(fd);
    b.Verzeichnen();
    // A read error leaves the book unfinished: answered from, never kept.
    blGehalten = b.ulEnde != 1;
    stGehalten = st;
    return &b;
}

// Searches a kept book as the file would be searched: the first record
// whose number of field 3 or 6 begins the number looked up, found as the
// first record holding one of that number's beginnings.
ULONG BuchDurchsuchen(const tBuch &b, const char *pszNummer, char *pszName)
{
    size_t iTreffer = b.namen.size();
    size_t cchNummer = strnlen(pszNummer, CCH_FELD);
    for (size_t cch = 1; cch <= cchNummer; ++cch)
        iTreffer = std::min(iTreffer, b.Erster(pszNummer, cch));
    if (iTreffer < b.namen.size()) {
        NameAusgeben(b.sNamen.c_str() + b.namen[iTreffer], b.blUtf8, pszName);
        return 0;
    }
    return b.ulEnde;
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
    char szNummer[255];
    NummerVorbereiten(szNummer, pszSearchString);

    char szSysName[PL_CB_SYSPATH];
    if (PlFileNameToSystem(pszFileName, szSysName, sizeof(szSysName)) != 0)
        return 1;
    {
        std::lock_guard<std::mutex> lock(mtxBuch);
        const tBuch *pBuch = GehaltenesBuch(szSysName);
        if (pBuch != nullptr)
            return BuchDurchsuchen(*pBuch, szNummer, pszName);
    }
    int fd = PlOpenReadBenannt(szSysName);
    if (fd < 0)
        return 1;
    bool blGefunden = false;
    char szGefunden[KW_CB_ROHNAME];
    Utf8Pruefung tUtf8;
    ULONG ulRc = SaetzeLesen(fd, &tUtf8, [&](char szFeld[FELD_ANZ][CB_FELD + 1]) {
        if (!StrSearch(szFeld[FELD_TEL1], szNummer) && !StrSearch(szFeld[FELD_TEL2], szNummer))
            return false;
        NameBilden(szFeld, szGefunden, sizeof(szGefunden));
        blGefunden = true;
        return true;
    });
    if (!blGefunden) {
        PlClose(fd);
        return ulRc;
    }
    // The file's encoding is known only from all of it.
    char achBlock[CB_LESEN];
    ssize_t cbBlock = 0;
    while (!tUtf8.blUngueltig && (cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock))) > 0)
        tUtf8.Weiter(achBlock, static_cast<size_t>(cbBlock));
    PlClose(fd);
    // A read error there: what was read decides.
    NameAusgeben(szGefunden, cbBlock < 0 ? !tUtf8.blUngueltig && tUtf8.blNichtAscii : tUtf8.Utf8(), pszName);
    return 0;
}
