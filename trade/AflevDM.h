#pragma once
// The data module of the trade documents: purchase letters with their lots and
// conditions, their delivery and receipt notes, the EDIbulb outbox, the company
// codes, agent parties and product codes the trade windows share; the status
// flags of letters and notes and the numbering of new letters and notes.

#include "core/ModuleTables.h"
#include "cultivars/BROEIDm.h"
#include "platform/dataset/BackgroundRead.h"
#include "platform/format/DateTime.h"
#include "platform/grid/GridTypes.h"
#include "platform/grid/GridView.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class TDataSet;
class TDataSource;
class TFbConnection;
class TFbTransaction;
class INotaFormFactory;
class IKREtradeRegistrar;
class IKoopbriefFetcher;
class IOutboxPage;
class TField;
class TPXRegistry;
class TQuery;
class TLotsQueries;
class TSQLScripts;
class TStatusImageList;
class TAflevReportObjects;
class TReportExportFilter;
class TReportMailExport;
struct TReportDesignerOptions;
class TTable;
class EQuivaneError;
enum class TDataAction;

// --- status flags

// One flag of a letter's or note's status; the ordinal is the bit in TKBstatus.
enum TKBstatusvalue : int
{
    svPrinted,                // position 1 "1"
    svEKBoutbox,              // position 2 "1": in the outbox, to be sent
    svEKBoutbox_ConfirmReply, // position 2 "7": a confirmation reply waits in the outbox
    svEKBsent,                // position 2 "2"
    svEKBfail,                // position 2 "3"
    svEKBconfirmed,           // position 2 "4"
    svEKBconfirmerror,        // position 2 "5"
    svEKBdeleteconfirmed,     // position 2 "6"
    svEKBtest,                // position 3 "1"
    svEKBsentoriginal,        // position 4 "1"
    svEKBsentreplace,         // position 4 "2"
    svEKBsentdelete,          // position 4 "3"
    svEKBreceivedoriginal,    // position 5 "1"
    svEKBreceivedcorrected,   // position 5 "2"
    svEKBreceivedreplaced,    // position 5 "3"
    svEKBreceiveddeleted,     // position 5 "4"
};

// A set of status flags.
class TKBstatus
{
public:
    constexpr TKBstatus() = default;
    constexpr TKBstatus(std::initializer_list<TKBstatusvalue> values)
    {
        for (TKBstatusvalue v : values)
            m_bits |= bit(v);
    }
    constexpr bool Contains(TKBstatusvalue v) const { return (m_bits & bit(v)) != 0; }
    constexpr void Include(TKBstatusvalue v) { m_bits |= bit(v); }
    constexpr void Exclude(TKBstatusvalue v) { m_bits &= quint16(~bit(v)); }
    constexpr bool IsEmpty() const { return m_bits == 0; }
    constexpr quint16 Bits() const { return m_bits; }
    friend constexpr bool operator==(TKBstatus a, TKBstatus b) { return a.m_bits == b.m_bits; }

private:
    static constexpr quint16 bit(TKBstatusvalue v) { return quint16(1u << unsigned(v)); }
    quint16 m_bits = 0;
};

// Where one status image goes in a cell.
struct TStatusImagePlacement
{
    int ImageIndex = 0;
    QPoint TopLeft;
    friend bool operator==(const TStatusImagePlacement &, const TStatusImagePlacement &) = default;
};

// --- links to the rest of the program

// What the module reads of the main window and tells it. The main window
// implements it; without one the module works as on a sale tab with all
// agent parties chosen.
class IAflevMainForm
{
public:
    virtual ~IAflevMainForm() = default;
    // Tab of the sale/purchase tab control InkVerkTabControl: 0 sale, 1 purchase.
    virtual int InkVerkTabIndex() const = 0;
    // Value of IVBselectcxImageComboBox: -1 all agent parties, 0 direct delivery, else a GLN.
    virtual qint64 IVBselectValue() const = 0;
    // The edit-letter button BewAVBtn.
    virtual void SetBewAVBtnEnabled(bool enabled) = 0;
    virtual void SetFormCaption() = 0;
};

