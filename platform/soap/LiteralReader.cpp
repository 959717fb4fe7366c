#include "platform/soap/LiteralReader.h"

#include "platform/soap/SoapErrors.h"
#include "platform/soap/XSTypes.h"

#include <QXmlStreamReader>

namespace soap {

namespace {

std::vector<const TClassInfo *> chainOf(const TClassInfo &cls)
{
    std::vector<const TClassInfo *> chain;
    for (const TClassInfo *c = &cls; c; c = c->Parent)
        chain.insert(chain.begin(), c);
    return chain;
}

QString resolvePrefix(const std::vector<std::vector<std::pair<QString, QString>>> &scopes,
                      const QString &prefix)
{
    for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
        for (const auto &[p, uri] : *s)
            if (p == prefix) return uri;
    return {};
}

} // namespace

const TXmlNode *TXmlNode::child(const QString &localName) const
{
    for (const auto &c : Children)
        if (c->LocalName == localName) return c.get();
    return nullptr;
}

std::unique_ptr<TXmlNode> ParseXmlTree(const QByteArray &xml, int maxDepth)
{
    QXmlStreamReader reader(xml);
    std::unique_ptr<TXmlNode> root;
    std::vector<TXmlNode *> stack;
    std::vector<std::vector<std::pair<QString, QString>>> scopes; // prefix, namespace

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw ESOAPReadError(
                QStringLiteral("Het bericht bevat een documenttypedeclaratie; die is niet toegestaan."));
        case QXmlStreamReader::EntityReference:
            throw ESOAPReadError(QStringLiteral("Het bericht gebruikt een onbekende entiteit: %1")
                                     .arg(reader.name().toString()));
        case QXmlStreamReader::StartElement: {
            if (int(stack.size()) >= maxDepth)
                throw ESOAPReadError(
                    QStringLiteral("Het bericht is dieper genest dan %1 niveaus.").arg(maxDepth));
            std::vector<std::pair<QString, QString>> declared;
            for (const auto &d : reader.namespaceDeclarations())
                declared.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
            scopes.push_back(std::move(declared));

            auto node = std::make_unique<TXmlNode>();
            node->NamespaceUri = reader.namespaceUri().toString();
            node->LocalName = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                const QString uri = a.namespaceUri().toString();
                const QString local = a.name().toString();
                if (uri == XMLSchemaInstNameSpace) {
                    if (local == QLatin1String("nil")) {
                        const QString v = a.value().trimmed().toString();
                        node->IsNil = v == QLatin1String("true") || v == QLatin1String("1");
                    } else if (local == QLatin1String("type")) {
                        const QString v = a.value().trimmed().toString();
                        const qsizetype colon = v.indexOf(u':');
                        node->HasType = true;
                        node->TypeName = colon < 0 ? v : v.mid(colon + 1);
                        node->TypeNamespace = resolvePrefix(scopes, colon < 0 ? QString() : v.left(colon));
                    }
                    continue;
                }
                node->Attributes.push_back({uri, local, a.value().toString()});
            }
            TXmlNode *raw = node.get();
            if (stack.empty()) {
                if (root)
                    throw ESOAPReadError(QStringLiteral("Het bericht heeft meer dan één hoofdelement."));
                root = std::move(node);
            } else {
                stack.back()->Children.push_back(std::move(node));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            scopes.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty()) stack.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw ESOAPReadError(QStringLiteral("Het bericht is geen geldige XML: %1 (regel %2, kolom %3)")
                                 .arg(reader.errorString())
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber()));
    if (!root) throw ESOAPReadError(QStringLiteral("Het bericht bevat geen element."));
    return root;
}

bool ReadXSBoolean(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) return true;
    if (t.isEmpty() || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    throw ESOAPConvertError(text);
}

qint64 ReadXSInt64(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) throw ESOAPConvertError(text);
    return v;
}

TLiteralReader::TLiteralReader(TRemotableTypeRegistry &registry) : m_registry(registry) {}

std::unique_ptr<TRemotable> TLiteralReader::ReadObject(const TXmlNode &node, const TClassInfo &declared)
{
    const TClassInfo *cls = &declared;
    if (node.HasType) {
        const TTypeInfo *t = m_registry.XSDToTypeInfo(node.TypeNamespace, node.TypeName);
        if (t && t->Kind == TTypeKind::Class && t->Class->inheritsFrom(declared)) cls = t->Class;
    }
    std::unique_ptr<TRemotable> obj = cls->Create();
    if (cls->Scalar != TScalarKind::None)
        static_cast<TXSScalar &>(*obj).XSToNative(node.Text);
    else
        ReadMembers(node, *obj);
    return obj;
}

void TLiteralReader::ReadMembers(const TXmlNode &node, TRemotable &obj)
{
    const TClassInfo &cls = obj.classInfo();
    std::vector<bool> taken(node.Children.size(), false);
    for (const TClassInfo *c : chainOf(cls))
        for (std::size_t i = 0; i < c->MemberCount; ++i)
            readMember(node, taken, obj, c->Members[i], cls);
}

