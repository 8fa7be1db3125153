// The profile's default printer and the queue enumeration over CUPS.
#include "plcodepage.h"
#include "plprintintern.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The test seam's answer for "PM_SPOOLER" / "QUEUE".
std::mutex mtxSeam;
// While fSeam is set, PrfQueryProfileString answers "PM_SPOOLER" / "QUEUE" from fSeamPresent and
// sSeamValue instead of asking CUPS. PlPrfSetSpoolerQueue sets all three and PlPrfUseCups clears
// fSeam, and every access holds mtxSeam.
bool fSeam = false;
bool fSeamPresent = false;
std::string sSeamValue;

// Destination options that describe the printer, not the job.
bool IsPrinterAttribute(const char *pszName)
{
    static const char *const apszNames[] = {"device-uri", "auth-info-required", "job-sheets-default"};
    // Options whose names start with "printer-" or "marker-", or that match one of the three names
    // above, describe the printer and never enter a queue's driver data.
    if (std::strncmp(pszName, "printer-", 8) == 0 || std::strncmp(pszName, "marker-", 7) == 0)
        return true;
    for (const char *psz : apszNames)
        if (std::strcmp(pszName, psz) == 0)
            return true;
    return false;
}

// The job options of a destination: its own (lpoptions) and its default
// media, in cupsParseOptions syntax, as many as fit into the driver data.
std::string JobOptionsOf(cups_dest_t *pDest)
{
    std::vector<std::pair<std::string, std::string>> aOpt;
    // The default media goes in first so that a "media" option of the destination itself replaces
    // it in place (see the test below). For example, a default of iso_a4 and lpoptions
    // media=na_letter give the single entry media='na_letter'.
    if (cups_dinfo_t *pInfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, pDest)) {
        cups_size_t size;
        if (PlDefaultMedia(pDest, pInfo, &size))
            aOpt.emplace_back("media", size.media);
        cupsFreeDestInfo(pInfo);
    }
    for (int i = 0; i < pDest->num_options; ++i) {
        const cups_option_t &opt = pDest->options[i];
        if (IsPrinterAttribute(opt.name))
            continue;
        if (std::strcmp(opt.name, "media") == 0 && !aOpt.empty() && aOpt[0].first == "media")
            aOpt[0].second = opt.value;
        else
            aOpt.emplace_back(opt.name, opt.value);
    }
    std::string sAll;
    for (const auto &[sName, sValue] : aOpt) {
        const std::string s = PlOptionText(sName.c_str(), sValue.c_str());
        // An option that does not fit is left out whole.
        const size_t cbWith = sAll.size() + (sAll.empty() ? 0 : 1) + s.size();
        if (cbWith < static_cast<size_t>(CB_DRIVDATA_OPTIONEN))
            sAll += (sAll.empty() ? "" : " ") + s;
    }
    return sAll;
}

// What one queue record holds before it is packed.
struct Queue {
    std::string sName, sComment, sDriver, sOptions, sModel;
};

// Rounds up to a multiple of 8, so 41 becomes 48 and 40 stays 40; SplEnumQueue uses it to place
// the driver data block and each record.
size_t AlignUp(size_t cb)
{
    return (cb + 7) & ~size_t(7);
}
} // namespace

// A backslash goes before each quote and each backslash in the value, so it's becomes
// name='it\'s', and an empty value gives name=''.
std::string PlOptionText(const char *pszName, const char *pszValue)
{
    std::string s = std::string(pszName) + "='";
    for (const char *pch = pszValue; *pch != '\0'; ++pch) {
        if (*pch == '\'' || *pch == '\\')
            s += '\\';
        s += *pch;
    }
    return s + "'";
}

void PlPrfSetSpoolerQueue(const char *pszValue, bool fPresent)
{
    std::lock_guard<std::mutex> lock(mtxSeam);
    fSeam = true;
    // A null pszValue counts as no entry, whatever fPresent says.
    fSeamPresent = fPresent && pszValue != nullptr;
    sSeamValue = pszValue ? pszValue : "";
}

