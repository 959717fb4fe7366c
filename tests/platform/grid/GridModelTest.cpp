// The grid's item models under QAbstractItemModelTester while their rows,
// grouping, find text and detail level change.

#include "platform/grid/GridKeyFilterModel.h"
#include "platform/grid/GridRowIndex.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "tests/platform/grid/GridTestModels.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// Each test stacks a model on a QStandardItemModel and attaches the tester before it starts
// changing rows, because the tester does its checks on the signals it receives. Fatal mode aborts
// the run at the first inconsistency, so many steps have no expectation of their own and the row
// counts only confirm where they ended. The first two tests go through a TGridView and watch its
// view model; the others watch a key filter and a row list directly. Steps build on one another,
// so adding or moving one shifts the counts after it.
const TGridColumnDef kColumns[] = {
    {.field = "ID"}, {.field = "Koopbriefnr"}, {.field = "AGENT"}, {.field = "BUYER"}, {.field = "Qty"},
};
// The GroupFooter entry matters only while grouped: it gives each group an extra child line for
// the tester to walk.
const TGridSummaryDef kSummaries[] = {
    {.column = "Qty", .kind = TGridSummaryKind::Sum},
    {.column = "Qty", .kind = TGridSummaryKind::Sum, .place = TGridSummaryPlace::GroupFooter},
};

// The cells follow the order of kColumns. The caller must hand the list to a model, which then
// owns the items.
QList<QStandardItem *> row(int id, const QString &nr, const QString &agent)
{
    QList<QStandardItem *> items;
    for (const QVariant &v :
         {QVariant(id), QVariant(nr), QVariant(agent), QVariant("X"), QVariant(id * 10)}) {
        auto *it = new QStandardItem;
        it->setData(v, Qt::EditRole);
        items.append(it);
    }
    return items;
}

} // namespace

