/*
 * Lays a grouped grid out as report pages and reads the pages back as text rows, sizes and item
 * positions. The fixture fills a model, gives it to a grid and the grid to a report link;
 * Prepare() then makes the pages, and the tests call it again after changing the grid or the link.
 * Print settings go through a standard file and a user's file that share one name. The preview
 * test works a modal window from a timer, because the call that shows it returns only after the
 * window is closed.
 */
#include "platform/report/GridReportLink.h"
#include "core/QVglobal.h"
#include "core/QVglobalDmodRoutines.h"
#include "core/QVpreview.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/grid/GridView.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

const TGridBandDef kBands[] = {{.caption = "Algemeen"}, {.caption = "Cijfers"}};
// The band numbers are positions in kBands. GROEP has a group index, so its values head the group
// rows instead of filling a column, and OPM starts hidden; that leaves Naam and Aantal as the
// shown captions.
const TGridColumnDef kColumns[] = {
    {.field = "GROEP", .caption = "Groep", .band = 0, .width = 60, .groupIndex = 0},
    {.field = "NAAM", .caption = "Naam", .band = 0, .width = 140},
    {.field = "AANTAL", .caption = "Aantal", .band = 1, .width = 60},
    {.field = "OPM", .caption = "Opmerking", .band = 1, .width = 100, .visible = false},
};
// Two sums over the same column: the first is the total in the grid's footer, the second comes
// under each group. The different formats keep the two apart in the page text.
const TGridSummaryDef kSummaries[] = {
    {.column = "AANTAL", .kind = TGridSummaryKind::Sum, .format = "0 stuks"},
    {.column = "AANTAL",
     .kind = TGridSummaryKind::Sum,
     .format = "0 st.",
     .place = TGridSummaryPlace::GroupFooter},
};

// A grouped grid of 100 cultivars in three groups with group and grid totals:
// two A4 pages.
class GridReportLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitQVglobal(SystemBaseFolders());
        regForm = std::make_unique<TRegForm>();
        RegForm = regForm.get();
        // Settings files left by an earlier test would otherwise be loaded as the user's own.
        for (const char *f : {"CultTabelStd.str", "CultTabel.str"})
            QFile::remove(LayoutBaseFolder() + f);
        model.setHorizontalHeaderLabels({"GROEP", "NAAM", "AANTAL", "OPM"});
        // The group letter follows i % 3: 1 gives B, 2 gives C, 3 gives A. So B gets 34 rows and A
        // and C get 33 each.
        for (int i = 1; i <= 100; ++i)
            model.appendRow({new QStandardItem(QString(QChar('A' + i % 3))),
                             new QStandardItem(QStringLiteral("Cultivar %1").arg(i, 3, 10, QChar('0'))),
                             new QStandardItem(QString::number(i * 10)), new QStandardItem("geheim")});
        // Replaces the amounts entered as text by numbers of the same value, 10 for row 0 up to
        // 1000 for row 99, which makes 50500 in total.
        for (int r = 0; r < model.rowCount(); ++r)
            model.item(r, 2)->setData(r * 10 + 10, Qt::EditRole);
        grid.setDefinition(
            {.bands = kBands, .columns = kColumns, .summaries = kSummaries, .options = {.showFooter = true}});
        grid.setModel(&model);
        // Done after the model is set, since the groups are formed from its rows.
        grid.expandAllGroups();
        link.SetGrid(&grid);
        link.ReportTitle = "Cultivars";
        // A fixed moment, so that the date printed on the pages can be checked.
        link.PrintDateTime = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
        // The hook is shared by all previews; the old one is kept here and put back in TearDown.
        setupHook = TQVPreviewForm::TestSeams().PrinterSetupQuery;
    }
    void TearDown() override
    {
        TQVPreviewForm::TestSeams().PrinterSetupQuery = setupHook;
        // Cleared before the object is destroyed, so the global does not point at freed memory.
        RegForm = nullptr;
        regForm.reset();
    }

    std::unique_ptr<TRegForm> regForm;
    TestEnv::ScriptedMessages messages;
    // The order of the next three matters: members are destroyed in reverse, so the link goes
    // before the grid it points to, and the grid before its model.
    QStandardItemModel model;
    TGridView grid;
    TGridReportLink link;
    std::function<bool(QWidget *, QPrinter &, TReportPrintOptions &)> setupHook;
};

