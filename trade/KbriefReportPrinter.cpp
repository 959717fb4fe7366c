/*
 * Turns a purchase letter into a printed, previewed or mailed letter, packing list, lot card or
 * set of labels. PrintPreviewDesignReport leads the job: the host posts the edits and supplies the
 * lots and queries, a design is chosen and loaded, datasets and variables are bound to it, and run
 * performs the action asked for. Report, series pages and export names are members kept between
 * calls. The order matters: loading precedes binding, and the export defaults are set before the
 * mail hook reads them.
 */
#include "trade/KbriefReportPrinter.h"

#include "components/NumFld.h"
#include "components/NumInpDlgForm.h"
#include "components/PXReg.h"
#include "core/QVglobal.h"
#include "core/RegForm.h"
#include "core/ReportDesignSelectForm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExportFilter.h"
#include "platform/report/ReportMailExport.h"
#include "platform/report/ReportPrint.h"
#include "platform/ui/Message.h"
#include "trade/AflevDM.h"
#include "trade/OrderAttachments.h"
#include "trade/PrintEditReportFrame.h"
#include "trade/ReportJobSteps.h"
#include "trade/TradeReportVariables.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QScopeGuard>
#include <cmath>

namespace {

QString percentText(double p)
{
    return FloatToStr(p) + QLatin1Char('%');
}

} // namespace

// Yields the current lot in one row, with a constant package count of 1. Missing product, size,
// stock or condition data leaves empty columns instead of dropping the row; a missing letter does
// drop it. For the alternative size the lot's own choice goes first, then the earliest delivery
// lot by ID that has one, and last the ordinary size.
const QString TKbriefReportPrinter::LabelsSQL = QStringLiteral(
    "SELECT KBP.ID, KBP.PRODUCTCODE, KBP.QTYPERFUSTVOORK, KBP.KBPARTIJNR, 1 AS FUSTCOUNT, K.KOOPBRIEFNR,\n"
    "  KBP.OPM, PC.PRODUCTNAAM, PC.CULTIVAR, PC.SOORT, PC.GESLACHT, SZ.SIZENAME,\n"
    "  COALESCE(SA.SIZENAME, (SELECT FIRST 1 S2.SIZENAME FROM LEVPARTIJEN L2 JOIN SIZES S2 ON\n"
    "    (S2.SIZECODE = L2.ALTSIZECODE) WHERE L2.ID_KBPARTIJEN = KBP.ID ORDER BY L2.ID), SZ.SIZENAME)\n"
    "    AS ALTSIZENAME,\n"
    "  CD.\"CertifNr\" AS CERTIFNR, CAST(CD.\"Country_of_Origin\" AS VARCHAR(3)) AS LANDCODE,\n"
    "  AM.\"Omschrijving\" AS AMVRIJCOND, KL.\"Omschrijving\" AS KLASSECOND\n"
    "FROM KBPARTIJEN KBP\n"
    "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
    "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
    "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = KBP.SIZECODE)\n"
    "LEFT JOIN SIZES SA ON (SA.SIZECODE = KBP.ALTSIZECODE)\n"
    "LEFT JOIN CSIZES CS ON (CS.\"ID\" = KBP.ID_CSIZES)\n"
    "LEFT JOIN CDATA CD ON (CD.\"ID\" = COALESCE(CS.IDCDATA, KBP.ID_CDATA))\n"
    "LEFT JOIN CONDITIES AM ON (AM.\"Code\" = CD.AMVRIJCODE)\n"
    "LEFT JOIN CONDITIES KL ON (KL.\"Code\" = CD.\"Klasse\")\n"
    "WHERE KBP.ID = :ID");

