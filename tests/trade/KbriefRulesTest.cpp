// The purchase letter's rules on the trade test database without its window: a new lot's number
// and defaults, the sell-unit conversion, the dates the conditions give, the copy from lot 1 and
// the checks before OK.
#include "TradeDb.h"

#include "platform/dataset/DataSetHelpers.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "trade/AflevDM.h"
#include "trade/KbriefRules.h"

#include <QDate>
#include <gtest/gtest.h>
#include <memory>

namespace {

// gtest prints a std::string as readable text when a comparison fails, and a std::string compares
// directly with the literals used below.
std::string s(const QString &q)
{
    return q.toStdString();
}

TEST(KbriefRules, LotNumbersUnitsAndDeliveryDates)
{
    const struct
    {
        // The numbers come in any order: {2, 1, 5, 3} gives 4, the lowest number missing, not 6 or
        // 3 + 1 by position. A gap at the start counts too, so {4, 2, 3} gives 1, and an empty
        // letter starts at 1.
        QList<int> numbers;
        int next;
    } lots[] = {{{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{}, 1}, {{4, 2, 3}, 1}, {{2, 1, 5, 3}, 4}};
    for (const auto &c : lots)
        EXPECT_EQ(TKbriefRules::NextKBpartijnr(c.numbers), c.next);

    // Unit 18 counts by the thousand and unit 19 by the hundred, so 2.5 becomes 2500 and 250
    // pieces. Unit 1 leaves the quantity as it is.
    EXPECT_DOUBLE_EQ(TKbriefRules::PiecesOfSellUnitQty(2.5, 18), 2500);
    EXPECT_DOUBLE_EQ(TKbriefRules::PiecesOfSellUnitQty(2.5, 19), 250);
    EXPECT_DOUBLE_EQ(TKbriefRules::PiecesOfSellUnitQty(2.5, 1), 2.5);
    // The way back divides by the same factor: 2500 / 100 = 25 for unit 19 and 2500 / 1000 = 2.5
    // for unit 18.
    EXPECT_DOUBLE_EQ(TKbriefRules::SellUnitQtyOfPieces(2500, 19), 25);
    EXPECT_DOUBLE_EQ(TKbriefRules::SellUnitQtyOfPieces(2500, 18), 2.5);

    const struct
    {
        int item;
        QDate date;
    } conditions[] = {{1, {2023, 8, 1}},  {2, {2023, 8, 5}}, {3, {2023, 8, 10}},
                      {4, {2023, 8, 15}}, {5, {2023, 9, 1}}, {6, {2023, 12, 15}}};
    for (const auto &c : conditions)
        EXPECT_EQ(TKbriefRules::LevConditionDate(c.item, 2023).toQDate(), c.date) << c.item;
    // Item 0 has no fixed day of its own and gives the zero date. Callers have to test for zero
    // before they use the result as a date.
    EXPECT_EQ(TKbriefRules::LevConditionDate(0, 2023).value, 0);

    const QList<int> years = TKbriefRules::HarvestYears();
    EXPECT_EQ(years.first(), 2006);
    // The last year offered moves with the clock, so the expected value is worked out from today
    // instead of being written down.
    EXPECT_EQ(years.last(), QDate::currentDate().year() + 1);
}

// One letter and its lots in a transaction of the test's own, as the window holds them.
class KbriefRulesDb : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function. Without this test the
        // statements below would run on a database that was not set up.
        if (HasFatalFailure()) return;
        // Tests insert condition rows by hand with IDs 1 and 2. Starting the generators at 100
        // keeps the IDs drawn during a copy clear of those.
        exec("SET GENERATOR KBP_CONDITIES_ID_GEN TO 100");
        exec("SET GENERATOR KBP_PAYCONDITIES_ID_GEN TO 100");
    }

    void TearDown() override
    {
        // The rules were built on the two queries and the queries on the transaction, so they are
        // dropped in the reverse order. The transaction is null when a test opened no letter or
        // SetUp stopped early.
        rules.reset();
        letter.reset();
        lots.reset();
        if (tr && tr->isActive()) tr->rollback();
        tr.reset();
        TradeDbTest::TearDown();
    }

