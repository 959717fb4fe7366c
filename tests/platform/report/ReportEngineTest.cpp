/*
 * Runs the report engine end to end: a test seeds rows, builds a TReport in code or from template
 * XML, calls Prepare and compares the prepared pages with exact text, item rectangles or errors.
 * The database cases share the fixture's lists and, where used, its letters, a detail that follows
 * the current list. Data sets, options, variables and handlers are put in place before Prepare,
 * which walks the rows and fills PreparedPages. Several cases also check what Prepare leaves
 * behind: the record position, enabled controls, and the page count after a cancel or an error.
 * The group test at the end uses an in-memory table instead of the database.
 */
#include "ReportTestDb.h"

#include "platform/dataset/MemTable.h"
#include "platform/report/ReportErrors.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <thread>
#include <tuple>

namespace {

// Adds nothing to ReportDbTest; it gives these cases a suite name of their own while the seeding
// helpers and data sets come from the base.
class ReportEngineTest : public ReportDbTest
{
};

// The texts of a page joined, for contains checks.
QString pageText(const TReport &r, int page)
{
    // In the expected strings a tab separates the objects of one band and a newline separates
    // bands, so a comparison also checks which objects share a band and in what order they print.
    return r.PreparedPages().PageText(page);
}

} // namespace

// Thirty lists fill three pages as 11 + 12 + 7. The total in "Pagina 1 van 3" has to be right on
// page 1 too, although it is known only once the last page has been laid out.
TEST_F(ReportEngineTest, ThreePagesWithTitleHeadersFootersSummaryAndPageCount)
{
    seedLists(30);
    openDataSets();
    TReport r;
    DeclareListReport(r);
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    ASSERT_TRUE(r.Prepare());
    const TPreparedReport &pages = r.PreparedPages();
    ASSERT_EQ(pages.PageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        const QString t = pageText(r, p);
        SCOPED_TRACE(p);
        // Comparing the result of contains with a condition checks both directions: the title must
        // be on page 1 and must be absent from pages 2 and 3.
        EXPECT_EQ(t.contains(QStringLiteral("Overzicht lijsten")), p == 0); // title on page 1 only
        EXPECT_TRUE(t.startsWith(QStringLiteral("Quivane lijsten\tAfgedrukt op 14-3-2026\n")));
        EXPECT_TRUE(t.contains(QStringLiteral("\nNr\tLijst\tOogstjaar\n")));
        EXPECT_TRUE(t.endsWith(QStringLiteral("Pagina %1 van 3").arg(p + 1)));
        EXPECT_EQ(t.contains(QStringLiteral("Einde van 3 pagina's")), p == 2); // summary after the last row
    }
    // 11 lists on the first page (title), 12 on the second, the rest on the third.
    EXPECT_TRUE(pageText(r, 0).contains(QStringLiteral("11\tLijst 11\t2011 (Opmerking 11)")));
    EXPECT_FALSE(pageText(r, 0).contains(QStringLiteral("Lijst 12\t")));
    EXPECT_TRUE(pageText(r, 1).contains(QStringLiteral("12\tLijst 12\t")));
    EXPECT_TRUE(pageText(r, 1).contains(QStringLiteral("23\tLijst 23\t")));
    EXPECT_TRUE(pageText(r, 2).contains(QStringLiteral("30\tLijst 30\t")));
    // After a full Prepare the current page is the last one, counted from 1, whereas PageText
    // counts from 0.
    EXPECT_EQ(r.CurrentPage(), 3);
}

TEST_F(ReportEngineTest, HeaderOnFirstAndFooterOnLastPageFollowTheOptions)
{
    seedLists(30);
    openDataSets();
    TReport r;
    DeclareListReport(r);
    // Both options act on one page each. The first page loses its page header but keeps its column
    // headings, and the last page loses its footer, while page 2 still shows both.
    r.Options.FirstPageHeader = false;
    r.Options.LastPageFooter = false;
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    ASSERT_TRUE(r.Prepare());
    ASSERT_EQ(r.PreparedPages().PageCount(), 3);
    EXPECT_FALSE(pageText(r, 0).contains(QStringLiteral("Quivane lijsten")));
    EXPECT_TRUE(pageText(r, 0).startsWith(QStringLiteral("Overzicht lijsten\nNr")));
    EXPECT_TRUE(pageText(r, 1).contains(QStringLiteral("Quivane lijsten")));
    EXPECT_TRUE(pageText(r, 1).endsWith(QStringLiteral("Pagina 2 van 3")));
    EXPECT_FALSE(pageText(r, 2).contains(QStringLiteral("Pagina")));
}

TEST_F(ReportEngineTest, EmptyDataSetPrintsOnlyWhenAsked)
{
    openDataSets();
    // No lists are seeded, so the data set is open with zero rows. Prepare returns true either
    // way; an empty report counts as success, and only the page count, 1 or 0, tells the two
    // settings apart.
    for (bool printIfEmpty : {true, false}) {
        TReport r;
        DeclareListReport(r);
        r.Options.PrintIfEmpty = printIfEmpty;
        r.SetDataSet(QStringLiteral("qm"), lists.get());
        ASSERT_TRUE(r.Prepare());
        EXPECT_EQ(r.PreparedPages().PageCount(), printIfEmpty ? 1 : 0);
    }
}

