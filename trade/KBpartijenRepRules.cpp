/*
 * Builds the SQL of the lot overview and of its choice lists, names its templates and computes
 * each lot's amounts. ReportQuery() puts a narrow, sorted selection of lot IDs between
 * ReportColumnsSQL() and ReportJoinsSQL(), adds a condition per choice made and collects the
 * values for TBoundSQL::ApplyTo() to bind. The pieces fit together through shared table aliases
 * (KBP, KB, PC, CS, CD) and the selection's column names, so renaming one means changing it
 * everywhere. HeadSplit() supplies the optional cut in the cultivar sort. DeclareLotFields() hooks
 * CalcLotFields() to the query, which then works on the columns the statement returns.
 */
#include "trade/KBpartijenRepRules.h"

#include "cultivars/BROEIDm.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// The product's name as the lists show it; an empty own name counts as none.
const QString kDisplayName = QStringLiteral(
    "COALESCE(NULLIF(TRIM(PC.EIGENNAAM),''), PC.CULTIVAR, NULLIF(TRIM(CD.OLDPRODUCTNAAM),''),\n"
    "    PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR)");

// A lot's product code, stock row and cultivar.
const QString kProductJoins =
    QStringLiteral("LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
                   "LEFT JOIN CSIZES CS ON (CS.\"ID\" = KBP.ID_CSIZES)\n"
                   "LEFT JOIN CDATA CD ON (CD.\"ID\" = COALESCE(CS.IDCDATA, "
                   "KBP.ID_CDATA))\n");

// %1 is the expression summed, %2 the column's name. A delivery line of 10 packages of 25 adds 250
// to QTYGELEVERD and 10 to FUSTCOUNTGELEVERD. As a subquery it leaves one row per lot, where a
// plain join would repeat the lot for each delivery line.
const QString kDeliveredSum = QStringLiteral(
    "  (SELECT SUM(%1) FROM LEVPARTIJEN LP JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
    "     WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS %2,\n");
// Both %1 are filled by one arg() call, so the result column bears the name of the column summed.
// The delivery lines are not joined here: a loss of 5 on a delivery with three lines would count
// as 15.
const QString kLossSum =
    QStringLiteral("  (SELECT SUM(LP.%1) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS %1,\n");

// Starts with AND, so it can only follow a WHERE condition. Without the restriction the text has
// no :ID_QVMASTER, and the caller has no such parameter to bind.
QString listCondition(bool currentListOnly)
{
    return currentListOnly ? QStringLiteral("AND (KB.ID_QVMASTER=:ID_QVMASTER)\n") : QString();
}

} // namespace

// Leaves the query closed; opening it is up to the caller. The text goes in before the values
// because the parameters are looked up by the names in that text.
void TBoundSQL::ApplyTo(TQuery &query) const
{
    query.Close();
    query.SetSQL(SQL);
    for (const auto &[name, value] : Params)
        query.ParamByName(name).Value = value;
}

// Ends inside its WHERE clause, so that ReportQuery() can append conditions that start with AND.
// The COALESCE around both statuses keeps lots and letters whose status is NULL, which a bare <>3
// would drop.
QString TKBpartijenRepRules::ReportSQL()
{
    // The lots chosen and what they are sorted by, narrow: the engine sorts whole records, and the
    // lot's columns join in after the sort (a size name is declared 2,000 long, its first 60
    // characters sort).
    return QStringLiteral("SELECT KBP.ID AS KBP_ID,\n  ") + kDisplayName +
           QStringLiteral(" AS PRODUCTDISPLAYNAME,\n"
                          "  (SELECT CAST(SUBSTRING(Z.SIZENAME FROM 1 FOR 60) AS VARCHAR(60)) FROM SIZES Z\n"
                          "     WHERE (Z.SIZECODE = KBP.SIZECODE)) AS SORTSIZENAME,\n"
                          "  B.COMPANY_NAME AS BUYERNAME, S.COMPANY_NAME AS SELLERNAME, KB.ORDERDATETIME\n"
                          "FROM KBPARTIJEN KBP\n"
                          "JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
                          "LEFT JOIN EANCOMNRS B ON (B.EAN = KB.BUYER)\n"
                          "LEFT JOIN EANCOMNRS S ON (S.EAN = KB.SELLER)\n") +
           kProductJoins +
           QStringLiteral("WHERE (ID_QVMASTER=:ID_QVMASTER) AND (COALESCE(KBP.PARTIJDOCSTATUS,0)<>3) AND "
                          "(COALESCE(KB.DOCSTATUS,0)<>3)\n");
}

