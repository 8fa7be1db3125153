// Names in either encoding: a phone book or a configurator file written in
// UTF-8 (as editors write it today) gives the same names, in code page 850,
// as one written in code page 850; a file that is not valid UTF-8 as a
// whole stays code page 850, even when its matching record would be.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "kwtestfiles.h"
#include "plcodepage.h"
#include "tempdir.h"
#include "zt48kw.h"

namespace
{

class KWKodierung : public TempDirTest
{
  protected:
    void TearDown() override
    {
        KWKill();
        TempDirTest::TearDown();
    }
};

std::string Cp850(const std::string &sUtf8)
{
    return Utf8ToCp850(sUtf8);
}

struct Ergebnis {
    uint32_t ulRc;
    std::string sName;
};

Ergebnis PbkSuchen(const std::string &sInhalt, const char *pszNummer)
{
    WriteFileBytes("default.pbk", sInhalt);
    // An old file is kept by the library from its second search on: the
    // kept book must answer as the file does.
    struct timespec atAlt[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, "default.pbk", atAlt, 0), 0);
    Ergebnis aE[3];
    for (Ergebnis &e : aE) {
        std::unique_ptr<char[]> pszName(new char[KW_CCH_PBKNAME + 1]);
        std::strcpy(pszName.get(), "alter Name");
        e.ulRc = KWSearchPbk("default.pbk", pszNummer, pszName.get());
        e.sName = pszName.get();
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(aE[i].ulRc, aE[0].ulRc) << "search " << i + 1;
        EXPECT_EQ(aE[i].sName, aE[0].sName) << "search " << i + 1;
    }
    return aE[0];
}

const std::string sBuch = "Schröder,Jörg,0711246810,,Hotline Süd,\r\n"
                          "Çelik,Ayşe,0891234,,Bäckerei ½ Preis,\r\n"
                          "Meier,Anna,030111,,Buero,\r\n";

TEST_F(KWKodierung, PhoneBookInUtf8OrCodePage850GivesTheSameNames)
{
    std::string s40Utf8;
    for (int i = 0; i < 40; ++i)
        s40Utf8 += "ö";
    struct Fall {
        const char *pszWas;
        std::string sInhalt;
        const char *pszNummer;
        uint32_t ulRc;
        std::string sName; // code page 850
    } faelle[] = {
        {"UTF-8", sBuch, "0711246810", 0, Cp850("Hotline Süd Schröder Jörg")},
        {"code page 850", Cp850(sBuch), "0711246810", 0, Cp850("Hotline Süd Schröder Jörg")},
        {"UTF-8, a letter code page 850 lacks", sBuch, "0891234", 0, Cp850("Bäckerei ½ Preis Çelik Ay?e")},
        {"code page 850, a later record", Cp850("Meier,Anna,030111,,Buero,\r\nJörg,Söhne,089,,,\r\n"), "089",
         0, Cp850("Jörg Söhne")},
        {"ASCII only", "Meier,Anna,030111,,Buero,\r\n", "030111", 0, "Buero Meier Anna"},
        // A UTF-8 record before a code page 850 one: the file is not UTF-8.
        {"mixed: the file decides", "Süd,A,0711,,,\r\n" + Cp850("Jörg,B,089,,,\r\n"), "0711", 0,
         "S\xC3\xBC"
         "d A"},
        {"40 characters of UTF-8 fit a field", s40Utf8 + ",A,089,,,\r\n", "089", 0, Cp850(s40Utf8) + " A"},
        {"41 characters of UTF-8 do not", s40Utf8 + "ö,A,089,,,\r\n", "089", 3, ""},
    };
    for (const Fall &f : faelle) {
        Ergebnis e = PbkSuchen(f.sInhalt, f.pszNummer);
        EXPECT_EQ(e.ulRc, f.ulRc) << f.pszWas;
        EXPECT_EQ(e.sName, f.sName) << f.pszWas;
    }
}

// The longest name of a UTF-8 book still fits the promised room.
TEST_F(KWKodierung, LongestUtf8NameFitsItsBuffer)
{
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "ä";
    Ergebnis e = PbkSuchen(s + "," + s + ",089,," + s + ",\r\n", "089");
    EXPECT_EQ(e.ulRc, 0u);
    EXPECT_EQ(e.sName, Cp850(s + " " + s + " " + s));
    EXPECT_EQ(e.sName.size(), static_cast<size_t>(KW_CCH_PBKNAME));
}

// The configurator's speed-dial names: UTF-8 when all of them are, a name
// that fills its field may end inside a character (it loses that one).
TEST_F(KWKodierung, SpeedDialNamesInUtf8OrCodePage850)
{
    std::string sVoll; // 38 bytes, then the first byte of "ü": cut by the field
    sVoll = std::string(38, 'a') + "\xC3";
    struct Fall {
        const char *pszWas;
        std::string sName1, sName2; // as the file holds them
        std::string sErwartet1;     // code page 850
    } faelle[] = {
        {"UTF-8", "Müller GmbH", "Straße", Cp850("Müller GmbH")},
        {"code page 850", Cp850("Müller GmbH"), Cp850("Straße"), Cp850("Müller GmbH")},
        {"ASCII", "Mueller", "Strasse", "Mueller"},
        {"UTF-8 cut by a full field", sVoll, "Straße", std::string(38, 'a')},
        {"one name not UTF-8", "Müller GmbH", Cp850("Straße"), "M\xC3\xBCller GmbH"},
    };
    for (const Fall &f : faelle) {
        std::string s = KonfiguratorDatei();
        KWEintragSetzen(&s, 0, "0711", f.sName1);
        KWEintragSetzen(&s, 1, "089", f.sName2);
        WriteFileBytes("zt48.cfg", s);
        KWKill();
        ASSERT_EQ(KWInit(), 0u);
        ASSERT_EQ(KWReadFile("zt48.cfg"), 0u) << f.pszWas;
        std::unique_ptr<char[]> pszName(new char[KW_CCH_NAME + 1]);
        uint16_t usNr = 0;
        EXPECT_EQ(KWSearch("0711246810", pszName.get(), &usNr), 0u) << f.pszWas;
        EXPECT_EQ(std::string(pszName.get()), f.sErwartet1) << f.pszWas;
        EXPECT_EQ(usNr, 700);
    }
}

} // namespace
