// The letters' and lots' statements on queries of their own, without the trade data module: what
// they read sorted, grouped, found and totalled is what the grid makes of the rows read plainly.
#include "TradeDb.h"

#include "platform/dataset/DataSource.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridSummary.h"
#include "trade/LotsQueries.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// The fixture opens the three queries as a window would: letters and lots follow the master list
// through listSource, and letterLots follows the current letter through lettersSource. The tests
// then drive lots through the TLotsQueries object and compare what it reads with the same lots
// worked out in C++.
class LotsQueriesTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // The lots are chosen for their edge cases. Lots 16 and 18 tie on 50 sold, lot 17 has no
        // quantity, lot 16 alone of the four has a delivery time, and the descriptions differ in
        // case and in a trailing space. The sort test counts eight lots in all, so a lot added
        // here changes that number.
        for (const char *sql : {
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, ARTIKELOMSCHR, "
                 "LEVDATETIME) "
                 "VALUES (16, 2, 1, 50, 'Tulp rood', '2021-06-01 10:30:00')",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ARTIKELOMSCHR) VALUES (17, 2, 2, "
                 "'TULPEN')",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, ARTIKELOMSCHR) "
                 "VALUES (18, 3, 2, 50, 'narcis')",
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, ARTIKELOMSCHR) "
                 "VALUES (19, 4, 0, 7, 'tulp ')",
             })
            exec(QString::fromUtf8(sql));
        letters.SetSQL(TLotsQueries::LettersSQL());
        lots.SetSQL(TLotsQueries::LotsSQL());
        letterLots.SetSQL(TLotsQueries::LetterLotsSQL());
        letters.SetMasterSource(listSource.get(), QStringLiteral("ID"), QStringLiteral("ID_QVMASTER"));
        lots.SetMasterSource(listSource.get(), QStringLiteral("ID"), QStringLiteral("ID_QVMASTER"));
        letterLots.SetMasterSource(&lettersSource, QStringLiteral("ID"), QStringLiteral("ID_KOOPBRIEF"));
        // The object takes the queries by reference, so they get their SQL and master first. The
        // letters open before letterLots, whose ID_KOOPBRIEF comes from the current letter.
        queries = std::make_unique<TLotsQueries>(letters, lots, letterLots, -1, priceUnitText);
        queries->OpenLetters(-1);
        letterLots.Open();
        queries->OpenLots(-1);
    }
    void TearDown() override
    {
        // The object over the queries goes first, then the detail is closed before its master, and
        // all of it before the base class's own teardown.
        queries.reset();
        for (TDataSet *ds : std::initializer_list<TDataSet *>{&letterLots, &lots, &letters})
            ds->Close();
        TradeDbTest::TearDown();
    }

    // Per lot of the query (by ID, in its order) the values of these fields.
    std::vector<std::pair<QString, std::vector<QVariant>>> rows(const QStringList &fields)
    {
        std::vector<std::pair<QString, std::vector<QVariant>>> out;
        // This walk moves the cursor of the shared query and leaves it at the end. It starts at
        // First, so a second call reads the lots again in whatever order, grouping or find is then
        // set.
        for (lots.First(); !lots.Eof(); lots.Next()) {
            std::vector<QVariant> values;
            for (const QString &f : fields)
                values.push_back(lots.FieldByName(f)->Value());
            out.emplace_back(lots.FieldByName(QStringLiteral("ID"))->AsString(), values);
        }
        return out;
    }
    // With the values dropped, two results are equal when the same lots stand in the same order,
    // so a wrong order within a tie shows too.
    static QStringList ids(const std::vector<std::pair<QString, std::vector<QVariant>>> &rows)
    {
        QStringList out;
        for (const auto &r : rows)
            out << r.first;
        return out;
    }

    TQuery letters{conn}, lots{conn}, letterLots{conn};
    TDataSource lettersSource{&letters};
    std::function<QString(int)> priceUnitText;
    std::unique_ptr<TLotsQueries> queries;
};

