/*
 * Runs the trade data module against a test database and checks its queries, sort orders, totals,
 * new-row defaults, outbox and code tables. A test first writes the settings and rows that must be
 * there at opening, then calls module() and works on the datasets of the module it gets. Most of
 * these hang together as master and detail: the current list decides the letters, the current
 * letter its lots and notes, so a Locate on one changes what another holds. Orders and group
 * totals made in SQL are compared with values the helpers and tests work out from the rows with
 * the grid's own comparison and summary code. Posted changes are read back with committed(), apart
 * from the dataset that made them.
 */
#include "TradeDb.h"

#include "platform/base/Errors.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridSummary.h"
#include "trade/StatusImageList.h"
#include "trade/TradeTexts.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <gtest/gtest.h>
#include <map>

namespace {

// Works on its own copy, so the caller's list keeps its order. Used where a test checks which rows
// are there without fixing their order, as with the outbox.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Walks the whole dataset, so the caller's current row is lost, and details that hang on ds move
// along. An empty dataset gives an empty list.
QStringList ids(TDataSet &ds)
{
    QStringList out;
    ds.First();
    while (!ds.Eof()) {
        out << ds.FieldByName(QStringLiteral("ID"))->AsString();
        ds.Next();
    }
    // Back to the first row, so that a test reading fields after this call stands on a known row
    // and not past the end.
    ds.First();
    return out;
}

// The IDs of base in the order the grid's own sort gives them: stable, by the values of the rows
// of ds (empty values first, last when sorting down).
QStringList gridSorted(TDataSet &ds, const QStringList &base, const QList<TGridSortKey> &sort)
{
    // One pass over ds for each sort key, giving the key's value by ID. The comparison below then
    // needs no cursor moves.
    const auto valuesOf = [&ds](const QString &field) {
        std::map<QString, QVariant> out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            // A null that still carries a type becomes a plain empty QVariant, so empties of
            // different column types look alike to GridCompareValues.
            const QVariant v = ds.FieldByName(field)->Value();
            out[ds.FieldByName(QStringLiteral("ID"))->AsString()] = v.isNull() ? QVariant() : v;
        }
        return out;
    };
    // values[i] belongs to sort[i]; the comparison relies on the two running in step.
    std::vector<std::map<QString, QVariant>> values;
    for (const TGridSortKey &k : sort)
        values.push_back(valuesOf(k.column));
    QStringList expected = base;
    // Stability is what makes base matter: rows equal in every key stay in the order base has
    // them. base must therefore be the query's order without a sort.
    std::stable_sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
        for (size_t i = 0; i < values.size(); ++i) {
            // An ID that is in base but not in ds counts as empty here, because operator[] adds
            // it; it does not stop the comparison.
            int c = GridCompareValues(values[i][a], values[i][b]);
            // The sign is turned for this key alone. That sends empty values to the end when
            // sorting down, while ties still keep the order of base instead of being reversed.
            if (sort[int(i)].order == Qt::DescendingOrder) c = -c;
            if (c != 0) return c < 0;
        }
        // Equal in all keys must give false both ways round, as std::stable_sort requires of its
        // comparison.
        return false;
    });
    return expected;
}

// Every column of each row by ID.
std::map<QString, QString> rowsById(TDataSet &ds)
{
    // Compares contents without regard to order: two maps are equal when each ID has the same text
    // in every column. Unlike ids(), this leaves the dataset at its end.
    std::map<QString, QString> rows;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList cells;
        for (const TField *f : ds.Fields())
            cells << f->FieldName + QLatin1Char('=') + f->AsString();
        rows[ds.FieldByName(QStringLiteral("ID"))->AsString()] = cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Each sort handed to the query (order) gives the rows of base in the order the grid's own sort
// gives them, and the query opened again (reopen) keeps it.
template <class Order, class Reopen>
void expectSortedAsTheGridSorts(TDataSet &ds, const QStringList &base,
                                const QList<QList<TGridSortKey>> &sorts, Order order, Reopen reopen)
{
    // Each sort needs at least one key, as the message takes its first column. The sorts run one
    // after another on the same dataset, so each also has to replace the one before.
    for (const QList<TGridSortKey> &sort : sorts) {
        // Worked out before the query is sorted anew. The order ds has at this moment does not
        // matter, since the values are looked up by ID and the starting order comes from base.
        const QStringList expected = gridSorted(ds, base, sort);
        const std::string what = sort.front().column.toStdString() + (sort.size() > 1 ? " and more" : "");
        EXPECT_TRUE(order(sort)) << what;
        EXPECT_EQ(ids(ds), expected) << what;
        // The order has to live in the module and not just in the result set, or opening the query
        // again would bring back the default order.
        reopen();
        EXPECT_EQ(ids(ds), expected) << what;
    }
}

} // namespace

// --- opening and the letters of the list

TEST_F(TradeDbTest, OpensTheLettersOfTheCurrentListForAllAgentParties)
{
    TAflevDMod &m = module();
    // Nothing is opened here by hand: module() alone has to leave these datasets active. The
    // object name in the message tells which one is not.
    for (TDataSet *ds : std::initializer_list<TDataSet *>{
             m.qryEANcom, m.qryEANcomKopers, m.qryIVBs, m.qryKBrieven, m.qryKB_CONDITIES, m.tbAllCondities,
             m.tbAllPayCondities, m.qryKBpartijen, m.qryKBP_CONDITIES, m.qryKBP_PAYCONDITIES,
             m.qryKBriefNotas, m.tbLEVlabels, m.qryProductcodes})
        EXPECT_TRUE(ds->Active()) << ds->objectName().toStdString();
    // Newest first, one row per letter although Veiling X has two accounts.
    EXPECT_EQ(ids(*m.qryKBrieven), (QStringList{"2", "3", "1", "4"}));
    EXPECT_EQ(m.FDScripts().Names(), (QStringList{"qryKBrieven", "qryOutboxNotas",
                                                  "SearchCultivarKBriefFDQuery", "AllSchedKBpartijen"}));

    // The list follows the lists module's current row.
    ASSERT_TRUE(lists->Locate(QStringLiteral("ID"), 200));
    // Moving the lists dataset is enough. No call to the module comes between, so the letters
    // query itself must react to the change of its master row.
    EXPECT_EQ(ids(*m.qryKBrieven), QStringList{"5"});
}

TEST_F(TradeDbTest, OpenKBrievenQueryByAgentParty)
{
    TAflevDMod &m = module();
    // A positive number picks one agent party, 0 the letters without one and -1 lifts the filter.
    // A number that no letter has, such as 123, gives an empty list and does not fall back to all
    // letters.
    m.OpenKBrievenQuery(Agent9);
    EXPECT_EQ(ids(*m.qryKBrieven), QStringList{"1"});
    m.OpenKBrievenQuery(0); // none stored or 0
    EXPECT_EQ(ids(*m.qryKBrieven), (QStringList{"2", "3"}));
    m.OpenKBrievenQuery(-1);
    EXPECT_EQ(ids(*m.qryKBrieven), (QStringList{"2", "3", "1", "4"}));
    m.OpenKBrievenQuery(123);
    EXPECT_TRUE(m.qryKBrieven->IsEmpty());

    // The same three kinds of argument for the lots of all letters: 11 and 12 for Agent9, 13 for
    // none, and a fourth lot that belongs to neither and shows up with -1.
    m.OpenqryAllSchedKBpartijen(Agent9);
    EXPECT_EQ(ids(*m.qryAllSchedKBpartijen), (QStringList{"11", "12"}));
    m.OpenqryAllSchedKBpartijen(0);
    EXPECT_EQ(ids(*m.qryAllSchedKBpartijen), QStringList{"13"});
    m.OpenqryAllSchedKBpartijen(-1);
    EXPECT_EQ(m.qryAllSchedKBpartijen->RecordCount(), 4);
}

