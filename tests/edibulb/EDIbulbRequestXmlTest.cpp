// The requests as they go out: the four requests of the exchange built with
// the window's routines (fixed clock) and rewritten by its hooks, against the
// texts in golden/ (QUIVANE_WRITE_GOLDEN=1 writes them anew), and the layout
// rules one by one.
#include "EDIbulbTestDb.h"

#include "bindings/edibulb/EDIbulbTypes.h"
#include "edibulb/EDIbulbRequestXml.h"
#include "platform/soap/SoapEnvelope.h"
#include "tests/support/FakeSoapServer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The file is opened without text mode, so the comparison is byte for byte, line ends included. A
// writing run returns before the comparison and so proves nothing about the text. A failed ASSERT
// leaves only this helper; the calling test goes on with its next check.
void checkGolden(const QByteArray &text, const char *name)
{
    // One test checks four texts through this helper, so the name has to stand in the failure
    // message.
    SCOPED_TRACE(name);
    QFile file(QStringLiteral(QUIVANE_SOURCE_DIR "/tests/edibulb/golden/%1.xml").arg(QLatin1String(name)));
    // An unset variable or one that holds no number counts as 0, so a value such as "yes" still
    // compares; a number other than 0 writes.
    if (qEnvironmentVariableIntValue("QUIVANE_WRITE_GOLDEN")) {
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    // Both sides become std::string so that a failure prints readable text instead of a byte
    // container.
    EXPECT_EQ(text.toStdString(), file.readAll().toStdString());
}

// Every element of the text as "prefix:name {namespace}" in document order, and its texts.
struct TElements
{
    QStringList names;
    QStringList texts;
    bool wellFormed = false;
};

// Walks the tokens once. Characters are collected until any other token arrives, which closes the
// text gathered so far; a start element then adds its name. On malformed input the reader stops at
// the error, so the lists hold only what came before it and wellFormed stays false. Check that
// flag before trusting the lists.
TElements elements(const QByteArray &xml)
{
    TElements out;
    QXmlStreamReader r(xml);
    QString text; // adjacent sections make one text
    while (!r.atEnd()) {
        r.readNext();
        // A text with "]]>" is written as two CDATA sections, here "Kweker <b> & ]]" and "> Zn".
        // Adding both to one string before the flush gives the text back whole.
        if (r.isCharacters()) {
            text += r.text();
            continue;
        }
        // Trimming only decides whether there is a text at all, so that blanks between elements
        // are dropped; a text that is kept keeps its own blanks.
        if (!text.trimmed().isEmpty()) out.texts << text;
        text.clear();
        // The name is stored with its prefix and with the namespace that prefix resolves to, so a
        // right prefix bound to a wrong namespace shows up as well.
        if (r.isStartElement())
            out.names << r.qualifiedName().toString() + QStringLiteral(" {") + r.namespaceUri().toString() +
                             QLatin1Char('}');
    }
    out.wellFormed = !r.hasError();
    return out;
}

std::unique_ptr<IDType> id(const char *text)
{
    auto i = std::make_unique<IDType>();
    i->FText = QLatin1String(text);
    return i;
}

std::unique_ptr<TextType2> text2(const QString &text)
{
    auto t = std::make_unique<TextType2>();
    t->FText = text;
    return t;
}

// Without a unit the unitCode attribute is never assigned, and that choice decides the layout: the
// package's 15 goes out as ebram:Quantity, the 300 PCE as a plain Quantity with unitCode.
std::unique_ptr<QuantityType> quantity(const char *value, const char *unit = nullptr)
{
    auto q = std::make_unique<QuantityType>();
    q->FText = std::make_unique<soap::TXSDecimal>(QLatin1String(value));
    if (unit) q->AssignunitCode(QLatin1String(unit));
    return q;
}

// A delivery with a priced package, quantities with and without a unit code and
// texts that hold markup.
std::unique_ptr<PutDeliveryRequest> putDelivery(TEDIbulbForm &w)
{
    // The tree is built from loose parts, each moved into its parent once it is filled. After such
    // a move the local pointer is empty, so anything added to a part has to be added before its
    // move.
    auto request = std::make_unique<PutDeliveryRequest>();
    request->FHeader =
        w.NewEDIbulbHeader(QStringLiteral("vx"), QStringLiteral("geheim"), QStringLiteral("N1"),
                           QStringLiteral("2"), QStringLiteral("8712345678901"), nullptr);
    request->FBody = std::make_unique<Body8>();
    request->FBody->AssignAgentParty(w.NewAgentParty(QStringLiteral("8710000000009"), nullptr));
    auto d = std::make_unique<DeliveryType2>();
    d->FDeliveryID = id("N1");
    d->FDeliveryDateTime = std::make_unique<DateTimeType>();
    d->FDeliveryDateTime->Assignformat(QStringLiteral("304"));
    d->FDeliveryDateTime->FText = QStringLiteral("20240401080000+02:00");
    d->FDocumentStatus = std::make_unique<CodeType>();
    d->FDocumentStatus->FText = QStringLiteral("9");
    d->FDocumentType = std::make_unique<CodeType>();
    d->FDocumentType->FText = QStringLiteral("351");
    d->FSellerParty = w.NewSellerParty(QStringLiteral("8712345678901"), nullptr);
    // The name holds "<", "&" and "]]>" together. The last one would end a CDATA section early, so
    // it shows whether the section is split in the right place.
    d->FSellerParty->AssignName_(text2(WrapCDATA(QStringLiteral("Kweker <b> & ]]> Zn"))));
    d->FBuyerParty = w.NewBuyerParty(QStringLiteral("8710000000001"), nullptr);
    auto line = std::make_unique<DeliveryLineType>();
    line->FDeliveryLineID = id("1");
    line->FMutationDateTime = std::make_unique<DateTimeType>();
    line->FMutationDateTime->FText = QStringLiteral("20240401080000+02:00");
    line->FDocumentStatus = std::make_unique<CodeType>();
    line->FDocumentStatus->FText = QStringLiteral("9");
    Array_Of_TextType2 remarks;
    // This text is not passed through WrapCDATA, in contrast to the name and the description, so
    // its markup has to arrive escaped as &lt;b&gt;.
    remarks.push_back(text2(QStringLiteral("Let op <b>vet</b>")));
    line->AssignFreeText(std::move(remarks));
    line->FProduct = std::make_unique<ProductType2>();
    line->FProduct->AssignIndustryAssignedID(id("1001"));
    line->FProduct->AssignDescriptionText(text2(WrapCDATA(QStringLiteral("Tulp <geel>"))));
    line->FProduct->FTypeCode = text2(QStringLiteral("BOL"));
    line->FOrderedQuantity = quantity("1000", "PCE");
    auto details = std::make_unique<DeliveryDetailsType>();
    // The numbers agree with each other: the package quantity 20 times the 15 in the package gives
    // the 300 here.
    details->FQuantity = quantity("300", "PCE");
    auto packing = std::make_unique<PackingType2>();
    packing->FPackage_ = std::make_unique<PackageType2>();
    auto code = std::make_unique<CodeType>();
    code->FText = QStringLiteral("1");
    packing->FPackage_->AssignTypeCode(std::move(code));
    packing->FPackage_->AssignQuantity(quantity("15"));
    packing->AssignPackageQuantity(quantity("20"));
    auto price = std::make_unique<PriceType2>();
    auto amount = std::make_unique<AmountType2>();
    // The amount is made from text, and the layout test looks for exactly "1.50", so the trailing
    // zero must survive the writing.
    amount->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("1.50"));
    amount->AssigncurrencyCode(ISO3AlphaCurrencyCodeContentType2::EUR);
    price->AssignChargeAmount(std::move(amount));
    price->AssignBasisQuantity(quantity("1"));
    packing->AssignPackagePrice(std::move(price));
    Array_Of_PackingType2 packings;
    // The packing is moved in, hence its package, quantity and price are all set above this line.
    packings.push_back(std::move(packing));
    details->AssignPacking(std::move(packings));
    line->FDeliveryDetails.push_back(std::move(details));
    d->FDeliveryLine.push_back(std::move(line));
    request->FBody->FDelivery = std::move(d);
    return request;
}