// Looks for one percentage that holds for the whole letter. Two notes of 70 give "70%" and "30%";
// 70 and 50 have no common text, so both parts are empty. A letter without notes uses the default.
TKbriefReportPrinter::TDownPaymentTexts
TKbriefReportPrinter::DownPaymentTexts(const QList<double> &notePercents, double defaultPerc)
{
    double p = -1;
    for (double perc : notePercents) {
        if (p == -1) {
            // The first percentage replaces the -1 marker; the later ones are compared with it,
            // within a tolerance for floating-point noise.
            p = perc;
        } else if (std::abs(perc - p) > 1e-14) {
            return {};
        }
    }
    if (p == -1) p = defaultPerc;
    return {percentText(p), percentText(100 - p)};
}

// Counts the packages needed, rounded up: 750 at 200 per package is 3.75 and gives 4, and 800
// gives exactly 4. The deduction of 1e-9 stops rounding noise from adding a label. A package
// quantity near zero skips the division, and the result is at least 1.
int TKbriefReportPrinter::ProposedLabelCount(double qtyVerkocht, double qtyPerFust)
{
    if (qtyPerFust <= 0.01) return 1;
    return std::max(1, int(std::ceil(qtyVerkocht / qtyPerFust - 1e-9)));
}

// Host and trade module are held by reference and must outlive the printer. Settings may be null,
// which selects the program's own. Report and series exist from the start, both empty.
TKbriefReportPrinter::TKbriefReportPrinter(IKbriefReportHost &host, TAflevDMod &trade, TPXRegistry *settings)
    : m_host(host), m_trade(trade), m_settings(settings), m_report(std::make_unique<TReport>()),
      m_series(std::make_unique<TPreparedReport>())
{
}

// Defined here, where the included headers make the report types complete, as a unique_ptr needs
// that to delete its object.
TKbriefReportPrinter::~TKbriefReportPrinter() = default;

// The one place that decides between the settings passed in and the program's; it is asked at each
// use, so nothing is cached.
TPXRegistry &TKbriefReportPrinter::settings() const
{
    return m_settings ? *m_settings : AppSettings();
}

QString TKbriefReportPrinter::setting(const QString &name, const QString &def) const
{
    return settings().ReadString(name, def);
}

// The path is recorded before loading and so also names a template that failed to load. Messages
// appear over the host's window.
bool TKbriefReportPrinter::loadTemplate(const QString &file)
{
    TemplateFile = file;
    return LoadReportTemplate(m_report, file, m_host.Window());
}

// Gives the loaded report the values that are in no dataset. It reads the notes and asks the host
// about the lots, so the host's data must be up to date by then.
void TKbriefReportPrinter::setVariables(bool labels)
{
    TPXRegistry &reg = settings();
    SetCompanyReportVariables(*m_report, reg);
    if (labels) {
        m_report->SetVariableValue(QStringLiteral("PrintOpmIndex"), 2);
        m_report->SetVariableValue(QStringLiteral("EigenOpm"), setting(QStringLiteral("LabelOpmMemo")));
        // The down-payment variables get empty texts on labels, and the early return leaves out
        // the notes, the conditions check and the total.
        for (const char *v : {"VoorschotPercText", "RestVoorschotPercText", "RestValutaDatumText"})
            m_report->SetVariableValue(QLatin1String(v), QString());
        return;
    }
    // The notes' down-payment percentages and their common valuta date.
    QList<double> percents;
    QString valuta;
    bool sameValuta = true;
    TDataSet *notes = m_trade.qryKBriefNotas;
    if (notes->Active()) {
        const TBookmark mark = notes->GetBookmark();
        notes->DisableControls();
        // Reading the notes moves the module's current row. The guard returns to it and re-enables
        // the controls even when the loop ends in an exception.
        const auto restore = qScopeGuard([&] {
            if (mark && notes->BookmarkValid(mark)) notes->GotoBookmark(mark);
            notes->EnableControls();
        });
        for (notes->First(); !notes->Eof(); notes->Next()) {
            percents << notes->FieldByName(QStringLiteral("VOORSCHOTPERC"))->AsFloat();
            const TField *v = notes->FindField(QStringLiteral("VALUTADATE"));
            // A note without a date, or a dataset without the field, yields an empty text. That
            // text takes part in the comparison, so a dated and an undated note do not share a
            // date.
            const QString date = v && !v->IsNull() ? DateToStr(v->AsDateTime()) : QString();
            if (percents.size() == 1)
                valuta = date;
            else if (date != valuta)
                sameValuta = false;
        }
    }
    const TDownPaymentTexts texts =
        DownPaymentTexts(percents, reg.ReadFloat(QStringLiteral("VoorschotPercHV"), 85));
    m_report->SetVariableValue(QStringLiteral("VoorschotPercText"), texts.Voorschot);
    m_report->SetVariableValue(QStringLiteral("RestVoorschotPercText"), texts.Rest);
    // Once one date differs the flag stays false, and the variable prints empty rather than
    // showing the first note's date.
    m_report->SetVariableValue(QStringLiteral("RestValutaDatumText"), sameValuta ? valuta : QString());
    m_report->SetVariableValue(QStringLiteral("InkoopVerkoop"),
                               m_host.IsPurchase() ? QStringLiteral("Inkoop") : QStringLiteral("Verkoop"));
    // The host's answer is inverted: the variable is true when the conditions vary between the
    // lots.
    m_report->SetVariableValue(QStringLiteral("FixedCondVariable"), !m_host.AllLotsSameConditions());
    // A variable prints as it stands: the total goes as money text.
    m_report->SetVariableValue(QStringLiteral("KBTotaal"),
                               FormatFloat(QStringLiteral("#,##0.00"), m_host.LotPriceTotal()));
}

