// The per-process table of device contexts and presentation spaces, and the
// default printer font. The layer is one shared library, so the program and
// the print library find the same table: a space created inside the library
// is drawn on by the program.
#include "plprintintern.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <cstring>

namespace
{
// 10 points at 300 pels per inch, rounded to whole pels.
const int PEL_FONT_SIZE = 42;
} // namespace

PlGpiTable &PlTable()
{
    // Never destroyed: a module may still close a context while the process
    // ends, and an open document's painter must not outlive Qt.
    static PlGpiTable *pTab = new PlGpiTable;
    return *pTab;
}

bool PlCanPaint()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

PlDc *DcOf(PlGpiTable &tab, HDC hdc)
{
    auto it = tab.dcs.find(hdc);
    return it == tab.dcs.end() ? nullptr : it->second;
}

ULONG PlNewHandle(PlGpiTable &tab)
{
    ULONG h = tab.ulNext++;
    if (tab.ulNext == 0xFFFFFFFFu)
        tab.ulNext = 0x100;
    return h;
}

QFont PlPrinterFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(PEL_FONT_SIZE);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

void PlPrinterFontMetrics(FONTMETRICS *pfm)
{
    const QFont font = PlPrinterFont();
    const QFontMetricsF fm(font);
    std::memset(pfm, 0, sizeof(*pfm));
    const QFontInfo info(font);
    std::strncpy(pfm->szFamilyname, info.family().toUtf8().constData(), sizeof(pfm->szFamilyname) - 1);
    std::strncpy(pfm->szFacename, info.family().toUtf8().constData(), sizeof(pfm->szFacename) - 1);
    pfm->lEmHeight = PEL_FONT_SIZE;
    pfm->lXHeight = std::lround(fm.xHeight());
    pfm->lMaxAscender = static_cast<LONG>(std::ceil(fm.ascent()));
    pfm->lMaxDescender = static_cast<LONG>(std::ceil(fm.descent()));
    pfm->lLowerCaseAscent = std::lround(fm.xHeight());
    pfm->lLowerCaseDescent = pfm->lMaxDescender;
    pfm->lMaxBaselineExt = pfm->lMaxAscender + pfm->lMaxDescender;
    pfm->lInternalLeading = pfm->lMaxBaselineExt - pfm->lEmHeight;
    pfm->lExternalLeading = std::lround(fm.leading());
    pfm->lAveCharWidth = std::lround(fm.averageCharWidth());
    pfm->lMaxCharInc = std::lround(fm.maxWidth());
    pfm->lEmInc = std::lround(fm.horizontalAdvance(QLatin1Char('M')));
    pfm->fsType = info.fixedPitch() ? static_cast<ULONG>(FM_TYPE_FIXED) : 0u;
    pfm->lAvgCharHeight = std::lround(fm.height());
}

bool PlDefaultMedia(cups_dest_t *pDest, cups_dinfo_t *pInfo, cups_size_t *pSize)
{
    const char *pszMedia = cupsGetOption("media", pDest->num_options, pDest->options);
    if (pszMedia == nullptr) {
        if (ipp_attribute_t *pAttr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, pDest, pInfo, "media"))
            pszMedia = ippGetString(pAttr, 0, nullptr);
    }
    return pszMedia != nullptr && cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, pDest, pInfo, pszMedia,
                                                         CUPS_MEDIA_FLAGS_DEFAULT, pSize) != 0;
}
