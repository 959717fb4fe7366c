/*
 * Turns a filter's name, folder and dialog settings into a target path and hands the report's
 * pages to ExportReport. Export runs the hook first, so that it can still change any of those
 * settings, then resolves the path, asks the user if wanted, and writes. Registered filters share
 * one list, newest first, in which other code finds them by format.
 */
#include "platform/report/ReportExportFilter.h"

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExport.h"
#include "platform/ui/Message.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The list holds bare pointers and does not own the filters; the destructor takes a filter out so
// that no dangling pointer stays behind.
QList<TReportExportFilter *> &registered()
{
    static QList<TReportExportFilter *> filters;
    return filters;
}

} // namespace

TReportExportFilter::TReportExportFilter(TExportFormat format, const QString &defaultExt,
                                         const QString &description)
    : Format(format), DefaultExt(defaultExt), Description(description)
{
}

TReportExportFilter::~TReportExportFilter()
{
    Unregister();
}

// On Windows "a.pdf" with folder "C:\out" gives "C:/out/a.pdf", while "sub\a.pdf" comes back as
// "sub/a.pdf": any slash counts as a folder, even in a relative path.
QString ExportTargetFile(const QString &fileName, const QString &defaultPath)
{
    if (fileName.isEmpty()) return {};
    const QString name = QDir::fromNativeSeparators(fileName);
    if (name.contains(QLatin1Char('/')) || defaultPath.isEmpty()) return name;
    QString folder = QDir::fromNativeSeparators(defaultPath);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + name;
}

QString TReportExportFilter::TargetFile() const
{
    return ExportTargetFile(FileName, DefaultPath);
}

bool TReportExportFilter::Export(TReport &report)
{
    if (OnBeginExport) OnBeginExport(*this);
    QString target = TargetFile();
    if (ShowDialog) {
        const QString filter = QStringLiteral("%1 (*%2)").arg(Description, DefaultExt);
        target = SaveFileChooser()(QStringLiteral("Exporteren"), target, filter);
        if (target.isEmpty()) return false;
        // Added before the existence check, so that the question is about the file really written:
        // "a" becomes "a.pdf".
        if (QFileInfo(target).suffix().isEmpty()) target += DefaultExt;
        if (OverwritePrompt && QFileInfo::exists(target) &&
            MessageDlg(QStringLiteral("Het bestand \"%1\" bestaat al. Overschrijven?")
                           .arg(QDir::toNativeSeparators(target)),
                       TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
            return false;
    }
    if (target.isEmpty())
        throw EReportError(ReportError::ExportNotWritten,
                           QStringLiteral("Er is geen bestandsnaam voor de export opgegeven."));
    // Pages that are already prepared are exported as they are, without a new run.
    if (report.PreparedPages().IsEmpty()) report.Prepare();
    ExportReport(report.PreparedPages(), target, Format);
    // Reached only when ExportReport did not throw. Once FileName holds a folder, the next Export
    // no longer looks at DefaultPath unless the hook sets a bare name.
    m_lastFile = target;
    FileName = target;
    return true;
}

std::function<QString(const QString &, const QString &, const QString &)> &
TReportExportFilter::SaveFileChooser()
{
    static std::function<QString(const QString &, const QString &, const QString &)> chooser =
        [](const QString &title, const QString &proposed, const QString &filter) {
            // Qt's own overwrite question is off because Export asks it, after completing the
            // extension.
            return QFileDialog::getSaveFileName(nullptr, title, proposed, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
        };
    return chooser;
}

TReportExportFilter *TReportExportFilter::ForFormat(TExportFormat format)
{
    for (TReportExportFilter *f : registered())
        if (f->Format == format) return f;
    return nullptr;
}

QString TReportExportFilter::Proposal(TExportFormat format)
{
    TReportExportFilter *f = ForFormat(format);
    if (!f) return {};
    if (f->OnBeginExport) f->OnBeginExport(*f);
    return f->TargetFile();
}

void TReportExportFilter::Written(TExportFormat format, const QString &fileName)
{
    if (TReportExportFilter *f = ForFormat(format)) f->m_lastFile = fileName;
}

void TReportExportFilter::Register()
{
    // Registering again keeps the filter's place in the list; it does not move to the front.
    if (m_registered) return;
    registered().prepend(this);
    m_registered = true;
}

void TReportExportFilter::Unregister()
{
    if (!m_registered) return;
    registered().removeAll(this);
    m_registered = false;
}
