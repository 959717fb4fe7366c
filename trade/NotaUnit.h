#pragma once
// The delivery-note window "Leveringsnota": one delivery or receipt note with
// its header, costs, VAT, payment condition and dates, down payment, invoice
// numbers and totals, and its delivered lots with their package lines. Made
// once and reused; every showing edits in the window's own transaction.

#include "platform/dataset/ChangeMark.h"
#include "platform/dataset/SQLScripts.h"
#include "platform/fb/FbTransaction.h"
#include "platform/format/DateTime.h"
#include "trade/NotaReportPrinter.h"
#include "trade/TradeTexts.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAflevDMod;
class TDBDateEdit;
class TDBEdit;
class TDBImageComboBox;
class TDBNavigator;
class TDataSet;
class TDataSetModel;
class TDataSource;
class TGridView;
class TPrintEditReportFrame;
class TPXRegistry;
class TQuery;

class TNotaForm : public QDialog, public INotaForm, public INotaReportHost
{
    Q_OBJECT
public:
    // reg: the settings store (default the program's).
    explicit TNotaForm(TAflevDMod &mod, QWidget *parent = nullptr, TPXRegistry *reg = nullptr);
    ~TNotaForm() override;

    TFbTransaction &EditNotaFDTransaction() override { return m_transaction; }
    int ShowModal() override;
    // What tests put in place of the screen and the clock.
    struct TTestSeams
    {
        // Shows the window modally and gives its modal result; null: exec (with the note's show).
        std::function<int(TNotaForm &form)> ShowModal;
        // The day the action texts count from; null: today.
        std::function<TDateTime()> Today;
    };
    static TTestSeams TestSeams;

    // --- what the window does (tests call these without showing it)
    // Opens, or with -1 makes, the note and its datasets. Starts the transaction when it is
    // idle (the exchange's use); CloseNotaTables then commits it.
    void OpenNotaTables(qint64 aNotaID);
    void CloseNotaTables();
    // FACTUURNR = NOTANR + "F", VOORSCHFACTNR = NOTANR + "FV"; refused when a column is too narrow.
    void SetInvoiceNumbers();
    // Posts the note, refreshes the package lines, the lots and the note.
    void PostAndRefreshNota();
    // Re-opens the delivered lots in the grid's sort order.
    void ApplyNotaPartijenSort();
    // Opens the stock sizes for the current delivered lot; false (list stays shut) when the
    // filtered list is empty.
    bool OpenNotaStockMatch();
    // At the start and after a stock-size choice: the sizes the delivered lots link to (what the
    // grid shows of the list), their sums as in the whole list.
    void CloseNotaStockMatch();
    void UpdateOutboxButton();
    void UpdateVoorschotBox();
    void VoorschotResetClick();
    // Valuta date from the delivery date and the payment condition.
    void PayCondCloseUp();
    // A purchase-letter lot (lotChosen) or a stock size was chosen for the current delivered lot.
    void KBpartijChosen(bool lotChosen);
    // After a lot's choice: the lot stored and read again, its package lines shown.
    void LotChoiceDone();
    // The lots' sums and the note's totals read again after a package line changed.
    void RefreshLotTotals();
    // Before an action on the lines: a new line left empty is dropped, a complete one stored, and
    // one that lacks a value opens that cell (false: the action waits for it).
    bool SettlePartijRegel();
    // Appends a package line to the current delivered lot (posting a pending lot first).
    void AppendPartijRegel();
    void DeletePartijRegel();
    // The width of the stock chooser's old-size column while "ShowOldSizes" is on (hidden while off).
    static constexpr int OldSizesColumnWidth = 144;
    // The package-line grid whose focused line "- Partijregel" removes; null when none.
    TGridView *FocusedRegelView() const;
    // Flags the open note for EDIbulb sending.
    void PutNotaInOutbox();
    // The window shows: opens the note and sets the window up for its type.
    void FormShow();
    // Whether the window may close with that result (asks on Cancel when set so).
    bool FormCloseQuery(int result);
    void FormClose(int result);
    // OK: every pending edit posted, the note into the outbox.
    void OkClick();

