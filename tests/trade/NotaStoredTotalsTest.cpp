// The totals kept per note (LEVNOTATOTALEN) are those the note lists' own statement sums over the
// lots, after every kind of write that changes a lot, in the writing transaction, and again after
// that transaction is rolled back.
#include "TradeDb.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "trade/NotaTotals.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The order matters. The first six names are read from another alias than the later ones in the
// live statement, and a name's index plus one is its column in the result, because the note's ID
// comes first.
const char *const kTotals[] = {"FUSTCOUNT",        "QTYGROSS",
                               "NOTAPRIJSGROSS",   "PROVISIESELLGROSS",
                               "PROVISIEBUYGROSS", "FUSTKOSTEN",
                               "QTYUITVAL",        "QTYUITVALZUUR",
                               "QTYTEKORT",        "QTYRETOUR",
                               "UITVALPRIJS",      "ZUURPRIJS",
                               "TEKORTPRIJS",      "RETOURPRIJS",
                               "PROVISIESELLCORR", "PROVISIEBUYCORR",
                               "MINKOOPBRIEFNR",   "MINPROVISIEPERCSELL",
                               "KAGENT",           "KBUYER",
                               "KSELLER",          "DIRECTSALELOTS"};

// Every note's totals, by the lists' statement over the lots (live) or as kept.
QString totalsSQL(bool live)
{
    QStringList columns;
    for (const char *c : kTotals) {
        const QString name = QString::fromLatin1(c);
        // At this point the size of the list is the index of the current name: FUSTKOSTEN at 5
        // still comes from T, QTYUITVAL at 6 is the first from U. A name inserted among the first
        // six shifts this limit.
        const bool losses = columns.size() >= 6;
        // Counts lots whose letter has transaction type 0 and no agent, where null and 0 both mean
        // no agent. COUNT gives 0 for a note without such lots, so the kept side turns a null into
        // 0 to match.
        if (name == QLatin1String("DIRECTSALELOTS"))
            columns << (live ? QStringLiteral("(SELECT COUNT(*) FROM LEVPARTIJEN LD\n"
                                              "  JOIN KBPARTIJEN KD ON (KD.ID = LD.ID_KBPARTIJEN)\n"
                                              "  JOIN KBRIEVEN BD ON (BD.ID = KD.ID_KOOPBRIEF)\n"
                                              "  WHERE (LD.ID_LEVNOTAS = L.ID) AND (BD.TRANSACTIONTYPE = 0)\n"
                                              "    AND (COALESCE(BD.AGENTPARTY,0) = 0))")
                             : QStringLiteral("COALESCE(T.DIRECTSALELOTS, 0)"));
        else
            columns << (live && losses ? QStringLiteral("U.") : QStringLiteral("T.")) + name;
    }
    // Both forms select the same columns in the same order and sort by note ID, which lets
    // differences() compare them by position.
    const QString from = QStringLiteral("SELECT L.ID, ") + columns.join(QStringLiteral(", ")) +
                         QStringLiteral("\nFROM LEVNOTAS L\n");
    return from +
           (live
                ? NotaLotTotalsJoinsSQL(QStringLiteral("LEVPARTIJEN LP"), {},
                                        QStringLiteral("MIN(K.KOOPBRIEFNR) AS MINKOOPBRIEFNR, "
                                                       "MIN(K.PROVISIEPERCSELL) AS MINPROVISIEPERCSELL, "
                                                       "MIN(K.AGENTPARTY) AS KAGENT, MIN(K.BUYER) AS KBUYER, "
                                                       "MIN(K.SELLER) AS KSELLER"))
                : NotaStoredTotalsJoinSQL()) +
           QStringLiteral("ORDER BY L.ID");
}

// The rows of a statement, each value as text; numbers that the two ways of summing may round
// apart in the last bit stay numbers.
QList<QVariantList> rowsOf(TFbTransaction &tr, const QString &sql)
{
    TFbStatement st(tr.connection());
    st.prepare(tr, sql);
    st.execute(tr);
    QList<QVariantList> out;
    while (st.fetch()) {
        QVariantList row;
        // A null column becomes an empty QVariant, so it stays distinct from 0 and from an empty
        // text.
        for (int c = 0; c < st.columnCount(); ++c)
            row << (st.isNull(c) ? QVariant() : st.value(c));
        out << row;
    }
    return out;
}

