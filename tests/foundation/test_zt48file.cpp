// Data files and logs: byte-exact images, short and long files, atomic saves
// that leave the old file whole when a write fails, CR LF log lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "plfile.h"
#include "tempdir.h"
#include "zt48file.h"

namespace
{
// Each test runs in its own temporary directory, starts from the records' start-up values and ends
// with the file seams restored, because several tests put their own functions into plFile and the
// next test must not inherit them.
class DatenDateien : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The records tVgbDaten, tGebDaten and tSetupDaten are shared by all tests and overwritten
        // by them, so they are reset before each one.
        DatenVorbelegen();
    }
    void TearDown() override
    {
        // Restores plFile's functions before the base class runs its own TearDown.
        PlFileReset();
        TempDirTest::TearDown();
    }
};

std::string Bytes(const void *pv, size_t cb)
{
    // The length is given, so embedded zero bytes stay in the string and comparisons are
    // byte-exact.
    return std::string(static_cast<const char *>(pv), cb);
}

// Fills every byte of the records with a pattern, so nothing is left to chance.
void Muster(void *pv, size_t cb, int iStart)
{
    auto *p = static_cast<unsigned char *>(pv);
    // Byte i becomes iStart + 7*i, cut to 8 bits: with iStart 1 the bytes run 1, 8, 15, ... and
    // wrap past 255, so each file's pattern starts differently.
    for (size_t i = 0; i < cb; ++i)
        p[i] = static_cast<unsigned char>(iStart + i * 7);
}
} // namespace

TEST_F(DatenDateien, StartUpValues)
{
    for (const tVbgDatentyp &t : tVgbDaten) {
        EXPECT_EQ(Bytes(t.TlnNr, 7), std::string(7, '\0'));
        EXPECT_STREQ(t.Datum, "00.00.00");
        EXPECT_STREQ(t.Uhrzeit, "00:00");
        EXPECT_STREQ(t.Ziel, "Keine Daten");
        EXPECT_STREQ(t.Einheiten, "0");
        EXPECT_STREQ(t.Betrag, "0,00 DM");
    }
    for (const tGebDatentyp &t : tGebDaten) {
        EXPECT_STREQ(t.Datum, "00.00.00");
        EXPECT_STREQ(t.Uhrzeit, "00:00");
        EXPECT_STREQ(t.Einheiten, "0");
        EXPECT_STREQ(t.Betrag, "Keine Daten");
    }
    // Packed fields are copied out before comparing: no misaligned references.
    EXPECT_EQ(uint16_t{tSetupDaten.ComPortNr}, 1);
    EXPECT_STREQ(tSetupDaten.ComPort, "COM1");
    EXPECT_STREQ(tSetupDaten.BezTln[0], "Tln 11");
    EXPECT_STREQ(tSetupDaten.BezTln[7], "Tln 18");
    EXPECT_EQ(int32_t{tSetupDaten.blZT48}, 1);
    EXPECT_STREQ(tSetupDaten.szCfgFileName, "");
    EXPECT_STREQ(tSetupDaten.szPbkFileName, "");
}

TEST_F(DatenDateien, SavesAreByteImagesThatLoadBack)
{
    struct Datei {
        const char *pszName;
        void *pv;
        size_t cb;
        ULONG (*pfnSave)(const char *);
        ULONG (*pfnLoad)(const char *);
    } dateien[] = {
        {"ZT48Vgb.Dat", tVgbDaten, sizeof(tVgbDaten), VgbDatenSave, VgbDatenLoad},
        {"ZT48Geb.Dat", tGebDaten, sizeof(tGebDaten), TlnGebDatenSave, TlnGebDatenLoad},
        {"ZT48Cfg.Dat", &tSetupDaten, sizeof(tSetupDaten), SetupDatenSave, SetupDatenLoad},
    };
    // Each file is exactly the record image, so these sizes equal the sizeof of the packed
    // records; a change in the record layout shows up here.
    const size_t cbErwartet[] = {448, 315, 699};
    for (size_t i = 0; i < 3; ++i) {
        const Datei &d = dateien[i];
        Muster(d.pv, d.cb, static_cast<int>(i));
        std::string sBild = Bytes(d.pv, d.cb);
        ASSERT_EQ(d.pfnSave(d.pszName), 0u) << d.pszName;
        EXPECT_EQ(ReadFileBytes(d.pszName).size(), cbErwartet[i]) << d.pszName;
        EXPECT_EQ(ReadFileBytes(d.pszName), sBild) << d.pszName;
        // Zeroed before loading, so the comparison below proves that the load restored every byte.
        std::memset(d.pv, 0, d.cb);
        ASSERT_EQ(d.pfnLoad(d.pszName), 0u) << d.pszName;
        EXPECT_EQ(Bytes(d.pv, d.cb), sBild) << d.pszName;
    }
    // Nothing but the three files is left behind.
    EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 3"), 0);
}

TEST_F(DatenDateien, MissingFileLeavesRecordsAndSaysSo)
{
    std::string sVorher = Bytes(tVgbDaten, sizeof(tVgbDaten));
    // A missing file gives 1 and touches none of the records.
    EXPECT_EQ(VgbDatenLoad("ZT48Vgb.Dat"), 1u);
    EXPECT_EQ(Bytes(tVgbDaten, sizeof(tVgbDaten)), sVorher);
}

