/*
 * Tests the lots report on two levels: the rules that turn a choice into SQL text and bound
 * parameters, and the option form that gathers the choice from its controls, opens the query and
 * prints. The rules tests compare text and parameters, apart from one that runs the split query
 * against the database. The form tests share a fixture that adds rows to the test database, builds
 * the form on them and captures previewed pages as text. They set controls, reopen the query and
 * compare lot IDs, so a control has to be set before the query is opened.
 */
#include "TradeDb.h"
#include "WindowChild.h"
#include "core/QVglobal.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "tests/support/FakePreviewer.h"
#include "trade/KBpartijenReportPrinter.h"
#include "trade/KBpartijenRepprintoptUnit.h"
#include "trade/LEVLabAmountsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Returns the value of the first parameter with this name. A missing one gives an invalid
// QVariant, which toLongLong() turns into 0, so checks on a value that may be 0 compare the
// QVariant itself.
QVariant paramOf(const TBoundSQL &q, const char *name)
{
    for (const auto &[n, v] : q.Params)
        if (n == QLatin1String(name)) return v;
    return {};
}

} // namespace

// Each chosen value adds its condition with a bound value, in order; the text never holds it.
TEST(KBpartijenRepRulesTest, EachChoiceAddsItsConditionAndParameter)
{
    // One row per kind of choice: how to set it, a piece of the condition it must add, and the
    // parameter name and value it must bind.
    struct Case
    {
        const char *what;
        std::function<void(TKBpartijenRepChoice &)> set;
        const char *condition, *param;
        QVariant value;
    };
    const QString pride = QStringLiteral("Bulb's Pride");
    // An agent party of 0 is a real choice (direct delivery) and still binds a parameter; leaving
    // the field unset is what adds no condition. The genus is trimmed before binding, so " Tulipa'
    // " is bound as "Tulipa'" with its apostrophe kept.
    const Case cases[] = {
        {"agent party", [](TKBpartijenRepChoice &c) { c.AgentParty = 8710000000009; },
         "(COALESCE(AGENTPARTY,0)=:AGENTPARTY)", "AGENTPARTY", QVariant::fromValue<qlonglong>(8710000000009)},
        {"direct delivery", [](TKBpartijenRepChoice &c) { c.AgentParty = 0; },
         "(COALESCE(AGENTPARTY,0)=:AGENTPARTY)", "AGENTPARTY", QVariant::fromValue<qlonglong>(0)},
        {"main group", [](TKBpartijenRepChoice &c) { c.Hoofdgroep = 7; },
         "(COALESCE(CD.\"Hoofdgroep\",0)=:HOOFDGROEP)", "HOOFDGROEP", 7},
        {"genus", [](TKBpartijenRepChoice &c) { c.Geslacht = QStringLiteral(" Tulipa' "); },
         "(PC.GESLACHT CONTAINING :GESLACHT) OR (KBP.ARTIKELOMSCHR CONTAINING :GESLACHT)", "GESLACHT",
         QStringLiteral("Tulipa'")},
        {"cultivar", [&](TKBpartijenRepChoice &c) { c.Cultivar = pride; }, "=:CULTIVAR)", "CULTIVAR", pride},
        {"origin", [](TKBpartijenRepChoice &c) { c.Herkomst = QStringLiteral("O'Neill"); },
         "(COALESCE(CD.\"Source\",'')=:HERKOMST)", "HERKOMST", QStringLiteral("O'Neill")},
        {"size", [](TKBpartijenRepChoice &c) { c.SizeCode = 11; }, "(KBP.SIZECODE=:SIZECODE)", "SIZECODE",
         11},
        {"growing method", [](TKBpartijenRepChoice &c) { c.Teeltwijze = 3; },
         "(COALESCE(KBP.TEELTWIJZE,0)=:TEELTWIJZE)", "TEELTWIJZE", 3},
    };
    // With just a list chosen, the list number is the single parameter. Type and sort fall back to
    // their defaults, which show up as type 0 and the order by product name.
    const TBoundSQL plain = TKBpartijenRepRules::ReportQuery({.ListID = 100});
    EXPECT_EQ(paramOf(plain, "ID_QVMASTER").toLongLong(), 100);
    EXPECT_EQ(plain.Params.size(), 1u);
    // COALESCE makes a letter without a type count as type 0. Type 1 is compared without it, as
    // the ordered check further down shows.
    EXPECT_TRUE(plain.SQL.contains(QStringLiteral(" AND (COALESCE(TransactionType,0)=0)")));
    EXPECT_TRUE(
        plain.SQL.contains(QStringLiteral(" ORDER BY PRODUCTDISPLAYNAME, SORTSIZENAME, BUYERNAME\n")));
    for (const Case &c : cases) {
        TKBpartijenRepChoice choice{.ListID = 100};
        c.set(choice);
        const TBoundSQL q = TKBpartijenRepRules::ReportQuery(choice);
        EXPECT_TRUE(q.SQL.contains(QString::fromUtf8(c.condition))) << c.what;
        EXPECT_EQ(paramOf(q, c.param), c.value) << c.what;
        // The list number plus the one choice. The genus appears twice in the text as :GESLACHT
        // but is still bound once.
        EXPECT_EQ(q.Params.size(), 2u) << c.what;
        // Fragments of the three text values: finding one would mean a value was pasted into the
        // SQL instead of being bound.
        EXPECT_FALSE(q.SQL.contains(QStringLiteral("Pride")) || q.SQL.contains(QStringLiteral("Neill")) ||
                     q.SQL.contains(QStringLiteral("Tulipa")))
            << c.what;
        // Before the order clause, after the type.
        EXPECT_LT(q.SQL.indexOf(QString::fromUtf8(c.condition)),
                  q.SQL.lastIndexOf(QStringLiteral(" ORDER BY ")));
    }
    // Conditions 1 to 10 in order.
    TKBpartijenRepChoice all{
        .TransactionType = 1, .Sort = 1, .ListID = 100, .AgentParty = 5, .Hoofdgroep = 2};
    all.Geslacht = QStringLiteral("g");
    all.Cultivar = QStringLiteral("c");
    all.Herkomst = QStringLiteral("h");
    all.SizeCode = 1;
    all.Teeltwijze = 2;
    all.Filter = {{.Field = 3, .Operator = 0, .Value = QStringLiteral("x")}};
    const QString sql = TKBpartijenRepRules::ReportQuery(all).SQL;
    // Each search starts at the previous hit, so a part passes when it stands further on in the
    // text than the one before it. A missing part gives -1 and fails the same comparison.
    int at = 0;
    for (const char *part :
         {":AGENTPARTY", "(TransactionType=1)", ":HOOFDGROEP", ":GESLACHT", ":CULTIVAR", ":HERKOMST",
          ":SIZECODE", ":TEELTWIJZE", ":F1", " ORDER BY SELLERNAME, PRODUCTDISPLAYNAME, SORTSIZENAME"}) {
        const int next = sql.indexOf(QLatin1String(part), at);
        EXPECT_GT(next, at) << part;
        // Keeps the last good position when a part is missing, because -1 would restart the search
        // at the front and blur the checks that follow.
        at = std::max(at, next);
    }
}

