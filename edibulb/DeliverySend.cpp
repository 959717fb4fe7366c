// Sending the delivery notes of the outbox: the chain-register registration,
// the checks of agent party and buyer, the delivery message with one line per
// lot and the note's PDF, the send and the note's new send state.
#include "edibulb/DeliverySend.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "edibulb/DeliveryBuilder.h"
#include "edibulb/ExchangeFrame.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/ExchangeUser.h"
#include "edibulb/KRdmod.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/SoapErrors.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/KREtradeHook.h"
#include "trade/NotaUnit.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace {

// A GLN has 13 digits.
bool validGLN(qint64 gln)
{
    // The bounds are the smallest and largest 13-digit numbers, so the 0 that largeOf gives for a
    // missing value fails as well: 8712345678906 passes, 871234567890 (12 digits) does not.
    return gln >= 1000000000000LL && gln <= 9999999999999LL;
}

QString fieldText(TDataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

// No row and a null field both come back as 0, so callers need one test for a missing value, and
// validGLN refuses it.
qint64 largeOf(TDataSet &ds, const char *name)
{
    if (ds.IsEmpty()) return 0;
    TField *f = ds.FieldByName(QLatin1String(name));
    return f->IsNull() ? 0 : f->AsLargeInt();
}

// Gives the query its connection and SQL but leaves it closed; the :ID parameter is filled for
// each note just before opening.
std::unique_ptr<TQuery> checkQuery(TAflevDMod &trade, const char *sql)
{
    auto q = std::make_unique<TQuery>(trade.Connection());
    q->SetSQL(QString::fromUtf8(sql));
    return q;
}

} // namespace

// The frame is built from m_now and not from the parameter, which has been moved from by then.
// This relies on the header declaring m_now before m_frame, because members are initialised in
// declaration order.
TDeliverySend::TDeliverySend(TAflevDMod &trade, TPXRegistry &settings, soap::THTTPRIO &port,
                             IExchangeLog &log, IExchangeUser &user, std::function<TDateTime()> now)
    : m_trade(trade), m_settings(settings), m_port(port), m_log(log), m_user(user), m_now(std::move(now)),
      m_frame(std::make_unique<TExchangeFrame>(log, settings, m_now)),
      m_agentCheck(checkQuery(trade, "SELECT DISTINCT K.AGENTPARTY FROM LEVPARTIJEN LP\n"
                                     "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                                     "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
                                     "WHERE (LP.ID_LEVNOTAS = :ID)")),
      m_buyerCheck(checkQuery(trade, "SELECT DISTINCT K.BUYER, K.SELLER FROM LEVPARTIJEN LP\n"
                                     "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                                     "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
                                     "WHERE (LP.ID_LEVNOTAS = :ID)")),
      m_letters(checkQuery(trade, "SELECT DISTINCT K.KOOPBRIEFNR FROM LEVPARTIJEN LP\n"
                                  "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                                  "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
                                  "WHERE (LP.ID_LEVNOTAS = :ID)\n"
                                  "ORDER BY K.KOOPBRIEFNR"))
{
}

// Defined here, where TExchangeFrame and TQuery are complete types; the header only
// forward-declares them, and unique_ptr cannot delete an incomplete type.
TDeliverySend::~TDeliverySend() = default;

void TDeliverySend::line(const QString &text)
{
    m_log.Add(text);
}

// Sends either the current row or the whole outbox by calling SendDeliveryNota, which takes its
// note from the cursor of qryOutboxNotas. Scope guards handle the end of the run, so an exception
// from a note still refreshes the outbox and then reports ExchangeEnds, in that order, because
// guards unwind in reverse.
void TDeliverySend::SendOutboxNotas(bool OnlySelected, const std::function<QString()> &noneFor)
{
    m_user.ExchangeStarts();
    const auto end = qScopeGuard([this] { m_user.ExchangeEnds(); });
    // A blank line separates this run from earlier ones in a log that already has text.
    if (!m_log.IsEmpty()) line(QString());
    TQuery *outbox = m_trade.qryOutboxNotas;
    if (!outbox->Active() || outbox->IsEmpty()) {
        // noneFor may be an empty std::function, and calling that would throw, so it is tested
        // first.
        line(QStringLiteral("Geen leveringsnota(s) te verzenden voor ") + (noneFor ? noneFor() : QString()));
        return;
    }
    if (OnlySelected)
        line(QStringLiteral("Gereedmaken verzenden leveringsnota %1").arg(fieldText(*outbox, "Notanr")));
    else
        line(QStringLiteral("Gereedmaken verzenden %1 leveringsnota(s)").arg(outbox->RecordCount()));
    // The lots and package lines are reread before the first note, as both the package line check
    // and the message are built from them.
    m_trade.qryOutboxNotaPartijen->Refresh();
    m_trade.tbOutboxNotaPartijregels->Refresh();
    // Sent notes leave the outbox when the run ends, however it ends.
    auto refresh = qScopeGuard([outbox] {
        // Nothing may escape here: the guard runs in a destructor, possibly while another
        // exception unwinds, and a second one would terminate the program.
        try {
            outbox->Refresh();
        } catch (...) {
        }
    });
    if (OnlySelected) {
        SendDeliveryNota();
        return;
    }
    // The notes' IDs first: a sent note leaves the outbox at the next refresh.
    QList<QVariant> ids;
    for (outbox->First(); !outbox->Eof(); outbox->Next())
        ids << outbox->FieldByName(QStringLiteral("ID"))->Value();
    for (const QVariant &id : ids) {
        // Locate puts the cursor on the note that SendDeliveryNota will read. A note that is no
        // longer in the outbox is skipped.
        if (!outbox->Locate(QStringLiteral("ID"), id)) continue;
        // Only a cancel breaks the loop. After Refused or NotSent the run goes on with the next
        // note, while an exception leaves the loop altogether.
        if (SendDeliveryNota() == TSendOutcome::Cancelled) break;
    }
}

