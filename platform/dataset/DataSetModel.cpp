/*
 * Shows a dataset to Qt item views as a flat table. The model keeps a snapshot of the visible
 * fields and the row count, and moves it on only inside Qt's begin and end calls, driven by the
 * dataset's signals, so views see a count that agrees with what was announced. Cell values are not
 * copied but read from the dataset on demand. Edits and row changes go the other way, through the
 * dataset's current record, and its errors come out as errorOccurred. While a change is being
 * announced, a counter holds back further fetching.
 */
#include "platform/dataset/DataSetModel.h"

#include "platform/dataset/DataSet.h"

TDataSetModel::TDataSetModel(TDataSet *dataSet, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSet(dataSet);
}

TDataSetModel::~TDataSetModel() = default;

void TDataSetModel::setDataSet(TDataSet *dataSet)
{
    beginResetModel();
    // The old dataset's signals are cut before the pointer changes, or its later changes would be
    // applied to the snapshot of the new one.
    if (m_dataSet) disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    connectDataSet();
    takeSnapshot();
    endResetModel();
}

void TDataSetModel::connectDataSet()
{
    if (!m_dataSet) return;
    TDataSet *ds = m_dataSet;
    // The dataset is going away with its fields, so the snapshot is emptied here without asking
    // the dataset anything.
    connect(ds, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_columns.clear();
        m_fields.clear();
        m_rows = 0;
        endResetModel();
    });
    connect(ds, &TDataSet::dataSetChanged, this, &TDataSetModel::reset);
    // The range is kept until the rows are in, because the count may grow only between the begin
    // and end calls.
    connect(ds, &TDataSet::rowsAboutToBeInserted, this, [this](int first, int last) {
        m_pendingFirst = first;
        m_pendingLast = last;
        beginInsertRows(QModelIndex(), first, last);
    });
    connect(ds, &TDataSet::rowsInserted, this, [this](int, int) {
        // Rows 5 to 7 add 3. The count is raised before endInsertRows because views ask for
        // rowCount while that call runs.
        m_rows += m_pendingLast - m_pendingFirst + 1;
        m_pendingFirst = m_pendingLast = -1;
        ++m_notifying;
        endInsertRows();
        --m_notifying;
    });
    connect(ds, &TDataSet::rowAboutToBeRemoved, this, [this](int row) {
        m_removing = row;
        beginRemoveRows(QModelIndex(), row, row);
    });
    connect(ds, &TDataSet::rowRemoved, this, [this](int) {
        --m_rows;
        m_removing = -1;
        // Views may ask for more rows in answer to endRemoveRows; the raised counter makes
        // canFetchMore say no until they are done.
        ++m_notifying;
        endRemoveRows();
        --m_notifying;
    });
    connect(ds, &TDataSet::rowChanged, this, [this](int row) {
        // A row beyond the snapshot, or a table without columns, has no valid index to report.
        if (row >= 0 && row < m_rows && !m_columns.isEmpty())
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    connect(ds, &TDataSet::currentRowChanged, this, &TDataSetModel::currentRowChanged);
}

// Rebuilds columns and row count from the dataset; a closed one leaves both empty. The column
// numbers count visible fields only, so with the second of three fields hidden, column 1 is the
// third field. Callers wrap this in a model reset.
void TDataSetModel::takeSnapshot()
{
    m_columns.clear();
    m_fields.clear();
    m_rows = 0;
    if (!m_dataSet) return;
    if (m_dataSet->Active())
        for (TField *f : m_dataSet->Fields())
            if (f->Visible) {
                m_columns << f->FieldName;
                m_fields.push_back(f);
            }
    m_rows = m_dataSet->Active() ? m_dataSet->RowCount() : 0;
}

void TDataSetModel::reset()
{
    beginResetModel();
    takeSnapshot();
    ++m_notifying;
    endResetModel();
    --m_notifying;
}

TField *TDataSetModel::fieldAt(int column) const
{
    // The field pointers belong to the dataset, so none is handed out once it is gone.
    if (!m_dataSet || column < 0 || column >= int(m_fields.size())) return nullptr;
    return m_fields[size_t(column)];
}

int TDataSetModel::columnOf(const QString &fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(fieldName, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TDataSetModel::currentRow() const
{
    return m_dataSet && m_dataSet->Active() ? m_dataSet->CurrentRow() : -1;
}

bool TDataSetModel::setCurrentRow(int row)
{
    // The row is checked against the dataset's own count, as the move happens there and not in the
    // snapshot.
    if (!m_dataSet || !m_dataSet->Active() || row < 0 || row >= m_dataSet->RowCount()) return false;
    // No move is requested for the row already current, so setData can change several cells of one
    // record in turn.
    if (m_dataSet->CurrentRow() == row) return true;
    try {
        // Rows count from 0 and record numbers from 1, so row 4 is record 5.
        m_dataSet->SetRecNo(row + 1);
    } catch (const EAbort &) {
        // An abort is a silent refusal: the caller gets false but no message is emitted.
        return false;
    } catch (const EQuivaneError &e) {
        Q_EMIT errorOccurred(e.message());
        return false;
    }
    // The dataset may have ended up on another row, so success is judged by where it stands now.
    return m_dataSet->CurrentRow() == row;
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid()) return {};
    return cellData(index.row(), index.column(), role);
}

QVariant TDataSetModel::cellData(int row, int column, int role) const
{
    // The snapshot and the dataset can differ while a change is under way, so a row must exist in
    // both before it is read.
    if (row < 0 || row >= m_rows || !m_dataSet || !m_dataSet->Active() || row >= m_dataSet->RowCount())
        return {};
    const TField *f = fieldAt(column);
    if (!f) return {};
    try {
        switch (role) {
        case Qt::DisplayRole:
            return m_dataSet->RowDisplayText(row, f);
        case Qt::EditRole:
        case ValueRole: {
            // An empty value is a valid null, so that a caller needs no second question.
            QVariant v = m_dataSet->RowValue(row, f);
            return v.isValid() ? v : QVariant::fromValue(nullptr);
        }
        case Qt::TextAlignmentRole: {
            Qt::Alignment a = Qt::AlignVCenter;
            switch (f->Alignment) {
            case TAlignment::taLeftJustify:
                a |= Qt::AlignLeft;
                break;
            case TAlignment::taRightJustify:
                a |= Qt::AlignRight;
                break;
            case TAlignment::taCenter:
                a |= Qt::AlignHCenter;
                break;
            case TAlignment::taDefault:
                a |= f->IsNumeric() ? Qt::AlignRight : Qt::AlignLeft;
                break;
            }
            return QVariant::fromValue(a);
        }
        default:
            return {};
        }
    } catch (const EQuivaneError &) {
        // a value that cannot be read shows as empty
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        const TField *f = fieldAt(section);
        if (!f) return {};
        if (role == Qt::DisplayRole) return f->DisplayName();
        if (role == FieldNameRole) return f->FieldName;
        if (role == NumberFormatRole) {
            // Date and time fields give an empty text here even when they have a DisplayFormat, so
            // a caller does not apply a date pattern to a number.
            const bool dated = f->DataType == TFieldType::ftDate || f->DataType == TFieldType::ftTime ||
                               f->DataType == TFieldType::ftDateTime;
            return dated ? QString() : f->DisplayFormat;
        }
        return {};
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const TField *f = fieldAt(index.column());
    if (f && f->CanModify()) fl |= Qt::ItemIsEditable;
    return fl;
}

// Writes one cell by making its row current, putting the dataset in edit mode and setting the
// field. Nothing is posted here: the value stays in the pending edit until the dataset is posted
// or cancelled. A refused move or edit returns false.
bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    TField *f = fieldAt(index.column());
    // The move has to come first, since Edit works on the current record and not on the index.
    if (!f || !setCurrentRow(index.row())) return false;
    try {
        m_dataSet->Edit();
        // Text for a field of another type, such as "12" for a number, goes through SetAsString
        // for the field to convert; other values are handed over as they are.
        if (value.typeId() == QMetaType::QString && f->DataType != TFieldType::ftString &&
            f->DataType != TFieldType::ftMemo)
            f->SetAsString(value.toString());
        else
            f->SetValue(value);
    } catch (const EAbort &) {
        return false;
    } catch (const EQuivaneError &e) {
        Q_EMIT errorOccurred(e.message());
        return false;
    }
    return true;
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    // No rows are fetched while listeners hear of a change: they would see rows arrive in the
    // middle of it.
    return !parent.isValid() && m_dataSet && m_notifying == 0 && m_dataSet->CanFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_dataSet || m_notifying > 0) return;
    try {
        // The returned count is not needed: new rows reach the model through the dataset's
        // signals, which update the snapshot.
        m_dataSet->FetchMore();
    } catch (const EQuivaneError &e) {
        Q_EMIT errorOccurred(e.message());
    }
}

void TDataSetModel::fetchAll()
{
    // The same guard as in fetchMore: a call made from within an announcement does nothing, and
    // the caller is not told.
    if (!m_dataSet || m_notifying > 0) return;
    try {
        m_dataSet->FetchAll();
    } catch (const EQuivaneError &e) {
        Q_EMIT errorOccurred(e.message());
    }
}
