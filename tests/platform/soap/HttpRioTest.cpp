/*
 * Runs the SOAP client against a fake HTTP server and checks what is sent, what is read back and
 * which error a bad reply raises. The fixture registers two ports, binds the client to the first
 * and keys the server's replies by SOAPAction; a test then changes the reply, the account, the URL
 * or a hook and calls fetch or failure. The status and envelope hooks are set through free
 * functions and not on the client, so small scope types put the former hook back. The last two
 * tests need no server: they exercise the interface registry and the envelope reader directly.
 */
#include "TestClasses.h"

#include "platform/net/HttpPost.h"
#include "platform/soap/HTTPRIO.h"
#include "platform/soap/LiteralReader.h"
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapErrors.h"
#include "tests/support/FakeSoapServer.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace SoapTest;
using testsupport::TFakeSoapServer;

namespace {

// The length is given separately as 2 in both ports below, so a name added here needs those
// numbers changed too.
const char *const kMethods[] = {"Fetch", "Store"};
const soap::TIntfMetaData kPort{QUuid(QStringLiteral("{5b0e0c55-3d59-4d3f-9c55-1d1a2a7f0001}")), "TestPorts",
                                "Test", kMethods, 2};
// Has the same methods under its own IID, but is registered without an action or invoke options,
// so a call through it must be refused.
const soap::TIntfMetaData kPlainPort{QUuid(QStringLiteral("{5b0e0c55-3d59-4d3f-9c55-1d1a2a7f0002}")),
                                     "PlainPorts", "Test", kMethods, 2};

// The count is what tells replies apart: holderReply(5) must come back as FCount 5.
QByteArray holderReply(int count)
{
    return TFakeSoapServer::Envelope(
        QStringLiteral("<Holder xmlns=\"urn:test:items\" count=\"%1\"><Item>x</Item></Holder>")
            .arg(count)
            .toUtf8());
}

// Installs a status hook for the test and restores the one before.
struct TStatusHookScope
{
    // The setter returns the hook it replaces, which is kept for the destructor.
    explicit TStatusHookScope(soap::TResponseStatusHook hook)
        : before(soap::SetResponseStatusHook(std::move(hook)))
    {
    }
    // Runs on a failed assertion or an exception too, so the hook does not leak into the next
    // test.
    ~TStatusHookScope() { soap::SetResponseStatusHook(before); }
    soap::TResponseStatusHook before;
};

// Counts the envelope readings for the test and restores the hook before.
struct TReadCounter
{
    // The hook holds this, so the counter must stay where it is until the destructor has replaced
    // the hook. The counter reads is declared ahead of before, and so is already 0 when the hook
    // is installed.
    TReadCounter() : before(soap::SetEnvelopeReadHook([this](const QByteArray &) { ++reads; })) {}
    ~TReadCounter() { soap::SetEnvelopeReadHook(before); }
    int reads = 0;
    soap::TEnvelopeReadHook before;
};

class SoapHttpCall : public ::testing::Test
{
protected:
    // The order matters: Bind refuses a port that is not registered, so the registrations come
    // first. The two invoke options add up, and a call needs both document and literal.
    SoapHttpCall() : rio(interfaces, Registry())
    {
        interfaces.RegisterInterface(kPort, QStringLiteral("urn:test:ports"));
        // The placeholder is replaced by the method name, so Fetch is sent as urn:act/Fetch, the
        // key under which the reply is set below.
        interfaces.RegisterDefaultSOAPAction(kPort, QStringLiteral("urn:act/%operationName%"));
        interfaces.RegisterInvokeOptions(kPort, soap::ioDocument);
        interfaces.RegisterInvokeOptions(kPort, soap::ioLiteral);
        interfaces.RegisterInterface(kPlainPort, QStringLiteral("urn:test:plain"));
        rio.Bind(kPort);
        rio.URL = server.Url();
        rio.ReceiveTimeout = 5000;
        server.On("urn:act/Fetch", TFakeSoapServer::TReply{200, holderReply(5)});
    }

    std::unique_ptr<THolder> fetch() { return rio.Invoke<THolder>(QStringLiteral("Fetch"), request); }

    // The message of the error a call raises.
    template <class E> QString failure()
    {
        // Both a different exception and no exception mark the test as failed and return an empty
        // text. Callers that ignore the result therefore still check the error's type.
        try {
            fetch();
        } catch (const E &e) {
            return e.message();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "other error: " << e.what();
            return {};
        }
        ADD_FAILURE() << "no error";
        return {};
    }

