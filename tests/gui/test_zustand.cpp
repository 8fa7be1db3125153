// The recording's state in the main window's client area: its text for each
// state, and the real window on a pseudo-terminal that is read, lost and
// back, the text read back from the window as it paints it; and the window
// as the viewer of a running zt48d.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <ctime>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFontMetrics>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

#include "alarm.h"
#include "anzeige.h"
#include "aufzeichnung.h"
#include "guiwarten.h"
#include "plcodepage.h"
#include "plsocket.h"
#include "plthread.h"
#include "shellstart.h"
#include "tempdir.h"
#include "zt48.h"
#include "zt48com.h"
#include "zustand.h"
#include "spaltenzeile.h"

// Tests the text the main window shows for the recorder's state. First the line builder
// AnzeigeZeilen is fed hand-built tAnzeigetyp values. Then a real window is created through the
// shell over a pseudo-terminal named COM1 in the temp directory, and its painted text is read back
// and converted from CP850 to UTF-8. The Hauptfenster fixture starts the shell in SetUp, and
// Erstellen subclasses the client to count WM_USER + 1 messages; WartenAufText waits for both a
// new such message and the expected text. Viewer tests set blAnzeiger and either serve a state
// block on ZUSTAND_SOCKET themselves or spawn zt48d, whose environment comes from environ,
// declared here for posix_spawn; some also run a private dbus-daemon with a fake notification
// service that records what the desktop was told.
extern char **environ;

