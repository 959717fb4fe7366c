// The statements of the letters and all-lots views and what their grids ask of them: the SQL texts,
// the opening, the totals, the sort and group keys and the find.
#include "trade/LotsQueries.h"

#include "cultivars/BROEIDm.h"
#include "platform/base/Errors.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Query.h"
#include "platform/fb/FbStatement.h"
#include "platform/fb/FbTransaction.h"
#include "platform/grid/GridColumn.h"
#include "platform/grid/GridSummary.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <functional>

namespace {

// A sort on a code table's name ranks at most this many codes in SQL: a statement holds 64 kB, and a
// sort on several such names writes a search tree each.
constexpr qint64 kMostRankedCodes = 500;

// --- SQL texts

// The joins that name a lot's product, stock, sizes and units (lots as KBP).
const QString LotProductJoin =
    QStringLiteral("LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n");
const QString LotStockSizeJoin = QStringLiteral("LEFT JOIN CSIZES CS ON (CS.\"ID\" = KBP.ID_CSIZES)\n");
const QString LotStockJoin = QStringLiteral("LEFT JOIN CDATA C ON (C.\"ID\" = CS.\"IDCDATA\")\n");
const QString LotStockSizeNameJoin =
    QStringLiteral("LEFT JOIN SIZES SZC ON (SZC.SIZECODE = CS.\"SIZECODE\")\n");
const QString LotSizeNameJoin = QStringLiteral("LEFT JOIN SIZES SZ ON (SZ.SIZECODE = KBP.SIZECODE)\n");
const QString LotQtyUnitJoin = QStringLiteral("LEFT JOIN UNITCODES U1 ON (U1.UNITCODE = KBP.SELLUNITCODE)\n");
const QString LotPriceUnitJoin =
    QStringLiteral("LEFT JOIN UNITCODES U2 ON (U2.UNITCODE = KBP.PRICEUNITCODE)\n");
const QString LotJoins = LotProductJoin + LotStockSizeJoin + LotStockJoin + LotStockSizeNameJoin +
                         LotSizeNameJoin + LotQtyUnitJoin + LotPriceUnitJoin;

// The same delivered totals of the lots (KBP) as two outer joins, one look-up each: the engine
// sums each lot's package lines and delivered lots through their indexes on the lot.
const QString LotDeliveredTotalsColumns =
    QStringLiteral("  DG.QTYGELEVERD, DL.QTYUITVAL, DL.QTYUITVALZUUR, DL.QTYTEKORT, DL.QTYRETOUR\n");
const QString LotDeliveredTotalsJoins = QStringLiteral(
    "LEFT JOIN (SELECT LP.ID_KBPARTIJEN, SUM(R.FUSTCOUNT * R.QTYPERFUST) AS QTYGELEVERD FROM LEVPARTIJEN LP\n"
    "    JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
    "  GROUP BY LP.ID_KBPARTIJEN) DG ON (DG.ID_KBPARTIJEN = KBP.ID)\n"
    "LEFT JOIN (SELECT LP.ID_KBPARTIJEN, SUM(LP.QTYUITVAL) AS QTYUITVAL, SUM(LP.QTYUITVALZUUR) AS "
    "QTYUITVALZUUR,\n"
    "    SUM(LP.QTYTEKORT) AS QTYTEKORT, SUM(LP.QTYRETOUR) AS QTYRETOUR FROM LEVPARTIJEN LP\n"
    "  GROUP BY LP.ID_KBPARTIJEN) DL ON (DL.ID_KBPARTIJEN = KBP.ID)\n");

// Stock, size and unit names of a lot.
const QString LotNames = QStringLiteral(
    "  SZ.SIZENAME, SZC.SIZENAME AS CSSIZENAME, C.\"Source\" AS CDSOURCE, C.\"Klasse\" AS KLASSECODE,\n"
    "  C.\"AMVRIJCODE\" AS AMVRIJCODE, C.\"CERTIFCODE\" AS CERTIFCODE, C.\"CertifNr\" AS CERTIFNR,\n"
    "  U1.UNITOMSCHR AS QTYUNITNAME, U2.UNITOMSCHR AS PRICEUNITNAME,\n");

// Delivered totals of a lot: package lines over its delivered lots, and the losses of
// each delivered lot once (a join with the package lines would count them once per line).
const QString LotDeliveredTotals = QStringLiteral(
    "  (SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJEN LP\n"
    "     JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
    "    WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYGELEVERD,\n"
    "  (SELECT SUM(LP.QTYUITVAL) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYUITVAL,\n"
    "  (SELECT SUM(LP.QTYUITVALZUUR) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS "
    "QTYUITVALZUUR,\n"
    "  (SELECT SUM(LP.QTYTEKORT) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYTEKORT,\n"
    "  (SELECT SUM(LP.QTYRETOUR) FROM LEVPARTIJEN LP WHERE (LP.ID_KBPARTIJEN = KBP.ID)) AS QTYRETOUR\n");

// The one agent-party account of a letter (K): the first one for its seller before the first
// general one; both found through the accounts' index on agent party and seller.
const QString LetterAgentAccountJoin = QStringLiteral(
    "LEFT JOIN IVBS IVS ON ((IVS.GLN = K.AGENTPARTY) AND (IVS.GLN_SELLER = K.SELLER)\n"
    "  AND NOT EXISTS (SELECT 1 FROM IVBS I2 WHERE (I2.GLN = IVS.GLN) AND (I2.GLN_SELLER = IVS.GLN_SELLER)\n"
    "    AND (I2.ID < IVS.ID)))\n"
    "LEFT JOIN IVBS IVG ON ((IVS.ID IS NULL) AND (IVG.GLN = K.AGENTPARTY) AND (IVG.GLN_SELLER IS NULL)\n"
    "  AND NOT EXISTS (SELECT 1 FROM IVBS I3 WHERE (I3.GLN = IVG.GLN) AND (I3.GLN_SELLER IS NULL)\n"
    "    AND (I3.ID < IVG.ID)))\n");

// The joins of the letter's agent name (LetterAgentName) alone.
const QString LetterAgentJoins =
    QStringLiteral("LEFT JOIN EANCOMNRS A ON (A.EAN = K.AGENTPARTY)\n") + LetterAgentAccountJoin;

const QString LetterAgentName =
    QStringLiteral("CASE WHEN COALESCE(K.AGENTPARTY,0)=0 THEN 'Directe Levering' "
                   "ELSE COALESCE(A.COMPANY_NAME, IVS.DESCRIPTION, IVG.DESCRIPTION) END");

const QString KBrievenColumns =
    QStringLiteral(
        "SELECT K.ID, K.ID_QVMASTER, K.DOCUMENTTYPE, K.ORDERDATETIME, K.MUTDATETIME, K.AGENTPARTY, "
        "K.AGENTPARTYREP,\n"
        "  K.SELLER, K.SELLERREP, K.BUYER, K.BUYERREP, K.STATUS, K.VEILINGNR, K.KOOPBRIEFNR, "
        "K.COMMISSIONAIR,\n"
        "  K.TRANSACTIONTYPE, K.UITEIGENP_AREAUNIT, K.VAKHEFFINGPERC, K.PROVISIEPERCSELL, "
        "K.PROVISIEPERCBUY,\n"
        "  K.ORDERNUMMER, K.EKBBERICHTID, K.COMMPROVISIEPERC, K.EDI_AFLEVADRES, K.EDI_OPHAALADRES, "
        "K.TRANSHEFBUY,\n"
        "  K.TRANSHEFSELL, K.OPM, K.FRANCO, K.BEMIDBURNAW, K.VERTBEMIDBURNAW, K.VERTKOPERNAW, "
        "K.NAW_SELF_EDI, K.NAW,\n"
        "  K.DOCSTATUS, K.REFDOCGLN, K.REFDOCID, K.PROVISIEBASISSELL, K.PROVISIEBASISBUY, "
        "K.VERTVERKOPERNAW,\n"
        "  K.PDF_FILENAME, K.MSGDATETIME, K.LEVDATETYPE, K.BUYERALTNAME, K.SELLERALTNAME,\n"
        "  QM.SCHEDULE AS KBLIJST, QM.OOGSTJAAR,\n"
        "  B.COMPANY_NAME AS BUYERNAME, B.VOORNAAM AS BUYERVOORNAAM, B.STREET_NAME AS BUYERSTREET,\n"
        "  B.STREET_NUMBER AS BUYERSTREETNR, B.STREET_NUMBER_SUFFIX AS BUYERSTREETNRSUFF, B.POSTCODE AS "
        "BUYERPOSTCODE,\n"
        "  B.CITY_NAME AS BUYERCITY, B.COUNTRY_CODE AS BUYERCOUNTRYCODE, B.TEL AS BUYERTEL, B.FAX AS "
        "BUYERFAX,\n"
        "  B.EMAIL AS BUYEREMAIL, B.WWW AS BUYERWWW, B.KVK AS BUYERKVK, B.BKD AS BUYERBKD, B.VATNR AS "
        "BUYER_BTW_NR,\n"
        "  B.COMPANY_NAME_LEV AS BUYERNAME_LEV, B.STREET_NAME_LEV AS BUYERSTREET_LEV,\n"
        "  B.STREET_NUMBER_LEV AS BUYERSTREETNR_LEV, B.STREET_NUMBER_SUFFIX_LEV AS BUYERSTREETNRSUFF_LEV,\n"
        "  B.POSTCODE_LEV AS BUYERPOSTCODE_LEV, B.CITY_NAME_LEV AS BUYERCITY_LEV,\n"
        "  B.COUNTRY_CODE_LEV AS BUYERCOUNTRYCODE_LEV, COALESCE(BC.LAND, TRIM(B.COUNTRY_CODE)) AS "
        "BUYERCOUNTRY,\n"
        "  COALESCE(BCL.LAND, TRIM(B.COUNTRY_CODE_LEV)) AS BUYERCOUNTRY_LEV,\n"
        "  S.COMPANY_NAME AS SELLERNAME, S.VOORNAAM AS SELLERVOORNAAM, S.STREET_NAME AS SELLERSTREET,\n"
        "  S.STREET_NUMBER AS SELLERSTREETNR, S.STREET_NUMBER_SUFFIX AS SELLERSTREETNRSUFF,\n"
        "  S.POSTCODE AS SELLERPOSTCODE, S.CITY_NAME AS SELLERCITY, S.COUNTRY_CODE AS SELLERCOUNTRYCODE,\n"
        "  S.TEL AS SELLERTEL, S.FAX AS SELLERFAX, S.EMAIL AS SELLEREMAIL, S.WWW AS SELLERWWW, S.KVK AS "
        "SELLERKVK,\n"
        "  S.BKD AS SELLERBKD, S.VATNR AS SELLER_BTW_NR,\n"
        "  S.COMPANY_NAME_LEV AS SELLERNAME_LEV, S.STREET_NAME_LEV AS SELLERSTREET_LEV,\n"
        "  S.STREET_NUMBER_LEV AS SELLERSTREETNR_LEV, S.STREET_NUMBER_SUFFIX_LEV AS SELLERSTREETNRSUFF_LEV,\n"
        "  S.POSTCODE_LEV AS SELLERPOSTCODE_LEV, S.CITY_NAME_LEV AS SELLERCITY_LEV,\n"
        "  S.COUNTRY_CODE_LEV AS SELLERCOUNTRYCODE_LEV, COALESCE(SC.LAND, TRIM(S.COUNTRY_CODE)) AS "
        "SELLERCOUNTRY,\n"
        "  COALESCE(SCL.LAND, TRIM(S.COUNTRY_CODE_LEV)) AS SELLERCOUNTRY_LEV,\n"
        "  BR.COMPANY_NAME AS BUYERREPNAME, SR.COMPANY_NAME AS SELLERREPNAME, AR.COMPANY_NAME AS "
        "AGENTREPNAME,\n"
        "  ") +
    LetterAgentName +
    QStringLiteral(" AS AGENTNAME,\n"
                   "  A.STREET_NAME AS AGENTSTREET, A.STREET_NUMBER AS AGENTSTREETNR, A.STREET_NUMBER_SUFFIX "
                   "AS AGENTSTREETNRSUFF,\n"
                   "  A.POSTCODE AS AGENTPOSTCODE, A.CITY_NAME AS AGENTCITY,\n"
                   "  IIF(IVS.ID IS NULL, IVG.ALLOWEDITORDER, IVS.ALLOWEDITORDER) AS ALLOWEDITORDER,\n"
                   "  (SELECT COUNT(*) FROM KBPARTIJEN P WHERE (P.ID_KOOPBRIEF = K.ID)) AS KBCOUNT\n");

// The letters' joins, after FROM KBRIEVEN K.
const QString KBrievenJoins =
    QStringLiteral("LEFT JOIN QUIVANEMASTER QM ON (QM.ID = K.ID_QVMASTER)\n"
                   "LEFT JOIN EANCOMNRS B ON (B.EAN = K.BUYER)\n"
                   "LEFT JOIN UBDLANDCODES BC ON (BC.UDBCODE = B.COUNTRY_CODE)\n"
                   "LEFT JOIN UBDLANDCODES BCL ON (BCL.UDBCODE = B.COUNTRY_CODE_LEV)\n"
                   "LEFT JOIN EANCOMNRS S ON (S.EAN = K.SELLER)\n"
                   "LEFT JOIN UBDLANDCODES SC ON (SC.UDBCODE = S.COUNTRY_CODE)\n"
                   "LEFT JOIN UBDLANDCODES SCL ON (SCL.UDBCODE = S.COUNTRY_CODE_LEV)\n"
                   "LEFT JOIN EANCOMNRS BR ON (BR.EAN = K.BUYERREP)\n"
                   "LEFT JOIN EANCOMNRS SR ON (SR.EAN = K.SELLERREP)\n"
                   "LEFT JOIN EANCOMNRS AR ON (AR.EAN = K.AGENTPARTYREP)\n"
                   "LEFT JOIN EANCOMNRS A ON (A.EAN = K.AGENTPARTY)\n") +
    LetterAgentAccountJoin;

const QString KBrievenSQL = KBrievenColumns + QStringLiteral("FROM KBRIEVEN K\n") + KBrievenJoins +
                            QStringLiteral("WHERE (K.ID_QVMASTER = :ID_QVMASTER)");

// One letter of the list again, by its key; a letter moved to another list, agent party or kind
// is not found, and the list is read again whole.
const QString KBriefRecordSQL =
    KBrievenColumns + QStringLiteral("FROM KBRIEVEN K\n") + KBrievenJoins +
    QStringLiteral("WHERE (K.ID = :ID) AND (K.ID_QVMASTER IS NOT DISTINCT FROM :ID_QVMASTER)\n"
                   "  AND (K.AGENTPARTY IS NOT DISTINCT FROM :AGENTPARTY)\n"
                   "  AND (K.TRANSACTIONTYPE IS NOT DISTINCT FROM :TRANSACTIONTYPE)");

const QString KBpartijenSQL =
    QStringLiteral("SELECT KBP.*, PC.PRODUCTNAAM, PC.CULTIVAR AS CULTIVARNAAM,\n") + LotNames +
    QStringLiteral(
        "  COALESCE(NULLIF(TRIM(C.\"OLDPRODUCTNAAM\"),''), NULLIF(TRIM(PC.EIGENNAAM),''), PC.CULTIVAR,\n"
        "    PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR) AS PRODUCTDISPLAYNAME,\n") +
    LotDeliveredTotals + QStringLiteral("FROM KBPARTIJEN KBP\n") + LotJoins +
    QStringLiteral("WHERE (KBP.ID_KOOPBRIEF = :ID_KOOPBRIEF)\n"
                   "ORDER BY KBP.KBPARTIJNR, KBP.ID");

// All lots of the list, letter by letter: the letters lead (an outer join keeps that order), so that
// the letters' order (ORDER BY K.ORDERDATETIME DESC, K.ID DESC) comes from their index, unsorted.
// The letter's own joins come before its lots, so they are read once per letter, not once per lot.
// The product name a lot of the all-lots query shows (PC, C and KBP as there).
const QString LotDisplayName =
    QStringLiteral("COALESCE(NULLIF(PC.EIGENNAAM,''), PC.CULTIVAR, C.\"OLDPRODUCTNAAM\", "
                   "PC.PRODUCTNAAM,\n    KBP.ARTIKELOMSCHR)");
// The same with the stock's old name looked up in a subquery (PC joined): most lots are named by
// their product, so the stock is read only for the others.
const QString LotDisplayNameLookedUp =
    QString(LotDisplayName)
        .replace(QStringLiteral("C.\"OLDPRODUCTNAAM\""),
                 QStringLiteral(
                     "(SELECT C.\"OLDPRODUCTNAAM\" FROM CSIZES CS\n"
                     "      JOIN CDATA C ON (C.\"ID\" = CS.\"IDCDATA\") WHERE (CS.\"ID\" = KBP.ID_CSIZES))"));
const QString AllSchedKBpartijenColumns =
    QStringLiteral(
        "SELECT KBP.ID, KBP.ID_KOOPBRIEF, KBP.KBPARTIJNR, KBP.PARTIJDOCSTATUS, KBP.MUTDATETIME, "
        "KBP.PRODUCTCODE,\n"
        "  KBP.SIZECODE, KBP.OOGSTJAAR, KBP.TEELTWIJZE, KBP.ROOIDATUM, KBP.SELLUNITQTY, KBP.QTYVERKOCHT, "
        "KBP.QTYUNIT,\n"
        "  KBP.SELLUNITPRICE, KBP.STUKSPRICE, KBP.LEVDATETIMETYPE, KBP.LEVDATETIME, KBP.LEVDATETIME2,\n"
        "  KBP.VALUTADATE, KBP.PAYDAYSAFTERDEL, KBP.ARTIKELOMSCHR, KBP.OPM,\n"
        "  K.ID_QVMASTER, K.TRANSACTIONTYPE, K.DOCSTATUS, K.VEILINGNR, K.KOOPBRIEFNR, K.ORDERDATETIME,\n"
        "  K.AGENTPARTY, K.SELLER, K.BUYER, K.ORDERNUMMER, K.FRANCO,\n"
        "  B.COMPANY_NAME AS BUYERNAME, S.COMPANY_NAME AS SELLERNAME,\n"
        "  CAST(") +
    LetterAgentName + QStringLiteral(" AS VARCHAR(70)) AS AGENTNAME,\n  ") + LotDisplayName +
    QStringLiteral(" AS PRODUCTDISPLAYNAME,\n") + LotNames + LotDeliveredTotalsColumns;
const QString AllSchedLetterJoins = QStringLiteral("LEFT JOIN EANCOMNRS B ON (B.EAN = K.BUYER)\n"
                                                   "LEFT JOIN EANCOMNRS S ON (S.EAN = K.SELLER)\n"
                                                   "LEFT JOIN EANCOMNRS A ON (A.EAN = K.AGENTPARTY)\n") +
                                    LetterAgentAccountJoin;
const QString AllSchedKBpartijenSQL =
    AllSchedKBpartijenColumns + QStringLiteral("FROM KBRIEVEN K\n") + AllSchedLetterJoins +
    QStringLiteral("LEFT JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)\n") + LotDeliveredTotalsJoins +
    LotJoins + QStringLiteral("WHERE (K.ID_QVMASTER = :ID_QVMASTER) AND (KBP.ID IS NOT NULL)");

} // namespace