// Ends with an open "FROM (" that ReportJoinsSQL() closes, so neither text is a statement without
// the other. PRODUCTDISPLAYNAME is taken from the selection K instead of being worked out again.
// For IVBNAME the NULLS LAST makes an entry for this very seller win over one without a seller. A
// lot without deliveries gets NULL, not 0, in the delivered and loss sums.
QString TKBpartijenRepRules::ReportColumnsSQL()
{
    // Outer joins keep the order of the sorted lots; the sums are read for each row as it is
    // fetched.
    return QStringLiteral("SELECT KBP.*, KB.ID_QVMASTER, KB.KOOPBRIEFNR, KB.AGENTPARTY, KB.ORDERDATETIME, "
                          "KB.FRANCO, KB.DOCSTATUS,\n"
                          "  B.COMPANY_NAME AS BUYERNAME, S.COMPANY_NAME AS SELLERNAME,\n"
                          "  PC.PRODUCTNAAM, PC.CULTIVAR AS CULTIVARNAAM, KBPS.SIZENAME,\n"
                          "  U1.UNITOMSCHR AS SELLUNITNAME, U2.UNITOMSCHR AS PRICEUNITNAME,\n") +
           kDeliveredSum.arg(QStringLiteral("R.FUSTCOUNT * R.QTYPERFUST"), QStringLiteral("QTYGELEVERD")) +
           kDeliveredSum.arg(QStringLiteral("R.FUSTCOUNT"), QStringLiteral("FUSTCOUNTGELEVERD")) +
           kLossSum.arg(QStringLiteral("QTYUITVAL")) + kLossSum.arg(QStringLiteral("QTYUITVALZUUR")) +
           kLossSum.arg(QStringLiteral("QTYTEKORT")) + kLossSum.arg(QStringLiteral("QTYRETOUR")) +
           QStringLiteral(
               "  CD.\"Hoofdgroep\" AS HOOFDGROEP, CD.\"Klasse\" AS KLASSE, CD.\"Source\" AS CDSOURCE,\n"
               "  CD.OLDPRODUCTNAAM AS EIGENNAAM, CS.\"Aantal\" AS VOORRAAD, SZC.SIZENAME AS "
               "CSSIZENAME,\n"
               "  K.PRODUCTDISPLAYNAME,\n"
               "  (SELECT FIRST 1 I.DESCRIPTION FROM IVBS I WHERE (I.GLN = COALESCE(KB.AGENTPARTY,0))\n"
               "     AND ((I.GLN_SELLER = KB.SELLER) OR (I.GLN_SELLER IS NULL)) ORDER BY I.GLN_SELLER NULLS "
               "LAST) AS IVBNAME,\n"
               "  COALESCE(F.FUSTOMSCHR, KBP.FUSTOMSCHRVOORK) AS FUSTVOORKEUR, TW.TEELTWIJZE AS "
               "TEELTWIJZEOMSCHR\n"
               "FROM (\n");
}

// Finds each lot again by K.KBP_ID, the one column of the selection needed for joining. The
// aliases inside the brackets are not visible out here, which is why the letter, partner and
// product joins are repeated.
QString TKBpartijenRepRules::ReportJoinsSQL()
{
    return QStringLiteral(") K\n"
                          "LEFT JOIN KBPARTIJEN KBP ON (KBP.ID = K.KBP_ID)\n"
                          "LEFT JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
                          "LEFT JOIN EANCOMNRS B ON (B.EAN = KB.BUYER)\n"
                          "LEFT JOIN EANCOMNRS S ON (S.EAN = KB.SELLER)\n") +
           kProductJoins +
           QStringLiteral("LEFT JOIN SIZES KBPS ON (KBPS.SIZECODE = KBP.SIZECODE)\n"
                          "LEFT JOIN SIZES SZC ON (SZC.SIZECODE = CS.SIZECODE)\n"
                          "LEFT JOIN UNITCODES U1 ON (U1.UNITCODE = KBP.SELLUNITCODE)\n"
                          "LEFT JOIN UNITCODES U2 ON (U2.UNITCODE = KBP.PRICEUNITCODE)\n"
                          "LEFT JOIN FUSTCODES F ON (F.FUSTCODE = KBP.FUSTCODEVOORKEUR)\n"
                          "LEFT JOIN TEELTWIJZEN TW ON (TW.ID = KBP.TEELTWIJZE)\n");
}

// Sorts by the selection's own column names, so any selection text must supply them. The trading
// partner is the seller for a purchase and the buyer otherwise. An unknown sort is treated as the
// cultivar sort.
QString TKBpartijenRepRules::OrderClause(int sort, int transactionType)
{
    const bool purchase = transactionType == 1;
    switch (sort) {
    case 1:
        return purchase ? QStringLiteral(" ORDER BY SELLERNAME, PRODUCTDISPLAYNAME, SORTSIZENAME")
                        : QStringLiteral(" ORDER BY BUYERNAME, PRODUCTDISPLAYNAME, SORTSIZENAME");
    case 2:
        return QStringLiteral(" ORDER BY ORDERDATETIME, PRODUCTDISPLAYNAME, SORTSIZENAME");
    default:
        return purchase ? QStringLiteral(" ORDER BY PRODUCTDISPLAYNAME, SORTSIZENAME, SELLERNAME")
                        : QStringLiteral(" ORDER BY PRODUCTDISPLAYNAME, SORTSIZENAME, BUYERNAME");
    }
}

