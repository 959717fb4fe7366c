// Fetching purchase letters from a loopback service: letters with their lots,
// conditions, stock records and PDFs in the right lists, one transaction per
// page with a savepoint per order, the request loop per role and the summary.
#include "EDIbulbTestDb.h"

#include "bindings/edibulb/EDIbulbTypes.h"
#include "core/QVglobal.h"
#include "edibulb/ExchangeLog.h"
#include "edibulb/ExchangeUser.h"
#include "platform/soap/LiteralWriter.h"
#include "tests/support/FakeSoapServer.h"
#include "trade/KoopbriefFetchHook.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

using testsupport::TFakeSoapServer;

namespace {

// The element type is chosen by the caller, such as CodeType or DateTimeType, and needs an FText
// that takes a QString. Without a template argument the result is an IDType.
template <class T = IDType> std::unique_ptr<T> text(const QString &value)
{
    auto t = std::make_unique<T>();
    t->FText = value;
    return t;
}

// Each entry of values becomes a ValueText of its own. A null code or description leaves that
// member empty, so specify() later leaves its flag down. For example, ("E03", {}, "5") gives type
// E03 with value code 5 and no text.
std::unique_ptr<CharacteristicType> characteristic(const char *type, const QStringList &values = {},
                                                   const char *code = nullptr,
                                                   const char *description = nullptr)
{
    auto c = std::make_unique<CharacteristicType>();
    c->FTypeCode.push_back(text<CodeType>(QLatin1String(type)));
    for (const QString &v : values)
        c->FValueText.push_back(text<TextType2>(v));
    if (code) c->FValueCode = text<CodeType>(QLatin1String(code));
    if (description) c->FDescriptionText.push_back(text<TextType2>(QLatin1String(description)));
    return c;
}

// The number is passed on as text, so a test can send a decimal comma such as "1,5". With a null
// unit the unit code stays empty and its flag stays down.
std::unique_ptr<QuantityType> quantity(const char *value, const char *unit)
{
    auto q = std::make_unique<QuantityType>();
    q->FText = std::make_unique<soap::TXSDecimal>(QLatin1String(value));
    if (unit) q->FunitCode = QLatin1String(unit);
    return q;
}

// Gives a line that the fetch accepts as it stands; tests change single members afterwards to
// reach one rule at a time.
std::unique_ptr<OrderLineType> orderLine(const char *id, const char *product)
{
    auto l = std::make_unique<OrderLineType>();
    l->FOrderLineID = text(QLatin1String(id));
    l->FProduct = std::make_unique<ProductType2>();
    l->FProduct->FIndustryAssignedID = text(QLatin1String(product));
    l->FQuantity = quantity("100", "1");
    return l;
}

// Builds the smallest order that the tests expect to be stored. Year 0 adds no E10 term, and such
// a letter goes to the list passed with the request, 100 in these tests. With 2025 it goes to list
// 200, and with 2031 a new list is made.
std::unique_ptr<OrderType> order(const QString &id, const char *mutation, int year = 0)
{
    auto o = std::make_unique<OrderType>();
    o->FOrderID = text(id);
    o->FOrderDateTime = text<DateTimeType>(QStringLiteral("20240110120000+01:00"));
    o->FMutationDateTime = text<DateTimeType>(QLatin1String(mutation));
    o->FDocumentStatus = text<CodeType>(QStringLiteral("9"));
    o->FDocumentType = text<CodeType>(QStringLiteral("220"));
    if (year > 0) o->FTradingTerms.push_back(characteristic("E10", {QString::number(year)}));
    o->FOrderLine.push_back(orderLine("1", "1001"));
    return o;
}

// An order with one attached file.
std::unique_ptr<OrderType> withPdf(const QString &id, const char *mutation = "20240120100000+01:00")
{
    auto o = order(id, mutation);
    auto doc = std::make_unique<DocumentType2>();
    auto file = std::make_unique<BinaryFileType>();
    file->FIncludedBinaryObject = std::make_unique<BinaryObjectType2>();
    // The id is part of the content, so two orders never carry the same bytes unless they share an
    // id.
    file->FIncludedBinaryObject->FText = QByteArray("%PDF-1.4 ") + id.toUtf8();
    doc->FAttachedBinaryFile.push_back(std::move(file));
    o->FOrderDocument.push_back(std::move(doc));
    // This flag is raised by hand, so SPECIFY skips the member, but specify() still walks the
    // documents to raise the flags inside them.
    o->FOrderDocument_Specified = true;
    return o;
}

// Raises the flags of the optional members that the builders and tests filled.
#define SPECIFY(obj, member)                                                                                 \
    if (!(obj).F##member##_Specified && filled((obj).F##member))                                             \
    (obj).Assign##member(std::move((obj).F##member))
// SPECIFY picks one of the filled() overloads by the type of the member: a vector, a pointer or a
// string. An empty member keeps its flag down, as if the sender had left it out.
template <class T> bool filled(const std::vector<T> &v)
{
    return !v.empty();
}
template <class T> bool filled(const std::unique_ptr<T> &p)
{
    return bool(p);
}
bool filled(const QString &s)
{
    return !s.isEmpty();
}

// A null date is accepted, because payment and delivery terms may come without one.
void specify(DateTimeType *d)
{
    if (d) SPECIFY(*d, format);
}

void specify(TradingTerms2 &terms)
{
    for (auto &c : terms) {
        SPECIFY(*c, ValueText);
        SPECIFY(*c, ValueCode);
        SPECIFY(*c, DescriptionText);
        SPECIFY(*c, ValueMeasure);
    }
}

// Walks the order down to the lines, terms and attached files. SPECIFY moves a member into its own
// Assign method, and the loops below read the same F fields afterwards, so they count on Assign
// putting the value back there. A new optional member used by a test has to be added here, or have
// its flag raised by the test itself.
void specify(OrderType &o)
{
    SPECIFY(o, ReferencedDocument);
    SPECIFY(o, AllowanceOrCharge);
    SPECIFY(o, OrderDocument);
    specify(o.FTradingTerms);
    for (auto &a : o.FAllowanceOrCharge) {
        SPECIFY(*a, CalculationPercent);
        SPECIFY(*a, BasisAmount);
    }
    for (auto &l : o.FOrderLine) {
        SPECIFY(*l, FreeText);
        specify(l->FTradingTerms);
        SPECIFY(*l, TradingTerms);
        // The product may be missing: one of the refused orders resets it before the page is
        // built.
        if (auto *p = l->FProduct.get()) {
            specify(p->FApplicableGoodsCharacteristics);
            SPECIFY(*p, IndustryAssignedID);
            SPECIFY(*p, DescriptionText);
            SPECIFY(*p, ApplicableGoodsCharacteristics);
        }
        if (l->FQuantity) SPECIFY(*l->FQuantity, unitCode);
        for (auto &t : l->FPaymentTerms) {
            specify(t->FCharacteristic);
            specify(t->FPaymentDate.get());
            SPECIFY(*t, Characteristic);
            SPECIFY(*t, PaymentDate);
        }
        for (auto &t : l->FDeliveryTerms) {
            specify(t->FCharacteristic);
            specify(t->FDeliveryDate.get());
            SPECIFY(*t, Characteristic);
            SPECIFY(*t, DeliveryDate);
            SPECIFY(*t, Packing);
        }
    }
    for (auto &d : o.FOrderDocument) {
        for (auto &f : d->FAttachedBinaryFile)
            SPECIFY(*f, IncludedBinaryObject);
        SPECIFY(*d, AttachedBinaryFile);
    }
}

// Turns orders into the complete answer of the service. Flags are raised here and not in the
// builders, so changes a test makes to an order after building it are still picked up. Without
// orders the reply has a body with just the agent party, which ends the request loop of a role.
QByteArray page(std::vector<std::unique_ptr<OrderType>> orders, const char *agent = "8710000000009")
{
    for (auto &o : orders)
        specify(*o);
    GetOrderResponse reply;
    reply.FBody = std::make_unique<Body13>();
    auto a = std::make_unique<AgentPartyType>();
    a->FPrimaryID = text(QLatin1String(agent));
    reply.FBody->AssignAgentParty(std::move(a));
    if (!orders.empty()) reply.FBody->AssignOrder(std::move(orders));
    QByteArray xml = soap::WriteLiteralXml(reply);
    // The reply goes inside an envelope, so the XML declaration in front is cut off. This counts
    // on the writer having put one there: without it indexOf gives -1 and the first byte would be
    // lost.
    xml = xml.mid(xml.indexOf("?>") + 2);
    return TFakeSoapServer::Envelope(xml);
}

// The orders are moved in one by one, since unique_ptr cannot be copied out of an initializer
// list. The argument order is kept, and it is the order in which the fetch meets them on the page.
template <class... O> std::vector<std::unique_ptr<OrderType>> orders(O... o)
{
    std::vector<std::unique_ptr<OrderType>> v;
    (v.push_back(std::move(o)), ...);
    return v;
}

// Points agent party 9 at the loopback server and the attachments at a temporary folder, so a
// fetch runs from request to database and files without leaving the machine. Tests fill the server
// with serve() or On(), call fetch(), then look at the tables, the memo, the files and the
// recorded requests.
class FetchTest : public EDIbulbFormTest
{
protected:
    void SetUp() override
    {
        EDIbulbFormTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that method alone, so this one has to
        // stop as well before it uses the database.
        if (HasFatalFailure()) return;
        server.SetAccount("vx", "geheim");
        exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9").arg(server.Url()));
        // The seeded rows carry their own ids.
        for (const char *gen :
             {"CDATA_ID_GEN", "CSIZES_ID_GEN", "KBRIEVEN_ID_GEN", "KBPARTIJEN_ID_GEN", "KB_CONDITIES_ID_GEN",
              "KBP_CONDITIES_ID_GEN", "KBP_PAYCONDITIES_ID_GEN", "QUIVANEMASTER_ID_GEN"})
            exec(QStringLiteral("ALTER SEQUENCE %1 RESTART WITH 1000").arg(QLatin1String(gen)));
        // This client sends nothing. It is bound just to learn the SOAP action of GetOrder, by
        // which the server picks its handler.
        soap::THTTPRIO client;
        BindExchangeClient(client, TExchangeClient::GetOrder);
        action = client.SOAPAction(QStringLiteral("GetOrder")).toUtf8();
        // The folder is a global, so the old value is kept and TearDown puts it back for the tests
        // that follow.
        m_folder = OrderAttachmentsFolder;
        OrderAttachmentsFolder = dir.path();
    }
    void TearDown() override
    {
        OrderAttachmentsFolder = m_folder;
        EDIbulbFormTest::TearDown();
    }

    // The pages the service gives, one per request, then empty pages.
    void serve(std::vector<QByteArray> pages)
    {
        // The handler lives on after this call, so the pages and the counter are shared with it.
        // The counter runs on over several fetches: with {A, empty, B} a first fetch takes A and
        // the empty page, and the next one starts at B. A new call of serve() starts again at its
        // own first page.
        auto shared = std::make_shared<std::vector<QByteArray>>(std::move(pages));
        auto next = std::make_shared<std::size_t>(0);
        server.On(action, [shared, next](const TFakeSoapServer::TRequest &) {
            if (*next < shared->size()) return TFakeSoapServer::TReply{200, (*shared)[(*next)++]};
            return TFakeSoapServer::TReply{200, page({})};
        });
    }

    // Goes through the window for the seller role and list 100. An empty number asks for the
    // changed letters; letter is the row that a single number may overwrite, with -1 for none.
    void fetch(const QString &number = {}, qint64 letter = -1)
    {
        shown(Agent9).GetKoopBrieven(Agent9, 100, number, ttSELLER, letter);
    }

    QVariant one(const QString &sql) { return committed(sql); }
    // Looks for part of a line, for texts that hold a name or path; memo().contains() compares
    // whole lines instead.
    bool memoHas(const QString &part) const
    {
        for (const QString &l : memo())
            if (l.contains(part)) return true;
        return false;
    }
    // The files in the agent party's attachments folder.
    QStringList agentFiles()
    {
        // The folder carries the display name from the current row of the window's query. Hidden
        // files are listed too, so a leftover with a leading dot would be noticed. A folder that
        // does not exist gives an empty list.
        const QString agentDir = dir.path() + QLatin1Char('/') +
                                 window().IVBsFDQuery->FieldByName(QStringLiteral("DISPLAYNAME"))->AsString();
        return QDir(agentDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // An error the engine raises when the condition holds in the statement's transaction.
    void failWhen(const QString &trigger, const QString &condition)
    {
        // The exception and the trigger have fixed names, so a test can call this once. The
        // trigger text decides the moment of failure: "BEFORE UPDATE ON KBRIEVEN" stops one
        // statement, "ON TRANSACTION COMMIT" lets the statements through and stops the commit.
        exec(QStringLiteral("CREATE EXCEPTION QV_TEST_FORCED 'forced error'"));
        exec(QStringLiteral("CREATE TRIGGER QV_TEST_FAIL %1 AS BEGIN IF (%2) THEN EXCEPTION QV_TEST_FORCED; "
                            "END")
                 .arg(trigger, condition));
    }

    TFakeSoapServer server;
    QByteArray action;
    QTemporaryDir dir;

private:
    // The value of OrderAttachmentsFolder from before the test.
    QString m_folder;
};

} // namespace

TEST_F(FetchTest, StoresANewLetterWithItsLotConditionsAndStockInANewListOfItsYear)
{
    // No list exists yet for 2031, so the fetch has to make one before it can store the letter.
    auto o = order(QStringLiteral("E1"), "20240120100000+01:00", 2031);
    // Code 5 ends up as digit 3 in the fifth place of STATUS.
    o->FDocumentStatus->FText = QStringLiteral("5");
    // On the order an E03 code becomes a condition of the letter, in KB_CONDITIES. The E03 with
    // code 6 on the goods below becomes a condition of the lot, in KBP_CONDITIES.
    o->FTradingTerms.push_back(characteristic("E03", {}, "5"));
    o->FTradingTerms.push_back(characteristic("E11", {QStringLiteral("1")}));
    auto allowance = std::make_unique<TradeAllowanceChargeType3>();
    allowance->FID = text(QStringLiteral("002"));
    allowance->FCalculationPercent = std::make_unique<PercentType2>();
    // Sent with a decimal comma and expected in TRANSHEFSELL as 0.5.
    allowance->FCalculationPercent->SetDecimalString(QStringLiteral("0,5"));
    o->FAllowanceOrCharge.push_back(std::move(allowance));
    o->FAllowanceOrCharge_Specified = true;
    auto &l = o->FOrderLine.front();
    l->FProduct->FIndustryAssignedID->FText = QStringLiteral("1002"); // no cultivar yet
    auto &goods = l->FProduct->FApplicableGoodsCharacteristics;
    goods.push_back(characteristic("E02", {}, "10"));
    goods.push_back(characteristic("TXT", {QStringLiteral("abc")}));
    // Here the CDATA marks are part of the text itself. They must be gone from OPM, where each
    // text ends in a line break: "abc\r\ndef\r\n".
    goods.push_back(characteristic("TXT", {QStringLiteral("<![CDATA[def]]>")}));
    goods.push_back(characteristic("E03", {}, "6"));
    // Unit 18 counts per thousand: 1.5 stays in SELLUNITQTY and 1.5 x 1000 = 1500 goes to
    // QTYVERKOCHT.
    l->FQuantity = quantity("1,5", "18");
    auto pay = std::make_unique<PaymentTerms>();
    // The 30 in this MEAS term and the payment date below together give a schedule that starts
    // with "30% op/voor ".
    auto meas = characteristic("E13", {}, "MEAS");
    auto m = std::make_unique<MeasureType3>();
    m->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("30"));
    meas->FValueMeasure.push_back(std::move(m));
    pay->FCharacteristic.push_back(std::move(meas));
    pay->FPaymentDate = text<DateTimeType>(QStringLiteral("20240301"));
    pay->FPaymentDate->Fformat = QStringLiteral("102");
    l->FPaymentTerms.push_back(std::move(pay));
    auto delivery = std::make_unique<DeliveryTerms>();
    // Two dates of eight digits without a separator, from 20240915 to 20241015. The second one is
    // checked in LEVDATETIME2.
    delivery->FDeliveryDate = text<DateTimeType>(QStringLiteral("2024091520241015"));
    delivery->FDeliveryDate->Fformat = QStringLiteral("718");
    l->FDeliveryTerms.push_back(std::move(delivery));
    const QByteArray xml = page(orders(std::move(o)));
    serve({xml});

    fetch();

    const qint64 list =
        one(QStringLiteral("SELECT ID FROM QUIVANEMASTER WHERE SCHEDULE = 'Lijst 2031'")).toLongLong();
    // A query without a row converts to 0, so this stops the test with the memo as explanation
    // before the id is compared.
    ASSERT_GT(list, 0) << memo().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(one(QStringLiteral("SELECT ID_QVMASTER FROM KBRIEVEN WHERE KOOPBRIEFNR = 'E1'")).toLongLong(),
              list);
    EXPECT_EQ(one(QStringLiteral("SELECT TRANSHEFSELL FROM KBRIEVEN WHERE KOOPBRIEFNR = 'E1'")).toDouble(),
              0.5);
    EXPECT_EQ(one(QStringLiteral("SELECT AGENTPARTY FROM KBRIEVEN WHERE KOOPBRIEFNR = 'E1'")).toLongLong(),
              Agent9);
    EXPECT_EQ(
        one(QStringLiteral("SELECT SUBSTRING(STATUS FROM 5 FOR 1) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'E1'"))
            .toString(),
        QStringLiteral("3"));
    EXPECT_EQ(one(QStringLiteral("SELECT C.CODE FROM KB_CONDITIES C JOIN KBRIEVEN K ON K.ID = C.ID_KOOPBRIEF "
                                 "WHERE K.KOOPBRIEFNR = 'E1'"))
                  .toInt(),
              5);
    const QString lot = QStringLiteral("FROM KBPARTIJEN P JOIN KBRIEVEN K ON K.ID = P.ID_KOOPBRIEF WHERE "
                                       "K.KOOPBRIEFNR = 'E1'");
    EXPECT_EQ(one(QStringLiteral("SELECT P.SELLUNITQTY ") + lot).toDouble(), 1.5);
    EXPECT_EQ(one(QStringLiteral("SELECT P.QTYVERKOCHT ") + lot).toDouble(), 1500);
    EXPECT_EQ(one(QStringLiteral("SELECT P.QTYUNIT ") + lot).toInt(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT P.PRICEUNITCODE ") + lot).toInt(), 11);
    EXPECT_EQ(one(QStringLiteral("SELECT P.OOGSTJAAR ") + lot).toInt(), 2031);
    EXPECT_EQ(one(QStringLiteral("SELECT P.OPM ") + lot).toString(), QStringLiteral("abc\r\ndef\r\n"));
    EXPECT_EQ(one(QStringLiteral("SELECT P.LEVDATETIMETYPE ") + lot).toInt(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT P.LEVDATETIME2 ") + lot).toDateTime().date(), QDate(2024, 10, 15));
    EXPECT_TRUE(one(QStringLiteral("SELECT P.PAYSCHEDULE ") + lot)
                    .toString()
                    .startsWith(QStringLiteral("30% op/voor ")));
    EXPECT_EQ(
        one(QStringLiteral("SELECT C.CODE FROM KBP_CONDITIES C JOIN KBPARTIJEN P ON P.ID = C.ID_KBPARTIJEN "
                           "JOIN KBRIEVEN K ON K.ID = P.ID_KOOPBRIEF WHERE K.KOOPBRIEFNR = 'E1'"))
            .toInt(),
        6);
    // A new cultivar of the narcissus group with the size of the lot.
    EXPECT_EQ(one(QStringLiteral("SELECT \"Hoofdgroep\" FROM CDATA WHERE BOLPRODUCTCODE = 1002")).toInt(), 6);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM CSIZES S JOIN CDATA C ON C.ID = S.IDCDATA WHERE "
                                 "C.BOLPRODUCTCODE = 1002 AND S.SIZECODE = 10"))
                  .toInt(),
              1);
    // The agent party's time moved to the order's.
    EXPECT_EQ(one(QStringLiteral("SELECT MUTATIONDATETIME FROM IVBS WHERE ID = 9")).toDateTime(),
              QDateTime(QDate(2024, 1, 20), QTime(10, 0)));
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(window().LastGetKoopbrieven_KB_ID_array.size(), 1u);
    EXPECT_EQ(window().LastGetKoopbrieven_KB_ID_array[0].Nr, QStringLiteral("E1"));

    const QStringList lines = memo();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Totaal  1 paginas met totaal  1 orders verwerkt van VX algemeen")) ||
        memoHas(QStringLiteral("Totaal  1 paginas met totaal  1 orders verwerkt van ")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Lijst 2031 (nieuw)  ") +
                               QString::asprintf("%8d%11d%8d%10d%11d%8d", 0, 1, 1, 0, 0, 0)))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(memoHas(QStringLiteral("Nieuwe lijst \"Lijst 2031\" voor oogstjaar 2031 toegevoegd !!!!")));
}

TEST_F(FetchTest, AFailingOrderLeavesNothingAndTheTimeStaysAtTheOrderBefore)
{
    auto bad = order(QStringLiteral("F2"), "20240121100000+01:00");
    // The line number "x" cannot be read as a number. It is the second line, so F2 fails after a
    // good first line.
    bad->FOrderLine.push_back(orderLine("x", "1001"));
    serve({page(orders(order(QStringLiteral("F1"), "20240120100000+01:00"), std::move(bad),
                       order(QStringLiteral("F3"), "20240122100000+01:00")))});

    fetch();

    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'F1'")).toInt(), 1);
    // F2 leaves nothing behind, and F3 is not stored although it is a good order: the page stops
    // at the failure.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR IN ('F2', 'F3')")).toInt(),
              0);
    // The time stays at F1. Had it moved on to F3, a later fetch would ask from after F2 and miss
    // it.
    EXPECT_EQ(one(QStringLiteral("SELECT MUTATIONDATETIME FROM IVBS WHERE ID = 9")).toDateTime(),
              QDateTime(QDate(2024, 1, 20), QTime(10, 0)));
    EXPECT_TRUE(memoHas(QStringLiteral("Onbekende fout bij ophalen Koopbrieven")));
    EXPECT_EQ(server.Requests().size(), 1u); // the role's loop ended
}

TEST_F(FetchTest, TheOrdersBeforeAFailureCommitWithTheirFilesAndTheFailingOrderLeavesNone)
{
    // K2 fails after its file was written; K0 comes later but is older than K1.
    failWhen(QStringLiteral("BEFORE UPDATE ON KBRIEVEN"), QStringLiteral("NEW.PDF_FILENAME = 'K2.pdf'"));
    serve({page(orders(withPdf(QStringLiteral("K1"), "20240122100000+01:00"),
                       order(QStringLiteral("K0"), "20240120100000+01:00"),
                       withPdf(QStringLiteral("K2"), "20240123100000+01:00"),
                       order(QStringLiteral("K3"), "20240124100000+01:00")))});

    fetch();

    // Both orders before the failure are kept, although they share a page and its transaction with
    // K2.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR IN ('K0', 'K1')")).toInt(),
              2);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR IN ('K2', 'K3')")).toInt(),
              0);
    // The time is the latest of the stored orders, not that of the last one: K1 has 22 January and
    // K0, stored after it, 20 January.
    EXPECT_EQ(one(QStringLiteral("SELECT MUTATIONDATETIME FROM IVBS WHERE ID = 9")).toDateTime(),
              QDateTime(QDate(2024, 1, 22), QTime(10, 0)));
    // The file of K2 had already been written, so it has to be taken away when its order is
    // undone.
    EXPECT_EQ(agentFiles(), QStringList{QStringLiteral("K1.pdf")});
    ASSERT_EQ(window().LastGetKoopbrieven_KB_ID_array.size(), 2u);
    // The letters are listed in the order of the page, not by their time.
    EXPECT_EQ(window().LastGetKoopbrieven_KB_ID_array[1].Nr, QStringLiteral("K0"));
    // The log names only the file that stayed as saved.
    const QStringList lines = memo();
    // The memo gives a heading with the path on the line below it, so index + 1 is the path that
    // belongs to the heading found.
    const auto saved = lines.indexOf(QStringLiteral("Koopbrief PDF bestand opgeslagen in:"));
    const auto dropped = lines.indexOf(QStringLiteral("Koopbrief PDF bestand niet opgeslagen:"));
    ASSERT_GE(saved, 0);
    ASSERT_GE(dropped, 0);
    EXPECT_TRUE(lines[saved + 1].endsWith(QStringLiteral("/K1.pdf")));
    EXPECT_TRUE(lines[dropped + 1].endsWith(QStringLiteral("/K2.pdf")));
    EXPECT_EQ(lines.count(QStringLiteral("Koopbrief PDF bestand opgeslagen in:")), 1);
    EXPECT_TRUE(memoHas(QStringLiteral("Onbekende fout bij ophalen Koopbrieven")));
}