TEST_F(DatenDateien, ShortGebFileLoadsAsFarAsItGoes)
{
    // The letters A to Z repeat, so every byte's place in the file can be recognised in the
    // records.
    std::string sDatei(100, '\0');
    for (size_t i = 0; i < sDatei.size(); ++i)
        sDatei[i] = static_cast<char>('A' + i % 26);
    WriteFileBytes("ZT48Geb.Dat", sDatei);
    std::string sVorher = Bytes(tGebDaten, sizeof(tGebDaten));

    // The 315 bytes hold nine records of 35 bytes; 100 = 2*35 + 30, so the load stops inside
    // record 2 and answers 2 for a short file.
    EXPECT_EQ(TlnGebDatenLoad("ZT48Geb.Dat"), 2u);
    std::string sNachher = Bytes(tGebDaten, sizeof(tGebDaten));
    // Records 0 and 1 whole, record 2's first 30 bytes from the file,
    // its last 5 bytes and records 3 to 8 as they were.
    EXPECT_EQ(sNachher.substr(0, 100), sDatei);
    EXPECT_EQ(sNachher.substr(100), sVorher.substr(100));
}

TEST_F(DatenDateien, LongerFileLoadsItsFirstBytes)
{
    std::string sDatei(448 + 50, 'x');
    // The cast wraps at 256; only the first 448 bytes are loaded, the 50 'x' behind them are
    // ignored and the answer is still 0.
    for (size_t i = 0; i < 448; ++i)
        sDatei[i] = static_cast<char>(i);
    WriteFileBytes("ZT48Vgb.Dat", sDatei);
    EXPECT_EQ(VgbDatenLoad("ZT48Vgb.Dat"), 0u);
    EXPECT_EQ(Bytes(tVgbDaten, sizeof(tVgbDaten)), sDatei.substr(0, 448));
}

namespace
{
int iWritesBisFehler; // writes still allowed before the seam fails one
ssize_t WriteScheitert(int fd, const void *pv, size_t cb)
{
    // Post-decrement: with 0 the first write fails; with 3 the counter goes 3, 2, 1, so three
    // writes succeed and the fourth fails.
    if (iWritesBisFehler-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, pv, cb);
}
// A refused open gives 1, the same answer as a missing directory.
int OpenVerweigert(const char *, int, mode_t)
{
    errno = EACCES;
    return -1;
}
int FsyncScheitert(int)
{
    errno = EIO;
    return -1;
}
int RenameScheitert(const char *, const char *)
{
    errno = EIO;
    return -1;
}
} // namespace

TEST_F(DatenDateien, FailedSaveLeavesTheOldFileWhole)
{
    // sAlt is the image saved from the start-up values; the changed Betrag below makes any new
    // image differ from it.
    ASSERT_EQ(TlnGebDatenSave("ZT48Geb.Dat"), 0u);
    const std::string sAlt = ReadFileBytes("ZT48Geb.Dat");
    std::strcpy(tGebDaten[3].Betrag, "   123,45 DM");

    struct Fehler {
        const char *pszWas;
        void (*pfnEinbauen)();
        ULONG ulErwartet;
    } fehler[] = {
        {"directory refuses the new file", [] { plFile.pOpen = OpenVerweigert; }, 1},
        {"first record",
         [] {
             iWritesBisFehler = 0;
             plFile.pWrite = WriteScheitert;
         },
         2},
        {"fourth record",
         [] {
             iWritesBisFehler = 3;
             plFile.pWrite = WriteScheitert;
         },
         2},
        {"flush to disk", [] { plFile.pFsync = FsyncScheitert; }, 2},
        {"rename over the target", [] { plFile.pRename = RenameScheitert; }, 2},
    };
    // One seam at a time: install it, save (1 when the file cannot be created, 2 when a write,
    // fsync or rename fails), restore the real functions, then check that the old file is
    // untouched.
    for (const Fehler &f : fehler) {
        f.pfnEinbauen();
        EXPECT_EQ(TlnGebDatenSave("ZT48Geb.Dat"), f.ulErwartet) << f.pszWas;
        PlFileReset();
        EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), sAlt) << f.pszWas;
        // No temporary file is left beside the target.
        EXPECT_EQ(std::system("test $(ls -A | wc -l) -eq 1"), 0) << f.pszWas;
    }
    // The next save rewrites it whole.
    EXPECT_EQ(TlnGebDatenSave("ZT48Geb.Dat"), 0u);
    // With the real functions back, the file holds the current records, including the changed
    // Betrag.
    EXPECT_EQ(ReadFileBytes("ZT48Geb.Dat"), Bytes(tGebDaten, sizeof(tGebDaten)));
}

TEST_F(DatenDateien, SaveIntoMissingDirectoryFailsToCreate)
{
    EXPECT_EQ(VgbDatenSave("fehlt/ZT48Vgb.Dat"), 1u);
}

TEST_F(DatenDateien, WriteLogCreatesAndAppendsCrLfLines)
{
    EXPECT_EQ(WriteLog("ZT48.Log", "erste Zeile", 0), 0u);
    // Each call appends the text and a CR LF; empty text still adds a bare CR LF.
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), "erste Zeile\r\n");
    EXPECT_EQ(WriteLog("ZT48.Log", "zweite", 0), 0u);
    EXPECT_EQ(WriteLog("ZT48.Log", "", 0), 0u);
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), "erste Zeile\r\nzweite\r\n\r\n");
}

TEST_F(DatenDateien, WriteLogFailures)
{
    EXPECT_EQ(WriteLog("fehlt/ZT48.Log", "x", 0), 1u);
    // A device is no log: refused, never written.
    EXPECT_EQ(WriteLog("/dev/full", "x", 0), 1u);
    // The log is written through pwrite, so this seam makes every write fail with ENOSPC, answered
    // by 2; a failing fsync gives 2 as well.
    plFile.pPwrite = [](int, const void *, size_t, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_EQ(WriteLog("ZT48.Log", "x", 0), 2u);
    PlFileReset();
    plFile.pFsync = FsyncScheitert;
    EXPECT_EQ(WriteLog("ZT48.Log", "x", 0), 2u);
}
