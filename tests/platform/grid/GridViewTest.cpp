// The grid widget over a plain model: summaries, grouping, sorting, the find
// box, stored layouts, drawing hooks, deleting, the detail level and editors.

#include "platform/grid/GridView.h"
#include "platform/format/DateTime.h"
#include "platform/grid/GridDelegate.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridViewModel.h"
#include "tests/platform/grid/GridTestModels.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The columns refer to these bands by position: band 0 holds ID alone, band 1 the letter's texts
// and status, band 2 the two numbers.
const TGridBandDef kBands[] = {
    {.caption = "Debug", .textColor = Qt::white, .background = Qt::red},
    {.caption = "Algemeen"},
    {.caption = "Aantallen"},
};

// Listed in the field order of makeLetters, so Price is column 6 here and in the model. The items
// of DOCSTATUS pair a stored number with the text shown for it, such as 9 with "Origineel".
const TGridColumnDef kColumns[] = {
    {.field = "ID", .band = 0, .width = 40},
    {.field = "Koopbriefnr", .caption = "Nr", .band = 1, .width = 70},
    {.field = "AGENT", .caption = "IVB", .band = 1},
    {.field = "BUYER", .caption = "Koper", .band = 1, .width = 140},
    {.field = "DOCSTATUS",
     .caption = "Doc status",
     .band = 1,
     .editor = TGridEditor::ImageCombo,
     .items = {{9, "Origineel"}, {5, "Update"}, {3, "Vervallen"}}},
    {.field = "Qty",
     .caption = "Aantal",
     .band = 2,
     .displayFormat = "###,###,###",
     .editor = TGridEditor::Number},
    {.field = "Price", .caption = "Prijs", .band = 2, .displayFormat = "0.00", .editor = TGridEditor::Number},
};

// A summary without a place goes to the grid's footer. Koopbriefnr is therefore counted twice,
// once for the footer and once for each group row. The entry of kind None calculates nothing and
// shows its format as plain text.
const TGridSummaryDef kSummaries[] = {
    {.column = "ID", .kind = TGridSummaryKind::None, .format = "Totalen:"},
    {.column = "Koopbriefnr", .kind = TGridSummaryKind::Count, .format = "0 brieven"},
    {.column = "Qty", .kind = TGridSummaryKind::Sum, .format = "###,###,###"},
    {.column = "Koopbriefnr",
     .kind = TGridSummaryKind::Count,
     .format = "0 brieven",
     .place = TGridSummaryPlace::GroupRow},
    {.column = "Price",
     .kind = TGridSummaryKind::Average,
     .format = ",0.00",
     .place = TGridSummaryPlace::GroupFooter},
};

// Each test gets a fresh grid and model, so edits and deletions in one test do not reach the next.
// Some tests put a second view on the same model; such a view is a local and is gone before the
// fixture is.
class GridView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model is a child of the grid and is deleted with it, so the fixture keeps a plain
        // pointer.
        model = makeLetters(&grid, sampleLetters());
        grid.setDefinition({.bands = kBands,
                            .columns = kColumns,
                            .summaries = kSummaries,
                            .options = {.showFooter = true, .keyField = "ID"}});
        grid.setModel(model);
        grid.resize(900, 400);
    }
    // The values of a column in the order the grid shows its rows. The row numbers from rows() are
    // rows of the model, so the column has to be turned into the model's column too. An empty
    // value would come out as 0.
    QList<int> order(const char *column)
    {
        QList<int> out;
        for (int r : grid.rows())
            out.append(
                model->item(r, grid.gridData().column(grid.gridData().columnIndex(column)).sourceColumn())
                    ->data(Qt::EditRole)
                    .toInt());
        return out;
    }
    // The texts of the top-level rows alone, which are the group rows once the grid is grouped.
    // Rows inside the groups are not visited.
    QStringList topTexts()
    {
        QStringList out;
        QAbstractItemModel *vm = grid.viewModel();
        for (int r = 0; r < vm->rowCount(); ++r)
            out.append(vm->index(r, 0).data().toString());
        return out;
    }

    TGridView grid;
    QStandardItemModel *model = nullptr;
};

} // namespace

TEST_F(GridView, FooterAndGroupSummariesFollowTheData)
{
    EXPECT_EQ(grid.footerText("ID"), "Totalen:");
    EXPECT_EQ(grid.footerText("Koopbriefnr"), "5 brieven");
    // 1000 + 2500 + 500 + 250, where the letter without a quantity adds nothing. The format is
    // written with commas, but the text is shown with a dot between the thousands.
    EXPECT_EQ(grid.footerText("Qty"), "4.250");

    QSignalSpy grouped(&grid, &TGridView::groupingChanged);
    grid.groupByColumn("AGENT");
    EXPECT_EQ(grouped.count(), 1);
    // K100, K102 and K104 belong to Agri, K101 and K103 to Bolb. The group text is made of the
    // column's caption, the value and the GroupRow count.
    EXPECT_EQ(topTexts(), (QStringList{"IVB : Agri (3 brieven)", "IVB : Bolb (2 brieven)"}));
    // The grouped column leaves the header; the indicator column makes room for the group buttons.
    EXPECT_FALSE(grid.visibleColumns().contains("AGENT"));
    // Section 0 is the indicator column. It is hidden again below once the grouping is gone.
    EXPECT_FALSE(grid.treeView()->header()->isSectionHidden(0));
    // Group footer: average price of Agri (0.25, 1.50, 2.00).
    QAbstractItemModel *vm = grid.viewModel();
    const QModelIndex agri = vm->index(0, 0);
    // The footer is the last child of its group, after the data rows. 3.75 over three rows gives
    // 1.25, shown with a decimal comma.
    const QModelIndex footer = vm->index(vm->rowCount(agri) - 1, TGridViewModel::columnOf(6), agri);
    EXPECT_EQ(footer.data(TGridViewModel::NodeKindRole).toInt(), TGridNode::GroupFooter);
    EXPECT_EQ(footer.data().toString(), "1,25");

    // A changed quantity updates the footer without rebuilding the rows.
    QSignalSpy resets(vm, &QAbstractItemModel::modelReset);
    // K100 goes from 1000 to 2000, so the total rises by 1000 to 5250. The spy was made after the
    // grouping and so counts just the resets these edits would cause.
    model->item(0, 5)->setData(2000, Qt::EditRole);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(grid.footerText("Qty"), "5.250");
    // A changed group value moves the row to its new group.
    model->item(0, 2)->setData(QStringLiteral("Bolb"), Qt::EditRole);
    // K100 has left Agri for Bolb, so the counts turn from 3 and 2 into 2 and 3.
    EXPECT_EQ(topTexts(), (QStringList{"IVB : Agri (2 brieven)", "IVB : Bolb (3 brieven)"}));

    grid.ungroupColumn("AGENT");
    EXPECT_TRUE(grid.visibleColumns().contains("AGENT"));
    EXPECT_TRUE(grid.treeView()->header()->isSectionHidden(0));
    // Flat again: five data rows at the top level and no group rows.
    EXPECT_EQ(grid.viewModel()->rowCount(), 5);
}

TEST_F(GridView, GroupsExpandAndCollapse)
{
    // Two keys give two levels: an agent's group holds a group for each of its buyers, and those
    // hold the rows.
    grid.setGroupKeys({{"AGENT", Qt::AscendingOrder}, {"BUYER", Qt::AscendingOrder}});
    QTreeView *tree = grid.treeView();
    // This index is used until refresh() is called. After that the groups are looked up again, as
    // an index may not outlive a new calculation of the rows.
    const QModelIndex agri = grid.viewModel()->index(0, 0);
    EXPECT_FALSE(tree->isExpanded(agri));
    grid.expandAllGroups();
    EXPECT_TRUE(tree->isExpanded(agri));
    EXPECT_TRUE(tree->isExpanded(grid.viewModel()->index(0, 0, agri)));
    grid.collapseAllGroups();
    EXPECT_FALSE(tree->isExpanded(agri));
    // Focusing a row opens its groups; toggling collapses the group of the focused row.
    ASSERT_TRUE(grid.setFocusedRow(4));
    // Model row 4 is K104, from Agri with buyer Narcis NV. That buyer sorts first within Agri, so
    // its group is the first child of `agri`.
    EXPECT_EQ(grid.focusedRow(), 4);
    EXPECT_TRUE(tree->isExpanded(agri));
    // The inner group closes over the focused row, after which no data row has the focus and
    // focusedRow() gives -1.
    grid.toggleFocusedGroup();
    EXPECT_EQ(grid.focusedRow(), -1);
    EXPECT_FALSE(tree->isExpanded(grid.viewModel()->index(0, 0, agri)));
    // Expanded groups stay expanded when the rows are computed again.
    grid.expandAllGroups();
    grid.refresh();
    // The second buyer group of Agri is checked, so both levels must have been opened again.
    EXPECT_TRUE(tree->isExpanded(grid.viewModel()->index(1, 0, grid.viewModel()->index(0, 0))));
}

TEST_F(GridView, HeaderClicksSort)
{
    QSignalSpy sorted(&grid, &TGridView::sortingChanged);
    grid.clickColumn("Qty");
    // The empty quantity of letter 4 sorts before the numbers, followed by 250, 500, 1000 and
    // 2500.
    EXPECT_EQ(order("ID"), (QList<int>{4, 5, 3, 1, 2}));
    grid.clickColumn("Qty"); // again: the other way
    EXPECT_EQ(order("ID"), (QList<int>{2, 1, 3, 5, 4}));
    grid.clickColumn("AGENT"); // plain click: this column alone
    EXPECT_EQ(grid.sortKeys(), (QList<TGridSortKey>{{"AGENT", Qt::AscendingOrder}}));
    grid.clickColumn("Price", Qt::ShiftModifier); // compound
    grid.clickColumn("Price", Qt::ShiftModifier); // turned
    EXPECT_EQ(grid.sortKeys(),
              (QList<TGridSortKey>{{"AGENT", Qt::AscendingOrder}, {"Price", Qt::DescendingOrder}}));
    // Agri comes before Bolb, and within each the price goes down: 2.00, 1.50, 0.25 for letters 5,
    // 3, 1 and then 0.75, 0.10 for letters 4, 2.
    EXPECT_EQ(order("ID"), (QList<int>{5, 3, 1, 4, 2}));
    grid.clickColumn("AGENT", Qt::ControlModifier); // out of the sorting
    EXPECT_EQ(grid.sortKeys(), (QList<TGridSortKey>{{"Price", Qt::DescendingOrder}}));
    // One signal for each of the six clickColumn calls above, whether a key was added, turned or
    // taken out.
    EXPECT_EQ(sorted.count(), 6);

    // Clicking the column caption through the header does the same.
    QHeaderView *header = grid.treeView()->header();
    // The section positions read below are those of a header that has been shown and laid out.
    grid.show();
    QApplication::processEvents();
    // Header sections are not numbered like the columns, because the indicator column takes
    // section 0. sectionOf makes the step from one to the other.
    const int s = TGridHeader::sectionOf(grid.gridData().columnIndex("Koopbriefnr"));
    // The middle of the section keeps the press away from its edges, where a header starts
    // resizing instead of reporting a click. The height is 6 pixels above the header's lower edge.
    const QPoint p(header->sectionViewportPosition(s) + header->sectionSize(s) / 2, header->height() - 6);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    // A plain click again: the key on Price is replaced, not extended.
    EXPECT_EQ(grid.sortKeys(), (QList<TGridSortKey>{{"Koopbriefnr", Qt::AscendingOrder}}));
}

