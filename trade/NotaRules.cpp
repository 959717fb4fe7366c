/*
 * Holds the rules for notes, their invoices and their lot lines. Some methods write straight into
 * the current record of a dataset, deriving the due date from delivery date and payment condition
 * and the down payment from that due date. Others only compute: invoice numbers, the actions that
 * are due and the next free line number. The last two give SQL text in which the display name
 * relies on table aliases that the FROM part defines.
 */
#include "trade/NotaRules.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "trade/NotaTotals.h"

#include <algorithm>
#include <cmath>

namespace {

// Callers use the result without a null test, so every column named in these rules has to exist in
// the dataset.
TField *field(TDataSet &ds, const char *name)
{
    return ds.FieldByName(QString::fromLatin1(name));
}

} // namespace

void TNotaRules::NewNotaDefaults(TDataSet &nota, const TNewNotaValues &v)
{
    const auto f = [&nota](const char *n) { return field(nota, n); };
    // A negative type is stored as 0.
    f("TRANSACTIONTYPE")->SetAsInteger(std::max(v.transactionType, 0));
    f("NOTANR")->SetAsString(v.notaNr);
    f("ID_QVMASTER")->SetAsInteger(v.qvmasterId);
    f("NOTADOCSTATUS")->SetAsInteger(9);
    // A buyer with a VAT number gets 0 for both rates, whatever rates were passed in.
    f("BTWPERC_LAAG")->SetAsFloat(v.buyerHasVatNr ? 0 : v.lowVatPerc);
    f("BTWPERC_HOOG")->SetAsFloat(v.buyerHasVatNr ? 0 : v.highVatPerc);
    f("PAYCONDINDEX")->SetAsInteger(v.payConditionIndex);
    f("LEVDATE")->SetAsDateTime(v.levDate);
    TDateTime rest;
    // VALUTADATE is not set by this method; the test reads what the record holds once LEVDATE and
    // PAYCONDINDEX are filled, so it has to come after them. If no down payment applies, the
    // percentage is left untouched.
    if (Use_Voorschot(f("VALUTADATE")->AsDateTime(), f("PAYCONDINDEX")->AsInteger(), rest))
        f("VOORSCHOTPERC")->SetAsFloat(v.downPaymentPerc);
    if (v.francoIndex >= 1) f("E03_FRANCO")->SetAsInteger(v.francoIndex);
    if (!v.otherCostsText.isEmpty()) f("OVERIGEKOSTENOMSCHR")->SetAsString(v.otherCostsText);
}

void TNotaRules::ApplyPayCondition(TDataSet &nota, double downPaymentPerc)
{
    const TDateTime valuta =
        GetValutaDate(field(nota, "LEVDATE")->AsDateTime(), field(nota, "PAYCONDINDEX")->AsInteger());
    // A date value below 1 means that no due date came out, and the field is emptied rather than
    // given a meaningless day.
    if (valuta.value >= 1)
        field(nota, "VALUTADATE")->SetAsDateTime(valuta);
    else
        field(nota, "VALUTADATE")->Clear();
    // Has to come last, because it reads the VALUTADATE just written.
    ApplyDownPayment(nota, downPaymentPerc);
}

void TNotaRules::ApplyDownPayment(TDataSet &nota, double downPaymentPerc)
{
    TDateTime rest;
    TField *perc = field(nota, "VOORSCHOTPERC");
    // Unlike the defaults for a new note, this clears the percentage when no down payment applies,
    // so a value from an earlier payment condition does not stay behind.
    if (Use_Voorschot(field(nota, "VALUTADATE")->AsDateTime(), field(nota, "PAYCONDINDEX")->AsInteger(),
                      rest))
        perc->SetAsFloat(downPaymentPerc);
    else
        perc->Clear();
}

