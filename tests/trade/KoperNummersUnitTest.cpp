// The company codes window on the trade test database: search, the cell checks, the filter
// and the GLN to open on, closing, duplicate codes, the import request and its clean-up, and
// the main window's command.
#include "TradeDb.h"

#include "core/QVaflevunit.h"
#include "core/QVglobalDmod.h"
#include "platform/fb/FbError.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridDelegate.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/ui/FileDialog.h"
#include "trade/CodeListRoutines.h"
#include "trade/KoperNummersUnit.h"
#include "trade/QVaflevTradeLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Converts to std::string so that a failing check prints readable text.
std::string s(const QString &q)
{
    return q.toStdString();
}

// Fixture for the window tests. SetUp adds three active codes to the seeded ones, which makes six
// rows, five of them active; the row counts in the tests rest on that. A test writes its settings
// and extra rows first, then calls show(), and closes the window through its buttons, because
// closing is what commits.
class KoperNummersTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the inserts below would run on a database that was not set up.
        if (HasFatalFailure()) return;
        // Names around the seeded "Koper BV", "Kweker BV" and "Veiling X" (inactive): the first and the
        // last row in name order contain "bv" too.
        exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (8710000000011, 'Aap bv', "
             "'B', 1)");
        exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (8710000000012, 'Midden', "
             "'S', 1)");
        exec("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (8710000000013, 'Zuid Bv', "
             "'O', 1)");
        // The program's main connection explains engine errors in Dutch.
        conn.setErrorHook([](const EFbError &e) {
            // An error without an explanation gives an empty string. Otherwise the Dutch text
            // comes first and the engine's own text follows after "Melding: ", so tests can check
            // the start of the message.
            const QString expl = TQVglobalDmod::ExplainEngineError(e);
            return expl.isEmpty() ? QString() : expl + QStringLiteral("\r\nMelding: ") + e.engineText();
        });
        // Removes a filter choice that may have been stored earlier, so each test starts from the
        // default. A test that needs the filter writes the setting before show().
        settings.DeleteValue(QStringLiteral("ActiveEANcomOnly"));
    }
    void TearDown() override
    {
        // The form goes first because it was built on the connection, module and settings of the
        // base fixture. The import hook is global, so it is cleared here to keep a test's lambda
        // from being called in a later test.
        form.reset();
        CodeListImportHook() = nullptr;
        TradeDbTest::TearDown();
    }

    // Builds and shows a new window. GotoEAN is set between construction and show(), so that it is
    // known when the window opens; the default -1000 means no code to go to. On a second call the
    // new form is constructed before the assignment deletes the old one, so both exist for a
    // moment.
    TKoperNummersForm &show(qint64 gotoEAN = -1000)
    {
        module();
        form = std::make_unique<TKoperNummersForm>(conn, nullptr, mod.get(), &settings);
        form->GotoEAN = gotoEAN;
        form->show();
        return *form;
    }
    // Reads the name from the dataset, where focusedName() reads it from the grid. Checking both
    // shows that the grid focus and the current record have moved together.
    QString current() const { return form->qryEANcom->FieldByName("COMPANY_NAME")->AsString(); }
    // Gives an empty string when no row has the focus, since cellText() needs a valid row.
    QString focusedName() const
    {
        const int row = form->EANnrscxGrid->focusedRow();
        return row < 0 ? QString() : form->EANnrscxGrid->cellText(row, "COMPANY_NAME");
    }
    QColor searchColour() const { return form->ZoekEdit->palette().color(QPalette::Text); }
    QString lastMessage() { return messages->shown.isEmpty() ? QString() : messages->shown.last().text; }

    std::unique_ptr<TKoperNummersForm> form;
};

