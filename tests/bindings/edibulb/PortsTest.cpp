#include "BindingFixture.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "platform/soap/SoapErrors.h"
#include "tests/support/FakeSoapServer.h"

#include <gtest/gtest.h>

using namespace EdibulbTest;
using testsupport::TFakeSoapServer;

namespace {

// A reply class of the test's own, registered under the response elements
// ahead of the binding's types: a list of order numbers.
class TOrderNumbers : public soap::TRemotable
{
public:
    std::vector<std::unique_ptr<TextType2>> FOrder;
    const soap::TClassInfo &classInfo() const override { return ClassInfo; }
    static const soap::TTypeInfo TypeInfo;
    static const soap::TClassInfo ClassInfo;
};
class TConfirmNumbers : public TOrderNumbers
{
public:
    const soap::TClassInfo &classInfo() const override { return ClassInfo; }
    static const soap::TTypeInfo TypeInfo;
    static const soap::TClassInfo ClassInfo;
};

template <class T> std::unique_ptr<soap::TRemotable> create()
{
    return std::make_unique<T>();
}
const soap::TTypeInfo kOrderArray{"Array_Of_TextType2", soap::TTypeKind::DynArray, nullptr, nullptr,
                                  &TextType2::TypeInfo};
const soap::TArrayAccess<TOrderNumbers, TextType2, &TOrderNumbers::FOrder> kOrderAccess;
const soap::TMemberInfo kMembers[] = {
    {"Order", soap::TMemberForm::Element, &kOrderArray, false, true, &kOrderAccess}};

} // namespace

const soap::TTypeInfo TOrderNumbers::TypeInfo{"TOrderNumbers", soap::TTypeKind::Class,
                                              &TOrderNumbers::ClassInfo};
const soap::TClassInfo TOrderNumbers::ClassInfo{
    &TOrderNumbers::TypeInfo, nullptr, &create<TOrderNumbers>, kMembers, 1, soap::TScalarKind::None};
const soap::TTypeInfo TConfirmNumbers::TypeInfo{"TConfirmNumbers", soap::TTypeKind::Class,
                                                &TConfirmNumbers::ClassInfo};
const soap::TClassInfo TConfirmNumbers::ClassInfo{
    &TConfirmNumbers::TypeInfo, &TOrderNumbers::ClassInfo, &create<TConfirmNumbers>, nullptr, 0,
    soap::TScalarKind::None};

namespace {

class EdibulbCall : public ::testing::Test
{
protected:
    EdibulbCall() : rio(interfaces, types)
    {
        types.RegisterXSClass(TOrderNumbers::ClassInfo, kOrder2, QStringLiteral("TOrderNumbers"),
                              QStringLiteral("GetOrderResponse"));
        types.RegisterXSClass(TConfirmNumbers::ClassInfo, kDelivery2, QStringLiteral("TConfirmNumbers"),
                              QStringLiteral("GetDeliveryConfirmResponse"));
        RegisterEDIbulbBindings(interfaces, types);
        server.SetAccount("ivb-user", "ivb-pw");
        rio.URL = server.Url();
        rio.UserName = QStringLiteral("ivb-user");
        rio.Password = QStringLiteral("ivb-pw");
    }

    template <class Request> std::unique_ptr<Request> request(std::unique_ptr<GetRequestDetailsType> &details)
    {
        auto r = std::make_unique<Request>();
        r->FHeader = Make<HeaderType>();
        r->FHeader->FMessageID = Id(QStringLiteral("123"));
        r->FHeader->FMessageDateTime = Make<DateTimeType>();
        details = Make<GetRequestDetailsType>();
        return r;
    }

    // The Body's children of the request the server received last.
    std::vector<const soap::TXmlNode *> bodyChildren()
    {
        const auto seen = server.Requests();
        if (seen.empty()) return {};
        m_tree = soap::ParseXmlTree(seen.back().Body);
        std::vector<const soap::TXmlNode *> out;
        if (const soap::TXmlNode *body = m_tree->child(QStringLiteral("Body")))
            for (const auto &c : body->Children)
                out.push_back(c.get());
        return out;
    }

    TFakeSoapServer server;
    soap::TInvokableClassRegistry interfaces;
    soap::TRemotableTypeRegistry types;
    soap::THTTPRIO rio;
    std::unique_ptr<soap::TXmlNode> m_tree;
};

QStringList childNames(const soap::TXmlNode &n)
{
    QStringList names;
    for (const auto &c : n.Children)
        names << c->LocalName;
    return names;
}

} // namespace

