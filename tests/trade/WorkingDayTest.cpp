// A trader's working day on a fresh database, through the windows: a list, a purchase and a sale
// letter with lots and conditions (one price typed into the lots grid), a delivery note with
// package lines, the letter and the note printed to PDF, a backup, the database file damaged,
// the restore, and everything found back.
#include "TradeDb.h"
#include "WindowChild.h"

#include "core/InfoMemoForm.h"
#include "core/QVglobalDmod.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/ui/FileDialog.h"
#include "tests/support/ExecSql.h"
#include "tests/support/GlobalModulesTest.h"
#include "tests/support/PdfText.h"
#include "trade/KBlijstUnit.h"
#include "trade/KbriefUnit.h"
#include "trade/KoperNummersUnit.h"
#include "trade/NotaUnit.h"
#include "trade/PrintEditReportFrame.h"
#include "trade/QVaflevCommands.h"
#include "trade/TradeTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Plays one user's day against real windows by replacing their modal loops with callbacks: each
// ShowModal hook gets the form, fills it, presses its OK handler and hands back the result. The
// fixture works on two levels, dm for opening, backing up and restoring the database, and conn
// with the trade objects that startDay builds and closeDay drops. Texts read back from the PDFs
// are checked against the values typed earlier, and again after the restore. The numbers here also
// stand as literals in SetUp's company table and in the INSERT statements, so change them
// together.
constexpr qint64 OwnGln = 8719999999999;
constexpr qint64 Keukenhof = 8710000000044; // the buyer, no first name, country not in the list
constexpr qint64 Kweker = 8710000000002;    // the grower

// The user at the screen: answers Yes where it is offered, else OK.
class AnsweringUser : public IMessageService
{
public:
    // Grows until the test clears it, so errors() covers all messages since the last clear.
    QList<TShownMessage> shown;
    int show(TMsgDlgType type, const QString &text, TMsgDlgButtons buttons, TMsgDlgBtn, QWidget *) override
    {
        // Yes wins over OK when both are offered, so a Yes/No question gets mrYes and a plain
        // notice gets mrOk. A box with neither is cancelled. The default button passed by the
        // caller is ignored.
        const int result = (buttons & mbYes) ? mrYes : (buttons & mbOK) ? mrOk : mrCancel;
        shown.append({type, text, buttons, result});
        return result;
    }
    // Joins only the mtError messages, one per line. Warnings and questions stay in shown but do
    // not count, so an empty result means that no error box appeared.
    QString errors() const
    {
        QStringList out;
        for (const TShownMessage &m : shown)
            if (m.type == TMsgDlgType::mtError) out << m.text;
        return out.join(QStringLiteral("\n"));
    }
};

// Holds the objects of a trading day and the hooks that stand in for the user. Several hooks and
// pointers are process-wide, so whatever SetUp, startDay or the test sets there has to be put back
// or cleared in TearDown or closeDay, or the next test would call into a destroyed fixture.
class WorkingDayTest : public GlobalModulesTest
{
protected:
    WorkingDayTest()
        : GlobalModulesTest(false,
                            {"LastBUdatetime", "BUincludedbase", "BUconfirm", "BUemail", "LevNotaVoorgeprint",
                             "LevNotaPDFdesignFileName", "KoopbriefPrintCount", "ActiveEANcomOnly"})
    {
    }

