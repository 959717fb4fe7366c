/*
 * Turns XML bytes into either a generic node tree or typed objects filled in from class metadata.
 * Both routes open the bytes through OpenXmlReader, which settles the character encoding and
 * limits attributes per tag before the Qt parser starts. Both then pull tokens one at a time,
 * refuse document type declarations and unresolved entities, and bound nesting depth, attributes
 * and namespaces. In the typed route the tokens must come through TLiteralReader::Next, because
 * depth and namespace scope are kept there and the other methods find the end of an element by
 * comparing depths. A method that reads an element starts on its start tag and returns with its
 * end tag consumed.
 */
#include "platform/soap/LiteralReader.h"

#include "platform/soap/ClassChain.h"
#include "platform/soap/SoapErrors.h"
#include "platform/soap/XSTypes.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>
#include <string_view>

namespace soap {

namespace {

QString tooManyAttributes(int maxAttributes)
{
    return QStringLiteral("Het bericht heeft een element met meer dan %1 attributen.").arg(maxAttributes);
}

QString tooManyNamespaces()
{
    return QStringLiteral("Het bericht declareert meer dan %1 naamruimten tegelijk.").arg(kMaxXmlNamespaces);
}

// Counts the attributes of every start tag: the "=" outside quoted values
// between "<name" and ">". Comments, CDATA sections, processing instructions
// and end tags are passed over; markup declarations are refused by the reader.
template <class Char> void checkAttributeCounts(std::basic_string_view<Char> text, int maxAttributes)
{
    using View = std::basic_string_view<Char>;
    static constexpr Char commentOpen[] = {'!', '-', '-'};
    static constexpr Char commentClose[] = {'-', '-', '>'};
    static constexpr Char cdataOpen[] = {'!', '[', 'C', 'D', 'A', 'T', 'A', '['};
    static constexpr Char cdataClose[] = {']', ']', '>'};
    static constexpr Char piClose[] = {'?', '>'};
    // An unterminated section moves the position to the end of the text, which ends the scan and
    // leaves the error to the parser.
    const auto skipPast = [&](std::size_t from, View stop) {
        const std::size_t at = text.find(stop, from);
        return at == View::npos ? text.size() : at + stop.size();
    };
    std::size_t i = 0;
    while ((i = text.find(Char('<'), i)) != View::npos) {
        ++i;
        const View rest = text.substr(i);
        if (rest.starts_with(View(commentOpen, 3))) {
            i = skipPast(i + 3, View(commentClose, 3));
        } else if (rest.starts_with(View(cdataOpen, 8))) {
            i = skipPast(i + 8, View(cdataClose, 3));
        } else if (rest.starts_with(Char('?'))) {
            i = skipPast(i + 1, View(piClose, 2));
        } else if (!rest.starts_with(Char('!')) && !rest.starts_with(Char('/'))) {
            // Namespace declarations count as well, as they also carry an "=". In <a b="x>y"
            // c='='> the count reaches 2: the ">" and the "=" inside quotes are passed over, and
            // only the last ">" ends the tag.
            int count = 0;
            Char quote = 0;
            for (; i < text.size(); ++i) {
                const Char c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == Char('"') || c == Char('\'')) {
                    quote = c;
                } else if (c == Char('=')) {
                    if (++count > maxAttributes) throw ESOAPReadError(tooManyAttributes(maxAttributes));
                } else if (c == Char('>')) {
                    break;
                }
            }
        }
    }
}

// The encoding the XML declaration at the start names (empty when none).
QString declaredEncoding(const QByteArray &xml, QStringConverter::Encoding initial)
{
    QStringDecoder head(initial);
    // Only the bytes up to the first ">" are decoded, or all of them when there is none. In
    // little-endian UTF-16 the cut falls between the two bytes of that character, which does no
    // harm because the pattern does not need the ">" to match.
    const qsizetype end = xml.indexOf('>');
    const QString decl = head(QByteArrayView(xml).first(end < 0 ? xml.size() : end + 1));
    static const QRegularExpression re(
        QStringLiteral("^<\\?xml\\s[^>]*?\\bencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
    const QRegularExpressionMatch m = re.match(decl);
    return m.hasMatch() ? m.captured(2) : QString();
}

} // namespace

std::unique_ptr<QXmlStreamReader> OpenXmlReader(const QByteArray &xml, int maxAttributes)
{
    // The reader starts as the byte order mark (or a first "<" in UTF-16 or
    // UTF-32) says, else in UTF-8, and switches to the declared encoding.
    const QStringConverter::Encoding initial =
        QStringConverter::encodingForData(xml, u'<').value_or(QStringConverter::Utf8);
    const QString declared = declaredEncoding(xml, initial);
    std::optional<QStringDecoder> decoder;
    if (!declared.isEmpty()) {
        QStringDecoder named(declared.toLatin1().constData());
        if (named.isValid()) {
            // A decoder is needed unless both the start of the data and the declaration say UTF-8.
            // A declared ISO-8859-1 after a UTF-8 start, for example, is decoded here, while plain
            // UTF-8 goes to the reader as bytes.
            if (initial != QStringConverter::Utf8 ||
                QStringConverter::encodingForName(declared.toLatin1().constData()) != QStringConverter::Utf8)
                decoder.emplace(std::move(named));
        } else if (initial != QStringConverter::Utf8) {
            throw ESOAPReadError(
                QStringLiteral("Het bericht gebruikt een onbekende tekenset: %1").arg(declared));
        }
        // An unknown encoding after a UTF-8 start: the reader refuses the declaration itself.
    } else if (initial != QStringConverter::Utf8) {
        decoder.emplace(initial);
    }
    if (!decoder) {
        // Scanning single bytes works for UTF-8, since every byte of a multi-byte character is
        // 0x80 or higher and cannot be mistaken for "<", "=", ">" or a quote.
        checkAttributeCounts(std::string_view(xml.constData(), std::size_t(xml.size())), maxAttributes);
        return std::make_unique<QXmlStreamReader>(xml);
    }
    // The explicit QString type matters: the decoder returns a proxy that decodes only on
    // conversion, so with auto the hasError() test below would run before any decoding.
    const QString text = (*decoder)(xml);
    if (decoder->hasError())
        throw ESOAPReadError(QStringLiteral("Het bericht bevat tekens die niet in zijn tekenset passen."));
    checkAttributeCounts(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())),
        maxAttributes);
    // As text, the reader keeps to it: its declaration is not applied a second time.
    return std::make_unique<QXmlStreamReader>(text);
}