TEST_F(ReportEngineTest, SubListChildBandsSuppressedBandOnPrintAndRowRestored)
{
    seedLists(4);
    // KB-1B is seeded before KB-1A but is expected after it, so the letters print in the order of
    // their data set and not in the order of insertion.
    seedLetter(1, 1, QStringLiteral("KB-1B"));
    seedLetter(2, 1, QStringLiteral("KB-1A"));
    seedLetter(3, 3, QStringLiteral("KB-3A"));
    seedLetter(4, 4, QStringLiteral("KB-4A"));
    openDataSets();
    // Parks the cursor on a list without letters. The walk moves both data sets, so finding list 2
    // with zero letters afterwards shows that master and detail were both put back.
    lists->SetRecNo(2);
    ASSERT_EQ(letters->RecordCount(), 0);
    // The spy is attached after the move to list 2, so it counts only what Prepare causes. Four
    // lists are walked, yet at most one change may reach the controls.
    QSignalSpy changes(listSource.get(), &TDataSource::dataChange);

    TReport r;
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    r.SetDataSet(QStringLiteral("kb"), letters.get());
    // Adds a band holding one expression object, named after the band with "Text" appended; the
    // lookup of "LetterText" below relies on that. It returns the band so that the caller can set
    // its data set, child or handlers.
    auto band = [&](TReportBandType type, const QString &name, const QString &text) {
        TReportBand *b = r.AddBand(type, name);
        b->Height = 6;
        TReportObject *o = b->AddObject(TReportObjectType::otExprText, name + QStringLiteral("Text"));
        o->Width = 150;
        o->Text = text;
        return b;
    };
    TReportBand *master =
        band(TReportBandType::btMasterData, QStringLiteral("List"), QStringLiteral("Lijst [qm.ID]"));
    master->DataSet = QStringLiteral("qm");
    // Child bands are linked by name, and "Second" is named here before that band exists. The
    // chain List, Second, Third prints in that order under each list that prints.
    master->Child = QStringLiteral("Second");
    band(TReportBandType::btChild, QStringLiteral("Second"), QStringLiteral("tweede van [qm.ID]"))->Child =
        QStringLiteral("Third");
    band(TReportBandType::btChild, QStringLiteral("Third"), QStringLiteral("derde van [qm.ID]"));
    band(TReportBandType::btDetailHeader, QStringLiteral("LetterHead"),
         QStringLiteral("Brieven van [qm.ID]"));
    TReportBand *letter = band(TReportBandType::btDetailData, QStringLiteral("Letter"),
                               QStringLiteral("brief [kb.KOOPBRIEFNR]"));
    letter->DataSet = QStringLiteral("kb");
    TReportBand *foot =
        band(TReportBandType::btDetailFooter, QStringLiteral("LetterFoot"), QStringLiteral("einde [qm.ID]"));
    // List 2 has no letters: its detail header is left out, but this flag makes "einde 2" print
    // all the same.
    foot->PrintWithoutDetails = true;

    // List 4 is left out; the letters' texts are changed as they print; totals in code.
    master->OnBeforePrint = [&](TReportBand &, bool &print) {
        // Clearing print for list 4 drops the master band and the child bands chained to it. Its
        // detail header, letter and footer are still expected, because the row itself is still
        // walked.
        print = lists->FieldByName("ID")->AsInteger() != 4;
    };
    // The handler gets the text by reference with the field already filled in, and what it leaves
    // there is printed: "brief KB-1A" comes out as "BRIEF KB-1A".
    r.FindObject(QStringLiteral("LetterText"))->OnPrint = [](TReportObject &, QString &text) {
        text = text.toUpper();
    };
    int letterCount = 0;
    // OnAfterPrint also runs for a band that was suppressed, with printed false. Adding the bool
    // counts the letters that printed here, and adding its negation counts the suppressed masters
    // below.
    letter->OnAfterPrint = [&](TReportBand &, bool printed) { letterCount += printed; };
    int suppressed = 0;
    master->OnAfterPrint = [&](TReportBand &, bool printed) { suppressed += !printed; };

    ASSERT_TRUE(r.Prepare());
    ASSERT_EQ(r.PreparedPages().PageCount(), 1);
    EXPECT_EQ(pageText(r, 0).toStdString(),
              QStringLiteral("Lijst 1\ntweede van 1\nderde van 1\nBrieven van 1\n"
                             "BRIEF KB-1A\nBRIEF KB-1B\neinde 1\n"
                             "Lijst 2\ntweede van 2\nderde van 2\neinde 2\n"
                             "Lijst 3\ntweede van 3\nderde van 3\nBrieven van 3\n"
                             "BRIEF KB-3A\neinde 3\n"
                             // the suppressed list's details still print
                             "Brieven van 4\nBRIEF KB-4A\neinde 4")
                  .toStdString());
    EXPECT_EQ(letterCount, 4);
    EXPECT_EQ(suppressed, 1);
    // The walk was not seen by the controls; the list and its letters are back on list 2.
    EXPECT_EQ(lists->RecNo(), 2);
    EXPECT_EQ(lists->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(letters->RecordCount(), 0);
    EXPECT_LE(changes.count(), 1);
    EXPECT_FALSE(lists->ControlsDisabled());
    EXPECT_FALSE(letters->ControlsDisabled());
}

TEST_F(ReportEngineTest, BandHandlersResizeHideAndMoveObjects)
{
    seedLists(2);
    openDataSets();
    TReport r;
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
    b->DataSet = QStringLiteral("qm");
    b->Height = 10;
    TReportObject *name = b->AddObject(TReportObjectType::otFieldText, QStringLiteral("Name"));
    name->DataField = QStringLiteral("SCHEDULE");
    TReportObject *remark = b->AddObject(TReportObjectType::otFieldText, QStringLiteral("Remark"));
    remark->DataField = QStringLiteral("OPM");
    remark->Left = 50;
    // Runs for each row before the band is laid out, so changes to the band and its objects count
    // for that same row. It assigns every property for both rows, so neither row depends on what
    // the other left behind.
    b->OnBeforePrint = [&](TReportBand &band, bool &) {
        const bool second = lists->FieldByName("ID")->AsInteger() == 2;
        band.Height = second ? 30 : 10;
        remark->Visible = !second;
        name->Left = second ? 20 : 0;
    };
    ASSERT_TRUE(r.Prepare());
    const auto &items = r.PreparedPages().Page(0).Items;
    // Row 1 gives two items and row 2 one, because the hidden remark yields no item at all instead
    // of an empty one.
    ASSERT_EQ(items.size(), 3u);
    // Positions are on the page, with the band area starting at 10, 10. The remark's Left of 50
    // becomes 60. In row 2 the name's Left of 20 becomes 30, and its top is 10 plus the 10 of the
    // first row's height. The size of 30 by 5 is the default, as none is set here.
    EXPECT_EQ(items[0].Rect, QRectF(10, 10, 30, 5));
    EXPECT_EQ(items[1].Rect, QRectF(60, 10, 30, 5));
    EXPECT_EQ(items[2].Rect, QRectF(30, 20, 30, 5));
    EXPECT_EQ(items[2].text(), QStringLiteral("Lijst 2"));
}

TEST_F(ReportEngineTest, WrappedTextGrowsItsBandAndDataIsNeverEvaluated)
{
    seedLists(2);
    // Puts bracketed expressions into the data itself. They must print literally, since only text
    // written in the template is evaluated.
    exec(QStringLiteral("UPDATE QUIVANEMASTER SET OPM = 'een lange opmerking die over meerdere regels loopt "
                        "[qm.ID] [TotalPages#]' WHERE ID = 1"));
    exec(QStringLiteral("UPDATE QUIVANEMASTER SET SCHEDULE = '[Page#]' WHERE ID = 2"));
    openDataSets();
    TReport r;
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
    b->DataSet = QStringLiteral("qm");
    b->Height = 6;
    TReportObject *remark = b->AddObject(TReportObjectType::otFieldText, QStringLiteral("Remark"));
    remark->DataField = QStringLiteral("OPM");
    remark->Width = 40;
    remark->WordWrap = true;
    // With word wrap and auto height the object grows with its lines, and the band of height 6 has
    // to grow with it, or the next record would print over the text.
    remark->AutoHeight = true;
    TReportObject *name = b->AddObject(TReportObjectType::otExprText, QStringLiteral("Name"));
    name->Text = QStringLiteral("[qm.SCHEDULE] op [Page#]");
    name->Left = 50;
    ASSERT_TRUE(r.Prepare());
    const auto &items = r.PreparedPages().Page(0).Items;
    // Two items per record in the order the objects were added: items 0 and 1 belong to list 1,
    // items 2 and 3 to list 2.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_GT(items[0].Lines.size(), 2);
    EXPECT_EQ(items[0].text().simplified(),
              QStringLiteral("een lange opmerking die over meerdere regels loopt [qm.ID] [TotalPages#]"));
    // The padding is taken off on both sides of the object's width of 40, and the small tolerance
    // absorbs floating point rounding.
    for (const QString &line : items[0].Lines)
        EXPECT_LE(MeasureText(TReportFont(), line), 40 - 2 * TPreparedReport::TextPadding + 1e-6)
            << line.toStdString();
    const double grown = items[0].Rect.height();
    EXPECT_NEAR(grown, MeasureFont(TReportFont()).lineHeight * items[0].Lines.size(), 1e-6);
    // The next record starts below the grown band.
    EXPECT_NEAR(items[2].Rect.top(), 10 + grown, 1e-6);
    // The two parts look alike but differ in origin: the first [Page#] came out of the field and
    // stays as it is, the second stands in the template and becomes 1.
    EXPECT_EQ(items[3].text(), QStringLiteral("[Page#] op 1"));
}

TEST_F(ReportEngineTest, VariablesAsReportStrings)
{
    TReport r;
    // SetVariable takes a value in the report's own notation: text in single quotes with an inner
    // quote doubled, numbers with a decimal point, and true or false in any case used here.
    // Printing turns 12.5 into 12,5 and true into True.
    r.SetVariable(QStringLiteral("Naam"), QStringLiteral("'Bollen ''t Hart'"));
    r.SetVariable(QStringLiteral("Aantal"), QStringLiteral("12.5"));
    r.SetVariable(QStringLiteral("Klaar"), QStringLiteral("true"));
    TReportBand *b = r.AddBand(TReportBandType::btTitle, QStringLiteral("Title"));
    TReportObject *o = b->AddObject(TReportObjectType::otExprText, QStringLiteral("T"));
    o->Width = 150;
    // Covers the loose forms of a reference: spaces inside the brackets, a name in another case,
    // and a bracket that is never closed, which prints literally.
    o->Text = QStringLiteral("[Naam]: [ Aantal ] [KLAAR] [onaf");
    ASSERT_TRUE(r.Prepare());
    EXPECT_EQ(r.PreparedPages().PageText(0), QStringLiteral("Bollen 't Hart: 12,5 True [onaf"));
    // Each value breaks the notation: a quote left open, a single quote in the middle of a text, a
    // bare word, and a number with a decimal comma. The error must name the variable.
    for (const char *bad : {"'open", "'a'b'", "twaalf", "1,5"}) {
        try {
            r.SetVariable(QStringLiteral("X"), QLatin1String(bad));
            ADD_FAILURE() << bad;
        } catch (const EReportError &e) {
            EXPECT_EQ(e.code(), QStringLiteral("Error RPT 10"));
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"X\"")));
        }
    }
    EXPECT_EQ(r.VariableText(QStringLiteral("Naam")), QStringLiteral("Bollen 't Hart"));
}