// A row counts when it has a field and a value that suits the field. Rows 0, 2 and 5 of the six
// qualify, and their parameters are numbered :F1 to :F3 without gaps for the dropped ones.
TEST(KBpartijenRepRulesTest, AdvancedFilterBindsCompleteRowsOnly)
{
    std::vector<std::pair<QString, QVariant>> params;
    const QList<TKBpartijenFilterRow> rows = {
        {.Field = 1, .Operator = 0, .Value = QStringLiteral("6")},  // Hoofdgroep = 6
        {.Field = -1, .Operator = 0, .Value = QStringLiteral("x")}, // no field
        {.Field = 2,
         .Operator = 6,
         .Value = QStringLiteral("Bulb's"),
         .OrWithPrevious = true},                                     // Cultivar bevat
        {.Field = 4, .Operator = 0, .Value = QStringLiteral("tien")}, // Maat: no number
        {.Field = 3, .Operator = 1, .Value = QString()},              // no value
        {.Field = 0, .Operator = 5, .Value = QStringLiteral(" 2 ")},  // Teeltwijze >= 2
    };
    const QString c = TKBpartijenRepRules::FilterCondition(rows, params);
    // The OR flag of the Cultivar row joins it to the Hoofdgroep row, the last one kept, although
    // a dropped row stands between them. The Teeltwijze row has no flag and is joined with AND.
    EXPECT_EQ(c, QStringLiteral("(COALESCE(CD.\"Hoofdgroep\",0) = :F1) OR (") +
                     TKBpartijenRepRules::FilterFields()[2].Expression +
                     QStringLiteral(" CONTAINING :F2) AND (COALESCE(KBP.TEELTWIJZE,0) >= :F3)"));
    ASSERT_EQ(params.size(), 3u);
    // Number fields bind a 64-bit integer parsed from the typed text, so "6" becomes 6 and " 2 "
    // becomes 2. "tien" does not parse, which is why its row was dropped.
    EXPECT_EQ(params[0].second, QVariant(6LL));
    EXPECT_EQ(params[1].second, QVariant(QStringLiteral("Bulb's")));
    EXPECT_EQ(params[2].second, QVariant(2LL));
    // Emptied first, so that the check below proves that two incomplete rows add no parameter.
    params.clear();
    EXPECT_TRUE(TKBpartijenRepRules::FilterCondition({rows[1], rows[3]}, params).isEmpty());
    EXPECT_TRUE(params.empty());

    // The selection text names every choice and whether a filter is active.
    TKBpartijenRepChoice choice;
    // Nothing chosen gives an empty text, not a bare "Selectie:". The same holds for a filter
    // whose single row is incomplete, since such a row filters nothing.
    EXPECT_TRUE(TKBpartijenRepRules::SelectionText(choice).isEmpty());
    choice.Filter = {rows[1]};
    EXPECT_TRUE(TKBpartijenRepRules::SelectionText(choice).isEmpty());
    // A complete row makes the filter active. The text shows main group 1 by its name and size
    // code 11 by SizeName, not by their numbers.
    choice.Filter = {rows[0]};
    choice.Hoofdgroep = 1;
    choice.Cultivar = QStringLiteral("Bulb's Pride");
    choice.SizeCode = 11;
    choice.SizeName = QStringLiteral("11/12");
    EXPECT_EQ(TKBpartijenRepRules::SelectionText(choice),
              QStringLiteral("Selectie: Hoofdgroep: Tulpen TU  Cultivar: Bulb's Pride  Maat: 11/12  Geavanc. "
                             "filter actief"));
}

