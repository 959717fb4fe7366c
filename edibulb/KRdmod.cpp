/*
 * Registers the lots of a delivery note with the chain-register service over SOAP and stores the
 * numbers it gives back in the lots. DoKREtradeRequest builds the request from the dataset,
 * readies the client, makes the call and hands the reply to applyReply, which walks the same
 * dataset again. Request items and reply items are matched by position alone, so the dataset must
 * keep its rows and their order from building to storing. Results go to the caller as log lines
 * and a bool. The part functions at the end create the module and link it to the trade module, and
 * both undo their pointers on destruction.
 */
#include "edibulb/KRdmod.h"

#include "bindings/kre/KREPorts.h"
#include "bindings/kre/KRETypes.h"
#include "components/PXReg.h"
#include "core/QVutilUnit.h"
#include "core/RegForm.h"
#include "edibulb/EDIbulbUnit.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "trade/AflOptunit.h"
#include "trade/AflevDM.h"
#include "trade/KREtradeHook.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <charconv>

TKRdmod *KRdmod = nullptr;

namespace {

// Characters of LEVPARTIJEN.HPI.
constexpr int kHPILength = 50;

std::unique_ptr<kre::TextType2> text2(const QString &text)
{
    auto t = std::make_unique<kre::TextType2>();
    t->FText = text;
    return t;
}

std::unique_ptr<kre::CodeType2> code2(const QString &text)
{
    auto c = std::make_unique<kre::CodeType2>();
    c->FText = text;
    return c;
}

// An empty agency leaves the schemeAgencyName attribute unassigned, as for the document reference
// in tradeItem.
std::unique_ptr<kre::IDType> id(const QString &text, const QString &agency = {})
{
    auto i = std::make_unique<kre::IDType>();
    i->FText = text;
    if (!agency.isEmpty()) i->AssignschemeAgencyName(agency);
    return i;
}

// A party known by its chamber-of-commerce number.
std::unique_ptr<kre::AgentPartyType> kvkParty(const QString &kvk)
{
    auto p = std::make_unique<kre::AgentPartyType>();
    p->FPrimaryID = id(kvk, QStringLiteral("KVK"));
    return p;
}

// A single-precision quantity as an XML Schema decimal: point, no grouping,
// no fraction part for a whole number, the shortest digits that give the value back.
QString decimalText(double value)
{
    // The narrowing matters: a single-precision 0.1 held in a double is 0.10000000149..., and
    // printing the double would send those digits. As a float it gives "0.1", and 100 gives "100".
    // The fixed format rules out an exponent, which an XML Schema decimal does not allow, and 64
    // characters hold the longest finite float written this way.
    const float f = float(value);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString text(const TDataSet &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field))->AsString();
}

std::unique_ptr<kre::TradeItem2> tradeItem(const TDataSet &ds, const QString &notanr,
                                           const QString &deliveryDate)
{
    auto item = std::make_unique<kre::TradeItem2>();
    item->FTradeID = std::make_unique<kre::IDType2>();
    item->FTradeID->FText = text(ds, "CERTIFNR");
    item->FTradeID->AssignschemeID(QStringLiteral("TPI"));
    item->FTradeID->AssignschemeAgencyName(QStringLiteral("EXTERN"));
    item->FGenusCode = code2(text(ds, "GESLACHTCODE"));
    item->FProductCode = code2(text(ds, "PRODUCTCODE"));
    item->FProductCode->Assignname_(text(ds, "PRODUCTNAAM"));
    item->AssignSizeCode(code2(text(ds, "SIZECODE")));
    item->FTradeQuantity = std::make_unique<kre::QuantityType3>();
    item->FTradeQuantity->AssignunitCode(text(ds, "SELLUNITCODE"));
    item->FTradeQuantity->FText = std::make_unique<soap::TXSDecimal>(
        decimalText(ds.FieldByName(QStringLiteral("SELLUNITQTY"))->AsFloat()));
    item->FDeliveryDate = std::make_unique<kre::DateTimeType3>();
    item->FDeliveryDate->FText = deliveryDate;
    // Describes the yyyyMMdd text that tradeRequest makes for deliveryDate; the two have to change
    // together.
    item->FDeliveryDate->Assignformat(QStringLiteral("102"));
    auto reference = std::make_unique<kre::ReferencedDocumentType>();
    // Note 1234 with PartijNr 5 gives the reference "1234_5".
    reference->FIssuerAssignedID = id(notanr + QLatin1Char('_') + text(ds, "PartijNr"));
    item->AssignReference(std::move(reference));
    return item;
}

