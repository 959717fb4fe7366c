#include "platform/dataset/DataSetHelpers.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbTransaction.h"

TQuery *NewQuery(TFbTransaction &transaction, QObject *owner, const char *name, const QString &sql)
{
    auto *q = new TQuery(transaction.connection(), owner);
    q->setObjectName(QString::fromLatin1(name));
    if (!sql.isEmpty()) q->SetSQL(sql);
    q->SetTransaction(&transaction);
    return q;
}

void SetUpdatable(TDataSet &ds, const char *table, const char *generator)
{
    ds.UpdateTable = QString::fromLatin1(table);
    ds.KeyFields = QStringLiteral("ID");
    ds.GeneratorName = QString::fromLatin1(generator);
}

TDataSource *NewDataSource(TDataSet *ds, QObject *owner, const char *name)
{
    auto *s = new TDataSource(ds, owner);
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

bool IsEditing(const TDataSet *ds)
{
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

void PostPending(TDataSet *ds)
{
    if (IsEditing(ds)) ds->Post();
}

void CancelPending(TDataSet *ds)
{
    if (IsEditing(ds)) ds->Cancel();
}
