/*
 * Builds the row tree of a grid view from a table model: it finds, sorts and groups source rows,
 * then sums them for the footer and the groups. Rebuild is the centre: it puts the find text,
 * grouping and footer to optional suppliers, does the remaining work itself, and makes nodes from
 * m_rows, the source rows in shown order. Flat inserts, removals and cell changes have shorter
 * paths that must leave m_rows, m_nodeOf and the footer in step. Cell values, sort keys and find
 * texts are cached by source row, so a change in row numbering has to drop them.
 */
#include "platform/grid/GridData.h"

#include "platform/format/FormatSettings.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/GridSummary.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <numeric>

QString TGridNode::groupPath() const
{
    QString path;
    // Walks up from the group and puts each outer level in front, giving for example "0=NL" and
    // then "1=Utrecht", each closed by the control character. The level number keeps equal values
    // at different depths apart.
    for (const TGridNode *n = this; n && n->kind == Group; n = n->parent)
        path.prepend(QString::number(n->level) + QLatin1Char('=') + n->groupValue.toString() + QChar(0x1f));
    return path;
}

QVariant TGridRow::value(const QString &field) const
{
    return m_data->fieldValue(m_row, field);
}

QString TGridRow::text(const QString &column) const
{
    // An unknown column name gives an empty text.
    const int c = m_data->columnIndex(column);
    return c < 0 ? QString() : m_data->displayText(m_row, c);
}

TGridData::TGridData() : m_root(std::make_unique<TGridNode>()) {}

TGridData::~TGridData() = default;

void TGridData::setDefinition(const TGridViewDef &def)
{
    m_options = def.options;
    m_columns.clear();
    std::map<QString, int> seen;
    int i = 0;
    for (const TGridColumnDef &c : def.columns) {
        QString name = c.name.isEmpty() ? c.field : c.name;
        // Names are counted without case. A second unnamed column on field "amount" becomes
        // "amount_2"; a name given in the definition is counted too but stays as written.
        const int n = ++seen[name.toLower()];
        if (c.name.isEmpty() && n > 1) name += QLatin1Char('_') + QString::number(n);
        // The index given here equals the position in m_columns, which columnIndex and findColumn
        // rely on.
        m_columns.push_back(std::make_unique<TGridColumn>(c, name, i++));
    }
    m_bands.assign(def.bands.begin(), def.bands.end());
    m_bandVisible.clear();
    for (const TGridBandDef &b : m_bands)
        m_bandVisible.push_back(b.visible);
    m_declSummaries.clear();
    for (const TGridSummaryDef &s : def.summaries)
        m_declSummaries.append(s);
    // The declared lists stay apart from the ones in use, so later changes by the user leave the
    // declaration intact.
    m_summaries = m_declSummaries;
    resolveSummaryColumns();

    // Declared sorting and grouping, by their positions.
    std::vector<std::pair<int, TGridSortKey>> sorts, groups;
    for (const auto &c : m_columns) {
        if (c->declared().sortIndex >= 0)
            sorts.push_back({c->declared().sortIndex, {c->name(), c->declared().sortOrder}});
        if (c->declared().groupIndex >= 0)
            groups.push_back({c->declared().groupIndex, {c->name(), c->declared().sortOrder}});
    }
    const auto byPos = [](const auto &a, const auto &b) { return a.first < b.first; };
    // Stable, so that columns declared with the same position keep their order in the definition.
    std::stable_sort(sorts.begin(), sorts.end(), byPos);
    std::stable_sort(groups.begin(), groups.end(), byPos);
    m_declSort.clear();
    m_declGroup.clear();
    for (const auto &s : sorts)
        m_declSort.append(s.second);
    for (const auto &g : groups)
        m_declGroup.append(g.second);
    m_sort = m_declSort;
    m_group = m_declGroup;
    m_find.clear();
    dropCaches();
    // Runs after the caches are dropped and binds the new columns to the present model. Without
    // this they would all keep the source column -1.
    resolveFields();
}

void TGridData::setSource(QAbstractItemModel *model)
{
    m_source = model;
    // Null when the model does not offer the direct interface; cell() then reads through an index
    // and roles.
    m_cells = dynamic_cast<const IGridCellValues *>(model);
    invalidateValues();
    resolveFields();
}

void TGridData::dropCaches()
{
    m_numbers.clear();
    m_keys.clear();
    dropFindTexts();
    // This makes the next rebuild sum anew instead of keeping its footer.
    m_summariesValid = false;
}

void TGridData::dropFindTexts()
{
    m_findTexts.clear();
    m_findTextKnown.clear();
    m_findNumberTexts.clear();
    // Preparing the texts ahead of a search has to start from the first row again.
    m_findPrepFrom = 0;
    dropFindHits();
}

void TGridData::dropFindHits()
{
    m_findHits.clear();
    m_findHitsNeedle.clear();
    // No row count equals -1, so the next find cannot narrow down from old hits.
    m_findHitsRows = -1;
}

void TGridData::invalidateValues()
{
    dropCaches();
    // The supplier's groups may differ as well: they are asked again.
    m_groups.reset();
}

void TGridData::resolveFields()
{
    // The old bindings are noted first, so that the caches are dropped only when a column moved or
    // its number format changed.
    std::vector<int> before;
    for (const auto &c : m_columns)
        before.push_back(c->sourceColumn());
    m_fieldColumns.clear();
    if (m_source) {
        const int n = m_source->columnCount();
        for (int c = 0; c < n; ++c) {
            QVariant name = m_source->headerData(c, Qt::Horizontal, GridFieldNameRole);
            if (!name.isValid()) name = m_source->headerData(c, Qt::Horizontal, Qt::DisplayRole);
            const QString key = name.toString().toLower();
            // Names are compared in lower case, and of two model columns with the same name the
            // first one holds.
            if (!key.isEmpty() && !m_fieldColumns.contains(key)) m_fieldColumns.insert(key, c);
        }
    }
    bool same = before.size() == m_columns.size();
    for (size_t i = 0; i < m_columns.size(); ++i) {
        TGridColumn &col = *m_columns[i];
        col.setSourceColumn(fieldColumn(col.field()));
        same = same && before[i] == col.sourceColumn();
        const QString format =
            m_source && col.sourceColumn() >= 0
                ? m_source->headerData(col.sourceColumn(), Qt::Horizontal, GridNumberFormatRole).toString()
                : QString();
        // A new number format changes shown texts even when the column stays in place, so it
        // counts as a difference for the caches.
        if (format != col.sourceNumberFormat()) {
            col.setSourceNumberFormat(format);
            same = false;
        }
    }
    if (!same) dropCaches();
}

int TGridData::fieldColumn(const QString &field) const
{
    return m_fieldColumns.value(field.toLower(), -1);
}

int TGridData::columnIndex(const QString &name) const
{
    for (const auto &c : m_columns)
        if (QString::compare(c->name(), name, Qt::CaseInsensitive) == 0) return c->index();
    return -1;
}

TGridColumn *TGridData::findColumn(const QString &name)
{
    const int i = columnIndex(name);
    return i < 0 ? nullptr : m_columns[static_cast<size_t>(i)].get();
}

bool TGridData::bandVisible(int i) const
{
    // A band index outside the table counts as visible, so a column that belongs to no band is not
    // hidden by one.
    return i < 0 || i >= bandCount() || m_bandVisible[static_cast<size_t>(i)];
}

void TGridData::setBandVisible(int i, bool visible)
{
    if (i >= 0 && i < bandCount()) m_bandVisible[static_cast<size_t>(i)] = visible;
}

bool TGridData::columnShown(int i) const
{
    const TGridColumn &c = column(i);
    return c.visible() && bandVisible(c.band());
}

static QList<TGridSortKey> knownKeys(const TGridData &data, const QList<TGridSortKey> &keys)
{
    QList<TGridSortKey> out;
    for (const TGridSortKey &k : keys) {
        // Keys of unknown columns are dropped, names take the spelling of the column, and of two
        // keys on one column the first is kept. Later comparisons of key lists rely on this single
        // spelling.
        const int c = data.columnIndex(k.column);
        if (c < 0) continue;
        const QString name = data.column(c).name();
        if (std::none_of(out.begin(), out.end(), [&](const TGridSortKey &o) { return o.column == name; }))
            out.append({name, k.order});
    }
    return out;
}