// Does what a call does up to the point of sending, without a server: the envelope is written
// first and the hook then changes those bytes in place. The hook is a member of the window, so a
// form is needed, and its first argument is left empty here.
QByteArray rewritten(const soap::TRemotable &request,
                     void (TEDIbulbForm::*hook)(const QString &, QByteArray &), TEDIbulbForm &w)
{
    QByteArray text = soap::WriteSOAPEnvelope(request);
    (w.*hook)(QString(), text);
    return text;
}

} // namespace

// Three requests are put together here and run through their hooks. The fourth is built inside
// GetDeliveryConfirms, so its text is taken from what the loopback server received.
TEST_F(EDIbulbFormTest, TheFourRequestsGoOutInTheServicesLayout)
{
    TEDIbulbForm &w = shown(Agent9);
    // The field belongs to the window's open query and gives the time of the row that is current
    // when it is read.
    TField *sellerTime = w.IVBsFDQuery->FieldByName(QStringLiteral("MUTATIONDATETIME"));

    GetOrderRequest order;
    order.FHeader = w.NewEDIbulbHeader(QStringLiteral("vx"), QStringLiteral("geheim"), QStringLiteral("123"),
                                       QStringLiteral("123"), QStringLiteral("8712345678901"), w.MemoInfo);
    order.FBody = std::make_unique<Body16>();
    order.FBody->AssignAgentParty(w.NewAgentParty(QStringLiteral("8710000000009"), w.MemoInfo));
    // The seller's question carries no document number but a time to ask from; the memo line
    // checked below is written by this call.
    order.FBody->FGetOrderDetails =
        w.NewGetRequestDetails(QString(), QStringLiteral("8712345678901"), w.MemoInfo, sellerTime, ttSELLER);
    const QByteArray orderText = rewritten(order, &TEDIbulbForm::HTTPRIO_GetOrderRequestBeforeExecute, w);
    checkGolden(orderText, "GetOrderRequest");
    EXPECT_TRUE(memo().contains(QStringLiteral("Vraag om koopbrieven vanaf: 15-1-2024 11:00:00")));

    GetOrderResponseRequest response;
    response.FHeader =
        w.NewEDIbulbHeader(QStringLiteral("vx"), QStringLiteral("geheim"), QStringLiteral("123"),
                           QStringLiteral("123"), QStringLiteral("8712345678901"), w.MemoInfo);
    response.FBody = std::make_unique<Body17>();
    response.FBody->AssignAgentParty(w.NewAgentParty(QStringLiteral("8710000000009"), w.MemoInfo));
    // The other form of the question: a document number, no time field and ttBUYER. The same GLN
    // that was the seller's above is now told as "Koper GLN" in the memo.
    response.FBody->FGetOrderResponseDetails = w.NewGetRequestDetails(
        QStringLiteral("KB1"), QStringLiteral("8712345678901"), w.MemoInfo, nullptr, ttBUYER);
    checkGolden(rewritten(response, &TEDIbulbForm::HTTPRIO_GetOrderResponseRequestBeforeExecute, w),
                "GetOrderResponseRequest");
    EXPECT_TRUE(memo().contains(QStringLiteral("Opgevraagd Document Nr.: KB1")));
    EXPECT_TRUE(memo().contains(QStringLiteral("Koper GLN: 8712345678901")));

    const auto put = putDelivery(w);
    const QByteArray putText = rewritten(*put, &TEDIbulbForm::HTTPRIO_PutDeliveryRequestBeforeExecute, w);
    checkGolden(putText, "PutDeliveryRequest");

    // The delivery confirmations as the loopback service receives them.
    testsupport::TFakeSoapServer server;
    // The address changes while the window is already open, so the window is closed and shown
    // again before it asks for the confirmations.
    exec(QStringLiteral("UPDATE IVBS SET SOAPURL = '%1' WHERE ID = 9").arg(server.Url()));
    w.FormClose();
    w.FormShow();
    w.GetDeliveryConfirms();
    // This has to be an ASSERT, since the next line reads the first request.
    ASSERT_EQ(server.Requests().size(), 1u);
    checkGolden(server.Requests()[0].Body, "GetDeliveryConfirmRequest");
    // The password went into the header routines together with the memo, so it must not turn up
    // there. Joining the lines lets one search cover them all.
    EXPECT_FALSE(memo().join(QLatin1Char('\n')).contains(QStringLiteral("geheim")));
}

