/*
 * Runs one print job for the open note from start to finish. The public calls choose the kind of
 * job, and run then goes through fixed stages: prepare the host, choose and load a template,
 * attach datasets and variables, settle printer, copies and export folder, and act. The host's
 * EndPrint follows BeginPrint on every way out, also when the user cancels. With a button its tag
 * decides the action; without one the report goes to a PDF through the trade module. The public
 * result fields are filled along the way, so after an early return some still hold values of an
 * earlier job.
 */
#include "trade/NotaReportPrinter.h"

#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/QVrepunit.h"
#include "core/QVutilUnit.h"
#include "core/RegForm.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/format/DateTime.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/LEVLabAmountsForm.h"
#include "trade/NotaTotals.h"
#include "trade/ReportJobSteps.h"
#include "trade/TradeReportVariables.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScopeGuard>

namespace {

QString fieldText(TDataSet &ds, const char *name)
{
    const TField *f = ds.FindField(QLatin1String(name));
    return f ? f->AsString() : QString();
}

// The reports folder's sub-folder, made when missing (nothing is made without a reports folder).
QString reportFolder(const QString &sub)
{
    // With an empty ReportsFolder the result is just the relative sub-folder, such as "nota/".
    QString folder = ReportsFolder + sub;
    if (!ReportsFolder.isEmpty()) QDir().mkpath(folder);
    return folder;
}

} // namespace

TNotaReportPrinter::TNotaReportPrinter(INotaReportHost &host, TAflevDMod *module, TPXRegistry *settings)
    : m_host(host), m_module(module), m_settings(settings), m_report(std::make_unique<TReport>())
{
    NotaReportsPath = reportFolder(QStringLiteral("nota/"));
    OntvBewijsReportsPath = reportFolder(QStringLiteral("ontvbewijs/"));
    LevLabelReportsPath = reportFolder(QStringLiteral("levlabel/"));
    ZuurreclameReportsPath = reportFolder(QStringLiteral("zuurreclame/"));
    SelectDesign = [](QWidget *control, const QString &key, const QString &folder, QString &fileName) {
        return SelectReportDesign(control, key, folder, fileName);
    };
    ExecLabelDialog = [](TLEVLabAmountsForm &form) { return form.exec() == QDialog::Accepted; };
}

TNotaReportPrinter::~TNotaReportPrinter() = default;

QString TNotaReportPrinter::setting(const QString &name, const QString &def) const
{
    TPXRegistry &reg = m_settings ? *m_settings : AppSettings();
    return reg.ReadString(name, def);
}

bool TNotaReportPrinter::isReceipt()
{
    // Only the value 1 counts as a receipt; a missing field makes the note a delivery note.
    const TField *f = m_host.Notas().FindField(QStringLiteral("TRANSACTIONTYPE"));
    return f && f->AsInteger() == 1;
}

QString TNotaReportPrinter::ExportFileName(const QString &kind, const QString &agentName,
                                           const QDate &levDate, const QString &name, const QString &notaNr)
{
    // The agent name is cut before it is trimmed, so "Ab Cde" gives "Ab". With kind LevNota, 5
    // March 2024, name Bloem and number 123 the text handed to SanitizeFileName is
    // "LevNota_Ab_20240305_Bloem_123".
    return SanitizeFileName(kind + QLatin1Char('_') + agentName.left(3).trimmed() + QLatin1Char('_') +
                            levDate.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') + name +
                            QLatin1Char('_') + notaNr);
}

bool TNotaReportPrinter::PrintPreviewDesignReport(QWidget *button, TNotaReportKind kind)
{
    // Labels need a button, because their amounts come from a dialog; without one the request
    // becomes the note itself.
    return run(button, kind == TNotaReportKind::nrkLabels && button ? Job::Labels : Job::Nota);
}

bool TNotaReportPrinter::PrintInvoiceReport(QWidget *button)
{
    if (!isReceipt()) {
        // The invoice window does not go through run, so the host's preparation, which posts and
        // refreshes the note, is done here and ended before the window opens.
        m_host.BeginPrint();
        m_host.EndPrint();
        m_host.ShowInvoiceWindow();
        return true;
    }
    return run(button, Job::Zuurreclame);
}

