// Storing fetched orders without the exchange window: one order with its lots,
// conditions, stock and attachment in the caller's transaction, read back after
// the commit; a rollback leaves nothing; a bad order is refused with its error
// and leaves nothing of itself in the transaction.
#include "edibulb/OrderStore.h"
#include "bindings/edibulb/EDIbulbTypes.h"
#include "core/QVglobal.h"
#include "edibulb/EDIbulbTexts.h"
#include "edibulb/ExchangeLog.h"
#include "platform/base/Errors.h"
#include "platform/fb/FbTransaction.h"
#include "platform/format/ConvertError.h"
#include "tests/trade/TradeDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace {

// Serves the binding types whose FText takes a QString. Quantities and binary objects hold other
// types there, which is why fullOrder fills those by hand.
template <class T = IDType> std::unique_ptr<T> text(const QString &value)
{
    auto t = std::make_unique<T>();
    t->FText = value;
    return t;
}

// A characteristic carries its value either as text or as a code: ("E10", {"2031"}) gives a text,
// ("E03", {}, "5") a code. Without a code FValueCode stays null, which differs from an empty code.
std::unique_ptr<CharacteristicType> characteristic(const char *type, const QStringList &values = {},
                                                   const char *code = nullptr)
{
    auto c = std::make_unique<CharacteristicType>();
    c->FTypeCode.push_back(text<CodeType>(QLatin1String(type)));
    for (const QString &v : values)
        c->FValueText.push_back(text<TextType2>(v));
    if (code) c->FValueCode = text<CodeType>(QLatin1String(code));
    return c;
}

// An order of the harvest year 2031 with letter condition 5 and one line: product 1002 (no
// cultivar yet) in size 10 with lot condition 6 and payment condition 7, and an attached PDF.
std::unique_ptr<OrderType> fullOrder(const QString &id)
{
    auto o = std::make_unique<OrderType>();
    o->FOrderID = text(id);
    o->FOrderDateTime = text<DateTimeType>(QStringLiteral("20240110120000+01:00"));
    // At +01:00 this is 10:00 Amsterdam winter time on 20 January. It is later than the agent
    // row's 15 January, so storing the order has to move that row's time forward.
    o->FMutationDateTime = text<DateTimeType>(QStringLiteral("20240120100000+01:00"));
    o->FDocumentStatus = text<CodeType>(QStringLiteral("9"));
    o->FDocumentType = text<CodeType>(QStringLiteral("220"));
    o->FTradingTerms.push_back(characteristic("E10", {QStringLiteral("2031")}));
    // The place of an E03 decides where its code lands: here, on the order, it belongs to the
    // letter, while the one on the product below belongs to the lot.
    o->FTradingTerms.push_back(characteristic("E03", {}, "5"));
    auto line = std::make_unique<OrderLineType>();
    line->FOrderLineID = text(QStringLiteral("1"));
    line->FProduct = std::make_unique<ProductType2>();
    line->FProduct->FIndustryAssignedID = text(QStringLiteral("1002"));
    line->FProduct->FApplicableGoodsCharacteristics.push_back(characteristic("E02", {}, "10"));
    line->FProduct->FApplicableGoodsCharacteristics.push_back(characteristic("E03", {}, "6"));
    line->FQuantity = std::make_unique<QuantityType>();
    // Together with unit code 18, thousands of pieces, 2,5 becomes a sold quantity of 2500. The
    // comma is the decimal sign of this text.
    line->FQuantity->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("2,5"));
    line->FQuantity->FunitCode = QStringLiteral("18");
    auto pay = std::make_unique<PaymentTerms>();
    pay->FCharacteristic.push_back(characteristic("E13", {}, "7"));
    line->FPaymentTerms.push_back(std::move(pay));
    o->FOrderLine.push_back(std::move(line));
    auto doc = std::make_unique<DocumentType2>();
    auto file = std::make_unique<BinaryFileType>();
    file->FIncludedBinaryObject = std::make_unique<BinaryObjectType2>();
    // The order's number is part of the content, so a test can tell whose attachment it reads.
    file->FIncludedBinaryObject->FText = QByteArray("%PDF-1.4 ") + id.toUtf8();
    doc->FAttachedBinaryFile.push_back(std::move(file));
    o->FOrderDocument.push_back(std::move(doc));
    return o;
}

