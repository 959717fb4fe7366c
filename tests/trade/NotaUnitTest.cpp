/*
 * Drives the delivery note window against a test database: typing into its datasets, pressing its
 * buttons and reading back what grids, labels, stored rows and prints show. Some tests open the
 * window directly, with the fixture starting the transaction and loading the note. Others go
 * through the caller's function, where a scripted function runs instead of the modal loop, does
 * the user's steps and returns the dialog result. Rows that must survive are read through another
 * attachment, which sees committed data alone. Message boxes are answered from a script, and their
 * texts and number are part of the checks.
 */
#include "trade/NotaUnit.h"
#include "WindowChild.h"

#include "core/InfoMemoForm.h"
#include "core/QVglobal.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/fb/FbError.h"
#include "platform/fb/FbStatement.h"
#include "platform/format/FormatSettings.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/report/Report.h"
#include "tests/support/FakePreviewer.h"
#include "tests/trade/StockSums.h"
#include "tests/trade/TradeDb.h"
#include "trade/AflOptSettings.h"
#include "trade/AflevDM.h"
#include "trade/FactuurdataForm.h"
#include "trade/KREtradeHook.h"
#include "trade/NotaRules.h"
#include "trade/NotaTotals.h"
#include "trade/OutboxPage.h"
#include "trade/PrintEditReportFrame.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

TDateTime day(int y, int m, int d)
{
    return TDateTime::fromQDate(QDate(y, m, d));
}

// Tests that call open keep the window in form; tests that go through ShowModalNotaForm leave form
// empty and hand a factory to notaForms.make instead. Either way the window works on the fixture's
// module and settings.
class NotaFormTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal failure in the base's SetUp returns from that function alone, so it is asked for
        // here before the settings are touched.
        if (HasFatalFailure()) return;
        // Options that steer the window go back to their defaults, so a value stored by an earlier
        // test, such as ConfirmNotaCancel, cannot change the outcome of the next.
        for (const char *key :
             {"ConfirmNotaCancel", "RepeatVerveorderPlAfzPasp", "LP_FilterVoorraad", "NotaHeaderLegend",
              "InvoiceAlertMargin", "LevNotaAutoOutBox", "LeverDatumNextWorkDay", "StdFrancoIndex"})
            settings.DeleteValue(QLatin1String(key));
    }

    void TearDown() override
    {
        // The seams are static and outlive the test, while the functions put in them capture its
        // locals and the fixture, so they are cleared first. The window goes before the base's
        // teardown, since it was built on the module.
        TNotaForm::TestSeams.ShowModal = nullptr;
        TNotaForm::TestSeams.Today = [] { return TDateTime::now().datePart(); };
        notaForms.make = nullptr;
        form.reset();
        TradeDbTest::TearDown();
    }

    // The window on the module, its transaction started, the note opened as the caller would.
    TNotaForm &open(qint64 notaId, qint64 agent = Agent9, int type = -1)
    {
        // The window is made once and reused, so a test can open several notes in turn. Between
        // two different notes the tests close the tables and roll back, which throws away what was
        // changed on the first.
        if (!form) form = std::make_unique<TNotaForm>(module(), nullptr, &settings);
        // The caller's data has to be in place before OpenNotaTables, because loading a note
        // already acts on it: the type question and the standard payment condition depend on these
        // members. An id of -1 asks for a new note.
        form->NotaID = notaId;
        form->QVMASTERID = 100;
        form->OriginTransactionType = type;
        form->BUYER_EAN = Buyer;
        form->AGENT_EAN = agent;
        form->SELLER_EAN = Seller;
        form->InitNotaPayConditionIndex = IVB_standard_PayCondIndex(agent);
        // A transaction left open by an earlier call is kept, so a second open without a rollback
        // still sees the changes made before it.
        if (!form->EditNotaFDTransaction().isActive()) form->EditNotaFDTransaction().start();
        form->OpenNotaTables(notaId);
        return *form;
    }

    TField *note(const char *name)
    {
        return Child<TQuery>(*form, "qryEditNotas")->FieldByName(QLatin1String(name));
    }
    // Reads the lot row the query stands on, so with more than one lot a test first locates the
    // one it means.
    TField *lot(const char *name)
    {
        return Child<TQuery>(*form, "qryEditNotaPartijen")->FieldByName(QLatin1String(name));
    }

    // Rows committed as another attachment sees them.
    QVariant otherAttachment(const QString &sql) { return otherAttachmentValue(sql); }

    std::unique_ptr<TNotaForm> form;
};

} // namespace

TEST(NotaForm, NextRegelnrTakesTheFirstGap)
{
    // Numbering starts at 1 and the lowest free number wins, whatever the order of the list: 4, 2,
    // 1 leaves 3, and 2, 3 leaves 1.
    const std::pair<QList<int>, int> cases[] = {
        {{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{}, 1}, {{4, 2, 1}, 3}, {{2, 3}, 1},
    };
    for (const auto &[used, next] : cases)
        EXPECT_EQ(TNotaRules::NextRegelnr(used), next) << used.size();
}

// From the letter's delivery tab: a new note with the next number, a lot and a package line; OK keeps it.
TEST_F(NotaFormTest, NewNoteIsStoredOnOk)
{
    TAflevDMod &m = module();
    // A new note has no lot to take its letter from, so the module's current letter decides the
    // caption, KB1 below.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    QString caption;
    // Runs where the modal loop would. It does the user's steps on the live window, with FormShow
    // called by hand, and its return value is the dialog result the caller gets.
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        f.FormShow();
        caption = f.windowTitle();
        EXPECT_EQ(Child<QLabel>(f, "PartijenCountLabel")->text(), QStringLiteral("0 partijen"));
        EXPECT_EQ(Child<TQuery>(f, "qryEditNotaPartijen")->State(),
                  TDataSetState::dsInsert); // a lot is waiting
        Child<TQuery>(f, "qryEditNotaPartijen")
            ->FieldByName(QStringLiteral("ID_KBPARTIJEN"))
            ->SetAsLargeInt(11);
        // Choosing the lot copies its cultivar's values and stock size.
        EXPECT_EQ(
            Child<TQuery>(f, "qryEditNotaPartijen")->FieldByName(QStringLiteral("ID_CSIZES"))->AsInteger(),
            11);
        EXPECT_EQ(
            Child<TQuery>(f, "qryEditNotaPartijen")->FieldByName(QStringLiteral("KLASSECODE"))->AsInteger(),
            5);
        EXPECT_EQ(
            Child<TQuery>(f, "qryEditNotaPartijen")->FieldByName(QStringLiteral("CERTIFNR"))->AsString(),
            QStringLiteral("C-1"));
        f.AppendPartijRegel();
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("FUSTCODE"))->SetAsInteger(1);
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("FUSTCOUNT"))->SetAsInteger(4);
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("QTYPERFUST"))->SetAsFloat(25);
        // Appending again stores the line still being typed, so the new one gets number 2. It is
        // cancelled below, because the note should end up with one line.
        f.AppendPartijRegel();
        EXPECT_EQ(
            Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("REGELNR"))->AsInteger(),
            2);
        Child<TQuery>(f, "tbEditNotapartijregels")->Cancel();
        f.PostAndRefreshNota();
        EXPECT_EQ(Child<QLabel>(f, "PartijenCountLabel")->text(), QStringLiteral("1 partijen"));
        // One line of 4 packages of 25 makes 100 pieces, which at the lot's price comes to 25.0.
        EXPECT_DOUBLE_EQ(
            Child<TQuery>(f, "qryEditNotas")->FieldByName(QStringLiteral("NOTAPRIJSGROSS"))->AsFloat(), 25.0);
        // The package lines show as the lot's detail level.
        EXPECT_TRUE(Child<TGridView>(f, "NotaPartijencxGrid")->expandDetail(0));
        TGridView *lines = Child<TGridView>(f, "NotaPartijencxGrid")->detailView(0);
        // A missing detail view gives -1 and an empty text, so the test fails on a comparison and
        // still runs on to OkClick.
        EXPECT_EQ(lines ? lines->rowCount() : -1, 1);
        EXPECT_EQ(lines ? lines->cellText(0, QStringLiteral("FUSTCOUNT")) : QString(), QStringLiteral("4"));
        EXPECT_EQ(Child<TQuery>(f, "tbEditNotapartijregels")->State(), TDataSetState::dsBrowse);
        // Runs when the variable names a file to save the picture to. The rounds of events let
        // layout and painting catch up, and the detail level is closed and opened once more before
        // the grab.
        if (qEnvironmentVariableIsSet("QUIVANE_NOTA_SCREENSHOT")) {
            f.show();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            Child<TGridView>(f, "NotaPartijencxGrid")->collapseDetail(0);
            Child<TGridView>(f, "NotaPartijencxGrid")->expandDetail(0);
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            f.grab().save(qEnvironmentVariable("QUIVANE_NOTA_SCREENSHOT"));
            f.hide();
        }
        f.OkClick();
        return f.result();
    };
    EXPECT_EQ(ShowModalNotaForm(m, 100, 0, -1, Buyer, Agent9, Seller), 1);
    EXPECT_EQ(caption, QStringLiteral("Leveringsnota (Koopbrief : KB1 )"));
    // Rows made through the window get ids above 1000 and the fixture's own lie below, so this
    // picks out the new note.
    const QString where = QStringLiteral(" FROM LEVNOTAS WHERE ID > 1000");
    // Read through another attachment, so the values prove that OK committed the note and did not
    // merely post it.
    EXPECT_EQ(
        otherAttachment(QStringLiteral("SELECT NOTANR || ':' || FACTUURNR || ':' || VOORSCHFACTNR || ':' || "
                                       "STATUS || ':' || BUYER || ':' || AGENT") +
                        where)
            .toString(),
        QStringLiteral("N6:N6F:N6FV: 1 1      :8710000000001:8710000000009"));
    EXPECT_EQ(
        otherAttachment(QStringLiteral("SELECT COUNT(*) || ':' || MIN(R.REGELNR) || ':' || SUM(R.FUSTCOUNT) "
                                       "FROM LEVPARTIJREGELS R JOIN LEVPARTIJEN LP ON LP.ID = "
                                       "R.ID_LEVPARTIJEN WHERE LP.ID_LEVNOTAS > 1000"))
            .toString(),
        QStringLiteral("1:1:4"));
    // Buyer with a VAT number: no VAT.
    EXPECT_EQ(otherAttachment(QStringLiteral("SELECT BTWPERC_LAAG + BTWPERC_HOOG") + where).toDouble(), 0.0);
}

