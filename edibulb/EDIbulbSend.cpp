// Sending the delivery notes of the outbox: the chain-register registration,
// the checks of agent party and buyer, the delivery message with one line per
// lot and the note's PDF, the send and the note's new send state.
#include "edibulb/EDIbulbUnit.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "components/PXReg.h"
#include "core/QVutilUnit.h"
#include "edibulb/KRdmod.h"
#include "platform/dataset/Query.h"
#include "platform/dataset/Table.h"
#include "platform/soap/SoapErrors.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"
#include "trade/KREtradeHook.h"
#include "trade/NotaPdfSeam.h"

#include <QAction>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabWidget>

#include <cmath>

namespace {

// A GLN has 13 digits.
bool validGLN(qint64 gln)
{
    return gln >= 1000000000000LL && gln <= 9999999999999LL;
}

// Decimals in the invariant form: decimal point, no grouping, as many digits as needed.
QString decimalText(double value)
{
    return QString::number(value, 'g', 15);
}

QString fieldText(TDataSet &ds, const char *name)
{
    return ds.FieldByName(QLatin1String(name))->AsString();
}

std::unique_ptr<IDType> newID(const QString &text)
{
    auto id = std::make_unique<IDType>();
    id->FText = text;
    return id;
}

std::unique_ptr<CodeType> newCode(const QString &text)
{
    auto code = std::make_unique<CodeType>();
    code->FText = text;
    return code;
}

std::unique_ptr<TextType2> newText(const QString &text)
{
    auto t = std::make_unique<TextType2>();
    t->FText = text;
    return t;
}

std::unique_ptr<DateTimeType> newDateTime(const QString &format, const QString &text)
{
    auto d = std::make_unique<DateTimeType>();
    d->Assignformat(format);
    d->FText = text;
    return d;
}

std::unique_ptr<QuantityType> newQuantity(const QString &text, const QString &unitCode = {})
{
    auto q = std::make_unique<QuantityType>();
    q->FText = std::make_unique<soap::TXSDecimal>(text);
    if (!unitCode.isEmpty()) q->AssignunitCode(unitCode);
    return q;
}

std::unique_ptr<ReferencedDocumentType> newReference(const QString &number, const QString &schemeName,
                                                     const QString &dataURI, const QString &schemeURI)
{
    auto ref = std::make_unique<ReferencedDocumentType>();
    ref->FIssuerAssignedID = newID(number);
    ref->FIssuerAssignedID->AssignschemeName(schemeName);
    if (!dataURI.isEmpty()) ref->FIssuerAssignedID->AssignschemeDataURI(dataURI);
    if (!schemeURI.isEmpty()) ref->FIssuerAssignedID->AssignschemeURI(schemeURI);
    return ref;
}

std::unique_ptr<SupplierPartyType> newSupplierParty(const QString &gln)
{
    auto party = std::make_unique<SupplierPartyType>();
    party->FPrimaryID = newID(gln);
    party->FPrimaryID->AssignschemeAgencyName(QStringLiteral("EBC"));
    party->FPrimaryID->AssignschemeID(QStringLiteral("251"));
    return party;
}

qint64 largeOf(TDataSet &ds, const char *name)
{
    TField *f = ds.FieldByName(QLatin1String(name));
    return f->IsNull() ? 0 : f->AsLargeInt();
}

} // namespace

std::unique_ptr<CharacteristicType> NewCharacteristic(const QString &typeCode, const QString &valueCode,
                                                      QPlainTextEdit *log, const QString &logPrefix)
{
    auto c = std::make_unique<CharacteristicType>();
    auto type = newCode(typeCode);
    type->AssignlistAgencyName(QStringLiteral("EBC"));
    type->AssignlistID(QStringLiteral("208"));
    c->FTypeCode.push_back(std::move(type));
    auto value = newCode(valueCode);
    value->AssignlistAgencyName(QStringLiteral("EBC"));
    value->AssignlistID(QStringLiteral("209"));
    c->AssignValueCode(std::move(value));
    if (log) log->appendPlainText(logPrefix + QStringLiteral("code: ") + valueCode);
    return c;
}

