// The window's side of the exchange: its log and its answers for the fetch
// and the send, the request frame on its current agent party, the request and
// reply hooks of its clients, and the delivery confirmations.
#include "edibulb/EDIbulbUnit.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "edibulb/DeliveryBuilder.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/ExchangeUser.h"
#include "platform/dataset/Query.h"
#include "platform/soap/SoapErrors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/NotaUnit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// A null pointer gives an empty string, so logDeliveryConfirms can print an absent element as its
// label with nothing behind it. Works for raw and owning pointers alike, as long as the target has
// an FText that converts to QString.
template <class P> QString textOf(const P &p)
{
    return p ? p->FText : QString();
}

// Here FText is itself a pointer, so two levels are tested: the quantity and its number. Either
// one missing gives an empty string.
QString decimalOf(const std::unique_ptr<QuantityType> &q)
{
    return q && q->FText ? q->FText->DecimalString() : QString();
}

} // namespace

// Both signs are needed: the stop flag of this window and a network error of the kind Aborted. A
// connection aborted without the flag, or a timeout after it was set, is still reported as an
// ordinary error.
bool TEDIbulbForm::StoppedByUser(const std::exception &e) const
{
    const auto *net = dynamic_cast<const net::ENetError *>(&e);
    return m_stopCalls && net && net->kind() == net::ENetError::Aborted;
}

bool TEDIbulbForm::IsUnauthorized(const std::exception &e)
{
    return TExchangeFrame::IsUnauthorized(e);
}

// --- fetching and sending ----------------------------------------------------------

void TEDIbulbForm::ReceiveActionExecute()
{
    // A trigger during a running exchange is dropped without a message, before any control is
    // read.
    if (Exchanging()) return;
    TOrderFetchRequest request;
    // The links are optional callbacks. An unset one yields -1, which differs from the selector 0
    // that SendOutboxNotas words as direct delivery.
    request.AgentParty = m_links.IVBselectValue ? m_links.IVBselectValue() : -1;
    request.CurrentList = m_links.CurrentListID ? m_links.CurrentListID() : -1;
    request.KoopbriefDocID = GetKoopbriefIDEdit->text().trimmed();
    request.Role = FindKoopBriefBUYERcxRadioButton->isChecked() ? ttBUYER : ttSELLER;
    request.ListMethod = FindKBlistMethodComboBoxEx->currentIndex();
    request.Caption = windowTitle();
    fetch().ReceiveKoopBrieven(request);
    // Taken over after the fetch has returned. If the fetch throws, the array still holds the
    // letters of the fetch before it.
    LastGetKoopbrieven_KB_ID_array = fetch().Fetched();
}

// Builds the same request as ReceiveActionExecute, but from arguments instead of the window's
// selection, and with a LetterID added. The list method is still read from the combo box, so that
// choice affects this call too.
void TEDIbulbForm::GetKoopBrieven(qint64 ID_IVB, int ID_CURRENTLIJST, const QString &KoopbriefDocID,
                                  TEDIbulbTransActionType FindIDKoopBriefEDIbulbTransActionType,
                                  qint64 qryKoopbrievenID)
{
    TOrderFetchRequest request;
    request.AgentParty = ID_IVB;
    request.CurrentList = ID_CURRENTLIJST;
    request.KoopbriefDocID = KoopbriefDocID;
    request.Role = FindIDKoopBriefEDIbulbTransActionType;
    request.LetterID = qryKoopbrievenID;
    request.ListMethod = FindKBlistMethodComboBoxEx->currentIndex();
    request.Caption = windowTitle();
    fetch().GetKoopBrieven(request);
    LastGetKoopbrieven_KB_ID_array = fetch().Fetched();
}

// Exchanging() is asked at each trigger, not when the actions are bound. With the form as context
// object, Qt drops both connections when the form goes.
void TEDIbulbForm::bindSendActions()
{
    connect(SendAction, &QAction::triggered, this, [this] {
        if (!Exchanging()) Guarded([this] { SendOutboxNotas(false); }, this);
    });
    connect(SendSelectedLevAction, &QAction::triggered, this, [this] {
        if (!Exchanging()) Guarded([this] { SendOutboxNotas(true); }, this);
    });
}