    void SetUp() override
    {
        GlobalModulesTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // The macro is joined to the slash at compile time, so it must be defined as a string
        // literal.
        StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
        // Clears out folders that an earlier run may have filled, so this day starts without old
        // reports or attachments.
        QDir(ReportsFolder).removeRecursively();
        QDir(LevNotaAttachmentsFolder).removeRecursively();
        QDir(OrderAttachmentsFolder).removeRecursively();
        // Keeps the current hooks for TearDown to put back.
        oldRunner = ModalWindowRunner();
        oldChooser = OpenFileChooser();
        oldLetterModal = TKbriefForm::TestSeams.ShowModal;
        oldCodesModal = TKoperNummersForm::TestSeams.ShowModal;
        // Dialogs that go through the general runner end at once as rejected, so none can wait for
        // a user. The letter, note and company code windows have hooks of their own.
        ModalWindowRunner() = [](QDialog &) { return int(QDialog::Rejected); };
        auto answering = std::make_unique<AnsweringUser>();
        // The raw pointer is taken before the move, because the message service owns the object
        // from then on. It stays usable until TearDown puts the previous service back.
        user = answering.get();
        previousService = SetMessageService(std::move(answering));
        // The PDF checks look for these same values, such as "Stationsweg 4" and "KvK 28012345",
        // so a change here needs one there.
        const std::pair<const char *, const char *> company[] = {
            {"GLN", "8719999999999"},       {"BedrNaam", "Bollenhandel Eigen BV"},
            {"BedrAdres", "Stationsweg 4"}, {"BedrPCPlaats", "2161 AB Lisse"},
            {"Bedrtel", "0252-123456"},     {"Bedremail", "info@eigen.nl"},
            {"BedrKvK", "28012345"},        {"Bedrbtw", "NL001234567B01"},
        };
        for (const auto &[key, value] : company)
            reg().WriteString(QLatin1String(key), QString::fromUtf8(value));
        dm = std::make_unique<TQVglobalDmod>(nullptr, false);
        QVglobalDmod = dm.get();
        dm->OpenTheDataBase();
        ASSERT_TRUE(dm->DatabaseOpen()) << qPrintable(user->errors());
    }

    void TearDown() override
    {
        // The trade objects and their attachment go first, while dm still exists. closeDay may
        // already have run in the test; a second call finds empty pointers and a closed connection
        // and does nothing.
        closeDay();
        // The global pointer does not own the module, so it is cleared before the object behind it
        // is destroyed.
        QVglobalDmod = nullptr;
        dm.reset();
        TKbriefForm::TestSeams.ShowModal = oldLetterModal;
        TKoperNummersForm::TestSeams.ShowModal = oldCodesModal;
        // This hook was not saved in SetUp and goes back to empty, not to an earlier value. The
        // test's lambda refers to its own local variables and must not outlive it.
        TNotaForm::TestSeams.ShowModal = nullptr;
        notaForms.make = nullptr;
        ModalWindowRunner() = oldRunner;
        OpenFileChooser() = oldChooser;
        SetMessageService(std::move(previousService));
        GlobalModulesTest::TearDown();
    }

    // The program's trade side on its own attachment, as the main window holds it.
    void startDay()
    {
        // Builds from the bottom up: the connection, the lists table, its data source, the trade
        // module on both, then the letter window and the commands that use them. closeDay takes
        // them down in the reverse order, so a new object here needs its place there too.
        params.database = dbPath();
        conn.attach(params);
        lists = std::make_unique<TTable>(conn);
        lists->TableName = QStringLiteral("QUIVANEMASTER");
        lists->IndexFieldNames = QStringLiteral("ID");
        lists->Open();
        listSource = std::make_unique<TDataSource>(lists.get());
        trade = std::make_unique<TAflevDMod>(
            conn, TAflevDModLinks{.dsQuivaneMaster = listSource.get(), .Reg = &reg(), .MainForm = &mainForm});
        AflevDMod = trade.get();
        trade->NotaFormFactory = &notaForms;
        // The factory captures this, which is why TearDown empties it.
        notaForms.make = [this](TAflevDMod &owner) {
            return std::make_unique<TNotaForm>(owner, nullptr, &reg());
        };
        letterWindow = std::make_unique<TKbriefForm>(*trade, nullptr, &reg());
        commands = std::make_unique<TQVaflevCommands>(*trade, *letterWindow, nullptr, &reg());
        commands->SelectorText = [] { return QStringLiteral("Directe levering"); };
    }

    void closeDay()
    {
        // Users go before what they use, and the connection is detached last, when no dataset is
        // left on it. The global AflevDMod is cleared before the module it points to is destroyed.
        commands.reset();
        letterWindow.reset();
        AflevDMod = nullptr;
        trade.reset();
        listSource.reset();
        lists.reset();
        if (conn.isConnected()) conn.detach();
    }

    QVariant value(const QString &sql)
    {
        // Reads in a transaction of its own, so it sees what the windows have committed, not what
        // is still pending in theirs. A row missing here may have been posted but not committed.
        TFbTransaction tr(conn, {TFbTransactionOptions::Isolation::ReadCommitted, true});
        tr.start();
        return TFbStatement::selectValue(tr, sql);
    }