TEST_F(ReportEngineTest, UnknownDataSetFieldOrVariableNamesTheObject)
{
    seedLists(1);
    openDataSets();
    // One faulty object and what its error must say: the error number and the quoted name of the
    // thing that could not be found.
    struct Case
    {
        TReportObjectType type;
        QString dataSet, field, text;
        int number;
        QString named;
    };
    // The second case leaves the object's data set empty, so the field is sought in the band's set
    // qm; hence an unknown field is expected and not an unknown data set.
    const Case cases[] = {
        {TReportObjectType::otFieldText, "xx", "ID", {}, ReportError::UnknownDataSet, "\"xx\""},
        {TReportObjectType::otFieldText, {}, "NOPE", {}, ReportError::UnknownField, "\"NOPE\""},
        {TReportObjectType::otExprText, {}, {}, "[qm.\"NOPE\"]", ReportError::UnknownField, "\"NOPE\""},
        {TReportObjectType::otExprText, {}, {}, "[zz.ID]", ReportError::UnknownDataSet, "\"zz\""},
        {TReportObjectType::otExprText, {}, {}, "[Onbekend]", ReportError::UnknownVariable, "\"Onbekend\""},
    };
    for (const Case &c : cases) {
        TReport r;
        r.Name = QStringLiteral("Proef");
        r.SetDataSet(QStringLiteral("qm"), lists.get());
        TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
        b->DataSet = QStringLiteral("qm");
        TReportObject *o = b->AddObject(c.type, QStringLiteral("Veld1"));
        o->DataSet = c.dataSet;
        o->DataField = c.field;
        o->Text = c.text;
        try {
            r.Prepare();
            ADD_FAILURE() << c.text.toStdString();
        } catch (const EReportError &e) {
            SCOPED_TRACE(e.message().toStdString());
            EXPECT_EQ(e.number(), c.number);
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"Veld1\"")));
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"Proef\"")));
            EXPECT_TRUE(e.message().contains(c.named));
        }
        // An exception during Prepare must leave nothing half done: the controls of the walked
        // data set are enabled again and no prepared pages remain.
        EXPECT_FALSE(lists->ControlsDisabled());
        EXPECT_EQ(r.PreparedPages().PageCount(), 0);
    }
}

