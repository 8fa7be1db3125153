// Printer setup and job properties against a private CUPS scheduler, with
// list boxes of the window layer on Qt's offscreen platform: the queue list,
// the states around setup mode, the job-properties dialog answered by the
// test responder, the driver data it edits and what reaches the next job.
#include "prttest.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

#include <cups/cups.h>

#include "plcodepage.h"

namespace
{
const PRQINFO3 *Queue(ULONG i)
{
    return static_cast<const PRQINFO3 *>(pBuf) + i;
}

// The job-properties dialogs shown, and how the test answers the next one.
struct JobPropAntwort {
    std::function<void(HWND)> pfnVorher; // runs while the dialog is open
    std::string sMedia;                  // item text to select ("" keeps)
    std::string sAusrichtung;
    LONG lKopien = 0; // 0 keeps
    bool fOk = true;
};
JobPropAntwort antwort;
int cDialoge = 0;
std::string sTitel;           // of the last dialog
std::string sMediaGezeigt;    // the media item selected when it opened
std::vector<ULONG> aControls; // ids of the choices it offered
int cAlarme = 0;

// The text of a list box item, as UTF-8.
std::string ItemText(HWND hwndBox, SHORT i)
{
    char sz[256] = "";
    WinSendMsg(hwndBox, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), MPFROMP(sz));
    return Cp850ToUtf8(sz);
}

// Every item of a list box.
std::vector<std::string> Items(HWND hwndBox)
{
    std::vector<std::string> a;
    const SHORT n = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(hwndBox, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (SHORT i = 0; i < n; ++i)
        a.push_back(ItemText(hwndBox, i));
    return a;
}

SHORT Selection(HWND hwndBox)
{
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendMsg(hwndBox, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
}

// Selects the item with the text; false when there is none.
bool Select(HWND hwndBox, const std::string &sText)
{
    const std::vector<std::string> a = Items(hwndBox);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == sText)
            return LONGFROMMR(WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(i), MPFROMLONG(TRUE))) != 0;
    return false;
}