void TEDIbulbForm::SendOutboxNotas(bool OnlySelected)
{
    // The callback words the chosen selection. A text supplied by the links goes first; without it
    // the text is derived from the selector value: 0, a positive GLN, or anything else.
    send().SendOutboxNotas(OnlySelected, [this] {
        if (m_links.IVBselectText) return m_links.IVBselectText();
        const qint64 selector = m_links.IVBselectValue ? m_links.IVBselectValue() : -1;
        if (selector == 0) return QStringLiteral("Directe levering");
        // Locate runs only for a positive selector. A hit leaves the query on the found record,
        // which is also the one currentAgentParty reads. A GLN that is not found falls through to
        // the text for all parties.
        if (selector > 0 &&
            IVBsFDQuery->Locate(QStringLiteral("GLN"), QVariant::fromValue<qlonglong>(selector)))
            return IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
        return QStringLiteral("alle IVB's");
    });
}

TSendOutcome TEDIbulbForm::SendDeliveryNota()
{
    return send().SendDeliveryNota();
}

// --- the request frame on the current agent party -------------------------------------

TExchangeFrame TEDIbulbForm::frame(QPlainTextEdit *log) const
{
    // The pointer only chooses between the two logs: non-null means m_memoLog, whichever memo was
    // passed, and null means m_noLog. The clock captures this form, so a frame must not outlive
    // it; the methods here use each frame for a single call.
    return TExchangeFrame(log ? *m_memoLog : *m_noLog, Settings(), [this] { return Now(); });
}

// Copies the record the query stands on, so the query must be open and on a row. DISPLAYNAME
// arrives ready from the query, whereas agentPartyOf in ExchangeFrame.cpp has to choose the name
// itself.
TAgentParty TEDIbulbForm::currentAgentParty() const
{
    const TQuery &q = *IVBsFDQuery;
    // Keeps NULL apart from a real time: a party without a stored mutation time gets nullopt
    // instead of a zero date.
    const auto time = [&q](const char *name) -> std::optional<TDateTime> {
        const TField *f = q.FieldByName(QLatin1String(name));
        if (f->IsNull()) return std::nullopt;
        return f->AsDateTime();
    };
    TAgentParty p;
    p.ID = q.FieldByName(QStringLiteral("ID"))->AsInteger();
    p.GLN = q.FieldByName(QStringLiteral("GLN"))->AsLargeInt();
    p.DisplayName = q.FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
    p.Active = q.FieldByName(QStringLiteral("ACTIVE"))->AsBoolean();
    p.SoapURL = q.FieldByName(QStringLiteral("SOAPURL"))->AsString();
    p.SoapURLBuyer = q.FieldByName(QStringLiteral("SOAPURL_CUST"))->AsString();
    p.UserName = q.FieldByName(QStringLiteral("UN"))->AsString();
    p.Password = q.FieldByName(QStringLiteral("PW"))->AsString();
    p.Mutation = time("MUTATIONDATETIME");
    p.MutationBuyer = time("MUTATIONDATETIME_CUST");
    p.ToleranceMs = q.FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat();
    return p;
}

// True means rio now holds the address, credentials, limits and wait mode for the current party.
// On false the reason has been written to the chosen log and the caller must not make the call, as
// GetDeliveryConfirms shows.
bool TEDIbulbForm::PrepareHTTPRIO(soap::THTTPRIO &rio, QPlainTextEdit *log, const QString &operation,
                                  const QString &what, TEDIbulbTransActionType role)
{
    return frame(log).PrepareHTTPRIO(rio, currentAgentParty(), operation, what, role, m_user->WaitMode());
}

std::unique_ptr<HeaderType> TEDIbulbForm::NewEDIbulbHeader(const QString &userName, const QString &password,
                                                           const QString &messageId,
                                                           const QString &messageSerial,
                                                           const QString &ownGLN, QPlainTextEdit *log)
{
    return frame(log).NewEDIbulbHeader(userName, password, messageId, messageSerial, ownGLN);
}

std::unique_ptr<AgentPartyType> TEDIbulbForm::NewAgentParty(const QString &gln, QPlainTextEdit *log)
{
    return frame(log).NewAgentParty(gln);
}

std::unique_ptr<SellerPartyType> TEDIbulbForm::NewSellerParty(const QString &gln, QPlainTextEdit *log)
{
    return frame(log).NewSellerParty(gln);
}

std::unique_ptr<BuyerPartyType> TEDIbulbForm::NewBuyerParty(const QString &gln, QPlainTextEdit *log)
{
    return frame(log).NewBuyerParty(gln);
}