TEST_F(ReportEngineTest, ProgressAfterEachPageCanCancel)
{
    seedLists(30);
    openDataSets();
    TReport r;
    DeclareListReport(r);
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    QList<TReportProgress> seen;
    // Copies every progress report, so that the values of each page can be checked after the run.
    r.OnProgress = [&](const TReportProgress &p, bool &) { seen << p; };
    ASSERT_TRUE(r.Prepare());
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].Pages, 1);
    // The first page holds 11 of the 30 lists, and the integer division gives 1100 / 30 = 36
    // percent.
    EXPECT_EQ(seen[0].Percent, 11 * 100 / 30);
    EXPECT_EQ(seen[2].Percent, 100);
    EXPECT_EQ(seen[2].Pages, 3);

    // Cancelling in the first call stops the run after one page. That page is kept, Prepare
    // returns false, and the record position of 5 is restored as after a full run.
    r.OnProgress = [&](const TReportProgress &, bool &cancel) { cancel = true; };
    lists->SetRecNo(5);
    EXPECT_FALSE(r.Prepare());
    EXPECT_TRUE(r.Cancelled());
    EXPECT_EQ(r.PreparedPages().PageCount(), 1);
    EXPECT_EQ(lists->RecNo(), 5);
    EXPECT_FALSE(lists->ControlsDisabled());
}

TEST_F(ReportEngineTest, ARowReadThatTakesLongKeepsCallingAndACancelEndsTheStatement)
{
    // 120 rows at once, then a part the engine would scan for hours without a row.
    TQuery slow(conn);
    // The second half joins the system table RDB$FIELDS with itself four times over and asks for a
    // negative text length. That is true for no row, so the server keeps scanning without
    // returning anything.
    slow.SetSQL(QStringLiteral(
        "SELECT * FROM (SELECT FIRST 120 CAST(RDB$FIELD_NAME AS VARCHAR(63)) AS NAME FROM RDB$FIELDS) H\n"
        "UNION ALL\n"
        "SELECT CAST(A.RDB$FIELD_NAME AS VARCHAR(63)) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B\n"
        "  CROSS JOIN RDB$FIELDS C CROSS JOIN RDB$FIELDS D\n"
        "WHERE CHAR_LENGTH(A.RDB$FIELD_NAME || B.RDB$FIELD_NAME || C.RDB$FIELD_NAME || D.RDB$FIELD_NAME) < "
        "0"));
    // The first 120 rows fill exactly three rowsets of 40, so printing can use them all before the
    // fourth read blocks.
    slow.RowsetSize = 40; // the read of rows 121 to 160 is the long one
    slow.Open();
    TReport r;
    r.SetDataSet(QStringLiteral("s"), &slow);
    TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
    b->DataSet = QStringLiteral("s");
    b->Height = 10;
    b->AddObject(TReportObjectType::otFieldText, QStringLiteral("Name"))->DataField = QStringLiteral("NAME");
    int printed = 0;
    // Counts the rows that reach the band, to show later that all 120 available rows were printed
    // and none came from the blocked read.
    b->OnBeforePrint = [&](TReportBand &, bool &) { ++printed; };
    const std::thread::id window = std::this_thread::get_id();
    int calls = 0;
    TReportProgress seen;
    bool inWindow = true;
    // Called while a read is still waiting. It must run on the thread that called Prepare, so the
    // flag is accumulated over all calls and one call from elsewhere turns it false for good. The
    // fifth call asks to cancel.
    r.OnReading = [&](const TReportProgress &p, bool &cancel) {
        seen = p;
        inWindow = inWindow && std::this_thread::get_id() == window;
        cancel = ++calls == 5;
    };
    EXPECT_FALSE(r.Prepare());
    EXPECT_TRUE(r.Cancelled());
    // Exactly five calls: the cancel takes effect at once and the handler is not called again.
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(inWindow);
    // The pages of the 120 rows came before the long part, and the calls saw them.
    EXPECT_GE(r.PreparedPages().PageCount(), 1);
    EXPECT_EQ(seen.Pages, r.PreparedPages().PageCount());
    EXPECT_EQ(printed, 120);
    slow.Close();
    // The attachment answers afterwards.
    TQuery after(conn);
    after.SetSQL(QStringLiteral("SELECT COUNT(*) AS N FROM RDB$DATABASE"));
    after.Open();
    EXPECT_EQ(after.FieldByName(QStringLiteral("N"))->AsInteger(), 1);
}