// 1050 / 100 = 10.5 and 1001 / 100 = 10.01 both go up to 11, while an exact 1000 / 100 stays 10.
// With 0 pieces per package there is no count, and an invalid QVariant comes back instead of a
// division by zero.
TEST(KBpartijenRepRulesTest, PackagesRoundUp)
{
    EXPECT_EQ(TKBpartijenRepRules::Fustcountvoork(1050, 100), QVariant(11.0));
    EXPECT_EQ(TKBpartijenRepRules::Fustcountvoork(1000, 100), QVariant(10.0));
    EXPECT_EQ(TKBpartijenRepRules::Fustcountvoork(1001, 100), QVariant(11.0));
    EXPECT_FALSE(TKBpartijenRepRules::Fustcountvoork(1000, 0).isValid());
}

// Fixture for the form tests. It owns the form and a temporary reports folder, and offers helpers
// that read the report's rows and a box's items the way the form produces them.
class KBpartijenRepTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // stop by itself before using a database that may not be there.
        if (HasFatalFailure()) return;
        InitQVglobal(SystemBaseFolders());
        // Set after InitQVglobal, so nothing it assigns can replace these folders. Own templates
        // go to the temporary folder, the standard ones come from the path given by the build.
        ReportsFolder = dir.filePath(QStringLiteral("reports/"));
        StdReportsFolder = QStringLiteral(QUIVANE_STDREPORTS_DIR "/");
        // Removes stored values for these options before the form is built, so the tests start
        // from the defaults. FormClose writes at least IVOalleenHuidigeLijst.
        for (const char *key : {"IVOfustinfo", "IVOprijsinfo", "IVOafleveringsdetails",
                                "IVOalleenHuidigeLijst", "ReportPrinter"})
            settings.DeleteValue(QLatin1String(key));
        // Lot 16 carries the worked numbers: 1050 pieces at 100 per package and 0.5 each. Status 3
        // marks lot 17 and letter 6 as cancelled, and lot 18 has no status of its own, so it can
        // drop out through its letter alone.
        const char *const rows[] = {
            // A cultivar with an apostrophe, a cancelled lot and a lot of a cancelled letter.
            "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, GESLACHT, ACTIVE) "
            "VALUES (1003, 'Tulipa Bulb''s Pride', 'Bulb''s Pride', 'Tulipa hybr.', 1)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, QTYPERFUSTVOORK, "
            "SELLUNITPRICE, "
            "PRODUCTCODE) VALUES (16, 2, 1, 1050, 100, 0.5, 1003)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, PRODUCTCODE, "
            "PARTIJDOCSTATUS) "
            "VALUES (17, 2, 2, 7, 1003, 3)",
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, DOCSTATUS) "
            "VALUES (6, 100, 'KB6', 0, 3)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, PRODUCTCODE) "
            "VALUES (18, 6, 1, 9, 1003)",
            // Purchases from two sellers; a cultivar only in list 200.
            "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, SELLER) "
            "VALUES (7, 100, 'KB7', 1, 8710000000001)",
            "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, QTYPERFUSTVOORK) "
            "VALUES (19, 7, 1, 1000, 100)",
            "UPDATE KBRIEVEN SET SELLER = 8710000000002 WHERE ID = 3",
            "UPDATE KBPARTIJEN SET PRODUCTCODE = 1002 WHERE ID = 15",
            // Lots and letters without a status (NULL) count as live.
            "UPDATE KBRIEVEN SET DOCSTATUS = 5 WHERE ID = 1",
        };
        // Runs in array order: product 1003 and letters 6 and 7 exist before the lots that refer
        // to them.
        for (const char *sql : rows)
            exec(QString::fromUtf8(sql));
        // Built after the rows and settings are in place, so whatever the form reads while being
        // constructed already reflects them.
        form = std::make_unique<TKBpartijenRepPrintOptionForm>(conn, &module(), listSource.get(), nullptr,
                                                               &settings);
        // -1 means no restriction by agent party, unlike 0, which selects direct deliveries.
        form->SetAgentPartyChoice(-1, QStringLiteral("Alle IVB's"));
        // Stands in for the preview window: prepares the report and appends the text of its pages.
        // The text adds up over several previews, so a test that previews twice clears it in
        // between.
        previewer.run = [this](TReport &r) {
            r.Prepare();
            for (int i = 0; i < r.PreparedPages().PageCount(); ++i)
                previewed += r.PreparedPages().PageText(i);
        };
    }
    void TearDown() override
    {
        // The form was given the connection, module, list source and settings of the base fixture,
        // so it goes before they are torn down.
        form.reset();
        TradeDbTest::TearDown();
    }

    // Opens the report query with what the controls say now and returns one field of its rows in
    // report order. The values are collected before the query closes, so the next call can open it
    // afresh.
    QStringList lots(const char *field = "ID")
    {
        form->OpenKBpartijenRepQuery();
        QStringList out = column(*form->KBpartijenRepQuery, QLatin1String(field));
        form->KBpartijenRepQuery->Close();
        return out;
    }
    // The lots' IDs, sorted.
    QStringList ids()
    {
        // Sorting makes the comparison independent of the report's order, which tests about
        // selection don't care about. It is a text sort, so expected lists must be in text order
        // too.
        QStringList out = lots();
        out.sort();
        return out;
    }
    QStringList items(const char *combo)
    {
        QStringList out;
        QComboBox *c = Child<QComboBox>(*form, combo);
        // The lots' look-ups are read as a box is entered.
        QFocusEvent in(QEvent::FocusIn);
        // Sent straight to the box, so it works without a visible or active window. sendEvent
        // returns after the event is handled, so the items are there when the loop counts them.
        QCoreApplication::sendEvent(c, &in);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    QTemporaryDir dir;
    TFakePreviewer previewer;
    QString previewed;
    std::unique_ptr<TKBpartijenRepPrintOptionForm> form;
};

