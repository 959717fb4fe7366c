/*
 * Checks the money of a delivery note and the dates on which it falls due, by calling the
 * calculation functions with literal inputs and comparing the results with figures worked out
 * beforehand. The note tests run the totals over an input and check net price, VAT, down payment
 * and rest, while a memory table feeds the collector of printed VAT rates. The date tests go from
 * delivery day and payment condition to a due date, and from a due date to the date of the rest.
 * Scripted messages catch the error dialog of the period search.
 */
#include "trade/NotaTotals.h"

#include "platform/dataset/Field.h"
#include "platform/dataset/MemTable.h"
#include "tests/support/TestEnv.h"

#include <QDate>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TDateTime day(int y, int m, int d)
{
    return TDateTime::fromQDate(QDate(y, m, d));
}

// Money compares at 4 decimals.
constexpr double Money = 0.00005;

// Rows are filled by position, so the order of the fields is the order of the figures in the table
// below. Swapping two fields of one type shifts the figures without a compile error.
struct TotalsCase
{
    const char *name = nullptr;
    TNotaTotalsInput in;
    bool noVATwithNumber = false;
    // For the worked example: net 1000 - 100 - 50 = 850, VAT 51 + 4.2 = 55.2, total 850 + 20 +
    // 55.2 = 925.2. Without the acid rot deduction the price is 950 and its VAT 57, and the down
    // payment is taken from those two: 85 % gives 807.5 and 48.45.
    double net = 0, vat = 0, total = 0, noZuur = 0, noZuurVat = 0, exVat = 0, downVat = 0;
    std::optional<double> inclVat;
    double rest = 0;
    bool use = false;
    std::optional<QDate> restDate;
};

// The note of the worked example: gross 1000, acid rot 100, drop-outs 50, costs 20, VAT 6 % / 21 %.
TNotaTotalsInput example()
{
    TNotaTotalsInput in;
    in.NotaPrijsGross = 1000;
    in.Zuurprijs = 100;
    in.Uitvalprijs = 50;
    in.TotKosten = 20;
    in.BTWpercLaag = 6;
    in.BTWpercHoog = 21;
    in.TotProvisieSell = 123; // never part of the totals
    return in;
}

// The input comes in by value, so changing it leaves the caller's note alone. The defaults
// describe a note with no down payment, no due date and a buyer without a VAT number.
TNotaTotalsInput with(TNotaTotalsInput in, double perc, double save = 0, TDateTime valuta = {},
                      int payCond = 0, const QString &vatNr = {})
{
    in.VoorschotPerc = perc;
    in.VoorschotSave = save;
    in.ValutaDate = valuta;
    in.PayCondIndex = payCond;
    in.BuyerVATnr = vatNr;
    return in;
}

// VAT rates, costs and deductions keep their defaults, so the total equals the price and a row
// shows the rounding alone.
TNotaTotalsInput gross(double price, double perc)
{
    TNotaTotalsInput in;
    in.NotaPrijsGross = price;
    in.VoorschotPerc = perc;
    return in;
}

} // namespace

