/*
 * Checks what registration leaves in the type registry and how reading and writing use it: XML
 * names and namespaces of types, external names of members, options of classes and texts of codes.
 * Several tests query the shared registry that Registry() returns without altering it; the one on
 * premature registrations fills a registry of its own. Others write small objects, and some read
 * them back, to show that the registered names reach the XML.
 */
#include "BindingFixture.h"

#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

using namespace EdibulbTest;

namespace {

// The registry entry of a type, which must exist.
soap::TRemRegEntry entryOf(const soap::TTypeInfo &info)
{
    // Matches by descriptor address, not by name. A missing type records a non-fatal failure, and
    // the caller runs on with an empty entry.
    auto &reg = Registry();
    for (std::size_t i = 0; i < reg.Count(); ++i)
        if (reg.Entry(i).Info == &info) return reg.Entry(i);
    ADD_FAILURE() << info.Name << " is not registered";
    return {};
}

} // namespace

TEST(EdibulbRegistration, EveryTypeOnceInTableOrderWithNumberlessXmlName)
{
    auto &reg = Registry();
    const auto &types = EDIbulbTypes();
    std::set<const soap::TTypeInfo *> seen;
    std::size_t next = 0;
    for (std::size_t i = 0; i < reg.Count(); ++i) {
        const soap::TRemRegEntry e = reg.Entry(i);
        // next walks the table while i walks the registry, so entries other than the expected row
        // are passed over. A type out of order stalls the walk: for the table A, B, C and the
        // registry A, C, B, next ends at 2 and the check after the loop fails.
        if (next < types.size() && e.Info == types[next].Info) {
            EXPECT_EQ(e.Name, QString::fromLatin1(e.Info->Name));
            EXPECT_EQ(e.URI, QString::fromUtf8(types[next].Namespace));
            // chopped(0) yields a modifiable copy of the const entry's name, from which trailing
            // digits are cut: "Body17" gives "Body". An ExtName is expected just where something
            // was cut.
            const QString numberless = e.Name.chopped(0).remove(QRegularExpression(QStringLiteral("\\d+$")));
            EXPECT_EQ(e.XMLName(), numberless) << e.Name.toStdString();
            EXPECT_EQ(e.ExtName.isEmpty(), numberless == e.Name);
            EXPECT_FALSE(e.IsScalar);
            EXPECT_EQ(e.MultiRefOpt, soap::ocDefault);
            ++next;
        }
        EXPECT_TRUE(seen.insert(e.Info).second) << e.Info->Name << " registered twice";
    }
    EXPECT_EQ(next, types.size()) << "registration stopped following the table at " << next;
}

TEST(EdibulbRegistration, NumberedClassesUseTheirSchemaName)
{
    auto &reg = Registry();
    QString uri, name;
    ASSERT_TRUE(reg.TypeInfoToXSD(Body17::TypeInfo, uri, name));
    EXPECT_EQ(uri, kOrder2);
    EXPECT_EQ(name, QStringLiteral("Body"));
    ASSERT_TRUE(reg.TypeInfoToXSD(TypeInfo_Array_Of_IDType2, uri, name));
    EXPECT_EQ(name, QStringLiteral("Array_Of_IDType"));

    // Six bodies share "Body" in order2: the first registered one is found.
    EXPECT_EQ(reg.XSDToTypeInfo(kOrder2, QStringLiteral("Body")), &Body13::TypeInfo);
    // Two arrays share "TradingTerms" in order2.
    EXPECT_EQ(reg.XSDToTypeInfo(kOrder2, QStringLiteral("TradingTerms")), &TypeInfo_TradingTerms);
    // Body17 is a class name, not an XML name, so looking it up as one finds nothing.
    EXPECT_EQ(reg.XSDToTypeInfo(kOrder2, QStringLiteral("Body17")), nullptr);
    // The same XML name in another namespace is another type.
    EXPECT_EQ(reg.XSDToTypeInfo(QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:4"),
                                QStringLiteral("TextType")),
              &TextType2::TypeInfo);
    EXPECT_EQ(
        reg.XSDToTypeInfo(QStringLiteral("urn:un:unece:uncefact:documentation:standard:CoreComponentType:2"),
                          QStringLiteral("TextType")),
        &TextType::TypeInfo);
}