TEST(EdibulbPorts, SixPortsWithTheirNamespacesActionsAndOptions)
{
    soap::TInvokableClassRegistry interfaces;
    soap::TRemotableTypeRegistry types;
    RegisterEDIbulbBindings(interfaces, types);
    const struct
    {
        const soap::TIntfMetaData *port;
        const char *ns, *operation, *action;
        bool docLit;
    } rows[] = {
        {&LogisticsCustomerPorts::MetaData, "/Logistics/PortDefinitions", "PutDeliveryConfirm",
         "/logistics/Customer/Delivery_2p0/PutDeliveryConfirm", true},
        {&LogisticsSupplierPorts::MetaData, "/Logistics/PortDefinitions", "GetDeliveryConfirm",
         "/logistics/Supplier/Delivery_2p0/GetDeliveryConfirm", true},
        {&FinancialCustomerPorts::MetaData, "/Financial/PortDefinitions", "GetInvoice", nullptr, false},
        {&FinancialSupplierPorts::MetaData, "/Financial/PortDefinitions", "GetInvoice",
         "/financial/Supplier/Invoice_2p0/GetInvoice", true},
        {&CommercialCustomerPorts::MetaData, "/Commercial/PortDefinitions", "GetOrderResponse",
         "/commercial/Customer/Order_2p0/GetOrderResponse", true},
        {&CommercialSupplierPorts::MetaData, "/Commercial/PortDefinitions", "GetOrder",
         "/commercial/Supplier/Order_2p0/GetOrder", true},
    };
    ASSERT_EQ(interfaces.Count(), std::size(rows));
    ASSERT_EQ(EDIbulbPorts().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto &r = rows[i];
        SCOPED_TRACE(r.port->Name);
        EXPECT_EQ(EDIbulbPorts()[i], r.port);
        const auto entry = interfaces.Entry(r.port->IID);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Namespace, EDIbulbNamespaceBase + QLatin1String(r.ns));
        EXPECT_TRUE(entry->Options.contains(soap::ioHasDefaultSOAPAction));
        EXPECT_EQ(entry->Options.contains(soap::ioDocument), r.docLit);
        EXPECT_EQ(entry->Options.contains(soap::ioLiteral), r.docLit);
        EXPECT_FALSE(entry->Options.contains(soap::ioSOAP12));
        EXPECT_EQ(interfaces.SOAPAction(r.port->IID, QLatin1String(r.operation)),
                  r.action ? EDIbulbServiceBase + QLatin1String(r.action) : QString());
    }
    EXPECT_EQ(QUuid(QStringLiteral("{6ab95e59-f396-d0b1-2097-f305ca88f131}")),
              LogisticsSupplierPorts::MetaData.IID);
    EXPECT_EQ(EDIbulbOperations().size(), 10u);
    EXPECT_EQ(types.Count(), Registry().Count());
}

TEST(EdibulbPorts, StartUpRegistersOnce)
{
    RegisterEDIbulbBindings();
    const std::size_t ports = soap::InvRegistry().Count();
    const std::size_t typeCount = soap::RemTypeRegistry().Count();
    auto codes = [] {
        auto &reg = soap::RemTypeRegistry();
        for (std::size_t i = 0; i < reg.Count(); ++i)
            if (reg.Entry(i).Info == &TypeInfo_DocumentNameCodeContentType2)
                return reg.Entry(i).PropNameMap.size();
        return std::size_t(0);
    };
    const std::size_t pairs = codes();
    RegisterEDIbulbBindings();
    EXPECT_EQ(ports, 6u);
    EXPECT_EQ(soap::InvRegistry().Count(), ports);
    EXPECT_EQ(soap::RemTypeRegistry().Count(), typeCount);
    EXPECT_EQ(codes(), pairs); // the code texts were not added a second time
    EXPECT_EQ(pairs, 652u);
}

TEST_F(EdibulbCall, GetOrderSendsTheRequestElementInOrder2WithTheOperationsAction)
{
    server.On(EDIbulbServiceBase.toUtf8() + "/commercial/Supplier/Order_2p0/GetOrder",
              [](const TFakeSoapServer::TRequest &) {
                  return TFakeSoapServer::TReply{
                      200, TFakeSoapServer::Envelope(
                               "<GetOrderResponse xmlns=\"" + kOrder2.toUtf8() +
                               "\"><Order>KB-1</Order><Order>KB-2</Order></GetOrderResponse>")};
              });
    std::unique_ptr<GetRequestDetailsType> details;
    auto req = request<GetOrderRequest>(details);
    req->FBody = Make<Body16>();
    req->FBody->FGetOrderDetails = std::move(details);

    CommercialSupplierPorts port(rio);
    const auto reply = soap::TakeAs<TOrderNumbers>(port.GetOrder(*req));
    ASSERT_EQ(reply->FOrder.size(), 2u);
    EXPECT_EQ(reply->FOrder[1]->FText, QStringLiteral("KB-2"));

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].SOAPAction,
              "\"" + EDIbulbServiceBase.toUtf8() + "/commercial/Supplier/Order_2p0/GetOrder\"");
    EXPECT_EQ(seen[0].Authorization, "Basic " + QByteArray("ivb-user:ivb-pw").toBase64());
    const auto children = bodyChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->LocalName, QStringLiteral("GetOrderRequest"));
    EXPECT_EQ(children[0]->NamespaceUri, kOrder2);
    EXPECT_EQ(childNames(*children[0]), (QStringList{"Header", "Body"}));
    EXPECT_FALSE(seen[0].Body.contains(":type="));
}

