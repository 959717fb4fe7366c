/*
 * Turns an object tree into XML by walking the member tables of its class information, base class
 * first. WriteObject and WriteElement open an element and hand over to writeContent, which writes
 * an optional xsi:type, then the attributes, then text and child elements, coming back to
 * WriteElement for nested objects. m_scopes mirrors the open elements, so each StartElement needs
 * its EndElement. The stream takes attributes and namespace declarations for an element only while
 * its start tag is open, so PrefixFor has to be called before the element gets content.
 */
#include "platform/soap/LiteralWriter.h"

#include "platform/soap/ClassChain.h"
#include "platform/soap/XSTypes.h"

namespace soap {

TLiteralWriter::TLiteralWriter(QXmlStreamWriter &xml, TRemotableTypeRegistry &registry)
    : m_xml(xml), m_registry(registry)
{
}

void TLiteralWriter::StartElement(const QString &ns, const QString &name)
{
    // The name goes out without a prefix, so the default namespace alone places the element. Under
    // a parent in namespace A, a child in A needs no declaration, while a child in B declares B
    // and passes it on to its own children.
    const QString inherited = m_scopes.empty() ? QString() : m_scopes.back().defaultNs;
    m_xml.writeStartElement(name);
    m_scopes.push_back({inherited, {}});
    if (ns != inherited) {
        m_xml.writeDefaultNamespace(ns);
        m_scopes.back().defaultNs = ns;
    }
}

void TLiteralWriter::EndElement()
{
    // Popping the scope forgets the prefixes declared on this element, since they end with it; a
    // later sibling that needs one declares it again.
    m_xml.writeEndElement();
    m_scopes.pop_back();
}

QString TLiteralWriter::PrefixFor(const QString &ns)
{
    for (auto s = m_scopes.rbegin(); s != m_scopes.rend(); ++s)
        for (const auto &[uri, prefix] : s->prefixes)
            if (uri == ns) return prefix;
    // A namespace bound earlier in the document keeps its prefix when it has to be declared again.
    // New ones are numbered in order of first use: the first two besides the schema ones become
    // NS1 and NS2.
    QString prefix = m_prefixNames.value(ns);
    if (prefix.isEmpty()) {
        if (ns == XMLSchemaInstNameSpace)
            prefix = QStringLiteral("xsi");
        else if (ns == XMLSchemaNameSpace)
            prefix = QStringLiteral("xsd");
        else
            prefix = QStringLiteral("NS%1").arg(++m_prefixCount);
        m_prefixNames.insert(ns, prefix);
    }
    m_xml.writeNamespace(ns, prefix);
    m_scopes.back().prefixes.emplace_back(ns, prefix);
    return prefix;
}

void TLiteralWriter::DeclaredOutside(const QString &ns, const QString &prefix)
{
    // With no element open yet, a base scope holds the binding, below the scopes that StartElement
    // and EndElement push and pop. Nothing is written here, so the declaration itself is up to the
    // caller.
    if (m_scopes.empty()) m_scopes.push_back({});
    m_scopes.back().prefixes.emplace_back(ns, prefix);
    m_prefixNames.insert(ns, prefix);
}

QString TLiteralWriter::typeNamespace(const TTypeInfo &type)
{
    m_registry.EnsureRegistered(type);
    QString uri, name;
    m_registry.TypeInfoToXSD(type, uri, name);
    return uri;
}

QString TLiteralWriter::typeXmlName(const TTypeInfo &type)
{
    m_registry.EnsureRegistered(type);
    QString uri, name;
    m_registry.TypeInfoToXSD(type, uri, name);
    return name;
}

TMemberXml TLiteralWriter::memberXml(const TClassInfo &objClass, const TMemberInfo &m)
{
    // The key holds the object's class beside the member because the registry is asked with that
    // class, so an inherited member gets one entry per concrete class. Both are addresses, so the
    // class information must outlive the writer.
    const QPair<const void *, const void *> key(&objClass, &m);
    auto it = m_memberCache.find(key);
    if (it == m_memberCache.end())
        it = m_memberCache.insert(key, m_registry.MemberXml(objClass, QString::fromLatin1(m.Name)));
    return *it;
}

void TLiteralWriter::WriteObject(const TRemotable &obj)
{
    const TTypeInfo &type = *obj.classInfo().Type;
    const QString ns = typeNamespace(type);
    StartElement(ns, typeXmlName(type));
    writeContent(obj, nullptr);
    EndElement();
}

void TLiteralWriter::WriteElement(const QString &ns, const QString &name, const TRemotable *obj,
                                  const TClassInfo *declared)
{
    StartElement(ns, name);
    if (obj)
        writeContent(*obj, declared);
    else
        m_xml.writeAttribute(PrefixFor(XMLSchemaInstNameSpace) + QStringLiteral(":nil"),
                             QStringLiteral("true"));
    EndElement();
}

void TLiteralWriter::writeContent(const TRemotable &obj, const TClassInfo *declared)
{
    const TClassInfo &cls = obj.classInfo();
    const TSerializationOptions options = obj.SerializationOptions() | m_registry.SerializeOptions(cls);
    // A reader that knows just the declared class needs xsi:type to create the right descendant: a
    // member declared as Base but holding a Derived gets a type like NS1:Derived. xoLiteralParam,
    // on the instance or its class, suppresses it.
    if (declared && &cls != declared && !options.contains(xoLiteralParam)) {
        const QString ns = typeNamespace(*cls.Type);
        const QString typeName = typeXmlName(*cls.Type);
        const QString typePrefix = PrefixFor(ns);
        m_xml.writeAttribute(PrefixFor(XMLSchemaInstNameSpace) + QStringLiteral(":type"),
                             typePrefix + QLatin1Char(':') + typeName);
    }
    if (cls.Scalar != TScalarKind::None) {
        m_xml.writeCharacters(static_cast<const TXSScalar &>(obj).NativeToXS());
        return;
    }
    const auto chain = ClassChain(cls);
    // The attributes of the whole chain come first: once a base class had written an element, the
    // start tag would be closed to a descendant's attributes.
    for (const TClassInfo *c : chain)
        writeAttributes(obj, *c, cls);
    for (const TClassInfo *c : chain)
        writeMembers(obj, *c, cls);
}

void TLiteralWriter::writeAttributes(const TRemotable &obj, const TClassInfo &cls, const TClassInfo &objClass)
{
    for (std::size_t i = 0; i < cls.MemberCount; ++i) {
        const TMemberInfo &m = cls.Members[i];
        if (m.Form != TMemberForm::Attribute || !m.Access->isStored(obj)) continue;
        const TMemberXml x = memberXml(objClass, m);
        const QString value = valueText(obj, m);
        // A default namespace does not apply to attributes, so a qualified one needs an explicit
        // prefix even when its element is in the same namespace.
        if (x.Namespace.isEmpty() || m.Unqualified)
            m_xml.writeAttribute(x.Name, value);
        else
            m_xml.writeAttribute(PrefixFor(x.Namespace) + QLatin1Char(':') + x.Name, value);
    }
}

void TLiteralWriter::writeMembers(const TRemotable &obj, const TClassInfo &cls, const TClassInfo &objClass)
{
    for (std::size_t i = 0; i < cls.MemberCount; ++i) {
        const TMemberInfo &m = cls.Members[i];
        if (m.Form == TMemberForm::Attribute || !m.Access->isStored(obj)) continue;
        if (m.Form == TMemberForm::Text)
            m_xml.writeCharacters(valueText(obj, m));
        else
            writeElementMember(obj, m, cls, memberXml(objClass, m));
    }
}

void TLiteralWriter::writeElementMember(const TRemotable &obj, const TMemberInfo &m,
                                        const TClassInfo &declaring, const TMemberXml &x)
{
    // Without a namespace of its own, a member takes that of the class declaring it, so an
    // inherited member stays in its base class's namespace.
    const QString ns = x.Namespace.isEmpty() ? typeNamespace(*declaring.Type) : x.Namespace;
    switch (m.Type->Kind) {
    case TTypeKind::Class:
        WriteElement(ns, x.Name, m.Access->object(obj), m.Type->Class);
        return;
    case TTypeKind::DynArray: {
        const TTypeInfo &elementType = *m.Type->ElementType;
        const bool objects = elementType.Kind == TTypeKind::Class;
        const std::vector<bool> flags = objects ? std::vector<bool>() : m.Access->booleans(obj);
        const std::size_t n = objects ? m.Access->itemCount(obj) : flags.size();
        auto writeAll = [&](const QString &itemName) {
            for (std::size_t i = 0; i < n; ++i) {
                if (objects)
                    writeItem(ns, itemName, elementType, m.Access->item(obj, i));
                else
                    writeSimpleElement(ns, itemName,
                                       flags[i] ? QStringLiteral("true") : QStringLiteral("false"));
            }
        };
        // Two items of an unbounded array x give two x elements side by side; otherwise one x
        // encloses two item elements. When empty, the first form writes nothing and the second an
        // empty x.
        if (m.Unbounded) {
            writeAll(x.Name);
        } else {
            StartElement(ns, x.Name);
            writeAll(x.ArrayItemName.isEmpty() ? typeXmlName(elementType) : x.ArrayItemName);
            EndElement();
        }
        return;
    }
    default:
        writeSimpleElement(ns, x.Name, valueText(obj, m));
        return;
    }
}

void TLiteralWriter::writeItem(const QString &ns, const QString &name, const TTypeInfo &elementType,
                               const TRemotable *obj)
{
    WriteElement(ns, name, obj, elementType.Class);
}

void TLiteralWriter::writeSimpleElement(const QString &ns, const QString &name, const QString &text)
{
    StartElement(ns, name);
    m_xml.writeCharacters(text);
    EndElement();
}

QString TLiteralWriter::valueText(const TRemotable &obj, const TMemberInfo &m)
{
    const TMemberAccess &a = *m.Access;
    switch (m.Type->Kind) {
    case TTypeKind::String:
        return a.text(obj);
    case TTypeKind::Boolean:
        return a.boolean(obj) ? QStringLiteral("true") : QStringLiteral("false");
    case TTypeKind::Int64:
        return QString::number(a.int64(obj));
    case TTypeKind::Bytes:
        return EncodeBase64(a.bytes(obj));
    case TTypeKind::Enumeration: {
        const int ordinal = a.ordinal(obj);
        const TEnumInfo &e = *m.Type->Enum;
        // An ordinal outside the table gives empty text instead of reading past the names: with
        // three names, 0 to 2 are valid.
        if (ordinal < 0 || std::size_t(ordinal) >= e.Count) return {};
        return m_registry.GetExternalPropName(*m.Type, QString::fromUtf8(e.Names[ordinal]));
    }
    case TTypeKind::Class: {
        // Text content held by a scalar holder (a decimal); a missing holder gives no text.
        const TRemotable *holder = a.object(obj);
        if (holder && holder->classInfo().Scalar != TScalarKind::None)
            return static_cast<const TXSScalar *>(holder)->NativeToXS();
        return {};
    }
    case TTypeKind::DynArray:
        break;
    }
    return {};
}

QByteArray WriteLiteralXml(const TRemotable &obj, TRemotableTypeRegistry &registry)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    TLiteralWriter writer(xml, registry);
    writer.WriteObject(obj);
    xml.writeEndDocument();
    return out;
}

} // namespace soap
