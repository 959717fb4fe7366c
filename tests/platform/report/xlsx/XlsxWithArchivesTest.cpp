/*
 * Checks that the spreadsheet export and the archive zip layer do not disturb each other within
 * one process. An archive is written and read back, a small report is exported and its parts are
 * inspected, and then the archive step runs again. That second round is what would reveal state
 * left behind by the export. All files live in one temporary directory that goes away with the
 * test.
 */
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportExport.h"
#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An archive written and read back through the backup's zip layer.
void archiveRoundTrip(const QTemporaryDir &dir, const QString &name)
{
    const QByteArray content = "C201;" + name.toUtf8() + ";Tulipa\n";
    QFile f(dir.filePath(name + ".txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing flushes the buffered bytes; addFile is given the path and not this object.
    f.close();
    TZipWriter zip(dir.filePath(name + ".qbu"));
    zip.addFile(f.fileName(), QStringLiteral("data/") + name + QStringLiteral(".txt"));
    // The archive has to be complete before the reader opens the same path.
    zip.commit();
    TZipReader reader(dir.filePath(name + ".qbu"));
    EXPECT_EQ(reader.entryNames(), QStringList{QStringLiteral("data/") + name + QStringLiteral(".txt")});
    EXPECT_EQ(reader.readEntry(QStringLiteral("data/") + name + QStringLiteral(".txt")), content);
}

// Items are 60 wide, so one at left 10 ends at 70, clear of the next column at 90.
void addText(TPreparedReport &report, TPreparedPage &page, double left, double top, const QString &text)
{
    TPreparedItem item;
    item.Rect = QRectF(left, top, 60, 5);
    item.Lines = {text};
    item.FontIndex = report.FontIndex(TReportFont());
    page.Items.push_back(item);
}

} // namespace

// The spreadsheet's zip and the archives' zip share one process (as in the program) and both work.
TEST(XlsxWithArchives, SpreadsheetAndArchivesInOneProcess)
{
    QTemporaryDir dir;
    archiveRoundTrip(dir, QStringLiteral("voor"));

    TPreparedReport report;
    // Two lefts and two tops make a grid of two by two, which is expected to land in cells A1 to
    // B2.
    TPreparedPage &page = report.AddPage(QSizeF(210, 297));
    addText(report, page, 10, 10, QStringLiteral("Cultivar"));
    addText(report, page, 90, 10, QStringLiteral("Aantal"));
    addText(report, page, 10, 20, QStringLiteral("Café <rood> & geel"));
    addText(report, page, 90, 20, QStringLiteral("90 kisten"));
    const QString xlsx = dir.filePath(QStringLiteral("rapport.xlsx"));
    ExportReport(report, xlsx, TExportFormat::efXLSX);

    // An xlsx file is itself a zip, so the archive reader can open what the exporter wrote.
    TZipReader sheet(xlsx);
    EXPECT_TRUE(sheet.entryNames().contains(QStringLiteral("[Content_Types].xml")));
    const QString strings = QString::fromUtf8(sheet.readEntry(QStringLiteral("xl/sharedStrings.xml")));
    for (const char *text :
         {"<t>Cultivar</t>", "<t>Aantal</t>", "<t>Café &lt;rood&gt; &amp; geel</t>", "<t>90 kisten</t>"})
        EXPECT_TRUE(strings.contains(QString::fromUtf8(text))) << text << "\n" << strings.toStdString();
    // t="s" marks a cell that points into the shared strings, so the texts are checked there and
    // only the positions here.
    const QString cells = QString::fromUtf8(sheet.readEntry(QStringLiteral("xl/worksheets/sheet1.xml")));
    for (const char *cell :
         {"<c r=\"A1\" t=\"s\">", "<c r=\"B1\" t=\"s\">", "<c r=\"A2\" t=\"s\">", "<c r=\"B2\" t=\"s\">"})
        EXPECT_TRUE(cells.contains(QString::fromLatin1(cell))) << cell << "\n" << cells.toStdString();
    // A second opinion from an independent program, skipped where unzip is not installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), xlsx});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    }

    archiveRoundTrip(dir, QStringLiteral("na"));
}
