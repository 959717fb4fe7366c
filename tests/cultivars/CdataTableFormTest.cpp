/*
 * Tests the table of cultivar size records: the SQL built from the editor's filters, the grouped
 * footers, printing, the stored layout and opening it from the editor. The fixture adds records
 * with known amounts and prices, so the expected figures can be worked out by hand. The form and
 * the tests share the module's CsizesIBCQuery, so the rows shown are read from that query while
 * the form is open. Where an action opens a window and waits, the checks are queued on a timer
 * beforehand and close the window themselves, or the action would not return.
 */
#include "cultivars/CdataTableForm.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/QVpreview.h"
#include "cultivars/CdataForm.h"
#include "platform/dataset/Field.h"
#include "platform/grid/GridData.h"
#include "platform/grid/GridView.h"
#include "platform/grid/GridViewModel.h"
#include "platform/report/GridReportLink.h"
#include "tests/cultivars/CultivarDb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <memory>
#include <set>

namespace {

// The seeded cultivars and two more on flower product 2002 "Tulp Rood": cultivar 4 (main group 2,
// select code 6, size record 41: 10 bulbs at 1,00) and cultivar 5 (main group 2, select code 5,
// size record 51: 20 bulbs at 2,00). Cultivar 3 has no size records.
class CdataTableFormTest : public CultivarDbTest
{
protected:
    void SetUp() override
    {
        CultivarDbTest::SetUp();
        if (HasFatalFailure()) return;
        // Parents come before the records that refer to them: the select code, then the cultivars,
        // then their sizes.
        for (const char *sql :
             {"INSERT INTO SELECTCODES (ID, DESCRIPTION) VALUES (6, 'Ander')",
              "INSERT INTO CDATA (ID, PRODUCTCODE, \"Source\", \"Hoofdgroep\", ACTIVE, \"SelectCodeID\") "
              "VALUES (4, 2002, 'C', 2, 1, 6)",
              "INSERT INTO CDATA (ID, PRODUCTCODE, \"Source\", \"Hoofdgroep\", ACTIVE, \"SelectCodeID\") "
              "VALUES (5, 2002, 'D', 2, 1, 5)",
              "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, \"Aantal\", \"Geboekt\", \"Prijs\", \"Nperbox\") "
              "VALUES (41, 4, 10, 10, 4, 1, 20)",
              "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE, \"Aantal\", \"Geboekt\", \"Prijs\", \"Nperbox\") "
              "VALUES (51, 5, 11, 20, 0, 2, 40)"})
            exec(QString::fromUtf8(sql));
        InitQVglobal(SystemBaseFolders());
        const QString base = LayoutBaseFolder() + TCdataTableForm::ReportLinkName;
        // Closing the form stores its layout on disk, so files left by another test are removed
        // here and each test starts from the standard settings. Removing a file that does not
        // exist does no harm.
        for (const QString &f : QStringList{base + "Std.str", base + ".str",
                                            GridLayoutFolder() + TCdataTableForm::LayoutName + ".ini"})
            QFile::remove(f);
        DMod = &module();
    }

    void TearDown() override
    {
        form.reset();
        DMod = nullptr;
        CultivarDbTest::TearDown();
    }

    TCdataTableForm &openForm(const TCdataTableFilter &filter)
    {
        form = std::make_unique<TCdataTableForm>();
        // The filter is set before the form is shown, so the first rows it shows are already the
        // filtered ones.
        form->SetFilter(filter);
        form->show();
        return *form;
    }

    // The size records the table shows.
    QSet<int> shownSizes()
    {
        QSet<int> ids;
        TQuery *q = mod->CsizesIBCQuery;
        // Brings in the rows not fetched yet, so that the loop over RowCount covers the whole
        // result.
        q->FetchAll();
        const TField *id = q->FieldByName(QStringLiteral("IDCSIZES"));
        for (int r = 0; r < q->RowCount(); ++r)
            ids.insert(q->RowValue(r, id).toInt());
        return ids;
    }

    std::unique_ptr<TCdataTableForm> form;
};

} // namespace