TEST_F(KBpartijenRepTest, ReportsTheCurrentListsLiveLotsAsChosen)
{
    form->FormShow();
    // Sales of list 100, cancelled lots and lots of cancelled letters left out.
    EXPECT_EQ(ids(), (QStringList{"11", "12", "14", "16"}));
    // 1,050 pieces at 100 a package: 11 packages; the partner of a sale is the buyer.
    form->OpenKBpartijenRepQuery();
    // Refers to the form's own query, so it has to be closed before ids() opens it again.
    TQuery &q = *form->KBpartijenRepQuery;
    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 16));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Fustcountvoork"))->AsFloat(), 11);
    // 1050 pieces at 0.5 each make 525.
    EXPECT_EQ(q.FieldByName(QStringLiteral("Partijprijsverk"))->AsFloat(), 525);
    // Lot 16's sale has no buyer, so the display text is a placeholder.
    EXPECT_EQ(q.FieldByName(QStringLiteral("BUYERNAME"))->DisplayText(),
              QStringLiteral("(koper niet ingevuld)"));
    ASSERT_TRUE(q.Locate(QStringLiteral("ID"), 11));
    EXPECT_EQ(q.FieldByName(QStringLiteral("KoperVerkoperNaam"))->AsString(), QStringLiteral("Koper BV"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("PARTIJDOCSTATUS"))->DisplayText(), QStringLiteral("Origineel"));
    q.Close();

    // The apostrophe cultivar is offered and filters.
    EXPECT_TRUE(items("CultivarComboBox").contains(QStringLiteral("Bulb's Pride")));
    // Sets the text as if typed, without picking an item. Emptying it again further down lifts the
    // restriction for the purchase checks.
    Child<QComboBox>(*form, "CultivarComboBox")->setEditText(QStringLiteral("Bulb's Pride"));
    EXPECT_EQ(ids(), QStringList{"16"});
    Child<QComboBox>(*form, "CultivarComboBox")->setEditText(QString());

    // Purchases by the partner sort: by seller, 1,000 / 100 = 10 packages.
    Child<TRadioGroupBox>(*form, "SelectInVerRGroup")->SetItemIndex(1);
    Child<TRadioGroupBox>(*form, "SortRGroup")->SetItemIndex(1);
    // Read unsorted, because the order is what is checked here. The two sellers come from letter 7
    // and from the update of letter 3 in SetUp.
    EXPECT_EQ(lots("SELLERNAME"), (QStringList{"Koper BV", "Kweker BV"}));
    form->OpenKBpartijenRepQuery();
    ASSERT_TRUE(form->KBpartijenRepQuery->Locate(QStringLiteral("ID"), 19));
    EXPECT_EQ(form->KBpartijenRepQuery->FieldByName(QStringLiteral("Fustcountvoork"))->AsFloat(), 10);
    // For a purchase the partner is the seller, where a sale shows the buyer in this same field.
    EXPECT_EQ(form->KBpartijenRepQuery->FieldByName(QStringLiteral("KoperVerkoperNaam"))->AsString(),
              QStringLiteral("Koper BV"));
    form->KBpartijenRepQuery->Close();

    // The agent party of the main window.
    Child<TRadioGroupBox>(*form, "SelectInVerRGroup")->SetItemIndex(0);
    // Lots 11 and 12 belong to this agent party and lot 16 to none. Lot 14 appears under neither
    // choice, though it did while no agent party was set.
    form->SetAgentPartyChoice(Agent9, QStringLiteral("Veiling X"));
    EXPECT_EQ(ids(), (QStringList{"11", "12"}));
    form->SetAgentPartyChoice(0, QStringLiteral("Directe Levering"));
    EXPECT_EQ(ids(), QStringList{"16"});
}