void PlPrfUseCups()
{
    std::lock_guard<std::mutex> lock(mtxSeam);
    fSeam = false;
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax)
{
    (void)hini;
    // Without a buffer nothing can be written, so the answer is 0 even when pszDefault is given.
    if (pBuffer == nullptr || cchBufferMax == 0)
        return 0;
    bool fFound = false;
    std::string sValue;
    if (pszApp != nullptr && pszKey != nullptr && std::strcmp(pszApp, "PM_SPOOLER") == 0 &&
        std::strcmp(pszKey, "QUEUE") == 0) {
        std::unique_lock<std::mutex> lock(mtxSeam);
        if (fSeam) {
            fFound = fSeamPresent;
            sValue = sSeamValue;
        } else {
            // The seam lock is released before the CUPS call, so mtxSeam is not held while the
            // scheduler is asked.
            lock.unlock();
            if (const char *pszDefault = cupsGetDefault2(CUPS_HTTP_DEFAULT)) {
                fFound = true;
                sValue = std::string(pszDefault) + ";";
            }
        }
    }
    // Any other application or key, a cleared seam entry and CUPS having no default all end here,
    // at pszDefault.
    if (!fFound) {
        if (pszDefault == nullptr)
            return 0;
        sValue = pszDefault;
    }
    // Cut to the buffer, as the profile does.
    const size_t cb = std::min(sValue.size(), static_cast<size_t>(cchBufferMax) - 1);
    std::memcpy(pBuffer, sValue.data(), cb);
    static_cast<char *>(pBuffer)[cb] = '\0';
    return static_cast<ULONG>(cb + 1);
}

