// Printer device contexts over CUPS: forms and capabilities from the
// destination's media (cupsCopyDestInfo), and a job as a PDF painted with
// QPdfWriter and handed to CUPS as one job when the document ends.
#include "plcodepage.h"
#include "plprintintern.h"

#include <QPageSize>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// Longest name an IPP attribute takes (name(MAX)), in bytes.
const size_t CB_IPP_NAME = 255;

// Hundredths of a millimetre as pels.
LONG PelsOf(int iHmm)
{
    // 2540 hundredths of a millimetre make an inch, so the result is inches times
    // PL_PELS_PER_INCH, rounded to the nearest pel; 21000 (210 mm) gives about 8.27 times
    // PL_PELS_PER_INCH.
    return static_cast<LONG>(std::lround(iHmm * double(PL_PELS_PER_INCH) / 2540.0));
}

// Hundredths of a millimetre as whole millimetres.
LONG MmOf(int iHmm)
{
    // Rounds half away from zero: 29700 gives 297, 150 gives 2, 149 gives 1.
    return static_cast<LONG>(std::lround(iHmm / 100.0));
}

// A CUPS media size as a form.
HCINFO FormOf(const cups_size_t &size)
{
    // Zeroed first so the form name stays terminated when strncpy fills the field up to its last
    // byte, which it never writes.
    HCINFO hc;
    std::memset(&hc, 0, sizeof(hc));
    std::strncpy(hc.szFormname, size.media, sizeof(hc.szFormname) - 1);
    hc.cx = MmOf(size.width);
    hc.cy = MmOf(size.length);
    hc.xLeftClip = MmOf(size.left);
    hc.yBottomClip = MmOf(size.bottom);
    // Right and top clips are positions measured from the left and bottom edges, not margins:
    // 21000 wide with a right margin of 635 gives lround(203.65) = 204.
    hc.xRightClip = MmOf(size.width - size.right);
    hc.yTopClip = MmOf(size.length - size.top);
    // The pels cover only the printable area, the sheet minus both margins on each axis.
    hc.xPels = PelsOf(size.width - size.left - size.right);
    hc.yPels = PelsOf(size.length - size.top - size.bottom);
    return hc;
}

// Landscape job properties ("orientation-requested" 4 or 5): the context's
// pages are turned, so the program lays its lines out across the sheet.
bool IsLandscape(const char *pszOrientation)
{
    // Only these two exact strings count; a missing option or any other value means portrait.
    return pszOrientation != nullptr &&
           (std::strcmp(pszOrientation, "4") == 0 || std::strcmp(pszOrientation, "5") == 0);
}

// A media size turned by a quarter: the sheet's long edge runs across.
cups_size_t Turned(const cups_size_t &size)
{
    cups_size_t turned = size;
    turned.width = size.length;
    turned.length = size.width;
    // Each margin moves one edge on with the sheet, so the printable area keeps its size and only
    // swaps its axes.
    turned.left = size.bottom;
    turned.bottom = size.right;
    turned.right = size.top;
    turned.top = size.left;
    return turned;
}