TEST_F(GridView, SortingLeftToTheCaller)
{
    TGridView external;
    // Without local sorting a click still records the key and sends the signal, but the order of
    // the rows is left to whoever listens.
    external.setDefinition({.columns = kColumns, .options = {.localSort = false}});
    external.setModel(model);
    QSignalSpy sorted(&external, &TGridView::sortingChanged);
    external.clickColumn("Qty");
    EXPECT_EQ(sorted.count(), 1);
    EXPECT_EQ(external.sortKeys(), (QList<TGridSortKey>{{"Qty", Qt::AscendingOrder}}));
    EXPECT_EQ(external.rows(), (QList<int>{0, 1, 2, 3, 4})); // the model's own order
}

TEST_F(GridView, FindBoxFilters)
{
    QSignalSpy found(&grid, &TGridView::findTextChanged);
    // Text set by the program is applied at once, without the pause that typed keys wait for.
    // Letters 2 and 5, in model rows 1 and 4, have Narcis NV as buyer, and the search ignores
    // case.
    grid.findEdit()->setText("narcis");
    EXPECT_EQ(grid.rows(), (QList<int>{1, 4}));
    // The footer counts the rows that are left, not all five.
    EXPECT_EQ(grid.footerText("Koopbriefnr"), "2 brieven");
    EXPECT_EQ(found.count(), 1);
    // Image-combo texts are searched as shown.
    grid.setFindText("vervallen");
    EXPECT_EQ(grid.findEdit()->text(), "vervallen");
    // The model holds the number 3 in this cell; "Vervallen" exists only as the text the column
    // shows for it.
    EXPECT_EQ(grid.rows(), (QList<int>{1}));
    // A hidden column is not searched.
    grid.setFindText("Hyacint");
    EXPECT_EQ(grid.rowCount(), 1);
    // The buyer column alone holds this text. Hiding it repeats the find, so the one row found
    // drops out as well.
    grid.setColumnVisible("BUYER", false);
    EXPECT_EQ(grid.rowCount(), 0);
    grid.findEdit()->clear();
    EXPECT_EQ(grid.rowCount(), 5);
}

TEST_F(GridView, AFindTypedIntoTheBoxWaitsForAPauseOrEnter)
{
    QSignalSpy found(&grid, &TGridView::findTextChanged);
    QTest::keyClicks(grid.findEdit(), "narc");
    // Four keys have arrived but nothing is filtered yet, so the rows are still complete.
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(grid.rowCount(), 5);
    // The 5000 ms are a ceiling; the wait ends with the first signal. The four keys together must
    // give one search, not four.
    EXPECT_TRUE(QTest::qWaitFor([&] { return found.count() == 1; }, 5000));
    EXPECT_EQ(grid.rows(), (QList<int>{1, 4}));
    QTest::keyClicks(grid.findEdit(), "is");
    // Enter applies the text without the pause, so the second signal is there on the next line.
    QTest::keyClick(grid.findEdit(), Qt::Key_Return);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(grid.findText(), "narcis");
    // Twice the delay is long enough for a pause still running from the last keys to end. The
    // count must stay at 2, so Enter has to cancel that pause.
    QTest::qWait(TGridView::kFindDelayMs * 2);
    EXPECT_EQ(found.count(), 2);
}

TEST_F(GridView, FindTextsAreBuiltWhileShownAndIdle)
{
    // Hidden, the view builds nothing.
    QApplication::processEvents();
    EXPECT_FALSE(grid.findTextsReady());
    // The spy exists before the grid is shown, so the signal cannot slip by before the wait
    // starts.
    QSignalSpy prepared(&grid, &TGridView::findTextsPrepared);
    grid.show();
    ASSERT_TRUE(prepared.wait(2000));
    EXPECT_TRUE(grid.findTextsReady());
    // An edited row is built again once the loop is idle, and found by its new text.
    model->item(0, 3)->setData("Krokus BV", Qt::EditRole);
    // The edit takes the ready state away at once, and the idle loop gives it back. In between the
    // stored text of row 0 would be out of date.
    EXPECT_FALSE(grid.findTextsReady());
    ASSERT_TRUE(prepared.wait(2000));
    grid.setFindText("krokus");
    EXPECT_EQ(grid.rows(), (QList<int>{0}));
    grid.setFindText("tulpen");
    // Letter 1 was the one with "Tulpen"; "Tulp & Zn" does not contain it. A row found here would
    // come from a text kept from before the edit.
    EXPECT_TRUE(grid.rows().isEmpty());
    grid.hide();
}

TEST_F(GridView, LayoutRoundTripAndStandardLayout)
{
    // Kept as bytes to compare with later, which requires that the same state is written in the
    // same way each time.
    const QByteArray designed = grid.saveLayout();
    grid.groupByColumn("AGENT");
    grid.setSortKeys({{"Price", Qt::DescendingOrder}, {"Koopbriefnr", Qt::AscendingOrder}});
    grid.setColumnVisible("BUYER", false);
    grid.setBandVisible(0, false);
    grid.setColumnWidth("Koopbriefnr", 123);
    grid.moveColumn("DOCSTATUS", 1); // first within its band
    grid.setFindText("a");
    // Replaces the whole list of summaries, so the count on Koopbriefnr and the text under ID go
    // as well.
    grid.setSummaries({{.column = "Qty", .kind = TGridSummaryKind::Max, .format = "0 stuks"}});

    // The directory and the file in it are removed when `dir` goes out of scope.
    const QTemporaryDir dir(TestEnv::root() + "/layouts-XXXXXX");
    const QString path = dir.path() + "/KbrievenTabelLijstLayout.ini";
    ASSERT_TRUE(grid.saveLayoutToFile(path));

    // Goes back to the definition, not to an earlier saved state, so each change made above has to
    // be undone by it.
    grid.restoreStandardLayout();
    EXPECT_TRUE(grid.groupKeys().isEmpty());
    EXPECT_TRUE(grid.sortKeys().isEmpty());
    EXPECT_TRUE(grid.findText().isEmpty());
    EXPECT_TRUE(grid.columnVisible("BUYER"));
    EXPECT_TRUE(grid.bandVisible(0));
    EXPECT_EQ(grid.columnWidth("Koopbriefnr"), 70);
    EXPECT_EQ(grid.visibleColumns(),
              (QStringList{"ID", "Koopbriefnr", "AGENT", "BUYER", "DOCSTATUS", "Qty", "Price"}));
    EXPECT_EQ(grid.footerText("Koopbriefnr"), "5 brieven");
    // Byte for byte the layout from before the changes. This also covers state that the checks
    // above do not name.
    EXPECT_EQ(grid.saveLayout().toStdString(), designed.toStdString());

    ASSERT_TRUE(grid.restoreLayoutFromFile(path));
    EXPECT_EQ(grid.groupKeys(), (QList<TGridSortKey>{{"AGENT", Qt::AscendingOrder}}));
    EXPECT_EQ(grid.sortKeys(),
              (QList<TGridSortKey>{{"Price", Qt::DescendingOrder}, {"Koopbriefnr", Qt::AscendingOrder}}));
    EXPECT_FALSE(grid.columnVisible("BUYER"));
    EXPECT_FALSE(grid.bandVisible(0));
    EXPECT_EQ(grid.columnWidth("Koopbriefnr"), 123);
    // ID is missing because its band is hidden, AGENT because the grid is grouped by it, and BUYER
    // because it was hidden itself. DOCSTATUS leads its band after the move.
    EXPECT_EQ(grid.visibleColumns(), (QStringList{"DOCSTATUS", "Koopbriefnr", "Qty", "Price"}));
    EXPECT_EQ(grid.findText(), "a");
    EXPECT_EQ(grid.findEdit()->text(), "a");
    // The find text "a" is active again too. Row 1 matches it through "Vervallen", so its 2500 is
    // still the highest quantity. The format "0 stuks" has no mark between the thousands.
    EXPECT_EQ(grid.footerText("Qty"), "2500 stuks");
    // The summaries from the file replaced the designed list instead of being added to it.
    EXPECT_EQ(grid.footerText("Koopbriefnr"), "");
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Reading a layout and writing it again gives the same bytes, so nothing is lost or reordered
    // on the way.
    EXPECT_EQ(stored.readAll(), grid.saveLayout());

    // The designed layout kept in memory comes back too.
    ASSERT_TRUE(grid.restoreLayout(designed));
    EXPECT_TRUE(grid.groupKeys().isEmpty());
    EXPECT_EQ(grid.footerText("Koopbriefnr"), "5 brieven");
}

TEST_F(GridView, RestoreIgnoresWhatItCannotUse)
{
    const QTemporaryDir dir(TestEnv::root() + "/layouts-XXXXXX");
    const QString path = dir.path() + "/view.ini";
    grid.setColumnWidth("Price", 99);
    grid.setColumnVisible("Qty", false);
    // Taken after two changes, so it differs from the designed layout. A refused file that reset
    // the grid to its definition would be noticed.
    const QByteArray before = grid.saveLayout();

    // Missing and unreadable files leave the view as it was.
    EXPECT_FALSE(grid.restoreLayoutFromFile(dir.path() + "/none.ini"));
    QFile bad(path);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The number of summaries is not a number here, while the section for BUYER can be read. The
    // refusal must cover the whole file: BUYER may not end up hidden or 10 pixels wide.
    bad.write("[Grid]\nVersion=1\nSummaries=x\n[Column0]\nName=BUYER\nPosition=0\nWidth=10\nVisible=0\n");
    // Closed first, so that the buffered text is in the file when the grid opens it.
    bad.close();
    EXPECT_FALSE(grid.restoreLayoutFromFile(path));
    EXPECT_EQ(grid.saveLayout(), before);

    // A column the view lacks is skipped; columns the file lacks keep their state and follow.
    const QByteArray other = "[Grid]\nVersion=1\nFindText=\nSummaries=0\n"
                             "[Column0]\nName=GONE\nPosition=0\nWidth=50\nVisible=1\n"
                             "[Column1]\nName=Price\nPosition=1\nWidth=60\nVisible=1\n"
                             "[Sort0]\nColumn=GONE\nOrder=Ascending\n"
                             "[Band7]\nCaption=Oud\nVisible=0\n";
    ASSERT_TRUE(grid.restoreLayout(other));
    EXPECT_EQ(grid.columnWidth("Price"), 60);
    // The file does not mention Qty, so it stays hidden as it was set above.
    EXPECT_FALSE(grid.columnVisible("Qty"));
    // The sort key names a column that the view does not have and is dropped with it.
    EXPECT_TRUE(grid.sortKeys().isEmpty());
    // The file asks for position 1, but a column stays within its band. Bands 0 and 1 fill
    // positions 0 to 4, so Price gets 5 and Qty comes after it.
    EXPECT_EQ(grid.columnPosition("Price"), 5);             // first of its band
    EXPECT_EQ(grid.footerText("Koopbriefnr"), "5 brieven"); // no summaries in the file: kept
}

