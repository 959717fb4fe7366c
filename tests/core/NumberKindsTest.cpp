/*
 * Checks that a number's display format follows from the name of its column, first on names and
 * format strings alone and then on a real Firebird table. The fixture stores one row of
 * trade-named columns, applies the kinds to a query and opens it. The grid and the report must
 * show the texts of one shared table of cases. The bound edit has expectations of its own, because
 * it changes between display text and plain value as the focus comes and goes. Expected texts use
 * Dutch notation: a point between thousands, a comma before decimals.
 */
#include "core/NumberKinds.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Query.h"
#include "platform/dbctrl/DBControls.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"
#include "platform/format/FormatSettings.h"
#include "platform/grid/GridView.h"
#include "platform/report/Report.h"
#include "tests/support/ExecSql.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Many names here share a part but not a kind, so a plain search for one word would not pass: QTY
// is a count but QTYUNIT has no kind, FUSTCOUNT is a count but FUSTPRIJS money, and SELLUNITPRICE
// and SELLUNITQTY differ only at the end. Upper and mixed case both occur.
TEST(NumberKinds, KindOfTheTradeFields)
{
    using K = TNumberKind;
    const struct
    {
        const char *name;
        TNumberKind kind;
    } cases[] = {
        {"QTY", K::nkCount},
        {"QtyVerkocht", K::nkCount},
        {"QTYPERFUST", K::nkCount},
        {"FUSTCOUNT", K::nkCount},
        {"QtyGeleverdNetto", K::nkCount},
        {"Aantal", K::nkCount},
        {"PRIJSNETTO", K::nkMoney},
        {"Partijprijsverk", K::nkMoney},
        {"NOTAPRIJSGROSS", K::nkMoney},
        {"TOTKOSTEN", K::nkMoney},
        {"PROVISIESELLGROSS", K::nkMoney},
        {"BTWtotaal", K::nkMoney},
        {"InvoiceRest", K::nkMoney},
        {"FUSTPRIJS", K::nkMoney},
        {"STUKSPRICE", K::nkUnitPrice},
        {"SELLUNITPRICE", K::nkPrice},
        {"SELLUNITQTY", K::nkSellQty},
        // Codes, numbers, percentages and texts keep their plain text.
        {"QTYUNIT", K::nkNone},
        {"PRICEUNITCODE", K::nkNone},
        {"PROVISIEPERCSELL", K::nkNone},
        {"VoorschotPerc", K::nkNone},
        {"KBPARTIJNR", K::nkNone},
        {"ID_KBPARTIJEN", K::nkNone},
        {"PRICEUNITNAME", K::nkNone},
        {"OVERIGEKOSTENOMSCHR", K::nkNone},
        {"Oogstjaar", K::nkNone},
        {"PAYDAYSAFTERDEL", K::nkNone},
        {"Facturenprinted", K::nkNone},
    };
    // The name goes into the failure text, since all cases fail on this same line.
    for (const auto &c : cases)
        EXPECT_EQ(NumberKindOf(QString::fromLatin1(c.name)), c.kind) << c.name;
}

TEST(NumberKinds, MoneyFollowsTheSettingsDecimals)
{
    // A local value, so changing its decimals below leaves the program's own format settings
    // alone.
    TFormatSettings fs = TFormatSettings::dutch();
    EXPECT_EQ(FormatFloat(MoneyDisplayFormat(fs), 5384.94305269241, fs), QStringLiteral("5.384,94"));
    // The money format is asked for again after each change, as its decimals come from the
    // settings passed in: 3 gives 1.440,000 and 0 drops the comma as well.
    fs.CurrencyDecimals = 3;
    EXPECT_EQ(FormatFloat(MoneyDisplayFormat(fs), 1440, fs), QStringLiteral("1.440,000"));
    fs.CurrencyDecimals = 0;
    EXPECT_EQ(FormatFloat(MoneyDisplayFormat(fs), 1440.4, fs), QStringLiteral("1.440"));
    EXPECT_EQ(FormatFloat(CountDisplayFormat(), 12000, fs), QStringLiteral("12.000"));
    // Zero must still show a digit; an empty text would look like a missing value.
    EXPECT_EQ(FormatFloat(CountDisplayFormat(), 0, fs), QStringLiteral("0"));
}