bool TNotaReportPrinter::run(QWidget *button, Job job)
{
    WrittenFile.clear();
    m_host.BeginPrint();
    // Set directly after BeginPrint, so that each early return below, and an exception as well,
    // still lets the host undo its preparation.
    const auto end = qScopeGuard([this] { m_host.EndPrint(); });
    TDataSet &notas = m_host.Notas();
    // Asked after BeginPrint, so the role is that of the note as the host has prepared it.
    const bool receipt = isReceipt();

    // Template folder and standard file.
    QString folder, stdFile, settingsKey = QStringLiteral("StdNotaReport");
    switch (job) {
    case Job::Nota:
        folder = receipt ? OntvBewijsReportsPath : NotaReportsPath;
        stdFile = receipt ? QStringLiteral("ontvbewijs.fr3") : QStringLiteral("levnota.fr3");
        break;
    case Job::Labels:
        folder = LevLabelReportsPath;
        stdFile = QStringLiteral("levlabel.fr3");
        break;
    case Job::Zuurreclame:
        folder = ZuurreclameReportsPath;
        stdFile = QStringLiteral("zuurreclame.fr3");
        settingsKey = QStringLiteral("StdFactuurReportNota");
        break;
    }
    folder = ReportFolderPath(folder);
    SetDesignerFolder(m_module, folder);

    // The template file: the user's choice, or for the silent PDF the setting.
    QString chosen;
    if (button) {
        // Any answer but OK ends the job before a template is loaded.
        if (SelectDesign(button, settingsKey, folder, chosen) != mrOk) return false;
    } else {
        const QString name =
            setting(QStringLiteral("LevNotaPDFdesignFileName"), QStringLiteral("Standaard")).trimmed();
        // An empty setting or "Standaard" in any case leaves the choice empty, which means the
        // standard template.
        if (!name.isEmpty() && name.toUpper() != QLatin1String("STANDAARD")) chosen = name;
    }
    QString file;
    try {
        file = chosen.isEmpty() ? ReportFolderPath(StdReportsFolder) + stdFile : SafeFilePath(folder, chosen);
    } catch (const EQuivaneError &) {
        file = folder + chosen;
    }
    const QString templateName = chosen.isEmpty() ? stdFile : QFileInfo(file).fileName();
    if (!loadTemplate(file)) return false;
    // The report gets a path in the job's own folder even when the standard file was loaded: a
    // delivery note without a choice is read from the standard folder but carries the name
    // levnota.fr3 in the nota folder. StdTemplateFile keeps the standard location.
    m_report->TemplateFile = folder + templateName;
    m_report->StdTemplateFile = ReportFolderPath(StdReportsFolder) + stdFile;

    // Datasets and variables.
    if (job == Job::Labels) {
        if (TDataSet *kb = m_host.LetterDataSet()) m_report->SetDataSet(QStringLiteral("KB"), kb);
    }
    m_report->SetDataSet(QStringLiteral("Notas"), &notas);
    m_report->SetDataSet(QStringLiteral("Partijen"), &m_host.Partijen());
    m_report->SetDataSet(QStringLiteral("Partijregels"), &m_host.Partijregels());
    setVariables(job);

    // Printer, export defaults and copies.
    Copies = 1;
    if (job == Job::Labels) {
        PrinterName = setting(QStringLiteral("LabelPrinter"), QString());
        // The dialog can lay out labels while it is open, so the template, datasets and variables
        // must be in place before this point.
        if (!labelDialog()) return false;
    } else {
        PrinterName = setting(QStringLiteral("ReportPrinter"), QString());
    }
    // Stays empty for labels, which therefore skip the export folder and the copies setting and
    // print one copy.
    QString countSetting;
    if (job == Job::Nota) {
        const QString kind = receipt ? QStringLiteral("OntvBewijs") : QStringLiteral("LevNota");
        const QString name = fieldText(notas, receipt ? "SELLER_NAME" : "COMPANY_NAME");
        const TField *levDate = notas.FindField(QStringLiteral("LEVDATE"));
        // An empty delivery date becomes an invalid QDate, whose text is empty, so the year and
        // the date part of the file name are left blank.
        const QDate date = levDate && !levDate->IsNull() ? levDate->AsDateTime().toQDate() : QDate();
        ExportFolder = ReportFolderPath(LevNotaAttachmentsFolder) + date.toString(QStringLiteral("yyyy")) +
                       QLatin1Char('/');
        ExportFile =
            ExportFileName(kind, fieldText(notas, "AGENTNAME"), date, name, fieldText(notas, "NOTANR"));
        countSetting = kind + QStringLiteral("PrintCount");
    } else if (job == Job::Zuurreclame) {
        ExportFolder = ReportFolderPath(ZuurreclameAttachmentsFolder);
        ExportFile = SanitizeFileName(QStringLiteral("Zuurreclame_") + fieldText(notas, "NOTANR"));
        countSetting = QStringLiteral("ZuurreclamePrintCount");
    }
    if (!countSetting.isEmpty()) {
        // This holds for preview and print too: without a writable export folder the job stops
        // here, after the message.
        if (!prepareExportFolder(ExportFolder)) return false;
        if (m_module) {
            m_module->ReportExportDefaultPath = ExportFolder;
            m_module->ReportExportDefaultFileName = ExportFile;
        }
        TPXRegistry &reg = m_settings ? *m_settings : AppSettings();
        // A setting of 0 or below still gives one copy.
        Copies = std::max(1, reg.ReadInteger(countSetting, 1));
    }
    // Comes after the label dialog, since labelPages also sets the printer on this report.
    m_report->PrintOptions.PrinterName = ResolvePrinterName(PrinterName);
    m_report->PrintOptions.Copies = Copies;

    if (!button) return silentPdf();
    return act(button);
}