TEST_F(NotaFormTest, CancelOfNewNoteLeavesNothing)
{
    TAflevDMod &m = module();
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    messages->answers = {mrNo, mrYes}; // the first Cancel is taken back
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        f.FormShow();
        Child<TQuery>(f, "qryEditNotaPartijen")
            ->FieldByName(QStringLiteral("ID_KBPARTIJEN"))
            ->SetAsLargeInt(12);
        f.AppendPartijRegel();
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("FUSTCODE"))->SetAsInteger(1);
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("FUSTCOUNT"))->SetAsInteger(1);
        Child<TQuery>(f, "tbEditNotapartijregels")->FieldByName(QStringLiteral("QTYPERFUST"))->SetAsFloat(1);
        // Posting puts note, lot and line into the window's transaction, so the empty tables at
        // the end come from the rollback and not from rows that were never written.
        f.PostAndRefreshNota();
        f.reject();
        // Rejected is also 0, so the open query in the next check is what tells a window still
        // open from one that has closed.
        EXPECT_EQ(f.result(), 0); // still open
        EXPECT_TRUE(Child<TQuery>(f, "qryEditNotas")->Active());
        f.reject();
        return f.result();
    };
    EXPECT_EQ(ShowModalNotaForm(m, 100, 0, -1, Buyer, Agent9, Seller), 0);
    EXPECT_EQ(messages->shown.size(), 2);
    for (const char *table : {"LEVNOTAS", "LEVPARTIJEN", "LEVPARTIJREGELS"})
        EXPECT_EQ(otherAttachment(
                      QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID > 1000").arg(QLatin1String(table)))
                      .toInt(),
                  0)
            << table;
}

// Cancel asks "Weet u zeker..." only when the showing changed something: a value typed into the
// note or its lines, or a line stored; opening alone (a new note, invoice numbers filled in) is no change.
TEST_F(NotaFormTest, CancelAsksOnlyWhenSomethingChanged)
{
    TAflevDMod &m = module();
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    // Puts the dataset in edit mode and assigns the text it already has, which shows that neither
    // the state nor the assignment counts as a change by itself.
    const auto typeAgain = [](TNotaForm &f) {
        Child<TQuery>(f, "qryEditNotas")->Edit();
        TField *opm = Child<TQuery>(f, "qryEditNotas")->FieldByName(QStringLiteral("OPM"));
        opm->SetAsString(opm->AsString());
    };
    const auto typeNote = [](TNotaForm &f) {
        Child<TQuery>(f, "qryEditNotas")->Edit();
        Child<TQuery>(f, "qryEditNotas")
            ->FieldByName(QStringLiteral("OPM"))
            ->SetAsString(QStringLiteral("x"));
    };
    // After the post the typed value is no longer pending in the query, so the window has to
    // remember the change apart from the dataset's state.
    const auto storeNoteAndLeave = [typeNote](TNotaForm &f) {
        typeNote(f);
        Child<TQuery>(f, "qryEditNotas")->Post();
    };
    const auto chooseLot = [](TNotaForm &f) {
        Child<TQuery>(f, "qryEditNotaPartijen")
            ->FieldByName(QStringLiteral("ID_KBPARTIJEN"))
            ->SetAsLargeInt(12);
    };
    const auto nothing = [](TNotaForm &) {};
    const struct
    {
        const char *name;
        qint64 notaId;
        std::function<void(TNotaForm &)> act;
        bool asks;
    } cases[] = {
        {"new note untouched", -1, nothing, false},     {"existing note untouched", 5, nothing, false},
        {"same text typed again", 5, typeAgain, false}, {"note text typed", 5, typeNote, true},
        {"note stored", 5, storeNoteAndLeave, true},    {"lot chosen on a new note", -1, chooseLot, true},
    };
    for (const auto &c : cases) {
        messages->shown.clear();
        // Yes lets the cancel go through, so the window closes in each case and the question
        // itself is the only difference.
        messages->defaultAnswer = mrYes;
        TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
            f.FormShow();
            c.act(f);
            f.reject();
            return f.result();
        };
        EXPECT_EQ(ShowModalNotaForm(m, 100, 0, c.notaId, Buyer, Agent9, Seller), 0) << c.name;
        const bool asked = std::any_of(messages->shown.begin(), messages->shown.end(), [](const auto &shown) {
            return shown.text.startsWith(QStringLiteral("Weet u zeker dat u wilt Annuleren?"));
        });
        EXPECT_EQ(asked, c.asks) << c.name;
    }
    // With the question switched off nothing is asked, changed or not.
    settings.WriteBool(QStringLiteral("ConfirmNotaCancel"), false);
    messages->shown.clear();
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        f.FormShow();
        typeNote(f);
        f.reject();
        return f.result();
    };
    EXPECT_EQ(ShowModalNotaForm(m, 100, 0, 5, Buyer, Agent9, Seller), 0);
    EXPECT_TRUE(messages->shown.isEmpty());
}

// The connection goes while a lot and an unfilled package line are still being entered. The window
// has to close by itself, report the error once and leave none of the new rows in the three
// tables.
TEST_F(NotaFormTest, ADroppedConnectionClosesTheNoteWithoutTheCancelQuestionAndStoresNothing)
{
    TAflevDMod &m = module();
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    messages->defaultAnswer = mrNo; // a cancel question would keep the window open
    TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
        f.FormShow();
        Child<TQuery>(f, "qryEditNotaPartijen")
            ->FieldByName(QStringLiteral("ID_KBPARTIJEN"))
            ->SetAsLargeInt(12);
        f.AppendPartijRegel();
        f.ConnectionDropping();
        return f.result();
    };
    EXPECT_EQ(ShowModalNotaForm(m, 100, 0, -1, Buyer, Agent9, Seller), int(QDialog::Rejected));
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error NOTA 3\r\n")))
        << messages->shown[0].text.toStdString();
    for (const char *table : {"LEVNOTAS", "LEVPARTIJEN", "LEVPARTIJREGELS"})
        EXPECT_EQ(otherAttachment(
                      QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID > 1000").arg(QLatin1String(table)))
                      .toInt(),
                  0)
            << table;
}

