#pragma once
#include "platform/dataset/DataSet.h"

#include <QVariantList>

// A dataset whose rows live in memory: declared fields (or those of another dataset), rows
// appended by the program, kept in the order of one index field, shown through the client filter.
// Posts and deletes change only the memory; it can stand under a grid or a report like any dataset.
class TMemTable : public TDataSet
{
    Q_OBJECT
public:
    explicit TMemTable(QObject *parent = nullptr);

    // Declares a data field for every field of source (calculated and lookup ones included) with
    // its type, size, label and format; before opening.
    void CopyFieldDefs(const TDataSet &source);
    // Opens it empty ("CreateDataSet").
    void CreateDataSet() { Open(); }
    // Drops every row; it stays open.
    void EmptyDataSet() { clearMemoryRows(); }
    // Appends a row, values in field order.
    void AppendRecord(const QVariantList &values) { appendMemoryRow(values); }
    // Source's field of each field of this table, by name (null: none).
    std::vector<const TField *> FieldMap(const TDataSet &source) const;

    // The view's order: one field, ascending (empty: the order of appending). Rows appended later
    // go to their place; a row changed by a post stays where it is until the filter or index is set again.
    void SetIndexFieldName(const QString &name);
    const QString &IndexFieldName() const { return m_index; }

protected:
    bool inMemory() const override { return true; }
    QString selectSQL() override { return {}; }

private:
    QString m_index;
};
