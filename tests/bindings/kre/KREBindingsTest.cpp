/*
 * Checks the KRE binding against the registries it fills and the XML it produces. The first tests
 * register the port and types, then compare interface options, SOAP actions, type order and XML
 * names with values spelled out here. The message tests build objects or XML text by hand and pass
 * them through the write and read helpers. Both helpers use the type registry from
 * KRERegistries(), which holds the EDIbulb binding's types as well as the KRE ones, so a name
 * lookup there can answer with either binding's type.
 */
#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "bindings/kre/KREPorts.h"
#include "bindings/kre/KRERegistration.h"
#include "bindings/kre/KRETypes.h"
#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"
#include "tests/bindings/kre/KRERegistries.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// These namespaces are written out instead of being taken from the binding, so a namespace changed
// in the binding shows up as a failed comparison. The KRE message namespace is the exception: the
// tests ask KREMessageNamespace() for it.
const QString kUdt4 = QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:4");
const QString kCct2 = QStringLiteral("urn:un:unece:uncefact:documentation:standard:CoreComponentType:2");
const QString kRam3 =
    QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:3");
const QString kEbram3 =
    QStringLiteral("urn:ebl:edibulb:xml:data:draft:ReusableAggregateBusinessInformationEntity:3");
const QString kAgencyD07A = QStringLiteral("urn:un:unece:uncefact:codelist:standard:6:3055:D07A");

// Strips namespace declarations, prefixed or not, together with the space before them, so <A
// xmlns="x"> becomes <A> and the expected texts can stay short. Only the declarations go: a prefix
// on an element or attribute name would remain and make the comparison fail.
QString write(const soap::TRemotable &obj)
{
    static const QRegularExpression decl(QStringLiteral(" xmlns(:\\w+)?=\"[^\"]*\""));
    return QString::fromUtf8(soap::WriteLiteralXml(obj, KRERegistries().types))
        .remove(decl)
        .remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        .trimmed();
}

template <class T> std::unique_ptr<T> read(const QByteArray &xml)
{
    return soap::ReadLiteralXml<T>(xml, KRERegistries().types);
}

// Fits types whose FText takes a QString. Quantities hold a pointer to a decimal in FText and are
// filled by hand in the tests.
template <class T> std::unique_ptr<T> withText(const QString &text)
{
    auto t = std::make_unique<T>();
    t->FText = text;
    return t;
}

} // namespace

TEST(KREPort, RegisteredWithNamespaceActionsAndOptions)
{
    // Fresh local registries, so the entry found below can only come from this one call and not
    // from another test's registration.
    soap::TInvokableClassRegistry interfaces;
    soap::TRemotableTypeRegistry types;
    RegisterKREBindings(interfaces, types);
    const auto entry = interfaces.Entry(kre::KREPortType::MetaData.IID);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(kre::KREPortType::MetaData.IID,
              QUuid(QStringLiteral("{C5AAE869-DB96-96FF-848E-EF819A03E39B}")));
    EXPECT_EQ(entry->Namespace, EdibulbServiceNamespaceRoot + QStringLiteral("/KRE/PortDefinitions"));
    EXPECT_TRUE(entry->Options.contains(soap::ioDocument));
    EXPECT_TRUE(entry->Options.contains(soap::ioLiteral));

    const QString actions = kre::KRESOAPActions();
    // Each action has a bar in front of it, the first one too. Dropping the first bar and
    // splitting at the others gives as many actions as there were bars: "|a|b" has two bars and
    // yields a and b. The count is asserted because the loop uses the same index into the Methods
    // array.
    EXPECT_TRUE(actions.startsWith(QLatin1Char('|')));
    ASSERT_EQ(actions.count(QLatin1Char('|')), 11);
    const QStringList each = actions.mid(1).split(QLatin1Char('|'));
    for (int i = 0; i < each.size(); ++i) {
        const QString method = QLatin1String(kre::KREPortType::MetaData.Methods[i]);
        // The actions and the method names are two parallel lists, so entry i of one must belong
        // to entry i of the other.
        EXPECT_EQ(interfaces.SOAPAction(kre::KREPortType::MetaData.IID, method), each[i]);
        EXPECT_TRUE(each[i].endsWith(method + QStringLiteral("_1p0"))) << each[i].toStdString();
        const QString area =
            method == QLatin1String("RegisterMixture") ? QStringLiteral("/KRCE/") : QStringLiteral("/KRE/");
        EXPECT_EQ(each[i], EdibulbServiceNamespaceRoot + area + method + QStringLiteral("_1p0"));
    }
    // Fixes one absolute position, the eighth. The loop only compares the two lists with each
    // other and would still pass if both were reordered alike.
    EXPECT_EQ(each[7], EdibulbServiceNamespaceRoot + QStringLiteral("/KRE/RegisterTrade_1p0"));
}

