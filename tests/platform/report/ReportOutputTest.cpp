/*
 * Sends one prepared report to its outputs and checks what comes back. The shared fixture seeds 30
 * lists and prepares exactly three pages; the tests built on it then search, print, export, save
 * or extend those pages. Text formats are held against golden files, while PDF, XLSX and JPEG are
 * read back with an outside reader. Failure paths check that an error carries its code and leaves
 * earlier pages and the disk as they were. The printer test at the end stands apart and needs no
 * database.
 */
#include "ReportTestDb.h"

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportPrint.h"

#include <QDir>
#include <QImage>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

namespace {

// The 30-list report of three pages, prepared.
class ReportOutputTest : public ReportDbTest
{
protected:
    void SetUp() override
    {
        ReportDbTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked
        // for here before seeding a database that may not be there.
        if (HasFatalFailure()) return;
        seedLists(30);
        openDataSets();
        DeclareListReport(report);
        // The bands find their data by the name "qm", so the data set has to be bound before
        // Prepare runs.
        report.SetDataSet(QStringLiteral("qm"), lists.get());
        ASSERT_TRUE(report.Prepare());
        // The tests index pages 0 to 2 directly, so another page count stops here, before a test
        // body runs.
        ASSERT_EQ(report.PreparedPages().PageCount(), 3);
    }
    QString out(const QString &name) const { return QDir(folder()).filePath(name); }

    // One text for all pages, with a separator line between them, so that a line moving from one
    // page to the next changes the result even when the words stay the same.
    QByteArray allPageTexts(const TPreparedReport &p) const
    {
        QStringList pages;
        for (int i = 0; i < p.PageCount(); ++i)
            pages << p.PageText(i);
        return pages.join(QStringLiteral("\n--- pagina ---\n")).toUtf8() + '\n';
    }

    TReport report;
};

// Pages of a pdftotext text.
QStringList pdfPages(const QString &text)
{
    QStringList pages = text.split(QLatin1Char('\f'));
    // pdftotext ends each page with a form feed, so three pages split into four parts, the last
    // one empty. Only that one part is dropped: a blank last page still counts as a page.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

} // namespace

TEST_F(ReportOutputTest, PageTextsAndFind)
{
    ExpectGolden(allPageTexts(report.PreparedPages()), QStringLiteral("lists_pages.txt"));
    const TPreparedReport &p = report.PreparedPages();
    // Find gives 0-based page indexes, each page once: "Lijst 12" stands on the second page and so
    // gives 1.
    EXPECT_EQ(p.Find(QStringLiteral("Lijst 12"), Qt::CaseSensitive), QList<int>{1});
    EXPECT_EQ(p.Find(QStringLiteral("lijst 3"), Qt::CaseInsensitive), (QList<int>{0, 2})); // 3 and 30
    EXPECT_EQ(p.Find(QStringLiteral("lijst 3"), Qt::CaseSensitive), QList<int>{});
    EXPECT_EQ(p.Find(QStringLiteral("Overzicht"), Qt::CaseSensitive), QList<int>{0});
    EXPECT_EQ(p.Find(QStringLiteral("Pagina 3 van 3"), Qt::CaseSensitive), QList<int>{2});
    // An empty search text finds no page, although QString::contains would say yes to it for every
    // page.
    EXPECT_EQ(p.Find(QString(), Qt::CaseSensitive), QList<int>{});
}

TEST_F(ReportOutputTest, PdfCarriesTheTextAsText)
{
    const QString pdf = out(QStringLiteral("lijsten.pdf"));
    report.Export(pdf, TExportFormat::efPDF);
    ASSERT_TRUE(ReadAll(pdf).startsWith("%PDF"));
    const QStringList pages = pdfPages(PdfText(pdf));
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Overzicht lijsten")));
    // The first page already shows the total, which is known only once the last page has been laid
    // out.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Pagina 1 van 3")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("2011 (Opmerking 11)")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Einde van 3 pagina's")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Overzicht lijsten")));
    // Dot files are left out of a listing unless QDir::Hidden is given. The empty list shows that
    // the export leaves no hidden file beginning with the target's name.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral(".lijsten*")}, QDir::Hidden | QDir::Files),
              QStringList());
}

