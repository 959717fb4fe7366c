#pragma once
// Reads document/literal XML into remotable objects.

#include "platform/soap/TypeRegistry.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace soap {

// Elements may nest this deep in a message read from outside.
constexpr int kMaxXmlDepth = 256;
// One element of a message read from outside may carry this many attributes,
// namespace declarations included.
constexpr int kMaxXmlAttributes = 256;
// At most this many namespace declarations may be in scope at once: the stream
// reader looks every prefixed name up through all of them.
constexpr int kMaxXmlNamespaces = 256;

struct TXmlAttribute
{
    QString NamespaceUri;
    QString LocalName;
    QString Value;
};

// One element of a parsed message.
struct TXmlNode
{
    QString NamespaceUri;
    QString LocalName;
    std::vector<TXmlAttribute> Attributes; // without namespace declarations
    QString Text;                          // the element's own character data
    std::vector<std::unique_ptr<TXmlNode>> Children;
    bool IsNil = false;   // xsi:nil="true"
    bool HasType = false; // an xsi:type attribute, resolved:
    QString TypeNamespace;
    QString TypeName;

    const TXmlNode *child(const QString &localName) const;
};

// A reader over a message text from outside, after a look at every start tag:
// one with more than maxAttributes attributes (namespace declarations
// included) throws ESOAPReadError. The look is one linear pass over the
// characters as the reader will decode them (UTF-8, or the encoding a byte
// order mark or the XML declaration names): the reader itself compares each
// attribute of a tag with every one before it, so a tag of many thousands
// would take seconds before it is handed over. A text in another encoding
// than UTF-8 is decoded here and handed over as text.
std::unique_ptr<QXmlStreamReader> OpenXmlReader(const QByteArray &xml, int maxAttributes = kMaxXmlAttributes);

// Parses a document; throws ESOAPReadError when it is not well-formed, holds a
// document type declaration, nests deeper than maxDepth, has an element with
// more than kMaxXmlAttributes attributes or more than kMaxXmlNamespaces
// namespace declarations in scope.
std::unique_ptr<TXmlNode> ParseXmlTree(const QByteArray &xml, int maxDepth = kMaxXmlDepth);

// Reads objects straight from a stream of XML tokens, one pass, without a
// tree in between. Namespace declarations, nesting depth, attributes per
// element, document type declarations and entity references are checked as
// the tokens come (a text from outside is opened with OpenXmlReader, which
// looks at the attributes before the stream reader's slow look at them).
class TLiteralReader
{
public:
    TLiteralReader(QXmlStreamReader &xml, TRemotableTypeRegistry &registry = RemTypeRegistry(),
                   int maxDepth = kMaxXmlDepth);
    ~TLiteralReader();

    // The next token; throws ESOAPReadError on malformed XML, a document type
    // declaration, an entity reference, nesting beyond the limit, an element
    // with more than kMaxXmlAttributes attributes or more than
    // kMaxXmlNamespaces namespace declarations in scope.
    QXmlStreamReader::TokenType Next();
    // Moves to the next start element inside the current element; false at its end.
    bool NextChild();
    // Skips the rest of the element whose start was read last.
    void SkipElement();
    // The character data of the element whose start was read last (its own
    // text, children skipped); the reader ends on its end tag.
    QString ReadText();
    // The namespace bound to a prefix in scope.
    QString ResolvePrefix(QStringView prefix) const;
    int Depth() const { return m_depth; }
    // The declarations made at the given depth or above, the nearest first.
    std::vector<std::pair<QString, QString>> NamespacesInScope(int depth) const;

    // The element whose start was read last as a new object of the declared
    // class, or of a registered descendant that its xsi:type names.
    std::unique_ptr<TRemotable> ReadObject(const TClassInfo &declared);
    // Whether the element whose start was read last carries xsi:nil="true".
    bool IsNil() const;

private:
    struct TMemberPlan;
    struct TClassPlan;
    const TClassPlan &planFor(const TClassInfo &cls);
    void readMembers(TRemotable &obj, const TClassPlan &plan);
    void storeSimple(TRemotable &obj, const TMemberInfo &m, const QString &text);
    int enumOrdinal(const TTypeInfo &type, const QString &text) const;

    QXmlStreamReader &m_xml;
    TRemotableTypeRegistry &m_registry;
    int m_maxDepth;
    int m_depth = 0;
    std::vector<std::tuple<int, QString, QString>> m_namespaces; // depth, prefix, namespace
    std::unordered_map<const TClassInfo *, std::unique_ptr<TClassPlan>> m_plans;
};

// Reads a document whose root element is the object of the class (compared by
// local name with the class's registered XML name).
std::unique_ptr<TRemotable> ReadLiteralXml(const QByteArray &xml, const TClassInfo &cls,
                                           TRemotableTypeRegistry &registry = RemTypeRegistry());

template <class T>
std::unique_ptr<T> ReadLiteralXml(const QByteArray &xml, TRemotableTypeRegistry &registry = RemTypeRegistry())
{
    return std::unique_ptr<T>(static_cast<T *>(ReadLiteralXml(xml, T::ClassInfo, registry).release()));
}

// Reading rules for simple texts, shared with other readers of messages.
bool ReadXSBoolean(const QString &text); // throws ESOAPConvertError
qint64 ReadXSInt64(const QString &text); // throws ESOAPConvertError

} // namespace soap