TEST(EdibulbRegistration, MemberTextsAndOptions)
{
    auto &reg = Registry();
    // MemberExternalText gives the text as it was registered, MemberXml the name taken out of it,
    // so [ExtName="Name"] leads to Name.
    EXPECT_EQ(reg.MemberExternalText(AgentPartyType::ClassInfo, QStringLiteral("Name_")),
              QStringLiteral("[ExtName=\"Name\"]"));
    EXPECT_EQ(reg.MemberXml(CodeType::ClassInfo, QStringLiteral("name_")).Name, QStringLiteral("name"));
    EXPECT_EQ(reg.MemberXml(IDType::ClassInfo, QStringLiteral("schemeAgencyID")).Namespace, kAgencyD07A);
    EXPECT_EQ(reg.MemberXml(IDType::ClassInfo, QStringLiteral("schemeID")).Namespace, QString());
    // An element class finds the texts of the class it derives from.
    EXPECT_EQ(reg.MemberExternalText(SpecifiedCommunication::ClassInfo, QStringLiteral("URIID")), QString());

    // Options registered for a class and options an object reports about itself are separate: the
    // registry has none for GetOrderRequest, yet such an object reports xoLiteralParam below.
    EXPECT_EQ(reg.SerializeOptions(GetOrderRequestMessage::ClassInfo).value(), 8u);
    EXPECT_TRUE(reg.SerializeOptions(GetOrderRequest::ClassInfo).isEmpty());
    EXPECT_TRUE(reg.SerializeOptions(GetDeliveryConfirmRequestMessage::ClassInfo).isEmpty());

    EXPECT_TRUE(GetOrderRequest().SerializationOptions().contains(soap::xoLiteralParam));
    EXPECT_TRUE(GetOrderResponseRequest().SerializationOptions().contains(soap::xoLiteralParam));
    EXPECT_TRUE(GetDeliveryConfirmRequest().SerializationOptions().isEmpty());
}

TEST(EdibulbRegistration, CodeTextsOnlyWhereTheLiteralNameDiffers)
{
    const auto e = entryOf(TypeInfo_AgencyIdentificationCodeContentType3);
    ASSERT_EQ(e.PropNameMap.size(), 320u); // every code but "ZZZ" begins with a digit
    EXPECT_EQ(e.PropNameMap.front(), std::make_pair(QStringLiteral("_1"), QStringLiteral("1")));
    EXPECT_EQ(e.PropNameMap.back(), std::make_pair(QStringLiteral("_323"), QStringLiteral("323")));
    EXPECT_TRUE(entryOf(TypeInfo_AgencyIdentificationCode3).PropNameMap.empty());
    EXPECT_EQ(entryOf(TypeInfo_DocumentNameCodeContentType2).PropNameMap.size(), 652u);

    auto &reg = Registry();
    // An unknown name comes back unchanged instead of raising an error.
    EXPECT_EQ(reg.GetExternalPropName(TypeInfo_AgencyIdentificationCodeContentType3, QStringLiteral("_115")),
              QStringLiteral("_115")); // no such literal, no such code
    EXPECT_EQ(reg.GetInternalPropName(TypeInfo_TradeItemCodeContentType, QStringLiteral("128")),
              QStringLiteral("_128"));
    // Ordinals count from 0: the 320 literals with a code text take 0 to 319 and ZZZ follows with
    // 320.
    EXPECT_EQ(int(AgencyIdentificationCodeContentType3::ZZZ), 320);
    EXPECT_EQ(int(TradeItemCodeContentType::_152), 3);
}

TEST(EdibulbRegistration, ADocumentOfTheGetOrderRequest)
{
    GetOrderRequest request;
    request.FHeader = Make<HeaderType>();
    request.FHeader->FMessageID = Id(QStringLiteral("M1"));
    request.FHeader->FMessageDateTime = Make<DateTimeType>();
    request.FBody = Make<Body16>();
    // The details object exists but has nothing set, so it is written as an empty element; a null
    // pointer would give xsi:nil, as the Body17 test shows.
    request.FBody->FGetOrderDetails = Make<GetRequestDetailsType>();
    const QString xml = QString::fromUtf8(Write(request));
    // The request element in order2, no type attribute anywhere, no "body" parameter element.
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<GetOrderRequest xmlns=\"http://www.edibulb.nl/XML/Order:2\">")));
    EXPECT_FALSE(xml.contains(QStringLiteral(":type=")));
    EXPECT_FALSE(xml.contains(QStringLiteral("<body")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<GetOrderDetails/>")));
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<MessageID xmlns=\"") + kEbram2 + QStringLiteral("\">M1</MessageID>")));
}