// The test responder's part: answers the job-properties dialog as told.
void AnswerDialog(HWND hwndDlg, ULONG idDlg)
{
    ASSERT_EQ(idDlg, DLG_JOBPROP);
    ++cDialoge;
    char sz[256] = "";
    WinQueryWindowText(hwndDlg, sizeof sz, sz);
    sTitel = Cp850ToUtf8(sz);
    aControls.clear();
    for (ULONG id : {DID_JP_MEDIA, DID_JP_ORIENTATION, DID_JP_SIDES, DID_JP_QUALITY, DID_JP_COPIES})
        if (WinWindowFromID(hwndDlg, id) != 0)
            aControls.push_back(id);
    const HWND hwndMedia = WinWindowFromID(hwndDlg, DID_JP_MEDIA);
    sMediaGezeigt = hwndMedia ? ItemText(hwndMedia, Selection(hwndMedia)) : "";
    if (antwort.pfnVorher)
        antwort.pfnVorher(hwndDlg);
    if (!antwort.sMedia.empty()) {
        EXPECT_TRUE(Select(hwndMedia, antwort.sMedia)) << antwort.sMedia;
    }
    if (!antwort.sAusrichtung.empty()) {
        EXPECT_TRUE(Select(WinWindowFromID(hwndDlg, DID_JP_ORIENTATION), antwort.sAusrichtung));
    }
    if (antwort.lKopien > 0)
        WinSendDlgItemMsg(hwndDlg, DID_JP_COPIES, SPBM_SETCURRENTVALUE, MPFROMLONG(antwort.lKopien), MPVOID);
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(antwort.fOk ? DID_OK : DID_CANCEL),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

void CountAlarm(ULONG)
{
    ++cAlarme;
}

// Setup-mode tests: the print-library fixture, the dialog responder, and a
// list box as a top-level window.
class PrtSetupTest : public PrtTest
{
  protected:
    void SetUp() override
    {
        antwort = {};
        cDialoge = 0;
        cAlarme = 0;
        PlResponder r{};
        r.pfnDialog = AnswerDialog;
        r.pfnAlarm = CountAlarm;
        PlSetResponder(&r);
        PrtTest::SetUp();
        hwndBox = NewList();
    }
    void TearDown() override
    {
        if (fListDisplayed)
            SpoolEndSetup();
        PrtTest::TearDown();
        PlSetResponder(nullptr);
    }
    // A plain list box of its own.
    static HWND NewList()
    {
        return WinCreateWindow(HWND_DESKTOP, WC_LISTBOX, "", 0, 0, 0, 200, 100, HWND_DESKTOP, HWND_TOP, 1,
                               nullptr, nullptr);
    }
    // Exports of the default queue, to compare before and after.
    struct Exports {
        PRQINFO3 prq;
        HCINFO hc;
        LONG al[CAPS_COUNT];
        ULONG ulDef;
    };
    static Exports Now()
    {
        Exports e;
        e.prq = prqInfoDef;
        e.hc = hcInfoDef;
        std::memcpy(e.al, alCaps, sizeof e.al);
        e.ulDef = ulDefIndex;
        return e;
    }
    static void ExpectUnchanged(const Exports &e)
    {
        EXPECT_EQ(std::memcmp(&e.prq, &prqInfoDef, sizeof(PRQINFO3)), 0);
        EXPECT_EQ(std::memcmp(&e.hc, &hcInfoDef, sizeof(HCINFO)), 0);
        EXPECT_EQ(std::memcmp(e.al, alCaps, sizeof e.al), 0);
        EXPECT_EQ(e.ulDef, ulDefIndex);
    }
    HWND hwndBox = 0;
};

// Job tests: as the setup tests, with the job's temporary files in sight.
class PrtSetupJobTest : public PrtSetupTest
{
  protected:
    // Prints one line on the default queue; the finished job's output PDF.
    std::string PrintOne(const char *pszQueueProcParams = "COP=1")
    {
        HPS hps = 0;
        EXPECT_EQ(SpoolBeginSpool("c", "Seite", pszQueueProcParams, 0, &hps, FALSE), 1u);
        POINTL ptl = {0, 100};
        EXPECT_EQ(GpiCharStringAt(hps, &ptl, 5, "Zeile"), GPI_OK);
        USHORT usJob = 0;
        EXPECT_EQ(SpoolEndSpool(&usJob), 1u);
        CupsJobInfo info;
        EXPECT_TRUE(cups.WaitForJob(usJob, &info));
        EXPECT_EQ(info.iState, IPP_JSTATE_COMPLETED);
        return cups.OutputFile(prqInfoDef.pszName);
    }
};

// The word's box line of pdftotext -bbox on the first page, "" when absent.
std::string WordBox(const std::string &sPdf, const std::string &sWord)
{
    const std::string sCmd = "pdftotext -bbox -f 1 -l 1 '" + sPdf + "' -";
    FILE *pf = popen(sCmd.c_str(), "r");
    if (pf == nullptr)
        return "";
    std::string sFound;
    char ab[1024];
    while (std::fgets(ab, sizeof ab, pf))
        if (std::strstr(ab, (">" + sWord + "</word>").c_str()))
            sFound = ab;
    pclose(pf);
    return sFound;
}

// "W x H" of pdfinfo, rounded to whole points.
std::string RoundedSize(const std::string &sSize)
{
    std::smatch m;
    if (!std::regex_match(sSize, m, std::regex("([0-9.]+) x ([0-9.]+)")))
        return sSize;
    return std::to_string(std::lround(std::stod(m[1]))) + " x " +
           std::to_string(std::lround(std::stod(m[2])));
}
} // namespace