namespace
{

// Renders the state through AnzeigeZeilen into at most ANZEIGE_ZEILEN rows, then joins only the
// count it returns, each converted from CP850 to UTF-8 and ended by a newline, so expected texts
// can be written with umlauts and compared whole.
std::string Zeilen(const tAnzeigetyp &t)
{
    char asz[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    ULONG c = AnzeigeZeilen(&t, asz, ANZEIGE_ZEILEN);
    std::string s;
    for (ULONG i = 0; i < c; ++i)
        s += Cp850ToUtf8(std::string(asz[i])) + "\n";
    return s;
}

// Builds a zeroed state with the port and device fixed, so every expected text starts with the
// same Schnittstelle line; zero leaves the line count, last line, alarms and write errors empty,
// and fReader FALSE models a reader that has ended.
tAnzeigetyp Anzeige(ULONG ulZustand, BOOL fReader = TRUE)
{
    tAnzeigetyp t = {};
    t.fReaderAktiv = fReader;
    t.tCom.ulZustand = ulZustand;
    std::strcpy(t.tCom.szPort, "COM1");
    std::strcpy(t.tCom.szGeraet, "/dev/ttyUSB0");
    return t;
}

TEST(Anzeige, StateLineForEachState)
{
    // One row per comm state with its expected state line; the port line before it and the
    // line-count line after it are the same for every row.
    const struct {
        ULONG ulZustand;
        BOOL fReader;
        const char *pszZeile;
    } faelle[] = {
        {COMZ_EMPFANG, TRUE, "Zustand: offen, noch keine Zeile"},
        {COMZ_VERLOREN, TRUE, "Zustand: Verbindung verloren, neuer Versuch alle 2 s"},
        {COMZ_KEIN_GERAET, TRUE, "Zustand: Gerät nicht vorhanden, neuer Versuch alle 2 s"},
        {COMZ_KEIN_ZUGRIFF, TRUE, "Zustand: kein Zugriff (Gruppe dialout), neuer Versuch alle 2 s"},
        {COMZ_BELEGT, TRUE, "Zustand: von einem anderen Programm belegt, neuer Versuch alle 2 s"},
        {COMZ_KEINE_LEITUNG, TRUE, "Zustand: keine serielle Schnittstelle, neuer Versuch alle 2 s"},
        {COMZ_GESCHLOSSEN, TRUE, "Zustand: nicht geöffnet, neuer Versuch alle 2 s"},
        {COMZ_AUS, TRUE, "Zustand: keine Aufzeichnung"},
        // A reader that has ended never shows a running recording.
        {COMZ_EMPFANG, FALSE, "Zustand: keine Aufzeichnung"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszZeile);
        tAnzeigetyp t = Anzeige(f.ulZustand, f.fReader);
        // szGruppe is filled for every row; the no-access row expects that group name in its line.
        std::strcpy(t.tCom.szGruppe, "dialout");
        EXPECT_EQ(Zeilen(t), std::string("Schnittstelle: COM1 (/dev/ttyUSB0)\n") + f.pszZeile +
                                 "\nEmpfangene Zeilen seit Start: 0\n");
    }

    tAnzeigetyp t = Anzeige(COMZ_EMPFANG);
    t.tCom.ulZeilen = 1234;
    t.tCom.fLetzte = TRUE;
    // llJetzt minus llLetzteZeit is 239 s, which the age rule shows as 3 min: whole minutes,
    // rounded down.
    t.tCom.llLetzteZeit = 1000000;
    t.llJetzt = 1000000 + 3 * 60 + 59;
    // The time of day in the line-count line comes from these three fields, each printed with two
    // digits as 09:05:07, not from llLetzteZeit.
    t.tCom.bStunde = 9;
    t.tCom.bMinute = 5;
    t.tCom.bSekunde = 7;
    std::strcpy(t.tCom.szLetzteZeile, "Verb.     Tln 12   05.03.96  14:07");
    EXPECT_EQ(Zeilen(t), "Schnittstelle: COM1 (/dev/ttyUSB0)\nZustand: empfängt, letzte Zeile vor 3 min\n"
                         "Empfangene Zeilen seit Start: 1234, die letzte um 09:05:07\n"
                         "Letzte Zeile: Verb.     Tln 12   05.03.96  14:07\n");
    // Fragments received but not evaluated, once there are any.
    t.tCom.ulBruchstuecke = 2;
    EXPECT_EQ(Zeilen(t), "Schnittstelle: COM1 (/dev/ttyUSB0)\nZustand: empfängt, letzte Zeile vor 3 min\n"
                         "Empfangene Zeilen seit Start: 1234, die letzte um 09:05:07\n"
                         "Letzte Zeile: Verb.     Tln 12   05.03.96  14:07\n"
                         "Bruchstücke seit Start: 2 (nur in ZT48.Log)\n");
    // Reset so the age cases below, which copy t, do not also carry the fragments line.
    t.tCom.ulBruchstuecke = 0;
    // Writing fails: what fails and how many lines the logs miss.
    tAnzeigetyp tSchreib = Anzeige(COMZ_EMPFANG);
    tSchreib.tSchreib.blFehler = TRUE;
    tSchreib.tSchreib.ulNichtGeschrieben = 3;
    std::strcpy(tSchreib.tSchreib.szText, "ZT48.Log: kein Platz");
    EXPECT_EQ(Zeilen(tSchreib), "Schnittstelle: COM1 (/dev/ttyUSB0)\nZustand: offen, noch keine Zeile\n"
                                "Empfangene Zeilen seit Start: 0\n"
                                "Schreiben gestört: ZT48.Log: kein Platz; nicht protokollierte Zeilen: 3\n");
    // The age of the last line in the coarsest unit that still says it; a
    // clock set back never makes it negative.
    const struct {
        // Each age is added to llLetzteZeit to form llJetzt; traced: 7199 s gives 119 min, 7200 s
        // gives 2 h, 172799 s gives 47 h, 259205 s gives 3 days, and -30 s falls under the
        // less-than-a-minute text.
        int64_t llAlter;
        const char *pszZeile;
    } alter[] = {
        {-30, "Zustand: empfängt, letzte Zeile vor weniger als 1 min"},
        {59, "Zustand: empfängt, letzte Zeile vor weniger als 1 min"},
        {60, "Zustand: empfängt, letzte Zeile vor 1 min"},
        {119 * 60 + 59, "Zustand: empfängt, letzte Zeile vor 119 min"},
        {120 * 60, "Zustand: empfängt, letzte Zeile vor 2 h"},
        {48 * 3600 - 1, "Zustand: empfängt, letzte Zeile vor 47 h"},
        {3 * 86400 + 5, "Zustand: empfängt, letzte Zeile vor 3 Tagen"},
    };
    for (const auto &a : alter) {
        SCOPED_TRACE(a.pszZeile);
        tAnzeigetyp tAlter = t;
        tAlter.llJetzt = tAlter.tCom.llLetzteZeit + a.llAlter;
        // Only the state line is searched for, framed by newlines so a prefix of some longer line
        // cannot match.
        EXPECT_NE(Zeilen(tAlter).find(std::string("\n") + a.pszZeile + "\n"), std::string::npos)
            << Zeilen(tAlter);
    }
    // Active alarms come first, flagged for red, with their text (UTF-8) and
    // since when.
    tAnzeigetyp tAlarm = Anzeige(COMZ_EMPFANG);
    // Two alarms make five lines: both alarm lines ahead of the usual three (port, state, line
    // count), as the assert below expects.
    tAlarm.cAlarme = 2;
    tAlarm.aAlarme[0] = {ALARM_PORT, 0, "Schnittstelle nicht offen: Gerät fehlt"};
    tAlarm.aAlarme[0].llSeit = 1000000;
    tAlarm.aAlarme[1] = {ALARM_PLATZ, 0, "nur noch 9 MB frei (Grenze 100 MB)"};
    tAlarm.aAlarme[1].llSeit = 2000000;
    char aszA[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    BOOL afAlarm[ANZEIGE_ZEILEN];
    // The fourth argument receives one flag per returned line, TRUE where the line is to be
    // painted red; only the alarm lines get it.
    ULONG cA = AnzeigeZeilen(&tAlarm, aszA, ANZEIGE_ZEILEN, afAlarm);
    ASSERT_EQ(cA, 5u);
    // Formats a Unix time as local day.month.year hours:minutes, the form the alarm line uses, so
    // the expected text follows the machine's time zone.
    auto seit = [](int64_t ll) {
        time_t t = static_cast<time_t>(ll);
        struct tm tm;
        localtime_r(&t, &tm);
        char sz[32];
        std::strftime(sz, sizeof sz, "%d.%m.%Y %H:%M", &tm);
        return std::string(sz);
    };
    EXPECT_EQ(Cp850ToUtf8(std::string(aszA[0])),
              "Alarm seit " + seit(1000000) + ": Schnittstelle nicht offen: Gerät fehlt");
    EXPECT_EQ(Cp850ToUtf8(std::string(aszA[1])),
              "Alarm seit " + seit(2000000) + ": nur noch 9 MB frei (Grenze 100 MB)");
    // The port line is plain ASCII, so it is compared without conversion.
    EXPECT_EQ(std::string(aszA[2]), "Schnittstelle: COM1 (/dev/ttyUSB0)");
    const BOOL afErwartet[] = {TRUE, TRUE, FALSE, FALSE, FALSE};
    for (ULONG i = 0; i < cA; ++i)
        EXPECT_EQ(afAlarm[i], afErwartet[i]) << i;

    // Fewer lines wanted: the first ones.
    char asz[2][CCH_ANZEIGEZEILE];
    // t would give four lines; with room for only two, the count returned is 2.
    EXPECT_EQ(AnzeigeZeilen(&t, asz, 2), 2u);
}

// The state messages that reached the client, then handed on.
int iZustandNachrichten = 0;
// The client's original window procedure, saved by Erstellen; ClientZaehlen passes every message
// on to it so the client keeps its own handling.
PFNWP pfnClientVorher = nullptr;
// Counts WM_USER + 1 messages, which the waits treat as state updates, and forwards all messages
// unchanged.
MRESULT EXPENTRY ClientZaehlen(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER + 1)
        ++iZustandNachrichten;
    return pfnClientVorher(hwnd, msg, mp1, mp2);
}

// Answers every message box with MBID_OK at once so no dialog blocks a test; SetUp passes it to
// ShellStarten.
ULONG BoxAntwort(HWND, PCSZ, PCSZ, ULONG)
{
    return MBID_OK;
}

// Fixture for tests on a real main window in a temp directory. SetUp starts the shell and
// Erstellen creates the window; TearDown kills any spawned zt48d, shuts the recorder down,
// destroys window, queue and anchor, and clears blAnzeiger so the next test starts as a recorder
// again.
class Hauptfenster : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ShellStarten(&hab, &hmq, BoxAntwort));
    }
    void TearDown() override
    {
        // A test that stops before ending its zt48d leaves the pid here; SIGKILL ends it and
        // waitpid reaps it.
        if (pidDienst > 0) {
            kill(pidDienst, SIGKILL);
            waitpid(pidDienst, nullptr, 0);
        }
        // The recorder's whole end: reader, log writer and the other threads.
        if (iComThreadID > 0) {
            // iComThreadID is nonzero only when the window started a recorder; viewer tests expect
            // it to stay 0, so nothing is shut down for them.
            AufzeichnungHerunterfahren(iComThreadID);
            iComThreadID = 0;
        }
        if (hwnd)
            WinDestroyWindow(hwnd);
        PlSetResponder(nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        blAnzeiger = FALSE;
        TempDirTest::TearDown();
    }

    void Erstellen()
    {
        ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                   FCF_ICON | FCF_SHELLPOSITION | FCF_TASKLIST;
        // The client class and the title are both ZT48; the client handle comes back through
        // hwndClient, which Gemalt, the waits and the commands use.
        hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "ZT48", "ZT48", WS_VISIBLE, NULLHANDLE,
                                  ID_RESOURCE, &hwndClient);
        ASSERT_NE(hwnd, 0u);
        // Subclassed right after creation so state messages from then on are counted; the previous
        // procedure is kept for forwarding.
        pfnClientVorher = WinSubclassWindow(hwndClient, ClientZaehlen);
    }

    // The text the client paints, in UTF-8.
    std::string Gemalt()
    {
        char sz[4096];
        // A negative result yields an empty string, so every find fails and a wait keeps polling.
        if (PlPaintedText(hwndClient, sz, sizeof sz) < 0)
            return "";
        return Cp850ToUtf8(std::string(sz));
    }

    // Waits (handling the window's messages) until a state message has come
    // and the painted text holds sTeil.
    bool WartenAufText(const std::string &sTeil, int iNachrichtenVorher)
    {
        // Passing -1 lets the first state message count; passing a count taken before a change
        // demands a later message, so text painted earlier cannot end the wait early.
        return WaitFor(
            [&] {
                return iZustandNachrichten > iNachrichtenVorher && Gemalt().find(sTeil) != std::string::npos;
            },
            30, true);
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
    HWND hwndClient = 0;
    // pid of a spawned zt48d, 0 when none runs; TearDown kills it if set.
    pid_t pidDienst = 0;
};

