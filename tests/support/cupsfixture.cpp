// The private CUPS scheduler for tests (see cupsfixture.h).
#include "cupsfixture.h"

#include <cups/cups.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The Generic PDF Printer PPD that WritePpd copies for every queue; when it cannot be read, Start
// fails and names the cups-filters package.
const char szPdfPpd[] = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
// The variables Start saves into aOldEnv before overriding them, and that Stop puts back.
const char *const apszEnv[] = {"CUPS_SERVER", "CUPS_SERVERROOT", "HOME", "LPDEST", "PRINTER"};

// Writes a whole text file; false on failure.
bool WriteText(const std::string &sPath, const std::string &sText)
{
    std::ofstream out(sPath, std::ios::binary | std::ios::trunc);
    out << sText;
    // A failed open or a failed insertion leaves the stream false.
    return static_cast<bool>(out);
}

// The PPD with its defaults set to the page size sPage.
bool WritePpd(const std::string &sPath, const std::string &sPage)
{
    std::ifstream in(szPdfPpd);
    if (!in)
        return false;
    std::ostringstream out;
    std::string sLine;
    static const char *const apszDefaults[] = {
        "*DefaultPageSize:", "*DefaultPageRegion:", "*DefaultImageableArea:", "*DefaultPaperDimension:"};
    // getline drops the newline, so it is written back below; all other lines pass unchanged.
    while (std::getline(in, sLine)) {
        // rfind(psz, 0) == 0 is a prefix test: with sPage "A4", a line "*DefaultPageSize: Letter"
        // becomes "*DefaultPageSize: A4".
        for (const char *psz : apszDefaults)
            if (sLine.rfind(psz, 0) == 0)
                sLine = std::string(psz) + " " + sPage;
        out << sLine << '\n';
    }
    return WriteText(sPath, out.str());
}

