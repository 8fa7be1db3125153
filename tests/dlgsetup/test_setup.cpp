// Dialog 404 "Setup" on Qt's offscreen platform with pseudo-terminals as
// ports: the model buttons and the configurator file, the file checks on
// "Suchen" and "OK", the save question, the port change with the reader
// running, "Abbruch", stored values outside the buttons, and the way out
// when no port can be opened; and the setup of a viewer beside a running
// zt48d, which saves the settings and hands them to the service.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <filesystem>
#include <functional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "guiwarten.h"
#include "prozess.h"
#include "dialogtest.h"
#include "zt48com.h"
#include "plcodepage.h"
#include "plfile.h"
#include "plsocket.h"
#include "zt48file.h"
#include "zustand.h"

extern char **environ;

namespace
{

const char *const MELDUNG_PORT = "Ungültigen ComPort ausgewählt!\nBitte ändern";
const char *const MELDUNG_CFG = "Ungültiges CFG - File!\nBitte ändern";

using SetupDlg = DialogTest;

// The error boxes: text, title "Fehler", OK with the error icon, movable,
// owned by the dialog.
void ErwarteFehler(const Box &b, const char *pszText, HWND hwndDlg)
{
    EXPECT_EQ(b.sText, Cp850(pszText));
    EXPECT_EQ(b.sTitle, "Fehler");
    EXPECT_EQ(b.flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
    EXPECT_EQ(b.hwndOwner, hwndDlg);
}

TEST_F(SetupDlg, NorviEmptiesAndDisablesTheConfiguratorKavroRefillsIt)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    WriteFileBytes("anlage.cfg", KonfiguratorDatei());
    EinstellungenSpeichern([](tSetuptyp &t) { std::strcpy(t.szCfgFileName, "anlage.cfg"); });
    ulAntwortFrage = MBID_YES;

    ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
        // Stored model 1: chosen, its file shown and usable.
        EXPECT_TRUE(Gewaehlt(h, SETUP_KAVRO));
        EXPECT_FALSE(Gewaehlt(h, SETUP_NORVI));
        EXPECT_TRUE(Gewaehlt(h, SETUP_COM1));
        EXPECT_EQ(FeldText(h, SETUP_CFGFILE), "anlage.cfg");
        for (ULONG id : {SETUP_CFGTEXT, SETUP_CFGFILE, SETUP_CFGSUCHEN})
            EXPECT_TRUE(Aktiv(h, id)) << id;

        Klicken(h, SETUP_NORVI);
        EXPECT_TRUE(Gewaehlt(h, SETUP_NORVI));
        EXPECT_FALSE(Gewaehlt(h, SETUP_KAVRO));
        EXPECT_EQ(FeldText(h, SETUP_CFGFILE), "");
        for (ULONG id : {SETUP_CFGTEXT, SETUP_CFGFILE, SETUP_CFGSUCHEN})
            EXPECT_FALSE(Aktiv(h, id)) << id;

        // Back to model 1: enabled again, the file gone.
        Klicken(h, SETUP_KAVRO);
        EXPECT_EQ(FeldText(h, SETUP_CFGFILE), "");
        for (ULONG id : {SETUP_CFGTEXT, SETUP_CFGFILE, SETUP_CFGSUCHEN})
            EXPECT_TRUE(Aktiv(h, id)) << id;

        // Every click on "Kavro ZT48" refills the field from the working copy.
        WinSetDlgItemText(h, SETUP_CFGFILE, "getippt.cfg");
        Klicken(h, SETUP_KAVRO);
        EXPECT_EQ(FeldText(h, SETUP_CFGFILE), "");

        Befehl(h, DID_OK);
    });
    EXPECT_EQ(ul, 1u);
    // The emptied file name made the copy differ; saved on Yes.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sText, "Sollen die Einstellungen gespeichert werden?");
    EXPECT_EQ(boxes[0].sTitle, "Einstellungen speichern");
    EXPECT_EQ(boxes[0].flStyle, MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
    EXPECT_STREQ(tSetupDaten.szCfgFileName, "");
    EXPECT_EQ(int32_t(tSetupDaten.blZT48), 1);
    EXPECT_STREQ(GespeicherteEinstellungen().szCfgFileName, "");
}