// Returns false only when the user cancels. Without an account, or when the user keeps the
// existing numbers, it returns true without a registration request, and the send goes on.
bool TDeliverySend::registerLots(const QString &notanr)
{
    // With a KRE account the lots go to the chain register first; a lot that has a number
    // already asks whether to register again, keep the numbers or cancel.
    const QString krUser = m_settings.ReadString(QStringLiteral("KR_UN"), QString()).trimmed();
    if (krUser.isEmpty()) return true;
    TQuery &nota = *m_trade.qryOutboxNotas;
    TQuery &lots = *m_trade.qryOutboxNotaPartijen;
    bool doRegister = true;
    // The first lot with an HPI decides for the whole note: the question is asked once at most,
    // and the loop stops there. When no lot has one, doRegister stays true and the lots are
    // registered without asking.
    for (lots.First(); !lots.Eof(); lots.Next()) {
        const QString hpi = fieldText(lots, "HPI").trimmed();
        if (hpi.isEmpty()) continue;
        const QString text =
            QStringLiteral("Een of meer leveringspartijen van nota %1 heeft reeds een HPI nummer en is dus "
                           "waarschijnlijk reeds in het Ketenregister geregistreerd.\r\n\r\n")
                .arg(notanr) +
            QStringLiteral("(partij %1 van nota nr %2\r\n heeft reeds HPI %3)")
                .arg(fieldText(lots, "Partijnr"), notanr, hpi) +
            QStringLiteral("\r\n\r\n") +
            QStringList{QStringLiteral(
                            "Als u zeker weet dat u de registratie opnieuw wilt doen, klik dan op Ja/Yes,"),
                        QStringLiteral("wilt u de huidige gebruiken, klik dan op Nee/No,"),
                        QStringLiteral("wilt u verzenden annuleren, klik dan op Annnuleer/Cancel.")}
                .join(QStringLiteral("\r\n"));
        const TRegisterAgain answer = m_user.AskRegisterAgain(text);
        if (answer == TRegisterAgain::Cancel) {
            line(QStringLiteral("Verzenden geannuleerd door gebruiker"));
            return false;
        }
        doRegister = answer == TRegisterAgain::Register;
        break;
    }
    if (!doRegister) return true;
    QStringList memo;
    // The global KRdmod goes before the registrar linked in the trade module, which is used only
    // when KRdmod is null.
    IKREtradeRegistrar *registrar =
        KRdmod ? static_cast<IKREtradeRegistrar *>(KRdmod) : m_trade.ExchangeLinks.KREtrade;
    DoKREtradeRequest(registrar, krUser, ReadKRPassword(),
                      m_settings.ReadString(QStringLiteral("BedrKvK"), QString()),
                      fieldText(nota, "BUYER_KVK"), fieldText(nota, "BUYER_BKD"), notanr,
                      nota.FieldByName(QStringLiteral("LevDate"))->AsDateTime(), lots, memo);
    // The request's messages are copied to the log as they are; they do not influence the return
    // value.
    for (const QString &l : memo)
        line(l);
    line(QString());
    return true;
}

// Because the queries select DISTINCT rows, more than one row means the lots disagree. The buyer
// query compares buyer and seller as a pair, so one buyer with two sellers is stopped too. No row
// at all passes here and is caught afterwards, when largeOf gives 0 and validGLN refuses it.
bool TDeliverySend::openCheck(TQuery &query, int notaId, const QString &several)
{
    // Closed first, since the query may still be open for the previous note and must run again
    // with the new ID.
    query.Close();
    query.ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    query.Open();
    if (query.RecordCount() <= 1) return true;
    m_user.ShowError(several);
    return false;
}

