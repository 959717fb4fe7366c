// The delivery message of a note: one line per lot with its product, quantity,
// delivery details and packings, as the agent party's service expects them.
#include "edibulb/DeliveryBuilder.h"

#include "bindings/edibulb/EDIbulbTypes.h"
#include "core/QVutilUnit.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeLog.h"
#include "platform/base/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"

#include <QFileInfo>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>

namespace {

// Decimals in the invariant form: decimal point, no grouping, as many digits as needed.
QString decimalText(double value)
{
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3, not
    // 0.30000000000000004. Trailing zeros drop away, so 12.50 becomes 12.5. The user's locale
    // plays no part, so a decimal comma can't get into the message.
    return QString::number(value, 'g', 15);
}

QString fieldText(TDataSet &ds, const char *name)
{
    // Gives no sign of whether the column was null. Where that matters, as for SIZECODE or
    // QTYUNIT, the caller asks IsNull on the field itself.
    return ds.FieldByName(QLatin1String(name))->AsString();
}

qint64 largeOf(TDataSet &ds, const char *name)
{
    // Read as 64 bits because the party numbers that pass through here are GLNs of 13 digits, far
    // above the 32-bit limit of 2147483647. Null becomes 0, so a caller's test on > 0 skips null,
    // zero and negative values alike.
    TField *f = ds.FieldByName(QLatin1String(name));
    return f->IsNull() ? 0 : f->AsLargeInt();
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
    // The format code and the text must belong together, and nothing here checks that. The callers
    // pair 304 with EDIbulbMsgDateTimeStr and 102 with a yyyyMMdd date.
    d->Assignformat(format);
    d->FText = text;
    return d;
}

std::unique_ptr<QuantityType> newQuantity(const QString &text, const QString &unitCode = {})
{
    auto q = std::make_unique<QuantityType>();
    // The number arrives as text, so it must already be in the invariant form; decimalText gives
    // that for values that come from a double.
    q->FText = std::make_unique<soap::TXSDecimal>(text);
    // Without a unit code the attribute is left out altogether rather than sent empty. The package
    // count and the quantity per package go that way.
    if (!unitCode.isEmpty()) q->AssignunitCode(unitCode);
    return q;
}

std::unique_ptr<ReferencedDocumentType> newReference(const QString &number, const QString &schemeName,
                                                     const QString &dataURI, const QString &schemeURI)
{
    auto ref = std::make_unique<ReferencedDocumentType>();
    // The ID object has to exist before the scheme attributes are set, since they belong to the ID
    // and not to the reference.
    ref->FIssuerAssignedID = newID(number);
    ref->FIssuerAssignedID->AssignschemeName(schemeName);
    // The certificate reference passes both URIs empty and so carries just the scheme name, while
    // the purchase letter references fill in both.
    if (!dataURI.isEmpty()) ref->FIssuerAssignedID->AssignschemeDataURI(dataURI);
    if (!schemeURI.isEmpty()) ref->FIssuerAssignedID->AssignschemeURI(schemeURI);
    return ref;
}

std::unique_ptr<SupplierPartyType> newSupplierParty(const QString &gln)
{
    // Serves for the supplier of a lot as well as for the owner of the packages, with the same
    // agency and scheme as newParty.
    auto party = std::make_unique<SupplierPartyType>();
    party->FPrimaryID = newID(gln);
    party->FPrimaryID->AssignschemeAgencyName(QStringLiteral("EBC"));
    party->FPrimaryID->AssignschemeID(QStringLiteral("251"));
    return party;
}

template <class T> std::unique_ptr<T> newParty(const QString &gln)
{
    // Works for a party type T whose FPrimaryID holds an IDType. The three exported functions
    // below instantiate it for seller, buyer and agent, so that their identification can't drift
    // apart.
    auto party = std::make_unique<T>();
    party->FPrimaryID = std::make_unique<IDType>();
    party->FPrimaryID->FText = gln;
    party->FPrimaryID->AssignschemeID(QStringLiteral("251"));
    party->FPrimaryID->AssignschemeAgencyName(QStringLiteral("EBC"));
    return party;
}

} // namespace