// A party never asked before is asked for every letter, and a reply of unknown length is counted
// without a total.
TEST_F(EDIbulbFormTest, AFirstAskAndAReplyOfUnknownLengthAreToldInWords)
{
    TEDIbulbForm &w = shown(Agent9);
    (void)w.NewGetRequestDetails(QString(), QStringLiteral("8712345678901"), w.MemoInfo, nullptr, ttSELLER);
    // No time field was given, which the memo tells as "from the beginning" instead of as a date.
    EXPECT_TRUE(memo().contains(QStringLiteral("Vraag om koopbrieven vanaf het begin")));
    // A TDateTime of 0 is 30 December 1899, so that year in the memo would mean that an absent
    // time had been formatted as a date.
    EXPECT_FALSE(memo().join(QLatin1Char('\n')).contains(QStringLiteral("1899")));

    // The first number is what has arrived, the second the total. A total of 0 stands for unknown
    // and drops the "van" part; 676 with 1352 gives "676 van 1352".
    w.HTTPRIO_GetOrderRequestHTTPWebNode1ReceivingData(676, 0);
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Bytes ontvangen: 676"));
    w.HTTPRIO_GetOrderRequestHTTPWebNode1ReceivingData(676, 1352);
    EXPECT_EQ(w.StatusPanel0->text(), QStringLiteral("Bytes ontvangen: 676 van 1352"));
}