std::unique_ptr<GetRequestDetailsType>
TEDIbulbForm::NewGetRequestDetails(const QString &documentNr, const QString &ownGLN, QPlainTextEdit *log,
                                   TField *mutationField, TEDIbulbTransActionType role)
{
    // No field at all and a NULL field come to the same: nullopt, which the frame treats as asking
    // from the beginning.
    const std::optional<TDateTime> stored = mutationField && !mutationField->IsNull()
                                                ? std::optional<TDateTime>(mutationField->AsDateTime())
                                                : std::nullopt;
    // The agent GLN and the tolerance come from the current record, so the query must stand on the
    // party that is being asked. m_memoLog is passed separately for the party line, so the own GLN
    // reaches the memo even when log is null.
    return frame(log).NewGetRequestDetails(
        documentNr, ownGLN, IVBsFDQuery->FieldByName(QStringLiteral("GLN"))->AsLargeInt(), stored,
        IVBsFDQuery->FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat(), role, m_memoLog.get());
}

void TEDIbulbForm::LogSOAPFaultDetail(const soap::ERemotableException &e, const QString &operation)
{
    frame(MemoInfo).LogSOAPFaultDetail(e, operation);
}

// Throws EAbort when the error means unauthorized. Otherwise it logs the error and has the frame
// cancel the pending edits in the datasets of m_trade.
void TEDIbulbForm::LogUnknownSOAPError(const std::exception &e, const QString &operation)
{
    frame(MemoInfo).LogUnknownSOAPError(e, operation, m_trade);
}

// --- request and reply hooks -----------------------------------------------------

void TEDIbulbForm::HTTPRIO_PutDeliveryRequestBeforeExecute(const QString &, QByteArray &request)
{
    // The hook changes the request bytes in place before they are sent. The constant decides the
    // root element, layout, namespace and schema, so each hook must name the client it is attached
    // to.
    RewriteExchangeRequest(TExchangeClient::PutDelivery, request);
}

void TEDIbulbForm::HTTPRIO_PutDeliveryConfirmRequestBeforeExecute(const QString &, QByteArray &request)
{
    RewriteExchangeRequest(TExchangeClient::PutDeliveryConfirm, request);
}

void TEDIbulbForm::HTTPRIO_GetOrderRequestBeforeExecute(const QString &, QByteArray &request)
{
    RewriteExchangeRequest(TExchangeClient::GetOrder, request);
}

void TEDIbulbForm::HTTPRIO_GetOrderResponseRequestBeforeExecute(const QString &, QByteArray &request)
{
    RewriteExchangeRequest(TExchangeClient::GetOrderResponse, request);
}

void TEDIbulbForm::HTTPRIO_GetDeliveryConfirmRequestBeforeExecute(const QString &, QByteArray &request)
{
    RewriteExchangeRequest(TExchangeClient::GetDeliveryConfirm, request);
}

void TEDIbulbForm::HTTPRIO_GetDeliveryRequestBeforeExecute(const QString &, QByteArray &request)
{
    RewriteExchangeRequest(TExchangeClient::GetDelivery, request);
}

void TEDIbulbForm::HTTPRIO_PutDeliveryRequestAfterExecute(const QString &, QByteArray &reply)
{
    // The three bytes EF BB BF are a UTF-8 byte order mark. They are cut from this copy only, so
    // that the memo does not get an invisible character in front of the XML.
    const QByteArray text = reply.startsWith("\xEF\xBB\xBF") ? reply.mid(3) : reply;
    // The memo receives the reply before its line ends are converted.
    SOAPxmlMemo->appendPlainText(QString::fromUtf8(text));
    // Works on the untouched reply, not on the copy, and leaves it with exactly one byte order
    // mark at the front.
    ReencodeExchangeReply(reply);
}

void TEDIbulbForm::HTTPRIO_GetDeliveryConfirmRequestAfterExecute(const QString &, QByteArray &reply)
{
    ReencodeExchangeReply(reply);
}

void TEDIbulbForm::HTTPRIO_GetOrderRequestAfterExecute(const QString &, QByteArray &reply)
{
    ReencodeExchangeReply(reply);
}

// --- delivery confirmations --------------------------------------------------------

