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
    int fd = PlOpenRead(pszSysName);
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
    b.ulEnde = SaetzeLesen(fd, [&](char szFeld[FELD_ANZ][CCH_FELD + 1]) {
        merken(szFeld[FELD_TEL1]);
        merken(szFeld[FELD_TEL2]);
        char szName[KW_CCH_PBKNAME + 1];
        NameBilden(szFeld, szName, sizeof(szName));
        b.namen.push_back(static_cast<uint32_t>(b.sNamen.size()));
        b.sNamen.append(szName, std::strlen(szName) + 1);
        return false;
    });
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
        std::strcpy(pszName, b.sNamen.c_str() + b.namen[iTreffer]);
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

    char szSysName[PL_CB_SYSPATH];
    if (PlFileNameToSystem(pszFileName, szSysName, sizeof(szSysName)) != 0)
        return 1;
    {
        std::lock_guard<std::mutex> lock(mtxBuch);
        const tBuch *pBuch = GehaltenesBuch(szSysName);
        if (pBuch != nullptr)
            return BuchDurchsuchen(*pBuch, szNummer, pszName);
    }
    int fd = PlOpenRead(szSysName);
    if (fd < 0)
        return 1;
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
