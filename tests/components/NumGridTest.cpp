/*
 * Tests the numeric grid, its time-series variant and its navigator as a user and a form meet
 * them: keys, clipboard, buttons, messages and stored records. Row 0 of a grid holds the titles,
 * so a grid of n data rows has n + 1 rows, and cells are addressed column first. Most tests shape
 * a small grid, queue the answers to the questions it will ask, act on it and then compare the
 * cells and the messages shown. The persistence tests write a record as a stream or as XML, read
 * it into another grid, and feed in damaged or oversized records to see that they are refused. The
 * last ones treat the grid as a field on a form.
 */
#include "components/NumGrid.h"
#include "components/FieldForm.h"
#include "components/NumGridNavigator.h"
#include "components/TimeSeriesGrid.h"
#include "platform/stream/ValueStream.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QDomDocument>
#include <QHeaderView>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

QStringList texts(const TestEnv::ScriptedMessages &m)
{
    QStringList l;
    // The const_cast is only there to reach the list through `->`; nothing is changed.
    for (const TShownMessage &x : const_cast<TestEnv::ScriptedMessages &>(m)->shown)
        l << x.text;
    return l;
}

// A grid of `cols` numeric columns and `dataRows` data rows.
void shape(TNumGrid &g, int cols, int dataRows)
{
    g.SetColCount(cols);
    // One row more than asked for, because row 0 is taken by the titles.
    g.SetRowCount(dataRows + 1);
}

TEST(NumGrid, StartsWithTitlesAndInitialisedCells)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.ColCount(), 5);
    EXPECT_EQ(g.Columns()->Count(), 5);
    EXPECT_EQ(g.ColFormats.size(), 5);
    EXPECT_EQ(s(g.ColFormats[0]), "###0.000");
    // The titles are ordinary cells in row 0, so the header of the Qt table is not used.
    EXPECT_TRUE(g.horizontalHeader()->isHidden());
    EXPECT_EQ(s(g.Cells(1, 0)), "Title 1,1\r\nTitle 1,2\r\n");
    EXPECT_EQ(s(g.Cells(0, 1)), "0");
    // A title has two lines by default, hence twice the normal row height.
    EXPECT_EQ(g.rowHeight(0), 2 * g.DefaultRowHeight());
    EXPECT_EQ(g.Row(), 1);
    g.Column(0)->SetParType(ptLength);
    // The blanks around the caption are trimmed and it replaces both default lines. The unit
    // follows on a line of its own.
    g.Column(0)->Title()->SetCaption(QStringLiteral("  Lengte "));
    EXPECT_EQ(s(g.Cells(0, 0)), "Lengte\r\n[m]");
    // A custom unit is taken as written, so the brackets must be part of it.
    g.Column(1)->SetCustomUnitStr(QStringLiteral("[st]"));
    EXPECT_EQ(s(g.Cells(1, 0)), "Title 1,1\r\nTitle 1,2\r\n[st]");
    EXPECT_TRUE(msgs->shown.isEmpty());
}

// Title cells and fixed columns are items without flags; they still draw in the grid's own
// (active) colours, and in the disabled ones only when the grid is disabled.
TEST(NumGrid, TitlesDrawInTheActiveColoursUnlessTheGridIsDisabled)
{
    TNumGrid g;
    shape(g, 3, 2);
    // Makes column 0 fixed, so that cell (0, 1) stands for a fixed column and cell (1, 0) for a
    // title.
    g.SetFixedCols(1);
    QPalette pal = g.palette();
    // Active and inactive get the same red, so the outcome does not depend on whether the grid is
    // in the active window. Only the disabled group is green, so the hue tells which group was
    // used.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::ButtonText, Qt::red);
        pal.setColor(group, QPalette::Text, Qt::red);
    }
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::green);
    pal.setColor(QPalette::Disabled, QPalette::Text, Qt::green);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Button, Qt::white);
    g.setPalette(pal);
    // Wide letters leave enough pixels of full colour beside the smoothed edges.
    g.SetCells(1, 0, QStringLiteral("WWWW"));
    g.SetCells(0, 1, QStringLiteral("WWWW"));
    g.resize(400, 200);
    // How many pixels of the cell have the colour's hue.
    const auto inks = [&g](int col, int row, QRgb colour) {
        const QImage image = g.viewport()->grab().toImage();
        // The Qt call `item` takes the row first, the other way round from SetCells. The
        // intersection keeps the pixel reads inside the image.
        const QRect cell = g.visualItemRect(g.item(row, col)).intersected(image.rect());
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int main = colour == qRgb(255, 0, 0) ? qRed(p) : qGreen(p);
                const int other = colour == qRgb(255, 0, 0) ? qGreen(p) : qRed(p);
                // Counts a pixel only if the wanted channel is strong and the other two are weak.
                // Pure red (255, 0, 0) counts; white fails on its other channels, and so does a
                // half-blended (255, 128, 128).
                if (main > 150 && other < 100 && qBlue(p) < 100) ++n;
            }
        return n;
    };
    // Both counts are needed: some red shows that the text was drawn at all, and no green that the
    // disabled colours were left out.
    for (const auto &[col, row] : {std::pair{1, 0}, std::pair{0, 1}}) {
        EXPECT_GT(inks(col, row, qRgb(255, 0, 0)), 0) << col << "," << row;
        EXPECT_EQ(inks(col, row, qRgb(0, 255, 0)), 0) << col << "," << row;
    }
    g.setEnabled(false);
    for (const auto &[col, row] : {std::pair{1, 0}, std::pair{0, 1}}) {
        EXPECT_EQ(inks(col, row, qRgb(255, 0, 0)), 0) << col << "," << row;
        EXPECT_GT(inks(col, row, qRgb(0, 255, 0)), 0) << col << "," << row;
    }
}

