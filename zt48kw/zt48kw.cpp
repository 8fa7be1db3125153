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

// A phone book as a search sees it: its records up to the first one that
// breaks the rules, each with its numbers (digits only) and its name, and
// what a search that finds none of them returns.
struct tBuch {
    std::vector<std::string> namen;
    // The first record holding each number of field 3 or 6.
    std::unordered_map<std::string, size_t> erster;
    ULONG ulEnde = 0; // 0, 2 or 3
};

// The name of a record: "field5 field1 field2" without leading blanks.
void NameBilden(char szFeld[FELD_ANZ][CCH_FELD + 1], char *pszName, size_t cbName)
{
    std::snprintf(pszName, cbName, "%s %s %s", szFeld[4], szFeld[0], szFeld[1]);
    while (pszName[0] == ' ')
        strdel(pszName, 0);
}

// Reads the phone book open in fd into *pBuch. 0 read (a record that breaks
// the rules ends it, as pBuch->ulEnde says); 1 a read error, after which
// *pBuch holds the records before it and ulEnde is 1.
ULONG BuchLesen(int fd, tBuch *pBuch)
{
    char szFeld[FELD_ANZ][CCH_FELD + 1];
    int cchFeld[FELD_ANZ] = {};
    // The current field: its number, where it is written and its length.
    int iFeld = 0;
    char *pchFeld = szFeld[0];
    int cch = 0;
    bool blNummer = false;
    char achBlock[CB_LESEN];
    auto merken = [pBuch](const char *pszNummer) {
        if (pszNummer[0] != '\0')
            pBuch->erster.emplace(pszNummer, pBuch->namen.size());
    };
    for (;;) {
        ssize_t cbBlock = PlReadFull(fd, achBlock, sizeof(achBlock));
        // A read error is not the end of the file: the rest was not searched.
        if (cbBlock < 0) {
            pBuch->ulEnde = 1;
            return 1;
        }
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
                merken(szFeld[FELD_TEL1]);
                merken(szFeld[FELD_TEL2]);
                char szName[KW_CCH_PBKNAME + 1];
                NameBilden(szFeld, szName, sizeof(szName));
                pBuch->namen.emplace_back(szName);
                for (int f = 0; f < FELD_ANZ; ++f)
                    cchFeld[f] = 0;
                iFeld = 0;
                pchFeld = szFeld[0];
                cch = 0;
                blNummer = false;
            } else if (ch == ',') {
                cchFeld[iFeld] = cch;
                if (++iFeld == FELD_ANZ) {
                    pBuch->ulEnde = 2;
                    return 0;
                }
                pchFeld = szFeld[iFeld];
                cch = 0;
                blNummer = iFeld == FELD_TEL1 || iFeld == FELD_TEL2;
            } else {
                // The length test comes first, also for a byte that is dropped.
                if (cch == CCH_FELD) {
                    pBuch->ulEnde = 3;
                    return 0;
                }
                if (blNummer && (ch < '0' || ch > '9'))
                    continue;
                pchFeld[cch++] = ch;
            }
        }
    }
}

// The phone book read last, kept while its file is the same: same device,
// inode, size and change times. A file changed less than S_UNSICHER seconds before
// it was read may change again within the same time stamp, so it is read
// anew next time.
enum { S_UNSICHER = 2 };
std::mutex mtxBuch;
struct {
    bool blGueltig = false;
    dev_t dev;
    ino_t ino;
    off_t cb;
    struct timespec tMod, tAend;
    tBuch buch;
} tGelesen;

bool Gleich(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The phone book in the file open in fd: the one kept when the file is
// unchanged, else read anew (and kept unless a read failed). Under mtxBuch.
const tBuch *BuchHolen(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        tGelesen.blGueltig = false;
        tGelesen.buch = tBuch();
        tGelesen.buch.ulEnde = 1;
        return &tGelesen.buch;
    }
    if (tGelesen.blGueltig && st.st_dev == tGelesen.dev && st.st_ino == tGelesen.ino &&
        st.st_size == tGelesen.cb && Gleich(st.st_mtim, tGelesen.tMod) && Gleich(st.st_ctim, tGelesen.tAend))
        return &tGelesen.buch;
    tGelesen.blGueltig = false;
    tGelesen.buch = tBuch();
    if (BuchLesen(fd, &tGelesen.buch) != 0)
        return &tGelesen.buch;
    struct timespec tJetzt;
    clock_gettime(CLOCK_REALTIME, &tJetzt);
    time_t tLetzte = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
    tGelesen.blGueltig = tJetzt.tv_sec - tLetzte >= S_UNSICHER;
    tGelesen.dev = st.st_dev;
    tGelesen.ino = st.st_ino;
    tGelesen.cb = st.st_size;
    tGelesen.tMod = st.st_mtim;
    tGelesen.tAend = st.st_ctim;
    return &tGelesen.buch;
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
    const tBuch *pBuch = BuchHolen(fd);
    PlClose(fd);
    // The first record whose number of field 3 or 6 begins the number looked
    // up: of each beginning of that number, the first record holding it.
    size_t iTreffer = pBuch->namen.size();
    std::string sAnfang;
    for (const char *p = szNummer; *p != '\0' && p - szNummer < CCH_FELD; ++p) {
        sAnfang += *p;
        auto it = pBuch->erster.find(sAnfang);
        if (it != pBuch->erster.end() && it->second < iTreffer)
            iTreffer = it->second;
    }
    if (iTreffer < pBuch->namen.size()) {
        std::strcpy(pszName, pBuch->namen[iTreffer].c_str());
        return 0;
    }
    return pBuch->ulEnde;
}
