/*
 * Checks the trade texts and the routines that work on the module's datasets: code texts, note
 * totals, copying a letter, the check whether a stock size is in use, the agent-party selector,
 * the note window and the sale/purchase filter. The plain text functions run from tables without a
 * database, the rest on TradeDbTest. Those tests put a letter or note in place with Locate, call
 * the routine, and then look at the outcome twice: in the module's datasets and through a separate
 * read of committed rows. That second look tells stored work from work still pending in a
 * transaction.
 */
#include "trade/TradeTexts.h"

#include "platform/fb/FbError.h"
#include "tests/trade/TradeDb.h"
#include "trade/NotaTotals.h"

#include <QComboBox>
#include <QDate>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Lists text and value of the entries in box order, so a comparison checks the order too. The
// value is read as 64 bits because it can be a 13-digit number.
QList<std::pair<QString, qint64>> items(const QComboBox &box)
{
    QList<std::pair<QString, qint64>> out;
    // An entry without data under IVBselectValueRole would read as 0, the same value that "Directe
    // levering" carries, so the text has to be compared along with it.
    for (int i = 0; i < box.count(); ++i)
        out.append({box.itemText(i), box.itemData(i, IVBselectValueRole).toLongLong()});
    return out;
}

// The rows of a query as committed, columns joined by ":".
QStringList committedRows(TFbConnection &conn, const QString &sql)
{
    // The read runs in a transaction of its own with read-committed isolation, so pending changes
    // in a transaction of the module or the test stay out of the result.
    TFbTransaction tr(conn, {TFbTransactionOptions::Isolation::ReadCommitted, true});
    tr.start();
    TFbStatement st(conn);
    st.prepare(tr, sql);
    st.execute(tr);
    QStringList out;
    while (st.fetch()) {
        QStringList values;
        // Null columns become empty texts but keep their separator: lot 2 with three empty columns
        // reads "2:50:::". Trimming drops the blanks that pad fixed-length columns.
        for (int i = 0; i < st.columnCount(); ++i)
            values << st.value(i).toString().trimmed();
        out << values.join(QLatin1Char(':'));
    }
    return out;
}

// Plays the note window without a screen: it has a real transaction on the test database, and
// onShow does what the user would do while the window is open.
class FakeNotaForm : public INotaForm
{
public:
    explicit FakeNotaForm(TFbConnection &connection) : tr(connection) {}
    TFbTransaction &EditNotaFDTransaction() override { return tr; }
    int ShowModal() override { return onShow(*this); }

    TFbTransaction tr;
    // Must be set before ShowModal, as calling an empty std::function throws. Its result is the
    // modal result that ShowModalNotaForm gets.
    std::function<int(FakeNotaForm &)> onShow;
};

} // namespace

// --- code texts

