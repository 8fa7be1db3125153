// "Drucken" of the itemized call record dialog (405): prints the report text
// that the dialog's field shows, line for line in the printer's default font,
// through the print library: the font measured in an information context,
// then one job on the current printer. Each page stands alone: the record's
// heading on top, "Seite n von m" at the bottom, a call with its name line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
        std::snprintf(szText, sizeof szText, "Drucken nicht möglich: %s", szGrund);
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

// The lines of a page after the heading, and the page number's line with a
// blank one above it at the bottom.
constexpr LONG C_FUSS = 2;

// How the record falls onto pages: the heading (the lines up to the column
// titles) on every page, the other lines in blocks that a page break does
// not split: a call with the name line under it, the sums with the blank line
// above them.
struct tSeitenplan {
    LONG lKopf = 0;            // heading lines
    LONG lZeilenProSeite = 1;  // lines a page holds
    LONG lRumpf = 1;           // lines after the heading a page holds
    BOOL fNummer = TRUE;       // the page number at the bottom
    std::vector<LONG> aAnfang; // each page's first line after the heading
};

// The column of the calls' dates: where the column titles' "Datum" stands.
LONG DatumSpalte(const tKopietyp *pKopie, LONG lTitel)
{
    LONG cch = Zeile(pKopie, lTitel);
    const char *psz = std::strstr(tEVNDlg.szBuffer, "Datum");
    return psz != nullptr && cch > 0 ? static_cast<LONG>(psz - tEVNDlg.szBuffer) : -1;
}

// Does line i begin a block: a blank line, or a call (a date dd.mm.yy in
// the date column)? Anything else (a name) belongs to the line above.
BOOL BlockAnfang(const tKopietyp *pKopie, LONG i, LONG lSpalte)
{
    LONG cch = Zeile(pKopie, i);
    if (cch == 0 || lSpalte < 0)
        return TRUE;
    if (cch < lSpalte + 8)
        return FALSE;
    const char *psz = tEVNDlg.szBuffer + lSpalte;
    for (int k = 0; k < 8; ++k) {
        BOOL fPunkt = k == 2 || k == 5;
        if (fPunkt ? psz[k] != '.' : (psz[k] < '0' || psz[k] > '9'))
            return FALSE;
    }
    return TRUE;
}

// The heading: the first lines up to the blank line and the column titles
// after it; none when the text has no such lines.
LONG KopfZeilen(const tKopietyp *pKopie)
{
    for (LONG i = 0; i + 1 < pKopie->lZeilenanzahl && i < 6; ++i)
        if (Zeile(pKopie, i) == 0)
            return i + 2;
    return 0;
}

// Puts the blocks onto pages: a block that does not fit on the page begun
// goes to the next; only a block longer than a whole page is split.
tSeitenplan Planen(const tKopietyp *pKopie, LONG lZeilenProSeite)
{
    tSeitenplan plan;
    plan.lZeilenProSeite = lZeilenProSeite;
    plan.lKopf = KopfZeilen(pKopie);
    plan.lRumpf = lZeilenProSeite - plan.lKopf - C_FUSS;
    // A page too small for heading and number repeats neither.
    if (plan.lRumpf < 1) {
        plan.lKopf = 0;
        plan.lRumpf = lZeilenProSeite;
        plan.fNummer = FALSE;
    }
    const LONG lSpalte = plan.lKopf > 0 ? DatumSpalte(pKopie, plan.lKopf - 1) : -1;
    plan.aAnfang.push_back(plan.lKopf);
    LONG lBelegt = 0;
    LONG i = plan.lKopf;
    while (i < pKopie->lZeilenanzahl) {
        LONG lEnde = i + 1;
        while (lEnde < pKopie->lZeilenanzahl && !BlockAnfang(pKopie, lEnde, lSpalte))
            ++lEnde;
        LONG lBlock = lEnde - i;
        if (lBelegt > 0 && lBelegt + lBlock > plan.lRumpf) {
            plan.aAnfang.push_back(i);
            lBelegt = 0;
        }
        while (lBlock > plan.lRumpf - lBelegt) {
            i += plan.lRumpf - lBelegt;
            lBlock -= plan.lRumpf - lBelegt;
            plan.aAnfang.push_back(i);
            lBelegt = 0;
        }
        lBelegt += lBlock;
        i = lEnde;
    }
    return plan;
}

// Draws the lines from lVon to before lBis downwards from *ppt.
BOOL Zeilen(HPS hpsPrn, const tKopietyp *pKopie, LONG lVon, LONG lBis, POINTL *ppt, LONG lprnMaxBaselineExt)
{
    for (LONG i = lVon; i < lBis; ++i) {
        LONG cch = Zeile(pKopie, i);
        if (cch > 0 && GpiCharStringAt(hpsPrn, ppt, cch, tEVNDlg.szBuffer) != GPI_OK)
            return FALSE;
        ppt->y -= lprnMaxBaselineExt;
    }
    return TRUE;
}

// "Seite n von m" on the page's last line, ending at the right edge.
BOOL Seitenzahl(HPS hpsPrn, LONG lSeite, LONG lSeiten, LONG y)
{
    char sz[48];
    LONG cch = std::snprintf(sz, sizeof sz, "Seite %ld von %ld", static_cast<long>(lSeite),
                             static_cast<long>(lSeiten));
    const POINTL ptlStart = {0, 0};
    POINTL pt = {0, y};
    if (GpiQueryCharStringPosAt(hpsPrn, &ptlStart, 0, cch, sz, nullptr, aptl) &&
        aptl[cch].x < alCaps[CAPS_WIDTH])
        pt.x = alCaps[CAPS_WIDTH] - aptl[cch].x;
    return GpiCharStringAt(hpsPrn, &pt, cch, sz) == GPI_OK ? TRUE : FALSE;
}

// Draws the pages as planned, the first line of each with its tallest
// characters at the top edge. FALSE when the job refused a page or a line.
BOOL Seiten(HPS hpsPrn, const tKopietyp *pKopie, LONG lprnMaxAscender, LONG lprnMaxBaselineExt)
{
    const tSeitenplan plan = Planen(pKopie, ZeilenProSeite(lprnMaxBaselineExt));
    const LONG lObersteGrundlinie = hcInfoDef.yPels - lprnMaxAscender;
    const LONG lSeiten = static_cast<LONG>(plan.aAnfang.size());
    for (LONG p = 0; p < lSeiten; ++p) {
        if (p > 0 && !SpoolNewFrame())
            return FALSE;
        LONG lBis = p + 1 < lSeiten ? plan.aAnfang[static_cast<size_t>(p) + 1] : pKopie->lZeilenanzahl;
        POINTL pt = {0, lObersteGrundlinie};
        if (!Zeilen(hpsPrn, pKopie, 0, plan.lKopf, &pt, lprnMaxBaselineExt) ||
            !Zeilen(hpsPrn, pKopie, plan.aAnfang[static_cast<size_t>(p)], lBis, &pt, lprnMaxBaselineExt))
            return FALSE;
        if (plan.fNummer) {
            LONG y = lObersteGrundlinie - (plan.lZeilenProSeite - 1) * lprnMaxBaselineExt;
            if (!Seitenzahl(hpsPrn, p + 1, lSeiten, y))
                return FALSE;
        }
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