void TGridData::setSortKeys(const QList<TGridSortKey> &keys)
{
    m_sort = knownKeys(*this, keys);
}

void TGridData::orderModel()
{
    // Asks the supplier to order the model itself and notes the order it reports. sortGiven
    // compares that with the wanted keys, so rebuild sorts only where the two differ. Rebuild does
    // not call this, so new sort keys must be passed on here before it.
    if (!m_orderSupplier || !localSort()) return;
    // The model may read its rows again in that order.
    const TGridBusyCursor busy;
    m_modelOrder = m_orderSupplier(m_sort);
}

void TGridData::setGroupKeys(const QList<TGridSortKey> &keys)
{
    m_group = knownKeys(*this, keys);
    // Groups refused for the former keys may fit the new ones, so the supplier gets another
    // chance.
    m_groupsRefused = false;
}

void TGridData::setGroupSupplier(TGridGroupSupplier supplier)
{
    m_groupSupplier = std::move(supplier);
    // The state of the former supplier is forgotten without a call to it.
    m_groups.reset();
    m_groupsOrdered = false;
    m_groupsRefused = false;
}

void TGridData::releaseGroupOrder()
{
    m_groups.reset();
    if (!m_groupsOrdered) return;
    m_groupsOrdered = false;
    if (!m_groupSupplier) return;
    const TGridBusyCursor busy;
    // An empty key list asks the supplier to give up the group order; its answer is not used. This
    // happens only if an order was in force, so repeated calls do not read the model again.
    m_groupSupplier({}, m_summaries);
    // The model's rows were read again: nothing read of them before stands.
    dropCaches();
}

void TGridData::askGroupSupplier()
{
    if (!m_groupSupplier || !m_source) return;
    // The supplier is used for a single group level, without a find text, with no sorting left for
    // the view to do, and not after its groups were refused. In other cases the view reads the
    // rows and groups them itself.
    bool wanted =
        m_group.size() == 1 && m_find.isEmpty() && (!localSort() || sortGiven()) && !m_groupsRefused;
    if (wanted) {
        const int c = columnIndex(m_group.front().column);
        // The column needs a field in the model. A look-up column is left out because the view
        // groups it by its shown text, not its value.
        wanted = c >= 0 && column(c).sourceColumn() >= 0 && !column(c).sortsByText();
    }
    if (!wanted) {
        releaseGroupOrder();
        return;
    }
    // The same question was answered already. Groups and summaries are both compared, as the
    // totals belong to one list of summaries.
    if (m_groups && m_groupsKeys == m_group && m_groupsSummaries == m_summaries) return;
    m_groups.reset();
    // Every row read already: the view groups them itself.
    if (!m_groupsOrdered && !m_source->canFetchMore(QModelIndex())) return;
    // Noted before the call, so that an answer without groups is remembered with its question too.
    m_groupsKeys = m_group;
    m_groupsSummaries = m_summaries;
    const TGridBusyCursor busy;
    m_groups = m_groupSupplier(m_group, m_summaries);
    // Without a value the supplier did not group, and there is no order to release later.
    m_groupsOrdered = m_groups.has_value();
    dropCaches();
}

void TGridData::setFindSupplier(TGridFindSupplier supplier)
{
    m_findSupplier = std::move(supplier);
    // Nothing was read through the new supplier yet, so the notes on the former reading must not
    // pass for its own.
    m_findRead = false;
    m_findHolding.clear();
    m_findReadText.clear();
    m_findReadColumns.clear();
}

void TGridData::askFindSupplier()
{
    if (!m_findSupplier || !m_source) return;
    const QString folded = m_find.toCaseFolded();
    std::vector<int> columns;
    // Columns matter only with a text. An empty text is passed on below just to get the full set
    // of rows back after a narrowed read.
    if (!folded.isEmpty()) columns = textColumns(shownFieldColumns());
    if (folded.isEmpty()) {
        if (!m_findRead) return; // every row is there
    } else if (m_findRead && columns == m_findReadColumns && folded.contains(m_findReadText) &&
               (folded == m_findReadText || m_findHolding.isEmpty() ||
                !m_source->canFetchMore(QModelIndex()))) {
        // Typed on: the rows read for the shorter text hold every row this one hits (rows that
        // come in windows are asked for again). The same text in other case holds the same rows.
        if (folded == m_findReadText && !m_findHolding.isEmpty()) m_findHolding = m_find;
        return;
    } else if (!m_findRead && !m_source->canFetchMore(QModelIndex())) {
        return; // every row is read: the find picks its rows among them
    }
    std::vector<const TGridColumn *> searched;
    searched.reserve(columns.size());
    for (int c : columns)
        searched.push_back(&column(c));
    const TGridBusyCursor busy;
    const TGridFindRows rows = m_findSupplier(folded, searched);
    // Remembers whether the model is now narrowed, so that clearing the text knows it must ask for
    // all rows again.
    m_findRead = rows != TGridFindRows::Every;
    // Set only if the rows read are exactly the hits; rebuild then shows them without testing each
    // one.
    m_findHolding = rows == TGridFindRows::Holding ? m_find : QString();
    m_findReadText = folded;
    m_findReadColumns = std::move(columns);
    // The model's rows were read again: nothing read of them before stands.
    dropCaches();
}

bool TGridData::findHolding() const
{
    return !m_findHolding.isEmpty() && m_find == m_findHolding;
}

bool TGridData::groupsFromSupplier() const
{
    // Supplied groups serve only while rows are still to be fetched. Once the model is complete
    // the view can group the rows itself.
    return m_groups && m_source && m_source->canFetchMore(QModelIndex());
}

// Makes the group nodes from the supplier's totals and hangs the rows read so far under them. It
// returns false as soon as totals and rows disagree, leaving a half-built tree that rebuild
// replaces.
bool TGridData::buildSuppliedGroups()
{
    const int n = m_source->rowCount();
    const int c = columnIndex(m_group.front().column);
    const bool down = m_group.front().order == Qt::DescendingOrder;
    // Keys are compared with the supplied values below, so both sides follow the grid's own order
    // and equality.
    const std::vector<QVariant> &vals = keys(c, n);
    const bool footers = hasPlace(TGridSummaryPlace::GroupFooter);
    int start = 0;
    const QVariant *before = nullptr;
    for (const TGridGroupTotals &t : *m_groups) {
        // The groups come in the view's order, each with rows; the rows read belong to them in turn.
        if (t.rows <= 0) return false;
        if (before) {
            const int order = GridCompareValues(*before, t.value);
            // Values must strictly rise, or fall for a descending key; two neighbouring groups
            // with equal values are refused as well.
            if (down ? order <= 0 : order >= 0) return false;
        }
        before = &t.value;
        auto group = std::make_unique<TGridNode>();
        group->kind = TGridNode::Group;
        group->parent = m_root.get();
        group->row = static_cast<int>(m_root->children.size());
        group->column = c;
        // The range of loaded rows is cut at n while the full range is kept beside it. With groups
        // of 3 and 4 rows and 5 rows read, the second has first 3 and last 5, but readFrom 3 and
        // readTo 7.
        group->first = std::min(start, n);
        group->last = std::min(start + t.rows, n);
        group->readFrom = start;
        group->readTo = start + t.rows;
        // A loaded row gives its own value; a group with no row loaded yet can only take the
        // supplier's.
        group->groupValue = group->first < group->last ? value(group->first, c) : t.value;
        group->sums = t.sums;
        // Gives one entry for each summary, so later indexing holds even if the supplier sent
        // fewer. Group footer entries are emptied, as they wait for the group's rows.
        group->sums.resize(static_cast<size_t>(m_summaries.size()));
        for (int s = 0; s < m_summaries.size(); ++s)
            if (m_summaries[s].place == TGridSummaryPlace::GroupFooter)
                group->sums[static_cast<size_t>(s)] = {};
        TGridNode *g = group.get();
        m_root->children.push_back(std::move(group));
        for (int r = g->first; r < g->last; ++r) {
            // A row in the wrong group means that the model's order is not the one the totals were
            // made for.
            if (GridCompareValues(vals[static_cast<size_t>(r)], t.value) != 0) return false;
            addDataNode(g, r);
        }
        // The footer of a group shows once it is opened: its rows read, the grid sums them for it
        // (the group row keeps the supplier's).
        if (footers && g->last == g->readTo) {
            // computeGroupSums overwrites the whole list, so the supplied values are set aside and
            // put back for places other than the group footer. It works here because m_groupsShown
            // is still false and m_rows is already filled.
            const std::vector<QVariant> given = g->sums;
            computeGroupSums(g);
            for (int s = 0; s < m_summaries.size(); ++s)
                if (m_summaries[s].place != TGridSummaryPlace::GroupFooter)
                    g->sums[static_cast<size_t>(s)] = given[static_cast<size_t>(s)];
        }
        if (footers) {
            auto footer = std::make_unique<TGridNode>();
            footer->kind = TGridNode::GroupFooter;
            footer->parent = g;
            footer->row = static_cast<int>(g->children.size());
            g->children.push_back(std::move(footer));
        }
        start += t.rows;
    }
    // Rows left over beyond the last group also count as a mismatch.
    return start >= n;
}

