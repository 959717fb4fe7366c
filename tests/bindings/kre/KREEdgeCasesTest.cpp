// Edge cases of the KRE binding outside the RegisterTrade messages: odd member names,
// wrapped and returned arrays, shared XML names, the two KRE code-list editions, code
// repeats, bad codes and a foreign xsi:type; and the round trip over every class.
#include "tests/bindings/edibulb/TreeTools.h"

#include "EDIbulbNamespaces.h"
#include "bindings/edibulb/EDIbulbPorts.h"
#include "bindings/kre/KREPorts.h"
#include "bindings/kre/KRERegistration.h"
#include "bindings/kre/KRETypes.h"
#include "platform/soap/SoapErrors.h"
#include "tests/bindings/kre/KRERegistries.h"
#include "tests/support/FakeSoapServer.h"

#include <gtest/gtest.h>

namespace {

soap::TRemotableTypeRegistry &types()
{
    return KRERegistries().types;
}

// Removes the XML declaration in addition to what Bare strips, so the result can be compared with
// a plain literal or with Bare applied to an input that has no declaration.
QString bare(const soap::TRemotable &obj)
{
    return EdibulbTest::Bare(soap::WriteLiteralXml(obj, types()))
        .remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        .trimmed();
}

// inKre("A", "x") gives an A element in the KRE namespace with x inside. The content is inserted
// as it stands, so it must already be well-formed XML; empty content gives an empty element.
QByteArray inKre(const QByteArray &element, const QByteArray &content)
{
    return '<' + element + " xmlns=\"" + kre::KREMessageNamespace().toUtf8() + "\">" + content + "</" +
           element + '>';
}

template <class T> std::unique_ptr<T> withText(const QString &text)
{
    auto t = std::make_unique<T>();
    t->FText = text;
    return t;
}

// From a C++ literal to the code in the XML; literalOf goes the other way. The two are not exact
// inverses where a list holds the same code more than once, as the CodeLists test shows.
QString code(const soap::TTypeInfo &list, const char *literal)
{
    return types().GetExternalPropName(list, QLatin1String(literal));
}

QString literalOf(const soap::TTypeInfo &list, const char *text)
{
    return types().GetInternalPropName(list, QLatin1String(text));
}

} // namespace

TEST(KREEdgeCases, MessagesWrittenAndRead)
{
    // An operation keeps the schema's spelling of its two members.
    kre::Operation op;
    op.FOpertationCode = withText<kre::IDType2>(QStringLiteral("SPL"));
    op.FOpertationValue = withText<kre::TextType2>(QStringLiteral("3"));
    EXPECT_EQ(
        bare(op).toStdString(),
        "<Operation><OpertationCode>SPL</OpertationCode><OpertationValue>3</OpertationValue></Operation>");

    // The wrapped OperationSet of a merge response: three items, or none.
    const QByteArray operation =
        "<Operation><OpertationCode>A</OpertationCode><OpertationValue>1</OpertationValue>"
        "</Operation>";
    // Both rows contain the wrapper element. With nothing inside it, reading must give an empty
    // vector and must not disturb the members before it.
    const struct
    {
        QByteArray set;
        std::size_t items;
    } merges[] = {{"<OperationSet>" + operation + operation + operation + "</OperationSet>", 3},
                  {"<OperationSet/>", 0}};
    for (const auto &m : merges) {
        const auto reply = soap::ReadLiteralXml<kre::MergeResponse>(
            inKre("MergeResponse", "<TradeID>T</TradeID><HarvestDate>2024</HarvestDate>" + m.set), types());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->FOperationSet.size(), m.items);
        EXPECT_EQ(reply->FHarvestDate->FText, QStringLiteral("2024"));
        for (const auto &o : reply->FOperationSet)
            EXPECT_EQ(o->FOpertationCode->FText, QStringLiteral("A"));
    }

    // A mixture request: the optional identifiers only when set, one Party per item.
    kre::RegisterMixtureRequest mixture;
    mixture.FHeader = std::make_unique<kre::KRHeaderType>();
    mixture.FRegisterMixture = std::make_unique<kre::RegisterMixture>();
    // GenusCode is never set here, yet the check below expects its start tag, because a required
    // member is written even when it has no value. The searched text ends at the space after the
    // tag name, so it shows that an attribute follows without fixing which one.
    mixture.FRegisterMixture->AssignGenusGroupCode(withText<kre::IDType2>(QStringLiteral("G")));
    mixture.FRegisterMixture->FParty.push_back(std::make_unique<kre::MixturePartyRequestType>());
    mixture.FRegisterMixture->FParty.push_back(std::make_unique<kre::MixturePartyRequestType>());
    const QString written = bare(mixture);
    EXPECT_TRUE(
        written.contains(QStringLiteral("<RegisterMixture><GenusGroupCode>G</GenusGroupCode><GenusCode ")))
        << written.toStdString();
    EXPECT_EQ(written.count(QStringLiteral("<Party>")), 2);

    // A packing writes Package for Package_ and its required owner.
    kre::PackingType packing;
    packing.FPackage_ = std::make_unique<kre::PackageType>();
    packing.FPackageOwner = std::make_unique<kre::PartyType>();
    EXPECT_EQ(bare(packing).toStdString(), "<PackingType><Package/><PackageOwner/></PackingType>");

    // The duration measure always writes its unit, the first of its list, unqualified.
    kre::DurationMeasureType duration;
    duration.FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("2"));
    EXPECT_EQ(bare(duration).toStdString(), "<DurationMeasureType unitCode=\"ANN\">2</DurationMeasureType>");
}

