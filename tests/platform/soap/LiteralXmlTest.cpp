/*
 * Checks the literal XML writer and reader against each other and against input that must be
 * refused. One object is written, read back and written again; other tests cover the type
 * attribute, malformed or unconvertible input, and the bounds on depth, attributes and namespace
 * declarations. Inputs for the bounds are generated from the reader's own constants, so they
 * follow when a bound changes. Cases at the bound sit next to cases beyond it, to show that the
 * reader refuses neither too late nor too early.
 */
#include "TestClasses.h"

#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"
#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

using namespace SoapTest;

namespace {

// The text is taken as Latin-1, so each byte of it becomes one character.
std::unique_ptr<TItem> item(const char *text)
{
    auto i = std::make_unique<TItem>();
    i->FText = QString::fromLatin1(text);
    return i;
}

QByteArray write(const soap::TRemotable &obj)
{
    return soap::WriteLiteralXml(obj, Registry());
}

std::unique_ptr<THolder> read(const QByteArray &xml)
{
    return soap::ReadLiteralXml<THolder>(xml, Registry());
}

} // namespace

TEST(SoapLiteralXml, WrappedArraysBooleansBytesAndScalars)
{
    THolder h;
    h.FCount = -7;
    h.FItem = item("one");
    h.FItem->Assigncode(QStringLiteral("c & \"d\""));
    h.FItems.push_back(item("a"));
    // A null entry in the middle must be written as a nil element; if it were skipped, "b" would
    // move from index 2 to 1.
    h.FItems.push_back(nullptr);
    h.FItems.push_back(item("b"));
    h.AssignFlags({true, false});
    h.FData = QByteArray(58, '\x01');
    h.FAmount = std::make_unique<soap::TXSDecimal>(QStringLiteral("1250.50"));
    const QByteArray xml = write(h);
    const QString text = QString::fromUtf8(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("<Holder xmlns=\"urn:test:items\" count=\"-7\">")));
    // Without an envelope around it, the nil entry has to declare the xsi prefix itself.
    EXPECT_TRUE(text.contains(QStringLiteral("<Items><Entry>a</Entry><Entry xmlns:xsi=")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Flags>true</Flags><Flags>false</Flags>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Amount>1250.50</Amount>")));
    EXPECT_FALSE(text.contains(QStringLiteral("<Next")));

    const auto back = read(xml);
    EXPECT_EQ(back->FCount, -7);
    EXPECT_EQ(back->FItem->Fcode, QStringLiteral("c & \"d\""));
    ASSERT_EQ(back->FItems.size(), 3u);
    EXPECT_EQ(back->FItems[0]->FText, QStringLiteral("a"));
    EXPECT_EQ(back->FItems[1], nullptr);
    EXPECT_EQ(back->FItems[2]->FText, QStringLiteral("b"));
    EXPECT_TRUE(back->FFlags_Specified);
    EXPECT_EQ(back->FFlags, (std::vector<bool>{true, false}));
    EXPECT_EQ(back->FData, h.FData);
    // The decimal is compared as text, so losing the trailing zero of 1250.50 would show.
    EXPECT_EQ(back->FAmount->DecimalString(), QStringLiteral("1250.50"));
    EXPECT_EQ(back->FWhen, nullptr);
    EXPECT_FALSE(back->FNext_Specified);
    // Writing the copy must give the same bytes, which also covers fields not compared above.
    EXPECT_EQ(write(*back), xml);
}

TEST(SoapLiteralXml, TypeAttributeOnlyForADerivedObjectWithoutTheLiteralOption)
{
    THolder h;
    // The field is declared as TItem, so the object's real class can only be recovered from a type
    // attribute.
    h.FItem = std::make_unique<TSpecialItem>();
    const QString withType = QString::fromUtf8(write(h));
    EXPECT_TRUE(withType.contains(QStringLiteral("xsi:type=\"NS1:Special\"")));
    EXPECT_EQ(dynamic_cast<TSpecialItem *>(read(withType.toUtf8())->FItem.get()) != nullptr, true);

    // Set on this one object; the next part uses a separate registry and a new object, so there
    // the option can come only from the class.
    h.FItem->SetSerializationOptions({soap::xoLiteralParam});
    EXPECT_FALSE(QString::fromUtf8(write(h)).contains(QStringLiteral(":type=")));
    // Registered for the class, the option holds for every object of it.
    soap::TRemotableTypeRegistry reg;
    reg.RegisterXSClass(TSpecialItem::ClassInfo, kNs);
    reg.RegisterSerializeOptions(TSpecialItem::ClassInfo, {soap::xoLiteralParam});
    h.FItem = std::make_unique<TSpecialItem>();
    EXPECT_FALSE(QString::fromUtf8(soap::WriteLiteralXml(h, reg)).contains(QStringLiteral(":type=")));
}

TEST(SoapLiteralXml, NestingAndUnsafeInputAreRefused)
{
    auto deep = [](int levels) -> QByteArray {
        QByteArray xml;
        for (int i = 0; i < levels; ++i)
            xml += "<Next>";
        for (int i = 0; i < levels; ++i)
            xml += "</Next>";
        return "<Holder>" + xml + "</Holder>";
    };
    // The Holder element is a level too: with kMaxXmlDepth - 1 elements inside it the depth is
    // exactly at the bound, and one more goes past it.
    EXPECT_NO_THROW(read(deep(soap::kMaxXmlDepth - 1)));
    EXPECT_THROW(read(deep(soap::kMaxXmlDepth)), soap::ESOAPReadError);

    const QByteArray entity =
        R"(<?xml version="1.0"?><!DOCTYPE Holder [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<Holder><Item>&x;</Item></Holder>)";
    EXPECT_THROW(read(entity), soap::ESOAPReadError);
    EXPECT_THROW(read("<Holder><Item></Holder>"), soap::ESOAPReadError);
    EXPECT_THROW(read("<Other/>"), soap::ESOAPReadError);
    // The XML is well-formed here and the value is at fault, so the conversion error is expected
    // and not the read error.
    EXPECT_THROW(read(R"(<Holder count="many"/>)"), soap::ESOAPConvertError);
    EXPECT_THROW(read("<Holder><When>gisteren</When></Holder>"), soap::ESOAPConvertError);
}

namespace {

// A Holder whose start tag carries count="7" and n more attributes (namespace
// declarations when declare is set).
QByteArray holderWith(int n, bool declare = false)
{
    // The count attribute is included in the total, so holderWith(n) carries n + 1 attributes.
    QByteArray xml = "<Holder count=\"7\"";
    for (int i = 0; i < n; ++i)
        xml += (declare ? " xmlns:p" : " a") + QByteArray::number(i) + "=\"urn:x\"";
    return xml + "/>";
}

QString readError(const QByteArray &xml)
{
    try {
        read(xml);
    } catch (const soap::ESOAPReadError &e) {
        return e.message();
    }
    // Differs from the refusal texts, so input that is wrongly accepted fails the comparison with
    // a clear message.
    return QStringLiteral("(read)");
}

} // namespace

TEST(SoapLiteralXml, AttributesPerElementAreBoundedOnTheTextTheReaderDecodes)
{
    const QString refused = QStringLiteral("Het bericht heeft een element met meer dan %1 attributen.")
                                .arg(soap::kMaxXmlAttributes);
    const QByteArray huge = holderWith(100'000);
    // utf16() gives units in the machine's byte order, and the mark FF FE announces little-endian.
    // The length is doubled because each unit takes two bytes.
    const auto utf16 = [](const QByteArray &utf8) -> QByteArray {
        const QString text = QString::fromUtf8(utf8);
        return QByteArray("\xFF\xFE") +
               QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    // UTF-7 spells "=" and the quotes as +AD0- and +ACI-: a byte count would see none.
    QByteArray utf7 = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + huge;
    // The equals sign and the opening quote share one encoded run here, so no plain "=" is left in
    // the generated attributes.
    utf7.replace("=\"urn:x\"", "+AD0AIg-urn:x+ACI-");
    // In the last case, mid(7) drops the 7 characters of the Holder tag's opening, so its
    // attributes attach to Item and the bound is tested below the root.
    const struct
    {
        const char *what;
        QByteArray xml;
    } cases[] = {
        {"100,000 attributes", huge},
        {"one past the bound", holderWith(soap::kMaxXmlAttributes)},
        {"namespace declarations", holderWith(100'000, true)},
        {"UTF-16 with a byte order mark", utf16(huge)},
        {"UTF-7 by its declaration", utf7},
        {"inside an element", "<Holder><Item" + holderWith(100'000).mid(7) + "</Holder>"},
    };
    // Both the typed reader and the plain tree parser have to apply the bound.
    for (const auto &c : cases) {
        EXPECT_EQ(readError(c.xml), refused) << c.what;
        EXPECT_THROW(soap::ParseXmlTree(c.xml), soap::ESOAPReadError) << c.what;
    }

    // Up to the bound, and "=" that are no attributes: in values, comments, CDATA and text.
    const QByteArray noise = QByteArray("a=b ").repeated(2 * soap::kMaxXmlAttributes);
    const QByteArray fine[] = {
        holderWith(soap::kMaxXmlAttributes - 1),
        "<Holder count=\"7\" note=\"" + noise + "> '\"><Item>" + noise + "</Item></Holder>",
        "<Holder count='7'><!--<x " + noise + "--><Item><![CDATA[<x " + noise + "]]></Item></Holder>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><?pi " + noise + "?>" + holderWith(10),
        utf16(holderWith(10)),
    };
    for (const QByteArray &xml : fine)
        EXPECT_EQ(read(xml)->FCount, 7) << xml.left(60).toStdString();
    // The count attribute plus kMaxXmlAttributes - 1 others is exactly the bound, and none may be
    // lost.
    EXPECT_EQ(soap::ParseXmlTree(fine[0])->Attributes.size(), std::size_t(soap::kMaxXmlAttributes));

    // A text in another encoding is still read as that encoding says.
    EXPECT_EQ(read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Holder><Item>caf\xE9</Item></Holder>")
                  ->FItem->FText,
              QStringLiteral("café"));
}

// The stream reader looks each prefixed name up through every declaration in scope.
TEST(SoapLiteralXml, NamespaceDeclarationsInScopeAtOnceAreBounded)
{
    // Those of siblings come and go.
    const auto nested = [](int levels, int each, int siblings) -> QByteArray {
        QByteArray open, close;
        for (int l = 0; l < levels; ++l) {
            open += "<Next";
            // Numbering by l * each + i keeps the prefixes distinct: with 8 per level, level 1
            // declares n8 to n15.
            for (int i = 0; i < each; ++i)
                open += " xmlns:n" + QByteArray::number(l * each + i) + "=\"urn:x\"";
            open += ">";
            close += "</Next>";
        }
        QByteArray items;
        for (int k = 0; k < siblings; ++k)
            items += "<Item xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">x</Item>";
        return "<Holder count=\"7\">" + items + open + close + "</Holder>";
    };
    // One level more than fits: a bound of 80, for instance, would give 11 levels and 88
    // declarations open at the innermost element.
    const QByteArray tooMany = nested(soap::kMaxXmlNamespaces / 8 + 1, 8, 0);
    EXPECT_EQ(readError(tooMany), QStringLiteral("Het bericht declareert meer dan %1 naamruimten tegelijk.")
                                      .arg(soap::kMaxXmlNamespaces));
    EXPECT_THROW(soap::ParseXmlTree(tooMany), soap::ESOAPReadError);
    // The 1000 siblings add 2000 declarations, but each pair ends with its element before the
    // nesting starts. A reader that kept a running total would refuse this.
    EXPECT_EQ(read(nested(soap::kMaxXmlNamespaces / 8, 8, 1000))->FCount, 7);
    EXPECT_NO_THROW(soap::ParseXmlTree(nested(soap::kMaxXmlNamespaces / 8, 8, 1000)));
}