void TEDIbulbForm::GetDeliveryConfirms()
{
    // Held for the whole method: its destructor runs on every way out, including the early returns
    // and the EAbort thrown below.
    const TExchangeScope exchange(*this);
    soap::THTTPRIO &rio = HTTPRIO_GetDeliveryConfirmRequest;
    // The query has to be open before IsEmpty can be asked. Without a single agent party the
    // method ends without a message.
    if (!IVBsFDQuery->Active()) IVBsFDQuery->Open();
    if (IVBsFDQuery->IsEmpty()) return;
    // The first text goes into the line about preparing the request, the second into the line for
    // an inactive party. The seller role selects SOAPURL, not SOAPURL_CUST.
    if (!PrepareHTTPRIO(rio, MemoInfo, QStringLiteral("GETDELIVERYCONFIRM request"),
                        QStringLiteral("leveringsbevestigingen opgehaald"), ttSELLER))
        return;
    const QString ownGLN = Settings().ReadString(QStringLiteral("GLN"), QString());
    auto request = std::make_unique<GetDeliveryConfirmRequest>();
    // The user name and password are read back from rio, so this must follow a successful
    // PrepareHTTPRIO. Message ID and serial are both the fixed text 123.
    request->FHeader = NewEDIbulbHeader(rio.UserName, rio.Password, QStringLiteral("123"),
                                        QStringLiteral("123"), ownGLN, MemoInfo);
    request->FBody = std::make_unique<Body3>();
    request->FBody->AssignAgentParty(NewAgentParty(
        QString::number(IVBsFDQuery->FieldByName(QStringLiteral("GLN"))->AsLargeInt()), MemoInfo));
    TField *storedField = IVBsFDQuery->FieldByName(QStringLiteral("MUTATIONDATETIME_DELCONFIRM"));
    // The confirmations have their own stored time, apart from the one for the letters. NULL
    // becomes date zero, so the request then reaches back to the beginning.
    const TDateTime stored = storedField->IsNull() ? TDateTime(0) : storedField->AsDateTime();
    const double tolerance = IVBsFDQuery->FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat();
    auto details = std::make_unique<GetRequestDetailsType>();
    auto when = std::make_unique<DateTimeType>();
    when->Assignformat(QStringLiteral("304"));
    // The tolerance is added before the conversion to local time. With 1500 ms and a stored time
    // of 10:00:00, the request asks from 1.5 seconds later, expressed in local time. The format
    // code 304 set above belongs to this text.
    when->FText = EDIbulbDateTimeStr(EDIbulbUtcToLocal(MutationRequestTime(stored, tolerance)));
    details->AssignMutationDateTime(std::move(when));
    details->AssignSellerParty(NewSellerParty(ownGLN, MemoInfo));
    request->FBody->FGetDeliveryConfirmDetails = std::move(details);
    // Logs the stored time itself, without the tolerance that went into the request.
    memoLine(QStringLiteral("Vraag om leveringsbevestigingen vanaf: ") +
             DateTimeToStr(EDIbulbUtcToLocal(stored)));

    // Only the call and the logging of its reply are covered. An exception while the request is
    // being built goes straight to the caller.
    try {
        LogisticsSupplierPorts port(rio);
        const std::unique_ptr<GetDeliveryConfirmResponse> reply = port.GetDeliveryConfirm(*request);
        logDeliveryConfirms(*reply);
    } catch (const soap::ERemotableException &e) {
        // The user sees the message and the raw detail in a dialog; the log then gets the separate
        // errors as a table.
        ShowError(QStringLiteral("Fout bij ophalen leveringsbevestigingen\r\n\r\nMelding: ") + e.message() +
                      QStringLiteral("\r\nDetails: ") + e.FaultDetail(),
                  this);
        frame(MemoInfo).LogDeliveryConfirmFault(e);
    } catch (const EAbort &) {
        // Handlers are tried in order, so this one stands before the general one. An abort passes
        // on to the caller without an error dialog.
        throw;
    } catch (const std::exception &e) {
        // Stopping is the user's own choice: one log line, no dialog, and a normal return.
        if (StoppedByUser(e)) {
            memoLine(QStringLiteral("Zenden/ontvangen afgebroken door gebruiker...."));
            return;
        }
        if (IsUnauthorized(e)) {
            ShowError(QStringLiteral("UNAUTHORIZED error"), this);
            memoLine(QString());
            memoLine(QStringLiteral("UNAUTHORIZED error"));
            memoLine(QString());
            // Ends the caller's work as well, since further calls with the same credentials would
            // meet the same refusal. The handlers beside this one do not catch it. The other
            // unknown errors below are shown, after which the method returns normally.
            throw EAbort();
        }
        ShowError(QStringLiteral("Onbekende fout bij ophalen leveringsbevestigingen.\r\n\r\nMelding: ") +
                      ExchangeErrorText(e),
                  this);
    }
}

