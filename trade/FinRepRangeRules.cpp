/*
 * Reads the delivery notes of a period and turns them into payment lines: one for a note paid at
 * once, two for a note with a down payment. The SQL builders and BindPeriod choose the notes,
 * CalcNotaFields works out totals, alert margin and actions for each note, and CopyPaymentLines
 * writes the lines to the memory table. The order of calls matters: DeclareNotaFields before the
 * query opens, ResetFields before it opens again, DeclareMemFields while it is open, then
 * CopyPaymentLines. The SQL reads more notes than needed, so LineShown must still judge each line
 * by its own payment date.
 */
#include "trade/FinRepRangeRules.h"

#include "platform/dataset/Field.h"
#include "platform/dataset/MemTable.h"
#include "platform/dataset/Query.h"
#include "trade/NotaTotals.h"

#include <QStringList>

namespace {

// DeclareNotaFields adds these as calculated currency fields. CopyPaymentLines looks several of
// them up by name, among them InvoiceRest and VoorschotCalc_inclBTW, so a renamed entry must be
// changed there and in kRestCleared too.
const char *const kMoneyFields[] = {"Notaprijsnet",          "BTWtotaal",           "NotaprijstotinclBTW",
                                    "Notaprijs_NoZuur",      "VoorschotCalc_exBTW", "VoorschotBTW",
                                    "VoorschotCalc_inclBTW", "InvoiceRest"};

// What a rest line holds no more of: it is paid by the down-payment line.
const char *const kRestCleared[] = {
    "NotaprijstotinclBTW", "Notaprijsnet",     "VoorschotCalc_exBTW", "VoorschotCalc_inclBTW",
    "Notaprijs_NoZuur",    "VOORSCHOTSAVE",    "ARBEIDSKOSTEN",       "OVERIGEKOSTEN",
    "GEBRUIKSGELD",        "UITVALPRIJS",      "ZUURPRIJS",           "TEKORTPRIJS",
    "RETOURPRIJS",         "FUSTKOSTEN",       "FUSTCOUNT",           "InvoiceRest",
    "PROVISIESELLGROSS",   "PROVISIEBUYGROSS", "PROVISIESELLCORR",    "PROVISIEBUYCORR",
    "TOTPROVISIESELL",     "NOTAPRIJSGROSS",   "TOTKOSTEN",           "VoorschotBTW",
    "TotaalUitval"};

// Reads an empty or null value as 0, so a sum over partly filled costs still gives a number.
double number(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? v.toDouble() : 0.0;
}

} // namespace

// The memory table's fields the lines are made of, by index.
struct TFinRepRangeRules::TMemIndexes
{
    // CopyPaymentLines fills these from a positional list, so the order here must be the order
    // there. A member inserted in one place alone would shift each index after it to a wrong
    // column.
    int BetaalDatum = -1, BetaalType = -1, Percentage = -1, Bedrag = -1, TotaalUitval = -1, ValutaDate = -1,
        RestValutaDate = -1, Voorschot = -1, VoorschotPerc = -1, VoorschotIncl = -1, VoorschotBTW = -1,
        VoorschFactnr = -1, Factuurnr = -1, BTWtotaal = -1, InvoiceRest = -1, TotInclBTW = -1, Zuur = -1,
        Uitval = -1, Retour = -1, Tekort = -1, TotProvisieSell = -1, TotKosten = -1;
    std::vector<int> RestCleared;
};

TFinRepRangeRules::TFinRepRangeRules(int invoiceAlertMargin, QDate today)
    : InvoiceAlertMargin(invoiceAlertMargin), Today(today)
{
}

// Defined here rather than in the header because the unique_ptr members need the complete types to
// delete them, and the header only forward-declares those types.
TFinRepRangeRules::~TFinRepRangeRules() = default;

namespace {

// The notes whose lines LineShown may show: of the chosen type, with a valuta date before
// :VALUTATOT and from :VALUTAVAN on, or before it a down payment whose rest valuta date (in
// November) may fall from :RESTVAN on (its valuta date in July to October, see Use_Voorschot).
QString notesWhere(bool currentListOnly)
{
    // The first date branch takes notes whose own valuta date lies in the period, the second takes
    // older down payments that may have a rest line in it. The 0.009 treats a percentage of
    // practically zero as no down payment. :ID_QVMASTER exists in the text only with
    // currentListOnly, so it may be bound only then.
    return QStringLiteral(
               "WHERE (COALESCE(L.TRANSACTIONTYPE,0) = :TRANSACTIONTYPE) AND (L.VALUTADATE < :VALUTATOT)\n"
               "  AND ((L.VALUTADATE >= :VALUTAVAN) OR ((L.VALUTADATE >= :RESTVAN)\n"
               "    AND (L.VOORSCHOTPERC > 0.009) AND (EXTRACT(MONTH FROM L.VALUTADATE) BETWEEN 7 AND "
               "10)))\n") +
           (currentListOnly ? QStringLiteral("  AND (L.ID_QVMASTER = :ID_QVMASTER)\n") : QString());
}

} // namespace

