/*
 * Follows a template from loading to the designer and the preview. Bad templates are loaded over a
 * report that already has a band, to show that a refused load changes nothing. The designer tests
 * replace the opening of the file, once by a callback and once by a recording program, and look at
 * what is handed over. The preview tests feed pages to the widget while Prepare is still running,
 * then check page limits, zoom and scrolling in real pixels.
 */
#include "ReportTestDb.h"
#include "platform/report/Report.h"
#include "platform/report/ReportErrors.h"
#include "platform/report/ReportPreview.h"
#include "tests/support/FakePreviewer.h"
#include "tests/support/RecordingProgram.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Puts the body inside a valid root element, so that a case fails on its body alone. Cases about
// the root or the prologue write out their whole XML.
QByteArray wrap(const char *body)
{
    return QByteArray("<?xml version=\"1.0\"?>\n<QuivaneReport version=\"1\">\n") + body +
           "\n</QuivaneReport>\n";
}

} // namespace

TEST(ReportTemplateTest, ForeignOrBadTemplatesAreRefusedAndNothingIsLoaded)
{
    struct Case
    {
        QByteArray xml;
        int number;
        const char *mentions;
    };
    // Each case names the error number and a piece of text the message must hold, mostly the
    // offending name or value, so that a user can find the spot in the template. The unclosed
    // TitleBand must report a line ("regel").
    const Case cases[] = {
        {"dit is geen XML", ReportError::NotATemplate, "geen rapportsjabloon"},
        {"<?xml version=\"1.0\"?><Report/>", ReportError::NotATemplate, "\"Report\""},
        {"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><QuivaneReport/>", ReportError::NotATemplate,
         "DTD"},
        {wrap("<TitleBand name=\"T\"><Text name=\"A\">x</Text>"), ReportError::NotATemplate, "regel"},
        {wrap("<CrossTabBand name=\"C\"/>"), ReportError::UnknownBand, "\"CrossTabBand\""},
        {wrap("<GroupHeaderBand name=\"G\"/>"), ReportError::BadValue, "condition"},
        {wrap("<TitleBand name=\"T\"><Memo name=\"M\"/></TitleBand>"), ReportError::UnknownObject,
         "\"Memo\""},
        {wrap("<TitleBand name=\"T\" height=\"tien\"/>"), ReportError::BadValue, "\"tien\""},
        {wrap("<TitleBand name=\"T\"><Text name=\"A\" align=\"justify\"/></TitleBand>"),
         ReportError::BadValue, "\"A\""},
        {wrap("<Page paper=\"B7\"/>"), ReportError::BadValue, "\"B7\""},
        {wrap("<MasterDataBand name=\"M\"/>"), ReportError::BadValue, "dataSet"},
        {wrap("<Variables><Variable name=\"V\" value=\"'open\"/></Variables>"), ReportError::BadVariableValue,
         "\"V\""},
    };
    TReport r;
    // This band stands for the report that was there before; it must survive every failed load
    // below.
    r.AddBand(TReportBandType::btTitle, QStringLiteral("Kept"));
    const QString name = QStringLiteral("/sjablonen/Lijst.fr3");
    try {
        r.LoadFromFile(QStringLiteral(REPORT_TEST_DATA "/fastreport.fr3"));
        ADD_FAILURE() << "FastReport file loaded";
    } catch (const EReportError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("Error RPT 2"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("fastreport.fr3")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("FastReport")));
    }
    for (const Case &c : cases) {
        try {
            r.LoadFromXml(c.xml, name);
            ADD_FAILURE() << c.xml.toStdString();
        } catch (const EReportError &e) {
            // Adds the message to any failure in this block, since the number alone does not tell
            // which case went wrong.
            SCOPED_TRACE(e.message().toStdString());
            EXPECT_EQ(e.number(), c.number);
            EXPECT_TRUE(e.message().contains(name));
            EXPECT_TRUE(e.message().contains(QLatin1String(c.mentions)));
        }
        // Checked after each case, so a loader that clears the report before it has read the whole
        // template fails here. The size is asserted first because the next line indexes the list.
        ASSERT_EQ(r.Bands().size(), 1u);
        EXPECT_EQ(r.Bands()[0]->Name, QStringLiteral("Kept"));
    }
    try {
        r.LoadFromFile(QStringLiteral("/bestaat/niet.fr3"));
        ADD_FAILURE();
    } catch (const EReportError &e) {
        EXPECT_EQ(e.number(), ReportError::TemplateUnreadable);
    }
}

