/*
 * Rewrites an outgoing SOAP request so that its elements carry fixed ram and ebram prefixes, its
 * message element declares the namespaces and its lines end in CR LF. The layout functions join
 * ordered lists of prefix rules, and RewriteRequest runs a TRewriter over the request with such a
 * layout, copying it from an XML reader to an XML writer. The first rule that matches an element
 * name decides, so the order in which the lists are joined is part of the result. A request that
 * cannot be rewritten is returned unchanged.
 */
#include "edibulb/EDIbulbRequestXml.h"

#include "EDIbulbNamespaces.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace edibulbxml {

const QString RABIE2 =
    QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:2");
const QString RABIE3 =
    QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:3");
const QString EBRABIE2 =
    QStringLiteral("urn:ebl:edibulb:xml:data:draft:ReusableAggregateBusinessInformationEntity:2");
const QString MIME = QStringLiteral("urn:un:unece:uncefact:codelist:standard:IANA:MIMEMediaType:2007-07-09");
const QString SUPPLIER = QStringLiteral("urn:Supplier_1p0");
const QString CUSTOMER = QStringLiteral("urn:Customer_1p0");

namespace {

// The SOAP 1.1 envelope; a root element in another namespace makes the rewriting stop.
const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
// Marks of a CDATA section that arrives as ordinary escaped text; the rewriter turns such text
// into a real section.
const QString kCDataOpen = QStringLiteral("<![CDATA[");
const QString kCDataClose = QStringLiteral("]]>");

// Gives all names the same prefix and keeps their order, which counts when rules are matched.
TPrefixRules both(std::initializer_list<const char *> names, TXmlPrefix prefix)
{
    TPrefixRules rules;
    for (const char *n : names)
        rules.push_back({QLatin1String(n), prefix});
    return rules;
}

void append(TPrefixRules &to, const TPrefixRules &rules)
{
    to.insert(to.end(), rules.begin(), rules.end());
}

// None gives empty text; the element is then written without prefix and falls in the default
// namespace of the message.
QString prefixText(TXmlPrefix p)
{
    switch (p) {
    case TXmlPrefix::Ram:
        return QStringLiteral("ram");
    case TXmlPrefix::Ebram:
        return QStringLiteral("ebram");
    case TXmlPrefix::None:
        break;
    }
    return {};
}

} // namespace

// CR LF, a single CR and a single LF each become one CR LF, and the text ends with one: "a\nb"
// becomes "a\r\nb\r\n". Empty text becomes a single line end.
QByteArray CrLfLines(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 64);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\r') {
            // Steps over the LF of a pair, which would otherwise give a second line end.
            if (i + 1 < text.size() && text.at(i + 1) == '\n') ++i;
            out.append("\r\n");
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.append(c);
        }
    }
    if (!out.endsWith("\r\n")) out.append("\r\n");
    return out;
}

namespace {

// For one request only: m_used remembers which first-only rules are spent. The layout is held by
// reference and must outlive the object.
class TRewriter
{
public:
    TRewriter(const TRequestLayout &layout, const QString &requestElement, const QString &messageNamespace,
              const QString &schemaFile)
        : m_layout(layout), m_request(requestElement), m_ns(messageNamespace), m_schema(schemaFile),
          m_used(layout.Rules.size(), false)
    {
    }