QString TLotsQueries::LettersSQL()
{
    return KBrievenSQL;
}

QString TLotsQueries::LetterRecordSQL()
{
    return KBriefRecordSQL;
}

QString TLotsQueries::LotsSQL()
{
    return AllSchedKBpartijenSQL;
}

QString TLotsQueries::LetterLotsSQL()
{
    return KBpartijenSQL;
}

TLotsQueries::TLotsQueries(TQuery &letters, TQuery &lots, TQuery &letterLots, int transactionType,
                           const std::function<QString(int qtyUnit)> &priceUnitText)
    : m_letters(letters), m_lots(lots), m_letterLots(letterLots), m_priceUnitText(priceUnitText),
      m_transactionType(transactionType < 0 ? -1 : transactionType)
{
}

// --- opening

QString TLotsQueries::LettersStatement(qint64 agentParty) const
{
    const QString conditions = letterConditions(agentParty);
    if (!m_lettersOrder.isEmpty()) return orderedLettersSQL(conditions);
    return KBrievenSQL + conditions + QStringLiteral("\nORDER BY K.ORDERDATETIME DESC, K.ID DESC");
}

QString TLotsQueries::LotsStatement(qint64 agentParty) const
{
    const QString conditions = letterConditions(agentParty);
    if (!m_lotsOrder.isEmpty() || !m_lotsGroupOrder.isEmpty() || !m_lotsFind.empty())
        return orderedLotsSQL(conditions);
    QString sql = AllSchedKBpartijenSQL + conditions;
    // The lots that hold the find text, tested as they are read in the letters' order.
    if (!m_lotsFindHolding.isEmpty())
        sql += QStringLiteral("\n  AND (") + m_lotsFindHolding.joined + QLatin1Char(')');
    return sql + QStringLiteral("\nORDER BY K.ORDERDATETIME DESC, K.ID DESC");
}

