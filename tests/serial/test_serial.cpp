// The serial link on a real pseudo-terminal linked as COM1 in a private
// working directory: opening and configuring the port, polling it, the
// reader thread's line assembly, its stop, a port exchanged under it, and a
// burst of charge lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util.h"
#include "clock.h"
#include "plfile.h"
#include "plserial.h"
#include "plthread.h"
#include "plcodepage.h"
#include "leitung.h"
#include "spaltenzeile.h"
#include "tempdir.h"
#include "zt48com.h"
#include "zt48file.h"

namespace
{
const int MS_GEDULD = 60000; // how long a test waits for the reader at most

// Waits up to iMs for the condition.
bool WartenBis(const std::function<bool()> &fn, int iMs);

// Number of open descriptors of this process.
int OffeneDeskriptoren()
{
    int iAnz = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++iAnz;
    }
    return iAnz;
}

bool Offen(HFILE h)
{
    return h != HFILE_NONE && fcntl(static_cast<int>(h), F_GETFD) >= 0;
}

std::string Log(const std::vector<std::string> &zeilen)
{
    std::string s;
    for (const std::string &z : zeilen)
        s += z + "\r\n";
    return s;
}

// Charge lines of at least 64 KiB on the wire, far more than a terminal buffers.
std::string Ueber64KiB(std::vector<std::string> *pZeilen)
{
    std::string sLeitung;
    for (int iAnz = 800; sLeitung.size() < 65536; iAnz += 10) {
        *pZeilen = Ladungszeilen(iAnz);
        sLeitung = AufDerLeitung(*pZeilen);
    }
    return sLeitung;
}

class Serial : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        DatenVorbelegen();
        usAktTlnNr = 0;
        ClockSetFixed(1996, 3, 6, 9, 5);
        blStopCom = FALSE;
        blComLogAktiv = FALSE;
        hfCOM = HFILE_NONE;
        PlPortBedeutungVergessen();
    }
    void TearDown() override
    {
        if (iThread > 0)
            ReaderStoppen();
        if (hfCOM != HFILE_NONE)
            DosClose(hfCOM);
        hfCOM = HFILE_NONE;
        ClockUseSystem();
        PlSerialOeffnenMelden(nullptr);
        TempDirTest::TearDown();
    }

    void ReaderStarten()
    {
        iThread = BeginThread(StartLog, 65536, nullptr);
        ASSERT_GT(iThread, 0);
    }
    void ReaderStoppen()
    {
        ComStoppen();
        EXPECT_EQ(JoinThread(iThread), 0);
        iThread = 0;
        EXPECT_EQ(blComLogAktiv.load(), FALSE);
    }

    // Waits until "ZT48.Log" holds sErwartet's length, then compares.
    void LogErwartet(const std::string &sErwartet)
    {
        EXPECT_TRUE(WartenBisGroesse("ZT48.Log", sErwartet.size(), MS_GEDULD));
        EXPECT_EQ(DateiInhalt("ZT48.Log"), sErwartet);
    }

    int iThread = 0;
};

// ---------------------------------------------------------------------------
// Line assembly: bytes on the wire against the lines that reach the logs.

struct Fall {
    const char *pszName;
    std::string sLeitung;
    std::vector<std::string> zeilen;
};

const std::string S80 = std::string(40, 'a') + std::string(40, 'b');
const std::string S100 = std::string(80, 'c') + std::string(20, 'd');

const Fall faelle[] = {
    {"CrLf", "Zeile eins\r\nZeile zwei\r\n", {"Zeile eins", "Zeile zwei"}},
    {"EmptyLinesNotEvaluated", "\r\n\r\nA\r\r\r\n\nB\r\n", {"A", "B"}},
    {"Exactly80", S80 + "\r\nx\r", {S80, "x"}},
    {"Hundred", S100 + "\r\n", {S100.substr(0, 80), S100.substr(80)}},
    // Line feeds alone never end a line; the sentinel's CR ends the rest.
    {"LfOnly",
     std::string(50, 'e') + "\n" + std::string(50, 'f') + "\n" + std::string(70, 'g') + "\n",
     {std::string(50, 'e') + std::string(30, 'f'), std::string(20, 'f') + std::string(60, 'g'),
      std::string(10, 'g')}},
    // Tab, the upper half and other control bytes are dropped, 0x7F is kept.
    // In a cooked line ^U, ^W and 0x7F would edit the line and ^C, ^D, ^S,
    // ^Q be swallowed: the port must be raw.
    {"ControlCharacters",
     std::string("A\tB\x80"
                 "C\xff"
                 "D\x7f"
                 "E\x03\x04\x11\x13\x15\x17\x1b",
                 16) +
         std::string(1, '\0') + "F\xe4\r",
     {"ABCD\x7f"
      "EF"}},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Fall &fall, std::ostream *pos)
{
    *pos << fall.pszName;
}

class Zeilenbau : public Serial, public ::testing::WithParamInterface<Fall>
{
};

TEST_P(Zeilenbau, ReachesTheLogs)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    // The sentinel proves that everything before it has been taken.
    ASSERT_TRUE(pty.Write(GetParam().sLeitung + "\rENDE\r"));
    std::vector<std::string> zeilen = GetParam().zeilen;
    zeilen.push_back("ENDE");
    LogErwartet(Log(zeilen));
    ReaderStoppen();
    EXPECT_EQ(DateiInhalt("ZT48.Log"), Log(zeilen));
}

INSTANTIATE_TEST_SUITE_P(Cases, Zeilenbau, ::testing::ValuesIn(faelle),
                         [](const ::testing::TestParamInfo<Fall> &info) {
                             return std::string(info.param.pszName);
                         });

// ---------------------------------------------------------------------------
// Opening the port.

TEST_F(Serial, ComOpenWithoutDeviceLeavesNothingOpen)
{
    ASSERT_EQ(symlink("/nonexistent/ttyUSB9", "COM3"), 0); // an unplugged adapter
    int iVorher = OffeneDeskriptoren();
    hfCOM = 1234;
    EXPECT_EQ(ComOpen(&hfCOM, "COM3", 9600, 8, 'N', 1), 1u);
    EXPECT_EQ(hfCOM, HFILE_NONE);
    EXPECT_EQ(OffeneDeskriptoren(), iVorher);
    char c;
    EXPECT_EQ(ComRead(hfCOM, &c, 1), 0);

    // Without a link the machine's own port is meant; opening never creates it.
    if (!std::filesystem::exists("/dev/ttyS3")) {
        EXPECT_EQ(ComOpen(&hfCOM, "COM4", 9600, 8, 'N', 1), 1u);
        EXPECT_FALSE(std::filesystem::exists("/dev/ttyS3"));
        EXPECT_EQ(OffeneDeskriptoren(), iVorher);
    }
    EXPECT_FALSE(std::filesystem::exists("COM4"));
}

