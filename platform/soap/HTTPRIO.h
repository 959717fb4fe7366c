#pragma once
// The remote-invocation component: a SOAP 1.1 client over HTTP(S) bound to
// one port interface of the invokable registry.

#include "platform/net/HttpPost.h"
#include "platform/soap/InvokeRegistry.h"
#include "platform/soap/SoapErrors.h"
#include "platform/soap/TypeRegistry.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace soap {

enum TSOAPConvertOption : std::uint8_t
{
    soSendUntyped,
    soDocument,
    soLiteralParams,
    soUTF8InHeader,
    soUTF8EncodeXML,
    soSOAP12,
};
using TSOAPConvertOptions = TOptionSet<TSOAPConvertOption>;

// What the transport-wide status hook sees of a reply with status 300 or more.
struct THTTPStatus
{
    int Code = 0;
    QString Text;
    QString URL;            // without user information
    QString Error;          // the prepared error: "%s (%d) - '%s'"
    bool RaiseError = true; // false: hand the body on to the SOAP reader
};
using TResponseStatusHook = std::function<void(THTTPStatus &)>;

// Installs the hook for every client of the program; returns the one before.
TResponseStatusHook SetResponseStatusHook(TResponseStatusHook hook);
// A hook that hands a 500 reply on, so that the fault it carries is raised.
void AcceptHTTP500(THTTPStatus &status);

class THTTPRIO
{
public:
    explicit THTTPRIO(TInvokableClassRegistry &interfaces = InvRegistry(),
                      TRemotableTypeRegistry &types = RemTypeRegistry());
    THTTPRIO(const THTTPRIO &) = delete;
    THTTPRIO &operator=(const THTTPRIO &) = delete;

    QString URL;
    QString UserName; // HTTP Basic authentication of every call
    QString Password;
    TSOAPConvertOptions ConverterOptions{soDocument, soLiteralParams, soUTF8InHeader, soUTF8EncodeXML};
    int ConnectTimeout = 30000;              // milliseconds
    int ReceiveTimeout = 60000;              // longest wait without a byte, milliseconds
    int Deadline = 600000;                   // longest call, milliseconds
    qint64 MaxReplySize = qint64(256) << 20; // largest reply, bytes
    QString CAFile;                          // trusted certificates in place of the system store
    net::TWaitMode Wait = net::TWaitMode::Block;
    // Asked at least ten times a second while a call runs; true ends it (ENetError::Aborted).
    std::function<bool()> StopRequested;

    // The serialized request (may be replaced) and the reply before it is read.
    std::function<void(const QString &methodName, QByteArray &request)> OnBeforeExecute;
    std::function<void(const QString &methodName, QByteArray &reply)> OnAfterExecute;
    std::function<void(qint64 read, qint64 total)> OnReceivingData;

    // Binds the component to a registered port: the document and literal
    // options follow the port's invoke options, whatever they were before.
    void Bind(const TIntfMetaData &port);
    const TIntfMetaData *BoundPort() const { return m_port; }
    // The SOAP action a call of the method sends.
    QString SOAPAction(const QString &method) const;

    // Calls the method with the request object and returns the reply's
    // response object of the class. A fault raises ERemotableException, a
    // status of 300 or more ESOAPHTTPException, a lost connection ENetError.
    std::unique_ptr<TRemotable> Invoke(const QString &method, const TRemotable &body,
                                       const TClassInfo &responseClass);
    template <class T> std::unique_ptr<T> Invoke(const QString &method, const TRemotable &body)
    {
        return std::unique_ptr<T>(static_cast<T *>(Invoke(method, body, T::ClassInfo).release()));
    }
    // Calls a method whose response is an array: every child element of the
    // reply's element named responseName comes back as one object of the item class.
    std::vector<std::unique_ptr<TRemotable>> InvokeItems(const QString &method, const TRemotable &body,
                                                         const QString &responseName,
                                                         const TClassInfo &itemClass);
    bool Busy() const { return m_busy; }
    // Throws ESOAPCallError when a call of the method cannot be made now.
    void CheckCallable(const QString &method) const;

    TInvokableClassRegistry &Interfaces() const { return m_interfaces; }
    TRemotableTypeRegistry &Types() const { return m_types; }

private:
    // Sends the request and returns the reply text that is to be read.
    QByteArray exchange(const QString &method, const TRemotable &body);

    TInvokableClassRegistry &m_interfaces;
    TRemotableTypeRegistry &m_types;
    const TIntfMetaData *m_port = nullptr;
    bool m_busy = false;
};

// The object as its class T, which it must be or derive from.
template <class T> std::unique_ptr<T> TakeAs(std::unique_ptr<TRemotable> obj)
{
    if (obj && !obj->classInfo().inheritsFrom(T::ClassInfo))
        throw ESOAPTypeMismatch(QLatin1String(obj->classInfo().name()), QLatin1String(T::ClassInfo.name()));
    return std::unique_ptr<T>(static_cast<T *>(obj.release()));
}

} // namespace soap
