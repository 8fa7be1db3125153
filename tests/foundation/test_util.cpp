// Text and date helpers: column cutting, in-place edits, sortable dates and
// the destination-prefix match.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plcodepage.h"
#include "util.h"

TEST(Strmid, CutsByOneBasedColumn)
{
    char szDest[16];
    strmid(szDest, "abcdefgh", 3, 4);
    EXPECT_STREQ(szDest, "cdef");
    strmid(szDest, "abcdefgh", 1, 0);
    EXPECT_STREQ(szDest, "");
}

TEST(Strmid, TakesBytesBehindTheSourcesEnd)
{
    // The copy always takes its count: what stands behind the zero comes along.
    char szSource[8] = {'a', 'b', '\0', 'x', 'y', 'z', '\0', '\0'};
    char szDest[8];
    strmid(szDest, szSource, 2, 4);
    EXPECT_EQ(std::string(szDest, 4), std::string("b\0xy", 4));
    EXPECT_EQ(szDest[4], '\0');
}

TEST(Strmid, OverlappingAreasMoveLikeMemmove)
{
    char szBuf[16] = "0123456789";
    strmid(szBuf, szBuf, 3, 5);
    EXPECT_STREQ(szBuf, "23456");
}

TEST(StrdelStrins, EditInPlace)
{
    struct Fall {
        const char *pszVor;
        bool blEinfuegen;
        int iPos;
        const char *pszNach;
    } faelle[] = {
        {"05.03.1996", false, 6, "05.03.996"},
        {"abc", false, 2, "ab"},  // last character
        {"abc", false, 3, "abc"}, // at the length: nothing
        {"5.3.1996", true, 0, "05.3.1996"},
        {"abc", true, 3, "abc0"}, // at the length: appended
        {"", true, 0, "0"},
    };
    for (const Fall &f : faelle) {
        char szBuf[32];
        std::strcpy(szBuf, f.pszVor);
        if (f.blEinfuegen)
            strins(szBuf, '0', f.iPos);
        else
            strdel(szBuf, f.iPos);
        EXPECT_STREQ(szBuf, f.pszNach) << f.pszVor << " at " << f.iPos;
    }
}

TEST(DateToStr, GivesSortableEightDigits)
{
    struct Fall {
        struct date tDatum;
        const char *pszErwartet;
    } faelle[] = {
        {{1996, 5, 3}, "19960305"},
        {{1999, 24, 12}, "19991224"},
        {{2000, 1, 1}, "20000101"},
        {{2026, 16, 10}, "20261016"},
    };
    for (const Fall &f : faelle) {
        char szDatum[9];
        EXPECT_EQ(DateToStr(szDatum, f.tDatum, 0), 0u);
        EXPECT_STREQ(szDatum, f.pszErwartet);
    }
    char szVon[9], szBis[9];
    DateToStr(szVon, {1999, 31, 12}, 0);
    DateToStr(szBis, {2000, 1, 1}, 0);
    EXPECT_LT(std::strcmp(szVon, szBis), 0);
}

TEST(StrSearch, PrefixAfterLeadingBlanks)
{
    struct Fall {
        const char *pszSearch;
        const char *pszSource;
        ULONG ulErwartet;
    } faelle[] = {
        {"", "0891234", 1},        {"", "", 1},       {"089", "  0891234", 1}, {"089", "0 89", 0},
        {"0891234", "089", 0},     {"abc", "ABC", 0}, {"089", "\t0891234", 0}, // only blanks are skipped
        {"0891234", "0891234", 1},
    };
    for (const Fall &f : faelle)
        EXPECT_EQ(StrSearch(f.pszSearch, f.pszSource), f.ulErwartet)
            << "'" << f.pszSearch << "' in '" << f.pszSource << "'";
}

TEST(StrSearch, NeverWritesPastItsWorkCopy)
{
    // Sources and patterns far beyond 254 characters: no overflow (the
    // sanitizer build would report one), and a sound answer.
    std::string sLang(1000, '1');
    std::string sBlanks = std::string(600, ' ') + "0891234";
    EXPECT_EQ(StrSearch("111", sLang.c_str()), 1u);
    EXPECT_EQ(StrSearch(sLang.c_str(), sLang.c_str()), 0u);
    EXPECT_EQ(StrSearch(sLang.c_str(), "1"), 0u);
    EXPECT_EQ(StrSearch("089", sBlanks.c_str()), 1u);
    std::string s254(254, '7');
    EXPECT_EQ(StrSearch(s254.c_str(), (s254 + "8").c_str()), 1u);
}

TEST(ZahlLesen, DigitsAfterBlanksOnly)
{
    struct Fall {
        const char *psz;
        ULONG ulErwartet;
    } faelle[] = {
        {"   12", 12}, {"12", 12}, {"  3x4", 3}, {"", 0},    {"   ", 0},
        {"  -20", 0},  {"+5", 0},  {"\t7", 0},   {"007", 7},
    };
    for (const Fall &f : faelle)
        EXPECT_EQ(ZahlLesen(f.psz), f.ulErwartet) << '"' << f.psz << '"';
}

// The system's errors in the user's words: the common causes in German (no
// access, missing, a directory, no space, in use ...), a rarer one as the C
// library names it, never in the process's locale.
TEST(FehlerText, CommonCausesInGermanRareOnesAsTheSystemNamesThem)
{
    const struct {
        int iErrno;
        const char *pszText;
    } faelle[] = {
        {EACCES, "keine Berechtigung"},
        {EPERM, "keine Berechtigung"},
        {ENOENT, "nicht vorhanden"},
        {EISDIR, "ist ein Verzeichnis"},
        {ENOTDIR, "ein Teil des Pfads ist kein Verzeichnis"},
        {ENOSPC, "kein Platz mehr auf dem Datenträger"},
        {EDQUOT, "Speicherkontingent erschöpft"},
        {EBUSY, "in Benutzung"},
        {ETXTBSY, "in Benutzung"},
        {EROFS, "Dateisystem nur lesbar"},
        {ENXIO, "Gerät nicht vorhanden"},
        {ECONNREFUSED, "niemand nimmt die Verbindung an"},
        {EPIPE, "Broken pipe"},
    };
    for (const auto &f : faelle) {
        EXPECT_EQ(FehlerText(f.iErrno), f.pszText) << f.iErrno;
        EXPECT_EQ(Cp850ToUtf8(FehlerUrsache(f.iErrno)), f.pszText) << f.iErrno;
    }
}