namespace {

// Searches from the innermost element outwards, so a redeclared prefix hides the outer one. An
// empty prefix finds the default namespace; an undeclared one gives an empty string.
QString resolvePrefix(const std::vector<std::vector<std::pair<QString, QString>>> &scopes,
                      const QString &prefix)
{
    for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
        for (const auto &[p, uri] : *s)
            if (p == prefix) return uri;
    return {};
}

} // namespace

// Looks at direct children only and ignores their namespace. The first match wins, and the node
// keeps ownership of the result, which is null when nothing matches.
const TXmlNode *TXmlNode::child(const QString &localName) const
{
    for (const auto &c : Children)
        if (c->LocalName == localName) return c.get();
    return nullptr;
}

std::unique_ptr<TXmlNode> ParseXmlTree(const QByteArray &xml, int maxDepth)
{
    const std::unique_ptr<QXmlStreamReader> opened = OpenXmlReader(xml);
    QXmlStreamReader &reader = *opened;
    std::unique_ptr<TXmlNode> root;
    // The open elements, outermost first. The pointers do not own: each node belongs to its
    // parent's Children, or to root.
    std::vector<TXmlNode *> stack;
    // Runs parallel to stack, with one entry per open element even if it declares nothing, so that
    // both can be popped together. inScope is the total number of declarations in all entries.
    std::vector<std::vector<std::pair<QString, QString>>> scopes; // prefix, namespace
    std::size_t inScope = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw ESOAPReadError(
                QStringLiteral("Het bericht bevat een documenttypedeclaratie; die is niet toegestaan."));
        case QXmlStreamReader::EntityReference:
            throw ESOAPReadError(QStringLiteral("Het bericht gebruikt een onbekende entiteit: %1")
                                     .arg(reader.name().toString()));
        case QXmlStreamReader::StartElement: {
            // The test precedes the push, so the stack size is the number of ancestors. With
            // maxDepth 2 the root (0) and its child (1) pass, and a grandchild (2) is refused.
            if (int(stack.size()) >= maxDepth)
                throw ESOAPReadError(
                    QStringLiteral("Het bericht is dieper genest dan %1 niveaus.").arg(maxDepth));
            // Qt reports namespace declarations apart from the attributes, so the two are added up
            // to hold one limit for the whole tag.
            if (reader.attributes().size() + reader.namespaceDeclarations().size() > kMaxXmlAttributes)
                throw ESOAPReadError(tooManyAttributes(kMaxXmlAttributes));
            std::vector<std::pair<QString, QString>> declared;
            for (const auto &d : reader.namespaceDeclarations())
                declared.emplace_back(d.prefix().toString(), d.namespaceUri().toString());
            inScope += declared.size();
            if (inScope > std::size_t(kMaxXmlNamespaces)) throw ESOAPReadError(tooManyNamespaces());
            // Pushed before the attributes are read, because a type attribute may use a prefix
            // declared on the same element.
            scopes.push_back(std::move(declared));

            auto node = std::make_unique<TXmlNode>();
            node->NamespaceUri = reader.namespaceUri().toString();
            node->LocalName = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes()) {
                const QString uri = a.namespaceUri().toString();
                const QString local = a.name().toString();
                // Attributes of the schema instance namespace end up in the node's own fields or
                // are dropped; they do not appear in Attributes.
                if (uri == XMLSchemaInstNameSpace) {
                    if (local == QLatin1String("nil")) {
                        const QString v = a.value().trimmed().toString();
                        node->IsNil = v == QLatin1String("true") || v == QLatin1String("1");
                    } else if (local == QLatin1String("type")) {
                        const QString v = a.value().trimmed().toString();
                        const qsizetype colon = v.indexOf(u':');
                        node->HasType = true;
                        // "xs:string" gives the name "string" and the namespace bound to "xs".
                        // Without a colon the whole value is the name and the default namespace
                        // applies.
                        node->TypeName = colon < 0 ? v : v.mid(colon + 1);
                        node->TypeNamespace = resolvePrefix(scopes, colon < 0 ? QString() : v.left(colon));
                    }
                    continue;
                }
                node->Attributes.push_back({uri, local, a.value().toString()});
            }
            // Taken before the node is moved into its owner; the node itself stays at the same
            // address.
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
            // The size has to be subtracted while the entry still exists, before the pop below.
            inScope -= scopes.back().size();
            scopes.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text on both sides of a child is joined: <a>x<b/>y</a> gives "xy" for a. White space
            // is kept.
            if (!stack.empty()) stack.back()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    // A parse error also makes atEnd() true, so the loop ends normally and the error, including
    // that of a truncated message, is detected only here.
    if (reader.hasError())
        throw ESOAPReadError(QStringLiteral("Het bericht is geen geldige XML: %1 (regel %2, kolom %3)")
                                 .arg(reader.errorString())
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber()));
    if (!root) throw ESOAPReadError(QStringLiteral("Het bericht bevat geen element."));
    return root;
}

