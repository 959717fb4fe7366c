/*
 * Presents the row tree kept by the grid's data as a Qt item model, and turns each change of the
 * source model into a narrow insert, remove or value notice where it can, else into one model
 * reset around a rebuild of the tree. An index carries a pointer to its tree node, so the tree may
 * be rebuilt only between openReset and closeReset. The handlers of the source's signals work in
 * pairs: the "about to" half opens a reset or a row change, the other half updates the tree and
 * closes it. During an update hold most of this is only marked, and the last endUpdate does it in
 * one go. Edits go straight to the source and come back as its change signals.
 */
#include "platform/grid/GridViewModel.h"

#include <QSize>
#include <QTimer>

TGridViewModel::TGridViewModel(TGridData *data, QObject *parent) : QAbstractItemModel(parent), m_data(data)
{
    m_data->setChangesTold(true);
    // The new-row line is a node owned by this model and stands outside the data's tree, so a
    // rebuild of the tree never touches it.
    m_newRow.kind = TGridNode::NewRow;
}

// Counts the top-level nodes without the new-row line, so the result is also the row at which that
// line stands.
int TGridViewModel::dataRootRows() const
{
    return static_cast<int>(m_data->root()->children.size());
}

void TGridViewModel::setNewRowShown(bool shown)
{
    if (shown == m_newRowShown) return;
    // Row notices cannot be sent while rows are held or a reset is open. The flag is switched at
    // once and the reset left open, for closeReset to tell the view.
    if (m_suspend > 0 || m_resetOpen) {
        m_newRowShown = shown;
        m_dirty = true;
        openReset();
        return;
    }
    // The line follows the last top-level node: with 5 of them it is inserted at row 5 and
    // rowCount goes from 5 to 6. The flag must change between the begin and end calls, since
    // rowCount reads it.
    const int at = dataRootRows();
    if (shown) {
        beginInsertRows(QModelIndex(), at, at);
        m_newRowShown = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), at, at);
        m_newRowShown = false;
        endRemoveRows();
    }
}

QModelIndex TGridViewModel::newRowIndex(int column) const
{
    if (!m_newRowShown || column < 0 || column >= columnCount()) return {};
    return createIndex(dataRootRows(), column, const_cast<TGridNode *>(&m_newRow));
}

// The reset opens before the old source is let go, because the view's indexes point into the tree
// built from it. The old connections are cut first, so a replaced model can no longer reach the
// handlers.
void TGridViewModel::setSource(QAbstractItemModel *model)
{
    openReset();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = model;
    m_data->setSource(model);
    connectSource();
    closeReset();
}

// Value changes and row inserts and removals have handlers of their own; the remaining structural
// changes share onAboutToChange and onChanged, which cost a full rebuild.
void TGridViewModel::connectSource()
{
    QAbstractItemModel *s = m_source;
    if (!s) return;
    auto add = [this](const QMetaObject::Connection &c) { m_connections.append(c); };
    add(connect(s, &QAbstractItemModel::dataChanged, this, &TGridViewModel::onDataChanged));
    add(connect(s, &QAbstractItemModel::rowsAboutToBeInserted, this,
                &TGridViewModel::onRowsAboutToBeInserted));
    add(connect(s, &QAbstractItemModel::rowsInserted, this, &TGridViewModel::onRowsInserted));
    add(connect(s, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TGridViewModel::onRowsAboutToBeRemoved));
    add(connect(s, &QAbstractItemModel::rowsRemoved, this, &TGridViewModel::onRowsRemoved));
    add(connect(s, &QAbstractItemModel::modelAboutToBeReset, this, &TGridViewModel::onAboutToChange));
    add(connect(s, &QAbstractItemModel::modelReset, this, &TGridViewModel::onChanged));
    add(connect(s, &QAbstractItemModel::layoutAboutToBeChanged, this, &TGridViewModel::onAboutToChange));
    add(connect(s, &QAbstractItemModel::layoutChanged, this, &TGridViewModel::onChanged));
    add(connect(s, &QAbstractItemModel::rowsAboutToBeMoved, this, &TGridViewModel::onAboutToChange));
    add(connect(s, &QAbstractItemModel::rowsMoved, this, &TGridViewModel::onChanged));
    add(connect(s, &QAbstractItemModel::columnsAboutToBeInserted, this, &TGridViewModel::onAboutToChange));
    add(connect(s, &QAbstractItemModel::columnsInserted, this, &TGridViewModel::onChanged));
    add(connect(s, &QAbstractItemModel::columnsAboutToBeRemoved, this, &TGridViewModel::onAboutToChange));
    add(connect(s, &QAbstractItemModel::columnsRemoved, this, &TGridViewModel::onChanged));
    add(connect(s, &QAbstractItemModel::columnsAboutToBeMoved, this, &TGridViewModel::onAboutToChange));
    add(connect(s, &QAbstractItemModel::columnsMoved, this, &TGridViewModel::onChanged));
    // Header changes come as a single signal with no "about to" half, so both halves run here one
    // after the other.
    add(connect(s, &QAbstractItemModel::headerDataChanged, this, [this] {
        onAboutToChange();
        onChanged();
    }));
    // By the time destroyed is sent the model part of the source is already gone, so the data must
    // drop its pointer before closeReset rebuilds.
    add(connect(s, &QObject::destroyed, this, [this] {
        openReset();
        m_data->setSource(nullptr);
        closeReset();
    }));
}

