/*
 * Exports prepared pages to an attachment file and passes it with addressee, subject and text to
 * the mail client. The file name comes from the first source that gives one: the mail's own
 * FileName, the export filter's proposal, or the title in the temp folder. The hook runs before
 * that choice, and the file is complete before the hand-off.
 */
#include "platform/report/ReportMailExport.h"

#include "platform/report/ReportExport.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/ui/MailHandOff.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

namespace {

// The last registered first.
QList<TReportMailExport *> &registered()
{
    static QList<TReportMailExport *> exports;
    return exports;
}

QString extensionOf(TExportFormat format, const TReportExportFilter *filter)
{
    if (filter) return filter->DefaultExt;
    switch (format) {
    case TExportFormat::efPDF:
        return QStringLiteral(".pdf");
    default:
        return {};
    }
}

} // namespace

TReportMailExport::~TReportMailExport()
{
    Unregister();
}

void TReportMailExport::Export(const TPreparedReport &pages, const QString &title)
{
    if (OnBeginExport) OnBeginExport(*this);
    const TExportFormat format = ExportFilter ? ExportFilter->Format : TExportFormat::efPDF;
    const QString ext = extensionOf(format, ExportFilter);
    QString target;
    if (!FileName.isEmpty()) {
        target = ExportTargetFile(FileName, DefaultPath);
    } else if (ExportFilter) {
        if (ExportFilter->OnBeginExport) ExportFilter->OnBeginExport(*ExportFilter);
        target = ExportFilter->TargetFile();
    }
    // "KB.1" is a name, not one with the extension "1".
    if (!target.isEmpty() && !target.endsWith(ext, Qt::CaseInsensitive)) target += ext;
    if (target.isEmpty()) {
        QString name = title.isEmpty() ? QStringLiteral("rapport") : title;
        // Keeps the title from being read as a path: "Factuur 12/3" becomes "Factuur 12_3".
        name.replace(QRegularExpression(QStringLiteral("[^\\w .&-]")), QStringLiteral("_"));
        target = QDir::temp().filePath(name + ext);
    }
    // FileName or DefaultPath may name a folder that does not exist yet.
    QDir().mkpath(QFileInfo(target).absolutePath());
    ExportReport(pages, target, format);
    // Reaches the filter registered for the format, which need not be ExportFilter.
    TReportExportFilter::Written(format, target);
    // Set before the hand-off, so LastFile also names the file when the mail client fails.
    m_lastFile = target;

    TMailMessage message;
    if (!Address.trimmed().isEmpty()) message.to << Address;
    message.subject = Subject;
    message.body = Text;
    message.attachments << target;
    SendThroughMailClient(message);
}

TReportMailExport *TReportMailExport::Registered()
{
    return registered().isEmpty() ? nullptr : registered().first();
}

void TReportMailExport::Register()
{
    // Removing first prevents a duplicate and moves an export that registers again to the front,
    // where Registered looks.
    registered().removeAll(this);
    registered().prepend(this);
}

void TReportMailExport::Unregister()
{
    registered().removeAll(this);
}
