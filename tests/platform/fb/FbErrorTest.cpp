/*
 * Provokes real engine errors on a test database and checks how EFbError classifies them. The
 * tests pass a failing call to errorOf, which catches the exception and hands it back, so one test
 * can examine several failures in turn. The cases cover constraint violations and a missing table,
 * conflicts between transactions that overlap, and the message hook of a connection together with
 * a failed attach. The order of starts and commits decides which conflict arises, so those steps
 * cannot be moved freely.
 */
#include "FbTestDatabase.h"

#include "platform/fb/FbStatement.h"

#include <functional>
#include <ibase.h>

namespace {
class FbErrorTest : public FbDatabaseTest
{
protected:
    // The statement lives only for this call, while the transaction stays open for the caller, who
    // decides when to commit.
    void run(TFbTransaction &tr, const QString &sql)
    {
        TFbStatement st(conn);
        st.prepare(tr, sql);
        st.execute();
    }
    // The exception is returned by value, so it can be inspected after the handler has ended.
    EFbError errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const EFbError &e) {
            return e;
        }
        // ADD_FAILURE marks the test as failed without leaving the function, so a value must still
        // be returned. The empty client error serves only for that.
        ADD_FAILURE() << "no error";
        return EFbError::clientError(QString());
    }
};
} // namespace