TEST_F(FetchTest, APageWhoseCommitFailsStoresAndReportsNothing)
{
    // Both orders pass their own statements and the failure comes at the commit, so no savepoint
    // can keep C1: the page goes as a whole.
    failWhen(QStringLiteral("ON TRANSACTION COMMIT"),
             QStringLiteral("EXISTS(SELECT 1 FROM KBRIEVEN WHERE KOOPBRIEFNR = 'C2')"));
    serve({page(orders(withPdf(QStringLiteral("C1")), withPdf(QStringLiteral("C2"))))});

    fetch();

    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR STARTING WITH 'C'")).toInt(), 0);
    // Still the time from before the fetch, so the same orders are asked for again next time.
    EXPECT_EQ(one(QStringLiteral("SELECT MUTATIONDATETIME FROM IVBS WHERE ID = 9")).toDateTime(),
              QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
    // The files are written before the commit, so a commit that fails has to remove them too.
    EXPECT_TRUE(agentFiles().isEmpty()) << agentFiles().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(window().LastGetKoopbrieven_KB_ID_array.empty());
    const QString log = memo().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Pagina  1 niet opgeslagen, geen van de orders van deze pagina is bewaard.")))
        << log.toStdString();
    // Neither the summary nor a saved file may be reported for a page that was undone.
    EXPECT_FALSE(log.contains(QStringLiteral("orders verwerkt")));
    EXPECT_FALSE(log.contains(QStringLiteral("Koopbrief PDF bestand opgeslagen in:")));
    EXPECT_TRUE(log.contains(QStringLiteral("Onbekende fout bij ophalen Koopbrieven")));
}

TEST_F(FetchTest, RefusedOrdersStoreNothing)
{
    // Each case spoils one member of an order that would otherwise be stored, so the refusal can
    // only come from that member.
    struct Case
    {
        const char *name;
        std::function<void(OrderType &)> spoil;
    };
    const Case cases[] = {
        {"number too long", [](OrderType &o) { o.FOrderID->FText = QStringLiteral("1234567890123456"); }},
        {"reference too long",
         [](OrderType &o) {
             // The reference has 11 characters; the case before it uses a letter number of 16.
             auto r = std::make_unique<ReferencedDocumentType>();
             r->FIssuerAssignedID = text(QStringLiteral("12345678901"));
             o.FReferencedDocument.push_back(std::move(r));
             o.FReferencedDocument_Specified = true;
         }},
        {"impossible date",
         [](OrderType &o) { o.FMutationDateTime->FText = QStringLiteral("20241340100000+01:00"); }},
        {"product no number",
         [](OrderType &o) {
             o.FOrderLine.front()->FProduct->FIndustryAssignedID->FText = QStringLiteral("abc");
         }},
        {"line beyond the lot number",
         [](OrderType &o) { o.FOrderLine.front()->FOrderLineID->FText = QStringLiteral("70000"); }},
        {"line without product", [](OrderType &o) { o.FOrderLine.front()->FProduct.reset(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window brings an empty memo, so the error line found at the end of the loop
        // belongs to this case and not to an earlier one.
        form.reset();
        auto o = order(QStringLiteral("R1"), "20240120100000+01:00");
        c.spoil(*o);
        serve({page(orders(std::move(o)))});
        fetch();
        // The prefix '123' covers the case with the long number, also if it had been stored cut
        // off.
        EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR STARTING WITH 'R1' OR "
                                     "KOOPBRIEFNR STARTING WITH '123'"))
                      .toInt(),
                  0);
        // Looks for lots whose letter does not exist, which would remain if the letter were undone
        // and its lot were not.
        EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN P LEFT JOIN KBRIEVEN K ON K.ID = "
                                     "P.ID_KOOPBRIEF WHERE K.ID IS NULL"))
                      .toInt(),
                  0);
        EXPECT_TRUE(memoHas(QStringLiteral("Onbekende fout bij ophalen Koopbrieven")));
    }
}