// May be called repeatedly: the flag lets several changes share one reset and keeps
// beginResetModel and endResetModel matched.
void TGridViewModel::openReset()
{
    if (!m_resetOpen) {
        beginResetModel();
        m_resetOpen = true;
    }
}

void TGridViewModel::closeReset()
{
    // Reading the source during the rebuild can make it fetch rows and signal them. The flag makes
    // the handlers ignore those signals, which would otherwise start a rebuild inside this one.
    m_building = true;
    m_data->resolveFields();
    m_data->rebuild();
    m_building = false;
    m_dirty = false;
    // The view reads the model again as soon as the reset ends, so this must come after the tree
    // is complete.
    if (m_resetOpen) {
        m_resetOpen = false;
        endResetModel();
    }
    Q_EMIT summariesChanged();
    // A model that may not fetch while it tells of a change gets asked again right after (and the
    // footer's supplier with it).
    if (m_source && m_data->needsAllRows() &&
        (m_source->canFetchMore(QModelIndex()) || m_data->hasFooterSupplier()) && !m_fetchQueued) {
        m_fetchQueued = true;
        // The conditions are tested again when the timer fires, because a hold may have begun or
        // the sorting or source changed since. The queued flag keeps it to one pending call.
        QTimer::singleShot(0, this, [this] {
            m_fetchQueued = false;
            if (m_suspend == 0 && m_source && m_data->needsAllRows() && m_source->canFetchMore(QModelIndex()))
                rebuild();
        });
    }
}

void TGridViewModel::footerSupplierReady()
{
    m_data->askFooterAgain();
    Q_EMIT summariesChanged();
}

void TGridViewModel::rebuild()
{
    m_data->invalidateValues();
    if (m_suspend > 0) {
        // The rows stay shown as they are until the last endUpdate computes them anew (a reset
        // opened now would empty the view until then).
        m_dirty = true;
        return;
    }
    openReset();
    closeReset();
}

// Unlike rebuild, this opens the reset even during a hold, since the change is applied to the data
// at once and the old rows may no longer match it. The last endUpdate then closes the reset.
void TGridViewModel::reconfigure(const std::function<void()> &change)
{
    openReset();
    change();
    if (m_suspend > 0) {
        m_dirty = true;
        return;
    }
    closeReset();
}

void TGridViewModel::beginUpdate()
{
    ++m_suspend;
}

void TGridViewModel::endUpdate()
{
    // Holds nest: after two beginUpdate calls the first endUpdate goes from 2 to 1 and returns,
    // the second reaches 0 and rebuilds if anything was marked. A call without a hold is ignored
    // and does not make the count negative.
    if (m_suspend == 0 || --m_suspend > 0) return;
    if (m_dirty || m_resetOpen) {
        openReset();
        closeReset();
    }
}

// An open editor counts as one ordinary hold, with its cell remembered so that onDataChanged can
// spare it. Each call needs its own endEditorHold before the next, as there is one flag for the
// hold.
void TGridViewModel::beginEditorHold(const QModelIndex &edited)
{
    beginUpdate();
    m_editorHold = true;
    m_edited = edited;
}

void TGridViewModel::endEditorHold()
{
    // A second call does nothing, so the hold is given back once. The editor state is cleared
    // before endUpdate, which may reset the model.
    if (!m_editorHold) return;
    m_editorHold = false;
    m_edited = QPersistentModelIndex();
    endUpdate();
}

// Opens the reset even during a hold: nodes name their rows by source row number, and those
// numbers are about to stop being right. onChanged then leaves it open until the last endUpdate.
void TGridViewModel::onAboutToChange()
{
    if (m_building) return;
    m_data->invalidateValues();
    m_dirty = true;
    openReset();
}

void TGridViewModel::onChanged()
{
    if (m_building || m_suspend > 0) return;
    closeReset();
}