TEST_F(Serial, ComOpenOfARegularFileIsNoPort)
{
    WriteFileBytes("COM1", "Verb.     Tln 11\r\n");
    EXPECT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 2u);
    // The port stays open, but polls through it find nothing: a file is not a line.
    EXPECT_TRUE(Offen(hfCOM));
    char c;
    EXPECT_EQ(ComRead(hfCOM, &c, 1), 0);
    EXPECT_EQ(DosClose(hfCOM), 0u);
    hfCOM = HFILE_NONE;
}

TEST_F(Serial, ComOpenSetsUpTheLine)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    // A pseudo-terminal always carries 8 bits without parity: a request for
    // anything else is refused by the device and must be reported, not
    // taken as done (a USB adapter without mark and space parity does the same).
    struct Einstellung {
        UCHAR bDatenbits;
        char cParitaet;
        UCHAR bStopbits;
        ULONG ulErwartet;
        tcflag_t cflag;
    } const einstellungen[] = {
        {8, 'N', 1, 0, CS8}, {8, 'N', 2, 0, CS8 | CSTOPB},
        {7, 'N', 1, 3, 0},   {8, 'O', 1, 3, 0},
        {8, 'E', 1, 3, 0},   {8, 'M', 1, 3, 0},
        {8, 'S', 1, 3, 0},
    };
    for (const Einstellung &e : einstellungen) {
        SCOPED_TRACE(testing::Message() << int(e.bDatenbits) << e.cParitaet << int(e.bStopbits));
        ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, e.bDatenbits, e.cParitaet, e.bStopbits), e.ulErwartet);
        struct termios t;
        ASSERT_EQ(tcgetattr(pty.fdSlave, &t), 0);
        if (e.ulErwartet == 0) {
            EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), e.cflag);
        }
        // Bit rate and raw mode come with the step before.
        EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | CRTSCTS), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // Not inherited by programs the process starts.
        EXPECT_NE(fcntl(static_cast<int>(hfCOM), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(DosClose(hfCOM), 0u);
        hfCOM = HFILE_NONE;
    }
}

TEST_F(Serial, ComOpenRefusesUnknownLineSettings)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    struct Fehlwert {
        USHORT usBPS;
        char cParitaet;
        UCHAR bStopbits;
        ULONG ulErwartet;
    } const fehlwerte[] = {
        {12345, 'N', 1, 2},                                       // no such bit rate
        {0, 'N', 1, 2},     {9600, 'X', 1, 3}, {9600, 'n', 1, 3}, // capitals only
        {9600, 'N', 0, 3},  {9600, 'N', 3, 3},
    };
    for (const Fehlwert &f : fehlwerte) {
        SCOPED_TRACE(testing::Message() << f.usBPS << " " << f.cParitaet << " " << int(f.bStopbits));
        // Two stop bits on the line: a refused call must leave them.
        struct termios t;
        ASSERT_EQ(tcgetattr(pty.fdSlave, &t), 0);
        t.c_cflag |= CSTOPB;
        ASSERT_EQ(tcsetattr(pty.fdSlave, TCSANOW, &t), 0);

        EXPECT_EQ(ComOpen(&hfCOM, "COM1", f.usBPS, 8, f.cParitaet, f.bStopbits), f.ulErwartet);
        EXPECT_TRUE(Offen(hfCOM)); // the caller closes it
        ASSERT_EQ(tcgetattr(pty.fdSlave, &t), 0);
        EXPECT_NE(t.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(DosClose(hfCOM), 0u);
        hfCOM = HFILE_NONE;
    }
}

TEST_F(Serial, ComReadOfOneNeverWaits)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    char c = 'x';
    EXPECT_EQ(ComRead(hfCOM, &c, 1), 0);
    ASSERT_TRUE(pty.Write("\xe4z"));
    ASSERT_TRUE(pty.WartenBisWartend(2, MS_GEDULD));
    EXPECT_EQ(ComRead(hfCOM, &c, 1), 1);
    EXPECT_EQ(c, '\xe4');
    EXPECT_EQ(ComRead(hfCOM, &c, 1), 1);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(ComRead(hfCOM, &c, 1), 0);
}

// ---------------------------------------------------------------------------
// The reader thread.

TEST_F(Serial, StopBeforeTheStartMakesExactlyOnePass)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    HFILE hfPort = hfCOM;
    ASSERT_TRUE(pty.Write("Zeile eins\r\nZeile zwei\r\n"));
    ASSERT_TRUE(pty.WartenBisWartend(24, MS_GEDULD));
    blStopCom = TRUE;
    ReaderStarten();
    ReaderStoppen();
    // The one pass took everything waiting, then the port was closed.
    EXPECT_EQ(DateiInhalt("ZT48.Log"), Log({"Zeile eins", "Zeile zwei"}));
    EXPECT_EQ(hfCOM, HFILE_NONE);
    EXPECT_FALSE(Offen(hfPort));
}

TEST_F(Serial, StopClosesThePort)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    HFILE hfPort = hfCOM;
    ReaderStarten();
    ASSERT_TRUE(pty.Write("vorher\r"));
    LogErwartet(Log({"vorher"}));
    EXPECT_EQ(blComLogAktiv.load(), TRUE);
    ReaderStoppen();
    EXPECT_EQ(hfCOM, HFILE_NONE);
    EXPECT_FALSE(Offen(hfPort));
    // What arrives afterwards stays on the line.
    ASSERT_TRUE(pty.Write("nachher\r"));
    EXPECT_TRUE(pty.WartenBisWartend(8, MS_GEDULD));
    EXPECT_EQ(DateiInhalt("ZT48.Log"), Log({"vorher"}));
}

