#include "FbTestDatabase.h"

#include "platform/fb/FbStatement.h"

#include <QRandomGenerator>

namespace {
class FbStatementTest : public FbDatabaseTest
{
};
} // namespace

TEST_F(FbStatementTest, ValuesRoundTripWithNullsScaleTextBlobsAndTimes)
{
    TFbTransaction tr(conn);
    TFbStatement ins(conn);
    ins.prepare(
        tr, QStringLiteral(
                "INSERT INTO VALS (ID, SI, BI, DBL, FL, N2, N4, D3, VC, CH, DT, TM, TS, BO, TXT, BIN, OCT) "
                "VALUES (:ID, :SI, :BI, :DBL, :FL, :N2, :N4, :D3, :VC, :CH, :DT, :TM, :TS, :BO, :TXT, "
                ":BIN, :OCT)"));
    EXPECT_EQ(ins.paramCount(), 17);
    EXPECT_EQ(ins.paramInfo(5).type, TFbType::Numeric);
    EXPECT_EQ(ins.paramInfo(5).scale, 2);

    QByteArray binary(200000, '\0');
    for (char &b : binary)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QString accented = QStringLiteral("Tulp ‘Café’ é ë ï ő – ß");
    const QDateTime ts(QDate(2024, 2, 29), QTime(23, 59, 58, 123));

    ins.setParam(QStringLiteral("ID"), 1);
    ins.setParam(QStringLiteral("SI"), -12);
    ins.setParam(QStringLiteral("BI"), Q_INT64_C(9007199254740993));
    ins.setParam(QStringLiteral("DBL"), 0.1);
    ins.setParam(QStringLiteral("FL"), 1.5);
    ins.setParam(QStringLiteral("N2"), 2.675);                                 // rounds as written: 2.68
    ins.setParam(QStringLiteral("N4"), QStringLiteral("-123456789012.34565")); // exact text, half away
    ins.setParam(QStringLiteral("D3"), 7);
    ins.setParam(QStringLiteral("VC"), accented.left(20));
    ins.setParam(QStringLiteral("CH"), QStringLiteral("ab"));
    ins.setParam(QStringLiteral("DT"), QDate(1899, 12, 30));
    ins.setParam(QStringLiteral("TM"), QTime(7, 8, 9, 10));
    ins.setParam(QStringLiteral("TS"), TDateTime::fromQDateTime(ts));
    ins.setParam(QStringLiteral("BO"), true);
    ins.setParam(QStringLiteral("TXT"), accented.repeated(3000));
    ins.setParam(QStringLiteral("BIN"), binary);
    ins.setParam(QStringLiteral("OCT"), QByteArray("\x00\x01\xfe\xff", 4));
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1);

    // Second row: every value NULL.
    ins.clearParams();
    ins.setParam(QStringLiteral("ID"), 2);
    ins.execute();

    TFbStatement sel(conn);
    sel.prepare(tr, QStringLiteral("SELECT V.*, 'x' AS LIT FROM VALS V ORDER BY ID"));
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(QStringLiteral("SI")), QVariant(-12));
    EXPECT_EQ(sel.value(QStringLiteral("BI")).toLongLong(), Q_INT64_C(9007199254740993));
    EXPECT_DOUBLE_EQ(sel.value(QStringLiteral("DBL")).toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(sel.value(QStringLiteral("FL")).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(sel.value(QStringLiteral("N2")).toDouble(), 2.68);
    EXPECT_DOUBLE_EQ(sel.value(QStringLiteral("N4")).toDouble(), -123456789012.3457);
    EXPECT_DOUBLE_EQ(sel.value(QStringLiteral("D3")).toDouble(), 7.0);
    EXPECT_EQ(sel.value(QStringLiteral("VC")).toString(), accented.left(20));
    EXPECT_EQ(sel.value(QStringLiteral("CH")).toString(), QStringLiteral("ab"));
    EXPECT_EQ(sel.value(QStringLiteral("DT")).toDate(), QDate(1899, 12, 30));
    EXPECT_EQ(sel.value(QStringLiteral("TM")).toTime(), QTime(7, 8, 9, 10));
    EXPECT_EQ(sel.value(QStringLiteral("TS")).toDateTime(), ts);
    EXPECT_EQ(sel.value(QStringLiteral("BO")), QVariant(true));
    EXPECT_EQ(sel.value(QStringLiteral("TXT")).toString(), accented.repeated(3000));
    EXPECT_EQ(sel.value(QStringLiteral("BIN")).toByteArray(), binary);
    EXPECT_EQ(sel.value(QStringLiteral("OCT")).toByteArray(), QByteArray("\x00\x01\xfe\xff", 4));

    // Column metadata.
    const TFbColumn &n2 = sel.columns()[static_cast<size_t>(sel.columnIndex(QStringLiteral("N2")))];
    EXPECT_EQ(n2.type, TFbType::Numeric);
    EXPECT_EQ(n2.scale, 2);
    EXPECT_EQ(n2.relation, QStringLiteral("VALS"));
    EXPECT_TRUE(n2.nullable);
    const TFbColumn &vc = sel.columns()[static_cast<size_t>(sel.columnIndex(QStringLiteral("VC")))];
    EXPECT_EQ(vc.type, TFbType::Varchar);
    EXPECT_EQ(vc.charLength, 20);
    const TFbColumn &id = sel.columns()[0];
    EXPECT_EQ(id.name, QStringLiteral("ID"));
    EXPECT_FALSE(id.nullable);
    const TFbColumn &lit = sel.columns().back();
    EXPECT_EQ(lit.alias, QStringLiteral("LIT"));
    EXPECT_TRUE(lit.relation.isEmpty());
    EXPECT_EQ(sel.columns()[static_cast<size_t>(sel.columnIndex(QStringLiteral("TXT")))].type,
              TFbType::BlobText);
    EXPECT_EQ(sel.columns()[static_cast<size_t>(sel.columnIndex(QStringLiteral("BIN")))].type,
              TFbType::BlobBinary);

    ASSERT_TRUE(sel.fetch());
    for (int i = 1; i < sel.columnCount() - 1; ++i) {
        EXPECT_TRUE(sel.isNull(i)) << sel.columns()[static_cast<size_t>(i)].name.toStdString();
        EXPECT_FALSE(sel.value(i).isValid());
    }
    EXPECT_FALSE(sel.fetch());
    EXPECT_FALSE(sel.isCursorOpen());
    tr.commit();
}

TEST_F(FbStatementTest, BindingFaultsAreReported)
{
    TFbTransaction tr(conn);
    TFbStatement st(conn);
    st.prepare(tr, QStringLiteral("INSERT INTO VALS (ID, SI, VC) VALUES (:ID, :SI, :VC)"));
    EXPECT_THROW(st.setParam(QStringLiteral("NOPE"), 1), EFbError);

    st.setParam(QStringLiteral("ID"), 1);
    st.setParam(QStringLiteral("SI"), 70000); // outside SMALLINT
    EXPECT_THROW(st.execute(), EFbError);

    st.setParam(QStringLiteral("SI"), QStringLiteral("12x"));
    EXPECT_THROW(st.execute(), EFbError);

    // A text longer than the column: the engine's own truncation error.
    st.setParam(QStringLiteral("SI"), 1);
    st.setParam(QStringLiteral("VC"), QString(21, QLatin1Char('x')));
    try {
        st.execute();
        FAIL() << "no error for a too long text";
    } catch (const EFbError &e) {
        EXPECT_NE(e.gdsCode(), 0);
        EXPECT_FALSE(e.engineText().isEmpty());
    }
    st.setParam(QStringLiteral("VC"), QString(20, QChar(0x00E9)));
    st.execute();
    TFbStatement q(conn);
    q.prepare(tr, QStringLiteral("SELECT VC FROM VALS WHERE ID = ?"));
    q.setParam(0, 1);
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.value(0).toString(), QString(20, QChar(0x00E9)));
}