// A selection passed in must meet the same terms as ReportSQL(): end inside a WHERE clause, use
// the aliases KBP, KB, PC and CD, and return KBP_ID and the columns that OrderClause() sorts by.
TBoundSQL TKBpartijenRepRules::ReportQuery(const TKBpartijenRepChoice &c, const QString &selection,
                                           const std::optional<TKBpartijenHeadSplit> &split)
{
    TBoundSQL out;
    auto &params = out.Params;
    QString sql;
    // Bound whatever is chosen, so a selection passed in has to contain :ID_QVMASTER as well. The
    // other values are added only together with the condition that names them, which keeps text
    // and parameters in step.
    params.emplace_back(QStringLiteral("ID_QVMASTER"), QVariant::fromValue<qlonglong>(c.ListID));
    // The NULLs of the old letters' columns: a type that is not 1 is a sale.
    if (c.AgentParty != -1) {
        // Agent 0 also finds letters whose AGENTPARTY is NULL; -1 adds no condition at all.
        sql += QStringLiteral("AND (COALESCE(AGENTPARTY,0)=:AGENTPARTY)\n");
        params.emplace_back(QStringLiteral("AGENTPARTY"), QVariant::fromValue<qlonglong>(c.AgentParty));
    }
    sql += c.TransactionType == 1 ? QStringLiteral(" AND (TransactionType=1)\n")
                                  : QStringLiteral(" AND (COALESCE(TransactionType,0)=0)\n");
    if (c.Hoofdgroep > 0) {
        sql += QStringLiteral("AND (COALESCE(CD.\"Hoofdgroep\",0)=:HOOFDGROEP)\n");
        params.emplace_back(QStringLiteral("HOOFDGROEP"), c.Hoofdgroep);
    }
    if (!c.Geslacht.trimmed().isEmpty()) {
        // CONTAINING ignores case and matches anywhere in the text. The lot's own description is
        // searched too, so lots without a product code can be found.
        sql += QStringLiteral("AND ((PC.GESLACHT CONTAINING :GESLACHT) OR (KBP.ARTIKELOMSCHR CONTAINING "
                              ":GESLACHT))\n");
        params.emplace_back(QStringLiteral("GESLACHT"), c.Geslacht.trimmed());
    }
    if (!c.Cultivar.isEmpty()) {
        // Compared untrimmed and in full with the expression that ProductCodesSQL() and
        // LookupsSQL() return as PRODUCTDISPLAYNAME, so a name picked from those lists matches its
        // lots exactly.
        sql += QStringLiteral("AND (") + kDisplayName + QStringLiteral("=:CULTIVAR)\n");
        params.emplace_back(QStringLiteral("CULTIVAR"), c.Cultivar);
    }
    if (!c.Herkomst.isEmpty()) {
        sql += QStringLiteral("AND (COALESCE(CD.\"Source\",'')=:HERKOMST)\n");
        params.emplace_back(QStringLiteral("HERKOMST"), c.Herkomst);
    }
    if (c.SizeCode) {
        // No COALESCE here, unlike the cultivation condition below: a lot without a size matches
        // no size code, while cultivation 0 also finds lots where it is NULL.
        sql += QStringLiteral("AND (KBP.SIZECODE=:SIZECODE)\n");
        params.emplace_back(QStringLiteral("SIZECODE"), *c.SizeCode);
    }
    if (c.Teeltwijze) {
        sql += QStringLiteral("AND (COALESCE(KBP.TEELTWIJZE,0)=:TEELTWIJZE)\n");
        params.emplace_back(QStringLiteral("TEELTWIJZE"), *c.Teeltwijze);
    }
    const QString filter = FilterCondition(c.Filter, params);
    // The brackets keep an OR between filter rows from reaching past the filter; without them one
    // matching row would bring in lots of other lists.
    if (!filter.isEmpty()) sql += QStringLiteral("AND (") + filter + QStringLiteral(")\n");
    const QString from = selection.isEmpty() ? ReportSQL() : selection;
    const QString order = OrderClause(c.Sort, c.TransactionType);
    // The split cuts by name, so it only fits the order that starts with the name. For another
    // sort it is ignored and the selection is sorted as a whole.
    if (!split || c.Sort != 0) {
        out.SQL = ReportColumnsSQL() + from + sql + order + QLatin1Char('\n') + ReportJoinsSQL();
        return out;
    }
    // The lots named before the split (NULL names sort first) are all of the split's codes or
    // without a code: an index finds them and their sort is short. The rest come after them (a lot
    // of a code no longer in the code table among them, whatever its name).
    QString codes;
    // Each code gets a parameter of its own: codes 4 and 9 give ":SPLITCODE0, :SPLITCODE1" in the
    // text and two entries in params.
    for (std::size_t i = 0; i < split->Codes.size(); ++i) {
        const QString name = QStringLiteral("SPLITCODE%1").arg(i);
        codes += (i ? QStringLiteral(", :") : QStringLiteral(":")) + name;
        params.emplace_back(name, QVariant::fromValue<qlonglong>(split->Codes[i]));
    }
    params.emplace_back(QStringLiteral("SPLITNAME"), split->Name);
    // With no codes the IN part is left out, because SQL does not accept an empty IN list. That
    // happens when the very first product read is already the split, for instance with headCodes
    // 1.
    const QString first =
        QStringLiteral("((KBP.PRODUCTCODE IS NULL)") +
        (codes.isEmpty()
             ? QString()
             : QString(QStringLiteral(" OR (KBP.PRODUCTCODE IN (") + codes + QStringLiteral("))"))) +
        QStringLiteral(")\n  AND ((") + kDisplayName + QStringLiteral(" < :SPLITNAME) OR (") + kDisplayName +
        QStringLiteral(" IS NULL))");
    const QString head = QStringLiteral("AND ") + first + QLatin1Char('\n');
    // NOT gives the exact complement only because the condition never becomes NULL: the IS NULL
    // tests settle a missing code or name as true. So each lot falls in one half, neither lost nor
    // doubled. Keep those tests when changing the condition.
    const QString tail = QStringLiteral("AND NOT (") + first + QStringLiteral(")\n");
    // Both halves repeat the selection with the same conditions and each is sorted in its own
    // brackets. UNION ALL is needed: a plain UNION would look for duplicates and could disturb the
    // order. The joins come once, around the two together.
    out.SQL = ReportColumnsSQL() + QStringLiteral("SELECT * FROM (\n") + from + sql + head + order +
              QStringLiteral(") H\nUNION ALL\nSELECT * FROM (\n") + from + sql + tail + order +
              QStringLiteral(") T\n") + ReportJoinsSQL();
    return out;
}