TEST_F(Serial, PortChangeWhileRunning)
{
    Pty ptyA("COM1");
    Pty ptyB("COM2");
    ASSERT_TRUE(ptyA.Ok() && ptyB.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    ASSERT_TRUE(ptyA.Write("A1\r"));
    LogErwartet(Log({"A1"}));

    ASSERT_EQ(ComPortWechseln("COM2", 9600, 8, 'N', 1), 0u);
    ASSERT_TRUE(ptyA.Write("A2\r"));
    ASSERT_TRUE(ptyB.Write("B1\r"));
    LogErwartet(Log({"A1", "B1"}));
    // The old port is no longer read: its line keeps what came after the change.
    EXPECT_TRUE(ptyA.WartenBisWartend(3, MS_GEDULD));
    ReaderStoppen();
    EXPECT_EQ(DateiInhalt("ZT48.Log"), Log({"A1", "B1"}));
    EXPECT_EQ(ptyA.Wartend(), 3);
}

// The port is changed while both lines stream, in the middle of a line of
// the old port that the reader has already half taken: that half is dropped,
// never glued to the new port's characters, and every line of the new port
// arrives whole, from its first on.
TEST_F(Serial, PortChangeInTheMiddleOfALineDropsItsHalf)
{
    Pty ptyA("COM1");
    Pty ptyB("COM2");
    ASSERT_TRUE(ptyA.Ok() && ptyB.Ok());
    // Raw before the reader opens it, as a telephone system's line always is.
    termios tio{};
    ASSERT_EQ(tcgetattr(ptyB.fdSlave, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(ptyB.fdSlave, TCSANOW, &tio), 0);
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();

    // Each line goes out in two writes, so a line is often half on its way.
    auto zeilenVon = [](char c) {
        std::vector<std::string> v;
        for (const std::string &z : Ladungszeilen(120))
            v.push_back(c + z.substr(1));
        return v;
    };
    const std::vector<std::string> zeilenA = zeilenVon('A'), zeilenB = zeilenVon('B');
    const size_t iWechsel = 50;
    auto schreiben = [](const Pty &pty, const std::string &z) {
        return pty.Write(z.substr(0, z.size() / 2)) && pty.Write(z.substr(z.size() / 2) + "\r\n");
    };
    std::atomic<bool> fAOk{true}, fBOk{true};
    std::thread tB([&] {
        for (const std::string &z : zeilenB)
            fBOk = fBOk && schreiben(ptyB, z);
    });
    std::thread tA([&] {
        for (size_t i = 0; i < iWechsel; ++i)
            fAOk = fAOk && schreiben(ptyA, zeilenA[i]);
        // Half a line, taken by the reader, then the change.
        const std::string &z = zeilenA[iWechsel];
        fAOk = fAOk && ptyA.Write(z.substr(0, z.size() / 2)) &&
               WartenBis([&] { return ptyA.Wartend() == 0; }, MS_GEDULD) &&
               ComPortWechseln("COM2", 9600, 8, 'N', 1) == 0;
        fAOk = fAOk && ptyA.Write(z.substr(z.size() / 2) + "\r\n");
        for (size_t i = iWechsel + 1; i < zeilenA.size(); ++i)
            fAOk = fAOk && schreiben(ptyA, zeilenA[i]);
    });
    tA.join();
    tB.join();
    ASSERT_TRUE(fAOk && fBOk);
    const std::vector<std::string> vorher(zeilenA.begin(), zeilenA.begin() + iWechsel);
    LogErwartet(AufDerLeitung(vorher) + AufDerLeitung(zeilenB));
    ReaderStoppen();
}

// The setup's way: the new port is tried beside the one in force. One that
// cannot be opened changes nothing; the same port stays as it is, its half
// line whole; another name of the device in force takes its place.
TEST_F(Serial, PortTriedBesideTheOneInForce)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(symlink(pty.sSlave.c_str(), "COM2"), 0);
    ASSERT_EQ(symlink("/nirgends/ttyUSB3", "COM3"), 0);
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    const struct {
        const char *pszPort;
        ULONG ulRc;
        const char *pszInKraft;
    } faelle[] = {{"COM3", 1, "COM1"}, {"COM1", 0, "COM1"}, {"COM2", 0, "COM2"}};
    std::string sLog;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszPort);
        const std::string sZeile = std::string("vor ") + f.pszPort;
        ASSERT_TRUE(pty.Write(sZeile.substr(0, 4)));
        ASSERT_TRUE(WartenBis([&] { return pty.Wartend() == 0; }, MS_GEDULD));
        testing::internal::CaptureStderr();
        EXPECT_EQ(ComPortVersuchen(f.pszPort, 9600, 8, 'N', 1), f.ulRc);
        testing::internal::GetCapturedStderr();
        char sz[8];
        ComPortInKraft(sz, sizeof sz);
        EXPECT_STREQ(sz, f.pszInKraft);
        EXPECT_NE(hfCOM, HFILE_NONE);
        ASSERT_TRUE(pty.Write(sZeile.substr(4) + "\r"));
        // A port that took the old one's place drops the half line it cut.
        sLog += (std::strcmp(f.pszInKraft, f.pszPort) == 0 && std::strcmp(f.pszPort, "COM2") == 0
                     ? sZeile.substr(4)
                     : sZeile) +
                "\r\n";
        LogErwartet(sLog);
    }
    ReaderStoppen();
}

