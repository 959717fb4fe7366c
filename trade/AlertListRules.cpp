/*
 * Turns one note's dates, printed count and closed flag into days left, invoices to send and a
 * listed flag, with Evaluate building on DaysTo.
 */
#include "trade/AlertListRules.h"

#include <cmath>

std::optional<int> TAlertListRules::DaysTo(const std::optional<TDateTime> &date, TDateTime today)
{
    // A day number below 1 counts as no date, so a stored zero does not look long overdue.
    if (!date || date->value < 1) return std::nullopt;
    return int(std::lround(date->datePart().value - today.datePart().value));
}

TAlertListRules::TResult TAlertListRules::Evaluate(const TNota &n, TDateTime today, int margin)
{
    // Days are whole, so the 0.1 just makes the margin inclusive: with margin 3, 3 < 3.1 is due
    // and 4 is not.
    const auto due = [margin](const std::optional<int> &days) { return days && *days < margin + 0.1; };
    const std::optional<int> toValuta = DaysTo(n.ValutaDate, today);
    const std::optional<int> toRest = DaysTo(n.RestValutaDate, today);
    TResult r;
    if (n.Voorschot) {
        r.AlertMargin = n.FacturenPrinted >= 1 ? toRest : toValuta;
        if (due(r.AlertMargin)) {
            if (n.FacturenPrinted < 1) r.Actions << QStringLiteral("Voorschot-factuur versturen");
            if (n.FacturenPrinted < 2 && due(toRest)) r.Actions << QStringLiteral("Rest-factuur versturen");
        }
    } else {
        r.AlertMargin = toValuta;
        if (due(r.AlertMargin)) r.Actions << QStringLiteral("Factuur versturen");
    }
    // Decided apart from Actions: a closed note can still carry action texts while unlisted.
    if (n.TransactionOK || n.FacturenPrinted >= 2)
        r.Listed = false;
    else if (n.Voorschot && n.FacturenPrinted > 0)
        r.Listed = due(toRest);
    else
        r.Listed = due(toValuta) && n.FacturenPrinted == 0;
    return r;
}

QVariant TAlertListRules::TickedFacturenPrinted(const QVariant &written)
{
    if (written.isNull() || !written.isValid()) return 0;
    return written.toInt() != 0 ? 2 : 0;
}
