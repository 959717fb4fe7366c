// The letter window's lots grid driven as a user drives it: clicks, double clicks and keys on the
// view's viewport with the grid scrolled to its right-hand columns, Escape in an editor, and the
// stock drop-down with its columns.
#include "KbriefTestDb.h"
#include "WindowChild.h"

#include "platform/fb/FbStatement.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Collects Qt's warnings while it lives.
class WarningLog
{
public:
    WarningLog()
    {
        s_log = &m_lines;
        m_prev = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg && s_log) s_log->append(msg);
        });
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_prev);
        s_log = nullptr;
    }
    bool contains(const char *text) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const QString &l) { return l.contains(QLatin1String(text)); });
    }

private:
    static inline QStringList *s_log = nullptr;
    QStringList m_lines;
    QtMessageHandler m_prev;
};

class KbriefLotsGrid : public KbriefDbTest
{
protected:
    void show()
    {
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    TGridView *grid() const { return Child<TGridView>(*form, "KPpartijencxGrid"); }
    QTreeView *tree() const { return grid()->treeView(); }
    QWidget *viewport() const { return tree()->viewport(); }
    int hscroll() const { return tree()->horizontalScrollBar()->value(); }
    // The cell as the view has it now (indexes do not outlive the grid's rows).
    QModelIndex cell(int row, const char *column) const
    {
        const TGridNode *n = grid()->gridData().nodeOfSourceRow(row);
        return grid()->viewModel()->indexOf(
            n, TGridViewModel::columnOf(grid()->gridData().columnIndex(QLatin1String(column))));
    }
    QRect rect(int row, const char *column) const { return tree()->visualRect(cell(row, column)); }
    int rowOfLot(qint64 id) const
    {
        for (int r : grid()->rows())
            if (grid()->gridData().fieldValue(r, QStringLiteral("ID")).toLongLong() == id) return r;
        return -1;
    }
    // An editor lies on its cell: within its columns, across its line.
    static bool onCell(const QRect &cell, const QRect &editor)
    {
        return editor.left() >= cell.left() && editor.right() <= cell.right() &&
               editor.contains(QPoint(editor.center().x(), cell.center().y()));
    }
    QWidget *editor() const
    {
        QWidget *w = QApplication::focusWidget();
        return w && viewport()->isAncestorOf(w) ? w : nullptr;
    }
    // Scrolls the grid sideways until the column is in view, away from the left edge.
    void scrollTo(int row, const char *column)
    {
        tree()->scrollTo(cell(row, column), QAbstractItemView::PositionAtCenter);
        QApplication::processEvents();
    }
    // The new-row line's cell in a column, as the view has it now.
    QModelIndex newRowCell(const char *column) const
    {
        return grid()->viewModel()->newRowIndex(
            TGridViewModel::columnOf(grid()->gridData().columnIndex(QLatin1String(column))));
    }
    QRect newRowRect(const char *column) const { return tree()->visualRect(newRowCell(column)); }
    int storedLots()
    {
        return TFbStatement::selectValue(
                   form->EditKbriefFDTransaction(),
                   QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID_KOOPBRIEF = 1"))
            .toInt();
    }
    void chooseStock(bool oldSizes);
    double lotValue(qint64 id, const char *field)
    {
        EXPECT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), id));
        return lot(field)->AsFloat();
    }
};

TEST_F(KbriefLotsGrid, EditingARightHandCellKeepsTheGridWhereTheUserTypes)
{
    openLetter(1);
    show();
    WarningLog warnings;
    const int row = rowOfLot(12);
    ASSERT_GE(row, 0);
    scrollTo(row, "Qtyperfustvoork");
    const int scroll = hscroll();
    ASSERT_GT(scroll, 200);

    // A double click opens the editor on the cell itself.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(row, "Qtyperfustvoork").center());
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(row, "Qtyperfustvoork").center());
    QApplication::processEvents();
    auto *line = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(onCell(rect(row, "Qtyperfustvoork"), line->geometry())) << line->geometry().x();
    line->selectAll();
    QTest::keyClicks(line, "25");
    QTest::keyClick(line, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(lotValue(12, "Qtyperfustvoork"), 25);
    EXPECT_EQ(hscroll(), scroll);
    EXPECT_EQ(grid()->focusedColumn().toStdString(), "Qtyperfustvoork");
    EXPECT_EQ(editor(), nullptr);

    // Typing on the focused cell of the other lot edits it; the grid stays put again.
    const int other = rowOfLot(11);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(other, "Qtyperfustvoork").center());
    QApplication::processEvents();
    EXPECT_EQ(hscroll(), scroll);
    QTest::keyClick(viewport(), Qt::Key_4); // the first key opens the editor with itself
    line = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(line, nullptr);
    QTest::keyClick(line, Qt::Key_0);
    EXPECT_TRUE(onCell(rect(other, "Qtyperfustvoork"), line->geometry()));
    QTest::keyClick(line, Qt::Key_Tab); // Tab goes on to the next cell
    QApplication::processEvents();
    EXPECT_EQ(lotValue(11, "Qtyperfustvoork"), 40);
    EXPECT_GE(hscroll(), scroll);
    EXPECT_EQ(grid()->focusedRow(), other);
    EXPECT_NE(grid()->focusedColumn().toStdString(), "Qtyperfustvoork");
    EXPECT_FALSE(warnings.contains("closeEditor"));
}

