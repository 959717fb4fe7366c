// The print jobs of the purchase-letter window: the letter, the packing list or lot card and
// the current lot's labels, to preview, printer, designer or as a series; and the letter's mail.
#include "trade/KbriefUnit.h"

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
#include "trade/TradeReportVariables.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QScopeGuard>
#include <cmath>

namespace {

// Brings a folder to forward slashes with one at its end, so that a file name can be appended
// directly: "reports" becomes "reports/". An empty folder stays empty, because a lone slash would
// turn a relative path into one from the root.
QString withSlash(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString percentText(double p)
{
    return FloatToStr(p) + QLatin1Char('%');
}

} // namespace

// Reads one lot by its ID. The inner join needs the letter; the left joins keep the row when
// product, size, stock or condition data is missing. The stock record comes through the lot's
// CSIZES row first and through ID_CDATA otherwise. ALTSIZENAME takes the lot's own alternative
// size, then that of the delivery lot with the lowest ID that has one, then the ordinary size.
const QString TKbriefForm::LabelsSQL = QStringLiteral(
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

// Gives the percentage the notes share and its remainder to 100. Notes of 85 and 85 give "85%" and
// "15%", while 85 and 80 give two empty texts. Without notes the default percentage is used.
TKbriefForm::TDownPaymentTexts TKbriefForm::DownPaymentTexts(const QList<double> &notePercents,
                                                             double defaultPerc)
{
    double p = -1;
    for (double perc : notePercents) {
        // The value -1 stands for "no percentage seen yet", so the first note sets the value the
        // others are compared with.
        if (p == -1) {
            p = perc;
        } else if (std::abs(perc - p) > 1e-14) {
            return {};
        }
    }
    if (p == -1) p = defaultPerc;
    return {percentText(p), percentText(100 - p)};
}

// Divides the sold quantity by the quantity per package and rounds up: 1000 by 250 gives 4, 1001
// by 250 gives 5. The small deduction keeps a quotient like 4.0000000001 at 4. A package quantity
// of at most 0.01 gives 1 without dividing, and a sold quantity of zero is raised to 1.
int TKbriefForm::ProposedLabelCount(double qtyVerkocht, double qtyPerFust)
{
    if (qtyPerFust <= 0.01) return 1;
    return std::max(1, int(std::ceil(qtyVerkocht / qtyPerFust - 1e-9)));
}

// Settings handed to the form go before the program's own; the default comes back when the name
// has no value there.
QString TKbriefForm::reportSetting(const QString &name, const QString &def) const
{
    return (m_reg ? *m_reg : AppSettings()).ReadString(name, def);
}

// Starts a new report for each print, so datasets and variables bound for an earlier one are not
// carried over. It follows that binding must come after this call. On failure the user gets a
// message and the result is false, with the earlier report already replaced.
bool TKbriefForm::loadReportTemplate(const QString &file)
{
    ReportTemplateFile = file;
    m_report = std::make_unique<TReport>();
    QString error;
    if (!QFileInfo(file).isFile()) {
        error =
            QStringLiteral("Report design bestand (%1) niet gevonden").arg(QDir::toNativeSeparators(file));
    } else {
        try {
            m_report->LoadFromFile(file);
        } catch (const EQuivaneError &e) {
            error = QStringLiteral("Report design bestand (%1) niet gevonden\r\n\r\n%2")
                        .arg(QDir::toNativeSeparators(file), e.message());
        }
    }
    if (error.isEmpty()) return true;
    MessageDlg(error, TMsgDlgType::mtError, mbOK, mbOK, this);
    return false;
}

// Fills the variables of the report that loadReportTemplate has just made. The letter, packing
// list and lot card get the down-payment texts, the kind of letter and the total; labels return
// early with a shorter set.
void TKbriefForm::setReportVariables(bool labels)
{
    TPXRegistry &reg = m_reg ? *m_reg : AppSettings();
    SetCompanyReportVariables(*m_report, reg);
    if (labels) {
        m_report->SetVariableValue(QStringLiteral("PrintOpmIndex"), 2);
        m_report->SetVariableValue(QStringLiteral("EigenOpm"), reportSetting(QStringLiteral("LabelOpmMemo")));
        // Labels carry no down payment, so these variables become empty texts and the notes are
        // not read at all.
        for (const char *v : {"VoorschotPercText", "RestVoorschotPercText", "RestValutaDatumText"})
            m_report->SetVariableValue(QLatin1String(v), QString());
        return;
    }
    // The notes' down-payment percentages and their common valuta date.
    QList<double> percents;
    QString valuta;
    bool sameValuta = true;
    TDataSet *notes = m_trade->qryKBriefNotas;
    if (notes->Active()) {
        const TBookmark mark = notes->GetBookmark();
        notes->DisableControls();
        // The loop below moves the current row of a dataset that others use too. The guard puts
        // the row back and switches the controls on again, also when reading a field throws. The
        // bookmark is tested first, as an empty dataset has no row to return to.
        const auto restore = qScopeGuard([&] {
            if (mark && notes->BookmarkValid(mark)) notes->GotoBookmark(mark);
            notes->EnableControls();
        });
        for (notes->First(); !notes->Eof(); notes->Next()) {
            percents << notes->FieldByName(QStringLiteral("VOORSCHOTPERC"))->AsFloat();
            // The date field may be absent from the dataset. An absent or null date counts as an
            // empty text, so one note with a date and one without have no date in common.
            const TField *v = notes->FindField(QStringLiteral("VALUTADATE"));
            const QString date = v && !v->IsNull() ? DateToStr(v->AsDateTime()) : QString();
            // The percentage was appended just above, so a size of 1 marks the first note, whose
            // date becomes the one to compare with.
            if (percents.size() == 1)
                valuta = date;
            else if (date != valuta)
                sameValuta = false;
        }
    }
    // The setting serves as the percentage for a letter without notes; 85 applies when the setting
    // is absent too, which prints as "85%" and "15%".
    const TDownPaymentTexts texts =
        DownPaymentTexts(percents, reg.ReadFloat(QStringLiteral("VoorschotPercHV"), 85));
    m_report->SetVariableValue(QStringLiteral("VoorschotPercText"), texts.Voorschot);
    m_report->SetVariableValue(QStringLiteral("RestVoorschotPercText"), texts.Rest);
    m_report->SetVariableValue(QStringLiteral("RestValutaDatumText"), sameValuta ? valuta : QString());
    m_report->SetVariableValue(QStringLiteral("InkoopVerkoop"), KbriefType == kbtInkoop
                                                                    ? QStringLiteral("Inkoop")
                                                                    : QStringLiteral("Verkoop"));
    // The variable is the negation of the check: it is true when the lots differ in their
    // conditions.
    m_report->SetVariableValue(QStringLiteral("FixedCondVariable"), !AllLotsSameConditions());
    // A variable prints as it stands: the total goes as money text.
    m_report->SetVariableValue(QStringLiteral("KBTotaal"),
                               FormatFloat(QStringLiteral("#,##0.00"), LettersLotPriceTotal()));
}

// Adds up the price field over the rows of the dataset that the report prints as "P", so that the
// total and the printed lots agree. A closed dataset gives 0.
double TKbriefForm::LettersLotPriceTotal()
{
    TDataSet *lots = qryEditKBpartijen;
    if (!lots->Active()) return 0;
    double total = 0;
    const TBookmark mark = lots->GetBookmark();
    lots->DisableControls();
    // Puts the user back on the lot that was current before the pass. That matters beyond the
    // screen, because lotField is used for the current lot in the label print.
    const auto restore = qScopeGuard([&] {
        if (mark && lots->BookmarkValid(mark)) lots->GotoBookmark(mark);
        lots->EnableControls();
    });
    for (lots->First(); !lots->Eof(); lots->Next())
        total += lots->FieldByName(QStringLiteral("Partijprijsverk"))->AsFloat();
    return total;
}

// Runs one print job from the button pressed to the finished output. The frame that holds the
// control decides the kind of print; a null control or one outside both frames means the letter.
// The steps depend on each other: the edits are posted before anything is read, the template is
// loaded before datasets and variables are bound to it, and the printer is set before runReport.
// False means cancelled, failed or nothing produced.
bool TKbriefForm::PrintPreviewDesignReport(QWidget *control, bool NoDesignSelectForm, bool FirstPage,
                                           bool LastPage, int ListX, int ListY)
{
    const bool labels = control && LabelsPrintEditReportFrame->isAncestorOf(control);
    const bool packing = control && PaklijstPrintEditReportFrame->isAncestorOf(control);
    const bool purchase = KbriefType == kbtInkoop;
    TAflevDMod &m = *m_trade;

    // Pending edits posted; for the letter prints the letter, its lots and conditions read again.
    PostPendingKbriefEdits();
    // The guard closes these three queries on each way out, including the early returns for a
    // cancelled dialog or a template that fails to load.
    const auto closeQueries = qScopeGuard([this] {
        KBPlabelsFDQuery->Close();
        qryKB_CONDITIES_Report->Close();
        qryKBP_CONDITIES_Report->Close();
    });
    // Labels read their lot through a query of their own further down, so they skip this. Closing
    // the condition queries before opening them makes them run again on the letter as it now
    // stands.
    if (!labels) {
        m.qryKBrieven->Refresh();
        ApplyKBpartijenSort();
        if (qryAllKBP_CONDITIES->Active()) qryAllKBP_CONDITIES->Refresh();
        qryKB_CONDITIES_Report->Close();
        qryKB_CONDITIES_Report->Open();
        qryKBP_CONDITIES_Report->Close();
        qryKBP_CONDITIES_Report->Open();
    }

    // The report folders; the folder, template, export name and copies setting of this print (letter, packing
    // list or lot card, labels).
    const QString reports = withSlash(ReportsFolder);
    // Creating a folder that already exists counts as success, so this can run at each print. The
    // label folder is made in its own branch.
    for (const char *sub : {"kbrief/", "paklijst/", "partijkaart/"})
        QDir().mkpath(reports + QLatin1String(sub));
    const QString number = letterField("KOOPBRIEFNR")->AsString();
    // The letter and the labels keep the bare letter number as export name. Letter 1234 gives
    // "Paklijst1234" for a sale and "Partijkaart1234" for a purchase. The copies setting stays
    // empty for labels, which do not read it.
    QString folder, templateName, exportName = number, countSetting;
    if (packing) {
        folder = reports + (purchase ? QStringLiteral("partijkaart/") : QStringLiteral("paklijst/"));
        templateName = purchase ? QStringLiteral("pkaart.fr3") : QStringLiteral("paklijst.fr3");
        exportName = (purchase ? QStringLiteral("Partijkaart") : QStringLiteral("Paklijst")) + number;
        countSetting =
            purchase ? QStringLiteral("PartijkaartPrintCount") : QStringLiteral("PaklijstPrintCount");
    } else if (labels) {
        TPXRegistry &reg = m_reg ? *m_reg : AppSettings();
        // The check is off unless the setting turns it on. The conditions are evaluated in order,
        // so the question appears when the setting is on and the current lot has no stock record;
        // any answer but Ok ends the print.
        if (reg.ReadBool(QStringLiteral("LabelPrintVoorraadKoppelControle"), false) &&
            lotField("CDATA_ID")->IsNull() &&
            MessageDlg(
                QStringLiteral("Nog niet alle partijen aan voorraad gekoppeld. Hierdoor komt er geen "
                               "certificaatnr. op de labels.\r\nKlik op Annuleer om af te breken en de "
                               "voorraad koppeling in orde te maken of op Ok om toch door te gaan."),
                TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbOK, this) != mrOk)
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
    // Without a path there is no folder to create or hand to the exports, so the job stops here,
    // before a design is asked for.
    if (exportFile.isEmpty()) {
        MessageDlg(QStringLiteral("De exportmap van deze koopbrief kan niet bepaald worden; er is niets "
                                  "geprint."),
                   TMsgDlgType::mtError, mbOK, mbOK, this);
        return false;
    }
    ReportExportFolder = withSlash(QFileInfo(exportFile).path());
    QDir().mkpath(ReportExportFolder);
    if (!labels) ReportExportFile = QFileInfo(exportFile).fileName();
    // The trade module's defaults are what KbriefExportHook reads when a mail starts, so they have
    // to be in place before runReport.
    m.ReportExportDefaultPath = ReportExportFolder;
    m.ReportExportDefaultFileName = ReportExportFile;

    // The design: the user's choice from the print's folder, else the standard template.
    const QString key =
        QStringLiteral("Std") + QFileInfo(templateName).completeBaseName() + QStringLiteral("Report");
    QString chosen;
    // A function set in SelectDesign takes the place of the selection dialog, with the same
    // arguments and the same result.
    const auto select = SelectDesign
                            ? SelectDesign
                            : [](QWidget *c, const QString &k, const QString &f, QString &n, int x, int y,
                                 bool noChoice) { return SelectReportDesign(c, k, f, n, x, y, noChoice); };
    // The key is built from the template's base name: "pkaart.fr3" gives "StdpkaartReport". Ok
    // with an empty choice means the standard template; any other result ends the job with no
    // report loaded.
    if (select(control, key, folder, chosen, ListX, ListY, NoDesignSelectForm) != mrOk) return false;
    QString file = withSlash(StdReportsFolder) + templateName;
    if (!chosen.isEmpty()) {
        file = OrderAttachmentPath(folder, QStringLiteral("."), chosen);
        if (file.isEmpty()) file = folder + chosen;
        templateName = QFileInfo(file).fileName();
    }
    if (!loadReportTemplate(file)) return false;
    // The template path points into the print's own folder even when the design was read from the
    // standard folder. The standard path keeps the same file name, so the two belong together.
    m_report->TemplateFile = folder + templateName;
    m_report->StdTemplateFile = withSlash(StdReportsFolder) + QFileInfo(templateName).fileName();

    // The datasets under the names and with the field names the templates use.
    const TReport::TFieldAliases condition{{QStringLiteral("Omschrijving"), QStringLiteral("OMSCHRIJVING")}};
    // In the alias lists the dataset's field name comes first and the name used by the templates
    // second: KBCOUNT is reached as AantalKBpartijen.
    m_report->SetDataSet(QStringLiteral("KB"), m.qryKBrieven,
                         {{QStringLiteral("KBCOUNT"), QStringLiteral("AantalKBpartijen")}});
    m_report->SetDataSet(QStringLiteral("P"), qryEditKBpartijen, LotReportAliases());
    m_report->SetDataSet(QStringLiteral("KB_Cond"), qryKB_CONDITIES_Report, condition);
    m_report->SetDataSet(QStringLiteral("P_Cond"), qryKBP_CONDITIES_Report, condition);
    m_report->SetDataSet(QStringLiteral("P_BetCond"), qryKBP_PAYCONDITIES);
    setReportVariables(labels);

    // The designer opens and saves in the print's folder.
    if (m.frxDesigner1) {
        m.frxDesigner1->OpenDir = folder;
        m.frxDesigner1->SaveDir = folder;
        m.frxDesigner1->DefaultLandscape = false;
    }

    // Printer and copies: labels ask how many per package line, the others take the copies setting.
    TPXRegistry &reg = m_reg ? *m_reg : AppSettings();
    if (labels) {
        // The lot as the label template reads it, in the letter's own transaction: nothing is
        // committed, so Cancel still undoes the letter.
        KBPlabelsFDQuery->Close();
        // The ID is bound after the text is set, since the parameter belongs to that text.
        // lotField supplies the current lot, so one lot is printed at a time.
        KBPlabelsFDQuery->SetSQL(LabelsSQL);
        KBPlabelsFDQuery->ParamByName(QStringLiteral("ID")).SetAsLargeInt(lotField("ID")->AsLargeInt());
        KBPlabelsFDQuery->Open();
        // The lot in the shape of the note's label views.
        const TReport::TFieldAliases lot{{QStringLiteral("KBPARTIJNR"), QStringLiteral("Partijnr")},
                                         {QStringLiteral("KOOPBRIEFNR"), QStringLiteral("NOTANR")}};
        // One query row plays three parts: the lot, the note and the note line. That lets a
        // template designed for a note's labels print a lot of a letter, with the letter number in
        // the place of the note number.
        m_report->SetDataSet(QStringLiteral("Partijen"), KBPlabelsFDQuery, lot);
        m_report->SetDataSet(QStringLiteral("Notas"), KBPlabelsFDQuery, lot);
        m_report->SetDataSet(QStringLiteral("Partijregels"), KBPlabelsFDQuery,
                             {{QStringLiteral("QTYPERFUSTVOORK"), QStringLiteral("QTYPERFUST")}});
        double value =
            ProposedLabelCount(lotField("QTYVERKOCHT")->AsFloat(), lotField("QTYPERFUSTVOORK")->AsFloat());
        // A function set in ExecLabelCount replaces the dialog. Both get the proposed count, may
        // change it, and return false to cancel; the dialog leaves the value alone in that case.
        const auto ask = ExecLabelCount ? ExecLabelCount : [this](double &v) {
            TNumInpDlgForm dlg(this);
            dlg.setWindowTitle(QStringLiteral("Aantal te printen labels"));
            dlg.Label1->setText(QStringLiteral("(Fust voorkeur bepaalt aantal per fust)"));
            if (TNumFldBoundLabel *l = dlg.NumFld1->EditLabel()) l->SetCaption(QStringLiteral("Aantal"));
            dlg.NumFld1->SetParType(ptCount);
            dlg.NumFld1->SetMin(1);
            dlg.NumFld1->SetMax(10000);
            dlg.NumFld1->SetValue(v);
            if (dlg.exec() != mrOk) return false;
            v = double(dlg.NumFld1->Value());
            return true;
        };
        // The range is tested again because a replacement function is not bound by the limits of
        // the dialog's field.
        if (!ask(value) || value < 1 || value > 10000) return false;
        // The count travels as a report variable, with any fraction cut off: 4.7 becomes 4. The
        // number of copies stays what the template says.
        m_report->SetVariableValue(QStringLiteral("AantalPerPartijRegel"), std::max(1, int(value)));
        ReportPrinterName = reportSetting(QStringLiteral("LabelPrinter"));
        ReportCopies = m_report->PrintOptions.Copies;
    } else {
        ReportPrinterName = reportSetting(QStringLiteral("ReportPrinter"));
        // A copies setting that is missing, zero or negative still gives one copy.
        ReportCopies = std::max(1, reg.ReadInteger(countSetting, 1));
        m_report->PrintOptions.Copies = ReportCopies;
    }
    m_report->PrintOptions.PrinterName = ResolvePrinterName(ReportPrinterName);

    // The mail export addresses the trading partner while this job's report is previewed;
    // afterwards it is as it was.
    TReportMailExport *mail = m.frxMailExport1;
    std::function<void(TReportMailExport &)> previousHook;
    if (mail && !labels) {
        // The hook in use is kept and replaced by one that refers to this form. The mail component
        // belongs to the trade module, so the earlier hook has to come back before this job ends.
        previousHook =
            std::exchange(mail->OnBeginExport, [this](TReportMailExport &x) { KbriefExportHook(x); });
    }
    const auto restoreHook = qScopeGuard([&] {
        // The test mirrors the one above: where no hook was exchanged, none is put back. Clearing
        // the fields keeps this partner's address and file name out of a later mail.
        if (!mail || labels) return;
        mail->OnBeginExport = std::move(previousHook);
        mail->Address.clear();
        mail->Subject.clear();
        mail->FileName.clear();
        mail->DefaultPath.clear();
    });

    // Preview, print or design the report.
    return runReport(control, NoDesignSelectForm, FirstPage, LastPage);
}

// Pairs each dataset field with the name the templates use. Apart from Teeltwijze and STUKSPRICE
// the two names differ in case alone. The list is built at the first call and shared after that,
// so the returned reference stays valid.
const std::vector<std::pair<QString, QString>> &TKbriefForm::LotReportAliases()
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

// Carries out what the button asks on the report set up by PrintPreviewDesignReport. A series of
// three letters takes three calls: the first clears the collection, each adds its pages, and the
// last prints them together as one job.
bool TKbriefForm::runReport(QWidget *control, bool series, bool firstPage, bool lastPage)
{
    try {
        if (series) {
            if (firstPage) m_series->Clear();
            // A letter that cannot be prepared ends the call; pages collected so far stay until a
            // next first page clears them.
            if (!m_report->Prepare()) return false;
            m_series->Append(m_report->PreparedPages());
            if (!lastPage) return true;
            // The last letter's pages are already in the series, so the whole series can replace
            // them. It prints with the printer and copies set for that last letter.
            m_report->PreparedPages() = *m_series;
            m_series->Clear();
            return printPrepared();
        }
        if (control == EmailBitBtn) return mailReport();
        // The control's tag picks the action: 2 opens the designer, 3 prints without preview, 4
        // prepares the pages and stops there, and other values show the preview.
        switch (ControlTag(control)) {
        case 2:
            m_report->Design();
            return true;
        case 3:
            return m_report->Prepare() && printPrepared();
        case 4:
            return m_report->Prepare();
        default:
            m_report->Preview();
            return !m_report->PreparedPages().IsEmpty();
        }
    } catch (const EQuivaneError &e) {
        // Errors of the program's own type end here as a message and false. Other exceptions go on
        // to the caller, after the guards there have cleaned up.
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, this);
        return false;
    }
}

// Expects prepared pages. ConfigurePrinter, when set, can adjust the printer before the report
// prints; printer name and copies come from the print options.
bool TKbriefForm::printPrepared()
{
    QPrinter printer(QPrinter::HighResolution);
    if (ConfigurePrinter) ConfigurePrinter(printer);
    m_report->Print(printer, m_report->PrintOptions);
    return true;
}

// Runs when the mail export begins and fills in file, folder, PDF filter, address and subject from
// the current letter. The mail goes to the other party: the seller for transaction type 1, the
// buyer otherwise.
void TKbriefForm::KbriefExportHook(TReportMailExport &mail)
{
    TAflevDMod &m = *m_trade;
    const bool purchase = letterField("TRANSACTIONTYPE")->AsInteger() == 1;
    mail.FileName = m.ReportExportDefaultFileName;
    mail.DefaultPath = m.ReportExportDefaultPath;
    mail.ExportFilter = m.frxPDFExport1;
    mail.Address = letterField(purchase ? "SELLEREMAIL" : "BUYEREMAIL")->AsString().trimmed();
    mail.Subject = QStringLiteral("Koopbrief ") + letterField("KOOPBRIEFNR")->AsString();
    // The address was trimmed, so one of blanks counts as missing. Throwing is how the hook stops
    // the export, as it has no result to return.
    if (mail.Address.isEmpty())
        throw EQuivaneError(QStringLiteral("Error MAIL 3"),
                            QStringLiteral("Er is geen e-mailadres van de %1 bekend; er is geen e-mail "
                                           "aangemaakt.")
                                .arg(purchase ? QStringLiteral("verkoper") : QStringLiteral("koper")));
}

// Mails the pages already prepared, or prepares them first. The hook must be installed by then,
// since the address is set there. Without a mail component the result is false and no message
// appears.
bool TKbriefForm::mailReport()
{
    TReportMailExport *mail = m_trade->frxMailExport1;
    if (!mail) return false;
    try {
        if (m_report->PreparedPages().IsEmpty() && !m_report->Prepare()) return false;
        mail->Export(m_report->PreparedPages(), m_report->Options.Title);
    } catch (const EQuivaneError &e) {
        MessageDlg(e.message(), TMsgDlgType::mtError, mbOK, mbOK, this);
        return false;
    }
    return true;
}