void TGridViewModel::onRowsAboutToBeInserted(const QModelIndex &parent, int first, int last)
{
    if (m_building || parent.isValid()) return;
    // In a flat view the source's rows are the top-level rows one to one, so source rows 3 to 4
    // are announced as view rows 3 to 4 and the view keeps its state. Rows below a parent are
    // ignored, as the source is read as a flat table.
    if (m_suspend == 0 && !m_resetOpen && m_data->isFlat()) {
        beginInsertRows(QModelIndex(), first, last);
        m_pendingInsert = true;
        return;
    }
    if (m_source && first == m_source->rowCount()) {
        // Rows appended: what was read of the rows before stays right. Held, the rows shown stay as
        // they are (every one of them is still there) until the last endUpdate.
        m_dirty = true;
        if (m_suspend == 0) openReset();
        return;
    }
    // An insert among the existing rows shifts the numbers of those after it, so the values read
    // so far are dropped as well.
    onAboutToChange();
}

void TGridViewModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (m_building || parent.isValid()) return;
    // The pending flag decides, not a new look at the conditions, because a begun insert has to be
    // ended whatever has changed since.
    if (m_pendingInsert) {
        m_pendingInsert = false;
        m_data->insertFlatRows(first, last);
        endInsertRows();
        Q_EMIT summariesChanged();
        // These may have been the last rows of a source read in windows, in which case the footer
        // can be settled.
        queueSettle();
        return;
    }
    onChanged();
}

void TGridViewModel::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (m_building || parent.isValid()) return;
    // Works as for inserts, but there is no shortcut for rows at the end: outside a flat view each
    // removal leads to a rebuild.
    if (m_suspend == 0 && !m_resetOpen && m_data->isFlat()) {
        beginRemoveRows(QModelIndex(), first, last);
        m_pendingRemove = true;
        return;
    }
    onAboutToChange();
}

void TGridViewModel::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (m_building || parent.isValid()) return;
    if (m_pendingRemove) {
        m_pendingRemove = false;
        m_data->removeFlatRows(first, last);
        endRemoveRows();
        Q_EMIT summariesChanged();
        return;
    }
    onChanged();
}

// A change ends in one of three ways: put off during a hold, a reset when a column that places the
// rows is touched, or plain value notices for the rows concerned.
void TGridViewModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (m_building || topLeft.parent().isValid()) return;
    // The supplier's group totals do not follow a change of some rows: they are asked again once
    // the change is told.
    if (m_data->groupsSupplied() && !m_regroupQueued) {
        // Several changes told in one go queue a single rebuild.
        m_regroupQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_regroupQueued = false;
            // Held, the rebuild waits for the hold's end.
            if (m_data->groupsSupplied()) rebuild();
        });
    }
    // Held by nothing but an open editor: new values show, rows that would move wait.
    const bool live = m_editorHold && m_suspend == 1;
    const auto defer = [this] {
        m_data->invalidateValues();
        m_dirty = true;
    };
    if ((m_suspend > 0 && !live) || m_resetOpen) {
        defer();
        return;
    }
    // One structural column in the changed range is enough, since a new value there can move a row
    // to another place or group.
    for (int c = topLeft.column(); c <= bottomRight.column(); ++c)
        if (m_data->isStructuralColumn(c)) {
            if (live) {
                defer();
                return;
            }
            // Only the changed rows are read again; the rows are then placed anew.
            m_data->rowsChanged(topLeft.row(), bottomRight.row());
            openReset();
            closeReset();
            return;
        }
    m_data->rowsChanged(topLeft.row(), bottomRight.row());
    const int last = columnCount() - 1;
    const TGridNode *edited = live ? node(QModelIndex(m_edited)) : nullptr;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        TGridNode *n = m_data->nodeOfSourceRow(r);
        // A source row that is not shown has no node, and nothing needs to be told about it.
        if (!n) continue;
        if (n != edited) {
            Q_EMIT dataChanged(indexOf(n, 0), indexOf(n, last));
            continue;
        }
        // The view would put the new value into the editor: the cells beside it only.
        const int at = m_edited.column();
        if (at > 0) Q_EMIT dataChanged(indexOf(n, 0), indexOf(n, at - 1));
        if (at < last) Q_EMIT dataChanged(indexOf(n, at + 1), indexOf(n, last));
    }
    // Group rows and group footers can show totals of the changed values, though their own nodes
    // did not change.
    if (!m_data->groupKeys().isEmpty()) emitGroupRowsChanged(m_data->root());
    Q_EMIT summariesChanged();
}

