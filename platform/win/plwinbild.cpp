// The chart control (WC_BILD): a widget that draws the overview page of the
// chart layer at its own size and answers tooltips with the value under the
// pointer, so every bar and cell can be read as text too.
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <cstring>
#include <memory>

#include "plbild.h"
#include "plwinintern.h"

namespace
{

class BildWidget : public QWidget
{
  public:
    explicit BildWidget(QWidget *pwParent) : QWidget(pwParent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    std::unique_ptr<PlBild> pBild;
    std::vector<std::pair<QRectF, QString>> aTipps;

    // The tooltip's text at a point, empty where none is.
    QString TippBei(const QPointF &pt)
    {
        if (aTipps.empty())
            Malen(nullptr);
        for (const auto &[rc, s] : aTipps)
            if (rc.contains(pt))
                return s;
        return QString();
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Malen(&p);
    }
    bool event(QEvent *pe) override
    {
        if (pe->type() == QEvent::ToolTip) {
            auto *ph = static_cast<QHelpEvent *>(pe);
            QString s = TippBei(ph->pos());
            if (s.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(ph->globalPos(), s, this);
            return true;
        }
        if (pe->type() == QEvent::Resize)
            aTipps.clear();
        return QWidget::event(pe);
    }

  private:
    // Draws the page and notes where each value stands; without a painter
    // it draws into a picture of the widget's size only for the places.
    void Malen(QPainter *pp)
    {
        aTipps.clear();
        if (!pBild) {
            if (pp != nullptr)
                pp->fillRect(rect(), palette().window());
            return;
        }
        if (pp != nullptr) {
            PlBildMalen(*pp, QRectF(rect()), *pBild, &aTipps);
            return;
        }
        QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        QPainter p(&img);
        PlBildMalen(p, QRectF(rect()), *pBild, &aTipps);
    }
};

} // namespace

QWidget *PlNewBild(QWidget *pwParent, ULONG, PCSZ)
{
    return new BildWidget(pwParent);
}

MRESULT PlBildProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *w = static_cast<BildWidget *>(p->pw.data());
    switch (msg) {
    case BLM_SETBILD: {
        const auto *pBild = static_cast<const PlBild *>(PVOIDFROMMP(mp1));
        w->pBild = pBild != nullptr ? std::make_unique<PlBild>(*pBild) : nullptr;
        w->aTipps.clear();
        w->update();
        return MRFROMLONG(TRUE);
    }
    case BLM_QUERYTIPP: {
        char *psz = static_cast<char *>(PVOIDFROMMP(mp2));
        if (psz == nullptr)
            return MRFROMLONG(0);
        std::string s = PlToCp850(w->TippBei(QPointF(SHORT1FROMMP(mp1), SHORT2FROMMP(mp1))));
        size_t cb = std::min<size_t>(s.size(), CB_BLTIPP - 1);
        std::memcpy(psz, s.data(), cb);
        psz[cb] = '\0';
        return MRFROMLONG(static_cast<LONG>(cb));
    }
    default:
        return nullptr;
    }
}