// The list box is emptied first, then holds one item per queue in table
// order, a queue without description under its name, the default selected.
// The end of setup mode leaves it as it is; a second end is refused.
TEST_F(PrtSetupTest, ListHoldsTheQueuesWithTheDefaultSelected)
{
    PlPrfSetSpoolerQueue("pdfletter;");
    Init();
    WinSendMsg(hwndBox, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("alt"));
    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    EXPECT_EQ(Items(hwndBox), (std::vector<std::string>{"PDF A4", "PDF Letter", "pdfplain"}));
    EXPECT_EQ(Selection(hwndBox), 1);
    EXPECT_EQ(fListDisplayed, 1u);
    EXPECT_EQ(fListBox, 1u);
    // OK without a change re-reads the same default.
    EXPECT_EQ(SpoolSetDef(), 1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");

    EXPECT_EQ(SpoolEndSetup(), 1u);
    EXPECT_EQ(SpoolEndSetup(), 0u);
    EXPECT_EQ(fListDisplayed, 0u);
    EXPECT_EQ(fListBox, 0u);
    EXPECT_EQ(Items(hwndBox).size(), 3u);
    EXPECT_EQ(Selection(hwndBox), 1);
    // Idle again: printing and a new setup are accepted.
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    EXPECT_EQ(SpoolEndInfo(), 1u);
    EXPECT_EQ(SpoolBeginSetup(hwndBox), 1u);
}

// SpoolBeginSetup outside idle is refused and touches neither the list box
// nor the recorded one; uninitialised, it is refused too.
TEST_F(PrtSetupTest, BeginSetupOnlyWhenIdle)
{
    EXPECT_EQ(SpoolBeginSetup(hwndBox), 0u);
    EXPECT_EQ(SpoolEndSetup(), 0u);
    EXPECT_EQ(SpoolJobProp(), 0u);
    Init();
    const HWND hwndOther = NewList();
    WinSendMsg(hwndOther, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("bleibt"));

    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    EXPECT_EQ(SpoolBeginSetup(hwndOther), 0u);
    EXPECT_EQ(SpoolBeginSetup(0), 0u);
    EXPECT_EQ(hwndBox, ::hwndList);
    EXPECT_EQ(fListBox, 1u);
    EXPECT_EQ(Items(hwndOther), std::vector<std::string>{"bleibt"});
    ASSERT_EQ(SpoolEndSetup(), 1u);

    HPS hps = 0;
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    EXPECT_EQ(SpoolBeginSetup(hwndOther), 0u);
    EXPECT_EQ(SpoolEndSetup(), 0u);
    EXPECT_EQ(SpoolJobProp(), 0u);
    ASSERT_EQ(SpoolEndInfo(), 1u);

    ASSERT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hps, FALSE), 1u);
    EXPECT_EQ(SpoolBeginSetup(hwndOther), 0u);
    EXPECT_EQ(SpoolEndSetup(), 0u);
    ASSERT_EQ(SpoolAbortSpool(), 1u);

    EXPECT_EQ(Items(hwndOther), std::vector<std::string>{"bleibt"});
    EXPECT_EQ(::hwndList, hwndBox);
    EXPECT_EQ(cDialoge, 0);
}

// Items that do not land at their queue positions (a list box that sorts)
// fail the setup: the library stays idle without a list box. A description
// beyond ASCII reaches the list in the logic's code page.
TEST_F(PrtSetupTest, SortingListBoxFails)
{
    cups.Stop();
    ASSERT_TRUE(cups.Start({{"eins", "Zweiter Stock", "A4"}, {"zwei", "Erdgeschoss Büro", "A4"}}, "eins"))
        << cups.Error();
    Init();
    static PFNWP pfnList = nullptr;
    pfnList = WinSubclassWindow(hwndBox, [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        if (msg == LM_INSERTITEM)
            mp1 = MPFROMSHORT(LIT_SORTASCENDING);
        return pfnList(hwnd, msg, mp1, mp2);
    });
    EXPECT_EQ(SpoolBeginSetup(hwndBox), 0u);
    EXPECT_EQ(fListBox, 0u);
    EXPECT_EQ(fListDisplayed, 0u);
    EXPECT_EQ(Items(hwndBox), (std::vector<std::string>{"Erdgeschoss Büro", "Zweiter Stock"}));
    // A plain list box works.
    const HWND hwndPlain = NewList();
    ASSERT_EQ(SpoolBeginSetup(hwndPlain), 1u);
    EXPECT_EQ(Items(hwndPlain), (std::vector<std::string>{"Zweiter Stock", "Erdgeschoss Büro"}));
    EXPECT_STREQ(Queue(1)->pszComment, "Erdgeschoss B\x81ro");
}