void TEDIbulbForm::buildSendQueries()
{
    auto query = [this](TQuery *&q, const char *name, const char *sql) {
        q = new TQuery(m_trade->Connection(), this);
        q->setObjectName(QLatin1String(name));
        q->SetSQL(QString::fromUtf8(sql));
    };
    query(SingleIVBcheckFDQuery, "SingleIVBcheckFDQuery",
          "SELECT DISTINCT K.AGENTPARTY FROM LEVPARTIJEN LP\n"
          "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
          "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
          "WHERE (LP.ID_LEVNOTAS = :ID)");
    query(SingleBuyerCheckFDQuery, "SingleBuyerCheckFDQuery",
          "SELECT DISTINCT K.BUYER, K.SELLER FROM LEVPARTIJEN LP\n"
          "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
          "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
          "WHERE (LP.ID_LEVNOTAS = :ID)");
    query(NotaKoopBrievenFDQuery, "NotaKoopBrievenFDQuery",
          "SELECT DISTINCT K.KOOPBRIEFNR FROM LEVPARTIJEN LP\n"
          "JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
          "JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
          "WHERE (LP.ID_LEVNOTAS = :ID)\n"
          "ORDER BY K.KOOPBRIEFNR");
}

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
    const TExchangeScope exchange(*this);
    PageControl1->setCurrentWidget(InfoTabSheet);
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
    m_trade->qryOutboxNotaPartijen->Refresh();
    m_trade->tbOutboxNotaPartijregels->Refresh();
    // Sent notes leave the outbox when the run ends, however it ends.
    auto refresh = qScopeGuard([outbox] {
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
        if (!outbox->Locate(QStringLiteral("ID"), id)) continue;
        if (SendDeliveryNota() == 2) break;
    }
}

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
    for (lots.First(); !lots.Eof(); lots.Next()) {
        TField *qty = lots.FieldByName(QStringLiteral("QTY"));
        const double q = qty->IsNull() ? 0.0 : qty->AsFloat();
        if (std::isnan(q) || q < 0.00001)
            throw EQuivaneError(QStringLiteral("Notapartij %1 van Nota %2 heeft geen partijregels")
                                    .arg(fieldText(lots, "Partijnr"), notanr));
    }

    // Chain register.
    const QString krUser = reg.ReadString(QStringLiteral("KR_UN"), QString()).trimmed();
    if (!krUser.isEmpty()) {
        bool doRegister = true;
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
            doRegister = answer == mrYes;
            break;
        }
        if (doRegister) {
            QStringList memo;
            const QString kvk = reg.ReadString(QStringLiteral("BedrKvK"), QString());
            const QString buyerKvK = fieldText(nota, "BUYER_KVK");
            const QString buyerBKD = fieldText(nota, "BUYER_BKD");
            const TDateTime levDate = nota.FieldByName(QStringLiteral("LevDate"))->AsDateTime();
            if (KRdmod)
                KRdmod->DoKREtradeRequest(krUser, ReadKRPassword(), kvk, buyerKvK, buyerBKD, notanr, levDate,
                                          lots, memo);
            else
                DoKREtradeRequest(krUser, ReadKRPassword(), kvk, buyerKvK, buyerBKD, notanr, levDate, lots,
                                  memo);
            for (const QString &line : memo)
                memoLine(line);
            memoLine(QString());
        }
    }

    // One agent party.
    SingleIVBcheckFDQuery->Close();
    SingleIVBcheckFDQuery->ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    SingleIVBcheckFDQuery->Open();
    if (SingleIVBcheckFDQuery->RecordCount() > 1) {
        ShowError(QStringLiteral("Fout: verschillende IVB partijen in Leveringsnota"), this);
        return 0;
    }
    const qint64 agent = SingleIVBcheckFDQuery->IsEmpty() ? 0 : largeOf(*SingleIVBcheckFDQuery, "AGENTPARTY");
    if (!validGLN(agent)) {
        ShowError(QStringLiteral("Fout: IVB niet gevonden of leeg"), this);
        return 0;
    }

    // One buyer.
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
    const QString sellerGLN = QString::number(largeOf(*SingleBuyerCheckFDQuery, "SELLER"));
    const QString agentGLN = QString::number(agent);

    if (!IVBsFDQuery->Locate(QStringLiteral("GLN"), QVariant::fromValue<qlonglong>(agent))) {
        ShowError(QStringLiteral("IVB van Koopbrief %1 met GLN %2 niet gevonden in IVB lijst")
                      .arg(notanr, agentGLN),
                  this);
        return 0;
    }
    const QString displayName = IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();

    soap::THTTPRIO &rio = HTTPRIO_PutDeliveryRequest;
    if (!PrepareHTTPRIO(rio, MemoInfo, QStringLiteral("PUTDELIVERY request"),
                        QStringLiteral("notas verzonden"), ttSELLER))
        return 0;

    // The message.
    const int oldSerial = nota.FieldByName(QStringLiteral("MESSAGESERIAL"))->AsInteger();
    const QString serial = QString::number(oldSerial + 1);
    auto request = std::make_unique<PutDeliveryRequest>();
    request->FHeader = NewEDIbulbHeader(rio.UserName, rio.Password,
                                        QString(sellerGLN + notanr + QStringLiteral("_") + serial).left(26),
                                        serial, sellerGLN, MemoInfo);
    request->FBody = std::make_unique<Body8>();
    request->FBody->AssignAgentParty(NewAgentParty(agentGLN, MemoInfo));
    auto delivery = std::make_unique<DeliveryType2>();
    delivery->FDeliveryID = newID(notanr);
    delivery->FDeliveryID->AssignschemeURI(QStringLiteral("LEV20"));
    delivery->FDeliveryID->AssignschemeDataURI(sellerGLN);
    delivery->FDeliveryID->AssignschemeName(QStringLiteral("AAK"));
    memoLine(QStringLiteral("Notanr: ") + notanr);
    delivery->FDeliveryDateTime = newDateTime(QStringLiteral("304"), EDIbulbMsgDateTimeStr(Now()));
    delivery->FDocumentStatus = newCode(fieldText(nota, "NOTADOCSTATUS"));
    memoLine(QStringLiteral("Doc status nr: ") + delivery->FDocumentStatus->FText);
    delivery->FDocumentType = newCode(QStringLiteral("351"));

    Array_Of_ReferencedDocumentType references;
    NotaKoopBrievenFDQuery->Close();
    NotaKoopBrievenFDQuery->ParamByName(QStringLiteral("ID")).SetAsInteger(notaId);
    NotaKoopBrievenFDQuery->Open();
    for (NotaKoopBrievenFDQuery->First(); !NotaKoopBrievenFDQuery->Eof(); NotaKoopBrievenFDQuery->Next()) {
        const QString letter = fieldText(*NotaKoopBrievenFDQuery, "KOOPBRIEFNR");
        references.push_back(newReference(letter, QStringLiteral("ON"), agentGLN, QStringLiteral("ORD30")));
        references.push_back(newReference(letter, QStringLiteral("POR"), agentGLN, QStringLiteral("ORB30")));
        memoLine(QStringLiteral("Van koopbrief: ") + letter);
        memoLine(QStringLiteral("IVB: ") + displayName);
    }
    NotaKoopBrievenFDQuery->Close();
    delivery->AssignReferencedDocument(std::move(references));

    delivery->FSellerParty = NewSellerParty(sellerGLN, MemoInfo);
    const QString ownName = reg.ReadString(QStringLiteral("BedrNaam"), QString());
    if (!ownName.trimmed().isEmpty()) delivery->FSellerParty->AssignName_(newText(WrapCDATA(ownName)));
    delivery->FBuyerParty = NewBuyerParty(QString::number(buyer), MemoInfo);

    memoLine(QStringLiteral("Aantal leveringspartijen: ") + QString::number(lots.RecordCount()));
    const QString levDate = nota.FieldByName(QStringLiteral("LevDate"))
                                ->AsDateTime()
                                .toQDateTime()
                                .toString(QStringLiteral("yyyyMMdd"));
    for (lots.First(); !lots.Eof(); lots.Next()) {
        auto line = std::make_unique<DeliveryLineType>();
        const QString partijnr = fieldText(lots, "Partijnr");
        line->FDeliveryLineID = newID(partijnr);
        memoLine(QStringLiteral("Notapartij#: ") + partijnr);
        const QString mutation = EDIbulbMsgDateTimeStr(Now());
        line->FMutationDateTime = newDateTime(QStringLiteral("304"), mutation);
        memoLine(QStringLiteral("  MUTATIONDATETIME :") + mutation);
        line->FDocumentStatus = newCode(fieldText(lots, "LEVPARTIJDOCSTATUS"));
        memoLine(QStringLiteral("  Lev.Partij DOCSTATUS nr. :") + line->FDocumentStatus->FText);

        Array_Of_ReferencedDocumentType lineRefs;
        const QString letter = fieldText(lots, "KOOPBRIEFNR");
        const QString letterLot = fieldText(lots, "KBPARTIJNR");
        auto ref = newReference(letter, QStringLiteral("ON"), agentGLN, QStringLiteral("ORD30"));
        ref->AssignLineID(newID(letterLot));
        lineRefs.push_back(std::move(ref));
        memoLine(QStringLiteral("  Van Koopbrief: ") + letter + QStringLiteral(" partij nr: ") + letterLot);
        const QString certificate = fieldText(lots, "CERTIFNR").trimmed();
        if (!certificate.isEmpty()) {
            auto cert = newReference(certificate, QStringLiteral("AIR"), {}, {});
            cert->FIssuerAssignedID->AssignschemeAgencyName(QStringLiteral("BKD"));
            lineRefs.push_back(std::move(cert));
        }
        line->AssignReferencedDocument(std::move(lineRefs));
        if (largeOf(lots, "SUPPLIER") > 0)
            line->AssignSupplierParty(newSupplierParty(QString::number(largeOf(lots, "SUPPLIER"))));

        auto product = std::make_unique<ProductType2>();
        auto industry = newID(fieldText(lots, "PRODUCTCODE"));
        industry->AssignschemeAgencyName(QStringLiteral("EBC"));
        industry->AssignschemeID(QStringLiteral("201"));
        product->AssignIndustryAssignedID(std::move(industry));
        memoLine(QStringLiteral("  Productcode en std. naam: ") + fieldText(lots, "PRODUCTCODE") +
                 QStringLiteral("  ") + fieldText(lots, "PRODUCTNAAM"));
        const QString display = fieldText(lots, "PRODUCTDISPLAYNAME");
        if (!display.isEmpty()) {
            auto description = newText(WrapCDATA(display));
            description->AssignlanguageCode(QStringLiteral("NL"));
            product->AssignDescriptionText(std::move(description));
            memoLine(QStringLiteral("  Product display naam: ") + display);
        }
        product->FTypeCode = newText(QStringLiteral("57"));
        const QString remark = fieldText(lots, "Opm").trimmed();
        if (!remark.isEmpty()) {
            Array_Of_TextType2 remarks;
            remarks.push_back(newText(WrapCDATA(remark.left(70))));
            product->AssignAdditionalDescriptionText(std::move(remarks));
        }
        TradingTerms2 characteristics;
        if (!lots.FieldByName(QStringLiteral("SIZECODE"))->IsNull())
            characteristics.push_back(NewCharacteristic(QStringLiteral("E02"), fieldText(lots, "SIZECODE"),
                                                        MemoInfo, QStringLiteral("  Maat")));
        if (largeOf(lots, "AMVRIJCODE") > 0)
            characteristics.push_back(NewCharacteristic(QStringLiteral("E03"), fieldText(lots, "AMVRIJCODE"),
                                                        MemoInfo, QStringLiteral("  AMvrij")));
        if (!lots.FieldByName(QStringLiteral("KLASSECODE"))->IsNull())
            characteristics.push_back(NewCharacteristic(QStringLiteral("E03"), fieldText(lots, "KLASSECODE"),
                                                        MemoInfo, QStringLiteral("  Klasse")));
        if (!lots.FieldByName(QStringLiteral("CERTIFCODE"))->IsNull())
            characteristics.push_back(NewCharacteristic(QStringLiteral("E03"), fieldText(lots, "CERTIFCODE"),
                                                        MemoInfo, QStringLiteral("  Certificaat")));
        product->AssignApplicableGoodsCharacteristics(std::move(characteristics));
        line->FProduct = std::move(product);

        TField *unit = lots.FieldByName(QStringLiteral("QTYUNIT"));
        const QString unitCode =
            !unit->IsNull() && unit->AsInteger() == 0 ? QStringLiteral("6") : QStringLiteral("11");
        const QString qty = decimalText(lots.FieldByName(QStringLiteral("QTY"))->AsFloat());
        line->FOrderedQuantity = newQuantity(qty, unitCode);
        memoLine(QStringLiteral("  Totaal partij aantal: ") + qty);
        memoLine(QStringLiteral("  Delivery details / emballage"));

        auto details = std::make_unique<DeliveryDetailsType>();
        TradingTerms2 kind;
        const int partijType = std::max(1, lots.FieldByName(QStringLiteral("PartijType"))->AsInteger());
        kind.push_back(NewCharacteristic(QStringLiteral("E12"), QString::number(partijType), MemoInfo,
                                         QStringLiteral("    Soort Levering ")));
        details->AssignCharacteristic(std::move(kind));
        details->AssignDeliveryDate(newDateTime(QStringLiteral("102"), levDate));
        memoLine(QStringLiteral("    Leverdatum: ") + levDate);
        details->FQuantity = newQuantity(qty, unitCode);
        memoLine(QStringLiteral("    Partij Quantity:  ") + qty + QStringLiteral("  unitcode =") + unitCode);

        Array_Of_PackingType2 packings;
        memoLine(QStringLiteral("    Aantal partijregels: ") + QString::number(lines.RecordCount()));
        int position = 0;
        for (lines.First(); !lines.Eof(); lines.Next()) {
            memoLine(QStringLiteral("    Partijregel#:  ") + QString::number(++position));
            auto packing = std::make_unique<PackingType2>();
            auto package = std::make_unique<PackageType2>();
            const QString fustcode = fieldText(lines, "Fustcode");
            const QString fustcount = fieldText(lines, "Fustcount");
            auto type = newCode(fustcode);
            type->AssignlistAgencyName(QStringLiteral("EBC"));
            type->AssignlistID(QStringLiteral("209"));
            package->AssignTypeCode(std::move(type));
            package->AssignQuantity(newQuantity(fustcount));
            packing->FPackage_ = std::move(package);
            memoLine(QStringLiteral("        Partij regel fusten:  ") + fustcount +
                     QStringLiteral(" fustcode: ") + fustcode);
            const QString perFust = decimalText(lines.FieldByName(QStringLiteral("Qtyperfust"))->AsFloat());
            packing->AssignPackageQuantity(newQuantity(perFust));
            memoLine(QStringLiteral("        Per fust: ") + perFust);
            if (largeOf(lines, "PACKAGEOWNER") > 0)
                packing->AssignPackageOwner(
                    newSupplierParty(QString::number(largeOf(lines, "PACKAGEOWNER"))));
            const double price = lines.FieldByName(QStringLiteral("Fustprijs"))->AsFloat();
            if (price > 0.00001) {
                auto packagePrice = std::make_unique<PriceType2>();
                auto amount = std::make_unique<AmountType2>();
                amount->FText = std::make_unique<soap::TXSDecimal>(decimalText(price));
                amount->AssigncurrencyCode(ISO3AlphaCurrencyCodeContentType2::EUR);
                packagePrice->AssignChargeAmount(std::move(amount));
                packagePrice->AssignBasisQuantity(newQuantity(fustcount, QStringLiteral("11")));
                packing->AssignPackagePrice(std::move(packagePrice));
                memoLine(QStringLiteral("        Fustprijs: ") + decimalText(price) +
                         QStringLiteral(" aantal: ") + fustcount + QStringLiteral(" unitcode: ") +
                         QStringLiteral("11"));
            }
            const int filling = lines.FieldByName(QStringLiteral("Fustvulling"))->AsInteger();
            auto load = std::make_unique<IndicatorType>();
            load->FText = filling == 1   ? QStringLiteral("7")
                          : filling == 2 ? QStringLiteral("4")
                                         : QStringLiteral("5");
            memoLine(QStringLiteral("        Packingloadcode: ") + load->FText);
            packing->AssignPackingLoadCode(std::move(load));
            packings.push_back(std::move(packing));
        }
        details->AssignPacking(std::move(packings));
        line->FDeliveryDetails.push_back(std::move(details));
        delivery->FDeliveryLine.push_back(std::move(line));
    }

    // The note's PDF.
    TNotaPdfExporter &pdf = NotaPdfExporter();
    if (pdf.Assigned()) {
        QString fileName;
        bool written = false;
        try {
            pdf.OpenNotaTables(notaId);
            written = pdf.PrintPreviewDesignReport(fileName) && QFileInfo::exists(fileName);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            written = false;
        }
        const QString shortName = QFileInfo(fileName).fileName();
        if (written) {
            memoLine(QStringLiteral("PDF filename: ") + shortName + QStringLiteral(" successfully created"));
            auto object = std::make_unique<BinaryObjectType2>();
            object->FText = FileToBytes(fileName);
            object->AssignmimeCode(MIMEMediaTypeContentType2::application_pdf);
            object->AssignencodingCode(CharacterSetEncodingCodeContentType2::_7);
            auto file = std::make_unique<BinaryFileType>();
            file->AssignFileName(newText(shortName));
            file->AssignIncludedBinaryObject(std::move(object));
            auto document = std::make_unique<DocumentType2>();
            document->AssignNameText(newText(QStringLiteral("LEVERING")));
            Array_Of_BinaryFileType files;
            files.push_back(std::move(file));
            document->AssignAttachedBinaryFile(std::move(files));
            Array_Of_DocumentType2 documents;
            documents.push_back(std::move(document));
            delivery->AssignDeliveryDocument(std::move(documents));
        } else {
            memoLine(QStringLiteral("PDF filename: ") + shortName + QStringLiteral(" failed to create"));
        }
        pdf.CloseNotaTables();
    } else {
        memoLine(QStringLiteral("PDF filename:  failed to create"));
    }
    request->FBody->FDelivery = std::move(delivery);

    // The send.
    memoLine(QStringLiteral("Wachten op response ") + displayName + QStringLiteral(" server...."));
    try {
        LogisticsSupplierPorts port(rio);
        const auto reply = soap::TakeAs<PutDeliveryResponse>(port.PutDelivery(*request));
        memoLine(QString());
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
        status->SetAsString(
            TAflevDMod::NewStatusStr(status->AsString(), accepted ? svEKBsent : svEKBfail, true));
        nota.FieldByName(QStringLiteral("MESSAGESERIAL"))->SetAsInteger(oldSerial + 1);
        nota.Post();
        if (!accepted)
            memoLine(QStringLiteral("Leveringsnota %1 is niet geaccepteerd door %2 en blijft in de postbus")
                         .arg(notanr, displayName));
        return accepted ? 1 : 0;
    } catch (const soap::ERemotableException &e) {
        LogSOAPFaultDetail(e, QStringLiteral("verzenden Leveringsbericht"));
    } catch (const EAbort &) {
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