// Learns the destination's forms and picks the current one: the media the
// driver data asks for, else the destination's default. False when CUPS
// knows the destination's media not at all.
bool LoadForms(PlDc *pDc)
{
    const char *pszMedia = nullptr;
    cups_option_t *pOpt = nullptr;
    // The options come from the driver data taken in DevOpenDC; they are freed once the wanted
    // media name has been copied out into sWanted.
    int nOpt = cupsParseOptions(pDc->sOptions.c_str(), 0, &pOpt);
    pszMedia = cupsGetOption("media", nOpt, pOpt);
    std::string sWanted = pszMedia ? pszMedia : "";
    const bool fLandscape = IsLandscape(cupsGetOption("orientation-requested", nOpt, pOpt));
    cupsFreeOptions(nOpt, pOpt);

    std::vector<cups_size_t> aSizes;
    const int nMedia =
        cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, pDc->pDest, pDc->pInfo, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < nMedia; ++i) {
        cups_size_t size;
        // Sizes CUPS cannot give for an index are skipped, so the list may be shorter than nMedia.
        if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, pDc->pDest, pDc->pInfo, i, CUPS_MEDIA_FLAGS_DEFAULT,
                                    &size))
            aSizes.push_back(size);
    }
    cups_size_t def;
    const bool fDefault = PlDefaultMedia(pDc->pDest, pDc->pInfo, &def);
    // The current form is chosen by media name: first the driver data's media, then the
    // destination's default. Without either match there is no form, and the context cannot open.
    int iCurrent = -1;
    for (size_t i = 0; i < aSizes.size() && iCurrent < 0; ++i)
        if (!sWanted.empty() && sWanted == aSizes[i].media)
            iCurrent = static_cast<int>(i);
    if (iCurrent < 0 && fDefault) {
        for (size_t i = 0; i < aSizes.size() && iCurrent < 0; ++i)
            if (std::strcmp(def.media, aSizes[i].media) == 0)
                iCurrent = static_cast<int>(i);
        // A default the list lacks is a form of its own.
        if (iCurrent < 0) {
            // Even with an empty media list, a known default still yields a single form.
            aSizes.push_back(def);
            iCurrent = static_cast<int>(aSizes.size()) - 1;
        }
    }
    if (iCurrent < 0)
        return false;
    // Turned only after the choice, so names were matched against the sizes as CUPS reported them;
    // a name stays the same after turning.
    if (fLandscape)
        for (cups_size_t &size : aSizes)
            size = Turned(size);
    for (const cups_size_t &size : aSizes)
        pDc->aForms.push_back(FormOf(size));
    // iCurrent indexes aForms too, since aForms was filled in the same order as aSizes.
    pDc->aForms[iCurrent].flAttributes |= HCAPS_CURRENT;
    pDc->iCurrent = iCurrent;
    const cups_size_t &cur = aSizes[iCurrent];
    pDc->sMedia = cur.media;
    // Page size and left and bottom offsets come from the sheet, while the printable size is taken
    // from the form, which is already the sheet minus its margins.
    pDc->lPageCx = PelsOf(cur.width);
    pDc->lPageCy = PelsOf(cur.length);
    pDc->lLeft = PelsOf(cur.left);
    pDc->lBottom = PelsOf(cur.bottom);
    pDc->lPrintCx = pDc->aForms[iCurrent].xPels;
    pDc->lPrintCy = pDc->aForms[iCurrent].yPels;
    return true;
}

// Ends painting and drops the temporary PDF; the document is closed.
void DiscardDocument(PlDc *pDc)
{
    // Painter, then writer, then file: each uses the one after it, so none may outlive what it
    // paints into. The nulled pointers make a second call harmless.
    if (pDc->pPainter != nullptr) {
        if (pDc->pPainter->isActive())
            pDc->pPainter->end();
        delete pDc->pPainter;
        pDc->pPainter = nullptr;
    }
    delete pDc->pWriter;
    pDc->pWriter = nullptr;
    delete pDc->pFile;
    pDc->pFile = nullptr;
    // Removes the temporary PDF whether or not it was submitted; SubmitDocument only reads it.
    if (!pDc->sPdfPath.empty())
        ::unlink(pDc->sPdfPath.c_str());
    pDc->sPdfPath.clear();
    pDc->fDocOpen = false;
}

