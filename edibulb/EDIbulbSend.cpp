// Sending the delivery notes of the outbox: the chain-register registration,
// the checks of agent party and buyer, the delivery message with one line per
// lot and the note's PDF, the send and the note's new send state.
#include "edibulb/EDIbulbUnit.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "edibulb/DeliveryBuilder.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/KRdmod.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/soap/SoapErrors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/KREtradeHook.h"
#include "trade/NotaUnit.h"

#include <QAction>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabWidget>

namespace {

// A GLN has 13 digits.
bool validGLN(qint64 gln)
{
    // The bounds are 10^12 and 10^13 - 1, so exactly the numbers of thirteen digits pass. The 0
    // that largeOf gives for a NULL field, and that SendDeliveryNota uses for an empty query,
    // fails here too, so a missing party needs no test of its own.
    return gln >= 1000000000000LL && gln <= 9999999999999LL;
}

QString fieldText(TDataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

qint64 largeOf(TDataSet &ds, const char *name)
{
    // NULL reads as 0, which validGLN refuses. The value must be taken as a large integer, because
    // thirteen digits do not fit in 32 bits.
    TField *f = ds.FieldByName(QLatin1String(name));
    return f->IsNull() ? 0 : f->AsLargeInt();
}

// The window's information memo as the log of the delivery builder.
class TMemoLog : public IExchangeLog
{
public:
    // The memo belongs to the window. This log borrows the pointer and must not outlive it, which
    // holds for the local log in SendDeliveryNota.
    explicit TMemoLog(QPlainTextEdit *memo) : m_memo(memo) {}
    int Add(const QString &line) override
    {
        // Lines can be appended but not rewritten, so there is no index to hand out: Add answers
        // -1 and Replace does nothing.
        m_memo->appendPlainText(line);
        return -1;
    }
    void Replace(int, const QString &) override {}

private:
    QPlainTextEdit *m_memo;
};

} // namespace

void TEDIbulbForm::buildSendQueries()
{
    // The query pointer is taken by reference, so the lambda fills the window's own member. The
    // window is the parent and deletes the queries.
    auto query = [this](TQuery *&q, const char *name, const char *sql) {
        q = new TQuery(m_trade->Connection(), this);
        q->setObjectName(QLatin1String(name));
        q->SetSQL(QString::fromUtf8(sql));
    };
    // DISTINCT folds the lots of a note into one row for each agent party. More than one row
    // therefore means a note that mixes agent parties, which SendDeliveryNota refuses.
    query(SingleIVBcheckFDQuery, "SingleIVBcheckFDQuery",
          "SELECT DISTINCT K.AGENTPARTY FROM LEVPARTIJEN LP\n"
          "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
          "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
          "WHERE (LP.ID_LEVNOTAS = :ID)");
    // DISTINCT works on the pair of buyer and seller. Two letters with the same buyer but
    // different sellers also give two rows, so a single row fixes both parties of the message.
    query(SingleBuyerCheckFDQuery, "SingleBuyerCheckFDQuery",
          "SELECT DISTINCT K.BUYER, K.SELLER FROM LEVPARTIJEN LP\n"
          "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
          "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
          "WHERE (LP.ID_LEVNOTAS = :ID)");
    // The letter numbers go into the delivery in this order, each one once however many lots of
    // the note come from it.
    query(NotaKoopBrievenFDQuery, "NotaKoopBrievenFDQuery",
          "SELECT DISTINCT K.KOOPBRIEFNR FROM LEVPARTIJEN LP\n"
          "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
          "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
          "WHERE (LP.ID_LEVNOTAS = :ID)\n"
          "ORDER BY K.KOOPBRIEFNR");
}

void TEDIbulbForm::bindSendActions()
{
    // While a call waits, its event loop still delivers user events. The Exchanging test keeps a
    // second run from starting inside the first, whatever way the action was triggered.
    connect(SendAction, &QAction::triggered, this, [this] {
        if (!Exchanging()) Guarded([this] { SendOutboxNotas(false); }, this);
    });
    connect(SendSelectedLevAction, &QAction::triggered, this, [this] {
        if (!Exchanging()) Guarded([this] { SendOutboxNotas(true); }, this);
    });
}

void TEDIbulbForm::SendOutboxNotas(bool OnlySelected)
{
    // Declared first and so destroyed last: the outbox refresh below still runs with the controls
    // disabled, and they come free on each return and on an exception.
    const TExchangeScope exchange(*this);
    PageControl1->setCurrentWidget(InfoTabSheet);
    // SendDeliveryNota looks up the agent party in this list, so it must be open and current
    // before the first note.
    if (IVBsFDQuery->Active())
        IVBsFDQuery->Refresh();
    else
        IVBsFDQuery->Open();
    if (!MemoInfo->document()->isEmpty()) memoLine(QString());
    TQuery *outbox = m_trade->qryOutboxNotas;
    if (!outbox->Active() || outbox->IsEmpty()) {
        QString party;
        if (m_links.IVBselectText) {
            party = m_links.IVBselectText();
        } else {
            // Without a selector the value is -1, meaning all agent parties. 0 stands for direct
            // delivery, and a higher value is a GLN that is looked up for its name. A GLN that is
            // not in the list keeps the general text.
            const qint64 selector = m_links.IVBselectValue ? m_links.IVBselectValue() : -1;
            party = QStringLiteral("alle IVB's");
            if (selector == 0)
                party = QStringLiteral("Directe levering");
            else if (selector > 0 &&
                     IVBsFDQuery->Locate(QStringLiteral("GLN"), QVariant::fromValue<qlonglong>(selector)))
                party = IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
        }
        memoLine(QStringLiteral("Geen leveringsnota(s) te verzenden voor ") + party);
        return;
    }
    if (OnlySelected)
        memoLine(QStringLiteral("Gereedmaken verzenden leveringsnota %1").arg(fieldText(*outbox, "Notanr")));
    else
        memoLine(QStringLiteral("Gereedmaken verzenden %1 leveringsnota(s)").arg(outbox->RecordCount()));
    // The lots and package lines are read afresh, because they may have been changed since the
    // window opened them and the message is built from them.
    m_trade->qryOutboxNotaPartijen->Refresh();
    m_trade->tbOutboxNotaPartijregels->Refresh();
    // Sent notes leave the outbox when the run ends, however it ends.
    auto refresh = qScopeGuard([outbox] {
        // This runs in the guard's destructor, possibly while another exception is under way. An
        // exception that left it would end the program, so a failed refresh is swallowed.
        try {
            outbox->Refresh();
        } catch (...) {
        }
    });
    if (OnlySelected) {
        // The note to send is the current row of the outbox. The result is of no use here, since
        // no other note follows.
        SendDeliveryNota();
        return;
    }
    // The notes' IDs first: a sent note leaves the outbox at the next refresh.
    QList<QVariant> ids;
    // The loop over the IDs does not depend on the cursor, which the sending may move, nor on rows
    // that disappear meanwhile.
    for (outbox->First(); !outbox->Eof(); outbox->Next())
        ids << outbox->FieldByName(QStringLiteral("ID"))->Value();
    for (const QVariant &id : ids) {
        // Locate makes the note current, as SendDeliveryNota works on the current row. A note that
        // is no longer in the outbox is passed over.
        if (!outbox->Locate(QStringLiteral("ID"), id)) continue;
        // A cancel by the user, 2, ends the whole run. A failed or refused note, 0, does not hold
        // up the notes after it.
        if (SendDeliveryNota() == 2) break;
    }
}

// Sends the current note of the outbox and answers 1 when the service accepted it, 0 when it was
// refused or something failed, and 2 when the user cancelled. The checks come before the message
// is built, and the note's status and serial are written only after a reply has come back.
int TEDIbulbForm::SendDeliveryNota()
{
    TAflevDMod &t = *m_trade;
    TQuery &nota = *t.qryOutboxNotas;
    TQuery &lots = *t.qryOutboxNotaPartijen;
    TDataSet &lines = *t.tbOutboxNotaPartijregels;
    TPXRegistry &reg = Settings();
    const QString notanr = fieldText(nota, "Notanr");
    const int notaId = nota.FieldByName(QStringLiteral("ID"))->AsInteger();

    // Every lot needs package lines before anything is registered or sent.
    TDeliveryBuilder::CheckPackageLines(lots, notanr);

    // With a KRE account the lots go to the chain register first; a lot that has a number
    // already asks whether to register again, keep the numbers or cancel.
    const QString krUser = reg.ReadString(QStringLiteral("KR_UN"), QString()).trimmed();
    if (!krUser.isEmpty()) {
        // Stays true when no lot has a number yet: the note is then registered without a question.
        bool doRegister = true;
        // The first lot with a number raises the question and the loop stops there, so the user is
        // asked at most once and the answer holds for the whole note.
        for (lots.First(); !lots.Eof(); lots.Next()) {
            const QString hpi = fieldText(lots, "HPI").trimmed();
            if (hpi.isEmpty()) continue;
            const QString text =
                QStringLiteral(
                    "Een of meer leveringspartijen van nota %1 heeft reeds een HPI nummer en is dus "
                    "waarschijnlijk reeds in het Ketenregister geregistreerd.\r\n\r\n")
                    .arg(notanr) +
                QStringLiteral("(partij %1 van nota nr %2\r\n heeft reeds HPI %3)")
                    .arg(fieldText(lots, "Partijnr"), notanr, hpi) +
                QStringLiteral("\r\n\r\n") +
                QStringList{
                    QStringLiteral("Als u zeker weet dat u de registratie opnieuw wilt doen, klik dan op "
                                   "Ja/Yes,"),
                    QStringLiteral("wilt u de huidige gebruiken, klik dan op Nee/No,"),
                    QStringLiteral("wilt u verzenden annuleren, klik dan op Annnuleer/Cancel.")}
                    .join(QStringLiteral("\r\n"));
            const int answer =
                MessageDlg(text, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes, this);
            if (answer == mrCancel) {
                memoLine(QStringLiteral("Verzenden geannuleerd door gebruiker"));
                return 2;
            }
            // No skips the registration but not the sending: the lots go out with the numbers they
            // have.
            doRegister = answer == mrYes;
            break;
        }
        if (doRegister) {
            QStringList memo;
            const QString kvk = reg.ReadString(QStringLiteral("BedrKvK"), QString());
            const QString buyerKvK = fieldText(nota, "BUYER_KVK");
            const QString buyerBKD = fieldText(nota, "BUYER_BKD");
            const TDateTime levDate = nota.FieldByName(QStringLiteral("LevDate"))->AsDateTime();
            // The registration finishes before the builder reads the same lots further down. Both
            // routes take the same note data and collect their messages in memo, which is shown
            // line by line afterwards.
            if (KRdmod)
                KRdmod->DoKREtradeRequest(krUser, ReadKRPassword(), kvk, buyerKvK, buyerBKD, notanr, levDate,
                                          lots, memo);
            else
                DoKREtradeRequest(m_trade->ExchangeLinks.KREtrade, krUser, ReadKRPassword(), kvk, buyerKvK,
                                  buyerBKD, notanr, levDate, lots, memo);
            for (const QString &line : memo)
                memoLine(line);
            memoLine(QString());
        }
    }

    // The note's lots come from the letters of one agent party.
    SingleIVBcheckFDQuery->Close();
    SingleIVBcheckFDQuery->ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    SingleIVBcheckFDQuery->Open();
    if (SingleIVBcheckFDQuery->RecordCount() > 1) {
        ShowError(QStringLiteral("Fout: verschillende IVB partijen in Leveringsnota"), this);
        return 0;
    }
    // A note whose lots lead to no letter gives an empty result. That becomes 0 and ends in the
    // same error as an invalid GLN.
    const qint64 agent = SingleIVBcheckFDQuery->IsEmpty() ? 0 : largeOf(*SingleIVBcheckFDQuery, "AGENTPARTY");
    if (!validGLN(agent)) {
        ShowError(QStringLiteral("Fout: IVB niet gevonden of leeg"), this);
        return 0;
    }

    // And of one buyer; that letter's seller is the own GLN of the message.
    SingleBuyerCheckFDQuery->Close();
    SingleBuyerCheckFDQuery->ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    SingleBuyerCheckFDQuery->Open();
    if (SingleBuyerCheckFDQuery->RecordCount() > 1) {
        ShowError(QStringLiteral("Fout: verschillende Kopers in Leveringsnota"), this);
        return 0;
    }
    const qint64 buyer = SingleBuyerCheckFDQuery->IsEmpty() ? 0 : largeOf(*SingleBuyerCheckFDQuery, "BUYER");
    if (!validGLN(buyer)) {
        ShowError(QStringLiteral("Fout: Koper niet gevonden of leeg"), this);
        return 0;
    }
    // Taken from the same single row as the buyer, so the two belong to the same letters.
    const QString sellerGLN = QString::number(largeOf(*SingleBuyerCheckFDQuery, "SELLER"));
    const QString agentGLN = QString::number(agent);

    // Besides testing that the agent party is known, Locate makes its row current, and the display
    // name is read from that row.
    if (!IVBsFDQuery->Locate(QStringLiteral("GLN"), QVariant::fromValue<qlonglong>(agent))) {
        ShowError(QStringLiteral("IVB van Koopbrief %1 met GLN %2 niet gevonden in IVB lijst")
                      .arg(notanr, agentGLN),
                  this);
        return 0;
    }
    const QString displayName = IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();

    soap::THTTPRIO &rio = HTTPRIO_PutDeliveryRequest;
    // Must come before the header is made, which takes user name and password from rio. When it
    // fails the note stays as it is and the run may go on.
    if (!PrepareHTTPRIO(rio, MemoInfo, QStringLiteral("PUTDELIVERY request"),
                        QStringLiteral("notas verzonden"), ttSELLER))
        return 0;

    // The message: its header with the next serial, the agent party and the delivery.
    const int oldSerial = nota.FieldByName(QStringLiteral("MESSAGESERIAL"))->AsInteger();
    // The serial sent is one above the stored one and is stored only after a reply. With 2 in the
    // note the message carries "3".
    const QString serial = QString::number(oldSerial + 1);
    auto request = std::make_unique<PutDeliveryRequest>();
    // The message id is the seller's GLN, the note number, an underscore and the serial. A GLN of
    // 13 digits with note 2024001 and serial 3 makes 13 + 7 + 1 + 1 = 22 characters. The cut at 26
    // leaves 13 characters for what follows the GLN.
    request->FHeader = NewEDIbulbHeader(rio.UserName, rio.Password,
                                        QString(sellerGLN + notanr + QStringLiteral("_") + serial).left(26),
                                        serial, sellerGLN, MemoInfo);
    request->FBody = std::make_unique<Body8>();
    request->FBody->AssignAgentParty(NewAgentParty(agentGLN, MemoInfo));
    // The delivery itself, built from the note's data.
    TDeliveryNote note;
    note.Notanr = notanr;
    note.DocStatus = fieldText(nota, "NOTADOCSTATUS");
    note.LevDate = nota.FieldByName(QStringLiteral("LevDate"))->AsDateTime();
    note.AgentGLN = agentGLN;
    note.AgentName = displayName;
    note.SellerGLN = sellerGLN;
    note.BuyerGLN = QString::number(buyer);
    note.OwnName = reg.ReadString(QStringLiteral("BedrNaam"), QString());
    NotaKoopBrievenFDQuery->Close();
    NotaKoopBrievenFDQuery->ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    NotaKoopBrievenFDQuery->Open();
    for (NotaKoopBrievenFDQuery->First(); !NotaKoopBrievenFDQuery->Eof(); NotaKoopBrievenFDQuery->Next())
        note.Koopbrieven << fieldText(*NotaKoopBrievenFDQuery, "KOOPBRIEFNR");
    NotaKoopBrievenFDQuery->Close();
    TMemoLog log(MemoInfo);
    // The builder gets the window's clock rather than the system's, so a clock set in the links
    // also governs the times it asks for.
    TDeliveryBuilder builder(log, [this] { return Now(); });
    auto delivery = builder.Build(note, lots, lines);

    // The note's PDF, exported silently by the note window.
    QString fileName;
    bool written = false;
    try {
        // Success needs both a true result and a file that exists, so AttachPdf is not called for
        // a file that was never written.
        written = (TestSeams.ExportNotaPdf ? TestSeams.ExportNotaPdf(notaId, fileName)
                                           : ExportNotaPdfSilently(notaId, &fileName)) &&
                  QFileInfo::exists(fileName);
    } catch (const EAbort &) {
        // An abort is passed on and ends the sending of this note. Any other export error merely
        // leaves the PDF out: the delivery still goes, and the memo tells that the file failed.
        throw;
    } catch (const std::exception &) {
        written = false;
    }
    const QString shortName = QFileInfo(fileName).fileName();
    if (written) {
        memoLine(QStringLiteral("PDF filename: ") + shortName + QStringLiteral(" successfully created"));
        builder.AttachPdf(*delivery, fileName);
    } else {
        memoLine(QStringLiteral("PDF filename: ") + shortName + QStringLiteral(" failed to create"));
    }
    // The request owns the delivery from here and the local pointer is empty, so the PDF had to be
    // attached before this line.
    request->FBody->FDelivery = std::move(delivery);

    // Sending: the reply is logged and the note gets its new send state and serial.
    memoLine(QStringLiteral("Wachten op response ") + displayName + QStringLiteral(" server...."));
    try {
        LogisticsSupplierPorts port(rio);
        const std::unique_ptr<PutDeliveryResponse> reply = port.PutDelivery(*request);
        memoLine(QString());
        // Starts as refused: a reply without a body or without an acknowledgement leaves it false,
        // and the note gets the failed state.
        bool accepted = false;
        if (reply->FBody) {
            const Body5 &body = *reply->FBody;
            if (body.FAgentParty && body.FAgentParty->FPrimaryID)
                memoLine(QStringLiteral("Response: AgentParty: ") + body.FAgentParty->FPrimaryID->FText);
            else
                memoLine(QStringLiteral("Body.AgentParty not assigned"));
            memoLine(QString());
            if (const DeliveryAcknowledgement *ack = body.FDeliveryAcknowledgement.get()) {
                if (ack->FReferencedDocument && ack->FReferencedDocument->FIssuerAssignedID)
                    memoLine(QStringLiteral("ReferencedDocument: ") +
                             ack->FReferencedDocument->FIssuerAssignedID->FText);
                accepted = ack->FDeliveryResult;
                memoLine(accepted ? QStringLiteral("DeliveryResult: true")
                                  : QStringLiteral("DeliveryResult: false"));
            }
        } else {
            memoLine(QStringLiteral("Body not assigned"));
        }
        // Status and serial together: the service has seen this message id either way.
        nota.Edit();
        TField *status = nota.FieldByName(QStringLiteral("Status"));
        // An exception from the call skips this block, so status and serial then keep their old
        // values and the next attempt uses the same serial again.
        status->SetAsString(
            TAflevDMod::NewStatusStr(status->AsString(), accepted ? svEKBsent : svEKBfail, true));
        nota.FieldByName(QStringLiteral("MESSAGESERIAL"))->SetAsInteger(oldSerial + 1);
        nota.Post();
        if (!accepted)
            memoLine(QStringLiteral("Leveringsnota %1 is niet geaccepteerd door %2 en blijft in de postbus")
                         .arg(notanr, displayName));
        return accepted ? 1 : 0;
    } catch (const soap::ERemotableException &e) {
        // The more specific handlers must stand before std::exception, as the first one that
        // matches is taken. After a logged error the method ends with 0 below.
        LogSOAPFaultDetail(e, QStringLiteral("verzenden Leveringsbericht"));
    } catch (const EAbort &) {
        // Not an error to log: it goes on to the caller, whose guard still refreshes the outbox.
        throw;
    } catch (const std::exception &e) {
        // Stopped: the note stays in the outbox and the run ends.
        if (StoppedByUser(e)) {
            memoLine(QStringLiteral("Verzenden geannuleerd door gebruiker"));
            return 2;
        }
        LogUnknownSOAPError(e, QStringLiteral("verzenden Leveringsbericht"));
    }
    return 0;
}