// The routines of the note totals and trade texts that the datasets call
// (display texts, note totals, new-row defaults). Until one is set, a field
// shows its plain value and the note totals stay empty.
struct TAflevTradeRoutines
{
    // Fills the calculated note totals of the current row of a note dataset.
    std::function<void(TDataSet &notas)> CalcKBriefNotaTotals;
    // Standard payment-condition index of an agent party (0 when not set).
    std::function<int(qint64 ivbGln)> IVB_standard_PayCondIndex;
    // Whether a payment date and condition split into down payment and rest (false when not set).
    std::function<bool(TDateTime valutaDate, int payCondIndex)> Use_Voorschot;
    std::function<QString(int qtyUnit)> PriceUnitText;
    std::function<QString(int veilingNr)> GetShortVeilingName;
    std::function<QString(int docStatus)> DocStatusText;
    std::function<QString(int levDateType)> LevDatTypeText;
    std::function<QString(int francoE03index)> FrancoText;
};

// What the module takes from the modules made before it.
struct TAflevDModLinks
{
    // The current list of the lists module (TQVDmod::dsQuivaneMaster).
    TDataSource *dsQuivaneMaster = nullptr;
    // The cultivar module; may be null (quantity units then show their number).
    TDMod *DMod = nullptr;
    // The settings store; null: the program's (RegForm), and the defaults without one.
    TPXRegistry *Reg = nullptr;
    IAflevMainForm *MainForm = nullptr;
    // The package and unit code tables of the purchase and sales settings window; null: the
    // module's own stand-ins.
    TDataSource *dsFustcodes = nullptr;
    TDataSource *dsUnitCodes = nullptr;
    // Whether the lists module is deleting a list (the lots' calculated fields wait meanwhile).
    std::function<bool()> ListDeleting = {};
    // The letters' transaction type the main window shows first (-1: all), so that they are read
    // once at the opening.
    int TransactionType = -1;
};

class TAflevDMod : public QObject, public IModuleTables, public ITradeProductCodes, public ICodeListTables
{
    Q_OBJECT
public:
    // Builds the datasets on the connection, opens them and positions the label layouts.
    TAflevDMod(TFbConnection &connection, const TAflevDModLinks &links, QObject *owner = nullptr);
    ~TAflevDMod() override;

    TFbConnection &Connection() const { return *m_connection; }

    // --- public state
    QString NextNotaNr;
    int NextQtyUnit = 1;
    int NextPriceUnitCode = 11;
    int NextPayCondIndex = 0;
    TDateTime NextLevDate;
    QString NextCondCodes, NextCondVar;
    QString NextVervoerder, NextPlaatsAfzending, NextPlantenPaspoort, NextCitesCertifNr, NextPalletsOwner;
    // Default file name (without extension) and folder of the next report export; the
    // report layer's export and mail hooks read them.
    QString ReportExportDefaultFileName, ReportExportDefaultPath;
    bool NoBeforeExport = false;
    // The file exports and designer settings of the print jobs (AflevDMreports.h).
    TAflevReportObjects &ReportObjects() const { return *m_reportObjects; }
    TReportExportFilter *frxPDFExport1 = nullptr;
    TReportDesignerOptions *frxDesigner1 = nullptr;
    TReportMailExport *frxMailExport1 = nullptr;
    bool Koopbriefdeleting = false, Notapartijdeleting = false, DeletingNota = false;
    bool KBpartijenCalculatingFields = false;
    bool UpdatingKBpartijenTotals = false, UpdatingAllNotapartijenTotals = false,
         UpdatingCondVarKBpartijen = false, PrintingSeriesKBrieven = false;

    // The eight payment-condition names, by PAYCONDINDEX.
    static const QStringList PayConditionNames;

