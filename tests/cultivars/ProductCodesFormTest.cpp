#include "cultivars/ProductCodesForm.h"
#include "core/CodeListImport.h"
#include "core/InfoMemoForm.h"
#include "core/QVInstAlg.h"
#include "cultivars/CdataForm.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Field.h"
#include "platform/grid/GridView.h"
#include "platform/ui/FileDialog.h"
#include "tests/cultivars/CultivarDb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <memory>

namespace {

// The trade module's product-code import as the window calls it.
class TFakeTradeCodes : public ITradeProductCodes
{
public:
    void OpenTradeProductCodes() override {}
    int ImportQuivaneProductcodelist(const QString &AFileName, const QString &LastUpdateDateField, QString &,
                                     bool ShowResultInfoMsgDlg, bool AlwaysUpdate, TDateTime) override
    {
        // Recorded before the throw below, so a failing call leaves its entry too; joining with
        // "|" lets one string check both arguments.
        files << AFileName + "|" + LastUpdateDateField;
        shownAndForced = ShowResultInfoMsgDlg && AlwaysUpdate;
        if (fail) throw EQuivaneError(QStringLiteral("Error CODE 5"), QStringLiteral("Kapot"));
        return cliCompleted;
    }
    QStringList files;
    bool shownAndForced = false;
    bool fail = false;
};

// The seeded product codes 1001 "Tulipa Apeldoorn" and 2002 "Tulp Rood" with 3003 "Narcis Tulpenweg"
// (inactive) and 4004 "Iris Blauw", on a query like the trade module's.
class ProductCodesFormTest : public CultivarDbTest
{
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before conn is used.
    void SetUp() override
    {
        CultivarDbTest::SetUp();
        if (HasFatalFailure()) return;
        // A stored filter would hide code 3003 and shift the record counts.
        settings.DeleteValue(QStringLiteral("ActiveArtikelCodesOnly"));
        exec("INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, ACTIVE) VALUES (3003, 'Narcis Tulpenweg', "
             "0)");
        exec("INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, ACTIVE) VALUES (4004, 'Iris Blauw', 1)");
        query = std::make_unique<TQuery>(conn);
        // NULLIF turns an empty own name into null, so COALESCE passes on to the next name.
        // Sorting by code puts 1001 at row index 0, which the search test counts on.
        query->SetSQL(QStringLiteral("SELECT P.*, COALESCE(NULLIF(P.EIGENNAAM,''), P.CULTIVAR, P.SHORTNAME,\n"
                                     "    P.PRODUCTNAAM) AS DISPLAYNAME\nFROM PRODUCTCODES P\n"
                                     "ORDER BY P.PRODUCTCODE"));
        query->UpdateTable = QStringLiteral("PRODUCTCODES");
        query->KeyFields = QStringLiteral("PRODUCTCODE");
        source = std::make_unique<TDataSource>(query.get());
        // The module gets plain pointers; ownership stays with the fixture.
        module().TradeProductCodes = {query.get(), source.get(), &trade};
        DMod = &module();
        chooser = OpenFileChooser();
    }

    // The window goes first, while the module, query and source it works with still exist. The
    // source goes before the query it was built on, and the query before the base class takes down
    // the connection.
    void TearDown() override
    {
        OpenFileChooser() = chooser;
        form.reset();
        DMod = nullptr;
        source.reset();
        query.reset();
        CultivarDbTest::TearDown();
    }

    // The code must be set before show(), which positions the query; -1 asks for no particular
    // code. To reopen, reset form first: make_unique builds the new window before the assignment
    // destroys the old one, and both would work on one query.
    TProductCodesForm &openForm(qint64 code = -1)
    {
        form = std::make_unique<TProductCodesForm>();
        form->GotoPRODUCTCODE = code;
        form->show();
        return *form;
    }

    qint64 current() { return query->FieldByName(QStringLiteral("PRODUCTCODE"))->AsLargeInt(); }

    TFakeTradeCodes trade;
    std::unique_ptr<TQuery> query;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<TProductCodesForm> form;
    TOpenFileChooser chooser;
};

} // namespace

TEST_F(ProductCodesFormTest, OpensOnAKnownCodeAndOnTheFirstForAnUnknownOne)
{
    openForm(2002);
    EXPECT_EQ(current(), 2002);
    EXPECT_EQ(form->ProductCodesGrid->focusedRow(), query->CurrentRow());
    form.reset();
    openForm(9999);
    EXPECT_EQ(current(), 1001);
    form.reset();
    openForm();
    EXPECT_EQ(current(), 1001);
}

