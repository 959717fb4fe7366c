/*
 * Works out a note's money, payment dates and list totals. A dataset row is turned into field
 * pointers by name, then into plain input values; the arithmetic runs on those values alone and
 * its results go back into the row's calculated fields. Those fields must exist before
 * CalcNotaWindowTotals runs, because it looks them up by name. Payment dates come from two cyclic
 * period tables, and the date found for a delivery later decides whether the payment is split. The
 * SQL builders return text fragments that share the aliases L, T and U, so the joins and the
 * select list have to be chosen to match.
 */
#include "trade/NotaTotals.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/format/FormatSettings.h"
#include "platform/ui/Message.h"
#include "trade/AflOptunit.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <cmath>

TNotaTotalsSettings TNotaTotalsSettings::Current()
{
    return {.NoVATwithNumber = AflOptBool(QStringLiteral("NoVATwithNumber"))};
}

double RoundMoney4(double value)
{
    // nearbyint rounds halves to even (the program never leaves the default rounding mode).
    return std::nearbyint(value * 10000.0) / 10000.0;
}

TNotaTotals CalcNotaTotals(const TNotaTotalsInput &in, const TNotaTotalsSettings &settings)
{
    // Worked example: gross 1000, acid rot 50, costs 100, rates 9 and 21, down payment 85 %. Net
    // is 950, VAT 85.50 + 21 = 106.50 and the total 1156.50. Without the acid rot the price is
    // 1000, so the down payment is 850 + 76.50 = 926.50 and the rest 230.
    TNotaTotals out;
    // The percentages are single-precision columns: take them as the columns hold them.
    double low = float(in.BTWpercLaag);
    double high = float(in.BTWpercHoog);
    const double voorschotPerc = float(in.VoorschotPerc);
    // Both rates go to zero here, ahead of the sums, so the VAT of the price without acid rot and
    // of the down payment disappears along with the note's own VAT. A number of blanks alone
    // counts as not filled in.
    if (settings.NoVATwithNumber && !in.BuyerVATnr.trimmed().isEmpty()) low = high = 0;

    out.NotaPrijsNet = in.NotaPrijsGross - in.Zuurprijs - in.Uitvalprijs - in.Tekortprijs - in.Retourprijs;
    out.BTWtotaal = out.NotaPrijsNet * low / 100 + in.TotKosten * high / 100;
    out.NotaPrijsTotInclBTW = in.TotKosten + out.NotaPrijsNet + out.BTWtotaal;
    out.Notaprijs_Nozuur = out.NotaPrijsNet + in.Zuurprijs;
    out.NotaPrijs_Nozuur_BTW = out.Notaprijs_Nozuur * low / 100;

    // The down payment is a share of the price before the acid-rot deduction, so acid rot recorded
    // on the note lowers the rest invoice and leaves a calculated down payment unchanged.
    out.VoorschotCalc_exBTW = voorschotPerc * out.Notaprijs_Nozuur / 100;
    out.VoorschotBTW = out.VoorschotCalc_exBTW * low / 100;
    // A stored amount wins over the calculation, is taken unrounded and counts even when the
    // percentage is 0. Without one, both a percentage and a positive price are needed; otherwise
    // the optional stays empty.
    if (in.VoorschotSave > 0.0001)
        out.VoorschotCalc_inclBTW = in.VoorschotSave;
    else if (voorschotPerc > 0.009 && out.VoorschotCalc_exBTW > 1e-14)
        out.VoorschotCalc_inclBTW = RoundMoney4(out.VoorschotCalc_exBTW + out.VoorschotBTW);

    // The total is rounded before the subtraction, so the rest agrees with the total as kept to 4
    // decimals. With no down payment the rest is the whole rounded total.
    out.InvoiceRest =
        RoundMoney4(RoundMoney4(out.NotaPrijsTotInclBTW) - out.VoorschotCalc_inclBTW.value_or(0.0));

    TDateTime rest;
    // The flag depends on the payment date, the condition and the percentage, not on the amounts
    // above. The call stands first because it fills rest, which is passed on just when the flag is
    // set.
    out.UseVoorschot = Use_Voorschot(in.ValutaDate, in.PayCondIndex, rest) && voorschotPerc > 0.009;
    if (out.UseVoorschot) out.RestValutaDate = rest;
    return out;
}

