// The note's rules without its window: invoice numbers and the note number check, the actions
// its invoices still need, and on the trade test database the defaults of a new note, the valuta
// date and down payment of its payment condition and the number of a new package line.
#include "TradeDb.h"

#include "platform/dataset/DataSetHelpers.h"
#include "platform/fb/FbTransaction.h"
#include "trade/NotaRules.h"
#include "trade/NotaTotals.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Gives gtest a std::string, so a failed expectation prints readable text and a comparison with a
// char literal is by content.
std::string s(const QString &q)
{
    return q.toStdString();
}

TDateTime day(int y, int m, int d)
{
    return TDateTime::fromQDate(QDate(y, m, d));
}

TEST(NotaRules, InvoiceNumbersFollowTheNoteNumberAndMustFitTheirColumns)
{
    // A number may fill its column exactly: "12345F" is 6 long in a width of 6. "123456F" is 7
    // long and is refused at 6; "1234FV" is refused at 5 although its invoice number fits. A width
    // of 0 sets no limit.
    const struct
    {
        const char *nr;
        int invoiceWidth, downPaymentWidth;
        const char *refused; // the number too long, or null
    } cases[] = {
        {"N1", 0, 0, nullptr},
        {"12345", 6, 7, nullptr},
        {"123456", 6, 8, "123456F"},
        {"1234", 10, 5, "1234FV"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nr);
        const QString nr = QLatin1String(c.nr);
        if (!c.refused) {
            const auto [invoice, downPayment] =
                TNotaRules::InvoiceNumbers(nr, c.invoiceWidth, c.downPaymentWidth);
            EXPECT_EQ(invoice, nr + QLatin1String("F"));
            EXPECT_EQ(downPayment, nr + QLatin1String("FV"));
            continue;
        }
        // A try block instead of EXPECT_THROW, because the message is checked as well. The quotes
        // around the number matter: without them "123456F" would also match a message that names
        // "123456FV".
        try {
            TNotaRules::InvoiceNumbers(nr, c.invoiceWidth, c.downPaymentWidth);
            ADD_FAILURE() << "not refused";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.refused))))
                << s(e.message());
        }
    }

    // The check takes the bare note number and measures the longer down payment number made from
    // it: "123" becomes 5 characters and just fits, "1234" becomes 6 and does not. A number of
    // blanks counts as empty, even where the width of 0 sets no limit.
    const struct
    {
        const char *nr;
        int downPaymentWidth;
        const char *message; // part of the refusal, or null
    } checks[] = {{"  ", 0, "Veld 'Notanr' moet een waarde hebben"},
                  {"1234", 5, "voorschotfactuurnummer \"1234FV\""},
                  {"123", 5, nullptr},
                  {"123456789", 0, nullptr}};
    for (const auto &c : checks) {
        SCOPED_TRACE(c.nr);
        if (!c.message) {
            EXPECT_NO_THROW(TNotaRules::CheckNotaNr(QLatin1String(c.nr), c.downPaymentWidth));
            continue;
        }
        try {
            TNotaRules::CheckNotaNr(QLatin1String(c.nr), c.downPaymentWidth);
            ADD_FAILURE() << "not refused";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << s(e.message());
        }
    }
}

