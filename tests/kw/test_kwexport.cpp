// The library's export map: exactly the five entry points, with their leading
// underscore, and nothing of its own helpers or of the platform layer, which
// would otherwise bind against (or be bound by) the program's functions of
// the same names.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace
{

// The dynamic symbols nm lists for the library, defined or undefined.
std::set<std::string> DynamischeSymbole(bool blDefiniert)
{
    std::string sBefehl = std::string("nm -D --format=posix ") +
                          (blDefiniert ? "--defined-only " : "--undefined-only ") + ZT48KW_SO;
    std::set<std::string> setNamen;
    FILE *pf = popen(sBefehl.c_str(), "r");
    if (pf == nullptr)
        return setNamen;
    char szZeile[1024];
    while (std::fgets(szZeile, sizeof(szZeile), pf) != nullptr) {
        std::string sZeile(szZeile);
        std::string sName = sZeile.substr(0, sZeile.find(' '));
        // Versioned references of the C library look like name@GLIBC_2.2.5.
        setNamen.insert(sName.substr(0, sName.find('@')));
    }
    EXPECT_EQ(pclose(pf), 0) << sBefehl;
    return setNamen;
}

TEST(KWExport, ExactlyTheFiveEntryPoints)
{
    std::set<std::string> setErwartet = {"_KWReadFile", "_KWSearch", "_KWInit", "_KWKill", "_KWSearchPbk"};
    std::set<std::string> setFunktionen;
    for (const std::string &s : DynamischeSymbole(true))
        setFunktionen.insert(s);
    EXPECT_EQ(setFunktionen, setErwartet);
}

TEST(KWExport, OwnHelpersAreNotImported)
{
    std::set<std::string> setImporte = DynamischeSymbole(false);
    EXPECT_FALSE(setImporte.empty());
    for (const char *pszName : {"StrSearch", "strdel", "KWSearch", "PlOpenRead", "plFile", "Cp850ToUtf8"})
        for (const std::string &s : setImporte)
            EXPECT_EQ(s.find(pszName), std::string::npos) << s;
}

} // namespace