// Ignores surrounding white space and letter case, so " TRUE " is true. Empty text counts as
// false; anything else, such as "yes", raises ESOAPConvertError.
bool ReadXSBoolean(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) return true;
    if (t.isEmpty() || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    throw ESOAPConvertError(text);
}

// Unlike the boolean reader, this refuses empty text. A number outside 64 bits fails too, such as
// 9223372036854775808, one above the maximum.
qint64 ReadXSInt64(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) throw ESOAPConvertError(text);
    return v;
}

// Pairs a member with its XML name and namespace from the registry, so that these are looked up
// once per class and not for every object.
struct TLiteralReader::TMemberPlan
{
    const TMemberInfo *Member;
    TMemberXml Xml;
};

// The members of a class and its ancestors, sorted by where their values stand in the XML. Text is
// a single member; if the chain holds several, the last one visited is used.
struct TLiteralReader::TClassPlan
{
    std::vector<TMemberPlan> Attributes;
    std::vector<TMemberPlan> Elements;
    const TMemberInfo *Text = nullptr;
};

// Stores references only, so the stream and the registry must outlive the reader.
TLiteralReader::TLiteralReader(QXmlStreamReader &xml, TRemotableTypeRegistry &registry, int maxDepth)
    : m_xml(xml), m_registry(registry), m_maxDepth(maxDepth)
{
}