// The letters query sorted in SQL gives the rows the grid's own sort gives, texts included: without
// case first, then shorter (trailing spaces count), then with case; empty values first.
TEST_F(TradeDbTest, LettersSortedInSqlAsTheGridSortsThem)
{
    // The texts are picked to differ in one respect at a time: 'ab' and 'Ab' in case, 'ab' and 'ab
    // ' in a trailing space, 'elan' and 'Élan' in an accent as well, with a leading underscore and
    // an empty text added. By the rule above, sorting ORDERNUMMER up gives 'a', then the forms of
    // 'ab' without a space, then 'ab ', then 'B'.
    for (const char *sql : {
             "UPDATE KBRIEVEN SET ORDERNUMMER = 'ab', OPM = 'Zeta b' WHERE ID = 1",
             "UPDATE KBRIEVEN SET ORDERNUMMER = 'Ab', OPM = '' WHERE ID = 2",
             "UPDATE KBRIEVEN SET ORDERNUMMER = 'ab ', OPM = '_eerst' WHERE ID = 3",
             "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME, "
             "ORDERNUMMER, "
             "OPM) VALUES (6, 100, 'kb10', 0, '2024-03-02', 'B', 'zeta a')",
             "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME, "
             "ORDERNUMMER, "
             "OPM) VALUES (7, 100, 'Kb2', 1, '2024-03-02', 'Ab', 'Élan')",
             "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, ORDERDATETIME, "
             "ORDERNUMMER, "
             "OPM) VALUES (8, 100, '_1', 0, '2024-03-04', 'a', 'elan')",
         })
        exec(QString::fromUtf8(sql));
    TAflevDMod &m = module();
    TQuery &letters = *m.qryKBrieven;
    m.OpenKBrievenQuery(-1);
    // The order without a sort, against which ties are settled in all the checks below, so it has
    // to be read before the first call to OrderqryKBrieven.
    const QStringList base = ids(letters);
    // Four letters of the list plus the three inserted ones. With fewer rows the comparisons could
    // pass without meeting the special texts.
    ASSERT_EQ(base.size(), 7);
    using K = TGridSortKey;
    const Qt::SortOrder up = Qt::AscendingOrder, down = Qt::DescendingOrder;
    // The last entry mixes directions: letters of one transaction type are tied on the first key
    // and fall to the order number, sorted down. A sort that used one direction for all keys would
    // fail there.
    const QList<QList<K>> sorts = {
        {{"KOOPBRIEFNR", up}}, {{"KOOPBRIEFNR", down}},
        {{"ORDERNUMMER", up}}, {{"ORDERNUMMER", down}},
        {{"OPM", up}},         {{"OPM", down}},
        {{"ID", down}},        {{"TRANSACTIONTYPE", up}, {"ORDERNUMMER", down}},
    };
    // Opened again, it keeps its order.
    expectSortedAsTheGridSorts(
        letters, base, sorts, [&](const QList<K> &sort) { return m.OrderqryKBrieven(sort); },
        [&] { m.OpenKBrievenQuery(-1); });
    // Names of other tables are the grid's to sort: newest first again.
    EXPECT_FALSE(m.OrderqryKBrieven({{QStringLiteral("BUYERNAME"), up}}));
    // A refused sort must also take away the one set before. If it stayed, the grid would do its
    // stable sort on rows in an order it does not expect.
    EXPECT_EQ(ids(letters), base);
    // Every column as the newest-first order gives it.
    ASSERT_TRUE(m.OrderqryKBrieven({{QStringLiteral("OPM"), down}}));
    // Taken while the sort is in force and compared after the empty sort has removed it, so a sort
    // that mixed up or dropped column values would show.
    const std::map<QString, QString> sortedRows = rowsById(letters);
    EXPECT_FALSE(m.OrderqryKBrieven({}));
    EXPECT_EQ(sortedRows, rowsById(letters));
}

// Grouped by the query, each group's totals are those of its lots, over the letters' and the lots'
// keys, names through a subquery, and delivered lots.
TEST_F(TradeDbTest, AllLotsGroupTotalsFromTheQueryAreThoseOfTheirLots)
{
    // Makes lots 500 to 529 with empties in several columns, at different intervals so that they
    // meet in varying combinations. For I = 3: letter 1, lot number 13, quantity 33 mod 17 = 16,
    // times 10 = 160, price 0.75, date 4 May 2024 08:00, article 'tulp ' and no product code. As 3
    // divides by 3 it is also delivered, with 2 packages of 13 and a loss of 3. The delivered ones
    // all belong to letter 1.
    exec(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 30) DO BEGIN "
        "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
        "LEVDATETIME, ARTIKELOMSCHR, PRODUCTCODE) VALUES (500 + :I, DECODE(MOD(:I, 3), 0, 1, 1, 2, 4), 10 + "
        ":I, "
        "IIF(MOD(:I, 7) = 0, NULL, MOD(:I * 11, 17) * 10), IIF(MOD(:I, 4) = 0, NULL, :I * 0.25), "
        "IIF(MOD(:I, 5) = 0, NULL, DATEADD(MOD(:I, 4) DAY TO TIMESTAMP '2024-05-01 08:00')), "
        "DECODE(MOD(:I, 6), 0, NULL, 1, 'tulp', 2, 'Tulp', 3, 'tulp ', 'narcis'), "
        "DECODE(MOD(:I, 4), 0, 1001, 1, 1003, NULL)); "
        "IF (MOD(:I, 3) = 0) THEN BEGIN "
        "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL) "
        "VALUES (700 + :I, 500 + :I, 1, 10 + :I, MOD(:I, 5)); "
        "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
        "VALUES (700 + :I, 700 + :I, 1, 2, 10 + :I, 1); END "
        "I = I + 1; END END"));
    TAflevDMod &m = module();
    TQuery &lots = *m.qryAllSchedKBpartijen;
    // Opened for all agent parties, because the lots walked below and the groups from the query
    // have to cover the same rows.
    m.OpenqryAllSchedKBpartijen(-1);
    using K = TGridSummaryKind;
    const auto total = [](const char *column, K kind) {
        return TGridSummaryDef{QString::fromLatin1(column), kind, {}, TGridSummaryPlace::GroupRow};
    };
    // Results are matched by place and not by column: sums[t] answers totals[t]. KBPARTIJNR stands
    // here twice, once to count and once for the highest number, so its name would not tell the
    // two apart.
    const QList<TGridSummaryDef> totals = {
        total("KBPARTIJNR", K::Count), total("QTYVERKOCHT", K::Sum), total("Partijprijsverk", K::Sum),
        total("QTYGELEVERD", K::Sum),  total("KBPARTIJNR", K::Max),  total("SELLUNITPRICE", K::Average),
        total("LEVDATETIME", K::Min),
    };
    // Gives empty values a key of their own, so that they form one group apart from empty texts.
    // Both sides use this function, so a difference in variant type between the query and the lots
    // does no harm.
    const auto keyOf = [](const QVariant &v) { return v.isNull() ? QStringLiteral("<none>") : v.toString(); };
    // QTYVERKOCHT is the group key and a summed column at once, which also covers grouping on a
    // number with empties.
    for (const char *field : {"PRODUCTDISPLAYNAME", "ARTIKELOMSCHR", "AGENTNAME", "QTYVERKOCHT"}) {
        SCOPED_TRACE(field);
        // The result is optional, as grouping in SQL may be refused; the assertion below has to
        // come before it is used.
        const std::optional<std::vector<TGridGroupTotals>> groups =
            m.GroupqryAllSchedKBpartijen({{QString::fromLatin1(field), Qt::AscendingOrder}}, totals);
        ASSERT_TRUE(groups);
        // Each group's lots as the query gives them.
        std::map<QString, std::vector<std::vector<QVariant>>> rows;
        // Builds the expected groups from the single lots. Each row keeps its values in the order
        // of totals, so that index t means the same thing on both sides.
        for (lots.First(); !lots.Eof(); lots.Next()) {
            std::vector<QVariant> values;
            for (const TGridSummaryDef &t : totals)
                values.push_back(lots.FieldByName(t.column)->Value());
            rows[keyOf(lots.FieldByName(QString::fromLatin1(field))->Value())].push_back(values);
        }
        // Together with the row counts below, this shows that no group was split, joined or left
        // out.
        ASSERT_EQ(groups->size(), rows.size());
        for (const TGridGroupTotals &g : *groups) {
            SCOPED_TRACE(keyOf(g.value).toStdString());
            // A key that the lots do not have adds an empty group here, and the row count on the
            // next line then differs.
            const auto &of = rows[keyOf(g.value)];
            ASSERT_EQ(g.rows, int(of.size()));
            ASSERT_EQ(g.sums.size(), size_t(totals.size()));
            for (int t = 0; t < totals.size(); ++t) {
                // The grid's own calculation is fed with the lots of the group, so its treatment
                // of empty values is the measure for the SQL totals.
                TGridSummaryCalc calc(totals[t].kind);
                for (const auto &r : of)
                    calc.add(r[size_t(t)]);
                const QVariant expected = calc.result();
                if (expected.typeId() == QMetaType::QDateTime || expected.isNull()) {
                    EXPECT_EQ(g.sums[size_t(t)].toString(), expected.toString()) << t;
                } else {
                    EXPECT_NEAR(g.sums[size_t(t)].toDouble(), expected.toDouble(), 1e-6) << t;
                }
            }
        }
    }
    m.GroupqryAllSchedKBpartijen({}, totals);
}