TEST(GridViewModelTester, TheNewRowLineStaysLastWhileRowsComeAndGo)
{
    QStandardItemModel *source = makeLetters(nullptr, sampleLetters());
    // makeLetters got no parent, so this frees the source; declared before the grid, it is
    // destroyed after it.
    std::unique_ptr<QStandardItemModel> owner(source);
    TGridView grid;
    grid.setDefinition({.columns = kColumns, .summaries = kSummaries});
    grid.setModel(source);
    QAbstractItemModelTester tester(grid.viewModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TGridViewModel *m = grid.viewModel();
    grid.setNewRowVisible(true);
    // Asks for the row count at each call, so it follows the changes. An empty model would give an
    // invalid index and thus kind 0.
    const auto last = [m] {
        return static_cast<TGridNode::Kind>(
            m->index(m->rowCount() - 1, 0).data(TGridViewModel::NodeKindRole).toInt());
    };
    EXPECT_EQ(m->rowCount(), 6);
    EXPECT_EQ(last(), TGridNode::NewRow);
    EXPECT_EQ(grid.rowCount(), 5); // not a data row
    source->appendRow(row(6, "K105", "Agri"));
    source->removeRows(0, 2);
    // Four data rows (5 + 1 - 2) and the new row line.
    EXPECT_EQ(m->rowCount(), 5);
    EXPECT_EQ(last(), TGridNode::NewRow);
    ASSERT_TRUE(grid.focusNewRow());
    EXPECT_TRUE(grid.newRowFocused());
    // The new row line has no source row, hence -1 although it holds the focus.
    EXPECT_EQ(grid.focusedRow(), -1);
    grid.setGroupKeys({{"AGENT", Qt::AscendingOrder}});
    EXPECT_EQ(last(), TGridNode::NewRow);
    EXPECT_TRUE(grid.newRowFocused()); // kept over the reset
    grid.setGroupKeys({});
    grid.setNewRowVisible(false);
    EXPECT_EQ(m->rowCount(), 4);
    EXPECT_FALSE(grid.focusNewRow());
}

TEST(GridViewModelTester, FlatGroupedAndDetailRows)
{
    QStandardItemModel *source = makeLetters(nullptr, sampleLetters());
    std::unique_ptr<QStandardItemModel> owner(source);
    TGridView grid;
    grid.setDefinition({.columns = kColumns, .summaries = kSummaries});
    grid.setModel(source);
    QAbstractItemModelTester tester(grid.viewModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Flat: rows come and go one by one.
    source->insertRow(2, row(6, "K105", "Agri"));
    // Takes K100 and K101, which leaves K105, K102, K103 and K104.
    source->removeRows(0, 2);
    source->item(0, 4)->setData(77, Qt::EditRole);
    EXPECT_EQ(grid.rowCount(), 4);

    // Grouped, with group footers, then again with the find text.
    grid.setGroupKeys({{"AGENT", Qt::AscendingOrder}, {"Koopbriefnr", Qt::DescendingOrder}});
    grid.expandAllGroups();
    source->appendRow(row(7, "K106", "Bolb"));
    source->item(0, 2)->setData(QStringLiteral("Cebeco"), Qt::EditRole); // a group value changes
    grid.setFindText("k10");
    // Removes K102 while the find text is active; every number starts with K10, so the filter
    // hides none of the rows.
    source->removeRow(1);
    grid.setFindText({});
    // Left are K104 under Agri, K103 and K106 under Bolb, and K105 under Cebeco. Only top-level
    // lines count here, not the group footers inside them.
    EXPECT_EQ(grid.viewModel()->rowCount(), 3); // Agri, Bolb, Cebeco

    // Detail rows under every data row.
    QStandardItemModel lines(0, 2);
    lines.setHorizontalHeaderLabels({"ID_KB", "Regel"});
    grid.setDetailLevel(
        {.view = {.columns = kColumns}, .provider = TGridDetailDef::byKey(&lines, "ID_KB", "ID")});
    grid.setGroupKeys({});
    // The append and the sort both fall inside one update, and the model is looked at only after
    // endUpdate.
    grid.beginUpdate();
    source->appendRow(row(8, "K107", "Agri"));
    source->sort(1);
    grid.endUpdate();
    EXPECT_EQ(grid.viewModel()->rowCount(grid.viewModel()->index(0, 0)), 1);
    grid.setDefinition({.columns = kColumns});
    source->clear();
    EXPECT_EQ(grid.viewModel()->rowCount(), 0);
}

TEST(GridKeyFilterModelTester, FollowsKeyAndSource)
{
    QStandardItemModel lines(0, 2);
    lines.setHorizontalHeaderLabels({"ID_LEVPARTIJEN", "Regelnr"});
    for (int i = 0; i < 6; ++i)
        lines.appendRow({new QStandardItem(QString::number(i % 2)), new QStandardItem(QString::number(i))});
    TGridKeyFilterModel filter;
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filter.setSourceModel(&lines);
    // The column is found by its header text, and the number 1 matches cells that hold the text
    // "1".
    filter.setKey("ID_LEVPARTIJEN", 1);
    EXPECT_EQ(filter.rowCount(), 3);
    lines.appendRow({new QStandardItem("1"), new QStandardItem("6")});
    EXPECT_EQ(filter.rowCount(), 4);
    filter.setKey("ID_LEVPARTIJEN", 0);
    EXPECT_EQ(filter.rowCount(), 3);
    // An unknown key column gives no rows, not all of them.
    filter.setKey("NOPE", 0);
    EXPECT_EQ(filter.rowCount(), 0);
}

TEST(GridRowListModelTester, RowsOfOneKeyFollowTheSource)
{
    QStandardItemModel lines(0, 2);
    lines.setHorizontalHeaderLabels({"ID_LEVPARTIJEN", "Regelnr"});
    for (int i = 0; i < 6; ++i)
        lines.appendRow({new QStandardItem(QString::number(i % 3)), new QStandardItem(QString::number(i))});
    TGridRowIndex index(&lines, "ID_LEVPARTIJEN");
    TGridRowListModel model(&index, 1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Keys run 0, 1, 2, 0, 1, 2, so key 1 has source rows 1 and 4.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 1).data().toString(), "4");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Regelnr");

    // A changed cell of its rows shows; new rows and a changed key are found again.
    lines.item(4, 1)->setText("40");
    EXPECT_EQ(model.index(1, 1).data().toString(), "40");
    lines.insertRow(0, {new QStandardItem("1"), new QStandardItem("9")});
    // The inserted row is looked for after a turn of the event loop; the key change and the clear
    // below are checked directly.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0, 1).data().toString(), "9");
    lines.item(1, 0)->setText("1"); // the row "0" was key 0
    // Source rows 0, 1, 2 and 5 now have key 1.
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(TGridRowListModel(&index, 7).rowCount(), 0);
    lines.clear();
    EXPECT_EQ(model.rowCount(), 0);
}
