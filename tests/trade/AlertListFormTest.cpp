/*
 * Checks which delivery notes the alert list shows and what it asks to be done with them.
 * TAlertListRules is tried first on notes made in memory; after that the form runs against seeded
 * database rows, with today fixed at 1 September 2024 and a margin of 14 days. The form tests fill
 * the list, read it back through the form's own query and act through its buttons, grid and
 * progress box. Today and TestSeams are static members of TAlertListForm, so whatever a test puts
 * there outlives its form until TearDown resets it.
 */
#include "TradeDb.h"
#include "WindowChild.h"

#include "components/Progrbox.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "trade/AlertListForm.h"
#include "trade/AlertListRules.h"
#include "trade/NotaTotals.h"
#include "trade/NotasUnit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

namespace {

TDateTime day(int y, int m, int d)
{
    return TDateTime::fromQDate(QDate(y, m, d));
}

// Evaluate takes the note, the current day and the margin in days. A note is listed when the days
// left to the date that counts do not exceed the margin and an invoice is still to be sent.
TEST(AlertListRules, DaysToTheDateThatCountsAndWhatIsListed)
{
    const TDateTime today = day(2024, 9, 1);
    // Builds a note without down payment whose valuta date lies the given number of days from
    // today; a negative number is a date already past.
    const auto plain = [&](int days, int printed = 0, bool closed = false) {
        TAlertListRules::TNota n;
        n.ValutaDate = TDateTime(today.value + days);
        n.FacturenPrinted = printed;
        n.TransactionOK = closed;
        return TAlertListRules::Evaluate(n, today, 14);
    };
    // The margin itself is included: 14 days left is listed, 15 is not and has no action either. A
    // date 30 days past stays listed, with the margin kept negative.
    EXPECT_TRUE(plain(14).Listed);
    EXPECT_EQ(plain(14).Actions, QStringList{QStringLiteral("Factuur versturen")});
    EXPECT_FALSE(plain(15).Listed);
    EXPECT_TRUE(plain(15).Actions.isEmpty());
    EXPECT_TRUE(plain(-30).Listed);
    EXPECT_EQ(plain(-30).AlertMargin, -30);
    EXPECT_FALSE(plain(0, 2).Listed);
    EXPECT_FALSE(plain(0, 0, true).Listed);
    EXPECT_FALSE(plain(0, 1).Listed); // counted as printed

    // Payment condition 0, valuta date 15 September, 85 %: the rest date is 1 November.
    TDateTime rest;
    // ASSERT, because the down payment cases below depend on the rest date this call fills in.
    ASSERT_TRUE(Use_Voorschot(day(2024, 9, 15), 0, rest));
    EXPECT_EQ(rest, day(2024, 11, 1));
    TAlertListRules::TNota down;
    down.Voorschot = true;
    down.ValutaDate = day(2024, 9, 15);
    down.RestValutaDate = rest;
    // Nothing is printed yet, so the valuta date counts: 5 to 15 September is 10 days, within 14,
    // and the advance invoice is the one to send.
    auto r = TAlertListRules::Evaluate(down, day(2024, 9, 5), 14);
    EXPECT_TRUE(r.Listed);
    EXPECT_EQ(r.AlertMargin, 10);
    EXPECT_EQ(r.ActionsText(), QStringLiteral("Voorschot-factuur versturen"));
    // One printed invoice moves the count to the rest date: 20 October to 1 November is 12 days.
    // The valuta date would have given -35.
    down.FacturenPrinted = 1;
    r = TAlertListRules::Evaluate(down, day(2024, 10, 20), 14);
    EXPECT_TRUE(r.Listed);
    EXPECT_EQ(r.AlertMargin, 12);
    EXPECT_EQ(r.ActionsText(), QStringLiteral("Rest-factuur versturen"));
    // Two printed invoices complete a down payment note, so it leaves the list although its rest
    // date is still within the margin.
    down.FacturenPrinted = 2;
    EXPECT_FALSE(TAlertListRules::Evaluate(down, day(2024, 10, 20), 14).Listed);

    // No valuta date: no margin, not listed by it.
    TAlertListRules::TNota none;
    r = TAlertListRules::Evaluate(none, today, 14);
    EXPECT_FALSE(r.AlertMargin.has_value());
    EXPECT_FALSE(r.Listed);

    // A tick in the grid arrives as 1 but is stored as 2, the value for all printed. Unticked and
    // null both become 0.
    EXPECT_EQ(TAlertListRules::TickedFacturenPrinted(1).toInt(), 2);
    EXPECT_EQ(TAlertListRules::TickedFacturenPrinted(0).toInt(), 0);
    EXPECT_EQ(TAlertListRules::TickedFacturenPrinted(QVariant()).toInt(), 0);
}

// Gives each form test the same rows: of the notes added here, two are due in the current list and
// each of the others fails on one condition, so a wrong row in the list points to the condition
// that broke.
class AlertListFormTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // tested here before the database is used.
        if (HasFatalFailure()) return;
        // The margin and the current day are fixed before the form is built, so that the day
        // counts in the rows below hold whenever the test is run.
        settings.WriteInteger(QStringLiteral("InvoiceAlertMargin"), 14);
        TAlertListForm::Today = [] { return day(2024, 9, 1); };
        // Letter 2 is a direct sale: its notes can be listed. Letter 1 (agent party) and 3 (purchase) not.
        exec("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
             "PRICEUNITCODE) "
             "VALUES (16, 2, 1, 10, 1, 11)");
        // Values in the column order of the INSERT below: id, note number, valuta date, invoices
        // printed, closed, list.
        const char *notes[] = {
            "(8, 'D14', '2024-09-15', 0, 0, 100)",   // in 14 days: listed
            "(9, 'D15', '2024-09-16', 0, 0, 100)",   // in 15 days: not
            "(10, 'D-30', '2024-08-02', 0, 0, 100)", // 30 days past: listed
            "(11, 'DP2', '2024-08-02', 2, 0, 100)",  // all printed: not
            "(12, 'DOK', '2024-08-02', 0, 1, 100)",  // closed: not
            "(13, 'DNUL', NULL, 0, 0, 100)",         // no valuta date: not
            "(14, 'DB', '2024-08-02', 0, 0, 200)",   // another list: not
        };
        for (const char *n : notes) {
            exec(QStringLiteral(
                     "INSERT INTO LEVNOTAS (ID, NOTANR, VALUTADATE, FACTURENPRINTED, TRANSACTIONOK, "
                     "ID_QVMASTER) VALUES %1")
                     .arg(QLatin1String(n)));
            // Takes the id from the row text: "(8, 'D14', ..." without its bracket, cut at the
            // first comma, gives 8. The party of that note then gets id 208.
            const QString id = QString::fromLatin1(n).mid(1).section(QLatin1Char(','), 0, 0);
            // Every added note needs a party that leads to the direct sale through KBPARTIJEN 16;
            // the note row by itself does not say what kind of sale it belongs to.
            exec(QStringLiteral("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES "
                                "(%1, 16, %2, 1)")
                     .arg(id.toInt() + 200)
                     .arg(id));
        }
        // N1 (agent party) and N6 (purchase) are due too.
        exec("UPDATE LEVNOTAS SET VALUTADATE = '2024-08-02' WHERE ID IN (1, 6)");
        form = std::make_unique<TAlertListForm>(conn, listSource.get(), &module(), nullptr, &settings);
    }
    void TearDown() override
    {
        // The form goes first, while the connection and settings it was given still exist.
        form.reset();
        TAlertListForm::TestSeams = {};
        // Today returns to the real date without its time, so that no later test inherits the
        // fixed day.
        TAlertListForm::Today = [] { return TDateTime::now().datePart(); };
        TradeDbTest::TearDown();
    }
    // Note numbers in the row order of the form's query, so a comparison with this list checks the
    // order as well as the contents.
    QStringList listed()
    {
        return column(*Child<TQuery>(*form, "qryAlertDirLevNotas"), QStringLiteral("NOTANR"));
    }

    // Stays null when the base SetUp fails; TearDown can reset it all the same.
    std::unique_ptr<TAlertListForm> form;
};

