/*
 * Takes messages through the writer and the reader and checks both sides. buyer() and request()
 * build one order request for the first two tests: one compares the tree read back with the values
 * put in, the other looks at the XML itself. The remaining tests feed hand-written XML to the
 * reader to pin down what it accepts and refuses. A change to a value in the builders has to be
 * repeated in the checks of those first two tests.
 */
#include "BindingFixture.h"

#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

using namespace EdibulbTest;

namespace {

// Builds the most varied part of the request: markup characters in a name, an attribute on an
// identifier, and two arrays with two items apiece, so that lost or merged items show up in a
// count.
std::unique_ptr<BuyerPartyType> buyer()
{
    auto p = Make<BuyerPartyType>();
    p->FPrimaryID = Id(QStringLiteral("8712345678906"));
    p->FPrimaryID->AssignschemeAgencyName(QStringLiteral("EBC"));
    // The raw characters &, < and > must be escaped by the writer and restored by the reader.
    p->AssignName_(Text2(QStringLiteral("Bollen & Co <B.V.>")));
    auto address = Make<UnstructuredAddressType>();
    address->FLineOne = Text2(QStringLiteral("Dorpsstraat 1"));
    // Item order matters: the written form is checked for Noord-Holland directly before Kop.
    Array_Of_TextType2 subdivisions;
    subdivisions.push_back(Text2(QStringLiteral("Noord-Holland")));
    subdivisions.push_back(Text2(QStringLiteral("Kop")));
    address->AssignCountrySubDivisionName(std::move(subdivisions));
    p->AssignPostalUnstructuredAddress(std::move(address));
    Array_Of_TradeContactType contacts;
    for (const char *fax : {"0224-123456", "0224-654321"}) {
        auto c = Make<TradeContactType>();
        auto channel = Make<SpecifiedCommunicationType>();
        channel->AssignCompleteNumber(Text2(QString::fromLatin1(fax)));
        c->AssignFaxSpecifiedCommunication(std::move(channel));
        contacts.push_back(std::move(c));
    }
    p->AssignDefinedTradeContact(std::move(contacts));
    return p;
}

// UserName is assigned and Password left out, so that the reading test can check both answers of
// the Has... methods.
std::unique_ptr<GetOrderRequest> request()
{
    auto r = Make<GetOrderRequest>();
    r->FHeader = Make<HeaderType>();
    auto user = Make<TextType>();
    user->FText = QStringLiteral("kweker");
    r->FHeader->AssignUserName(std::move(user));
    r->FHeader->FMessageID = Id(QStringLiteral("8712345678906-17"));
    r->FHeader->FMessageDateTime = Make<DateTimeType>();
    r->FHeader->FMessageDateTime->FText = QStringLiteral("20260301120000+01:00");
    r->FHeader->FMessageDateTime->Assignformat(QStringLiteral("304"));
    r->FBody = Make<Body16>();
    auto agent = Make<AgentPartyType>();
    agent->FPrimaryID = Id(QStringLiteral("8700000000001"));
    r->FBody->AssignAgentParty(std::move(agent));
    auto details = Make<GetRequestDetailsType>();
    Array_Of_ReferencedDocumentType docs;
    auto doc = Make<ReferencedDocumentType>();
    doc->FIssuerAssignedID = Id(QStringLiteral("KB-2026-001"));
    doc->AssignIssueDateTime(QStringLiteral("2026-02-28T00:00:00"));
    // A false that was assigned differs from a member left alone: it must still be written and
    // read back as present.
    doc->AssignCopyIndicator(false);
    auto code = Make<DocumentCodeType2>();
    code->FText = DocumentNameCodeContentType2::_220;
    // The underscore belongs to the literal's name, not to the code: _6 and _220 appear as 6 and
    // 220 in the XML.
    code->AssignlistAgencyID(AgencyIdentificationCodeContentType3::_6);
    doc->AssignTypeCode(std::move(code));
    docs.push_back(std::move(doc));
    // A null item keeps its place: it is written as an element with xsi:nil and comes back as a
    // null pointer, so the array still has two items.
    docs.push_back(nullptr);
    details->AssignReferencedDocument(std::move(docs));
    details->AssignBuyerParty(buyer());
    r->FBody->FGetOrderDetails = std::move(details);
    return r;
}

} // namespace