// Writes the reply to the memo in the order received. Each level may be absent, so each pointer is
// tested or goes through textOf; nothing is stored and the stored confirmation time stays as it
// is.
void TEDIbulbForm::logDeliveryConfirms(const GetDeliveryConfirmResponse &reply)
{
    memoLine(QString());
    if (!reply.FBody) {
        memoLine(QStringLiteral("Body not assigned"));
        return;
    }
    const Body4 &body = *reply.FBody;
    memoLine(body.FAgentParty
                 ? QStringLiteral("Response: AgentParty: ") + textOf(body.FAgentParty->FPrimaryID)
                 : QStringLiteral("Body.AgentParty not assigned"));
    memoLine(QString());
    // The count includes null entries, which the loop skips. Numbering starts at 0 and keeps the
    // gaps: of three entries with the second one null, #0 and #2 are printed.
    memoLine(QStringLiteral("Deliveries: %1").arg(body.FDeliveryConfirm.size()));
    for (std::size_t i = 0; i < body.FDeliveryConfirm.size(); ++i) {
        const DeliveryType2 *d = body.FDeliveryConfirm[i].get();
        if (!d) continue;
        memoLine(QStringLiteral("Delivery #%1").arg(i));
        memoLine(QStringLiteral("DeliveryID: ") + textOf(d->FDeliveryID));
        memoLine(QStringLiteral("DeliveryDateTime: ") + textOf(d->FDeliveryDateTime));
        memoLine(QStringLiteral("DocumentStatus: ") + textOf(d->FDocumentStatus));
        memoLine(QStringLiteral("DocumentType: ") + textOf(d->FDocumentType));
        memoLine(QStringLiteral("ReferencedDocuments: %1").arg(d->FReferencedDocument.size()));
        memoLine(QStringLiteral("SellerParty"));
        memoLine(QStringLiteral("BuyerParty"));
        memoLine(QStringLiteral("BuyerParty.PrimaryID: ") +
                 (d->FBuyerParty ? textOf(d->FBuyerParty->FPrimaryID) : QString()));
        // The name may arrive wrapped in a CDATA section, so it goes through StripCDATA instead of
        // textOf. Without a name the whole line is left out.
        if (d->FBuyerParty && d->FBuyerParty->FName_)
            memoLine(QStringLiteral("BuyerParty.Name: ") + StripCDATA(d->FBuyerParty->FName_->FText));
        memoLine(QString());
        memoLine(QStringLiteral("DeliveryLines: %1").arg(d->FDeliveryLine.size()));
        for (const auto &line : d->FDeliveryLine) {
            if (!line) continue;
            memoLine(QStringLiteral("DeliveryLineID: ") + textOf(line->FDeliveryLineID));
            memoLine(QStringLiteral("MutationDateTime: ") + textOf(line->FMutationDateTime));
            memoLine(QStringLiteral("DocumentStatus: ") + textOf(line->FDocumentStatus));
            // A line without a product still prints the three product labels, each with an empty
            // value, so the blocks keep the same shape.
            const ProductType2 *p = line->FProduct.get();
            memoLine(QStringLiteral("Product ID: ") + (p ? textOf(p->FIndustryAssignedID) : QString()));
            memoLine(QStringLiteral("Description: ") + (p ? textOf(p->FDescriptionText) : QString()));
            memoLine(QStringLiteral("TypeCode: ") + (p ? textOf(p->FTypeCode) : QString()));
            memoLine(QString());
            // An absent quantity leaves out its line altogether, unlike the texts above. A
            // quantity that is present but has no number prints the label alone.
            if (line->FOrderedQuantity)
                memoLine(QStringLiteral("OrderedQuantity: ") + decimalOf(line->FOrderedQuantity));
            if (line->FKeptQuantity)
                memoLine(QStringLiteral("KeptQuantity: ") + decimalOf(line->FKeptQuantity));
            if (line->FRedeliveryQuantity)
                memoLine(QStringLiteral("RedeliveryQuantity: ") + decimalOf(line->FRedeliveryQuantity));
        }
    }
}
