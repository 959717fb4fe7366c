/*
 * Decides what the invoice window shows and builds its SQL, from plain values and without touching
 * widgets or data. The invoice type is worked out first, and the visibility rules and the export
 * file name depend on it. The constant scripts at the end stop before their WHERE: CandidatesSQL
 * adds one by buyer and day, FactuurSQL one by note id. PartijenScript is used as it stands and
 * takes its note through a parameter. The scripts share the column text NoteTotals, so candidates
 * and invoice notes get their totals by the same sums.
 */
#include "trade/FactuurRules.h"

#include "core/QVutilUnit.h"
#include "platform/base/Errors.h"
#include "trade/NotaRules.h"
#include "trade/NotaTotals.h"

#include <QStringList>

// The percentage is tested before the print count, so a note without a down payment stays at the
// full amount however often it was printed. With 30 percent and nothing printed the result is
// ftVoorschot; with 30 percent and one print it is ftRest.
int TFactuurRules::InvoiceType(double voorschotPerc, int facturenPrinted)
{
    // The bound is just above zero because the percentage is a floating value: 0.005 counts as no
    // down payment, 0.01 as one. Negative values end here too.
    if (voorschotPerc <= 0.009) return ftVolledig;
    return facturenPrinted <= 0 ? ftVoorschot : ftRest;
}

// A number outside the enum, such as -1 for no choice, gives false, so the group stays hidden.
bool TFactuurRules::ShowCurrentNotaGroup(int invoiceType)
{
    return invoiceType == ftVoorschot || invoiceType == ftRest;
}

bool TFactuurRules::ShowZuurLine(int invoiceType, double zuurprijs)
{
    // An amount up to and including 0.1 counts as none: 0.10 hides the line, 0.25 shows it. The
    // rest invoice leaves it out whatever the amount.
    return invoiceType == ftVoorschot && zuurprijs > 0.1;
}

QString TFactuurRules::TotalLabel(bool noVATwithNumber, const QString &buyerVATnr)
{
    // The number is trimmed before the test, so a field holding just spaces counts as no VAT
    // number and the label keeps the VAT.
    return noVATwithNumber && !buyerVATnr.trimmed().isEmpty()
               ? QStringLiteral("Totaal huidige nota (geen BTW)")
               : QStringLiteral("Totaal incl.BTW huidige nota");
}

