// Dialog 405 "Einzelverbindungsnachweis" on Qt's offscreen platform, driven
// by messages, its message boxes answered by the test responder, its logs
// written by the real evaluation: the opening, the checks of "Erstellen",
// the report in the field, names, the extraction's messages, "Abbruch", a
// full call list, and a German locale taken from the environment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "evnexport.h"
#include "evntest.h"
#include "liste.h"
#include "plfile.h"
#include "zt48.h"
#include "zt48file.h"
#include "zt48kw.h"

namespace
{

struct Box {
    HWND hwndOwner;
    std::string sText, sTitle;
    ULONG flStyle;
};
std::vector<Box> boxes;
// The answer to a question with Yes and No.
ULONG ulFrageAntwort;

ULONG AnswerBox(HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle)
{
    boxes.push_back({hwndOwner, pszText, pszTitle, flStyle});
    return (flStyle & 0xF) == MB_YESNO ? ulFrageAntwort : MBID_OK;
}

// What the file dialog is answered with, and what it was asked with.
struct DateiWahl {
    bool fAbbruch;
    std::string sName; // code page 850
    size_t iTyp;       // entry of the type list chosen
    int iAufrufe;
    ULONG fl;
    std::string sTitel, sTypVorher, sVorschlag;
    std::vector<std::string> aTypen;
} wahl;

BOOL AnswerFileDlg(HWND, PFILEDLG p)
{
    ++wahl.iAufrufe;
    wahl.fl = p->fl;
    wahl.sTitel = p->pszTitle ? p->pszTitle : "";
    wahl.sTypVorher = p->pszIType ? p->pszIType : "";
    wahl.sVorschlag = p->szFullFile;
    wahl.aTypen.clear();
    for (PSZ *pp = p->papszITypeList; pp && *pp; ++pp)
        wahl.aTypen.push_back(*pp);
    if (wahl.fAbbruch) {
        p->lReturn = DID_CANCEL;
        return TRUE;
    }
    std::snprintf(p->szFullFile, sizeof p->szFullFile, "%s", wahl.sName.c_str());
    p->pszIType = wahl.iTyp < wahl.aTypen.size() ? p->papszITypeList[wahl.iTyp] : nullptr;
    p->lReturn = DID_OK;
    return TRUE;
}

// The names in the working directory, sorted.
std::vector<std::string> Verzeichnis()
{
    std::vector<std::string> a;
    for (const auto &e : std::filesystem::directory_iterator("."))
        a.push_back(e.path().filename().string());
    std::sort(a.begin(), a.end());
    return a;
}

class DlgEvn : public TempDirTest
{
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        boxes.clear();
        ulFrageAntwort = MBID_NO;
        wahl = DateiWahl{};
        DatenVorbelegen();
        usAktTlnNr = 0;
        ClockSetFixed(1996, 3, 15, 10, 0);
    }
    void TearDown() override
    {
        if (hwndDlg)
            WinDestroyWindow(hwndDlg);
        PlFileReset();
        if (hab) {
            PlSetResponder(nullptr);
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
        }
        KWKill();
        if (pvSpeicherObj != nullptr)
            listkill();
        ClockUseSystem();
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
        std::setlocale(LC_ALL, "C");
        TempDirTest::TearDown();
    }

    // Brings the window system up (once) and opens the dialog without a loop.
    void Oeffnen()
    {
        if (!hab) {
            hab = WinInitialize(0);
            ASSERT_NE(hab, 0u);
            hmq = WinCreateMsgQueue(hab, 0);
            ASSERT_NE(hmq, 0u);
            ZT48Resources();
            PlResponder r{};
            r.pfnMessageBox = AnswerBox;
            r.pfnFileDlg = AnswerFileDlg;
            PlSetResponder(&r);
        }
        hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr);
        ASSERT_NE(hwndDlg, 0u);
    }

    LONG Wert(ULONG id)
    {
        LONG l = -1;
        WinSendDlgItemMsg(hwndDlg, id, SPBM_QUERYVALUE, MPFROMP(&l), MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
        return l;
    }
    void Setzen(ULONG id, LONG l)
    {
        WinSendDlgItemMsg(hwndDlg, id, SPBM_SETCURRENTVALUE, MPFROMLONG(l), MPVOID);
    }
    void Zeitraum(int iTag1, int iMon1, int iJahr1, int iTag2, int iMon2, int iJahr2)
    {
        Setzen(EVN_STARTTAG, iTag1);
        Setzen(EVN_STARTMONAT, iMon1);
        Setzen(EVN_STARTJAHR, iJahr1);
        Setzen(EVN_ENDTAG, iTag2);
        Setzen(EVN_ENDMONAT, iMon2);
        Setzen(EVN_ENDJAHR, iJahr2);
    }
    void Waehlen(SHORT sEintrag)
    {
        WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(sEintrag), MPFROMLONG(TRUE));
    }
    void Namen(BOOL f) { WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_SETCHECK, MPFROMSHORT(f), MPVOID); }
    void Erstellen()
    {
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    }
    void Speichern(const std::string &sName, size_t iTyp)
    {
        wahl.sName = sName;
        wahl.iTyp = iTyp;
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(EVN_SPEICHERN), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    }
    // The field's text as the logic sees it (code page 850, line feeds).
    std::string Text()
    {
        HWND hwnd = WinWindowFromID(hwndDlg, EVN_TEXT);
        std::string s(static_cast<size_t>(WinQueryWindowTextLength(hwnd)) * 3 + 1, '\0');
        s.resize(static_cast<size_t>(WinQueryWindowText(hwnd, static_cast<LONG>(s.size()), s.data())));
        return s;
    }
    bool An(ULONG id) { return WinIsWindowEnabled(WinWindowFromID(hwndDlg, id)); }

    // Calls of extensions 11 and 13 in March 1996, one in April.
    void Anrufe()
    {
        EvnAnruf(11, "05.03.96", "14:07", "   0891234567", "    3", "      0,24 DM");
        EvnAnruf(13, "06.03.96", "09:15", "      0301234", "  100", "      9,99 DM");
        EvnAnruf(11, "14.03.96", "23:59", "     08977123", "   12", "      1,10 DM");
        EvnAnruf(13, "01.04.96", "00:00", "   0891234567", "    1", "      0,12 DM");
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndDlg = 0;
};