// Opens the temporary PDF and its first page.
LONG StartDocument(PlDc *pDc, const std::string &sTitle)
{
    const char *pszTmp = std::getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/zt48job-XXXXXX.pdf";
    // The 4 keeps the ".pdf" suffix fixed while mkstemps replaces the six X's and creates the
    // file, open for this process.
    int fd = ::mkstemps(sTemplate.data(), 4);
    if (fd < 0)
        return DEVESC_ERROR;
    pDc->sPdfPath = sTemplate;
    pDc->pFile = new QFile;
    // With AutoCloseHandle the QFile owns fd after a successful open; on failure fd is still ours,
    // hence the close before the file is discarded.
    if (!pDc->pFile->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        DiscardDocument(pDc);
        return DEVESC_ERROR;
    }
    pDc->pWriter = new QPdfWriter(pDc->pFile);
    pDc->pWriter->setResolution(PL_PELS_PER_INCH);
    // The page size in points is pels times 72 over PL_PELS_PER_INCH, the same size the context
    // reports, and no margins are added, so painted pels land where DevQueryCaps says they do.
    const QSizeF sizePt(pDc->lPageCx * 72.0 / PL_PELS_PER_INCH, pDc->lPageCy * 72.0 / PL_PELS_PER_INCH);
    pDc->pWriter->setPageSize(
        QPageSize(sizePt, QPageSize::Point, QString::fromStdString(pDc->sMedia), QPageSize::ExactMatch));
    pDc->pWriter->setPageMargins(QMarginsF(0, 0, 0, 0));
    pDc->pWriter->setTitle(QString::fromUtf8(sTitle.data(), static_cast<qsizetype>(sTitle.size())));
    pDc->pWriter->setCreator(QStringLiteral("ZT48"));
    pDc->pPainter = new QPainter;
    if (!pDc->pPainter->begin(pDc->pWriter)) {
        DiscardDocument(pDc);
        return DEVESC_ERROR;
    }
    pDc->pPainter->setFont(PlPrinterFont());
    pDc->pPainter->setPen(Qt::black);
    pDc->sTitle = sTitle;
    // Set last: any earlier failure leaves the document closed, and DEVESC_ENDDOC or
    // DEVESC_ABORTDOC then refuse.
    pDc->fDocOpen = true;
    return DEV_OK;
}

// Copies from "COP=n" among the queue processor's parameters, 0 when none.
int CopiesOf(const std::string &sParams)
{
    size_t pos = 0;
    while (pos < sParams.size()) {
        size_t end = sParams.find(' ', pos);
        if (end == std::string::npos)
            end = sParams.size();
        // Tokens are split on single spaces; an empty token between two spaces is passed over.
        const std::string sTok = sParams.substr(pos, end - pos);
        // "COP=" alone is skipped; the whole rest must be a number from 1 to 999, so "COP=3x" or
        // "COP=0" count as none, and the first valid token wins.
        if (sTok.size() > 4 && sTok.compare(0, 4, "COP=") == 0) {
            char *pEnd = nullptr;
            long n = std::strtol(sTok.c_str() + 4, &pEnd, 10);
            if (*pEnd == '\0' && n >= 1 && n <= 999)
                return static_cast<int>(n);
        }
        pos = end + 1;
    }
    return 0;
}