TEST_F(GridView, FocusAndSelectionSurviveModelChanges)
{
    ASSERT_TRUE(grid.setFocusedRow(2));
    grid.selectRow(1);
    // With `true` the row is added to the selection; without it the row replaces what was
    // selected. The focus on row 2 stands apart from both.
    grid.selectRow(3, true);
    QSignalSpy resets(grid.viewModel(), &QAbstractItemModel::modelReset);
    // A row inserted at the top moves each row number up by one: the focus from 2 to 3, the
    // selection from 1 and 3 to 2 and 4.
    model->insertRow(0, QList<QStandardItem *>{new QStandardItem("6"), new QStandardItem("K099")});
    EXPECT_EQ(resets.count(), 0); // taken over row by row
    EXPECT_EQ(grid.focusedRow(), 3);
    EXPECT_EQ(grid.selectedRows(), (QList<int>{2, 4}));
    // Removes K100, which the insert had moved to row 1. The rows after it move back by one.
    model->removeRow(1);
    EXPECT_EQ(grid.focusedRow(), 2);
    EXPECT_EQ(grid.selectedRows(), (QList<int>{1, 3}));

    // Sorted: the rows are computed anew and the same rows stay focused and selected.
    grid.setSortKeys({{"Koopbriefnr", Qt::DescendingOrder}});
    model->insertRow(0, QList<QStandardItem *>{new QStandardItem("7"), new QStandardItem("K300")});
    EXPECT_GE(resets.count(), 1);
    // K300 is model row 0 and also sorts first when the numbers go down.
    EXPECT_EQ(grid.rows().first(), 0);
    EXPECT_EQ(grid.focusedRow(), 3);
    EXPECT_EQ(grid.selectedRows(), (QList<int>{4, 2})); // shown order: K103 before K101

    // A model that reorders its rows keeps them focused.
    const int focusedId = model->item(grid.focusedRow(), 0)->data(Qt::EditRole).toInt();
    model->sort(1, Qt::AscendingOrder);
    EXPECT_EQ(model->item(grid.focusedRow(), 0)->data(Qt::EditRole).toInt(), focusedId);
}

TEST_F(GridView, KeyFieldFindsRowsAfterAModelReset)
{
    // Declared before the view, so that the view is destroyed first and does not outlive its
    // model.
    TResetModel keyed({{10, "a"}, {20, "b"}, {30, "c"}});
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Name"}};
    TGridView g;
    g.setDefinition({.columns = kCols, .options = {.keyField = "ID"}});
    g.setModel(&keyed);
    g.setFocusedRow(1);
    g.selectRow(2);
    // A reset leaves no link between old and new rows except the key. ID 20 had the focus and is
    // now row 2; ID 30 was selected and is now row 0.
    keyed.resetWith({{30, "c"}, {5, "z"}, {20, "b"}, {10, "a"}});
    EXPECT_EQ(g.focusedRow(), 2);
    EXPECT_EQ(g.selectedRows(), QList<int>{0});
    // Neither key is left, so focus and selection become empty instead of falling on whatever row
    // has the old number.
    keyed.resetWith({{1, "x"}});
    EXPECT_EQ(g.focusedRow(), -1);
    EXPECT_TRUE(g.selectedRows().isEmpty());
}

TEST_F(GridView, CellStylerAndPainter)
{
    // The styler changes a style that starts out plain. Row 1 has status 3 and turns red, row 3
    // has status 5 and turns blue, and the rows with status 9 keep an invalid colour, which stands
    // for no colour of their own.
    grid.setCellStyler([](const TGridRow &row, const TGridColumn &col, TGridCellStyle &s) {
        if (row.value("DOCSTATUS").toInt() == 3) {
            s.textColor = Qt::red;
            s.strikeOut = col.name() != "Koopbriefnr";
        } else if (row.value("docstatus").toInt() == 5) {
            s.textColor = Qt::blue;
        }
    });
    EXPECT_EQ(grid.cellStyle(1, "BUYER").textColor, QColor(Qt::red));
    EXPECT_TRUE(grid.cellStyle(1, "BUYER").strikeOut);
    EXPECT_FALSE(grid.cellStyle(1, "Koopbriefnr").strikeOut);
    EXPECT_EQ(grid.cellStyle(3, "BUYER").textColor, QColor(Qt::blue));
    EXPECT_FALSE(grid.cellStyle(0, "BUYER").textColor.isValid());

    int painted = 0;
    // The painter answers for each cell whether it has drawn it. With false the grid draws the
    // cell itself, with true it leaves it alone.
    grid.setCellPainter([&](QPainter &p, const QRect &r, const TGridRow &row, const TGridColumn &col,
                            const TGridCellStyle &style) {
        if (col.name() != "DOCSTATUS") return false;
        ++painted;
        // The style passed in has already been through the styler, so its colour is valid exactly
        // where the status is not 9.
        EXPECT_EQ(style.textColor.isValid(), row.value("DOCSTATUS").toInt() != 9);
        p.fillRect(r, Qt::white);
        return true;
    });
    grid.groupByColumn("AGENT");
    grid.expandAllGroups();
    grid.show();
    // grab() paints the widget at once. The groups were expanded before that, as the rows of
    // closed groups would not be painted.
    const QImage image = grid.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // At least once for each of the five rows; a cell may be painted more than once.
    EXPECT_GE(painted, 5);
}