void TLiteralReader::readMember(const TXmlNode &node, std::vector<bool> &taken, TRemotable &obj,
                                const TMemberInfo &m, const TClassInfo &objClass)
{
    const TMemberXml x = m_registry.MemberXml(objClass, QString::fromLatin1(m.Name));
    switch (m.Form) {
    case TMemberForm::Attribute: {
        const TXmlAttribute *found = nullptr;
        for (const TXmlAttribute &a : node.Attributes)
            if (a.NamespaceUri.isEmpty() && a.LocalName == x.Name) {
                found = &a;
                break;
            }
        if (!found && !x.Namespace.isEmpty())
            for (const TXmlAttribute &a : node.Attributes)
                if (a.NamespaceUri == x.Namespace && a.LocalName == x.Name) {
                    found = &a;
                    break;
                }
        if (found) storeSimple(obj, m, found->Value);
        return;
    }
    case TMemberForm::Text:
        storeSimple(obj, m, node.Text);
        return;
    case TMemberForm::Element:
        break;
    }

    auto takeNext = [&](const QString &name) -> const TXmlNode * {
        for (std::size_t i = 0; i < node.Children.size(); ++i)
            if (!taken[i] && node.Children[i]->LocalName == name) {
                taken[i] = true;
                return node.Children[i].get();
            }
        return nullptr;
    };

    if (m.Type->Kind == TTypeKind::DynArray) {
        const TTypeInfo &elementType = *m.Type->ElementType;
        std::vector<const TXmlNode *> items;
        if (m.Unbounded) {
            while (const TXmlNode *n = takeNext(x.Name))
                items.push_back(n);
            if (items.empty()) return;
        } else {
            const TXmlNode *wrapper = takeNext(x.Name);
            if (!wrapper || wrapper->IsNil) return;
            for (const auto &c : wrapper->Children)
                items.push_back(c.get());
        }
        if (elementType.Kind == TTypeKind::Class) {
            std::vector<std::unique_ptr<TRemotable>> objects;
            objects.reserve(items.size());
            for (const TXmlNode *n : items)
                objects.push_back(n->IsNil ? nullptr : ReadObject(*n, *elementType.Class));
            m.Access->setItems(obj, std::move(objects));
        } else {
            std::vector<bool> values;
            values.reserve(items.size());
            for (const TXmlNode *n : items)
                values.push_back(ReadXSBoolean(n->Text));
            m.Access->setBooleans(obj, std::move(values));
        }
        return;
    }

    const TXmlNode *child = takeNext(x.Name);
    if (!child || child->IsNil) return;
    if (m.Type->Kind == TTypeKind::Class)
        m.Access->setObject(obj, ReadObject(*child, *m.Type->Class));
    else
        storeSimple(obj, m, child->Text);
}

void TLiteralReader::storeSimple(TRemotable &obj, const TMemberInfo &m, const QString &text)
{
    const TMemberAccess &a = *m.Access;
    switch (m.Type->Kind) {
    case TTypeKind::String:
        a.setText(obj, text);
        return;
    case TTypeKind::Boolean:
        a.setBoolean(obj, ReadXSBoolean(text));
        return;
    case TTypeKind::Int64:
        a.setInt64(obj, ReadXSInt64(text));
        return;
    case TTypeKind::Bytes:
        a.setBytes(obj, DecodeBase64(text));
        return;
    case TTypeKind::Enumeration:
        a.setOrdinal(obj, enumOrdinal(*m.Type, text));
        return;
    case TTypeKind::Class: {
        // Text content held by a scalar holder (a decimal): a new holder keeps the text.
        std::unique_ptr<TRemotable> holder = m.Type->Class->Create();
        if (m.Type->Class->Scalar != TScalarKind::None) static_cast<TXSScalar &>(*holder).XSToNative(text);
        a.setObject(obj, std::move(holder));
        return;
    }
    case TTypeKind::DynArray:
        return;
    }
}

int TLiteralReader::enumOrdinal(const TTypeInfo &type, const QString &text) const
{
    const QString name = m_registry.GetInternalPropName(type, text);
    const TEnumInfo &e = *type.Enum;
    for (std::size_t i = 0; i < e.Count; ++i)
        if (name.compare(QString::fromUtf8(e.Names[i]), Qt::CaseInsensitive) == 0) return int(i);
    if (text.isEmpty()) return 0;
    throw ESOAPConvertError(text);
}

std::unique_ptr<TRemotable> ReadLiteralXml(const QByteArray &xml, const TClassInfo &cls,
                                           TRemotableTypeRegistry &registry)
{
    const std::unique_ptr<TXmlNode> root = ParseXmlTree(xml);
    QString uri, name;
    registry.EnsureRegistered(*cls.Type);
    registry.TypeInfoToXSD(*cls.Type, uri, name);
    if (root->LocalName != name)
        throw ESOAPReadError(
            QStringLiteral("Het bericht bevat geen element %1 maar %2.").arg(name, root->LocalName));
    TLiteralReader reader(registry);
    return reader.ReadObject(*root, cls);
}

} // namespace soap