// Builds the header, the buyer and one item per row of lots. It leaves the dataset at its end, so
// whoever reads the lots next has to call First again.
std::unique_ptr<kre::TradeRequest> tradeRequest(const QString &aUN, const QString &aPW,
                                                const QString &aKvK_teler, const QString &aKvKBuyer,
                                                const QString &aBKDbuyer, const QString &aNotanr,
                                                TDateTime LeverDatum, TDataSet &lots)
{
    auto request = std::make_unique<kre::TradeRequest>();
    auto header = std::make_unique<kre::KRHeaderType>();
    header->FUsername = text2(aUN);
    header->FPassword = text2(aPW);
    // The service's check of the account: MD5 of user name, user name, password, KvK number.
    header->AssignChecksum(text2(StrToMD5Hex(aUN + aUN + aPW + aKvK_teler)));
    header->FExporterParty = kvkParty(aKvK_teler);
    header->AssignVersion(3);
    request->FHeader = std::move(header);

    auto buyer = kvkParty(aKvKBuyer);
    kre::Array_Of_IDType additional;
    additional.push_back(id(aBKDbuyer, QStringLiteral("BKD")));
    buyer->AssignAdditionalID(std::move(additional));
    request->FBuyerParty = std::move(buyer);

    const QString deliveryDate = LeverDatum.toQDate().toString(QStringLiteral("yyyyMMdd"));
    // A negative count would become a huge size_t and make reserve throw, hence the floor of 0.
    // The count is just a hint for memory; the loop decides how many items are sent.
    request->FTradeItem.reserve(std::size_t(std::max(0, lots.RecordCount())));
    lots.First();
    while (!lots.Eof()) {
        request->FTradeItem.push_back(tradeItem(lots, aNotanr, deliveryDate));
        lots.Next();
    }
    return request;
}

// The text of the first detail that carries a message; details that are null or have no message
// are passed over, and an empty string means none was found.
QString firstErrorMessage(const kre::TradeItem3 &item)
{
    for (const auto &error : item.FDetail)
        if (error && error->FMessage_) return error->FMessage_->FText;
    return {};
}

// Writes the numbers of the accepted items into their lots; the i-th item
// belongs to the i-th lot. Returns whether every item was accepted.
bool applyReply(const kre::TradeResponse &reply, std::size_t sent, TDataSet &lots, QStringList &lines)
{
    const auto &items = reply.FTradeItem;
    // A reply without items ends here as a success, before the counts are compared, with no log
    // line and no change to the lots.
    if (items.empty()) return true;
    // With matching by position, a different count leaves no way to tell which number belongs to
    // which lot. For 3 lots sent and 2 items returned, nothing is stored.
    if (items.size() != sent) {
        QApplication::beep();
        lines << QStringLiteral(
                     "KR registratie niet verwerkt: het antwoord noemt %1 partijen, de nota heeft er "
                     "%2; er is geen HPI opgeslagen")
                     .arg(items.size())
                     .arg(sent);
        return false;
    }
    TField *hpiField = lots.FieldByName(QStringLiteral("HPI"));
    // The stricter of the field's own size and the constant: a size of 30 gives 30, 80 gives 50,
    // and a size of 0 or less gives 50.
    const int hpiLength = hpiField->Size > 0 ? std::min(hpiField->Size, kHPILength) : kHPILength;
    bool result = true;
    int refused = 0;
    // Building the request left the dataset at its end.
    lots.First();
    for (std::size_t i = 0; i < items.size() && !lots.Eof(); ++i) {
        const kre::TradeItem3 &item = *items[i];
        const QString nr = QString::number(i + 1); // as the user counts the lots
        // A missing acknowledgement counts as a refusal, and the comparison is case-sensitive.
        const bool accepted = item.FAcknowledge && item.FAcknowledge->FText == QLatin1String("Accept");
        const QString hpi = item.FNewTradeID ? item.FNewTradeID->FText : QString();
        if (accepted && hpi.size() <= hpiLength) {
            lines << QStringLiteral("KR registratie partij %1 (%2 %3 %4) succesvol, HPI = %5")
                         .arg(nr, lots.FieldByName(QStringLiteral("SELLUNITQTY"))->DisplayText(),
                              text(lots, "SELLUNITNAME"), text(lots, "PRODUCTNAAM"), hpi);
            // Lots are posted one by one. If a post throws, the lots before it keep their numbers
            // and DoKREtradeRequest cancels the pending edit.
            lots.Edit();
            hpiField->SetAsString(hpi);
            lots.Post();
        } else {
            // Reached by refused items and also by accepted ones whose number is too long for the
            // field; the latter get a second line with the number, so that it is not lost.
            result = false;
            ++refused;
            lines << QStringLiteral("KR registratie partij %1 niet voltooid, geen HPI").arg(nr);
            if (accepted)
                lines << QStringLiteral("Het HPI nummer van partij %1 is langer dan %2 tekens en is niet "
                                        "opgeslagen: %3")
                             .arg(nr, QString::number(hpiLength), hpi);
        }
        // The service's message is logged for accepted items too.
        const QString message = firstErrorMessage(item);
        if (!message.isEmpty()) lines << message;
        lots.Next();
    }
    // With 5 items of which 2 were refused, this reports 3 done and the next block 2 not done.
    const int done = int(items.size()) - refused;
    if (done > 0) lines << QStringLiteral("KR registratie %1 partijen voltooid").arg(done);
    if (refused > 0) {
        QApplication::beep();
        lines << QStringLiteral("KR registratie %1 partijen  NIET voltooid").arg(refused);
    }
    return result;
}

} // namespace

