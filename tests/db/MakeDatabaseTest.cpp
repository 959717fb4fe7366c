// db/make_database.sh: makes the database once, never overwrites one, and
// leaves nothing behind when it fails.
#include "tests/db/Isql.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ScriptRun
{
    int exitCode = -1;
    QString output;
};

// An empty isql leaves the script with the inherited environment. Otherwise ISQL is added to a
// copy of it, so that PATH and the other variables stay available.
ScriptRun MakeDatabase(const QStringList &args, const QString &isql = QString())
{
    QProcess p;
    if (!isql.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISQL"), isql);
        p.setProcessEnvironment(env);
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral(QUIVANE_SOURCE_DIR "/db/make_database.sh")} + args);
    p.waitForFinished(120000);
    // A crashed script counts as -1, so it cannot pass for exit code 0.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

} // namespace

TEST(MakeDatabaseTest, MakesTheDatabaseInANewFolderAndNeverOverwritesIt)
{
    QTemporaryDir dir;
    // Two missing folder levels, an apostrophe and a blank: the script has to create the parents
    // and quote the path correctly.
    const QString folder = dir.path() + QStringLiteral("/it's here/dbase");
    const ScriptRun first = MakeDatabase({folder});
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    const QString db = folder + QStringLiteral("/QUIVANE.FDB");
    ASSERT_TRUE(QFile::exists(db));
    // Hidden files are listed too, so a leftover whose name starts with a dot also fails the test.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("QUIVANE.FDB")});
    EXPECT_EQ(QueryValue(db, QStringLiteral("SELECT APPLICNAME FROM SETTINGS;")), QStringLiteral("Quivane"));

    // Marks the database. A newly made one has no DBASEVERSION, so reading 'mine' after the second
    // run shows that the file was kept.
    ASSERT_TRUE(RunIsql(db, QStringLiteral("UPDATE SETTINGS SET DBASEVERSION = 'mine';")).ok());
    const ScriptRun second = MakeDatabase({folder});
    EXPECT_EQ(second.exitCode, 2) << second.output.toStdString();
    EXPECT_EQ(QueryValue(db, QStringLiteral("SELECT DBASEVERSION FROM SETTINGS;")), QStringLiteral("mine"));
}

TEST(MakeDatabaseTest, AFailedRunLeavesNoDatabase)
{
    QTemporaryDir dir;
    // An isql that builds the whole database and then reports a failure.
    const QString fake = dir.filePath(QStringLiteral("isql-fails"));
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nisql-fb \"$@\"\nexit 1\n");
    // Closing writes out the buffered text and must come before the run, since Linux refuses to
    // execute a file that is still open for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString folder = dir.filePath(QStringLiteral("dbase"));
    const ScriptRun run = MakeDatabase({folder}, fake);
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    // The list is also empty when the folder itself does not exist, so both outcomes pass.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(MakeDatabaseTest, RefusesAFileNameThatLeavesTheFolder)
{
    QTemporaryDir dir;
    const ScriptRun run = MakeDatabase({dir.path(), QStringLiteral("../QUIVANE.FDB")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/../QUIVANE.FDB")));
}