QString TFinRepRangeRules::SchedNotasCountSQL(bool currentListOnly)
{
    // Built on the same condition as SchedNotasSQL, so the count can serve as the total for
    // progress. A condition added to one statement alone would make the percentage wrong.
    return QStringLiteral("SELECT COUNT(*) FROM LEVNOTAS L\n") + notesWhere(currentListOnly);
}

void TFinRepRangeRules::BindPeriod(TQuery &query, QDate from, QDate to, int transactionType)
{
    // A rest valuta date is the 1st of November of its down payment's year, at most 123 days
    // after the down payment's valuta date (1 July).
    query.ParamByName(QStringLiteral("TRANSACTIONTYPE")).Value = transactionType;
    // ID_QVMASTER is not bound here; a caller that built the statement with currentListOnly has to
    // bind it itself.
    query.ParamByName(QStringLiteral("VALUTAVAN")).Value = from;
    // July, August, September and October have 31 + 31 + 30 + 31 = 123 days. With a period from 1
    // November, RESTVAN becomes 1 July, the earliest down payment whose rest falls on that day.
    query.ParamByName(QStringLiteral("RESTVAN")).Value = from.addDays(-123);
    // The SQL compares with "before", so the day after the last one is bound. A valuta date on the
    // last day with a time of day is then still read.
    query.ParamByName(QStringLiteral("VALUTATOT")).Value = to.addDays(1);
}

// Parties named on the note itself go before those from the totals join. For the agent's name a
// row for this very seller is preferred, and a row without a seller is the fallback, which NULLS
// LAST puts behind it. Costs and deductions are wrapped in COALESCE because one null term would
// make the whole sum null. The LEFT JOINs keep notes that have no list, totals or known party.
QString TFinRepRangeRules::SchedNotasSQL(bool currentListOnly)
{
    // The totals over the note's lots are those kept per note.
    return QStringLiteral(
               "SELECT L.*, BM.SCHEDULE,\n"
               "  T.FUSTCOUNT, T.QTYGROSS, T.NOTAPRIJSGROSS, T.PROVISIESELLGROSS, T.PROVISIEBUYGROSS, "
               "T.FUSTKOSTEN,\n"
               "  T.QTYUITVAL, T.QTYUITVALZUUR, T.QTYTEKORT, T.QTYRETOUR, T.UITVALPRIJS, T.ZUURPRIJS, "
               "T.TEKORTPRIJS,\n"
               "  T.RETOURPRIJS, T.PROVISIESELLCORR, T.PROVISIEBUYCORR, T.MINKOOPBRIEFNR, "
               "T.MINPROVISIEPERCSELL,\n"
               "  T.QTYGROSS - COALESCE(T.QTYUITVAL,0) - COALESCE(T.QTYUITVALZUUR,0) - "
               "COALESCE(T.QTYTEKORT,0)\n"
               "    - COALESCE(T.QTYRETOUR,0) AS QTYNET,\n"
               "  COALESCE(T.FUSTKOSTEN,0) + COALESCE(L.GEBRUIKSGELD,0) + COALESCE(L.ARBEIDSKOSTEN,0)\n"
               "    + COALESCE(L.OVERIGEKOSTEN,0) AS TOTKOSTEN,\n"
               "  COALESCE(T.PROVISIESELLGROSS,0) - COALESCE(T.PROVISIESELLCORR,0) AS TOTPROVISIESELL,\n"
               "  COALESCE(L.AGENT, T.KAGENT) AS AGENTPARTY,\n"
               "  COALESCE(L.BUYER, T.KBUYER) AS BUYEREAN, B.COMPANY_NAME AS BUYERNAME, B.VATNR AS "
               "BUYERVATNR,\n"
               "  COALESCE(L.SELLER, T.KSELLER) AS SELLEREAN, S.COMPANY_NAME AS SELLERNAME, S.VATNR AS "
               "SELLERVATNR,\n"
               "  (SELECT FIRST 1 I.DESCRIPTION FROM IVBS I WHERE (I.GLN = COALESCE(L.AGENT, T.KAGENT, 0))\n"
               "     AND ((I.GLN_SELLER = COALESCE(L.SELLER, T.KSELLER)) OR (I.GLN_SELLER IS NULL))\n"
               "     ORDER BY I.GLN_SELLER NULLS LAST) AS AGENTNAME\n"
               "FROM LEVNOTAS L\n"
               "LEFT JOIN QUIVANEMASTER BM ON (BM.ID = L.ID_QVMASTER)\n") +
           NotaStoredTotalsJoinSQL() +
           QStringLiteral("LEFT JOIN EANCOMNRS B ON (B.EAN = COALESCE(L.BUYER, T.KBUYER))\n"
                          "LEFT JOIN EANCOMNRS S ON (S.EAN = COALESCE(L.SELLER, T.KSELLER))\n") +
           notesWhere(currentListOnly) + QStringLiteral("ORDER BY L.ID");
}