void TLotsQueries::openAgentPartyQuery(TQuery &query, qint64 agentParty)
{
    query.DisableControls();
    auto enable = qScopeGuard([&] { query.EnableControls(); });
    query.Close();
    const bool lots = &query == &m_lots;
    query.SetSQL(lots ? LotsStatement(agentParty) : LettersStatement(agentParty));
    if (agentParty > 0) query.ParamByName(QStringLiteral("AGENTPARTY")).SetAsLargeInt(agentParty);
    if (m_transactionType >= 0)
        query.ParamByName(QStringLiteral("TRANSACTIONTYPE")).SetAsInteger(m_transactionType);
    if (TParam *find = lots ? query.FindParam(QStringLiteral("FIND")) : nullptr)
        find->SetAsString(m_lotsFindText);
    if (lots && !m_lotsFind.empty() && !m_lotsFindSample.isEmpty()) {
        // The first open for a find text: a sample of the lots tells how to read them.
        chooseLotFindRead(query, letterConditions(agentParty));
        if (m_lotsFind.empty()) {
            openAgentPartyQuery(query, agentParty);
            return;
        }
    }
    query.Open();
}

QString TLotsQueries::letterConditions(qint64 agentParty) const
{
    QString sql;
    if (agentParty > 0)
        sql += QStringLiteral("\n  AND (K.AGENTPARTY = :AGENTPARTY)");
    else if (agentParty == 0)
        sql += QStringLiteral("\n  AND ((K.AGENTPARTY = 0) OR (K.AGENTPARTY IS NULL))");
    if (m_transactionType >= 0) sql += QStringLiteral("\n  AND (K.TRANSACTIONTYPE = :TRANSACTIONTYPE)");
    return sql;
}

void TLotsQueries::OpenLetters(qint64 agentParty)
{
    m_lettersAgentParty = agentParty;
    openAgentPartyQuery(m_letters, agentParty);
    m_letters.First();
}

void TLotsQueries::OpenLots(qint64 agentParty)
{
    m_lotsAgentParty = agentParty;
    openAgentPartyQuery(m_lots, agentParty);
}

void TLotsQueries::SetTransactionType(int type)
{
    if (type < 0) type = -1;
    const bool changed = type != m_transactionType;
    m_transactionType = type;
    // The same type again: the rows read stay, shown anew from the first.
    if (m_letters.Active()) {
        if (changed)
            OpenLetters(m_lettersAgentParty);
        else
            m_letters.Refilter();
    }
    if (m_lots.Active()) {
        if (changed)
            OpenLots(m_lotsAgentParty);
        else
            m_lots.Refilter();
    }
}

// --- footer totals in SQL

namespace {

bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool plainIdentifier(const QString &name)
{
    if (name.isEmpty() || !(name[0].isLetter() || name[0] == QLatin1Char('_'))) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c == QLatin1Char('$');
    });
}

QString dbl(const QString &e)
{
    return QStringLiteral("CAST(%1 AS DOUBLE PRECISION)").arg(e);
}

// The letter's (K) or the lot's (KBP) own column behind a field whose smallest and largest value
// SQL gives as the grid compares them (numbers, dates and times); empty when there is none.
QString ownOrderedColumn(const TField &f, bool lots)
{
    const bool dated = f.DataType == TFieldType::ftDate || f.DataType == TFieldType::ftTime ||
                       f.DataType == TFieldType::ftDateTime;
    if (!f.IsNumeric() && !dated) return {};
    if (f.FieldKind != TFieldKind::fkData || !plainIdentifier(f.OriginField())) return {};
    if (sameName(f.OriginTable(), "KBRIEVEN")) return QStringLiteral("K.") + f.OriginField().toUpper();
    if (lots && sameName(f.OriginTable(), "KBPARTIJEN"))
        return QStringLiteral("KBP.") + f.OriginField().toUpper();
    return {};
}

// The ORDER BY terms that give an expression in the grid's order: numbers, dates and times by
// value; texts without case first, then by length (SQL ignores trailing spaces), then with case.
// Empty values first, last when sorting down.
QStringList orderTerms(const QString &expression, bool text, Qt::SortOrder order)
{
    const bool down = order == Qt::DescendingOrder;
    const QString dir = down ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString nulls = down ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
    if (!text) return {expression + dir + nulls};
    return {QStringLiteral("LOWER(") + expression + QLatin1Char(')') + dir + nulls,
            QStringLiteral("CHAR_LENGTH(") + expression + QLatin1Char(')') + dir, expression + dir};
}

} // namespace

int TLotsQueries::TTotalsLevels::add(int level, const QString &expression)
{
    QStringList &l = level == 0 ? lot : delivered;
    const int i = static_cast<int>(l.indexOf(expression));
    if (i >= 0) return i;
    l << expression;
    return static_cast<int>(l.size()) - 1;
}

std::vector<TLotsQueries::TTotalsLevels::Part>
TLotsQueries::lotSumParts(TTotalsLevels &levels, const QString &field, bool &calculated)
{
    const QString price = QStringLiteral(" * COALESCE(D.STUKSPRICE, 0)");
    const QString deliveredQty = dbl(QStringLiteral("D.QTYGELEVERD"));
    static const char *const losses[] = {"QTYUITVAL", "QTYUITVALZUUR", "QTYRETOUR", "QTYTEKORT"};
    static const std::pair<const char *, const char *> lossPrices[] = {{"PrijsUitval", "QTYUITVAL"},
                                                                       {"PrijsZuur", "QTYUITVALZUUR"},
                                                                       {"PrijsRetour", "QTYRETOUR"},
                                                                       {"PrijsTekort", "QTYTEKORT"}};
    const auto sum = [&](int level, const QString &e) {
        return levels.add(level, QStringLiteral("SUM(%1)").arg(e));
    };
    const auto loss = [](const char *column) { return dbl(QStringLiteral("D.") + QLatin1String(column)); };
    calculated = true;
    if (sameName(field, "Partijprijsverk"))
        return {{0,
                 sum(0, dbl(QStringLiteral("COALESCE(KBP.QTYVERKOCHT, 0)")) +
                            QStringLiteral(" * COALESCE(KBP.STUKSPRICE, 0)")),
                 1}};
    if (sameName(field, "Partijprijslev")) return {{1, sum(1, deliveredQty + price), 1}};
    for (const auto &[name, column] : lossPrices)
        if (sameName(field, name)) return {{1, sum(1, loss(column) + price), 1}};
    if (sameName(field, "QtyGeleverdNetto") || sameName(field, "PartijprijslevNetto")) {
        const QString times = sameName(field, "PartijprijslevNetto") ? price : QString();
        std::vector<TTotalsLevels::Part> parts{{1, sum(1, deliveredQty + times), 1}};
        for (const char *l : losses)
            parts.push_back({1, sum(1, loss(l) + times), -1});
        return parts;
    }
    calculated = false;
    if (sameName(field, "QTYGELEVERD")) return {{1, sum(1, deliveredQty), 1}};
    for (const char *l : losses)
        if (sameName(field, l)) return {{1, sum(1, loss(l)), 1}};
    return {};
}

std::optional<QVariantList> TLotsQueries::Totals(TQuery &query, const QList<TGridSummaryDef> &totals)
{
    std::optional<std::vector<TTotalsRow>> rows = totalsRows(query, totals, nullptr);
    if (!rows || rows->size() != 1) return std::nullopt;
    return std::move(rows->front().values);
}

std::unique_ptr<TBackgroundRead>
TLotsQueries::StartTotals(TQuery &query, const QList<TGridSummaryDef> &totals, QObject *context,
                          std::function<void(std::optional<QVariantList>)> done)
{
    std::optional<TTotalsPlan> plan = totalsPlan(query, totals, nullptr);
    if (!plan || !context) return nullptr;
    std::vector<TReadStatement> statements;
    for (const auto &[expressions, from] : plan->reads)
        statements.push_back(query.AggregateStatement(expressions, from));
    // The combining looks up the query's fields: it runs only while the query is there.
    const QPointer<TQuery> kept(&query);
    return std::make_unique<TBackgroundRead>(
        query.Connection().params(), std::move(statements), context,
        [kept, combine = std::move(plan->combine),
         done = std::move(done)](std::optional<std::vector<TBackgroundRead::TRows>> rows) {
            if (!rows || kept.isNull()) return done(std::nullopt);
            std::vector<TTotalsRow> result = combine(*kept, *rows);
            if (result.size() != 1) return done(std::nullopt);
            done(std::move(result.front().values));
        });
}

std::optional<std::vector<TLotsQueries::TTotalsRow>>
TLotsQueries::totalsRows(TQuery &query, const QList<TGridSummaryDef> &totals, const TLotGroupKey *group)
{
    std::optional<TTotalsPlan> plan = totalsPlan(query, totals, group);
    if (!plan) return std::nullopt;
    std::vector<QList<QVariantList>> rows;
    try {
        for (const auto &[expressions, from] : plan->reads)
            rows.push_back(query.AggregateRows(expressions, from));
    } catch (const EQuivaneError &) {
        return std::nullopt; // the grid sums its rows instead
    }
    return plan->combine(query, rows);
}

std::optional<TLotsQueries::TTotalsLevels>
TLotsQueries::totalsLevels(TQuery &query, const QList<TGridSummaryDef> &totals, bool lots) const
{
    TTotalsLevels levels;
    levels.count = levels.add(0, QStringLiteral("COUNT(*)"));
    for (const TGridSummaryDef &t : totals) {
        std::vector<TTotalsLevels::Part> parts;
        bool calculated = false;
        levels.extremes.append(QString());
        if (t.kind == TGridSummaryKind::Count) {
            parts = {{0, levels.count, 1}};
        } else if (t.kind == TGridSummaryKind::Min || t.kind == TGridSummaryKind::Max) {
            const TField *f = query.FindField(t.column);
            const QString column = f ? ownOrderedColumn(*f, lots) : QString();
            if (column.isEmpty()) return std::nullopt;
            parts = {{0,
                      levels.add(0, QStringLiteral("%1(%2)").arg(t.kind == TGridSummaryKind::Min
                                                                     ? QLatin1String("MIN")
                                                                     : QLatin1String("MAX"),
                                                                 column)),
                      1}};
            levels.extremes.last() = f->FieldName;
        } else if (t.kind != TGridSummaryKind::None) {
            if (!TGridSummaryCalc::numeric(t.kind)) return std::nullopt;
            const TField *f = query.FindField(t.column);
            if (!f) return std::nullopt;
            if (lots && t.kind == TGridSummaryKind::Sum)
                parts = lotSumParts(levels, f->FieldName, calculated);
            if (parts.empty()) {
                // A column of the letter or the lot itself.
                if (f->FieldKind != TFieldKind::fkData || !f->IsNumeric() || !plainIdentifier(f->FieldName))
                    return std::nullopt;
                const TField *own = (lots ? m_letterLots : m_letters).FindField(f->FieldName);
                if (!own || own->FieldKind != TFieldKind::fkData || !own->IsNumeric()) return std::nullopt;
                const QString column =
                    (lots ? QStringLiteral("KBP.") : QStringLiteral("K.")) + f->FieldName.toUpper();
                parts = {{0,
                          levels.add(0, QStringLiteral("%1(%2)").arg(t.kind == TGridSummaryKind::Sum
                                                                         ? QLatin1String("SUM")
                                                                         : QLatin1String("AVG"),
                                                                     dbl(column))),
                          1}};
            }
        }
        levels.totals.push_back(parts);
        levels.alwaysNumber.push_back(calculated);
    }
    return levels;
}

