// The classes outside the four called messages: the uncalled operations' messages,
// the cross-industry invoice and the remaining aggregates.
#include "TreeTools.h"

#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

using namespace EdibulbTest;

namespace {

const QString kInvoice2 = EDIbulbNamespaceBase + QStringLiteral("/XML/Invoice:2");
const QString kFcii10 = QStringLiteral("urn:fec:florecom:xml:data:draft:CrossIndustryInvoice:10");
const QString kFram7 =
    QStringLiteral("urn:fec:florecom:xml:data:draft:ReusableAggregateBusinessInformationEntity:7");

// Local names of the root's direct children in document order, with repeats kept and namespaces
// ignored. Grandchildren are not listed, so a test that needs them must look into the tree itself.
QStringList childNames(const QByteArray &xml)
{
    QStringList names;
    const auto tree = soap::ParseXmlTree(xml);
    for (const auto &c : tree->Children)
        names << c->LocalName;
    return names;
}

// An object with every member set, through the descriptors.
template <class T> std::unique_ptr<T> filled()
{
    TreeFiller filler;
    // Make returns a pointer to the base class, so ownership is released and taken up again under
    // the real type. The unchecked cast relies on the object being built from T's own descriptor.
    return std::unique_ptr<T>(static_cast<T *>(filler.Make(T::ClassInfo, QStringLiteral("x")).release()));
}

} // namespace

