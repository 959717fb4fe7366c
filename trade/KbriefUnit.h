#pragma once
// The purchase-letter window: the header of one letter, its lots with their
// conditions and payment conditions, the stock links, the notes made from it
// and the lot totals. Made once and reused; the caller positions the trade
// module's letter, attaches it to EditKbriefFDTransaction, shows the window
// and commits on OK or rolls back otherwise.

#include "platform/dataset/SQLScripts.h"
#include "platform/fb/FbTransaction.h"
#include "platform/format/DateTime.h"
#include "platform/grid/GridTypes.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TAflevDMod;
class TDBDateEdit;
class TDBEdit;
class TDBLookupComboBox;
class TDBMemo;
class TDBNavigator;
class TDMod;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TField;
class QPrinter;
class TGridView;
class TPrintEditReportFrame;
class TPXRegistry;
class TReport;
class TReportMailExport;
class TPreparedReport;
class TQuery;

enum TKbriefType
{
    kbtVerkoop,
    kbtInkoop,
};

class TKbriefForm : public QDialog
{
    Q_OBJECT
public:
    // trade: the module whose letter the window edits; dmod: the cultivar module (may be
    // null); reg: the settings store (null: the program's).
    explicit TKbriefForm(TAflevDMod &trade, TDMod *dmod = nullptr, TPXRegistry *reg = nullptr,
                         QWidget *parent = nullptr);
    ~TKbriefForm() override;

    TAflevDMod &Trade() const { return *m_trade; }

    // --- set by the caller
    TKbriefType KbriefType = kbtVerkoop;
    bool AllowEditKoopbrief = true;
    bool KBrieven_or_partijen_changed = false;
    bool DoReopenNotaTabsheet = false;

    // The transaction of every edit of one showing (the letter's too, while the caller has it attached).
    TFbTransaction EditKbriefFDTransaction;
    // The named SQL texts: "qryEditKBpartijenSQL", "KB_CdataMatchingProductCodesAndSize",
    // "KB_CdataMatchingProductCodes".
    TSQLScripts KB_FDScript;

    // --- datasets (owned by the window)
    TQuery *qryEditKBpartijen = nullptr;
    TQuery *qryAllKBP_CONDITIES = nullptr;
    TQuery *qryKBP_PAYCONDITIES = nullptr;
    TQuery *qryCdataMatchingProductCodeAndSize = nullptr;
    TQuery *qryCdataMatchingProductCode = nullptr;
    TQuery *qryKBP_CONDITIES_FirstPartij = nullptr;
    TQuery *qryKBP_PAYCONDITIES_FirstPartij = nullptr;
    TQuery *qryKBP_FirstPartij = nullptr;
    TQuery *qryKBP_CONDITIES_Report = nullptr;
    TQuery *qryKB_CONDITIES_Report = nullptr;
    // The current lot as the label template reads it (views Partijen, Partijregels, Notas).
    TQuery *KBPlabelsFDQuery = nullptr;
    TDataSource *dsEditKBpartijen = nullptr, *dsAllKBP_CONDITIES = nullptr, *dsKBP_PAYCONDITIES = nullptr,
                *dsCdataMatchingProductCodeAndSize = nullptr, *dsCdataMatchingProductCode = nullptr,
                *dsKBP_FirstPartij = nullptr;

    // The columns of lot 1 that a new lot copies, in order.
    static const QStringList FirstLotCopyFields;

    // --- virtual operations
    // The first required field of the current lot that is empty ("Partijnr.", "Cultivar", "Zift",
    // "Koopbriefnr."), empty when none; a result makes the lots tab the active page.
    virtual QString FirstMissingRequiredField();
    virtual void GetInstellingen();
    // An extra check of the current lot; here always true.
    virtual bool OtherValidate(QString &EString);

    // --- public operations
    // Posts and checks every lot; false (the message shown, the window stays open) on a failure.
    bool ValidateKB();
    void SetLev_and_Val_DateGlobals();
    void UpdateCondTSheetControls();
    // Copies lot 1's conditions, payment conditions and copyable columns to the current lot;
    // false when there is nothing to copy (lot 1 itself, or a letter of one lot).
    bool CopyAllConditionsAndOpmFromFirstPartij();

