// Keys, cascades, computed columns and checks of the shipped schema, on a
// real embedded database.
#include "tests/db/Isql.h"
#include "tests/support/FreshDatabase.h"

#include <gtest/gtest.h>

namespace {

// One list (1, shipped), a sales letter with one lot, a delivery note with the
// lot delivered in one package line, and the conditions of letter and lot.
const char *const kTradeRows =
    "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, AGENTPARTY) VALUES (10, 1, 'KB1', "
    "0, 0);\n"
    "INSERT INTO KB_CONDITIES (ID_KOOPBRIEF, CODE) VALUES (10, 5);\n"
    "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (20, 10, 1);\n"
    "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR) VALUES (21, 10, 2);\n"
    "INSERT INTO KBP_CONDITIES (ID_KBPARTIJEN, CODE) VALUES (20, 7);\n"
    "INSERT INTO KBP_PAYCONDITIES (ID_KBPARTIJEN, CODE) VALUES (20, 3);\n"
    "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (30, 1, 'N1', 0);\n"
    "INSERT INTO LEVPARTIJEN (ID, ID_LEVNOTAS, ID_KBPARTIJEN, PARTIJNR) VALUES (40, 30, 20, 1);\n"
    "INSERT INTO LEVPARTIJEN (ID, ID_LEVNOTAS, ID_KBPARTIJEN, PARTIJNR) VALUES (41, 30, 21, 2);\n"
    "INSERT INTO LEVPARTIJREGELS (ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) VALUES (40, 1, "
    "800, 2, 500);\n"
    "INSERT INTO CDATA (ID, BOLPRODUCTCODE, ACTIVE) VALUES (50, 1234, 1);\n"
    "INSERT INTO CSIZES (IDCDATA, SIZECODE) VALUES (50, 12);\n";

// Folds eleven row counts into one line of text; RDB$DATABASE has exactly one record, so one row
// comes back. A number is known only by its position, so a table added or moved here shifts the
// expected strings of the cascade test as well: lots are the fourth number, package lines the
// ninth.
const char *const kCounts =
    "SELECT (SELECT COUNT(*) FROM QUIVANEMASTER) || ' ' || (SELECT COUNT(*) FROM KBRIEVEN) || ' '"
    " || (SELECT COUNT(*) FROM KB_CONDITIES) || ' ' || (SELECT COUNT(*) FROM KBPARTIJEN) || ' '"
    " || (SELECT COUNT(*) FROM KBP_CONDITIES) || ' ' || (SELECT COUNT(*) FROM KBP_PAYCONDITIES) || ' '"
    " || (SELECT COUNT(*) FROM LEVNOTAS) || ' ' || (SELECT COUNT(*) FROM LEVPARTIJEN) || ' '"
    " || (SELECT COUNT(*) FROM LEVPARTIJREGELS) || ' ' || (SELECT COUNT(*) FROM CDATA) || ' '"
    " || (SELECT COUNT(*) FROM CSIZES) FROM RDB$DATABASE;";

// The fresh database already holds list 1, so rows can point at ID_QVMASTER 1 without inserting
// it. Each helper call is a separate isql run on dbPath(): what a test builds up is kept in the
// database file between runs, not in an open connection.
class SchemaRulesTest : public FreshDatabaseTest
{
protected:
    // For statements that must succeed. ASSERT_TRUE leaves just this helper, so after a failure
    // the test body goes on and later expectations may fail as a consequence; the first message is
    // the one to read.
    void exec(const QString &sql)
    {
        const IsqlResult r = RunIsql(dbPath(), sql);
        ASSERT_TRUE(r.ok()) << sql.toStdString() << "\n" << r.errors.toStdString();
    }
    // The statement is refused; the engine's text names the violated rule.
    void refused(const QString &sql, const QString &rule)
    {
        // A failing exit code alone would also accept a statement with a typing error, so the
        // error text has to contain the rule too. Both checks are EXPECT, so one run can report
        // both.
        const IsqlResult r = RunIsql(dbPath(), sql);
        EXPECT_NE(r.exitCode, 0) << sql.toStdString();
        EXPECT_TRUE(r.errors.contains(rule)) << sql.toStdString() << "\n" << r.errors.toStdString();
    }
};

} // namespace