// Prepares and runs one print job. The caller states the kind of report and whether it is mailed;
// the control serves the design selection and its tag picks the action in run. Each early return
// leaves through the guards set up before it, and false covers a cancelled question as well as a
// failure.
bool TKbriefReportPrinter::PrintPreviewDesignReport(TKbriefReportKind kind, QWidget *control, bool mail,
                                                    bool NoDesignSelectForm, bool FirstPage, bool LastPage,
                                                    int ListX, int ListY)
{
    const bool labels = kind == TKbriefReportKind::krkLabels;
    const bool packing = kind == TKbriefReportKind::krkPackingList;
    const bool purchase = m_host.IsPurchase();
    TAflevDMod &m = m_trade;
    TQuery &labelsQuery = m_host.LabelsQuery();
    TQuery &letterConditions = m_host.LetterConditionsReport();
    TQuery &lotConditions = m_host.LotConditionsReport();
    const auto letterField = [&m](const char *name) {
        return m.qryKBrieven->FieldByName(QString::fromLatin1(name));
    };
    // Asks the host for its lots at each call and reads from the row that is current then, so the
    // label steps depend on the lot the user is on.
    const auto lotField = [this](const char *name) {
        return m_host.Lots().FieldByName(QString::fromLatin1(name));
    };

    // Pending edits posted; for the letter prints the letter, its lots and conditions read again.
    m_host.BeginPrint(labels);
    // Set right after the host has begun the print, so that later returns and exceptions all close
    // the host's three queries.
    const auto closeQueries = qScopeGuard([&] {
        labelsQuery.Close();
        letterConditions.Close();
        lotConditions.Close();
    });
    // The two condition queries feed the letter, packing list and lot card. They are closed before
    // opening so that they read the posted state; the labels have no need of them.
    if (!labels) {
        letterConditions.Close();
        letterConditions.Open();
        lotConditions.Close();
        lotConditions.Open();
    }

    // The report folders; the folder, template, export name and copies setting of this print (letter, packing
    // list or lot card, labels).
    const QString reports = ReportFolderPath(ReportsFolder);
    // All three folders are made whichever report is printed; an existing one is no error.
    for (const char *sub : {"kbrief/", "paklijst/", "partijkaart/"})
        QDir().mkpath(reports + QLatin1String(sub));
    const QString number = letterField("KOOPBRIEFNR")->AsString();
    QString folder, templateName, exportName = number, countSetting;
    if (packing) {
        // A purchase prints the lot card and a sale the packing list, each with its own folder,
        // template and copies setting. For number 1234 the export is called "Partijkaart1234" or
        // "Paklijst1234".
        folder = reports + (purchase ? QStringLiteral("partijkaart/") : QStringLiteral("paklijst/"));
        templateName = purchase ? QStringLiteral("pkaart.fr3") : QStringLiteral("paklijst.fr3");
        exportName = (purchase ? QStringLiteral("Partijkaart") : QStringLiteral("Paklijst")) + number;
        countSetting =
            purchase ? QStringLiteral("PartijkaartPrintCount") : QStringLiteral("PaklijstPrintCount");
    } else if (labels) {
        // The question is asked when the setting is on, which it is not by default, and the
        // current lot has no stock record to take the certificate number from. Anything but Ok
        // stops before a folder or design is touched.
        if (settings().ReadBool(QStringLiteral("LabelPrintVoorraadKoppelControle"), false) &&
            lotField("CDATA_ID")->IsNull() &&
            MessageDlg(
                QStringLiteral("Nog niet alle partijen aan voorraad gekoppeld. Hierdoor komt er geen "
                               "certificaatnr. op de labels.\r\nKlik op Annuleer om af te breken en de "
                               "voorraad koppeling in orde te maken of op Ok om toch door te gaan."),
                TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, m_host.Window()) != mrOk)
            return false;
        folder = reports + QStringLiteral("levlabel/");
        QDir().mkpath(folder);
        templateName = QStringLiteral("levlabel.fr3");
    } else {
        folder = reports + QStringLiteral("kbrief/");
        templateName = QStringLiteral("Kbrief.fr3");
        countSetting = QStringLiteral("KoopbriefPrintCount");
    }

    // The export folder under the agent party's name, both names made safe.
    const QString exportFile =
        OrderAttachmentPath(OrderAttachmentsFolder, letterField("AGENTNAME")->AsString(), exportName);
    if (exportFile.isEmpty()) {
        MessageDlg(QStringLiteral("De exportmap van deze koopbrief kan niet bepaald worden; er is niets "
                                  "geprint."),
                   TMsgDlgType::mtError, mbOK, mbOK, m_host.Window());
        return false;
    }
    // The path holds both folder and name: the folder goes to ExportFolder with its ending made
    // fit for appending, the last part to ExportFile.
    ExportFolder = ReportFolderPath(QFileInfo(exportFile).path());
    QDir().mkpath(ExportFolder);
    if (!labels) ExportFile = QFileInfo(exportFile).fileName();
    // KbriefExportHook takes file name and folder from the module rather than from this object, so
    // the values are handed over before run.
    m.ReportExportDefaultPath = ExportFolder;
    m.ReportExportDefaultFileName = ExportFile;

    // The design: the user's choice from the print's folder, else the standard template.
    const QString key =
        QStringLiteral("Std") + QFileInfo(templateName).completeBaseName() + QStringLiteral("Report");
    QString chosen;
    // SelectDesign, when set, answers instead of the dialog; either way the chosen name comes back
    // through the reference argument.
    const auto select = SelectDesign
                            ? SelectDesign
                            : [](QWidget *c, const QString &k, const QString &f, QString &n, int x, int y,
                                 bool noChoice) { return SelectReportDesign(c, k, f, n, x, y, noChoice); };
    // The setting key follows the template: "paklijst.fr3" becomes "StdpaklijstReport". An empty
    // choice with Ok leaves the standard template in force, and another result ends the job.
    if (select(control, key, folder, chosen, ListX, ListY, NoDesignSelectForm) != mrOk) return false;
    QString file = ReportFolderPath(StdReportsFolder) + templateName;
    if (!chosen.isEmpty()) {
        file = OrderAttachmentPath(folder, QStringLiteral("."), chosen);
        if (file.isEmpty()) file = folder + chosen;
        // A chosen design replaces the template name as well, so that the two paths set after
        // loading refer to that design.
        templateName = QFileInfo(file).fileName();
    }
    if (!loadTemplate(file)) return false;
    // Set after loading, on the report that was loaded. The first path lies in the print's folder
    // even if the design came from the standard folder, and the second is its counterpart there.
    m_report->TemplateFile = folder + templateName;
    m_report->StdTemplateFile = ReportFolderPath(StdReportsFolder) + QFileInfo(templateName).fileName();

    // The datasets under the names and with the field names the templates use.
    const TReport::TFieldAliases condition{{QStringLiteral("Omschrijving"), QStringLiteral("OMSCHRIJVING")}};
    m_report->SetDataSet(QStringLiteral("KB"), m.qryKBrieven,
                         {{QStringLiteral("KBCOUNT"), QStringLiteral("AantalKBpartijen")}});
    // The host's own lots dataset is bound, not a copy, so the report prints the rows in the state
    // the host holds them.
    m_report->SetDataSet(QStringLiteral("P"), &m_host.Lots(), LotReportAliases());
    m_report->SetDataSet(QStringLiteral("KB_Cond"), &letterConditions, condition);
    m_report->SetDataSet(QStringLiteral("P_Cond"), &lotConditions, condition);
    m_report->SetDataSet(QStringLiteral("P_BetCond"), &m_host.LotPayConditions());
    // Comes after loadTemplate because the values are set on the loaded report.
    setVariables(labels);

    // The designer opens and saves in the print's folder.
    SetDesignerFolder(&m, folder);

    // Printer and copies: labels ask how many per package line, the others take the copies setting.
    TPXRegistry &reg = settings();
    if (labels) {
        // The lot as the label template reads it, in the letter's own transaction: nothing is
        // committed, so Cancel still undoes the letter.
        labelsQuery.Close();
        labelsQuery.SetSQL(LabelsSQL);
        // The parameter exists once the SQL text is set, so the binding stands between SetSQL and
        // Open.
        labelsQuery.ParamByName(QStringLiteral("ID")).SetAsLargeInt(lotField("ID")->AsLargeInt());
        labelsQuery.Open();
        // The lot in the shape of the note's label views.
        const TReport::TFieldAliases lot{{QStringLiteral("KBPARTIJNR"), QStringLiteral("Partijnr")},
                                         {QStringLiteral("KOOPBRIEFNR"), QStringLiteral("NOTANR")}};
        // The label templates expect a lot, a note and a note line. The single row is bound under
        // all three names, with aliases that present the letter number as NOTANR and the preferred
        // package quantity as QTYPERFUST.
        m_report->SetDataSet(QStringLiteral("Partijen"), &labelsQuery, lot);
        m_report->SetDataSet(QStringLiteral("Notas"), &labelsQuery, lot);
        m_report->SetDataSet(QStringLiteral("Partijregels"), &labelsQuery,
                             {{QStringLiteral("QTYPERFUSTVOORK"), QStringLiteral("QTYPERFUST")}});
        // The note's number on a note's labels is the letter's number here.
        m_report->SetVariableValue(QStringLiteral("LabelDocument"), QStringLiteral("Koopbrief"));
        double value =
            ProposedLabelCount(lotField("QTYVERKOCHT")->AsFloat(), lotField("QTYPERFUSTVOORK")->AsFloat());
        // The dialog starts at the proposed count and accepts 1 to 10000. ExecLabelCount can stand
        // in for it; returning false cancels the labels.
        const auto ask = ExecLabelCount ? ExecLabelCount : [this](double &v) {
            TNumInpDlgForm dlg(m_host.Window());
            dlg.setWindowTitle(QStringLiteral("Aantal te printen labels"));
            dlg.Label1->setText(QStringLiteral("(Fust voorkeur bepaalt aantal per fust)"));
            if (TNumFldBoundLabel *l = dlg.NumFld1->EditLabel()) l->SetCaption(QStringLiteral("Aantal"));
            dlg.NumFld1->SetParType(ptCount);
            dlg.NumFld1->SetMax(10000);
            dlg.NumFld1->SetMin(1);
            dlg.NumFld1->SetValue(v);
            if (dlg.exec() != mrOk) return false;
            v = double(dlg.NumFld1->Value());
            return true;
        };
        // Tests the bounds once more, as a count from ExecLabelCount has not passed the dialog's
        // limits.
        if (!ask(value) || value < 1 || value > 10000) return false;
        m_report->SetVariableValue(QStringLiteral("AantalPerPartijRegel"), std::max(1, int(value)));
        PrinterName = setting(QStringLiteral("LabelPrinter"));
        // Labels repeat through the count variable, so the template's own number of copies is kept
        // and merely recorded here.
        Copies = m_report->PrintOptions.Copies;
    } else {
        PrinterName = setting(QStringLiteral("ReportPrinter"));
        // At least one copy is printed, whatever the setting holds: 0 and -2 both become 1.
        Copies = std::max(1, reg.ReadInteger(countSetting, 1));
        m_report->PrintOptions.Copies = Copies;
    }
    m_report->PrintOptions.PrinterName = ResolvePrinterName(PrinterName);

    // The mail export addresses the trading partner while this job's report is previewed;
    // afterwards it is as it was.
    TReportMailExport *mailExport = m.frxMailExport1;
    std::function<void(TReportMailExport &)> previousHook;
    // Labels are not addressed to the trading partner, so the mail component keeps its hook then.
    // Otherwise the old hook is saved, because the component is shared through the trade module.
    if (mailExport && !labels) {
        previousHook =
            std::exchange(mailExport->OnBeginExport, [this](TReportMailExport &x) { KbriefExportHook(x); });
    }
    const auto restoreHook = qScopeGuard([&] {
        // Skips the restore in the same cases in which no hook was exchanged; without this test an
        // empty function would overwrite the hook of another job.
        if (!mailExport || labels) return;
        mailExport->OnBeginExport = std::move(previousHook);
        mailExport->Address.clear();
        mailExport->Subject.clear();
        mailExport->FileName.clear();
        mailExport->DefaultPath.clear();
    });

    // Preview, print or design the report.
    return run(control, mail, NoDesignSelectForm, FirstPage, LastPage);
}

