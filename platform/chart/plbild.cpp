// The overview page drawn with QPainter: title, grouped bars, bars, heat
// map and list in a two-by-two grid, scaled to the rectangle it is given, so
// a widget, a printer page and a file show the same drawing.
#include "plbild.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include "plcodepage.h"

namespace
{

// Okabe-Ito.
const QColor clrBlau(0x00, 0x72, 0xB2);
const QColor clrOrange(0xE6, 0x9F, 0x00);
const QColor clrHimmelblau(0x56, 0xB4, 0xE9);
const QColor clrGrau(0x60, 0x60, 0x60);
const QColor clrLinie(0xC8, 0xC8, 0xC8);

// Every text in PlBild is held as code page 850 bytes and goes through UTF-8 into a QString before
// drawing.
QString Q(const std::string &sCp850)
{
    return QString::fromUtf8(Cp850ToUtf8(sCp850));
}

// An amount in hundredths as "1.234,56 DM".
QString Betrag(double dHundertstel)
{
    static const QLocale lDeutsch(QLocale::German, QLocale::Germany);
    // Rounds to whole hundredths before dividing: 123456.4 becomes 1234.56 and then "1.234,56 DM"
    // in German notation.
    return lDeutsch.toString(std::round(dHundertstel) / 100.0, 'f', 2) + QStringLiteral(" DM");
}

// A step of 1, 2 or 5 times a power of ten that divides 0..dMax into at
// most about four parts.
double Schritt(double dMax)
{
    // With no positive value the axis still gets a step of 100 hundredths, so a chart of zeros
    // shows 0 and 1,00 DM.
    if (dMax <= 0)
        return 100;
    double dRoh = dMax / 4;
    // Example: dMax 730 gives dRoh 182.5 and dZehner 100. Since 1·100 < 182.5 ≤ 2·100, the step is
    // 200.
    double dZehner = std::pow(10.0, std::floor(std::log10(dRoh)));
    for (double d : {1.0, 2.0, 5.0, 10.0})
        if (d * dZehner >= dRoh)
            return std::max(1.0, d * dZehner);
    return std::max(1.0, 10 * dZehner);
}

// Draws the page's parts on one painter. Every size is a multiple of dEinheit, so the same drawing
// scales from a widget to a page.
struct Maler {
    QPainter &p;
    double dEinheit; // the base text height in the device's units
    // When not null, collects a rectangle and its hover text for each bar, cell and list row
    // drawn.
    std::vector<std::pair<QRectF, QString>> *pTipps;

    QFont Schrift(double dFaktor, bool blFett = false) const
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        // The pixel size is rounded and kept at 1 or more, so a tiny unit still yields a usable
        // font.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(dEinheit * dFaktor))));
        f.setBold(blFett);
        return f;
    }
    // A font of at most dPixel pixels, so that a text fits the row it stands in.
    QFont SchriftHoechstens(double dFaktor, double dPixel, bool blFett = false) const
    {
        QFont f = Schrift(dFaktor, blFett);
        // Only shrinks: a font already smaller than dPixel is left as it is.
        if (f.pixelSize() > dPixel)
            f.setPixelSize(std::max(1, static_cast<int>(dPixel)));
        return f;
    }
    void Tipp(const QRectF &rc, const QString &s) const
    {
        if (pTipps != nullptr)
            pTipps->push_back({rc, s});
    }
    // The chart's title at the top of rc; the rest of rc below it.
    QRectF Titel(const QRectF &rc, const std::string &s) const
    {
        p.setFont(Schrift(1.15, true));
        p.setPen(Qt::black);
        const double dH = dEinheit * 1.8;
        p.drawText(QRectF(rc.left(), rc.top(), rc.width(), dH), Qt::AlignLeft | Qt::AlignVCenter, Q(s));
        // The title band is 1.8 units high, and the caller draws its chart in what is returned.
        return QRectF(rc.left(), rc.top() + dH, rc.width(), rc.height() - dH);
    }

