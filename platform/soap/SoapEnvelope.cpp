#include "platform/soap/SoapEnvelope.h"

#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"
#include "platform/soap/SoapErrors.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>

namespace soap {

const QString SOAPEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString SOAP12EnvelopeNamespace = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

QByteArray WriteSOAPEnvelope(const TRemotable &body, TRemotableTypeRegistry &registry)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("SOAP-ENV:Envelope"));
    xml.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), SOAPEnvelopeNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:xsd"), XMLSchemaNameSpace);
    xml.writeAttribute(QStringLiteral("xmlns:xsi"), XMLSchemaInstNameSpace);
    xml.writeStartElement(QStringLiteral("SOAP-ENV:Body"));
    TLiteralWriter writer(xml, registry);
    writer.DeclaredOutside(XMLSchemaNameSpace, QStringLiteral("xsd"));
    writer.DeclaredOutside(XMLSchemaInstNameSpace, QStringLiteral("xsi"));
    writer.WriteObject(body);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

namespace {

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
    const int depth = reader.Depth();
    for (;;) {
        const QXmlStreamReader::TokenType t = reader.Next();
        if (t == QXmlStreamReader::EndElement) {
            if (reader.Depth() < depth) break;
            out.writeEndElement();
        } else if (t == QXmlStreamReader::StartElement) {
            out.writeStartElement(xml.qualifiedName().toString());
            const auto own = xml.namespaceDeclarations();
            for (const QXmlStreamNamespaceDeclaration &d : own)
                out.writeAttribute(d.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                        : QLatin1String("xmlns:") + d.prefix(),
                                   d.namespaceUri().toString());
            if (reader.Depth() == depth + 1) {
                // Declarations of the enclosing elements, the nearest one of each prefix.
                QStringList done;
                for (const QXmlStreamNamespaceDeclaration &d : own)
                    done << d.prefix().toString();
                for (const auto &[prefix, uri] : reader.NamespacesInScope(depth)) {
                    if (done.contains(prefix)) continue;
                    done << prefix;
                    out.writeAttribute(
                        prefix.isEmpty() ? QStringLiteral("xmlns") : QLatin1String("xmlns:") + prefix, uri);
                }
            }
            for (const QXmlStreamAttribute &a : xml.attributes())
                out.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        } else if (t == QXmlStreamReader::Characters) {
            out.writeCharacters(xml.text().toString());
        } else if (t == QXmlStreamReader::EndDocument) {
            break;
        }
    }
    return text;
}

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

} // namespace

std::unique_ptr<TRemotable> ReadSOAPEnvelope(const QByteArray &reply, const TClassInfo &responseClass,
                                             TRemotableTypeRegistry &registry)
{
    QString uri, name;
    registry.EnsureRegistered(*responseClass.Type);
    registry.TypeInfoToXSD(*responseClass.Type, uri, name);

    QXmlStreamReader xml(reply);
    TLiteralReader reader(xml, registry);
    if (!reader.NextChild()) throw ESOAPReadError(QStringLiteral("Het antwoord bevat geen element."));
    if (xml.name() != QLatin1String("Envelope"))
        throw ESOAPReadError(
            QStringLiteral("Het antwoord is geen SOAP-bericht (%1).").arg(xml.name().toString()));
    if (xml.namespaceUri() == SOAP12EnvelopeNamespace)
        throw ESOAPReadError(QStringLiteral("Het antwoord is een SOAP 1.2-bericht; verwacht is SOAP 1.1."));
    if (xml.namespaceUri() != SOAPEnvelopeNamespace)
        throw ESOAPReadError(QStringLiteral("Het antwoord is geen SOAP 1.1-bericht (naamruimte %1).")
                                 .arg(xml.namespaceUri().toString()));

    std::unique_ptr<TRemotable> result;
    std::optional<TFault> fault;
    bool body = false;
    while (reader.NextChild()) {
        if (xml.name() != QLatin1String("Body") || xml.namespaceUri() != SOAPEnvelopeNamespace || body) {
            reader.SkipElement();
            continue;
        }
        body = true;
        while (reader.NextChild()) {
            if (xml.name() == QLatin1String("Fault") && xml.namespaceUri() == SOAPEnvelopeNamespace && !fault)
                fault = readFault(reader, xml);
            else if (xml.name() == name && !result && !fault)
                result = reader.ReadObject(responseClass);
            else
                reader.SkipElement();
        }
    }
    while (!xml.atEnd())
        reader.Next();

    if (fault) throw ERemotableException(fault->String, fault->Code, fault->Actor, fault->Detail);
    if (!body) throw ESOAPReadError(QStringLiteral("Het antwoord heeft geen SOAP-Body."));
    if (!result) throw ESOAPReadError(QStringLiteral("Het antwoord bevat geen element %1.").arg(name));
    return result;
}

bool IsSOAPFault(const QByteArray &reply)
{
    try {
        QXmlStreamReader xml(reply);
        TLiteralReader reader(xml);
        if (!reader.NextChild() || xml.name() != QLatin1String("Envelope") ||
            xml.namespaceUri() != SOAPEnvelopeNamespace)
            return false;
        bool found = false;
        while (reader.NextChild()) {
            if (xml.name() == QLatin1String("Body") && xml.namespaceUri() == SOAPEnvelopeNamespace) {
                while (reader.NextChild()) {
                    if (xml.name() == QLatin1String("Fault") && xml.namespaceUri() == SOAPEnvelopeNamespace)
                        found = true;
                    reader.SkipElement();
                }
            } else {
                reader.SkipElement();
            }
        }
        while (!xml.atEnd())
            reader.Next();
        return found;
    } catch (const ESOAPReadError &) {
        return false;
    }
}

} // namespace soap
