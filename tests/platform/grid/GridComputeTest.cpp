// Grouping, sorting, find filtering and summaries as the grid computes them,
// and the stored layout's text form.

#include "platform/format/FormatSettings.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridLayout.h"
#include "platform/grid/GridSummary.h"
#include "tests/platform/grid/GridTestModels.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

namespace {

const TGridColumnDef kColumns[] = {
    {.field = "ID", .visible = false},
    {.field = "Koopbriefnr", .caption = "Nr"},
    {.field = "AGENT", .caption = "IVB"},
    {.field = "BUYER", .caption = "Koper"},
    {.field = "Qty", .caption = "Aantal", .displayFormat = "###,###,###", .editor = TGridEditor::Number},
    {.field = "Price", .caption = "Prijs", .displayFormat = "0.00", .editor = TGridEditor::Number},
};

class GridCompute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.reset(makeLetters(nullptr, sampleLetters()));
        data.setDefinition({.columns = kColumns});
        data.setSource(model.get());
    }
    std::vector<int> rows()
    {
        data.rebuild();
        return data.viewRows();
    }
    std::unique_ptr<QStandardItemModel> model;
    TGridData data;
};

} // namespace

TEST(GridSummaryCalc, KindsAndFormatTexts)
{
    const TGridColumnDef priceDef{.field = "Price", .displayFormat = "0.00##"};
    const TGridColumn price(priceDef, "Price", 0);
    const QList<QVariant> values = {QVariant(1234.5), QVariant(), QVariant(10), QVariant(0.25)};
    struct Case
    {
        TGridSummaryKind kind;
        const char *format;
        const char *text;
    } cases[] = {
        {TGridSummaryKind::Count, "0 brieven", "4 brieven"}, // rows, empty values counted too
        {TGridSummaryKind::Sum, ",0.00", "1.244,75"},
        {TGridSummaryKind::Sum, "", "1244,75"},          // no format: the column's own format
        {TGridSummaryKind::Average, "0.000", "414,917"}, // of the three numbers
        {TGridSummaryKind::Min, "", "0,25"},
        {TGridSummaryKind::Max, "0 stuks", "1235 stuks"},
        {TGridSummaryKind::None, "Totalen:", "Totalen:"},
    };
    for (const Case &c : cases) {
        TGridSummaryCalc calc(c.kind);
        for (const QVariant &v : values)
            calc.add(v);
        const TGridSummaryDef def{.column = "Price", .kind = c.kind, .format = QString::fromUtf8(c.format)};
        EXPECT_EQ(TGridSummaryCalc::text(def, calc.result(), &price), QString::fromUtf8(c.text))
            << GridSummaryKindName(c.kind).toStdString() << " " << c.format;
    }
    // Nothing to sum: no text; nothing to count: zero.
    TGridSummaryCalc sum(TGridSummaryKind::Sum);
    sum.add(QVariant());
    EXPECT_EQ(TGridSummaryCalc::text({.column = "Price", .kind = TGridSummaryKind::Sum, .format = ",0.00"},
                                     sum.result(), &price),
              QString());
    EXPECT_EQ(
        TGridSummaryCalc::text({.column = "Price", .kind = TGridSummaryKind::Count, .format = "0 stuks"},
                               TGridSummaryCalc(TGridSummaryKind::Count).result(), &price),
        QStringLiteral("0 stuks"));
}

