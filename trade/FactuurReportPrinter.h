#pragma once
// The print job of the invoice window: the invoice of one note or of several notes of one buyer,
// from the standard template or a user's, to preview, printer or designer, and from the preview
// to the buyer's mail as PDF.
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;
class TAflevDMod;
class TPXRegistry;
class TQuery;
class TReport;
class TReportMailExport;

// What the job needs of the invoice window.
class IFactuurReportHost
{
public:
    virtual ~IFactuurReportHost() = default;
    // The notes on the invoice (report dataset "Facturen") and their delivered lots
    // ("FactuurPartijen", following the notes); the job sets the notes' SQL.
    virtual TQuery &Facturen() = 0;
    virtual TQuery &FactuurPartijen() = 0;
    // The script the notes' SQL starts with.
    virtual QString FactuurScript() const = 0;
    // The chosen notes in the order they were chosen; none: the open note alone.
    virtual QList<qint64> SelectedNotaIds() const = 0;
    virtual qint64 OpenNotaID() const = 0;
    virtual int InvoiceType() const = 0;
    virtual bool BTWenVoorschotPerNota() const = 0;
    // The note window's invoice number (the mail's subject).
    virtual QString NoteFactuurNr() const = 0;
    // Pending edits of the window's grid.
    virtual void PostPending() {}
    // The owner of the job's dialogs.
    virtual QWidget *Window() = 0;
};

class TFactuurReportPrinter
{
public:
    // module: the trade module whose export defaults, PDF and mail export and designer the job
    // uses (may be null in tests); settings: the settings store (null: the program's).
    TFactuurReportPrinter(IFactuurReportHost &host, TAflevDMod *module, TPXRegistry *settings = nullptr);
    ~TFactuurReportPrinter();

    // The template folder (reports folder + "factuur/"), made when missing.
    QString FactuurReportsPath;

    // Previews (tag 0 and 1), designs (2) or prints (3) the invoice; false when nothing was done.
    bool PrintPreviewDesignReport(QWidget *button);
    // The mail export's hook while the invoice is previewed: the PDF named as the export
    // defaults, addressed to the first invoice note's buyer; no address refuses ("Error MAIL 3")
    // and keeps the PDF in the invoice folder.
    void FactuurExportHook(TReportMailExport &mail);

    TReport &FactuurfrxReport() { return *m_report; }

    // What the last job decided (tests read these).
    QString TemplateFile, ExportFolder, ExportFile, PrinterName, MailAddress, KeptFile;
    int Copies = 1;
    // Replaceable steps (tests): the layout choice (as SelectReportDesign) and the printer.
    std::function<int(QWidget *control, const QString &settingsKey, const QString &folder, QString &fileName)>
        SelectDesign;
    std::function<void(QPrinter &printer)> ConfigurePrinter;

private:
    bool run(QWidget *button);
    bool loadTemplate(const QString &file);
    bool openInvoiceNotas();
    void setExportDefaults();
    void setTotals();
    bool act(QWidget *button);
    QString setting(const QString &name, const QString &def = QString()) const;
    TPXRegistry &settings() const;

    IFactuurReportHost &m_host;
    TAflevDMod *m_module;
    TPXRegistry *m_settings;
    std::unique_ptr<TReport> m_report;
};