TEST_F(DlgEvn, OpensOnThisMonthWithTheExtensionsAndTheWholeSystemChosen)
{
    Anrufe();
    Oeffnen();
    EXPECT_EQ(Wert(EVN_STARTTAG), 1);
    EXPECT_EQ(Wert(EVN_STARTMONAT), 3);
    EXPECT_EQ(Wert(EVN_STARTJAHR), 1996);
    EXPECT_EQ(Wert(EVN_ENDTAG), 15);
    EXPECT_EQ(Wert(EVN_ENDMONAT), 3);
    EXPECT_EQ(Wert(EVN_ENDJAHR), 1996);

    std::vector<std::string> eintraege;
    SHORT n = SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT i = 0; i < n; ++i) {
        char sz[32];
        WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz),
                          MPFROMP(sz));
        eintraege.push_back(sz);
    }
    EXPECT_EQ(eintraege, (std::vector<std::string>{"Gesamtanlage", "Tln 11", "Tln 12", "Tln 13", "Tln 14",
                                                   "Tln 15", "Tln 16", "Tln 17", "Tln 18"}));
    // "Gesamtanlage" is chosen from the start: the first "Erstellen" builds.
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_QUERYSELECTION,
                                                                MPFROMSHORT(LIT_FIRST), MPVOID))),
              0);
    EXPECT_FALSE(An(EVN_DRUCKEN));
    EXPECT_FALSE(An(EVN_NAMEN)); // neither configurator file nor phone book
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_QUERYCHECK, MPVOID, MPVOID)), 0);
    EXPECT_TRUE(WinSendDlgItemMsg(hwndDlg, EVN_TEXT, MLM_QUERYREADONLY, MPVOID, MPVOID));
    EXPECT_EQ(Text(), "");

    // The fields' limits: days, months, and the years of the logs' window.
    struct Grenze {
        ULONG id;
        LONG lZuKlein, lUnten, lZuGross, lOben;
    } grenzen[] = {
        {EVN_STARTTAG, 0, 1, 32, 31},
        {EVN_ENDMONAT, 0, 1, 13, 12},
        {EVN_STARTJAHR, 1994, 1995, 2090, 2089},
        {EVN_ENDJAHR, 1994, 1995, 2090, 2089},
    };
    for (const Grenze &g : grenzen) {
        Setzen(g.id, g.lZuKlein);
        EXPECT_EQ(Wert(g.id), g.lUnten) << g.id;
        Setzen(g.id, g.lZuGross);
        EXPECT_EQ(Wert(g.id), g.lOben) << g.id;
    }

    Zeitraum(1, 3, 1996, 15, 3, 1996);
    Erstellen();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Text().rfind("Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n"
                           "Ausgabe aller Nebenstellen\n",
                           0),
              0u)
        << Text();
    EXPECT_TRUE(An(EVN_DRUCKEN));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the arrow is back";
    EXPECT_EQ(pvSpeicherObj, nullptr) << "the call list is released";
}

// Today's calls are reachable: the dialog opens on today's year.
TEST_F(DlgEvn, OpensOnTodayInThisCentury)
{
    ClockSetFixed(2026, 12, 16, 23, 0);
    EvnAnruf(12, "03.12.26", "08:00", "   0891234567", "    2", "      0,12 DM");
    Oeffnen();
    EXPECT_EQ(Wert(EVN_STARTJAHR), 2026);
    EXPECT_EQ(Wert(EVN_ENDTAG), 16);
    EXPECT_EQ(Wert(EVN_ENDMONAT), 12);
    EXPECT_EQ(Wert(EVN_ENDJAHR), 2026);
    Waehlen(2);
    Erstellen();
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(Text().find("vom 1.12.2026 bis zum 16.12.2026\n"), std::string::npos) << Text();
    EXPECT_NE(Text().find("03.12.26    08:00     0891234567           2        0,12 DM\n"), std::string::npos)
        << Text();
}

TEST_F(DlgEvn, AllExtensionsInSixColumnsWithTheSums)
{
    Anrufe();
    Oeffnen();
    Waehlen(0);
    Erstellen();
    EXPECT_EQ(Text(), Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n"
                            "Ausgabe aller Nebenstellen\n"
                            "\n"
                            "Nbst.   Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                            "Tln 11  05.03.96    14:07     0891234567           3        0,24 DM\n"
                            "Tln 13  06.03.96    09:15        0301234         100        9,99 DM\n"
                            "Tln 11  14.03.96    23:59       08977123          12        1,10 DM\n"
                            "\n"
                            "Summe der Einheiten: 115\n"
                            "Summe der Gebühren : 11.33 DM\n"));
}

// A start after the end is refused before anything is extracted (no log:
// an extraction would have said so); the old report stays, unprintable.
TEST_F(DlgEvn, EndBeforeStartIsRefusedWithoutExtraction)
{
    Anrufe();
    Oeffnen();
    Waehlen(0);
    Erstellen();
    std::string sVorher = Text();
    ASSERT_TRUE(An(EVN_DRUCKEN));
    std::remove("ZT48Tln.log");

    Zeitraum(2, 3, 1996, 1, 3, 1996);
    Erstellen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sText, Cp850("Enddatum ungültig"));
    EXPECT_EQ(boxes[0].sTitle, "Fehler");
    EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
    EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
    EXPECT_EQ(Text(), sVorher);
    EXPECT_FALSE(An(EVN_DRUCKEN));

    // The end in an earlier year than the start, too.
    Zeitraum(1, 1, 1997, 31, 12, 1996);
    Erstellen();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].sText, Cp850("Enddatum ungültig"));
}