// Walks the product codes in name order, collecting codes until the headCodes-th named product,
// whose name becomes the split. With 30 products without a name and headCodes 100 it stops at row
// 130 with 129 codes.
std::optional<TKBpartijenHeadSplit> TKBpartijenRepRules::HeadSplit(TFbConnection &connection, int headCodes)
{
    // The codes in the order of a product's own name (which names its lots whatever their stock
    // row), those without one first: they name their lots by the stock row or the lot itself.
    constexpr int kMostCodes = 1000;
    if (headCodes <= 0) headCodes = 100;
    TQuery q(connection);
    q.ReadOnly = true;
    q.RowsetSize = 200;
    q.SetSQL(QStringLiteral("SELECT PRODUCTCODE, COALESCE(NULLIF(TRIM(EIGENNAAM),''), CULTIVAR) AS PN\n"
                            "FROM PRODUCTCODES ORDER BY 2 ROWS 1 TO :N"));
    // One row more than the most codes allowed: the row that gives the split's name is not
    // collected itself, so at most 1000 codes are returned.
    q.ParamByName(QStringLiteral("N")).SetAsInteger(kMostCodes + 1);
    q.Open();
    const TField *code = q.Fields().at(0), *name = q.Fields().at(1);
    TKBpartijenHeadSplit split;
    int named = 0;
    for (; !q.Eof(); q.Next()) {
        // Products without a name are collected but not counted. Firebird sorts their NULLs first,
        // so they are all read before the first named one.
        if (!name->IsNull() && ++named == headCodes) {
            split.Name = name->AsString();
            return split;
        }
        // Codes named like the split as well do no harm: the name decides.
        split.Codes.push_back(code->AsLargeInt());
    }
    // The rows ran out before enough named products were seen: either the table is too small, or
    // too many products without a name came first. With 950 of those the 100th name would be row
    // 1050, past the 1001 read. ReportQuery() then sorts everything at once.
    return std::nullopt;
}