// In name order the rows are Aap bv, Koper BV, Kweker BV, Midden, Veiling X and Zuid Bv. Five
// searches for "bv" therefore give four different hits, and the fifth wraps round to Aap bv.
TEST_F(KoperNummersTest, SearchFindsNamesInAnyCaseAfterTheLastHitAndWrapsAfterTheLastRow)
{
    show();
    ASSERT_EQ(s(focusedName()), "Aap bv");
    // The spaces around the text must be ignored: "Aap bv" has nothing after "bv", so an untrimmed
    // text would not match it.
    form->ZoekEdit->setText("  bv ");
    // The first row itself, then each next hit; the last row is searched too.
    for (const char *expected : {"Aap bv", "Koper BV", "Kweker BV", "Zuid Bv", "Aap bv"}) {
        ASSERT_TRUE(form->Search()) << expected;
        EXPECT_EQ(s(focusedName()), expected);
        EXPECT_EQ(s(current()), expected);
        EXPECT_EQ(searchColour(), QColor(0, 128, 0));
        EXPECT_TRUE(form->ZoekEdit->font().bold());
    }
    // A new text starts at the first row, in the normal look.
    form->ZoekEdit->setText("midden");
    // Changing the text alone resets the index to -1 and takes away the bold font, before any
    // search is run.
    EXPECT_EQ(form->SearchRecordIndex, -1);
    EXPECT_FALSE(form->ZoekEdit->font().bold());
    EXPECT_TRUE(form->Search());
    EXPECT_EQ(s(focusedName()), "Midden");
    // Nothing found: red, and the next search starts at the top again.
    form->ZoekEdit->setText("Tulp");
    EXPECT_FALSE(form->Search());
    EXPECT_EQ(searchColour(), QColor(255, 0, 0));
    // A failed search leaves the focus on the last hit.
    EXPECT_EQ(s(focusedName()), "Midden");
    EXPECT_EQ(form->SearchRecordIndex, -1);
    // An empty text does nothing.
    form->ZoekEdit->setText("   ");
    EXPECT_FALSE(form->Search());
    EXPECT_FALSE(form->ZoekEdit->font().bold());
    EXPECT_EQ(s(focusedName()), "Midden");

    // The view as the user sees it, captions first.
    form->CopyToClipboard();
    const QStringList lines = QApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    // One caption line and six rows. SkipEmptyParts drops the empty piece that a closing line
    // break would give.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith("Actief\tGLN\tNaam\tRolcode\t")) << s(lines[0]);
    // The role is copied as the grid displays it: the stored code "B" of this row appears as
    // "Koper".
    EXPECT_TRUE(lines[1].contains("\tAap bv\tKoper\t")) << s(lines[1]);
    form->SluitenButton->click();
}