// Finishes the PDF and submits it as one job; the CUPS job id, 0 on failure.
int SubmitDocument(PlDc *pDc)
{
    // Ending the painter writes the rest of the PDF through the writer; the file's error state is
    // read only after that, so a failed final write is caught.
    pDc->pPainter->end();
    delete pDc->pPainter;
    pDc->pPainter = nullptr;
    delete pDc->pWriter;
    pDc->pWriter = nullptr;
    const bool fWritten = pDc->pFile->error() == QFileDevice::NoError;
    pDc->pFile->close();
    delete pDc->pFile;
    pDc->pFile = nullptr;
    if (!fWritten)
        return 0;

    cups_option_t *pOpt = nullptr;
    int nOpt = cupsParseOptions(pDc->sOptions.c_str(), 0, &pOpt);
    // The queue processor prints its count of the job the driver data
    // describe, copies included.
    if (int nCopies = CopiesOf(pDc->sQueueProcParams); nCopies > 0) {
        const char *pszCopies = cupsGetOption("copies", nOpt, pOpt);
        const long nDriver = pszCopies != nullptr ? std::strtol(pszCopies, nullptr, 10) : 1;
        // Both counts multiply: COP=3 with a driver "copies" of 2 gives 6. A missing value counts
        // as 1, and an unparsable one (strtol gives 0) is clamped up to 1.
        const long nAll = nCopies * std::clamp(nDriver, 1L, 999L);
        nOpt = cupsAddOption("copies", std::to_string(nAll).c_str(), nOpt, &pOpt);
    }
    // Copies come out as whole sets (1, 2, 1, 2), as people sort them.
    nOpt = cupsAddOption("multiple-document-handling", "separate-documents-collated-copies", nOpt, &pOpt);
    nOpt = cupsAddOption("Collate", "True", nOpt, &pOpt);
    // A landscape page is landscape in the PDF already: CUPS must not turn it again.
    nOpt = cupsRemoveOption("orientation-requested", nOpt, &pOpt);

    // IPP names hold at most 255 bytes (the PDF's title keeps the whole name).
    std::string sJobName = pDc->sTitle;
    if (sJobName.size() > CB_IPP_NAME) {
        // sJobName[cb] is the first byte dropped; while it is a UTF-8 continuation byte, the cut
        // moves back. A two-byte character at bytes 254 and 255 thus cuts at 254, before its lead
        // byte.
        size_t cb = CB_IPP_NAME;
        while (cb > 0 && (static_cast<unsigned char>(sJobName[cb]) & 0xC0) == 0x80)
            --cb; // not inside a UTF-8 character
        sJobName.resize(cb);
    }
    int iJob = 0;
    const char *pszTitle = sJobName.c_str();
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, pDc->pDest, pDc->pInfo, &iJob, pszTitle, nOpt, pOpt) !=
            IPP_STATUS_OK ||
        iJob <= 0) {
        // The options are freed on both paths, once CUPS has taken them for the job.
        cupsFreeOptions(nOpt, pOpt);
        return 0;
    }
    cupsFreeOptions(nOpt, pOpt);
    // The final 1 marks this as the job's last document, so CUPS starts printing once it is
    // finished.
    bool fOk = cupsStartDestDocument(CUPS_HTTP_DEFAULT, pDc->pDest, pDc->pInfo, iJob, pszTitle,
                                     CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
    if (fOk) {
        QFile pdf(QString::fromStdString(pDc->sPdfPath));
        fOk = pdf.open(QIODevice::ReadOnly);
        char ab[65536];
        // Copies the PDF in 64 KiB pieces; a file that cannot be opened or read leaves fOk false,
        // and the job is cancelled below.
        while (fOk) {
            qint64 n = pdf.read(ab, sizeof(ab));
            if (n < 0)
                fOk = false;
            if (n <= 0)
                break;
            fOk = cupsWriteRequestData(CUPS_HTTP_DEFAULT, ab, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
        }
    }
    // The document must be finished even after a failed write, so the
    // connection is ready for the cancel.
    if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, pDc->pDest, pDc->pInfo) != IPP_STATUS_OK)
        fOk = false;
    if (!fOk) {
        // A job that is created but not sent whole is cancelled, so nothing half-made prints; the
        // caller sees 0 and still discards the PDF.
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, pDc->pDest, iJob);
        return 0;
    }
    return iJob;
}

// Frees a context's CUPS records.
void FreeDc(PlDc *pDc)
{
    // An open document is discarded first so its temporary PDF is removed along with the context.
    if (pDc->fDocOpen)
        DiscardDocument(pDc);
    if (pDc->pInfo != nullptr)
        cupsFreeDestInfo(pDc->pInfo);
    if (pDc->pDest != nullptr)
        cupsFreeDests(1, pDc->pDest);
    delete pDc;
}
} // namespace

HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, const DEVOPENSTRUC *pdopData, HDC hdcComp)
{
    (void)hab;
    (void)hdcComp;
    // Only the token "*" is accepted. lCount says how many fields of pdopData the caller filled,
    // so each field below is read only when lCount reaches it.
    if ((lType != OD_INFO && lType != OD_QUEUED) || pszToken == nullptr || std::strcmp(pszToken, "*") != 0 ||
        pdopData == nullptr || lCount < 1 || pdopData->pszLogAddress == nullptr || !PlCanPaint())
        return 0;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    auto *pDc = new PlDc;
    pDc->lType = lType;
    pDc->sQueue = pdopData->pszLogAddress;
    // Driver data are used only with the exact size and version; the options are cut at
    // CB_DRIVDATA_OPTIONEN bytes even when no terminator comes.
    if (lCount >= 3 && pdopData->pdriv != nullptr && pdopData->pdriv->cb == CB_DRIVDATA &&
        pdopData->pdriv->lVersion == DRIVDATA_VERSION)
        pDc->sOptions.assign(pdopData->pdriv->abGeneralData,
                             strnlen(pdopData->pdriv->abGeneralData, CB_DRIVDATA_OPTIONEN));
    if (lCount >= 4 && pdopData->pszDataType != nullptr)
        pDc->sDataType = pdopData->pszDataType;
    if (lCount >= 7 && pdopData->pszQueueProcParams != nullptr)
        pDc->sQueueProcParams = pdopData->pszQueueProcParams;
    pDc->pDest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, pDc->sQueue.c_str(), nullptr);
    if (pDc->pDest != nullptr)
        pDc->pInfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, pDc->pDest);
    // A missing destination leaves pInfo null as well, so one test covers both failures.
    if (pDc->pInfo == nullptr || !LoadForms(pDc)) {
        FreeDc(pDc);
        return 0;
    }
    const char *pszType = cupsGetOption("printer-type", pDc->pDest->num_options, pDc->pDest->options);
    // Colour comes from the CUPS_PRINTER_COLOR bit of the destination's "printer-type" option;
    // without that option the context is monochrome.
    pDc->fColor = pszType != nullptr && (std::strtoul(pszType, nullptr, 10) & CUPS_PRINTER_COLOR) != 0;
    HDC hdc = PlNewHandle(tab);
    tab.dcs[hdc] = pDc;
    return hdc;
}

LONG DevCloseDC(HDC hdc)
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlDc *pDc = DcOf(tab, hdc);
    if (pDc == nullptr)
        return DEV_ERROR;
    // A presentation space still tied to this context is detached, so it never refers to the freed
    // context.
    if (auto it = tab.pss.find(pDc->hps); it != tab.pss.end())
        it->second->hdc = 0;
    tab.dcs.erase(hdc);
    FreeDc(pDc);
    return DEV_OK;
}

BOOL DevQueryCaps(HDC hdc, LONG lStart, LONG lCount, LONG *alArray)
{
    // lStart + lCount must stay within CAPS_COUNT, so the copy below never reads past alCaps;
    // lCount 0 copies nothing and needs no array.
    if (lStart < 0 || lCount < 0 || lStart + lCount > CAPS_COUNT || (lCount > 0 && alArray == nullptr) ||
        !PlCanPaint())
        return FALSE;
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlDc *pDc = DcOf(tab, hdc);
    if (pDc == nullptr)
        return FALSE;
    FONTMETRICS fm;
    PlPrinterFontMetrics(&fm);
    LONG alCaps[CAPS_COUNT] = {};
    // Resolution is given per metre: PL_PELS_PER_INCH divided by 0.0254 metres per inch, rounded.
    const LONG lPelsPerMetre = std::lround(PL_PELS_PER_INCH / 0.0254);
    alCaps[CAPS_FAMILY] = PL_FAMILY_PRINTER;
    alCaps[CAPS_HEIGHT] = pDc->lPrintCy;
    alCaps[CAPS_WIDTH] = pDc->lPrintCx;
    // Whole lines and columns of the printer font that fit the printable area, by integer
    // division; 0 when the metrics give no size.
    alCaps[CAPS_HEIGHT_IN_CHARS] = fm.lMaxBaselineExt > 0 ? pDc->lPrintCy / fm.lMaxBaselineExt : 0;
    alCaps[CAPS_WIDTH_IN_CHARS] = fm.lAveCharWidth > 0 ? pDc->lPrintCx / fm.lAveCharWidth : 0;
    alCaps[CAPS_VERTICAL_RESOLUTION] = lPelsPerMetre;
    alCaps[CAPS_HORIZONTAL_RESOLUTION] = lPelsPerMetre;
    alCaps[CAPS_CHAR_HEIGHT] = fm.lMaxBaselineExt;
    alCaps[CAPS_CHAR_WIDTH] = fm.lAveCharWidth;
    // 16777216 is 2 to the 24th, full 24-bit colour; a monochrome destination reports 2.
    alCaps[CAPS_COLORS] = pDc->fColor ? 16777216 : 2;
    alCaps[CAPS_VERTICAL_FONT_RES] = PL_PELS_PER_INCH;
    alCaps[CAPS_HORIZONTAL_FONT_RES] = PL_PELS_PER_INCH;
    alCaps[CAPS_PAGE_WIDTH] = pDc->lPageCx;
    alCaps[CAPS_PAGE_HEIGHT] = pDc->lPageCy;
    std::memcpy(alArray, alCaps + lStart, static_cast<size_t>(lCount) * sizeof(LONG));
    return TRUE;
}

