// Spooling print jobs onto a private CUPS scheduler: pages, text and its
// position in the PDF, the job id and name CUPS lists, abort, lent spaces.
#include "prttest.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include <cups/cups.h>
#include <unistd.h>

std::vector<std::string> PdfTextPages(const std::string &sPdf)
{
    std::vector<std::string> aPages;
    std::string sText = PdfText(sPdf);
    size_t pos = 0, ff;
    while ((ff = sText.find('\f', pos)) != std::string::npos) {
        aPages.push_back(sText.substr(pos, ff - pos));
        pos = ff + 1;
    }
    return aPages;
}

namespace
{
// Temporary job PDFs left in a directory.
std::string JobFilesIn(const std::string &sDir)
{
    std::string s;
    for (const auto &entry : std::filesystem::directory_iterator(sDir))
        if (entry.path().filename().string().rfind("zt48job-", 0) == 0)
            s += entry.path().filename().string() + " ";
    return s;
}

// Draws one line with its baseline at y.
void Draw(HPS hps, LONG y, const char *psz)
{
    POINTL ptl = {0, y};
    ASSERT_EQ(GpiCharStringAt(hps, &ptl, static_cast<LONG>(std::strlen(psz)), psz), GPI_OK) << psz;
}

// Word boxes of the PDF's first page (pdftotext -bbox), in points from the
// sheet's upper-left corner.
struct WordBox {
    std::string sWord;
    double xMin, yMin, xMax, yMax;
};

std::vector<WordBox> FirstPageWords(const std::string &sPdf, const std::string &sHtml)
{
    std::vector<WordBox> aWords;
    std::string sCmd = "pdftotext -bbox -f 1 -l 1 '" + sPdf + "' '" + sHtml + "'";
    if (std::system(sCmd.c_str()) != 0)
        return aWords;
    const std::string sText = ReadFileBytes(sHtml);
    std::regex re(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(sText.begin(), sText.end(), re); it != std::sregex_iterator(); ++it)
        aWords.push_back(
            {(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return aWords;
}
} // namespace

class PrtJobTest : public PrtTest
{
  protected:
    void SetUp() override
    {
        PrtTest::SetUp();
        // Temporary PDFs go where the test can see them.
        sTmp = cups.Dir() + "/jobtmp";
        std::filesystem::create_directories(sTmp);
        setenv("TMPDIR", sTmp.c_str(), 1);
    }
    // The job CUPS lists under the id, after it has finished.
    CupsJobInfo FinishedJob(int iJob)
    {
        CupsJobInfo info;
        EXPECT_TRUE(cups.WaitForJob(iJob, &info)) << "job " << iJob;
        EXPECT_EQ(info.iState, IPP_JSTATE_COMPLETED);
        return info;
    }
    std::string sTmp;
};

// Three pages of text: the job id is the one CUPS lists, the PDF has three
// A4 pages holding what was drawn, code page 850 text arrives as Unicode.
TEST_F(PrtJobTest, ThreePageJob)
{
    Init();
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginSpool("Printer Capabilities", "Einvelverbindungsnachweiss", "COP=1", 0, &hps, FALSE),
              1u);
    EXPECT_EQ(SpoolIsJobStarted(), 1u);
    ASSERT_NE(hps, 0u);
    FONTMETRICS fm;
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof(fm), &fm));
    const LONG yTop = hcInfoDef.yPels - fm.lMaxAscender;
    Draw(hps, yTop, "Seite eins Kopf");
    Draw(hps, yTop - fm.lMaxBaselineExt, "Geb\x81hren 0,12 DM"); // ü in code page 850
    Draw(hps, 0, "Seite eins Fuss");
    ASSERT_EQ(SpoolNewFrame(), 1u);
    Draw(hps, yTop, "Seite zwei");
    ASSERT_EQ(SpoolNewFrame(), 1u);
    Draw(hps, yTop, "Seite drei");
    USHORT usJob = 0;
    ASSERT_EQ(SpoolEndSpool(&usJob), 1u);
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
    EXPECT_EQ(GpiQueryDevice(hps), static_cast<HDC>(HDC_ERROR)); // the space ended with the job
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    EXPECT_EQ(JobFilesIn(sTmp), "");

    const CupsJobInfo info = FinishedJob(usJob);
    const std::vector<CupsJobInfo> aJobs = cups.Jobs();
    ASSERT_EQ(aJobs.size(), 1u);
    EXPECT_EQ(aJobs[0].iId, usJob);
    EXPECT_EQ(aJobs[0].sQueue, "pdfa4");
    EXPECT_EQ(info.sTitle, "Einvelverbindungsnachweiss");

