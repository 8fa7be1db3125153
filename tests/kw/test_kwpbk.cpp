// The fax program's phone book: record and field rules, the numbers of fields
// 3 and 6, the name built from fields 5, 1 and 2, the error results, and a
// book kept between searches only while its file is unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tempdir.h"
#include "zt48kw.h"

namespace
{

class KWPbk : public TempDirTest
{
};

struct Ergebnis {
    uint32_t ulRc;
    std::string sName;
};

// Searches a phone book given by its bytes. The name buffer has exactly the
// promised room and starts out with old contents that must be cleared. The
// book, last changed an hour ago, is searched three times: read up to the
// match, read whole and kept, and from the kept book; all three must agree.
Ergebnis PbkSuchen(const std::string &sInhalt, const char *pszNummer)
{
    WriteFileBytes("default.pbk", sInhalt);
    // Each book its own time: books of the same size written within one
    // tick of the clock differ in it all the same.
    static int iBuch = 0;
    const time_t t = time(nullptr) - 3600 - ++iBuch;
    const timespec tAlt[2] = {{t, 0}, {t, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, "default.pbk", tAlt, 0), 0);
    std::unique_ptr<char[]> pszName(new char[KW_CCH_PBKNAME + 1]);
    Ergebnis erg[3];
    for (Ergebnis &e : erg) {
        std::strcpy(pszName.get(), "alter Name");
        e.ulRc = KWSearchPbk("default.pbk", pszNummer, pszName.get());
        e.sName = pszName.get();
    }
    for (const Ergebnis &e : {erg[1], erg[2]}) {
        EXPECT_EQ(e.ulRc, erg[0].ulRc) << "kept book, " << pszNummer;
        EXPECT_EQ(e.sName, erg[0].sName) << "kept book, " << pszNummer;
    }
    return erg[0];
}

const std::string sMeier = "Meier,Anna,0 89-12 34,,Buero,\r\n";
const std::string s40(40, 'A');
const std::string s41Ziffern = std::string(40, '1') + "2"; // begins with the 40 digits

TEST_F(KWPbk, RecordsFieldsAndNames)
{
    struct Fall {
        const char *pszWas;
        std::string sInhalt;
        const char *pszNummer;
        uint32_t ulRc;
        std::string sName;
    } faelle[] = {
        {"field 3 keeps only digits", sMeier, "089123456", 0, "Buero Meier Anna"},
        {"blank in the number looked up stays", sMeier, "0891 234", 0, ""},
        {"leading blanks of the number looked up", sMeier, "   0891234", 0, "Buero Meier Anna"},
        {"stored number longer than looked up", sMeier, "08912", 0, ""},
        {"field 6 matches", "Meier,Anna,030111,,Buero,+49 (89) 12\r\n", "4989123", 0, "Buero Meier Anna"},
        {"field 6 of an earlier record before field 3 of a later one",
         "Erst,A,0301,,,089\r\nZweit,B,089,,,\r\n", "0891", 0, "Erst A"},
        {"first matching record wins", "Eins,X,089,,,\rZwei,Y,089,,,\r", "089", 0, "Eins X"},
        {"lone CR ends a record", "a,b,111\rMeier,Anna,089,,Buero\r", "0891", 0, "Buero Meier Anna"},
        {"LF anywhere is ignored", "Mei\ner,An\nna,0\n89,\n,Bu\nero\n\r", "089", 0, "Buero Meier Anna"},
        {"name fields all empty", ",,089,,,\r\n", "089", 0, ""},
        {"field 2 empty: name ends in a blank", "Meier,,089,,Buero\r\n", "089", 0, "Buero Meier "},
        {"field 5 empty: leading blank removed", "Meier,Anna,089\r\n", "089", 0, "Meier Anna"},
        {"leading blanks of the name removed", "  Meier,Anna,089,,   \r\n", "089", 0, "Meier Anna"},
        {"trailing blanks stay", "Meier ,Anna ,089,,Buero \r\n", "089", 0, "Buero  Meier  Anna "},
        {"bytes copied as they stand", "M\x81ller,J\x94rg,089\r\n", "089", 0, "M\x81ller J\x94rg"},
        {"empty field 3 and 6 never match", "Leer,X,,,,\r\n", "089", 0, ""},
        {"nothing to look up", sMeier, "", 0, ""},
        {"empty file", "", "089", 0, ""},
        {"no match", sMeier + sMeier, "030", 0, ""},
        {"last record without CR is never examined", "a,b,111\r\nMeier,Anna,089,,Buero", "089", 0, ""},
        {"LF-only file has no record ends", "Meier,Anna,089\nMaier,Otto\n", "089", 0, ""},
        {"LF-only file: commas pile up", "Meier,Anna,089,,Buero\nMaier,Otto,089,,\n", "089", 2, ""},
        {"LF-only file: characters pile up", "Meier" + s40 + "\n", "089", 3, ""},
        {"six commas", "a,b,c,d,e,f,g\r\nMeier,Anna,089,,Buero\r\n", "089", 2, ""},
        {"six commas after the match do not matter", "Meier,Anna,089,,Buero\r\na,b,c,d,e,f,g\r\n", "089", 0,
         "Buero Meier Anna"},
        {"five commas are six fields", "a,b,c,d,e,089\r\n", "089", 0, "e a b"},
        {"field of 40 characters", s40 + ",Anna,089\r\n", "089", 0, s40 + " Anna"},
        {"field of 41 characters", s40 + "A,Anna,089\r\n", "089", 3, ""},
        {"41 characters even when a later record matches", "x," + s40 + "x\r\nMeier,Anna,089\r\n", "089", 3,
         ""},
        {"field 3: 40 digits", "A,B," + std::string(40, '1') + "\r\n", s41Ziffern.c_str(), 0, "A B"},
        {"field 3: a 41st character that is not a digit", "A,B," + std::string(40, '1') + "-\r\n", "1111", 3,
         ""},
        {"field 6: a 41st character that is not a digit", "A,B,,,," + std::string(40, '2') + " \r\n", "2", 3,
         ""},
        {"field 3: dropped characters do not count", "A,B,+49 (089) 123-456-789/0 11 22 33 44 55 66 77\r\n",
         "490891234567890112233445566778", 0, "A B"},
    };
    for (const Fall &f : faelle) {
        Ergebnis e = PbkSuchen(f.sInhalt, f.pszNummer);
        EXPECT_EQ(e.ulRc, f.ulRc) << f.pszWas;
        EXPECT_EQ(e.sName, f.sName) << f.pszWas;
    }
}

TEST_F(KWPbk, LongestNameFitsItsBuffer)
{
    // 40 + 1 + 40 + 1 + 40 = 122 characters, exactly the promised room.
    std::string sA(40, 'a'), sB(40, 'b'), sE(40, 'e');
    Ergebnis e = PbkSuchen(sA + "," + sB + ",089,," + sE + ",\r\n", "089");
    EXPECT_EQ(e.ulRc, 0u);
    EXPECT_EQ(e.sName, sE + " " + sA + " " + sB);
    EXPECT_EQ(e.sName.size(), static_cast<size_t>(KW_CCH_PBKNAME));
}

TEST_F(KWPbk, RecordsAcrossReadBlocks)
{
    // A large book: records straddle the blocks the file is read in, the
    // match stands in the last record.
    std::string sInhalt;
    for (int i = 0; i < 5000; ++i)
        sInhalt += "Name" + std::to_string(i) + ",Vorname,030 " + std::to_string(100000 + i) + ",,Firma\r\n";
    sInhalt += "Letzter,Eintrag,089 999,,Ende\r\n";
    Ergebnis e = PbkSuchen(sInhalt, "089999");
    EXPECT_EQ(e.ulRc, 0u);
    EXPECT_EQ(e.sName, "Ende Letzter Eintrag");
    e = PbkSuchen(sInhalt, "030104999");
    EXPECT_EQ(e.sName, "Firma Name4999 Vorname");
}

TEST_F(KWPbk, CannotOpenOrRead)
{
    std::unique_ptr<char[]> pszName(new char[KW_CCH_PBKNAME + 1]);
    std::strcpy(pszName.get(), "alter Name");
    EXPECT_EQ(KWSearchPbk("fehlt.pbk", "089", pszName.get()), 1u);
    EXPECT_STREQ(pszName.get(), "");

    // A directory opens but cannot be read: that is no searched file.
    std::filesystem::create_directory("verzeichnis.pbk");
    std::strcpy(pszName.get(), "alter Name");
    EXPECT_EQ(KWSearchPbk("verzeichnis.pbk", "089", pszName.get()), 1u);
    EXPECT_STREQ(pszName.get(), "");
}

TEST_F(KWPbk, FileNameInCodePage850)
{
    WriteFileBytes("B\xc3\xbcro.pbk", "Meier,Anna,089,,Buero\r\n");
    char szName[KW_CCH_PBKNAME + 1];
    EXPECT_EQ(KWSearchPbk("B\x81ro.pbk", "089", szName), 0u);
    EXPECT_STREQ(szName, "Buero Meier Anna");
}

// Every search answers from the file as it stands, however it changed: each
// step writes the book in its way, then looks a number up. The books of a
// step differ from the one before in the name only, never in size.
TEST_F(KWPbk, AChangedBookIsReadAnew)
{
    enum Wie {
        Alt,            // written, then its times set an hour back: a book kept
        Ueberschrieben, // rewritten in place at once: the same time stamp may result
        AltGleicheZeit, // rewritten in place, its modification time set back as before
        Umbenannt,      // a new file renamed over it, with the old times
        Anderer,        // another book under another name
    };
    struct Schritt {
        const char *pszWas;
        Wie wie;
        const char *pszDatei, *pszInhalt, *pszNummer;
        uint32_t ulRc;
        const char *pszName;
    } const schritte[] = {
        {"first read", Alt, "a.pbk", "Meier,Anna,089,,Buero\r\n", "0891", 0, "Buero Meier Anna"},
        {"kept", Alt, "a.pbk", nullptr, "0891", 0, "Buero Meier Anna"},
        {"rewritten in place", Ueberschrieben, "a.pbk", "Maier,Anna,089,,Buero\r\n", "0891", 0,
         "Buero Maier Anna"},
        {"rewritten again at once", Ueberschrieben, "a.pbk", "Mayer,Anna,089,,Buero\r\n", "0891", 0,
         "Buero Mayer Anna"},
        {"old times again", Alt, "a.pbk", "Meyer,Anna,089,,Buero\r\n", "0891", 0, "Buero Meyer Anna"},
        {"same modification time", AltGleicheZeit, "a.pbk", "Mexer,Anna,089,,Buero\r\n", "0891", 0,
         "Buero Mexer Anna"},
        {"renamed over it", Umbenannt, "a.pbk", "Moier,Anna,089,,Buero\r\n", "0891", 0, "Buero Moier Anna"},
        {"another book", Anderer, "b.pbk", "Kunz,Karl,030,,Werk\r\n", "0301", 0, "Werk Kunz Karl"},
        {"the first again", Alt, "a.pbk", nullptr, "0891", 0, "Buero Moier Anna"},
        {"now broken", Alt, "a.pbk", "Moier,Anna,089,,Buero,,,\r\n", "0891", 2, ""},
        {"gone", Alt, "a.pbk", "", "0891", 1, ""},
    };
    const timespec tAlt[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const Schritt &st : schritte) {
        SCOPED_TRACE(st.pszWas);
        if (st.pszInhalt != nullptr && st.pszInhalt[0] == '\0') {
            ASSERT_EQ(unlink(st.pszDatei), 0);
        } else if (st.pszInhalt != nullptr && st.wie == Umbenannt) {
            WriteFileBytes("neu.pbk", st.pszInhalt);
            ASSERT_EQ(utimensat(AT_FDCWD, "neu.pbk", tAlt, 0), 0);
            ASSERT_EQ(rename("neu.pbk", st.pszDatei), 0);
        } else if (st.pszInhalt != nullptr) {
            WriteFileBytes(st.pszDatei, st.pszInhalt);
            if (st.wie != Ueberschrieben) {
                ASSERT_EQ(utimensat(AT_FDCWD, st.pszDatei, tAlt, 0), 0);
            }
        }
        char szName[KW_CCH_PBKNAME + 1] = "alter Name";
        EXPECT_EQ(KWSearchPbk(st.pszDatei, st.pszNummer, szName), st.ulRc);
        EXPECT_STREQ(szName, st.pszName);
    }
}

// A large book searched over and over from the one read: every record's
// number finds that record's name, numbers that no record begins find none.
TEST_F(KWPbk, KeptBookAnswersLikeTheFile)
{
    std::string sInhalt;
    for (int i = 0; i < 3000; ++i)
        sInhalt += "Name" + std::to_string(i) + ",V,030 " + std::to_string(100000 + i) + ",,F,089" +
                   std::to_string(i % 7) + "\r\n";
    WriteFileBytes("default.pbk", sInhalt);
    const timespec tAlt[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "default.pbk", tAlt, 0), 0);
    char szName[KW_CCH_PBKNAME + 1];
    for (int i = 0; i < 3000; i += 7) {
        std::string sNr = "030" + std::to_string(100000 + i) + "99";
        ASSERT_EQ(KWSearchPbk("default.pbk", sNr.c_str(), szName), 0u);
        ASSERT_EQ(std::string(szName), "F Name" + std::to_string(i) + " V");
    }
    // Field 6 of the first seven records, the first of them wins.
    EXPECT_EQ(KWSearchPbk("default.pbk", "08935", szName), 0u);
    EXPECT_STREQ(szName, "F Name3 V");
    EXPECT_EQ(KWSearchPbk("default.pbk", "0301", szName), 0u);
    EXPECT_STREQ(szName, "");
}

TEST_F(KWPbk, NeedsNoBuffer)
{
    KWKill();
    WriteFileBytes("default.pbk", sMeier);
    char szName[KW_CCH_PBKNAME + 1];
    EXPECT_EQ(KWSearchPbk("default.pbk", "089123456", szName), 0u);
    EXPECT_STREQ(szName, "Buero Meier Anna");
}

} // namespace