    // The server and the registry are declared before rio, so they outlive the client that uses
    // them.
    TFakeSoapServer server;
    soap::TInvokableClassRegistry interfaces;
    soap::THTTPRIO rio;
    THolder request;
};

} // namespace

TEST_F(SoapHttpCall, RequestIsTheBodysOneChildWithTheQuotedActionAndTheReplyIsRead)
{
    rio.UserName = QStringLiteral("u1");
    rio.Password = QStringLiteral("p1");
    const auto reply = fetch();
    EXPECT_EQ(reply->FCount, 5);
    EXPECT_EQ(reply->FItem->FText, QStringLiteral("x"));

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // The header carries the action in quotes, while the server's replies are keyed without them.
    EXPECT_EQ(seen[0].SOAPAction, QByteArray("\"urn:act/Fetch\""));
    EXPECT_EQ(seen[0].ContentType, QByteArray("text/xml; charset=\"utf-8\""));
    // Basic authentication is the Base64 form of name, colon and password.
    EXPECT_EQ(seen[0].Authorization, "Basic " + QByteArray("u1:p1").toBase64());
    const QByteArray body = seen[0].Body;
    // An untouched request still shows its defaults: the count is written as 0, and the absent
    // item as an element marked nil instead of being left out.
    EXPECT_TRUE(body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
                                "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                                "xmlns:xsi=\"http://www.w3.org/2001/"
                                "XMLSchema-instance\"><SOAP-ENV:Body><Holder xmlns=\"urn:test:items\" "
                                "count=\"0\"><Item xsi:nil=\"true\"/>"))
        << body.toStdString();
    EXPECT_TRUE(body.endsWith("</Holder></SOAP-ENV:Body></SOAP-ENV:Envelope>\n")) << body.toStdString();
    // The nil item uses the declaration on the envelope and does not repeat it.
    EXPECT_EQ(body.count("xmlns:xsi"), 1);
}

TEST_F(SoapHttpCall, StatusesFromThreeHundredOnRaiseTextCodeAndUrlAndPassTheHook)
{
    std::vector<int> consulted;
    // Only records the code and leaves the status as it is, so the error is still raised
    // afterwards.
    const TStatusHookScope hook([&](soap::THTTPStatus &s) { consulted.push_back(s.Code); });
    server.SetAccount("u1", "right");
    rio.UserName = QStringLiteral("u1");
    rio.Password = QStringLiteral("Wrong-Pw-77");
    EXPECT_EQ(failure<soap::ESOAPHTTPException>(),
              QStringLiteral("Unauthorized (401) - '%1'").arg(server.Url()));

    rio.Password = QStringLiteral("right");
    // Although the body holds a proper fault, nothing has accepted the 500 here, so the status
    // error is expected and not "kapot".
    server.On("urn:act/Fetch",
              TFakeSoapServer::TReply{500, TFakeSoapServer::Fault("SOAP-ENV:Server", "kapot")});
    EXPECT_EQ(failure<soap::ESOAPHTTPException>(),
              QStringLiteral("Internal Server Error (500) - '%1'").arg(server.Url()));

    // No account in the URL of an error text.
    const QString path = server.UrlOfPath(QStringLiteral("/elders"));
    // Works on a copy because replace changes the string in place, and path is needed unchanged
    // for the expected message.
    rio.URL = QString(path).replace(QStringLiteral("http://"), QStringLiteral("http://u1:Geheim-12@"));
    const QString notFound = failure<soap::ESOAPHTTPException>();
    EXPECT_EQ(notFound, QStringLiteral("Not Found (404) - '%1'").arg(path));

    rio.URL = server.Url();
    server.On("urn:act/Fetch", TFakeSoapServer::TReply{200, holderReply(1)});
    fetch();
    // Four calls were made but three codes recorded: the final 200 never reaches the hook.
    EXPECT_EQ(consulted, (std::vector<int>{401, 500, 404}));
}