TEST_F(FetchTest, FullPagesAreFetchedUpToTheMaximumAndTheSummarySaysSo)
{
    // The service has four pages ready, so it is the setting and not an empty page that ends the
    // loop after three requests.
    settings.WriteInteger(QStringLiteral("MaxSOAPorderReqPages"), 3);
    // Letters of 2025 go to the last list of the summary, whose pages count for the warning.
    serve({page(orders(order(QStringLiteral("P1"), "20240120100000+01:00", 2025))),
           page(orders(order(QStringLiteral("P2"), "20240121100000+01:00", 2025))),
           page(orders(order(QStringLiteral("P3"), "20240122100000+01:00", 2025))),
           page(orders(order(QStringLiteral("P4"), "20240123100000+01:00", 2025)))});

    fetch();

    const auto requests = server.Requests();
    // The tolerance is one second, seen in the final 01 of the time. P1 is stored with 10:00:00,
    // and either of two hours is accepted in the request.
    ASSERT_EQ(requests.size(), 3u);
    // A following page asks from the last stored order's time plus the tolerance.
    EXPECT_TRUE(requests[1].Body.contains("20240120090001+01:00") ||
                requests[1].Body.contains("20240120100001+01:00"))
        << requests[1].Body.toStdString();
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'P4'")).toInt(), 0);
    EXPECT_TRUE(memoHas(QStringLiteral("Totaal  3 paginas met totaal  3 orders verwerkt van ")));
    EXPECT_TRUE(
        memoHas(QStringLiteral("!!! Maximum aantal op te halen aantal van 3 pagina\"s per keer bereikt.")));
}