// Where the kept totals differ from the live ones; empty when they agree.
QString differences(TFbTransaction &tr)
{
    // Both statements run in the caller's transaction, so they also see its writes that are not
    // yet committed.
    const QList<QVariantList> live = rowsOf(tr, totalsSQL(true)), kept = rowsOf(tr, totalsSQL(false));
    QStringList out;
    if (live.size() != kept.size())
        out << QStringLiteral("%1 notes, %2 kept").arg(live.size()).arg(kept.size());
    // Stops at the shorter result to stay within both lists. When a note is absent from one side,
    // the rows after it pair up wrongly and give further messages; the line with the two row
    // counts then tells the real cause.
    for (qsizetype r = 0; r < std::min(live.size(), kept.size()); ++r)
        for (qsizetype c = 0; c < live[r].size(); ++c) {
            const QVariant &a = live[r][c], &b = kept[r][c];
            // Null agrees only with null: a kept 0 where the live sum is null is reported as a
            // difference.
            bool same = a.isNull() == b.isNull();
            if (same && !a.isNull()) {
                bool na = false, nb = false;
                const double x = a.toDouble(&na), y = b.toDouble(&nb);
                // The tolerance grows with the value but is at least 1e-9: for a quantity of 370
                // it is 3.7e-7. If either side does not parse as a number, such as a letter number
                // 'KB6', the texts must be equal.
                same = na && nb ? std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x))
                                : a.toString() == b.toString();
            }
            if (!same)
                out << QStringLiteral("note %1 %2: %3, kept %4")
                           .arg(live[r][0].toString(),
                                c == 0 ? QStringLiteral("ID") : QLatin1String(kTotals[c - 1]),
                                a.isNull() ? QStringLiteral("null") : a.toString(),
                                b.isNull() ? QStringLiteral("null") : b.toString());
        }
    // Both statements start from LEVNOTAS, so a totals row whose note no longer exists would show
    // up in neither. It has to be counted separately, which matters for the cases that delete a
    // note or change its key.
    const qint64 orphans =
        TFbStatement::selectValue(tr, QStringLiteral("SELECT COUNT(*) FROM LEVNOTATOTALEN T WHERE NOT EXISTS "
                                                     "(SELECT 1 FROM LEVNOTAS L WHERE L.ID = T.ID_LEVNOTAS)"))
            .toLongLong();
    if (orphans > 0) out << QStringLiteral("%1 totals of notes that are gone").arg(orphans);
    return out.join(QLatin1Char('\n'));
}

// One write to try out: the statements run in order in a single transaction, and the totals are
// compared after the last one. The name appears in the failure trace.
struct TWriteCase
{
    const char *name = nullptr;
    QStringList statements;
};

class NotaStoredTotalsTest : public TradeDbTest
{
protected:
    void seed() override
    {
        // The base rows come first, because the statements below build on list 200 and letter lot
        // 15. Among the new rows each parent also precedes its children: letter, letter lot, note,
        // lots, then package lines.
        TradeDbTest::seed();
        // A credit note on list 200: the lots of letter 5 taken back (negative counts and
        // quantities), at a price per 1000, and one direct-delivery lot with a price per piece.
        for (const char *sql :
             {"UPDATE KBPARTIJEN SET SELLUNITPRICE = 120, PRICEUNITCODE = 18 WHERE ID = 15",
              "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE, PROVISIEPERCSELL, "
              "PROVISIEPERCBUY) VALUES (6, 200, 'KB6', 0, 3, 1.5)",
              "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, SELLUNITPRICE, "
              "PRICEUNITCODE) "
              "VALUES (16, 6, 1, 300, 0.37, 11)",
              "INSERT INTO LEVNOTAS (ID, ID_QVMASTER, NOTANR, TRANSACTIONTYPE, BTWPERC_LAAG, BTWPERC_HOOG) "
              "VALUES (7, 200, 'C7', 0, 9, 21)",
              "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYRETOUR, QTYUITVAL) "
              "VALUES (107, 15, 7, 1, -40, 0.5)",
              "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYTEKORT) "
              "VALUES (108, 16, 7, 2, 3)",
              "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, FUSTPRIJS, "
              "REGELNR) VALUES (8, 107, 1, -4, 25, 1.75, 1)",
              "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, FUSTPRIJS, "
              "REGELNR) VALUES (9, 108, 1, 7, 33.5, 0.1, 1)",
              "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) "
              "VALUES (10, 108, 2, 2, 12.5, 2)"})
            exec(QString::fromLatin1(sql));
    }