// An existing note without payment condition takes the agent party's standard one and its valuta date.
TEST_F(NotaFormTest, OpeningSetsTheStandardPaymentCondition)
{
    // This agent number maps to condition 1, and the delivery day of 2 April 2024 falls in the
    // period up to 31 May, so the due date is 1 July 2024.
    open(2, 8719604016950);
    EXPECT_EQ(note("PAYCONDINDEX")->AsInteger(), 1);
    EXPECT_EQ(note("VALUTADATE")->AsDateTime(), GetValutaDate(day(2024, 4, 2), 1));
    EXPECT_EQ(note("FACTUURNR")->AsString(), QStringLiteral("N2F"));
    // Drops the condition filled in by the first opening; the second would otherwise find that
    // value instead of the empty field.
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();

    open(2, 0);
    EXPECT_TRUE(note("PAYCONDINDEX")->IsNull());
    EXPECT_TRUE(note("VALUTADATE")->IsNull());
}

// A new note takes carrier, place of dispatch and plant passport from the last note unless the
// settings window's box is off.
TEST_F(NotaFormTest, NewNoteRepeatsTheLastNotesCarrierUnlessSwitchedOff)
{
    // The key the settings window stores its box under.
    const auto rows = AflOpt::Settings();
    // The key is looked up through the caption in the settings table, so the test fails when the
    // settings window and the note window stop using the same one.
    const auto row = std::find_if(rows.begin(), rows.end(), [](const AflOpt::TOptDef &d) {
        return qstrcmp(d.caption, "Neem vervoerder/plaats afz./plantenpaspoort over van vorige nota") == 0;
    });
    ASSERT_NE(row, rows.end());
    const QString key = QLatin1String(row->key);
    exec(QStringLiteral("UPDATE LEVNOTAS SET VERVOERDER = 'Trans BV', PLAATSAFZENDING = 'Lisse', "
                        "PLANTENPASPOORT = 'NL-123' WHERE ID = 6"));
    // No stored value counts as switched on, which the first row checks by removing the key.
    const std::pair<std::optional<bool>, QString> cases[] = {
        {std::nullopt, QStringLiteral("Trans BV|Lisse|NL-123")},
        {true, QStringLiteral("Trans BV|Lisse|NL-123")},
        {false, QStringLiteral("||")},
    };
    for (const auto &[box, expected] : cases) {
        if (box)
            settings.WriteBool(key, *box);
        else
            settings.DeleteValue(key);
        open(-1);
        EXPECT_EQ(QStringList({note("VERVOERDER")->AsString(), note("PLAATSAFZENDING")->AsString(),
                               note("PLANTENPASPOORT")->AsString()})
                      .join(u'|'),
                  expected)
            << (box ? int(*box) : -1);
        // Without the rollback the new note would itself be the last note when the next case
        // opens.
        form->CloseNotaTables();
        form->EditNotaFDTransaction().rollback();
    }
}

TEST_F(NotaFormTest, TypeQuestionAsksOnceAndNoKeepsTheType)
{
    messages->answers = {mrNo};
    // The note is stored as type 0 and the caller asks for 1, which brings up the question. No
    // leaves the stored type, and Yes in the second round changes it to 1.
    open(1, Agent9, 1);
    EXPECT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(messages->shown.value(0).text.startsWith(
        QStringLiteral("Het notatype van deze nota (Verkoop) zou Inkoop moeten zijn")));
    EXPECT_EQ(note("TRANSACTIONTYPE")->AsInteger(), 0);
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();

    messages->shown.clear();
    messages->answers = {mrYes};
    open(1, Agent9, 1);
    EXPECT_EQ(note("TRANSACTIONTYPE")->AsInteger(), 1);
    // A caller that passes -1 has no type to compare, so the count stays at the one question asked
    // before.
    open(1, Agent9, -1);
    EXPECT_EQ(messages->shown.size(), 1);
}

TEST_F(NotaFormTest, LotFiguresWithAcidRotAndDropOuts)
{
    // A quantity of 2500 at a unit price of 0.04 gives a lot price of 100 to work from.
    exec(QStringLiteral("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
                        "PRICEUNITCODE) VALUES (20, 2, 1, 2500, 0.04, 11)"));
    exec(QStringLiteral(
        "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (20, 100, 'N20', 0)"));
    exec(QStringLiteral("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL, "
                        "QTYUITVALZUUR) VALUES (200, 20, 20, 1, 50, 100)"));
    exec(QStringLiteral(
        "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
        "VALUES (200, 200, 1, 10, 250, 1)"));
    open(20);
    // Drop-outs of 50 and acid rot of 100 leave 2500 - 150 = 2350 pieces worth 94. The two figures
    // without acid rot deduct the drop-outs alone: 2450 pieces and 98. The acid rot itself is
    // worth 100 * 0.04 = 4.
    const std::pair<const char *, double> figures[] = {
        {"QTY", 2500},
        {"QTYNETTO", 2350},
        {"PRIJS", 100},
        {"PRIJSNETTO", 94},
        {"Zuurprijs", 4},
        {"PartijprijsNetto_NoZuur", 98},
        {"QtyNetto_NoZuur", 2450},
    };
    for (const auto &[name, expected] : figures)
        EXPECT_NEAR(lot(name)->AsFloat(), expected, 1e-4) << name; // prices are single-precision columns
    // The caption's letter is the lot's, not the module's current one.
    ASSERT_TRUE(module().qryKBrieven->Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(form->NoteLetterNr(), QStringLiteral("KB2"));
}

TEST_F(NotaFormTest, NoteNumberSetsBothInvoiceNumbers)
{
    open(1);
    // Assigning the number derives the other two at once, with F and FV behind it, before anything
    // is posted. The last check shows that storing the note keeps them.
    note("NOTANR")->SetAsString(QStringLiteral("2024-00017"));
    EXPECT_EQ(note("FACTUURNR")->AsString(), QStringLiteral("2024-00017F"));
    EXPECT_EQ(note("VOORSCHFACTNR")->AsString(), QStringLiteral("2024-00017FV"));
    Child<TQuery>(*form, "qryEditNotas")->Post();
    EXPECT_EQ(note("VOORSCHFACTNR")->AsString(), QStringLiteral("2024-00017FV"));
}

TEST_F(NotaFormTest, TooNarrowDownPaymentNumberIsRefused)
{
    // The column is replaced by one of 11 characters. 2024-00017FV needs 12 and is refused, while
    // 2024-0017FV fits exactly.
    exec(QStringLiteral("ALTER TABLE LEVNOTAS DROP VOORSCHFACTNR"));
    exec(QStringLiteral("ALTER TABLE LEVNOTAS ADD VOORSCHFACTNR VARCHAR(11)"));
    open(1);
    EXPECT_THROW(note("NOTANR")->SetAsString(QStringLiteral("2024-00017")), EDatabaseError);
    // After the refused assignment the post fails as well, so no note is stored with a number its
    // down payment invoice cannot follow.
    EXPECT_THROW(Child<TQuery>(*form, "qryEditNotas")->Post(), EDatabaseError);
    // The transaction outlives the failure, which lets the user correct the number and post again.
    EXPECT_TRUE(form->EditNotaFDTransaction().isActive());
    note("NOTANR")->SetAsString(QStringLiteral("2024-0017"));
    Child<TQuery>(*form, "qryEditNotas")->Post();
    EXPECT_EQ(note("VOORSCHFACTNR")->AsString(), QStringLiteral("2024-0017FV"));
}

TEST_F(NotaFormTest, BadInputStaysOpenWithDutchErrors)
{
    // Adds a note N7 of type 0 in the same list, the number that note 1 will collide with.
    exec(QStringLiteral(
        "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (7, 100, 'N7', 0)"));
    open(1);
    // A duplicate number of the same type and list.
    note("NOTANR")->SetAsString(QStringLiteral("N7"));
    try {
        Child<TQuery>(*form, "qryEditNotas")->Post();
        ADD_FAILURE() << "duplicate number posted";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("bestaat reeds"))) << e.message().toStdString();
    }
    // The note stays in edit mode after the refusal, so the user can go on from what was typed.
    EXPECT_EQ(Child<TQuery>(*form, "qryEditNotas")->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(form->EditNotaFDTransaction().isActive());
    // An empty number is refused as well. After that the note gets its own number back, which does
    // not count as a duplicate of itself.
    note("NOTANR")->SetAsString(QString());
    EXPECT_THROW(Child<TQuery>(*form, "qryEditNotas")->Post(), EDatabaseError);
    note("NOTANR")->SetAsString(QStringLiteral("N1"));
    Child<TQuery>(*form, "qryEditNotas")->Post();

    // A package line without package count.
    form->AppendPartijRegel();
    EXPECT_EQ(
        Child<TQuery>(*form, "tbEditNotapartijregels")->FieldByName(QStringLiteral("REGELNR"))->AsInteger(),
        4);
    Child<TQuery>(*form, "tbEditNotapartijregels")->FieldByName(QStringLiteral("FUSTCODE"))->SetAsInteger(1);
    Child<TQuery>(*form, "tbEditNotapartijregels")->FieldByName(QStringLiteral("QTYPERFUST"))->SetAsFloat(1);
    EXPECT_THROW(Child<TQuery>(*form, "tbEditNotapartijregels")->Post(), EDatabaseError);
    // The refused line is cancelled before the tables close, so that closing meets no unfinished
    // row.
    Child<TQuery>(*form, "tbEditNotapartijregels")->Cancel();
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();

    // A note deleted meanwhile.
    exec(QStringLiteral("DELETE FROM LEVNOTAS WHERE ID = 5"));
    try {
        open(5);
        ADD_FAILURE() << "deleted note opened";
    } catch (const EQuivaneError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error NOTA 1"))) << e.message().toStdString();
    }
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM LEVNOTAS WHERE ID > 1000")).toInt(), 0);
}