// ORDER BY 5 is the display name by its position in the SELECT list; a column added before it
// would change the sort.
QString TKBpartijenRepRules::ProductCodesSQL(bool currentListOnly)
{
    return QStringLiteral(
               "SELECT DISTINCT PC.PRODUCTCODE, PC.PRODUCTNAAM, PC.SHORTNAME, CD.OLDPRODUCTNAAM AS "
               "EIGENNAAM,\n  ") +
           kDisplayName +
           QStringLiteral(" AS PRODUCTDISPLAYNAME\n"
                          "FROM KBPARTIJEN KBP\n"
                          "JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n") +
           kProductJoins + QStringLiteral("WHERE (COALESCE(TRANSACTIONTYPE,0)=:TRANSACTIONTYPE)\n") +
           listCondition(currentListOnly) + QStringLiteral("ORDER BY 5");
}

// The inner query is named KBP like the table it groups, so that the shared name expression and
// joins work on it unchanged. The rows come unsorted and values recur: a cultivar in two sizes
// gives two rows. A reader of the three lists has to remove duplicates and sort.
QString TKBpartijenRepRules::LookupsSQL(bool currentListOnly)
{
    // The lots grouped by what names them first (a lot's own description only counts without a
    // product code), so the names are looked up once per group, not once per lot.
    return QStringLiteral(
               "SELECT KBP.SIZECODE AS SELECTSIZECODE, SZ.SIZENAME AS SELECTSIZENAME, CD.\"Source\",\n"
               "  ") +
           kDisplayName +
           QStringLiteral(" AS PRODUCTDISPLAYNAME\n"
                          "FROM (SELECT KBP.PRODUCTCODE, KBP.ID_CSIZES, KBP.ID_CDATA, KBP.SIZECODE,\n"
                          "    IIF(PC.PRODUCTCODE IS NULL, KBP.ARTIKELOMSCHR, NULL) AS ARTIKELOMSCHR\n"
                          "  FROM KBPARTIJEN KBP\n"
                          "  JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
                          "  LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
                          "  WHERE (COALESCE(TRANSACTIONTYPE,0)=:TRANSACTIONTYPE)\n  ") +
           listCondition(currentListOnly) + QStringLiteral("  GROUP BY 1, 2, 3, 4, 5) KBP\n") +
           kProductJoins + QStringLiteral("LEFT JOIN SIZES SZ ON (SZ.SIZECODE = KBP.SIZECODE)\n");
}

// The <> '' condition drops lots with a NULL origin as well as an empty one. Because the list's ID
// is part of the DISTINCT, an origin used in two lists appears twice when all lists are read.
QString TKBpartijenRepRules::SourcesSQL(bool currentListOnly)
{
    return QStringLiteral("SELECT DISTINCT KB.ID_QVMASTER, CD.\"Source\"\n"
                          "FROM KBPARTIJEN KBP\n"
                          "JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n") +
           kProductJoins +
           QStringLiteral(
               "WHERE (COALESCE(TRANSACTIONTYPE,0)=:TRANSACTIONTYPE) AND (CD.\"Source\" <> '')\n") +
           listCondition(currentListOnly) + QStringLiteral("ORDER BY 2");
}

// The inner join on SIZES leaves out lots without a size or with a code that table does not have.
// As with the origins, a size comes back once per list when the current list is not asked for.
QString TKBpartijenRepRules::SizesSQL(bool currentListOnly)
{
    return QStringLiteral("SELECT DISTINCT KB.ID_QVMASTER, KBP.SIZECODE AS SELECTSIZECODE, SZ.SIZENAME AS "
                          "SELECTSIZENAME\n"
                          "FROM KBPARTIJEN KBP\n"
                          "JOIN KBRIEVEN KB ON (KB.ID = KBP.ID_KOOPBRIEF)\n"
                          "JOIN SIZES SZ ON (SZ.SIZECODE = KBP.SIZECODE)\n"
                          "WHERE (COALESCE(TRANSACTIONTYPE,0)=:TRANSACTIONTYPE)\n") +
           listCondition(currentListOnly) + QStringLiteral("ORDER BY 3");
}

// --- the advanced filter

const std::vector<TKBpartijenRepRules::TFilterField> &TKBpartijenRepRules::FilterFields()
{
    // A filter row refers to these by index, so a changed order changes what existing rows mean.
    // COALESCE lets a missing value take part as 0 or an empty text: "Maat <> 3" also finds lots
    // without a size, which a comparison with NULL would not.
    static const std::vector<TFilterField> fields = {
        {QStringLiteral("Teeltwijze"), QStringLiteral("COALESCE(KBP.TEELTWIJZE,0)"), true},
        {QStringLiteral("Hoofdgroep"), QStringLiteral("COALESCE(CD.\"Hoofdgroep\",0)"), true},
        {QStringLiteral("Cultivar"), kDisplayName, false},
        {QStringLiteral("Herkomst"), QStringLiteral("COALESCE(CD.\"Source\",'')"), false},
        {QStringLiteral("Maat"), QStringLiteral("COALESCE(KBP.SIZECODE,0)"), true},
    };
    return fields;
}

