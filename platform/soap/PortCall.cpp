/*
 * Guards a client call with registry lookups. Both entry points first run checkRequest, which
 * settles the port binding and matches the body, then resolve the response name, and only then
 * invoke the client. A wrong body or an unsuitable response type thus ends in ESOAPCallError
 * before the invocation starts.
 */
#include "platform/soap/PortCall.h"

#include "platform/soap/SoapErrors.h"

namespace soap {

namespace {

void checkRequest(THTTPRIO &rio, const TIntfMetaData &port, const QString &operation, const TRemotable &body,
                  const QString &ns, const QString &request)
{
    // Ports are compared by address, so an equal description at another address causes a new Bind.
    if (rio.BoundPort() != &port) rio.Bind(port);
    rio.CheckCallable(operation);

    TRemotableTypeRegistry &types = rio.Types();
    QString bodyNs, bodyName;
    types.TypeInfoToXSD(*body.classInfo().Type, bodyNs, bodyName);
    // Namespace and name must both match exactly. The message names the body by its XML name, or
    // by its class name when the registry gave none.
    if (bodyNs != ns || bodyName != request)
        throw ESOAPCallError(
            QStringLiteral("%1 verwacht een %2, geen %3.")
                .arg(operation, request,
                     bodyName.isEmpty() ? QLatin1String(body.classInfo().name()) : bodyName));
}

} // namespace

std::unique_ptr<TRemotable> CallPortOperation(THTTPRIO &rio, const TIntfMetaData &port,
                                              const QString &operation, const TRemotable &body,
                                              const QString &ns, const QString &request,
                                              const QString &response)
{
    checkRequest(rio, port, operation, body, ns, request);
    TRemotableTypeRegistry &types = rio.Types();
    const TTypeInfo *reply = types.XSDToTypeInfo(ns, response);
    // An array type is refused as well, since a single object is read here.
    if (!reply || reply->Kind != TTypeKind::Class)
        throw ESOAPCallError(QStringLiteral("%1 kan niet worden gelezen: het type %2 is niet geregistreerd.")
                                 .arg(operation, response));
    return rio.Invoke(operation, body, *reply->Class);
}

std::vector<std::unique_ptr<TRemotable>> CallPortOperationItems(THTTPRIO &rio, const TIntfMetaData &port,
                                                                const QString &operation,
                                                                const TRemotable &body, const QString &ns,
                                                                const QString &request,
                                                                const QString &response)
{
    checkRequest(rio, port, operation, body, ns, request);
    const TTypeInfo *reply = rio.Types().XSDToTypeInfo(ns, response);
    // The element class is dereferenced below, so an array of Booleans is refused just like an
    // unknown name.
    if (!reply || reply->Kind != TTypeKind::DynArray || !reply->ElementType ||
        reply->ElementType->Kind != TTypeKind::Class)
        throw ESOAPCallError(QStringLiteral("%1 kan niet worden gelezen: het type %2 is niet geregistreerd.")
                                 .arg(operation, response));
    return rio.InvokeItems(operation, body, response, *reply->ElementType->Class);
}

} // namespace soap
