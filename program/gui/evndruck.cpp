// "Drucken" of the itemized call record dialog (405): prints the report text
// that the dialog's field shows, line for line in the printer's default font,
// through the print library: the font measured in an information context,
// then one job with a page per group of lines on the current printer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zt48.h"
#include "zt48prt.h"

namespace
{

// The longest line taken from the copy: what the dialog's buffer holds.
constexpr LONG CCH_ZEILE_MAX = sizeof tEVNDlg.szBuffer - 1;

// Positions of a measured line's characters and the one after its last.
POINTL aptl[257];
static_assert(sizeof aptl / sizeof aptl[0] > CCH_ZEILE_MAX);

// The report's copy and what is known of its lines.
struct tKopietyp {
    HWND hwndText;
    char *pszPrintbuffer;
    IPT iptTextLen;
    LONG lZeilenanzahl; // a record of every call may pass any 16-bit count
};

// A message of the printing: "Drucken nicht möglich", OK, error icon; when
// the print service does not answer, the message says so and why.
void NichtMoeglich(HWND hwndDlg, PCSZ pszTitel)
{
    char szText[400] = "Drucken nicht möglich";
    char szGrund[320];
    if (PlSplServiceProblem(szGrund, sizeof szGrund) != 0)
        std::snprintf(szText, sizeof szText, "Drucken nicht möglich.\n%s", szGrund);
    WinMessageBox(HWND_DESKTOP, hwndDlg, szText, pszTitel, 0, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// The answer to a job handed over: the printer and the job's number.
void Abgegeben(HWND hwndDlg, USHORT usJobId)
{
    char szText[400];
    std::snprintf(szText, sizeof szText,
                  "Der Einzelverbindungsnachweis ist an den Drucker %s%s%s%s übergeben "
                  "(Auftrag %u).",
                  prqInfoDef.pszName != nullptr ? prqInfoDef.pszName : "",
                  prqInfoDef.pszComment != nullptr && *prqInfoDef.pszComment != '\0' ? " (" : "",
                  prqInfoDef.pszComment != nullptr ? prqInfoDef.pszComment : "",
                  prqInfoDef.pszComment != nullptr && *prqInfoDef.pszComment != '\0' ? ")" : "",
                  static_cast<unsigned>(usJobId));
    WinMessageBox(HWND_DESKTOP, hwndDlg, szText, "Drucken", 0, MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

// Offset of line i's first character; the end of the text for the line
// after the last.
IPT ZeileAnfang(const tKopietyp *pKopie, LONG i)
{
    if (i >= pKopie->lZeilenanzahl)
        return pKopie->iptTextLen;
    IPT ipt = LONGFROMMR(WinSendMsg(pKopie->hwndText, MLM_CHARFROMLINE, MPFROMLONG(i), MPVOID));
    if (ipt < 0 || ipt > pKopie->iptTextLen)
        return pKopie->iptTextLen;
    return ipt;
}

// Line i of the copy into the dialog's buffer, without its line feed; its
// length. A line longer than the buffer is cut there.
LONG Zeile(const tKopietyp *pKopie, LONG i)
{
    IPT iptZeileAnfang = ZeileAnfang(pKopie, i);
    IPT iptZeileEnde = ZeileAnfang(pKopie, i + 1);
    LONG cch = iptZeileEnde > iptZeileAnfang ? iptZeileEnde - iptZeileAnfang : 0;
    // Only a line feed is taken off: the last line may end without one.
    if (cch > 0 && pKopie->pszPrintbuffer[iptZeileAnfang + cch - 1] == '\n')
        --cch;
    if (cch > CCH_ZEILE_MAX)
        cch = CCH_ZEILE_MAX;
    std::memcpy(tEVNDlg.szBuffer, pKopie->pszPrintbuffer + iptZeileAnfang, static_cast<size_t>(cch));
    tEVNDlg.szBuffer[cch] = '\0';
    return cch;
}

// Copies the field's whole text into a buffer of its length and takes the
// line count. FALSE when no memory can be had or the field gives less.
BOOL Kopieren(tKopietyp *pKopie)
{
    pKopie->iptTextLen = LONGFROMMR(WinSendMsg(pKopie->hwndText, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID));
    if (pKopie->iptTextLen < 0)
        return FALSE;
    // One byte more than the text: a buffer is had even for an empty field.
    pKopie->pszPrintbuffer = static_cast<char *>(std::malloc(static_cast<size_t>(pKopie->iptTextLen) + 1));
    if (pKopie->pszPrintbuffer == nullptr)
        return FALSE;
    WinSendMsg(pKopie->hwndText, MLM_SETIMPORTEXPORT, MPFROMP(pKopie->pszPrintbuffer),
               MPFROMLONG(pKopie->iptTextLen));
    tEVNDlg.ipt = 0;
    ULONG cchGewuenscht = static_cast<ULONG>(pKopie->iptTextLen);
    LONG cbKopiert =
        LONGFROMMR(WinSendMsg(pKopie->hwndText, MLM_EXPORT, MPFROMP(&tEVNDlg.ipt), MPFROMP(&cchGewuenscht)));
    pKopie->lZeilenanzahl = LONGFROMMR(WinSendMsg(pKopie->hwndText, MLM_QUERYLINECOUNT, MPVOID, MPVOID));
    // Offsets of lines are counted in characters: only a copy of one byte
    // per character finds them again.
    return cbKopiert == pKopie->iptTextLen ? TRUE : FALSE;
}

// Gives the copy back; the field exchanges text through the dialog's own
// buffer again, so it never points at released memory.
void Freigeben(tKopietyp *pKopie)
{
    WinSendMsg(pKopie->hwndText, MLM_SETIMPORTEXPORT, MPFROMP(tEVNDlg.szBuffer),
               MPFROMLONG(sizeof tEVNDlg.szBuffer));
    std::free(pKopie->pszPrintbuffer);
    pKopie->pszPrintbuffer = nullptr;
    WinSetPointer(HWND_DESKTOP, tEVNDlg.hptrSystem);
}

// The printer's default font as an information context on the current
// printer gives it. FALSE when no context could be opened or measured.
BOOL Schriftmasse(LONG *plprnMaxAscender, LONG *plprnMaxBaselineExt)
{
    HPS hpsPrn = 0;
    if (!SpoolBeginInfo(&hpsPrn, 0, FALSE))
        return FALSE;
    FONTMETRICS fm;
    std::memset(&fm, 0, sizeof fm);
    BOOL fGemessen = GpiQueryFontMetrics(hpsPrn, sizeof fm, &fm);
    SpoolEndInfo();
    if (!fGemessen)
        return FALSE;
    *plprnMaxAscender = fm.lMaxAscender;
    *plprnMaxBaselineExt = fm.lMaxBaselineExt;
    return TRUE;
}

// TRUE when some line of the copy, drawn from the left edge, ends beyond
// the page width; the lines after the first such one are not measured.
BOOL ZuBreit(HPS hpsPrn, const tKopietyp *pKopie)
{
    const POINTL ptlStart = {0, 0};
    BOOL fExceed = FALSE;
    for (LONG i = 0; i < pKopie->lZeilenanzahl && !fExceed; ++i) {
        LONG cch = Zeile(pKopie, i);
        if (GpiQueryCharStringPosAt(hpsPrn, &ptlStart, 0, cch, tEVNDlg.szBuffer, nullptr, aptl) &&
            aptl[cch].x > alCaps[CAPS_WIDTH])
            fExceed = TRUE;
    }
    return fExceed;
}

// Lines a page holds: as the printer reports them, or, when it reports
// none, as many as the printable height holds at the line pitch.
LONG ZeilenProSeite(LONG lprnMaxBaselineExt)
{
    if (alCaps[CAPS_HEIGHT_IN_CHARS] > 0)
        return alCaps[CAPS_HEIGHT_IN_CHARS];
    LONG lZeilen = lprnMaxBaselineExt > 0 ? hcInfoDef.yPels / lprnMaxBaselineExt : 0;
    return lZeilen > 0 ? lZeilen : 1;
}

// Draws every line of the copy, the first of each page with its tallest
// characters at the top edge. FALSE when the job refused a page or a line.
BOOL Seiten(HPS hpsPrn, const tKopietyp *pKopie, LONG lprnMaxAscender, LONG lprnMaxBaselineExt)
{
    const LONG lZeilenProSeite = ZeilenProSeite(lprnMaxBaselineExt);
    const LONG lObersteGrundlinie = hcInfoDef.yPels - lprnMaxAscender;
    POINTL pt = {0, lObersteGrundlinie};
    for (LONG i = 0; i < pKopie->lZeilenanzahl; ++i) {
        if (i > 0 && i % lZeilenProSeite == 0) {
            if (!SpoolNewFrame())
                return FALSE;
            pt.y = lObersteGrundlinie;
        }
        LONG cch = Zeile(pKopie, i);
        if (cch > 0 && GpiCharStringAt(hpsPrn, &pt, cch, tEVNDlg.szBuffer) != GPI_OK)
            return FALSE;
        pt.y -= lprnMaxBaselineExt;
    }
    return TRUE;
}

} // namespace

void EVNDrucken(HWND hwndDlg)
{
    if (!blSpoolInit) {
        NichtMoeglich(hwndDlg, "Fehler SpoolInitialize");
        return;
    }
    WinSetPointer(HWND_DESKTOP, tEVNDlg.hptrWait);

    tKopietyp tKopie = {WinWindowFromID(hwndDlg, EVN_TEXT), nullptr, 0, 0};
    LONG lprnMaxAscender = 0, lprnMaxBaselineExt = 0;
    HPS hpsPrn = 0;
    // Without the copy, the font or a job nothing is printed and the
    // library is left idle.
    if (!Kopieren(&tKopie) || !Schriftmasse(&lprnMaxAscender, &lprnMaxBaselineExt) ||
        !SpoolBeginSpool("Printer Capabilities", "Einvelverbindungsnachweiss", "COP=1", 0, &hpsPrn, FALSE)) {
        Freigeben(&tKopie);
        NichtMoeglich(hwndDlg, "Fehler");
        return;
    }

    if (ZuBreit(hpsPrn, &tKopie) &&
        WinMessageBox(HWND_DESKTOP, hwndDlg, "Zeile(n) zu lang! Trotzdem drucken?", "Fehler", 0,
                      MB_YESNO | MB_QUERY | MB_MOVEABLE) != MBID_YES) {
        SpoolAbortSpool();
        Freigeben(&tKopie);
        return;
    }

    // A job cut short is discarded rather than half printed.
    if (!Seiten(hpsPrn, &tKopie, lprnMaxAscender, lprnMaxBaselineExt)) {
        SpoolAbortSpool();
        Freigeben(&tKopie);
        NichtMoeglich(hwndDlg, "Fehler");
        return;
    }
    USHORT usJobId = 0;
    BOOL fAbgegeben = SpoolEndSpool(&usJobId) ? TRUE : FALSE;
    Freigeben(&tKopie);
    if (!fAbgegeben)
        NichtMoeglich(hwndDlg, "Fehler");
    else
        Abgegeben(hwndDlg, usJobId);
}