// Walks down through nested groups; data rows are passed over because onDataChanged has told of
// those itself.
void TGridViewModel::emitGroupRowsChanged(TGridNode *node)
{
    const int last = columnCount() - 1;
    for (auto &child : node->children) {
        if (child->kind == TGridNode::Group) {
            Q_EMIT dataChanged(indexOf(child.get(), 0), indexOf(child.get(), last));
            emitGroupRowsChanged(child.get());
        } else if (child->kind == TGridNode::GroupFooter) {
            Q_EMIT dataChanged(indexOf(child.get(), 0), indexOf(child.get(), last));
        }
    }
}

TGridNode *TGridViewModel::node(const QModelIndex &index) const
{
    // The pointer of another model's index is not a node of this tree, so such an index must be
    // refused before the cast.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<TGridNode *>(index.internalPointer());
}

// The root maps to the invalid index, which is how Qt names the top level. The new-row line goes
// through newRowIndex because its place is worked out from the count of top-level rows.
QModelIndex TGridViewModel::indexOf(const TGridNode *n, int column) const
{
    if (!n || n->kind == TGridNode::Root) return {};
    if (n == &m_newRow) return newRowIndex(column);
    return createIndex(n->row, column, const_cast<TGridNode *>(n));
}

QModelIndex TGridViewModel::indexOfSourceRow(int sourceRow, int column) const
{
    return indexOf(m_data->nodeOfSourceRow(sourceRow), column);
}

void TGridViewModel::setDetailHeight(const QModelIndex &detail, int height)
{
    TGridNode *n = node(detail);
    // An unchanged height sends nothing, which spares the view a needless new layout.
    if (!n || n->kind != TGridNode::Detail || n->detailHeight == height) return;
    n->detailHeight = height;
    Q_EMIT dataChanged(indexOf(n, 0), indexOf(n, columnCount() - 1), {Qt::SizeHintRole});
}

QModelIndex TGridViewModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount()) return {};
    // By Qt's convention for trees only column 0 has children; parent() accordingly gives indexes
    // in column 0.
    if (parent.isValid() && parent.column() != 0) return {};
    const TGridNode *p = parent.isValid() ? node(parent) : m_data->root();
    // Must come before the range check below: with 5 top-level nodes the line is row 5, which is
    // beyond the tree's children.
    if (!parent.isValid() && m_newRowShown && row == dataRootRows()) return newRowIndex(column);
    if (!p || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, column, p->children[static_cast<size_t>(row)].get());
}

QModelIndex TGridViewModel::parent(const QModelIndex &child) const
{
    const TGridNode *n = node(child);
    if (!n || n == &m_newRow || !n->parent || n->parent->kind == TGridNode::Root) return {};
    return createIndex(n->parent->row, 0, n->parent);
}

int TGridViewModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0) return 0;
    if (!parent.isValid()) return dataRootRows() + (m_newRowShown ? 1 : 0);
    const TGridNode *p = node(parent);
    return p ? static_cast<int>(p->children.size()) : 0;
}

int TGridViewModel::columnCount(const QModelIndex &) const
{
    // The view has one column more than the grid; gridColumnOf gives a negative number for a view
    // column with no grid column behind it.
    return m_data->columnCount() + 1;
}