// "Suchen" for the configurator file: what is tested, and what the field
// shows afterwards.
TEST_F(SetupDlg, SuchenChecksTheChosenOrTheCurrentFile)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    WriteFileBytes("gut.cfg", KonfiguratorDatei());
    WriteFileBytes("kurz.cfg", KonfiguratorDatei().substr(0, 15211));
    std::string sFremd = KonfiguratorDatei();
    sFremd[0] = 'd';
    WriteFileBytes("fremd.cfg", sFremd);
    const struct {
        const char *pszName;
        const char *pszGesetzt; // configurator file in the settings
        LONG lAntwort;
        const char *pszGewaehlt;
        bool fMeldung;
        const char *pszFeld; // field 309 afterwards
    } cases[] = {
        {"cancelled with none set", "", DID_CANCEL, "", true, ""},
        {"cancelled with a good one set", "gut.cfg", DID_CANCEL, "", false, "gut.cfg"},
        {"cancelled with a missing one set", "weg.cfg", DID_CANCEL, "", true, ""},
        {"good file chosen", "", DID_OK, "gut.cfg", false, "gut.cfg"},
        {"short file chosen", "gut.cfg", DID_OK, "kurz.cfg", true, ""},
        {"foreign header chosen", "", DID_OK, "fremd.cfg", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        boxes.clear();
        dateiDialoge.clear();
        EinstellungenSpeichern([&c](tSetuptyp &t) { std::strcpy(t.szCfgFileName, c.pszGesetzt); });
        lAntwortDatei = c.lAntwort;
        sAntwortDatei = c.pszGewaehlt;
        HWND hwndDlg = 0;
        ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [&](HWND h) {
            hwndDlg = h;
            Befehl(h, SETUP_CFGSUCHEN);
            EXPECT_EQ(FeldText(h, SETUP_CFGFILE), c.pszFeld);
            EXPECT_TRUE(WinIsWindowVisible(h));
            Befehl(h, DID_CANCEL);
        });
        EXPECT_EQ(ul, 2u);
        ASSERT_EQ(dateiDialoge.size(), 1u);
        EXPECT_EQ(std::string(dateiDialoge[0].pszTitle), Cp850("Anlagen CFG-File auswählen"));
        EXPECT_STREQ(dateiDialoge[0].pszOKButton, "OK");
        EXPECT_STREQ(dateiDialoge[0].szFullFile, "ZT48.CFG");
        EXPECT_EQ(dateiDialoge[0].fl, FDS_CENTER | FDS_OPEN_DIALOG);
        ASSERT_EQ(boxes.size(), c.fMeldung ? 1u : 0u);
        if (c.fMeldung)
            ErwarteFehler(boxes[0], MELDUNG_CFG, hwndDlg);
        // "Abbruch" leaves the settings and their file alone.
        EXPECT_STREQ(tSetupDaten.szCfgFileName, c.pszGesetzt);
        EXPECT_STREQ(GespeicherteEinstellungen().szCfgFileName, c.pszGesetzt);
    }
}