// Without a list box, setup mode touches no window; job properties then
// edit the default queue and its published form follows at once.
TEST_F(PrtSetupTest, WithoutListBoxTheDefaultIsEdited)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(0), 1u);
    EXPECT_EQ(::hwndList, 0u);
    EXPECT_EQ(fListBox, 0u);
    EXPECT_EQ(cDialoge, 0);
    const LONG lHeightA4 = alCaps[CAPS_HEIGHT];

    antwort.sMedia = "Letter";
    ASSERT_EQ(SpoolJobProp(), 1u);
    EXPECT_EQ(cDialoge, 1);
    EXPECT_EQ(sTitel, "Auftragseigenschaften - pdfa4");
    EXPECT_EQ(sMediaGezeigt, "A4");
    // The generic PDF printer offers media, orientation, sides and copies;
    // it has one print quality only, so that is no choice.
    EXPECT_EQ(aControls, (std::vector<ULONG>{DID_JP_MEDIA, DID_JP_ORIENTATION, DID_JP_SIDES, DID_JP_COPIES}));
    EXPECT_NE(std::strstr(Queue(0)->pDriverData->abGeneralData, "media='na_letter_8.5x11in'"), nullptr)
        << Queue(0)->pDriverData->abGeneralData;
    EXPECT_STREQ(hcInfoDef.szFormname, "na_letter_8.5x11in");
    EXPECT_NE(alCaps[CAPS_HEIGHT], lHeightA4);
    EXPECT_EQ(alCaps[CAPS_HEIGHT], hcInfoDef.yPels);
    EXPECT_EQ(fRequestMutex, 1u);
    EXPECT_EQ(fListDisplayed, 1u);
    // The next opening shows the edited choice.
    antwort = {};
    ASSERT_EQ(SpoolJobProp(), 1u);
    EXPECT_EQ(sMediaGezeigt, "Letter");
}

// Nothing selected: refused before any dialog. Cancel in the dialog counts
// as done and leaves the driver data as they were.
TEST_F(PrtSetupTest, NoSelectionAndCancel)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(FALSE));
    ASSERT_EQ(Selection(hwndBox), LIT_NONE);
    const Exports e = Now();
    EXPECT_EQ(SpoolJobProp(), 0u);
    EXPECT_EQ(SpoolSetDef(), 0u);
    EXPECT_EQ(cDialoge, 0);
    ExpectUnchanged(e);

    WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
    const std::string sVorher = Queue(2)->pDriverData->abGeneralData;
    antwort.sMedia = "A5";
    antwort.lKopien = 4;
    antwort.fOk = false;
    EXPECT_EQ(SpoolJobProp(), 1u);
    EXPECT_EQ(cDialoge, 1);
    EXPECT_EQ(Queue(2)->pDriverData->abGeneralData, sVorher);
    ExpectUnchanged(e);
    EXPECT_EQ(fListDisplayed, 1u);
}

