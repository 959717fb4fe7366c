#include "platform/grid/GridTreeView.h"

#include "platform/grid/GridHeader.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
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
    moveToNextCell(next, true);
}

bool TGridTreeView::moveToNextCell(bool next, bool openEditor)
{
    // Tab and Shift+Tab go to the next shown column of the row (a tree's own move would expand it),
    // then on to the next data row; past the last row a new row is started.
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return false;
    const int step = next ? 1 : -1;
    const auto shown = [this, step](int from) {
        for (int v = from; v > 0 && v < header()->count(); v += step)
            if (!header()->isSectionHidden(header()->logicalIndex(v))) return header()->logicalIndex(v);
        return -1;
    };
    QModelIndex to;
    if (const int section = shown(header()->visualIndex(current.column()) + step); section >= 0) {
        to = current.siblingAtColumn(section);
    } else {
        QModelIndex row = current;
        const TGridNode *n = nullptr;
        do {
            row = next ? indexBelow(row) : indexAbove(row);
            n = m_view->viewModel()->node(row);
        } while (row.isValid() && n && n->kind != TGridNode::Data && n->kind != TGridNode::NewRow);
        const int first = shown(next ? 1 : header()->count() - 1);
        if (first < 0) return false;
        if (row.isValid() && n && n->kind == TGridNode::NewRow) {
            return m_view->startNewRow(first, EditKeyPressed, nullptr);
        }
        if (!row.isValid()) return next && m_view->startNewRow(first, EditKeyPressed, nullptr);
        to = row.siblingAtColumn(first);
    }
    if (!to.isValid()) return false;
    const QPersistentModelIndex target(to);
    selectionModel()->setCurrentIndex(target,
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(target);
    if (openEditor && target.isValid() && (target.flags() & Qt::ItemIsEditable)) edit(QModelIndex(target));
    return true;
}

bool TGridTreeView::focusNextPrevChild(bool next)
{
    // In a grid that can be edited, Tab stays in the grid (also from an editor's inner widget).
    if (m_view->options().readOnly || !currentIndex().isValid()) return QTreeView::focusNextPrevChild(next);
    if (state() == EditingState && m_editor) {
        QWidget *editor = m_editor;
        commitData(editor);
        closeEditor(editor,
                    next ? QAbstractItemDelegate::EditNextItem : QAbstractItemDelegate::EditPreviousItem);
        return true;
    }
    moveToNextCell(next, false);
    return true;
}

int TGridTreeView::pinnedWidth() const
{
    const auto *h = static_cast<const TGridHeader *>(header());
    return h->offset() > 0 ? h->fixedWidth() : 0;
}

bool TGridTreeView::isPinned(int section) const
{
    return header()->offset() > 0 && static_cast<const TGridHeader *>(header())->isFixedSection(section);
}

QModelIndex TGridTreeView::indexAt(const QPoint &point) const
{
    const QModelIndex index = QTreeView::indexAt(point);
    if (!index.isValid() || point.x() >= pinnedWidth()) return index;
    const int section = static_cast<const TGridHeader *>(header())->sectionAt(point);
    return section >= 0 ? index.siblingAtColumn(section) : index;
}

QRect TGridTreeView::visualRect(const QModelIndex &index) const
{
    QRect r = QTreeView::visualRect(index);
    const TGridNode *n = index.isValid() ? m_view->viewModel()->node(index) : nullptr;
    if (r.isValid() && n && n->kind == TGridNode::Data && isPinned(index.column()))
        r.moveLeft(header()->sectionPosition(index.column()));
    return r;
}

void TGridTreeView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QScrollBar *bar = horizontalScrollBar();
    const int before = bar->value();
    QTreeView::scrollTo(index, hint);
    if (!index.isValid()) return;
    auto *h = static_cast<TGridHeader *>(header());
    if (h->isFixedSection(index.column())) {
        // A fixed cell is always in sight: the view stays where it is sideways.
        bar->setValue(before);
        return;
    }
    // A cell that would lie under the fixed ones comes out to their right.
    const int hidden = pinnedWidth() - h->sectionViewportPosition(index.column());
    if (hidden > 0) bar->setValue(bar->value() - hidden);
}

void TGridTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Moved pixels would carry the fixed cells along.
    if (dx != 0) {
        viewport()->update();
        header()->viewport()->update();
    }
}

void TGridTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const auto kind = static_cast<TGridNode::Kind>(index.data(TGridViewModel::NodeKindRole).toInt());
    if (kind == TGridNode::Data && pinnedWidth() > 0) {
        QTreeView::drawRow(painter, option, index);
        // The fixed cells again, at their unscrolled place over what scrolled under them.
        painter->save();
        painter->fillRect(QRect(0, option.rect.top(), pinnedWidth(), option.rect.height()), palette().base());
        for (int s = 0; s < header()->count(); ++s) {
            if (header()->isSectionHidden(s) || !isPinned(s)) continue;
            const QModelIndex cell = index.siblingAtColumn(s);
            const QRect rect(header()->sectionPosition(s), option.rect.top(), header()->sectionSize(s),
                             option.rect.height());
            if (s == 0) {
                // The expand button where the tree draws it: one indentation a level.
                int depth = rootIsDecorated() ? 1 : 0;
                for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
                    ++depth;
                drawBranches(painter, QRect(rect.left(), rect.top(), depth * indentation(), rect.height()),
                             index);
                continue;
            }
            QStyleOptionViewItem opt = option;
            opt.rect = rect;
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            if (selectionModel() && selectionModel()->isSelected(cell)) opt.state |= QStyle::State_Selected;
            if (cell == currentIndex() && hasFocus()) opt.state |= QStyle::State_HasFocus;
            if (opt.state & QStyle::State_Selected)
                painter->fillRect(rect, palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                                        QPalette::Highlight));
            itemDelegateForIndex(cell)->paint(painter, opt, cell);
        }
        painter->setPen(palette().mid().color());
        painter->drawLine(pinnedWidth() - 1, option.rect.top(), pinnedWidth() - 1, option.rect.bottom());
        painter->restore();
        return;
    }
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
    // Enter outside an editor goes on to the next cell, as Tab does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && state() != QAbstractItemView::EditingState &&
        !m_view->options().readOnly && currentIndex().isValid()) {
        moveToNextCell(true, false);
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
