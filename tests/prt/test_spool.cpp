// Print queues and defaults: SpoolInitialize with the profile and the saved
// driver data, SpoolTerminate, SpoolSetDef, the information context, and
// the refusals of the state model; against a private CUPS scheduler.
#include "prttest.h"

#include <cstring>

namespace
{
// A driver data record for the Generic PDF Printer with the given options.
std::vector<char> DriverData(const char *pszDevice, const char *pszOptions)
{
    std::vector<char> ab(CB_DRIVDATA, '\0');
    auto *pdd = reinterpret_cast<DRIVDATA *>(ab.data());
    pdd->cb = CB_DRIVDATA;
    pdd->lVersion = DRIVDATA_VERSION;
    std::strncpy(pdd->szDeviceName, pszDevice, sizeof(pdd->szDeviceName) - 1);
    std::strncpy(pdd->abGeneralData, pszOptions, CB_DRIVDATA_OPTIONEN - 1);
    return ab;
}

const PRQINFO3 *Queue(ULONG i)
{
    return static_cast<const PRQINFO3 *>(pBuf) + i;
}
} // namespace

// The queue table holds every destination in name order, each record with
// its description, printer, driver string and job options.
TEST_F(PrtTest, QueueTableDescribesEveryDestination)
{
    Init();
    ASSERT_EQ(ulNumOfQs, 3u);
    EXPECT_STREQ(Queue(0)->pszName, "pdfa4");
    EXPECT_STREQ(Queue(1)->pszName, "pdfletter");
    EXPECT_STREQ(Queue(2)->pszName, "pdfplain");
    EXPECT_STREQ(Queue(0)->pszComment, "PDF A4");
    EXPECT_STREQ(Queue(2)->pszComment, "");
    EXPECT_STREQ(Queue(1)->pszPrinters, "pdfletter");
    EXPECT_STREQ(Queue(0)->pszDriverName, "CUPS.Generic PDF Printer");
    const DRIVDATA *pdd = Queue(1)->pDriverData;
    EXPECT_EQ(pdd->cb, CB_DRIVDATA);
    EXPECT_EQ(pdd->lVersion, DRIVDATA_VERSION);
    EXPECT_STREQ(pdd->szDeviceName, "Generic PDF Printer");
    EXPECT_NE(std::strstr(pdd->abGeneralData, "media='na_letter_8.5x11in'"), nullptr) << pdd->abGeneralData;
    // The driver data lie inside the table.
    const char *pbStart = static_cast<const char *>(pBuf);
    EXPECT_GT(reinterpret_cast<const char *>(pdd), pbStart);
}

// The profile's value names the default queue with or without its ';'; the
// published records then describe that queue's default media.
TEST_F(PrtTest, ProfileValueNamesTheDefault)
{
    struct Case {
        const char *pszProfile;
        const char *pszQueue;
        const char *pszForm;
    } aCases[] = {
        {"pdfletter;", "pdfletter", "na_letter_8.5x11in"},
        {"pdfletter", "pdfletter", "na_letter_8.5x11in"},
        {"pdfplain;x", "pdfplain", "iso_a4_210x297mm"},
    };
    for (const Case &c : aCases) {
        SCOPED_TRACE(c.pszProfile);
        PlPrfSetSpoolerQueue(c.pszProfile);
        ULONG fIni = 0;
        ASSERT_EQ(SpoolInitialize(1, nullptr, &fIni), 1u);
        EXPECT_STREQ(prqInfoDef.pszName, c.pszQueue);
        EXPECT_STREQ(hcInfoDef.szFormname, c.pszForm);
        EXPECT_EQ(hcInfoDef.flAttributes & HCAPS_CURRENT, HCAPS_CURRENT);
        EXPECT_EQ(alCaps[CAPS_WIDTH], hcInfoDef.xPels);
        EXPECT_EQ(alCaps[CAPS_HEIGHT], hcInfoDef.yPels);
        ASSERT_EQ(SpoolTerminate(), 1u);
    }
}