TEST(TradeTexts, CodeTexts)
{
    struct Case
    {
        QString (*text)(int);
        int code;
        const char *expected;
    };
    // Besides the known codes, the table holds codes outside each range, because the functions
    // differ there: GetVeilingName gives an empty text for 9 and -1, while DocStatusText falls
    // back to "Origineel" and LevDatTypeText to "niet gegeven".
    const Case cases[] = {
        {InkoopVerkoopStr, 1, "Inkoop"},
        {InkoopVerkoopStr, 0, "Verkoop"},
        {InkoopVerkoopStr, 2, "Verkoop"},
        {GetVeilingName, 0, "Directe levering"},
        {GetVeilingName, 1, "ABM Lisse"},
        {GetVeilingName, 6, "BTC (Bulb Trade Center)"},
        {GetVeilingName, 7, "IGH"},
        {GetVeilingName, 8, ""},
        {GetVeilingName, 9, ""},
        {GetVeilingName, -1, ""},
        {GetShortVeilingName, 0, "Dir.Lev"},
        {GetShortVeilingName, 1, "ABM"},
        {GetShortVeilingName, 3, "Hobaho"},
        {GetShortVeilingName, 6, "BTC"},
        {GetShortVeilingName, 8, "BEB"},
        {GetShortVeilingName, 9, ""},
        {GetShortVeilingName, -1, ""},
        {PartijTypeString, 2, "Deel"},
        {PartijTypeString, 3, "Rest"},
        {PartijTypeString, 1, "Geheel"},
        {PartijTypeString, 0, "Geheel"},
        {DocStatusText, 3, "Vervallen"},
        {DocStatusText, 5, "Wijziging"},
        {DocStatusText, 9, "Origineel"},
        {DocStatusText, 0, "Origineel"},
        {FrancoText, 276, "Franco"},
        {FrancoText, 277, "Bollen gehaald door koper bij koelhuis"},
        {FrancoText, 0, "Niet Franco"},
        {FrancoText, -1, "Niet Franco"},
        {LevDatTypeText, 1, "Op"},
        {LevDatTypeText, 2, "Voor"},
        {LevDatTypeText, 3, "Na"},
        {LevDatTypeText, 4, "Periode"},
        {LevDatTypeText, 5, "Afroep na datum"},
        {LevDatTypeText, 6, "Afroep binnen periode"},
        {LevDatTypeText, 0, "niet gegeven"},
        {LevDatTypeText, 7, "niet gegeven"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.text(c.code), QString::fromUtf8(c.expected)) << c.code << " " << c.expected;

    // The value comes as a variant and must be a whole number to count: 1.0 gives the text of 1,
    // but 1.5, an empty value and a text give nothing.
    const std::pair<QVariant, const char *> fillings[] = {
        {QVariant(0), "Vol"},      {QVariant(1), "Deels vol"},
        {QVariant(2), "Leeg"},     {QVariant(3), ""},
        {QVariant(-1), ""},        {QVariant(), ""},
        {QVariant(QString()), ""}, {QVariant(1.0), "Deels vol"},
        {QVariant(1.5), ""},       {QVariant(QStringLiteral("x")), ""},
    };
    for (const auto &[value, expected] : fillings)
        EXPECT_EQ(FustVullingString(value), QString::fromUtf8(expected)) << value.toString().toStdString();
}

TEST(TradeTexts, PriceUnitFollowsTheGeneralSettings)
{
    // The hook is global and below it refers to a local variable. Without this reset, later tests
    // would call it after that variable is gone.
    auto reset = qScopeGuard([] { StuksPrijsEenheidItemIndex = nullptr; });
    StuksPrijsEenheidItemIndex = nullptr;
    // Without a hook the piece price reads "Stuk", the same as for item 0.
    EXPECT_EQ(PriceUnitText(0), QStringLiteral("Kg"));
    EXPECT_EQ(PriceUnitText(1), QStringLiteral("Stuk"));
    int item = 0;
    // Captures item by reference, so the loop below changes the setting by assigning item and need
    // not install the hook again.
    StuksPrijsEenheidItemIndex = [&item] { return item; };
    // The index -1, which matches no entry, falls back to "Stuk". The kilo text is checked in each
    // round to show that the setting leaves it alone.
    const std::pair<int, const char *> pieces[] = {{0, "Stuk"}, {1, "100"}, {2, "1000"}, {-1, "Stuk"}};
    for (const auto &[index, expected] : pieces) {
        item = index;
        EXPECT_EQ(PriceUnitText(1), QString::fromLatin1(expected)) << index;
        EXPECT_EQ(PriceUnitText(0), QStringLiteral("Kg"));
    }
}

// --- the module's routines on its datasets

TEST_F(TradeDbTest, InstalledRoutinesFillTheNoteTotalsAndTexts)
{
    // These updates come before the first module() call, so the datasets hold them from the start.
    // Note 1 gets a down payment of 85 percent here, while note 2 stays without one.
    exec(QStringLiteral("UPDATE LEVNOTAS SET BTWPERC_LAAG = 6, BTWPERC_HOOG = 21, VOORSCHOTPERC = 85, "
                        "VALUTADATE = '2024-09-15', PAYCONDINDEX = 1, E03_FRANCO = 276 WHERE ID = 1"));
    exec(QStringLiteral("UPDATE KBRIEVEN SET VEILINGNR = 6, DOCSTATUS = 5, LEVDATETYPE = 4 WHERE ID = 1"));
    TAflevDMod &m = module();
    InstallTradeRoutines(m);
    // The datasets were filled before the routines were installed. The refresh makes the texts and
    // calculated fields come from the new routines.
    m.qryKBrieven->Refresh();
    // The lots and notes below belong to the current letter, so letter 1 must be found before
    // Locate can find lots 11 and 12.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(m.qryKBrieven->FieldByName(QStringLiteral("Veilingnr"))->DisplayText(), QStringLiteral("BTC"));
    EXPECT_EQ(m.qryKBrieven->FieldByName(QStringLiteral("DOCSTATUS"))->DisplayText(),
              QStringLiteral("Wijziging"));
    EXPECT_EQ(m.qryKBrieven->FieldByName(QStringLiteral("LEVDATETYPE"))->DisplayText(),
              QStringLiteral("Periode"));
    ASSERT_TRUE(m.qryKBpartijen->Locate(QStringLiteral("ID"), 11));
    // Lot 11 has QTYUNIT 1 and reads as pieces, lot 12 has 0 and reads as kilos.
    EXPECT_EQ(m.qryKBpartijen->FieldByName(QStringLiteral("PriceUnit"))->AsString(), QStringLiteral("Stuk"));
    ASSERT_TRUE(m.qryKBpartijen->Locate(QStringLiteral("ID"), 12));
    EXPECT_EQ(m.qryKBpartijen->FieldByName(QStringLiteral("PriceUnit"))->AsString(), QStringLiteral("Kg"));

    // Note 1: gross 92.5, losses 3.5 + 0.5 + 1.25 + 1.5, costs 37.5; the buyer has a VAT number
    // and the settings' default leaves VAT out then.
    TDataSet &n = *m.qryKBriefNotas;
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 1));
    EXPECT_EQ(n.FieldByName(QStringLiteral("E03_FRANCO"))->DisplayText(), QStringLiteral("Franco"));
    // The gross is 370 pieces at 0.25. Rejected pieces take off 14 * 0.25 = 3.5, acid ones 0.5,
    // short ones 1.25 and returned ones 1.5, together 6.75, which leaves 85.75.
    EXPECT_NEAR(value(n, "Notaprijsnet"), 85.75, 0.00005);
    EXPECT_NEAR(value(n, "BTWtotaal"), 0, 0.00005);
    // The costs are 10 * 1.5 + 5 * 1.5 = 22.5 for packaging plus 5 and 10 from the note itself, so
    // 85.75 + 37.5 = 123.25.
    EXPECT_NEAR(value(n, "NotaprijstotinclBTW"), 123.25, 0.00005);
    // The loss for acid pieces is left out of this amount: 85.75 + 0.5 = 86.25.
    EXPECT_NEAR(value(n, "Notaprijs_NoZuur"), 86.25, 0.00005);
    // The down payment is taken from the amount without the acid loss: 85 percent of 86.25 is
    // 73.3125. Taken from the net amount it would be 72.8875.
    EXPECT_NEAR(value(n, "VoorschotCalc_exBTW"), 73.3125, 0.00005);
    EXPECT_NEAR(value(n, "VoorschotBTW"), 0, 0.00005);
    EXPECT_NEAR(value(n, "VoorschotCalc_inclBTW"), 73.3125, 0.00005);
    // What remains is the total less the down payment: 123.25 - 73.3125 = 49.9375.
    EXPECT_NEAR(value(n, "InvoiceRest"), 49.9375, 0.00005);
    EXPECT_TRUE(n.FieldByName(QStringLiteral("Voorschot"))->AsBoolean());
    EXPECT_EQ(n.FieldByName(QStringLiteral("RestValutaDate"))->AsDateTime().toQDate(), QDate(2024, 11, 1));

    // Note 2 has no down payment: the empty outputs stay empty.
    ASSERT_TRUE(n.Locate(QStringLiteral("ID"), 2));
    // Note 2 delivers 5 * 10 = 50 pieces at 2 each, without losses or costs.
    EXPECT_NEAR(value(n, "Notaprijsnet"), 100, 0.00005);
    EXPECT_TRUE(n.FieldByName(QStringLiteral("VoorschotCalc_inclBTW"))->IsNull());
    EXPECT_TRUE(n.FieldByName(QStringLiteral("RestValutaDate"))->IsNull());
    EXPECT_FALSE(n.FieldByName(QStringLiteral("Voorschot"))->AsBoolean());
    EXPECT_NEAR(value(n, "InvoiceRest"), 100, 0.00005);

    // The standard payment condition reaches a new lot.
    EXPECT_EQ(m.Routines.IVB_standard_PayCondIndex(8719604016950), 1);
}

