// The printer driver's job-properties dialog over CUPS: the choices a
// destination offers (media, orientation, sides, print quality, copies),
// shown as a modal dialog of the window layer and written back into the
// queue's driver data as CUPS options.
#include "plcodepage.h"
#include "plprintintern.h"
#include "plwin.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace
{
// One value of a choice: what CUPS is sent, and what the user reads (UTF-8).
struct Wahl {
    std::string sValue;
    std::string sLabel;
};

// One choice of the dialog: an option, its values and the value chosen.
struct Auswahl {
    const char *pszOption = nullptr; // CUPS option name
    ULONG idList = 0;                // its list box
    const char *pszLabel = nullptr;  // heading (UTF-8)
    std::vector<Wahl> aWerte;
    int iAktuell = 0;
};

// What one opening of the dialog shows and answers.
struct JobProp {
    std::string sTitle;
    std::vector<Auswahl> aAuswahl; // media first, then the right column
    LONG lCopiesMax = 0;           // 0: no copies field
    LONG lCopies = 1;
    bool fOk = false;
};

// The dialog open at the moment: one at a time, on the window thread.
JobProp *pOffen = nullptr;

// The template is rebuilt for each opening; its texts live here until the next.
std::deque<std::string> aTexte;
std::vector<DLGITEM> aItems;
DLGTEMPLATE dlgJobProp;

// A text in code page 850 that stays valid with the template.
PCSZ Text(const std::string &sUtf8)
{
    aTexte.push_back(Utf8ToCp850(sUtf8));
    return aTexte.back().c_str();
}

// The name people know a PWG media size by ("iso_a4_210x297mm" gives "A4",
// "na_letter_8.5x11in" gives "Letter"); "" for a size without a name
// ("custom_127.71x182.74mm_..."), which is not offered.
std::string MediaLabel(const std::string &sMedia)
{
    const size_t iErst = sMedia.find('_');
    const size_t iLetzt = sMedia.rfind('_');
    if (iErst == std::string::npos || iLetzt == iErst)
        return "";
    const std::string sKlasse = sMedia.substr(0, iErst);
    std::string sName = sMedia.substr(iErst + 1, iLetzt - iErst - 1);
    if (sKlasse == "custom" || sName.empty() || std::isdigit(static_cast<unsigned char>(sName[0])))
        return "";
    if (sKlasse == "iso" || sKlasse == "jis" || sKlasse == "jpn")
        for (char &ch : sName)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    else
        sName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sName[0])));
    return sName;
}

// The value the driver data give for an option, else the destination's
// default, else "".
std::string Aktuell(const char *pszOption, int nOpt, cups_option_t *pOpt, cups_dest_t *pDest,
                    cups_dinfo_t *pInfo)
{
    if (const char *psz = cupsGetOption(pszOption, nOpt, pOpt))
        return psz;
    if (ipp_attribute_t *pAttr = cupsFindDestDefault(CUPS_HTTP_DEFAULT, pDest, pInfo, pszOption)) {
        if (ippGetValueTag(pAttr) == IPP_TAG_ENUM || ippGetValueTag(pAttr) == IPP_TAG_INTEGER)
            return std::to_string(ippGetInteger(pAttr, 0));
        if (const char *psz = ippGetString(pAttr, 0, nullptr))
            return psz;
    }
    return "";
}

// Adds the choice when the destination offers more than one of the values;
// the current one is selected.
void Biete(JobProp &jp, Auswahl a, const std::string &sAktuell)
{
    if (a.aWerte.size() < 2)
        return;
    for (size_t i = 0; i < a.aWerte.size(); ++i)
        if (a.aWerte[i].sValue == sAktuell)
            a.iAktuell = static_cast<int>(i);
    jp.aAuswahl.push_back(std::move(a));
}