    // Opens letter id with its lots in number order; letterYear: the letter's harvest year
    // ("NULL": none yet, as a new letter).
    void open(qint64 id, const char *letterYear = "Q.OOGSTJAAR")
    {
        // A test may call this several times. The old objects go first and their transaction is
        // rolled back, so rows posted for the previous letter do not reach the next one.
        rules.reset();
        letter.reset();
        lots.reset();
        if (tr && tr->isActive()) tr->rollback();
        tr = std::make_unique<TFbTransaction>(conn);
        tr->start();
        // The year column is either Q.OOGSTJAAR or the bare word NULL. The cast gives both an
        // integer type, so the field can be read the same way in either case.
        letter.reset(NewQuery(*tr, nullptr, "letter",
                              QStringLiteral("SELECT K.ID, K.ID_QVMASTER, K.KOOPBRIEFNR, K.ORDERDATETIME, "
                                             "CAST(%1 AS INTEGER) AS OOGSTJAAR FROM KBRIEVEN K "
                                             "JOIN QUIVANEMASTER Q ON (Q.ID = K.ID_QVMASTER) WHERE K.ID = %2")
                                  .arg(QLatin1String(letterYear))
                                  .arg(id)));
        letter->Open();
        // The copy from lot 1 writes into this dataset, so its fields must be selected here too. A
        // name already in the list is not added a second time.
        QStringList columns{QStringLiteral("ID"),         QStringLiteral("ID_KOOPBRIEF"),
                            QStringLiteral("KBPARTIJNR"), QStringLiteral("PRODUCTCODE"),
                            QStringLiteral("SIZECODE"),   QStringLiteral("SELLUNITQTY"),
                            QStringLiteral("QTYVERKOCHT")};
        for (const QString &c : TKbriefRules::FirstLotCopyFields)
            if (!columns.contains(c)) columns << c;
        lots.reset(
            NewQuery(*tr, nullptr, "lots",
                     QStringLiteral("SELECT %1 FROM KBPARTIJEN WHERE ID_KOOPBRIEF = %2 ORDER BY KBPARTIJNR")
                         .arg(columns.join(QStringLiteral(", ")))
                         .arg(id)));
        // The table and the generator for new IDs are named before the query opens, since the
        // tests append, edit and post through it.
        SetUpdatable(*lots, "KBPARTIJEN", "KBPARTIJEN_ID_GEN");
        lots->Open();
        rules = std::make_unique<TKbriefRules>(*tr, *letter, *lots);
    }

    // Reads from the row the lots cursor stands on, so the result changes with Locate, First and
    // Next. Tests ask for KBpartijnr where the query lists KBPARTIJNR and so count on a lookup
    // that ignores case.
    TField *lot(const char *name) const { return lots->FieldByName(QString::fromLatin1(name)); }

    // The codes of a lot's rows in a condition table, in code order.
    QStringList codes(const char *table, qint64 lotId)
    {
        // The statement runs in the test's own transaction, because rows written by the copy are
        // not committed and could not be seen from another one.
        TFbStatement st(conn);
        // A table name cannot be bound as a parameter, so it is put into the text, while the lot's
        // ID is bound.
        st.prepare(*tr, QStringLiteral("SELECT CODE FROM %1 WHERE ID_KBPARTIJEN = :ID ORDER BY CODE")
                            .arg(QLatin1String(table)));
        st.setParam(QStringLiteral("ID"), lotId);
        st.execute();
        QStringList out;
        while (st.fetch())
            out << st.value(0).toString();
        return out;
    }

    // Members are destroyed from last to first, so this order also lets the rules go before the
    // queries and the queries before the transaction.
    std::unique_ptr<TFbTransaction> tr;
    std::unique_ptr<TQuery> letter, lots;
    std::unique_ptr<TKbriefRules> rules;
};