// --- letter copy

TEST_F(TradeDbTest, CopyKoopBriefCopiesTheLetterWithItsLotsOnly)
{
    // Gives letter 1 values that the copy must take over. The three inserts after it add
    // conditions that must stay behind.
    exec(QStringLiteral(
        "UPDATE KBRIEVEN SET STATUS = '11', VEILINGNR = 6, OPM = 'Opm KB1', FRANCO = 1 WHERE ID = 1"));
    exec(QStringLiteral("INSERT INTO KB_CONDITIES (ID, ID_KOOPBRIEF, CODE) VALUES (1, 1, 5)"));
    exec(QStringLiteral("INSERT INTO KBP_CONDITIES (ID, ID_KBPARTIJEN, CODE) VALUES (1, 11, 5)"));
    exec(QStringLiteral("INSERT INTO KBP_PAYCONDITIES (ID, ID_KBPARTIJEN, CODE) VALUES (1, 11, 3)"));
    TAflevDMod &m = module();
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    // Asked before copying, so the number that the copy should take is known in advance.
    const QString number = m.NextKoopbriefNr(0);
    ASSERT_FALSE(number.isEmpty());

    // The routine copies the current letter of qryKBrieven, so the Locate above decides which one
    // it is.
    const qint64 id = CopyKoopBrief(m, 0);
    // New IDs start above 1000 because of the generators set in seed().
    ASSERT_GT(id, 1000);
    // Reads one column of the new letter from committed data, which also proves that the copy was
    // committed without any step by the test.
    const auto letter = [&](const char *column) {
        return committed(
            QStringLiteral("SELECT %1 FROM KBRIEVEN WHERE ID = %2").arg(QLatin1String(column)).arg(id));
    };
    EXPECT_EQ(letter("KOOPBRIEFNR").toString().trimmed(), number);
    EXPECT_EQ(letter("STATUS").toString(), QStringLiteral("11"));
    EXPECT_EQ(letter("TRANSACTIONTYPE").toInt(), 0);
    EXPECT_EQ(letter("ID_QVMASTER").toInt(), 100);
    EXPECT_EQ(letter("AGENTPARTY").toLongLong(), Agent9);
    EXPECT_EQ(letter("BUYER").toLongLong(), Buyer);
    EXPECT_EQ(letter("SELLER").toLongLong(), Seller);
    EXPECT_EQ(letter("VEILINGNR").toInt(), 6);
    EXPECT_EQ(letter("FRANCO").toInt(), 1);
    EXPECT_EQ(letter("OPM").toString(), QStringLiteral("Opm KB1"));
    EXPECT_DOUBLE_EQ(letter("PROVISIEPERCSELL").toDouble(), 2);
    // The order date is the one value checked here that must differ from the source: the copy is
    // dated today instead of 1 March 2024.
    EXPECT_EQ(letter("ORDERDATETIME").toDateTime().date(), QDate::currentDate());

    EXPECT_EQ(
        committedRows(
            conn, QStringLiteral(
                      "SELECT KBPARTIJNR, QTYVERKOCHT, ID_CSIZES, CONDCODES, PAYCONDINDEX FROM KBPARTIJEN "
                      "WHERE ID_KOOPBRIEF = %1 ORDER BY KBPARTIJNR")
                      .arg(id)),
        (QStringList{"1:1000:11:A1:3", "2:50:::"}));
    // Conditions, notes and delivered lots stay with the original.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM KB_CONDITIES WHERE ID_KOOPBRIEF = %1").arg(id))
                  .toInt(),
              0);
    // A subselect for the lots of the copy, used in the loop to look for rows hanging on them.
    const QString newLots = QStringLiteral("(SELECT ID FROM KBPARTIJEN WHERE ID_KOOPBRIEF = %1)").arg(id);
    for (const char *table : {"KBP_CONDITIES", "KBP_PAYCONDITIES", "LEVPARTIJEN"})
        EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID_KBPARTIJEN IN %2")
                                .arg(QLatin1String(table), newLots))
                      .toInt(),
                  0)
            << table;
    // The count over the whole table is still 1, so the condition was neither copied to another
    // letter nor removed from its own.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM KB_CONDITIES")).toInt(), 1);

    // The copy shows after a refresh, with the source untouched.
    m.qryKBrieven->Refresh();
    // ID 1001 or higher is not among the seeded rows, so finding it shows that the refresh read
    // the copy.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), id));
    EXPECT_EQ(m.qryKBpartijen->RecordCount(), 2);
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID_KOOPBRIEF = 1")).toInt(), 2);

    // A second copy takes the next free number.
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    // The first copy now holds the number found above, so a second copy with the same number would
    // be a duplicate.
    const qint64 second = CopyKoopBrief(m, 0);
    EXPECT_NE(committed(QStringLiteral("SELECT KOOPBRIEFNR FROM KBRIEVEN WHERE ID = %1").arg(second))
                  .toString()
                  .trimmed(),
              number);

    // No current letter: nothing to copy.
    m.OpenKBrievenQuery(8710000000077);
    // That agent number occurs in no letter, so the query comes back empty. The assert makes sure
    // the -1 below stems from having no current letter.
    ASSERT_TRUE(m.qryKBrieven->IsEmpty());
    EXPECT_EQ(CopyKoopBrief(m, 0), -1);
}