TEST_F(FetchTest, AnOrderFetchedAgainUpdatesItsLetter)
{
    // The first fetch takes the first page and the empty one, the second fetch starts at the third
    // page. U1 returns there with a later time.
    serve({page(orders(order(QStringLiteral("U1"), "20240120100000+01:00", 2025))), page({}),
           page(orders(order(QStringLiteral("U1"), "20240125100000+01:00", 2025)))});
    fetch();
    fetch();
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'U1'")).toInt(), 1);
    // The year 2025 leads to list 200 and not to list 100, which the request names as the current
    // one.
    EXPECT_EQ(one(QStringLiteral("SELECT ID_QVMASTER FROM KBRIEVEN WHERE KOOPBRIEFNR = 'U1'")).toInt(), 200);
    // The first column counts updated letters and the second new ones: 1 and 0 here, against 0 and
    // 1 for the new letter in list 2031.
    EXPECT_TRUE(memo().contains(QStringLiteral("Lijst B             ") +
                                QString::asprintf("%8d%11d%8d%10d%11d%8d", 1, 0, 1, 0, 0, 0)))
        << memo().join(QLatin1Char('\n')).toStdString();
}

TEST_F(FetchTest, ASingleNumberOverwritesTheAskedLetterOnlyWhenNumberAndRoleMatch)
{
    // With the time set to null, any overwriting of letter 1 shows, because a stored order brings
    // its own time.
    exec(QStringLiteral("UPDATE KBRIEVEN SET MUTDATETIME = NULL WHERE ID = 1"));
    serve({page(orders(order(QStringLiteral("OTHER"), "20240120100000+01:00")))});
    // The service answers with another number than the one asked for. Letter 1 must stay as it is,
    // and the answer becomes a letter of its own in list 100.
    fetch(QStringLiteral("KB1"), 1);
    EXPECT_TRUE(one(QStringLiteral("SELECT MUTDATETIME FROM KBRIEVEN WHERE ID = 1")).isNull());
    EXPECT_EQ(one(QStringLiteral("SELECT ID_QVMASTER FROM KBRIEVEN WHERE KOOPBRIEFNR = 'OTHER'")).toInt(),
              100);
    EXPECT_TRUE(window().LastGetKoopbrieven_KB_ID_array.empty());

    form.reset();
    // Now the number matches the letter that was asked for, so row 1 itself takes the order's
    // time.
    serve({page(orders(order(QStringLiteral("KB1"), "20240120100000+01:00")))});
    fetch(QStringLiteral("KB1"), 1);
    EXPECT_FALSE(one(QStringLiteral("SELECT MUTDATETIME FROM KBRIEVEN WHERE ID = 1")).isNull());
    // The server counts over both fetches. A fetch by number ends after its answer and does not
    // ask on until an empty page comes.
    EXPECT_EQ(server.Requests().size(), 2u); // one request per number
}