QString TLotsQueries::TTotalsFrom::lettersLots(const QString &joins) const
{
    return found ? foundLotsFrom(*found, conditions, joins)
                 : QStringLiteral("FROM KBRIEVEN K\n  JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)\n") +
                       joins;
}

QString TLotsQueries::TTotalsFrom::lotsWhere(const QString &afterLots) const
{
    return found ? QString(lettersLots(letterJoins + lotJoins + afterLots) + where)
                 : QString(QStringLiteral("FROM KBRIEVEN K\n") + letterJoins +
                           QStringLiteral("LEFT JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)\n") +
                           lotJoins + afterLots + where + QStringLiteral("\n  AND (KBP.ID IS NOT NULL)"));
}

QStringList TLotsQueries::TTotalsFrom::ownKeys(const QString &table) const
{
    QStringList k;
    if (!group) return k;
    k << table + QStringLiteral(".GROUP_VALUE");
    if (group->text) k << QStringLiteral("CHAR_LENGTH(%1.GROUP_VALUE)").arg(table);
    return k;
}

QString TLotsQueries::lotLevelFrom(const TTotalsFrom &from, const TTotalsLevels &levels, bool lots,
                                   QStringList &lotColumns, QStringList &lotKeys)
{
    const TLotGroupKey *group = from.group;
    // A key of the letter: a name through its joins or one of its own columns (not the lot's).
    if (group && !group->lot) {
        // The lots summed per letter first (in the letters' index order, without a sort); the key
        // and its joins then run once per letter, and the groups sort the letters' sums only.
        QStringList inner;
        lotColumns.clear();
        for (int i = 0; i < levels.lot.size(); ++i) {
            const QString &e = levels.lot.at(i);
            const QString fn = e.left(e.indexOf(QLatin1Char('('))).toUpper();
            const QString v = QStringLiteral("L.V%1").arg(i), n = QStringLiteral("L.N%1").arg(i);
            if (fn == QLatin1String("AVG")) {
                const QString argument = e.mid(3);
                inner << QStringLiteral("SUM") + argument + QStringLiteral(" AS V%1").arg(i)
                      << QStringLiteral("COUNT") + argument + QStringLiteral(" AS N%1").arg(i);
                lotColumns << QStringLiteral("SUM(%1) / NULLIF(SUM(%2), 0)").arg(v, n);
            } else {
                inner << e + QStringLiteral(" AS V%1").arg(i);
                const bool extreme = fn == QLatin1String("MIN") || fn == QLatin1String("MAX");
                lotColumns << (extreme ? fn : QStringLiteral("SUM")) + QLatin1Char('(') + v +
                                  QLatin1Char(')');
            }
        }
        return QStringLiteral("FROM (SELECT K.ID AS LETTER, ") + inner.join(QStringLiteral(", ")) +
               QStringLiteral("\n  ") + from.lettersLots(QString()) + QStringLiteral("  ") + from.where +
               QStringLiteral("\n  GROUP BY K.ID) L\nJOIN KBRIEVEN K ON (K.ID = L.LETTER)\n") +
               from.letterJoins + from.groupBy;
    }
    if (group && lots) {
        // A key of the lot: worked out once a lot in a table of its own (its name through a
        // subquery, say), so that the groups sort just their keys and what they total.
        QStringList inner = from.ownValue;
        lotColumns.clear();
        for (int i = 0; i < levels.lot.size(); ++i) {
            const QString &e = levels.lot.at(i);
            const qsizetype open = e.indexOf(QLatin1Char('('));
            const QString argument = e.mid(open + 1, e.size() - open - 2);
            if (argument == QLatin1String("*")) {
                lotColumns << e;
                continue;
            }
            inner << argument + QStringLiteral(" AS A%1").arg(i);
            lotColumns << e.left(open) + QStringLiteral("(G.A%1)").arg(i);
        }
        lotKeys = from.ownKeys(QStringLiteral("G"));
        return QStringLiteral("FROM (SELECT ") + inner.join(QStringLiteral(", ")) + QStringLiteral("\n  ") +
               from.lotsWhere(QString()) + QStringLiteral(") G") + from.groupBy;
    }
    return lots ? from.lotsWhere(QString()) + from.groupBy
                : QString(QStringLiteral("FROM KBRIEVEN K\n") + from.where);
}

std::optional<TLotsQueries::TTotalsPlan>
TLotsQueries::totalsPlan(TQuery &query, const QList<TGridSummaryDef> &totals, const TLotGroupKey *group)
{
    if (!query.Active() || (&query != &m_letters && &query != &m_lots)) return std::nullopt;
    const bool lots = &query == &m_lots;
    if (group && !lots) return std::nullopt;
    // A find that the query tests itself: the lots that hold its text.
    const bool holding = lots && !m_lotsFindHolding.isEmpty();
    TTotalsFrom from;
    from.where =
        QStringLiteral("WHERE (K.ID_QVMASTER = :ID_QVMASTER)") +
        letterConditions(lots ? m_lotsAgentParty : m_lettersAgentParty) +
        (holding ? QStringLiteral("\n  AND (") + m_lotsFindHolding.alone + QLatin1Char(')') : QString());
    std::optional<TTotalsLevels> levels = totalsLevels(query, totals, lots);
    if (!levels) return std::nullopt;
    // Grouped: the group's value (and length) lead both levels' rows.
    from.group = group;
    from.letterJoins = group ? group->joins.afterLetters() : QString();
    from.lotJoins = group ? group->joins.afterLots() : QString();
    QStringList keys;
    // A table of a lot's own holds the value alone; its length is taken where it is grouped, so
    // that a name is worked out once a lot.
    if (group) {
        keys << group->expression + QStringLiteral(" AS GROUP_VALUE");
        from.ownValue = keys;
        if (group->text)
            keys << QStringLiteral("CHAR_LENGTH(") + group->expression + QStringLiteral(") AS GROUP_LENGTH");
    }
    from.groupBy = !group        ? QString()
                   : group->text ? QStringLiteral("\nGROUP BY 1, 2")
                                 : QStringLiteral("\nGROUP BY 1");
    const int lead = static_cast<int>(keys.size());
    QStringList lotKeys = keys, lotColumns = levels->lot;
    // The lots of a find the query tests that few lots may hold, found by their keys.
    if (holding && heldLotsByKeys()) from.found = &m_lotsFindAsked.parts;
    from.conditions = letterConditions(m_lotsAgentParty);
    const QString lotFrom = lotLevelFrom(from, *levels, lots, lotColumns, lotKeys);
    const QStringList deliveredKeys = from.ownKeys(QStringLiteral("D"));
    const QString deliveredFrom =
        QStringLiteral("FROM (SELECT ") +
        (from.ownValue.isEmpty() ? QString()
                                 : from.ownValue.join(QStringLiteral(", ")) + QStringLiteral(",\n  ")) +
        QStringLiteral("LP.QTYUITVAL, LP.QTYUITVALZUUR, LP.QTYRETOUR, LP.QTYTEKORT, KBP.STUKSPRICE,\n"
                       "  (SELECT SUM(R.FUSTCOUNT * R.QTYPERFUST) FROM LEVPARTIJREGELS R\n"
                       "    WHERE (R.ID_LEVPARTIJEN = LP.ID)) AS QTYGELEVERD\n"
                       "  ") +
        from.lotsWhere(QStringLiteral("  LEFT JOIN LEVPARTIJEN LP ON (LP.ID_KBPARTIJEN = KBP.ID)\n")) +
        QStringLiteral("\n  AND (LP.ID IS NOT NULL)) D") + from.groupBy;
    TTotalsPlan plan;
    plan.reads.emplace_back(lotKeys + lotColumns, lotFrom);
    if (!levels->delivered.isEmpty())
        plan.reads.emplace_back(deliveredKeys + levels->delivered, deliveredFrom);
    const bool text = group && group->text;
    plan.combine = [lead, read = std::move(*levels), totals,
                    text](TQuery &source, const std::vector<QList<QVariantList>> &reads) {
        return combineTotals(read, totals, lead, text, source, reads);
    };
    return plan;
}

std::vector<TLotsQueries::TTotalsRow>
TLotsQueries::combineTotals(const TTotalsLevels &levels, const QList<TGridSummaryDef> &totals, int lead,
                            bool text, TQuery &source, const std::vector<QList<QVariantList>> &reads)
{
    const QList<QVariantList> none;
    const QList<QVariantList> *levelRows[2] = {&reads.at(0), reads.size() > 1 ? &reads.at(1) : &none};
    // A group's delivered row by its value and length.
    const auto keyOf = [lead](const QVariantList &r) {
        QString k;
        for (int i = 0; i < lead; ++i)
            k += r.value(i).isNull() ? QStringLiteral("\x01") : r.value(i).toString() + QLatin1Char('\x02');
        return k;
    };
    QHash<QString, const QVariantList *> delivered;
    for (const QVariantList &r : *levelRows[1])
        delivered.insert(keyOf(r), &r);
    // One total of a row from the values of both levels.
    const auto total = [&](size_t i, const QVariantList(&values)[2], qlonglong rows) -> QVariant {
        const std::vector<TTotalsLevels::Part> &parts = levels.totals[i];
        if (parts.empty()) return {};
        if (totals[int(i)].kind == TGridSummaryKind::Count) return QVariant(rows);
        if (const TField *f = levels.extremes.at(int(i)).isEmpty()
                                  ? nullptr
                                  : source.FindField(levels.extremes.at(int(i)))) {
            // The value as the field holds it in a row (as fetched when it does not fit the field).
            QVariant v = values[0].value(parts.front().index);
            if (!v.isValid() || v.isNull()) return {};
            try {
                return f->Coerce(v);
            } catch (const EDatabaseError &) {
                return v;
            }
        }
        double sum = 0;
        bool any = false;
        for (const TTotalsLevels::Part &p : parts) {
            const QVariant v = values[p.level].value(p.index);
            if (!v.isValid() || v.isNull()) continue;
            sum += p.sign * v.toDouble();
            any = true;
        }
        // A calculated field is a number on every row; a column may have none at all.
        if (levels.alwaysNumber[i] && rows > 0) any = true;
        return any ? QVariant(sum) : QVariant();
    };
    std::vector<TTotalsRow> result;
    for (const QVariantList &lotRow : *levelRows[0]) {
        const QVariantList values[2] = {lotRow.mid(lead), delivered.contains(keyOf(lotRow))
                                                              ? delivered.value(keyOf(lotRow))->mid(lead)
                                                              : QVariantList()};
        const qlonglong rows = values[0].value(levels.count).toLongLong();
        QVariantList out;
        for (size_t i = 0; i < levels.totals.size(); ++i)
            out << total(i, values, rows);
        TTotalsRow row;
        if (lead > 0) {
            row.key = lotRow.value(0);
            if (text) row.length = lotRow.value(1).toLongLong();
        }
        row.rows = rows;
        row.values = std::move(out);
        result.push_back(std::move(row));
    }
    return result;
}