// Drives the window through open, receiving, lost, no device and back again by changing what the
// COM1 link in the temp directory points to.
TEST_F(Hauptfenster, ShowsReceptionLossAndReturn)
{
    auto pty = std::make_unique<Pty>();
    // COM1 is a link to the pty's slave side, whose name sSlave is expected in the port line.
    ASSERT_TRUE(pty->Open("COM1"));
    std::string sGeraet = pty->sSlave;
    iZustandNachrichten = 0;
    Erstellen();
    EXPECT_TRUE(WartenAufText("Zustand: offen, noch keine Zeile", -1)) << Gemalt();
    EXPECT_NE(Gemalt().find("Schnittstelle: COM1 (" + sGeraet + ")\n"), std::string::npos) << Gemalt();
    EXPECT_NE(Gemalt().find("Empfangene Zeilen seit Start: 0\n"), std::string::npos) << Gemalt();

    std::string sZeile = Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}});
    // n is taken before the write so only a state message sent after it can end the wait.
    int n = iZustandNachrichten;
    ASSERT_TRUE(pty->Write(sZeile + "\r\n"));
    EXPECT_TRUE(WartenAufText("Letzte Zeile: " + sZeile + "\n", n)) << Gemalt();
    EXPECT_NE(Gemalt().find("Zustand: empfängt, letzte Zeile vor weniger als 1 min\n"), std::string::npos)
        << Gemalt();
    EXPECT_NE(Gemalt().find("Empfangene Zeilen seit Start: 1, die letzte um "), std::string::npos);

    n = iZustandNachrichten;
    // The link is pointed at a device that does not exist before the pty closes, so the reader
    // first loses the line and its retries then find no device.
    ASSERT_EQ(unlink("COM1"), 0);
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM1"), 0);
    pty.reset();
    EXPECT_TRUE(WartenAufText("Zustand: Verbindung verloren, neuer Versuch alle 2 s\n", n)) << Gemalt();
    n = iZustandNachrichten;
    EXPECT_TRUE(WartenAufText("Schnittstelle: COM1 (/nirgends/ttyUSB0)\nZustand: Gerät nicht vorhanden", n))
        << Gemalt();

    // A resized window paints the same.
    std::string sVorher = Gemalt();
    // Resizing repaints; PlDispatchPending handles those messages first, and these short lines
    // must come out the same at the new width.
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 700, 300, SWP_SIZE);
    PlDispatchPending();
    EXPECT_EQ(Gemalt(), sVorher);

    n = iZustandNachrichten;
    // The dead link is removed so the new Pty can create COM1 afresh; a later retry opens it, and
    // since a line was received before, the state reads as receiving with its age.
    ASSERT_EQ(unlink("COM1"), 0);
    Pty ptyNeu;
    ASSERT_TRUE(ptyNeu.Open("COM1"));
    EXPECT_TRUE(
        WartenAufText("Schnittstelle: COM1 (" + ptyNeu.sSlave + ")\nZustand: empfängt, letzte Zeile vor", n))
        << Gemalt();

    // The text is checked right after the command is handled, without a wait.
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    EXPECT_NE(Gemalt().find("Zustand: keine Aufzeichnung"), std::string::npos) << Gemalt();
}