TEST_F(ReportEngineTest, UndecodableImagePrintsEmpty)
{
    TReport r;
    TReportBand *b = r.AddBand(TReportBandType::btTitle, QStringLiteral("Title"));
    TReportObject *bad = b->AddObject(TReportObjectType::otImage, QStringLiteral("Bad"));
    // Begins with the PNG signature, so the data looks like an image until it is decoded. The
    // length of 15 is 8 signature bytes, 6 of text and the literal's closing zero.
    bad->Picture = QByteArray("\x89PNG\r\n\x1a\n kapot", 15);
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    TReportObject *good = b->AddObject(TReportObjectType::otImage, QStringLiteral("Good"));
    good->Picture = png;
    good->Left = 40;
    ASSERT_TRUE(r.Prepare());
    const auto &items = r.PreparedPages().Page(0).Items;
    ASSERT_EQ(items.size(), 2u);
    // An embedded picture that cannot be decoded still yields an item, with a null image, so the
    // good picture stays at index 1.
    EXPECT_TRUE(items[0].Image.isNull());
    EXPECT_EQ(items[1].Image.size(), QSize(4, 2));
    const QImage page = r.PreparedPages().RenderImage(0, 72);
    // Page positions are in millimetres, and 72 dots per inch makes 65 mm pixel 184 and 12 mm
    // pixel 34. The good image lies 40 to the right of the bad one, so 25 mm is the matching point
    // in the bad one, which must stay white.
    EXPECT_EQ(page.pixelColor(qRound(65 / 25.4 * 72), qRound(12 / 25.4 * 72)), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(qRound(25 / 25.4 * 72), qRound(12 / 25.4 * 72)), QColor(Qt::white));
}

TEST_F(ReportEngineTest, TypedVariablesAreNeverParsedAndRoundTrip)
{
    TReport r;
    // Full of characters that would mean something in a report string or an expression: quotes,
    // brackets, a plus, a semicolon and the word True. SetVariableValue has to take it as plain
    // text.
    const QString name = QStringLiteral("Bulb 'n Co' + [x] ' ; True");
    r.SetVariableValue(QStringLiteral("Naam"), name);
    r.SetVariableValue(QStringLiteral("Aantal"), 12);
    r.SetVariableValue(QStringLiteral("Klaar"), false);
    TReportBand *b = r.AddBand(TReportBandType::btTitle, QStringLiteral("Title"));
    TReportObject *o = b->AddObject(TReportObjectType::otExprText, QStringLiteral("T"));
    o->Width = 180;
    o->Text = QStringLiteral("[Naam]|[Aantal]|[Klaar]");
    ASSERT_TRUE(r.Prepare());
    EXPECT_EQ(pageText(r, 0), name + QStringLiteral("|12|False"));
    // Saved as report strings, the template reads the same values back.
    TReport back;
    // Nothing is set on the second report, so its values can come only from the XML. The quotes in
    // the name must therefore be escaped on saving and undone on loading.
    back.LoadFromXml(r.SaveToXml());
    ASSERT_TRUE(back.Prepare());
    EXPECT_EQ(pageText(back, 0), pageText(r, 0));
}

TEST_F(ReportEngineTest, PrintConditionsCopiesAndSeveralDetailBands)
{
    seedLists(3);
    seedLetter(11, 1, QStringLiteral("A1"));
    seedLetter(12, 1, QStringLiteral("A2"));
    seedLetter(31, 3, QStringLiteral("C1"));
    openDataSets();
    // List 1 passes the band's condition by its ID, list 2 with year 2002 fails both halves, and
    // list 3 with 2003 passes the first. "Nooit" refers to a field that does not exist; since its
    // own condition is false, that text must not be evaluated at all.
    const QByteArray xml = R"(<QuivaneReport version="1" name="t">
  <Variables><Variable name="Kopie" value="2"/><Variable name="Toon" value="False"/></Variables>
  <MasterDataBand name="Lijst" height="5" dataSet="qm" printIf="qm.&quot;OOGSTJAAR&quot; &gt; 2002 or qm.ID = 1">
    <FieldText name="S" left="0" top="0" width="40" height="5" field="SCHEDULE"/>
    <ExpressionText name="Nooit" left="40" top="0" width="40" height="5" printIf="Toon">[qm."BESTAAT_NIET"]</ExpressionText>
    <Text name="Eerste" left="80" top="0" width="40" height="5" printIf="qm.&quot;SCHEDULE&quot; = 'Lijst 1'">eerste</Text>
    <Text name="Niet1" left="120" top="0" width="40" height="5" printIf="not qm.ID = 1">andere</Text>
  </MasterDataBand>
  <DetailDataBand name="Brief" height="5" dataSet="kb" master="Lijst" copies="Kopie">
    <FieldText name="K" left="10" top="0" width="40" height="5" field="KOOPBRIEFNR"/>
  </DetailDataBand>
  <DetailDataBand name="Nogmaals" height="5" dataSet="kb" master="Lijst" copies="kb.ID" printIf="kb.ID &lt; twintig">
    <Text name="X" left="10" top="0" width="40" height="5">x</Text>
  </DetailDataBand>
</QuivaneReport>)";
    // The page text of the template over the lists and their letters, and its saved form.
    QByteArray saved;
    // Builds a fresh report for each template and keeps its saved form for the next run. When
    // loading or preparing throws, the assignment to saved is not reached.
    auto run = [&](const QByteArray &templateXml) {
        TReport r;
        r.SetDataSet(QStringLiteral("qm"), lists.get());
        r.SetDataSet(QStringLiteral("kb"), letters.get());
        r.LoadFromXml(templateXml);
        r.Prepare();
        saved = r.SaveToXml();
        return pageText(r, 0);
    };
    // A comparison with a value that is no number, text or True/False.
    EXPECT_THROW(run(xml), EReportError);

    QByteArray fixed = xml;
    // Turns the faulty comparison into one that holds for letters 11 and 12 and not for 31. The
    // copies also go to 1, because kb.ID would print the band 11 times for the first letter.
    fixed.replace("printIf=\"kb.ID &lt; twintig\"", "printIf=\"kb.ID &lt; 20 and Kopie = 2\"");
    fixed.replace("copies=\"kb.ID\"", "copies=\"1\"");
    // List 2 fails its condition; each letter prints twice, then the second band for ids below 20.
    const QString expected = QStringLiteral("Lijst 1\teerste\nA1\nA1\nx\nA2\nA2\nx\nLijst 3\tandere\nC1\nC1");
    EXPECT_EQ(run(fixed), expected);
    // Conditions and copies survive a save of the template.
    EXPECT_EQ(run(QByteArray(saved)), expected);
    // Copies from a field; none below 1.
    fixed.replace("copies=\"1\"", "copies=\"qm.ID\"");
    // Zero copies leaves the letter band out. The x band now prints qm.ID times: once for each of
    // the two letters of list 1, and not for list 3, whose letter still fails the condition.
    fixed.replace("copies=\"Kopie\"", "copies=\"0\"");
    EXPECT_EQ(run(fixed), QStringLiteral("Lijst 1\teerste\nx\nx\nLijst 3\tandere"));
}

