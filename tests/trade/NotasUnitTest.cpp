// The note overview on the trade test database: every note of every list with
// its totals, the three levels, the lots page, opening a note through the note
// window's seam, the check boxes, layouts and the main window's commands.

#include "trade/NotasUnit.h"
#include "core/QVaflevunit.h"
#include "core/QVglobalDmodRoutines.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "tests/trade/TradeDb.h"
#include "trade/NotaListTotals.h"
#include "trade/NotaTotals.h"
#include "trade/QVaflevTradeLink.h"
#include "trade/TradeTexts.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

class RecordingNotaForm : public INotaForm
{
public:
    explicit RecordingNotaForm(TFbConnection &connection) : tr(connection) {}
    TFbTransaction &EditNotaFDTransaction() override { return tr; }
    int ShowModal() override { return onShow ? onShow(*this) : 2; }

    TFbTransaction tr;
    std::function<int(RecordingNotaForm &)> onShow;
};

class NotasTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A note of the second list, of a type other than sale or purchase.
        exec("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, BUYER, AGENT, SELLER) "
             "VALUES (7, 200, 'N7', 2, 8710000000001, 8710000000009, 8710000000002)");
        exec("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (107, 15, 7, 1)");
        notaForms.make = [this](TAflevDMod &) {
            auto nota = std::make_unique<RecordingNotaForm>(conn);
            nota->onShow = [this](RecordingNotaForm &f) {
                opened.push_back({f.NotaID, f.QVMASTERID, f.OriginTransactionType, f.BUYER_EAN, f.AGENT_EAN,
                                  f.SELLER_EAN});
                return onShow ? onShow(f) : 2;
            };
            return nota;
        };
    }

    void TearDown() override
    {
        form.reset();
        notaForms.make = nullptr;
        TradeDbTest::TearDown();
    }

    // batch: notes whose totals one statement reads (0: as the window reads them).
    TNotasForm &overview(int batch = 0)
    {
        if (!form) {
            form = std::make_unique<TNotasForm>(conn, &module());
            if (batch > 0) form->NoteTotals().SetBatch(batch);
            form->FormShow();
        }
        return *form;
    }

    // The grid row of a note (its row in the notes query).
    int noteRow(qint64 id)
    {
        TDataSet &ds = *overview().LevNotasFDQuery;
        for (int r = 0; r < ds.RowCount(); ++r)
            if (ds.RowValue(r, ds.FieldByName("ID")).toLongLong() == id) return r;
        return -1;
    }

    struct Opened
    {
        qint64 id;
        int list, type;
        qint64 buyer, agent, seller;
        friend bool operator==(const Opened &, const Opened &) = default;
    };
    std::vector<Opened> opened;
    std::function<int(RecordingNotaForm &)> onShow;
    std::unique_ptr<TNotasForm> form;
};

TEST_F(NotasTest, EveryNoteOfEveryListWithTheLettersTotals)
{
    TNotasForm &f = overview();
    EXPECT_EQ(column(*f.LevNotasFDQuery, "NOTANR"), QStringList({"N1", "N2", "N3", "N4", "N5", "N6", "N7"}));
    EXPECT_EQ(f.NotascxGrid->footerText("NOTANR"), "7 notas");
    EXPECT_EQ(f.NotascxGrid->groupKeys().value(0).column, "SCHEDULE");

    // The totals of N1 are those of the letter's notes in the trade module.
    TQuery &mine = *f.LevNotasFDQuery;
    TQuery &letters = *module().qryKBriefNotas;
    InstallTradeRoutines(module());
    ASSERT_TRUE(module().qryKBrieven->Locate("ID", 1));
    ASSERT_TRUE(letters.Locate("ID", 1));
    ASSERT_TRUE(mine.Locate("ID", 1));
    for (const char *field :
         {"FUSTCOUNT",         "FUSTKOSTEN",          "QTYGROSS",         "NOTAPRIJSGROSS",
          "PROVISIESELLGROSS", "PROVISIEBUYGROSS",    "QTYUITVAL",        "QTYUITVALZUUR",
          "QTYTEKORT",         "QTYRETOUR",           "QTYNET",           "UITVALPRIJS",
          "ZUURPRIJS",         "TEKORTPRIJS",         "RETOURPRIJS",      "TOTKOSTEN",
          "TOTPROVISIESELL",   "PROVISIESELLCORR",    "PROVISIEBUYCORR",  "Notaprijsnet",
          "BTWtotaal",         "NotaprijstotinclBTW", "Notaprijs_NoZuur", "InvoiceRest"})
        EXPECT_DOUBLE_EQ(value(mine, field), value(letters, field)) << field;
    EXPECT_DOUBLE_EQ(value(mine, "QTYGROSS"), 370);
    EXPECT_DOUBLE_EQ(value(mine, "QTYNET"), 343);
    EXPECT_DOUBLE_EQ(value(mine, "TOTKOSTEN"), 37.5);
    EXPECT_DOUBLE_EQ(value(mine, "Notaprijsnet"), 85.75);

    // A note without delivered lots is listed with empty totals that count as 0.
    ASSERT_TRUE(mine.Locate("ID", 5));
    EXPECT_TRUE(mine.FieldByName("QTYGROSS")->IsNull());
    EXPECT_DOUBLE_EQ(value(mine, "TOTKOSTEN"), 0);
    EXPECT_DOUBLE_EQ(value(mine, "NotaprijstotinclBTW"), 0);
    EXPECT_EQ(f.NotascxGrid->cellText(noteRow(5), "QTYGROSS"), "");
}