// Links the lots' field names to those the templates contain; two pairs, for Teeltwijze and
// STUKSPRICE, change more than the case. The static list is filled once and returned by reference.
const std::vector<std::pair<QString, QString>> &TKbriefReportPrinter::LotReportAliases()
{
    static const TReport::TFieldAliases aliases = [] {
        const std::pair<const char *, const char *> names[] = {
            {"Teeltwijze", "TeeltwijzeID"},
            {"QTYGELEVERD", "QtyGeleverd"},
            {"QTYUITVAL", "QtyUitval"},
            {"QTYTEKORT", "QtyTekort"},
            {"QTYRETOUR", "QtyRetour"},
            {"ARTIKELOMSCHR", "Artikelomschr"},
            {"SELLUNITCODE", "SellUnitCode"},
            {"SELLUNITPRICE", "SellUnitPrice"},
            {"SELLUNITQTY", "SellUnitQty"},
            {"SIZECODE", "SizeCode"},
            {"FUSTCODEVOORKEUR", "Fustcodevoorkeur"},
            {"CONDVAR", "CondVar"},
            {"KLASSE", "Klasse"},
            {"STUKSPRICE", "Stuksprijs"},
            {"OPM", "Opm"},
        };
        TReport::TFieldAliases out;
        for (const auto &[field, alias] : names)
            out.emplace_back(QLatin1String(field), QLatin1String(alias));
        return out;
    }();
    return aliases;
}