// The all-lots query sorted in SQL gives the rows the grid's own sort gives: its stable order on
// the query's rows in the letters' order (empty values first, last when sorting down).
TEST_F(TradeDbTest, AllLotsSortedInSqlAsTheGridSortsThem)
{
    // Ties in quantity within and across letters, empty quantities and dates, a later lot with a
    // lower number.
    for (const char *sql : {
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, LEVDATETIME) "
             "VALUES (16, 1, 3, 50, '2020-01-01')",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (17, 2, 1)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, LEVDATETIME) "
             "VALUES (18, 2, 2, 20, '2021-06-01 10:30:00')",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT) VALUES (19, 3, 2, 50)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (20, 4, 0)",
         })
        exec(QString::fromUtf8(sql));
    TAflevDMod &m = module();
    TQuery &lots = *m.qryAllSchedKBpartijen;
    m.OpenqryAllSchedKBpartijen(-1);
    // The letters' order, read before any sort. It settles the ties: lots 12 and 16 of letter 1
    // and lot 19 of letter 3 were all sold at a quantity of 50.
    const QStringList base = ids(lots);
    // Four lots of the standard data plus the five inserted above.
    ASSERT_EQ(base.size(), 9);
    using K = TGridSortKey;
    const Qt::SortOrder up = Qt::AscendingOrder, down = Qt::DescendingOrder;
    // With KBPARTIJNR up and then QTYVERKOCHT down, lots 18 and 19 tie on number 2, so 19 with
    // quantity 50 must come before 18 with 20. The list also takes in columns of the letter, which
    // are the same for all its lots and so leave many ties.
    const QList<QList<K>> sorts = {
        {{"QTYVERKOCHT", up}},     {{"QTYVERKOCHT", down}},
        {{"LEVDATETIME", up}},     {{"LEVDATETIME", down}},
        {{"ORDERDATETIME", up}},   {{"KBPARTIJNR", down}},
        {{"SELLUNITPRICE", up}},   {{"STUKSPRICE", down}},
        {{"TRANSACTIONTYPE", up}}, {{"KBPARTIJNR", up}, {"QTYVERKOCHT", down}},
        {{"AGENTNAME", up}},       {{"PRODUCTDISPLAYNAME", down}, {"KBPARTIJNR", up}},
    };
    // Opened again (another agent party and back), it keeps its order.
    expectSortedAsTheGridSorts(
        lots, base, sorts, [&](const QList<K> &sort) { return m.OrderqryAllSchedKBpartijen(sort); },
        [&] {
            // Going through another agent party makes the query run with a different filter in
            // between, a harder case than opening it again unchanged.
            m.OpenqryAllSchedKBpartijen(Agent9);
            m.OpenqryAllSchedKBpartijen(-1);
        });
    // Calculated fields are the grid's to sort: the letters' order again.
    for (const char *field : {"Partijprijsverk", "QTYGELEVERD"}) {
        // False tells the caller that the grid has to sort. The query must be back in the letters'
        // order by then, since the grid's stable sort starts from it.
        EXPECT_FALSE(m.OrderqryAllSchedKBpartijen({{QString::fromLatin1(field), up}})) << field;
        EXPECT_EQ(ids(lots), base) << field;
        // Puts a sort in place again, so that the next field's refusal has something to undo.
        EXPECT_TRUE(m.OrderqryAllSchedKBpartijen({{QStringLiteral("QTYVERKOCHT"), up}}));
    }
    EXPECT_FALSE(m.OrderqryAllSchedKBpartijen({}));
    EXPECT_EQ(ids(lots), base);
    // Every column as the letters' order gives it, and the agent party's lots only.
    ASSERT_TRUE(m.OrderqryAllSchedKBpartijen({{QStringLiteral("QTYVERKOCHT"), down}}));
    m.OpenqryAllSchedKBpartijen(Agent9);
    // Sorted down, the quantities are 1000, 50 and 50. Lots 12 and 16 tie and stay in the letters'
    // order, and the change of agent party has kept the sort.
    EXPECT_EQ(ids(lots), (QStringList{"11", "12", "16"}));
    const std::map<QString, QString> sortedRows = rowsById(lots);
    // Drops the sort while Agent9 stays selected, so both maps hold the same three lots.
    m.OrderqryAllSchedKBpartijen({});
    EXPECT_EQ(sortedRows, rowsById(lots));
}

// The selection is read when the module is made, so the setting has to be written before module()
// is called.
TEST_F(TradeDbTest, StoredAgentPartySelectionOpensTheLetters)
{
    settings.WriteString(QStringLiteral("IVBselectGLN"), QString::number(Agent9));
    EXPECT_EQ(ids(*module().qryKBrieven), QStringList{"1"});
    // Throws the module away, so that the next call to module() makes a new one that reads the
    // changed setting.
    mod.reset();
    settings.WriteString(QStringLiteral("IVBselectGLN"), QStringLiteral("geen getal"));
    // Text that is not a number counts as no selection and gives all four letters. Reading it as 0
    // would give just the two without an agent party.
    EXPECT_EQ(module().qryKBrieven->RecordCount(), 4);
}

