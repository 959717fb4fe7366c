#pragma once
// SOAP 1.1 envelopes of document/literal calls: the request object as the
// Body's one child, the reply's response element or its fault.

#include "platform/soap/TypeRegistry.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace soap {

extern const QString SOAPEnvelopeNamespace;   // SOAP 1.1
extern const QString SOAP12EnvelopeNamespace; // refused on reading

// The request: <SOAP-ENV:Envelope> declaring SOAP-ENV, xsd and xsi, a bare
// <SOAP-ENV:Body> and the object as the element of its class.
QByteArray WriteSOAPEnvelope(const TRemotable &body, TRemotableTypeRegistry &registry = RemTypeRegistry());

// The reply. Returns a new object of the class read from the Body's element
// named by the class's XML name; throws ERemotableException for a fault and
// ESOAPReadError for anything else that is no such reply. The whole text is
// read before anything is returned.
std::unique_ptr<TRemotable> ReadSOAPEnvelope(const QByteArray &reply, const TClassInfo &responseClass,
                                             TRemotableTypeRegistry &registry = RemTypeRegistry());

// The reply of an operation whose response is an array: every child element of
// the Body's element named responseName is read as one new object of the item
// class, in order; otherwise as ReadSOAPEnvelope.
std::vector<std::unique_ptr<TRemotable>>
ReadSOAPEnvelopeItems(const QByteArray &reply, const QString &responseName, const TClassInfo &itemClass,
                      TRemotableTypeRegistry &registry = RemTypeRegistry());

// Reads a reply for its fault only (the reply of an error status): throws
// ERemotableException when the text is a SOAP 1.1 envelope whose Body holds a
// fault; returns when it holds none or cannot be read.
void RaiseSOAPFault(const QByteArray &reply, TRemotableTypeRegistry &registry = RemTypeRegistry());

// Sees every reply text as it is read, once per reading (e.g. to count them);
// for every caller of the program. Returns the hook before.
using TEnvelopeReadHook = std::function<void(const QByteArray &reply)>;
TEnvelopeReadHook SetEnvelopeReadHook(TEnvelopeReadHook hook);

} // namespace soap