// Learns what the destination offers and what the driver data choose now.
void Anbieten(JobProp &jp, int nOpt, cups_option_t *pOpt, cups_dest_t *pDest, cups_dinfo_t *pInfo)
{
    // Media: each size once (CUPS lists borderless variants beside them).
    Auswahl media{"media", DID_JP_MEDIA, "Papierformat:", {}, 0};
    const int nMedia = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, pDest, pInfo, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < nMedia; ++i) {
        cups_size_t size;
        if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, pDest, pInfo, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            continue;
        const std::string sMedia = size.media;
        if (sMedia.ends_with("_borderless"))
            continue;
        const std::string sLabel = MediaLabel(sMedia);
        bool fDa = sLabel.empty();
        for (const Wahl &w : media.aWerte)
            fDa = fDa || w.sValue == sMedia || w.sLabel == sLabel;
        if (!fDa)
            media.aWerte.push_back({sMedia, sLabel});
    }
    std::string sMedia = Aktuell("media", nOpt, pOpt, pDest, pInfo);
    if (cupsGetOption("media", nOpt, pOpt) == nullptr) {
        cups_size_t size;
        if (PlDefaultMedia(pDest, pInfo, &size))
            sMedia = size.media;
    }
    Biete(jp, std::move(media), sMedia);

    // Orientation: the page turns; the reversed ones are not offered.
    if (ipp_attribute_t *pAttr =
            cupsFindDestSupported(CUPS_HTTP_DEFAULT, pDest, pInfo, "orientation-requested")) {
        Auswahl a{"orientation-requested", DID_JP_ORIENTATION, "Ausrichtung:", {}, 0};
        if (ippContainsInteger(pAttr, IPP_ORIENT_PORTRAIT))
            a.aWerte.push_back({"3", "Hochformat"});
        if (ippContainsInteger(pAttr, IPP_ORIENT_LANDSCAPE))
            a.aWerte.push_back({"4", "Querformat"});
        std::string s = Aktuell("orientation-requested", nOpt, pOpt, pDest, pInfo);
        Biete(jp, std::move(a), s.empty() ? "3" : s);
    }
    if (ipp_attribute_t *pAttr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, pDest, pInfo, "sides")) {
        Auswahl a{"sides", DID_JP_SIDES, "Seiten:", {}, 0};
        static const Wahl aSeiten[] = {{"one-sided", "Einseitig"},
                                       {"two-sided-long-edge", "Beidseitig, lange Kante"},
                                       {"two-sided-short-edge", "Beidseitig, kurze Kante"}};
        for (const Wahl &w : aSeiten)
            if (ippContainsString(pAttr, w.sValue.c_str()))
                a.aWerte.push_back(w);
        Biete(jp, std::move(a), Aktuell("sides", nOpt, pOpt, pDest, pInfo));
    }
    if (ipp_attribute_t *pAttr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, pDest, pInfo, "print-quality")) {
        Auswahl a{"print-quality", DID_JP_QUALITY, "Druckqualität:", {}, 0};
        static const Wahl aQualitaet[] = {{"3", "Entwurf"}, {"4", "Normal"}, {"5", "Hoch"}};
        for (int i = 0; i < 3; ++i)
            if (ippContainsInteger(pAttr, IPP_QUALITY_DRAFT + i))
                a.aWerte.push_back(aQualitaet[i]);
        Biete(jp, std::move(a), Aktuell("print-quality", nOpt, pOpt, pDest, pInfo));
    }
    if (ipp_attribute_t *pAttr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, pDest, pInfo, "copies")) {
        int iUpper = 1;
        if (ippGetValueTag(pAttr) == IPP_TAG_RANGE)
            ippGetRange(pAttr, 0, &iUpper);
        // The queue processor's count multiplies it: keep the product small.
        jp.lCopiesMax = iUpper > 1 ? std::min(iUpper, 999) : 0;
        const std::string s = Aktuell("copies", nOpt, pOpt, pDest, pInfo);
        jp.lCopies = std::clamp<LONG>(std::atol(s.c_str()), 1, std::max<LONG>(jp.lCopiesMax, 1));
    }
}

