#pragma once
// Fetching purchase letters from the agent parties: the request loop per agent
// party and role, each page of orders stored in one transaction by the order
// store, and the summary in the exchange's log. The fetch reads no window: the
// settings, the clients and the log are handed in, its messages go to the
// user it is given.

#include "edibulb/EDIbulbRole.h"
#include "edibulb/FetchStatements.h"
#include "platform/format/DateTime.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AgentPartyType;
class GetRequestDetailsType;
class IExchangeLog;
class IExchangeUser;
class OrderType;
class QObject;
class TAflevDMod;
class TExchangeFrame;
class TPXRegistry;
struct TAgentParty;
struct TOrderStoreSettings;
namespace soap {
class THTTPRIO;
}

// A purchase letter stored by a fetch of changed letters.
struct TKoopbrief_ID_and_Nr
{
    qint64 ID = 0;
    QString Nr; // up to 15 characters
};

// The clients a fetch asks through: the seller's orders and the buyer's order responses.
struct TOrderFetchPorts
{
    soap::THTTPRIO &Seller; // GetOrder
    soap::THTTPRIO &Buyer;  // GetOrderResponse
};

// What a fetch asks for.
struct TOrderFetchRequest
{
    qint64 AgentParty = -1; // -1 every agent party, 0 direct delivery, else its GLN
    int CurrentList = -1;
    QString KoopbriefDocID;                  // one letter by its number; empty: the changed letters
    TEDIbulbTransActionType Role = ttSELLER; // the role of the one letter
    qint64 LetterID = -1;                    // the letter the one number overwrites; -1 none
    int ListMethod = 1;                      // where a new letter goes (TOrderStoreSettings::ListMethod)
    QString Caption;                         // the caller's name in the line of an unknown agent party
};

class TOrderFetch
{
public:
    // now: the local time of headers, log lines and stored letters; null: the clock.
    TOrderFetch(TAflevDMod &trade, TPXRegistry &settings, TOrderFetchPorts ports, IExchangeLog &log,
                IExchangeUser &user, std::function<TDateTime()> now = {});
    ~TOrderFetch();
    TOrderFetch(const TOrderFetch &) = delete;
    TOrderFetch &operator=(const TOrderFetch &) = delete;

    // Fetches the letters asked for and logs the summary.
    void GetKoopBrieven(const TOrderFetchRequest &request);
    // A fetch, and with GetAllPDFsAfterKBsync each changed letter once more by its number
    // with its PDF.
    void ReceiveKoopBrieven(const TOrderFetchRequest &request);
    // Stores one page of orders of the agent party in one transaction, each order within a
    // savepoint; returns the number of orders on the page.
    int ProcessOrderPage(const TAgentParty &party, const std::vector<std::unique_ptr<OrderType>> &orders,
                         const AgentPartyType *agent, TEDIbulbTransActionType role, int page);
    // The letters the last fetch of changed letters stored.
    const std::vector<TKoopbrief_ID_and_Nr> &Fetched() const { return m_fetched; }

private:
    struct TFetchRun;
    struct TFetchPage;
    void getOrdersForIVB(TFetchRun &run);
    void getRoleOrders(TFetchRun &run, TEDIbulbTransActionType role);
    void logPageRequest(const TFetchRun &run, int page, TEDIbulbTransActionType role,
                        GetRequestDetailsType &details);
    int processOrderPage(TFetchRun &run, const std::vector<std::unique_ptr<OrderType>> &orders,
                         const AgentPartyType *agent, TEDIbulbTransActionType role, int page);
    TOrderStoreSettings orderStoreSettings(const TFetchRun &run, TEDIbulbTransActionType role) const;
    void finishPage(TFetchRun &run, TFetchPage &page, bool advanced);
    void logSummary(const TFetchRun &run, const QString &name);
    void line(const QString &text);
    TDateTime now() const;

    TAflevDMod &m_trade;
    TPXRegistry &m_settings;
    TOrderFetchPorts m_ports;
    IExchangeLog &m_log;
    IExchangeUser &m_user;
    std::function<TDateTime()> m_now;
    std::unique_ptr<TExchangeFrame> m_frame;
    TFetchStatements m_statements;    // prepared once, run in each page's transaction
    IExchangeLog *m_buffer = nullptr; // lines of the page being stored, logged at its end
    std::vector<TKoopbrief_ID_and_Nr> m_fetched;
};

// The trade layer's fetcher of the main window's PDF command (IKoopbriefFetcher):
// an order fetch with clients of its own and no window fetches the letter, its
// messages over the application's window (settings null: the program's; now null:
// the clock). The returned part is the trade module's fetcher while it lives.
std::unique_ptr<QObject> MakeKoopbriefFetcher(TAflevDMod &trade, TPXRegistry *settings = nullptr,
                                              std::function<TDateTime()> now = {});