TEST_F(ReportEngineTest, SiblingDetailBandsEachWalkTheirOwnDataSetPerMasterRow)
{
    seedLists(3);
    seedLetter(11, 1, QStringLiteral("KB-1B"));
    seedLetter(12, 1, QStringLiteral("KB-1A"));
    seedLetter(31, 3, QStringLiteral("KB-3B"));
    openDataSets();
    // A second detail of the lists: only their letters ending in A, newest first.
    TQuery endingInA(conn);
    endingInA.SetSQL(QStringLiteral("SELECT ID, KOOPBRIEFNR FROM KBRIEVEN WHERE ID_QVMASTER = :ID AND "
                                    "KOOPBRIEFNR LIKE '%A' ORDER BY KOOPBRIEFNR DESC"));
    // The :ID parameter is filled from the current list, so this query is re-read for each master
    // row just as the letters are.
    endingInA.SetMasterSource(listSource.get(), QStringLiteral("ID"));
    endingInA.Open();
    // The header and footer both name Lijst as master and stand around ABrief, so they belong to
    // that detail and not to Brief, whose letters print without either.
    const QByteArray xml = R"(<QuivaneReport version="1" name="t">
  <MasterDataBand name="Lijst" height="5" dataSet="qm">
    <FieldText name="S" left="0" top="0" width="40" height="5" field="SCHEDULE"/>
  </MasterDataBand>
  <DetailDataBand name="Brief" height="5" dataSet="kb" master="Lijst">
    <ExpressionText name="K" left="10" top="0" width="40" height="5">brief [kb."KOOPBRIEFNR"]</ExpressionText>
  </DetailDataBand>
  <DetailHeaderBand name="AKop" height="5" master="Lijst">
    <ExpressionText name="AK" left="10" top="0" width="40" height="5">A van [qm.ID]</ExpressionText>
  </DetailHeaderBand>
  <DetailDataBand name="ABrief" height="5" dataSet="a" master="Lijst">
    <ExpressionText name="A" left="20" top="0" width="40" height="5">a [a."KOOPBRIEFNR"]</ExpressionText>
  </DetailDataBand>
  <DetailFooterBand name="AVoet" height="5" master="Lijst">
    <ExpressionText name="AV" left="10" top="0" width="40" height="5">einde A [qm.ID]</ExpressionText>
  </DetailFooterBand>
</QuivaneReport>)";
    TReport r;
    r.SetDataSet(QStringLiteral("qm"), lists.get());
    r.SetDataSet(QStringLiteral("kb"), letters.get());
    // The report is given a pointer to a local query. The query is declared before the report and
    // so outlives it.
    r.SetDataSet(QStringLiteral("a"), &endingInA);
    r.LoadFromXml(xml);
    ASSERT_TRUE(r.Prepare());
    // Per list the letters, then its A letters with their own header and footer; an empty
    // detail (list 2, list 3's A letters) prints nothing of its group.
    EXPECT_EQ(pageText(r, 0).toStdString(),
              QStringLiteral("Lijst 1\nbrief KB-1A\nbrief KB-1B\nA van 1\na KB-1A\neinde A 1\n"
                             "Lijst 2\nLijst 3\nbrief KB-3B")
                  .toStdString());
    // The lists were left on their first row after opening, and the walk over three rows has to
    // end there again.
    EXPECT_EQ(lists->RecNo(), 1);
}

TEST_F(ReportEngineTest, AliasesShowFieldsUnderTheirReportNames)
{
    seedLists(1);
    openDataSets();
    auto run = [&](const QString &text) {
        TReport r;
        r.Name = QStringLiteral("Proef");
        // Maps field names to the names shown in the report. OOGSTJAAR differs from its alias in
        // case alone, which must not make it a second or an ambiguous field.
        r.SetDataSet(QStringLiteral("qm"), lists.get(),
                     {{QStringLiteral("SCHEDULE"), QStringLiteral("Lijstnaam")},
                      {QStringLiteral("OOGSTJAAR"), QStringLiteral("Oogstjaar")}});
        TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
        b->DataSet = QStringLiteral("qm");
        TReportObject *f = b->AddObject(TReportObjectType::otFieldText, QStringLiteral("Veld"));
        // An alias works for a plain field object too, and in another case than it was given.
        f->DataField = QStringLiteral("LIJSTNAAM");
        TReportObject *e = b->AddObject(TReportObjectType::otExprText, QStringLiteral("Expr"));
        e->Left = 40;
        e->Width = 120;
        e->Text = text;
        r.Prepare();
        return pageText(r, 0);
    };
    // By alias (in any case), a field without one by its own name; a case-only alias is the same name.
    EXPECT_EQ(run(QStringLiteral("[qm.\"Lijstnaam\"] [qm.oogstjaar] [qm.OPM]")),
              QStringLiteral("Lijst 1\tLijst 1 2001 Opmerking 1"));
    // A renamed field is still found under its own name: templates written before the rename keep working.
    EXPECT_EQ(run(QStringLiteral("[qm.SCHEDULE]")), QStringLiteral("Lijst 1\tLijst 1"));
}

