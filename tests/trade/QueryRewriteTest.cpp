// The letters', lots', notes' and cultivar sizes' queries give the same rows and totals as their
// earlier, slower forms did, on the trade test database with some more agent-party accounts.
#include "TradeDb.h"

#include "cultivars/BROEIDm.h"

#include <gtest/gtest.h>

namespace {

// OldNotesSQL puts this set in three places: both of its sum subqueries and its outer WHERE. Each
// place has the same parameter name :ID, which the callers bind once by name. The set holds a note
// as soon as one of its lots belongs to the letter.
const QString NotesOfLetter = QStringLiteral("(SELECT LP2.ID_LEVNOTAS FROM LEVPARTIJEN LP2\n"
                                             "       JOIN KBPARTIJEN KBP2 ON (KBP2.ID = LP2.ID_KBPARTIJEN)\n"
                                             "      WHERE (KBP2.ID_KOOPBRIEF = :ID))");

// T sums the lot lines and U sums the lots in separate subqueries, because a join to the lines
// repeats a lot's own amounts once per line: QTYUITVAL 3 on a lot with two lines would count as 6.
// Both filter on the note and not on the letter, so a note that also holds lots of another letter
// keeps its full totals. The COALESCE calls let a missing correction count as 0, but a note
// without lines still gets a null QTYNET.
const QString OldNotesSQL =
    QStringLiteral(
        "SELECT L.*, B.VATNR, QM.SCHEDULE,\n"
        "  T.FUSTCOUNT, T.QTYGROSS, T.NOTAPRIJSGROSS, T.PROVISIESELLGROSS, T.PROVISIEBUYGROSS, "
        "T.FUSTKOSTEN,\n"
        "  U.QTYUITVAL, U.QTYUITVALZUUR, U.QTYTEKORT, U.QTYRETOUR,\n"
        "  U.UITVALPRIJS, U.ZUURPRIJS, U.TEKORTPRIJS, U.RETOURPRIJS, U.PROVISIESELLCORR, U.PROVISIEBUYCORR,\n"
        "  T.QTYGROSS - COALESCE(U.QTYUITVAL,0) - COALESCE(U.QTYUITVALZUUR,0) - COALESCE(U.QTYTEKORT,0)\n"
        "    - COALESCE(U.QTYRETOUR,0) AS QTYNET,\n"
        "  COALESCE(T.FUSTKOSTEN,0) + COALESCE(L.GEBRUIKSGELD,0) + COALESCE(L.ARBEIDSKOSTEN,0)\n"
        "    + COALESCE(L.OVERIGEKOSTEN,0) AS TOTKOSTEN,\n"
        "  COALESCE(T.PROVISIESELLGROSS,0) - COALESCE(U.PROVISIESELLCORR,0) AS TOTPROVISIESELL\n"
        "FROM LEVNOTAS L\n"
        "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
        "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n"
        "LEFT JOIN (SELECT LP.ID_LEVNOTAS, SUM(R.FUSTCOUNT) AS FUSTCOUNT,\n"
        "    SUM(R.FUSTCOUNT * R.QTYPERFUST) AS QTYGROSS,\n"
        "    SUM(R.FUSTCOUNT * R.QTYPERFUST * KBP.STUKSPRICE) AS NOTAPRIJSGROSS,\n"
        "    SUM(R.FUSTCOUNT * R.QTYPERFUST * KBP.STUKSPRICE * K.PROVISIEPERCSELL / 100) AS "
        "PROVISIESELLGROSS,\n"
        "    SUM(R.FUSTCOUNT * R.QTYPERFUST * KBP.STUKSPRICE * K.PROVISIEPERCBUY / 100) AS "
        "PROVISIEBUYGROSS,\n"
        "    SUM(R.FUSTCOUNT * R.FUSTPRIJS) AS FUSTKOSTEN\n"
        "  FROM LEVPARTIJEN LP\n"
        "  JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
        "  JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
        "  JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
        "  WHERE LP.ID_LEVNOTAS IN ") +
    NotesOfLetter +
    QStringLiteral(
        "\n  GROUP BY LP.ID_LEVNOTAS) T ON (T.ID_LEVNOTAS = L.ID)\n"
        "LEFT JOIN (SELECT LP.ID_LEVNOTAS, SUM(LP.QTYUITVAL) AS QTYUITVAL, SUM(LP.QTYUITVALZUUR) AS "
        "QTYUITVALZUUR,\n"
        "    SUM(LP.QTYTEKORT) AS QTYTEKORT, SUM(LP.QTYRETOUR) AS QTYRETOUR,\n"
        "    SUM(LP.QTYUITVAL * KBP.STUKSPRICE) AS UITVALPRIJS, SUM(LP.QTYUITVALZUUR * KBP.STUKSPRICE) AS "
        "ZUURPRIJS,\n"
        "    SUM(LP.QTYTEKORT * KBP.STUKSPRICE) AS TEKORTPRIJS, SUM(LP.QTYRETOUR * KBP.STUKSPRICE) AS "
        "RETOURPRIJS,\n"
        "    SUM((COALESCE(LP.QTYUITVAL,0) + COALESCE(LP.QTYUITVALZUUR,0) + COALESCE(LP.QTYTEKORT,0)\n"
        "      + COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE * K.PROVISIEPERCSELL / 100) AS "
        "PROVISIESELLCORR,\n"
        "    SUM((COALESCE(LP.QTYUITVAL,0) + COALESCE(LP.QTYUITVALZUUR,0) + COALESCE(LP.QTYTEKORT,0)\n"
        "      + COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE * K.PROVISIEPERCBUY / 100) AS PROVISIEBUYCORR\n"
        "  FROM LEVPARTIJEN LP\n"
        "  JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
        "  JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
        "  WHERE LP.ID_LEVNOTAS IN ") +
    NotesOfLetter +
    QStringLiteral("\n  GROUP BY LP.ID_LEVNOTAS) U ON (U.ID_LEVNOTAS = L.ID)\n"
                   "WHERE L.ID IN ") +
    NotesOfLetter + QStringLiteral("\nORDER BY L.LEVDATE, L.ID");

// The account of a letter as the per-row subquery chose it, with the names the queries give.
const QString OldAccountsSQL = QStringLiteral(
    "SELECT K.ID, CASE WHEN COALESCE(K.AGENTPARTY,0)=0 THEN 'Directe Levering' "
    "ELSE COALESCE(A.COMPANY_NAME, IV.DESCRIPTION) END AS AGENTNAME, IV.ALLOWEDITORDER\n"
    "FROM KBRIEVEN K\n"
    "LEFT JOIN EANCOMNRS A ON (A.EAN = K.AGENTPARTY)\n"
    "LEFT JOIN IVBS IV ON (IV.ID = (SELECT FIRST 1 I2.ID FROM IVBS I2\n"
    "    WHERE (I2.GLN = K.AGENTPARTY) AND ((I2.GLN_SELLER = K.SELLER) OR (I2.GLN_SELLER IS NULL))\n"
    "    ORDER BY I2.GLN_SELLER NULLS LAST, I2.ID))\n"
    "WHERE (K.ID_QVMASTER = :ID_QVMASTER)");

// VK groups sold amounts by the size on the sold lot, while GL takes the delivered lot's own size
// first and falls back on the sold lot's size when that is null. One lot can therefore be sold
// under one size and delivered under another. LR sums the lines per delivered lot before the join,
// so the lot's own amounts count once. It is an inner join, so a delivered lot without lines adds
// nothing to GL, not even its QTYUITVAL.
const QString OldSizesSQL = QStringLiteral(
    "SELECT CS.*, S.*,\n"
    "  LB.\"Naam\" AS LOCNAAM_BROEI, LB.\"Temp\" AS LOCTEMP_BROEI, LB.\"Humrel\" AS LOCHUMREL_BROEI,\n"
    "  LB.\"Oppm2\" AS LOCOPPM2_BROEI, LB.\"Inhm3\" AS LOCINHM3_BROEI, LB.\"MaxRows\" AS LOCMAXROWSBROEI,\n"
    "  LB.\"MaxCols\" AS LOCMAXCOLS_BROEI, LB.\"Opm\" AS LOCOPM_BROEI,\n"
    "  LP.\"Naam\" AS LOCNAAM_PTLGD, LP.\"Temp\" AS LOCTEMP_PTLGD, LP.\"Humrel\" AS LOCHUMREL_PTLGD,\n"
    "  LP.\"Oppm2\" AS LOCOPPM2_PTLGD, LP.\"Inhm3\" AS LOCINHM3_PTLGD, LP.\"MaxRows\" AS LOCMAXROWS_PTLGD,\n"
    "  LP.\"MaxCols\" AS LOCMAXCOLS_PTLGD, LP.\"Opm\" AS LOCOPM_PTLGD,\n"
    "  VK.QTYVERKOCHT,\n"
    "  GL.QTYGELEVERD, GL.QTYUITVAL, GL.QTYUITVALZUUR, GL.QTYTEKORT, GL.QTYRETOUR\n"
    "FROM CSIZES CS\n"
    "LEFT JOIN SIZES S ON (S.SIZECODE = CS.SIZECODE)\n"
    "LEFT JOIN LOCATIES LB ON (LB.\"ID\" = CS.LOCATIE_ID_BROEI)\n"
    "LEFT JOIN LOCATIES LP ON (LP.\"ID\" = CS.LOCATIE_ID_PLTGD)\n"
    "LEFT JOIN (SELECT KBP.ID_CSIZES, SUM(KBP.QTYVERKOCHT) AS QTYVERKOCHT\n"
    "           FROM KBPARTIJEN KBP\n"
    "           JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "           WHERE KB.ID_QVMASTER = :ID_QVMASTER\n"
    "           GROUP BY KBP.ID_CSIZES) VK ON (VK.ID_CSIZES = CS.ID)\n"
    "LEFT JOIN (SELECT COALESCE(LP.ID_CSIZES, KBP.ID_CSIZES) AS ID_CSIZES,\n"
    "                  SUM(LR.QTYGELEVERD) AS QTYGELEVERD, SUM(LP.QTYUITVAL) AS QTYUITVAL,\n"
    "                  SUM(LP.QTYUITVALZUUR) AS QTYUITVALZUUR, SUM(LP.QTYTEKORT) AS QTYTEKORT,\n"
    "                  SUM(LP.QTYRETOUR) AS QTYRETOUR\n"
    "           FROM LEVPARTIJEN LP\n"
    "           JOIN (SELECT ID_LEVPARTIJEN, SUM(QTYPERFUST*FUSTCOUNT) AS QTYGELEVERD\n"
    "                 FROM LEVPARTIJREGELS GROUP BY ID_LEVPARTIJEN) LR ON (LR.ID_LEVPARTIJEN = LP.ID)\n"
    "           JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
    "           JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
    "           WHERE KB.ID_QVMASTER = :ID_QVMASTER\n"
    "           GROUP BY 1) GL ON (GL.ID_CSIZES = CS.ID)\n"
    "WHERE CS.IDCDATA = :IDCDATA\n"
    "ORDER BY CS.IDCDATA, CS.ID");

// The delivered totals of every lot as five subqueries per lot, the all-lots query's earlier form.
const QString OldLotDeliveredTotals = QStringLiteral(
    "  (SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJEN LP\n"
    "     JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
    "    WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYGELEVERD,\n"
    "  (SELECT SUM(LP.QTYUITVAL) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYUITVAL,\n"
    "  (SELECT SUM(LP.QTYUITVALZUUR) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS "
    "QTYUITVALZUUR,\n"
    "  (SELECT SUM(LP.QTYTEKORT) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYTEKORT,\n"
    "  (SELECT SUM(LP.QTYRETOUR) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYRETOUR\n");

// The tests run a current query and its older form on the same data and compare the results as
// lists of text. rows() takes in each column and keeps the row order; accounts() takes three
// columns and sorts, for queries that promise no order. The data added in SetUp is there to make
// different ways of choosing an account or a size give different results.
class QueryRewriteTest : public TradeDbTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the statements below change and extend rows
        // it put there, such as delivered lots 102 and 104.
        TradeDbTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // inserts would still run after a failed set-up.
        if (HasFatalFailure()) return;
        for (const char *sql : {
                 // A later general account and a seller account of Veiling X; a second stock size of
                 // the cultivar that a delivered lot names as its own.
                 "INSERT INTO IVBS (ID, GLN, DESCRIPTION, ALLOWEDITORDER, ACTIVE) VALUES (30, 8710000000009, "
                 "'VX later', 0, 1)",
                 "INSERT INTO IVBS (ID, GLN, GLN_SELLER, DESCRIPTION, ALLOWEDITORDER, ACTIVE) VALUES (31, "
                 "8710000000008, 8710000000002, 'Alleen kweker', 1, 1)",
                 "INSERT INTO CSIZES (ID, IDCDATA, SIZECODE) VALUES (12, 1, 12)",
                 "UPDATE LEVPARTIJEN SET ID_CSIZES = 12 WHERE ID = 102",
                 "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
                 "VALUES (900, 104, 1, 1, 2, 7)",
             })
            exec(QString::fromUtf8(sql));
    }

    // Every row of a query as text, one line per row with its column values.
    QStringList rows(const QString &sql, const std::vector<std::pair<QString, QVariant>> &bound)
    {
        TQuery q(conn);
        q.ReadOnly = true;
        q.SetSQL(sql);
        // Values are bound by name after the SQL is set and before Open. One entry serves a name
        // that the text uses more than once, as ID_QVMASTER in OldSizesSQL.
        for (const auto &[name, value] : bound)
            q.ParamByName(name).Value = value;
        q.Open();
        QStringList out;
        // Rows stay in the order the query gives them, so a changed ORDER BY shows up as a
        // difference too.
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            // The column name goes into each cell, so a renamed, missing or moved column fails the
            // comparison even when the values agree.
            for (TField *f : q.Fields())
                cells << f->FieldName + QLatin1Char('=') + f->AsString();
            out << cells.join(QLatin1Char('|'));
        }
        // A query without rows gives an empty list, and two empty lists are equal. That is why the
        // tests also check how many rows they compared.
        return out;
    }
    // ID, AGENTNAME and ALLOWEDITORDER of every row, by ID.
    QStringList accounts(const QString &sql, qint64 list, const QString &id)
    {
        TQuery q(conn);
        q.ReadOnly = true;
        q.SetSQL(sql);
        q.ParamByName(QStringLiteral("ID_QVMASTER")).Value = list;
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            // The oldLots text selects no ALLOWEDITORDER. The field is then null and the third
            // part stays empty, so one helper serves both the letters and the lots.
            const TField *allowed = q.FindField(QStringLiteral("ALLOWEDITORDER"));
            out << q.FieldByName(id)->AsString() + QLatin1Char('|') +
                       q.FieldByName(QStringLiteral("AGENTNAME"))->AsString() + QLatin1Char('|') +
                       (allowed ? allowed->AsString() : QString());
        }
        // OldAccountsSQL has no ORDER BY, so the database may return its rows in any order. The
        // sort is by text, with "10|" before "2|", which does no harm because both sides are
        // sorted alike.
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(QueryRewriteTest, NotesOfEachLetterAsBefore)
{
    const QString sql = module().qryKBriefNotas->SQL();
    // A note with lots of several letters is counted once for each of those letters, so this is a
    // count of compared rows and not of distinct notes.
    int notes = 0;
    for (int letter = 1; letter <= 5; ++letter) {
        const QStringList now = rows(sql, {{QStringLiteral("ID"), letter}});
        EXPECT_EQ(now, rows(OldNotesSQL, {{QStringLiteral("ID"), letter}})) << "letter " << letter;
        notes += int(now.size());
    }
    // Without a minimum the test would pass if both queries found no notes at all.
    EXPECT_GE(notes, 5);
}

