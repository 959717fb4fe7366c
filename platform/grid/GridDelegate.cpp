/*
 * Paints the cells of a grid view, gives its rows their heights and runs the editors of its data
 * cells. The entry points turn the model index into a tree node and a grid column, then go by the
 * kind of the node and the editor of the column. An edit goes through createEditor, setEditorData
 * and setModelData, and the last two tell the editor by its widget class, so a new editor type has
 * to be added to all three. Check boxes and buttons have no editor widget: paint draws them and
 * editorEvent answers their clicks and the space key.
 */
#include "platform/grid/GridDelegate.h"

#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/ui/DatePopup.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

namespace {

// The lower limit of the date editors and, through it, their mark for no date: setEditorData puts
// it in for an empty cell, and setModelData takes a date at the limit as none.
const QDate kEmptyDate(1899, 12, 30);

// What a model index stands for. The node may be null and the column -1, so test them before use.
struct Cell
{
    TGridNode *node = nullptr;
    int column = -1; // grid column
};

Cell cellOf(const TGridView *view, const QModelIndex &index)
{
    Cell c;
    c.node = view->viewModel()->node(index);
    c.column = TGridViewModel::gridColumnOf(index.column());
    // A number past the last grid column becomes -1 as well, so one test for a negative column is
    // enough before TGridData::column(), which indexes without a check.
    if (c.column >= view->columnCount()) c.column = -1;
    return c;
}

// Reads a cell value as a date and time: a plain date gets midnight, a number counts as a
// TDateTime. Other values give an invalid QDateTime, which setEditorData shows as an empty date.
QDateTime toDateTime(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QDateTime:
        return v.toDateTime();
    default:
        if (GridIsNumber(v)) return TDateTime(v.toDouble()).toQDateTime();
        return {};
    }
}

} // namespace

// The view is the QObject parent too, so it deletes the delegate along with itself and m_view is
// used without null checks.
TGridDelegate::TGridDelegate(TGridView *view) : QStyledItemDelegate(view), m_view(view) {}

// Leaves two pixels free at the left and right and one above and below: a cell of 100 by 20 gets a
// button of 96 by 18.
QRect TGridDelegate::buttonRect(const QRect &cell) const
{
    return cell.adjusted(2, 1, -2, -1);
}

