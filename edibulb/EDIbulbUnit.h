#pragma once
// The EDIbulb exchange window: the outbox of delivery notes to send, the log
// of every exchange, the agent parties and the six SOAP clients through which
// the requests go. Fetching is TOrderFetch, sending TDeliverySend; the window
// hands them its clients, its log and itself for their messages and the stop.

#include "edibulb/DeliveryBuilder.h"
#include "edibulb/DeliverySend.h"
#include "edibulb/EDIbulbRole.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeFrame.h"
#include "edibulb/OrderFetch.h"
#include "platform/format/DateTime.h"
#include "platform/soap/HTTPRIO.h"
#include "trade/AflevDM.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class TAflOptForm;
class TDataSetModel;
class TDataSource;
class TField;
class TGridView;
class TPXRegistry;
class TQuery;

class HeaderType;
class AgentPartyType;
class SellerPartyType;
class BuyerPartyType;
class GetRequestDetailsType;
class CharacteristicType;
class IExchangeLog;
class IExchangeUser;
namespace soap {
class ERemotableException;
}

// What the window takes from the rest of the program.
struct TEDIbulbFormLinks
{
    TAflevDMod *Trade = nullptr; // required
    TPXRegistry *Reg = nullptr;  // null: the program's settings
    // The main window's agent-party selector: -1 all, 0 direct delivery, else a GLN.
    std::function<qint64()> IVBselectValue;
    // The selector's text; null: the agent party's name from the list.
    std::function<QString()> IVBselectText;
    // The purchase and sales settings window; null: the program's one.
    TAflOptForm *Settings = nullptr;
    // The current local time of headers and log lines (tests fix it).
    std::function<TDateTime()> Now;
    // The id of the main window's current list; null: none (-1).
    std::function<int()> CurrentListID;
};

class TEDIbulbForm : public QDialog
{
    Q_OBJECT
public:
    explicit TEDIbulbForm(const TEDIbulbFormLinks &links, QWidget *parent = nullptr);
    ~TEDIbulbForm() override;

    // --- event handlers
    void FormCreate();
    void FormShow();
    void FormClose();
    void SettingsActionExecute();
    void CloseActionExecute();
    void RequestDeliveryConfirmsExecute();
    void AbortSpeedBtnClick();
    void ClearButtonClick();
    void GetKoopbriefIDEditChange();
    void IVBsFDQueryCalcFields(TDataSet &ds);
    void HTTPRIO_GetOrderRequestHTTPWebNode1ReceivingData(qint64 read, qint64 total);

    void ShowActiveRole();
    bool ProcessMessagesAborted();
    // Takes the selected notes out of the outbox after one question.
    void RemoveSelectedFromOutbox();
    // The Delete key or the navigator's delete: several rows go through
    // RemoveSelectedFromOutbox, one row through the outbox's own delete.
    void DeleteOutboxRows();

    // --- request frame
    bool PrepareHTTPRIO(soap::THTTPRIO &rio, QPlainTextEdit *log, const QString &operation,
                        const QString &what, TEDIbulbTransActionType role);
    std::unique_ptr<HeaderType> NewEDIbulbHeader(const QString &userName, const QString &password,
                                                 const QString &messageId, const QString &messageSerial,
                                                 const QString &ownGLN, QPlainTextEdit *log);
    std::unique_ptr<AgentPartyType> NewAgentParty(const QString &gln, QPlainTextEdit *log);
    std::unique_ptr<SellerPartyType> NewSellerParty(const QString &gln, QPlainTextEdit *log);
    std::unique_ptr<BuyerPartyType> NewBuyerParty(const QString &gln, QPlainTextEdit *log);
    std::unique_ptr<GetRequestDetailsType> NewGetRequestDetails(const QString &documentNr,
                                                                const QString &ownGLN, QPlainTextEdit *log,
                                                                TField *mutationField,
                                                                TEDIbulbTransActionType role);
    void LogSOAPFaultDetail(const soap::ERemotableException &e, const QString &operation);
    // Throws EAbort after logging an unauthorized reply.
    void LogUnknownSOAPError(const std::exception &e, const QString &operation);
    // Whether an error is the peer's refusal of the account (its text or HTTP 401).
    static bool IsUnauthorized(const std::exception &e);
    // Whether an error is the end of a call that the abort button stopped.
    bool StoppedByUser(const std::exception &e) const;

    // --- delivery confirmations
    void GetDeliveryConfirms();

    // --- sending delivery notes (TDeliverySend)
    void SendOutboxNotas(bool OnlySelected);
    // Sends the current outbox note.
    TSendOutcome SendDeliveryNota();
    // --- fetching purchase letters (TOrderFetch)
    void ReceiveActionExecute();
    void GetKoopBrieven(qint64 ID_IVB, int ID_CURRENTLIJST, const QString &KoopbriefDocID,
                        TEDIbulbTransActionType FindIDKoopBriefEDIbulbTransActionType,
                        qint64 qryKoopbrievenID);
    // The letters the last fetch of changed letters stored.
    std::vector<TKoopbrief_ID_and_Nr> LastGetKoopbrieven_KB_ID_array;

