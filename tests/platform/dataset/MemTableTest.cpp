/*
 * Drives an in-memory dataset through its life: fields defined, dataset created, rows appended,
 * filtered, edited, deleted, emptied and closed. The first test keeps an item model attached
 * throughout, so each change has to show both in a walk of the cursor and in the model's row
 * count. The second fills the dataset from a query through a field map and then closes the query,
 * so the checks rest on the copied rows alone.
 */
#include "DataSetTestDb.h"

#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/MemTable.h"
#include "platform/dataset/Query.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Walks the dataset's own cursor, so it sees just the rows that pass an active filter, in index
// order. It leaves the cursor at the end, which is why callers go back with First() before they
// edit or delete.
QStringList values(TDataSet &ds, const char *field)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName(QLatin1String(field))->AsString();
    return out;
}

TEST(MemTableTest, KeepsRowsInIndexOrderUnderFilterAndModel)
{
    TMemTable mem;
    mem.AddField({.FieldName = QStringLiteral("NAME"), .DataType = TFieldType::ftString, .Size = 20});
    mem.AddField({.FieldName = QStringLiteral("DAY"), .DataType = TFieldType::ftDate});
    mem.AddField({.FieldName = QStringLiteral("AMOUNT"), .DataType = TFieldType::ftCurrency});
    mem.SetIndexFieldName(QStringLiteral("DAY"));
    mem.CreateDataSet();
    TDataSetModel model(&mem);
    // In Fatal mode the tester aborts the run as soon as the model's signals and its contents
    // disagree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Day 0 stands for a NULL date; other days fall in January 2024.
    const auto add = [&mem](const char *name, int day, double amount) {
        mem.AppendRecord(
            {QString::fromLatin1(name), day ? QVariant(QDate(2024, 1, day)) : QVariant(), amount});
    };
    add("c", 3, 30);
    add("a", 1, 10);
    add("b", 2, 20);
    add("geen", 0, 1);
    add("b2", 2, 25); // after the row of the same day
    EXPECT_EQ(model.rowCount(), 5);
    // The NULL day sorts first, and b2 comes after b because it has the same day and was added
    // later.
    EXPECT_EQ(values(mem, "NAME"), (QStringList{"geen", "a", "b", "b2", "c"}));
    EXPECT_EQ(model.data(model.index(3, model.columnOf(QStringLiteral("NAME")))).toString(),
              QStringLiteral("b2"));

    // A predicate filter; edits stay in memory.
    mem.SetFilter([](TDataSet &ds) { return ds.FieldByName(QStringLiteral("AMOUNT"))->AsFloat() >= 20; });
    mem.SetFiltered(true);
    // The limit is inclusive: b with 20 stays, while geen with 1 and a with 10 drop out.
    EXPECT_EQ(values(mem, "NAME"), (QStringList{"b", "b2", "c"}));
    EXPECT_EQ(model.rowCount(), 3);
    mem.First();
    mem.Edit();
    // An amount of 5 puts b below the limit, so it leaves the view on posting.
    mem.FieldByName(QStringLiteral("AMOUNT"))->SetAsFloat(5);
    mem.Post();
    EXPECT_EQ(values(mem, "NAME"), (QStringList{"b2", "c"}));
    mem.Refresh();
    EXPECT_EQ(model.rowCount(), 2);
    mem.First();
    // The first visible row is now b2, so that is the one deleted.
    mem.Delete();
    EXPECT_EQ(values(mem, "NAME"), QStringList{"c"});
    mem.SetFiltered(false);
    // Without the filter b is back, since it was only hidden; b2 is really gone.
    EXPECT_EQ(values(mem, "NAME"), (QStringList{"geen", "a", "b", "c"}));

    mem.EmptyDataSet();
    EXPECT_TRUE(mem.IsEmpty());
    EXPECT_EQ(model.rowCount(), 0);
    // Emptying removes the rows but keeps the fields and the open state, so a record can be
    // appended straight away.
    add("z", 9, 1);
    EXPECT_EQ(model.rowCount(), 1);
    mem.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

class MemTableDbTest : public DataSetDbTest
{
};

TEST_F(MemTableDbTest, CopiesTheFieldsAndRowsOfAQuery)
{
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT 1 AS N, 'een' AS T FROM RDB$DATABASE UNION ALL SELECT 2, 'twee' FROM "
                            "RDB$DATABASE"));
    q.AddField({.FieldName = QStringLiteral("N"), .DataType = TFieldType::ftInteger});
    q.AddField({.FieldName = QStringLiteral("T"), .DataType = TFieldType::ftString, .Size = 10});
    // The SELECT has no such column; the value comes from OnCalcFields, twice N.
    q.AddField({.FieldName = QStringLiteral("DOUBLE"),
                .DataType = TFieldType::ftInteger,
                .FieldKind = TFieldKind::fkCalculated,
                .DisplayLabel = QStringLiteral("Dubbel")});
    q.OnCalcFields = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("DOUBLE"))
            ->SetAsInteger(2 * ds.FieldByName(QStringLiteral("N"))->AsInteger());
    };
    q.Open();
    TMemTable mem;
    mem.CopyFieldDefs(q);
    mem.AddField({.FieldName = QStringLiteral("EXTRA"), .DataType = TFieldType::ftString, .Size = 5});
    mem.CreateDataSet();
    // The map has one entry per field of mem, in its field order, and a null entry where the query
    // has no such field, as for EXTRA.
    const std::vector<const TField *> map = mem.FieldMap(q);
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[3], nullptr);
    // All rows must be in before the loop, which is bounded by RowCount().
    q.FetchAll();
    for (int row = 0; row < q.RowCount(); ++row) {
        QVariantList line;
        for (const TField *f : map)
            line << (f ? q.RowValue(row, f) : QVariant(QStringLiteral("x")));
        mem.AppendRecord(line);
    }
    q.Close();
    EXPECT_EQ(values(mem, "DOUBLE"), (QStringList{"2", "4"}));
    EXPECT_EQ(values(mem, "T"), (QStringList{"een", "twee"}));
    // The copy holds the calculated results 2 and 4 as plain stored values.
    EXPECT_FALSE(mem.FieldByName(QStringLiteral("DOUBLE"))->IsCalculated());
    EXPECT_EQ(mem.FieldByName(QStringLiteral("DOUBLE"))->DisplayLabel, QStringLiteral("Dubbel"));
    // Nothing reaches the database: there is none behind it.
    mem.First();
    mem.Edit();
    mem.FieldByName(QStringLiteral("T"))->SetAsString(QStringLiteral("drie"));
    mem.Post();
    EXPECT_EQ(values(mem, "T"), (QStringList{"drie", "twee"}));
}

} // namespace