TEST_F(SchemaRulesTest, DeletingARowRemovesTheRowsItOwns)
{
    // Expected counts follow the cascade through more than one level. Deleting lot 20 takes its
    // condition and pay condition (1 to 0), delivered lot 40 (2 to 1) and through that its package
    // line (1 to 0), while letter 10 and note 30 stay. Deleting the letter takes lots 20 and 21
    // and so both delivered lots, yet the note remains, empty.
    struct Case
    {
        // Written without the closing semicolon; the loop adds it when it builds the script.
        const char *remove;
        // State after the delete, in the order of kCounts.
        const char *counts; // lists letters letterconds lots lotconds lotpayconds notes delivered lines
                            // cultivars sizes
    } const cases[] = {
        {"DELETE FROM KBPARTIJEN WHERE ID = 20", "1 1 1 1 0 0 1 1 0 1 1"}, // lot: its deliveries go
        {"DELETE FROM KBRIEVEN WHERE ID = 10",
         "1 0 0 0 0 0 1 0 0 1 1"}, // letter: lots, conditions, deliveries
        {"DELETE FROM LEVNOTAS WHERE ID = 30", "1 1 1 2 1 1 0 0 0 1 1"}, // note: its delivered lots and lines
        {"DELETE FROM LEVPARTIJEN WHERE ID = 40",
         "1 1 1 2 1 1 1 1 0 1 1"},                                         // delivered lot: its package lines
        {"DELETE FROM CDATA WHERE (ACTIVE = 1)", "1 1 1 2 1 1 1 2 1 0 0"}, // cultivar: its sizes
        {"DELETE FROM QUIVANEMASTER WHERE ID = 1", "0 0 0 0 0 0 0 0 0 1 1"}, // list: its letters and notes
    };
    // One isql run a case (rows, counts, delete, counts): each start of the engine costs about a second.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remove);
        // A delete would spoil the start rows for the next case, so each case gets a database of
        // its own, C0.FDB to C5.FDB. The index comes from the address of c within the array, which
        // is why the loop has to bind c by reference.
        const QString db = MakeFreshDatabase(folder(), QStringLiteral("C%1.FDB").arg(&c - cases));
        // The inserts and the delete print no rows, so the script yields two lines: the counts
        // before and the counts after the delete.
        const QStringList counts = QueryRows(
            db, QString::fromLatin1(kTradeRows) + QString::fromLatin1(kCounts) +
                    QString::fromLatin1(c.remove) + QLatin1Char(';') + QString::fromLatin1(kCounts));
        // Must hold before the list is indexed below.
        ASSERT_EQ(counts.size(), 2) << counts.join(QLatin1Char('\n')).toStdString();
        // Proves the starting point first; without it a row that was never inserted would look
        // like one removed by the cascade.
        ASSERT_EQ(counts[0], QStringLiteral("1 1 1 2 1 1 1 2 1 1 1"));
        EXPECT_EQ(counts[1], QString::fromLatin1(c.counts));
    }
}

TEST_F(SchemaRulesTest, ChildRowsNeedTheirParent)
{
    // List 99 does not exist. The rule is matched by constraint name, so a refusal for another
    // reason does not pass.
    refused(QStringLiteral("INSERT INTO KBRIEVEN (ID_QVMASTER, KOOPBRIEFNR) VALUES (99, 'X');"),
            QStringLiteral("FK_KBRIEVEN_QVMASTER"));
    // The expected text is general here: it accepts the violation of a foreign key without telling
    // which of the two parents, note or lot, was missed.
    refused(
        QStringLiteral("INSERT INTO LEVPARTIJEN (ID_LEVNOTAS, ID_KBPARTIJEN, PARTIJNR) VALUES (1, 1, 1);"),
        QStringLiteral("FOREIGN KEY"));
}

TEST_F(SchemaRulesTest, PricePerPieceFollowsThePriceUnit)
{
    // Lots 1 to 3 have units 18, 19 and 11, lot 4 has no unit and lot 5 has a unit but no price,
    // so the known divisors, the fallback and both empty inputs are covered.
    exec(QStringLiteral("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, AGENTPARTY) "
                        "VALUES (10, 1, 'KB1', 0, 0);\n"
                        "INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, PRICEUNITCODE, SELLUNITPRICE) "
                        "VALUES (10, 1, 18, 250);\n"
                        "INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, PRICEUNITCODE, SELLUNITPRICE) "
                        "VALUES (10, 2, 19, 250);\n"
                        "INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, PRICEUNITCODE, SELLUNITPRICE) "
                        "VALUES (10, 3, 11, 250);\n"
                        "INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, PRICEUNITCODE, SELLUNITPRICE) "
                        "VALUES (10, 4, NULL, 250);\n"
                        "INSERT INTO KBPARTIJEN (ID_KOOPBRIEF, KBPARTIJNR, PRICEUNITCODE, SELLUNITPRICE) "
                        "VALUES (10, 5, 18, NULL);\n"));
    // Unit 18 divides by 1000 (250 gives 0.2500) and 19 by 100 (2.5000); another or empty unit
    // keeps the price, with factor 1. Lot 5 has an empty price per piece but still its factor
    // 1000. COALESCE turns that empty value into -1, since joining NULL with || would empty the
    // whole line, and the cast fixes the number of decimals for the text comparison.
    EXPECT_EQ(QueryRows(dbPath(), QStringLiteral("SELECT KBPARTIJNR || ' ' || COALESCE(CAST(STUKSPRICE AS "
                                                 "NUMERIC(18,4)), -1) || ' ' || PRICEUNITFACTOR"
                                                 " FROM KBPARTIJEN ORDER BY KBPARTIJNR;")),
              (QStringList{QStringLiteral("1 0.2500 1000"), QStringLiteral("2 2.5000 100"),
                           QStringLiteral("3 250.0000 1"), QStringLiteral("4 250.0000 1"),
                           QStringLiteral("5 -1.0000 1000")}));
}

