/*
 * Keeps the two-way mapping between C++ types and their XML names, along with the external names
 * of members and the serialization options. Entries are appended to one list, and two indexes
 * point to the first entry for each type and for each XML name, so the earliest registration
 * decides every lookup. A type has to be registered before member names or options can be attached
 * to it. The public methods take the lock or call one that does, while appendEntry and firstEntry
 * expect it to be held already.
 */
#include "platform/soap/TypeRegistry.h"

#include "platform/soap/XSTypes.h"

namespace soap {

const QString XMLSchemaNameSpace = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XMLSchemaInstNameSpace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString DefaultTypeNameSpace = QStringLiteral("urn:Quivane");

namespace {

// The separator is a control character that XML 1.0 doesn't allow, so different pairs can't run
// together: "ab" with "c" and "a" with "bc" give different keys.
QString xmlKey(const QString &uri, const QString &name)
{
    return uri + QChar(u'\x1f') + name;
}

// Splits "a='x', b=\"y\"" at commas outside quotes.
QStringList splitPairs(const QString &body)
{
    QStringList parts;
    QString cur;
    // Null outside quotes, else the character that opened them; only that same character closes
    // them, so the other kinds can stand inside.
    QChar quote;
    for (QChar c : body) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
            cur += c;
        } else if (c == u',') {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts << cur;
    return parts;
}

QString unquote(QString v)
{
    v = v.trimmed();
    // A single quote character is both front and back, so at least two characters are needed
    // before a pair can be cut off. Spaces inside the quotes are kept.
    if (v.size() >= 2) {
        const QChar q = v.front();
        if ((q == u'"' || q == u'\'' || q == u'`') && v.back() == q) return v.mid(1, v.size() - 2);
    }
    return v;
}

} // namespace

// A text without the square brackets is the external name itself, taken over untrimmed. The text
// [ExtName='a-b', ArrayItemName="i"] instead sets the two named fields and leaves Namespace empty.
// Keys are compared without regard to case, unknown keys are ignored, and the last of a repeated
// key wins.
TExternalOptions ParseExternalText(const QString &text)
{
    TExternalOptions o;
    const QString t = text.trimmed();
    if (!(t.startsWith(u'[') && t.endsWith(u']'))) {
        o.ExtName = text;
        return o;
    }
    o.IsOptionText = true;
    for (const QString &pair : splitPairs(t.mid(1, t.size() - 2))) {
        // Splits at the first equals sign, so a value may contain more of them. A part without
        // one, such as the empty part of "[]", is skipped.
        const qsizetype eq = pair.indexOf(u'=');
        if (eq < 0) continue;
        const QString key = pair.left(eq).trimmed();
        const QString value = unquote(pair.mid(eq + 1));
        if (key.compare(QLatin1String("ExtName"), Qt::CaseInsensitive) == 0)
            o.ExtName = value;
        else if (key.compare(QLatin1String("Namespace"), Qt::CaseInsensitive) == 0)
            o.Namespace = value;
        else if (key.compare(QLatin1String("ArrayItemName"), Qt::CaseInsensitive) == 0)
            o.ArrayItemName = value;
    }
    return o;
}

// The schema types go in first, so a later registration can't take over their XML names in the
// index.
TRemotableTypeRegistry::TRemotableTypeRegistry()
{
    RegisterXSInfo(TypeInfoString, XMLSchemaNameSpace, QStringLiteral("string"));
    RegisterXSInfo(TypeInfoBoolean, XMLSchemaNameSpace, QStringLiteral("boolean"));
    RegisterXSInfo(TypeInfoInt64, XMLSchemaNameSpace, QStringLiteral("long"));
    RegisterXSInfo(TypeInfoBytes, XMLSchemaNameSpace, QStringLiteral("base64Binary"));
    RegisterXSClass(TXSDecimal::ClassInfo, XMLSchemaNameSpace, QStringLiteral("decimal"), {}, true);
    RegisterXSClass(TXSDate::ClassInfo, XMLSchemaNameSpace, QStringLiteral("date"), {}, true);
    RegisterXSClass(TXSTime::ClassInfo, XMLSchemaNameSpace, QStringLiteral("time"), {}, true);
    RegisterXSClass(TXSDateTime::ClassInfo, XMLSchemaNameSpace, QStringLiteral("dateTime"), {}, true);
}

// The caller must hold m_lock. The type is known by the address of its info, so that object must
// outlive the registry.
void TRemotableTypeRegistry::appendEntry(const TTypeInfo &info, const QString &uri, const QString &name,
                                         const QString &extName, bool isScalar, TObjMultiOptions multiRefOpt)
{
    const QString own = name.isEmpty() ? QString::fromLatin1(info.Name) : name;
    // The same type under the same name is ignored, even when the URI, external name or options
    // differ. Under another name it gets a further entry: registered as A and then as B, with no
    // external names, both names lead to the type, but the type itself still maps to A.
    for (const TRemRegEntry &e : m_entries)
        if (e.Info == &info && e.Name == own) return;
    TRemRegEntry e;
    e.Info = &info;
    e.URI = uri;
    e.Name = own;
    e.ExtName = extName;
    e.IsScalar = isScalar;
    e.MultiRefOpt = multiRefOpt;
    m_entries.push_back(std::move(e));
    // The indexes hold positions rather than pointers, because growing the list may move the
    // entries. Appending leaves earlier positions unchanged.
    const std::size_t index = m_entries.size() - 1;
    if (!m_firstByType.contains(&info)) m_firstByType.insert(&info, index);
    // Uses the stored entry, since e has been moved from. The key is built with XMLName(), the
    // same name that TypeInfoToXSD gives out.
    const QString key = xmlKey(uri, m_entries.back().XMLName());
    if (!m_firstByXml.contains(key)) m_firstByXml.insert(key, index);
}

void TRemotableTypeRegistry::RegisterXSClass(const TClassInfo &cls, const QString &uri, const QString &name,
                                             const QString &extName, bool isScalar,
                                             TObjMultiOptions multiRefOpt)
{
    std::lock_guard lock(m_lock);
    appendEntry(*cls.Type, uri, name, extName, isScalar, multiRefOpt);
}

void TRemotableTypeRegistry::RegisterXSInfo(const TTypeInfo &info, const QString &uri, const QString &name,
                                            const QString &extName)
{
    std::lock_guard lock(m_lock);
    appendEntry(info, uri, name, extName, false, ocDefault);
}

// The caller must hold m_lock, and the pointer should not be used after it is released, as a later
// registration may move the entry.
const TRemRegEntry *TRemotableTypeRegistry::firstEntry(const TTypeInfo &info) const
{
    const auto it = m_firstByType.constFind(&info);
    return it == m_firstByType.cend() ? nullptr : &m_entries[*it];
}

TRemRegEntry *TRemotableTypeRegistry::firstEntry(const TTypeInfo &info)
{
    const auto it = m_firstByType.constFind(&info);
    return it == m_firstByType.cend() ? nullptr : &m_entries[*it];
}

void TRemotableTypeRegistry::RegisterExternalPropName(const TTypeInfo &info, const QString &internalName,
                                                      const QString &externalName)
{
    std::lock_guard lock(m_lock);
    // Without an entry for the type the name is dropped, so registration comes first. Pairs are
    // added without a check for duplicates; the lookups return the first match.
    if (TRemRegEntry *e = firstEntry(info)) e->PropNameMap.emplace_back(internalName, externalName);
}

void TRemotableTypeRegistry::RegisterSerializeOptions(const TClassInfo &cls, TSerializationOptions options)
{
    std::lock_guard lock(m_lock);
    if (TRemRegEntry *e = firstEntry(*cls.Type)) e->SerializationOpt = options;
}

bool TRemotableTypeRegistry::TypeInfoToXSD(const TTypeInfo &info, QString &uri, QString &xmlName) const
{
    std::lock_guard lock(m_lock);
    const TRemRegEntry *e = firstEntry(info);
    // For an unknown type both output strings keep what the caller put in them.
    if (!e) return false;
    uri = e->URI;
    xmlName = e->XMLName();
    return true;
}

bool TRemotableTypeRegistry::IsRegistered(const TTypeInfo &info) const
{
    std::lock_guard lock(m_lock);
    return firstEntry(info) != nullptr;
}

const TTypeInfo *TRemotableTypeRegistry::XSDToTypeInfo(const QString &uri, const QString &xmlName) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_firstByXml.constFind(xmlKey(uri, xmlName));
    return it == m_firstByXml.cend() ? nullptr : m_entries[*it].Info;
}

