/*
 * Gives a test its own Firebird database in a temporary directory, built before the test body
 * runs. Tests can seed rows through exec and fillLists, work on them through conn, and check the
 * outcome with committed, which looks from a second attachment.
 */
#pragma once
#include "platform/dataset/DataSet.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/ExecSql.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh embedded database of a small schema of lists, their items and codes.
class DataSetDbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here leaves conn without a database; GoogleTest then skips the test
        // body.
        ASSERT_TRUE(dir.isValid());
        params.database = dir.filePath(QStringLiteral("DATASET.FDB"));
        conn.createDatabase(params);
        TFbTransaction tr(conn);
        // The order of schema() matters: the trigger needs LISTS, and ITEMS refers to both LISTS
        // and CODES. Committing after each statement makes a table permanent before a later one
        // builds on it.
        for (const QString &sql : schema()) {
            conn.executeImmediate(tr, sql);
            tr.commitRetaining();
        }
        tr.commit();
    }

    static QStringList schema()
    {
        return {
            QStringLiteral("CREATE TABLE LISTS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL, "
                           "YEAR_NR INTEGER, QTY INTEGER, PRICE NUMERIC(15,2), MADE DATE, STAMP VARCHAR(20), "
                           "CONSTRAINT UQ_LISTS_NAME UNIQUE (NAME))"),
            QStringLiteral("CREATE GENERATOR LISTS_ID_GEN"),
            // The trigger fills STAMP, so a post must read the row back to show it.
            QStringLiteral("CREATE TRIGGER LISTS_BI FOR LISTS BEFORE INSERT OR UPDATE AS BEGIN "
                           "NEW.STAMP = 'T' || NEW.ID || '-' || COALESCE(NEW.QTY, 0); END"),
            QStringLiteral("CREATE TABLE CODES (CODE VARCHAR(10) NOT NULL PRIMARY KEY, DESCR VARCHAR(40), "
                           "ACTIVE SMALLINT)"),
            QStringLiteral(
                "CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, LIST_ID INTEGER NOT NULL "
                "REFERENCES LISTS (ID) ON DELETE CASCADE, CODE VARCHAR(10) REFERENCES CODES (CODE), "
                "AMOUNT INTEGER, \"Remark\" VARCHAR(30))"),
            QStringLiteral("CREATE GENERATOR ITEMS_ID_GEN"),
        };
    }

    // Runs SQL in a transaction of its own and commits.
    void exec(const QString &sql) { ExecCommitted(conn, sql); }

    void fillLists(int count)
    {
        // Row 3 becomes 'Lijst 3' with year 2023, QTY 30 and PRICE 3.75, and the trigger stamps it
        // T3-30. The year wraps: row 5 gets 2020.
        for (int i = 1; i <= count; ++i)
            exec(QStringLiteral(
                     "INSERT INTO LISTS (ID, NAME, YEAR_NR, QTY, PRICE) VALUES (%1, 'Lijst %1', %2, %3, %4)")
                     .arg(i)
                     .arg(2020 + i % 5)
                     .arg(i * 10)
                     .arg(i * 1.25, 0, 'f', 2));
        // The rows carry explicit IDs, so the generator is moved past them; the next step of one
        // gives count + 1.
        exec(QStringLiteral("SET GENERATOR LISTS_ID_GEN TO %1").arg(count));
    }

    // One value as another attachment sees it (committed data only).
    QVariant committed(const QString &sql)
    {
        TFbConnection other;
        other.attach(params);
        TFbTransaction tr(other);
        tr.start();
        const QVariant v = TFbStatement::selectValue(tr, sql);
        tr.commit();
        return v;
    }

    // Declared before conn, so destroyed after it: the connection is gone before the directory is
    // removed.
    QTemporaryDir dir;
    TFbConnectParams params;
    TFbConnection conn;
};