TEST_F(NotaFormTest, LockedNoteGivesDutchError)
{
    open(1);
    TFbConnection other;
    other.attach(params);
    TFbTransaction tr(other);
    tr.start();
    // The update stays uncommitted, so the second connection holds the row for as long as its
    // transaction is open. The window's post of the same row then runs into the lock.
    other.executeImmediate(tr, QStringLiteral("UPDATE LEVNOTAS SET OPM = 'ander' WHERE ID = 1"));
    note("OPM")->SetAsString(QStringLiteral("mijn"));
    try {
        Child<TQuery>(*form, "qryEditNotas")->Post();
        ADD_FAILURE() << "locked note posted";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("gelocked"))) << e.message().toStdString();
    }
    tr.rollback();
    other.detach();
    // The failed post leaves the note in edit mode, so the typed remark can be stored once the
    // other user is done.
    EXPECT_EQ(Child<TQuery>(*form, "qryEditNotas")->State(), TDataSetState::dsEdit);
}

TEST_F(NotaFormTest, VoorschotBoxShowsCalculatedOrStored)
{
    open(1);
    form->UpdateVoorschotBox();
    EXPECT_EQ(Child<QGroupBox>(*form, "VoorschotGroupBox")->title(),
              QStringLiteral("Voorschot %      Berekend"));
    EXPECT_FALSE(Child<QPushButton>(*form, "VoorschotResetBtn")->isEnabled());
    // A stored amount switches the title and enables the reset button, since there is now
    // something to clear.
    note("VOORSCHOTSAVE")->SetAsFloat(500);
    form->UpdateVoorschotBox();
    EXPECT_EQ(Child<QGroupBox>(*form, "VoorschotGroupBox")->title(),
              QStringLiteral("Voorschot %      BEWAARD"));
    EXPECT_TRUE(Child<QPushButton>(*form, "VoorschotResetBtn")->isEnabled());
    form->VoorschotResetClick();
    // Reset empties the field rather than writing 0, and it refreshes the button without a
    // separate UpdateVoorschotBox.
    EXPECT_TRUE(note("VOORSCHOTSAVE")->IsNull());
    EXPECT_FALSE(Child<QPushButton>(*form, "VoorschotResetBtn")->isEnabled());
}

TEST_F(NotaFormTest, ActionsByMarginAndToday)
{
    // A fixed day makes the margins, counted in days from today to the due date, come out the same
    // whenever the test runs.
    TNotaForm::TestSeams.Today = [] { return day(2024, 9, 1); };
    open(1);
    struct Case
    {
        int payCond = 0;
        TDateTime valuta;
        double perc = 0;
        int printed = 0;
        const char *actions = nullptr;
        int margin = 0;
    };
    // 15 September is 14 days away and calls for action, 20 September with 19 does not. With 85 %
    // and printed 1 or 2 the date of the rest, 1 November, counts instead: 61 days. A date that
    // has passed gives a negative margin, -31 for 1 August, and still asks for the invoice.
    const Case cases[] = {
        {0, day(2024, 9, 15), 85, 0, "Voorschot-factuur versturen\nRest-factuur versturen", 14},
        {0, day(2024, 9, 15), 85, 1, "", 61},
        {0, day(2024, 9, 15), 85, 2, "", 61},
        {3, day(2024, 9, 20), 0, 0, "", 19},
        {3, day(2024, 9, 10), 0, 0, "Factuur versturen", 9},
        {3, day(2024, 8, 1), 0, 1, "Factuur versturen", -31},
    };
    for (const Case &c : cases) {
        // The first pass may find the note already in edit mode from opening it; a later one finds
        // it stored by the post below.
        if (Child<TQuery>(*form, "qryEditNotas")->State() == TDataSetState::dsBrowse)
            Child<TQuery>(*form, "qryEditNotas")->Edit();
        note("PAYCONDINDEX")->SetAsInteger(c.payCond);
        note("VALUTADATE")->SetAsDateTime(c.valuta);
        note("VOORSCHOTPERC")->SetAsFloat(c.perc);
        note("FACTURENPRINTED")->SetAsInteger(c.printed);
        Child<TQuery>(*form, "qryEditNotas")->Post();
        EXPECT_EQ(note("Actions")->AsString(), QString::fromLatin1(c.actions)) << c.margin;
        EXPECT_EQ(note("AlertMargin")->AsInteger(), c.margin);
        // The down payment's invoice number shows as soon as there is a percentage, whether or not
        // an action is due.
        EXPECT_EQ(note("AlertVoorschFactnr")->AsString(), c.perc > 0 ? QStringLiteral("N1FV") : QString());
    }
}

TEST_F(NotaFormTest, FilteredStockListOpensOnlyWithSizes)
{
    open(2);
    Child<QCheckBox>(*form, "FilterVoorraadCheckBox")->setChecked(true);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditNotaPartijen")->Locate(QStringLiteral("ID"), 103));
    EXPECT_FALSE(form->OpenNotaStockMatch()); // nothing of product and size, no size chosen
    form->CloseNotaStockMatch();
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();
    open(1);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditNotaPartijen")->Locate(QStringLiteral("ID"), 101));
    Child<QCheckBox>(*form, "FilterVoorraadCheckBox")->setChecked(true);
    EXPECT_TRUE(form->OpenNotaStockMatch()); // its own size
    EXPECT_EQ(Child<TQuery>(*form, "qryCdataMatchingProductCodeAndSizeForLevPartij")->RecordCount(), 1);
    Child<QCheckBox>(*form, "FilterVoorraadCheckBox")->setChecked(false);
    EXPECT_TRUE(form->OpenNotaStockMatch());
}

