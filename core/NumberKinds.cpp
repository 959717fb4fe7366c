/*
 * Derives the display format of dataset fields from their names. Each field's name goes through
 * NumberKindOf, whose ordered tests pick a kind, and NumberKindFormat turns that kind into a
 * pattern. ApplyNumberKinds does so for the fields that exist now and hooks OnFieldsCreated for
 * the ones made later.
 */
#include "core/NumberKinds.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/format/FormatSettings.h"

#include <QObject>
#include <algorithm>
#include <initializer_list>

namespace {

bool containsAny(const QString &name, std::initializer_list<const char *> parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&name](const char *p) { return name.contains(QLatin1String(p)); });
}

bool oneOf(const QString &name, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&name](const char *n) { return name == QLatin1String(n); });
}

// A numeric pattern has no meaning for these types, so they are left out whatever their name says:
// a string field called AANTAL gets no count format.
bool textual(const TField &f)
{
    switch (f.DataType) {
    case TFieldType::ftString:
    case TFieldType::ftBoolean:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return true;
    default:
        return false;
    }
}

void applyToFields(TDataSet &ds)
{
    for (TField *f : ds.Fields()) {
        if (!f->DisplayFormat.isEmpty() || textual(*f)) continue;
        f->SetDisplayFormat(NumberKindFormat(NumberKindOf(f->FieldName)));
    }
}

} // namespace

// The first test that matches wins, so the order matters. SELLUNITPRICE holds "UNIT" and would end
// as nkNone if the exact names were not tried first; PRIJSCODE ends in "CODE" and is nkNone
// although it holds "PRIJS".
TNumberKind NumberKindOf(const QString &fieldName)
{
    const QString n = fieldName.toUpper();
    if (n == QLatin1String("STUKSPRICE")) return TNumberKind::nkUnitPrice;
    if (n == QLatin1String("SELLUNITPRICE")) return TNumberKind::nkPrice;
    if (n == QLatin1String("SELLUNITQTY")) return TNumberKind::nkSellQty;
    // Codes, references and units.
    if (n.startsWith(QLatin1String("ID")) || n.endsWith(QLatin1String("CODE")) ||
        n.endsWith(QLatin1String("NR")) || containsAny(n, {"UNIT", "EENH"}))
        return TNumberKind::nkNone;
    if (n.startsWith(QLatin1String("QTY")) ||
        oneOf(n, {"FUSTCOUNT", "AANTAL", "GEBOEKT", "RESTEREND", "BOLLENVOORRAAD", "BOLLENRESTVERK",
                  "BOLLENRESTLEV", "GEBOEKTVERK", "GEBOEKTLEV"}))
        return TNumberKind::nkCount;
    // Percentages, dates, texts, flags.
    if (containsAny(n, {"PERC", "INDEX", "DATE", "DATUM", "OMSCHR", "NAAM", "NAME", "PRINTED", "STATUS",
                        "TYPE", "JAAR", "DAYS"}))
        return TNumberKind::nkNone;
    // Reached only by names the exclusions above let through: KOSTEN is money, KOSTENPERC is not.
    if (containsAny(n, {"PRIJS", "KOSTEN", "PROVISIE", "BTWTOTAAL", "VOORSCHOTCALC", "VOORSCHOTBTW",
                        "VOORSCHOTSAVE", "INVOICEREST", "GEBRUIKSGELD", "TRANSHEF", "BEDRAG"}))
        return TNumberKind::nkMoney;
    return TNumberKind::nkNone;
}

QString NumberKindFormat(TNumberKind kind)
{
    switch (kind) {
    case TNumberKind::nkCount:
        return CountDisplayFormat();
    case TNumberKind::nkMoney:
        return MoneyDisplayFormat();
    case TNumberKind::nkPrice:
        return QStringLiteral("0.00##");
    case TNumberKind::nkUnitPrice:
        return QStringLiteral("0.0000");
    case TNumberKind::nkSellQty:
        return QStringLiteral("###,###,###.######");
    case TNumberKind::nkNone:
        break;
    }
    return {};
}

void ApplyNumberKinds(TDataSet &ds)
{
    applyToFields(ds);
    // The property marks a dataset that is already hooked. Without it each repeated call would
    // wrap the handler once more.
    if (ds.property("qvNumberKinds").toBool()) return;
    ds.setProperty("qvNumberKinds", true);
    TDataSet::TNotifyEvent before = ds.OnFieldsCreated;
    ds.OnFieldsCreated = [before](TDataSet &d) {
        // The earlier handler runs first, so a format it sets is found in place by applyToFields
        // and kept.
        if (before) before(d);
        applyToFields(d);
    };
}

void ApplyNumberKinds(QObject *owner)
{
    if (!owner) return;
    for (TDataSet *ds : owner->findChildren<TDataSet *>())
        ApplyNumberKinds(*ds);
}
