/*
 * Runs prepared statements against a real embedded database and checks what goes in, what comes
 * back and which errors are raised. Values are bound by name or index, sent by execute and read
 * with fetch and value. Preparing on an idle transaction starts it, so the tests seldom call start
 * themselves. The later tests follow a statement through commits, a detach and the loss of its
 * transaction, where it must either go on working or throw EFbError.
 */
#include "FbTestDatabase.h"

#include "platform/fb/FbStatement.h"

#include <QRandomGenerator>
#include <ibase.h>

namespace {
class FbStatementTest : public FbDatabaseTest
{
};
} // namespace

TEST_F(FbStatementTest, ValuesRoundTripWithNullsScaleTextBlobsAndTimes)
{
    // Stays uncommitted until both rows are read back: insert and select share tr, so the select
    // sees the new rows.
    TFbTransaction tr(conn);
    TFbStatement ins(conn);
    ins.prepare(
        tr, QStringLiteral(
                "INSERT INTO VALS (ID, SI, BI, DBL, FL, N2, N4, D3, VC, CH, DT, TM, TS, BO, TXT, BIN, OCT) "
                "VALUES (:ID, :SI, :BI, :DBL, :FL, :N2, :N4, :D3, :VC, :CH, :DT, :TM, :TS, :BO, :TXT, "
                ":BIN, :OCT)"));
    // One parameter per marker. Index 5 below is :N2, counting from 0 at :ID, and its type and
    // scale come from the column NUMERIC(15,2).
    EXPECT_EQ(ins.paramCount(), 17);
    EXPECT_EQ(ins.paramInfo(5).type, TFbType::Numeric);
    EXPECT_EQ(ins.paramInfo(5).scale, 2);

    // Longer than the 65,535 bytes one blob segment can hold, so the value has to be written and
    // read in several pieces.
    QByteArray binary(200000, '\0');
    for (char &b : binary)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // 23 characters. The first 20 fill VC exactly although they need more than 20 bytes in UTF-8,
    // so the column's limit must be counted in characters.
    const QString accented = QStringLiteral("Tulp ‘Café’ é ë ï ő – ß");
    const QDateTime ts(QDate(2024, 2, 29), QTime(23, 59, 58, 123));

    ins.setParam(QStringLiteral("ID"), 1);
    ins.setParam(QStringLiteral("SI"), -12);
    // 2^53 + 1, the first whole number a double cannot hold: a detour through double would give
    // ...992.
    ins.setParam(QStringLiteral("BI"), Q_INT64_C(9007199254740993));
    ins.setParam(QStringLiteral("DBL"), 0.1);
    ins.setParam(QStringLiteral("FL"), 1.5);
    ins.setParam(QStringLiteral("N2"), 2.675);                                 // rounds as written: 2.68
    ins.setParam(QStringLiteral("N4"), QStringLiteral("-123456789012.34565")); // exact text, half away
    // A whole number for a column with three decimals: it has to be scaled to 7.000, not stored as
    // 0.007.
    ins.setParam(QStringLiteral("D3"), 7);
    ins.setParam(QStringLiteral("VC"), accented.left(20));
    ins.setParam(QStringLiteral("CH"), QStringLiteral("ab"));
    ins.setParam(QStringLiteral("DT"), QDate(1899, 12, 30));
    ins.setParam(QStringLiteral("TM"), QTime(7, 8, 9, 10));
    ins.setParam(QStringLiteral("TS"), TDateTime::fromQDateTime(ts));
    ins.setParam(QStringLiteral("BO"), true);
    ins.setParam(QStringLiteral("TXT"), accented.repeated(3000));
    ins.setParam(QStringLiteral("BIN"), binary);
    // The explicit length keeps the leading zero byte, which would otherwise end the string. FE
    // and FF cannot occur in UTF-8, so the value only survives if it is handled as bytes.
    ins.setParam(QStringLiteral("OCT"), QByteArray("\x00\x01\xfe\xff", 4));
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1);

    // Second row: every value NULL.
    ins.clearParams();
    // ID is the one NOT NULL column. The 16 parameters left unset after clearParams are sent as
    // NULL.
    ins.setParam(QStringLiteral("ID"), 2);
    ins.execute();

    TFbStatement sel(conn);
    // The literal adds a last column that belongs to no table, for the metadata checks below.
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
    // CH is CHAR(5), which the engine pads with blanks; the value is expected back without them.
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
    // Counted in characters, not in the bytes the column may take up.
    EXPECT_EQ(vc.charLength, 20);
    const TFbColumn &id = sel.columns()[0];
    EXPECT_EQ(id.name, QStringLiteral("ID"));
    // Follows from the NOT NULL of the key; N2 above has no such constraint and reports nullable.
    EXPECT_FALSE(id.nullable);
    const TFbColumn &lit = sel.columns().back();
    EXPECT_EQ(lit.alias, QStringLiteral("LIT"));
    EXPECT_TRUE(lit.relation.isEmpty());
    EXPECT_EQ(sel.columns()[static_cast<size_t>(sel.columnIndex(QStringLiteral("TXT")))].type,
              TFbType::BlobText);
    EXPECT_EQ(sel.columns()[static_cast<size_t>(sel.columnIndex(QStringLiteral("BIN")))].type,
              TFbType::BlobBinary);

    ASSERT_TRUE(sel.fetch());
    // Skips ID at the front and the literal at the end, the two columns that are not NULL in this
    // row.
    for (int i = 1; i < sel.columnCount() - 1; ++i) {
        EXPECT_TRUE(sel.isNull(i)) << sel.columns()[static_cast<size_t>(i)].name.toStdString();
        EXPECT_FALSE(sel.value(i).isValid());
    }
    // Fetching past the last row returns false and closes the cursor by itself.
    EXPECT_FALSE(sel.fetch());
    EXPECT_FALSE(sel.isCursorOpen());
    tr.commit();
}

