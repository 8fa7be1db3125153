// Code page 850 <-> UTF-8: the characters the program's texts and file names
// use, every byte of the code page, refusals, buffer limits and threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plcodepage.h"

namespace
{

// Each case is checked both ways in both forms; the buffer form returns the bytes written without
// the terminator, so "Geb\x81hren" gives 9, since its one ü becomes two bytes.
TEST(PlCodepage, KnownCharacters)
{
    struct Fall {
        const char *pszCp850;
        const char *pszUtf8;
    } faelle[] = {
        {"Geb\x81hren", "Gebühren"},
        {"\x84\x94\x81\x8e\x99\x9a\xe1", "äöüÄÖÜß"},
        {"\x9c \xd5 \xc9\xcd\xbb", "£ ı ╔═╗"}, // 0xD5 is the dotless i, not the euro sign
        {"\xff", "\u00a0"},
        {"ASCII 0-9 ~\x7f", "ASCII 0-9 ~\x7f"},
        {"", ""},
    };
    for (const Fall &f : faelle) {
        char szOut[64];
        EXPECT_EQ(Cp850ToUtf8(f.pszCp850, szOut, sizeof(szOut)), static_cast<long>(std::strlen(f.pszUtf8)));
        EXPECT_STREQ(szOut, f.pszUtf8);
        EXPECT_EQ(Utf8ToCp850(f.pszUtf8, szOut, sizeof(szOut)), static_cast<long>(std::strlen(f.pszCp850)));
        EXPECT_STREQ(szOut, f.pszCp850);
        EXPECT_EQ(Cp850ToUtf8(std::string(f.pszCp850)), f.pszUtf8);
        EXPECT_EQ(Utf8ToCp850(std::string(f.pszUtf8)), f.pszCp850);
    }
}

TEST(PlCodepage, EveryByteRoundTrips)
{
    std::string sAlle;
    for (int i = 1; i < 256; ++i)
        sAlle.push_back(static_cast<char>(i));
    std::string sUtf8 = Cp850ToUtf8(sAlle);
    // Each byte from 0x80 on becomes at least two UTF-8 bytes, so the text grows.
    EXPECT_GT(sUtf8.size(), sAlle.size());
    // With zero as the substitute, any byte that failed to map back would put a zero into the
    // result, and since sAlle holds none, the comparison would fail.
    EXPECT_EQ(Utf8ToCp850(sUtf8, '\0'), sAlle);
    char szOut[1024];
    ASSERT_EQ(Cp850ToUtf8(sAlle.c_str(), szOut, sizeof(szOut)), static_cast<long>(sUtf8.size()));
    char szZurueck[256];
    // 255 bytes and their terminator fill szZurueck exactly.
    ASSERT_EQ(Utf8ToCp850(szOut, szZurueck, sizeof(szZurueck)), 255);
    EXPECT_EQ(std::string(szZurueck), sAlle);
}

// The euro sign, a CJK character, a cut-off sequence, stray bytes and a broken sequence all make
// the strict form return -1 and leave an empty string.
TEST(PlCodepage, StrictFormRefusesWhole)
{
    for (const char *psz : {"Preis 5 \u20ac", "\u4e2d", "kaputt \xc3", "\xff\xfe", "ab\xe2\x82x"}) {
        char szOut[64] = "alt";
        EXPECT_EQ(Utf8ToCp850(psz, szOut, sizeof(szOut)), -1) << psz;
        EXPECT_STREQ(szOut, "") << psz;
    }
}

// The lenient form puts one '?' for each character code page 850 lacks (a four-byte emoji too) and
// for each broken sequence or stray byte, and keeps the bytes after it; the std::string form
// carries an embedded zero through.
TEST(PlCodepage, LenientFormSubstitutes)
{
    struct Fall {
        std::string sUtf8;
        std::string sCp850;
    } faelle[] = {
        {"Preis 5 \u20ac", "Preis 5 ?"},
        {"\u4e2d\u6587 und \U0001F600!", "?? und ?!"},
        {"kaputt \xc3", "kaputt ?"},       // cut off at the end
        {"ab\xe2\x82x\xfe\x81", "ab?x??"}, // broken sequence, stray bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Fall &f : faelle)
        EXPECT_EQ(Utf8ToCp850(f.sUtf8), f.sCp850) << f.sUtf8;
    // The second argument chooses the substitute.
    EXPECT_EQ(Utf8ToCp850("\u20ac", '_'), "_");
}

TEST(PlCodepage, BufferLimits)
{
    // "ü" takes 2 bytes: "Gür" needs 4 and its terminator one more.
    char szOut[8];
    EXPECT_EQ(Cp850ToUtf8("G\x81r", szOut, 5), 4);
    EXPECT_STREQ(szOut, "G\xc3\xbcr");
    std::strcpy(szOut, "alt");
    // Four bytes of room cannot hold 4 bytes plus the terminator.
    EXPECT_EQ(Cp850ToUtf8("G\x81r", szOut, 4), -1);
    EXPECT_STREQ(szOut, ""); // never a part
    EXPECT_EQ(Cp850ToUtf8("", szOut, 1), 0);
    szOut[0] = 'x';
    // A size of zero leaves the buffer untouched, not even a terminator.
    EXPECT_EQ(Cp850ToUtf8("a", szOut, 0), -1);
    EXPECT_EQ(szOut[0], 'x'); // no room: nothing written
    EXPECT_EQ(Utf8ToCp850("abc", szOut, 3), -1);
    EXPECT_EQ(Utf8ToCp850("abc", szOut, 4), 3);
}

TEST(PlCodepage, FileNameToSystem)
{
    char szName[PL_CB_SYSPATH];
    EXPECT_EQ(PlFileNameToSystem("C:\\ZT48\\B\x81ro.pbk", szName, sizeof(szName)), 0);
    EXPECT_STREQ(szName, "C:\\ZT48\\Büro.pbk");
    // The longest name of the settings in the widest characters still fits.
    std::string sLang(259, '\xc9');
    // 0xC9 becomes three UTF-8 bytes, so 259 of them need 777 bytes plus the terminator.
    EXPECT_EQ(PlFileNameToSystem(sLang.c_str(), szName, sizeof(szName)), 0);
    EXPECT_EQ(std::strlen(szName), 259u * 3);
    EXPECT_EQ(PlFileNameToSystem(sLang.c_str(), szName, 100), -1);
}

// Each thread counts its failures in its own slot of fehler, so no counter is shared; all threads
// are joined before the counts are read.
TEST(PlCodepage, ThreadsConvertAtTheSameTime)
{
    std::vector<std::thread> threads;
    std::vector<int> fehler(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &fehler] {
            for (int i = 0; i < 2000; ++i) {
                if (Cp850ToUtf8(std::string("\x84\x94\x81")) != "äöü" ||
                    Utf8ToCp850("ÄÖÜ€") != "\x8e\x99\x9a?")
                    ++fehler[t];
            }
        });
    for (std::thread &th : threads)
        th.join();
    for (int n : fehler)
        EXPECT_EQ(n, 0);
}

} // namespace