// Without the profile seam the default comes from CUPS; A4 at 300 pels per
// inch holds about 66 lines of the printer font.
TEST_F(PrtTest, CupsDefaultAndItsCapabilities)
{
    Init();
    EXPECT_STREQ(prqInfoDef.pszName, "pdfa4");
    EXPECT_EQ(ulDefIndex, 0u);
    // A4 less the PPD's margins (18, 36, 18, 36 points): 559 x 770 points.
    EXPECT_EQ(hcInfoDef.cx, 210);
    EXPECT_EQ(hcInfoDef.cy, 297);
    EXPECT_NEAR(hcInfoDef.xPels, 559 * 300 / 72, 2);
    EXPECT_NEAR(hcInfoDef.yPels, 770 * 300 / 72, 2);
    EXPECT_EQ(alCaps[CAPS_FAMILY], PL_FAMILY_PRINTER);
    RecordProperty("lines_per_page", alCaps[CAPS_HEIGHT_IN_CHARS]);
    RecordProperty("chars_per_line", alCaps[CAPS_WIDTH_IN_CHARS]);
    RecordProperty("line_pitch", alCaps[CAPS_CHAR_HEIGHT]);
    EXPECT_GE(alCaps[CAPS_HEIGHT_IN_CHARS], 63);
    EXPECT_LE(alCaps[CAPS_HEIGHT_IN_CHARS], 68);
    EXPECT_EQ(alCaps[CAPS_HORIZONTAL_FONT_RES], 300);
    EXPECT_EQ(alCaps[CAPS_DEVICE_POLYSET_POINTS], 0);
}

// Each way the default cannot be found leaves the library uninitialised.
TEST_F(PrtTest, InitializeFailsWithoutUsableDefault)
{
    struct Case {
        const char *pszName;
        const char *pszProfile; // null: no entry
    } aCases[] = {{"no profile entry", nullptr}, {"unknown queue", "ghost;"}, {"case differs", "PDFA4;"}};
    for (const Case &c : aCases) {
        SCOPED_TRACE(c.pszName);
        PlPrfSetSpoolerQueue(c.pszProfile, c.pszProfile != nullptr);
        ULONG fIni = 0;
        EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
        EXPECT_EQ(fInitialized, 0u);
        EXPECT_EQ(pBuf, nullptr);
        HPS hps = 0;
        EXPECT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 0u);
        EXPECT_EQ(SpoolTerminate(), 0u);
    }
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
}

// A scheduler without a default, and an LPDEST naming no queue.
TEST(PrtCups, NoDefaultQueueAnywhere)
{
    const HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    PrivateCups cups;
    ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "")) << cups.Error();
    ULONG fIni = 0;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    setenv("LPDEST", "ghost", 1);
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    setenv("LPDEST", "pdfletter", 1);
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");
    EXPECT_EQ(SpoolTerminate(), 1u);
    unsetenv("LPDEST");
    WinTerminate(hab);
}

// Without the window system nothing can be painted: the print layer opens no
// context and creates no space, and the library refuses to initialise.
TEST(PrtCups, NoWindowSystemNoContext)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "pdfa4")) << cups.Error();
    DEVOPENSTRUC dop = {};
    dop.pszLogAddress = "pdfa4";
    EXPECT_EQ(DevOpenDC(1, OD_INFO, "*", 3, &dop, 0), 0u);
    const SIZEL sizl = {0, 0};
    EXPECT_EQ(GpiCreatePS(1, 0, &sizl, PU_PELS), 0u);
    ULONG fIni = 0;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);

    // Once it runs, the same calls succeed.
    const HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    const HDC hdc = DevOpenDC(hab, OD_INFO, "*", 3, &dop, 0);
    EXPECT_NE(hdc, 0u);
    EXPECT_EQ(DevCloseDC(hdc), DEV_OK);
    EXPECT_EQ(SpoolInitialize(hab, nullptr, &fIni), 1u);
    EXPECT_EQ(SpoolTerminate(), 1u);
    WinTerminate(hab);
}

// A scheduler without queues: nothing to initialise on.
TEST(PrtCups, NoQueueAtAll)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.Start({}, "")) << cups.Error();
    PlPrfSetSpoolerQueue("pdfa4;");
    ULONG fIni = 0;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(pBuf, nullptr);
    PlPrfUseCups();
}

