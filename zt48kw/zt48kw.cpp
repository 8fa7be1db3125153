// The lookup library: recognises the telephone system's configurator file and
// finds names in its speed-dial table, and finds names in the fax program's
// phone book. Its state is the configurator file's buffer and the phone book
// it read last, kept while that file is unchanged.
#include "zt48kw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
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
static_assert(3 * CCH_FELD + 2 == KW_CCH_PBKNAME);

// Buffer of the configurator file, from KWInit to KWKill.
char *pBuffer = nullptr;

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

// The name of a record: "field5 field1 field2" without leading blanks.
void NameBilden(char szFeld[FELD_ANZ][CCH_FELD + 1], char *pszName, size_t cbName)
{
    std::snprintf(pszName, cbName, "%s %s %s", szFeld[4], szFeld[0], szFeld[1]);
    while (pszName[0] == ' ')
        strdel(pszName, 0);
}

// Reads the phone book open in fd record by record and hands each record's
// fields to fnSatz until it returns true. 0 to the end or stopped; 1 a read
// error (the rest was not read); 2 a record has more than six fields; 3 a
// field is longer than 40 characters (the records before it were handed on).
template <class F> ULONG SaetzeLesen(int fd, F fnSatz)
{
    char szFeld[FELD_ANZ][CCH_FELD + 1];
    int cchFeld[FELD_ANZ] = {};
    // The current field: its number, where it is written and its length.
    int iFeld = 0;
    char *pchFeld = szFeld[0];
    int cch = 0;
    bool blNummer = false;
    char achBlock[CB_LESEN];
    for (;;) {
        ssize_t cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock));
        if (cbBlock < 0)
            return 1;
        if (cbBlock == 0)
            return 0;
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
                cch = 0;
                blNummer = false;
            } else if (ch == ',') {
                cchFeld[iFeld] = cch;
                if (++iFeld == FELD_ANZ)
                    return 2;
                pchFeld = szFeld[iFeld];
                cch = 0;
                blNummer = iFeld == FELD_TEL1 || iFeld == FELD_TEL2;
            } else {
                // The length test comes first, also for a byte that is dropped.
                if (cch == CCH_FELD)
                    return 3;
                if (blNummer && (ch < '0' || ch > '9'))
                    continue;
                pchFeld[cch++] = ch;
            }
        }
    }
}

// A phone book read whole for repeated searches: each record's name, the
// first record holding each number of field 3 or 6, and what a search that
// finds none of them returns.
struct tBuch {
    std::vector<std::string> namen;
    std::unordered_map<std::string, size_t> erster;
    ULONG ulEnde = 0;
};

// Which file a book was read from: device, inode, size and both times.
struct tDateiStand {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t cb = -1;
    struct timespec tMod = {}, tAend = {};
    bool operator==(const tDateiStand &b) const
    {
        return dev == b.dev && ino == b.ino && cb == b.cb && tMod.tv_sec == b.tMod.tv_sec &&
               tMod.tv_nsec == b.tMod.tv_nsec && tAend.tv_sec == b.tAend.tv_sec &&
               tAend.tv_nsec == b.tAend.tv_nsec;
    }
};

// A single look-up reads the file up to its match, as ever. A file searched
// a second time while unchanged is read whole into a tBuch and kept while it
// stays the same, so a record of many calls reads it once. A file changed
// less than S_UNSICHER seconds before it is read may change again within the
// same time stamp: it is never kept.
enum { S_UNSICHER = 2 };
std::mutex mtxBuch;
bool blGesehen = false; // stGesehen was searched once
tDateiStand stGesehen;
bool blGehalten = false; // buchGehalten is the book of stGehalten
tDateiStand stGehalten;
tBuch buchGehalten;

// The stand of the file open in fd; false when it cannot be told, or the
// file changed so lately that it must not be kept.
bool StandHolen(int fd, tDateiStand *pst)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    pst->dev = st.st_dev;
    pst->ino = st.st_ino;
    pst->cb = st.st_size;
    pst->tMod = st.st_mtim;
    pst->tAend = st.st_ctim;
    struct timespec tJetzt;
    clock_gettime(CLOCK_REALTIME, &tJetzt);
    time_t tLetzte = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
    return tJetzt.tv_sec - tLetzte >= S_UNSICHER;
}

// The kept book of the file open in fd: the one held when the file is
// unchanged, read whole now when the file was searched once before
// unchanged; nullptr when the file is to be searched as it is read. Under
// mtxBuch.
const tBuch *GehaltenesBuch(int fd)
{
    tDateiStand st;
    if (!StandHolen(fd, &st)) {
        blGesehen = blGehalten = false;
        return nullptr;
    }
    if (blGehalten && st == stGehalten)
        return &buchGehalten;
    if (!blGesehen || !(st == stGesehen)) {
        blGesehen = true;
        stGesehen = st;
        return nullptr;
    }
    blGehalten = false;
    buchGehalten = tBuch();
    tBuch &b = buchGehalten;
    auto merken = [&b](const char *pszNummer) {
        if (pszNummer[0] != '\0')
            b.erster.emplace(pszNummer, b.namen.size());
    };
    b.ulEnde = SaetzeLesen(fd, [&](char szFeld[FELD_ANZ][CCH_FELD + 1]) {
        merken(szFeld[FELD_TEL1]);
        merken(szFeld[FELD_TEL2]);
        char szName[KW_CCH_PBKNAME + 1];
        NameBilden(szFeld, szName, sizeof(szName));
        b.namen.emplace_back(szName);
        return false;
    });
    // A read error leaves the book unfinished: answered from, never kept.
    blGehalten = b.ulEnde != 1;
    return &b;
}

// Searches a kept book as the file would be searched: the first record
// whose number of field 3 or 6 begins the number looked up, found as the
// first record holding one of that number's beginnings.
ULONG BuchDurchsuchen(const tBuch &b, const char *pszNummer, char *pszName)
{
    size_t iTreffer = b.namen.size();
    std::string sAnfang;
    for (const char *p = pszNummer; *p != '\0' && p - pszNummer < CCH_FELD; ++p) {
        sAnfang += *p;
        auto it = b.erster.find(sAnfang);
        if (it != b.erster.end() && it->second < iTreffer)
            iTreffer = it->second;
    }
    if (iTreffer < b.namen.size()) {
        std::strcpy(pszName, b.namen[iTreffer].c_str());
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
    return std::memcmp(pBuffer, szKennung, CCH_KENNUNG) == 0 ? 0 : 3;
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

    int fd = DateiOeffnen(pszFileName);
    if (fd < 0)
        return 1;
    std::lock_guard<std::mutex> lock(mtxBuch);
    const tBuch *pBuch = GehaltenesBuch(fd);
    if (pBuch != nullptr) {
        PlClose(fd);
        return BuchDurchsuchen(*pBuch, szNummer, pszName);
    }
    bool blGefunden = false;
    ULONG ulRc = SaetzeLesen(fd, [&](char szFeld[FELD_ANZ][CCH_FELD + 1]) {
        if (!StrSearch(szFeld[FELD_TEL1], szNummer) && !StrSearch(szFeld[FELD_TEL2], szNummer))
            return false;
        NameBilden(szFeld, pszName, KW_CCH_PBKNAME + 1);
        blGefunden = true;
        return true;
    });
    PlClose(fd);
    return blGefunden ? 0 : ulRc;
}
