// Dialogs 402 "Aktuelle Gebühren" and 403 "Summe der Teilnehmergebühren" on
// Qt's offscreen platform: the start-up values, the field limits and which
// fields take typing, what opening and "Aktualisieren" show while the
// reader thread evaluates lines from a pseudo-terminal (memory in the
// recorder, the files in a viewer), and Esc, which closes neither.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "guiwarten.h"
#include "dialogtest.h"
#include "plfile.h"
#include "zt48file.h"

namespace
{

enum : USHORT { ID_AKTUALISIEREN = 210 };

using Status = DialogTest;

// One column of a table: its first field id and text limit, and whether the
// first row's field takes typing.
struct Spalte {
    ULONG idErste;
    int cchLimit;
    bool fErsteZeileOffen;
};
const Spalte aSpalten402[] = {{211, 13, false}, {221, 8, false}, {231, 5, true}, {241, 13, true}};
const Spalte aSpalten403[] = {{251, 8, false}, {261, 5, true}, {271, 5, true}, {281, 13, true}};

// The rows' texts, column by column.
std::vector<std::vector<std::string>> Tabelle(HWND h, const Spalte (&aSpalten)[4], int iZeilen)
{
    std::vector<std::vector<std::string>> t;
    for (int i = 0; i < iZeilen; ++i) {
        std::vector<std::string> z;
        for (const Spalte &s : aSpalten)
            z.push_back(FeldText(h, s.idErste + i));
        t.push_back(z);
    }
    return t;
}

// Types the text into the field as a person would, after clearing it.
void Tippen(HWND hwndDlg, ULONG id, const QString &s)
{
    // The field is found by a marker text, as the layer hides its widgets.
    WinSetDlgItemText(hwndDlg, id, "#");
    QLineEdit *e = nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *l = qobject_cast<QLineEdit *>(w); l && l->text() == "#")
            e = l;
    ASSERT_NE(e, nullptr);
    e->clear();
    for (QChar c : s) {
        QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &k);
    }
}

TEST_F(Status, FreshStartShowsTheStartUpValues)
{
    const struct {
        PFNWP pfn;
        ULONG idDlg;
        const char *pszTitel;
        const Spalte (&aSpalten)[4];
        int iZeilen;
        std::vector<std::string> zeile;
    } cases[] = {
        {DlgAktGebuehren,
         DLG_AKTGEBUEHREN,
         "Aktuelle Gebühren",
         aSpalten402,
         TLN_ANZ,
         {"Keine Daten", "00.00.00", "00:00", "0,00 DM"}},
        {DlgTlnGebSummen,
         DLG_TLNGEBSUMMEN,
         "Summe der Teilnehmergebühren",
         aSpalten403,
         GEB_ANZ,
         {"00.00.00", "00:00", "0", "Keine Daten"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idDlg);
        ULONG ul = Ausfuehren(c.pfn, c.idDlg, [&c](HWND h) {
            char sz[80];
            WinQueryWindowText(h, sizeof sz, sz);
            EXPECT_EQ(std::string(sz), Cp850(c.pszTitel));
            EXPECT_EQ(Tabelle(h, c.aSpalten, c.iZeilen),
                      std::vector<std::vector<std::string>>(c.iZeilen, c.zeile));
            // Limits and typing: every field cuts at its record field's size.
            for (int i = 0; i < c.iZeilen; ++i) {
                for (const Spalte &s : c.aSpalten) {
                    ULONG id = s.idErste + i;
                    bool fOffen = i == 0 && s.fErsteZeileOffen;
                    EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(h, id, EM_QUERYREADONLY, MPVOID, MPVOID)) != 0,
                              !fOffen)
                        << id;
                    WinSetDlgItemText(h, id, "123456789012345678901234567890");
                    EXPECT_EQ(FeldText(h, id).size(), size_t(s.cchLimit)) << id;
                }
            }
            Befehl(h, DID_OK);
        });
        EXPECT_EQ(ul, 1u);
    }
}

