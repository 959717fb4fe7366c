#pragma once
// The print job of the purchase-letter window: the letter, the packing list or lot card and the
// current lot's labels, from the standard template or a user's, to preview, printer, designer,
// the trading partner's mail or as one series over several letters.
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QPrinter;
class QWidget;
class TAflevDMod;
class TDataSet;
class TPXRegistry;
class TPreparedReport;
class TQuery;
class TReport;
class TReportMailExport;

// What the job needs of the letter window.
class IKbriefReportHost
{
public:
    virtual ~IKbriefReportHost() = default;
    // The letter's lots ("P"), their payment conditions ("P_BetCond"), the letter's and the lots'
    // product conditions as the templates read them ("KB_Cond", "P_Cond") and the query the
    // labels read the current lot through, all in the letter's transaction.
    virtual TDataSet &Lots() = 0;
    virtual TDataSet &LotPayConditions() = 0;
    virtual TQuery &LetterConditionsReport() = 0;
    virtual TQuery &LotConditionsReport() = 0;
    virtual TQuery &LabelsQuery() = 0;
    // Before a job: pending edits posted; unless labels, the letter refreshed, the lots sorted as
    // the grid shows them and their conditions refreshed.
    virtual void BeginPrint(bool labels) = 0;
    // Whether the letter is a purchase.
    virtual bool IsPurchase() const = 0;
    // Whether every lot has the same product conditions.
    virtual bool AllLotsSameConditions() = 0;
    // The letter's grand total of its lots' prices.
    virtual double LotPriceTotal() = 0;
    // The owner of the job's dialogs.
    virtual QWidget *Window() = 0;
};

// The document a frame prints.
enum class TKbriefReportKind
{
    krkLetter,      // the purchase or sales letter (also what the mail sends)
    krkPackingList, // packing list of a sale, lot card of a purchase
    krkLabels,      // the current lot's labels
};

class TKbriefReportPrinter
{
public:
    // trade: the module whose letter is printed; settings: the settings store (null: the program's).
    TKbriefReportPrinter(IKbriefReportHost &host, TAflevDMod &trade, TPXRegistry *settings = nullptr);
    ~TKbriefReportPrinter();

    // Prints, previews or designs the document by the control's tag, or (mail) mails the letter
    // as PDF; in a series (NoDesignSelectForm) FirstPage clears the pages prepared before and
    // LastPage prints them all. ListX/ListY place the layout list (-1: none). False when nothing
    // was done.
    bool PrintPreviewDesignReport(TKbriefReportKind kind, QWidget *control, bool mail,
                                  bool NoDesignSelectForm = false, bool FirstPage = false,
                                  bool LastPage = false, int ListX = -1, int ListY = -1);
    // The mail export's hook while a letter or packing list is printed: its PDF in the export
    // folder, addressed to the trading partner; no address refuses ("Error MAIL 3").
    void KbriefExportHook(TReportMailExport &mail);

    // The report of the last job (its template loaded before every use).
    TReport &KBrieffrxReport() { return *m_report; }

    // The report datasets' names of the lot fields that the templates know by another name.
    static const std::vector<std::pair<QString, QString>> &LotReportAliases();
    struct TDownPaymentTexts
    {
        QString Voorschot, Rest; // empty when the notes disagree
    };
    // The down-payment texts of the notes' percentages in order; none: defaultPerc.
    static TDownPaymentTexts DownPaymentTexts(const QList<double> &notePercents, double defaultPerc);
    // The label count proposed for a lot.
    static int ProposedLabelCount(double qtyVerkocht, double qtyPerFust);
    static const QString LabelsSQL;

    // What the last job decided (tests read these).
    QString TemplateFile, ExportFolder, ExportFile, PrinterName;
    int Copies = 1;
    // Replaceable steps (tests): the layout choice (as SelectReportDesign), the label-count
    // dialog (true on OK, the value in and out) and the printer a print goes to.
    std::function<int(QWidget *control, const QString &settingsKey, const QString &folder, QString &fileName,
                      int x, int y, bool noChoice)>
        SelectDesign;
    std::function<bool(double &value)> ExecLabelCount;
    std::function<void(QPrinter &printer)> ConfigurePrinter;

private:
    bool loadTemplate(const QString &file);
    void setVariables(bool labels);
    bool run(QWidget *control, bool mail, bool series, bool firstPage, bool lastPage);
    bool printPrepared();
    bool mailReport();
    QString setting(const QString &name, const QString &def = QString()) const;
    TPXRegistry &settings() const;

    IKbriefReportHost &m_host;
    TAflevDMod &m_trade;
    TPXRegistry *m_settings;
    std::unique_ptr<TReport> m_report;
    std::unique_ptr<TPreparedReport> m_series;
};
