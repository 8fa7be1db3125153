// Drawing the overview page: four charts and a title, described by the
// logic in plain values and texts, drawn with QPainter alike on a widget (the
// window layer's WC_BILD control), a printer page (GpiBildZeichnen of the
// print layer) and a file: PDF (QPdfWriter), SVG (QSvgGenerator of Qt SVG)
// and PNG (QImage). One drawing for all of them, so paper and screen agree.
//
// Colours are the Okabe-Ito palette, which readers with every common kind
// of colour blindness tell apart; amounts are written in German form
// ("1.234,56 DM"). Texts cross this interface in code page 850.
#pragma once
#include <string>
#include <vector>

#include "pltypes.h"

// A bar of a chart: its label under the axis and its values (amounts in
// hundredths); its tooltip names it in full.
struct PlBildBalken {
    std::string sName;
    std::string sTipp; // the bar's full name in tooltips ("11 Büro"), code page 850
    double adWert[2];  // series 0 and 1 (the second only in grouped bars)
};

// One row of the list chart: rank, number, name, amount as text.
struct PlBildListenzeile {
    std::string asSpalte[4];
};

struct PlBild {
    std::string sTitel; // over the page
    std::string sFuss;  // under it (small print); may be empty

    // The name of the bars' value axis ("Betrag"); its ticks are amounts.
    std::string sWertachse;

    // 1: grouped bars, two series (this month, last month).
    std::string sTitel1;
    std::string asReihe[2];
    std::vector<PlBildBalken> aGruppen;
    std::string sAchse1; // the bars' axis: what the groups are ("Nebenstelle")

    // 2: bars of one series (the twelve months); iHervor is the bar drawn
    // in the stronger colour (-1: none).
    std::string sTitel2;
    std::vector<PlBildBalken> aMonate;
    std::string sAchse2;
    int iHervor;

    // 3: heat map of counts, rows by columns, with labels.
    std::string sTitel3;
    std::string asZeilen[7];
    ULONG aulFeld[7][24];
    std::string sAchse3Zeilen, sAchse3Spalten;

    // 4: a list with a header row.
    std::string sTitel4;
    PlBildListenzeile tKopf;
    std::vector<PlBildListenzeile> aListe;
    std::string sLeer; // shown when the list is empty
};

// The kinds of file (PlBildDatei).
enum PlBildArt { PLBILD_PDF, PLBILD_SVG, PLBILD_PNG };
// An A4 page as a file's bytes into *psBytes, PNG at 150 pels per inch.
// Brings up a window system of its own without a display (Qt's offscreen
// platform) when none runs. 0 done, EIO when Qt could not write it.
int PlBildDatei(const PlBild &tBild, PlBildArt eArt, std::string *psBytes);

#ifdef QT_GUI_LIB
#include <QPainter>
#include <QRectF>
#include <QString>
#include <utility>
// For the window and print layers: draws the page into rc. With pTipps
// every bar and cell adds its rectangle and the text of its tooltip.
void PlBildMalen(QPainter &p, const QRectF &rc, const PlBild &tBild,
                 std::vector<std::pair<QRectF, QString>> *pTipps = nullptr);
#endif
