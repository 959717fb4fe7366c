#pragma once
// The purchase-letter window: the header of one letter, its lots with their
// conditions and payment conditions, the stock links, the notes made from it
// and the lot totals. Made once and reused; the caller positions the trade
// module's letter, attaches it to EditKbriefFDTransaction, shows the window
// and commits on OK or rolls back otherwise.

#include "platform/dataset/ChangeMark.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/fb/FbTransaction.h"
#include "platform/format/DateTime.h"
#include "platform/grid/GridTypes.h"
#include "trade/KbriefReportPrinter.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
class TGridView;
class TKbriefRules;
class TPrintEditReportFrame;
class TPXRegistry;
class TQuery;

enum TKbriefType
{
    kbtVerkoop,
    kbtInkoop,
};

class TKbriefForm : public QDialog, private IKbriefReportHost
{
    Q_OBJECT
public:
    // trade: the module whose letter the window edits; dmod: the cultivar module (may be
    // null); reg: the settings store (null: the program's).
    explicit TKbriefForm(TAflevDMod &trade, TDMod *dmod = nullptr, TPXRegistry *reg = nullptr,
                         QWidget *parent = nullptr);
    ~TKbriefForm() override;

    TAflevDMod &Trade() const { return *m_trade; }

    // --- what the caller sets and reads
    TKbriefType KbriefType() const { return m_kbriefType; }
    void SetKbriefType(TKbriefType type) { m_kbriefType = type; }
    bool AllowEditKoopbrief() const { return m_allowEditKoopbrief; }
    void SetAllowEditKoopbrief(bool allow) { m_allowEditKoopbrief = allow; }
    // Whether a letter or lot was posted while the window showed.
    bool KBrieven_or_partijen_changed() const { return m_changed; }
    void SetKBrieven_or_partijen_changed(bool changed) { m_changed = changed; }
    // Set when a note was added or edited from the delivery tab: the caller shows the window
    // again on that tab.
    bool DoReopenNotaTabsheet() const { return m_reopenNotaTab; }
    void SetDoReopenNotaTabsheet(bool reopen) { m_reopenNotaTab = reopen; }
    // The transaction of every edit of one showing (the letter's too, while the caller has it attached).
    TFbTransaction &EditKbriefFDTransaction() { return m_transaction; }
    // The agent party's name over the header ("IVB").
    void SetIVBText(const QString &text);
    // Makes the lots tab, or the delivery tab, the active page.
    void ShowFirstPage(bool deliveryTab = false);
    // Whether the letter's number may be typed and whether its order date is fixed (shown blue).
    void SetHeaderEditRules(bool numberEditable, bool orderDateReadOnly);
    // Opens and closes the lots and their conditions outside a showing (printing from the main window).
    void OpenLetterQueries();
    void CloseLetterQueries();
    // The preview button of the frame that prints the document.
    QWidget *PrintPreviewButton(TKbriefReportKind kind) const;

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
    // Both stock lists with only the sizes and cultivars the letter's lots link to (what the lot
    // grid shows of them), their sums as in the whole lists.
    void OpenKbriefStockOfLetter();
    void ApplyKBpartijenSort();
    void DefaultLevAndValDates(bool setLevDate);
    void SelectTradingPartner(TField *glnField);
    void ApplyKbriefEditRights();
    void PostPendingKbriefEdits();
    bool AllLotsSameConditions() override;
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

    // --- a lost connection
    // The connection is about to be dropped: keeps what the user typed into the letter and the
    // lots of this showing and closes the window without storing (its transaction is gone); the
    // next showing of that letter offers them again.
    void ConnectionDropping();
    // Whether typed values of a showing whose connection was lost wait for their letter.
    bool HasKeptEdits() const { return m_kept.has_value(); }
    // Refuses (Error KB 12) unless the trade module's letter is the one the showing was opened on.
    void CheckOpenedLetter() const;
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

    // What tests put in place of the screen.
    struct TTestSeams
    {
        // Shows the window modally and gives its modal result; null: exec.
        std::function<int(TKbriefForm &form)> ShowModal;
        // Shows help topics of the window; null: none.
        std::function<void(int helpContext)> ShowHelpTopic;
    };
    static TTestSeams TestSeams;
    // Opens a letter's PDF by its full path (the main window's routine).
    std::function<void(const QString &fileName)> GetKoopbriefPDF;

