/*
 * Tests the script runner in two layers. SplitFbScript is checked on text alone, without a
 * database, while RunFbScript works on the test database and its effect is read back through
 * names. Since names opens a transaction of its own, what it returns shows which statements the
 * script had committed.
 */
#include "FbTestDatabase.h"

#include "platform/fb/FbScript.h"
#include "platform/fb/FbStatement.h"

namespace {

class FbScriptTest : public FbDatabaseTest
{
protected:
    // Returns the names in order of ID, so the results can be compared as lists.
    QStringList names()
    {
        TFbTransaction tr(conn);
        tr.start();
        TFbStatement st(conn);
        st.prepare(tr, QStringLiteral("SELECT NAME FROM PARENT ORDER BY ID"), false);
        st.execute();
        QStringList out;
        while (st.fetch())
            out << st.value(0).toString();
        tr.commit();
        return out;
    }
};

} // namespace

TEST(FbScriptSplit, EndsStatementsOnlyAtTheTerminatorOutsideQuotesAndComments)
{
    // A SET TERM line changes the terminator and is not returned as a statement. In the CREATE P
    // case ^ takes over, so the semicolons inside the body are plain text, and the second SET TERM
    // restores them for Z. A comment inside a statement is kept, one before it is dropped, and
    // empty statements give nothing.
    const struct
    {
        const char *script = nullptr;
        QStringList statements;
    } cases[] = {
        {"A;B ;\n  C", {"A", "B", "C"}},
        {"INSERT INTO T VALUES ('x;y', 'it''s;');", {"INSERT INTO T VALUES ('x;y', 'it''s;')"}},
        {"SELECT \"a;b\" FROM T;", {"SELECT \"a;b\" FROM T"}},
        {"/* one; two */ A; -- three; four\nB;", {"A", "B"}},
        {"A /* inner; */ B;", {"A /* inner; */ B"}},
        {"SET TERM ^ ;\nCREATE P AS BEGIN X; Y; END^\nSET TERM ; ^\nZ;",
         {"CREATE P AS BEGIN X; Y; END", "Z"}},
        {"set term !! ;\nA; B!!\nset term ; !!\nC;", {"A; B", "C"}},
        {";; /* only a comment */ ;", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(SplitFbScript(QString::fromUtf8(c.script)), c.statements);
    }
}

TEST_F(FbScriptTest, RunsEachStatementCommittedAndStopsAtTheFirstFailure)
{
    RunFbScript(conn, QStringLiteral("SET SQL DIALECT 3;\nSET AUTODDL ON;\n"
                                     "CREATE TABLE EXTRA (ID INTEGER);\n"
                                     "INSERT INTO EXTRA (ID) VALUES (1);\n"
                                     "INSERT INTO PARENT (ID, NAME) VALUES (1, 'een; twee');\n"
                                     "COMMIT;\n"));
    // The semicolon within the quoted name did not split the insert.
    EXPECT_EQ(names(), QStringList{QStringLiteral("een; twee")});
    // The statements before the failing one stay; the ones after it do not run.
    EXPECT_THROW(RunFbScript(conn, QStringLiteral("INSERT INTO PARENT (ID, NAME) VALUES (2, 'b');\n"
                                                  "INSERT INTO PARENT (ID, NAME) VALUES (2, 'dubbel');\n"
                                                  "INSERT INTO PARENT (ID, NAME) VALUES (3, 'c');\n")),
                 EFbError);
    // Row 2 with name b was committed, the second insert repeats key 2 and fails, and row 3 is
    // never reached.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("een; twee"), QStringLiteral("b")}));
    // An isql command this runner does not do is refused before it runs anything after it.
    for (const char *command : {"INPUT other.sql;", "SET NAMES WIN1252;", "CREATE DATABASE 'x.fdb';"}) {
        SCOPED_TRACE(command);
        EXPECT_THROW(
            RunFbScript(conn, QString::fromUtf8(command) +
                                  QStringLiteral("\nINSERT INTO PARENT (ID, NAME) VALUES (9, 'z');")),
            EQuivaneError);
    }
    // Still the two rows from before, so the insert of row 9 ran after none of the three refused
    // commands.
    EXPECT_EQ(names().size(), 2);
}