std::unique_ptr<CharacteristicType> NewCharacteristic(const QString &typeCode, const QString &valueCode,
                                                      QPlainTextEdit *log, const QString &logPrefix)
{
    auto c = std::make_unique<CharacteristicType>();
    auto type = newCode(typeCode);
    type->AssignlistAgencyName(QStringLiteral("EBC"));
    type->AssignlistID(QStringLiteral("208"));
    // The type code is a list in the message and gets exactly one entry here; the value code is a
    // single element. They come from different code lists, 208 for the type and 209 for the value,
    // so the two must not be swapped.
    c->FTypeCode.push_back(std::move(type));
    auto value = newCode(valueCode);
    value->AssignlistAgencyName(QStringLiteral("EBC"));
    value->AssignlistID(QStringLiteral("209"));
    c->AssignValueCode(std::move(value));
    // The log widget is optional. The delivery builder passes nullptr and writes the same kind of
    // line to its own exchange log, which keeps a characteristic from being logged twice.
    if (log) log->appendPlainText(logPrefix + QStringLiteral("code: ") + valueCode);
    return c;
}

std::unique_ptr<SellerPartyType> NewSellerPartyOf(const QString &gln)
{
    return newParty<SellerPartyType>(gln);
}

std::unique_ptr<BuyerPartyType> NewBuyerPartyOf(const QString &gln)
{
    return newParty<BuyerPartyType>(gln);
}

std::unique_ptr<AgentPartyType> NewAgentPartyOf(const QString &gln)
{
    return newParty<AgentPartyType>(gln);
}

// The clock may be left empty, in which case now() falls back on the system time. A caller that
// passes one decides the times in the message.
TDeliveryBuilder::TDeliveryBuilder(IExchangeLog &log, std::function<TDateTime()> now)
    : m_log(log), m_now(std::move(now))
{
}

void TDeliveryBuilder::log(const QString &line)
{
    m_log.Add(line);
}

TDateTime TDeliveryBuilder::now() const
{
    // Asked anew for the header and for every line, so the times within one message can differ
    // slightly.
    return m_now ? m_now() : TDateTime::now();
}

// Stops at the first lot without a quantity and throws with its number and the note's. Build
// doesn't call this, so the caller has to run it beforehand. The cursor of lots moves: it ends
// past the last record, or on the failing lot.
void TDeliveryBuilder::CheckPackageLines(TDataSet &lots, const QString &notanr)
{
    for (lots.First(); !lots.Eof(); lots.Next()) {
        TField *qty = lots.FieldByName(QStringLiteral("QTY"));
        const double q = qty->IsNull() ? 0.0 : qty->AsFloat();
        // Null was turned into 0 above and fails here too. NaN needs its own test because every
        // comparison with it is false, so it would slip through q < 0.00001. The small margin
        // treats a rounding remainder such as 0.000001 as nothing.
        if (std::isnan(q) || q < 0.00001)
            throw EQuivaneError(QStringLiteral("Notapartij %1 van Nota %2 heeft geen partijregels")
                                    .arg(fieldText(lots, "Partijnr"), notanr));
    }
}

// Fills the header first and then walks lots from the first record to the last, leaving its cursor
// at the end. The caller owns the result and can still add the PDF to it with AttachPdf.
std::unique_ptr<DeliveryType2> TDeliveryBuilder::Build(const TDeliveryNote &note, TDataSet &lots,
                                                       TDataSet &packageLines)
{
    // The note's number in the seller's scheme, the time of sending, its status and type.
    auto delivery = std::make_unique<DeliveryType2>();
    delivery->FDeliveryID = newID(note.Notanr);
    delivery->FDeliveryID->AssignschemeURI(QStringLiteral("LEV20"));
    delivery->FDeliveryID->AssignschemeDataURI(note.SellerGLN);
    delivery->FDeliveryID->AssignschemeName(QStringLiteral("AAK"));
    log(QStringLiteral("Notanr: ") + note.Notanr);
    delivery->FDeliveryDateTime = newDateTime(QStringLiteral("304"), EDIbulbMsgDateTimeStr(now()));
    delivery->FDocumentStatus = newCode(note.DocStatus);
    log(QStringLiteral("Doc status nr: ") + delivery->FDocumentStatus->FText);
    delivery->FDocumentType = newCode(QStringLiteral("351"));

    // Each purchase letter as order (ON) and order response (POR) of the agent party.
    Array_Of_ReferencedDocumentType references;
    // Each letter yields two references with the same number, so three letters give six, in the
    // order ON, POR, ON, POR and so on.
    for (const QString &letter : note.Koopbrieven) {
        references.push_back(
            newReference(letter, QStringLiteral("ON"), note.AgentGLN, QStringLiteral("ORD30")));
        references.push_back(
            newReference(letter, QStringLiteral("POR"), note.AgentGLN, QStringLiteral("ORB30")));
        log(QStringLiteral("Van koopbrief: ") + letter);
        log(QStringLiteral("IVB: ") + note.AgentName);
    }
    delivery->AssignReferencedDocument(std::move(references));

    // Seller, with the own company's name when it has one, and buyer.
    log(QStringLiteral("Verkoper GLN: ") + note.SellerGLN);
    delivery->FSellerParty = NewSellerPartyOf(note.SellerGLN);
    // Trimming serves the test alone: a name of just spaces is left out, but any other name is
    // sent with its spaces as they are.
    if (!note.OwnName.trimmed().isEmpty())
        delivery->FSellerParty->AssignName_(newText(WrapCDATA(note.OwnName)));
    log(QStringLiteral("Koper GLN: ") + note.BuyerGLN);
    delivery->FBuyerParty = NewBuyerPartyOf(note.BuyerGLN);

    // A line per lot, in the order of the lots.
    log(QStringLiteral("Aantal leveringspartijen: ") + QString::number(lots.RecordCount()));
    // BuildLine reads the current record of lots, so the cursor must stay put during the call;
    // this loop is what moves it.
    for (lots.First(); !lots.Eof(); lots.Next())
        delivery->FDeliveryLine.push_back(BuildLine(note, lots, packageLines));
    return delivery;
}