TEST_F(CdataTableFormTest, TheEditorsFiltersGiveTheRowsWithBoundConditions)
{
    // BuildSQL needs no form: it takes the standard text and adds conditions to it. An empty
    // filter must give that text back unchanged, without a where.
    const QString std = module().StdCsizesIBCquerySQLText;
    const TCdataTableSQL none = TCdataTableRules::BuildSQL(std, {});
    EXPECT_EQ(none.SQL, std);
    EXPECT_FALSE(none.SQL.contains(QStringLiteral("where"), Qt::CaseInsensitive));
    EXPECT_TRUE(none.Params.isEmpty());

    const TCdataTableSQL all = TCdataTableRules::BuildSQL(
        std, {.Hoofdgroep = 1, .AlleenVoorraad = true, .AlleenActief = true, .SelectCodeID = 5});
    // The conditions stand in a fixed order joined by AND. Only the two IDs are bound as
    // parameters; the stock and active conditions are constant text, hence two parameters for four
    // conditions.
    EXPECT_EQ(all.SQL,
              std + " where (C.\"Hoofdgroep\" = :HOOFDGROEP) AND ((CS.\"Aantal\">0)) AND (C.ACTIVE=1) AND "
                    "(C.\"SelectCodeID\" = :SELECTCODEID)");
    ASSERT_EQ(all.Params.size(), 2);
    EXPECT_EQ(all.Params[0].second, 1);
    EXPECT_EQ(all.Params[1].second, 5);

    struct Case
    {
        const char *what = nullptr;
        TCdataTableFilter filter;
        QSet<int> sizes;
    };
    // A zero ID or a false flag sets no condition. Stock only drops size 21, which has no amount
    // above zero, and select codes 5 and 6 each leave the one size of cultivar 5 or 4.
    const Case cases[] = {
        // cultivar 3 has no size records and shows in none
        {"geen filter", {}, {11, 12, 21, 41, 51}},
        {"Tulpen TU, alleen actieve", {.Hoofdgroep = 1, .AlleenActief = true}, {11, 12}},
        {"alleen voorraad", {.AlleenVoorraad = true}, {11, 12, 41, 51}},
        {"selectiecode 5", {.SelectCodeID = 5}, {51}},
        {"selectiecode 6", {.SelectCodeID = 6}, {41}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        openForm(c.filter);
        EXPECT_EQ(shownSizes(), c.sizes);
        // The cases share one query, so each form is closed and destroyed before the next one
        // opens.
        form->close();
        form.reset();
    }
}

TEST_F(CdataTableFormTest, GroupFootersCountSumAndAverageEveryCultivar)
{
    TCdataTableForm &f = openForm({});
    TGridView &grid = *f.CdataTableGrid;
    grid.groupByColumn(QStringLiteral("Productnaam"));
    f.ExpandAll(true);
    const TGridData &data = grid.gridData();
    const TGridNode *tulp = nullptr;
    // Looks for the group among the top-level nodes. The pointer belongs to the grid's data, so
    // nothing may regroup the grid while it is in use.
    for (const auto &child : data.root()->children)
        if (child->kind == TGridNode::Group && child->groupValue.toString() == QStringLiteral("Tulp Rood"))
            tulp = child.get();
    ASSERT_TRUE(tulp);
    // A column can have several footers in one group; they are joined with a bar so that one
    // comparison covers their number and order too.
    const auto texts = [&](const char *column) {
        return data.groupFooterTexts(tulp, data.columnIndex(QLatin1String(column))).join('|');
    };
    EXPECT_EQ(texts("Productnaam"), QStringLiteral(" 2 maat partijen"));
    // Cultivars 4 and 5 are in this group: 10 + 20 = 30 in amount and 4 + 0 = 4 booked, which
    // leaves 26.
    EXPECT_EQ(texts("Aantal"), QStringLiteral("totaal 30"));
    EXPECT_EQ(texts("Geboekt"), QStringLiteral("totaal 4"));
    EXPECT_EQ(texts("Rest"), QStringLiteral("totaal 26"));
    // The average is over records and not weighted by amount: (1 + 2) / 2 = 1,50, where weighting
    // would give (10 x 1 + 20 x 2) / 30 = 1,67. Nperbox likewise gives (20 + 40) / 2 = 30.
    EXPECT_EQ(texts("Prijs"), QStringLiteral("1,50"));
    EXPECT_EQ(texts("Nperbox"), QStringLiteral("30,00"));
    // The grid's own footer counts all groups together: sizes 11, 12, 21, 41 and 51.
    EXPECT_EQ(grid.footerText(QStringLiteral("Productnaam")), QStringLiteral(" 5 maat partijen"));

    // Every group closes and opens again.
    const QModelIndex first = grid.viewModel()->index(0, 0);
    EXPECT_TRUE(grid.treeView()->isExpanded(first));
    f.KlapInAction->trigger();
    EXPECT_FALSE(grid.treeView()->isExpanded(first));
    f.KlapUitAction->trigger();
    EXPECT_TRUE(grid.treeView()->isExpanded(first));
}

TEST_F(CdataTableFormTest, PrintsLandscapeWithTitleAndPageFooters)
{
    TCdataTableForm &f = openForm({});
    TGridReportLink &link = *f.ReportLink;
    EXPECT_TRUE(link.Landscape);
    EXPECT_TRUE(link.GreyShading);
    // A fixed print time keeps the printed text independent of the clock.
    link.PrintDateTime = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
    int pages = 0;
    QString text;
    bool landscapePage = false;
    // Runs inside the preview's event loop. Until the preview is visible and its pages are ready
    // it tries again every 10 ms; then it reads the pages and closes the preview, which lets the
    // print action return. It captures itself and the results by reference, so they have to
    // outlive the timer.
    std::function<void()> whenShown = [&] {
        TQVPreviewForm *preview = TQRQVPreviewInterface::Current();
        if (!preview || preview->Preparing() || !preview->isVisible()) {
            QTimer::singleShot(10, whenShown);
            return;
        }
        pages = preview->PageCount();
        text = link.PreparedPages().PageText(0);
        const QSizeF size = link.PreparedPages().Page(0).Size;
        landscapePage = size.width() > size.height();
        preview->close();
    };
    // Queued before the trigger, because that call does not return until the preview is closed.
    QTimer::singleShot(0, whenShown);
    f.PrintTabelAction->trigger();
    ASSERT_GE(pages, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("Cultivar gegevens tabel")));
    EXPECT_TRUE(text.contains(QStringLiteral("Pagina 1 van %1").arg(pages))) << text.toStdString();
    EXPECT_TRUE(landscapePage);

    // The standard settings come back after the user changed them.
    link.Landscape = false;
    link.ReportTitle = QStringLiteral("Anders");
    // Two settings are changed first, so the action has something to restore.
    f.StdReportLinkAction->trigger();
    EXPECT_TRUE(link.Landscape);
    EXPECT_EQ(link.ReportTitle, QStringLiteral("Cultivar gegevens tabel"));
}