TEST_F(FbErrorTest, ConstraintViolationsAreClassifiedByCode)
{
    TFbTransaction tr(conn);
    tr.start();
    // Parent 1 with code X and its child 1 are the rows that the duplicate key, duplicate code and
    // delete below collide with.
    run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME, CODE) VALUES (1, 'a', 'X')"));
    run(tr, QStringLiteral("INSERT INTO CHILD (ID, PARENT_ID) VALUES (1, 1)"));

    const EFbError pk =
        errorOf([&] { run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (1, 'b')")); });
    EXPECT_TRUE(pk.isUniqueViolation());
    EXPECT_FALSE(pk.isForeignKeyViolation());
    EXPECT_EQ(pk.constraintName(), QStringLiteral("PK_PARENT"));
    EXPECT_EQ(pk.tableName(), QStringLiteral("PARENT"));
    EXPECT_EQ(pk.sqlState(), QStringLiteral("23000"));
    EXPECT_EQ(pk.sqlCode(), -803);
    EXPECT_TRUE(pk.engineText().contains(QStringLiteral("PK_PARENT")));
    // No hook is set on the connection here, so the message is the engine's own text.
    EXPECT_EQ(pk.message(), pk.engineText());

    const EFbError uq =
        errorOf([&] { run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME, CODE) VALUES (2, 'b', 'X')")); });
    EXPECT_TRUE(uq.isUniqueViolation());
    EXPECT_EQ(uq.constraintName(), QStringLiteral("UQ_PARENT_CODE"));

    const EFbError fkInsert =
        errorOf([&] { run(tr, QStringLiteral("INSERT INTO CHILD (ID, PARENT_ID) VALUES (2, 99)")); });
    // Both directions count as foreign key violations, and the two narrower tests tell them apart.
    // Child 2 points at parent 99, which does not exist, so the target is missing. Deleting parent
    // 1 fails because child 1 still refers to it.
    EXPECT_TRUE(fkInsert.isForeignKeyViolation());
    EXPECT_TRUE(fkInsert.isForeignKeyTargetMissing());
    EXPECT_FALSE(fkInsert.isForeignKeyReferencesPresent());
    EXPECT_EQ(fkInsert.constraintName(), QStringLiteral("FK_CHILD_PARENT"));
    EXPECT_EQ(fkInsert.tableName(), QStringLiteral("CHILD"));

    const EFbError fkDelete = errorOf([&] { run(tr, QStringLiteral("DELETE FROM PARENT WHERE ID = 1")); });
    EXPECT_TRUE(fkDelete.isForeignKeyViolation());
    EXPECT_TRUE(fkDelete.isForeignKeyReferencesPresent());
    EXPECT_FALSE(fkDelete.isForeignKeyTargetMissing());

    const EFbError check =
        errorOf([&] { run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME, QTY) VALUES (3, 'c', -1)")); });
    EXPECT_TRUE(check.isCheckViolation());
    EXPECT_EQ(check.constraintName(), QStringLiteral("CK_PARENT_QTY"));
    EXPECT_FALSE(check.isNotNullViolation());

    const EFbError notNull =
        errorOf([&] { run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (4, NULL)")); });
    EXPECT_TRUE(notNull.isNotNullViolation());
    EXPECT_FALSE(notNull.isCheckViolation());
    EXPECT_FALSE(notNull.isUniqueViolation());

    const EFbError missing = errorOf([&] { run(tr, QStringLiteral("SELECT * FROM NO_SUCH_TABLE")); });
    EXPECT_TRUE(missing.isObjectMissing());
    EXPECT_FALSE(missing.isConnectionLost());
    EXPECT_FALSE(missing.isLockConflict());

    // The failed statements left the transaction usable.
    EXPECT_EQ(TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM PARENT")).toInt(), 1);
    tr.commit();
}

TEST_F(FbErrorTest, LockConflictBetweenTwoTransactionsWithNoWait)
{
    TFbTransaction setup(conn);
    setup.start();
    run(setup, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (1, 'a')"));
    // The row must be committed before the others start, or they would have no common row to fight
    // over.
    setup.commit();

    TFbTransaction first(conn, TFbTransactionOptions::noWait());
    TFbTransaction second(conn, TFbTransactionOptions::noWait());
    first.start();
    second.start();
    run(first, QStringLiteral("UPDATE PARENT SET NAME = 'first' WHERE ID = 1"));
    const EFbError lock =
        errorOf([&] { run(second, QStringLiteral("UPDATE PARENT SET NAME = 'second' WHERE ID = 1")); });
    EXPECT_TRUE(lock.isLockConflict());
    EXPECT_FALSE(lock.isUniqueViolation());
    // Which of the two codes the engine reports is left open, since either counts as a lock
    // conflict.
    EXPECT_TRUE(lock.hasCode(isc_lock_conflict) || lock.hasCode(isc_update_conflict));

    // With a lock time-out the wait ends in a conflict too.
    TFbTransaction waiting(conn, {TFbTransactionOptions::Isolation::ReadCommitted, false, true, 1});
    waiting.start();
    // The first transaction still holds its uncommitted update of row 1, so this delete can only
    // wait until its time runs out. Committing first any earlier would remove the conflict.
    const EFbError timeout =
        errorOf([&] { run(waiting, QStringLiteral("DELETE FROM PARENT WHERE ID = 1")); });
    EXPECT_TRUE(timeout.isLockConflict());

    first.commit();
    // Snapshot after the other committed a change: update conflict.
    TFbTransaction late(conn, {TFbTransactionOptions::Isolation::Snapshot, false, false, 0});
    // A snapshot is fixed when its transaction starts, so late must start before other commits its
    // change. Started afterwards, it would see the new row version and its update would succeed.
    late.start();
    TFbTransaction other(conn);
    other.start();
    run(other, QStringLiteral("UPDATE PARENT SET NAME = 'other' WHERE ID = 1"));
    other.commit();
    const EFbError conflict =
        errorOf([&] { run(late, QStringLiteral("UPDATE PARENT SET NAME = 'late' WHERE ID = 1")); });
    EXPECT_TRUE(conflict.isLockConflict());
}

TEST_F(FbErrorTest, HookGivesTheMessageAndAttachErrorsAreEngineErrors)
{
    // Counts the hook's calls, to show which errors pass through it.
    int calls = 0;
    conn.setErrorHook([&](const EFbError &e) {
        ++calls;
        // An empty string from the hook leaves the engine's text as the message, as the misspelt
        // SELEC shows further down.
        return e.isUniqueViolation() ? QStringLiteral("Dubbel\r\nMelding: ") + e.engineText() : QString();
    });
    TFbTransaction tr(conn);
    tr.start();
    run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (1, 'a')"));
    const EFbError dup =
        errorOf([&] { run(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (1, 'a')")); });
    EXPECT_TRUE(dup.message().startsWith(QStringLiteral("Dubbel\r\nMelding: ")));
    EXPECT_TRUE(dup.isUniqueViolation());
    const EFbError other = errorOf([&] { run(tr, QStringLiteral("SELEC 1")); });
    EXPECT_EQ(other.message(), other.engineText());
    // One call for the duplicate key and one for the syntax error.
    EXPECT_EQ(calls, 2);
    // A client-side fault does not pass the hook.
    TFbStatement st(conn);
    st.prepare(tr, QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
    // The statement has no parameter X, so setParam throws before anything is sent to the engine
    // and the count stays at 2.
    EXPECT_THROW(st.setParam(QStringLiteral("X"), 1), EFbError);
    EXPECT_EQ(calls, 2);
    tr.commit();

    TFbConnection missing;
    TFbConnectParams p = params;
    // Only the database name differs from the working parameters, so the attach fails because of
    // the file.
    p.database = dir.filePath(QStringLiteral("NOT_THERE.FDB"));
    const EFbError e = errorOf([&] { missing.attach(p); });
    EXPECT_TRUE(e.isObjectMissing());
    EXPECT_FALSE(missing.isConnected());
}