TEST(NotaTotals, FiguresOfTheNote)
{
    const TDateTime sept15 = day(2024, 9, 15);
    // A stored amount replaces the calculated 855.95, so 500 leaves 925.2 - 500 = 425.2, while the
    // figures from the percentage stay 807.5 and 48.45. A percentage of 0.005 still yields 0.0475
    // and 0.00285 but counts as no down payment. With a VAT number the VAT goes from goods and
    // costs alike, 850 + 20 = 870. In the rounding rows 0.0625 at 50 % gives 0.03125, rounded to
    // 0.0312, and the rest is 0.0625 - 0.0312 = 0.0313.
    const TotalsCase cases[] = {
        {"no down payment", example(), true, 850, 55.2, 925.2, 950, 57, 0, 0, std::nullopt, 925.2, false, {}},
        {"85 % down payment on 15 September", with(example(), 85, 0, sept15, 1), true, 850, 55.2, 925.2, 950,
         57, 807.5, 48.45, 855.95, 69.25, true, QDate(2024, 11, 1)},
        {"stored down payment", with(example(), 85, 500, sept15, 1), true, 850, 55.2, 925.2, 950, 57, 807.5,
         48.45, 500, 425.2, true, QDate(2024, 11, 1)},
        {"stored down payment without percentage",
         with(example(), 0, 500, sept15, 1),
         true,
         850,
         55.2,
         925.2,
         950,
         57,
         0,
         0,
         500,
         425.2,
         false,
         {}},
        {"percentage 0.005 is none",
         with(example(), 0.005, 0, sept15, 1),
         true,
         850,
         55.2,
         925.2,
         950,
         57,
         0.0475,
         0.00285,
         std::nullopt,
         925.2,
         false,
         {}},
        {"down payment on another date",
         with(example(), 85, 0, day(2024, 9, 16), 1),
         true,
         850,
         55.2,
         925.2,
         950,
         57,
         807.5,
         48.45,
         855.95,
         69.25,
         false,
         {}},
        {"blank VAT number pays VAT",
         with(example(), 0, 0, {}, 0, QStringLiteral("   ")),
         true,
         850,
         55.2,
         925.2,
         950,
         57,
         0,
         0,
         std::nullopt,
         925.2,
         false,
         {}},
        {"VAT number: no VAT, also on costs", with(example(), 85, 0, sept15, 1, QStringLiteral(" NL1B01 ")),
         true, 850, 0, 870, 950, 0, 807.5, 0, 807.5, 62.5, true, QDate(2024, 11, 1)},
        {"VAT number with the option off",
         with(example(), 0, 0, {}, 0, QStringLiteral("NL1B01")),
         false,
         850,
         55.2,
         925.2,
         950,
         57,
         0,
         0,
         std::nullopt,
         925.2,
         false,
         {}},
        {"FBT down payment on 1 August", with(example(), 85, 0, day(2024, 8, 1), 7), true, 850, 55.2, 925.2,
         950, 57, 807.5, 48.45, 855.95, 69.25, true, QDate(2024, 11, 1)},
        {"empty note", TNotaTotalsInput{}, true, 0, 0, 0, 0, 0, 0, 0, std::nullopt, 0, false, {}},
        // Halves at the fifth decimal go to the even neighbour.
        {"half down to even",
         gross(0.0625, 50),
         true,
         0.0625,
         0,
         0.0625,
         0.0625,
         0,
         0.03125,
         0,
         0.0312,
         0.0313,
         false,
         {}},
        {"half up to even",
         gross(0.1875, 50),
         true,
         0.1875,
         0,
         0.1875,
         0.1875,
         0,
         0.09375,
         0,
         0.0938,
         0.0937,
         false,
         {}},
        {"total rounded before the rest",
         gross(0.03125, 0),
         true,
         0.03125,
         0,
         0.03125,
         0.03125,
         0,
         0,
         0,
         std::nullopt,
         0.0312,
         false,
         {}},
    };
    for (const TotalsCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TNotaTotals t = CalcNotaTotals(c.in, {.NoVATwithNumber = c.noVATwithNumber});
        EXPECT_NEAR(t.NotaPrijsNet, c.net, Money);
        EXPECT_NEAR(t.BTWtotaal, c.vat, Money);
        EXPECT_NEAR(t.NotaPrijsTotInclBTW, c.total, Money);
        EXPECT_NEAR(t.Notaprijs_Nozuur, c.noZuur, Money);
        EXPECT_NEAR(t.NotaPrijs_Nozuur_BTW, c.noZuurVat, Money);
        EXPECT_NEAR(t.VoorschotCalc_exBTW, c.exVat, Money);
        EXPECT_NEAR(t.VoorschotBTW, c.downVat, Money);
        // Has to hold before the amount is read, since dereferencing an empty optional is
        // undefined; the assert ends the test there.
        ASSERT_EQ(t.VoorschotCalc_inclBTW.has_value(), c.inclVat.has_value());
        if (c.inclVat) {
            EXPECT_NEAR(*t.VoorschotCalc_inclBTW, *c.inclVat, Money);
        }
        EXPECT_NEAR(t.InvoiceRest, c.rest, Money);
        EXPECT_EQ(t.UseVoorschot, c.use);
        ASSERT_EQ(t.RestValutaDate.has_value(), c.restDate.has_value());
        if (c.restDate) {
            EXPECT_EQ(t.RestValutaDate->toQDate(), *c.restDate);
        }
    }
}