TEST_F(ReportOutputTest, PrintsThroughAPdfPrinterWithRangeAndCopies)
{
    struct Case
    {
        int from, to, copies;
        bool collate;
        QList<int> pages; // 1-based page numbers printed, in order
    };
    // From and to 0 print the whole report. Pages 2 to 3 in two collated copies come as 2, 3, 2,
    // 3; pages 1 to 2 uncollated come as 1, 1, 2, 2.
    const Case cases[] = {
        {0, 0, 1, true, {1, 2, 3}},
        {2, 3, 2, true, {2, 3, 2, 3}},
        {1, 2, 2, false, {1, 1, 2, 2}},
    };
    for (const Case &c : cases) {
        const QString pdf = out(QStringLiteral("print-%1-%2-%3.pdf").arg(c.from).arg(c.to).arg(c.copies));
        QPrinter printer(QPrinter::HighResolution);
        // Printing to a PDF file runs the real print path on a machine without a printer, and the
        // result can be read back as text.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        TReportPrintOptions options;
        options.FromPage = c.from;
        options.ToPage = c.to;
        options.Copies = c.copies;
        options.Collate = c.collate;
        report.Print(printer, options);
        const QStringList pages = pdfPages(PdfText(pdf));
        // A printed page is known by its own "Pagina n van 3" text, so the list shows order and
        // repeats. A page without that text adds nothing and makes the comparison fail.
        QList<int> printed;
        for (const QString &page : pages)
            for (int n = 1; n <= 3; ++n)
                if (page.contains(QStringLiteral("Pagina %1 van 3").arg(n))) printed << n;
        EXPECT_EQ(printed, c.pages) << pdf.toStdString();
    }
    TReportPrintOptions uncollated;
    uncollated.Copies = 2;
    uncollated.Collate = false;
    // PrintSequence counts pages from 0. With true as last argument each page comes once, although
    // Copies is 2; with false the sequence itself holds the copies, here 0, 0, 1, 1, 2, 2.
    EXPECT_EQ(PrintSequence(3, uncollated, true), (QList<int>{0, 1, 2}));
    EXPECT_EQ(PrintSequence(3, uncollated, false), (QList<int>{0, 0, 1, 1, 2, 2}));
}

TEST_F(ReportOutputTest, TextHtmlRtfAndCsvAsGoldenFiles)
{
    const TPreparedReport &p = report.PreparedPages();
    ExpectGolden(ReportToText(p), QStringLiteral("lists.txt"));
    ExpectGolden(ReportToHtml(p), QStringLiteral("lists.html"));
    ExpectGolden(ReportToRtf(p), QStringLiteral("lists.rtf"));
    ExpectGolden(ReportToCsv(p), QStringLiteral("lists.csv"));
    // The files say the same.
    for (const auto &[ext, bytes] :
         std::vector<std::pair<QString, QByteArray>>{{QStringLiteral("txt"), ReportToText(p)},
                                                     {QStringLiteral("html"), ReportToHtml(p)},
                                                     {QStringLiteral("rtf"), ReportToRtf(p)},
                                                     {QStringLiteral("csv"), ReportToCsv(p)}}) {
        const QString file = out(QStringLiteral("lijsten.") + ext);
        // The format comes from the extension, so this also ties each extension to the writer
        // whose bytes were compared with the golden file above.
        report.Export(file, *ExportFormatForExtension(ext));
        EXPECT_EQ(ReadAll(file), bytes) << ext.toStdString();
    }
}

TEST_F(ReportOutputTest, XlsxPlacesTextsInCellsByRowAndColumn)
{
    const QString xlsx = out(QStringLiteral("lijsten.xlsx"));
    report.Export(xlsx, TExportFormat::efXLSX);
    QProcess py;
    // An XLSX file is a zip archive, which Python's zipfile opens without further packages. After
    // -c the first extra argument is sys.argv[1], so the path needs no quoting inside the script.
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                             "print(z.read('xl/sharedStrings.xml').decode())\n"
                             "print(z.read('xl/worksheets/sheet1.xml').decode())"),
              xlsx});
    // False when python3 cannot be started as well as when it takes longer than a minute.
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QString xml = QString::fromUtf8(py.readAllStandardOutput());
    // Texts stand once in the shared string table and cells with t="s" refer to them by index.
    // That is why texts and cell positions are checked apart.
    EXPECT_TRUE(xml.contains(QStringLiteral("<t>Lijst 12</t>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<t>Pagina 3 van 3</t>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<t>Einde van 3 pagina's</t>")));
    // Row 1: the header's two texts in their columns; the list number column is A, its name B.
    EXPECT_TRUE(xml.contains(QStringLiteral("<c r=\"A1\" t=\"s\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<c r=\"B4\" t=\"s\">")));
}

