#pragma once
// Header only: the fixture needs the database, dataset and settings libraries,
// which the tests that use it link and tests/support itself does not.
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/ExecSql.h"
#include "tests/support/FreshDatabase.h"

#include <initializer_list>
#include <memory>
#include <vector>

// A fresh database attached on conn, filled by seed(), with the lists table
// (QUIVANEMASTER by ID) open on list 100 behind listSource, and the program's
// settings without the given values.
class ListDbTest : public FreshDatabaseTest
{
protected:
    explicit ListDbTest(std::initializer_list<const char *> clearedSettings)
        : m_clearedSettings(clearedSettings)
    {
    }

    // The rows of the test database.
    virtual void seed() = 0;

    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        settings.Company = MakerName;
        settings.ApplicName = QStringLiteral("Quivane");
        settings.Version = SettingsVersion;
        for (const char *key : m_clearedSettings)
            settings.DeleteValue(QLatin1String(key));
        params.database = dbPath();
        conn.attach(params);
        seed();
        lists = std::make_unique<TTable>(conn);
        lists->TableName = QStringLiteral("QUIVANEMASTER");
        lists->IndexFieldNames = QStringLiteral("ID");
        lists->Open();
        ASSERT_TRUE(lists->Locate(QStringLiteral("ID"), 100));
        listSource = std::make_unique<TDataSource>(lists.get());
    }

    // A module on listSource is to be freed before this runs.
    void TearDown() override
    {
        listSource.reset();
        lists.reset();
        conn.detach();
    }

    void exec(const QString &sql) { ExecCommitted(conn, sql); }

    // The first value of the statement's rows as another attachment sees them: only what is
    // committed.
    QVariant otherAttachmentValue(const QString &sql)
    {
        TFbConnection other;
        other.attach(params);
        TFbTransaction tr(other, {TFbTransactionOptions::Isolation::ReadCommitted, true});
        tr.start();
        QVariant v = TFbStatement::selectValue(tr, sql);
        tr.commit();
        other.detach();
        return v;
    }

    // A value as it is committed in the database.
    QVariant committed(const QString &sql)
    {
        TFbTransaction tr(conn, {TFbTransactionOptions::Isolation::ReadCommitted, true});
        tr.start();
        return TFbStatement::selectValue(tr, sql);
    }

    TFbConnectParams params;
    TFbConnection conn;
    TPXRegistry settings;
    std::unique_ptr<TTable> lists;
    std::unique_ptr<TDataSource> listSource;

private:
    std::vector<const char *> m_clearedSettings;
};