// Matching ignores case and looks inside words: "tulp" hits "Tulp Rood" and "Narcis Tulpenweg" but
// not "Tulipa Apeldoorn". The hits therefore run 2002, 3003 and back to 2002.
TEST_F(ProductCodesFormTest, SearchGoesToTheNextHitAndRoundToTheTop)
{
    TProductCodesForm &f = openForm();
    f.ZoekEdit->setText(QStringLiteral("tulp")); // "Tulp Rood" 2002, "Narcis Tulpenweg" 3003
    EXPECT_TRUE(f.Search());
    EXPECT_EQ(current(), 2002);
    EXPECT_TRUE(f.ZoekEdit->font().bold());
    EXPECT_TRUE(f.Search());
    EXPECT_EQ(current(), 3003);
    EXPECT_TRUE(f.Search());
    EXPECT_EQ(current(), 2002);

    // A hit on the first row is not found again by the next search.
    f.ZoekEdit->setText(QStringLiteral("apeldoorn"));
    f.ResetSearch();
    EXPECT_TRUE(f.Search());
    EXPECT_EQ(current(), 1001);
    EXPECT_EQ(f.SearchState().LastHit(), 0);
    f.ZoekEdit->setText(QStringLiteral("tulipa"));
    EXPECT_TRUE(f.Search()); // round once: the same one row again
    EXPECT_EQ(current(), 1001);

    // A miss returns false and leaves the cursor where it was.
    f.ZoekEdit->setText(QStringLiteral("roos"));
    EXPECT_FALSE(f.Search());
    EXPECT_EQ(current(), 1001);
    f.ZoekEdit->setText(QStringLiteral("   "));
    EXPECT_FALSE(f.Search());
}

// Next starts one past the last hit and wraps. With "tulp" it gives 0, then 2, then 0 again;
// "iris", the single match, comes back as 1 after a full round. A miss returns -1 but keeps
// LastHit at 1.
TEST_F(ProductCodesFormTest, SearchStateFromTheFirstRowOnAfterAReset)
{
    TProductCodesSearch s;
    const QStringList names = {"Tulp A", "Iris", "Tulp B"};
    EXPECT_EQ(s.Next("tulp", names), 0);
    EXPECT_EQ(s.Next("tulp", names), 2);
    EXPECT_EQ(s.Next("tulp", names), 0);
    s.Reset();
    EXPECT_EQ(s.LastHit(), -1);
    EXPECT_EQ(s.Next("iris", names), 1);
    EXPECT_EQ(s.Next("iris", names), 1);
    EXPECT_EQ(s.Next("roos", names), -1);
    EXPECT_EQ(s.LastHit(), 1);
}

// With the filter on, three of the four codes show, as 3003 is inactive. Once all are inactive the
// filter would leave an empty list, so the window drops the filter and stores that choice.
TEST_F(ProductCodesFormTest, AllInactiveWithTheBoxCheckedListsEverythingAndUnchecksIt)
{
    settings.WriteBool(QStringLiteral("ActiveArtikelCodesOnly"), true);
    TProductCodesForm &f = openForm();
    ASSERT_TRUE(f.ActiefCheckBox->isChecked());
    EXPECT_EQ(query->RecordCount(), 3);
    TestEnv::ScriptedMessages msgs;
    msgs->answers = {mrYes};
    f.SetAllActive(false);
    EXPECT_FALSE(f.ActiefCheckBox->isChecked());
    // The default passed is true, so only a stored false satisfies this.
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("ActiveArtikelCodesOnly"), true));
    EXPECT_EQ(query->RecordCount(), 4);
    EXPECT_EQ(committed("SELECT COUNT(*) FROM PRODUCTCODES WHERE ACTIVE = 1").toInt(), 0);

    // The user's check filters again.
    f.ActiefCheckBox->click();
    EXPECT_EQ(query->RecordCount(), 0);
    msgs->answers = {mrYes};
    f.SetAllActive(true);
    EXPECT_EQ(query->RecordCount(), 4);
}