TEST_F(GridView, DeleteAsksFirst)
{
    TGridView editable;
    editable.setDefinition({.columns = kColumns, .options = {.allowDelete = true}});
    editable.setModel(model);
    // Catches the messages for as long as it exists: `shown` records them and `answers` holds the
    // replies they get, so no dialog waits for a user.
    TestEnv::ScriptedMessages msgs;

    editable.selectRow(1);
    editable.selectRow(3, true);
    msgs->answers = {mrCancel};
    // Cancel gives false, and the model keeps its five rows.
    EXPECT_FALSE(editable.deleteSelectedRows());
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(msgs->shown[0].text, "Alle geselecteerde items verwijderen?");
    EXPECT_EQ(msgs->shown[0].type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(model->rowCount(), 5);

    msgs->answers = {mrOk};
    // The selection survived the cancelled attempt, so rows 1 and 3 go now and three rows are
    // left.
    EXPECT_TRUE(editable.deleteSelectedRows());
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(editable.rowCount(), 3);

    // One row by the Delete key.
    editable.clearSelection();
    // With nothing selected the Delete key works on the focused row, and the question is put in
    // the singular.
    editable.setFocusedRow(0);
    msgs->answers = {mrOk};
    QTest::keyClick(editable.treeView(), Qt::Key_Delete);
    EXPECT_EQ(msgs->shown.last().text, "Geselecteerde item verwijderen?");
    EXPECT_EQ(model->rowCount(), 2);

    // The window may take the deletion over.
    QList<int> handed;
    // Returning true says that the deletion has been dealt with. The grid then asks nothing and
    // removes nothing, which is why the model still has two rows afterwards.
    editable.setBeforeDelete([&](const QList<int> &rows) {
        handed = rows;
        return true;
    });
    editable.selectRow(1);
    const auto shownBefore = msgs->shown.size();
    EXPECT_TRUE(editable.deleteSelectedRows());
    EXPECT_EQ(handed, QList<int>{1});
    EXPECT_EQ(msgs->shown.size(), shownBefore);
    EXPECT_EQ(model->rowCount(), 2);

    // A grid that does not delete ignores the key.
    grid.setFocusedRow(0);
    // The fixture's grid has no allowDelete in its options. It shares the model with `editable`,
    // so a deletion would show in the same row count.
    QTest::keyClick(grid.treeView(), Qt::Key_Delete);
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(GridView, DetailRowsPerMasterRow)
{
    QStandardItemModel lines(0, 3);
    lines.setHorizontalHeaderLabels({"ID_LEVPARTIJEN", "Regelnr", "Fustcount"});
    const auto line = [&](int master, int nr, int count) {
        QList<QStandardItem *> items;
        for (int v : {master, nr, count}) {
            auto *it = new QStandardItem;
            it->setData(v, Qt::EditRole);
            items.append(it);
        }
        lines.appendRow(items);
    };
    // Three lines belong to master 1 and one to master 3, mixed on purpose so that they have to be
    // picked by key and not by position. The counts for master 1 are 10 + 5 + 1 = 16.
    line(1, 1, 10);
    line(3, 1, 4);
    line(1, 2, 5);
    line(1, 3, 1);
    static const TGridColumnDef kLines[] = {{.field = "Regelnr"}, {.field = "Fustcount"}};
    static const TGridSummaryDef kLineSums[] = {{.column = "Fustcount", .kind = TGridSummaryKind::Sum}};
    grid.setDetailLevel({.view = {.columns = kLines, .summaries = kLineSums, .options = {.showFooter = true}},
                         .provider = TGridDetailDef::byKey(&lines, "ID_LEVPARTIJEN", "ID")});
    grid.show();

    QSignalSpy expanded(&grid, &TGridView::detailExpanded);
    ASSERT_TRUE(grid.expandDetail(0));
    TGridView *detail = grid.detailView(0);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(expanded.count(), 1);
    EXPECT_EQ(detail->rowCount(), 3);
    EXPECT_EQ(detail->footerText("Fustcount"), "16");
    // The detail is a grid view too, but shows no find box of its own.
    EXPECT_FALSE(detail->findEdit()->isVisibleTo(detail));
    // An expanded master row gets a child row, and the detail view is the widget placed on that
    // child's first cell.
    EXPECT_EQ(grid.treeView()->indexWidget(grid.viewModel()->index(0, 0, grid.viewModel()->index(0, 0))),
              detail);
    // The detail row is as tall as its lines, not one line high.
    QApplication::processEvents();
    EXPECT_EQ(detail->height(), detail->sizeHint().height());
    // The viewport is measured, without header and footer, so there has to be room for the three
    // lines themselves.
    EXPECT_GT(detail->treeView()->viewport()->height(), 3 * detail->fontMetrics().height());

    // A master without lines shows an empty detail; a new line shows at once.
    ASSERT_TRUE(grid.expandDetail(1));
    // Master row 1 has ID 2, for which there is no line yet. The detail still exists, with zero
    // rows.
    EXPECT_EQ(grid.detailView(1)->rowCount(), 0);
    line(2, 1, 7);
    EXPECT_EQ(grid.detailView(1)->rowCount(), 1);

    // Expanded details come back after the rows are computed anew.
    grid.setSortKeys({{"Koopbriefnr", Qt::DescendingOrder}});
    // Asked for again instead of using the pointer from above, since the new calculation of the
    // rows may have made another view.
    ASSERT_NE(grid.detailView(0), nullptr);
    EXPECT_EQ(grid.detailView(0)->rowCount(), 3);
    grid.collapseDetail(0);
    // A collapsed row has no detail view; the call gives null.
    EXPECT_EQ(grid.detailView(0), nullptr);
}

TEST_F(GridView, DetailViewWithADetailLevelOfItsOwn)
{
    // Master ID -> lots (ID, ID_MASTER) -> lines (ID_LOT, Qty).
    const auto table = [](QStandardItemModel &m, const QStringList &fields, const QList<QList<int>> &rows) {
        m.setColumnCount(int(fields.size()));
        m.setHorizontalHeaderLabels(fields);
        for (const QList<int> &r : rows) {
            QList<QStandardItem *> items;
            for (int v : r) {
                auto *it = new QStandardItem;
                it->setData(v, Qt::EditRole);
                items.append(it);
            }
            m.appendRow(items);
        }
    };
    QStandardItemModel lots, lines;
    // Master 1 has lots 10 and 11, master 2 has lot 12. In the next table lot 11 has two lines,
    // with quantities 7 and 8.
    table(lots, {"ID", "ID_MASTER"}, {{10, 1}, {11, 1}, {12, 2}});
    table(lines, {"ID_LOT", "Qty"}, {{10, 5}, {11, 7}, {11, 8}, {12, 9}});
    static const TGridColumnDef kLots[] = {{.field = "ID"}};
    static const TGridColumnDef kLines[] = {{.field = "Qty"}};
    // A detail level can hold a further level through a shared pointer. This one is built first
    // and then handed to the level of the lots.
    auto lineLevel = std::make_shared<TGridDetailDef>(TGridDetailDef{
        .view = {.columns = kLines}, .provider = TGridDetailDef::byKey(&lines, "ID_LOT", "ID")});
    grid.setDetailLevel({.view = {.columns = kLots, .options = {.keyField = "ID"}},
                         .provider = TGridDetailDef::byKey(&lots, "ID_MASTER", "ID"),
                         .detail = lineLevel});
    grid.show();

    ASSERT_TRUE(grid.expandDetail(0));
    TGridView *lotView = grid.detailView(0);
    ASSERT_NE(lotView, nullptr);
    ASSERT_TRUE(lotView->hasDetailLevel());
    EXPECT_EQ(lotView->rowCount(), 2);
    // The height with both lots closed. The lot view must come back to exactly this once the lines
    // have been closed again.
    const int before = lotView->sizeHint().height();

    // The second lot's lines; the lot level grows by them and shrinks back.
    ASSERT_TRUE(lotView->expandDetail(1));
    // Row 1 of the lot view is lot 11, so these are the lines with 7 and 8 and not the line of lot
    // 10.
    TGridView *lineView = lotView->detailView(1);
    ASSERT_NE(lineView, nullptr);
    // The line level was given no detail of its own, which ends the nesting here.
    EXPECT_FALSE(lineView->hasDetailLevel());
    EXPECT_EQ(lineView->rows().size(), 2);
    EXPECT_EQ(lineView->cellText(lineView->rows().last(), "Qty"), "8");
    EXPECT_GT(lotView->sizeHint().height(), before);
    lotView->collapseDetail(1);
    EXPECT_EQ(lotView->detailView(1), nullptr);
    EXPECT_EQ(lotView->sizeHint().height(), before);
}

TEST_F(GridView, FetchesInWindowsUnlessItNeedsAllRows)
{
    TChunkedModel lazy(100, 10);
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Amount"}};
    TGridView plain;
    plain.setDefinition({.columns = kCols});
    plain.setModel(&lazy);
    // Setting the model on a hidden view without summaries, sorting or find reads nothing. The
    // first window comes with the fetchMore call below.
    EXPECT_EQ(lazy.fetches, 0);
    EXPECT_TRUE(plain.viewModel()->canFetchMore(QModelIndex()));
    plain.viewModel()->fetchMore(QModelIndex());
    EXPECT_EQ(plain.rowCount(), 10);

    // Summaries need every row.
    static const TGridSummaryDef kSum[] = {{.column = "Amount", .kind = TGridSummaryKind::Sum}};
    TChunkedModel lazy2(100, 10);
    TGridView summed;
    summed.setDefinition({.columns = kCols, .summaries = kSum, .options = {.showFooter = true}});
    summed.setModel(&lazy2);
    // Here setModel alone is enough to read all ten windows, as a sum over part of the rows would
    // be wrong.
    EXPECT_EQ(summed.rowCount(), 100);
    // 10 times the sum of 1 to 100. The summary has no format, so there is no mark between the
    // thousands.
    EXPECT_EQ(summed.footerText("Amount"), "50500");
    EXPECT_FALSE(summed.viewModel()->canFetchMore(QModelIndex()));
}

namespace {

// Rows 0..99 (ID, Amount = 10 * (ID + 1)) in windows of 10, read again in either order of Amount.
class TOrderedModel : public TChunkedModel
{
public:
    TOrderedModel() : TChunkedModel(100, 10) {}
    QVariant data(const QModelIndex &index, int role) const override
    {
        // In the model's own order, and for an invalid index or another role, the base class has
        // the right answer.
        if (!down || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return TChunkedModel::data(index, role);
        // Counted from the end: row 0 is ID 99 with amount 1000, row 99 is ID 0 with amount 10.
        const int id = 99 - index.row();
        return index.column() == 0 ? QVariant(id) : QVariant(10 * (id + 1));
    }
    void readAgain(bool descending)
    {
        beginResetModel();
        // The order changes between the two reset calls. The number of rows already handed out
        // stays as it was; just their contents are turned round.
        down = descending;
        ++reads;
        endResetModel();
    }
    bool down = false;
    int reads = 0;
};

} // namespace

TEST_F(GridView, AFindAsksTheModelForItsRowsOnlyWhereTheRowsReadCannotDo)
{
    TChunkedModel chunked(100, 10);
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Amount"}};
    TGridView view;
    view.setDefinition({.columns = kCols});
    view.setModel(&chunked);
    QStringList asked;
    bool restricts = false;
    // The supplier gets the folded find text and the columns to search. It says whether the model
    // now gives just rows that may hold the text, or every row. Here it leaves the model alone and
    // records the calls, as "9|2" for the text 9 in two columns.
    view.gridData().setFindSupplier(
        [&](const QString &folded, const std::vector<const TGridColumn *> &columns) {
            asked << folded + QLatin1Char('|') + QString::number(columns.size());
            return restricts && !folded.isEmpty() ? TGridFindRows::MayHold : TGridFindRows::Every;
        });
    const auto find = [&](const char *text) {
        // Emptied before each text, so the result holds just the calls caused by that text.
        asked.clear();
        view.setFindText(QString::fromUtf8(text));
        return asked;
    };
    // A text it cannot read for: every row is read, and the next text is found among them.
    EXPECT_EQ(find("9"), QStringList{"9|2"});
    EXPECT_FALSE(view.gridData().findSupplied());
    EXPECT_FALSE(chunked.canFetchMore(QModelIndex()));
    // All rows are in by now, so there is no reason to ask the supplier.
    EXPECT_EQ(find("5"), QStringList());
    // 10 IDs end in 5 and 10 end in 4, whose amounts end in 50. IDs 49 to 59 add 11 more, of which
    // 54 and 55 were counted already: 10 + 10 + 11 - 2 = 29.
    EXPECT_EQ(view.rows().size(), 29u); // an ID or an amount with a 5
    EXPECT_EQ(find(""), QStringList());

    // Case-folded, with the columns searched; typed on, the rows read for the shorter text serve.
    TChunkedModel other(100, 10);
    // A new model whose rows have not been read, so the supplier is needed again.
    view.setModel(&other);
    restricts = true;
    EXPECT_EQ(find("Ä1"), QStringList{"ä1|2"});
    EXPECT_TRUE(view.gridData().findSupplied());
    // Rows holding "ä12" also hold "ä1", so the rows fetched for the shorter text are enough. The
    // text "2" after it does not extend the last one and is asked for.
    EXPECT_EQ(find("Ä12"), QStringList());
    EXPECT_EQ(find("2"), QStringList{"2|2"});
    // No text: every row again.
    EXPECT_EQ(find(""), QStringList{"|0"});
    EXPECT_FALSE(view.gridData().findSupplied());
    EXPECT_EQ(find(""), QStringList());
}

namespace {

// IDs 0..99 (Amount = 10 * (ID + 1)) in windows of 10; read again for a find text, just the IDs
// whose text holds it.
class THoldingModel : public TChunkedModel
{
public:
    // Starts with no rows and fills itself through readAgain. An empty text is contained in each
    // number, so all 100 IDs are taken.
    THoldingModel() : TChunkedModel(0, 10) { readAgain(QString()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        // The row is a place in the list of IDs that were kept, not the ID itself as in the base
        // class.
        const int id = m_ids[static_cast<size_t>(index.row())];
        return index.column() == 0 ? QVariant(id) : QVariant(10 * (id + 1));
    }
    void readAgain(const QString &folded)
    {
        m_ids.clear();
        for (int id = 0; id < 100; ++id)
            if (QString::number(id).contains(folded)) m_ids.push_back(id);
        // The size of the list becomes the new total, and the windows start again from the first.
        // For "5" that is 19 rows, in windows of 10 and 9.
        restart(static_cast<int>(m_ids.size()));
    }

private:
    std::vector<int> m_ids;
};

} // namespace

TEST_F(GridView, AFindWhoseRowsTheModelHoldsShowsThemInWindowsWithTheSuppliedFooter)
{
    THoldingModel holder;
    static const TGridColumnDef kCols[] = {{.field = "ID"}};
    static const TGridSummaryDef kSum[] = {{.column = "ID", .kind = TGridSummaryKind::Sum}};
    TGridView view;
    view.setDefinition({.columns = kCols, .summaries = kSum, .options = {.showFooter = true}});
    QStringList asked;
    // The model is read again inside the call, before the answer is given. Holding promises that
    // each row the model gives has the text, so the grid does not have to filter.
    view.gridData().setFindSupplier([&](const QString &folded, const std::vector<const TGridColumn *> &) {
        asked << folded;
        holder.readAgain(folded);
        return folded.isEmpty() ? TGridFindRows::Every : TGridFindRows::Holding;
    });
    int footers = 0;
    view.gridData().setFooterSupplier(
        [&](const QList<TGridSummaryDef> &) -> std::optional<std::vector<QVariant>> {
            ++footers;
            return std::vector<QVariant>{QVariant(-1)};
        });
    view.setModel(&holder);
    // Reads the IDs from the model through the row numbers the view shows, in shown order.
    const auto rows = [&] {
        QStringList ids;
        for (int r : view.gridData().viewRows())
            ids << holder.data(holder.index(r, 0), Qt::DisplayRole).toString();
        return ids.join(QLatin1Char(' '));
    };

    // The view is not shown here, so the test fetches a window itself after setting the text.
    const auto find = [&](const char *text) {
        view.setFindText(QString::fromLatin1(text));
        view.viewModel()->fetchMore(QModelIndex());
    };

    // The first window of the rows that hold "5", the footer from the supplier.
    find("5");
    EXPECT_EQ(asked, QStringList{"5"});
    EXPECT_TRUE(view.gridData().findHolding());
    // The first ten of the 19 IDs with a 5 in them. Nine are still to come, so the grid cannot sum
    // them yet and takes the supplier's -1.
    EXPECT_EQ(rows(), "5 15 25 35 45 50 51 52 53 54");
    EXPECT_TRUE(view.viewModel()->canFetchMore(QModelIndex()));
    EXPECT_EQ(view.footerText("ID"), "-1");
    EXPECT_GT(footers, 0);

    // Typed on while rows are still to come: asked again.
    find("55");
    // "55" extends "5", but with nine rows of "5" unread the rows at hand might not contain it.
    EXPECT_EQ(asked, (QStringList{"5", "55"}));
    EXPECT_EQ(rows(), "55");
    QCoreApplication::processEvents();
    // One row holds "55" and it has been read, so the grid can now sum for itself and no longer
    // needs the supplied value.
    EXPECT_EQ(view.footerText("ID"), "55");

    // Sorted by the view itself: every row that holds it is read, the footer their sum.
    find("5");
    // No order supplier is set, so the view has to sort by itself and reads all 19 rows first.
    view.setSortKeys({{QStringLiteral("ID"), Qt::DescendingOrder}});
    EXPECT_EQ(rows().left(8), "95 85 75");
    EXPECT_EQ(view.gridData().viewRows().size(), 19u);
    // The IDs ending in 5 add up to 500 and those from 50 to 59 to 545. 55 is in both, which gives
    // 500 + 545 - 55 = 990.
    EXPECT_EQ(view.footerText("ID"), "990");
    view.setSortKeys({});
    QCoreApplication::processEvents();
    EXPECT_EQ(view.footerText("ID"), "990");

    // Every row of "5" read: a text typed on is found among them.
    asked.clear();
    // Unlike "55" above, this text comes when all 19 rows of "5" are in. The grid searches them
    // itself, and the rows are no longer a set that the model holds for this text.
    view.setFindText(QStringLiteral("59"));
    EXPECT_EQ(asked, QStringList());
    EXPECT_FALSE(view.gridData().findHolding());
    EXPECT_EQ(rows(), "59");
    EXPECT_EQ(view.footerText("ID"), "59");

    // No text: every row again, in windows.
    view.setFindText(QString());
    // The supplier is asked once with the empty text and reads all 100 IDs again from the first
    // window.
    EXPECT_EQ(asked, QStringList{""});
    EXPECT_FALSE(view.gridData().findSupplied());
    EXPECT_TRUE(view.viewModel()->canFetchMore(QModelIndex()));
}

TEST_F(GridView, AModelThatGivesTheSortOrderKeepsItsWindows)
{
    TOrderedModel ordered;
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Amount"}};
    TGridView view;
    view.setDefinition({.columns = kCols});
    view.setModel(&ordered);
    // The model reads again down by Amount when asked; anything else it leaves to the grid.
    QList<QList<TGridSortKey>> asked;
    // The supplier gets the sort the view wants and returns the sort the model really gives. An
    // empty list means that the grid must do the sorting.
    view.gridData().setOrderSupplier([&](const QList<TGridSortKey> &sort) -> QList<TGridSortKey> {
        asked << sort;
        const QList<TGridSortKey> down{{QStringLiteral("Amount"), Qt::DescendingOrder}};
        // The model is read again just when its direction has to change, so `reads` counts the
        // changes.
        if ((sort == down) != ordered.down) ordered.readAgain(sort == down);
        return ordered.down ? down : QList<TGridSortKey>{};
    });

    view.setSortKeys({{QStringLiteral("Amount"), Qt::DescendingOrder}});
    EXPECT_EQ(ordered.reads, 1);
    EXPECT_TRUE(view.viewModel()->canFetchMore(QModelIndex())); // no fetch of every row
    view.viewModel()->fetchMore(QModelIndex());
    ASSERT_EQ(view.rows().size(), 10);
    // One window from the top of the descending order: amounts 1000 down to 910.
    EXPECT_EQ(view.cellText(view.rows().front(), "Amount"), "1000");
    EXPECT_EQ(view.cellText(view.rows().back(), "Amount"), "910");

    // An order the model cannot give: it reads in its own order again and the grid sorts all rows.
    view.setSortKeys({{QStringLiteral("ID"), Qt::DescendingOrder}});
    EXPECT_EQ(ordered.reads, 2);
    EXPECT_FALSE(ordered.down);
    // The grid cannot sort by ID with part of the rows, so all ten windows have been read.
    EXPECT_EQ(view.rows().size(), 100);
    EXPECT_EQ(view.cellText(view.rows().front(), "ID"), "99");

    // A layout's sort asks the ordered too.
    TGridLayout layout = view.currentLayout();
    // A copy of the present layout with another sort. Applying it is another route than
    // setSortKeys, but must reach the supplier as well.
    layout.sorting = {{QStringLiteral("Amount"), Qt::DescendingOrder}};
    view.applyLayout(layout);
    EXPECT_EQ(ordered.reads, 3);
    EXPECT_EQ(view.cellText(view.rows().front(), "Amount"), "1000");
    // One question for each of the three changes, none asked twice.
    EXPECT_EQ(asked.size(), 3);
}

TEST_F(GridView, EditorsWriteTypedValues)
{
    QStandardItemModel m(1, 5);
    m.setHorizontalHeaderLabels({"Amount", "Count", "Day", "Status", "Active"});
    m.setData(m.index(0, 0), 1.0);
    m.setData(m.index(0, 1), 3);
    m.setData(m.index(0, 2), TDateTime::fromQDate(QDate(2024, 3, 1)).value);
    m.setData(m.index(0, 3), 9);
    m.setData(m.index(0, 4), 0);
    static const TGridColumnDef kEdit[] = {
        {.field = "Amount", .editor = TGridEditor::Number},
        {.field = "Count", .editor = TGridEditor::Number},
        {.field = "Day", .editor = TGridEditor::Date},
        {.field = "Status", .editor = TGridEditor::ImageCombo, .items = {{9, "Origineel"}, {3, "Vervallen"}}},
        {.field = "Active", .editor = TGridEditor::CheckBox},
        {.field = "Amount", .editor = TGridEditor::Button, .name = "Pdf"},
    };
    TGridView g;
    g.setDefinition({.columns = kEdit});
    g.setModel(&m);
    QAbstractItemModel *vm = g.viewModel();
    // The delegate is called directly: make the editor, load it, change it, write it back. That
    // leaves out the focus and key handling of the tree.
    auto *delegate = qobject_cast<TGridDelegate *>(g.treeView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto cell = [&](int c) { return vm->index(0, TGridViewModel::columnOf(c)); };
    QStyleOptionViewItem opt;

    // The editor is owned here and not by the tree, and each reset below deletes the one before
    // it. It is declared after the view, so it goes before the viewport that is its parent.
    std::unique_ptr<QWidget> e(delegate->createEditor(g.treeView()->viewport(), opt, cell(0)));
    auto *line = qobject_cast<QLineEdit *>(e.get());
    ASSERT_NE(line, nullptr);
    delegate->setEditorData(line, cell(0));
    EXPECT_EQ(line->text(), "1");
    line->setText("12,5");
    delegate->setModelData(line, vm, cell(0));
    // The text with the comma is stored as the number 12.5, not as text.
    EXPECT_EQ(m.data(m.index(0, 0)).toDouble(), 12.5);
    QString pointText = QStringLiteral("1.5"); // the decimal separator is a comma
    int pos = 0;
    // Not acceptable is all that is asked; the validator may still call it unfinished.
    EXPECT_NE(line->validator()->validate(pointText, pos), QValidator::Acceptable);

    e.reset(delegate->createEditor(g.treeView()->viewport(), opt, cell(1)));
    line = qobject_cast<QLineEdit *>(e.get());
    line->setText("7");
    delegate->setModelData(line, vm, cell(1));
    // Whole numbers from this editor are stored as a 64-bit integer, although the cell held an int
    // before.
    EXPECT_EQ(m.data(m.index(0, 1)).typeId(), QMetaType::LongLong);
    EXPECT_EQ(m.data(m.index(0, 1)).toInt(), 7);
    line->clear();
    delegate->setModelData(line, vm, cell(1));
    // An emptied editor writes a null value, not zero.
    EXPECT_TRUE(m.data(m.index(0, 1)).isNull());

    // A day kept as days since 1899 stays a number.
    e.reset(delegate->createEditor(g.treeView()->viewport(), opt, cell(2)));
    auto *date = qobject_cast<QDateTimeEdit *>(e.get());
    ASSERT_NE(date, nullptr);
    delegate->setEditorData(date, cell(2));
    EXPECT_EQ(date->date(), QDate(2024, 3, 1));
    date->setDate(QDate(2024, 3, 5));
    delegate->setModelData(date, vm, cell(2));
    EXPECT_EQ(m.data(m.index(0, 2)).toDouble(), TDateTime::fromQDate(QDate(2024, 3, 5)).value);
    EXPECT_EQ(g.cellText(0, "Day"), "5-3-2024");

    e.reset(delegate->createEditor(g.treeView()->viewport(), opt, cell(3)));
    auto *combo = qobject_cast<QComboBox *>(e.get());
    ASSERT_NE(combo, nullptr);
    delegate->setEditorData(combo, cell(3));
    EXPECT_EQ(combo->currentText(), "Origineel");
    // The second item of the list is the pair of 3 and "Vervallen". The number goes into the
    // model, the text is what the cell shows.
    combo->setCurrentIndex(1);
    delegate->setModelData(combo, vm, cell(3));
    EXPECT_EQ(m.data(m.index(0, 3)).toInt(), 3);
    EXPECT_EQ(g.cellText(0, "Status"), "Vervallen");

    // A check box needs no editor: a click turns it.
    EXPECT_EQ(delegate->createEditor(g.treeView()->viewport(), opt, cell(4)), nullptr);
    // The combo box is a child of the viewport and would be shown along with it, where it could
    // cover cells that are clicked below.
    e.reset();
    g.resize(700, 300);
    g.show();
    QApplication::processEvents();
    const QRect r = g.treeView()->visualRect(cell(4));
    QTest::mouseClick(g.treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // The click turned 0 into 1 without any editor having been open.
    EXPECT_EQ(m.data(m.index(0, 4)).toInt(), 1);
    // A button cell reports its click and changes nothing.
    QSignalSpy buttons(&g, &TGridView::columnButtonClicked);
    QTest::mouseClick(g.treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      g.treeView()->visualRect(cell(5)).center());
    ASSERT_EQ(buttons.count(), 1);
    // The signal gives the column's name and then the row, here row 0.
    EXPECT_EQ(buttons[0][0].toString(), "Pdf");
    EXPECT_EQ(buttons[0][1].toInt(), 0);
    EXPECT_EQ(g.cellText(0, "Pdf"), "");

    // A read-only grid writes nothing.
    g.setReadOnly(true);
    // Refused by the view model itself, so writing past the delegate does not get through either.
    EXPECT_FALSE(vm->setData(cell(0), 5.0));
    EXPECT_EQ(m.data(m.index(0, 0)).toDouble(), 12.5);
}

TEST_F(GridView, DroppedHeadersGroupAndMoveColumns)
{
    auto *header = qobject_cast<TGridHeader *>(grid.treeView()->header());
    auto *panel = grid.findChild<QWidget *>("GroupPanel");
    ASSERT_NE(header, nullptr);
    ASSERT_NE(panel, nullptr);
    grid.show();
    QApplication::processEvents();
    // Sends the two events of a drop straight to the widget, as a real drag would block the test.
    // Refusal of the first event ends it, as a drag that may not enter cannot be dropped. The mime
    // data lives through both events.
    const auto drop = [](QWidget *target, const QByteArray &payload, const QPoint &pos) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(GridColumnMime), payload);
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    };
    const int agent = grid.gridData().columnIndex("AGENT");
    const int qty = grid.gridData().columnIndex("Qty");

    // A header dropped on the group panel groups by it; dropped back on the header it no longer does.
    ASSERT_TRUE(drop(panel, header->dragPayload(agent, "header"), QPoint(10, 10)));
    EXPECT_EQ(grid.groupKeys(), (QList<TGridSortKey>{{"AGENT", Qt::AscendingOrder}}));
    // The payload says that the column now comes from the group panel, so a drop on the header
    // takes it out of the grouping.
    ASSERT_TRUE(drop(header->viewport(), header->dragPayload(agent, "group"), QPoint(5, 30)));
    EXPECT_TRUE(grid.groupKeys().isEmpty());

    // Another grid's column is refused.
    TGridView other;
    other.setDefinition({.columns = kColumns});
    auto *otherHeader = qobject_cast<TGridHeader *>(other.treeView()->header());
    // Both grids have the same columns and `agent` is the same number in each, so the payload has
    // to show which grid it came from.
    EXPECT_FALSE(drop(panel, otherHeader->dragPayload(agent, "header"), QPoint(10, 10)));
    EXPECT_TRUE(grid.groupKeys().isEmpty());

    // Dropped before "Aantal", "Prijs" moves within its band; dropped among another band's
    // columns it stays at the edge of its own band.
    const int price = grid.gridData().columnIndex("Price");
    // Two pixels inside the left edge of Qty, which counts as the place before it.
    const int qtyX = header->sectionViewportPosition(TGridHeader::sectionOf(qty)) + 2;
    ASSERT_TRUE(drop(header->viewport(), header->dragPayload(price, "header"), QPoint(qtyX, 30)));
    // The first five names are the columns of bands 0 and 1; the rest is band 2.
    EXPECT_EQ(grid.visibleColumns().mid(5), (QStringList{"Price", "Qty"}));
    const int nrX =
        header->sectionViewportPosition(TGridHeader::sectionOf(grid.gridData().columnIndex("Koopbriefnr")));
    // Koopbriefnr is in band 1, so Price goes no further left than the start of band 2. The order
    // stays as the first drop left it.
    ASSERT_TRUE(drop(header->viewport(), header->dragPayload(price, "header"), QPoint(nrX + 2, 30)));
    EXPECT_EQ(grid.visibleColumns(),
              (QStringList{"ID", "Koopbriefnr", "AGENT", "BUYER", "DOCSTATUS", "Price", "Qty"}));
}

TEST_F(GridView, EditMaskKeepsBadTextOut)
{
    static const TGridColumnDef kMail[] = {
        {.field = "EMAIL",
         .caption = "E-mail",
         .editMask =
             R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*([,;]\s*\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)*)"},
    };
    QStandardItemModel m(1, 1);
    m.setHorizontalHeaderLabels({"EMAIL"});
    m.setData(m.index(0, 0), QStringLiteral("oud@kweker.nl"));
    TGridView g;
    g.setDefinition({.columns = kMail});
    g.setModel(&m);
    auto *delegate = qobject_cast<TGridDelegate *>(g.treeView()->itemDelegate());
    const QModelIndex cell = g.viewModel()->index(0, TGridViewModel::columnOf(0));
    std::unique_ptr<QWidget> editor(
        delegate->createEditor(g.treeView()->viewport(), QStyleOptionViewItem(), cell));
    auto *line = qobject_cast<QLineEdit *>(editor.get());
    ASSERT_NE(line, nullptr);
    // In place before the rejected text is entered, so that the warning is recorded and does not
    // open a real message box.
    TestEnv::ScriptedMessages msgs;

    line->setText("a@b.nl; inkoop@bollen.com");
    delegate->setModelData(line, g.viewModel(), cell);
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "a@b.nl; inkoop@bollen.com");

    line->setText("verkoop@bollen");
    delegate->setModelData(line, g.viewModel(), cell);
    // The rejected text is not written and the earlier value stays.
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "a@b.nl; inkoop@bollen.com");
    // The warning is looked for after a round of the event loop, since it need not appear inside
    // setModelData itself.
    QApplication::processEvents();
    ASSERT_EQ(msgs->shown.size(), 1);
    // The message names the column by its caption, not by its field.
    EXPECT_EQ(msgs->shown[0].text, TGridView::invalidInputText("E-mail", "verkoop@bollen"));
    EXPECT_EQ(msgs->shown[0].type, TMsgDlgType::mtWarning);
}

namespace {

// A table that is read anew (a model reset) after every change, as a dataset that posts and
// refreshes is.
class TResettingModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // The value is stored first, and then the reset drops the indexes, the current cell and
        // the open editors of an ordinary view. The view under test has to put its state back by
        // itself.
        const bool ok = QStandardItemModel::setData(index, value, role);
        beginResetModel();
        endResetModel();
        ++resets;
        return ok;
    }
    int resets = 0;
};

} // namespace

