// The suppliers of the letters and all-lots views and their footer's totals read apart.
#include "core/LotsFooter.h"

#include "core/QVaflevunit.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridFormat.h"
#include "platform/grid/GridView.h"
#include "platform/ui/Guard.h"

#include <utility>

namespace {

// What the lots query is asked for a find over these columns: per field its own text, or the values
// whose text (a combo item's) holds the case-folded text; a number or date column whose text can
// never hold it is left out. std::nullopt when a column's text may hold it in a way SQL cannot tell.
std::optional<std::vector<TGridFindField>> lotFindFields(const TQuery &query, const QStringList &textFields,
                                                         const QString &folded,
                                                         const std::vector<const TGridColumn *> &columns)
{
    std::vector<TGridFindField> fields;
    for (const TGridColumn *c : columns) {
        const TField *f = query.FindField(c->field());
        if (!f) return std::nullopt;
        const QString &format = c->displayFormat().isEmpty() ? c->sourceNumberFormat() : c->displayFormat();
        switch (c->editor()) {
        case TGridEditor::ImageCombo: {
            QVariantList values;
            for (const TGridComboItem &item : c->items())
                if (item.text.toCaseFolded().contains(folded)) values << item.value;
            if (!values.isEmpty()) fields.push_back({c->field(), values});
            continue;
        }
        case TGridEditor::Date:
        case TGridEditor::DateTime:
            if (GridDateTextMayHold(c->displayFormat(), c->editor() == TGridEditor::DateTime, folded))
                return std::nullopt;
            continue;
        case TGridEditor::LookupCombo:
            return std::nullopt;
        case TGridEditor::Memo:
            // Shown with its line ends as blanks.
            if (folded.contains(QLatin1Char(' '))) return std::nullopt;
            break;
        default:
            break;
        }
        // A field shown as its text: the query knows the texts of its values.
        if (textFields.contains(f->FieldName, Qt::CaseInsensitive) || f->DataType == TFieldType::ftString ||
            f->DataType == TFieldType::ftMemo) {
            fields.push_back({c->field(), {}});
        } else if (f->IsNumeric()) {
            if (GridNumberTextMayHold(format, folded)) return std::nullopt;
        } else if (f->DataType == TFieldType::ftDate || f->DataType == TFieldType::ftTime ||
                   f->DataType == TFieldType::ftDateTime) {
            if (GridDateTextMayHold(c->displayFormat(), f->DataType != TFieldType::ftDate, folded))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return fields;
}

} // namespace

TLotsFooter::TLotsFooter(TGridView &view, TQuery &query, IQuivaneMainFormTrade &trade, QStringList textFields,
                         bool lots, QWidget *window, std::function<void()> reordered)
    : m_view(view), m_grid(view.gridData()), m_query(query), m_trade(trade),
      m_textFields(std::move(textFields)), m_lots(lots), m_window(window),
      m_reordered(std::move(reordered)), m_lettersOrder{
                                             {QStringLiteral("ORDERDATETIME"), Qt::DescendingOrder}}
{
    m_grid.setModelOrder(m_lettersOrder);
    const auto changed = [this] { ++m_changes; };
    connect(&query, &TDataSet::dataSetChanged, this, changed);
    connect(&query, &TDataSet::rowChanged, this, changed);
    connect(&query, &TDataSet::rowRemoved, this, changed);
    m_grid.setOrderSupplier({});
    m_grid.setGroupSupplier({});
    m_grid.setFindSupplier({});
    if (m_lots) {
        // A find reads the lots whose texts may hold the text, not every lot.
        m_trade.FindqryAllSchedKBpartijen(QString(), {});
        m_grid.setFindSupplier(
            [this](const QString &folded, const std::vector<const TGridColumn *> &columns) {
                return find(folded, columns);
            });
        // Grouped by one column, the lots come group by group in windows with the groups' totals
        // from the query; the view starts at its first lot again and the letters follow it.
        m_grid.setGroupSupplier(
            [this](const QList<TGridSortKey> &keys, const QList<TGridSummaryDef> &summaries) {
                return group(keys, summaries);
            });
    }
    orders({});
    m_grid.setOrderSupplier([this](const QList<TGridSortKey> &sort) { return order(sort); });
    m_grid.setFooterSupplier([this](const QList<TGridSummaryDef> &summaries) { return footer(summaries); });
}

TLotsFooter::~TLotsFooter()
{
    m_read.reset();
    ClearSuppliers(m_grid);
}

void TLotsFooter::ClearSuppliers(TGridData &grid)
{
    grid.setFooterSupplier({});
    grid.setGroupSupplier({});
    grid.setFindSupplier({});
    grid.setOrderSupplier({});
}

void TLotsFooter::YieldTotals()
{
    // Both read every lot of the list: side by side they push each other's pages out of the engine's
    // cache. The footer asks for its totals again once the view has its rows.
    if (!m_read) return;
    m_read.reset();
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { m_view.footerSupplierReady(); }, m_window); }, Qt::QueuedConnection);
}