// The first line after a port was opened (the start, a change of port) may
// be the rest of a line cut by a kill or a stop. One that does not begin as
// the telephone system's lines do is logged in ZT48.Log alone and counted,
// never evaluated; a whole first line, and every later line, is evaluated.
TEST_F(Serial, FirstLineAfterAnOpeningThatIsNotWholeIsAFragment)
{
    const std::string sErste = "Verb.     Tln 12   05.03.96  14:07          089123456    ";
    const std::string sZweite = "Gebuehr   Einheiten              3                0,36 DM";
    const std::string sStand = "Stand     Tln 12   Einheiten     17                2,04 DM";
    const std::string sSumme = "Anlage    Summe     Einheiten    123                14,76 DM";
    // Cut at 18, its amount's digits stand right-aligned in the units' columns.
    const std::string sGross =
        Zeile({{1, "Stand"}, {11, "Tln 12"}, {20, "Einheiten"}, {30, "  120"}, {45, "       928,89 DM"}});
    const struct {
        const char *pszName;
        std::string sZuerst; // the first line on the port
        bool fBruchstueck;
        bool fWechsel; // opened by a change of port, else at the start
    } faelle[] = {
        {"a call's first line", sErste, false, false},
        {"a call's second line", sZweite, false, true},
        {"an extension's total", sStand, false, false},
        {"the whole system's total", sSumme, false, true},
        {"a line of no kind", "irgendetwas", false, false},
        {"first line, cut at 5", sErste.substr(5), true, false},
        {"first line, cut at 14", sErste.substr(14), false, true}, // no keyword left: logged only anyway
        {"second line, cut at 1", sZweite.substr(1), true, true},
        {"second line, cut at 8", sZweite.substr(8), true, false},
        {"a total, cut at 3", sStand.substr(3), true, false},
        {"the system's total, cut at 2", sSumme.substr(2), true, true},
        {"a total, cut at 18", sGross.substr(18), true, false},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        for (const char *psz : {"ZT48.Log", "ZT48Tln.log", "Tln12.log", "Tln0.log", "ZT48Geb.log",
                                "Summe.log", "Tln12Geb.log", "COM1", "COM2"})
            unlink(psz);
        DatenVorbelegen();
        usAktTlnNr = 0;
        blStopCom = FALSE;
        Pty pty1("COM1"), pty2("COM2");
        ASSERT_TRUE(pty1.Ok() && pty2.Ok());
        const Pty &pty = f.fWechsel ? pty2 : pty1;
        // Raw before the reader opens it, as a telephone system's line always is.
        termios tio{};
        ASSERT_EQ(tcgetattr(pty.fdSlave, &tio), 0);
        cfmakeraw(&tio);
        ASSERT_EQ(tcsetattr(pty.fdSlave, TCSANOW, &tio), 0);
        tComZustandtyp t;
        ComZustandAbfragen(&t);
        const ULONG ulVorher = t.ulBruchstuecke;
        ASSERT_TRUE(pty.Write(f.sZuerst + "\r\n" + sErste + "\r\n" + sZweite + "\r\n"));
        ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
        ReaderStarten();
        if (f.fWechsel) {
            ASSERT_TRUE(pty1.Write(sSumme + "\r\n"));
            LogErwartet(sSumme + "\r\n");
            ASSERT_EQ(ComPortWechseln("COM2", 9600, 8, 'N', 1), 0u);
        }
        const std::string sVorher = f.fWechsel ? sSumme + "\r\n" : "";
        LogErwartet(sVorher + f.sZuerst + "\r\n" + sErste + "\r\n" + sZweite + "\r\n");
        ReaderStoppen();
        ComZustandAbfragen(&t);
        EXPECT_EQ(t.ulBruchstuecke - ulVorher, f.fBruchstueck ? 1u : 0u);
        // The call after it is whole in its logs; the fragment nowhere else.
        const bool fRufZeile = !f.fBruchstueck && (f.sZuerst == sErste || f.sZuerst == sZweite);
        EXPECT_EQ(DateiInhalt("Tln12.log"), (fRufZeile && f.sZuerst == sErste ? f.sZuerst + "\r\n" : "") +
                                                sErste + "\r\n" + sZweite + "\r\n");
        EXPECT_EQ(FileExists("Tln0.log"), fRufZeile && f.sZuerst == sZweite);
        EXPECT_EQ(FileExists("Tln12Geb.log"), !f.fBruchstueck && f.sZuerst == sStand);
        EXPECT_EQ(FileExists("Summe.log"), f.fWechsel || (!f.fBruchstueck && f.sZuerst == sSumme));
        EXPECT_EQ(std::string(tVgbDaten[1].Ziel), "089123456    ");
        ComPortWechseln("", 9600, 8, 'N', 1);
    }
}

// A port the setup replaces while the reader sleeps on it is let go at
// once: when the change returns, another program can hold the device.
TEST_F(Serial, ReplacedPortIsFreeWhenTheChangeReturns)
{
    Pty ptyA("COM1");
    Pty ptyB("COM2");
    ASSERT_TRUE(ptyA.Ok() && ptyB.Ok());
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    std::string sLog;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // The reader has read COM1 and sleeps on it again.
        const std::string sZeile = "Zeile " + std::to_string(i);
        ASSERT_TRUE(ptyA.Write(sZeile + "\r"));
        sLog += sZeile + "\r\n";
        LogErwartet(sLog);
        ASSERT_EQ(ComPortWechseln("COM2", 9600, 8, 'N', 1), 0u);
        HFILE h = HFILE_NONE;
        EXPECT_EQ(ComOpen(&h, "COM1", 9600, 8, 'N', 1), 0u);
        if (h != HFILE_NONE)
            DosClose(h);
        ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    }
    ReaderStoppen();
}

// A line that comes in pieces, with the reader woken or its pass ended in
// between, is still one line.
TEST_F(Serial, LinesAcrossAWakeUp)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    struct Fall {
        const char *pszName;
        std::vector<std::string> stuecke;
        bool fWecken; // ComWecken between the pieces
    } const faelle[] = {
        {"ZweiStuecke", {"Verb.     Tln 1", "1  06.03.96\r\n"}, false},
        {"Geweckt", {"Verb.     Tln 1", "2  06.03.96\r\n"}, true},
        {"Zeichenweise", {"E", "i", "n", "h", "\r", "\n"}, false},
        {"ZeilenendeAllein", {"Ende allein", "\r", "\n"}, true},
        {"ZweiZeilenUeberDieGrenze", {"erste\r\nzwei", "te\r\ndritte\r\n"}, true},
    };
    std::string sLog;
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        std::string sGanz;
        for (const std::string &st : f.stuecke) {
            ASSERT_TRUE(pty.Write(st));
            // The reader has taken the piece before the next one comes.
            ASSERT_TRUE(WartenBis([&] { return pty.Wartend() == 0; }, MS_GEDULD));
            if (f.fWecken)
                ComWecken();
            sGanz += st;
        }
        for (size_t i; (i = sGanz.find('\n')) != std::string::npos;)
            sGanz.erase(i, 1);
        for (size_t i = 0, j; (j = sGanz.find('\r', i)) != std::string::npos; i = j + 1)
            sLog += sGanz.substr(i, j - i) + "\r\n";
        LogErwartet(sLog);
    }
    ReaderStoppen();
}