TEST(EdibulbRoundTrip, GetOrderRequestReadsBackAsWritten)
{
    const auto original = request();
    const QByteArray xml = Write(*original);
    const auto back = Read<GetOrderRequest>(xml);
    // Equal bytes show that reading lost nothing the writer had put out. A member the writer
    // itself dropped would be missing on both sides, so the checks below compare with the values
    // request() set.
    EXPECT_EQ(Write(*back), xml);

    ASSERT_TRUE(back->FBody && back->FBody->FGetOrderDetails);
    const GetRequestDetailsType &d = *back->FBody->FGetOrderDetails;
    EXPECT_TRUE(back->FHeader->HasUserName());
    EXPECT_FALSE(back->FHeader->HasPassword());
    EXPECT_FALSE(d.HasMutationDateTime());
    ASSERT_EQ(d.FReferencedDocument.size(), 2u);
    ASSERT_TRUE(d.FReferencedDocument[0]);
    EXPECT_EQ(d.FReferencedDocument[1], nullptr);
    const ReferencedDocumentType &doc = *d.FReferencedDocument[0];
    EXPECT_TRUE(doc.HasCopyIndicator());
    EXPECT_FALSE(doc.FCopyIndicator);
    EXPECT_EQ(doc.FIssueDateTime, QStringLiteral("2026-02-28T00:00:00"));
    EXPECT_EQ(doc.FTypeCode->FText, DocumentNameCodeContentType2::_220);
    EXPECT_EQ(doc.FTypeCode->FlistAgencyID, AgencyIdentificationCodeContentType3::_6);
    EXPECT_FALSE(doc.FTypeCode->HaslistID());
    const BuyerPartyType &b = *d.FBuyerParty;
    EXPECT_EQ(b.FName_->FText, QStringLiteral("Bollen & Co <B.V.>"));
    EXPECT_EQ(b.FPrimaryID->FschemeAgencyName, QStringLiteral("EBC"));
    EXPECT_EQ(b.FPostalUnstructuredAddress->FCountrySubDivisionName.size(), 2u);
    EXPECT_EQ(b.FDefinedTradeContact.size(), 2u);
}

TEST(EdibulbRoundTrip, WrittenFormOfTheSlice)
{
    // Elements and texts are checked in the Bare form, namespaces in the raw output.
    const QByteArray raw = Write(*request());
    const QString xml = Bare(raw);
    // Names registered for members, code texts, the attribute qualified for its code list.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Name>Bollen &amp; Co &lt;B.V.&gt;</Name>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("Name_")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<TypeCode NS1:listAgencyID=\"6\">220</TypeCode>")));
    EXPECT_TRUE(QString::fromUtf8(raw).contains(QStringLiteral("xmlns:NS1=\"") + kAgencyD07A + u'"'));
    EXPECT_TRUE(xml.contains(QStringLiteral("<CopyIndicator>false</CopyIndicator>")));
    // Unbounded arrays: one element per item, no wrapper; the contacts after the address.
    EXPECT_TRUE(
        xml.contains(QStringLiteral("<LineOne>Dorpsstraat 1</LineOne><CountrySubDivisionName>Noord-Holland"
                                    "</CountrySubDivisionName><CountrySubDivisionName>Kop")));
    // The opening tags must follow one another directly, so an extra element between them would
    // break the match; one hit per contact gives 2.
    EXPECT_EQ(xml.count(QStringLiteral("<DefinedTradeContact><FaxSpecifiedCommunication><CompleteNumber>")),
              2);
    EXPECT_LT(xml.indexOf(QStringLiteral("PostalUnstructuredAddress")),
              xml.indexOf(QStringLiteral("DefinedTradeContact")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ReferencedDocument xsi:nil=\"true\"/>")));
    // Members are qualified with the namespace of the class that declares them.
    EXPECT_EQ(NamespaceAt(raw, {}), kOrder2);
    // Going down one path shows the change: AgentParty is declared by the body class and lies in
    // kOrder2, while the PrimaryID inside it is declared by the party's class and lies in kEbram2.
    // Under BuyerParty the same member name lies in kRam3.
    EXPECT_EQ(NamespaceAt(raw, {"Body", "AgentParty"}), kOrder2);
    EXPECT_EQ(NamespaceAt(raw, {"Body", "AgentParty", "PrimaryID"}), kEbram2);
    EXPECT_EQ(NamespaceAt(raw, {"Body", "GetOrderDetails", "BuyerParty"}), kEbram2);
    EXPECT_EQ(NamespaceAt(raw, {"Body", "GetOrderDetails", "BuyerParty", "PrimaryID"}), kRam3);
    EXPECT_EQ(NamespaceAt(raw, {"Header", "MessageID"}), kEbram2);
}