// A queue that lists several printers is shown to the driver under the
// first, and its list stays cut, even when the driver then refuses.
TEST_F(PrtSetupTest, PrinterListIsCutToTheFirst)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    auto *aQueues = static_cast<PRQINFO3 *>(pBuf);
    struct Case {
        ULONG iQueue;
        const char *pszListe;
        const char *pszErster;
        ULONG ulErgebnis;
        int cDialoge;
    } aCases[] = {
        {1, "pdfletter,pdfa4,pdfplain", "pdfletter", 1, 1},
        {2, "ghost,pdfplain", "ghost", 0, 0}, // the driver knows no such printer
    };
    for (const Case &c : aCases) {
        SCOPED_TRACE(c.pszListe);
        char szListe[64];
        std::strcpy(szListe, c.pszListe);
        aQueues[c.iQueue].pszPrinters = szListe;
        WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(c.iQueue), MPFROMLONG(TRUE));
        cDialoge = 0;
        sTitel.clear();
        EXPECT_EQ(SpoolJobProp(), c.ulErgebnis);
        EXPECT_STREQ(szListe, c.pszErster);
        EXPECT_EQ(cDialoge, c.cDialoge);
        if (c.cDialoge > 0) {
            EXPECT_EQ(sTitel, std::string("Auftragseigenschaften - ") + c.pszErster);
        }
        aQueues[c.iQueue].pszPrinters = aQueues[c.iQueue].pszName;
    }
}

// Driver data of another size than the driver's are not edited, and no
// dialog is shown; the library stays in setup mode.
TEST_F(PrtSetupTest, DriverDataOfAnotherSizeAreRefused)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    DRIVDATA *pdd = Queue(0)->pDriverData;
    pdd->cb = CB_DRIVDATA - 4;
    const std::string sVorher = pdd->abGeneralData;
    antwort.sMedia = "A5";
    EXPECT_EQ(SpoolJobProp(), 0u);
    EXPECT_EQ(cDialoge, 0);
    EXPECT_EQ(pdd->abGeneralData, sVorher);
    EXPECT_EQ(fListDisplayed, 1u);
    pdd->cb = CB_DRIVDATA;
}

// A position beyond the queue table (the caller added an item during setup
// mode) is refused by SpoolSetDef and SpoolJobProp alike.
TEST_F(PrtSetupTest, PositionOutsideTheTableIsRefused)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    const SHORT sFremd = static_cast<SHORT>(
        SHORT1FROMMR(WinSendMsg(hwndBox, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("fremd"))));
    ASSERT_EQ(sFremd, 3);
    WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(sFremd), MPFROMLONG(TRUE));
    const Exports e = Now();
    EXPECT_EQ(SpoolSetDef(), 0u);
    EXPECT_EQ(SpoolJobProp(), 0u);
    EXPECT_EQ(cDialoge, 0);
    ExpectUnchanged(e);
    EXPECT_EQ(SpoolEndSetup(), 1u);
}