TEST_F(GridCompute, FooterAndGroupSummaries)
{
    data.setSummaries({
        {.column = "Koopbriefnr", .kind = TGridSummaryKind::Count, .format = "0 brieven"},
        {.column = "Qty", .kind = TGridSummaryKind::Sum, .format = "###,###,###"},
        {.column = "Price", .kind = TGridSummaryKind::Average, .format = ",0.00"},
        {.column = "Koopbriefnr",
         .kind = TGridSummaryKind::Count,
         .format = "0 brieven",
         .place = TGridSummaryPlace::GroupRow},
        {.column = "Qty",
         .kind = TGridSummaryKind::Sum,
         .format = "0 stuks",
         .place = TGridSummaryPlace::GroupFooter},
        {.column = "Price", .kind = TGridSummaryKind::Max, .place = TGridSummaryPlace::GroupFooter},
    });
    data.setGroupKeys({{"AGENT", Qt::AscendingOrder}});
    data.rebuild();

    const int nr = data.columnIndex("Koopbriefnr"), qty = data.columnIndex("Qty"),
              price = data.columnIndex("Price");
    EXPECT_EQ(data.footerTexts(nr), QStringList{"5 brieven"});
    EXPECT_EQ(data.footerTexts(qty), QStringList{"4.250"});
    EXPECT_EQ(data.footerTexts(price), QStringList{"0,92"});

    const TGridNode *root = data.root();
    ASSERT_EQ(root->children.size(), 2u);
    const TGridNode *agri = root->children[0].get();
    const TGridNode *bolb = root->children[1].get();
    EXPECT_EQ(data.groupRowText(agri), QStringLiteral("IVB : Agri (3 brieven)"));
    EXPECT_EQ(data.groupRowText(bolb), QStringLiteral("IVB : Bolb (2 brieven)"));
    // Three data rows and the group footer.
    ASSERT_EQ(agri->children.size(), 4u);
    EXPECT_EQ(agri->children.back()->kind, TGridNode::GroupFooter);
    EXPECT_EQ(data.groupFooterTexts(agri, qty), QStringList{"1750 stuks"});
    EXPECT_EQ(data.groupFooterTexts(agri, price), QStringList{"2,00"});
    // An empty quantity adds nothing.
    EXPECT_EQ(data.groupFooterTexts(bolb, qty), QStringList{"2500 stuks"});

    // The footer follows the find text.
    data.setFindText("narcis");
    data.rebuild();
    EXPECT_EQ(data.footerTexts(nr), QStringList{"2 brieven"});
    EXPECT_EQ(data.footerTexts(qty), QStringList{"2.750"});
}

TEST_F(GridCompute, GroupingByTwoColumns)
{
    data.setSummaries(
        {{.column = "Qty", .kind = TGridSummaryKind::Sum, .place = TGridSummaryPlace::GroupRow}});
    data.setGroupKeys({{"AGENT", Qt::DescendingOrder}, {"BUYER", Qt::AscendingOrder}});
    data.setSortKeys({{"Koopbriefnr", Qt::DescendingOrder}});
    data.rebuild();

    const TGridNode *root = data.root();
    ASSERT_EQ(root->children.size(), 2u);
    const TGridNode *bolb = root->children[0].get(); // descending
    const TGridNode *agri = root->children[1].get();
    EXPECT_EQ(bolb->groupValue.toString(), "Bolb");
    ASSERT_EQ(agri->children.size(), 3u);
    EXPECT_EQ(agri->children[0]->groupValue.toString(), "Narcis NV");
    EXPECT_EQ(agri->children[1]->groupValue.toString(), "Tulp & Zn");
    EXPECT_EQ(agri->children[2]->groupValue.toString(), "Tulpen BV");
    EXPECT_EQ(agri->children[0]->level, 1);
    // Without a format of its own the summary takes the column's display format.
    EXPECT_EQ(data.groupRowText(agri), QStringLiteral("IVB : Agri (1.750)"));
    EXPECT_EQ(data.groupRowText(agri->children[1].get()), QStringLiteral("Koper : Tulp & Zn (500)"));
    // The same buyer under two agents is two groups.
    EXPECT_EQ(bolb->children[1]->groupValue.toString(), "Narcis NV");
    EXPECT_NE(agri->children[0]->groupPath(), bolb->children[1]->groupPath());
    // Bolb: Hyacint (K103), Narcis NV (K101); inside a group the sort keys order the rows.
    EXPECT_EQ(data.viewRows(), (std::vector<int>{3, 1, 4, 2, 0}));
    EXPECT_EQ(data.nodeOfSourceRow(4)->parent, agri->children[0].get());
}

TEST_F(GridCompute, SortingKeepsTiesAndEmptiesFirst)
{
    data.setSortKeys({{"Qty", Qt::AscendingOrder}});
    EXPECT_EQ(rows(), (std::vector<int>{3, 4, 2, 0, 1})); // empty quantity first
    data.setSortKeys({{"Qty", Qt::DescendingOrder}});
    EXPECT_EQ(rows(), (std::vector<int>{1, 0, 2, 4, 3}));
    // Compound: agent, then price descending.
    data.setSortKeys({{"AGENT", Qt::AscendingOrder}, {"Price", Qt::DescendingOrder}});
    EXPECT_EQ(rows(), (std::vector<int>{4, 2, 0, 3, 1}));
    // Text sorts without regard to case first, then with it.
    model->item(0, 2)->setData(QStringLiteral("agri"), Qt::EditRole);
    data.setSortKeys({{"AGENT", Qt::AscendingOrder}});
    EXPECT_EQ(rows(), (std::vector<int>{2, 4, 0, 1, 3}));
    // Unknown columns are dropped from the keys.
    data.setSortKeys({{"NOPE", Qt::AscendingOrder}});
    EXPECT_TRUE(data.sortKeys().isEmpty());
}

