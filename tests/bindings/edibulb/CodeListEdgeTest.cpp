// The edges of the data types and code lists: what a new object writes, how codes
// are written, and which texts a reply may carry in a code or indicator.
#include "TreeTools.h"

#include "bindings/edibulb/EDIbulbCodeLists.h"
#include "bindings/edibulb/EDIbulbDataTypes.h"
#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

using namespace EdibulbTest;

namespace {

// Searches only the members the class itself declares, not those of a base class. The result
// points into the descriptor table; nullptr means no such name, so callers must check it before
// use.
const soap::TMemberInfo *memberNamed(const soap::TClassInfo &cls, const char *name)
{
    for (std::size_t i = 0; i < cls.MemberCount; ++i)
        if (qstrcmp(cls.Members[i].Name, name) == 0) return &cls.Members[i];
    return nullptr;
}

// The kind is tested before the name, so an enumeration or array of the same name is passed over
// and the Class descriptor is taken only from a class entry.
const soap::TClassInfo *classNamed(const char *name)
{
    for (const auto &t : EDIbulbTypes())
        if (t.Info->Kind == soap::TTypeKind::Class && qstrcmp(t.Info->Name, name) == 0) return t.Info->Class;
    return nullptr;
}

// Looks at the root element's attributes alone and compares local names, so the generated prefix
// (NS1, NS2) does not matter. A missing attribute gives a text that cannot be mistaken for a
// namespace in a failed comparison.
QString attributeUri(const QByteArray &xml, const QString &name)
{
    const auto root = soap::ParseXmlTree(xml);
    for (const auto &a : root->Attributes)
        if (a.LocalName == name) return a.NamespaceUri;
    return QStringLiteral("(no attribute %1)").arg(name);
}

} // namespace

TEST(EdibulbCodeLists, WhatANewOrASetDataTypeWrites)
{
    // Text is required: a code type never set writes the first code of its list.
    EXPECT_TRUE(Bare(Write(PriceTypeCodeType2()))
                    .contains(QStringLiteral("<PriceTypeCodeType>AA</PriceTypeCodeType>")));
    EXPECT_TRUE(Bare(Write(CountryIDType2())).contains(QStringLiteral(">AD<")));
    EXPECT_TRUE(Bare(Write(CurrencyCodeType2())).contains(QStringLiteral(">AED<")));

    // The duration unit is a required attribute: written with the first unit though never set.
    const QString durationUnits =
        QStringLiteral("urn:un:unece:uncefact:codelist:standard:UNECE:MeasurementUnitCommonCodeDuration:4");
    // Both classes are written under the same element name, DurationMeasureType. The searched text
    // starts at the colon, which leaves the prefix open, and runs to the end tag, which proves the
    // content empty.
    for (const QByteArray &xml : {Write(DurationMeasureType()), Write(DurationMeasureType2())}) {
        EXPECT_TRUE(Bare(xml).contains(QStringLiteral(":unitCode=\"ANN\"></DurationMeasureType>")))
            << xml.data();
        EXPECT_EQ(attributeUri(xml, QStringLiteral("unitCode")), durationUnits);
    }

    // One qualified agency attribute, the optional ones never set stay away.
    CurrencyCodeType2 currency;
    currency.FText = ISO3AlphaCurrencyCodeContentType2::EUR;
    currency.AssignlistAgencyID(AgencyIdentificationCodeContentType3::_6);
    const QByteArray xml = Write(currency);
    // The match covers the whole start tag, so one more attribute would break it. That is how the
    // absence of the attributes never set is checked.
    EXPECT_TRUE(
        Bare(xml).contains(QStringLiteral("<CurrencyCodeType NS1:listAgencyID=\"6\">EUR</CurrencyCodeType>")))
        << xml.data();
    EXPECT_EQ(attributeUri(xml, QStringLiteral("listAgencyID")), kAgencyD07A);

    // A null decimal holder writes an empty element, with the attribute that was set.
    AmountType2 amount;
    amount.AssigncurrencyCode(ISO3AlphaCurrencyCodeContentType2::TRY_);
    // Here too the start tag is matched from end to end, and the end tag follows at once, so
    // neither content nor a second attribute can slip in.
    EXPECT_TRUE(
        Bare(Write(amount)).contains(QStringLiteral("<AmountType NS1:currencyCode=\"TRY\"></AmountType>")));

    // The codes the exchange sets, and the two spellings of ZZZ in the 0133 lists.
    BinaryObjectType2 pdf;
    pdf.AssignmimeCode(MIMEMediaTypeContentType2::application_pdf);
    pdf.AssignencodingCode(CharacterSetEncodingCodeContentType2::_7);
    // The two attributes belong to different code lists and so to different namespaces, which is
    // why the second one is expected under its own prefix, NS2.
    EXPECT_TRUE(
        Bare(Write(pdf)).contains(QStringLiteral("mimeCode=\"application/pdf\" NS2:encodingCode=\"7\"")));
    // Assigning again replaces the earlier _7 on the same object. The list of this type spells the
    // literal zzz, that of BinaryObjectType below spells it ZZZ, and each must be written in its
    // own spelling.
    pdf.AssignencodingCode(CharacterSetEncodingCodeContentType2::zzz);
    EXPECT_TRUE(Bare(Write(pdf)).contains(QStringLiteral("encodingCode=\"zzz\"")));
    BinaryObjectType binary;
    binary.AssignencodingCode(CharacterSetEncodingCodeContentType::ZZZ);
    EXPECT_TRUE(Bare(Write(binary)).contains(QStringLiteral("encodingCode=\"ZZZ\"")));

    MeasureType measure;
    measure.AssignunitCode(MeasurementUnitCommonCodeContentType2::KGM);
    EXPECT_EQ(attributeUri(Write(measure), QStringLiteral("unitCode")),
              QStringLiteral("urn:un:unece:uncefact:codelist:standard:6:Recommendation20:4"));
}