TEST_F(TradeDbTest, LetterColumnsAndCalculatedFields)
{
    TAflevDMod &m = module();
    TQuery &k = *m.qryKBrieven;
    // Looks the field up at each call, so it reads whichever letter is current after a Locate.
    const auto text = [&k](const char *f) { return k.FieldByName(QLatin1String(f))->AsString(); };

    ASSERT_TRUE(k.Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(text("KBLIJST"), QStringLiteral("Lijst A"));
    EXPECT_EQ(text("AGENTNAME"), QStringLiteral("Veiling X"));
    EXPECT_EQ(text("ALLOWEDITORDER"), QStringLiteral("2")); // the seller's own account
    // Lots 11 and 12. The count is a column of the letters query, so it is as old as the letter's
    // row; a new lot shows in it after a refresh.
    EXPECT_EQ(text("KBCOUNT"), QStringLiteral("2"));
    EXPECT_EQ(text("BUYERCOUNTRY"), QStringLiteral("Nederland"));
    EXPECT_EQ(text("BUYERCOUNTRY_LEV"), QStringLiteral("Duitsland"));
    EXPECT_EQ(text("BUYER_BTW_NR"), QStringLiteral("NL123B01"));
    EXPECT_EQ(text("BUYERDISPLAYNAME"), QStringLiteral("Jan Koper BV"));
    EXPECT_EQ(text("BUYERSTREETADDRESSLINE"), QStringLiteral("Dorpsstraat 12a"));
    EXPECT_EQ(text("BUYERSTREETADDRESSLINE_LEV"), QStringLiteral("Hafenweg 3"));
    EXPECT_EQ(text("SELLERSTREETADDRESSLINE"), QStringLiteral("Polderweg 7"));
    EXPECT_EQ(k.FieldByName(QStringLiteral("Provisieperc"))->AsFloat(), 2.0); // sale: the seller's rate
    EXPECT_EQ(k.FieldByName(QStringLiteral("SellDateWithDayName"))->DisplayText(),
              QStringLiteral("vrijdag 1 mrt 2024"));
    EXPECT_EQ(k.FieldByName(QStringLiteral("Status"))->DisplayText(), QString()); // drawn as images
    // The buyer's name comes from another table than the letter, so it must not be edited through
    // this query.
    EXPECT_TRUE(k.FieldByName(QStringLiteral("BUYERNAME"))->ReadOnly);

    ASSERT_TRUE(k.Locate(QStringLiteral("ID"), 2));
    // Letters 2 and 3 are the ones OpenKBrievenQuery(0) finds. They get this text where letter 1
    // has the name of its agent party.
    EXPECT_EQ(text("AGENTNAME"), QStringLiteral("Directe Levering"));
    ASSERT_TRUE(k.Locate(QStringLiteral("ID"), 3));
    EXPECT_EQ(text("AGENTNAME"), QStringLiteral("Directe Levering"));
    ASSERT_TRUE(k.Locate(QStringLiteral("ID"), 4));
    EXPECT_EQ(text("AGENTNAME"), QStringLiteral("Alleen IVB")); // no company code: the account's description
    EXPECT_EQ(text("ALLOWEDITORDER"), QStringLiteral("0"));
}

// --- lots and their delivered totals

TEST_F(TradeDbTest, DeliveredTotalsCountEachDeliveredLotsLossesOnce)
{
    TAflevDMod &m = module();
    // The letter comes first, because qryKBpartijen holds the lots of the current letter. The
    // query over all letters is then put on the same lot, and both must give the same figures.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    m.OpenqryAllSchedKBpartijen(-1);
    ASSERT_TRUE(m.qryAllSchedKBpartijen->Locate(QStringLiteral("ID"), 11));
    for (TDataSet *lots : std::initializer_list<TDataSet *>{m.qryKBpartijen, m.qryAllSchedKBpartijen}) {
        SCOPED_TRACE(lots->objectName().toStdString());
        TDataSet &p = *lots;
        // Confirms that both datasets stand on lot 11, which the figures below belong to.
        EXPECT_EQ(p.FieldByName(QStringLiteral("ID"))->AsInteger(), 11);
        // Each amount below is a quantity times this price: sold 1000 x 0.25 = 250, delivered 370
        // x 0.25 = 92.5, and the losses 14, 2, 5 and 6 give 3.5, 0.5, 1.25 and 1.5.
        EXPECT_EQ(value(p, "STUKSPRICE"), 0.25);
        EXPECT_EQ(value(p, "QTYGELEVERD"), 370); // all six package lines
        EXPECT_EQ(value(p, "QTYUITVAL"), 14);    // 10 + 4, not once per package line
        EXPECT_EQ(value(p, "QTYUITVALZUUR"), 2);
        EXPECT_EQ(value(p, "QTYTEKORT"), 5);
        EXPECT_EQ(value(p, "QTYRETOUR"), 6);
        EXPECT_EQ(value(p, "Partijprijsverk"), 250);
        EXPECT_EQ(value(p, "Partijprijslev"), 92.5);
        EXPECT_EQ(value(p, "PrijsUitval"), 3.5);
        EXPECT_EQ(value(p, "PrijsZuur"), 0.5);
        EXPECT_EQ(value(p, "PrijsTekort"), 1.25);
        EXPECT_EQ(value(p, "PrijsRetour"), 1.5);
        // Delivered less all four kinds of loss: 370 - 14 - 2 - 5 - 6 = 343, and 343 x 0.25 =
        // 85.75. Counting a loss once per package line would pull both figures down.
        EXPECT_EQ(value(p, "QtyGeleverdNetto"), 343);
        EXPECT_EQ(value(p, "PartijprijslevNetto"), 85.75);
        EXPECT_EQ(p.FieldByName(QStringLiteral("PRODUCTDISPLAYNAME"))->AsString(),
                  QStringLiteral("Mijn tulp"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("SIZENAME"))->AsString(), QStringLiteral("10/11"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("CSSIZENAME"))->AsString(), QStringLiteral("11/12"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("CDSOURCE"))->AsString(), QStringLiteral("A"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("KLASSECODE"))->AsInteger(), 5);
        EXPECT_EQ(p.FieldByName(QStringLiteral("CERTIFNR"))->AsString(), QStringLiteral("C-1"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("QTYUNITNAME"))->AsString(), QStringLiteral("Stuks"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("PRICEUNITNAME"))->AsString(), QStringLiteral("per 1000"));
        EXPECT_EQ(p.FieldByName(QStringLiteral("QtyUnit"))->DisplayText(), QStringLiteral("stuks"));
    }
    EXPECT_EQ(m.qryAllSchedKBpartijen->FieldByName(QStringLiteral("AGENTNAME"))->AsString(),
              QStringLiteral("Veiling X"));
    EXPECT_EQ(m.qryAllSchedKBpartijen->FieldByName(QStringLiteral("TRANSACTIONTYPE"))->DisplayText(),
              QStringLiteral("V"));
    ASSERT_TRUE(m.qryAllSchedKBpartijen->Locate(QStringLiteral("ID"), 13));
    EXPECT_EQ(m.qryAllSchedKBpartijen->FieldByName(QStringLiteral("TRANSACTIONTYPE"))->DisplayText(),
              QStringLiteral("I"));

    // A lot without deliveries has empty totals, counted as 0.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 4));
    // The total has to stay empty here and not become 0, while the net quantity calculated from it
    // below does turn out as 0.
    EXPECT_TRUE(m.qryKBpartijen->FieldByName(QStringLiteral("QTYGELEVERD"))->IsNull());
    EXPECT_EQ(value(*m.qryKBpartijen, "Partijprijsverk"), 20);
    EXPECT_EQ(value(*m.qryKBpartijen, "QtyGeleverdNetto"), 0);
}

// The dataset n is the same object throughout. It is filled anew each time the current letter
// changes, so a note has to be located again after every move.
TEST_F(TradeDbTest, NotesOfTheLetterWithTheirTotals)
{
    TAflevDMod &m = module();
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    TDataSet &n = *m.qryKBriefNotas;
    EXPECT_EQ(ids(n), (QStringList{"1", "2"}));
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(n.FieldByName(QStringLiteral("VATNR"))->AsString(), QStringLiteral("NL123B01"));
    EXPECT_EQ(n.FieldByName(QStringLiteral("SCHEDULE"))->AsString(), QStringLiteral("Lijst A"));
    EXPECT_EQ(value(n, "FUSTCOUNT"), 22);
    EXPECT_EQ(value(n, "QTYGROSS"), 370);
    EXPECT_DOUBLE_EQ(value(n, "NOTAPRIJSGROSS"), 92.5);
    // Commission is a percentage of the gross amount: 2% of 92.5 is 1.85 for the seller and 1% is
    // 0.925 for the buyer. These are compared with a tolerance, as such fractions have no exact
    // binary form.
    EXPECT_NEAR(value(n, "PROVISIESELLGROSS"), 1.85, 1e-9);
    EXPECT_NEAR(value(n, "PROVISIEBUYGROSS"), 0.925, 1e-9);
    EXPECT_DOUBLE_EQ(value(n, "FUSTKOSTEN"), 22.5);
    EXPECT_EQ(value(n, "QTYUITVAL"), 14);
    EXPECT_EQ(value(n, "QTYUITVALZUUR"), 2);
    EXPECT_EQ(value(n, "QTYTEKORT"), 5);
    EXPECT_EQ(value(n, "QTYRETOUR"), 6);
    EXPECT_DOUBLE_EQ(value(n, "UITVALPRIJS"), 3.5);
    EXPECT_DOUBLE_EQ(value(n, "ZUURPRIJS"), 0.5);
    EXPECT_DOUBLE_EQ(value(n, "TEKORTPRIJS"), 1.25);
    EXPECT_DOUBLE_EQ(value(n, "RETOURPRIJS"), 1.5);
    // The losses add up to 3.5 + 0.5 + 1.25 + 1.5 = 6.75. The commission on that is taken back at
    // the same rates: 2% gives 0.135 and 1% gives 0.0675.
    EXPECT_NEAR(value(n, "PROVISIESELLCORR"), 0.135, 1e-9);
    EXPECT_NEAR(value(n, "PROVISIEBUYCORR"), 0.0675, 1e-9);
    EXPECT_EQ(value(n, "QTYNET"), 343);
    EXPECT_DOUBLE_EQ(value(n, "TOTKOSTEN"), 37.5); // packages 22.5 + usage 5 + labour 10 + other none
    // Commission on the gross amount less the correction: 1.85 - 0.135 = 1.715.
    EXPECT_NEAR(value(n, "TOTPROVISIESELL"), 1.715, 1e-9);

    // The note totals are the note's, over all its delivered lots.
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 2));
    // 50 pieces at 2 each make 100. With no losses on this note, net equals gross.
    EXPECT_EQ(value(n, "QTYGROSS"), 50);
    EXPECT_DOUBLE_EQ(value(n, "NOTAPRIJSGROSS"), 100);
    EXPECT_EQ(value(n, "QTYNET"), 50);

    // A letter without delivered lots has no notes.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 2));
    EXPECT_TRUE(n.IsEmpty());

    // The note totals routine fills the calculated fields when it is there.
    m.Routines.CalcKBriefNotaTotals = [](TDataSet &ds) {
        ds.FieldByName(QStringLiteral("Notaprijsnet"))
            ->SetAsFloat(ds.FieldByName(QStringLiteral("NOTAPRIJSGROSS"))->AsFloat() - 1);
    };
    // Letter 2 is current at this point, so going to letter 1 loads its notes anew, now with the
    // routine in place.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 1));
    // The stand-alone routine above takes 1 off the gross amount: 92.5 - 1 = 91.5.
    EXPECT_DOUBLE_EQ(value(n, "Notaprijsnet"), 91.5);

    // The program's routines, installed after the notes of the first letter were opened, total them at once.
    m.Routines.CalcKBriefNotaTotals = nullptr;
    // Clears what the test's own routine calculated. Without it the check after
    // InstallTradeRoutines could find old values and prove nothing.
    n.Refresh();
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 1));
    ASSERT_TRUE(n.FieldByName(QStringLiteral("NotaprijstotinclBTW"))->IsNull());
    // No refresh or reopening follows. Installing the routines has to bring the notes that are
    // already open up to date by itself.
    InstallTradeRoutines(m);
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 1));
    EXPECT_FALSE(n.FieldByName(QStringLiteral("Notaprijsnet"))->IsNull());
    EXPECT_FALSE(n.FieldByName(QStringLiteral("NotaprijstotinclBTW"))->IsNull());
}