// Output of a command run without a shell, "" when it fails.
std::string RunCapture(const std::vector<std::string> &aArgs)
{
    int afd[2];
    if (pipe(afd) != 0)
        return "";
    pid_t child = fork();
    if (child == 0) {
        // In the child, stdout goes into the pipe and stderr to /dev/null, so only the command's
        // output is captured.
        dup2(afd[1], 1);
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, 2);
        // Both pipe ends are closed after dup2, so that fd 1 holds the only write end in the
        // child.
        close(afd[0]);
        close(afd[1]);
        std::vector<char *> argv;
        for (const std::string &s : aArgs)
            argv.push_back(const_cast<char *>(s.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH; if it fails, exit status 127 makes the parent return "".
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its write end, or read would never see end of file.
    close(afd[1]);
    std::string sOut;
    char ab[4096];
    ssize_t n;
    while ((n = read(afd[0], ab, sizeof(ab))) > 0)
        sOut.append(ab, static_cast<size_t>(n));
    close(afd[0]);
    int iStatus = 0;
    waitpid(child, &iStatus, 0);
    // Output counts only on a normal exit with status 0; a nonzero status or a signal gives ""
    // even when something was printed.
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0 ? sOut : "";
}
} // namespace

std::vector<CupsQueueDef> PrivateCups::StandardQueues()
{
    return {{"pdfa4", "PDF A4", "A4"}, {"pdfletter", "PDF Letter", "Letter"}, {"pdfplain", "", "A4"}};
}

std::string PrivateCups::OutputFile(const std::string &sQueue) const
{
    // Valid only after Start has set sDir: e.g. sDir "/tmp/zt48cups.ab12cd" and "pdfa4" give
    // "/tmp/zt48cups.ab12cd/out/pdfa4.pdf".
    return sDir + "/out/" + sQueue + ".pdf";
}

bool PrivateCups::Start(const std::vector<CupsQueueDef> &aQueues, const std::string &sDefault)
{
    // A second Start first ends the previous scheduler, restores the environment and removes the
    // old directory.
    Stop();
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char szTemplate[] = "/tmp/zt48cups.XXXXXX";
    if (mkdtemp(szTemplate) == nullptr) {
        sError = "mkdtemp failed";
        return false;
    }
    sDir = szTemplate;
    const std::string sRoot = sDir + "/root";
    // create_directories without an error_code throws on failure instead of returning false.
    for (const char *psz : {"/root", "/root/ppd", "/spool", "/spool/tmp", "/cache", "/state", "/log", "/out"})
        std::filesystem::create_directories(sDir + psz);
    // The scheduler runs its filters as lp when started as root: they must
    // reach the spool below this directory.
    std::filesystem::permissions(sDir, std::filesystem::perms(0755));
    sSocket = sDir + "/cups.sock";

    std::string sFiles = "ServerRoot " + sRoot + "\nRequestRoot " + sDir + "/spool\nTempDir " + sDir +
                         "/spool/tmp\nCacheDir " + sDir + "/cache\nStateDir " + sDir +
                         "/state\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\nErrorLog " + sDir +
                         "/log/error_log\nAccessLog " + sDir + "/log/access_log\nPageLog " + sDir +
                         "/log/page_log\nPrintcap " + sDir + "/printcap\nFileDevice Yes\n";
    if (geteuid() == 0)
        sFiles += "User lp\nGroup lp\nSystemGroup root\n";
    // The scheduler listens only on the socket; PreserveJobHistory keeps finished jobs visible to
    // Jobs and WaitForJob.
    const std::string sConf = "LogLevel info\nListen " + sSocket +
                              "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nPreserveJobHistory Yes\n"
                              "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                              "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
    std::string sPrinters;
    for (const CupsQueueDef &q : aQueues) {
        // Only the queue named sDefault becomes DefaultPrinter; with "" or an unknown name, no
        // queue does.
        const char *pszTag = q.sName == sDefault ? "DefaultPrinter" : "Printer";
        sPrinters += std::string("<") + pszTag + " " + q.sName + ">\n";
        sPrinters += "Info " + q.sInfo + "\n";
        sPrinters +=
            "DeviceURI file://" + OutputFile(q.sName) + "\nState Idle\nAccepting Yes\n</" + pszTag + ">\n";
        // The PPD goes into root/ppd under the queue's name; on failure sDir stays until Stop or
        // the destructor.
        if (!WritePpd(sRoot + "/ppd/" + q.sName + ".ppd", q.sPage)) {
            sError = std::string("cannot read ") + szPdfPpd + " (package cups-filters)";
            return false;
        }
    }
    if (!WriteText(sRoot + "/cups-files.conf", sFiles) || !WriteText(sRoot + "/cupsd.conf", sConf) ||
        !WriteText(sRoot + "/printers.conf", sPrinters)) {
        sError = "cannot write the configuration";
        return false;
    }

    // The paths are built before fork, so the child only passes their c_str to execl.
    const std::string sConfPath = sRoot + "/cupsd.conf", sFilesPath = sRoot + "/cups-files.conf";
    pid = fork();
    if (pid < 0) {
        sError = "fork failed";
        return false;
    }
    if (pid == 0) {
        // The scheduler ends with the test process, whatever way it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // stdin and stdout go to /dev/null, while stderr stays inherited.
        int fdNull = open("/dev/null", O_RDWR);
        dup2(fdNull, 0);
        dup2(fdNull, 1);
        // -f keeps cupsd in the foreground, so pid is the scheduler itself and Stop's kill and
        // waitpid reach it.
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", sConfPath.c_str(), "-s", sFilesPath.c_str(),
              static_cast<char *>(nullptr));
        // A failed exec ends the child with 127, which the readiness loop below reports as an
        // early end.
        _exit(127);
    }

    // Point libcups at it, keeping what the environment held.
    aOldEnv.clear();
    for (const char *psz : apszEnv) {
        const char *pszOld = std::getenv(psz);
        // "\x01" marks a variable that was unset, since getenv's null cannot be stored; Stop
        // unsets those names.
        aOldEnv.emplace_back(psz, pszOld ? pszOld : "\x01");
    }
    fEnvSaved = true;
    setenv("CUPS_SERVER", sSocket.c_str(), 1);
    setenv("CUPS_SERVERROOT", sRoot.c_str(), 1);
    setenv("HOME", sDir.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    // cupsSetServer points this thread's libcups at the socket as well as the environment.
    cupsSetServer(sSocket.c_str());

    // Ready once it answers with all its queues.
    for (int i = 0; i < 500; ++i) {
        // At most 500 tries 20 ms apart, about ten seconds in all.
        int iStatus = 0;
        // WNOHANG reaps a scheduler that already ended; pid becomes -1 so Stop does not signal or
        // wait on it again.
        if (waitpid(pid, &iStatus, WNOHANG) == pid) {
            pid = -1;
            sError = "cupsd ended at start; see " + sDir + "/log/error_log";
            return false;
        }
        struct stat st;
        if (stat(sSocket.c_str(), &st) == 0) {
            cups_dest_t *pDests = nullptr;
            int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &pDests);
            cupsFreeDests(n, pDests);
            // Any answer below an internal error means the scheduler replied; it is ready only
            // when it lists every queue, e.g. three for StandardQueues.
            const bool fAnswered = n > 0 || cupsLastError() < IPP_STATUS_ERROR_INTERNAL;
            if (fAnswered && n == static_cast<int>(aQueues.size()))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The scheduler is left running here; Stop or the destructor ends it.
    sError = "cupsd did not answer in time";
    return false;
}

void PrivateCups::Stop()
{
    if (pid > 0) {
        // SIGTERM, then waitpid to reap the process.
        kill(pid, SIGTERM);
        int iStatus = 0;
        waitpid(pid, &iStatus, 0);
        pid = -1;
    }
    if (fEnvSaved) {
        for (const auto &[sName, sValue] : aOldEnv) {
            if (sValue == "\x01")
                unsetenv(sName.c_str());
            else
                setenv(sName.c_str(), sValue.c_str(), 1);
        }
        fEnvSaved = false;
        // Passing nullptr returns libcups to its default server lookup.
        cupsSetServer(nullptr);
    }
    if (!sDir.empty()) {
        std::error_code ec;
        // The error_code overload does not throw; sDir is cleared, so a second Stop does nothing
        // here.
        std::filesystem::remove_all(sDir, ec);
        sDir.clear();
    }
}

bool PrivateCups::RemoveQueue(const std::string &sQueue) const
{
    ipp_t *pRequest = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    char szUri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, szUri, sizeof(szUri), "ipp", nullptr, "localhost", 0,
                     "/printers/%s", sQueue.c_str());
    ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, szUri);
    ippAddString(pRequest, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest consumes pRequest; only the response is freed here.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, pRequest, "/admin/"));
    // Every successful-ok status counts as success.
    return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