TEST_F(SoapHttpCall, TheHookHandsA500OnAndItsFaultIsRaisedWithItsDetail)
{
    // With this hook the body of a 500 is examined for a fault instead of being given up at once.
    const TStatusHookScope hook(&soap::AcceptHTTP500);
    const QByteArray detail =
        "<ebram:ErrorList xmlns:ebram=\"urn:eb\"><ebram:Error><ebram:ErrorCode>1004"
        "</ebram:ErrorCode><urn:Note>a &amp; b</urn:Note></ebram:Error></ebram:ErrorList>";
    QByteArray fault = TFakeSoapServer::Fault("SOAP-ENV:Server", "Message already sent", detail, "urn:peer");
    // A prefix declared on the envelope only must still be bound in the detail text.
    fault.replace("<SOAP-ENV:Envelope ", "<SOAP-ENV:Envelope xmlns:urn=\"urn:un\" ");
    server.On("urn:act/Fetch", TFakeSoapServer::TReply{500, fault});
    try {
        fetch();
        FAIL() << "no fault";
    } catch (const soap::ERemotableException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Message already sent"));
        EXPECT_EQ(e.FaultCode(), QStringLiteral("SOAP-ENV:Server"));
        EXPECT_EQ(e.FaultActor(), QStringLiteral("urn:peer"));
        // The detail is parsed as a document of its own, so a prefix left undeclared would make
        // the reader fail. Each element is noted as name=namespace, such as urn:Note=urn:un.
        QXmlStreamReader xml(e.FaultDetail());
        QStringList names;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement)
                names << xml.qualifiedName().toString() + u'=' + xml.namespaceUri().toString();
        EXPECT_FALSE(xml.hasError()) << e.FaultDetail().toStdString();
        EXPECT_EQ(names, (QStringList{"ebram:ErrorList=urn:eb", "ebram:Error=urn:eb",
                                      "ebram:ErrorCode=urn:eb", "urn:Note=urn:un"}));
        // The detail is XML text, so the ampersand has to remain escaped.
        EXPECT_TRUE(e.FaultDetail().contains(QStringLiteral("a &amp; b")));
    }

    // A 500 whose body is no fault keeps its status error; a fault in a 200 is a fault too.
    server.On("urn:act/Fetch", TFakeSoapServer::TReply{500, "<html>Oops</html>", "text/html"});
    EXPECT_EQ(failure<soap::ESOAPHTTPException>(),
              QStringLiteral("Internal Server Error (500) - '%1'").arg(server.Url()));
    // A regular response behind a 500 is not taken as success, even though it could be read.
    server.On("urn:act/Fetch", TFakeSoapServer::TReply{500, holderReply(3)});
    failure<soap::ESOAPHTTPException>();
    server.On("urn:act/Fetch", TFakeSoapServer::TReply{200, TFakeSoapServer::Fault("Client", "nee")});
    EXPECT_EQ(failure<soap::ERemotableException>(), QStringLiteral("nee"));
}