TEST_F(FetchTest, AnUnknownNumberIsLogged)
{
    // The service reports an unknown number as a SOAP fault. The fetch has to recognise its text
    // and log a line with the number that was asked for.
    server.On(action,
              TFakeSoapServer::TReply{500, TFakeSoapServer::Fault("SOAP-ENV:Server", "ORDER ID UNKNOWN")});
    fetch(QStringLiteral("KB9"), -1);
    EXPECT_TRUE(memo().contains(QStringLiteral("Koopbrief KB9 niet gevonden")));
}

TEST_F(FetchTest, AttachmentsGetRevisionsAndStayInTheFolderOfTheAgentParty)
{
    // One page for each of three fetches, with an empty page between them to end the loop. The
    // same file of A1 comes three times.
    serve({page(orders(withPdf(QStringLiteral("A1")))), page({}), page(orders(withPdf(QStringLiteral("A1")))),
           page({}), page(orders(withPdf(QStringLiteral("A1")), withPdf(QStringLiteral("../x"))))});
    fetch();
    fetch();
    fetch();
    const QStringList files = agentFiles();
    // A name already in the folder is not overwritten but gets the next revision. The slash in
    // "../x" becomes an underscore, so the file name cannot point outside the folder.
    EXPECT_EQ(files, (QStringList{QStringLiteral(".._x.pdf"), QStringLiteral("A1.pdf"),
                                  QStringLiteral("A1_rev1.pdf"), QStringLiteral("A1_rev2.pdf")}))
        << files.join(QLatin1Char(',')).toStdString() << memo().join(QLatin1Char('\n')).toStdString();
    // The letter refers to the newest revision.
    EXPECT_EQ(one(QStringLiteral("SELECT PDF_FILENAME FROM KBRIEVEN WHERE KOOPBRIEFNR = 'A1'")).toString(),
              QStringLiteral("A1_rev2.pdf"));
}

TEST_F(FetchTest, AShortOwnGLNStopsBeforeAnyRequest)
{
    // One digit short of the 13 that a GLN has.
    settings.WriteString(QStringLiteral("GLN"), QStringLiteral("871234567890"));
    serve({});
    fetch();
    EXPECT_TRUE(server.Requests().empty());
    // An ASSERT, because the text of message 0 is read next.
    ASSERT_EQ(messages->shown.size(), 1);
    EXPECT_TRUE(
        messages->shown[0].text.startsWith(QStringLiteral("Uw eigen 13 cijferig bedrijfs GLN(EAN) nr.")));
}