TEST_F(KbriefLotsGrid, EscapeInAnEditorLeavesTheCellAndNotTheLetter)
{
    settings.WriteBool(QStringLiteral("ConfirmKbriefCancel"), true);
    openLetter(1);
    show();
    TestEnv::ScriptedMessages asked;
    asked->defaultAnswer = mrNo;
    const int row = rowOfLot(12);
    scrollTo(row, "Qtyperfustvoork");
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(row, "Qtyperfustvoork").center());
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(row, "Qtyperfustvoork").center());
    auto *line = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "99");
    QTest::keyClick(line, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(asked->shown.isEmpty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_NE(lotValue(12, "Qtyperfustvoork"), 99);
    // Escape again, with no editor open, is the window's own: it asks about the whole letter once
    // the letter was changed.
    module().qryKBrieven->Edit();
    module().qryKBrieven->FieldByName(QStringLiteral("Opm"))->SetAsString(QStringLiteral("anders"));
    QTest::keyClick(tree(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(asked->shown.size(), 1);
}

TEST_F(KbriefLotsGrid, TheNewRowLineStartsANewLotByTypingF2OrADoubleClick)
{
    settings.WriteBool(QStringLiteral("ConfirmKbriefCancel"), true);
    openLetter(1);
    show();
    TestEnv::ScriptedMessages asked;
    TDataSet &lots = *Child<TQuery>(*form, "qryEditKBpartijen");
    const int before = lots.RowCount();
    ASSERT_EQ(before, 2);
    ASSERT_TRUE(grid()->newRowVisible());
    scrollTo(rowOfLot(12), "Qtyperfustvoork");
    const QRect line = newRowRect("Qtyperfustvoork");
    ASSERT_TRUE(viewport()->rect().contains(line.center()));
    EXPECT_GT(line.top(), rect(rowOfLot(12), "Qtyperfustvoork").top()); // after the last lot

    // Clicking the line and leaving it adds nothing.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, line.center());
    EXPECT_TRUE(grid()->newRowFocused());
    QTest::keyClick(tree(), Qt::Key_Up);
    EXPECT_EQ(grid()->focusedRow(), rowOfLot(12));
    EXPECT_EQ(lots.RowCount(), before);
    EXPECT_EQ(lots.State(), TDataSetState::dsBrowse);

    // Typing on it: a new lot with the new-lot defaults, the key in the cell's editor.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, newRowRect("Qtyperfustvoork").center());
    QTest::keyClick(viewport(), Qt::Key_7);
    ASSERT_EQ(lots.State(), TDataSetState::dsInsert);
    EXPECT_EQ(lots.RowCount(), before + 1);
    EXPECT_EQ(lot("KBpartijnr")->AsInteger(), 3);
    EXPECT_EQ(lot("PriceUnitCode")->AsInteger(), 18);
    EXPECT_EQ(lot("Oogstjaar")->AsInteger(), 2024);
    auto *edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    const int added = grid()->focusedRow();
    EXPECT_EQ(added, lots.CurrentRow());
    EXPECT_TRUE(onCell(rect(added, "Qtyperfustvoork"), edit->geometry()));
    QTest::keyClick(edit, Qt::Key_5);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(lot("Qtyperfustvoork")->AsFloat(), 75);
    EXPECT_TRUE(grid()->newRowVisible());
    // Escape outside the editor drops the lot not yet posted, and the letter stays open unasked.
    QTest::keyClick(tree(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(asked->shown.isEmpty());
    EXPECT_EQ(lots.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(lots.RowCount(), before);
    EXPECT_EQ(grid()->rowCount(), before);

    // F2 on the line opens an editor on a new lot; left untouched, the lot goes again.
    ASSERT_TRUE(grid()->focusNewRow());
    QTest::keyClick(tree(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(lots.State(), TDataSetState::dsInsert);
    QTest::keyClick(editor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    scrollTo(rowOfLot(11), "Qtyperfustvoork");
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier,
                      rect(rowOfLot(11), "Qtyperfustvoork").center());
    QApplication::processEvents();
    EXPECT_EQ(grid()->focusedRow(), rowOfLot(11));
    EXPECT_EQ(lots.RowCount(), before);
    EXPECT_EQ(lots.State(), TDataSetState::dsBrowse);

    // A double click on the line: typed and left, the new lot is posted.
    scrollTo(rowOfLot(12), "Qtyperfustvoork");
    const QPoint at = newRowRect("Qtyperfustvoork").center();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    edit = qobject_cast<QLineEdit *>(editor());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, "30");
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier,
                      rect(rowOfLot(11), "Qtyperfustvoork").center());
    QApplication::processEvents();
    EXPECT_EQ(lots.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(storedLots(), before + 1);
    EXPECT_EQ(grid()->rowCount(), before + 1);
    EXPECT_TRUE(asked->shown.isEmpty());
}

TEST_F(KbriefLotsGrid, ALetterThatMayNotBeEditedHasNoNewRowLine)
{
    openLetter(1, false);
    show();
    EXPECT_FALSE(grid()->newRowVisible());
    EXPECT_FALSE(grid()->focusNewRow());
}

// Opens the stock drop-down of lot 12 by a double click, checks its columns and chooses stock row 12.
void KbriefLotsGrid::chooseStock(bool oldSizes)
{
    exec("INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, SIZENAMEOLD) VALUES (12, 1, 10, '10-11 oud')");
    {
        settings.WriteBool(QStringLiteral("ShowOldSizes"), oldSizes);
        openLetter(1);
        show();
        const int row = rowOfLot(12);
        scrollTo(row, "ID_CSIZES");
        const QRect at = rect(row, "ID_CSIZES");
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
        auto *combo = qobject_cast<QComboBox *>(editor());
        ASSERT_NE(combo, nullptr) << oldSizes;
        EXPECT_TRUE(onCell(at, combo->geometry())) << combo->geometry().x() << " " << at.x();
        auto *list = qobject_cast<QTreeView *>(combo->view());
        ASSERT_NE(list, nullptr);
        QAbstractItemModel *items = combo->model();
        ASSERT_EQ(items->rowCount(), 2);
        QStringList captions;
        for (int c = 0; c < items->columnCount(); ++c)
            if (!list->isColumnHidden(c)) captions << items->headerData(c, Qt::Horizontal).toString();
        EXPECT_TRUE(captions.contains("Cultivar"));
        EXPECT_TRUE(captions.contains("Maat"));
        EXPECT_TRUE(captions.contains("Verk. voorraad"));
        EXPECT_EQ(captions.contains("Oude maat"), oldSizes);
        // Two stock rows of one cultivar differ by their sizes.
        const int size = static_cast<int>(
            std::find_if(captions.begin(), captions.end(), [](const QString &c) { return c == "Maat"; }) -
            captions.begin());
        EXPECT_NE(items->index(0, size).data().toString(), items->index(1, size).data().toString());
        if (oldSizes) {
            EXPECT_EQ(list->columnWidth(captions.indexOf("Oude maat")), TKbriefForm::OldSizesColumnWidth);
        }

        // Choosing a row writes it at once and closes the list.
        int chosen = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemData(i).toInt() == 12) chosen = i;
        ASSERT_GE(chosen, 0);
        combo->setCurrentIndex(chosen);
        Q_EMIT combo->activated(chosen);
        QApplication::processEvents();
        EXPECT_EQ(editor(), nullptr);
        ASSERT_TRUE(Child<TQuery>(*form, "qryEditKBpartijen")->Locate(QStringLiteral("ID"), 12));
        EXPECT_EQ(lot("ID_CSIZES")->AsInteger(), 12);
        EXPECT_EQ(grid()->cellText(rowOfLot(12), QStringLiteral("ID_CSIZES")).toStdString(),
                  grid()->cellText(rowOfLot(11), QStringLiteral("ID_CSIZES")).toStdString());
    }
}

TEST_F(KbriefLotsGrid, TheStockDropDownShowsCultivarSizeAndStockAndTheChoiceSticks)
{
    chooseStock(false);
}

TEST_F(KbriefLotsGrid, ShowOldSizesAddsTheOldSizeColumnToTheStockDropDown)
{
    chooseStock(true);
}

TEST_F(KbriefLotsGrid, AnEmptyStockDropDownIsRefusedWithAMessage)
{
    settings.WriteBool(QStringLiteral("KB_FilterVoorraad"), true);
    openLetter(1);
    show();
    TestEnv::ScriptedMessages asked;
    ASSERT_TRUE(Child<QCheckBox>(*form, "FilterVoorraadCheckBox")->isChecked());
    const int row = rowOfLot(12); // no product code, size or stock link: nothing matches
    scrollTo(row, "ID_CSIZES");
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(row, "ID_CSIZES").center());
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, rect(row, "ID_CSIZES").center());
    QApplication::processEvents();
    EXPECT_EQ(editor(), nullptr);
    ASSERT_EQ(asked->shown.size(), 1);
    EXPECT_EQ(asked->shown[0].text, TKbriefForm::EmptyFilteredStockText);
    // The list is whole again for the other lots' texts.
    EXPECT_EQ(Child<TQuery>(*form, "qryCdataMatchingProductCodeAndSize")->RecordCount(), 1);
}

} // namespace