    // Bars of one or two series over a labelled axis of amounts.
    void Balken(const QRectF &rcGanz, const std::string &sTitel, const std::vector<PlBildBalken> &a,
                int cReihen, const std::string *asReihe, const std::string &sAchse,
                const std::string &sWertachse, int iHervor) const
    {
        QRectF rc = Titel(rcGanz, sTitel);
        double dMax = 0;
        for (const PlBildBalken &b : a)
            for (int r = 0; r < cReihen; ++r)
                dMax = std::max(dMax, b.adWert[r]);
        const double dSchritt = Schritt(dMax);
        const double dOben = std::max(dSchritt, std::ceil(dMax / dSchritt) * dSchritt);
        QFont fKlein = Schrift(0.8);
        p.setFont(fKlein);
        QFontMetricsF fm(fKlein);
        double dLinks = 0;
        // The 0.5 absorbs rounding in the repeated additions, so the top line is not lost. The
        // loop measures the widest amount label to size the left margin.
        for (double d = 0; d <= dOben + 0.5; d += dSchritt)
            dLinks = std::max(dLinks, fm.horizontalAdvance(Betrag(d)));
        dLinks += dEinheit * 0.5;
        // The value axis's name and the legend, bars, labels under them, the
        // axis's name.
        const double dLegende = dEinheit * 1.4;
        const double dUnten = dEinheit * 2.6;
        QRectF rcFlaeche(rc.left() + dLinks, rc.top() + dLegende + dEinheit * 0.5,
                         rc.width() - dLinks - dEinheit * 0.3,
                         rc.height() - dLegende - dUnten - dEinheit * 0.5);
        // A rectangle too small for a plot area draws only the title.
        if (rcFlaeche.width() <= 0 || rcFlaeche.height() <= 0)
            return;
        p.setPen(Qt::black);
        p.drawText(QRectF(rc.left(), rc.top(), dLinks + rcFlaeche.width(), dEinheit * 1.2),
                   Qt::AlignLeft | Qt::AlignVCenter, Q(sWertachse));
        if (cReihen > 1) {
            // The legend starts after the value axis's name; each entry's box is followed by its
            // name and 1.2 units of space.
            double x = rcFlaeche.left() + fm.horizontalAdvance(Q(sWertachse)) + dEinheit;
            const QColor aclr[2] = {clrBlau, clrOrange};
            for (int r = 0; r < cReihen; ++r) {
                QRectF rcKasten(x, rc.top() + dEinheit * 0.2, dEinheit * 0.8, dEinheit * 0.8);
                p.fillRect(rcKasten, aclr[r]);
                p.setPen(Qt::black);
                QString s = Q(asReihe[r]);
                p.drawText(QPointF(rcKasten.right() + dEinheit * 0.3, rcKasten.bottom()), s);
                x = rcKasten.right() + dEinheit * 1.2 + fm.horizontalAdvance(s);
            }
        }
        // Grid lines with the amounts.
        for (double d = 0; d <= dOben + 0.5; d += dSchritt) {
            // A value's height is its share of dOben, so 400 of 800 lies halfway up the plot area.
            double y = rcFlaeche.bottom() - rcFlaeche.height() * d / dOben;
            p.setPen(QPen(clrLinie, 0));
            p.drawLine(QPointF(rcFlaeche.left(), y), QPointF(rcFlaeche.right(), y));
            p.setPen(Qt::black);
            p.drawText(QRectF(rc.left(), y - dEinheit, dLinks - dEinheit * 0.3, dEinheit * 2),
                       Qt::AlignRight | Qt::AlignVCenter, Betrag(d));
        }
        // An empty series list gives a group width of 0 and no bars; the axes and grid are still
        // drawn.
        const double dGruppe = a.empty() ? 0 : rcFlaeche.width() / static_cast<double>(a.size());
        // Each group uses 80% of its slot, split among the series, with 10% left free on either
        // side (the 0.1 in x0).
        const double dBalken = dGruppe * 0.8 / cReihen;
        for (size_t i = 0; i < a.size(); ++i) {
            const double x0 = rcFlaeche.left() + dGruppe * static_cast<double>(i) + dGruppe * 0.1;
            for (int r = 0; r < cReihen; ++r) {
                // Negative values are drawn with zero height.
                const double dH = rcFlaeche.height() * std::max(0.0, a[i].adWert[r]) / dOben;
                QRectF rcB(x0 + dBalken * r, rcFlaeche.bottom() - dH, dBalken, dH);
                QColor clr = cReihen > 1 ? (r == 0 ? clrBlau : clrOrange)
                                         : (static_cast<int>(i) == iHervor ? clrBlau : clrHimmelblau);
                p.fillRect(rcB, clr);
                QString sTipp = Q(a[i].sTipp);
                if (cReihen > 1)
                    sTipp += QStringLiteral(", ") + Q(asReihe[r]);
                // The hover area covers the plot's full height above and below the bar, so even a
                // very short bar can be pointed at.
                Tipp(QRectF(rcB.left(), rcFlaeche.top(), rcB.width(), rcFlaeche.height()),
                     sTipp + QStringLiteral(": ") + Betrag(a[i].adWert[r]));
            }
            p.setPen(Qt::black);
            p.drawText(
                QRectF(x0 - dGruppe * 0.1, rcFlaeche.bottom() + dEinheit * 0.2, dGruppe, dEinheit * 1.2),
                Qt::AlignHCenter | Qt::AlignTop, Q(a[i].sName));
        }
        p.setPen(QPen(Qt::black, 0));
        p.drawLine(rcFlaeche.bottomLeft(), rcFlaeche.bottomRight());
        p.drawLine(rcFlaeche.bottomLeft(), rcFlaeche.topLeft());
        // The category axis's name sits at the very bottom of the chart's rectangle, below the bar
        // labels.
        p.drawText(QRectF(rcFlaeche.left(), rc.bottom() - dEinheit * 1.2, rcFlaeche.width(), dEinheit * 1.2),
                   Qt::AlignHCenter | Qt::AlignVCenter, Q(sAchse));
    }