TEST_F(SetupDlg, BadTypedConfiguratorKeepsTheDialogOpenAndIsCheckedAgain)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    WriteFileBytes("anlage.cfg", "kein Konfigurator");
    ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
        WinSetDlgItemText(h, SETUP_CFGFILE, "anlage.cfg");
        Befehl(h, DID_OK);
        EXPECT_TRUE(WinIsWindowVisible(h));
        ASSERT_EQ(boxes.size(), 1u);
        ErwarteFehler(boxes[0], MELDUNG_CFG, h);
        EXPECT_EQ(FeldText(h, SETUP_CFGFILE), "anlage.cfg");

        // Mended meanwhile: the next "OK" checks the field again and passes.
        WriteFileBytes("anlage.cfg", KonfiguratorDatei());
        Befehl(h, DID_OK);
    });
    EXPECT_EQ(ul, 1u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].sText, "Sollen die Einstellungen gespeichert werden?");
    // Answered No: taken over for this run, nothing written.
    EXPECT_STREQ(tSetupDaten.szCfgFileName, "anlage.cfg");
    EXPECT_FALSE(FileExists("ZT48Cfg.Dat"));
}

// Nothing changed: no question, even when the stored record carries bytes
// behind its texts' terminators and a name without one.
TEST_F(SetupDlg, OkWithoutChangeAsksNothing)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    const struct {
        const char *pszName;
        bool fDatei;
    } cases[] = {{"no settings file", false}, {"file with bytes behind the terminators", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        boxes.clear();
        unlink("ZT48Cfg.Dat");
        if (c.fDatei)
            EinstellungenSpeichern([](tSetuptyp &t) {
                std::memset(t.szPbkFileName, 'x', sizeof t.szPbkFileName);
                std::strcpy(t.szPbkFileName, "fax.pbk");
                std::memcpy(t.BezTln[2] + 7, "Rest", 4);
            });
        std::string sVorher = ReadFileBytes("ZT48Cfg.Dat");
        ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
            EXPECT_EQ(FeldText(h, SETUP_NAME11), "Tln 11");
            Befehl(h, DID_OK);
        });
        EXPECT_EQ(ul, 1u);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(ReadFileBytes("ZT48Cfg.Dat"), sVorher);
    }
}

// Names, phone book and an empty configurator file taken over on Yes.
TEST_F(SetupDlg, YesSavesNamesAndPhoneBook)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ulAntwortFrage = MBID_YES;
    lAntwortDatei = DID_OK;
    sAntwortDatei = "/daten/fax/default.pbk";
    ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
        WinSetDlgItemText(h, SETUP_NAME11, Cp850("Büro").c_str());
        // Longer than the field takes.
        WinSetDlgItemText(h, SETUP_NAME11 + 7, "Werkstatt und Lager hinten");
        Befehl(h, SETUP_PBKSUCHEN);
        EXPECT_EQ(FeldText(h, SETUP_PBKFILE), "/daten/fax/default.pbk");
        Befehl(h, DID_OK);
    });
    EXPECT_EQ(ul, 1u);
    ASSERT_EQ(dateiDialoge.size(), 1u);
    EXPECT_EQ(std::string(dateiDialoge[0].pszTitle), Cp850("Telefonbuch (Faxworks kompatibel) auswählen"));
    EXPECT_STREQ(dateiDialoge[0].szFullFile, "default.pbk");
    ASSERT_EQ(boxes.size(), 1u);
    tSetuptyp t = GespeicherteEinstellungen();
    EXPECT_EQ(std::string(t.BezTln[0]), Cp850("Büro"));
    EXPECT_STREQ(t.BezTln[1], "Tln 12");
    EXPECT_STREQ(t.BezTln[7], "Werkstatt und Lager ");
    EXPECT_STREQ(t.szPbkFileName, "/daten/fax/default.pbk");
    EXPECT_STREQ(t.szCfgFileName, "");
    EXPECT_EQ(0, std::memcmp(&t, &tSetupDaten, sizeof t));
}