// --- the outbox

TEST_F(TradeDbTest, OutboxHoldsSalesNotesToBeSentWithDeliveredLots)
{
    TAflevDMod &m = module();
    TQuery &o = *m.qryOutboxNotas;
    o.Open();
    // N2 ("12") is sent, N5 delivers nothing, N6 is a purchase note.
    EXPECT_EQ(sorted(column(o, QStringLiteral("Notanr"))), (QStringList{"N1", "N3", "N4"}));
    // The delivered lots and package lines opened further down belong to the current outbox note,
    // so N1 has to be current before they are opened.
    ASSERT_TRUE(o.Locate(QStringLiteral("Notanr"), QStringLiteral("N1")));
    EXPECT_EQ(o.FieldByName(QStringLiteral("MINKB"))->AsString(), QStringLiteral("KB1"));
    // DisplayName is the heading for the column, as opposed to its content on the line before.
    EXPECT_EQ(o.FieldByName(QStringLiteral("MINKB"))->DisplayName(), QStringLiteral("Bij koopbrief (oa)"));
    EXPECT_EQ(o.FieldByName(QStringLiteral("IVBDESCRIPTION"))->AsString(), QStringLiteral("VX kweker"));
    EXPECT_EQ(o.FieldByName(QStringLiteral("BUYER_KVK"))->AsString(), QStringLiteral("123"));
    EXPECT_EQ(o.FieldByName(QStringLiteral("BUYER_BKD"))->AsString(), QStringLiteral("B1"));
    EXPECT_EQ(o.FieldByName(QStringLiteral("TRANSACTIONTYPE"))->AsInteger(), 0);

    // Delivered lots and package lines of the current outbox note.
    TDataSet &lp = *m.qryOutboxNotaPartijen;
    lp.Open();
    m.tbOutboxNotaPartijregels->Open();
    EXPECT_EQ(ids(lp), (QStringList{"101", "102"}));
    // Lot 101 alone, as ids() went back to the first row. It has 320 of the note's 370 pieces and
    // 17 of its 22 packages; lot 102 brings the other 50 pieces and 5 packages. The package costs
    // of 22.5 are the note's full amount, so lot 102 adds none.
    EXPECT_EQ(value(lp, "QTY"), 320);
    EXPECT_EQ(value(lp, "FUSTCOUNT"), 17);
    EXPECT_DOUBLE_EQ(value(lp, "FUSTKOSTEN"), 22.5);
    EXPECT_EQ(lp.FieldByName(QStringLiteral("KOOPBRIEFNR"))->AsString(), QStringLiteral("KB1"));
    EXPECT_EQ(lp.FieldByName(QStringLiteral("LP_KLASSE"))->AsString(), QStringLiteral("Klasse I"));
    EXPECT_EQ(lp.FieldByName(QStringLiteral("GESLACHTCODE"))->AsInteger(), 77);
    EXPECT_EQ(lp.FieldByName(QStringLiteral("SELLUNITNAME"))->AsString(), QStringLiteral("Stuks"));
    EXPECT_EQ(lp.FieldByName(QStringLiteral("PRODUCTDISPLAYNAME"))->AsString(), QStringLiteral("Mijn tulp"));
    TDataSet &lines = *m.tbOutboxNotaPartijregels;
    EXPECT_EQ(lines.RecordCount(), 3);
    EXPECT_EQ(value(lines, "QTY"), 200);

    // The exchange window narrows the script with its own conditions.
    o.SetSQL(m.FDScripts().SQL(QStringLiteral("qryOutboxNotas")) + QStringLiteral(" AND (AGENT>0)"));
    o.Open();
    EXPECT_EQ(sorted(column(o, QStringLiteral("Notanr"))), (QStringList{"N1", "N4"}));
    // Starts again from the stored script and not from the SQL now in the query, or the conditions
    // would pile up. Appending with AND works as long as the script ends in its WHERE conditions;
    // an ORDER BY at its end would break the callers.
    o.SetSQL(m.FDScripts().SQL(QStringLiteral("qryOutboxNotas")) +
             QStringLiteral(" AND (AGENT>0) AND (AGENT=:AGENT)"));
    // The parameter exists once SetSQL has taken in the new text, and it needs its value before
    // Open.
    o.ParamByName(QStringLiteral("AGENT")).SetAsLargeInt(Agent8);
    o.Open();
    EXPECT_EQ(column(o, QStringLiteral("Notanr")), QStringList{"N4"});
}