    // --- datasets (owned by the module)
    TQuery *qryKBrieven = nullptr;
    TQuery *qryKBpartijen = nullptr;
    TQuery *qryAllSchedKBpartijen = nullptr;
    TQuery *qryKBriefNotas = nullptr;
    TQuery *qryOutboxNotas = nullptr;
    TQuery *qryOutboxNotaPartijen = nullptr;
    TTable *tbOutboxNotaPartijregels = nullptr;
    TQuery *qryKB_CONDITIES = nullptr;
    TQuery *qryKBP_CONDITIES = nullptr;
    TQuery *qryKBP_PAYCONDITIES = nullptr;
    TTable *tbAllCondities = nullptr;
    TTable *tbAllPayCondities = nullptr;
    TQuery *qryEANcom = nullptr;
    TQuery *qryEANcomKopers = nullptr;
    TQuery *qryEANcomKwekers = nullptr;
    TQuery *qryIVBs = nullptr;
    TQuery *qryProductcodes = nullptr;
    TQuery *UpdateProductCodesIBCQuery = nullptr;
    TQuery *qryGeslachten = nullptr;
    TTable *tbLEVlabels = nullptr;
    TQuery *SearchCultivarKBriefPartijFDQuery = nullptr;
    TQuery *qryCopyKBrief = nullptr;
    TQuery *qryCopyKBpartijen = nullptr;
    // The package and unit code tables of the look-ups. They stand in for the purchase and
    // sales settings window's tables until that window hands its own (SetCodeTableSources).
    TTable *tbFustcodes = nullptr;
    TTable *tbUnitCodes = nullptr;

    TDataSource *dsKbrieven = nullptr, *dsKBpartijen = nullptr, *dsAllSchedKBpartijen = nullptr,
                *dsKBriefNotas = nullptr, *dsKB_CONDITIES = nullptr, *dsKBP_CONDITIES = nullptr,
                *dsKBP_PAYCONDITIES = nullptr, *dsOutboxNotas = nullptr, *dsOutboxNotaPartijen = nullptr,
                *dsEANcom = nullptr, *dsEANcomKopers = nullptr, *dsEANcomKwekers = nullptr, *dsIVBs = nullptr,
                *dsProductCodes = nullptr, *dsGeslachten = nullptr, *dsAllCondities = nullptr,
                *dsAllPayCondities = nullptr, *dsLEVlabels = nullptr, *dsFustcodes = nullptr,
                *dsUnitCodes = nullptr;

    // The named SQL texts: "qryKBrieven", "qryOutboxNotas", "SearchCultivarKBriefFDQuery",
    // "AllSchedKBpartijen".
    TSQLScripts &FDScripts() const { return *m_scripts; }

    // The routines of the note totals and trade texts (see TAflevTradeRoutines).
    TAflevTradeRoutines Routines;
    // Makes the module's note window (MakeNotaForm); the note window's start-up part sets it.
    INotaFormFactory *NotaFormFactory = nullptr;
    // What the trade layer reaches of the exchange and chain-register modules above it: their
    // start-up parts hand them in and take them out again when they go. Null: not there.
    struct TExchangeLinks
    {
        IKREtradeRegistrar *KREtrade = nullptr;        // registers a note's lots in the chain register
        IKoopbriefFetcher *KoopbriefFetcher = nullptr; // fetches a letter's PDF
        IOutboxPage *OutboxPage = nullptr;             // shows the exchange window's outbox
    };
    TExchangeLinks ExchangeLinks;
    // The main window, once it exists.
    void SetMainForm(IAflevMainForm *mainForm) { m_mainForm = mainForm; }
    IAflevMainForm *MainForm() const { return m_mainForm; }
    // The settings window's package and unit code tables take over the look-ups.
    void SetCodeTableSources(TDataSource *fustcodes, TDataSource *unitCodes);
    TDataSource *FustcodeListSource() const { return m_fustcodeSource; }
    TDataSource *UnitCodeListSource() const { return m_unitCodeSource; }