TEST_F(GridCompute, FindTextSearchesShownColumnsOnly)
{
    data.setFindText("TULP");
    EXPECT_EQ(rows(), (std::vector<int>{0, 2})); // "Tulpen BV", "Tulp & Zn", any case
    data.setFindText("1,50");                    // the shown text, with the display format
    EXPECT_EQ(rows(), (std::vector<int>{2}));
    data.setFindText("4"); // ID 4 is hidden; only K104 matches
    EXPECT_EQ(rows(), (std::vector<int>{4}));
    data.setFindText("geen");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(data.root()->children.empty());
}

TEST_F(GridCompute, FindTextsBuiltAheadFindWhatAKeystrokeFinds)
{
    // Texts built a few rows at a time while idle, against texts built on the keystroke; letters
    // beyond ASCII fold as a whole text does.
    std::vector<TLetterRow> letters = sampleLetters();
    letters.push_back({6, "K105", "Øster", "CAFÉ Ærø", 9, 1250000, 3.5});
    letters.push_back({7, "K106", "Agri", "Straße Ŀa", 3, 12, 0.05});
    model.reset(makeLetters(nullptr, letters));
    data.setSource(model.get());
    int turns = 1;
    while (!data.prepareFindTexts(0))
        ++turns;
    EXPECT_GT(turns, 1); // the first turn stopped at its budget
    EXPECT_TRUE(data.findTextsReady());
    TGridData fresh;
    fresh.setDefinition({.columns = kColumns});
    fresh.setSource(model.get());
    for (const char *find :
         {"café", "ÆRØ", "øst", "STRASSE", "straße", "ŀA", "1.250.000", "0,05", "k10", "é ær"}) {
        data.setFindText(QString::fromUtf8(find));
        fresh.setFindText(QString::fromUtf8(find));
        fresh.rebuild();
        EXPECT_EQ(rows(), fresh.viewRows()) << find;
    }
    data.setFindText("ærø");
    EXPECT_EQ(rows(), (std::vector<int>{5}));
}

TEST_F(GridCompute, FindTextsBuiltAheadFollowRowsColumnsAndFormats)
{
    const auto ready = [&] {
        while (!data.prepareFindTexts(1000000)) {
        }
    };
    ready();
    // An edited row: its text is built again.
    model->setData(model->index(2, 3), "Krokus BV", Qt::EditRole);
    data.rowsChanged(2, 2);
    EXPECT_FALSE(data.findTextsReady());
    data.setFindText("tulp");
    EXPECT_EQ(rows(), (std::vector<int>{0}));
    data.setFindText("krokus");
    EXPECT_EQ(rows(), (std::vector<int>{2}));
    // A new display format of a column and new format settings give new texts.
    data.setFindText("");
    rows();
    ready();
    data.column(data.columnIndex("Price")).setDisplayFormat("0.000");
    EXPECT_FALSE(data.findTextsReady());
    data.setFindText("1,500");
    EXPECT_EQ(rows(), (std::vector<int>{2}));
    ready();
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    data.setFindText("1.500");
    EXPECT_EQ(rows(), (std::vector<int>{2}));
    FormatSettings() = saved;
    // A column hidden (or grouped) after the texts were built keeps them, and is searched no more;
    // a match in a hidden part does not hide one in a shown part after it.
    ready();
    data.column(data.columnIndex("BUYER")).setVisible(false);
    EXPECT_TRUE(data.findTextsReady());
    data.setFindText("krokus");
    EXPECT_TRUE(rows().empty());
    data.setFindText("1"); // ID 1 is hidden, K100 is not
    EXPECT_EQ(rows(), (std::vector<int>{0, 1, 2, 3, 4}));
    data.column(data.columnIndex("BUYER")).setVisible(true);
    data.setFindText("krokus");
    EXPECT_EQ(rows(), (std::vector<int>{2}));
    // Appended rows have no text yet.
    ready();
    model->appendRow(QList<QStandardItem *>{new QStandardItem("8"), new QStandardItem("K107")});
    EXPECT_FALSE(data.findTextsReady());
    data.setFindText("k107");
    EXPECT_EQ(rows(), (std::vector<int>{5}));
}

