// The state socket's server and the block read back: every client gets the
// text on connect and on each wake-up, a client that does not read is dropped
// while the others go on, lines from clients arrive whole however they are
// cut, the socket file is made 0660 and replaces only a socket; and the block's
// keys, code words and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "guiwarten.h"
#include "plsocket.h"
#include "tempdir.h"
#include "alarm.h"
#include "clock.h"
#include "zt48file.h"
#include "zustand.h"

namespace
{

// What the server sends: a numbered text of the size the test sets.
std::atomic<int> iNummer{0};
std::atomic<size_t> cbText{100};
std::string Text()
{
    std::string s = "nummer=" + std::to_string(iNummer.load()) + "\n";
    s += "fuellung=" + std::string(cbText.load(), 'x') + "\n\n";
    return s;
}

// The lines the clients sent.
std::mutex mtxZeilen;
std::vector<std::string> zeilen;
void Zeile(const std::string &s)
{
    std::lock_guard<std::mutex> lock(mtxZeilen);
    zeilen.push_back(s);
}
size_t AnzahlZeilen()
{
    std::lock_guard<std::mutex> lock(mtxZeilen);
    return zeilen.size();
}

class ZustandSocket : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        iNummer = 0;
        cbText = 100;
        std::lock_guard<std::mutex> lock(mtxZeilen);
        zeilen.clear();
    }
};

std::string NaechsterBlock(int fd, std::string *psRest)
{
    std::string sBlock;
    return PlSockBlockLesen(fd, psRest, &sBlock, 30000) == 0 ? sBlock : "";
}