// Port and a name changed and the answer No: both alike hold for this run
// (the reader reads the new port, reports and the next opening show the new
// name), the file keeps the old ones, and so does the next start.
TEST_F(SetupDlg, PortAndNameChangedAnsweredNoHoldForThisRunOnly)
{
    Pty pty1, pty2;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_TRUE(pty2.Open("COM2"));
    EinstellungenSpeichern([](tSetuptyp &) {});
    std::string sVorher = ReadFileBytes("ZT48Cfg.Dat");
    ReaderStarten("COM1");

    ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
        Klicken(h, SETUP_COM2);
        WinSetDlgItemText(h, SETUP_NAME11 + 1, "Lager");
        Befehl(h, DID_OK);
    });
    EXPECT_EQ(ul, 1u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sText, "Sollen die Einstellungen gespeichert werden?");
    EXPECT_STREQ(tSetupDaten.ComPort, "COM2");
    EXPECT_STREQ(tSetupDaten.BezTln[1], "Lager");
    EXPECT_EQ(ReadFileBytes("ZT48Cfg.Dat"), sVorher);
    EXPECT_TRUE(pty1.SlaveClosed());

    ASSERT_TRUE(pty2.Write(Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}}) + "\r\n"));
    EXPECT_TRUE(
        WaitFor([] { return ReadFileBytes("ZT48.Log").find("Tln 12") != std::string::npos; }, 10, false));

    ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
        EXPECT_FALSE(Gewaehlt(h, SETUP_COM1));
        EXPECT_TRUE(Gewaehlt(h, SETUP_COM2));
        EXPECT_EQ(FeldText(h, SETUP_NAME11 + 1), "Lager");
        WinDismissDlg(h, 1);
    });
    EXPECT_EQ(ul, 1u);
    // The next start reads the file: the old port and name.
    ASSERT_EQ(SetupDatenLoad("ZT48Cfg.Dat"), 0u);
    EXPECT_STREQ(tSetupDaten.ComPort, "COM1");
    EXPECT_STREQ(tSetupDaten.BezTln[1], "Tln 12");
}

// "Abbruch" (and Esc) keeps the stored port whatever was clicked, also after
// an "OK" that opened the clicked port and then stopped at a bad
// configurator file: the stored port is read afterwards, the clicked one is
// let go, and the settings stay as they were.
TEST_F(SetupDlg, AbbruchKeepsTheStoredPortWhateverWasClicked)
{
    Pty pty1, pty3;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_TRUE(pty3.Open("COM3"));
    WriteFileBytes("anlage.cfg", "kein Konfigurator");
    ReaderStarten("COM1");
    const struct {
        const char *pszName;
        std::function<void(HWND)> fnVorher;
        size_t cBoxen;
    } faelle[] = {
        {"clicked only", [](HWND) {}, 0},
        {"opened by an OK that stopped",
         [&pty3](HWND h) {
             WinSetDlgItemText(h, SETUP_CFGFILE, "anlage.cfg");
             Befehl(h, DID_OK);
             EXPECT_TRUE(WinIsWindowVisible(h));
             EXPECT_FALSE(pty3.SlaveClosed()); // the clicked port is open now
         },
         1},
    };
    int iZeile = 0;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        boxes.clear();
        ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [&f](HWND h) {
            Klicken(h, SETUP_COM3);
            WinSetDlgItemText(h, SETUP_NAME11, "Chef");
            f.fnVorher(h);
            WinSendMsg(h, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        });
        EXPECT_EQ(ul, 2u);
        EXPECT_EQ(boxes.size(), f.cBoxen);
        EXPECT_TRUE(WaitFor([&] { return pty3.SlaveClosed(); }, 30, false));
        EXPECT_FALSE(pty1.SlaveClosed());
        char szInKraft[8];
        ComPortInKraft(szInKraft, sizeof szInKraft);
        EXPECT_STREQ(szInKraft, "COM1");
        // The stored port is the one read.
        std::string sZeile = "Zeile " + std::to_string(++iZeile);
        ASSERT_TRUE(pty1.Write(Zeile({{1, sZeile}}) + "\r"));
        EXPECT_TRUE(
            WaitFor([&] { return ReadFileBytes("ZT48.Log").find(sZeile) != std::string::npos; }, 30, false));
        EXPECT_STREQ(tSetupDaten.ComPort, "COM1");
        EXPECT_EQ(tSetupDaten.ComPortNr, 1);
        EXPECT_STREQ(tSetupDaten.BezTln[0], "Tln 11");
        EXPECT_FALSE(FileExists("ZT48Cfg.Dat"));
    }
}