// A session bus of the test's own (dbus-daemon) with a notification service
// on it that keeps what it was asked to show.
class Benachrichtigungen : public QDBusVirtualObject
{
  public:
    // Answers only Notify calls. For those with all eight arguments it keeps summary|body
    // (arguments 3 and 4), the urgency from the hints map and the expire timeout, and it replies
    // to every Notify with the number of calls kept so far as the uint notification id.
    bool handleMessage(const QDBusMessage &msg, const QDBusConnection &verbindung) override
    {
        if (msg.member() != "Notify")
            return false;
        QList<QVariant> args = msg.arguments();
        if (args.size() >= 8) {
            gezeigt.push_back(args[3].toString().toStdString() + "|" + args[4].toString().toStdString());
            dringlich.push_back(qdbus_cast<QVariantMap>(args[6]).value("urgency").toInt());
            ablauf.push_back(args[7].toInt());
        }
        verbindung.send(msg.createReply(QVariant::fromValue(static_cast<uint>(gezeigt.size()))));
        return true;
    }
    // No introspection data is offered; callers reach Notify without it.
    QString introspect(const QString &) const override { return QString(); }
    // One entry per Notify call, in order of arrival; tests wait on its size.
    std::vector<std::string> gezeigt;
    std::vector<int> dringlich; // the urgency hint: 1 normal, 2 critical
    std::vector<int> ablauf;    // the timeout: 0 never
};

