#pragma once
// Small steps a data module or window repeats when it builds its datasets and ends its edits.
#include <QList>
#include <QString>
#include <QVariant>

class QObject;
class TDataSet;
class TDataSource;
class TFbTransaction;
class TQuery;

// A query owned by owner, named name (the objectName tests and controls find), running in the
// given transaction; sql may follow later.
TQuery *NewQuery(TFbTransaction &transaction, QObject *owner, const char *name, const QString &sql = {});

// Rows written to table by ID, a new row's ID from the generator.
void SetUpdatable(TDataSet &ds, const char *table, const char *generator);

// A data source over ds, owned by owner and named name.
TDataSource *NewDataSource(TDataSet *ds, QObject *owner, const char *name);

// Whether ds (may be null) holds an edited or inserted record.
bool IsEditing(const TDataSet *ds);
// Posts, or cancels, ds's pending edit; nothing when it has none.
void PostPending(TDataSet *ds);
void CancelPending(TDataSet *ds);

// The distinct non-null values of field over the rows ds has (every row fetched first).
QList<QVariant> DistinctRowValues(TDataSet &ds, const QString &field);

// Sets q's SQL to sql followed by a WHERE on column being one of keys, the keys bound as
// parameters (lists of at most 1,000 joined by OR, within the engine's limit on an IN list).
// No key: no row.
void SetSQLOnKeys(TQuery &q, const QString &sql, const QString &column, const QList<QVariant> &keys);
