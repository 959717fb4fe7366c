/*
 * Turns a prepared report into a PDF, text, HTML, RTF, CSV, JPEG, XLSX or QRP file, with
 * ExportReport choosing the writer by format. PDF, HTML and JPEG keep the page picture, by drawing
 * pages or placing items in millimetres, while text, RTF, CSV and XLSX start from the text rows of
 * PageRows. CSV and XLSX sort those rows into columns with the same ColumnGrid. Text, HTML, RTF
 * and CSV are built in memory and handed to WriteFileAtomically, the PDF goes through a QSaveFile,
 * and JPEG and XLSX go through a TempTarget. Failures in these writers surface as EReportError.
 */
#include "platform/report/ReportExport.h"

#include "platform/report/ReportErrors.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <xlsxwriter.h>

namespace {

// Builds the error but does not throw it, so callers write "throw notWritten(...)". Both texts go
// into one arg() call, which keeps a "%2" inside a file name from being taken for a placeholder.
EReportError notWritten(const QString &fileName, const QString &why)
{
    return EReportError(ReportError::ExportNotWritten,
                        QStringLiteral("Het bestand \"%1\" kan niet geschreven worden: %2")
                            .arg(QDir::toNativeSeparators(fileName), why));
}

// A file written under a temporary name in the target's folder, put in place by commit().
class TempTarget
{
public:
    // The target is made absolute first, so commit() still finds it if the working directory
    // changes in between.
    explicit TempTarget(const QString &target) : m_target(QFileInfo(target).absoluteFilePath())
    {
        // The temporary file sits in the target's own folder because rename() does not work across
        // file systems. A target a.xlsx gets a name like .a.xlsx.Ab12Cd.
        QTemporaryFile t(QFileInfo(m_target).absolutePath() + QStringLiteral("/.") +
                         QFileInfo(m_target).fileName() + QStringLiteral(".XXXXXX"));
        // The file must outlive this local object: another writer fills it later by name, and the
        // destructor below takes over the removal.
        t.setAutoRemove(false);
        if (!t.open()) throw notWritten(target, t.errorString());
        // The real name is known from here on, since open() fills in the XXXXXX.
        m_temp = t.fileName();
    }
    // Runs on the error paths too, so an exception between construction and commit() leaves no
    // temporary file behind.
    ~TempTarget()
    {
        if (!m_committed) QFile::remove(m_temp);
    }
    const QString &temp() const { return m_temp; }
    const QString &target() const { return m_target; }
    // Call it after the writer has closed the file. Until then an existing target keeps its old
    // content.
    void commit()
    {
        // A temporary file is the owner's alone; the export gets the permissions of a new file.
        QFile::setPermissions(m_temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // On POSIX systems rename() replaces an existing target in one step, so a reader sees
        // either the old file or the complete new one.
        if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0)
            throw notWritten(m_target, QString::fromLocal8Bit(std::strerror(errno)));
        m_committed = true;
    }

private:
    QString m_target, m_temp;
    bool m_committed = false;
};

// Draws the pages through QPainter into a QSaveFile. Every throw before commit() drops the
// unfinished output and leaves an existing file as it was.
void writePdf(const TPreparedReport &report, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) throw notWritten(fileName, file.errorString());
    {
        // The inner block ends the painter and the writer before file.commit(), so the PDF is
        // complete when it is put in place.
        QPdfWriter writer(&file);
        // The same 600 dots per inch is used in the rectangle given to Render; change both
        // together.
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Quivane"));
        writer.setTitle(report.Title);
        const int pages = report.PageCount();
        // The first page starts with painter.begin(), so its size has to be set before that. Later
        // pages get theirs just before newPage(), which lets page sizes differ within one report.
        if (pages > 0) writer.setPageLayout(PageLayoutOfSize(report.Page(0).Size));
        QPainter painter;
        if (!painter.begin(&writer))
            throw notWritten(fileName, QStringLiteral("PDF kan niet gemaakt worden"));
        for (int p = 0; p < pages; ++p) {
            const QSizeF mm = report.Page(p).Size;
            if (p > 0) {
                writer.setPageLayout(PageLayoutOfSize(mm));
                writer.newPage();
            }
            // Converts millimetres to dots: a width of 210 mm gives 210 / 25.4 * 600, about 4961.
            report.Render(p, painter, QRectF(0, 0, mm.width() / 25.4 * 600, mm.height() / 25.4 * 600),
                          TRenderTarget::rtPdf);
        }
        painter.end();
    }
    if (!file.commit()) throw notWritten(fileName, file.errorString());
}

