// A grid linked to a dataset highlights the current record whatever moves it: the link itself, a
// click, the dataset's own moves, keys, a read again; a move within a multi-selection keeps it.
#include "platform/dbctrl/DBGridLink.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/MemTable.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

const TGridColumnDef kColumns[] = {{.field = "ID", .width = 40}, {.field = "NR", .width = 80}};

struct Letters
{
    Letters()
    {
        table.AddField({.FieldName = QStringLiteral("ID"), .DataType = TFieldType::ftInteger});
        table.AddField({.FieldName = QStringLiteral("NR"), .DataType = TFieldType::ftString, .Size = 10});
        table.CreateDataSet();
        for (int id = 1; id <= 6; ++id)
            table.AppendRecord({id, QStringLiteral("KB%1").arg(id)});
        table.First();
        model = new TDataSetModel(&table, &grid);
        grid.setDefinition({.columns = kColumns, .options = {.readOnly = true, .keyField = "ID"}});
        grid.setModel(model);
        grid.resize(300, 300);
        grid.show();
    }
    QString current() const { return table.FieldByName(QStringLiteral("NR"))->AsString(); }
    QString focused() const { return grid.focusedRow() < 0 ? QString() : nr(grid.focusedRow()); }
    QStringList selected() const
    {
        QStringList out;
        for (int r : grid.selectedRows())
            out << nr(r);
        return out;
    }
    QString nr(int row) const { return grid.cellText(row, QStringLiteral("NR")); }
    void click(int row)
    {
        QTreeView *tree = grid.treeView();
        const QRect rect = tree->visualRect(tree->model()->index(row, 2));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    TMemTable table;
    TGridView grid;
    TDataSetModel *model = nullptr;
};

} // namespace

TEST(DBGridLink, TheHighlightedRowIsTheCurrentRecordWhateverMovesIt)
{
    Letters l;
    LinkGridToDataSet(&l.grid, l.model);
    // Linked: the current record is focused and highlighted at once.
    EXPECT_EQ(l.focused(), "KB1");
    EXPECT_EQ(l.selected(), QStringList{"KB1"});

    // A click makes its row the current record; the dataset's moves take focus and highlight along.
    l.click(2);
    EXPECT_EQ(l.current(), "KB3");
    l.table.Next();
    l.table.Next();
    EXPECT_EQ(l.current(), "KB5");
    EXPECT_EQ(l.focused(), "KB5");
    EXPECT_EQ(l.selected(), QStringList{"KB5"});

    // A key moves the current record with the highlight.
    l.grid.treeView()->setFocus();
    QTest::keyClick(l.grid.treeView(), Qt::Key_Up);
    EXPECT_EQ(l.current(), "KB4");
    EXPECT_EQ(l.selected(), QStringList{"KB4"});

    // Read again, the dataset starts at its first record: so does the grid.
    l.table.Close();
    l.table.Open();
    for (int id = 1; id <= 6; ++id)
        l.table.AppendRecord({id, QStringLiteral("KB%1").arg(id)});
    l.table.First();
    QApplication::processEvents();
    EXPECT_EQ(l.current(), "KB1");
    EXPECT_EQ(l.focused(), "KB1");
    EXPECT_EQ(l.selected(), QStringList{"KB1"});

    // A walk over selected rows keeps them selected; a move outside selects that row alone.
    l.grid.selectRow(1);
    l.grid.selectRow(3, true);
    l.table.Next();
    EXPECT_EQ(l.focused(), "KB2");
    EXPECT_EQ(l.selected(), (QStringList{"KB2", "KB4"}));
    l.table.Next();
    EXPECT_EQ(l.selected(), QStringList{"KB3"});
}
