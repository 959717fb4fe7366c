/*
 * Checks how a type registry stores entries and answers lookups between C++ types and XML names,
 * and how external name texts are parsed. The first three tests each build a registry of their
 * own, so entries from one cannot change the counts or lookups of another. Within a test the order
 * of calls matters: the first matching entry wins, and texts or options for a type count only once
 * that type is registered. The last test needs no registry and runs the text parser over a table
 * of forms.
 */
#include "TestClasses.h"

#include <gtest/gtest.h>

using namespace SoapTest;
using soap::TRemotableTypeRegistry;

namespace {
// Type descriptions with just a name and a kind. The registry is asked about them by object, so
// they need no enumeration behind them.
const soap::TTypeInfo kCodes{"TCodes", soap::TTypeKind::Enumeration};
const soap::TTypeInfo kCodes2{"TCodes2", soap::TTypeKind::Enumeration};
} // namespace

TEST(SoapRegistry, RegistrationsAndLookups)
{
    TRemotableTypeRegistry reg;
    // A new registry already holds entries of its own, so the test counts from here instead of
    // from zero. It also makes builtIn the index of the first entry added below.
    const std::size_t builtIn = reg.Count();
    reg.RegisterXSClass(TItem::ClassInfo, kNs, {});
    reg.RegisterXSClass(TItem::ClassInfo, QStringLiteral("urn:elsewhere"),
                        QStringLiteral("TItem")); // same name: kept
    reg.RegisterXSClass(TItem::ClassInfo, kNs, QStringLiteral("TItem2"),
                        QStringLiteral("Thing")); // another entry
    reg.RegisterXSInfo(kCodes, kNs, QStringLiteral("TCodes"), QStringLiteral("Thing"));
    // Four calls give three entries: TItem, TItem2 and TCodes. The second call repeats the name
    // TItem, and its other namespace does not make it a new entry.
    ASSERT_EQ(reg.Count(), builtIn + 3);
    EXPECT_EQ(reg.Entry(builtIn).Name, QStringLiteral("TItem")); // an empty name is the class name

    QString uri, name;
    ASSERT_TRUE(reg.TypeInfoToXSD(TItem::TypeInfo, uri, name)); // the first entry of the type
    EXPECT_EQ(uri, kNs);
    EXPECT_EQ(name, QStringLiteral("TItem"));
    // THolder was not registered here, so the lookup reports false.
    EXPECT_FALSE(reg.TypeInfoToXSD(THolder::TypeInfo, uri, name));
    // Namespace and XML name: the first entry registered with both.
    EXPECT_EQ(reg.XSDToTypeInfo(kNs, QStringLiteral("Thing")), &TItem::TypeInfo);
    // The lookup goes by XML name. TCodes was registered with the XML name Thing, so its own name
    // finds nothing.
    EXPECT_EQ(reg.XSDToTypeInfo(kNs, QStringLiteral("TCodes")), nullptr);
    // The dropped second registration left no trace of its namespace.
    EXPECT_EQ(reg.XSDToTypeInfo(QStringLiteral("urn:elsewhere"), QStringLiteral("TItem")), nullptr);
    EXPECT_EQ(reg.XSDToTypeInfo(soap::XMLSchemaNameSpace, QStringLiteral("decimal")),
              &soap::TXSDecimal::TypeInfo);
}