LONG DevQueryHardcopyCaps(HDC hdc, LONG lStartForm, LONG lForms, HCINFO *phciHcInfo)
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlDc *pDc = DcOf(tab, hdc);
    if (pDc == nullptr || lStartForm < 0 || lForms < 0 || (lForms > 0 && phciHcInfo == nullptr))
        return DQHC_ERROR;
    const LONG lAll = static_cast<LONG>(pDc->aForms.size());
    // lForms 0 asks only for the number of forms.
    if (lForms == 0)
        return lAll;
    LONG n = 0;
    // Copies from lStartForm until either the forms or the caller's room run out, and returns how
    // many were copied; a start past the end gives 0.
    for (LONG i = lStartForm; i < lAll && n < lForms; ++i, ++n)
        phciHcInfo[n] = pDc->aForms[static_cast<size_t>(i)];
    return n;
}

LONG DevEscape(HDC hdc, LONG lCode, LONG lInCount, const void *pbInData, LONG *plOutCount, void *pbOutData)
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    PlDc *pDc = DcOf(tab, hdc);
    // Only a queued context can print; an information context refuses every escape.
    if (pDc == nullptr || pDc->lType != OD_QUEUED)
        return DEVESC_ERROR;
    switch (lCode) {
    case DEVESC_STARTDOC: {
        if (pDc->fDocOpen || lInCount < 0 || (lInCount > 0 && pbInData == nullptr) || !PlCanPaint())
            return DEVESC_ERROR;
        // The name is lInCount bytes with no terminator needed, converted from code page 850 to
        // UTF-8 for the PDF title and job name.
        const std::string sName(static_cast<const char *>(pbInData), static_cast<size_t>(lInCount));
        return StartDocument(pDc, Cp850ToUtf8(sName));
    }
    case DEVESC_NEWFRAME:
        if (!pDc->fDocOpen)
            return DEVESC_ERROR;
        return pDc->pWriter->newPage() ? DEV_OK : DEVESC_ERROR;
    case DEVESC_ENDDOC: {
        if (!pDc->fDocOpen)
            return DEVESC_ERROR;
        const int iJob = SubmitDocument(pDc);
        // Discarded whether or not the submission worked: this removes the temporary PDF and
        // closes the document either way.
        DiscardDocument(pDc);
        if (iJob <= 0)
            return DEVESC_ERROR;
        if (plOutCount != nullptr && *plOutCount >= 2 && pbOutData != nullptr) {
            // CUPS counts jobs in 32 bits; the caller keeps 16 of them.
            const USHORT usJob = static_cast<USHORT>(iJob);
            std::memcpy(pbOutData, &usJob, sizeof(usJob));
            *plOutCount = 2;
        }
        return DEV_OK;
    }
    case DEVESC_ABORTDOC:
        if (!pDc->fDocOpen)
            return DEVESC_ERROR;
        DiscardDocument(pDc);
        return DEV_OK;
    default:
        return DEVESC_ERROR;
    }
}

// Counts the contexts still open, both information and queued ones.
ULONG PlOpenDeviceContexts()
{
    PlGpiTable &tab = PlTable();
    std::lock_guard<std::recursive_mutex> lock(tab.mtx);
    return static_cast<ULONG>(tab.dcs.size());
}