// The product-name report may be read in two parts around a split name. For the splits tried here,
// the parts together must give the same lots as the single query and, with one known exception, in
// the same order.
TEST_F(KBpartijenRepTest, TheCultivarSortSplitAnywhereGivesTheLotsOfOneSort)
{
    // A name is the own name, or the cultivar when that is empty or blank. Code 3002 with its
    // blank own name is therefore split on as Zinnia, and code 3004 as Begonia, never as Dahlia.
    for (const char *sql : {
             // Own names (blank counts as none), a code named by its stock row or its product name,
             // lots without a code (by their description, or nameless), and a code no longer there.
             "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, EIGENNAAM, ACTIVE) VALUES "
             "(3001, 'Anemone c.', 'Anemone', NULL, 1)",
             "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, EIGENNAAM, ACTIVE) VALUES "
             "(3002, 'Zinnia e.', 'Zinnia', '  ', 1)",
             "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, EIGENNAAM, ACTIVE) VALUES "
             "(3003, 'Crocus Blue', NULL, NULL, 1)",
             "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM, CULTIVAR, EIGENNAAM, ACTIVE) VALUES "
             "(3004, 'Begonia x', 'Dahlia', 'Begonia', 1)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, SIZECODE) VALUES (101, 2, "
             "11, "
             "3001, 11)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, SIZECODE) VALUES (102, 2, "
             "12, "
             "3001, 10)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE) VALUES (103, 2, 13, 3002)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE) VALUES (104, 2, 14, 3003)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, ID_CSIZES) VALUES (105, 2, "
             "15, "
             "3003, 11)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE) VALUES (106, 2, 16, 3004)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ARTIKELOMSCHR) VALUES (107, 2, 17, "
             "'Amaryllis')",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ARTIKELOMSCHR) VALUES (108, 2, 18, 'Zz')",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (109, 2, 19)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, PRODUCTCODE, ARTIKELOMSCHR) VALUES (110, "
             "2, "
             "20, 9999, 'Yucca')",
         })
        exec(QString::fromUtf8(sql));
    // Runs a built query directly on the connection, past the form, and returns the IDs in the
    // order the database gives them.
    const auto read = [this](const TBoundSQL &sql) {
        TQuery q(conn);
        sql.ApplyTo(q);
        q.Open();
        QStringList out = column(q, QStringLiteral("ID"));
        q.Close();
        return out;
    };
    const TKBpartijenRepChoice choice{.ListID = 100};
    // The unsplit result is the yardstick. The sorted copy serves the split where the order may
    // differ.
    const QStringList whole = read(TKBpartijenRepRules::ReportQuery(choice));
    QStringList sortedWhole = whole;
    sortedWhole.sort();
    // The split after the second own name: the codes named before it and those without one.
    const std::optional<TKBpartijenHeadSplit> second = TKBpartijenRepRules::HeadSplit(conn, 2);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Name, QStringLiteral("Begonia"));
    // Compared as a sorted copy, since the order of the codes carries no meaning. Code 3001 is in
    // it because Anemone comes before Begonia, code 3003 because it has neither an own name nor a
    // cultivar.
    std::vector<qint64> codes = second->Codes;
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<qint64>{1002, 3001, 3003}));
    QStringList names;
    // Walks the names from the first on. The loop has no upper bound and relies on HeadSplit
    // returning nothing once k passes the last name.
    for (int k = 1;; ++k) {
        const std::optional<TKBpartijenHeadSplit> split = TKBpartijenRepRules::HeadSplit(conn, k);
        if (!split) break;
        // Adds the split name to the message of a check that fails in this round.
        SCOPED_TRACE(split->Name.toStdString());
        names << split->Name;
        const QStringList parts = read(TKBpartijenRepRules::ReportQuery(choice, {}, split));
        // The lot of the code that is gone comes with the rest when it is named before the split.
        if (split->Name <= QStringLiteral("Yucca")) {
            // Equal without sorting: joining the two parts must not disturb the order.
            EXPECT_EQ(parts, whole);
        } else {
            // Reached for Zinnia alone, the one name after "Yucca". Lot 110 has code 9999, which
            // is not among the product codes, so it can't be in the first part and moves behind
            // its place; the set of lots must still match.
            QStringList sortedParts = parts;
            sortedParts.sort();
            EXPECT_EQ(sortedParts, sortedWhole);
        }
    }
    EXPECT_EQ(names, (QStringList{"Anemone", "Begonia", "Bulb's Pride", "Mijn tulp", "Zinnia"}));
    // Other sorts are not split.
    const TKBpartijenRepChoice byDate{.Sort = 2, .ListID = 100};
    // The split is passed but must leave the text unchanged, because its two parts follow product
    // names and would break an order by date.
    EXPECT_EQ(TKBpartijenRepRules::ReportQuery(byDate, {}, second).SQL,
              TKBpartijenRepRules::ReportQuery(byDate).SQL);
}