// The stop ends the reader whatever it waits for: an idle line, a half
// line (whose rest does not come: logged as received after a second
// without a character), no port chosen, a port to try again, or the beat;
// set through ComStoppen or the flag alone.
TEST_F(Serial, StopEndsEveryWait)
{
    enum Lage { Leerlauf, HalbeZeile, KeinPort, Wiederholung, Takt };
    struct Fall {
        const char *pszName;
        Lage lage;
        bool fNurFlag;
    } const faelle[] = {
        {"Leerlauf", Leerlauf, false},         {"LeerlaufFlag", Leerlauf, true},
        {"HalbeZeile", HalbeZeile, false},     {"KeinPort", KeinPort, true},
        {"Wiederholung", Wiederholung, false}, {"Takt", Takt, true},
    };
    for (const Fall &f : faelle) {
        SCOPED_TRACE(f.pszName);
        unlink("COM1");
        blStopCom = FALSE;
        Pty pty("COM1");
        ASSERT_TRUE(pty.Ok());
        if (f.lage == Wiederholung) {
            EXPECT_EQ(ComPortWechseln("COM3", 9600, 8, 'N', 1), 1u);
        } else if (f.lage != KeinPort) {
            ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
        }
        static std::atomic<int> iTakte;
        iTakte = 0;
        if (f.lage == Takt)
            ComTakt(3600 * 1000, [] { ++iTakte; });
        ReaderStarten();
        ASSERT_TRUE(WartenBis([] { return blComLogAktiv.load() == TRUE; }, MS_GEDULD));
        if (f.lage == HalbeZeile) {
            ASSERT_TRUE(pty.Write("halb"));
            ASSERT_TRUE(WartenBis([&] { return pty.Wartend() == 0; }, MS_GEDULD));
        }
        if (f.lage == Takt) {
            ASSERT_TRUE(WartenBis([] { return iTakte > 0; }, MS_GEDULD));
        }
        if (f.fNurFlag)
            blStopCom = TRUE;
        else
            ComStoppen();
        EXPECT_EQ(JoinThread(iThread), 0);
        iThread = 0;
        EXPECT_EQ(blComLogAktiv.load(), FALSE);
        EXPECT_EQ(hfCOM, HFILE_NONE);
        ComTakt(0, nullptr);
        ComPortWechseln("", 9600, 8, 'N', 1);
        hfCOM = HFILE_NONE;
    }
    // The half line whose rest never came is logged as received, not dropped.
    EXPECT_EQ(ReadFileBytes("ZT48.Log"), "halb\r\n");
}

// The beat comes from the reader's own thread, again and again while the
// line is silent.
TEST_F(Serial, BeatWhileTheLineIsSilent)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    static std::atomic<int> iTakte;
    static std::atomic<bool> fFremd;
    static pthread_t tTest;
    iTakte = 0;
    fFremd = false;
    tTest = pthread_self();
    ReaderStarten();
    ComTakt(20, [] {
        if (pthread_equal(pthread_self(), tTest))
            fFremd = true;
        ++iTakte;
    });
    EXPECT_TRUE(WartenBis([] { return iTakte >= 5; }, MS_GEDULD));
    EXPECT_FALSE(fFremd);
    // The beat does not disturb the lines.
    ASSERT_TRUE(pty.Write("mit Takt\r"));
    LogErwartet(Log({"mit Takt"}));
    ComTakt(0, nullptr);
    ReaderStoppen();
}

TEST_F(Serial, WithoutPortTheReaderFindsNothing)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    WriteFileBytes("COM2", "Datei\r\n");
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();

    // No such port: nothing open, the reader polls on and finds nothing.
    EXPECT_EQ(ComPortWechseln("COM3", 9600, 8, 'N', 1), 1u);
    EXPECT_EQ(hfCOM, HFILE_NONE);
    ASSERT_TRUE(pty.Write("A\r"));
    ASSERT_TRUE(pty.WartenBisWartend(2, MS_GEDULD));
    DosSleep(100); // a few passes without a port
    // A file in place of a port: open, but the reader finds nothing in it.
    EXPECT_EQ(ComPortWechseln("COM2", 9600, 8, 'N', 1), 2u);
    DosSleep(100);
    EXPECT_EQ(blComLogAktiv.load(), TRUE);
    EXPECT_FALSE(FileExists("ZT48.Log"));

    // Back on the line, the waiting line is read.
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    LogErwartet(Log({"A"}));
    ReaderStoppen();
    EXPECT_EQ(DateiInhalt("ZT48.Log"), Log({"A"}));
}

TEST_F(Serial, Burst64KiBArrivesWholeAndInOrder)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    std::vector<std::string> zeilen;
    const std::string sLeitung = Ueber64KiB(&zeilen);
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    ASSERT_TRUE(pty.Write(sLeitung)); // waits whenever the pty is full
    LogErwartet(sLeitung);
    ReaderStoppen();
    EXPECT_EQ(DateiInhalt("ZT48.Log"), sLeitung);
    // The lines were evaluated, not only logged.
    std::string sTln;
    for (const std::string &z : zeilen)
        if (z.find("Einheiten") == std::string::npos || z.find("Tln") == std::string::npos)
            if (z.find("Summe") == std::string::npos)
                sTln += z + "\r\n";
    EXPECT_EQ(DateiInhalt("ZT48Tln.log"), sTln);
}

// A disk that takes its time: every flush waits until the test lets it go,
// as a stalled SD card or a busy disk does for seconds.
std::mutex mtxStau;
std::condition_variable cvStau;
bool blStau = false;
int iFsyncsWartend = 0;
int FsyncGestaut(int fd)
{
    {
        std::unique_lock<std::mutex> lock(mtxStau);
        ++iFsyncsWartend;
        cvStau.notify_all();
        cvStau.wait(lock, [] { return !blStau; });
    }
    return ::fsync(fd);
}