void TGridData::setSummaries(const QList<TGridSummaryDef> &summaries)
{
    m_summaries.clear();
    // A summary on an unknown column is left out here, while a declared one is kept with the
    // column -1 and sums empty values.
    for (const TGridSummaryDef &s : summaries)
        if (columnIndex(s.column) >= 0) m_summaries.append(s);
    resolveSummaryColumns();
    m_summariesValid = false;
}

void TGridData::resolveSummaryColumns()
{
    // Runs parallel to m_summaries, entry by entry, so it must be made again whenever that list
    // changes.
    m_summaryColumns.clear();
    for (const TGridSummaryDef &s : m_summaries)
        m_summaryColumns.push_back(columnIndex(s.column));
}

bool TGridData::hasPlace(TGridSummaryPlace place) const
{
    return std::any_of(m_summaries.begin(), m_summaries.end(),
                       [place](const TGridSummaryDef &s) { return s.place == place; });
}

bool TGridData::sortGiven() const
{
    // The model may be ordered by more keys than asked for: wanted keys that match the start of
    // its order need no sorting. An empty sort is always given.
    if (m_sort.size() > m_modelOrder.size()) return false;
    for (int i = 0; i < m_sort.size(); ++i) {
        const int a = columnIndex(m_sort[i].column), b = columnIndex(m_modelOrder[i].column);
        if (a < 0 || a != b || m_sort[i].order != m_modelOrder[i].order) return false;
    }
    return true;
}

bool TGridData::isFlat() const
{
    // Flat means that the shown rows are the model's rows in the model's order, so windows of rows
    // can be appended without a rebuild.
    return m_group.isEmpty() && (!localSort() || sortGiven()) && (m_find.isEmpty() || findHolding());
}

bool TGridData::needsAllRows() const
{
    // Sorting, grouping and finding in the view need the complete set of rows unless a supplier
    // did that work.
    if (!isFlat() && !groupsFromSupplier()) return true;
    // A flat view with summaries must read on to the end, except when the totals were supplied.
    if (m_summaries.isEmpty() || m_supplied) return false;
    // Supplied groups bring their own summaries.
    return !groupsFromSupplier() || hasPlace(TGridSummaryPlace::Footer);
}

void TGridData::setFooterSupplier(TGridFooterSupplier supplier)
{
    m_supplier = std::move(supplier);
    m_supplied.reset();
}

void TGridData::askSupplier(bool again)
{
    m_supplied.reset();
    // The supplier is asked only if the view shows the model's rows as they are and a footer
    // exists. When everything is loaded the view sums for itself, unless `again` insists on fresh
    // totals.
    if (!m_supplier || !m_source || (!isFlat() && !groupsFromSupplier()) ||
        !hasPlace(TGridSummaryPlace::Footer) || (!again && !m_source->canFetchMore(QModelIndex())))
        return;
    m_supplied = m_supplier(m_summaries);
    // An answer with the wrong number of values cannot be matched to the summaries and is thrown
    // away.
    if (m_supplied && m_supplied->size() != static_cast<size_t>(m_summaries.size())) m_supplied.reset();
}

void TGridData::askFooterAgain()
{
    // Does nothing while the footer comes from the view's own sums.
    if (m_supplied) askSupplier(true);
}

void TGridData::settleFooter()
{
    // From here footerValue falls back to the sums kept in m_footer.
    m_supplied.reset();
}

bool TGridData::isStructuralColumn(int sourceColumn) const
{
    // Tells whether a changed value in this model column can move a row to another place or group,
    // or change whether the find text hits it. Several columns may show the same field, so the
    // test goes by source column.
    const auto keyOn = [&](const QList<TGridSortKey> &keys) {
        for (const TGridSortKey &k : keys) {
            const int c = columnIndex(k.column);
            if (c >= 0 && column(c).sourceColumn() == sourceColumn) return true;
        }
        return false;
    };
    // The sort keys count only if the view sorts itself; an order kept by the model is not the
    // view's to redo.
    if (keyOn(m_group) || (localSort() && !sortGiven() && keyOn(m_sort))) return true;
    if (!m_find.isEmpty())
        for (int c = 0; c < columnCount(); ++c)
            if (columnShown(c) && column(c).sourceColumn() == sourceColumn) return true;
    return false;
}

QVariant TGridData::cell(int sourceRow, int sourceColumn) const
{
    if (!m_source || sourceColumn < 0) return {};
    if (m_cells) return m_cells->gridCellValue(sourceRow, sourceColumn);
    return GridModelValue(m_source, sourceRow, sourceColumn);
}

QVariant TGridData::value(int sourceRow, int column) const
{
    return cell(sourceRow, this->column(column).sourceColumn());
}

QString TGridData::displayText(int sourceRow, int column) const
{
    const TGridColumn &c = this->column(column);
    if (c.sourceColumn() < 0) return {};
    return c.displayText(cell(sourceRow, c.sourceColumn()));
}

QVariant TGridData::fieldValue(int sourceRow, const QString &field) const
{
    return cell(sourceRow, fieldColumn(field));
}

QVariant TGridData::keyValue(int sourceRow, int column) const
{
    const TGridColumn &c = this->column(column);
    // Look-up columns order by what the user reads, so their sort key is the shown text and not
    // the stored key.
    if (c.sortsByText()) return displayText(sourceRow, column);
    return value(sourceRow, column);
}

TGridNode *TGridData::nodeOfSourceRow(int sourceRow) const
{
    // Null comes back for a row outside the model and also for one that the find text hides.
    if (sourceRow < 0 || sourceRow >= static_cast<int>(m_nodeOf.size())) return nullptr;
    return m_nodeOf[static_cast<size_t>(sourceRow)];
}

void TGridData::keepSpareNodes(TGridNode *node)
{
    // Moves childless data nodes out of the old tree for addDataNode to use again. The places they
    // leave hold null pointers, so the tree must be thrown away straight afterwards, as rebuild
    // does. Nodes with a detail child are not kept.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
        TGridNode *child = it->get();
        if (child->kind == TGridNode::Group)
            keepSpareNodes(child);
        else if (child->kind == TGridNode::Data && child->children.empty())
            m_spareNodes.push_back(std::move(*it));
    }
}

