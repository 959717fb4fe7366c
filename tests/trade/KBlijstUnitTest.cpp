// The list window on the lists module of the trade test database: a new list becomes current
// and the trade module follows it, refused and unchanged edits, the footer count.
#include "TradeDb.h"

#include "core/QVDmodUnit.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "trade/KBlijstUnit.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

std::string s(const QString &q)
{
    return q.toStdString();
}

class KBlijstTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        listsModule = std::make_unique<TQVDmod>(conn);
        // The trade module is linked to the same data source, so the list found here is the one
        // whose letters it opens.
        ASSERT_TRUE(listsModule->tbQuivaneMaster->Locate("ID", 100));
        trade = std::make_unique<TAflevDMod>(conn,
                                             TAflevDModLinks{.dsQuivaneMaster = listsModule->dsQuivaneMaster,
                                                             .Reg = &settings,
                                                             .MainForm = &mainForm});
        form = std::make_unique<TKBlijstForm>(listsModule->dsQuivaneMaster);
        form->show();
    }
    void TearDown() override
    {
        // Undone in reverse order: the form and the trade module both hold the data source that
        // the lists module owns.
        form.reset();
        trade.reset();
        listsModule.reset();
        TradeDbTest::TearDown();
    }

    // Finds a navigator button by its object name, "Nav" plus the given name. The callers use the
    // result directly, so the name must be one the navigator has.
    QAction *nav(const char *name) const
    {
        return form->DBNavigator1->findChild<QAction *>(QStringLiteral("Nav") + QLatin1String(name));
    }
    TTable &lists() const { return *listsModule->tbQuivaneMaster; }
    int listCount() { return committed("SELECT COUNT(*) FROM QUIVANEMASTER").toInt(); }

    std::unique_ptr<TQVDmod> listsModule;
    std::unique_ptr<TAflevDMod> trade;
    std::unique_ptr<TKBlijstForm> form;
};

