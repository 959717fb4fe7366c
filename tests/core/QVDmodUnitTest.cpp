/*
 * Tests the module that holds the table of lists: naming a new list, refusing or allowing a
 * delete, remembering the current list between runs and reopening along with the global module.
 * The last tests cover the dialog that picks another list. The tests start from a fresh database
 * with one shipped list and no saved LastScheduleID, and make most changes through TQVDmod. Some
 * point the globals RegForm, QVglobalDmod or QVDmod at objects of their own, and these must be
 * cleared before those objects go.
 */
#include "core/QVDmodUnit.h"
#include "tests/support/ExecSql.h"

#include "core/QVglobal.h"
#include "core/QVglobalDmod.h"
#include "core/RegForm.h"
#include "core/SchedLijstSelectForm.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Table.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/FreshDatabase.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDate>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Both texts are compared whole, line breaks included; the first arrives as a shown message, the
// second as the text of an exception.
const QString kOneListText = "U heeft nog maar een Schema.\r\nLaatste Schema kan niet verwijderd worden.";
const QString kMultiUserText = "Schema verwijderen kan alleen\r\nals er geen andere gebruikers actief "
                               "zijn\r\n(zie. Window|Netwerk Informatie)";

class QVDmodTest : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        // An ID left by an earlier test would refer to a list in another database, so it goes
        // before any module opens.
        RegForm->Reg->DeleteValue("LastScheduleID");
        TFbConnectParams p;
        p.database = dbPath();
        conn.attach(p);
        year = QString::number(QDate::currentDate().year());
    }
    // Modules made in a test body are locals and already gone here. The global is cleared before
    // the form is deleted, so it never points at a dead object.
    void TearDown() override
    {
        RegForm = nullptr;
        regForm.reset();
    }
    // Changes the table behind the module's back, for states the module itself would not produce.
    void exec(const QString &sql) { ExecCommitted(conn, sql); }
    // Counts through an attachment and transaction of its own, so only committed rows are seen; a
    // post the module left uncommitted would not be counted.
    int committedCount()
    {
        TFbConnection other;
        TFbConnectParams p;
        p.database = dbPath();
        other.attach(p);
        TFbTransaction tr(other);
        tr.start();
        const int n = TFbStatement::selectValue(tr, "SELECT COUNT(*) FROM QUIVANEMASTER").toInt();
        tr.commit();
        return n;
    }
    // Adds a list through the module, as the list maintenance does; returns its ID.
    static int addList(TQVDmod &lists, const QString &name = QString())
    {
        lists.tbQuivaneMaster->Append();
        // Without a name the one filled in by Append stays.
        if (!name.isEmpty()) lists.tbQuivaneMasterSchedule->SetAsString(name);
        lists.tbQuivaneMaster->Post();
        // The added list is now the current one; a test that needs another one current must call
        // Locate.
        return lists.tbQuivaneMasterID->AsInteger();
    }

    std::unique_ptr<TRegForm> regForm;
    TestEnv::ScriptedMessages messages;
    TFbConnection conn;
    QString year;
};

TEST_F(QVDmodTest, ANewListGetsTheNextFreeNameOfTheYear)
{
    TQVDmod lists(conn);
    ASSERT_TRUE(lists.tbQuivaneMaster->Active());
    EXPECT_EQ(lists.tbQuivaneMasterSchedule->AsString(), "Lijst " + year); // the shipped list
    const int first = lists.tbQuivaneMasterID->AsInteger();

    lists.tbQuivaneMaster->Append();
    // The shipped list already has the plain name of the year, so the first free one ends in _1.
    // It is there from Append on, before anything is posted.
    EXPECT_EQ(lists.NewScheduleName, "Lijst " + year + "_1");
    EXPECT_EQ(lists.tbQuivaneMasterSchedule->AsString(), "Lijst " + year + "_1");
    EXPECT_EQ(lists.tbQuivaneMasterOogstjaar->AsInteger(), QDate::currentDate().year());
    lists.tbQuivaneMaster->Post();
    const int second = lists.tbQuivaneMasterID->AsInteger();
    EXPECT_GT(second, first); // from the generator, and the new list is current

    // A name given by the user stays; the next one still skips the taken ones.
    addList(lists, "Voorjaar");
    // Three lists exist by now, but the number follows the names taken, not the count of lists:
    // only _1 is in use, so _2 comes next.
    lists.tbQuivaneMaster->Append();
    EXPECT_EQ(lists.tbQuivaneMasterSchedule->AsString(), "Lijst " + year + "_2");
    lists.tbQuivaneMaster->Cancel();
    // The shipped list, the one ending in _1 and Voorjaar; the cancelled one left nothing.
    EXPECT_EQ(committedCount(), 3);
}