// The rates printed beside the VAT: the low one over the goods, the high one over the costs.
TEST(NotaTotals, VatRatesAsPrinted)
{
    struct Note
    {
        double low, high, goods, costs, vat;
    };
    // A rate is printed when there is an amount under it: goods of 0 with costs of 20 leave 21 %
    // alone. VAT of 0 over real amounts prints 0 %, whereas a note without amounts prints the low
    // rate. The two-note row takes 6 % from the first note and 9 % and 21 % from the second, whose
    // VAT is 9 + 1.05 = 10.05.
    const struct
    {
        std::vector<Note> notes;
        const char *text;
    } cases[] = {
        {{{9, 21, 1000, 0, 90}}, "9 %"},
        {{{9, 21, 1000, 20, 94.2}}, "9 % / 21 %"},
        {{{9, 21, 0, 20, 4.2}}, "21 %"},
        {{{9, 21, 1000, 20, 0}}, "0 %"},   // the buyer has a VAT number
        {{{9, 9, 1000, 20, 91.8}}, "9 %"}, // one rate once
        {{{5.5, 21, 10, 0, 0.55}}, "5,5 %"},
        {{{6, 21, 100, 0, 6}, {9, 21, 100, 5, 10.05}}, "6 % / 9 % / 21 %"}, // notes of one invoice
        {{{9, 21, 0, 0, 0}}, "9 %"},                                        // nothing yet
    };
    for (const auto &c : cases) {
        TMemTable notes;
        for (const char *f : {"BTWPERC_LAAG", "BTWPERC_HOOG", "NOTAPRIJSNET", "TOTKOSTEN", "BTWTOTAAL"})
            notes.AddField({.FieldName = QLatin1String(f), .DataType = TFieldType::ftFloat});
        notes.CreateDataSet();
        TNotaBTWpercs rates;
        for (const Note &n : c.notes) {
            notes.AppendRecord({n.low, n.high, n.goods, n.costs, n.vat});
            // Add gets the dataset and no values, so the cursor is put on the row just appended
            // before the call.
            notes.Last();
            rates.Add(notes);
        }
        EXPECT_EQ(rates.Text(), QString::fromUtf8(c.text)) << c.text;
    }
}

// The ties are exact as doubles, so the tie rule really decides: 0.03125 is 312.5 units of the
// fourth decimal and goes to 312, 0.09375 is 937.5 and goes to 938. The negative value shows that
// the sign plays no part, and 1.23456 is no tie and rounds up.
TEST(NotaTotals, RoundMoney4HalvesToEven)
{
    EXPECT_DOUBLE_EQ(RoundMoney4(0.03125), 0.0312);
    EXPECT_DOUBLE_EQ(RoundMoney4(0.09375), 0.0938);
    EXPECT_DOUBLE_EQ(RoundMoney4(-0.03125), -0.0312);
    EXPECT_DOUBLE_EQ(RoundMoney4(855.95), 855.95);
    EXPECT_DOUBLE_EQ(RoundMoney4(1.23456), 1.2346);
}