bool TLotsFooter::orders(const QList<TGridSortKey> &fields)
{
    return m_lots ? m_trade.OrderqryAllSchedKBpartijen(fields) : m_trade.OrderqryKBrieven(fields);
}

TGridFindRows TLotsFooter::find(const QString &folded, const std::vector<const TGridColumn *> &columns)
{
    // The totals being read are those of the rows read before.
    YieldTotals();
    const std::optional<std::vector<TGridFindField>> fields =
        folded.isEmpty() ? std::vector<TGridFindField>()
                         : lotFindFields(m_query, m_textFields, folded, columns);
    return m_trade.FindqryAllSchedKBpartijen(fields ? folded : QString(),
                                             fields ? *fields : std::vector<TGridFindField>());
}

std::optional<std::vector<TGridGroupTotals>> TLotsFooter::group(const QList<TGridSortKey> &group,
                                                                const QList<TGridSummaryDef> &summaries)
{
    QList<TGridSortKey> fields;
    for (const TGridSortKey &k : group) {
        const int c = m_grid.columnIndex(k.column);
        if (c < 0 || m_textFields.contains(m_grid.column(c).field(), Qt::CaseInsensitive)) {
            fields.clear();
            break;
        }
        fields.append({m_grid.column(c).field(), k.order});
    }
    QList<TGridSummaryDef> asked;
    for (TGridSummaryDef s : summaries) {
        const int c = m_grid.columnIndex(s.column);
        if (c >= 0) s.column = m_grid.column(c).field();
        if ((s.kind == TGridSummaryKind::Min || s.kind == TGridSummaryKind::Max) &&
            m_textFields.contains(s.column, Qt::CaseInsensitive))
            fields.clear();
        asked.append(s);
    }
    // The footer of the rows read again in another order is the one read before.
    m_reorderedRows = true;
    YieldTotals();
    return m_trade.GroupqryAllSchedKBpartijen(fields, asked);
}

