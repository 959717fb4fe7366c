#pragma once
#include <QString>
#include <QStringList>
#include <ostream>

// Runs SQL on a database through isql-fb (embedded engine, UTF8). One call is
// one transaction: committed when every statement ran, rolled back at the
// first failing statement (which ends the run).
struct IsqlResult
{
    int exitCode = -1;
    QString output; // query rows and messages
    QString errors; // the engine's error text of the failing statement
    bool ok() const { return exitCode == 0 && errors.isEmpty(); }
};

IsqlResult RunIsql(const QString &database, const QString &sql);

// The rows of a one-column query, each trimmed; a null shows as "<null>".
// Empty values are not returned. Fails the current test on an engine error.
QStringList QueryRows(const QString &database, const QString &select);

// The single value of a one-row, one-column query ("" when there is no row).
QString QueryValue(const QString &database, const QString &select);

// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