TEST_F(SoapHttpCall, EveryReplyIsReadOnceAFaultBehindA500Too)
{
    const TStatusHookScope hook(&soap::AcceptHTTP500);
    const struct
    {
        const char *what;
        TFakeSoapServer::TReply reply;
        // The cases pair each body with a status to show that both count: a fault wins behind 200
        // and 500 alike, while a Holder is a result only behind 200.
        int outcome; // 0 response, 1 fault, 2 status error
    } cases[] = {
        {"response", {200, holderReply(2)}, 0},
        {"fault behind a 500", {500, TFakeSoapServer::Fault("SOAP-ENV:Server", "kapot", "<d>1</d>")}, 1},
        {"fault in a 200", {200, TFakeSoapServer::Fault("Client", "nee")}, 1},
        {"response behind a 500", {500, holderReply(3)}, 2},
        {"no XML behind a 500", {500, "<html>Oops", "text/html"}, 2},
    };
    for (const auto &c : cases) {
        server.On("urn:act/Fetch", c.reply);
        // Created anew for each case, so the count starts at 0 and covers a single call.
        const TReadCounter counter;
        // Matches none of the expected outcomes, and an exception of another type would leave the
        // loop and fail the test.
        int outcome = -1;
        try {
            fetch();
            outcome = 0;
        } catch (const soap::ERemotableException &) {
            outcome = 1;
        } catch (const soap::ESOAPHTTPException &) {
            outcome = 2;
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
        // Looking for a fault first and then parsing again for the response would count 2.
        EXPECT_EQ(counter.reads, 1) << c.what;
    }
}

TEST_F(SoapHttpCall, AReplyElementWithAHundredThousandAttributesIsRefused)
{
    // The names a0 to a99999 all differ, so the reply cannot be refused for a duplicate attribute.
    QByteArray many;
    for (int i = 0; i < 100'000; ++i)
        many += " a" + QByteArray::number(i) + "=\"1\"";
    server.On("urn:act/Fetch",
              TFakeSoapServer::TReply{200, TFakeSoapServer::Envelope("<Holder xmlns=\"urn:test:items\"" +
                                                                     many + "><Item>x</Item></Holder>")});
    EXPECT_EQ(failure<soap::ESOAPReadError>(),
              QStringLiteral("Het bericht heeft een element met meer dan %1 attributen.")
                  .arg(soap::kMaxXmlAttributes));
    // Behind a 500, a fault that cannot be read leaves the status error.
    const TStatusHookScope hook(&soap::AcceptHTTP500);
    // The fault itself is well-formed, but its detail breaks the attribute bound, so the reading
    // error gives way to the status error.
    QByteArray fault = TFakeSoapServer::Fault("SOAP-ENV:Server", "kapot", "<d" + many + "/>");
    server.On("urn:act/Fetch", TFakeSoapServer::TReply{500, fault});
    failure<soap::ESOAPHTTPException>();
}

TEST_F(SoapHttpCall, HooksSeeAndMayReplaceRequestAndReply)
{
    QString seenMethod;
    // The request arrives by reference, so the change is what goes out: the server sees a count of
    // 12 although the object still holds 0.
    rio.OnBeforeExecute = [&](const QString &method, QByteArray &req) {
        seenMethod = method;
        req.replace("count=\"0\"", "count=\"12\"");
    };
    // Puts a UTF-8 byte order mark in front of the reply, which the reader has to accept.
    rio.OnAfterExecute = [](const QString &, QByteArray &reply) { reply = "\xEF\xBB\xBF" + reply; };
    EXPECT_EQ(fetch()->FCount, 5);
    EXPECT_EQ(seenMethod, QStringLiteral("Fetch"));
    EXPECT_TRUE(server.Requests().at(0).Body.contains("count=\"12\""));
}

TEST_F(SoapHttpCall, ASecondCallWhileOneRunsIsRefused)
{
    // Starts a second call from within the first. Its error is not caught here, so it travels out
    // through the running call.
    rio.OnReceivingData = [&](qint64, qint64) {
        EXPECT_TRUE(rio.Busy());
        fetch();
    };
    EXPECT_THROW(fetch(), soap::ESOAPCallError);
    // Only the outer call reached the server; the inner one was refused before sending.
    EXPECT_EQ(server.Requests().size(), 1u);
    // Left in place, the callback would start a nested call again and the last fetch would fail as
    // well.
    rio.OnReceivingData = nullptr;
    // The busy state must be cleared even when a call ends in an exception.
    EXPECT_FALSE(rio.Busy());
    EXPECT_EQ(fetch()->FCount, 5);
}

TEST_F(SoapHttpCall, CallsThatCannotBeMadeSendNothing)
{
    // Bound to a port without document/literal options: the options set before are gone.
    rio.ConverterOptions = {soap::soDocument, soap::soLiteralParams};
    rio.Bind(kPlainPort);
    EXPECT_FALSE(rio.ConverterOptions.contains(soap::soDocument));
    EXPECT_FALSE(rio.ConverterOptions.contains(soap::soLiteralParams));
    EXPECT_TRUE(failure<soap::ESOAPCallError>().contains(QStringLiteral("document/literal")));

    // Binding again brings the options back from the registry, so the client is usable for the
    // next cases.
    rio.Bind(kPort);
    EXPECT_TRUE(rio.ConverterOptions.contains(soap::soDocument));
    // A URL of blanks alone is treated as no URL.
    rio.URL = QStringLiteral("  ");
    failure<soap::ESOAPCallError>();
    rio.URL = server.Url();
    EXPECT_THROW(rio.Invoke<THolder>(QStringLiteral("Unknown"), request), soap::ESOAPCallError);
    // Has a valid URL but no port, so the refusal can only come from the missing Bind.
    soap::THTTPRIO unbound(interfaces, Registry());
    unbound.URL = server.Url();
    EXPECT_THROW(unbound.Invoke<THolder>(QStringLiteral("Fetch"), request), soap::ESOAPCallError);
    const char *const none[] = {"Fetch"};
    const soap::TIntfMetaData unregistered{QUuid::createUuid(), "Nowhere", "Test", none, 1};
    EXPECT_THROW(unbound.Bind(unregistered), soap::ESOAPCallError);
    // Covers every attempt above at once: each was refused before a request went out.
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(SoapHttpCall, EmptyDefaultActionSendsTheHeaderWithoutValue)
{
    const soap::TIntfMetaData port{QUuid::createUuid(), "EmptyAction", "Test", kMethods, 2};
    interfaces.RegisterInterface(port, QStringLiteral("urn:e"));
    // Registering an empty action is not the same as registering none, where the registry builds
    // one from namespace and method.
    interfaces.RegisterDefaultSOAPAction(port, QString());
    interfaces.RegisterInvokeOptions(port, soap::ioDocument);
    interfaces.RegisterInvokeOptions(port, soap::ioLiteral);
    rio.Bind(port);
    // The reply is keyed by the empty action, so it is found only if the header arrives without a
    // value.
    server.On("", TFakeSoapServer::TReply{200, holderReply(2)});
    EXPECT_EQ(fetch()->FCount, 2);
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].SOAPAction.isEmpty());
}

TEST(SoapInvokeRegistry, ActionsOptionsAndRepeatedRegistrations)
{
    soap::TInvokableClassRegistry reg;
    const char *const methods[] = {"One", "Two", "Three"};
    const soap::TIntfMetaData a{QUuid::createUuid(), "A", "Test", methods, 3};
    reg.RegisterInvokeOptions(a, soap::ioDocument); // not registered yet: dropped
    reg.RegisterDefaultSOAPAction(a, QStringLiteral("x"));
    reg.RegisterInterface(a, QStringLiteral("urn:a"));
    // A repeated registration is ignored: the first namespace stays and the count remains 1.
    reg.RegisterInterface(a, QStringLiteral("urn:other"));
    EXPECT_EQ(reg.Count(), 1u);
    EXPECT_EQ(reg.Entry(a.IID)->Namespace, QStringLiteral("urn:a"));
    EXPECT_FALSE(reg.InvokeOptions(a.IID).contains(soap::ioDocument));
    // The action registered too early was dropped as well, so the fallback of namespace, "#" and
    // method applies.
    EXPECT_EQ(reg.SOAPAction(a.IID, QStringLiteral("Two")), QStringLiteral("urn:a#Two"));

    reg.RegisterDefaultSOAPAction(a, QStringLiteral("http://h/p/%operationName%"));
    EXPECT_EQ(reg.SOAPAction(a.IID, QStringLiteral("Two")), QStringLiteral("http://h/p/Two"));
    // The entries go to the methods by position after the leading separator: One gets urn:1 and
    // Two gets urn:2. Three has no entry and keeps the default with its name filled in.
    reg.RegisterAllSOAPActions(a, QStringLiteral("|urn:1|urn:2"));
    EXPECT_EQ(reg.SOAPAction(a.IID, QStringLiteral("One")), QStringLiteral("urn:1"));
    EXPECT_EQ(reg.SOAPAction(a.IID, QStringLiteral("Two")), QStringLiteral("urn:2"));
    EXPECT_EQ(reg.SOAPAction(a.IID, QStringLiteral("Three")), QStringLiteral("http://h/p/Three"));
}

TEST(SoapEnvelopeReading, RepliesThatAreNoResponseAreRefusedWhole)
{
    // Properly closed, so the nesting of 300 levels is the only reason to refuse it.
    const QByteArray deep = QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300);
    // In the document type case, mid(38) cuts off as many characters as an XML declaration with
    // version 1.0 and encoding UTF-8 has, so that only the new declaration remains in front.
    const struct
    {
        const char *what;
        QByteArray reply;
    } cases[] = {
        {"malformed", TFakeSoapServer::Envelope("<Holder xmlns=\"urn:test:items\"><Item>x</Holder>")},
        {"cut short", holderReply(1).left(120)},
        {"document type",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]>" + holderReply(1).mid(38)},
        {"too deep",
         TFakeSoapServer::Envelope("<Holder xmlns=\"urn:test:items\"><Item>" + deep + "</Item></Holder>")},
        {"no response element", TFakeSoapServer::Envelope("<Other xmlns=\"urn:test:items\"/>")},
        {"no body", "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"/>"},
        {"SOAP 1.2",
         "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>"},
        {"no envelope", "<Holder xmlns=\"urn:test:items\"/>"},
        {"trailing garbage", holderReply(1) + "<x/>"},
        {"empty", ""},
    };
    for (const auto &c : cases)
        EXPECT_THROW(soap::ReadSOAPEnvelope(c.reply, THolder::ClassInfo, Registry()), soap::ESOAPReadError)
            << c.what;
    // A good reply passes with the same class and registry, so the refusals above are due to the
    // replies.
    EXPECT_EQ(static_cast<THolder &>(*soap::ReadSOAPEnvelope(holderReply(4), THolder::ClassInfo, Registry()))
                  .FCount,
              4);
}