// Takes one lot from the current record of lots without moving it, but runs packageLines from
// start to end. That dataset must therefore hold just this lot's package lines at the time of the
// call, as nothing here filters them.
std::unique_ptr<DeliveryLineType> TDeliveryBuilder::BuildLine(const TDeliveryNote &note, TDataSet &lots,
                                                              TDataSet &packageLines)
{
    // The lot's number on the note, the time and its status.
    auto line = std::make_unique<DeliveryLineType>();
    const QString partijnr = fieldText(lots, "Partijnr");
    line->FDeliveryLineID = newID(partijnr);
    log(QStringLiteral("Notapartij#: ") + partijnr);
    // Taken once and kept, so that the log shows exactly the time that is sent.
    const QString mutation = EDIbulbMsgDateTimeStr(now());
    line->FMutationDateTime = newDateTime(QStringLiteral("304"), mutation);
    log(QStringLiteral("  MUTATIONDATETIME :") + mutation);
    line->FDocumentStatus = newCode(fieldText(lots, "LEVPARTIJDOCSTATUS"));
    log(QStringLiteral("  Lev.Partij DOCSTATUS nr. :") + line->FDocumentStatus->FText);

    // The purchase letter's lot it delivers, and its certificate when it has one.
    Array_Of_ReferencedDocumentType lineRefs;
    const QString letter = fieldText(lots, "KOOPBRIEFNR");
    const QString letterLot = fieldText(lots, "KBPARTIJNR");
    auto ref = newReference(letter, QStringLiteral("ON"), note.AgentGLN, QStringLiteral("ORD30"));
    // The line ID narrows the reference from the whole purchase letter to one lot in it. The
    // references in the header have no such ID.
    ref->AssignLineID(newID(letterLot));
    lineRefs.push_back(std::move(ref));
    log(QStringLiteral("  Van Koopbrief: ") + letter + QStringLiteral(" partij nr: ") + letterLot);
    const QString certificate = fieldText(lots, "CERTIFNR").trimmed();
    if (!certificate.isEmpty()) {
        auto cert = newReference(certificate, QStringLiteral("AIR"), {}, {});
        cert->FIssuerAssignedID->AssignschemeAgencyName(QStringLiteral("BKD"));
        lineRefs.push_back(std::move(cert));
    }
    line->AssignReferencedDocument(std::move(lineRefs));
    // A lot without a supplier number above 0 gets no supplier element at all.
    if (largeOf(lots, "SUPPLIER") > 0)
        line->AssignSupplierParty(newSupplierParty(QString::number(largeOf(lots, "SUPPLIER"))));

    // The product: code, display name, remark and the characteristics of size and conditions.
    auto product = std::make_unique<ProductType2>();
    auto industry = newID(fieldText(lots, "PRODUCTCODE"));
    industry->AssignschemeAgencyName(QStringLiteral("EBC"));
    industry->AssignschemeID(QStringLiteral("201"));
    product->AssignIndustryAssignedID(std::move(industry));
    log(QStringLiteral("  Productcode en std. naam: ") + fieldText(lots, "PRODUCTCODE") +
        QStringLiteral("  ") + fieldText(lots, "PRODUCTNAAM"));
    const QString display = fieldText(lots, "PRODUCTDISPLAYNAME");
    if (!display.isEmpty()) {
        auto description = newText(WrapCDATA(display));
        description->AssignlanguageCode(QStringLiteral("NL"));
        product->AssignDescriptionText(std::move(description));
        log(QStringLiteral("  Product display naam: ") + display);
    }
    product->FTypeCode = newText(QStringLiteral("57"));
    // Trimmed before the length is cut, so leading spaces don't use up the 70 characters. The cut
    // comes before WrapCDATA, because cutting afterwards could remove the end of the wrapper. A
    // remark of 90 characters sends its first 70.
    const QString remark = fieldText(lots, "Opm").trimmed();
    if (!remark.isEmpty()) {
        Array_Of_TextType2 remarks;
        remarks.push_back(newText(WrapCDATA(remark.left(70))));
        product->AssignAdditionalDescriptionText(std::move(remarks));
    }
    TradingTerms2 characteristics;
    // Adds one characteristic from a column of the current lot and logs it. With prefix "  Maat"
    // and code 12 the log reads "  Maatcode: 12".
    auto characteristic = [&](const char *type, const char *column, const char *prefix) {
        const QString code = fieldText(lots, column);
        characteristics.push_back(NewCharacteristic(QLatin1String(type), code, nullptr, {}));
        log(QLatin1String(prefix) + QStringLiteral("code: ") + code);
    };
    if (!lots.FieldByName(QStringLiteral("SIZECODE"))->IsNull()) characteristic("E02", "SIZECODE", "  Maat");
    // Tested on > 0 and not on null like its neighbours, so a stored 0 also means no
    // characteristic. Type E03 is shared by this one, the class and the certificate, so one lot
    // can carry up to three of them beside the single E02.
    if (largeOf(lots, "AMVRIJCODE") > 0) characteristic("E03", "AMVRIJCODE", "  AMvrij");
    if (!lots.FieldByName(QStringLiteral("KLASSECODE"))->IsNull())
        characteristic("E03", "KLASSECODE", "  Klasse");
    if (!lots.FieldByName(QStringLiteral("CERTIFCODE"))->IsNull())
        characteristic("E03", "CERTIFCODE", "  Certificaat");
    product->AssignApplicableGoodsCharacteristics(std::move(characteristics));
    line->FProduct = std::move(product);

    // The quantity in kilograms (6) or pieces (11).
    TField *unit = lots.FieldByName(QStringLiteral("QTYUNIT"));
    // Just an explicit 0 means kilograms. The null test comes first so that a lot without a unit
    // counts as pieces, whatever AsInteger would give for null.
    const QString unitCode =
        !unit->IsNull() && unit->AsInteger() == 0 ? QStringLiteral("6") : QStringLiteral("11");
    // Formatted once and used for both the ordered quantity and the delivery details, so the two
    // always agree in value and unit.
    const QString qty = decimalText(lots.FieldByName(QStringLiteral("QTY"))->AsFloat());
    line->FOrderedQuantity = newQuantity(qty, unitCode);
    log(QStringLiteral("  Totaal partij aantal: ") + qty);
    log(QStringLiteral("  Delivery details / emballage"));

    // The delivery details: kind of delivery, date, quantity and the packings.
    auto details = std::make_unique<DeliveryDetailsType>();
    TradingTerms2 kind;
    // The lowest kind sent is 1: a stored 0 or a negative value becomes 1, while 3 stays 3.
    const QString partijType =
        QString::number(std::max(1, lots.FieldByName(QStringLiteral("PartijType"))->AsInteger()));
    kind.push_back(NewCharacteristic(QStringLiteral("E12"), partijType, nullptr, {}));
    log(QStringLiteral("    Soort Levering code: ") + partijType);
    details->AssignCharacteristic(std::move(kind));
    // A date without time, such as 20240305 for 5 March 2024, which is why it goes out under
    // format 102 and not 304.
    const QString levDate = note.LevDate.toQDateTime().toString(QStringLiteral("yyyyMMdd"));
    details->AssignDeliveryDate(newDateTime(QStringLiteral("102"), levDate));
    log(QStringLiteral("    Leverdatum: ") + levDate);
    details->FQuantity = newQuantity(qty, unitCode);
    log(QStringLiteral("    Partij Quantity:  ") + qty + QStringLiteral("  unitcode =") + unitCode);
    Array_Of_PackingType2 packings;
    log(QStringLiteral("    Aantal partijregels: ") + QString::number(packageLines.RecordCount()));
    // Numbers the package lines from 1 for the log; the message itself doesn't contain it.
    int position = 0;
    for (packageLines.First(); !packageLines.Eof(); packageLines.Next()) {
        log(QStringLiteral("    Partijregel#:  ") + QString::number(++position));
        packings.push_back(BuildPacking(packageLines));
    }
    details->AssignPacking(std::move(packings));
    // A lot gets exactly one details element, with all its packings inside.
    line->FDeliveryDetails.push_back(std::move(details));
    return line;
}