const QStringList &TKBpartijenRepRules::FilterOperators()
{
    // The order is tied to sqlOps in FilterCondition(), and the two text operators must stay at 6
    // and 7, since RowComplete() and FilterCondition() recognise them by index 6 and up.
    static const QStringList ops = {
        QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("<"),     QStringLiteral(">"),
        QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("bevat"), QStringLiteral("begint met")};
    return ops;
}

// Also guards the lookups in FilterCondition(), which indexes the fields and operators without
// checks of its own. On a number field "= 12a" is refused, while "bevat 12a" is accepted as a text
// search.
bool TKBpartijenRepRules::RowComplete(const TKBpartijenFilterRow &row)
{
    const auto &fields = FilterFields();
    if (row.Field < 0 || row.Field >= int(fields.size())) return false;
    if (row.Operator < 0 || row.Operator >= FilterOperators().size()) return false;
    if (row.Value.trimmed().isEmpty()) return false;
    if (fields[size_t(row.Field)].Number) {
        bool ok = false;
        row.Value.trimmed().toLongLong(&ok);
        // Containing and starting with compare texts.
        return ok || row.Operator >= 6;
    }
    return true;
}

// Adds to params without clearing it and numbers from :F1 in each call, so it can be used once per
// statement. For "Maat bevat 12" and then, by OR, "Herkomst = NL" it gives
// (CAST(COALESCE(KBP.SIZECODE,0) AS VARCHAR(20)) CONTAINING :F1) OR (COALESCE(CD."Source",'') =
// :F2).
QString TKBpartijenRepRules::FilterCondition(const QList<TKBpartijenFilterRow> &rows,
                                             std::vector<std::pair<QString, QVariant>> &params)
{
    // SQL operators by the index of FilterOperators().
    static const char *const sqlOps[] = {"=", "<>", "<", ">", "<=", ">=", "CONTAINING", "STARTING WITH"};
    QString out;
    int n = 0;
    for (const TKBpartijenFilterRow &row : rows) {
        if (!RowComplete(row)) continue;
        const TFilterField &field = FilterFields()[size_t(row.Field)];
        // Counted after the incomplete rows are skipped, so the names run on without gaps.
        const QString name = QStringLiteral("F%1").arg(++n);
        const bool text = row.Operator >= 6;
        QString expression = field.Expression;
        if (text && field.Number)
            expression = QStringLiteral("CAST(") + expression + QStringLiteral(" AS VARCHAR(20))");
        // The first row that counts has nothing to join to, so its OrWithPrevious has no effect.
        // Rows are not bracketed in groups: SQL binds AND tighter, so A OR B AND C reads as A OR
        // (B AND C).
        if (!out.isEmpty()) out += row.OrWithPrevious ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
        out += QLatin1Char('(') + expression + QLatin1Char(' ') + QLatin1String(sqlOps[row.Operator]) +
               QStringLiteral(" :") + name + QLatin1Char(')');
        const QString value = field.Number ? row.Value.trimmed() : row.Value;
        // A number is bound as a number only for the comparing operators; for a text operator the
        // field has been cast to text and the value stays text as well.
        params.emplace_back(name, field.Number && !text ? QVariant(value.toLongLong()) : QVariant(value));
    }
    return out;
}

// --- texts

const QStringList &TKBpartijenRepRules::HoofdgroepItems()
{
    // The position is the main group's number, as used in Hoofdgroep: 2 is "Iris IR". Position 0
    // stands for no restriction.
    static const QStringList items = {QStringLiteral("Alle hoofdgroepen"), QStringLiteral("Tulpen TU"),
                                      QStringLiteral("Iris IR"),           QStringLiteral("Gladiolen GL"),
                                      QStringLiteral("Dahlia DA"),         QStringLiteral("Vaste Planten VP"),
                                      QStringLiteral("Narcissen NA"),      QStringLiteral("Hyacinthen HY"),
                                      QStringLiteral("Lelies LE"),         QStringLiteral("Krokussen KR"),
                                      QStringLiteral("Bijgoed BIJ")};
    return items;
}

