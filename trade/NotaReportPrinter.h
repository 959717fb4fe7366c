#pragma once
// The print job of the note window: the delivery or receipt note, the package labels and the
// acid-rot complaint, from the standard template or a user's, to preview, printer, designer or,
// without a button, silently to the PDF the EDIbulb exchange attaches.
#include <QDate>
#include <QString>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;
class TAflevDMod;
class TDataSet;
class TLEVLabAmountsForm;
class TPXRegistry;
class TReport;

// What the job needs of the note window.
class INotaReportHost
{
public:
    virtual ~INotaReportHost() = default;
    // The report datasets "Notas", "Partijen" and "Partijregels", open on the note.
    virtual TDataSet &Notas() = 0;
    virtual TDataSet &Partijen() = 0;
    virtual TDataSet &Partijregels() = 0;
    // The purchase-letter window's letter dataset, for the labels (none: not given).
    virtual TDataSet *LetterDataSet() { return nullptr; }
    // All package lines of the note (the label count); none: the package lines are counted
    // lot by lot.
    virtual TDataSet *AllNotaPartijRegels() { return nullptr; }
    // Before printing: freeze the lots grid, post and refresh the note, sort its lots keeping
    // the current one and refresh the package lines.
    virtual void BeginPrint() {}
    // After printing: unfreeze the grid and expand its first row.
    virtual void EndPrint() {}
    // The delivery note's invoice button: the invoice window.
    virtual void ShowInvoiceWindow() {}
    // The owner of the job's dialogs.
    virtual QWidget *Window() { return nullptr; }
};

// The report a frame prints.
enum class TNotaReportKind
{
    nrkNota,   // delivery or receipt note (also the silent PDF)
    nrkLabels, // package labels
};

class TNotaReportPrinter
{
public:
    // module: the trade module whose export defaults, PDF export and designer the job sets (may be
    // null in tests); settings: the settings store (null: the program's).
    TNotaReportPrinter(INotaReportHost &host, TAflevDMod *module, TPXRegistry *settings = nullptr);
    ~TNotaReportPrinter();

    // The template folders, made when missing.
    QString NotaReportsPath, OntvBewijsReportsPath, LevLabelReportsPath, ZuurreclameReportsPath;

    // The report of the last job (its template loaded before every use).
    TReport &NotafrxReport() { return *m_report; }

    // Prints, previews, designs or exports by the button's tag; without a button exports the
    // delivery note silently as PDF and returns whether the file was written.
    bool PrintPreviewDesignReport(QWidget *button, TNotaReportKind kind = TNotaReportKind::nrkNota);
    // The invoice frame: the acid-rot complaint for a receipt note, the invoice window otherwise.
    bool PrintInvoiceReport(QWidget *button);

    // kind + "_" + the first three characters of the agent party's name, trimmed, + "_" + the
    // delivery date "yyyymmdd" + "_" + the name + "_" + the note number, made safe as a file name.
    static QString ExportFileName(const QString &kind, const QString &agentName, const QDate &levDate,
                                  const QString &name, const QString &notaNr);

    // What the last job decided (tests read these).
    QString TemplateFile; // the template loaded
    QString ExportFolder; // the export folder
    QString ExportFile;   // the export file name, without extension
    QString PrinterName;  // the printer ("" : the default printer)
    int Copies = 1;
    QString WrittenFile; // the silent PDF written

    // Replaceable steps (tests): the template choice (as SelectReportDesign), the label
    // dialog (true when closed with OK), and the printer a direct print goes to.
    std::function<int(QWidget *control, const QString &settingsKey, const QString &folder, QString &fileName)>
        SelectDesign;
    std::function<bool(TLEVLabAmountsForm &form)> ExecLabelDialog;
    std::function<void(QPrinter &printer)> ConfigurePrinter;

private:
    enum class Job
    {
        Nota,
        Labels,
        Zuurreclame,
    };
    bool run(QWidget *button, Job job);
    bool loadTemplate(const QString &file);
    void setVariables(Job job);
    bool labelDialog();
    bool prepareExportFolder(const QString &folder);
    bool act(QWidget *button);
    bool silentPdf();
    int labelPages(int printLabelIndex, int aantal);
    bool isReceipt();
    QString setting(const QString &name, const QString &def) const;

    INotaReportHost &m_host;
    TAflevDMod *m_module;
    TPXRegistry *m_settings;
    std::unique_ptr<TReport> m_report;
};