// Tabs, semicolons and blanks separate fields, and a line end moves to the next row, which is
// appended if needed. With "No" the paste starts at the selected cell. With "Yes" it starts at
// column 0 of the title row, so "a\tb" is lost there and "7\t8,5" lands in row 1, although cell
// (1, 1) was selected.
TEST(NumGrid, PasteCases)
{
    const struct
    {
        const char *name;
        int cols, dataRows;
        int answer; // to the paste question
        // The selected cell, which decides the place only when the answer is No.
        int col, row;
        QString text;
        // Counts the title row too: two lines pasted from row 1 on give three rows.
        int rowsAfter;
        // Column, row and expected text of the cells to look at.
        std::vector<std::tuple<int, int, const char *>> cells;
        bool result;
    } cases[] = {
        {"two lines from the selected cell append one row",
         2,
         1,
         mrNo,
         0,
         1,
         QStringLiteral("1\t2\r\n3\t4\r\n"),
         3,
         {{0, 1, "1"}, {1, 1, "2"}, {0, 2, "3"}, {1, 2, "4"}},
         true},
        {"a text without a line end takes its last field",
         2,
         1,
         mrNo,
         0,
         1,
         QStringLiteral("12"),
         2,
         {{0, 1, "12"}, {1, 1, "0"}},
         true},
        {"a third field is passed over",
         2,
         2,
         mrNo,
         0,
         1,
         QStringLiteral("1;2;3\n4 5 6"),
         3,
         {{0, 1, "1"}, {1, 1, "2"}, {0, 2, "4"}, {1, 2, "5"}},
         true},
        {"Yes starts at the title row, which takes nothing",
         2,
         1,
         mrYes,
         1,
         1,
         QStringLiteral("a\tb\n7\t8,5"),
         2,
         {{0, 1, "7"}, {1, 1, "8,5"}},
         true},
        {"from the selected cell on, blanks after a tab do not move",
         2,
         1,
         mrNo,
         1,
         1,
         QStringLiteral("\t  9"),
         2,
         {{0, 1, "0"}, {1, 1, "0"}},
         true},
        {"Cancel pastes nothing", 2, 1, mrCancel, 0, 1, QStringLiteral("5"), 2, {{0, 1, "0"}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv::ScriptedMessages msgs;
        // Queued before the paste, because the question is answered while PasteFromClipboard runs.
        msgs->answers = {c.answer};
        TNumGrid g;
        shape(g, c.cols, c.dataRows);
        g.SetCurrentCell(c.col, c.row);
        QGuiApplication::clipboard()->setText(c.text);
        // The -1 values show whether AfterPaste was called: they stay if it was not.
        int after[4] = {-1, -1, -1, -1};
        g.AfterPaste = [&](QObject *, int a, int b, int sc, int sr) {
            after[0] = a, after[1] = b, after[2] = sc, after[3] = sr;
        };
        EXPECT_EQ(g.PasteFromClipboard(), c.result);
        EXPECT_EQ(g.RowCount(), c.rowsAfter);
        for (const auto &[col, row, t] : c.cells)
            EXPECT_EQ(s(g.Cells(col, row)), t) << col << "," << row;
        // The question is the only message, so none of these texts caused an error or a warning.
        ASSERT_EQ(msgs->shown.size(), 1);
        EXPECT_EQ(s(msgs->shown[0].text),
                  c.answer == mrYes || c.answer == mrNo || c.answer == mrCancel
                      ? "Paste from upper left cell? (Yes)\r\n(No = from selected cell)"
                      : "");
        EXPECT_EQ(msgs->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
        if (c.answer != mrCancel) {
            EXPECT_GE(after[0], 0);
        }
        // Updating must have ended and the wait cursor must be gone on each way out, Cancel
        // included; otherwise the grid or the whole application would be left in that state.
        EXPECT_FALSE(g.Updating());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(NumGrid, PasteStopsAfterTheFirstFieldOfRow10001)
{
    TestEnv::ScriptedMessages msgs;
    msgs->answers = {mrNo};
    TNumGrid g;
    shape(g, 2, 1);
    QString text;
    // Line k has k as its first field, so a cell in column 0 tells which line reached that row.
    for (int k = 1; k <= 10050; ++k)
        text += QString::number(k) + QStringLiteral("\t7\n");
    QGuiApplication::clipboard()->setText(text);
    EXPECT_FALSE(g.PasteFromClipboard());
    // Rows 1 to 10001 and the title row. Row 10001 was already added and its first field written
    // before the limit stopped the paste.
    EXPECT_EQ(g.RowCount(), 10002);
    EXPECT_EQ(s(g.Cells(0, 10000)), "10000");
    EXPECT_EQ(s(g.Cells(1, 10000)), "7");
    EXPECT_EQ(s(g.Cells(0, 10001)), "10001");
    EXPECT_EQ(s(g.Cells(1, 10001)), ""); // its second field is not written
    ASSERT_EQ(msgs->shown.size(), 2);
    EXPECT_EQ(s(msgs->shown[1].text), "Maximum of 10000 rows in numgrid encountered");
    EXPECT_EQ(msgs->shown[1].type, TMsgDlgType::mtWarning);
}

TEST(NumGrid, PastedNonNumberEndsThePasteAndKeepsWhatWasWritten)
{
    TestEnv::ScriptedMessages msgs;
    msgs->answers = {mrNo};
    TNumGrid g;
    shape(g, 3, 1);
    // A string column takes any text, so the numeric column 1 is the only one that can refuse the
    // word.
    g.Column(2)->SetStringCol(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("4\tvier\t4\n5\t6\t7"));
    g.SetCurrentCell(0, 1);
    EXPECT_FALSE(g.PasteFromClipboard());
    EXPECT_EQ(s(g.Cells(0, 1)), "4");
    // The "4" before the bad field stays, the bad field leaves its cell at "0", and the second
    // line is never reached, so no row is added.
    EXPECT_EQ(s(g.Cells(1, 1)), "0");
    EXPECT_EQ(g.RowCount(), 2);
    ASSERT_EQ(msgs->shown.size(), 2);
    EXPECT_EQ(s(msgs->shown[1].text), "Error encountered pasting string \"vier\" into grid at col 1, row 1");
    EXPECT_EQ(msgs->shown[1].type, TMsgDlgType::mtError);
}

TEST(NumGrid, CopyTakesTheTitleRowsAsTabSeparatedText)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    shape(g, 2, 1);
    g.Column(0)->Title()->SetCaption(QStringLiteral("A"));
    g.Column(1)->Title()->SetCaption(QStringLiteral("B"));
    g.Column(1)->SetParType(ptMass);
    g.SetCells(0, 1, QStringLiteral("1,5"));
    EXPECT_TRUE(g.CopyToClipboard());
    // A line break inside a title cell becomes a blank, so that each grid row stays one line of
    // text: "A" with an empty unit line gives "A ", and "B" with its unit gives "B [kg]".
    EXPECT_EQ(s(QGuiApplication::clipboard()->text()), "A \tB [kg]\r\n1,5\t0,000\r\n");
}

TEST(NumGrid, CheckBoxCellsReadYesAndToggleToFalse)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    shape(g, 2, 1);
    g.Column(1)->SetCheckBoxCol(true);
    // A check-box column is a string column as well, since its cells hold words such as TRUE and
    // would fail as numbers.
    EXPECT_TRUE(g.Column(1)->StringCol());
    // Case and a leading blank do not matter. Texts that are not recognised, such as "ja", count
    // as unchecked.
    for (const char *t : {"yes", " Y", "true", "1", "x"})
        EXPECT_TRUE(TNumGrid::StringCheckedStatus(QString::fromLatin1(t))) << t;
    for (const char *t : {"no", "", "0", "FALSE", "ja"})
        EXPECT_FALSE(TNumGrid::StringCheckedStatus(QString::fromLatin1(t))) << t;
    g.SetCells(1, 1, QStringLiteral("yes"));
    EXPECT_TRUE(g.CheckedStatus(1, 1));
    g.SetCurrentCell(1, 1);
    QTest::keyClick(&g, Qt::Key_Space);
    // Toggling reads the old text by its meaning but writes only FALSE or TRUE, so the original
    // "yes" does not come back.
    EXPECT_EQ(s(g.Cells(1, 1)), "FALSE");
    QTest::keyClick(&g, Qt::Key_Space);
    EXPECT_EQ(s(g.Cells(1, 1)), "TRUE");
    EXPECT_FALSE(g.CanEditCell(1, 1)); // the editor never opens on it
    g.SetCheckedStatus(0, 1, true);    // not a check-box column
    EXPECT_EQ(s(g.Cells(0, 1)), "0");
    EXPECT_FALSE(NumGridCheckImage(true).isNull());
    EXPECT_NE(NumGridCheckImage(true).toImage(), NumGridCheckImage(false).toImage());
}

TEST(NumGrid, UnitChangeConvertsNumbersAndKeepsOtherTexts)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    shape(g, 1, 4);
    g.Column(0)->SetParType(ptLength);
    g.Column(0)->SetUnitSystem(usSI); // the first setting converts nothing
    g.SetCells(0, 1, QStringLiteral("1"));
    g.SetCells(0, 2, QString());
    g.SetCells(0, 3, QStringLiteral("abc"));
    g.SetCells(0, 4, QStringLiteral("2,5"));
    int changes = 0;
    g.Column(0)->OnUnitSystemChange = [&](QObject *) { ++changes; };
    msgs->shown.clear();
    g.BeginUpdate(); // no check of the letters here
    g.SetUnitSystem(usImperial);
    // One metre is 39,3701 inch and 2,5 metres are 98,4252. The empty cell and the letters are no
    // numbers and stay as they were.
    EXPECT_EQ(s(g.Cells(0, 1)), "39,3701");
    EXPECT_EQ(s(g.Cells(0, 2)), "");
    EXPECT_EQ(s(g.Cells(0, 3)), "abc");
    EXPECT_EQ(s(g.Cells(0, 4)), "98,4252");
    // The event comes once for the column, not once for each converted cell.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(msgs->shown.isEmpty());
    Extended v = 0;
    // With `true` the value comes back in SI units, with `false` as shown in the cell. The text
    // was rounded to four decimals, so 39.3701 × 0.0254 = 1.00000054 and the first comparison
    // needs the wider tolerance.
    ASSERT_TRUE(g.GetCellValue(0, 1, v, true));
    EXPECT_NEAR(double(v), 1.0, 1e-5);
    ASSERT_TRUE(g.GetCellValue(0, 1, v, false));
    EXPECT_NEAR(double(v), 39.3701, 1e-9);
    // The letters are removed before updating ends, so that no invalid cell is left when the
    // messages are counted.
    g.SetCells(0, 3, QString());
    g.EndUpdate();
    EXPECT_TRUE(msgs->shown.isEmpty());
    EXPECT_TRUE(g.Cells(0, 0).endsWith(QStringLiteral("\r\n[in]")));
}

TEST(NumGrid, CellValuesAndTheirMessages)
{
    TestEnv::ScriptedMessages msgs;
    QWidget w;
    // The name of the window is what the messages end with, as in "in Venster".
    w.setObjectName(QStringLiteral("Venster"));
    auto *g = new TNumGrid(&w);
    shape(*g, 3, 1);
    g->Column(1)->SetStringCol(true);
    // Cells of this column are worked out as expressions: 2*3,5+1 gives 8. The handler refuses
    // each variable name, so only numbers can be used.
    g->Column(2)->OnExprCheckVariable = [](QObject *, const QString &, bool &ok, bool &) { ok = false; };
    g->Column(0)->SetMax(10);
    // With limits from -10 to 10, the text 25 is read as 10, while the 0 of an empty cell lies
    // within them.
    g->Column(0)->SetMin(-10);
    const struct
    {
        int col;
        const char *text;
        bool ok;
        double value;
        // Null means that no message may appear.
        const char *message;
    } cases[] = {
        {0, "", true, 0, nullptr},
        {0, "3,5", true, 3.5, nullptr},
        {0, "25", true, 10, nullptr}, // clamped without a message
        {0, "abc", false, 0, "abc is no valid numeric input.\r\nin Venster"},
        {1, "tekst", false, 0, "Column nr. 1 is String column\r\nin Venster"},
        {2, "2*3,5+1", true, 8, nullptr},
        {2, "4", true, 4, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        msgs->shown.clear();
        g->SetCells(c.col, 1, QString::fromUtf8(c.text));
        // Starts at -1, so that the 0 expected for an empty cell must really have been written.
        Extended v = -1;
        EXPECT_EQ(g->GetCellValue(c.col, 1, v, true), c.ok);
        if (c.ok) {
            EXPECT_NEAR(double(v), c.value, 1e-12);
        }
        ASSERT_EQ(msgs->shown.size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(s(msgs->shown[0].text), c.message);
            EXPECT_EQ(msgs->shown[0].type, TMsgDlgType::mtError);
        }
    }
    // A check accepts text and expression cells.
    g->SetCells(0, 1, QStringLiteral("1"));
    // Column 0 still held "abc" from the table, hence the reset just before. Columns 1 and 2 keep
    // "tekst" and "4", which both pass.
    EXPECT_TRUE(g->CheckRow(1));
}

TEST(NumGrid, LeavingWithLettersInANumericCellKeepsTheFocus)
{
    TestEnv::ScriptedMessages msgs;
    QWidget w;
    w.setObjectName(QStringLiteral("Venster"));
    auto *l = new QVBoxLayout(&w);
    auto *g = new TNumGrid(&w);
    auto *other = new QLineEdit(&w);
    l->addWidget(g);
    l->addWidget(other);
    shape(*g, 2, 2);
    w.show();
    w.activateWindow();
    // Focus is only given in an active window, so without this wait the focus checks would say
    // nothing about the grid.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    g->setFocus();
    g->SetCurrentCell(1, 2);
    QApplication::processEvents();
    ASSERT_TRUE(g->hasFocus());
    // Setting the text from code brings no message; the cell is checked when the focus leaves.
    g->SetCells(1, 2, QStringLiteral("abc"));
    other->setFocus();
    // Lets pending events run before the focus is looked at, as it has to be back in the grid by
    // then.
    QApplication::processEvents();
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(s(msgs->shown[0].text), "abc is no valid numeric input.\r\nin Venster");
    EXPECT_TRUE(g->hasFocus());
    EXPECT_EQ(g->Col(), 1);
    EXPECT_EQ(g->Row(), 2);
    // Arrow keys and Tab go nowhere while the cell fails.
    msgs->shown.clear();
    QTest::keyClick(g, Qt::Key_Up);
    EXPECT_EQ(g->Row(), 2);
    EXPECT_EQ(msgs->shown.size(), 1);
    // With a valid number in the cell the same key works again, from row 2 to row 1.
    g->SetCells(1, 2, QStringLiteral("4"));
    QTest::keyClick(g, Qt::Key_Up);
    EXPECT_EQ(g->Row(), 1);
    QTest::keyClick(g, Qt::Key_Up); // not into the title row
    EXPECT_EQ(g->Row(), 1);
}

TEST(NumGrid, KeysOfTheColumnKinds)
{
    TestEnv::ScriptedMessages msgs;
    QWidget w;
    auto *g = new TNumGrid(&w);
    shape(*g, 2, 2);
    g->Column(1)->SetStringCol(true);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    g->setFocus();
    // Letters are refused in a numeric column except for "e", and ";" is refused in both kinds.
    // That sign separates the cells of a row in the XML record, so it must not occur in a text.
    const struct
    {
        int col;
        const char *typed;
        const char *cell;
    } cases[] = {
        {0, "1a2,5;e", "12,5e"},
        {1, "a;b 1", "ab 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        g->SetCurrentCell(c.col, 1);
        g->SetCells(c.col, 1, QString());
        QString typedText;
        // The event has to see the text as already changed: what it last read must equal what the
        // editor finally shows.
        g->OnCellTxtChange = [&](QObject *, int, int, const QString &) { typedText = g->Editor()->text(); };
        // The first key opens the editor, the next ones go to it.
        for (QChar ch : QString::fromLatin1(c.typed))
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        ASSERT_NE(g->Editor(), nullptr);
        EXPECT_EQ(s(g->Editor()->text()), c.cell);
        EXPECT_EQ(s(typedText), c.cell);
        // Closes the editor, so that the next case starts from the grid again.
        QTest::keyClick(g->Editor(), Qt::Key_Escape);
    }
    // Delete and Insert take whole rows.
    g->SetCurrentCell(0, 1);
    // Marks row 2 to make the shifts visible. Insert at row 1 pushes the 7 down to row 3, and
    // deleting twice brings it up to row 1.
    g->SetCells(0, 2, QStringLiteral("7"));
    QTest::keyClick(g, Qt::Key_Insert);
    EXPECT_EQ(g->RowCount(), 4);
    EXPECT_EQ(s(g->Cells(0, 3)), "7");
    QTest::keyClick(g, Qt::Key_Delete);
    QTest::keyClick(g, Qt::Key_Delete);
    EXPECT_EQ(g->RowCount(), 2);
    EXPECT_EQ(s(g->Cells(0, 1)), "7");
}

TEST(NumGrid, RowsInsertDeleteAndTheQuestion)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    shape(g, 2, 3);
    // The default text is kept with a decimal comma, whichever sign it was given with.
    g.Column(0)->SetDefaultStr(QStringLiteral("1.5"));
    EXPECT_EQ(s(g.Column(0)->DefaultStr()), "1,5");
    for (int r = 1; r <= 3; ++r)
        g.SetCells(0, r, QString::number(r));
    g.InsertRow(2);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(s(g.Cells(0, 2)), "1,5");
    EXPECT_EQ(g.Row(), 2);
    // From now on a new row copies the one above it instead of taking the default, so row 2 gets
    // the "1" of row 1.
    g.InsertCopyRow = true;
    g.InsertRow(2);
    EXPECT_EQ(s(g.Cells(0, 2)), "1");
    g.ConfirmDelete = true;
    // The first answer leaves all six rows, the second lets one go.
    msgs->answers = {mrCancel, mrOk};
    g.DeleteARow(2);
    EXPECT_EQ(g.RowCount(), 6);
    g.DeleteARow(2);
    EXPECT_EQ(g.RowCount(), 5);
    ASSERT_EQ(msgs->shown.size(), 2);
    EXPECT_EQ(s(msgs->shown[0].text), "Delete Row ?");
    EXPECT_EQ(msgs->shown[0].buttons, TMsgDlgButtons(mbOK | mbCancel));
    g.ConfirmDelete = false;
    // The last data row stays; with ClearLastDelRow it is emptied.
    while (g.RowCount() > 2)
        g.DeleteARow(1);
    // Only the row with "3" is left: a grid keeps one data row, so the call changes neither the
    // count nor the text.
    g.DeleteARow(1);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(s(g.Cells(0, 1)), "3");
    g.ClearLastDelRow = true;
    g.DeleteARow(1);
    EXPECT_EQ(s(g.Cells(0, 1)), "");
    // A fixed row count makes InsertRow do nothing.
    g.RowCountFixed = true;
    g.InsertRow(1);
    EXPECT_EQ(g.RowCount(), 2);
}

TEST(TimeSeriesGrid, TimesAscend)
{
    TestEnv::ScriptedMessages msgs;
    QWidget w;
    w.setObjectName(QStringLiteral("Venster"));
    auto *g = new TTimeSeriesGrid(&w);
    EXPECT_EQ(g->RowCount(), 2);
    EXPECT_EQ(s(g->Cells(0, 0)), "Time\r\n[s]");
    g->SetColCount(2);
    g->SetRowCount(4);
    for (int r = 1; r <= 3; ++r)
        g->SetCells(0, r, QString::number(r == 1 ? 0 : r == 2 ? 1 : 3));
    g->SetCells(1, 2, QStringLiteral("8"));
    // A row inserted between the times 1 and 3 gets the middle, 2.
    g->InsertRow(3);
    EXPECT_EQ(s(g->Cells(0, 3)), "2,000");
    EXPECT_EQ(s(g->Cells(1, 3)), "8"); // the other columns copy the row above
    // A new last row goes one step further.
    g->InsertRow(g->RowCount());
    EXPECT_EQ(s(g->Cells(0, 5)), "4,000");
    // Inserting before a first row at time 0 inserts after it.
    g->InsertRow(1);
    EXPECT_EQ(g->Row(), 2);
    EXPECT_EQ(s(g->Cells(0, 2)), "0,500");
    EXPECT_TRUE(msgs->shown.isEmpty());

    // The times are now 0, 0.5, 0.2 and on, so rows 2 and 3 are in the wrong order.
    g->SetCells(0, 3, QStringLiteral("0,2"));
    // While loading, the fault is reported for the whole column as a warning; outside loading,
    // CheckCell names the value and the side on which it fails.
    g->Loading = true;
    EXPECT_FALSE(g->CheckRow(3));
    g->Loading = false;
    EXPECT_FALSE(g->CheckCell(0, 2));
    const QStringList shown = texts(msgs);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(s(shown[0]), "Time column not ascending in Venster\r\nplease update grid !");
    EXPECT_EQ(msgs->shown[0].type, TMsgDlgType::mtWarning);
    EXPECT_EQ(s(shown[1]),
              "0,500 is no valid numeric input.\r\nTime value exceeds next row time\r\nin Venster");
    msgs->shown.clear();
    // The same pair seen from the lower row: 0,2 is now compared with the 0,5 above it.
    EXPECT_FALSE(g->CheckCell(0, 3));
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_EQ(s(msgs->shown[0].text),
              "0,200 is no valid numeric input.\r\nTime value less than prior row time !\r\nin Venster");
}

TEST(TimeSeriesGrid, TimeDialogAsksBetweenTheNeighbours)
{
    TestEnv::ScriptedMessages msgs;
    QWidget w;
    w.setObjectName(QStringLiteral("Venster"));
    auto *g = new TTimeSeriesGrid(&w);
    g->SetColCount(2);
    // With the time column fixed, InsertRow asks for the new time instead of filling in the middle
    // by itself.
    g->SetFixedCols(1);
    g->SetRowCount(3);
    g->SetCells(0, 1, QStringLiteral("1"));
    g->SetCells(0, 2, QStringLiteral("5"));
    QStringList asked;
    double lo = 0, hi = 0;
    // One answer only: the second question finds the list empty, and the callback then returns
    // false, which counts as Cancel.
    QList<double> answers = {4.5};
    // Takes the place of the dialog and keeps the prompt and the limits it was asked with.
    g->TimeQuery = [&](const QString &cap, const QString &prompt, int, TNumericType, quint16, double mn,
                       double mx, double &v) {
        asked << cap << prompt;
        lo = mn, hi = mx;
        if (answers.isEmpty()) return false;
        v = answers.takeFirst();
        return true;
    };
    g->InsertRow(2);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(s(asked[0]), "Time series table");
    EXPECT_EQ(s(asked[1]), "Enter Time value\r\nlarger than 1   smaller than 5");
    // The limits are the times of the rows above and below the new one.
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(s(g->Cells(0, 2)), "4,500");
    // Cancel puts the old time back.
    g->TimeEditDialog(2);
    EXPECT_TRUE(g->TimeDialogCancelled());
    EXPECT_EQ(s(g->Cells(0, 2)), "4,500");
    // Neighbours out of order: the dialog does not open.
    g->SetCells(0, 3, QStringLiteral("0"));
    asked.clear();
    g->TimeEditDialog(2);
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_FALSE(msgs->shown.isEmpty());
    EXPECT_EQ(s(msgs->shown.last().text), "Time column not ascending in Venster\r\nplease update grid");
}

// --- navigator

struct NavFixture
{
    // The members are built in this order: the messages are in place before a widget exists, and
    // the window is there before the two widgets that take it as parent.
    TestEnv::ScriptedMessages msgs;
    QWidget w;
    TNumGrid *g = new TNumGrid(&w);
    TNumGridNavigator *nav = new TNumGridNavigator(&w);
    QList<TNumGridBtn> clicks;
    NavFixture()
    {
        // Three data rows, so RowCount starts at 4 in the tests that use this fixture.
        shape(*g, 2, 3);
        nav->SetNumGrid(g);
        nav->OnClick = [this](QObject *, TNumGridBtn b) { clicks << b; };
    }
};

TEST(NumGridNavigator, MovesWithinTheDataRows)
{
    NavFixture f;
    const struct
    {
        TNumGridBtn b;
        // Prior at row 1 and Next at row 3 stay put. Insert at row 2 leaves the new row selected,
        // and Add from row 1 selects the new row 4.
        int from, to, rowsAfter;
    } cases[] = {
        {ngbPrior, 1, 1, 4}, {ngbNext, 3, 3, 4}, {ngbNext, 1, 2, 4},   {ngbPrior, 3, 2, 4},
        {ngbFirst, 3, 1, 4}, {ngbLast, 1, 3, 4}, {ngbInsert, 2, 2, 5}, {ngbAdd, 1, 4, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.b));
        // Shaped again for each case, because Insert and Add leave a fifth row behind.
        shape(*f.g, 2, 3);
        f.g->SetRow(c.from);
        QList<std::pair<int, int>> changes;
        // Set after the row was chosen, so that this first move is not recorded.
        f.g->OnCellChange = [&](QObject *, int, int r, int, int oldR) { changes << std::pair{r, oldR}; };
        f.clicks.clear();
        f.nav->Button(c.b)->click();
        EXPECT_EQ(f.g->Row(), c.to);
        EXPECT_EQ(f.g->RowCount(), c.rowsAfter);
        EXPECT_EQ(f.clicks, QList<TNumGridBtn>{c.b});
        // A move must be reported once, with the new and the old row. Insert and Add are left out,
        // since they change the rows themselves as well.
        if (c.from != c.to && c.b != ngbInsert && c.b != ngbAdd) {
            EXPECT_EQ(changes, (QList<std::pair<int, int>>{{c.to, c.from}}));
        }
    }
    EXPECT_TRUE(f.msgs->shown.isEmpty());
}

TEST(NumGridNavigator, CancelAsksAndFiresOnCancelEitherWay)
{
    NavFixture f;
    int cancels = 0, cleared = 0;
    f.g->OnCancel = [&](QObject *sender, int) {
        // The event of the grid reports the navigator as its sender, because the button was the
        // cause.
        EXPECT_EQ(sender, f.nav);
        ++cancels;
    };
    f.g->AfterClear = [&](QObject *) { ++cleared; };
    f.msgs->answers = {mrNo, mrYes};
    f.nav->BtnClick(ngbCancel);
    EXPECT_EQ(cancels, 1);
    // "No" keeps the table and skips AfterClear, but OnCancel has fired all the same.
    EXPECT_EQ(f.g->RowCount(), 4);
    EXPECT_EQ(cleared, 0);
    ASSERT_EQ(f.msgs->shown.size(), 1);
    EXPECT_EQ(s(f.msgs->shown[0].text), "Clear entire table?");
    EXPECT_EQ(f.msgs->shown[0].buttons, TMsgDlgButtons(mbYes | mbNo));
    f.g->SetCells(0, 1, QStringLiteral("9"));
    f.nav->BtnClick(ngbCancel);
    EXPECT_EQ(cancels, 2);
    // "Yes" leaves the title row and one data row, whose cell is set back to its initial "0".
    EXPECT_EQ(f.g->RowCount(), 2);
    EXPECT_EQ(s(f.g->Cells(0, 1)), "0");
    EXPECT_EQ(cleared, 1);
}

TEST(NumGridNavigator, AFailingCellLetsOnlyDeleteAndOnCancelAct)
{
    NavFixture f;
    int cancels = 0, edits = 0;
    f.g->OnCancel = [&](QObject *, int) { ++cancels; };
    f.g->OnRowEdit = [&](QObject *, int) { ++edits; };
    // If a button did ask to clear the table, this answer would let it, and the row count below
    // would show it.
    f.msgs->defaultAnswer = mrYes;
    // The ten buttons other than Delete.
    for (TNumGridBtn b :
         {ngbFirst, ngbPrior, ngbNext, ngbLast, ngbAdd, ngbInsert, ngbEdit, ngbPost, ngbCancel, ngbRefresh}) {
        SCOPED_TRACE(int(b));
        f.g->SetRow(2);
        // Set again in each round, so that each button meets the same failing cell.
        f.g->SetCells(0, 2, QStringLiteral("x1"));
        f.nav->BtnClick(b);
        EXPECT_EQ(f.g->Row(), 2);
        EXPECT_EQ(f.g->RowCount(), 4);
    }
    EXPECT_TRUE(f.clicks.isEmpty());
    // Cancel is the one exception: its event fires although the cell fails, but the table is not
    // cleared.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(edits, 0);
    // Each message must begin with the complaint about the cell, which also proves that the
    // question about clearing was never asked.
    for (const TShownMessage &m : f.msgs->shown)
        EXPECT_EQ(s(m.text).rfind("x1 is no valid numeric input.", 0), 0u);
    // Delete removes the failing row; the next cell passes.
    f.nav->BtnClick(ngbDelete);
    EXPECT_EQ(f.g->RowCount(), 3);
    EXPECT_EQ(f.clicks, QList<TNumGridBtn>{ngbDelete});
}

TEST(NumGridNavigator, ButtonsShareTheWidth)
{
    TestEnv::ScriptedMessages msgs;
    TNumGridNavigator nav;
    // Made 265 wide, narrowed to a multiple of its eleven buttons.
    EXPECT_EQ(nav.size(), QSize(264, 25));
    for (int i = 0; i < NumGridBtnCount; ++i)
        EXPECT_EQ(s(nav.Button(TNumGridBtn(i))->toolTip()),
                  s(TNumGridNavigator::DefaultHint(TNumGridBtn(i))));
    EXPECT_EQ(s(nav.Button(ngbCancel)->toolTip()), "Clear Table");
    EXPECT_TRUE(nav.Button(ngbPrior)->autoRepeat());
    EXPECT_EQ(nav.Button(ngbNext)->autoRepeatDelay(), 400);
    EXPECT_EQ(nav.Button(ngbNext)->autoRepeatInterval(), 100);
    EXPECT_FALSE(nav.Button(ngbLast)->autoRepeat());

    nav.show();
    // Two visible buttons share the width: 265 / 2 gives 132 each, so the navigator becomes 264
    // wide.
    nav.SetVisibleButtons(NumGridButton(ngbFirst) | NumGridButton(ngbLast));
    nav.resize(265, 25);
    QApplication::processEvents();
    EXPECT_EQ(nav.width(), 264);
    EXPECT_EQ(nav.Button(ngbFirst)->geometry(), QRect(0, 0, 132, 25));
    EXPECT_EQ(nav.Button(ngbLast)->geometry(), QRect(132, 0, 132, 25));
    // Buttons that are not visible are placed beyond the right edge.
    EXPECT_GE(nav.Button(ngbNext)->x(), 264);

    // With alignment the width stays and the spare pixels spread by the error term.
    nav.SetAlign(alTop);
    nav.SetVisibleButtons(AllNumGridButtons);
    nav.resize(230, 25);
    QApplication::processEvents();
    QList<int> widths;
    for (int i = 0; i < NumGridBtnCount; ++i)
        widths << nav.Button(TNumGridBtn(i))->width();
    // 230 / 11 is 20 with 10 left over, so ten buttons get one pixel more and a single one in the
    // middle keeps 20.
    EXPECT_EQ(widths, (QList<int>{21, 21, 21, 21, 21, 20, 21, 21, 21, 21, 21}));
    EXPECT_EQ(nav.width(), 230);

    // An empty entry, or a list that is too short, leaves the default hint in place.
    nav.SetHints({QString(), QStringLiteral("Vorige")});
    EXPECT_EQ(s(nav.Button(ngbPrior)->toolTip()), "Vorige");
    EXPECT_EQ(s(nav.Button(ngbFirst)->toolTip()), "First Row");
}

TEST(NumGridNavigator, KeysMoveTheFocusMarkAndSpaceClicks)
{
    NavFixture f;
    f.nav->SetTabStop(true);
    f.w.show();
    f.nav->setFocus();
    f.g->SetRow(1);
    QTest::keyClick(f.nav, Qt::Key_Right);
    // The mark starts at the first button, so two steps to the right reach Next.
    QTest::keyClick(f.nav, Qt::Key_Right);
    EXPECT_EQ(f.nav->FocusedButton(), ngbNext);
    QTest::keyClick(f.nav, Qt::Key_Space);
    EXPECT_EQ(f.g->Row(), 2);
    QTest::keyClick(f.nav, Qt::Key_Left);
    QTest::keyClick(f.nav, Qt::Key_Left);
    // From Next, two steps reach the first button; the third shows that the mark stops there and
    // does not wrap round.
    QTest::keyClick(f.nav, Qt::Key_Left);
    EXPECT_EQ(f.nav->FocusedButton(), ngbFirst);
}

// --- persistence

TEST(NumGrid, StreamRecordRoundTripsAndSkipsExactly)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid src;
    shape(src, 3, 19);
    src.Column(1)->SetParType(ptLength);
    src.Column(1)->SetUnitSystemDirect(usImperial);
    src.Column(2)->SetStringCol(true);
    for (int r = 1; r < 20; ++r) {
        src.SetCells(0, r, QString::number(r));
        src.SetCells(2, r, QStringLiteral("t\u00e9%1").arg(r));
    }
    TValueWriter w;
    src.WritetoStream(w);
    // A marker behind the record: it can only be read back if the grid took exactly its own bytes.
    w.WriteString(QStringLiteral("next"));

    const struct
    {
        const char *name;
        // When set, the grid keeps its own number of rows, yet it must still read past the texts
        // of all twenty.
        bool ignoreRows;
        int rowsBefore, rowsAfter;
    } cases[] = {{"count applied", false, 10, 20}, {"count ignored", true, 10, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TNumGrid g;
        shape(g, 3, c.rowsBefore - 1);
        g.IgnoreRowCountRead = c.ignoreRows;
        int reads = 0;
        g.OnAfterRead = [&](QObject *) { ++reads; };
        TValueReader r(w.Bytes());
        g.ReadfromStream(r);
        EXPECT_EQ(s(r.ReadString()), "next");
        EXPECT_EQ(g.RowCount(), c.rowsAfter);
        // Row 9 is the last row of the smaller grid, so it is filled in both cases.
        EXPECT_EQ(s(g.Cells(0, 9)), "9");
        EXPECT_EQ(s(g.Cells(2, 9)), "t\u00e99");
        EXPECT_EQ(g.Column(1)->UnitSystem(), usImperial);
        EXPECT_TRUE(g.Column(2)->StringCol());
        // Reading from a stream also takes the copy value, so the grid starts out unchanged.
        EXPECT_FALSE(g.HasChanged());
        EXPECT_EQ(reads, 1);
    }
    TNumGrid skipper;
    TValueReader r(w.Bytes());
    // Skipping needs no matching grid: this one still has its initial shape.
    skipper.SkipfromStream(r);
    EXPECT_EQ(s(r.ReadString()), "next");
    EXPECT_TRUE(msgs->shown.isEmpty());
}

TEST(NumGrid, BrokenStreamRecordsAreReadErrors)
{
    TestEnv::ScriptedMessages msgs;
    // Builds a record by hand: the row and column counts, a unit and a string flag for each
    // column, the cell texts and two closing booleans. `texts` is separate from the counts, so
    // that a record can hold fewer cells than it claims.
    const auto record = [](int R, int C, int unit, int texts) {
        TValueWriter w;
        w.WriteInteger(R);
        w.WriteInteger(C);
        for (int c = 0; c < C; ++c)
            w.WriteInteger(unit);
        for (int c = 0; c < C; ++c)
            w.WriteBoolean(false);
        for (int k = 0; k < texts; ++k)
            w.WriteString(QStringLiteral("1"));
        w.WriteBoolean(true);
        w.WriteBoolean(true);
        return w.Bytes();
    };
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"well formed", record(2, 2, 0, 4), true},
        {"a unit outside the enumeration reads as SI", record(2, 2, 7, 4), true},
        {"row count past the stream", record(1000000, 2, 0, 4), false},
        {"negative count", record(-1, 2, 0, 0), false},
        {"texts missing", record(3, 2, 0, 4), false},
    };
    // The sizes are checked against what is there: 3 rows of 2 columns need six texts while only
    // four follow, and a million rows cannot fit in so short a stream.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TNumGrid g;
        // Starts from another unit, so that reading SI is a visible change.
        g.Column(0)->SetUnitSystemDirect(usImperial);
        TValueReader r(c.bytes);
        if (c.ok) {
            EXPECT_NO_THROW(g.ReadfromStream(r));
            EXPECT_EQ(g.RowCount(), 2);
            EXPECT_EQ(g.Column(0)->UnitSystem(), usSI);
        } else {
            EXPECT_THROW(g.ReadfromStream(r), EReadError);
            // The grid still has its initial five rows, so the counts were not applied before the
            // failure.
            EXPECT_EQ(g.RowCount(), 5); // nothing half-read
        }
    }
}