void TLotsQueries::TLotKeyJoins::add(const TLotKeyJoins &other)
{
    for (const QString &j : other.letter)
        if (!letter.contains(j)) letter << j;
    for (const QString &j : other.lot)
        if (!lot.contains(j)) lot << j;
}

namespace {

// A name of a small code table, declared far wider than its texts: looked up in a subquery and cut
// to the table's longest text, so that a group carries just that per lot; a sort takes the code's
// place among the names, a number.
struct TCodedName
{
    const char *field = nullptr;
    const char *value = nullptr;  // as the subquery reads it
    const char *column = nullptr; // and its column and table
    const char *table = nullptr;
    const char *where = nullptr;
    const char *codeColumn = nullptr; // the table's code, and the lot's (after joins)
    const char *code = nullptr;
    QStringList joins;
};

const TCodedName CodedNames[] = {
    {"SIZENAME",
     "SZ.SIZENAME",
     "SIZENAME",
     "SIZES",
     "SZ.SIZECODE = KBP.SIZECODE",
     "SIZECODE",
     "KBP.SIZECODE",
     {}},
    {"CSSIZENAME",
     "SZ.SIZENAME",
     "SIZENAME",
     "SIZES",
     "SZ.SIZECODE = CS.\"SIZECODE\"",
     "SIZECODE",
     "CS.\"SIZECODE\"",
     {LotStockSizeJoin}},
    {"QTYUNITNAME",
     "U.UNITOMSCHR",
     "UNITOMSCHR",
     "UNITCODES",
     "U.UNITCODE = KBP.SELLUNITCODE",
     "UNITCODE",
     "KBP.SELLUNITCODE",
     {}},
    {"PRICEUNITNAME",
     "U.UNITOMSCHR",
     "UNITOMSCHR",
     "UNITCODES",
     "U.UNITCODE = KBP.PRICEUNITCODE",
     "UNITCODE",
     "KBP.PRICEUNITCODE",
     {}},
};

// A text or number of the lot's stock.
struct TStockName
{
    const char *field = nullptr;
    const char *expression = nullptr;
};

const TStockName StockNames[] = {
    {"CDSOURCE", "C.\"Source\""},       {"KLASSECODE", "C.\"Klasse\""}, {"AMVRIJCODE", "C.\"AMVRIJCODE\""},
    {"CERTIFCODE", "C.\"CERTIFCODE\""}, {"CERTIFNR", "C.\"CertifNr\""},
};

} // namespace

std::optional<TLotsQueries::TLotGroupKey> TLotsQueries::codedGroupKey(const TField &f) const
{
    for (const TCodedName &c : CodedNames)
        if (sameName(f.FieldName, c.field) && f.FieldKind == TFieldKind::fkData &&
            f.DataType == TFieldType::ftString) {
            const QString value = QString::fromLatin1(c.value), column = QString::fromLatin1(c.column),
                          table = QString::fromLatin1(c.table);
            const QString alias = value.left(value.indexOf(QLatin1Char('.')));
            qint64 rows = 0;
            TLotGroupKey key{QStringLiteral("(SELECT SUBSTRING(%1 FROM 1 FOR %2) FROM %3 %4 WHERE (%5))")
                                 .arg(value)
                                 .arg(longestText(m_lots, column, table, &rows))
                                 .arg(table, alias, QString::fromLatin1(c.where)),
                             {{}, c.joins},
                             true,
                             true};
            // A large table's codes are not read.
            if (rows > 0 && rows <= kMostRankedCodes)
                key.ordered = codeRank(m_lots, QString::fromLatin1(c.codeColumn), column, table,
                                       QString::fromLatin1(c.code));
            return key;
        }
    for (const TStockName &n : StockNames)
        if (sameName(f.FieldName, n.field) && f.FieldKind == TFieldKind::fkData &&
            (f.DataType == TFieldType::ftString || f.IsNumeric()))
            return TLotGroupKey{QString::fromLatin1(n.expression),
                                {{}, {LotStockSizeJoin, LotStockJoin}},
                                f.DataType == TFieldType::ftString,
                                true};
    return std::nullopt;
}

std::optional<TLotsQueries::TLotGroupKey> TLotsQueries::lotGroupKey(const TField &f) const
{
    // Names through the letter's joins.
    if (sameName(f.FieldName, "AGENTNAME"))
        return TLotGroupKey{QStringLiteral("CAST(") + LetterAgentName + QStringLiteral(" AS VARCHAR(70))"),
                            {{LetterAgentJoins}, {}},
                            true};
    if (sameName(f.FieldName, "BUYERNAME"))
        return TLotGroupKey{QStringLiteral("B.COMPANY_NAME"),
                            {{QStringLiteral("LEFT JOIN EANCOMNRS B ON (B.EAN = K.BUYER)\n")}, {}},
                            true};
    if (sameName(f.FieldName, "SELLERNAME"))
        return TLotGroupKey{QStringLiteral("S.COMPANY_NAME"),
                            {{QStringLiteral("LEFT JOIN EANCOMNRS S ON (S.EAN = K.SELLER)\n")}, {}},
                            true};
    // Names through the lot's joins.
    if (sameName(f.FieldName, "PRODUCTDISPLAYNAME"))
        return TLotGroupKey{LotDisplayNameLookedUp, {{}, {LotProductJoin}}, true, true};
    if (std::optional<TLotGroupKey> coded = codedGroupKey(f)) return coded;
    const QString own = ownOrderedColumn(f, true);
    if (!own.isEmpty()) return TLotGroupKey{own, {}, false, own.startsWith(QLatin1String("KBP."))};
    if (f.DataType != TFieldType::ftString || f.FieldKind != TFieldKind::fkData ||
        !plainIdentifier(f.OriginField()))
        return std::nullopt;
    if (sameName(f.OriginTable(), "KBRIEVEN"))
        return TLotGroupKey{ownText(m_lots, QStringLiteral("K"), f), {}, true};
    if (sameName(f.OriginTable(), "KBPARTIJEN"))
        return TLotGroupKey{ownText(m_lots, QStringLiteral("KBP"), f), {}, true, true};
    return std::nullopt;
}

QString TLotsQueries::ownText(TQuery &query, const QString &alias, const TField &f) const
{
    const QString column = f.OriginField().toUpper();
    // A remark is declared for 2000 characters: cut to the longest one, a sort carries just that.
    constexpr int kWide = 255;
    if (f.Size <= kWide) return alias + QLatin1Char('.') + column;
    return QStringLiteral("SUBSTRING(%1.%2 FROM 1 FOR %3)")
        .arg(alias, column)
        .arg(longestText(query, column, f.OriginTable().toUpper()));
}

QString TLotsQueries::codeRank(TQuery &query, const QString &code, const QString &name, const QString &table,
                               const QString &lotCode) const
{
    // Written out as a search tree of the codes.
    constexpr qsizetype kLeaf = 8;
    const QList<QVariantList> rows = query.AggregateRows({code, name}, QStringLiteral("FROM ") + table);
    if (rows.isEmpty() || rows.size() > kMostRankedCodes) return {};
    struct TCode
    {
        qint64 code;
        QVariant name;
        int rank;
    };
    std::vector<TCode> codes;
    codes.reserve(static_cast<size_t>(rows.size()));
    for (const QVariantList &r : rows) {
        bool number = false;
        const qint64 c = r.value(0).toLongLong(&number);
        if (!number) return {};
        if (!r.value(1).isNull()) codes.push_back({c, r.value(1), 0});
    }
    // Names equal in the grid's order share a place.
    std::vector<size_t> byName(codes.size());
    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = i;
    std::sort(byName.begin(), byName.end(),
              [&](size_t a, size_t b) { return GridCompareValues(codes[a].name, codes[b].name) < 0; });
    int rank = 0;
    for (size_t i = 0; i < byName.size(); ++i) {
        if (i > 0 && GridCompareValues(codes[byName[i - 1]].name, codes[byName[i]].name) != 0) ++rank;
        codes[byName[i]].rank = rank + 1;
    }
    std::sort(codes.begin(), codes.end(), [](const TCode &a, const TCode &b) { return a.code < b.code; });
    if (codes.empty()) return QStringLiteral("CAST(NULL AS INTEGER)");
    // A code not in the table has no name and no place (NULL).
    const std::function<QString(size_t, size_t)> node = [&](size_t from, size_t to) -> QString {
        if (to - from <= kLeaf) {
            QStringList pairs;
            for (size_t i = from; i < to; ++i)
                pairs << QStringLiteral("%1, %2").arg(codes[i].code).arg(codes[i].rank);
            return QStringLiteral("DECODE(%1, %2)").arg(lotCode, pairs.join(QStringLiteral(", ")));
        }
        const size_t middle = from + (to - from) / 2;
        return QStringLiteral("CASE WHEN %1 < %2 THEN %3 ELSE %4 END")
            .arg(lotCode)
            .arg(codes[middle].code)
            .arg(node(from, middle), node(middle, to));
    };
    return node(0, codes.size());
}

int TLotsQueries::longestText(TQuery &query, const QString &column, const QString &table, qint64 *rows) const
{
    // Read in the window's transaction, as the sort or group that uses it.
    const QVariantList read =
        query.AggregateRow({QStringLiteral("MAX(CHAR_LENGTH(%1))").arg(column), QStringLiteral("COUNT(*)")},
                           QStringLiteral("FROM ") + table);
    if (rows) *rows = read.value(1).toLongLong();
    return static_cast<int>(std::clamp<qint64>(read.value(0).toLongLong(), 1, 32765));
}

TLotsQueries::TLotOrderKey TLotsQueries::orderKey(const TLotGroupKey &key, Qt::SortOrder order)
{
    return key.ordered.isEmpty() ? TLotOrderKey{key.expression, key.text, order}
                                 : TLotOrderKey{key.ordered, false, order};
}