// A stored port number outside 1..4 selects no button; "OK" opens the port
// named in the record as stored, and nothing has changed. The same for a
// model flag other than 0 and 1: no model button, the file controls stay off.
TEST_F(SetupDlg, StoredValuesOutsideTheButtonsSelectNone)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM2"));
    for (uint16_t usNr : {uint16_t(0), uint16_t(5), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(usNr);
        boxes.clear();
        EinstellungenSpeichern([usNr](tSetuptyp &t) {
            t.ComPortNr = usNr;
            std::strcpy(t.ComPort, "COM2");
            t.blZT48 = 2;
        });
        ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
            for (ULONG id : {SETUP_COM1, SETUP_COM2, SETUP_COM3, SETUP_COM4, SETUP_KAVRO, SETUP_NORVI})
                EXPECT_FALSE(Gewaehlt(h, id)) << id;
            for (ULONG id : {SETUP_CFGTEXT, SETUP_CFGFILE, SETUP_CFGSUCHEN})
                EXPECT_FALSE(Aktiv(h, id)) << id;
            Befehl(h, DID_OK);
        });
        EXPECT_EQ(ul, 1u);
        EXPECT_TRUE(boxes.empty());
        EXPECT_NE(hfCOM, HFILE_NONE);
        EXPECT_EQ(tSetupDaten.ComPortNr, usNr);
    }
}

// No port can be opened: "OK" refuses and keeps the dialog open; "Abbruch"
// ends the dialog without a word, and the stored port, no better, is not
// open either; the settings are unchanged. Each message names the
// device and the cause.
TEST_F(SetupDlg, NoUsablePortOkRefusesAbbruchLeaves)
{
    WriteFileBytes("COM1", "kein Terminal");        // opens, fails at the bit rate
    ASSERT_EQ(symlink("/nirgends/tty", "COM2"), 0); // cannot be opened at all
    const std::string sCom1 = std::filesystem::canonical("COM1").string();
    const struct {
        ULONG idPort;
        std::string sUrsache;
    } faelle[] = {
        {SETUP_COM1, "COM1 (" + sCom1 + "): keine serielle Schnittstelle"},
        {SETUP_COM2, "COM2 (/nirgends/tty): Gerät nicht vorhanden"},
    };
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.idPort);
        boxes.clear();
        HWND hwndDlg = 0;
        ULONG idPort = f.idPort;
        ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [&hwndDlg, idPort](HWND h) {
            hwndDlg = h;
            Klicken(h, idPort);
            Befehl(h, DID_OK);
            EXPECT_TRUE(WinIsWindowVisible(h));
            Befehl(h, DID_OK);
            EXPECT_TRUE(WinIsWindowVisible(h));
            Befehl(h, DID_CANCEL);
        });
        EXPECT_EQ(ul, 2u);
        ASSERT_EQ(boxes.size(), 2u);
        std::string sText = std::string(MELDUNG_PORT) + "\n" + f.sUrsache;
        for (const Box &b : boxes)
            ErwarteFehler(b, sText.c_str(), hwndDlg);
        EXPECT_EQ(hfCOM, HFILE_NONE);
        EXPECT_STREQ(tSetupDaten.ComPort, "COM1");
        EXPECT_FALSE(FileExists("ZT48Cfg.Dat"));
    }
}