TEST(NumGrid, XmlRowNamesAndValues)
{
    for (const auto &[rows, first, last] : {std::tuple{15, "Row00", "Row14"}, std::tuple{9, "Row0", "Row8"},
                                            std::tuple{100, "Row000", "Row099"}}) {
        EXPECT_EQ(s(TNumGrid::XmlRowName(0, rows)), first);
        // The number of digits follows the row count and not the highest index: 100 rows give
        // Row099, though 99 would fit in two.
        EXPECT_EQ(s(TNumGrid::XmlRowName(rows - 1, rows)), last);
    }
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    shape(g, 2, 14);
    g.Column(1)->SetStringCol(true);
    g.Column(0)->SetParType(ptMass);
    g.StoreParTypes = true;
    // The ";" separates cells in the record, so it is dropped from the text: "ab" comes back,
    // while the line break is kept.
    g.SetCells(1, 3, QStringLiteral("a;b\r\nc"));
    g.SetCells(0, 3, QStringLiteral("2,500"));
    QDomDocument doc;
    QDomElement node = doc.appendChild(doc.createElement(QStringLiteral("INumFld"))).toElement();
    g.WriteToXML(node, TXmlWriteOptions{});
    EXPECT_EQ(s(node.attribute(QStringLiteral("Delimiter"))), ";");
    // The stored count includes the title row: 14 data rows make 15.
    EXPECT_EQ(s(XmlChild(node, QStringLiteral("Rowcount")).text()), "15");
    EXPECT_EQ(s(XmlChild(node, QStringLiteral("Colcount")).text()), "2");
    const QDomElement cols = XmlChild(node, QStringLiteral("Cols"));
    EXPECT_EQ(s(XmlChild(cols, QStringLiteral("Units")).text()), "usSI;usSI");
    EXPECT_EQ(s(XmlChild(cols, QStringLiteral("StringCols")).text()), "False;True");
    EXPECT_EQ(s(XmlChild(cols, QStringLiteral("ParTypes")).text()), "ptMass;ptNone");
    QDomElement rowsEl = XmlChild(node, QStringLiteral("Rows"));
    EXPECT_EQ(rowsEl.childNodes().size(), 15);
    EXPECT_EQ(s(rowsEl.firstChildElement().tagName()), "Row00");
    EXPECT_EQ(s(rowsEl.lastChildElement().tagName()), "Row14");
    EXPECT_EQ(s(XmlChild(rowsEl, QStringLiteral("Row03")).text()), "2,500;ab\r\nc");
    // The carriage return is written as a character reference, since an XML parser turns a literal
    // one with its line feed into a line feed alone.
    EXPECT_TRUE(doc.toString().contains(QStringLiteral("ab&#xd;\nc")));
    EXPECT_FALSE(g.XmlValueChanged(node));
    EXPECT_EQ(s(g.GetXMLValueText(node)).substr(0, 40), "Row00:Title 0,1 Title 0,2 [kg];Title 1,1");
    EXPECT_TRUE(g.GetXMLValueText(node).endsWith(QStringLiteral("...")));
    // At most 120 characters and the three dots.
    EXPECT_LE(g.GetXMLValueText(node).size(), 123);

    TNumGrid h;
    // Smaller than the record on purpose, so that reading has to add rows.
    shape(h, 2, 3);
    h.StoreParTypes = true;
    EXPECT_TRUE(h.XmlValueChanged(node));
    // A row outside the grid is passed over; "&#13;&#10;" kept as plain text is a line break too.
    XmlChild(rowsEl, QStringLiteral("Row05")).firstChild().setNodeValue(QStringLiteral("1,000;x&#13;&#10;y"));
    // Row99 lies outside the fifteen rows that Rowcount states, so it must not add a row to the
    // grid.
    QDomElement extra = rowsEl.appendChild(doc.createElement(QStringLiteral("Row99"))).toElement();
    extra.appendChild(doc.createTextNode(QStringLiteral("1;2")));
    h.ReadFromXML(node);
    EXPECT_EQ(h.RowCount(), 15);
    EXPECT_EQ(s(h.Cells(1, 3)), "ab\r\nc");
    EXPECT_EQ(s(h.Cells(0, 3)), "2,500");
    EXPECT_EQ(h.Column(0)->ParType(), ptMass);
    EXPECT_TRUE(h.Column(1)->StringCol());
    EXPECT_EQ(s(h.Cells(1, 5)), "x\r\ny");
    // Comparing with the record passes over the extra row as well.
    EXPECT_FALSE(h.XmlValueChanged(node));
    h.SetCells(0, 4, QStringLiteral("1"));
    EXPECT_TRUE(h.XmlValueChanged(node));
    EXPECT_TRUE(msgs->shown.isEmpty());
    EXPECT_EQ(s(QStringLiteral("<no value>")), s(h.GetXMLValueText(doc.createElement(QStringLiteral("x")))));

    // Counts beyond the rows or entries there are read errors.
    for (const char *bad : {"<g><Rowcount>40</Rowcount><Rows><Row0/></Rows></g>",
                            "<g><Colcount>9</Colcount><Rows><Row0>1;2</Row0></Rows></g>"}) {
        // The first record claims 40 rows and has one, the second claims 9 columns while its row
        // has two entries.
        QDomDocument d;
        d.setContent(QByteArray(bad));
        EXPECT_THROW(h.ReadFromXML(d.documentElement()), EReadError) << bad;
    }
}