bool TNotaRules::DownPaymentStored(double voorschotSave)
{
    // Compares with a small margin because the value is a floating-point number: 0.000001 counts
    // as none, while 5 and -5 count as stored.
    return std::abs(voorschotSave) >= 0.00001;
}

// Note "123" gives "123F" and "123FV". With widths of 4 and 4 the first fits and the second, of 5
// characters, throws, so no pair is returned unless both fit. A width of 0 or below switches that
// check off.
std::pair<QString, QString> TNotaRules::InvoiceNumbers(const QString &nr, int factuurnrWidth,
                                                       int voorschFactnrWidth)
{
    const QString invoice = nr + QStringLiteral("F"), downPayment = nr + QStringLiteral("FV");
    for (const auto &[number, width] :
         {std::pair{invoice, factuurnrWidth}, {downPayment, voorschFactnrWidth}})
        if (width > 0 && number.size() > width)
            throw EDatabaseError(
                QStringLiteral("Het factuurnummer \"%1\" van notanummer \"%2\" is langer dan %3 "
                               "tekens en kan niet bewaard worden.\r\nKies een korter notanummer.")
                    .arg(number, nr)
                    .arg(width));
    return {invoice, downPayment};
}

void TNotaRules::CheckNotaNr(const QString &nr, int voorschFactnrWidth)
{
    if (nr.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("Veld 'Notanr' moet een waarde hebben"));
    const QString downPayment = nr + QStringLiteral("FV");
    // Only the down payment number is tested, as the longest one made from the note number: a
    // width of 10 leaves room for 8 characters. Spaces around the number count here, although the
    // test for an empty number ignores them.
    if (voorschFactnrWidth > 0 && downPayment.size() > voorschFactnrWidth)
        throw EDatabaseError(
            QStringLiteral("Het voorschotfactuurnummer \"%1\" van notanummer \"%2\" is langer dan "
                           "%3 tekens en kan niet bewaard worden.\r\nKies een korter notanummer.")
                .arg(downPayment, nr)
                .arg(voorschFactnrWidth));
}

TNotaRules::TInvoiceActions TNotaRules::InvoiceActions(bool downPayment, int printed, TDateTime valuta,
                                                       TDateTime restValuta, TDateTime today, int margin)
{
    TInvoiceActions out;
    const double day = today.datePart().value;
    if (downPayment) {
        // Once the down payment invoice is printed, the due date of the rest is the one that
        // counts.
        const TDateTime due = printed > 0 ? restValuta : valuta;
        out.days = int(std::floor(due.datePart().value - day));
        // With 3 days left and a margin of 5 the actions are listed; an overdue date gives
        // negative days and is listed too. For a down payment, printed 0 lists both invoices, 1
        // only the rest and 2 or more neither. The days are returned in all cases.
        if (out.days <= margin) {
            if (printed < 1) out.actions << QStringLiteral("Voorschot-factuur versturen");
            if (printed < 2) out.actions << QStringLiteral("Rest-factuur versturen");
        }
    } else {
        out.days = int(std::floor(valuta.datePart().value - day));
        if (out.days <= margin) out.actions << QStringLiteral("Factuur versturen");
    }
    return out;
}

// Finds the lowest free number from 1 up: 1, 2, 4 gives 3, and an empty list gives 1. Sorting
// makes one pass enough, and duplicates, zeros and negative numbers are passed over because they
// lie below the number sought.
int TNotaRules::NextRegelnr(QList<int> used)
{
    std::sort(used.begin(), used.end());
    int next = 1;
    for (int n : used) {
        if (n == next)
            ++next;
        else if (n > next)
            break;
    }
    return next;
}

int TNotaRules::NextRegelnr(const TDataSet &lines, qint64 levPartijId)
{
    TField *lotKey = lines.FieldByName(QStringLiteral("ID_LEVPARTIJEN"));
    TField *number = lines.FieldByName(QStringLiteral("REGELNR"));
    QList<int> used;
    // Reads by row number, so the current line stays where it is. A line without a number counts
    // as 0 and does not affect the result.
    for (int row = 0; row < lines.RowCount(); ++row)
        if (lines.RowValue(row, lotKey).toLongLong() == levPartijId)
            used << lines.RowValue(row, number).toInt();
    return NextRegelnr(used);
}

