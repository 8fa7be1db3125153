// Modal dialogs built from template tables, and the controls they hold:
// push buttons, radio buttons and check boxes, entry fields, static texts,
// frames and bitmaps, list boxes, numeric spin buttons and multi-line fields,
// each answering its messages through one built-in procedure.
#include "plwinintern.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace
{

// A dialog window: Enter, Esc and the close button become the dialog
// procedure's messages instead of Qt's accept and reject.
class DialogWidget : public QDialog
{
  public:
    explicit DialogWidget(QWidget *parent, Qt::WindowFlags f) : QDialog(parent, f) {}
    void keyPressEvent(QKeyEvent *e) override
    {
        HWND hwnd = PlHwndOf(this);
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (auto *b = qobject_cast<QPushButton *>(QApplication::focusWidget()); b && isAncestorOf(b)) {
                b->click();
                return;
            }
            for (QPushButton *b : findChildren<QPushButton *>()) {
                if (b->isDefault() && b->isEnabled() && !b->isHidden()) {
                    b->click();
                    return;
                }
            }
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override
    {
        e->ignore();
        WinSendMsg(PlHwndOf(this), WM_CLOSE, MPVOID, MPVOID);
    }
    // A size change keeps the controls where they were relative to the
    // lower-left corner (Qt would keep them at the top) and lets the
    // procedure lay them out anew. Qt holds back the resizes of a hidden
    // dialog, so the change is measured against the size last laid out.
    void resizeEvent(QResizeEvent *e) override
    {
        QDialog::resizeEvent(e);
        QSize sizeOld = sizeLaid;
        if (!sizeOld.isValid() || e->size() == sizeOld)
            return;
        sizeLaid = e->size();
        PlWnd *p = PlFind(PlHwndOf(this));
        if (!p)
            return;
        int dy = sizeLaid.height() - sizeOld.height();
        for (HWND hwndChild : p->children)
            if (PlWnd *pc = PlFind(hwndChild); pc && pc->pw)
                pc->pw->move(pc->pw->x(), pc->pw->y() + dy);
        WinSendMsg(p->hwnd, WM_SIZE, MPFROM2SHORT(sizeOld.width(), sizeOld.height()),
                   MPFROM2SHORT(sizeLaid.width(), sizeLaid.height()));
    }
    QSize sizeLaid; // the size the controls are laid out for
    // Qt's own ways of ending a dialog are not used: only WinDismissDlg ends it.
    void done(int) override {}
    void accept() override {}
    void reject() override {}
};

// A list box: Enter on it is the LN_ENTER notification, as a double click is.
class ListWidget : public QListWidget
{
  public:
    explicit ListWidget(QWidget *parent) : QListWidget(parent) {}
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (PlWnd *p = PlFind(PlHwndOf(this)))
                PlNotify(p, LN_ENTER);
            return;
        }
        // With nothing selected, Qt's cursor already stands on the first entry
        // when the focus arrives, so Home would select nothing.
        if ((e->key() == Qt::Key_Home || e->key() == Qt::Key_End) && e->modifiers() == Qt::NoModifier &&
            count() > 0 && selectedItems().isEmpty()) {
            setCurrentRow(e->key() == Qt::Key_Home ? 0 : count() - 1, QItemSelectionModel::ClearAndSelect);
            return;
        }
        QListWidget::keyPressEvent(e);
    }
};

// A static bitmap: the image scaled into the control, keeping its shape.
class BitmapWidget : public QWidget
{
  public:
    BitmapWidget(QWidget *parent, const QPixmap &pm) : QWidget(parent), pixmap(pm) {}
    void paintEvent(QPaintEvent *) override
    {
        if (pixmap.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize s = pixmap.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), pixmap);
    }
    QPixmap pixmap;
};