ULONG SplEnumQueue(PCSZ pszComputerName, ULONG ulLevel, PVOID pBuf, ULONG cbBuf, ULONG *pcReturned,
                   ULONG *pcTotal, ULONG *pcbNeeded, PVOID pReserved)
{
    (void)pReserved;
    // Any other computer name or level, a missing output pointer, or a nonzero cbBuf with no
    // buffer is rejected here, before the outputs are reset.
    if (pszComputerName != nullptr || ulLevel != 3 || pcReturned == nullptr || pcTotal == nullptr ||
        pcbNeeded == nullptr || (cbBuf > 0 && pBuf == nullptr))
        return ERROR_INVALID_LEVEL;
    *pcReturned = 0;
    *pcTotal = 0;
    *pcbNeeded = 0;

    cups_dest_t *pDests = nullptr;
    const int nDests = cupsGetDests2(CUPS_HTTP_DEFAULT, &pDests);
    // Zero destinations counts as a failure only when the last status is an error other than
    // not-found; otherwise there are simply no queues.
    if (nDests == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        return NERR_SPOOLER_UNAVAIL;
    std::vector<Queue> aQueues;
    for (int i = 0; i < nDests; ++i) {
        cups_dest_t *pDest = &pDests[i];
        if (pDest->instance != nullptr)
            continue; // lpoptions instances are option sets, not queues
        Queue q;
        q.sName = pDest->name;
        const char *pszInfo = cupsGetOption("printer-info", pDest->num_options, pDest->options);
        // The description is the logic's text (the printer list shows it):
        // code page 850, as every text of the logic.
        q.sComment = pszInfo ? Utf8ToCp850(pszInfo) : "";
        const char *pszModel = cupsGetOption("printer-make-and-model", pDest->num_options, pDest->options);
        q.sModel = pszModel ? pszModel : "";
        q.sDriver = "CUPS." + q.sModel;
        // JobOptionsOf queries each destination, so this must run before cupsFreeDests releases
        // the array.
        q.sOptions = JobOptionsOf(pDest);
        aQueues.push_back(std::move(q));
    }
    cupsFreeDests(nDests, pDests);
    std::sort(aQueues.begin(), aQueues.end(),
              [](const Queue &a, const Queue &b) { return a.sName < b.sName; });

    const size_t nQ = aQueues.size();
    // Each name is stored twice (pszName and pszPrinters), and every string gets its terminator.
    // For the queue "lp" with an empty comment and the model "X", the strings take 3+3+1+7 = 14
    // bytes.
    size_t cbNeeded = AlignUp(nQ * sizeof(PRQINFO3)) + nQ * AlignUp(CB_DRIVDATA);
    for (const Queue &q : aQueues)
        cbNeeded += 2 * (q.sName.size() + 1) + q.sComment.size() + 1 + q.sDriver.size() + 1;
    *pcTotal = static_cast<ULONG>(nQ);
    *pcbNeeded = static_cast<ULONG>(cbNeeded);
    // With no queues, cbNeeded is 0 and nothing is written.
    if (nQ == 0)
        return 0;
    // The counts and the needed size are already set, but *pcReturned stays 0 and pBuf is
    // untouched.
    if (cbBuf < cbNeeded)
        return ERROR_MORE_DATA;

    // Records first, then each queue's driver data, then the strings.
    char *pb = static_cast<char *>(pBuf);
    auto *aRec = reinterpret_cast<PRQINFO3 *>(pb);
    // The driver data starts on an 8-byte boundary after the records, and the strings follow the
    // last driver data block.
    char *pDriv = pb + AlignUp(nQ * sizeof(PRQINFO3));
    char *pStr = pDriv + nQ * AlignUp(CB_DRIVDATA);
    auto PutString = [&pStr](const std::string &s) {
        char *psz = pStr;
        std::memcpy(psz, s.c_str(), s.size() + 1);
        pStr += s.size() + 1;
        return psz;
    };
    for (size_t i = 0; i < nQ; ++i) {
        const Queue &q = aQueues[i];
        auto *pdd = reinterpret_cast<DRIVDATA *>(pDriv + i * AlignUp(CB_DRIVDATA));
        // Zeroing first keeps szDeviceName terminated, since strncpy copies at most 31 bytes. The
        // options always fit because JobOptionsOf keeps them under CB_DRIVDATA_OPTIONEN.
        std::memset(pdd, 0, CB_DRIVDATA);
        pdd->cb = CB_DRIVDATA;
        pdd->lVersion = DRIVDATA_VERSION;
        std::strncpy(pdd->szDeviceName, q.sModel.c_str(), sizeof(pdd->szDeviceName) - 1);
        std::memcpy(pdd->abGeneralData, q.sOptions.c_str(), q.sOptions.size() + 1);
        // All pointers lead into pBuf, so they stay valid only as long as the caller's buffer
        // does.
        aRec[i].pszName = PutString(q.sName);
        aRec[i].pszComment = PutString(q.sComment);
        aRec[i].pszPrinters = PutString(q.sName);
        aRec[i].pszDriverName = PutString(q.sDriver);
        aRec[i].pDriverData = pdd;
    }
    *pcReturned = static_cast<ULONG>(nQ);
    return 0;
}

ULONG PlSplServiceProblem(PSZ pszText, ULONG cbText)
{
    // The simplest question every scheduler answers: its default printer.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
    const ipp_status_t status = cupsLastError();
    // Success, or not-found (a scheduler with no default printer), means the service answered.
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND)
        return 0;
    // cupsServer gives either a host name or a local socket path starting with '/'. Only a host
    // name gets the port, as in localhost:631.
    std::string sAdresse = cupsServer();
    if (!sAdresse.empty() && sAdresse[0] != '/')
        sAdresse += ":" + std::to_string(ippPort());
    // libcups names the cause in English and often wrongly ("Bad file
    // descriptor" for a socket nobody listens on): the user gets the fact
    // and the next step instead.
    std::string s;
    // Server-error statuses, the class libcups also reports when it cannot connect, get the
    // unreachable text. Any other failure is a refusal and names the IPP status.
    if (status >= IPP_STATUS_ERROR_INTERNAL)
        s = "kein Druckdienst erreichbar unter " + sAdresse +
            ".\nDen Druckdienst starten (systemctl start cups) oder seine Adresse (CUPS_SERVER, "
            "/etc/cups/client.conf) richtigstellen.";
    else
        s = "der Druckdienst unter " + sAdresse + " lehnt die Anfrage ab (" + ippErrorString(status) +
            ").\nDie Rechte und die Einstellungen des Druckdienstes prüfen.";
    // Code page 850 uses one byte per character, so cutting to cbText-1 bytes never splits a
    // character. The result is 1 even when no text buffer is given.
    if (pszText != nullptr && cbText > 0) {
        std::string sCp850 = Utf8ToCp850(s);
        const size_t cb = std::min(sCp850.size(), static_cast<size_t>(cbText) - 1);
        std::memcpy(pszText, sCp850.data(), cb);
        pszText[cb] = '\0';
    }
    return 1;
}
