// The request frame of the exchange: the agent parties, clients readied for
// one, header, parties, selection, fault reports, and the request and reply
// rewriting of the clients.
#include "edibulb/ExchangeFrame.h"

#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "edibulb/DeliveryBuilder.h"
#include "edibulb/EDIbulbRequestXml.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/FetchStatements.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbConnection.h"
#include "platform/format/ConvertError.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/SoapErrors.h"
#include "trade/AflevDM.h"

#include <QXmlStreamReader>

#include <map>

namespace {

// agentPartyOf reads these columns by position, so their order may only change together with its
// indexes. The left join keeps parties that have no company row. The closing line end lets callers
// append their own WHERE or ORDER BY.
const QString kAgentPartiesSql =
    QStringLiteral("SELECT I.ID, I.GLN, I.DESCRIPTION, E.COMPANY_NAME, I.ACTIVE, I.SOAPURL, I.SOAPURL_CUST, "
                   "I.UN, I.PW, I.MUTATIONDATETIME, I.MUTATIONDATETIME_CUST, I.MUTDATETIMETOLMILISECS\n"
                   "FROM IVBS I LEFT JOIN EANCOMNRS E ON (I.GLN = E.EAN)\n");

// Both an invalid variant and an SQL NULL count as no time, so callers can tell a party never
// asked before from one with a date.
std::optional<TDateTime> timeOf(const QVariant &v)
{
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return TDateTime::fromQDateTime(v.toDateTime());
}

// The indexes 0 to 11 follow the select list of kAgentPartiesSql.
TAgentParty agentPartyOf(const TSql &q)
{
    TAgentParty p;
    p.ID = q.value(0).toInt();
    p.GLN = q.value(1).toLongLong();
    const QString company = q.value(3).toString();
    // The company name wins over the description. A name of blanks only counts as missing, but one
    // that is used keeps its own spaces.
    p.DisplayName = company.trimmed().isEmpty() ? q.value(2).toString() : company;
    p.Active = q.value(4).toBool();
    p.SoapURL = q.value(5).toString();
    p.SoapURLBuyer = q.value(6).toString();
    p.UserName = q.value(7).toString();
    p.Password = q.value(8).toString();
    p.Mutation = timeOf(q.value(9));
    p.MutationBuyer = timeOf(q.value(10));
    p.ToleranceMs = q.value(11).toDouble();
    return p;
}

// Runs one select in a transaction of its own and hands over each row as a party. The callback
// runs while the transaction is still open; if it throws, the commit is not reached and the
// exception goes to the caller.
template <class F>
void readAgentParties(TFbConnection &connection, const QString &sql, const TSqlParams &params, F each)
{
    // Declared before the query that uses it, so it is destroyed after it.
    TFetchStatements statements;
    TFbTransaction tr(connection, TFbTransactionOptions{{}, true});
    tr.start();
    {
        // The inner block ends the query before the commit below, so no statement is still open on
        // the transaction at that point.
        TSql q(statements, tr, sql);
        for (q.run(params); q.row(); q.next())
            each(agentPartyOf(q));
    }
    tr.commit();
}

// The Error elements of a fault detail, each as the texts of its descendants
// by local name (the first of each name), in document order. False when the
// detail is no XML or holds a document type.
using TErrorTexts = std::map<QString, QString>;

// Turns "ns:ErrorCode" into "ErrorCode" and leaves a name without a colon as it is. It is needed
// because the reader below runs without namespace processing and so reports names with their
// prefix.
QString localName(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return (colon < 0 ? qualified : qualified.mid(colon + 1)).toString();
}

// Walks the detail with three pieces of state: the current depth, the depth of the open Error
// element (-1 outside one) and the name whose text is being collected. On false, errors may
// already hold some entries, so both callers then ignore it and log the raw detail.
bool readFaultErrors(const QString &detail, std::vector<TErrorTexts> &errors)
{
    QString text = detail.trimmed();
    // An XML declaration is allowed only at the very start of a document. Inside the added root
    // element it would be a parse error, so it is cut off first; one that is never closed makes
    // the detail unreadable.
    if (text.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = text.indexOf(QLatin1String("?>"));
        if (end < 0) return false;
        text = text.mid(end + 2);
    }
    // The detail's content may be several elements: read them below one root.
    QXmlStreamReader xml(QStringLiteral("<detail>") + text + QStringLiteral("</detail>"));
    // A detail taken out of its envelope can use prefixes that were declared further out. With
    // namespace processing on, the reader would reject those as undeclared.
    xml.setNamespaceProcessing(false);
    int errorDepth = -1;
    int depth = 0;
    QString child; // the descendant whose text is read; empty: none
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement: {
            // The added root is depth 1. In Errors/Error/ErrorCode the Error element stands at
            // depth 3, so errorDepth becomes 3 and the code is read at depth 4.
            ++depth;
            const QString name = localName(xml.qualifiedName());
            // Text belongs to the innermost open element only, so a nested element ends the
            // collecting for its parent.
            child.clear();
            // Only an Error outside another one starts a new entry. A nested Error is treated as
            // an ordinary descendant with that name.
            if (errorDepth < 0 && name == QLatin1String("Error") && depth > 1) {
                errorDepth = depth;
                errors.emplace_back();
            } else if (errorDepth > 0 && errors.back().try_emplace(name).second) {
                child = name; // only the first element of a name counts
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Appends, because the reader may deliver one text in several pieces, for instance
            // around a CDATA section.
            if (errorDepth > 0 && !child.isEmpty()) errors.back()[child] += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // Compared before depth is lowered, while it still is the depth of the closing
            // element. From here on, texts are ignored until the next Error starts.
            if (depth == errorDepth) errorDepth = -1;
            child.clear();
            --depth;
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true on a parse error, so the loop ends either way and only this test
    // tells the two apart.
    return !xml.hasError();
}

// A missing element and an empty one both give an empty string, so a table row keeps its columns.
QString errorText(const TErrorTexts &e, const char *name)
{
    const auto it = e.find(QLatin1String(name));
    return it == e.end() ? QString() : it->second.trimmed();
}

// Fills up with blanks but does not shorten: a text longer than width stays whole and pushes the
// later columns to the right. Callers that need a fixed width cut the text first.
QString pad(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '), false);
}

} // namespace

// --- agent parties -------------------------------------------------------------

std::vector<TAgentParty> ReadAgentParties(TFbConnection &connection)
{
    std::vector<TAgentParty> parties;
    // Sorting by ID gives a fixed order, which also decides what FindAgentParty returns for a GLN
    // that occurs twice.
    readAgentParties(connection, kAgentPartiesSql + QStringLiteral("ORDER BY I.ID"), {},
                     [&](TAgentParty p) { parties.push_back(std::move(p)); });
    return parties;
}

// The first match in list order wins. The result is a copy, so it stays valid when the list
// changes.
std::optional<TAgentParty> FindAgentParty(const std::vector<TAgentParty> &parties, qint64 gln)
{
    for (const TAgentParty &p : parties)
        if (p.GLN == gln) return p;
    return std::nullopt;
}

// Reads the row afresh from the database instead of from a list already loaded. An unknown ID
// gives nullopt, since the callback is then not called.
std::optional<TAgentParty> ReadAgentPartyRow(TFbConnection &connection, int id)
{
    std::optional<TAgentParty> party;
    readAgentParties(connection, kAgentPartiesSql + QStringLiteral("WHERE I.ID = :ID"),
                     {{QStringLiteral("ID"), id}}, [&](TAgentParty p) { party = std::move(p); });
    return party;
}

// --- the frame -----------------------------------------------------------------

TDateTime MutationRequestTime(std::optional<TDateTime> stored, double toleranceMs)
{
    // A date value counts in days and a day has 86400000 ms, so a tolerance of 43200000 adds 0.5.
    // Without a stored time the count starts at 0.
    return TDateTime((stored ? stored->value : 0.0) + toleranceMs / 86400000.0);
}

// The two known error types carry their message as a QString, which is taken directly. For the
// rest, what() is read as UTF-8.
QString ExchangeErrorText(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const EQuivaneError *>(&e)) return q->message();
    if (const auto *c = dynamic_cast<const EConvertError *>(&e)) return c->message();
    return QString::fromUtf8(e.what());
}

// Both limits can be set in the registry; zero or a negative value falls back to the default, so
// neither limit can be switched off this way.
void ApplySOAPLimits(soap::THTTPRIO &rio, TPXRegistry &settings)
{
    constexpr int kMaxReplyMB = 256, kDeadlineSecs = 600;
    const int mb = settings.ReadInteger(QStringLiteral("SOAPMaxReplyMB"), kMaxReplyMB);
    // The shift turns megabytes into bytes: 256 becomes 268435456. Widening to 64 bits comes
    // first, because from 2048 MB on the result no longer fits a 32-bit int.
    rio.MaxReplySize = qint64(mb > 0 ? mb : kMaxReplyMB) << 20;
    const int secs = settings.ReadInteger(QStringLiteral("SOAPDeadlineSecs"), kDeadlineSecs);
    // Seconds become milliseconds, so 600 gives 600000. The cap of one day keeps the product at
    // 86400000 at most, within an int; a larger setting could overflow in the multiplication.
    rio.Deadline = (secs > 0 ? qMin(secs, 24 * 3600) : kDeadlineSecs) * 1000;
}

// The log and the settings are handed in by reference, so the caller keeps them alive as long as
// the frame. The clock may be empty; Now() then uses the system time.
TExchangeFrame::TExchangeFrame(IExchangeLog &log, TPXRegistry &settings, std::function<TDateTime()> now)
    : m_log(log), m_settings(settings), m_now(std::move(now))
{
}

TDateTime TExchangeFrame::Now() const
{
    return m_now ? m_now() : TDateTime::now();
}

void TExchangeFrame::line(const QString &text)
{
    m_log.Add(text);
}

// Two ways to recognise a refusal: HTTP status 401, or the word itself in the error text in upper
// or lower case. The second also catches errors that carry no status.
bool TExchangeFrame::IsUnauthorized(const std::exception &e)
{
    if (const auto *http = dynamic_cast<const soap::ESOAPHTTPException *>(&e))
        if (http->StatusCode() == 401) return true;
    return ExchangeErrorText(e).toUpper().contains(QLatin1String("UNAUTHORIZED"));
}

// Tests the party in a fixed order: active, an address for the role, then user name and password.
// The first failure is logged and ends the method, so rio is ready for a call only when the result
// is true.
bool TExchangeFrame::PrepareHTTPRIO(soap::THTTPRIO &rio, const TAgentParty &party, const QString &operation,
                                    const QString &what, TEDIbulbTransActionType role, net::TWaitMode wait)
{
    // A blank line separates this request from earlier ones; a log that is still empty does not
    // start with one.
    if (!m_log.IsEmpty()) line(QString());
    const QString &name = party.DisplayName;
    const QString roleText = EDIbulbRoleText(role);
    if (!party.Active) {
        line(name + QStringLiteral(" niet actief, geen ") + roleText + QLatin1Char(' ') + what +
             QStringLiteral(" (maak deze IVB evt. actief)"));
        return false;
    }
    // A party has one address per role, so it can be set up for sellers and not for buyers. The
    // log line below therefore names the role.
    rio.URL = role == ttBUYER ? party.SoapURLBuyer : party.SoapURL;
    if (rio.URL.trimmed().isEmpty()) {
        line(name + QStringLiteral(" niet actief voor EDIbulb ") + roleText +
             QStringLiteral(", geen SOAP URL ingevuld."));
        return false;
    }
    if (party.UserName.trimmed().isEmpty() || party.Password.trimmed().isEmpty()) {
        line(name + QStringLiteral(": geen geldige EDIbulb gebruikersnaam of wachtwoord ingevuld"));
        return false;
    }
    // The address is logged, while a failed test on the credentials says only that they are
    // missing, without showing them.
    line(QStringLiteral("URL: ") + rio.URL);
    rio.UserName = party.UserName;
    rio.Password = party.Password;
    ApplySOAPLimits(rio, m_settings);
    rio.Wait = wait;
    line(QStringLiteral("Gereedmaken ") + roleText + QLatin1Char(' ') + operation + QStringLiteral(" voor ") +
         name);
    line(QStringLiteral("Datum / tijd :") + DateTimeToStr(Now()));
    return true;
}

// Returns a header owned by the caller. Besides building it, it logs the user name, the own GLN
// and the message time in that order, so a call with a real log always adds these three lines.
std::unique_ptr<HeaderType> TExchangeFrame::NewEDIbulbHeader(const QString &userName, const QString &password,
                                                             const QString &messageId,
                                                             const QString &messageSerial,
                                                             const QString &ownGLN)
{
    auto header = std::make_unique<HeaderType>();
    auto user = std::make_unique<TextType>();
    user->FText = userName;
    header->AssignUserName(std::move(user));
    line(QStringLiteral("Gebruikersnaam: ") + userName);
    auto pass = std::make_unique<TextType>();
    pass->FText = password; // never logged
    header->AssignPassword(std::move(pass));
    header->FMessageID = std::make_unique<IDType>();
    header->FMessageID->FText = messageId;
    // The own GLN qualifies the message ID, which tells whose numbering it belongs to.
    header->FMessageID->AssignschemeDataURI(ownGLN);
    line(QStringLiteral("Eigen GLN: ") + ownGLN);
    header->FMessageDateTime = std::make_unique<DateTimeType>();
    header->FMessageDateTime->Assignformat(QStringLiteral("304"));
    header->FMessageDateTime->FText = EDIbulbMsgDateTimeStr(Now());
    // Logs the text stored in the header instead of asking the clock again, so the log and the
    // message show the same time.
    line(QStringLiteral("Bericht datum/tijd: ") + header->FMessageDateTime->FText);
    auto serial = std::make_unique<NumericType2>();
    serial->FText = messageSerial;
    header->AssignMessageSerial(std::move(serial));
    return header;
}

std::unique_ptr<AgentPartyType> TExchangeFrame::NewAgentParty(const QString &gln)
{
    // This method and the two after it only add the log line; the party itself comes from the free
    // builder function, which NewGetRequestDetails calls directly where it logs elsewhere.
    line(QStringLiteral("IVB GLN: ") + gln);
    return NewAgentPartyOf(gln);
}

std::unique_ptr<SellerPartyType> TExchangeFrame::NewSellerParty(const QString &gln)
{
    line(QStringLiteral("Verkoper GLN: ") + gln);
    return NewSellerPartyOf(gln);
}

std::unique_ptr<BuyerPartyType> TExchangeFrame::NewBuyerParty(const QString &gln)
{
    line(QStringLiteral("Koper GLN: ") + gln);
    return NewBuyerPartyOf(gln);
}

// Selects by document number or by mutation time, never both: a number that is not blank leaves
// the stored time unused. The own party is added in either case, as buyer or as seller according
// to the role.
std::unique_ptr<GetRequestDetailsType>
TExchangeFrame::NewGetRequestDetails(const QString &documentNr, const QString &ownGLN, qint64 agentGLN,
                                     std::optional<TDateTime> stored, double toleranceMs,
                                     TEDIbulbTransActionType role, IExchangeLog *partyLog)
{
    auto details = std::make_unique<GetRequestDetailsType>();
    if (!documentNr.trimmed().isEmpty()) {
        auto doc = std::make_unique<ReferencedDocumentType>();
        doc->FIssuerAssignedID = std::make_unique<IDType>();
        doc->FIssuerAssignedID->FText = documentNr;
        // The scheme name follows the role of the one asking: POR for a buyer, ON otherwise.
        doc->FIssuerAssignedID->AssignschemeName(role == ttBUYER ? QStringLiteral("POR")
                                                                 : QStringLiteral("ON"));
        // The document number is qualified by the GLN of the agent party, not by the own GLN that
        // goes into the party below.
        doc->FIssuerAssignedID->AssignschemeDataURI(QString::number(agentGLN));
        doc->FIssuerAssignedID->AssignschemeURI(QStringLiteral("ORD30"));
        Array_Of_ReferencedDocumentType docs;
        docs.push_back(std::move(doc));
        details->AssignReferencedDocument(std::move(docs));
        line(QStringLiteral("Opgevraagd Document Nr.: ") + documentNr);
    } else {
        // No stored time and a stored zero are treated alike from here on; both produce the log
        // line for a request from the beginning.
        const TDateTime from = stored ? *stored : TDateTime(0);
        auto when = std::make_unique<DateTimeType>();
        when->Assignformat(QStringLiteral("304"));
        // The request includes the tolerance but the log line does not. With 12:00:00 stored and
        // 2000 ms, the request asks from 12:00:02 and the log shows 12:00:00, both converted to
        // local time.
        when->FText = EDIbulbDateTimeStr(EDIbulbUtcToLocal(MutationRequestTime(from, toleranceMs)));
        details->AssignMutationDateTime(std::move(when));
        // A party asked for the first time: every letter it holds.
        line(from.value == 0
                 ? QStringLiteral("Vraag om koopbrieven vanaf het begin")
                 : QStringLiteral("Vraag om koopbrieven vanaf: ") + DateTimeToStr(EDIbulbUtcToLocal(from)));
    }
    // The party line can go to another log than the rest; without one it stays in the frame's own.
    // That is why the builders without logging are called below: NewBuyerParty and NewSellerParty
    // would write to m_log.
    IExchangeLog &own = partyLog ? *partyLog : m_log;
    if (role == ttBUYER) {
        own.Add(QStringLiteral("Koper GLN: ") + ownGLN);
        details->AssignBuyerParty(NewBuyerPartyOf(ownGLN));
    } else {
        own.Add(QStringLiteral("Verkoper GLN: ") + ownGLN);
        details->AssignSellerParty(NewSellerPartyOf(ownGLN));
    }
    return details;
}

void TExchangeFrame::LogSOAPFaultDetail(const soap::ERemotableException &e, const QString &operation)
{
    // The message is logged first and in any case, so it is there even when the detail is empty or
    // unreadable.
    line(QStringLiteral("Fout bij ") + operation + QStringLiteral(".\n\nMelding: ") + e.message() +
         QLatin1Char('\n'));
    const QString &detail = e.FaultDetail();
    if (detail.trimmed().isEmpty()) return;
    std::vector<TErrorTexts> errors;
    // A detail that cannot be parsed is logged as received, so nothing in it is lost.
    if (!readFaultErrors(detail, errors)) {
        line(detail);
        return;
    }
    line(QString());
    // The header's columns after the level are 8, 6 and 20 wide, matching the pad calls below;
    // change both together.
    line(QStringLiteral("Level                                             Melding Code  Location            "
                        "Description"));
    for (const TErrorTexts &err : errors) {
        const QString code = errorText(err, "ErrorCode");
        // The level is cut to its 50 columns. The location is cut to 19 of its 20, which leaves a
        // blank before the description. Severity and code are not cut, so a longer one shifts the
        // rest of the row.
        line(pad(errorText(err, "ErrorLevel").left(50), 50) + pad(errorText(err, "Severity"), 8) +
             pad(code, 6) + pad(errorText(err, "ErrorLocation").left(19), 20) +
             pad(errorText(err, "DescriptionText"), 40));
        // For four known codes a line in the user's language follows the row; any other code
        // leaves just the row. Codes are compared as text, after errorText has trimmed them.
        if (code == QLatin1String("1004"))
            line(
                QStringLiteral("Bericht reeds verzonden (u kunt niet 2x hetzelfde notanummer verzenden; maak "
                               "evt. nieuwe nota)"));
        else if (code == QLatin1String("1046"))
            line(QStringLiteral("Fout in bericht: Onbekende fustsoort"));
        else if (code == QLatin1String("1027"))
            line(QStringLiteral("Fout in bericht: koopbrief/overeenkomst is vervallen"));
        else if (code == QLatin1String("1028"))
            line(QStringLiteral("Fout in bericht: partij in koopbrief/overeenkomst is vervallen"));
    }
}

// Leaves out the message of the exception, which GetDeliveryConfirms has already shown in a
// dialog. An empty detail parses as zero errors and so gives the header line without rows.
void TExchangeFrame::LogDeliveryConfirmFault(const soap::ERemotableException &e)
{
    std::vector<TErrorTexts> errors;
    if (!readFaultErrors(e.FaultDetail(), errors)) {
        line(e.FaultDetail());
        return;
    }
    line(QStringLiteral("Level         Melding   Code      Location           Description"));
    for (const TErrorTexts &err : errors)
        line(pad(errorText(err, "ErrorLevel"), 14) + QLatin1Char(' ') + pad(errorText(err, "Severity"), 10) +
             QLatin1Char(' ') + errorText(err, "ErrorCode").rightJustified(10, QLatin1Char(' '), false) +
             QLatin1Char(' ') + pad(errorText(err, "ErrorLocation"), 20) + QStringLiteral("  ") +
             pad(errorText(err, "DescriptionText"), 40));
}

// The test for a refusal comes first and leaves by EAbort, so in that case the generic line is not
// logged and the datasets are not touched.
void TExchangeFrame::LogUnknownSOAPError(const std::exception &e, const QString &operation, TAflevDMod *trade)
{
    if (IsUnauthorized(e)) {
        line(QString());
        line(QStringLiteral("UNAUTHORIZED error"));
        line(QString());
        throw EAbort();
    }
    line(QStringLiteral("Onbekende fout bij ") + operation + QStringLiteral(".\nMelding: ") +
         ExchangeErrorText(e));
    // Without a trade module there are no datasets to restore, so logging is all that happens.
    // Otherwise CancelPending runs over the five datasets in the order listed.
    if (!trade) return;
    for (TDataSet *ds :
         std::initializer_list<TDataSet *>{trade->qryKBP_PAYCONDITIES, trade->qryKBP_CONDITIES,
                                           trade->qryKBpartijen, trade->qryKB_CONDITIES, trade->qryKBrieven})
        CancelPending(ds);
}

// --- the clients ---------------------------------------------------------------

void RewriteExchangeRequest(TExchangeClient client, QByteArray &request)
{
    // What differs per client: the layout, the name of the request element, and whether the order
    // or the delivery namespace and schema apply.
    struct TRewrite
    {
        edibulbxml::TRequestLayout layout;
        const char *element = nullptr;
        bool order = false;
    };
    // A lambda called on the spot lets r be const and filled from a switch.
    const TRewrite r = [client]() -> TRewrite {
        switch (client) {
        case TExchangeClient::GetOrder:
            return {edibulbxml::FixGetRequestXml(), "GetOrderRequest", true};
        case TExchangeClient::GetOrderResponse:
            return {edibulbxml::FixGetRequestXml(), "GetOrderResponseRequest", true};
        case TExchangeClient::PutDelivery:
            return {edibulbxml::PutRequestLayout(), "PutDeliveryRequest", false};
        case TExchangeClient::GetDeliveryConfirm:
            return {edibulbxml::FixGetRequestXml(), "GetDeliveryConfirmRequest", false};
        case TExchangeClient::GetDelivery:
            return {edibulbxml::FixGetDeliveryRequestXml(), "GetDeliveryRequest", false};
        // Leaves the switch for the return below it, which therefore holds the values for
        // PutDeliveryConfirm.
        case TExchangeClient::PutDeliveryConfirm:
            break;
        }
        return {edibulbxml::PutRequestLayout(), "PutDeliveryConfirmRequest", false};
    }();
    // Replaces the caller's bytes with the rewritten message. Namespace and schema hang on the
    // same flag, so they cannot end up from different families.
    request =
        edibulbxml::RewriteRequest(request, r.layout, QLatin1String(r.element),
                                   r.order ? edibulbxml::OrderNamespace() : edibulbxml::DeliveryNamespace(),
                                   r.order ? edibulbxml::OrderSchema() : edibulbxml::DeliverySchema());
}

void ReencodeExchangeReply(QByteArray &reply)
{
    // Removing an existing byte order mark first means the result has exactly one, also when the
    // reply has been through here before.
    const QByteArray text = reply.startsWith("\xEF\xBB\xBF") ? reply.mid(3) : reply;
    reply = QByteArray("\xEF\xBB\xBF") + edibulbxml::CrLfLines(text);
}

// Sets up a client once for its kind: the port, the converter options and the hooks. Address and
// credentials are not part of this; PrepareHTTPRIO fills those in for each party.
void BindExchangeClient(soap::THTTPRIO &rio, TExchangeClient client)
{
    const soap::TIntfMetaData *port = nullptr;
    // Six clients share four ports: each order client has its own, and the delivery clients go in
    // pairs by supplier or customer side. A new client needs a case here, because port is
    // dereferenced below.
    switch (client) {
    case TExchangeClient::GetOrder:
        port = &CommercialSupplierPorts::MetaData;
        break;
    case TExchangeClient::GetOrderResponse:
        port = &CommercialCustomerPorts::MetaData;
        break;
    case TExchangeClient::PutDelivery:
    case TExchangeClient::GetDeliveryConfirm:
        port = &LogisticsSupplierPorts::MetaData;
        break;
    case TExchangeClient::GetDelivery:
    case TExchangeClient::PutDeliveryConfirm:
        port = &LogisticsCustomerPorts::MetaData;
        break;
    }
    rio.ConverterOptions = {soap::soDocument, soap::soLiteralParams, soap::soUTF8InHeader,
                            soap::soUTF8EncodeXML};
    // A port whose interface is not registered is left unbound, but the hooks below are set all
    // the same.
    if (rio.Interfaces().IsRegistered(port->IID)) rio.Bind(*port);
    // The client is captured by value, since the hook runs long after this function has returned.
    rio.OnBeforeExecute = [client](const QString &, QByteArray &request) {
        RewriteExchangeRequest(client, request);
    };
    // The order replies and the confirmations come back re-encoded; the others as they are.
    if (client == TExchangeClient::GetOrder || client == TExchangeClient::PutDelivery ||
        client == TExchangeClient::GetDeliveryConfirm || client == TExchangeClient::PutDeliveryConfirm)
        rio.OnAfterExecute = [](const QString &, QByteArray &reply) { ReencodeExchangeReply(reply); };
}