    // False for a document type, a root outside the SOAP envelope namespace or XML that does not
    // parse. out may then hold a part of the result and must not be used.
    bool run(const QByteArray &in, QByteArray &out)
    {
        QXmlStreamReader xml(in);
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        // The envelope is depth 1, its Header and Body are depth 2 and the message element is
        // depth 3.
        int depth = 0;
        int inBody = -1; // depth of the SOAP Body
        QString text;
        bool cdata = false;
        // Text can arrive in several pieces, so it is gathered and written just before the next
        // tag or when its kind changes.
        auto flush = [&] {
            if (text.isEmpty()) return;
            if (cdata) {
                w.writeCDATA(text);
            } else if (text.startsWith(kCDataOpen) && text.endsWith(kCDataClose) &&
                       text.size() >= kCDataOpen.size() + kCDataClose.size()) {
                // Writes only what stands between the marks: escaped text that reads
                // <![CDATA[abc]]> becomes a CDATA section with abc.
                w.writeCDATA(
                    text.mid(kCDataOpen.size(), text.size() - kCDataOpen.size() - kCDataClose.size()));
            } else {
                w.writeCharacters(text);
            }
            text.clear();
            cdata = false;
        };
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                // SOAP messages may not contain a document type declaration.
                return false;
            case QXmlStreamReader::StartElement: {
                flush();
                ++depth;
                const QString local = xml.name().toString();
                if (depth == 1) {
                    if (xml.namespaceUri() != kEnvelopeNs) return false;
                    w.writeStartElement(QStringLiteral("SOAP-ENV:") + local);
                    // Prefixes and declarations are written as plain names and attributes. The
                    // reader does not list the declarations of the input among the attributes, so
                    // they are not copied and cannot appear twice.
                    w.writeAttribute(QStringLiteral("xmlns:SOAP-ENV"), kEnvelopeNs);
                    copyAttributes(xml, w);
                } else if (xml.namespaceUri() == kEnvelopeNs) {
                    w.writeStartElement(QStringLiteral("SOAP-ENV:") + local);
                    // Only a Body directly under the envelope opens the message part.
                    if (local == QLatin1String("Body") && depth == 2) inBody = depth;
                    copyAttributes(xml, w);
                } else if (inBody > 0 && depth == inBody + 1) {
                    // The message element declares every prefix used below it. It stays without
                    // prefix itself and so falls in the message namespace, as do its children
                    // without a rule.
                    w.writeStartElement(local);
                    w.writeAttribute(QStringLiteral("xmlns:ram"), RABIE3);
                    w.writeAttribute(QStringLiteral("xmlns"), m_ns);
                    w.writeAttribute(QStringLiteral("xmlns:xsi"), kXsiNs);
                    w.writeAttribute(QStringLiteral("xmlns:ebram"), EBRABIE2);
                    // schemaLocation is a pair of namespace and schema file, separated by a space.
                    if (local == m_request)
                        w.writeAttribute(QStringLiteral("xsi:schemaLocation"),
                                         m_ns + QLatin1Char(' ') + m_schema);
                    copyAttributes(xml, w);
                } else {
                    // The prefix of the input is dropped; the local name and the rules alone
                    // decide the new one.
                    const QString p = prefixText(prefixOf(local, xml));
                    w.writeStartElement(p.isEmpty() ? local : p + QLatin1Char(':') + local);
                    copyAttributes(xml, w);
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                flush();
                // Compared before depth goes down, so it is the end of Body itself that closes the
                // message part.
                if (depth == inBody) inBody = -1;
                --depth;
                w.writeEndElement();
                break;
            case QXmlStreamReader::Characters:
                // Text outside the envelope is dropped.
                if (depth == 0) break;
                // Plain text next to a CDATA section is written first, or both would come out as
                // one kind.
                if (xml.isCDATA() != cdata) flush();
                cdata = xml.isCDATA();
                text += xml.text();
                break;
            default:
                // Comments and processing instructions are not copied.
                break;
            }
        }
        // The loop also ends at a parse error, so reaching the end does not yet mean the document
        // was complete.
        if (xml.hasError()) return false;
        w.writeEndDocument();
        return true;
    }

private:
    // Rules match on the beginning of the name, so the rule for Name also takes NameText. Not
    // const, because a first-only rule is used up by its first match.
    TXmlPrefix prefixOf(const QString &local, const QXmlStreamReader &xml)
    {
        for (std::size_t i = 0; i < m_layout.Rules.size(); ++i) {
            const TPrefixRule &r = m_layout.Rules[i];
            if (!local.startsWith(r.Name)) continue;
            if (r.FirstOnly) {
                // A spent rule is passed over and a later one can match: the first PrimaryID gets
                // ebram, the next ones get ram from the rule behind it.
                if (m_used[i]) continue;
                m_used[i] = true;
            }
            // A ram element whose name begins with NameText goes to ebram.
            if (r.Prefix == TXmlPrefix::Ram && m_layout.NameTextEbram &&
                local.startsWith(QLatin1String("NameText")))
                return TXmlPrefix::Ebram;
            return r.Prefix;
        }
        // Reached only when no rule matched. A Quantity with an attribute stays without prefix.
        if (m_layout.PrefixQuantityElements && local == QLatin1String("Quantity") &&
            xml.attributes().isEmpty())
            return TXmlPrefix::Ebram;
        return TXmlPrefix::None;
    }

    static void copyAttributes(const QXmlStreamReader &xml, QXmlStreamWriter &w)
    {
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            // The xsi prefix is declared on the message element. Other attributes are written by
            // their local name alone.
            if (a.namespaceUri() == kXsiNs)
                w.writeAttribute(QStringLiteral("xsi:") + a.name().toString(), a.value().toString());
            else
                w.writeAttribute(a.name().toString(), a.value().toString());
        }
    }

    const TRequestLayout &m_layout;
    QString m_request, m_ns, m_schema;
    // One flag per rule, at the same index as in the layout's Rules.
    std::vector<bool> m_used;
};

} // namespace

QString OrderNamespace()
{
    return EdibulbXmlNamespaceRoot + QStringLiteral("/XML/Order:2");
}