// The filter starts on so that its removal by the import can be seen. The chooser replaces the
// file dialog and returns a fixed path; the fake only records that path, so no such file has to
// exist.
TEST_F(ProductCodesFormTest, ImportRunsThroughTheTradeModuleAndShowsAllCodes)
{
    settings.WriteBool(QStringLiteral("ActiveArtikelCodesOnly"), true);
    TProductCodesForm &f = openForm();
    OpenFileChooser() = [](QWidget *, const QString &title, const QString &, const QString &filter) {
        EXPECT_EQ(title, QStringLiteral("Importeer/update productcodes uit codelijst"));
        EXPECT_TRUE(filter.startsWith(QStringLiteral("EDIbulb product codelijst (C201*.txt)")));
        return QStringLiteral("/tmp/C201.txt");
    };
    f.ImportBtn->click();
    EXPECT_EQ(trade.files, QStringList{"/tmp/C201.txt|LASTUPDATE_PRODUCTCODES"});
    EXPECT_TRUE(trade.shownAndForced);
    EXPECT_FALSE(f.ActiefCheckBox->isChecked());
    EXPECT_EQ(query->RecordCount(), 4);
    EXPECT_TRUE(f.isEnabled());

    // A failing import shows its error and the window is enabled again.
    trade.fail = true;
    TestEnv::ScriptedMessages msgs;
    f.ImportBtn->click();
    EXPECT_TRUE(f.isEnabled());
    // Fatal, because last() must not be called on an empty list.
    ASSERT_FALSE(msgs->shown.isEmpty());
    EXPECT_TRUE(msgs->shown.last().text.contains(QStringLiteral("Kapot")));

    // Without the trade module the import says so.
    module().TradeProductCodes.Trade = nullptr;
    form.reset();
    TProductCodesForm &bare = openForm();
    bare.ImportBtn->click();
    EXPECT_TRUE(msgs->shown.last().text.startsWith(QStringLiteral("Error CODELIST 1")));
}

TEST_F(ProductCodesFormTest, EditorOpensTheCodesOnTheCultivarsBulbCode)
{
    exec("UPDATE CDATA SET BOLPRODUCTCODE = 4004 WHERE ID = 1");
    TCdataForm editor;
    editor.show();
    gotoCultivar(1);
    ASSERT_TRUE(editor.ProductcodesBtn->isEnabled());
    // Matches neither a code nor the -1 default, so a window that never appeared fails the
    // comparison.
    qint64 shown = -2;
    // Queued before the click, because the click does not return while the codes window is open.
    // The timer fires in that window's event loop, notes the current code and closes it.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TProductCodesForm *>(w); f && f->isVisible()) {
                shown = current();
                f->close();
            }
    });
    editor.ProductcodesBtn->click();
    EXPECT_EQ(shown, 4004);
    editor.close();
}

// "Instellingen" opens the general settings dialog modally on its maintenance page; without the
// dialog the button stays disabled.
TEST_F(ProductCodesFormTest, SettingsButtonShowsTheGeneralSettingsOnTheirMaintenancePage)
{
    EXPECT_FALSE(openForm().SettingsBtn->isEnabled());
    form.reset();

    TQVInstAlgForm::TestSeams.printers = [] { return QStringList(); };
    // Locals are destroyed in reverse order: the runner is restored and the global pointer cleared
    // before the dialog dies, and the seams outlast the dialog.
    const auto seams = qScopeGuard([] { TQVInstAlgForm::TestSeams = {}; });
    TQVInstAlgForm general(nullptr, &settings);
    QVInstAlgForm = &general;
    const auto global = qScopeGuard([] { QVInstAlgForm = nullptr; });
    // Starts on another page, so that landing on the maintenance page must be the button's doing.
    general.PageControl1->setCurrentWidget(general.DBtabSheet);
    const TModalWindowRunner runner = ModalWindowRunner();
    const auto restore = qScopeGuard([runner] { ModalWindowRunner() = runner; });
    QWidget *page = nullptr;
    int runs = 0;
    // Stands in for the modal loop: it notes the page at the moment the dialog would appear and
    // returns at once.
    ModalWindowRunner() = [&](QDialog &d) {
        ++runs;
        EXPECT_EQ(&d, &general);
        page = general.PageControl1->currentWidget();
        return int(QDialog::Rejected);
    };
    TProductCodesForm &f = openForm();
    ASSERT_TRUE(f.SettingsBtn->isEnabled());
    f.SettingsBtn->click();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(page, general.MaintenanceTabSheet);
}