TEST_F(ReportOutputTest, JpegImagePerPage)
{
    // The given name is only a pattern: "pagina.jpg" becomes pagina-1.jpg to pagina-3.jpg, and no
    // file with the plain name is written.
    report.Export(out(QStringLiteral("pagina.jpg")), TExportFormat::efJPEG);
    for (int n = 1; n <= 3; ++n) {
        QImage image(out(QStringLiteral("pagina-%1.jpg").arg(n)));
        ASSERT_FALSE(image.isNull()) << n;
        // A4 at 150 dots per inch: 210 / 25.4 * 150 = 1240.2 gives 1240 wide, 297 / 25.4 * 150 =
        // 1753.9 gives 1754 high.
        EXPECT_EQ(image.size(), QSize(qRound(210 / 25.4 * 150), qRound(297 / 25.4 * 150)));
    }
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("pagina.jpg"))));
}

TEST_F(ReportOutputTest, ExportTargetThatCannotBeWrittenLeavesNothing)
{
    // A folder that is a file: nothing can be written below it, not even by root.
    const QString blocker = out(QStringLiteral("geen-map"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Each format has to fail in the same way, with the same code and the path in the message,
    // whichever writer is behind it.
    for (TExportFormat format :
         {TExportFormat::efPDF, TExportFormat::efText, TExportFormat::efHTML, TExportFormat::efRTF,
          TExportFormat::efCSV, TExportFormat::efJPEG, TExportFormat::efXLSX, TExportFormat::efQRP}) {
        const QString target = blocker + QStringLiteral("/rapport.out");
        try {
            report.Export(target, format);
            // Unlike a fatal failure this lets the loop go on, so one run names all formats that
            // did not throw.
            ADD_FAILURE() << int(format);
        } catch (const EReportError &e) {
            EXPECT_EQ(e.code(), QStringLiteral("Error RPT 13")) << int(format);
            EXPECT_TRUE(e.message().contains(blocker)) << e.message().toStdString();
        }
    }
    // The lookup takes an extension with or without its dot and in either case; an unknown one
    // gives no format instead of a default.
    EXPECT_EQ(ExportFormatForExtension(QStringLiteral(".PDF")), TExportFormat::efPDF);
    EXPECT_EQ(ExportFormatForExtension(QStringLiteral("wmf")), std::nullopt);
}

TEST_F(ReportOutputTest, SavedReportLoadsWholeOrNotAtAll)
{
    const QString qrp = out(QStringLiteral("lijsten.QRP"));
    report.Export(qrp, TExportFormat::efQRP);
    TPreparedReport loaded;
    loaded.LoadFromFile(qrp);
    EXPECT_EQ(allPageTexts(loaded), allPageTexts(report.PreparedPages()));
    EXPECT_EQ(loaded.Title, QStringLiteral("Overzicht lijsten"));
    // Comparing pixels catches what the page texts cannot show, such as a position or font lost in
    // saving.
    EXPECT_EQ(loaded.RenderImage(0, 50), report.PreparedPages().RenderImage(0, 50));

    const QByteArray bytes = ReadAll(qrp);
    struct Case
    {
        QByteArray content;
        int number;
    };
    // A file cut short or with one byte changed is still known as a report and counts as damaged;
    // other content, and an empty file, count as foreign. The third case edits a copy, because
    // replace works in place.
    const Case cases[] = {
        {bytes.left(bytes.size() - 7), ReportError::DamagedReportFile},
        {bytes.left(20), ReportError::DamagedReportFile},
        {QByteArray(bytes).replace(bytes.size() - 40, 1, "x"), ReportError::DamagedReportFile},
        {QByteArray("%PDF-1.4 geen rapport"), ReportError::ForeignReportFile},
        {QByteArray(), ReportError::ForeignReportFile},
    };
    for (const Case &c : cases) {
        try {
            // The same object is used for every case, so each refused load has to leave the pages
            // of the good one. The path is passed for the message, not read again.
            loaded.LoadFromBytes(c.content, qrp);
            ADD_FAILURE() << c.content.size();
        } catch (const EReportError &e) {
            EXPECT_EQ(e.number(), c.number) << c.content.size();
            EXPECT_TRUE(e.message().contains(qrp));
        }
        EXPECT_EQ(loaded.PageCount(), 3); // what was loaded stays
    }
}

TEST_F(ReportOutputTest, SeriesPrintingAppendsRuns)
{
    const QByteArray first = allPageTexts(report.PreparedPages());
    // The query can be replaced only while the data set is closed, and it has to be open again
    // before the next run. Five lists fit on one page, which makes 3 + 1 = 4.
    lists->Close();
    lists->SetSQL(
        QStringLiteral("SELECT ID, OOGSTJAAR, SCHEDULE, OPM FROM QUIVANEMASTER WHERE ID <= 5 ORDER BY ID"));
    lists->Open();
    ASSERT_TRUE(report.Prepare(true));
    const TPreparedReport &p = report.PreparedPages();
    ASSERT_EQ(p.PageCount(), 4);
    EXPECT_TRUE(p.PageText(3).contains(QStringLiteral("Overzicht lijsten")));
    // Page numbers and totals belong to a run, not to the series: the added page is 1 of 1 while
    // the page before it stays 3 of 3.
    EXPECT_TRUE(p.PageText(3).endsWith(QStringLiteral("Pagina 1 van 1")));
    EXPECT_TRUE(p.PageText(2).endsWith(QStringLiteral("Pagina 3 van 3")));
    QStringList firstPages;
    for (int i = 0; i < 3; ++i)
        firstPages << p.PageText(i);
    EXPECT_EQ(firstPages.join(QStringLiteral("\n--- pagina ---\n")).toUtf8() + '\n', first);
    // A run that fails adds nothing to the series.
    report.FindBand(QStringLiteral("Data"))
        ->AddObject(TReportObjectType::otFieldText, QStringLiteral("Bad"))
        ->DataField = QStringLiteral("NOPE");
    EXPECT_THROW(report.Prepare(true), EReportError);
    EXPECT_EQ(report.PreparedPages().PageCount(), 4);
}

TEST_F(ReportOutputTest, TemplateFromDiskRendersLikeTheReportInCode)
{
    TReport fromFile;
    fromFile.LoadFromFile(QStringLiteral(REPORT_TEST_DATA "/lists.fr3"));
    // Both reports must carry the same print time, or a printed date would make equal reports
    // differ.
    fromFile.PrintDateTime = report.PrintDateTime;
    fromFile.SetDataSet(QStringLiteral("qm"), lists.get());
    ASSERT_TRUE(fromFile.Prepare());
    EXPECT_EQ(allPageTexts(fromFile.PreparedPages()), allPageTexts(report.PreparedPages()));
    EXPECT_EQ(ReportToHtml(fromFile.PreparedPages()), ReportToHtml(report.PreparedPages()));
    // Written and read again it stays the same report.
    const QString copy = out(QStringLiteral("kopie.fr3"));
    fromFile.SaveToFile(copy);
    TReport again;
    again.LoadFromFile(copy);
    again.PrintDateTime = report.PrintDateTime;
    again.SetDataSet(QStringLiteral("qm"), lists.get());
    ASSERT_TRUE(again.Prepare());
    EXPECT_EQ(ReportToHtml(again.PreparedPages()), ReportToHtml(report.PreparedPages()));
    // Saving what was just loaded gives the same XML, so repeated opening and saving does not
    // change a template.
    EXPECT_EQ(again.SaveToXml(), fromFile.SaveToXml());
}

TEST(ReportPrinters, SettingNamesThePrinterAndNoPrinterIsReported)
{
    const QString system = QPrinterInfo::defaultPrinterName();
    // A blank setting and the words "Standaard printer", in any case, mean the system's default.
    // Any other name is passed on as it is, installed or not.
    for (const char *setting : {"", "  ", "Standaard printer", "standaard PRINTER"})
        EXPECT_EQ(ResolvePrinterName(QLatin1String(setting)), system) << setting;
    EXPECT_EQ(ResolvePrinterName(QStringLiteral("Etiketten Zebra")), QStringLiteral("Etiketten Zebra"));
    // The rest can only be seen on a machine without a printer.
    if (PrinterInstalled()) GTEST_SKIP() << "this machine has a printer";
    TPreparedReport pages;
    pages.Title = QStringLiteral("Nota");
    pages.AddPage(QSizeF(210, 297));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::NativeFormat);
    try {
        PrintReport(pages, printer);
        ADD_FAILURE() << "printed without a printer";
    } catch (const EReportError &e) {
        EXPECT_EQ(e.code(), QStringLiteral("Error RPT 16"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("geen printer")));
    }
}