    // --- code lists (AflevDMcodelists.cpp)
    // Imports list 201 into PRODUCTCODES; see ImportCodeListFile for the unit of work.
    int ImportQuivaneProductcodelist(const QString &AFileName, const QString &LastUpdateDateField,
                                     QString &ResultInfo, bool ShowResultInfoMsgDlg, bool AlwaysUpdate,
                                     TDateTime CodeListDateTime) override;
    // Every list in the code-list folder newer than its last import; true when all 8 were updated.
    bool UpdateTablesFromCodelijsten(QStringList &ReportLines, bool AlwaysUpdate, int &iskipped,
                                     int &iupdated) override;
    // One row of the list table (0-7); false when the run is to stop. Asks nothing: unreadable
    // lines are skipped and reported.
    bool UpdateCodeListIfNewer(int row, QStringList &ReportLines, bool AlwaysUpdate, int &iupdated);

    // --- opening
    // The global module's opening and closing (IModuleTables).
    void OpenModuleTables() override;
    void CloseModuleTables() override;
    // The cultivar windows' product codes (ITradeProductCodes): opens qryProductcodes.
    void OpenTradeProductCodes() override;
    void OpenTables();
    void CloseTables();
    // Re-opens the letters of the current list for one agent party: > 0 that GLN,
    // 0 direct delivery (none stored or 0), < 0 all.
    void OpenKBrievenQuery(qint64 aAGENTPARTY);
    void OpenqryAllSchedKBpartijen(qint64 aAGENTPARTY);
    // The all-lots query in the order of these fields (grid sort keys by field name), each a number,
    // date or time of the lot or of its letter, the letters' order after them: true when it now gives
    // that order. Any other field, or none, gives the letters' order. An open query is read again
    // when its order changes; it keeps its order when opened again.
    bool OrderqryAllSchedKBpartijen(const QList<TGridSortKey> &fields);
    // The letters query in the order of these fields the same way, each a number, date, time or
    // text of the letter itself (texts as the grid orders them).
    bool OrderqryKBrieven(const QList<TGridSortKey> &fields);
    void RefreshAllDataSets();
    // Letters and all lots of one transaction type only (0 sale, 1 purchase; < 0 every type), as
    // a condition of their SQL; open ones open again, at their first record.
    void SetTransactionType(int type);
    int TransactionType() const;
    // Footer totals over every row of an open query of the module (summary columns name fields):
    // one value per summary (none for kind None); std::nullopt when one cannot be computed in SQL.
    std::optional<QVariantList> QueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals);
    // The same totals read on an attachment of their own while the window goes on (see
    // IQuivaneMainFormTrade::StartQueryTotals).
    std::unique_ptr<TBackgroundRead> StartQueryTotals(TQuery &query, const QList<TGridSummaryDef> &totals,
                                                      QObject *context,
                                                      std::function<void(std::optional<QVariantList>)> done);
    // The all-lots query ordered by one group field (grid sort key by field name: a number, date,
    // time or text of the lot or its letter, or the agent's, buyer's or seller's name) before its
    // own order, and the groups of that field as the grid orders them, each with its lots and the
    // totals (as QueryTotals, summaries of the footer not read). No field, or one it cannot group
    // by in SQL, gives the query's own order again and std::nullopt.
    std::optional<std::vector<TGridGroupTotals>>
    GroupqryAllSchedKBpartijen(const QList<TGridSortKey> &group, const QList<TGridSummaryDef> &totals);
    // The all-lots query read again with only the lots whose text of one of these fields may hold the
    // case-folded find text. A text most lots hold is tested by the query itself where it can tell
    // just the lots that hold it (Holding: they come in windows); else the query reads every lot that
    // holds it, and perhaps a few that do not (MayHold: the grid's find leaves those out), or every
    // lot when that is quicker. No text, or a field it cannot search in SQL, gives every lot again
    // (Every). An open query is read again when this changes, and it keeps it when opened again.
    TGridFindRows FindqryAllSchedKBpartijen(const QString &folded, const std::vector<TGridFindField> &fields);
    // How a find judges its text by a sample of the list's first lots: a share of hits up to
    // keyedShare reads the lots that may hold it by their keys; one the query tests finds them so
    // for a sort and its totals up to keyedSortShare; a sort of more tests the lots as it reads them
    // from testedAsReadShare on. For tests.
    void SetLotFindSample(int lots, double keyedShare, double keyedSortShare = 0.4,
                          double testedAsReadShare = 0.02);
    // The statements of the letters and all-lots views, their order, groups, find and totals.
    TLotsQueries &LotsQueries() const { return *m_lotsQueries; }

    // --- status flags
    static QString NewStatusStr(const QString &OldstatusStr, TKBstatusvalue StatusVal, bool TurnOn);
    static TKBstatus GetKBstatus(const QString &StatusStr);
    // Edits the field's row, sets or clears the flag and posts.
    static void SetKBstatus(TField *Fld, TKBstatusvalue StatusValue, bool TurnOn);
    static QString GetKBstatusString(const QString &sStatusString);
    // The status images of a cell (offsets 2, 22, 42 and 62, vertically centred); none for null.
    static QList<TStatusImagePlacement> StatusImagePlacements(const QRect &ARect, const QVariant &AStatus,
                                                              QSize imageSize);
    // Draws the status of a row (its STATUS value or null) into a grid cell.
    void DrawStatusIncxCanvasRect(QPainter &ACanvas, const QRect &ARect, const QVariant &AStatus) const;
    // A grid cell painter that draws the status field of the row as images in the given column
    // and leaves the other columns to the grid.
    TGridCellPainter StatusCellPainter(const QString &columnName,
                                       const QString &statusField = QStringLiteral("Status")) const;
    const TStatusImageList &StatusImageList() const { return *m_statusImages; }

    // --- document numbering
    // Numbers tried by NextKoopbriefNr and GetNextNotaValues before they give up.
    int NumberSearchLimit = 100000;
    // The next free letter number for the agent party of the current letter.
    QString NextKoopbriefNr(int VerkoopInkoopIndex);
    // Sets NextNotaNr to the next free note number of the transaction type.
    void GetNextNotaValues(int aQVMASTERID, int aTransactionType);
    static QString IncrementDocumentNumber(const QString &number, int increment, int maxLength);
    static QString LeadingZeroFormat(const QString &S, int L);

    // --- shared grid editors (cxEditRepository1)
    TEditRepositoryItem EANCOMNAMEScxEditRepository1LookupComboBoxItem;
    TEditRepositoryItem EANCOMNRScxEditRepository1LookupComboBoxItem;
    TEditRepositoryItem BUYERLookupComboBoxItem;
    TEditRepositoryItem IVBLookupComboBoxItem;
    TEditRepositoryItem ProductCodeNaamcxLookupComboBoxItem;
    TEditRepositoryItem ProductNaamcxLookupComboBoxItem;
    TEditRepositoryItem UnitLookupComboBoxItem;
    TEditRepositoryItem FustcodeComboBoxItem;
    TEditRepositoryItem DOCSTATUSImageComboBoxItem;
    TEditRepositoryItem LEVDATETYPEComboBoxItem;
    TEditRepositoryItem AllowEditOrderImageComboBox;
    TEditRepositoryItem GeslachtcxLookupComboBoxItem;
    // The document status a new value of DOCSTATUSImageComboBoxItem starts with ("Origineel").
    static constexpr int DefaultDocStatus = 9;
    // The package-code editor's list opens and closes: the package codes are filtered to
    // the active ones meanwhile when the setting "FustcodesFilterActive" is on.
    void FustcodeComboBoxItemPropertiesInitPopup();
    void FustcodeComboBoxItemPropertiesCloseUp();

    // The purchase and sales settings window closed with OK (its code tables committed):
    // the open trade windows re-read what they took from it.
    void AnnounceTradeSettingsChanged() { Q_EMIT tradeSettingsChanged(); }