    // --- internal operations (tests call them)
    int OpenKbriefStockMatchBySize(bool filtered);
    int OpenKbriefStockMatch(bool filtered);
    void ApplyKBpartijenSort();
    void DefaultLevAndValDates(bool setLevDate);
    void SelectTradingPartner(TField *glnField);
    void ApplyKbriefEditRights();
    void PostPendingKbriefEdits();
    bool AllLotsSameConditions();
    // The letter's grand total: the sum of its lots' prices (quantity sold times piece price).
    double LettersLotPriceTotal();
    // The number a new lot gets: the first position i (from 1) of the sorted numbers whose
    // number exceeds i, else the count plus one.
    static int NextKBpartijnr(QList<int> numbers);
    // "Stuks" of a "Verkocht" quantity in the sell unit, and back.
    static double PiecesOfSellUnitQty(double qty, int sellUnitCode);
    static double SellUnitQtyOfPieces(double pieces, int sellUnitCode);
    // The delivery date of a standard delivery condition (1-6) in a harvest year; 0 otherwise.
    static TDateTime LevConditionDate(int itemIndex, int harvestYear);
    // The harvest years the year column offers: 2006 to next year.
    static QList<int> HarvestYears();
    // How a lot cell is drawn: document status 3 red and struck out (but in columns of tag 1),
    // 5 blue.
    static TGridCellStyle LotCellStyle(int partijDocStatus, int columnTag);

    // --- the window's handlers
    void FormCreate();
    // Prepares the window for the letter the caller positioned (what showing does).
    void FormShow();
    // The OK button: posts, checks and rewrites the status; closes with OK when all passed.
    void OKBtnClick();
    // Whether the window may close other than by OK (asks when set so).
    bool FormCloseQuery();
    void FormClose();
    // Drops what the window's datasets hold unposted and closes it as on Cancel (no question).
    void CancelPendingEdits();
    // Shows the window modally (FormShow first); the modal result.
    int ShowModalForm();
    // A change of the page control to the page: refused (false) when the lots tab is left with
    // a lot missing a required field; leaving "Condities" refreshes the lots, arriving there
    // fills its controls, arriving on "Aflevering" asks about changed lots.
    bool ChangePage(QWidget *page);
    void KbriefNrChanged();
    void SpeedButton1Click();
    void LevCondComboBoxChange(int index);
    void LevDatumCloseUp(TDateTime date);
    void PayCondComboBoxChange(int index);
    void ValDatumCloseUp(TDateTime date);
    void CondsAsFirstClick();
    void VoegNotaToeClick();
    void BewerkNotaClick();
    void PDFBtnClick();
    void InstBtnClick();
    // After the settings window's OK: GetInstellingen and the " +" column hidden, while a letter is shown.
    void tradeSettingsChanged();
    void RefreshClick();
    void HerberekenTotalenClick();
    void CopyNotasTotalsToClipboard();
    // Inserts a lot as the grid's append does (with the copy from lot 1 when checked).
    void AppendLot();

    // Shows the window modally; tests put their own in its place.
    static std::function<int(TKbriefForm &form)> ShowModal;
    // Opens a letter's PDF by its full path (the main window's routine).
    std::function<void(const QString &fileName)> GetKoopbriefPDF;
    static std::function<void(int helpContext)> ShowHelpTopic;

    // --- controls (object names as here)
    TDBEdit *KbriefNrDBedit = nullptr;
    QLineEdit *IVBEdit = nullptr;
    TDBDateEdit *OrderDatumcxDBDateEdit = nullptr;
    QLabel *LaatsteMutatieLabel = nullptr;
    TDBDateEdit *LaatsteMutatiecxDBDateEdit = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QPushButton *InstBtn = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPushButton *HelpBtn = nullptr;
    TPrintEditReportFrame *KoopbriefPrintEditReportFrame = nullptr;
    TPrintEditReportFrame *PaklijstPrintEditReportFrame = nullptr;
    TPrintEditReportFrame *LabelsPrintEditReportFrame = nullptr;
    // Hidden: mails the letter as PDF to the trading partner.
    QPushButton *EmailBitBtn = nullptr;