TEST(KREPort, StartUpRegistersOnce)
{
    // These registries are shared by the whole process and may already be filled by another test.
    // The test therefore compares the counts before and after a repeated registration instead of
    // expecting fixed totals.
    RegisterEDIbulbBindings();
    RegisterKREBindings();
    const std::size_t types = soap::RemTypeRegistry().Count();
    const std::size_t ports = soap::InvRegistry().Count();
    EXPECT_TRUE(soap::InvRegistry().IsRegistered(kre::KREPortType::MetaData.IID));
    RegisterKREBindings();
    EXPECT_EQ(soap::RemTypeRegistry().Count(), types);
    EXPECT_EQ(soap::InvRegistry().Count(), ports);
}

TEST(KRERegistration, EveryTypeOnceInTheBatchesOrderAfterTheEDIbulbTypes)
{
    EXPECT_EQ(kre::EnumInfo_AgencyIdentificationCodeContentType2.Count, 321u);
    EXPECT_EQ(kre::EnumInfo_DocumentNameCodeContentType2.Count, 652u);
    // Every type registered once, in the batches' order, after the EDIbulb binding's types.
    soap::TRemotableTypeRegistry &reg = KRERegistries().types;
    // Walks the registry once, moving next forward only when the entry is the KRE type expected at
    // that place. Other entries are passed over. If a type is absent or comes too early, next
    // stays on it to the end and falls short of the size of KRETypes().
    std::size_t next = 0;
    for (std::size_t i = 0; i < reg.Count(); ++i)
        if (next < kre::KRETypes().size() && reg.Entry(i).Info == kre::KRETypes()[next].Info) ++next;
    EXPECT_EQ(next, kre::KRETypes().size());
    // The last entry must be the last KRE type, so nothing may be registered after the batches.
    EXPECT_EQ(reg.Entry(reg.Count() - 1).Info, kre::KRETypes().back().Info);
}

