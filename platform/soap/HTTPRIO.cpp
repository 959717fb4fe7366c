/*
 * Sends a SOAP call over HTTP and turns the reply into objects. Bind() picks the port and its
 * options first; Invoke() and InvokeItems() then both go through exchange(), which checks the
 * call, writes the envelope, posts it and sorts out HTTP errors, and differ only in how they read
 * the reply. One object handles one call at a time, guarded by a busy flag. The status hook is
 * shared by all objects in the process and has its own lock.
 */
#include "platform/soap/HTTPRIO.h"

#include "platform/net/HttpPost.h"
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapErrors.h"

#include <mutex>

namespace soap {

namespace {

// A local static is made on first use, so the lock and the hook below also work during the
// start-up of other static objects. Touch statusHook() only while holding this lock.
std::mutex &hookLock()
{
    static std::mutex lock;
    return lock;
}

TResponseStatusHook &statusHook()
{
    static TResponseStatusHook hook;
    return hook;
}

// Clears the flag on every way out, exceptions included, so a failed call does not block the next
// one.
struct TBusyGuard
{
    explicit TBusyGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~TBusyGuard() { m_flag = false; }
    bool &m_flag;
};

} // namespace

// After the swap the parameter holds the former hook, so a caller can put it back later.
TResponseStatusHook SetResponseStatusHook(TResponseStatusHook hook)
{
    const std::lock_guard lock(hookLock());
    std::swap(statusHook(), hook);
    return hook;
}

// Fits as a status hook. SOAP 1.1 sends faults with status 500, and clearing RaiseError lets
// exchange() read the fault from the body.
void AcceptHTTP500(THTTPStatus &status)
{
    if (status.Code == 500) status.RaiseError = false;
}

THTTPRIO::THTTPRIO(TInvokableClassRegistry &interfaces, TRemotableTypeRegistry &types)
    : m_interfaces(interfaces), m_types(types)
{
}

// An unregistered port throws before anything changes, so an earlier binding stays. Only the
// address is kept, so the port must outlive its use here.
void THTTPRIO::Bind(const TIntfMetaData &port)
{
    if (!m_interfaces.IsRegistered(port.IID))
        throw ESOAPCallError(
            QStringLiteral("De poort %1 is niet geregistreerd.").arg(QLatin1String(port.Name)));
    const TIntfInvokeOptions options = m_interfaces.InvokeOptions(port.IID);
    ConverterOptions.set(soDocument, options.contains(ioDocument));
    ConverterOptions.set(soLiteralParams, options.contains(ioLiteral));
    ConverterOptions.set(soSOAP12, options.contains(ioSOAP12));
    m_port = &port;
}

QString THTTPRIO::SOAPAction(const QString &method) const
{
    return m_port ? m_interfaces.SOAPAction(m_port->IID, method) : QString();
}

// The order matters: m_port is tested before its name and methods are used. Method names must
// match exactly, including case.
void THTTPRIO::CheckCallable(const QString &method) const
{
    if (m_busy)
        throw ESOAPCallError(
            QStringLiteral("%1 kan nu niet worden verzonden: er loopt al een aanroep via deze verbinding.")
                .arg(method));
    if (!m_port)
        throw ESOAPCallError(QStringLiteral("%1 kan niet worden verzonden: geen poort gekozen.").arg(method));
    const QString port = QLatin1String(m_port->Name);
    bool declared = false;
    for (std::size_t i = 0; i < m_port->MethodCount; ++i)
        declared = declared || method == QLatin1String(m_port->Methods[i]);
    if (!declared)
        throw ESOAPCallError(QStringLiteral("De poort %1 kent geen bewerking %2.").arg(port, method));
    // Only document/literal calls are written; a port without those options
    // would need encoded remote-procedure messages.
    if (!ConverterOptions.contains(soDocument) || !ConverterOptions.contains(soLiteralParams))
        throw ESOAPCallError(QStringLiteral("%1 kan niet worden verzonden: de poort %2 is niet ingesteld op "
                                            "document/literal-berichten.")
                                 .arg(method, port));
    if (ConverterOptions.contains(soSOAP12))
        throw ESOAPCallError(
            QStringLiteral("%1 kan niet worden verzonden: SOAP 1.2 wordt niet ondersteund.").arg(method));
    if (URL.trimmed().isEmpty())
        throw ESOAPCallError(
            QStringLiteral("%1 kan niet worden verzonden: geen adres (URL) ingesteld.").arg(method));
}

std::unique_ptr<TRemotable> THTTPRIO::Invoke(const QString &method, const TRemotable &body,
                                             const TClassInfo &responseClass)
{
    const QByteArray reply = exchange(method, body);
    return ReadSOAPEnvelope(reply, responseClass, m_types);
}

std::vector<std::unique_ptr<TRemotable>> THTTPRIO::InvokeItems(const QString &method, const TRemotable &body,
                                                               const QString &responseName,
                                                               const TClassInfo &itemClass)
{
    const QByteArray reply = exchange(method, body);
    return ReadSOAPEnvelopeItems(reply, responseName, itemClass, m_types);
}

QByteArray THTTPRIO::exchange(const QString &method, const TRemotable &body)
{
    CheckCallable(method);
    // Set only after the check, which would otherwise refuse this very call. A nested call from a
    // callback is refused before it makes a guard, so it cannot clear the outer flag.
    const TBusyGuard busy(m_busy);

    QByteArray request = WriteSOAPEnvelope(body, m_types);
    if (OnBeforeExecute) OnBeforeExecute(method, request);

    net::THttpRequest http;
    http.Url = URL.trimmed();
    http.Body = request;
    http.UserName = UserName;
    http.Password = Password;
    http.ConnectTimeoutMs = ConnectTimeout;
    http.ReceiveTimeoutMs = ReceiveTimeout;
    http.DeadlineMs = Deadline;
    http.MaxReplyBytes = MaxReplySize;
    http.CAFile = CAFile;
    http.Wait = Wait;
    http.OnReceivingData = OnReceivingData;
    http.StopRequested = StopRequested;
    http.Headers.emplace_back("Content-Type", "text/xml; charset=\"utf-8\"");
    const QString action = SOAPAction(method);
    // The action goes out in double quotes; without one the header is sent empty.
    http.Headers.emplace_back("SOAPAction", action.isEmpty() ? QByteArray() : '"' + action.toUtf8() + '"');

    net::THttpResponse reply = net::HttpPost(http);

    bool handedOn = false;
    THTTPStatus status;
    if (reply.StatusCode >= 300) {
        status.Code = reply.StatusCode;
        status.Text = reply.StatusText;
        status.URL = net::UrlForDisplay(http.Url);
        status.Error = QStringLiteral("%1 (%2) - '%3'").arg(status.Text).arg(status.Code).arg(status.URL);
        TResponseStatusHook hook;
        {
            // The hook is copied under the lock and called after its release, since a hook that
            // calls SetResponseStatusHook() would otherwise wait for itself.
            const std::lock_guard lock(hookLock());
            hook = statusHook();
        }
        if (hook) hook(status);
        if (status.RaiseError) throw ESOAPHTTPException(status.Error, status.Code, status.Text, status.URL);
        handedOn = true;
    }

    if (OnAfterExecute) OnAfterExecute(method, reply.Body);
    // A reply handed on past its error status is read once, for its fault only.
    if (handedOn) {
        // Throws if the body holds a fault. If it returns, the HTTP error follows, so a status of
        // 300 or more never yields a result.
        RaiseSOAPFault(reply.Body, m_types);
        throw ESOAPHTTPException(status.Error, status.Code, status.Text, status.URL);
    }
    return reply.Body;
}

} // namespace soap