TEST(EdibulbCodeLists, LiteralsStandWhereTheirListsPutThem)
{
    // A literal's number is its position in the list and also the index into the descriptor's
    // Names, so a literal lost, added or moved shifts those behind it. EUR at 49 means that 49
    // literals stand before it.
    EXPECT_EQ(int(ISO3AlphaCurrencyCodeContentType2::EUR), 49);
    EXPECT_EQ(int(ISO3AlphaCurrencyCodeContentType2::ZWD), 184);
    EXPECT_EQ(int(ISOTwoletterCountryCodeIdentifierContentType2::ZW), 243);
    EXPECT_EQ(int(MIMEMediaTypeContentType2::application_pdf), 88);
    EXPECT_EQ(int(MIMEMediaTypeContentType2::video_vnd_vivo), 871);
    EXPECT_EQ(int(FEC_MeasurementUnitCommonCodeContentType::C62), 431);
    EXPECT_EQ(int(FEC_MeasurementUnitCommonCodeContentType::KGM), 697);
    EXPECT_EQ(int(FEC_MeasurementUnitCommonCodeContentType::MTR), 784);
    EXPECT_EQ(int(CostManagementCodeContentType::TBR), 0);
    EXPECT_EQ(int(AllowanceChargeIdentificationCodeContentType::_44), 42);
    EXPECT_EQ(int(AgencyIdentificationCodeContentType::ZZZ), 390);
    EXPECT_EQ(int(AgencyIdentificationCodeContentType::_394), 389);
    // Pins a distance instead of a position: a difference of 7 leaves six literals between these
    // two.
    EXPECT_EQ(int(FreightCostCodeContentType::_1010218) - int(FreightCostCodeContentType::_101021), 7);
    EXPECT_EQ(int(MIMEMediaTypeContentType::application_4), 426);
    EXPECT_EQ(int(MIMEMediaTypeContentType::image3), 885);
}