bool TGridViewModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TGridViewModel::data(const QModelIndex &index, int role) const
{
    const TGridNode *n = node(index);
    if (!n) return {};
    // These roles are answered for nodes of every kind, so a caller can find out what a row is
    // before asking for its contents.
    switch (role) {
    case NodeKindRole:
        return static_cast<int>(n->kind);
    case SourceRowRole:
        return n->sourceRow;
    case GroupLevelRole:
        return n->level;
    default:
        break;
    }
    const int gc = gridColumnOf(index.column());
    switch (n->kind) {
    case TGridNode::Data: {
        if (gc < 0) return {};
        const TGridColumn &col = m_data->column(gc);
        switch (role) {
        case Qt::DisplayRole:
            return m_data->displayText(n->sourceRow, gc);
        case Qt::EditRole:
            return m_data->value(n->sourceRow, gc);
        case Qt::DecorationRole: {
            // Icon and alignment are chosen from the raw value, not from the text displayed.
            const QIcon icon = col.icon(m_data->value(n->sourceRow, gc));
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::TextAlignmentRole:
            return static_cast<int>(col.alignment(m_data->value(n->sourceRow, gc)));
        case StyleRole:
            return QVariant::fromValue(m_data->cellStyle(n->sourceRow, gc));
        default:
            return {};
        }
    }
    case TGridNode::Group:
        if (role == Qt::DisplayRole && index.column() == 0) return m_data->groupRowText(n);
        return {};
    case TGridNode::GroupFooter:
        if (gc < 0) return {};
        // A group footer is a child of the group it sums up, hence the parent. Several summaries
        // under one column come as one line each.
        if (role == Qt::DisplayRole) return m_data->groupFooterTexts(n->parent, gc).join(QLatin1Char('\n'));
        if (role == Qt::TextAlignmentRole) return static_cast<int>(m_data->column(gc).alignment(QVariant()));
        return {};
    case TGridNode::Detail:
        if (role == Qt::SizeHintRole) return QSize(-1, n->detailHeight);
        return {};
    case TGridNode::NewRow:
    case TGridNode::Root:
        break;
    }
    return {};
}

// Shared by setData and flags, so that both judge a column alike. A column without a source field,
// or with a button as its editor, has nothing to write to.
bool TGridViewModel::columnEditable(int gc) const
{
    if (gc < 0 || gc >= m_data->columnCount() || m_data->options().readOnly) return false;
    const TGridColumn &col = m_data->column(gc);
    return !col.readOnly() && col.sourceColumn() >= 0 && col.editor() != TGridEditor::Button;
}

bool TGridViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const TGridNode *n = node(index);
    const int gc = gridColumnOf(index.column());
    if (!n || n->kind != TGridNode::Data || role != Qt::EditRole || !columnEditable(gc) || !m_source)
        return false;
    const QModelIndex src = m_source->index(n->sourceRow, m_data->column(gc).sourceColumn());
    // Nothing is stored here: the new value reaches the view when the source signals the change
    // and onDataChanged handles it. The source may refuse the value, and the result says so.
    return src.isValid() && m_source->setData(src, value, Qt::EditRole);
}

Qt::ItemFlags TGridViewModel::flags(const QModelIndex &index) const
{
    const TGridNode *n = node(index);
    if (!n) return Qt::NoItemFlags;
    if (n->kind == TGridNode::NewRow)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Group rows, footers and detail rows are enabled but cannot be selected, so a selection holds
    // only data rows and the new-row line.
    if (n->kind != TGridNode::Data) return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int gc = gridColumnOf(index.column());
    if (columnEditable(gc)) {
        const QModelIndex src =
            m_source ? m_source->index(n->sourceRow, m_data->column(gc).sourceColumn()) : QModelIndex();
        // Both sides must agree: the grid's column allows editing and the source marks this very
        // cell as editable.
        if (src.isValid() && (src.flags() & Qt::ItemIsEditable)) f |= Qt::ItemIsEditable;
    }
    // The "never has children" flag lets the view skip looking for any, so it must be left off a
    // row that has nodes below it.
    if (!n->children.empty()) return f;
    return f | Qt::ItemNeverHasChildren;
}

QVariant TGridViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const int gc = gridColumnOf(section);
    if (gc < 0) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    const TGridColumn &col = m_data->column(gc);
    switch (role) {
    case Qt::DisplayRole:
        return col.caption();
    case Qt::ToolTipRole:
        return col.hint().isEmpty() ? QVariant() : QVariant(col.hint());
    case Qt::TextAlignmentRole:
        return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool TGridViewModel::canFetchMore(const QModelIndex &parent) const
{
    // Supplied groups read their rows when they are opened.
    if (parent.isValid() || !m_source || m_data->needsAllRows() || m_data->groupsSupplied()) return false;
    // A limit above 0 stops the view's own fetching once that many rows are in: at a limit of 200,
    // a source with 200 rows is not asked for more. Zero means no limit.
    if (m_layoutFetchRows > 0 && m_source->rowCount() >= m_layoutFetchRows) return false;
    return m_source->canFetchMore(QModelIndex());
}

// The rows fetched arrive through the source's insert signals, so nothing is added to the tree
// here.
void TGridViewModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent)) return;
    m_source->fetchMore(QModelIndex());
    // A fetch may find the end with no rows to add.
    if (m_source && !m_source->canFetchMore(QModelIndex())) queueSettle();
}

void TGridViewModel::queueSettle()
{
    // Once the last rows are in, their own sums stand (asked after the model's notice).
    if (!m_data->footerSupplied() || m_settleQueued) return;
    m_settleQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_settleQueued = false;
        // Asked again after the delay: if the source still has rows to fetch, the footer is left
        // as it is, and a later insert or fetch queues another try.
        if (m_data->footerSupplied() && m_source && !m_source->canFetchMore(QModelIndex())) {
            m_data->settleFooter();
            Q_EMIT summariesChanged();
        }
    });
}