TEST_F(KBlijstTest, ANewListClosedWithSluitenIsStoredAndBecomesTheCurrentList)
{
    // The letters of list 100 have to be there first; otherwise the empty query at the end
    // wouldn't show that the trade module moved to the new list.
    ASSERT_FALSE(trade->qryKBrieven->IsEmpty()); // list 100's letters
    const int before = listCount();
    nav("Insert")->trigger();
    ASSERT_EQ(lists().State(), TDataSetState::dsInsert);
    const int year = QDate::currentDate().year();
    EXPECT_EQ(lists().FieldByName("Oogstjaar")->AsInteger(), year);
    // A new list gets its year and a name that starts with it before the user types anything. Only
    // the start of the name is checked.
    EXPECT_TRUE(lists().FieldByName("Schedule")->AsString().startsWith(QStringLiteral("Lijst %1").arg(year)));
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(lists().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(listCount(), before + 1);
    const int id = lists().FieldByName("ID")->AsInteger();
    // The table must stand on the new record, not fall back to list 100 after the post.
    EXPECT_NE(id, 100);
    EXPECT_EQ(
        committed(QStringLiteral("SELECT SCHEDULE FROM QUIVANEMASTER WHERE ID = %1").arg(id)).toString(),
        lists().FieldByName("Schedule")->AsString());
    EXPECT_TRUE(trade->qryKBrieven->IsEmpty()); // the new list has no letters yet
    EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(KBlijstTest, ARefusedPostKeepsTheWindowOpenAndAnyOtherCloseCancels)
{
    lists().Edit();
    // An empty Schedule is what gets the post refused, with one message to the user.
    lists().FieldByName("Schedule")->Clear();
    form->Button1->click();
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(lists().State(), TDataSetState::dsEdit);
    // Closed another way: the edit is undone, the lists table is back to browsing.
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(lists().State(), TDataSetState::dsBrowse);
    // Checked in the table and then in the database: the old name is back on the screen and the
    // cleared one was never stored.
    EXPECT_EQ(s(lists().FieldByName("Schedule")->AsString()), "Lijst A");
    EXPECT_EQ(s(committed("SELECT SCHEDULE FROM QUIVANEMASTER WHERE ID = 100").toString()), "Lijst A");
}

TEST_F(KBlijstTest, AnUnchangedEditIsCancelledSilently)
{
    // Puts the table in the edit state without touching a field. Closing must then cancel, not
    // post, and stay on list 100.
    lists().Edit();
    form->Button1->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(lists().State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_EQ(lists().FieldByName("ID")->AsInteger(), 100);
}

TEST_F(KBlijstTest, TheFooterCountsTheListsThroughInsertsAndDeletes)
{
    TGridView *grid = form->AVBlijstcxGrid;
    // The expected count comes from the database, so the test doesn't depend on how many lists it
    // holds.
    const int n = listCount();
    EXPECT_EQ(s(grid->footerText("Schedule")), QStringLiteral("%1 lijsten").arg(n).toStdString());
    nav("Insert")->trigger();
    // The values filled in on insert are enough for the post; nothing is typed here.
    nav("Post")->trigger();
    EXPECT_EQ(s(grid->footerText("Schedule")), QStringLiteral("%1 lijsten").arg(n + 1).toStdString());
    // Prepared answer to the question that a delete asks. The record deleted is the one just
    // posted, so the count goes back from n + 1 to n.
    messages->answers = {mrYes};
    nav("Delete")->trigger();
    EXPECT_EQ(listCount(), n);
    EXPECT_EQ(s(grid->footerText("Schedule")), QStringLiteral("%1 lijsten").arg(n).toStdString());
    EXPECT_EQ(s(nav("Prior")->toolTip()), "Vorige");
    EXPECT_EQ(s(nav("Next")->toolTip()), "Volgende");
    // A year is four digits.
    EXPECT_FALSE(grid->column("Oogstjaar")->acceptsText("202"));
    EXPECT_TRUE(grid->column("Oogstjaar")->acceptsText("2026"));
    form->Button1->click();
}

// Deleting the current list with its lots: no lot field is computed while the list goes, and the
// lots of the list that becomes current have theirs afterwards.
TEST_F(KBlijstTest, ADeletedListComputesNoLotFieldWhileItGoes)
{
    // SetUp's module has no ListDeleting link. It is taken down first, so that it is not still
    // following the list when its replacement does.
    trade.reset();
    trade = std::make_unique<TAflevDMod>(
        conn, TAflevDModLinks{.dsQuivaneMaster = listsModule->dsQuivaneMaster,
                              .Reg = &settings,
                              .MainForm = &mainForm,
                              .ListDeleting = [this] { return listsModule->ListDeleting(); }});
    trade->OpenqryAllSchedKBpartijen(-1);
    // Without lots in list 100 nothing could be computed during the delete and the count of 0
    // would mean nothing.
    ASSERT_FALSE(trade->qryAllSchedKBpartijen->IsEmpty()); // the lots of list 100
    bool deleting = false;
    int computedMeanwhile = 0;
    for (TQuery *lots : {trade->qryKBpartijen, trade->qryAllSchedKBpartijen}) {
        // The original handler is copied and captured by value; captured by reference it would be
        // gone after this pass of the loop.
        const TDataSet::TNotifyEvent calc = lots->OnCalcFields;
        lots->OnCalcFields = [&, calc](TDataSet &ds) {
            calc(ds);
            // The wrapper lets the original handler run and then looks at its result. Only a
            // filled Partijprijsverk during the delete counts; a call that leaves the field empty
            // is allowed.
            if (deleting && !ds.FieldByName("Partijprijsverk")->IsNull()) ++computedMeanwhile;
        };
    }
    const TDataSet::TNotifyEvent before = lists().BeforeDelete, after = lists().AfterDelete;
    // The handlers already set still have to run, so they are called from the new ones. The flag
    // goes up after the old BeforeDelete and down before the old AfterDelete, which leaves work
    // done in those two handlers out of the count.
    lists().BeforeDelete = [&, before](TDataSet &ds) {
        if (before) before(ds);
        deleting = true;
    };
    lists().AfterDelete = [&, after](TDataSet &ds) {
        deleting = false;
        if (after) after(ds);
    };

    ASSERT_TRUE(lists().Locate("ID", 100));
    lists().Delete();
    EXPECT_EQ(computedMeanwhile, 0);
    EXPECT_FALSE(listsModule->ListDeleting());
    // The lots are gone from the database too, not just from the open queries.
    EXPECT_EQ(committed("SELECT COUNT(*) FROM KBPARTIJEN P JOIN KBRIEVEN K ON (K.ID = P.ID_KOOPBRIEF) "
                        "WHERE K.ID_QVMASTER = 100")
                  .toInt(),
              0);
    // List 200 is current: its lot 15 with its computed fields, in both lot views.
    ASSERT_EQ(lists().FieldByName("ID")->AsInteger(), 200);
    // Holding the computation back must not last: both queries now show lot 15 of list 200 with
    // its computed fields filled.
    for (TQuery *lots : {trade->qryKBpartijen, trade->qryAllSchedKBpartijen}) {
        SCOPED_TRACE(lots->objectName().toStdString());
        ASSERT_EQ(column(*lots, "ID"), QStringList{"15"});
        EXPECT_FALSE(lots->FieldByName("Partijprijsverk")->IsNull());
        EXPECT_FALSE(lots->FieldByName("QtyGeleverdNetto")->IsNull());
    }

    // A delete refused while others use the database leaves the state off and the list heard.
    listsModule->SingleDBUser = [] { return false; };
    // With SingleDBUser answering false the delete throws, so the checks below cover the way out
    // through an exception.
    EXPECT_THROW(lists().Delete(), EDatabaseError);
    EXPECT_FALSE(listsModule->ListDeleting());
    // Controls left disabled would keep the grid and the linked queries from following the list
    // from here on.
    EXPECT_FALSE(lists().ControlsDisabled());
}

} // namespace