    // Reads in a transaction of its own, so it shows committed data only. A null is written as
    // "-", which keeps it apart from 0 in the expected texts.
    QString keptNow(const QString &sql)
    {
        TFbTransaction tr(conn);
        tr.start();
        QStringList out;
        for (const QVariantList &row : rowsOf(tr, sql)) {
            QStringList cols;
            for (const QVariant &v : row)
                cols << (v.isNull() ? QStringLiteral("-") : v.toString());
            out << cols.join(QLatin1Char('|'));
        }
        tr.commit();
        return out.join(QLatin1Char('\n'));
    }
};

} // namespace

TEST_F(NotaStoredTotalsTest, KeptTotalsAreTheSumsOverTheLotsAfterEveryWriteAndAfterItsRollback)
{
    {
        // Checks the starting point first; if the kept totals were already wrong after seeding,
        // the failures of the write cases would mislead. The block ends this transaction before
        // the cases start.
        TFbTransaction tr(conn);
        tr.start();
        EXPECT_EQ(differences(tr).toStdString(), "") << "as seeded";
        tr.commit();
    }
    // Kept as the text that every rollback must bring back. In the expected sums below, note 7 has
    // -4 + 7 + 2 = 5 packages, a quantity of -4 x 25 + 7 x 33.5 + 2 x 12.5 = 159.5 and package
    // costs of -4 x 1.75 + 7 x 0.1 = -6.3, its third line having no price. Note 3 shows that sums
    // without package lines are null, while the count of direct sale lots is 0.
    const QString seeded = keptNow(totalsSQL(false));
    // The seeded sums themselves, for a note of two lots with losses, one without package lines
    // and the credit note.
    EXPECT_EQ(keptNow(QStringLiteral("SELECT ID_LEVNOTAS, FUSTCOUNT, QTYGROSS, FUSTKOSTEN, QTYUITVAL, "
                                     "DIRECTSALELOTS FROM LEVNOTATOTALEN WHERE ID_LEVNOTAS IN (1, 3, 7) "
                                     "ORDER BY 1"))
                  .toStdString(),
              "1|22|370|22.5|14|0\n3|-|-|-|-|0\n7|5|159.5|-6.3|0.5|1");

    // The cases climb from package line to lot, letter lot, letter, note and list, since a change
    // at each level can alter a note's totals. Moving a lot or a line to another note must correct
    // both notes. When letter 6 turns into a purchase, note 7 goes from one direct sale lot to
    // none. With the new key 77 the kept row has to follow the note, or it is left as an orphan.
    // The last case changes only columns that are not summed.
    const TWriteCase cases[] = {
        {"a package line's count changes", {"UPDATE LEVPARTIJREGELS SET FUSTCOUNT = 12 WHERE ID = 1"}},
        {"a package line's content changes", {"UPDATE LEVPARTIJREGELS SET QTYPERFUST = 7.5 WHERE ID = 9"}},
        {"a package line's price changes", {"UPDATE LEVPARTIJREGELS SET FUSTPRIJS = 2.25 WHERE ID = 3"}},
        {"a package line added, another deleted",
         {"INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, FUSTPRIJS, "
          "REGELNR) VALUES (50, 104, 1, 3, 7, 0.5, 1)",
          "DELETE FROM LEVPARTIJREGELS WHERE ID = 4"}},
        {"a package line moves to a lot of another note",
         {"UPDATE LEVPARTIJREGELS SET ID_LEVPARTIJEN = 103 WHERE ID = 2"}},
        {"a lot's rejected quantity changes", {"UPDATE LEVPARTIJEN SET QTYUITVAL = 3 WHERE ID = 102"}},
        {"a lot's acid-rot quantity changes", {"UPDATE LEVPARTIJEN SET QTYUITVALZUUR = 7 WHERE ID = 101"}},
        {"a lot's short quantity changes", {"UPDATE LEVPARTIJEN SET QTYTEKORT = NULL WHERE ID = 108"}},
        {"a lot's returned quantity changes", {"UPDATE LEVPARTIJEN SET QTYRETOUR = -12 WHERE ID = 107"}},
        {"a lot moves to another note", {"UPDATE LEVPARTIJEN SET ID_LEVNOTAS = 5 WHERE ID = 102"}},
        {"a lot delivers another letter's lot", {"UPDATE LEVPARTIJEN SET ID_KBPARTIJEN = 16 WHERE ID = 101"}},
        {"a lot deleted with its package lines", {"DELETE FROM LEVPARTIJEN WHERE ID = 101"}},
        {"a new lot with package lines",
         {"INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYTEKORT) VALUES (120, 12, 5, "
          "1, 1)",
          "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, FUSTCODE, FUSTCOUNT, QTYPERFUST, REGELNR) VALUES "
          "(51, 120, 1, 2, 5, 1)"}},
        {"a letter lot's price changes", {"UPDATE KBPARTIJEN SET SELLUNITPRICE = 3.5 WHERE ID = 11"}},
        {"a letter lot's price unit changes", {"UPDATE KBPARTIJEN SET PRICEUNITCODE = 19 WHERE ID = 15"}},
        {"a letter lot moves to another letter", {"UPDATE KBPARTIJEN SET ID_KOOPBRIEF = 6 WHERE ID = 12"}},
        {"a letter's sale commission changes", {"UPDATE KBRIEVEN SET PROVISIEPERCSELL = 4 WHERE ID = 1"}},
        {"a letter's buy commission changes", {"UPDATE KBRIEVEN SET PROVISIEPERCBUY = 0.5 WHERE ID = 6"}},
        {"a letter's number changes", {"UPDATE KBRIEVEN SET KOOPBRIEFNR = 'A0' WHERE ID = 1"}},
        {"a letter's buyer and seller change",
         {"UPDATE KBRIEVEN SET BUYER = 8710000000002, SELLER = NULL WHERE ID = 1"}},
        {"a letter becomes a direct delivery", {"UPDATE KBRIEVEN SET AGENTPARTY = NULL WHERE ID = 1"}},
        {"a direct delivery becomes a purchase", {"UPDATE KBRIEVEN SET TRANSACTIONTYPE = 1 WHERE ID = 6"}},
        {"a letter deleted with its lots and their deliveries", {"DELETE FROM KBRIEVEN WHERE ID = 1"}},
        {"a note takes another key", {"UPDATE LEVNOTAS SET ID = 77 WHERE ID = 1"}},
        {"a note deleted", {"DELETE FROM LEVNOTAS WHERE ID = 7"}},
        {"a list deleted", {"DELETE FROM QUIVANEMASTER WHERE ID = 100"}},
        {"a note's own columns change, not its lots",
         {"UPDATE LEVNOTAS SET GEBRUIKSGELD = 9, BTWPERC_LAAG = 21, BUYER = NULL WHERE ID = 1"}},
    };
    // Each case gets a new transaction on the seeded data, as the one before was rolled back, so
    // the cases do not depend on their order.
    for (const TWriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        TFbTransaction tr(conn);
        tr.start();
        // Runs all statements before the comparison, so a case of two writes is judged on their
        // joint result.
        for (const QString &sql : c.statements)
            conn.executeImmediate(tr, sql);
        // Within the writing transaction the kept totals are already those of the lots.
        EXPECT_EQ(differences(tr).toStdString(), "");
        // Undoing the write must undo the totals with it. The check that follows reads them in a
        // new transaction and compares exact text, without the tolerance of differences(), because
        // untouched stored values read the same again.
        tr.rollback();
        EXPECT_EQ(keptNow(totalsSQL(false)).toStdString(), seeded.toStdString());
    }
}