TEST_F(NotaFormTest, TheStockListHoldsTheLotsOwnSizesWithTheSumsOfTheWholeList)
{
    for (const char *sql : StockSumsRows)
        exec(QString::fromUtf8(sql));
    // The expected sums come from the test's own helper and are first compared with literal
    // values, so a mistake in the helper cannot quietly agree with one in the window's list.
    const QMap<QString, QString> sums = StockSums(conn, 100);
    ASSERT_EQ(sums, (QMap<QString, QString>{{"11", "1000|335"}, {"12", "20|64"}}));
    TQuery *sizes = nullptr;
    // N1's delivered lot 102 names size 12, N4's 105 size 11; N2's lot names none.
    const struct
    {
        qint64 note = 0;
        QStringList sizes;
    } cases[] = {{1, {"12"}}, {4, {"11"}}, {2, {}}};
    for (const auto &c : cases) {
        open(c.note);
        sizes = Child<TQuery>(*form, "qryCdataMatchingProductCodeAndSizeForLevPartij");
        const QMap<QString, QString> shown = StockRows(*sizes, QStringLiteral("IDCSIZES"));
        EXPECT_EQ(shown.keys(), c.sizes) << c.note;
        Child<QCheckBox>(*form, "FilterVoorraadCheckBox")->setChecked(false);
        EXPECT_TRUE(form->OpenNotaStockMatch());
        const QMap<QString, QString> whole = StockRows(*sizes, QStringLiteral("IDCSIZES"));
        EXPECT_EQ(whole.size(), 2);
        // Filtering must drop rows and leave the figures alone: a size shows the same sums in the
        // short list as in the whole one.
        for (const QString &size : c.sizes)
            EXPECT_EQ(shown.value(size), whole.value(size)) << c.note;
        EXPECT_EQ(StockListSums(*sizes, QStringLiteral("IDCSIZES"), false), sums);
        // Closing the match goes back to the note's own sizes and does not empty the list.
        form->CloseNotaStockMatch();
        EXPECT_EQ(StockRows(*sizes, QStringLiteral("IDCSIZES")).keys(), c.sizes) << c.note;
        form->CloseNotaTables();
        form->EditNotaFDTransaction().rollback();
    }

    // A letter lot chosen for the delivered lot brings its size: the list follows.
    open(2);
    ASSERT_TRUE(Child<TQuery>(*form, "qryEditNotaPartijen")->Locate(QStringLiteral("ID"), 103));
    Child<TQuery>(*form, "qryEditNotaPartijen")->Edit();
    lot("ID_KBPARTIJEN")->SetAsInteger(14);
    EXPECT_EQ(lot("ID_CSIZES")->AsInteger(), 12);
    // The events are run before the list is read, so a refresh posted by the change of size has
    // taken place.
    QApplication::processEvents();
    EXPECT_EQ(StockRows(*sizes, QStringLiteral("IDCSIZES")).keys(), QStringList{"12"});
    Child<TQuery>(*form, "qryEditNotaPartijen")->Cancel();
}

TEST_F(NotaFormTest, OutboxFlagsAndAsksForSentNotes)
{
    struct Case
    {
        const char *status = nullptr;
        int docStatus = 0;
        int answer = 0;
        int questions = 0;
        const char *expected = nullptr;
        qint64 agent = Agent9;
    };
    // For a note without status the document status picks the mark: 9 gives 1, 3 gives 3 and 5
    // gives 2. A status of 12 or 4 asks first, and Cancel leaves it as it was. With agent 0 the
    // status stays untouched and nothing is asked.
    const Case cases[] = {
        {"", 9, mrOk, 0, " 1 1      "},
        {"", 3, mrOk, 0, " 1 3      "},
        {"", 5, mrOk, 0, " 1 2      "},
        {"12", 9, mrCancel, 1, "12"},
        {" 4", 9, mrOk, 1, " 1 1      "},
        // A direct delivery never enters the outbox.
        {"", 9, mrOk, 0, "", 0},
        {"1", 9, mrOk, 0, "1", 0},
    };
    // The exchange window's outbox counts its showings.
    struct Outbox : IOutboxPage
    {
        int shown = 0;
        void ShowOutboxPage() override { ++shown; }
    } outbox;
    const int &showOutboxPage = outbox.shown;
    module().ExchangeLinks.OutboxPage = &outbox;
    // Declared after outbox, so it runs first when the test ends and the module is not left
    // pointing at a destroyed object.
    auto reset = qScopeGuard([this] { module().ExchangeLinks.OutboxPage = nullptr; });
    for (const Case &c : cases) {
        exec(QStringLiteral("UPDATE LEVNOTAS SET STATUS = '%1', NOTADOCSTATUS = %2, AGENT = %3 WHERE ID = 1")
                 .arg(QLatin1String(c.status))
                 .arg(c.docStatus)
                 .arg(c.agent));
        messages->shown.clear();
        messages->answers = {c.answer};
        open(1, c.agent);
        form->PutNotaInOutbox();
        EXPECT_EQ(messages->shown.size(), c.questions) << c.status;
        EXPECT_EQ(note("STATUS")->AsString(), QString::fromLatin1(c.expected)) << c.status;
        form->CloseNotaTables();
        form->EditNotaFDTransaction().rollback();
    }
    // The three notes without status and the one answered with OK make four; the cancelled one and
    // the two direct deliveries do not bring up the page.
    EXPECT_EQ(showOutboxPage, 4);
}

TEST_F(NotaFormTest, WindowShowsForTheNoteType)
{
    TAflevDMod &m = module();
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 3));
    form = std::make_unique<TNotaForm>(m, nullptr, &settings);
    form->NotaID = 6;
    form->OriginTransactionType = 1;
    form->EditNotaFDTransaction().start();
    form->FormShow();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ontvangstnota (Koopbrief : KB3 )"));
    EXPECT_EQ(Child<QLabel>(*form, "NaamLabel")->text(), QStringLiteral("Verkoper"));
    // The window is not shown in this test, so isVisible would be false for its children whatever
    // the note type; isHidden tells whether the button itself was hidden.
    EXPECT_TRUE(Child<QPushButton>(*form, "KRBitBtn")->isHidden());
    EXPECT_FALSE(Child<TGridView>(*form, "NotaPartijencxGrid")->bandVisible(2));
    EXPECT_TRUE(Child<QPushButton>(*form, "OutboxBtn")->isHidden()); // no agent party
    // Stays attached to the grid's model until the test ends, so it also watches the change to the
    // second note below. Faults come out as warnings and not as a failed test.
    QAbstractItemModelTester lots(Child<TGridView>(*form, "NotaPartijencxGrid")->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
    form->done(QDialog::Accepted);
    EXPECT_FALSE(Child<TQuery>(*form, "qryEditNotas")->Active());
    form->EditNotaFDTransaction().rollback();

    // The same window is used again for a delivery note, so the button the receiving note hid has
    // to come back.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    form->NotaID = 1;
    form->OriginTransactionType = 0;
    form->EditNotaFDTransaction().start();
    form->FormShow();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Leveringsnota (Koopbrief : KB1 )"));
    EXPECT_FALSE(Child<QPushButton>(*form, "KRBitBtn")->isHidden());
    EXPECT_FALSE(Child<QPushButton>(*form, "OutboxBtn")->isHidden());
    EXPECT_EQ(Child<QLabel>(*form, "PartijenCountLabel")->text(), QStringLiteral("2 partijen"));
    form->done(QDialog::Accepted);
    form->EditNotaFDTransaction().rollback();
}

TEST_F(NotaFormTest, DeletedNoteClosesTheWindowWithAnError)
{
    TAflevDMod &m = module();
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    exec(QStringLiteral("DELETE FROM LEVNOTAS WHERE ID = 5"));
    EXPECT_EQ(ShowModalNotaForm(m, 100, 0, 5, Buyer, Agent9, Seller), 0);
    ASSERT_EQ(messages->shown.size(), 1); // no cancel question
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error NOTA 1")));
    EXPECT_EQ(otherAttachment(QStringLiteral("SELECT COUNT(*) FROM LEVNOTAS WHERE ID > 1000")).toInt(), 0);
}

namespace {

// A chain register that answers as the test says; the trade module's while it lives, and the
// modal-window runner restored after the test.
struct FakeKREtrade : IKREtradeRegistrar
{
    using TAnswer = std::function<bool(const QString &aNotanr, TDataSet &lots, QStringList &lines)>;
    // Has to be set before the register button is pressed, as calling an empty std::function
    // throws.
    TAnswer answer;
    TAflevDMod &trade;
    // Initialised after trade, which is declared above it, and before the constructor body puts
    // this object in the link. Moving it above trade would read a reference that is not bound yet.
    IKREtradeRegistrar *previous = trade.ExchangeLinks.KREtrade;
    TModalWindowRunner runner = ModalWindowRunner();
    explicit FakeKREtrade(TAflevDMod &module) : trade(module) { trade.ExchangeLinks.KREtrade = this; }
    ~FakeKREtrade() override
    {
        trade.ExchangeLinks.KREtrade = previous;
        ModalWindowRunner() = runner;
    }
    bool DoKREtradeRequest(const QString &, const QString &, const QString &, const QString &,
                           const QString &, const QString &aNotanr, TDateTime, TDataSet &lots,
                           QStringList &lines) override
    {
        return answer(aNotanr, lots, lines);
    }
};

} // namespace

