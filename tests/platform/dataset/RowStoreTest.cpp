// The packed record store gives back every value as it was stored (type and value), NULL
// included, for every column type, and keeps doing so through edit, insert, delete, cancel and
// refresh.
#include "DataSetTestDb.h"

#include "platform/dataset/Query.h"
#include "platform/dataset/RowValues.h"
#include "platform/dataset/Table.h"

#include <QDateTime>

namespace {

// 7002 characters, which fits the VARCHAR(8000) column V; the last two are outside ASCII.
const QString kLong = QString(7000, QLatin1Char('x')) + QStringLiteral("\u00e9\u6f22");

// Values of every kind a record can hold, each with a value of another kind to overwrite it.
const std::vector<QVariant> &samples()
{
    static const std::vector<QVariant> values = {
        QVariant(),
        QVariant(-7),
        QVariant(std::numeric_limits<int>::max()),
        QVariant::fromValue<qlonglong>(-(qlonglong(1) << 62)),
        QVariant(-1234.5678),
        QVariant(0.0),
        QVariant(true),
        QVariant(false),
        QVariant(QDate(1899, 12, 30)),
        QVariant(QDate(2025, 7, 1)),
        QVariant(QTime(23, 59, 58, 999)),
        QVariant(QDateTime(QDate(2025, 7, 1), QTime(8, 0, 1, 5))),
        QVariant(QDateTime(QDate(2025, 7, 1), QTime(8, 0), Qt::UTC)),
        QVariant(QStringLiteral("Tulipa")),
        QVariant(QString(QLatin1String(""))),
        QVariant(QString()),
        QVariant(kLong),
        QVariant(QByteArray("\0\1\2bytes", 8)),
        QVariant(QByteArray()),
        QVariant(1.5f),
        QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
    };
    return values;
}

// The type is compared first because QVariant can call values of different numeric types equal.
void expectSame(const QVariant &got, const QVariant &want, int at)
{
    EXPECT_EQ(got.typeId(), want.typeId()) << "sample " << at;
    EXPECT_EQ(got, want) << "sample " << at;
    if (want.typeId() == QMetaType::QString) {
        // QString treats a null and an empty string as equal, so the difference needs a check of
        // its own.
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << "sample " << at;
    }
    if (want.typeId() == QMetaType::QDateTime) {
        // Two QDateTimes of the same instant are equal even when one is local and the other UTC,
        // so the time spec is compared separately.
        EXPECT_EQ(got.toDateTime().timeSpec(), want.toDateTime().timeSpec()) << "sample " << at;
    }
}

} // namespace

TEST(RowValues, ManyTimestampsReadAgainComeBackAsStored)
{
    // More timestamps than the reader keeps made ones of, each read three times over: a kept one
    // never stands in for another.
    const int n = 3000;
    TRowValues row;
    row.assign(static_cast<size_t>(n));
    // The series runs for nearly 21 days from here. In time zones on the EU rules it crosses the
    // change to summer time on 30 March 2025.
    const QDateTime start(QDate(2025, 3, 29), QTime(23, 0));
    // Steps of 601 seconds plus 0 to 6 milliseconds make each timestamp distinct: number 8 is 4808
    // seconds and 1 millisecond after the start.
    const auto at = [&](int i) { return start.addSecs(i * 601LL).addMSecs(i % 7); };
    for (int i = 0; i < n; ++i)
        row[i] = QVariant(at(i));
    // The stride grows with each pass: slots 0, 1, 2, then 1, 3, 5, then 2, 5, 8, so the
    // timestamps are asked for in a different sequence each time.
    for (int pass = 0; pass < 3; ++pass)
        for (int i = pass; i < n; i += 1 + pass) {
            const QVariant v = row.value(i);
            ASSERT_EQ(v.typeId(), QMetaType::QDateTime);
            ASSERT_EQ(v.toDateTime(), at(i)) << i;
            ASSERT_EQ(v.toDateTime().timeSpec(), Qt::LocalTime) << i;
        }
}

