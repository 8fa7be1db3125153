// The per-process table of device contexts and presentation spaces, and the
// default printer font. The program and the print library each link this
// layer; the table therefore hangs on the one QGuiApplication of the process
// (a dynamic property), so a space created inside the library can be drawn
// on by the program, and every module finds the same table.
#include "plprintintern.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
const char szTableProperty[] = "zt48PlGpiTable";

// Layout stamp: modules built from other sources must not share the table.
const ULONG PL_TABLE_MAGIC = 0x5A500000u + static_cast<ULONG>(sizeof(PlGpiTable) + sizeof(PlDc));

// Our own application object when the process has none (a program that
// never shows a window, the tests); it paints offscreen and lives until the
// process exits, when it is destroyed so Qt and fontconfig release their state.
QGuiApplication *pOwnApp = nullptr;
int iOwnArgc = 3;
char szArg0[] = "zt48", szArg1[] = "-platform", szArg2[] = "offscreen";
char *apszOwnArgv[] = {szArg0, szArg1, szArg2, nullptr};

// 10 points at 300 pels per inch, rounded to whole pels.
const int PEL_FONT_SIZE = 42;
} // namespace

PlGpiTable &PlTable()
{
    if (QCoreApplication::instance() == nullptr) {
        pOwnApp = new QGuiApplication(iOwnArgc, apszOwnArgv);
        std::atexit([] {
            delete pOwnApp;
            pOwnApp = nullptr;
        });
    }
    QCoreApplication *pApp = QCoreApplication::instance();
    QVariant v = pApp->property(szTableProperty);
    if (v.isValid()) {
        auto *pTab = reinterpret_cast<PlGpiTable *>(v.value<quintptr>());
        if (pTab->ulMagic == PL_TABLE_MAGIC)
            return *pTab;
    }
    // Lives as long as the application object.
    auto *pTab = new PlGpiTable;
    pTab->ulMagic = PL_TABLE_MAGIC;
    pApp->setProperty(szTableProperty, QVariant::fromValue(reinterpret_cast<quintptr>(pTab)));
    QObject::connect(pApp, &QObject::destroyed, [pTab] {
        for (auto &[h, pPs] : pTab->pss)
            delete pPs;
        delete pTab;
    });
    return *pTab;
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