TSerializationOptions TRemotableTypeRegistry::SerializeOptions(const TClassInfo &cls) const
{
    std::lock_guard lock(m_lock);
    const TRemRegEntry *e = firstEntry(*cls.Type);
    return e ? e->SerializationOpt : TSerializationOptions();
}

// Looks only at the type's own first entry, not at parent classes as MemberExternalText does. A
// name without a mapping comes back unchanged.
QString TRemotableTypeRegistry::GetExternalPropName(const TTypeInfo &info, const QString &internalName) const
{
    std::lock_guard lock(m_lock);
    if (const TRemRegEntry *e = firstEntry(info))
        for (const auto &[in, ex] : e->PropNameMap)
            if (in == internalName) return ex;
    return internalName;
}

QString TRemotableTypeRegistry::GetInternalPropName(const TTypeInfo &info, const QString &externalName) const
{
    std::lock_guard lock(m_lock);
    if (const TRemRegEntry *e = firstEntry(info))
        for (const auto &[in, ex] : e->PropNameMap)
            if (ex == externalName) return in;
    return externalName;
}

QString TRemotableTypeRegistry::MemberExternalText(const TClassInfo &cls, const QString &member) const
{
    std::lock_guard lock(m_lock);
    // Goes from the class up to its ancestors, so a mapping on a derived class hides one for the
    // same member higher up. Classes without an entry are stepped over.
    for (const TClassInfo *c = &cls; c; c = c->Parent)
        if (const TRemRegEntry *e = firstEntry(*c->Type))
            for (const auto &[in, ex] : e->PropNameMap)
                if (in == member) return ex;
    return {};
}

