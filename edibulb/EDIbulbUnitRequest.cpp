// The request frame of the exchange window: clients readied for an agent
// party, header, parties, selection, fault reports; the request and reply
// hooks; the delivery confirmations.
#include "edibulb/EDIbulbUnit.h"

#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "edibulb/DeliveryBuilder.h"
#include "edibulb/EDIbulbRequestXml.h"
#include "platform/dataset/DataSetHelpers.h"
#include "platform/dataset/Query.h"
#include "platform/format/ConvertError.h"
#include "platform/soap/SoapErrors.h"
#include "platform/ui/Message.h"

#include <QPlainTextEdit>
#include <QXmlStreamReader>

#include <map>

namespace {

template <class P> QString textOf(const P &p)
{
    return p ? p->FText : QString();
}

QString decimalOf(const std::unique_ptr<QuantityType> &q)
{
    return q && q->FText ? q->FText->DecimalString() : QString();
}

QString messageOf(const std::exception &e)
{
    if (const auto *q = dynamic_cast<const EQuivaneError *>(&e)) return q->message();
    if (const auto *c = dynamic_cast<const EConvertError *>(&e)) return c->message();
    return QString::fromUtf8(e.what());
}

// The Error elements of a fault detail, each as the texts of its descendants
// by local name (the first of each name), in document order. False when the
// detail is no XML or holds a document type.
using TErrorTexts = std::map<QString, QString>;

QString localName(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return (colon < 0 ? qualified : qualified.mid(colon + 1)).toString();
}

bool readFaultErrors(const QString &detail, std::vector<TErrorTexts> &errors)
{
    QString text = detail.trimmed();
    if (text.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = text.indexOf(QLatin1String("?>"));
        if (end < 0) return false;
        text = text.mid(end + 2);
    }
    // The detail's content may be several elements: read them below one root.
    QXmlStreamReader xml(QStringLiteral("<detail>") + text + QStringLiteral("</detail>"));
    xml.setNamespaceProcessing(false);
    int errorDepth = -1;
    int depth = 0;
    QString child; // the descendant whose text is read; empty: none
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            return false;
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QString name = localName(xml.qualifiedName());
            child.clear();
            if (errorDepth < 0 && name == QLatin1String("Error") && depth > 1) {
                errorDepth = depth;
                errors.emplace_back();
            } else if (errorDepth > 0 && errors.back().try_emplace(name).second) {
                child = name; // only the first element of a name counts
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (errorDepth > 0 && !child.isEmpty()) errors.back()[child] += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == errorDepth) errorDepth = -1;
            child.clear();
            --depth;
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

QString errorText(const TErrorTexts &e, const char *name)
{
    const auto it = e.find(QLatin1String(name));
    return it == e.end() ? QString() : it->second.trimmed();
}

QString pad(const QString &text, int width)
{
    return text.leftJustified(width, QLatin1Char(' '), false);
}

} // namespace

bool TEDIbulbForm::IsUnauthorized(const std::exception &e)
{
    if (const auto *http = dynamic_cast<const soap::ESOAPHTTPException *>(&e))
        if (http->StatusCode() == 401) return true;
    return messageOf(e).toUpper().contains(QLatin1String("UNAUTHORIZED"));
}

bool TEDIbulbForm::StoppedByUser(const std::exception &e) const
{
    const auto *net = dynamic_cast<const net::ENetError *>(&e);
    return m_stopCalls && net && net->kind() == net::ENetError::Aborted;
}

void ApplySOAPLimits(soap::THTTPRIO &rio, TPXRegistry &settings)
{
    constexpr int kMaxReplyMB = 256, kDeadlineSecs = 600;
    const int mb = settings.ReadInteger(QStringLiteral("SOAPMaxReplyMB"), kMaxReplyMB);
    rio.MaxReplySize = qint64(mb > 0 ? mb : kMaxReplyMB) << 20;
    const int secs = settings.ReadInteger(QStringLiteral("SOAPDeadlineSecs"), kDeadlineSecs);
    rio.Deadline = (secs > 0 ? qMin(secs, 24 * 3600) : kDeadlineSecs) * 1000;
}

bool TEDIbulbForm::PrepareHTTPRIO(soap::THTTPRIO &rio, QPlainTextEdit *log, const QString &operation,
                                  const QString &what, TEDIbulbTransActionType role)
{
    if (!MemoInfo->document()->isEmpty()) memoLine(QString());
    TQuery &ivb = *IVBsFDQuery;
    const QString name = ivb.FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
    const QString roleText = EDIbulbRoleText(role);
    if (!ivb.FieldByName(QStringLiteral("ACTIVE"))->AsBoolean()) {
        memoLine(name + QStringLiteral(" niet actief, geen ") + roleText + QLatin1Char(' ') + what +
                 QStringLiteral(" (maak deze IVB evt. actief)"));
        return false;
    }
    rio.URL = ivb.FieldByName(role == ttBUYER ? QStringLiteral("SOAPURL_CUST") : QStringLiteral("SOAPURL"))
                  ->AsString();
    if (rio.URL.trimmed().isEmpty()) {
        memoLine(name + QStringLiteral(" niet actief voor EDIbulb ") + roleText +
                 QStringLiteral(", geen SOAP URL ingevuld."));
        return false;
    }
    const QString un = ivb.FieldByName(QStringLiteral("UN"))->AsString();
    const QString pw = ivb.FieldByName(QStringLiteral("PW"))->AsString();
    if (un.trimmed().isEmpty() || pw.trimmed().isEmpty()) {
        logLine(log, name + QStringLiteral(": geen geldige EDIbulb gebruikersnaam of wachtwoord ingevuld"));
        return false;
    }
    logLine(log, QStringLiteral("URL: ") + rio.URL);
    rio.UserName = un;
    rio.Password = pw;
    ApplySOAPLimits(rio, Settings());
    // A disabled window (the PDF fetch's second one) cannot be stopped: while
    // its call waits the windows paint, but the user's input waits too.
    rio.Wait = isEnabled() ? net::TWaitMode::EventLoop : net::TWaitMode::EventLoopWithoutInput;
    memoLine(QStringLiteral("Gereedmaken ") + roleText + QLatin1Char(' ') + operation +
             QStringLiteral(" voor ") + name);
    memoLine(QStringLiteral("Datum / tijd :") + DateTimeToStr(Now()));
    return true;
}

std::unique_ptr<HeaderType> TEDIbulbForm::NewEDIbulbHeader(const QString &userName, const QString &password,
                                                           const QString &messageId,
                                                           const QString &messageSerial,
                                                           const QString &ownGLN, QPlainTextEdit *log)
{
    auto header = std::make_unique<HeaderType>();
    auto user = std::make_unique<TextType>();
    user->FText = userName;
    header->AssignUserName(std::move(user));
    logLine(log, QStringLiteral("Gebruikersnaam: ") + userName);
    auto pass = std::make_unique<TextType>();
    pass->FText = password; // never logged
    header->AssignPassword(std::move(pass));
    header->FMessageID = std::make_unique<IDType>();
    header->FMessageID->FText = messageId;
    header->FMessageID->AssignschemeDataURI(ownGLN);
    logLine(log, QStringLiteral("Eigen GLN: ") + ownGLN);
    header->FMessageDateTime = std::make_unique<DateTimeType>();
    header->FMessageDateTime->Assignformat(QStringLiteral("304"));
    header->FMessageDateTime->FText = EDIbulbMsgDateTimeStr(Now());
    logLine(log, QStringLiteral("Bericht datum/tijd: ") + header->FMessageDateTime->FText);
    auto serial = std::make_unique<NumericType2>();
    serial->FText = messageSerial;
    header->AssignMessageSerial(std::move(serial));
    return header;
}

std::unique_ptr<AgentPartyType> TEDIbulbForm::NewAgentParty(const QString &gln, QPlainTextEdit *log)
{
    logLine(log, QStringLiteral("IVB GLN: ") + gln);
    return NewAgentPartyOf(gln);
}

std::unique_ptr<SellerPartyType> TEDIbulbForm::NewSellerParty(const QString &gln, QPlainTextEdit *log)
{
    logLine(log, QStringLiteral("Verkoper GLN: ") + gln);
    return NewSellerPartyOf(gln);
}

std::unique_ptr<BuyerPartyType> TEDIbulbForm::NewBuyerParty(const QString &gln, QPlainTextEdit *log)
{
    logLine(log, QStringLiteral("Koper GLN: ") + gln);
    return NewBuyerPartyOf(gln);
}

std::unique_ptr<GetRequestDetailsType>
TEDIbulbForm::NewGetRequestDetails(const QString &documentNr, const QString &ownGLN, QPlainTextEdit *log,
                                   TField *mutationField, TEDIbulbTransActionType role)
{
    auto details = std::make_unique<GetRequestDetailsType>();
    if (!documentNr.trimmed().isEmpty()) {
        auto doc = std::make_unique<ReferencedDocumentType>();
        doc->FIssuerAssignedID = std::make_unique<IDType>();
        doc->FIssuerAssignedID->FText = documentNr;
        doc->FIssuerAssignedID->AssignschemeName(role == ttBUYER ? QStringLiteral("POR")
                                                                 : QStringLiteral("ON"));
        doc->FIssuerAssignedID->AssignschemeDataURI(
            QString::number(IVBsFDQuery->FieldByName(QStringLiteral("GLN"))->AsLargeInt()));
        doc->FIssuerAssignedID->AssignschemeURI(QStringLiteral("ORD30"));
        Array_Of_ReferencedDocumentType docs;
        docs.push_back(std::move(doc));
        details->AssignReferencedDocument(std::move(docs));
        logLine(log, QStringLiteral("Opgevraagd Document Nr.: ") + documentNr);
    } else {
        const TDateTime stored =
            mutationField && !mutationField->IsNull() ? mutationField->AsDateTime() : TDateTime(0);
        const double tolerance =
            IVBsFDQuery->FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat();
        auto when = std::make_unique<DateTimeType>();
        when->Assignformat(QStringLiteral("304"));
        when->FText = EDIbulbDateTimeStr(EDIbulbUtcToLocal(TDateTime(stored.value + tolerance / 86400000.0)));
        details->AssignMutationDateTime(std::move(when));
        // A party asked for the first time: every letter it holds.
        logLine(log, stored.value == 0 ? QStringLiteral("Vraag om koopbrieven vanaf het begin")
                                       : QStringLiteral("Vraag om koopbrieven vanaf: ") +
                                             DateTimeToStr(EDIbulbUtcToLocal(stored)));
    }
    if (role == ttBUYER)
        details->AssignBuyerParty(NewBuyerParty(ownGLN, MemoInfo));
    else
        details->AssignSellerParty(NewSellerParty(ownGLN, MemoInfo));
    return details;
}

void TEDIbulbForm::LogSOAPFaultDetail(const soap::ERemotableException &e, const QString &operation)
{
    memoLine(QStringLiteral("Fout bij ") + operation + QStringLiteral(".\n\nMelding: ") + e.message() +
             QLatin1Char('\n'));
    const QString &detail = e.FaultDetail();
    if (detail.trimmed().isEmpty()) return;
    std::vector<TErrorTexts> errors;
    if (!readFaultErrors(detail, errors)) {
        memoLine(detail);
        return;
    }
    memoLine(QString());
    memoLine(
        QStringLiteral("Level                                             Melding Code  Location            "
                       "Description"));
    for (const TErrorTexts &err : errors) {
        const QString code = errorText(err, "ErrorCode");
        memoLine(pad(errorText(err, "ErrorLevel").left(50), 50) + pad(errorText(err, "Severity"), 8) +
                 pad(code, 6) + pad(errorText(err, "ErrorLocation").left(19), 20) +
                 pad(errorText(err, "DescriptionText"), 40));
        if (code == QLatin1String("1004"))
            memoLine(
                QStringLiteral("Bericht reeds verzonden (u kunt niet 2x hetzelfde notanummer verzenden; maak "
                               "evt. nieuwe nota)"));
        else if (code == QLatin1String("1046"))
            memoLine(QStringLiteral("Fout in bericht: Onbekende fustsoort"));
        else if (code == QLatin1String("1027"))
            memoLine(QStringLiteral("Fout in bericht: koopbrief/overeenkomst is vervallen"));
        else if (code == QLatin1String("1028"))
            memoLine(QStringLiteral("Fout in bericht: partij in koopbrief/overeenkomst is vervallen"));
    }
}

void TEDIbulbForm::LogUnknownSOAPError(const std::exception &e, const QString &operation)
{
    if (IsUnauthorized(e)) {
        memoLine(QString());
        memoLine(QStringLiteral("UNAUTHORIZED error"));
        memoLine(QString());
        throw EAbort();
    }
    memoLine(QStringLiteral("Onbekende fout bij ") + operation + QStringLiteral(".\nMelding: ") +
             messageOf(e));
    TAflevDMod &t = *m_trade;
    for (TDataSet *ds : std::initializer_list<TDataSet *>{t.qryKBP_PAYCONDITIES, t.qryKBP_CONDITIES,
                                                          t.qryKBpartijen, t.qryKB_CONDITIES, t.qryKBrieven})
        CancelPending(ds);
}

// --- request and reply hooks -----------------------------------------------------

namespace {

void rewrite(QByteArray &request, const edibulbxml::TRequestLayout &layout, const char *element, bool order)
{
    request =
        edibulbxml::RewriteRequest(request, layout, QLatin1String(element),
                                   order ? edibulbxml::OrderNamespace() : edibulbxml::DeliveryNamespace(),
                                   order ? edibulbxml::OrderSchema() : edibulbxml::DeliverySchema());
}

// The reply as UTF-8 with a byte-order mark and CR LF line ends.
QByteArray reencoded(const QByteArray &reply)
{
    QByteArray text = reply.startsWith("\xEF\xBB\xBF") ? reply.mid(3) : reply;
    return QByteArray("\xEF\xBB\xBF") + edibulbxml::CrLfLines(text);
}

} // namespace

void TEDIbulbForm::HTTPRIO_PutDeliveryRequestBeforeExecute(const QString &, QByteArray &request)
{
    rewrite(request, edibulbxml::PutRequestLayout(), "PutDeliveryRequest", false);
}

void TEDIbulbForm::HTTPRIO_PutDeliveryConfirmRequestBeforeExecute(const QString &, QByteArray &request)
{
    rewrite(request, edibulbxml::PutRequestLayout(), "PutDeliveryConfirmRequest", false);
}

void TEDIbulbForm::HTTPRIO_GetOrderRequestBeforeExecute(const QString &, QByteArray &request)
{
    rewrite(request, edibulbxml::FixGetRequestXml(), "GetOrderRequest", true);
}

void TEDIbulbForm::HTTPRIO_GetOrderResponseRequestBeforeExecute(const QString &, QByteArray &request)
{
    rewrite(request, edibulbxml::FixGetRequestXml(), "GetOrderResponseRequest", true);
}

void TEDIbulbForm::HTTPRIO_GetDeliveryConfirmRequestBeforeExecute(const QString &, QByteArray &request)
{
    rewrite(request, edibulbxml::FixGetRequestXml(), "GetDeliveryConfirmRequest", false);
}

void TEDIbulbForm::HTTPRIO_GetDeliveryRequestBeforeExecute(const QString &, QByteArray &request)
{
    rewrite(request, edibulbxml::FixGetDeliveryRequestXml(), "GetDeliveryRequest", false);
}

void TEDIbulbForm::HTTPRIO_PutDeliveryRequestAfterExecute(const QString &, QByteArray &reply)
{
    const QByteArray text = reply.startsWith("\xEF\xBB\xBF") ? reply.mid(3) : reply;
    SOAPxmlMemo->appendPlainText(QString::fromUtf8(text));
    reply = reencoded(reply);
}

void TEDIbulbForm::HTTPRIO_GetDeliveryConfirmRequestAfterExecute(const QString &, QByteArray &reply)
{
    reply = reencoded(reply);
}

void TEDIbulbForm::HTTPRIO_GetOrderRequestAfterExecute(const QString &, QByteArray &reply)
{
    reply = reencoded(reply);
}

// --- delivery confirmations --------------------------------------------------------

void TEDIbulbForm::GetDeliveryConfirms()
{
    const TExchangeScope exchange(*this);
    soap::THTTPRIO &rio = HTTPRIO_GetDeliveryConfirmRequest;
    if (!IVBsFDQuery->Active()) IVBsFDQuery->Open();
    if (IVBsFDQuery->IsEmpty()) return;
    if (!PrepareHTTPRIO(rio, MemoInfo, QStringLiteral("GETDELIVERYCONFIRM request"),
                        QStringLiteral("leveringsbevestigingen opgehaald"), ttSELLER))
        return;
    const QString ownGLN = Settings().ReadString(QStringLiteral("GLN"), QString());
    auto request = std::make_unique<GetDeliveryConfirmRequest>();
    request->FHeader = NewEDIbulbHeader(rio.UserName, rio.Password, QStringLiteral("123"),
                                        QStringLiteral("123"), ownGLN, MemoInfo);
    request->FBody = std::make_unique<Body3>();
    request->FBody->AssignAgentParty(NewAgentParty(
        QString::number(IVBsFDQuery->FieldByName(QStringLiteral("GLN"))->AsLargeInt()), MemoInfo));
    TField *storedField = IVBsFDQuery->FieldByName(QStringLiteral("MUTATIONDATETIME_DELCONFIRM"));
    const TDateTime stored = storedField->IsNull() ? TDateTime(0) : storedField->AsDateTime();
    const double tolerance = IVBsFDQuery->FieldByName(QStringLiteral("MUTDATETIMETOLMILISECS"))->AsFloat();
    auto details = std::make_unique<GetRequestDetailsType>();
    auto when = std::make_unique<DateTimeType>();
    when->Assignformat(QStringLiteral("304"));
    when->FText = EDIbulbDateTimeStr(EDIbulbUtcToLocal(TDateTime(stored.value + tolerance / 86400000.0)));
    details->AssignMutationDateTime(std::move(when));
    details->AssignSellerParty(NewSellerParty(ownGLN, MemoInfo));
    request->FBody->FGetDeliveryConfirmDetails = std::move(details);
    memoLine(QStringLiteral("Vraag om leveringsbevestigingen vanaf: ") +
             DateTimeToStr(EDIbulbUtcToLocal(stored)));

    try {
        LogisticsSupplierPorts port(rio);
        const std::unique_ptr<GetDeliveryConfirmResponse> reply = port.GetDeliveryConfirm(*request);
        logDeliveryConfirms(*reply);
    } catch (const soap::ERemotableException &e) {
        ShowError(QStringLiteral("Fout bij ophalen leveringsbevestigingen\r\n\r\nMelding: ") + e.message() +
                      QStringLiteral("\r\nDetails: ") + e.FaultDetail(),
                  this);
        logDeliveryConfirmFault(e);
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        if (StoppedByUser(e)) {
            memoLine(QStringLiteral("Zenden/ontvangen afgebroken door gebruiker...."));
            return;
        }
        if (IsUnauthorized(e)) {
            ShowError(QStringLiteral("UNAUTHORIZED error"), this);
            memoLine(QString());
            memoLine(QStringLiteral("UNAUTHORIZED error"));
            memoLine(QString());
            throw EAbort();
        }
        ShowError(QStringLiteral("Onbekende fout bij ophalen leveringsbevestigingen.\r\n\r\nMelding: ") +
                      messageOf(e),
                  this);
    }
}

void TEDIbulbForm::logDeliveryConfirmFault(const soap::ERemotableException &e)
{
    std::vector<TErrorTexts> errors;
    if (!readFaultErrors(e.FaultDetail(), errors)) {
        memoLine(e.FaultDetail());
        return;
    }
    memoLine(QStringLiteral("Level         Melding   Code      Location           Description"));
    for (const TErrorTexts &err : errors)
        memoLine(pad(errorText(err, "ErrorLevel"), 14) + QLatin1Char(' ') +
                 pad(errorText(err, "Severity"), 10) + QLatin1Char(' ') +
                 errorText(err, "ErrorCode").rightJustified(10, QLatin1Char(' '), false) + QLatin1Char(' ') +
                 pad(errorText(err, "ErrorLocation"), 20) + QStringLiteral("  ") +
                 pad(errorText(err, "DescriptionText"), 40));
}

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
        if (d->FBuyerParty && d->FBuyerParty->FName_)
            memoLine(QStringLiteral("BuyerParty.Name: ") + StripCDATA(d->FBuyerParty->FName_->FText));
        memoLine(QString());
        memoLine(QStringLiteral("DeliveryLines: %1").arg(d->FDeliveryLine.size()));
        for (const auto &line : d->FDeliveryLine) {
            if (!line) continue;
            memoLine(QStringLiteral("DeliveryLineID: ") + textOf(line->FDeliveryLineID));
            memoLine(QStringLiteral("MutationDateTime: ") + textOf(line->FMutationDateTime));
            memoLine(QStringLiteral("DocumentStatus: ") + textOf(line->FDocumentStatus));
            const ProductType2 *p = line->FProduct.get();
            memoLine(QStringLiteral("Product ID: ") + (p ? textOf(p->FIndustryAssignedID) : QString()));
            memoLine(QStringLiteral("Description: ") + (p ? textOf(p->FDescriptionText) : QString()));
            memoLine(QStringLiteral("TypeCode: ") + (p ? textOf(p->FTypeCode) : QString()));
            memoLine(QString());
            if (line->FOrderedQuantity)
                memoLine(QStringLiteral("OrderedQuantity: ") + decimalOf(line->FOrderedQuantity));
            if (line->FKeptQuantity)
                memoLine(QStringLiteral("KeptQuantity: ") + decimalOf(line->FKeptQuantity));
            if (line->FRedeliveryQuantity)
                memoLine(QStringLiteral("RedeliveryQuantity: ") + decimalOf(line->FRedeliveryQuantity));
        }
    }
}