    // Counts of weekday by hour as shades of one colour, each with its number.
    void Waerme(const QRectF &rcGanz, const PlBild &b) const
    {
        QRectF rc = Titel(rcGanz, b.sTitel3);
        QFont fKlein = Schrift(0.7);
        p.setFont(fKlein);
        QFontMetricsF fm(fKlein);
        p.setPen(Qt::black);
        p.drawText(QRectF(rc.left(), rc.top(), rc.width(), dEinheit * 1.2), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(b.sAchse3Zeilen));
        rc.setTop(rc.top() + dEinheit * 1.3);
        // The row labels get the width of "MMM".
        const double dLinks = fm.horizontalAdvance(QStringLiteral("MMM"));
        const double dUnten = dEinheit * 2.6;
        const double dZelleB = (rc.width() - dLinks) / 24.0;
        // A cell is at most 1.6 times as tall as it is wide. 24 columns and 7 rows must fit beside
        // the labels and above the 2.6 units for the hour scale.
        const double dZelleH = std::min(dZelleB * 1.6, (rc.height() - dUnten) / 7.0);
        if (dZelleB <= 0 || dZelleH <= 0)
            return;
        ULONG ulMax = 0;
        for (const auto &z : b.aulFeld)
            for (ULONG ul : z)
                ulMax = std::max(ulMax, ul);
        for (int w = 0; w < 7; ++w) {
            const double y = rc.top() + dZelleH * w;
            p.setPen(Qt::black);
            p.drawText(QRectF(rc.left(), y, dLinks, dZelleH), Qt::AlignLeft | Qt::AlignVCenter,
                       Q(b.asZeilen[w]));
            for (int h = 0; h < 24; ++h) {
                QRectF rcZ(rc.left() + dLinks + dZelleB * h, y, dZelleB, dZelleH);
                const ULONG ul = b.aulFeld[w][h];
                // Shades are relative to the largest count. When all counts are 0, every cell is
                // white.
                const double dAnteil = ulMax > 0 ? static_cast<double>(ul) / static_cast<double>(ulMax) : 0;
                // Blends from white to clrBlau. A share of 0.5 gives (127, 184, 216), and a share
                // of 1 gives clrBlau itself.
                QColor clr(static_cast<int>(255 - (255 - clrBlau.red()) * dAnteil),
                           static_cast<int>(255 - (255 - clrBlau.green()) * dAnteil),
                           static_cast<int>(255 - (255 - clrBlau.blue()) * dAnteil));
                p.fillRect(rcZ, clr);
                p.setPen(QPen(clrLinie, 0));
                p.drawRect(rcZ);
                if (ul > 0) {
                    const QString sZahl = QString::number(ul);
                    // The number's font is limited by the cell's height (80%) and by its width per
                    // digit. A 20-unit-wide cell holding "123" allows 20·1.6/3 ≈ 10.7 pixels.
                    p.setFont(SchriftHoechstens(0.7, std::min(dZelleH * 0.8, dZelleB * 1.6 / sZahl.size())));
                    // White text on the darker half of the scale, black on the lighter.
                    p.setPen(dAnteil > 0.5 ? Qt::white : Qt::black);
                    p.drawText(rcZ, Qt::AlignCenter, sZahl);
                    // Restores the small font for the row labels of the next row.
                    p.setFont(fKlein);
                }
                Tipp(rcZ, QStringLiteral("%1, %2 Uhr: %3 Gespräche").arg(Q(b.asZeilen[w])).arg(h).arg(ul));
            }
        }
        p.setPen(Qt::black);
        const double yStunden = rc.top() + dZelleH * 7;
        // One hour label every three hours, each over a span of three cells.
        for (int h = 0; h < 24; h += 3)
            p.drawText(QRectF(rc.left() + dLinks + dZelleB * h, yStunden, dZelleB * 3, dEinheit * 1.2),
                       Qt::AlignLeft | Qt::AlignTop, QString::number(h));
        p.drawText(QRectF(rc.left() + dLinks, yStunden + dEinheit * 1.2, dZelleB * 24, dEinheit * 1.2),
                   Qt::AlignHCenter | Qt::AlignVCenter, Q(b.sAchse3Spalten));
    }

