/*
 * Writes a request object into a SOAP 1.1 envelope and reads replies back into objects or a thrown
 * fault. The readers all go through one pass, readReply, which gathers what it finds in a TReply;
 * the public functions then decide what to return or throw, looking at the fault first. During
 * that pass a TLiteralReader moves through the text while the QXmlStreamReader beneath it is asked
 * for the name, namespace and attributes at the current position. The one state that outlasts a
 * call is the read hook, which is kept behind a mutex.
 */
#include "platform/soap/SoapEnvelope.h"

#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"
#include "platform/soap/SoapErrors.h"

#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <mutex>
#include <optional>

namespace soap {

const QString SOAPEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString SOAP12EnvelopeNamespace = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

QByteArray WriteSOAPEnvelope(const TRemotable &body, TRemotableTypeRegistry &registry)
{
    // The stream writer appends straight to this array, so it is complete only after
    // writeEndDocument.
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("SOAP-ENV:Envelope"));
    xml.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), SOAPEnvelopeNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:xsd"), XMLSchemaNameSpace);
    xml.writeAttribute(QStringLiteral("xmlns:xsi"), XMLSchemaInstNameSpace);
    xml.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
    TLiteralWriter writer(xml, registry);
    // The two prefixes were written above as plain attributes; the object writer is told of them
    // here so that it can use them inside the Body.
    writer.DeclaredOutside(XMLSchemaNameSpace, QStringLiteral("xsd"));
    writer.DeclaredOutside(XMLSchemaInstNameSpace, QStringLiteral("xsi"));
    writer.WriteObject(body);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

