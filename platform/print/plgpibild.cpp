// The overview page on a printer page: the chart layer's drawing in the
// printable area of the page the space paints on.
#include "plgpibild.h"

#include <mutex>

#include "plbild.h"
#include "plprintintern.h"

BOOL GpiBildZeichnen(HPS hps, const PlBild *pBild)
{
    if (pBild == nullptr)
        return FALSE;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    auto it = tab.pss.find(hps);
    if (it == tab.pss.end())
        return FALSE;
    PlDc *pDc = DcOf(tab, it->second->hdc);
    if (pDc == nullptr || !pDc->fDocOpen || pDc->pPainter == nullptr)
        return FALSE;
    // The painter counts from the sheet's upper-left corner.
    const QRectF rc(pDc->lLeft, pDc->lPageCy - pDc->lBottom - pDc->lPrintCy, pDc->lPrintCx, pDc->lPrintCy);
    PlBildMalen(*pDc->pPainter, rc, *pBild);
    return TRUE;
}