// Draws the text of a cell itself rather than through the style, so that the marks of the find
// text can lie beneath it. The search runs over the elided text, so a hit cut off by the ellipsis
// gets no mark.
void TGridDelegate::paintText(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                              const QString &find) const
{
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const QRect r =
        style->subElementRect(QStyle::SE_ItemViewItemText, &option, option.widget).adjusted(2, 0, -2, 0);
    // Measured from the font, not taken from option.fontMetrics: paint may have made the font
    // bold, and the option's metrics do not follow that change.
    const QFontMetrics fm(option.font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, r.width());
    const int width = fm.horizontalAdvance(shown);
    int x = r.left();
    // QRect::right() is the last pixel inside, hence the + 1: with r from 10 to 109 and a text 30
    // wide, x is 80 and the text fills 80 to 109.
    if (option.displayAlignment & Qt::AlignRight)
        x = r.right() - width + 1;
    else if (option.displayAlignment & Qt::AlignHCenter)
        x = r.left() + (r.width() - width) / 2;
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    // The test is needed for the loop to end: an empty find text would be found at the same place
    // again and again, since it moves the search on by nothing.
    if (!find.isEmpty()) {
        // Mark every place of the find text.
        int from = 0;
        while (true) {
            const int at = shown.indexOf(find, from, Qt::CaseInsensitive);
            if (at < 0) break;
            const int x0 = x + fm.horizontalAdvance(shown.left(at));
            const int w = fm.horizontalAdvance(shown.mid(at, find.size()));
            painter->fillRect(QRect(x0, r.top() + 1, w, r.height() - 2), QColor(255, 210, 0));
            // The search goes on behind the hit, so marks never overlap: "ana" in "banana" is
            // marked once, at position 1.
            from = at + static_cast<int>(find.size());
        }
    }
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QRect(x, r.top(), width + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter->restore();
}

void TGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    const Cell cell = cellOf(m_view, index);
    if (!cell.node) return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();

    if (cell.node->kind == TGridNode::GroupFooter) {
        painter->fillRect(opt.rect, opt.palette.button());
        // The bar is filled before this test, so it also runs through cells without a grid column.
        if (cell.column >= 0) {
            const QStringList lines = opt.text.split(QLatin1Char('\n'));
            // Has to match the line height in sizeHint, which makes the room for these lines.
            const int lh = opt.fontMetrics.height() + 4;
            painter->setPen(opt.palette.buttonText().color());
            for (int i = 0; i < lines.size(); ++i)
                painter->drawText(
                    QRect(opt.rect.left() + 4, opt.rect.top() + 2 + i * lh, opt.rect.width() - 8, lh),
                    (opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                    opt.fontMetrics.elidedText(lines[i], Qt::ElideRight, opt.rect.width() - 8));
        }
        return;
    }
    // Rows other than data rows get nothing drawn from here. In a data row, a cell without a grid
    // column gets just the selection colour, so that the selection has no gap there.
    if (cell.node->kind != TGridNode::Data || cell.column < 0) {
        if (cell.node->kind == TGridNode::Data && (opt.state & QStyle::State_Selected))
            painter->fillRect(opt.rect, opt.palette.highlight());
        return;
    }

    const TGridColumn &column = m_view->gridData().column(cell.column);
    // An index that gives no style yields a default one; the tests below apply only what is set.
    const TGridCellStyle cs = index.data(TGridViewModel::StyleRole).value<TGridCellStyle>();
    // The hook comes before any other drawing of a data cell. True from it means the cell is
    // finished; after false the usual drawing goes on over whatever it painted. Saving and
    // restoring keeps its clip, pen and font from reaching the next cells.
    if (const TGridCellPainter &hook = m_view->cellPainter()) {
        painter->save();
        painter->setClipRect(opt.rect);
        const bool done =
            hook(*painter, opt.rect, TGridRow(&m_view->gridData(), cell.node->sourceRow), column, cs);
        painter->restore();
        if (done) return;
    }
    // The selection colour wins over the styler's background, so a selected row stays
    // recognisable.
    if (cs.background.isValid() && !(opt.state & QStyle::State_Selected)) opt.backgroundBrush = cs.background;
    if (cs.strikeOut) opt.font.setStrikeOut(true);
    if (cs.bold) opt.font.setBold(true);
    // Both roles are set because paintText picks HighlightedText for a selected cell: the styler's
    // text colour holds there too.
    if (cs.textColor.isValid()) {
        opt.palette.setColor(QPalette::Text, cs.textColor);
        opt.palette.setColor(QPalette::HighlightedText, cs.textColor);
    }
    const QString text = opt.text;
    // With the text taken out, the style draws just the background, selection and icon. Left in,
    // the text would be drawn twice, here and by paintText.
    opt.text.clear();
    const TGridEditor editor = column.editor();
    if (editor == TGridEditor::CheckBox) opt.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    if (editor == TGridEditor::CheckBox) {
        const QVariant v = index.data(Qt::EditRole);
        QStyleOptionViewItem check = opt;
        const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, opt.widget);
        check.rect = QRect(opt.rect.center().x() - size / 2, opt.rect.center().y() - size / 2, size, size);
        // The box takes over the cell's state except the focus, which belongs to the cell. A null
        // value shows as unchecked, as editorEvent takes it.
        check.state = opt.state & ~QStyle::State_HasFocus;
        check.state |= (!v.isNull() && v.toBool()) ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);
        return;
    }
    if (editor == TGridEditor::Button) {
        QStyleOptionButton button;
        // Has to come first: initFrom fills in rect and state from the whole widget, and the lines
        // below replace them with those of the cell.
        button.initFrom(opt.widget);
        button.rect = buttonRect(opt.rect);
        button.text = QStringLiteral("\u2026");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &button, painter, opt.widget);
        return;
    }
    if (!text.isEmpty()) paintText(painter, opt, text, m_view->findText());
}

// Gives heights only; the width is always 0. With a font 16 high a data row gets 22, a group row
// 24, and a detail row its own height but at least 22.
QSize TGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Cell cell = cellOf(m_view, index);
    const int line = option.fontMetrics.height() + 6;
    if (!cell.node) return QSize(0, line);
    switch (cell.node->kind) {
    case TGridNode::Detail:
        return QSize(0, std::max(line, cell.node->detailHeight));
    case TGridNode::GroupFooter: {
        // One line per summary text, and one for an empty cell. Three texts in a font 16 high need
        // 3 * 20 + 4 = 64, which fits the lines paint draws from 2 pixels below the top.
        const int lines = std::max(1, static_cast<int>(index.data().toString().count(QLatin1Char('\n'))) + 1);
        return QSize(0, lines * (option.fontMetrics.height() + 4) + 4);
    }
    case TGridNode::Group:
        return QSize(0, line + 2);
    default:
        break;
    }
    // Data rows are one line high: no cell text needs measuring for it.
    return QSize(0, line);
}