TEST_F(FbStatementTest, ReturningGeneratorsRepeatedNamesAndRetainedCursor)
{
    TFbTransaction tr(conn);
    EXPECT_EQ(conn.genId(tr, QStringLiteral("GEN_VALS")), 1);
    EXPECT_EQ(conn.genId(tr, QStringLiteral("GEN_VALS"), 10), 11);
    EXPECT_EQ(conn.genId(tr, QStringLiteral("GEN_VALS"), 0), 11);
    EXPECT_THROW(conn.genId(tr, QStringLiteral("GEN_VALS, 1) FROM RDB$DATABASE --")), EFbError);

    TFbStatement ins(conn);
    ins.prepare(tr, QStringLiteral("INSERT INTO VALS (ID, VC, SI) VALUES (GEN_ID(GEN_VALS, 1), :V, :S) "
                                   "RETURNING ID, VC || '!' AS MARKED"));
    ins.setParam(QStringLiteral("V"), QStringLiteral("één"));
    ins.setParam(QStringLiteral("S"), 5);
    ins.execute();
    ASSERT_TRUE(ins.hasRow());
    EXPECT_EQ(ins.value(QStringLiteral("ID")), QVariant(12));
    EXPECT_EQ(ins.value(QStringLiteral("MARKED")).toString(), QStringLiteral("één!"));

    ins.setParam(QStringLiteral("V"), QStringLiteral("twee"));
    ins.setParam(QStringLiteral("S"), 6);
    ins.execute();
    EXPECT_EQ(ins.value(0), QVariant(13));

    // A name used twice takes one value; a NULL tests as such.
    TFbStatement sel(conn);
    sel.prepare(
        tr, QStringLiteral("SELECT ID FROM VALS WHERE (:S IS NULL OR SI = :S) AND ID > :MIN ORDER BY ID"));
    EXPECT_EQ(sel.uniqueParamNames(), QStringList({QStringLiteral("S"), QStringLiteral("MIN")}));
    sel.setParam(QStringLiteral("s"), 6);
    sel.setParam(QStringLiteral("MIN"), 0);
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(0), QVariant(13));
    EXPECT_FALSE(sel.fetch());
    sel.setNull(QStringLiteral("S"));
    sel.execute();
    int rows = 0;
    while (sel.fetch()) {
        ++rows;
        // A cursor survives commit retaining.
        tr.commitRetaining();
    }
    EXPECT_EQ(rows, 2);

    TFbStatement upd(conn);
    upd.prepare(tr, QStringLiteral("UPDATE VALS SET SI = SI + 1 WHERE ID >= :ID"));
    upd.setParam(QStringLiteral("ID"), 12);
    upd.execute();
    EXPECT_EQ(upd.rowsAffected(), 2);

    // Commit closes a cursor still open; the statement stays prepared.
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    tr.commit();
    EXPECT_FALSE(sel.isCursorOpen());
    EXPECT_TRUE(sel.isPrepared());
    sel.execute(); // restarts tr of prepare
    EXPECT_TRUE(sel.fetch());
    tr.rollback();
}

TEST_F(FbStatementTest, DetachLeavesStatementsAndTransactionsHarmless)
{
    auto tr = std::make_unique<TFbTransaction>(conn);
    TFbStatement st(conn);
    st.prepare(*tr, QStringLiteral("SELECT ID FROM PARENT"));
    st.execute();
    conn.detach();
    EXPECT_FALSE(conn.isConnected());
    EXPECT_FALSE(tr->isActive());
    EXPECT_FALSE(st.isPrepared());
    EXPECT_THROW(st.execute(), EFbError);
    EXPECT_THROW(tr->start(), EFbError);
    conn.attach(params);
    tr->start();
    st.prepare(*tr, QStringLiteral("SELECT COUNT(*) FROM PARENT"));
    st.execute();
    ASSERT_TRUE(st.fetch());
    EXPECT_EQ(st.value(0).toLongLong(), 0);
    tr.reset();
    EXPECT_THROW(st.execute(), EFbError); // its transaction is gone
}