// Gives #rrggbb; transparency is dropped.
QString hexColor(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// A CSS length with two decimals, 12.5 giving "12.50mm". QString::number writes a point whatever
// the locale, as CSS requires.
QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// The smallest left edge over the whole report, which ReportToText takes as column 0. Without any
// cell the start value of 1e9 remains and the result is 0.
double reportMinLeft(const TPreparedReport &report, const std::vector<std::vector<TTextRow>> &pages)
{
    double minLeft = 1e9;
    for (const auto &rows : pages)
        for (const TTextRow &r : rows)
            for (const TTextCell &c : r.Cells)
                minLeft = std::min(minLeft, c.Left);
    Q_UNUSED(report);
    return minLeft > 1e8 ? 0 : minLeft;
}

// Gives one entry per page, also for a page without rows, so the index stays the page number and
// ReportToText can put its page breaks right.
std::vector<std::vector<TTextRow>> allRows(const TPreparedReport &report)
{
    std::vector<std::vector<TTextRow>> pages;
    pages.reserve(size_t(std::max(0, report.PageCount())));
    for (int p = 0; p < report.PageCount(); ++p)
        pages.push_back(report.PageRows(p));
    return pages;
}

// Cell texts of a row by column, columns from the left edges of all cells of the report.
struct ColumnGrid
{
    // Ascending, with more than 2 mm between neighbours; column() relies on that order.
    std::vector<double> lefts;
    explicit ColumnGrid(const std::vector<std::vector<TTextRow>> &pages)
    {
        std::vector<double> all;
        for (const auto &rows : pages)
            for (const TTextRow &r : rows)
                for (const TTextCell &c : r.Cells)
                    all.push_back(c.Left);
        std::sort(all.begin(), all.end());
        // Compares with the last edge kept, not with the previous edge seen. Edges 10, 11.5 and 40
        // give the columns 10 and 40, because 11.5 lies within 2 mm of 10.
        for (double l : all)
            if (lefts.empty() || l - lefts.back() > 2.0) lefts.push_back(l);
    }
    // The last match wins, which is the rightmost column starting no more than 2 mm past the given
    // edge. With columns at 10 and 40, an edge of 41.5 gives 1. An edge left of them all gives 0.
    int column(double left) const
    {
        int col = 0;
        for (int i = 0; i < int(lefts.size()); ++i)
            if (left >= lefts[size_t(i)] - 2.0) col = i;
        return col;
    }
    // Holds just the columns the row uses, in ascending order; callers fill the gaps themselves.
    std::map<int, QString> cells(const TTextRow &row) const
    {
        std::map<int, QString> out;
        for (const TTextCell &c : row.Cells) {
            QString &t = out[column(c.Left)];
            // Cells that fall in one column are joined with a space in row order, so "A" and "B"
            // become "A B" and neither is lost.
            t = t.isEmpty() ? c.Text : t + QLatin1Char(' ') + c.Text;
        }
        return out;
    }
};

// libxlsxwriter creates its file by path, hence a TempTarget here and not a QSaveFile. The pages
// follow each other on one sheet without a break.
void writeXlsx(const TPreparedReport &report, const QString &fileName)
{
    TempTarget target(fileName);
    const auto pages = allRows(report);
    const ColumnGrid grid(pages);
    lxw_workbook *wb = workbook_new(QFile::encodeName(target.temp()).constData());
    if (!wb) throw notWritten(fileName, QStringLiteral("werkmap kan niet gemaakt worden"));
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Rapport");
    lxw_row_t row = 0;
    bool full = false;
    for (const auto &rows : pages) {
        for (const TTextRow &r : rows) {
            // The break leaves this page only, but row stays at the limit, so a following page
            // with rows stops at its first one.
            if (row >= LXW_ROW_MAX) {
                full = true;
                break;
            }
            // Everything is written as a string, so a text such as "007" keeps its zeros.
            for (const auto &[col, text] : grid.cells(r))
                if (col < LXW_COL_MAX)
                    worksheet_write_string(ws, row, lxw_col_t(col), text.toUtf8().constData(), nullptr);
            ++row;
        }
    }
    // Closing writes the file and frees the workbook, so it comes before both checks, even when
    // the sheet is full and the result is thrown away.
    const lxw_error err = workbook_close(wb);
    if (full) throw notWritten(fileName, QStringLiteral("te veel regels voor een werkblad"));
    if (err != LXW_NO_ERROR) throw notWritten(fileName, QString::fromUtf8(lxw_strerror(err)));
    target.commit();
}

// A single page gets the given name; more pages get a number before the suffix: bon.jpg with three
// pages becomes bon-1.jpg, bon-2.jpg and bon-3.jpg. A report without pages writes nothing.
void writeJpeg(const TPreparedReport &report, const QString &fileName)
{
    const int pages = report.PageCount();
    // Held by pointer because a growing vector would copy the TempTarget objects, and destroying
    // the old copies would delete the files still being filled.
    std::vector<std::unique_ptr<TempTarget>> targets;
    const QFileInfo info(fileName);
    for (int p = 0; p < pages; ++p) {
        const QString name = pages == 1 ? fileName
                                        : info.path() + QLatin1Char('/') + info.completeBaseName() +
                                              QLatin1Char('-') + QString::number(p + 1) + QLatin1Char('.') +
                                              info.suffix();
        targets.push_back(std::make_unique<TempTarget>(name));
        const QImage image = report.RenderImage(p, 150);
        // The format is named explicitly because the temporary name ends in random characters,
        // from which Qt cannot tell it.
        if (!image.save(targets.back()->temp(), "JPEG", 90))
            throw notWritten(name, QStringLiteral("afbeelding kan niet opgeslagen worden"));
    }
    // Starts after the last page has been saved, so a failure in rendering or saving leaves all
    // targets untouched.
    for (auto &t : targets)
        t->commit();
}

// The result is pure ASCII as long as the escapes below cover everything from 0x80 up; ReportToRtf
// depends on that when it converts to Latin-1.
QString rtfEscape(const QString &text)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}')
            out += QLatin1Char('\\') + c;
        else if (u == '\t')
            out += QStringLiteral("\\tab ");
        else if (u < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1?").arg(int(qint16(u)));
    }
    return out;
}

