// Times TReport (prepare and PDF export of 10,000 rows with four fields) against a baseline
// loop that draws the same texts from the same dataset straight onto a QPdfWriter, in one run,
// and prints the ratio. The work files go to a temporary folder (or argv[1] when given: the
// PDFs are kept there).
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/fb/FbTransaction.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Sets both the number of rows inserted and the number printed with the results.
constexpr int kRows = 10000;
constexpr double kRowHeight = 5;
// Indexed by column in the order ID, NAME, QTY, PRICE; the report and the baseline both take their
// positions from here, so a change moves both alike.
const double kColumns[4][2] = {{0, 20}, {22, 80}, {104, 30}, {136, 40}}; // left, width (mm)

// Creates and fills the table inside the database, in one block instead of 10,000 separate
// inserts. Row 4, for example, gets the name Tulipa cultivar 4, quantity 12 and price 5.00.
void fill(TFbConnection &conn)
{
    TFbTransaction tr(conn);
    tr.start();
    conn.executeImmediate(tr, QStringLiteral("CREATE TABLE BULBS (ID INTEGER NOT NULL PRIMARY KEY, "
                                             "NAME VARCHAR(40), QTY INTEGER, PRICE NUMERIC(15,2))"));
    // Firebird makes a new table usable once its creation is committed, so this must come before
    // the block that inserts into it; the retaining form keeps the transaction open for that
    // block.
    tr.commitRetaining();
    conn.executeImmediate(tr, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN "
                                             "WHILE (I <= %1) DO BEGIN "
                                             "INSERT INTO BULBS (ID, NAME, QTY, PRICE) "
                                             "VALUES (:I, 'Tulipa cultivar ' || :I, :I * 3, :I * 1.25); "
                                             "I = I + 1; END END")
                                  .arg(kRows));
    tr.commit();
}

void declare(TReport &r)
{
    r.Options.Title = QStringLiteral("Voorraad");
    // Places one object in a band at a column of kColumns, named from the band and column
    // (OData_2), so a band can hold one object per column without a name clash. The object is
    // returned for callers that adjust it further.
    auto add = [](TReportBand *b, TReportObjectType type, int col, const QString &text, bool right) {
        TReportObject *o = b->AddObject(type, QStringLiteral("O%1_%2").arg(b->Name).arg(col));
        o->Left = kColumns[col][0];
        o->Width = kColumns[col][1];
        o->Height = kRowHeight;
        (type == TReportObjectType::otFieldText ? o->DataField : o->Text) = text;
        if (right) o->Alignment = Qt::AlignRight | Qt::AlignTop;
        return o;
    };
    TReportBand *header = r.AddBand(TReportBandType::btPageHeader, QStringLiteral("Header"));
    header->Height = 8;
    // The title is widened from its column's 20 mm to 100 mm.
    add(header, TReportObjectType::otText, 0, QStringLiteral("Voorraad"), false)->Width = 100;
    TReportBand *data = r.AddBand(TReportBandType::btMasterData, QStringLiteral("Data"));
    data->Height = kRowHeight;
    // Must be the same name under which main hands the dataset to the report.
    data->DataSet = QStringLiteral("b");
    const char *fields[] = {"ID", "NAME", "QTY", "PRICE"};
    for (int c = 0; c < 4; ++c)
        add(data, TReportObjectType::otFieldText, c, QLatin1String(fields[c]), c != 1);
    TReportBand *footer = r.AddBand(TReportBandType::btPageFooter, QStringLiteral("Footer"));
    footer->Height = 6;
    add(footer, TReportObjectType::otSystemText, 3, QStringLiteral("Pagina "), true)->SystemText =
        TSystemText::stPageNumber;
}