TEST(EdibulbRoundTrip, ElementsAreMatchedByLocalName)
{
    // Other prefixes, namespaces and member order than the writer's; unknown elements ignored.
    const QByteArray xml = R"(<o:GetOrderRequest xmlns:o="urn:other" xmlns:x="urn:x">
  <x:Body><x:Unknown/><x:GetOrderDetails><x:SellerParty><x:PrimaryID>S1</x:PrimaryID>
    <x:Name languageCode="nl">Verkoper</x:Name></x:SellerParty></x:GetOrderDetails></x:Body>
  <Header><MessageID schemeID="GLN">M</MessageID></Header>
</o:GetOrderRequest>)";
    // The root has a foreign namespace, and Header has none and follows Body; both parts must
    // still land in their members.
    const auto r = Read<GetOrderRequest>(xml);
    ASSERT_TRUE(r->FHeader && r->FBody && r->FBody->FGetOrderDetails);
    EXPECT_EQ(r->FHeader->FMessageID->FText, QStringLiteral("M"));
    EXPECT_TRUE(r->FHeader->FMessageID->HasschemeID());
    const SellerPartyType &s = *r->FBody->FGetOrderDetails->FSellerParty;
    EXPECT_TRUE(r->FBody->FGetOrderDetails->HasSellerParty());
    EXPECT_EQ(s.FName_->FText, QStringLiteral("Verkoper"));
    EXPECT_TRUE(s.FName_->HaslanguageCode());
    EXPECT_FALSE(r->FBody->HasAgentParty());
}

TEST(EdibulbRoundTrip, CodeListTextsFollowTheReadingRule)
{
    struct Case
    {
        const char *text;
        int ordinal; // -1: the reading fails
    };
    // Ordinals count from 0, which puts the first code, 1, at 0 and code 6 at 5. Of the refused
    // texts, 324 lies past the last numbered code, 323, and the blank in " 6" is not trimmed away.
    const Case cases[] = {
        {"6", 5},     // a registered code text
        {"ZZZ", 320}, // a literal named as its code
        {"zzz", 320}, // literal names regardless of letter case
        {"_6", 5},    // a literal name that is no code text
        {"", 0},      // empty: the first literal
        {"115", -1},  // no code of the D07A list
        {"324", -1},  {" 6", -1},
    };
    for (const Case &c : cases) {
        const QByteArray xml = QByteArray("<IDType xmlns:a=\"") + kAgencyD07A.toUtf8() +
                               "\" a:schemeAgencyID=\"" + c.text + "\">x</IDType>";
        if (c.ordinal < 0) {
            // Caught by hand because the message must end with the refused text just as it stood
            // in the XML, blank included.
            try {
                Read<IDType>(xml);
                ADD_FAILURE() << c.text << " was read";
            } catch (const soap::ESOAPConvertError &e) {
                EXPECT_EQ(e.message(),
                          QStringLiteral("Invalid property element: ") + QString::fromLatin1(c.text));
            }
        } else {
            const auto id = Read<IDType>(xml);
            // Holds for the empty attribute too: it counts as present and takes ordinal 0.
            EXPECT_TRUE(id->HasschemeAgencyID()) << c.text;
            EXPECT_EQ(int(id->FschemeAgencyID), c.ordinal) << c.text;
        }
    }
    // Without the namespace the attribute is found as well; enumeration content too.
    EXPECT_EQ(int(Read<IDType>(R"(<IDType schemeAgencyID="9">x</IDType>)")->FschemeAgencyID), 8);
    EXPECT_EQ(Read<TradeItemCodeType2>("<TradeItemCodeType>128</TradeItemCodeType>")->FText,
              TradeItemCodeContentType::_128);
    // The number is well formed but not in this list, so element content fails with the same error
    // class as an attribute.
    EXPECT_THROW(Read<TradeItemCodeType2>("<TradeItemCodeType>129</TradeItemCodeType>"),
                 soap::ESOAPConvertError);
}

TEST(EdibulbRoundTrip, IndicatorTexts)
{
    // The numbers are the Boolean expected, with -1 for a refused text. Letter case does not
    // matter, an empty element reads as false, and an unknown word raises an error instead of
    // passing for false.
    const std::pair<const char *, int> cases[] = {{"true", 1}, {"TRUE", 1}, {"1", 1},   {"false", 0},
                                                  {"0", 0},    {"", 0},     {"yes", -1}};
    for (const auto &[text, expected] : cases) {
        const QByteArray xml = QByteArray("<ReferencedDocumentType><CopyIndicator>") + text +
                               "</CopyIndicator></ReferencedDocumentType>";
        if (expected < 0) {
            EXPECT_THROW(Read<ReferencedDocumentType>(xml), soap::ESOAPConvertError) << text;
        } else {
            const auto doc = Read<ReferencedDocumentType>(xml);
            // Needed beside the value check: a reader that skipped the element could leave the
            // member false and still satisfy the false cases.
            EXPECT_TRUE(doc->HasCopyIndicator());
            EXPECT_EQ(doc->FCopyIndicator, expected == 1) << text;
        }
    }
}