TEST(SoapRegistry, TextsAndOptionsNeedTheirTypesEntry)
{
    TRemotableTypeRegistry reg;
    // Before the type's own registration: dropped.
    reg.RegisterExternalPropName(kCodes, QStringLiteral("_1"), QStringLiteral("early"));
    // Dropped as well, since THolder is registered only two lines further on.
    reg.RegisterSerializeOptions(THolder::ClassInfo, {soap::xoLiteralParam});
    reg.RegisterXSInfo(kCodes, kNs);
    reg.RegisterXSClass(THolder::ClassInfo, kNs);
    // A name without a registered text comes back unchanged, so the early text would show here if
    // it had been kept for later.
    EXPECT_EQ(reg.GetExternalPropName(kCodes, QStringLiteral("_1")), QStringLiteral("_1"));
    EXPECT_TRUE(reg.SerializeOptions(THolder::ClassInfo).isEmpty());

    // These pairs overlap on both sides: _1 has the texts 1 and one, and the text 1 belongs to
    // both _1 and _1b. Each direction must settle on the pair registered first.
    reg.RegisterExternalPropName(kCodes, QStringLiteral("_1"), QStringLiteral("1"));
    reg.RegisterExternalPropName(kCodes, QStringLiteral("_1b"), QStringLiteral("1"));
    reg.RegisterExternalPropName(kCodes, QStringLiteral("_1"), QStringLiteral("one"));
    reg.RegisterExternalPropName(kCodes2, QStringLiteral("_1"), QStringLiteral("x"));      // never registered
    EXPECT_EQ(reg.GetExternalPropName(kCodes, QStringLiteral("_1")), QStringLiteral("1")); // first pair
    EXPECT_EQ(reg.GetInternalPropName(kCodes, QStringLiteral("1")), QStringLiteral("_1"));
    EXPECT_EQ(reg.GetInternalPropName(kCodes, QStringLiteral("ONE")), QStringLiteral("ONE")); // exact only
    EXPECT_EQ(reg.GetExternalPropName(kCodes2, QStringLiteral("_1")), QStringLiteral("_1"));

    reg.RegisterSerializeOptions(THolder::ClassInfo, {soap::xoLiteralParam});
    // The same call that was dropped above now takes effect, and the set with this one option has
    // the value 8.
    EXPECT_EQ(reg.SerializeOptions(THolder::ClassInfo).value(), 8u);
}

TEST(SoapRegistry, MemberTextsAreFoundUpTheClassChain)
{
    TRemotableTypeRegistry reg;
    reg.RegisterXSClass(TItem::ClassInfo, kNs);
    reg.RegisterXSClass(TSpecialItem::ClassInfo, kNs);
    reg.RegisterExternalPropName(TItem::TypeInfo, QStringLiteral("code"),
                                 QStringLiteral("[ExtName=\"Code\"]"));
    // The text was registered for TItem alone. TSpecialItem has none for code, so the search goes
    // on to its parent class.
    EXPECT_EQ(reg.MemberXml(TSpecialItem::ClassInfo, QStringLiteral("code")).Name, QStringLiteral("Code"));
    // With no text anywhere in the chain, the member's own name is the XML name.
    EXPECT_EQ(reg.MemberXml(TSpecialItem::ClassInfo, QStringLiteral("Text")).Name, QStringLiteral("Text"));
}

TEST(SoapRegistry, ExternalTextForms)
{
    struct Case
    {
        const char *text;
        bool option;
        const char *extName, *ns, *item;
    };
    // Values may stand in double quotes, single quotes or backquotes. Colons and commas inside the
    // quotes belong to the value: urn:x,y stays whole although a comma also separates the two
    // options. Text without brackets is no option text and becomes ExtName as it stands.
    const Case cases[] = {
        {"[ExtName=\"Name\"]", true, "Name", "", ""},
        {"[Namespace=\"urn:a:b:c\"]", true, "", "urn:a:b:c", ""},
        {"[ArrayItemName='Characteristic']", true, "", "", "Characteristic"},
        {"[ExtName=`Package`, Namespace=\"urn:x,y\"]", true, "Package", "urn:x,y", ""},
        {"application/pdf", false, "application/pdf", "", ""},
    };
    for (const Case &c : cases) {
        const soap::TExternalOptions o = soap::ParseExternalText(QString::fromLatin1(c.text));
        EXPECT_EQ(o.IsOptionText, c.option) << c.text;
        EXPECT_EQ(o.ExtName, QString::fromLatin1(c.extName)) << c.text;
        EXPECT_EQ(o.Namespace, QString::fromLatin1(c.ns)) << c.text;
        EXPECT_EQ(o.ArrayItemName, QString::fromLatin1(c.item)) << c.text;
    }
}