// Picks the rates that really took part in the note's VAT. Goods of 1000 without costs add the low
// rate, costs alone add the high rate, and a note with neither still adds its low rate so that it
// shows one.
void TNotaBTWpercs::Add(const TDataSet &note)
{
    const auto number = [&note](const char *name) {
        const TField *f = note.FindField(QLatin1String(name));
        return f ? f->AsFloat() : 0.0;
    };
    // Amounts below half a cent count as nothing, so leftovers of floating-point sums do not bring
    // in a rate.
    const auto some = [](double money) { return std::abs(money) >= 0.005; };
    const double goods = number("Notaprijsnet");
    const double costs = number("TOTKOSTEN");
    // Goods or costs without VAT mean that the rates on the row were not applied, as happens for a
    // buyer with a VAT number; printing them would contradict the VAT of zero.
    if (!some(number("BTWtotaal")) && (some(goods) || some(costs))) {
        Add(0);
        return;
    }
    // The single-precision columns as the totals take them.
    if (some(goods) || !some(costs)) Add(float(number("BTWPERC_LAAG")));
    if (some(costs)) Add(float(number("BTWPERC_HOOG")));
}

void TNotaBTWpercs::Add(double rate)
{
    // Rates are compared with a tolerance because they are floating-point values. Inserting at the
    // lower bound keeps the list sorted, which the next search relies on: adding 21, 9 and 21
    // leaves 9 and 21.
    const auto same = [rate](double r) { return std::abs(r - rate) < 1e-6; };
    if (std::none_of(m_rates.begin(), m_rates.end(), same))
        m_rates.insert(std::lower_bound(m_rates.begin(), m_rates.end(), rate), rate);
}

QString TNotaBTWpercs::Text() const
{
    QStringList parts;
    for (double r : m_rates)
        parts << FormatFloat(QStringLiteral("0.##"), r) + QStringLiteral(" %");
    return parts.join(QStringLiteral(" / "));
}

void CalcNotaTotals(const TNotaTotalsFields &f, const TNotaTotalsSettings &settings)
{
    // A null field reads as 0 here and is skipped on writing below, so a dataset may leave out a
    // column by giving it an empty name.
    const auto number = [](TField *field) { return field ? field->AsFloat() : 0.0; };
    TNotaTotalsInput in;
    in.NotaPrijsGross = number(f.Fld_NotaPrijsGROSS);
    in.Zuurprijs = number(f.Fld_Zuurprijs);
    in.Uitvalprijs = number(f.Fld_Uitvalprijs);
    in.Tekortprijs = number(f.Fld_Tekortprijs);
    in.Retourprijs = number(f.Fld_Retourprijs);
    in.TotProvisieSell = number(f.Fld_TotProvisieSELL);
    in.TotKosten = number(f.Fld_TOTKOSTEN);
    in.BTWpercLaag = number(f.Fld_BTWperc_laag);
    in.BTWpercHoog = number(f.Fld_BTWperc_hoog);
    in.VoorschotPerc = number(f.Fld_Voorschotperc);
    in.VoorschotSave = number(f.Fld_VoorschotSave);
    in.ValutaDate = f.Fld_ValutaDate ? f.Fld_ValutaDate->AsDateTime() : TDateTime();
    in.PayCondIndex = f.Fld_PayCondIndex ? f.Fld_PayCondIndex->AsInteger() : 0;
    in.BuyerVATnr = f.Fld_BuyerVATnr ? f.Fld_BuyerVATnr->AsString() : QString();

    // The inputs have all been read by now, so no value written below can influence this
    // calculation.
    const TNotaTotals out = CalcNotaTotals(in, settings);
    const auto set = [](TField *field, double value) {
        if (field) field->SetAsFloat(value);
    };
    set(f.CalcFld_NotaPrijsNet, out.NotaPrijsNet);
    set(f.CalcFld_BTWtotaal, out.BTWtotaal);
    set(f.CalcFld_NotaPrijsTotInclBTW, out.NotaPrijsTotInclBTW);
    set(f.CalcFld_Notaprijs_Nozuur, out.Notaprijs_Nozuur);
    set(f.CalcFld_NotaPrijs_Nozuur_BTW, out.NotaPrijs_Nozuur_BTW);
    set(f.CalcFld_VoorschotCalc_exBTW, out.VoorschotCalc_exBTW);
    set(f.CalcFld_VoorschotBTW, out.VoorschotBTW);
    // An absent down payment is cleared instead of written as 0, which also removes the value a
    // previous calculation may have left.
    if (f.CalcFld_VoorschotCalc_inclBTW) {
        if (out.VoorschotCalc_inclBTW)
            f.CalcFld_VoorschotCalc_inclBTW->SetAsFloat(*out.VoorschotCalc_inclBTW);
        else
            f.CalcFld_VoorschotCalc_inclBTW->Clear();
    }
    set(f.CalcFld_InvoiceRest, out.InvoiceRest);
    if (f.CalcFld_UseVoorschot) f.CalcFld_UseVoorschot->SetAsBoolean(out.UseVoorschot);
    if (f.CalcFld_RestValutaDate) {
        if (out.RestValutaDate)
            f.CalcFld_RestValutaDate->SetAsDateTime(*out.RestValutaDate);
        else
            f.CalcFld_RestValutaDate->Clear();
    }
}