// A wrong port clicked by mistake, then "Abbruch": the dialog ends without
// trying it, and the port of the stored settings is open and read.
TEST_F(SetupDlg, AbbruchWithAnUnusablePortReopensTheStoredOne)
{
    Pty pty1;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_EQ(symlink("/nirgends/ttyUSB3", "COM3"), 0);
    EinstellungenSpeichern([](tSetuptyp &) {});
    ReaderStarten("COM1");
    ASSERT_TRUE(pty1.Write(Zeile({{1, "vorher"}}) + "\r"));
    ASSERT_TRUE(
        WaitFor([] { return ReadFileBytes("ZT48.Log").find("vorher") != std::string::npos; }, 30, false));

    ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [](HWND h) {
        Klicken(h, SETUP_COM3);
        Befehl(h, DID_CANCEL);
    });
    EXPECT_EQ(ul, 2u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(hfCOM, HFILE_NONE);
    EXPECT_FALSE(pty1.SlaveClosed());

    ASSERT_TRUE(pty1.Write(Zeile({{1, "nachher"}}) + "\r"));
    EXPECT_TRUE(
        WaitFor([] { return ReadFileBytes("ZT48.Log").find("nachher") != std::string::npos; }, 30, false));
    EXPECT_STREQ(tSetupDaten.ComPort, "COM1");
}

int RenameScheitert(const char *, const char *)
{
    errno = EACCES;
    return -1;
}

// A port that cannot be opened never leaves the line unread: the port in
// force is read while the new one is tried, while the message says why,
// and afterwards; it stays the one kept to, and no line that streams in
// meanwhile is lost.
TEST_F(SetupDlg, PortThatCannotBeOpenedLeavesTheOldOneReadAndNoLineLost)
{
    Pty pty1;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_EQ(symlink("/nirgends/ttyUSB3", "COM3"), 0);
    EinstellungenSpeichern([](tSetuptyp &) {});
    ReaderStarten("COM1");

    std::string sAlle;
    std::atomic<bool> fStopp{false}, fOk{true};
    std::atomic<int> iGeschrieben{0};
    std::thread schreiber([&] {
        for (int i = 0; !fStopp && fOk; ++i) {
            fOk = pty1.Write(Zeile({{1, "Zeile " + std::to_string(i)}}) + "\r\n");
            iGeschrieben = i + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // While the message is shown, a line sent now is read.
    fnBeiBox = [&](const Box &) {
        int iJetzt = iGeschrieben;
        std::string sZeile = Zeile({{1, "Zeile " + std::to_string(iJetzt)}}) + "\r\n";
        EXPECT_TRUE(
            WaitFor([&] { return ReadFileBytes("ZT48.Log").find(sZeile) != std::string::npos; }, 30, false))
            << "the port in force is not read while the message is shown";
    };
    HWND hwndDlg = 0;
    ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [&hwndDlg](HWND h) {
        hwndDlg = h;
        Klicken(h, SETUP_COM3);
        Befehl(h, DID_OK);
        EXPECT_TRUE(WinIsWindowVisible(h));
        Befehl(h, DID_CANCEL);
    });
    fnBeiBox = nullptr;
    EXPECT_EQ(ul, 2u);
    ASSERT_EQ(boxes.size(), 1u);
    ErwarteFehler(boxes[0],
                  (std::string(MELDUNG_PORT) + "\nCOM3 (/nirgends/ttyUSB3): Gerät nicht vorhanden").c_str(),
                  hwndDlg);
    char szInKraft[8];
    ComPortInKraft(szInKraft, sizeof szInKraft);
    EXPECT_STREQ(szInKraft, "COM1");
    EXPECT_STREQ(tSetupDaten.ComPort, "COM1");

    fStopp = true;
    schreiber.join();
    ASSERT_TRUE(fOk);
    for (int i = 0; i < iGeschrieben; ++i)
        sAlle += Zeile({{1, "Zeile " + std::to_string(i)}}) + "\r\n";
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes("ZT48.Log").size() >= sAlle.size(); }, 60, false));
    EXPECT_TRUE(ReadFileBytes("ZT48.Log") == sAlle) << "lines lost or torn across the attempt";
    EXPECT_FALSE(pty1.SlaveClosed());
}