// Delete on the outbox is turned into a change of the note's status. EAbort then stops the real
// deletion of the row, so the exception is the normal outcome here and not a failure.
TEST_F(TradeDbTest, DeletingAnOutboxRowOnlyTakesTheNoteOutOfTheOutbox)
{
    TAflevDMod &m = module();
    TQuery &o = *m.qryOutboxNotas;
    o.Open();
    ASSERT_TRUE(o.Locate(QStringLiteral("Notanr"), QStringLiteral("N3")));
    EXPECT_THROW(o.Delete(), EAbort);
    // Finding the status proves that the note still exists. The text holds one character per flag
    // and is filled up with blanks to ten.
    EXPECT_EQ(committed(QStringLiteral("SELECT STATUS FROM LEVNOTAS WHERE ID = 3")).toString(),
              QStringLiteral("1         "));
    // The outbox is not opened again by the test, so the delete itself has to take the note out of
    // the list.
    EXPECT_EQ(sorted(column(o, QStringLiteral("Notanr"))), (QStringList{"N1", "N4"}));
    // Separates this from the locked note in the next test, which ends in EAbort too but with a
    // message.
    EXPECT_TRUE(messages->shown.isEmpty());
}

// Needs a second attachment, because a lock held by the module's own connection would not stand in
// its way.
TEST_F(TradeDbTest, ALockedOutboxNoteNamesItsUser)
{
    TAflevDMod &m = module();
    TQuery &o = *m.qryOutboxNotas;
    o.Open();
    ASSERT_TRUE(o.Locate(QStringLiteral("Notanr"), QStringLiteral("N1")));

    // Another attachment edits the note and keeps it.
    TFbConnection other;
    other.attach(params);
    TFbTransaction otherTr(other);
    otherTr.start();
    // Left uncommitted, so the other transaction holds the row until the rollback below. It has to
    // stay open during the delete.
    other.executeImmediate(otherTr, QStringLiteral("UPDATE LEVNOTAS SET OPM = 'bezig' WHERE ID = 1"));

    // The same exception as after a successful removal. The message and the unchanged status are
    // what show that this one did not go through.
    EXPECT_THROW(o.Delete(), EAbort);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown.first().type, TMsgDlgType::mtError);
    EXPECT_EQ(messages->shown.first().text.toStdString(),
              "Nota N1\r\nis gelocked en wordt bewerkt door gebruiker: SYSDBA");
    // The attempt must not leave the dataset in edit mode, or the next move of the cursor would
    // try to post the note.
    EXPECT_EQ(o.State(), TDataSetState::dsBrowse);
    // Releases the row and drops the other user's text before the stored status is read.
    otherTr.rollback();
    EXPECT_EQ(committed(QStringLiteral("SELECT STATUS FROM LEVNOTAS WHERE ID = 1")).toString(),
              QStringLiteral(" 1"));
}

// --- new letters

TEST_F(TradeDbTest, NewLetterDefaultsAndPostChecks)
{
    // The tab of the main form decides the type of a new letter: with tab 1, TransactionType
    // becomes 1 below.
    mainForm.tab = 1;
    settings.WriteFloat(QStringLiteral("ProvisiePerc"), 3.5);
    TAflevDMod &m = module();
    TQuery &k = *m.qryKBrieven;
    // The date without the time, as the order date of a new letter is set that way and compared
    // for equality.
    const TDateTime today = TDateTime::now().datePart();

    k.Append();
    EXPECT_EQ(k.FieldByName(QStringLiteral("ORDERDATETIME"))->AsDateTime(), today);
    EXPECT_EQ(k.FieldByName(QStringLiteral("TransactionType"))->AsInteger(), 1);
    EXPECT_EQ(k.FieldByName(QStringLiteral("Vakheffingperc"))->AsFloat(), 0.0);
    EXPECT_EQ(k.FieldByName(QStringLiteral("UitEigenP_areaunit"))->AsInteger(), 2);
    // The letter is tied to the current list, 100, without the caller setting it.
    EXPECT_EQ(k.FieldByName(QStringLiteral("ID_QVMASTER"))->AsInteger(), 100);

    // An auction channel takes the standard auction commission; direct delivery none.
    k.FieldByName(QStringLiteral("Veilingnr"))->SetAsInteger(2);
    // Changing Veilingnr fills in both rates at once, while the letter is still being entered. The
    // next change, to 0, has to put them back.
    EXPECT_EQ(k.FieldByName(QStringLiteral("Provisiepercsell"))->AsFloat(), 3.5);
    EXPECT_EQ(k.FieldByName(QStringLiteral("Provisiepercbuy"))->AsFloat(), 3.5);
    EXPECT_EQ(k.FieldByName(QStringLiteral("Provisieperc"))->AsFloat(), 3.5);
    k.FieldByName(QStringLiteral("Veilingnr"))->SetAsInteger(0);
    EXPECT_EQ(k.FieldByName(QStringLiteral("Provisiepercsell"))->AsFloat(), 0.0);

    k.FieldByName(QStringLiteral("ORDERDATETIME"))->Clear();
    // Caught by hand and not with EXPECT_THROW, because the text of the exception is checked as
    // well.
    try {
        k.Post();
        FAIL() << "posted without date";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Koopbrief datum niet  ingevuld"));
    }
    // A refused post leaves the letter in insert mode, so the user can correct it. The test goes
    // on with this same letter.
    EXPECT_EQ(k.State(), TDataSetState::dsInsert);
    k.FieldByName(QStringLiteral("ORDERDATETIME"))->SetAsDateTime(today);

    // A number the agent party already has for this type: the message, and the input stays.
    k.FieldByName(QStringLiteral("AGENTPARTY"))->SetAsLargeInt(Agent8);
    // The type is part of what must be unique. KB4 is already taken for Agent8 with type 0, so the
    // type that tab 1 gave has to be changed for the clash to happen.
    k.FieldByName(QStringLiteral("TransactionType"))->SetAsInteger(0);
    k.FieldByName(QStringLiteral("Koopbriefnr"))->SetAsString(QStringLiteral("KB4"));
    k.FieldByName(QStringLiteral("OPM"))->SetAsString(QStringLiteral("nieuwe brief"));
    // EAbort and not a database error: the user has already had the message, so nothing further
    // should be shown.
    EXPECT_THROW(k.Post(), EAbort);
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown.first().type, TMsgDlgType::mtError);
    EXPECT_EQ(
        messages->shown.first().text,
        QStringLiteral("Koopbriefnummer voor deze Veiling/Directe Levering bestaat reeds (moet uniek zijn).\r"
                       "Kies een andere nummer of druk op Cancel om af te breken."));
    EXPECT_EQ(k.State(), TDataSetState::dsInsert);
    EXPECT_EQ(k.FieldByName(QStringLiteral("OPM"))->AsString(), QStringLiteral("nieuwe brief"));

    // Only the number is changed. That the post now succeeds shows the rest of the input survived
    // the refusal.
    k.FieldByName(QStringLiteral("Koopbriefnr"))->SetAsString(QStringLiteral("KB4a"));
    k.Post();
    // An ID above 1000 comes from the database's own numbering, as the standard rows have lower
    // ones. The remarks text shows that what was typed before the refusal is stored.
    EXPECT_EQ(committed(QStringLiteral(
                            "SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'KB4a' AND ID_QVMASTER = 100 "
                            "AND OPM = 'nieuwe brief' AND ID > 1000"))
                  .toInt(),
              1);
}

// The main form of the test keeps each value it is given, so last() is the state of the button
// after the latest opening. The list is not empty after module() because opening the letters
// already reports one.
TEST_F(TradeDbTest, EditButtonFollowsWhetherTheListHasLetters)
{
    TAflevDMod &m = module();
    ASSERT_FALSE(mainForm.bewAVBtn.isEmpty());
    EXPECT_TRUE(mainForm.bewAVBtn.last());
    m.OpenKBrievenQuery(123);
    EXPECT_FALSE(mainForm.bewAVBtn.last());
    m.OpenKBrievenQuery(-1);
    EXPECT_TRUE(mainForm.bewAVBtn.last());
}