Q_SIGNALS:
    void tradeSettingsChanged();

private:
    void createDataSets();
    void createEditors();
    void AflevDModCreate();
    void declareFields();
    void connectEvents();
    void closeAll();
    // The product-code import; askOnBadLines off skips unreadable lines without a question.
    int importProductCodes(const QString &AFileName, const QString &LastUpdateDateField, QString &ResultInfo,
                           bool ShowResultInfoMsgDlg, bool AlwaysUpdate, TDateTime CodeListDateTime,
                           bool askOnBadLines);

    // Handlers.
    void qryKBrievenNewRecord(TDataSet &ds);
    void qryKBrievenBeforeInsert(TDataSet &ds);
    void qryKBrievenBeforePost(TDataSet &ds);
    void qryKBrievenPostError(TDataSet &ds, const EQuivaneError &e, TDataAction &action);
    void qryKBrievenCalcFields(TDataSet &ds);
    void KBrievenVeilingnrChange(TField &field);
    void dsKbrievenDataChange();
    void qryKBpartijenBeforeEditOrInsert(TDataSet &ds);
    void qryKBpartijenBeforeInsert(TDataSet &ds);
    void qryKBpartijenNewRecord(TDataSet &ds);
    void qryKBpartijenAfterDelete(TDataSet &ds);
    void KBpartijenCalcFields(TDataSet &ds);
    // The fields KBpartijenCalcFields reads and sets, found once per lot dataset (both declare their
    // fields, which stay while the module lives).
    struct TLotCalcFields
    {
        int fieldCount = -1; // the dataset's declared fields: found again if more are declared
        TField *price = nullptr, *delivered = nullptr, *uitval = nullptr, *zuur = nullptr, *retour = nullptr,
               *tekort = nullptr, *sold = nullptr, *qtyUnit = nullptr;
        TField *partijprijsverk = nullptr, *partijprijslev = nullptr, *prijsUitval = nullptr,
               *prijsZuur = nullptr, *prijsRetour = nullptr, *prijsTekort = nullptr, *netto = nullptr,
               *nettoPrijs = nullptr, *priceUnit = nullptr;
    };
    TLotCalcFields lotCalcFields(TDataSet &ds);
    TLotCalcFields m_lotCalcFields[2];
    void qryKBriefNotasNewRecord(TDataSet &ds);
    void qryKBriefNotasCalcFields(TDataSet &ds);
    void qryOutboxNotasBeforeDelete(TDataSet &ds);
    void qryOutboxNotasEditError(TDataSet &ds, const EQuivaneError &e, TDataAction &action);
    void rememberLotValues();

    QString lockingUser(const EQuivaneError &e) const;
    TFbTransaction &numberingTransaction(TDataSet &ds) const;
    bool listDeleting() const { return m_listDeleting && m_listDeleting(); }

    // Settings, with their defaults when there is no settings store.
    bool readBool(const QString &name, bool def) const;
    double readFloat(const QString &name, double def) const;
    QString readString(const QString &name, const QString &def) const;

    TFbConnection *m_connection;
    TDataSource *m_dsQuivaneMaster;
    TDMod *m_dmod;
    TPXRegistry *m_reg;
    IAflevMainForm *m_mainForm;
    std::function<bool()> m_listDeleting;
    std::unique_ptr<TSQLScripts> m_scripts;
    std::unique_ptr<TStatusImageList> m_statusImages;
    std::unique_ptr<TAflevReportObjects> m_reportObjects;
    TDataSource *m_fustcodeSource = nullptr;
    TDataSource *m_unitCodeSource = nullptr;
    bool m_registeredOpenTables = false;
    // The statements of the letters and all-lots views (LotsQueries.h).
    std::unique_ptr<TLotsQueries> m_lotsQueries;
};

// The program's one instance (set by the start-up).
extern TAflevDMod *AflevDMod;

// Makes the program's trade module on the global module's connection, following the lists
// module's current list and using the settings window's code tables (when these exist), and
// sets AflevDMod; nothing when the database is not connected.
std::unique_ptr<TAflevDMod> CreateAflevDMod();
