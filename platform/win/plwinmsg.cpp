// Message boxes (QMessageBox with German button texts) and the standard file
// dialog (QFileDialog), both modal, both answerable by the test responder.
#include "plwinintern.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeView>
#include <QMessageBox>
#include <QStyle>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "plcodepage.h"

namespace
{

struct BoxButton {
    ULONG mbid;
    const char *pszText; // UTF-8
    QMessageBox::ButtonRole role;
};

// The buttons of each MB_ button set, in the order shown.
std::vector<BoxButton> ButtonsOf(ULONG flStyle)
{
    const BoxButton ok{MBID_OK, "OK", QMessageBox::AcceptRole};
    const BoxButton cancel{MBID_CANCEL, "Abbruch", QMessageBox::RejectRole};
    const BoxButton yes{MBID_YES, "Ja", QMessageBox::YesRole};
    const BoxButton no{MBID_NO, "Nein", QMessageBox::NoRole};
    switch (flStyle & MB_BUTTONMASK) {
    case MB_OKCANCEL:
        return {ok, cancel};
    case MB_YESNO:
        return {yes, no};
    default:
        return {ok};
    }
}

// The icon of the MB_ icon flags.
QMessageBox::Icon IconOf(ULONG flStyle)
{
    switch (flStyle & MB_ICONMASK) {
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    case MB_ICONHAND:
        return QMessageBox::Critical;
    default:
        return QMessageBox::NoIcon;
    }
}

// Where a save dialog starts for a plain name: the folder saved to last,
// while it exists, else the user's documents folder (XDG), else home.
QString SaveFolder()
{
    QSettings settings(PlSettingsFile(), QSettings::IniFormat);
    QString sLetzter = settings.value(QStringLiteral("Dateidialog/Ordner")).toString();
    if (!sLetzter.isEmpty() && QFileInfo(sLetzter).isDir())
        return sLetzter;
    QString sDokumente = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!sDokumente.isEmpty() && QFileInfo(sDokumente).isDir())
        return sDokumente;
    return QDir::homePath();
}