// Runs a session dbus-daemon of its own for one test and holds its address; the destructor
// terminates and reaps it, and a failed fork leaves pid at -1, which it skips.
class PrivaterBus
{
  public:
    // Forks dbus-daemon with --print-address aimed at a pipe's write end, then reads until the
    // first newline, which ends the address. Returns false if pipe fails or the pipe closes
    // without a newline, as when exec fails and the child exits with 127.
    bool Starten()
    {
        int afd[2];
        if (pipe(afd) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            // The child keeps only the write end; its number goes to the daemon on the command
            // line, and it stays open across exec because pipe sets no close-on-exec.
            close(afd[0]);
            std::string sFd = "--print-address=" + std::to_string(afd[1]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", sFd.c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent closes its write end so read returns 0 once the child side closes, instead of
        // blocking forever.
        close(afd[1]);
        char ach[512];
        ssize_t n;
        while ((n = read(afd[0], ach, sizeof ach)) > 0) {
            sAdresse.append(ach, static_cast<size_t>(n));
            if (sAdresse.find('\n') != std::string::npos)
                break;
        }
        close(afd[0]);
        if (sAdresse.find('\n') == std::string::npos)
            return false;
        sAdresse.erase(sAdresse.find('\n'));
        return true;
    }
    ~PrivaterBus()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = 0;
    std::string sAdresse;
};

// An alarm longer than the window is wide goes on below, broken between
// words: every word of its cause is in the window, no line wider than it.
TEST_F(Hauptfenster, LongAlarmWrapsBetweenWords)
{
    // The ini sets the three monitoring values to 0; the test then expects the red text to hold
    // the alarm it writes.
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nOhneZeileMinuten=0\nPortMinuten=0\nFreiMB=0\n");
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(pty->Open("COM1"));
    Erstellen();
    EXPECT_TRUE(WartenAufText("Zustand: offen, noch keine Zeile", -1)) << Gemalt();
    const std::string sUrsache =
        "ZT48.Log: kein Platz mehr auf dem Datenträger /var/lib/zt48 (noch 0 MB frei, "
        "die Aufzeichnung hält die Zeilen im Speicher, bis wieder Platz ist)";
    // The cause is passed in CP850, the window's encoding, and read back through Cp850ToUtf8.
    AlarmSchreiben(TRUE, Utf8ToCp850(sUrsache).c_str());
    std::vector<std::string> aZeilen;
    EXPECT_TRUE(WaitFor(
        [&] {
            char sz[4096];
            if (PlPaintedRedText(hwndClient, sz, sizeof sz) < 0)
                return false;
            std::string s = Cp850ToUtf8(std::string(sz)), sGanz;
            aZeilen.clear();
            // Splits the red text at newlines; a last piece without a newline is dropped.
            for (size_t pos = 0, lf; (lf = s.find('\n', pos)) != std::string::npos; pos = lf + 1)
                aZeilen.push_back(s.substr(pos, lf - pos));
            for (const std::string &sZeile : aZeilen)
                sGanz += (sGanz.empty() ? "" : " ") + sZeile;
            return aZeilen.size() > 1 && sGanz.find(": Schreiben gestört: " + sUrsache) != std::string::npos;
        },
        30, true))
        << ::testing::PrintToString(aZeilen);
    SWP swp;
    WinQueryWindowPos(hwndClient, &swp);
    // Each red line is measured in the application font and must fit the client's width from
    // WinQueryWindowPos.
    const QFontMetrics fm(QApplication::font());
    for (const std::string &sZeile : aZeilen)
        EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(sZeile)), swp.cx) << sZeile;
    AlarmSchreiben(FALSE, nullptr);
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
}