// Each part brings its own leading and trailing space, so main group 2 alone gives "Selectie:
// Hoofdgroep: Iris IR ". The size and cultivation are shown by the names in the choice, which the
// caller must fill in along with the codes.
QString TKBpartijenRepRules::SelectionText(const TKBpartijenRepChoice &c)
{
    QString s;
    if (c.Hoofdgroep > 0 && c.Hoofdgroep < HoofdgroepItems().size())
        s += QStringLiteral(" Hoofdgroep: ") + HoofdgroepItems()[c.Hoofdgroep] + QLatin1Char(' ');
    if (!c.Cultivar.isEmpty()) s += QStringLiteral(" Cultivar: ") + c.Cultivar + QLatin1Char(' ');
    if (!c.Herkomst.isEmpty()) s += QStringLiteral(" Herkomst: ") + c.Herkomst + QLatin1Char(' ');
    if (c.SizeCode) s += QStringLiteral(" Maat: ") + c.SizeName + QLatin1Char(' ');
    if (c.Teeltwijze) s += QStringLiteral(" Teeltwijze: ") + c.TeeltwijzeName + QLatin1Char(' ');
    // The same test that FilterCondition() applies, so half-filled rows do not announce a filter
    // that has no effect.
    const bool filter = std::any_of(c.Filter.begin(), c.Filter.end(), &TKBpartijenRepRules::RowComplete);
    if (filter) s += QStringLiteral(" Geavanc. filter actief");
    return s.isEmpty() ? QString() : QStringLiteral("Selectie:") + s;
}

// --- templates

QString TKBpartijenRepRules::TemplateName(int sort)
{
    switch (sort) {
    case 1:
        return QStringLiteral("KBpartijenKopers.fr3");
    case 2:
        return QStringLiteral("KBpartijenDatum.fr3");
    default:
        return QStringLiteral("KBpartijen.fr3");
    }
}

// The template's name without its extension: sort 1 gives "KBpartijenKopers/".
QString TKBpartijenRepRules::TemplateFolderName(int sort)
{
    return QFileInfo(TemplateName(sort)).completeBaseName() + QLatin1Char('/');
}

// "Standaard" comes first and is there even when the folder is missing or empty, since entryList()
// then returns nothing.
QStringList TKBpartijenRepRules::TemplateList(const QString &folder)
{
    QStringList out{QStringLiteral("Standaard")};
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    out += files;
    return out;
}

QString TKBpartijenRepRules::TemplateFile(const QString &folder, const QString &stdFolder,
                                          const QString &chosen, int sort)
{
    // Only a plain name in the folder: a name with a path in it is not a template of the list.
    if (!chosen.isEmpty() && !chosen.contains(QLatin1Char('/')) && !chosen.contains(QLatin1Char('\\')) &&
        chosen != QLatin1String("..") && QFileInfo(QDir(folder).filePath(chosen)).isFile())
        return QDir(folder).filePath(chosen);
    // Reached for "Standaard" too, as no file of that name is normally in the folder, and for a
    // template deleted since the list was read. Whether the standard file exists is not checked
    // here.
    return QDir(stdFolder).filePath(TemplateName(sort));
}

// --- the lots' calculated fields

QVariant TKBpartijenRepRules::Fustcountvoork(double qtyVerkocht, double qtyPerFustVoork)
{
    if (qtyPerFustVoork <= 1e-14) return {};
    // Rounds up by adding just under a half before rounding to nearest: 100 / 25 = 4 becomes
    // 4.4999999999 and stays 4, 101 / 25 = 4.04 becomes 4.5399999999 and gives 5. A full half
    // would turn an exact 4 into 5.
    return double(std::llround(qtyVerkocht / qtyPerFustVoork + 0.4999999999));
}

