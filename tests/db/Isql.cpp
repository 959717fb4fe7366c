/*
 * Feeds SQL to the isql-fb client in a child process and turns its printed text into results for
 * the tests. QueryValue builds on QueryRows and that on RunIsql, so each query starts a process
 * and a connection of its own. A statement must bring its own semicolon, because only a line break
 * is added after the text.
 */
#include "tests/db/Isql.h"

#include <QProcess>
#include <gtest/gtest.h>

IsqlResult RunIsql(const QString &database, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                                        QStringLiteral("UTF8"), database});
    IsqlResult r;
    if (!p.waitForStarted(10000)) {
        r.errors = QStringLiteral("isql-fb could not be started");
        return r;
    }
    p.write((QStringLiteral("SET HEADING OFF;\n") + sql + QLatin1Char('\n')).toUtf8());
    // This gives isql its end of input, at which it exits; without it the wait below would last
    // its full 60 seconds.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.errors = QStringLiteral("isql-fb did not finish");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    r.errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

QStringList QueryRows(const QString &database, const QString &select)
{
    const IsqlResult r = RunIsql(database, select);
    EXPECT_TRUE(r.ok()) << select.toStdString() << "\n" << r.errors.toStdString();
    QStringList rows;
    for (const QString &line : r.output.split(QLatin1Char('\n'))) {
        const QString v = line.trimmed();
        if (!v.isEmpty()) rows << v;
    }
    return rows;
}

QString QueryValue(const QString &database, const QString &select)
{
    const QStringList rows = QueryRows(database, select);
    EXPECT_LE(rows.size(), 1) << select.toStdString();
    return rows.value(0);
}