    // --- printing (KbriefPrint.cpp)
    // Prints, previews or designs the document of the clicked control's frame by its tag; in a
    // series (NoDesignSelectForm) FirstPage clears the pages prepared before and LastPage prints
    // them all. ListX/ListY place the layout list (-1: none). False when nothing was done.
    bool PrintPreviewDesignReport(QWidget *PrintPreviewDesignBitButton, bool NoDesignSelectForm = false,
                                  bool FirstPage = false, bool LastPage = false, int ListX = -1,
                                  int ListY = -1);
    // The mail export's hook while a letter or packing list is printed: its PDF in the export
    // folder, addressed to the trading partner; no address refuses ("Error MAIL 3").
    void KbriefExportHook(TReportMailExport &mail);
    // The report datasets' names of the lot fields that the templates know by another name.
    static const std::vector<std::pair<QString, QString>> &LotReportAliases();
    // The report of the last job (its template loaded before every use).
    TReport &KBrieffrxReport() { return *m_report; }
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
    QString ReportTemplateFile, ReportExportFolder, ReportExportFile, ReportPrinterName;
    int ReportCopies = 1;
    // Replaceable steps (tests): the layout choice (as SelectReportDesign), the label-count
    // dialog (true on OK, the value in and out) and the printer a print goes to.
    std::function<int(QWidget *control, const QString &settingsKey, const QString &folder, QString &fileName,
                      int x, int y, bool noChoice)>
        SelectDesign;
    std::function<bool(double &value)> ExecLabelCount;
    std::function<void(QPrinter &printer)> ConfigurePrinter;

    QTabWidget *PageControl3 = nullptr;
    QWidget *GenTabSheet = nullptr, *CondTabSheet = nullptr, *KoperVerkoperTabSheet = nullptr,
            *VertTabSheet = nullptr, *AflevNotasTabSheet = nullptr, *EDITabSheet = nullptr,
            *TotalenTabSheet = nullptr;

    // Lots tab.
    TDBNavigator *KBpartijencxDBNavigator = nullptr;
    QCheckBox *LegendaCheckBox = nullptr;
    QCheckBox *FilterVoorraadCheckBox = nullptr;
    QCheckBox *CopyConditionsCheckBox = nullptr;
    QPushButton *CondsAsFirstBtn = nullptr;
    QLabel *PartijenCountLabel = nullptr;
    QPushButton *PDFBtn = nullptr;
    TGridView *KPpartijencxGrid = nullptr;
    QLabel *PayCondPartijLabel = nullptr;
    TGridView *KBP_PAYCONDITIEScxGrid = nullptr;
    TDBMemo *OpmDBMemo = nullptr;

    // Conditions tab.
    QGroupBox *LevGroupBox = nullptr, *BetGroupBox = nullptr;
    QComboBox *LevCondComboBox = nullptr;
    QDateTimeEdit *LevDatumcxDateEdit = nullptr;
    QComboBox *PayCondComboBox = nullptr;
    QDateTimeEdit *ValDatumcxDateEdit = nullptr;
    QLabel *BetCondStaticText = nullptr;
    QLineEdit *CondVarMemo = nullptr;
    TDBEdit *VakheffingDBEdit = nullptr, *OrdernummerDBEdit = nullptr, *ProvSellDBEdit = nullptr,
            *ProvBuyDBEdit = nullptr, *TransHefSellDBEdit = nullptr, *TransHefBuyDBEdit = nullptr;

    // Buyer and seller tab.
    TDBLookupComboBox *BuyerLookupComboBox = nullptr, *SellerLookupComboBox = nullptr;
    QPushButton *SelectBuyerBtn = nullptr, *SelectSellerBtn = nullptr;

    // Representatives tab.
    TDBEdit *CommissionairDBEdit = nullptr, *CommProvisiepercDBEdit = nullptr;
    TDBLookupComboBox *AgentPartyRepLookupComboBox = nullptr, *BuyerRepLookupComboBox = nullptr,
                      *SellerRepLookupComboBox = nullptr;