    // --- request hooks (the operation name is not used)
    void HTTPRIO_PutDeliveryRequestBeforeExecute(const QString &method, QByteArray &request);
    void HTTPRIO_PutDeliveryConfirmRequestBeforeExecute(const QString &method, QByteArray &request);
    void HTTPRIO_GetOrderRequestBeforeExecute(const QString &method, QByteArray &request);
    void HTTPRIO_GetOrderResponseRequestBeforeExecute(const QString &method, QByteArray &request);
    void HTTPRIO_GetDeliveryConfirmRequestBeforeExecute(const QString &method, QByteArray &request);
    void HTTPRIO_GetDeliveryRequestBeforeExecute(const QString &method, QByteArray &request);
    // --- reply hooks
    void HTTPRIO_PutDeliveryRequestAfterExecute(const QString &method, QByteArray &reply);
    void HTTPRIO_GetDeliveryConfirmRequestAfterExecute(const QString &method, QByteArray &reply);
    void HTTPRIO_GetOrderRequestAfterExecute(const QString &method, QByteArray &reply);
    // The transport-wide status hook: a 500 reply goes on to the SOAP reader.
    static void AcceptHTTP500(soap::THTTPStatus &status);

    // Whether a request is under way (everything but the abort button waits).
    bool Exchanging() const { return m_exchanging > 0; }

    TAflevDMod &Trade() const { return *m_trade; }
    const TEDIbulbFormLinks &Links() const { return m_links; }
    TPXRegistry &Settings() const;
    TDateTime Now() const;

    // What tests put in place of the note window.
    struct TTestSeams
    {
        // The note's delivery PDF; null: ExportNotaPdfSilently. True with the written file.
        std::function<bool(qint64 notaId, QString &fileName)> ExportNotaPdf;
    };
    TTestSeams TestSeams;

    // --- controls and components (object names as here)
    QTabWidget *PageControl1 = nullptr;
    QWidget *OutboxTabsheet = nullptr, *InfoTabSheet = nullptr, *IVBlistTabSheet = nullptr,
            *SOAPTextTabSheet = nullptr;
    QLabel *Panel3 = nullptr;
    QToolBar *cxNavigator1 = nullptr;
    TGridView *OutboxItemscxGrid = nullptr;
    TGridView *OutboxItemscxGridDBTableView1 = nullptr; // the same view
    QPlainTextEdit *MemoInfo = nullptr;
    QToolButton *AbortSpeedBtn = nullptr;
    QToolButton *ClearButton = nullptr;
    TGridView *IVBscxGrid = nullptr;
    QPlainTextEdit *SOAPxmlMemo = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    QToolBar *ToolBar1 = nullptr, *ToolBar2 = nullptr, *ToolBar3 = nullptr;
    QLineEdit *GetKoopbriefIDEdit = nullptr;
    QRadioButton *FindKoopBriefSELLERcxRadioButton = nullptr, *FindKoopBriefBUYERcxRadioButton = nullptr;
    QComboBox *FindKBlistMethodComboBoxEx = nullptr;
    QAction *ReceiveAction = nullptr, *SendAction = nullptr, *SendSelectedLevAction = nullptr,
            *RequestDeliveryConfirms = nullptr, *SettingsAction = nullptr, *CloseAction = nullptr,
            *HelpAction = nullptr, *IVBdataAction = nullptr;
    QToolButton *NavDeleteButton = nullptr;

    TQuery *IVBsFDQuery = nullptr;
    TDataSource *dsIVBs = nullptr;

    soap::THTTPRIO HTTPRIO_GetOrderRequest, HTTPRIO_GetOrderResponseRequest, HTTPRIO_PutDeliveryRequest,
        HTTPRIO_GetDeliveryConfirmRequest, HTTPRIO_GetDeliveryRequest, HTTPRIO_PutDeliveryConfirmRequest;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TExchangeScope;
    class TWindowUser;
    void buildWindow();
    void buildDataSets();
    void bindClients();
    void memoLine(const QString &line);
    void setExchanging(bool on);
    void logDeliveryConfirms(const class GetDeliveryConfirmResponse &reply);
    void bindSendActions();
    // The request frame on the memo (null: on no log).
    TExchangeFrame frame(QPlainTextEdit *log) const;
    // The agent party of the current row of IVBsFDQuery.
    TAgentParty currentAgentParty() const;
    TOrderFetch &fetch();
    TDeliverySend &send();

    TAflevDMod *m_trade;
    TEDIbulbFormLinks m_links;
    std::unique_ptr<IExchangeLog> m_memoLog, m_noLog;
    std::unique_ptr<IExchangeUser> m_user;
    std::unique_ptr<TOrderFetch> m_fetch;
    std::unique_ptr<TDeliverySend> m_send;
    TDataSetModel *m_outboxModel = nullptr;
    TDataSetModel *m_ivbModel = nullptr;
    int m_exchanging = 0;
    bool m_busyCursor = false;
    // The abort button went down during this exchange: its calls end.
    bool m_stopCalls = false;
};

// Marks an exchange of the window: while it lasts every action, the delete
// keys and closing are refused, only the abort button answers.
class TExchangeScope
{
public:
    explicit TExchangeScope(TEDIbulbForm &form);
    ~TExchangeScope();
    TExchangeScope(const TExchangeScope &) = delete;
    TExchangeScope &operator=(const TExchangeScope &) = delete;

private:
    TEDIbulbForm &m_form;
};

// The program's one window, made at start-up when the database is connected.
extern TEDIbulbForm *EDIbulbForm;

// Makes the program's window on the trade module, following the main window's
// agent-party selector, and sets EDIbulbForm; nothing without the trade module.
std::unique_ptr<TEDIbulbForm> CreateEDIbulbForm();
