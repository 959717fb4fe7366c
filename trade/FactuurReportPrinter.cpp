/*
 * Runs one invoice job from the choice of a layout to the preview, print or design step. The job
 * loads the template, fills its variables, opens the host's two queries and derives the export
 * names and totals from the notes before it acts on the report. The queries belong to the host and
 * the mail export to the trade module, so their state is shared: the notes' cursor is put back on
 * the first row after each pass, and the mail hook is lent for the length of one job. The order
 * matters, because later steps read the loaded template and the opened notes.
 */
#include "trade/FactuurReportPrinter.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/QVutilUnit.h"
#include "core/RegForm.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/format/FormatSettings.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportMailExport.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/FactuurRules.h"
#include "trade/NotaTotals.h"
#include "trade/ReportJobSteps.h"
#include "trade/TradeReportVariables.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QScopeGuard>
#include <utility>

namespace {

const QString kStdFile = QStringLiteral("factuur.fr3");

} // namespace

TFactuurReportPrinter::TFactuurReportPrinter(IFactuurReportHost &host, TAflevDMod *module,
                                             TPXRegistry *settings)
    : m_host(host), m_module(module), m_settings(settings), m_report(std::make_unique<TReport>())
{
    // The path is worked out once, here; a later change of ReportsFolder does not reach this
    // object. With no reports folder set, no directory is made.
    FactuurReportsPath = ReportFolderPath(ReportsFolder) + QStringLiteral("factuur/");
    if (!ReportsFolder.isEmpty()) QDir().mkpath(FactuurReportsPath);
    SelectDesign = [](QWidget *control, const QString &key, const QString &folder, QString &fileName) {
        return SelectReportDesign(control, key, folder, fileName);
    };
}

TFactuurReportPrinter::~TFactuurReportPrinter() = default;

TPXRegistry &TFactuurReportPrinter::settings() const
{
    return m_settings ? *m_settings : AppSettings();
}

QString TFactuurReportPrinter::setting(const QString &name, const QString &def) const
{
    return settings().ReadString(name, def);
}

bool TFactuurReportPrinter::PrintPreviewDesignReport(QWidget *button)
{
    try {
        // Only EQuivaneError becomes a message and a false result; other exceptions pass on to the
        // caller. By the time the message shows, run has unwound and its guard has put the mail
        // export back.
        return run(button);
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, m_host.Window());
        return false;
    }
}

bool TFactuurReportPrinter::run(QWidget *button)
{
    // Designer folders and the template.
    const QString folder = ReportFolderPath(FactuurReportsPath);
    SetDesignerFolder(m_module, folder);
    QString chosen;
    // A cancelled choice leaves before the queries are touched, so whatever the host had open
    // stays open.
    if (SelectDesign(button, QStringLiteral("StdFactuurReport"), folder, chosen) != mrOk) return false;
    // An empty choice means the standard template from the standard folder; a chosen name is
    // resolved inside the invoice template folder.
    const QString file =
        chosen.isEmpty() ? ReportFolderPath(StdReportsFolder) + kStdFile : SafeFilePath(folder, chosen);
    if (!loadTemplate(file)) return false;
    // The report's own file always points into the invoice template folder, even when the standard
    // template was read. With nothing chosen, the content comes from the standard factuur.fr3 but
    // TemplateFile names factuur.fr3 in that folder.
    m_report->TemplateFile = folder + (chosen.isEmpty() ? kStdFile : QFileInfo(file).fileName());
    m_report->StdTemplateFile = ReportFolderPath(StdReportsFolder) + kStdFile;

    // Variables.
    SetCompanyReportVariables(*m_report, settings());
    m_report->SetVariableValue(QStringLiteral("FactuurTypeIndex"), m_host.InvoiceType());
    // Set only when the loaded template has this variable, which is why the template must be
    // loaded first.
    if (m_report->HasVariable(QStringLiteral("BTWenVoorschotPerNota")))
        m_report->SetVariableValue(QStringLiteral("BTWenVoorschotPerNota"), m_host.BTWenVoorschotPerNota());

    // The notes on the invoice, the export defaults, printer and copies.
    if (!openInvoiceNotas()) return false;
    m_report->SetDataSet(QStringLiteral("Facturen"), &m_host.Facturen());
    m_report->SetDataSet(QStringLiteral("FactuurPartijen"), &m_host.FactuurPartijen());
    setExportDefaults();
    setTotals();
    PrinterName = setting(QStringLiteral("ReportPrinter"));
    // A count of 0 or less in the settings still gives one copy.
    Copies = std::max(1, settings().ReadInteger(QStringLiteral("FactuurPrintCount"), 1));
    // The PrinterName member keeps the name as set, while the report gets the resolved one.
    m_report->PrintOptions.PrinterName = ResolvePrinterName(PrinterName);
    m_report->PrintOptions.Copies = Copies;

    // The mail export addresses the buyer while this invoice is previewed; afterwards it is as it was.
    TReportMailExport *mail = m_module ? m_module->frxMailExport1 : nullptr;
    std::function<void(TReportMailExport &)> previousHook;
    if (mail)
        previousHook =
            std::exchange(mail->OnBeginExport, [this](TReportMailExport &x) { FactuurExportHook(x); });
    // Runs on every way out, also when act throws. The lent hook captures this, so leaving it on
    // the module's mail export would let a later mail call into a printer object that may be gone.
    // The address, subject and file names are emptied as well, so that this buyer's details do not
    // turn up in the next mail.
    const auto restoreHook = qScopeGuard([&] {
        if (!mail) return;
        mail->OnBeginExport = std::move(previousHook);
        mail->Address.clear();
        mail->Subject.clear();
        mail->FileName.clear();
        mail->DefaultPath.clear();
    });
    return act(button);
}

