/*
 * Drives the options dialog through its own controls and checks what OK leaves behind in the
 * settings and in the tables of the shared data module. OKClick does the checking and saving and
 * returns whether it went through; a question answered with Cancel or a refused post makes it
 * stop. File choice, folder choice and import run through replaceable hooks, so the tests can
 * script them without opening a window or reading a list.
 */
#include "cultivars/BroeiDataOptDlg.h"
#include "components/NumFld.h"
#include "core/CodeListImport.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Table.h"
#include "platform/ui/FileDialog.h"
#include "tests/cultivars/CultivarDb.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <memory>

namespace {

// Holds one dialog at a time on the data module of the base fixture, and puts the program-wide
// hooks back after each test.
class BroeiDataOptDlgTest : public CultivarDbTest
{
protected:
    void SetUp() override
    {
        CultivarDbTest::SetUp();
        if (HasFatalFailure()) return;
        // Settings outlive a dialog, so values saved by an earlier test are removed to let the
        // dialog start from its defaults.
        for (const char *key : {"ShowBroeiData", "SizesFiltered", "MaxInzetNameLength", "TormelindTypeCdata",
                                "TormelindDBasePath"})
            settings.DeleteValue(QLatin1String(key));
        DMod = &module();
        // The accessors return references to shared hooks. The current ones are copied here so
        // that a test can assign its own freely.
        chooser = OpenFileChooser();
        folders = FolderChooser();
        importHook = CodeListImportHook();
    }

    void TearDown() override
    {
        // The lambdas that tests install refer to their local variables, which no longer exist at
        // this point, so the hooks are replaced before anything could call them.
        OpenFileChooser() = chooser;
        FolderChooser() = folders;
        CodeListImportHook() = importHook;
        // The dialog goes while DMod and the module are still there, since its controls work on
        // the module's tables.
        dlg.reset();
        DMod = nullptr;
        CultivarDbTest::TearDown();
    }

    // Makes a new dialog from the settings as they are now. The reference is good until dlg is
    // reset or this is called again; on a second call the new dialog is built before the old one
    // is destroyed, unless dlg was reset first.
    TBroeiDataOptDlg &openDlg()
    {
        dlg = std::make_unique<TBroeiDataOptDlg>();
        dlg->show();
        return *dlg;
    }

    std::unique_ptr<TBroeiDataOptDlg> dlg;
    TOpenFileChooser chooser;
    TFolderChooser folders;
    TCodeListImportHook importHook;
};

} // namespace

TEST_F(BroeiDataOptDlgTest, StandardRecordQuestionOnlyWhenThePermissionIsSwitchedOn)
{
    TBroeiDataOptDlg &d = openDlg();
    d.CanDelEditStdRecsCheckBox->setChecked(true);
    d.ShowBroeiDataCheckBox->setChecked(true);
    TestEnv::ScriptedMessages msgs;
    // Cancel on the warning must stop OK as a whole, so the second box, which needs no question,
    // may not be saved either.
    msgs->answers = {mrCancel};
    EXPECT_FALSE(d.OKClick());
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_TRUE(msgs->shown[0].text.startsWith(QStringLiteral("Warning QV 2\r\n")));
    // Nothing written, the controls as they were.
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("CanDelEditStdRecs"), false));
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("ShowBroeiData"), false));
    EXPECT_TRUE(d.CanDelEditStdRecsCheckBox->isChecked());

    msgs->answers = {mrOk};
    EXPECT_TRUE(d.OKClick());
    // The list of messages was not cleared: one from the cancelled round and one from this.
    EXPECT_EQ(msgs->shown.size(), 2);
    EXPECT_TRUE(settings.ReadBool(QStringLiteral("CanDelEditStdRecs"), false));
    EXPECT_TRUE(settings.ReadBool(QStringLiteral("ShowBroeiData"), false));
    // Ends the first dialog, so the next one has to read the permission back from the settings.
    // The reference d is not to be used after this.
    dlg.reset();

    // Already on: OK asks nothing.
    TBroeiDataOptDlg &again = openDlg();
    EXPECT_TRUE(again.CanDelEditStdRecsCheckBox->isChecked());
    EXPECT_TRUE(again.OKClick());
    EXPECT_EQ(msgs->shown.size(), 2);
}