// Saved driver data: the last matching queue becomes the default and gets
// the data; without a match the profile's default is taken.
TEST_F(PrtTest, SavedDriverDataChoosesTheLastMatch)
{
    // All three queues are Generic PDF Printers: the last one matches.
    std::vector<char> ab = DriverData("Generic PDF Printer", "media='na_letter_8.5x11in'");
    ULONG fIni = 1;
    ASSERT_EQ(SpoolInitialize(1, reinterpret_cast<PDRIVDATA>(ab.data()), &fIni), 1u);
    EXPECT_EQ(fIni, 1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfplain");
    EXPECT_EQ(ulDefIndex, 2u);
    EXPECT_EQ(std::memcmp(Queue(2)->pDriverData, ab.data(), CB_DRIVDATA), 0);
    EXPECT_EQ(prqInfoDef.pDriverData, Queue(2)->pDriverData);
    // The saved media is the queue's current form now (its default is A4).
    EXPECT_STREQ(hcInfoDef.szFormname, "na_letter_8.5x11in");
    // The other queues keep their own data.
    EXPECT_EQ(std::strstr(Queue(1)->pDriverData->abGeneralData, "a4"), nullptr);
    ASSERT_EQ(SpoolTerminate(), 1u);

    struct Case {
        const char *pszName;
        std::vector<char> ab;
    } aNoMatch[] = {
        {"other device", DriverData("Other Printer", "")},
        {"other version", DriverData("Generic PDF Printer", "")},
        {"other size", DriverData("Generic PDF Printer", "")},
    };
    reinterpret_cast<DRIVDATA *>(aNoMatch[1].ab.data())->lVersion = DRIVDATA_VERSION + 1;
    reinterpret_cast<DRIVDATA *>(aNoMatch[2].ab.data())->cb = CB_DRIVDATA - 8;
    for (Case &c : aNoMatch) {
        SCOPED_TRACE(c.pszName);
        fIni = 1;
        ASSERT_EQ(SpoolInitialize(1, reinterpret_cast<PDRIVDATA>(c.ab.data()), &fIni), 1u);
        EXPECT_EQ(fIni, 0u);
        EXPECT_STREQ(prqInfoDef.pszName, "pdfa4");
        EXPECT_STREQ(hcInfoDef.szFormname, "iso_a4_210x297mm");
        ASSERT_EQ(SpoolTerminate(), 1u);
    }
    // A saved-data request without its record is refused.
    fIni = 1;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(SpoolInitialize(1, nullptr, nullptr), 0u);
}

// A second SpoolInitialize changes nothing.
TEST_F(PrtTest, SecondInitializeIsRefused)
{
    Init();
    const PVOID pTable = pBuf;
    const HMTX hmtx = hmtxExec;
    PlPrfSetSpoolerQueue("pdfletter;");
    ULONG fIni = 0;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(pBuf, pTable);
    EXPECT_EQ(hmtxExec, hmtx);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfa4");
    EXPECT_EQ(ulDefIndex, 0u);
}

// Every entry refuses outside the states it is allowed in.
TEST_F(PrtTest, EntriesRefuseInTheWrongState)
{
    HPS hps = 0;
    USHORT usJob = 7;
    ULONG fIni = 0;
    // Uninitialised.
    EXPECT_EQ(SpoolTerminate(), 0u);
    EXPECT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 0u);
    EXPECT_EQ(SpoolEndInfo(), 0u);
    EXPECT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hps, FALSE), 0u);
    EXPECT_EQ(SpoolNewFrame(), 0u);
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(SpoolAbortSpool(), 0u);
    EXPECT_EQ(SpoolSetDef(), 0u);
    EXPECT_EQ(SpoolIsJobStarted(), 0u);

    // Idle.
    Init();
    EXPECT_EQ(SpoolEndInfo(), 0u);
    EXPECT_EQ(SpoolNewFrame(), 0u);
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(SpoolAbortSpool(), 0u);
    EXPECT_EQ(SpoolSetDef(), 0u);

    // Setup mode (the printer selection enters it; set directly here).
    fListDisplayed = 1;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(SpoolTerminate(), 0u);
    EXPECT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 0u);
    EXPECT_EQ(SpoolEndInfo(), 0u);
    EXPECT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hps, FALSE), 0u);
    EXPECT_EQ(SpoolNewFrame(), 0u);
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(SpoolAbortSpool(), 0u);
    EXPECT_EQ(hps, 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    fListDisplayed = 0;

    // Information mode.
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    const HPS hpsInfo = hps;
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(SpoolTerminate(), 0u);
    EXPECT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 0u);
    EXPECT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hps, FALSE), 0u);
    EXPECT_EQ(SpoolNewFrame(), 0u);
    EXPECT_EQ(SpoolEndSpool(&usJob), 0u);
    EXPECT_EQ(SpoolAbortSpool(), 0u);
    EXPECT_EQ(SpoolSetDef(), 0u);
    EXPECT_EQ(hps, hpsInfo);
    EXPECT_EQ(PlOpenDeviceContexts(), 1u);
    EXPECT_EQ(SpoolEndInfo(), 1u);
    EXPECT_EQ(SpoolEndInfo(), 0u);

    // Job mode.
    ASSERT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hps, FALSE), 1u);
    EXPECT_EQ(SpoolIsJobStarted(), 1u);
    EXPECT_EQ(SpoolInitialize(1, nullptr, &fIni), 0u);
    EXPECT_EQ(SpoolTerminate(), 0u);
    HPS hpsOther = 0;
    EXPECT_EQ(SpoolBeginInfo(&hpsOther, 0, FALSE), 0u);
    EXPECT_EQ(SpoolEndInfo(), 0u);
    EXPECT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hpsOther, FALSE), 0u);
    EXPECT_EQ(SpoolSetDef(), 0u);
    EXPECT_EQ(hpsOther, 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 1u);
    EXPECT_EQ(SpoolAbortSpool(), 1u);
    EXPECT_EQ(SpoolIsJobStarted(), 0u);
    EXPECT_EQ(usJob, 7);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    EXPECT_EQ(SpoolTerminate(), 1u);
}