TEST(RowValues, EveryKindOfValueComesBackAsStoredAlsoWhenOverwrittenAndCopied)
{
    const auto &values = samples();
    const int n = static_cast<int>(values.size());
    auto pool = std::make_shared<TValuePool>();
    TRowValues row(pool);
    row.assign(static_cast<size_t>(n));
    // Slots are NULL after assign() until something is written to them.
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(row.isNull(i));
    for (int i = 0; i < n; ++i)
        row[i] = values[static_cast<size_t>(i)];
    for (int i = 0; i < n; ++i)
        expectSame(row.value(i), values[static_cast<size_t>(i)], i);

    // A copy keeps its values when the first record changes; every slot takes every other kind.
    const TRowValues copy = row;
    // With 21 samples a shift of 7 gives each slot a value of another type: slot 0 goes from NULL
    // to false, slot 14 from an empty string to NULL. Adding or moving samples can break that
    // pairing.
    for (int i = 0; i < n; ++i)
        row[i] = values[static_cast<size_t>((i + 7) % n)];
    for (int i = 0; i < n; ++i) {
        expectSame(copy.value(i), values[static_cast<size_t>(i)], i);
        expectSame(row.value(i), values[static_cast<size_t>((i + 7) % n)], i);
    }
    // Writing the first values back takes each slot through the opposite change, such as false to
    // NULL in slot 0.
    for (int i = 0; i < n; ++i)
        row[i] = values[static_cast<size_t>(i)];
    for (int i = 0; i < n; ++i)
        expectSame(row.value(i), values[static_cast<size_t>(i)], i);

    // Texts are kept once per dataset, however many records hold them.
    const size_t texts = pool->size();
    TRowValues other(pool);
    other.assign(2);
    other[0] = QVariant(QStringLiteral("Tulipa"));
    other[1] = QVariant(kLong);
    EXPECT_EQ(pool->size(), texts);
}

// Compares a table dataset with what a plain statement reads from the same table. KINDS has a
// column of each type and starts with three rows: one all NULL apart from its key, one with large
// or unusual values, and one with empty texts, FALSE and zero.
class RowStoreTest : public DataSetDbTest
{
protected:
    void SetUp() override
    {
        DataSetDbTest::SetUp();
        exec(QStringLiteral(
            "CREATE TABLE KINDS (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, I INTEGER, B BIGINT, "
            "D DOUBLE PRECISION, F FLOAT, N NUMERIC(15,2), DT DATE, TM TIME, TS TIMESTAMP, BO BOOLEAN, "
            "C CHAR(4), V VARCHAR(8000), M BLOB SUB_TYPE TEXT, BL BLOB SUB_TYPE BINARY)"));
        exec(QStringLiteral("INSERT INTO KINDS (ID) VALUES (1)")); // every value NULL
        // There is no column list, so the values follow the order of the CREATE TABLE. The long
        // text replaces both %1 markers and so fills V as well as M.
        exec(QStringLiteral(
                 "INSERT INTO KINDS VALUES (2, -32768, 2147483647, -9223372036854775807, -1.25e100, 1.5, "
                 "-1234567890123.45, '2025-07-01', '23:59:58.9990', '2025-07-01 08:00:01.0050', TRUE, 'ab', "
                 "'%1', '%1', x'00010203FF')")
                 .arg(kLong));
        // Empty texts, FALSE and 0 must stay distinct from the NULLs in the other columns of this
        // row.
        exec(QStringLiteral("INSERT INTO KINDS (ID, V, M, BO, I) VALUES (3, '', '', FALSE, 0)"));
    }

    // The rows as the raw statement reads them.
    std::vector<QVariantList> raw()
    {
        // A transaction started afresh sees only what has been committed, so a post that had not
        // reached the database would show up as a difference.
        TFbTransaction tr(conn);
        tr.start();
        TFbStatement st(conn);
        // Rows and columns are compared by position, so this order must match the index on ID that
        // the table is opened with.
        st.prepare(tr, QStringLiteral("SELECT * FROM KINDS ORDER BY ID"));
        st.execute(tr);
        std::vector<QVariantList> rows;
        while (st.fetch()) {
            QVariantList r;
            for (int c = 0; c < st.columnCount(); ++c)
                r << (st.isNull(c) ? QVariant() : st.value(c));
            rows.push_back(r);
        }
        return rows;
    }