TNotaTotalsFields NotaTotalsFields(TDataSet &ds, const TNotaTotalsFieldNames &n)
{
    // An empty name gives a null pointer, while a name that the dataset does not know raises the
    // error of FieldByName. A misspelt name therefore fails here and does not silently count as 0.
    const auto field = [&ds](const QString &name) { return name.isEmpty() ? nullptr : ds.FieldByName(name); };
    TNotaTotalsFields f;
    f.Fld_NotaPrijsGROSS = field(n.NotaPrijsGross);
    f.Fld_Zuurprijs = field(n.Zuurprijs);
    f.Fld_Uitvalprijs = field(n.Uitvalprijs);
    f.Fld_Tekortprijs = field(n.Tekortprijs);
    f.Fld_Retourprijs = field(n.Retourprijs);
    f.Fld_TotProvisieSELL = field(n.TotProvisieSell);
    f.Fld_TOTKOSTEN = field(n.TotKosten);
    f.Fld_BTWperc_laag = field(n.BTWpercLaag);
    f.Fld_BTWperc_hoog = field(n.BTWpercHoog);
    f.Fld_Voorschotperc = field(n.VoorschotPerc);
    f.Fld_VoorschotSave = field(n.VoorschotSave);
    f.Fld_ValutaDate = field(n.ValutaDate);
    f.Fld_PayCondIndex = field(n.PayCondIndex);
    f.Fld_BuyerVATnr = field(n.BuyerVATnr);
    f.CalcFld_NotaPrijsNet = field(n.NotaPrijsNet);
    f.CalcFld_BTWtotaal = field(n.BTWtotaal);
    f.CalcFld_NotaPrijsTotInclBTW = field(n.NotaPrijsTotInclBTW);
    f.CalcFld_Notaprijs_Nozuur = field(n.Notaprijs_Nozuur);
    f.CalcFld_VoorschotCalc_exBTW = field(n.VoorschotCalc_exBTW);
    f.CalcFld_VoorschotBTW = field(n.VoorschotBTW);
    f.CalcFld_VoorschotCalc_inclBTW = field(n.VoorschotCalc_inclBTW);
    f.CalcFld_InvoiceRest = field(n.InvoiceRest);
    f.CalcFld_NotaPrijs_Nozuur_BTW = field(n.NotaPrijs_Nozuur_BTW);
    f.CalcFld_RestValutaDate = field(n.RestValutaDate);
    f.CalcFld_UseVoorschot = field(n.UseVoorschot);
    return f;
}

void AddNotaMoneyCalcFields(TDataSet &ds)
{
    // These names must match the ones CalcNotaWindowTotals looks up. It also needs "Voorschot",
    // "RestValutaDate" and "AlertVoorschFactnr", which are not added here and have to come from
    // the window's dataset.
    for (const char *n : {"Notaprijsnet", "BTWtotaal", "NotaprijstotinclBTW", "Notaprijs_NoZuur",
                          "VoorschotCalc_exBTW", "VoorschotBTW", "VoorschotCalc", "InvoiceRest"})
        ds.AddField({.FieldName = QString::fromLatin1(n),
                     .DataType = TFieldType::ftCurrency,
                     .FieldKind = TFieldKind::fkCalculated});
}