void TGridData::addDataNode(TGridNode *parent, int sourceRow)
{
    std::unique_ptr<TGridNode> node;
    if (m_spareNodes.empty()) {
        node = std::make_unique<TGridNode>();
    } else {
        // A used node is reset to a fresh one, so no parent, number or sum of its former life
        // survives.
        node = std::move(m_spareNodes.back());
        m_spareNodes.pop_back();
        *node = TGridNode();
    }
    node->kind = TGridNode::Data;
    node->parent = parent;
    // Its place among its parent's children, taken before it is appended.
    node->row = static_cast<int>(parent->children.size());
    node->sourceRow = sourceRow;
    node->level = parent->kind == TGridNode::Group ? parent->level + 1 : 0;
    // The detail node hangs under its data row and repeats the source row, so code that renumbers
    // rows must change both.
    if (m_hasDetail) {
        auto detail = std::make_unique<TGridNode>();
        detail->kind = TGridNode::Detail;
        detail->parent = node.get();
        detail->sourceRow = sourceRow;
        node->children.push_back(std::move(detail));
    }
    // The bound matters when rows are put in the middle of a flat list: the table has its old size
    // then, and reindexFlat fills it afterwards.
    if (sourceRow >= 0 && sourceRow < static_cast<int>(m_nodeOf.size()))
        m_nodeOf[static_cast<size_t>(sourceRow)] = node.get();
    parent->children.push_back(std::move(node));
}

// Makes the nodes for m_rows[first, last) from the given group level down. The rows must already
// be sorted by the group keys, outermost first, so that equal values stand next to each other.
void TGridData::buildLevel(TGridNode *parent, int first, int last, int level, const std::vector<Key> &groups,
                           const std::vector<std::vector<int>> &ranks)
{
    // Below the last group level, or at once when nothing is grouped, the rows themselves become
    // the children.
    if (level >= static_cast<int>(groups.size())) {
        parent->children.reserve(parent->children.size() + static_cast<size_t>(last - first));
        for (int i = first; i < last; ++i)
            addDataNode(parent, m_rows[static_cast<size_t>(i)]);
        return;
    }
    const std::vector<int> &rank = ranks[static_cast<size_t>(level)];
    const auto rankOf = [&](int i) { return rank[static_cast<size_t>(m_rows[static_cast<size_t>(i)])]; };
    const bool footers = hasPlace(TGridSummaryPlace::GroupFooter);
    int i = first;
    while (i < last) {
        int j = i + 1;
        // Finds the end of the run of equal ranks. Ranks 1, 1, 2 give a group of two rows and then
        // one of a single row.
        while (j < last && rankOf(j) == rankOf(i))
            ++j;
        auto group = std::make_unique<TGridNode>();
        group->kind = TGridNode::Group;
        group->parent = parent;
        group->row = static_cast<int>(parent->children.size());
        group->level = level;
        group->column = groups[static_cast<size_t>(level)].column;
        // Takes the stored value of the first row, not its sort key, so that a look-up column can
        // still translate it when the group text is made.
        group->groupValue = value(m_rows[static_cast<size_t>(i)], groups[static_cast<size_t>(level)].column);
        group->first = i;
        group->last = j;
        // The node stays at its address when the children list grows, since the list holds
        // pointers; the pointer therefore remains good after the move below.
        TGridNode *g = group.get();
        parent->children.push_back(std::move(group));
        buildLevel(g, i, j, level + 1, groups, ranks);
        if (footers) {
            auto footer = std::make_unique<TGridNode>();
            footer->kind = TGridNode::GroupFooter;
            footer->parent = g;
            // The footer comes after the rows and subgroups, so it is added once the level below
            // is done.
            footer->row = static_cast<int>(g->children.size());
            footer->level = level;
            g->children.push_back(std::move(footer));
        }
        i = j;
    }
}

namespace {

bool isEmptyValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A date or a local date and time: ordered by their days and time of day as one number.
bool isLocalDate(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate) return true;
    return v.typeId() == QMetaType::QDateTime &&
           static_cast<const QDateTime *>(v.constData())->timeSpec() == Qt::LocalTime;
}

double dateNumber(const QVariant &v)
{
    // A day number of about 2.46 million times 86,400,000 is near 2.1e14, well below 2^53, so the
    // milliseconds stay exact in a double.
    if (v.typeId() == QMetaType::QDate) return static_cast<double>(v.toDate().toJulianDay()) * 86400000.0;
    const QDateTime &dt = *static_cast<const QDateTime *>(v.constData());
    return static_cast<double>(dt.date().toJulianDay()) * 86400000.0 + dt.time().msecsSinceStartOfDay();
}

// Text order as GridCompareValues gives it: without case first, then with case.
bool textLess(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

// Gives each source row a small number by the order of its value, with equal values sharing one.
// The values 7, empty, 3, 7 give 2, 0, 1, 2. Sorting and grouping then compare integers instead of
// variants. The result is indexed by source row, and rows not in m_rows keep 0.
std::vector<int> TGridData::ranksOf(int column, int rows) const
{
    const std::vector<QVariant> &vals = keys(column, rows);
    std::vector<int> rank(static_cast<size_t>(rows), 0); // 0: empty, first
    bool numeric = true, text = true, dates = true;
    for (int r : m_rows) {
        const QVariant &v = vals[static_cast<size_t>(r)];
        // Empty values fit any of the three quick ways, so they do not decide which one is taken.
        if (isEmptyValue(v)) continue;
        if (!GridIsNumber(v) && v.typeId() != QMetaType::Bool) numeric = false;
        if (v.typeId() != QMetaType::QString) text = false;
        if (!isLocalDate(v)) dates = false;
    }
    if (numeric || dates) {
        std::vector<std::pair<double, int>> order;
        order.reserve(m_rows.size());
        for (int r : m_rows) {
            const QVariant &v = vals[static_cast<size_t>(r)];
            if (!isEmptyValue(v)) order.push_back({numeric ? v.toDouble() : dateNumber(v), r});
        }
        // The order among equal numbers does not matter, since they get the same rank.
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        int k = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // The rank goes up only where the value does, which leaves no gaps.
            if (i == 0 || order[i - 1].first < order[i].first) ++k;
            rank[static_cast<size_t>(order[i].second)] = k;
        }
    } else if (text) {
        // Few distinct texts as a rule: each is ordered once.
        QHash<QString, int> slot;
        std::vector<QString> distinct;
        // -1 marks a row with an empty value, which keeps rank 0.
        std::vector<int> slotOf(static_cast<size_t>(rows), -1);
        for (int r : m_rows) {
            const QVariant &v = vals[static_cast<size_t>(r)];
            if (isEmptyValue(v)) continue;
            const QString *t = static_cast<const QString *>(v.constData());
            auto it = slot.constFind(*t);
            if (it == slot.constEnd()) {
                it = slot.insert(*t, static_cast<int>(distinct.size()));
                distinct.push_back(*t);
            }
            slotOf[static_cast<size_t>(r)] = *it;
        }
        // Sorts slot numbers instead of texts and then turns the order round. Texts "b", "a", "b"
        // get slots 0, 1, 0; sorted, slot 1 comes first, so "a" has rank 1 and "b" rank 2.
        std::vector<int> order(distinct.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return textLess(distinct[static_cast<size_t>(a)], distinct[static_cast<size_t>(b)]);
        });
        std::vector<int> rankOfSlot(distinct.size());
        for (size_t i = 0; i < order.size(); ++i)
            rankOfSlot[static_cast<size_t>(order[i])] = static_cast<int>(i) + 1;
        for (int r : m_rows)
            if (slotOf[static_cast<size_t>(r)] >= 0)
                rank[static_cast<size_t>(r)] =
                    rankOfSlot[static_cast<size_t>(slotOf[static_cast<size_t>(r)])];
    } else {
        // Mixed kinds of values go through the general comparison. Empty values are sorted along
        // here and share rank 1 instead of 0; they still come first, and only the order of the
        // ranks counts.
        std::vector<int> order = m_rows;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return GridCompareValues(vals[static_cast<size_t>(a)], vals[static_cast<size_t>(b)]) < 0;
        });
        int k = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || GridCompareValues(vals[static_cast<size_t>(order[i - 1])],
                                            vals[static_cast<size_t>(order[i])]) != 0)
                ++k;
            rank[static_cast<size_t>(order[i])] = k;
        }
    }
    return rank;
}

