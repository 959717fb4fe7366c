#include "TestClasses.h"

#include "platform/soap/LiteralReader.h"
#include "platform/soap/LiteralWriter.h"
#include "platform/soap/SoapErrors.h"

#include <gtest/gtest.h>

using namespace SoapTest;

namespace {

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
    h.FItems.push_back(nullptr);
    h.FItems.push_back(item("b"));
    h.AssignFlags({true, false});
    h.FData = QByteArray(58, '\x01');
    h.FAmount = std::make_unique<soap::TXSDecimal>(QStringLiteral("1250.50"));
    const QByteArray xml = write(h);
    const QString text = QString::fromUtf8(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("<Holder xmlns=\"urn:test:items\" count=\"-7\">")));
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
    EXPECT_EQ(back->FAmount->DecimalString(), QStringLiteral("1250.50"));
    EXPECT_EQ(back->FWhen, nullptr);
    EXPECT_FALSE(back->FNext_Specified);
    EXPECT_EQ(write(*back), xml);
}

TEST(SoapLiteralXml, TypeAttributeOnlyForADerivedObjectWithoutTheLiteralOption)
{
    THolder h;
    h.FItem = std::make_unique<TSpecialItem>();
    const QString withType = QString::fromUtf8(write(h));
    EXPECT_TRUE(withType.contains(QStringLiteral("xsi:type=\"NS1:Special\"")));
    EXPECT_EQ(dynamic_cast<TSpecialItem *>(read(withType.toUtf8())->FItem.get()) != nullptr, true);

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
    EXPECT_NO_THROW(read(deep(soap::kMaxXmlDepth - 1)));
    EXPECT_THROW(read(deep(soap::kMaxXmlDepth)), soap::ESOAPReadError);

    const QByteArray entity =
        R"(<?xml version="1.0"?><!DOCTYPE Holder [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<Holder><Item>&x;</Item></Holder>)";
    EXPECT_THROW(read(entity), soap::ESOAPReadError);
    EXPECT_THROW(read("<Holder><Item></Holder>"), soap::ESOAPReadError);
    EXPECT_THROW(read("<Other/>"), soap::ESOAPReadError);
    EXPECT_THROW(read(R"(<Holder count="many"/>)"), soap::ESOAPConvertError);
    EXPECT_THROW(read("<Holder><When>gisteren</When></Holder>"), soap::ESOAPConvertError);
}