// Drives the grid's delegate directly: for each case it creates the cell editor, types the text
// and writes it back, as in-place editing would. An accepted text must reach the dataset field
// without a message; a refused one must leave the field as it was and show the message with
// caption and text.
TEST_F(KoperNummersTest, CellsRefuseAWrongEmailTextOrGlnWithADutchMessage)
{
    show();
    TGridView *grid = form->EANnrscxGrid;
    auto *delegate = qobject_cast<TGridDelegate *>(grid->treeView()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const int row = grid->rows().first();
    struct Case
    {
        const char *column, *caption, *text;
        bool accepted;
    };
    // An e-mail cell may hold several addresses, split by a semicolon or a comma, but an empty one
    // between two semicolons is refused. A GLN must be a whole number, so "871000000009,5" fails
    // on its decimal comma.
    const Case cases[] = {
        {"EMAIL", "E-mail", "a@b.nl; inkoop@bollen.com", true},
        {"EMAIL", "E-mail", "a@b.nl,c.d@e-f.de", true},
        {"EMAIL", "E-mail", "verkoop@bollen", false},
        {"EMAIL", "E-mail", "a@b.nl;;c@d.nl", false},
        {"EAN", "GLN", "8710000000099", true},
        {"EAN", "GLN", "871000000009,5", false},
        {"EAN", "GLN", "GLN871", false},
    };
    for (const Case &c : cases) {
        messages->shown.clear();
        const int col = grid->gridData().columnIndex(c.column);
        // The row number belongs to the source data, so it is translated to a view index here; the
        // view may sort or filter the rows differently.
        const QModelIndex cell = grid->viewModel()->indexOfSourceRow(row, TGridViewModel::columnOf(col));
        // The editor has the viewport as parent, but the unique_ptr deletes it at the end of each
        // round, before the next case creates its own.
        std::unique_ptr<QWidget> editor(
            delegate->createEditor(grid->treeView()->viewport(), QStyleOptionViewItem(), cell));
        auto *line = qobject_cast<QLineEdit *>(editor.get());
        ASSERT_NE(line, nullptr) << c.text;
        const QString before = form->qryEANcom->FieldByName(c.column)->AsString();
        line->setText(c.text);
        delegate->setModelData(line, grid->viewModel(), cell);
        // Lets queued events run, so that a message shown with a delay is counted before the
        // checks.
        QApplication::processEvents();
        if (c.accepted) {
            EXPECT_EQ(s(form->qryEANcom->FieldByName(c.column)->AsString()), c.text);
            EXPECT_TRUE(messages->shown.isEmpty()) << c.text;
        } else {
            EXPECT_EQ(form->qryEANcom->FieldByName(c.column)->AsString(), before) << c.text;
            EXPECT_EQ(lastMessage(), TGridView::invalidInputText(c.caption, c.text));
        }
    }
    // Drops the accepted test values, so that closing the window has no changed record to post.
    form->qryEANcom->Cancel();
    form->SluitenButton->click();
}

// The filter would hide an inactive code, so opening on one has to switch the filter off, and
// closing then stores that new state.
TEST_F(KoperNummersTest, OpensOnTheCodeToGoToAndDropsTheFilterForAnInactiveOne)
{
    settings.WriteBool("ActiveEANcomOnly", true);
    show(Agent9); // "Veiling X", inactive
    EXPECT_FALSE(form->ActiveOnlyCheckBox->isChecked());
    EXPECT_FALSE(form->qryEANcom->Filtered());
    EXPECT_EQ(s(focusedName()), "Veiling X");
    EXPECT_EQ(form->qryEANcomEAN->AsLargeInt(), Agent9);
    form->SluitenButton->click();
    // The default passed here is true, so a false result can only come from the value stored on
    // closing.
    EXPECT_FALSE(settings.ReadBool("ActiveEANcomOnly", true));

    // An active code keeps the filter; no code to go to leaves the first row.
    settings.WriteBool("ActiveEANcomOnly", true);
    // Both -1000 and 0 count as no code to go to and leave the focus on the first row, "Aap bv".
    for (qint64 gotoEAN : {Seller, qint64(-1000), qint64(0)}) {
        show(gotoEAN);
        EXPECT_TRUE(form->ActiveOnlyCheckBox->isChecked());
        EXPECT_EQ(s(focusedName()), gotoEAN == Seller ? "Kweker BV" : "Aap bv") << gotoEAN;
        EXPECT_EQ(form->EANnrscxGrid->rows().size(), 5); // "Veiling X" filtered out
        form->SluitenButton->click();
    }
}

TEST_F(KoperNummersTest, ClosingCommitsAndTheTradeModuleSeesTheChange)
{
    show();
    ASSERT_TRUE(form->qryEANcom->Locate("EAN", Buyer));
    form->qryEANcom->Edit();
    form->qryEANcom->FieldByName("COMPANY_NAME")->SetAsString("Koper en Zn BV");
    form->qryEANcom->Post();
    // A new code is a buyer.
    form->qryEANcom->Insert();
    // The role is read straight after Insert(), before any field is set, so "B" is the default
    // given to a new record.
    EXPECT_EQ(s(form->qryEANcom->FieldByName("ROLE_CODE")->AsString()), "B");
    form->qryEANcom->FieldByName("EAN")->SetAsLargeInt(8710000000077);
    form->qryEANcom->FieldByName("COMPANY_NAME")->SetAsString("Nieuw");
    form->ActiveOnlyCheckBox->setChecked(true);
    form->SelectButton->click(); // posts the insert
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);

    // A second connection does not see uncommitted changes of the first, so finding the rows here
    // proves that closing the window committed them.
    TFbConnection other;
    other.attach(params);
    TFbTransaction tr(other);
    tr.start();
    EXPECT_EQ(s(TFbStatement::selectValue(tr, "SELECT COMPANY_NAME FROM EANCOMNRS WHERE EAN = 8710000000001")
                    .toString()),
              "Koper en Zn BV");
    EXPECT_EQ(s(TFbStatement::selectValue(tr, "SELECT ROLE_CODE FROM EANCOMNRS WHERE EAN = 8710000000077")
                    .toString()),
              "B");
    tr.commit();
    // The test does not refresh the module's own query itself; the new name must be there as a
    // result of closing the window.
    EXPECT_EQ(s(mod->qryEANcom->Lookup("EAN", Buyer, "COMPANY_NAME").toString()), "Koper en Zn BV");
    // The default is false, so true shows that the ticked box was stored on closing.
    EXPECT_TRUE(settings.ReadBool("ActiveEANcomOnly", false));
}

