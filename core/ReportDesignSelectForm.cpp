/*
 * Settles which report layout a print job uses. SelectReportDesign first tries the choice kept in
 * the settings; when that does not decide, it fills, sizes, places and runs a
 * TReportDesignSelectForm and reads the answer from its two lists. Row i of the check column
 * belongs to row i of the file list, with the standard layout at row 0. fill has to run before
 * fitToItems, which measures the rows. m_syncing mutes the check handler while fill or the handler
 * itself sets boxes.
 */
#include "core/ReportDesignSelectForm.h"

#include "components/PXUTIL32.h"
#include "core/RegForm.h"
#include "platform/ui/Message.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

// Both the text of row 0 and the stored value for the standard layout; with another word here,
// settings already stored would be read as a file name.
const QString kStandaard = QStringLiteral("Standaard");
constexpr int kCheckListWidth = 31;
constexpr int kDesignClientWidth = 212;
constexpr int kDesignClientHeight = 152;

QString readSetting(const QString &key)
{
    return RegForm ? RegForm->Reg->ReadString(key, QString()) : QString();
}

void writeSetting(const QString &key, const QString &value)
{
    if (RegForm) RegForm->Reg->WriteString(key, value);
}

void setupList(QListWidget *list)
{
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}

} // namespace

// A missing property gives an invalid QVariant, whose toInt is 0, so an untagged control and a
// null one look the same.
int ControlTag(const QWidget *control)
{
    return control ? control->property("Tag").toInt() : 0;
}

TReportDesignSelectForm::TReportDesignSelectForm(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ReportDesignSelectForm"));
    setWindowTitle(QStringLiteral("Selecteer rapport layout"));
    resize(kDesignClientWidth, kDesignClientHeight);

    FilesListBox = new QListWidget(this);
    FilesListBox->setObjectName(QStringLiteral("FilesListBox"));
    setupList(FilesListBox);

    StdItemCheckListBox = new QListWidget(this);
    StdItemCheckListBox->setObjectName(QStringLiteral("StdItemCheckListBox"));
    setupList(StdItemCheckListBox);
    StdItemCheckListBox->setFixedWidth(kCheckListWidth);
    StdItemCheckListBox->setLayoutDirection(Qt::RightToLeft); // boxes at the right edge

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FilesListBox, 1);
    layout->addWidget(StdItemCheckListBox);

    connect(FilesListBox, &QListWidget::clicked, this, [this] { done(mrOk); });
    // Keys reach the list itself but mouse events reach its viewport, hence the different objects
    // watched.
    FilesListBox->installEventFilter(this);
    StdItemCheckListBox->viewport()->installEventFilter(this);
    connect(StdItemCheckListBox, &QListWidget::itemChanged, this, &TReportDesignSelectForm::onCheckChanged);
    // Both lists scroll together.
    connect(FilesListBox, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < StdItemCheckListBox->count())
            StdItemCheckListBox->scrollToItem(StdItemCheckListBox->item(row));
    });
}

void TReportDesignSelectForm::fill(const QStringList &fileNames, bool withCheckList, const QString &current)
{
    m_withCheckList = withCheckList;
    // Setting a check state emits itemChanged; unmuted, the handler would move the current row and
    // the focus while the check column is half filled.
    m_syncing = true;
    FilesListBox->clear();
    StdItemCheckListBox->clear();
    FilesListBox->addItem(kStandaard);
    FilesListBox->addItems(fileNames);
    if (withCheckList) {
        // The height comes from the file list so that each box stands beside its name; row 0
        // exists even when fileNames is empty.
        const int h = FilesListBox->sizeHintForRow(0);
        for (int i = 0; i < FilesListBox->count(); ++i) {
            auto *item = new QListWidgetItem(StdItemCheckListBox);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(FilesListBox->item(i)->text() == current ? Qt::Checked : Qt::Unchecked);
            item->setSizeHint(QSize(kCheckListWidth, h));
        }
    }
    StdItemCheckListBox->setVisible(withCheckList);
    m_syncing = false;

    setToolTip(withCheckList
                   ? QStringLiteral(
                         "Kies rapport ontwerp. Vink evt. het item an dat u voortaan direct wilt gebruiken "
                         "zonder eerst te  moeten kiezen. U kunt daarna de keuzelijst weer openen door op "
                         "'...' te klikken (of bij klikken op de print knop de Ctrl ingedrukt te houden).")
                   : QStringLiteral("Kies rapport ontwerp."));
}

