/*
 * Checks a Qt item model laid over an open dataset: visible fields are its columns, fetched
 * records its rows. The fixture opens a query of 120 lists in windows of 20 and attaches Qt's
 * model tester, which calls the model and listens to its signals, so a wrong row notice fails the
 * run without an explicit check. Traffic goes both ways: edits made through the model move the
 * dataset and put it in edit mode, while scrolling, inserting, filtering and closing the dataset
 * reach the model. Row numbers in the model start at 0, RecNo at 1.
 */
#include "DataSetTestDb.h"

#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/Query.h"
#include "tests/support/TestEnv.h"

#include <QAbstractItemModelTester>

namespace {

class DataSetModelTest : public DataSetDbTest
{
protected:
    void SetUp() override
    {
        DataSetDbTest::SetUp();
        fillLists(120);
        query = std::make_unique<TQuery>(conn);
        query->setObjectName(QStringLiteral("qryLists"));
        query->SetSQL(QStringLiteral("SELECT * FROM LISTS ORDER BY ID"));
        query->RowsetSize = 20;
        query->AddField({.FieldName = "ID", .DataType = TFieldType::ftInteger, .ReadOnly = true});
        query->AddField({.FieldName = "NAME", .DataType = TFieldType::ftString, .DisplayLabel = "Naam"});
        query->AddField({.FieldName = "QTY", .DataType = TFieldType::ftInteger});
        query->AddField({.FieldName = "PRICE", .DataType = TFieldType::ftBCD, .DisplayFormat = "#,##0.00"});
        // Declared but hidden: it stays a field of the dataset without a column in the model.
        query->AddField({.FieldName = "STAMP", .DataType = TFieldType::ftString, .Visible = false});
        query->AddField({.FieldName = "DOUBLE_QTY",
                         .DataType = TFieldType::ftInteger,
                         .FieldKind = TFieldKind::fkCalculated,
                         .Alignment = TAlignment::taCenter});
        query->OnCalcFields = [](TDataSet &ds) {
            ds.FieldByName("DOUBLE_QTY")->SetAsInteger(ds.FieldByName("QTY")->AsInteger() * 2);
        };
        query->Open();
        model = std::make_unique<TDataSetModel>(query.get());
        // In Fatal mode a broken rule of the item model ends the test program at once instead of
        // logging a warning.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    void TearDown() override
    {
        // Goes from observer to observed: the tester reads the model and the model reads the
        // query, so none may outlive what it uses.
        tester.reset();
        model.reset();
        query.reset();
    }

    QModelIndex cell(int row, const char *field)
    {
        return model->index(row, model->columnOf(QString::fromLatin1(field)));
    }

    std::unique_ptr<TQuery> query;
    std::unique_ptr<TDataSetModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(DataSetModelTest, ShowsVisibleFieldsInWindowsOfRows)
{
    EXPECT_EQ(model->columnCount(), 5);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Naam"));
    // Grids find their columns by the field name.
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, TDataSetModel::FieldNameRole).toString(),
              QStringLiteral("NAME"));
    EXPECT_EQ(model->columnOf(QStringLiteral("STAMP")), -1);
    // Rows come in windows (the tester itself asks for a few).
    const int fetched = model->rowCount();
    // The tester may have fetched one or more windows already, so the exact count is open; it has
    // to be whole windows of 20 and less than the full 120.
    EXPECT_EQ(fetched % 20, 0);
    EXPECT_LT(fetched, 120);
    EXPECT_EQ(fetched, query->RowCount());
    EXPECT_TRUE(model->canFetchMore(QModelIndex()));
    model->fetchMore(QModelIndex());
    EXPECT_EQ(model->rowCount(), fetched + 20);
    for (int row = 0; row < model->rowCount(); ++row)
        ASSERT_EQ(model->data(cell(row, "ID")).toInt(), row + 1);