TEST(KRERegistration, EachTypeFindsItsOwnEntryAndSharedNamesTheEDIbulbOne)
{
    soap::TRemotableTypeRegistry &reg = KRERegistries().types;
    const QString kreNs = kre::KREMessageNamespace();
    // Going from a type to its XML name is many to one: TradeItem2 and TradeItem3 both give
    // TradeItem, and each must still find its own entry. The digit at the end belongs to the C++
    // name only.
    const struct
    {
        const soap::TTypeInfo *type;
        QString ns, name;
    } own[] = {
        {&kre::TradeRequest::TypeInfo, kreNs, QStringLiteral("TradeRequest")},
        {&kre::TradeItem2::TypeInfo, kreNs, QStringLiteral("TradeItem")},
        {&kre::TradeItem3::TypeInfo, kreNs, QStringLiteral("TradeItem")},
        {&kre::Error2::TypeInfo, kreNs, QStringLiteral("Error")},
        {&kre::TypeInfo_Detail2, kreNs, QStringLiteral("Detail")},
        {&kre::TypeInfo_Array_Of_TradeItem2, kreNs, QStringLiteral("Array_Of_TradeItem")},
        {&kre::KRHeaderType::TypeInfo, kEbram3, QStringLiteral("KRHeaderType")},
        {&kre::TextType::TypeInfo, kUdt4, QStringLiteral("TextType")},
        {&kre::TextType2::TypeInfo, kCct2, QStringLiteral("TextType")},
        {&kre::TypeInfo_IndicatorType2, kUdt4, QStringLiteral("IndicatorType")},
        {&kre::TypeInfo_DateMandatoryDateTimeType,
         QStringLiteral("urn:un:unece:uncefact:data:standard:QualifiedDataType:3"),
         QStringLiteral("DateMandatoryDateTimeType")},
        {&kre::TypeInfo_AgencyIdentificationCodeContentType2, kAgencyD07A,
         QStringLiteral("AgencyIdentificationCodeContentType")},
        {&kre::TypeInfo_DocumentNameCode2,
         QStringLiteral("urn:un:unece:uncefact:codelist:standard:UNECE:DocumentNameCode:D07A"),
         QStringLiteral("DocumentNameCode")},
    };
    for (const auto &t : own) {
        QString ns, name;
        // Asserted because ns and name carry a result only when the type was found.
        ASSERT_TRUE(reg.TypeInfoToXSD(*t.type, ns, name)) << t.type->Name;
        EXPECT_EQ(ns, t.ns) << t.type->Name;
        EXPECT_EQ(name, t.name) << t.type->Name;
    }
    // The KRE text types are classes of their own; a search by name finds the EDIbulb binding's.
    EXPECT_NE(&kre::TextType::TypeInfo, &::TextType2::TypeInfo);
    // The numbering is crossed between the bindings. Under this namespace the EDIbulb class is
    // TextType2 while the KRE class is TextType; under the CoreComponentType namespace it is the
    // other way round. Check the namespace, not the suffix, when changing these lines.
    EXPECT_EQ(reg.XSDToTypeInfo(kUdt4, QStringLiteral("TextType")), &::TextType2::TypeInfo);
    EXPECT_EQ(reg.XSDToTypeInfo(kCct2, QStringLiteral("TextType")), &::TextType::TypeInfo);
    // Several KRE types carry the XML name TradeItem, and the search by name must return the one
    // without a suffix.
    EXPECT_EQ(reg.XSDToTypeInfo(kreNs, QStringLiteral("TradeItem")), &kre::TradeItem::TypeInfo);
    EXPECT_EQ(reg.XSDToTypeInfo(kreNs, QStringLiteral("TradeResponse")), &kre::TradeResponse::TypeInfo);

    // A member whose C++ name ends in an underscore has its XML name registered separately, so
    // name_ is looked up here and name is what appears in the XML.
    EXPECT_EQ(reg.MemberXml(kre::CodeType2::ClassInfo, QStringLiteral("name_")).Name, QStringLiteral("name"));
    EXPECT_EQ(reg.MemberXml(kre::TradeResponse::ClassInfo, QStringLiteral("Message_")).Name,
              QStringLiteral("Message"));
    // Detail is a wrapped array: the member gives the outer element, and ArrayItemName the element
    // around each entry.
    EXPECT_EQ(reg.MemberXml(kre::TradeItem3::ClassInfo, QStringLiteral("Detail")).ArrayItemName,
              QStringLiteral("Error"));
    // The identifier's agency attribute has a code list namespace on record, whereas the similar
    // attribute of CodeType2 has none.
    EXPECT_EQ(reg.MemberXml(kre::IDType::ClassInfo, QStringLiteral("schemeAgencyID")).Namespace, kAgencyD07A);
    EXPECT_TRUE(reg.MemberXml(kre::CodeType2::ClassInfo, QStringLiteral("listAgencyID")).Namespace.isEmpty());
    // A C++ literal can't begin with a digit, so code 380 is held as _380. Both directions are
    // checked, since writing uses one and reading the other.
    EXPECT_EQ(reg.GetExternalPropName(kre::TypeInfo_DocumentNameCodeContentType2, QStringLiteral("_380")),
              QStringLiteral("380"));
    EXPECT_EQ(reg.GetInternalPropName(kre::TypeInfo_DocumentNameCodeContentType2, QStringLiteral("380")),
              QStringLiteral("_380"));
}