// Starts from the member's own name and replaces it only when the registered text gives a
// non-empty one; [Namespace='urn:x'] therefore keeps the name and sets just the namespace. The
// lock is taken inside MemberExternalText, and the parsing works on a copy.
TMemberXml TRemotableTypeRegistry::MemberXml(const TClassInfo &cls, const QString &member) const
{
    TMemberXml x;
    x.Name = member;
    const QString text = MemberExternalText(cls, member);
    if (text.isEmpty()) return x;
    const TExternalOptions o = ParseExternalText(text);
    if (!o.ExtName.isEmpty()) x.Name = o.ExtName;
    x.Namespace = o.Namespace;
    x.ArrayItemName = o.ArrayItemName;
    return x;
}

void TRemotableTypeRegistry::EnsureRegistered(const TTypeInfo &info)
{
    std::lock_guard lock(m_lock);
    // Check and append share one lock, so no other thread can register the type in between. A type
    // that is already registered, under whatever name, keeps its entry and gets no second one in
    // the default namespace.
    if (!firstEntry(info)) appendEntry(info, DefaultTypeNameSpace, {}, {}, false, ocDefault);
}

std::size_t TRemotableTypeRegistry::Count() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

// Returns a copy, which stays usable after the lock is released while others go on registering.
TRemRegEntry TRemotableTypeRegistry::Entry(std::size_t index) const
{
    std::lock_guard lock(m_lock);
    return m_entries.at(index);
}

TRemotableTypeRegistry &RemTypeRegistry()
{
    // Built on the first call, with the schema types already in it, and then shared by all
    // callers.
    static TRemotableTypeRegistry registry;
    return registry;
}

} // namespace soap