// In the recording process the records in memory are the master copy: a
// save that failed leaves the file behind, and neither opening a dialog nor
// "Aktualisieren" loads it over memory; the next good save writes what
// memory holds, the call kept. A viewer shows the recorder's files.
TEST_F(Status, RecorderShowsMemoryAfterAFailedSaveAViewerTheFiles)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ReaderStarten("COM1");
    static std::atomic<bool> fSpeichernScheitert;
    fSpeichernScheitert = true;
    plFile.pRename = [](const char *pszVon, const char *pszNach) {
        if (fSpeichernScheitert) {
            errno = EIO;
            return -1;
        }
        return ::rename(pszVon, pszNach);
    };
    ASSERT_TRUE(pty.Write(
        Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}, {45, "089123456    "}}) +
        "\r\n" + Zeile({{11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}) + "\r\n" +
        Zeile({{11, "Tln 12"}, {19, "Einheiten"}, {30, "   17"}, {45, "      2,04 DM"}}) + "\r\n"));
    ASSERT_TRUE(
        WaitFor([] { return ReadFileBytes("ZT48Geb.log").find("2,04 DM") != std::string::npos; }, 10, false));
    ASSERT_EQ(ReadFileBytes("ZT48Vgb.Dat").find("089123456"), std::string::npos) << "the save did not fail";

    auto fnZeigtDenRuf = [](HWND h) {
        EXPECT_EQ(FeldText(h, 212), "089123456    ");
        EXPECT_EQ(FeldText(h, 242), "      0,36 DM");
        Befehl(h, ID_AKTUALISIEREN);
        PlDispatchPending();
        EXPECT_EQ(FeldText(h, 212), "089123456    ");
        Befehl(h, DID_OK);
    };
    Ausfuehren(DlgAktGebuehren, DLG_AKTGEBUEHREN, fnZeigtDenRuf);
    Ausfuehren(DlgTlnGebSummen, DLG_TLNGEBSUMMEN, [](HWND h) {
        EXPECT_EQ(FeldText(h, 272), "   17");
        Befehl(h, DID_OK);
    });

    // The disk takes saves again: the next pass writes both calls.
    fSpeichernScheitert = false;
    ASSERT_TRUE(pty.Write(
        Zeile({{1, "Verb."}, {11, "Tln 13"}, {20, "05.03.96"}, {30, "14:09"}, {45, "0301234567   "}}) +
        "\r\n" + Zeile({{11, "Einheiten"}, {30, "    2"}, {45, "      0,24 DM"}}) + "\r\n" +
        Zeile({{11, "Tln 13"}, {19, "Einheiten"}, {30, "    2"}, {45, "      0,24 DM"}}) + "\r\n"));
    ASSERT_TRUE(
        WaitFor([] { return ReadFileBytes("ZT48Geb.Dat").find("0,24 DM") != std::string::npos; }, 10, false));
    EXPECT_NE(ReadFileBytes("ZT48Vgb.Dat").find("089123456"), std::string::npos);
    EXPECT_NE(ReadFileBytes("ZT48Vgb.Dat").find("0301234567"), std::string::npos);
    EXPECT_NE(ReadFileBytes("ZT48Geb.Dat").find("2,04 DM"), std::string::npos);

    // A viewer's memory is only what it last read: it shows the files.
    {
        std::lock_guard<std::mutex> lock(mtxDaten);
        std::strcpy(tVgbDaten[1].Ziel, "nur im Speicher");
    }
    blAnzeiger = TRUE;
    Ausfuehren(DlgAktGebuehren, DLG_AKTGEBUEHREN, fnZeigtDenRuf);
    blAnzeiger = FALSE;
    PlFileReset();
}