// Makes the whole tree anew for the present find text, grouping and sorting. Old node pointers are
// void afterwards.
void TGridData::rebuild()
{
    // A new order or grouping of the same rows keeps the footer; group sums come from the numbers
    // read before.
    const int rowsBefore = m_source ? m_source->rowCount() : 0;
    std::vector<int> shownNow;
    if (!m_find.isEmpty()) shownNow = shownFieldColumns();
    // The old footer stands only if it was summed over the same rows: the same find text, the same
    // row count and, with a find text, the same searched columns.
    bool keep = m_summariesValid && m_find == m_summaryFind && rowsBefore == m_summaryRows &&
                (m_find.isEmpty() || shownNow == m_summaryFindColumns);
    // Without m_changesTold the cached sort keys are not relied on and are read again.
    if (!m_changesTold) m_keys.clear();
    // A row typed on in the find box is mostly a row shown before: its node is used again rather
    // than freed and allocated anew.
    keepSpareNodes(m_root.get());
    m_root = std::make_unique<TGridNode>();
    m_rows.clear();
    m_nodeOf.clear();
    // The supplier may read the model again (in another order): nothing read of it before stands.
    m_groupsShown = false;
    // The order of these calls counts. The find may change which rows the model holds, the
    // grouping then judges that model, and the footer supplier needs to know whether the view is
    // flat or grouped by a supplier.
    askFindSupplier();
    askGroupSupplier();
    // A supplier that read the model again has dropped the caches, and the old footer with them.
    if (!m_summariesValid) keep = false;
    askSupplier();
    if (m_source) {
        // Must come before the row count is taken, as everything below is sized by that count.
        if (!m_holdFetchAll && needsAllRows()) GridFetchAll(m_source);
        const int n = m_source->rowCount();
        // Rows fetched just now are in no sum yet.
        if (n != rowsBefore) keep = false;
        // Sized before the nodes are made, because addDataNode enters each node only within this
        // range. Rows that are not shown stay null.
        m_nodeOf.assign(static_cast<size_t>(n), nullptr);
        m_rows.reserve(static_cast<size_t>(n));
        const QString find = m_find;
        if (groupsFromSupplier()) {
            m_rows.resize(static_cast<size_t>(n));
            std::iota(m_rows.begin(), m_rows.end(), 0);
            if (!buildSuppliedGroups()) {
                // Rows that do not fit the groups: the view reads every row and groups them itself.
                m_groupsRefused = true;
                releaseGroupOrder();
                rebuild();
                return;
            }
            m_groupsShown = true;
        } else if (find.isEmpty() || findHolding()) {
            // Every row, or just those that hold the find text.
            m_rows.resize(static_cast<size_t>(n));
            std::iota(m_rows.begin(), m_rows.end(), 0);
        } else {
            // The column layout is settled first, since a change of formats empties the texts that
            // growFindTexts then makes room for.
            useFindColumns();
            growFindTexts(n);
            // Folded and encoded as the row texts are, so that bytes can be compared. A needle
            // that holds a NUL hits no row.
            const QByteArray needle = find.toCaseFolded().toUtf8();
            const std::vector<char> searched = searchedSegments(shownNow);
            // A text holds no NUL: it parts the cells.
            if (!needle.contains('\0')) {
                // Typed on: a text that holds the last one hits only rows that one hit.
                const bool narrow = m_findHitsRows == n && !m_findHitsNeedle.isEmpty() &&
                                    shownNow == m_findHitsColumns && needle.contains(m_findHitsNeedle);
                const auto test = [&](int r) {
                    const auto i = static_cast<size_t>(r);
                    // Texts not prepared ahead are made here, when the row is first tested.
                    if (!m_findTextKnown[i]) buildFindText(r);
                    if (findHit(m_findTexts[i], needle, searched)) m_rows.push_back(r);
                };
                if (narrow) {
                    for (int r : m_findHits)
                        test(r);
                } else {
                    for (int r = 0; r < n; ++r)
                        test(r);
                }
                m_findHits = m_rows;
                m_findHitsNeedle = needle;
                m_findHitsColumns = shownNow;
                m_findHitsRows = n;
            }
        }

        std::vector<Key> groups, keys;
        // Supplied groups already have their nodes, so no group key is left for the view. Columns
        // without a field in the model are passed over.
        for (const TGridSortKey &k : m_groupsShown ? QList<TGridSortKey>() : m_group) {
            const int c = columnIndex(k.column);
            if (c >= 0 && column(c).sourceColumn() >= 0) groups.push_back({c, k.order});
        }
        // Group keys lead, so that each group's rows end up together; the sort keys then order the
        // rows within. A sort key on a grouped column could change nothing and is left out.
        keys = groups;
        if (localSort() && !sortGiven())
            for (const TGridSortKey &k : m_sort) {
                const int c = columnIndex(k.column);
                const bool grouped =
                    std::any_of(groups.begin(), groups.end(), [c](const Key &g) { return g.column == c; });
                if (c >= 0 && !grouped && column(c).sourceColumn() >= 0) keys.push_back({c, k.order});
            }

        // Each key's values become ranks once; the rows are then ordered by a stable counting
        // sort per key, the last key first.
        std::vector<std::vector<int>> ranks;
        ranks.reserve(keys.size());
        for (const Key &k : keys)
            ranks.push_back(ranksOf(k.column, n));
        std::vector<int> sorted(m_rows.size()), counts;
        // Going from the last key to the first works because each pass is stable: rows equal in a
        // leading key keep the order that the later keys gave them.
        for (size_t k = keys.size(); k-- > 0;) {
            const std::vector<int> &rank = ranks[k];
            int top = 0;
            for (int r : m_rows)
                top = std::max(top, rank[static_cast<size_t>(r)]);
            // The counts are stored one place further on, so after adding up each entry before a
            // slot is the start of that slot. Ranks 1, 0, 1 count as 0, 1, 2 and add up to 0, 1,
            // 3: rank 0 starts at 0 and rank 1 at 1.
            counts.assign(static_cast<size_t>(top) + 2, 0);
            const bool down = keys[k].order == Qt::DescendingOrder;
            const auto slot = [&](int r) {
                // Descending mirrors the ranks instead of reversing the rows, so equal rows keep
                // their order. Empty values then come last.
                const int v = rank[static_cast<size_t>(r)];
                return static_cast<size_t>(down ? top - v : v) + 1;
            };
            for (int r : m_rows)
                ++counts[slot(r)];
            for (size_t i = 1; i < counts.size(); ++i)
                counts[i] += counts[i - 1];
            // Raising the start after each row puts rows of equal rank one after another, in their
            // present order.
            for (int r : m_rows)
                sorted[static_cast<size_t>(counts[slot(r) - 1]++)] = r;
            m_rows.swap(sorted);
        }
        if (!m_groupsShown) buildLevel(m_root.get(), 0, static_cast<int>(m_rows.size()), 0, groups, ranks);
    }
    // Spare nodes that were not needed are freed, as the next rebuild collects its own.
    m_spareNodes.clear();
    if (keep) {
        // The footer is kept, but the group nodes are new and need their sums.
        if (!m_group.isEmpty()) computeGroupSums(m_root.get());
    } else {
        recomputeSummaries();
    }
    // Notes what the sums cover, for the test at the start of the next rebuild and for rows
    // appended later.
    m_summaryFind = m_find;
    m_summaryFindColumns = shownNow;
    m_summaryRows = m_source ? m_source->rowCount() : 0;
    m_summariesValid = true;
}

void TGridData::reindexFlat()
{
    // Restores row numbers, m_rows and m_nodeOf from the order of the root's children after a flat
    // insert or removal. The children must carry their new source rows already.
    m_nodeOf.assign(m_source ? static_cast<size_t>(m_source->rowCount()) : 0, nullptr);
    m_rows.clear();
    int i = 0;
    for (auto &child : m_root->children) {
        child->row = i++;
        m_rows.push_back(child->sourceRow);
        if (child->sourceRow >= 0 && child->sourceRow < static_cast<int>(m_nodeOf.size()))
            m_nodeOf[static_cast<size_t>(child->sourceRow)] = child.get();
    }
}

