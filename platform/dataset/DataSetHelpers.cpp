/*
 * Sets up queries, data sources and update settings, and ends pending edits after testing the
 * state for the caller. The last two functions can be chained: one collects a field's distinct
 * values, the other turns such a list into an IN condition on bound parameters. No dataset is
 * opened here; that stays with the caller.
 */
#include "platform/dataset/DataSetHelpers.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbTransaction.h"

#include <QSet>
#include <algorithm>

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

QList<QVariant> DistinctRowValues(TDataSet &ds, const QString &field)
{
    QList<QVariant> out;
    // A closed dataset gives an empty list, while an unknown field of an open one throws from
    // FieldByName.
    if (!ds.Active()) return out;
    const TField *f = ds.FieldByName(field);
    ds.FetchAll();
    QSet<QString> seen;
    for (int row = 0; row < ds.RowCount(); ++row) {
        const QVariant v = ds.RowValue(row, f);
        if (!v.isValid() || v.isNull()) continue;
        // Values are compared by their text, so the number 1 and the text "1" count as one; the
        // first one met is kept, in row order.
        if (!seen.contains(v.toString())) {
            seen.insert(v.toString());
            out << v;
        }
    }
    return out;
}

void SetSQLOnKeys(TQuery &q, const QString &sql, const QString &column, const QList<QVariant> &keys)
{
    constexpr qsizetype perList = 1000;
    QStringList lists;
    // With 2,500 keys this makes three lists, KEY_0 to KEY_999, KEY_1000 to KEY_1999 and KEY_2000
    // to KEY_2499; numbering runs on across them.
    for (qsizetype from = 0; from < keys.size(); from += perList) {
        QStringList names;
        for (qsizetype i = from; i < std::min(keys.size(), from + perList); ++i)
            names << QStringLiteral(":KEY_%1").arg(i);
        lists << column + QStringLiteral(" IN (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // WHERE is appended directly, so sql must end in white space and have no WHERE of its own.
    q.SetSQL(sql + QStringLiteral("WHERE (") +
             (lists.isEmpty() ? QStringLiteral("1 = 0") : lists.join(QStringLiteral(" OR "))) +
             QLatin1Char(')'));
    for (qsizetype i = 0; i < keys.size(); ++i)
        q.ParamByName(QStringLiteral("KEY_%1").arg(i)).Value = keys[i];
}
