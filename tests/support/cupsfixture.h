// A private CUPS scheduler for tests: its own configuration, spool and state
// in a temporary directory, a Unix socket there, and PDF queues whose device
// is a file (FileDevice Yes) beside it. Starting it points this process's
// libcups at it (CUPS_SERVER, CUPS_SERVERROOT, HOME, no LPDEST/PRINTER), so
// nothing reaches the machine's own scheduler or printers.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// One queue: the Generic PDF Printer PPD with the given default page size.
struct CupsQueueDef {
    std::string sName;
    std::string sInfo; // description ("printer-info"), may be empty
    std::string sPage; // the PPD's page size name: "A4", "Letter" ...
};

// A job as the scheduler lists it.
struct CupsJobInfo {
    int iId = 0;
    std::string sQueue;
    std::string sTitle; // job-name
    int iState = 0;     // ipp_jstate_t
};

class PrivateCups
{
  public:
    PrivateCups() = default;
    PrivateCups(const PrivateCups &) = delete;
    PrivateCups &operator=(const PrivateCups &) = delete;
    ~PrivateCups() { Stop(); }

    // Starts the scheduler with the queues; sDefault names the server's
    // default queue ("" for none). False with a reason in sError.
    bool Start(const std::vector<CupsQueueDef> &aQueues, const std::string &sDefault);
    // Ends the scheduler, removes its directory, restores the environment.
    void Stop();

    const std::string &Dir() const { return sDir; }
    const std::string &Socket() const { return sSocket; }
    const std::string &Error() const { return sError; }
    // Where the queue's device writes (each job replaces the file).
    std::string OutputFile(const std::string &sQueue) const;

    // Deletes a queue from the running scheduler (CUPS-Delete-Printer).
    bool RemoveQueue(const std::string &sQueue) const;

    // Every job the scheduler knows, finished ones included.
    std::vector<CupsJobInfo> Jobs() const;
    // Waits until the job has finished; false after msTimeout.
    bool WaitForJob(int iJob, CupsJobInfo *pInfo, int msTimeout = 30000) const;

    // The standard set: "pdfa4" ("PDF A4", A4, the default in most tests),
    // "pdfletter" ("PDF Letter", Letter), "pdfplain" (no description, A4).
    static std::vector<CupsQueueDef> StandardQueues();

  private:
    std::string sDir, sSocket, sError;
    pid_t pid = -1;
    std::vector<std::pair<std::string, std::string>> aOldEnv; // name, value ("\x01" unset)
    bool fEnvSaved = false;
};

// Text of a PDF (pdftotext -layout), "" when it cannot be read.
std::string PdfText(const std::string &sPdf);
// Number of pages of a PDF (pdfinfo), -1 when it cannot be read.
int PdfPages(const std::string &sPdf);
// Title of a PDF (pdfinfo), "" when it has none.
std::string PdfTitle(const std::string &sPdf);
// Page size of a PDF in points, "W x H" as pdfinfo gives it ("" on failure).
std::string PdfPageSize(const std::string &sPdf);