// Gives the store surroundings in which results can be predicted: a fixed time zone, known
// sequences, a temporary attachments folder and a clock that stands still. The zone and the folder
// are globals, so their earlier values are kept here and put back in TearDown.
class OrderStoreTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        TradeDbTest::SetUp();
        if (HasFatalFailure()) return;
        m_zone = EDIbulbTimeZone();
        EDIbulbTimeZone() = QTimeZone(QByteArrayLiteral("Europe/Amsterdam"));
        // The same moment as AgentMutation in storeSettings, so the row and the settings agree
        // before an order is stored.
        exec(QStringLiteral("UPDATE IVBS SET MUTATIONDATETIME = '2024-01-15 10:00:00' WHERE ID = 9"));
        // The seeded rows carry their own ids.
        for (const char *gen :
             {"CDATA_ID_GEN", "CSIZES_ID_GEN", "KBRIEVEN_ID_GEN", "KBPARTIJEN_ID_GEN", "KB_CONDITIES_ID_GEN",
              "KBP_CONDITIES_ID_GEN", "KBP_PAYCONDITIES_ID_GEN", "QUIVANEMASTER_ID_GEN"})
            exec(QStringLiteral("ALTER SEQUENCE %1 RESTART WITH 1000").arg(QLatin1String(gen)));
        ASSERT_TRUE(dir.isValid());
        m_folder = OrderAttachmentsFolder;
        OrderAttachmentsFolder = dir.path();
    }
    void TearDown() override
    {
        OrderAttachmentsFolder = m_folder;
        EDIbulbTimeZone() = m_zone;
        TradeDbTest::TearDown();
    }

    // The agent party Veiling X (row 9) asked in the sale role, the current list 100.
    static TOrderStoreSettings storeSettings(int listMethod = 1)
    {
        TOrderStoreSettings s;
        // With 1 a new letter goes to the list of the order's year, which is added when it is not
        // there; with 0 it goes to CurrentList.
        s.ListMethod = listMethod;
        s.CurrentList = 100;
        s.AgentRowID = 9;
        s.AgentGLN = Agent9;
        s.AgentName = QStringLiteral("Veiling X");
        s.AgentMutation = TDateTime::fromQDateTime(QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
        // Answers 3 for the agent's number alone, so a PAYCONDINDEX of 3 on a stored lot proves
        // that this party was asked about.
        s.StandardPayCondIndex = [](qint64 gln) { return gln == Agent9 ? 3 : 0; };
        // A fixed moment, so that MSGDATETIME can be compared exactly.
        s.Now = [] { return TDateTime::fromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30))); };
        return s;
    }

    QVariant one(const QString &sql) { return committed(sql); }
    // Looks in the folder named after the agent party and includes hidden files, so that one still
    // under a temporary name cannot be overlooked. A folder that does not exist gives an empty
    // list.
    QStringList agentFiles() const
    {
        return QDir(dir.path() + QStringLiteral("/Veiling X"))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
    // Collects for the whole test, so after several orders it holds the lines of each of them.
    TLinesLog log;

private:
    QTimeZone m_zone;
    QString m_folder;
};

} // namespace