namespace {

// A child element that the fault lacks leaves its text empty.
struct TFault
{
    QString Code, String, Actor, Detail;
};

// Copies the content of the element whose start was read last as text, with
// the prefixes as written; the first-level elements declare every namespace
// in scope, so the text stands as a document of its own.
QString copyContent(TLiteralReader &reader, QXmlStreamReader &xml)
{
    QString text;
    QXmlStreamWriter out(&text);
    // Depth of the enclosing element itself. If it is 4, a first-level child starts at 5 and its
    // end returns to 4, which is copied; the enclosing element's own end gives 3 and stops the
    // loop uncopied.
    const int depth = reader.Depth();
    for (;;) {
        const QXmlStreamReader::TokenType t = reader.Next();
        if (t == QXmlStreamReader::EndElement) {
            if (reader.Depth() < depth) break;
            out.writeEndElement();
        } else if (t == QXmlStreamReader::StartElement) {
            out.writeStartElement(xml.qualifiedName().toString());
            // Declarations made on the element itself are written as they stand, because the
            // prefixes in the copied names rely on them.
            const auto own = xml.namespaceDeclarations();
            for (const QXmlStreamNamespaceDeclaration &d : own)
                out.writeAttribute(d.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                        : QLatin1String("xmlns:") + d.prefix(),
                                   d.namespaceUri().toString());
            if (reader.Depth() == depth + 1) {
                // Declarations of the enclosing elements, the nearest one of each prefix.
                QSet<QString> done;
                // The element's own prefixes count as done first, so an outer declaration of the
                // same prefix can't add a second xmlns attribute, which would make the copy
                // ill-formed. With p bound to A outside and to B here, only B is written.
                for (const QXmlStreamNamespaceDeclaration &d : own)
                    done.insert(d.prefix().toString());
                for (const auto &[prefix, uri] : reader.NamespacesInScope(depth)) {
                    if (done.contains(prefix)) continue;
                    done.insert(prefix);
                    out.writeAttribute(
                        prefix.isEmpty() ? QStringLiteral("xmlns") : QLatin1String("xmlns:") + prefix, uri);
                }
            }
            for (const QXmlStreamAttribute &a : xml.attributes())
                out.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        } else if (t == QXmlStreamReader::Characters) {
            // The writer escapes the text again, so a character that was read from an entity
            // doesn't turn into markup in the copy.
            out.writeCharacters(xml.text().toString());
        } else if (t == QXmlStreamReader::EndDocument) {
            break;
        }
    }
    return text;
}

// Expects the Fault's start to have been read last and consumes up to its end. Children are
// matched by local name, and a repeated one replaces the earlier text. Unknown children must be
// skipped whole, so that NextChild goes on with their next sibling.
TFault readFault(TLiteralReader &reader, QXmlStreamReader &xml)
{
    TFault f;
    while (reader.NextChild()) {
        const QStringView name = xml.name();
        if (name == QLatin1String("faultcode"))
            f.Code = reader.ReadText().trimmed();
        else if (name == QLatin1String("faultstring"))
            f.String = reader.ReadText().trimmed();
        else if (name == QLatin1String("faultactor"))
            f.Actor = reader.ReadText().trimmed();
        else if (name == QLatin1String("detail"))
            f.Detail = copyContent(reader, xml);
        else
            reader.SkipElement();
    }
    return f;
}

// What one pass over a reply found: the first Body's response object (when
// its class was asked for) and its fault.
struct TReply
{
    // Set only when a single object was asked for; Items is filled only in array mode.
    std::unique_ptr<TRemotable> Result;
    std::vector<std::unique_ptr<TRemotable>> Items; // an array response: its child elements
    // Tells an array response without children from a reply that has no response element.
    bool Found = false;                             // the response element was read
    // Optional because a fault with only empty texts is still a fault.
    std::optional<TFault> Fault;
    // Set at the first SOAP 1.1 Body; any later one is passed over.
    bool Body = false;
};

// A local static is built on first use, so the lock and the hook exist even for a call made during
// static initialisation.
std::mutex &readHookLock()
{
    static std::mutex lock;
    return lock;
}

TEnvelopeReadHook &readHook()
{
    static TEnvelopeReadHook hook;
    return hook;
}

// Reads the whole reply once; throws ESOAPReadError when it is no SOAP 1.1
// envelope or not well-formed. Without a class the response element is passed over.
// With items, the response element is an array: each of its child elements is
// read as one object of the class.
TReply readReply(const QByteArray &reply, const TClassInfo *responseClass, const QString &name,
                 TRemotableTypeRegistry &registry, bool items = false)
{
    {
        // The hook is copied under the lock and called outside it, so it may take its time or call
        // SetEnvelopeReadHook itself without blocking on this mutex. A copy taken just before a
        // swap is therefore still called after it.
        TEnvelopeReadHook hook;
        {
            const std::lock_guard lock(readHookLock());
            hook = readHook();
        }
        if (hook) hook(reply);
    }
    const std::unique_ptr<QXmlStreamReader> opened = OpenXmlReader(reply);
    QXmlStreamReader &xml = *opened;
    TLiteralReader reader(xml, registry);
    if (!reader.NextChild()) throw ESOAPReadError(QStringLiteral("Het antwoord bevat geen element."));
    if (xml.name() != QLatin1String("Envelope"))
        throw ESOAPReadError(
            QStringLiteral("Het antwoord is geen SOAP-bericht (%1).").arg(xml.name().toString()));
    // Tested before the general namespace check, which would also refuse SOAP 1.2 but with a less
    // exact message.
    if (xml.namespaceUri() == SOAP12EnvelopeNamespace)
        throw ESOAPReadError(QStringLiteral("Het antwoord is een SOAP 1.2-bericht; verwacht is SOAP 1.1."));
    if (xml.namespaceUri() != SOAPEnvelopeNamespace)
        throw ESOAPReadError(QStringLiteral("Het antwoord is geen SOAP 1.1-bericht (naamruimte %1).")
                                 .arg(xml.namespaceUri().toString()));

    TReply r;
    while (reader.NextChild()) {
        // Header and other children of the Envelope are passed over here.
        if (xml.name() != QLatin1String("Body") || xml.namespaceUri() != SOAPEnvelopeNamespace || r.Body) {
            reader.SkipElement();
            continue;
        }
        r.Body = true;
        // A fault may stand before or after the response element. Once a fault is found no
        // response is read any more; a fault that follows a response is still recorded, and the
        // callers let it win. The response is matched by its local name alone.
        while (reader.NextChild()) {
            if (xml.name() == QLatin1String("Fault") && xml.namespaceUri() == SOAPEnvelopeNamespace &&
                !r.Fault)
                r.Fault = readFault(reader, xml);
            else if (responseClass && xml.name() == name && !r.Found && !r.Fault) {
                r.Found = true;
                if (!items) {
                    r.Result = reader.ReadObject(*responseClass);
                } else {
                    while (reader.NextChild())
                        r.Items.push_back(reader.ReadObject(*responseClass));
                }
            } else
                reader.SkipElement();
        }
    }
    // Reads on behind the Envelope to the end of the text, so that an error there is met before
    // any result is handed out.
    while (!xml.atEnd())
        reader.Next();
    return r;
}

// The exception takes the fault string before the code, unlike the order of TFault's fields. All
// four are QStrings, so the compiler won't notice a swap.
[[noreturn]] void raise(const TFault &f)
{
    throw ERemotableException(f.String, f.Code, f.Actor, f.Detail);
}

} // namespace