bool TNotaReportPrinter::loadTemplate(const QString &file)
{
    TemplateFile = file;
    return LoadReportTemplate(m_report, file, m_host.Window());
}

void TNotaReportPrinter::setVariables(Job job)
{
    SetCompanyReportVariables(*m_report, m_settings ? *m_settings : AppSettings());
    TNotaBTWpercs vat;
    vat.Add(m_host.Notas());
    m_report->SetVariableValue(QStringLiteral("BTWTarieven"), vat.Text());
    if (job != Job::Zuurreclame) {
        TPXRegistry &reg = m_settings ? *m_settings : AppSettings();
        // True only for a delivery note with the setting on, which it is by default; a receipt
        // note is never treated as preprinted.
        m_report->SetVariableValue(QStringLiteral("Voorbedrukt"),
                                   reg.ReadBool(QStringLiteral("LevNotaVoorgeprint"), true) && !isReceipt());
    }
}

// Lays the labels out with trial values from the dialog and returns the number of pages. It leaves
// those values and the layout in the report, so labelDialog sets the final values after OK.
int TNotaReportPrinter::labelPages(int printLabelIndex, int aantal)
{
    m_report->SetVariableValue(QStringLiteral("PrintLabelIndex"), printLabelIndex);
    m_report->SetVariableValue(QStringLiteral("AantalPerPartijRegel"), aantal);
    m_report->PrintOptions.PrinterName =
        ResolvePrinterName(setting(QStringLiteral("LabelPrinter"), QString()));
    m_report->Prepare();
    return m_report->PreparedPages().PageCount();
}