    TField *lot(TKbriefForm &f, const char *name)
    {
        // Takes the field from the query's current record, so the result depends on which lot the
        // query stands on.
        return Child<TQuery>(f, "qryEditKBpartijen")->FieldByName(QLatin1String(name));
    }

    // Types a value into a cell of the lots grid as a user does: double click, select all, type, Enter.
    void typeIntoLotsGrid(TKbriefForm &f, const QString &column, const QString &text)
    {
        TGridView *grid = Child<TGridView>(f, "KPpartijencxGrid");
        QTreeView *tree = grid->treeView();
        // Without a focused row the first one is used. rows() turns the position on screen into
        // the source row that the view model expects.
        const int row = grid->rows().value(grid->focusedRow() < 0 ? 0 : grid->focusedRow());
        const QModelIndex cell = grid->viewModel()->indexOfSourceRow(
            row, TGridViewModel::columnOf(grid->gridData().columnIndex(column)));
        // A fatal assertion leaves only this helper, not its caller, and it requires the helper to
        // return void.
        ASSERT_TRUE(cell.isValid()) << qPrintable(column);
        // The clicks below use viewport coordinates, so the cell has to be scrolled into view
        // first. Handling the events lets the layout settle before the position is measured.
        tree->scrollTo(cell);
        QApplication::processEvents();
        // Taken after scrollTo, so the comparison at the end sees only movement caused by the
        // editing itself.
        const int scrolled = tree->horizontalScrollBar()->value();
        const QPoint at = tree->visualRect(cell).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
        QLineEdit *editor = nullptr;
        // Hidden line edits may be left in the viewport, so only a visible one counts as the
        // opened editor.
        for (QLineEdit *e : tree->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr) << "no editor opened on " << qPrintable(column);
        // The editor sits over its own cell.
        EXPECT_TRUE(tree->visualRect(cell).intersects(editor->geometry())) << qPrintable(column);
        // Selecting everything makes the typed text replace the old value; otherwise "120" could
        // be joined to the 100 already there.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        // The grid stays where the user is typing.
        EXPECT_EQ(tree->horizontalScrollBar()->value(), scrolled) << qPrintable(column);
    }

    // A lot of 12.000 Apeldoorn 12/+ at 100 per 1000, its price then typed into the grid as 120,
    // with product condition "Klasse I".
    void enterLot(TKbriefForm &f)
    {
        f.AppendLot();
        TDataSet &lots = *Child<TQuery>(f, "qryEditKBpartijen");
        // Fields can be set only while the record is being edited or inserted. Edit is needed only
        // when AppendLot has left the dataset browsing.
        if (lots.State() == TDataSetState::dsBrowse) lots.Edit();
        // The codes 1001, 12 and 18 here and condition 5 below match rows that the test inserts
        // before the first letter.
        lot(f, "PRODUCTCODE")->SetAsInteger(1001);
        lot(f, "SIZECODE")->SetAsInteger(12);
        // With unit 18, "per 1000", the lot comes to 12000 / 1000 x 120 = 1440. Had the price
        // stayed at 100 it would be 1200, so the 1.440,00 looked for in the PDFs also proves that
        // the typed price was used.
        lot(f, "QtyVerkocht")->SetAsFloat(12000);
        lot(f, "PriceUnitCode")->SetAsInteger(18);
        lot(f, "SELLUNITPRICE")->SetAsFloat(100);
        // Stores the lot with price 100 first, so that typing 120 changes an existing value.
        lots.Post();
        typeIntoLotsGrid(f, QStringLiteral("SELLUNITPRICE"), QStringLiteral("120"));
        typeIntoLotsGrid(f, QStringLiteral("Qtyperfustvoork"), QStringLiteral("1000"));
        // Enter in the grid may leave the record in edit state, and the condition below should
        // refer to a stored lot.
        if (lots.State() != TDataSetState::dsBrowse) lots.Post();
        EXPECT_DOUBLE_EQ(lot(f, "SELLUNITPRICE")->AsFloat(), 120) << "the typed price is in the data";
        EXPECT_DOUBLE_EQ(lot(f, "Qtyperfustvoork")->AsFloat(), 1000);
        TDataSet &conditions = *Child<TQuery>(f, "qryAllKBP_CONDITIES");
        conditions.Append();
        // Ties the condition to the lot that is current in the lots query, so that query must not
        // move before this line.
        conditions.FieldByName(QStringLiteral("ID_KBPARTIJEN"))->SetAsLargeInt(lot(f, "ID")->AsLargeInt());
        conditions.FieldByName(QStringLiteral("CODE"))->SetAsInteger(5);
        conditions.Post();
    }