std::optional<std::vector<TGridGroupTotals>> TLotsQueries::GroupLots(const QList<TGridSortKey> &group,
                                                                     const QList<TGridSummaryDef> &totals)
{
    TQuery &query = m_lots;
    const TField *f = group.size() == 1 ? query.FindField(group.front().column) : nullptr;
    const std::optional<TLotGroupKey> key = f ? lotGroupKey(*f) : std::nullopt;
    const bool down = !group.isEmpty() && group.front().order == Qt::DescendingOrder;
    // As the grid orders the groups; a closed query opens in its own order.
    QList<TLotOrderKey> order;
    if (key && query.Active()) order = {orderKey(*key, group.front().order)};
    // The groups' rows and what their group rows show: the grid sums a group's footer from its
    // lots once it is opened and they are read.
    QList<TGridSummaryDef> asked;
    for (TGridSummaryDef t : totals) {
        if (t.place != TGridSummaryPlace::GroupRow) t.kind = TGridSummaryKind::None;
        asked << t;
    }
    const TLotKeyJoins joins = order.isEmpty() ? TLotKeyJoins() : key->joins;
    std::optional<TTotalsPlan> plan;
    std::unique_ptr<TBackgroundRead> apart;
    if (order != m_lotsGroupOrder || joins != m_lotsGroupJoins) {
        // Read again in the groups' order, the groups are read meanwhile on an attachment of their own.
        if (key && query.Active()) plan = totalsPlan(query, asked, &*key);
        if (plan) {
            std::vector<TReadStatement> statements;
            for (const auto &[expressions, from] : plan->reads)
                statements.push_back(query.AggregateStatement(expressions, from));
            apart = std::make_unique<TBackgroundRead>(query.Connection().params(), std::move(statements),
                                                      nullptr, TBackgroundRead::TDone());
        }
        m_lotsGroupOrder = order;
        m_lotsGroupJoins = joins;
        m_lotsGroupByLetter = !order.isEmpty() && !key->lot;
        if (query.Active()) OpenLots(m_lotsAgentParty);
        // Opened again, the query made its fields anew: the one grouped on is looked up again.
        f = key ? query.FindField(group.front().column) : nullptr;
    }
    if (!key || !f || !query.Active()) return std::nullopt;
    std::optional<std::vector<TTotalsRow>> rows;
    if (apart)
        if (const std::optional<std::vector<TBackgroundRead::TRows>> read = apart->wait())
            rows = plan->combine(query, *read);
    // Without an attachment apart, or failed there: in the window's own transaction.
    if (!rows) rows = totalsRows(query, asked, &*key);
    if (!rows) {
        GroupLots({}, totals);
        return std::nullopt;
    }
    std::vector<TGridGroupTotals> groups;
    groups.reserve(rows->size());
    for (const TTotalsRow &r : *rows) {
        TGridGroupTotals g;
        // The value as the field holds it in a row.
        if (r.key.isValid() && !r.key.isNull()) {
            try {
                g.value = f->Coerce(r.key);
            } catch (const EDatabaseError &) {
                g.value = r.key;
            }
        }
        g.rows = static_cast<int>(r.rows);
        g.sums.assign(r.values.begin(), r.values.end());
        groups.push_back(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [down](const TGridGroupTotals &a, const TGridGroupTotals &b) {
                         const int c = GridCompareValues(a.value, b.value);
                         return down ? c > 0 : c < 0;
                     });
    return groups;
}

// --- the all-lots view sorted in SQL

QString TLotsQueries::orderedLotsSQL(const QString &conditions) const
{
    // Grouped by a key of the letter alone: the letters are sorted, narrow, and each one's lots follow
    // it as the letters' own order gives them.
    const bool holding = !m_lotsFindHolding.isEmpty();
    if (m_lotsFind.empty() && !holding && m_lotsOrder.isEmpty() && m_lotsGroupByLetter) {
        QStringList order;
        for (const TLotOrderKey &k : m_lotsGroupOrder)
            order << orderTerms(k.expression, k.text, k.order);
        order << QStringLiteral("K.ORDERDATETIME DESC") << QStringLiteral("K.ID DESC");
        return AllSchedKBpartijenColumns +
               QStringLiteral("FROM (SELECT K.ID AS ORDERED_LETTER FROM KBRIEVEN K\n") +
               m_lotsGroupJoins.afterLetters() + QStringLiteral("  WHERE (K.ID_QVMASTER = :ID_QVMASTER)") +
               conditions + QStringLiteral("\n  ORDER BY ") + order.join(QStringLiteral(", ")) +
               QStringLiteral(") O\nLEFT JOIN KBRIEVEN K ON (K.ID = O.ORDERED_LETTER)\n") +
               AllSchedLetterJoins +
               QStringLiteral("LEFT JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)\n") +
               LotDeliveredTotalsJoins + LotJoins + QStringLiteral("WHERE (KBP.ID IS NOT NULL)");
    }
    // Else the lots' keys are sorted first, narrow; the joins then run for the rows fetched only, in
    // that order (outer joins keep the leading table's order). Rows equal in the keys keep the
    // letters' order, and a letter's lots their order.
    TLotKeyJoins joins = m_lotsGroupJoins;
    joins.add(m_lotsOrderJoins);
    // A find the query tests that most lots hold: every lot sorted, and each one tested as it is
    // read in that order; fewer: just the lots that hold it are sorted.
    const bool testedAsRead = m_lotsFind.empty() && holding && !heldLotsByKeys() &&
                              (m_lotsFindShare < 0 || m_lotsFindShare >= m_lotFindTestedAsReadShare);
    QString keys;
    if (m_lotsFind.empty() && heldLotsByKeys()) {
        // A find the query tests that few lots may hold: those lots, tested.
        keys = foundLotsFrom(m_lotsFindAsked.parts, conditions, joins.afterLetters() + joins.afterLots()) +
               QStringLiteral("  WHERE (") + m_lotsFindHolding.alone + QLatin1Char(')');
    } else if (m_lotsFind.empty()) {
        keys = QStringLiteral("FROM KBRIEVEN K\n") + joins.afterLetters() +
               QStringLiteral("  JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)\n") + joins.afterLots() +
               QStringLiteral("  WHERE (K.ID_QVMASTER = :ID_QVMASTER)") + conditions +
               (holding && !testedAsRead
                    ? QStringLiteral("\n  AND (") + m_lotsFindHolding.alone + QLatin1Char(')')
                    : QString());
    } else {
        keys = foundLotsFrom(m_lotsFind, conditions, joins.afterLetters() + joins.afterLots());
    }
    // Each key's value is worked out once a lot, in a table of its own, and sorted there.
    QStringList values{QStringLiteral("KBP.ID AS ORDERED_LOT"),
                       QStringLiteral("K.ORDERDATETIME AS ORDERED_TIME"),
                       QStringLiteral("K.ID AS ORDERED_LETTER")};
    QStringList order;
    for (const TLotOrderKey &k : m_lotsGroupOrder + m_lotsOrder) {
        const QString value = QStringLiteral("ORDERED_V%1").arg(values.size() - 3);
        values << k.expression + QStringLiteral(" AS ") + value;
        order << orderTerms(value, k.text, k.order);
    }
    order << QStringLiteral("ORDERED_TIME DESC") << QStringLiteral("ORDERED_LETTER DESC")
          << QStringLiteral("ORDERED_LOT");
    return AllSchedKBpartijenColumns + QStringLiteral("FROM (SELECT ORDERED_LOT FROM (SELECT ") +
           values.join(QStringLiteral(", ")) + QLatin1Char(' ') + keys + QStringLiteral(") V\n  ORDER BY ") +
           order.join(QStringLiteral(", ")) +
           QStringLiteral(") O\n"
                          "LEFT JOIN KBPARTIJEN KBP ON (KBP.ID = O.ORDERED_LOT)\n"
                          "LEFT JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n") +
           AllSchedLetterJoins + LotDeliveredTotalsJoins + LotJoins +
           (testedAsRead ? QStringLiteral("WHERE (") + m_lotsFindHolding.joined + QLatin1Char(')')
                         : QString());
}

QString TLotsQueries::foundLotsFrom(const std::vector<TLotFindPart> &parts, const QString &conditions,
                                    const QString &joins)
{
    QStringList reads;
    for (const TLotFindPart &p : parts)
        reads << QStringLiteral("SELECT KBP.ID AS FOUND_LOT ") + p.from +
                     QStringLiteral("\n  WHERE (K.ID_QVMASTER = :ID_QVMASTER)") + conditions +
                     (p.condition.isEmpty() ? QString()
                                            : QStringLiteral("\n  AND (") + p.condition + QLatin1Char(')'));
    return QStringLiteral("FROM (") + reads.join(QStringLiteral("\nUNION\n")) +
           QStringLiteral(") F\n"
                          "  LEFT JOIN KBPARTIJEN KBP ON (KBP.ID = F.FOUND_LOT)\n"
                          "  LEFT JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n") +
           joins;
}

bool TLotsQueries::heldLotsByKeys() const
{
    return !m_lotsFindHolding.isEmpty() && !m_lotsFindAsked.parts.empty() && m_lotsFindShare >= 0 &&
           m_lotsFindShare <= m_lotFindKeyedSortShare;
}

QString TLotsQueries::orderedLettersSQL(const QString &conditions) const
{
    // The letters' keys are sorted first, narrow; the joins then run for the rows fetched only, in
    // that order. Letters equal in the keys keep the letters' order.
    return KBrievenColumns +
           QStringLiteral("FROM (SELECT K.ID AS ORDERED_LETTER FROM KBRIEVEN K\n"
                          "  WHERE (K.ID_QVMASTER = :ID_QVMASTER)") +
           conditions + QStringLiteral("\n  ORDER BY ") + m_lettersOrder.join(QStringLiteral(", ")) +
           QStringLiteral(", K.ORDERDATETIME DESC, K.ID DESC) O\n"
                          "LEFT JOIN KBRIEVEN K ON (K.ID = O.ORDERED_LETTER)\n") +
           KBrievenJoins;
}

// Those of a letter's own column (K); none when SQL cannot give that order.
QStringList TLotsQueries::letterOrderTerms(const TField &f, Qt::SortOrder order) const
{
    const QString column = ownOrderedColumn(f, false);
    if (!column.isEmpty()) return orderTerms(column, false, order);
    if (f.DataType != TFieldType::ftString || f.FieldKind != TFieldKind::fkData ||
        !plainIdentifier(f.OriginField()) || !sameName(f.OriginTable(), "KBRIEVEN"))
        return {};
    return orderTerms(ownText(m_letters, QStringLiteral("K"), f), true, order);
}

bool TLotsQueries::OrderLetters(const QList<TGridSortKey> &fields)
{
    QStringList terms;
    for (const TGridSortKey &k : fields) {
        const TField *f = m_letters.FindField(k.column);
        const QStringList more = f ? letterOrderTerms(*f, k.order) : QStringList();
        if (more.isEmpty()) {
            terms.clear();
            break;
        }
        terms << more;
    }
    if (terms != m_lettersOrder) {
        m_lettersOrder = terms;
        if (m_letters.Active()) OpenLetters(m_lettersAgentParty);
    }
    return !m_lettersOrder.isEmpty();
}

bool TLotsQueries::OrderLots(const QList<TGridSortKey> &fields)
{
    QList<TLotOrderKey> terms;
    TLotKeyJoins joins;
    for (const TGridSortKey &k : fields) {
        const TField *f = m_lots.FindField(k.column);
        const std::optional<TLotGroupKey> key = f ? lotGroupKey(*f) : std::nullopt;
        if (!key) {
            terms.clear();
            joins = {};
            break;
        }
        terms << orderKey(*key, k.order);
        joins.add(key->joins);
    }
    if (terms != m_lotsOrder || joins != m_lotsOrderJoins) {
        m_lotsOrder = terms;
        m_lotsOrderJoins = joins;
        if (m_lots.Active()) OpenLots(m_lotsAgentParty);
    }
    return !m_lotsOrder.isEmpty();
}

// --- the all-lots view's find in SQL

namespace {

// The find text as bound (:FIND); a longer text is not searched in SQL.
constexpr int kFindTextMax = 1000;
const QString FindText = QStringLiteral("CAST(:FIND AS VARCHAR(1000))");

// A text column held as bytes (no character set) whose text may hold the find text. The engine
// compares without case as the grid's find does for plain ASCII only: a text with any other
// character is taken too.
QString bytesMayHold(const QString &column)
{
    return QStringLiteral("(") + column + QStringLiteral(" CONTAINING ") + FindText + QStringLiteral(" OR ") +
           column + QStringLiteral(" SIMILAR TO '%[^ -~]%')");
}

// The same for a UTF-8 column, cheaper than a pattern: a character other than ASCII takes more
// bytes than one.
QString mayHold(const QString &column)
{
    return QStringLiteral("(") + column + QStringLiteral(" CONTAINING ") + FindText +
           QStringLiteral(" OR OCTET_LENGTH(") + column + QStringLiteral(") > CHAR_LENGTH(") + column +
           QStringLiteral("))");
}

bool textHolds(const QString &text, const QString &folded)
{
    return text.toCaseFolded().contains(folded);
}

// Whether the engine can tell just the texts that hold the case-folded find text, as the grid's
// find does: printable ASCII (blanks count in a CONTAINING text, as in the grid's).
bool holdingTextTold(const QString &folded)
{
    return !folded.isEmpty() && std::all_of(folded.begin(), folded.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    });
}

// A text (any of the lots query's expressions) that holds the find text. The engine compares
// without case by upper case, the grid by case folding; for ASCII they differ in two letters: a
// dotless i is an i to the engine alone, a Kelvin sign a k to the grid alone. Not CONTAINING: for
// a text whose upper case is shorter (a dotless i, a long s) it also reads the bytes after it.
QString holds(const QString &expression, const QString &folded)
{
    QString text = expression;
    const auto replace = [&text](char16_t from, char16_t to) {
        text = QStringLiteral("REPLACE(") + text + QStringLiteral(", '") + QChar(from) +
               QStringLiteral("', '") + QChar(to) + QStringLiteral("')");
    };
    if (folded.contains(QLatin1Char('i'))) replace(0x0131, 0xFFFD);
    if (folded.contains(QLatin1Char('k'))) replace(0x212A, u'k');
    return QStringLiteral("(POSITION(UPPER(") + FindText + QStringLiteral(") IN UPPER(") + text +
           QStringLiteral(")) > 0)");
}

} // namespace

