// Dialog 406 "Überwachung" on Qt's offscreen platform: the settings file's
// values (or the defaults) in the fields, "OK" writing the file and the
// recorder taking it at once, a bad field named with the dialog kept open,
// "Abbruch" leaving the file alone.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "alarm.h"
#include "dialogtest.h"
#include "plcodepage.h"

namespace
{
using UeberwachungDlg = DialogTest;

const ULONG aidFelder[] = {UEB_OHNEZEILE, UEB_GESCHAEFTSZEIT, UEB_PORT, UEB_FREI, UEB_BEFEHL};

std::string Felder(HWND h)
{
    std::string s;
    for (ULONG id : aidFelder)
        s += Cp850ToUtf8(FeldText(h, id)) + "|";
    return s;
}

TEST_F(UeberwachungDlg, ShowsTheFileOrTheDefaultsAndOkWritesAndTakesIt)
{
    // The command: a file of the recorder's user that only it may write.
    const std::string sBefehl = sDir + "/büro-alarm";
    WriteFileBytes(sBefehl, "#!/bin/sh\n");
    ASSERT_EQ(chmod(sBefehl.c_str(), 0755), 0);
    // No file: the defaults.
    ULONG ul = Ausfuehren(DlgUeberwachung, DLG_UEBERWACHUNG, [&](HWND h) {
        EXPECT_EQ(Felder(h), "240|Mo-Fr 08:00-18:00|5|100||");
        WinSetDlgItemText(h, UEB_OHNEZEILE, "90");
        WinSetDlgItemText(h, UEB_GESCHAEFTSZEIT, "mo-sa 07:00-19:30");
        WinSetDlgItemText(h, UEB_PORT, "0");
        WinSetDlgItemText(h, UEB_FREI, "500");
        WinSetDlgItemText(h, UEB_BEFEHL, Cp850(sBefehl.c_str()).c_str());
        Befehl(h, DID_OK);
    });
    EXPECT_EQ(ul, 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadFileBytes("ZT48.ini"), "; Überwachung der Aufzeichnung (0 schaltet einen Alarm ab)\n"
                                         "[Ueberwachung]\n"
                                         "OhneZeileMinuten=90\n"
                                         "Geschaeftszeit=Mo-Sa 07:00-19:30\n"
                                         "PortMinuten=0\n"
                                         "FreiMB=500\n"
                                         "Befehl=" +
                                             sBefehl + "\n");
    // Taken by the recorder without a restart.
    tUeberwachung t = AlarmEinstellungen();
    EXPECT_EQ(t.ulOhneZeileMinuten, 90u);
    EXPECT_EQ(t.ulPortMinuten, 0u);
    EXPECT_EQ(t.sBefehl, sBefehl);

    // Opened again: the file's values.
    ul = Ausfuehren(DlgUeberwachung, DLG_UEBERWACHUNG, [&](HWND h) {
        EXPECT_EQ(Felder(h), "90|Mo-Sa 07:00-19:30|0|500|" + sBefehl + "|");
        Befehl(h, DID_CANCEL);
    });
    EXPECT_EQ(ul, 2u);
}

// A bad field is named and keeps the dialog open, the file untouched;
// "Abbruch" then leaves it so. A command that cannot run is refused with
// its cause, not left to fail unseen at the next alarm.
TEST_F(UeberwachungDlg, BadFieldIsNamedAndNothingWritten)
{
    WriteFileBytes("kein-programm", "#!/bin/sh\n");
    ASSERT_EQ(chmod("kein-programm", 0644), 0);
    const std::string sNichtAusfuehrbar = sDir + "/kein-programm";
    const std::string sRat = ".\nEin ausführbares Programm mit seinem ganzen Pfad angeben.";
    const std::string sVerzeichnis = "Der Alarmbefehl " + sDir + " ist nicht auszuführen: keine Datei" + sRat;
    const std::string sOhneRecht =
        "Der Alarmbefehl " + sNichtAusfuehrbar + " ist nicht auszuführen: keine Berechtigung" + sRat;
    const struct {
        ULONG id;
        std::string sWert;
        std::string sMeldung;
    } faelle[] = {
        {UEB_BEFEHL, "/nirgends/alarm",
         "Der Alarmbefehl /nirgends/alarm ist nicht auszuführen: nicht vorhanden" + sRat},
        {UEB_BEFEHL, sDir, sVerzeichnis},
        {UEB_BEFEHL, sNichtAusfuehrbar, sOhneRecht},
        {UEB_OHNEZEILE, "vier", "Ungültiger Wert bei \"Keine Zeile\": vier"},
        {UEB_GESCHAEFTSZEIT, "Mo-Fr 8-18", "Ungültiger Wert bei \"Geschäftszeit\": Mo-Fr 8-18"},
        {UEB_PORT, "-1", "Ungültiger Wert bei \"Schnittstelle nicht offen\": -1"},
        {UEB_FREI, "1e3", "Ungültiger Wert bei \"Freier Platz\": 1e3"},
        {UEB_BEFEHL, "mail.sh", "Ungültiger Wert bei \"Alarmbefehl\": mail.sh"},
    };
    WriteFileBytes("ZT48.ini", "[Ueberwachung]\nFreiMB=7\n");
    for (const auto &f : faelle) {
        SCOPED_TRACE(f.sMeldung);
        boxes.clear();
        HWND hwndDlg = 0;
        ULONG ul = Ausfuehren(DlgUeberwachung, DLG_UEBERWACHUNG, [&](HWND h) {
            hwndDlg = h;
            WinSetDlgItemText(h, f.id, f.sWert.c_str());
            Befehl(h, DID_OK);
            EXPECT_TRUE(WinIsWindowVisible(h));
            Befehl(h, DID_CANCEL);
        });
        EXPECT_EQ(ul, 2u);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].sText, Cp850(f.sMeldung.c_str()));
        EXPECT_EQ(boxes[0].sTitle, "Fehler");
        EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
        EXPECT_EQ(ReadFileBytes("ZT48.ini"), "[Ueberwachung]\nFreiMB=7\n");
    }
}
} // namespace
