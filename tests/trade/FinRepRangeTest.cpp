/*
 * Fills the trade test database with three notes and checks the payment lines that
 * TFinRepRangeForm makes from them. SetUp inserts the notes, fixes the form's idea of today and
 * sets a wide period; the tests then refresh and look at the result as lines, as grid groups or as
 * printed text. The form keeps its lines in FinReportNotasFDmemTable, which the grid shows too, so
 * reading them back moves a cursor that the window shares. The step tests run code in the middle
 * of a read through the static TestSeams, which has to be cleared before the next test.
 */
#include "TradeDb.h"
#include "WindowChild.h"
#include "components/Progrbox.h"
#include "core/QVglobal.h"
#include "platform/dataset/MemTable.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "tests/support/FakePreviewer.h"
#include "trade/FinRepRangeRules.h"
#include "trade/FinRepRangeUnit.h"
#include "trade/PrintEditReportFrame.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// One payment line as read back from the form's table. The amounts stay QVariant so that a test
// can tell an empty field from a zero.
struct Line
{
    QString nota, type;
    QDate date;
    QVariant perc, bedrag, btw, kosten, provisie, uitval, factuurnr;
    QString actions;
};

} // namespace

class FinRepRangeTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the code below would go on with a half-made fixture.
        if (HasFatalFailure()) return;
        InitQVglobal(SystemBaseFolders());
        // Both folders are assigned after InitQVglobal, so these values are the ones that stand.
        // They end in a slash because file names are appended to them directly.
        ReportsFolder = dir.filePath(QStringLiteral("reports/"));
        StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
        // With no stored margin the form falls back on its default, the 14 days that the margin
        // test counts on.
        settings.DeleteValue(QStringLiteral("InvoiceAlertMargin"));
        const QString in10 = today.addDays(10).toString(Qt::ISODate);
        const QString in20 = today.addDays(20).toString(Qt::ISODate);
        // Each row comes after the rows it refers to. N7 and N8 both draw on lot 20, at a unit
        // price of 1 and 2 percent commission, so a quantity reads directly as an amount: N7 has
        // 100 x 100 = 10,000 and N8 has 10 x 100 = 1,000.
        const QString rows[] = {
            QStringLiteral(
                "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, PROVISIEPERCSELL) "
                "VALUES (8, 100, 'KB8', 0, 2)"),
            QStringLiteral(
                "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE) VALUES "
                "(20, 8, 1, 20000, 1)"),
            // 10,000 at 85 % on 15 September: down payment and rest.
            QStringLiteral(
                "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, VALUTADATE, "
                "PAYCONDINDEX, VOORSCHOTPERC, VOORSCHFACTNR, BTWPERC_LAAG, BTWPERC_HOOG, "
                "GEBRUIKSGELD, ARBEIDSKOSTEN) VALUES (7, 100, 'N7', 0, '2024-09-15', 0, 85, 'N7FV', 9, "
                "21, 5, 10)"),
            QStringLiteral(
                "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (107, 20, 7, 1)"),
            QStringLiteral(
                "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                "VALUES (20, 107, 1, 100, 100, 1)"),
            // No type, no down payment, losses; payable in 10 days.
            QStringLiteral(
                "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, VALUTADATE, PAYCONDINDEX) VALUES (8, "
                "100, 'N8', '%1', 3)")
                .arg(in10),
            QStringLiteral("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, "
                           "QTYUITVALZUUR, QTYTEKORT, QTYRETOUR) VALUES (108, 20, 8, 1, 10, 2, 5, 3)"),
            QStringLiteral(
                "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
                "VALUES (21, 108, 1, 10, 100, 1)"),
            // A receipt note of the other list, in 20 days.
            QStringLiteral("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, VALUTADATE, "
                           "PAYCONDINDEX) VALUES (9, 200, 'N9', 1, '%1', 3)")
                .arg(in20),
        };
        for (const QString &sql : rows)
            exec(sql);
        form = std::make_unique<TFinRepRangeForm>(conn, listSource.get(), nullptr, &settings);
        // Fixing the day at 1 August 2024 keeps the distances to the payment dates, and so the
        // invoice hint, the same whenever the test runs. The period up to 1 August 2025 takes in
        // the payment dates of all three notes.
        form->Rules().Today = today;
        form->SetPeriod(QDate(2024, 1, 1), today.addYears(1));
    }
    void TearDown() override
    {
        // The form works on the connection, list source and settings of the base fixture, so it
        // has to go before the base class takes those down.
        form.reset();
        TradeDbTest::TearDown();
    }

    // Reads the form's table from first to last without refreshing it, so it shows what the latest
    // refresh left. The cursor ends past the last record; a test that needs a current record has
    // to move it back.
    QList<Line> lines()
    {
        QList<Line> out;
        TMemTable &m = *form->FinReportNotasFDmemTable;
        // Reads from the current record, so the calls that build one Line all see the same row.
        // Their order must match the order of the fields in Line, because the braces fill them by
        // position.
        const auto v = [&m](const char *f) { return m.FieldByName(QLatin1String(f))->Value(); };
        for (m.First(); !m.Eof(); m.Next())
            out << Line{v("NOTANR").toString(),
                        v("BetaalType").toString(),
                        v("BetaalDatum").toDateTime().date(),
                        v("Percentage"),
                        v("Bedrag"),
                        v("BTWtotaal"),
                        v("TOTKOSTEN"),
                        v("TOTPROVISIESELL"),
                        v("TotaalUitval"),
                        v("FACTUURNR"),
                        v("Actions").toString()};
        return out;
    }

    QDate today = QDate(2024, 8, 1);
    QTemporaryDir dir;
    std::unique_ptr<TFinRepRangeForm> form;
};