TEST_F(OrderStoreTest, AnOrderStoredInTheCallersTransactionIsReadBackAfterItsCommit)
{
    TFbTransaction tr(conn);
    tr.start();
    TStoredOrder stored;
    {
        TOrderStore store(tr, storeSettings(), log);
        stored = store.Store(*fullOrder(QStringLiteral("S1")), nullptr, 1);
        EXPECT_TRUE(store.Advanced());
        // Nothing shows outside the transaction before its commit.
        EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'S1'")).toInt(), 0);
        // The commit comes first. Until PublishFiles the attachment has only its temporary name,
        // so no PDF can stand under its final name for a letter that was not committed.
        tr.commit();
        store.PublishFiles();
    }
    EXPECT_TRUE(stored.added);
    EXPECT_TRUE(stored.newList);
    EXPECT_EQ(stored.listYear, 2031);

    // The letter in the new list of its year, with the new-letter defaults and its condition.
    const QString kb = QStringLiteral(" FROM KBRIEVEN WHERE KOOPBRIEFNR = 'S1'");
    // Proves that the returned id is that of the stored row, on which the queries for the
    // conditions and the lot depend.
    EXPECT_EQ(one(QStringLiteral("SELECT ID") + kb).toLongLong(), stored.letterID);
    EXPECT_EQ(
        one(QStringLiteral("SELECT Q.SCHEDULE FROM QUIVANEMASTER Q JOIN KBRIEVEN K ON K.ID_QVMASTER = Q.ID "
                           "WHERE K.KOOPBRIEFNR = 'S1'"))
            .toString(),
        QStringLiteral("Lijst 2031"));
    EXPECT_EQ(one(QStringLiteral("SELECT TRANSACTIONTYPE") + kb).toInt(), 0);
    EXPECT_EQ(one(QStringLiteral("SELECT UITEIGENP_AREAUNIT") + kb).toInt(), 2);
    EXPECT_EQ(one(QStringLiteral("SELECT AGENTPARTY") + kb).toLongLong(), Agent9);
    EXPECT_EQ(one(QStringLiteral("SELECT MSGDATETIME") + kb).toDateTime(),
              QDateTime(QDate(2024, 2, 1), QTime(9, 30)));
    EXPECT_EQ(one(QStringLiteral("SELECT PDF_FILENAME") + kb).toString(), QStringLiteral("S1.pdf"));
    EXPECT_EQ(one(QStringLiteral("SELECT LIST(CODE) FROM KB_CONDITIES WHERE ID_KOOPBRIEF = %1")
                      .arg(stored.letterID))
                  .toString(),
              QStringLiteral("5"));

    // The lot with the new-lot defaults (the agent party's payment condition) and the order's values.
    const QString lot = QStringLiteral(" FROM KBPARTIJEN WHERE ID_KOOPBRIEF = %1").arg(stored.letterID);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*)") + lot).toInt(), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT KBPARTIJNR") + lot).toInt(), 1);
    // Two different things: 3 is the default index that comes from the agent party, while the
    // order's own payment condition 7 is stored as a row in KBP_PAYCONDITIES.
    EXPECT_EQ(one(QStringLiteral("SELECT PAYCONDINDEX") + lot).toInt(), 3);
    // 2.5 times a thousand, from the unit code 18 of the order line.
    EXPECT_EQ(one(QStringLiteral("SELECT QTYVERKOCHT") + lot).toDouble(), 2500);
    EXPECT_EQ(one(QStringLiteral("SELECT PRICEUNITCODE") + lot).toInt(), 11);
    EXPECT_EQ(one(QStringLiteral("SELECT SIZECODE") + lot).toInt(), 10);
    EXPECT_EQ(one(QStringLiteral("SELECT OOGSTJAAR") + lot).toInt(), 2031);
    // Used as a single value, which works because the letter was shown above to have exactly one
    // lot.
    const QString lotId = QStringLiteral("(SELECT ID") + lot + QLatin1Char(')');
    EXPECT_EQ(
        one(QStringLiteral("SELECT LIST(CODE) FROM KBP_CONDITIES WHERE ID_KBPARTIJEN = ") + lotId).toString(),
        QStringLiteral("6"));
    EXPECT_EQ(one(QStringLiteral("SELECT LIST(CODE) FROM KBP_PAYCONDITIES WHERE ID_KBPARTIJEN = ") + lotId)
                  .toString(),
              QStringLiteral("7"));

    // Stock: the cultivar of the new code with the lot's size; the agent party's time moved.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM CSIZES S JOIN CDATA C ON C.ID = S.IDCDATA WHERE "
                                 "C.BOLPRODUCTCODE = 1002 AND S.SIZECODE = 10 AND C.ACTIVE = 1"))
                  .toInt(),
              1);
    EXPECT_EQ(one(QStringLiteral("SELECT MUTATIONDATETIME FROM IVBS WHERE ID = 9")).toDateTime(),
              QDateTime(QDate(2024, 1, 20), QTime(10, 0)));

    // The attachment under its own name, and the log as the window shows it.
    ASSERT_EQ(agentFiles(), QStringList{QStringLiteral("S1.pdf")});
    QFile pdf(dir.path() + QStringLiteral("/Veiling X/S1.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), QByteArray("%PDF-1.4 S1"));
    // Checks that these lines are present, not their order or what stands between them.
    for (const char *line : {"Order #1", "Nieuwe lijst \"Lijst 2031\" voor oogstjaar 2031 toegevoegd !!!!",
                             "Orderregel #1  (toevoegen)", "Koopbrief PDF bestand opgeslagen in:"})
        EXPECT_TRUE(log.Lines.contains(QLatin1String(line))) << line;
}

TEST_F(OrderStoreTest, ARollbackOfTheCallersTransactionLeavesNothing)
{
    {
        TFbTransaction tr(conn);
        tr.start();
        // Declared after the transaction and therefore destroyed before it.
        TOrderStore store(tr, storeSettings(), log);
        store.Store(*fullOrder(QStringLiteral("S2")), nullptr, 1);
        EXPECT_EQ(agentFiles().size(), 1u); // under its temporary name
        // PublishFiles is not called after this, so the store is destroyed with its file
        // unpublished, and the temporary file must be gone once the block has ended.
        tr.rollback();
    }
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE KOOPBRIEFNR = 'S2'")).toInt(), 0);
    // Storing an order reaches beyond its letter: it adds a list for the year and a cultivar with
    // its size, and moves the agent party's time. Each of these has to be undone too.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM QUIVANEMASTER WHERE OOGSTJAAR = 2031")).toInt(), 0);
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM CDATA WHERE BOLPRODUCTCODE = 1002")).toInt(), 0);
    EXPECT_EQ(one(QStringLiteral("SELECT MUTATIONDATETIME FROM IVBS WHERE ID = 9")).toDateTime(),
              QDateTime(QDate(2024, 1, 15), QTime(10, 0)));
    EXPECT_TRUE(agentFiles().isEmpty()) << agentFiles().join(QLatin1Char(',')).toStdString();
    // The log must not claim a saved file either: the line about saving is written only when the
    // file is published.
    EXPECT_TRUE(log.Lines.contains(QStringLiteral("Koopbrief PDF bestand niet opgeslagen:")));
    EXPECT_FALSE(log.Lines.contains(QStringLiteral("Koopbrief PDF bestand opgeslagen in:")));
}

TEST_F(OrderStoreTest, ABadOrderGetsItsErrorAndLeavesNothingWhileTheTransactionGoesOn)
{
    struct Case
    {
        const char *name;
        // Spoils one thing in an order that is otherwise good, so the error can come from that
        // alone.
        std::function<void(OrderType &)> spoil;
        QString error;
    };
    const Case cases[] = {
        {"no number", [](OrderType &o) { o.FOrderID.reset(); },
         QStringLiteral("Order zonder OrderID geweigerd.")},
        {"number too long", [](OrderType &o) { o.FOrderID->FText = QStringLiteral("1234567890123456"); },
         QStringLiteral("Ordernummer 1234567890123456 is langer dan 15 tekens, order geweigerd.")},
        // The letter is written before its line is refused.
        {"line without product", [](OrderType &o) { o.FOrderLine.front()->FProduct.reset(); },
         QStringLiteral("Orderregel zonder product.")},
        {"product no number",
         [](OrderType &o) {
             o.FOrderLine.front()->FProduct->FIndustryAssignedID->FText = QStringLiteral("abc");
         },
         QStringLiteral("'abc' is geen geldig getal (productcode)")},
    };
    TFbTransaction tr(conn);
    tr.start();
    // One store and one transaction serve all the cases, so what a refused order wrote has to be
    // undone without rolling back the whole transaction.
    TOrderStore store(tr, storeSettings(), log);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto o = fullOrder(QStringLiteral("BAD"));
        c.spoil(*o);
        // Caught by hand because the exact text matters as well as the fact that it throws.
        // ADD_FAILURE only records the failure, so it does not end up in the handler below.
        try {
            store.Store(*o, nullptr, 1);
            ADD_FAILURE() << "stored";
        } catch (const std::exception &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.error);
        }
        // A refused order is no reason to stop: the store must still be usable for the next one.
        EXPECT_FALSE(store.Broken());
    }
    // A good order after them in the same transaction is all that lasts.
    store.Store(*fullOrder(QStringLiteral("GOOD")), nullptr, 2);
    tr.commit();
    store.PublishFiles();
    // Leaving out the lists 100 and 200 keeps the letters of the list made by this test, so a
    // leftover BAD would appear beside GOOD.
    EXPECT_EQ(
        one(QStringLiteral("SELECT LIST(KOOPBRIEFNR) FROM KBRIEVEN WHERE ID_QVMASTER NOT IN (100, 200)"))
            .toString(),
        QStringLiteral("GOOD"));
    // Looks for lots whose letter is gone, which is what an incomplete undo of a refused order
    // would leave.
    EXPECT_EQ(
        one(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN P LEFT JOIN KBRIEVEN K ON K.ID = P.ID_KOOPBRIEF "
                           "WHERE K.ID IS NULL"))
            .toInt(),
        0);
    // The refused orders asked for the year 2031 as well. A single list shows that none of them
    // left one of its own.
    EXPECT_EQ(one(QStringLiteral("SELECT COUNT(*) FROM QUIVANEMASTER WHERE OOGSTJAAR = 2031")).toInt(), 1);
    EXPECT_EQ(agentFiles(), QStringList{QStringLiteral("GOOD.pdf")});
}