TEST_F(BroeiDataOptDlgTest, WeeksForTheColdPeriodShowHalfWeeksAtOnce)
{
    settings.WriteInteger(QStringLiteral("Kperiodunit"), 1);
    TDMod &m = module();
    // The module holds the unit in a field of its own, next to the saved setting, so both are set
    // to 1 together with the texts that depend on it.
    m.Kperiodunit = 1;
    m.ResetPeriodUnitStrings(m.TussenTunit, 1);
    gotoCultivar(1, 11);
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p4"))->DisplayText(), QStringLiteral("24"));
    // Stands in for the way the program opens the options: the module passes the page, and the
    // returned code tells it whether to read its data again.
    m.OptionsDialog = [this](int page) {
        TBroeiDataOptDlg &d = openDlg();
        d.ShowPage(page);
        d.KperiodunitButtons->button(7)->click();
        return d.OKClick() ? int(mrOk) : int(mrCancel);
    };
    // The row inserted next does not pass through the open table, so the count can only rise by
    // one if the table is read again after OK.
    const int cultivars = m.tbCdata->RecordCount();
    exec("INSERT INTO CDATA (ID, BOLPRODUCTCODE, \"Source\", \"Hoofdgroep\", ACTIVE) VALUES (9, 1001, 'Z', "
         "1, 1)");
    ASSERT_TRUE(m.EditOptions(2));
    // The dialog can still be examined because the fixture owns it and OKClick does not destroy
    // it.
    EXPECT_EQ(dlg->PageControl->currentWidget(), dlg->BroeiTabSheet);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Kperiodunit"), 0), 7);
    EXPECT_EQ(m.Kperiodunit, 7);
    EXPECT_EQ(m.WorDkoudeunitstr, QStringLiteral("Weken Koude:"));
    // The data are read again after OK; 24 days show as three and a half weeks.
    EXPECT_EQ(m.tbCdata->RecordCount(), cultivars + 1);
    gotoCultivar(1, 11);
    // 24 divided by 7 is 3.43, and the nearest half week is 3.5, shown with a decimal comma.
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p4"))->DisplayText(), QStringLiteral("3,5"));
    EXPECT_EQ(m.tbCsizes->FieldByName(QStringLiteral("Dk_p1"))->DisplayText(), QStringLiteral("3"));
}

TEST_F(BroeiDataOptDlgTest, BlankSelectCodeIsDiscardedAndARefusedPostKeepsTheDialog)
{
    TBroeiDataOptDlg &d = openDlg();
    TTable *codes = module().tbSelectCodes;
    codes->Append();
    // Three spaces count as blank, so OK drops the new record instead of posting it, and the
    // committed count stays at 1.
    codes->FieldByName(QStringLiteral("Description"))->SetAsString(QStringLiteral("   "));
    EXPECT_TRUE(d.OKClick());
    EXPECT_EQ(committed("SELECT COUNT(*) FROM SELECTCODES").toInt(), 1);

    // A size whose code exists already: the post is refused, nothing is written and the edit stays.
    TTable *sizes = module().tbSizes;
    sizes->Append();
    sizes->FieldByName(QStringLiteral("SIZECODE"))->SetAsInteger(10);
    sizes->FieldByName(QStringLiteral("SIZENAME"))->SetAsString(QStringLiteral("dubbel"));
    d.ShowBroeiDataCheckBox->setChecked(true);
    TestEnv::ScriptedMessages msgs;
    // The button is clicked here instead of calling OKClick, so the closing of the dialog is
    // tested with it: after a refusal it must stay open with the insert still pending.
    d.OKBtn->click();
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_TRUE(msgs->shown[0].text.contains(QStringLiteral("Error QV 11")))
        << msgs->shown[0].text.toStdString();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(sizes->State(), TDataSetState::dsInsert);
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("ShowBroeiData"), false));
    // The refused insert is still open in the module's table, so it is dropped before the test
    // ends.
    sizes->Cancel();
}

