// The four requests and four responses the program exchanges, with every member
// they can carry, against the texts kept in golden/. QUIVANE_WRITE_GOLDEN=1 writes
// the texts anew instead (to be read and checked before they are committed).
#include "TreeTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace EdibulbTest;

namespace {

// Three orders or deliveries, several lines and terms, wrapped and inline characteristics.
const QHash<QString, int> kCounts = {
    {QStringLiteral("Order"), 3},           {QStringLiteral("OrderResponse"), 3},
    {QStringLiteral("DeliveryConfirm"), 3}, {QStringLiteral("OrderLine"), 2},
    {QStringLiteral("DeliveryLine"), 2},    {QStringLiteral("PaymentTerms"), 2},
    {QStringLiteral("DeliveryTerms"), 2},   {QStringLiteral("TradingTerms"), 3},
    {QStringLiteral("Characteristic"), 2},  {QStringLiteral("DeliveryDetails"), 2},
};

void checkGolden(const soap::TClassInfo &cls, const char *name)
{
    SCOPED_TRACE(name);
    TreeFiller filler(kCounts);
    const auto tree = filler.Make(cls, QString::fromLatin1(name));
    const QByteArray xml = Write(*tree);
    QFile file(GoldenPath(name));
    if (qEnvironmentVariableIntValue("QUIVANE_WRITE_GOLDEN")) {
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GoldenPath(name).toStdString();
    const QByteArray golden = file.readAll();
    EXPECT_EQ(xml, golden);
    const auto back = soap::ReadLiteralXml(golden, cls, Registry());
    EXPECT_EQ(TreeDifference(tree.get(), back.get()).toStdString(), "");
}

} // namespace

TEST(EdibulbGolden, Requests)
{
    checkGolden(PutDeliveryRequest::ClassInfo, "PutDeliveryRequest");
    checkGolden(GetDeliveryConfirmRequest::ClassInfo, "GetDeliveryConfirmRequest");
    checkGolden(GetOrderRequest::ClassInfo, "GetOrderRequest");
    checkGolden(GetOrderResponseRequest::ClassInfo, "GetOrderResponseRequest");
}

TEST(EdibulbGolden, Responses)
{
    checkGolden(PutDeliveryResponse::ClassInfo, "PutDeliveryResponse");
    checkGolden(GetDeliveryConfirmResponse::ClassInfo, "GetDeliveryConfirmResponse");
    checkGolden(GetOrderResponse::ClassInfo, "GetOrderResponse");
    checkGolden(GetOrderResponseResponse::ClassInfo, "GetOrderResponseResponse");
}
