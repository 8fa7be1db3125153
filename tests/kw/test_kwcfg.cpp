// The configurator file: recognising it by size and header, the speed-dial
// search in its table, and the buffer's life from KWInit to KWKill.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "kwtestfiles.h"
#include "tempdir.h"
#include "zt48kw.h"

namespace
{

class KWCfg : public TempDirTest
{
  protected:
    void TearDown() override
    {
        KWKill();
        TempDirTest::TearDown();
    }
    // Loads the bytes as the configurator file into a fresh buffer.
    uint32_t Laden(const std::string &sDatei)
    {
        WriteFileBytes("zt48.cfg", sDatei);
        KWKill();
        EXPECT_EQ(KWInit(), 0u);
        return KWReadFile("zt48.cfg");
    }
};

struct Treffer {
    uint32_t ulRc;
    std::string sName;
    uint16_t usKWNr;
};

// Looks a number up; the name buffer has exactly the promised room, and the
// speed-dial number starts at a marker that shows whether it was written.
Treffer Suchen(const char *pszNummer)
{
    std::unique_ptr<char[]> pszName(new char[KW_CCH_NAME + 1]);
    std::strcpy(pszName.get(), "alt");
    uint16_t usKWNr = 4711;
    uint32_t ulRc = KWSearch(pszNummer, pszName.get(), &usKWNr);
    return {ulRc, pszName.get(), usKWNr};
}

TEST_F(KWCfg, ReadFileRecognisesSizeAndHeader)
{
    std::string sMitNull = KonfiguratorDatei();
    sMitNull[10] = '\0';
    std::string sAnders = KonfiguratorDatei();
    sAnders[23] = '9'; // "... ZT 49"
    std::string sKlein = KonfiguratorDatei();
    sKlein[0] = 'd'; // case counts
    struct Fall {
        const char *pszWas;
        std::string sDatei;
        uint32_t ulRc;
    } faelle[] = {
        {"15,211 bytes", KonfiguratorDatei(15211), 2},  {"15,212 bytes", KonfiguratorDatei(15212), 0},
        {"longer file", KonfiguratorDatei(40000), 0},   {"empty file", "", 2},
        {"header only", "Daten Konfigurator ZT 48", 2}, {"one character differs", sAnders, 3},
        {"a zero byte in the header", sMitNull, 3},     {"lower-case letter", sKlein, 3},
    };
    for (const Fall &f : faelle)
        EXPECT_EQ(Laden(f.sDatei), f.ulRc) << f.pszWas;
}

TEST_F(KWCfg, ReadFileCannotOpen)
{
    ASSERT_EQ(KWInit(), 0u);
    EXPECT_EQ(KWReadFile("fehlt.cfg"), 1u);
    EXPECT_EQ(KWReadFile(""), 1u);
    // A directory, a FIFO: no file to read, never waited for.
    std::filesystem::create_directory("verzeichnis");
    EXPECT_EQ(KWReadFile("verzeichnis"), 1u);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    EXPECT_EQ(KWReadFile("fifo"), 1u);
}

TEST_F(KWCfg, SearchFirstMatchInTableOrder)
{
    std::string sDatei = KonfiguratorDatei();
    KWEintragSetzen(&sDatei, 3, "089", "M\x81nchen Zentrale");
    KWEintragSetzen(&sDatei, 10, "0891234", "Meier direkt");
    ASSERT_EQ(Laden(sDatei), 0u);

    struct Fall {
        const char *pszNummer;
        uint32_t ulRc;
        const char *pszName;
        uint16_t usKWNr;
    } faelle[] = {
        {"0891234567", 0, "M\x81nchen Zentrale", 703}, // entry 3 before entry 10
        {"  0891234567", 0, "M\x81nchen Zentrale", 703},
        {"089", 0, "M\x81nchen Zentrale", 703},
        {"08", 1, "", 4711},    // every stored number is longer
        {"\t089", 1, "", 4711}, // only blanks are skipped
        {"0 89", 1, "", 4711},
        {"", 1, "", 4711},
        {"0301234", 1, "", 4711},
    };
    for (const Fall &f : faelle) {
        Treffer t = Suchen(f.pszNummer);
        EXPECT_EQ(t.ulRc, f.ulRc) << f.pszNummer;
        EXPECT_EQ(t.sName, f.pszName) << f.pszNummer;
        EXPECT_EQ(t.usKWNr, f.usKWNr) << f.pszNummer;
    }

    // Without the short number, the longer one is found.
    KWEintragSetzen(&sDatei, 3, "", "");
    ASSERT_EQ(Laden(sDatei), 0u);
    Treffer t = Suchen("0891234567");
    EXPECT_EQ(t.ulRc, 0u);
    EXPECT_EQ(t.sName, "Meier direkt");
    EXPECT_EQ(t.usKWNr, 710);
}

TEST_F(KWCfg, AllEntriesFreeFindNothing)
{
    // Names without numbers must not be found either.
    std::string sDatei = KonfiguratorDatei();
    for (int k = 0; k < 200; ++k)
        KWEintragSetzen(&sDatei, k, "", "Name");
    ASSERT_EQ(Laden(sDatei), 0u);
    for (const char *pszNummer : {"", " ", "089", "0"}) {
        Treffer t = Suchen(pszNummer);
        EXPECT_EQ(t.ulRc, 1u) << '"' << pszNummer << '"';
        EXPECT_EQ(t.sName, "");
        EXPECT_EQ(t.usKWNr, 4711);
    }
}

TEST_F(KWCfg, FullFieldsAreNotReadPastTheirSize)
{
    // A number of 17 and a name of 39 characters carry no zero byte: the name
    // runs straight into the next entry's number, the last entry into the end
    // of the buffer (which the sanitizer watches).
    std::string sNr17 = "01234567890123456";
    std::string sName39(39, 'N');
    std::string sDatei = KonfiguratorDatei();
    KWEintragSetzen(&sDatei, 0, sNr17, sName39);
    KWEintragSetzen(&sDatei, 1, "999", "Eins");
    KWEintragSetzen(&sDatei, 199, "5555555555555555", std::string(38, 'L') + "Z");
    ASSERT_EQ(Laden(sDatei), 0u);

    Treffer t = Suchen("0123456789012345678");
    EXPECT_EQ(t.ulRc, 0u);
    EXPECT_EQ(t.sName, sName39);
    EXPECT_EQ(t.usKWNr, 700);

    t = Suchen("01234567890123455"); // differs in the seventeenth digit only
    EXPECT_EQ(t.ulRc, 1u);

    t = Suchen("55555555555555551");
    EXPECT_EQ(t.ulRc, 0u);
    EXPECT_EQ(t.sName, std::string(38, 'L') + "Z");
    EXPECT_EQ(t.usKWNr, 899);
}

TEST_F(KWCfg, OnlyTheFirst15212BytesCount)
{
    std::string sDatei = KonfiguratorDatei(20000);
    sDatei.replace(15212, 5, "07777"); // as if a 201st entry
    ASSERT_EQ(Laden(sDatei), 0u);
    EXPECT_EQ(Suchen("07777").ulRc, 1u);
}

TEST_F(KWCfg, NoBufferHeldReadsAndFindsNothing)
{
    KWKill();
    WriteFileBytes("zt48.cfg", KonfiguratorDatei());
    EXPECT_EQ(KWReadFile("zt48.cfg"), 1u);
    Treffer t = Suchen("089");
    EXPECT_EQ(t.ulRc, 1u);
    EXPECT_EQ(t.sName, "");
    EXPECT_EQ(t.usKWNr, 4711);

    // After a KWKill the table of a loaded file is gone as well.
    std::string sDatei = KonfiguratorDatei();
    KWEintragSetzen(&sDatei, 0, "089", "Zentrale");
    ASSERT_EQ(Laden(sDatei), 0u);
    EXPECT_EQ(Suchen("089").ulRc, 0u);
    EXPECT_EQ(KWKill(), 0u);
    EXPECT_EQ(Suchen("089").ulRc, 1u);
    EXPECT_EQ(KWReadFile("zt48.cfg"), 1u);
}

TEST_F(KWCfg, KillTwiceAndInitTwice)
{
    EXPECT_EQ(KWKill(), 0u); // none held
    ASSERT_EQ(KWInit(), 0u);
    EXPECT_EQ(KWKill(), 0u);
    EXPECT_EQ(KWKill(), 0u);
    // An unpaired second KWInit must not lose the first buffer (the leak
    // checker would tell).
    ASSERT_EQ(KWInit(), 0u);
    ASSERT_EQ(KWInit(), 0u);
    EXPECT_EQ(KWKill(), 0u);
}

TEST_F(KWCfg, NewBufferHoldsNoTableUntilLoaded)
{
    // Searching a buffer no file was read into finds nothing, whatever the
    // heap held before.
    ASSERT_EQ(KWInit(), 0u);
    Treffer t = Suchen("0");
    EXPECT_EQ(t.ulRc, 1u);
    EXPECT_EQ(t.sName, "");
}

TEST_F(KWCfg, FileNameInCodePage850)
{
    // The settings keep "Zentralbüro.cfg" in code page 850 (ü = 0x81); on disk
    // the name is UTF-8.
    std::string sDatei = KonfiguratorDatei();
    KWEintragSetzen(&sDatei, 0, "089", "Zentrale");
    WriteFileBytes("Zentralb\xc3\xbcro.cfg", sDatei);
    ASSERT_EQ(KWInit(), 0u);
    EXPECT_EQ(KWReadFile("Zentralb\x81ro.cfg"), 0u);
    EXPECT_EQ(Suchen("089").ulRc, 0u);
    // The UTF-8 name itself is a different code page 850 name.
    EXPECT_EQ(KWReadFile("Zentralb\xc3\xbcro.cfg"), 1u);
}

} // namespace
