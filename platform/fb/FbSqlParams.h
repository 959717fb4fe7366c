#pragma once
#include <QString>
#include <QStringList>

// SQL with ":NAME" parameters turned into "?" markers. String literals
// ('...' and q'{...}'), quoted identifiers and comments are left alone.
struct TFbSqlParams
{
    QString sql;       // the text with "?" in place of every parameter
    QStringList names; // per marker, in order: the upper-case name, or empty for a "?"

    static TFbSqlParams convert(const QString &sqlWithNames);
};
