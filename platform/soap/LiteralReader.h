#pragma once
// Reads document/literal XML into remotable objects.

#include "platform/soap/TypeRegistry.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace soap {

// Elements may nest this deep in a message read from outside.
constexpr int kMaxXmlDepth = 256;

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

// Parses a document; throws ESOAPReadError when it is not well-formed, holds a
// document type declaration or nests deeper than maxDepth.
std::unique_ptr<TXmlNode> ParseXmlTree(const QByteArray &xml, int maxDepth = kMaxXmlDepth);

class TLiteralReader
{
public:
    explicit TLiteralReader(TRemotableTypeRegistry &registry = RemTypeRegistry());

    // A new object of the declared class (or of a registered descendant that the
    // element's xsi:type names) filled from the element.
    std::unique_ptr<TRemotable> ReadObject(const TXmlNode &node, const TClassInfo &declared);
    // Stores the element's attributes, text and children into the object's members.
    void ReadMembers(const TXmlNode &node, TRemotable &obj);

private:
    void readMember(const TXmlNode &node, std::vector<bool> &taken, TRemotable &obj, const TMemberInfo &m,
                    const TClassInfo &objClass);
    void storeSimple(TRemotable &obj, const TMemberInfo &m, const QString &text);
    std::unique_ptr<TRemotable> readItem(const TXmlNode &node, const TTypeInfo &elementType);
    int enumOrdinal(const TTypeInfo &type, const QString &text) const;

    TRemotableTypeRegistry &m_registry;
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