TKRdmod::TKRdmod(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("KRdmod"));
    // The windows paint while the call waits; nothing can be clicked meanwhile.
    HTTPRIO_TradeRequest.Wait = net::TWaitMode::EventLoopWithoutInput;
    // The client hands over the bytes by reference, so a handler could rewrite them in place; both
    // handlers are empty and leave them as they are.
    HTTPRIO_TradeRequest.OnBeforeExecute = [this](const QString &method, QByteArray &request) {
        HTTPRIO_TradeRequestBeforeExecute(method, request);
    };
    HTTPRIO_TradeRequest.OnAfterExecute = [this](const QString &method, QByteArray &reply) {
        HTTPRIO_TradeRequestAfterExecute(method, reply);
    };
    DataModuleCreate();
}

TKRdmod::~TKRdmod()
{
    // Another instance may have become the global one since; its pointer must stay.
    if (KRdmod == this) KRdmod = nullptr;
}

void TKRdmod::HTTPRIO_TradeRequestBeforeExecute(const QString &, QByteArray &) {}

void TKRdmod::HTTPRIO_TradeRequestAfterExecute(const QString &, QByteArray &) {}

// Returns true when applyReply found no refusal. Failures of the call or of storing the reply
// become log lines and false, while those of building the request are thrown to the caller.
bool TKRdmod::DoKREtradeRequest(const QString &aUN, const QString &aPW, const QString &aKvK_teler,
                                const QString &aKvKBuyer, const QString &aBKDbuyer, const QString &aNotanr,
                                TDateTime LeverDatum, TDataSet &NotaPartijenDataSet, QStringList &MemoLines)
{
    // An empty line sets this note apart from what the memo already holds.
    if (!MemoLines.isEmpty()) MemoLines << QString();
    MemoLines << QStringLiteral("Keten Registratie partijen van nota nr.:") + aNotanr;

    // Errors while the request is built (reading the lots) go to the caller.
    const std::unique_ptr<kre::TradeRequest> request =
        tradeRequest(aUN, aPW, aKvK_teler, aKvKBuyer, aBKDbuyer, aNotanr, LeverDatum, NotaPartijenDataSet);

    QString error;
    try {
        // Address and limits are read again for each call, so changed settings apply from the next
        // registration. Without a settings form the default address is used and the client keeps
        // the limits it has.
        TPXRegistry *reg = RegForm ? RegForm->Reg : nullptr;
        HTTPRIO_TradeRequest.URL =
            reg ? reg->ReadString(QStringLiteral("KR_SOAP_URL"), KRSoapUrlDefault()) : KRSoapUrlDefault();
        if (reg) ApplySOAPLimits(HTTPRIO_TradeRequest, *reg);
        kre::KREPortType port(HTTPRIO_TradeRequest);
        const std::unique_ptr<kre::TradeResponse> reply = port.RegisterTrade(*request);
        // The count comes from the items built, not from RecordCount, because those are what the
        // reply answers.
        return applyReply(*reply, request->FTradeItem.size(), NotaPartijenDataSet, MemoLines);
    } catch (const EQuivaneError &e) {
        // Takes the message as a QString, without the local 8-bit conversion of the handler below.
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // A lot whose post failed stays as it was.
    if (NotaPartijenDataSet.State() == TDataSetState::dsEdit) NotaPartijenDataSet.Cancel();
    QApplication::beep();
    MemoLines << QStringLiteral("Fout bij KR registratie, melding:") << error;
    return false;
}

namespace {

// Ties the trade module's pointer to the registrar to the life of this object: set on
// construction, taken back on destruction.
class TKREtradeLink : public QObject
{
public:
    TKREtradeLink(TAflevDMod &trade, TKRdmod &module) : m_trade(&trade), m_module(&module)
    {
        trade.ExchangeLinks.KREtrade = &module;
    }
    ~TKREtradeLink() override
    {
        // The trade module may be destroyed first, which makes the QPointer null. The comparison
        // keeps a registrar that was set later by another link.
        if (m_trade && m_trade->ExchangeLinks.KREtrade == m_module) m_trade->ExchangeLinks.KREtrade = nullptr;
    }

private:
    QPointer<TAflevDMod> m_trade;
    // Used for comparison alone and not dereferenced, so it does no harm if the module has gone
    // before the link.
    TKRdmod *m_module;
};

} // namespace

// The caller has to keep the returned object; dropping it removes the link at once.
std::unique_ptr<QObject> LinkKREtradeRegistrar(TAflevDMod &trade, TKRdmod &module)
{
    return std::make_unique<TKREtradeLink>(trade, module);
}

void AddKRdmodPart(TProgramParts &parts)
{
    parts.always.push_back([]() -> std::unique_ptr<QObject> {
        auto module = std::make_unique<TKRdmod>();
        // The global pointer does not own the module; the returned pointer does, and the
        // destructor clears the global.
        KRdmod = module.get();
        return module;
    });
    // The trade layer registers a note's lots through the module: handed to each trade module made.
    parts.whenConnected.push_back([]() -> std::unique_ptr<QObject> {
        // Gives null, and so no link, when either module does not exist.
        return AflevDMod && KRdmod ? LinkKREtradeRegistrar(*AflevDMod, *KRdmod) : nullptr;
    });
}