// Only days the calendar has are asked for: 31.2., 29.2. outside leap
// years and 31.4. are refused before anything is extracted, naming the
// field and the day; leap days and month ends that exist are taken.
TEST_F(DlgEvn, DaysThatDoNotExistAreRefused)
{
    EvnAnruf(12, "29.02.96", "10:00", "      0301111", "    1", "      0,12 DM");
    EvnAnruf(12, "31.02.96", "11:00", "      0302222", "    2", "      0,24 DM");
    EvnAnruf(12, "01.03.96", "12:00", "      0303333", "    3", "      0,36 DM");
    EvnAnruf(12, "28.02.00", "12:00", "      0304444", "    4", "      0,48 DM");
    EvnAnruf(12, "29.02.00", "12:00", "      0305555", "    5", "      0,60 DM");
    Oeffnen();
    Waehlen(2);
    struct Fall {
        int aiVon[3], aiBis[3];
        const char *pszMeldung; // nullptr: the report is built
        const char *pszZeile;   // a call row the report holds
    } faelle[] = {
        {{31, 2, 1996}, {31, 2, 1996}, "Anfangsdatum ungültig: 31.2.1996 gibt es nicht", nullptr},
        {{1, 2, 1996}, {30, 2, 1996}, "Enddatum ungültig: 30.2.1996 gibt es nicht", nullptr},
        {{29, 2, 1997}, {1, 3, 1997}, "Anfangsdatum ungültig: 29.2.1997 gibt es nicht", nullptr},
        {{1, 4, 1996}, {31, 4, 1996}, "Enddatum ungültig: 31.4.1996 gibt es nicht", nullptr},
        {{29, 2, 2089}, {1, 3, 2089}, "Anfangsdatum ungültig: 29.2.2089 gibt es nicht", nullptr},
        {{29, 2, 1996}, {29, 2, 1996}, nullptr, "29.02.96    10:00        0301111"},
        {{29, 2, 2000}, {31, 3, 2000}, nullptr, "29.02.00    12:00        0305555"},
        {{1, 3, 1996}, {31, 3, 1996}, nullptr, "01.03.96    12:00        0303333"},
    };
    for (const Fall &f : faelle) {
        boxes.clear();
        Zeitraum(f.aiVon[0], f.aiVon[1], f.aiVon[2], f.aiBis[0], f.aiBis[1], f.aiBis[2]);
        Erstellen();
        if (f.pszMeldung != nullptr) {
            ASSERT_EQ(boxes.size(), 1u) << f.pszMeldung;
            EXPECT_EQ(boxes[0].sText, Cp850(f.pszMeldung));
            EXPECT_EQ(boxes[0].sTitle, "Fehler");
            EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
            EXPECT_FALSE(An(EVN_DRUCKEN));
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes[0].sText;
            EXPECT_NE(Text().find(f.pszZeile), std::string::npos) << Text();
            EXPECT_EQ(Text().find("31.02.96"), std::string::npos) << Text();
        }
    }
}

TEST_F(DlgEvn, NoEntryChosenKeepsTheReportAndDisablesPrinting)
{
    Anrufe();
    Oeffnen();
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
    Erstellen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sText, Cp850("Keine Nebenstelle ausgewählt"));
    EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
    EXPECT_EQ(Text(), "");

    Waehlen(0);
    Erstellen();
    std::string sVorher = Text();
    ASSERT_NE(sVorher, "");
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE));
    Erstellen();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].sText, Cp850("Keine Nebenstelle ausgewählt"));
    EXPECT_EQ(Text(), sVorher);
    EXPECT_FALSE(An(EVN_DRUCKEN));
}

// Enter on an entry, or a double click, builds that extension's report at
// once: extension 13 with the name the setup gave it, five columns.
TEST_F(DlgEvn, EnterOrDoubleClickOnAnExtensionBuildsItsReport)
{
    Anrufe();
    std::strcpy(tSetupDaten.BezTln[2], "Buero Meier");
    Oeffnen();
    QListWidget *l = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *p = qobject_cast<QListWidget *>(w))
            l = p;
    ASSERT_NE(l, nullptr);
    const std::string sErwartet = Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n"
                                        "Nebenstelle: 13   Bezeichnung: Buero Meier\n"
                                        "\n"
                                        "Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                                        "06.03.96    09:15        0301234         100        9,99 DM\n"
                                        "\n"
                                        "Summe der Einheiten: 100\n"
                                        "Summe der Gebühren : 9.99 DM\n");

    Waehlen(3);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(l, &enter);
    EXPECT_EQ(Text(), "") << "the command is posted, not sent";
    PlDispatchPending();
    EXPECT_EQ(Text(), sErwartet);
    EXPECT_TRUE(An(EVN_DRUCKEN));

    Waehlen(0);
    Erstellen();
    Waehlen(3);
    emit l->itemDoubleClicked(l->item(3));
    PlDispatchPending();
    EXPECT_EQ(Text(), sErwartet);
    EXPECT_TRUE(boxes.empty());
}

// Filter 089: only matching destinations (leading blanks ignored) are
// listed and summed: 3 and 12 units with 0,24 and 1,10 DM.
TEST_F(DlgEvn, FilterListsAndSumsOnlyMatchingCalls)
{
    Anrufe();
    Oeffnen();
    WinSetDlgItemText(hwndDlg, EVN_ZIEL, "089");
    Waehlen(0);
    Erstellen();
    EXPECT_EQ(Text(), Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n"
                            "Ausgabe aller Nebenstellen\n"
                            "Suche nach Ziel: 089\n"
                            "\n"
                            "Nbst.   Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                            "Tln 11  05.03.96    14:07     0891234567           3        0,24 DM\n"
                            "Tln 11  14.03.96    23:59       08977123          12        1,10 DM\n"
                            "\n"
                            "Summe der Einheiten: 15\n"
                            "Summe der Gebühren : 1.34 DM\n"));
}

// Names: the speed-dial name wins over the phone book and is shown again by
// a second report, which replaces the first; with the box unchecked, none;
// "Drucken" leaves the report as it is.
TEST_F(DlgEvn, SpeedDialNameWinsAndASecondReportReplacesTheFirst)
{
    std::string sCfg = KonfiguratorDatei();
    KWEintragSetzen(&sCfg, 3, "089", "Zentrale");
    WriteFileBytes("anlage.cfg", sCfg);
    WriteFileBytes("default.pbk", "Meier,Anna,0891234567,,Buero,\r\nSchulz,Hans,0301234,,Firma,\r\n");
    std::strcpy(tSetupDaten.szCfgFileName, "anlage.cfg");
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    Anrufe();
    Oeffnen();
    EXPECT_TRUE(An(EVN_NAMEN));
    Namen(TRUE);
    Waehlen(0);
    Erstellen();
    std::string s = Text();
    EXPECT_NE(s.find("0,24 DM\nZentrale Kurzwahl 703\nTln 13"), std::string::npos) << s;
    EXPECT_NE(s.find("9,99 DM\nFirma Schulz Hans\nTln 11"), std::string::npos) << s;
    EXPECT_NE(s.find("1,10 DM\nZentrale Kurzwahl 703\n\nSumme"), std::string::npos) << s;
    EXPECT_EQ(s.find("Meier"), std::string::npos) << s;

    Erstellen();
    EXPECT_EQ(Text(), s);
    // No print library here: "Drucken" says so and leaves the report.
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(EVN_DRUCKEN), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_EQ(Text(), s);
    EXPECT_TRUE(An(EVN_DRUCKEN));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sTitle, "Fehler SpoolInitialize");
    boxes.clear();

    Namen(FALSE);
    Erstellen();
    EXPECT_EQ(Text().find("Kurzwahl"), std::string::npos) << Text();
    EXPECT_EQ(Text().find("Schulz"), std::string::npos) << Text();
    EXPECT_TRUE(boxes.empty());
}