TEST(EdibulbRegistration, ScalarClassesAndAliases)
{
    auto &reg = Registry();
    QString uri, name;
    ASSERT_TRUE(reg.TypeInfoToXSD(DateTimeType3::TypeInfo, uri, name));
    EXPECT_EQ(uri, QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:8"));
    EXPECT_EQ(name, QStringLiteral("DateTimeType"));
    EXPECT_EQ(DateType2::ClassInfo.Parent, &soap::TXSDate::ClassInfo);
    ASSERT_TRUE(reg.TypeInfoToXSD(TypeInfo_IndicatorType3, uri, name));
    EXPECT_EQ(name, QStringLiteral("IndicatorType"));
    // Descriptors are compared by address, so the array must refer to this numbered variant and
    // not to another type of the same XML name.
    EXPECT_EQ(TypeInfo_Array_Of_IndicatorType.ElementType, &TypeInfo_IndicatorType2);
    EXPECT_EQ(TypeInfo_ErrorList4.ElementType, &Error2::TypeInfo);

    // A scalar class is written and read as the text of its value.
    NumericType3 n;
    // The trailing zero is deliberate: 0.250 must not come back as 0.25.
    n.SetDecimalString(QStringLiteral("0.250"));
    const QByteArray xml = Write(n);
    EXPECT_TRUE(Bare(xml).endsWith(QStringLiteral("<NumericType>0.250</NumericType>\n")));
    EXPECT_EQ(Read<NumericType3>(xml)->DecimalString(), QStringLiteral("0.250"));
    EXPECT_EQ(Read<DateType>("<DateType>2026-04-30</DateType>")->AsDate(), QDate(2026, 4, 30));
}

TEST(EdibulbRegistration, RegistrationsBeforeTheirTypeAreDroppedAndRepeatsChangeNothing)
{
    soap::TRemotableTypeRegistry reg;
    // The registry does not know the type yet. Were this text kept, the member would be called
    // Naam; the check after the loop expects Name.
    reg.RegisterExternalPropName(AgentPartyType::TypeInfo, QStringLiteral("Name_"),
                                 QStringLiteral("[ExtName=\"Naam\"]"));
    reg.RegisterSerializeOptions(GetDeliveryConfirmRequestMessage::ClassInfo, {soap::xoLiteralParam});
    for (int round = 0; round < 2; ++round) {
        RegisterTypesBatch1(reg);
        RegisterTypesBatch11(reg);
    }
    EXPECT_EQ(reg.MemberXml(AgentPartyType::ClassInfo, QStringLiteral("Name_")).Name, QStringLiteral("Name"));
    EXPECT_TRUE(reg.SerializeOptions(GetDeliveryConfirmRequestMessage::ClassInfo).isEmpty());
    // The registry also holds XML Schema types that are not in the table, so they are left out of
    // the count. Each comparison adds 1 or 0, and a second round that added entries would push the
    // sum past expected.
    std::size_t bindingEntries = 0;
    for (std::size_t i = 0; i < reg.Count(); ++i)
        bindingEntries += reg.Entry(i).URI != soap::XMLSchemaNameSpace;
    std::size_t expected = 0;
    for (const auto &t : EDIbulbTypes())
        expected += t.Batch == 1 || t.Batch == 11;
    EXPECT_EQ(bindingEntries, expected);
}

TEST(EdibulbRegistration, NumberedBodiesAreWrittenAndReadAsBody)
{
    // The member is null in a new Body17 and is written with xsi:nil; an empty element without
    // that attribute reads back as an object.
    Body17 body;
    const QByteArray xml = Write(body);
    EXPECT_TRUE(
        Bare(xml).endsWith(QStringLiteral("<Body><GetOrderResponseDetails xsi:nil=\"true\"/></Body>\n")));
    EXPECT_EQ(NamespaceAt(xml, {}), kOrder2);
    const auto back = Read<Body17>("<Body><GetOrderResponseDetails/></Body>");
    EXPECT_NE(back->FGetOrderResponseDetails, nullptr);
    // The reader goes by the XML name, so a Body17 element is refused even when a Body17 is asked
    // for.
    EXPECT_THROW(Read<Body17>("<Body17/>"), soap::ESOAPReadError);
}