TEST(NotaRules, InvoiceActionsCountDaysToTheValutaDateThatCounts)
{
    const TDateTime today = day(2024, 3, 1);
    // Subtracting today from this moment gives 9.75 days, so the expected 9 fails if the time of
    // day is rounded up or kept.
    const TDateTime evening = TDateTime::fromQDateTime(QDateTime(QDate(2024, 3, 10), QTime(18, 0)));
    // With 14 as the last argument, 4 and 9 days ask for an action and 31 and 61 do not. While
    // nothing is printed the first valuta date decides, and both invoices are listed although the
    // rest is due months later. Once one is printed the rest date counts: 1 March to 1 May is 61
    // days. With both printed nothing is left to send, whatever the date.
    const struct
    {
        bool downPayment;
        int printed;
        TDateTime valuta, rest;
        int days;
        const char *actions;
    } cases[] = {
        {false, 0, day(2024, 3, 10), {}, 9, "Factuur versturen"},
        {false, 0, evening, {}, 9, "Factuur versturen"}, // the day counts, not the hour
        {false, 0, day(2024, 4, 1), {}, 31, ""},
        {true, 0, day(2024, 3, 5), day(2024, 11, 1), 4, "Voorschot-factuur versturen|Rest-factuur versturen"},
        {true, 1, day(2024, 3, 5), day(2024, 5, 1), 61, ""}, // the rest's date once the first is out
        {true, 1, day(2024, 3, 5), day(2024, 3, 10), 9, "Rest-factuur versturen"},
        {true, 2, day(2024, 1, 5), day(2024, 2, 1), -29, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        const auto due = TNotaRules::InvoiceActions(c.downPayment, c.printed, c.valuta, c.rest, today, 14);
        EXPECT_EQ(due.days, c.days);
        EXPECT_EQ(s(due.actions.join(QLatin1Char('|'))), c.actions);
    }
}

// A note and the package lines of the trade test database in a transaction of the test's own.
class NotaRulesDb : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so this one must stop by
        // itself before it uses the connection.
        if (HasFatalFailure()) return;
        tr = std::make_unique<TFbTransaction>(conn);
        tr->start();
        nota.reset(NewQuery(*tr, nullptr, "nota",
                            QStringLiteral("SELECT ID, TRANSACTIONTYPE, NOTANR, ID_QVMASTER, NOTADOCSTATUS, "
                                           "BTWPERC_LAAG, BTWPERC_HOOG, PAYCONDINDEX, LEVDATE, VALUTADATE, "
                                           "VOORSCHOTPERC, E03_FRANCO, OVERIGEKOSTENOMSCHR FROM LEVNOTAS "
                                           "WHERE ID = 1")));
        nota->Open();
    }

    void TearDown() override
    {
        // The query goes before the transaction it was made on, and both go before the base class
        // tears down. The check on tr covers a SetUp that returned early and left it null.
        nota.reset();
        if (tr && tr->isActive()) tr->rollback();
        tr.reset();
        TradeDbTest::TearDown();
    }

    // Finds only columns named in the SELECT of SetUp; a test that needs another one must add it
    // there.
    TField *f(const char *name) const { return nota->FieldByName(QString::fromLatin1(name)); }

    std::unique_ptr<TFbTransaction> tr;
    std::unique_ptr<TQuery> nota;
};

TEST_F(NotaRulesDb, ANewNoteTakesItsValuesAndNoVatForABuyerWithAVatNumber)
{
    // The second round has a VAT number, a franco index of 0 and no cost text. Both VAT rates must
    // then become 0 although 9 and 21 are passed in, and an index of 0 must be stored as null.
    for (bool vatNr : {false, true}) {
        SCOPED_TRACE(vatNr);
        TNotaRules::TNewNotaValues v;
        v.transactionType = -1; // no type check: a sale
        v.notaNr = QStringLiteral("N9");
        v.qvmasterId = 100;
        v.payConditionIndex = pc30dagen;
        v.buyerHasVatNr = vatNr;
        v.lowVatPerc = 9;
        v.highVatPerc = 21;
        v.levDate = day(2024, 3, 4);
        v.francoIndex = vatNr ? 0 : 2;
        v.otherCostsText = vatNr ? QString() : QStringLiteral("Vracht");
        nota->Append();
        TNotaRules::NewNotaDefaults(*nota, v);
        EXPECT_EQ(f("TRANSACTIONTYPE")->AsInteger(), 0);
        EXPECT_EQ(s(f("NOTANR")->AsString()), "N9");
        EXPECT_EQ(f("ID_QVMASTER")->AsInteger(), 100);
        EXPECT_EQ(f("NOTADOCSTATUS")->AsInteger(), 9);
        EXPECT_DOUBLE_EQ(f("BTWPERC_LAAG")->AsFloat(), vatNr ? 0 : 9);
        EXPECT_DOUBLE_EQ(f("BTWPERC_HOOG")->AsFloat(), vatNr ? 0 : 21);
        EXPECT_EQ(f("PAYCONDINDEX")->AsInteger(), int(pc30dagen));
        EXPECT_EQ(f("LEVDATE")->AsDateTime().toQDate(), QDate(2024, 3, 4));
        EXPECT_TRUE(f("VOORSCHOTPERC")->IsNull());
        EXPECT_EQ(f("E03_FRANCO")->IsNull(), vatNr);
        EXPECT_EQ(s(f("OVERIGEKOSTENOMSCHR")->AsString()), vatNr ? "" : "Vracht");
        // Drops the row without posting it, so the next round appends to an unchanged note table.
        nota->Cancel();
    }
}