    // The list: a header row and one row per entry in four columns.
    void Liste(const QRectF &rcGanz, const PlBild &b) const
    {
        QRectF rc = Titel(rcGanz, b.sTitel4);
        // The four column widths add up to the whole width.
        const double adAnteil[4] = {0.11, 0.30, 0.34, 0.25};
        // A row is at most 1.5 units high, and the height fits a header and ten rows with half a
        // row to spare.
        const double dZeile = std::min(dEinheit * 1.5, rc.height() / 11.5);
        auto zeile = [&](const PlBildListenzeile &z, double y, bool blKopf) {
            QFont f = SchriftHoechstens(0.85, dZeile * 0.8, blKopf);
            p.setFont(f);
            double x = rc.left();
            for (int s = 0; s < 4; ++s) {
                const double dB = rc.width() * adAnteil[s];
                QRectF rcS(x, y, dB - dEinheit * 0.3, dZeile);
                // Text too wide for its column is cut with an ellipsis instead of running into the
                // next one.
                QString t = QFontMetricsF(f).elidedText(Q(z.asSpalte[s]), Qt::ElideRight, rcS.width());
                // The first and last columns are right-aligned, the middle two left-aligned.
                p.drawText(rcS, (s == 0 || s == 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, t);
                x += dB;
            }
        };
        p.setPen(Qt::black);
        zeile(b.tKopf, rc.top(), true);
        p.setPen(QPen(clrGrau, 0));
        p.drawLine(QPointF(rc.left(), rc.top() + dZeile), QPointF(rc.right(), rc.top() + dZeile));
        p.setPen(Qt::black);
        // With no entries, sLeer stands in the first row under the header.
        if (b.aListe.empty()) {
            p.setFont(SchriftHoechstens(0.85, dZeile * 0.8));
            p.drawText(QRectF(rc.left(), rc.top() + dZeile, rc.width(), dZeile),
                       Qt::AlignLeft | Qt::AlignVCenter, Q(b.sLeer));
        }
        for (size_t i = 0; i < b.aListe.size(); ++i) {
            const double y = rc.top() + dZeile * static_cast<double>(i + 1);
            // Every second entry row gets a light grey background.
            if (i % 2 == 1)
                p.fillRect(QRectF(rc.left(), y, rc.width(), dZeile), QColor(0xF0, 0xF0, 0xF0));
            zeile(b.aListe[i], y, false);
            const PlBildListenzeile &z = b.aListe[i];
            // The hover text is "column 1 (column 2): column 3", and the parentheses are left out
            // when column 2 is empty.
            Tipp(QRectF(rc.left(), y, rc.width(), dZeile),
                 Q(z.asSpalte[1]) +
                     (z.asSpalte[2].empty() ? QString() : QStringLiteral(" (") + Q(z.asSpalte[2]) + ')') +
                     QStringLiteral(": ") + Q(z.asSpalte[3]));
        }
    }
};

} // namespace