// Takes in model rows first to last, both included, without a rebuild. It is for a flat view, and
// the model must already hold the new rows, since their values are read here.
void TGridData::insertFlatRows(int first, int last)
{
    const int count = last - first + 1;
    // All three tables must end just where the new rows begin; otherwise the rows are not a plain
    // continuation and the longer way below is taken.
    if (first == static_cast<int>(m_root->children.size()) && first == static_cast<int>(m_nodeOf.size()) &&
        first == static_cast<int>(m_rows.size())) {
        // Rows appended at the end: only they are read, and they join the running totals.
        m_nodeOf.resize(static_cast<size_t>(last) + 1, nullptr);
        for (int r = first; r <= last; ++r) {
            addDataNode(m_root.get(), r);
            m_rows.push_back(r);
        }
        // The running totals may go on only if they cover exactly the rows before these. Supplied
        // totals are not asked again here.
        if (m_summariesValid && m_summaryRows == first) {
            for (int r = first; r <= last; ++r)
                addToFooter(r);
            for (size_t s = 0; s < m_footerCalc.size(); ++s)
                if (m_summaries[static_cast<int>(s)].place == TGridSummaryPlace::Footer)
                    m_footer[s] = m_footerCalc[s].result();
            m_summaryRows = last + 1;
        } else {
            recomputeSummaries();
            m_summaryRows = last + 1;
            m_summariesValid = true;
        }
        return;
    }
    // The caches are indexed by source row, and the rows behind the insertion get new numbers.
    dropCaches();
    for (auto &child : m_root->children)
        if (child->sourceRow >= first) {
            // With 2 rows put in at 3, the old row 3 becomes 5. Detail nodes follow their data
            // row.
            child->sourceRow += count;
            for (auto &d : child->children)
                d->sourceRow = child->sourceRow;
        }
    // The new nodes are built under a temporary parent and then moved over in one go, which shifts
    // the following children once instead of once per row. Their parent must be set to the real
    // root before the temporary one goes.
    TGridNode scratch;
    for (int r = first; r <= last; ++r)
        addDataNode(&scratch, r);
    for (auto &n : scratch.children)
        n->parent = m_root.get();
    // In a flat view a child's position equals its source row, so the first new row is also the
    // place to insert at.
    auto pos =
        m_root->children.begin() + std::min<size_t>(static_cast<size_t>(first), m_root->children.size());
    m_root->children.insert(pos, std::make_move_iterator(scratch.children.begin()),
                            std::make_move_iterator(scratch.children.end()));
    reindexFlat();
    recomputeSummaries();
    m_summaryRows = m_source ? m_source->rowCount() : 0;
    m_summariesValid = true;
    if (m_supplied) askSupplier(true);
}

void TGridData::removeFlatRows(int first, int last)
{
    const int count = last - first + 1;
    dropCaches();
    auto &ch = m_root->children;
    // The removed rows go before the others are renumbered. With rows 2 to 3 removed, row 5
    // becomes 3, and renumbering first would have put it among those to be erased.
    ch.erase(std::remove_if(ch.begin(), ch.end(),
                            [&](const auto &n) { return n->sourceRow >= first && n->sourceRow <= last; }),
             ch.end());
    for (auto &child : ch)
        if (child->sourceRow > last) {
            child->sourceRow -= count;
            for (auto &d : child->children)
                d->sourceRow = child->sourceRow;
        }
    reindexFlat();
    recomputeSummaries();
    m_summaryRows = m_source ? m_source->rowCount() : 0;
    m_summariesValid = true;
    if (m_supplied) askSupplier(true);
}

// Values of a column as doubles, indexed by source row, with NaN for what is no number. The cache
// is filled up to `rows` and may be longer, so callers must index by row and not go by its size.
// The reference is void once the caches are dropped.
const std::vector<double> &TGridData::numbers(int column, int rows) const
{
    if (m_numbers.size() != static_cast<size_t>(columnCount()))
        m_numbers.resize(static_cast<size_t>(columnCount()));
    auto &cache = m_numbers[static_cast<size_t>(column)];
    if (static_cast<int>(cache.size()) < rows) {
        // Rows come in windows: the cache grows by doubling, not by each window.
        if (cache.capacity() < static_cast<size_t>(rows))
            cache.reserve(std::max(static_cast<size_t>(rows), cache.capacity() * 2));
        // Reads only the rows not cached yet; changed rows are refreshed by rowsChanged.
        for (int r = static_cast<int>(cache.size()); r < rows; ++r) {
            ++m_valueReads;
            const QVariant v = value(r, column);
            cache.push_back(GridIsNumber(v) ? v.toDouble() : std::numeric_limits<double>::quiet_NaN());
        }
    }
    return cache;
}

// Sort keys cached in the same way as the numbers. For look-up columns these are texts, as
// keyValue decides.
const std::vector<QVariant> &TGridData::keys(int column, int rows) const
{
    if (m_keys.size() != static_cast<size_t>(columnCount()))
        m_keys.resize(static_cast<size_t>(columnCount()));
    auto &cache = m_keys[static_cast<size_t>(column)];
    if (static_cast<int>(cache.size()) < rows) {
        // As the numbers: grown by doubling, not by each window of rows.
        if (cache.capacity() < static_cast<size_t>(rows))
            cache.reserve(std::max(static_cast<size_t>(rows), cache.capacity() * 2));
        for (int r = static_cast<int>(cache.size()); r < rows; ++r) {
            ++m_valueReads;
            cache.push_back(keyValue(r, column));
        }
    }
    return cache;
}

// Feeds one row into one calculation. For a numeric kind it reads m_numbers directly, so the
// caller must have loaded the column up to this row through numbers(), as addToFooter does.
void TGridData::addSummary(TGridSummaryCalc &calc, int summary, int sourceRow) const
{
    const TGridSummaryDef &def = m_summaries[summary];
    const int c = m_summaryColumns[static_cast<size_t>(summary)];
    if (TGridSummaryCalc::numeric(def.kind))
        calc.addNumber(c < 0 ? std::numeric_limits<double>::quiet_NaN()
                             : m_numbers[static_cast<size_t>(c)][static_cast<size_t>(sourceRow)]);
    else if (def.kind == TGridSummaryKind::Min || def.kind == TGridSummaryKind::Max)
        calc.add(c < 0 ? QVariant() : value(sourceRow, c));
    else
        calc.add(QVariant()); // count and fixed text need no value
}

void TGridData::computeGroupSums(TGridNode *node)
{
    if (m_groupsShown) return; // the supplier's sums stand
    // Inner groups are summed on their own and not added up into the outer one: each group goes
    // over its full range of m_rows, so averages and extremes come out right at each level.
    for (auto &child : node->children)
        if (child->kind == TGridNode::Group) computeGroupSums(child.get());
    if (node->kind != TGridNode::Group) return;
    // One entry for each summary keeps the indexes equal to those of m_summaries; entries for the
    // view's footer stay empty.
    node->sums.assign(static_cast<size_t>(m_summaries.size()), QVariant());
    for (int s = 0; s < m_summaries.size(); ++s) {
        const TGridSummaryDef &def = m_summaries[s];
        if (def.place == TGridSummaryPlace::Footer) continue;
        const int c = m_summaryColumns[static_cast<size_t>(s)];
        TGridSummaryCalc calc(def.kind);
        if (TGridSummaryCalc::numeric(def.kind) && c >= 0) {
            const std::vector<double> &nums = numbers(c, m_source ? m_source->rowCount() : 0);
            for (int i = node->first; i < node->last; ++i)
                calc.addNumber(nums[static_cast<size_t>(m_rows[static_cast<size_t>(i)])]);
        } else {
            for (int i = node->first; i < node->last; ++i)
                addSummary(calc, s, m_rows[static_cast<size_t>(i)]);
        }
        node->sums[static_cast<size_t>(s)] = calc.result();
    }
}

void TGridData::addToFooter(int sourceRow)
{
    for (int s = 0; s < m_summaries.size(); ++s) {
        const TGridSummaryDef &def = m_summaries[s];
        if (def.place != TGridSummaryPlace::Footer) continue;
        const int c = m_summaryColumns[static_cast<size_t>(s)];
        // Loads this row's number before addSummary looks it up in the cache.
        if (TGridSummaryCalc::numeric(def.kind) && c >= 0) numbers(c, sourceRow + 1);
        // Only the running calculation grows here; the caller copies the results to m_footer once
        // all its rows are in.
        addSummary(m_footerCalc[static_cast<size_t>(s)], s, sourceRow);
    }
}

