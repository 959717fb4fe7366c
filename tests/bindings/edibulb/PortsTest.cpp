/*
 * Checks the six SOAP ports from two sides: what registration records about them, and what a call
 * sends and hands back. The fixture ties a fake server to a THTTPRIO with registries of its own. A
 * test scripts a reply for one SOAPAction, builds a port on that rio, calls it and inspects the
 * request the server kept. Building a port sets options on the rio, so the port built last decides
 * how a shared rio behaves.
 */
#include "TreeTools.h"

#include "bindings/edibulb/EDIbulbPorts.h"
#include "platform/soap/SoapErrors.h"
#include "tests/support/FakeSoapServer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace EdibulbTest;
using testsupport::TFakeSoapServer;

namespace {

// Members are built in declaration order: rio takes both registries, so they must stand before it,
// and they outlive it on destruction.
class EdibulbCall : public ::testing::Test
{
protected:
    EdibulbCall() : rio(interfaces, types)
    {
        RegisterEDIbulbBindings(interfaces, types);
        server.SetAccount("ivb-user", "ivb-pw");
        rio.URL = server.Url();
        rio.UserName = QStringLiteral("ivb-user");
        rio.Password = QStringLiteral("ivb-pw");
    }

    // The Body's children of the request the server received last.
    std::vector<const soap::TXmlNode *> bodyChildren()
    {
        // The parsed tree is kept in m_tree because the returned pointers point into it; a further
        // call replaces the tree and leaves earlier results dangling. With no request yet, or no
        // Body under the root, the result is empty.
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

// A called operation, by its port's member function: its request and response classes, and
// the call with a request that carries every member it can.
struct TTypedCall
{
    const soap::TClassInfo *Request;
    const soap::TClassInfo *Response;
    std::function<std::unique_ptr<soap::TRemotable>(soap::THTTPRIO &)> Call;
};

// Port, Request and Response are all deduced from the member pointer, so a table row names just
// the operation. The reply is returned as its base class to let operations with different response
// types share one table.
template <class Port, class Request, class Response>
TTypedCall typedCall(std::unique_ptr<Response> (Port::*operation)(const Request &))
{
    return {&Request::ClassInfo, &Response::ClassInfo,
            [operation](soap::THTTPRIO &rio) -> std::unique_ptr<soap::TRemotable> {
                // The port is built at call time, so the rio takes on this port's options right
                // before the request goes out.
                Port port(rio);
                // A new TreeFiller has no class marked as filled yet, so the first object of a
                // class gets its optional members too. The temporary request lives until the call
                // has returned.
                return (port.*operation)(*TreeFiller().Make<Request>());
            }};
}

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
    // Fatal checks, because the loop uses one index for both rows and EDIbulbPorts(); the rows
    // must stand in the order of that list.
    ASSERT_EQ(interfaces.Count(), std::size(rows));
    ASSERT_EQ(EDIbulbPorts().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto &r = rows[i];
        SCOPED_TRACE(r.port->Name);
        EXPECT_EQ(EDIbulbPorts()[i], r.port);
        const auto entry = interfaces.Entry(r.port->IID);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->Namespace, EDIbulbNamespaceBase + QLatin1String(r.ns));
        // Holds for the port without an action as well: the option is set, yet its lookup below
        // yields an empty string.
        EXPECT_TRUE(entry->Options.contains(soap::ioHasDefaultSOAPAction));
        EXPECT_EQ(entry->Options.contains(soap::ioDocument), r.docLit);
        EXPECT_EQ(entry->Options.contains(soap::ioLiteral), r.docLit);
        EXPECT_FALSE(entry->Options.contains(soap::ioSOAP12));
        EXPECT_EQ(interfaces.SOAPAction(r.port->IID, QLatin1String(r.operation)),
                  r.action ? EDIbulbServiceBase + QLatin1String(r.action) : QString());
    }
    // The loop looks ports up by their own IID, so a changed IID would pass there; this literal
    // pins one of them.
    EXPECT_EQ(QUuid(QStringLiteral("{6ab95e59-f396-d0b1-2097-f305ca88f131}")),
              LogisticsSupplierPorts::MetaData.IID);
    EXPECT_EQ(EDIbulbOperations().size(), 10u);
    EXPECT_EQ(types.Count(), Registry().Count());
}

TEST(EdibulbPorts, StartUpRegistersOnce)
{
    // These registries are shared by the whole process and may be filled already. The counts are
    // therefore taken after a first call and compared after a second, not measured as growth from
    // zero.
    RegisterEDIbulbBindings();
    const std::size_t ports = soap::InvRegistry().Count();
    const std::size_t typeCount = soap::RemTypeRegistry().Count();
    // Scans the registry afresh on each call and gives 0 when the type is absent, which the 652
    // below would expose.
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

TEST_F(EdibulbCall, CalledOperationsTakeAndReturnTheirMessageClasses)
{
    // Each of the four operations the exchange calls sends its request, with every member it can
    // carry, as the request element of its namespace under the operation's action, and reads the
    // reply whole into its response class: the kept responses come back member for member.
    const struct
    {
        const char *Action; // after EDIbulbServiceBase
        QString Namespace;
        TTypedCall Operation;
    } cases[] = {
        {"/logistics/Supplier/Delivery_2p0/PutDelivery", kDelivery2,
         typedCall(&LogisticsSupplierPorts::PutDelivery)},
        {"/logistics/Supplier/Delivery_2p0/GetDeliveryConfirm", kDelivery2,
         typedCall(&LogisticsSupplierPorts::GetDeliveryConfirm)},
        {"/commercial/Supplier/Order_2p0/GetOrder", kOrder2, typedCall(&CommercialSupplierPorts::GetOrder)},
        {"/commercial/Customer/Order_2p0/GetOrderResponse", kOrder2,
         typedCall(&CommercialCustomerPorts::GetOrderResponse)},
    };
    for (const auto &c : cases) {
        const TTypedCall &op = c.Operation;
        SCOPED_TRACE(op.Request->name());
        QFile file(GoldenPath(op.Response->name()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray golden = file.readAll();
        const QByteArray action = EDIbulbServiceBase.toUtf8() + c.Action;
        // An XML declaration may stand only at the start of a document, so the text up to and
        // including "?>" is cut before the rest goes into the envelope. The golden file has to
        // begin with such a declaration.
        server.On(action, TFakeSoapServer::TReply{
                              200, TFakeSoapServer::Envelope(golden.mid(golden.indexOf("?>") + 2))});
        // The server keeps the requests of earlier rows, so the count is compared with its value
        // before this call.
        const std::size_t before = server.Requests().size();

        const std::unique_ptr<soap::TRemotable> reply = op.Call(rio);
        ASSERT_TRUE(reply);
        EXPECT_EQ(&reply->classInfo(), op.Response);
        // The expected tree is read straight from the file, without transport or envelope, so a
        // difference points at the call path.
        const auto expected = soap::ReadLiteralXml(golden, *op.Response, Registry());
        EXPECT_EQ(TreeDifference(expected.get(), reply.get()).toStdString(), "");

        const auto seen = server.Requests();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().SOAPAction, '"' + action + '"');
        EXPECT_EQ(seen.back().Authorization, "Basic " + QByteArray("ivb-user:ivb-pw").toBase64());
        const auto children = bodyChildren();
        // One child means the request element itself stands in the Body, with no element for the
        // operation around it.
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0]->LocalName, QLatin1String(op.Request->name()));
        EXPECT_EQ(children[0]->NamespaceUri, c.Namespace);
        EXPECT_EQ(childNames(*children[0]), (QStringList{"Header", "Body"}));
        EXPECT_FALSE(seen.back().Body.contains(":type="));
    }
}

TEST_F(EdibulbCall, FinancialCustomerPortsLosesDocumentLiteralAndSendsNothing)
{
    // soUTF8InHeader is the control: binding the port must clear the two document/literal options
    // and leave this one alone.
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

    // The commercial port has just switched the shared rio back to document/literal, so the
    // financial port is built again before its call.
    FinancialCustomerPorts again(rio);
    auto invoice = std::make_unique<GetInvoiceRequest>();
    // Caught by hand instead of with EXPECT_THROW so that the message can be examined; ADD_FAILURE
    // covers a call that returns normally.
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
    // The reply holds just an OrderID, so the AgentParty of the response body has to read back as
    // not present.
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
