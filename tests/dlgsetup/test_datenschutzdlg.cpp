// Dialog 408 "Datenschutz" on Qt's offscreen platform: the file's values
// (or all off) in the fields, "OK" writing [Datenschutz] beside the other
// sections and the recorder taking it at once, a bad field named with the
// dialog kept open, and a viewer's settings reaching the real service.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "datenschutz.h"
#include "dialogtest.h"
#include "guiwarten.h"
#include "plcodepage.h"
#include "prozess.h"
#include "zustand.h"

// Declared here so posix_spawn can hand the test's own environment to the spawned service.
extern char **environ;

namespace
{
using DatenschutzDlg = DialogTest;

// The order of the fields here is the order in Felder's joined string, so "0|||0|" reads
// shortening, extensions, exceptions, retention.
const ULONG aidFelder[] = {DS_KUERZEN, DS_NEBENSTELLEN, DS_AUSNAHMEN, DS_AUFBEWAHRUNG};

// Each field's text is converted from CP850 to UTF-8 and ended with "|"; four empty fields give
// "||||".
std::string Felder(HWND h)
{
    std::string s;
    for (ULONG id : aidFelder)
        s += Cp850ToUtf8(FeldText(h, id)) + "|";
    return s;
}

// The texts go in unconverted, so only plain ASCII values are passed here.
void Setzen(HWND h, const char *psz1, const char *psz2, const char *psz3, const char *psz4)
{
    WinSetDlgItemText(h, DS_KUERZEN, psz1);
    WinSetDlgItemText(h, DS_NEBENSTELLEN, psz2);
    WinSetDlgItemText(h, DS_AUSNAHMEN, psz3);
    WinSetDlgItemText(h, DS_AUFBEWAHRUNG, psz4);
}

TEST_F(DatenschutzDlg, ShowsTheFileOrAllOffAndOkWritesAndTakesIt)
{
    // The file has no [Datenschutz] section, so the dialog starts with everything off, and the
    // written section must leave [Ueberwachung] at the file's start.
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nFreiMB=7\n");
    ULONG ul = Ausfuehren(DlgDatenschutz, DLG_DATENSCHUTZ, [](HWND h) {
        EXPECT_EQ(Felder(h), "0|||0|");
        // "15, 16" is typed with a space; the expected file line is "15,16", so the space is not
        // kept.
        Setzen(h, "3", "15, 16", "0800111,0891234567", "3");
        Befehl(h, DID_OK);
    });
    // OK ends the dialog with 1; DID_CANCEL below expects 2.
    EXPECT_EQ(ul, 1u);
    EXPECT_TRUE(boxes.empty());
    std::string s = ReadFileBytes("ZT48.ini");
    EXPECT_EQ(s.rfind("[Ueberwachung]\nFreiMB=7\n", 0), 0u) << s;
    EXPECT_NE(s.find("\nKuerzenStellen=3\nKuerzenNebenstellen=15,16\nAusnahmen=0800111,0891234567\n"
                     "AufbewahrungMonate=3\n"),
              std::string::npos)
        << s;
    // Taken by the recorder without a restart.
    EXPECT_EQ(DatenschutzRegel(DatenschutzInKraft()),
              "Zielnummern gekürzt um 3 Stellen (Nebenstellen 15, 16); 2 Nummern nie gespeichert; "
              "Einzelverbindungen 3 Monate nach Monatsende gelöscht");

    // A second opening must show what the first one wrote.
    ul = Ausfuehren(DlgDatenschutz, DLG_DATENSCHUTZ, [](HWND h) {
        EXPECT_EQ(Felder(h), "3|15,16|0800111,0891234567|3|");
        Befehl(h, DID_CANCEL);
    });
    EXPECT_EQ(ul, 2u);
}

TEST_F(DatenschutzDlg, BadFieldIsNamedAndNothingWritten)
{
    const struct {
        ULONG id;
        const char *pszWert;
        const char *pszMeldung;
    } faelle[] = {
        {DS_KUERZEN, "7", "Ungültiger Wert bei \"Zielnummern kürzen\": 7"},
        {DS_NEBENSTELLEN, "15;16", "Ungültiger Wert bei \"Nebenstellen\": 15;16"},
        {DS_AUSNAHMEN, "0800 111", "Ungültiger Wert bei \"Nie speichern\": 0800 111"},
        {DS_AUFBEWAHRUNG, "ein Jahr", "Ungültiger Wert bei \"Aufbewahren\": ein Jahr"},
    };
    // Every case expects these bytes unchanged afterwards, so a refused OK must write nothing.
    WriteFileBytes("ZT48.ini", "[Datenschutz]\nKuerzenStellen=2\n");
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.pszMeldung);
        // Cleared per case, so each bad field must raise exactly one error box.
        boxes.clear();
        ULONG ul = Ausfuehren(DlgDatenschutz, DLG_DATENSCHUTZ, [&](HWND h) {
            WinSetDlgItemText(h, f.id, f.pszWert);
            Befehl(h, DID_OK);
            // The refused OK keeps the dialog open; only the cancel that follows ends it.
            EXPECT_TRUE(WinIsWindowVisible(h));
            Befehl(h, DID_CANCEL);
        });
        EXPECT_EQ(ul, 2u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].sText, Cp850(f.pszMeldung));
        EXPECT_EQ(boxes[0].sTitle, "Fehler");
        EXPECT_EQ(ReadFileBytes("ZT48.ini"), "[Datenschutz]\nKuerzenStellen=2\n");
    }
}

// A viewer writes the file and has the service read it: the service's state
// tells the new rule.
TEST_F(DatenschutzDlg, ViewersSettingsReachTheService)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    pid_t pid = 0;
    char *argv[] = {const_cast<char *>(ZT48D), nullptr};
    ASSERT_EQ(posix_spawn(&pid, ZT48D, nullptr, nullptr, argv, environ), 0);
    // The service must report that it is receiving before its data-protection entry is checked;
    // that entry starts out empty.
    ASSERT_TRUE(
        WaitFor([] { return ZustandsBlock().find("zustand=empfaengt") != std::string::npos; }, 30, false));
    EXPECT_NE(ZustandsBlock().find("\ndatenschutz=\n"), std::string::npos);
    // Set only around the dialog, so that later tests run without the viewer flag.
    blAnzeiger = TRUE;
    ULONG ul = Ausfuehren(DlgDatenschutz, DLG_DATENSCHUTZ, [](HWND h) {
        // With no exceptions and retention 0, the expected rule names only the shortening and the
        // extension.
        Setzen(h, "2", "11", "", "0");
        Befehl(h, DID_OK);
    });
    blAnzeiger = FALSE;
    EXPECT_EQ(ul, 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(ZustandsBlock().find("\ndatenschutz=Zielnummern gekürzt um 2 Stellen (Nebenstelle 11)\n"),
              std::string::npos)
        << ZustandsBlock();
    // The service must end with exit status 0 on SIGTERM.
    kill(pid, SIGTERM);
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
}
} // namespace
