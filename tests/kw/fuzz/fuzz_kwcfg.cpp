// Fuzz target: a configurator file and a number looked up in its speed-dial
// table. Each input is tried as the whole file, and as the speed-dial table
// of a file with the right header, so the table is searched on every run.
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "plcodepage.h"
#include "zt48kw.h"

namespace
{

enum { OFS_TABELLE = 4012, CB_TABELLE = 11200, CB_EINTRAG = 56, CCH_NR = 17 };

// Searches the loaded table and checks the answer against the table itself.
void Suchen(const std::string &sDatei, const std::string &sNummer)
{
    // Exactly the room the interface promises, so an overrun shows at once.
    std::unique_ptr<char[]> pszName(new char[KW_CCH_NAME + 1]);
    std::memset(pszName.get(), 'x', KW_CCH_NAME + 1);
    uint16_t usKWNr = 1;
    uint32_t ulRc = KWSearch(sNummer.c_str(), pszName.get(), &usKWNr);
    FUZZ_CHECK(ulRc == 0 || ulRc == 1);
    size_t cchName = strnlen(pszName.get(), KW_CCH_NAME + 1);
    FUZZ_CHECK(cchName <= KW_CCH_NAME);
    if (ulRc == 1) {
        FUZZ_CHECK(cchName == 0 && usKWNr == 1);
        return;
    }
    FUZZ_CHECK(usKWNr >= KW_NR_ERSTE && usKWNr <= KW_NR_LETZTE);
    const char *pEintrag = sDatei.data() + OFS_TABELLE + (usKWNr - KW_NR_ERSTE) * CB_EINTRAG;
    size_t cchNr = strnlen(pEintrag, CCH_NR);
    FUZZ_CHECK(cchNr > 0); // a free entry never matches
    // The name as the entry has it, or, where the file's names are UTF-8,
    // in code page 850 without a character that a full field cut.
    std::string sRoh(pEintrag + CCH_NR, strnlen(pEintrag + CCH_NR, CB_EINTRAG - CCH_NR));
    const std::string sName(pszName.get(), cchName);
    size_t iGanz = sRoh.size();
    while (iGanz > 0 && (static_cast<unsigned char>(sRoh[iGanz - 1]) & 0xC0) == 0x80)
        --iGanz;
    std::string sGanz = sRoh;
    if (iGanz > 0 && static_cast<unsigned char>(sRoh[iGanz - 1]) >= 0xC0) {
        const unsigned char ch = static_cast<unsigned char>(sRoh[iGanz - 1]);
        if (sRoh.size() - (iGanz - 1) < (ch >= 0xF0 ? 4u : ch >= 0xE0 ? 3u : 2u))
            sGanz.resize(iGanz - 1);
    }
    FUZZ_CHECK(sName == sRoh.substr(0, KW_CCH_NAME) || sName == Utf8ToCp850(sGanz).substr(0, KW_CCH_NAME));
    size_t iNummer = 0;
    while (iNummer < sNummer.size() && sNummer[iNummer] == ' ')
        ++iNummer;
    FUZZ_CHECK(sNummer.compare(iNummer, cchNr, pEintrag, cchNr) == 0);
}

// One file through KWInit, KWReadFile, KWSearch and KWKill; the read result.
uint32_t Durchlauf(const std::string &sDatei, const std::string &sNummer)
{
    FuzzDatei tDatei(sDatei);
    FUZZ_CHECK(KWInit() == 0);
    uint32_t ulRc = KWReadFile(tDatei.Name());
    FUZZ_CHECK(ulRc == 0 || ulRc == 2 || ulRc == 3);
    FUZZ_CHECK((ulRc == 2) == (sDatei.size() < KW_CB_CFGFILE));
    if (ulRc == 0)
        Suchen(sDatei, sNummer);
    FUZZ_CHECK(KWKill() == 0);
    return ulRc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pb, size_t cb)
{
    std::string sNummer, sRest;
    FuzzTeilen(pb, cb, 24, &sNummer, &sRest);
    Durchlauf(sRest, sNummer);

    std::string sDatei = "Daten Konfigurator ZT 48";
    sDatei.resize(OFS_TABELLE, '\0');
    sDatei += sRest.substr(0, CB_TABELLE);
    sDatei.resize(KW_CB_CFGFILE, '\0');
    FUZZ_CHECK(Durchlauf(sDatei, sNummer) == 0);
    return 0;
}