// Takes the outbox's current note through checks, registration, message and call. The note's row
// is written only after a reply has arrived, so each earlier return leaves status and serial as
// they were. The package line check raises an exception instead of returning an outcome, and as it
// stands outside the try block it also ends a run over several notes.
TSendOutcome TDeliverySend::SendDeliveryNota()
{
    TQuery &nota = *m_trade.qryOutboxNotas;
    TQuery &lots = *m_trade.qryOutboxNotaPartijen;
    TDataSet &lines = *m_trade.tbOutboxNotaPartijregels;
    const QString notanr = fieldText(nota, "Notanr");
    const int notaId = nota.FieldByName(QStringLiteral("ID"))->AsInteger();

    // Every lot needs package lines before anything is registered or sent.
    TDeliveryBuilder::CheckPackageLines(lots, notanr);
    if (!registerLots(notanr)) return TSendOutcome::Cancelled;

    // The note's lots come from the letters of one agent party.
    if (!openCheck(*m_agentCheck, notaId,
                   QStringLiteral("Fout: verschillende IVB partijen in Leveringsnota")))
        return TSendOutcome::NotSent;
    const qint64 agent = largeOf(*m_agentCheck, "AGENTPARTY");
    if (!validGLN(agent)) {
        m_user.ShowError(QStringLiteral("Fout: IVB niet gevonden of leeg"));
        return TSendOutcome::NotSent;
    }
    // And of one buyer; that letter's seller is the own GLN of the message.
    if (!openCheck(*m_buyerCheck, notaId, QStringLiteral("Fout: verschillende Kopers in Leveringsnota")))
        return TSendOutcome::NotSent;
    const qint64 buyer = largeOf(*m_buyerCheck, "BUYER");
    if (!validGLN(buyer)) {
        m_user.ShowError(QStringLiteral("Fout: Koper niet gevonden of leeg"));
        return TSendOutcome::NotSent;
    }
    const QString sellerGLN = QString::number(largeOf(*m_buyerCheck, "SELLER"));
    const QString agentGLN = QString::number(agent);
    // The party found here supplies the display name for the message and the log and is what
    // PrepareHTTPRIO sets the port up for, so a GLN missing from the list cannot be sent to.
    const std::optional<TAgentParty> party = FindAgentParty(ReadAgentParties(m_trade.Connection()), agent);
    if (!party) {
        m_user.ShowError(QStringLiteral("IVB van Koopbrief %1 met GLN %2 niet gevonden in IVB lijst")
                             .arg(notanr, agentGLN));
        return TSendOutcome::NotSent;
    }
    // Keep this before the header is made, which reads UserName and Password from the same port.
    if (!m_frame->PrepareHTTPRIO(m_port, *party, QStringLiteral("PUTDELIVERY request"),
                                 QStringLiteral("notas verzonden"), ttSELLER, m_user.WaitMode()))
        return TSendOutcome::NotSent;

    // The message: its header with the next serial, the agent party and the delivery.
    const int oldSerial = nota.FieldByName(QStringLiteral("MESSAGESERIAL"))->AsInteger();
    // The serial counts the messages of this note: a stored 4 sends 5, and 5 is stored once a
    // reply is in.
    const QString serial = QString::number(oldSerial + 1);
    auto request = std::make_unique<PutDeliveryRequest>();
    // The message id is seller GLN, note number, underscore and serial, cut to 26 characters. A
    // 13-digit GLN leaves 13 for the rest: note number 20240017 with serial 5 takes 10 of them,
    // which makes 23 in all.
    request->FHeader = m_frame->NewEDIbulbHeader(
        m_port.UserName, m_port.Password, QString(sellerGLN + notanr + QStringLiteral("_") + serial).left(26),
        serial, sellerGLN);
    request->FBody = std::make_unique<Body8>();
    request->FBody->AssignAgentParty(m_frame->NewAgentParty(agentGLN));
    TDeliveryNote note;
    note.Notanr = notanr;
    note.DocStatus = fieldText(nota, "NOTADOCSTATUS");
    note.LevDate = nota.FieldByName(QStringLiteral("LevDate"))->AsDateTime();
    note.AgentGLN = agentGLN;
    note.AgentName = party->DisplayName;
    note.SellerGLN = sellerGLN;
    note.BuyerGLN = QString::number(buyer);
    note.OwnName = m_settings.ReadString(QStringLiteral("BedrNaam"), QString());
    m_letters->Close();
    m_letters->ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    m_letters->Open();
    // The query is DISTINCT and ordered, so a letter that supplied several lots is listed once and
    // the references come in a fixed order.
    for (m_letters->First(); !m_letters->Eof(); m_letters->Next())
        note.Koopbrieven << fieldText(*m_letters, "KOOPBRIEFNR");
    m_letters->Close();
    // The builder gets its time from the frame that also makes the header.
    TDeliveryBuilder builder(m_log, [this] { return m_frame->Now(); });
    auto delivery = builder.Build(note, lots, lines);

    // The note's PDF, exported silently by the note window.
    QString fileName;
    bool written = false;
    try {
        // The hook replaces the default export when it is set. Either way a reported success
        // counts only if the file really exists.
        written =
            (ExportNotaPdf ? ExportNotaPdf(notaId, fileName) : ExportNotaPdfSilently(notaId, &fileName)) &&
            QFileInfo::exists(fileName);
    } catch (const EAbort &) {
        // An abort is passed on and ends the send, instead of being taken for a failed export.
        throw;
    } catch (const std::exception &) {
        // Another export error does not stop the note: the delivery then goes out without a
        // document, and the log says so.
        written = false;
    }
    const QString shortName = QFileInfo(fileName).fileName();
    if (written) {
        line(QStringLiteral("PDF filename: ") + shortName + QStringLiteral(" successfully created"));
        // The PDF has to be attached before the delivery is moved into the request body below;
        // after that the local pointer is null.
        builder.AttachPdf(*delivery, fileName);
    } else {
        line(QStringLiteral("PDF filename: ") + shortName + QStringLiteral(" failed to create"));
    }
    request->FBody->FDelivery = std::move(delivery);

    // Sending: the reply is logged and the note gets its new send state and serial.
    line(QStringLiteral("Wachten op response ") + party->DisplayName + QStringLiteral(" server...."));
    const QString operation = QStringLiteral("verzenden Leveringsbericht");
    try {
        LogisticsSupplierPorts port(m_port);
        const std::unique_ptr<PutDeliveryResponse> reply = port.PutDelivery(*request);
        line(QString());
        // Starts as false, so a reply without a body or without an acknowledgement counts as
        // refused.
        bool accepted = false;
        if (reply->FBody) {
            const Body5 &body = *reply->FBody;
            if (body.FAgentParty && body.FAgentParty->FPrimaryID)
                line(QStringLiteral("Response: AgentParty: ") + body.FAgentParty->FPrimaryID->FText);
            else
                line(QStringLiteral("Body.AgentParty not assigned"));
            line(QString());
            if (const DeliveryAcknowledgement *ack = body.FDeliveryAcknowledgement.get()) {
                if (ack->FReferencedDocument && ack->FReferencedDocument->FIssuerAssignedID)
                    line(QStringLiteral("ReferencedDocument: ") +
                         ack->FReferencedDocument->FIssuerAssignedID->FText);
                accepted = ack->FDeliveryResult;
                line(accepted ? QStringLiteral("DeliveryResult: true")
                              : QStringLiteral("DeliveryResult: false"));
            }
        } else {
            line(QStringLiteral("Body not assigned"));
        }
        // Status and serial together: the service has seen this message id either way.
        nota.Edit();
        TField *status = nota.FieldByName(QStringLiteral("Status"));
        status->SetAsString(
            TAflevDMod::NewStatusStr(status->AsString(), accepted ? svEKBsent : svEKBfail, true));
        // A refused note also gets the higher serial, so its next attempt carries a new message
        // id. If the call itself throws, this is not reached and the next attempt uses the same
        // serial again.
        nota.FieldByName(QStringLiteral("MESSAGESERIAL"))->SetAsInteger(oldSerial + 1);
        nota.Post();
        if (!accepted)
            line(QStringLiteral("Leveringsnota %1 is niet geaccepteerd door %2 en blijft in de postbus")
                     .arg(notanr, party->DisplayName));
        return accepted ? TSendOutcome::Sent : TSendOutcome::Refused;
    } catch (const soap::ERemotableException &e) {
        // A fault reply is logged with its detail and falls through to NotSent, so the run
        // continues with the next note.
        m_frame->LogSOAPFaultDetail(e, operation);
    } catch (const EAbort &) {
        // Passed on to the caller, so an abort ends the run and is not logged as a failed call.
        throw;
    } catch (const std::exception &e) {
        // Stopped: the note stays in the outbox and the run ends.
        if (m_user.StoppedByUser(e)) {
            line(QStringLiteral("Verzenden geannuleerd door gebruiker"));
            return TSendOutcome::Cancelled;
        }
        // Other errors are logged and also end as NotSent, which does not stop the run.
        m_frame->LogUnknownSOAPError(e, operation, &m_trade);
    }
    return TSendOutcome::NotSent;
}