QString DeliveryNamespace()
{
    return EdibulbXmlNamespaceRoot + QStringLiteral("/XML/Delivery:2");
}

QString OrderSchema()
{
    return EdibulbXmlNamespaceRoot + QStringLiteral("/XML/Order/Order-2_00.xsd");
}

QString DeliverySchema()
{
    return EdibulbXmlNamespaceRoot + QStringLiteral("/XML/Delivery/Delivery-2_00.xsd");
}

// The list is built at the first call and shared after that. Layouts start with it, so its
// PrimaryID rules come before those of the other lists.
const TPrefixRules &FixHeaderXmlPrefixes()
{
    static const TPrefixRules rules = [] {
        TPrefixRules r = both({"UserName", "Password", "MessageID", "MessageSerial", "MessageDateTime"},
                              TXmlPrefix::Ebram);
        // The agent party, the body's first element, has the first PrimaryID.
        r.push_back({QStringLiteral("PrimaryID"), TXmlPrefix::Ebram, true});
        // Must stay behind the first-only rule; in front of it this one would match every
        // PrimaryID.
        r.push_back({QStringLiteral("PrimaryID"), TXmlPrefix::Ram});
        r.push_back({QStringLiteral("IssuerAssignedID"), TXmlPrefix::Ram});
        return r;
    }();
    return rules;
}

const TPrefixRules &FixPartyXmlPrefixes()
{
    static const TPrefixRules rules =
        both({"ReferencedDocument", "SellerParty", "BuyerParty"}, TXmlPrefix::Ebram);
    return rules;
}

// Because rules match on the beginning of a name, Package covers PackagePrice as well. Name gives
// ram, which NameTextEbram changes to ebram for names that begin with NameText.
const TPrefixRules &FixLineXmlPrefixes()
{
    static const TPrefixRules rules = [] {
        TPrefixRules r = both({"AdditionalID", "Name", "LineID"}, TXmlPrefix::Ram);
        append(r, both({"TypeCode", "ValueCode"}, TXmlPrefix::Ebram));
        append(r, both({"TaxID"}, TXmlPrefix::Ram));
        append(r, both({"Package", "PackingLoadCode", "MarkText", "PackagePrice", "ChargeAmount",
                        "BasisQuantity", "IndustryAssignedID", "DescriptionText",
                        "ApplicableGoodsCharacteristics", "AdditionalDescriptionText", "IncludedBinaryObject",
                        "AttachedBinaryFile", "FileName"},
                       TXmlPrefix::Ebram));
        return r;
    }();
    return rules;
}

const TPrefixRules &MutationDateTimePrefix()
{
    static const TPrefixRules rules = both({"MutationDateTime"}, TXmlPrefix::Ebram);
    return rules;
}

// Has no line rules, so names such as LineID or TypeCode get no prefix in this layout.
TRequestLayout FixGetRequestXml()
{
    TRequestLayout l;
    append(l.Rules, FixHeaderXmlPrefixes());
    append(l.Rules, FixPartyXmlPrefixes());
    return l;
}

// Has no party rules: SellerParty, BuyerParty and ReferencedDocument stay without prefix here.
TRequestLayout FixPutRequestXml()
{
    TRequestLayout l;
    append(l.Rules, FixHeaderXmlPrefixes());
    append(l.Rules, FixLineXmlPrefixes());
    l.NameTextEbram = true;
    return l;
}

// Joins header, line and party rules and adds MutationDateTime, which gets no prefix in the other
// layouts here.
TRequestLayout FixGetDeliveryRequestXml()
{
    TRequestLayout l;
    append(l.Rules, FixHeaderXmlPrefixes());
    append(l.Rules, FixLineXmlPrefixes());
    l.NameTextEbram = true;
    append(l.Rules, FixPartyXmlPrefixes());
    append(l.Rules, MutationDateTimePrefix());
    return l;
}

// The layout of FixPutRequestXml with one addition: a Quantity without attributes gets ebram.
TRequestLayout PutRequestLayout()
{
    TRequestLayout l = FixPutRequestXml();
    l.PrefixQuantityElements = true;
    return l;
}

// requestElement is the message element that gets the schema location; another element directly in
// the Body gets the namespaces but no location.
QByteArray RewriteRequest(const QByteArray &request, const TRequestLayout &layout,
                          const QString &requestElement, const QString &messageNamespace,
                          const QString &schemaFile)
{
    TRewriter rewriter(layout, requestElement, messageNamespace, schemaFile);
    QByteArray out;
    // The caller gets its own bytes back, with their line ends as they were, and not the partly
    // written result.
    if (!rewriter.run(request, out)) return request;
    return CrLfLines(out);
}

} // namespace edibulbxml
