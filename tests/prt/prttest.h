// Fixture of the print-library tests: the window system (the print layer
// paints on its application), a private CUPS scheduler with the standard PDF
// queues ("pdfa4" the default), the profile answered by CUPS, and the library
// left idle and terminated after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cupsfixture.h"
#include "tempdir.h"
#include "spoolint.h"

class PrtTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hab = WinInitialize(0);
        ASSERT_NE(hab, 0u);
        ASSERT_TRUE(cups.Start(PrivateCups::StandardQueues(), "pdfa4")) << cups.Error();
        PlPrfUseCups();
    }
    void TearDown() override
    {
        if (SpoolIsJobStarted())
            SpoolAbortSpool();
        if (fQueryInfo)
            SpoolEndInfo();
        fListDisplayed = 0;
        SpoolTerminate();
        PlPrfUseCups();
        cups.Stop();
        if (hab != 0)
            WinTerminate(hab);
    }
    // Initialises the library on the system's default queue.
    void Init()
    {
        ULONG fIni = 0;
        ASSERT_EQ(SpoolInitialize(1, nullptr, &fIni), 1u);
    }
    PrivateCups cups;
    HAB hab = 0;
};

// Text pages of a PDF, split at form feeds.
std::vector<std::string> PdfTextPages(const std::string &sPdf);
