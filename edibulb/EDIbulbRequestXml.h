#pragma once
// The namespace layout of outgoing EDIbulb requests. The agent parties'
// services expect the envelope to declare only SOAP-ENV, a bare Body, the
// request element declaring ram, ebram, xsi, the message namespace (as
// default) and the schema location, and the elements of the header, the
// parties and the lines in ram or ebram by their names; everything else in the
// message namespace. The request is parsed and written anew in that layout.

#include <QByteArray>
#include <QString>

#include <vector>

namespace edibulbxml {

extern const QString RABIE2;
extern const QString RABIE3;
extern const QString EBRABIE2;
extern const QString MIME;
extern const QString SUPPLIER;
extern const QString CUSTOMER;
QString OrderNamespace();
QString DeliveryNamespace();
QString OrderSchema();
QString DeliverySchema();

enum class TXmlPrefix
{
    None, // the message namespace
    Ram,
    Ebram,
};

// An element whose local name begins with Name gets Prefix; with FirstOnly
// only the first such element of the document, the later ones fall through.
struct TPrefixRule
{
    QString Name;
    TXmlPrefix Prefix;
    bool FirstOnly = false;
};
using TPrefixRules = std::vector<TPrefixRule>;

// The rule sets: header, parties, lines (NameText becomes ebram), and the
// mutation time of the GetDelivery request.
const TPrefixRules &FixHeaderXmlPrefixes();
const TPrefixRules &FixPartyXmlPrefixes();
const TPrefixRules &FixLineXmlPrefixes();
const TPrefixRules &MutationDateTimePrefix();

// One stage of rewriting: its rules in order (the first that matches wins) and
// whether a Quantity element without attributes becomes ebram:Quantity.
struct TRequestLayout
{
    TPrefixRules Rules;
    bool PrefixQuantityElements = false;
    // With the line rules: an element that Name makes ram and whose name begins with NameText is ebram.
    bool NameTextEbram = false;
};
TRequestLayout FixGetRequestXml();
TRequestLayout FixPutRequestXml();
TRequestLayout FixGetDeliveryRequestXml();
// Put requests: FixPutRequestXml with ebram:Quantity.
TRequestLayout PutRequestLayout();

// The request envelope in the layout: requestElement in messageNamespace with
// the schema file as location. Attributes lose their prefix (xsi ones keep
// it); a text written as "<![CDATA[...]]>" becomes a real CDATA section. Every
// line ends with CR LF. A text that is no XML is returned unchanged.
QByteArray RewriteRequest(const QByteArray &request, const TRequestLayout &layout,
                          const QString &requestElement, const QString &messageNamespace,
                          const QString &schemaFile);

// The text with every line ending in CR LF, the last one included.
QByteArray CrLfLines(const QByteArray &text);

} // namespace edibulbxml