TEST(KREEdgeCases, CodeListAttributesAreUnqualified)
{
    // A schedule task with its identifier's agency, a type code's agency and two duration
    // measures: every attribute without a namespace, the duration's required unit among them,
    // though each code list's namespace stays registered.
    const QString agencyD07A = QStringLiteral("urn:un:unece:uncefact:codelist:standard:6:3055:D07A");
    // Covers the three ways an attribute gets its value: an optional one through Assign, a
    // required one by setting the field, and a required one left at its default.
    kre::ProjectScheduleTaskType task;
    task.FID = withText<kre::IDType>(QStringLiteral("T1"));
    task.FID->AssignschemeAgencyID(kre::AgencyIdentificationCodeContentType2::_9);
    task.FID->AssignschemeID(QStringLiteral("GLN"));
    // Filled before it is handed over, since the pointer is null after the move.
    auto type = std::make_unique<kre::ScheduleTaskTypeCodeType2>();
    type->AssignlistAgencyID(kre::AgencyIdentificationCodeContentType2::_6);
    task.AssignTypeCode(std::move(type));
    auto freeFloat = std::make_unique<kre::DurationMeasureType>();
    freeFloat->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("3"));
    // The unit is required and has no presence flag to set, so assigning the field is enough.
    freeFloat->FunitCode = kre::MeasurementUnitCommonCodeDurationContentType::DAY;
    task.AssignFreeFloatDurationMeasure(std::move(freeFloat));
    // Its unit is left alone on purpose; the table below expects the default, ANN.
    auto total = std::make_unique<kre::DurationMeasureType>();
    total->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("1.5"));
    task.AssignTotalDurationMeasure(std::move(total));
    // Shows that the registry does know a namespace for this attribute, so its absence from the
    // written XML is the writer's doing and not a gap in the registration.
    EXPECT_EQ(types().MemberXml(kre::IDType::ClassInfo, QStringLiteral("schemeAgencyID")).Namespace,
              agencyD07A);

    const QByteArray xml = soap::WriteLiteralXml(task, types());
    const auto root = soap::ParseXmlTree(xml);
    // Puts the namespace in front of an attribute's name when it has one. A qualified
    // schemeAgencyID would read "urn...#schemeAgencyID=9" and so fail to match the expected
    // "schemeAgencyID=9".
    const auto attributes = [](const soap::TXmlNode *n) {
        QStringList out;
        for (const soap::TXmlAttribute &a : n->Attributes)
            out << (a.NamespaceUri.isEmpty() ? QString() : a.NamespaceUri + u'#') + a.LocalName + u'=' +
                       a.Value;
        return out;
    };
    const struct
    {
        const char *element = nullptr;
        QStringList attributes;
    } cases[] = {
        {"ID", {"schemeID=GLN", "schemeAgencyID=9"}},
        {"TypeCode", {"listAgencyID=6"}},
        {"FreeFloatDurationMeasure", {"unitCode=DAY"}},
        {"TotalDurationMeasure", {"unitCode=ANN"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        const soap::TXmlNode *n = root->child(QLatin1String(c.element));
        // Asserted because the lambda follows the node pointer without a check.
        ASSERT_TRUE(n) << xml.toStdString();
        QStringList got = attributes(n), expected = c.attributes;
        // Attribute order has no meaning in XML, so both lists are sorted before they are
        // compared.
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
    }
    // Searches the whole text, so a declaration of the namespace that no attribute uses would be
    // caught as well.
    EXPECT_FALSE(xml.contains(agencyD07A.toUtf8())) << xml.toStdString();

    // Read back whole; a peer's qualified attribute reads as well.
    const auto back = soap::ReadLiteralXml<kre::ProjectScheduleTaskType>(xml, types());
    // An empty result means the trees are equal. The object read back is compared with the one
    // built above, including the unit that was never set by hand.
    EXPECT_EQ(EdibulbTest::TreeDifference(&task, back.get(), {}, &types()).toStdString(), "");
    // Reading is more lenient than writing: the attribute is accepted with its namespace although
    // the binding itself writes it without one.
    const auto qualified = soap::ReadLiteralXml<kre::IDType>(
        "<IDType xmlns=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:4\" xmlns:a=\"" +
            agencyD07A.toUtf8() + "\" a:schemeAgencyID=\"9\">X</IDType>",
        types());
    ASSERT_TRUE(qualified && qualified->HasschemeAgencyID());
    EXPECT_EQ(qualified->FschemeAgencyID, kre::AgencyIdentificationCodeContentType2::_9);
}

TEST(KREEdgeCases, NamesShareAndLookUp)
{
    const QString ns = kre::KREMessageNamespace();
    soap::TRemotableTypeRegistry &reg = types();
    // Where several KRE types share an XML name, the search has to return the one without a
    // numeric suffix, for classes and arrays alike.
    const struct
    {
        const char *name;
        const soap::TTypeInfo *found;
    } lookups[] = {
        {"TradeItem", &kre::TradeItem::TypeInfo},
        {"ValidateItem", &kre::ValidateItem::TypeInfo},
        {"Error", &kre::Error::TypeInfo},
        {"Detail", &kre::TypeInfo_Detail},
        {"Array_Of_TradeItem", &kre::TypeInfo_Array_Of_TradeItem},
        {"ValidateListResponse", &kre::TypeInfo_ValidateListResponse},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(reg.XSDToTypeInfo(ns, QLatin1String(l.name)), l.found) << l.name;

    // RegisterMixture alone lies under /KRCE/.
    for (const kre::TKREOperation &op : kre::KREOperations())
        EXPECT_EQ(op.SOAPAction().contains(QStringLiteral("/KRCE/")),
                  qstrcmp(op.Name, "RegisterMixture") == 0)
            << op.Name;
}

TEST(KREEdgeCases, SpecificationQueriesUnderThePublishedNames)
{
    // A work item description and a deliverable under the published UN/CEFACT names, read whole
    // into the binding's classes and written back the same; the types keep the published names.
    const QByteArray ram = "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:3";
    // The text is compared with what the binding writes, so its elements must stand in the order
    // in which the writer puts them out.
    const QByteArray work = "<WorkItemComplexDescriptionType xmlns=\"" + ram +
                            "\"><RequestingSpecificationQuery><ID>Q1</ID><TypeCode>D</TypeCode>"
                            "<Content>Plantdiepte?</Content></RequestingSpecificationQuery>"
                            "<RespondingSpecificationResponse><ID>R1</ID><QueryID>Q1</QueryID>"
                            "<Content>15 cm</Content></RespondingSpecificationResponse>"
                            "</WorkItemComplexDescriptionType>";
    const auto read = soap::ReadLiteralXml<kre::WorkItemComplexDescriptionType>(work, types());
    ASSERT_EQ(read->FRequestingSpecificationQuery.size(), 1u);
    EXPECT_EQ(read->FRequestingSpecificationQuery[0]->FTypeCode->FText, QStringLiteral("D"));
    // Both members repeat without a wrapper element, so each occurrence adds one entry to its
    // vector.
    ASSERT_EQ(read->FRespondingSpecificationResponse.size(), 1u);
    EXPECT_EQ(read->FRespondingSpecificationResponse[0]->FQueryID->FText, QStringLiteral("Q1"));
    EXPECT_EQ(bare(*read), EdibulbTest::Bare(work));

    // Two Specification elements and one reference keep the two lists apart: an element that
    // landed in the wrong vector would change both sizes.
    const QByteArray deliverable =
        "<TenderingDeliverableType xmlns=\"" + ram +
        "\"><Specification>Maat 12/14</Specification><Specification>Gepeld"
        "</Specification><SpecificationReference>Keuring A</SpecificationReference>"
        "</TenderingDeliverableType>";
    const auto tender = soap::ReadLiteralXml<kre::TenderingDeliverableType>(deliverable, types());
    ASSERT_EQ(tender->FSpecification.size(), 2u);
    ASSERT_EQ(tender->FSpecificationReference.size(), 1u);
    EXPECT_EQ(bare(*tender), EdibulbTest::Bare(deliverable));

    // For these types the C++ name must equal the XML name, so renaming one or giving it a numeric
    // suffix breaks the last check even if its registration is right.
    for (const soap::TTypeInfo *t :
         {&kre::SpecificationQueryType::TypeInfo, &kre::SpecificationResponseType::TypeInfo,
          &kre::SpecificationQuery::TypeInfo, &kre::SpecificationResponse::TypeInfo,
          &kre::TypeInfo_Array_Of_SpecificationQueryType,
          &kre::TypeInfo_Array_Of_SpecificationResponseType}) {
        QString ns, name;
        ASSERT_TRUE(types().TypeInfoToXSD(*t, ns, name)) << t->Name;
        EXPECT_EQ(ns, QLatin1String(ram));
        EXPECT_EQ(name, QLatin1String(t->Name));
    }
}

TEST(KREEdgeCases, CodeLists)
{
    // Suffixes and underscores keep the literals distinct and valid in C++; the XML gets the plain
    // code. Where a code repeats, different literals write the same text: XCD and XCD2 both give
    // XCD.
    const struct
    {
        const soap::TTypeInfo *list;
        const char *literal, *code;
    } writes[] = {
        {&kre::TypeInfo_CharacterSetEncodingCodeContentType, "zzz", "zzz"},
        {&kre::TypeInfo_ISO3AlphaCurrencyCodeContentType, "XCD", "XCD"},
        {&kre::TypeInfo_ISO3AlphaCurrencyCodeContentType, "XCD2", "XCD"},
        {&kre::TypeInfo_MIMEMediaTypeContentType, "image", "image"},
        {&kre::TypeInfo_MIMEMediaTypeContentType, "image3", "image"},
        {&kre::TypeInfo_MIMEMediaTypeContentType, "application_", "application"},
        {&kre::TypeInfo_FreightCostCodeContentType, "_1010218", "101021"},
        {&kre::TypeInfo_PartyRoleCodeContentType, "AS_", "AS"},
        {&kre::TypeInfo_DeliveryTermsCodeContentType, "CFR", "CFR"},
    };
    for (const auto &w : writes)
        EXPECT_EQ(code(*w.list, w.literal), QLatin1String(w.code)) << w.literal;
    // Reading a repeated code yields one fixed literal, which need not be the one that was
    // written. The literal XCD is written as XCD and comes back as XCD2, so compare codes and not
    // literals after a round trip of such a list.
    const struct
    {
        const soap::TTypeInfo *list;
        const char *text, *literal;
    } reads[] = {
        {&kre::TypeInfo_ISO3AlphaCurrencyCodeContentType, "XCD", "XCD2"},
        {&kre::TypeInfo_MIMEMediaTypeContentType, "image", "image2"},
        {&kre::TypeInfo_FreightCostCodeContentType, "101021", "_101021"},
    };
    for (const auto &r : reads)
        EXPECT_EQ(literalOf(*r.list, r.text), QLatin1String(r.literal)) << r.text;

    // The KRE editions of the encoding list (lower-case zzz) and of the duration units.
    EXPECT_EQ(kre::EnumInfo_CharacterSetEncodingCodeContentType.Count, 9u);
    // Index 8 is the last of the nine entries. The leading :: on the next check selects the
    // EDIbulb list, where the same place holds the upper-case spelling.
    EXPECT_STREQ(kre::EnumInfo_CharacterSetEncodingCodeContentType.Names[8], "zzz");
    EXPECT_STREQ(::EnumInfo_CharacterSetEncodingCodeContentType.Names[8], "ZZZ");
    EXPECT_EQ(kre::EnumInfo_MeasurementUnitCommonCodeDurationContentType.Count, 20u);

    // Reading: ZZZ finds zzz without regard to case; an unknown code fails the reading.
    const QByteArray bin =
        "<BinaryObjectType xmlns=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:8\" ";
    const auto binary = soap::ReadLiteralXml<kre::BinaryObjectType3>(
        bin + "encodingCode=\"ZZZ\">AA==</BinaryObjectType>", types());
    ASSERT_TRUE(binary && binary->HasencodingCode());
    EXPECT_EQ(binary->FencodingCode, kre::CharacterSetEncodingCodeContentType::zzz);
    // A try block is used because the message is checked too, and it must name the rejected code.
    // Reaching the line after the call means that nothing was thrown, which is recorded as a
    // failure.
    try {
        soap::ReadLiteralXml<kre::BinaryObjectType3>(bin + "encodingCode=\"QQQ\">AA==</BinaryObjectType>",
                                                     types());
        ADD_FAILURE() << "an unknown code was read";
    } catch (const soap::ESOAPConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid property element: QQQ"));
    }
}

TEST(KREEdgeCases, ForeignTypeNeverReplacesAKreMember)
{
    // The reference names the EDIbulb binding's UN/CEFACT aggregate of the same name: the
    // member stays the binding's own class.
    const QByteArray xml = inKre(
        "ValidateItem",
        "<Reference "
        "xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:3\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"ram:ReferencedDocumentType\">"
        "<IssuerAssignedID>R1</IssuerAssignedID></Reference>");
    const auto item = soap::ReadLiteralXml<kre::ValidateItem>(xml, types());
    ASSERT_TRUE(item && item->HasReference());
    // Compares the class of the object actually created by address, since both bindings have a
    // class of this name and the names alone wouldn't tell them apart.
    EXPECT_EQ(&item->FReference->classInfo(), &kre::ReferencedDocumentType::ClassInfo);
    // The content must still arrive: the foreign type is passed over, but the element that carries
    // it is read as usual.
    EXPECT_EQ(item->FReference->FIssuerAssignedID->FText, QStringLiteral("R1"));
}

TEST(KREEdgeCases, ArrayResponsesTakeEveryChildAsAnItem)
{
    testsupport::TFakeSoapServer server;
    soap::THTTPRIO rio(KRERegistries().interfaces, KRERegistries().types);
    rio.URL = server.Url();
    // The server picks its reply by SOAP action, so the text built here has to equal the action
    // that the port sends for the method.
    const QByteArray listAction =
        (EdibulbServiceNamespaceRoot + QStringLiteral("/KRE/GetValidateList_1p0")).toUtf8();
    const QByteArray importAction =
        (EdibulbServiceNamespaceRoot + QStringLiteral("/KRE/RegisterImport_1p0")).toUtf8();
    // Used twice in one reply, which gives the two entries expected below. The response element is
    // itself the array, with no wrapper between it and the items.
    const QByteArray item = "<ValidateListItem><TradeID>V</TradeID></ValidateListItem>";
    server.On(listAction,
              testsupport::TFakeSoapServer::TReply{
                  200, testsupport::TFakeSoapServer::Envelope(inKre("ValidateListResponse", item + item))});
    server.On(importAction,
              testsupport::TFakeSoapServer::TReply{
                  200, testsupport::TFakeSoapServer::Envelope(inKre(
                           "ImportResponse", "<TradeItem><ImportTradeID>I1</ImportTradeID></TradeItem>"))});
    kre::KREPortType port(rio);

    kre::ValidateListRequest list;
    // An empty header is enough, because the prepared reply depends on the action and not on what
    // the request contains.
    list.FHeader = std::make_unique<kre::KRHeaderType>();
    const kre::ValidateListResponse items = port.GetValidateList(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->FTradeID->FText, QStringLiteral("V"));

    kre::ImportRequest import;
    import.FHeader = std::make_unique<kre::KRHeaderType>();
    // Here the items are called TradeItem, although the list request above has items named
    // ValidateListItem. Each child becomes an entry in both cases.
    const kre::ImportResponse imported = port.RegisterImport(import);
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]->FImportTradeID->FText, QStringLiteral("I1"));

    // Setting a reply for the same action again takes the place of the earlier one, so the same
    // request now gets a response without children and must return an empty list.
    server.On(listAction, testsupport::TFakeSoapServer::TReply{200, testsupport::TFakeSoapServer::Envelope(
                                                                        inKre("ValidateListResponse", ""))});
    EXPECT_TRUE(port.GetValidateList(list).empty());
}

