// Fixture of the printing tests: the window system on Qt's offscreen
// platform, message boxes answered and recorded, a private CUPS scheduler
// with the standard PDF queues and a Legal one ("pdfa4" the default), the print library
// initialised as the program's start-up does it, and readers of the jobs
// and PDFs the scheduler made.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cupsfixture.h"
#include "tempdir.h"
#include "zt48.h"

// A message box as the program showed it (texts in code page 850).
struct DruckBox {
    HWND hwndOwner;
    std::string sText, sTitle;
    ULONG flStyle;
};

class DruckTest : public TempDirTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // The print library as main() starts it; blSpoolInit holds the result.
    void SpoolStart();
    // Opens dialog 405 without a loop of its own.
    void DialogOeffnen();
    // Selects list entry k (0 "Gesamtanlage", k extension 10 + k) and
    // presses "Erstellen"; the report is then in the field.
    void Erstellen(SHORT sEintrag);
    // Presses "Drucken".
    void Drucken();
    // The report field's text in code page 850, and its lines.
    std::string Text() const;
    std::vector<std::string> Zeilen() const;
    bool DruckenAn() const;

    // Whether the one message shown says that job iJob went to the default
    // queue: "Drucken", information, the printer and the job's number. The
    // messages are cleared.
    ::testing::AssertionResult Abgegeben(int iJob);
    // The jobs the scheduler knows, after each has finished.
    std::vector<CupsJobInfo> FertigeJobs() const;
    // The scheduler's default queue: one of the standard set, or "pdflegal"
    // ("PDF Legal", Legal), whose printable height holds 79 lines.
    virtual std::string StandardQueue() const { return "pdfa4"; }
    // The PDF the default queue's device wrote last.
    std::string Pdf() const { return cups.OutputFile(StandardQueue()); }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwndDlg = 0;
    PrivateCups cups;

  public:
    // What the person at the screen does with message boxes.
    static std::vector<DruckBox> boxes;
    static ULONG ulAntwortFrage; // the answer to a question (MB_YESNO)
};

// Text pages of a PDF (pdftotext -layout), split at the form feeds, as UTF-8.
std::vector<std::string> PdfTextSeiten(const std::string &sPdf);
// The text with every run of blanks made one: pdftotext's layout spaces the
// columns of a line as it measures them, not as they were drawn.
inline std::string Kompakt(const std::string &s)
{
    std::string sKompakt;
    for (char ch : s)
        if (ch != ' ' || sKompakt.empty() || sKompakt.back() != ' ')
            sKompakt += ch;
    return sKompakt;
}
// Does the text hold s?
inline bool Enthaelt(const std::string &sText, const std::string &s)
{
    return sText.find(s) != std::string::npos;
}
