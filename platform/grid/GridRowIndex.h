#pragma once
#include <QAbstractProxyModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

// The rows of a model by the value of one field, found in memory: the detail
// rows of a master row without a pass over the whole model per master. Built
// on first use (fetching every row) and again after the model changed; rows
// inserted are found after the events of the moment are handled.
class TGridRowIndex : public QObject
{
    Q_OBJECT
public:
    TGridRowIndex(QAbstractItemModel *model, const QString &field, QObject *parent = nullptr);

    QAbstractItemModel *model() const { return m_model; }
    const QString &field() const { return m_field; }
    // Source rows whose field equals the key, in model order.
    QList<int> rows(const QVariant &key);

Q_SIGNALS:
    // The model changed; rows found before may be wrong.
    void changed();

private:
    void build();
    void invalidate();

    QPointer<QAbstractItemModel> m_model;
    QString m_field;
    QHash<qint64, QList<int>> m_numbers;
    QHash<QString, QList<int>> m_texts;
    bool m_built = false;
    bool m_changePending = false;
};

// The rows of one key of an index, as a flat model with the source's columns.
class TGridRowListModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    TGridRowListModel(TGridRowIndex *index, const QVariant &key, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void reload();

    QPointer<TGridRowIndex> m_index;
    QVariant m_key;
    QList<int> m_rows;
    QHash<int, int> m_proxyRow; // source row -> row here
};