// A grid record of `rows` rows (Row0...) whose first row holds `cols` entries; the counts as given.
QByteArray gridXml(int rows, int cols, int rowCount, int colCount)
{
    // The stated counts are separate from the real ones, so a caller can make them disagree.
    QByteArray xml = "<g><Colcount>" + QByteArray::number(colCount) + "</Colcount><Rowcount>" +
                     QByteArray::number(rowCount) + "</Rowcount><Rows><Row0>";
    for (int c = 0; c < cols; ++c)
        xml += c ? ";1" : "1";
    xml += "</Row0>";
    // The other rows are empty elements with short names: they only have to be present to be
    // counted, and the text stays small.
    for (int r = 1; r < rows; ++r)
        xml += "<R" + QByteArray::number(r) + "/>";
    return xml + "</Rows></g>";
}

TEST(NumGrid, XmlRecordsBeyondTheBoundsAreRefusedAndTheLargestIsRead)
{
    TestEnv::ScriptedMessages msgs;
    // About 13 KB each: rows by columns far over the cells, or columns over their maximum.
    struct TCase
    {
        int rows, cols;
    };
    // These ask for 2.5 million cells, for 6000 columns and for 180,000 cells, from a text of a
    // few kilobytes.
    for (const TCase &c : {TCase{1000, 2500}, TCase{2, 6000}, TCase{1500, 120}}) {
        const QByteArray xml = gridXml(c.rows, c.cols, c.rows, c.cols);
        SCOPED_TRACE(xml.size());
        QDomDocument d;
        ASSERT_TRUE(d.setContent(xml));
        TNumGrid g;
        shape(g, 2, 3);
        // A value of its own, to show that the refused record did not overwrite the cells.
        g.SetCells(0, 1, QStringLiteral("5"));
        EXPECT_THROW(g.ReadFromXML(d.documentElement()), EReadError);
        // Nothing of it was applied.
        EXPECT_EQ(g.RowCount(), 4);
        EXPECT_EQ(g.ColCount(), 2);
        EXPECT_EQ(s(g.Cells(0, 1)), "5");
    }
    // The largest allowed: the most columns, and the most rows, within the cells.
    for (const TCase &c : {TCase{int(TNumGrid::XmlMaxCells / TNumGrid::XmlMaxCols), TNumGrid::XmlMaxCols},
                           TCase{TNumGrid::XmlMaxRows, int(TNumGrid::XmlMaxCells / TNumGrid::XmlMaxRows)}}) {
        // Each pair takes one limit in full and divides the cell limit by it, so rows times
        // columns stays just within the cells.
        SCOPED_TRACE(c.rows);
        QDomDocument d;
        ASSERT_TRUE(d.setContent(gridXml(c.rows, c.cols, c.rows, c.cols)));
        TNumGrid g;
        g.ReadFromXML(d.documentElement());
        EXPECT_EQ(g.RowCount(), c.rows);
        EXPECT_EQ(g.ColCount(), c.cols);
    }
    // One row more than the most is refused.
    QDomDocument d;
    // A single column keeps the number of cells as low as possible, so it is the row limit that is
    // tested.
    ASSERT_TRUE(d.setContent(gridXml(TNumGrid::XmlMaxRows + 1, 1, TNumGrid::XmlMaxRows + 1, 1)));
    TNumGrid g;
    EXPECT_THROW(g.ReadFromXML(d.documentElement()), EReadError);
    EXPECT_TRUE(msgs->shown.isEmpty());
}