QString TNotaRules::LotDisplayNameSQL()
{
    // NULLIF turns a blank name into null so that COALESCE moves on to the next. The last two are
    // not treated this way: a blank but non-null PRODUCTNAAM wins over ARTIKELOMSCHR. The text
    // ends in a comma, so another column must follow it.
    return QStringLiteral("  COALESCE(NULLIF(TRIM(PC.EIGENNAAM),''), NULLIF(TRIM(PC.CULTIVAR),''), "
                          "NULLIF(TRIM(CD.OLDPRODUCTNAAM),''),\n"
                          "    PC.PRODUCTNAAM, KBP.ARTIKELOMSCHR) AS PRODUCTDISPLAYNAME,\n");
}

QString TNotaRules::DeliveredLotsFromSQL(const QString &conditionJoins)
{
    // The given joins are placed between fixed ones, so they can use the aliases above them and
    // must end in white space. The package lines are summed per lot in a subquery, which keeps one
    // row per lot: 10 packages of 25 and 5 of 20 give FUSTCOUNT 15 and QTY 350. A lot without
    // lines stays in the result with null sums. The parameter ID_LEVNOTAS occurs twice, and both
    // places need the same note.
    return QStringLiteral("FROM LEVPARTIJEN LP\n"
                          "LEFT JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                          "LEFT JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n"
                          "LEFT JOIN UNITCODES SU ON (SU.UNITCODE = KBP.SELLUNITCODE)\n"
                          "LEFT JOIN UNITCODES PU ON (PU.UNITCODE = KBP.PRICEUNITCODE)\n"
                          "LEFT JOIN PRODUCTCODES PC ON (PC.PRODUCTCODE = KBP.PRODUCTCODE)\n"
                          "LEFT JOIN FUSTCODES F ON (F.FUSTCODE = KBP.FUSTCODEVOORKEUR)\n"
                          "LEFT JOIN CSIZES CS ON (CS.ID = COALESCE(LP.ID_CSIZES, KBP.ID_CSIZES))\n"
                          "LEFT JOIN SIZES CSZ ON (CSZ.SIZECODE = CS.SIZECODE)\n"
                          "LEFT JOIN CDATA CD ON (CD.ID = COALESCE(CS.IDCDATA, KBP.ID_CDATA))\n"
                          "LEFT JOIN UBDLANDCODES UL ON (UL.UDBCODE = CD.\"Country_of_Origin\")\n"
                          "LEFT JOIN SIZES SZ ON (SZ.SIZECODE = KBP.SIZECODE)\n") +
           conditionJoins +
           QStringLiteral("LEFT JOIN TEELTWIJZEN TW ON (TW.ID = KBP.TEELTWIJZE)\n"
                          "LEFT JOIN (SELECT R.ID_LEVPARTIJEN, SUM(R.FUSTCOUNT) AS FUSTCOUNT, "
                          "SUM(R.FUSTCOUNT * R.QTYPERFUST) AS "
                          "QTY,\n"
                          "    SUM(R.FUSTCOUNT * R.FUSTPRIJS) AS FUSTKOSTEN\n"
                          "  FROM LEVPARTIJREGELS R JOIN LEVPARTIJEN LP2 ON (LP2.ID = R.ID_LEVPARTIJEN)\n"
                          "  WHERE LP2.ID_LEVNOTAS = :ID_LEVNOTAS GROUP BY R.ID_LEVPARTIJEN) RG ON "
                          "(RG.ID_LEVPARTIJEN = LP.ID)\n"
                          "WHERE LP.ID_LEVNOTAS = :ID_LEVNOTAS");
}
