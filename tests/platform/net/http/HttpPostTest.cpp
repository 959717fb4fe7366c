#include "platform/net/HttpPost.h"
#include "tests/support/FakeSoapServer.h"
#include "tests/support/HostileHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

using testsupport::TFakeSoapServer;
using testsupport::THostileHttpServer;

namespace {

net::THttpRequest post(const QString &url, const QByteArray &body = "<x/>")
{
    net::THttpRequest r;
    r.Url = url;
    r.Body = body;
    r.ConnectTimeoutMs = 5000;
    r.ReceiveTimeoutMs = 5000;
    return r;
}

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

net::ENetError::Kind failureOf(const net::THttpRequest &r, QString *message = nullptr)
{
    try {
        net::HttpPost(r);
    } catch (const net::ENetError &e) {
        if (message) *message = e.message();
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return net::ENetError::Other;
}

} // namespace

TEST(HttpPost, SendsBodyHeadersAndBasicAccountAndReturnsAnyStatus)
{
    TFakeSoapServer server;
    server.On("echo", [](const TFakeSoapServer::TRequest &r) {
        return TFakeSoapServer::TReply{202, "got " + r.Body, "text/plain"};
    });
    net::THttpRequest r = post(server.Url(), "<a>é</a>");
    r.Headers = {{"SOAPAction", "\"echo\""}, {"X-Empty", ""}};
    r.UserName = QStringLiteral("grower");
    r.Password = QStringLiteral("s3cr:t");
    const net::THttpResponse reply = net::HttpPost(r);
    EXPECT_EQ(reply.StatusCode, 202);
    EXPECT_EQ(reply.StatusText, QStringLiteral("Accepted"));
    EXPECT_EQ(reply.Body, QByteArray("got <a>é</a>"));
    EXPECT_EQ(reply.ContentType, QByteArray("text/plain"));
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].SOAPAction, QByteArray("\"echo\""));
    EXPECT_EQ(seen[0].Authorization, "Basic " + QByteArray("grower:s3cr:t").toBase64());

    const net::THttpResponse missing = net::HttpPost(post(server.UrlOfPath(QStringLiteral("/nowhere"))));
    EXPECT_EQ(missing.StatusCode, 404);
    EXPECT_EQ(missing.StatusText, QStringLiteral("Not Found"));
}

TEST(HttpPost, EmptyHeaderValueIsSentAsTheNameAlone)
{
    // A listener that keeps the request as it came over the wire.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    ::listen(listener, 1);
    QByteArray raw;
    std::thread peer([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        char buf[4096];
        while (!raw.contains("\r\n\r\n<x/>")) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, n);
        }
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        ::send(c, reply, sizeof reply - 1, 0);
        ::close(c);
    });
    net::THttpRequest r = post(QStringLiteral("http://127.0.0.1:%1/soap").arg(ntohs(addr.sin_port)));
    r.Headers = {{"SOAPAction", ""}};
    EXPECT_EQ(net::HttpPost(r).StatusCode, 200);
    peer.join();
    ::close(listener);
    EXPECT_TRUE(raw.contains("\r\nSOAPAction:\r\n")) << raw.toStdString();
}

TEST(HttpPost, RefusedConnectionNamesTheUrlWithoutItsAccount)
{
    const QString url = QStringLiteral("http://user:Geheim99@127.0.0.1:%1/soap").arg(closedPort());
    QString message;
    EXPECT_EQ(failureOf(post(url), &message), net::ENetError::Refused);
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Geheim99"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("user"))) << message.toStdString();
}

TEST(HttpPost, ServerThatNeverAnswersEndsInATimeout)
{
    TFakeSoapServer server;
    server.Hang("slow");
    net::THttpRequest r = post(server.Url());
    r.Headers = {{"SOAPAction", "slow"}};
    r.ReceiveTimeoutMs = 700;
    QString message;
    EXPECT_EQ(failureOf(r, &message), net::ENetError::Timeout);
    EXPECT_TRUE(message.contains(server.Url())) << message.toStdString();
}

TEST(HttpPost, OtherSchemesThanHttpAreRefused)
{
    EXPECT_EQ(failureOf(post(QStringLiteral("file:///etc/passwd"))), net::ENetError::Other);
}

TEST(HttpPost, SelfSignedCertificateIsRefusedUnlessTrustedAndForTheHost)
{
    TFakeSoapServer server(TFakeSoapServer::TTls::ForLoopbackAddress);
    EXPECT_EQ(failureOf(post(server.Url())), net::ENetError::Tls);
    EXPECT_TRUE(server.Requests().empty());

    net::THttpRequest trusted = post(server.Url());
    trusted.CAFile = server.CertificateFile();
    EXPECT_EQ(net::HttpPost(trusted).StatusCode, 500); // reached: the unknown action's fault

    // Trusted, but made out to another name than the address called.
    TFakeSoapServer other(TFakeSoapServer::TTls::ForOtherName);
    net::THttpRequest wrongHost = post(other.Url());
    wrongHost.CAFile = other.CertificateFile();
    EXPECT_EQ(failureOf(wrongHost), net::ENetError::Tls);
    EXPECT_TRUE(other.Requests().empty());
}