// A small form with one grid and one number field, used to store and read both together through
// the form's own methods.
class TGridForm : public TFieldForm
{
public:
    TGridForm()
    {
        setObjectName(QStringLiteral("GridForm"));
        auto *l = new QVBoxLayout(ClientArea());
        Grid = new TNumGrid(ClientArea());
        // The records refer to the fields by object name, so these must be the same on the writing
        // and the reading form.
        Grid->setObjectName(QStringLiteral("Grid"));
        Num = new TNumFld(ClientArea());
        Num->setObjectName(QStringLiteral("Num"));
        Num->SetMax(1000);
        l->addWidget(Grid);
        l->addWidget(Num);
        // Called last, when both fields exist and have their names and limits.
        FormCreate();
    }
    TNumGrid *Grid;
    TNumFld *Num;
};

TEST(NumGrid, FieldFormRoundTripsAPastedGridAndANumber)
{
    TestEnv::ScriptedMessages msgs;
    msgs->answers = {mrNo};
    TGridForm a;
    shape(*a.Grid, 3, 1);
    a.Grid->SetCurrentCell(0, 1);
    // Three lines in a grid with one data row: the paste adds two rows, which gives the 4 rows
    // expected after reading.
    QGuiApplication::clipboard()->setText(QStringLiteral("1\t2\t3\n4,5\t5\t6\n7\t8\t9\n"));
    ASSERT_TRUE(a.Grid->PasteFromClipboard());
    a.Num->SetValue(42);
    TValueWriter w;
    a.WritetoStream(w);
    QDomDocument doc;
    QDomElement root = doc.appendChild(doc.createElement(QStringLiteral("Form"))).toElement();
    a.WriteToXML(root);

    // Both forms of storage are read into a fresh form and must give the same cells, the titles in
    // row 0 included.
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "stream");
        TGridForm b;
        if (xml) {
            EXPECT_TRUE(b.ReadFromXML(root, true));
        } else {
            TValueReader r(w.Bytes());
            EXPECT_TRUE(b.ReadfromStream(r, true));
        }
        EXPECT_EQ(b.ReadResultCode, rrcOk);
        EXPECT_EQ(b.Grid->RowCount(), 4);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(b.Grid->Rows(r), a.Grid->Rows(r)) << r;
        EXPECT_EQ(b.Num->Value(), 42.0L);
        EXPECT_EQ(b.Grid->HasChanged(), xml); // only a stream read takes the copy value
    }
    // The question before the paste is the only message of both round trips.
    EXPECT_EQ(msgs->shown.size(), 1);

    // A broken grid record: the form reports it and resynchronises on the end code.
    QByteArray broken = w.Bytes();
    // The marker is six bytes long and ends in the name of the field, so `at` is the first byte
    // behind it, where the record of the grid begins.
    const qsizetype at = broken.indexOf(QByteArray("\x06\x04Grid", 6)) + 6;
    broken[at + 1] = char(100); // row count 100 where 4 rows are stored
    TGridForm c;
    TValueReader r(broken);
    // The form's read still returns true; the failure shows in ReadResultCode and in the message.
    // That the reader is at its end proves that the rest was passed over.
    EXPECT_TRUE(c.ReadfromStream(r, true));
    EXPECT_EQ(c.ReadResultCode, rrcStreamError);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(s(msgs->shown.last().text),
              "Error reading Class TNumGrid of Field Grid\r\nfrom FieldForm GridForm");
}

