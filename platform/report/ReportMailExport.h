#pragma once
#include "platform/report/Report.h"

#include <QString>
#include <functional>

class TReportExportFilter;

// The e-mail of prepared reports as an attachment: the pages are exported to a file (PDF
// unless another export filter is set) that goes with addressee, subject and text to the
// user's mail client. The hook that runs first fills these in for the report at hand; the
// registered one serves the preview's mail action.
class TReportMailExport
{
public:
    TReportMailExport() = default;
    ~TReportMailExport();
    TReportMailExport(const TReportMailExport &) = delete;
    TReportMailExport &operator=(const TReportMailExport &) = delete;

    QString Address; // one or more, separated by ";" or ","; empty: the user fills it in
    QString Subject, Text;
    // The attachment's file: name with or without folder (the export's extension added when it
    // has none); empty: the name the export filter proposes, else the title in the temp folder.
    QString FileName, DefaultPath;
    TReportExportFilter *ExportFilter = nullptr; // its format and proposal; none: PDF
    // Runs first; throwing refuses the mail (nothing is written).
    std::function<void(TReportMailExport &)> OnBeginExport;

    // Writes the pages and hands them to the mail client; errors are EQuivaneError ("Error RPT
    // 13" for the file, "Error MAIL n" for the hand-off; the file stays).
    void Export(const TPreparedReport &pages, const QString &title = {});
    // The attachment last written.
    QString LastFile() const { return m_lastFile; }

    static TReportMailExport *Registered();
    void Register();
    void Unregister();

private:
    QString m_lastFile;
};