// An alarm of the recorder shows in red in the main window, with its text
// and since when, and as a desktop notification; its end takes the line
// away and is notified too.
TEST_F(Hauptfenster, AlarmShowsInRedAndOnTheDesktop)
{
    PrivaterBus bus;
    ASSERT_TRUE(bus.Starten()) << "dbus-daemon";
    // The exported address sends the window's notifications to this bus, where the connection
    // named dienst serves org.freedesktop.Notifications through benachrichtigungen.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.sAdresse.c_str(), 1);
    QDBusConnection dienst = QDBusConnection::connectToBus(QString::fromStdString(bus.sAdresse), "dienst");
    ASSERT_TRUE(dienst.isConnected());
    Benachrichtigungen benachrichtigungen;
    ASSERT_TRUE(dienst.registerVirtualObject("/org/freedesktop/Notifications", &benachrichtigungen));
    ASSERT_TRUE(dienst.registerService("org.freedesktop.Notifications"));

    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nOhneZeileMinuten=0\nPortMinuten=0\nFreiMB=0\n");
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(pty->Open("COM1"));
    iZustandNachrichten = 0;
    Erstellen();
    EXPECT_TRUE(WartenAufText("Zustand: offen, noch keine Zeile", -1)) << Gemalt();

    // The cause appears after Schreiben gestört: both in the red line and as the notification
    // body.
    AlarmSchreiben(TRUE, "ZT48.Log: kein Platz");
    auto rot = [this] {
        char sz[4096];
        return PlPaintedRedText(hwndClient, sz, sizeof sz) < 0 ? std::string() : Cp850ToUtf8(std::string(sz));
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string s = rot();
            // rfind at position 0 tests that the red text starts with the alarm line.
            return s.rfind("Alarm seit ", 0) == 0 &&
                   s.find(": Schreiben gestört: ZT48.Log: kein Platz\n") != std::string::npos;
        },
        30, true))
        << rot();
    // The other lines stay in the window's colour.
    EXPECT_EQ(rot().find("Schnittstelle"), std::string::npos);
    EXPECT_NE(Gemalt().find(": Schreiben gestört"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return benachrichtigungen.gezeigt.size() == 1; }, 30, true));
    EXPECT_EQ(benachrichtigungen.gezeigt.at(0), "ZT48: Alarm|Schreiben gestört: ZT48.Log: kein Platz");

    AlarmSchreiben(FALSE, nullptr);
    EXPECT_TRUE(WaitFor([&] { return rot().empty() && benachrichtigungen.gezeigt.size() == 2; }, 30, true))
        << rot();
    EXPECT_EQ(benachrichtigungen.gezeigt.at(1), "ZT48: Alarm beendet|Schreiben gestört: wieder in Ordnung");
    // Writing failed stays until dismissed; its end is normal news.
    EXPECT_EQ(benachrichtigungen.dringlich, (std::vector<int>{2, 1}));
    EXPECT_EQ(benachrichtigungen.ablauf, (std::vector<int>{0, -1}));
    EXPECT_EQ(Gemalt().find("Alarm seit"), std::string::npos);
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    // The named connection is dropped and the variable unset so later tests in this process do not
    // notify this bus, which ends with bus's destructor.
    QDBusConnection::disconnectFromBus("dienst");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A recorder's alarm reaches a viewer through the socket: a red line there
// too, and the desktop hears of it once; its end takes the line away.
std::string sRekorderBlock;
// Called by the socket server for the block it sends a viewer; tests change sRekorderBlock and
// then call PlSockWecken so the new block goes out.
std::string RekorderBlock()
{
    return sRekorderBlock;
}
std::mutex mtxRekorderZeilen;
std::vector<std::string> rekorderZeilen; // what viewers sent, under mtxRekorderZeilen
// Records each line a viewer sends; the lock guards the vector, which the tests read while
// polling.
void RekorderZeile(const std::string &sZeile)
{
    std::lock_guard<std::mutex> lock(mtxRekorderZeilen);
    rekorderZeilen.push_back(sZeile);
}

TEST_F(Hauptfenster, ViewerShowsTheRecordersAlarm)
{
    PrivaterBus bus;
    ASSERT_TRUE(bus.Starten()) << "dbus-daemon";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.sAdresse.c_str(), 1);
    QDBusConnection dienst = QDBusConnection::connectToBus(QString::fromStdString(bus.sAdresse), "dienst2");
    ASSERT_TRUE(dienst.isConnected());
    Benachrichtigungen benachrichtigungen;
    ASSERT_TRUE(dienst.registerVirtualObject("/org/freedesktop/Notifications", &benachrichtigungen));
    ASSERT_TRUE(dienst.registerService("org.freedesktop.Notifications"));

    // The block is key=value lines ended by an empty line; the viewer's Aufzeichnung line shows
    // the pid and role given here, and the alarm entry carries type, time stamp and text.
    const std::string sKopf = "port=COM1\ngeraet=/dev/ttyUSB0\nzustand=kein_geraet\nzeilen=0\nschreiben=ok\n"
                              "pid=4711\nrolle=dienst\n";
    sRekorderBlock =
        sKopf + "alarm=PORT 2026-12-17T10:00:00+01:00 Schnittstelle seit 17.12.2026 09:55 nicht offen\n\n";
    // The test serves ZUSTAND_SOCKET itself with the two callbacks, without zt48d.
    PlSockServer *pServer = PlSockStarten(ZUSTAND_SOCKET, {RekorderBlock, RekorderZeile});
    ASSERT_NE(pServer, nullptr);

    // With blAnzeiger set, the window does not start a recorder and reads the state from the
    // socket.
    blAnzeiger = TRUE;
    iZustandNachrichten = 0;
    Erstellen();
    auto rot = [this] {
        char sz[4096];
        return PlPaintedRedText(hwndClient, sz, sizeof sz) < 0 ? std::string() : Cp850ToUtf8(std::string(sz));
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            return rot().find(": Schnittstelle seit 17.12.2026 09:55 nicht offen\n") != std::string::npos;
        },
        30, true))
        << Gemalt();
    // Below the line that says who records.
    EXPECT_EQ(Gemalt().rfind("Aufzeichnung: im Dienst (Prozess 4711)\nAlarm seit ", 0), 0u) << Gemalt();
    EXPECT_TRUE(WaitFor([&] { return benachrichtigungen.gezeigt.size() == 1; }, 30, true));
    EXPECT_EQ(benachrichtigungen.gezeigt.at(0),
              "ZT48: Alarm|Schnittstelle seit 17.12.2026 09:55 nicht offen");

    // A block without the alarm entry ends the alarm; PlSockWecken makes the server send it now.
    sRekorderBlock = sKopf + "\n";
    PlSockWecken(pServer);
    EXPECT_TRUE(WaitFor([&] { return rot().empty() && benachrichtigungen.gezeigt.size() == 2; }, 30, true))
        << rot();
    EXPECT_EQ(benachrichtigungen.gezeigt.at(1),
              "ZT48: Alarm beendet|Schnittstelle nicht offen: wieder in Ordnung");
    EXPECT_EQ(benachrichtigungen.dringlich, (std::vector<int>{2, 1}));

    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    PlSockBeenden(pServer);
    blAnzeiger = FALSE;
    QDBusConnection::disconnectFromBus("dienst2");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Lines the recorder gave up stay in the viewer's window, also once writing
