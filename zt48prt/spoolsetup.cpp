// Printer setup and job properties: setup mode with the caller's list box of
// the queues, the driver's job-properties dialog for the selected queue, and
// the end of setup mode.
#include "spoolint.h"

#include <cstring>

namespace
{
// Fills the caller's list box: one item per queue, item i for the queue at
// position i, and the default queue selected. FALSE when the list box does
// not keep the items at their queue positions (a sorting list box).
BOOL FillList()
{
    if (!LONGFROMMR(WinSendMsg(hwndList, LM_DELETEALL, MPVOID, MPVOID)))
        return FALSE;
    const PRQINFO3 *aQueues = static_cast<const PRQINFO3 *>(pBuf);
    for (ULONG i = 0; i < ulNumOfQs; ++i) {
        const PRQINFO3 &q = aQueues[i];
        PCSZ pszText = q.pszComment != nullptr && q.pszComment[0] != '\0' ? q.pszComment : q.pszName;
        const SHORT sPos = static_cast<SHORT>(
            SHORT1FROMMR(WinSendMsg(hwndList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(pszText))));
        if (sPos == LIT_MEMERROR || sPos == LIT_ERROR || sPos != static_cast<SHORT>(i))
            return FALSE;
    }
    return LONGFROMMR(WinSendMsg(hwndList, LM_SELECTITEM, MPFROMSHORT(ulDefIndex), MPFROMLONG(TRUE))) ? TRUE
                                                                                                      : FALSE;
}
} // namespace

ULONG SpoolBeginSetup(HWND hwndListBox)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    if (!SpoolIdle())
        return 0;
    hwndList = hwndListBox;
    fListBox = hwndListBox != 0 ? 1 : 0;
    if (fListBox == 1 && !FillList()) {
        fListBox = 0;
        return 0;
    }
    fListDisplayed = 1;
    return 1;
}

ULONG SpoolJobProp(void)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    if (!(fInitialized == 1 && fListDisplayed == 1 && fJobStarted == 0 && fQueryInfo == 0))
        return 0;
    const LONG lPos = ChosenPosition();
    if (lPos < 0)
        return 0;
    PRQINFO3 *pQueue = static_cast<PRQINFO3 *>(pBuf) + lPos;

    // The driver knows one printer per queue: the first of the list, for good.
    if (pQueue->pszPrinters != nullptr)
        if (char *pch = std::strchr(pQueue->pszPrinters, ','))
            *pch = '\0';

    // "driver.device": the working copy is split, the table's string stays.
    char szDriver[CCH_DRIVER_NAME] = "";
    if (pQueue->pszDriverName != nullptr)
        std::strncpy(szDriver, pQueue->pszDriverName, CCH_DRIVER_NAME - 1);
    PCSZ pszDevice = nullptr;
    if (char *pch = std::strchr(szDriver, '.')) {
        *pch = '\0';
        pszDevice = pch + 1;
    }

    // The dialog edits the table's record in place: it must be the size the
    // driver expects.
    const LONG cbDriver =
        DevPostDeviceModes(habApp, nullptr, szDriver, pszDevice, pQueue->pszPrinters, DPDM_POSTJOBPROP);
    if (cbDriver <= 0 || pQueue->pDriverData == nullptr || cbDriver != pQueue->pDriverData->cb)
        return 0;
    if (DevPostDeviceModes(habApp, pQueue->pDriverData, szDriver, pszDevice, pQueue->pszPrinters,
                           DPDM_POSTJOBPROP) == DPDM_ERROR)
        return 0;

    // The default queue's published form and capabilities follow its new
    // job properties; SpoolSetDef runs inside this hold of the lock.
    if (static_cast<ULONG>(lPos) == ulDefIndex) {
        fRequestMutex = 0;
        const ULONG ulRefreshed = SpoolSetDef();
        fRequestMutex = 1;
        if (ulRefreshed == 0)
            return 0;
    }
    return 1;
}

ULONG SpoolEndSetup(void)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    if (!(fInitialized == 1 && fListDisplayed == 1 && fJobStarted == 0 && fQueryInfo == 0))
        return 0;
    fListBox = 0;
    fListDisplayed = 0;
    return 1;
}
