#pragma once
// One document/literal call of a port's operation, checked against the
// registered request and response types.

#include "platform/soap/HTTPRIO.h"

#include <QString>

#include <memory>
#include <vector>

namespace soap {

// Binds the client to the port when it is bound to another one, checks that
// the call can be made and that the body is the operation's request element
// (namespace and XML name), and returns the reply read as the class
// registered under the response's name in the same namespace.
std::unique_ptr<TRemotable> CallPortOperation(THTTPRIO &rio, const TIntfMetaData &port,
                                              const QString &operation, const TRemotable &body,
                                              const QString &ns, const QString &request,
                                              const QString &response);

// The same for an operation whose response is an array registered under the
// response's name: every child element of the reply's response element is
// read as one item of the array's element class.
std::vector<std::unique_ptr<TRemotable>> CallPortOperationItems(THTTPRIO &rio, const TIntfMetaData &port,
                                                                const QString &operation,
                                                                const TRemotable &body, const QString &ns,
                                                                const QString &request,
                                                                const QString &response);

} // namespace soap
