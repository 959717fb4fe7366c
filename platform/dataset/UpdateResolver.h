#pragma once

#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class TFbStatement;
class TFbTransaction;

// A column of the dataset's table as the record to write holds it.
struct TResolverColumn
{
    QString column;       // name in the table
    QVariant value;       // the value to write
    QVariant oldValue;    // the value as read, as the field holds it (updates)
    QVariant storedValue; // the value as read, as the engine gave it: the row must still hold it
    bool changed = false; // assigned since the edit began and written by updates
    bool autoInc = false; // left to the table's trigger while it has no value
    bool blob = false;    // not re-read, and not compared when the row is deleted
};

// A key field of the dataset: which table column it names, and its value as the engine gave it.
struct TResolverKey
{
    QString fieldName;
    QString column; // empty when the field is not of the written table
    QVariant value;
};

struct TResolverStatement
{
    QString sql; // empty: nothing to write
    std::vector<QVariant> params;
    // The key part of the WHERE clause, and how many of params it takes after keyFrom.
    QString keyWhere;
    std::size_t keyFrom = 0;
    std::size_t keyCount = 0;
};

// Writes one record of a dataset to its table when the dataset has no statements of its
// own: builds the INSERT, UPDATE or DELETE, finds the row by its key and reads back what
// the table made of it. An UPDATE only matches a row that still holds the values read of
// the columns it writes, a DELETE one that still holds every value read (BLOBs aside), so
// a change another user made meanwhile is never overwritten unseen.
class TUpdateResolver
{
public:
    TUpdateResolver(QString owner, QString table);

    // INSERT of the assigned columns, re-reading every non-BLOB column of the table.
    TResolverStatement insertStatement(const std::vector<TResolverColumn> &columns) const;
    // UPDATE of the columns whose value changed; empty when none did.
    TResolverStatement updateStatement(const std::vector<TResolverColumn> &columns,
                                       const std::vector<TResolverKey> &keys) const;
    TResolverStatement deleteStatement(const std::vector<TResolverColumn> &columns,
                                       const std::vector<TResolverKey> &keys) const;

    // Runs a statement that must write exactly one row; gives the re-read columns by name.
    // When no row matched: EUpdateConflict, telling whether the row is still there.
    std::vector<std::pair<QString, QVariant>> execute(TFbStatement &statement, TFbTransaction &transaction,
                                                      const TResolverStatement &write) const;

    static QString quoteIdentifier(const QString &name);

private:
    QString returningClause(const std::vector<TResolverColumn> &columns) const;
    QString whereClause(const std::vector<TResolverKey> &keys, std::vector<QVariant> &params) const;
    bool rowExists(TFbTransaction &transaction, const TResolverStatement &write) const;

    QString m_owner;
    QString m_table;
};