    // Delivery tab.
    TDBEdit *EDI_AflevAdresDBEdit = nullptr, *EDI_OphaalAdresDBEdit = nullptr;
    TDBNavigator *NotasDBNavigator = nullptr;
    TGridView *NotascxGrid = nullptr;
    QPushButton *BewerkNotaBtn = nullptr, *VoegNotaToeBtn = nullptr;

    // Hidden EDI tab: carries the status flags from show to OK.
    QCheckBox *TestberichtCheckBox = nullptr;
    QComboBox *BerichtCodeComboBox = nullptr;

    // Totals tab.
    QPushButton *HerberekenTotalenBtn = nullptr;
    TGridView *TotalsPartijencxGrid = nullptr;
    TGridView *TotalsNotascxGrid = nullptr;

    // The width of the old-size column of the "Cultivar/maat (voorraad)" list while SHOWOLDSIZES is on
    // (hidden while it is off).
    static constexpr int OldSizesColumnWidth = 144;
    // Why a stock list does not open: no stock at all, or none of the lot's product and size.
    static const QString EmptyStockText;
    static const QString EmptyFilteredStockText;
    int StockListOldSizesWidth() const { return m_oldSizesWidth; }

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createDataSets();
    void createControls();
    QWidget *createLotsTab();
    QWidget *createConditionsTab();
    QWidget *createPartnersTab();
    QWidget *createRepresentativesTab();
    QWidget *createDeliveryTab();
    QWidget *createEdiTab();
    QWidget *createTotalsTab();
    void connectEvents();
    void lotNewRecord(TDataSet &ds);
    void lotAfterInsert(TDataSet &ds);
    void lotAfterPostOrDelete();
    void sellUnitQtyChanged(TField &field);
    void qtyVerkochtChanged(TField &field);
    void stockLinkChanged(TField &field);
    void cultivarLinkChanged(TField &field);
    void lotKeyChanged(TField &field);
    void updatePartijenCount();
    void updateHarvestYearItems();
    // A condition choice of the conditions tab (index -1: none, with noItemText) with the date
    // edit's new value, applied to every lot.
    void chooseCondition(QComboBox *combo, QDateTimeEdit *edit, int index, TDateTime date,
                         const QString &noItemText, bool setLevDate);
    void applyStockDropDownHook();
    void applyStockListColumns();
    bool readBool(const QString &name, bool def) const;
    int readInteger(const QString &name, int def) const;
    void writeBool(const QString &name, bool value) const;
    bool isDirectLetter() const;
    TField *letterField(const char *name) const;
    TField *lotField(const char *name) const;
    QString lotSortField() const;
    void positionCultivarTables();
    bool loadReportTemplate(const QString &file);
    void setReportVariables(bool labels);
    bool runReport(QWidget *control, bool series, bool firstPage, bool lastPage);
    bool printPrepared();
    bool mailReport();
    QString reportSetting(const QString &name, const QString &def = QString()) const;

    TAflevDMod *m_trade;
    TDMod *m_dmod;
    TPXRegistry *m_reg;
    TDataSetModel *m_lotsModel = nullptr;
    TDataSetModel *m_condsModel = nullptr;
    TDataSetModel *m_payCondsModel = nullptr;
    TDataSetModel *m_notesModel = nullptr;
    TDataSetModel *m_stockModel = nullptr;
    TDataSetModel *m_cultivarModel = nullptr;
    QWidget *m_lastPage = nullptr;
    int m_minimumWidth = 0;
    int m_oldSizesWidth = 0;
    bool m_changingPage = false;
    bool m_linking = false;
    bool m_converting = false;
    bool m_refreshLots = false;
    bool m_settingCombos = false;
    bool m_closed = true;
    std::unique_ptr<TReport> m_report;
    std::unique_ptr<TPreparedReport> m_series;
};

// The program's one instance (made at start-up once the trade module exists).
extern TKbriefForm *KbriefForm;
// Makes the program's window on the trade module and sets KbriefForm; nothing without the module.
std::unique_ptr<TKbriefForm> CreateKbriefForm();