TEST_F(AlertListFormTest, ListsTheDueDirectSalesOfTheCurrentList)
{
    form->FormShow();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("D14"), QStringLiteral("D-30")}));
    TQuery &q = *Child<TQuery>(*form, "qryAlertDirLevNotas");
    // Moves the cursor of the form's own query, not of a copy. The later click on "&Nota"
    // therefore opens note 10.
    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 10));
    EXPECT_EQ(q.FieldByName(QStringLiteral("AlertMargin"))->AsInteger(), -30);
    EXPECT_EQ(q.FieldByName(QStringLiteral("Actions"))->AsString(), QStringLiteral("Factuur versturen"));
    EXPECT_EQ(Child<QLabel>(*form, "TotaalPanel")->text(),
              QStringLiteral("Totaal 2 acties - Marge actielijst t.o.v. Valutadatum = 14 dagen"));
    EXPECT_EQ(Child<QLabel>(*form, "DatumPanel")->text(), QStringLiteral("Datum: 1-9-2024"));

    // "&Nota" opens the focused note, then the list is read again.
    TNotaToOpen opened;
    // The seam takes the place of the note window and keeps what it was asked to open, so no
    // second window waits for a user.
    TAlertListForm::TestSeams.OpenNotaForm = [&](TAflevDMod *, const TNotaToOpen &n, int) {
        opened = n;
        return 1;
    };
    Child<QPushButton>(*form, "NotaBtn")->click();
    EXPECT_EQ(opened.NotaID, 10);
    EXPECT_EQ(opened.QVMASTERID, 100);
    // An error while opening must end as a message of the form and not escape from the click.
    TAlertListForm::TestSeams.OpenNotaForm = [&](TAflevDMod *, const TNotaToOpen &, int) -> int {
        throw EQuivaneError(QStringLiteral("weg"));
    };
    Child<QPushButton>(*form, "NotaBtn")->click();
    // ASSERT, since last() may not be called on an empty list.
    ASSERT_FALSE(messages->shown.isEmpty());
    EXPECT_EQ(messages->shown.last().text, QStringLiteral("Fout openen Actielijst Koopbrief"));
}

