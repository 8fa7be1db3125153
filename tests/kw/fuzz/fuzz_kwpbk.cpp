// Fuzz target: a phone book and a number looked up in it.
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "zt48kw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pb, size_t cb)
{
    std::string sNummer, sDatei;
    FuzzTeilen(pb, cb, 48, &sNummer, &sDatei);
    FuzzDatei tDatei(sDatei);

    // Exactly the room the interface promises, so an overrun shows at once.
    std::unique_ptr<char[]> pszName(new char[KW_CCH_PBKNAME + 1]);
    std::memset(pszName.get(), 'x', KW_CCH_PBKNAME + 1);
    uint32_t ulRc = KWSearchPbk(tDatei.Name(), sNummer.c_str(), pszName.get());
    FUZZ_CHECK(ulRc == 0 || ulRc == 2 || ulRc == 3);
    size_t cchName = strnlen(pszName.get(), KW_CCH_PBKNAME + 1);
    FUZZ_CHECK(cchName <= KW_CCH_PBKNAME);
    FUZZ_CHECK(ulRc == 0 || cchName == 0);
    FUZZ_CHECK(pszName[0] != ' ');
    // A name only comes from a record, and a record only ends at a CR.
    FUZZ_CHECK(cchName == 0 || sDatei.find('\r') != std::string::npos);
    return 0;
}