// Only cells of data rows in a grid column get an editor; null means that the cell has none. The
// values are not filled in here, apart from the choices of the combo boxes: that is
// setEditorData's part.
QWidget *TGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                     const QModelIndex &index) const
{
    const Cell cell = cellOf(m_view, index);
    if (!cell.node || cell.node->kind != TGridNode::Data || cell.column < 0) return nullptr;
    const TGridColumn &column = m_view->gridData().column(cell.column);
    const TFormatSettings &fs = FormatSettings();
    switch (column.editor()) {
    case TGridEditor::Text: {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        return e;
    }
    case TGridEditor::Number: {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        e->setAlignment(Qt::AlignRight);
        // Escaped because a point as separator would otherwise match any character.
        const QString dec = QRegularExpression::escape(QString(fs.DecimalSeparator));
        // With a comma as separator this lets through "-12,5", "12," and ",5", but no exponent and
        // no thousands separator. The empty text and a lone sign pass too, since they occur while
        // typing; setModelData deals with them.
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^[-+]?[0-9]*(") + dec + QStringLiteral("[0-9]*)?$")), e));
        return e;
    }
    case TGridEditor::Date:
    case TGridEditor::DateTime: {
        const bool dateOnly = column.editor() == TGridEditor::Date;
        // QDateEdit derives from QDateTimeEdit, so the later steps handle both with one cast;
        // setModelData tells by the class whether the time counts.
        QDateTimeEdit *e = dateOnly ? new QDateEdit(parent) : new QDateTimeEdit(parent);
        e->setDisplayFormat(dateOnly ? fs.ShortDateFormat
                                     : fs.ShortDateFormat + QLatin1Char(' ') + fs.ShortTimeFormat);
        // The first day of the program's dates stands for an empty cell.
        e->setMinimumDateTime(QDateTime(kEmptyDate, QTime(0, 0)));
        // Qt shows this text in place of the minimum date, so an editor at the minimum looks
        // blank.
        e->setSpecialValueText(QStringLiteral(" "));
        InstallDatePopup(e);
        return e;
    }
    case TGridEditor::LookupCombo: {
        const QString name = column.name();
        const TGridView::TLookupEditorHook &hook = m_view->lookupEditorHook();
        // The hook is called with true before the list is read. Each such call is followed by one
        // with false: at once when the hook refuses, else when the combo is destroyed while the
        // view still exists.
        if (hook && !hook(name, true)) {
            hook(name, false);
            return nullptr; // nothing to choose from: the cell gets no editor
        }
        auto *e = new QComboBox(parent);
        // The view is the context object, so the connection ends with it. The name is copied
        // because the lambda runs long after this call, and the hook is fetched again because it
        // may have been replaced by then.
        if (hook)
            QObject::connect(e, &QObject::destroyed, m_view, [view = m_view, name] {
                if (const auto &h = view->lookupEditorHook()) h(name, false);
            });
        fillLookup(e, column);
        // A row chosen from the list is the cell's new value at once.
        auto *self = const_cast<TGridDelegate *>(this);
        // activated comes from a choice of the user, not from setCurrentIndex, so setEditorData
        // does not end the edit by selecting the current row.
        QObject::connect(e, &QComboBox::activated, self, [self, e] {
            // After the list has closed, as Return does.
            QTimer::singleShot(0, e, [self, e] {
                // The order matters: the value must be taken before closeEditor makes the view
                // give up the editor. The timer has the editor as context, so nothing happens if
                // it is gone already.
                Q_EMIT self->commitData(e);
                Q_EMIT self->closeEditor(e, QAbstractItemDelegate::NoHint);
            });
        });
        return e;
    }
    case TGridEditor::ImageCombo: {
        auto *e = new QComboBox(parent);
        for (const TGridComboItem &it : column.items())
            e->addItem(it.icon, it.text, it.value);
        return e;
    }
    case TGridEditor::Memo: {
        auto *e = new QPlainTextEdit(parent);
        e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return e;
    }
    case TGridEditor::CheckBox:
    case TGridEditor::Button:
        return nullptr;
    }
    return nullptr;
}