TEST_F(AlertListFormTest, TickingGeprintWritesAllPrintedAndTheNoteLeaves)
{
    form->FormShow();
    auto *grid = Child<TGridView>(*form, "AlertcxGrid");
    QAbstractItemModel *model = grid->model();
    int column = -1;
    // Looks the column up by its field name, so the test does not depend on where the column
    // stands in the grid.
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, TDataSetModel::FieldNameRole).toString() ==
            QStringLiteral("FACTURENPRINTED"))
            column = c;
    ASSERT_GE(column, 0);
    TQuery &q = *Child<TQuery>(*form, "qryAlertDirLevNotas");
    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 8));
    // Sets the cell as an editor would. The 1 goes through the tick rule and is stored as 2; the
    // note then no longer has an invoice to send, and the list is down to D-30.
    ASSERT_TRUE(model->setData(model->index(q.CurrentRow(), column), 1, Qt::EditRole));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("D-30")});
    EXPECT_EQ(Child<QLabel>(*form, "TotaalPanel")->text(),
              QStringLiteral("Totaal 1 acties - Marge actielijst t.o.v. Valutadatum = 14 dagen"));
    // A query of its own reads the table, which shows that the tick was posted and not just held
    // in the form's rows.
    TQuery check(conn);
    check.SetSQL(QStringLiteral("SELECT FACTURENPRINTED FROM LEVNOTAS WHERE ID = 8"));
    check.Open();
    EXPECT_EQ(check.Fields()[0]->AsInteger(), 2);
}

