#include "FbTestDatabase.h"

#include "platform/fb/FbStatement.h"

namespace {
class FbTransactionTest : public FbDatabaseTest
{
protected:
    qint64 count(TFbTransaction &tr)
    {
        return TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM PARENT")).toLongLong();
    }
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
    writer.rollbackRetaining();
    EXPECT_TRUE(writer.isActive());
    EXPECT_EQ(count(writer), 1);

    snapshot.commit();
    EXPECT_FALSE(snapshot.isActive());
    snapshot.start();
    EXPECT_EQ(count(snapshot), 1);
    writer.commit();
    readCommitted.commit();
    snapshot.rollback();
    EXPECT_THROW(snapshot.commit(), EFbError);
}

TEST_F(FbTransactionTest, GuardRollsBackUnlessCommitted)
{
    TFbTransaction tr(conn);
    {
        TFbTransactionGuard guard(tr);
        insert(tr, 1);
        guard.commit();
    }
    EXPECT_FALSE(tr.isActive());
    try {
        TFbTransactionGuard guard(tr);
        insert(tr, 2);
        throw std::runtime_error("fault half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(tr.isActive());
    {
        // A transaction dropped while active rolls back too.
        TFbTransaction other(conn);
        other.start();
        insert(other, 3);
    }
    TFbTransaction check(conn);
    check.start();
    EXPECT_EQ(count(check), 1);
}