void TGridData::computeFooter()
{
    m_footer.assign(static_cast<size_t>(m_summaries.size()), QVariant());
    m_footerCalc.clear();
    // Summaries of other places get a calculation as well, unused, so that one index serves all
    // the lists.
    for (const TGridSummaryDef &def : m_summaries)
        m_footerCalc.emplace_back(def.kind);
    // Every model row's numbers, so that a later filter or grouping reads none again.
    const int n = m_source ? m_source->rowCount() : 0;
    for (int s = 0; s < m_summaries.size(); ++s) {
        const TGridSummaryDef &def = m_summaries[s];
        const int c = m_summaryColumns[static_cast<size_t>(s)];
        // Stands before the test of the place, so the columns of group summaries are loaded along
        // with the rest.
        if (TGridSummaryCalc::numeric(def.kind) && c >= 0) numbers(c, n);
        if (def.place != TGridSummaryPlace::Footer) continue;
        TGridSummaryCalc &calc = m_footerCalc[static_cast<size_t>(s)];
        if (TGridSummaryCalc::numeric(def.kind) && c >= 0) {
            const std::vector<double> &nums = m_numbers[static_cast<size_t>(c)];
            // The numbers cover the whole model, but only the shown rows are added.
            for (int r : m_rows)
                calc.addNumber(nums[static_cast<size_t>(r)]);
        } else {
            for (int r : m_rows)
                addSummary(calc, s, r);
        }
        m_footer[static_cast<size_t>(s)] = calc.result();
    }
}

void TGridData::recomputeSummaries()
{
    computeFooter();
    if (!m_group.isEmpty()) computeGroupSums(m_root.get());
}

// Refreshes what was cached of rows whose cells changed, then the sums. The order, the groups and
// the set of shown rows are not touched; where isStructuralColumn says a change can affect these,
// a rebuild is needed.
void TGridData::rowsChanged(int first, int last)
{
    first = std::max(first, 0);
    for (size_t c = 0; c < m_numbers.size(); ++c) {
        auto &cache = m_numbers[c];
        // Rows beyond the cached part are skipped, as they will be read fresh when first needed.
        for (int r = first; r <= last && r < static_cast<int>(cache.size()); ++r) {
            ++m_valueReads;
            const QVariant v = value(r, static_cast<int>(c));
            cache[static_cast<size_t>(r)] =
                GridIsNumber(v) ? v.toDouble() : std::numeric_limits<double>::quiet_NaN();
        }
    }
    for (size_t c = 0; c < m_keys.size(); ++c) {
        auto &cache = m_keys[c];
        for (int r = first; r <= last && r < static_cast<int>(cache.size()); ++r) {
            ++m_valueReads;
            cache[static_cast<size_t>(r)] = keyValue(r, static_cast<int>(c));
        }
    }
    for (int r = first; r <= last && r < static_cast<int>(m_findTextKnown.size()); ++r)
        m_findTextKnown[static_cast<size_t>(r)] = 0;
    // Moves the start of the preparation back, so that it comes past the changed rows again.
    m_findPrepFrom = std::min(m_findPrepFrom, first);
    dropFindHits();
    recomputeSummaries();
    // Totals of all rows cannot follow a change of some: they are asked again.
    if (m_supplied) askSupplier(true);
    // Under a find text the changed rows may show or hide: the next rebuild sums anew.
    if (!m_find.isEmpty()) m_summariesValid = false;
}

std::vector<int> TGridData::textColumns(const std::vector<int> &shown) const
{
    // A check box or button shows no text; a field shown twice alike gives the same text twice.
    std::vector<int> out;
    for (int c : shown) {
        const TGridColumn &col = column(c);
        if (col.editor() == TGridEditor::CheckBox || col.editor() == TGridEditor::Button) continue;
        // Image and look-up combos are never taken as doubles of one another, because their texts
        // depend on each column's own items or list.
        const bool plain =
            col.editor() != TGridEditor::ImageCombo && col.editor() != TGridEditor::LookupCombo;
        const bool twice = plain && std::any_of(out.begin(), out.end(), [&](int o) {
                               const TGridColumn &other = column(o);
                               return other.sourceColumn() == col.sourceColumn() &&
                                      other.editor() == col.editor() &&
                                      other.displayFormat() == col.displayFormat();
                           });
        if (!twice) out.push_back(c);
    }
    return out;
}

std::vector<int> TGridData::shownFieldColumns() const
{
    std::vector<int> shown;
    // Columns without a field in the model are left out, having nothing to search.
    for (int c = 0; c < columnCount(); ++c)
        if (columnShown(c) && column(c).sourceColumn() >= 0) shown.push_back(c);
    return shown;
}

QString TGridData::findFormats() const
{
    // A text that stands for the settings and column properties the find texts are made with. If
    // it differs from the stored one, the texts made before are void.
    const TFormatSettings &fs = FormatSettings();
    QString formats =
        fs.DecimalSeparator + fs.ThousandSeparator + fs.ShortDateFormat + QChar(1) + fs.ShortTimeFormat;
    for (const auto &c : m_columns)
        formats += QChar(1) + QString::number(c->sourceColumn()) + QChar(2) +
                   QString::number(static_cast<int>(c->editor())) + QChar(2) + c->displayFormat();
    return formats;
}

void TGridData::useFindColumns()
{
    QString formats = findFormats();
    if (formats == m_findFormats) return;
    dropFindTexts();
    m_findFormats = std::move(formats);
    // The texts cover every column with a field, hidden ones too. Showing or hiding a column then
    // changes only which parts are searched, and no text has to be made again.
    std::vector<int> fields;
    for (int c = 0; c < columnCount(); ++c)
        if (column(c).sourceColumn() >= 0) fields.push_back(c);
    m_findSegments = textColumns(fields);
}

std::vector<char> TGridData::searchedSegments(const std::vector<int> &shown) const
{
    // A shown column searches its own part of the texts, or that of a column alike.
    std::vector<char> searched(m_findSegments.size(), 0);
    // The result has one flag for each part of a row text, in the order of m_findSegments.
    for (int c : textColumns(shown)) {
        auto s = std::find(m_findSegments.begin(), m_findSegments.end(), c);
        if (s == m_findSegments.end()) {
            // Left out as the same text as a column before it (plain columns only).
            const TGridColumn &col = column(c);
            s = std::find_if(m_findSegments.begin(), m_findSegments.end(), [&](int o) {
                const TGridColumn &other = column(o);
                return other.sourceColumn() == col.sourceColumn() && other.editor() == col.editor() &&
                       other.displayFormat() == col.displayFormat();
            });
        }
        if (s != m_findSegments.end()) searched[static_cast<size_t>(s - m_findSegments.begin())] = 1;
    }
    return searched;
}

// Tells whether the needle occurs in a part that belongs to a searched column. In the parts "ann"
// and "bo" a search for "bo" matches at byte 4 with one NUL before it, so it lies in part 1.
// Neither the needle nor a part holds a NUL, so no match can run across two cells.
bool TGridData::findHit(const QByteArray &text, const QByteArray &needle, const std::vector<char> &searched)
{
    const char *p = text.constData();
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (;;) {
        // glibc's memmem: far quicker than a skip table for the short texts typed first.
        const void *hit = memmem(p + from, static_cast<size_t>(n - from), needle.constData(),
                                 static_cast<size_t>(needle.size()));
        if (!hit) return false;
        const qsizetype at = static_cast<const char *>(hit) - p;
        // The part the match lies in: one NUL ends each.
        const auto part = static_cast<size_t>(std::count(p, p + at, '\0'));
        if (part < searched.size() && searched[part]) return true;
        const void *end = std::memchr(p + at, '\0', static_cast<size_t>(n - at));
        if (!end) return false;
        // A hit in a hidden column does not count. The search goes on behind that part, since more
        // hits in the same part would not count either.
        from = static_cast<const char *>(end) - p + 1;
    }
}