// Without a loadable configurator file the phone book alone gives names;
// with neither, the box cannot be checked; a configurator file alone is enough.
TEST_F(DlgEvn, NameSourcesDecideTheCheckBox)
{
    std::string sCfg = KonfiguratorDatei();
    KWEintragSetzen(&sCfg, 3, "089", "Zentrale");
    WriteFileBytes("anlage.cfg", sCfg);
    WriteFileBytes("kaputt.cfg", "Daten Konfigurator ZT 48 und zu kurz");
    WriteFileBytes("default.pbk", "Meier,Anna,0891234567,,Buero,\r\n");
    struct Fall {
        const char *pszCfg, *pszPbk;
        bool fAn;
    } faelle[] = {
        {"", "", false},          {"fehlt.cfg", "", false},           {"kaputt.cfg", "", false},
        {"anlage.cfg", "", true}, {"fehlt.cfg", "default.pbk", true},
    };
    for (const Fall &f : faelle) {
        std::strcpy(tSetupDaten.szCfgFileName, f.pszCfg);
        std::strcpy(tSetupDaten.szPbkFileName, f.pszPbk);
        Oeffnen();
        EXPECT_EQ(An(EVN_NAMEN), f.fAn) << f.pszCfg << " / " << f.pszPbk;
        WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        WinDestroyWindow(hwndDlg);
        hwndDlg = 0;
    }

    // Phone book only: its names, no speed-dial names.
    Anrufe();
    std::strcpy(tSetupDaten.szCfgFileName, "fehlt.cfg");
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    Oeffnen();
    Namen(TRUE);
    Waehlen(1);
    Erstellen();
    EXPECT_EQ(Text(), Cp850("Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n"
                            "Nebenstelle: 11   Bezeichnung: Tln 11\n"
                            "\n"
                            "Datum       Zeit   Telefonnummer   Einheiten       Gebühren\n"
                            "05.03.96    14:07     0891234567           3        0,24 DM\n"
                            "Buero Meier Anna\n"
                            "14.03.96    23:59       08977123          12        1,10 DM\n"
                            "\n"
                            "Summe der Einheiten: 15\n"
                            "Summe der Gebühren : 1.34 DM\n"));
}

// The extraction's failures: an information box, an empty field, no printing.
TEST_F(DlgEvn, ExtractionMessages)
{
    Anrufe();
    Oeffnen();
    Waehlen(0);
    Erstellen();
    ASSERT_TRUE(An(EVN_DRUCKEN));

    struct Fall {
        SHORT sEintrag;
        int iTag1, iMon1, iTag2, iMon2;
        const char *pszText;
    } faelle[] = {
        {5, 1, 3, 15, 3, "Keine Log-Datei vorhanden"},                        // no call of 15 yet
        {1, 1, 2, 28, 2, "Keine oder fehlerhafte Daten für diesen Zeitraum"}, // none in February
    };
    for (const Fall &f : faelle) {
        boxes.clear();
        Zeitraum(f.iTag1, f.iMon1, 1996, f.iTag2, f.iMon2, 1996);
        Waehlen(f.sEintrag);
        Erstellen();
        ASSERT_EQ(boxes.size(), 1u) << f.pszText;
        EXPECT_EQ(boxes[0].sText, Cp850(f.pszText));
        EXPECT_EQ(boxes[0].sTitle, "Fehler");
        EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
        EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_INFORMATION | MB_MOVEABLE);
        EXPECT_EQ(Text(), "");
        EXPECT_FALSE(An(EVN_DRUCKEN));
        EXPECT_EQ(pvSpeicherObj, nullptr);
    }
}

// "Abbruch", Esc and the window's close request end the dialog with 1 and
// release the library's configurator buffer.
TEST_F(DlgEvn, AbbruchEndsWithOneAndReleasesTheLibrary)
{
    std::string sCfg = KonfiguratorDatei();
    KWEintragSetzen(&sCfg, 3, "089", "Zentrale");
    WriteFileBytes("anlage.cfg", sCfg);
    std::strcpy(tSetupDaten.szCfgFileName, "anlage.cfg");
    char szName[KW_CCH_NAME + 1];
    USHORT usNr = 0;
    // A dialog destroyed without "Abbruch" (the program shutting down) lets go too.
    Oeffnen();
    EXPECT_EQ(KWSearch("0891234567", szName, &usNr), 0u);
    WinDestroyWindow(hwndDlg);
    hwndDlg = 0;
    EXPECT_EQ(KWSearch("0891234567", szName, &usNr), 1u);
    // "Abbruch" itself lets go, before the dialog is destroyed.
    Oeffnen();
    EXPECT_EQ(KWSearch("0891234567", szName, &usNr), 0u);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    EXPECT_EQ(KWSearch("0891234567", szName, &usNr), 1u);
    EXPECT_FALSE(WinIsWindowVisible(hwndDlg));
    WinDestroyWindow(hwndDlg);
    hwndDlg = 0;

    void (*wege[])(HWND, ULONG) = {
        [](HWND hwnd, ULONG) {
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        },
        [](HWND, ULONG) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Einzelverbindungsnachweis") {
                    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(w, &esc);
                }
        },
        [](HWND hwnd, ULONG) { WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID); },
    };
    static void (*pfnWeg)(HWND, ULONG);
    static ULONG ulDlg;
    static char szKWName[KW_CCH_NAME + 1];
    static USHORT usKWNr;
    static uint32_t ulGefunden;
    for (auto pfn : wege) {
        pfnWeg = pfn;
        ulDlg = 0;
        PlResponder r{};
        r.pfnMessageBox = AnswerBox;
        // While the dialog is open, the speed-dial table is loaded; then the way out.
        r.pfnDialog = [](HWND hwnd, ULONG idDlg) {
            ulDlg = idDlg;
            ulGefunden = KWSearch("0891234567", szKWName, &usKWNr);
            pfnWeg(hwnd, idDlg);
        };
        PlSetResponder(&r);
        EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr), 1u);
        EXPECT_EQ(ulDlg, DLG_EVN);
        EXPECT_EQ(ulGefunden, 0u);
        EXPECT_STREQ(szKWName, "Zentrale");
        EXPECT_EQ(KWSearch("0891234567", szName, &usNr), 1u) << "the buffer is released";
    }
    EXPECT_TRUE(boxes.empty());
}