    // The letter printed to PDF through its letter frame; the PDF's text.
    QString printLetter(TKbriefForm &f)
    {
        const QString pdf = work.filePath(QStringLiteral("brief.pdf"));
        // Both letters print to the same path. If a print failed, the previous letter's file would
        // otherwise be read as this one's.
        QFile::remove(pdf);
        // The path is captured by value because the hook stays in the report printer after this
        // function returns.
        f.ReportPrinter().ConfigurePrinter = [pdf](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(pdf);
        };
        // Answers the design choice with OK and an empty file name, so nobody has to pick a
        // design.
        f.ReportPrinter().SelectDesign = [](QWidget *, const QString &, const QString &, QString &file, int,
                                            int, bool) {
            file.clear();
            return int(mrOk);
        };
        EXPECT_TRUE(f.PrintPreviewDesignReport(
            Child<TPrintEditReportFrame>(f, "KoopbriefPrintEditReportFrame")->PrintPreviewBitBtn, true, true,
            true));
        return PdfLayoutText(pdf);
    }

    // A new letter of the type through the main window's "Nieuw"; its number.
    QString newLetter(int tab, const std::function<void(TKbriefForm &)> &fill)
    {
        // The test uses tab 1 for the purchase and tab 0 for the sale. The main form and the trade
        // module are both set to it before the letter is made.
        mainForm.tab = tab;
        Set_In_or_Verk_Kbrieven(*trade, tab);
        QString number;
        // Runs inside EditKbrief below. It captures number and fill by reference, so it is valid
        // only during this call; the next newLetter or TearDown replaces it.
        TKbriefForm::TestSeams.ShowModal = [&](TKbriefForm &f) {
            f.show();
            f.resize(1000, 800); // the lots grid scrolls to its right-hand columns
            QApplication::processEvents();
            // Read before fill runs. If the window never opens, number stays empty, which the
            // caller checks.
            number = trade->qryKBrieven->FieldByName(QStringLiteral("Koopbriefnr"))->AsString();
            fill(f);
            f.OKBtnClick();
            return f.result();
        };
        commands->EditKbrief(true);
        return number;
    }

    std::unique_ptr<TQVglobalDmod> dm;
    // Owned by the message service, not by the fixture.
    AnsweringUser *user = nullptr;
    std::unique_ptr<IMessageService> previousService;
    TModalWindowRunner oldRunner;
    TOpenFileChooser oldChooser;
    std::function<int(TKbriefForm &)> oldLetterModal;
    std::function<int(TKoperNummersForm &)> oldCodesModal;
    // Holds the printed letters and the backup, away from the database file that the test damages.
    // The folder is removed together with the fixture.
    QTemporaryDir work;

    // The trade module keeps working with this form through a pointer, so it is declared before
    // trade and outlives it.
    FakeMainForm mainForm;
    TFbConnectParams params;
    TFbConnection conn;
    std::unique_ptr<TTable> lists;
    std::unique_ptr<TDataSource> listSource;
    TestNotaForms notaForms;
    std::unique_ptr<TAflevDMod> trade;
    std::unique_ptr<TKbriefForm> letterWindow;
    std::unique_ptr<TQVaflevCommands> commands;
};