// A created information space is in pels, carries the printer font and
// lives until SpoolEndInfo.
TEST_F(PrtTest, InfoContextWithCreatedSpace)
{
    Init();
    HPS hps = 0;
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, FALSE), 1u);
    ASSERT_NE(hps, 0u);
    EXPECT_NE(GpiQueryDevice(hps), 0u);
    FONTMETRICS fm;
    ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof(fm), &fm));
    EXPECT_EQ(fm.fsType & FM_TYPE_FIXED, FM_TYPE_FIXED);
    EXPECT_EQ(fm.lMaxBaselineExt, fm.lMaxAscender + fm.lMaxDescender);
    EXPECT_EQ(alCaps[CAPS_HEIGHT_IN_CHARS], hcInfoDef.yPels / fm.lMaxBaselineExt);
    // A fixed-pitch line of 10 characters is 10 advances wide.
    POINTL ptl = {0, 0}, aptl[11];
    ASSERT_TRUE(GpiQueryCharStringPosAt(hps, &ptl, 0, 10, "0123456789", nullptr, aptl));
    EXPECT_NEAR(aptl[10].x, 10 * aptl[1].x, 5);
    EXPECT_NEAR(aptl[1].x, fm.lAveCharWidth, 1);
    // An information context has no page to draw on.
    EXPECT_EQ(GpiCharStringAt(hps, &ptl, 3, "abc"), GPI_ERROR);
    ASSERT_EQ(SpoolEndInfo(), 1u);
    EXPECT_EQ(GpiQueryDevice(hps), static_cast<HDC>(HDC_ERROR));
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
}