TEST_F(QueryRewriteTest, AgentPartyAccountsOfLettersAndLotsAsBefore)
{
    const QString letters = module().FDScripts().SQL(QStringLiteral("qryKBrieven"));
    const QString lots = module().FDScripts().SQL(QStringLiteral("AllSchedKBpartijen"));
    // The lots' expected accounts come from the letters' query, wrapped as a derived table: a lot
    // gets the account of the letter it belongs to. The :ID_QVMASTER inside the wrapped text still
    // limits the list.
    const QString oldLots = QStringLiteral("SELECT KBP.ID, O.AGENTNAME FROM KBPARTIJEN KBP JOIN (") +
                            OldAccountsSQL + QStringLiteral(") O ON (O.ID = KBP.ID_KOOPBRIEF)");
    for (qint64 list : {100, 200}) {
        const QStringList now = accounts(letters, list, QStringLiteral("ID"));
        // Guards against a comparison of two empty lists, for instance when a list has no letters
        // in the test data.
        EXPECT_FALSE(now.isEmpty());
        EXPECT_EQ(now, accounts(OldAccountsSQL, list, QStringLiteral("ID"))) << "list " << list;
        EXPECT_EQ(accounts(lots, list, QStringLiteral("ID")), accounts(oldLots, list, QStringLiteral("ID")))
            << "list " << list;
    }
}