    // Row 3 is list 4: the display text follows the field's format with a decimal comma, the edit
    // role gives the bare number, and DOUBLE_QTY is 40 * 2.
    EXPECT_EQ(model->data(cell(3, "PRICE")).toString(), QStringLiteral("5,00"));
    EXPECT_EQ(model->data(cell(3, "PRICE"), Qt::EditRole).toDouble(), 5.0);
    EXPECT_EQ(model->data(cell(3, "DOUBLE_QTY")).toString(), QStringLiteral("80"));
    // Numbers go right and texts left by default; DOUBLE_QTY is a number too, but its declared
    // alignment wins.
    EXPECT_EQ(model->data(cell(3, "QTY"), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(model->data(cell(3, "NAME"), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(model->data(cell(3, "DOUBLE_QTY"), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_TRUE(model->flags(cell(3, "NAME")) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(cell(3, "ID")) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(cell(3, "DOUBLE_QTY")) & Qt::ItemIsEditable);

    // Counting the records fetches them all, and the model hears of every row.
    EXPECT_EQ(query->RecordCount(), 120);
    EXPECT_EQ(model->rowCount(), 120);
    EXPECT_FALSE(model->canFetchMore(QModelIndex()));
}

TEST_F(DataSetModelTest, EditsThroughTheModelAndFollowsTheCurrentRecord)
{
    int lastCurrent = -1;
    QObject::connect(model.get(), &TDataSetModel::currentRowChanged, [&](int row) { lastCurrent = row; });
    query->Next();
    EXPECT_EQ(lastCurrent, 1);
    EXPECT_EQ(model->currentRow(), 1);

    // Writing to another row first makes it current: row 5 becomes RecNo 6, the dataset enters
    // edit mode and the value waits there unposted.
    EXPECT_TRUE(model->setData(cell(5, "QTY"), QStringLiteral("7")));
    EXPECT_EQ(query->RecNo(), 6);
    EXPECT_EQ(query->State(), TDataSetState::dsEdit);
    EXPECT_EQ(model->data(cell(5, "QTY")).toString(), QStringLiteral("7"));
    EXPECT_EQ(model->data(cell(5, "DOUBLE_QTY")).toString(), QStringLiteral("14"));
    EXPECT_TRUE(model->setData(cell(5, "PRICE"), 2.5));
    EXPECT_FALSE(model->setData(cell(5, "ID"), 1000)); // read-only
    // Leaving the row posts it.
    EXPECT_TRUE(model->setCurrentRow(6));
    EXPECT_EQ(committed("SELECT QTY FROM LISTS WHERE ID = 6").toInt(), 7);
    EXPECT_EQ(committed("SELECT PRICE FROM LISTS WHERE ID = 6").toDouble(), 2.5);
    EXPECT_EQ(lastCurrent, 6);

    {
        // The error is reported to the view, not shown by the model itself.
        TestEnv::ScriptedMessages messages;
        QStringList errors;
        const auto c = QObject::connect(model.get(), &TDataSetModel::errorOccurred,
                                        [&](const QString &message) { errors.append(message); });
        // A text that is no number is refused with false and one signal instead of an exception.
        EXPECT_FALSE(model->setData(cell(6, "QTY"), QStringLiteral("veel")));
        QObject::disconnect(c);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().contains(QStringLiteral("'veel'")));
        EXPECT_TRUE(messages->shown.isEmpty());
    }

    // Records inserted, cancelled and deleted through the dataset show as rows.
    query->Cancel();
    const int rows = model->rowCount();
    // Insert puts the new record before the current one, so it takes row 6 and the old row 6 moves
    // down until the cancel.
    query->Insert();
    EXPECT_EQ(model->rowCount(), rows + 1);
    EXPECT_TRUE(model->data(cell(6, "NAME")).toString().isEmpty());
    query->Cancel();
    EXPECT_EQ(model->rowCount(), rows);
    // Row 6 was list 7; with it gone list 8 moves up into the same row.
    query->Delete();
    EXPECT_EQ(model->rowCount(), rows - 1);
    EXPECT_EQ(model->data(cell(6, "ID")).toInt(), 8);
}

TEST_F(DataSetModelTest, ResetsOnFilterControlsAndClose)
{
    query->SetFilter([](TDataSet &ds) { return ds.FieldByName("ID")->AsInteger() % 10 == 0; });
    query->SetFiltered(true);
    // The filter sees the fetched rows; the rest comes as it is fetched.
    const int shown = model->rowCount();
    EXPECT_EQ(shown, query->RowCount());
    // The whole table has 12 lists that are multiples of 10, two in each window of 20.
    EXPECT_LT(shown, 12);
    for (int row = 0; row < shown; ++row)
        EXPECT_EQ(model->data(cell(row, "ID")).toInt(), (row + 1) * 10);
    EXPECT_TRUE(model->canFetchMore(QModelIndex()));
    model->fetchMore(QModelIndex());
    EXPECT_GT(model->rowCount(), shown);
    query->FetchAll();
    EXPECT_EQ(model->rowCount(), 12);

    query->DisableControls();
    query->Append();
    query->FieldByName("NAME")->SetAsString("Nieuw");
    EXPECT_THROW(query->FieldByName("ID")->Clear(), EDatabaseError); // read-only
    EXPECT_EQ(model->rowCount(), 12);                                // nothing heard while disabled
    query->Cancel();
    query->SetFiltered(false);
    // The append, the cancel and the end of the filter reach the model together here; since
    // FetchAll read everything, all 120 rows show.
    query->EnableControls();
    EXPECT_EQ(model->rowCount(), 120);

    query->Close();
    EXPECT_EQ(model->rowCount(), 0);
    // A closed dataset has no columns for the model even though its fields stay declared, so
    // opening brings the five back.
    EXPECT_EQ(model->columnCount(), 0);
    query->Open();
    EXPECT_GE(model->rowCount(), 20);
    EXPECT_EQ(model->rowCount(), query->RowCount());
    EXPECT_EQ(model->columnCount(), 5);
}

TEST_F(DataSetModelTest, FetchAllTellsTheRestAsOneInsertUnderTheFilter)
{
    // More rows than any window.
    query->Close();
    // Adds lists 121 to 1200, so that the fetch has to cross many windows of 20.
    exec(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 121; BEGIN WHILE (I <= 1200) DO BEGIN "
        "INSERT INTO LISTS (ID, NAME, YEAR_NR, QTY, PRICE) VALUES (:I, 'Lijst ' || :I, 2020, :I * 10, 1); "
        "I = I + 1; END END"));
    query->Open();
    query->SetFilter([](TDataSet &ds) { return ds.FieldByName("ID")->AsInteger() % 3 == 0; });
    query->SetFiltered(true);
    const int before = model->rowCount();
    ASSERT_TRUE(model->canFetchMore(QModelIndex()));
    std::vector<std::pair<int, int>> inserts;
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) {
                         inserts.push_back({first, last});
                     });
    model->fetchAll();
    // One insert for the lot spares the views a notice per window. 1200 / 3 gives 400 rows, so the
    // last index is 399 and the first is the count from before.
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0], std::make_pair(before, 399));
    EXPECT_FALSE(model->canFetchMore(QModelIndex()));
    ASSERT_EQ(model->rowCount(), 400);
    for (int row = 0; row < 400; ++row) {
        ASSERT_EQ(model->data(cell(row, "ID")).toInt(), (row + 1) * 3);
        // Row 0 is list 3 with quantity 30, doubled 60; row 399 is list 1200 with 24000.
        ASSERT_EQ(model->data(cell(row, "DOUBLE_QTY"), Qt::EditRole).toInt(), (row + 1) * 60);
    }
    // Nothing left: no further notice.
    model->fetchAll();
    EXPECT_EQ(inserts.size(), 1u);
}

TEST_F(DataSetModelTest, AFetchThatFailsPartWayShowsTheRowsReadBeforeIt)
{
    // Row 50 divides by zero: the 49 rows before it must not vanish with the error.
    TQuery q(conn);
    q.SetSQL(QStringLiteral("SELECT ID, 100 / (ID - 50) AS R FROM LISTS ORDER BY ID"));
    q.RowsetSize = 20;
    q.Open();
    TDataSetModel m(&q);
    QString error;
    QObject::connect(&m, &TDataSetModel::errorOccurred, [&](const QString &text) { error = text; });
    // Windows of 20 and 20 come in whole, the third stops after 9 rows. The model must still
    // announce those 9, and it reports the error by signal instead of letting the exception
    // through.
    m.fetchAll();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(m.rowCount(), 49);
}