// More calls than the old 499-call list held, each with a name under it:
// every one of them in the field, and the sums over all.
TEST_F(DlgEvn, FullReportWithNamesFitsWhole)
{
    std::string sPbk;
    for (int i = 0; i < 520; ++i) {
        char szZiel[16], szBetrag[16];
        std::snprintf(szZiel, sizeof szZiel, "%13d", 30100000 + i);
        std::snprintf(szBetrag, sizeof szBetrag, "%7d,%02d DM", i / 100, i % 100);
        EvnAnruf(16, "10.03.96", "12:00", szZiel, "    1", szBetrag);
        sPbk += "Name" + std::to_string(i) + ",Vorname," + std::to_string(30100000 + i) + ",,Firma,\r\n";
    }
    WriteFileBytes("default.pbk", sPbk);
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    Oeffnen();
    Namen(TRUE);
    Waehlen(6);
    Erstellen();
    EXPECT_TRUE(boxes.empty());
    // Row 1, row 3, an empty line, the heading, two rows per call, an empty line, two sums.
    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(hwndDlg, EVN_TEXT, MLM_QUERYLINECOUNT, MPVOID, MPVOID)),
              4 + 2 * 520 + 3);
    std::string s = Text();
    EXPECT_NE(s.find("    30100498           1        4,98 DM\nFirma Name498 Vorname\n"), std::string::npos);
    EXPECT_NE(s.find("    30100519           1        5,19 DM\nFirma Name519 Vorname\n\n"),
              std::string::npos);
    // 0.00 + 0.01 + ... + 5.19 DM
    EXPECT_NE(s.find("Summe der Einheiten: 520\n" + Cp850("Summe der Gebühren : 1349.40 DM\n")),
              std::string::npos)
        << s.substr(s.size() - 80);
    // "Speichern" keeps every call in the table as well.
    Speichern("alle.csv", 1);
    EXPECT_TRUE(boxes.empty());
    const std::string sCsv = ReadFileBytes("alle.csv");
    EXPECT_EQ(std::count(sCsv.begin(), sCsv.end(), '\n'), 1 + 520);
    EXPECT_NE(
        sCsv.find(
            "16;\"10.03.1996\";\"12:00\";\"30100519\";\"Firma Name519 Vorname\";1;\"5,19\";\"Tln 16\"\r\n"),
        std::string::npos);
}

// The window toolkit takes the locale from the environment; under a German
// one the total still has its decimal point.
TEST_F(DlgEvn, GermanLocaleFromTheEnvironment)
{
    ASSERT_TRUE(DeutschesLocaleAnlegen(sDir)) << "localedef de_DE.UTF-8 failed: run scripts/install-deps";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    Anrufe();
    Oeffnen();
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the toolkit set the process locale";
    WinSetDlgItemText(hwndDlg, EVN_ZIEL, "089");
    Waehlen(1);
    Erstellen();
    EXPECT_EQ(Text().rfind("Einzelverbindungsnachweis vom 1.3.1996 bis zum 15.3.1996\n", 0), 0u) << Text();
    EXPECT_NE(Text().find("Summe der Einheiten: 15\n" + Cp850("Summe der Gebühren : 1.34 DM\n")),
              std::string::npos)
        << Text();
}

// Names for the command-line comparisons: a speed-dial table, a phone book
// with umlauts, an extension name with umlauts, all in the settings file
// that the command line reads.
void NamenUndEinstellungen()
{
    std::string sCfg = KonfiguratorDatei();
    KWEintragSetzen(&sCfg, 3, "08977", "Zentrale");
    WriteFileBytes("anlage.cfg", sCfg);
    WriteFileBytes("default.pbk",
                   Cp850("Müller,Jürgen,0891234567,,Bäckerei,\r\nSchulz,Hans,0301234,,Firma,\r\n"));
    std::strcpy(tSetupDaten.szCfgFileName, "anlage.cfg");
    std::strcpy(tSetupDaten.szPbkFileName, "default.pbk");
    std::strcpy(tSetupDaten.BezTln[2], Cp850("Büro Maß").c_str());
    ASSERT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
}

// The extension, "Namen anzeigen" and the filter chosen come back at the
// next opening in the same run, however the dialog was left; the dates start
// afresh. "Namen anzeigen" stays off where no names can be shown.
TEST_F(DlgEvn, ChoicesComeBackAtTheNextOpening)
{
    Anrufe();
    NamenUndEinstellungen();
    Oeffnen();
    Waehlen(3);
    Namen(TRUE);
    WinSetDlgItemText(hwndDlg, EVN_ZIEL, "089");
    Zeitraum(2, 3, 1996, 3, 3, 1996);
    // Left by the title bar's close button, as the window manager sends it.
    QWidget *pw = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->property("plHwnd").toULongLong() == hwndDlg)
            pw = w;
    ASSERT_NE(pw, nullptr);
    pw->close();
    QApplication::processEvents();
    EXPECT_FALSE(WinIsWindowVisible(hwndDlg));
    WinDestroyWindow(hwndDlg);
    hwndDlg = 0;

    Oeffnen();
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_QUERYSELECTION,
                                                                MPFROMSHORT(LIT_FIRST), MPVOID))),
              3);
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_QUERYCHECK, MPVOID, MPVOID)), 1);
    char sz[32];
    WinQueryDlgItemText(hwndDlg, EVN_ZIEL, sizeof sz, sz);
    EXPECT_STREQ(sz, "089");
    EXPECT_EQ(Wert(EVN_STARTTAG), 1);
    EXPECT_EQ(Wert(EVN_ENDTAG), 15);
    Erstellen();
    EXPECT_NE(Text().find("Nebenstelle: 13"), std::string::npos) << Text();
    EXPECT_NE(Text().find("Suche nach Ziel: 089"), std::string::npos) << Text();

    // Without names to show, the box stays off whatever was chosen.
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    WinDestroyWindow(hwndDlg);
    hwndDlg = 0;
    tSetupDaten.szPbkFileName[0] = '\0';
    tSetupDaten.szCfgFileName[0] = '\0';
    Oeffnen();
    EXPECT_FALSE(An(EVN_NAMEN));
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, EVN_NAMEN, BM_QUERYCHECK, MPVOID, MPVOID)), 0);
}

std::vector<std::string> Bericht(std::vector<std::string> aArgs)
{
    aArgs.insert(aArgs.begin(), {ZT48_PROGRAMM, "--bericht"});
    return aArgs;
}

