/*
 * Prints prepared pages one by one through a QPrinter. PrintReport passes the options to the
 * printer, settles whether the printer or PrintSequence makes the copies, and then renders the
 * resulting page numbers, each on paper of that page's own size. The settings and the first layout
 * come before the painter begins, because that starts the job and its first page.
 */
#include "platform/report/ReportPrint.h"

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExport.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

// Three pages in two copies give 0 1 2 0 1 2 collated and 0 0 1 1 2 2 otherwise.
QList<int> PrintSequence(int pageCount, const TReportPrintOptions &options, bool printerMakesCopies)
{
    QList<int> range;
    // Zero or less leaves that end of the range open. A FromPage past the last page gives an empty
    // list.
    const int from = options.FromPage > 0 ? options.FromPage : 1;
    const int to = options.ToPage > 0 ? std::min(options.ToPage, pageCount) : pageCount;
    for (int p = from; p <= to; ++p)
        range << p - 1;
    const int copies = printerMakesCopies ? 1 : std::max(1, options.Copies);
    QList<int> out;
    if (options.Collate) {
        for (int c = 0; c < copies; ++c)
            out += range;
    } else {
        for (int p : range)
            for (int c = 0; c < copies; ++c)
                out << p;
    }
    return out;
}

QString ResolvePrinterName(const QString &setting)
{
    QString name = setting.trimmed();
    if (name.isEmpty() || name.compare(QLatin1String("Standaard printer"), Qt::CaseInsensitive) == 0)
        return QPrinterInfo::defaultPrinterName();
    return name;
}

bool PrinterInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void PrintReport(const TPreparedReport &report, QPrinter &printer, const TReportPrintOptions &options)
{
    // A printer that writes no file needs a real one (Qt turns one without printers into PDF).
    if (printer.outputFileName().isEmpty() && !PrinterInstalled())
        throw EReportError(ReportError::PrintFailed,
                           QStringLiteral("Er is geen printer geïnstalleerd; het rapport \"%1\" kan niet "
                                          "afgedrukt worden.")
                               .arg(report.Title));
    // The name is used as it stands, without ResolvePrinterName; an empty one keeps the printer
    // already set.
    if (!options.PrinterName.isEmpty()) printer.setPrinterName(options.PrinterName);
    // Puts the origin at the corner of the paper, which the page rectangles below count from.
    printer.setFullPage(true);
    printer.setDocName(report.Title);
    printer.setColorMode(options.Color ? QPrinter::Color : QPrinter::GrayScale);
    switch (options.DuplexMode) {
    case TReportPrintOptions::Duplex::None:
        printer.setDuplex(QPrinter::DuplexNone);
        break;
    case TReportPrintOptions::Duplex::LongSide:
        printer.setDuplex(QPrinter::DuplexLongSide);
        break;
    case TReportPrintOptions::Duplex::ShortSide:
        printer.setDuplex(QPrinter::DuplexShortSide);
        break;
    case TReportPrintOptions::Duplex::Auto:
        printer.setDuplex(QPrinter::DuplexAuto);
        break;
    }
    printer.setCollateCopies(options.Collate);
    // Only one side may multiply: if the printer and the sequence both made 3 copies, 9 would come
    // out.
    const bool printerCopies = printer.supportsMultipleCopies() && options.Copies > 1;
    printer.setCopyCount(printerCopies ? options.Copies : 1);
    const QList<int> pages = PrintSequence(report.PageCount(), options, printerCopies);
    // Leaves before the painter begins, so an empty range starts no print job.
    if (pages.isEmpty()) return;
    printer.setPageLayout(PageLayoutOfSize(report.Page(pages.first()).Size));
    QPainter painter;
    if (!painter.begin(&printer))
        throw EReportError(ReportError::PrintFailed,
                           QStringLiteral("Het rapport \"%1\" kan niet afgedrukt worden op printer \"%2\".")
                               .arg(report.Title, printer.printerName()));
    const double dpi = printer.resolution();
    for (int i = 0; i < pages.size(); ++i) {
        const QSizeF mm = report.Page(pages[i]).Size;
        // The first page is already open after begin. For later ones the layout must be set before
        // newPage, as it applies from the next page on.
        if (i > 0) {
            printer.setPageLayout(PageLayoutOfSize(mm));
            printer.newPage();
        }
        // Millimetres become printer dots: at 600 dpi the 210 mm of A4 are about 4961 dots.
        report.Render(pages[i], painter, QRectF(0, 0, mm.width() / 25.4 * dpi, mm.height() / 25.4 * dpi),
                      TRenderTarget::rtPrinter);
    }
    painter.end();
}