// Looks for single fragments instead of whole texts, so a failure names the rule that broke. One
// order request and one delivery request together cover the prefixes, the attributes, the CDATA
// sections and the envelope.
TEST_F(EDIbulbFormTest, TheLayoutRulesOfTheRequests)
{
    TEDIbulbForm &w = shown(Agent9);
    GetOrderRequest order;
    order.FHeader = w.NewEDIbulbHeader(QStringLiteral("vx"), QStringLiteral("geheim"), QStringLiteral("123"),
                                       QStringLiteral("123"), QStringLiteral("8712345678901"), nullptr);
    order.FBody = std::make_unique<Body16>();
    order.FBody->AssignAgentParty(w.NewAgentParty(QStringLiteral("8710000000009"), nullptr));
    // The details are kept apart until the buyer is added; once moved into the body they can no
    // longer be reached through this pointer.
    auto details =
        w.NewGetRequestDetails(QString(), QStringLiteral("8712345678901"), nullptr,
                               w.IVBsFDQuery->FieldByName(QStringLiteral("MUTATIONDATETIME")), ttSELLER);
    // The buyer is added by hand so that one text holds an agent, a seller and a buyer, whose
    // PrimaryID prefixes differ.
    details->AssignBuyerParty(w.NewBuyerParty(QStringLiteral("8710000000001"), nullptr));
    order.FBody->FGetOrderDetails = std::move(details);
    const QByteArray get = rewritten(order, &TEDIbulbForm::HTTPRIO_GetOrderRequestBeforeExecute, w);
    const QByteArray put =
        rewritten(*putDelivery(w), &TEDIbulbForm::HTTPRIO_PutDeliveryRequestBeforeExecute, w);

    const QString ram = edibulbxml::RABIE3, ebram = edibulbxml::EBRABIE2;
    // Each row points to one of the two texts above, which therefore have to live as long as the
    // table.
    struct Case
    {
        const QByteArray *text;
        const char *part;
    };
    const Case present[] = {
        // The envelope declares SOAP-ENV only, the body is bare, the request element declares the rest.
        {&get,
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
         "<GetOrderRequest xmlns:ram=\"urn:un:unece:uncefact:data:standard:"
         "ReusableAggregateBusinessInformationEntity:3\" xmlns=\"http://www.edibulb.nl/XML/Order:2\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:ebram=\"urn:ebl:edibulb:xml:data:"
         "draft:ReusableAggregateBusinessInformationEntity:2\" xsi:schemaLocation=\"http://www.edibulb.nl/"
         "XML/Order:2 http://www.edibulb.nl/XML/Order/Order-2_00.xsd\">"},
        {&get, "<ebram:UserName>vx</ebram:UserName>"},
        {&get, "<ebram:MessageID schemeDataURI=\"8712345678901\">123</ebram:MessageID>"},
        // The agent party's PrimaryID is ebram, the seller's and buyer's ram.
        {&get, "<AgentParty><ebram:PrimaryID schemeID=\"251\" "
               "schemeAgencyName=\"EBC\">8710000000009</ebram:PrimaryID>"},
        {&get, "<ebram:SellerParty><ram:PrimaryID schemeID=\"251\" schemeAgencyName=\"EBC\">8712345678901"},
        {&get, "<ebram:BuyerParty><ram:PrimaryID schemeID=\"251\" schemeAgencyName=\"EBC\">8710000000001"},
        {&get, "<MutationDateTime format=\"304\">20240115100001+01:00</MutationDateTime>"},
        // A priced package: ebram elements, the currency without prefix.
        {&put, "<ebram:PackagePrice><ebram:ChargeAmount currencyCode=\"EUR\">1.50</ebram:ChargeAmount>"
               "<ebram:BasisQuantity>1</ebram:BasisQuantity></ebram:PackagePrice>"},
        // Quantity without attributes is ebram, with a unit code it is not.
        {&put, "<ebram:Quantity>15</ebram:Quantity>"},
        {&put, "<Quantity unitCode=\"PCE\">300</Quantity>"},
        {&put, "<ebram:PackageQuantity>20</ebram:PackageQuantity>"},
        // Wrapped texts are real CDATA sections ("]]>" split), the remark's markup stays escaped.
        {&put, "<ebram:DescriptionText><![CDATA[Tulp <geel>]]></ebram:DescriptionText>"},
        {&put, "<ram:Name><![CDATA[Kweker <b> & ]]]]><![CDATA[> Zn]]></ram:Name>"},
        {&put, "<FreeText>Let op &lt;b&gt;vet&lt;/b&gt;</FreeText>"},
        {&put, "<ebram:IndustryAssignedID>1001</ebram:IndustryAssignedID>"},
        {&put, "<ebram:TypeCode>BOL</ebram:TypeCode>"},
    };
    // EXPECT keeps the loop going, so one run reports every fragment that is absent, each followed
    // by the full text it was sought in.
    for (const Case &c : present)
        EXPECT_TRUE(c.text->contains(c.part)) << c.part << "\n" << c.text->toStdString();
    // Rules that hold for both requests: the text ends in CR LF, and neither the NS1 prefix nor
    // the xsd declaration is left after the rewriting.
    for (const QByteArray *t : {&get, &put}) {
        EXPECT_TRUE(t->endsWith("\r\n"));
        EXPECT_FALSE(t->contains("NS1:"));
        EXPECT_FALSE(t->contains("xmlns:xsd"));
    }

    // Read back, the texts are what was written.
    const TElements e = elements(put);
    // Stops here on malformed text, because the lists would then be cut off at the error and the
    // checks below would mislead.
    ASSERT_TRUE(e.wellFormed);
    // One text went out as split CDATA and the other escaped; read back, both have to be the plain
    // strings that putDelivery put in.
    EXPECT_TRUE(e.texts.contains(QStringLiteral("Kweker <b> & ]]> Zn")));
    EXPECT_TRUE(e.texts.contains(QStringLiteral("Let op <b>vet</b>")));
    // The fragments above show only prefixes. Here the reader has resolved them, so the two
    // PrimaryID kinds are also proven to lie in two different namespaces.
    EXPECT_TRUE(e.names.contains(QStringLiteral("ebram:PrimaryID {") + ebram + QLatin1Char('}')));
    EXPECT_TRUE(e.names.contains(QStringLiteral("ram:PrimaryID {") + ram + QLatin1Char('}')));
    // DeliveryLine has no prefix and takes its namespace from the default declaration on the
    // request element.
    EXPECT_TRUE(e.names.contains(QStringLiteral("DeliveryLine {") + edibulbxml::DeliveryNamespace() +
                                 QLatin1Char('}')));
}