TEST_F(GridCompute, FindTypedOnFindsWhatAFreshFindFinds)
{
    // A text typed a key at a time searches only the rows the shorter one hit: the same rows as
    // each text on a grid of its own, also after a row, the shown columns or the rows changed.
    const auto same = [&](const char *find) {
        TGridData fresh;
        fresh.setDefinition({.columns = kColumns});
        fresh.setSource(model.get());
        const int buyer = data.columnIndex("BUYER");
        fresh.column(buyer).setVisible(data.column(buyer).visible());
        data.setFindText(QString::fromUtf8(find));
        fresh.setFindText(QString::fromUtf8(find));
        fresh.rebuild();
        EXPECT_EQ(rows(), fresh.viewRows()) << find;
    };
    for (const char *find : {"n", "na", "nar", "narcis", "narcis nv", "narcis nvx"})
        same(find);
    same("tulp");
    model->setData(model->index(3, 3), "Tulpen Hyacint", Qt::EditRole);
    data.rowsChanged(3, 3);
    same("tulpe");
    EXPECT_EQ(data.viewRows(), (std::vector<int>{0, 3}));
    data.column(data.columnIndex("BUYER")).setVisible(false);
    same("tulp");
    EXPECT_TRUE(data.viewRows().empty());
    data.column(data.columnIndex("BUYER")).setVisible(true);
    same("tulpen");
    same("k10");
    model->appendRow(QList<QStandardItem *>{new QStandardItem("8"), new QStandardItem("K108")});
    same("k108");
    EXPECT_EQ(data.viewRows(), (std::vector<int>{5}));
}