void TKBpartijenRepRules::DeclareLotFields(TQuery &lots, const bool &purchase)
{
    for (const char *n : {"Partijprijsverk", "Partijprijslev", "PrijsUitval", "PrijsZuur", "PrijsRetour",
                          "PrijsTekort", "PartijprijslevNetto", "PartijprijsBruto"})
        lots.AddField({.FieldName = QString::fromLatin1(n),
                       .DataType = TFieldType::ftFloat,
                       .FieldKind = TFieldKind::fkCalculated,
                       .DisplayFormat = QStringLiteral("#,##0.00")});
    for (const char *n : {"QtyGeleverdNetto", "Fustcountvoork"})
        lots.AddField({.FieldName = QString::fromLatin1(n),
                       .DataType = TFieldType::ftFloat,
                       .FieldKind = TFieldKind::fkCalculated,
                       .DisplayFormat = QStringLiteral("#,##0")});
    lots.AddField({.FieldName = QStringLiteral("KoperVerkoperNaam"),
                   .DataType = TFieldType::ftString,
                   .Size = 70,
                   .FieldKind = TFieldKind::fkCalculated});
    lots.AddField({.FieldName = QStringLiteral("Eenheid"),
                   .DataType = TFieldType::ftString,
                   .Size = 20,
                   .FieldKind = TFieldKind::fkCalculated});
    // Keeps the address, not the value, so a later switch between purchase and sale counts from
    // the next calculation on. The caller's bool must therefore live as long as the query can
    // calculate fields; a temporary must not be passed.
    const bool *isPurchase = &purchase;
    lots.OnCalcFields = [isPurchase](TDataSet &ds) { CalcLotFields(ds, *isPurchase); };
    // The result's own columns do not exist until the query has created them, so their formats and
    // texts are set here. FindField() lets a column that is absent be skipped.
    lots.OnFieldsCreated = [](TDataSet &ds) {
        for (const char *n : {"QTYVERKOCHT", "QTYGELEVERD", "FUSTCOUNTGELEVERD", "QTYUITVAL", "QTYUITVALZUUR",
                              "QTYTEKORT", "QTYRETOUR", "QTYPERFUSTVOORK", "VOORRAAD"})
            if (TField *f = ds.FindField(QString::fromLatin1(n)))
                f->SetDisplayFormat(QStringLiteral("#,##0"));
        if (TField *f = ds.FindField(QStringLiteral("STUKSPRICE")))
            f->SetDisplayFormat(QStringLiteral("0.0000"));
        if (TField *f = ds.FindField(QStringLiteral("ORDERDATETIME")))
            f->SetDisplayFormat(QStringLiteral("dd-mm-yyyy"));
        const auto text = [&ds](const char *name, std::function<void(TField &, QString &, bool)> get) {
            if (TField *f = ds.FindField(QString::fromLatin1(name))) f->OnGetText = std::move(get);
        };
        const auto partner = [](TField &f, QString &t, bool) {
            t = f.AsString();
            if (t.isEmpty()) t = QStringLiteral("(koper niet ingevuld)");
        };
        text("BUYERNAME", partner);
        text("SELLERNAME", partner);
        text("HOOFDGROEP", [](TField &f, QString &t, bool) { t = TDMod::HoofdgroepAfk(f.AsInteger()); });
        text("PARTIJDOCSTATUS", [](TField &f, QString &t, bool) {
            const int s = f.AsInteger();
            // Any status other than 3 and 5, including 0, reads as "Origineel". ReportSQL() has
            // already left out status 3, so "Vervallen" can only show with a selection that lets
            // such lots through.
            t = s == 3   ? QStringLiteral("Vervallen")
                : s == 5 ? QStringLiteral("Wijziging")
                         : QStringLiteral("Origineel");
        });
    };
}

// Needs the fields added by DeclareLotFields() and the columns of ReportColumnsSQL(), which it
// looks up by name for each lot.
void TKBpartijenRepRules::CalcLotFields(TDataSet &ds, bool purchase)
{
    const auto v = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n))->AsFloat(); };
    const auto set = [&ds](const char *n, double x) {
        ds.FieldByName(QString::fromLatin1(n))->SetAsFloat(x);
    };
    const double price = v("STUKSPRICE");
    const double delivered = v("QTYGELEVERD");
    set("Partijprijsverk", price * v("QTYVERKOCHT"));
    set("Partijprijslev", price * delivered);
    set("PrijsUitval", price * v("QTYUITVAL"));
    set("PrijsZuur", price * v("QTYUITVALZUUR"));
    set("PrijsRetour", price * v("QTYRETOUR"));
    set("PrijsTekort", price * v("QTYTEKORT"));
    // With 800 delivered and losses of 10, 5, 20 and 15 the net quantity is 750; at a price of
    // 0.10 PartijprijslevNetto is then 75.00. PartijprijsBruto below ignores the losses: 80.00
    // here, or the sold quantity times the price while nothing has been delivered.
    const double netto = delivered - v("QTYUITVAL") - v("QTYUITVALZUUR") - v("QTYRETOUR") - v("QTYTEKORT");
    set("QtyGeleverdNetto", netto);
    set("PartijprijslevNetto", price * netto);
    ds.FieldByName(QStringLiteral("Fustcountvoork"))
        ->SetValue(Fustcountvoork(v("QTYVERKOCHT"), v("QTYPERFUSTVOORK")));
    set("PartijprijsBruto", delivered <= 1e-14 ? price * v("QTYVERKOCHT") : price * delivered);
    ds.FieldByName(QStringLiteral("KoperVerkoperNaam"))
        ->SetAsString(ds.FieldByName(purchase ? QStringLiteral("SELLERNAME") : QStringLiteral("BUYERNAME"))
                          ->AsString());
    const int unitCode = ds.FieldByName(QStringLiteral("SELLUNITCODE"))->AsInteger();
    // QTYUNIT is turned into text for these four unit codes only; for others Eenheid is set to an
    // empty text.
    const bool perUnit = unitCode == 6 || unitCode == 11 || unitCode == 18 || unitCode == 19;
    ds.FieldByName(QStringLiteral("Eenheid"))
        ->SetAsString(perUnit ? TDMod::QtyunitString(ds.FieldByName(QStringLiteral("QTYUNIT"))->AsInteger())
                              : QString());
}