// Closing first posts the pending insert. The key already exists, so the post fails, and the
// window must stay open with the record still in insert state, leaving the user's input to be
// corrected or undone.
TEST_F(KoperNummersTest, ADuplicateGlnIsExplainedAndStaysInEdit)
{
    show();
    form->qryEANcom->Insert();
    form->qryEANcom->FieldByName("EAN")->SetAsLargeInt(Buyer);
    form->qryEANcom->FieldByName("COMPANY_NAME")->SetAsString("Dubbel");
    form->SluitenButton->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->qryEANcom->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(lastMessage().startsWith("Database fout: sleutelwaarde bestaat reeds")) << s(lastMessage());
    // Esc in the grid undoes the row, then the window closes.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the tree view, so the test does not depend on which widget has the keyboard
    // focus.
    QApplication::sendEvent(form->EANnrscxGrid->treeView(), &esc);
    EXPECT_EQ(form->qryEANcom->State(), TDataSetState::dsBrowse);
    form->SluitenButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(committed("SELECT COUNT(*) FROM EANCOMNRS WHERE COMPANY_NAME = 'Dubbel'").toInt(), 0);
}

// With every code inactive the active-only filter would leave an empty grid, so the command must
// switch it off; all six rows then stay visible.
TEST_F(KoperNummersTest, DeactivatingAllDropsTheFilterAndAsksFirst)
{
    settings.WriteBool("ActiveEANcomOnly", true);
    show();
    // The answer has to be ready before the trigger, because the question is asked while the
    // action runs.
    messages->answers = {mrYes};
    form->AllInactiveAction->trigger();
    EXPECT_TRUE(lastMessage().startsWith("Wilt u echt alle Bedrijfscodes deactiveren?"));
    EXPECT_FALSE(form->ActiveOnlyCheckBox->isChecked());
    EXPECT_EQ(form->EANnrscxGrid->rows().size(), 6);
    EXPECT_EQ(form->EANnrscxGrid->footerText("COMPANY_NAME"), "Totaal 6 codes");
    // Not yet committed: the window's transaction holds it until it closes.
    EXPECT_EQ(committed("SELECT COUNT(*) FROM EANCOMNRS WHERE ACTIVE = 1").toInt(), 5);
    form->SluitenButton->click();
    EXPECT_EQ(committed("SELECT COUNT(*) FROM EANCOMNRS WHERE ACTIVE = 1").toInt(), 0);
}