TEST_F(SchemaRulesTest, CultivarIsUniqueOverCodesSourceAndOwnName)
{
    // The second row differs from the first in own name only, the third in source only; both must
    // be accepted, so neither column can be left out of the key.
    exec(QStringLiteral("INSERT INTO CDATA (PRODUCTCODE, \"Source\", BOLPRODUCTCODE, OLDPRODUCTNAAM) VALUES "
                        "(1, 'P1', 2, 'Rood');\n"
                        "INSERT INTO CDATA (PRODUCTCODE, \"Source\", BOLPRODUCTCODE, OLDPRODUCTNAAM) VALUES "
                        "(1, 'P1', 2, 'Geel');\n"
                        "INSERT INTO CDATA (PRODUCTCODE, \"Source\", BOLPRODUCTCODE, OLDPRODUCTNAAM) VALUES "
                        "(1, 'P2', 2, 'Rood');\n"));
    refused(QStringLiteral("INSERT INTO CDATA (PRODUCTCODE, \"Source\", BOLPRODUCTCODE, OLDPRODUCTNAAM) "
                           "VALUES (1, 'P1', 2, 'Rood');"),
            QStringLiteral("UQ_CDATA_2"));
    // Empty codes count as equal too: a second cultivar of the same bulb code without source or own name.
    exec(QStringLiteral("INSERT INTO CDATA (BOLPRODUCTCODE) VALUES (7);"));
    refused(QStringLiteral("INSERT INTO CDATA (BOLPRODUCTCODE) VALUES (7);"), QStringLiteral("UQ_CDATA_2"));
    // Three rows from the first script and one with bulb code 7; the refused inserts left nothing
    // behind.
    EXPECT_EQ(QueryValue(dbPath(), QStringLiteral("SELECT COUNT(*) FROM CDATA;")), QStringLiteral("4"));
}

TEST_F(SchemaRulesTest, OneStockRecordPerSizeOfACultivar)
{
    exec(QStringLiteral("INSERT INTO CDATA (ID, BOLPRODUCTCODE) VALUES (5, 1);\n"
                        "INSERT INTO CSIZES (IDCDATA, SIZECODE) VALUES (5, 12);\n"));
    refused(QStringLiteral("INSERT INTO CSIZES (IDCDATA, SIZECODE) VALUES (5, 12);"),
            QStringLiteral("UNIQUE"));
    // The exchange's merge of a lot's size into the stock.
    const char *merge =
        "UPDATE OR INSERT INTO CSIZES (IDCDATA, SIZECODE) VALUES (5, %1) MATCHING (IDCDATA, SIZECODE)"
        " RETURNING COALESCE(OLD.SIZECODE, 0) || '>' || NEW.SIZECODE;";
    // OLD is empty when the statement inserts, so the text shows which way it went. Size 12 exists
    // and is updated, giving 12>12; size 14 is new, so COALESCE supplies the 0 in 0>14.
    EXPECT_EQ(QueryValue(dbPath(), QString::fromLatin1(merge).arg(12)), QStringLiteral("12>12"));
    EXPECT_EQ(QueryValue(dbPath(), QString::fromLatin1(merge).arg(14)), QStringLiteral("0>14"));
    // Sizes 12 and 14: the update path added no second record for 12.
    EXPECT_EQ(QueryValue(dbPath(), QStringLiteral("SELECT COUNT(*) FROM CSIZES;")), QStringLiteral("2"));
}

TEST_F(SchemaRulesTest, NoteNumberIsUniquePerTransactionTypeAndList)
{
    // The same number three times: the second note differs from the first in transaction type, the
    // third in list. Each difference on its own is enough to be accepted.
    exec(QStringLiteral(
        "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (2, 'Andere', 2024);\n"
        "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (1, '2024-001', 0);\n"
        "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (1, '2024-001', 1);\n"
        "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (2, '2024-001', 0);\n"));
    refused(QStringLiteral(
                "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (1, '2024-001', 0);"),
            QStringLiteral("IDX_LEVNOTAS_NOTANR"));
    // The rule holds within list 2 as well, not just in the shipped list.
    refused(QStringLiteral(
                "INSERT INTO LEVNOTAS (ID_QVMASTER, NOTANR, TRANSACTIONTYPE) VALUES (2, '2024-001', 0);"),
            QStringLiteral("IDX_LEVNOTAS_NOTANR"));
    // A note without a number is refused too, and the message names the column.
    refused(QStringLiteral("INSERT INTO LEVNOTAS (ID_QVMASTER, TRANSACTIONTYPE) VALUES (1, 0);"),
            QStringLiteral("NOTANR"));
}