// Unlike fill, this leaves the handler active, so checking a row clears the others and makes it
// current. A row out of range has no item and is ignored.
void TReportDesignSelectForm::setChecked(int row, bool checked)
{
    if (QListWidgetItem *item = StdItemCheckListBox->item(row))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

int TReportDesignSelectForm::checkedRow() const
{
    if (!m_withCheckList) return -1;
    for (int i = 0; i < StdItemCheckListBox->count(); ++i)
        if (StdItemCheckListBox->item(i)->checkState() == Qt::Checked) return i;
    return -1;
}

// Widens the design width to the longest name plus the check column, then adds a fifth: a name of
// 200 pixels needs 200 + 31 = 231, above 212, and gives 277. Five rows of 17 pixels give a height
// of 5 * 17 + 4 = 89. The lists show no scroll bars, so the height must hold every row.
void TReportDesignSelectForm::fitToItems()
{
    const int checkWidth = m_withCheckList ? kCheckListWidth : 0;
    const QFontMetrics fm = FilesListBox->fontMetrics();
    int clientWidth = kDesignClientWidth;
    for (int i = 1; i < FilesListBox->count(); ++i) {
        const int needed = fm.horizontalAdvance(FilesListBox->item(i)->text()) + checkWidth;
        if (clientWidth < needed) clientWidth = needed;
    }
    clientWidth = std::max(160, int(std::lround(1.2 * clientWidth)));
    const int itemHeight = std::max(1, FilesListBox->sizeHintForRow(0));
    const int clientHeight = FilesListBox->count() * itemHeight + 4;
    setFixedSize(clientWidth, clientHeight);
}

// Keeps at most one box checked. Unchecking returns at once, so the user can end with no
// remembered layout.
void TReportDesignSelectForm::onCheckChanged(QListWidgetItem *item)
{
    if (m_syncing || item->checkState() != Qt::Checked) return;
    m_syncing = true;
    const int row = StdItemCheckListBox->row(item);
    for (int i = 0; i < StdItemCheckListBox->count(); ++i)
        if (i != row) StdItemCheckListBox->item(i)->setCheckState(Qt::Unchecked);
    m_syncing = false;
    // The checked row also becomes the current one, so Enter then takes that layout; the focus
    // returns to the list whose Enter and Escape the event filter handles.
    FilesListBox->setCurrentRow(row);
    FilesListBox->setFocus();
}

bool TReportDesignSelectForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FilesListBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            done(mrOk);
            return true;
        }
        if (key == Qt::Key_Escape) {
            done(mrCancel);
            return true;
        }
    }
    if (watched == StdItemCheckListBox->viewport() && event->type() == QEvent::MouseButtonRelease)
        FilesListBox->setFocus();
    return QDialog::eventFilter(watched, event);
}

int SelectReportDesign(QWidget *control, const QString &settingsKey, const QString &folder, QString &fileName,
                       int x, int y, bool noChoice)
{
    fileName.clear();
    if (!settingsKey.isEmpty()) fileName = readSetting(settingsKey);

    // An empty name means no remembered choice, also when settingsKey is empty. noChoice outranks
    // Ctrl and the tag.
    const bool ask =
        !noChoice && (KeyIsDown(Qt::Key_Control) || ControlTag(control) != 0 || fileName.isEmpty());
    if (!ask) {
        if (fileName == kStandaard) {
            fileName.clear();
            return mrOk;
        }
        if (noChoice || QFileInfo(folder + fileName).isFile()) return mrOk;
    }

    const QStringList files = QDir(folder).entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    // Only the standard layout is left, so nothing is asked, even with Ctrl held, and the stored
    // choice stays as it is.
    if (files.isEmpty()) {
        fileName.clear();
        return mrOk;
    }

    const bool withCheckList = !settingsKey.isEmpty();
    TReportDesignSelectForm form(control ? control->window() : ApplicationMainForm());
    form.fill(files, withCheckList, fileName);
    form.fitToItems();

    QScreen *screen = control ? control->screen() : QGuiApplication::primaryScreen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect();
    const QRect workArea = screen ? screen->availableGeometry() : QRect();
    if (!control) {
        form.move(workArea.center() - QPoint(form.width() / 2, form.height() / 2));
    } else {
        // The anchor is the control's top left corner on the screen; a control without a parent is
        // itself a window, whose pos is already in screen coordinates.
        QPoint anchor;
        if (x >= 0 && y >= 0)
            anchor = QPoint(x, y);
        else if (control->parentWidget())
            anchor = control->mapToGlobal(QPoint(0, 0));
        else
            anchor = control->pos();
        const int clientWidth = form.width();
        const int clientHeight = form.height();
        const int frameHeight = std::max(0, form.frameGeometry().height() - form.geometry().height());
        int left = anchor.x();
        // Sideways the limit is the whole desktop, not one screen: with a width of 1920 from 0 it
        // is 1921, so a list 254 wide at 1800 moves to 1667.
        const int rightLimit = desktop.left() + desktop.width() + 1;
        if (left + clientWidth > rightLimit) left = rightLimit - clientWidth;
        int top = anchor.y() + control->height() + 2;
        // Too low for the work area means above the control instead. Control at 1000 and 25 high,
        // list 89, frame 30: the bottom would be 1144, past 1041 for a work area of 1040 from 0,
        // so top becomes 1000 - 30 - 89 - 2 = 879.
        if (anchor.y() + control->height() + clientHeight + frameHeight >
            workArea.top() + workArea.height() + 1)
            top = anchor.y() - frameHeight - clientHeight - 2;
        form.move(left, top);
    }

    int result = form.exec();
    if (result != mrOk) result = mrCancel;

    const int row = form.FilesListBox->currentRow();
    // Row 0 is left out on purpose: the standard layout is returned as an empty name, as is OK
    // without a selected row.
    const bool selected = row > 0 && form.FilesListBox->item(row)->isSelected();
    fileName = (result == mrOk && selected) ? form.FilesListBox->item(row)->text() : QString();

    // Stored after a cancel too. The word of row 0 means the standard layout without asking; an
    // empty value means ask next time.
    if (withCheckList) {
        const int checked = form.checkedRow();
        writeSetting(settingsKey, checked >= 0 ? form.FilesListBox->item(checked)->text() : QString());
    }
    return result;
}