void TFinRepRangeRules::DeclareNotaFields(TQuery &notes)
{
    for (const char *n : kMoneyFields)
        notes.AddField({.FieldName = QString::fromLatin1(n),
                        .DataType = TFieldType::ftCurrency,
                        .FieldKind = TFieldKind::fkCalculated});
    notes.AddField({.FieldName = QStringLiteral("Voorschot"),
                    .DataType = TFieldType::ftBoolean,
                    .FieldKind = TFieldKind::fkCalculated});
    notes.AddField({.FieldName = QStringLiteral("RestValutaDate"),
                    .DataType = TFieldType::ftDateTime,
                    .FieldKind = TFieldKind::fkCalculated});
    notes.AddField({.FieldName = QStringLiteral("AlertVoorschFactnr"),
                    .DataType = TFieldType::ftString,
                    .Size = 30,
                    .FieldKind = TFieldKind::fkCalculated});
    notes.AddField({.FieldName = QStringLiteral("AlertMargin"),
                    .DataType = TFieldType::ftInteger,
                    .FieldKind = TFieldKind::fkCalculated});
    notes.AddField({.FieldName = QStringLiteral("Actions"),
                    .DataType = TFieldType::ftString,
                    .Size = 100,
                    .FieldKind = TFieldKind::fkCalculated});
    // The handler keeps a pointer to this object, so the rules must live as long as the query
    // computes fields.
    notes.OnCalcFields = [this](TDataSet &ds) { CalcNotaFields(ds); };
}

void TFinRepRangeRules::ResetFields()
{
    // The totals fields belong to one opening of the query and may not be used after the next.
    // Dropping the settings as well makes a refresh pick up changed ones. The memory table's
    // indexes in m_mem stay, because its fields are made once.
    m_totals.reset();
    m_settings.reset();
}

void TFinRepRangeRules::CalcNotaFields(TDataSet &ds)
{
    // The first note calculated after an opening looks up the fields and reads the settings; the
    // other notes of that opening reuse them.
    if (!m_totals) {
        TNotaTotalsFieldNames names;
        names.BuyerVATnr = QStringLiteral("BUYERVATNR");
        m_totals = std::make_unique<TNotaTotalsFields>(NotaTotalsFields(ds, names));
        m_settings = std::make_unique<TNotaTotalsSettings>(TNotaTotalsSettings::Current());
    }
    // Has to run first: Voorschot and RestValutaDate, read further down, are calculated fields
    // that nothing else here sets.
    CalcNotaTotals(*m_totals, *m_settings);
    const auto f = [&ds](const char *name) { return ds.FieldByName(QString::fromLatin1(name)); };
    const double perc = f("VOORSCHOTPERC")->AsFloat();
    f("AlertVoorschFactnr")->SetAsString(perc > 0.009 ? f("VOORSCHFACTNR")->AsString() : QString());
    // Days from Today to the date, negative once it has passed. A missing date gives 0, which
    // counts as due today.
    const auto daysTo = [this](const TField *date) {
        return date->IsNull() ? 0 : int(Today.daysTo(date->AsDateTime().toQDate()));
    };
    const int printed = f("FACTURENPRINTED")->AsInteger();
    QStringList actions;
    int margin = 0;
    if (f("Voorschot")->AsBoolean()) {
        // Until something is printed the down payment's date is the next deadline, after that the
        // rest's date.
        margin = daysTo(printed > 0 ? f("RestValutaDate") : f("VALUTADATE"));
        // The 0.1 makes the margin day itself count. With a margin of 14, a date 14 days off gives
        // 14.1 > 14 and raises the action, and one 15 days off does not. Overdue dates are
        // negative and raise it as well.
        if (InvoiceAlertMargin + 0.1 > margin) {
            // Nothing printed yet lists both invoices, one printed lists only the rest, two or
            // more list none.
            if (printed == 0) actions << QStringLiteral("Voorschot-factuur versturen");
            if (printed < 2) actions << QStringLiteral("Rest-factuur versturen");
        }
    } else {
        margin = daysTo(f("VALUTADATE"));
        if (InvoiceAlertMargin + 0.1 > margin) actions << QStringLiteral("Factuur versturen");
    }
    f("AlertMargin")->SetAsInteger(margin);
    f("Actions")->SetAsString(actions.join(QLatin1Char('\n')));
}

