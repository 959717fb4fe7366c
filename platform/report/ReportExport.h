#pragma once
#include "platform/report/Report.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <optional>

class QPageLayout;

// The export format of a file extension ("pdf", ".PDF", "txt", "htm", "html", "rtf", "csv",
// "jpg", "jpeg", "xlsx", "qrp"); none when there is no export for it.
std::optional<TExportFormat> ExportFormatForExtension(const QString &extension);

// Writes the prepared pages to fileName in the format, through a temporary file renamed on
// success: a failure leaves the target as it was ("Error RPT 13"). JPEG gives one image per
// page: the name itself for one page, else name-1.jpg, name-2.jpg...
void ExportReport(const TPreparedReport &report, const QString &fileName, TExportFormat format);

// The texts of the text formats.
QByteArray
ReportToText(const TPreparedReport &report); // characters placed by position, pages split by a form feed
QByteArray ReportToHtml(const TPreparedReport &report);
QByteArray ReportToRtf(const TPreparedReport &report);
QByteArray ReportToCsv(const TPreparedReport &report);

// The layout of a page of that size in millimetres (landscape when wider than high), without
// margins: what the PDF writer and the printer print a prepared page on.
QPageLayout PageLayoutOfSize(QSizeF mm);

// Writes bytes to fileName through a temporary file in its folder; throws EReportError with
// the given number when it cannot.
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes, int errorNumber);