// Conditions 0 to 2 look the delivery day up in period table A, 7 in table C, and 3 to 6 add 30,
// 60, 90 or 120 days: 1 March 2024 plus 60 days is 30 April. The indexes 9 and -1 and the day
// values 0 and 99 give no date.
TEST(ValutaDate, WorkedExamples)
{
    struct Case
    {
        TDateTime lev;
        int payCond = 0;
        QDate expected; // null: no date
    };
    const Case cases[] = {
        // Period table A.
        {day(2024, 3, 10), 0, QDate(2024, 5, 1)},
        {day(2024, 12, 20), 0, QDate(2025, 3, 1)},
        {day(2024, 12, 14), 0, QDate(2025, 1, 15)},
        {day(2024, 12, 15), 1, QDate(2025, 3, 1)},
        {day(2025, 1, 31), 2, QDate(2025, 3, 1)},
        {day(2024, 9, 30), 0, QDate(2024, 11, 1)},
        {day(2024, 8, 15), 0, QDate(2024, 11, 1)},
        {day(2024, 8, 14), 0, QDate(2024, 9, 15)},
        {day(2024, 10, 1), 1, QDate(2025, 1, 15)},
        // Period table C.
        {day(2023, 1, 15), 7, QDate(2023, 3, 1)},
        {day(2023, 2, 28), 7, QDate(2023, 4, 1)},
        {day(2024, 2, 29), 7, QDate(2024, 4, 1)},
        {day(2023, 12, 10), 7, QDate(2024, 2, 1)},
        {day(2024, 1, 31), 7, QDate(2024, 3, 1)},
        {day(2023, 11, 30), 7, QDate(2024, 1, 1)},
        // Days after delivery.
        {day(2024, 3, 1), 3, QDate(2024, 3, 31)},
        {day(2024, 3, 1), 4, QDate(2024, 4, 30)},
        {day(2024, 3, 1), 5, QDate(2024, 5, 30)},
        {day(2024, 12, 1), 6, QDate(2025, 3, 31)},
        // The time of day does not count.
        {TDateTime(day(2024, 3, 10).value + 0.75), 0, QDate(2024, 5, 1)},
        {TDateTime(day(2024, 3, 1).value + 0.5), 4, QDate(2024, 4, 30)},
        // No date.
        {day(2024, 3, 1), 9, {}},
        {day(2024, 3, 1), -1, {}},
        {TDateTime(0), 0, {}},
        {TDateTime(99), 4, {}},
    };
    TestEnv::ScriptedMessages messages;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 index %2")
                         .arg(c.lev.toQDate().toString(Qt::ISODate))
                         .arg(c.payCond)
                         .toStdString());
        const TDateTime got = GetValutaDate(c.lev, c.payCond);
        if (c.expected.isNull())
            EXPECT_EQ(got.value, 0);
        else
            EXPECT_EQ(got.toQDate(), c.expected);
    }
    EXPECT_TRUE(messages->shown.isEmpty());
}

// Every delivery day of eleven years against the periods as the tables describe them.
TEST(ValutaDate, EveryDayFindsItsPeriod)
{
    TestEnv::ScriptedMessages messages;
    // The table written as plain comparisons on month * 100 + day, so 14 August is 814. The order
    // matters: the two periods with a due date in the next year go first, and each later test
    // relies on the earlier ones having returned. 20 December 2024 is 1220 and gives 1 March 2025;
    // 20 January 2025 is 120 and reaches the same day through its own year.
    const auto tableA = [](const QDate &d) {
        const int md = d.month() * 100 + d.day();
        const int y = d.year();
        if (md >= 1001 && md <= 1214) return QDate(y + 1, 1, 15);
        if (md >= 1215) return QDate(y + 1, 3, 1);
        if (md <= 131) return QDate(y, 3, 1);
        if (md <= 331) return QDate(y, 5, 1);
        if (md <= 531) return QDate(y, 7, 1);
        if (md <= 814) return QDate(y, 9, 15);
        return QDate(y, 11, 1);
    };
    for (QDate d(2020, 1, 1); d <= QDate(2030, 12, 31); d = d.addDays(1)) {
        const TDateTime lev = TDateTime::fromQDate(d);
        const QDate c = GetValutaDate(lev, 7).toQDate();
        const QDate a = GetValutaDate(lev, 1).toQDate();
        // Counting from the first of the month keeps month lengths out of it: 31 December 2023
        // becomes 1 December and then 1 February 2024.
        if (c != QDate(d.year(), d.month(), 1).addMonths(2) || a != tableA(d)) {
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": table A "
                          << a.toString(Qt::ISODate).toStdString() << ", table C "
                          << c.toString(Qt::ISODate).toStdString();
            // One wrong boundary would fail day after day, so the first failing day ends the loop.
            break;
        }
    }
    EXPECT_TRUE(messages->shown.isEmpty());
}