// The reader takes what the port brings while the log writer waits for the
// disk: the lines are kept in memory and committed, once each, when the
// disk answers.
TEST_F(Serial, ReaderDrainsThePortWhileTheDiskStalls)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    std::vector<std::string> zeilen;
    const std::string sLeitung = Ueber64KiB(&zeilen);
    tComZustandtyp t0;
    ComZustandAbfragen(&t0);
    blStau = true;
    plFile.pFsync = FsyncGestaut;
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    ProtokolleStarten();
    ReaderStarten();
    // Far more than the terminal buffers: the write ends only if the port is drained.
    ASSERT_TRUE(pty.Write(sLeitung));
    EXPECT_TRUE(WartenBis(
        [&] {
            tComZustandtyp t;
            ComZustandAbfragen(&t);
            return t.ulZeilen - t0.ulZeilen == zeilen.size();
        },
        MS_GEDULD))
        << "every line taken from the port";
    {
        std::unique_lock<std::mutex> lock(mtxStau);
        EXPECT_TRUE(
            cvStau.wait_for(lock, std::chrono::milliseconds(MS_GEDULD), [] { return iFsyncsWartend > 0; }));
        blStau = false;
    }
    cvStau.notify_all();
    LogErwartet(sLeitung);
    ReaderStoppen();
    ProtokolleBeenden();
    PlFileReset();
    EXPECT_EQ(DateiInhalt("ZT48.Log"), sLeitung);
    tSchreibZustand z;
    SchreibZustand(&z);
    EXPECT_EQ(z.ulAusstehend, 0u);
    EXPECT_EQ(z.ulNichtGeschrieben, 0u);
}

// ---------------------------------------------------------------------------
// A port that is lost and comes back, one held by another, and the causes.

// Waits up to iMs for the condition.
bool WartenBis(const std::function<bool()> &fn, int iMs)
{
    auto tEnde = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    while (!fn()) {
        if (std::chrono::steady_clock::now() > tEnde)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ULONG Zustand()
{
    tComZustandtyp t;
    ComZustandAbfragen(&t);
    return t.ulZustand;
}

// CPU time of the whole process so far, in milliseconds.
double CpuMs()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// The pseudo-terminal's master goes while lines flow (a USB adapter pulled):
// the reader says so, idles, drops the line the loss cut, and reads a new
// terminal linked under the same name without being told.
TEST_F(Serial, PortLostAndBackAgain)
{
    auto pty = std::make_unique<Pty>("COM1");
    ASSERT_TRUE(pty->Ok());
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    EXPECT_TRUE(WartenBis([] { return Zustand() == COMZ_EMPFANG; }, MS_GEDULD));

    const std::vector<std::string> vorher = Ladungszeilen(40);
    ASSERT_TRUE(pty->Write(AufDerLeitung(vorher) + "Verb.     Tln 1"));
    LogErwartet(AufDerLeitung(vorher));
    // The reader has taken the cut piece too.
    ASSERT_TRUE(WartenBis([&] { return pty->Wartend() == 0; }, MS_GEDULD));

    // The adapter's link stays and names a device that is gone.
    unlink("COM1");
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM1"), 0);
    pty.reset();
    ASSERT_TRUE(WartenBis([] { return Zustand() != COMZ_EMPFANG; }, MS_GEDULD));
    EXPECT_EQ(Zustand(), COMZ_VERLOREN);
    EXPECT_EQ(hfCOM, HFILE_NONE);

    // Lost, the reader only sleeps and tries again now and then.
    double dVorher = CpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double dCpu = CpuMs() - dVorher;
    EXPECT_LT(dCpu, 50.0);
    std::printf("CPU of the process over 5 s with the port lost: %.1f ms\n", dCpu);
    EXPECT_EQ(blComLogAktiv.load(), TRUE);
    EXPECT_EQ(Zustand(), COMZ_KEIN_GERAET); // no link named COM1 at the last try

    // Written once the reader has the new terminal open and raw, as a
    // telephone system's line always is.
    unlink("COM1");
    Pty ptyNeu("COM1");
    ASSERT_TRUE(ptyNeu.Ok());
    ASSERT_TRUE(WartenBis([] { return Zustand() == COMZ_EMPFANG; }, MS_GEDULD));
    const std::vector<std::string> nachher = Ladungszeilen(30);
    ASSERT_TRUE(ptyNeu.Write("REST\r" + AufDerLeitung(nachher)));
    // "REST" is a line of its own: the piece before the loss was dropped.
    LogErwartet(AufDerLeitung(vorher) + "REST\r\n" + AufDerLeitung(nachher));
    EXPECT_EQ(Zustand(), COMZ_EMPFANG);
    tComZustandtyp t;
    ComZustandAbfragen(&t);
    EXPECT_EQ(t.ulZeilen, vorher.size() + 1 + nachher.size());
    EXPECT_EQ(std::string(t.szLetzteZeile), nachher.back());
    EXPECT_EQ(std::string(t.szGeraet), std::filesystem::canonical(ptyNeu.sSlave).string());
    ReaderStoppen();
    EXPECT_EQ(Zustand(), COMZ_AUS);
}

// No COM1 at the start (its adapter not plugged in: the link names nothing):
// the reader runs anyway and reads the port as soon as the link leads to one.
TEST_F(Serial, WithoutCom1AtStartReadsOnceItAppears)
{
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM1"), 0);
    EXPECT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 1u);
    EXPECT_EQ(Zustand(), COMZ_KEIN_GERAET);
    ReaderStarten();
    ASSERT_TRUE(WartenBis([] { return blComLogAktiv.load() == TRUE; }, MS_GEDULD));
    ASSERT_EQ(unlink("COM1"), 0);
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(WartenBis([] { return Zustand() == COMZ_EMPFANG; }, MS_GEDULD));
    const std::vector<std::string> zeilen = Ladungszeilen(12);
    ASSERT_TRUE(pty.Write(AufDerLeitung(zeilen)));
    LogErwartet(AufDerLeitung(zeilen));
    EXPECT_EQ(Zustand(), COMZ_EMPFANG);
    ReaderStoppen();
}

// Runs fn in a forked child and returns what it wrote into the pipe it is
// given, once it has ended; the child's stderr goes into the same pipe.
std::string ImKind(const std::function<void(int fd)> &fn)
{
    int afd[2];
    if (pipe(afd) != 0)
        return "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(afd[0]);
        dup2(afd[1], 2);
        fn(afd[1]);
        _exit(0);
    }
    close(afd[1]);
    std::string s;
    char ach[512];
    ssize_t n;
    while ((n = read(afd[0], ach, sizeof ach)) > 0)
        s.append(ach, static_cast<size_t>(n));
    close(afd[0]);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    return s;
}

void Schreibe(int fd, const std::string &s)
{
    ssize_t n = write(fd, s.data(), s.size());
    (void)n;
}

