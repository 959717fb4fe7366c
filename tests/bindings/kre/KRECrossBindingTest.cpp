// The two bindings agree on the types they both register: for every namespace and XML
// name that both hold, the same members (names, order, occurrence, form, XML names, and
// types by namespace and XML name) and the same codes, except the two lists whose KRE
// edition differs.
#include "tests/bindings/edibulb/TreeTools.h"

#include "bindings/kre/KREPorts.h"
#include "bindings/kre/KRERegistration.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace {

// Holds the KRE types alone, so a name looked up here can't be answered by an EDIbulb type as it
// could in a combined registry. It is built on the first call and never deleted, so the reference
// stays valid until the process ends.
soap::TRemotableTypeRegistry &kreRegistry()
{
    static soap::TRemotableTypeRegistry *r = [] {
        auto *reg = new soap::TRemotableTypeRegistry;
        kre::RegisterKRETypesBatch1(*reg);
        kre::RegisterKRETypesBatch2(*reg);
        kre::RegisterKRETypesBatch3(*reg);
        kre::RegisterKRETypesBatch4(*reg);
        kre::RegisterKRETypesBatch5(*reg);
        kre::RegisterKRETypesBatch6(*reg);
        kre::RegisterKRETypesBatch7(*reg);
        kre::RegisterKRETypesBatch8(*reg);
        kre::RegisterKRETypesBatch9(*reg);
        return reg;
    }();
    return *r;
}

// Gives "namespace#name" as a key that can be compared across bindings. A type the registry
// doesn't know gives a readable placeholder with its C++ name, which then shows up in the failure
// message.
QString xsd(soap::TRemotableTypeRegistry &reg, const soap::TTypeInfo &info)
{
    QString ns, name;
    if (!reg.TypeInfoToXSD(info, ns, name))
        return QStringLiteral("(unregistered %1)").arg(QLatin1String(info.Name));
    return ns + u'#' + name;
}

// The first difference between two classes of one namespace and XML name; empty when none.
QString classDifference(const soap::TClassInfo &a, soap::TRemotableTypeRegistry &ra,
                        const soap::TClassInfo &b, soap::TRemotableTypeRegistry &rb)
{
    // The members are compared on the classes that DeclaringClass returns, which may differ from
    // the classes passed in. If that happens on one side only, the two types are built differently
    // and the comparison stops there.
    const soap::TClassInfo &da = EdibulbTest::DeclaringClass(a);
    const soap::TClassInfo &db = EdibulbTest::DeclaringClass(b);
    if ((&da != &a) != (&db != &b)) return QStringLiteral("element class on one side only");
    // Equal counts are needed before the loop, which uses one index for both member arrays.
    if (da.MemberCount != db.MemberCount)
        return QStringLiteral("%1 members against %2").arg(da.MemberCount).arg(db.MemberCount);
    for (std::size_t i = 0; i < da.MemberCount; ++i) {
        const soap::TMemberInfo &x = da.Members[i];
        const soap::TMemberInfo &y = db.Members[i];
        // Positions are reported from one, so index 0 reads "member 1".
        const QString at = QStringLiteral("member %1 (%2): ").arg(i + 1).arg(QLatin1String(x.Name));
        if (qstrcmp(x.Name, y.Name) != 0)
            return at + QStringLiteral("named %1 there").arg(QLatin1String(y.Name));
        if (x.Form != y.Form || x.Optional != y.Optional || x.Unbounded != y.Unbounded)
            return at + QStringLiteral("form or occurrence differs");
        const QString member = QLatin1String(x.Name);
        // XML names are looked up under the declaring classes, the same ones whose member arrays
        // are being walked.
        const soap::TMemberXml mx = ra.MemberXml(da, member), my = rb.MemberXml(db, member);
        if (mx.Name != my.Name || mx.Namespace != my.Namespace || mx.ArrayItemName != my.ArrayItemName)
            return at + QStringLiteral("XML names differ");
        // Each binding has its own type objects, so comparing addresses would always differ. The
        // XML keys are compared instead.
        if (xsd(ra, *x.Type) != xsd(rb, *y.Type)) return at + xsd(ra, *x.Type) + u' ' + xsd(rb, *y.Type);
    }
    return {};
}