void AddLotNoZuurCalcFields(TDataSet &lots)
{
    const auto calcField = [&lots](const char *name, TFieldType type) {
        lots.AddField({.FieldName = QString::fromLatin1(name),
                       .DataType = type,
                       .FieldKind = TFieldKind::fkCalculated});
    };
    calcField("Zuurprijs", TFieldType::ftCurrency);
    calcField("PartijprijsNetto_NoZuur", TFieldType::ftCurrency);
    calcField("QtyNetto_NoZuur", TFieldType::ftFloat);
    // The handler captures nothing and works on the dataset it is given, so it does not depend on
    // the lifetime of the reference passed to this function.
    lots.OnCalcFields = [](TDataSet &ds) {
        const auto f = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n)); };
        // The piece price is rounded to 4 decimals before it is multiplied, with halves away from
        // zero, unlike RoundMoney4. With 200 rotten pieces at 0.05, a net price of 90 and a net
        // quantity of 1800, the fields become 10, 100 and 2000.
        const double piece = std::round(f("STUKSPRICE")->AsFloat() * 10000.0) / 10000.0;
        const double zuur = f("QTYUITVALZUUR")->AsFloat() * piece;
        f("Zuurprijs")->SetAsFloat(RoundMoney4(zuur));
        // Adds the unrounded acid-rot amount and rounds the sum once, so no rounding error is
        // carried over from the field above.
        f("PartijprijsNetto_NoZuur")->SetAsFloat(RoundMoney4(f("PRIJSNETTO")->AsFloat() + zuur));
        f("QtyNetto_NoZuur")->SetAsFloat(f("QTYNETTO")->AsFloat() + f("QTYUITVALZUUR")->AsFloat());
    };
}

void CalcNotaWindowTotals(TDataSet &ds)
{
    TNotaTotalsFieldNames names;
    // AddNotaMoneyCalcFields creates this field under the shorter name; the default name would not
    // be found.
    names.VoorschotCalc_inclBTW = QStringLiteral("VoorschotCalc");
    CalcNotaTotals(NotaTotalsFields(ds, names), TNotaTotalsSettings::Current());
    const auto f = [&ds](const char *n) { return ds.FieldByName(QString::fromLatin1(n)); };
    // Uses the same threshold as the totals, so a percentage that counts as none there shows no
    // number here.
    f("AlertVoorschFactnr")
        ->SetAsString(f("VOORSCHOTPERC")->AsFloat() > 0.009 ? f("VOORSCHFACTNR")->AsString() : QString());
}

// --- payment dates -----------------------------------------------------------------

namespace {

// Entries must stay in calendar order, with a single passage over New Year, because FindValutaDate
// walks from one end date to the next. Deliveries from 1 October to 14 December belong to the
// first entry and pay on 15 January.
constexpr TValutaPeriod PeriodsA[] = {
    {14, 12, 15, 1}, {31, 1, 1, 3}, {31, 3, 1, 5}, {31, 5, 1, 7}, {14, 8, 15, 9}, {30, 9, 1, 11},
};

// The end day 29 February is cut to 28 in ordinary years by validDate, so the table needs no
// leap-year variant.
constexpr TValutaPeriod PeriodsC[] = {
    {31, 1, 1, 3}, {29, 2, 1, 4},  {31, 3, 1, 5},  {30, 4, 1, 6},   {31, 5, 1, 7},  {30, 6, 1, 8},
    {31, 7, 1, 9}, {31, 8, 1, 10}, {30, 9, 1, 11}, {31, 10, 1, 12}, {30, 11, 1, 1}, {31, 12, 1, 2},
};

QDate validDate(int year, int month, int day)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(day, first.daysInMonth()));
}

QDate periodEnd(const TValutaPeriod &p, int year)
{
    return validDate(year, p.EndMonth, p.EndDay);
}

} // namespace

const std::span<const TValutaPeriod> ValutaPeriodsA(PeriodsA);
const std::span<const TValutaPeriod> ValutaPeriodsC(PeriodsC);

TDateTime LastValidDayOfMonth(int year, int month, int day)
{
    return TDateTime::fromQDate(validDate(year, month, day));
}