// For the same choices the command line prints the field's text, in UTF-8,
// byte for byte, and ends with 0; it leaves the directory as it was.
TEST_F(DlgEvn, CommandLineTextEqualsTheField)
{
    Anrufe();
    NamenUndEinstellungen();
    Oeffnen();
    struct Fall {
        SHORT sEintrag;
        const char *pszZiel;
        BOOL fNamen;
        std::vector<std::string> aArgs;
    } faelle[] = {
        {0, "", FALSE, {}},
        {0, "", FALSE, {"--nebenstelle", "alle"}},
        {3, "", FALSE, {"--nebenstelle", "13"}},
        {0, "089", FALSE, {"--ziel", "089"}},
        {0, "", TRUE, {"--namen"}},
        {1, "", TRUE, {"--nebenstelle", "11", "--namen"}},
        {3, "0301", TRUE, {"--namen", "--ziel", "0301", "--nebenstelle", "13"}},
    };
    const std::vector<std::string> aVorher = Verzeichnis();
    for (const Fall &f : faelle) {
        Zeitraum(1, 3, 1996, 15, 3, 1996);
        Waehlen(f.sEintrag);
        WinSetDlgItemText(hwndDlg, EVN_ZIEL, f.pszZiel);
        Namen(f.fNamen);
        Erstellen();
        ASSERT_TRUE(boxes.empty());
        std::vector<std::string> aArgs = f.aArgs;
        aArgs.insert(aArgs.begin(), {"1.3.1996", "15.03.1996"});
        tLauf t = ZT48Lauf(Bericht(aArgs));
        EXPECT_EQ(t.iRc, 0) << t.sFehler;
        EXPECT_EQ(t.sFehler, "");
        EXPECT_EQ(t.sAus, Cp850ToUtf8(Text())) << f.sEintrag << " " << f.pszZiel << " " << f.fNamen;
    }
    // The names really came: from the speed-dial table and the phone book.
    EXPECT_NE(Text().find(Cp850("Firma Schulz Hans")), std::string::npos) << Text();
    tLauf t = ZT48Lauf(Bericht({"1.3.1996", "15.3.1996", "--namen"}));
    EXPECT_NE(t.sAus.find("Bäckerei Müller Jürgen\n"), std::string::npos) << t.sAus;
    EXPECT_NE(t.sAus.find("Zentrale Kurzwahl 703\n"), std::string::npos) << t.sAus;
    EXPECT_EQ(Verzeichnis(), aVorher);
}

// The extraction's failures and a start after the end: the dialog's own
// message on the error output, and an exit code of its own each.
TEST_F(DlgEvn, CommandLineFailsWithTheDialogsMessages)
{
    Anrufe();
    Oeffnen();
    struct Fall {
        SHORT sEintrag;
        int iTag1, iMon1, iTag2, iMon2;
        std::vector<std::string> aArgs;
        int iRc;
    } faelle[] = {
        {5, 1, 3, 15, 3, {"1.3.1996", "15.3.1996", "--nebenstelle", "15"}, 4},
        {1, 1, 2, 28, 2, {"1.2.1996", "28.2.1996", "--nebenstelle", "11"}, 6},
        {0, 2, 3, 1, 3, {"2.3.1996", "1.3.1996"}, 3},
    };
    for (const Fall &f : faelle) {
        boxes.clear();
        Zeitraum(f.iTag1, f.iMon1, 1996, f.iTag2, f.iMon2, 1996);
        Waehlen(f.sEintrag);
        Erstellen();
        ASSERT_EQ(boxes.size(), 1u);
        tLauf t = ZT48Lauf(Bericht(f.aArgs));
        EXPECT_EQ(t.iRc, f.iRc) << boxes[0].sText;
        EXPECT_EQ(t.sFehler, "zt48: " + Cp850ToUtf8(boxes[0].sText) + "\n");
        EXPECT_EQ(t.sAus, "");
    }
    // No log at all.
    std::remove("ZT48Tln.log");
    tLauf t = ZT48Lauf(Bericht({"1.3.1996", "15.3.1996"}));
    EXPECT_EQ(t.iRc, 4);
    EXPECT_EQ(t.sFehler, "zt48: Keine Log-Datei vorhanden\n");
}

// "Speichern" goes with "Drucken": off at the opening and after a failed
// "Erstellen", on after a report; the last control of the tab order, on
// the buttons' row.
TEST_F(DlgEvn, SpeichernIsEnabledWithDrucken)
{
    Anrufe();
    Oeffnen();
    EXPECT_FALSE(An(EVN_SPEICHERN));
    Waehlen(0);
    Erstellen();
    EXPECT_TRUE(An(EVN_SPEICHERN));
    EXPECT_TRUE(An(EVN_DRUCKEN));
    Zeitraum(1, 2, 1996, 28, 2, 1996);
    Erstellen();
    EXPECT_FALSE(An(EVN_SPEICHERN));
    EXPECT_FALSE(An(EVN_DRUCKEN));

    char sz[32];
    WinQueryDlgItemText(hwndDlg, EVN_SPEICHERN, sizeof sz, sz);
    EXPECT_STREQ(sz, "Speichern");
    SWP swpSpeichern, swpDrucken, swpAbbruch;
    WinQueryWindowPos(WinWindowFromID(hwndDlg, EVN_SPEICHERN), &swpSpeichern);
    WinQueryWindowPos(WinWindowFromID(hwndDlg, EVN_DRUCKEN), &swpDrucken);
    WinQueryWindowPos(WinWindowFromID(hwndDlg, DID_CANCEL), &swpAbbruch);
    EXPECT_EQ(swpSpeichern.y, swpDrucken.y);
    EXPECT_EQ(swpSpeichern.cy, swpDrucken.cy);
    EXPECT_GT(swpSpeichern.x, swpAbbruch.x + swpAbbruch.cx);

    // Tab from "Namen anzeigen" reaches "Speichern", and from there "Erstellen".
    QWidget *pNamen = nullptr, *pSpeichern = nullptr;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->property("text").toString() == "Namen anzeigen")
            pNamen = w;
        if (w->property("text").toString() == "Speichern")
            pSpeichern = w;
    }
    ASSERT_TRUE(pNamen && pSpeichern);
    auto naechstes = [](QWidget *w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(w->window()));
        return w;
    };
    EXPECT_EQ(naechstes(pNamen), pSpeichern);
}

// The file dialog in save mode with its two types; a cancel writes nothing.
TEST_F(DlgEvn, SpeichernAsksForTheFileAndCancelWritesNothing)
{
    Anrufe();
    Oeffnen();
    Waehlen(0);
    Erstellen();
    const std::vector<std::string> aVorher = Verzeichnis();
    wahl.fAbbruch = true;
    Speichern("", 0);
    EXPECT_EQ(wahl.iAufrufe, 1);
    EXPECT_EQ(wahl.fl & FDS_SAVEAS_DIALOG, FDS_SAVEAS_DIALOG);
    EXPECT_EQ(wahl.aTypen,
              (std::vector<std::string>{"Text (*.txt)", "CSV (*.csv)", "Excel-Arbeitsmappe (*.xlsx)"}));
    EXPECT_EQ(wahl.sTypVorher, "Text (*.txt)");
    EXPECT_EQ(Verzeichnis(), aVorher);
    EXPECT_TRUE(boxes.empty());
}

