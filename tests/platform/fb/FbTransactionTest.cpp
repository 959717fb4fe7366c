/*
 * Checks what transactions see of each other's rows and when work is kept or undone, using the row
 * count of PARENT as the measure. The scope tests rely on destructors: leaving a block without
 * commit has to undo what was done in it. A separate check transaction, started at the end, counts
 * what was really committed.
 */
#include "FbTestDatabase.h"

#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransactionScope.h"

#include <stdexcept>

namespace {
class FbTransactionTest : public FbDatabaseTest
{
protected:
    // Counts as tr sees the table, including its own uncommitted rows.
    qint64 count(TFbTransaction &tr)
    {
        return TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM PARENT")).toLongLong();
    }
    // Leaves committing to the caller. The ID must be new, as it is the primary key.
    void insert(TFbTransaction &tr, int id)
    {
        TFbStatement st(conn);
        st.prepare(tr, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (:ID, :NAME)"));
        st.setParam(QStringLiteral("ID"), id);
        st.setParam(QStringLiteral("NAME"), QStringLiteral("n%1").arg(id));
        st.execute();
    }
};
} // namespace

TEST_F(FbTransactionTest, TwoTransactionsOnOneAttachmentSeeByIsolation)
{
    TFbTransaction writer(conn);
    TFbTransaction readCommitted(conn);
    TFbTransaction snapshot(conn, TFbTransactionOptions::snapshot());
    writer.start();
    readCommitted.start();
    // Fixes what this transaction sees for its whole life, so it has to start before the first
    // insert.
    snapshot.start();
    EXPECT_NE(writer.transactionId(), readCommitted.transactionId());
    EXPECT_EQ(count(snapshot), 0);

    insert(writer, 1);
    EXPECT_EQ(count(writer), 1);
    EXPECT_EQ(count(readCommitted), 0); // not committed yet

    writer.commitRetaining();
    EXPECT_TRUE(writer.isActive());
    EXPECT_EQ(count(readCommitted), 1);
    EXPECT_EQ(count(snapshot), 0); // still its own snapshot

    insert(writer, 2);
    // Undoes row 2 only; row 1 was made permanent by the retaining commit.
    writer.rollbackRetaining();
    EXPECT_TRUE(writer.isActive());
    EXPECT_EQ(count(writer), 1);

    snapshot.commit();
    EXPECT_FALSE(snapshot.isActive());
    // A new start takes a new view, which now includes row 1.
    snapshot.start();
    EXPECT_EQ(count(snapshot), 1);
    writer.commit();
    readCommitted.commit();
    snapshot.rollback();
    EXPECT_THROW(snapshot.commit(), EFbError);
}

TEST_F(FbTransactionTest, ScopeRollsBackUnlessCommitted)
{
    TFbTransaction tr(conn);
    {
        TFbTransactionScope scope(tr);
        // tr was idle, so the scope starts the transaction itself and ends it too, instead of
        // setting a savepoint.
        EXPECT_FALSE(scope.isSavepoint());
        insert(tr, 1);
        scope.commit();
    }
    EXPECT_FALSE(tr.isActive());
    try {
        TFbTransactionScope scope(tr);
        insert(tr, 2);
        // Leaves the block through the scope's destructor, which rolls back row 2 before the
        // handler runs.
        throw std::runtime_error("fault half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(tr.isActive());
    {
        // A scope of its own on the connection.
        TFbTransactionScope scope(conn);
        // Without a commit on the scope, row 3 is rolled back at the end of the block.
        insert(scope.transaction(), 3);
    }
    {
        // A transaction dropped while active rolls back too.
        TFbTransaction other(conn);
        other.start();
        insert(other, 4);
    }
    TFbTransaction check(conn);
    check.start();
    EXPECT_EQ(count(check), 1);
}

TEST_F(FbTransactionTest, ScopeInsideACallersTransactionIsASavepoint)
{
    TFbTransaction tr(conn);
    tr.start();
    insert(tr, 1);
    {
        TFbTransactionScope outer(tr);
        // tr is already active here, so the scope may undo its own work but must not end the
        // caller's transaction.
        EXPECT_TRUE(outer.isSavepoint());
        insert(tr, 2);
        {
            TFbTransactionScope inner(tr, TFbTransactionScope::Kind::Savepoint);
            insert(tr, 3);
        } // undone: 3
        outer.commit();
    }
    {
        TFbTransactionScope failed(tr);
        insert(tr, 4);
    } // undone: 4, the caller's 1 and 2 stay
    ASSERT_TRUE(tr.isActive());
    EXPECT_EQ(count(tr), 2);
    tr.commit();

    // On an auto-commit transaction: retaining, or a savepoint while a scope is open on it.
    TFbTransaction autoCommit(conn);
    {
        // Starts the idle transaction and is the outermost scope, so its outcome decides over the
        // scopes inside it.
        TFbTransactionScope all(autoCommit, TFbTransactionScope::Kind::Retaining);
        EXPECT_FALSE(all.isSavepoint());
        for (int id : {5, 6}) {
            TFbTransactionScope one(autoCommit, TFbTransactionScope::Kind::Retaining);
            EXPECT_TRUE(one.isSavepoint());
            insert(autoCommit, id);
            // Keeps the row within the outer scope for now; it is not yet permanent.
            one.commit();
        }
    } // not committed: 5 and 6 are undone together
    EXPECT_TRUE(autoCommit.isActive());
    {
        TFbTransactionScope one(autoCommit, TFbTransactionScope::Kind::Retaining);
        // No other scope is open now, so this commit makes row 7 permanent while autoCommit stays
        // active.
        insert(autoCommit, 7);
        one.commit();
    }
    TFbTransaction check(conn);
    check.start();
    // Rows 1, 2 and 7.
    EXPECT_EQ(count(check), 3);
}

TEST_F(FbTransactionTest, WriteCountFollowsTheRowsWrittenNotTheReads)
{
    TFbTransaction tr(conn);
    TFbTransaction other(conn);
    tr.start();
    other.start();
    // Runs one statement, reads its rows to the end and returns the transaction's running total,
    // not the writes of this statement alone.
    const auto run = [&](const char *sql) {
        TFbStatement st(conn);
        st.prepare(tr, QString::fromLatin1(sql));
        st.execute();
        if (st.hasCursor())
            while (st.fetch()) {
            }
        return tr.writeCount();
    };
    // The totals add up: two inserts make 2, an update without a match adds nothing, one on both
    // rows makes 4 and the delete 5.
    const std::pair<const char *, qint64> steps[] = {
        {"SELECT COUNT(*) FROM PARENT", 0},
        {"INSERT INTO PARENT (ID, NAME) VALUES (1, 'a')", 1},
        {"INSERT INTO PARENT (ID, NAME) VALUES (2, 'b') RETURNING ID", 2},
        {"UPDATE PARENT SET NAME = 'c' WHERE ID = 99", 2}, // no row
        {"UPDATE PARENT SET NAME = 'c'", 4},
        {"SELECT * FROM PARENT", 4},
        {"DELETE FROM PARENT WHERE ID = 1", 5},
    };
    for (const auto &[sql, writes] : steps)
        EXPECT_EQ(run(sql), writes) << sql;
    EXPECT_EQ(other.writeCount(), 0); // another transaction on the attachment counts apart
    tr.commitRetaining();
    // A retaining commit keeps the count; a full commit followed by a new start sets it back to 0,
    // as checked below.
    EXPECT_EQ(tr.writeCount(), 5);
    tr.commit();
    tr.start();
    EXPECT_EQ(tr.writeCount(), 0);
    tr.rollback();
    other.rollback();
}
