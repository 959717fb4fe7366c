#pragma once
#include "platform/base/Errors.h"
#include "platform/format/ConvertError.h"

#include <QString>

namespace soap {

// A text of a message that does not convert to its member's type (a code
// that is no code of its list, a Boolean that is neither true nor false ...).
class ESOAPConvertError : public EConvertError
{
public:
    explicit ESOAPConvertError(const QString &text)
        : EConvertError(QStringLiteral("Invalid property element: %1").arg(text)), m_text(text)
    {
    }
    // The offending text.
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// A message that cannot be read at all: no well-formed XML, a document type
// declaration, elements nested beyond the limit, the expected element missing.
class ESOAPReadError : public EQuivaneError
{
public:
    explicit ESOAPReadError(const QString &message) : EQuivaneError(message) {}
};

// A SOAP fault of the peer: its fault string as message, code, actor and the
// detail element's content as text.
class ERemotableException : public EQuivaneError
{
public:
    ERemotableException(const QString &faultString, const QString &faultCode, const QString &faultActor,
                        const QString &faultDetail)
        : EQuivaneError(faultString), m_code(faultCode), m_actor(faultActor), m_detail(faultDetail)
    {
    }
    const QString &FaultCode() const { return m_code; }
    const QString &FaultActor() const { return m_actor; }
    const QString &FaultDetail() const { return m_detail; }

private:
    QString m_code;
    QString m_actor;
    QString m_detail;
};

// A reply whose HTTP status is 300 or more: "status text (code) - 'URL'".
class ESOAPHTTPException : public EQuivaneError
{
public:
    ESOAPHTTPException(const QString &message, int statusCode, const QString &statusText, const QString &url)
        : EQuivaneError(message), m_status(statusCode), m_statusText(statusText), m_url(url)
    {
    }
    int StatusCode() const { return m_status; }
    const QString &StatusText() const { return m_statusText; }
    const QString &URL() const { return m_url; }

private:
    int m_status;
    QString m_statusText;
    QString m_url;
};

// A call that the client refuses to make: no port bound, a port without
// document/literal messages, a call while another one runs, no URL.
class ESOAPCallError : public EQuivaneError
{
public:
    explicit ESOAPCallError(const QString &message) : EQuivaneError(message) {}
};

// A response object of another class than the caller expects.
class ESOAPTypeMismatch : public ESOAPCallError
{
public:
    ESOAPTypeMismatch(const QString &actual, const QString &expected)
        : ESOAPCallError(QStringLiteral("Het antwoord is een %1, geen %2.").arg(actual, expected))
    {
    }
};

} // namespace soap