    void expectRows(TDataSet &ds, const std::vector<QVariantList> &want)
    {
        // The count is asserted before want is indexed by row. A failure here leaves only this
        // helper, and the test goes on.
        ASSERT_EQ(ds.RecordCount(), static_cast<int>(want.size()));
        for (int r = 0; r < ds.RowCount(); ++r)
            for (int c = 0; c < ds.FieldCount(); ++c) {
                const TField *f = ds.Fields()[static_cast<size_t>(c)];
                const QVariant got = ds.RowValue(r, f);
                // The statement's value is first converted to the field's type, so both sides are
                // compared in the form the field holds.
                const QVariant expected = f->Coerce(want[static_cast<size_t>(r)][c]);
                // Validity is checked separately, so a NULL that comes back as an empty value is
                // reported.
                EXPECT_EQ(got.isValid(), expected.isValid())
                    << "row " << r << " " << f->FieldName.toStdString();
                EXPECT_EQ(got, expected) << "row " << r << " " << f->FieldName.toStdString();
            }
    }
};

TEST_F(RowStoreTest, EveryColumnTypeReadsAsTheStatementGivesItThroughEditsAndRefresh)
{
    TTable t(conn);
    t.TableName = QStringLiteral("KINDS");
    t.IndexFieldNames = QStringLiteral("ID");
    t.Open();
    expectRows(t, raw());

    // Edit every field of the NULL row, then cancel: nothing changed.
    t.First();
    t.Edit();
    t.FieldByName("V")->SetAsString(kLong);
    // The explicit length keeps the leading zero byte, at which a C string would end.
    t.FieldByName("BL")->SetValue(QByteArray("\0z", 2));
    t.FieldByName("TS")->SetValue(QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
    t.Cancel();
    expectRows(t, raw());

    // Edit and post: the record holds what was written, and the database has it.
    t.Edit();
    // The cursor is still on the row with ID 1, where the cancelled edit left it.
    t.FieldByName("V")->SetAsString(QStringLiteral("kort"));
    t.FieldByName("M")->SetAsString(kLong);
    t.FieldByName("BL")->SetValue(QByteArray("\0z", 2));
    t.FieldByName("D")->SetValue(0.1);
    t.FieldByName("DT")->SetValue(QDate(2024, 2, 29));
    t.Post();
    expectRows(t, raw());
    EXPECT_EQ(t.FieldByName("M")->AsString(), kLong);
    EXPECT_EQ(t.FieldByName("BL")->Value().toByteArray(), QByteArray("\0z", 2));
    // S was not written in this edit, so the post must leave it NULL.
    EXPECT_TRUE(t.FieldByName("S")->IsNull());

    // Insert, delete, refresh.
    t.Append();
    // Key 4 is the highest, so the new row comes last both in the table and in the statement's
    // result.
    t.FieldByName("ID")->SetAsInteger(4);
    t.FieldByName("C")->SetAsString(QStringLiteral("xy"));
    t.FieldByName("TM")->SetValue(QTime(0, 0, 0, 1));
    t.Post();
    expectRows(t, raw());
    t.First();
    t.Next();
    // First and Next lead to the row with ID 2, leaving 1, 3 and 4.
    t.Delete();
    expectRows(t, raw());
    // Changed outside the dataset, so the new text can only show after the refresh.
    exec(QStringLiteral("UPDATE KINDS SET V = 'van elders', B = NULL WHERE ID = 3"));
    t.Refresh();
    expectRows(t, raw());
    // Three rows at the start, one inserted and one deleted.
    EXPECT_EQ(t.RecordCount(), 3);
}