// Fills the combo from the lookup model, as a plain list or as a table. Either way each row
// carries its key as item data, which setEditorData compares and setModelData stores. Without a
// lookup model, key field or list field the combo stays empty.
void TGridDelegate::fillLookup(QComboBox *combo, const TGridColumn &column) const
{
    QAbstractItemModel *lookup = column.lookupModel();
    if (!lookup) return;
    const int key = GridFindField(lookup, column.lookupKeyField());
    const int list = GridFindField(lookup, column.lookupListField());
    if (key < 0 || list < 0) return;
    const QList<TGridLookupColumn> &shown = column.lookupColumns();
    if (shown.isEmpty()) {
        for (int r = 0; r < lookup->rowCount(); ++r)
            combo->addItem(GridModelValue(lookup, r, list).toString(), GridModelValue(lookup, r, key));
        return;
    }
    // A table of the list's columns; the combo shows the list field and carries the key.
    QList<int> sources;
    QStringList captions;
    QList<int> widths;
    int textColumn = -1;
    for (const TGridLookupColumn &c : shown) {
        const int source = GridFindField(lookup, c.field);
        // A field the lookup model lacks is left out of all three lists, which must stay the same
        // length as they share one index.
        if (source < 0) continue;
        // A position in the shown table, not in the lookup model: with the list field in model
        // column 5 and shown fields from model columns 2 and 5, textColumn is 1.
        if (textColumn < 0 && source == list) textColumn = static_cast<int>(sources.size());
        sources << source;
        captions << (c.caption.isEmpty() ? c.field : c.caption);
        widths << c.width;
    }
    // The list field is not among the shown columns. It is added with width 0, which hides it
    // below, because the combo still needs a column for its text and keys.
    if (textColumn < 0) {
        textColumn = static_cast<int>(sources.size());
        sources << list;
        captions << column.lookupListField();
        widths << 0;
    }
    auto *items = new QStandardItemModel(0, static_cast<int>(sources.size()), combo);
    items->setHorizontalHeaderLabels(captions);
    for (int r = 0; r < lookup->rowCount(); ++r) {
        QList<QStandardItem *> row;
        for (int c = 0; c < sources.size(); ++c) {
            const QModelIndex at = lookup->index(r, sources[c]);
            auto *item = new QStandardItem(at.data(Qt::DisplayRole).toString());
            item->setEditable(false);
            if (GridIsNumber(at.data(Qt::EditRole)))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Only this column holds the key: QComboBox reads item data from its model column,
            // which is set to textColumn below.
            if (c == textColumn) {
                item->setText(GridModelValue(lookup, r, list).toString());
                item->setData(GridModelValue(lookup, r, key), Qt::UserRole);
            }
            row << item;
        }
        items->appendRow(row);
    }
    combo->setModel(items);
    combo->setModelColumn(textColumn);
    auto *view = new QTreeView(combo);
    view->setObjectName(QStringLiteral("LookupList"));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->header()->setStretchLastSection(false);
    // The tree view gets the combo's model here, so hiding columns and setting widths must wait
    // until after this call; before it there are no columns.
    combo->setView(view);
    // The popup may be wider than the cell: widths 80, 0 and 120 hide the middle column and give
    // 200, plus the scroll bar and 4.
    int total = 0;
    for (int c = 0; c < widths.size(); ++c) {
        if (widths[c] <= 0) {
            view->hideColumn(c);
            continue;
        }
        view->setColumnWidth(c, widths[c]);
        total += widths[c];
    }
    view->setMinimumWidth(total + view->verticalScrollBar()->sizeHint().width() + 4);
}

void TGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant v = index.data(Qt::EditRole);
    const bool empty = !v.isValid() || v.isNull();
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // Stays -1 for an empty cell or a value not in the list. setModelData then writes nothing,
        // so opening and closing the editor does not lose such a value.
        int at = -1;
        for (int i = 0; i < combo->count() && !empty; ++i)
            if (GridSameValue(combo->itemData(i), v)) {
                at = i;
                break;
            }
        combo->setCurrentIndex(at);
    } else if (auto *dt = qobject_cast<QDateTimeEdit *>(editor)) { // QDateEdit too
        // An empty cell stays empty until a day is picked.
        const QDateTime d = empty ? QDateTime() : toDateTime(v);
        dt->setDateTime(d.isValid() ? d : dt->minimumDateTime());
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        memo->setPlainText(v.toString());
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        const Cell cell = cellOf(m_view, index);
        const bool number =
            cell.column >= 0 && m_view->gridData().column(cell.column).editor() == TGridEditor::Number;
        if (number)
            line->setText(empty ? QString() : FloatToStr(v.toDouble()));
        else
            line->setText(v.toString());
    }
}

void TGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QVariant old = index.data(Qt::EditRole);
    // Where no branch sets it, it goes to setData invalid: that is how an emptied date or number
    // reaches the model. The early returns leave the cell untouched instead.
    QVariant value;
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->currentIndex() < 0) return; // nothing chosen: the value stays
        value = combo->currentData();
    } else if (auto *dt = qobject_cast<QDateTimeEdit *>(editor)) {
        const bool dateOnly = qobject_cast<QDateEdit *>(editor) != nullptr;
        const QDateTime d = dateOnly ? QDateTime(dt->date(), QTime(0, 0)) : dt->dateTime();
        // At the minimum the editor holds no date. An old value of 0 then stays as it is, while an
        // old 45000.5 was a date that the user removed, so the invalid value is written.
        if (dt->dateTime() <= dt->minimumDateTime()) {
            // Still empty: the cell keeps its value; else the date was emptied.
            if (!old.isValid() || old.isNull() || (GridIsNumber(old) && old.toDouble() < 1)) return;
        } else if (GridIsNumber(old))
            value = TDateTime::fromQDateTime(d).value;
        else if (old.typeId() == QMetaType::QDateTime || (!dateOnly && old.typeId() != QMetaType::QDate))
            value = d;
        else
            value = d.date();
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        value = memo->toPlainText();
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        const Cell cell = cellOf(m_view, index);
        const bool number =
            cell.column >= 0 && m_view->gridData().column(cell.column).editor() == TGridEditor::Number;
        if (!number) {
            const TGridColumn &column = m_view->gridData().column(cell.column);
            if (!column.acceptsText(line->text())) {
                // The value stays as it was; the user hears why once the editor has closed.
                m_view->rejectInput(column.caption(), line->text());
                return;
            }
            value = line->text();
        } else if (!line->text().trimmed().isEmpty()) {
            double d = 0;
            if (!TryStrToFloat(line->text(), d))
                return; // the validator lets only numbers through; a lone sign changes nothing
            // Keeps whole numbers whole: over an integral old value, 7 is stored as an integer and
            // 7.5 as a double.
            if (GridIsIntegral(old) && d == static_cast<double>(static_cast<long long>(d)))
                value = static_cast<qlonglong>(d);
            else
                value = d;
        }
    }
    model->setData(index, value, Qt::EditRole);
}

void TGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const Cell cell = cellOf(m_view, index);
    if (cell.node && cell.node->kind == TGridNode::Detail) {
        // The detail view of a master row takes the row from its indent to the right edge.
        const QWidget *viewport = m_view->treeView()->viewport();
        editor->setGeometry(QRect(option.rect.left(), option.rect.top(),
                                  std::max(50, viewport->width() - option.rect.left() - 4),
                                  option.rect.height()));
        return;
    }
    // A memo opens at a fixed size from the top left corner of its cell and covers the cells
    // around it, as a row one line high is too small for it.
    if (qobject_cast<QPlainTextEdit *>(editor)) {
        editor->setGeometry(QRect(option.rect.topLeft(), QSize(400, 270)));
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// Handles the cells that work without an editor widget. True tells the view that the event is used
// up; false leaves it to the view's usual handling.
bool TGridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    const Cell cell = cellOf(m_view, index);
    if (!cell.node || cell.node->kind != TGridNode::Data || cell.column < 0) return false;
    const TGridColumn &column = m_view->gridData().column(cell.column);
    // The release counts, and only inside the cell, so dragging off before letting go cancels the
    // click. The type is tested first because the casts hold for mouse events alone.
    const bool click = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                       option.rect.contains(static_cast<QMouseEvent *>(event)->position().toPoint());
    const bool key =
        event->type() == QEvent::KeyPress && (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space);
    // A button works in read-only cells too, unlike the check box below, which asks for the
    // editable flag. The signal carries the model row, not the position in the view.
    if (column.editor() == TGridEditor::Button && (click || key)) {
        Q_EMIT m_view->columnButtonClicked(column.name(), cell.node->sourceRow);
        return true;
    }
    if (column.editor() == TGridEditor::CheckBox && (click || key) && (index.flags() & Qt::ItemIsEditable)) {
        const QVariant v = index.data(Qt::EditRole);
        const bool on = !v.isNull() && v.toBool();
        // A bool stays a bool; other types get 1 or 0. So true becomes false, 1 becomes 0, and an
        // empty cell that is not a bool becomes 1.
        const QVariant next = v.typeId() == QMetaType::Bool ? QVariant(!on) : QVariant(on ? 0 : 1);
        model->setData(index, next, Qt::EditRole);
        return true;
    }
    if (column.editor() == TGridEditor::CheckBox && event->type() == QEvent::MouseButtonDblClick)
        return true; // no editor for a check box
    return false;
}