// Builds the template: media in the left column, the other choices and the
// copies in the right one, OK and "Abbruch" below.
void Vorlage(const JobProp &jp)
{
    aTexte.clear();
    aItems.clear();
    // The media names are the longest texts: their column is the wider one.
    // Without a media choice the other column moves to the left edge.
    bool fMedia = false;
    for (const Auswahl &a : jp.aAuswahl)
        fMedia = fMedia || a.idList == DID_JP_MEDIA;
    const SHORT cxLinks = 136, cxSpalte = 110, xRechts = fMedia ? 152 : 8, yInhalt = 28;
    const ULONG flText = WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER;
    const ULONG flListe = WS_VISIBLE | WS_TABSTOP;
    struct Platz {
        PCSZ pszClass;
        ULONG flStyle;
        ULONG id;
        PCSZ pszText;
        SHORT x, yOben, cx, cy; // yOben: from the top of the content
    };
    std::vector<Platz> aPlatz;
    SHORT yLinks = 0, yRechts = 0;
    for (const Auswahl &a : jp.aAuswahl) {
        const bool fLinks = a.idList == DID_JP_MEDIA;
        SHORT &y = fLinks ? yLinks : yRechts;
        const SHORT x = fLinks ? 8 : xRechts;
        const SHORT cyListe = fLinks ? 92 : static_cast<SHORT>(std::min<size_t>(a.aWerte.size(), 4) * 10 + 4);
        const SHORT cx = fLinks ? cxLinks : cxSpalte;
        aPlatz.push_back({WC_STATIC, flText, 0, Text(a.pszLabel), x, y, cx, 8});
        aPlatz.push_back(
            {WC_LISTBOX, flListe, a.idList, nullptr, x, static_cast<SHORT>(y + 10), cx, cyListe});
        y = static_cast<SHORT>(y + 10 + cyListe + 6);
    }
    if (jp.lCopiesMax > 0) {
        aPlatz.push_back({WC_STATIC, flText, 0, Text("Kopien:"), xRechts, yRechts, cxSpalte, 8});
        aPlatz.push_back({WC_SPINBUTTON,
                          WS_VISIBLE | WS_TABSTOP | SPBS_MASTER | SPBS_NUMERICONLY | SPBS_JUSTRIGHT,
                          DID_JP_COPIES, nullptr, xRechts, static_cast<SHORT>(yRechts + 10), 44, 12});
        yRechts = static_cast<SHORT>(yRechts + 10 + 12 + 6);
    }
    const SHORT cyInhalt = std::max<SHORT>(std::max(yLinks, yRechts), 20);
    const SHORT cyDlg = static_cast<SHORT>(yInhalt + cyInhalt + 4);
    for (const Platz &p : aPlatz)
        aItems.push_back({p.pszClass, p.flStyle, static_cast<USHORT>(p.id), p.pszText, p.x,
                          static_cast<SHORT>(cyDlg - 4 - p.yOben - p.cy), p.cx, p.cy, RGB_NONE});
    aItems.push_back({WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFAULT, DID_OK, "OK", 8, 6, 50,
                      14, RGB_NONE});
    aItems.push_back(
        {WC_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, DID_CANCEL, "Abbruch", 64, 6, 50, 14, RGB_NONE});
    dlgJobProp = {static_cast<USHORT>(DLG_JOBPROP),
                  Text(jp.sTitle),
                  WS_SAVEBITS | FS_DLGBORDER,
                  FCF_TITLEBAR | FCF_SYSMENU,
                  0,
                  0,
                  static_cast<SHORT>(xRechts + cxSpalte + 8),
                  cyDlg,
                  aItems.data(),
                  static_cast<ULONG>(aItems.size())};
}

// The top-level window of the focus (the caller's dialog), 0 when none.
HWND FokusFenster()
{
    HWND hwndTop = 0;
    for (HWND h = WinQueryFocus(HWND_DESKTOP); h != 0 && h != HWND_DESKTOP; h = WinQueryWindow(h, QW_PARENT))
        hwndTop = h;
    return hwndTop;
}

