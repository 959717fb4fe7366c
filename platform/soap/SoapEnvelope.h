#pragma once
// SOAP 1.1 envelopes of document/literal calls: the request object as the
// Body's one child, the reply's response element or its fault.

#include "platform/soap/TypeRegistry.h"

#include <QByteArray>
#include <QString>

#include <memory>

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

// Whether the text is a SOAP 1.1 envelope whose Body holds a fault.
bool IsSOAPFault(const QByteArray &reply);

} // namespace soap