// works again, until "Quittieren" asks the recorder to start the count anew.
TEST_F(Hauptfenster, ViewerKeepsTheMissingLinesUntilAcknowledged)
{
    // With nicht_geschrieben=3 the viewer shows the missing-lines line that points to Quittieren,
    // although writing is reported ok.
    const std::string sKopf = "port=COM1\ngeraet=/dev/ttyUSB0\nzustand=empfaengt\nzeilen=40\nschreiben=ok\n"
                              "pid=4711\nrolle=dienst\nausstehend=0\n";
    sRekorderBlock = sKopf + "nicht_geschrieben=3\n\n";
    {
        std::lock_guard<std::mutex> lock(mtxRekorderZeilen);
        rekorderZeilen.clear();
    }
    PlSockServer *pServer = PlSockStarten(ZUSTAND_SOCKET, {RekorderBlock, RekorderZeile});
    ASSERT_NE(pServer, nullptr);
    blAnzeiger = TRUE;
    Erstellen();
    EXPECT_TRUE(WaitFor(
        [&] {
            return Gemalt().find("Nicht protokollierte Zeilen seit Start: 3 (Verbindungen - Quittieren)\n") !=
                   std::string::npos;
        },
        30, true))
        << Gemalt();
    // Acknowledging makes the viewer send the line QUITTIEREN; the vector must then hold exactly
    // that one line.
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_QUITTIEREN), MPVOID);
    EXPECT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mtxRekorderZeilen);
            return rekorderZeilen == std::vector<std::string>{"QUITTIEREN"};
        },
        30, true));
    // Only the recorder's answer, a zero count and a quittiert entry, takes the line away.
    sRekorderBlock = sKopf + "nicht_geschrieben=0\nquittiert=2026-12-17T10:00:00+01:00\n\n";
    PlSockWecken(pServer);
    EXPECT_TRUE(WaitFor([&] { return Gemalt().find("Nicht protokollierte") == std::string::npos; }, 30, true))
        << Gemalt();
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    PlSockBeenden(pServer);
    blAnzeiger = FALSE;
}

// True when this process holds the file open.
bool SelbstOffen(const std::string &sPfad)
{
    // Compares each link target under /proc/self/fd with sPfad exactly; a link that cannot be read
    // gives an empty path, and an unreadable directory gives an empty loop, both counting as not
    // open.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(e.path(), ec2).string() == sPfad)
            return true;
    }
    return false;
}

std::string Titel(HWND hwndFrame)
{
    char sz[256] = "";
    // Reads at most 255 characters of the frame's title; the empty initialiser yields an empty
    // string if nothing is written.
    WinQueryWindowText(hwndFrame, sizeof sz, sz);
    return Cp850ToUtf8(std::string(sz));
}