// Sorted in SQL, the lots come as the grid's stable sort puts the lots read in the letters' order.
TEST_F(LotsQueriesTest, LotsSortedAsTheGridSortsThePlainRows)
{
    const Qt::SortOrder up = Qt::AscendingOrder, down = Qt::DescendingOrder;
    // One or two keys per sort. QTYVERKOCHT leaves lots 16 and 18 tied at 50, so there just the
    // plain order decides which comes first.
    const QList<QList<TGridSortKey>> sorts = {
        {{"QTYVERKOCHT", down}},
        {{"ARTIKELOMSCHR", up}},
        {{"PRODUCTDISPLAYNAME", down}, {"KBPARTIJNR", up}},
        {{"AGENTNAME", up}, {"LEVDATETIME", down}},
        {{"SIZENAME", up}},
    };
    for (const QList<TGridSortKey> &sort : sorts) {
        SCOPED_TRACE(sort.front().column.toStdString());
        QStringList fields;
        for (const TGridSortKey &k : sort)
            fields << k.column;
        // No keys takes away the sort of the pass before and gives false. Without it the expected
        // order would start from sorted rows, and ties would fall differently.
        ASSERT_FALSE(queries->OrderLots({}));
        auto expected = rows(fields);
        ASSERT_EQ(expected.size(), 8u);
        // The values were read in key order, so index i serves both the key and its value. The
        // first key that differs decides and a descending key turns the sign: 50 against 7
        // compares as positive, becomes negative and puts 50 first. Lots equal on every key keep
        // their plain order.
        std::stable_sort(expected.begin(), expected.end(), [&](const auto &a, const auto &b) {
            for (int i = 0; i < sort.size(); ++i) {
                int c = GridCompareValues(a.second[size_t(i)], b.second[size_t(i)]);
                if (sort[i].order == down) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
        ASSERT_TRUE(queries->OrderLots(sort));
        EXPECT_EQ(ids(rows(fields)), ids(expected));
        // Kept when opened again for another agent party and back.
        queries->OpenLots(Agent9);
        queries->OpenLots(-1);
        EXPECT_EQ(ids(rows(fields)), ids(expected));
    }
}

// Grouped and totalled in SQL, every group and the footer are those of the plain rows, for every
// transaction type.
TEST_F(LotsQueriesTest, GroupsAndTotalsAreThoseOfThePlainRows)
{
    using K = TGridSummaryKind;
    // The position in this list ties everything together: the fields are read, the sums made and
    // the results compared in this order.
    const QList<TGridSummaryDef> totals = {
        {QStringLiteral("KBPARTIJNR"), K::Count, {}, TGridSummaryPlace::GroupRow},
        {QStringLiteral("QTYVERKOCHT"), K::Sum, {}, TGridSummaryPlace::GroupRow},
        {QStringLiteral("QTYGELEVERD"), K::Sum, {}, TGridSummaryPlace::GroupRow},
        {QStringLiteral("LEVDATETIME"), K::Max, {}, TGridSummaryPlace::GroupRow},
    };
    QStringList fields;
    for (const TGridSummaryDef &t : totals)
        fields << t.column;
    const auto summed = [&](const std::vector<std::vector<QVariant>> &of) {
        std::vector<QVariant> out;
        for (int t = 0; t < totals.size(); ++t) {
            TGridSummaryCalc calc(totals[t].kind);
            for (const auto &r : of)
                calc.add(r[size_t(t)]);
            out.push_back(calc.result());
        }
        return out;
    };
    // The expected value picks the comparison: times and nulls as text, other values as numbers
    // within 1e-9, so that an integer from SQL may equal a double from the calculation. A failed
    // size check leaves just this lambda.
    const auto expectSame = [](const std::vector<QVariant> &got, const std::vector<QVariant> &expected) {
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            if (expected[i].typeId() == QMetaType::QDateTime || expected[i].isNull())
                EXPECT_EQ(got[i].toString(), expected[i].toString()) << i;
            else
                EXPECT_NEAR(got[i].toDouble(), expected[i].toDouble(), 1e-9) << i;
    };
    for (const int type : {-1, 0, 1}) {
        SCOPED_TRACE(type);
        queries->SetTransactionType(type);
        for (const char *field : {"AGENTNAME", "PRODUCTDISPLAYNAME", "QTYVERKOCHT"}) {
            SCOPED_TRACE(field);
            // The pass before left its group field set, so the grouping is emptied before the
            // plain lots are read.
            queries->GroupLots({}, totals);
            std::map<QString, std::vector<std::vector<QVariant>>> plain;
            std::vector<std::vector<QVariant>> all;
            // The group field is asked for last. The last value is thus the key and the ones
            // before it line up with the totals, also for QTYVERKOCHT, which is read twice: once
            // to be summed and once as the key.
            for (const auto &[id, values] : rows(fields + QStringList{QString::fromLatin1(field)})) {
                const QVariant key = values.back();
                // Lots without a value get a key of their own, which keeps them apart from lots
                // with an empty text.
                plain[key.isNull() ? QStringLiteral("<none>") : key.toString()].emplace_back(
                    values.begin(), values.end() - 1);
                all.emplace_back(values.begin(), values.end() - 1);
            }
            const std::optional<QVariantList> footer = queries->Totals(lots, totals);
            ASSERT_TRUE(footer);
            expectSame(std::vector<QVariant>(footer->begin(), footer->end()), summed(all));
            const auto groups =
                queries->GroupLots({{QString::fromLatin1(field), Qt::AscendingOrder}}, totals);
            ASSERT_TRUE(groups);
            // The counts are compared first, so a group that is missing from the result is
            // noticed. A group too many with an unknown key would find an empty entry in the map
            // and fail on its number of rows.
            ASSERT_EQ(groups->size(), plain.size());
            for (const TGridGroupTotals &g : *groups) {
                const QString key = g.value.isNull() ? QStringLiteral("<none>") : g.value.toString();
                SCOPED_TRACE(key.toStdString());
                ASSERT_EQ(g.rows, int(plain[key].size()));
                expectSame(g.sums, summed(plain[key]));
            }
        }
    }
}

// A find reads every lot whose shown text holds the text (and, tested by the query, just those).
TEST_F(LotsQueriesTest, FindReadsTheLotsWhoseTextsHoldIt)
{
    const std::vector<TGridFindField> fields = {{QStringLiteral("PRODUCTDISPLAYNAME"), {}},
                                                {QStringLiteral("AGENTNAME"), {}}};
    struct Case
    {
        const char *text;
        bool tested; // by the query itself
    };
    for (const Case c :
         {Case{"tulp", false}, Case{"tulp", true}, Case{"veiling", true}, Case{"xyz", false}}) {
        SCOPED_TRACE(std::string(c.text) + (c.tested ? " tested" : ""));
        // An empty find lifts the one of the case before, so that the expected lots are picked
        // from all of them.
        queries->FindLots(QString(), {});
        QStringList holding;
        for (const auto &[id, values] :
             rows({QStringLiteral("PRODUCTDISPLAYNAME"), QStringLiteral("AGENTNAME")}))
            if (values[0].toString().toCaseFolded().contains(QLatin1String(c.text)) ||
                values[1].toString().toCaseFolded().contains(QLatin1String(c.text)))
                holding << id;
        // The sample figures steer which way the find goes: with 1 and -1 the query must test the
        // texts itself, with 2000 and 0.005 it may leave that to the grid.
        if (c.tested)
            queries->SetFindSample(1, -1, 0.4, 0.02);
        else
            queries->SetFindSample(2000, 0.005, 0.4, 0.02);
        const TGridFindRows read = queries->FindLots(QString::fromLatin1(c.text), fields);
        QStringList found = ids(rows({}));
        if (c.tested) {
            EXPECT_EQ(read, TGridFindRows::Holding);
            // Both lists are sorted as text because the order of the lots is not in question here.
            // The untested find below may read too many lots, so there each holding lot is looked
            // up instead.
            found.sort();
            holding.sort();
            EXPECT_EQ(found, holding);
        } else {
            EXPECT_EQ(read, TGridFindRows::MayHold);
            for (const QString &id : holding)
                EXPECT_TRUE(found.contains(id)) << id.toStdString();
        }
    }
}

} // namespace