void TGridData::growFindTexts(int rows) const
{
    // Only grows: texts made for rows already present stay as they are.
    if (static_cast<int>(m_findTexts.size()) < rows) {
        m_findTexts.resize(static_cast<size_t>(rows));
        m_findTextKnown.resize(static_cast<size_t>(rows), 0);
    }
}

namespace {

// Appends the case-folded UTF-8 of a text; ASCII (the common case) is folded in place.
void appendFolded(QByteArray &out, const QString &text)
{
    const QChar *p = text.constData();
    const qsizetype n = text.size(), at = out.size();
    // Room for one byte per character, which is exact as long as the text is ASCII.
    out.resize(at + n);
    char *d = out.data() + at;
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t ch = p[i].unicode();
        if (ch >= 0x80) break;
        // A NUL in the text becomes a blank, because the NUL is what ends a cell's part.
        d[i] = static_cast<char>(ch >= u'A' && ch <= u'Z' ? ch + 32 : (ch == 0 ? u' ' : ch));
    }
    if (i == n) return;
    // At the first character beyond ASCII the unused room is cut off and the rest goes through Qt.
    // "Café" is folded here up to "caf", and its last letter adds two bytes.
    out.resize(at + i);
    QByteArray rest = QStringView(text).mid(i).toString().toCaseFolded().toUtf8();
    out += rest.replace('\0', ' ');
}

} // namespace

void TGridData::buildFindText(int sourceRow) const
{
    QElapsedTimer t;
    t.start();
    // The scratch buffer is kept between rows, so its memory is used again.
    QByteArray &text = m_findScratch;
    text.clear();
    if (m_findNumberTexts.size() != static_cast<size_t>(columnCount()))
        m_findNumberTexts.assign(static_cast<size_t>(columnCount()), {});
    // Each column adds exactly one part, even if its text is empty. findHit counts these parts to
    // learn which column a match lies in.
    for (int c : m_findSegments) {
        ++m_valueReads;
        const TGridColumn &col = column(c);
        const QVariant v = cell(sourceRow, col.sourceColumn());
        const TGridEditor e = col.editor();
        // Numbers repeat over the rows: each is written once per column (by its bits: -0 is not 0).
        if (GridIsNumber(v) && e != TGridEditor::ImageCombo && e != TGridEditor::LookupCombo &&
            e != TGridEditor::Date && e != TGridEditor::DateTime) {
            const double d = v.toDouble();
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            QHash<quint64, QByteArray> &known = m_findNumberTexts[static_cast<size_t>(c)];
            auto it = known.constFind(bits);
            if (it == known.constEnd()) {
                QByteArray folded;
                appendFolded(folded, col.displayText(v));
                // Emptied when full and before the insert, so the iterator returned by the insert
                // stays good for the line that uses it.
                if (known.size() >= 65536) known.clear();
                it = known.insert(bits, folded);
            }
            text += *it;
        } else {
            appendFolded(text, col.displayText(v));
        }
        text += '\0';
    }
    // A copy of its own size: the scratch grew by doubling.
    m_findTexts[static_cast<size_t>(sourceRow)] = QByteArray(text.constData(), text.size());
    m_findTextKnown[static_cast<size_t>(sourceRow)] = 1;
    m_findTextNanos += t.nsecsElapsed();
}

// Makes find texts ahead of a search for about the given time, and returns true once the last row
// is done. Call it again to go on where it stopped.
bool TGridData::prepareFindTexts(int budgetMicros)
{
    if (!m_source) return true;
    const int n = m_source->rowCount();
    useFindColumns();
    growFindTexts(n);
    QElapsedTimer t;
    t.start();
    const qint64 budget = static_cast<qint64>(budgetMicros) * 1000;
    // Read after useFindColumns, which sets the start back to 0 when the formats changed.
    int r = m_findPrepFrom;
    while (r < n) {
        if (!m_findTextKnown[static_cast<size_t>(r)]) buildFindText(r);
        ++r;
        // The time is checked after each row, so each call with rows left gets at least one
        // further, even with a budget of 0.
        if (t.nsecsElapsed() >= budget) break;
    }
    m_findPrepFrom = r;
    return r >= n;
}

bool TGridData::findTextsReady() const
{
    const int n = m_source ? m_source->rowCount() : 0;
    // Goes by how far prepareFindTexts has come. Texts made during a search do not move that mark,
    // so the preparation still has to pass over them, which it does without making them again.
    return m_findPrepFrom >= n && static_cast<int>(m_findTextKnown.size()) >= n &&
           findFormats() == m_findFormats;
}

QVariant TGridData::footerValue(int summary) const
{
    // Supplied totals go before the view's own sums, but only for footer summaries. An index
    // outside the list gives an empty value.
    if (m_supplied && summary >= 0 && summary < static_cast<int>(m_supplied->size()) &&
        m_summaries[summary].place == TGridSummaryPlace::Footer)
        return (*m_supplied)[static_cast<size_t>(summary)];
    if (summary < 0 || summary >= static_cast<int>(m_footer.size())) return {};
    return m_footer[static_cast<size_t>(summary)];
}

QString TGridData::summaryText(int summary, const QVariant &value) const
{
    // The index is not checked here, so callers pass only positions within m_summaries.
    const TGridSummaryDef &def = m_summaries[summary];
    const int c = m_summaryColumns[static_cast<size_t>(summary)];
    return TGridSummaryCalc::text(def, value, c < 0 ? nullptr : &this->column(c));
}

QStringList TGridData::footerTexts(int column) const
{
    QStringList out;
    if (column < 0 || column >= columnCount()) return out;
    // Several summaries may belong to one column; their texts come in the order of the
    // definitions.
    for (int s = 0; s < m_summaries.size(); ++s) {
        const TGridSummaryDef &def = m_summaries[s];
        if (def.place == TGridSummaryPlace::Footer && m_summaryColumns[static_cast<size_t>(s)] == column)
            out.append(summaryText(s, footerValue(s)));
    }
    return out;
}

QStringList TGridData::groupFooterTexts(const TGridNode *group, int column) const
{
    QStringList out;
    if (!group || group->kind != TGridNode::Group) return out;
    for (int s = 0; s < m_summaries.size(); ++s) {
        const TGridSummaryDef &def = m_summaries[s];
        // The size is checked because a group's list of sums may be shorter than the summaries now
        // in force.
        if (def.place == TGridSummaryPlace::GroupFooter &&
            m_summaryColumns[static_cast<size_t>(s)] == column && s < static_cast<int>(group->sums.size()))
            out.append(summaryText(s, group->sums[static_cast<size_t>(s)]));
    }
    return out;
}

QString TGridData::groupRowText(const TGridNode *group) const
{
    if (!group || group->kind != TGridNode::Group || group->column < 0 || group->column >= columnCount())
        return {};
    const int c = group->column;
    // Puts together, for example, "City : Utrecht (3, 5)": the caption, the value as the column
    // shows it, and the group row's sums in brackets.
    QString text = column(c).caption() + QLatin1String(" : ") + column(c).displayText(group->groupValue);
    QStringList sums;
    for (int s = 0; s < m_summaries.size(); ++s)
        if (m_summaries[s].place == TGridSummaryPlace::GroupRow && s < static_cast<int>(group->sums.size())) {
            const QString t = summaryText(s, group->sums[static_cast<size_t>(s)]);
            // Empty sums are left out, so no stray commas appear, and without any sum there are no
            // brackets.
            if (!t.isEmpty()) sums.append(t);
        }
    if (!sums.isEmpty()) text += QLatin1String(" (") + sums.join(QLatin1String(", ")) + QLatin1Char(')');
    return text;
}

TGridCellStyle TGridData::cellStyle(int sourceRow, int column) const
{
    TGridCellStyle style;
    // Without a styler, or for a column outside the table, the default style is returned.
    if (m_styler && column >= 0 && column < columnCount())
        m_styler(TGridRow(this, sourceRow), this->column(column), style);
    return style;
}