TEST_F(FinRepRangeTest, DownPaymentAndRestOrOneWholePaymentPerNote)
{
    form->Refresh();
    const QList<Line> l = lines();
    ASSERT_EQ(l.size(), 3);
    // In payment-date order: N8 in 10 days, the down payment on 15 September, the rest on 1 November.
    const Line &whole = l[0];
    EXPECT_EQ(whole.nota, QStringLiteral("N8"));
    EXPECT_EQ(whole.type, QStringLiteral("Geheel"));
    EXPECT_EQ(whole.date, today.addDays(10));
    // 1,000 delivered less the four kinds of loss, 10 + 2 + 5 + 3 = 20, leaves 980 at a price of
    // 1. The N8 row names no VAT percentage and none is added.
    EXPECT_DOUBLE_EQ(whole.bedrag.toDouble(), 980);
    EXPECT_DOUBLE_EQ(whole.uitval.toDouble(), 20);
    EXPECT_TRUE(whole.kosten.isNull()); // no costs: empty
    // The commission is 2 percent of the 980 left after losses, not of the 1,000 delivered.
    EXPECT_NEAR(whole.provisie.toDouble(), 19.6, 1e-9);
    // 10 days ahead falls within the margin of 14, so the line asks for its invoice.
    EXPECT_EQ(whole.actions, QStringLiteral("Factuur versturen"));

    const Line &down = l[1];
    EXPECT_EQ(down.nota, QStringLiteral("N7"));
    EXPECT_EQ(down.type, QStringLiteral("Voorschot"));
    EXPECT_EQ(down.date, QDate(2024, 9, 15));
    EXPECT_DOUBLE_EQ(down.perc.toDouble(), 85);
    // 85 percent of 10,000 is 8,500; the low VAT rate of 9 percent adds 765, which makes 9,265.
    EXPECT_DOUBLE_EQ(down.bedrag.toDouble(), 9265);
    EXPECT_DOUBLE_EQ(down.btw.toDouble(), 765);
    // Costs of 5 + 10 are listed on this line, although its amount of 9,265 doesn't contain them:
    // they are charged with the rest.
    EXPECT_DOUBLE_EQ(down.kosten.toDouble(), 15);
    // 2 percent of the full 10,000, not of the 8,500 asked for here.
    EXPECT_DOUBLE_EQ(down.provisie.toDouble(), 200);
    EXPECT_EQ(down.factuurnr.toString(), QStringLiteral("N7FV"));

    const Line &rest = l[2];
    EXPECT_EQ(rest.type, QStringLiteral("Rest"));
    EXPECT_EQ(rest.date, QDate(2024, 11, 1));
    EXPECT_DOUBLE_EQ(rest.perc.toDouble(), 15);
    // The remaining 1,500 plus the costs of 15 plus VAT. The goods carry 9 percent (135) and the
    // costs 21 percent (3.15), together 138.15, so 1,515 + 138.15 = 1,653.15.
    EXPECT_NEAR(rest.bedrag.toDouble(), 1653.15, 1e-9);
    EXPECT_NEAR(rest.btw.toDouble(), 138.15, 1e-9);
    // Costs and commission stand on the down payment line alone, so adding up the two lines of a
    // note counts them once.
    EXPECT_TRUE(rest.kosten.isNull());
    EXPECT_TRUE(rest.provisie.isNull());
    // 45 days to the down payment: nothing to do yet.
    EXPECT_TRUE(down.actions.isEmpty());

    // The type shows as a word; the window's grid holds the lines.
    TMemTable &m = *form->FinReportNotasFDmemTable;
    // lines() left the cursor past the end. The first record is N8, whose insert gives no
    // TRANSACTIONTYPE, and it still has to show as a sale.
    m.First();
    EXPECT_EQ(m.FieldByName(QStringLiteral("TRANSACTIONTYPE"))->DisplayText(), QStringLiteral("Verkoop"));
}