TEST_F(QVDmodTest, DeletingIsRefusedForTheLastListAndWithOtherUsersInThatOrder)
{
    TQVDmod lists(conn);
    // The only list: the message, and the list stays.
    EXPECT_THROW(lists.tbQuivaneMaster->Delete(), EAbort);
    // ASSERT, as the next line reads the first message.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text, kOneListText);
    EXPECT_EQ(committedCount(), 1);

    // Another workstation attached: the multi-user error comes first, without the message.
    lists.SingleDBUser = [] { return false; };
    try {
        lists.tbQuivaneMaster->Delete();
        // Reached only if the delete returns normally, which would otherwise pass unnoticed.
        ADD_FAILURE() << "delete not refused";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), kMultiUserText);
    }
    EXPECT_EQ(messages->shown.size(), 1);
    // With two lists the last-list rule no longer applies, so the refusal now rests on the other
    // user alone.
    const int second = addList(lists);
    EXPECT_THROW(lists.tbQuivaneMaster->Delete(), EDatabaseError);
    EXPECT_EQ(committedCount(), 2);

    // Alone again: a list of two can go.
    lists.SingleDBUser = [] { return true; };
    ASSERT_TRUE(lists.tbQuivaneMaster->Locate("ID", second));
    lists.tbQuivaneMaster->Delete();
    EXPECT_EQ(committedCount(), 1);
    EXPECT_EQ(messages->shown.size(), 1);
}

TEST_F(QVDmodTest, TheCurrentListIsKeptAcrossARestart)
{
    // The middle one of three lists, so neither falling back to the first nor taking the last
    // added could pass for remembering it.
    int middle = 0;
    {
        TQVDmod lists(conn);
        middle = addList(lists);
        addList(lists);
        ASSERT_TRUE(lists.tbQuivaneMaster->Locate("ID", middle));
    }
    EXPECT_EQ(RegForm->Reg->ReadInteger("LastScheduleID", 0), middle);

    // The next run, with the same database and settings.
    TFbConnection next;
    TFbConnectParams p;
    p.database = dbPath();
    next.attach(p);
    TQVDmod lists(next);
    EXPECT_EQ(lists.tbQuivaneMasterID->AsInteger(), middle);
}

TEST_F(QVDmodTest, AStaleLastScheduleIDLeavesTheFirstListCurrent)
{
    int first = 0, last = 0;
    {
        // The list added last stays current, so its ID is the one saved. It is then deleted by
        // SQL, which leaves the setting naming a list that no longer exists.
        TQVDmod lists(conn);
        first = lists.tbQuivaneMasterID->AsInteger();
        addList(lists);
        last = addList(lists);
    }
    ASSERT_EQ(RegForm->Reg->ReadInteger("LastScheduleID", 0), last);
    exec(QStringLiteral("DELETE FROM QUIVANEMASTER WHERE ID = %1").arg(last));
    {
        TQVDmod lists(conn);
        EXPECT_EQ(lists.tbQuivaneMasterID->AsInteger(), first);
    }
    // Written once the module above is gone, so that one can't save its own current list over it.
    RegForm->Reg->WriteInteger("LastScheduleID", 999);
    TQVDmod lists(conn);
    EXPECT_EQ(lists.tbQuivaneMasterID->AsInteger(), first);
    // Falling back to the first list happens without a message.
    EXPECT_TRUE(messages->shown.isEmpty());
}

TEST_F(QVDmodTest, JoinsTheReopeningOfTheGlobalModuleAndKeepsTheCurrentList)
{
    TQVglobalDmod global(nullptr, false);
    // Set before the module is made, which must enter itself in ModuleTables of the global module.
    QVglobalDmod = &global;
    TFbConnectParams p;
    p.database = dbPath();
    global.QVdatabase.attach(p);
    {
        TQVDmod lists(global.QVdatabase);
        ASSERT_EQ(global.ModuleTables.lists, &lists);
        const int second = addList(lists);
        addList(lists);
        ASSERT_TRUE(lists.tbQuivaneMaster->Locate("ID", second));

        // The database is closed and opened again (a restore, a new connection).
        global.QVdatabase.detach();
        global.QVdatabase.attach(p);
        // Called through the registered pointer, so the reopening is reached by way of the global
        // module's entry. The current list must survive it: second lies between the two others, so
        // it is not simply the first or last row.
        global.ModuleTables.lists->OpenModuleTables();
        ASSERT_TRUE(lists.tbQuivaneMaster->Active());
        EXPECT_EQ(lists.tbQuivaneMasterID->AsInteger(), second);
        EXPECT_EQ(lists.tbQuivaneMaster->RecordCount(), 3);
    }
    // The module must take its entry out when it is destroyed, or a later reopening would call a
    // dead object.
    EXPECT_EQ(global.ModuleTables.lists, nullptr);
    QVglobalDmod = nullptr;
}