bool TNotaReportPrinter::labelDialog()
{
    TDataSet &notas = m_host.Notas();
    TLEVLabAmountsLinks links;
    links.NotaOpm = [&notas] { return fieldText(notas, "OPM"); };
    links.PartijOpm = [this] { return fieldText(m_host.Partijen(), "OPM"); };
    links.NotaFustCount = [&notas] {
        const TField *f = notas.FindField(QStringLiteral("FUSTCOUNT"));
        return f ? int(f->AsFloat()) : 0;
    };
    links.PartijRegelCount = [this] {
        if (TDataSet *all = m_host.AllNotaPartijRegels()) {
            // The dataset is opened for the count alone and closed again, so it reflects the
            // package lines as they are at that moment.
            all->Open();
            const int n = all->RecordCount();
            all->Close();
            return n;
        }
        // Lot by lot through the package lines that follow the lots.
        TDataSet &lots = m_host.Partijen();
        TDataSet &lines = m_host.Partijregels();
        // Counting moves the current lot, so its place is kept and the controls stay disabled
        // during the walk.
        const TBookmark bm = lots.GetBookmark();
        int n = 0;
        lots.DisableControls();
        for (lots.First(); !lots.Eof(); lots.Next()) {
            // The lines must be brought to the current lot before they are counted: lots with 2, 0
            // and 3 lines give 5.
            lines.FollowMaster();
            n += lines.RecordCount();
        }
        if (bm && lots.BookmarkValid(bm)) lots.GotoBookmark(bm);
        lots.EnableControls();
        // Brings the package lines back to the restored lot; otherwise they would still belong to
        // the last one counted.
        lines.FollowMaster();
        return n;
    };
    links.PrepareLabels = [this](int index, int aantal) { return labelPages(index, aantal); };
    TLEVLabAmountsForm form(links, m_settings, m_host.Window());
    form.setWindowTitle(QStringLiteral("Afleverings fustlabel aantallen,  report: ") +
                        QFileInfo(m_report->TemplateFile).fileName());
    if (!ExecLabelDialog(form)) return false;
    const int aantal = form.Aantal();
    // An index of -1, with nothing selected, becomes the first option.
    m_report->SetVariableValue(QStringLiteral("PrintLabelIndex"),
                               std::max(0, form.LabelPrintOptperInzetRgroup->ItemIndex()));
    m_report->SetVariableValue(QStringLiteral("AantalPerPartijRegel"), aantal);
    m_report->SetVariableValue(QStringLiteral("PrintOpmIndex"),
                               std::max(0, form.LevLabOpmOption->ItemIndex()));
    m_report->SetVariableValue(QStringLiteral("EigenOpm"), form.LabelOpmMemo->toPlainText());
    const TField *id = m_host.Partijregels().FindField(QStringLiteral("ID"));
    // The current package line is passed as a number, with 0 when the dataset has no ID field.
    m_report->SetVariableValue(QStringLiteral("CurPregelID"), id ? id->AsFloat() : 0.0);
    return true;
}

bool TNotaReportPrinter::prepareExportFolder(const QString &folder)
{
    // An existing folder passes mkpath as well, so the write test is what catches a folder without
    // rights.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable()) {
        MessageDlg(QStringLiteral("De exportmap \"%1\" kan niet aangemaakt of beschreven worden; er is niets "
                                  "geëxporteerd.")
                       .arg(QDir::toNativeSeparators(folder)),
                   TMsgDlgType::mtError, mbOK, mbOK, m_host.Window());
        return false;
    }
    return true;
}

bool TNotaReportPrinter::act(QWidget *button)
{
    const int tag = ControlTag(button);
    // Tag 4 only lays the report out.
    if (tag == 4) return m_report->Prepare();
    return ActOnReport(*m_report, tag, ConfigurePrinter, m_host.Window());
}

bool TNotaReportPrinter::silentPdf()
{
    if (!m_module) return false;
    // The flag belongs to the shared module, so the guard clears it on every way out; left on, it
    // would also affect later exports.
    m_module->NoBeforeExport = true;
    const auto clear = qScopeGuard([this] { m_module->NoBeforeExport = false; });
    TReportExportFilter &pdf = *m_module->frxPDFExport1;
    pdf.FileName = ExportFolder + ExportFile + QStringLiteral(".PDF");
    pdf.DefaultPath = ExportFolder;
    try {
        if (!m_report->Prepare()) return false;
        pdf.ShowDialog = false;
        // The filter is shared with exports that do ask the user, so its dialog is switched on
        // again even when the export fails or throws.
        const auto dialogBack = qScopeGuard([&pdf] { pdf.ShowDialog = true; });
        if (!pdf.Export(*m_report)) return false;
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, m_host.Window());
        return false;
    }
    // Taken from the filter after a successful export. Since run empties this field at the start,
    // a failed job leaves it empty.
    WrittenFile = pdf.LastFile();
    return true;
}
