// The overview's figures in one pass: the figures of December 2025 (and the
// eleven months before) from a common call log of 1,000,000 lines, beside
// the extraction of the same twelve months into the call list in the same
// run; they may take at most 1.5 times as long. Then dialog 407 on a log of
// 100,000 lines: from its loading to its first chart painted, at most 300 ms.
#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchlauf.h"
#include "clock.h"
#include "dlguebersicht.h"
#include "evndaten.h"
#include "liste.h"
#include "uebersicht.h"
#include "zt48.h"
#include "zt48file.h"

namespace
{

// iZeilen lines of calls of 2025, evenly over the year, as the evaluation
// writes them; a few numbers recur so that destinations add up.
void LogErzeugen(long lZeilen)
{
    FILE *pf = std::fopen("ZT48Tln.log", "wb");
    if (pf == nullptr)
        BenchAbbruch("ZT48Tln.log: %s", std::strerror(errno));
    const long lAnrufe = lZeilen / 2;
    for (long i = 0; i < lAnrufe; ++i) {
        const int iMonat = static_cast<int>(i * 12 / lAnrufe) + 1;
        char szZiel[16];
        std::snprintf(szZiel, sizeof szZiel, "0%ld", 301000000 + i % 5000);
        if (std::fprintf(pf, "%-10s%-9s%02d.%02d.25  %02ld:%02ld          %13s\r\n", "Gespraech",
                         ("Tln " + std::to_string(11 + i % 8)).c_str(), static_cast<int>(1 + i % 28), iMonat,
                         i % 24, i % 60, szZiel) < 0 ||
            std::fprintf(pf, "%-10s%-19s%5ld%10s%7ld,%02ld DM\r\n", "", "Einheiten", 1 + i % 50, "", i % 7,
                         i % 100) < 0)
            BenchAbbruch("ZT48Tln.log: %s", std::strerror(errno));
    }
    if (std::fclose(pf) != 0)
        BenchAbbruch("ZT48Tln.log: %s", std::strerror(errno));
}

struct date Tag(int iJahr, int iMonat, int iTag)
{
    struct date t = {};
    t.da_year = iJahr;
    t.da_mon = static_cast<char>(iMonat);
    t.da_day = static_cast<char>(iTag);
    return t;
}

// The extraction of 2025 into the call list, released again: seconds.
double Extraktion(long lAnrufe)
{
    double t0 = BenchJetzt();
    if (GetEVNDaten(10, Tag(2025, 1, 1), Tag(2025, 12, 31)) != 0)
        BenchAbbruch("the extraction found no calls");
    long lAnz = 0;
    for (ptAktElement = ptStartElement; ptAktElement->ptNext != nullptr; ptAktElement = ptAktElement->ptNext)
        ++lAnz;
    listkill();
    double t = BenchJetzt() - t0;
    if (lAnz != lAnrufe)
        BenchAbbruch("the extraction holds %ld calls, not %ld", lAnz, lAnrufe);
    return t;
}

// The figures of December 2025: seconds.
double Zahlen(long lAnrufe)
{
    static tUebersicht u;
    double t0 = BenchJetzt();
    if (UebersichtBerechnen(2025, 12, FALSE, &u) != 0)
        BenchAbbruch("the overview found no log");
    double t = BenchJetzt() - t0;
    unsigned long ul = 0;
    for (const tUebSumme &m : u.aMonat)
        ul += m.ulGespraeche;
    if (static_cast<long>(ul) != lAnrufe)
        BenchAbbruch("the overview counts %lu calls, not %ld", ul, lAnrufe);
    return t;
}

// Dialog 407 from its loading to its first chart painted: seconds.
double Dialog()
{
    double t0 = BenchJetzt();
    HWND hwndDlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DlgUebersicht, NULLHANDLE, DLG_UEBERSICHT, nullptr);
    if (hwndDlg == 0)
        BenchAbbruch("dialog 407 did not load");
    WinShowWindow(hwndDlg, TRUE);
    QWidget *pw = QApplication::activeModalWidget();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Übersicht"))
            pw = w;
    if (pw == nullptr)
        BenchAbbruch("dialog 407 is not shown");
    // Painting it whole: the charts first among its controls.
    QPixmap pm = pw->grab();
    double t = BenchJetzt() - t0;
    if (pm.isNull())
        BenchAbbruch("dialog 407 painted nothing");
    WinDestroyWindow(hwndDlg);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    const bool blKurz = BenchKurz(argc, argv);
    const long lZeilen = blKurz ? 20000 : 1000000;
    const int iLaeufe = blKurz ? 1 : 3;
    DatenVorbelegen();

    LogErzeugen(lZeilen);
    std::vector<double> aExtraktion, aZahlen;
    for (int i = 0; i < iLaeufe; ++i) {
        aExtraktion.push_back(Extraktion(lZeilen / 2));
        aZahlen.push_back(Zahlen(lZeilen / 2));
    }
    const double dExtraktion = *std::min_element(aExtraktion.begin(), aExtraktion.end());
    const double dZahlen = *std::min_element(aZahlen.begin(), aZahlen.end());
    const double dVerhaeltnis = dZahlen / dExtraktion;
    std::printf("%ld lines: overview figures %.1f ms, extraction of the twelve months %.1f ms, ratio %.2f "
                "(goal <= 1.5)\n",
                lZeilen, dZahlen * 1000, dExtraktion * 1000, dVerhaeltnis);

    LogErzeugen(blKurz ? 2000 : 100000);
    ClockSetFixed(2025, 12, 15, 10, 0);
    HAB hab = WinInitialize(0);
    if (hab == 0)
        BenchAbbruch("no window system (QT_QPA_PLATFORM=offscreen will do)");
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ZT48Resources();
    std::vector<double> aDialog;
    for (int i = 0; i < iLaeufe; ++i)
        aDialog.push_back(Dialog());
    const double dDialog = *std::min_element(aDialog.begin(), aDialog.end());
    std::printf("%ld lines: dialog 407 to its first chart %.1f ms (goal <= 300 ms)\n",
                blKurz ? 2000L : 100000L, dDialog * 1000);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    if (blKurz)
        return 0;
    return dVerhaeltnis <= 1.5 && dDialog <= 0.3 ? 0 : 1;
}