// A lent space goes onto the information context and back onto its own
// device, with the same handle; one without a device is refused untouched.
TEST_F(PrtTest, InfoContextWithLentSpace)
{
    Init();
    const HPS hpsBare = GpiCreatePS(1, 0, nullptr, PU_PELS);
    ASSERT_NE(hpsBare, 0u);
    HPS hps = hpsBare;
    EXPECT_EQ(SpoolBeginInfo(&hps, 0, TRUE), 0u);
    EXPECT_EQ(hps, hpsBare);
    EXPECT_EQ(GpiQueryDevice(hpsBare), 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    EXPECT_EQ(fQueryInfo, 0u);

    DEVOPENSTRUC dop = {};
    dop.pszLogAddress = "pdfletter";
    const HDC hdcOwn = DevOpenDC(1, OD_INFO, "*", 3, &dop, 0);
    ASSERT_NE(hdcOwn, 0u);
    ASSERT_TRUE(GpiAssociate(hpsBare, hdcOwn));
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, TRUE), 1u);
    EXPECT_EQ(hps, hpsBare);
    EXPECT_NE(GpiQueryDevice(hps), hdcOwn);
    EXPECT_NE(GpiQueryDevice(hps), 0u);
    ASSERT_EQ(SpoolEndInfo(), 1u);
    EXPECT_EQ(GpiQueryDevice(hps), hdcOwn);
    EXPECT_EQ(PlOpenDeviceContexts(), 1u);
    EXPECT_TRUE(GpiDestroyPS(hps));
    EXPECT_EQ(DevCloseDC(hdcOwn), DEV_OK);
}

// When the lent space's own device is gone, SpoolEndInfo reports the failed
// hand-back and information mode stays; the context is closed anyway.
TEST_F(PrtTest, EndInfoKeepsModeWhenHandBackFails)
{
    Init();
    DEVOPENSTRUC dop = {};
    dop.pszLogAddress = "pdfa4";
    const HDC hdcOwn = DevOpenDC(1, OD_INFO, "*", 3, &dop, 0);
    HPS hps = GpiCreatePS(1, hdcOwn, nullptr, PU_PELS | GPIA_ASSOC);
    ASSERT_EQ(SpoolBeginInfo(&hps, 0, TRUE), 1u);
    ASSERT_EQ(DevCloseDC(hdcOwn), DEV_OK);
    EXPECT_EQ(SpoolEndInfo(), 0u);
    EXPECT_EQ(fQueryInfo, 1u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    HPS hpsOther = 0;
    EXPECT_EQ(SpoolBeginSpool("c", "d", "COP=1", 0, &hpsOther, FALSE), 0u);
    EXPECT_EQ(SpoolEndInfo(), 0u);
    GpiDestroyPS(hps);
    fQueryInfo = 0; // the test's own way out of the stuck mode
}

// SpoolSetDef re-reads the default queue in setup mode (without a list box)
// and publishes its form and capabilities only when every query succeeds.
TEST_F(PrtTest, SetDefRefreshesOnlyWhenAllQueriesSucceed)
{
    Init();
    LONG alBefore[CAPS_COUNT];
    std::memcpy(alBefore, alCaps, sizeof(alCaps));

    // Outside setup mode: refused, nothing changes.
    EXPECT_EQ(SpoolSetDef(), 0u);
    // Setup mode, as the printer selection enters it.
    fListDisplayed = 1;
    // Job properties edited in the table: the default queue now prints on Letter.
    std::strcpy(Queue(0)->pDriverData->abGeneralData, "media='na_letter_8.5x11in'");
    ASSERT_EQ(SpoolSetDef(), 1u);
    EXPECT_STREQ(hcInfoDef.szFormname, "na_letter_8.5x11in");
    EXPECT_NE(alCaps[CAPS_HEIGHT], alBefore[CAPS_HEIGHT]);
    EXPECT_EQ(alCaps[CAPS_HEIGHT], hcInfoDef.yPels);
    EXPECT_EQ(ulDefIndex, 0u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);

    // The queue disappears: the refresh fails and the exports stay.
    const HCINFO hcLetter = hcInfoDef;
    ASSERT_TRUE(cups.RemoveQueue("pdfa4"));
    std::strcpy(Queue(0)->pDriverData->abGeneralData, "");
    EXPECT_EQ(SpoolSetDef(), 0u);
    EXPECT_EQ(std::memcmp(&hcInfoDef, &hcLetter, sizeof(HCINFO)), 0);
    EXPECT_EQ(alCaps[CAPS_HEIGHT], hcLetter.yPels);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    fListDisplayed = 0;
}