TEST_F(TradeDbTest, FailedCopyLeavesNoHalfCopy)
{
    TAflevDMod &m = module();
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    // Puts both counts in one text, "5/5" for the seeded rows. RDB$DATABASE is Firebird's one-row
    // system table, so the query gives a single row.
    const auto counts = [this] {
        return committed(QStringLiteral("SELECT (SELECT COUNT(*) FROM KBRIEVEN) || '/' || "
                                        "(SELECT COUNT(*) FROM KBPARTIJEN) FROM RDB$DATABASE"))
            .toString();
    };
    const QString before = counts();
    // The first copied lot gets the ID of lot 11: the lot insert fails after the letter's.
    exec(QStringLiteral("SET GENERATOR KBPARTIJEN_ID_GEN TO 10"));
    EXPECT_THROW(CopyKoopBrief(m, 0), EFbError);
    EXPECT_EQ(counts(), before);

    // Within the letters' own transaction: the copy's part is undone, the earlier work stays.
    TFbTransaction tr(conn);
    // From here the letters work in a transaction that the test started, so the routine may undo
    // its own part but must not end the transaction.
    tr.start();
    m.qryKBrieven->SetTransaction(&tr);
    // Declared after tr, so it runs first when the test ends, also after a failed assert, and the
    // dataset is off the transaction before that is destroyed.
    auto detach = qScopeGuard([&] { m.qryKBrieven->UseAutoCommit(); });
    conn.executeImmediate(tr, QStringLiteral("UPDATE KBRIEVEN SET OPM = 'eerder' WHERE ID = 2"));
    // Firebird does not roll generators back, so this attempt draws a number after 11. It fails as
    // well, since the lots occupy 11 to 15.
    EXPECT_THROW(CopyKoopBrief(m, 0), EFbError);
    ASSERT_TRUE(tr.isActive());
    // Read within the transaction itself: five letters means that the inserted copy was undone
    // there, and not merely hidden from other readers.
    EXPECT_EQ(TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN")).toInt(), 5);
    EXPECT_EQ(
        TFbStatement::selectValue(tr, QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).toString(),
        QStringLiteral("eerder"));

    // A copy that succeeds there waits for the caller's commit.
    exec(QStringLiteral("SET GENERATOR KBPARTIJEN_ID_GEN TO 2000"));
    const qint64 id = CopyKoopBrief(m, 0);
    ASSERT_GT(id, 0);
    // A separate read does not see the new letter yet, which shows that the routine left the
    // commit to the caller.
    EXPECT_EQ(committed(QStringLiteral("SELECT COUNT(*) FROM KBRIEVEN WHERE ID = %1").arg(id)).toInt(), 0);
    // This single commit stores both the copy and the earlier change to letter 2.
    tr.commit();
    EXPECT_EQ(
        committed(QStringLiteral("SELECT COUNT(*) FROM KBPARTIJEN WHERE ID_KOOPBRIEF = %1").arg(id)).toInt(),
        2);
    EXPECT_EQ(committed(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).toString(),
              QStringLiteral("eerder"));
}

// --- stock sizes

TEST_F(TradeDbTest, SizeInUseNamesFourLettersAndCommitsNothing)
{
    // Gives the stock item the product whose name, "Tulipa Apeldoorn", the message has to quote.
    exec(QStringLiteral("UPDATE CDATA SET BOLPRODUCTCODE = 1001 WHERE ID = 1"));
    // Size 12 is linked to no lot and serves as the size that is free.
    exec(QStringLiteral("INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (12, 1, 10)"));
    // Adds five letters with one lot of size 11 each, numbered 60 to 100. With the seeded lot 11
    // that makes six uses, more than the four that the message names.
    for (int i = 6; i <= 10; ++i) {
        exec(QStringLiteral("INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE) "
                            "VALUES (%1, 200, 'KB%1', 0)")
                 .arg(i));
        exec(QStringLiteral(
                 "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, ID_CSIZES) VALUES (%1, %2, 1, 11)")
                 .arg(i * 10)
                 .arg(i));
    }
    TAflevDMod &m = module();
    // Pending work of the letters' transaction.
    TFbTransaction tr(conn);
    tr.start();
    m.qryKBrieven->SetTransaction(&tr);
    auto detach = qScopeGuard([&] { m.qryKBrieven->UseAutoCommit(); });
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 2));
    m.qryKBrieven->Edit();
    m.qryKBrieven->FieldByName(QStringLiteral("OPM"))->SetAsString(QStringLiteral("onderweg"));
    // Post writes the change into the test's transaction, where it stays pending. The size check
    // must not commit it along the way.
    m.qryKBrieven->Post();

    // A free size gives no message even when messages are asked for, as the empty list below
    // confirms.
    EXPECT_FALSE(CultivarSizeInUse(m, 12, true));
    // With false as last argument the answer is the same but nothing is shown.
    EXPECT_TRUE(CultivarSizeInUse(m, 11, false));
    EXPECT_TRUE(messages->shown.isEmpty());
    EXPECT_TRUE(CultivarSizeInUse(m, 11, true));
    ASSERT_EQ(messages->shown.size(), 1);
    const QString text = messages->shown[0].text;
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Error QVP 5\r\n\r\nKan zift 11/12 van cultivar \"Tulipa Apeldoorn\"\r\n"
                       "met herkomst \"A\" niet verwijderen.\r\n\r\n"
                       "Deze is ingebruik (gekoppeld) in:\r\n")))
        << text.toStdString();
    // Four of the six uses are named, and the line with "(meer)" stands for the rest.
    EXPECT_EQ(text.count(QStringLiteral(" (koopbrief KB")), 4);
    EXPECT_TRUE(text.contains(QStringLiteral(")\r\n....(meer)...\r\n(verwijder evt.")));

    // The check must leave the transaction as it was: still open, and its change not visible to a
    // separate read.
    ASSERT_TRUE(tr.isActive());
    EXPECT_TRUE(committed(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).isNull());
    // After the rollback the change is gone for good. Had the check committed it, the text would
    // still be there.
    tr.rollback();
    EXPECT_TRUE(committed(QStringLiteral("SELECT OPM FROM KBRIEVEN WHERE ID = 2")).isNull());
}

