/*
 * Fills in the totals of note rows on demand. A change of current row, or a direct call to Ensure
 * or EnsureAll, picks unread rows; readRows turns them into keys, runs the full statement over
 * those keys and stores the values back in the dataset. A set of keys remembers what was asked
 * for, until the dataset reports a change and everything is forgotten. Two prepared statements are
 * kept, one for a list of keys and one for a range, and they share one mapping of columns to
 * fields.
 */
#include "trade/NotaListTotals.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "trade/NotaTotals.h"

#include <QScopeGuard>

#include <algorithm>

TNotaListTotals::TNotaListTotals(TDataSet &notes, QString fullSQL, QObject *parent)
    : QObject(parent), m_notes(&notes), m_sql(std::move(fullSQL))
{
    connect(&notes, &TDataSet::dataSetChanged, this, [this] { forget(); });
    // The current record has its totals, whoever reads it.
    connect(&notes, &TDataSet::currentRowChanged, this, [this](int row) { Ensure(row); });
}

TNotaListTotals::~TNotaListTotals() = default;

void TNotaListTotals::forget()
{
    m_read.clear();
    m_statements = 0;
    // The fields may be made anew with the next opening.
    m_statement.reset();
    m_range.reset();
    m_nextRow = -1;
    m_totals.clear();
}

bool TNotaListTotals::WaitsForTotals(const TField *field) const
{
    if (!field) return false;
    return field->FieldKind == TFieldKind::fkCalculated ||
           NotaListTotalColumns().contains(field->FieldName, Qt::CaseInsensitive);
}

// Gives 0 when the dataset has no ID field or the value is not a number; readRows leaves out keys
// of 0 and below.
qint64 TNotaListTotals::idOf(int row) const
{
    const TField *id = m_notes->FindField(QStringLiteral("ID"));
    return id ? m_notes->RowValue(row, id).toLongLong() : 0;
}

bool TNotaListTotals::Read(int row) const
{
    return m_read.contains(idOf(row));
}

void TNotaListTotals::SetBatch(int notes)
{
    m_batch = std::max(1, notes);
    m_statement.reset();
    m_range.reset();
}

void TNotaListTotals::Ensure(int row)
{
    // A nested call during a read returns here, so storing values cannot start a second read on
    // the statement being fetched.
    if (m_reading || !m_notes->Active() || row < 0 || row >= m_notes->RowCount() || Read(row)) return;
    // A reader going down the rows (a sort, the find texts) reads a stretch of them at once.
    if (row == m_nextRow) {
        readStretch(row);
        return;
    }
    std::vector<int> rows{row};
    // Rows already read are passed over: from row 10, with 11 read and a batch of 3, rows 10, 12
    // and 13 are taken.
    for (int r = row + 1; r < m_notes->RowCount() && int(rows.size()) < m_batch; ++r)
        if (!Read(r)) rows.push_back(r);
    readRows(rows);
    m_nextRow = rows.back() + 1;
}

void TNotaListTotals::EnsureAll()
{
    if (m_reading || !m_notes->Active()) return;
    // The loop's own increment is taken off the row to go on with: 1000 unread rows are read as 0
    // to 511, then 512 to 999.
    for (int r = 0; r < m_notes->RowCount(); ++r)
        if (!Read(r)) r = readStretch(r) - 1;
}

int TNotaListTotals::readStretch(int row)
{
    // The unread rows from `row` on, as one range of keys (the notes are in the order of their key).
    std::vector<int> rows;
    for (int r = row; r < m_notes->RowCount() && int(rows.size()) < kStretch && !Read(r); ++r)
        rows.push_back(r);
    if (rows.empty()) return row + 1;
    readRows(rows, true);
    m_nextRow = rows.back() + 1;
    return m_nextRow;
}

void TNotaListTotals::readRows(const std::vector<int> &rows, bool range)
{
    m_reading = true;
    const auto done = qScopeGuard([this] { m_reading = false; });
    // The keys of the batch; a short batch repeats its first key, so one prepared statement serves.
    std::vector<qint64> ids;
    QHash<qint64, int> rowOfId;
    for (int r : rows) {
        const qint64 id = idOf(r);
        if (id <= 0) continue;
        ids.push_back(id);
        rowOfId.insert(id, r);
    }
    if (ids.empty()) return;
    // Read or not (an error), the batch is not asked for again: a note the statement no longer
    // finds keeps empty totals.
    const auto mark = qScopeGuard([&] {
        for (qint64 id : ids)
            m_read.insert(id);
    });
    TFbTransaction &tr = m_notes->Transaction();
    tr.ensureStarted();
    std::unique_ptr<TFbStatement> &st = range ? m_range : m_statement;
    if (!st || !st->isPrepared()) {
        QStringList keys;
        for (int i = 0; i < m_batch; ++i)
            keys << QStringLiteral(":K%1").arg(i);
        st = std::make_unique<TFbStatement>(m_notes->Connection());
        st->prepare(tr, m_sql + (range ? QStringLiteral("\nWHERE L.ID BETWEEN :LO AND :HI")
                                       : QStringLiteral("\nWHERE L.ID IN (") +
                                             keys.join(QStringLiteral(", ")) + QLatin1Char(')')));
        // Both statements select the same columns, so either one may rebuild this mapping for the
        // two of them.
        m_totals.clear();
        for (int c = 0; c < st->columnCount(); ++c) {
            const QString alias = st->columns()[size_t(c)].alias;
            const TField *f = NotaListTotalColumns().contains(alias, Qt::CaseInsensitive)
                                  ? m_notes->FindField(alias)
                                  : nullptr;
            m_totals.push_back(f);
        }
    }
    if (range) {
        // The lowest and highest keys are looked up, so rows in descending key order give a valid
        // range too.
        const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
        st->setParam(QStringLiteral("LO"), QVariant::fromValue<qint64>(*lo));
        st->setParam(QStringLiteral("HI"), QVariant::fromValue<qint64>(*hi));
    } else {
        // The prepared text has a fixed number of parameters, so the last key fills the rest: with
        // 3 keys and a batch of 64, K2 to K63 all hold the third. Repeats in an IN list do not
        // repeat rows.
        for (int i = 0; i < m_batch; ++i)
            st->setParam(i, QVariant::fromValue<qint64>(ids[size_t(std::min<int>(i, int(ids.size()) - 1))]));
    }
    st->execute(tr);
    ++m_statements;
    const int idColumn = st->columnIndex(QStringLiteral("ID"));
    while (st->fetch()) {
        const qint64 id = st->value(idColumn).toLongLong();
        const auto it = rowOfId.constFind(id);
        // A range can also return notes whose keys lie between the bounds without being among the
        // requested rows.
        if (it == rowOfId.constEnd()) continue;
        std::vector<std::pair<const TField *, QVariant>> values;
        for (int c = 0; c < int(m_totals.size()); ++c)
            if (m_totals[size_t(c)])
                values.emplace_back(m_totals[size_t(c)], st->isNull(c) ? QVariant() : st->value(c));
        m_notes->StoreFetchedValues(it.value(), values);
    }
    st->closeCursor();
}
