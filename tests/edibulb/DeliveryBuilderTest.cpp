// Building the delivery message of a note without the exchange window: the
// note's references, parties, lines and packings from the trade module's
// outbox datasets, the check of package lines and the attached PDF.
#include "edibulb/DeliveryBuilder.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeLog.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Table.h"
#include "tests/trade/TradeDb.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The outbox of the trade module on note N1: lots 1 (class 5; packings 10x20 and 5x20 at 1.50
// and 2x10) and 2 (packings 1x10, 1x10 and 3x10), both of lot 11 of letter KB1.
class DeliveryBuilderTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        // A fatal assertion in the base ends only the base method, so this check is needed to stop
        // here before the zone is replaced.
        if (HasFatalFailure()) return;
        // The zone is a shared setting that outlives the test. It is kept for TearDown and then
        // fixed, so that message times do not depend on the machine.
        m_zone = EDIbulbTimeZone();
        EDIbulbTimeZone() = QTimeZone(QByteArrayLiteral("Europe/Amsterdam"));
    }
    void TearDown() override
    {
        EDIbulbTimeZone() = m_zone;
        TradeDbTest::TearDown();
    }

    // The notes are opened and placed on the wanted record before the lots and package lines are
    // opened, so those two open with the note current. Returns the lots, which stay owned by the
    // module; the package lines are taken from module() by the caller. Locate is checked with
    // EXPECT, as ASSERT cannot be used in a function that returns a value.
    TDataSet &openNote(int id)
    {
        TAflevDMod &m = module();
        m.qryOutboxNotas->Open();
        EXPECT_TRUE(m.qryOutboxNotas->Locate(QStringLiteral("ID"), id));
        m.qryOutboxNotaPartijen->Open();
        m.tbOutboxNotaPartijregels->Open();
        return *m.qryOutboxNotaPartijen;
    }

    // Header data given by hand rather than read from the note record. It has two letters, to show
    // the order of the references, and an ampersand in the own name, to show how such a character
    // is passed on.
    static TDeliveryNote note()
    {
        TDeliveryNote n;
        n.Notanr = QStringLiteral("N1");
        n.DocStatus = QStringLiteral("9");
        n.LevDate = TDateTime::fromQDate(QDate(2024, 4, 1));
        n.AgentGLN = QStringLiteral("8710000000009");
        n.AgentName = QStringLiteral("Veiling X");
        n.SellerGLN = QStringLiteral("8710000000002");
        n.BuyerGLN = QStringLiteral("8710000000001");
        n.OwnName = QStringLiteral("Kweker & Zn");
        n.Koopbrieven = {QStringLiteral("KB1"), QStringLiteral("KB6")};
        return n;
    }

    // Takes the place of the clock in the builder, so the time in the message is known beforehand.
    static TDateTime fixedNow()
    {
        return TDateTime::fromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30)));
    }

    // The builder writes to it while it works, and the test reads its lines afterwards.
    TLinesLog log;

private:
    QTimeZone m_zone;
};

// An absent number becomes an empty string, so a comparison fails with a message instead of
// following a null pointer.
QString decimal(const std::unique_ptr<soap::TXSDecimal> &d)
{
    return d ? d->DecimalString() : QString();
}

} // namespace