TEST_F(FetchTest, TheRoleLoopEndsOnAReplyWithoutBodyAndOnAbort)
{
    // Without body: no second request for the same letters.
    server.On(action, TFakeSoapServer::TReply{
                          200, TFakeSoapServer::Envelope(
                                   "<GetOrderResponse xmlns=\"http://www.edibulb.nl/XML/Order:2\"/>")});
    fetch();
    // A reply without body must end the loop just as an empty page does, or the same question
    // would be sent again.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(memo().contains(QStringLiteral("Body not assigned")));

    // The abort button pressed while the first page comes in.
    form.reset();
    TEDIbulbForm &w = shown(Agent9);
    QToolButton *abort = w.AbortSpeedBtn;
    // The page is built before the fetch starts, and the handler shares it rather than building it
    // while the client waits.
    auto first =
        std::make_shared<QByteArray>(page(orders(order(QStringLiteral("B1"), "20240120100000+01:00"))));
    server.On(action, [abort, first](const TFakeSoapServer::TRequest &) {
        // Queued, so the button is pressed from the event loop of its own thread while the fetch
        // waits for the reply, and not from inside the handler.
        QMetaObject::invokeMethod(
            abort, [abort] { abort->setChecked(true); }, Qt::QueuedConnection);
        return TFakeSoapServer::TReply{200, *first};
    });
    w.GetKoopBrieven(Agent9, 100, QString(), ttSELLER, -1);
    // One request from the first half of the test and one from this half. The page that was under
    // way is still stored, but no next page is asked for.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'B1'")).toInt(), 1);
    EXPECT_TRUE(memoHas(QStringLiteral("Zenden/ontvangen afgebroken door gebruiker....")));
    // The button is released at the end, otherwise the next fetch would start as aborted.
    EXPECT_FALSE(abort->isChecked());
}

TEST_F(FetchTest, RolesFollowTheSettingAndAnUnauthorizedReplyEndsTheFetch)
{
    exec(QStringLiteral("UPDATE IVBS SET SOAPURL_CUST = '%1' WHERE ID = 9").arg(server.Url()));
    // Taken from the window's own client for the buyer role, so the handler answers the action
    // that is really sent.
    const QByteArray buyerAction =
        window().HTTPRIO_GetOrderResponseRequest.SOAPAction(QStringLiteral("GetOrderResponse")).toUtf8();
    // A body without orders, which ends the buyer's loop after one request and keeps the counts
    // below exact.
    GetOrderResponseResponse empty;
    empty.FBody = std::make_unique<Body18>();
    QByteArray xml = soap::WriteLiteralXml(empty);
    server.On(buyerAction,
              TFakeSoapServer::TReply{200, TFakeSoapServer::Envelope(xml.mid(xml.indexOf("?>") + 2))});
    serve({});

    struct Case
    {
        int roles;
        const char *number;
        TEDIbulbTransActionType role;
        std::vector<QByteArray> asked;
    };
    // Setting -1 asks for both roles, 0 for the seller and 1 for the buyer. In the last case a
    // letter of the buyer role is asked for while just the seller role is active, so no request
    // may go out.
    const Case cases[] = {
        {-1, "", ttSELLER, {buyerAction, action}}, // buyer first
        {0, "", ttSELLER, {action}},
        {1, "", ttSELLER, {buyerAction}},
        {0, "KB1", ttBUYER, {}},
    };
    // The server keeps the requests of earlier cases. Each case therefore looks at those from this
    // index on.
    std::size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.roles);
        form.reset();
        settings.WriteInteger(QStringLiteral("EDIbulbRolIndex"), c.roles);
        shown(Agent9).GetKoopBrieven(Agent9, 100, QLatin1String(c.number), c.role, -1);
        const auto requests = server.Requests();
        std::vector<QByteArray> asked;
        for (std::size_t i = seen; i < requests.size(); ++i)
            asked.push_back(requests[i].SOAPAction);
        seen = requests.size();
        // An ASSERT, because the loop after it uses one index for both vectors.
        ASSERT_EQ(asked.size(), c.asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_TRUE(asked[i].contains(c.asked[i]));
    }
    EXPECT_TRUE(memoHas(QStringLiteral("Kan Koopbrief KB1 niet zoeken voor Rol Inkoop")));

    // A refused account ends the fetch of every agent party.
    form.reset();
    settings.WriteInteger(QStringLiteral("EDIbulbRolIndex"), 0);
    // Agent parties 9 and 10 both get the server's address with an account that it refuses, so a
    // second request would be possible.
    exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1', UN = 'vx', PW = 'fout' WHERE ID IN (9, 10)")
             .arg(server.Url()));
    shown(-1).GetKoopBrieven(-1, 100, QString(), ttSELLER, -1);
    // Agent -1 stands for the whole range of agent parties, yet one request is added: the first
    // refusal ends it.
    EXPECT_EQ(server.Requests().size(), seen + 1);
    EXPECT_TRUE(memo().contains(QStringLiteral("UNAUTHORIZED error")));
}

TEST_F(FetchTest, AfterAFetchOfChangedLettersEachIsFetchedAgainWithItsPdfAndThePdfCommandFetchesOne)
{
    settings.WriteBool(QStringLiteral("GetAllPDFsAfterKBsync"), true);
    // The first page and the empty one serve the fetch of changed letters. The third answers the
    // request for G1 with its PDF, which the setting above adds after the fetch.
    serve({page(orders(order(QStringLiteral("G1"), "20240120100000+01:00"))), page({}),
           page(orders(order(QStringLiteral("G1"), "20240120100000+01:00"))),
           page(orders(order(QStringLiteral("G1"), "20240120100000+01:00")))});
    TEDIbulbForm &w = shown(Agent9);
    // With a number in this field the action would ask for that letter instead of the changed
    // ones.
    w.GetKoopbriefIDEdit->clear();
    w.ReceiveActionExecute();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The third request names the letter, so it is a fetch by number and not another page of the
    // loop.
    EXPECT_TRUE(requests[2].Body.contains(">G1<")) << requests[2].Body.toStdString();
    EXPECT_TRUE(memoHas(QStringLiteral("Vraag om Verkoop koopbrief nr. G1 (met PDF)")));

    // The main window's PDF command goes through the fetcher, which makes no window of its own.
    auto fetcher = MakeKoopbriefFetcher(module(), &settings);
    const qint64 id = one(QStringLiteral("SELECT ID FROM KBRIEVEN WHERE KOOPBRIEFNR = 'G1'")).toLongLong();
    IKoopbriefFetcher *handedIn = module().ExchangeLinks.KoopbriefFetcher;
    ASSERT_TRUE(handedIn);
    // Counts the exchange windows among the top-level widgets, hidden ones included.
    const auto windows = [] {
        int n = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            n += qobject_cast<TEDIbulbForm *>(top) != nullptr;
        return n;
    };
    const int before = windows();
    // Stays at -1 if the count during the fetch was not taken, so the comparison with before would
    // fail.
    int during = -1;
    const QByteArray pdfPage = page(orders(withPdf(QStringLiteral("G1"))));
    server.On(action, [&](const TFakeSoapServer::TRequest &) {
        // Widgets may be looked at just from the main thread, so the count is queued to the
        // application object and runs while the fetch waits for its reply.
        QMetaObject::invokeMethod(
            qApp, [&] { during = windows(); }, Qt::QueuedConnection);
        return TFakeSoapServer::TReply{200, pdfPage};
    });
    // Cleared, so that a line from the fetcher in this window's memo would be noticed.
    w.MemoInfo->clear();
    handedIn->FetchKoopbrief(Agent9, 100, QStringLiteral("G1"), false, id);
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(during, before);
    EXPECT_TRUE(w.MemoInfo->toPlainText().isEmpty());
    EXPECT_EQ(agentFiles(), QStringList{QStringLiteral("G1.pdf")});
    // The letter's own id was passed, so the PDF is added to the existing row and no second G1
    // appears.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'G1'")).toInt(), 1);
    fetcher.reset();
    EXPECT_EQ(module().ExchangeLinks.KoopbriefFetcher, nullptr);
}