// Quotes a field just when it holds the separator, a quote or a line break, and doubles the quotes
// inside: a;"b" becomes "a;""b""". A comma needs no quoting, as fields are separated by
// semicolons.
QString csvField(const QString &text)
{
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        QString t = text;
        t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + t + QLatin1Char('"');
    }
    return text;
}

} // namespace

// Ignores case, surrounding spaces and one leading dot, so " .PDF" gives efPDF. An extension it
// does not know gives nullopt, not an error.
std::optional<TExportFormat> ExportFormatForExtension(const QString &extension)
{
    QString e = extension.trimmed().toLower();
    if (e.startsWith(QLatin1Char('.'))) e.remove(0, 1);
    if (e == QLatin1String("pdf")) return TExportFormat::efPDF;
    if (e == QLatin1String("txt")) return TExportFormat::efText;
    if (e == QLatin1String("htm") || e == QLatin1String("html")) return TExportFormat::efHTML;
    if (e == QLatin1String("rtf")) return TExportFormat::efRTF;
    if (e == QLatin1String("csv")) return TExportFormat::efCSV;
    if (e == QLatin1String("jpg") || e == QLatin1String("jpeg")) return TExportFormat::efJPEG;
    if (e == QLatin1String("xlsx") || e == QLatin1String("xls")) return TExportFormat::efXLSX;
    if (e == QLatin1String("qrp")) return TExportFormat::efQRP;
    return std::nullopt;
}