TEST(KREMessages, OnlyRequiredAndFlaggedMembersAreWritten)
{
    // A request without items, its header without checksum and version.
    kre::TradeRequest request;
    // Required members are set by plain assignment to the field. Optional ones need their Assign
    // method, which also marks them as present; those left alone must not appear in the output.
    request.FHeader = std::make_unique<kre::KRHeaderType>();
    request.FHeader->FUsername = withText<kre::TextType2>(QStringLiteral("u"));
    request.FHeader->FPassword = withText<kre::TextType2>(QStringLiteral("p"));
    request.FHeader->FExporterParty = std::make_unique<kre::AgentPartyType>();
    request.FHeader->FExporterParty->FPrimaryID = withText<kre::IDType>(QStringLiteral("1"));
    request.FBuyerParty = std::make_unique<kre::AgentPartyType>();
    request.FBuyerParty->FPrimaryID = withText<kre::IDType>(QStringLiteral("2"));

    // An item without size and reference; an identifier with two attributes set.
    kre::TradeItem2 item;
    item.FTradeID = withText<kre::IDType2>(QStringLiteral("C1"));
    item.FTradeID->AssignschemeID(QStringLiteral("TPI"));
    // A null string that was assigned still counts as set, so the attribute is written with an
    // empty value instead of being left out.
    item.FTradeID->AssignschemeAgencyName(QString());
    item.FGenusCode = withText<kre::CodeType2>(QStringLiteral("7"));
    item.FProductCode = withText<kre::CodeType2>(QStringLiteral("1001"));
    item.FTradeQuantity = std::make_unique<kre::QuantityType3>();
    // The decimal is built from text and must come out with the same digits, 12.5.
    item.FTradeQuantity->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("12.5"));
    item.FDeliveryDate = withText<kre::DateTimeType3>(QStringLiteral("20240401"));

    const struct
    {
        const soap::TRemotable *object;
        const char *written;
    } cases[] = {
        {&request, "<TradeRequest><Header><Username>u</Username><Password>p</Password><ExporterParty>"
                   "<PrimaryID>1</PrimaryID></ExporterParty></Header><BuyerParty><PrimaryID>2</PrimaryID>"
                   "</BuyerParty></TradeRequest>"},
        {&item,
         "<TradeItem><TradeID schemeID=\"TPI\" schemeAgencyName=\"\">C1</TradeID><GenusCode>7</GenusCode>"
         "<ProductCode>1001</ProductCode><TradeQuantity>12.5</TradeQuantity>"
         "<DeliveryDate>20240401</DeliveryDate></TradeItem>"},
    };
    // The root element takes the type's XML name, so a TradeItem2 object is written as TradeItem.
    for (const auto &c : cases)
        EXPECT_EQ(write(*c.object).toStdString(), c.written);
}

TEST(KREMessages, ResponseItemsWithTheirErrors)
{
    const QString ns = kre::KREMessageNamespace();
    // The default namespace on the root covers the nested elements as well. The two items differ
    // on purpose: the first has a new identifier and no errors, the second has two errors and no
    // new identifier.
    const QByteArray xml =
        "<TradeResponse xmlns=\"" + ns.toUtf8() +
        "\"><Message>Klaar</Message>"
        "<TradeItem><TradeID>C1</TradeID><Acknowledge>Accept</Acknowledge>"
        "<NewTradeID>HPI-1</NewTradeID></TradeItem>"
        "<TradeItem><TradeID>C2</TradeID><Acknowledge>Reject</Acknowledge>"
        "<Detail><Error><Message>Onbekend</Message></Error><Error><Message>Tweede</Message>"
        "</Error></Detail></TradeItem></TradeResponse>";
    const auto reply = read<kre::TradeResponse>(xml);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->HasMessage_());
    EXPECT_EQ(reply->FMessage_->FText, QStringLiteral("Klaar"));
    // Acknowledge occurs only inside the items, so finding it must not mark the response's own
    // member of that name as present.
    EXPECT_FALSE(reply->HasAcknowledge());
    ASSERT_TRUE(reply->HasTradeItem());
    // TradeItem repeats directly under the response without a wrapper, and each occurrence becomes
    // one entry of the vector. The errors further down sit inside a Detail wrapper instead.
    ASSERT_EQ(reply->FTradeItem.size(), 2u);
    const kre::TradeItem3 &first = *reply->FTradeItem[0];
    EXPECT_EQ(first.FAcknowledge->FText, QStringLiteral("Accept"));
    ASSERT_TRUE(first.HasNewTradeID());
    EXPECT_EQ(first.FNewTradeID->FText, QStringLiteral("HPI-1"));
    EXPECT_FALSE(first.HasDetail());
    const kre::TradeItem3 &second = *reply->FTradeItem[1];
    EXPECT_FALSE(second.HasNewTradeID());
    // An absent element leaves the pointer null as well as the flag false, so code that follows
    // the pointer has to check first.
    EXPECT_EQ(second.FNewTradeID, nullptr);
    ASSERT_EQ(second.FDetail.size(), 2u);
    EXPECT_EQ(second.FDetail[0]->FMessage_->FText, QStringLiteral("Onbekend"));
    EXPECT_EQ(second.FDetail[1]->FMessage_->FText, QStringLiteral("Tweede"));

    // An empty response still gives an object. Its item list is empty, and the presence flag stays
    // false because no TradeItem element was met.
    const auto empty = read<kre::TradeResponse>("<TradeResponse xmlns=\"" + ns.toUtf8() + "\"/>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->FTradeItem.empty());
    EXPECT_FALSE(empty->HasTradeItem());
}