// With every column shown the table prints over pages across at widths its texts need: each
// caption and cell whole, each column once, every row on every page, nothing past the margins.
TEST_F(CdataTableFormTest, EveryColumnShownPrintsReadablyOverPagesAcross)
{
    TCdataTableForm &f = openForm({});
    TGridView &grid = *f.CdataTableGrid;
    for (int b = 0; b < grid.bandCount(); ++b)
        grid.setBandVisible(b, true);
    QStringList captions;
    for (int c = 0; c < grid.columnCount(); ++c) {
        grid.setColumnVisible(grid.gridData().column(c).name(), true);
        captions << grid.gridData().column(c).caption();
    }
    // Makes sure the table really is too wide for one page; with few columns the checks below
    // would prove little.
    ASSERT_GT(captions.size(), 70);
    TGridReportLink &link = *f.ReportLink;
    link.PrintDateTime = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
    // Lays out the pages directly, so no preview has to be handled here.
    link.Prepare();
    const TPreparedReport &pages = link.PreparedPages();
    // Five size records fit one page down; the columns take several across.
    const int across = pages.PageCount();
    EXPECT_GE(across, 3);
    EXPECT_LE(across, 12);
    // The heights items stand at on a page: title, bands, captions, then the rows.
    const auto tops = [&pages](int page) {
        // The set sorts the heights and drops repeats, so each printed line gives one entry, from
        // top to bottom.
        std::set<double> out;
        for (const TPreparedItem &item : pages.Page(page).Items)
            out.insert(item.Rect.top());
        return std::vector<double>(out.begin(), out.end());
    };
    QStringList printedCaptions;
    // The small margin absorbs rounding in the page coordinates.
    const double right = pages.Page(0).Size.width() - link.RightMargin + 0.01;
    for (int i = 0; i < across; ++i) {
        SCOPED_TRACE(i);
        // The rows stand at the same heights on every page across.
        const std::vector<double> at = tops(i);
        EXPECT_EQ(at, tops(0));
        // Title, bands, captions and at least one row make four heights. The caption line is read
        // as at[2] below, so fewer must stop the test.
        ASSERT_GE(at.size(), 4u);
        for (const TPreparedItem &item : pages.Page(i).Items) {
            // A text cut to fit its cell ends in three dots.
            for (const QString &line : item.Lines)
                EXPECT_FALSE(line.endsWith(QStringLiteral("..."))) << line.toStdString();
            EXPECT_LE(item.Rect.right(), right);
            if (item.Rect.top() == at[2]) printedCaptions << item.text();
        }
        EXPECT_TRUE(pages.PageText(i).contains(QStringLiteral("Cultivar gegevens tabel")));
        EXPECT_TRUE(pages.PageText(i).contains(QStringLiteral("Pagina %1 van %2").arg(i + 1).arg(across)));
    }
    QStringList shown;
    for (const QString &name : grid.visibleColumns())
        shown << grid.column(name)->caption();
    // The captions were collected page by page. Equality with the visible columns in grid order
    // shows that none is missing, repeated or moved.
    EXPECT_EQ(printedCaptions.join(QLatin1Char('|')).toStdString(),
              shown.join(QLatin1Char('|')).toStdString());
    EXPECT_TRUE(pages.PageText(0).contains(QStringLiteral("Tulp Rood")));
}