// "&KR": a lot that has an HPI number asks first and Cancel stops before the register; the log
// window shows the register's lines.
TEST_F(NotaFormTest, ChainRegisterAsksForRegisteredLotsAndStopsOnCancel)
{
    struct Case
    {
        const char *hpi;
        int answer;
        int questions;
        int requests;
    };
    // A lot without a number goes straight to the register. With HPI-7 there is one question
    // first, and Cancel means no request while OK means one.
    const Case cases[] = {{"", mrOk, 0, 1}, {"HPI-7", mrCancel, 1, 0}, {"HPI-7", mrOk, 1, 1}};
    FakeKREtrade keep(module());
    int requests = 0;
    QString notanr;
    // The line added here is what the log window must show later, so the number of lots is
    // followed from dataset to screen.
    keep.answer = [&](const QString &aNotanr, TDataSet &lots, QStringList &lines) {
        ++requests;
        notanr = aNotanr;
        lines << QStringLiteral("%1 partijen aangemeld").arg(lots.RecordCount());
        return true;
    };
    QStringList logs;
    // Runs instead of showing the log window: title and text are noted down and the window counts
    // as accepted.
    ModalWindowRunner() = [&](QDialog &w) {
        logs << w.windowTitle() + QLatin1Char('|') + w.findChild<QPlainTextEdit *>()->toPlainText();
        return int(QDialog::Accepted);
    };
    for (const Case &c : cases) {
        exec(QStringLiteral("UPDATE LEVPARTIJEN SET HPI = '%1' WHERE ID = 102").arg(QLatin1String(c.hpi)));
        messages->shown.clear();
        messages->answers = {c.answer};
        requests = 0;
        logs.clear();
        open(1);
        form->KRBitBtnClick();
        ASSERT_EQ(messages->shown.size(), c.questions) << c.hpi;
        if (c.questions) {
            EXPECT_TRUE(messages->shown.front().text.contains(
                QStringLiteral("(partij 2 van nota nr N1\r\n heeft reeds HPI HPI-7)")));
        }
        EXPECT_EQ(requests, c.requests) << c.hpi;
        EXPECT_EQ(logs, c.requests ? QStringList{QStringLiteral(
                                         "Keten Registratie partijen van nota nr.:N1|2 partijen aangemeld")}
                                   : QStringList())
            << c.hpi;
        form->CloseNotaTables();
        form->EditNotaFDTransaction().rollback();
    }
    EXPECT_EQ(notanr, QStringLiteral("N1"));
}

// HPI numbers the register writes are stored at once: OK and Cancel keep them.
TEST_F(NotaFormTest, ChainRegisterNumbersAreKeptOnOkAndCancel)
{
    FakeKREtrade keep(module());
    keep.answer = [](const QString &, TDataSet &lots, QStringList &) {
        // Writes through the dataset the window hands over, row by row, with PARTIJNR in the text
        // so that the lots get different numbers.
        for (lots.First(); !lots.Eof(); lots.Next()) {
            lots.Edit();
            lots.FieldByName(QStringLiteral("HPI"))
                ->SetAsString(
                    QStringLiteral("HPI-%1").arg(lots.FieldByName(QStringLiteral("PARTIJNR"))->AsInteger()));
            lots.Post();
        }
        return true;
    };
    ModalWindowRunner() = [](QDialog &) { return int(QDialog::Accepted); };
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    const QString registered =
        QStringLiteral("SELECT COUNT(*) FROM LEVPARTIJEN WHERE ID_LEVNOTAS = 1 AND HPI STARTING WITH 'HPI-'");
    // Cancel goes first: dropping the note's changes must not take the register's numbers with it.
    for (const bool ok : {false, true}) {
        messages->shown.clear();
        messages->answers = {mrYes}; // the cancel question
        TNotaForm::TestSeams.ShowModal = [&](TNotaForm &f) {
            f.FormShow();
            f.KRBitBtnClick();
            EXPECT_EQ(TFbStatement::selectValue(f.EditNotaFDTransaction(), registered).toInt(), 2);
            if (ok)
                f.OkClick();
            else
                f.reject();
            return f.result();
        };
        EXPECT_EQ(ShowModalNotaForm(module(), 100, 0, 1, Buyer, Agent9, Seller), ok ? 1 : 0);
        EXPECT_EQ(otherAttachment(registered).toInt(), 2) << ok;
        // Clears the numbers for the next pass, which would otherwise be asked about lots already
        // registered and would count numbers left from before.
        exec(QStringLiteral("UPDATE LEVPARTIJEN SET HPI = NULL"));
    }
}

// The print frames go to the note's print job by their tags; the delivery note's invoice frame
// opens the invoice window.
TEST_F(NotaFormTest, PrintFramesPreviewTheNoteAndOpenTheInvoiceWindow)
{
    InitQVglobal(SystemBaseFolders());
    // Points the standard templates at the folder given by the build, so the test does not depend
    // on an installed copy.
    StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
    QList<int> previewed;
    TFakePreviewer previewer;
    previewer.run = [&](TReport &r) {
        r.Prepare();
        previewed.append(r.PreparedPages().PageCount());
    };
    int invoiceWindows = 0;
    TFactuurdataForm::TestSeams.ShowModal = [&](TFactuurdataForm &f) {
        ++invoiceWindows;
        EXPECT_EQ(f.NotaID, 1);
        EXPECT_EQ(f.BUYER_EAN, Buyer);
        EXPECT_EQ(f.parent(), form.get()); // owned by the note window
        return int(mrOk);
    };
    // The seam captures the counter by reference, so it is cleared before that local goes out of
    // scope.
    auto reset = qScopeGuard([&] { TFactuurdataForm::TestSeams = {}; });
    open(1);
    QStringList keys;
    form->ReportPrinter().SelectDesign = [&](QWidget *, const QString &key, const QString &, QString &name) {
        keys << key;
        name.clear(); // the standard template
        return int(mrOk);
    };
    Child<TPrintEditReportFrame>(*form, "NotaPrintFrame")->PrintPreviewBitBtn->click();
    EXPECT_EQ(previewed.size(), 1);
    EXPECT_TRUE(form->ReportPrinter().TemplateFile.endsWith(QStringLiteral("/levnota.fr3")));
    EXPECT_TRUE(Child<TQuery>(*form, "qryEditNotas")->Active()); // the note stays open after printing
    Child<TPrintEditReportFrame>(*form, "FactuurPrintFrame")->PrintPreviewBitBtn->click();
    EXPECT_EQ(invoiceWindows, 1);
    EXPECT_EQ(keys, QStringList{QStringLiteral("StdNotaReport")});
    EXPECT_TRUE(messages->shown.isEmpty());

    // A note without lots and the empty new lot the window shows prints too.
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();
    open(5);
    // Leaves an unfilled lot in insert mode, as the window does for a note without lots; printing
    // has to set it aside without storing it.
    Child<TQuery>(*form, "qryEditNotaPartijen")->Append();
    Child<TPrintEditReportFrame>(*form, "NotaPrintFrame")->PrintPreviewBitBtn->click();
    EXPECT_EQ(previewed.size(), 2);
    EXPECT_EQ(Child<TQuery>(*form, "qryEditNotaPartijen")->RecordCount(), 0); // no empty lot stored
    EXPECT_TRUE(messages->shown.isEmpty()) << qPrintable(messages->shown.value(0).text);
}