TEST_F(KoperNummersTest, ImportAsksAboutTheCleanUpAndHandsOverTheCompanyCodeRequest)
{
    // Clean-up candidates: above the limit and never extended (goes), at the limit (stays),
    // above with an e-mail (stays), a small code without flag (stays), inactive and unused
    // (goes), inactive but the agent party of letters ("Veiling X", stays).
    for (const char *sql : {
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME) VALUES (1000000000001, 'Lijstcode')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME) VALUES (1000000000000, 'Op de grens')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, EMAIL) VALUES (1000000000002, 'Met mail', 'x@y.nl')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME) VALUES (5, 'Klein')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE) VALUES (8710000000066, 'Uit', 0)",
         })
        exec(sql);
    show();
    // No import hook has been set at this point, so the click must end in the error message
    // instead of an import.
    form->ImportBtn->click();
    EXPECT_TRUE(lastMessage().startsWith("Error CODELIST 1"));

    QList<TCodeListImportRequest> requests;
    QStringList goneInImport;
    // Stands in for the import: it keeps the request and lists the codes its delete condition
    // selects, without deleting them. That allows the condition itself to be compared with the
    // number named in the question.
    CodeListImportHook() = [&](const TCodeListImportRequest &r) {
        requests << r;
        // The clean-up as the import runs it, in the window's transaction.
        TQuery q(conn);
        // Shares the transaction of the window's dataset, so the query also sees changes the
        // window has not committed yet.
        q.SetTransaction(&r.DataSet->Transaction());
        q.SetSQL("SELECT EAN FROM EANCOMNRS " + r.DeleteCondition() + " ORDER BY EAN");
        // The limit is bound as a parameter of the delete condition. With 1000000000000, the code
        // 1000000000001 is selected and 1000000000000 itself is not.
        q.ParamByName("LARGEINTFLDNAME").SetAsLargeInt(r.MinLargeIntValue);
        q.Open();
        while (!q.Eof()) {
            goneInImport << q.FieldByName("EAN")->AsString();
            q.Next();
        }
    };
    QTemporaryDir tmp;
    const QString file = tmp.filePath("C251_20240301.txt");
    {
        // The inner block destroys the QFile, which flushes and closes it, before the import gets
        // the path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("251;8710000000301;Nieuw bedrijf\n");
    }
    QString askedTitle, askedFolder, askedFilter;
    const TOpenFileChooser previous = OpenFileChooser();
    OpenFileChooser() = [&](QWidget *, const QString &title, const QString &dir, const QString &filter) {
        askedTitle = title;
        askedFolder = dir;
        askedFilter = filter;
        return QString(file);
    };
    // Puts the global file chooser back on every way out, including the early return of a failed
    // ASSERT.
    auto restore = qScopeGuard([&] { OpenFileChooser() = previous; });

    form->ActiveOnlyCheckBox->setChecked(true);
    messages->answers = {mrNo};
    form->ImportBtn->click();
    EXPECT_TRUE(requests.isEmpty()); // said no to the clean-up
    // The filter is switched off even though the import was then refused.
    EXPECT_FALSE(form->ActiveOnlyCheckBox->isChecked());
    // The two are 1000000000001 and 8710000000066, the same codes the hook must find later.
    EXPECT_TRUE(lastMessage().startsWith("Voor de import worden 2 bedrijfscodes verwijderd"))
        << s(lastMessage());
    EXPECT_EQ(s(askedTitle), "Importeer/update bedrijfscodes uit EDIbulb codelijst");
    EXPECT_EQ(askedFolder, CodelistFolder);
    EXPECT_TRUE(askedFilter.startsWith("EDIbulb bedrijfscodelijst (C251*.txt);;"
                                       "EDIbulb bedrijfscodelijst+vervallen (F251*.txt)"));

    messages->answers = {mrYes};
    form->ImportBtn->click();
    ASSERT_EQ(requests.size(), 1);
    const TCodeListImportRequest &r = requests[0];
    EXPECT_EQ(r.FileName, file);
    // Compared with a margin of one second, since the file time passes through another date type.
    EXPECT_LT(qAbs(r.CodeListDateTime.toQDateTime().msecsTo(QFileInfo(file).lastModified())), 1000);
    EXPECT_EQ(r.DataSet, form->qryEANcom);
    EXPECT_EQ(r.CodeListID, 251);
    EXPECT_TRUE(r.AlwaysUpdate);
    EXPECT_EQ(s(r.TableName), "EANCOMNRS");
    EXPECT_EQ(s(r.KeyFieldName), "EAN");
    EXPECT_EQ(s(r.CodeListName), "EDIbulb bedrijfscodes");
    EXPECT_EQ(s(r.LastUpdateDateField), "LASTUPDATE_EANCOMCODES");
    EXPECT_EQ(r.ImportColumns,
              QStringList({"EAN", "COMPANY_NAME", "LEVEL_CODE", "ROLE_CODE", "ORGCODE", "KVK", "LEGAL_NAME",
                           "STREET_NAME", "STREET_NUMBER", "STREET_NUMBER_SUFFIX", "POSTCODE", "CITY_NAME",
                           "COUNTRY_CODE"}));
    // There are 14 file columns against 13 table columns. In the test file field 0 holds the list
    // number 251, field 1 the code and field 2 the name, so the table columns start at field 1.
    EXPECT_EQ(r.FileColumns, QList<int>({0, 1, 2, 6, 7, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_TRUE(r.FilterColumns.isEmpty());
    EXPECT_TRUE(r.DeleteFirst);
    EXPECT_EQ(r.MinLargeIntValue, 1000000000000LL);
    EXPECT_EQ(goneInImport, QStringList({"1000000000001", "8710000000066"}));
    form->SluitenButton->click();
}

// The program's own import behind the button: the codes the question counted are gone
// after Yes, in the same transaction as the new codes of the file.
TEST_F(KoperNummersTest, ImportRemovesTheCodesItAskedAbout)
{
    for (const char *sql : {
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME) VALUES (1000000000001, 'Lijstcode')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME) VALUES (1000000000000, 'Op de grens')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, EMAIL) VALUES (1000000000002, 'Met mail', 'x@y.nl')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ACTIVE) VALUES (8710000000066, 'Uit', 0)",
         })
        exec(sql);
    // Installs the real import in place of a test lambda, so the clean-up and the merge are
    // carried out on the database; TearDown removes it again.
    InstallCodeListImportHook();
    QTemporaryDir tmp;
    const QString file = tmp.filePath("C251_20240301.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("251;8710000000301;Nieuw bedrijf\n");
    }
    const TOpenFileChooser previous = OpenFileChooser();
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) {
        return QString(file);
    };
    auto restore = qScopeGuard([&] { OpenFileChooser() = previous; });
    // Gives the codes that still exist as one sorted, comma-separated text, so a single comparison
    // shows both what was deleted and what was added.
    const QString codes =
        "SELECT LIST(EAN, ',') FROM (SELECT EAN FROM EANCOMNRS WHERE EAN IN (1000000000000, "
        "1000000000001, 1000000000002, 8710000000066, 8710000000301, 8710000000009) "
        "ORDER BY EAN)";
    const QString all = "1000000000000,1000000000001,1000000000002,8710000000009,8710000000066";

    show();
    // The first answer is for the clean-up question, the second for the message with the result.
    messages->answers = {mrYes, mrOk};
    form->ImportBtn->click();
    // The size is tested first in the same expression, so that shown[0] is not read from too short
    // a list.
    EXPECT_TRUE(messages->shown.size() >= 2 &&
                messages->shown[0].text.startsWith("Voor de import worden 2 bedrijfscodes verwijderd"));
    EXPECT_TRUE(lastMessage().contains("alle oude 2 records verwijderd\r\n1 records toegevoegd"))
        << s(lastMessage());
    // Not yet committed: the window's transaction holds the clean-up and the merge.
    EXPECT_EQ(committed(codes).toString(), all);
    form->SluitenButton->click();
    // Gone: the unused list code and the inactive one; kept: the limit, the extended code and the
    // inactive agent party of the letters.
    EXPECT_EQ(committed(codes).toString(), "1000000000000,1000000000002,8710000000009,8710000000301");
}