// One long run on purpose of its data: the letters need the list, the note needs the sale lot, and
// the checks after the restore need the letter numbers, the note's ID and the PDF text gathered
// before the damage.
TEST_F(WorkingDayTest, ADayFromListToRestoredBackup)
{
    startDay();
    // The code lists the day needs (normally fetched from the code-list server).
    for (const char *sql : {
             "INSERT INTO UBDLANDCODES (UDBCODE, LAND) VALUES ('NL', 'Nederland')",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, STREET_NAME, STREET_NUMBER, POSTCODE, CITY_NAME, "
             "COUNTRY_CODE, ROLE_CODE, ACTIVE) VALUES (8710000000044, 'Exporthandel Keukenhof', "
             "'Stationsweg', "
             "'166', '2161 AM', 'Lisse', 'BE', 'B', 1)",
             "INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, STREET_NAME, STREET_NUMBER, POSTCODE, CITY_NAME, "
             "COUNTRY_CODE, ROLE_CODE, ACTIVE) VALUES (8710000000002, 'Kwekerij De Tulp', 'Polderweg', '7', "
             "'2181 AB', 'Hillegom', 'NL', 'S', 1)",
             "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, GESLACHT, ACTIVE) "
             "VALUES (1001, 'Tulipa Apeldoorn', 'Apeldoorn', 'Tulipa', 1)",
             "INSERT INTO SIZES (SIZECODE, SIZENAME, ACTIVE) VALUES (12, '12/+', 1)",
             "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (1, 'Stuks', 1)",
             "INSERT INTO UNITCODES (UNITCODE, UNITOMSCHR, ACTIVE) VALUES (18, 'per 1000', 1)",
             "INSERT INTO FUSTCODES (FUSTCODE, FUSTOMSCHR, ACTIVE) VALUES (1, 'Kist', 1)",
             "INSERT INTO CONDITIES (\"Code\", \"Omschrijving\", ACTIVE) VALUES (5, 'Klasse I', 1)",
         })
        ExecCommitted(conn, QString::fromUtf8(sql));
    // The code rows were inserted outside this dataset, so it is refreshed to show them.
    trade->qryEANcom->Refresh();

    // The list, through the lists window.
    {
        TKBlijstForm window(listSource.get());
        window.Lists()->Insert();
        window.Lists()->FieldByName(QStringLiteral("SCHEDULE"))->SetAsString(QStringLiteral("Voorjaar 2026"));
        window.Lists()->FieldByName(QStringLiteral("OOGSTJAAR"))->SetAsInteger(2026);
        // The new row is not posted here; the window's close handler has to see to that, and the
        // Locate below depends on it.
        window.SluitenClick();
    }
    // Besides checking the row, this makes it the current one in the table that serves the trade
    // module as its list.
    ASSERT_TRUE(lists->Locate(QStringLiteral("SCHEDULE"), QStringLiteral("Voorjaar 2026")));
    const int listId = lists->FieldByName(QStringLiteral("ID"))->AsInteger();

    // A purchase letter from the grower.
    QString purchaseText;
    const QString purchase = newLetter(1, [&](TKbriefForm &f) {
        TDataSet &letter = *trade->qryKBrieven;
        if (letter.State() == TDataSetState::dsBrowse) letter.Edit();
        letter.FieldByName(QStringLiteral("SELLER"))->SetAsLargeInt(Kweker);
        // The letter is stored before its lot is added, since a lot refers to its letter through
        // ID_KOOPBRIEF.
        letter.Post();
        enterLot(f);
        purchaseText = printLetter(f);
    });
    ASSERT_FALSE(purchase.isEmpty()) << qPrintable(user->errors());

    // A sale letter to the exporter, chosen from the company codes.
    TKoperNummersForm::TestSeams.ShowModal = [](TKoperNummersForm &codes) {
        // The window is not really shown, so its show handler is called by hand before the search.
        // Locate leaves the buyer as the current row, and mrOk makes that the choice.
        codes.FormShow();
        EXPECT_TRUE(codes.qryEANcom->Locate(QStringLiteral("EAN"), Keukenhof));
        return int(mrOk);
    };
    QString saleText;
    const QString sale = newLetter(0, [&](TKbriefForm &f) {
        // Opens the company codes through the hook above, unlike the purchase, where the seller's
        // number is set directly.
        f.SelectTradingPartner(trade->qryKBrieven->FieldByName(QStringLiteral("BUYER")));
        EXPECT_EQ(trade->qryKBrieven->FieldByName(QStringLiteral("BUYERDISPLAYNAME"))->AsString(),
                  QStringLiteral("Exporthandel Keukenhof"));
        enterLot(f);
        saleText = printLetter(f);
    });
    ASSERT_FALSE(sale.isEmpty()) << qPrintable(user->errors());
    // Nothing has been cleared since SetUp, so this covers opening the database as well as both
    // letters.
    EXPECT_TRUE(user->errors().isEmpty()) << qPrintable(user->errors());

    // The letters' PDFs: the own company on its side, the partner on the other, the total as money.
    const struct
    {
        // A reference to the strings above, which must stay unchanged while the array is in use.
        const QString &text;
        const char *left, *right;
    } letters[] = {
        {purchaseText, "Bollenhandel Eigen BV", "Kwekerij De Tulp"},
        {saleText, "Exporthandel Keukenhof", "Bollenhandel Eigen BV"},
    };
    for (const auto &l : letters) {
        SCOPED_TRACE(l.left);
        for (const char *shown : {"Stationsweg 4", "KvK 28012345", "BTW NL001234567B01", "info@eigen.nl"})
            EXPECT_TRUE(l.text.contains(QLatin1String(shown))) << shown << "\n" << qPrintable(l.text);
        // Finding both names on one line of the layout text shows that the two parties are printed
        // side by side.
        EXPECT_FALSE(LineWithAll(l.text, {QLatin1String(l.left), QLatin1String(l.right)}).isEmpty())
            << qPrintable(l.text);
        EXPECT_TRUE(LineWithAll(l.text, {QStringLiteral("Totaal")}).contains(QStringLiteral("1.440,00")))
            << qPrintable(l.text);
        // Lot price as money, price and quantity with separators.
        EXPECT_TRUE(LineWithAll(l.text, {QStringLiteral("Apeldoorn")}).contains(QStringLiteral("1.440,00")))
            << qPrintable(l.text);
        EXPECT_TRUE(LineWithAll(l.text, {QStringLiteral("Apeldoorn")}).contains(QStringLiteral("12.000")))
            << qPrintable(l.text);
    }
    // Only NL was given a country name, so BE has none and is expected as the bare code. With the
    // multiline option, ^ matches at the start of each printed line, not just at the start of the
    // text.
    EXPECT_TRUE(saleText.contains(
        QRegularExpression(QStringLiteral("^\\s*BE\\b"), QRegularExpression::MultilineOption)))
        << "the buyer keeps its country\n"
        << qPrintable(saleText);

    // The delivery note for the sale lot: 12 boxes of 1.000.
    const qint64 saleLot = value(QStringLiteral("SELECT P.ID FROM KBPARTIJEN P JOIN KBRIEVEN K ON K.ID = "
                                                "P.ID_KOOPBRIEF WHERE K.TRANSACTIONTYPE = 0"))
                               .toLongLong();
    // A query without a result converts to 0, so this also catches a lot that was not committed.
    ASSERT_GT(saleLot, 0);
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        f.FormShow();
        Child<TQuery>(f, "qryEditNotaPartijen")
            ->FieldByName(QStringLiteral("ID_KBPARTIJEN"))
            ->SetAsLargeInt(saleLot);
        // One package line of 12 x 1000 covers the full 12000 of the lot.
        f.AppendPartijRegel();
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("FUSTCODE"))->SetAsInteger(1);
        Child<TQuery>(f, "tbEditNotapartijregels")
            ->FieldByName(QStringLiteral("FUSTCOUNT"))
            ->SetAsInteger(12);
        Child<TQuery>(f, "tbEditNotapartijregels")
            ->FieldByName(QStringLiteral("QTYPERFUST"))
            ->SetAsFloat(1000);
        // Stores the note and its lines before OK closes the window.
        f.PostAndRefreshNota();
        f.OkClick();
        return f.result();
    };
    // Puts the trade module on the sale letter before the note is made.
    ASSERT_TRUE(trade->qryKBrieven->Locate(QStringLiteral("KOOPBRIEFNR"), sale));
    EXPECT_EQ(ShowModalNotaForm(*trade, listId, 0, -1, Keukenhof, 0, OwnGln), 1)
        << qPrintable(user->errors());
    // The database started empty and one note was made, so the highest ID is that note's.
    const qint64 noteId = value(QStringLiteral("SELECT MAX(ID) FROM LEVNOTAS")).toLongLong();
    ASSERT_GT(noteId, 0);

    // The note's PDF: the own company as sender, the buyer, the amounts as money.
    const auto notePdf = [&] {
        // Called once before the backup and once after the restore, with the same note ID, so the
        // two texts can be compared.
        QString file;
        EXPECT_TRUE(ExportNotaPdfSilently(noteId, &file)) << qPrintable(user->errors());
        // With this variable set, the PDF is also copied to the given path for a look by eye.
        // QFile::copy does not overwrite, hence the remove; the second call replaces the first
        // copy.
        const QString keep = qEnvironmentVariable("QUIVANE_WORKDAY_NOTE_PDF");
        if (!keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(file, keep);
        }
        return PdfLayoutText(file);
    };
    const QString noteText = notePdf();
    for (const char *shown : {"Leveringsnota", "Bollenhandel Eigen BV", "Stationsweg 4", "KvK 28012345",
                              "BTW NL001234567B01", "Exporthandel Keukenhof", "1.440,00", "12 x 1.000"})
        EXPECT_TRUE(noteText.contains(QLatin1String(shown))) << shown << "\n" << qPrintable(noteText);
    // No amount or count without its separators beside the formatted ones.
    EXPECT_FALSE(noteText.contains(QRegularExpression(QStringLiteral("\\b(1440|12000)\\b"))))
        << qPrintable(noteText);

    // The end of the day: a backup, then the database file is damaged.
    closeDay();
    QString zip = work.filePath(QStringLiteral("dag.qbu"));
    ASSERT_TRUE(dm->BackUpDBaseToZipFile(zip, QStringLiteral("Aanmaken database back-up...."), true, false,
                                         false, false))
        << qPrintable(user->errors());
    // The database must be closed before its file is overwritten from outside.
    dm->CloseDataBase(false);
    {
        QFile db(dbPath());
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        // Overwrites the first 65536 bytes, where the database header is. ReadWrite does not
        // truncate, so the rest of the file stays as it was.
        constexpr qsizetype size = qsizetype(64) * 1024;
        ASSERT_EQ(db.write(QByteArray(size, '\xA5')), size);
    }

    // The next start finds no usable database; the restore from the menu brings the day back.
    user->shown.clear();
    QVglobalDmod = nullptr;
    // The new module is built before the assignment destroys the old one, so both exist for a
    // moment. The global pointer is empty meanwhile and is set only afterwards.
    dm = std::make_unique<TQVglobalDmod>(nullptr, false);
    QVglobalDmod = dm.get();
    // Every file question is answered with the backup made above.
    OpenFileChooser() = [&](QWidget *, const QString &, const QString &, const QString &) { return zip; };
    dm->OpenTheDataBase();
    // The restore is started by hand only if opening has not already ended with an open database.
    if (!dm->DatabaseOpen()) {
        EXPECT_TRUE(dm->DoRestoreDBaseBU(nullptr)) << qPrintable(user->errors());
    }
    ASSERT_TRUE(dm->DatabaseOpen()) << qPrintable(user->errors());
    dm->CloseDataBase(false);

    startDay();
    ASSERT_TRUE(lists->Locate(QStringLiteral("SCHEDULE"), QStringLiteral("Voorjaar 2026")));
    // Looks for the two numbers that newLetter returned, so the original letters must be back, not
    // just any two.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR IN ('%1', '%2')")
                        .arg(purchase, sale))
                  .toInt(),
              2);
    // enterLot ran once for each letter with the same values, hence two lots, and two conditions
    // below.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE SELLUNITPRICE = 120 AND "
                                   "QTYVERKOCHT = 12000 AND QTYPERFUSTVOORK = 1000"))
                  .toInt(),
              2);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM KBP_CONDITIES WHERE CODE = 5")).toInt(), 2);
    // The single package line gives 12 x 1000 = 12000, now read from the restored tables.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJREGELS R JOIN "
                                   "LEVPARTIJEN P ON P.ID = R.ID_LEVPARTIJEN WHERE P.ID_LEVNOTAS = %1")
                        .arg(noteId))
                  .toDouble(),
              12000);
    // The restored note prints as before.
    EXPECT_EQ(notePdf(), noteText);
}

} // namespace