// The exchange's delivery-note PDF: the note opened in the window's own transaction, written
// silently into the attachments folder and closed again.
TEST_F(NotaFormTest, SilentNotePdfForTheExchange)
{
    InitQVglobal(SystemBaseFolders());
    StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
    // Clears the folder, so the file found below was written by this call and not by an earlier
    // run.
    QDir(LevNotaAttachmentsFolder).removeRecursively();
    settings.DeleteValue(QStringLiteral("LevNotaPDFdesignFileName"));
    notaForms.make = [this](TAflevDMod &owner) {
        return std::make_unique<TNotaForm>(owner, nullptr, &settings);
    };
    // The export takes no module as argument, so the global is pointed at the fixture's. The guard
    // puts the old pointer back even when an assert leaves early.
    TAflevDMod *previous = AflevDMod;
    AflevDMod = &module();
    auto reset = qScopeGuard([&] { AflevDMod = previous; });
    QString file;
    ASSERT_TRUE(ExportNotaPdfSilently(1, &file)) << messages->shown.size();
    EXPECT_EQ(file, LevNotaAttachmentsFolder + QStringLiteral("2024/LevNota_VX_20240401_Koper BV_N1.PDF"));
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(4) == "%PDF");
    // NotaForm hands out the module's note window, so its state after the export can be checked:
    // no transaction running and no table open.
    auto *nota = dynamic_cast<TNotaForm *>(NotaForm(module()));
    ASSERT_TRUE(nota);
    EXPECT_FALSE(nota->EditNotaFDTransaction().isActive());
    EXPECT_FALSE(Child<TQuery>(*nota, "qryEditNotas")->Active());
    // The report keeps its prepared pages after the export, so the text is read from there and not
    // from the PDF file.
    QString page;
    const TReport &r = nota->ReportPrinter().NotafrxReport();
    for (int p = 0; p < r.PreparedPages().PageCount(); ++p)
        page += r.PreparedPages().PageText(p);
    for (const char *shown : {"Leveringsnota", "N1", "Koper BV"})
        EXPECT_TRUE(page.contains(QLatin1String(shown))) << shown << "\n" << qPrintable(page);
    EXPECT_TRUE(messages->shown.isEmpty());

    // A note that is gone: the Dutch error, nothing written, the window free again.
    EXPECT_THROW(ExportNotaPdfSilently(999, &file), EQuivaneError);
    // The name of the first export was still in file, so an empty string proves that the failed
    // call cleared it.
    EXPECT_TRUE(file.isEmpty());
    EXPECT_FALSE(nota->EditNotaFDTransaction().isActive());
}

// Quantities as whole counts and amounts as money: in the lots grid, the totals and the printed note.
TEST_F(NotaFormTest, FiguresShowAsCountsAndMoneyOnScreenAndOnTheNote)
{
    InitQVglobal(SystemBaseFolders());
    StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
    // A percentage with five decimals makes a commission that is unlikely to end on whole cents,
    // so missing formatting would show.
    exec(QStringLiteral("UPDATE KBRIEVEN SET PROVISIEPERCSELL = 3.73961 WHERE ID = 2"));
    // 12000 pieces at 0.12 are 1440, and with 1500 drop-outs 10500 remain. The figures lie above a
    // thousand so that the thousands separator has to appear.
    exec(QStringLiteral("INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
                        "PRICEUNITCODE) VALUES (20, 2, 1, 12000, 0.12, 11)"));
    exec(QStringLiteral(
        "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (20, 100, 'N20', 0)"));
    exec(QStringLiteral("INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL) "
                        "VALUES (200, 20, 20, 1, 1500)"));
    exec(QStringLiteral(
        "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
        "VALUES (200, 200, 1, 48, 250, 1)"));
    open(20);
    const TGridView *lots = Child<TGridView>(*form, "NotaPartijencxGrid");
    EXPECT_EQ(lots->cellText(0, QStringLiteral("QTY")), QStringLiteral("12.000"));
    EXPECT_EQ(lots->cellText(0, QStringLiteral("PRIJS")), QStringLiteral("1.440,00"));
    EXPECT_EQ(lots->cellText(0, QStringLiteral("QTYUITVAL")), QStringLiteral("1.500"));
    // Returns a text that names the missing edit, which makes a wrong object name readable in the
    // failure and avoids a null pointer.
    const auto shown = [this](const char *edit) {
        const auto *e = form->findChild<QLineEdit *>(QLatin1String(edit));
        return e ? e->text() : QStringLiteral("(geen %1)").arg(QLatin1String(edit));
    };
    const double commission = note("PROVISIESELLGROSS")->AsFloat();
    // Guards the comparison below, which would also pass for a note whose commission is 0.
    ASSERT_GT(commission, 1);
    EXPECT_EQ(shown("ProvisieSellGrossDBEdit"), FormatFloat(MoneyDisplayFormat(), commission));
    EXPECT_EQ(shown("NotaprijsnetDBEdit"),
              FormatFloat(MoneyDisplayFormat(), note("Notaprijsnet")->AsFloat()));
    EXPECT_EQ(shown("NotaprijsnetDBEdit").count(QLatin1Char(',')), 1);

    QString page;
    TFakePreviewer previewer;
    previewer.run = [&](TReport &r) {
        r.Prepare();
        for (int p = 0; p < r.PreparedPages().PageCount(); ++p)
            page += r.PreparedPages().PageText(p) + QLatin1Char('\n');
    };
    form->ReportPrinter().SelectDesign = [](QWidget *, const QString &, const QString &, QString &name) {
        name.clear();
        return int(mrOk);
    };
    Child<TPrintEditReportFrame>(*form, "NotaPrintFrame")->PrintPreviewBitBtn->click();
    for (const char *text : {"12.000", "10.500", "1.440,00", "48 x 250", "Uitval: 1.500"})
        EXPECT_TRUE(page.contains(QLatin1String(text))) << text << "\n" << qPrintable(page);
    // The same numbers without separators must be nowhere on the page. The text 12.000 does not
    // contain 12000, so the two checks do not clash.
    for (const char *raw : {"12000", "10500", "1440"})
        EXPECT_FALSE(page.contains(QLatin1String(raw))) << raw << "\n" << qPrintable(page);
}

namespace {

// The row of a grid whose field has the value, -1 when none.
int rowWith(TGridView *grid, const char *field, const QVariant &value)
{
    for (int r : grid->rows())
        if (grid->gridData().fieldValue(r, QLatin1String(field)) == value) return r;
    return -1;
}

// Goes from source row to view index, since a view can order its rows differently from the data.
// The rectangle is in viewport coordinates, so clicks made with it go to the viewport and not to
// the tree view.
QRect cellRect(TGridView *grid, int row, const char *column)
{
    return grid->treeView()->visualRect(grid->viewModel()->indexOfSourceRow(
        row, TGridViewModel::columnOf(grid->gridData().columnIndex(QLatin1String(column)))));
}

} // namespace

// "+ Partijregel" and "- Partijregel" clicked on the shown window, the lines grid driven by the mouse.
TEST_F(NotaFormTest, PackageLineButtonsOnTheShownWindow)
{
    form = std::make_unique<TNotaForm>(module(), nullptr, &settings);
    open(1);
    form->FormShow();
    form->resize(1400, 900);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TGridView *lots = Child<TGridView>(*form, "NotaPartijencxGrid");
    const int lot = rowWith(lots, "ID", 101);
    ASSERT_GE(lot, 0);
    // The new package line goes under the focused lot, so lot 101 is clicked first.
    QTest::mouseClick(lots->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellRect(lots, lot, "PARTIJNR").center());
    QApplication::processEvents();
    ASSERT_EQ(lots->focusedRow(), lot);

    // "+ Partijregel": the new line shows under its lot, its "Fust" cell in edit mode.
    QTest::mouseClick(Child<QPushButton>(*form, "AddRegelBtn"), Qt::LeftButton);
    QApplication::processEvents();
    TGridView *lines = lots->detailView(lot);
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->rowCount(), 4);
    const int added = rowWith(lines, "REGELNR", 4);
    ASSERT_GE(added, 0);
    EXPECT_EQ(lines->focusedRow(), added);
    EXPECT_EQ(lines->focusedColumn().toStdString(), "FUSTCODE");
    QWidget *viewport = lines->treeView()->viewport();
    const QRect fust = cellRect(lines, added, "FUSTCODE");
    EXPECT_TRUE(lines->isVisible() && viewport->rect().contains(fust.center()));
    EXPECT_FALSE(lines->visibleRegion().isEmpty());
    // The focused widget must be the editor over the cell, a child of the viewport, so that typing
    // goes straight into the new line.
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && viewport->isAncestorOf(editor));
    EXPECT_TRUE(editor->geometry().intersects(fust));
    EXPECT_EQ(Child<TQuery>(*form, "tbEditNotapartijregels")->State(), TDataSetState::dsInsert);

    // "- Partijregel" on the new line takes it back.
    QTest::mouseClick(Child<QPushButton>(*form, "DeleteRegelBtn"), Qt::LeftButton);
    QApplication::processEvents();
    // The detail view is asked for again after each button, as the pointer from before may belong
    // to a view that was rebuilt.
    lines = lots->detailView(lot);
    ASSERT_NE(lines, nullptr);
    // The line was still being inserted, so taking it back removes no stored row: the three lines
    // from before remain.
    EXPECT_EQ(lines->rowCount(), 3);
    EXPECT_EQ(rowWith(lines, "REGELNR", 4), -1);

    // A click on another line's cell puts the focus on its "Fust"; "- Partijregel" removes that line.
    const int second = rowWith(lines, "REGELNR", 2);
    ASSERT_GE(second, 0);
    QTest::mouseClick(lines->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellRect(lines, second, "FUSTCOUNT").center());
    QApplication::processEvents();
    EXPECT_EQ(lines->focusedRow(), second);
    EXPECT_EQ(lines->focusedColumn().toStdString(), "FUSTCODE");
    QTest::mouseClick(Child<QPushButton>(*form, "DeleteRegelBtn"), Qt::LeftButton);
    QApplication::processEvents();
    lines = lots->detailView(lot);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(rowWith(lines, "REGELNR", 2), -1);
    EXPECT_GE(rowWith(lines, "REGELNR", 1), 0);
    // The removal reached the table within the window's transaction and not just the grid; the
    // rollback below undoes it.
    EXPECT_EQ(TFbStatement::selectValue(
                  form->EditNotaFDTransaction(),
                  QStringLiteral("SELECT COUNT(*) FROM LEVPARTIJREGELS WHERE ID_LEVPARTIJEN = 101"))
                  .toInt(),
              2);
    form->hide();
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();
}