// Defined here, where TClassPlan is complete, because the cached plans are deleted through
// std::unique_ptr.
TLiteralReader::~TLiteralReader() = default;

// The one place that advances the stream. On a start tag m_depth already counts the new element,
// and its attributes can be read until the following call; on an end tag m_depth is back at the
// parent's level. Calling readNext() on the stream directly would leave m_depth and m_namespaces
// out of step.
QXmlStreamReader::TokenType TLiteralReader::Next()
{
    const QXmlStreamReader::TokenType token = m_xml.readNext();
    switch (token) {
    case QXmlStreamReader::StartElement:
        if (++m_depth > m_maxDepth)
            throw ESOAPReadError(
                QStringLiteral("Het bericht is dieper genest dan %1 niveaus.").arg(m_maxDepth));
        if (m_xml.attributes().size() + m_xml.namespaceDeclarations().size() > kMaxXmlAttributes)
            throw ESOAPReadError(tooManyAttributes(kMaxXmlAttributes));
        for (const QXmlStreamNamespaceDeclaration &d : m_xml.namespaceDeclarations())
            m_namespaces.emplace_back(m_depth, d.prefix().toString(), d.namespaceUri().toString());
        if (m_namespaces.size() > std::size_t(kMaxXmlNamespaces)) throw ESOAPReadError(tooManyNamespaces());
        break;
    case QXmlStreamReader::EndElement:
        // Declarations are tagged with the depth of their element, so those of the closing element
        // sit at the back. They must go before m_depth is lowered.
        while (!m_namespaces.empty() && std::get<0>(m_namespaces.back()) == m_depth)
            m_namespaces.pop_back();
        --m_depth;
        break;
    case QXmlStreamReader::DTD:
        throw ESOAPReadError(
            QStringLiteral("Het bericht bevat een documenttypedeclaratie; die is niet toegestaan."));
    case QXmlStreamReader::EntityReference:
        throw ESOAPReadError(
            QStringLiteral("Het bericht gebruikt een onbekende entiteit: %1").arg(m_xml.name().toString()));
    case QXmlStreamReader::Invalid:
        throw ESOAPReadError(QStringLiteral("Het bericht is geen geldige XML: %1 (regel %2, kolom %3)")
                                 .arg(m_xml.errorString())
                                 .arg(m_xml.lineNumber())
                                 .arg(m_xml.columnNumber()));
    default:
        break;
    }
    return token;
}

// Moves to the next start tag, or returns false once the end tag of the current element is
// consumed. From depth 3, a child raises the depth to 4 and its end restores 3; only the element's
// own end gives 2. The caller must read or skip each child completely before calling again,
// otherwise a grandchild is returned as if it were a child.
bool TLiteralReader::NextChild()
{
    const int depth = m_depth;
    for (;;) {
        const QXmlStreamReader::TokenType t = Next();
        if (t == QXmlStreamReader::StartElement) return true;
        if (t == QXmlStreamReader::EndElement && m_depth < depth) return false;
        if (t == QXmlStreamReader::EndDocument) return false;
    }
}