TEST(GridViewEditing, AResetAfterEachEditKeepsTheCellTheScrollAndTheEditorInPlace)
{
    TResettingModel m(3, 12);
    QStringList names;
    for (int c = 0; c < 12; ++c)
        names << QStringLiteral("F%1").arg(c);
    m.setHorizontalHeaderLabels(names);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 12; ++c)
            m.setItem(r, c, new QStandardItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    // Counting starts here, whatever filling the cells may have caused.
    m.resets = 0;
    std::vector<TGridColumnDef> columns;
    for (const QString &n : names)
        columns.push_back({.field = n, .width = 120});
    TGridView g;
    // Twelve columns of 120 pixels in a window of 500 force the view to scroll sideways. The key
    // field lets the grid find its row again after each reset.
    g.setDefinition(
        {.columns = columns, .options = {.showGroupPanel = false, .showFindPanel = false, .keyField = "F0"}});
    g.setModel(&m);
    g.resize(500, 300);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QTreeView *tree = g.treeView();
    // Looks the index up anew on each call, because a reset makes earlier ones invalid.
    const auto cell = [&](int row, int column) {
        return g.viewModel()->indexOfSourceRow(row, TGridViewModel::columnOf(column));
    };
    tree->scrollTo(cell(1, 10));
    QApplication::processEvents();
    const int scroll = tree->horizontalScrollBar()->value();
    // Shows that the view really is scrolled; at 0 the later comparisons would prove nothing.
    ASSERT_GT(scroll, 600);

    // The click makes the cell current, the double click opens its editor.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualRect(cell(1, 10)).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                       tree->visualRect(cell(1, 10)).center());
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    // The editor lies within its cell, also in a view that is scrolled sideways.
    EXPECT_TRUE(tree->visualRect(cell(1, 10)).contains(line->geometry()));
    line->setText(QStringLiteral("nieuw"));
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    // One edit means one write and so one reset. A second write by the closing editor would show
    // here.
    EXPECT_EQ(m.resets, 1);
    EXPECT_EQ(m.item(1, 10)->text().toStdString(), "nieuw");
    EXPECT_EQ(tree->horizontalScrollBar()->value(), scroll);
    EXPECT_EQ(g.focusedRow(), 1);
    EXPECT_EQ(g.focusedColumn().toStdString(), "F10");

    // Escape leaves the editor alone: nothing written, no reset.
    QTest::keyClick(tree->viewport(), Qt::Key_X);
    line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(m.resets, 1);
    EXPECT_EQ(m.item(1, 10)->text().toStdString(), "nieuw");
    EXPECT_FALSE(qobject_cast<QLineEdit *>(QApplication::focusWidget()));

    // A row focused from outside keeps the column too (a dataset that moves does not scroll sideways).
    g.setFocusedRow(2);
    QApplication::processEvents();
    EXPECT_EQ(g.focusedColumn().toStdString(), "F10");
    EXPECT_EQ(tree->horizontalScrollBar()->value(), scroll);
    // With no cell focused (a view read again, say) it takes the first column in sight.
    tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    g.setFocusedRow(0);
    QApplication::processEvents();
    EXPECT_EQ(g.focusedRow(), 0);
    // Taking column 0 instead would have scrolled the view back to the left.
    EXPECT_EQ(tree->horizontalScrollBar()->value(), scroll);
    EXPECT_GE(tree->visualRect(tree->currentIndex()).left(), 0);
}

