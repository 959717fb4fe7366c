/*
 * Carries a print job through its shared steps: normalise the template folder, point the designer
 * at it, load a fresh report and then design, print or preview it. Loading comes before acting,
 * and an EQuivaneError from loading or printing ends in a message and false.
 */
#include "trade/ReportJobSteps.h"

#include "platform/base/Errors.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>

QString ReportFolderPath(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    // An empty folder gets no slash, since "/" alone would mean the root; on Windows "C:\rep"
    // becomes "C:/rep/".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

void SetDesignerFolder(TAflevDMod *module, const QString &folder, bool landscape)
{
    if (!module || !module->frxDesigner1) return;
    module->frxDesigner1->OpenDir = folder;
    module->frxDesigner1->SaveDir = folder;
    module->frxDesigner1->DefaultLandscape = landscape;
}

bool LoadReportTemplate(std::unique_ptr<TReport> &report, const QString &file, QWidget *window)
{
    report = std::make_unique<TReport>();
    QString error;
    if (!QFileInfo(file).isFile()) {
        error =
            QStringLiteral("Report design bestand (%1) niet gevonden").arg(QDir::toNativeSeparators(file));
    } else {
        try {
            report->LoadFromFile(file);
        } catch (const EQuivaneError &e) {
            error = QStringLiteral("Report design bestand (%1) niet gevonden\r\n\r\n%2")
                        .arg(QDir::toNativeSeparators(file), e.message());
        }
    }
    if (error.isEmpty()) return true;
    MessageDlg(error, TMsgDlgType::mtError, mbOK, mbOK, window);
    return false;
}

bool ActOnReport(TReport &report, int tag, const std::function<void(QPrinter &printer)> &configure,
                 QWidget *window)
{
    switch (tag) {
    case 2:
        report.Design();
        return true;
    case 3: {
        // A report that fails to prepare gives false with no message from here, and no printer is
        // set up.
        if (!report.Prepare()) return false;
        QPrinter printer(QPrinter::HighResolution);
        // Runs after the printer object exists and before printing starts, so its settings apply
        // to this job.
        if (configure) configure(printer);
        try {
            report.Print(printer, report.PrintOptions);
        } catch (const EQuivaneError &e) {
            // No printer, or one that does not start: told; preview and PDF still work.
            MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, window);
            return false;
        }
        return true;
    }
    default:
        report.Preview();
        // The count is read once Preview has returned; a preview without pages gives false.
        return report.PreparedPageCount() > 0;
    }
}