TEST(ReportTemplateTest, TemplateVariablesAndCodeVariables)
{
    TReport r;
    // Values are expressions, hence the inner quotes around a text. A variable set in code wins
    // over one of the same name in the template, even though the template is loaded later: Kop
    // gives "uit code", and Jaar, set only in the template, gives 2026.
    r.SetVariable(QStringLiteral("Kop"), QStringLiteral("'uit code'"));
    r.LoadFromXml(
        wrap("<Variables><Variable name=\"Kop\" value=\"'uit sjabloon'\"/>"
             "<Variable name=\"Jaar\" value=\"2026\"/></Variables>"
             "<TitleBand name=\"T\"><ExpressionText name=\"E\" width=\"150\">[Kop] [Jaar]</ExpressionText>"
             "</TitleBand>"));
    ASSERT_TRUE(r.Prepare());
    EXPECT_EQ(r.PreparedPages().PageText(0), QStringLiteral("uit code 2026"));
}

TEST(ReportHooksTest, DesignCopiesTheStandardTemplateOnceAndOpensIt)
{
    QTemporaryDir dir;
    const QString std = dir.filePath(QStringLiteral("std/Lijst.fr3"));
    // Only the standard template's folder is made. The folder user/rapporten does not exist yet,
    // so Design has to create it before it can copy.
    QDir().mkpath(dir.filePath(QStringLiteral("std")));
    QFile f(std);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<QuivaneReport version=\"1\"/>");
    f.close();
    TReport r;
    r.StdTemplateFile = std;
    r.TemplateFile = dir.filePath(QStringLiteral("user/rapporten/Lijst.fr3"));
    QStringList opened;
    // The seam is shared by all reports in the process and the lambda refers to locals of this
    // test, so the old function is put back at the end.
    auto previous = TReport::TestSeams().OpenFile;
    TReport::TestSeams().OpenFile = [&](const QString &file) {
        opened << file;
        return true;
    };
    r.Design();
    EXPECT_EQ(opened, QStringList{r.TemplateFile});
    // Equal sizes show that the standard template was copied in full to the user's path.
    EXPECT_EQ(QFile(r.TemplateFile).size(), f.size());
    // A template the user changed is not overwritten.
    QFile user(r.TemplateFile);
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("<QuivaneReport version=\"1\" name=\"eigen\"/>");
    user.close();
    r.Design();
    // The second call opens the file again without copying. The name "eigen" read back below
    // proves that the user's own version is still there.
    EXPECT_EQ(opened.size(), 2);
    r.LoadFromFile(r.TemplateFile);
    EXPECT_EQ(r.Name, QStringLiteral("eigen"));
    TReport::TestSeams().OpenFile = previous;
}

// Adds nothing to the database fixture but a suite name of its own.
class ReportDesignerViewerTest : public ReportDbTest
{
};