// A viewer's setup: it opens no port and writes no file itself; the
// settings go to the service, which opens the port (or refuses one it cannot
// open and keeps reading its own), writes the file and answers.
TEST_F(SetupDlg, ViewerSavesAndTheServiceTakesTheSettings)
{
    Pty pty1, pty2;
    ASSERT_TRUE(pty1.Open("COM1"));
    ASSERT_TRUE(pty2.Open("COM2"));
    ASSERT_EQ(symlink("/nirgends/ttyUSB3", "COM3"), 0);
    const struct {
        const char *pszName;
        bool fDienst;       // a zt48d runs
        USHORT usPort;      // the port clicked
        bool fDarfNicht;    // unused
        const char *pszBox; // a part of the last message box
        ULONG flStil;
        const char *pszPortDienst; // the port the service then reads, or nullptr
    } faelle[] = {
        {"the service takes the port", true, SETUP_COM2, false,
         "Die Aufzeichnung hat die Einstellungen übernommen.", MB_OK | MB_INFORMATION | MB_MOVEABLE, "COM2"},
        {"the port does not open there: refused, the old one kept", true, SETUP_COM3, false,
         "Die Aufzeichnung lehnt die Einstellungen ab:\ndie Schnittstelle COM3 ist nicht zu öffnen (COM3 "
         "(/nirgends/ttyUSB3): Gerät nicht vorhanden); die Aufzeichnung liest weiter COM1",
         MB_OK | MB_ERROR | MB_MOVEABLE, "COM1"},
        {"no recorder", false, SETUP_COM2, false, "Es läuft keine Aufzeichnung",
         MB_OK | MB_ERROR | MB_MOVEABLE, nullptr},
    };
    blAnzeiger = TRUE;
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszName);
        boxes.clear();
        unlink("ZT48Cfg.Dat");
        DatenVorbelegen();
        pid_t pid = 0;
        if (f.fDienst) {
            char *argv[] = {const_cast<char *>(ZT48D), nullptr};
            ASSERT_EQ(posix_spawn(&pid, ZT48D, nullptr, nullptr, argv, environ), 0);
            ASSERT_TRUE(WaitFor([] { return ZustandsBlock().find("zustand=empfaengt") != std::string::npos; },
                                30, false));
        }
        ulAntwortFrage = MBID_YES;
        // Whatever the viewer does, it writes nothing here.
        plFile.pRename = RenameScheitert;
        ULONG ul = Ausfuehren(DlgSetup, DLG_SETUP, [&](HWND h) {
            Klicken(h, f.usPort);
            Befehl(h, DID_OK);
        });
        PlFileReset();
        EXPECT_EQ(ul, 1u);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].sText, "Sollen die Einstellungen gespeichert werden?");
        EXPECT_NE(Cp850ToUtf8(boxes[1].sText).find(f.pszBox), std::string::npos)
            << Cp850ToUtf8(boxes[1].sText);
        EXPECT_EQ(boxes[1].flStyle, f.flStil);
        // The viewer itself never held a port.
        for (const Pty *p : {&pty1, &pty2})
            EXPECT_FALSE(HaeltOffen(getpid(), p->sSlave));
        EXPECT_EQ(hfCOM, HFILE_NONE);
        if (f.pszPortDienst != nullptr) {
            const Pty &p = std::string(f.pszPortDienst) == "COM2" ? pty2 : pty1;
            EXPECT_TRUE(HaeltOffen(pid, p.sSlave));
            EXPECT_NE(ZustandsBlock().find(std::string("port=") + f.pszPortDienst + "\n"), std::string::npos)
                << ZustandsBlock();
        }
        if (pid > 0) {
            kill(pid, SIGTERM);
            int iStatus = 0;
            waitpid(pid, &iStatus, 0);
            EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
        }
    }
    blAnzeiger = FALSE;
}

} // namespace