// What ComOpen and the cause say, written by the child: "rc|cause line".
void OeffnenUndMelden(int fd)
{
    HFILE h = HFILE_NONE;
    ULONG ulRc = ComOpen(&h, "COM1", 9600, 8, 'N', 1);
    char sz[512] = "";
    if (ulRc != 0)
        ComUrsacheMelden("COM1", sz, sizeof sz);
    Schreibe(fd, std::to_string(ulRc) + "|" + Cp850ToUtf8(std::string(sz)) + "|");
}

// A port that another process holds is not available, with that cause;
// once that process has ended the port opens.
TEST_F(Serial, PortOfAnotherProcessIsBusy)
{
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    int afdHalten[2], afdEnde[2];
    ASSERT_EQ(pipe(afdHalten), 0);
    ASSERT_EQ(pipe(afdEnde), 0);
    pid_t pid = fork();
    if (pid == 0) {
        HFILE h = HFILE_NONE;
        char c = ComOpen(&h, "COM1", 9600, 8, 'N', 1) == 0 ? 'j' : 'n';
        Schreibe(afdHalten[1], std::string(1, c));
        ssize_t n = read(afdEnde[0], &c, 1); // holds the port until told
        (void)n;
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(afdHalten[0], &c, 1), 1);
    ASSERT_EQ(c, 'j');

    testing::internal::CaptureStderr();
    EXPECT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 1u);
    EXPECT_EQ(hfCOM, HFILE_NONE);
    char sz[512];
    ComUrsacheMelden("COM1", sz, sizeof sz);
    std::string sStderr = testing::internal::GetCapturedStderr();
    std::string sGeraet = std::filesystem::canonical(pty.sSlave).string();
    EXPECT_EQ(Cp850ToUtf8(std::string(sz)), "COM1 (" + sGeraet + "): von einem anderen Programm belegt");
    EXPECT_EQ(sStderr,
              "zt48: COM1 (" + sGeraet + "): von einem anderen Programm belegt: " + FehlerText(EBUSY) + "\n");

    Schreibe(afdEnde[1], "x");
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    for (int fd : {afdHalten[0], afdHalten[1], afdEnde[0], afdEnde[1]})
        close(fd);
    EXPECT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
}

// A user outside the device's group is told the device, the group and what
// to do; one in the group finds the port that root holds "in use" (its lock).
TEST_F(Serial, OtherUserHasNoAccessOrFindsItBusy)
{
    group *pgr = getgrnam("dialout");
    ASSERT_NE(pgr, nullptr) << "no group dialout on this machine";
    const gid_t gidDialout = pgr->gr_gid;
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0); // the link must be visible to the other user
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    ASSERT_EQ(chown(pty.sSlave.c_str(), 0, gidDialout), 0);
    ASSERT_EQ(chmod(pty.sSlave.c_str(), 0660), 0);
    std::string sGeraet = std::filesystem::canonical(pty.sSlave).string();

    // As nobody, not in the group.
    std::string s = ImKind([](int fd) {
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        OeffnenUndMelden(fd);
    });
    std::string sUrsache =
        "COM1 (" + sGeraet +
        "): kein Zugriff für nobody - ein Administrator nimmt den Benutzer mit \"adduser nobody dialout\" in "
        "die Gruppe auf; danach neu anmelden";
    EXPECT_NE(s.find("zt48: " + sUrsache + ": " + FehlerText(EACCES) + "\n"), std::string::npos) << s;
    EXPECT_NE(s.find("1|" + sUrsache + "|"), std::string::npos) << s;

    // In the group, while root holds the port.
    ASSERT_EQ(ComOpen(&hfCOM, "COM1", 9600, 8, 'N', 1), 0u);
    s = ImKind([gidDialout](int fd) {
        gid_t g = gidDialout;
        if (setgroups(1, &g) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        OeffnenUndMelden(fd);
    });
    EXPECT_NE(s.find("1|COM1 (" + sGeraet + "): von einem anderen Programm belegt|"), std::string::npos) << s;

    // Released, the same user opens it: the exclusive hold ended with the close.
    ASSERT_EQ(DosClose(hfCOM), 0u);
    hfCOM = HFILE_NONE;
    s = ImKind([gidDialout](int fd) {
        gid_t g = gidDialout;
        if (setgroups(1, &g) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        OeffnenUndMelden(fd);
    });
    EXPECT_EQ(s, "0||");
}

// A device whose group may not read and write it: no group is named (joining
// it would not help); the advice says who owns it with which rights and what
// an administrator can do. The state shows owner and rights too.
TEST_F(Serial, NoAccessWithoutAGroupThatMayNamesOwnerAndRights)
{
    ASSERT_EQ(chmod(sDir.c_str(), 0755), 0);
    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    const std::string sGeraet = std::filesystem::canonical(pty.sSlave).string();
    // A pseudo-terminal's rights are its creator's: no udev advice for it.
    const struct {
        gid_t gid;
        mode_t mode;
        std::string sRat;
    } faelle[] = {
        {0, 0600,
         "kein Zugriff für nobody - das Pseudo-Terminal gehört root:root mit den Rechten 0600; ZT48 als sein "
         "Besitzer starten oder das Programm, das es anlegt, die Rechte geben lassen"},
        // The group may only read: still no use joining it.
        {getgrnam("dialout") != nullptr ? getgrnam("dialout")->gr_gid : 20, 0640,
         "kein Zugriff für nobody - das Pseudo-Terminal gehört root:dialout mit den Rechten 0640; ZT48 als "
         "sein "
         "Besitzer starten oder das Programm, das es anlegt, die Rechte geben lassen"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.sRat);
        ASSERT_EQ(chown(pty.sSlave.c_str(), 0, f.gid), 0);
        ASSERT_EQ(chmod(pty.sSlave.c_str(), f.mode), 0);
        std::string s = ImKind([](int fd) {
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(3);
            OeffnenUndMelden(fd);
        });
        EXPECT_NE(s.find("1|COM1 (" + sGeraet + "): " + f.sRat + "|"), std::string::npos) << s;
    }
    // The state line of the window, from the same facts, for a serial
    // device (not a pseudo-terminal): the administrator's udev rule and the
    // command that puts this process's user into the group.
    const std::string sIch = getpwuid(geteuid())->pw_name;
    tComZustandtyp t = {};
    t.ulZustand = COMZ_KEIN_ZUGRIFF;
    std::strcpy(t.szPort, "COM1");
    std::strcpy(t.szGeraet, "/dev/ttyS0");
    std::strcpy(t.szBesitzer, "root:root");
    t.ulModus = 0600;
    char sz[CCH_URSACHE];
    ComUrsache(&t, sz, sizeof sz);
    EXPECT_EQ(
        Cp850ToUtf8(std::string(sz)),
        "COM1 (/dev/ttyS0): kein Zugriff für " + sIch +
            " - das Gerät gehört root:root mit den Rechten 0600; ein Administrator kann es per udev-Regel "
            "der Gruppe \"dialout\" (0660) geben und den Benutzer mit \"adduser " +
            sIch + " dialout\" aufnehmen");
}

// The other causes, each as the message line names it.
TEST_F(Serial, CausesNameTheDeviceAndTheReason)
{
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM2"), 0);
    WriteFileBytes("COM3", "kein Terminal");
    std::string sCom3 = std::filesystem::canonical("COM3").string();
    const struct {
        const char *pszPort;
        ULONG ulRc;
        std::string sUrsache;
    } faelle[] = {
        {"COM2", 1, "COM2 (/nirgends/ttyUSB0): Gerät nicht vorhanden"},
        {"COM3", 2, "COM3 (" + sCom3 + "): keine serielle Schnittstelle"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszPort);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ComPortWechseln(f.pszPort, 9600, 8, 'N', 1), f.ulRc);
        EXPECT_EQ(hfCOM, HFILE_NONE); // nothing half-open stays behind
        char sz[512];
        ComUrsacheMelden(f.pszPort, sz, sizeof sz);
        std::string sStderr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Cp850ToUtf8(std::string(sz)), f.sUrsache);
        EXPECT_EQ(sStderr.rfind("zt48: " + f.sUrsache + ": ", 0), 0u) << sStderr;
    }
}

