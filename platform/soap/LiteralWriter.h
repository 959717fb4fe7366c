#pragma once
// Writes remotable objects as document/literal XML.

#include "platform/soap/TypeRegistry.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QXmlStreamWriter>

#include <vector>

namespace soap {

class TLiteralWriter
{
public:
    explicit TLiteralWriter(QXmlStreamWriter &xml, TRemotableTypeRegistry &registry = RemTypeRegistry());

    // The object as the element of its class: its registered XML name in its namespace.
    void WriteObject(const TRemotable &obj);
    // The object under the given element name, for a member or parameter declared
    // of class `declared`. A null object is written as an empty element marked nil.
    void WriteElement(const QString &ns, const QString &name, const TRemotable *obj,
                      const TClassInfo *declared);

    // Element scaffolding for callers that wrap the objects (an envelope):
    // an element in a namespace, declared as default namespace where needed.
    void StartElement(const QString &ns, const QString &name);
    void EndElement();
    // The prefix bound to a namespace in scope, declared on the current element when unbound.
    QString PrefixFor(const QString &ns);
    // A prefix that an enclosing element written by the caller declares.
    void DeclaredOutside(const QString &ns, const QString &prefix);

private:
    struct Scope
    {
        QString defaultNs;
        std::vector<std::pair<QString, QString>> prefixes; // namespace, prefix
    };

    void writeContent(const TRemotable &obj, const TClassInfo *declared);
    void writeAttributes(const TRemotable &obj, const TClassInfo &cls, const TClassInfo &objClass);
    void writeMembers(const TRemotable &obj, const TClassInfo &cls, const TClassInfo &objClass);
    void writeElementMember(const TRemotable &obj, const TMemberInfo &m, const TClassInfo &declaring,
                            const TMemberXml &x);
    void writeItem(const QString &ns, const QString &name, const TTypeInfo &elementType,
                   const TRemotable *obj);
    void writeSimpleElement(const QString &ns, const QString &name, const QString &text);
    QString valueText(const TRemotable &obj, const TMemberInfo &m);
    QString typeNamespace(const TTypeInfo &type);
    QString typeXmlName(const TTypeInfo &type);
    // By value: nested writes add to the cache, which may move its entries.
    TMemberXml memberXml(const TClassInfo &objClass, const TMemberInfo &m);

    QXmlStreamWriter &m_xml;
    TRemotableTypeRegistry &m_registry;
    std::vector<Scope> m_scopes;
    QHash<QString, QString> m_prefixNames; // namespace -> prefix, the same in the whole document
    int m_prefixCount = 0;
    QHash<QPair<const void *, const void *>, TMemberXml> m_memberCache;
};

// A document holding the object as its root element.
QByteArray WriteLiteralXml(const TRemotable &obj, TRemotableTypeRegistry &registry = RemTypeRegistry());

} // namespace soap
