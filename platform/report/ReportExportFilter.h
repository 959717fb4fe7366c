#pragma once
#include "platform/report/Report.h"

#include <QList>
#include <QString>
#include <functional>

// defaultPath + fileName, or fileName when it has a folder of its own; empty without a name.
QString ExportTargetFile(const QString &fileName, const QString &defaultPath);

// A file export of prepared reports as a print job sets it up: the file it writes next, its
// folder, whether it asks first, and a hook that runs before every export. The filters an
// owner registers also serve the preview's save button (proposed name, last file written).
class TReportExportFilter
{
public:
    TReportExportFilter(TExportFormat format, const QString &defaultExt, const QString &description);
    ~TReportExportFilter();
    TReportExportFilter(const TReportExportFilter &) = delete;
    TReportExportFilter &operator=(const TReportExportFilter &) = delete;

    const TExportFormat Format;
    const QString DefaultExt; // with its point: ".pdf"
    const QString Description;
    QString FileName;    // with or without folder
    QString DefaultPath; // the folder of a FileName without one
    bool ShowDialog = true;
    bool OverwritePrompt = true;
    bool ShowProgress = true;
    // Runs before every export (also before the preview proposes a name).
    std::function<void(TReportExportFilter &)> OnBeginExport;

    // DefaultPath + FileName, or FileName when it has a folder of its own; empty without a name.
    QString TargetFile() const;
    // The file the filter last wrote.
    QString LastFile() const { return m_lastFile; }

    // Exports the report's pages (prepared when there are none) to TargetFile, or to the file
    // the user chooses when ShowDialog is on (false when cancelled). The file is written under a
    // temporary name and renamed when complete; errors are EReportError ("Error RPT 13").
    bool Export(TReport &report);

    // Asks the file to save: title, proposed file, Qt filter; empty when cancelled. Tests replace it.
    static std::function<QString(const QString &title, const QString &proposed, const QString &filter)> &
    SaveFileChooser();

    // The registered filter of a format, if any.
    static TReportExportFilter *ForFormat(TExportFormat format);
    // The name the registered filter proposes for an export in the format (its hook run first).
    static QString Proposal(TExportFormat format);
    // Tells the registered filter of the format that a file was written through another way.
    static void Written(TExportFormat format, const QString &fileName);
    void Register();
    void Unregister();

private:
    QString m_lastFile;
    bool m_registered = false;
};

// The report designer's settings of a print job: where it opens and saves templates and how a
// new template starts.
struct TReportDesignerOptions
{
    QString OpenDir, SaveDir;
    bool DefaultLandscape = false;
    QString DefaultFont = QStringLiteral("Arial");
    double DefaultMargin = 10; // millimetres
    QString DefaultPaper = QStringLiteral("A4");
    QString TemplateExt = QStringLiteral("fr3");
    bool DontEditVariables = false, DontEditReportData = false;
};