    // The letter the window reads: the trade module's current letter when the note has no lots
    // or one of them is of that letter, else the letter of its first delivered lot; -1 none.
    qint64 NoteLetterID();
    QString NoteLetterNr();
    QString TypeCaption() const;

    // --- printing (the report datasets and the job's steps)
    TDataSet &Notas() override;
    TDataSet &Partijen() override;
    TDataSet &Partijregels() override;
    TDataSet *AllNotaPartijRegels() override;
    void BeginPrint() override;
    void EndPrint() override;
    void ShowInvoiceWindow() override;
    QWidget *Window() override { return this; }
    // The window's print job; it holds the report folders, made with the window.
    TNotaReportPrinter &ReportPrinter() { return *m_printer; }
    // The note and label frames: prints, previews or designs by the button's tag; without a
    // button the delivery note silently as PDF (result: written).
    bool PrintPreviewDesignReport(QWidget *button, TNotaReportKind kind = TNotaReportKind::nrkNota);
    // The invoice frame: the acid-rot complaint of a receipt note, the invoice window otherwise.
    bool PrintInvoiceReport(QWidget *button);
    // The invoice window of the open delivery note, owned by this window, shown modally and freed.
    void ShowFactuurdataForm();

    // Opens the note (its own transaction), writes its delivery-note PDF silently and closes it;
    // false when nothing was written.
    bool ExportPdfSilently(qint64 notaId, QString *writtenFile = nullptr);
    // "&KR": registers the delivered lots with the chain register, logging into a window.
    void KRBitBtnClick();

    // Closes with the result when the close query allows it.
    void done(int result) override;
    // The connection is about to be dropped: a showing note is closed without storing, as its
    // transaction is gone, and the user is told to open it again once connected.
    void ConnectionDropping();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // --- datasets, all in EditNotaFDTransaction (object names as here)
    TQuery *qryEditNotas = nullptr;           // the note
    TQuery *qryEditNotaPartijen = nullptr;    // its delivered lots
    TQuery *tbEditNotapartijregels = nullptr; // the package lines of all its delivered lots
    TQuery *tbMDpartijregels = nullptr;       // the package lines of the current delivered lot (reports)
    TQuery *qryCdataMatchingProductCodeAndSizeForLevPartij = nullptr; // stock sizes offered for a lot
    TQuery *InitialNotaPartijenValuesFromKbp = nullptr;
    TQuery *LastNotaFDQuery = nullptr;
    TQuery *qryAllThisNotaPartijRegels = nullptr;
    TQuery *qryNotaKBpartijen = nullptr; // the lots of the note's letter, for the lot chooser
    TDataSource *dsEditNotas = nullptr, *dsEditNotaPartijen = nullptr, *dsEditNotapartijregels = nullptr,
                *dsMDpartijregels = nullptr, *dsCdataMatching = nullptr, *dsNotaKBpartijen = nullptr;
    // "qryEditNotaPartijenSQL" and "LevPartij_CDataMatchingProductCodesAndSizeForLevPartij".
    TSQLScripts &NotaFDScripts() { return m_scripts; }

    // --- controls (objectName as the field)
    TDBEdit *NotanrDBEdit = nullptr;
    TDBDateEdit *LevDateDBDateEdit = nullptr;
    QLabel *NaamLabel = nullptr; // "Koper" / "Verkoper"
    TDBEdit *NaamDBEdit = nullptr;
    TDBEdit *IVBDBEdit = nullptr;
    QLineEdit *StatusEdit = nullptr;
    TDBImageComboBox *FrancoImageComboBox = nullptr;
    TDBImageComboBox *PaspoortComboBox = nullptr;
    TDBEdit *BTWlaagDBEdit = nullptr, *BTWhoogDBEdit = nullptr;
    QLabel *PartijenCountLabel = nullptr;
    TGridView *NotaPartijencxGrid = nullptr;
    TDBNavigator *NotaPartijenDBNavigator = nullptr;
    QGroupBox *VoorschotGroupBox = nullptr;
    TDBImageComboBox *VoorschotPercComboBox = nullptr;
    TDBEdit *VoorschotCalcDBEdit = nullptr;
    QPushButton *VoorschotResetBtn = nullptr;
    TDBImageComboBox *PayCondImageComboBox = nullptr;
    TDBDateEdit *ValutaDateDBDateEdit = nullptr;
    TDBEdit *RestValutaDateDBEdit = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *InstBtn = nullptr, *RefreshBtn = nullptr,
                *HelpBtn = nullptr;
    TPrintEditReportFrame *NotaPrintFrame = nullptr, *LabelPrintFrame = nullptr, *FactuurPrintFrame = nullptr;
    QPushButton *NotaPrintBtn = nullptr, *LabelPrintBtn = nullptr, *FactuurPrintBtn = nullptr,
                *FactuurDesignBtn = nullptr, *FactuurChoiceBtn = nullptr;
    QPushButton *OutboxBtn = nullptr, *KRBitBtn = nullptr, *AddRegelBtn = nullptr, *DeleteRegelBtn = nullptr;
    QCheckBox *LegendaCheckBox = nullptr, *FilterVoorraadCheckBox = nullptr;