// The notes are read with empty totals, and each row's totals when the row is shown or becomes the
// current record: afterwards every column of every note is what the one full statement gives.
TEST_F(NotasTest, TotalsReadAsShownAreThoseOfTheFullStatement)
{
    // A note of the second list with two lots, one of them with two package lines, and losses.
    exec("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, QTYTEKORT) "
         "VALUES (108, 13, 7, 2, 4, 1)");
    exec("INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
         "FUSTPRIJS) "
         "VALUES (901, 108, 1, 1, 3, 40, 1.25)");
    exec("INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST, "
         "FUSTPRIJS) "
         "VALUES (902, 108, 2, 2, 1, 15, NULL)");
    exec("INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
         "VALUES (903, 107, 1, 1, 2, 10)");
    // Two notes a statement, so that the seven notes show what is read when.
    TNotasForm &f = overview(2);
    TQuery &mine = *f.LevNotasFDQuery;
    TNotaListTotals &totals = f.NoteTotals();
    const int last = noteRow(7);
    ASSERT_EQ(last, mine.RowCount() - 1);
    // Opening read no more than the current record's batch.
    int read = 0;
    for (int r = 0; r < mine.RowCount(); ++r)
        read += totals.Read(r) ? 1 : 0;
    EXPECT_LE(read, 2);
    // A cell of a total reads its row's totals; a cell of the note's own does not.
    QAbstractItemModel *m = f.NotascxGrid->model();
    (void)m->index(last, GridFindField(m, "NOTANR")).data(Qt::DisplayRole);
    EXPECT_FALSE(totals.Read(last));
    EXPECT_NE(f.NotascxGrid->cellText(last, "QTYGROSS"), "");
    EXPECT_TRUE(totals.Read(last));

    // The statement as a whole, in the same order.
    TQuery full(conn);
    full.ReadOnly = true;
    full.SetSQL(NotaListColumnsSQL() +
                "FROM LEVNOTAS L\n"
                "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n" +
                NotaLotTotalsJoinsSQL("LEVPARTIJEN LP") + "ORDER BY L.ID");
    full.Open();
    full.FetchAll();
    totals.EnsureAll();
    ASSERT_EQ(full.RowCount(), mine.RowCount());
    int compared = 0;
    for (const TField *want : full.Fields()) {
        const TField *got = mine.FindField(want->FieldName);
        ASSERT_NE(got, nullptr) << want->FieldName.toStdString();
        EXPECT_EQ(got->DataType, want->DataType) << want->FieldName.toStdString();
        for (int r = 0; r < full.RowCount(); ++r) {
            EXPECT_EQ(mine.RowValue(r, got), full.RowValue(r, want))
                << want->FieldName.toStdString() << " row " << r;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
    ASSERT_TRUE(mine.Locate("ID", 7));
    EXPECT_DOUBLE_EQ(value(mine, "QTYGROSS"), 155);
    EXPECT_DOUBLE_EQ(value(mine, "QTYNET"), 150);
    EXPECT_DOUBLE_EQ(value(mine, "FUSTKOSTEN"), 3.75);
}

// The lots page leads with the lots in their order: the same rows, in the same order, as joining
// them to their notes first; a lot added to an earlier note keeps its place by its key.
TEST_F(NotasTest, LotsPageHasTheRowsOfTheNotesJoinedFirst)
{
    exec("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR) VALUES (8, 100, 'N8')");
    exec("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (109, 11, 8, 1)");
    exec("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (110, 12, 1, 3)");
    TNotasForm &f = overview();
    EXPECT_FALSE(f.AllPartijenFDQuery->Active()); // read when the page is shown
    f.PageControl1->setCurrentWidget(f.PartijenTabSheet);
    ASSERT_TRUE(f.AllPartijenFDQuery->Active());
    TQuery &mine = *f.AllPartijenFDQuery;
    mine.FetchAll();
    QString joined = mine.SQL();
    joined.replace("LEFT JOIN LEVNOTAS L ON", "JOIN LEVNOTAS L ON").replace("WHERE (L.ID IS NOT NULL)\n", "");
    ASSERT_NE(joined, mine.SQL());
    TQuery old(conn);
    old.ReadOnly = true;
    old.SetSQL(joined);
    old.Open();
    old.FetchAll();
    ASSERT_EQ(old.RowCount(), mine.RowCount());
    EXPECT_GE(mine.RowCount(), 8);
    for (const TField *want : old.Fields())
        for (int r = 0; r < old.RowCount(); ++r)
            EXPECT_EQ(mine.RowValue(r, mine.FieldByName(want->FieldName)), old.RowValue(r, want))
                << want->FieldName.toStdString() << " row " << r;
    // The type reads as a word, not as its number.
    for (int r = 0; r < mine.RowCount(); ++r) {
        const QVariant type = mine.RowValue(r, mine.FieldByName("TRANSACTIONTYPE"));
        if (type.isNull() || (type.toInt() != 0 && type.toInt() != 1)) continue;
        EXPECT_EQ(f.PartijencxGrid->cellText(r, "TRANSACTIONTYPE"),
                  type.toInt() == 1 ? QStringLiteral("Inkoop") : QStringLiteral("Verkoop"))
            << r;
    }
}

TEST_F(NotasTest, LotsPageCountsItsRowsApartAndReadsThemInWindows)
{
    TNotasForm &f = overview();
    f.AllPartijenFDQuery->RowsetSize = 2;
    f.PageControl1->setCurrentWidget(f.PartijenTabSheet);
    QElapsedTimer waited;
    waited.start();
    while (f.PartijencxGrid->footerText("NOTANR").isEmpty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(f.PartijencxGrid->footerText("NOTANR"), "7 notapartijen");
    EXPECT_TRUE(f.AllPartijenFDQuery->CanFetchMore());
    // Once every row is read the grid counts them itself: the same.
    f.AllPartijenFDQuery->FetchAll();
    EXPECT_EQ(f.PartijencxGrid->footerText("NOTANR"), "7 notapartijen");
}

// Totals read into a note whose check box is being ticked stay with it, and only the box is written.
TEST_F(NotasTest, TotalsReadIntoANoteBeingEditedAreNotWritten)
{
    exec("INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
         "VALUES (903, 107, 1, 1, 2, 10)");
    TNotasForm &f = overview(1);
    TQuery &mine = *f.LevNotasFDQuery;
    const int row = noteRow(7);
    ASSERT_FALSE(f.NoteTotals().Read(row));
    QAbstractItemModel *m = f.NotascxGrid->model();
    f.NotascxGrid->setFocusedRow(row);
    ASSERT_TRUE(m->setData(m->index(row, GridFindField(m, "INVOICEPAYED")), true, Qt::EditRole));
    EXPECT_EQ(mine.State(), TDataSetState::dsEdit);
    // Its totals came with the focus; the edited record holds them.
    EXPECT_TRUE(f.NoteTotals().Read(row));
    EXPECT_DOUBLE_EQ(value(mine, "QTYGROSS"), 20);
    mine.Post();
    EXPECT_EQ(committed("SELECT INVOICEPAYED FROM LEVNOTAS WHERE ID = 7").toInt(), 1);
    EXPECT_DOUBLE_EQ(mine.RowValue(row, mine.FieldByName("QTYGROSS")).toDouble(), 20);
    EXPECT_EQ(committed("SELECT NOTANR FROM LEVNOTAS WHERE ID = 7").toString(), "N7");
}

TEST_F(NotasTest, TypeIsPurchaseOnlyForOne)
{
    TNotasForm &f = overview();
    QAbstractItemModelTester tester(f.NotascxGrid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case
    {
        qint64 id;
        const char *text;
    };
    // N6 purchase (1), N1 sale (0), N2 empty, N7 type 2.
    for (const Case &c : {Case{6, "Inkoop"}, Case{1, "Verkoop"}, Case{2, "Verkoop"}, Case{7, "Verkoop"}})
        EXPECT_EQ(f.NotascxGrid->cellText(noteRow(c.id), "TRANSACTIONTYPE"), QString::fromLatin1(c.text))
            << c.id;
    const TGridColumn *type = f.NotascxGrid->column("TRANSACTIONTYPE");
    ASSERT_EQ(type->items().size(), 2);
    EXPECT_FALSE(type->readOnly());
    // Only the type and the four check boxes can be changed.
    QStringList editable;
    for (const QString &c : f.NotascxGrid->visibleColumns())
        if (!f.NotascxGrid->column(c)->readOnly()) editable << c;
    EXPECT_EQ(editable, QStringList({"TRANSACTIONTYPE", "DOWNPINVOICESENT", "INVOICESENT",
                                     "DOWNPINVOICEPAYED", "INVOICEPAYED"}));

    // Choosing "Verkoop" for the empty type stores 0.
    QAbstractItemModel *m = f.NotascxGrid->model();
    const int typeColumn = GridFindField(m, "TRANSACTIONTYPE");
    ASSERT_TRUE(m->setData(m->index(noteRow(2), typeColumn), 0, Qt::EditRole));
    ASSERT_TRUE(f.FormClose());
    EXPECT_EQ(committed("SELECT TRANSACTIONTYPE FROM LEVNOTAS WHERE ID = 2").toInt(), 0);
    EXPECT_FALSE(committed("SELECT TRANSACTIONTYPE FROM LEVNOTAS WHERE ID = 2").isNull());
}

TEST_F(NotasTest, ThreeLevelsFromMemory)
{
    TNotasForm &f = overview();
    TGridView &notes = *f.NotascxGrid;
    notes.show();
    ASSERT_TRUE(notes.expandDetail(noteRow(1)));
    TGridView *lots = notes.detailView(noteRow(1));
    ASSERT_NE(lots, nullptr);
    QAbstractItemModelTester tester(lots->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(lots->rowCount(), 2);
    const QList<int> lotRows = lots->rows();
    EXPECT_EQ(lots->cellText(lotRows[0], "QTY"), "320");
    EXPECT_EQ(lots->cellText(lotRows[0], "QTYNETTO"), "305");
    EXPECT_EQ(lots->cellText(lotRows[1], "ZUURPRIJS"), "0,50");
    EXPECT_EQ(lots->cellText(lotRows[0], "PRODUCTDISPLAYNAME"), "Mijn tulp");
    EXPECT_EQ(lots->cellText(lotRows[0], "SIZENAME"), "11/12");
    EXPECT_EQ(lots->cellText(lotRows[0], "STUKSPRICE"), "0,2500");

    // The first lot's package lines.
    ASSERT_TRUE(lots->hasDetailLevel());
    ASSERT_TRUE(lots->expandDetail(lotRows[0]));
    TGridView *lines = lots->detailView(lotRows[0]);
    ASSERT_NE(lines, nullptr);
    QStringList qty, costs, names;
    for (int r : lines->rows()) {
        qty << lines->cellText(r, "QTY");
        costs << lines->cellText(r, "FUSTKOSTEN");
        names << lines->cellText(r, "FUSTOMSCHR");
    }
    EXPECT_EQ(qty, QStringList({"200", "100", "20"}));
    EXPECT_EQ(costs, QStringList({"15,00", "7,50", ""}));
    EXPECT_EQ(names, QStringList({"Kist", "Kist", "Oude kist"}));

    // A note without lots expands to nothing; the lots of N7 come from list 200.
    ASSERT_TRUE(notes.expandDetail(noteRow(5)));
    EXPECT_EQ(notes.detailView(noteRow(5))->rowCount(), 0);
    ASSERT_TRUE(notes.expandDetail(noteRow(7)));
    EXPECT_EQ(notes.detailView(noteRow(7))->rowCount(), 1);

    // Toggling the focused note closes its lots again.
    notes.setFocusedRow(noteRow(1));
    f.ToggleFocused();
    EXPECT_EQ(notes.detailView(noteRow(1)), nullptr);
    f.ToggleFocused();
    EXPECT_NE(notes.detailView(noteRow(1)), nullptr);
}

TEST_F(NotasTest, OpensTheNoteOfTheActivePageThroughTheNoteWindow)
{
    TNotasForm &f = overview();
    f.NotascxGrid->setFocusedRow(noteRow(1));
    f.BewerkNotaAction->trigger();

    // On the lots page the focused lot's note, not the note focused on the first page.
    f.PageControl1->setCurrentWidget(f.PartijenTabSheet);
    ASSERT_TRUE(f.PartijencxGrid->locate("ID", 105));
    f.BewerkNotaItem->trigger();

    // A double click in a note's lines opens that note.
    f.PageControl1->setCurrentWidget(f.NotasTabSheet);
    f.NotascxGrid->show();
    ASSERT_TRUE(f.NotascxGrid->expandDetail(noteRow(7)));
    TGridView *lots = f.NotascxGrid->detailView(noteRow(7));
    Q_EMIT lots->rowDoubleClicked(lots->rows().value(0), "QTY");

    const Opened n1{1, 100, -1, Buyer, Agent9, Seller}, n4{4, 100, -1, 0, Agent8, 0},
        n7{7, 200, -1, Buyer, Agent9, Seller};
    EXPECT_EQ(opened, (std::vector<Opened>{n1, n4, n7}));
}

TEST_F(NotasTest, ShowsTheOldValuesUntilOpenedAgain)
{
    TNotasForm &f = overview();
    onShow = [this](RecordingNotaForm &nota) {
        conn.executeImmediate(nota.tr, "UPDATE LEVNOTAS SET NOTANR = 'N1b' WHERE ID = 1");
        return 1;
    };
    f.NotascxGrid->setFocusedRow(noteRow(1));
    f.BewerkNota();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(committed("SELECT NOTANR FROM LEVNOTAS WHERE ID = 1").toString(), "N1b");
    EXPECT_EQ(f.NotascxGrid->cellText(noteRow(1), "NOTANR"), "N1");
    ASSERT_TRUE(f.FormClose());
    EXPECT_FALSE(f.LevNotasFDQuery->Active());
    f.FormShow();
    EXPECT_EQ(f.NotascxGrid->cellText(noteRow(1), "NOTANR"), "N1b");
}

TEST_F(NotasTest, CheckBoxesArePostedOnLeavingTheRowOrClosing)
{
    TNotasForm &f = overview();
    QAbstractItemModel *m = f.NotascxGrid->model();
    const auto tick = [&](qint64 id, const char *field) {
        f.NotascxGrid->setFocusedRow(noteRow(id));
        return m->setData(m->index(noteRow(id), GridFindField(m, QString::fromLatin1(field))), true,
                          Qt::EditRole);
    };
    const auto stored = [this](qint64 id, const char *field) {
        return committed(
                   QStringLiteral("SELECT %1 FROM LEVNOTAS WHERE ID = %2").arg(QLatin1String(field)).arg(id))
            .toInt();
    };
    // An empty value shows unticked.
    EXPECT_FALSE(m->index(noteRow(2), GridFindField(m, "INVOICESENT")).data(Qt::EditRole).toBool());

    ASSERT_TRUE(tick(2, "INVOICESENT"));
    EXPECT_EQ(stored(2, "INVOICESENT"), 0);
    f.NotascxGrid->setFocusedRow(noteRow(3));
    EXPECT_EQ(stored(2, "INVOICESENT"), 1);

    ASSERT_TRUE(tick(3, "DOWNPINVOICEPAYED"));
    EXPECT_EQ(stored(3, "DOWNPINVOICEPAYED"), 0);
    f.reject();
    ASSERT_TRUE(f.FormClose());
    EXPECT_EQ(stored(3, "DOWNPINVOICEPAYED"), 1);
    // Nothing else of the note was written.
    EXPECT_EQ(committed("SELECT NOTANR FROM LEVNOTAS WHERE ID = 3").toString(), "N3");
}

TEST_F(NotasTest, CopiesEveryRowOfTheNotesAndOfTheLots)
{
    TNotasForm &f = overview();
    f.NotascxGrid->setFocusedRow(noteRow(2));
    f.NotascxGrid->selectRow(noteRow(2));
    f.CopyNotasItem->trigger();
    QStringList lines = QGuiApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 7);
    EXPECT_TRUE(lines[0].startsWith("Notanr\tType\t"));
    EXPECT_EQ(lines.filter("N5\t").size(), 1);

    f.PageControl1->setCurrentWidget(f.PartijenTabSheet);
    f.CopyPartijenItem->trigger();
    lines = QGuiApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 7);
    EXPECT_TRUE(lines[0].startsWith("Schema\tType\tNotanr\t"));
    EXPECT_EQ(f.PartijencxGrid->footerText("NOTANR"), "7 notapartijen");
}

TEST_F(NotasTest, LayoutsByNameAndTheStandardLayout)
{
    {
        TNotasForm &f = overview();
        f.NotascxGrid->setColumnVisible("FACTUURNR", false);
        f.PartijencxGrid->setColumnVisible("BUYERNAME", false);
        f.NotaPartijenLevel()->setColumnVisible("OPM", false);
        form.reset();
    }
    for (const char *name :
         {"NotasTabelLijstLayout", "NotapartijenTabelLijstLayout", "PartijenTabelLijstLayout"})
        EXPECT_TRUE(QFile::exists(GridLayoutFolder() + QString::fromLatin1(name) + ".ini")) << name;

    TNotasForm &f = overview();
    EXPECT_FALSE(f.NotascxGrid->columnVisible("FACTUURNR"));
    EXPECT_FALSE(f.PartijencxGrid->columnVisible("BUYERNAME"));
    EXPECT_FALSE(f.NotaPartijenLevel()->columnVisible("OPM"));
    // An expanded note's lots take their level's layout.
    f.NotascxGrid->show();
    ASSERT_TRUE(f.NotascxGrid->expandDetail(noteRow(1)));
    EXPECT_FALSE(f.NotascxGrid->detailView(noteRow(1))->columnVisible("OPM"));

    // "Std.layout" on the notes page restores the notes and their lots, not the lots page.
    f.StdLayoutAction->trigger();
    EXPECT_TRUE(f.NotascxGrid->columnVisible("FACTUURNR"));
    EXPECT_TRUE(f.NotaPartijenLevel()->columnVisible("OPM"));
    EXPECT_TRUE(f.NotascxGrid->detailView(noteRow(1))->columnVisible("OPM"));
    EXPECT_FALSE(f.PartijencxGrid->columnVisible("BUYERNAME"));
    f.PageControl1->setCurrentWidget(f.PartijenTabSheet);
    f.StdLayoutAction->trigger();
    EXPECT_TRUE(f.PartijencxGrid->columnVisible("BUYERNAME"));
}

TEST_F(NotasTest, MainWindowShowsTheOverviewAndOpensTheLettersNote)
{
    TQuivaneMainForm main;
    TQVaflevTradeLink link(main, listSource.get(), module());
    std::unique_ptr<QObject> commands = BindNotasCommands(main, module());
    EXPECT_TRUE(main.NotasSpeedButton->isEnabled());

    TNotasForm shown(conn, &module());
    NotasForm = &shown;
    int showings = 0;
    const auto previous = TNotasForm::TestSeams.ShowModal;
    TNotasForm::TestSeams.ShowModal = [&](TNotasForm &w) {
        ++showings;
        EXPECT_EQ(&w, &shown);
        return int(QDialog::Accepted);
    };
    auto restore = qScopeGuard([&] {
        TNotasForm::TestSeams.ShowModal = previous;
        NotasForm = nullptr;
    });
    main.NotasSpeedButton->click();
    EXPECT_EQ(showings, 1);

    // The notes view's double click: the letter's list, type and parties with the focused note.
    ASSERT_TRUE(module().qryKBrieven->Locate("ID", 1));
    ASSERT_TRUE(module().qryKBriefNotas->Locate("ID", 1));
    Q_EMIT main.NotascxGrid->rowDoubleClicked(0, "Notanr");
    EXPECT_EQ(opened, (std::vector<Opened>{{1, 100, 0, Buyer, Agent9, Seller}}));

    commands.reset();
    EXPECT_FALSE(main.NotasSpeedButton->isEnabled());
}

} // namespace