// The check box widens what the look-ups offer, not what the report selects. Narcissus occurs only
// in another list, so choosing it leaves the report empty.
TEST_F(KBpartijenRepTest, AllListsOfferCultivarsButTheReportKeepsToTheCurrentList)
{
    form->FormShow();
    EXPECT_FALSE(items("CultivarComboBox").contains(QStringLiteral("Narcissus")));
    Child<QCheckBox>(*form, "AlleenHuidigeLijstCBox")->setChecked(false);
    EXPECT_TRUE(items("CultivarComboBox").contains(QStringLiteral("Narcissus")));
    Child<QComboBox>(*form, "CultivarComboBox")->setEditText(QStringLiteral("Narcissus"));
    EXPECT_TRUE(lots().isEmpty());
    form->FormClose();
    // Read with true as the default, so the check fails if FormClose stored nothing.
    EXPECT_FALSE(settings.ReadBool(QStringLiteral("IVOalleenHuidigeLijst"), true));
    // The box's caption names the list.
    EXPECT_EQ(Child<QCheckBox>(*form, "AlleenHuidigeLijstCBox")->text(),
              QStringLiteral("Alleen huidige lijst (Lijst A)"));
}

TEST_F(KBpartijenRepTest, TheLotsLookupsAreReadWhenABoxIsFirstClickedOrASizeIsNeeded)
{
    form->FormShow();
    auto *cultivars = Child<QComboBox>(*form, "CultivarComboBox");
    auto *sizes = Child<QComboBox>(*form, "ZiftComboBox");
    // Showing the form leaves the boxes empty; their look-ups wait until a box is entered or a
    // size is needed.
    EXPECT_EQ(cultivars->count(), 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(Child<QComboBox>(*form, "HerkomstComboBox"), &press);
    EXPECT_TRUE(items("CultivarComboBox").contains(QStringLiteral("Bulb's Pride")));
    // Another type reads them again, when wanted; a size typed meanwhile still selects by its code.
    form->ReloadLookups();
    // Typed while the sizes are not loaded. Opening the query must load them first, or "10/11"
    // could not be turned into size code 10.
    sizes->setEditText(QStringLiteral("10/11"));
    form->OpenKBpartijenRepQuery();
    form->KBpartijenRepQuery->Close();
    EXPECT_EQ(form->Choice().SizeCode, std::optional<int>(10));
}

// Showing the form a second time must replace the main groups in the filter's choices; adding them
// again would raise the count above 10.
TEST_F(KBpartijenRepTest, MainGroupsOnceAfterASecondShow)
{
    form->FormShow();
    form->FormClose();
    form->FormShow();
    auto *editor = Child<TKBpartijenFilterEditor>(*form, "FilterEditor");
    EXPECT_EQ(editor->FieldChoiceCount(1), 10);
    // A main group chosen in the filter binds its number.
    editor->SetRows({{.Field = 1, .Operator = 0, .Value = QStringLiteral("1")},
                     {.Field = 3, .Operator = 0, .Value = QString()}});
    // Puts stock row 1 in main group 1, which leaves lot 11 as the match. The second filter row
    // has no value and so doesn't narrow the result.
    exec("UPDATE CDATA SET \"Hoofdgroep\" = 1 WHERE ID = 1");
    EXPECT_EQ(ids(), QStringList{"11"});
    // The editor hands back the group's number, not the caption it shows, and that number is what
    // gets bound.
    EXPECT_EQ(editor->Rows().value(0).Value, QStringLiteral("1"));
}

TEST_F(KBpartijenRepTest, PrintsTheSortsStandardTemplateWithTheSelection)
{
    form->FormShow();
    Child<TRadioGroupBox>(*form, "SortRGroup")->SetItemIndex(2);
    // The list depends on the chosen sort. With no own templates in that sort's folder it still
    // holds the standard one.
    form->FillTemplateList();
    auto *list = Child<QListWidget>(*form, "ReportListBox");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Standaard"));
    Child<QComboBox>(*form, "CultivarComboBox")->setEditText(QStringLiteral("Bulb's Pride"));
    ASSERT_TRUE(form->PrintReport(false));
    // Sort 2 decides both the standard template's file name and the name of the folder for own
    // templates.
    EXPECT_EQ(form->Printer().TemplateFile, StdReportsFolder + QStringLiteral("KBpartijenDatum.fr3"));
    EXPECT_EQ(form->KBpartijenReportsPath, ReportsFolder + QStringLiteral("KBpartijenDatum/"));
    EXPECT_TRUE(previewed.contains(QStringLiteral("Selectie: Cultivar: Bulb's Pride")))
        << previewed.toStdString();
    // Lot 16's 1050 pieces, printed with a point between the thousands.
    EXPECT_TRUE(previewed.contains(QStringLiteral("1.050"))) << previewed.toStdString();
    // Printing opens the query itself and must leave it closed.
    EXPECT_FALSE(form->KBpartijenRepQuery->Active());

    // A template of the folder is listed and, when it does not load, shows its error and nothing.
    QFile bad(ReportsFolder + QStringLiteral("KBpartijenDatum/Kapot.fr3"));
    // Opening a file for writing does not create its folder, so this also needs the form to have
    // made the sort's folder by now.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<niet>");
    // Closing flushes the text to disk before the form lists and loads the file.
    bad.close();
    form->FillTemplateList();
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(1);
    previewed.clear();
    messages->shown.clear();
    EXPECT_FALSE(form->PrintReport(false));
    EXPECT_TRUE(previewed.isEmpty());
    // Fatal on purpose: the next line reads element 0.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].type, TMsgDlgType::mtError);
    // The chosen template stays remembered even though printing it failed.
    EXPECT_EQ(form->SavedItemIndex, 1);

    // No templates at all.
    messages->shown.clear();
    // A job without templates makes Run return false after a single message.
    TKBpartijenPrintJob none;
    EXPECT_FALSE(form->Printer().Run(*form->KBpartijenRepQuery, none, form.get()));
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_EQ(messages->shown[0].text, QStringLiteral("Geen rapporten gevonden"));
}
