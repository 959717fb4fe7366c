/*
 * Finds rows by the value of one field through two hashes, one for whole numbers and one for
 * texts, and shows the rows of one key as a flat proxy model. The first rows() after a change
 * fills the hashes; a change in the source empties them and leads to changed() only if they had
 * been filled. A list model then resets itself and asks rows() again, which readies the index to
 * report the next change. While it fills the hashes the index blocks its own signals, and its
 * handlers for changes then do nothing.
 */
#include "platform/grid/GridRowIndex.h"

#include "platform/grid/GridColumn.h"
#include "platform/grid/GridFormat.h"

#include <cmath>

namespace {

// Whole numbers (the usual keys) as themselves, other values as text.
bool wholeNumber(const QVariant &v, qint64 &n)
{
    if (!v.isValid() || v.isNull() || !GridIsNumber(v)) return false;
    const double d = v.toDouble();
    // 9e15 lies just under 2^53, up to which a double holds every whole number exactly, so the
    // cast cannot round or overflow. 12.0 becomes 12, 12.5 goes to the texts; NaN fails the first
    // test, infinity the second.
    if (d != std::trunc(d) || std::abs(d) > 9e15) return false;
    n = static_cast<qint64>(d);
    return true;
}

QString textKey(const QVariant &v)
{
    // Rows without a value are filed under the empty text, where a null key finds them.
    if (!v.isValid() || v.isNull()) return {};
    // 17 digits keep any two different doubles apart.
    return GridIsNumber(v) ? QString::number(v.toDouble(), 'g', 17) : v.toString();
}

} // namespace

TGridRowIndex::TGridRowIndex(QAbstractItemModel *model, const QString &field, QObject *parent)
    : QObject(parent), m_model(model), m_field(field)
{
    if (!model) return;
    connect(model, &QAbstractItemModel::modelReset, this, &TGridRowIndex::invalidate);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TGridRowIndex::invalidate);
    // Rows come in windows while a dataset is read: the rows found are renewed once, afterwards.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (signalsBlocked()) return;
        const bool wasBuilt = m_built;
        m_built = false;
        m_numbers.clear();
        m_texts.clear();
        // The first window clears m_built, so later ones stop here; if rows() built again in
        // between, m_changePending still holds it to one signal.
        if (!wasBuilt || m_changePending) return;
        m_changePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the signal, so that an insertion caused by a listener can queue
                // the next one.
                m_changePending = false;
                Q_EMIT changed();
            },
            Qt::QueuedConnection);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TGridRowIndex::invalidate);
    connect(model, &QAbstractItemModel::rowsMoved, this, &TGridRowIndex::invalidate);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                const int c = m_model ? GridFindField(m_model, m_field) : -1;
                if (c >= from.column() && c <= to.column()) invalidate();
            });
}

QList<int> TGridRowIndex::rows(const QVariant &key)
{
    if (!m_built) build();
    // A number also finds its text and a text its number, as the values compare in the grid.
    qint64 n = 0;
    bool whole = wholeNumber(key, n);
    if (whole) {
        if (const auto it = m_numbers.constFind(n); it != m_numbers.cend()) return *it;
    }
    const QString text = textKey(key);
    if (const auto it = m_texts.constFind(text); it != m_texts.cend()) return *it;
    // A text key "12" missing from m_texts is read as 12 and sought among the numbers; "A12" does
    // not parse and gives an empty list.
    if (!whole) n = text.toLongLong(&whole);
    return whole ? m_numbers.value(n) : QList<int>();
}

void TGridRowIndex::build()
{
    m_numbers.clear();
    m_texts.clear();
    // Set before the early returns: without a model or the field the index counts as built and
    // empty, and is not tried again until a change.
    m_built = true;
    if (!m_model) return;
    // Fetching inserts rows, which would mark the index stale while it is built.
    const QSignalBlocker block(this);
    GridFetchAll(m_model);
    const int c = GridFindField(m_model, m_field);
    if (c < 0) return;
    const int rows = m_model->rowCount();
    m_numbers.reserve(rows);
    // Going upwards keeps each list in model order.
    for (int r = 0; r < rows; ++r) {
        const QVariant v = GridModelValue(m_model, r, c);
        qint64 n = 0;
        if (wholeNumber(v, n))
            m_numbers[n].append(r);
        else
            m_texts[textKey(v)].append(r);
    }
}

void TGridRowIndex::invalidate()
{
    if (signalsBlocked()) return;
    const bool wasBuilt = m_built;
    m_built = false;
    m_numbers.clear();
    m_texts.clear();
    // Nothing was found since the last change: no one needs to look again.
    if (wasBuilt) Q_EMIT changed();
}

TGridRowListModel::TGridRowListModel(TGridRowIndex *index, const QVariant &key, QObject *parent)
    : QAbstractProxyModel(parent), m_index(index), m_key(key)
{
    if (!index || !index->model()) return;
    QAbstractItemModel *source = index->model();
    QAbstractProxyModel::setSourceModel(source);
    connect(index, &TGridRowIndex::changed, this, &TGridRowListModel::reload);
    // The index connected to the source earlier, so when the key field changes its reload has
    // already run and m_proxyRow is current here.
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                for (int r = from.row(); r <= to.row(); ++r) {
                    const auto it = m_proxyRow.constFind(r);
                    if (it == m_proxyRow.cend()) continue;
                    // Rows adjacent here may lie apart in the source, so each is reported alone:
                    // with source rows 3 and 8 shown, a change of 3 to 8 reports rows 0 and 1.
                    Q_EMIT dataChanged(this->index(*it, from.column()), this->index(*it, to.column()), roles);
                }
            });
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    // columnCount() reads the source directly, so the reset must begin before the source's columns
    // change.
    connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::columnsInserted, this, [this] { endResetModel(); });
    connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::columnsRemoved, this, [this] { endResetModel(); });
    m_rows = index->rows(key);
    for (int i = 0; i < m_rows.size(); ++i)
        m_proxyRow.insert(m_rows[i], i);
}

void TGridRowListModel::reload()
{
    beginResetModel();
    m_rows = m_index ? m_index->rows(m_key) : QList<int>();
    m_proxyRow.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_proxyRow.insert(m_rows[i], i);
    endResetModel();
}

QModelIndex TGridRowListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TGridRowListModel::parent(const QModelIndex &) const
{
    return {};
}

int TGridRowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TGridRowListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

QModelIndex TGridRowListModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // An index kept from before a reload may point past a list that has become shorter.
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= m_rows.size()) return {};
    return sourceModel()->index(m_rows[proxyIndex.row()], proxyIndex.column());
}

QModelIndex TGridRowListModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid()) return {};
    const auto it = m_proxyRow.constFind(sourceIndex.row());
    return it == m_proxyRow.cend() ? QModelIndex() : index(*it, sourceIndex.column());
}

QVariant TGridRowListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (!sourceModel()) return {};
    // The base class finds the column through a cell of row 0, so an empty list would lose its
    // captions.
    if (orientation == Qt::Horizontal) return sourceModel()->headerData(section, orientation, role);
    return QAbstractProxyModel::headerData(section, orientation, role);
}