void TFinRepRangeRules::DeclareMemFields(TMemTable &mem, const TDataSet &notes)
{
    // The fields are made from the first opened query and kept, so later refreshes reuse the same
    // columns and the indexes stored in m_mem stay right.
    if (!mem.Fields().empty()) return;
    mem.CopyFieldDefs(notes);
    mem.AddField({.FieldName = QStringLiteral("BetaalDatum"),
                  .DataType = TFieldType::ftDateTime,
                  .DisplayLabel = QStringLiteral("Betaaldatum"),
                  .DisplayFormat = QStringLiteral("dd-mm-yyyy")});
    mem.AddField({.FieldName = QStringLiteral("BetaalType"), .DataType = TFieldType::ftString, .Size = 20});
    mem.AddField({.FieldName = QStringLiteral("Percentage"),
                  .DataType = TFieldType::ftSingle,
                  .DisplayFormat = QStringLiteral("0.##")});
    mem.AddField({.FieldName = QStringLiteral("Bedrag"),
                  .DataType = TFieldType::ftCurrency,
                  .DisplayLabel = QStringLiteral("Bedrag incl. BTW"),
                  .DisplayFormat = QStringLiteral("#,##0.00")});
    mem.AddField({.FieldName = QStringLiteral("TotaalUitval"),
                  .DataType = TFieldType::ftCurrency,
                  .DisplayFormat = QStringLiteral("#,##0.00")});
    // Fills in a format only where a field has none, so the formats given above and those copied
    // from the query are kept.
    for (TField *f : mem.Fields()) {
        if (f->DataType == TFieldType::ftCurrency && f->DisplayFormat.isEmpty())
            f->SetDisplayFormat(QStringLiteral("#,##0.00"));
        if ((f->DataType == TFieldType::ftDateTime || f->DataType == TFieldType::ftDate) &&
            f->DisplayFormat.isEmpty())
            f->SetDisplayFormat(QStringLiteral("dd-mm-yyyy"));
    }
    // Changes only the shown text; filters and reports that read the value still get the number.
    // Anything other than 1 reads as a sale.
    if (TField *t = mem.FindField(QStringLiteral("TRANSACTIONTYPE")))
        t->OnGetText = [](TField &f, QString &text, bool) {
            text = f.AsInteger() == 1 ? QStringLiteral("Inkoop") : QStringLiteral("Verkoop");
        };
    for (const char *n : {"LEVNOTAPRINTED", "ZUURRECLPRINTED", "FACTURENPRINTED"})
        if (TField *p = mem.FindField(QString::fromLatin1(n)))
            p->OnGetText = [](TField &f, QString &text, bool) {
                text = !f.IsNull() && f.AsInteger() != 0 ? QStringLiteral("X") : QString();
            };
}