TEST_F(KbriefRulesDb, ANewLotTakesTheFirstFreeNumberTheHarvestYearAndThePriceUnit)
{
    const struct
    {
        int lot12Number;
        const char *letterYear;
        int number, year;
    } cases[] = {
        {2, "2023", 3, 2023}, // numbers 1, 2: the next; the letter's own year
        {4, "NULL", 2, 2024}, // numbers 1, 4: the gap; a new letter reads its list's year
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lot12Number);
        // Only lot 12 is renumbered. Lot 11 keeps number 1, which leaves either 1, 2 or 1, 4 as
        // the numbers in use.
        exec(QStringLiteral("UPDATE KBPARTIJEN SET KBPARTIJNR = %1 WHERE ID = 12").arg(c.lot12Number));
        open(1, c.letterYear);
        // The defaults are written into the current row, so the new row must exist before
        // NewLotDefaults is called.
        lots->Append();
        rules->NewLotDefaults(19);
        EXPECT_EQ(lot("KBpartijnr")->AsInteger(), c.number);
        EXPECT_EQ(lot("Oogstjaar")->AsInteger(), c.year);
        EXPECT_EQ(lot("PriceUnitCode")->AsInteger(), 19);
        EXPECT_EQ(lot("ID_KOOPBRIEF")->AsLargeInt(), 1);
        // The appended row is dropped unposted, so it does not take up a number.
        lots->Cancel();
    }
}

TEST_F(KbriefRulesDb, TheSellUnitQuantityAndThePiecesFollowEachOther)
{
    const struct
    {
        int unit;
        double sellUnitQty, pieces;
    } cases[] = {{18, 2.5, 2500}, {19, 2.5, 250}, {1, 2.5, 2.5}};
    open(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.unit);
        lots->Edit();
        // The unit is set before the conversion, which reads it to find its factor.
        lot("SELLUNITCODE")->SetAsInteger(c.unit);
        lot("SELLUNITQTY")->SetAsFloat(c.sellUnitQty);
        rules->SellUnitQtyToPieces();
        EXPECT_DOUBLE_EQ(lot("QTYVERKOCHT")->AsFloat(), c.pieces);
        // Zeroing the quantity makes the next check prove a real calculation: for unit 19 the 250
        // pieces must bring 2.5 back.
        lot("SELLUNITQTY")->SetAsFloat(0);
        rules->PiecesToSellUnitQty();
        EXPECT_DOUBLE_EQ(lot("SELLUNITQTY")->AsFloat(), c.sellUnitQty);
        lots->Cancel();
    }
}

TEST_F(KbriefRulesDb, ConditionDatesReachEveryLotAndWhatTheLotsShareIsShown)
{
    // Lot 11 gets harvest year 2023 while the order date lies in 2024, so the two sources of a
    // proposed date cannot be mistaken for each other.
    exec("UPDATE KBPARTIJEN SET OOGSTJAAR = 2023 WHERE ID = 11");
    open(1);
    // A standard condition in the current lot's harvest year, any other choice the order date.
    EXPECT_EQ(rules->ProposedLevDate(3).toQDate(), QDate(2023, 8, 10));
    EXPECT_EQ(rules->ProposedLevDate(0).toQDate(), QDate(2024, 3, 1));
    EXPECT_EQ(rules->ProposedValutaDate(3).toQDate(), QDate(2020, 1, 31)); // lot 11: 1 Jan 2020 + 30

    // The cursor is put on the second lot, so the ID check after the call shows that the walk over
    // all lots returns to where it began.
    ASSERT_TRUE(lots->Locate(QStringLiteral("ID"), 12));
    const TDateTime lev = TDateTime::fromQDate({2024, 8, 1}), valuta = TDateTime::fromQDate({2024, 9, 1});
    rules->ApplyConditionDates(true, lev, 3, valuta);
    EXPECT_EQ(lot("ID")->AsLargeInt(), 12);
    for (lots->First(); !lots->Eof(); lots->Next()) {
        EXPECT_EQ(lot("LEVDATETIME")->AsDateTime().toQDate(), QDate(2024, 8, 1));
        EXPECT_EQ(lot("VALUTADATE")->AsDateTime().toQDate(), QDate(2024, 9, 1));
        EXPECT_EQ(lot("PAYCONDINDEX")->AsInteger(), 3);
    }
    TKbriefRules::TSharedConditions shared = rules->SharedConditions();
    EXPECT_EQ(shared.lev.toQDate(), QDate(2024, 8, 1));
    EXPECT_EQ(shared.valuta.toQDate(), QDate(2024, 9, 1));
    EXPECT_EQ(s(TKbriefRules::PayConditionText(shared)), "30 dgn na factuurdatum");

    // A payment condition alone keeps the delivery dates; no valuta date clears it.
    rules->ApplyConditionDates(false, TDateTime(), 1, TDateTime());
    shared = rules->SharedConditions();
    EXPECT_EQ(shared.lev.toQDate(), QDate(2024, 8, 1));
    EXPECT_EQ(shared.valuta.value, 0);
    EXPECT_TRUE(lot("VALUTADATE")->IsNull());
    EXPECT_EQ(s(TKbriefRules::PayConditionText(shared)), "Veilingreglement");

    // Lots that differ share nothing; a letter without lots shows nothing.
    ASSERT_TRUE(lots->Locate(QStringLiteral("ID"), 12));
    lots->Edit();
    // Lot 11 still has 1 August and payment condition 1. With 5 August and condition 4 on lot 12
    // the shared date becomes zero and samePay false.
    lot("LEVDATETIME")->SetAsDateTime(TDateTime::fromQDate({2024, 8, 5}));
    lot("PAYCONDINDEX")->SetAsInteger(4);
    lots->Post();
    shared = rules->SharedConditions();
    EXPECT_EQ(shared.lev.value, 0);
    EXPECT_FALSE(shared.samePay);
    EXPECT_EQ(s(TKbriefRules::PayConditionText(shared)), "variabel");
    open(2);
    // anyLot tells a letter without lots from one whose lots differ: the first gives an empty
    // text, the second "variabel".
    EXPECT_FALSE(rules->SharedConditions().anyLot);
    EXPECT_EQ(s(TKbriefRules::PayConditionText(rules->SharedConditions())), "");
}