// Qt's alignment for the DT_ flags of a static text.
Qt::Alignment TextAlignment(ULONG fl)
{
    Qt::Alignment a = (fl & DT_CENTER) ? Qt::AlignHCenter : (fl & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    a |= (fl & DT_VCENTER) ? Qt::AlignVCenter : (fl & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    return a;
}

// Dialog units to pixels for the dialog font.
struct DlgUnits {
    double dx, dy;
    int X(int du) const { return static_cast<int>(std::lround(du * dx)); }
    int Y(int du) const { return static_cast<int>(std::lround(du * dy)); }
};

// The units of a dialog in this font.
DlgUnits UnitsOf(const QFont &font)
{
    QFontMetrics fm(font);
    return {fm.averageCharWidth() / 4.0, fm.height() / 8.0};
}

// The height an entry field or list box needs for its font (a list box a
// whole number of rows, at least one): inside the template's rectangle where
// it fits, grown downwards where not.
QRect FitToFont(QWidget *w, const QRect &rc)
{
    w->ensurePolished();
    int cy = rc.height();
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        cy = std::max(cy, e->minimumSizeHint().height());
    } else if (auto *l = qobject_cast<QListWidget *>(w)) {
        l->addItem(QStringLiteral("Xg"));
        int cyRow = std::max(1, l->sizeHintForRow(0));
        delete l->takeItem(0);
        int cyFrame = 2 * l->frameWidth();
        int cRows = std::max(1, (cy - cyFrame) / cyRow);
        cy = cRows * cyRow + cyFrame;
    }
    return QRect(rc.topLeft(), QSize(rc.width(), cy));
}

// The multi-line field's text with line breaks as "\n" (and nothing else
// changed, unlike QTextDocument::toPlainText, which turns no-break spaces
// into blanks).
QString MleText(QPlainTextEdit *e)
{
    QString s = e->document()->toRawText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return s;
}

// Characters in the field.
LONG MleLength(QPlainTextEdit *e)
{
    return e->document()->characterCount() - 1;
}

// Lines of the field; the empty line after a final line feed does not count.
LONG MleLineCount(QPlainTextEdit *e)
{
    int n = e->document()->blockCount();
    if (n > 1 && e->document()->lastBlock().length() <= 1)
        --n;
    return n;
}

// Radio buttons of one group: from a WS_GROUP control to the next.
QButtonGroup *GroupFor(QWidget *pwDialog, ULONG flStyle)
{
    QButtonGroup *g = pwDialog->property("plGroup").value<QButtonGroup *>();
    if (!g || (flStyle & WS_GROUP)) {
        g = new QButtonGroup(pwDialog);
        g->setExclusive(true);
        pwDialog->setProperty("plGroup", QVariant::fromValue(g));
    }
    return g;
}

// Calls fn with the control's record whenever w emits sig. The handle is
// looked up then, so a destroyed control reaches nobody.
template <typename W, typename Signal, typename Fn> void OnSignal(W *w, Signal sig, Fn fn)
{
    QObject::connect(w, sig, [w, fn] {
        if (PlWnd *p = PlFind(PlHwndOf(w)))
            fn(p);
    });
}

// Sends the notification usCode to the owner whenever w emits sig.
template <typename W, typename Signal> void NotifyOn(W *w, Signal sig, USHORT usCode)
{
    OnSignal(w, sig, [usCode](PlWnd *p) { PlNotify(p, usCode); });
}

// ---------------------------------------------------------------------------
// Buttons.

// A push button commands its owner; radio buttons and check boxes notify it.
QWidget *NewButton(QWidget *pwParent, ULONG flStyle, PCSZ pszText)
{
    QString s = PlMnemonicText(pszText);
    ULONG ulType = flStyle & BS_PRIMARYSTYLES;
    if (ulType == BS_AUTORADIOBUTTON || ulType == BS_RADIOBUTTON) {
        auto *r = new QRadioButton(s, pwParent);
        r->setAutoExclusive(false);
        if (pwParent)
            GroupFor(pwParent, flStyle)->addButton(r);
        NotifyOn(r, &QAbstractButton::clicked, BN_CLICKED);
        return r;
    }
    if (ulType == BS_AUTOCHECKBOX || ulType == BS_CHECKBOX) {
        auto *c = new QCheckBox(s, pwParent);
        NotifyOn(c, &QAbstractButton::clicked, BN_CLICKED);
        return c;
    }
    auto *pb = new QPushButton(s, pwParent);
    pb->setAutoDefault(false);
    pb->setDefault(flStyle & BS_DEFAULT);
    OnSignal(pb, &QAbstractButton::clicked, PlCommand);
    return pb;
}

MRESULT ButtonProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM)
{
    auto *b = qobject_cast<QAbstractButton *>(p->pw);
    if (!b)
        return nullptr;
    switch (msg) {
    case BM_CLICK:
        b->click();
        return nullptr;
    case BM_QUERYCHECK:
        return MRFROMSHORT(b->isChecked() ? 1 : 0);
    case BM_SETCHECK: {
        bool fWas = b->isChecked();
        bool fCheck = SHORT1FROMMP(mp1) != 0;
        QButtonGroup *g = b->group();
        if (g && !fCheck)
            g->setExclusive(false);
        b->setChecked(fCheck);
        if (g && !fCheck)
            g->setExclusive(true);
        return MRFROMSHORT(fWas ? 1 : 0);
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Static controls: texts, frames, group boxes and bitmaps. They answer no
// messages.

// The bitmap resource a "#id" text names; a null image for anything else.
QPixmap BitmapOf(PCSZ pszText)
{
    if (!pszText || pszText[0] != '#')
        return QPixmap();
    auto psz = static_cast<const char *>(PlResource(RT_BITMAP, std::strtoul(pszText + 1, nullptr, 10)));
    return psz ? QPixmap(QString::fromUtf8(psz)) : QPixmap();
}

QLabel *NewText(QWidget *pwParent, ULONG flStyle, PCSZ pszText)
{
    QString s = PlFromCp850(pszText);
    if (flStyle & DT_MNEMONIC)
        s.remove(QLatin1Char('~'));
    auto *l = new QLabel(s, pwParent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(TextAlignment(flStyle));
    l->setWordWrap(flStyle & DT_WORDBREAK);
    return l;
}

QWidget *NewStatic(QWidget *pwParent, ULONG flStyle, PCSZ pszText)
{
    QWidget *w;
    switch (flStyle & SS_TYPEMASK) {
    case SS_FRAME: {
        auto *f = new QFrame(pwParent);
        f->setFrameStyle(QFrame::Box | QFrame::Sunken);
        w = f;
        break;
    }
    case SS_GROUPBOX:
        w = new QGroupBox(PlFromCp850(pszText), pwParent);
        break;
    case SS_BITMAP:
        w = new BitmapWidget(pwParent, BitmapOf(pszText));
        break;
    default:
        w = NewText(pwParent, flStyle, pszText);
        break;
    }
    // Frames and texts never take the mouse from the controls they frame.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

// ---------------------------------------------------------------------------
// Entry fields.

QWidget *NewEntry(QWidget *pwParent, ULONG flStyle, PCSZ pszText)
{
    auto *e = new QLineEdit(PlFromCp850(pszText), pwParent);
    e->setFrame(flStyle & ES_MARGIN);
    e->setReadOnly(flStyle & ES_READONLY);
    e->setMaxLength(32); // the default limit until EM_SETTEXTLIMIT
    e->setAlignment((flStyle & ES_RIGHT)    ? Qt::AlignRight
                    : (flStyle & ES_CENTER) ? Qt::AlignHCenter
                                            : Qt::AlignLeft);
    OnSignal(e, &QLineEdit::textChanged, [](PlWnd *p) { PlNotify(p, EN_CHANGE); });
    return e;
}

MRESULT EntryProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM)
{
    auto *e = qobject_cast<QLineEdit *>(p->pw);
    if (!e)
        return nullptr;
    switch (msg) {
    case EM_SETTEXTLIMIT:
        e->setMaxLength(std::max<int>(0, SHORT1FROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case EM_QUERYREADONLY:
        return MRFROMLONG(e->isReadOnly() ? TRUE : FALSE);
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// List boxes; positions are signed 16-bit values.

QWidget *NewListBox(QWidget *pwParent, ULONG flStyle, PCSZ)
{
    auto *l = new ListWidget(pwParent);
    l->setSelectionMode((flStyle & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                   : QAbstractItemView::SingleSelection);
    NotifyOn(l, &QListWidget::itemSelectionChanged, LN_SELECT);
    NotifyOn(l, &QListWidget::itemDoubleClicked, LN_ENTER);
    return l;
}

// LM_INSERTITEM: at a position, at the end or in sorted order.
MRESULT ListInsert(QListWidget *l, SHORT sPos, MPARAM mp2)
{
    if (!mp2)
        return MRFROMSHORT(LIT_ERROR);
    QString s = PlFromCp850(static_cast<PCSZ>(PVOIDFROMMP(mp2)));
    int n = l->count();
    int i;
    if (sPos == LIT_END)
        i = n;
    else if (sPos == LIT_SORTASCENDING)
        for (i = 0; i < n && l->item(i)->text() <= s; ++i) {
        }
    else if (sPos >= 0)
        i = std::min<int>(sPos, n);
    else
        return MRFROMSHORT(LIT_ERROR);
    l->insertItem(i, s);
    return MRFROMSHORT(i);
}

// LM_SELECTITEM: selects or deselects one item; LIT_NONE deselects all.
MRESULT ListSelect(QListWidget *l, SHORT sPos, MPARAM mp2)
{
    if (sPos < 0 || sPos >= l->count()) {
        if (sPos == LIT_NONE && !LONGFROMMP(mp2)) {
            l->clearSelection();
            return MRFROMLONG(TRUE);
        }
        return MRFROMLONG(FALSE);
    }
    if (LONGFROMMP(mp2))
        l->setCurrentRow(sPos, QItemSelectionModel::ClearAndSelect);
    else
        l->item(sPos)->setSelected(false);
    return MRFROMLONG(TRUE);
}

// LM_QUERYITEMTEXT: as much of the text as the buffer holds, terminated.
MRESULT ListItemText(QListWidget *l, SHORT sPos, MPARAM mp1, MPARAM mp2)
{
    USHORT cchMax = SHORT2FROMMP(mp1);
    char *psz = static_cast<char *>(PVOIDFROMMP(mp2));
    if (sPos < 0 || sPos >= l->count() || !psz || cchMax == 0)
        return MRFROMSHORT(0);
    std::string s = PlToCp850(l->item(sPos)->text());
    size_t cch = std::min<size_t>(s.size(), cchMax - 1u);
    std::memcpy(psz, s.data(), cch);
    psz[cch] = '\0';
    return MRFROMSHORT(cch);
}

MRESULT ListProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *l = static_cast<QListWidget *>(p->pw.data());
    int n = l->count();
    SHORT s1 = static_cast<SHORT>(SHORT1FROMMP(mp1));
    switch (msg) {
    case LM_QUERYITEMCOUNT:
        return MRFROMSHORT(n);
    case LM_INSERTITEM:
        return ListInsert(l, s1, mp2);
    case LM_SETTOPINDEX:
        if (s1 < 0 || s1 >= n)
            return MRFROMLONG(FALSE);
        l->scrollToItem(l->item(s1), QAbstractItemView::PositionAtTop);
        return MRFROMLONG(TRUE);
    case LM_SELECTITEM:
        return ListSelect(l, s1, mp2);
    case LM_QUERYSELECTION:
        for (int i = 0; i < n; ++i)
            if (l->item(i)->isSelected())
                return MRFROMSHORT(i);
        return MRFROMSHORT(LIT_NONE);
    case LM_QUERYITEMTEXT:
        return ListItemText(l, s1, mp1, mp2);
    case LM_DELETEALL:
        l->clear();
        return MRFROMLONG(TRUE);
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Numeric spin buttons.

QWidget *NewSpin(QWidget *pwParent, ULONG flStyle, PCSZ)
{
    auto *sb = new QSpinBox(pwParent);
    sb->setRange(0, 0);
    sb->setAlignment((flStyle & SPBS_JUSTRIGHT) ? Qt::AlignRight : Qt::AlignLeft);
    sb->setReadOnly(flStyle & SPBS_READONLY);
    NotifyOn(sb, &QSpinBox::valueChanged, SPBN_CHANGE);
    return sb;
}

MRESULT SpinProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *sb = static_cast<QSpinBox *>(p->pw.data());
    switch (msg) {
    case SPBM_SETLIMITS:
        sb->setRange(LONGFROMMP(mp2), LONGFROMMP(mp1));
        return MRFROMLONG(TRUE);
    case SPBM_SETCURRENTVALUE:
        sb->setValue(LONGFROMMP(mp1));
        return MRFROMLONG(TRUE);
    case SPBM_QUERYVALUE: {
        auto *pl = static_cast<LONG *>(PVOIDFROMMP(mp1));
        USHORT usMode = SHORT2FROMMP(mp2);
        bool fValid = sb->hasAcceptableInput();
        if (usMode == SPBQ_ALWAYSUPDATE || (usMode == SPBQ_UPDATEIFVALID && fValid))
            sb->interpretText();
        if (pl)
            *pl = sb->value();
        return MRFROMLONG(fValid || usMode == SPBQ_ALWAYSUPDATE ? TRUE : FALSE);
    }
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Multi-line fields: text through the import and export buffer, lines and
// offsets.

QWidget *NewMle(QWidget *pwParent, ULONG flStyle, PCSZ pszText)
{
    auto *e = new QPlainTextEdit(pwParent);
    e->setLineWrapMode((flStyle & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    e->setReadOnly(flStyle & MLS_READONLY);
    // A read-only field is still read with the keys: the cursor moves, so
    // Ctrl+Home and Ctrl+End reach its start and end.
    if (flStyle & MLS_READONLY)
        e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    e->setFrameShape((flStyle & MLS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    e->setVerticalScrollBarPolicy((flStyle & MLS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy((flStyle & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    e->setTabChangesFocus(!(flStyle & MLS_IGNORETAB));
    // Report columns line up only in a fixed-pitch font.
    e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    e->setPlainText(PlFromCp850(pszText));
    NotifyOn(e, &QPlainTextEdit::textChanged, MLN_CHANGE);
    return e;
}

// MLM_IMPORT: the buffer's text inserted at *pipt, unless it would pass the
// limit; *pipt then stands behind it.
MRESULT MleImport(PlWnd *p, QPlainTextEdit *e, MPARAM mp1, MPARAM mp2)
{
    auto *pipt = static_cast<IPT *>(PVOIDFROMMP(mp1));
    ULONG cb = std::min<ULONG>(static_cast<ULONG>(LONGFROMMP(mp2)), p->cbImpExp);
    if (!pipt || !p->pImpExp)
        return MRFROMLONG(0);
    QString s = PlFromCp850(p->pImpExp, cb);
    if (p->ulFormat != MLFIE_NOTRANS)
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    LONG cch = MleLength(e);
    QTextCursor c(e->document());
    c.setPosition(std::clamp<LONG>(*pipt, 0, cch));
    c.insertText(s);
    *pipt = c.position();
    return MRFROMLONG(cb);
}

// MLM_EXPORT: up to *pcb characters from *pipt into the buffer, as many as
// fit whole; both are advanced by what was taken.
MRESULT MleExport(PlWnd *p, QPlainTextEdit *e, MPARAM mp1, MPARAM mp2)
{
    auto *pipt = static_cast<IPT *>(PVOIDFROMMP(mp1));
    auto *pcb = static_cast<ULONG *>(PVOIDFROMMP(mp2));
    if (!pipt || !pcb || !p->pImpExp)
        return MRFROMLONG(0);
    QString s = MleText(e);
    LONG ipt = std::clamp<LONG>(*pipt, 0, s.size());
    ULONG cbOut = 0, cchTaken = 0;
    while (cchTaken < *pcb && ipt + static_cast<LONG>(cchTaken) < s.size()) {
        QChar ch = s.at(ipt + static_cast<LONG>(cchTaken));
        std::string b = (ch == QLatin1Char('\n') && p->ulFormat != MLFIE_NOTRANS) ? std::string("\r\n")
                                                                                  : PlToCp850(QString(ch));
        if (cbOut + b.size() > p->cbImpExp)
            break;
        std::memcpy(p->pImpExp + cbOut, b.data(), b.size());
        cbOut += static_cast<ULONG>(b.size());
        ++cchTaken;
    }
    *pipt = ipt + static_cast<LONG>(cchTaken);
    *pcb -= cchTaken;
    return MRFROMLONG(cbOut);
}

// MLM_DELETE: mp2 characters from mp1, clamped to the text.
MRESULT MleDelete(QPlainTextEdit *e, MPARAM mp1, MPARAM mp2)
{
    LONG cch = MleLength(e);
    LONG iFrom = std::clamp<LONG>(LONGFROMMP(mp1), 0, cch);
    LONG iTo = std::clamp<LONG>(iFrom + LONGFROMMP(mp2), iFrom, cch);
    QTextCursor c(e->document());
    c.setPosition(iFrom);
    c.setPosition(iTo, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    return MRFROMLONG(iTo - iFrom);
}

MRESULT MleProc(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *e = static_cast<QPlainTextEdit *>(p->pw.data());
    switch (msg) {
    case MLM_QUERYTEXTLENGTH:
        return MRFROMLONG(MleLength(e));
    case MLM_QUERYLINECOUNT:
        return MRFROMLONG(MleLineCount(e));
    case MLM_CHARFROMLINE: {
        LONG l = LONGFROMMP(mp1);
        if (l < 0 || l >= MleLineCount(e))
            return MRFROMLONG(-1);
        return MRFROMLONG(e->document()->findBlockByNumber(l).position());
    }
    case MLM_QUERYREADONLY:
        return MRFROMLONG(e->isReadOnly() ? TRUE : FALSE);
    case MLM_FORMAT:
        p->ulFormat = static_cast<ULONG>(LONGFROMMP(mp1));
        return MRFROMLONG(TRUE);
    case MLM_SETIMPORTEXPORT:
        p->pImpExp = static_cast<char *>(PVOIDFROMMP(mp1));
        p->cbImpExp = static_cast<ULONG>(LONGFROMMP(mp2));
        return MRFROMLONG(p->pImpExp ? TRUE : FALSE);
    case MLM_IMPORT:
        return MleImport(p, e, mp1, mp2);
    case MLM_EXPORT:
        return MleExport(p, e, mp1, mp2);
    case MLM_DELETE:
        return MleDelete(e, mp1, mp2);
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The control classes: for each its kind, how its widget is made (with its
// notifications wired) and the procedure for its messages.

struct ControlClass {
    const char *pszClass;
    PlKind kind;
    QWidget *(*pfnCreate)(QWidget *pwParent, ULONG flStyle, PCSZ pszText);
    MRESULT (*pfnProc)(PlWnd *p, ULONG msg, MPARAM mp1, MPARAM mp2); // nullptr: answers nothing
};

const ControlClass aControlClasses[] = {
    {WC_BUTTON, PlKind::Button, NewButton, ButtonProc},  // push button, radio button, check box
    {WC_STATIC, PlKind::Static, NewStatic, nullptr},     // text, frame, group box, bitmap
    {WC_ENTRYFIELD, PlKind::Entry, NewEntry, EntryProc}, // single line
    {WC_LISTBOX, PlKind::ListBox, NewListBox, ListProc}, // list of texts
    {WC_SPINBUTTON, PlKind::Spin, NewSpin, SpinProc},    // number in limits
    {WC_MLE, PlKind::Mle, NewMle, MleProc},              // multi-line text
    {WC_BILD, PlKind::Bild, PlNewBild, PlBildProc},      // the overview's charts
};

const ControlClass *ClassNamed(PCSZ pszClass)
{
    for (const ControlClass &c : aControlClasses)
        if (std::strcmp(c.pszClass, pszClass) == 0)
            return &c;
    return nullptr;
}

const ControlClass *ClassOfKind(PlKind kind)
{
    for (const ControlClass &c : aControlClasses)
        if (c.kind == kind)
            return &c;
    return nullptr;
}

} // namespace

// The built-in procedure of every control: its class's.
MRESULT EXPENTRY PlControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PlWnd *p = PlFind(hwnd);
    if (!p || !p->pw)
        return nullptr;
    const ControlClass *pc = ClassOfKind(p->kind);
    return pc && pc->pfnProc ? pc->pfnProc(p, msg, mp1, mp2) : nullptr;
}

PlWnd *PlCreateControl(PCSZ pszClass, QWidget *pwParent, HWND hwndParent, HWND hwndOwner, ULONG id,
                       ULONG flStyle, PCSZ pszText, const QRect &rc)
{
    const ControlClass *pc = pszClass ? ClassNamed(pszClass) : nullptr;
    if (!pc)
        return nullptr;
    QWidget *w = pc->pfnCreate(pwParent, flStyle, pszText);
    w->setGeometry(rc);
    w->setEnabled(!(flStyle & WS_DISABLED));
    PlWnd *p = PlNewWindow(pc->kind, w, hwndParent, hwndOwner, id, flStyle, PlControlProc);
    w->setVisible(flStyle & WS_VISIBLE);
    return p;
}

std::string PlWindowText(PlWnd *p)
{
    QWidget *w = p->pw;
    if (!w)
        return std::string();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return PlToCp850(e->text());
    if (auto *e = qobject_cast<QPlainTextEdit *>(w)) {
        QString s = MleText(e);
        if (p->ulFormat != MLFIE_NOTRANS)
            s.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        return PlToCp850(s);
    }
    if (auto *sb = qobject_cast<QSpinBox *>(w))
        return PlToCp850(sb->text());
    if (auto *l = qobject_cast<QLabel *>(w))
        return PlToCp850(l->text());
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        QString s = b->text();
        s.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
        s.replace(QLatin1Char('&'), QLatin1Char('~'));
        s.replace(QChar(0xFFFF), QLatin1Char('&'));
        return PlToCp850(s);
    }
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return PlToCp850(g->title());
    return PlToCp850(w->windowTitle());
}

void PlSetWindowText(PlWnd *p, const QString &s)
{
    QWidget *w = p->pw;
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(s.left(e->maxLength()));
    } else if (auto *e = qobject_cast<QPlainTextEdit *>(w)) {
        QString t = s;
        if (p->ulFormat != MLFIE_NOTRANS)
            t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        e->setPlainText(t);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        l->setText(s);
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        QString t = s;
        t.replace(QLatin1Char('&'), QLatin1String("&&"));
        t.replace(QLatin1Char('~'), QLatin1Char('&'));
        b->setText(t);
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        g->setTitle(s);
    } else if (w) {
        w->setWindowTitle(s);
    }
}

namespace
{
// Undoes a minimise of the window it watches, once the event has passed.
class MinimiseUndo : public QObject
{
  public:
    explicit MinimiseUndo(QWidget *w) : QObject(w) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && e->type() == QEvent::WindowStateChange && (w->windowState() & Qt::WindowMinimized))
            QTimer::singleShot(0, w, [w] {
                if (QWidget *pwOwner = w->parentWidget() ? w->parentWidget()->window() : nullptr)
                    pwOwner->setWindowState(pwOwner->windowState() & ~Qt::WindowMinimized);
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
                if (w->isVisible()) {
                    w->raise();
                    w->activateWindow();
                }
            });
        return false;
    }
};
} // namespace

void PlNoMinimise(QWidget *w)
{
    w->installEventFilter(new MinimiseUndo(w));
}

// ---------------------------------------------------------------------------
// Dialogs.

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE, ULONG idDlg, PVOID pCreateParams)
{
    auto pt = static_cast<const DLGTEMPLATE *>(PlResource(RT_DIALOG, idDlg));
    if (!qApp || !pt || !pfnDlgProc)
        return 0;
    // A modal dialog is no window to arrange: no minimise button (it would
    // hide the program with it) and no maximise button; where the window
    // manager offers minimise anyway, it is undone (PlNoMinimise). Window
    // managers show a close button whatever the hints say; it ends the
    // dialog as its dismissing button does (WinDefDlgProc).
    Qt::WindowFlags wf = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    if (pt->flCreateFlags & FCF_TITLEBAR)
        wf |= Qt::WindowTitleHint;
    if (pt->flCreateFlags & FCF_SYSMENU)
        wf |= Qt::WindowSystemMenuHint;
    auto *d = new DialogWidget(PlOwnerWindow(hwndOwner), wf);
    PlNoMinimise(d);
    d->setWindowTitle(PlFromCp850(pt->pszTitle));
    d->setModal(true);
    DlgUnits du = UnitsOf(d->font());
    int cxDlg = du.X(pt->cx), cyDlg = du.Y(pt->cy);
    if (pt->flCreateFlags & FCF_SIZEBORDER) {
        d->setMinimumSize(cxDlg, cyDlg);
        d->resize(cxDlg, cyDlg);
    } else {
        d->setFixedSize(cxDlg, cyDlg);
    }
    d->sizeLaid = QSize(cxDlg, cyDlg);

    PlWnd *pDlg = PlNewWindow(PlKind::Dialog, d, hwndParent ? hwndParent : HWND_DESKTOP, hwndOwner, idDlg,
                              pt->flStyle, pfnDlgProc);
    HWND hwndDlg = pDlg->hwnd;
    pDlg->fBuilding = true;
    WinSetWindowPos(hwndDlg, HWND_TOP, du.X(pt->x), du.Y(pt->y), 0, 0, SWP_MOVE);

    HWND hwndFocus = 0;
    std::vector<QWidget *> frames;
    for (ULONG i = 0; i < pt->cItems; ++i) {
        const DLGITEM &it = pt->pItems[i];
        QRect rc(du.X(it.x), cyDlg - du.Y(it.y + it.cy), du.X(it.cx), du.Y(it.cy));
        PlWnd *pc = PlCreateControl(it.pszClass, d, hwndDlg, hwndDlg, it.id, it.flStyle, it.pszText, rc);
        if (!pc)
            continue;
        if (pc->kind == PlKind::Entry || pc->kind == PlKind::ListBox)
            pc->pw->setGeometry(FitToFont(pc->pw, rc));
        if (it.lForeground != RGB_NONE) {
            ULONG rgb = static_cast<ULONG>(it.lForeground);
            WinSetPresParam(pc->hwnd, PP_FOREGROUNDCOLOR, sizeof rgb, &rgb);
        }
        ULONG ulType = it.flStyle & SS_TYPEMASK;
        if (pc->kind == PlKind::Static && (ulType == SS_FRAME || ulType == SS_GROUPBOX))
            frames.push_back(pc->pw);
        if (!hwndFocus && (it.flStyle & WS_TABSTOP) && !(it.flStyle & WS_DISABLED))
            hwndFocus = pc->hwnd;
    }
    // Frames lie behind what they frame.
    for (QWidget *f : frames)
        f->lower();
    pDlg = PlFind(hwndDlg);
    pDlg->fBuilding = false;

    WinSendMsg(hwndDlg, WM_INITDLG, MPFROMLONG(hwndFocus), MPFROMP(pCreateParams));
    return PlFind(hwndDlg) ? hwndDlg : 0;
}

ULONG WinProcessDlg(HWND hwndDlg)
{
    PlWnd *p = PlFind(hwndDlg);
    if (!p || p->kind != PlKind::Dialog || !p->pw)
        return DID_ERROR;
    if (!p->fDismissed) {
        QWidget *d = p->pw;
        d->setWindowModality(Qt::ApplicationModal);
        d->show();
        d->raise();
        d->activateWindow();
        if (PlTestResponder().pfnDialog)
            PlTestResponder().pfnDialog(hwndDlg, p->id);
    }
    while ((p = PlFind(hwndDlg)) && !p->fDismissed && !PlQuitPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!p)
        return DID_ERROR;
    if (p->pw)
        p->pw->hide();
    return p->fDismissed ? p->ulResult : DID_CANCEL;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                PVOID pCreateParams)
{
    HWND hwndDlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!hwndDlg)
        return DID_ERROR;
    ULONG ulResult = WinProcessDlg(hwndDlg);
    WinDestroyWindow(hwndDlg);
    return ulResult;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG ulResult)
{
    PlWnd *p = PlFind(hwndDlg);
    if (!p || p->kind != PlKind::Dialog)
        return FALSE;
    p->fDismissed = true;
    p->ulResult = ulResult;
    if (p->pw)
        p->pw->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM)
{
    switch (msg) {
    case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_CLOSE: {
        // The close button does what the dialog's dismissing button does:
        // its cancel button where it has one, else its only answer, "OK".
        USHORT usBefehl = DID_CANCEL;
        if (!WinWindowFromID(hwndDlg, DID_CANCEL) && WinWindowFromID(hwndDlg, DID_OK))
            usBefehl = DID_OK;
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(usBefehl), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    }
    default:
        return nullptr;
    }
}
