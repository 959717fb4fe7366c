#pragma once
// HTTP POST and GET over libcurl: HTTP/1.1, Basic authentication, TLS verification
// always on, connect and receive timeouts, an overall deadline, a largest
// reply, receive progress and a stop request.

#include "platform/base/Errors.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace net {

// A transfer that did not get a reply: refused, unknown host, TLS, timeout.
class ENetError : public EQuivaneError
{
public:
    enum Kind
    {
        Refused,
        UnknownHost,
        Tls,
        Timeout,
        Aborted,
        TooLarge, // "Error NET 7": the reply or its header passed its limit
        Deadline, // "Error NET 8": the call lasted longer than its deadline
        Other
    };
    ENetError(Kind kind, const QString &message) : EQuivaneError(message), m_kind(kind) {}
    ENetError(Kind kind, const QString &code, const QString &text) : EQuivaneError(code, text), m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// How the calling thread waits for the reply.
enum class TWaitMode
{
    // In the transfer itself.
    Block,
    // The transfer runs on a worker thread while the calling thread's event
    // loop turns: windows repaint and take input, so the caller guards its
    // controls against a second action meanwhile. Blocks where the caller is
    // not the application's main thread.
    EventLoop,
    // The same with the user's input held back until the call ends.
    EventLoopWithoutInput,
};

struct THttpRequest
{
    QString Url; // http or https only
    QByteArray Body;
    std::vector<std::pair<QByteArray, QByteArray>> Headers; // an empty value sends "Name:" alone
    QString UserName;                                       // Basic authentication when not empty
    QString Password;
    int ConnectTimeoutMs = 30000;
    int ReceiveTimeoutMs = 60000;             // longest wait without receiving a byte
    int DeadlineMs = 600000;                  // longest call, from the start to the reply's last byte
    qint64 MaxReplyBytes = qint64(256) << 20; // largest reply body
    qint64 MaxHeaderBytes = 64 << 10;         // largest reply header, all lines together
    QString CAFile;                           // trusted certificates instead of the system store (tests)
    TWaitMode Wait = TWaitMode::Block;
    // Bytes of the reply body read and the total announced (0 when unknown).
    std::function<void(qint64 read, qint64 total)> OnReceivingData;
    // Asked on the calling thread at least ten times a second, also while no
    // data flows; true ends the call with ENetError::Aborted.
    std::function<bool()> StopRequested;
};

struct THttpResponse
{
    int StatusCode = 0;
    QString StatusText; // the status line's reason phrase
    QByteArray Body;
    QByteArray ContentType;
};

// Sends the request and returns the reply whatever its status. Throws ENetError
// when no reply comes, or when the reply passes its size or the call its
// deadline (nothing of the reply is returned then); an exception thrown by the
// progress or stop handler ends the transfer and reaches the caller unchanged.
THttpResponse HttpPost(const THttpRequest &request);
// The same as a GET; the request's body is not sent.
THttpResponse HttpGet(const THttpRequest &request);

// The URL for messages: without user name and password.
QString UrlForDisplay(const QString &url);

} // namespace net