TEST_F(FbStatementTest, BindingFaultsAreReported)
{
    TFbTransaction tr(conn);
    TFbStatement st(conn);
    st.prepare(tr, QStringLiteral("INSERT INTO VALS (ID, SI, VC) VALUES (:ID, :SI, :VC)"));
    // An unknown name is refused while binding; the unsuitable values below are accepted by
    // setParam and refused by execute.
    EXPECT_THROW(st.setParam(QStringLiteral("NOPE"), 1), EFbError);

    st.setParam(QStringLiteral("ID"), 1);
    // SMALLINT ends at 32767. The value must raise an error rather than wrap to 4464, which is
    // 70000 - 65536.
    st.setParam(QStringLiteral("SI"), 70000); // outside SMALLINT
    EXPECT_THROW(st.execute(), EFbError);

    // A failed execute leaves the statement prepared and ID bound, so replacing the faulty value
    // is enough to try again.
    st.setParam(QStringLiteral("SI"), QStringLiteral("12x"));
    EXPECT_THROW(st.execute(), EFbError);

    // A text longer than the column: the engine's own truncation error.
    st.setParam(QStringLiteral("SI"), 1);
    // One character more than VARCHAR(20) takes. SI has been put right, so this is the one fault
    // left.
    st.setParam(QStringLiteral("VC"), QString(21, QLatin1Char('x')));
    try {
        st.execute();
        FAIL() << "no error for a too long text";
    } catch (const EFbError &e) {
        EXPECT_NE(e.gdsCode(), 0);
        EXPECT_FALSE(e.engineText().isEmpty());
    }
    // 20 characters but 40 bytes in UTF-8: this fits, as the limit counts characters.
    st.setParam(QStringLiteral("VC"), QString(20, QChar(0x00E9)));
    st.execute();
    TFbStatement q(conn);
    q.prepare(tr, QStringLiteral("SELECT VC FROM VALS WHERE ID = ?"));
    q.setParam(0, 1);
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.value(0).toString(), QString(20, QChar(0x00E9)));
}