// Reads the current record of lines and doesn't move it; the loop in BuildLine does that.
std::unique_ptr<PackingType2> TDeliveryBuilder::BuildPacking(TDataSet &lines)
{
    // The package code and count, the quantity per package and the owner.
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
    log(QStringLiteral("        Partij regel fusten:  ") + fustcount + QStringLiteral(" fustcode: ") +
        fustcode);
    const QString perFust = decimalText(lines.FieldByName(QStringLiteral("Qtyperfust"))->AsFloat());
    packing->AssignPackageQuantity(newQuantity(perFust));
    log(QStringLiteral("        Per fust: ") + perFust);
    // The owner is left out unless its number is above 0, the same rule as for the supplier of a
    // lot.
    if (largeOf(lines, "PACKAGEOWNER") > 0)
        packing->AssignPackageOwner(newSupplierParty(QString::number(largeOf(lines, "PACKAGEOWNER"))));

    // The price per package, when there is one.
    const double price = lines.FieldByName(QStringLiteral("Fustprijs"))->AsFloat();
    // The margin keeps a zero price, or a rounding remainder of one, from producing a price
    // element. The currency is always the euro.
    if (price > 0.00001) {
        auto packagePrice = std::make_unique<PriceType2>();
        auto amount = std::make_unique<AmountType2>();
        amount->FText = std::make_unique<soap::TXSDecimal>(decimalText(price));
        amount->AssigncurrencyCode(ISO3AlphaCurrencyCodeContentType2::EUR);
        packagePrice->AssignChargeAmount(std::move(amount));
        // Repeats the package count as the basis quantity, here with unit code 11, whereas the
        // count in the package itself has no unit.
        packagePrice->AssignBasisQuantity(newQuantity(fustcount, QStringLiteral("11")));
        packing->AssignPackagePrice(std::move(packagePrice));
        log(QStringLiteral("        Fustprijs: ") + decimalText(price) + QStringLiteral(" aantal: ") +
            fustcount + QStringLiteral(" unitcode: ") + QStringLiteral("11"));
    }

    // How full the packages are: 7 partly, 4 empty, 5 full.
    const int filling = lines.FieldByName(QStringLiteral("Fustvulling"))->AsInteger();
    auto load = std::make_unique<IndicatorType>();
    // Just 1 and 2 are told apart; 0, 3 or any other value is reported as full.
    load->FText = filling == 1   ? QStringLiteral("7")
                  : filling == 2 ? QStringLiteral("4")
                                 : QStringLiteral("5");
    log(QStringLiteral("        Packingloadcode: ") + load->FText);
    packing->AssignPackingLoadCode(std::move(load));
    return packing;
}

