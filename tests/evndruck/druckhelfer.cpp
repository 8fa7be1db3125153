// The printing tests' fixture: window system, responder, private scheduler,
// print library, dialog 405 driven by messages, and PDF readers.
#include "druckhelfer.h"

#include "plcodepage.h"

#include <cstdlib>

#include "clock.h"
#include "liste.h"
#include "zt48file.h"
#include "zt48kw.h"
#include "zt48prt.h"

// Static so that AnswerBox, a free function with no fixture at hand, can record into it; SetUp
// clears it for each test.
std::vector<DruckBox> DruckTest::boxes;
ULONG DruckTest::ulAntwortFrage = MBID_NO;

namespace
{
ULONG AnswerBox(HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, ULONG flStyle)
{
    DruckTest::boxes.push_back({hwndOwner, pszText, pszTitle, flStyle});
    // A yes/no question gets the test's chosen answer from ulAntwortFrage; every other style is
    // answered with OK.
    return (flStyle & MB_BUTTONMASK) == MB_YESNO ? DruckTest::ulAntwortFrage : MBID_OK;
}
} // namespace

// Both statics are reset first because they outlive a test; the window system and message queue
// must exist before the resources load and the dialog opens.
void DruckTest::SetUp()
{
    TempDirTest::SetUp();
    boxes.clear();
    ulAntwortFrage = MBID_NO;
    DatenVorbelegen();
    ClockSetFixed(1996, 3, 15, 10, 0);
    hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    ZT48Resources();
    PlResponder r{};
    r.pfnMessageBox = AnswerBox;
    PlSetResponder(&r);
    std::vector<CupsQueueDef> aQueues = PrivateCups::StandardQueues();
    aQueues.push_back({"pdflegal", "PDF Legal", "Legal"});
    ASSERT_TRUE(cups.Start(aQueues, StandardQueue())) << cups.Error();
}

void DruckTest::TearDown()
{
    // Roughly the reverse of SetUp: an open print job is aborted before the print library shuts
    // down, and blSpoolInit is cleared so the next SpoolStart starts afresh.
    if (hwndDlg)
        WinDestroyWindow(hwndDlg);
    if (SpoolIsJobStarted())
        SpoolAbortSpool();
    SpoolTerminate();
    blSpoolInit = FALSE;
    PlSetResponder(nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    KWKill();
    if (pvSpeicherObj != nullptr)
        listkill();
    ClockUseSystem();
    cups.Stop();
    TempDirTest::TearDown();
}

void DruckTest::SpoolStart()
{
    fIniQ = 0;
    // The spooler's result is turned into TRUE or FALSE for blSpoolInit.
    blSpoolInit = SpoolInitialize(hab, nullptr, &fIniQ) ? TRUE : FALSE;
    ASSERT_TRUE(blSpoolInit);
}

void DruckTest::DialogOeffnen()
{
    // No dialog loop runs, so the test drives the dialog only through messages sent to hwndDlg.
    hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgEVN, NULLHANDLE, DLG_EVN, nullptr);
    ASSERT_NE(hwndDlg, 0u);
}

void DruckTest::Erstellen(SHORT sEintrag)
{
    WinSendDlgItemMsg(hwndDlg, EVN_NEBENSTELLE, LM_SELECTITEM, MPFROMSHORT(sEintrag), MPFROMLONG(TRUE));
    // Sends the OK command as if the push button were pressed; an enabled "Drucken" button is
    // taken as the sign that a report was built.
    WinSendMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    ASSERT_TRUE(DruckenAn()) << "no report was built";
}

void DruckTest::Drucken()
{
    WinSendDlgItemMsg(hwndDlg, EVN_DRUCKEN, BM_CLICK, MPVOID, MPVOID);
    // Runs the messages the click posted, so their effects are done when this returns.
    PlDispatchPending();
}

std::string DruckTest::Text() const
{
    HWND hwnd = WinWindowFromID(hwndDlg, EVN_TEXT);
    // Allows three bytes per character plus the terminator, then cuts the string to the length
    // that was actually returned.
    std::string s(static_cast<size_t>(WinQueryWindowTextLength(hwnd)) * 3 + 1, '\0');
    s.resize(static_cast<size_t>(WinQueryWindowText(hwnd, static_cast<LONG>(s.size()), s.data())));
    return s;
}

std::vector<std::string> DruckTest::Zeilen() const
{
    std::vector<std::string> a;
    const std::string s = Text();
    size_t pos = 0, lf;
    // Splits at line feeds: "a\nb" gives {"a","b"}, and "a\n" gives only {"a"}, with no empty last
    // line.
    while ((lf = s.find('\n', pos)) != std::string::npos) {
        a.push_back(s.substr(pos, lf - pos));
        pos = lf + 1;
    }
    if (pos < s.size())
        a.push_back(s.substr(pos));
    return a;
}

bool DruckTest::DruckenAn() const
{
    return WinIsWindowEnabled(WinWindowFromID(hwndDlg, EVN_DRUCKEN));
}

::testing::AssertionResult DruckTest::Abgegeben(int iJob)
{
    // Taken and cleared before any check, so the messages are gone whether the check passes or
    // fails.
    std::vector<DruckBox> a = boxes;
    boxes.clear();
    if (a.size() != 1)
        return ::testing::AssertionFailure() << a.size() << " messages";
    const std::string sText = Cp850ToUtf8(a[0].sText);
    const std::string sAnfang = "Der Einzelverbindungsnachweis ist an den Drucker " + StandardQueue() + " (";
    const std::string sEnde = ") übergeben (Auftrag " + std::to_string(iJob) + ").";
    // Only the start and end of the text are compared; the part in parentheses after the printer
    // name may be anything.
    if (sText.rfind(sAnfang, 0) != 0 || !sText.ends_with(sEnde) || a[0].sTitle != "Drucken" ||
        a[0].flStyle != (MB_OK | MB_INFORMATION | MB_MOVEABLE) || a[0].hwndOwner != hwndDlg)
        return ::testing::AssertionFailure() << sText << " / " << a[0].sTitle;
    return ::testing::AssertionSuccess();
}

std::vector<CupsJobInfo> DruckTest::FertigeJobs() const
{
    std::vector<CupsJobInfo> aJobs = cups.Jobs();
    for (CupsJobInfo &job : aJobs)
        EXPECT_TRUE(cups.WaitForJob(job.iId, &job)) << "job " << job.iId;
    return aJobs;
}

std::vector<std::string> PdfTextSeiten(const std::string &sPdf)
{
    std::vector<std::string> aSeiten;
    const std::string sText = PdfText(sPdf);
    size_t pos = 0, ff;
    // Each page is the text before a form feed; any text after the last form feed is not kept as a
    // page.
    while ((ff = sText.find('\f', pos)) != std::string::npos) {
        aSeiten.push_back(sText.substr(pos, ff - pos));
        pos = ff + 1;
    }
    return aSeiten;
}