// The same texts at the same places, straight onto the PDF.
int baseline(TQuery &ds, const QString &file)
{
    // The writer is declared before the painter, so on return the painter ends first and the file
    // is completed within the caller's timing.
    QPdfWriter writer(file);
    writer.setResolution(600);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    // Dots per millimetre at 600 dpi, about 23.6; positions stay in millimetres until they are
    // drawn.
    const double px = 600 / 25.4;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    p.setFont(font);
    // Measured against the writer, so that text widths come in its 600 dpi dots and not in those
    // of the screen.
    const QFontMetricsF fm(font, &writer);
    // Takes y as the top of the text and adds the ascent, since drawText expects the baseline.
    // Both cases add a 10 mm page margin and a 0.5 mm inset: right-aligned text in column 3 ends
    // at 10 + 136 + 40 - 0.5 = 185.5 mm.
    auto draw = [&](int col, double y, const QString &text, bool right) {
        const double x = right ? (kColumns[col][0] + kColumns[col][1] - 0.5) * px - fm.horizontalAdvance(text)
                               : (kColumns[col][0] + 10.5) * px;
        p.drawText(QPointF(right ? x + 10 * px : x, y * px + fm.ascent()), text);
    };
    // The rows must end at 281 mm: the A4 height of 297 less a 10 mm margin and the 6 mm footer.
    const double top = 10, bottom = 297 - 10 - 6;
    int page = 1;
    double y = top + 8;
    draw(0, top, QStringLiteral("Voorraad"), false);
    ds.DisableControls();
    // Looked up once before the loop; the same field objects give the values of whichever row is
    // current.
    TField *f[4] = {ds.FieldByName("ID"), ds.FieldByName("NAME"), ds.FieldByName("QTY"),
                    ds.FieldByName("PRICE")};
    for (ds.First(); !ds.Eof(); ds.Next()) {
        // Tested before a row is drawn, so no empty page follows the last row. Rows start at 18 mm
        // and the 52nd ends at 278; a 53rd would end at 283, so 10,000 rows take 193 pages.
        if (y + kRowHeight > bottom) {
            // The footer belongs to the page being finished, so it is drawn before newPage and
            // before the number goes up.
            draw(3, bottom, QStringLiteral("Pagina %1").arg(page), true);
            writer.newPage();
            ++page;
            y = top;
            draw(0, y, QStringLiteral("Voorraad"), false);
            y += 8;
        }
        for (int c = 0; c < 4; ++c)
            draw(c, y, f[c]->DisplayText(), c != 1);
        y += kRowHeight;
    }
    // The loop writes a footer when a page is full, so the last page gets its own here; with no
    // rows this still gives one page.
    draw(3, bottom, QStringLiteral("Pagina %1").arg(page), true);
    ds.EnableControls();
    return page;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which reads it to choose the platform; a
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(dir);
    TFbConnectParams params;
    params.database = QDir(tmp.path()).filePath(QStringLiteral("BENCH.FDB"));
    TFbConnection conn;
    conn.createDatabase(params);
    fill(conn);

    TQuery ds(conn);
    ds.SetSQL(QStringLiteral("SELECT ID, NAME, QTY, PRICE FROM BULBS ORDER BY ID"));
    ds.AddField({.FieldName = "ID", .DataType = TFieldType::ftInteger});
    ds.AddField({.FieldName = "NAME", .DataType = TFieldType::ftString});
    ds.AddField({.FieldName = "QTY", .DataType = TFieldType::ftInteger, .DisplayFormat = "#,##0"});
    ds.AddField({.FieldName = "PRICE", .DataType = TFieldType::ftBCD, .DisplayFormat = "#,##0.00"});
    ds.Open();
    // All rows are read before the timing starts, so neither side is charged for fetching them.
    ds.FetchAll();

    TReport report;
    declare(report);
    report.SetDataSet(QStringLiteral("b"), &ds);

    // -1 means no round measured yet; the first round then replaces it outright instead of being
    // compared with it.
    qint64 bestOurs = -1, bestBase = -1;
    int pagesOurs = 0, pagesBase = 0;
    // Both sides run in each round and the fastest time of each is kept, which dampens disturbance
    // from the rest of the machine. Each round writes to the same two file names.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        pagesBase = baseline(ds, QDir(dir).filePath(QStringLiteral("baseline.pdf")));
        const qint64 base = t.nsecsElapsed();
        t.restart();
        // Lays out the pages that Export writes and that PageCount reports afterwards, so it has
        // to come first.
        report.Prepare();
        report.Export(QDir(dir).filePath(QStringLiteral("report.pdf")), TExportFormat::efPDF);
        const qint64 ours = t.nsecsElapsed();
        pagesOurs = report.PreparedPages().PageCount();
        bestBase = bestBase < 0 ? base : std::min(bestBase, base);
        bestOurs = bestOurs < 0 ? ours : std::min(bestOurs, ours);
    }
    std::printf("report_bench: %d rows, 4 fields a row\n", kRows);
    std::printf("  baseline (dataset loop drawing onto QPdfWriter): %8.1f ms, %d pages\n", bestBase / 1e6,
                pagesBase);
    std::printf("  TReport prepare + PDF export:                     %8.1f ms, %d pages\n", bestOurs / 1e6,
                pagesOurs);
    std::printf("  ratio: %.2f (goal: at most 3.00)\n", double(bestOurs) / double(bestBase));
    // Dropped before the temporary folder that holds it is removed at the end of main.
    conn.dropDatabase();
    return 0;
}
