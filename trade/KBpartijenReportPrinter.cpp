/*
 * Runs one print job for the lot list: picks the template, loads it into a fresh report, binds the
 * lots as dataset "KBP", sets the report variables and ends in the preview or the designer.
 * Variables, dataset and printer are all set before the report is shown. A missing template list
 * or an EQuivaneError ends in a message box and a false result.
 */
#include "trade/KBpartijenReportPrinter.h"

#include "components/PXReg.h"
#include "core/RegForm.h"
#include "platform/base/Errors.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/KBpartijenRepRules.h"
#include "trade/ReportJobSteps.h"
#include "trade/TradeReportVariables.h"

#include <QDir>
#include <QFileInfo>

TKBpartijenReportPrinter::TKBpartijenReportPrinter(TAflevDMod *trade, TPXRegistry *settings)
    : m_trade(trade), m_settings(settings), m_report(std::make_unique<TReport>())
{
}

// Defined here because the header just forward-declares TReport, and unique_ptr needs the full
// type to delete it.
TKBpartijenReportPrinter::~TKBpartijenReportPrinter() = default;

bool TKBpartijenReportPrinter::Run(TDataSet &lots, const TKBpartijenPrintJob &job, QWidget *window)
{
    if (job.Templates.isEmpty()) {
        MessageDlg(QStringLiteral("Geen rapporten gevonden"), TMsgDlgType::mtError, mbOK, mbOK, window);
        return false;
    }
    // An index outside the list falls back to 0: with three templates, -1 and 3 both give the
    // first.
    const int selected = job.Selected < 0 || job.Selected >= job.Templates.size() ? 0 : job.Selected;
    const QString file =
        TKBpartijenRepRules::TemplateFile(job.Folder, job.StdFolder, job.Templates[selected], job.Sort);
    TemplateFile = file;
    // Each run replaces the report, so a reference taken earlier from Report() is no longer valid.
    m_report = std::make_unique<TReport>();
    try {
        m_report->LoadFromFile(file);
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, window);
        return false;
    }
    // Names a file in the job's own folder, even when the template was loaded from another one.
    m_report->TemplateFile = QDir(job.Folder).filePath(QFileInfo(file).fileName());
    m_report->StdTemplateFile = QDir(job.StdFolder).filePath(TKBpartijenRepRules::TemplateName(job.Sort));
    // The report gets the address of lots, so the dataset must outlive its use here.
    m_report->SetDataSet(QStringLiteral("KBP"), &lots);

    TPXRegistry &reg = m_settings ? *m_settings : AppSettings();
    SetCompanyReportVariables(*m_report, reg);
    m_report->SetVariableValue(QStringLiteral("ApplicNameVersion"),
                               QString(reg.ApplicName + QStringLiteral(" 16.0")));
    m_report->SetVariableValue(QStringLiteral("InkoopVerkoop"),
                               job.Purchase ? QStringLiteral("Inkoop") : QStringLiteral("Verkoop"));
    m_report->SetVariableValue(QStringLiteral("Selectie"), job.Selection);
    m_report->SetVariableValue(QStringLiteral("PrijsInfo"), job.PrijsInfo);
    m_report->SetVariableValue(QStringLiteral("FustInfo"), job.FustInfo);
    m_report->SetVariableValue(QStringLiteral("AfleveringsDetails"), job.AfleveringsDetails);
    m_report->SetVariableValue(QStringLiteral("IVBselectie"), job.IVBselectie);

    SetDesignerFolder(m_trade, job.Folder, true);
    PrinterName = reg.ReadString(QStringLiteral("ReportPrinter"), QString());
    m_report->PrintOptions.PrinterName = ResolvePrinterName(PrinterName);
    try {
        if (job.Design) {
            m_report->Design();
            return true;
        }
        m_report->Preview();
        // A preview without pages counts as nothing shown.
        return m_report->PreparedPageCount() > 0;
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, window);
        return false;
    }
}