TEST_F(GridView, GroupsFromTheSupplierComeInWindowsAndRowsThatDoNotFitFallBackToAllRows)
{
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Amount"}};
    static const TGridSummaryDef kSums[] = {
        {.column = "Amount", .kind = TGridSummaryKind::Sum, .place = TGridSummaryPlace::GroupRow},
        {.column = "Amount", .kind = TGridSummaryKind::Sum, .place = TGridSummaryPlace::GroupFooter}};
    // The same grouping twice. In the second round the supplier claims two rows for amount 1000,
    // where the model has one.
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "rows fit the groups" : "a group with a row too many");
        TOrderedModel ordered;
        TGridView view;
        view.setDefinition({.columns = kCols, .summaries = kSums});
        // The model reads again down by Amount when grouped so; each Amount is one row, summed 7 here
        // (the grid itself would sum it to the Amount).
        QList<QList<TGridSortKey>> asked;
        view.gridData().setGroupSupplier(
            [&](const QList<TGridSortKey> &group,
                const QList<TGridSummaryDef> &) -> std::optional<std::vector<TGridGroupTotals>> {
                asked << group;
                // True for a descending group key. Any other request puts the model back in its
                // own order and returns nothing, which leaves the grouping to the grid.
                const bool down = !group.isEmpty() && group.front().order == Qt::DescendingOrder;
                if (down != ordered.down) ordered.readAgain(down);
                if (!down) return std::nullopt;
                std::vector<TGridGroupTotals> groups;
                // Follows the model's descending order, 1000 down to 10, since the groups are
                // matched to the rows by their counts. The two sums belong to the two summaries.
                for (int id = 99; id >= 0; --id)
                    groups.push_back(
                        {.value = 10 * (id + 1), .rows = fits || id != 99 ? 1 : 2, .sums = {7.0, 7.0}});
                return groups;
            });
        view.setGroupKeys({{QStringLiteral("Amount"), Qt::DescendingOrder}});
        view.setModel(&ordered);
        // The tree of nodes is built again when rows come in, so the root is asked for again after
        // each such step.
        const TGridNode *root = view.gridData().root();
        EXPECT_TRUE(view.gridData().groupsSupplied());
        if (!fits) {
            // Once the rows come in, they do not fit: the grid reads every row in its own order and
            // groups them itself.
            ASSERT_TRUE(view.expandGroup(0));
            QApplication::processEvents();
            root = view.gridData().root();
            EXPECT_FALSE(view.gridData().groupsSupplied());
            EXPECT_FALSE(ordered.down);
            // Asked once for the groups and once without a key, when the grid gave up the supplied
            // groups.
            EXPECT_EQ(asked.size(), 2);
            EXPECT_TRUE(asked.back().isEmpty());
            EXPECT_EQ(ordered.rowCount(), 100);
            ASSERT_EQ(root->children.size(), 100U);
            // The sum is now the real amount of the one row, no longer the supplied 7.
            EXPECT_EQ(view.gridData().groupRowText(root->children.front().get()), "Amount : 1000 (1000)");
            continue;
        }
        // All 100 groups are known from the supplier, so there is nothing to fetch at the top
        // level although rows are still unread.
        EXPECT_FALSE(view.viewModel()->canFetchMore(QModelIndex()));
        EXPECT_LT(ordered.rowCount(), 100);
        ASSERT_EQ(root->children.size(), 100U);
        EXPECT_EQ(view.gridData().groupRowText(root->children.front().get()), "Amount : 1000 (7)");
        // Each group is 10 lower than the one before it: 1000 - 60 * 10 = 400.
        EXPECT_EQ(view.gridData().groupRowText(root->children.at(60).get()), "Amount : 400 (7)");
        // A group opened reads the rows up to its own.
        ASSERT_TRUE(view.expandGroup(60));
        QApplication::processEvents();
        root = view.gridData().root();
        // Group 60 holds row 60, counted from 0, so at least 61 rows have to be in.
        EXPECT_GE(ordered.rowCount(), 61);
        EXPECT_LT(ordered.rowCount(), 100);
        const TGridNode *g = root->children.at(60).get();
        ASSERT_FALSE(g->children.empty());
        EXPECT_EQ(view.cellText(g->children.front()->sourceRow, "Amount"), "400");
        // Its rows read, its footer sums them; the group row keeps the supplier's sum, and a group
        // not read has no footer yet.
        EXPECT_EQ(view.gridData().groupFooterTexts(g, 1), QStringList{"400"});
        EXPECT_EQ(view.gridData().groupRowText(g), "Amount : 400 (7)");
        // The supplied 7 may not turn up as the footer of a group whose rows have not been read.
        EXPECT_NE(view.gridData().groupFooterTexts(root->children.back().get(), 1), QStringList{"7"});
        // Ungrouped: the model's own order again.
        view.setGroupKeys({});
        EXPECT_FALSE(ordered.down);
        EXPECT_TRUE(asked.back().isEmpty());
    }
}

