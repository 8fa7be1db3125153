// Print queues and defaults: the library's state, SpoolInitialize,
// SpoolTerminate, SpoolSetDef and the information context.
#include "plmemory.h"
#include "spoolint.h"

#include <cstring>

// Copy of the default queue's record, taken from the queue table by SpoolInitialize and
// SpoolSetDef; its pointer fields share the table's strings and driver data.
PRQINFO3 prqInfoDef;
HCINFO hcInfoDef;
// Device capabilities of the default queue, filled by DevQueryCaps from index 0 for CAPS_COUNT
// entries.
LONG alCaps[CAPS_COUNT];

ULONG fInitialized = 0;
ULONG fListDisplayed = 0;
ULONG fQueryInfo = 0;
ULONG fJobStarted = 0;
ULONG fListBox = 0;
// Starts at 1; SpoolJobProp sets it to 0 only around its own call to SpoolSetDef, so that call
// does not wait on the lock its caller already holds.
ULONG fRequestMutex = 1;
ULONG fAssoc = 0;

HAB habApp = 0;
PVOID pBuf = nullptr;
ULONG ulNumOfQs = 0;
ULONG ulDefIndex = 0;
DEVOPENSTRUC dopData;
HDC hdcPrn = 0;
HPS hpsPrn = 0;
HDC hdcScreen = 0;
HMTX hmtxExec = 0;
HWND hwndList = 0;
char szDriverName[CCH_DRIVER_NAME];

namespace
{
// The name of the system's default queue, as the profile holds it.
char szDefQName[256];

// Frees the queue table.
void FreeQueueTable()
{
    if (pBuf != nullptr)
        DosFreeMem(pBuf);
    // Clearing the count as well keeps ChosenPosition and the loops over the table from indexing a
    // freed buffer.
    pBuf = nullptr;
    ulNumOfQs = 0;
}

// Finds the current form of the open context hdcPrn into *phc: the first
// form marked current, or the first form when the driver marks none.
BOOL FindCurrentForm(HCINFO *phc)
{
    // With a zero count and no buffer the call answers only how many forms there are. For example,
    // 5 forms lead to a buffer of 5 HCINFO records.
    const LONG clForms = DevQueryHardcopyCaps(hdcPrn, 0, 0, nullptr);
    if (clForms == DQHC_ERROR || clForms <= 0)
        return FALSE;
    PVOID pv = nullptr;
    if (DosAllocMem(&pv, static_cast<ULONG>(clForms) * sizeof(HCINFO), PAG_COMMIT | PAG_READ | PAG_WRITE) !=
        0)
        return FALSE;
    auto *aForms = static_cast<HCINFO *>(pv);
    const LONG lGot = DevQueryHardcopyCaps(hdcPrn, 0, clForms, aForms);
    if (lGot == DQHC_ERROR || lGot <= 0) {
        DosFreeMem(pv);
        return FALSE;
    }
    // Stays 0 when no form carries HCAPS_CURRENT, so the first form is taken.
    LONG iCurrent = 0;
    // The bound on clForms keeps the loop inside the buffer even if the second query reports more
    // forms than the first.
    for (LONG i = 0; i < lGot && i < clForms; ++i) {
        if (aForms[i].flAttributes & HCAPS_CURRENT) {
            iCurrent = i;
            break;
        }
    }
    *phc = aForms[iCurrent];
    DosFreeMem(pv);
    return TRUE;
}

} // namespace