// The ids go into the SQL as text. That is sound because they are integers and need no quoting.
// The order of the list is kept, but an IN list does not sort the rows by it.
QString TFactuurRules::IdList(const QList<qint64> &selectedIds, qint64 notaId)
{
    // Tested before any text is built, so a too long choice ends in a message and not in a failing
    // statement: 1500 ids pass, 1501 throw. The caller gets no partial list.
    if (selectedIds.size() > MaxInvoiceNotas)
        throw EQuivaneError(QStringLiteral("Error NOTA 2"),
                            QStringLiteral("Er zijn %1 nota's gekozen; één factuur kan er ten hoogste %2 "
                                           "bevatten. Er is niets geprint.")
                                .arg(selectedIds.size())
                                .arg(MaxInvoiceNotas));
    QStringList ids;
    for (qint64 id : selectedIds)
        ids << QString::number(id);
    // SQL does not accept an empty IN list, so an empty choice falls back to the given note. No
    // ids and note 7 give "(7)"; ids 12 and 15 give "(12, 15)", and then notaId is ignored.
    if (ids.isEmpty()) ids << QString::number(notaId);
    return QLatin1Char('(') + ids.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString TFactuurRules::FactuurSQL(const QString &script, const QList<qint64> &selectedIds, qint64 notaId)
{
    // The script must name the notes table L and have no outer WHERE of its own. The line break
    // keeps the clause apart from the last word of the script. Ids 12 and 15 end it with "WHERE
    // (L.ID IN (12, 15))".
    return script + QStringLiteral("\nWHERE (L.ID IN ") + IdList(selectedIds, notaId) + QLatin1Char(')');
}

QString TFactuurRules::CandidatesSQL(const QString &script, bool currentListOnly)
{
    // DATEDIFF by DAY ignores the time of day, so a valuta date stored with a time still matches.
    // The name :BUYER also stands inside the totals joins of FactuurNotasScript, where it narrows
    // the lots that are added up; both places need the same buyer.
    QString sql = script + QStringLiteral("\nWHERE (BUYER=:BUYER)\n"
                                          "  AND (DATEDIFF(DAY, VALUTADATE, :VALUTADATE)=0)");
    // The parameter :ID_QVMASTER exists in the statement just in this case, so a caller has to
    // look whether it is there before setting it.
    if (currentListOnly) sql += QStringLiteral("\n  AND (ID_QVMASTER=:ID_QVMASTER)");
    return sql;
}

QString TFactuurRules::ExportFileName(int invoiceType, const QString &factuurNr, const QString &voorschFactNr)
{
    // The whole name is sanitized after joining, so characters in the invoice number that a file
    // name can't hold are dealt with as well. The rest invoice takes the ordinary number, like the
    // full one.
    return SanitizeFileName(QStringLiteral("Factuur_") +
                            (invoiceType == ftVoorschot ? voorschFactNr : factuurNr));
}

QString TFactuurRules::MailSubject(const QString &factuurNr)
{
    return QStringLiteral("Factuur ") + factuurNr;
}

namespace {

// The note's lots' letters: the first letter number, the lowest remark and commission.
const QString LetterColumns =
    QStringLiteral("MIN(K.KOOPBRIEFNR) AS MINKOOPBRIEFNR, MIN(K.PROVISIEPERCSELL) AS MINPROVISIEPERCSELL, "
                   "MIN(K.OPM) AS KOOPBRIEFOPM");

// The lowest company name of the agent parties of the note's lots' letters.
const QString MinAgentName = QStringLiteral("  (SELECT MIN(A.COMPANY_NAME) FROM LEVPARTIJEN LP2\n"
                                            "    JOIN KBPARTIJEN KBP2 ON (KBP2.ID = LP2.ID_KBPARTIJEN)\n"
                                            "    JOIN KBRIEVEN K2 ON (K2.ID = KBP2.ID_KOOPBRIEF)\n"
                                            "    JOIN EANCOMNRS A ON (A.EAN = K2.AGENTPARTY)\n"
                                            "    WHERE LP2.ID_LEVNOTAS = L.ID) AS MINAGENTNAME\n");

// Must stand above the scripts, which call arg on it during static initialization; that runs in
// order of definition. The %1 gives QTYRETOUR an alias in the invoice script and is emptied for
// the candidates. COALESCE makes a missing deduction zero: 1000 gross less 20, 10 and 5 with no
// return gives QTYNET 965. QTYGROSS itself is not wrapped, so a note without it has a null QTYNET.
// The text ends in a comma, so another column has to follow.
const QString NoteTotals = QStringLiteral(
    "  T.FUSTCOUNT, T.QTYGROSS, T.NOTAPRIJSGROSS, T.PROVISIESELLGROSS, T.PROVISIEBUYGROSS, T.FUSTKOSTEN,\n"
    "  U.QTYUITVAL, U.QTYUITVALZUUR, U.QTYTEKORT, U.QTYRETOUR%1,\n"
    "  U.UITVALPRIJS, U.ZUURPRIJS, U.TEKORTPRIJS, U.RETOURPRIJS, U.PROVISIESELLCORR, U.PROVISIEBUYCORR,\n"
    "  T.QTYGROSS - COALESCE(U.QTYUITVAL,0) - COALESCE(U.QTYUITVALZUUR,0) - COALESCE(U.QTYTEKORT,0)\n"
    "    - COALESCE(U.QTYRETOUR,0) AS QTYNET,\n"
    "  COALESCE(T.FUSTKOSTEN,0) + COALESCE(L.GEBRUIKSGELD,0) + COALESCE(L.ARBEIDSKOSTEN,0)\n"
    "    + COALESCE(L.OVERIGEKOSTEN,0) AS TOTKOSTEN,\n"
    "  COALESCE(T.PROVISIESELLGROSS,0) - COALESCE(U.PROVISIESELLCORR,0) AS TOTPROVISIESELL,\n");

} // namespace

// The buyer's notes with their totals (the derived tables read the buyer's lots only).
const QString TFactuurRules::FactuurNotasScript =
    QStringLiteral("SELECT L.*, B.VATNR, B.COMPANY_NAME AS BUYERNAME, QM.SCHEDULE,\n") +
    NoteTotals.arg(QString()) + QStringLiteral("  U.MINKOOPBRIEFNR,\n") + MinAgentName +
    QStringLiteral("FROM LEVNOTAS L\n"
                   "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                   "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n") +
    NotaLotTotalsJoinsSQL(QStringLiteral("LEVPARTIJEN LP JOIN LEVNOTAS LB ON (LB.ID = LP.ID_LEVNOTAS)"),
                          QStringLiteral("LB.BUYER = :BUYER"), LetterColumns);

// The notes on the invoice with their buyer, agent party and totals.
const QString TFactuurRules::FactuurScript =
    QStringLiteral(
        "SELECT L.*,\n"
        "  B.ACTIVE, B.BKD, B.CITY_NAME, B.CITY_NAME_LEV, B.COMPANY_NAME, B.COMPANY_NAME_LEV,\n"
        "  B.COUNTRY_CODE, B.COUNTRY_CODE_LEV, B.EAN, B.EMAIL, B.FAX, B.KVK, B.LEGAL_NAME, B.LEVEL_CODE,\n"
        "  B.OPM AS BUYEROPM, B.ORGCODE, B.POSTCODE, B.POSTCODE_LEV, B.ROLE_CODE, B.STREET_NAME,\n"
        "  B.STREET_NAME_LEV, B.STREET_NUMBER, B.STREET_NUMBER_LEV, B.STREET_NUMBER_SUFFIX,\n"
        "  B.STREET_NUMBER_SUFFIX_LEV, B.TEL, B.VATNR, B.VOORNAAM, B.WWW,\n"
        "  I.DESCRIPTION AS AGENTNAME, I.RELATIENR, I.GLN AS IVBGLN,\n"
        "  COALESCE(KL.LAND, TRIM(B.COUNTRY_CODE)) AS KOPER_LAND,\n"
        "  COALESCE(LL.LAND, TRIM(B.COUNTRY_CODE_LEV)) AS LEV_LAND, QM.SCHEDULE,\n") +
    NoteTotals.arg(QStringLiteral(" AS QTYRETOOUR")) +
    QStringLiteral("  U.MINKOOPBRIEFNR, U.MINPROVISIEPERCSELL, U.KOOPBRIEFOPM\n"
                   "FROM LEVNOTAS L\n"
                   "LEFT JOIN EANCOMNRS B ON (B.EAN = L.BUYER)\n"
                   "LEFT JOIN IVBS I ON (I.ID = (SELECT FIRST 1 I2.ID FROM IVBS I2\n"
                   "    WHERE (I2.GLN = COALESCE(L.AGENT,0)) AND ((I2.GLN_SELLER = L.SELLER) OR "
                   "(I2.GLN_SELLER IS NULL))\n"
                   "    ORDER BY I2.GLN_SELLER NULLS LAST, I2.ID))\n"
                   "LEFT JOIN UBDLANDCODES KL ON (KL.UDBCODE = B.COUNTRY_CODE)\n"
                   "LEFT JOIN UBDLANDCODES LL ON (LL.UDBCODE = B.COUNTRY_CODE_LEV)\n"
                   "LEFT JOIN QUIVANEMASTER QM ON (QM.ID = L.ID_QVMASTER)\n") +
    NotaLotTotalsJoinsSQL(QStringLiteral("LEVPARTIJEN LP"), {}, LetterColumns);

// The delivered lots of the invoice note :ID_LEVNOTAS.
const QString TFactuurRules::PartijenScript =
    QStringLiteral(
        "SELECT LP.*,\n"
        "  KBP.SELLUNITPRICE, KBP.QTYUNIT, KBP.KBPARTIJNR, KBP.PRODUCTCODE, KBP.QTYVERKOCHT,\n"
        "  KBP.FUSTCODEVOORKEUR, KBP.QTYPERFUSTVOORK, KBP.LEVDATETIME, KBP.LEVDATETIME2, KBP.SIZECODE,\n"
        "  KBP.PRICEUNITCODE, KBP.STUKSPRICE,\n"
        "  SU.UNITOMSCHR AS SELLUNITNAME, PU.UNITOMSCHR AS PRICEUNITNAME, K.KOOPBRIEFNR,\n"
        "  PC.PRODUCTNAAM, PC.SOORT, PC.GESLACHT,\n") +
    TNotaRules::LotDisplayNameSQL() +
    QStringLiteral(
        "  F.FUSTOMSCHR AS FUSTVOORK,\n"
        "  CD.\"Source\" AS CDATA_SOURCE, CD.\"Hoofdgroep\", CD.\"CertifNr\" AS CERTIFNR, UL.LAND,\n"
        "  CS.SIZECODE AS CSIZES_SIZECODE, CSZ.SIZENAME AS CSIZES_SIZENAME, SZ.SIZENAME,\n"
        "  AMC.\"Omschrijving\" AS AMVRIJCOND, KLC.\"Omschrijving\" AS KLASSECOND,\n"
        "  CEC.\"Omschrijving\" AS CERTIFCOND,\n"
        "  TW.TEELTWIJZE AS TEELTWIJZEOMSCHR,\n"
        "  (SELECT FIRST 1 P.OMSCHRIJVING FROM KBP_PAYCONDITIES KPC\n"
        "    JOIN PAYCONDITIES P ON (P.CODE = KPC.CODE)\n"
        "    WHERE KPC.ID_KBPARTIJEN = KBP.ID ORDER BY KPC.ID) AS PAYCONDOMSCHR,\n"
        "  RG.FUSTCOUNT, RG.QTY, RG.FUSTKOSTEN,\n"
        "  COALESCE(RG.QTY,0) - COALESCE(LP.QTYUITVAL,0) - COALESCE(LP.QTYUITVALZUUR,0)\n"
        "    - COALESCE(LP.QTYTEKORT,0) - COALESCE(LP.QTYRETOUR,0) AS QTYNETTO,\n"
        "  COALESCE(RG.QTY,0) * KBP.STUKSPRICE AS PRIJS,\n"
        "  (COALESCE(RG.QTY,0) - COALESCE(LP.QTYUITVAL,0) - COALESCE(LP.QTYUITVALZUUR,0)\n"
        "    - COALESCE(LP.QTYTEKORT,0) - COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE AS PRIJSNETTO\n") +
    TNotaRules::DeliveredLotsFromSQL(
        QStringLiteral("LEFT JOIN CONDITIES AMC ON (AMC.\"Code\" = LP.AMVRIJCODE)\n"
                       "LEFT JOIN CONDITIES KLC ON (KLC.\"Code\" = LP.KLASSECODE)\n"
                       "LEFT JOIN CONDITIES CEC ON (CEC.\"Code\" = LP.CERTIFCODE)\n")) +
    QStringLiteral("\n"
                   "ORDER BY LP.PARTIJNR, LP.ID");