// Keeps the folder a file was saved to for the next save dialog.
void SaveFolderKeep(const QString &sOrdner)
{
    QSettings settings(PlSettingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Dateidialog/Ordner"), sOrdner);
}

// The extension a name filter stands for ("Text (*.txt)" gives "txt").
QString FilterSuffix(const QString &sFilter)
{
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(sFilter);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

ULONG WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszTitle, USHORT, ULONG flStyle)
{
    if (PlTestResponder().pfnMessageBox)
        return PlTestResponder().pfnMessageBox(hwndOwner, pszText, pszTitle, flStyle);
    // The program is on its way out (a quit came while the box was being
    // prepared): no box would ever be answered.
    if (!qApp || PlQuitPending())
        return MBID_ERROR;
    QMessageBox box(IconOf(flStyle), PlFromCp850(pszTitle), PlFromCp850(pszText), QMessageBox::NoButton,
                    PlOwnerWindow(hwndOwner));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<BoxButton> buttons = ButtonsOf(flStyle);
    std::vector<QPushButton *> pushes;
    QPushButton *pEscape = nullptr;
    QPushButton *pNo = nullptr;
    for (const BoxButton &b : buttons) {
        QPushButton *p = box.addButton(QString::fromUtf8(b.pszText), b.role);
        pushes.push_back(p);
        if (b.mbid == MBID_CANCEL)
            pEscape = p;
        if (b.mbid == MBID_NO)
            pNo = p;
    }
    // Esc: cancel where there is one, else "Nein", else the only button.
    if (!pEscape)
        pEscape = pNo;
    if (!pEscape && buttons.size() == 1)
        pEscape = pushes[0];
    size_t iDefault = (flStyle & MB_DEFBUTTON2) ? 1 : 0;
    box.setDefaultButton(pushes[std::min(iDefault, pushes.size() - 1)]);
    // A box with no such answer stays open on Esc.
    box.setEscapeButton(pEscape);
    // A message, not a window to arrange: no minimise or maximise button.
    Qt::WindowFlags wf = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (pEscape)
        wf |= Qt::WindowCloseButtonHint;
    box.setWindowFlags(wf);
    // Wide enough for the whole title beside the window manager's buttons:
    // the box sizes itself by its layout, so the layout gets a strut.
    if (auto *pGrid = qobject_cast<QGridLayout *>(box.layout())) {
        QFont fontTitle = QApplication::font("QMdiSubWindowTitleBar");
        fontTitle.setBold(true);
        int cyTitle = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
        int cxTitle = QFontMetrics(fontTitle).horizontalAdvance(box.windowTitle()) + 4 * cyTitle;
        pGrid->addItem(new QSpacerItem(cxTitle, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                       pGrid->rowCount(), 0, 1, pGrid->columnCount());
    }
    PlNoMinimise(&box);
    PlModalBegin(&box);
    box.exec();
    PlModalEnd(&box);
    for (size_t i = 0; i < pushes.size(); ++i)
        if (box.clickedButton() == pushes[i])
            return buttons[i].mbid;
    return pEscape ? buttons[static_cast<size_t>(std::find(pushes.begin(), pushes.end(), pEscape) -
                                                 pushes.begin())]
                         .mbid
                   : MBID_ERROR;
}

namespace
{
// File types as name filters, the one in pszIType offered first; on saving,
// another type chosen changes a proposed name's extension with it.
QStringList FileDlgTypen(QFileDialog &dlg, PFILEDLG pfild, bool fSave)
{
    QStringList asTypen;
    if (!pfild->papszITypeList)
        return asTypen;
    for (PSZ *ppsz = pfild->papszITypeList; *ppsz; ++ppsz)
        asTypen << PlFromCp850(*ppsz);
    dlg.setNameFilters(asTypen);
    if (pfild->pszIType)
        dlg.selectNameFilter(PlFromCp850(pfild->pszIType));
    if (!fSave)
        return asTypen;
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, asTypen](const QString &sFilter) {
        auto *e = dlg.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QString sNeu = FilterSuffix(sFilter);
        if (!e || sNeu.isEmpty())
            return;
        QString sName = e->text();
        for (const QString &sTyp : asTypen) {
            QString sAlt = QLatin1Char('.') + FilterSuffix(sTyp);
            if (sAlt.size() > 1 && sName.endsWith(sAlt, Qt::CaseInsensitive)) {
                e->setText(sName.left(sName.size() - sAlt.size() + 1) + sNeu);
                return;
            }
        }
    });
    return asTypen;
}

// A plain name starts in the current directory with that name filled in;
// a file is saved where people look for it: the folder saved to last, at
// first the documents folder.
void FileDlgStart(QFileDialog &dlg, PFILEDLG pfild, bool fSave)
{
    char szSystem[PL_CB_SYSPATH];
    QString sInitial = PlFileNameToSystem(pfild->szFullFile, szSystem, sizeof szSystem) == 0
                           ? QString::fromUtf8(szSystem)
                           : QString();
    bool fPlain = !sInitial.contains(QLatin1Char('/'));
    QString sStart = fSave && fPlain ? SaveFolder() : QDir::currentPath();
    QFileInfo fi(QDir(sStart), sInitial);
    // No name at all starts there too.
    dlg.setDirectory(sInitial.isEmpty() ? sStart : fi.absolutePath());
    if (!sInitial.isEmpty() && !fi.fileName().isEmpty())
        dlg.selectFile(fi.fileName());
}

// Large enough for name, size, type and date, over the window that asked;
// the name takes what the other columns leave.
void FileDlgGroesse(QFileDialog &dlg, HWND hwndOwner)
{
    dlg.setViewMode(QFileDialog::Detail);
    if (auto *pListe = dlg.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *pKopf = pListe->header();
        pKopf->setStretchLastSection(false);
        pKopf->setSectionResizeMode(QHeaderView::ResizeToContents);
        pKopf->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    QFontMetrics fm(dlg.font());
    QRect rcScreen = PlScreen();
    QSize size = QSize(fm.averageCharWidth() * 110, fm.height() * 30).expandedTo(dlg.sizeHint());
    size = size.boundedTo(rcScreen.size() * 9 / 10);
    dlg.resize(size);
    if (QWidget *pwOwner = PlOwnerWindow(hwndOwner)) {
        QRect rc(QPoint(0, 0), size);
        rc.moveCenter(pwOwner->frameGeometry().center());
        rc.moveLeft(
            std::clamp(rc.left(), rcScreen.left(), std::max(rcScreen.left(), rcScreen.right() - rc.width())));
        rc.moveTop(
            std::clamp(rc.top(), rcScreen.top(), std::max(rcScreen.top(), rcScreen.bottom() - rc.height())));
        dlg.move(rc.topLeft());
    }
}

// The choice into the caller's record: the name in code page 850 (whole or
// refused), the type chosen, the folder kept for the next save.
void FileDlgErgebnis(QFileDialog &dlg, PFILEDLG pfild, bool fSave, const QStringList &asTypen)
{
    char szChosen[CCHMAXPATH];
    if (Utf8ToCp850(dlg.selectedFiles().first().toUtf8().constData(), szChosen, sizeof szChosen) < 0) {
        pfild->lReturn = DID_ERROR;
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return;
    }
    std::memcpy(pfild->szFullFile, szChosen, sizeof szChosen);
    if (fSave)
        SaveFolderKeep(QFileInfo(dlg.selectedFiles().first()).absolutePath());
    if (pfild->papszITypeList) {
        int i = static_cast<int>(asTypen.indexOf(dlg.selectedNameFilter()));
        if (i >= 0)
            pfild->pszIType = pfild->papszITypeList[i];
    }
    pfild->lReturn = DID_OK;
}
} // namespace

HWND WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild)
{
    if (!pfild || pfild->cbSize != sizeof(FILEDLG) || pfild->pfnDlgProc)
        return 0;
    pfild->lReturn = 0;
    pfild->lSRC = 0;
    pfild->szFullFile[CCHMAXPATH - 1] = '\0';
    if (PlTestResponder().pfnFileDlg)
        return PlTestResponder().pfnFileDlg(hwndOwner, pfild) ? static_cast<HWND>(HWND_DESKTOP) : 0;
    if (!qApp)
        return 0;

    bool fSave = pfild->fl & FDS_SAVEAS_DIALOG;
    QFileDialog dlg(PlOwnerWindow(hwndOwner),
                    pfild->pszTitle ? PlFromCp850(pfild->pszTitle) : QStringLiteral("Datei auswählen"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(fSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(fSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setLabelText(QFileDialog::Accept,
                     pfild->pszOKButton ? PlFromCp850(pfild->pszOKButton) : QStringLiteral("OK"));
    dlg.setLabelText(QFileDialog::Reject, QStringLiteral("Abbruch"));
    dlg.setWindowModality(Qt::ApplicationModal);
    // Modal, like every dialog: neither minimised nor maximised.
    dlg.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
    // The caller asks before replacing: it may still add an extension.
    if (fSave)
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList asTypen = FileDlgTypen(dlg, pfild, fSave);
    FileDlgStart(dlg, pfild, fSave);
    FileDlgGroesse(dlg, hwndOwner);

    PlNoMinimise(&dlg);
    PlModalBegin(&dlg);
    int iResult = dlg.exec();
    PlModalEnd(&dlg);
    if (iResult != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        pfild->lReturn = DID_CANCEL;
    else
        FileDlgErgebnis(dlg, pfild, fSave, asTypen);
    return HWND_DESKTOP;
}