// --- agent-party selector

TEST_F(TradeDbTest, AgentPartySelectorHoldsEachAgentPartyOnce)
{
    TAflevDMod &m = module();
    QComboBox box;
    // An entry from before the call, which must be gone after filling.
    box.addItem(QStringLiteral("oud"), 5);
    FillIVBselecxImageComboBox(m, true, true, &box);
    using Items = QList<std::pair<QString, qint64>>;
    // Agent9 has two accounts but appears once, under the general account "VX algemeen" and not
    // under the seller's "VX kweker". The fixed entries stand at the two ends of the list.
    EXPECT_EQ(items(box), (Items{{QStringLiteral("Alle IVBs"), -1},
                                 {QStringLiteral("Alleen IVB"), Agent8},
                                 {QStringLiteral("VX algemeen"), Agent9},
                                 {QStringLiteral("Directe levering"), 0}}));

    // A seller's account ahead of the general one, an inactive general account, a blank
    // description, a row without GLN.
    exec(QStringLiteral("INSERT INTO IVBS (ID, GLN, GLN_SELLER, DESCRIPTION, ACTIVE) "
                        "VALUES (5, 8710000000008, 8710000000002, 'Alleen IVB kweker', 1)"));
    exec(QStringLiteral("INSERT INTO IVBS (ID, GLN, DESCRIPTION, ACTIVE) VALUES (4, 0, 'Geen', 1)"));
    exec(QStringLiteral("UPDATE IVBS SET DESCRIPTION = '  ' WHERE ID = 9"));
    FillIVBselecxImageComboBox(m, false, false, &box);
    // The general account 8 wins over the seller's account 5 despite its higher ID. The blank
    // description of account 9 gives way to the company name, and the row with GLN 0 adds no
    // entry.
    EXPECT_EQ(items(box), (Items{{QStringLiteral("Alleen IVB"), Agent8},
                                 {QStringLiteral("Veiling X"), Agent9},
                                 {QStringLiteral("Directe levering"), 0}}));
    exec(QStringLiteral("UPDATE IVBS SET ACTIVE = 0 WHERE ID = 8"));
    FillIVBselecxImageComboBox(m, true, false, &box);
    // With the general account inactive, the seller's account supplies the text, still under the
    // same agent number.
    EXPECT_EQ(items(box), (Items{{QStringLiteral("Alleen IVB kweker"), Agent8},
                                 {QStringLiteral("Veiling X"), Agent9},
                                 {QStringLiteral("Directe levering"), 0}}));

    // Without accounts the fixed entries remain, so the selector is not left empty.
    exec(QStringLiteral("DELETE FROM IVBS"));
    FillIVBselecxImageComboBox(m, true, true, &box);
    EXPECT_EQ(items(box),
              (Items{{QStringLiteral("Alle IVBs"), -1}, {QStringLiteral("Directe levering"), 0}}));
}