    const std::string sPdf = cups.OutputFile("pdfa4");
    EXPECT_EQ(PdfPages(sPdf), 3);
    EXPECT_EQ(PdfPageSize(sPdf).substr(0, 3), "595");
    const std::vector<std::string> aPages = PdfTextPages(sPdf);
    ASSERT_EQ(aPages.size(), 3u);
    EXPECT_NE(aPages[0].find("Seite eins Kopf"), std::string::npos) << aPages[0];
    EXPECT_NE(aPages[0].find("Gebühren 0,12 DM"), std::string::npos) << aPages[0];
    EXPECT_NE(aPages[0].find("Seite eins Fuss"), std::string::npos) << aPages[0];
    EXPECT_LT(aPages[0].find("Kopf"), aPages[0].find("Fuss"));
    EXPECT_NE(aPages[1].find("Seite zwei"), std::string::npos) << aPages[1];
    EXPECT_NE(aPages[2].find("Seite drei"), std::string::npos) << aPages[2];

    // Origin at the printable area's lower-left corner: the A4 queue's area
    // starts 18 points from the left and 36 points from the top and bottom.
    const std::vector<WordBox> aWords = FirstPageWords(sPdf, sTmp + "/words.html");
    int nSeen = 0;
    for (const WordBox &w : aWords) {
        nSeen += w.sWord == "Kopf" || w.sWord == "Fuss";
        if (w.sWord == "Kopf") {
            EXPECT_GE(w.yMin, 35.5);
            EXPECT_LE(w.yMin, 40.0);
        }
        if (w.sWord == "Fuss") {
            EXPECT_NEAR(w.yMax, 842 - 36, 4.0);
        }
        if (w.sWord == "Seite") {
            EXPECT_NEAR(w.xMin, 18.0, 1.5);
        }
    }
    EXPECT_EQ(nSeen, 2);
}

// A document name of 300 characters reaches the spooled document whole, as
// its title; the CUPS job's name holds the 255 bytes an IPP name takes.
TEST_F(PrtJobTest, LongDocumentNameReachesCupsWhole)
{
    Init();
    std::string sName;
    for (int i = 0; i < 30; ++i)
        sName += "Nachweis" + std::to_string(i % 10) + "_";
    ASSERT_EQ(sName.size(), 300u);
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginSpool("Printer Capabilities", sName.c_str(), "COP=1", 0, &hps, FALSE), 1u);
    Draw(hps, 100, "x");
    USHORT usJob = 0;
    ASSERT_EQ(SpoolEndSpool(&usJob), 1u);
    EXPECT_EQ(FinishedJob(usJob).sTitle, sName.substr(0, 255));
    EXPECT_EQ(PdfTitle(cups.OutputFile("pdfa4")), sName);
}

// Abort: nothing reaches CUPS, no PDF stays behind, the library is idle.
TEST_F(PrtJobTest, AbortLeavesNoOutput)
{
    Init();
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginSpool("Printer Capabilities", "Verworfen", "COP=1", 0, &hps, FALSE), 1u);
    Draw(hps, 100, "verworfen");
    ASSERT_EQ(SpoolNewFrame(), 1u);
    USHORT usJob = 4711;
    ASSERT_EQ(SpoolAbortSpool(), 1u);
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(usJob, 4711);
    EXPECT_EQ(GpiQueryDevice(hps), static_cast<HDC>(HDC_ERROR));
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    EXPECT_EQ(JobFilesIn(sTmp), "");
    usleep(300000);
    EXPECT_TRUE(cups.Jobs().empty());
    EXPECT_FALSE(std::filesystem::exists(cups.OutputFile("pdfa4")));
    EXPECT_EQ(SpoolTerminate(), 1u);
}

// A lent space draws into the job and is back on its own device afterwards;
// a lent space without a device opens no job.
TEST_F(PrtJobTest, LentSpaceDrawsIntoTheJob)
{
    Init();
    HPS hps = GpiCreatePS(1, 0, nullptr, PU_PELS);
    const HPS hpsBare = hps;
    EXPECT_EQ(SpoolBeginSpool("c", "Ohne Geraet", "COP=1", 0, &hps, TRUE), 0u);
    EXPECT_EQ(hps, hpsBare);
    EXPECT_EQ(GpiQueryDevice(hps), 0u);
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);

    DEVOPENSTRUC dop = {};
    dop.pszLogAddress = "pdfletter";
    const HDC hdcOwn = DevOpenDC(1, OD_INFO, "*", 3, &dop, 0);
    ASSERT_TRUE(GpiAssociate(hps, hdcOwn));
    ASSERT_EQ(SpoolBeginSpool("c", "Geliehen", "COP=1", 0, &hps, TRUE), 1u);
    EXPECT_EQ(hps, hpsBare);
    EXPECT_STREQ(dopData.pszDataType, "PM_Q_RAW");
    Draw(hps, 100, "geliehen gezeichnet");
    USHORT usJob = 0;
    ASSERT_EQ(SpoolEndSpool(&usJob), 1u);
    EXPECT_EQ(GpiQueryDevice(hps), hdcOwn);
    EXPECT_EQ(FinishedJob(usJob).sTitle, "Geliehen");
    EXPECT_NE(PdfText(cups.OutputFile("pdfa4")).find("geliehen gezeichnet"), std::string::npos);
    GpiDestroyPS(hps);
    DevCloseDC(hdcOwn);
    EXPECT_EQ(cups.Jobs().size(), 1u);
}