// Returns the codes as they appear in XML, in list order. The C++ literals are not compared, so
// the bindings may spell them differently. The type must be an enumeration, because Enum is
// followed unchecked.
QStringList codes(soap::TRemotableTypeRegistry &reg, const soap::TTypeInfo &info)
{
    QStringList out;
    for (std::size_t i = 0; i < info.Enum->Count; ++i)
        out << reg.GetExternalPropName(info, QString::fromUtf8(info.Enum->Names[i]));
    return out;
}

} // namespace

TEST(KRECrossBinding, SharedTypesAgree)
{
    soap::TRemotableTypeRegistry &ed = EdibulbTest::Registry();
    soap::TRemotableTypeRegistry &kr = kreRegistry();
    QHash<QString, const soap::TTypeInfo *> edibulb;
    // Several EDIbulb types can share one XML name. The first is kept, as a plain insert would
    // replace it with a later one.
    for (const auto &t : EDIbulbTypes())
        if (!edibulb.contains(xsd(ed, *t.Info))) edibulb.insert(xsd(ed, *t.Info), t.Info);

    // These two lists must differ: the loop expects unequal codes for them, so bringing the
    // editions into line would fail the test too.
    const QSet<QString> ownEditions = {
        QStringLiteral(
            "urn:un:unece:uncefact:codelist:standard:6:0133:40106#CharacterSetEncodingCodeContentType"),
        QStringLiteral("urn:un:unece:uncefact:codelist:standard:UNECE:MeasurementUnitCommonCodeDuration:4#"
                       "MeasurementUnitCommonCodeDurationContentType")};
    int shared = 0, classes = 0, lists = 0, differentLists = 0;
    QSet<QString> kreOnly;
    for (const kre::TKREType &t : kre::KRETypes()) {
        const QString key = xsd(kr, *t.Info);
        // A key that isn't in the hash gives a null pointer, which marks the type as known to KRE
        // alone.
        const soap::TTypeInfo *other = edibulb.value(key);
        if (!other) {
            kreOnly.insert(QString::fromUtf8(t.Namespace));
            continue;
        }
        ++shared;
        SCOPED_TRACE(t.Info->Name);
        // Asserted because the branches below choose by the KRE type's kind and then follow the
        // matching pointer of the other type.
        ASSERT_EQ(t.Info->Kind, other->Kind) << key.toStdString();
        EXPECT_NE(t.Info, other);
        // Classes that stand for a scalar, and enumerations whose Kind text isn't "enum", match no
        // branch here. They count as shared, but their contents are not compared.
        if (t.Info->Kind == soap::TTypeKind::Class && t.Info->Class->Scalar == soap::TScalarKind::None) {
            ++classes;
            EXPECT_EQ(classDifference(*t.Info->Class, kr, *other->Class, ed).toStdString(), "");
        } else if (t.Info->Kind == soap::TTypeKind::Enumeration && qstrcmp(t.Kind, "enum") == 0) {
            ++lists;
            if (ownEditions.contains(key)) {
                ++differentLists;
                EXPECT_NE(codes(kr, *t.Info), codes(ed, *other));
            } else {
                EXPECT_EQ(codes(kr, *t.Info), codes(ed, *other));
            }
        } else if (t.Info->Kind == soap::TTypeKind::DynArray) {
            EXPECT_EQ(xsd(kr, *t.Info->ElementType), xsd(ed, *other->ElementType));
        }
    }
    // The totals keep the loop from passing merely because few keys matched. Of 790 shared types,
    // 495 are compared as classes and 98 as code lists, which leaves 197 for arrays and the kinds
    // without a comparison of members or codes.
    EXPECT_EQ(shared, 790);
    EXPECT_EQ(classes, 368 + 127);
    EXPECT_EQ(lists, 98);
    EXPECT_EQ(differentLists, 2);
    // Types without a counterpart may come from these two namespaces only, and both must occur,
    // because the sets are compared for equality.
    EXPECT_EQ(kreOnly, (QSet<QString>{kre::KREMessageNamespace(),
                                      QStringLiteral("urn:ebl:edibulb:xml:data:draft:"
                                                     "ReusableAggregateBusinessInformationEntity:3")}));
}