// Four ways to be no request: plain words, crossed tags, a document type declaration, and an
// Envelope element in a namespace that is not SOAP's. Each must come back unchanged to the byte,
// not half rewritten.
TEST(EDIbulbRequestLayout, TextsThatAreNoEnvelopePassUnchanged)
{
    for (const QByteArray &in :
         {QByteArray("geen xml"), QByteArray("<a><b></a>"), QByteArray("<!DOCTYPE a><a/>"),
          QByteArray("<x:Envelope xmlns:x=\"urn:o\"/>")})
        EXPECT_EQ(edibulbxml::RewriteRequest(in, edibulbxml::FixGetRequestXml(), QStringLiteral("A"),
                                             edibulbxml::OrderNamespace(), edibulbxml::OrderSchema()),
                  in);
}

// Uses a small handwritten envelope, so the rename table is tested apart from the window and the
// bindings.
TEST(EDIbulbRequestLayout, TheGetDeliveryRequestTakesLinePartyAndMutationPrefixes)
{
    // NameText stands next to Name to show that a rename takes the whole element name: the first
    // gets ebram, the second ram. Two PrimaryID elements follow each other because their prefix
    // depends on their order.
    const QByteArray in =
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><GetDeliveryRequest xmlns=\"urn:any\"><Body><NameText>n</NameText><Name>m</Name>"
        "<MutationDateTime>t</MutationDateTime><SellerParty/><PrimaryID>1</PrimaryID><PrimaryID>2</PrimaryID>"
        "<Quantity>3</Quantity></Body></GetDeliveryRequest></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const QByteArray out = edibulbxml::RewriteRequest(
        in, edibulbxml::FixGetDeliveryRequestXml(), QStringLiteral("GetDeliveryRequest"),
        edibulbxml::DeliveryNamespace(), edibulbxml::DeliverySchema());
    // Of the two PrimaryID elements the first becomes ebram and the second ram. Quantity stays
    // bare here although it has no attributes, unlike in the delivery request, and the declaration
    // gains its encoding.
    for (const char *part : {"<ebram:NameText>n</ebram:NameText>", "<ram:Name>m</ram:Name>",
                             "<ebram:MutationDateTime>t</ebram:MutationDateTime>", "<ebram:SellerParty/>",
                             "<ebram:PrimaryID>1</ebram:PrimaryID><ram:PrimaryID>2</ram:PrimaryID>",
                             "<Quantity>3</Quantity>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"})
        EXPECT_TRUE(out.contains(part)) << part << "\n" << out.toStdString();
}

