#pragma once
// Builds and compares message trees through the classes' descriptors, so that a
// test reaches every member of every class without naming them.
#include "BindingFixture.h"

#include "platform/soap/XSTypes.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

namespace EdibulbTest {

// The classes of an object from the one next to TRemotable down to its own.
inline std::vector<const soap::TClassInfo *> ClassChain(const soap::TClassInfo &cls)
{
    std::vector<const soap::TClassInfo *> chain;
    for (const soap::TClassInfo *c = &cls; c; c = c->Parent)
        chain.insert(chain.begin(), c);
    return chain;
}

// The class that declares the members of a class (an element class adds none).
inline const soap::TClassInfo &DeclaringClass(const soap::TClassInfo &cls)
{
    const soap::TClassInfo *c = &cls;
    while (c->Parent && c->MemberCount == 0 && c->Parent->Scalar == soap::TScalarKind::None)
        c = c->Parent;
    return *c;
}

// Fills a tree. The first object of each class in the tree gets every member, the
// later ones only their required members, so every member of every class reached
// appears once and the tree stays small. Texts, numbers and dates are told apart by
// a running number; a code takes the last code of its list; arrays get one item
// unless a member name is given another count.
class TreeFiller
{
public:
    explicit TreeFiller(QHash<QString, int> itemCounts = {}) : m_counts(std::move(itemCounts)) {}

    std::unique_ptr<soap::TRemotable> Make(const soap::TClassInfo &cls, const QString &label)
    {
        std::unique_ptr<soap::TRemotable> obj = cls.Create();
        if (cls.Scalar != soap::TScalarKind::None) {
            static_cast<soap::TXSScalar &>(*obj).XSToNative(scalarText(cls.Scalar));
            return obj;
        }
        const bool full = !m_filled.contains(&DeclaringClass(cls));
        m_filled.insert(&DeclaringClass(cls));
        for (const soap::TClassInfo *c : ClassChain(cls))
            for (std::size_t i = 0; i < c->MemberCount; ++i) {
                const soap::TMemberInfo &m = c->Members[i];
                if (full || !m.Optional) set(*obj, m, label);
            }
        return obj;
    }

    template <class T> std::unique_ptr<T> Make()
    {
        return std::unique_ptr<T>(
            static_cast<T *>(Make(T::ClassInfo, QString::fromLatin1(T::TypeInfo.Name)).release()));
    }

private:
    QString scalarText(soap::TScalarKind kind)
    {
        const int n = ++m_counter;
        switch (kind) {
        case soap::TScalarKind::Decimal:
            return QStringLiteral("%1.50").arg(n);
        case soap::TScalarKind::Date:
            return QStringLiteral("2026-03-%1").arg(n % 28 + 1, 2, 10, QLatin1Char('0'));
        case soap::TScalarKind::Time:
            return QStringLiteral("13:%1:00").arg(n % 60, 2, 10, QLatin1Char('0'));
        case soap::TScalarKind::DateTime:
            return QStringLiteral("2026-03-01T13:%1:00Z").arg(n % 60, 2, 10, QLatin1Char('0'));
        case soap::TScalarKind::None:
            break;
        }
        return {};
    }

    void set(soap::TRemotable &obj, const soap::TMemberInfo &m, const QString &holder)
    {
        const soap::TMemberAccess &a = *m.Access;
        const QString name = QString::fromLatin1(m.Name);
        // Text content is named after the member that holds the data type.
        const QString label = m.Form == soap::TMemberForm::Text ? holder : name;
        switch (m.Type->Kind) {
        case soap::TTypeKind::String:
            a.setText(obj, QStringLiteral("%1-%2").arg(label).arg(++m_counter));
            return;
        case soap::TTypeKind::Boolean:
            a.setBoolean(obj, ++m_counter % 2 == 0);
            return;
        case soap::TTypeKind::Int64:
            a.setInt64(obj, ++m_counter);
            return;
        case soap::TTypeKind::Bytes: {
            // 58 bytes: one full line of base64 and a short one.
            QByteArray bytes;
            for (int i = 0; i < 58; ++i)
                bytes.append(char(i * 7 + m_counter));
            ++m_counter;
            a.setBytes(obj, bytes);
            return;
        }
        case soap::TTypeKind::Enumeration:
            a.setOrdinal(obj, int(m.Type->Enum->Count) - 1);
            return;
        case soap::TTypeKind::Class:
            a.setObject(obj, Make(*m.Type->Class, label));
            return;
        case soap::TTypeKind::DynArray: {
            const int count = m_counts.value(name, 1);
            const soap::TTypeInfo &element = *m.Type->ElementType;
            if (element.Kind == soap::TTypeKind::Class) {
                std::vector<std::unique_ptr<soap::TRemotable>> items;
                for (int i = 0; i < count; ++i)
                    items.push_back(Make(*element.Class, name));
                a.setItems(obj, std::move(items));
            } else {
                std::vector<bool> values;
                for (int i = 0; i < count + 1; ++i)
                    values.push_back(i % 2 == 0);
                a.setBooleans(obj, std::move(values));
            }
            return;
        }
        }
    }

