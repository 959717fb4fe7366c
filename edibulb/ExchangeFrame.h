#pragma once
// What every request of the exchange is made of: the agent party asked, a
// client readied for it, the header, the parties and the selection of a
// request, and the reports of faults and errors; each writes its lines to the
// exchange's log.

#include "edibulb/EDIbulbRole.h"
#include "platform/format/DateTime.h"
#include "platform/net/HttpPost.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AgentPartyType;
class BuyerPartyType;
class GetRequestDetailsType;
class HeaderType;
class IExchangeLog;
class SellerPartyType;
class TAflevDMod;
class TFbConnection;
class TPXRegistry;
namespace soap {
class ERemotableException;
class THTTPRIO;
} // namespace soap

// An agent party (a row of IVBS) as the exchange uses it.
struct TAgentParty
{
    int ID = 0;
    qint64 GLN = 0;
    QString DisplayName; // the company's name, else the description
    bool Active = false;
    QString SoapURL, SoapURLBuyer;
    QString UserName, Password;
    std::optional<TDateTime> Mutation, MutationBuyer; // the time of the last letter per role
    double ToleranceMs = 0;                           // MUTDATETIMETOLMILISECS

    const std::optional<TDateTime> &MutationOf(TEDIbulbTransActionType role) const
    {
        return role == ttBUYER ? MutationBuyer : Mutation;
    }
};

// The agent parties in the order of their rows.
std::vector<TAgentParty> ReadAgentParties(TFbConnection &connection);
// The first agent party of a GLN, or of a row id.
std::optional<TAgentParty> FindAgentParty(const std::vector<TAgentParty> &parties, qint64 gln);
std::optional<TAgentParty> ReadAgentPartyRow(TFbConnection &connection, int id);

// The limits of a SOAP client from the settings: the largest reply
// (SOAPMaxReplyMB, default 256) and the longest call (SOAPDeadlineSecs,
// default 600); a value below 1 takes the default.
void ApplySOAPLimits(soap::THTTPRIO &rio, TPXRegistry &settings);

// The request routines on one log, the settings and a clock.
class TExchangeFrame
{
public:
    // now: the local time of headers and log lines; null: the clock.
    TExchangeFrame(IExchangeLog &log, TPXRegistry &settings, std::function<TDateTime()> now = {});

    // Readies the client for the agent party and the role: its URL, account and limits;
    // false (with a line saying why) when the party cannot be asked.
    bool PrepareHTTPRIO(soap::THTTPRIO &rio, const TAgentParty &party, const QString &operation,
                        const QString &what, TEDIbulbTransActionType role, net::TWaitMode wait);
    std::unique_ptr<HeaderType> NewEDIbulbHeader(const QString &userName, const QString &password,
                                                 const QString &messageId, const QString &messageSerial,
                                                 const QString &ownGLN);
    std::unique_ptr<AgentPartyType> NewAgentParty(const QString &gln);
    std::unique_ptr<SellerPartyType> NewSellerParty(const QString &gln);
    std::unique_ptr<BuyerPartyType> NewBuyerParty(const QString &gln);
    // One document by its number, or every letter since the stored time plus the tolerance;
    // the own party in the role. The own party's line goes to partyLog (null: the frame's log).
    std::unique_ptr<GetRequestDetailsType>
    NewGetRequestDetails(const QString &documentNr, const QString &ownGLN, qint64 agentGLN,
                         std::optional<TDateTime> stored, double toleranceMs, TEDIbulbTransActionType role,
                         IExchangeLog *partyLog = nullptr);
    void LogSOAPFaultDetail(const soap::ERemotableException &e, const QString &operation);
    // The errors of a fault to a request for delivery confirmations, as a table.
    void LogDeliveryConfirmFault(const soap::ERemotableException &e);
    // Throws EAbort after logging an unauthorized reply; else logs the error and drops the
    // trade module's pending edits of letters and lots (when a module is given).
    void LogUnknownSOAPError(const std::exception &e, const QString &operation, TAflevDMod *trade = nullptr);
    // Whether an error is the peer's refusal of the account (its text or HTTP 401).
    static bool IsUnauthorized(const std::exception &e);

    TDateTime Now() const;
    IExchangeLog &Log() const { return m_log; }
    TPXRegistry &Settings() const { return m_settings; }

private:
    void line(const QString &text);

    IExchangeLog &m_log;
    TPXRegistry &m_settings;
    std::function<TDateTime()> m_now;
};

// The request time of a selection since a stored time: that time plus the tolerance.
TDateTime MutationRequestTime(std::optional<TDateTime> stored, double toleranceMs);

// The text of an error as the log shows it.
QString ExchangeErrorText(const std::exception &e);

// The six clients of the exchange.
enum class TExchangeClient
{
    GetOrder,
    GetOrderResponse,
    PutDelivery,
    GetDeliveryConfirm,
    GetDelivery,
    PutDeliveryConfirm,
};
// Binds a client to its port with the converter options and the request and reply
// rewriting it needs.
void BindExchangeClient(soap::THTTPRIO &rio, TExchangeClient client);
// The rewriting of a request into the layout and namespaces its peer reads.
void RewriteExchangeRequest(TExchangeClient client, QByteArray &request);
// A reply as UTF-8 with a byte-order mark and CR LF line ends.
void ReencodeExchangeReply(QByteArray &reply);