TEST_F(EdibulbCall, GetDeliveryConfirmOnTheLogisticsSupplierPort)
{
    const QByteArray action =
        EDIbulbServiceBase.toUtf8() + "/logistics/Supplier/Delivery_2p0/GetDeliveryConfirm";
    server.On(action,
              TFakeSoapServer::TReply{200, TFakeSoapServer::Envelope(
                                               "<GetDeliveryConfirmResponse xmlns=\"" + kDelivery2.toUtf8() +
                                               "\"><Order>N-7</Order></GetDeliveryConfirmResponse>")});
    std::unique_ptr<GetRequestDetailsType> details;
    auto req = request<GetDeliveryConfirmRequest>(details);
    req->FBody = Make<Body3>();
    req->FBody->FGetDeliveryConfirmDetails = std::move(details);

    LogisticsSupplierPorts port(rio);
    const auto reply = soap::TakeAs<TConfirmNumbers>(port.GetDeliveryConfirm(*req));
    ASSERT_EQ(reply->FOrder.size(), 1u);
    EXPECT_EQ(server.Requests().at(0).SOAPAction, '"' + action + '"');
    const auto children = bodyChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->LocalName, QStringLiteral("GetDeliveryConfirmRequest"));
    EXPECT_EQ(children[0]->NamespaceUri, kDelivery2);

    // The request of another operation is refused before anything is sent.
    auto order = std::make_unique<GetOrderRequest>();
    EXPECT_THROW(port.PutDelivery(*order), soap::ESOAPCallError);
    EXPECT_THROW(port.GetDeliveryConfirm(*order), soap::ESOAPCallError);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(EdibulbCall, FinancialCustomerPortsLosesDocumentLiteralAndSendsNothing)
{
    rio.ConverterOptions = {soap::soDocument, soap::soLiteralParams, soap::soUTF8InHeader};
    FinancialCustomerPorts port(rio);
    EXPECT_FALSE(rio.ConverterOptions.contains(soap::soDocument));
    EXPECT_FALSE(rio.ConverterOptions.contains(soap::soLiteralParams));
    EXPECT_TRUE(rio.ConverterOptions.contains(soap::soUTF8InHeader));
    EXPECT_EQ(rio.SOAPAction(QStringLiteral("GetInvoice")), QString());

    // Bound to a document/literal port again, the options return.
    CommercialSupplierPorts commercial(rio);
    EXPECT_TRUE(rio.ConverterOptions.contains(soap::soDocument));
    EXPECT_TRUE(rio.ConverterOptions.contains(soap::soLiteralParams));
    (void)commercial;

    FinancialCustomerPorts again(rio);
    auto invoice = std::make_unique<GetInvoiceRequest>();
    try {
        again.GetInvoice(*invoice);
        ADD_FAILURE() << "sent";
    } catch (const soap::ESOAPCallError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("document/literal"))) << e.message().toStdString();
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(EdibulbCall, UncalledOperationsTakeAndReturnTheirMessageClasses)
{
    // PutOrder on the commercial customer port: the typed request goes out as
    // PutOrderRequest in order2, the reply comes back as a PutOrderResponse.
    const QByteArray action = EDIbulbServiceBase.toUtf8() + "/commercial/Customer/Order_2p0/PutOrder";
    server.On(action, TFakeSoapServer::TReply{
                          200, TFakeSoapServer::Envelope("<PutOrderResponse xmlns=\"" + kOrder2.toUtf8() +
                                                         "\"><Body><OrderResponse><OrderID>O-9</OrderID>"
                                                         "</OrderResponse></Body></PutOrderResponse>")});
    auto req = std::make_unique<PutOrderRequest>();
    req->FHeader = Make<HeaderType>();
    req->FBody = Make<Body15>();
    req->FBody->FOrder = Make<OrderType>();
    CommercialCustomerPorts port(rio);
    const std::unique_ptr<PutOrderResponse> reply = port.PutOrder(*req);
    ASSERT_TRUE(reply && reply->FBody && reply->FBody->FOrderResponse &&
                reply->FBody->FOrderResponse->FOrderID);
    EXPECT_EQ(reply->FBody->FOrderResponse->FOrderID->FText, QStringLiteral("O-9"));
    EXPECT_FALSE(reply->FBody->HasAgentParty());
    const auto children = bodyChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->LocalName, QStringLiteral("PutOrderRequest"));
    EXPECT_EQ(children[0]->NamespaceUri, kOrder2);
    EXPECT_EQ(childNames(*children[0]), (QStringList{"Header", "Body"}));
}