TEST_F(ReportEngineTest, CalculationsInTexts)
{
    seedLists(2);
    // Leaves one row, list 1, with an empty OPM. The NULL case and the division by qm.ID - 1,
    // which is 0 here, both depend on this.
    exec(QStringLiteral("UPDATE QUIVANEMASTER SET OPM = NULL WHERE ID = 1"));
    exec(QStringLiteral("DELETE FROM QUIVANEMASTER WHERE ID = 2"));
    openDataSets();
    struct Case
    {
        const char *text, *format, *expected;
    };
    // The last two rows mark where the format applies: a calculation follows it, a lone variable
    // does not. In the row with the written operators, 7 / 2 = 3.5, times 3 is 10.5, less 1 is
    // 9.5.
    const Case cases[] = {
        {"[1 + 2 * 3]", "", "7"},                 // * before +
        {"[(1 + 2) * 3]", "", "9"},               // parentheses first
        {"[10 - 4 - 3] [12 / 3 / 2]", "", "3 2"}, // from left to right
        {"[-qm.ID / 4 + -(1)]", "", "-1,25"},     // unary minus, Dutch decimal comma
        {"[qm.\"OOGSTJAAR\" - qm.ID * 1.5]", "", "1999,5"},
        {"[Prijs * Aantal]", "", "0,3"},               // 0.1 * 3 printed as 0,3
        {"[7 \u00F7 2 \u00D7 3 \u2212 1]", "", "9,5"}, // the written operators
        {"[Tekst * 2]|[Getal * 2]", "", "|5"},         // a text that is no number: empty; '2,5' is one
        {"[qm.OPM * 2]|", "", "|"},                    // a NULL field gives nothing
        {"[10 / (qm.ID - 1)]|", "", "|"},              // division by zero gives nothing
        {"[1000000 / 3]", "#,##0.00", "333.333,33"},   // the object's format
        {"[Aantal] [Prijs]", "#,##0.00", "3 0,1"},     // one variable is printed as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TReport r;
        r.SetDataSet(QStringLiteral("qm"), lists.get());
        // As a binary double 0.1 * 3 comes out slightly above 0.3, so the expected "0,3" also
        // checks that the output is rounded.
        r.SetVariableValue(QStringLiteral("Prijs"), 0.1);
        r.SetVariableValue(QStringLiteral("Aantal"), 3);
        r.SetVariableValue(QStringLiteral("Tekst"), QStringLiteral("drie"));
        r.SetVariableValue(QStringLiteral("Getal"), QStringLiteral("2,5"));
        TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
        b->DataSet = QStringLiteral("qm");
        TReportObject *o = b->AddObject(TReportObjectType::otExprText, QStringLiteral("Som"));
        o->Width = 150;
        // Read as UTF-8 and not as Latin-1, because one case contains operators outside ASCII.
        o->Text = QString::fromUtf8(c.text);
        o->DisplayFormat = QLatin1String(c.format);
        ASSERT_TRUE(r.Prepare());
        EXPECT_EQ(pageText(r, 0), QString::fromUtf8(c.expected));
    }
    // Conditions compare calculations too.
    {
        TReport r;
        r.SetDataSet(QStringLiteral("qm"), lists.get());
        TReportBand *b = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
        b->DataSet = QStringLiteral("qm");
        // With ID 1 and year 2001 these give 1 = 1, which holds, 4 > 4, which does not, and an
        // empty result against 0, which does.
        for (const char *condition : {"qm.OOGSTJAAR - 2000 = 1", "(qm.ID + 1) * 2 > 4", "qm.ID / 0 = 0"}) {
            TReportObject *o = b->AddObject(TReportObjectType::otText, QLatin1String(condition));
            // The new object is already counted, so the three stand at 0, 50 and 100. Each prints
            // the first five characters of its own condition, which tells in the page text which
            // ones held.
            o->Left = 50 * double(b->Objects().size() - 1);
            o->Text = QLatin1String(condition).left(5);
            o->PrintIf = QLatin1String(condition);
        }
        ASSERT_TRUE(r.Prepare());
        // The second does not hold; an empty result compares as 0, as an empty field does.
        EXPECT_EQ(pageText(r, 0), QStringLiteral("qm.OO\tqm.ID"));
    }
    // A calculation that does not parse names itself and its object.
    // A sum of 5,000 terms is refused rather than evaluated by a recursion that deep.
    const QByteArray longSum = "[1" + QByteArray("+1").repeated(5000) + "]";
    for (const char *bad : {"[1 +]", "[(1 + 2]", "[2 3]", "[qm.ID * ]", longSum.constData()}) {
        // Cut to 20 characters so that the long sum does not flood the failure output.
        SCOPED_TRACE(QByteArray(bad).left(20).constData());
        TReport r;
        r.SetDataSet(QStringLiteral("qm"), lists.get());
        TReportObject *o = r.AddBand(TReportBandType::btTitle, QStringLiteral("T"))
                               ->AddObject(TReportObjectType::otExprText, QStringLiteral("Som"));
        o->Text = QLatin1String(bad);
        try {
            r.Prepare();
            ADD_FAILURE();
        } catch (const EReportError &e) {
            EXPECT_EQ(e.number(), ReportError::BadExpression);
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"Som\"")));
        }
    }
}