TEST_F(KbriefRulesDb, ALaterLotTakesLotOnesConditionsAndColumnsButLotOneAndASingleLotNothing)
{
    exec("UPDATE KBPARTIJEN SET OPM = 'eerste', QTYPERFUSTVOORK = 50, TEELTWIJZE = 2 WHERE ID = 11");
    exec("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (1, 5, 11)");
    // Lot 12 starts with code 6. The result expected below is "5" alone, so the copy replaces a
    // lot's codes and does not add to them.
    exec("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (2, 6, 12)");
    exec("INSERT INTO KBP_PAYCONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (1, 7, 11)");
    open(1);
    EXPECT_FALSE(rules->MayCopyFromFirstLot()); // lot 1 itself
    ASSERT_TRUE(lots->Locate(QStringLiteral("ID"), 12));
    ASSERT_TRUE(rules->MayCopyFromFirstLot());

    // Lot 1 is read through queries of its own, so the lots cursor can stay on lot 12, the row
    // that receives the values. All three are opened before the copy reads them.
    std::unique_ptr<TQuery> first(
        NewQuery(*tr, nullptr, "first",
                 QStringLiteral("SELECT %1 FROM KBPARTIJEN WHERE ID = 11")
                     .arg(TKbriefRules::FirstLotCopyFields.join(QStringLiteral(", ")))));
    std::unique_ptr<TQuery> conditions(
        NewQuery(*tr, nullptr, "conditions",
                 QStringLiteral("SELECT CODE FROM KBP_CONDITIES WHERE ID_KBPARTIJEN = 11")));
    std::unique_ptr<TQuery> payConditions(
        NewQuery(*tr, nullptr, "payConditions",
                 QStringLiteral("SELECT CODE FROM KBP_PAYCONDITIES WHERE ID_KBPARTIJEN = 11")));
    for (TQuery *q : {first.get(), conditions.get(), payConditions.get()})
        q->Open();
    rules->CopyFromFirstLot(*first, *conditions, *payConditions);

    // The copy posts the lot itself, so no edit is left open for the caller to finish.
    EXPECT_EQ(lots->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(lot("ID")->AsLargeInt(), 12);
    EXPECT_EQ(s(lot("OPM")->AsString()), "eerste");
    EXPECT_EQ(s(lot("CONDCODES")->AsString()), "A1");
    EXPECT_EQ(lot("PAYCONDINDEX")->AsInteger(), 3);
    EXPECT_DOUBLE_EQ(lot("QTYPERFUSTVOORK")->AsFloat(), 50);
    EXPECT_EQ(lot("PRICEUNITCODE")->AsInteger(), 18);
    EXPECT_EQ(s(codes("KBP_CONDITIES", 12).join(QLatin1Char(','))), "5");
    EXPECT_EQ(s(codes("KBP_PAYCONDITIES", 12).join(QLatin1Char(','))), "7");
    // Lot 11 still has its code: the condition rows are copied, not moved.
    EXPECT_EQ(s(codes("KBP_CONDITIES", 11).join(QLatin1Char(','))), "5");

    open(3); // one lot
    EXPECT_FALSE(rules->MayCopyFromFirstLot());
}

TEST_F(KbriefRulesDb, TheFirstMissingFieldIsNamedInTheOrderOfTheForm)
{
    // The changes add up from case to case. Once lot 12 has a product its size is missing, with
    // the size nothing is, and then the blank letter number is named.
    const struct
    {
        qint64 letterId;
        const char *change;
        const char *missing;
    } cases[] = {
        {2, nullptr, "Partijnr."}, // no lot at all
        {1, nullptr, "Cultivar"},  // lot 12 has neither product nor size
        {1, "UPDATE KBPARTIJEN SET PRODUCTCODE = 1001 WHERE ID = 12", "Zift"},
        {1, "UPDATE KBPARTIJEN SET SIZECODE = 10 WHERE ID = 12", ""},
        {1, "UPDATE KBRIEVEN SET KOOPBRIEFNR = '  ' WHERE ID = 1", "Koopbriefnr."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.missing);
        if (c.change) exec(QLatin1String(c.change));
        open(c.letterId);
        // Letter 2 has no lot to stand on, so only letter 1 is moved to the incomplete lot.
        if (c.letterId == 1) {
            ASSERT_TRUE(lots->Locate(QStringLiteral("ID"), 12));
        }
        EXPECT_EQ(s(rules->FirstMissingRequiredField()), c.missing);
    }
}

TEST_F(KbriefRulesDb, LotsShareConditionsWhenTheirCodesAgreeAndTheTotalAddsTheirPrices)
{
    const struct
    {
        // The order of the codes does not matter, so {5, 6} equals {6, 5}, but {5, 6} and {5}
        // differ although one holds the other.
        QList<int> lot1, lot2;
        bool same;
    } cases[] = {
        {{}, {}, true}, {{5, 6}, {6, 5}, true}, {{5}, {6}, false}, {{5, 6}, {5}, false}, {{}, {6}, false},
    };
    // One counter serves both lots and runs on through the cases, so no ID is used twice.
    int id = 950;
    for (const auto &c : cases) {
        // The two sizes form a number that differs for each case, such as 21 for two codes against
        // one.
        SCOPED_TRACE(c.lot1.size() * 10 + c.lot2.size());
        exec("DELETE FROM KBP_CONDITIES");
        for (int code : c.lot1)
            exec(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (%1, %2, 11)")
                     .arg(++id)
                     .arg(code));
        for (int code : c.lot2)
            exec(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (%1, %2, 12)")
                     .arg(++id)
                     .arg(code));
        open(1);
        ASSERT_TRUE(lots->Locate(QStringLiteral("ID"), 12));
        EXPECT_EQ(rules->AllLotsSameConditions(), c.same);
        EXPECT_EQ(lot("ID")->AsLargeInt(), 12);
    }
    open(2);
    // With no lots there is nothing to disagree, so the answer is true.
    EXPECT_TRUE(rules->AllLotsSameConditions());

    // The total sums the lots' price column as the dataset gives it.
    std::unique_ptr<TQuery> priced(
        NewQuery(*tr, nullptr, "priced",
                 QStringLiteral("SELECT ID, QTYVERKOCHT * SELLUNITPRICE AS PARTIJPRIJSVERK FROM KBPARTIJEN "
                                "WHERE ID_KOOPBRIEF = 1 ORDER BY ID")));
    priced->Open();
    ASSERT_TRUE(priced->Locate(QStringLiteral("ID"), 12));
    TKbriefRules totals(*tr, *letter, *priced);
    // The query multiplies quantity by price without a unit factor, so the total is 250000 + 100 =
    // 250100. This shows that the sum takes the column as it comes and does not price the lots
    // again.
    EXPECT_DOUBLE_EQ(totals.LotPriceTotal(), 1000 * 250 + 50 * 2);
    EXPECT_EQ(priced->FieldByName(QStringLiteral("ID"))->AsLargeInt(), 12);
}

} // namespace