// The conditions of a find, field by field: on the letters, the lots, their products and their
// stock sizes, each a test that a lot may hold the text; and where the engine can tell it, the test
// of just the lots that hold it.
class TLotsQueries::TLotFindBuilder
{
public:
    TLotFindBuilder(TQuery &query, const QString &folded, const std::function<QString(int)> &priceUnitText)
        : m_query(query), m_folded(folded), m_told(holdingTextTold(folded)), m_priceUnitText(priceUnitText)
    {
    }
    // False when the field cannot be searched in SQL.
    bool add(const TField &f, const TGridFindField &ff);
    std::vector<TLotFindPart> parts() const;
    QString sample() const
    {
        return (m_letters + m_lots + m_products + m_stock).join(QStringLiteral(" OR "));
    }
    TLotFindHolding holding() const;

private:
    // The keys of a small table's rows that may hold the text, as a condition on the lots' or
    // letters' column: a list when there are few, else the table's statement; empty when none.
    QString keysOf(const QString &column, const char *key, const char *table, const QString &holds);
    void hold(const QString &condition, const QString &alone);
    void holdOwn(const QString &condition) { hold(condition, condition); }
    void holdKeyed(const QString &joined, const QString &column, const char *key, const char *table,
                   const QString &own)
    {
        if (m_told) hold(holds(joined, m_folded), keysOf(column, key, table, holds(own, m_folded)));
    }
    // The stock sizes' texts: looked up under one test.
    void holdStock(const QString &joined);
    static void add(QStringList &to, const QString &condition)
    {
        if (!condition.isEmpty() && !to.contains(condition)) to << condition;
    }
    // A field shown as a name or a code's text; false when the field is none of these.
    bool addNamed(const QString &name);
    // The quantity unit and the price unit, shown as their texts.
    bool addUnit(const QString &name);

    TQuery &m_query;
    const QString m_folded;
    const bool m_told;
    const std::function<QString(int)> &m_priceUnitText;
    QHash<QString, QString> m_known;
    // The test of just the lots that hold it: over the all-lots query's own joins, and alone: on
    // the letters' and lots' own columns, the keys of small tables' rows that hold it, and (last)
    // a subquery of their own for what needs more tables. Empty alone: no lot holds it so.
    QStringList m_held, m_heldAlone, m_heldLookedUp, m_stockHeld;
    QStringList m_letters, m_lots, m_products, m_stock;
};

QString TLotsQueries::TLotFindBuilder::keysOf(const QString &column, const char *key, const char *table,
                                              const QString &holds)
{
    const QString select = QString::fromLatin1(key) + QStringLiteral(" FROM ") + QString::fromLatin1(table) +
                           QStringLiteral(" WHERE ") + holds;
    auto it = m_known.find(select);
    if (it == m_known.end()) {
        constexpr int kListed = 64;
        TFbTransaction &tr = m_query.Transaction();
        tr.ensureStarted();
        TFbStatement st(m_query.Connection());
        st.prepare(tr, QStringLiteral("SELECT FIRST %1 ").arg(kListed + 1) + select);
        st.setParam(QStringLiteral("FIND"), m_folded);
        st.execute(tr);
        QStringList keys;
        while (st.fetch())
            keys << QString::number(st.value(0).toLongLong());
        it = m_known.insert(select, keys.size() > kListed ? QStringLiteral("SELECT ") + select
                                                          : keys.join(QStringLiteral(", ")));
    }
    return it->isEmpty() ? QString() : column + QStringLiteral(" IN (") + *it + QLatin1Char(')');
}

void TLotsQueries::TLotFindBuilder::hold(const QString &condition, const QString &alone)
{
    if (!m_told || m_held.contains(condition)) return;
    m_held << condition;
    if (!alone.isEmpty()) (alone.contains(QLatin1String("SELECT")) ? m_heldLookedUp : m_heldAlone) << alone;
}

void TLotsQueries::TLotFindBuilder::holdStock(const QString &joined)
{
    if (!m_told) return;
    const QString condition = holds(joined, m_folded);
    hold(condition, QString());
    m_stockHeld << condition;
}