TEST_F(OrderStoreTest, TheListMethodOfTheSettingsDecidesWhereANewLetterGoes)
{
    struct Case
    {
        int method;
        // Each case commits its letter, so the numbers must differ for the query to find the right
        // one.
        const char *number;
        const char *list;
    };
    // Both orders are for 2031. Method 0 still puts the letter in the current list, and only
    // method 1 looks at the year.
    const Case cases[] = {{0, "M0", "Lijst A"}, {1, "M1", "Lijst 2031"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        TFbTransaction tr(conn);
        tr.start();
        TOrderStore store(tr, storeSettings(c.method), log);
        store.Store(*fullOrder(QLatin1String(c.number)), nullptr, 1);
        tr.commit();
        store.PublishFiles();
        EXPECT_EQ(
            one(QStringLiteral("SELECT Q.SCHEDULE FROM QUIVANEMASTER Q JOIN KBRIEVEN K ON K.ID_QVMASTER = "
                               "Q.ID WHERE K.KOOPBRIEFNR = '%1'")
                    .arg(QLatin1String(c.number)))
                .toString(),
            QLatin1String(c.list));
    }
}

// The mapping of an order line to its lot's values, without the database: which columns a
// line gives, with the order's year and delivery-date type as defaults, and its size.
TEST(LotValuesOfTest, ALineGivesItsLotsColumnsConditionsAndSize)
{
    struct Case
    {
        const char *what;
        std::function<void(OrderLineType &)> make;
        // Minus one means that the order gives none. The two are treated differently: without a
        // year OOGSTJAAR is not written at all, while LEVDATETIMETYPE is written as -1.
        int year, levType;
        // A selection: a line may write further columns without failing the case.
        std::map<QString, QVariant> columns; // columns that must hold these values
        QStringList absent;                  // columns the line must not write
        // Empty when the line gives no size code. zeroSize then tells whether that means size
        // zero: it does for the line with condition 1294, and not for the one that simply has no
        // size.
        std::optional<int> size;
        bool zeroSize;
        // E03 codes end up in codes whether they stand on the product or in the trading terms; E13
        // codes from the payment terms go to payCodes.
        std::vector<int> codes, payCodes;
    };
    const auto goods = [](OrderLineType &l, std::unique_ptr<CharacteristicType> c) {
        l.FProduct->FApplicableGoodsCharacteristics.push_back(std::move(c));
    };
    const Case cases[] = {
        {"pieces by the thousand with a size and the order's year",
         [&](OrderLineType &l) {
             // Gives 2.5 x 1000 = 2500 in QTYVERKOCHT, while SELLUNITQTY keeps the 2.5 as ordered.
             l.FQuantity->FunitCode = QStringLiteral("18");
             goods(l, characteristic("E02", {}, "12"));
         },
         2031,
         -1,
         {{"SELLUNITQTY", 2.5},
          {"QTYVERKOCHT", 2500.0},
          {"QTYUNIT", 1},
          {"OOGSTJAAR", 2031},
          {"LEVDATETIMETYPE", -1},
          {"PRICEUNITCODE", 11},
          {"PARTIJDOCSTATUS", 9}},
         {"SELLUNITPRICE"},
         12,
         false,
         {},
         {}},
        {"kilograms by the hundred, the line's own year over the order's, a free size",
         [&](OrderLineType &l) {
             // Gives 2.5 x 100 = 250.
             l.FQuantity->FunitCode = QStringLiteral("19");
             goods(l, characteristic("E10", {QStringLiteral("2029")}));
             goods(l, characteristic("E03", {}, "1294"));
         },
         2031,
         2,
         {{"QTYVERKOCHT", 250.0}, {"OOGSTJAAR", 2029}, {"LEVDATETIMETYPE", 2}},
         {},
         std::nullopt,
         true,
         {1294},
         {}},
        {"packages, no year at all, payment and trading conditions apart",
         [&](OrderLineType &l) {
             // For packages QTYUNIT is 0 and the code itself is kept as SELLUNITCODE.
             l.FQuantity->FunitCode = QStringLiteral("6");
             auto pay = std::make_unique<PaymentTerms>();
             pay->FCharacteristic.push_back(characteristic("E13", {}, "7"));
             l.FPaymentTerms.push_back(std::move(pay));
             l.FTradingTerms.push_back(characteristic("E03", {}, "8"));
         },
         -1,
         -1,
         {{"QTYUNIT", 0}, {"SELLUNITCODE", 6}},
         {"OOGSTJAAR"},
         std::nullopt,
         false,
         {8},
         {7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OrderLineType line;
        line.FOrderLineID = text(QStringLiteral("3"));
        line.FProduct = std::make_unique<ProductType2>();
        line.FProduct->FIndustryAssignedID = text(QStringLiteral("1001"));
        line.FQuantity = std::make_unique<QuantityType>();
        line.FQuantity->FText = std::make_unique<soap::TXSDecimal>(QStringLiteral("2,5"));
        // Runs after the common parts are in place, because the cases reach into FProduct and
        // FQuantity without testing them.
        c.make(line);
        TLinesLog log;
        // The name lookup is passed in as a function, which is what lets this mapping run without
        // a database.
        const TLotValues v = LotValuesOf(line, c.year, c.levType, log,
                                         [](int code) { return QStringLiteral("naam %1").arg(code); });
        EXPECT_EQ(v.Number, 3);
        EXPECT_EQ(v.ProductCode, 1001);
        std::map<QString, QVariant> written;
        // Turned into a map for lookup by name; if a column were given twice, the last value would
        // count.
        for (const auto &[name, value] : v.Columns)
            written[name] = value;
        for (const auto &[name, value] : c.columns) {
            // Asserted first, because indexing the map with a missing name would add an empty
            // value and blur the cause.
            ASSERT_TRUE(written.count(name)) << name.toStdString();
            EXPECT_EQ(written[name], value) << name.toStdString();
        }
        for (const QString &name : c.absent)
            EXPECT_FALSE(written.count(name)) << name.toStdString();
        // These are not part of the mapping's columns: the size and the lot number come back in
        // members of their own, and the mapping is given no ids to write.
        for (const char *name : {"ID", "ID_KOOPBRIEF", "SIZECODE", "KBPARTIJNR"})
            EXPECT_FALSE(written.count(QLatin1String(name))) << name;
        EXPECT_EQ(v.SizeCode, c.size);
        EXPECT_EQ(v.SizeZeroIfNone, c.zeroSize);
        EXPECT_EQ(v.Codes, c.codes);
        EXPECT_EQ(v.PayCodes, c.payCodes);
        EXPECT_TRUE(log.Lines.contains(QStringLiteral("Productcode en naam: 1001  naam 1001")));
    }
    // A line the lot number cannot hold is refused before anything is read.
    OrderLineType far;
    // Fits an int, but not 16 bits, signed or unsigned.
    far.FOrderLineID = text(QStringLiteral("70000"));
    far.FProduct = std::make_unique<ProductType2>();
    TLinesLog log;
    // The line has no quantity and no product number, and the name lookup is empty, so the refusal
    // has to come before any of them is used. The empty log confirms it.
    EXPECT_THROW(LotValuesOf(far, -1, -1, log, {}), EQuivaneError);
    EXPECT_TRUE(log.Lines.isEmpty());
}