bool TFinRepRangeRules::CopyPaymentLines(TDataSet &notes, TMemTable &mem,
                                         const std::function<bool(int)> &step)
{
    // The names are looked up once, as doing it for each of thousands of notes would be slow. This
    // relies on each call getting the same memory table.
    if (!m_mem) {
        auto x = std::make_unique<TMemIndexes>();
        const auto i = [&mem](const char *name) {
            return mem.FieldByName(QString::fromLatin1(name))->Index();
        };
        *x = {i("BetaalDatum"),
              i("BetaalType"),
              i("Percentage"),
              i("Bedrag"),
              i("TotaalUitval"),
              i("VALUTADATE"),
              i("RestValutaDate"),
              i("Voorschot"),
              i("VOORSCHOTPERC"),
              i("VoorschotCalc_inclBTW"),
              i("VoorschotBTW"),
              i("VOORSCHFACTNR"),
              i("FACTUURNR"),
              i("BTWtotaal"),
              i("InvoiceRest"),
              i("NotaprijstotinclBTW"),
              i("ZUURPRIJS"),
              i("UITVALPRIJS"),
              i("RETOURPRIJS"),
              i("TEKORTPRIJS"),
              i("TOTPROVISIESELL"),
              i("TOTKOSTEN"),
              {}};
        for (const char *n : kRestCleared)
            x->RestCleared.push_back(i(n));
        m_mem = std::move(x);
    }
    const TMemIndexes &x = *m_mem;
    // The query's fields are made anew at each opening.
    const std::vector<const TField *> source = mem.FieldMap(notes);
    // One entry per memory field, in the memory table's order. An entry is null where the query
    // has no such field, as for Bedrag, and that cell starts empty.
    const int count = int(source.size());
    QVariantList line;
    if (!step) notes.FetchAll();
    for (int row = 0;; ++row) {
        // The notes come a window at a time; between two windows step may stop the copy.
        if (row >= notes.RowCount()) {
            if (!notes.CanFetchMore()) break;
            // The row number equals the notes already copied, not the lines, since a note can give
            // two lines. A stop leaves the lines appended so far in the table, and the caller must
            // clear them.
            if (step && step(row)) return false;
            notes.FetchMore();
            if (row >= notes.RowCount()) break;
        }
        line.clear();
        line.reserve(count);
        for (int k = 0; k < count; ++k)
            line << (source[size_t(k)] ? notes.RowValue(row, source[size_t(k)]) : QVariant());
        // Empties amounts under a cent, negative ones included, so 0.004 shows as blank and 0.01
        // stays.
        const auto clearSmall = [&line](int k) {
            if (number(line[k]) < 0.01) line[k] = QVariant();
        };
        if (line[x.Voorschot].toBool()) {
            const double vat = number(line[x.BTWtotaal]);
            const double downVat = number(line[x.VoorschotBTW]);
            // Copied before the line is changed, so the rest keeps the note's own FACTUURNR while
            // the down payment takes VOORSCHFACTNR.
            QVariantList rest = line;
            line[x.BetaalDatum] = line[x.ValutaDate];
            line[x.BetaalType] = QStringLiteral("Voorschot");
            line[x.Percentage] = line[x.VoorschotPerc];
            line[x.Bedrag] = line[x.VoorschotIncl];
            line[x.Factuurnr] = line[x.VoorschFactnr];
            line[x.BTWtotaal] = downVat;
            mem.AppendRecord(line);
            for (int k : x.RestCleared)
                rest[k] = QVariant();
            // The two lines share the note's VAT: with 90 in all and 30 on the down payment, they
            // carry 30 and 60, and a column total still gives 90.
            rest[x.BTWtotaal] = vat - downVat;
            rest[x.BetaalDatum] = rest[x.RestValutaDate];
            rest[x.BetaalType] = QStringLiteral("Rest");
            rest[x.Percentage] = 100 - number(rest[x.VoorschotPerc]);
            // Taken from the down-payment line because the rest's own InvoiceRest has just been
            // cleared.
            rest[x.Bedrag] = line[x.InvoiceRest];
            mem.AppendRecord(rest);
        } else {
            line[x.BetaalType] = QStringLiteral("Geheel");
            line[x.BetaalDatum] = line[x.ValutaDate];
            line[x.Bedrag] = line[x.TotInclBTW];
            line[x.TotaalUitval] = number(line[x.Zuur]) + number(line[x.Uitval]) + number(line[x.Retour]) +
                                   number(line[x.Tekort]);
            clearSmall(x.TotProvisieSell);
            clearSmall(x.TotKosten);
            clearSmall(x.TotaalUitval);
            mem.AppendRecord(line);
        }
    }
    return true;
}

// A note can be read for the sake of one of its two lines. For a down payment of 15 July and a
// period starting 1 October, the July line is hidden and the rest of 1 November shows. A line
// without a payment date is hidden.
bool TFinRepRangeRules::LineShown(const TDataSet &mem, QDate from, QDate to, int transactionType)
{
    const TField *date = mem.FieldByName(QStringLiteral("BetaalDatum"));
    if (date->IsNull()) return false;
    const QDate d = date->AsDateTime().toQDate();
    if (d < from || d > to) return false;
    const TField *type = mem.FieldByName(QStringLiteral("TRANSACTIONTYPE"));
    // A missing type counts as 0, matching the COALESCE in the SQL; otherwise such notes would be
    // read and then never shown.
    return (type->IsNull() ? 0 : type->AsInteger()) == transactionType;
}