TEST_F(FetchTest, StatusDigitsQuantitiesAndPeriodsOfAPage)
{
    struct Case
    {
        // The values up to period are sent and the rest is expected in the tables. A null unit or
        // period leaves that part out of the order.
        const char *nr, *status, *qty, *unit, *period;
        const char *digit;
        double pieces;
        int qtyUnit, sellUnit;
        QDateTime from, to;
    };
    // Pieces follow from quantity and unit: 2 of unit 6 stay 2, 1.5 of unit 19 are 1.5 x 100 =
    // 150, and 7 of unit 18 are 7 x 1000 = 7000. Without a unit 7 stays 7 and the sell unit
    // becomes 11. A status that is not known, such as "x", gives digit 1, the same as status 9. A
    // period has two dates of eight digits, or two of twelve with hours and minutes.
    const Case cases[] = {
        {"S3", "3", "2", "6", "2024091520241015", "4", 2, 0, 6, QDateTime(QDate(2024, 9, 15), QTime()),
         QDateTime(QDate(2024, 10, 15), QTime())},
        {"S5", "5", "1,5", "19", "202409150800202410151730", "3", 150, 1, 19,
         QDateTime(QDate(2024, 9, 15), QTime(8, 0)), QDateTime(QDate(2024, 10, 15), QTime(17, 30))},
        {"S9", "9", "7", nullptr, nullptr, "1", 7, 1, 11, {}, {}},
        {"SX", "x", "7", "18", nullptr, "1", 7000, 1, 18, {}, {}},
    };
    std::vector<std::unique_ptr<OrderType>> list;
    for (const Case &c : cases) {
        auto o = order(QLatin1String(c.nr), "20240120100000+01:00");
        o->FDocumentStatus->FText = QLatin1String(c.status);
        auto &l = o->FOrderLine.front();
        l->FQuantity = quantity(c.qty, c.unit);
        if (c.period) {
            auto d = std::make_unique<DeliveryTerms>();
            d->FDeliveryDate = text<DateTimeType>(QLatin1String(c.period));
            d->FDeliveryDate->Fformat = QStringLiteral("718");
            l->FDeliveryTerms.push_back(std::move(d));
        }
        list.push_back(std::move(o));
    }
    // The orders share one page, so a value left over from one order would show up in the next.
    serve({page(std::move(list))});
    fetch();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nr);
        const QString where =
            QStringLiteral(" FROM KBPARTIJEN P JOIN KBRIEVEN K ON K.ID = P.ID_KOOPBRIEF WHERE "
                           "K.KOOPBRIEFNR = '%1'")
                .arg(QLatin1String(c.nr));
        EXPECT_EQ(one(QStringLiteral("SELECT SUBSTRING(K.STATUS FROM 5 FOR 1)") + where).toString(),
                  QLatin1String(c.digit));
        EXPECT_EQ(one(QStringLiteral("SELECT P.QTYVERKOCHT") + where).toDouble(), c.pieces);
        EXPECT_EQ(one(QStringLiteral("SELECT P.QTYUNIT") + where).toInt(), c.qtyUnit);
        EXPECT_EQ(one(QStringLiteral("SELECT P.SELLUNITCODE") + where).toInt(), c.sellUnit);
        // Without a period the column is null, which converts to an invalid QDateTime and equals
        // the empty value in the case.
        EXPECT_EQ(one(QStringLiteral("SELECT P.LEVDATETIME") + where).toDateTime(), c.from);
        EXPECT_EQ(one(QStringLiteral("SELECT P.LEVDATETIME2") + where).toDateTime(), c.to);
        if (c.period) {
            EXPECT_EQ(one(QStringLiteral("SELECT P.LEVDATETIMETYPE") + where).toInt(), 4);
        }
    }
}

TEST_F(FetchTest, RepresentativesOfSellerAndBuyerAreStoredAndLoggedByName)
{
    // This number gets a name in the company list, while the buyer's representative below is left
    // out of it.
    exec(QStringLiteral("INSERT INTO EANCOMNRS (EAN, COMPANY_NAME, ROLE_CODE, ACTIVE) VALUES (8710000000555, "
                        "'Vertegenwoordiging Zuid', 'O', 1)"));
    auto o = order(QStringLiteral("R1"), "20240120100000+01:00", 2025);
    o->FSellerParty = std::make_unique<SellerPartyType>();
    o->FSellerParty->FPrimaryID = text(QStringLiteral("8710000000011"));
    o->FSellerParty->FAdditionalID.push_back(text(QStringLiteral("8710000000555")));
    // specify() does not walk the parties, so the flag of the additional id is raised here by
    // moving the member through its own Assign method.
    o->FSellerParty->AssignAdditionalID(std::move(o->FSellerParty->FAdditionalID));
    o->FBuyerParty = std::make_unique<BuyerPartyType>();
    o->FBuyerParty->FPrimaryID = text(QStringLiteral("8710000000100"));
    o->FBuyerParty->FAdditionalID.push_back(text(QStringLiteral("8710000000666"))); // not in the list
    o->FBuyerParty->AssignAdditionalID(std::move(o->FBuyerParty->FAdditionalID));
    serve({page(orders(std::move(o)))});
    fetch();
    EXPECT_EQ(one(QStringLiteral("SELECT SELLERREP FROM KBRIEVEN WHERE KOOPBRIEFNR = 'R1'")).toLongLong(),
              8710000000555LL);
    // A number without a name is stored all the same; the list is needed just for the log.
    EXPECT_EQ(one(QStringLiteral("SELECT BUYERREP FROM KBRIEVEN WHERE KOOPBRIEFNR = 'R1'")).toLongLong(),
              8710000000666LL);
    const QStringList lines = memo();
    EXPECT_TRUE(lines.contains(QStringLiteral("Vertegenwoordiger: Vertegenwoordiging Zuid")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // A whole line is compared, so nothing may follow the label when the name is not known.
    EXPECT_TRUE(lines.contains(QStringLiteral("Vertegenwoordiger koper: ")));
}

namespace {

// Fills a request for list 100 with the seller role. An empty number asks for changed letters, and
// letter -1 means that there is no row to overwrite.
TOrderFetchRequest ask(qint64 agent, const char *number = "", TEDIbulbTransActionType role = ttSELLER,
                       qint64 letter = -1)
{
    TOrderFetchRequest r;
    r.AgentParty = agent;
    r.CurrentList = 100;
    r.KoopbriefDocID = QLatin1String(number);
    r.Role = role;
    r.LetterID = letter;
    r.Caption = QStringLiteral("EDIbulb");
    return r;
}

// The fetch on its own: its clients, a log of lines and a recording user, no window.
class OrderFetchTest : public FetchTest
{
protected:
    void SetUp() override
    {
        FetchTest::SetUp();
        // The tests bind the two clients themselves, since there is no window here to do it.
        BindExchangeClient(seller, TExchangeClient::GetOrder);
        BindExchangeClient(buyer, TExchangeClient::GetOrderResponse);
        settings.WriteInteger(QStringLiteral("EDIbulbRolIndex"), 0); // the seller's orders only
    }
    void TearDown() override
    {
        // Checked before the base TearDown, while form is still as the test left it. Tests of this
        // class must therefore use fetcher() and not fetch(), which goes through a window.
        EXPECT_FALSE(form) << "the fetch made a window";
        FetchTest::TearDown();
    }
    // Made at the first call, after the test has set up its data, and the same object is given on
    // later calls. The clock is fixed at 1 February 2024, 09:30, so that times in the log can be
    // compared.
    TOrderFetch &fetcher()
    {
        if (!m_fetch)
            m_fetch = std::make_unique<TOrderFetch>(
                module(), settings, TOrderFetchPorts{seller, buyer}, log, user,
                [] { return TDateTime::fromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30))); });
        return *m_fetch;
    }
    bool logHas(const QString &part) const
    {
        return std::any_of(log.Lines.begin(), log.Lines.end(),
                           [&](const QString &l) { return l.contains(part); });
    }

    soap::THTTPRIO seller, buyer;
    TLinesLog log;
    TRecordingUser user;

private:
    // Declared after the clients, the log and the user, so it is destroyed before these objects
    // that it was given.
    std::unique_ptr<TOrderFetch> m_fetch;
};

} // namespace