TEST_F(GridCompute, FlatRowsFollowInsertAndRemove)
{
    data.setSummaries({{.column = "Qty", .kind = TGridSummaryKind::Sum}});
    data.rebuild();
    ASSERT_TRUE(data.isFlat());
    model->insertRow(1, QList<QStandardItem *>{new QStandardItem("9"), new QStandardItem("K200")});
    data.insertFlatRows(1, 1);
    EXPECT_EQ(data.viewRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(data.nodeOfSourceRow(2)->row, 2);
    model->removeRows(0, 2);
    data.removeFlatRows(0, 1);
    EXPECT_EQ(data.viewRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(data.footerTexts(data.columnIndex("Qty")), QStringList{"3.250"});
}

TEST(GridLayoutText, RoundTripAndForm)
{
    TGridLayout l;
    l.columns = {{"Koopbriefnr", 0, 70, true}, {"BUYER", 1, 160, false}};
    l.bands = {{0, "Debug", false}};
    l.sorting = {{"ORDERDATETIME", Qt::DescendingOrder}};
    l.grouping = {{"AGENT", Qt::AscendingOrder}};
    l.findText = "a\\b\r\nc =x";
    l.hasSummaries = true;
    l.summaries = {{.column = "Koopbriefnr", .kind = TGridSummaryKind::Count, .format = "0 brieven"}};
    const QByteArray ini = l.toIni();
    EXPECT_TRUE(ini.startsWith("[Grid]\nVersion=1\nFindText=a\\\\b\\r\\nc =x\n"));
    EXPECT_TRUE(ini.contains("[Sort0]\nColumn=ORDERDATETIME\nOrder=Descending\n"));
    EXPECT_TRUE(ini.contains("[Summary0]\nColumn=Koopbriefnr\nKind=Count\nFormat=0 brieven\nPlace=Footer\n"));

    const std::optional<TGridLayout> back = TGridLayout::fromIni(ini);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->columns, l.columns);
    EXPECT_EQ(back->bands, l.bands);
    EXPECT_EQ(back->sorting, l.sorting);
    EXPECT_EQ(back->grouping, l.grouping);
    EXPECT_EQ(back->findText, l.findText);
    ASSERT_EQ(back->summaries.size(), 1);
    EXPECT_EQ(back->summaries[0].format, "0 brieven");

    // Line ends of another system read the same.
    QByteArray crlf = ini;
    crlf.replace("\n", "\r\n");
    ASSERT_TRUE(TGridLayout::fromIni(crlf));
    EXPECT_EQ(TGridLayout::fromIni(crlf)->findText, l.findText);
}

TEST(GridLayoutText, RejectsWhatIsNoLayout)
{
    const char *bad[] = {
        "",
        "garbage",
        "[Grid]\nVersion=2\nSummaries=0\n",
        "[Grid]\nVersion=1\n", // Summaries missing
        "[Grid]\nVersion=1\nSummaries=0\n[Column0]\nName=A\nPosition=x\nWidth=1\nVisible=1\n",
        "[Grid]\nVersion=1\nSummaries=0\n[Sort0]\nColumn=A\nOrder=Up\n",
        "[Grid]\nVersion=1\nSummaries=1\n[Summary0]\nColumn=A\nKind=Median\nPlace=Footer\n",
        "[Grid]\nVersion=1\nSummaries=0\nFindText=bad\\x\n",   // unknown escape
        "[Grid]\nVersion=1\nSummaries=0\n[Grid]\nVersion=1\n", // section twice
    };
    for (const char *text : bad)
        EXPECT_FALSE(TGridLayout::fromIni(QByteArray(text))) << text;
}

TEST(GridDates, SortByTimeAndTextsFollowTheFormat)
{
    // Dates and local timestamps mixed, one empty: ordered by time, a date at its midnight.
    QStandardItemModel model(0, 1);
    auto *h = new QStandardItem(QStringLiteral("Wanneer"));
    h->setData(QStringLiteral("WHEN"), GridFieldNameRole);
    model.setHorizontalHeaderItem(0, h);
    const QVariant values[] = {QDateTime(QDate(2025, 7, 1), QTime(8, 30)),
                               QDate(2025, 7, 1),
                               QVariant(),
                               QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)),
                               QDateTime(QDate(2025, 7, 1), QTime(8, 30)),
                               QDateTime(QDate(2025, 7, 1), QTime(8, 29, 59, 999))};
    for (const QVariant &v : values) {
        auto *it = new QStandardItem;
        it->setData(v, Qt::EditRole);
        model.appendRow(it);
    }
    const TGridColumnDef columns[] = {{.field = "WHEN"}};
    TGridData data;
    data.setDefinition({.columns = columns});
    data.setSource(&model);
    data.setSortKeys({{"WHEN", Qt::AscendingOrder}});
    data.rebuild();
    EXPECT_EQ(data.viewRows(), (std::vector<int>{2, 3, 1, 5, 0, 4}));
    data.setSortKeys({{"WHEN", Qt::DescendingOrder}});
    data.rebuild();
    EXPECT_EQ(data.viewRows(), (std::vector<int>{0, 4, 5, 1, 3, 2}));

    // Texts of repeated values are kept, but never across a change of the date format.
    EXPECT_EQ(data.displayText(0, 0), QStringLiteral("1-7-2025 8:30"));
    EXPECT_EQ(data.displayText(1, 0), QStringLiteral("1-7-2025"));
    TFormatSettings &fs = FormatSettings();
    const TFormatSettings before = fs;
    fs.ShortDateFormat = QStringLiteral("dd-MM-yyyy");
    EXPECT_EQ(data.displayText(4, 0), QStringLiteral("01-07-2025 8:30"));
    EXPECT_EQ(data.displayText(1, 0), QStringLiteral("01-07-2025"));
    fs = before;
    EXPECT_EQ(data.displayText(0, 0), QStringLiteral("1-7-2025 8:30"));
}

// A look-up list over a query fetched in windows answers for keys past its first window.
TEST(GridLookupColumn, ReadsTheWholeListOfAWindowedModel)
{
    TChunkedModel list(100, 10);
    const TGridColumnDef def{.field = "CODE", .editor = TGridEditor::LookupCombo};
    TGridColumn column(def, "CODE", 0);
    column.setLookup(&list, QStringLiteral("ID"), QStringLiteral("Amount"));
    EXPECT_EQ(column.displayText(QVariant(3)), QStringLiteral("40"));
    EXPECT_EQ(column.displayText(QVariant(95)), QStringLiteral("960"));
    EXPECT_EQ(column.displayText(QVariant(100)), QString());
}