// The function gets just the field and works on the dataset behind it: it goes into edit mode,
// changes one flag and posts, so the caller needs neither Edit nor Post.
TEST_F(TradeDbTest, SetKBstatusPostsTheFlag)
{
    TAflevDMod &m = module();
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    TAflevDMod::SetKBstatus(m.qryKBrieven->FieldByName(QStringLiteral("Status")), svPrinted, true);
    TAflevDMod::SetKBstatus(m.qryKBrieven->FieldByName(QStringLiteral("Status")), svEKBoutbox, true);
    EXPECT_EQ(m.qryKBrieven->State(), TDataSetState::dsBrowse);
    // Both flags are set, so the second call has kept the first one's character. The rest is blank
    // up to the ten characters of the column.
    EXPECT_EQ(committed(QStringLiteral("SELECT STATUS FROM KBRIEVEN WHERE ID = 1")).toString(),
              QStringLiteral("11        "));
}

// --- new lots and notes

TEST_F(TradeDbTest, NewLotTakesItsDefaultsFromTheCurrentLot)
{
    TAflevDMod &m = module();
    // Has to be in place before Append, which asks for the standard payment condition of the
    // letter's agent party. Agent9 gets 7, a number different from the current lot's 3, so the
    // source of the value can be told.
    m.Routines.IVB_standard_PayCondIndex = [](qint64 gln) { return gln == Agent9 ? 7 : 0; };
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    // A pending edit of the letter is posted first.
    m.qryKBrieven->Edit();
    // Left unposted on purpose, so that Append finds the letter in edit mode.
    m.qryKBrieven->FieldByName(QStringLiteral("OPM"))->SetAsString(QStringLiteral("gewijzigd"));

    TQuery &p = *m.qryKBpartijen;
    // The new lot takes over values from the lot that is current at Append, so this must be lot
    // 11.
    ASSERT_EQ(p.FieldByName(QStringLiteral("ID"))->AsInteger(), 11);
    p.Append();
    EXPECT_EQ(m.qryKBrieven->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(committed(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 1")).toString(),
              QStringLiteral("gewijzigd"));

    EXPECT_EQ(m.NextLevDate, TDateTime::now().datePart()); // the lot's 2020 date is raised to today
    // This and the next line are what the module remembers from lot 11. The date before them comes
    // from that lot as well, but is not allowed to lie in the past.
    EXPECT_EQ(m.NextPayCondIndex, 3);
    EXPECT_EQ(m.NextCondCodes, QStringLiteral("A1"));
    EXPECT_EQ(p.FieldByName(QStringLiteral("KBpartijnr"))->AsInteger(), 3);
    EXPECT_EQ(p.FieldByName(QStringLiteral("QtyUnit"))->AsInteger(), 1);
    EXPECT_EQ(p.FieldByName(QStringLiteral("PRICEUNITCODE"))->AsInteger(), 18);
    // The agent party's standard from the routine goes before the 3 remembered from the current
    // lot.
    EXPECT_EQ(p.FieldByName(QStringLiteral("PayCondIndex"))->AsInteger(), 7);
    EXPECT_EQ(p.FieldByName(QStringLiteral("ID_KOOPBRIEF"))->AsInteger(), 1);
    p.FieldByName(QStringLiteral("SELLUNITPRICE"))->SetAsFloat(500);
    p.FieldByName(QStringLiteral("QtyVerkocht"))->SetAsFloat(10);
    p.Post();
    EXPECT_GT(p.FieldByName(QStringLiteral("ID"))->AsInteger(), 1000);
    // The price of 500 is per 1000, so a piece costs 0.5, and 10 pieces make the 5 on the next
    // line. The piece price is worked out in the database, so the posted row has to be read again
    // for it to appear.
    EXPECT_EQ(value(p, "STUKSPRICE"), 0.5); // read back from the database
    EXPECT_EQ(value(p, "Partijprijsverk"), 5);

    // Deleting a lot refreshes the letter's lot count.
    EXPECT_EQ(m.qryKBrieven->FieldByName(QStringLiteral("KBCOUNT"))->AsInteger(), 2);
    // Posting a lot leaves the count in the letter's row as it was, 2, until the letter is
    // refreshed. Deleting one does the refresh itself, as the last check shows without such a
    // call.
    m.qryKBrieven->Refresh();
    EXPECT_EQ(m.qryKBrieven->FieldByName(QStringLiteral("KBCOUNT"))->AsInteger(), 3);
    ASSERT_TRUE(p.Locate(QStringLiteral("KBpartijnr"), 3));
    p.Delete();
    EXPECT_EQ(m.qryKBrieven->FieldByName(QStringLiteral("KBCOUNT"))->AsInteger(), 2);
}

// Letter 2 has no lot to copy from, so the values come from the module's Next members and from
// fixed defaults: the first lot gets number 1, and a next price unit of 0 is replaced by 11.
TEST_F(TradeDbTest, FirstLotOfALetterTakesTheStandardUnits)
{
    TAflevDMod &m = module();
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 2));
    m.NextQtyUnit = 1;
    m.NextPriceUnitCode = 0;
    m.qryKBpartijen->Append();
    EXPECT_EQ(m.qryKBpartijen->FieldByName(QStringLiteral("KBpartijnr"))->AsInteger(), 1);
    EXPECT_EQ(m.qryKBpartijen->FieldByName(QStringLiteral("PRICEUNITCODE"))->AsInteger(), 11);
    // No routine is installed here, and the payment condition then becomes 0 and not empty.
    EXPECT_EQ(m.qryKBpartijen->FieldByName(QStringLiteral("PayCondIndex"))->AsInteger(), 0);
    // Gives up the lot, so nothing of it is stored.
    m.qryKBpartijen->Cancel();
}

TEST_F(TradeDbTest, NewNoteDefaults)
{
    settings.WriteString(QStringLiteral("OverigeKostenOmschr"), QStringLiteral("Transport"));
    // A stored rate stays; a missing one is today's.
    settings.WriteFloat(QStringLiteral("LaagBTWperc"), 6);
    TAflevDMod &m = module();
    // The list and the transaction type, 0 for sales. The search starts at the latest sale note
    // and counts on past the numbers in use. Purchase notes are numbered apart, which is why N6 is
    // still free.
    m.GetNextNotaValues(100, 0);
    // After N2 (the latest delivery date) the sale numbers N3 to N5 are taken; N6 is a purchase note.
    EXPECT_EQ(m.NextNotaNr, QStringLiteral("N6"));

    // The buyer has a VAT number: no VAT.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    TDataSet &n = *m.qryKBriefNotas;
    n.Append();
    EXPECT_EQ(n.FieldByName(QStringLiteral("NOTANR"))->AsString(), QStringLiteral("N6"));
    EXPECT_EQ(n.FieldByName(QStringLiteral("NOTADOCSTATUS"))->AsInteger(), 9);
    // A rate of 0 is stored, not an empty one. The low rate of 6 from the settings must not show
    // up here; it does for the buyer without a VAT number below.
    EXPECT_EQ(value(n, "BTWPERC_LAAG"), 0);
    EXPECT_EQ(value(n, "BTWPERC_HOOG"), 0);
    EXPECT_EQ(n.FieldByName(QStringLiteral("PAYCONDINDEX"))->AsInteger(), 3); // the current lot's
    EXPECT_EQ(n.FieldByName(QStringLiteral("LEVDATE"))->AsDateTime(), TDateTime::now().datePart());
    EXPECT_EQ(n.FieldByName(QStringLiteral("OVERIGEKOSTENOMSCHR"))->AsString(), QStringLiteral("Transport"));
    // This field and the next have no setting to draw on in this test and stay empty, not blank
    // text or 0.
    EXPECT_TRUE(n.FieldByName(QStringLiteral("VERVOERDER"))->IsNull());
    EXPECT_TRUE(n.FieldByName(QStringLiteral("VOORSCHOTPERC"))->IsNull());
    // The note is dropped before the letter changes, so that letter 4 starts with a fresh one and
    // nothing is stored.
    n.Cancel();

    // No VAT number: the rates of the settings.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 4));
    n.Append();
    EXPECT_EQ(value(n, "BTWPERC_LAAG"), 6);
    EXPECT_EQ(value(n, "BTWPERC_HOOG"), 21);
    n.Cancel();
}

// --- drawing, look-ups, copies