TEST(NumGrid, FieldOperations)
{
    TestEnv::ScriptedMessages msgs;
    TNumGrid g;
    g.setObjectName(QStringLiteral("Tabel"));
    shape(g, 2, 2);
    g.SetCopyValue();
    EXPECT_FALSE(g.HasChanged());
    g.SetCells(0, 1, QStringLiteral("3"));
    EXPECT_TRUE(g.HasChanged());
    EXPECT_EQ(s(g.GetValueText()).substr(0, 60),
              "Row0:Title 0,1 Title 0,2 ;Title 1,1 Title 1,2 ; Row1:3;0; Ro");
    g.RestoreCopyValue();
    EXPECT_EQ(s(g.Cells(0, 1)), "0");
    // A change in the number of rows counts as a change too, not only a changed text.
    g.InsertRow(1);
    EXPECT_TRUE(g.HasChanged());
    EXPECT_TRUE(g.OkChanges());
    EXPECT_TRUE(g.ChangedAfterOK);
    g.SetCells(0, 1, QStringLiteral("zz"));
    // A cell that fails its check makes OkChanges return false.
    EXPECT_FALSE(g.OkChanges());
    EXPECT_EQ(s(g.GetIDstring()), "Tabel");
    g.CustomIDstring = QStringLiteral("Eigen");
    EXPECT_EQ(s(g.GetIDstring()), "Eigen");
    // Without the option to edit, the grid counts as read only.
    g.SetOptions(g.Options() & ~goEditing);
    EXPECT_TRUE(g.GetReadOnly());
    TNumGrid other;
    shape(other, 3, 1);
    other.SetCells(2, 1, QStringLiteral("6"));
    g.SetCells(0, 1, QString());
    // The target takes over the size as well as the cells: from 2 columns to 3.
    g.Assign(&other);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.ColCount(), 3);
    EXPECT_EQ(s(g.Cells(2, 1)), "6");
    QLineEdit notAGrid;
    // Only that it throws is fixed, not the type.
    EXPECT_ANY_THROW(g.Assign(&notAGrid));
}

TEST(NumGrid, RegisteredAfterTheNineFieldClasses)
{
    const QStringList l = RegisteredFieldClasses();
    // At least twelve names, so that further classes may follow these three.
    ASSERT_GE(l.size(), 12);
    EXPECT_EQ(l.mid(9, 3), (QStringList{QStringLiteral("TNumGrid"), QStringLiteral("TTimeSeriesGrid"),
                                        QStringLiteral("TNumGridNavigator")}));
    for (const QString &name : l.mid(9, 3)) {
        // Created without a parent, so the pointer has to own the widget.
        std::unique_ptr<QWidget> w(CreateFieldByClassName(name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(s(QString::fromLatin1(w->metaObject()->className())), s(name));
    }
}

} // namespace
