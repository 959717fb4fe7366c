#pragma once
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <vector>

class TDataSet;
class TField;

// A table model over a dataset for grids: one column per visible field, one
// row per fetched visible record (and the record being inserted). Rows come in
// windows through canFetchMore/fetchMore. Display text follows the fields'
// display formats; the edit role gives and takes the value.
class TDataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The stored value of a cell (the same as the edit role).
    static constexpr int ValueRole = Qt::UserRole + 1;
    // Header data of this role is the field's name (grids find their columns by it).
    static constexpr int FieldNameRole = Qt::UserRole + 1;
    // Header data of this role is the number pattern of a numeric field's display format.
    static constexpr int NumberFormatRole = Qt::UserRole + 2;

    explicit TDataSetModel(TDataSet *dataSet = nullptr, QObject *parent = nullptr);
    ~TDataSetModel() override;

    TDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(TDataSet *dataSet);
    TField *fieldAt(int column) const;
    int columnOf(const QString &fieldName) const;

    // The dataset's current record as a row, -1 when none.
    int currentRow() const;
    // Makes the row the dataset's current record (a pending edit elsewhere is posted first).
    // Returns false when that failed; the error is reported by errorOccurred.
    bool setCurrentRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // data() of a cell by row and column, without an index (for readers of many cells).
    QVariant cellData(int row, int column, int role) const;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Puts the dataset in edit mode on that record and sets the field; a text is read as typed.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Every row still to fetch, told as one insert (grids ask for it through GridFetchAll).
    Q_INVOKABLE void fetchAll();

Q_SIGNALS:
    void currentRowChanged(int row);
    // An error of the dataset while moving, editing or fetching (the view shows it).
    void errorOccurred(const QString &message);

private:
    void connectDataSet();
    void reset();
    void takeSnapshot();

    QPointer<TDataSet> m_dataSet;
    QStringList m_columns;          // field names
    std::vector<TField *> m_fields; // the fields of the columns, resolved once per snapshot
    int m_rows = 0;
    int m_pendingFirst = -1, m_pendingLast = -1;
    int m_removing = -1;
    int m_notifying = 0;
};