TEST_F(ZustandSocket, PushesOnConnectAndOnEveryWakeUpAndTakesLines)
{
    PlSockServer *p = PlSockStarten("Z.sock", {Text, Zeile});
    ASSERT_NE(p, nullptr);
    struct stat st;
    ASSERT_EQ(lstat("Z.sock", &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    int fdA = PlSockVerbinden("Z.sock"), fdB = PlSockVerbinden("Z.sock");
    ASSERT_GE(fdA, 0);
    ASSERT_GE(fdB, 0);
    std::string sRestA, sRestB;
    EXPECT_EQ(NaechsterBlock(fdA, &sRestA).rfind("nummer=0\n", 0), 0u);
    EXPECT_EQ(NaechsterBlock(fdB, &sRestB).rfind("nummer=0\n", 0), 0u);
    for (int i = 1; i <= 3; ++i) {
        iNummer = i;
        PlSockWecken(p);
        std::string sErwartet = "nummer=" + std::to_string(i) + "\n";
        EXPECT_EQ(NaechsterBlock(fdA, &sRestA).rfind(sErwartet, 0), 0u);
        EXPECT_EQ(NaechsterBlock(fdB, &sRestB).rfind(sErwartet, 0), 0u);
    }

    // Lines cut anywhere, with or without a carriage return, arrive whole.
    for (const char *psz : {"NEU-", "LESEN\nzwei", "te\r\n", "\n"})
        ASSERT_EQ(send(fdA, psz, std::strlen(psz), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(psz)));
    ASSERT_TRUE(WaitFor([] { return AnzahlZeilen() >= 3; }, 30, false));
    {
        std::lock_guard<std::mutex> lock(mtxZeilen);
        EXPECT_EQ(zeilen, (std::vector<std::string>{"NEU-LESEN", "zweite", ""}));
    }
    // A line without end that grows too long: that client is dropped.
    std::string sLang(8192, 'y');
    send(fdB, sLang.data(), sLang.size(), MSG_NOSIGNAL);
    std::string sBlock;
    EXPECT_TRUE(WaitFor([&] { return PlSockBlockLesen(fdB, &sRestB, &sBlock, 0) == 1; }, 30, false));

    PlSockTrennen(fdA);
    PlSockTrennen(fdB);
    PlSockBeenden(p);
    EXPECT_FALSE(FileExists("Z.sock"));
    EXPECT_LT(PlSockVerbinden("Z.sock"), 0);
}

// The watchdog's question: a round asked for comes (and pushes nothing to
// the clients); a server's thread that hangs in its owner's callback makes
// no more rounds until it is let go.
std::mutex mtxHaengen;
bool fHaengen = false;
std::condition_variable cvHaengen;
void HaengendeZeile(const std::string &s)
{
    Zeile(s);
    std::unique_lock<std::mutex> lock(mtxHaengen);
    cvHaengen.wait(lock, [] { return !fHaengen; });
}

TEST_F(ZustandSocket, ARoundAskedForShowsAHungThread)
{
    PlSockServer *p = PlSockStarten("Z.sock", {Text, HaengendeZeile});
    ASSERT_NE(p, nullptr);
    int fd = PlSockVerbinden("Z.sock");
    ASSERT_GE(fd, 0);
    std::string sRest;
    ASSERT_EQ(NaechsterBlock(fd, &sRest).rfind("nummer=0\n", 0), 0u);
    uint64_t ul = PlSockRunde(p);
    ASSERT_TRUE(WaitFor([&] { return PlSockRunde(p) != ul; }, 30, false)) << "a round asked for comes";
    std::string sBlock;
    EXPECT_EQ(PlSockBlockLesen(fd, &sRest, &sBlock, 0), 2) << "a round pushes nothing: " << sBlock;

    {
        std::lock_guard<std::mutex> lock(mtxHaengen);
        fHaengen = true;
    }
    ASSERT_TRUE(PlSockZeileSenden(fd, "HAENGEN"));
    ASSERT_TRUE(WaitFor([] { return AnzahlZeilen() >= 1; }, 30, false));
    // Hung now: however often asked, the count stands.
    ul = PlSockRunde(p);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(PlSockRunde(p), ul);
    {
        std::lock_guard<std::mutex> lock(mtxHaengen);
        fHaengen = false;
    }
    cvHaengen.notify_all();
    EXPECT_TRUE(WaitFor([&] { return PlSockRunde(p) != ul; }, 30, false)) << "let go, it comes round again";
    PlSockTrennen(fd);
    PlSockBeenden(p);
}

// A client that never reads fills its buffers: it is dropped, and the
// server keeps pushing to the one that reads, never held up.
TEST_F(ZustandSocket, AClientThatDoesNotReadIsDroppedNotWaitedFor)
{
    cbText = 16 * 1024;
    PlSockServer *p = PlSockStarten("Z.sock", {Text, Zeile});
    ASSERT_NE(p, nullptr);
    int fdTraege = PlSockVerbinden("Z.sock");
    int fdLeser = PlSockVerbinden("Z.sock");
    ASSERT_GE(fdTraege, 0);
    ASSERT_GE(fdLeser, 0);
    std::string sRest;
    ASSERT_NE(NaechsterBlock(fdLeser, &sRest), "");
    // Far more than the kernel's buffers and the server's backlog together.
    for (int i = 1; i <= 200; ++i) {
        iNummer = i;
        PlSockWecken(p);
        std::string sBlock = NaechsterBlock(fdLeser, &sRest);
        ASSERT_EQ(sBlock.rfind("nummer=" + std::to_string(i) + "\n", 0), 0u) << i;
    }
    // The idle client finds what was sent before it was dropped, then the end.
    std::string sTraege, sBlock;
    int iRc;
    int cBloecke = 0;
    while ((iRc = PlSockBlockLesen(fdTraege, &sTraege, &sBlock, 30000)) == 0)
        ++cBloecke;
    EXPECT_EQ(iRc, 1) << "the idle client was never dropped";
    EXPECT_LT(cBloecke, 200);
    PlSockTrennen(fdTraege);
    PlSockTrennen(fdLeser);
    PlSockBeenden(p);
}

// At most 8 clients of one user and 64 in all: one beyond is told and
// closed, the others keep their pushes; a line can be answered to its
// sender alone, who is known by its user id.
std::string Anfrage(const std::string &s, unsigned uid)
{
    return s == "WER" ? "uid=" + std::to_string(uid) + "\n\n" : "";
}

TEST_F(ZustandSocket, ClientsAreBoundedPerUserAndInAll)
{
    PlSockServer *p = PlSockStarten("Z.sock", {Text, Zeile, Anfrage});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(chmod("Z.sock", 0666), 0);
    std::vector<int> fds;
    std::string sRest;
    for (int i = 0; i < PL_SOCK_JE_BENUTZER; ++i) {
        fds.push_back(PlSockVerbinden("Z.sock"));
        ASSERT_GE(fds.back(), 0);
        sRest.clear();
        ASSERT_EQ(NaechsterBlock(fds.back(), &sRest).rfind("nummer=0\n", 0), 0u);
    }
    int fdZuViel = PlSockVerbinden("Z.sock");
    ASSERT_GE(fdZuViel, 0);
    std::string sZuViel, sBlock;
    EXPECT_EQ(PlSockBlockLesen(fdZuViel, &sZuViel, &sBlock, 30000), 1);
    EXPECT_EQ(sZuViel, "zu viele Verbindungen\n");
    PlSockTrennen(fdZuViel);
    // Other users fill the server up to 64: 7 users with 8 each beside root.
    std::vector<pid_t> kinder;
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    for (uid_t uid = 60000; uid < 60007; ++uid) {
        pid_t pid = fork();
        if (pid == 0) {
            close(afd[0]);
            if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
                _exit(99);
            std::string r;
            for (int i = 0; i < PL_SOCK_JE_BENUTZER; ++i) {
                int fd = PlSockVerbinden("Z.sock");
                r.clear();
                if (fd < 0 || NaechsterBlock(fd, &r).empty())
                    _exit(98);
            }
            char c = 'x';
            if (write(afd[1], &c, 1) != 1)
                _exit(97);
            pause();
            _exit(0);
        }
        kinder.push_back(pid);
    }
    close(afd[1]);
    for (size_t i = 0; i < kinder.size(); ++i) {
        char c;
        ASSERT_EQ(read(afd[0], &c, 1), 1) << "a user's client was refused";
    }
    close(afd[0]);
    EXPECT_EQ(PlSockKlienten(p), static_cast<size_t>(PL_SOCK_KLIENTEN_MAX));
    // The 65th, of a user with none yet: refused too.
    pid_t pid = fork();
    if (pid == 0) {
        if (setresgid(60010, 60010, 60010) != 0 || setresuid(60010, 60010, 60010) != 0)
            _exit(99);
        int fd = PlSockVerbinden("Z.sock");
        std::string r, b;
        int iRc = PlSockBlockLesen(fd, &r, &b, 30000);
        _exit(iRc == 1 && r == "zu viele Verbindungen\n" ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    // The ones in keep hearing, and a question is answered to its sender.
    iNummer = 7;
    PlSockWecken(p);
    sRest.clear();
    EXPECT_EQ(NaechsterBlock(fds[0], &sRest).rfind("nummer=7\n", 0), 0u);
    ASSERT_TRUE(PlSockZeileSenden(fds[1], "WER"));
    std::string sRest1;
    EXPECT_EQ(NaechsterBlock(fds[1], &sRest1).rfind("nummer=7\n", 0), 0u);
    EXPECT_EQ(NaechsterBlock(fds[1], &sRest1), "uid=0\n\n");
    EXPECT_EQ(AnzahlZeilen(), 0u) << "an answered line goes nowhere else";
    for (pid_t k : kinder) {
        kill(k, SIGKILL);
        waitpid(k, nullptr, 0);
    }
    for (int fd : fds)
        PlSockTrennen(fd);
    PlSockBeenden(p);
}

// A socket left behind is replaced; any other file of that name stays.
TEST_F(ZustandSocket, ReplacesOnlyASocketLeftBehind)
{
    PlSockServer *p = PlSockStarten("Z.sock", {Text, Zeile});
    ASSERT_NE(p, nullptr);
    // As a recorder that died leaves it: the file stays, nobody listens.
    ASSERT_EQ(link("Z.sock", "Alt.sock"), 0);
    PlSockBeenden(p);
    ASSERT_EQ(rename("Alt.sock", "Z.sock"), 0);
    EXPECT_LT(PlSockVerbinden("Z.sock"), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    p = PlSockStarten("Z.sock", {Text, Zeile});
    ASSERT_NE(p, nullptr);
    int fd = PlSockVerbinden("Z.sock");
    EXPECT_GE(fd, 0);
    PlSockTrennen(fd);
    PlSockBeenden(p);

    WriteFileBytes("Z.sock", "jemandes Datei");
    errno = 0;
    EXPECT_EQ(PlSockStarten("Z.sock", {Text, Zeile}), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes("Z.sock"), "jemandes Datei");
    // No half-made socket beside it either.
    for (const auto &e : std::filesystem::directory_iterator("."))
        EXPECT_EQ(e.path().filename(), "Z.sock");
}

// Every code word read back, with the window's state line and the exit code
// of a monitoring plugin; a failure to write is critical whatever the port.
// A line the recorder could not write by its end is given up and said; the
// count travels in the block until a client acknowledges it.
TEST_F(ZustandSocket, LinesGivenUpAreCountedUntilAClientAcknowledges)
{
    ProtokolleStarten();
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteLog("fehlt/ZT48.Log", "Verb.     Tln 12", 0), 1u);
    ProtokolleBeenden();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "zt48: \"fehlt/ZT48.Log\": Zeile nicht protokolliert (beim Beenden nicht zu schreiben): "
                  "Verb.     Tln 12\n"),
              std::string::npos);
    ASSERT_TRUE(ZustandServieren(ZUSTAND_FENSTER, nullptr));
    int fd = PlSockVerbinden(ZUSTAND_SOCKET);
    ASSERT_GE(fd, 0);
    std::string sRest;
    std::string sBlock = NaechsterBlock(fd, &sRest);
    EXPECT_NE(sBlock.find("\nnicht_geschrieben=1\nausstehend=0\n"), std::string::npos) << sBlock;
    EXPECT_EQ(sBlock.find("quittiert="), std::string::npos) << sBlock;
    tZustandGelesen t;
    ASSERT_TRUE(ZustandLesen(sBlock, &t));
    EXPECT_EQ(t.tAnzeige.tSchreib.ulNichtGeschrieben, 1u);

    EXPECT_EQ(ZustandQuittierenLassen(), 0);
    do
        sBlock = NaechsterBlock(fd, &sRest);
    while (!sBlock.empty() && sBlock.find("quittiert=") == std::string::npos);
    EXPECT_NE(sBlock.find("\nnicht_geschrieben=0\n"), std::string::npos) << sBlock;
    PlSockTrennen(fd);
    ZustandServierenBeenden();
}

TEST(ZustandBlockLesen, CodeWordsStatesAndExitCodes)
{
    // The last line three minutes before now.
    ClockSetFixed(2026, 12, 17, 7, 8, 9);
    const struct {
        const char *pszZustand;
        const char *pszSchreiben;
        const char *pszZustandZeile;
        int iEnde;
        int iNichtGeschrieben = 0; // lines given up, not yet acknowledged
    } faelle[] = {
        {"empfaengt", "ok", "Zustand: empfängt, letzte Zeile vor 3 min", 0},
        {"geschlossen", "ok", "Zustand: nicht geöffnet, neuer Versuch alle 2 s", 1},
        {"aus", "ok", "Zustand: keine Aufzeichnung", 1},
        {"verloren", "ok", "Zustand: Verbindung verloren, neuer Versuch alle 2 s", 2},
        {"kein_geraet", "ok", "Zustand: Gerät nicht vorhanden, neuer Versuch alle 2 s", 2},
        {"kein_zugriff", "ok", "Zustand: kein Zugriff (Gruppe dialout), neuer Versuch alle 2 s", 2},
        {"belegt", "ok", "Zustand: von einem anderen Programm belegt, neuer Versuch alle 2 s", 2},
        {"keine_leitung", "ok", "Zustand: keine serielle Schnittstelle, neuer Versuch alle 2 s", 2},
        {"fehler", "ok", "Zustand: nicht zu öffnen (Fehler 5), neuer Versuch alle 2 s", 2},
        {"empfaengt", "ZT48.Log: kein Platz", "Zustand: empfängt, letzte Zeile vor 3 min", 2, 3},
        // Lines given up warn until acknowledged, though writing works again.
        {"empfaengt", "ok", "Zustand: empfängt, letzte Zeile vor 3 min", 1, 3},
        // A word from a later recorder is not taken for good news.
        {"unbekannt", "ok", "Zustand: nicht zu öffnen (Fehler 5), neuer Versuch alle 2 s", 2},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(std::string(f.pszZustand) + " " + f.pszSchreiben);
        std::string sBlock = std::string("port=COM2\ngeraet=/dev/ttyUSB0\nzustand=") + f.pszZustand +
                             "\nursache=\ngruppe=dialout\nfehler=5\nzeilen=12\nbruchstuecke=2\n"
                             "letzte_zeit=2026-12-17T07:05:09\nletzte_zeile=Verb.     Tln 12\nschreiben=" +
                             f.pszSchreiben + "\nnicht_geschrieben=" + std::to_string(f.iNichtGeschrieben) +
                             "\nneu_gelesen=4\npid=77\nrolle=dienst\nalarm=X Y Z\n\n";
        tZustandGelesen t;
        ASSERT_TRUE(ZustandLesen(sBlock, &t));
        EXPECT_EQ(ZustandEndeCode(t), f.iEnde);
        std::string sText = ZustandText(t);
        EXPECT_EQ(sText.rfind("Aufzeichnung: im Dienst (Prozess 77)\nSchnittstelle: COM2 (/dev/ttyUSB0)\n" +
                                  std::string(f.pszZustandZeile) + "\n",
                              0),
                  0u)
            << sText;
        EXPECT_NE(sText.find("Empfangene Zeilen seit Start: 12, die letzte um 07:05:09\n"
                             "Zeit der letzten Zeile: 2026-12-17T07:05:09\nLetzte Zeile: Verb.     Tln 12\n"
                             "Bruchstücke seit Start: 2 (nur in ZT48.Log)\n"),
                  std::string::npos)
            << sText;
        EXPECT_EQ(sText.find("Schreiben gestört: ZT48.Log: kein Platz; nicht protokollierte Zeilen: 3\n") !=
                      std::string::npos,
                  f.iEnde == 2 && std::string(f.pszSchreiben) != "ok")
            << sText;
        EXPECT_EQ(sText.find("Nicht protokollierte Zeilen seit Start: 3 (Verbindungen - Quittieren)\n") !=
                      std::string::npos,
                  f.iEnde == 1 && f.iNichtGeschrieben == 3)
            << sText;
        EXPECT_EQ(t.ulNeuGelesen, 4u);
    }
    tZustandGelesen t;
    EXPECT_FALSE(ZustandLesen("port=COM1\n\n", &t));
    EXPECT_FALSE(ZustandLesen("\n", &t));
    // A key that merely ends in "zustand" is not the state.
    EXPECT_FALSE(ZustandLesen("altzustand=empfaengt\n\n", &t));
    ClockUseSystem();
}

// The alarms in the block: each read back with its since and text, shown
// first, and setting the exit code: silence and space warn, the port and
// writing are critical, whatever the port's own state.
TEST(ZustandBlockLesen, AlarmsSetTheExitCodeAndShowFirst)
{
    const struct {
        const char *pszAlarme;
        int iEnde;
    } faelle[] = {
        {"", 0},
        {"alarm=KEINE_ZEILE 2026-12-17T10:00:00+01:00 keine Zeile seit 17.12.2026 06:00\n", 1},
        {"alarm=PLATZ 2026-12-17T10:00:00+01:00 nur noch 9 MB frei (Grenze 100 MB)\n", 1},
        {"alarm=PORT 2026-12-17T10:00:00+01:00 Schnittstelle seit 17.12.2026 09:55 nicht offen\n", 2},
        {"alarm=SCHREIBEN 2026-12-17T10:00:00+01:00 Schreiben gestört: ZT48.Log\n", 2},
        {"alarm=PLATZ 2026-12-17T10:00:00+01:00 wenig Platz\nalarm=KEINE_ZEILE 2026-12-17T10:00:00+01:00 "
         "still\n",
         1},
        // A name from a later recorder is not read as one of these.
        {"alarm=NEU 2026-12-17T10:00:00+01:00 etwas\n", 0},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszAlarme);
        std::string sBlock = std::string("port=COM1\ngeraet=/dev/ttyUSB0\nzustand=empfaengt\nzeilen=0\n"
                                         "schreiben=ok\npid=7\nrolle=dienst\n") +
                             f.pszAlarme + "\n";
        tZustandGelesen t;
        ASSERT_TRUE(ZustandLesen(sBlock, &t));
        EXPECT_EQ(ZustandEndeCode(t), f.iEnde);
        std::string sText = ZustandText(t);
        // Every alarm a line of its own, before the port.
        size_t cZeilen = 0;
        for (size_t i = 0; (i = std::string(f.pszAlarme).find("alarm=", i)) != std::string::npos; ++i)
            ++cZeilen;
        if (f.iEnde == 0)
            cZeilen = 0;
        EXPECT_EQ(t.tAnzeige.cAlarme, cZeilen);
        for (ULONG i = 0; i < t.tAnzeige.cAlarme; ++i) {
            EXPECT_EQ(t.tAnzeige.aAlarme[i].llSeit, 1797498000); // 09:00 UTC
            EXPECT_NE(sText.find("\nAlarm seit "), std::string::npos) << sText;
        }
        EXPECT_NE(sText.find((cZeilen > 0 ? ")\n" : "Prozess 7)\nSchnittstelle")), std::string::npos)
            << sText;
    }
}

// The recorder's own alarm reaches the block as the socket sends it, and
// reads back as it was.
TEST(ZustandBlockLesen, RecordersAlarmInItsBlock)
{
    ClockSetFixed(2026, 12, 17, 9, 0);
    AlarmPlatzAbfrage([](const char *, struct statvfs *pst) {
        *pst = {};
        pst->f_frsize = 4096;
        pst->f_bavail = 1u << 30;
        return 0;
    });
    AlarmSchreiben(TRUE, "ZT48.Log: kein Platz");
    AlarmStarten();
    AlarmPruefenJetzt();
    std::string sBlock = ZustandBlock();
    const std::string sSeit = AlarmIsoZeit(ClockSekunden());
    EXPECT_NE(sBlock.find("\nalarm=SCHREIBEN " + sSeit + " Schreiben gestört: ZT48.Log: kein Platz\n"),
              std::string::npos)
        << sBlock;
    tZustandGelesen t;
    ASSERT_TRUE(ZustandLesen(sBlock, &t));
    ASSERT_EQ(t.tAnzeige.cAlarme, 1u);
    EXPECT_EQ(t.tAnzeige.aAlarme[0].ulArt, ALARM_SCHREIBEN);
    EXPECT_EQ(t.tAnzeige.aAlarme[0].llSeit, ClockSekunden());
    EXPECT_STREQ(t.tAnzeige.aAlarme[0].szText, "Schreiben gestört: ZT48.Log: kein Platz");
    EXPECT_EQ(ZustandEndeCode(t), 2);
    AlarmBeenden();
    AlarmSchreiben(FALSE, nullptr);
    AlarmPlatzAbfrage(nullptr);
    ClockUseSystem();
}

} // namespace