// Text: the field as it stands, UTF-8 with CR LF; CSV: the table of the same
// calls. A name without an extension gets the type's; a name that says its
// type is taken at its word. Both equal what the command line writes.
TEST_F(DlgEvn, SpeichernWritesTextAndCsvAsTheCommandLineDoes)
{
    Anrufe();
    NamenUndEinstellungen();
    Oeffnen();
    Namen(TRUE);
    Waehlen(0);
    Erstellen();
    Speichern(Cp850("bericht-März"), 0);
    Speichern("tabelle", 1);
    Speichern("anders.csv", 0);
    Speichern("anders.TXT", 1);
    Speichern("mappe", 2);
    Speichern("anders.XLSX", 0);
    EXPECT_TRUE(boxes.empty()) << boxes[0].sText;
    // The name proposed says the range and the type offered first.
    EXPECT_EQ(wahl.sVorschlag, "EVN-1996-03-01-bis-1996-03-15.txt");
    for (const char *psz : {"mappe.xlsx", "anders.XLSX"})
        EXPECT_EQ(ReadFileBytes(psz).rfind("PK\x03\x04", 0), 0u) << psz;

    std::string sText = ReadFileBytes("bericht-März.txt");
    EXPECT_EQ(sText, EVNTextDatei(Text().data(), Text().size()));
    EXPECT_NE(sText.find("Summe der Gebühren : 11.33 DM\r\n"), std::string::npos) << sText;
    EXPECT_EQ(sText.find("\n"), sText.find("\r\n") + 1);
    EXPECT_EQ(ReadFileBytes("anders.TXT"), sText);

    std::string sCsv = ReadFileBytes("tabelle.csv");
    EXPECT_EQ(sCsv.rfind("\xEF\xBB\xBFNebenstelle;Datum;Uhrzeit;Telefonnummer;Name;Einheiten;Betrag;Name der "
                         "Nebenstelle\r\n",
                         0),
              0u);
    EXPECT_NE(sCsv.find("11;\"05.03.1996\";\"14:07\";\"0891234567\";\"Bäckerei Müller "
                        "Jürgen\";3;\"0,24\";\"Tln 11\"\r\n"),
              std::string::npos)
        << sCsv;
    EXPECT_EQ(ReadFileBytes("anders.csv"), sCsv);

    tLauf t = ZT48Lauf(Bericht({"1.3.1996", "15.3.1996", "--namen", "--datei", "cli.txt"}));
    EXPECT_EQ(t.iRc, 0) << t.sFehler;
    EXPECT_EQ(t.sAus, "");
    EXPECT_EQ(ReadFileBytes("cli.txt"), sText);
    t = ZT48Lauf(Bericht({"1.3.1996", "15.3.1996", "--namen", "--csv"}));
    EXPECT_EQ(t.iRc, 0) << t.sFehler;
    EXPECT_EQ(t.sAus, sCsv);
}

// An existing file is replaced only after a Yes.
TEST_F(DlgEvn, SpeichernReplacesOnlyAfterYes)
{
    Anrufe();
    Oeffnen();
    Waehlen(0);
    Erstellen();
    WriteFileBytes("alt.txt", "ALT");
    ulFrageAntwort = MBID_NO;
    Speichern(sDir + "/alt", 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].sText, "Die Datei " + sDir + "/alt.txt besteht bereits.\nSoll sie ersetzt werden?");
    EXPECT_EQ(boxes[0].flStyle & 0xF, MB_YESNO);
    EXPECT_EQ(boxes[0].flStyle & MB_QUERY, MB_QUERY);
    EXPECT_EQ(boxes[0].hwndOwner, hwndDlg);
    EXPECT_EQ(ReadFileBytes("alt.txt"), "ALT");

    ulFrageAntwort = MBID_YES;
    Speichern(sDir + "/alt.txt", 0);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(ReadFileBytes("alt.txt"), EVNTextDatei(Text().data(), Text().size()));
}