TEST(KREEveryClass, WrittenAndReadBackEqualAndFreed)
{
    int classes = 0;
    for (const kre::TKREType &t : kre::KRETypes()) {
        if (t.Info->Kind != soap::TTypeKind::Class) continue;
        ++classes;
        const soap::TClassInfo &cls = *t.Info->Class;
        SCOPED_TRACE(t.Info->Name);
        // Taken before anything is created for this class. The inner block ends the lives of the
        // filler and both trees before the count is compared, so moving the comparison inside
        // would count objects that are still in use.
        const long alive = soap::TRemotable::LiveCount();
        {
            EdibulbTest::TreeFiller filler;
            const auto original = filler.Make(cls, QString::fromLatin1(t.Info->Name));
            const QByteArray xml = soap::WriteLiteralXml(*original, types());
            // The class is known only at run time here, so it is passed as an argument instead of
            // a template parameter.
            const auto back = soap::ReadLiteralXml(xml, cls, types());
            EXPECT_EQ(EdibulbTest::TreeDifference(original.get(), back.get(), {}, &types()).toStdString(),
                      "");
            // Writing the copy again must give the same bytes, which also covers the order of
            // elements and attributes.
            EXPECT_EQ(soap::WriteLiteralXml(*back, types()), xml);
            // No attribute in a namespace but the schema instance's (nil, type).
            static const QRegularExpression prefixed(QStringLiteral("<[^>]* (?!xmlns:)(?!xsi:)\\w+:\\w+="));
            // The pattern looks for a prefixed attribute inside a tag, such as a:schemeAgencyID=,
            // and skips the prefixes xmlns and xsi. A plain xmlns= has no colon after it and
            // doesn't match either.
            EXPECT_FALSE(QString::fromUtf8(xml).contains(prefixed)) << xml.toStdString();
        }
        EXPECT_EQ(soap::TRemotable::LiveCount(), alive) << "objects left alive";
    }
    // 578 classes in all. The fixed total makes the test fail if types drop out of KRETypes() or
    // change kind, which the loop would pass over silently.
    EXPECT_EQ(classes, 564 + 14);
}