TEST_F(ReportEngineTest, APictureFromAFileAndAMissingFileDrawsNothing)
{
    QTemporaryDir dir;
    QImage logo(6, 3, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(file));
    // Has a .png name but holds plain text, so the file opens and then fails to decode, unlike the
    // path that does not exist.
    QFile text(dir.filePath(QStringLiteral("geen.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("geen plaatje");
    text.close();
    // The file link is an expression: a variable name, or a path in quotes. Of the four images
    // only the first leads to a usable file; the others cover an empty link, a missing file and an
    // unreadable one.
    const QByteArray xml = R"(<QuivaneReport version="1" name="t">
  <Variables><Variable name="Logo" value="''"/><Variable name="Leeg" value="''"/></Variables>
  <TitleBand name="Kop" height="30">
    <Image name="Uitvariabele" left="0" top="0" width="30" height="15" fileLink="Logo"/>
    <Image name="Leeg" left="40" top="0" width="30" height="15" fileLink="Leeg"/>
    <Image name="Ontbreekt" left="80" top="0" width="30" height="15" fileLink="'/bestaat/niet.png'"/>
    <Image name="Onleesbaar" left="120" top="0" width="30" height="15" fileLink="Kapot"/>
    <ExpressionText name="Na" left="0" top="20" width="50" height="5" format="0.0">[2 * 2]</ExpressionText>
  </TitleBand>
</QuivaneReport>)";
    TReport r;
    r.LoadFromXml(xml);
    // Set after loading, because the template declares Logo itself; the value given here is the
    // one that prints. Kapot is not declared in the template and exists only through the next
    // call.
    r.SetVariableValue(QStringLiteral("Logo"), file);
    r.SetVariableValue(QStringLiteral("Kapot"), text.fileName());
    ASSERT_TRUE(r.Prepare());
    const auto &items = r.PreparedPages().Page(0).Items;
    // Four images and one text give two items: a linked file that cannot be used yields no item,
    // in contrast to embedded picture data, which leaves an item with a null image.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Kind, TPreparedItemKind::pkImage);
    EXPECT_EQ(items[0].Image.size(), QSize(6, 3));
    EXPECT_EQ(items[1].text(), QStringLiteral("4,0"));
    // The file link and format survive a save of the template.
    TReport back;
    back.LoadFromXml(r.SaveToXml());
    // The link is saved as the expression "Logo" and not as the path it led to, so the template
    // can be used again with another file.
    EXPECT_EQ(back.FindObject(QStringLiteral("Uitvariabele"))->FileLink, QStringLiteral("Logo"));
    EXPECT_EQ(back.FindObject(QStringLiteral("Na"))->DisplayFormat, QStringLiteral("0.0"));
}

// Group headers start where their key changes, footers close them inner first; sums and counts
// cover the rows of their band's group, the summary's all rows.
TEST(ReportGroupTest, NestedGroupsWithSumsAndCounts)
{
    TMemTable rows;
    rows.AddField({.FieldName = QStringLiteral("G"), .DataType = TFieldType::ftString, .Size = 5});
    rows.AddField({.FieldName = QStringLiteral("H"), .DataType = TFieldType::ftString, .Size = 5});
    rows.AddField({.FieldName = QStringLiteral("N"), .DataType = TFieldType::ftFloat});
    rows.CreateDataSet();
    // The first element spells out the tuple type that the braced ones after it take on. The rows
    // are already in group order, and H stays "y" from the third row to the fourth while G
    // changes, so the inner group must restart because the outer one did.
    for (const auto &[g, h, n] :
         {std::tuple{"a", "x", 1.0}, {"a", "x", 2.0}, {"a", "y", 4.0}, {"b", "y", 8.0}})
        rows.AppendRecord({QString::fromLatin1(g), QString::fromLatin1(h), n});
    // Nesting follows the order of the bands: G is declared first and is the outer group. Footers
    // carry no condition and are matched from the inside out, so HVoet closes H and GVoet closes
    // G.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<QuivaneReport version="1" name="groepen">
  <Page paper="A4" orientation="landscape"/>
  <GroupHeaderBand name="GKop" height="5" condition="r.&quot;G&quot;">
    <ExpressionText name="GK" left="0" top="0" width="40" height="5">groep [r."G"]</ExpressionText>
  </GroupHeaderBand>
  <GroupHeaderBand name="HKop" height="5" condition="r.&quot;H&quot;">
    <ExpressionText name="HK" left="0" top="0" width="40" height="5">sub [r."H"]</ExpressionText>
  </GroupHeaderBand>
  <MasterDataBand name="Regel" height="5" dataSet="r">
    <FieldText name="N" left="10" top="0" width="40" height="5" field="N"/>
  </MasterDataBand>
  <GroupFooterBand name="HVoet" height="5">
    <ExpressionText name="HV" left="0" top="0" width="60" height="5">sub [SUM(r."N")] ([COUNT()])</ExpressionText>
  </GroupFooterBand>
  <GroupFooterBand name="GVoet" height="5">
    <ExpressionText name="GV" left="0" top="0" width="60" height="5" format="0.00">groep [r."G"] [SUM(r."N")]</ExpressionText>
  </GroupFooterBand>
  <SummaryBand name="Totaal" height="5">
    <ExpressionText name="T" left="0" top="0" width="60" height="5">totaal [SUM(r."N")] [COUNT()]</ExpressionText>
  </SummaryBand>
</QuivaneReport>)";
    TReport r;
    r.SetDataSet(QStringLiteral("r"), &rows);
    r.LoadFromXml(xml);
    ASSERT_TRUE(r.Prepare());
    // The sums are 1 + 2 = 3 and 4 for the inner groups, 7 for group a, 8 for b and 15 over all 4
    // rows. The footer of group a still prints "a", although the change that closes it is seen
    // only at the first row of b.
    EXPECT_EQ(r.PreparedPages().PageText(0).toStdString(),
              QStringLiteral("groep a\nsub x\n1\n2\nsub 3 (2)\nsub y\n4\nsub 4 (1)\ngroep a 7,00\n"
                             "groep b\nsub y\n8\nsub 8 (1)\ngroep b 8,00\ntotaal 15 4")
                  .toStdString());
    // A group header without its condition is refused.
    TReport bad;
    // The refusal comes while the template is being loaded, before any data set is attached or
    // Prepare is called.
    EXPECT_THROW(bad.LoadFromXml(R"(<?xml version="1.0"?><QuivaneReport version="1" name="x">
  <GroupHeaderBand name="G" height="5"/></QuivaneReport>)"),
                 EQuivaneError);
}