// Starts on the start tag to be skipped and stops after its end tag: from depth 4 it runs until
// the depth is 3. Going through Next keeps the limits and refusals in force for ignored content
// too.
void TLiteralReader::SkipElement()
{
    const int depth = m_depth;
    while (m_depth >= depth)
        if (Next() == QXmlStreamReader::EndDocument) return;
}

// Collects the element's own text and drops that of nested elements: <a>x<b>y</b>z</a> gives "xz".
// The end tag is consumed on return.
QString TLiteralReader::ReadText()
{
    const int depth = m_depth;
    QString text;
    for (;;) {
        const QXmlStreamReader::TokenType t = Next();
        if (t == QXmlStreamReader::Characters) {
            if (m_depth == depth) text += m_xml.text();
        } else if (t == QXmlStreamReader::EndElement) {
            if (m_depth < depth) return text;
        } else if (t == QXmlStreamReader::EndDocument) {
            return text;
        }
    }
}

QString TLiteralReader::ResolvePrefix(QStringView prefix) const
{
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        if (std::get<1>(*it) == prefix) return std::get<2>(*it);
    return {};
}

// Lists the innermost declarations first, so a redeclared prefix appears more than once and its
// first entry is the one in force. Declarations made deeper than the given depth are left out.
std::vector<std::pair<QString, QString>> TLiteralReader::NamespacesInScope(int depth) const
{
    std::vector<std::pair<QString, QString>> out;
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        if (std::get<0>(*it) <= depth) out.emplace_back(std::get<1>(*it), std::get<2>(*it));
    return out;
}

// Valid only while the stream is on the start tag, as the next token replaces the attributes.
bool TLiteralReader::IsNil() const
{
    const QStringView v = m_xml.attributes().value(XMLSchemaInstNameSpace, QLatin1String("nil")).trimmed();
    return v == QLatin1String("true") || v == QLatin1String("1");
}

const TLiteralReader::TClassPlan &TLiteralReader::planFor(const TClassInfo &cls)
{
    auto it = m_plans.find(&cls);
    // The plans are held by pointer, so this reference stays good when reading a nested object
    // adds further plans to the cache.
    if (it != m_plans.end()) return *it->second;
    auto plan = std::make_unique<TClassPlan>();
    for (const TClassInfo *c : ClassChain(cls))
        for (std::size_t i = 0; i < c->MemberCount; ++i) {
            const TMemberInfo &m = c->Members[i];
            // The lookup passes the class being read, not the ancestor that declares the member,
            // so the XML name is asked for per concrete class.
            TMemberPlan p{&m, m_registry.MemberXml(cls, QString::fromLatin1(m.Name))};
            switch (m.Form) {
            case TMemberForm::Attribute:
                plan->Attributes.push_back(std::move(p));
                break;
            case TMemberForm::Text:
                plan->Text = &m;
                break;
            case TMemberForm::Element:
                plan->Elements.push_back(std::move(p));
                break;
            }
        }
    return *m_plans.emplace(&cls, std::move(plan)).first->second;
}

// Needs the stream on the object's start tag and consumes everything up to its end tag. The
// element's type attribute may select a more specific class than the declared one.
std::unique_ptr<TRemotable> TLiteralReader::ReadObject(const TClassInfo &declared)
{
    const TClassInfo *cls = &declared;
    const QStringView type =
        m_xml.attributes().value(XMLSchemaInstNameSpace, QLatin1String("type")).trimmed();
    if (!type.isEmpty()) {
        const qsizetype colon = type.indexOf(u':');
        const QString ns = ResolvePrefix(colon < 0 ? QStringView() : type.left(colon));
        const TTypeInfo *t =
            m_registry.XSDToTypeInfo(ns, (colon < 0 ? type : type.mid(colon + 1)).toString());
        // Callers cast or store the result as the declared class, so a named type is used only if
        // it derives from it. An unknown or unrelated type is ignored, and the element is read as
        // the declared class.
        if (t && t->Kind == TTypeKind::Class && t->Class->inheritsFrom(declared)) cls = t->Class;
    }
    std::unique_ptr<TRemotable> obj = cls->Create();
    // A scalar class takes the element's whole text as its value. The cast relies on Scalar being
    // set only for classes derived from TXSScalar.
    if (cls->Scalar != TScalarKind::None)
        static_cast<TXSScalar &>(*obj).XSToNative(ReadText());
    else
        readMembers(*obj, planFor(*cls));
    return obj;
}