TEST_F(NotaStoredTotalsTest, ACommittedWriteIsWhatAnotherAttachmentReads)
{
    {
        TFbTransaction tr(conn);
        tr.start();
        // The line belongs to note 2. The total expected after the commit is exactly 40, so no
        // other line adds to that note's count.
        conn.executeImmediate(tr, QStringLiteral("UPDATE LEVPARTIJREGELS SET FUSTCOUNT = 40 WHERE ID = 7"));
        // Not yet committed: another attachment still reads the seeded count.
        EXPECT_EQ(
            otherAttachmentValue(QStringLiteral("SELECT FUSTCOUNT FROM LEVNOTATOTALEN WHERE ID_LEVNOTAS = 2"))
                .toInt(),
            5);
        // From here on the other attachment must read the new total. Unlike the cases above, this
        // write is not rolled back, so the count stays at 40 for the checks below.
        tr.commit();
    }
    EXPECT_EQ(
        otherAttachmentValue(QStringLiteral("SELECT FUSTCOUNT FROM LEVNOTATOTALEN WHERE ID_LEVNOTAS = 2"))
            .toInt(),
        40);
    // A new transaction compares all notes once more, to show that the committed totals still
    // agree with the committed lots and not just that one count changed.
    TFbTransaction tr(conn);
    tr.start();
    EXPECT_EQ(differences(tr).toStdString(), "");
    tr.commit();
}