// The three reply hooks have to give the same bytes: a UTF-8 byte order mark in front, each LF
// turned into CR LF, and a line end after the last tag.
TEST_F(EDIbulbFormTest, RepliesAreReencodedAndTheDeliveryReplyIsShown)
{
    TEDIbulbForm &w = window();
    const QByteArray reply = "<?xml version=\"1.0\"?>\n<a>\xC3\xA9</a>";
    // Each hook changes its argument in place, so each gets a copy of its own and the untouched
    // reply remains for comparison.
    QByteArray delivered = reply, confirmed = reply, order = reply;
    w.HTTPRIO_PutDeliveryRequestAfterExecute(QString(), delivered);
    w.HTTPRIO_GetDeliveryConfirmRequestAfterExecute(QString(), confirmed);
    w.HTTPRIO_GetOrderRequestAfterExecute(QString(), order);
    // The two bytes of the accented letter stay as they were; encoding them a second time would
    // make four of them.
    const QByteArray expected = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>\xC3\xA9</a>\r\n";
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(confirmed, expected);
    EXPECT_EQ(order, expected);
    // The memo shows the reply as it came in, without the byte order mark and without the added
    // last line end.
    EXPECT_EQ(w.SOAPxmlMemo->toPlainText(), QString::fromUtf8(reply));
}
