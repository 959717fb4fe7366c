// The look-up datasets of a table read it again once a commit that replaced its
// rows has happened: at once, after the caller's commit of a savepoint, never
// after a rollback; a dataset being edited after its record is posted.
#include "DataSetTestDb.h"

#include "platform/dataset/Table.h"
#include "platform/dataset/TableCommits.h"
#include "platform/fb/FbTransactionScope.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class TableCommitsTest : public DataSetDbTest
{
protected:
    // The codes the list shows now.
    static QStringList shown(TDataSet &ds)
    {
        QStringList out;
        ds.FetchAll();
        const TField *code = ds.FieldByName(QStringLiteral("CODE"));
        for (int r = 0; r < ds.RowCount(); ++r)
            out << ds.RowValue(r, code).toString();
        return out;
    }

    // An import's unit of work on `tr`: a row added and the table announced.
    void import(TFbTransaction &tr, const QString &code, bool commit)
    {
        TFbTransactionScope scope(tr, TFbTransactionScope::Kind::Transaction);
        conn.executeImmediate(tr, QStringLiteral("INSERT INTO CODES (CODE) VALUES ('%1')").arg(code));
        if (!commit) return;
        const bool committed = !scope.isSavepoint();
        scope.commit();
        AnnounceTableCommit(tr, QStringLiteral("codes"), committed);
    }
};

TEST_F(TableCommitsTest, ListsReadTheirTableAgainOnlyOnceTheImportIsCommitted)
{
    TTable list(conn), other(conn);
    for (TTable *t : {&list, &other}) {
        t->TableName = QStringLiteral("CODES");
        t->IndexFieldNames = QStringLiteral("CODE");
        t->Open();
    }
    RefreshOnTableCommit(list, {QStringLiteral("ITEMS"), QStringLiteral("CODES")});
    TFbTransaction tr(conn);

    // A transaction of its own: shown at once.
    import(tr, QStringLiteral("A"), true);
    EXPECT_EQ(shown(list), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(shown(other).isEmpty()); // not a look-up list of the table

    // Failed: nothing to read.
    import(tr, QStringLiteral("B"), false);
    EXPECT_EQ(shown(list), QStringList{QStringLiteral("A")});

    // Inside a caller's transaction: after the caller's commit, not after its rollback.
    for (const bool commit : {false, true}) {
        tr.start();
        import(tr, QStringLiteral("C"), true);
        exec(QStringLiteral("INSERT INTO CODES (CODE) VALUES ('D%1')").arg(int(commit)));
        EXPECT_EQ(shown(list), QStringList{QStringLiteral("A")}) << commit;
        if (commit)
            tr.commit();
        else
            tr.rollback();
        const QStringList expected =
            commit ? QStringList{"A", "C", "D0", "D1"} : QStringList{QStringLiteral("A")};
        EXPECT_EQ(shown(list), expected) << commit;
    }

    // Being edited: the record is kept, the list read once it is posted.
    list.First();
    list.Edit();
    list.FieldByName(QStringLiteral("DESCR"))->SetAsString(QStringLiteral("eerste"));
    import(tr, QStringLiteral("E"), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.State(), TDataSetState::dsEdit);
    list.Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(list), (QStringList{"A", "C", "D0", "D1", "E"}));
    EXPECT_EQ(committed(QStringLiteral("SELECT DESCR FROM CODES WHERE CODE = 'A'")).toString(), "eerste");
}

} // namespace