// Lot 16 is sold as 40 of size 11, but its delivered lot 907 names size 12, so 4 * 5 = 20
// delivered and 3 of QTYTEKORT count under size 12 of list 200. Delivered lot 908 names no size
// and takes size 12 from sold lot 17, which adds 1 * 9 = 9 delivered and 2 of QTYUITVAL to list
// 100. Parent rows are inserted before the rows that refer to them.
TEST_F(QueryRewriteTest, CultivarSizesWithTheirTotalsAsBefore)
{
    // Lists whose letter keys interleave (list 200's letters lie within list 100's), each with sold
    // and delivered lots of both sizes; list 300 has no letters.
    for (const char *sql : {
             "INSERT INTO QUIVANEMASTER (ID, SCHEDULE, OOGSTJAAR) VALUES (300, 'Lijst C', 2026)",
             "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE) VALUES (6, 200, 'KB6', 0)",
             "INSERT INTO KBRIEVEN (ID, ID_QVMASTER, KOOPBRIEFNR, TRANSACTIONTYPE) VALUES (7, 100, 'KB7', 0)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, ID_CSIZES) VALUES (16, 6, "
             "1, 40, 11)",
             "INSERT INTO KBPARTIJEN (ID, ID_KOOPBRIEF, KBPARTIJNR, QTYVERKOCHT, ID_CSIZES) VALUES (17, 7, "
             "1, 7, 12)",
             "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYTEKORT, ID_CSIZES) "
             "VALUES (907, 16, 1, 1, 3, 12)",
             "INSERT INTO LEVPARTIJEN (ID, ID_KBPARTIJEN, ID_LEVNOTAS, PARTIJNR, QTYUITVAL) VALUES (908, 17, "
             "1, 1, 2)",
             "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
             "VALUES (907, 907, 1, 1, 4, 5)",
             "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
             "VALUES (908, 908, 1, 1, 1, 9)",
         })
        exec(QString::fromUtf8(sql));
    for (qint64 list : {100, 200, 300}) {
        const std::vector<std::pair<QString, QVariant>> bound{{QStringLiteral("ID_QVMASTER"), list},
                                                              {QStringLiteral("IDCDATA"), 1}};
        const QStringList now = rows(CsizesQuivaneScript(), bound);
        // The sizes are chosen by IDCDATA alone and the totals are left joined, so both sizes
        // appear for each list. For list 300 they come with empty totals.
        EXPECT_EQ(now.size(), 2);
        EXPECT_EQ(now, rows(OldSizesSQL, bound)) << "list " << list;
    }
}