TEST_F(FinRepRangeTest, TypeListsPeriodAndMargin)
{
    const auto notes = [this] {
        QStringList out;
        for (const Line &x : lines())
            out << x.nota + QLatin1Char(' ') + x.type;
        return out;
    };
    form->Refresh();
    EXPECT_EQ(notes(), (QStringList{"N8 Geheel", "N7 Voorschot", "N7 Rest"}));
    // Receipt notes only; the other list's with "Alleen geselecteerde lijst" off.
    Child<QRadioButton>(*form, "InkoopRButton")->setChecked(true);
    // Ticking the button refreshes by itself, with no call to Refresh. The only receipt note, N9,
    // belongs to list 200 and the selected list is 100, so nothing is left.
    EXPECT_TRUE(notes().isEmpty());
    Child<QCheckBox>(*form, "AlleenGeselecteerdeLijstCBox")->setChecked(false);
    EXPECT_EQ(notes(), QStringList{"N9 Geheel"});
    // 20 days away: beyond the margin of 14; a margin of 21 asks for the invoice.
    EXPECT_TRUE(lines().value(0).actions.isEmpty());
    // A changed rule shows only after the next refresh. N9 is 20 days away, which 14 doesn't reach
    // and 21 does.
    form->Rules().InvoiceAlertMargin = 21;
    form->Refresh();
    // value(0) gives an empty Line when there are no lines, so a missing line fails the comparison
    // and doesn't index out of range.
    EXPECT_EQ(lines().value(0).actions, QStringLiteral("Factuur versturen"));
    // "Van" after "Tot en met": nothing, no error.
    form->SetPeriod(QDate(2025, 1, 1), QDate(2024, 1, 1));
    form->Refresh();
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_TRUE(messages->shown.isEmpty());
}

