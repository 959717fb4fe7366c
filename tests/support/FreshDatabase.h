#pragma once
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Makes a new, empty Quivane database (schema and first rows of db/quivane.sql)
// as <folder>/<fileName> with the embedded engine and returns its path: a copy
// of the template database that the test run makes once (a ctest fixture),
// or, without it, that this process makes with db/make_database.sh. Throws std::runtime_error when the
// database cannot be made or the file already exists.
QString MakeFreshDatabase(const QString &folder, const QString &fileName = QStringLiteral("QUIVANE.FDB"));

// A test fixture owning a temporary folder with a fresh database in it.
class FreshDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;

    const QString &dbPath() const { return m_dbPath; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_dbPath;
};