// Builds the nesting from the inside out, since each part is moved into the next: bytes into the
// binary object, that into the file, the file into the document. The delivery gets a list with
// this one document.
void TDeliveryBuilder::AttachPdf(DeliveryType2 &delivery, const QString &fileName)
{
    auto object = std::make_unique<BinaryObjectType2>();
    object->FText = FileToBytes(fileName);
    // The type is fixed and the content isn't checked, so the caller must pass a file that really
    // is a PDF.
    object->AssignmimeCode(MIMEMediaTypeContentType2::application_pdf);
    object->AssignencodingCode(CharacterSetEncodingCodeContentType2::_7);
    auto file = std::make_unique<BinaryFileType>();
    // Sends the bare name without its folder: out/notes/note12.pdf becomes note12.pdf, so local
    // paths stay out of the message.
    file->AssignFileName(newText(QFileInfo(fileName).fileName()));
    file->AssignIncludedBinaryObject(std::move(object));
    auto document = std::make_unique<DocumentType2>();
    document->AssignNameText(newText(QStringLiteral("LEVERING")));
    Array_Of_BinaryFileType files;
    files.push_back(std::move(file));
    document->AssignAttachedBinaryFile(std::move(files));
    Array_Of_DocumentType2 documents;
    documents.push_back(std::move(document));
    delivery.AssignDeliveryDocument(std::move(documents));
}