// Every refresh ("Vernieuwen", "Verkoop", "Inkoop", "Alleen geselecteerde lijst") ends on the first
// line with all groups open, a new payment date's group too.
TEST_F(FinRepRangeTest, EachRefreshEndsOnTheFirstLineWithAllGroupsOpen)
{
    TGridView &grid = *Child<TGridView>(*form, "LevNotasValutaDatescxGrid");
    TMemTable &mem = *form->FinReportNotasFDmemTable;
    // Counts the open and the shut groups. Groups are the top-level rows that have children, so a
    // top-level row without any is left out of both counts.
    const auto groups = [&grid] {
        int open = 0, shut = 0;
        for (int i = 0; i < grid.viewModel()->rowCount(); ++i) {
            const QModelIndex group = grid.viewModel()->index(i, 0);
            if (grid.viewModel()->hasChildren(group)) ++(grid.treeView()->isExpanded(group) ? open : shut);
        }
        return std::pair{open, shut};
    };
    form->Refresh();
    const auto shown = groups();
    EXPECT_EQ(shown, std::pair(3, 0)); // N8, N7 Voorschot and N7 Rest: three payment dates
    // N10 and N11 each get a payment date that no other note has, so each brings a group the grid
    // has not seen before. N10 is a sale and N11 a receipt, both in list 100.
    exec(QStringLiteral("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, VALUTADATE, "
                        "PAYCONDINDEX) VALUES (10, 100, 'N10', 0, '%1', 3)")
             .arg(today.addDays(3).toString(Qt::ISODate)));
    exec(QStringLiteral("INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, VALUTADATE, "
                        "PAYCONDINDEX) VALUES (11, 100, 'N11', 1, '%1', 3)")
             .arg(today.addDays(4).toString(Qt::ISODate)));
    struct Case
    {
        const char *what;
        std::function<void()> refresh;
        std::pair<int, int> groups;
    };
    // The cases build on each other and must stay in this order. "Inkoop" finds only N11; with all
    // lists N9 joins it; "Verkoop" then gives N10, N8 and the two lines of N7, still with all
    // lists on.
    const Case cases[] = {
        {"Vernieuwen", [this] { Child<QPushButton>(*form, "VernieuwenBtn")->click(); }, {4, 0}},
        {"Inkoop", [this] { Child<QRadioButton>(*form, "InkoopRButton")->setChecked(true); }, {1, 0}},
        {"Alle lijsten",
         [this] { Child<QCheckBox>(*form, "AlleenGeselecteerdeLijstCBox")->setChecked(false); },
         {2, 0}},
        {"Verkoop", [this] { Child<QRadioButton>(*form, "VerkoopRButton")->setChecked(true); }, {4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Shut groups and a cursor on the last line are the opposite of what is expected, so the
        // checks can't pass on a state left from before the refresh.
        grid.collapseAllGroups();
        mem.Last();
        c.refresh();
        EXPECT_EQ(groups(), c.groups);
        EXPECT_EQ(mem.RecNo(), 1);
        EXPECT_EQ(grid.focusedRow(), mem.CurrentRow());
    }
}

TEST_F(FinRepRangeTest, PrintsTheStandardTemplateOverTheLines)
{
    TFakePreviewer previewer;
    QString text;
    // Stands in for the preview window: it prepares the report and gathers the text of all pages,
    // so the checks below don't depend on where a page breaks.
    previewer.run = [&text](TReport &r) {
        r.Prepare();
        for (int i = 0; i < r.PreparedPages().PageCount(); ++i)
            text += r.PreparedPages().PageText(i);
    };
    // Answers the template choice with OK and no file name, which makes the form take the standard
    // template checked below.
    form->SelectDesign = [](QWidget *, const QString &key, const QString &, QString &file) {
        EXPECT_EQ(key, QStringLiteral("StdFinancialReport"));
        file.clear();
        return int(mrOk);
    };
    form->Refresh();
    auto *frame = Child<TPrintEditReportFrame>(*form, "PrintEditReportFrame");
    ASSERT_TRUE(form->PrintReport(frame->PrintPreviewBitBtn));
    EXPECT_EQ(form->TemplateFile, StdReportsFolder + QStringLiteral("financieel.fr3"));
    EXPECT_EQ(form->FinancialReportsPath, ReportsFolder + QStringLiteral("Financeel/"));
    for (const char *s :
         {"Voorschot", "Rest", "Geheel", "9.265,00", "1.653,15", "1 betalingen", "Totaal (3 betalingen)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

TEST_F(FinRepRangeTest, RestLineOfADownPaymentBeforeThePeriod)
{
    // The down payment of 15 September lies before "Van", its rest of 1 November in the period.
    form->SetPeriod(QDate(2024, 10, 1), QDate(2024, 12, 31));
    // The period filters payment lines, not notes: N7 has its own date of 15 September outside the
    // period and still has to be read for its rest line.
    form->Refresh();
    const QList<Line> l = lines();
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0].nota + QLatin1Char(' ') + l[0].type, QStringLiteral("N7 Rest"));
}

// The notes read a window at a time (one note a window here), with the progress box between them.
class FinRepRangeStepsTest : public FinRepRangeTest
{
protected:
    void TearDown() override
    {
        // TestSeams is static and its hook holds references to locals of the test. Left in place,
        // it would be called by the next test's read after those locals are gone.
        TFinRepRangeForm::TestSeams = {};
        FinRepRangeTest::TearDown();
    }
    // A click on the box as the window system would queue it.
    static void postClick(QWidget *w)
    {
        const QPointF at = QRectF(w->rect()).center();
        // postEvent only queues the events and takes ownership of them, whereas a direct send
        // would reach the box at once. The buttons argument is the state after the event, hence
        // none on release.
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                w, new QMouseEvent(t, at, w->mapToGlobal(at), Qt::LeftButton,
                                   t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                   Qt::NoModifier));
    }
};

TEST_F(FinRepRangeStepsTest, AClickDuringTheReadIsDroppedNotDoneAfterIt)
{
    form->qrySchedNotas->RowsetSize = 1;
    auto *box = Child<QCheckBox>(*form, "AlleenGeselecteerdeLijstCBox");
    int steps = 0;
    TFinRepRangeForm::TestSeams.ReadStep = [&](TFinRepRangeForm &f, TProgressBox &) {
        ++steps;
        EXPECT_TRUE(f.Refreshing());
        // A disabled Qt widget ignores mouse input, so a click delivered while the form is
        // disabled has no effect.
        EXPECT_FALSE(f.isEnabled());
        postClick(box);
    };
    form->Refresh();
    // Delivers whatever is still queued. A click kept back until the form was enabled again would
    // untick the box here.
    QCoreApplication::processEvents();
    // Without at least one step no click was posted and the checks below would prove nothing.
    EXPECT_GE(steps, 1);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(lines().size(), 3);
    // The same click once the read is done unticks the box (and reads all lists).
    TFinRepRangeForm::TestSeams.ReadStep = {};
    postClick(box);
    QCoreApplication::processEvents();
    // This also shows that postClick really works the box, so the earlier check didn't pass
    // because of a click that never arrives.
    EXPECT_FALSE(box->isChecked());
}

TEST_F(FinRepRangeStepsTest, StopEndsTheReadAndLeavesTheWindowUsable)
{
    form->qrySchedNotas->RowsetSize = 1;
    int steps = 0;
    TFinRepRangeForm::TestSeams.ReadStep = [&steps](TFinRepRangeForm &, TProgressBox &progress) {
        ++steps;
        EXPECT_EQ(progress.CancelBtn->text(), QStringLiteral("Stop"));
        progress.CancelBtn->click();
    };
    form->Refresh();
    // With one note to a window a full read would go on; the count of 1 shows that no further step
    // follows the stop.
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(lines().isEmpty()); // no part of the lines shown as if they were all
    EXPECT_FALSE(form->Refreshing());
    EXPECT_TRUE(form->isEnabled());
    // A close asked for during the read stops it and leaves the window open.
    TFinRepRangeForm::TestSeams.ReadStep = [](TFinRepRangeForm &f, TProgressBox &) { f.reject(); };
    form->Refresh();
    EXPECT_TRUE(lines().isEmpty());
    TFinRepRangeForm::TestSeams.ReadStep = {};
    form->Refresh();
    // Neither stopped read leaves anything behind: with the hook gone, a refresh reads from the
    // start and finds all three lines.
    EXPECT_EQ(lines().size(), 3);
}