TEnvelopeReadHook SetEnvelopeReadHook(TEnvelopeReadHook hook)
{
    const std::lock_guard lock(readHookLock());
    // After the swap the parameter holds the former hook, which is what gets returned. An empty
    // function switches the hook off.
    std::swap(readHook(), hook);
    return hook;
}

std::unique_ptr<TRemotable> ReadSOAPEnvelope(const QByteArray &reply, const TClassInfo &responseClass,
                                             TRemotableTypeRegistry &registry)
{
    QString uri, name;
    // Must come before TypeInfoToXSD, which leaves name empty for a type that has no entry; the
    // response element is looked for under that name.
    registry.EnsureRegistered(*responseClass.Type);
    registry.TypeInfoToXSD(*responseClass.Type, uri, name);
    TReply r = readReply(reply, &responseClass, name, registry);
    // The fault comes first: a reply with a fault usually has no response element and would
    // otherwise be reported as lacking one.
    if (r.Fault) raise(*r.Fault);
    if (!r.Body) throw ESOAPReadError(QStringLiteral("Het antwoord heeft geen SOAP-Body."));
    if (!r.Result) throw ESOAPReadError(QStringLiteral("Het antwoord bevat geen element %1.").arg(name));
    // The explicit move is needed because a member of a local isn't moved by itself on return, and
    // a unique_ptr can't be copied.
    return std::move(r.Result);
}

std::vector<std::unique_ptr<TRemotable>> ReadSOAPEnvelopeItems(const QByteArray &reply,
                                                               const QString &responseName,
                                                               const TClassInfo &itemClass,
                                                               TRemotableTypeRegistry &registry)
{
    registry.EnsureRegistered(*itemClass.Type);
    TReply r = readReply(reply, &itemClass, responseName, registry, true);
    if (r.Fault) raise(*r.Fault);
    if (!r.Body) throw ESOAPReadError(QStringLiteral("Het antwoord heeft geen SOAP-Body."));
    // Tests Found and not Items, since an empty array is a valid reply and gives an empty vector.
    if (!r.Found)
        throw ESOAPReadError(QStringLiteral("Het antwoord bevat geen element %1.").arg(responseName));
    return std::move(r.Items);
}

// Passing no class makes readReply skip everything but the fault, so no object is built. An
// unreadable reply returns quietly, leaving the caller to report its own error.
void RaiseSOAPFault(const QByteArray &reply, TRemotableTypeRegistry &registry)
{
    std::optional<TFault> fault;
    try {
        fault = readReply(reply, nullptr, QString(), registry).Fault;
    } catch (const ESOAPReadError &) {
        return;
    }
    if (fault) raise(*fault);
}

} // namespace soap