void PlBildMalen(QPainter &p, const QRectF &rc, const PlBild &b,
                 std::vector<std::pair<QRectF, QString>> *pTipps)
{
    // The painter's state is saved and restored, so the caller's pen, font and hints are unchanged
    // afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(rc, Qt::white);
    // Text stays readable on a small widget; on a page it grows with the page.
    const double dEinheit = std::max(10.0, std::min(rc.width() / 55.0, rc.height() / 45.0));
    Maler m{p, dEinheit, pTipps};
    const double dRand = dEinheit * 0.8;
    QRectF rcInnen = rc.adjusted(dRand, dRand, -dRand, -dRand);
    p.setFont(m.Schrift(1.5, true));
    p.setPen(Qt::black);
    const double dTitel = dEinheit * 2.4;
    p.drawText(QRectF(rcInnen.left(), rcInnen.top(), rcInnen.width(), dTitel),
               Qt::AlignLeft | Qt::AlignVCenter, Q(b.sTitel));
    // The footer takes room only when there is a footer text; otherwise the grid reaches the
    // bottom margin.
    const double dFuss = b.sFuss.empty() ? 0 : dEinheit * 1.4;
    if (!b.sFuss.empty()) {
        p.setFont(m.Schrift(0.7));
        p.drawText(QRectF(rcInnen.left(), rcInnen.bottom() - dFuss, rcInnen.width(), dFuss),
                   Qt::AlignLeft | Qt::AlignVCenter, Q(b.sFuss));
    }
    QRectF rcRaster(rcInnen.left(), rcInnen.top() + dTitel, rcInnen.width(),
                    rcInnen.height() - dTitel - dFuss);
    const double dLuecke = dEinheit * 1.2;
    // Two columns with a gap between them. The top row takes 55% of the height left after the gap,
    // and the bottom row takes the rest.
    const double dB = (rcRaster.width() - dLuecke) / 2, dH = (rcRaster.height() - dLuecke) * 0.55;
    const double dH2 = rcRaster.height() - dLuecke - dH;
    const QRectF rc1(rcRaster.left(), rcRaster.top(), dB, dH);
    const QRectF rc2(rcRaster.left() + dB + dLuecke, rcRaster.top(), dB, dH);
    const QRectF rc3(rcRaster.left(), rcRaster.top() + dH + dLuecke, dB, dH2);
    const QRectF rc4(rcRaster.left() + dB + dLuecke, rcRaster.top() + dH + dLuecke, dB, dH2);
    // The first chart always has two series with the legend's names; the second has one series
    // with bar iHervor highlighted.
    m.Balken(rc1, b.sTitel1, b.aGruppen, 2, b.asReihe, b.sAchse1, b.sWertachse, -1);
    m.Balken(rc2, b.sTitel2, b.aMonate, 1, nullptr, b.sAchse2, b.sWertachse, b.iHervor);
    m.Waerme(rc3, b);
    m.Liste(rc4, b);
    p.restore();
}