// The check boxes of "Geprint" (Levnota, Zuurrecl) tick by a click like "Geprint" and "Afgesl.", an
// empty value showing unticked, and each tick is posted at once; every other column is read-only.
TEST_F(AlertListFormTest, TheCheckBoxesOfGeprintTickAndPostAtOnce)
{
    // The clicks below are aimed at the rectangle of a cell, so the window must be laid out and on
    // screen first. Showing it also fills the list; FormShow is not called here.
    form->resize(1600, 600);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto *grid = Child<TGridView>(*form, "AlertcxGrid");
    QStringList editable;
    for (const QString &name : grid->visibleColumns())
        if (!grid->column(name)->readOnly()) editable << name;
    EXPECT_EQ(editable,
              (QStringList{"FACTURENPRINTED", "LEVNOTAPRINTED", "ZUURRECLPRINTED", "TRANSACTIONOK"}));

    TQuery &q = *Child<TQuery>(*form, "qryAlertDirLevNotas");
    // Reads note 10 with a separate SELECT, so the result does not come from the rows the form
    // holds.
    const auto stored = [this](const char *column) {
        return committed(QStringLiteral("SELECT %1 FROM LEVNOTAS WHERE ID = 10").arg(QLatin1String(column)));
    };
    for (const char *column : {"LEVNOTAPRINTED", "ZUURRECLPRINTED"}) {
        SCOPED_TRACE(column);
        ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 10));
        // The column must start as null: this proves that one click on an empty value sets it,
        // with no earlier click needed to turn null into unticked.
        ASSERT_TRUE(stored(column).isNull());
        // The query counts rows and fields in its own order, so its position is translated to an
        // index of the view before the rectangle is asked for.
        const QModelIndex cell = grid->viewModel()->indexOfSourceRow(
            q.CurrentRow(), TGridViewModel::columnOf(grid->gridData().columnIndex(QLatin1String(column))));
        ASSERT_TRUE(cell.isValid());
        EXPECT_TRUE(cell.flags() & Qt::ItemIsEditable);
        QWidget *viewport = grid->treeView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          grid->treeView()->visualRect(cell).center());
        EXPECT_TRUE(stored(column).toBool());
        // Read again, the note is still listed and shows its tick.
        ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 10));
        EXPECT_TRUE(q.FieldByName(QLatin1String(column))->AsBoolean());
    }
    // These two ticks do not count as a printed invoice, so D-30 remains due after both.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("D14"), QStringLiteral("D-30")}));
    EXPECT_TRUE(messages->shown.isEmpty());
}

} // namespace

TEST_F(AlertListFormTest, ReadInStepsDropsClicksAndStopsWithTheWindowUsable)
{
    // Rows come in one at a time, so the reading has steps to interrupt, and stopping at the first
    // leaves exactly one row.
    Child<TQuery>(*form, "qryAlertDirLevNotas")->RowsetSize = 1;
    auto *nota = Child<QPushButton>(*form, "NotaBtn");
    int opened = 0;
    TAlertListForm::TestSeams.OpenNotaForm = [&opened](TAflevDMod *, const TNotaToOpen &, int) {
        ++opened;
        return 1;
    };
    // A click on "&Nota" queued while the notes are read is dropped, not done afterwards.
    int steps = 0;
    // Runs in the middle of the reading, when the form must be disabled, and queues a full click
    // on the button.
    TAlertListForm::TestSeams.ReadStep = [&](TAlertListForm &f, TProgressBox &) {
        ++steps;
        EXPECT_FALSE(f.isEnabled());
        const QPointF at = QRectF(nota->rect()).center();
        // A click takes both a press and a release; the release reports no button still held. The
        // event queue takes ownership of the posted events and deletes them.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                nota, new QMouseEvent(t, at, nota->mapToGlobal(at), Qt::LeftButton,
                                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                      Qt::NoModifier));
    };
    form->FormShow();
    // Delivers whatever is still queued. Without this the count of 0 below could merely mean that
    // the clicks had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_GE(steps, 1);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("D14"), QStringLiteral("D-30")}));
    // "Stop" at the first step: the notes read so far are listed, and "&Vernieuwen" reads them all.
    form->FormClose();
    // Replaces the first seam, so no more clicks are queued, and presses the button of the
    // progress box from inside the reading.
    TAlertListForm::TestSeams.ReadStep = [](TAlertListForm &, TProgressBox &progress) {
        EXPECT_EQ(progress.CancelBtn->text(), QStringLiteral("Stop"));
        progress.CancelBtn->click();
    };
    form->FormShow();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(Child<TQuery>(*form, "qryAlertDirLevNotas")->RowCount(), 1);
    EXPECT_EQ(Child<QLabel>(*form, "TotaalPanel")->text(),
              QStringLiteral("Totaal 1 acties - Marge actielijst t.o.v. Valutadatum = 14 dagen"));
    // With the seam gone nothing presses "Stop", so the second reading runs to the end.
    TAlertListForm::TestSeams.ReadStep = {};
    form->Vernieuwen();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("D14"), QStringLiteral("D-30")}));
    // The first click made outside a reading does open the note, so the button was blocked for the
    // duration of the reading alone.
    nota->click();
    EXPECT_EQ(opened, 1);
}