TEST_F(SchemaRulesTest, LetterNumberIsUniquePerAgentPartyTypeAndList)
{
    // The markers are filled from the lowest number up, so the arg() calls must come in the order
    // list, transaction type, agent party.
    const QString insert = QStringLiteral("INSERT INTO KBRIEVEN (ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, "
                                          "AGENTPARTY) VALUES (%1, 'KB7', %2, %3);");
    // Letter KB7 four times: a base row, then one with another type, one with another agent party
    // and one in another list. The agent party has 13 digits and does not fit in 32 bits, so the
    // column has to hold a 64-bit value.
    exec(QStringLiteral("INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (2, 'Andere', 2024);\n") +
         insert.arg(1).arg(0).arg(0) + insert.arg(1).arg(1).arg(0) +
         insert.arg(1).arg(0).arg(8712345678901LL) + insert.arg(2).arg(0).arg(0));
    // Repeats the base row in all four columns.
    refused(insert.arg(1).arg(0).arg(0), QStringLiteral("IDX_KBRIEVEN"));
}

TEST_F(SchemaRulesTest, InsertWithoutIdTakesTheGenerator)
{
    // The given key 40 is kept and does not move the generator on: the next row without a key gets
    // 1, not 41.
    exec(QStringLiteral("INSERT INTO SELECTCODES (ID, DESCRIPTION) VALUES (40, 'Eigen');\n"
                        "INSERT INTO SELECTCODES (DESCRIPTION) VALUES ('Gen');\n"));
    EXPECT_EQ(
        QueryRows(dbPath(), QStringLiteral("SELECT ID || ' ' || DESCRIPTION FROM SELECTCODES ORDER BY ID;")),
        (QStringList{QStringLiteral("1 Gen"), QStringLiteral("40 Eigen")}));
    // The exchange makes a list this way and reads its key back.
    EXPECT_EQ(QueryValue(dbPath(), QStringLiteral("INSERT INTO QUIVANEMASTER (SCHEDULE, OOGSTJAAR) VALUES "
                                                  "('Lijst '||2031, 2031) RETURNING ID || ' ' || SCHEDULE;")),
              QStringLiteral("2 Lijst 2031"));
}

TEST_F(SchemaRulesTest, BooleanColumnsHoldZeroOrOne)
{
    // Crocus leaves ACTIVE out, which must be accepted and must not count as active in the query
    // below.
    exec(QStringLiteral("INSERT INTO GESLACHTEN (ID, GESLACHTNAAM, ACTIVE) VALUES (1, 'Tulipa', 1);\n"
                        "INSERT INTO GESLACHTEN (ID, GESLACHTNAAM, ACTIVE) VALUES (2, 'Iris', 0);\n"
                        "INSERT INTO GESLACHTEN (ID, GESLACHTNAAM) VALUES (3, 'Crocus');\n"));
    refused(QStringLiteral("INSERT INTO GESLACHTEN (ID, GESLACHTNAAM, ACTIVE) VALUES (4, 'Allium', 2);"),
            QStringLiteral("\"GESLACHTEN\".\"ACTIVE\""));
    // LIST returns a text blob; the cast makes it an ordinary string that can be read as one
    // value.
    EXPECT_EQ(
        QueryValue(dbPath(),
                   QStringLiteral("SELECT CAST(LIST(ID) AS VARCHAR(100)) FROM GESLACHTEN WHERE ACTIVE = 1;")),
        QStringLiteral("1"));
}

TEST_F(SchemaRulesTest, ProductNameKeepsTextWithoutCharacterSet)
{
    // The doubled quotes are SQL escaping and are stored as single ones. The accented letters have
    // to survive the way in through the script and the way out through the query result.
    exec(QStringLiteral(
        "INSERT INTO PRODUCTCODES (PRODUCTCODE, PRODUCTNAAM) VALUES (1, 'Tulipa ''Crème Brûlée''');"));
    EXPECT_EQ(
        QueryValue(dbPath(), QStringLiteral("SELECT PRODUCTNAAM FROM PRODUCTCODES WHERE PRODUCTCODE = 1;")),
        QStringLiteral("Tulipa 'Crème Brûlée'"));
}