    // --- printing
    // Prints, previews or designs the document of the clicked control's frame by its tag (the
    // hidden mail button mails the letter); in a series (NoDesignSelectForm) FirstPage clears the
    // pages prepared before and LastPage prints them all. ListX/ListY place the layout list (-1:
    // none). False when nothing was done.
    bool PrintPreviewDesignReport(QWidget *PrintPreviewDesignBitButton, bool NoDesignSelectForm = false,
                                  bool FirstPage = false, bool LastPage = false, int ListX = -1,
                                  int ListY = -1);
    // The window's print job.
    TKbriefReportPrinter &ReportPrinter() { return *m_printer; }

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
    // The print job's view of the window.
    TDataSet &Lots() override;
    TDataSet &LotPayConditions() override;
    TQuery &LetterConditionsReport() override;
    TQuery &LotConditionsReport() override;
    TQuery &LabelsQuery() override;
    void BeginPrint(bool labels) override;
    bool IsPurchase() const override { return m_kbriefType == kbtInkoop; }
    double LotPriceTotal() override;
    QWidget *Window() override { return this; }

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
    // A quantity typed on a lot without a sell unit is said to have none.
    void warnWithoutSellUnit();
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
    // The letter's stock lists again when a lot links to what they do not hold.
    void followLetterStock();

    // What a showing keeps of a record: its key (null: not stored yet) and its writable values.
    struct TKeptRecord
    {
        QVariant id;
        QList<std::pair<QString, QVariant>> values;
    };
    struct TKeptEdits
    {
        QVariant letterId;
        bool newLetter = false;
        QString letterNr;
        TKeptRecord letter;
        QList<TKeptRecord> lots;
        QList<QVariant> deletedLots;
    };
    static TKeptRecord keptRecord(TDataSet &ds, int row);
    // Sets the kept values that differ from the record's; false when none did.
    static bool applyKept(TDataSet &ds, const TKeptRecord &kept, bool skipKeys);
    void watchConnection();
    void offerKeptEdits();
    void letterStateChanged();
    void checkLotOfLetter();
    // Posts the trade module's letter while it is the letter of the showing.
    void postLetter();
    std::optional<TKeptEdits> m_kept;
    // The letter of this showing (null while a new one is not stored) and the lots it posted or deleted.
    QVariant m_letterId;
    TDataSetState m_letterState{};
    QList<QVariant> m_postedLots, m_deletedLots;
    QVariant m_deletingLot;
    bool m_newLetter = false;
    bool m_dropped = false;
    QObject *m_watched = nullptr;

    TKbriefType m_kbriefType = kbtVerkoop;
    bool m_allowEditKoopbrief = true;
    bool m_changed = false;
    bool m_reopenNotaTab = false;
    TFbTransaction m_transaction;
    TChangeMark m_changes;
    // The named SQL texts: "qryEditKBpartijenSQL", "KB_CdataMatchingProductCodesAndSize",
    // "KB_CdataMatchingProductCodes".
    TSQLScripts KB_FDScript;

    // --- datasets (owned by the window; object names as here)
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

    TAflevDMod *m_trade;
    TDMod *m_dmod;
    TPXRegistry *m_reg;
    std::unique_ptr<TKbriefRules> m_rules;
    std::unique_ptr<TKbriefReportPrinter> m_printer;
    TDataSetModel *m_lotsModel = nullptr;
    TDataSetModel *m_condsModel = nullptr;
    TDataSetModel *m_payCondsModel = nullptr;
    TDataSetModel *m_notesModel = nullptr;
    TDataSetModel *m_stockModel = nullptr;
    TDataSetModel *m_cultivarModel = nullptr;
    QList<QVariant> m_letterStockSizes, m_letterStockCultivars;
    bool m_stockOfLetter = false;
    QWidget *m_lastPage = nullptr;
    int m_minimumWidth = 0;
    int m_oldSizesWidth = 0;
    bool m_changingPage = false;
    bool m_linking = false;
    bool m_converting = false;
    bool m_refreshLots = false;
    bool m_settingCombos = false;
    bool m_closed = true;
};

// The program's one instance (made at start-up once the trade module exists).
extern TKbriefForm *KbriefForm;
// Makes the program's window on the trade module and sets KbriefForm; nothing without the module.
std::unique_ptr<TKbriefForm> CreateKbriefForm();