TEST_F(GridReportLinkTest, LaysTheGridOutWithCaptionsOnEveryPage)
{
    link.Prepare();
    const TPreparedReport &pages = link.PreparedPages();
    ASSERT_EQ(pages.PageCount(), 2);
    const TGridData &data = grid.gridData();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<TTextRow> rows = pages.PageRows(i);
        // The band captions, then the shown columns' captions, in the grid's order
        // (the grouped column shows in the group rows).
        const int head = i == 0 ? 1 : 0; // the title on the first page
        ASSERT_GT(int(rows.size()), head + 2);
        QStringList bands, captions;
        for (const TTextCell &c : rows[size_t(head)].Cells)
            bands << c.Text;
        for (const TTextCell &c : rows[size_t(head) + 1].Cells)
            captions << c.Text;
        EXPECT_EQ(bands, (QStringList{"Algemeen", "Cijfers"}));
        EXPECT_EQ(captions, (QStringList{"Naam", "Aantal"}));
        const QString text = pages.PageText(i);
        EXPECT_TRUE(text.contains(QStringLiteral("Pagina %1 van 2").arg(i + 1)));
        EXPECT_TRUE(text.contains("14-3-2026") || text.contains("14-03-2026")) << text.toStdString();
        // Every row of the hidden column holds this word, so a single cell that slipped through
        // would be found.
        EXPECT_FALSE(text.contains("geheim"));
        // Fitted to the width between the margins.
        double right = 0;
        for (const TPreparedItem &item : pages.Page(i).Items)
            right = std::max(right, item.Rect.right());
        // The rightmost edge of all items on the page. A4 is 210 mm wide, so 200 leaves 10 mm as
        // the right margin.
        EXPECT_NEAR(right, 200.0, 0.01);
    }
    const QString all = pages.PageText(0) + pages.PageText(1);
    EXPECT_TRUE(pages.PageText(0).contains("Cultivars"));
    EXPECT_FALSE(pages.PageText(1).contains("Cultivars"));
    // The expected group and total texts are asked of the grid itself, so the report is held to
    // show exactly what the grid shows.
    const TGridNode *firstGroup = data.root()->children.front().get();
    EXPECT_TRUE(all.contains(data.groupRowText(firstGroup)));
    for (const QString &t : data.groupFooterTexts(firstGroup, data.columnIndex("AANTAL")))
        EXPECT_TRUE(all.contains(t)) << t.toStdString();
    EXPECT_TRUE(pages.PageText(1).contains(grid.footerText("AANTAL")))
        << grid.footerText("AANTAL").toStdString();
    EXPECT_TRUE(all.contains("Cultivar 100"));

    // Another order and a hidden band change the layout the same way.
    grid.setColumnVisible("OPM", true);
    grid.moveColumn("OPM", 0);
    grid.setBandVisible(0, false);
    link.Prepare();
    const std::vector<TTextRow> rows = link.PreparedPages().PageRows(0);
    ASSERT_GE(rows.size(), 3u);
    QStringList captions;
    // Row 0 is the title and row 1 the bands, so row 2 has the column captions. Hiding band 0 took
    // Naam away, and Opmerking now stands before Aantal within band 1.
    for (const TTextCell &c : rows[2].Cells)
        captions << c.Text;
    EXPECT_EQ(captions, (QStringList{"Opmerking", "Aantal"}));
    EXPECT_TRUE(link.PreparedPages().PageText(0).contains("geheim"));
}