TEST_F(NotaRulesDb, ThePaymentConditionGivesTheValutaDateAndTheDownPayment)
{
    nota->Edit();
    // Thirty days: a valuta date, no down payment.
    f("LEVDATE")->SetAsDateTime(day(2024, 3, 1));
    f("PAYCONDINDEX")->SetAsInteger(pc30dagen);
    // Filled beforehand, so that the null expected below shows that the call clears an old
    // percentage.
    f("VOORSCHOTPERC")->SetAsFloat(50);
    TNotaRules::ApplyPayCondition(*nota, 85);
    EXPECT_EQ(f("VALUTADATE")->AsDateTime().toQDate(), QDate(2024, 3, 31));
    EXPECT_TRUE(f("VOORSCHOTPERC")->IsNull());
    // No delivery date: no valuta date.
    f("LEVDATE")->Clear();
    // VALUTADATE still holds 31 March from the call above, so a null here means it was emptied,
    // not merely left alone.
    TNotaRules::ApplyPayCondition(*nota, 85);
    EXPECT_TRUE(f("VALUTADATE")->IsNull());

    // The trade rules pay a down payment on a valuta date of 15 September.
    const struct
    {
        int payCondition;
        TDateTime valuta;
        bool downPayment;
    } cases[] = {{pcHandelsreglement, day(2024, 9, 15), true},
                 {pcHandelsreglement, day(2024, 9, 16), false},
                 {pc30dagen, day(2024, 9, 15), false}};
    // The rounds share one record on purpose: the first leaves 85 in VOORSCHOTPERC, and the
    // second, one day later, must take it away again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payCondition);
        f("PAYCONDINDEX")->SetAsInteger(c.payCondition);
        f("VALUTADATE")->SetAsDateTime(c.valuta);
        TNotaRules::ApplyDownPayment(*nota, 85);
        EXPECT_EQ(f("VOORSCHOTPERC")->IsNull(), !c.downPayment);
        if (c.downPayment) {
            EXPECT_DOUBLE_EQ(f("VOORSCHOTPERC")->AsFloat(), 85);
        }
    }
    nota->Cancel();
    // Size decides, not sign: a tiny remainder counts as no down payment, while a negative
    // percentage counts as one.
    EXPECT_FALSE(TNotaRules::DownPaymentStored(0.000001));
    EXPECT_TRUE(TNotaRules::DownPaymentStored(-0.5));
}

TEST_F(NotaRulesDb, ANewPackageLineTakesTheFirstFreeNumberOfItsOwnLot)
{
    exec("UPDATE LEVPARTIJREGELS SET REGELNR = 4 WHERE ID = 2"); // lot 101: 1, 3, 4
    // The fixture's own transaction began before the update, and a snapshot transaction would not
    // see it; this one starts afterwards.
    TFbTransaction read(conn);
    read.start();
    std::unique_ptr<TQuery> lines(
        NewQuery(read, nullptr, "lines",
                 QStringLiteral("SELECT ID, ID_LEVPARTIJEN, REGELNR FROM LEVPARTIJREGELS ORDER BY ID")));
    lines->Open();
    lines->FetchAll();
    // The query holds the lines of all lots in order of ID, so the number must come from the lot's
    // own lines, whatever their order. Lot 101 has a gap at 2, lot 102 continues at 4, and a lot
    // without lines starts at 1.
    const std::pair<qint64, int> cases[] = {{101, 2}, {102, 4}, {999, 1}};
    for (const auto &[lot, next] : cases)
        EXPECT_EQ(TNotaRules::NextRegelnr(*lines, lot), next) << lot;
}

} // namespace
