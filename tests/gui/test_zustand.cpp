// The recording's state in the main window's client area: its text for each
// state, and the real window on a pseudo-terminal that is read, lost and
// back, the text read back from the window as it paints it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "anzeige.h"
#include "guiwarten.h"
#include "plcodepage.h"
#include "plthread.h"
#include "shellstart.h"
#include "tempdir.h"
#include "zt48.h"
#include "zt48com.h"
#include "spaltenzeile.h"

namespace
{

std::string Zeilen(const tAnzeigetyp &t)
{
    char asz[ANZEIGE_ZEILEN][CCH_ANZEIGEZEILE];
    ULONG c = AnzeigeZeilen(&t, asz, ANZEIGE_ZEILEN);
    std::string s;
    for (ULONG i = 0; i < c; ++i)
        s += Cp850ToUtf8(std::string(asz[i])) + "\n";
    return s;
}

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
        std::strcpy(t.tCom.szGruppe, "dialout");
        EXPECT_EQ(Zeilen(t), std::string("Schnittstelle: COM1 (/dev/ttyUSB0)\n") + f.pszZeile +
                                 "\nEmpfangene Zeilen seit Start: 0\n");
    }

    tAnzeigetyp t = Anzeige(COMZ_EMPFANG);
    t.tCom.ulZeilen = 1234;
    t.tCom.fLetzte = TRUE;
    t.tCom.llLetzteZeit = 1000000;
    t.llJetzt = 1000000 + 3 * 60 + 59;
    t.tCom.bStunde = 9;
    t.tCom.bMinute = 5;
    t.tCom.bSekunde = 7;
    std::strcpy(t.tCom.szLetzteZeile, "Verb.     Tln 12   05.03.96  14:07");
    EXPECT_EQ(Zeilen(t), "Schnittstelle: COM1 (/dev/ttyUSB0)\nZustand: empfängt, letzte Zeile vor 3 min\n"
                         "Empfangene Zeilen seit Start: 1234, die letzte um 09:05:07\n"
                         "Letzte Zeile: Verb.     Tln 12   05.03.96  14:07\n");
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
        EXPECT_NE(Zeilen(tAlter).find(std::string("\n") + a.pszZeile + "\n"), std::string::npos)
            << Zeilen(tAlter);
    }
    // Fewer lines wanted: the first ones.
    char asz[2][CCH_ANZEIGEZEILE];
    EXPECT_EQ(AnzeigeZeilen(&t, asz, 2), 2u);
}

// The state messages that reached the client, then handed on.
int iZustandNachrichten = 0;
PFNWP pfnClientVorher = nullptr;
MRESULT EXPENTRY ClientZaehlen(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_USER + 1)
        ++iZustandNachrichten;
    return pfnClientVorher(hwnd, msg, mp1, mp2);
}

ULONG BoxAntwort(HWND, PCSZ, PCSZ, ULONG)
{
    return MBID_OK;
}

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
        if (iComThreadID > 0) {
            ComStoppen();
            JoinThread(iComThreadID);
            iComThreadID = 0;
        }
        if (hwnd)
            WinDestroyWindow(hwnd);
        PlSetResponder(nullptr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        TempDirTest::TearDown();
    }

    void Erstellen()
    {
        ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                   FCF_ICON | FCF_SHELLPOSITION | FCF_TASKLIST;
        hwnd = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "ZT48", "ZT48", WS_VISIBLE, NULLHANDLE,
                                  ID_RESOURCE, &hwndClient);
        ASSERT_NE(hwnd, 0u);
        pfnClientVorher = WinSubclassWindow(hwndClient, ClientZaehlen);
    }

    // The text the client paints, in UTF-8.
    std::string Gemalt()
    {
        char sz[4096];
        if (PlPaintedText(hwndClient, sz, sizeof sz) < 0)
            return "";
        return Cp850ToUtf8(std::string(sz));
    }

    // Waits (handling the window's messages) until a state message has come
    // and the painted text holds sTeil.
    bool WartenAufText(const std::string &sTeil, int iNachrichtenVorher)
    {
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
};

TEST_F(Hauptfenster, ShowsReceptionLossAndReturn)
{
    auto pty = std::make_unique<Pty>();
    ASSERT_TRUE(pty->Open("COM1"));
    std::string sGeraet = pty->sSlave;
    iZustandNachrichten = 0;
    Erstellen();
    EXPECT_TRUE(WartenAufText("Zustand: offen, noch keine Zeile", -1)) << Gemalt();
    EXPECT_NE(Gemalt().find("Schnittstelle: COM1 (" + sGeraet + ")\n"), std::string::npos) << Gemalt();
    EXPECT_NE(Gemalt().find("Empfangene Zeilen seit Start: 0\n"), std::string::npos) << Gemalt();

    std::string sZeile = Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}});
    int n = iZustandNachrichten;
    ASSERT_TRUE(pty->Write(sZeile + "\r\n"));
    EXPECT_TRUE(WartenAufText("Letzte Zeile: " + sZeile + "\n", n)) << Gemalt();
    EXPECT_NE(Gemalt().find("Zustand: empfängt, letzte Zeile vor weniger als 1 min\n"), std::string::npos)
        << Gemalt();
    EXPECT_NE(Gemalt().find("Empfangene Zeilen seit Start: 1, die letzte um "), std::string::npos);

    n = iZustandNachrichten;
    ASSERT_EQ(unlink("COM1"), 0);
    ASSERT_EQ(symlink("/nirgends/ttyUSB0", "COM1"), 0);
    pty.reset();
    EXPECT_TRUE(WartenAufText("Zustand: Verbindung verloren, neuer Versuch alle 2 s\n", n)) << Gemalt();
    n = iZustandNachrichten;
    EXPECT_TRUE(WartenAufText("Schnittstelle: COM1 (/nirgends/ttyUSB0)\nZustand: Gerät nicht vorhanden", n))
        << Gemalt();

    // A resized window paints the same.
    std::string sVorher = Gemalt();
    WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 700, 300, SWP_SIZE);
    PlDispatchPending();
    EXPECT_EQ(Gemalt(), sVorher);

    n = iZustandNachrichten;
    ASSERT_EQ(unlink("COM1"), 0);
    Pty ptyNeu;
    ASSERT_TRUE(ptyNeu.Open("COM1"));
    EXPECT_TRUE(
        WartenAufText("Schnittstelle: COM1 (" + ptyNeu.sSlave + ")\nZustand: empfängt, letzte Zeile vor", n))
        << Gemalt();

    WinSendMsg(hwndClient, WM_COMMAND, MPFROMSHORT(IDM_BEENDEN), MPVOID);
    EXPECT_NE(Gemalt().find("Zustand: keine Aufzeichnung"), std::string::npos) << Gemalt();
}

} // namespace
