#pragma once
#include <QSortFilterProxyModel>
#include <QVariant>

// The rows of a model whose field equals a key value: the detail rows of one
// master row (package lines of one delivered lot).
class TGridKeyFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TGridKeyFilterModel(QObject *parent = nullptr) : QSortFilterProxyModel(parent) {}

    void setKey(const QString &field, const QVariant &value);
    QString keyField() const { return m_field; }
    QVariant keyValue() const { return m_value; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_field;
    QVariant m_value;
};
