#include "platform/grid/GridTreeView.h"

#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <algorithm>

TGridTreeView::TGridTreeView(TGridView *view) : QTreeView(view), m_view(view) {}

void TGridTreeView::doItemsLayout()
{
    // Rows enough to fill the viewport are laid out, not fetched further: the view fetches more once
    // it shows the last of them. No row is lower than a line of text.
    TGridViewModel *model = m_view->viewModel();
    model->holdLayoutFetch(viewport()->height() / std::max(1, fontMetrics().height()) + 1);
    const auto release = qScopeGuard([model] { model->holdLayoutFetch(0); });
    QTreeView::doItemsLayout();
}

bool TGridTreeView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // The new-row line makes its row first and edits that.
    if (const TGridNode *n = m_view->viewModel()->node(index); n && n->kind == TGridNode::NewRow)
        return m_view->startNewRow(index.column(), trigger, event);
    if (m_holding) return QTreeView::edit(index, trigger, event);
    // The editor is made (its look-up list read) and placed on the rows as they are now.
    m_view->viewModel()->beginEditorHold(index);
    m_holding = true;
    const bool opened = QTreeView::edit(index, trigger, event);
    QWidget *editor = opened && state() == EditingState ? indexWidget(index) : nullptr;
    if (!editor) {
        releaseUpdate();
        return opened;
    }
    m_editor = editor;
    // An editor that goes without a closeEditor (a view reset) lets the rows go as well.
    connect(editor, &QObject::destroyed, this, [this, editor] {
        if (m_holding && (!m_editor || m_editor == editor)) releaseUpdate();
    });
    return true;
}

void TGridTreeView::releaseUpdate()
{
    if (!m_holding) return;
    m_holding = false;
    m_editor = nullptr;
    m_view->viewModel()->endEditorHold();
}

void TGridTreeView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (!m_holding || editor != m_editor) {
        QTreeView::closeEditor(editor, hint);
        return;
    }
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool previous = hint == QAbstractItemDelegate::EditPreviousItem;
    QTreeView::closeEditor(editor, next || previous ? QAbstractItemDelegate::NoHint : hint);
    // The rows are computed anew once (the grid keeps the focused cell and the scroll position),
    // then Tab goes on to the next cell on the new rows.
    releaseUpdate();
    if (!next && !previous) return;
    // Tab and Shift+Tab go to the next shown column of the row (a tree's own move would expand it).
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    QModelIndex to;
    for (int v = header()->visualIndex(current.column()) + (next ? 1 : -1); v > 0 && v < header()->count();
         v += next ? 1 : -1) {
        const int section = header()->logicalIndex(v);
        if (!header()->isSectionHidden(section)) {
            to = current.siblingAtColumn(section);
            break;
        }
    }
    if (!to.isValid()) return;
    const QPersistentModelIndex target(to);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    if (target.isValid() && (target.flags() & Qt::ItemIsEditable)) edit(QModelIndex(target));
}

void TGridTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const auto kind = static_cast<TGridNode::Kind>(index.data(TGridViewModel::NodeKindRole).toInt());
    if (kind == TGridNode::NewRow) {
        // The new-row line: its marker and text at the left, a line under it.
        QTreeView::drawRow(painter, option, index);
        painter->save();
        const bool current =
            currentIndex().isValid() && currentIndex().internalPointer() == index.internalPointer();
        painter->setPen(palette().color(current && hasFocus() ? QPalette::Active : QPalette::Disabled,
                                        current ? QPalette::HighlightedText : QPalette::Text));
        const int left = std::max(0, header()->sectionViewportPosition(0)) + 4;
        const QString text = m_view->newRowText().isEmpty() ? QStringLiteral("*")
                                                            : QStringLiteral("*  ") + m_view->newRowText();
        painter->drawText(QRect(left, option.rect.top(), viewport()->width() - left, option.rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->setPen(palette().mid().color());
        painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(),
                          option.rect.bottom());
        painter->restore();
        return;
    }
    if (kind != TGridNode::Group) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // A group row: expand button at its level, then "Caption : value (summaries)" across the row.
    const QRect row = option.rect;
    painter->fillRect(row, palette().alternateBase());
    const int level = index.data(TGridViewModel::GroupLevelRole).toInt();
    const int left = header()->sectionViewportPosition(0) + level * indentation();
    QStyleOption branch;
    branch.initFrom(this);
    branch.rect = QRect(left, row.top(), indentation(), row.height());
    branch.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Enabled;
    if (isExpanded(index)) branch.state |= QStyle::State_Open;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, this);
    QFont f = font();
    f.setBold(true);
    painter->save();
    painter->setFont(f);
    painter->setPen(palette().text().color());
    const QRect text(left + indentation() + 2, row.top(), row.right() - left - indentation() - 4,
                     row.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(f).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->setPen(palette().mid().color());
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    if (currentIndex().isValid() && currentIndex().row() == index.row() &&
        currentIndex().parent() == index.parent() && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = row.adjusted(left, 0, 0, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
    painter->restore();
}

void TGridTreeView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // A selected row is marked from the left edge on.
    if (selectionModel() && selectionModel()->isSelected(index))
        painter->fillRect(rect, palette().highlight());
    QTreeView::drawBranches(painter, rect, index);
}

void TGridTreeView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (model() && model()->rowCount() == 0) {
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                   m_view->noDataText());
    }
}

void TGridTreeView::keyPressEvent(QKeyEvent *event)
{
    // Escape takes back a new row that is not stored yet.
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState &&
        m_view->dropNewRow()) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState &&
        m_view->options().allowDelete && !m_view->options().readOnly) {
        m_view->deleteSelectedRows();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}