TEST_F(FbStatementTest, LongTextsAreKeptWholeOrRefusedAsTooLong)
{
    TFbTransaction tr(conn);
    // NB is limited in bytes, because character set NONE has one byte per character. U is limited
    // to 8,000 characters of up to four bytes each.
    conn.executeImmediate(tr, QStringLiteral("CREATE TABLE LONGS (ID INTEGER NOT NULL PRIMARY KEY, "
                                             "NB VARCHAR(32765) CHARACTER SET NONE, "
                                             "U VARCHAR(8000) CHARACTER SET UTF8, TXT BLOB SUB_TYPE TEXT)"));
    // The new table can be used by other statements once its creation is committed. The next
    // prepare starts tr again.
    tr.commit();

    // The engine's own error for a text one character longer than its column.
    TFbStatusInfo engines;
    {
        TFbStatement st(conn);
        st.prepare(tr, QStringLiteral("INSERT INTO VALS (ID, VC) VALUES (1, ?)"));
        st.setParam(0, QString(21, QLatin1Char('x')));
        try {
            st.execute();
            FAIL() << "no error for a one-character overflow";
        } catch (const EFbError &e) {
            // Copied, as the exception ends with this block while its codes serve as the model for
            // the refusals further down.
            engines = e.status();
        }
        tr.rollback();
    }
    // Stops here if the engine gave another error, since the comparisons below would then prove
    // nothing.
    ASSERT_TRUE(engines.gdsCodes.contains(isc_string_truncation));

    const QString x = QStringLiteral("x");
    const QString e = QString(QChar(0xE9));                      // two bytes in UTF-8
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // four bytes, two UTF-16 units
    // Seven bytes in UTF-8. A cut after 65,535 bytes, which is 9,362 x 7 + 1, falls inside the é,
    // so long blob texts show whether a character split between two pieces survives.
    const QString mixed = e + x + smile;
    struct Case
    {
        const char *what;
        const char *column;
        QString text;
        // An empty braces initializer gives a null QString, which isNull tells apart from an empty
        // text.
        QString stored;                  // what reads back; null: refused
        // Bytes for NB, characters for U. An emoji counts as one character there: 8,192 of them
        // are reported as 8192, though they take 16,384 UTF-16 units.
        qint64 expected = 0, actual = 0; // the lengths the refusal names
    };
    // Lengths from 65,536 on would wrap in a 16-bit field, 65,536 to 0 and 65,537 to 1, and then
    // seem to fit. Blanks past the limit are dropped without an error: x and 70,000 blanks come
    // back as x and 32,764 blanks, 32,765 bytes in all.
    const Case cases[] = {
        {"32,765 bytes", "NB", x.repeated(32765), x.repeated(32765)},
        {"32,765 bytes, a two-byte character at the end", "NB", x.repeated(32763) + e, x.repeated(32763) + e},
        {"32,766 bytes", "NB", x.repeated(32766), {}, 32765, 32766},
        {"a two-byte character over the limit", "NB", x.repeated(32764) + e, {}, 32765, 32766},
        {"65,536 bytes", "NB", x.repeated(65536), {}, 32765, 65536},
        {"65,537 bytes", "NB", x.repeated(65537), {}, 32765, 65537},
        {"1 MiB", "NB", x.repeated(1 << 20), {}, 32765, 1 << 20},
        {"blanks past the limit", "NB", x + QString(70000, u' '), x + QString(32764, u' ')},
        {"8,000 three-byte characters", "U", QString(8000, QChar(0x20AC)), QString(8000, QChar(0x20AC))},
        {"a four-byte character last", "U", x.repeated(7999) + smile, x.repeated(7999) + smile},
        {"one character over the column", "U", x.repeated(8000) + e, {}, 8000, 8001},
        {"four-byte characters over 32,765 bytes", "U", smile.repeated(8192), {}, 8000, 8192},
        {"1 MiB of two-byte characters", "U", e.repeated(1 << 19), {}, 8000, 1 << 19},
        {"1 MiB into a blob", "TXT", mixed.repeated(1 << 17), mixed.repeated(1 << 17)},
        {"65,536 bytes into a blob", "TXT", x.repeated(65536), x.repeated(65536)},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Counts refused cases too, so the select below can look for the row of exactly this case.
        ++id;
        TFbStatement ins(conn);
        // A column name cannot be a parameter, so it is put into the text; the value's limit then
        // comes from the chosen column.
        ins.prepare(tr,
                    QStringLiteral("INSERT INTO LONGS (ID, %1) VALUES (?, ?)").arg(QLatin1String(c.column)));
        ins.setParam(0, id);
        ins.setParam(1, c.text);
        try {
            ins.execute();
            EXPECT_FALSE(c.stored.isNull()) << "stored, not refused";
        } catch (const EFbError &err) {
            EXPECT_TRUE(c.stored.isNull()) << err.message().toStdString();
            EXPECT_TRUE(err.isStringTruncation());
            // A refusal must look the same whatever the length of the text: same codes and
            // SQLSTATE as the engine's error for one character too many.
            EXPECT_EQ(err.status().gdsCodes, engines.gdsCodes);
            EXPECT_EQ(err.sqlState(), engines.sqlState);
            qint64 allowed = 0, actual = 0;
            EXPECT_TRUE(err.truncationLengths(allowed, actual));
            EXPECT_EQ(allowed, c.expected);
            EXPECT_EQ(actual, c.actual);
            EXPECT_TRUE(err.engineText().contains(QLatin1String("string right truncation")))
                << err.engineText().toStdString();
        }
        TFbStatement sel(conn);
        sel.prepare(tr, QStringLiteral("SELECT %1 FROM LONGS WHERE ID = ?").arg(QLatin1String(c.column)));
        sel.setParam(0, id);
        sel.execute();
        if (c.stored.isNull()) {
            // A refused text leaves no row behind, not even a shortened one.
            EXPECT_FALSE(sel.fetch());
            continue;
        }
        ASSERT_TRUE(sel.fetch());
        const QString back = sel.value(0).toString();
        EXPECT_EQ(back.size(), c.stored.size());
        // Compared as a bool so that a mismatch does not print texts of up to a million
        // characters; the sizes above give the first clue.
        EXPECT_TRUE(back == c.stored);
        sel.closeCursor();
    }
    // A comparison takes the same limit: no text is cut to match.
    TFbStatement find(conn);
    find.prepare(tr, QStringLiteral("SELECT COUNT(*) FROM LONGS WHERE NB = ?"));
    // 98,301 bytes. Cut to 16 bits that is 32,765, the length of the text in the first row, so a
    // wrapped length would wrongly find a match.
    find.setParam(0, x.repeated(65536 + 32765));
    EXPECT_THROW(find.execute(), EFbError);
    tr.rollback();
}