// Beside a running zt48d the window shows the service's state as it
// changes, says so in its title, never opens the port, writes nothing, and
// shows at once when the service ends; a service that comes back is found.
TEST_F(Hauptfenster, ViewerShowsTheServicesStateAndItsEnd)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    char *argv[] = {const_cast<char *>(ZT48D), nullptr};
    // zt48d inherits the environment and working directory, so it finds COM1 in the temp
    // directory; the wait on ZUSTAND_SOCKET makes it serve before the viewer starts.
    ASSERT_EQ(posix_spawn(&pidDienst, ZT48D, nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(WaitFor([] { return FileExists(ZUSTAND_SOCKET); }, 30, false));

    blAnzeiger = TRUE;
    iZustandNachrichten = 0;
    Erstellen();
    std::string sProzess = "Aufzeichnung: im Dienst (Prozess " + std::to_string(pidDienst) + ")\n";
    EXPECT_TRUE(WartenAufText(
        sProzess + "Schnittstelle: COM1 (" + pty.sSlave + ")\nZustand: offen, noch keine Zeile\n", -1))
        << Gemalt();
    EXPECT_EQ(Titel(hwnd), "ZT48 - Anzeige");

    std::string sZeile = Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}});
    int n = iZustandNachrichten;
    ASSERT_TRUE(pty.Write(sZeile + "\r\n"));
    EXPECT_TRUE(WartenAufText("Empfangene Zeilen seit Start: 1, die letzte um ", n)) << Gemalt();
    EXPECT_NE(Gemalt().find("Letzte Zeile: " + sZeile + "\n"), std::string::npos) << Gemalt();
    // The age of the last line from the time the service sent.
    EXPECT_NE(Gemalt().find("Zustand: empfängt, letzte Zeile vor weniger als 1 min\n"), std::string::npos)
        << Gemalt();
    // The viewer must not hold the slave open and must not have started a reader thread.
    EXPECT_FALSE(SelbstOffen(pty.sSlave));
    EXPECT_EQ(iComThreadID, 0);

    // The service ends: at once a recording that has stopped.
    n = iZustandNachrichten;
    // SIGTERM lets zt48d end normally and remove its socket, checked below; pidDienst is cleared
    // so TearDown does not kill it again.
    ASSERT_EQ(kill(pidDienst, SIGTERM), 0);
    int iStatus = 0;
    ASSERT_EQ(waitpid(pidDienst, &iStatus, 0), pidDienst);
    pidDienst = 0;
    EXPECT_TRUE(WartenAufText("Aufzeichnung: beendet, kein Programm zeichnet auf\n", n)) << Gemalt();
    EXPECT_NE(Gemalt().find("Zustand: keine Aufzeichnung\n"), std::string::npos) << Gemalt();
    // An alarm as the others: in red until a recorder answers again.
    auto rot = [this] {
        char sz[4096];
        return PlPaintedRedText(hwndClient, sz, sizeof sz) < 0 ? std::string() : Cp850ToUtf8(std::string(sz));
    };
    EXPECT_NE(rot().find("Aufzeichnung: beendet, kein Programm zeichnet auf"), std::string::npos) << rot();
    // What it said last stays to be seen.
    EXPECT_NE(Gemalt().find("Schnittstelle: COM1 (" + pty.sSlave + ")\n"), std::string::npos) << Gemalt();
    EXPECT_NE(Gemalt().find("Letzte Zeile: " + sZeile + "\n"), std::string::npos) << Gemalt();
    EXPECT_EQ(Titel(hwnd), "ZT48 - Anzeige (keine Aufzeichnung)");
    EXPECT_FALSE(FileExists(ZUSTAND_SOCKET));

    // Back again: found without a restart of the viewer.
    n = iZustandNachrichten;
    // A new zt48d on the same socket path; the viewer finds it without a restart, and its red line
    // goes.
    ASSERT_EQ(posix_spawn(&pidDienst, ZT48D, nullptr, nullptr, argv, environ), 0);
    EXPECT_TRUE(WartenAufText("Aufzeichnung: im Dienst (Prozess " + std::to_string(pidDienst) + ")\n", n))
        << Gemalt();
    EXPECT_TRUE(WaitFor([&] { return rot().empty(); }, 30, true)) << rot();

    // Ending the viewer leaves the recording running.
    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    // Signal 0 only tests that the process exists; connecting shows the socket still serves after
    // the viewer ended.
    EXPECT_EQ(kill(pidDienst, 0), 0);
    int fd = PlSockVerbinden(ZUSTAND_SOCKET);
    EXPECT_GE(fd, 0);
    PlSockTrennen(fd);
}

// The privacy rule in force shows in the window, and a shortened line is
// shown as it was stored.
TEST_F(Hauptfenster, ShowsThePrivacyRuleAndTheShortenedLine)
{
    // Three digits are cut for extensions 15 and 16; the line below comes from Tln 15, so its
    // number loses its last three digits.
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nKuerzenStellen=3\nKuerzenNebenstellen=15,16\n");
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    iZustandNachrichten = 0;
    Erstellen();
    EXPECT_TRUE(WartenAufText("Datenschutz: Zielnummern gekürzt um 3 Stellen (Nebenstellen 15, 16)\n", -1))
        << Gemalt();
    int n = iZustandNachrichten;
    ASSERT_TRUE(pty.Write(
        Zeile({{1, "Verb."}, {11, "Tln 15"}, {20, "05.03.96"}, {30, "14:07"}, {45, "  08912345678"}}) +
        "\r\n"));
    EXPECT_TRUE(WartenAufText(
        "Letzte Zeile: " +
            Zeile({{1, "Verb."}, {11, "Tln 15"}, {20, "05.03.96"}, {30, "14:07"}, {45, "  08912345xxx"}}) +
            "\n",
        n))
        << Gemalt();
    // The full number must not appear anywhere in the painted text.
    EXPECT_EQ(Gemalt().find("08912345678"), std::string::npos);
}

} // namespace