TEST_F(GridReportLinkTest, SettingsRoundTripThroughStandardAndUserFiles)
{
    // There is no user's file yet, as SetUp removed it, so this call only has the standard to
    // write. It comes before the changes below, which must end up in the user's file alone.
    StoreStdAndLoadUserLayout(link, "CultTabel");
    ASSERT_TRUE(QFile::exists(LayoutBaseFolder() + "CultTabelStd.str"));
    link.Landscape = true;
    link.FooterCenter = "Vertrouwelijk";
    link.LeftMargin = 15;
    ASSERT_TRUE(SaveUserLayout(link, "CultTabel"));

    // A second link begins with its own defaults, so the landscape, footer and margin it shows
    // after loading can only have come from the user's file.
    TGridReportLink next(&grid);
    next.ReportTitle = "Cultivars";
    StoreStdAndLoadUserLayout(next, "CultTabel");
    EXPECT_TRUE(next.Landscape);
    EXPECT_EQ(next.FooterCenter, "Vertrouwelijk");
    EXPECT_EQ(next.LeftMargin, 15);
    EXPECT_EQ(next.ReportTitle, "Cultivars");
    next.Prepare();
    EXPECT_GT(next.PreparedPages().Page(0).Size.width(), next.PreparedPages().Page(0).Size.height());
    EXPECT_TRUE(next.PreparedPages().PageText(0).contains("Vertrouwelijk"));

    // Going back to the standard undoes the user's landscape and footer but keeps the title of the
    // report.
    LoadStdLayout(next, "CultTabel");
    EXPECT_FALSE(next.Landscape);
    EXPECT_EQ(next.FooterCenter, "");
    EXPECT_EQ(next.ReportTitle, "Cultivars");

    // Overwrites the user's file with a short text that is no complete layout, and closes it so
    // the bytes are on file before loading. Such a file must raise an error, not pass silently for
    // one without settings.
    QFile damaged(LayoutBaseFolder() + "CultTabel.str");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("TPF0 niet af");
    damaged.close();
    EXPECT_THROW(StoreStdAndLoadUserLayout(next, "CultTabel"), EQuivaneError);
}

TEST_F(GridReportLinkTest, PreviewsModallyAndTakesTheOrientationBack)
{
    // Answers for the printer setup dialog: it turns the printer to landscape and returns true, as
    // a user does who chooses that and presses OK.
    TQVPreviewForm::TestSeams().PrinterSetupQuery = [](QWidget *, QPrinter &printer, TReportPrintOptions &) {
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    int pagesShown = 0, pagesAfterSetup = 0;
    QString status;
    bool modal = false, landscapePage = false;
    // A std::function and not auto, because the lambda names itself to try again. It looks every
    // 10 ms until the preview is visible and has finished preparing, and must close the window at
    // the end, or the call that shows it would not return.
    std::function<void()> whenShown = [&] {
        TQVPreviewForm *form = TQRQVPreviewInterface::Current();
        if (!form || form->Preparing() || !form->isVisible()) {
            QTimer::singleShot(10, whenShown);
            return;
        }
        modal = form->isModal();
        pagesShown = form->PageCount();
        status = form->StatusText(2);
        form->PrintSetupClick();
        pagesAfterSetup = form->PageCount();
        // Read while the window is still open, since closing it frees the pages.
        const QSizeF size = link.PreparedPages().Page(0).Size;
        landscapePage = size.width() > size.height();
        form->close();
    };
    // Started before the preview, as the timer can only fire from the event loop of the modal
    // window.
    QTimer::singleShot(0, whenShown);
    PreviewGridReportLink(link);
    EXPECT_TRUE(modal);
    EXPECT_EQ(pagesShown, 2);
    EXPECT_EQ(status, "Page 1 of 2");
    // The orientation chosen in the preview is handed back to the link, not just used for the
    // pages on screen.
    EXPECT_TRUE(link.Landscape);
    EXPECT_GT(pagesAfterSetup, 2); // fewer rows fit a landscape page
    EXPECT_TRUE(landscapePage);
    EXPECT_FALSE(TQRQVPreviewInterface::Current());
    // The closed preview freed its pages.
    EXPECT_TRUE(link.PreparedPages().IsEmpty());
}

} // namespace