// The program's own files are refused before any question, by name or
// through a link, with a message naming both; they stay as they were.
TEST_F(DlgEvn, SpeichernRefusesTheProgramsOwnFiles)
{
    Anrufe();
    ASSERT_EQ(SetupDatenSave("ZT48Cfg.Dat"), 0u);
    ASSERT_EQ(link("ZT48Cfg.Dat", "kopie.txt"), 0);
    ASSERT_EQ(symlink("ZT48Tln.log", "verweis.csv"), 0);
    const std::string sLog = ReadFileBytes("ZT48Tln.log"), sCfg = ReadFileBytes("ZT48Cfg.Dat");
    Oeffnen();
    Waehlen(0);
    Erstellen();
    ulFrageAntwort = MBID_YES;
    struct Fall {
        std::string sName;
        size_t iTyp;
        const char *pszEigene;
    } faelle[] = {
        {sDir + "/ZT48Tln.log", 0, "ZT48Tln.log"},
        {"ZT48Cfg.Dat", 1, "ZT48Cfg.Dat"},
        {"kopie", 0, "ZT48Cfg.Dat"},
        {"verweis.csv", 1, "ZT48Tln.log"},
        {"ZT48.lck", 0, "ZT48.lck"},
    };
    for (const Fall &f : faelle) {
        boxes.clear();
        Speichern(f.sName, f.iTyp);
        const std::string sName = f.sName == "kopie" ? "kopie.txt" : f.sName;
        ASSERT_EQ(boxes.size(), 1u) << f.sName;
        EXPECT_EQ(boxes[0].sText,
                  Cp850(("Die Datei " + sName + " wird nicht überschrieben: sie ist die Datei " +
                         f.pszEigene + " der Gebührenerfassung.")
                            .c_str()));
        EXPECT_EQ(boxes[0].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
    }
    EXPECT_EQ(ReadFileBytes("ZT48Tln.log"), sLog);
    EXPECT_EQ(ReadFileBytes("ZT48Cfg.Dat"), sCfg);
    EXPECT_FALSE(std::filesystem::exists("ZT48.lck"));
    EXPECT_TRUE(std::filesystem::is_symlink("verweis.csv"));
}

// A write that fails (a directory that refuses, a full disk) leaves the old
// file whole and no temporary beside it, and names the file and the cause.
TEST_F(DlgEvn, SpeichernFailureKeepsTheOldFileAndSaysWhy)
{
    Anrufe();
    Oeffnen();
    Waehlen(0);
    Erstellen();
    WriteFileBytes("alt.csv", "ALT");
    ulFrageAntwort = MBID_YES;
    static int iFehler;
    struct Fall {
        int iErrno;
        void (*pfnStoeren)();
        const char *pszUrsache;
    } faelle[] = {
        {EACCES,
         [] {
             plFile.pOpen = [](const char *psz, int iFlags, mode_t m) {
                 if (iFlags & O_CREAT) {
                     errno = iFehler;
                     return -1;
                 }
                 return ::open(psz, iFlags, m);
             };
         },
         "keine Schreibberechtigung"},
        {ENOSPC,
         [] {
             plFile.pWrite = [](int, const void *, size_t) -> ssize_t {
                 errno = iFehler;
                 return -1;
             };
         },
         "kein Platz mehr auf dem Datenträger"},
        {EIO,
         [] {
             plFile.pFsync = [](int) {
                 errno = iFehler;
                 return -1;
             };
         },
         "Ein-/Ausgabefehler"},
    };
    for (const Fall &f : faelle) {
        boxes.clear();
        iFehler = f.iErrno;
        f.pfnStoeren();
        Speichern(sDir + "/alt.csv", 1);
        PlFileReset();
        ASSERT_EQ(boxes.size(), 2u) << f.pszUrsache; // the question, then the failure
        EXPECT_EQ(boxes[1].sText, Cp850(("Die Datei " + sDir +
                                         "/alt.csv konnte nicht gespeichert werden: " + f.pszUrsache + ".")
                                            .c_str()));
        EXPECT_EQ(boxes[1].sTitle, "Fehler");
        EXPECT_EQ(boxes[1].flStyle, MB_OK | MB_ERROR | MB_MOVEABLE);
        EXPECT_EQ(ReadFileBytes("alt.csv"), "ALT");
        for (const std::string &sName : Verzeichnis())
            EXPECT_EQ(sName.find(".tmp"), std::string::npos) << sName;
    }
}

// The real file dialog in save mode: the three types offered, the chosen
// one gives a bare name its extension, and only the program's own question
// asks about replacing (the toolkit's would come before the extension is
// known). It starts in the documents folder with a name that says the range
// and the type, a type chosen changes the proposed extension, it is large
// enough for its columns, and the next one starts in the folder saved to.
TEST_F(DlgEvn, SpeichernThroughTheRealFileDialog)
{
    Anrufe();
    std::filesystem::create_directories(sDir + "/Dokumente");
    const char *pszKonfig = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(pszKonfig, nullptr);
    std::filesystem::create_directories(pszKonfig);
    WriteFileBytes(std::string(pszKonfig) + "/user-dirs.dirs",
                   "XDG_DOCUMENTS_DIR=\"" + sDir + "/Dokumente\"\n");
    Oeffnen();
    PlResponder r{};
    r.pfnMessageBox = AnswerBox;
    PlSetResponder(&r);
    Waehlen(0);
    Erstellen();
    WriteFileBytes("echt.csv", "ALT");
    ulFrageAntwort = MBID_YES;
    static QStringList asFilter;
    static QString sTitel, sKnopf, sVerzeichnis, sVorschlag, sNachTyp, sZiel;
    static QSize size;
    static bool fSpeichern, fQtFragt, fDetails, fAbbrechen, fOhneMinMax;
    fSpeichern = fQtFragt = fDetails = fAbbrechen = false;
    sZiel = QString::fromStdString(sDir + "/echt");
    auto fuehren = [] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        asFilter = dlg->nameFilters();
        sTitel = dlg->windowTitle();
        sKnopf = dlg->labelText(QFileDialog::Accept);
        sVerzeichnis = dlg->directory().absolutePath();
        fSpeichern = dlg->acceptMode() == QFileDialog::AcceptSave;
        fDetails = dlg->viewMode() == QFileDialog::Detail;
        fOhneMinMax = !(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) &&
                      (dlg->windowFlags() & Qt::CustomizeWindowHint);
        size = dlg->size();
        auto *e = dlg->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(e, nullptr);
        sVorschlag = e->text();
        if (fAbbrechen) {
            dlg->reject();
            return;
        }
        // The user picks the table in the type list.
        auto *c = dlg->findChild<QComboBox *>("fileTypeCombo");
        ASSERT_NE(c, nullptr);
        c->setCurrentIndex(1);
        emit c->textActivated(c->currentText());
        sNachTyp = e->text();
        dlg->selectFile(sZiel);
        QTimer::singleShot(0, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                fQtFragt = true;
                box->reject();
            }
        });
        QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
    };
    QTimer::singleShot(0, fuehren);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(EVN_SPEICHERN), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    QApplication::processEvents();
    EXPECT_EQ(asFilter, QStringList({"Text (*.txt)", "CSV (*.csv)", "Excel-Arbeitsmappe (*.xlsx)"}));
    EXPECT_EQ(sTitel, "Einzelverbindungsnachweis speichern");
    EXPECT_EQ(sKnopf, "Speichern");
    EXPECT_EQ(sVerzeichnis.toStdString(), sDir + "/Dokumente");
    EXPECT_EQ(sVorschlag, "EVN-1996-03-01-bis-1996-03-15.txt");
    EXPECT_EQ(sNachTyp, "EVN-1996-03-01-bis-1996-03-15.csv");
    EXPECT_TRUE(fSpeichern);
    EXPECT_TRUE(fDetails);
    EXPECT_TRUE(fOhneMinMax);
    // Room for name, size, type and date: some 100 characters across.
    EXPECT_GE(size.width(), QFontMetrics(QApplication::font()).averageCharWidth() * 100);
    EXPECT_FALSE(fQtFragt);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].sText.find("echt.csv besteht bereits"), std::string::npos) << boxes[0].sText;
    EXPECT_EQ(ReadFileBytes("echt.csv").rfind("\xEF\xBB\xBFNebenstelle;", 0), 0u);
    EXPECT_FALSE(FileExists("echt"));

    // The next time it starts where the last file went, kept in the user's
    // settings (not the working directory).
    fAbbrechen = true;
    QTimer::singleShot(0, fuehren);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(EVN_SPEICHERN), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    QApplication::processEvents();
    EXPECT_EQ(sVerzeichnis.toStdString(), sDir);
    EXPECT_NE(ReadFileBytes(std::string(pszKonfig) + "/zt48/zt48.conf").find("Ordner="), std::string::npos);
    EXPECT_EQ(boxes.size(), 1u);
}

} // namespace