// --- note window

TEST_F(TradeDbTest, ShowModalNotaFormCommitsOnOkOnly)
{
    TAflevDMod &m = module();
    notaForms.make = nullptr;
    // The factory returns null here, so there is no window to show, and none may be kept either.
    EXPECT_THROW(ShowModalNotaForm(m, 100, 0, 1, Buyer, Agent9, Seller), EQuivaneError);
    EXPECT_EQ(NotaForm(m), nullptr);

    int made = 0;
    std::function<int(FakeNotaForm &)> show;
    // Counts how often a window is made and hands out fakes that call whatever show holds at that
    // moment. A later part of the test can so change the behaviour of a window that already
    // exists.
    notaForms.make = [&](TAflevDMod &) {
        ++made;
        auto form = std::make_unique<FakeNotaForm>(conn);
        form->onShow = [&show](FakeNotaForm &f) { return show(f); };
        return form;
    };
    // Writes in the window's own transaction, so whether the text lasts depends on how
    // ShowModalNotaForm ends that transaction.
    const auto edit = [this](FakeNotaForm &f, const char *opm) {
        conn.executeImmediate(
            f.tr, QStringLiteral("UPDATE LEVNOTAS SET OPM = '%1' WHERE ID = 1").arg(QLatin1String(opm)));
    };
    ASSERT_TRUE(m.qryKBrieven->Locate(QStringLiteral("ID"), 1));
    ASSERT_TRUE(m.qryKBriefNotas->Locate(QStringLiteral("ID"), 1));

    show = [&](FakeNotaForm &f) {
        // The fake does not start its transaction, so ShowModalNotaForm must have done so before
        // showing it.
        EXPECT_TRUE(f.tr.isActive());
        EXPECT_EQ(f.NotaID, 1);
        EXPECT_EQ(f.QVMASTERID, 100);
        EXPECT_EQ(f.OriginTransactionType, 0);
        EXPECT_EQ(f.BUYER_EAN, Buyer);
        EXPECT_EQ(f.AGENT_EAN, 8719604016950);
        EXPECT_EQ(f.SELLER_EAN, Seller);
        // For this agent number the standard payment condition is 1, the same value the installed
        // routine gives in the totals test.
        EXPECT_EQ(f.InitNotaPayConditionIndex, 1);
        edit(f, "OK");
        // The result 1 makes ShowModalNotaForm commit, while the 2 returned further on leaves
        // nothing stored.
        return 1;
    };
    EXPECT_EQ(ShowModalNotaForm(m, 100, 0, 1, Buyer, 8719604016950, Seller), 1);
    EXPECT_EQ(committed(QStringLiteral("SELECT OPM FROM LEVNOTAS WHERE ID = 1")).toString(),
              QStringLiteral("OK"));
    // The test does not refresh the notes itself, so the new text shows that the call brought the
    // dataset up to date.
    EXPECT_EQ(m.qryKBriefNotas->FieldByName(QStringLiteral("OPM"))->AsString(), QStringLiteral("OK"));

    // Cancel, an error while shown and a second opening from within: nothing stays.
    show = [&](FakeNotaForm &f) {
        EXPECT_EQ(f.NotaID, -1);
        EXPECT_EQ(f.InitNotaPayConditionIndex, 0);
        edit(f, "Cancel");
        // A second opening while the window is shown is refused with an exception. The outer call
        // goes on and still returns its own result.
        EXPECT_THROW(ShowModalNotaForm(m, 100, 1, 1, Buyer, Agent9, Seller), EQuivaneError);
        return 2;
    };
    EXPECT_EQ(ShowModalNotaForm(m, 100, 1, -1, Buyer, Agent9, Seller), 2);
    // The return type is spelled out because the body only throws: the lambda would otherwise
    // return void and not fit a function that returns int.
    show = [&](FakeNotaForm &f) -> int {
        edit(f, "Fout");
        throw EQuivaneError(QStringLiteral("kapot"));
    };
    // The exception reaches the caller, but the pending "Fout" must be rolled back first, as the
    // read below and the inactive transaction show.
    EXPECT_THROW(ShowModalNotaForm(m, 100, 0, 1, Buyer, Agent9, Seller), EQuivaneError);
    EXPECT_EQ(committed(QStringLiteral("SELECT OPM FROM LEVNOTAS WHERE ID = 1")).toString(),
              QStringLiteral("OK"));
    ASSERT_NE(NotaForm(m), nullptr);
    EXPECT_FALSE(NotaForm(m)->EditNotaFDTransaction().isActive());
    // The window is kept and used again: one was made for the three times it was shown.
    EXPECT_EQ(made, 1);
}