std::vector<CupsJobInfo> PrivateCups::Jobs() const
{
    std::vector<CupsJobInfo> aJobs;
    cups_job_t *pJobs = nullptr;
    // No queue name and myjobs 0 list all queues and all users; CUPS_WHICHJOBS_ALL includes
    // completed jobs.
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &pJobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < n; ++i) {
        CupsJobInfo info;
        info.iId = pJobs[i].id;
        // A null dest or title becomes "".
        info.sQueue = pJobs[i].dest ? pJobs[i].dest : "";
        info.sTitle = pJobs[i].title ? pJobs[i].title : "";
        info.iState = pJobs[i].state;
        aJobs.push_back(info);
    }
    // The strings are copied into aJobs before the array is freed.
    cupsFreeJobs(n, pJobs);
    return aJobs;
}

bool PrivateCups::WaitForJob(int iJob, CupsJobInfo *pInfo, int msTimeout) const
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
    while (std::chrono::steady_clock::now() < tEnd) {
        for (const CupsJobInfo &info : Jobs()) {
            // States from canceled upward (canceled, aborted, completed) are all final, so a
            // failed job also ends the wait; the caller checks iState.
            if (info.iId == iJob && info.iState >= IPP_JSTATE_CANCELED) {
                if (pInfo)
                    *pInfo = info;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string PdfText(const std::string &sPdf)
{
    // "-" makes pdftotext write the text to stdout.
    return RunCapture({"pdftotext", "-layout", sPdf, "-"});
}

int PdfPages(const std::string &sPdf)
{
    const std::string sInfo = RunCapture({"pdfinfo", sPdf});
    std::smatch m;
    // Output from a failed run is "", which matches nothing and gives -1.
    if (std::regex_search(sInfo, m, std::regex("Pages:\\s+(\\d+)")))
        return std::stoi(m[1]);
    return -1;
}

std::string PdfPageSize(const std::string &sPdf)
{
    const std::string sInfo = RunCapture({"pdfinfo", sPdf});
    std::smatch m;
    // E.g. "Page size:      595.276 x 841.89 pts (A4)" yields "595.276 x 841.89".
    if (std::regex_search(sInfo, m, std::regex("Page size:\\s+([0-9.]+ x [0-9.]+)")))
        return m[1];
    return "";
}

std::string PdfTitle(const std::string &sPdf)
{
    const std::string sInfo = RunCapture({"pdfinfo", sPdf});
    std::smatch m;
    if (std::regex_search(sInfo, m, std::regex("Title:\\s+([^\\n]*)")))
        return m[1];
    return "";
}