TDateTime FindValutaDate(TDateTime LevDate, std::span<const TValutaPeriod> table)
{
    const QDate lev = LevDate.toQDate();
    const int n = int(table.size());
    if (n > 0) {
        int year = lev.year();
        // A delivery up to the first entry's end belongs to a cycle that began the year before.
        // For 20 October 2024 in table A the walk therefore starts at 14 December 2023.
        if (lev <= periodEnd(table[0], year)) --year;
        for (int i = 0; i < n; ++i) {
            // Entry i supplies just the start, exclusive; the following entry supplies the end,
            // inclusive, and the payment date. The modulo lets the last entry run on into the
            // first.
            const TValutaPeriod &next = table[(i + 1) % n];
            const QDate start = periodEnd(table[i], year);
            QDate finish = periodEnd(next, year);
            // The end falls before the start when the period crosses New Year. The year stays
            // raised for the rest of the walk, so later periods lie in the new year too.
            if (start > finish) {
                ++year;
                finish = periodEnd(next, year);
            }
            if (lev > start && lev <= finish) {
                QDate pay = validDate(year, next.PayMonth, next.PayDay);
                // A payment date not after the delivery belongs to the next year: 20 October 2024
                // first gives 15 January 2024 and so becomes 15 January 2025.
                if (pay <= lev) pay = validDate(year + 1, next.PayMonth, next.PayDay);
                return TDateTime::fromQDate(pay);
            }
        }
    }
    // Reached with an empty table or when no period matched; the caller still gets a date after
    // the message.
    ShowError(QStringLiteral("Cannot find ValutaDate\r\n") +
              QStringLiteral("Meld deze foutmelding bij Holmarune SVP"));
    return LevDate;
}

TDateTime GetValutaDate(TDateTime LevDate, int PayCondIndex)
{
    if (LevDate.value < 100) return TDateTime();
    // The time of day is dropped so the payment date is a whole day. The terms below count days,
    // not months: 31 January 2023 plus 30 gives 2 March 2023.
    const TDateTime day = LevDate.datePart();
    switch (PayCondIndex) {
    case pcHandelsreglement:
    case pcVeilingreglement:
    case pcBloembollenburSBC:
        return FindValutaDate(day, ValutaPeriodsA);
    case pc30dagen:
        return TDateTime(day.value + 30);
    case pc60dagen:
        return TDateTime(day.value + 60);
    case pc90dagen:
        return TDateTime(day.value + 90);
    case pc120dagen:
        return TDateTime(day.value + 120);
    case pcFBT:
        return FindValutaDate(day, ValutaPeriodsC);
    default:
        return TDateTime();
    }
}

bool Use_Voorschot(TDateTime ValutaDate, int PayCondIndex, TDateTime &RestValutaDate)
{
    // Set before the checks, so the caller has a usable date even when the payment is not split.
    RestValutaDate = ValutaDate;
    const QDate date = ValutaDate.toQDate();
    // Matches exact payment dates. In table A 15 September stands for deliveries from 1 June to 14
    // August, and in table C the four dates stand for May to August. A valuta date moved by one
    // day no longer splits.
    const auto is = [&date](int day, int month) { return date.day() == day && date.month() == month; };
    bool use = false;
    switch (PayCondIndex) {
    case pcHandelsreglement:
    case pcVeilingreglement:
    case pcBloembollenburSBC:
        use = is(15, 9);
        break;
    case pcFBT:
        use = is(1, 7) || is(1, 8) || is(1, 9) || is(1, 10);
        break;
    default:
        break;
    }
    // The rest always falls on 1 November of the payment date's own year, which is later than any
    // of the dates matched above.
    if (use) RestValutaDate = TDateTime::fromQDate(QDate(date.year(), 11, 1));
    return use;
}

int IVB_standard_PayCondIndex(qint64 IVB_GLN)
{
    // Keyed by the low 32 bits of the GLN.
    switch (quint32(quint64(IVB_GLN))) {
    // The key is the remainder after dividing by 4294967296: 8719604016950 less 2030 times that
    // number leaves 820406070. A new party's key has to be derived the same way.
    case 820406070u: // 8719604016950
    case 820530041u:
        return pcVeilingreglement;
    case 820550794u:
        return pcBloembollenburSBC;
    case 820567235u:
        return pcFBT;
    default:
        return pcHandelsreglement;
    }
}