void TLiteralReader::readMembers(TRemotable &obj, const TClassPlan &plan)
{
    // Attributes: unqualified by the member's name, else in the member's own namespace.
    if (!plan.Attributes.empty()) {
        // Taken before the first call of Next below, which moves the stream off the start tag. An
        // attribute that is not found leaves its member as Create made it.
        const QXmlStreamAttributes attributes = m_xml.attributes();
        for (const TMemberPlan &p : plan.Attributes) {
            const QXmlStreamAttribute *found = nullptr;
            for (const QXmlStreamAttribute &a : attributes)
                if (a.namespaceUri().isEmpty() && a.name() == p.Xml.Name) {
                    found = &a;
                    break;
                }
            if (!found && !p.Xml.Namespace.isEmpty())
                for (const QXmlStreamAttribute &a : attributes)
                    if (a.namespaceUri() == p.Xml.Namespace && a.name() == p.Xml.Name) {
                        found = &a;
                        break;
                    }
            if (found) storeSimple(obj, *p.Member, found->value().toString());
        }
    }

    // Children by local name, in document order; a member takes the first
    // element of its name, an array every one.
    const std::size_t n = plan.Elements.size();
    // Marks members whose first element has been seen; unbounded arrays do not use it. anyItem
    // marks arrays to be stored, which tells an empty array from one that is absent.
    std::vector<bool> taken(n, false);
    std::vector<std::vector<std::unique_ptr<TRemotable>>> objects(n);
    std::vector<std::vector<bool>> booleans(n);
    std::vector<bool> anyItem(n, false);
    QString text;
    const int depth = m_depth;
    // The search starts at the member matched last. With three members and hint 1 it tries 1, 2,
    // 0, so repeated elements match at once and elements in declaration order after one or two
    // comparisons.
    std::size_t hint = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = Next();
        if (t == QXmlStreamReader::Characters) {
            if (plan.Text && m_depth == depth) text += m_xml.text();
            continue;
        }
        // Each branch below consumes its child's end tag, so an end tag seen here is that of the
        // object itself.
        if (t == QXmlStreamReader::EndElement || t == QXmlStreamReader::EndDocument) break;
        if (t != QXmlStreamReader::StartElement) continue;

        const QStringView name = m_xml.name();
        std::size_t k = n;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = (hint + j) % n;
            if (plan.Elements[i].Xml.Name == name) {
                k = i;
                break;
            }
        }
        // Elements without a matching member are skipped without an error. With no element members
        // at all, n is 0, the search loop does not run and every child ends here.
        if (k == n) {
            SkipElement();
            continue;
        }
        hint = k;
        const TMemberInfo &m = *plan.Elements[k].Member;
        if (m.Type->Kind == TTypeKind::DynArray) {
            const TTypeInfo &elementType = *m.Type->ElementType;
            const bool isObjects = elementType.Kind == TTypeKind::Class;
            auto readItem = [&] {
                if (!isObjects) {
                    booleans[k].push_back(ReadXSBoolean(ReadText()));
                } else if (IsNil()) {
                    // A nil item still takes its place as a null pointer, so later items keep
                    // their positions.
                    SkipElement();
                    objects[k].push_back(nullptr);
                } else {
                    objects[k].push_back(ReadObject(*elementType.Class));
                }
            };
            // An unbounded member has no wrapper: each element of its name is one item. Otherwise
            // the element is a wrapper, and each child is an item whatever its name.
            if (m.Unbounded) {
                anyItem[k] = true;
                readItem();
            } else if (taken[k] || IsNil()) {
                // The first wrapper decides even when it is nil: the member keeps its initial
                // value and a later wrapper is ignored.
                taken[k] = true;
                SkipElement();
            } else {
                // Set before any item is read, so an empty wrapper stores an empty array.
                taken[k] = anyItem[k] = true;
                while (NextChild())
                    readItem();
            }
            continue;
        }
        // As with wrappers, a nil first element uses up the member, and later elements of the same
        // name are skipped.
        if (taken[k] || IsNil()) {
            taken[k] = true;
            SkipElement();
            continue;
        }
        taken[k] = true;
        if (m.Type->Kind == TTypeKind::Class)
            m.Access->setObject(obj, ReadObject(*m.Type->Class));
        else
            storeSimple(obj, m, ReadText());
    }

    // Arrays are stored only after the last child, because the items of an unbounded member may be
    // interleaved with other elements.
    for (std::size_t k = 0; k < n; ++k) {
        if (!anyItem[k]) continue;
        const TMemberInfo &m = *plan.Elements[k].Member;
        if (m.Type->ElementType->Kind == TTypeKind::Class)
            m.Access->setItems(obj, std::move(objects[k]));
        else
            m.Access->setBooleans(obj, std::move(booleans[k]));
    }
    // Stored even when no text was found. A string then becomes empty, while a 64-bit integer
    // raises ESOAPConvertError.
    if (plan.Text) storeSimple(obj, *plan.Text, text);
}