namespace
{
// An A4 page in the painter's device, drawn with margins of 10 mm.
void Seite(QPainter &p, double dBreite, double dHoehe, const PlBild &b)
{
    PlBildMalen(p, QRectF(0, 0, dBreite, dHoehe), b);
}
} // namespace

int PlBildDatei(const PlBild &b, PlBildArt eArt, std::string *psBytes)
{
    // Painting text needs an application: without a display, the offscreen
    // platform serves (it needs no server and shows nothing).
    std::unique_ptr<QGuiApplication> pApp;

    // These are static because QGuiApplication keeps references to argc and argv for as long as it
    // exists.
    static int argc = 3;
    static char szName[] = "zt48", szPlattform[] = "-platform", szOffscreen[] = "offscreen";
    static char *argv[] = {szName, szPlattform, szOffscreen, nullptr};
    // An application that already exists is used as it is. Only one created here is destroyed
    // again at the end.
    if (QGuiApplication::instance() == nullptr) {
        // The offscreen platform asks for a runtime directory it never uses.
        QtMessageHandler pfnVorher =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        // The do-nothing message handler is in force only while the application is created; the
        // earlier handler is put back right after.
        pApp = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(pfnVorher);
    }

    QByteArray ab;
    QBuffer buf(&ab);
    buf.open(QIODevice::WriteOnly);
    bool blGut = true;
    switch (eArt) {
    case PLBILD_PDF: {
        QPdfWriter w(&buf);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        // At 300 dots per inch, w.width() and w.height() are the printable area inside the 10 mm
        // margins in device dots.
        w.setResolution(300);
        w.setTitle(QString::fromUtf8(Cp850ToUtf8(b.sTitel)));
        w.setCreator(QStringLiteral("zt48"));
        QPainter p;
        blGut = p.begin(&w);
        if (blGut) {
            Seite(p, w.width(), w.height(), b);
            blGut = p.end();
        }
        break;
    }
    case PLBILD_SVG: {
        // A4 at 96 pels per inch.
        QSvgGenerator g;
        g.setOutputDevice(&buf);
        g.setSize(QSize(794, 1123));
        g.setViewBox(QRect(0, 0, 794, 1123));
        g.setResolution(96);
        g.setTitle(QString::fromUtf8(Cp850ToUtf8(b.sTitel)));
        QPainter p;
        blGut = p.begin(&g);
        if (blGut) {
            Seite(p, 794, 1123, b);
            blGut = p.end();
        }
        break;
    }
    case PLBILD_PNG: {
        // 1240×1754 pixels at 5906 dots per metre (about 150 dpi) is an A4 page: 210 mm and 297 mm
        // at 150 dpi.
        QImage img(1240, 1754, QImage::Format_RGB32);
        img.setDotsPerMeterX(5906);
        img.setDotsPerMeterY(5906);
        img.fill(Qt::white);
        {
            // The painter is scoped so that painting ends before the image is saved.
            QPainter p(&img);
            Seite(p, img.width(), img.height(), b);
        }
        blGut = img.save(&buf, "PNG");
        break;
    }
    }
    buf.close();
    pApp.reset();
    // EIO when painting or saving failed, or when nothing was written, including a value of eArt
    // matched by no case. *psBytes is changed only on success.
    if (!blGut || ab.isEmpty())
        return EIO;
    psBytes->assign(ab.constData(), static_cast<size_t>(ab.size()));
    return 0;
}