// Losses are stored per lot, so they need their own derived table: joined to the package lines, a
// loss of 10 on a lot with three lines would count as 30. Both tables group by note and yield at
// most one row for it, and the left joins keep notes without lots, with null totals.
QString NotaLotTotalsJoinsSQL(const QString &lots, const QString &where, const QString &extraLosses)
{
    // The same condition goes into both derived tables, so gross amounts and losses cover the same
    // lots. It is inserted as SQL text and may refer to the aliases joined in both: LP, KBP and K.
    const QString condition =
        where.isEmpty() ? QString() : QStringLiteral("  WHERE ") + where + QLatin1Char('\n');
    return QStringLiteral("LEFT JOIN (SELECT LP.ID_LEVNOTAS, SUM(R.FUSTCOUNT) AS FUSTCOUNT,\n"
                          "    SUM(R.FUSTCOUNT * R.QTYPERFUST) AS QTYGROSS,\n"
                          "    SUM(R.FUSTCOUNT * R.QTYPERFUST * KBP.STUKSPRICE) AS NOTAPRIJSGROSS,\n"
                          "    SUM(R.FUSTCOUNT * R.QTYPERFUST * KBP.STUKSPRICE * K.PROVISIEPERCSELL / 100) "
                          "AS PROVISIESELLGROSS,\n"
                          "    SUM(R.FUSTCOUNT * R.QTYPERFUST * KBP.STUKSPRICE * K.PROVISIEPERCBUY / 100) AS "
                          "PROVISIEBUYGROSS,\n"
                          "    SUM(R.FUSTCOUNT * R.FUSTPRIJS) AS FUSTKOSTEN\n"
                          "  FROM ") +
           lots +
           QStringLiteral("\n"
                          "  JOIN LEVPARTIJREGELS R ON (R.ID_LEVPARTIJEN = LP.ID)\n"
                          "  JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                          "  JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n") +
           condition +
           QStringLiteral(
               "  GROUP BY LP.ID_LEVNOTAS) T ON (T.ID_LEVNOTAS = L.ID)\n"
               "LEFT JOIN (SELECT LP.ID_LEVNOTAS, SUM(LP.QTYUITVAL) AS QTYUITVAL, SUM(LP.QTYUITVALZUUR) AS "
               "QTYUITVALZUUR,\n"
               "    SUM(LP.QTYTEKORT) AS QTYTEKORT, SUM(LP.QTYRETOUR) AS QTYRETOUR,\n"
               "    SUM(LP.QTYUITVAL * KBP.STUKSPRICE) AS UITVALPRIJS, SUM(LP.QTYUITVALZUUR * "
               "KBP.STUKSPRICE) AS ZUURPRIJS,\n"
               "    SUM(LP.QTYTEKORT * KBP.STUKSPRICE) AS TEKORTPRIJS, SUM(LP.QTYRETOUR * KBP.STUKSPRICE) AS "
               "RETOURPRIJS,\n"
               "    SUM((COALESCE(LP.QTYUITVAL,0) + COALESCE(LP.QTYUITVALZUUR,0) + COALESCE(LP.QTYTEKORT,0)\n"
               "      + COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE * K.PROVISIEPERCSELL / 100) AS "
               "PROVISIESELLCORR,\n"
               "    SUM((COALESCE(LP.QTYUITVAL,0) + COALESCE(LP.QTYUITVALZUUR,0) + COALESCE(LP.QTYTEKORT,0)\n"
               "      + COALESCE(LP.QTYRETOUR,0)) * KBP.STUKSPRICE * K.PROVISIEPERCBUY / 100) AS "
               "PROVISIEBUYCORR") +
           (extraLosses.isEmpty() ? QString() : QStringLiteral(",\n    ") + extraLosses) +
           QStringLiteral("\n  FROM ") + lots +
           QStringLiteral("\n"
                          "  JOIN KBPARTIJEN KBP ON (KBP.ID = LP.ID_KBPARTIJEN)\n"
                          "  JOIN KBRIEVEN K ON (K.ID = KBP.ID_KOOPBRIEF)\n") +
           condition + QStringLiteral("  GROUP BY LP.ID_LEVNOTAS) U ON (U.ID_LEVNOTAS = L.ID)\n");
}

// This join has no alias U, so its select list must be built with NotaListColumnsSQL("T").
QString NotaStoredTotalsJoinSQL()
{
    return QStringLiteral("LEFT JOIN LEVNOTATOTALEN T ON (T.ID_LEVNOTAS = L.ID)\n");
}

QString NotaListColumnsSQL(const QString &losses)
{
    // QTYNET stays null when the gross quantity is null, whereas TOTKOSTEN and TOTPROVISIESELL
    // turn missing parts into 0.
    QString sql = QStringLiteral(
        "SELECT L.*, B.VATNR, QM.SCHEDULE,\n"
        "  T.FUSTCOUNT, T.QTYGROSS, T.NOTAPRIJSGROSS, T.PROVISIESELLGROSS, T.PROVISIEBUYGROSS, "
        "T.FUSTKOSTEN,\n"
        "  U.QTYUITVAL, U.QTYUITVALZUUR, U.QTYTEKORT, U.QTYRETOUR,\n"
        "  U.UITVALPRIJS, U.ZUURPRIJS, U.TEKORTPRIJS, U.RETOURPRIJS, U.PROVISIESELLCORR, U.PROVISIEBUYCORR,\n"
        "  T.QTYGROSS - COALESCE(U.QTYUITVAL,0) - COALESCE(U.QTYUITVALZUUR,0) - COALESCE(U.QTYTEKORT,0)\n"
        "    - COALESCE(U.QTYRETOUR,0) AS QTYNET,\n"
        "  COALESCE(T.FUSTKOSTEN,0) + COALESCE(L.GEBRUIKSGELD,0) + COALESCE(L.ARBEIDSKOSTEN,0)\n"
        "    + COALESCE(L.OVERIGEKOSTEN,0) AS TOTKOSTEN,\n"
        "  COALESCE(T.PROVISIESELLGROSS,0) - COALESCE(U.PROVISIESELLCORR,0) AS TOTPROVISIESELL\n");
    // This is a plain text replacement of every "U." in the list, so a column added above must not
    // contain those two characters for another reason, such as an alias ending in U.
    if (losses != QLatin1String("U")) sql.replace(QStringLiteral("U."), losses + QLatin1Char('.'));
    return sql;
}

namespace {

// Name and type of each total of NotaListColumnsSQL, in its order.
const std::pair<const char *, const char *> kListTotals[] = {
    {"FUSTCOUNT", "BIGINT"},
    {"QTYGROSS", "DOUBLE PRECISION"},
    {"NOTAPRIJSGROSS", "DOUBLE PRECISION"},
    {"PROVISIESELLGROSS", "DOUBLE PRECISION"},
    {"PROVISIEBUYGROSS", "DOUBLE PRECISION"},
    {"FUSTKOSTEN", "NUMERIC(18,4)"},
    {"QTYUITVAL", "DOUBLE PRECISION"},
    {"QTYUITVALZUUR", "DOUBLE PRECISION"},
    {"QTYTEKORT", "DOUBLE PRECISION"},
    {"QTYRETOUR", "DOUBLE PRECISION"},
    {"UITVALPRIJS", "DOUBLE PRECISION"},
    {"ZUURPRIJS", "DOUBLE PRECISION"},
    {"TEKORTPRIJS", "DOUBLE PRECISION"},
    {"RETOURPRIJS", "DOUBLE PRECISION"},
    {"PROVISIESELLCORR", "DOUBLE PRECISION"},
    {"PROVISIEBUYCORR", "DOUBLE PRECISION"},
    {"QTYNET", "DOUBLE PRECISION"},
    {"TOTKOSTEN", "NUMERIC(18,4)"},
    {"TOTPROVISIESELL", "DOUBLE PRECISION"},
};

} // namespace

const QStringList &NotaListTotalColumns()
{
    // Built once on first use and then shared, so the returned reference stays valid for the rest
    // of the program.
    static const QStringList names = [] {
        QStringList n;
        for (const auto &[name, type] : kListTotals)
            n << QString::fromLatin1(name);
        return n;
    }();
    return names;
}

QString NotaListTotalPlaceholdersSQL()
{
    // The first piece comes out as a comma, a line end and "CAST(NULL AS BIGINT) AS FUSTCOUNT". A
    // total added to NotaListColumnsSQL also needs its entry in kListTotals, or the two lists stop
    // having the same columns.
    QString sql;
    for (const auto &[name, type] : kListTotals)
        sql += QStringLiteral(",\n  CAST(NULL AS %1) AS %2").arg(QLatin1String(type), QLatin1String(name));
    return sql + QLatin1Char('\n');
}