    QHash<QString, int> m_counts;
    QSet<const soap::TClassInfo *> m_filled;
    int m_counter = 0;
};

// The first difference between two trees, as a path of member names; empty when equal.
// Codes compare by their code text (in the registry given, the binding's by default):
// two literals of one code are one value on the wire.
inline QString TreeDifference(const soap::TRemotable *a, const soap::TRemotable *b, const QString &path = {},
                              soap::TRemotableTypeRegistry *registry = nullptr)
{
    if (!a || !b) return (a == b) ? QString() : path + QStringLiteral(": one side is null");
    const soap::TClassInfo &cls = a->classInfo();
    if (&cls != &b->classInfo()) return path + QStringLiteral(": classes differ");
    if (cls.Scalar != soap::TScalarKind::None) {
        const QString x = static_cast<const soap::TXSScalar *>(a)->NativeToXS();
        const QString y = static_cast<const soap::TXSScalar *>(b)->NativeToXS();
        return x == y ? QString() : path + QStringLiteral(": %1 against %2").arg(x, y);
    }
    auto &reg = registry ? *registry : Registry();
    for (const soap::TClassInfo *c : ClassChain(cls))
        for (std::size_t i = 0; i < c->MemberCount; ++i) {
            const soap::TMemberInfo &m = c->Members[i];
            const soap::TMemberAccess &acc = *m.Access;
            const QString at = path + u'.' + QString::fromLatin1(m.Name);
            if (acc.isStored(*a) != acc.isStored(*b)) return at + QStringLiteral(": flags differ");
            QString diff;
            switch (m.Type->Kind) {
            case soap::TTypeKind::String:
                if (acc.text(*a) != acc.text(*b))
                    diff = acc.text(*a) + QStringLiteral(" against ") + acc.text(*b);
                break;
            case soap::TTypeKind::Boolean:
                if (acc.boolean(*a) != acc.boolean(*b)) diff = QStringLiteral("Booleans differ");
                break;
            case soap::TTypeKind::Int64:
                if (acc.int64(*a) != acc.int64(*b)) diff = QStringLiteral("numbers differ");
                break;
            case soap::TTypeKind::Bytes:
                if (acc.bytes(*a) != acc.bytes(*b)) diff = QStringLiteral("bytes differ");
                break;
            case soap::TTypeKind::Enumeration: {
                const auto code = [&](const soap::TRemotable &o) {
                    return reg.GetExternalPropName(*m.Type,
                                                   QString::fromUtf8(m.Type->Enum->Names[acc.ordinal(o)]));
                };
                if (code(*a) != code(*b)) diff = code(*a) + QStringLiteral(" against ") + code(*b);
                break;
            }
            case soap::TTypeKind::Class:
                diff = TreeDifference(acc.object(*a), acc.object(*b), at, &reg);
                if (!diff.isEmpty()) return diff;
                break;
            case soap::TTypeKind::DynArray:
                if (m.Type->ElementType->Kind != soap::TTypeKind::Class) {
                    if (acc.booleans(*a) != acc.booleans(*b)) diff = QStringLiteral("Boolean arrays differ");
                    break;
                }
                if (acc.itemCount(*a) != acc.itemCount(*b)) {
                    diff =
                        QStringLiteral("%1 items against %2").arg(acc.itemCount(*a)).arg(acc.itemCount(*b));
                    break;
                }
                for (std::size_t k = 0; k < acc.itemCount(*a); ++k) {
                    diff = TreeDifference(acc.item(*a, k), acc.item(*b, k),
                                          at + QStringLiteral("[%1]").arg(k), &reg);
                    if (!diff.isEmpty()) return diff;
                }
                break;
            }
            if (!diff.isEmpty()) return at + QStringLiteral(": ") + diff;
        }
    return {};
}

} // namespace EdibulbTest