// ---------------------------------------------------------------------------
// What a port name means while the program runs.

// Every path the serial layer opens, as it hears of them.
std::mutex mtxGeoeffnet;
std::vector<std::string> geoeffnet;
void Geoeffnet(const char *pszPfad)
{
    std::lock_guard<std::mutex> lock(mtxGeoeffnet);
    geoeffnet.emplace_back(pszPfad);
}
std::vector<std::string> GeoeffnetBisher()
{
    std::lock_guard<std::mutex> lock(mtxGeoeffnet);
    return geoeffnet;
}

std::string Geraet()
{
    tComZustandtyp t;
    ComZustandAbfragen(&t);
    return t.szGeraet;
}

// The link goes (the simulator ends) and comes back: in between the name
// means a missing device, tried every two seconds, and no other device is
// ever opened under it.
TEST_F(Serial, LinkRemovedAndRestoredOpensNoOtherDevice)
{
    {
        std::lock_guard<std::mutex> lock(mtxGeoeffnet);
        geoeffnet.clear();
    }
    PlSerialOeffnenMelden(Geoeffnet);
    auto pty = std::make_unique<Pty>("COM1");
    ASSERT_TRUE(pty->Ok());
    ASSERT_EQ(ComPortWechseln("COM1", 9600, 8, 'N', 1), 0u);
    ReaderStarten();
    ASSERT_TRUE(pty->Write("vorher\r"));
    LogErwartet(Log({"vorher"}));

    ASSERT_EQ(unlink("COM1"), 0);
    pty.reset();
    ASSERT_TRUE(WartenBis([] { return Zustand() == COMZ_KEIN_GERAET; }, MS_GEDULD));
    EXPECT_EQ(Geraet(), sDir + "/COM1");
    EXPECT_EQ(hfCOM, HFILE_NONE);
    // At least one more try without the link, then it is back.
    size_t cVersuche = GeoeffnetBisher().size();
    ASSERT_TRUE(WartenBis([&] { return GeoeffnetBisher().size() > cVersuche; }, MS_GEDULD));

    Pty ptyNeu("COM1");
    ASSERT_TRUE(ptyNeu.Ok());
    ASSERT_TRUE(WartenBis([] { return Zustand() == COMZ_EMPFANG; }, MS_GEDULD));
    EXPECT_EQ(Geraet(), std::filesystem::canonical(ptyNeu.sSlave).string());
    ASSERT_TRUE(ptyNeu.Write("nachher\r"));
    LogErwartet(Log({"vorher", "nachher"}));
    ReaderStoppen();
    PlSerialOeffnenMelden(nullptr);
    for (const std::string &sPfad : GeoeffnetBisher())
        EXPECT_EQ(sPfad, "COM1");
}

// Started without the link, the name means the machine's port; a link that
// appears later is taken at the next try whether or not the machine's port
// opened, and the change of device is told.
TEST_F(Serial, WithoutLinkAtStartTakesTheLinkOnceItAppears)
{
    {
        std::lock_guard<std::mutex> lock(mtxGeoeffnet);
        geoeffnet.clear();
    }
    PlSerialOeffnenMelden(Geoeffnet);
    testing::internal::CaptureStderr();
    ULONG ulRc = ComPortWechseln("COM1", 9600, 8, 'N', 1);
    EXPECT_EQ(Geraet(), "/dev/ttyS0");
    ReaderStarten();
    ASSERT_TRUE(WartenBis([] { return blComLogAktiv.load() == TRUE; }, MS_GEDULD));

    Pty pty("COM1");
    ASSERT_TRUE(pty.Ok());
    const std::string sGeraet = std::filesystem::canonical(pty.sSlave).string();
    ASSERT_TRUE(WartenBis([&] { return Zustand() == COMZ_EMPFANG && Geraet() == sGeraet; }, MS_GEDULD));
    ASSERT_TRUE(pty.Write("A\r"));
    LogErwartet(Log({"A"}));
    ReaderStoppen();
    std::string sStderr = testing::internal::GetCapturedStderr();
    PlSerialOeffnenMelden(nullptr);
    // Told as a change of device when the machine's port had been read.
    if (ulRc == 0) {
        EXPECT_NE(sStderr.find("zt48: COM1: jetzt " + sGeraet + " (bisher /dev/ttyS0)"), std::string::npos)
            << sStderr;
    }
    EXPECT_NE(sStderr.find("COM1 (" + sGeraet + ")"), std::string::npos) << sStderr;
    std::vector<std::string> pfade = GeoeffnetBisher();
    ASSERT_FALSE(pfade.empty());
    EXPECT_EQ(pfade.front(), "/dev/ttyS0");
    EXPECT_EQ(pfade.back(), "COM1");
}
} // namespace
