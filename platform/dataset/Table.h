#pragma once
#include "platform/dataset/DataSet.h"

// A dataset over one table: all its columns, in IndexFieldNames order, written
// back to that table by its key (the primary key unless KeyFields says otherwise).
class TTable : public TDataSet
{
    Q_OBJECT
public:
    explicit TTable(TFbConnection &connection, QObject *parent = nullptr);

    QString TableName;       // set before Open
    QString IndexFieldNames; // order, "A;B"

protected:
    QString selectSQL() override;
    void bindSelectParams(TFbStatement &statement) override;
    void beforeOpen() override;

private:
    QString columnName(const QString &name) const;

    QString m_resolvedTable;
    QStringList m_columns;
};