// The queue's driver data reach the job: saved data asking for Letter give
// Letter pages on a queue whose own default is A4; "COP=2" gives two copies.
TEST_F(PrtJobTest, DriverDataAndCopiesReachTheJob)
{
    std::vector<char> ab(CB_DRIVDATA, '\0');
    auto *pdd = reinterpret_cast<DRIVDATA *>(ab.data());
    pdd->cb = CB_DRIVDATA;
    pdd->lVersion = DRIVDATA_VERSION;
    std::strcpy(pdd->szDeviceName, "Generic PDF Printer");
    std::strcpy(pdd->abGeneralData, "media='na_letter_8.5x11in'");
    ULONG fIni = 1;
    ASSERT_EQ(SpoolInitialize(1, pdd, &fIni), 1u);
    ASSERT_STREQ(prqInfoDef.pszName, "pdfplain");
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginSpool("c", "Letter", "COP=2", 0, &hps, FALSE), 1u);
    EXPECT_STREQ(dopData.pszDataType, "PM_Q_STD");
    Draw(hps, 100, "Letter Seite");
    USHORT usJob = 0;
    ASSERT_EQ(SpoolEndSpool(&usJob), 1u);
    FinishedJob(usJob);
    const std::string sPdf = cups.OutputFile("pdfplain");
    EXPECT_EQ(PdfPageSize(sPdf), "612 x 792");
    EXPECT_EQ(PdfPages(sPdf), 2);
}

// Two copies of a two-page job come out as whole sets: 1, 2, 1, 2.
TEST_F(PrtJobTest, CopiesAreCollated)
{
    Init();
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginSpool("c", "Zwei Seiten", "COP=2", 0, &hps, FALSE), 1u);
    Draw(hps, 100, "Seite eins");
    ASSERT_EQ(SpoolNewFrame(), 1u);
    Draw(hps, 100, "Seite zwei");
    USHORT usJob = 0;
    ASSERT_EQ(SpoolEndSpool(&usJob), 1u);
    FinishedJob(usJob);
    const std::vector<std::string> aPages = PdfTextPages(cups.OutputFile("pdfa4"));
    ASSERT_EQ(aPages.size(), 4u);
    const char *apszErwartet[] = {"Seite eins", "Seite zwei", "Seite eins", "Seite zwei"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(aPages[i].find(apszErwartet[i]), std::string::npos) << i << ": " << aPages[i];
}

// A job the spooler does not take (its queue is gone by the end) is
// reported: the end answers 0, the id stays, and the library is idle.
TEST_F(PrtJobTest, JobTheSpoolerRefusesIsReported)
{
    Init();
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginSpool("c", "Verloren", "COP=1", 0, &hps, FALSE), 1u);
    Draw(hps, 100, "verloren");
    ASSERT_TRUE(cups.RemoveQueue("pdfa4"));
    USHORT usJob = 4711;
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(usJob, 4711);
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    EXPECT_EQ(JobFilesIn(sTmp), "");
    EXPECT_TRUE(cups.Jobs().empty());
    EXPECT_EQ(SpoolTerminate(), 1u);
}

// When the lent space's own device is gone by the end, the job is handed to
// the spooler, the end answers 0 and job mode stays; the repeated end finds
// the context closed and does not hand the job over twice.
TEST_F(PrtJobTest, EndSpoolKeepsJobModeWhenHandBackFails)
{
    Init();
    DEVOPENSTRUC dop = {};
    dop.pszLogAddress = "pdfa4";
    const HDC hdcOwn = DevOpenDC(1, OD_INFO, "*", 3, &dop, 0);
    HPS hps = GpiCreatePS(1, hdcOwn, nullptr, PU_PELS | GPIA_ASSOC);
    ASSERT_EQ(SpoolBeginSpool("c", "Einmal", "COP=1", 0, &hps, TRUE), 1u);
    Draw(hps, 100, "einmal");
    ASSERT_EQ(DevCloseDC(hdcOwn), DEV_OK);
    USHORT usJob = 0;
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(SpoolIsJobStarted(), 1u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    ASSERT_NE(usJob, 0);
    FinishedJob(usJob);
    // The hand-back keeps failing (its device is gone); the job stays single.
    USHORT usAgain = 0;
    EXPECT_EQ(SpoolEndSpool(&usAgain), 0u);
    EXPECT_EQ(usAgain, 0);
    EXPECT_EQ(cups.Jobs().size(), 1u);
    GpiDestroyPS(hps);
    fJobStarted = 0; // the test's own way out of the stuck mode
}