TEST_F(QueryRewriteTest, AllLotsWithTheirDeliveredTotalsAsBefore)
{
    // More delivered lots and lines on one lot: its sums run over several of each.
    for (const char *sql : {
             "INSERT INTO LEVPARTIJEN (ID, ID_LEVNOTAS, ID_KBPARTIJEN, PARTIJNR, QTYUITVAL, QTYTEKORT) "
             "SELECT 905, ID_LEVNOTAS, ID_KBPARTIJEN, 9, 1.5, 2 FROM LEVPARTIJEN WHERE ID = 104",
             "INSERT INTO LEVPARTIJREGELS (ID, ID_LEVPARTIJEN, REGELNR, FUSTCODE, FUSTCOUNT, QTYPERFUST) "
             "VALUES (901, 905, 1, 1, 3, 2.5)",
         })
        exec(QString::fromUtf8(sql));
    const QString now = module().FDScripts().SQL(QStringLiteral("AllSchedKBpartijen"));
    // The earlier form: the five subqueries instead of the two joins.
    QString before = now;
    // The older form is built from the current script, so the two differ only in how the delivered
    // totals are made. The searched text must match the script's column line exactly, spaces and
    // line end included, because replace() leaves the text as it is when it finds nothing.
    before.replace(
        QStringLiteral("  DG.QTYGELEVERD, DL.QTYUITVAL, DL.QTYUITVALZUUR, DL.QTYTEKORT, DL.QTYRETOUR\n"),
        OldLotDeliveredTotals);
    // The part to cut runs from the first join that groups by sold lot up to the PRODUCTCODES
    // join. A change in the order or wording of those joins in the script means these two markers
    // must change as well.
    const int from = int(before.indexOf(QStringLiteral("LEFT JOIN (SELECT LP.ID_KBPARTIJEN")));
    const int to = int(before.indexOf(QStringLiteral("LEFT JOIN PRODUCTCODES")));
    // indexOf gives -1 when a marker is not found. These fatal checks stop the test before
    // remove() is called with a wrong start or length.
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    before.remove(from, to - from);
    ASSERT_NE(before, now);
    const QString order = QStringLiteral("\nORDER BY K.ORDERDATETIME DESC, K.ID DESC");
    int lots = 0, undelivered = 0;
    for (qint64 list : {100, 200}) {
        const QStringList rowsNow = rows(now + order, {{QStringLiteral("ID_QVMASTER"), list}});
        EXPECT_EQ(rowsNow, rows(before + order, {{QStringLiteral("ID_QVMASTER"), list}})) << "list " << list;
        lots += int(rowsNow.size());
        // An empty total reads "QTYGELEVERD=" directly followed by the separator, while a total of
        // 14 reads "QTYGELEVERD=14|" and does not match. This relies on another column coming
        // after QTYGELEVERD, since the last cell of a row has no separator behind it.
        undelivered += int(rowsNow.filter(QStringLiteral("QTYGELEVERD=|")).size());
    }
    EXPECT_GE(lots, 4);
    EXPECT_LT(undelivered, lots); // some lots have delivered quantities
}