// One row of trade-named columns from the engine, shown by a grid, a bound edit and a report.
class NumberKindsShownTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test reaches a query that was
    // never created.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        params.database = dir.filePath(QStringLiteral("KINDS.FDB"));
        conn.createDatabase(params);
        // Column types differ on purpose from what the kinds suggest: QTY is a double and
        // QTYVERKOCHT an integer, yet both must show as counts.
        ExecCommitted(
            conn, QStringLiteral("CREATE TABLE LOTS (ID INTEGER NOT NULL PRIMARY KEY, QTY DOUBLE PRECISION, "
                                 "QTYVERKOCHT INTEGER, PRIJSNETTO DOUBLE PRECISION, PROVISIESELLGROSS DOUBLE "
                                 "PRECISION, STUKSPRICE DOUBLE PRECISION, SELLUNITPRICE DOUBLE PRECISION, "
                                 "PRICEUNITCODE SMALLINT, NOTANR INTEGER, VOORSCHOTPERC DOUBLE PRECISION)"));
        // Values are chosen so that a wrong kind shows: 2024 grouped as a count would read 2.024,
        // and 0.0125 with two decimals would lose its last digits.
        ExecCommitted(conn,
                      QStringLiteral("INSERT INTO LOTS VALUES (1, 12000, 50000, 1440, 5384.94305269241, "
                                     "0.0125, 12.5, 18, 2024, 25)"));
        ds = std::make_unique<TQuery>(conn);
        ds->SetSQL(QStringLiteral("SELECT * FROM LOTS"));
        // Table and key identify the row for changes; the bound edit test below changes a field of
        // this query.
        ds->UpdateTable = QStringLiteral("LOTS");
        ds->KeyFields = QStringLiteral("ID");
        ApplyNumberKinds(*ds);
        ds->Open();
    }

    struct Case
    {
        const char *field;
        const char *shown;
    };
    // Shared by the grid and the report, so both must give the same text for the same field.
    static constexpr Case cases[] = {
        {"QTY", "12.000"},          {"QTYVERKOCHT", "50.000"},
        {"PRIJSNETTO", "1.440,00"}, {"PROVISIESELLGROSS", "5.384,94"},
        {"STUKSPRICE", "0,0125"},   {"SELLUNITPRICE", "12,50"},
        {"PRICEUNITCODE", "18"},    {"NOTANR", "2024"},
        {"VOORSCHOTPERC", "25"},
    };

    // Members are destroyed from the last to the first: the query before its connection, and the
    // connection before the folder holding the database file.
    QTemporaryDir dir;
    TFbConnectParams params;
    TFbConnection conn;
    std::unique_ptr<TQuery> ds;
};

TEST_F(NumberKindsShownTest, GridCellsShowTheFieldsKinds)
{
    TDataSetModel model(ds.get());
    std::vector<TGridColumnDef> columns;
    for (const Case &c : cases)
        columns.push_back({.field = QString::fromLatin1(c.field)});
    // A column's own format still wins.
    columns.push_back({.field = "QTY", .displayFormat = "0 stuks", .name = "QTY_OWN"});
    TGridView grid;
    grid.setDefinition({.columns = columns});
    grid.setModel(&model);
    for (const Case &c : cases)
        EXPECT_EQ(grid.cellText(0, QString::fromLatin1(c.field)), QString::fromUtf8(c.shown)) << c.field;
    // The extra column needs its own name because QTY is already in the list. Its format has no
    // thousands separator, so 12000 stays ungrouped.
    EXPECT_EQ(grid.cellText(0, QStringLiteral("QTY_OWN")), QStringLiteral("12000 stuks"));
}