TEST_F(QVDmodTest, OnAServerAnotherWorkstationStopsTheDelete)
{
    if (!FirebirdServer::installed()) GTEST_SKIP() << FirebirdServer::notInstalledReason().toStdString();
    FirebirdServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // Detached first, so the file is not copied while this test still has it open.
    conn.detach();
    const QString serverFile = server.copyDatabase(dbPath());
    ASSERT_FALSE(serverFile.isEmpty());

    TQVglobalDmod global(nullptr, false);
    QVglobalDmod = &global;
    global.OpenDataBase(true, dbPath(), false, server.port(), server.password(), server.user(), serverFile,
                        server.host());
    ASSERT_TRUE(global.Connected());
    {
        TQVDmod lists(global.QVdatabase);
        const int second = addList(lists);

        // A real second attachment takes the place of the replaced SingleDBUser of the earlier
        // test. There are two lists, so only the other user can be the reason to refuse.
        TFbConnection other;
        TFbConnectParams op;
        op.database = server.databaseString("QUIVANE.FDB");
        op.user = server.user();
        op.password = server.password();
        other.attach(op);
        EXPECT_THROW(lists.tbQuivaneMaster->Delete(), EDatabaseError);
        // The same delete must succeed once the other attachment is gone.
        other.detach();

        ASSERT_TRUE(lists.tbQuivaneMaster->Locate("ID", second));
        lists.tbQuivaneMaster->Delete();
        EXPECT_EQ(lists.tbQuivaneMaster->RecordCount(), 1);
    }
    // The inner block has ended, so the list module is gone before its database is closed.
    global.CloseDataBase(false);
    QVglobalDmod = nullptr;
}

// --- list choice

TEST_F(QVDmodTest, TheChoiceNeverOffersTheCurrentList)
{
    TQVDmod lists(conn);
    const int first = lists.tbQuivaneMasterID->AsInteger();
    const int second = addList(lists, "Tweede");
    const int third = addList(lists, "Derde");
    ASSERT_TRUE(lists.tbQuivaneMaster->Locate("ID", second));

    TSchedLijstSelectForm form(nullptr, &lists);
    EXPECT_EQ(form.windowTitle(), "Selecteer Lijst");
    // Three lists less the current one, Tweede.
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 2);
    QStringList shown;
    for (int r = 0; r < form.DBGrid1->model()->rowCount(); ++r)
        shown << form.DBGrid1->model()->index(r, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{"Lijst " + year, "Derde"}));
    EXPECT_EQ(form.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), "Lijst");
    EXPECT_EQ(form.DBGrid1->columnWidth(0), 123);

    form.DBGrid1->setCurrentIndex(form.DBGrid1->model()->index(1, 0));
    form.OKBtn->click();
    EXPECT_EQ(form.ChosenListID(), third);
    // A cell in another column of the first row: the choice goes by row. Cancel must give no list
    // although a row is selected.
    form.DBGrid1->setCurrentIndex(form.DBGrid1->model()->index(0, 1));
    form.CancelBtn->click();
    EXPECT_EQ(form.ChosenListID(), std::nullopt);
    form.reject(); // Escape
    EXPECT_EQ(form.result(), mrCancel);
    // The signal is sent directly instead of by mouse. The current row is still the first, set
    // before Cancel, so the double click chooses the shipped list and replaces the empty result.
    Q_EMIT form.DBGrid1->doubleClicked(form.DBGrid1->currentIndex());
    EXPECT_EQ(form.ChosenListID(), first);
    EXPECT_EQ(lists.tbQuivaneMasterID->AsInteger(), second); // the current list stays
}

TEST_F(QVDmodTest, WithOnlyOneListOkChoosesNothing)
{
    TQVDmod lists(conn);
    // ChooseList is given no module, so it has to find the lists through this global.
    QVDmod = &lists;
    // ChooseList does not return until its modal dialog closes, so the click on OK must come from
    // a timer started beforehand.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        // The timer repeats, so a tick that comes before the dialog is up does nothing and a later
        // one answers it.
        if (auto *form = qobject_cast<TSchedLijstSelectForm *>(QApplication::activeModalWidget())) {
            EXPECT_EQ(form->DBGrid1->model()->rowCount(), 0);
            form->OKBtn->click();
        }
    });
    answer.start(5);
    EXPECT_EQ(TSchedLijstSelectForm::ChooseList(nullptr), std::nullopt);
    QVDmod = nullptr;
}

} // namespace