// The reader evaluates lines while the dialogs are open; "Aktualisieren"
// shows them, overwrites what was typed, and Esc closes neither dialog.
TEST_F(Status, AktualisierenShowsEvaluatedLinesAndDropsTyping)
{
    Pty pty;
    ASSERT_TRUE(pty.Open("COM1"));
    ReaderStarten("COM1");

    ULONG ul = Ausfuehren(DlgAktGebuehren, DLG_AKTGEBUEHREN, [&pty](HWND h) {
        EXPECT_EQ(FeldText(h, 212), "Keine Daten");
        Tippen(h, 231, "12:34");
        EXPECT_EQ(FeldText(h, 231), "12:34");
        ASSERT_TRUE(pty.Write(
            Zeile({{1, "Verb."}, {11, "Tln 12"}, {20, "05.03.96"}, {30, "14:07"}, {45, "089123456    "}}) +
            "\r\n" + Zeile({{11, "Einheiten"}, {30, "    3"}, {45, "      0,36 DM"}}) + "\r\n"));
        ASSERT_TRUE(WaitFor(
            [] { return ReadFileBytes("ZT48Vgb.Dat").find("089123456") != std::string::npos; }, 10, false));
        EXPECT_EQ(FeldText(h, 212), "Keine Daten"); // not before it is asked for

        // The dialog moved by the user jumps back to its centred place.
        WinSetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_MOVE);
        Befehl(h, ID_AKTUALISIEREN);
        PlDispatchPending();
        EXPECT_EQ(Tabelle(h, aSpalten402, TLN_ANZ)[1],
                  (std::vector<std::string>{"089123456    ", "05.03.96", "14:07", "      0,36 DM"}));
        EXPECT_EQ(FeldText(h, 211), "Keine Daten");
        EXPECT_EQ(FeldText(h, 231), "00:00");
        SWP swp, swpOwner;
        WinQueryWindowPos(h, &swp);
        WinQueryWindowPos(WinQueryWindow(h, QW_OWNER), &swpOwner);
        EXPECT_EQ(swp.x, swpOwner.x + swpOwner.cx / 2 - swp.cx / 2);
        EXPECT_EQ(swp.y, swpOwner.y + swpOwner.cy / 2 - swp.cy / 2);

        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(QApplication::activeModalWidget(), &esc);
        PlDispatchPending();
        EXPECT_TRUE(WinIsWindowVisible(h));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(QApplication::activeModalWidget(), &enter);
    });
    EXPECT_EQ(ul, 1u);

    ul = Ausfuehren(DlgTlnGebSummen, DLG_TLNGEBSUMMEN, [&pty](HWND h) {
        Tippen(h, 281, "99,99 DM");
        ASSERT_TRUE(
            pty.Write(Zeile({{11, "Tln 12"}, {19, "Einheiten"}, {30, "   17"}, {45, "      2,04 DM"}}) +
                      "\r\n" + Zeile({{1, "Summe Anlage"}, {32, "  123"}, {47, "     14,76 DM"}}) + "\r\n"));
        ASSERT_TRUE(WaitFor([] { return ReadFileBytes("ZT48Geb.Dat").find("14,76") != std::string::npos; },
                            10, false));
        Befehl(h, ID_AKTUALISIEREN);
        PlDispatchPending();
        auto t = Tabelle(h, aSpalten403, GEB_ANZ);
        EXPECT_EQ(t[0], (std::vector<std::string>{"00.00.00", "00:00", "0", "Keine Daten"}));
        for (int i : {1, 8}) {
            EXPECT_NE(t[i][0], "00.00.00");
            EXPECT_EQ(t[i][0].size(), 8u);
            EXPECT_EQ(t[i][1].size(), 5u);
        }
        EXPECT_EQ(t[1][2], "   17");
        EXPECT_EQ(t[1][3], "      2,04 DM");
        EXPECT_EQ(t[8][2], "  123");
        EXPECT_EQ(t[8][3], "     14,76 DM");

        WinSendMsg(h, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        EXPECT_TRUE(WinIsWindowVisible(h));
        Befehl(h, DID_OK);
    });
    EXPECT_EQ(ul, 1u);
}

} // namespace

namespace
{

// The title bar's close button, as the window manager presses it (a close
// request to the window), ends each dialog the way its dismissing button
// does: "OK" where that is the only answer, "Abbruch" where there is one.
// None offers a minimise or maximise button, and a minimise is undone.
TEST_F(Status, CloseButtonDoesWhatTheDismissingButtonDoes)
{
    const struct {
        PFNWP pfn;
        ULONG idDlg;
        ULONG ulErgebnis;
    } cases[] = {
        {DlgAktGebuehren, DLG_AKTGEBUEHREN, DID_OK},
        {DlgTlnGebSummen, DLG_TLNGEBSUMMEN, DID_OK},
        {DlgProgInfo, DLG_PROGINFO, DID_OK},
        {DlgSetup, DLG_SETUP, DID_CANCEL},
        {DlgEVN, DLG_EVN, TRUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idDlg);
        static Qt::WindowFlags flags;
        static bool fGefunden, fZurueck;
        fGefunden = fZurueck = false;
        ULONG ul = Ausfuehren(c.pfn, c.idDlg, [](HWND h) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->property("plHwnd").toULongLong() == h) {
                    fGefunden = true;
                    flags = w->windowFlags();
                    // Minimised by a window manager that offers it anyway,
                    // the dialog comes straight back.
                    w->setWindowState(Qt::WindowMinimized);
                    fZurueck = WaitFor([w] { return !(w->windowState() & Qt::WindowMinimized); }, 10, true);
                    w->close();
                }
        });
        ASSERT_TRUE(fGefunden);
        EXPECT_TRUE(fZurueck);
        EXPECT_EQ(ul, c.ulErgebnis);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    }
}

} // namespace