bool TFactuurReportPrinter::loadTemplate(const QString &file)
{
    TemplateFile = file;
    return LoadReportTemplate(m_report, file, m_host.Window());
}

bool TFactuurReportPrinter::openInvoiceNotas()
{
    TQuery &notas = m_host.Facturen();
    TQuery &lots = m_host.FactuurPartijen();
    lots.Close();
    notas.Close();
    // Posted before the notes are read again, so that edits still pending in the grid can reach
    // the invoice.
    m_host.PostPending();
    // Refused before anything opens when too many notes are chosen.
    notas.SetSQL(
        TFactuurRules::FactuurSQL(m_host.FactuurScript(), m_host.SelectedNotaIds(), m_host.OpenNotaID()));
    // The lots follow the notes, so the notes open first; closing above goes the other way round.
    notas.Open();
    lots.Open();
    return true;
}

void TFactuurReportPrinter::setExportDefaults()
{
    // The first note of the list (selection order), found by its ID: the server's row order is no order.
    TQuery &notas = m_host.Facturen();
    // With notes 52 and 17 chosen in that order, 52 gives the file name and the mail address even
    // if the server returns 17 first. With none chosen, the open note does.
    const QList<qint64> ids = m_host.SelectedNotaIds();
    const qint64 first = ids.isEmpty() ? m_host.OpenNotaID() : ids.first();
    if (!notas.Locate(QStringLiteral("ID"), first)) notas.First();
    // A field the query lacks reads as empty text instead of failing.
    const auto text = [&notas](const char *name) {
        const TField *f = notas.FindField(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    ExportFolder = ReportFolderPath(FactuurAttachmentsFolder);
    ExportFile =
        TFactuurRules::ExportFileName(m_host.InvoiceType(), text("FACTUURNR"), text("VOORSCHFACTNR"));
    MailAddress = text("EMAIL").trimmed();
    // Locate moved the cursor; the report's dataset starts at the first row again.
    notas.First();
    if (m_module) {
        m_module->ReportExportDefaultPath = ExportFolder;
        m_module->ReportExportDefaultFileName = ExportFile;
    }
}

void TFactuurReportPrinter::setTotals()
{
    // The totals over all notes on the invoice, as money texts.
    TQuery &notas = m_host.Facturen();
    // Pairs of report variable and note field; the total at an index belongs to the pair at the
    // same index.
    const std::pair<const char *, const char *> sums[] = {
        {"TotaalExBTW", "Notaprijsnet"},
        {"TotaalBTW", "BTWtotaal"},
        {"TotaalInclBTW", "NotaprijstotinclBTW"},
        {"TotaalVoorschot", "VoorschotCalc"},
        {"TotaalRest", "InvoiceRest"},
        {"TotaalKosten", "TOTKOSTEN"},
    };
    double total[std::size(sums)] = {};
    int count = 0;
    TNotaBTWpercs vat;
    for (notas.First(); !notas.Eof(); notas.Next()) {
        ++count;
        vat.Add(notas);
        // A field missing from the query adds nothing, so its variable shows zero. Two notes with
        // Notaprijsnet 100 and 50.5 make 150.5, shown with two decimals in TotaalExBTW.
        for (size_t i = 0; i < std::size(sums); ++i)
            if (const TField *f = notas.FindField(QLatin1String(sums[i].second))) total[i] += f->AsFloat();
    }
    notas.First();
    for (size_t i = 0; i < std::size(sums); ++i)
        m_report->SetVariableValue(QLatin1String(sums[i].first),
                                   FormatFloat(QStringLiteral(",0.00"), total[i]));
    m_report->SetVariableValue(QStringLiteral("AantalNotas"), count);
    m_report->SetVariableValue(QStringLiteral("BTWTarieven"), vat.Text());
}

// Uses what setExportDefaults stored for this job, so it must not run before that. The file name,
// folder and filter are set even when the address is empty.
void TFactuurReportPrinter::FactuurExportHook(TReportMailExport &mail)
{
    mail.FileName = ExportFile;
    mail.DefaultPath = ExportFolder;
    mail.ExportFilter = m_module ? m_module->frxPDFExport1 : nullptr;
    mail.Address = MailAddress;
    mail.Subject = TFactuurRules::MailSubject(m_host.NoteFactuurNr());
    if (!MailAddress.isEmpty()) return;
    // No address: the PDF is kept in the invoice folder for the user to send; no mail is made.
    KeptFile = SafeFilePath(ExportFolder, ExportFile + QStringLiteral(".pdf"));
    QDir().mkpath(ExportFolder);
    // Pages already prepared, as for a preview, are reused; preparing happens only when there are
    // none.
    if (m_report->PreparedPages().IsEmpty()) m_report->Prepare();
    m_report->Export(KeptFile, TExportFormat::efPDF);
    // Thrown after the PDF is written, so the message can name the kept file; the exception is
    // what stops the mail from being made.
    throw EQuivaneError(QStringLiteral("Error MAIL 3"),
                        QStringLiteral("Er is geen e-mailadres van de koper bekend; er is geen e-mail "
                                       "aangemaakt.\r\nDe factuur is bewaard als %1.")
                            .arg(QDir::toNativeSeparators(KeptFile)));
}

bool TFactuurReportPrinter::act(QWidget *button)
{
    // The button's tag picks the action, and its result becomes the result of the whole job.
    return ActOnReport(*m_report, ControlTag(button), ConfigurePrinter, m_host.Window());
}