// The default designer opens the template in the desktop's program, which must not keep the
// database open after we end.
TEST_F(ReportDesignerViewerTest, HoldsNoDescriptorOfTheDatabase)
{
    // Without an open descriptor of the database there would be nothing to inherit and the test
    // would prove nothing.
    ASSERT_FALSE(OpenDescriptorsOfThisProcess().filter(dbPath()).isEmpty());
    // Takes the place of xdg-open and has to exist before Design starts it.
    RecordingProgram open(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    TReport r;
    r.TemplateFile = dir.filePath(QStringLiteral("Lijst.fr3"));
    QFile f(r.TemplateFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<QuivaneReport version=\"1\"/>");
    f.close();
    r.Design();
    // The program runs as a process of its own, so its arguments and descriptors can be looked at
    // only after it has run.
    ASSERT_TRUE(open.waitForRun());
    EXPECT_EQ(open.arguments(), QStringList{r.TemplateFile});
    EXPECT_TRUE(InheritedNothing(open));
}

TEST(ReportHooksTest, PreviewGoesThroughTheHookAndShowsPagesAsTheyArrive)
{
    TReport r;
    r.Options.Title = QStringLiteral("Proef");
    // A title and two child bands, each filling a page.
    TReportBand *title = r.AddBand(TReportBandType::btTitle, QStringLiteral("T"));
    title->Height = 200;
    // The bands are chained by name, T to C1 to C2. C1 does not exist yet at this point, so the
    // name is looked up later and the order of adding is free.
    title->Child = QStringLiteral("C1");
    title->AddObject(TReportObjectType::otText, QStringLiteral("X"))->Text = QStringLiteral("Hallo");
    r.AddBand(TReportBandType::btChild, QStringLiteral("C1"))->Height = 200;
    r.FindBand(QStringLiteral("C1"))->Child = QStringLiteral("C2");
    r.AddBand(TReportBandType::btChild, QStringLiteral("C2"))->Height = 200;
    TReportPreview preview;
    preview.resize(600, 500);
    QList<int> counts;
    TFakePreviewer previewer;
    // Stands in for the preview window. The widget gets the pages before Prepare fills them, which
    // lets it show each page as it is finished.
    previewer.run = [&](TReport &report) {
        preview.SetReport(&report.PreparedPages());
        report.OnProgress = [&](const TReportProgress &, bool &) {
            // The widget does not watch the report and has to be told that pages were added. The
            // counts 1, 2, 3 show one call for each finished page.
            preview.PagesChanged();
            counts << preview.PageCount();
        };
        report.Prepare();
        // Once more after the run, for what changed after the last progress call.
        preview.PagesChanged();
    };
    r.Preview();
    EXPECT_EQ(counts, (QList<int>{1, 2, 3}));
    EXPECT_EQ(preview.PageCount(), 3);
    // A page number outside the range is brought to the nearest end: 9 becomes 3 and 0 becomes 1.
    preview.SetPageNumber(9);
    EXPECT_EQ(preview.PageNumber(), preview.PageCount());
    preview.SetPageNumber(0);
    EXPECT_EQ(preview.PageNumber(), 1);
}

TEST(ReportPreviewTest, ZoomFitsPageOrWidthAndScrollsByIncrements)
{
    TPreparedReport pages;
    pages.AddPage(QSizeF(210, 297)).Items.push_back({});
    pages.Page(0).Items[0].Rect = QRectF(10, 10, 50, 5);
    pages.Page(0).Items[0].Lines = {QStringLiteral("Tekst")};
    pages.FontIndex(TReportFont());
    TReportPreview preview;
    preview.resize(700, 500);
    // A hidden widget gets its resize only when shown, and the fitted zooms below depend on the
    // real size of the viewport.
    preview.show();
    preview.SetReport(&pages);
    EXPECT_EQ(preview.objectName(), QStringLiteral("QRPreview"));
    preview.SetZoom(100);
    EXPECT_EQ(preview.Zoom(), 100);
    const QSize at100 = preview.PagePixelSize();
    // At 100 percent a page has its paper size at the screen's logical resolution: 210 mm at 96
    // dots per inch is about 794 pixels. One pixel is left for rounding.
    EXPECT_NEAR(at100.width(), 210 / 25.4 * preview.logicalDpiX(), 1);
    preview.SetZoomMode(TReportPreview::TZoomMode::zmFitWidth);
    // A fitted page leaves at least 20 pixels of the viewport free, and less than 40, so it is
    // neither cut off nor needlessly small.
    EXPECT_LE(preview.PagePixelSize().width(), preview.viewport()->width() - 20);
    EXPECT_GT(preview.PagePixelSize().width(), preview.viewport()->width() - 40);
    preview.SetZoomMode(TReportPreview::TZoomMode::zmFitPage);
    EXPECT_LE(preview.PagePixelSize().height(), preview.viewport()->height() - 20);
    const int fit = preview.Zoom();
    preview.resize(700, 900);
    EXPECT_GT(preview.Zoom(), fit); // resizing recomputes a fitted zoom
    preview.SetZoom(150);
    // A zoom set by hand ends the fitting, so a later resize no longer changes it.
    EXPECT_EQ(preview.ZoomMode(), TReportPreview::TZoomMode::zmPercent);
    // The result tells whether the view moved: at the top ScrollUp gives false. At 150 percent the
    // page is higher than the window, so ScrollDown has room and moves by one step.
    EXPECT_FALSE(preview.ScrollUp());
    EXPECT_TRUE(preview.ScrollDown());
    EXPECT_EQ(preview.verticalScrollBar()->value(), 43);
    EXPECT_EQ(preview.horizontalScrollBar()->singleStep(), 52);
    preview.ScrollToBottom();
    EXPECT_FALSE(preview.ScrollDown());
    // The page is drawn: dark text on the white page.
    preview.ScrollToTop();
    const QImage shot = preview.viewport()->grab().toImage();
    bool dark = false;
    for (int y = 0; y < shot.height() && !dark; ++y)
        for (int x = 0; x < shot.width() && !dark; ++x)
            dark = qGray(shot.pixel(x, y)) < 60 && x > 30 && y > 30;
    EXPECT_TRUE(dark);
}