TEST_F(BroeiDataOptDlgTest, SiblingProductControlsFollowTheChoice)
{
    TBroeiDataOptDlg &d = openDlg();
    struct Case
    {
        bool use;
        int type;
        bool edition, folder;
    };
    // With the use box off everything is disabled. With it on the edition can be chosen, and only
    // edition 2 needs a folder.
    for (const Case &c :
         {Case{false, 2, false, false}, Case{true, 0, true, false}, Case{true, 2, true, true}}) {
        SCOPED_TRACE(c.type);
        // The box comes before the edition because click() does nothing on a disabled button.
        d.UseTormelindCheckBox->setChecked(c.use);
        d.TormelindTypeButtons->button(c.type)->click();
        EXPECT_EQ(d.TormelindTypeGroup->isEnabled(), c.edition);
        EXPECT_EQ(d.TormelindPathEdit->isEnabled(), c.folder);
        EXPECT_EQ(d.SelecteerBtn->isEnabled(), c.folder);
    }
    QString started;
    FolderChooser() = [&](QWidget *, const QString &, const QString &folder) {
        started = folder;
        return QStringLiteral("/srv/tormelind");
    };
    // A folder that does not exist is no place to start browsing, so the chooser is expected to
    // open in the current directory. The button works because the last case left edition 2 chosen.
    d.TormelindPathEdit->setText(QStringLiteral("/bestaat/niet"));
    d.SelecteerBtn->click();
    EXPECT_EQ(started, QDir::currentPath());
    EXPECT_EQ(d.TormelindPathEdit->text(), QStringLiteral("/srv/tormelind"));
    // Goes into the settings as a whole number, rounded and not cut off: 24.6 becomes 25.
    d.MaxInzetNameLengthNumFld->SetValue(24.6);
    ASSERT_TRUE(d.OKClick());
    EXPECT_EQ(settings.ReadString(QStringLiteral("TormelindDBasePath"), {}),
              QStringLiteral("/srv/tormelind"));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("TormelindTypeCdata"), 0), 2);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("MaxInzetNameLength"), 0), 25);
}