// Checks which code the main window passes to the codes window: the buyer of the current letter on
// the first tab, the seller after switching to the second. The dialog itself is replaced, so no
// modal loop runs.
TEST_F(KoperNummersTest, MainWindowOpensTheCodesOnTheLettersPartner)
{
    // Gives letter 3 a seller and is done before module() is called, so that the module's query
    // reads the new value.
    exec("UPDATE KBRIEVEN SET SELLER = 8710000000002 WHERE ID = 3");
    TQuivaneMainForm main;
    TQVaflevTradeLink link(main, listSource.get(), module());
    std::unique_ptr<QObject> command = BindCompanyCodesCommand(main, module());
    EXPECT_TRUE(main.BedrijfscodestBtn->isEnabled());
    QList<qint64> opened;
    QList<bool> selectShown;
    const auto previous = TKoperNummersForm::TestSeams.ShowModal;
    // Replaces the modal call, which would otherwise wait for a user. It records the code and the
    // state of the select button, then returns as if the window was cancelled.
    TKoperNummersForm::TestSeams.ShowModal = [&](TKoperNummersForm &w) {
        opened << w.GotoEAN;
        // The window is never shown here, so isVisible() would be false in any case. isVisibleTo()
        // tells whether the button would appear once its window does.
        selectShown << w.SelectButton->isVisibleTo(&w);
        return int(QDialog::Rejected);
    };
    auto restore = qScopeGuard([&] { TKoperNummersForm::TestSeams.ShowModal = previous; });

    ASSERT_TRUE(module().qryKBrieven->Locate("ID", 1));
    main.BedrijfscodestBtn->click();
    main.InkVerkTabControl->setCurrentIndex(1);
    ASSERT_TRUE(module().qryKBrieven->Locate("ID", 3));
    main.BedrijfscodestBtn->click();
    EXPECT_EQ(opened, QList<qint64>({Buyer, Seller}));
    EXPECT_EQ(selectShown, QList<bool>({false, false}));
    // The returned object keeps the command alive: destroying it must disable the button again.
    command.reset();
    EXPECT_FALSE(main.BedrijfscodestBtn->isEnabled());
}

} // namespace
