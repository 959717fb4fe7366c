#pragma once
// HTTP POST over libcurl: HTTP/1.1, Basic authentication, TLS verification
// always on, connect and receive timeouts, receive progress.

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
        Other
    };
    ENetError(Kind kind, const QString &message) : EQuivaneError(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct THttpRequest
{
    QString Url; // http or https only
    QByteArray Body;
    std::vector<std::pair<QByteArray, QByteArray>> Headers; // an empty value sends "Name:" alone
    QString UserName;                                       // Basic authentication when not empty
    QString Password;
    int ConnectTimeoutMs = 30000;
    int ReceiveTimeoutMs = 60000; // longest wait without receiving a byte
    QString CAFile;               // trusted certificates instead of the system store (tests)
    // Bytes of the reply body read and the total announced (0 when unknown).
    std::function<void(qint64 read, qint64 total)> OnReceivingData;
};

struct THttpResponse
{
    int StatusCode = 0;
    QString StatusText; // the status line's reason phrase
    QByteArray Body;
    QByteArray ContentType;
};

// Sends the request and returns the reply whatever its status. Throws ENetError
// when no reply comes; an exception thrown by the progress handler ends the
// transfer and reaches the caller unchanged.
THttpResponse HttpPost(const THttpRequest &request);

// The URL for messages: without user name and password.
QString UrlForDisplay(const QString &url);

} // namespace net