QList<TGridSortKey> TLotsFooter::order(const QList<TGridSortKey> &sort)
{
    // The query sorts a flat view (a view that groups or finds among its rows reads every row
    // anyway, in the letters' order; a find the query tests keeps the view flat) on the numbers,
    // dates and texts of the letter, and of the lot and its names in the lots view; a view read to
    // its end sorts its rows itself.
    QList<TGridSortKey> fields;
    bool sql = !sort.isEmpty() && m_grid.groupKeys().isEmpty() &&
               (m_grid.findText().isEmpty() || m_grid.findHolding()) && m_query.Active() &&
               !m_query.Filtered() && (!m_given.isEmpty() || m_query.CanFetchMore());
    for (const TGridSortKey &k : sort) {
        const int c = sql ? m_grid.columnIndex(k.column) : -1;
        if (c < 0 || m_grid.column(c).sourceColumn() < 0 || m_grid.column(c).sortsByText() ||
            m_textFields.contains(m_grid.column(c).field(), Qt::CaseInsensitive)) {
            sql = false;
            break;
        }
        fields.append({m_grid.column(c).field(), k.order});
    }
    // The letters' order itself needs no other read.
    if (sql && fields.size() == 1 && fields.front().order == Qt::DescendingOrder &&
        fields.front().column.compare(m_lettersOrder.front().column, Qt::CaseInsensitive) == 0)
        sql = false;
    if (!sql) fields.clear();
    if (fields != m_given) {
        m_reorderedRows = m_query.Active();
        m_given = fields;
        if (m_lots) YieldTotals();
        // Read again, the view starts at its first row (the window's current record follows it
        // once the view has its rows).
        if (m_reorderedRows && m_reordered)
            QMetaObject::invokeMethod(
                this, [this] { m_reordered(); }, Qt::QueuedConnection);
    }
    return orders(fields) ? sort : m_lettersOrder;
}

std::optional<std::vector<QVariant>> TLotsFooter::footer(const QList<TGridSummaryDef> &summaries)
{
    const bool reordered = std::exchange(m_reorderedRows, false);
    if ((reordered || m_valuesChanges == m_changes) && summaries == m_asked && !m_values.empty()) {
        m_valuesChanges = m_changes;
        return m_values;
    }
    m_values.clear();
    // A client filter hides rows the query would count.
    if (!m_query.Active() || m_query.Filtered()) return std::nullopt;
    QList<TGridSummaryDef> asked;
    for (TGridSummaryDef s : summaries) {
        const int c = m_grid.columnIndex(s.column);
        if (s.place != TGridSummaryPlace::Footer) s.kind = TGridSummaryKind::None;
        if (c >= 0) s.column = m_grid.column(c).field();
        // The grid orders a field shown as its text by that text, which SQL does not know.
        if ((s.kind == TGridSummaryKind::Min || s.kind == TGridSummaryKind::Max) &&
            m_textFields.contains(s.column, Qt::CaseInsensitive))
            return std::nullopt;
        asked.append(s);
    }
    // The all-lots totals are read apart, unless that failed for these rows.
    if (m_lots && m_failedChanges != m_changes)
        if (std::optional<std::vector<QVariant>> waiting = startRead(summaries, asked, reordered))
            return waiting;
    const std::optional<QVariantList> values = m_trade.QueryTotals(m_query, asked);
    if (!values || values->size() != asked.size()) return std::nullopt;
    m_asked = summaries;
    m_values.assign(values->begin(), values->end());
    m_valuesChanges = m_changes;
    return m_values;
}

std::optional<std::vector<QVariant>> TLotsFooter::startRead(const QList<TGridSummaryDef> &summaries,
                                                            const QList<TGridSummaryDef> &asked,
                                                            bool reordered)
{
    std::vector<QVariant> waiting(static_cast<size_t>(asked.size()));
    // The read running gives the totals of these rows still (read again in another order).
    if (m_read && summaries == m_readingAsked && (reordered || m_readingChanges == m_changes)) {
        m_readingChanges = m_changes;
        return waiting;
    }
    m_read.reset();
    m_readingChanges = m_changes;
    m_readingAsked = summaries;
    m_read =
        m_trade.StartQueryTotals(m_query, asked, this, [this, summaries](std::optional<QVariantList> values) {
            // The read ends here (its thread is done).
            const std::unique_ptr<TBackgroundRead> read = std::move(m_read);
            if (values && values->size() == summaries.size()) {
                m_asked = summaries;
                m_values.assign(values->begin(), values->end());
                m_valuesChanges = m_readingChanges;
            } else {
                m_failedChanges = m_readingChanges; // read here instead
            }
            Guarded([this] { m_view.footerSupplierReady(); }, m_window);
        });
    if (m_read) return waiting;
    return std::nullopt;
}