namespace {

// 4,000 rows in windows of 100, in three blocks of Amount: 2,000 rows of 1, then 1,000 of 2 and of 3.
class TBlockModel : public TChunkedModel
{
public:
    TBlockModel() : TChunkedModel(4000, 100) {}
    QVariant data(const QModelIndex &index, int role) const override
    {
        // An invalid index has column -1 and so goes to the base class, which returns nothing for
        // it. The ID comes from there too and equals the row.
        if (index.column() != 1 || (role != Qt::DisplayRole && role != Qt::EditRole))
            return TChunkedModel::data(index, role);
        return index.row() < 2000 ? 1 : index.row() < 3000 ? 2 : 3;
    }
};

} // namespace

TEST_F(GridView, AGroupOpenedReadsAWindowOfItsRowsAndTheNextAsItsLastRowComesIntoSight)
{
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Amount"}};
    TBlockModel blocks;
    TGridView view;
    view.setDefinition({.columns = kCols});
    view.gridData().setGroupSupplier(
        [](const QList<TGridSortKey> &group,
           const QList<TGridSummaryDef> &) -> std::optional<std::vector<TGridGroupTotals>> {
            // The model's rows already lie in ascending order of Amount, so the supplier does not
            // have to read it again. It just gives the sizes of the three blocks, without sums as
            // the view has no summaries.
            if (group.isEmpty()) return std::nullopt;
            return std::vector<TGridGroupTotals>{{.value = 1, .rows = 2000, .sums = {}},
                                                 {.value = 2, .rows = 1000, .sums = {}},
                                                 {.value = 3, .rows = 1000, .sums = {}}};
        });
    view.setModel(&blocks);
    view.setGroupKeys({{QStringLiteral("Amount"), Qt::AscendingOrder}});
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.gridData().groupsSupplied());
    const int window = TGridViewModel::kGroupWindowRows;
    const auto group = [&](int i) {
        return view.gridData().root()->children.at(static_cast<size_t>(i)).get();
    };
    // The model row of the last data row a group has. It searches from the end because a group may
    // close with nodes of another kind, and gives -1 when no data row is there.
    const auto lastRowRead = [&](int i) {
        const TGridNode *g = group(i);
        for (auto it = g->children.rbegin(); it != g->children.rend(); ++it)
            if ((*it)->kind == TGridNode::Data) return (*it)->sourceRow;
        return -1;
    };
    // Several rounds, since handling one event may queue the next read or layout.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };

    // Opened, the first group reads one window of its 2,000 rows.
    ASSERT_TRUE(view.expandGroup(0));
    settle();
    EXPECT_GE(blocks.rowCount(), window);
    // The model hands out 100 rows at a time, so a read can go past the group's window by fewer
    // than 100.
    EXPECT_LT(blocks.rowCount(), window + 100);
    EXPECT_EQ(lastRowRead(0), blocks.rowCount() - 1);
    EXPECT_EQ(view.cellText(0, "ID"), "0");
    // Rows shown above its last one read nothing more.
    const int first = blocks.rowCount();
    // The middle of the rows read so far: the last one stays out of sight, and no read may follow.
    view.treeView()->scrollTo(view.viewModel()->indexOfSourceRow(first / 2));
    settle();
    EXPECT_EQ(blocks.rowCount(), first);
    // Its last row in sight: the next window, the rows before in place.
    view.treeView()->scrollTo(view.viewModel()->indexOfSourceRow(first - 1));
    settle();
    EXPECT_GE(blocks.rowCount(), first + window);
    EXPECT_LT(blocks.rowCount(), 2000);
    EXPECT_EQ(lastRowRead(0), blocks.rowCount() - 1);
    // The group still begins with row 0, so the new rows were added after those already there.
    EXPECT_EQ(group(0)->children.front()->sourceRow, 0);

    // A later group opened reads the rows before it and a window of its own, not the rest.
    ASSERT_TRUE(view.expandGroup(2));
    settle();
    // Group 2 begins at row 3000. The model can only be read from the front, so the 3000 rows
    // before it come in first.
    EXPECT_GE(blocks.rowCount(), 3000 + window);
    EXPECT_LT(blocks.rowCount(), 4000);
    // Group 1 was not opened, but its rows were passed on the way and are complete.
    EXPECT_EQ(lastRowRead(1), 2999);
    EXPECT_EQ(view.cellText(group(2)->children.front()->sourceRow, "ID"), "3000");
}

namespace {

// 40 rows in windows of 5, each window (while slow) a third of the grids' long-read moment in coming.
class TSlowModel : public TChunkedModel
{
public:
    TSlowModel() : TChunkedModel(40, 5) {}
    void fetchMore(const QModelIndex &parent) override
    {
        // The reading thread sleeps, so the time really passes within the read. Three windows use
        // up about the time after which a read counts as long. The 40 rows take eight, so that
        // moment falls before the end.
        if (slow) QTest::qSleep(static_cast<int>(TGridView::kLongReadMs / 3));
        TChunkedModel::fetchMore(parent);
    }
    bool slow = true;
};

// The program's progress box stood in: "Stop" is pressed at the given step (none: never).
class TStoppingReads : public IGridLongReads
{
public:
    std::unique_ptr<IGridLongRead> start(QWidget *) override
    {
        ++shown;
        // Each read gets an object of its own, which counts in its maker. The maker therefore has
        // to outlive the reads it starts.
        return std::make_unique<Read>(*this);
    }
    int stopAt = -1;
    int shown = 0;
    int steps = 0;

private:
    struct Read : IGridLongRead
    {
        explicit Read(TStoppingReads &reads) : owner(reads) {}
        // False asks the reader to stop. The step is counted first, so a stopAt of 1 stops at the
        // first step, while -1 is never reached.
        bool progress(double) override { return ++owner.steps != owner.stopAt; }
        TStoppingReads &owner;
    };
};

} // namespace