// The lock is held across the driver's dialog: another thread's entry waits
// until the user has closed it.
TEST_F(PrtSetupTest, OtherThreadsWaitForTheDialog)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(0), 1u);
    std::atomic<bool> fEnde{false};
    std::atomic<ULONG> ulEnde{9};
    std::thread t;
    antwort.pfnVorher = [&](HWND) {
        t = std::thread([&] {
            ulEnde = SpoolEndSetup();
            fEnde = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(fEnde.load());
        EXPECT_EQ(fListDisplayed, 1u);
    };
    EXPECT_EQ(SpoolJobProp(), 1u);
    t.join();
    EXPECT_EQ(ulEnde.load(), 1u);
    EXPECT_EQ(fListDisplayed, 0u);
}

// Job properties of a queue that is not the default wait in the table: the
// exports stay until SpoolSetDef makes it the default. Then its media and
// copies reach the next job.
TEST_F(PrtSetupJobTest, EditedQueueTakesEffectWhenChosen)
{
    Init();
    ASSERT_EQ(SpoolBeginSetup(hwndBox), 1u);
    WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
    const Exports e = Now();
    antwort.sMedia = "A5";
    antwort.lKopien = 3;
    ASSERT_EQ(SpoolJobProp(), 1u);
    EXPECT_EQ(sMediaGezeigt, "Letter");
    ExpectUnchanged(e);
    const char *pszOpt = Queue(1)->pDriverData->abGeneralData;
    EXPECT_NE(std::strstr(pszOpt, "media='iso_a5_148x210mm'"), nullptr) << pszOpt;
    EXPECT_NE(std::strstr(pszOpt, "copies='3'"), nullptr) << pszOpt;

    // The same queue as the default prints on A5, three times.
    ASSERT_EQ(SpoolSetDef(), 1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");
    EXPECT_STREQ(hcInfoDef.szFormname, "iso_a5_148x210mm");
    EXPECT_EQ(hcInfoDef.cx, 148);
    EXPECT_EQ(alCaps[CAPS_WIDTH], hcInfoDef.xPels);
    ASSERT_EQ(SpoolEndSetup(), 1u);
    const std::string sPdf = PrintOne();
    EXPECT_EQ(RoundedSize(PdfPageSize(sPdf)), "420 x 595");
    EXPECT_EQ(PdfPages(sPdf), 3);
    // The queue processor's count multiplies the job's copies.
    EXPECT_EQ(PdfPages(PrintOne("COP=2")), 6);
}

// Landscape job properties turn the published page and the job's PDF.
TEST_F(PrtSetupJobTest, LandscapeTurnsThePage)
{
    Init();
    const HCINFO hcHoch = hcInfoDef;
    ASSERT_EQ(SpoolBeginSetup(0), 1u);
    antwort.sAusrichtung = "Querformat";
    ASSERT_EQ(SpoolJobProp(), 1u);
    EXPECT_EQ(hcInfoDef.cx, hcHoch.cy);
    EXPECT_EQ(hcInfoDef.xPels, hcHoch.yPels);
    EXPECT_EQ(alCaps[CAPS_WIDTH], hcHoch.yPels);
    EXPECT_LT(alCaps[CAPS_HEIGHT_IN_CHARS], 50);
    ASSERT_EQ(SpoolEndSetup(), 1u);
    // The printer puts the landscape page onto its upright sheet, turned:
    // the line runs up the sheet.
    const std::string sPdf = PrintOne();
    EXPECT_EQ(RoundedSize(PdfPageSize(sPdf)), "595 x 842");
    const std::string sBox = WordBox(sPdf, "Zeile");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        sBox, m, std::regex("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\"")))
        << sBox;
    EXPECT_GT(std::stod(m[4]) - std::stod(m[2]), 2 * (std::stod(m[3]) - std::stod(m[1]))) << sBox;
}

// The driver's dialog answers its size for a known printer; without a
// window system (no WinInitialize) it cannot be shown and fails, even where
// a bare Qt application lets the layer paint.
TEST_F(PrtTest, JobPropertiesNeedTheWindowSystem)
{
    WinTerminate(hab);
    hab = 0;
    static int argc = 1;
    static char szName[] = "zt48";
    static char *argv[] = {szName, nullptr};
    QGuiApplication app(argc, argv);
    Init();
    EXPECT_EQ(DevPostDeviceModes(1, nullptr, "CUPS", "Generic PDF Printer", "pdfa4", DPDM_POSTJOBPROP),
              CB_DRIVDATA);
    EXPECT_EQ(DevPostDeviceModes(1, nullptr, "CUPS", nullptr, "ghost", DPDM_POSTJOBPROP), DPDM_ERROR);
    ASSERT_EQ(SpoolBeginSetup(0), 1u);
    const std::string sVorher = Queue(0)->pDriverData->abGeneralData;
    EXPECT_EQ(SpoolJobProp(), 0u);
    EXPECT_EQ(Queue(0)->pDriverData->abGeneralData, sVorher);
    EXPECT_EQ(SpoolEndSetup(), 1u);
}