    void createDataSets();
    void createControls();
    QWidget *createHeader();
    QWidget *createLotsGrid();
    QWidget *createSideBar();
    void qryEditNotasNewRecord(TDataSet &ds);
    void qryEditNotasCalcFields(TDataSet &ds);
    void qryEditNotasBeforePost(TDataSet &ds);
    void notaPostError(const QString &what, TDataSet &ds, const class EQuivaneError &e);
    void configureFields();
    void ValutaDateChange();
    void updatePartijenCount();
    // Cancels a new lot no letter lot was chosen for; true when it did.
    bool dropEmptyNewLot();
    void appendPartijRegel(bool openEditor);
    void updateStatusText();
    void expandFirstRow();
    // A registration number the chain register gave a delivered lot.
    struct TKrNumber
    {
        qint64 lotId = 0;
        int partijnr = 0;
        QString hpi;
    };
    // Stores the numbers at once, each in a write of its own, where the note's transaction has not
    // changed the lot, and shows them on the note; the others wait in m_krPending.
    void keepKrNumbers(const QList<TKrNumber> &numbers);
    // Writes and commits what it can; those left in the list could not be written.
    void storeKrNumbers(QList<TKrNumber> &numbers);
    // The waiting numbers whose lots exist only in the note's transaction.
    QList<TKrNumber> krNumbersLostOnCancel();
    // The lots' stock sizes again when a lot links to one the list does not hold.
    void followLotStock();
    int columnWidth(const QString &table, const QString &column);
    QVariant scalar(const QString &sql, const QVariantList &params);
    bool readBool(const QString &name, bool def) const;
    double readFloat(const QString &name, double def) const;
    int readInteger(const QString &name, int def) const;
    QString readString(const QString &name, const QString &def) const;
    void writeBool(const QString &name, bool value) const;

    TAflevDMod &m_mod;
    TPXRegistry *m_reg;
    TFbTransaction m_transaction;
    TChangeMark m_changes;
    TSQLScripts m_scripts;
    TDataSetModel *m_lotsModel = nullptr, *m_linesModel = nullptr, *m_kbpModel = nullptr,
                  *m_stockModel = nullptr;
    QList<QVariant> m_lotStockSizes;
    // Numbers of the showing that only the note's transaction holds (stored after a Cancel).
    QList<TKrNumber> m_krPending;
    bool m_stockOfLots = false;
    bool m_startedTransaction = false;
    bool m_settingValuta = false;
    bool m_closedByOk = false;
    bool m_openFailed = false;
    bool m_showing = false;
    bool m_dropped = false;
    QObject *m_watched = nullptr;
    int m_voorschFactnrWidth = -1, m_factuurnrWidth = -1;
    std::unique_ptr<TNotaReportPrinter> m_printer;
};

// Opens the note on the program's note window, writes its delivery-note PDF silently into the
// note attachments folder and closes it again; false when nothing was written.
bool ExportNotaPdfSilently(qint64 notaId, QString *writtenFile = nullptr);

// Hands the program's trade module the maker of its note window (INotaFormFactory) and makes
// the window; nothing (null) is owned by the caller.
std::unique_ptr<QObject> CreateNotaFormAtStartup();