// A sort, group or find that needs every row of a model read in windows reads the rest window by
// window, shown as a long read past a moment; its "Stop" leaves the view as it was, usable.
TEST(GridViewLongReads, StopEndsTheReadAndLeavesTheViewAsItWas)
{
    static const TGridColumnDef kCols[] = {{.field = "ID"}, {.field = "Amount"}};
    TStoppingReads reads;
    TGridView::setLongReads(&reads);
    // The setting is shared by all grid views, so it is taken back however the test ends. The
    // guard is declared after `reads` and runs before that object is destroyed.
    const auto release = qScopeGuard([] { TGridView::setLongReads(nullptr); });
    const QList<TGridSortKey> down{{QStringLiteral("Amount"), Qt::DescendingOrder}};
    const struct
    {
        const char *name;
        std::function<void(TGridView &)> change;
    } cases[] = {
        {"sort", [&](TGridView &v) { v.setSortKeys(down); }},
        {"group", [&](TGridView &v) { v.setGroupKeys(down); }},
        {"find", [](TGridView &v) { v.setFindText(QStringLiteral("15")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSlowModel slow;
        TGridView view;
        view.setDefinition({.columns = kCols});
        view.setModel(&slow);
        // One window is in before the change, so there are five rows to fall back on.
        view.viewModel()->fetchMore(QModelIndex());
        ASSERT_EQ(view.rows().size(), 5);
        // The counters are shared by the three cases and start again for each.
        reads.shown = reads.steps = 0;
        reads.stopAt = 1;
        c.change(view);
        EXPECT_EQ(reads.shown, 1);
        EXPECT_EQ(reads.steps, 1);
        // Stopped: the read ended there, the view flat in the model's order again.
        EXPECT_LT(slow.rowCount(), 40);
        EXPECT_TRUE(view.sortKeys().isEmpty());
        EXPECT_TRUE(view.groupKeys().isEmpty());
        EXPECT_TRUE(view.findText().isEmpty());
        EXPECT_TRUE(view.findEdit()->text().isEmpty());
        // The rows that came in before the stop are kept and shown, not thrown away.
        EXPECT_EQ(view.rows().size(), slow.rowCount());
        EXPECT_EQ(view.cellText(view.rows().front(), "ID"), "0");
        // Usable: it takes its next window, and the change done again runs to its end.
        slow.slow = false;
        ASSERT_TRUE(view.viewModel()->canFetchMore(QModelIndex()));
        view.viewModel()->fetchMore(QModelIndex());
        EXPECT_EQ(view.rows().size(), slow.rowCount());
        // Without the sleep the read is quick. The step counter is already at 1, so a further step
        // would not meet stopAt again.
        c.change(view);
        EXPECT_EQ(slow.rowCount(), 40);
        // One check for the three cases: at least one of sort, group and find has to be set now.
        EXPECT_FALSE(view.sortKeys().isEmpty() && view.groupKeys().isEmpty() && view.findText().isEmpty());
    }
}

// While a cell editor is open the rows stay shown: a look-up list narrowed for the editor keeps the
// other rows' texts, changed values of other rows show at once, the edited cell keeps its editor's
// value, and what would move rows waits until the editor has closed.
TEST(GridViewEditing, RowsStayShownAndFollowTheirValuesWhileAnEditorIsOpen)
{
    QStandardItemModel list;
    // Fills the look-up list with the given IDs. The ID is also the place of the text in the
    // array, so the empty text at 0 is there just to keep the places right.
    const auto fill = [&list](std::initializer_list<int> ids) {
        static const char *const texts[] = {"", "Een", "Twee", "Drie"};
        list.clear(); // a list read again: a reset of its model
        list.setHorizontalHeaderLabels({"ID", "Text"});
        for (int id : ids)
            list.appendRow({new QStandardItem(QString::number(id)), new QStandardItem(texts[id])});
    };
    fill({1, 2, 3});
    QStandardItemModel m(3, 3);
    m.setHorizontalHeaderLabels({"Name", "Code", "Qty"});
    // Gives the rows a, 1, 10 and b, 2, 20 and c, 3, 30. Through the list their codes read Een,
    // Twee and Drie.
    for (int r = 0; r < 3; ++r) {
        m.setData(m.index(r, 0), QString(QChar(u'a' + r)));
        m.setData(m.index(r, 1), QString::number(r + 1));
        m.setData(m.index(r, 2), 10 * (r + 1));
    }
    static const TGridColumnDef kCols[] = {
        {.field = "Name", .width = 80},
        {.field = "Code", .width = 120, .editor = TGridEditor::LookupCombo},
        {.field = "Qty", .width = 80, .editor = TGridEditor::Number},
    };
    static const TGridSummaryDef kSums[] = {{.column = "Qty", .kind = TGridSummaryKind::Sum, .format = "0"}};
    TGridView g;
    g.setDefinition({.columns = kCols,
                     .summaries = kSums,
                     .options = {.showFooter = true, .showGroupPanel = false, .showFindPanel = false}});
    g.setModel(&m);
    g.setColumnLookup(QStringLiteral("Code"), &list, QStringLiteral("ID"), QStringLiteral("Text"));
    // Sorted by name, so that a changed name has to move its row, which is needed for the check on
    // waiting below.
    g.setSortKeys({{.column = "Name", .order = Qt::AscendingOrder}});
    // As the letter window's stock list: narrowed while its drop-down is open.
    g.setLookupEditorHook([&](const QString &, bool open) {
        if (open)
            fill({2});
        else
            fill({1, 2, 3});
        return true;
    });
    g.resize(500, 300);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QTreeView *tree = g.treeView();
    const auto cell = [&](int row, int column) {
        return g.viewModel()->indexOfSourceRow(row, TGridViewModel::columnOf(column));
    };
    // Watches the start of a reset, so even one that ends with the same rows is counted.
    QSignalSpy resets(g.viewModel(), &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy changes(g.viewModel(), &QAbstractItemModel::dataChanged);
    tree->setCurrentIndex(cell(1, 1));
    tree->edit(cell(1, 1));
    auto *combo = qobject_cast<QComboBox *>(tree->indexWidget(cell(1, 1)));
    ASSERT_NE(combo, nullptr);
    // One entry: the list had been narrowed before the combo box took its items from it.
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText().toStdString(), "Twee");
    QApplication::processEvents();

    // The rows are there behind the list, with the texts they had.
    EXPECT_EQ(resets.count(), 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(tree->indexAt(tree->visualRect(cell(r, 0)).center()), cell(r, 0)) << r;
    EXPECT_EQ(g.cellText(0, QStringLiteral("Code")).toStdString(), "Een");
    EXPECT_EQ(g.cellText(2, QStringLiteral("Code")).toStdString(), "Drie");

    // Another row's new value shows, and the footer's sum with it.
    changes.clear();
    m.setData(m.index(0, 2), 15);
    // Whether one of the changes reported so far covers the cell. A report gives a rectangle from
    // its top left to its bottom right index, and both must lie under the same parent as the cell.
    const auto told = [&](int row, int column) {
        const QModelIndex at = cell(row, column);
        for (const QList<QVariant> &c : changes) {
            const auto tl = c[0].value<QModelIndex>(), br = c[1].value<QModelIndex>();
            if (tl.row() <= at.row() && at.row() <= br.row() && tl.column() <= at.column() &&
                at.column() <= br.column() && tl.parent() == at.parent())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(told(0, 2));
    // 15 + 20 + 30, so the footer follows while the editor is still open.
    EXPECT_EQ(g.footerText(QStringLiteral("Qty")).toStdString(), "65");
    // The edited row: the cells beside the editor show their new values, the editor keeps its own.
    changes.clear();
    m.setData(m.index(1, 2), 25);
    m.setData(m.index(1, 1), QStringLiteral("3"));
    EXPECT_TRUE(told(1, 2));
    // A view loads an open editor again when its cell is reported as changed, which would
    // overwrite the user's choice. The change to this cell therefore goes unreported while it is
    // being edited.
    EXPECT_FALSE(told(1, 1));
    EXPECT_EQ(combo->currentText().toStdString(), "Twee");
    // A new name would move the row: it waits.
    m.setData(m.index(2, 0), QStringLiteral("0"));
    EXPECT_EQ(g.rows(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(resets.count(), 0);

    QTest::keyClick(combo, Qt::Key_Escape);
    QApplication::processEvents();
    // With the editor closed the order is worked out again: "0", "a", "b" are rows 2, 0 and 1.
    EXPECT_EQ(g.rows(), (QList<int>{2, 0, 1}));
    // Escape wrote nothing back, so the code 3 set from outside stands and reads "Drie" from the
    // full list.
    EXPECT_EQ(g.cellText(1, QStringLiteral("Code")).toStdString(), "Drie");
    EXPECT_EQ(g.cellText(0, QStringLiteral("Code")).toStdString(), "Een");
    // 15 + 25 + 30, with both quantities changed during the edit.
    EXPECT_EQ(g.footerText(QStringLiteral("Qty")).toStdString(), "70");
}

// Opened with its first window, as a query is, the model is fetched further only for rows the view
// can show.
TEST_F(GridView, FetchesNoWindowItCannotShow)
{
    static const TGridColumnDef kCols[] = {{.field = "ID"}};
    // In 200 pixels fewer than the 50 rows of the first window fit, in 3000 pixels more than 50
    // do.
    for (const int height : {200, 3000}) {
        SCOPED_TRACE(height);
        TChunkedModel chunked(1000, 50);
        // Read before the view gets the model, so each row above 50 was asked for by the view.
        chunked.fetchMore(QModelIndex());
        TGridView view;
        view.setDefinition({.columns = kCols});
        view.resize(400, height);
        view.show();
        view.setModel(&chunked);
        QCoreApplication::processEvents();
        if (height == 200) {
            EXPECT_EQ(chunked.rowCount(), 50);
        } else {
            EXPECT_GT(chunked.rowCount(), 50);
        }
    }
}

// Touch mode: a drag on the rows scrolls them instead of selecting, on the grids there are and on
// those made later; off again, a drag selects.
TEST(GridViewTouch, ADragScrollsTheRowsWhileTouchScrollingIsOn)
{
    std::vector<TLetterRow> rows;
    // 300 rows are far more than fit in a height of 500, so there is something to scroll.
    for (int i = 1; i <= 300; ++i)
        rows.push_back({i, QStringLiteral("K%1").arg(i), "Agri", "Tulpen BV", 9, i, 1.0});
    // The grid is passed out through the reference, so the return value is free to say whether its
    // window came up.
    const auto makeGrid = [&rows](std::unique_ptr<TGridView> &g) {
        g = std::make_unique<TGridView>();
        g->setDefinition({.columns = kColumns, .options = {.keyField = "ID"}});
        g->setModel(makeLetters(g.get(), rows));
        g->resize(600, 500);
        g->show();
        return QTest::qWaitForWindowExposed(g.get());
    };
    // Drags the mouse 200 pixels up the rows; how far they scrolled.
    const auto drag = [](TGridView &g) {
        QWidget *rowsView = g.treeView()->viewport();
        // Starts at the top, so the position read after the drag is the distance scrolled.
        g.treeView()->verticalScrollBar()->setValue(0);
        QPoint p(100, 300);
        QTest::mousePress(rowsView, Qt::LeftButton, Qt::NoModifier, p);
        for (int i = 0; i < 20; ++i) {
            p.ry() -= 10;
            // A move names no button of its own but does carry the left button as held, which
            // makes it a drag.
            QMouseEvent move(QEvent::MouseMove, p, rowsView->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(rowsView, &move);
            // Spreads the moves over time, as a gesture is judged by its speed as well as its
            // distance.
            QTest::qWait(10);
        }
        QTest::mouseRelease(rowsView, Qt::LeftButton, Qt::NoModifier, p);
        const int scrolled = g.treeView()->verticalScrollBar()->value();
        // The flick that follows the release is not waited for.
        if (QScroller::hasScroller(rowsView)) QScroller::scroller(rowsView)->stop();
        return scrolled;
    };
    // Touch scrolling is one setting for all grids. The guard turns it off even when an assertion
    // ends the test early.
    const auto off = qScopeGuard([] { TGridView::setTouchScrolling(false); });
    std::unique_ptr<TGridView> before, later;
    ASSERT_TRUE(makeGrid(before));
    EXPECT_EQ(drag(*before), 0);
    TGridView::setTouchScrolling(true);
    // The grid already existed when the setting was turned on, so the setting has to reach living
    // grids too.
    EXPECT_GT(drag(*before), 0);
    ASSERT_TRUE(makeGrid(later));
    EXPECT_GT(drag(*later), 0);
    TGridView::setTouchScrolling(false);
    EXPECT_EQ(drag(*before), 0);
    EXPECT_EQ(drag(*later), 0);
    EXPECT_FALSE(later->selectedRows().isEmpty()); // the drag selected instead
}