TEST(EdibulbOutside, NewObjectsWriteExactlyTheirRequiredMembers)
{
    // Each class written as created: its required members appear (empty ones as nil), in
    // order, and nothing else.
    struct Case
    {
        const soap::TClassInfo *Class = nullptr;
        QStringList Children;
    };
    const Case cases[] = {
        {&DocumentType::ClassInfo, {"ID", "DocumentType", "NameText"}},
        {&BidBondGuaranteeType::ClassInfo,
         {"Description", "LiabilityAmount", "AmountRate", "CreditChargeGuaranteeCreditorOrganization",
          "EffectiveTenderingPeriod", "SubscriberGuaranteeRequestingOrganization"}},
        {&SubordinateBusinessTypeType::ClassInfo,
         {"ClassificationCode", "RegistrationIndicator", "PreferenceOrderNumeric"}},
        {&ProgressMonitoredContractType::ClassInfo, {}},
        {&Body2::ClassInfo, {"AgentParty", "DeliveryConfirmAcknowledgement"}},
        {&Body6::ClassInfo, {"GetDeliveryDetails"}},
        {&Body12::ClassInfo, {"CrossIndustryInvoice"}},
        {&CrossIndustryInvoiceType::ClassInfo, {"BillingDocument"}},
        {&PutOrderRequestMessage::ClassInfo, {"Header", "Body"}},
        {&TRHeaderType::ClassInfo, {"Username", "Password", "GrowerParty"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Class->name());
        const auto obj = c.Class->Create();
        const QByteArray xml = Write(*obj);
        // Comparing whole lists catches a missing, extra or misplaced element alike. DocumentType,
        // for example, must give ID, DocumentType, NameText and stop there.
        EXPECT_EQ(childNames(xml), c.Children);
        // A class whose members are all required has no stored test that could say no.
        if (c.Class == &DocumentType::ClassInfo || c.Class == &BidBondGuaranteeType::ClassInfo) {
            for (std::size_t i = 0; i < c.Class->MemberCount; ++i) {
                EXPECT_FALSE(c.Class->Members[i].Optional) << c.Class->Members[i].Name;
            }
        }
    }
    SubordinateBusinessTypeType business;
    // The names alone do not show the values: an unset required boolean is written as false, not
    // as nil like an unset object.
    EXPECT_TRUE(Bare(Write(business))
                    .contains(QStringLiteral("<RegistrationIndicator>false</RegistrationIndicator>")));
}

TEST(EdibulbOutside, NestedProjectLocationsAreWrittenReadAndFreed)
{
    // Taken before the inner block opens, so that every object built or read inside it must be
    // gone again when the counts are compared.
    const long alive = soap::TRemotable::LiveCount();
    {
        // Built from the inside out, since each location is moved into its parent's array and the
        // local pointer is empty afterwards. The result is outer L1 holding middle and an empty
        // sibling, with middle holding kas 2.
        auto inner = Make<ProjectLocationType>();
        inner->AssignName_(Text2(QStringLiteral("kas 2")));
        auto middle = Make<ProjectLocationType>();
        Array_Of_ProjectLocationType deepest;
        deepest.push_back(std::move(inner));
        middle->AssignSubordinateProjectLocation(std::move(deepest));
        ProjectLocationType outer;
        outer.AssignID(Id(QStringLiteral("L1")));
        Array_Of_ProjectLocationType subs;
        subs.push_back(std::move(middle));
        subs.push_back(Make<ProjectLocationType>());
        outer.AssignSubordinateProjectLocation(std::move(subs));

        const QByteArray xml = Write(outer);
        // Array items are written as repeated elements with no wrapper around them. Middle has
        // nothing set but its one child, so the two start tags follow each other directly.
        EXPECT_TRUE(
            Bare(xml).contains(QStringLiteral("<SubordinateProjectLocation><SubordinateProjectLocation>"
                                              "<Name>kas 2</Name>")))
            << xml.toStdString();
        const auto back = Read<ProjectLocationType>(xml);
        EXPECT_EQ(TreeDifference(&outer, back.get()).toStdString(), "");
        // The empty second location still counts as an item after reading. ASSERT stops the test
        // before a short array could be indexed.
        ASSERT_EQ(back->FSubordinateProjectLocation.size(), 2u);
        ASSERT_EQ(back->FSubordinateProjectLocation[0]->FSubordinateProjectLocation.size(), 1u);
    }
    EXPECT_EQ(soap::TRemotable::LiveCount(), alive);
}

TEST(EdibulbOutside, InvoicesCarryTheCrossIndustryInvoiceInItsOwnNamespace)
{
    Invoice invoice;
    invoice.FCrossIndustryInvoice = Make<CrossIndustryInvoice>();
    invoice.FCrossIndustryInvoice->FBillingDocument = Make<BillingDocumentType>();
    const QByteArray xml = Write(invoice);
    // The path is given as child names below the root; an empty one asks for the root itself.
    EXPECT_EQ(NamespaceAt(xml, {}), kInvoice2);
    EXPECT_EQ(NamespaceAt(xml, {"CrossIndustryInvoice"}), kFcii10);
    EXPECT_EQ(NamespaceAt(xml, {"CrossIndustryInvoice", "BillingDocument"}), kFcii10);

    // The response of GetInvoice wraps one Invoice element per item in its Body.
    GetInvoiceResponseMessage response;
    // The first item is left without its CrossIndustryInvoice and only the second gets one, so the
    // check at index 1 after reading also shows that the items kept their places.
    response.FBody.push_back(std::make_unique<Invoice>());
    response.FBody.push_back(std::make_unique<Invoice>());
    response.FBody[1]->FCrossIndustryInvoice = Make<CrossIndustryInvoice>();
    const QByteArray reply = Write(response);
    const auto tree = soap::ParseXmlTree(reply);
    const soap::TXmlNode *body = tree->child(QStringLiteral("Body"));
    ASSERT_TRUE(body);
    ASSERT_EQ(body->Children.size(), 2u);
    EXPECT_EQ(body->Children[0]->LocalName, QStringLiteral("Invoice"));
    EXPECT_EQ(body->Children[1]->LocalName, QStringLiteral("Invoice"));
    const auto back = Read<GetInvoiceResponseMessage>(reply);
    ASSERT_EQ(back->FBody.size(), 2u);
    EXPECT_TRUE(back->FBody[1]->FCrossIndustryInvoice);
}

TEST(EdibulbOutside, SharedXmlNamesFindTheFirstRegisteredTypeAndTheTablesEndAsPublished)
{
    auto &reg = Registry();
    // The local name alone does not decide: Body resolves to Body, Body9 or Body13 depending on
    // the namespace. Descriptors are compared by address, so an equal-looking copy would not pass.
    const struct
    {
        QString Uri, Name;
        const soap::TTypeInfo *Expected;
    } lookups[] = {
        {kDelivery2, QStringLiteral("Body"), &Body::TypeInfo},
        {kInvoice2, QStringLiteral("Body"), &Body9::TypeInfo},
        {kOrder2, QStringLiteral("Body"), &Body13::TypeInfo},
        {kOrder2, QStringLiteral("TradingTerms"), &TypeInfo_TradingTerms},
        {kFram7, QStringLiteral("ProductType"), &ProductType::TypeInfo},
        {kEbram2, QStringLiteral("ProductType"), &ProductType2::TypeInfo},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(reg.XSDToTypeInfo(l.Uri, l.Name), l.Expected) << l.Name.toStdString();

    const auto &types = EDIbulbTypes();
    // With fewer than three entries the unsigned subtractions below would wrap round and index far
    // outside the table.
    ASSERT_GE(types.size(), 3u);
    // Counting from the end pins the last three entries whatever the table's length, so a type
    // appended after TradeItemCodeType2 makes all three checks fail.
    EXPECT_STREQ(types[types.size() - 3].Info->Name, "Error2");
    EXPECT_STREQ(types[types.size() - 2].Info->Name, "SpecifiedCommunication");
    EXPECT_STREQ(types[types.size() - 1].Info->Name, "TradeItemCodeType2");
}

TEST(EdibulbOutside, MembersWithSchemaNamesNoMemberMayHold)
{
    EventType event;
    // Assigning an empty array raises the member's flag. The push_back that follows works on the
    // bare field and cannot raise it, so without this call the item could be left out of the XML.
    event.AssignEventUnitQuantity_({});
    event.FEventUnitQuantity_.push_back(filled<QuantityType2>());
    RegulatoryProcedureType2 procedure;
    procedure.AssignRegulatoryProcedureNon_TariffChargeAmount({});
    procedure.FRegulatoryProcedureNon_TariffChargeAmount.push_back(filled<AmountType2>());
    PackingType packing;
    // This member is filled without an Assign call, and its element is expected all the same.
    packing.FPackage_ = Make<PackageType>();
    const struct
    {
        const soap::TRemotable *Object;
        // The element name as the schema spells it. The C++ members differ by a trailing
        // underscore, or by an underscore where the schema has a hyphen, which an identifier
        // cannot contain.
        const char *Element;
    } cases[] = {{&event, "EventUnitQuantity"},
                 {&procedure, "RegulatoryProcedureNon-TariffChargeAmount"},
                 {&packing, "Package"}};
    for (const auto &c : cases) {
        const QByteArray xml = Write(*c.Object);
        const QStringList names = childNames(xml);
        EXPECT_TRUE(names.contains(QString::fromLatin1(c.Element))) << xml.toStdString();
        // Looks at all children, not just the one named in the case, so no C++ spelling can slip
        // into the XML beside it.
        for (const QString &n : names)
            EXPECT_FALSE(n.endsWith(u'_') || n.contains(QLatin1String("Non_"))) << n.toStdString();
        const auto back = soap::ReadLiteralXml(xml, c.Object->classInfo(), Registry());
        EXPECT_EQ(TreeDifference(c.Object, back.get()).toStdString(), "");
    }
}

TEST(EdibulbOutside, SpecificationQueriesAndTextsUnderThePublishedNames)
{
    // The queries and responses of a work item and the deliverable's texts, written and read
    // under the published UN/CEFACT names.
    WorkItemComplexDescriptionType work;
    {
        auto query = Make<SpecificationQueryType>();
        query->FID = Id(QStringLiteral("Q1"));
        query->FContent = Text2(QStringLiteral("Plantdiepte?"));
        Array_Of_SpecificationQueryType queries;
        queries.push_back(std::move(query));
        work.AssignRequestingSpecificationQuery(std::move(queries));
        auto response = Make<SpecificationResponseType>();
        response->FID = Id(QStringLiteral("R1"));
        response->AssignQueryID(Id(QStringLiteral("Q1")));
        response->FContent = Text2(QStringLiteral("15 cm"));
        Array_Of_SpecificationResponseType responses;
        responses.push_back(std::move(response));
        work.AssignRespondingSpecificationResponse(std::move(responses));
    }
    TenderingDeliverableType deliverable;
    {
        Array_Of_TextType2 texts, references;
        // Each text becomes an element of its own, so the two texts give two Specification
        // elements and the single reference one SpecificationReference.
        texts.push_back(Text2(QStringLiteral("Maat 12/14")));
        texts.push_back(Text2(QStringLiteral("Gepeld")));
        references.push_back(Text2(QStringLiteral("Keuring A")));
        deliverable.AssignSpecification(std::move(texts));
        deliverable.AssignSpecificationReference(std::move(references));
    }
    // Unlike the query inside work, this one is written as a root element, named
    // SpecificationQuery without the Type ending.
    SpecificationQuery element;
    element.FID = Id(QStringLiteral("Q2"));
    element.FContent = Text2(QStringLiteral("Kleur?"));
    const struct
    {
        const soap::TRemotable *Object;
        const char *Root;
        // A piece of the expected text, without namespace declarations, which is why it is looked
        // for in the bare form. It need not cover everything the object writes, as the round trip
        // below compares the whole object.
        const char *Written;
    } cases[] = {
        {&work, "WorkItemComplexDescriptionType",
         "<RequestingSpecificationQuery><ID>Q1</ID><Content>Plantdiepte?</Content>"
         "</RequestingSpecificationQuery><RespondingSpecificationResponse><ID>R1</ID><QueryID>Q1</QueryID>"
         "<Content>15 cm</Content></RespondingSpecificationResponse>"},
        {&deliverable, "TenderingDeliverableType",
         "<Specification>Maat 12/14</Specification><Specification>Gepeld</Specification>"
         "<SpecificationReference>Keuring A</SpecificationReference>"},
        {&element, "SpecificationQuery", "<ID>Q2</ID><Content>Kleur?</Content>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Root);
        const QByteArray xml = Write(*c.Object);
        const QString bare = Bare(xml);
        EXPECT_EQ(soap::ParseXmlTree(xml)->LocalName, QString::fromLatin1(c.Root));
        EXPECT_EQ(soap::ParseXmlTree(xml)->NamespaceUri, kRam3);
        EXPECT_TRUE(bare.contains(QString::fromLatin1(c.Written))) << bare.toStdString();
        const auto back = soap::ReadLiteralXml(xml, c.Object->classInfo(), Registry());
        EXPECT_EQ(TreeDifference(c.Object, back.get()).toStdString(), "");
    }

    // A peer's message under the published names is read whole: every member, and written back
    // the same.
    const QByteArray ram = kRam3.toUtf8();
    // The default namespace on the root covers all the elements inside. Only the first query has a
    // TypeCode, and the second comes without one, so both forms are read.
    const QByteArray peer =
        "<WorkItemComplexDescriptionType xmlns=\"" + ram +
        "\"><Content>Plantgoed</Content><RequestingSpecificationQuery><ID>Q9</ID>"
        "<TypeCode>D</TypeCode><Content>Plantdiepte?</Content></RequestingSpecificationQuery>"
        "<RequestingSpecificationQuery><ID>Q10</ID><Content>Kleur?</Content>"
        "</RequestingSpecificationQuery><RespondingSpecificationResponse><ID>R9</ID>"
        "<QueryID>Q9</QueryID><Content>15 cm</Content></RespondingSpecificationResponse>"
        "</WorkItemComplexDescriptionType>";
    const auto read = Read<WorkItemComplexDescriptionType>(peer);
    ASSERT_TRUE(read->HasRequestingSpecificationQuery() && read->HasRespondingSpecificationResponse());
    ASSERT_EQ(read->FRequestingSpecificationQuery.size(), 2u);
    const SpecificationQueryType &first = *read->FRequestingSpecificationQuery[0];
    ASSERT_TRUE(first.FID && first.HasTypeCode() && first.FContent);
    EXPECT_EQ(first.FID->FText, QStringLiteral("Q9"));
    EXPECT_EQ(first.FTypeCode->FText, QStringLiteral("D"));
    EXPECT_EQ(read->FRequestingSpecificationQuery[1]->FContent->FText, QStringLiteral("Kleur?"));
    ASSERT_EQ(read->FRespondingSpecificationResponse.size(), 1u);
    EXPECT_EQ(read->FRespondingSpecificationResponse[0]->FQueryID->FText, QStringLiteral("Q9"));
    // The writer puts an XML declaration in front and whitespace such as the final newline around
    // the root; the peer's text has neither, so both are taken off before comparing.
    const QString written =
        Bare(Write(*read)).remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")).trimmed();
    // Equal text also means equal order: Content, then the queries Q9 and Q10, then the response.
    EXPECT_EQ(written.toStdString(), Bare(peer).toStdString());

    // The types are found by their published names in the UN/CEFACT namespace.
    const struct
    {
        const char *XmlName;
        const soap::TTypeInfo *Type;
    } lookups[] = {
        {"SpecificationQueryType", &SpecificationQueryType::TypeInfo},
        {"SpecificationResponseType", &SpecificationResponseType::TypeInfo},
        {"SpecificationQuery", &SpecificationQuery::TypeInfo},
        {"SpecificationResponse", &SpecificationResponse::TypeInfo},
        {"Array_Of_SpecificationQueryType", &TypeInfo_Array_Of_SpecificationQueryType},
        {"Array_Of_SpecificationResponseType", &TypeInfo_Array_Of_SpecificationResponseType},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(Registry().XSDToTypeInfo(kRam3, QLatin1String(l.XmlName)), l.Type) << l.XmlName;
}

TEST(EdibulbOutside, AClassWithoutMembersIgnoresTheChildrenOfItsElement)
{
    for (const soap::TClassInfo *cls :
         {&InvoiceTradeLineItemType2::ClassInfo, &LabelLineItemType::ClassInfo}) {
        SCOPED_TRACE(cls->name());
        EXPECT_EQ(cls->MemberCount, 0u);
        QString uri, name;
        // The element is built from the name and namespace the registry reports, so the text fits
        // whichever class the loop is at.
        Registry().TypeInfoToXSD(*cls->Type, uri, name);
        EXPECT_EQ(uri, kFram7);
        const QByteArray xml = "<" + name.toUtf8() + " xmlns=\"" + uri.toUtf8() +
                               "\"><ID>7</ID><BilledQuantity unitCode=\"KGM\">3</BilledQuantity>"
                               "<Nested><Deeper>text</Deeper></Nested></" +
                               name.toUtf8() + ">";
        // Declared outside the macro, which runs its statement in a scope of its own, so that the
        // object can be used afterwards.
        std::unique_ptr<soap::TRemotable> obj;
        EXPECT_NO_THROW(obj = soap::ReadLiteralXml(xml, *cls, Registry()));
        ASSERT_TRUE(obj);
        EXPECT_TRUE(obj->classInfo().inheritsFrom(*cls));
        // The skipped children are dropped for good: writing the object again gives an element
        // without children.
        EXPECT_EQ(childNames(Write(*obj)), QStringList());
    }
}