LONG ChosenPosition()
{
    if (fListBox == 0)
        return static_cast<LONG>(ulDefIndex);
    // The list box answers a signed 16-bit position; its items stand for
    // the queue table's records as long as the caller left them alone.
    const SHORT sPos = static_cast<SHORT>(
        SHORT1FROMMR(WinSendMsg(hwndList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    // A negative position covers "no selection"; positions past the table are refused as well.
    if (sPos < 0 || static_cast<ULONG>(sPos) >= ulNumOfQs)
        return -1;
    return sPos;
}

void CutDriverName(const PRQINFO3 *pQueue)
{
    szDriverName[0] = '\0';
    if (pQueue->pszDriverName != nullptr) {
        // strncpy does not terminate a source of 1024 or more characters, so the last byte is set
        // by hand. For example, "PSCRIPT.Generic" becomes "PSCRIPT".
        std::strncpy(szDriverName, pQueue->pszDriverName, CCH_DRIVER_NAME - 1);
        szDriverName[CCH_DRIVER_NAME - 1] = '\0';
    }
    if (char *pch = std::strchr(szDriverName, '.'))
        *pch = '\0';
}

HDC OpenInfoContext(const PRQINFO3 *pQueue)
{
    // Zeroing first leaves every field past the three set here empty; the count of 3 passes only
    // those three to DevOpenDC.
    std::memset(&dopData, 0, sizeof(dopData));
    CutDriverName(pQueue);
    dopData.pszLogAddress = pQueue->pszName;
    dopData.pszDriverName = szDriverName;
    dopData.pdriv = pQueue->pDriverData;
    hdcPrn = DevOpenDC(habApp, OD_INFO, "*", 3, &dopData, 0);
    return hdcPrn;
}

BOOL ReturnPresentationSpace()
{
    if (fAssoc == 0) {
        GpiDestroyPS(hpsPrn);
        return TRUE;
    }
    // A lent space is first detached from the printer context, then put back on the device it had
    // before SpoolBeginInfo or SpoolBeginSpool.
    if (!GpiAssociate(hpsPrn, 0))
        return FALSE;
    return GpiAssociate(hpsPrn, hdcScreen);
}

BOOL ProvidePresentationSpace(HPS *phps, ULONG ulOptions)
{
    if (fAssoc != 0) {
        hpsPrn = *phps;
        // The space's present device is remembered in hdcScreen so it can be restored on failure
        // here and later by ReturnPresentationSpace.
        hdcScreen = GpiQueryDevice(hpsPrn);
        if (hdcScreen == static_cast<HDC>(HDC_ERROR) || hdcScreen == 0) {
            DevCloseDC(hdcPrn);
            return FALSE;
        }
        if (!GpiAssociate(hpsPrn, 0)) {
            DevCloseDC(hdcPrn);
            return FALSE;
        }
        if (!GpiAssociate(hpsPrn, hdcPrn)) {
            GpiAssociate(hpsPrn, hdcScreen);
            DevCloseDC(hdcPrn);
            return FALSE;
        }
        return TRUE;
    }
    const SIZEL sizl = {0, 0};
    // A size of 0 by 0 lets the page default to the device; units are pels unless the caller asks
    // otherwise, and GPIA_ASSOC ties the new space to hdcPrn at once.
    hpsPrn = GpiCreatePS(habApp, hdcPrn, &sizl, (ulOptions != 0 ? ulOptions : PU_PELS) | GPIA_ASSOC);
    if (hpsPrn == 0) {
        DevCloseDC(hdcPrn);
        return FALSE;
    }
    *phps = hpsPrn;
    return TRUE;
}

ULONG SpoolInitialize(HAB hab, PDRIVDATA pDriverData, ULONG *pfIni)
{
    // The mutex is created once and survives SpoolTerminate, so a second initialisation reuses it.
    if (hmtxExec == 0 && DosCreateMutexSem(nullptr, &hmtxExec, 0, FALSE) != 0)
        return 0;
    if (fInitialized != 0 || fListDisplayed != 0 || fQueryInfo != 0 || fJobStarted != 0)
        return 0;
    // A saved-data request needs its record.
    if (pfIni == nullptr || (*pfIni != 0 && pDriverData == nullptr))
        return 0;
    habApp = hab;

    if (PrfQueryProfileString(HINI_PROFILE, "PM_SPOOLER", "QUEUE", nullptr, szDefQName, sizeof(szDefQName)) ==
        0)
        return 0;
    // Only the part before the first ';' is the queue name.
    if (char *pch = std::strchr(szDefQName, ';'))
        *pch = '\0';

    ULONG cReturned = 0, cTotal = 0, cbNeeded = 0;
    // The first call, with no buffer, only reports the size needed in cbNeeded; any other answer
    // is treated as failure.
    if (SplEnumQueue(nullptr, 3, nullptr, 0, &cReturned, &cTotal, &cbNeeded, nullptr) != ERROR_MORE_DATA ||
        cbNeeded == 0)
        return 0;
    if (DosAllocMem(&pBuf, cbNeeded, PAG_COMMIT | PAG_READ | PAG_WRITE) != 0) {
        pBuf = nullptr;
        return 0;
    }
    if (SplEnumQueue(nullptr, 3, pBuf, cbNeeded, &cReturned, &cTotal, &cbNeeded, nullptr) != 0) {
        FreeQueueTable();
        return 0;
    }
    ulNumOfQs = cReturned;
    auto *aQueues = static_cast<PRQINFO3 *>(pBuf);

    // The last match in enumeration order wins, for both kinds.
    LONG iDefault = -1, iSaved = -1;
    for (ULONG i = 0; i < ulNumOfQs; ++i) {
        if (std::strcmp(aQueues[i].pszName, szDefQName) == 0)
            iDefault = static_cast<LONG>(i);
        const DRIVDATA *pdd = aQueues[i].pDriverData;
        if (*pfIni != 0 && pdd != nullptr && pdd->cb == pDriverData->cb &&
            pdd->lVersion == pDriverData->lVersion &&
            std::strncmp(pdd->szDeviceName, pDriverData->szDeviceName, sizeof(pdd->szDeviceName)) == 0)
            iSaved = static_cast<LONG>(i);
    }
    // A matching saved record takes precedence over the profile's default. When none matches,
    // *pfIni is set to 0 to tell the caller its data went unused; with neither match,
    // initialisation fails.
    if (*pfIni != 0 && iSaved >= 0) {
        // Equal cb: the saved record fits the table's slot exactly.
        std::memcpy(aQueues[iSaved].pDriverData, pDriverData, static_cast<size_t>(pDriverData->cb));
        ulDefIndex = static_cast<ULONG>(iSaved);
    } else if (iDefault >= 0) {
        ulDefIndex = static_cast<ULONG>(iDefault);
        *pfIni = 0;
    } else {
        FreeQueueTable();
        return 0;
    }

    prqInfoDef = aQueues[ulDefIndex];
    if (OpenInfoContext(&aQueues[ulDefIndex]) == 0) {
        FreeQueueTable();
        return 0;
    }
    if (!DevQueryCaps(hdcPrn, 0, CAPS_COUNT, alCaps)) {
        DevCloseDC(hdcPrn);
        FreeQueueTable();
        return 0;
    }
    if (!FindCurrentForm(&hcInfoDef)) {
        DevCloseDC(hdcPrn);
        FreeQueueTable();
        return 0;
    }
    // The information context is needed only to read capabilities and the form, so it is closed
    // before returning.
    DevCloseDC(hdcPrn);
    fInitialized = 1;
    return 1;
}

ULONG SpoolTerminate(void)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    // Termination is refused while any mode is open. The lock is released but never destroyed.
    if (!SpoolIdle())
        return 0;
    FreeQueueTable();
    fInitialized = 0;
    return 1;
}

ULONG SpoolSetDef(void)
{
    // Inside SpoolJobProp the caller holds the lock already.
    const bool fLock = fRequestMutex == 1;
    const LibraryLock lock(fLock);
    if (fLock && !lock.Held())
        return 0;
    ULONG ulResult = 0;
    // Works only in setup mode.
    if (fInitialized == 1 && fListDisplayed == 1 && fJobStarted == 0 && fQueryInfo == 0) {
        const LONG lPos = ChosenPosition();
        if (lPos >= 0 && static_cast<ULONG>(lPos) < ulNumOfQs) {
            const PRQINFO3 *aQueues = static_cast<const PRQINFO3 *>(pBuf);
            // The new queue's capabilities and form go into locals first. The published defaults
            // change only when both queries succeed, so a failure leaves the previous defaults
            // intact.
            const PRQINFO3 prqStaged = aQueues[lPos];
            LONG alStaged[CAPS_COUNT];
            HCINFO hcStaged;
            if (OpenInfoContext(&prqStaged) != 0) {
                if (DevQueryCaps(hdcPrn, 0, CAPS_COUNT, alStaged) && FindCurrentForm(&hcStaged)) {
                    hcInfoDef = hcStaged;
                    prqInfoDef = prqStaged;
                    ulDefIndex = static_cast<ULONG>(lPos);
                    std::memcpy(alCaps, alStaged, sizeof(alCaps));
                    ulResult = 1;
                }
                // The context is closed whether or not the queries succeeded.
                DevCloseDC(hdcPrn);
            }
        }
    }
    return ulResult;
}

ULONG SpoolBeginInfo(HPS *phpsPrinterInfo, ULONG ulOptions, BOOL fAssocPS)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    if (!SpoolIdle() || phpsPrinterInfo == nullptr)
        return 0;
    const PRQINFO3 *aQueues = static_cast<const PRQINFO3 *>(pBuf);
    if (OpenInfoContext(&aQueues[ulDefIndex]) == 0)
        return 0;
    fAssoc = fAssocPS != 0 ? 1 : 0;
    // On failure ProvidePresentationSpace has already closed hdcPrn, so nothing is closed here.
    if (!ProvidePresentationSpace(phpsPrinterInfo, ulOptions))
        return 0;
    // The context stays open until SpoolEndInfo.
    fQueryInfo = 1;
    return 1;
}

ULONG SpoolEndInfo(void)
{
    const LibraryLock lock;
    if (!lock.Held())
        return 0;
    if (!(fInitialized == 1 && fQueryInfo == 1 && fListDisplayed == 0 && fJobStarted == 0))
        return 0;
    // On a failed hand-back the context is closed but fQueryInfo stays 1.
    if (!ReturnPresentationSpace()) {
        DevCloseDC(hdcPrn);
        return 0;
    }
    DevCloseDC(hdcPrn);
    fQueryInfo = 0;
    return 1;
}