TEST_F(NumberKindsShownTest, BoundEditShowsTheDisplayTextAndEditsThePlainValue)
{
    TDataSource source;
    source.SetDataSet(ds.get());
    TDBEdit edit;
    edit.SetDataField(&source, QStringLiteral("PROVISIESELLGROSS"));
    // Sends the focus event straight to the edit, so no window needs the real focus, and the
    // result can be checked as soon as the call returns.
    const auto focus = [&edit](QEvent::Type type) {
        QFocusEvent event(type, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &event);
    };
    EXPECT_EQ(edit.text(), QStringLiteral("5.384,94"));
    // Typing starts from the value itself, which reads back unchanged.
    focus(QEvent::FocusIn);
    EXPECT_EQ(edit.text(), QStringLiteral("5384,94305269241"));
    focus(QEvent::FocusOut);
    // Writing the display text back would cut 5384.94305269241 down to 5384.94, so a mere visit
    // must leave the record unmodified.
    EXPECT_FALSE(ds->Modified());
    EXPECT_EQ(edit.text(), QStringLiteral("5.384,94"));
    // Leaving an untouched edit writes nothing, not even its display text.
    focus(QEvent::FocusIn);
    focus(QEvent::FocusOut);
    EXPECT_FALSE(ds->Modified());
    // A typed value is written and then shown in the display format.
    focus(QEvent::FocusIn);
    edit.setText(QStringLiteral("1440,5"));
    focus(QEvent::FocusOut);
    EXPECT_DOUBLE_EQ(ds->FieldByName(QStringLiteral("PROVISIESELLGROSS"))->AsFloat(), 1440.5);
    EXPECT_EQ(edit.text(), QStringLiteral("1.440,50"));
    // A read-only field shows its display text while focused too.
    TDBEdit total;
    total.SetDataField(&source, QStringLiteral("PRIJSNETTO"));
    // Set after the field was bound, so the flag must still count when the focus arrives; the
    // plain value would read 1440.
    total.DataLink()->ReadOnly = true;
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&total, &in);
    EXPECT_EQ(total.text(), QStringLiteral("1.440,00"));
}

TEST_F(NumberKindsShownTest, ReportTextsShowTheFieldsKinds)
{
    TReport report;
    report.SetDataSet(QStringLiteral("Partijen"), ds.get());
    TReportBand *band = report.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
    band->DataSet = QStringLiteral("Partijen");
    int i = 0;
    for (const Case &c : cases) {
        // The counter gives each object its name and its own line: the nine fields F1 to F9 get
        // tops 5 to 45.
        TReportObject *o = band->AddObject(TReportObjectType::otFieldText, QStringLiteral("F%1").arg(++i));
        o->DataSet = QStringLiteral("Partijen");
        o->DataField = QString::fromLatin1(c.field);
        o->Top = 5 * i;
    }
    TReportObject *e = band->AddObject(TReportObjectType::otExprText, QStringLiteral("E"));
    // Both fields inside the expression must be formatted by their own kind, not only fields
    // placed as objects.
    e->Text = QStringLiteral("[Partijen.\"QTY\"] x [Partijen.\"PRIJSNETTO\"]");
    e->Width = 80;
    e->Top = 5 * ++i;
    // Uses the counter after its last increase: the expression stands at 50, and 5 * 11 makes the
    // band 55 high, enough to hold every line.
    band->Height = 5 * (i + 1);
    ASSERT_TRUE(report.Prepare());
    const QString page = report.PreparedPages().PageText(0);
    for (const Case &c : cases)
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.shown))) << c.field << "\n" << qPrintable(page);
    EXPECT_TRUE(page.contains(QStringLiteral("12.000 x 1.440,00"))) << qPrintable(page);
    // The display text has a point after the 5, so a bare 5384 can only come from an unformatted
    // value.
    EXPECT_FALSE(page.contains(QStringLiteral("5384"))) << qPrintable(page);
}

} // namespace
