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
        QString name = QDir::fromNativeSeparators(FileName);
        if (QFileInfo(name).suffix().isEmpty()) name += ext;
        if (name.contains(QLatin1Char('/')) || DefaultPath.isEmpty()) {
            target = name;
        } else {
            QString folder = QDir::fromNativeSeparators(DefaultPath);
            if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
            target = folder + name;
        }
    } else if (ExportFilter) {
        if (ExportFilter->OnBeginExport) ExportFilter->OnBeginExport(*ExportFilter);
        target = ExportFilter->TargetFile();
        if (!target.isEmpty() && QFileInfo(target).suffix().isEmpty()) target += ext;
    }
    if (target.isEmpty()) {
        QString name = title.isEmpty() ? QStringLiteral("rapport") : title;
        name.replace(QRegularExpression(QStringLiteral("[^\\w .&-]")), QStringLiteral("_"));
        target = QDir::temp().filePath(name + ext);
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    ExportReport(pages, target, format);
    TReportExportFilter::Written(format, target);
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
    registered().removeAll(this);
    registered().prepend(this);
}

void TReportMailExport::Unregister()
{
    registered().removeAll(this);
}
