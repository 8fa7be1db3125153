// libZT48PRT.so as the program binds it: exactly its export table, and a job
// whose space the library creates and the caller draws on through the print
// layer they share (the handle table is one per process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "cupsfixture.h"
#include "zt48prt.h"

// The library's dynamic symbols are the export table, nothing more.
TEST(PrtSharedLibrary, ExportsExactlyItsTable)
{
    const std::string sCmd = std::string("nm -D --defined-only '") + ZT48PRT_PATH + "'";
    FILE *pf = popen(sCmd.c_str(), "r");
    ASSERT_NE(pf, nullptr);
    std::set<std::string> setNames;
    char szLine[512];
    while (std::fgets(szLine, sizeof(szLine), pf)) {
        std::istringstream in(szLine);
        std::string sAddr, sType, sName;
        if (in >> sAddr >> sType >> sName)
            setNames.insert(sName);
    }
    ASSERT_EQ(pclose(pf), 0);
    const std::set<std::string> setExpected = {
        "_prqInfoDef",     "_hcInfoDef",       "_alCaps",         "_SpoolInitialize",
        "_SpoolTerminate", "_SpoolBeginSetup", "_SpoolEndSetup",  "_SpoolBeginSpool",
        "_SpoolEndSpool",  "_SpoolAbortSpool", "_SpoolBeginInfo", "_SpoolEndInfo",
        "_SpoolJobProp",   "_SpoolNewFrame",   "_SpoolSetDef",    "_SpoolIsJobStarted"};
    EXPECT_EQ(setNames, setExpected);
}

// The program's way through the library: metrics from an information
// context, then a job drawn with the program's own graphics calls.
TEST(PrtSharedLibrary, ProgramDrawsOnTheLibrarysSpace)
{
    const HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    PrivateCups cups;
    ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "pdfletter")) << cups.Error();
    ULONG fIniQ = 0;
    ASSERT_EQ(SpoolInitialize(hab, nullptr, &fIniQ), 1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfletter");
    EXPECT_STREQ(hcInfoDef.szFormname, "na_letter_8.5x11in");

    HPS hpsPrn = 0;
    ASSERT_EQ(SpoolBeginInfo(&hpsPrn, 0, FALSE), 1u);
    FONTMETRICS fm;
    ASSERT_TRUE(GpiQueryFontMetrics(hpsPrn, sizeof(fm), &fm));
    ASSERT_EQ(SpoolEndInfo(), 1u);
    EXPECT_GT(fm.lMaxBaselineExt, 0);

    ASSERT_EQ(
        SpoolBeginSpool("Printer Capabilities", "Einvelverbindungsnachweiss", "COP=1", 0, &hpsPrn, FALSE),
        1u);
    POINTL pt = {0, hcInfoDef.yPels - fm.lMaxAscender};
    const char szZeile[] = "Tln 11 0,12 DM";
    EXPECT_EQ(GpiCharStringAt(hpsPrn, &pt, static_cast<LONG>(std::strlen(szZeile)), szZeile), GPI_OK);
    USHORT usJobId = 0;
    ASSERT_EQ(SpoolEndSpool(&usJobId), 1u);
    CupsJobInfo info;
    ASSERT_TRUE(cups.WaitForJob(usJobId, &info));
    EXPECT_EQ(info.sTitle, "Einvelverbindungsnachweiss");
    const std::string sText = PdfText(cups.OutputFile("pdfletter"));
    EXPECT_NE(sText.find("Tln 11 0,12 DM"), std::string::npos) << sText;
    EXPECT_EQ(SpoolTerminate(), 1u);
    WinTerminate(hab);
}

// The print layer is one per process: its test seam, set here, answers the
// library, and a space the library hands out is known to the caller's calls.
TEST(PrtSharedLibrary, OneLayerForProgramAndLibrary)
{
    const HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    PrivateCups cups;
    ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "pdfletter")) << cups.Error();
    PlPrfSetSpoolerQueue("pdfa4;");
    ULONG fIniQ = 0;
    ASSERT_EQ(SpoolInitialize(hab, nullptr, &fIniQ), 1u);
    EXPECT_STREQ(prqInfoDef.pszName, "pdfa4");
    HPS hpsPrn = 0;
    ASSERT_EQ(SpoolBeginInfo(&hpsPrn, 0, FALSE), 1u);
    EXPECT_EQ(PlOpenDeviceContexts(), 1u);
    EXPECT_NE(GpiQueryDevice(hpsPrn), 0u);
    ASSERT_EQ(SpoolEndInfo(), 1u);
    EXPECT_EQ(PlOpenDeviceContexts(), 0u);
    EXPECT_EQ(GpiQueryDevice(hpsPrn), static_cast<HDC>(HDC_ERROR)) << "the library destroyed its space";
    EXPECT_EQ(SpoolTerminate(), 1u);
    PlPrfUseCups();
    WinTerminate(hab);
}