TEST_F(DeliveryBuilderTest, BuildsTheDeliveryOfANoteFromItsData)
{
    TDataSet &lots = openNote(1);
    TDeliveryBuilder builder(log, fixedNow);
    const auto delivery = builder.Build(note(), lots, *module().tbOutboxNotaPartijregels);

    ASSERT_TRUE(delivery->FDeliveryID);
    EXPECT_EQ(delivery->FDeliveryID->FText, QStringLiteral("N1"));
    EXPECT_EQ(delivery->FDeliveryID->FschemeDataURI, QStringLiteral("8710000000002"));
    // Both sides use the same formatting function, so this checks that the given clock is used,
    // not how the time is written.
    EXPECT_EQ(delivery->FDeliveryDateTime->FText, EDIbulbMsgDateTimeStr(fixedNow()));
    EXPECT_EQ(delivery->FDocumentType->FText, QStringLiteral("351"));
    // Order and order response of each letter, in the letters' order.
    QStringList refs;
    // Each letter gives two references that share its number and differ in scheme name, so two
    // letters make four entries.
    for (const auto &r : delivery->FReferencedDocument)
        refs << r->FIssuerAssignedID->FText + QLatin1Char('/') + r->FIssuerAssignedID->FschemeName;
    EXPECT_EQ(refs, (QStringList{QStringLiteral("KB1/ON"), QStringLiteral("KB1/POR"),
                                 QStringLiteral("KB6/ON"), QStringLiteral("KB6/POR")}));
    ASSERT_TRUE(delivery->FSellerParty && delivery->FSellerParty->FName_);
    // The name is wrapped as CDATA with its ampersand left as it is, not written as an entity.
    EXPECT_EQ(delivery->FSellerParty->FName_->FText, QStringLiteral("<![CDATA[Kweker & Zn]]>"));
    EXPECT_EQ(delivery->FBuyerParty->FPrimaryID->FText, QStringLiteral("8710000000001"));

    // A line per lot with its quantity summed over its packings, in the note's lot order.
    ASSERT_EQ(delivery->FDeliveryLine.size(), 2u);
    const DeliveryLineType &first = *delivery->FDeliveryLine[0];
    EXPECT_EQ(first.FDeliveryLineID->FText, QStringLiteral("1"));
    // 10 x 20 + 5 x 20 + 2 x 10 = 320.
    EXPECT_EQ(decimal(first.FOrderedQuantity->FText), QStringLiteral("320"));
    // The letter of the line comes from the lot sold, so KB6, named in the header, plays no part
    // here.
    EXPECT_EQ(first.FReferencedDocument.front()->FIssuerAssignedID->FText, QStringLiteral("KB1"));
    QStringList characteristics;
    for (const auto &c : first.FProduct->FApplicableGoodsCharacteristics)
        characteristics << c->FTypeCode.front()->FText + QLatin1Char('=') + c->FValueCode->FText;
    // Looks for the class among the characteristics and allows others beside it.
    EXPECT_TRUE(characteristics.contains(QStringLiteral("E03=5"))) << characteristics.join(',').toStdString();
    ASSERT_EQ(first.FDeliveryDetails.size(), 1u);
    const DeliveryDetailsType &details = *first.FDeliveryDetails.front();
    EXPECT_EQ(details.FDeliveryDate->FText, QStringLiteral("20240401"));
    ASSERT_EQ(details.FPacking.size(), 3u);
    // For the packing 10x20 this is the 20, not the number of packages, which the log below shows
    // as 10.
    EXPECT_EQ(decimal(details.FPacking[0]->FPackageQuantity->FText), QStringLiteral("20"));
    ASSERT_TRUE(details.FPacking[0]->FPackagePrice);
    EXPECT_EQ(decimal(details.FPacking[0]->FPackagePrice->FChargeAmount->FText), QStringLiteral("1.5"));
    // The third packing has no price, and then the whole price element is left out rather than
    // sent as zero.
    EXPECT_FALSE(details.FPacking[2]->FPackagePrice);
    EXPECT_EQ(details.FPacking[2]->FPackingLoadCode->FText, QStringLiteral("5"));
    const DeliveryLineType &second = *delivery->FDeliveryLine[1];
    // 10 + 10 + 3 x 10 = 50. The two equal packings of 1x10 are not merged, so three remain.
    EXPECT_EQ(decimal(second.FOrderedQuantity->FText), QStringLiteral("50"));
    EXPECT_EQ(second.FDeliveryDetails.front()->FPacking.size(), 3u);

    // A sample of the log, without a check of the order; the leading blanks are part of the text
    // sought.
    for (const char *line :
         {"Notanr: N1", "Van koopbrief: KB6", "IVB: Veiling X", "Verkoper GLN: 8710000000002",
          "Koper GLN: 8710000000001", "Aantal leveringspartijen: 2", "  Klassecode: 5",
          "    Aantal partijregels: 3", "        Fustprijs: 1.5 aantal: 10 unitcode: 11"})
        EXPECT_TRUE(log.Lines.contains(QLatin1String(line))) << line;
}

TEST_F(DeliveryBuilderTest, ALotWithoutPackageLinesStopsTheNote)
{
    // Both lots of the note have package lines at this point, so the check must pass; an exception
    // here would fail the test.
    TDeliveryBuilder::CheckPackageLines(openNote(1), QStringLiteral("N1"));
    exec(QStringLiteral(
        "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR) VALUES (110, 12, 1, 3)"));
    // The dataset is open already and has to be read again to contain the new lot.
    module().qryOutboxNotaPartijen->Refresh();
    try {
        TDeliveryBuilder::CheckPackageLines(*module().qryOutboxNotaPartijen, QStringLiteral("N1"));
        FAIL() << "passed";
    } catch (const EQuivaneError &e) {
        // The message names the lot by its number 3, not by its key 110, and the note by the text
        // passed in.
        EXPECT_EQ(e.message(), QStringLiteral("Notapartij 3 van Nota N1 heeft geen partijregels"));
    }
}

TEST_F(DeliveryBuilderTest, ThePdfIsAttachedWithItsNameAndBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Levnota_1.pdf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 N1");
    // Closing writes out the buffered bytes; AttachPdf reads the file by its path.
    f.close();
    DeliveryType2 delivery;
    // The delivery is empty and Build has not run, so attaching does not depend on it.
    TDeliveryBuilder(log).AttachPdf(delivery, path);
    ASSERT_EQ(delivery.FDeliveryDocument.size(), 1u);
    const DocumentType2 &doc = *delivery.FDeliveryDocument.front();
    EXPECT_EQ(doc.FNameText->FText, QStringLiteral("LEVERING"));
    ASSERT_EQ(doc.FAttachedBinaryFile.size(), 1u);
    // The name without its folder, so the local path does not get into the message.
    EXPECT_EQ(doc.FAttachedBinaryFile.front()->FFileName->FText, QStringLiteral("Levnota_1.pdf"));
    // The bytes are held as read, with no encoding at this level. The content is no complete PDF,
    // so attaching does not look at its structure.
    EXPECT_EQ(doc.FAttachedBinaryFile.front()->FIncludedBinaryObject->FText, QByteArray("%PDF-1.4 N1"));
}