// The caller chooses the error number, so the function also serves files other than exports. A
// short write counts as a failure, and without a successful commit() an existing file keeps its
// content.
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes, int errorNumber)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EReportError(errorNumber, QStringLiteral("Het bestand \"%1\" kan niet geschreven worden: %2")
                                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

// Imitates the page layout with spaces, taking every character as 2 mm wide. Pages are separated
// by a form feed, with none after the last.
QByteArray ReportToText(const TPreparedReport &report)
{
    constexpr double kCharWidth = 2.0; // millimetres a character
    const auto pages = allRows(report);
    const double minLeft = reportMinLeft(report, pages);
    QString out;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0) out += QLatin1Char('\f');
        for (const TTextRow &r : pages[p]) {
            QString line;
            for (const TTextCell &c : r.Cells) {
                // With the leftmost edge at 10 mm, a cell at 50 mm belongs at column 20. A line of
                // 12 characters then gets 8 spaces; one that already reaches column 20 gets a
                // single space, so texts never run together.
                const int col = qRound((c.Left - minLeft) / kCharWidth);
                if (line.size() < col)
                    line += QString(col - line.size(), QLatin1Char(' '));
                else if (!line.isEmpty())
                    line += QLatin1Char(' ');
                line += c.Text;
            }
            out += line + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

// Each page is a box of its real size in which the items are placed absolutely in millimetres.
// Items are written in stored order, so later ones lie on top of earlier ones.
QByteArray ReportToHtml(const TPreparedReport &report)
{
    QString h;
    h +=
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
        report.Title.toHtmlEscaped() +
        QStringLiteral("</title>\n<style>\nbody { background: #808080; margin: 0; }\n"
                       ".page { position: relative; background: #ffffff; margin: 5mm auto; overflow: hidden; "
                       "page-break-after: always; }\n"
                       ".page div, .page img { position: absolute; box-sizing: border-box; }\n"
                       ".t { white-space: pre; line-height: 1.17; }\n</style>\n</head>\n<body>\n");
    for (int p = 0; p < report.PageCount(); ++p) {
        const TPreparedPage &page = report.Page(p);
        h += QStringLiteral("<div class=\"page\" style=\"width: %1; height: %2;\">\n")
                 .arg(mm(page.Size.width()), mm(page.Size.height()));
        for (const TPreparedItem &i : page.Items) {
            // Kept apart from style because a line uses the bare position, without fill or frame.
            const QString box =
                QStringLiteral("left: %1; top: %2; width: %3; height: %4;")
                    .arg(mm(i.Rect.left()), mm(i.Rect.top()), mm(i.Rect.width()), mm(i.Rect.height()));
            QString style = box;
            if (i.Fill.isValid()) style += QStringLiteral(" background: %1;").arg(hexColor(i.Fill));
            // Frame sides are separate flags, so each gets its own border rule. Lines are left out
            // since their own border draws them.
            if (i.Frame.Sides && i.Kind != TPreparedItemKind::pkLine) {
                const QString border =
                    QStringLiteral("%1 solid %2").arg(mm(i.Frame.Width), hexColor(i.Frame.Color));
                if (i.Frame.Sides & fsLeft)
                    style += QStringLiteral(" border-left: ") + border + QLatin1Char(';');
                if (i.Frame.Sides & fsTop)
                    style += QStringLiteral(" border-top: ") + border + QLatin1Char(';');
                if (i.Frame.Sides & fsRight)
                    style += QStringLiteral(" border-right: ") + border + QLatin1Char(';');
                if (i.Frame.Sides & fsBottom)
                    style += QStringLiteral(" border-bottom: ") + border + QLatin1Char(';');
            }
            switch (i.Kind) {
            case TPreparedItemKind::pkText: {
                const TReportFont &f = report.Fonts().at(size_t(i.FontIndex));
                style += QStringLiteral(" font-family: '%1'; font-size: %2pt; color: %3;")
                             .arg(f.Family.toHtmlEscaped(), QString::number(f.Size), hexColor(f.Color));
                if (f.Bold) style += QStringLiteral(" font-weight: bold;");
                if (f.Italic) style += QStringLiteral(" font-style: italic;");
                if (f.Underline) style += QStringLiteral(" text-decoration: underline;");
                // Right is tested before centre; with neither flag the text stays at the left.
                if (i.Alignment & Qt::AlignRight)
                    style += QStringLiteral(" text-align: right;");
                else if (i.Alignment & Qt::AlignHCenter)
                    style += QStringLiteral(" text-align: center;");
                QStringList lines;
                // Escaped line by line before joining, so the <br> tags between the lines remain
                // tags. The lines keep the breaks of the prepared page, as white-space: pre stops
                // the browser from wrapping them.
                for (const QString &l : i.Lines)
                    lines << l.toHtmlEscaped();
                // One arg() call for both values, so a "%1" in the report's own text is not
                // replaced.
                h += QStringLiteral("<div class=\"t\" style=\"%1\">%2</div>\n")
                         .arg(style, lines.join(QStringLiteral("<br>")));
                break;
            }
            case TPreparedItemKind::pkLine: {
                const QString pen = QStringLiteral("%1 solid %2").arg(mm(i.PenWidth), hexColor(i.PenColor));
                // A line is drawn as one border of its box: the top for a height under 0.01 mm,
                // the left side for a width under 0.01 mm.
                if (qAbs(i.Rect.height()) < 0.01)
                    h += QStringLiteral("<div style=\"%1 border-top: %2;\"></div>\n").arg(box, pen);
                else if (qAbs(i.Rect.width()) < 0.01)
                    h += QStringLiteral("<div style=\"%1 border-left: %2;\"></div>\n").arg(box, pen);
                break;
            }
            case TPreparedItemKind::pkRectangle:
                // The border comes after the frame rules in style and so overrides them, as the
                // later CSS rule wins.
                h += QStringLiteral("<div style=\"%1 border: %2 solid %3;\"></div>\n")
                         .arg(style, mm(i.PenWidth), hexColor(i.PenColor));
                break;
            case TPreparedItemKind::pkImage:
                if (!i.Image.isNull()) {
                    // Pictures are embedded as base64 PNG, so the HTML needs no files beside it.
                    QByteArray png;
                    QBuffer b(&png);
                    b.open(QIODevice::WriteOnly);
                    i.Image.save(&b, "PNG");
                    h += QStringLiteral(
                             "<img style=\"%1 object-fit: %2;\" src=\"data:image/png;base64,%3\">\n")
                             .arg(style, i.KeepAspect ? QStringLiteral("contain") : QStringLiteral("fill"),
                                  QString::fromLatin1(png.toBase64()));
                }
                break;
            }
        }
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("</body>\n</html>\n");
    return h.toUtf8();
}

// Keeps the order of the texts but not their positions: cells are separated by tabs and each row
// is a paragraph.
QByteArray ReportToRtf(const TPreparedReport &report)
{
    // RTF measures in twips, 1440 to the inch: 210 mm gives 11906.
    auto twips = [](double mmValue) { return QString::number(qRound(mmValue * 1440.0 / 25.4)); };
    QString r = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss DejaVu Sans;}}\n");
    if (report.PageCount() > 0) {
        // The first page sets the paper for the whole document. The margins of 567 twips are 10
        // mm.
        const QSizeF s = report.Page(0).Size;
        r += QStringLiteral("\\paperw%1\\paperh%2\\margl567\\margr567\\margt567\\margb567%3\n")
                 .arg(twips(s.width()), twips(s.height()),
                      s.width() > s.height() ? QStringLiteral("\\landscape") : QString());
    }
    r += QStringLiteral("\\f0\\fs20\n");
    for (int p = 0; p < report.PageCount(); ++p) {
        if (p > 0) r += QStringLiteral("\\page\n");
        for (const TTextRow &row : report.PageRows(p)) {
            QStringList cells;
            for (const TTextCell &c : row.Cells)
                cells << rtfEscape(c.Text);
            r += cells.join(QStringLiteral("\\tab ")) + QStringLiteral("\\par\n");
        }
    }
    r += QStringLiteral("}\n");
    // Nothing is lost in Latin-1, since rtfEscape has turned other characters into ASCII escapes.
    return r.toLatin1();
}

QByteArray ReportToCsv(const TPreparedReport &report)
{
    const auto pages = allRows(report);
    // Built over all pages, so a column keeps its number throughout the file.
    const ColumnGrid grid(pages);
    QString out;
    for (const auto &rows : pages)
        for (const TTextRow &r : rows) {
            const auto cells = grid.cells(r);
            // A row ends at its last used column, so rows can differ in length: cells in columns 0
            // and 2 give a;;c. A row without cells gives -1 and becomes an empty line.
            const int last = cells.empty() ? -1 : cells.rbegin()->first;
            QStringList fields;
            for (int c = 0; c <= last; ++c) {
                const auto it = cells.find(c);
                fields << (it == cells.end() ? QString() : csvField(it->second));
            }
            out += fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        }
    return out.toUtf8();
}

// The target is replaced after the output is complete in the formats written here; efQRP leaves
// the writing to the report itself.
void ExportReport(const TPreparedReport &report, const QString &fileName, TExportFormat format)
{
    switch (format) {
    case TExportFormat::efPDF:
        writePdf(report, fileName);
        break;
    case TExportFormat::efText:
        WriteFileAtomically(fileName, ReportToText(report), ReportError::ExportNotWritten);
        break;
    case TExportFormat::efHTML:
        WriteFileAtomically(fileName, ReportToHtml(report), ReportError::ExportNotWritten);
        break;
    case TExportFormat::efRTF:
        WriteFileAtomically(fileName, ReportToRtf(report), ReportError::ExportNotWritten);
        break;
    case TExportFormat::efCSV:
        WriteFileAtomically(fileName, ReportToCsv(report), ReportError::ExportNotWritten);
        break;
    case TExportFormat::efJPEG:
        writeJpeg(report, fileName);
        break;
    case TExportFormat::efXLSX:
        writeXlsx(report, fileName);
        break;
    case TExportFormat::efQRP:
        report.SaveToFile(fileName);
        break;
    }
}

// QPageSize is given in portrait and the orientation turns it: 297 x 210 becomes 210 x 297 with
// Landscape. A square page counts as portrait. The margins are zero because item positions count
// from the paper's edge.
QPageLayout PageLayoutOfSize(QSizeF mm)
{
    const bool landscape = mm.width() > mm.height();
    const QSizeF portrait = landscape ? mm.transposed() : mm;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}