TEST(HttpPost, ReceiveProgressRisesToTheTotalAndAnErrorInTheHandlerEndsTheTransfer)
{
    TFakeSoapServer server;
    const QByteArray big(3 * 1024 * 1024, 'x');
    server.On("big", TFakeSoapServer::TReply{200, big, "text/plain"});
    net::THttpRequest r = post(server.Url());
    r.Headers = {{"SOAPAction", "big"}};
    std::vector<std::pair<qint64, qint64>> seen;
    r.OnReceivingData = [&](qint64 read, qint64 total) { seen.emplace_back(read, total); };
    EXPECT_EQ(net::HttpPost(r).Body.size(), big.size());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(qint64(big.size()), qint64(big.size())));
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].first, seen[i - 1].first);

    r.OnReceivingData = [](qint64, qint64) { throw EAbort(); };
    EXPECT_THROW(net::HttpPost(r), EAbort);
}

TEST(HttpPost, HostileRepliesEndWithTheirErrorNamingTheUrlInBoundedMemory)
{
    using M = THostileHttpServer::TMode;
    constexpr qint64 limit = 8 << 20;
    struct TCase
    {
        const char *name;
        M mode;
        int deadlineMs;
        net::ENetError::Kind kind;
        const char *text;
    } const cases[] = {
        {"endless body", M::EndlessBody, 60000, net::ENetError::TooLarge, "meer dan 8 MB"},
        {"announced body", M::AnnouncedHugeBody, 60000, net::ENetError::TooLarge, "meer dan 8 MB"},
        {"header lines", M::EndlessHeaderLines, 60000, net::ENetError::TooLarge, "De kopregels"},
        {"header line", M::EndlessHeaderLine, 60000, net::ENetError::TooLarge, "De kopregels"},
        // A byte every two seconds is never idle for the receive timeout: the deadline ends it.
        {"trickle", M::Trickle, 3000, net::ENetError::Deadline, "langer dan 3 seconden"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        THostileHttpServer server(c.mode, 2000);
        net::THttpRequest r = post(server.Url());
        r.MaxReplyBytes = limit;
        r.DeadlineMs = c.deadlineMs;
        r.ReceiveTimeoutMs = 5000;
        testsupport::ResetPeakResident();
        const qint64 before = testsupport::ResidentBytes();
        QElapsedTimer took;
        took.start();
        QString message;
        EXPECT_EQ(failureOf(r, &message), c.kind) << message.toStdString();
        const qint64 grown = testsupport::PeakResidentBytes() - before;
        EXPECT_TRUE(
            message.startsWith(c.kind == net::ENetError::TooLarge ? "Error NET 7\r\n" : "Error NET 8\r\n"))
            << message.toStdString();
        EXPECT_TRUE(message.contains(server.Url())) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.text))) << message.toStdString();
        // The body is kept up to its limit, never past it.
        EXPECT_LT(grown, 2 * limit + (16 << 20));
        if (c.kind == net::ENetError::Deadline) {
            EXPECT_GE(took.elapsed(), c.deadlineMs);
        }
        std::printf("%s: peak memory +%lld kB, server sent %lld kB, %lld ms\n", c.name, grown / 1024,
                    server.BytesSent() / 1024, took.elapsed());
    }
}

TEST(HttpPost, AStopRequestEndsAWaitingCallAndTheEventLoopTurnsMeanwhile)
{
    TFakeSoapServer server;
    server.Hang("slow");
    for (const net::TWaitMode mode : {net::TWaitMode::Block, net::TWaitMode::EventLoop}) {
        SCOPED_TRACE(int(mode));
        net::THttpRequest r = post(server.Url());
        r.Headers = {{"SOAPAction", "slow"}};
        r.Wait = mode;
        QElapsedTimer since, stopped;
        since.start();
        bool stop = false;
        int ticks = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            ++ticks;
            if (since.elapsed() > 300 && !stop) {
                stop = true;
                stopped.start();
            }
        });
        beat.start(20);
        r.StopRequested = [&] {
            // Without an event loop the request itself decides.
            if (mode == net::TWaitMode::Block && !stop && since.elapsed() > 300) {
                stop = true;
                stopped.start();
            }
            return stop;
        };
        QString message;
        EXPECT_EQ(failureOf(r, &message), net::ENetError::Aborted);
        EXPECT_TRUE(message.contains(server.Url())) << message.toStdString();
        ASSERT_TRUE(stopped.isValid());
        EXPECT_LT(stopped.elapsed(), 1000);
        if (mode == net::TWaitMode::EventLoop)
            EXPECT_GT(ticks, 5);
        else
            EXPECT_EQ(ticks, 0);
    }
}