// Places the dialog over its owner, else in the middle of the screen.
void Zentrieren(HWND hwndDlg)
{
    const HWND hwndUeber = WinQueryWindow(hwndDlg, QW_OWNER);
    SWP swpDlg, swpUeber;
    WinQueryWindowPos(hwndDlg, &swpDlg);
    if (hwndUeber == 0 || hwndUeber == HWND_DESKTOP || !WinQueryWindowPos(hwndUeber, &swpUeber)) {
        swpUeber = {};
        swpUeber.cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        swpUeber.cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    }
    const LONG x = std::max<LONG>(0, swpUeber.x + (swpUeber.cx - swpDlg.cx) / 2);
    const LONG y = std::max<LONG>(0, swpUeber.y + (swpUeber.cy - swpDlg.cy) / 2);
    WinSetWindowPos(hwndDlg, HWND_TOP, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
}

// The dialog's procedure: fills the controls, and on OK takes the choices.
MRESULT EXPENTRY JobPropProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    JobProp &jp = *pOffen;
    switch (msg) {
    case WM_INITDLG:
        for (const Auswahl &a : jp.aAuswahl) {
            for (const Wahl &w : a.aWerte)
                WinSendDlgItemMsg(hwnd, a.idList, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                                  MPFROMP(Utf8ToCp850(w.sLabel).c_str()));
            WinSendDlgItemMsg(hwnd, a.idList, LM_SELECTITEM, MPFROMSHORT(a.iAktuell), MPFROMLONG(TRUE));
            WinSendDlgItemMsg(hwnd, a.idList, LM_SETTOPINDEX, MPFROMSHORT(a.iAktuell), MPVOID);
        }
        if (jp.lCopiesMax > 0) {
            WinSendDlgItemMsg(hwnd, DID_JP_COPIES, SPBM_SETLIMITS, MPFROMLONG(jp.lCopiesMax), MPFROMLONG(1));
            WinSendDlgItemMsg(hwnd, DID_JP_COPIES, SPBM_SETCURRENTVALUE, MPFROMLONG(jp.lCopies), MPVOID);
        }
        Zentrieren(hwnd);
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            for (Auswahl &a : jp.aAuswahl) {
                const SHORT s = static_cast<SHORT>(SHORT1FROMMR(
                    WinSendDlgItemMsg(hwnd, a.idList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
                if (s >= 0 && static_cast<size_t>(s) < a.aWerte.size())
                    a.iAktuell = s;
            }
            if (jp.lCopiesMax > 0) {
                LONG l = jp.lCopies;
                WinSendDlgItemMsg(hwnd, DID_JP_COPIES, SPBM_QUERYVALUE, MPFROMP(&l),
                                  MPFROM2SHORT(0, SPBQ_ALWAYSUPDATE));
                jp.lCopies = std::clamp<LONG>(l, 1, jp.lCopiesMax);
            }
            jp.fOk = true;
            WinDismissDlg(hwnd, DID_OK);
        } else if (SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinDismissDlg(hwnd, DID_CANCEL);
        }
        return nullptr;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Writes the choices into the options text; false when it does not fit.
bool Schreiben(const JobProp &jp, int nOpt, cups_option_t *pOpt, char *pszOptionen)
{
    for (const Auswahl &a : jp.aAuswahl)
        nOpt =
            cupsAddOption(a.pszOption, a.aWerte[static_cast<size_t>(a.iAktuell)].sValue.c_str(), nOpt, &pOpt);
    if (jp.lCopiesMax > 0)
        nOpt = cupsAddOption("copies", std::to_string(jp.lCopies).c_str(), nOpt, &pOpt);
    std::string sAlle;
    for (int i = 0; i < nOpt; ++i) {
        if (!sAlle.empty())
            sAlle += ' ';
        sAlle += PlOptionText(pOpt[i].name, pOpt[i].value);
    }
    cupsFreeOptions(nOpt, pOpt);
    if (sAlle.size() >= static_cast<size_t>(CB_DRIVDATA_OPTIONEN))
        return false;
    std::memcpy(pszOptionen, sAlle.c_str(), sAlle.size() + 1);
    return true;
}
} // namespace

LONG DevPostDeviceModes(HAB hab, PDRIVDATA pDrivData, PCSZ pszDriverName, PCSZ pszDeviceName, PCSZ pszName,
                        ULONG flOptions)
{
    (void)hab;
    (void)pszDriverName;
    (void)pszDeviceName;
    if (flOptions != DPDM_POSTJOBPROP || pszName == nullptr || pOffen != nullptr)
        return DPDM_ERROR;
    cups_dest_t *pDest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, pszName, nullptr);
    if (pDest == nullptr)
        return DPDM_ERROR;
    if (pDrivData == nullptr) {
        cupsFreeDests(1, pDest);
        return CB_DRIVDATA;
    }
    // Widgets need the window system the program brought up.
    QCoreApplication *pApp = QCoreApplication::instance();
    cups_dinfo_t *pInfo = nullptr;
    if (pDrivData->cb != CB_DRIVDATA || pDrivData->lVersion != DRIVDATA_VERSION || pApp == nullptr ||
        !pApp->inherits("QApplication") || (pInfo = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, pDest)) == nullptr) {
        cupsFreeDests(1, pDest);
        return DPDM_ERROR;
    }

    const std::string sOptionen(pDrivData->abGeneralData,
                                strnlen(pDrivData->abGeneralData, CB_DRIVDATA_OPTIONEN));
    cups_option_t *pOpt = nullptr;
    const int nOpt = cupsParseOptions(sOptionen.c_str(), 0, &pOpt);
    JobProp jp;
    jp.sTitle = std::string("Auftragseigenschaften - ") + pszName;
    Anbieten(jp, nOpt, pOpt, pDest, pInfo);
    cupsFreeDestInfo(pInfo);
    cupsFreeDests(1, pDest);

    Vorlage(jp);
    WinAddResource(RT_DIALOG, DLG_JOBPROP, &dlgJobProp);
    pOffen = &jp;
    const HWND hwndOwner = FokusFenster();
    const ULONG ulResult =
        WinDlgBox(HWND_DESKTOP, hwndOwner != 0 ? hwndOwner : static_cast<HWND>(HWND_DESKTOP), JobPropProc,
                  NULLHANDLE, DLG_JOBPROP, nullptr);
    pOffen = nullptr;
    if (ulResult == DID_ERROR) {
        cupsFreeOptions(nOpt, pOpt);
        return DPDM_ERROR;
    }
    if (!jp.fOk) {
        cupsFreeOptions(nOpt, pOpt);
        return DPDM_NONE;
    }
    return Schreiben(jp, nOpt, pOpt, pDrivData->abGeneralData) ? LONG{DEV_OK} : LONG{DPDM_ERROR};
}