// Tab and Enter on the package lines stay in the grid: on to the next cell, the next line, and past
// the last a new line of the lot; the note's header keeps what is typed next.
TEST_F(NotaFormTest, TabAndEnterStayInThePackageLines)
{
    open(1);
    form->FormShow();
    form->resize(1400, 900);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TGridView *lots = Child<TGridView>(*form, "NotaPartijencxGrid");
    const int lot = rowWith(lots, "ID", 102);
    ASSERT_TRUE(lots->expandDetail(lot));
    TGridView *lines = lots->detailView(lot);
    ASSERT_NE(lines, nullptr);
    const int last = rowWith(lines, "REGELNR", 3);
    // Starts on the last line of lot 102, so that going past its last cell has to make a new line.
    ASSERT_TRUE(lines->setFocusedCell(last, QStringLiteral("FUSTCODE")));
    lines->treeView()->setFocus();
    QTest::keyClick(lines->treeView(), Qt::Key_Tab);
    EXPECT_TRUE(lines->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(lines->focusedColumn().toStdString(), "FUSTCOUNT");
    QTest::keyClick(lines->treeView(), Qt::Key_Return);
    EXPECT_EQ(lines->focusedColumn().toStdString(), "QTYPERFUST");
    // Jumps to the last cell of the line, from which the next Tab runs past the end.
    ASSERT_TRUE(lines->setFocusedCell(last, QStringLiteral("Fustkosten")));
    QTest::keyClick(lines->treeView(), Qt::Key_Tab);
    QApplication::processEvents();
    TQuery *regels = Child<TQuery>(*form, "tbEditNotapartijregels");
    EXPECT_EQ(regels->State(), TDataSetState::dsInsert);
    EXPECT_EQ(regels->FieldByName(QStringLiteral("REGELNR"))->AsInteger(), 4);
    lines = lots->detailView(lot);
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->isAncestorOf(QApplication::focusWidget()));
    // Typed into whatever has the focus: if it had slipped to the header, the digits would land in
    // the note number checked next.
    QTest::keyClicks(QApplication::focusWidget(), "12");
    EXPECT_EQ(note("NOTANR")->AsString(), QStringLiteral("N1"));
    EXPECT_EQ(Child<QLineEdit>(*form, "NotanrDBEdit")->text().toStdString(), "N1");
    form->hide();
    form->CloseNotaTables();
    form->EditNotaFDTransaction().rollback();
}

// A new lot: its letter lot's number, code and name once chosen; its first package line takes the
// lot's preferred package (or waits for one in its cell); a line left empty is dropped, not refused;
// the totals follow the lines. The new-row line shows while the note has no stored lot.
TEST_F(NotaFormTest, ANewLotTakesItsLetterLotPackageAndTotals)
{
    // Both passes use the same window, and the rollback at the end removes the first new note, so
    // the preferred package of letter lot 11 is the one difference.
    for (const bool preferred : {true, false}) {
        SCOPED_TRACE(preferred);
        exec(preferred ? QStringLiteral("UPDATE KBPARTIJEN SET FUSTCODEVOORKEUR = 1 WHERE ID = 11")
                       : QStringLiteral("UPDATE KBPARTIJEN SET FUSTCODEVOORKEUR = NULL WHERE ID = 11"));
        messages->shown.clear();
        open(-1, Agent9, 0);
        form->FormShow();
        TGridView *grid = Child<TGridView>(*form, "NotaPartijencxGrid");
        EXPECT_TRUE(grid->newRowVisible());
        TQuery *lots = Child<TQuery>(*form, "qryEditNotaPartijen");
        lots->FieldByName(QStringLiteral("ID_KBPARTIJEN"))->SetAsLargeInt(11);
        QApplication::processEvents();
        // Choosing the letter lot is enough to get the waiting lot stored once the events have
        // run, and with a stored lot the new-row line goes.
        EXPECT_EQ(lots->State(), TDataSetState::dsBrowse);
        EXPECT_FALSE(grid->newRowVisible());
        EXPECT_EQ(lot("KOOPBRIEFNR")->AsString().toStdString(), "KB1");
        EXPECT_EQ(lot("PRODUCTCODE")->AsInteger(), 1001);
        EXPECT_EQ(lot("PRODUCTDISPLAYNAME")->AsString().toStdString(), "Mijn tulp");
        TQuery *regels = Child<TQuery>(*form, "tbEditNotapartijregels");
        // The window may already have begun a line for the new lot; another is appended here when
        // it has not.
        if (regels->State() != TDataSetState::dsInsert) form->AppendPartijRegel();
        ASSERT_EQ(regels->State(), TDataSetState::dsInsert);
        EXPECT_EQ(regels->FieldByName(QStringLiteral("FUSTCODE"))->IsNull(), !preferred);
        // "+ Partijregel" and "Ververs" on the empty line: nothing said, nothing stored.
        Child<QPushButton>(*form, "AddRegelBtn")->click();
        // A line that holds at most the proposed package counts as empty, so both actions pass
        // over it without a message or a stored row.
        form->PostAndRefreshNota();
        EXPECT_TRUE(messages->shown.isEmpty());
        EXPECT_EQ(TFbStatement::selectValue(form->EditNotaFDTransaction(),
                                            QStringLiteral("SELECT COUNT(*) FROM LEVPARTIJREGELS R JOIN "
                                                           "LEVPARTIJEN LP ON LP.ID = R.ID_LEVPARTIJEN "
                                                           "WHERE LP.ID_LEVNOTAS > 1000"))
                      .toInt(),
                  0);
        form->AppendPartijRegel();
        regels->FieldByName(QStringLiteral("FUSTCOUNT"))->SetAsInteger(4);
        regels->FieldByName(QStringLiteral("QTYPERFUST"))->SetAsFloat(25);
        // Without its package the line waits for it; nothing is said.
        Child<QPushButton>(*form, "AddRegelBtn")->click();
        EXPECT_TRUE(messages->shown.isEmpty());
        // Count and quantity are filled in, so the line is not empty and must not be dropped. It
        // stays in insert mode until the package is chosen and the button stores it.
        if (!preferred) {
            EXPECT_EQ(regels->State(), TDataSetState::dsInsert);
            regels->FieldByName(QStringLiteral("FUSTCODE"))->SetAsInteger(1);
            Child<QPushButton>(*form, "AddRegelBtn")->click();
        }
        // Storing the line began another one, which is cancelled so that the single line of 4 * 25
        // makes up the totals.
        regels->Cancel();
        QApplication::processEvents();
        // 100 pieces of this lot make 25.0 for the note and for the lot, the same in both passes.
        EXPECT_DOUBLE_EQ(note("NOTAPRIJSGROSS")->AsFloat(), 25.0);
        EXPECT_DOUBLE_EQ(lot("PRIJS")->AsFloat(), 25.0);
        form->CloseNotaTables();
        form->EditNotaFDTransaction().rollback();
    }
}