TEST(ValutaDate, DaysThatDoNotExistAndATableWithoutPeriods)
{
    EXPECT_EQ(LastValidDayOfMonth(2023, 2, 29).toQDate(), QDate(2023, 2, 28));
    EXPECT_EQ(LastValidDayOfMonth(2024, 2, 29).toQDate(), QDate(2024, 2, 29));
    EXPECT_EQ(LastValidDayOfMonth(2024, 4, 31).toQDate(), QDate(2024, 4, 30));
    EXPECT_EQ(LastValidDayOfMonth(2024, 12, 31).toQDate(), QDate(2024, 12, 31));

    // One entry leaves no period between its ends: the error, and the delivery date back.
    const TValutaPeriod single[] = {{14, 12, 15, 1}};
    TestEnv::ScriptedMessages messages;
    const TDateTime lev = day(2024, 5, 5);
    EXPECT_EQ(FindValutaDate(lev, single), lev);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text,
              QStringLiteral("Cannot find ValutaDate\r\nMeld deze foutmelding bij Holmarune SVP"));
}

TEST(ValutaDate, DownPaymentDates)
{
    struct Case
    {
        TDateTime valuta;
        int payCond = 0;
        bool use = false;
        QDate rest;
    };
    // Under conditions 0 to 2 a due date of 15 September allows a down payment, under 7 the first
    // of July, August, September or October; the rest then falls on 1 November of that year. In
    // the other rows the answer is no and the rest date is the due date itself.
    const Case cases[] = {
        {day(2024, 9, 15), 1, true, QDate(2024, 11, 1)},
        {day(2024, 9, 15), 0, true, QDate(2024, 11, 1)},
        {day(2023, 9, 15), 2, true, QDate(2023, 11, 1)},
        {day(2024, 9, 16), 1, false, QDate(2024, 9, 16)},
        {day(2024, 8, 1), 1, false, QDate(2024, 8, 1)},
        {day(2024, 8, 1), 7, true, QDate(2024, 11, 1)},
        {day(2024, 7, 1), 7, true, QDate(2024, 11, 1)},
        {day(2024, 9, 1), 7, true, QDate(2024, 11, 1)},
        {day(2024, 10, 1), 7, true, QDate(2024, 11, 1)},
        {day(2024, 11, 1), 7, false, QDate(2024, 11, 1)},
        {day(2024, 9, 15), 7, false, QDate(2024, 9, 15)},
        {day(2024, 9, 15), 3, false, QDate(2024, 9, 15)},
        {TDateTime(day(2024, 9, 15).value + 0.5), 1, true, QDate(2024, 11, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 index %2")
                         .arg(c.valuta.toQDate().toString(Qt::ISODate))
                         .arg(c.payCond)
                         .toStdString());
        // Starts at a value no case expects, so the check on the rest date fails if the function
        // leaves it untouched.
        TDateTime rest(-1);
        EXPECT_EQ(Use_Voorschot(c.valuta, c.payCond, rest), c.use);
        EXPECT_EQ(rest.toQDate(), c.rest);
    }
    TDateTime rest(-1);
    EXPECT_FALSE(Use_Voorschot(TDateTime(), 1, rest));
    EXPECT_EQ(rest.value, 0);
}

TEST(ValutaDate, StandardPaymentConditionOfAgentParties)
{
    // The first two rows share their low 32 bits: 8719604016950 less 2030 * 4294967296 is
    // 820406070. Numbers that match no party give 0.
    const std::pair<qint64, int> cases[] = {
        {8719604016950, 1},
        {820406070, 1},
        {820530041, 1},
        {820550794, 2},
        {820567235, 7},
        {820567235 + 4294967296LL * 2030, 7}, // only the low 32 bits count
        {8710000000009, 0},
        {0, 0},
        {-1, 0},
    };
    for (const auto &[gln, index] : cases)
        EXPECT_EQ(IVB_standard_PayCondIndex(gln), index) << gln;
}