TEST_F(CdataTableFormTest, LayoutButtonsActOnTheShownTableAndItsLayoutIsKept)
{
    TCdataTableForm &f = openForm({});
    TGridView &grid = *f.CdataTableGrid;
    // Measured before anything is changed and with no stored layout, so this is the standard width
    // that the last check expects back.
    const int width = grid.columnWidth(QStringLiteral("KLEUR"));
    f.FitKolommenAction->trigger();
    EXPECT_NE(grid.columnWidth(QStringLiteral("KLEUR")), width);
    grid.setColumnVisible(QStringLiteral("SK1"), false);
    // Closing stores the layout, with SK1 hidden and the fitted widths; the form opened next has
    // to read it from disk.
    f.close();
    form.reset();

    // Stored as "CdataFlat" and restored; the standard layout brings the column back.
    TCdataTableForm &again = openForm({});
    EXPECT_FALSE(again.CdataTableGrid->columnVisible(QStringLiteral("SK1")));
    again.StdLayoutAction->trigger();
    EXPECT_TRUE(again.CdataTableGrid->columnVisible(QStringLiteral("SK1")));
    EXPECT_EQ(again.CdataTableGrid->columnWidth(QStringLiteral("KLEUR")), width);
}

TEST_F(CdataTableFormTest, EditorOpensTheTableOnItsFilters)
{
    // A local editor and not the fixture's form, so it is destroyed at the end of the test, before
    // TearDown clears DMod.
    TCdataForm editor;
    editor.show();
    editor.HoofdgroepComboBox->setCurrentIndex(1);
    editor.ActiefCheckBox->setChecked(true);
    QSet<int> sizes;
    bool modal = false;
    // The button opens the table and waits for it to close, so this runs from a zero timer within
    // that wait. It finds the table among the top-level windows, since the editor gives no access
    // to it here.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TCdataTableForm *>(w); f && f->isVisible()) {
                modal = f->isModal();
                // Read before closing, because the query is no longer active afterwards.
                sizes = shownSizes();
                f->close();
            }
    });
    editor.TabelBtn->click();
    EXPECT_TRUE(modal);
    // Main group 1 with active only leaves the sizes of cultivar 1, the same rows as that filter
    // gives when set directly.
    EXPECT_EQ(sizes, (QSet<int>{11, 12}));
    EXPECT_FALSE(mod->CsizesIBCQuery->Active());
    editor.close();
}