TEST_F(FbStatementTest, ReturningGeneratorsRepeatedNamesAndRetainedCursor)
{
    TFbTransaction tr(conn);
    // The generator starts at 0 and the default step is 1; a step of 0 reads the value without
    // changing it.
    EXPECT_EQ(conn.genId(tr, QStringLiteral("GEN_VALS")), 1);
    EXPECT_EQ(conn.genId(tr, QStringLiteral("GEN_VALS"), 10), 11);
    EXPECT_EQ(conn.genId(tr, QStringLiteral("GEN_VALS"), 0), 11);
    // Pasted into a SELECT GEN_ID(...) this name would form valid SQL. It has to raise an error,
    // and the 12 below shows the generator did not move.
    EXPECT_THROW(conn.genId(tr, QStringLiteral("GEN_VALS, 1) FROM RDB$DATABASE --")), EFbError);

    TFbStatement ins(conn);
    ins.prepare(tr, QStringLiteral("INSERT INTO VALS (ID, VC, SI) VALUES (GEN_ID(GEN_VALS, 1), :V, :S) "
                                   "RETURNING ID, VC || '!' AS MARKED"));
    ins.setParam(QStringLiteral("V"), QStringLiteral("één"));
    ins.setParam(QStringLiteral("S"), 5);
    ins.execute();
    // The RETURNING row is there right after execute, with no fetch.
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
    // Three markers but two names, since :S occurs twice. Setting it once, in either case, fills
    // both places.
    EXPECT_EQ(sel.uniqueParamNames(), QStringList({QStringLiteral("S"), QStringLiteral("MIN")}));
    sel.setParam(QStringLiteral("s"), 6);
    sel.setParam(QStringLiteral("MIN"), 0);
    sel.execute();
    ASSERT_TRUE(sel.fetch());
    EXPECT_EQ(sel.value(0), QVariant(13));
    EXPECT_FALSE(sel.fetch());
    // With S NULL the first half of the condition holds for every row, so both 12 and 13 come
    // back. MIN keeps its value 0.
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
    // The commit ended the cursor and the transaction but not the prepared statement, which can
    // therefore run again without a new prepare.
    EXPECT_TRUE(sel.isPrepared());
    sel.execute(); // restarts tr of prepare
    EXPECT_TRUE(sel.fetch());
    tr.rollback();
}

TEST_F(FbStatementTest, DetachLeavesStatementsAndTransactionsHarmless)
{
    // On the heap so that the transaction can be destroyed before the statement that uses it.
    auto tr = std::make_unique<TFbTransaction>(conn);
    TFbStatement st(conn);
    st.prepare(*tr, QStringLiteral("SELECT ID FROM PARENT"));
    st.execute();
    // Detaches with a transaction active and a cursor open; both objects must notice that their
    // handles are gone.
    conn.detach();
    EXPECT_FALSE(conn.isConnected());
    EXPECT_FALSE(tr->isActive());
    EXPECT_FALSE(st.isPrepared());
    EXPECT_THROW(st.execute(), EFbError);
    EXPECT_THROW(tr->start(), EFbError);
    conn.attach(params);
    // The same objects serve again after a new attach, but the statement must be prepared anew.
    tr->start();
    st.prepare(*tr, QStringLiteral("SELECT COUNT(*) FROM PARENT"));
    st.execute();
    ASSERT_TRUE(st.fetch());
    EXPECT_EQ(st.value(0).toLongLong(), 0);
    // Destroys the transaction under a prepared statement with an open cursor. The next execute
    // must throw instead of following a pointer to it.
    tr.reset();
    EXPECT_THROW(st.execute(), EFbError); // its transaction is gone
}