// Performs the action on the bound report. A series goes first and ignores mail and tag: its pages
// gather in m_series over several calls and leave as one print job at the last one.
bool TKbriefReportPrinter::run(QWidget *control, bool mail, bool series, bool firstPage, bool lastPage)
{
    try {
        if (series) {
            // Also discards pages left behind by a series that broke off before its last letter.
            if (firstPage) m_series->Clear();
            if (!m_report->Prepare()) return false;
            m_series->Append(m_report->PreparedPages());
            if (!lastPage) return true;
            // The series already includes this letter's pages, so the assignment loses none.
            // Clearing afterwards leaves the collection empty for the next series.
            m_report->PreparedPages() = *m_series;
            m_series->Clear();
            return printPrepared();
        }
        // Mail is decided by the caller's flag before the tag is looked at, so the tag of a mail
        // button has no effect.
        if (mail) return mailReport();
        switch (ControlTag(control)) {
        case 2:
            m_report->Design();
            return true;
        case 3:
            // Printing is skipped when preparing fails, and the failure becomes the result.
            return m_report->Prepare() && printPrepared();
        case 4:
            return m_report->Prepare();
        default:
            m_report->Preview();
            // A preview counts as done when it produced at least one page.
            return m_report->PreparedPageCount() > 0;
        }
    } catch (const EQuivaneError &e) {
        // The program's own errors are shown over the host's window and become false; other types
        // pass through to the caller.
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, m_host.Window());
        return false;
    }
}