TEST(EdibulbCodeLists, RepliesReadByTheReadingRule)
{
    // One text and the result expected from reading it into one member. The member name also
    // selects how the XML is built: as an attribute, or as content when the descriptor's form is
    // Text.
    struct Case
    {
        const char *cls;
        const char *member; // an attribute, or Text for the element's content
        const char *text;
        const char *literal; // nullptr: the whole reading fails naming the text
    };
    // Two ways of matching are told apart. A literal with a registered code text matches that text
    // exactly: "AS" gives AS_, while "as" is refused. A literal without one matches by its own
    // name in any case, so "nl" gives NL and "eur" gives EUR.
    const Case cases[] = {
        {"AmountType2", "currencyCode", "TRY", "TRY_"},
        {"AmountType2", "currencyCode", "eur", "EUR"},   // a literal named as its code, any case
        {"AmountType2", "currencyCode", "TMT", nullptr}, // only the 2009 list has it
        {"CountryIDType2", "Text", "AS", "AS_"},
        {"CountryIDType2", "Text", "as", nullptr}, // a registered code matches exactly
        {"CountryIDType2", "Text", "nl", "NL"},
        {"BinaryObjectType2", "mimeCode", "application/pdf", "application_pdf"},
        {"BinaryObjectType2", "mimeCode", "application/PDF", nullptr},
        {"BinaryObjectType2", "mimeCode", "", "application_"},
        {"BinaryObjectType2", "mimeCode", "audio", "audio"},
        {"BinaryObjectType", "mimeCode", "audio", nullptr}, // not in the 2009 list
        {"BinaryObjectType", "mimeCode", "image", "image2"},
        {"BinaryObjectType", "mimeCode", "application", "application_"},
        {"AmountType", "currencyID", "XCD", "XCD2"},
        {"BinaryObjectType2", "encodingCode", "ZZZ", "zzz"},
        {"BinaryObjectType2", "characterSetCode", "106", "_106"},
        {"BinaryObjectType2", "characterSetCode", "UTF-8", nullptr},
        {"FreightChargeTypeIDType", "Text", "101021", "_101021"},
        {"AllowanceChargeIdentificationCodeType", "Text", "43", nullptr},
        {"AllowanceChargeIdentificationCodeType2", "Text", "101", "_101"},
        {"AllowanceChargeIdentificationCodeType", "listAgencyID", "394", "_394"},
        {"PriceTypeCodeType2", "listAgencyID", "375", "_375"}, // D09A
        {"DocumentCodeType2", "listAgencyID", "375", nullptr}, // D07A ends at 323
        {"CountryIDType2", "schemeAgencyID", "115", nullptr},
        {"CodeType", "listAgencyID", "115", nullptr},
        {"CodeType", "listAgencyID", "", "_1"},
        {"MeasureType3", "unitCode", "1", "_1"},
        {"MeasureType3", "unitCode", "C62", "C62"},
        {"MeasureType3", "unitCode", "2Y", "_2Y"},
        {"DurationMeasureType", "unitCode", "WEE", "WEE"},
        {"PositionUsageCodeType2", "Text", "Single", "Single_"},
        {"MarketFormCodeType", "Text", "1", nullptr}, // codes keep their leading zeros
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "." + c.member + " \"" + c.text + "\"");
        const soap::TClassInfo *cls = classNamed(c.cls);
        // ASSERT rather than EXPECT, because the pointer is dereferenced next; a misspelt class or
        // member in the table ends the test here.
        ASSERT_TRUE(cls);
        const soap::TMemberInfo *m = memberNamed(*cls, c.member);
        ASSERT_TRUE(m);
        QString uri, name;
        // Fetches the XML name, which can differ from the class name: AmountType2 is written as
        // AmountType. The namespace is not used, as the XML built below is unqualified.
        Registry().TypeInfoToXSD(*cls->Type, uri, name);
        // Escaping keeps a quote, an ampersand or an angle bracket in a case from breaking the XML
        // around it.
        const QString text = QString::fromUtf8(c.text).toHtmlEscaped();
        // The row AmountType2, currencyCode, TRY becomes <AmountType currencyCode="TRY"/>. Both
        // values go into one arg() call, so a percent sign in the text is not taken for a
        // placeholder.
        const QString xml =
            m->Form == soap::TMemberForm::Text
                ? QStringLiteral("<%1>%2</%1>").arg(name, text)
                : QStringLiteral("<%1 %2=\"%3\"/>").arg(name, QString::fromLatin1(c.member), text);
        if (!c.literal) {
            try {
                soap::ReadLiteralXml(xml.toUtf8(), *cls, Registry());
                // Reached only when no exception came, so a text that should be refused cannot
                // pass unnoticed.
                ADD_FAILURE() << "was read";
            } catch (const soap::ESOAPConvertError &e) {
                // The message must quote the text as the case gives it, before escaping, for
                // example "Invalid property element: TMT".
                EXPECT_EQ(e.message(),
                          QStringLiteral("Invalid property element: ") + QString::fromUtf8(c.text));
            }
            continue;
        }
        const auto obj = soap::ReadLiteralXml(xml.toUtf8(), *cls, Registry());
        // Checks that the member counts as set, not merely that it holds a matching value; a first
        // literal could otherwise be mistaken for a default.
        EXPECT_EQ(m->Access->isStored(*obj), true);
        EXPECT_STREQ(m->Type->Enum->Names[m->Access->ordinal(*obj)], c.literal);
    }
}

TEST(EdibulbCodeLists, AFailedCodeLeavesNoReply)
{
    // The bad code sits deep in the second order: the whole response fails.
    const QByteArray xml = R"(<GetOrderResponse><Body><Order><OrderID>1</OrderID></Order>
<Order><OrderID>2</OrderID><OrderLine><Price><ChargeAmount currencyCode="EURO">1</ChargeAmount></Price>
</OrderLine></Order></Body></GetOrderResponse>)";
    // Taken before the reading, so an equal count afterwards shows that the first order and the
    // half-built second one were freed when the exception left the reader.
    const long alive = soap::TRemotable::LiveCount();
    EXPECT_THROW(Read<GetOrderResponse>(xml), soap::ESOAPConvertError);
    EXPECT_EQ(soap::TRemotable::LiveCount(), alive);
    // A missing required element leaves its member empty; an unknown attribute is ignored.
    const auto r =
        Read<GetOrderResponse>(R"(<GetOrderResponse><Body><Order other="x"><OrderID unknown="y">1</OrderID>
</Order></Body></GetOrderResponse>)");
    // Has to stop the test on failure, because the next line indexes the first order.
    ASSERT_EQ(r->FBody->FOrder.size(), 1u);
    const OrderType &o = *r->FBody->FOrder[0];
    EXPECT_EQ(o.FOrderID->FText, QStringLiteral("1"));
    EXPECT_FALSE(o.FOrderID->HasschemeID());
    // An absent object member is a null pointer, while absent array members are empty lists; code
    // using a reply has to test each in its own way.
    EXPECT_EQ(o.FSellerParty, nullptr);
    EXPECT_TRUE(o.FOrderLine.empty());
    EXPECT_TRUE(o.FTradingTerms.empty());
}