TEST_F(OrderFetchTest, FetchesPagesOnLoopbackAndAsksEachFromTheTimeThePageBeforeStored)
{
    serve({page(orders(order(QStringLiteral("W1"), "20240120100000+01:00"),
                       order(QStringLiteral("W2"), "20240121100000+01:00"))),
           page(orders(order(QStringLiteral("W3"), "20240122100000+01:00")))});

    fetcher().GetKoopBrieven(ask(Agent9));

    // Joins the numbers in sorted order into one value, so a missing, extra or doubled letter
    // shows in a single comparison.
    EXPECT_EQ(one(QStringLiteral("SELECT LIST(KOOPBRIEFNR, ',') FROM (SELECT KOOPBRIEFNR FROM KBRIEVEN WHERE "
                                 "KOOPBRIEFNR STARTING WITH 'W' ORDER BY KOOPBRIEFNR)"))
                  .toString(),
              QStringLiteral("W1,W2,W3"));
    QStringList fetched;
    for (const TKoopbrief_ID_and_Nr &kb : fetcher().Fetched())
        fetched << kb.Nr;
    EXPECT_EQ(fetched, (QStringList{QStringLiteral("W1"), QStringLiteral("W2"), QStringLiteral("W3")}));
    // Three requests: two pages and the empty one; each later one from the time the page before stored.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request starts one second after the agent party's stored time of 15 January,
    // 10:00.
    EXPECT_TRUE(requests[0].Body.contains("20240115100001+01:00") ||
                requests[0].Body.contains("20240115110001+01:00"))
        << requests[0].Body.toStdString();
    // W2 was the last order of the first page, so its time and not that of W1 is the starting
    // point.
    EXPECT_TRUE(requests[1].Body.contains("20240121090001+01:00") ||
                requests[1].Body.contains("20240121100001+01:00"))
        << requests[1].Body.toStdString();
    EXPECT_TRUE(requests[2].Body.contains("20240122090001+01:00") ||
                requests[2].Body.contains("20240122100001+01:00"))
        << requests[2].Body.toStdString();
    // The third, empty page is not counted.
    EXPECT_TRUE(
        log.Lines.contains(QStringLiteral("Totaal  2 paginas met totaal  3 orders verwerkt van Veiling X")))
        << log.Lines.join(QLatin1Char('\n')).toStdString();
    // The fixed clock of 09:30 is written in the log as 08:30:00+01:00.
    EXPECT_TRUE(logHas(QStringLiteral("Bericht datum/tijd: 20240201083000+01:00")));
    // The log shows what is sent, and the account's password must not be in it.
    EXPECT_FALSE(log.Lines.join(QLatin1Char('\n')).contains(QStringLiteral("geheim")));
    EXPECT_TRUE(user.errors.isEmpty() && user.messages.isEmpty());
}

TEST_F(OrderFetchTest, WhatTheUserIsToldAndAStopBetweenPages)
{
    struct Case
    {
        const char *what;
        const char *gln;
        TOrderFetchRequest request;
        // With -1 the user does not stop the fetch. With 2 the first page still comes in and the
        // stop takes effect before the second request.
        int stopFrom;
        QString error, message;
        std::size_t requests;
        // A line that must be in the log, or null when the case has none to check.
        const char *line;
    };
    // The first three cases end with a text for the user and no request. An unknown agent party
    // gives a line in the log and disturbs the user with nothing. The last case needs a real page
    // to be stopped after.
    const Case cases[] = {
        {"own GLN of 12 digits",
         "871234567890",
         ask(Agent9),
         -1,
         QStringLiteral("Uw eigen 13 cijferig bedrijfs GLN(EAN) nr. is niet (correct) ingevuld in "
                        "Instellingen/Bedrijfsgeg..\n"
                        "Zoek uw nummer op in de bedrijfscodelijst op de website van de codelijstbeheerder "
                        "en vul het in."),
         {},
         0,
         nullptr},
        {"direct delivery",
         "8712345678901",
         ask(0),
         -1,
         {},
         QStringLiteral(
             "Directe levering gekozen. Voor directe levering kunt u geen EDIbulb brieven ophalen, alleen "
             "nota\"s verzenden"),
         0,
         nullptr},
        {"a letter of a role not active",
         "8712345678901",
         ask(Agent9, "KB1", ttBUYER, 1),
         -1,
         {},
         QStringLiteral(
             "Kan Koopbrief KB1 niet zoeken voor Rol Inkoop (Rol niet actief in EDIbulb verwerking "
             "instellingen)"),
         0,
         nullptr},
        {"an unknown agent party",
         "8712345678901",
         ask(8710000000777),
         -1,
         {},
         {},
         0,
         "IVB EDIbulb met GLN 8710000000777 niet gevonden"},
        {"stopped after the first page",
         "8712345678901",
         ask(Agent9),
         2,
         {},
         {},
         1,
         "Zenden/ontvangen afgebroken door gebruiker...."},
    };
    std::size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for every case, so the pages start from S1 whatever an earlier case took.
        serve({page(orders(order(QStringLiteral("S1"), "20240120100000+01:00"))),
               page(orders(order(QStringLiteral("S2"), "20240121100000+01:00")))});
        // Written while the fetcher may already exist: the number has to be read at each fetch, or
        // the second case would still fail on the short one.
        settings.WriteString(QStringLiteral("GLN"), QLatin1String(c.gln));
        // A new value is assigned to the same object, because the fetcher was given this one when
        // it was made.
        user = TRecordingUser();
        user.stopFrom = c.stopFrom;
        log.Lines.clear();
        fetcher().GetKoopBrieven(c.request);
        EXPECT_EQ(user.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(user.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // The server's list grows over the cases, so the difference with the count before is
        // compared.
        EXPECT_EQ(server.Requests().size() - seen, c.requests);
        seen = server.Requests().size();
        if (c.line) {
            EXPECT_TRUE(log.Lines.contains(QLatin1String(c.line)))
                << log.Lines.join(QLatin1Char('\n')).toStdString();
        }
    }
    // S1 came from the case that was stopped: its page was stored and S2 was not asked for. The
    // other cases stored no letter.
    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR STARTING WITH 'S'")).toInt(), 1);
}
