/*
 * Gives each test its own new database file in a temporary directory, with conn attached and the
 * tables created. A test builds its transactions and statements on conn, and can attach further
 * connections with params.
 */
#pragma once
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A fresh embedded database of the tests' own small schema, attached as conn.
class FbDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(dir.isValid());
        params.database = dir.filePath(QStringLiteral("TEST.FDB"));
        params.user = QStringLiteral("SYSDBA");
        conn.createDatabase(params);
        TFbTransaction tr(conn);
        for (const QString &ddl : schema()) {
            conn.executeImmediate(tr, ddl);
            // Makes each table permanent before the next statement, as CHILD refers to PARENT;
            // retaining keeps tr active for the rest.
            tr.commitRetaining();
        }
        tr.commit();
    }

    // Order matters: PARENT has to come before the foreign key on it.
    static QStringList schema()
    {
        return {
            QStringLiteral("CREATE TABLE PARENT (ID INTEGER NOT NULL, NAME VARCHAR(40) NOT NULL, "
                           "CODE VARCHAR(10), QTY INTEGER, "
                           "CONSTRAINT PK_PARENT PRIMARY KEY (ID), "
                           "CONSTRAINT UQ_PARENT_CODE UNIQUE (CODE), "
                           "CONSTRAINT CK_PARENT_QTY CHECK (QTY >= 0))"),
            QStringLiteral("CREATE TABLE CHILD (ID INTEGER NOT NULL, PARENT_ID INTEGER NOT NULL, "
                           "CONSTRAINT PK_CHILD PRIMARY KEY (ID), "
                           "CONSTRAINT FK_CHILD_PARENT FOREIGN KEY (PARENT_ID) REFERENCES PARENT (ID))"),
            QStringLiteral("CREATE TABLE VALS (ID INTEGER NOT NULL PRIMARY KEY, SI SMALLINT, BI BIGINT, "
                           "DBL DOUBLE PRECISION, FL FLOAT, N2 NUMERIC(15,2), N4 NUMERIC(18,4), "
                           "D3 DECIMAL(9,3), VC VARCHAR(20), CH CHAR(5), DT DATE, TM TIME, TS TIMESTAMP, "
                           "BO BOOLEAN, TXT BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY, "
                           "OCT CHAR(4) CHARACTER SET OCTETS)"),
            QStringLiteral("CREATE GENERATOR GEN_VALS"),
        };
    }

    // Declared first and so destroyed last: conn is gone before the directory with its database is
    // removed.
    QTemporaryDir dir;
    TFbConnectParams params;
    TFbConnection conn;
};