void TLiteralReader::storeSimple(TRemotable &obj, const TMemberInfo &m, const QString &text)
{
    const TMemberAccess &a = *m.Access;
    switch (m.Type->Kind) {
    case TTypeKind::String:
        // Strings are kept exactly as read, including surrounding white space; the boolean and
        // integer readers below trim theirs.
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
    // Array elements are handled in readMembers, so an array declared as an attribute or as text
    // comes here and stays unchanged.
    case TTypeKind::DynArray:
        return;
    }
}

// Maps the XML text to the internal name through the registry and returns that name's index in the
// enumeration, ignoring case. The text is not trimmed here.
int TLiteralReader::enumOrdinal(const TTypeInfo &type, const QString &text) const
{
    const QString name = m_registry.GetInternalPropName(type, text);
    const TEnumInfo &e = *type.Enum;
    for (std::size_t i = 0; i < e.Count; ++i)
        if (name.compare(QLatin1String(e.Names[i]), Qt::CaseInsensitive) == 0) return int(i);
    // Tested after the loop, so a name that matches for empty text takes precedence over the
    // fallback to ordinal 0.
    if (text.isEmpty()) return 0;
    throw ESOAPConvertError(text);
}

std::unique_ptr<TRemotable> ReadLiteralXml(const QByteArray &xml, const TClassInfo &cls,
                                           TRemotableTypeRegistry &registry)
{
    QString uri, name;
    // The class must be known to the registry before its XML name is asked for on the next line.
    registry.EnsureRegistered(*cls.Type);
    registry.TypeInfoToXSD(*cls.Type, uri, name);
    const std::unique_ptr<QXmlStreamReader> opened = OpenXmlReader(xml);
    QXmlStreamReader &stream = *opened;
    TLiteralReader reader(stream, registry);
    if (!reader.NextChild()) throw ESOAPReadError(QStringLiteral("Het bericht bevat geen element."));
    // The root element is matched by its local name only.
    if (stream.name() != name)
        throw ESOAPReadError(
            QStringLiteral("Het bericht bevat geen element %1 maar %2.").arg(name, stream.name().toString()));
    std::unique_ptr<TRemotable> obj = reader.ReadObject(cls);
    // The rest of the document must be well-formed too.
    while (!stream.atEnd())
        if (reader.Next() == QXmlStreamReader::StartElement)
            throw ESOAPReadError(QStringLiteral("Het bericht heeft meer dan één hoofdelement."));
    return obj;
}

} // namespace soap