// Sends the pages that run has prepared to a new high-resolution printer. ConfigurePrinter gets it
// first, when set, and the print options supply printer name and copies.
bool TKbriefReportPrinter::printPrepared()
{
    QPrinter printer(QPrinter::HighResolution);
    if (ConfigurePrinter) ConfigurePrinter(printer);
    m_report->Print(printer, m_report->PrintOptions);
    return true;
}

// Called by the mail export at its start, while the letter is still the current row. Transaction
// type 1 is a purchase, so the mail goes to the seller; other types go to the buyer.
void TKbriefReportPrinter::KbriefExportHook(TReportMailExport &mail)
{
    TAflevDMod &m = m_trade;
    const auto letterField = [&m](const char *name) {
        return m.qryKBrieven->FieldByName(QString::fromLatin1(name));
    };
    const bool purchase = letterField("TRANSACTIONTYPE")->AsInteger() == 1;
    mail.FileName = m.ReportExportDefaultFileName;
    mail.DefaultPath = m.ReportExportDefaultPath;
    mail.ExportFilter = m.frxPDFExport1;
    mail.Address = letterField(purchase ? "SELLEREMAIL" : "BUYEREMAIL")->AsString().trimmed();
    mail.Subject = QStringLiteral("Koopbrief ") + letterField("KOOPBRIEFNR")->AsString();
    // An address of blanks is empty after trimming. The exception breaks off the export, and
    // mailReport turns it into a message when the mail was started there.
    if (mail.Address.isEmpty())
        throw EQuivaneError(QStringLiteral("Error MAIL 3"),
                            QStringLiteral("Er is geen e-mailadres van de %1 bekend; er is geen e-mail "
                                           "aangemaakt.")
                                .arg(purchase ? QStringLiteral("verkoper") : QStringLiteral("koper")));
}

// Exports the prepared report through the trade module's mail component; without that component it
// returns false quietly.
bool TKbriefReportPrinter::mailReport()
{
    TReportMailExport *mail = m_trade.frxMailExport1;
    if (!mail) return false;
    try {
        // Pages that exist are reused, so Prepare runs when there are none, and a failed Prepare
        // stops before the export.
        if (m_report->PreparedPages().IsEmpty() && !m_report->Prepare()) return false;
        mail->Export(m_report->PreparedPages(), m_report->Options.Title);
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, m_host.Window());
        return false;
    }
    return true;
}
