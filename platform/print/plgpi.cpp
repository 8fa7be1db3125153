// Presentation spaces over the shared handle table; text goes onto the PDF
// page of the associated queued context with QPainter.
#include "plcodepage.h"
#include "plprintintern.h"

#include <QFontMetricsF>

#include <cstring>

namespace
{
// The space a handle names, or null.
PlPs *PsOf(PlGpiTable &tab, HPS hps)
{
    auto it = tab.pss.find(hps);
    return it == tab.pss.end() ? nullptr : it->second;
}

// Code page 850 characters as Qt text, one QChar per byte.
QString TextOf(const char *pch, LONG lCount)
{
    // lCount must not be negative, and callers check that first; with lCount 0 a null pch yields
    // an empty string. Cp850ToUtf8 gives UTF-8, which fromStdString decodes.
    return QString::fromStdString(Cp850ToUtf8(std::string_view(pch, static_cast<size_t>(lCount))));
}
} // namespace

HPS GpiCreatePS(HAB hab, HDC hdc, const SIZEL *psizlPage, ULONG flOptions)
{
    (void)hab;
    // Only the unit bits are compared: PU_PELS | GPIA_ASSOC (0x4008) masks to 0x0008 and passes,
    // while no unit bits at all fail.
    if ((flOptions & PU_MASK) != PU_PELS || !PlCanPaint())
        return 0;
    // Only the device's own page is offered.
    if (psizlPage != nullptr && (psizlPage->cx != 0 || psizlPage->cy != 0))
        return 0;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlDc *pDc = nullptr;
    // Without GPIA_ASSOC, hdc is ignored and the space starts with no context.
    if (flOptions & GPIA_ASSOC) {
        pDc = DcOf(tab, hdc);
        if (pDc == nullptr || pDc->hps != 0)
            return 0;
    }
    // The handle is taken only after every check has passed, so a failed creation uses none.
    HPS hps = PlNewHandle(tab);
    auto *pPs = new PlPs;
    if (pDc != nullptr) {
        pPs->hdc = hdc;
        pDc->hps = hps;
    }
    tab.pss[hps] = pPs;
    return hps;
}

BOOL GpiDestroyPS(HPS hps)
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlPs *pPs = PsOf(tab, hps);
    if (pPs == nullptr)
        return FALSE;
    // Clears the context's back-link so that the context can take another space later.
    if (PlDc *pDc = DcOf(tab, pPs->hdc))
        pDc->hps = 0;
    tab.pss.erase(hps);
    delete pPs;
    return TRUE;
}

BOOL GpiAssociate(HPS hps, HDC hdc)
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlPs *pPs = PsOf(tab, hps);
    if (pPs == nullptr)
        return FALSE;
    // Detaching succeeds even when the space had no context.
    if (hdc == 0) {
        if (PlDc *pDc = DcOf(tab, pPs->hdc))
            pDc->hps = 0;
        pPs->hdc = 0;
        return TRUE;
    }
    PlDc *pDc = DcOf(tab, hdc);
    // Both sides must be free, so moving a space to another context takes a detach first.
    if (pDc == nullptr || pPs->hdc != 0 || pDc->hps != 0)
        return FALSE;
    pPs->hdc = hdc;
    pDc->hps = hps;
    return TRUE;
}

HDC GpiQueryDevice(HPS hps)
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlPs *pPs = PsOf(tab, hps);
    // HDC_ERROR (-1) becomes 0xFFFFFFFF as an unsigned HDC, which stays distinct from 0, the value
    // for no context.
    return pPs == nullptr ? static_cast<HDC>(HDC_ERROR) : pPs->hdc;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, FONTMETRICS *pfmMetrics)
{
    if (pfmMetrics == nullptr || lMetricsLength <= 0 || !PlCanPaint())
        return FALSE;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    if (PsOf(tab, hps) == nullptr)
        return FALSE;
    FONTMETRICS fm;
    PlPrinterFontMetrics(&fm);
    // A caller with a shorter structure gets only a prefix: a length of 64 fills just the two
    // 32-byte name fields.
    std::memcpy(pfmMetrics, &fm, std::min(sizeof(fm), static_cast<size_t>(lMetricsLength)));
    return TRUE;
}

BOOL GpiQueryCharStringPosAt(HPS hps, const POINTL *pptlStart, ULONG flOptions, LONG lCount,
                             const char *pchString, const LONG *alAdx, POINTL *aptlPos)
{
    (void)flOptions;
    // Explicit advances are refused. aptlPos must hold lCount + 1 points.
    if (pptlStart == nullptr || lCount < 0 || (lCount > 0 && pchString == nullptr) || alAdx != nullptr ||
        aptlPos == nullptr || !PlCanPaint())
        return GPI_ERROR;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    if (PsOf(tab, hps) == nullptr)
        return GPI_ERROR;
    const QFontMetricsF fm(PlPrinterFont());
    const QString sText = TextOf(pchString, lCount);
    // Point i is the rounded width of the first i characters. For example, with a start x of 100
    // and a 25-pel advance, the points for "ab" are 100, 125 and 150.
    for (LONG i = 0; i <= lCount; ++i) {
        aptlPos[i].x = pptlStart->x + static_cast<LONG>(std::lround(fm.horizontalAdvance(sText.left(i))));
        aptlPos[i].y = pptlStart->y;
    }
    return GPI_OK;
}

LONG GpiCharStringAt(HPS hps, const POINTL *pptlStart, LONG lCount, const char *pchString)
{
    if (pptlStart == nullptr || lCount < 0 || (lCount > 0 && pchString == nullptr))
        return GPI_ERROR;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlPs *pPs = PsOf(tab, hps);
    if (pPs == nullptr)
        return GPI_ERROR;
    PlDc *pDc = DcOf(tab, pPs->hdc);
    // Text needs a started document with a live painter; a space without a context, or on a
    // context without a page, fails here.
    if (pDc == nullptr || !pDc->fDocOpen || pDc->pPainter == nullptr)
        return GPI_ERROR;
    // Our origin is the printable area's lower-left corner, y upwards; the
    // painter's is the sheet's upper-left corner, y downwards.
    const double x = pDc->lLeft + pptlStart->x;
    // The y axis flips: on a sheet 3508 high with lBottom 50, a start y of 100 becomes painter y
    // 3358.
    const double y = pDc->lPageCy - pDc->lBottom - pptlStart->y;
    // The point is the baseline's start, not the text's top.
    pDc->pPainter->drawText(QPointF(x, y), TextOf(pchString, lCount));
    return GPI_OK;
}
