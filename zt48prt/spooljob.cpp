// Spooling a print job on the default queue: begin, new page, end, abort.
#include "spoolint.h"

#include <cstring>

namespace
{
// 1 while the job's context is open; a failed hand-back of a lent space
// closes it while job mode stays.
ULONG fJobContextOpen = 0;

// Ends the job with the given escape, gives the space back and closes the
// context. On a failed hand-back the context is closed anyway and job mode
// stays, so a later end or abort repeats the hand-back. The spooler takes
// the job at the end-document escape: when it refuses it on the open
// context, the job is lost, and the end says so with 0 (the library is idle
// all the same, there is nothing left to retry).
ULONG EndJob(LONG lEscape, USHORT *pusJobId)
{
    bool fLost = false;
    if (lEscape == DEVESC_ENDDOC) {
        LONG lOutCount = sizeof(USHORT);
        const LONG lAnswer = DevEscape(hdcPrn, DEVESC_ENDDOC, 0, nullptr, &lOutCount, pusJobId);
        fLost = fJobContextOpen == 1 && lAnswer != DEV_OK;
    } else {
        DevEscape(hdcPrn, DEVESC_ABORTDOC, 0, nullptr, nullptr, nullptr);
    }
    if (!ReturnPresentationSpace()) {
        DevCloseDC(hdcPrn);
        fJobContextOpen = 0;
        return 0;
    }
    DevCloseDC(hdcPrn);
    fJobContextOpen = 0;
    fJobStarted = 0;
    return fLost ? 0 : 1;
}
} // namespace

ULONG SpoolBeginSpool(PCSZ pszComment, PCSZ pszDocName, PCSZ pszQueueProcParams, ULONG ulOptions,
                      HPS *phpsPrinter, BOOL fAssocPS)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    if (!SpoolIdle() || phpsPrinter == nullptr)
        return 0;
    fAssoc = fAssocPS != 0 ? 1 : 0;

    const PRQINFO3 *pQueue = static_cast<const PRQINFO3 *>(pBuf) + ulDefIndex;
    std::memset(&dopData, 0, sizeof(dopData));
    CutDriverName(pQueue);
    dopData.pszLogAddress = pQueue->pszName;
    dopData.pszDriverName = szDriverName;
    dopData.pdriv = pQueue->pDriverData;
    dopData.pszDataType = fAssoc ? "PM_Q_RAW" : "PM_Q_STD";
    dopData.pszComment = pszComment;
    dopData.pszQueueProcName = nullptr;
    dopData.pszQueueProcParams = pszQueueProcParams;
    dopData.pszSpoolerParams = nullptr;
    dopData.pszNetworkParams = nullptr;
    hdcPrn = DevOpenDC(habApp, OD_QUEUED, "*", 9, &dopData, 0);
    if (hdcPrn == 0)
        return 0;
    if (!ProvidePresentationSpace(phpsPrinter, ulOptions))
        return 0;
    const LONG lDocName = pszDocName != nullptr ? static_cast<LONG>(std::strlen(pszDocName)) : 0;
    if (DevEscape(hdcPrn, DEVESC_STARTDOC, lDocName, pszDocName, nullptr, nullptr) != DEV_OK) {
        ReturnPresentationSpace();
        DevCloseDC(hdcPrn);
        return 0;
    }
    fJobStarted = 1;
    fJobContextOpen = 1;
    return 1;
}

ULONG SpoolNewFrame(void)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    ULONG ulResult = 0;
    if (fInitialized == 1 && fJobStarted == 1 && fListDisplayed == 0 && fQueryInfo == 0)
        ulResult = DevEscape(hdcPrn, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr) == DEV_OK ? 1 : 0;
    return ulResult;
}

ULONG SpoolEndSpool(USHORT *pusJobId)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    ULONG ulResult = 0;
    if (fInitialized == 1 && fJobStarted == 1 && fListDisplayed == 0 && fQueryInfo == 0 &&
        pusJobId != nullptr)
        ulResult = EndJob(DEVESC_ENDDOC, pusJobId);
    return ulResult;
}

ULONG SpoolAbortSpool(void)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    ULONG ulResult = 0;
    if (fInitialized == 1 && fJobStarted == 1 && fListDisplayed == 0 && fQueryInfo == 0)
        ulResult = EndJob(DEVESC_ABORTDOC, nullptr);
    return ulResult;
}

ULONG SpoolIsJobStarted(void)
{
    return fJobStarted;
}