bool TLotsQueries::TLotFindBuilder::add(const TField &f, const TGridFindField &ff)
{
    // A column of the letter or the lot itself.
    QString own;
    if (f.FieldKind == TFieldKind::fkData && plainIdentifier(f.OriginField())) {
        if (sameName(f.OriginTable(), "KBRIEVEN")) own = QStringLiteral("K.") + f.OriginField().toUpper();
        if (sameName(f.OriginTable(), "KBPARTIJEN")) own = QStringLiteral("KBP.") + f.OriginField().toUpper();
    }
    QStringList &ownLevel = own.startsWith(QLatin1String("K.")) ? m_letters : m_lots;
    if (ff.values) {
        if (own.isEmpty()) return false;
        QStringList values;
        for (const QVariant &v : *ff.values) {
            bool ok = false;
            const qint64 i = v.toLongLong(&ok);
            if (!ok) return false;
            values << QString::number(i);
        }
        if (!values.isEmpty()) {
            const QString in =
                own + QStringLiteral(" IN (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
            add(ownLevel, in);
            holdOwn(in);
        }
        return true;
    }
    if (addNamed(f.FieldName)) return true;
    if (!own.isEmpty() && f.DataType == TFieldType::ftString && !f.OnGetText) {
        add(ownLevel, mayHold(own));
        holdOwn(holds(own, m_folded));
        return true;
    }
    return false;
}

bool TLotsQueries::TLotFindBuilder::addNamed(const QString &name)
{
    const QString ean = QStringLiteral("COMPANY_NAME");
    if (sameName(name, "AGENTNAME")) {
        if (textHolds(QStringLiteral("Directe Levering"), m_folded))
            add(m_letters, QStringLiteral("(COALESCE(K.AGENTPARTY, 0) = 0)"));
        add(m_letters, keysOf(QStringLiteral("K.AGENTPARTY"), "EAN", "EANCOMNRS", mayHold(ean)));
        add(m_letters,
            keysOf(QStringLiteral("K.AGENTPARTY"), "GLN", "IVBS", mayHold(QStringLiteral("DESCRIPTION"))));
        const QString agent =
            holds(QStringLiteral("CAST(") + LetterAgentName + QStringLiteral(" AS VARCHAR(70))"), m_folded);
        hold(agent, QStringLiteral("EXISTS (SELECT 1 FROM RDB$DATABASE\n  ") + LetterAgentJoins +
                        QStringLiteral("  WHERE ") + agent + QLatin1Char(')'));
    } else if (sameName(name, "BUYERNAME")) {
        add(m_letters, keysOf(QStringLiteral("K.BUYER"), "EAN", "EANCOMNRS", mayHold(ean)));
        holdKeyed(QStringLiteral("B.COMPANY_NAME"), QStringLiteral("K.BUYER"), "EAN", "EANCOMNRS", ean);
    } else if (sameName(name, "SELLERNAME")) {
        add(m_letters, keysOf(QStringLiteral("K.SELLER"), "EAN", "EANCOMNRS", mayHold(ean)));
        holdKeyed(QStringLiteral("S.COMPANY_NAME"), QStringLiteral("K.SELLER"), "EAN", "EANCOMNRS", ean);
    } else if (sameName(name, "PRODUCTDISPLAYNAME")) {
        add(m_products, mayHold(QStringLiteral("PC.EIGENNAAM")));
        add(m_products, mayHold(QStringLiteral("PC.CULTIVAR")));
        add(m_products, bytesMayHold(QStringLiteral("PC.PRODUCTNAAM")));
        add(m_stock, mayHold(QStringLiteral("C.\"OLDPRODUCTNAAM\"")));
        add(m_lots, mayHold(QStringLiteral("KBP.ARTIKELOMSCHR")));
        hold(holds(LotDisplayName, m_folded), QStringLiteral("EXISTS (SELECT 1 FROM RDB$DATABASE\n") +
                                                  LotProductJoin + QStringLiteral("  WHERE ") +
                                                  holds(LotDisplayNameLookedUp, m_folded) + QLatin1Char(')'));
    } else if (sameName(name, "SIZENAME")) {
        add(m_lots,
            keysOf(QStringLiteral("KBP.SIZECODE"), "SIZECODE", "SIZES", mayHold(QStringLiteral("SIZENAME"))));
        holdKeyed(QStringLiteral("SZ.SIZENAME"), QStringLiteral("KBP.SIZECODE"), "SIZECODE", "SIZES",
                  QStringLiteral("SIZENAME"));
    } else if (sameName(name, "CSSIZENAME")) {
        add(m_stock, mayHold(QStringLiteral("SZC.SIZENAME")));
        holdStock(QStringLiteral("SZC.SIZENAME"));
    } else if (sameName(name, "CDSOURCE")) {
        add(m_stock, mayHold(QStringLiteral("C.\"Source\"")));
        holdStock(QStringLiteral("C.\"Source\""));
    } else if (sameName(name, "CERTIFNR")) {
        add(m_stock, mayHold(QStringLiteral("C.\"CertifNr\"")));
        holdStock(QStringLiteral("C.\"CertifNr\""));
    } else {
        return addUnit(name);
    }
    return true;
}

bool TLotsQueries::TLotFindBuilder::addUnit(const QString &name)
{
    if (sameName(name, "QTYUNITNAME") || sameName(name, "PRICEUNITNAME")) {
        const QString column = sameName(name, "QTYUNITNAME") ? QStringLiteral("KBP.SELLUNITCODE")
                                                             : QStringLiteral("KBP.PRICEUNITCODE");
        add(m_lots, keysOf(column, "UNITCODE", "UNITCODES", mayHold(QStringLiteral("UNITOMSCHR"))));
        holdKeyed(sameName(name, "QTYUNITNAME") ? QStringLiteral("U1.UNITOMSCHR")
                                                : QStringLiteral("U2.UNITOMSCHR"),
                  column, "UNITCODE", "UNITCODES", QStringLiteral("UNITOMSCHR"));
    } else if (sameName(name, "QTYUNIT")) {
        // Shown as the unit's name (2 stands for any other code).
        const QString units[] = {QStringLiteral("(KBP.QTYUNIT = 0)"), QStringLiteral("(KBP.QTYUNIT = 1)"),
                                 QStringLiteral("(KBP.QTYUNIT NOT IN (0, 1))")};
        for (int unit = 0; unit < 3; ++unit)
            if (textHolds(TDMod::QtyunitString(unit), m_folded)) {
                add(m_lots, units[unit]);
                holdOwn(units[unit]);
            }
    } else if (sameName(name, "PriceUnit")) {
        // Calculated from the quantity unit, none counting as pieces (KBpartijenCalcFields).
        if (!m_priceUnitText) return true;
        const QString units[] = {QStringLiteral("(KBP.QTYUNIT = 0)"),
                                 QStringLiteral("(KBP.QTYUNIT IS NULL OR KBP.QTYUNIT <> 0)")};
        for (int unit = 0; unit < 2; ++unit)
            if (textHolds(m_priceUnitText(unit), m_folded)) {
                add(m_lots, units[unit]);
                holdOwn(units[unit]);
            }
    } else {
        return false;
    }
    return true;
}

std::vector<TLotsQueries::TLotFindPart> TLotsQueries::TLotFindBuilder::parts() const
{
    const QString lettersLots =
        QStringLiteral("FROM KBRIEVEN K\n  JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)");
    const QString ofFound = QStringLiteral(") X\n  LEFT JOIN KBPARTIJEN KBP ON (KBP.%1 = X.%2)\n"
                                           "  LEFT JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)");
    const QString orJoined = QStringLiteral(" OR ");
    std::vector<TLotFindPart> parts;
    // The letters' conditions alone are tested once a letter, the lots' once a lot; the lots of the
    // products and the stock sizes that may hold it are read through their indexes.
    if (!m_letters.isEmpty()) parts.push_back({lettersLots, m_letters.join(orJoined)});
    if (!m_lots.isEmpty()) parts.push_back({lettersLots, m_lots.join(orJoined)});
    if (!m_products.isEmpty())
        parts.push_back({QStringLiteral("FROM (SELECT PC.PRODUCTCODE FROM PRODUCTCODES PC WHERE ") +
                             m_products.join(orJoined) +
                             ofFound.arg(QStringLiteral("PRODUCTCODE"), QStringLiteral("PRODUCTCODE")),
                         {}});
    if (!m_stock.isEmpty())
        parts.push_back(
            {QStringLiteral("FROM (SELECT CS.\"ID\" AS SIZE_ID FROM CSIZES CS\n"
                            "    LEFT JOIN CDATA C ON (C.\"ID\" = CS.\"IDCDATA\")\n"
                            "    LEFT JOIN SIZES SZC ON (SZC.SIZECODE = CS.\"SIZECODE\")\n    WHERE ") +
                 m_stock.join(orJoined) + ofFound.arg(QStringLiteral("ID_CSIZES"), QStringLiteral("SIZE_ID")),
             {}});
    // No field may hold it: no lot (the key's index finds none at once).
    if (parts.empty()) parts.push_back({lettersLots, QStringLiteral("K.ID IS NULL")});
    return parts;
}

TLotsQueries::TLotFindHolding TLotsQueries::TLotFindBuilder::holding() const
{
    if (!m_told) return {};
    const QString orJoined = QStringLiteral(" OR ");
    QStringList lookedUp = m_heldLookedUp;
    if (!m_stockHeld.isEmpty())
        lookedUp << QStringLiteral("EXISTS (SELECT 1 FROM CSIZES CS\n"
                                   "  LEFT JOIN CDATA C ON (C.\"ID\" = CS.\"IDCDATA\")\n"
                                   "  LEFT JOIN SIZES SZC ON (SZC.SIZECODE = CS.\"SIZECODE\")\n"
                                   "  WHERE (CS.\"ID\" = KBP.ID_CSIZES) AND (") +
                        m_stockHeld.join(orJoined) + QStringLiteral("))");
    QStringList alone = m_heldAlone;
    alone.removeAll(QString());
    alone += lookedUp;
    TLotFindHolding holding;
    holding.joined = m_held.isEmpty() ? QStringLiteral("1 = 0") : m_held.join(orJoined);
    holding.alone = alone.isEmpty() ? QStringLiteral("1 = 0") : alone.join(orJoined);
    return holding;
}

std::optional<std::vector<TLotsQueries::TLotFindPart>>
TLotsQueries::lotFindParts(const QString &folded, const std::vector<TGridFindField> &fields, QString &sample,
                           TLotFindHolding &holding)
{
    TLotFindBuilder find(m_lots, folded, m_priceUnitText);
    for (const TGridFindField &ff : fields) {
        const TField *f = m_lots.FindField(ff.field);
        if (!f || !find.add(*f, ff)) return std::nullopt;
    }
    std::vector<TLotFindPart> parts = find.parts();
    sample = find.sample();
    holding = find.holding();
    return parts;
}

double TLotsQueries::lotFindShare(TQuery &query, const QString &conditions, int sampled)
{
    const QVariantList counts =
        query.AggregateRow({QStringLiteral("COUNT(*)"),
                            QStringLiteral("COUNT(IIF(") + m_lotsFindSample + QStringLiteral(", 1, NULL))")},
                           QStringLiteral("FROM (SELECT FIRST %1 KBP.ID AS SAMPLED_LOT FROM KBRIEVEN K\n"
                                          "  JOIN KBPARTIJEN KBP ON (KBP.ID_KOOPBRIEF = K.ID)\n"
                                          "  WHERE (K.ID_QVMASTER = :ID_QVMASTER)")
                                   .arg(sampled) +
                               conditions +
                               QStringLiteral(") S\n"
                                              "LEFT JOIN KBPARTIJEN KBP ON (KBP.ID = S.SAMPLED_LOT)\n"
                                              "LEFT JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n") +
                               LotProductJoin + LotStockSizeJoin + LotStockJoin + LotStockSizeNameJoin);
    const double lots = counts.value(0).toDouble(), hits = counts.value(1).toDouble();
    return lots < sampled || lots <= 0 ? -1 : hits / lots;
}

void TLotsQueries::chooseLotFindRead(TQuery &query, const QString &conditions)
{
    const TLotFindHolding &holding = m_lotsFindAsked.holding;
    // A text many of a quarter of the sample may hold is tested by the query without the rest.
    const int quarter = m_lotFindSampled / 4;
    const bool early = !holding.isEmpty() && quarter >= 100;
    double share = early ? lotFindShare(query, conditions, quarter) : -1;
    if (!early || share <= 4 * m_lotFindKeyedShare) share = lotFindShare(query, conditions, m_lotFindSampled);
    m_lotsFindShare = share;
    m_lotsFindSample.clear(); // chosen once a text
    // Few hits are read by their keys, all at once. More are tested by the query as it reads the lots
    // in windows where it can; else they are read by their keys up to kPlainShare (so read, a lot
    // costs about half again as much as read the plain way), and above it every lot is read.
    constexpr double kPlainShare = 0.4;
    if (share <= m_lotFindKeyedShare || (holding.isEmpty() && share <= kPlainShare)) return;
    m_lotsFind.clear();
    if (!holding.isEmpty())
        m_lotsFindHolding = holding; // tested by the query, in windows
    else
        m_lotsFindText.clear(); // every lot the plain way (the view finds among them)
}

TGridFindRows TLotsQueries::FindLots(const QString &folded, const std::vector<TGridFindField> &fields)
{
    std::optional<std::vector<TLotFindPart>> parts;
    QString sample;
    TLotFindHolding holding;
    if (!folded.isEmpty() && folded.size() <= kFindTextMax && !folded.contains(QChar(0))) {
        try {
            parts = lotFindParts(folded, fields, sample, holding);
        } catch (const EQuivaneError &) {
            parts.reset(); // every lot, and the grid finds its hits among them
        }
    }
    if (!parts) holding = {};
    const QString text = parts ? folded : QString();
    std::vector<TLotFindPart> find = parts ? std::move(*parts) : std::vector<TLotFindPart>{};
    const auto rows = [this] {
        return !m_lotsFindHolding.isEmpty() ? TGridFindRows::Holding
               : !m_lotsFind.empty()        ? TGridFindRows::MayHold
                                            : TGridFindRows::Every;
    };
    // Asked again for the same text: the read chosen for it stands.
    TLotFindAsked asked{text, std::move(find), std::move(holding)};
    if (asked == m_lotsFindAsked) return rows();
    m_lotsFindAsked = std::move(asked);
    m_lotsFind = m_lotsFindAsked.parts;
    m_lotsFindText = text;
    m_lotsFindSample = parts ? sample : QString();
    m_lotsFindShare = -1;
    m_lotsFindHolding = {};
    if (!m_lots.Active()) return rows();
    try {
        OpenLots(m_lotsAgentParty);
    } catch (const EQuivaneError &) {
        if (m_lotsFind.empty() && m_lotsFindHolding.isEmpty() && m_lotsFindText.isEmpty()) throw;
        // The find read failed: every lot instead.
        m_lotsFind.clear();
        m_lotsFindText.clear();
        m_lotsFindSample.clear();
        m_lotsFindHolding = {};
        OpenLots(m_lotsAgentParty);
    }
    return rows();
}