// --- sale/purchase filter

TEST_F(TradeDbTest, SaleOrPurchaseFilterOnLettersAndLots)
{
    TAflevDMod &m = module();
    m.OpenqryAllSchedKBpartijen(-1);
    // Sorts the IDs, so the check covers which lots are there and not their order.
    const auto lots = [&m] {
        QStringList ids = column(*m.qryAllSchedKBpartijen, QStringLiteral("ID"));
        ids.sort();
        return ids;
    };
    // Taken as a starting point, since building the module or opening queries may already have set
    // the caption.
    const int captions = mainForm.captions;
    // Type 1 keeps the purchase letter KB3, and with it lot 13 in the dataset of lots.
    Set_In_or_Verk_Kbrieven(m, 1);
    EXPECT_EQ(column(*m.qryKBrieven, QStringLiteral("Koopbriefnr")), (QStringList{"KB3"}));
    EXPECT_EQ(lots(), (QStringList{"13"}));
    EXPECT_EQ(mainForm.captions, captions + 1);
    Set_In_or_Verk_Kbrieven(m, 0);
    // The sale letters come newest first: 5 March, 1 March and 1 February. Letter 5 is a sale too
    // but belongs to list 200.
    EXPECT_EQ(column(*m.qryKBrieven, QStringLiteral("Koopbriefnr")), (QStringList{"KB2", "KB1", "KB4"}));
    EXPECT_EQ(lots(), (QStringList{"11", "12", "14"}));
    EXPECT_EQ(m.qryKBrieven->RecNo(), 1);
    EXPECT_EQ(mainForm.captions, captions + 2);
}