// "Maximale lengte inzetnaam" takes 1 to 50: a typed 0 or 51 is refused with a word and the value
// before it stays; 1 and 50 are taken and stored by OK.
TEST_F(BroeiDataOptDlgTest, MaxInzetNameLengthTakesOneToFifty)
{
    TBroeiDataOptDlg &d = openDlg();
    TNumFld &f = *d.MaxInzetNameLengthNumFld;
    EXPECT_EQ(double(f.Min()), 1.0);
    EXPECT_EQ(double(f.Max()), 50.0);
    // For a refused text, stored is the 30 set just before, which must be what remains in the
    // field and what OK saves.
    const struct
    {
        const char *typed;
        bool taken;
        int stored;
    } cases[] = {{"0", false, 30}, {"51", false, 30}, {"1", true, 1}, {"50", true, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        TestEnv::ScriptedMessages msgs;
        d.show();
        f.SetValue(30);
        f.setText(QLatin1String(c.typed));
        // Takes over the typed text at once, as setText alone does not check it against the
        // limits; the result tells whether it was accepted.
        EXPECT_EQ(f.UpdateValue(true), c.taken);
        EXPECT_EQ(msgs->shown.size(), c.taken ? 0 : 1);
        EXPECT_EQ(int(f.Value()), c.stored);
        ASSERT_TRUE(d.OKClick());
        EXPECT_EQ(settings.ReadInteger(QStringLiteral("MaxInzetNameLength"), 0), c.stored);
    }
}

TEST_F(BroeiDataOptDlgTest, ImportsSwitchTheActiveOnlyFilterOffAndRunTheirLists)
{
    TBroeiDataOptDlg &d = openDlg();
    ASSERT_TRUE(d.SizesActiefCheckBox->isChecked());
    EXPECT_EQ(d.RecordCountLabel->text(), QStringLiteral("3 records"));
    // Switched on first, so that the import can be seen to switch it off.
    d.GeslachtenActiefCheckBox->setChecked(true);
    QList<TCodeListImportRequest> requests;
    // Takes the place of the import and only records the request. The dialog has to be disabled
    // while it runs, which can be seen only from in here.
    CodeListImportHook() = [&](const TCodeListImportRequest &r) {
        EXPECT_FALSE(d.isEnabled());
        requests << r;
    };
    QStringList titles;
    OpenFileChooser() = [&](QWidget *, const QString &title, const QString &, const QString &) {
        titles << title;
        // The file need not exist, because the recording hook never opens it.
        return QStringLiteral("/tmp/C209.txt");
    };
    d.ImportSizesBtn->click();
    d.ImportGeslachtenBtn->click();
    EXPECT_FALSE(d.SizesActiefCheckBox->isChecked());
    EXPECT_FALSE(module().tbSizes->Filtered());
    EXPECT_EQ(d.RecordCountLabel->text(), QStringLiteral("4 records")); // inactive 12 too
    EXPECT_FALSE(d.GeslachtenActiefCheckBox->isChecked());
    EXPECT_FALSE(module().tbGeslachtcodes->Filtered());
    EXPECT_TRUE(d.isEnabled());
    EXPECT_EQ(titles, (QStringList{"Importeer/update maat-codes uit codelijst",
                                   "Importeer/update geslachtencodes uit codelijst"}));
    ASSERT_EQ(requests.size(), 2);
    const TCodeListImportRequest &s = requests[0];
    // List 209 holds several sub-lists, so sizes have to ask for E02; list 204 below is taken
    // without a filter.
    EXPECT_EQ(s.CodeListID, 209);
    EXPECT_EQ(s.FilterValues, QStringList{"E02"});
    EXPECT_EQ(s.TableName, QStringLiteral("SIZES"));
    EXPECT_EQ(s.KeyFieldName, QStringLiteral("SIZECODE"));
    EXPECT_EQ(s.CodeListName, QStringLiteral("Maatcodes bollen"));
    EXPECT_EQ(s.LastUpdateDateField, QStringLiteral("LASTUPDATE_SIZES"));
    EXPECT_EQ(s.DataSet, module().tbSizes);
    // A file picked by hand is imported whatever date is stored for the list.
    EXPECT_TRUE(s.AlwaysUpdate);
    const TCodeListImportRequest &g = requests[1];
    EXPECT_EQ(g.CodeListID, 204);
    EXPECT_TRUE(g.FilterValues.isEmpty());
    EXPECT_EQ(g.TableName, QStringLiteral("GESLACHTEN"));
    EXPECT_EQ(g.KeyFieldName, QStringLiteral("ID"));
    EXPECT_EQ(g.CodeListName, QStringLiteral("Geslachtcodes bollen"));
    EXPECT_EQ(g.LastUpdateDateField, QStringLiteral("LASTUPDATE_GESLACHTEN"));
    EXPECT_EQ(g.DataSet, module().tbGeslachtcodes);
    EXPECT_TRUE(g.AlwaysUpdate);

    // Without the import installed the buttons say so.
    CodeListImportHook() = nullptr;
    TestEnv::ScriptedMessages msgs;
    // The file chooser from above is still installed, so the click gets as far as the missing
    // import and ends in a message.
    d.ImportSizesBtn->click();
    ASSERT_EQ(msgs->shown.size(), 1);
    EXPECT_TRUE(msgs->shown[0].text.startsWith(QStringLiteral("Error CODELIST 1")));
}

TEST_F(BroeiDataOptDlgTest, TheToolBarsShowTheirButtonsAtTheDefaultSize)
{
    TBroeiDataOptDlg &d = openDlg();
    for (const char *name : {"GeslachtenToolBar", "SizesToolBar"}) {
        auto *bar = d.findChild<QToolBar *>(QLatin1String(name));
        ASSERT_TRUE(bar) << name;
        // The bar's page is brought to the front and pending events are handled first, because a
        // page that is not shown may not have its final layout, and the width would say nothing.
        d.PageControl->setCurrentWidget(bar->parentWidget());
        QCoreApplication::processEvents();
        // No "»": every button fits.
        EXPECT_GE(bar->width(), bar->sizeHint().width()) << name;
    }
}