TEST_F(TradeDbTest, StatusCellPainterDrawsTheStatusColumnOnly)
{
    TAflevDMod &m = module();
    static const TGridColumnDef columns[] = {{.field = "Status", .width = 90}, {.field = "Koopbriefnr"}};
    TGridView grid;
    grid.setDefinition({.columns = columns});
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("Koopbriefnr")});
    model.setData(model.index(0, 0), QStringLiteral("1 1 3"));
    model.setData(model.index(0, 1), QStringLiteral("KB1"));
    grid.setModel(&model);

    const QRect cell(0, 0, 90, 20);
    QImage expected(cell.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        // The reference picture: the module's own drawing routine on a white ground. The cell
        // painter has to give the same picture, pixel by pixel.
        m.DrawStatusIncxCanvasRect(p, cell, QStringLiteral("1 1 3"));
    }
    QImage drawn(cell.size(), QImage::Format_ARGB32_Premultiplied);
    // Black on purpose. The drawing routine was given a white ground above, so the pictures can
    // only be equal if the cell painter fills the whole cell itself first.
    drawn.fill(Qt::black);
    const TGridCellPainter painter = m.StatusCellPainter(QStringLiteral("Status"));
    {
        QPainter p(&drawn);
        // False leaves the cell to the grid, so the painter can be set for the whole grid although
        // it handles a single column.
        EXPECT_FALSE(
            painter(p, cell, TGridRow(&grid.gridData(), 0), *grid.column(QStringLiteral("Koopbriefnr")), {}));
        EXPECT_TRUE(
            painter(p, cell, TGridRow(&grid.gridData(), 0), *grid.column(QStringLiteral("Status")), {}));
    }
    EXPECT_EQ(drawn, expected);
    // Without this check two empty pictures would pass as equal.
    EXPECT_NE(expected.pixel(9, 10), QColor(Qt::white).rgba()); // the printed image at offset 2

    // A null status draws nothing.
    QImage empty(cell.size(), QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::white);
    // QImage shares its data until one side is painted on, so this copy keeps the state from
    // before the drawing.
    const QImage before = empty;
    {
        QPainter p(&empty);
        m.DrawStatusIncxCanvasRect(p, cell, QVariant());
    }
    EXPECT_EQ(empty, before);
}

TEST_F(TradeDbTest, CodeTablesProductCodesAndGenera)
{
    // Written before module(), because the product codes are opened and filtered when the module
    // is made.
    settings.WriteBool(QStringLiteral("ActiveArtikelCodesOnly"), true);
    TAflevDMod &m = module();
    EXPECT_EQ(column(*m.qryProductcodes, QStringLiteral("PRODUCTCODE")), QStringList{"1001"});
    EXPECT_EQ(m.qryProductcodes->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString(),
              QStringLiteral("Mijn tulp"));
    // The filter hides rows of an open dataset. Turning it off brings back the second, inactive
    // code without a new query.
    m.qryProductcodes->SetFiltered(false);
    EXPECT_EQ(m.qryProductcodes->RecordCount(), 2);

    // Genus names: the text before the first blank.
    m.qryGeslachten->Open();
    EXPECT_EQ(column(*m.qryGeslachten, QStringLiteral("GESLACHT")), (QStringList{"", "Tulipa"}));

    // Label layouts: the last one used is current.
    mod.reset();
    // Written while no module exists, as the last label is looked up when a new one opens. From
    // the reset on, m refers to a module that is gone, so the rest of the test has to use mod.
    settings.WriteString(QStringLiteral("LastLEVLabel"), QStringLiteral("Etiket B"));
    EXPECT_EQ(module().tbLEVlabels->FieldByName(QStringLiteral("NAME"))->AsString(),
              QStringLiteral("Etiket B"));

    // The package-code list shows only active codes while it is dropped down.
    TDataSet &fust = *mod->FustcodeComboBoxItem.listSource->DataSet();
    EXPECT_EQ(fust.RecordCount(), 2);
    // Sets the filter for the time the list is dropped down, and CloseUp takes it off again.
    // Outside that time all codes must be there, or rows with an inactive code would find no text
    // in the look-up.
    mod->FustcodeComboBoxItemPropertiesInitPopup();
    EXPECT_EQ(column(fust, QStringLiteral("FUSTCODE")), QStringList{"1"});
    mod->FustcodeComboBoxItemPropertiesCloseUp();
    EXPECT_EQ(fust.RecordCount(), 2);
    // Changed with the module running. The setting is read at each drop-down, so the next one
    // already shows both codes.
    settings.WriteBool(QStringLiteral("FustcodesFilterActive"), false);
    mod->FustcodeComboBoxItemPropertiesInitPopup();
    EXPECT_EQ(fust.RecordCount(), 2);

    // The settings window's package and unit tables take over the look-ups.
    TTable windowFust(conn);
    windowFust.TableName = QStringLiteral("FUSTCODES");
    TDataSource windowFustSource(&windowFust);
    // Each table is taken over on its own: nullptr for the units leaves that look-up on the
    // module's own source, as checked below.
    mod->SetCodeTableSources(&windowFustSource, nullptr);
    EXPECT_EQ(mod->FustcodeComboBoxItem.listSource, &windowFustSource);
    EXPECT_EQ(mod->UnitLookupComboBoxItem.listSource, mod->dsUnitCodes);

    // Conditions of a letter's lot with their description.
    mod->qryKBP_CONDITIES->Close();
    // Added outside the dataset, which therefore was closed before and is opened again below. The
    // row hangs on lot 11, so letter 1 has to be current for it to be found.
    exec(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, CODE, ID_KBPARTIJEN) VALUES (1, 5, 11)"));
    ASSERT_TRUE(mod->qryKBrieven->Locate(QStringLiteral("ID"), 1));
    mod->qryKBP_CONDITIES->Open();
    EXPECT_EQ(mod->qryKBP_CONDITIES->FieldByName(QStringLiteral("Omschrijving"))->AsString(),
              QStringLiteral("Klasse I"));
}

// Runs the module's two copy statements by hand in the order they need: the letter first, since
// the lots have to be given the ID of the new one.
TEST_F(TradeDbTest, CopyStatementsCopyALetterWithItsLots)
{
    TAflevDMod &m = module();
    // One transaction for both, so the lots can refer to the new letter before it is committed,
    // and a failure halfway leaves no letter without its lots.
    TFbTransaction tr(conn);
    tr.start();
    TFbStatement letter(conn);
    letter.prepare(tr, m.qryCopyKBrief->SQL());
    letter.setParam(QStringLiteral("KOOPBRIEFNR"), QStringLiteral("KB1-kopie"));
    letter.setParam(QStringLiteral("ID"), 1);
    letter.execute(tr);
    // The insert returns a row with the new ID. It is asserted before value(0) is read.
    ASSERT_TRUE(letter.hasRow());
    const qint64 newId = letter.value(0).toLongLong();
    TFbStatement lots(conn);
    lots.prepare(tr, m.qryCopyKBpartijen->SQL());
    // NEW_ID is the letter the copies go to, ID the letter they are taken from. Exchanging them
    // would add lots to the wrong letter.
    lots.setParam(QStringLiteral("NEW_ID"), newId);
    lots.setParam(QStringLiteral("ID"), 1);
    lots.execute(tr);
    EXPECT_EQ(lots.rowsAffected(), 2);
    tr.commit();
    // The number is the one passed in, while the agent party and the list must come from letter 1.
    // An order date has to be filled in as well, as a letter cannot be posted without one.
    EXPECT_EQ(committed(QStringLiteral(
                            "SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'KB1-kopie' AND "
                            "AGENTPARTY = 8710000000009 AND ID_QVMASTER = 100 AND ORDERDATETIME IS NOT NULL"))
                  .toInt(),
              1);
    // 1000 + 50, the quantities of lots 11 and 12, now found under the new letter's ID.
    EXPECT_EQ(
        committed(
            QStringLiteral("SELECT SUM(QTYVERKOCHT) FROM KBPARTIJEN WHERE ID_KOOPBRIEF = %1").arg(newId))
            .toDouble(),
        1050);
}
